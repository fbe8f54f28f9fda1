// List values: the one cursor through which functionals, the data engine and the list modifiers
// see a list attribute, whichever way it is stored. A list is an ordered collection of elements;
// each element is a value atom and, in a keyed list, a key atom. Elements stand in ascending key
// order; a new element follows the elements with an equal key.
//
//   TListVal        the cursor: position (0-based; Count() is the append position; a new inner
//                   list stands at -1, before its first element), the
//                   current key and value, insertion in key order, deletion at the position,
//                   locate by key and value, relative moves, a position stack
//   TListValEx      keeps the current key and value atoms per position
//   TInnerListVal   a list kept inside the owning object (element kind 1), worked on in a scratch
//                   copy of the stored node; the owner writes the copy back
//   TOuterListVal   a list kept in the list store (element kind 2, data_list.h) under its list
//                   id (IDL); it writes through its cursor into the session's write state, and
//                   the owner keeps only the IDL
//
// Inner list (under the attribute node of the owning object, or at the root of a scratch tree):
//   child p + 1 of the list node    element p (0-based): a container
//     child 1                       the key atom's raw bytes (keyed lists only)
//     child 2                       the value atom's raw bytes
//   the element count is the child count of the list node.
// Outer list element (the page layout belongs to data_list.h), by the search mode of the root
// page:
//   1 (every list an outer list value makes)  key cell: the key's raw bytes (none for an unkeyed
//                                             list); data cell: the value's raw bytes (none for
//                                             an empty value); ordered by key, then by value
//   0 (lists made otherwise)                  a keyed list as above; an unkeyed list keeps the
//                                             value's bytes as its key cell and no data cell
//
// Locate modes (the answer is whether an element was found; modes 2 and 3 only position):
//   0  the first element with the key (and the value); not found: the first element with a
//      greater key, or the append position
//   1  the last element with the key (and the value); not found: the last element with a
//      smaller key, or 0
//   2  the last element with a smaller key, or 0
//   3  just after the last element with a key not greater (the insert position), or 0
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/values/value_tree.h"

namespace kr {

class TDataList;

class TListVal : public TUnitaryVal {
 public:
  KR_CLASS(TListVal, TUnitaryVal)
  ~TListVal() override;

  // --- the cursor (virtual, in this order) ---
  // Whether the list keeps no keys.
  virtual bool IsUnkeyed() { return KeyType == nullptr; }
  virtual int Count() = 0;
  // The atoms of the element at the position (owned by the list, valid until it moves or
  // changes); nil without an element there. The key is nil for an unkeyed list.
  virtual TAtomValue* CurrentValue() = 0;
  virtual TAtomValue* CurrentKey() = 0;
  virtual int Position() = 0;
  // 0 .. Count() (the append position); anything else raises.
  virtual void SetPosition(int position) = 0;
  // Inserts in key order. A unique list refuses a second element with an equal set key
  // (TTR_List_Unique_Violation), except while the session re-executes stored transactions:
  // then it logs "Нарушение уникальности списка... key=%s val=%s" and inserts.
  virtual void Insert(const TAtomValue* key, const TAtomValue* value);
  // Deletes the element at the position; the position stays, at most on the new last element.
  virtual void DeleteCurrent() = 0;
  // See the modes above; any other mode raises ("CASE OUT OF RANGE: Mode", or for a list of
  // search mode 1 "Алгоритмическая ошибка ... KeyDataMode_Find").
  virtual bool Locate(int mode, const TAtomValue* key, const TAtomValue* value) = 0;
  // Moves by delta within 0 .. Count() - 1; answers the steps made.
  virtual int Move(int delta) = 0;
  // Raise "Count = 0" on an empty list.
  virtual void First() = 0;
  virtual void Last() = 0;
  virtual void PushPosition() = 0;
  virtual void PopPosition() = 0;
  // Called when every element was deleted. An outer list that still has elements raises
  // "count <> 0"; an empty one of search mode 0 gives its pages back. Nothing in the base.
  virtual void FreeStorage() {}
  // While a snapshot is held an outer list reads its elements as they were when it began and
  // refuses to change them; nothing for other lists.
  virtual void BeginSnapshot() {}
  virtual void EndSnapshot() {}

  // The name other callers know FreeStorage by.
  void ListCleared() { FreeStorage(); }

  // --- TCustomVal ---
  // "Count=%d"; with elements, that line and one line "%s  /  %s" (key text, value text,
  // "[nil]" for a missing atom) per element, each ended by a line break. The position stays.
  void DoGetText(std::string& text) override;
  // One element per line: "value<tab>key" (both trimmed; an unkeyed list drops the key) or a
  // whole line as the value; parsed by the list's atoms and inserted into what the list holds.
  // An empty part gives an atom without value; blank lines are passed over.
  void DoSetText(std::string_view text) override;
  bool DoIsEmpty() override { return Count() == 0; }
  void DeleteAll() override;
  void CopyAttributes(const TCustomVal& source) override;

  // --- non-virtual ---
  bool HasKey() { return !IsUnkeyed(); }
  // An element stands at the position.
  bool HasPosition();
  bool IsAtLast() { return Position() >= Count() - 1; }
  bool IsAtFirst() { return Position() == 0; }
  // Without strict, the last element steps on to the append position (answering true);
  // otherwise true only when a step was made.
  bool Next(bool strict = false);
  // True when a step back was made.
  bool Prev() { return Move(-1) == -1; }
  bool LocateKey(const TAtomValue* key) { return Locate(0, key, nullptr); }
  // Deletes the element that Locate mode 0 finds for key and value; when there is none raises
  // "элемент не найден" with fail set, else deletes nothing. Answers whether it deleted.
  bool LocateAndDelete(const TAtomValue* key, const TAtomValue* value, bool fail);
  // A new atom of the element (key) class, filled from the element at the position when asked;
  // the key is nil for a list without key type.
  std::unique_ptr<TAtomValue> NewValueAtom(bool fill);
  std::unique_ptr<TAtomValue> NewKeyAtom(bool fill);
  // The same wrapped in atom-kind values that carry the list's value method.
  std::unique_ptr<TAtomVal> GetValueVal();
  std::unique_ptr<TAtomVal> GetKeyVal();

  TType* KeyType = nullptr;
  std::uint8_t KeyComplex = 0;
  std::uint8_t Unique = 0;
  // "%s(idt=%d).%s(ida=%d)" of the owning type and attribute; named in the list store's lines.
  std::string Name;

 protected:
  // The uniqueness check that every Insert runs before it stores anything.
  void CheckUnique(const TAtomValue* key, const TAtomValue* value);
};

// A list that keeps the atoms of the current element per position.
class TListValEx : public TListVal {
 public:
  KR_CLASS(TListValEx, TListVal)
  TListValEx() = default;
  ~TListValEx() override;

  void Insert(const TAtomValue* key, const TAtomValue* value) override;
  void DeleteCurrent() override { MarkStale(); }
  // Drops both current atoms.
  void DoClear() override;
  void ResetCache() override { MarkStale(); }

  TAtomValue* EnsureValueAtom();
  TAtomValue* EnsureKeyAtom();

 protected:
  // Locate by walking the elements from the first on; the positions it leaves are those of the
  // modes above, so that a list of any storage answers alike.
  bool ScanLocate(int mode, const TAtomValue* key, const TAtomValue* value);
  void MarkStale() {
    FValuePos = -1;
    FKeyPos = -1;
  }

  std::unique_ptr<TAtomValue> FValueAtom;
  std::unique_ptr<TAtomValue> FKeyAtom;
  int FValuePos = -1;
  int FKeyPos = -1;
};

class TInnerListVal : public TListValEx {
 public:
  KR_CLASS(TInnerListVal, TListValEx)
  // An empty list over a scratch tree of its own.
  TInnerListVal();
  ~TInnerListVal() override;

  // Over the point's node: with take the list keeps the point (and writes through it), else a
  // clone of it.
  static std::unique_ptr<TInnerListVal> Create(std::unique_ptr<THDSPoint>& point, bool take);
  static std::unique_ptr<TInnerListVal> CreateEmpty();
  // Over a scratch tree holding a copy of the point's node.
  static std::unique_ptr<TInnerListVal> CreateCopyOf(THDSPoint& point);

  int Count() override;
  TAtomValue* CurrentValue() override;
  TAtomValue* CurrentKey() override;
  int Position() override { return FPosition; }
  // Raises "невозможно установить заданную позицию" outside 0 .. Count().
  void SetPosition(int position) override;
  void Insert(const TAtomValue* key, const TAtomValue* value) override;
  void DeleteCurrent() override;
  bool Locate(int mode, const TAtomValue* key, const TAtomValue* value) override;
  int Move(int delta) override;
  void First() override;
  void Last() override;
  void PushPosition() override { FPositions.push_back(FPosition); }
  void PopPosition() override;

  // Reads a copy of the node (the list never writes into the stored object).
  void DoLoadFromPoint(std::unique_ptr<THDSPoint>& point, bool take) override;
  // The node receives the elements inline, in this list's order.
  void DoSaveToPoint(THDSPoint& point) override;
  // The list becomes empty: a new scratch tree, no position.
  void DoClear() override;
  // The elements of any list, in its order, over a new scratch tree.
  void Assign(TCustomVal& source, bool deep) override;

  // The point on the list node (the root of a scratch tree unless made over a given point).
  std::unique_ptr<THDSPoint> Point;

 private:
  THDSPoint& WritablePoint();
  // Loads part 1 (key) or 2 (value) of element p into the atom.
  void LoadElementPart(TAtomValue& atom, int position, std::uint32_t part);

  std::vector<int> FPositions;
  int FPosition = -1;
};

class TOuterListVal : public TListValEx {
 public:
  KR_CLASS(TOuterListVal, TListValEx)
  TOuterListVal();
  ~TOuterListVal() override;
  static std::unique_ptr<TOuterListVal> Create(std::uint32_t idl);

  bool IsUnkeyed() override;
  int Count() override;
  TAtomValue* CurrentValue() override;
  TAtomValue* CurrentKey() override;
  int Position() override;
  void SetPosition(int position) override;
  // Makes the stored list (search mode 1) in the session's write state on the first insert.
  void Insert(const TAtomValue* key, const TAtomValue* value) override;
  void DeleteCurrent() override;
  bool Locate(int mode, const TAtomValue* key, const TAtomValue* value) override;
  int Move(int delta) override;
  void First() override;
  void Last() override;
  void PushPosition() override;
  void PopPosition() override;
  // An empty list of search mode 0 gives its pages back and forgets its IDL.
  void FreeStorage() override;
  void BeginSnapshot() override;
  void EndSnapshot() override;

  // The node's 4 bytes are the IDL.
  void DoLoadFromPoint(std::unique_ptr<THDSPoint>& point, bool take) override;
  // The node receives the elements inline (for readers that do not reach the list store).
  void DoSaveToPoint(THDSPoint& point) override;
  // Forgets the IDL (the stored list stays).
  void DoClear() override;
  void ResetCache() override;
  bool IsUnset() override { return IDL == 0; }
  // Shares the source's stored list.
  void Assign(TCustomVal& source, bool deep) override;

  // The search mode of the stored list; 1 without one (the mode it will be made with).
  std::uint32_t SearchMode();

  std::uint32_t IDL = 0;

 private:
  // The cursor on the IDL, made on first use; nil without IDL.
  TDataList* Cursor();
  void InstallCursor(std::unique_ptr<TDataList> cursor);
  void DropCursor();
  // An unkeyed list of search mode 0 keeps its values in the key cells.
  bool ValueInKeyCell();
  // The list's own binary search of search mode 1.
  bool LocateOwn(int mode, const TAtomValue* key, const TAtomValue* value);
  // The given key / value against the element at the cursor's position: -1, 0, 1.
  int CompareKeyAt(const TAtomValue* key);
  int CompareValueAt(const TAtomValue* value);
  int CompareElementAt(const TAtomValue* key, const TAtomValue* value);
  // The cursor's comparisons of cells.
  int CompareKeyCells(PConstCell a, PConstCell b);
  bool SameDataCells(PConstCell a, PConstCell b);
  // A cell's raw bytes into the atom; a missing or empty cell leaves it without value.
  void LoadCell(TAtomValue& atom, PConstCell cell);

  std::unique_ptr<TDataList> FCursor;
  int FSearchMode = -1;  // read once per cursor
  std::vector<int> FPositions;
  // Per BeginSnapshot: whether the cursor began one (a list without IDL has none to begin).
  std::vector<bool> FSnapshots;
  // Comparison atoms, made on first use: two of the element class, two of the key class.
  std::unique_ptr<TAtomValue> FCmpValue[2];
  std::unique_ptr<TAtomValue> FCmpKey[2];
};

}  // namespace kr
