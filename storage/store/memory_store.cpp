/*
 * Keeps objects and lists in two sparse maps. The id's kind picks the map and its index picks the
 * entry. Writes and deletes raise the kind's count, and reads use it to tell an empty slot from an
 * index not yet reached.
 */
#include "storage/store/memory_store.h"

#include "foundation/base/errors.h"
#include "platform/list.h"

namespace kr {

TMemoryKRStore::TMemoryKRStore(const TKRSParams& params) : TCustomKRStore(params) {
  SetNextIds(1, kFirstListId);
}

TMemoryKRStore::~TMemoryKRStore() = default;

bool TMemoryKRStore::ObjExists(TObjId id) {
  const TTreeList& list = ListOf(id);
  const std::uint32_t index = IdIndex(id);
  return index >= 1 && index <= list.Count && list.Items.count(index) != 0;
}

void TMemoryKRStore::ObjDelete(TObjId id) {
  TTreeList& list = ListOf(id);
  const std::uint32_t index = IdIndex(id);
  if (index < 1) plat::TList::Error(plat::TList::SListIndexError, 0);
  // Deleting past the end still extends the range: with a count of 2, deleting index 5 makes it 5,
  // so reading 3 then gives nil instead of an error.
  if (index > list.Count) list.Count = index;
  list.Items.erase(index);
}

void TMemoryKRStore::ClearData() {
  Objects.Clear();
  Lists.Clear();
}

void TMemoryKRStore::EraseFiles() { ClearData(); }

PCellTree TMemoryKRStore::DoObjRead(TObjId id) {
  TTreeList& list = ListOf(id);
  const std::uint32_t index = IdIndex(id);
  if (index < 1 || index > list.Count)
    plat::TList::Error(plat::TList::SListIndexError, static_cast<int>(index));
  const auto it = list.Items.find(index);
  // The store keeps its own tree; the reader gets a copy it may free.
  return it == list.Items.end() ? nullptr : PackCellTree(it->second.get());
}

void TMemoryKRStore::DoObjWrite(TObjId id, PConstCellTree tree) {
  TTreeList& list = ListOf(id);
  const std::uint32_t index = IdIndex(id);
  if (index < 1) plat::TList::Error(plat::TList::SListIndexError, 0);
  // Packed before anything changes, so if packing throws, the count and the old entry stay.
  TCellTreeHolder copy(PackCellTree(tree));
  if (index > list.Count) list.Count = index;
  list.Items[index] = std::move(copy);
}

}  // namespace kr
