// A growable array of fixed-size records kept back to back in one memory block (0-based).
//
// Records are raw bytes: they are moved with memmove and copied byte for byte, so a record may
// hold pointers but no object that must not be moved. A record that leaves the array by Delete,
// ResetRecord, a lower count or Clear is first handed to FinalizeRecord (OnFinalize), which is
// where an owner releases what the record refers to. Extract and Move never finalize.
//
// The block grows by steps when records are added one at a time (+4 while the capacity is below
// 9, +16 up to 64, a quarter above 64) and to the exact count on a larger jump. The block never
// exceeds 2 GiB; a count or capacity beyond that raises.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/cells/cell.h"
#include "foundation/containers/root_object.h"

namespace kr {

class TCustomRecordArray : public TObject {
 public:
  // Create: record size 0, ZeroNew set.
  TCustomRecordArray();
  // CreateSize.
  explicit TCustomRecordArray(int recordSize);
  TCustomRecordArray(const TCustomRecordArray&) = delete;
  TCustomRecordArray& operator=(const TCustomRecordArray&) = delete;
  // Clears the array (each record finalized through OnFinalize). A descendant that overrides
  // FinalizeRecord and wants it called for the records still held clears in its own destructor.
  ~TCustomRecordArray() override;

  // New records (grown count, Insert without bytes, ResetRecord) are zero-filled.
  bool ZeroNew = true;
  // Called with a record that is about to leave the array or to be reset.
  std::function<void(void* record)> OnFinalize;

  int RecordSize() const { return FRecordSize; }
  // Nothing when equal; raises "Недопустимо изменение размера записи когда уже есть элементы в
  // массиве" once a data block exists.
  void SetRecordSize(int recordSize);
  int Count() const { return FCount; }
  void SetCount(int n);
  int Capacity() const { return FCapacity; }
  // Nothing when equal; below the count raises "Невозможно уменьшить вместимость массива меньше
  // количества записей"; 0 or less frees the block.
  void SetCapacity(int n);
  // The data block: Count records back to back; nil when the array has no block.
  void* Data() const { return FData; }

  // The record at the index: "Массив пуст" when there is no block, "Индекс выходит за пределы
  // массива" outside 0..count - 1.
  void* GetRecord(int index) const;
  // SetCount(n) when the count is lower.
  void EnsureCount(int n);
  // Appends a record holding a copy of the bytes (RecordSize of them) or, for nil, a new
  // record; returns it. The bytes may lie inside this array.
  void* Add(const void* bytes);
  // Inserts a record at the index (0..count), later records moving up; it holds a copy of the
  // bytes or, for nil, is zero-filled when ZeroNew is set. Returns it.
  void* Insert(int index, const void* bytes);
  // Finalizes the record, then removes it (later records move down).
  void Delete(int index);
  // Removes the record without finalizing it.
  void Extract(int index);
  // Finalizes the record and zero-fills it when ZeroNew is set.
  void ResetRecord(int index);
  // Moves the record at from so that it ends at to (both 0..count - 1); the record is not
  // finalized, it only changes place.
  void Move(int from, int to);
  // The first record equal byte for byte to the bytes, -1 when none.
  int IndexOfBytes(const void* bytes) const;
  // Count 0 (every record finalized, last first), capacity 0.
  void Clear();
  // Clears, then takes the other's record size, count and bytes.
  void Assign(const TCustomRecordArray& other);
  // A kind-0 cell holding all records back to back.
  PCell ToCell() const;
  // Count = the cell's data size / record size (rounded down), then copies that many records
  // from the cell's data. Needs a record size above 0.
  void LoadFromCell(PConstCell cell);

 protected:
  // Calls OnFinalize with the record when set.
  virtual void FinalizeRecord(void* record);
  // Zero-fills the records from..to, both included.
  virtual void InitRecords(int from, int to);

 private:
  std::uint8_t* RecordAt(int index) const {
    return FData + static_cast<std::size_t>(index) * static_cast<std::size_t>(FRecordSize);
  }
  int MaxRecords() const;
  void CheckIndex(int index) const;
  void Reallocate(int capacity);

  std::uint8_t* FData = nullptr;
  int FRecordSize = 0;
  int FCount = 0;
  int FCapacity = 0;
};

// The ready-to-use record array.
class TRecordArray : public TCustomRecordArray {
 public:
  using TCustomRecordArray::TCustomRecordArray;
};

}  // namespace kr
