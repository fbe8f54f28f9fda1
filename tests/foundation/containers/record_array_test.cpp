/*
 * Checks an array of fixed-size raw records: growth, index and size errors, zero filling,
 * finalizing, byte copies and the exchange with cells. Most tests use 4-byte records holding one
 * integer, which At and Values read back for comparison. Logged joins such an array to a list of
 * finalized values, so a test can compare both what is left and what was finalized, in order.
 */
#include "foundation/containers/record_array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/base/errors.h"
#include "support/text_print.h"

namespace kr {
namespace {

// Records of one i32.
std::int32_t At(const TCustomRecordArray& a, int index) {
  std::int32_t v;
  // Copies the bytes out instead of casting the pointer, so the read does not depend on the
  // record's alignment or type.
  std::memcpy(&v, a.GetRecord(index), sizeof v);
  return v;
}

std::vector<std::int32_t> Values(const TCustomRecordArray& a) {
  std::vector<std::int32_t> values;
  for (int i = 0; i < a.Count(); ++i) values.push_back(At(a, i));
  return values;
}

// An array of i32 records 10, 20, 30 ... that logs every finalized record's value.
struct Logged {
  // The callback captures this, so a Logged object must stay where it was built; a copy or a moved
  // one would write into the old object.
  explicit Logged(int n) {
    for (int i = 1; i <= n; ++i) {
      const std::int32_t v = 10 * i;
      array.Add(&v);
    }
    array.OnFinalize = [this](void* record) {
      std::int32_t v;
      std::memcpy(&v, record, sizeof v);
      finalized.push_back(v);
    };
  }
  std::vector<std::int32_t> finalized;  // declared first: the array finalizes into it as it dies
  TRecordArray array{4};
};

TEST(RecordArray, GrowsByStepsWhenFilledOneByOne) {
  TRecordArray a(4);
  std::vector<int> capacities{a.Capacity()};
  for (int i = 0; i < 130; ++i) {
    a.Add(nullptr);
    if (a.Capacity() != capacities.back()) capacities.push_back(a.Capacity());
  }
  // The steps are 4 up to 12, then 16 up to 76, then a quarter of the capacity rounded down: 76 +
  // 19 = 95, 95 + 23 = 118, 118 + 29 = 147.
  EXPECT_EQ((std::vector<int>{0, 4, 8, 12, 28, 44, 60, 76, 95, 118, 147}), capacities);
  a.SetCount(500);  // a larger jump takes the exact count
  EXPECT_EQ(500, a.Capacity());
}

TEST(RecordArray, EmptyAndOutOfRange) {
  TRecordArray a(4);
  EXPECT_THROW_MSG(a.GetRecord(0), EKRException, "Массив пуст");
  // Going up to 1 and back to 0 leaves a block allocated. An array with a block but no records
  // reports a bad index, while one without a block reports that it is empty.
  a.SetCount(1);
  a.SetCount(0);
  EXPECT_NE(nullptr, a.Data());
  EXPECT_THROW_MSG(a.GetRecord(0), EKRException, "Индекс выходит за пределы массива");
  a.SetCount(2);
  EXPECT_THROW_MSG(a.GetRecord(-1), EKRException, "Индекс выходит за пределы массива");
  EXPECT_THROW_MSG(a.GetRecord(2), EKRException, "Индекс выходит за пределы массива");
  EXPECT_THROW_MSG(a.Delete(2), EKRException, "Индекс выходит за пределы массива");
  // Insert accepts an index equal to Count, which appends, so 3 is the first bad one for two
  // records. Move needs an existing record at both ends, so 2 is already refused there.
  EXPECT_THROW_MSG(a.Insert(3, nullptr), EKRException, "Индекс выходит за пределы массива");
  EXPECT_THROW_MSG(a.Move(0, 2), EKRException, "Индекс выходит за пределы массива");
  EXPECT_EQ(2, a.Count());
  a.Clear();
  EXPECT_EQ(nullptr, a.Data());
  EXPECT_THROW_MSG(a.Delete(0), EKRException, "Массив пуст");
}

TEST(RecordArray, RecordSizeAndCapacityRules) {
  TRecordArray a;
  EXPECT_EQ(0, a.RecordSize());
  EXPECT_TRUE(a.ZeroNew);
  a.SetRecordSize(8);
  a.Add(nullptr);
  a.SetRecordSize(8);  // unchanged: allowed
  EXPECT_THROW_MSG(a.SetRecordSize(4), EKRException,
                   "Недопустимо изменение размера записи когда уже есть элементы в массиве");
  a.SetCount(0);  // the block stays
  // The allocated block, not the count, locks the record size: with no records left the change is
  // still refused, and it takes Clear to allow it.
  EXPECT_THROW(a.SetRecordSize(4), EKRException);
  a.SetCount(3);
  EXPECT_THROW_MSG(a.SetCapacity(2), EKRException,
                   "Невозможно уменьшить вместимость массива меньше количества записей");
  a.SetCapacity(10);
  EXPECT_EQ(10, a.Capacity());
  a.Clear();
  a.SetRecordSize(4);
  EXPECT_EQ(4, a.RecordSize());
  EXPECT_THROW_MSG(a.SetRecordSize(-1), EKRException, "Недопустимый размер записи (-1)");
}

TEST(RecordArray, CountsBeyondTheLimitRaiseAndChangeNothing) {
  TRecordArray a(16);
  a.SetCount(2);
  EXPECT_THROW_MSG(a.SetCount(-1), EKRException, "Недопустимое количество записей массива (-1)");
  // 0x10000000 records of 16 bytes would need 2^32 bytes, more than a 32-bit size can express.
  EXPECT_THROW_MSG(a.SetCount(0x10000000), EKRException,
                   "Недопустимое количество записей массива (268435456)");
  EXPECT_THROW_MSG(a.SetCapacity(0x7FFFFFFF), EKRException,
                   "Недопустимая вместимость массива (2147483647)");
  EXPECT_EQ(2, a.Count());
}

// Each case runs on a fresh array of 10, 20, 30, 40 and lists the values left and the values
// finalized. Removing by Delete, a lower count or Clear finalizes, the latter two from the last
// record down. Extract and Move only shift bytes, so nothing is finalized.
TEST(RecordArray, FinalizingOperations) {
  using V = std::vector<std::int32_t>;
  struct Case {
    const char* name;
    void (*run)(TRecordArray&);  // on 10, 20, 30, 40
    V values;
    V finalized;
  } cases[] = {
      {"Delete", [](TRecordArray& a) { a.Delete(1); }, {10, 30, 40}, {20}},
      {"Extract", [](TRecordArray& a) { a.Extract(1); }, {10, 30, 40}, {}},
      {"ResetRecord", [](TRecordArray& a) { a.ResetRecord(2); }, {10, 20, 0, 40}, {30}},
      {"lower count", [](TRecordArray& a) { a.SetCount(1); }, {10}, {40, 30, 20}},
      {"EnsureCount lower", [](TRecordArray& a) { a.EnsureCount(1); }, {10, 20, 30, 40}, {}},
      {"Clear", [](TRecordArray& a) { a.Clear(); }, {}, {40, 30, 20, 10}},
      {"Move up", [](TRecordArray& a) { a.Move(0, 2); }, {20, 30, 10, 40}, {}},
      {"Move down", [](TRecordArray& a) { a.Move(3, 1); }, {10, 40, 20, 30}, {}},
      {"Move to the end", [](TRecordArray& a) { a.Move(1, 3); }, {10, 30, 40, 20}, {}},
      {"Move in place", [](TRecordArray& a) { a.Move(2, 2); }, {10, 20, 30, 40}, {}},
      {"Insert bytes", [](TRecordArray& a) {
         const std::int32_t v = 5;
         a.Insert(0, &v);
       }, {5, 10, 20, 30, 40}, {}},
      {"Insert nil", [](TRecordArray& a) { a.Insert(2, nullptr); }, {10, 20, 0, 30, 40}, {}},
      {"Insert at the end", [](TRecordArray& a) { a.Insert(4, nullptr); }, {10, 20, 30, 40, 0}, {}},
  };
  for (const auto& c : cases) {
    Logged l(4);
    c.run(l.array);
    EXPECT_EQ(c.values, Values(l.array)) << c.name;
    // Must be compared while l is alive, because its destructor finalizes the remaining records
    // into the same list.
    EXPECT_EQ(c.finalized, l.finalized) << c.name;
  }
}

TEST(RecordArray, DestructionFinalizesEveryRecordLastFirst) {
  // Declared outside the block, since the callback still writes to it while the array is being
  // destroyed.
  std::vector<std::int32_t> finalized;
  {
    TRecordArray a(4);
    for (std::int32_t v : {1, 2, 3}) a.Add(&v);
    a.OnFinalize = [&](void* record) { finalized.push_back(*static_cast<std::int32_t*>(record)); };
  }
  EXPECT_EQ((std::vector<std::int32_t>{3, 2, 1}), finalized);
}

TEST(RecordArray, NewRecordsAreZeroFilledOnlyWithZeroNew) {
  class Counting : public TRecordArray {
   public:
    using TRecordArray::TRecordArray;
    std::vector<std::pair<int, int>> inits;

   protected:
    // Both bounds are inclusive, so {0, 2} covers three records. The base is still called, so
    // recording the range does not replace the filling.
    void InitRecords(int from, int to) override {
      inits.emplace_back(from, to);
      TRecordArray::InitRecords(from, to);
    }
  };
  Counting a(4);
  a.SetCount(3);
  a.Add(nullptr);
  a.Insert(1, nullptr);
  // Insert shows up twice: the count first grows by one, which fills the new last record 4, and
  // then the gap opened at index 1 is filled.
  EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 2}, {3, 3}, {4, 4}, {1, 1}}), a.inits);
  EXPECT_EQ((std::vector<std::int32_t>{0, 0, 0, 0, 0}), Values(a));
  a.inits.clear();
  a.ZeroNew = false;
  a.SetCount(8);
  a.Insert(0, nullptr);
  a.ResetRecord(0);
  // With ZeroNew off, neither growth nor ResetRecord reaches InitRecords. The values are not
  // compared, since nothing promises what the new records hold.
  EXPECT_TRUE(a.inits.empty());
}

TEST(RecordArray, AddAndInsertCopyBytesFromInsideTheArray) {
  // The block moves while it grows; the bytes handed in must be read before that.
  TRecordArray a(4);
  for (std::int32_t v : {1, 2, 3, 4}) a.Add(&v);
  // The array has to be full here, or the next Add would not move the block and the test would
  // prove nothing.
  ASSERT_EQ(4, a.Capacity());
  a.Add(a.GetRecord(1));
  EXPECT_EQ((std::vector<std::int32_t>{1, 2, 3, 4, 2}), Values(a));
  // Trimming the spare room forces the following Insert to reallocate. The source also lies behind
  // the insertion point, so opening the gap shifts it as well.
  a.SetCapacity(a.Count());
  a.Insert(0, a.GetRecord(4));
  EXPECT_EQ((std::vector<std::int32_t>{2, 1, 2, 3, 4, 2}), Values(a));
  a.SetCapacity(a.Count());
  a.Insert(3, a.GetRecord(5));
  EXPECT_EQ((std::vector<std::int32_t>{2, 1, 2, 2, 3, 4, 2}), Values(a));
}

TEST(RecordArray, AddReturnsTheNewRecord) {
  TRecordArray a(8);
  const std::uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  void* r = a.Add(bytes);
  // Compared before the next Add, because a returned pointer is good only until the block moves.
  EXPECT_EQ(r, a.GetRecord(0));
  EXPECT_EQ(0, std::memcmp(r, bytes, 8));
  void* z = a.Add(nullptr);
  const std::uint8_t zeros[8] = {};
  EXPECT_EQ(0, std::memcmp(z, zeros, 8));
}

TEST(RecordArray, IndexOfBytes) {
  TRecordArray a(4);
  for (std::int32_t v : {7, 8, 7}) a.Add(&v);
  const std::int32_t seven = 7, eight = 8, nine = 9;
  // The value 7 is stored at 0 and 2, and the lowest index wins.
  EXPECT_EQ(0, a.IndexOfBytes(&seven));
  EXPECT_EQ(1, a.IndexOfBytes(&eight));
  EXPECT_EQ(-1, a.IndexOfBytes(&nine));
  EXPECT_EQ(-1, a.IndexOfBytes(nullptr));
}

TEST(RecordArray, AssignCopiesSizeCountAndBytes) {
  TRecordArray source(4);
  for (std::int32_t v : {3, 1, 4}) source.Add(&v);
  TRecordArray copy(2);
  // With a 2-byte record present, SetRecordSize would refuse a new size; Assign has to drop the
  // old contents before it takes over the size of 4.
  copy.Add(nullptr);
  copy.Assign(source);
  EXPECT_EQ(4, copy.RecordSize());
  EXPECT_EQ((std::vector<std::int32_t>{3, 1, 4}), Values(copy));
  // Assigning to itself must not clear the records before they are copied.
  copy.Assign(copy);
  EXPECT_EQ((std::vector<std::int32_t>{3, 1, 4}), Values(copy));
}

TEST(RecordArray, CellRoundTrip) {
  TRecordArray a(4);
  for (std::int32_t v : {-1, 0, 65536}) a.Add(&v);
  PCell cell = a.ToCell();
  EXPECT_EQ(kCellNone, CellKind(cell));
  EXPECT_EQ(12u, CellDataSize(cell));
  TRecordArray b(4);
  b.LoadFromCell(cell);
  EXPECT_EQ(Values(a), Values(b));
  FreeCellAndNil(cell);

  // A partial record at the end is dropped; a nil cell loads nothing.
  const std::uint8_t bytes[10] = {1, 0, 0, 0, 2, 0, 0, 0, 9, 9};
  // Ten bytes hold two whole 4-byte records, and the remaining two bytes are ignored. The three
  // records b had before are replaced, not extended.
  PCell odd = MakeCell(kCellNone, bytes, sizeof bytes);
  b.LoadFromCell(odd);
  EXPECT_EQ((std::vector<std::int32_t>{1, 2}), Values(b));
  FreeCellAndNil(odd);
  b.LoadFromCell(nullptr);
  EXPECT_EQ(0, b.Count());

  TRecordArray empty;
  PCell emptyCell = empty.ToCell();
  EXPECT_EQ(0u, CellDataSize(emptyCell));
  // A record size of 0 gives no way to turn a byte length into a count, so even an empty cell is
  // refused.
  EXPECT_THROW_MSG(empty.LoadFromCell(emptyCell), EKRException, "Недопустимый размер записи (0)");
  FreeCellAndNil(emptyCell);
}

}  // namespace
}  // namespace kr
