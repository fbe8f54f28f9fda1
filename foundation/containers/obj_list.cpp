/*
 * Ties the freeing of items to the list's own notifications. When a slot is reported deleted,
 * Notify passes the pointer to FreeItem, which calls the OnFreeItem hook and then FreeByOwnMode;
 * TakeAt sets FTaking to keep that path shut while it empties a slot. TIndexList checks 1-based
 * positions and hands position - 1 to TObjList.
 */
#include "foundation/containers/obj_list.h"

#include <cstdlib>
#include <string>

#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/base/errors.h"

namespace kr {

void CheckOwnMode(TOwnMode mode) {
  if (mode > omMemory) RaiseErrorFmt("Недопустимый режим владения (%d)", {mode});
}

void FreeByOwnMode(TOwnMode mode, void* item) {
  if (item == nullptr || IsAllOnesPointer(item)) return;
  switch (mode) {
    case omObject:
      // The stored pointer must be the object's TObject address, since the void pointer is cast
      // back without any adjustment.
      delete static_cast<TObject*>(item);
      break;
    case omCell: {
      PCell cell = static_cast<PCell>(item);
      FreeCellAndNil(cell);
      break;
    }
    case omCellTree: {
      PCellTree tree = static_cast<PCellTree>(item);
      FreeCellTree(tree);
      break;
    }
    case omMemory:
      std::free(item);
      break;
    default:
      break;
  }
}

// TObjList

TObjList::TObjList() = default;

TObjList::TObjList(TOwnMode mode) {
  SetOwnMode(mode);
}

TObjList::~TObjList() {
  // Done here because once the base destructor runs, virtual calls no longer reach this class's
  // Notify, and owned items would not be freed.
  Clear();
}

void TObjList::SetOwnMode(TOwnMode mode) {
  CheckOwnMode(mode);
  FOwnMode = mode;
}

void TObjList::Notify(void* ptr, TListNotification action) {
  if (action == lnDeleted && ptr != nullptr && !IsAllOnesPointer(ptr) && !FTaking) {
    FreeItem(ptr, action);
  }
}

void TObjList::FreeItem(void* item, TListNotification action) {
  // The hook runs first, while the item is still alive.
  if (OnFreeItem) OnFreeItem(item, action);
  if (item != nullptr) FreeByOwnMode(FOwnMode, item);
}

void* TObjList::ItemOrNil(int index) const {
  return index >= Count() ? nullptr : Get(index);
}

void TObjList::EnsureCount(int n) {
  if (Count() < n) SetCount(n);
}

void* TObjList::ExtractAt(int index) {
  // The slot at the index itself, even when an earlier slot holds the same pointer.
  return ExtractSlot(index);
}

void TObjList::PutExtending(int index, void* item) {
  // The range is checked before index + 1 is formed, so the sum cannot overflow. With 2 items and
  // index 5 the list grows to 6.
  if (index < 0 || index >= MaxListSize) Error(SListIndexError, index);
  EnsureCount(index + 1);
  Put(index, item);
}

void* TObjList::TakeAt(int index) {
  void* item = Get(index);
  struct Restore {
    bool& flag;
    ~Restore() { flag = false; }
  } restore{FTaking};
  // The flag stops the replaced pointer from being freed just as the caller receives it, and
  // Restore clears it even when Put raises. The slot stays, holding nil, so later items keep their
  // indexes.
  FTaking = true;
  Put(index, nullptr);
  return item;
}

// TIndexList

int TIndexList::Add(void* item) {
  return TObjList::Add(item) + 1;
}

void TIndexList::Insert(int position, void* item) {
  // Count + 1 is allowed and appends.
  if (position < 1 || position > Count() + 1) Error(SListIndexError, position);
  TObjList::Insert(position - 1, item);
}

void* TIndexList::GetItem(int index) const {
  if (index < 1 || index > Count()) Error(SListIndexError, index);
  return Get(index - 1);
}

void TIndexList::SetItem(int index, void* item) {
  if (index < 1 || index > Count()) Error(SListIndexError, index);
  Put(index - 1, item);
}

void TIndexList::Delete(int index) {
  if (index < 1 || index > Count()) Error(SListIndexError, index);
  TObjList::Delete(index - 1);
}

void* TIndexList::ExtractAt(int index) {
  if (index < 1 || index > Count()) Error(SListIndexError, index);
  return TObjList::ExtractAt(index - 1);
}

int TIndexList::Remove(void* item) {
  return TObjList::Remove(item) + 1;
}

int TIndexList::IndexOf(const void* item) const {
  return TObjList::IndexOf(item) + 1;
}

void* TIndexList::First() const {
  return Count() == 0 ? nullptr : Get(0);
}

void* TIndexList::Last() const {
  return Count() == 0 ? nullptr : Get(Count() - 1);
}

void* TIndexList::PopFirst(bool tolerateEmpty) {
  if (Count() == 0) {
    if (tolerateEmpty) return nullptr;
    Error(SListIndexError, 1);
  }
  // The qualified call takes a 0-based index; unqualified, it would be the 1-based version here,
  // which refuses 0.
  return TObjList::ExtractAt(0);
}

void* TIndexList::PopLast(bool tolerateEmpty) {
  if (Count() == 0) {
    if (tolerateEmpty) return nullptr;
    Error(SListIndexError, 0);
  }
  return TObjList::ExtractAt(Count() - 1);
}

bool TIndexList::CheckIndex(int index, bool mustBeAssigned, bool raise) const {
  // The range tests come first, so Get is reached only with a position inside the list.
  const bool valid =
      index >= 1 && index <= Count() && (!mustBeAssigned || Get(index - 1) != nullptr);
  if (!valid && raise) RaiseError("TIndexList.CheckIndex: неверный индекс");
  return valid;
}

void* TIndexList::ItemIfValid(int index) const {
  return CheckIndex(index, false, false) ? Get(index - 1) : nullptr;
}

bool TIndexList::EnsureIndex(int index) {
  if (index == 0) RaiseError("некорректный индекс (NO_INDEX)");
  if (index < 0) Error(SListIndexError, index);
  // A 1-based position equals the count needed to hold it: position 5 makes a list of 3 grow to 5.
  EnsureCount(index);
  return true;
}

}  // namespace kr
