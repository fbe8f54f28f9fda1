// Pointer lists that free their items by an ownership mode.
//
// TObjList is the run-time pointer list (0-based) whose deletion notification frees the item
// that leaves the list: deleted, removed, cut off by a lower count, overwritten in its slot,
// cleared, or still in the list when the list is destroyed. Extracting and taking an item out
// never frees it. TIndexList is the same list seen 1-based, with index checks.
//
// Every container of the foundation frees through FreeByOwnMode, so an ownership mode means the
// same thing everywhere:
//   0  nothing is done;
//   1  the item is a TObject (or a class derived from it) and is deleted; the pointer stored must
//      be the address of its TObject part, which is what a single-inheritance descendant's
//      pointer converts to;
//   2  the item is a cell, freed by FreeCellAndNil;
//   3  the item is a cell tree, freed by FreeCellTree;
//   4  the item is raw memory from std::malloc (or calloc, realloc), freed by std::free.
// The all-ones pointer value (-1) is a marker some callers store; it is never freed.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/containers/root_object.h"
#include "platform/list.h"

namespace kr {

using plat::lnAdded;
using plat::lnDeleted;
using plat::lnExtracted;
using plat::TListNotification;

using TOwnMode = std::uint8_t;
inline constexpr TOwnMode omNone = 0;
inline constexpr TOwnMode omObject = 1;
inline constexpr TOwnMode omCell = 2;
inline constexpr TOwnMode omCellTree = 3;
inline constexpr TOwnMode omMemory = 4;

// Raises for a mode outside 0..4.
void CheckOwnMode(TOwnMode mode);

// Frees the item as the mode says; nil and the all-ones value are left alone.
void FreeByOwnMode(TOwnMode mode, void* item);

// The pointer value -1 (all bits set).
inline bool IsAllOnesPointer(const void* item) {
  return reinterpret_cast<std::uintptr_t>(item) == ~std::uintptr_t{0};
}

// Called with an item about to be freed and the notification that removes it; setting the
// item to nil keeps it alive.
using TOnFreeItem = std::function<void(void*& item, TListNotification action)>;

class TObjList : public plat::TList {
 public:
  // Create: mode 0, the list frees nothing.
  TObjList();
  // CreateOwning: the list frees its items by the mode.
  explicit TObjList(TOwnMode mode);
  // Frees the items still held. A descendant that overrides Notify or FreeItem and wants them
  // called for those items clears the list in its own destructor.
  ~TObjList() override;

  TOwnMode OwnMode() const { return FOwnMode; }
  void SetOwnMode(TOwnMode mode);

  TOnFreeItem OnFreeItem;

  // The item, or nil when the index is at or past the count.
  void* ItemOrNil(int index) const;
  // Raises the count to n when it is lower (new slots nil).
  void EnsureCount(int n);
  // Removes the slot at the index without freeing its item and returns the item.
  void* ExtractAt(int index);
  // Raises the count to index + 1 when needed, then stores the item (a replaced item is freed).
  void PutExtending(int index, void* item);
  // Returns the item and empties its slot without freeing the item.
  void* TakeAt(int index);

 protected:
  // The deletion of an item that is neither nil nor -1 frees it through FreeItem; the other
  // notifications do nothing.
  void Notify(void* ptr, TListNotification action) override;
  // OnFreeItem first (it may keep the item); an item still not nil is freed by the mode.
  virtual void FreeItem(void* item, TListNotification action);

 private:
  TOwnMode FOwnMode = omNone;
  bool FTaking = false;  // set while TakeAt empties a slot
};

// A TObjList addressed 1-based: positions run from LowIndex (1) to GetCount. Index errors are
// the list's ("List index out of bounds (%d)" with the position asked).
class TIndexList : public TObjList {
 public:
  using TObjList::TObjList;

  static constexpr int LowIndex() { return 1; }
  // The number of items, which is also the highest valid position.
  int GetCount() const { return Count(); }

  // Appends; returns the new position.
  virtual int Add(void* item);
  // Inserts so that the item ends at the position (1..count + 1).
  virtual void Insert(int position, void* item);

  void* GetItem(int index) const;
  // A replaced item is freed by the mode; storing the item the slot already holds does nothing.
  void SetItem(int index, void* item);
  // Removes the item (freed by the mode).
  void Delete(int index);
  // Removes the item without freeing it and returns it.
  void* ExtractAt(int index);
  // Removes the first slot holding the item (freed by the mode); its former position, 0 when
  // absent.
  int Remove(void* item);
  // The first position holding the item, 0 when absent.
  int IndexOf(const void* item) const;
  // The first or last item, nil when the list is empty.
  void* First() const;
  void* Last() const;
  // Removes the first or last item without freeing it and hands it to the caller. An empty list
  // gives nil when tolerateEmpty is set, else raises the list's index error.
  void* PopFirst(bool tolerateEmpty);
  void* PopLast(bool tolerateEmpty);

  // True when 1 <= index <= count and, when mustBeAssigned, the item is not nil. Otherwise
  // raises "TIndexList.CheckIndex: неверный индекс" when raise is set, else gives false.
  bool CheckIndex(int index, bool mustBeAssigned, bool raise) const;
  // The item when CheckIndex(index, false, false) holds, else nil.
  void* ItemIfValid(int index) const;
  // Index 0 raises "некорректный индекс (NO_INDEX)"; an index past the count raises the count
  // to it (new slots nil). Returns true.
  bool EnsureIndex(int index);
};

}  // namespace kr
