/*
 * Tests a sorted list kept as a tree of pages. Leaves hold keys and data; inner pages hold for
 * each child its last key, its id and a running element count, so an element can be reached by key
 * or by position. A cursor is placed with Locate, SetPosition or Move and then inserts or deletes
 * at that place, while a shared TDataListMan keeps opened pages and snapshot copies. The tests
 * climb from single pages over cursors and snapshots to damaged trees and random runs against a
 * multimap.
 */
#include "data/values/data_list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "data/session/data_session.h"
#include "data/actions/transact_actions.h"
#include "foundation/cells/cell.h"
#include "metadata/meta_log_support.h"
#include "storage/enterprise/enterprise_service.h"
#include "storage/enterprise_test_support.h"
#include "support/text_print.h"

namespace kr::test {
namespace {

// The holder owns the new cell, so a pointer taken with Int(k).get() is good only until the end of
// the full expression it stands in.
TCellHolder Int(std::int32_t value) { return TCellHolder(IntegerToCell(value)); }
// A null cell reads as -1, which turns a missing cell into a plain mismatch instead of a crash. A
// stored -1 would look the same, so tests for a missing key compare the cell itself with nullptr.
std::int32_t IntOf(PConstCell cell) { return cell ? CellToInteger(cell) : -1; }

// A write state that forwards to another and records the ids it deletes and stores.
class TRecordingState : public TWriteState2 {
 public:
  // Only a reference to the wrapped state is kept, so that state has to outlive the recorder. The
  // base class gets the same service, which keeps both on one store.
  explicit TRecordingState(TCustomWriteState2& inner) : TWriteState2(inner.Service), Inner(inner) {}
  std::int32_t GetListIdBound() override { return Inner.GetListIdBound(); }
  std::int32_t GetObjIdBound() override { return Inner.GetObjIdBound(); }
  std::int32_t GetDBVersion() override { return Inner.GetDBVersion(); }
  TObjAccess2Ptr ObjGet(TObjId id) override { return Inner.ObjGet(id); }
  bool ObjExists(TObjId id) override { return Inner.ObjExists(id); }
  bool IsApplied() override { return Inner.IsApplied(); }
  void ObjPut(TObjId id, PConstCellTree record) override {
    Stored.push_back(id);
    Inner.ObjPut(id, record);
  }
  void ObjDelete(TObjId id) override {
    // The refusal comes before the id is noted, so Deleted lists only deletions that were passed
    // on to the inner state.
    if (RefuseDeletes) RaiseError("Объект еще используется");
    Deleted.push_back(id);
    Inner.ObjDelete(id);
  }
  TObjId NewId(std::uint8_t kind) override { return Inner.NewId(kind); }
  void Reset() override { Inner.Reset(); }
  void ApplyAndFree() override { Inner.ApplyAndFree(); }
  std::int32_t Apply() override { return Inner.Apply(); }

  TCustomWriteState2& Inner;
  std::vector<TObjId> Stored;
  std::vector<TObjId> Deleted;
  bool RefuseDeletes = false;  // as a store does while the object is held elsewhere
};

// An enterprise object service on the memory store with tables large enough for a few thousand
// pages, and one open write state.
struct TListStore {
  TListStore() {
    auto params = SmallObjServParams();
    params->CellTableSize = 20000;
    params->CacheSize = 0x2000000;
    params->CacheStaticObjMaxSize = 0x100000;
    Service = std::make_unique<TEnterpriseObjectService>(std::move(params));
    Service->Start();
    State = Service->OpenState(false);
  }
  // The order matters: held pages come from the state and the state from the service, so they are
  // released in that order before the shutdown. An exception leaving a destructor would end the
  // whole test program, so it is turned into a test failure.
  ~TListStore() {
    Held.clear();
    State.reset();
    try {
      Service->Shutdown(false);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
  // State is null afterwards. Cursors working in it must be gone before the call, and a new state
  // has to be opened before the next list is used.
  void Commit() {
    Held.clear();
    dynamic_cast<TCustomWriteState2&>(*State).Apply();
    State.reset();
  }
  // The cast to a reference throws if the open state is not a write state, so wrong use in a test
  // does not go on with a null pointer.
  TCustomWriteState2& Writer() { return dynamic_cast<TCustomWriteState2&>(*State); }

  // A new list holding the keys in the order given, each inserted at its key's insert position
  // with the data key * 10.
  std::unique_ptr<TDataList> MakeList(const std::vector<std::int32_t>& keys) {
    auto list = TDataList::CreateNew(State.get(), &Manager);
    for (std::int32_t k : keys) InsertKey(*list, k);
    return list;
  }
  // A negative data argument means k * 10, so negative data cannot be stored through this helper.
  // The insert position lies behind all equal keys, which keeps duplicates in the order they were
  // inserted.
  static void InsertKey(TDataList& list, std::int32_t k, std::int32_t data = -1) {
    list.Locate(kLocateInsertPos, Int(k).get(), nullptr);
    list.Insert(Int(k), Int(data < 0 ? k * 10 : data));
  }
  // The page as the state holds it.
  PConstCellTree Page(TObjId id) {
    // The access object goes into Held because the returned page may be read only while that
    // object lives. After Held.clear() no earlier result of Page may be used.
    Held.push_back(State->ObjGet(id));
    return Held.back()->GetObj();
  }
  // Every key from position 0 upward, read through positioning.
  static std::vector<std::int32_t> Keys(TDataList& list) {
    // Reading moves the cursor: it ends on the last element, so a test that needs its old position
    // must set it again.
    std::vector<std::int32_t> keys;
    for (std::int32_t p = 0; p < list.Count(); ++p) {
      list.SetPosition(p);
      keys.push_back(IntOf(list.CurrentKeyCell()));
    }
    return keys;
  }

  std::unique_ptr<TEnterpriseObjectService> Service;
  std::unique_ptr<TState2> State;
  TDataListMan Manager;
  std::vector<TObjAccess2Ptr> Held;
};

// The test framework builds a new fixture object for each test, so each one starts with its own
// service, state and manager.
class DataListTest : public ::testing::Test, public TListStore {};

// Returns the message of the exception, or an empty text if nothing was thrown. Exceptions of
// other types are not caught and fail the test, so an unexpected kind of error cannot pass as a
// matching message.
template <class F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message;
  }
  return "";
}

// --- page operations -------------------------------------------------------------------------------

TEST(ListPage, EntriesKeepRunningTotalsAndSplitInHalves) {
  TCellTreeHolder page(NewListPage(77, true));
  EXPECT_EQ(PageWord(page.get(), kListPageIdWord), 77u);
  EXPECT_TRUE(IsLeafPage(page.get()));
  // Count slots are running totals and not single counts. Entry i gets i + 1, so the last slot of
  // a page is also the total of the page.
  for (int i = 0; i < 32; ++i) {
    TListEntry e;
    e.Key = IntegerToCell(i);
    e.Count = static_cast<std::uint32_t>(i + 1);
    InsertEntry(page.get(), i, lpKey | lpCount, false, e);
  }
  EXPECT_EQ(EntryCount(page.get()), 32);
  // The upper half moves into a new page that the caller owns, and its totals are brought back to
  // start there: the entry that had 17 as the first of the upper half gets 17 - 16 = 1.
  TCellTreeHolder half(SplitPage(page.get()));
  EXPECT_EQ(EntryCount(page.get()), 16);
  EXPECT_EQ(EntryCount(half.get()), 16);
  EXPECT_EQ(PageTotal(page.get()), 16u);
  EXPECT_EQ(PageTotal(half.get()), 16u);
  EXPECT_EQ(CellToInteger(EntryKey(half.get(), 0)), 16);
  EXPECT_EQ(PageCountSlot(half.get(), 0), 1u);
  EXPECT_EQ(EntryData(half.get(), 0), nullptr);

  // Inserting in the middle moves the later slots up; deleting moves them down.
  TListEntry e;
  e.Key = IntegerToCell(100);
  e.Count = 5;
  // The page function stores the count it is given and moves the others unchanged, so slot 2 now
  // holds 5 in front of a 3. Keeping the totals rising is up to the caller.
  InsertEntry(page.get(), 2, lpKey | lpCount, false, e);
  EXPECT_EQ(PageCountSlot(page.get(), 2), 5u);
  EXPECT_EQ(PageCountSlot(page.get(), 3), 3u);
  EXPECT_EQ(CellToInteger(EntryKey(page.get(), 3)), 2);
  DeleteEntry(page.get(), 2);
  EXPECT_EQ(PageCountSlot(page.get(), 2), 3u);
  // Slot 16 is one past the 16 entries left. Reading it gives 0 and not the remains of the entry
  // that was moved down.
  EXPECT_EQ(PageCountSlot(page.get(), 16), 0u);
  EXPECT_EQ(CellToInteger(EntryKey(page.get(), 2)), 2);

  ResizePage(page.get(), 2);
  EXPECT_EQ(PageText(page.get()), "IDL=77, Cnt=2, ([K=\"\", D=?, N=1], [K=\"\", D=?, N=2])");
  EXPECT_EQ(PageText(nullptr), "nil");

  SetCellTreeReadOnly(page.get(), true);
  TListEntry w;
  w.Key = IntegerToCell(1);
  EXPECT_EQ(ErrorOf([&] { WriteEntry(page.get(), 0, lpKey, false, w); }),
            "Объект защищен от записи");
}

// A page copied straight from a range of entries packs to the bytes of the same entries moved
// one by one into a new page (as the split did before): leaves with missing keys or data and
// cells of several sizes, inner pages, the root's header words kept or given.
TEST(ListPage, CopiedEntriesPackAsEntriesMovedOneByOne) {
  struct TCase {
    const char* name;
    bool leaf;
    int entries;
    int from;
    int to;
  };
  const TCase cases[] = {{"leaf, second half", true, 32, 16, 32},
                         {"leaf, first half", true, 31, 0, 16},
                         {"inner, second half", false, 32, 16, 32},
                         {"one entry", true, 1, 0, 1},
                         {"no entry", true, 3, 2, 2}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TCellTreeHolder page(NewListPage(41, c.leaf));
    // Two header words get nonzero values to tell the two ways of copying apart: a copy from entry
    // 0 keeps the header, a copy of later entries gets a blank one with only the leaf word filled
    // in.
    SetPageWord(page.get(), kListPageSearchModeWord, 1);
    SetPageWord(page.get(), 2, 0x1234);
    std::uint32_t total = 0;
    for (int i = 0; i < c.entries; ++i) {
      TListEntry e;
      std::uint8_t parts = lpCount;
      // The mix covers the forms an entry can take. Every fifth entry lacks a key, every fourth of
      // a leaf lacks data, and every third key that exists is a text of i letters, so the cells
      // differ in size.
      if (i % 5 != 3) {
        e.Key = i % 3 == 0 ? StringToCell(std::string(static_cast<std::size_t>(i), 'k'))
                           : IntegerToCell(i);
        parts |= lpKey;
      }
      if (!c.leaf || i % 4 != 1) {
        e.Data = IntegerToCell(1000 + i);
        parts |= lpData;
      }
      // A leaf entry counts as one element. Inner entries add 1, 2 or 3, so their totals grow
      // unevenly, as they do over children of different size.
      total += c.leaf ? 1 : static_cast<std::uint32_t>(i % 3 + 1);
      e.Count = total;
      InsertEntry(page.get(), i, parts, false, e);
    }
    // The total in front of the range, to be taken off each copied slot. For a range from 16 in a
    // leaf this is 16. A range from 0 asks for slot -1, which must read as 0 because nothing
    // stands before it.
    const std::uint32_t base = PageCountSlot(page.get(), c.from - 1);
    // Moved one by one, into a fresh page or into a copy that drops the rest.
    TCellTreeHolder fresh(NewListPage(0, c.leaf));
    TCellTreeHolder copy(PackCellTree(page.get()));
    for (int j = c.from; j < c.to; ++j) {
      TListEntry e;
      ReadEntry(page.get(), j, lpAll, e);
      e.Count -= base;
      std::uint8_t parts = lpCount;
      if (e.Key) parts |= lpKey;
      if (e.Data) parts |= lpData;
      // The fourth argument is true for cells read out of another page; where the caller has just
      // made the cells and does not free them itself, the calls pass false.
      InsertEntry(fresh.get(), j - c.from, parts, true, e);
    }
    // A range from 0 is compared with the whole page cut down to c.to entries, which keeps the
    // header words. Other ranges are compared with the fresh page filled in the loop.
    if (c.from == 0) ResizePage(copy.get(), c.to);
    std::uint8_t header[kListPageHeaderSize] = {};
    if (c.from == 0) std::memcpy(header, CellTreeUserData(page.get()), kListPageHeaderSize);
    else SetPageWord(fresh.get(), kListPageLeafWord, c.leaf ? 0xFFFFFFFFu : 0);
    // The leaf word has to match the source page in both cases. Without it a leaf range from the
    // middle would be described as part of an inner page.
    std::memcpy(header + 4 * kListPageLeafWord, CellTreeUserData(page.get()) + 4 * kListPageLeafWord, 4);
    TCellTreeHolder made(CopyListEntries(page.get(), c.from, c.to, header, base));
    EXPECT_TRUE(CellTreeIsPacked(made.get()));
    TCellTreeHolder expected(PackCellTree(c.from == 0 ? copy.get() : fresh.get()));
    // The copied page is packed already, so packing it again may change nothing: the bytes are
    // compared in the same form on both sides, and the last size check shows that the block was
    // made without spare room.
    TCellTreeHolder got(PackCellTree(made.get()));
    ASSERT_EQ(CellSize(got.get()), CellSize(expected.get()));
    EXPECT_EQ(std::memcmp(got.get(), expected.get(), CellSize(got.get())), 0);
    EXPECT_EQ(CellSize(made.get()), CellSize(got.get()));
  }
  TCellTreeHolder page(NewListPage(1, true));
  std::uint8_t header[kListPageHeaderSize] = {};
  EXPECT_EQ(ErrorOf([&] { TCellTreeHolder(CopyListEntries(page.get(), 0, 1, header, 0)); }),
            "Неверный номер элемента страницы списка");
}

TEST(ListPage, FindInPageModes) {
  TCellTreeHolder page(NewListPage(5, true));
  TListLeafFind finder;
  // An empty page has no place for any key, which is reported as -1 just like a place behind the
  // last entry.
  EXPECT_EQ(FindInPage(finder, page.get(), TListLeafFind::fkKey, Int(1).get(),
                       TCustomBinaryFind::bfFirstPlace),
            -1);
  for (int i = 0; i < 3; ++i) {
    TListEntry e;
    e.Key = IntegerToCell(10 * (i + 1));
    e.Count = static_cast<std::uint32_t>(i + 1);
    InsertEntry(page.get(), i, lpKey | lpCount, false, e);
  }
  auto find = [&](std::int32_t key, std::uint8_t mode) {
    return FindInPage(finder, page.get(), TListLeafFind::fkKey, Int(key).get(), mode);
  };
  // With keys 10, 20 and 30, the first place of 20 is index 1 and its last place is index 2, the
  // entry behind the equal ones. For 30 that entry would lie past the end, so the answer is -1 and
  // the caller has to treat it as the end of the page.
  EXPECT_EQ(find(20, TCustomBinaryFind::bfFirstPlace), 1);
  EXPECT_EQ(find(20, TCustomBinaryFind::bfLastPlace), 2);
  EXPECT_EQ(find(30, TCustomBinaryFind::bfLastPlace), -1);
  EXPECT_EQ(find(5, TCustomBinaryFind::bfFirstPlace), 0);
  EXPECT_EQ(ErrorOf([&] { find(20, TCustomBinaryFind::bfExact); }), "Error find mode for FindPos");
  EXPECT_EQ(ErrorOf([&] {
              FindInPage(finder, page.get(), TListLeafFind::fkData, Int(1).get(),
                         TCustomBinaryFind::bfFirstPlace);
            }),
            "Недопустимая операция !!!!");
  const std::uint32_t two = 2;
  // In count mode the search takes a pointer to a number, not a cell. Totals 1, 2, 3 rise from
  // entry to entry, so the first slot that is not below 2 is index 1; this is how a position can
  // be found by halving.
  EXPECT_EQ(FindInPage(finder, page.get(), TListLeafFind::fkCount, &two,
                       TCustomBinaryFind::bfFirstPlace),
            1);
  // Page and kind are set by hand here to reach Compare directly, past the check that FindInPage
  // makes before it. Data follows no order within a page, so halving by it must be refused at this
  // level too.
  finder.Page = page.get();
  finder.Kind = TListLeafFind::fkData;
  EXPECT_EQ(ErrorOf([&] { finder.Compare(Int(1).get(), 0); }),
            "по данным бинарный поиск не возможен");
}

// --- cursor ----------------------------------------------------------------------------------------

TEST_F(DataListTest, NewListIsAnEmptyLeafRootInTheListIdSpace) {
  auto list = TDataList::CreateNew(State.get(), &Manager);
  EXPECT_TRUE(list->IsOpen());
  EXPECT_TRUE(Service->IsType0Id(list->IDL()));
  EXPECT_EQ(list->Count(), 0);
  EXPECT_EQ(list->Position(), 0);
  EXPECT_EQ(list->CurrentKeyCell(), nullptr);
  // Even an empty list has a path of one step, the root page.
  EXPECT_EQ(list->PathDepth(), 1);
  EXPECT_EQ(ErrorOf([&] { list->New(State.get()); }), "Сначала закройте старый список");
  EXPECT_EQ(ErrorOf([&] { list->Open(State.get(), list->IDL()); }), "Сначала закройте старый список");
  list->Close();
  EXPECT_FALSE(list->IsOpen());
  // A closed cursor is refused by each call, but with different messages: Locate, SetPosition and
  // Delete name the closed list, while Move and Insert complain about the position that was not
  // set.
  EXPECT_EQ(ErrorOf([&] { list->Locate(0, Int(1).get(), nullptr); }), "Список не открыт");
  EXPECT_EQ(ErrorOf([&] { list->SetPosition(1); }), "Список не открыт");
  EXPECT_EQ(ErrorOf([&] { list->Move(1); }), "Сначала выставьте позицию");
  EXPECT_EQ(ErrorOf([&] { list->Insert(Int(1), nullptr); }), "Позиция для вставки не выставлена");
  EXPECT_EQ(ErrorOf([&] { list->Delete(); }), "Список не открыт");
}

TEST_F(DataListTest, ThirtyTwoInsertsSplitTheRootIntoTwoPagesOfSixteen) {
  std::vector<std::int32_t> keys;
  for (int i = 0; i < 32; ++i) keys.push_back(i);
  auto list = MakeList(keys);
  EXPECT_EQ(list->Count(), 32);
  // The root keeps its id when it splits, so the id of the list stays valid. Its 32 entries go to
  // two new leaves, and it becomes an inner page with two entries: last keys 15 and 31, totals 16
  // and 32.
  PConstCellTree root = Page(list->IDL());
  ASSERT_FALSE(IsLeafPage(root));
  ASSERT_EQ(EntryCount(root), 2);
  EXPECT_EQ(PageCountSlot(root, 0), 16u);
  EXPECT_EQ(PageCountSlot(root, 1), 32u);
  EXPECT_EQ(CellToInteger(EntryKey(root, 0)), 15);
  EXPECT_EQ(CellToInteger(EntryKey(root, 1)), 31);
  for (int i = 0; i < 2; ++i) {
    // An inner entry carries the child's id as an integer cell in its data. The child repeats the
    // id in its own header, and the two must agree.
    const TObjId child = static_cast<TObjId>(CellToInteger(EntryData(root, i)));
    EXPECT_TRUE(Service->IsType0Id(child));
    EXPECT_NE(child, list->IDL());
    PConstCellTree page = Page(child);
    EXPECT_TRUE(IsLeafPage(page));
    EXPECT_EQ(EntryCount(page), 16);
    EXPECT_EQ(PageWord(page, kListPageIdWord), child);
  }
  std::vector<std::int32_t> expected = keys;
  EXPECT_EQ(Keys(*list), expected);
  // The path follows the element: after the last insert the position names key 31.
  list->SetPosition(31);
  EXPECT_EQ(list->PathDepth(), 2);
  // Position 31 is resolved from the top: the first child covers 16 elements, so the walk takes
  // entry 1 of the root and then entry 31 - 16 = 15 of that leaf.
  EXPECT_EQ(list->PathPos(0), 1);
  EXPECT_EQ(list->PathPos(1), 15);
  EXPECT_EQ(IntOf(list->CurrentDataCell()), 310);
}

TEST_F(DataListTest, ListReadsBackAfterTheCommitAndReopens) {
  std::vector<std::int32_t> keys;
  // 7919 and 500 have no common factor, so the remainders run through 0 to 499 once each in
  // scrambled order, and the inserts hit the middle of pages as well as their ends.
  for (int i = 0; i < 500; ++i) keys.push_back((i * 7919) % 500);
  TObjId idl = 0;
  {
    // The cursor lives in a block of its own because it must be gone before Commit drops the state
    // it works in.
    auto list = MakeList(keys);
    idl = list->IDL();
  }
  Held.clear();
  Commit();
  State = Service->OpenState(true);
  auto list = TDataList::CreateOpen(State.get(), &Manager, idl);
  EXPECT_EQ(list->Count(), 500);
  std::vector<std::int32_t> expected;
  for (int i = 0; i < 500; ++i) expected.push_back(i);
  EXPECT_EQ(Keys(*list), expected);
  // A read state refuses changes, and the list stays as it was.
  EXPECT_EQ(ErrorOf([&] { list->Insert(Int(1), nullptr); }),
            "Изменение списка вне модифицирующей сессии");
  EXPECT_EQ(ErrorOf([&] { list->Delete(); }), "Изменение списка вне модифицирующей сессии");
  EXPECT_EQ(ErrorOf([&] { list->SetSearchMode(1); }), "Изменение списка вне модифицирующей сессии");
  EXPECT_EQ(list->Count(), 500);
  // A refused New leaves the cursor closed, not half open with an id that nothing was stored
  // under.
  TDataList other(&Manager);
  EXPECT_EQ(ErrorOf([&] { other.New(State.get()); }), "Изменение списка вне модифицирующей сессии");
  EXPECT_FALSE(other.IsOpen());
}

TEST_F(DataListTest, DeletingTheOnlyElementOfAChildPageRemovesThePageAndItsEntry) {
  TRecordingState recorder(Writer());
  auto list = TDataList::CreateNew(&recorder, &Manager);
  for (int i = 0; i < 32; ++i) InsertKey(*list, i * 2);  // root: [0..30] and [32..62]
  // Empty the second page down to one element, then delete that one.
  for (int i = 0; i < 15; ++i) {
    // Position 16 is the first element of the second page. Each delete moves the next one into
    // that place, so the loop shrinks this page alone and leaves only its last key, 62.
    list->SetPosition(16);
    list->Delete();
  }
  PConstCellTree root = Page(list->IDL());
  ASSERT_EQ(EntryCount(root), 2);
  // The id is noted now because the entry that holds it disappears with the page.
  const TObjId second = static_cast<TObjId>(CellToInteger(EntryData(root, 1)));
  EXPECT_EQ(PageTotal(Page(second)), 1u);
  // This takes the last element of the page, so the page and its entry in the root both go.
  // Position 16 no longer exists and the cursor steps back to 15. The root stays an inner page
  // with a single entry and is not turned back into a leaf.
  list->SetPosition(16);
  list->Delete();
  Held.clear();
  root = Page(list->IDL());
  EXPECT_EQ(EntryCount(root), 1);
  EXPECT_EQ(PageCountSlot(root, 0), 16u);
  EXPECT_EQ(CellToInteger(EntryKey(root, 0)), 30);
  EXPECT_EQ(list->Count(), 16);
  EXPECT_EQ(list->Position(), 15);
  EXPECT_EQ(recorder.Deleted, std::vector<TObjId>{second});
}

TEST_F(DataListTest, AStoreRefusingAPageDeletionLeavesASoundList) {
  TRecordingState recorder(Writer());
  auto list = TDataList::CreateNew(&recorder, &Manager);
  for (int i = 0; i < 32; ++i) InsertKey(*list, i);
  list->SetPosition(16);
  for (int i = 0; i < 15; ++i) list->Delete();
  recorder.RefuseDeletes = true;
  // Delete throws, yet the element is gone: the count is 16 and the root has one entry. What is
  // left over is a page that no entry points to, not an entry that points to a removed page.
  // Repeating the call after this error would delete key 15.
  EXPECT_EQ(ErrorOf([&] { list->Delete(); }), "Объект еще используется");
  EXPECT_EQ(list->Count(), 16);
  EXPECT_EQ(list->Position(), 15);
  std::vector<std::int32_t> expected;
  for (int i = 0; i < 16; ++i) expected.push_back(i);
  EXPECT_EQ(Keys(*list), expected);
  // A second cursor reads the list from the stored pages, so the result does not rest on what the
  // first cursor still had in memory.
  auto fresh = TDataList::CreateOpen(State.get(), &Manager, list->IDL());
  EXPECT_EQ(Keys(*fresh), expected);
  EXPECT_EQ(EntryCount(Page(list->IDL())), 1);
}

TEST_F(DataListTest, DeletingTheLastElementLeavesAnEmptyLeafRoot) {
  auto list = MakeList({5, 3, 9});
  for (int i = 0; i < 3; ++i) {
    list->SetPosition(0);
    list->Delete();
  }
  EXPECT_EQ(list->Count(), 0);
  EXPECT_EQ(list->Position(), 0);
  // Position 0 of an empty list is also its end, so it may be set although no element is there;
  // only Delete refuses.
  EXPECT_NO_THROW(list->SetPosition(0));
  EXPECT_TRUE(IsLeafPage(Page(list->IDL())));
  EXPECT_EQ(EntryCount(Page(list->IDL())), 0);
  EXPECT_EQ(ErrorOf([&] { list->Delete(); }), "Удалять уже нечего");

  // An emptied multi-level list also ends as an empty leaf root.
  std::vector<std::int32_t> keys;
  for (int i = 0; i < 100; ++i) keys.push_back(i);
  auto big = MakeList(keys);
  big->SetPosition(0);
  // No repositioning is needed: after each delete the cursor stands on the element that moved up
  // into position 0.
  for (int i = 0; i < 100; ++i) big->Delete();
  EXPECT_EQ(big->Count(), 0);
  Held.clear();
  // When the last element goes, an inner root must become a leaf again. Otherwise the next insert
  // would meet an inner page without children, a shape that is refused as damaged.
  EXPECT_TRUE(IsLeafPage(Page(big->IDL())));
  InsertKey(*big, 7);
  EXPECT_EQ(Keys(*big), std::vector<std::int32_t>{7});
}

TEST_F(DataListTest, PositioningAndMoves) {
  std::vector<std::int32_t> keys;
  for (int i = 0; i < 200; ++i) keys.push_back(i);
  auto list = MakeList(keys);
  EXPECT_EQ(ErrorOf([&] { list->SetPosition(-1); }), "Позиция выходит за допустимый диапазон");
  EXPECT_EQ(ErrorOf([&] { list->SetPosition(201); }), "Позиция выходит за допустимый диапазон");
  // The position equal to the count is allowed and means behind the last element. No key can be
  // read there and Delete refuses, but an insert at the end needs it.
  list->SetPosition(200);
  EXPECT_EQ(list->CurrentKeyCell(), nullptr);
  EXPECT_EQ(ErrorOf([&] { list->Delete(); }), "Неверная позиция");

  struct TCase {
    std::int32_t from, delta, answer, position;
  };
  // A move before the start stops at 0 and returns the steps made: 5 with -10 gives -5. A move
  // past the last element goes to the end position and returns the start less the last position:
  // 150 with 60 gives 150 - 199 = -49. From an existing element, zero or less in answer to a
  // positive move therefore means that the end was reached.
  const TCase cases[] = {
      {0, 0, 0, 0},       {0, 1, 1, 1},          {10, 25, 25, 35},  {35, -30, -30, 5},
      {5, -10, -5, 0},    {199, 5, 0, 200},      {190, 5, 5, 195},  {150, 60, -49, 200},
      {31, 1, 1, 32},     {32, -1, -1, 31},      {0, 199, 199, 199}, {199, -199, -199, 0},
  };
  for (const TCase& c : cases) {
    list->SetPosition(c.from);
    EXPECT_EQ(list->Move(c.delta), c.answer) << c.from << " " << c.delta;
    EXPECT_EQ(list->Position(), c.position) << c.from << " " << c.delta;
    if (c.position < 200) {
      EXPECT_EQ(IntOf(list->CurrentKeyCell()), c.position);
    } else {
      EXPECT_EQ(list->CurrentKeyCell(), nullptr);
    }
  }
  list->SetPosition(195);
  // The clamped move stays on an element: from 195 by 10 it stops at 199 and returns 4. From the
  // end position even a move of 0 steps back to the last element and returns -1.
  EXPECT_EQ(list->MoveClamped(10), 4);
  EXPECT_EQ(list->Position(), 199);
  EXPECT_EQ(list->MoveClamped(-500), -199);
  EXPECT_EQ(list->Position(), 0);
  list->SetPosition(200);
  EXPECT_EQ(list->MoveClamped(0), -1);
  EXPECT_EQ(list->Position(), 199);
}

// Locate by key alone: position and answer per type, over keys with duplicates across pages.
TEST_F(DataListTest, LocateTypesByKey) {
  // Keys 0, 10, 10, ..., (40 tens), 20, 30; the tens span a page boundary.
  std::vector<std::int32_t> keys = {0, 20, 30};
  for (int i = 0; i < 40; ++i) keys.push_back(10);
  auto list = MakeList(keys);
  // 43 elements do not fit in one leaf. If they did, the searches below would not cross a page
  // boundary and the test would lose its point.
  ASSERT_GT(list->PathDepth(), 1);
  const std::int32_t count = list->Count();  // 43: 0 at 0, tens at 1..40, 20 at 41, 30 at 42
  struct TCase {
    std::uint8_t type;
    std::int32_t key;
    bool answer;
    std::int32_t position;
  };
  // When no key is equal, First goes to the next greater one (15 leads to 41) and Last to the next
  // smaller one (40). Before steps one back from where First lands, unless that is position 0 or
  // the end. The insert position of 10 is 41, behind all tens. A key above all others leads to the
  // count in each mode. Type 4 is none of the four modes and answers false; -1 means that its
  // position is not checked.
  const TCase cases[] = {
      {kLocateFirst, 10, true, 1},     {kLocateFirst, 15, false, 41},
      {kLocateFirst, -5, false, 0},    {kLocateFirst, 99, false, count},
      {kLocateFirst, 0, true, 0},      {kLocateLast, 10, true, 40},
      {kLocateLast, 15, false, 40},    {kLocateLast, -5, false, 0},
      {kLocateLast, 30, true, 42},     {kLocateLast, 99, false, count},
      {kLocateBefore, 10, true, 0},    {kLocateBefore, 20, true, 40},
      {kLocateBefore, 25, false, 41},  {kLocateBefore, 99, false, count},
      {kLocateInsertPos, 10, true, 41}, {kLocateInsertPos, 0, true, 1},
      {kLocateInsertPos, 99, false, count}, {kLocateInsertPos, -1, false, 0},
      {4, 10, false, -1},
  };
  for (const TCase& c : cases) {
    // A fixed start for each case, so that a search that failed to move the cursor cannot pass
    // with the position left by the case before.
    list->SetPosition(5);
    EXPECT_EQ(list->Locate(c.type, Int(c.key).get(), nullptr), c.answer)
        << int(c.type) << " " << c.key;
    if (c.position >= 0) {
      EXPECT_EQ(list->Position(), c.position) << int(c.type) << " " << c.key;
    }
  }
  EXPECT_EQ(ErrorOf([&] { list->Locate(0, nullptr, nullptr); }),
            "Необходимо передать хотя бы один параметр для поиска!");
}

TEST_F(DataListTest, LocateByKeyAndDataScansTheEqualKeys) {
  auto list = TDataList::CreateNew(State.get(), &Manager);
  for (int i = 0; i < 50; ++i) InsertKey(*list, 7, i);
  InsertKey(*list, 3, 0);
  InsertKey(*list, 9, 0);
  // Key 3 takes position 0, so data d of key 7 stands at d + 1 and 33 is found at 34. Before gives
  // 33 and the insert position gives 35, one behind the match and not behind all equal keys.
  EXPECT_TRUE(list->Locate(kLocateFirst, Int(7).get(), Int(33).get()));
  EXPECT_EQ(list->Position(), 34);
  EXPECT_EQ(IntOf(list->CurrentDataCell()), 33);
  EXPECT_TRUE(list->Locate(kLocateBefore, Int(7).get(), Int(33).get()));
  EXPECT_EQ(list->Position(), 33);
  EXPECT_TRUE(list->Locate(kLocateInsertPos, Int(7).get(), Int(33).get()));
  EXPECT_EQ(list->Position(), 35);
  // A miss on the data leaves the cursor behind the last equal key: the sevens fill 1 to 50, so it
  // stands at 51, on key 9.
  EXPECT_FALSE(list->Locate(kLocateFirst, Int(7).get(), Int(99).get()));
  EXPECT_EQ(list->Position(), 51);
  EXPECT_FALSE(list->Locate(kLocateFirst, Int(9).get(), Int(1).get()));

  // An installed data equality decides instead of the bytes.
  list->SetDataEqual([](PConstCell given, PConstCell stored) {
    // The cell searched for comes first and the stored one second. 1005 matches each element whose
    // data ends in 5, and the first of them, data 5, stands at position 6.
    return CellToInteger(given) % 10 == CellToInteger(stored) % 10;
  });
  EXPECT_TRUE(list->Locate(kLocateFirst, Int(7).get(), Int(1005).get()));
  EXPECT_EQ(list->Position(), 6);
}

TEST_F(DataListTest, InstalledKeyOrderSortsTheList) {
  auto list = TDataList::CreateNew(State.get(), &Manager);
  // Descending order.
  list->SetKeyCompare([](PConstCell given, PConstCell stored) {
    // Exchanging the arguments reverses the order. It is installed while the list is still empty,
    // since searches halve the pages by this order: over keys stored in another order they would
    // go to the wrong half.
    return CompareCells(stored, given);
  });
  for (int k : {5, 1, 9, 3, 7}) InsertKey(*list, k);
  EXPECT_EQ(Keys(*list), (std::vector<std::int32_t>{9, 7, 5, 3, 1}));
  EXPECT_TRUE(list->Locate(kLocateFirst, Int(3).get(), nullptr));
  EXPECT_EQ(list->Position(), 3);
}

TEST_F(DataListTest, SearchModeLivesInTheRootPage) {
  std::vector<std::int32_t> keys;
  for (int i = 0; i < 40; ++i) keys.push_back(i);
  auto list = TDataList::CreateNew(State.get(), &Manager);
  EXPECT_EQ(list->SearchMode(), 0u);
  list->SetSearchMode(1);
  for (int k : keys) InsertKey(*list, k);  // the root splits, its mode stays
  EXPECT_EQ(list->SearchMode(), 1u);
  EXPECT_EQ(PageWord(Page(list->IDL()), kListPageSearchModeWord), 1u);
  PConstCellTree root = Page(list->IDL());
  const TObjId child = static_cast<TObjId>(CellToInteger(EntryData(root, 0)));
  // A split hands entries to the child pages but not the mode, so the mode has to be read from the
  // root.
  EXPECT_EQ(PageWord(Page(child), kListPageSearchModeWord), 0u);
}

TEST_F(DataListTest, SavedPathsComeBack) {
  std::vector<std::int32_t> keys;
  for (int i = 0; i < 300; ++i) keys.push_back(i);
  auto list = MakeList(keys);
  list->SetPosition(123);
  list->SavePath();
  list->SetPosition(7);
  list->SavePath();
  list->SetPosition(299);
  EXPECT_EQ(list->SavedPathCount(), 2);
  // Saved paths form a stack: the path saved last, position 7, comes back first and 123 after it.
  // Each restore uses one up, and with none left the call throws.
  list->RestorePath();
  EXPECT_EQ(list->Position(), 7);
  EXPECT_EQ(IntOf(list->CurrentKeyCell()), 7);
  list->RestorePath();
  EXPECT_EQ(list->Position(), 123);
  EXPECT_EQ(IntOf(list->CurrentKeyCell()), 123);
  EXPECT_EQ(ErrorOf([&] { list->RestorePath(); }), "Нет сохраненного пути списка");

  // A path saved before the list changed is walked afresh.
  list->SetPosition(250);
  list->SavePath();
  list->SetPosition(0);
  for (int i = 0; i < 200; ++i) list->Delete();
  // Only 100 of the 300 elements are left, so the saved position 250 does not exist any more. The
  // restore ends behind the last element instead of throwing or using pages that have gone.
  list->RestorePath();
  EXPECT_EQ(list->Position(), 100);
  EXPECT_EQ(list->CurrentKeyCell(), nullptr);
}

// --- snapshots ------------------------------------------------------------------------------------

TEST_F(DataListTest, SnapshotKeepsReadingOldPagesAndRefusesWrites) {
  std::vector<std::int32_t> keys;
  for (int i = 0; i < 100; ++i) keys.push_back(i);
  auto writer = MakeList(keys);
  auto reader = TDataList::CreateOpen(State.get(), &Manager, writer->IDL());
  reader->SetPosition(40);
  // Snapshots nest by counting. The second call raises the depth to 2 but uses the same slot, so
  // each Begin needs its own End before the slot is free again.
  reader->BeginSnapshot();
  reader->BeginSnapshot();  // nested: one slot
  EXPECT_EQ(reader->SnapshotDepth(), 2);
  EXPECT_EQ(reader->SnapshotSlot(), 1);
  EXPECT_EQ(Manager.ActiveSlotCount(writer->IDL()), 1);

  // The other cursor changes key 40 (delete and insert) and adds enough to split pages.
  writer->SetPosition(40);
  writer->Delete();
  // Insert puts the element where the cursor stands and does not check the order, so 4000 now lies
  // between 39 and 41. It leaves again with the 60 deletes below, which take 1 to 39, 4000 and 41
  // to 60.
  writer->Insert(Int(4000), Int(1));
  for (int i = 0; i < 60; ++i) InsertKey(*writer, 1000 + i);
  writer->SetPosition(0);
  writer->Delete();

  // Going to 0 first takes the reader off the leaf it had open, so that position 40 is walked
  // again through the snapshot and not answered from the old path.
  reader->SetPosition(0);
  reader->SetPosition(40);
  EXPECT_EQ(IntOf(reader->CurrentKeyCell()), 40);
  EXPECT_EQ(reader->Count(), 100);
  EXPECT_EQ(Keys(*reader), keys);
  EXPECT_EQ(ErrorOf([&] { reader->Insert(Int(5), nullptr); }),
            "Нельзя модифицировать заблокированный на модификацию список");
  EXPECT_EQ(ErrorOf([&] { reader->Delete(); }),
            "Нельзя модифицировать заблокированный на модификацию список");
  EXPECT_EQ(Keys(*reader), keys);
  // Pages the other cursor empties and deletes are still read from their copies.
  writer->SetPosition(0);
  for (int i = 0; i < 60; ++i) writer->Delete();
  EXPECT_EQ(Keys(*reader), keys);
  for (int i = 0; i < 60; ++i) InsertKey(*writer, 2000 + i);

  // A second cursor's snapshot takes the next slot; slots are reused once free.
  auto third = TDataList::CreateOpen(State.get(), &Manager, writer->IDL());
  third->BeginSnapshot();
  EXPECT_EQ(third->SnapshotSlot(), 2);
  // A new snapshot shows the list as it is now: 100 elements, less 1, plus 1, plus 60, less 1,
  // then less 60 and plus 60, which is 159. The reader beside it still counts 100.
  EXPECT_EQ(third->Count(), 159);
  third.reset();  // destroying a cursor ends its snapshots
  EXPECT_EQ(Manager.ActiveSlotCount(writer->IDL()), 1);

  // The first End only lowers the depth, and the old pages stay readable. The second one frees the
  // slot and returns the reader to the live pages, where it may also write again.
  reader->EndSnapshot();
  EXPECT_EQ(reader->SnapshotDepth(), 1);
  EXPECT_EQ(reader->Count(), 100);
  reader->EndSnapshot();
  EXPECT_EQ(reader->SnapshotSlot(), 0);
  EXPECT_FALSE(Manager.HasSnapshots(writer->IDL()));
  // Back on the live pages.
  EXPECT_EQ(reader->Count(), 159);
  reader->SetPosition(39);
  EXPECT_EQ(IntOf(reader->CurrentKeyCell()), 1000);  // 61..99, then 1000..1059, 2000..2059
  EXPECT_NO_THROW(InsertKey(*reader, 7));
  EXPECT_EQ(reader->Count(), 160);
}

TEST_F(DataListTest, TheSessionKeepsOneManagerForItsCursors) {
  TSessionContext session(0, 0, false);
  TDataListMan* manager = SessionDataListMan(&session);
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(SessionDataListMan(&session), manager);
  EXPECT_EQ(SessionDataListMan(nullptr), nullptr);
  auto first = TDataList::CreateNew(State.get(), manager);
  auto second = TDataList::CreateOpen(State.get(), manager, first->IDL());
  second->BeginSnapshot();
  EXPECT_TRUE(manager->HasSnapshots(first->IDL()));
  EXPECT_EQ(ErrorOf([&] { first->DestroyList(); }), "");  // the other cursor's snapshot keeps copies
  // The list was already empty when the snapshot began, so 0 is the right answer of the snapshot.
  // It is read after the live pages have been deleted.
  EXPECT_EQ(second->Count(), 0);
  second->SetPosition(0);
  EXPECT_EQ(second->CurrentKeyCell(), nullptr);
}

// --- log lines -----------------------------------------------------------------------------------

class DataListLogTest : public MetaLogTest, public TListStore {};

TEST_F(DataListLogTest, LocateByDataAloneWarnsAndFails) {
  auto list = MakeList({1, 2, 3});
  // Without a key the order of the list is of no use to a search. The call leaves a warning in the
  // log and also throws, and the test asks for both.
  EXPECT_EQ(ErrorOf([&] { list->Locate(kLocateFirst, nullptr, Int(20).get()); }),
            "Недопустимая операция !!!!");
  EXPECT_EQ(Lines("DataLists"), std::vector<std::string>{"Внимание! Поиск по данным в списке."});
}

TEST_F(DataListLogTest, LongDataScansAreSampledFromTheSessionsRandomSource) {
  auto list = TDataList::CreateNew(State.get(), &Manager);
  for (int i = 0; i < 1000; ++i) InsertKey(*list, 5, i);
  // Steps 200, 300, ..., 1000 each draw once; a seed whose draws hit at least once.
  std::uint32_t seed = 1;
  std::vector<std::string> expected;
  // The test runs the same generator ahead of the list: nine draws per seed, one for each step
  // from 200 to 1000, with a hit when the draw divides by 100. Seeds without a hit are passed
  // over, since an empty expectation would prove nothing. A change in the number or order of the
  // draws breaks the test.
  for (;; ++seed) {
    std::minstd_rand copy(seed);
    expected.clear();
    for (int step = 200; step <= 1000; step += 100)
      if (copy() % 100 == 0) expected.push_back("Список Заказы много перебирает: " + std::to_string(step));
    if (!expected.empty()) break;
  }
  Manager.SeedRandom(seed);
  EXPECT_FALSE(list->Locate(kLocateFirst, Int(5).get(), Int(5000).get()));  // no name: no line
  EXPECT_TRUE(Lines("DataLists").empty());
  // Seeded again so that the named search starts from the first draw, whether or not the nameless
  // one used any.
  Manager.SeedRandom(seed);
  list->Name = "Заказы";
  EXPECT_FALSE(list->Locate(kLocateFirst, Int(5).get(), Int(5000).get()));
  EXPECT_EQ(Lines("DataLists"), expected);
  EXPECT_EQ(list->Position(), 1000);
  EXPECT_EQ(list->CurrentKeyCell(), nullptr);
}

TEST_F(DataListLogTest, DumpWritesThePathAndItsPages) {
  auto list = MakeList({1, 2});
  list->SetPosition(1);
  const std::string expected = "IDL=" + std::to_string(list->IDL()) +
                               ", Pos=1, Cnt=2, Lists: <PathStep=0, Pos=1, IDL=" +
                               std::to_string(list->IDL()) +
                               ", Cnt=2, ([K=\"\", D=?, N=1], [K=\"\", D=?, N=2])>";
  EXPECT_EQ(list->DumpText(), expected);
  // Dump must write to the log the same single line that DumpText returns.
  list->Dump();
  EXPECT_EQ(Lines("TDataList"), std::vector<std::string>{expected});
}

// --- destroying and damaged lists ----------------------------------------------------------------

// Every page id of the list, read straight from the state, children before their parent.
void CollectPages(TListStore& store, TObjId id, std::vector<TObjId>& ids) {
  // The pointer stays good during the recursion below because Page adds each access object to Held
  // and nothing clears it on the way.
  PConstCellTree page = store.Page(id);
  if (!IsLeafPage(page)) {
    for (int i = 0; i < EntryCount(page); ++i)
      CollectPages(store, static_cast<TObjId>(CellToInteger(EntryData(page, i))), ids);
  }
  ids.push_back(id);
}

TEST_F(DataListTest, DestroyListDeletesEveryPageAndCloses) {
  TRecordingState recorder(Writer());
  auto list = TDataList::CreateNew(&recorder, &Manager);
  // 7 and 2000 have no common factor, so each key from 0 to 1999 comes once, in seven rising runs
  // that fill pages from the middle.
  for (int i = 0; i < 2000; ++i) InsertKey(*list, (i * 7) % 2000);
  std::vector<TObjId> pages;
  CollectPages(*this, list->IDL(), pages);
  // With at most 31 entries a page, 2000 elements need at least 65 leaves, so the tree is sure to
  // have more than 60 pages.
  ASSERT_GT(pages.size(), 60u);
  list->DestroyList();
  EXPECT_FALSE(list->IsOpen());
  // The order is compared as well as the set: each page goes after its children and the root last.
  EXPECT_EQ(recorder.Deleted, pages);
}

// A page built by hand: entries of (key, child id or -1 for a leaf entry, count slot).
struct TRawEntry {
  std::int32_t Key;
  std::int32_t Child;
  std::uint32_t Count;
};
// Entries are written as they are given, with no check on totals or links, which is what lets the
// tests build broken pages. The caller owns the result and has to free it or hand it to a holder.
PCellTree RawPage(TObjId id, bool leaf, const std::vector<TRawEntry>& entries) {
  PCellTree page = NewListPage(id, leaf);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    TListEntry e;
    e.Key = IntegerToCell(entries[i].Key);
    e.Data = entries[i].Child >= 0 ? IntegerToCell(entries[i].Child) : nullptr;
    e.Count = entries[i].Count;
    std::uint8_t parts = lpKey | lpCount;
    if (e.Data) parts |= lpData;
    InsertEntry(page, static_cast<int>(i), parts, false, e);
  }
  return page;
}

// Damaged lists raise a clear error from every walk, and DestroyList deletes nothing of them.
TEST_F(DataListTest, DamagedPagesAreRefusedBeforeUse) {
  // Ids from here on pass as list pages, while 77 in a case below is refused as a link. They also
  // fit a signed 32-bit number, which the integer cells for child ids need.
  const TObjId root = 0x50000000;
  const auto A = static_cast<std::int32_t>(root + 1);
  const auto B = static_cast<std::int32_t>(root + 2);
  const auto R = static_cast<std::int32_t>(root);
  const std::vector<TRawEntry> leaf2 = {{1, -1, 1}, {2, -1, 2}};
  struct TCase {
    const char* name;
    std::vector<std::pair<TObjId, PCellTree>> pages;
    // The text expected in the message. It is empty for the absent child, where the error comes
    // from elsewhere and only has to exist.
    const char* reason;
  };
  std::vector<TRawEntry> many;
  for (int i = 0; i < 32; ++i) many.push_back({i, -1, static_cast<std::uint32_t>(i + 1)});
  std::vector<TCase> cases;
  {
    PCellTree shortHeader = NewObjHeaderCell();
    SetObjHeaderWord(shortHeader, 0, root);
    cases.push_back({"short header", {{root, shortHeader}}, "короткий заголовок"});
  }
  {
    PCellTree page = RawPage(root, true, leaf2);
    SetPageWord(page, kListPageLeafWord, 5);
    cases.push_back({"leaf flag", {{root, page}}, "неверный признак листа"});
  }
  // Leaf totals must rise by exactly one. Here they are 1 and 3, and the message names the second
  // entry as element 1, counted from 0.
  cases.push_back({"leaf totals", {{root, RawPage(root, true, {{1, -1, 1}, {2, -1, 3}})}}, "счетчик элемента 1"});
  cases.push_back({"too many", {{root, RawPage(root, true, many)}}, "элементов 32"});
  cases.push_back({"object child", {{root, RawPage(root, false, {{1, 77, 1}})}}, "неверная ссылка"});
  cases.push_back({"self child", {{root, RawPage(root, false, {{1, R, 1}})}}, "неверная ссылка"});
  // Both totals are 2, which would leave the second child without elements. Inner totals have to
  // rise at each entry.
  cases.push_back({"inner totals", {{root, RawPage(root, false, {{1, A, 2}, {2, B, 2}})}}, "счетчик элемента 1"});
  cases.push_back({"empty inner root", {{root, RawPage(root, false, {})}}, "пустая страница"});
  // The root promises 3 elements under its child, but the leaf has 2. Each page is sound in
  // itself, so the fault shows only when the two are compared on the way down.
  cases.push_back({"child total", {{root, RawPage(root, false, {{2, A, 3}})}, {A, RawPage(A, true, leaf2)}},
                   "счетчики не сходятся"});
  cases.push_back({"empty child", {{root, RawPage(root, false, {{2, A, 1}})}, {A, RawPage(A, true, {})}},
                   "пустая страница"});
  cases.push_back({"missing child", {{root, RawPage(root, false, {{2, A, 2}})}}, ""});
  // All totals agree at 2, so the counts cannot reveal this one. The walk has to notice that it
  // meets page A a second time, or it would never end.
  cases.push_back({"cycle", {{root, RawPage(root, false, {{2, A, 2}})},
                             {A, RawPage(A, false, {{2, B, 2}})},
                             {B, RawPage(B, false, {{2, A, 2}})}},
                   "страница встречена дважды"});
  {
    // A chain deeper than any list can grow.
    std::vector<std::pair<TObjId, PCellTree>> chain;
    // Each page points to the next id with a total of 1. No page repeats and the counts agree, so
    // the length of the path is the only thing wrong.
    for (int i = 0; i < kListMaxDepth + 2; ++i)
      chain.push_back({root + i, RawPage(root + i, false, {{1, R + i + 1, 1}})});
    chain.push_back({root + kListMaxDepth + 2, RawPage(root + kListMaxDepth + 2, true, {{1, -1, 1}})});
    cases.push_back({"too deep", chain, "слишком глубокий путь"});
  }
  for (TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases reuse the same ids, so each one needs a store of its own.
    TListStore store;
    for (auto& [id, page] : c.pages) {
      dynamic_cast<TCustomWriteState2&>(*store.State).ObjPut(id, page);
      // ObjPut takes the page as const and leaves it with the caller, so it is freed here once the
      // state has it.
      FreeCellTree(page);
    }
    TRecordingState recorder(store.Writer());
    auto expectDamage = [&](const std::string& message) {
      EXPECT_FALSE(message.empty());
      if (*c.reason) {
        EXPECT_NE(message.find("Список поврежден"), std::string::npos) << Utf8(message);
        EXPECT_NE(message.find(c.reason), std::string::npos) << Utf8(message);
      }
    };
    TDataList list(&store.Manager);
    std::string opened = ErrorOf([&] { list.Open(&recorder, root); });
    // Open looks at the root page alone. Damage there is reported at once and the cursor stays
    // closed; damage further down lets Open succeed and shows up in the first walk that gets
    // there.
    if (!opened.empty()) {
      expectDamage(opened);
      EXPECT_FALSE(list.IsOpen());
      continue;
    }
    // The root alone passed: the walks below it find the damage.
    expectDamage(ErrorOf([&] { list.SetPosition(1); }));
    expectDamage(ErrorOf([&] { list.Locate(kLocateInsertPos, Int(5).get(), nullptr); }));
    expectDamage(ErrorOf([&] { list.DestroyList(); }));
    // The tree has to be checked as a whole before the first page is deleted. Deleting along the
    // way would leave a damaged list half removed.
    EXPECT_TRUE(recorder.Deleted.empty());
  }
}

// The pages a walk passed stay open and checked for the next walks while a cursor works in the
// state; a page stored again through the state since is checked again before it is read, and the
// last cursor to close releases them all.
TEST_F(DataListTest, KeptPagesAreCheckedAgainAfterTheStateStoredThem) {
  std::vector<std::int32_t> keys;
  for (std::int32_t k = 0; k < 200; ++k) keys.push_back(k);
  auto list = MakeList(keys);
  auto other = TDataList::CreateOpen(State.get(), &Manager, list->IDL());
  // The second cursor stands on the last leaf, so neither cursor has the first leaf on its path
  // when that leaf is replaced below.
  other->SetPosition(other->Count() - 1);
  EXPECT_EQ(Keys(*list), keys);
  ASSERT_GT(Manager.OpenedCount(State.get()), 2u);
  list->SetPosition(0);
  ASSERT_EQ(list->PathDepth(), 2);
  const TObjId first = list->PathPageId(1);
  const std::uint32_t firstCount = PageTotal(Page(first));
  // The test gives back its own hold on the page, so that what keeps it open from here on is the
  // manager.
  Held.clear();
  list->SetPosition(list->Count() - 1);  // the first leaf is kept, not on the path

  struct TCase {
    const char* name;
    bool damaged;
  };
  for (const TCase& c : {TCase{"damaged totals", true}, TCase{"other keys", false}}) {
    SCOPED_TRACE(c.name);
    std::vector<TRawEntry> entries;
    // The new leaf has as many entries as the old one, so its total still fits the root. In the
    // damaged case entry 1 has total 7 where 2 is due; in the other one the keys start at -1000,
    // so position 1 must read -999.
    for (std::uint32_t i = 0; i < firstCount; ++i)
      entries.push_back({static_cast<std::int32_t>(i) - 1000, -1, c.damaged && i == 1 ? 7 : i + 1});
    Writer().ObjPut(first, TCellTreeHolder(RawPage(first, true, entries)).get());
    // Both cursors are tried, as the replaced page must be noticed by each of them and not only by
    // the first to walk there.
    for (TDataList* cursor : {list.get(), other.get()}) {
      if (c.damaged) {
        const std::string message = ErrorOf([&] { cursor->SetPosition(0); });
        EXPECT_NE(message.find("Список поврежден"), std::string::npos) << Utf8(message);
        EXPECT_NE(message.find("счетчик элемента 1"), std::string::npos) << Utf8(message);
      } else {
        cursor->SetPosition(1);
        EXPECT_EQ(IntOf(cursor->CurrentKeyCell()), -999);
        cursor->SetPosition(cursor->Count() - 1);
      }
    }
  }
  list.reset();
  // One cursor is still open in the state, so the kept pages must not be released yet.
  EXPECT_GT(Manager.OpenedCount(State.get()), 0u);
  other.reset();
  EXPECT_EQ(Manager.OpenedCount(State.get()), 0u);
}

TEST_F(DataListTest, AListSharingAPageTwiceIsDamagedForDestroy) {
  const TObjId root = 0x50000000;
  const auto A = static_cast<std::int32_t>(root + 1);
  // The totals 1 and 2 are in order and each link leads to a sound leaf with one element, so Open
  // succeeds and counts 2. Only a walk over the whole tree sees that one page is used twice, and
  // destroying it would delete that page twice.
  Writer().ObjPut(root, TCellTreeHolder(RawPage(root, false, {{1, A, 1}, {1, A, 2}})).get());
  Writer().ObjPut(root + 1, TCellTreeHolder(RawPage(root + 1, true, {{1, -1, 1}})).get());
  TRecordingState recorder(Writer());
  TDataList list(&Manager);
  list.Open(&recorder, root);
  EXPECT_EQ(list.Count(), 2);
  const std::string error = ErrorOf([&] { list.DestroyList(); });
  EXPECT_NE(error.find("страница встречена дважды"), std::string::npos) << Utf8(error);
  EXPECT_TRUE(recorder.Deleted.empty());
  // An object id is not a list.
  TDataList other(&Manager);
  EXPECT_EQ(ErrorOf([&] { other.Open(State.get(), 77); }), "Вместо списка получен объект 1");
}

// --- property test against std::multimap ---------------------------------------------------------

// The model: elements in list order (key order, equal keys in insertion order, as multimap keeps
// them), and what each cursor operation must answer over it.
struct TModel {
  // A multimap puts a new equal key behind those already there, which is also where
  // kLocateInsertPos leads, so the two orders can be compared element by element.
  std::multimap<std::int32_t, std::int32_t> Items;

  std::int32_t Size() const { return static_cast<std::int32_t>(Items.size()); }
  std::pair<std::int32_t, std::int32_t> At(std::int32_t p) const { return *std::next(Items.begin(), p); }
  // Lower is the number of elements with a smaller key and Upper the number with a smaller or
  // equal one. As positions they bound the run of equal keys.
  std::int32_t Lower(std::int32_t k) const {
    return static_cast<std::int32_t>(std::distance(Items.begin(), Items.lower_bound(k)));
  }
  std::int32_t Upper(std::int32_t k) const {
    return static_cast<std::int32_t>(std::distance(Items.begin(), Items.upper_bound(k)));
  }
  // Locate by key: the answer and the position.
  std::pair<bool, std::int32_t> Locate(std::uint8_t type, std::int32_t k) const {
    const std::int32_t n = Size();
    const std::int32_t lb = Lower(k), ub = Upper(k);
    switch (type) {
      case kLocateFirst:
      case kLocateBefore: {
        const bool equal = lb < n && At(lb).first == k;
        // With nothing equal or greater, or with a key below all others, the position is the bound
        // itself and Before takes no step back. Otherwise it does: over 0, 10, 20 a Before search
        // for 15 finds bound 2 and answers false at position 1.
        if (lb == n || (lb == 0 && !equal)) return {false, lb};
        return {equal, type == kLocateBefore && lb > 0 ? lb - 1 : lb};
      }
      case kLocateLast: {
        const bool equal = ub > 0 && At(ub - 1).first == k;
        if (ub == 0) return {false, 0};
        // A key greater than all stored ones goes to the end and not to the last element, though
        // the last element is the nearest smaller one.
        if (ub == n && !equal) return {false, n};
        return {equal, ub - 1};
      }
      default:
        return {ub > 0 && At(ub - 1).first == k, ub};
    }
  }
  // Locate by key and data.
  std::pair<bool, std::int32_t> LocateData(std::uint8_t type, std::int32_t k, std::int32_t d) const {
    std::int32_t p = Lower(k);
    // Equal keys are searched one after another because data has no order among them. When the
    // loop runs out, p stands behind the run, and that is the answer for a miss in each mode.
    for (; p < Size() && At(p).first == k; ++p) {
      if (At(p).second != d) continue;
      if (type == kLocateBefore) return {true, p > 0 ? p - 1 : 0};
      if (type == kLocateInsertPos) return {true, p + 1};
      return {true, p};
    }
    return {false, p};
  }
};

// Walks the page tree straight from the state and checks it against the model: page sizes,
// running totals, inner keys equal to the last key below them, elements in model order.
void CheckPages(TListStore& store, TObjId id, bool root, std::vector<std::pair<std::int32_t, std::int32_t>>& out,
                PConstCell* lastKey, std::uint32_t* total) {
  PConstCellTree page = store.Page(id);
  const int n = EntryCount(page);
  ASSERT_LE(n, kListPageMaxEntries);
  // Only the root may be empty; a child that loses its last element has to be removed together
  // with its entry.
  if (!root) {
    ASSERT_GT(n, 0);
  }
  std::uint32_t before = 0;
  for (int i = 0; i < n; ++i) {
    const std::uint32_t slot = PageCountSlot(page, i);
    if (IsLeafPage(page)) {
      ASSERT_EQ(slot, static_cast<std::uint32_t>(i + 1));
      out.emplace_back(IntOf(EntryKey(page, i)), IntOf(EntryData(page, i)));
    } else {
      PConstCell childLast = nullptr;
      std::uint32_t childTotal = 0;
      CheckPages(store, static_cast<TObjId>(CellToInteger(EntryData(page, i))), false, out, &childLast,
                 &childTotal);
      // Slots are running totals, so the elements below one child are the difference between its
      // slot and the one before.
      ASSERT_EQ(slot - before, childTotal);
      // The inner key must equal the last key below it. Were it smaller, a search by key would
      // pass this child and miss elements in it.
      ASSERT_TRUE(SameCell(EntryKey(page, i), childLast));
    }
    before = slot;
  }
  *lastKey = n ? EntryKey(page, n - 1) : nullptr;
  *total = before;
}

int EnvRounds(const char* name, int fallback) {
  // An unset or empty variable gives the fallback. Text that is not a number gives 0 from atoi,
  // which means no steps at all if used for the step count.
  const char* text = std::getenv(name);
  return text && *text ? std::atoi(text) : fallback;
}

// Random inserts with duplicate keys, locates of every type, deletes and moves against the model,
// the pages checked after every step. KR_LIST_PROPERTY_STEPS sets the number of steps (a few
// thousand by default; e.g. 200000 for a long run), KR_LIST_PROPERTY_SEED the seed.
TEST_F(DataListTest, BehavesLikeAMultimapUnderRandomOperations) {
  const int steps = EnvRounds("KR_LIST_PROPERTY_STEPS", 5000);
  const auto seed = static_cast<std::uint32_t>(EnvRounds("KR_LIST_PROPERTY_SEED", 20261212));
  std::mt19937 random(seed);
  // n must be above 0. The plain remainder is deliberate in effect: mt19937 gives the same numbers
  // on each platform, while the standard distributions may differ between libraries, and then a
  // reported seed would not replay the run.
  auto pick = [&](int n) { return static_cast<std::int32_t>(random() % static_cast<std::uint32_t>(n)); };
  TModel model;
  auto list = TDataList::CreateNew(State.get(), &Manager);
  // Data numbers are not reused, so equal keys can be told apart and a wrong order among them
  // shows.
  std::int32_t nextData = 0;
  std::int32_t keyRange = 50;
  std::int32_t maxCount = 0;
  int maxDepth = 0;
  for (int step = 0; step < steps; ++step) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step));
    const std::int32_t n = model.Size();
    // Grow to a few hundred elements, shrink, grow again: pages split and empty out in turn.
    const bool growing = (step / 2500) % 2 == 0;
    if (step % 2500 == 0) keyRange = 20 + pick(300);
    const int op = pick(100);
    // While growing, 45 of 100 steps insert and 12 delete. In the other phase 20 insert and 22
    // delete, so the list stops growing and pages empty out.
    if (op < (growing ? 45 : 20)) {
      const std::int32_t k = pick(keyRange);
      const std::int32_t d = nextData++;
      list->Locate(kLocateInsertPos, Int(k).get(), nullptr);
      ASSERT_EQ(list->Position(), model.Upper(k));
      list->Insert(Int(k), Int(d));
      model.Items.emplace(k, d);
      ASSERT_EQ(IntOf(list->CurrentDataCell()), d);
    } else if (op < 60) {
      const std::uint8_t type = static_cast<std::uint8_t>(pick(4));
      // Keys run from 0 to keyRange - 1, and the search key from -1 to keyRange, so keys below and
      // above all stored ones are tried too.
      const std::int32_t k = pick(keyRange + 2) - 1;
      const auto [answer, position] = model.Locate(type, k);
      ASSERT_EQ(list->Locate(type, Int(k).get(), nullptr), answer) << int(type) << " " << k;
      ASSERT_EQ(list->Position(), position) << int(type) << " " << k;
    } else if (op < 68 && n > 0) {
      const std::uint8_t type = static_cast<std::uint8_t>(pick(4));
      const auto [k, d] = model.At(pick(n));
      // One search in four asks for the next data number, which may belong to another key or to no
      // element, so misses are tried as well as hits.
      const std::int32_t data = pick(4) == 0 ? d + 1 : d;
      const auto [answer, position] = model.LocateData(type, k, data);
      ASSERT_EQ(list->Locate(type, Int(k).get(), Int(data).get()), answer);
      ASSERT_EQ(list->Position(), position);
    } else if (op < (growing ? 80 : 90) && n > 0) {
      const std::int32_t p = pick(n);
      list->SetPosition(p);
      list->Delete();
      model.Items.erase(std::next(model.Items.begin(), p));
      // The cursor keeps its position and so stands on the next element. After the last one was
      // deleted it steps back, and in an emptied list it stays at 0.
      ASSERT_EQ(list->Position(), std::max(0, std::min(p, model.Size() - 1)));
    } else {
      const std::int32_t from = pick(n + 1);
      // The distance runs from -(n + 1) to n + 1, enough to overshoot both ends from any start.
      const std::int32_t delta = pick(2 * n + 3) - n - 1;
      list->SetPosition(from);
      const std::int64_t target = static_cast<std::int64_t>(from) + delta;
      std::int32_t answer = delta, position = static_cast<std::int32_t>(target);
      if (delta == 0) {
        answer = 0;
        position = from;
      } else if (target < 0) {
        answer = -from;
        position = 0;
      } else if (target > n - 1) {
        // The answer counts back to the last element, n - 1. Starting on the end position itself
        // this gives 1 although the cursor does not move.
        answer = from - n + 1;
        position = n;
      }
      ASSERT_EQ(list->Move(delta), answer) << from << " " << delta;
      ASSERT_EQ(list->Position(), position);
    }
    ASSERT_EQ(list->Count(), model.Size());
    maxCount = std::max(maxCount, model.Size());
    maxDepth = std::max(maxDepth, list->PathDepth());
    const std::int32_t p = list->Position();
    ASSERT_GE(p, 0);
    ASSERT_LE(p, model.Size());
    if (p < model.Size()) {
      ASSERT_EQ(IntOf(list->CurrentKeyCell()), model.At(p).first);
      ASSERT_EQ(IntOf(list->CurrentDataCell()), model.At(p).second);
    } else {
      ASSERT_EQ(list->CurrentKeyCell(), nullptr);
    }
    std::vector<std::pair<std::int32_t, std::int32_t>> pages;
    PConstCell lastKey = nullptr;
    std::uint32_t total = 0;
    CheckPages(*this, list->IDL(), true, pages, &lastKey, &total);
    Held.clear();
    // An ASSERT inside CheckPages leaves only that call. Without this question the loop would go
    // on for thousands of steps over a broken tree.
    if (HasFatalFailure()) return;
    ASSERT_EQ(total, static_cast<std::uint32_t>(model.Size()));
    const std::vector<std::pair<std::int32_t, std::int32_t>> expected(model.Items.begin(), model.Items.end());
    ASSERT_EQ(pages, expected);
  }
  // The run reached lists of several levels.
  EXPECT_GE(maxDepth, steps >= 5000 ? 3 : 2) << maxCount;
}

// A page kept by one cursor while another changes it through its own open copy of the page is
// never taken back with the entries it had: the change drops the kept copy.
TEST_F(DataListTest, AKeptPageChangedThroughAnotherCursorIsReadAfresh) {
  std::vector<std::int32_t> keys;
  for (std::int32_t k = 0; k < 200; ++k) keys.push_back(k);
  auto writer = MakeList(keys);
  auto reader = TDataList::CreateOpen(State.get(), &Manager, writer->IDL());
  reader->SetPosition(0);
  EXPECT_EQ(IntOf(reader->CurrentKeyCell()), 0);
  writer->SetPosition(0);  // the reader holds the first leaf: the writer opens its own
  // Both cursors stand on the same leaf, which is the situation under test: two open copies of one
  // page.
  ASSERT_EQ(writer->PathPageId(1), reader->PathPageId(1));
  reader->SetPosition(199);  // the reader keeps its copy of the first leaf
  writer->Delete();
  writer->Delete();
  reader->SetPosition(0);
  // Keys 0 and 1 are gone, so position 0 must give key 2 with data 20. The copy kept from before
  // the deletes would still answer 0.
  EXPECT_EQ(IntOf(reader->CurrentKeyCell()), 2);
  EXPECT_EQ(IntOf(reader->CurrentDataCell()), 20);
  reader->SetPosition(1);
  EXPECT_EQ(IntOf(reader->CurrentKeyCell()), 3);
}

// A second cursor keeps its path open while the first one changes the pages under it (a delete
// and an insert per step, so the count stays): every search of the reader sees the pages as they
// are now, never the entries it read before the change.
TEST_F(DataListTest, ACursorReadsThePagesAnotherCursorChanged) {
  std::mt19937 random(29);
  auto pick = [&](int n) { return static_cast<std::int32_t>(random() % static_cast<std::uint32_t>(n)); };
  TModel model;
  auto writer = TDataList::CreateNew(State.get(), &Manager);
  for (std::int32_t i = 0; i < 600; ++i) {
    const std::int32_t k = pick(300);
    InsertKey(*writer, k, i);
    model.Items.emplace(k, i);
  }
  auto reader = TDataList::CreateOpen(State.get(), &Manager, writer->IDL());
  std::int32_t nextData = 600;
  for (int step = 0; step < 1500; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const std::int32_t k = pick(300);
    const std::uint8_t type = static_cast<std::uint8_t>(pick(4));
    const auto [answer, position] = model.Locate(type, k);
    // The reader has no snapshot, so it must answer from the present pages, including those the
    // writer changed in the step before.
    ASSERT_EQ(reader->Locate(type, Int(k).get(), nullptr), answer);
    ASSERT_EQ(reader->Position(), position);
    const std::int32_t p = pick(model.Size());
    reader->SetPosition(p);
    ASSERT_EQ(IntOf(reader->CurrentKeyCell()), model.At(p).first);
    ASSERT_EQ(IntOf(reader->CurrentDataCell()), model.At(p).second);

    // The writer empties a stretch of the list now and then, so that pages go, and fills it
    // again at other keys, so that pages split.
    const int changes = step % 100 == 0 ? 40 : 1;
    // The model keeps 600 elements between steps, and this bound leaves room for all deletes of
    // the step, so from stays a valid position to the last of them.
    const std::int32_t from = pick(model.Size() - changes);
    for (int c = 0; c < changes; ++c) {
      writer->SetPosition(from);
      writer->Delete();
      model.Items.erase(std::next(model.Items.begin(), from));
    }
    for (int c = 0; c < changes; ++c) {
      // The 40 inserts of a large step go to keys 150 to 159, four to each. They crowd into one
      // stretch of the list and overfill a page there, which forces splits.
      const std::int32_t key = changes > 1 ? 150 + c / 4 : pick(300);
      InsertKey(*writer, key, nextData);
      model.Items.emplace(key, nextData++);
    }
  }
}

}  // namespace
// The cursor stores every page it changes as one packed block, and the block holds the bytes
// that packing the same page built entry by entry in place gives: what a commit stores does not
// depend on how the pages were changed. Pages of every kind are met: leaves and inner pages,
// the root before and after splits, pages that lost entries, entries with a key or data missing.
TEST_F(DataListTest, StoredPagesPackAsPagesBuiltEntryByEntry) {
  std::mt19937 random(41);
  auto pick = [&](int n) { return static_cast<std::int32_t>(random() % static_cast<std::uint32_t>(n)); };
  auto list = TDataList::CreateNew(State.get(), &Manager);
  // A std::function is used because the comparison calls itself for the child pages, which a
  // lambda held in an auto variable cannot do by name.
  std::function<void(TObjId, int&)> compare = [&](TObjId id, int& pages) {
    PConstCellTree page = Page(id);
    ASSERT_TRUE(CellTreeIsPacked(page)) << id;
    const int n = EntryCount(page);
    TCellTreeHolder built(NewListPage(0, IsLeafPage(page)));
    for (int i = 0; i < n; ++i) {
      TListEntry entry;
      ReadEntry(page, i, lpAll, entry);
      std::uint8_t parts = lpCount;
      if (entry.Key) parts |= lpKey;
      if (entry.Data) parts |= lpData;
      InsertEntry(built.get(), i, parts, true, entry);
    }
    // The header is copied whole at the end, so the id, the leaf word and the mode are no source
    // of difference; the page was therefore made with id 0. The const_cast only serves the
    // accessor, the stored page is not written.
    std::memcpy(CellTreeUserData(built.get()), CellTreeUserData(const_cast<PCellTree>(page)),
                kListPageHeaderSize);
    TCellTreeHolder packed(PackCellTree(built.get()));
    ASSERT_EQ(CellSize(packed.get()), CellSize(page)) << id;
    EXPECT_EQ(std::memcmp(packed.get(), page, CellSize(page)), 0) << id;
    ++pages;
    if (!IsLeafPage(page))
      for (int i = 0; i < n; ++i) compare(static_cast<TObjId>(CellToInteger(EntryData(page, i))), pages);
  };
  int most = 0;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const bool growing = round % 2 == 0;
    for (int step = 0; step < 700; ++step) {
      // An empty list always takes an insert, because pick(0) in the other branch would divide by
      // zero. Shrinking rounds still insert in about one step of four, so pages that lost entries
      // also get new ones.
      if (growing || list->Count() == 0 || pick(4) == 0) {
        const std::int32_t k = pick(400);
        list->Locate(kLocateInsertPos, Int(k).get(), nullptr);
        // Now and then an element without data or without a key cell.
        TCellHolder data(pick(10) == 0 ? nullptr : Int(step).release());
        // An element without a key cell still goes to the place found for k, so such entries stand
        // among the others and not only at the ends of pages.
        list->Insert(pick(10) == 0 ? TCellHolder() : Int(k), std::move(data));
      } else {
        list->SetPosition(pick(list->Count()));
        list->Delete();
      }
    }
    int pages = 0;
    compare(list->IDL(), pages);
    // The comparison leaves an access object in Held for each page it met. They are let go before
    // the next round changes those pages.
    Held.clear();
    if (HasFatalFailure()) return;
    most = std::max(most, pages);
  }
  // Makes sure the run was worth something: with few pages the byte comparison would hardly have
  // met inner pages and splits.
  EXPECT_GT(most, 40);
}

}  // namespace kr::test
