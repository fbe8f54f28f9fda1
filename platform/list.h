// The run-time library's pointer list: a growable array of untyped pointers that tells its
// descendants (through Notify) when an item is added, extracted or deleted.
//
// Indices are 0-based. A bad index, count or capacity raises EListError ("List index out of
// bounds (%d)" and its two sisters). Count and capacity never exceed MaxListSize.
#pragma once

#include <functional>

#include "platform/exception.h"
#include "platform/object.h"

namespace kr::plat {

enum TListNotification { lnAdded, lnExtracted, lnDeleted };

class EListError : public Exception {
 public:
  using Exception::Exception;
  ~EListError() override;
};

// <0 when item1 sorts before item2, 0 when they are equal, >0 when it sorts after.
using TListSortCompare = std::function<int(void* item1, void* item2)>;

class TList : public TObject {
 public:
  // The largest count and capacity: far below what an i32 count and the byte size of the
  // array can hold.
  static constexpr int MaxListSize = 134217727;

  TList() = default;
  TList(const TList&) = delete;
  TList& operator=(const TList&) = delete;
  ~TList() override;

  // Appends; returns the new item's index.
  int Add(void* item);
  // Count 0 (each item deleted, last first), then capacity 0.
  virtual void Clear();
  void Delete(int index);
  void Exchange(int index1, int index2);
  // Grows the capacity when the list is full.
  TList* Expand();
  // Removes the first slot holding the item without the deletion notification (the extraction
  // notification is sent); returns the item, or nil when it is not in the list.
  void* Extract(void* item);
  // The first or last item; an empty list raises the index error.
  void* First() const;
  void* Last() const;
  // The first slot holding the item, -1 when none does.
  int IndexOf(const void* item) const;
  // index in 0..Count.
  void Insert(int index, void* item);
  // Moves the item at curIndex so that it ends at newIndex (both in 0..Count-1); no
  // notification is sent.
  void Move(int curIndex, int newIndex);
  // Removes every nil slot.
  void Pack();
  // Deletes the first slot holding the item; returns its former index, -1 when absent.
  int Remove(void* item);
  // Reorders the items by compare; no notification is sent.
  void Sort(const TListSortCompare& compare);

  int Capacity() const { return FCapacity; }
  // Below the count or above MaxListSize raises the capacity error.
  void SetCapacity(int newCapacity);
  int Count() const { return FCount; }
  // Raising the count adds nil slots; lowering it deletes the items past the new count, last
  // first. Negative or above MaxListSize raises the count error.
  void SetCount(int newCount);
  void* Get(int index) const;
  // Stores the item; when it differs from the slot's item, the old one (when not nil) gets the
  // deletion notification and the new one (when not nil) the addition notification.
  void Put(int index, void* item);
  // The slots themselves, Count of them (nil for an empty list).
  void* const* List() const { return FList; }

  // Raises EListError with the message, "%d" replaced by data.
  [[noreturn]] static void Error(const char* message, int data);

  static constexpr const char* SListIndexError = "List index out of bounds (%d)";
  static constexpr const char* SListCapacityError = "List capacity out of bounds (%d)";
  static constexpr const char* SListCountError = "List count out of bounds (%d)";

 protected:
  // The growth rule: +4 while the capacity is at most 8, +16 up to 64, a quarter above.
  virtual void Grow();
  // Called after an item entered the list (lnAdded) or left it (lnExtracted, lnDeleted). The
  // base does nothing. Nil items are only notified by Extract.
  virtual void Notify(void* ptr, TListNotification action);

  // Takes the slot at index out without the deletion notification and sends the extraction
  // notification; returns its item.
  void* ExtractSlot(int index);

 private:
  void CheckIndex(int index) const;

  void** FList = nullptr;
  int FCount = 0;
  int FCapacity = 0;
};

}  // namespace kr::plat
