/*
 * Exercises a keeper that stores numbered item values and numbered child records as cells of one
 * tree. Slot 1 of a container is its index node, with the value of item n in slot n; slot n + 1
 * lists the records of item n, so record 1 of item 2 lies at path {3, 1}. BeginChild directs reads
 * and writes into a record and EndChild leads back. In pack mode 0 records are nodes of the tree;
 * in pack mode 1 a record is opened as a cached expanded copy, which the outermost EndChild
 * compresses back if the keeper knows of a change. File tests cover saving, recovery and damage.
 */
#include "foundation/registry/container_index_keeper.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "cell_test_support.h"
#include "foundation/cells/compressed_cell.h"
#include "foundation/base/errors.h"
#include "platform/datetime.h"
#include "platform/list.h"
#include "platform/paths.h"
#include "support/text_print.h"

namespace kr {
namespace {

namespace fs = std::filesystem;

// The cell at a path of steps from the root of a tree; nil when there is none.
PCell At(PCellTree tree, std::initializer_list<std::uint32_t> steps) {
  // Steps are slot numbers counted from 1: {1, 3} is slot 3 of the node in root slot 1, which is
  // the value of item 3.
  return GetCellAtPath(tree, test::P(steps));
}

// The tree held by a compressed record cell.
PCellTree Expand(PConstCell cell) {
  // The expanded bytes are a whole tree block, so a plain copy is a usable tree. It must outlive
  // the vector, hence the separate allocation; the caller owns the result and releases it with
  // FreeCellTree.
  const std::vector<std::uint8_t> bytes = ZDecompressBuffer(CellData(cell), CellDataSize(cell));
  PCellTree tree = static_cast<PCellTree>(std::malloc(bytes.size()));
  std::memcpy(tree, bytes.data(), bytes.size());
  return tree;
}

// Gives the text of a platform exception, or a marker when f returns normally, so that a test can
// compare the start of a message. Exceptions of other types pass through and fail the test.
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const plat::Exception& e) {
    return e.Message;
  }
  return "<no error>";
}

// Gives tests a temporary folder and byte-level access to the files in it, so that a test can look
// at or replace what the keeper wrote without going through the keeper.
class ContainerIndexKeeperTest : public test::TempFolderTest {
 protected:
  std::string File(const std::string& name) const { return Path(name); }
  std::vector<std::uint8_t> Get(const std::string& name) const {
    // A file that cannot be opened reads as an empty vector, without an error.
    std::ifstream in(Path(name), std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  void Put(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    // Opening for output empties an existing file first, so the file afterwards holds exactly the
    // given bytes, also when it was longer before.
    std::ofstream(Path(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                       static_cast<std::streamsize>(bytes.size()));
  }
  bool Exists(const std::string& name) const { return fs::exists(Path(name)); }

  // A keeper file of two items, item 2 with one child record.
  void MakeFile(const std::string& name, std::uint8_t packMode) const {
    // The mode is set before BeginChild because it cannot be changed while a record is open. With
    // mode 1 EndChild leaves record 1 of item 2 as a compressed cell at {3, 1}, with mode 0 as a
    // node at the same path.
    TContainerIndexKeeper keeper(TContainerIndexKeeper::CreateNew);
    keeper.SetPackMode(packMode);
    keeper.SetItemValue(1, "Первый");
    keeper.SetItemValue(2, 2);
    keeper.BeginChild(2, 1);
    keeper.SetItemValue(1, "Запись");
    keeper.EndChild();
    keeper.SaveToFile(File(name));
  }
};

TEST_F(ContainerIndexKeeperTest, KeeperOfAMissingFileIsEmpty) {
  auto keeper = NewContainerIndexKeeper();
  // A value set before the load shows that loading a missing file empties the keeper rather than
  // leaving its old contents in place.
  keeper->SetItemValue(1, 5);
  keeper->LoadFromFile(File("absent.kro"));
  EXPECT_EQ(0, keeper->GetCount());
  EXPECT_EQ(0, keeper->GetLastIndex());
  EXPECT_FALSE(keeper->IsAssigned());
  EXPECT_FALSE(keeper->IsValidIndex(1));
}

TEST(ContainerIndexKeeperLayoutTest, ItemValueOnAnEmptyKeeperWidensTheIndexNode) {
  TContainerIndexKeeper keeper(TContainerIndexKeeper::CreateNew);
  EXPECT_FALSE(keeper.Modified);
  keeper.SetItemValue(3, "x");
  EXPECT_TRUE(keeper.Modified);
  PCellTree tree = keeper.Maker()->Tree();
  ASSERT_EQ(kCellNode, CellKind(At(tree, {1})));
  // The node's data is a table of four-byte slots, so 12 bytes mean three slots. Setting item 3
  // made slots 1 and 2 as well, and they stay nil.
  EXPECT_EQ(3u, CellDataSize(At(tree, {1})) / 4);
  EXPECT_EQ(3, keeper.GetCount());
  EXPECT_EQ(nullptr, At(tree, {1, 1}));
  EXPECT_EQ(nullptr, At(tree, {1, 2}));
  ASSERT_EQ(kCellStr, CellKind(At(tree, {1, 3})));
  EXPECT_TEXT_EQ("x", CellToString(At(tree, {1, 3})));
  // The last index does not follow the item count: three item slots exist here, yet the result is
  // 1 because the root holds nothing but the index node.
  EXPECT_EQ(1, keeper.GetLastIndex());
  EXPECT_TRUE(keeper.IsValidIndex(3));
  EXPECT_FALSE(keeper.IsValidIndex(2)) << "inside the count, but without a cell";
  EXPECT_FALSE(keeper.IsValidIndex(4));
  EXPECT_FALSE(keeper.IsValidIndex(0));
}

// Each case gives the value written, the kind of cell it must become and the value read back. The
// last two can differ in type: a byte 200 returns as a 32-bit integer, a single 0.5 as a double,
// and a 16-bit integer is stored as text, so 7 returns as "7".
TEST(ContainerIndexKeeperLayoutTest, VariantTypesChooseTheCell) {
  struct Case {
    const char* what;
    TKeeperValue value;
    std::uint8_t kind;
    TKeeperValue read;
  } const cases[] = {
      {"small integer", std::int16_t{7}, kCellStr, "7"},
      {"integer", std::int32_t{7}, kCellInt, std::int32_t{7}},
      {"short integer", std::int8_t{-8}, kCellInt, std::int32_t{-8}},
      {"byte", std::uint8_t{200}, kCellInt, std::int32_t{200}},
      {"word", std::uint16_t{60000}, kCellInt, std::int32_t{60000}},
      {"long word", std::uint32_t{123}, kCellInt, std::int32_t{123}},
      {"64-bit integer", std::int64_t{-2147483648LL}, kCellInt, std::int32_t{-2147483647 - 1}},
      {"single", 0.5f, kCellFloat, 0.5},
      {"double", 2.25, kCellFloat, 2.25},
      {"date", TKeeperValue::Date(45000.75), kCellFloat, 45000.75},
      {"string", "Строка", kCellStr, "Строка"},
      {"true", true, kCellBool, true},
      {"false", false, kCellBool, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TContainerIndexKeeper keeper(TContainerIndexKeeper::CreateNew);
    keeper.SetItemValue(1, c.value);
    // The kind is checked in the tree itself, since reading the value back through the keeper
    // would not show which cell holds it.
    EXPECT_EQ(c.kind, CellKind(At(keeper.Maker()->Tree(), {1, 1})));
    EXPECT_EQ(c.read, keeper.GetItemValue(1));
  }
  // True is stored as -1.
  TContainerIndexKeeper keeper(TContainerIndexKeeper::CreateNew);
  keeper.SetItemValue(1, true);
  std::int32_t stored = 0;
  // The four data bytes are copied out unconverted. A read through the keeper would give true for
  // the cell and hide the stored number.
  std::memcpy(&stored, CellData(At(keeper.Maker()->Tree(), {1, 1})), 4);
  EXPECT_EQ(-1, stored);
}

// Refusal depends on the type first and then on the range: an unsigned 64-bit 1 is refused
// although it is small, while a signed 64-bit value is refused from 2147483648 on, one above the
// largest 32-bit integer.
TEST(ContainerIndexKeeperLayoutTest, ValuesThatNoCellHoldsAreRefused) {
  struct Case {
    const char* what;
    TKeeperValue value;
    const char* message;
  } const cases[] = {
      {"empty", TKeeperValue(), "CASE OUT OF RANGE: VarType(Value)"},
      {"null", TKeeperValue::Null(), "CASE OUT OF RANGE: VarType(Value)"},
      {"unsigned 64-bit", std::uint64_t{1}, "CASE OUT OF RANGE: VarType(Value)"},
      {"above 32 bits", std::int64_t{1} << 31, "Значение 2147483648 не помещается в целое число"},
      {"long word above 32 bits", std::uint32_t{4000000000u}, "Значение 4000000000 не помещается в целое число"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TContainerIndexKeeper keeper(TContainerIndexKeeper::CreateNew);
    EXPECT_THROW_MSG(keeper.SetItemValue(1, c.value), EKRException, c.message);
    // The value is checked before anything is touched, so a refused write neither marks the keeper
    // as modified nor widens the index node.
    EXPECT_FALSE(keeper.Modified);
    EXPECT_EQ(0, keeper.GetCount());
  }
  TContainerIndexKeeper keeper(TContainerIndexKeeper::CreateNew);
  // Item numbers start at 1. Zero and negative numbers must be stopped before the tree is changed,
  // for values and raw data alike.
  EXPECT_THROW(keeper.SetItemValue(0, 1), plat::EListError);
  EXPECT_THROW(keeper.WriteData(-1, "ab", 2), plat::EListError);
  EXPECT_EQ(nullptr, At(keeper.Maker()->Tree(), {1})) << "slot 1 was not replaced";
}

TEST(ContainerIndexKeeperLayoutTest, ReadingACellOfAnotherKindRaises) {
  TContainerIndexKeeper keeper(TContainerIndexKeeper::CreateNew);
  keeper.WriteData(1, "raw", 3);
  // WriteData has created the index node, so root slot 1 can be entered and cells of chosen kinds
  // placed in it, past the keeper's own checks. Slot 4 is left empty on purpose. LeaveChild must
  // follow, because the keeper works from the maker's current position.
  keeper.Maker()->EnterChild(1);
  keeper.Maker()->SetCellAt(2, MakeCell(kCellFlags, "\x05\0\0\0", 4));
  keeper.Maker()->SetCellAt(3, MakeCell(kCellInt, "\x01\x02", 2));  // too short for an integer
  keeper.Maker()->SetCellAt(5, MakeCell(kCellGuid, nullptr, 16));
  keeper.Maker()->LeaveChild();

  EXPECT_THROW_MSG(keeper.GetItemValue(1), EKRException, "CASE OUT OF RANGE: CellGetType(ACell)");
  // A flags cell reads as an integer: the bytes 05 00 00 00, lowest first, give 5.
  EXPECT_EQ(TKeeperValue(std::int32_t{5}), keeper.GetItemValue(2));
  EXPECT_THROW(keeper.GetItemValue(3), plat::Exception);
  // An empty slot, and an index outside the node such as 0 or 99, raise the same error as a cell
  // of an unreadable kind. A caller that is not sure of an item has to ask IsValidIndex first.
  EXPECT_THROW_MSG(keeper.GetItemValue(4), EKRException, "CASE OUT OF RANGE: CellGetType(ACell)");
  EXPECT_THROW_MSG(keeper.GetItemValue(5), EKRException, "CASE OUT OF RANGE: CellGetType(ACell)");
  EXPECT_THROW_MSG(keeper.GetItemValue(0), EKRException, "CASE OUT OF RANGE: CellGetType(ACell)");
  EXPECT_THROW_MSG(keeper.GetItemValue(99), EKRException, "CASE OUT OF RANGE: CellGetType(ACell)");
}

TEST(ContainerIndexKeeperLayoutTest, RawDataIsCopiedUpToTheShorterLength) {
  TContainerIndexKeeper keeper(TContainerIndexKeeper::CreateNew);
  keeper.WriteData(2, "abcdef", 6);
  EXPECT_TRUE(keeper.Modified);
  EXPECT_EQ(kCellNone, CellKind(At(keeper.Maker()->Tree(), {1, 2})));
  EXPECT_EQ(6u, keeper.GetDataSize(2));
  // Unlike GetItemValue, GetDataSize raises nothing for missing cells: slot 1 is empty and slot 7
  // lies past the end, and both give 0.
  EXPECT_EQ(0u, keeper.GetDataSize(1));
  EXPECT_EQ(0u, keeper.GetDataSize(7));

  char shorter[4] = {'-', '-', '-', '-'};
  // The number of bytes copied is the smaller of the buffer size and the cell's size: 3 of 6 here,
  // then 6 of 8 below. The fill character shows that bytes past that number are not written.
  keeper.ReadData(2, shorter, 3);
  EXPECT_EQ(std::string("abc-"), std::string(shorter, 4));
  char longer[8] = {};
  std::memset(longer, '-', sizeof longer);
  keeper.ReadData(2, longer, sizeof longer);
  EXPECT_EQ(std::string("abcdef--"), std::string(longer, 8));
  char untouched[2] = {'-', '-'};
  // An empty slot, a size of 0 and a nil buffer each make the read do nothing, without an error.
  keeper.ReadData(1, untouched, 2);
  keeper.ReadData(2, untouched, 0);
  keeper.ReadData(2, nullptr, 2);
  EXPECT_EQ(std::string("--"), std::string(untouched, 2));
}

TEST(ContainerIndexKeeperLayoutTest, LastIndexCountsTheContainersSlots) {
  TContainerIndexKeeper keeper(TContainerIndexKeeper::CreateNew);
  EXPECT_EQ(0, keeper.GetLastIndex());
  keeper.SetItemValue(1, 1);
  EXPECT_EQ(1, keeper.GetLastIndex());
  // The records of item 3 hang in root slot 4, so opening one widens the root from one slot to
  // four and the last index rises to 3, although item 3 itself has no value.
  keeper.BeginChild(3, 1);
  keeper.SetItemValue(1, 1);
  keeper.EndChild();
  EXPECT_EQ(3, keeper.GetLastIndex()) << "root slots 1 (index) .. 4 (container of item 3)";
  EXPECT_TRUE(keeper.IsAssigned());
}

TEST(ContainerIndexKeeperLayoutTest, PlainChildRecordsAreNodesInTheTree) {
  TContainerIndexKeeper keeper(TContainerIndexKeeper::CreateNew);
  keeper.SetItemValue(1, "item");
  keeper.BeginChild(1, 2);
  keeper.SetItemValue(1, "record 2");
  keeper.BeginChild(4, 1);  // nested: a record of the record
  keeper.SetItemValue(2, 42);
  keeper.EndChild();
  keeper.EndChild();

  PCellTree tree = keeper.Maker()->Tree();
  // The path reads as root slot 2 (records of item 1), record 2, its index node, item 1. A record
  // repeats the layout of the root, so the nested one below continues with slot 5 (records of item
  // 4), record 1, index node, item 2.
  EXPECT_TEXT_EQ("record 2", CellToString(At(tree, {2, 2, 1, 1})));
  EXPECT_EQ(42, CellToInteger(At(tree, {2, 2, 5, 1, 1, 2})));
  EXPECT_EQ(1, keeper.GetCount()) << "back on the keeper's own container";
  // The item count is the highest record slot, not the number of stored records: record 1 was not
  // written, yet writing record 2 makes the count 2. An item without a list gives 0.
  EXPECT_EQ(2, keeper.GetItemCount(1));
  EXPECT_EQ(0, keeper.GetItemCount(2));
  EXPECT_EQ(0, keeper.GetItemCount(0));

  // Record 0 is the list node itself.
  keeper.BeginChild(1, 0);
  // With the list node itself open, the two children counted are the record slots of item 1.
  // Opening it this way still needs its own EndChild.
  EXPECT_EQ(2, keeper.CurrentMaker()->ChildCount(0));
  keeper.EndChild();
  // One EndChild more than there were BeginChild calls is an error, not a step above the keeper's
  // own container.
  EXPECT_THROW_MSG(keeper.EndChild(), EKRException, "Алгоритмическая ошибка ... EndChild без BeginChild");
  EXPECT_THROW(keeper.BeginChild(0, 1), plat::EListError);
}

// Follows one record through pack mode 1: its values collect in a separate expanded tree, a nested
// record becomes a node of that tree, and the closing of the outer record puts one compressed cell
// at {3, 3}.
TEST(ContainerIndexKeeperLayoutTest, CompressedRecordIsStoredOnlyByTheOutermostEnd) {
  TContainerIndexKeeper keeper(TContainerIndexKeeper::CreateNew);
  keeper.SetPackMode(1);
  keeper.BeginChild(2, 3);
  keeper.SetItemValue(1, "Запись");
  keeper.BeginChild(1, 1);
  keeper.SetItemValue(1, 7);
  keeper.EndChild();
  PCellTree tree = keeper.Maker()->Tree();
  EXPECT_EQ(nullptr, At(tree, {3, 3})) << "inside the open record nothing is stored yet";
  EXPECT_EQ(nullptr, At(tree, {1})) << "item values went into the open record";
  keeper.EndChild();

  // The tree is asked for again because storing the record has changed it since the pointer was
  // taken.
  tree = keeper.Maker()->Tree();
  PCell stored = At(tree, {3, 3});
  ASSERT_EQ(kCellNone, CellKind(stored));
  PCellTree record = Expand(stored);
  // The expanded bytes must form a sound tree on their own. Inside it paths start at the record:
  // {1, 1} is its item 1, and {2, 1, 1, 1} is item 1 of record 1 under that item.
  CheckCellTreeBlock(record, CellSize(record));
  EXPECT_TEXT_EQ("Запись", CellToString(At(record, {1, 1})));
  EXPECT_EQ(7, CellToInteger(At(record, {2, 1, 1, 1})));
  FreeCellTree(record);
  // Storing record 3 alone makes the count 3; slots 1 and 2 are empty.
  EXPECT_EQ(3, keeper.GetItemCount(2));

  // The cached record is used again, also for reading.
  keeper.BeginChild(2, 3);
  EXPECT_EQ(TKeeperValue("Запись"), keeper.GetItemValue(1));
  keeper.EndChild();
}

TEST_F(ContainerIndexKeeperTest, CompressedRecordIsNotWrittenBackWhenNothingChanged) {
  MakeFile("k.kro", 1);
  TContainerIndexKeeper keeper(TContainerIndexKeeper::CreateNew);
  keeper.SetPackMode(1);
  keeper.LoadFromFile(File("k.kro"));
  // Both the address and the bytes of the stored cell are kept for comparison: the same bytes at a
  // new address would mean that the record had been stored again.
  PCell before = At(keeper.Maker()->Tree(), {3, 1});
  const std::vector<std::uint8_t> bytes = test::BytesOf(before);
  keeper.BeginChild(2, 1);
  EXPECT_EQ(TKeeperValue("Запись"), keeper.GetItemValue(1));
  // Writing through the maker goes past SetItemValue, so the keeper does not learn of the change
  // and EndChild has no reason to compress the record again. Code that must keep such a change has
  // to go through the keeper.
  keeper.CurrentMaker()->WriteString(1, "changed straight in the maker");
  keeper.EndChild();
  EXPECT_EQ(before, At(keeper.Maker()->Tree(), {3, 1}));
  EXPECT_EQ(bytes, test::BytesOf(At(keeper.Maker()->Tree(), {3, 1})));
}

// Writes three compressed records, the second with the given text, through the cache (nil: none);
// the bytes of the stored records.
std::vector<std::vector<std::uint8_t>> WriteRecords(TCompressedRecordCache* cache,
                                                    const std::string& second) {
  // A fresh keeper for every call means that records are carried from one write to the next by the
  // given cache alone, not by the keeper's expanded copies. Records 1 and 3 have the same contents
  // in each call.
  TContainerIndexKeeper keeper(TContainerIndexKeeper::CreateNew);
  keeper.SetRecordCache(cache);
  keeper.SetPackMode(1);
  for (int record = 1; record <= 3; ++record) {
    keeper.BeginChild(2, record);
    keeper.SetItemValue(1, record == 2 ? second : "Запись " + std::to_string(record));
    keeper.BeginChild(1, 1);
    keeper.SetItemValue(1, record);
    keeper.EndChild();
    keeper.EndChild();
  }
  // EndWrite marks the end of one round of saving; what the next round can reuse are the records
  // of this one.
  if (cache) cache->EndWrite();
  std::vector<std::vector<std::uint8_t>> stored;
  for (int record = 1; record <= 3; ++record)
    stored.push_back(test::BytesOf(At(keeper.Maker()->Tree(), {3, record})));
  return stored;
}

// A writer that saves much the same records again takes the unchanged ones' compressed bytes from
// its cache: what it stores is what compressing gives, and a changed record is compressed anew,
// never served from the cache, also when it changes back to an earlier text.
TEST(ContainerIndexKeeperLayoutTest, RecordCacheStoresWhatCompressingGives) {
  TCompressedRecordCache cache;
  const std::string texts[] = {"Вторая", "Вторая, изменена", "Вторая, изменена", "Вторая"};
  std::size_t compressed = 0;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    // The run without a cache compresses each record and serves as the reference. Comparing stored
    // bytes, not values, shows that reuse makes no difference to the file.
    EXPECT_EQ(WriteRecords(nullptr, text), WriteRecords(&cache, text));
    compressed = cache.Compressed();
  }
  // The first write compresses all three; the second only the changed record, the third none;
  // the fourth goes back to a text the cache no longer holds (it keeps one write's records).
  EXPECT_EQ(5u, compressed);
  // Four writes of three records make 12 requests. Compressed are 3 + 1 + 0 + 1 = 5 and reused 0 +
  // 2 + 3 + 2 = 7, so each request is counted once.
  EXPECT_EQ(7u, cache.Reused());
}

// The head of a compressed record: its values and the child records of the first items, the
// later containers empty; not cached, and a cached record is opened whole.
TEST_F(ContainerIndexKeeperTest, HeadOfCompressedRecordHoldsItsFirstItems) {
  TContainerIndexKeeper keeper(TContainerIndexKeeper::CreateNew);
  keeper.SetPackMode(1);
  keeper.BeginChild(2, 1);
  keeper.SetItemValue(1, "Запись");
  keeper.SetItemValue(2, 7);
  // Items 1, 2 and 3 get two, three and four child records, so the counts tell them apart, and the
  // value names its place: child 4 of item 3 holds 34.
  for (int item = 1; item <= 3; ++item) {
    for (int j = 1; j <= item + 1; ++j) {
      keeper.BeginChild(item, j);
      keeper.SetItemValue(1, item * 10 + j);
      keeper.EndChild();
    }
  }
  keeper.EndChild();
  // Closing the record left its expanded copy in the cache. It has to be dropped first, or
  // BeginChildHead would open that whole copy and the limits below would not show.
  keeper.ForgetChild(2, 1);

  // The last argument is the number of items whose child records are expanded. With 1 the record
  // shows both of its values and the two children of item 1, while items 2 and 3 report no
  // children though the stored record has them.
  keeper.BeginChildHead(2, 1, 1);
  EXPECT_EQ(TKeeperValue("Запись"), keeper.GetItemValue(1));
  EXPECT_EQ(TKeeperValue(7), keeper.GetItemValue(2));
  EXPECT_EQ(2, keeper.GetItemCount(1));
  EXPECT_EQ(0, keeper.GetItemCount(2));
  EXPECT_EQ(0, keeper.GetItemCount(3));
  // Child records inside the expanded part open as usual, and their EndChild returns to the head,
  // not to the keeper's container.
  keeper.BeginChild(1, 2);
  EXPECT_EQ(TKeeperValue(12), keeper.GetItemValue(1));
  keeper.EndChild();
  EXPECT_THROW(keeper.ForgetChild(2, 1), EKRException) << "the open record stays";
  keeper.EndChild();

  // A head with a larger limit is built from the stored record again; had the first head been
  // cached, item 2 would still show no children.
  keeper.BeginChildHead(2, 1, 2);
  EXPECT_EQ(3, keeper.GetItemCount(2));
  EXPECT_EQ(0, keeper.GetItemCount(3));
  keeper.EndChild();

  keeper.BeginChild(2, 1);  // whole, from the tree: the heads were not cached
  EXPECT_EQ(4, keeper.GetItemCount(3));
  keeper.EndChild();
  // The limit is an upper bound on work, not a filter: with a whole copy in the cache, item 3
  // shows its four children even for a limit of 1.
  keeper.BeginChildHead(2, 1, 1);  // cached: whole
  EXPECT_EQ(4, keeper.GetItemCount(3));
  keeper.BeginChild(3, 4);
  EXPECT_EQ(TKeeperValue(34), keeper.GetItemValue(1));
  keeper.EndChild();
  keeper.EndChild();
}

TEST_F(ContainerIndexKeeperTest, ForgottenRecordIsExpandedAgainFromTheTree) {
  MakeFile("k.kro", 1);
  TContainerIndexKeeper keeper(TContainerIndexKeeper::CreateNew);
  keeper.SetPackMode(1);
  keeper.LoadFromFile(File("k.kro"));
  // A change straight in the maker is not written back (Modified is not set): forgetting the
  // record drops it, and the stored record is read again.
  keeper.BeginChild(2, 1);
  keeper.CurrentMaker()->WriteString(1, "changed straight in the maker");
  // The cached copy is what the keeper is working on while the record is open, so dropping it then
  // is refused, and the record stays usable until EndChild.
  EXPECT_THROW(keeper.ForgetChild(2, 1), EKRException) << "the open record stays";
  keeper.EndChild();
  keeper.BeginChild(2, 1);
  EXPECT_TEXT_EQ("changed straight in the maker", CellToString(keeper.CurrentMaker()->CellAt(1)))
      << "from the cache";
  keeper.EndChild();
  keeper.ForgetChild(2, 1);
  keeper.ForgetChild(2, 1);  // no longer cached: nothing to do
  keeper.ForgetChild(7, 9);  // never opened
  keeper.BeginChild(2, 1);
  EXPECT_EQ(TKeeperValue("Запись"), keeper.GetItemValue(1));
  // A change the keeper knows of is written back by the outermost EndChild and outlives it.
  keeper.SetItemValue(1, "Изменено");
  // The record must be stored before its copy is forgotten. EndChild compresses the changed text
  // into the tree, and the reopening below expands it from there.
  keeper.EndChild();
  keeper.ForgetChild(2, 1);
  keeper.BeginChild(2, 1);
  EXPECT_EQ(TKeeperValue("Изменено"), keeper.GetItemValue(1));
  keeper.EndChild();

  // Pack mode 0 keeps no copies: nothing to forget.
  TContainerIndexKeeper plain(TContainerIndexKeeper::CreateNew);
  // With plain records the tree is the one place that holds the data, so forgetting must leave the
  // value 5 where it is.
  plain.BeginChild(2, 1);
  plain.SetItemValue(1, 5);
  plain.EndChild();
  plain.ForgetChild(2, 1);
  plain.BeginChild(2, 1);
  EXPECT_EQ(TKeeperValue(5), plain.GetItemValue(1));
  plain.EndChild();
}

TEST(ContainerIndexKeeperLayoutTest, PackModeIsCheckedWhenTheControllerIsMade) {
  TContainerIndexKeeper keeper(TContainerIndexKeeper::CreateNew);
  // Setting a mode does not check it. The error comes from the first BeginChild, which is the
  // first call that needs the controller for records.
  keeper.SetPackMode(2);
  EXPECT_EQ(2, keeper.PackMode());
  keeper.SetItemValue(1, 1);  // values of the keeper's own container need no controller
  EXPECT_THROW_MSG(keeper.BeginChild(1, 1), EKRException, "CASE OUT OF RANGE: AMode");

  // The failed BeginChild left no record open, so the mode can be put right and the same keeper
  // used on.
  keeper.SetPackMode(0);
  keeper.BeginChild(1, 1);
  // A change of mode or the loss of the tree would pull the ground from under the open record.
  // Both are refused until EndChild, after which the mode can change.
  EXPECT_THROW(keeper.SetPackMode(1), EKRException) << "a record is open";
  EXPECT_THROW(keeper.DetachTree(), EKRException);
  keeper.EndChild();
  keeper.SetPackMode(1);
  EXPECT_EQ(1, keeper.PackMode());
}

TEST_F(ContainerIndexKeeperTest, FilesRoundTripInBothPackModes) {
  for (std::uint8_t mode : {0, 1}) {
    // The cast makes the trace print a number; a plain std::uint8_t would be printed as a
    // character.
    SCOPED_TRACE(static_cast<int>(mode));
    const std::string name = "round" + std::to_string(mode) + ".kro";
    {
      auto keeper = NewContainerIndexKeeper();
      keeper->SetPackMode(mode);
      keeper->SetItemValue(1, "Название");
      keeper->SetItemValue(2, 3.75);
      // The data begins with a zero byte, so the length must come from the argument and not from a
      // search for the end of a string.
      keeper->WriteData(3, "\x00\x01\x02", 3);
      for (int j = 1; j <= 3; ++j) {
        keeper->BeginChild(1, j);
        keeper->SetItemValue(1, "Строка " + std::to_string(j));
        keeper->SetItemValue(2, j % 2 == 0);
        keeper->EndChild();
      }
      keeper->SaveToFile(File(name));
    }
    // Saving uses neighbouring names made by adding "tmp" and "new" directly to the file name.
    // Neither may remain after a completed save, because a leftover "new" file is taken over at
    // the next load.
    EXPECT_FALSE(Exists(name + "tmp"));
    EXPECT_FALSE(Exists(name + "new"));

    // A second keeper reads the file, so nothing can come from the writer's memory. It is given
    // the writer's mode before the records are opened.
    auto keeper = NewContainerIndexKeeper();
    keeper->SetPackMode(mode);
    keeper->LoadFromFile(File(name));
    EXPECT_EQ(3, keeper->GetCount());
    EXPECT_EQ(TKeeperValue("Название"), keeper->GetItemValue(1));
    EXPECT_EQ(TKeeperValue(3.75), keeper->GetItemValue(2));
    char raw[3];
    keeper->ReadData(3, raw, 3);
    EXPECT_EQ(0, std::memcmp(raw, "\x00\x01\x02", 3));
    EXPECT_EQ(3, keeper->GetItemCount(1));
    for (int j = 1; j <= 3; ++j) {
      keeper->BeginChild(1, j);
      EXPECT_EQ(TKeeperValue("Строка " + std::to_string(j)), keeper->GetItemValue(1));
      EXPECT_EQ(TKeeperValue(j % 2 == 0), keeper->GetItemValue(2));
      keeper->EndChild();
    }
  }
}

TEST_F(ContainerIndexKeeperTest, SaveMakesMissingFoldersAndNameDefaults) {
  TContainerIndexKeeper keeper(TContainerIndexKeeper::CreateNew);
  keeper.SetItemValue(1, 1);
  keeper.SaveToFile(File("a/b/k.kro"));
  EXPECT_TRUE(Exists("a/b/k.kro"));
  // Detaching hands the tree to the caller, who has to free it. The keeper is left without one and
  // cannot save until a load gives it a tree, even the load of a file that does not exist.
  PCellTree detached = keeper.DetachTree();
  EXPECT_EQ(1, CellToInteger(At(detached, {1, 1})));
  FreeCellTree(detached);
  EXPECT_THROW(keeper.SaveToFile(File("x.kro")), EKRException) << "no tree after detaching";
  keeper.LoadFromFile(File("absent.kro"));
  keeper.SetItemValue(1, 2);  // a missing file gave the keeper a tree again
  EXPECT_EQ(TKeeperValue(std::int32_t{2}), keeper.GetItemValue(1));
}

TEST_F(ContainerIndexKeeperTest, NewFileLeftByACrashReplacesTheFileAtOpen) {
  MakeFile("k.kro", 0);
  {
    TContainerIndexKeeper newer(TContainerIndexKeeper::CreateNew);
    newer.SetItemValue(1, "Новый");
    newer.SaveToFile(File("other.kro"));
  }
  const std::vector<std::uint8_t> newBytes = Get("other.kro");
  // Sets up an interrupted save: the old file, a complete "new" file beside it and a partial "tmp"
  // file. The three stray bytes are no valid tree, so a load that used them would fail.
  Put("k.kronew", newBytes);
  Put("k.krotmp", {1, 2, 3});  // an unfinished write is ignored

  TContainerIndexKeeper keeper(TContainerIndexKeeper::CreateNew);
  keeper.LoadFromFile(File("k.kro"));
  EXPECT_EQ(TKeeperValue("Новый"), keeper.GetItemValue(1));
  // The takeover happens on disk as well as in memory: the "new" file is gone and the main file
  // has its bytes, so a second load finds the same state.
  EXPECT_FALSE(Exists("k.kronew"));
  EXPECT_EQ(newBytes, Get("k.kro"));

  // A "new" file with no file beside it becomes the file.
  Put("lone.kronew", newBytes);
  TContainerIndexKeeper lone(TContainerIndexKeeper::CreateNew);
  lone.LoadFromFile(File("lone.kro"));
  EXPECT_EQ(TKeeperValue("Новый"), lone.GetItemValue(1));
}

TEST_F(ContainerIndexKeeperTest, LoadDropsRecordsCachedFromTheOldTree) {
  MakeFile("a.kro", 1);
  {
    TContainerIndexKeeper other(TContainerIndexKeeper::CreateNew);
    other.SetPackMode(1);
    // Both files hold a record under the same item and number. If the load kept the expanded
    // copies, the record of the first file would answer for that of the second.
    other.BeginChild(2, 1);
    other.SetItemValue(1, "Другая запись");
    other.EndChild();
    other.SaveToFile(File("b.kro"));
  }
  TContainerIndexKeeper keeper(TContainerIndexKeeper::CreateNew);
  keeper.SetPackMode(1);
  keeper.LoadFromFile(File("a.kro"));
  keeper.BeginChild(2, 1);
  EXPECT_EQ(TKeeperValue("Запись"), keeper.GetItemValue(1));
  // The refused load must leave the open record and its tree as they were, since the EndChild that
  // follows still works on them.
  EXPECT_THROW(keeper.LoadFromFile(File("b.kro")), EKRException) << "a record is open";
  keeper.EndChild();
  keeper.LoadFromFile(File("b.kro"));
  keeper.BeginChild(2, 1);
  EXPECT_EQ(TKeeperValue("Другая запись"), keeper.GetItemValue(1));
  keeper.EndChild();
}

// Byte surgery on a saved keeper file: the root NODE and its slots.
struct TFileImage {
  // Words are stored lowest byte first. Word 0 of the block holds its size in the low 24 bits,
  // word 4 the offset of the root cell and word 8 the size of the user data. A cell likewise has
  // its size in the low three bytes and its kind in the fourth.
  std::vector<std::uint8_t> Bytes;
  std::uint32_t U32(std::size_t at) const {
    // The top byte is widened to unsigned before the shift: a byte of 0x80 or more shifted left by
    // 24 would not fit in a signed 32-bit integer.
    return Bytes[at] | Bytes[at + 1] << 8 | Bytes[at + 2] << 16 | static_cast<std::uint32_t>(Bytes[at + 3]) << 24;
  }
  void SetU32(std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) Bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  std::uint32_t Root() const { return U32(4); }
};

TEST_F(ContainerIndexKeeperTest, DamagedFilesAreRefused) {
  MakeFile("good.kro", 0);
  const TFileImage good{Get("good.kro")};
  // Checks the layout that the cases rely on: the kind is the byte at root + 3, and the slots
  // follow from root + 4 on, four bytes each.
  ASSERT_EQ(kCellNode, good.Bytes[good.Root() + 3]);

  struct Case {
    const char* what;
    // Damages a copy in one place, so a refusal can be traced to that place. Masks with 0xFF000000
    // keep the kind byte while the size below it is replaced.
    std::function<void(TFileImage&)> damage;
  } const cases[] = {
      {"empty file", [](TFileImage& f) { f.Bytes.clear(); }},
      {"truncated", [](TFileImage& f) { f.Bytes.erase(f.Bytes.end() - 5, f.Bytes.end()); }},
      {"truncated in the header", [](TFileImage& f) { f.Bytes.erase(f.Bytes.begin() + 7, f.Bytes.end()); }},
      {"size in the header too large", [](TFileImage& f) { f.SetU32(0, (f.U32(0) & 0xFF000000u) | 0x00FFFFFFu); }},
      {"root outside the block", [](TFileImage& f) { f.SetU32(4, 0x7FFFFFF0u); }},
      {"root inside the header", [](TFileImage& f) { f.SetU32(4, 2); }},
      {"root NODE claims more slots than the block holds",
       [](TFileImage& f) { f.SetU32(f.Root(), (f.U32(f.Root()) & 0xFF000000u) | 0x00100000u); }},
      {"root NODE size not a multiple of 4",
       [](TFileImage& f) { f.SetU32(f.Root(), f.U32(f.Root()) - 1); }},
      {"slot pointing into the middle of a cell", [](TFileImage& f) { f.SetU32(f.Root() + 4, f.Root() + 2); }},
      {"slot pointing back at the root", [](TFileImage& f) { f.SetU32(f.Root() + 8, f.Root()); }},
      {"user data larger than the block", [](TFileImage& f) { f.SetU32(8, 0x00FFFFF0u); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TFileImage damaged = good;
    c.damage(damaged);
    Put("bad.kro", damaged.Bytes);
    TContainerIndexKeeper keeper(TContainerIndexKeeper::CreateNew);
    keeper.SetItemValue(1, "before");
    const std::string message = MessageOf([&] { keeper.LoadFromFile(File("bad.kro")); });
    // Two beginnings are accepted, one for damage in the tree's structure and one for a bad cell
    // size, because the cases meet different checks.
    EXPECT_TRUE(message.rfind("Повреждено дерево ячеек: ", 0) == 0 || message.rfind("Размер ячейки", 0) == 0)
        << test::Utf8(message);
    // The file is checked as a whole before the keeper gives up its tree, so the earlier value is
    // still there after the error.
    EXPECT_EQ(TKeeperValue("before"), keeper.GetItemValue(1)) << "a refused file changes nothing";
  }
}

TEST_F(ContainerIndexKeeperTest, DamagedCompressedRecordsAreRefused) {
  struct Case {
    const char* what;
    std::function<PCell()> record;
    // An empty text accepts any message, for cases where the wording is not fixed here.
    const char* message;  // the start of the message
  } const cases[] = {
      {"not compressed data", [] { return StringToCell("plain"); }, "Повреждена запись 1 элемента 2"},
      {"no bytes", [] { return MakeCell(kCellNone, nullptr, 0); }, ""},
      {"not a zlib stream", [] { return MakeCell(kCellNone, "garbage!", 8); }, ""},
      {"zlib stream of something that is no tree",
       [] {
         const auto z = ZCompressBuffer("0123456789abcdef", 16, 3);
         return MakeCell(kCellNone, z.data(), z.size());
       },
       "Повреждено дерево ячеек: "},
      {"zlib stream that expands beyond the cell limit",
       [] {
         // Zeros compress to very little, so the stored cell is small while its expansion is one
         // byte above the limit. The limit must therefore be applied to the expanded size.
         const std::vector<std::uint8_t> zeros(kMaxCellSize + 1);
         const auto z = ZCompressBuffer(zeros.data(), zeros.size(), 3);
         return MakeCell(kCellNone, z.data(), z.size());
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      TContainerIndexKeeper writer(TContainerIndexKeeper::CreateNew);
      writer.SetItemValue(1, 1);
      // Slot 3 is the record list of item 2. Placing the cell through the maker gives a file whose
      // outer tree is sound and whose damage lies inside one record.
      writer.Maker()->EnterChild(3);
      writer.Maker()->SetCellAt(1, c.record());
      writer.Maker()->LeaveChild();
      writer.SaveToFile(File("z.kro"));
    }
    TContainerIndexKeeper keeper(TContainerIndexKeeper::CreateNew);
    keeper.SetPackMode(1);
    // Loading succeeds, since the contents of compressed records are looked at when a record is
    // opened. Callers must expect errors from BeginChild as well as from the load.
    keeper.LoadFromFile(File("z.kro"));
    const std::string message = MessageOf([&] { keeper.BeginChild(2, 1); });
    // This check is needed besides the next one: where the expected text is empty, the marker for
    // "no exception" would match it too.
    EXPECT_NE("<no error>", message);
    EXPECT_TRUE(message.rfind(c.message, 0) == 0) << test::Utf8(message);
    // After a failed opening the caller must not call EndChild: the keeper still stands on its own
    // maker, and an EndChild would be one too many.
    EXPECT_EQ(keeper.Maker(), keeper.CurrentMaker()) << "no record was opened";
    EXPECT_THROW(keeper.EndChild(), EKRException);
  }
}

TEST(ContainerIndexKeeperLayoutTest, KeeperOnAGivenMaker) {
  auto maker = std::make_unique<TObjMaker>(TObjMaker::CreateNew);
  maker->EnterChild(2);  // the keeper's container is slot 2 of the tree's root
  // The pointer is kept for the comparison alone; the keeper owns the maker from the next line on.
  TObjMaker* raw = maker.get();
  auto keeper = ContainerIndexKeeperOn(std::move(maker));
  EXPECT_EQ(raw, keeper->Maker());
  keeper->SetItemValue(1, "inner");
  // The maker's position at the time of the call becomes the keeper's container, so the index node
  // lies at {2, 1} instead of {1}.
  EXPECT_TEXT_EQ("inner", CellToString(At(keeper->Maker()->Tree(), {2, 1, 1})));
  EXPECT_THROW_MSG(ContainerIndexKeeperOn(nullptr), EKRException, "Не передан Maker");
}

TEST(ContainerIndexKeeperLayoutTest, LoadJoinsTheNameToTheBaseFolder) {
  // The base folder is shared by test processes, so the process id in the name keeps parallel runs
  // apart. The file is outside the temporary folder and has to be removed at the end.
  const std::string name = "kr_cik_test_" + std::to_string(getpid()) + ".kro";
  {
    TContainerIndexKeeper keeper(TContainerIndexKeeper::CreateNew);
    keeper.SetItemValue(1, "base");
    keeper.SaveToFile(plat::BaseDirectory() + "/" + name);
  }
  // A leading slash or backslash does not make the name absolute: the three spellings lead to the
  // same file in the base folder.
  for (const std::string& given : {name, "/" + name, "\\" + name}) {
    SCOPED_TRACE(given);
    TContainerIndexKeeper keeper(TContainerIndexKeeper::CreateNew);
    LoadContainerIndexKeeper(keeper, given);
    EXPECT_EQ(TKeeperValue("base"), keeper.GetItemValue(1));
  }
  fs::remove(plat::ToSystemPath(plat::BaseDirectory() + "/" + name));
}

}  // namespace
}  // namespace kr
