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
//
// Lists are reached through a cursor (TListCursor) that the list values provide; the maker is
// installed by the list layer (SetListCursorMaker), tests install their own.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "data/value_tree.h"
#include "foundation/jobs/sys_log.h"

namespace kr {

// The trash's log channel, "omDObjTrash".
const TSysLog& ObjTrashLog();

// --- list cursors ---------------------------------------------------------------------------------

// The cursor operations of a list value that the trash and the deletion triggers use, named as the
// list values name them. Positions are 0-based; atoms handed out belong to the cursor and stay
// valid until the position changes.
class TListCursor {
 public:
  virtual ~TListCursor();
  virtual int Count() = 0;
  // Accepts 0..Count (Count: the append position).
  virtual void SetPosition(int position) = 0;
  // The value and key atoms at the position; the key is nil for an unkeyed list.
  virtual const TAtomValue* CurrentValue() = 0;
  virtual const TAtomValue* CurrentKey() = 0;
  // Inserts in key order (an outer list without storage gets its list id here).
  virtual void Insert(const TAtomValue* key, const TAtomValue* value) = 0;
  // Locates key and value (mode 0) and deletes that element; when none is found, raises
  // "элемент не найден" with fail set, else answers false.
  virtual bool LocateAndDelete(const TAtomValue* key, const TAtomValue* value, bool fail) = 0;
  virtual void DeleteCurrent() = 0;
};

// Makes a cursor working on the list value (which must outlive it).
using TListCursorMaker = std::unique_ptr<TListCursor> (*)(TListVal& list);
// Installs the maker; answers the previous one.
TListCursorMaker SetListCursorMaker(TListCursorMaker maker);
// A cursor on the list; raises "Курсор списков не подключен" when no maker is installed.
std::unique_ptr<TListCursor> MakeListCursor(TListVal& list);

// Installs a maker for a scope and puts the previous one back.
class TScopedListCursorMaker {
 public:
  explicit TScopedListCursorMaker(TListCursorMaker maker) : FPrevious(SetListCursorMaker(maker)) {}
  ~TScopedListCursorMaker() { SetListCursorMaker(FPrevious); }
  TScopedListCursorMaker(const TScopedListCursorMaker&) = delete;
  TScopedListCursorMaker& operator=(const TScopedListCursorMaker&) = delete;

 private:
  TListCursorMaker FPrevious;
};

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
  std::unique_ptr<TListCursor> FCursor;
  bool FNewList = false;
  std::unique_ptr<TDObjTrashParams> FParams;
};

}  // namespace kr
