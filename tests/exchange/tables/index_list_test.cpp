// Index lists: the order a build gives (CompareCells order, equal keys in row order, the unique
// flag), the search modes, the registry's sharing and release, and a column index built over a
// text table, also when its build fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange_fixture.h"
#include "platform/exception.h"

namespace kr::test {
namespace {

// An index over keys held in memory.
class TKeysIndex : public TCustomIndexList {
 public:
  // Row numbers are indices into Keys, so an index item of 2 means Keys[2].
  int RowCount() override { return static_cast<int>(Keys.size()); }
  PConstCell KeyOf(int row) override {
    ++Loads;
    return Keys[static_cast<std::size_t>(row)];
  }
  ~TKeysIndex() override {
    // The list owns the cells pushed into Keys and frees them here, so a test fills it with fresh
    // StringToCell results and never frees them itself. KeyOf lends out these same pointers.
    for (PCell& key : Keys) FreeCellAndNil(key);
  }
  std::vector<PCell> Keys;
  int Loads = 0;
};

// Copies the built order out as row numbers, one per position, so that a whole index can be
// compared with a literal.
std::vector<std::int64_t> Items(const TCustomIndexList& list) {
  std::vector<std::int64_t> items;
  for (int i = 0; i < list.Count(); ++i) items.push_back(list.Items(i));
  return items;
}

class IndexListTest : public ExchangeTest {};

// For the keys "b", "a", "b", row 1 comes first, then rows 0 and 2. A unique list drops row 2
// because row 0 already holds "b", which leaves {1, 0}; a plain list keeps {1, 0, 2}.
TEST_F(IndexListTest, RebuildOrdersRowsByKey) {
  const struct {
    const char* name;
    std::vector<const char*> keys;
    bool unique;
    std::vector<std::int64_t> items;
  } cases[] = {
      {"unique keeps the first of equal keys", {"b", "a", "b"}, true, {1, 0}},
      {"plain keeps equal keys in row order", {"b", "a", "b"}, false, {1, 0, 2}},
      {"already sorted", {"a", "b", "c"}, false, {0, 1, 2}},
      {"all equal, unique", {"x", "x", "x"}, true, {0}},
      {"all equal, plain", {"x", "x", "x"}, false, {0, 1, 2}},
      {"no rows", {}, false, {}},
      {"empty key sorts first", {"b", "", "a"}, false, {1, 2, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TKeysIndex list;
    for (const char* key : c.keys) list.Keys.push_back(StringToCell(key));
    // Unique has to be set before Rebuild, since the build is what drops the repeated keys.
    list.Unique = c.unique;
    std::vector<int> progress;
    list.Progress = [&](TCustomIndexList* l, int done, int total) {
      EXPECT_EQ(l, &list);
      EXPECT_EQ(total, static_cast<int>(c.keys.size()));
      progress.push_back(done);
    };
    list.Rebuild();
    EXPECT_EQ(Items(list), c.items);
    // Progress counts source rows, not kept items: three equal keys in a unique list report three
    // times though one item remains.
    EXPECT_EQ(progress.size(), c.keys.size());
  }
}

TEST_F(IndexListTest, FindModes) {
  TKeysIndex list;
  for (const char* key : {"b", "d", "b", "f"}) list.Keys.push_back(StringToCell(key));
  list.Rebuild();  // rows 0, 2 (b), 1 (d), 3 (f)
  ASSERT_EQ(Items(list), (std::vector<std::int64_t>{0, 2, 1, 3}));
  // The sorted keys are b, b, d, f at positions 0 to 3. bfLastPlace gives the place after the last
  // equal key, or the insertion point if there is none: "b" and the absent "c" both give 2, and
  // "z" gives 4, the list's count. The exact cases use keys that occur once, so their position is
  // unambiguous.
  const struct {
    const char* key;
    std::uint8_t mode;
    bool found;
    int position;
  } cases[] = {
      {"d", TCustomBinaryFind::bfExact, true, 2},
      {"f", TCustomBinaryFind::bfExact, true, 3},
      {"b", TCustomBinaryFind::bfLastPlace, true, 2},
      {"c", TCustomBinaryFind::bfLastPlace, false, 2},
      {"a", TCustomBinaryFind::bfLastPlace, false, 0},
      {"z", TCustomBinaryFind::bfLastPlace, false, 4},
  };
  for (const auto& c : cases) {
    PCell key = StringToCell(c.key);
    // No case expects -1, so a search that leaves the position unset fails the comparison.
    int position = -1;
    EXPECT_EQ(list.Find(key, c.mode, position), c.found) << c.key;
    EXPECT_EQ(position, c.position) << c.key;
    FreeCellAndNil(key);
  }
}

TEST_F(IndexListTest, RegistrySharesByClassAndKey) {
  bool isNew = false;
  auto* a = AcquireIndexList<TSimpleIndexList>("f.txt", isNew);
  EXPECT_TRUE(isNew);
  auto* b = AcquireIndexList<TSimpleIndexList>("f.txt", isNew);
  EXPECT_FALSE(isNew);
  EXPECT_EQ(a, b);
  // Each acquire adds one reference, so a and b are one list that needs two releases.
  EXPECT_EQ(a->RefCount, 2);
  // Another class or another key is another list.
  auto* c = AcquireIndexList<TDriverIndexList>("f.txt", isNew);
  EXPECT_TRUE(isNew);
  // Keys differ by letter case, so "F.txt" does not find the list of "f.txt".
  auto* d = AcquireIndexList<TSimpleIndexList>("F.txt", isNew);
  EXPECT_TRUE(isNew);
  EXPECT_EQ(IndexRegistryCount(), 3);
  // This only takes the count from 2 to 1: the caller's pointer is cleared, but the list stays
  // registered for a.
  ReleaseIndexList(b);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(IndexRegistryCount(), 3);
  ReleaseIndexList(a);
  ReleaseIndexList(c);
  ReleaseIndexList(d);
  EXPECT_EQ(IndexRegistryCount(), 0);
  // A list made outside the registry is simply freed (the sanitizer sees a leak otherwise).
  TCustomIndexList* loose = new TSimpleIndexList();
  ReleaseIndexList(loose);
  EXPECT_EQ(loose, nullptr);
}

TEST_F(IndexListTest, ColumnIndexOverATextTable) {
  Put("t.txt", "Код\tИмя\r\n1\tb\r\n2\ta\r\n3\tb\r\n");
  auto driver = Reader(Path("t.txt"));
  // Columns count from zero, so 1 is the second column with the keys b, a, b.
  TDriverIndexList* unique = driver->BuildColumnIndex(1, true);
  EXPECT_EQ(Items(*unique), (std::vector<std::int64_t>{1, 0}));
  EXPECT_EQ(unique->Key, Path("t.txt") + ":1:1");
  // The unique flag separates lists too: this build gets its own list, which still holds row 2.
  TDriverIndexList* plain = driver->BuildColumnIndex(1, false);
  EXPECT_EQ(Items(*plain), (std::vector<std::int64_t>{1, 0, 2}));
  EXPECT_EQ(driver->ColumnFilter(), -1);
  // The same column again is the registry's list, not another build.
  int calls = 0;
  TDriverIndexList* again = driver->BuildColumnIndex(1, true, [&](auto*, int, int) { ++calls; });
  EXPECT_EQ(again, unique);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(unique->RefCount, 2);
  // A search loads the compared rows through the driver.
  PCell key = StringToCell("b");
  int position = -1;
  EXPECT_TRUE(plain->Find(key, TCustomBinaryFind::bfExact, position));
  // An exact search may stop at either of two equal keys, so both rows holding "b" are accepted.
  EXPECT_EQ(plain->Items(position) == 0 || plain->Items(position) == 2, true);
  FreeCellAndNil(key);
  // After a build a row load fills every column again.
  driver->SetCurrentRow(2);
  EXPECT_TEXT_EQ("3", CellToString(driver->Cells(0)));
  EXPECT_TEXT_EQ("b", CellToString(driver->Cells(1)));
  // again and unique point to one list but hold a reference each, so both must be released.
  ReleaseIndexList(again);
  ReleaseIndexList(unique);
  ReleaseIndexList(plain);
}

TEST_F(IndexListTest, ColumnIndexOfAShortColumnReadsEmptyKeys) {
  Put("t.txt", "A\tB\r\n1\tz\r\n2\r\n3\ty\r\n");
  auto driver = Reader(Path("t.txt"));
  TDriverIndexList* list = driver->BuildColumnIndex(1, false);
  // Row 1 has no second field. It is indexed under an empty key rather than left out, so it
  // precedes "y" (row 2) and "z" (row 0).
  EXPECT_EQ(Items(*list), (std::vector<std::int64_t>{1, 2, 0}));
  ReleaseIndexList(list);
}

TEST_F(IndexListTest, AFailedBuildReleasesItsListAndRestoresTheFilter) {
  Put("t.txt", "A\r\nx\r\ny\r\n");
  auto driver = Reader(Path("t.txt"));
  EXPECT_THROW_MSG(driver->BuildColumnIndex(0, false,
                                            [](auto*, int done, int) {
                                              // Throwing from the progress callback breaks off the
                                              // build midway, when the list is already registered
                                              // and the column filter may be set.
                                              if (done == 1) throw Exception("прервано");
                                            }),
                   Exception, "прервано");
  EXPECT_EQ(driver->ColumnFilter(), -1);
  EXPECT_EQ(IndexRegistryCount(), 1) << "only the row index is left";
  // The same column can be built again because the failed list has left the registry; had it
  // stayed, this call would get the incomplete list back.
  TDriverIndexList* list = driver->BuildColumnIndex(0, false);
  EXPECT_EQ(Items(*list), (std::vector<std::int64_t>{0, 1}));
  ReleaseIndexList(list);
}

}  // namespace
}  // namespace kr::test
