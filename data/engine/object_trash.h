// The object trash: deleted top-level objects wait here until they are released for good.
//
// The trash list is the value of the declaration's trash attribute (a superclass attribute, found
// by its GUID) in object 1: an unkeyed outer list of object addresses, made by its first insert
// and therefore ordered by address, so releasing works from the smallest address. An object in
// the trash has header byte 30 set (the deleted byte 28 is set by the deletion triggers).
//
// The trash belongs to the data engine; every use is bracketed by Enter and Leave (nesting
// allowed), which also hold the trash's lock, so one thread at a time works on the list. The
// outermost Enter opens the list, the matching Leave drops it and, when the list got its storage
// in between, writes the new list id into object 1.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "data/values/list_values.h"
#include "data/values/value_tree.h"
#include "foundation/jobs/sys_log.h"

namespace kr {

// The trash's log channel, "omDObjTrash".
const TSysLog& ObjTrashLog();

// --- the trash ------------------------------------------------------------------------------------

// Object header bytes of the trash and the deletion triggers.
inline constexpr std::uint32_t kHeaderCascadeDeleted = 29;
inline constexpr std::uint32_t kHeaderInTrash = 30;

// At most this many objects are released by one Clear.
inline constexpr std::int32_t kTrashClearCap = 1000;

class TDObjTrashParams : public TObject {
 public:
  TDObjTrashParams(std::int32_t clearMinimum, std::int32_t keepMinimum)
      : ClearMinimum(clearMinimum), KeepMinimum(keepMinimum) {}
  std::int32_t ClearMinimum;
  std::int32_t KeepMinimum;
};

class TDObjTrash : public TObject {
 public:
  explicit TDObjTrash(std::unique_ptr<TDObjTrashParams> params);
  ~TDObjTrash() override;
  TDObjTrash(const TDObjTrash&) = delete;
  TDObjTrash& operator=(const TDObjTrash&) = delete;

  // Bracket every use; both work in the calling thread's session. Enter raises
  // "Атрибут корзины не найден" when the declaration has no trash attribute; Leave without Enter
  // raises "алгоритмическая ошибка".
  void Enter();
  void Leave();
  // Needs an open trash ("некорректный доступ к корзине " outside Enter/Leave).
  int Count();

  // Puts a deleted top-level object into the trash (header byte 30 set, address inserted).
  void Put(TStructVal& object);
  // Takes the object out (header byte 30 cleared, address deleted; "элемент не найден" when the
  // list does not hold it).
  void Remove(TStructVal& object);
  // Whether the count exceeds keep minimum + clear minimum.
  bool NeedsClearing();
  // Releases what lies above the keep minimum (at most kTrashClearCap) when clearing is needed;
  // answers how many were sent, 0 when none.
  std::int32_t Clear();
  // Releases up to n objects from the smallest address on, each by a TDisappearObj executed in
  // the current session; answers how many.
  std::int32_t Release(std::int32_t n);

  const TDObjTrashParams& Params() const { return *FParams; }
  int Depth() const { return FDepth; }

 private:
  // Enter and Leave around a piece of work; an error drops the bracket without writing.
  template <class F>
  auto Within(F&& work);
  void RequireOpen();
  // Drops the list and leaves the lock; writes nothing.
  void Abandon();

  std::recursive_mutex FLock;
  int FDepth = 0;
  std::int32_t FTrashIDA = 0;
  std::unique_ptr<TOuterListVal> FList;
  bool FNewList = false;
  std::unique_ptr<TDObjTrashParams> FParams;
};

}  // namespace kr
