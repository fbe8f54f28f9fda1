// The map table: the number of free data clusters of every object data bank.
//
// Entry i - 1 is the free count of object data bank i. Saved form: the whole array of 32-bit
// little-endian numbers from byte 0 of the map block's byte stream.
#pragma once

#include <cstdint>

#include "foundation/containers/record_array.h"
#include "storage/store/block_file.h"

namespace kr {

class TKrsMapTable {
 public:
  TKrsMapTable();
  TKrsMapTable(const TKrsMapTable&) = delete;
  TKrsMapTable& operator=(const TKrsMapTable&) = delete;

  // 0 beyond the entries (and for bank 0).
  std::uint32_t Get(std::uint32_t bank) const;
  // Nothing when equal; grows the array to the bank number when shorter. Bank 0 raises.
  void Set(std::uint32_t bank, std::uint32_t freeClusters);
  // A map block whose stream is not a whole number of entries raises; the table is then empty.
  void Load(TKrsMapBlock& map);
  // Writes the whole array from byte 0; clears Modified.
  void Save(TKrsMapBlock& map);
  // The entry of the bank read straight from the block (0 beyond its stream).
  static std::uint32_t ReadStored(TKrsMapBlock& map, std::uint32_t bank);
  void Clear();

  std::uint32_t Count() const { return static_cast<std::uint32_t>(FEntries.Count()); }
  bool Modified() const { return FModified; }

 private:
  TRecordArray FEntries{4};
  bool FModified = false;
};

}  // namespace kr
