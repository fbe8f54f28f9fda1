// The DAT table: where every stored object and list lies in the object data block.
//
// Two arrays of 32-bit global cluster numbers (block_file.h), one per id kind; the entry of an
// id is element IdIndex(id) - 1 of its kind's array, and 0 means the object is not stored.
// Saved form: the object DAT block holds ObjectCount entries and the list DAT block ListCount
// entries, each a 32-bit little-endian global cluster number, from byte 0 of the block's byte
// stream.
#pragma once

#include <cstdint>

#include "foundation/containers/record_array.h"
#include "storage/store/block_file.h"
#include "storage/store/store_communicator.h"
#include "storage/store/store_interface.h"

namespace kr {

class TKrsDatTable {
 public:
  explicit TKrsDatTable(TKrsCommunicator* communicator);
  TKrsDatTable(const TKrsDatTable&) = delete;
  TKrsDatTable& operator=(const TKrsDatTable&) = delete;

  // 0 when the index lies beyond the count of its kind (and for the ids that have no index).
  std::uint32_t Get(TObjId id) const;
  // Nothing when the entry already holds g; an id without an index raises.
  void Set(TObjId id, std::uint32_t g);
  // Reads both arrays; a block whose stream is not a whole number of entries raises, and the
  // table is left empty.
  void Load(TKrsObjDatBlock& objDat, TKrsListDatBlock& listDat);
  // Writes count x 4 bytes of each array from byte 0 of its block; clears the modified flags.
  void Save(TKrsObjDatBlock& objDat, TKrsListDatBlock& listDat);
  void Clear();

  std::uint32_t ObjectCount() const { return FObjectCount; }
  std::uint32_t ListCount() const { return FListCount; }
  bool ListsModified() const { return FListsModified; }
  bool ObjectsModified() const { return FObjectsModified; }
  // The entry of index i (1-based) of the kind; 0 beyond its count.
  std::uint32_t Entry(std::uint8_t kind, std::uint32_t index) const;

 private:
  TKrsCommunicator* FCommunicator;
  bool FListsModified = false;
  bool FObjectsModified = false;
  TRecordArray FListEntries{4};
  TRecordArray FObjectEntries{4};
  std::uint32_t FObjectCount = 0;
  std::uint32_t FListCount = 0;
};

}  // namespace kr
