/*
 * Manages one realloc'd block, with FCapacity giving its length in records and FCount the used
 * front part. Changes of size meet in SetCount, which Add, Insert, Assign, LoadFromCell and Clear
 * call before they write bytes, while Delete removes its record through Extract. The record size
 * has to be settled before the first growth. Pointers obtained from GetRecord, Add, Insert or Data
 * lead into the block, so they dangle once a later call reallocates or frees it.
 */
#include "foundation/containers/record_array.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "foundation/base/errors.h"

namespace kr {

namespace {

constexpr int kMaxBlockBytes = std::numeric_limits<int>::max();

// Copies the bytes when they lie inside [begin, end): the block may move while it grows.
std::vector<std::uint8_t> CopyIfInside(const void* bytes, const std::uint8_t* begin,
                                       const std::uint8_t* end, int size) {
  // The addresses are compared as integers because ordering pointers into unrelated objects is
  // unspecified in C++. An empty result tells the caller to go on using its own pointer.
  const auto p = reinterpret_cast<std::uintptr_t>(bytes);
  if (bytes != nullptr && begin != nullptr && p >= reinterpret_cast<std::uintptr_t>(begin) &&
      p < reinterpret_cast<std::uintptr_t>(end)) {
    const auto* b = static_cast<const std::uint8_t*>(bytes);
    return std::vector<std::uint8_t>(b, b + size);
  }
  return {};
}

}  // namespace

TCustomRecordArray::TCustomRecordArray() = default;

TCustomRecordArray::TCustomRecordArray(int recordSize) {
  SetRecordSize(recordSize);
}

TCustomRecordArray::~TCustomRecordArray() {
  Clear();
}

// Bounds the byte size of the block, not just the count: records of 12 bytes give 2147483647 / 12
// = 178956970. Size 0 is handled apart to avoid dividing by zero.
int TCustomRecordArray::MaxRecords() const {
  return FRecordSize == 0 ? kMaxBlockBytes : kMaxBlockBytes / FRecordSize;
}

void TCustomRecordArray::SetRecordSize(int recordSize) {
  if (recordSize == FRecordSize) return;
  if (FData != nullptr) {
    RaiseError("Недопустимо изменение размера записи когда уже есть элементы в массиве");
  }
  if (recordSize < 0) RaiseErrorFmt("Недопустимый размер записи (%d)", {recordSize});
  FRecordSize = recordSize;
}

void TCustomRecordArray::Reallocate(int capacity) {
  // A block always has at least one byte, so that "a block exists" means "capacity > 0" even
  // for records of size 0.
  std::size_t bytes = static_cast<std::size_t>(capacity) * static_cast<std::size_t>(FRecordSize);
  if (bytes == 0) bytes = 1;
  // When realloc fails the old block stays valid, and FData and FCapacity are still unchanged, so
  // the array survives the bad_alloc intact.
  void* grown = std::realloc(FData, bytes);
  if (grown == nullptr) throw std::bad_alloc();
  FData = static_cast<std::uint8_t*>(grown);
  FCapacity = capacity;
}

void TCustomRecordArray::SetCapacity(int n) {
  if (n == FCapacity) return;
  if (n < FCount) RaiseError("Невозможно уменьшить вместимость массива меньше количества записей");
  // Only an array whose count is already 0 gets this far, so no record is dropped without being
  // finalized.
  if (n <= 0) {
    std::free(FData);
    FData = nullptr;
    FCapacity = 0;
    return;
  }
  if (n > MaxRecords()) RaiseErrorFmt("Недопустимая вместимость массива (%d)", {n});
  Reallocate(n);
}

void TCustomRecordArray::SetCount(int n) {
  if (n == FCount) return;
  if (n < 0 || n > MaxRecords()) {
    RaiseErrorFmt("Недопустимое количество записей массива (%d)", {n});
  }
  if (n < FCount) {
    // Last first; a record leaves the count only once it is finalized.
    while (FCount > n) {
      FinalizeRecord(RecordAt(FCount - 1));
      --FCount;
    }
    // The capacity is kept, so growing again within it needs no reallocation.
    return;
  }
  if (n > FCapacity) {
    int capacity = n;
    // Growth by one takes a step so that repeated adds don't reallocate each time: from empty the
    // capacity runs 4, 8, 12, 28, 44, 60, 76, 95. A jump from 10 to 50 records with capacity 12
    // allocates exactly 50.
    if (n == FCount + 1) {
      int delta;
      if (FCapacity < 9) {
        delta = 4;
      } else if (FCapacity <= 64) {
        delta = 16;
      } else {
        delta = FCapacity / 4;
      }
      const int max = MaxRecords();
      // Comparing with max - delta keeps FCapacity + delta from overflowing int; near the limit
      // the capacity settles at max, which n has already been checked against.
      capacity = FCapacity > max - delta ? max : FCapacity + delta;
      if (capacity < n) capacity = n;
    }
    Reallocate(capacity);
  }
  const int old = FCount;
  FCount = n;
  // With ZeroNew off the new records hold whatever the block contains, possibly the bytes of
  // records removed earlier.
  if (ZeroNew) InitRecords(old, n - 1);
}

void TCustomRecordArray::CheckIndex(int index) const {
  if (FData == nullptr) RaiseError("Массив пуст");
  if (index < 0 || index >= FCount) RaiseError("Индекс выходит за пределы массива");
}

void* TCustomRecordArray::GetRecord(int index) const {
  CheckIndex(index);
  return RecordAt(index);
}

void TCustomRecordArray::EnsureCount(int n) {
  if (FCount < n) SetCount(n);
}

void* TCustomRecordArray::Add(const void* bytes) {
  // The copy has to be taken before SetCount, because a reallocation would leave bytes pointing
  // into the freed block.
  const auto inside = CopyIfInside(bytes, FData, RecordAt(FCapacity), FRecordSize);
  if (!inside.empty()) bytes = inside.data();
  SetCount(FCount + 1);
  std::uint8_t* record = RecordAt(FCount - 1);
  if (bytes != nullptr && FRecordSize > 0) std::memcpy(record, bytes, static_cast<std::size_t>(FRecordSize));
  return record;
}

void* TCustomRecordArray::Insert(int index, const void* bytes) {
  if (index < 0 || index > FCount) RaiseError("Индекс выходит за пределы массива");
  // Even without a reallocation the shift below could move or overwrite the source record, so
  // bytes from inside the block are copied first.
  const auto inside = CopyIfInside(bytes, FData, RecordAt(FCapacity), FRecordSize);
  if (!inside.empty()) bytes = inside.data();
  SetCount(FCount + 1);
  std::uint8_t* record = RecordAt(index);
  const std::size_t size = static_cast<std::size_t>(FRecordSize);
  if (index < FCount - 1) {
    std::memmove(record + size, record, size * static_cast<std::size_t>(FCount - 1 - index));
  }
  if (bytes != nullptr) {
    if (size > 0) std::memcpy(record, bytes, size);
  } else if (ZeroNew) {
    // SetCount zeroed only the last slot, and the shift left old bytes at index. Inserting nil at
    // 1 into A B C gives A B B C after the memmove, and slot 1 is zeroed here.
    InitRecords(index, index);
  }
  return record;
}

void TCustomRecordArray::Delete(int index) {
  CheckIndex(index);
  FinalizeRecord(RecordAt(index));
  Extract(index);
}

// The caller takes over whatever the record refers to. The freed slot at the end keeps its old
// bytes, and the capacity does not change.
void TCustomRecordArray::Extract(int index) {
  CheckIndex(index);
  const std::size_t size = static_cast<std::size_t>(FRecordSize);
  if (index < FCount - 1) {
    std::memmove(RecordAt(index), RecordAt(index + 1), size * static_cast<std::size_t>(FCount - 1 - index));
  }
  --FCount;
}

void TCustomRecordArray::ResetRecord(int index) {
  CheckIndex(index);
  FinalizeRecord(RecordAt(index));
  if (ZeroNew) InitRecords(index, index);
}

void TCustomRecordArray::Move(int from, int to) {
  if (from == to) return;
  CheckIndex(from);
  CheckIndex(to);
  const std::size_t size = static_cast<std::size_t>(FRecordSize);
  if (size == 0) return;
  // The record is saved because the shift overwrites its slot. Moving 1 to 3 in A B C D shifts C
  // and D down to give A C D D, then B is written at 3: A C D B. Moving 3 to 1 gives A D B C.
  std::vector<std::uint8_t> moved(RecordAt(from), RecordAt(from) + size);
  if (from < to) {
    std::memmove(RecordAt(from), RecordAt(from + 1), size * static_cast<std::size_t>(to - from));
  } else {
    std::memmove(RecordAt(to + 1), RecordAt(to), size * static_cast<std::size_t>(from - to));
  }
  std::memcpy(RecordAt(to), moved.data(), size);
}

// Padding bytes inside a record take part in the comparison, so they must be set consistently for
// a match. With record size 0 a non-empty array answers 0.
int TCustomRecordArray::IndexOfBytes(const void* bytes) const {
  if (bytes == nullptr) return -1;
  for (int i = 0; i < FCount; ++i) {
    if (std::memcmp(RecordAt(i), bytes, static_cast<std::size_t>(FRecordSize)) == 0) return i;
  }
  return -1;
}

void TCustomRecordArray::Clear() {
  // The count has to fall first: SetCapacity raises while it is asked for less than the count.
  SetCount(0);
  SetCapacity(0);
}

void TCustomRecordArray::Assign(const TCustomRecordArray& other) {
  if (&other == this) return;
  // Clearing releases the block, without which SetRecordSize would raise for a different size.
  // ZeroNew and OnFinalize stay this array's own, and pointers inside records are copied as plain
  // bytes.
  Clear();
  SetRecordSize(other.FRecordSize);
  SetCount(other.FCount);
  if (FCount > 0 && FRecordSize > 0) {
    std::memcpy(FData, other.FData, static_cast<std::size_t>(FCount) * static_cast<std::size_t>(FRecordSize));
  }
}

PCell TCustomRecordArray::ToCell() const {
  const std::size_t bytes = static_cast<std::size_t>(FCount) * static_cast<std::size_t>(FRecordSize);
  return MakeCell(kCellNone, bytes == 0 ? nullptr : FData, bytes);
}

void TCustomRecordArray::LoadFromCell(PConstCell cell) {
  if (FRecordSize <= 0) RaiseErrorFmt("Недопустимый размер записи (%d)", {FRecordSize});
  // Trailing bytes that don't fill a record are ignored: 10 bytes with record size 4 give 2
  // records.
  const int n = static_cast<int>(CellDataSize(cell) / FRecordSize);
  SetCount(n);
  if (n > 0) {
    std::memcpy(FData, CellData(cell), static_cast<std::size_t>(n) * static_cast<std::size_t>(FRecordSize));
  }
}

void TCustomRecordArray::FinalizeRecord(void* record) {
  if (OnFinalize) OnFinalize(record);
}

void TCustomRecordArray::InitRecords(int from, int to) {
  if (to < from || FRecordSize == 0) return;
  std::memset(RecordAt(from), 0,
              static_cast<std::size_t>(to - from + 1) * static_cast<std::size_t>(FRecordSize));
}

}  // namespace kr
