/*
 * Keeps an array of untyped pointers in one malloc-family block and reports arrivals and
 * departures through the virtual Notify. Slots below FCount are in use; those from there up to
 * FCapacity may hold stale pointers. Additions to a full list call Grow, which picks a larger
 * capacity and leaves the reallocation to SetCapacity, while lowering the count goes through
 * Delete slot by slot. Notify runs after the array is updated, so an override sees the list in its
 * new state.
 */
#include "platform/list.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace kr::plat {

EListError::~EListError() = default;

// Frees the array without deleting the items one by one, so no lnDeleted is sent for those still
// present. A virtual call from here would reach TList's own Notify, not a descendant's; whoever
// needs the notifications calls Clear earlier.
TList::~TList() {
  std::free(FList);
}

void TList::Error(const char* message, int data) {
  std::string text(message);
  const auto at = text.find("%d");
  if (at != std::string::npos) text.replace(at, 2, std::to_string(data));
  throw EListError(std::move(text));
}

void TList::CheckIndex(int index) const {
  if (index < 0 || index >= FCount) Error(SListIndexError, index);
}

int TList::Add(void* item) {
  const int result = FCount;
  // A failing Grow throws before the slot is written or counted, which leaves the list as it was.
  if (result == FCapacity) Grow();
  FList[result] = item;
  ++FCount;
  if (item != nullptr) Notify(item, lnAdded);
  return result;
}

void TList::Clear() {
  // The count must drop first: SetCapacity refuses a capacity below FCount.
  SetCount(0);
  SetCapacity(0);
}

void TList::Delete(int index) {
  CheckIndex(index);
  void* item = FList[index];
  // Lowered before the move, so that FCount - index is the number of slots behind the removed one:
  // with 5 items and index 1, 4 - 1 = 3 slots shift down.
  --FCount;
  if (index < FCount) {
    std::memmove(FList + index, FList + index + 1, sizeof(void*) * static_cast<size_t>(FCount - index));
  }
  if (item != nullptr) Notify(item, lnDeleted);
}

void TList::Exchange(int index1, int index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  std::swap(FList[index1], FList[index2]);
}

TList* TList::Expand() {
  if (FCount == FCapacity) Grow();
  return this;
}

void* TList::Extract(void* item) {
  const int index = IndexOf(item);
  if (index < 0) return nullptr;
  return ExtractSlot(index);
}

void* TList::ExtractSlot(int index) {
  CheckIndex(index);
  void* item = FList[index];
  // An empty slot makes Delete skip lnDeleted, so the item is reported once, as lnExtracted.
  FList[index] = nullptr;
  Delete(index);
  Notify(item, lnExtracted);
  return item;
}

void* TList::First() const {
  return Get(0);
}

void* TList::Last() const {
  // On an empty list this asks for index -1, which CheckIndex refuses.
  return Get(FCount - 1);
}

int TList::IndexOf(const void* item) const {
  for (int i = 0; i < FCount; ++i) {
    if (FList[i] == item) return i;
  }
  return -1;
}

void TList::Insert(int index, void* item) {
  // Not CheckIndex, because index == FCount is valid here and appends.
  if (index < 0 || index > FCount) Error(SListIndexError, index);
  if (FCount == FCapacity) Grow();
  if (index < FCount) {
    std::memmove(FList + index + 1, FList + index, sizeof(void*) * static_cast<size_t>(FCount - index));
  }
  FList[index] = item;
  ++FCount;
  if (item != nullptr) Notify(item, lnAdded);
}

void TList::Move(int curIndex, int newIndex) {
  if (curIndex == newIndex) return;
  CheckIndex(curIndex);
  CheckIndex(newIndex);
  void* item = FList[curIndex];
  // Only the slots between the two positions shift: moving 1 to 3 in A B C D gives A C D B.
  if (curIndex < newIndex) {
    std::memmove(FList + curIndex, FList + curIndex + 1,
                 sizeof(void*) * static_cast<size_t>(newIndex - curIndex));
  } else {
    std::memmove(FList + newIndex + 1, FList + newIndex,
                 sizeof(void*) * static_cast<size_t>(curIndex - newIndex));
  }
  FList[newIndex] = item;
}

void TList::Pack() {
  int kept = 0;
  for (int i = 0; i < FCount; ++i) {
    // kept never runs ahead of i, so compacting in place loses nothing and keeps the order.
    if (FList[i] != nullptr) FList[kept++] = FList[i];
  }
  FCount = kept;
}

int TList::Remove(void* item) {
  const int index = IndexOf(item);
  if (index >= 0) Delete(index);
  return index;
}

void TList::Sort(const TListSortCompare& compare) {
  if (FCount < 2) return;
  // Sorted in a copy: a comparison that raises leaves the list as it was.
  std::vector<void*> items(FList, FList + FCount);
  std::stable_sort(items.begin(), items.end(),
                   [&compare](void* a, void* b) { return compare(a, b) < 0; });
  std::copy(items.begin(), items.end(), FList);
}

void TList::SetCapacity(int newCapacity) {
  if (newCapacity < 0 || newCapacity < FCount || newCapacity > MaxListSize) Error(SListCapacityError, newCapacity);
  if (newCapacity == FCapacity) return;
  if (newCapacity == 0) {
    std::free(FList);
    FList = nullptr;
  } else {
    void* grown = std::realloc(FList, sizeof(void*) * static_cast<size_t>(newCapacity));
    // A failed realloc leaves the old block allocated, and FList still points to it.
    if (grown == nullptr) throw std::bad_alloc();
    FList = static_cast<void**>(grown);
  }
  FCapacity = newCapacity;
}

void TList::SetCount(int newCount) {
  if (newCount < 0 || newCount > MaxListSize) Error(SListCountError, newCount);
  if (newCount > FCapacity) SetCapacity(newCount);
  if (newCount > FCount) {
    // Slots past the count can still hold pointers of items deleted earlier; they must read as
    // nil.
    std::memset(FList + FCount, 0, sizeof(void*) * static_cast<size_t>(newCount - FCount));
    FCount = newCount;
  } else {
    // One by one, so that the list is whole whenever a deleted item is notified.
    while (FCount > newCount) Delete(FCount - 1);
  }
}

void* TList::Get(int index) const {
  CheckIndex(index);
  return FList[index];
}

void TList::Put(int index, void* item) {
  CheckIndex(index);
  void* old = FList[index];
  // Storing the same pointer again must not report it as deleted and then added.
  if (item == old) return;
  FList[index] = item;
  if (old != nullptr) Notify(old, lnDeleted);
  if (item != nullptr) Notify(item, lnAdded);
}

// From an empty list, successive calls give capacities 4, 8, 12, 28, 44, 60, 76 and 95.
void TList::Grow() {
  int delta;
  if (FCapacity > 64) {
    delta = FCapacity / 4;
  } else if (FCapacity > 8) {
    delta = 16;
  } else {
    delta = 4;
  }
  // Near the limit the list takes what is left; a full list of MaxListSize raises.
  int target = FCapacity >= MaxListSize - delta ? MaxListSize : FCapacity + delta;
  // True only at MaxListSize; asking for one more makes SetCapacity raise the capacity error.
  if (target == FCapacity) target = FCapacity + 1;
  SetCapacity(target);
}

void TList::Notify(void* ptr, TListNotification action) {}

}  // namespace kr::plat
