/*
 * Maps object and list ids to cluster numbers through two in-memory arrays, and moves those arrays
 * to and from their blocks as raw bytes. An id is first turned into a 1-based index within its
 * kind, and lookups and changes go through that index. An array may be longer than its count,
 * which marks the entries in use; the rest are neither returned nor saved.
 */
#include "storage/store/dat_table.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "foundation/base/errors.h"

namespace kr {

// The arrays are written to disk as they lie in memory.
static_assert(std::endian::native == std::endian::little);

namespace {

// Entries added beyond the needed index when an array grows.
constexpr std::uint32_t kDatGrowth = 100000;

// The highest index of each kind: object ids stop below 0x3FFFFFFF, list ids at 0x3FFFFFFF.
constexpr std::uint32_t kMaxDatObjectIndex = kFirstListIdBound - 1;
// List ids run from the bound up to 0x7FFFFFFF: with the bound at 0x3FFFFFFF that makes 0x40000001
// of them.
constexpr std::uint32_t kMaxDatListIndex = 0x80000000u - kFirstListIdBound;

std::uint32_t MaxIndexOf(std::uint8_t kind) {
  return kind == kObjectIdKind ? kMaxDatObjectIndex : kMaxDatListIndex;
}

// The index of an id within its kind, 0 for the ids that have none (0 and 0x80000000 and up).
std::uint32_t IndexOrZero(TObjId id) {
  if (id == 0 || id >= 0x80000000u) return 0;
  return IdIndex(id);
}

std::uint32_t* Entries(const TRecordArray& array) {
  return static_cast<std::uint32_t*>(array.Data());
}

void LoadArray(TKrsDatBlock& block, TRecordArray& array, std::uint32_t& count,
               std::uint8_t kind, const char* what) {
  const std::int64_t size = block.TotalSize();
  if (size % 4 != 0)
    RaiseErrorFmt("Повреждена таблица размещения (%s): размер %d байт не кратен 4",
                  {what, size});
  // Checked before the casts below: even the larger limit, 0x40000001, fits an int.
  if (size / 4 > MaxIndexOf(kind))
    RaiseErrorFmt("Повреждена таблица размещения (%s): %d записей больше допустимого",
                  {what, size / 4});
  count = static_cast<std::uint32_t>(size / 4);
  array.SetCount(static_cast<int>(count));
  if (count > 0) block.ReadAt(array.Data(), size, 0);
}

void SaveArray(TKrsDatBlock& block, const TRecordArray& array, std::uint32_t count) {
  if (count > 0) block.WriteAt(array.Data(), std::int64_t{count} * 4, 0);
}

}  // namespace

TKrsDatTable::TKrsDatTable(TKrsCommunicator* communicator) : FCommunicator(communicator) {}

std::uint32_t TKrsDatTable::Entry(std::uint8_t kind, std::uint32_t index) const {
  const bool objects = kind == kObjectIdKind;
  const std::uint32_t count = objects ? FObjectCount : FListCount;
  // Compared with the count, not the array's length, so spare entries left by growth read as 0.
  if (index == 0 || index > count) return 0;
  return Entries(objects ? FObjectEntries : FListEntries)[index - 1];
}

std::uint32_t TKrsDatTable::Get(TObjId id) const {
  const std::uint32_t index = IndexOrZero(id);
  return index == 0 ? 0 : Entry(IdKind(id), index);
}

void TKrsDatTable::Set(TObjId id, std::uint32_t g) {
  const std::uint32_t index = IndexOrZero(id);
  if (index == 0) RaiseErrorFmt("Недопустимый идентификатор объекта %u", {id});
  const std::uint8_t kind = IdKind(id);
  // Entries beyond the count read as 0, so setting 0 there ends here, without growing the array or
  // raising the flag.
  if (Entry(kind, index) == g) return;
  const bool objects = kind == kObjectIdKind;
  TRecordArray& array = objects ? FObjectEntries : FListEntries;
  std::uint32_t& count = objects ? FObjectCount : FListCount;
  (objects ? FObjectsModified : FListsModified) = true;
  if (index > static_cast<std::uint32_t>(array.Count())) {
    // Grows past the need so that rising ids do not resize the array each time: with 10 entries in
    // use and none spare, index 11 gives an array of 100011 while the count becomes 11.
    const std::uint64_t wanted =
        std::min<std::uint64_t>(std::uint64_t{std::max(count, index)} + kDatGrowth,
                                MaxIndexOf(kind));
    array.SetCount(static_cast<int>(wanted));
  }
  count = std::max(count, index);
  Entries(array)[index - 1] = g;
}

void TKrsDatTable::Clear() {
  FObjectEntries.Clear();
  FListEntries.Clear();
  FObjectCount = FListCount = 0;
  FObjectsModified = FListsModified = false;
}

void TKrsDatTable::Load(TKrsObjDatBlock& objDat, TKrsListDatBlock& listDat) {
  FCommunicator->BeginJob("Загрузка DAT");
  try {
    Clear();
    LoadArray(objDat, FObjectEntries, FObjectCount, kObjectIdKind, "объекты");
    LoadArray(listDat, FListEntries, FListCount, kListIdKind, "списки");
  } catch (...) {
    // Lists may fail after the objects have loaded; clearing both keeps a half-loaded table from
    // staying in use.
    Clear();
    FCommunicator->EndJob();
    throw;
  }
  FCommunicator->EndJob();
}

void TKrsDatTable::Save(TKrsObjDatBlock& objDat, TKrsListDatBlock& listDat) {
  FCommunicator->BeginJob("Сохранение DAT");
  try {
    SaveArray(objDat, FObjectEntries, FObjectCount);
    SaveArray(listDat, FListEntries, FListCount);
  } catch (...) {
    FCommunicator->EndJob();
    throw;
  }
  // Reached only when both writes succeeded; after a failure the flags still show the changes as
  // unsaved.
  FObjectsModified = FListsModified = false;
  FCommunicator->EndJob();
}

}  // namespace kr
