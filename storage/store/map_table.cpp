/*
 * Keeps one free-cluster count per bank in an array indexed by bank number less one, and moves it
 * to and from the map block as raw bytes. The array's length is itself the count of banks, with no
 * spare entries, so Save writes all of it.
 */
#include "storage/store/map_table.h"

#include <bit>

#include "foundation/base/errors.h"

namespace kr {

static_assert(std::endian::native == std::endian::little);

namespace {

// More object data banks than block file names can number.
constexpr std::int64_t kMaxMapEntries = 99999;

std::uint32_t* MapEntries(const TRecordArray& array) {
  return static_cast<std::uint32_t*>(array.Data());
}

}  // namespace

TKrsMapTable::TKrsMapTable() = default;

std::uint32_t TKrsMapTable::Get(std::uint32_t bank) const {
  if (bank == 0 || bank > Count()) return 0;
  return MapEntries(FEntries)[bank - 1];
}

void TKrsMapTable::Set(std::uint32_t bank, std::uint32_t freeClusters) {
  if (bank == 0 || bank > kMaxMapEntries) RaiseErrorFmt("Недопустимый номер банка %u", {bank});
  // The bank must already have an entry for an equal value to be skipped: with 3 entries, setting
  // bank 5 to 0 still grows the array to 5.
  if (bank <= Count() && Get(bank) == freeClusters) return;
  FModified = true;
  if (bank > Count()) FEntries.SetCount(static_cast<int>(bank));
  MapEntries(FEntries)[bank - 1] = freeClusters;
}

void TKrsMapTable::Clear() {
  FEntries.Clear();
  FModified = false;
}

void TKrsMapTable::Load(TKrsMapBlock& map) {
  Clear();
  const std::int64_t size = map.TotalSize();
  if (size % 4 != 0)
    RaiseErrorFmt("Повреждена карта банков: размер %d байт не кратен 4", {size});
  if (size / 4 > kMaxMapEntries)
    RaiseErrorFmt("Повреждена карта банков: %d записей больше допустимого", {size / 4});
  FEntries.SetCount(static_cast<int>(size / 4));
  if (size > 0) map.ReadAt(FEntries.Data(), size, 0);
}

void TKrsMapTable::Save(TKrsMapBlock& map) {
  if (Count() > 0) map.WriteAt(FEntries.Data(), std::int64_t{Count()} * 4, 0);
  FModified = false;
}

std::uint32_t TKrsMapTable::ReadStored(TKrsMapBlock& map, std::uint32_t bank) {
  // Without this test bank - 1 would wrap to 0xFFFFFFFF; bank 3 reads the 4 bytes from offset 8.
  if (bank == 0) return 0;
  std::uint32_t value = 0;
  map.ReadAt(&value, 4, std::int64_t{bank - 1} * 4);
  return value;
}

}  // namespace kr
