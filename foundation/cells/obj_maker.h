// The record maker: the one reader and writer of records. A record is a cell tree whose fields
// are the numbered slots of NODE cells. The maker holds a tree, a current path (the NODE whose
// slots are the fields), a base path where its work starts and a stack of path lengths so that
// code can descend into a child record and come back. Field N is 1-based; 0 is the current node
// itself. A missing field reads as the default of its type.
//
// Typical write: TObjMaker m(TObjMaker::CreateNew); m.WriteInteger(1, id); m.EnterChild(3); ...;
// m.LeaveChild(); PCellTree block = m.DetachTree(true).
// Typical read: TObjMaker m(TObjMaker::CreateOn, block, false); m.ReadInteger(1); ...
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/containers/obj_list.h"
#include "foundation/containers/root_object.h"
#include "foundation/cells/route.h"

namespace kr {

class TObjMaker;
class TChildRecords;

// A class of child-record objects: makes one through its CreateOnNode constructor
// (other maker, N, M). MakerClassOf<T>() gives the class of T.
using TObjMakerClass = TObjMaker* (*)(TObjMaker* other, int n, int m);

template <class T>
TObjMakerClass MakerClassOf() {
  static_assert(std::is_base_of_v<TObjMaker, T>);
  return [](TObjMaker* other, int n, int m) -> TObjMaker* { return new T(other, n, m); };
}

// One argument of TObjMaker::WriteValues.
class TMakerValue {
 public:
  enum class TKind { Integer, Boolean, String, Cell, Maker, Object, Unsupported };

  // Integers of up to 32 bits are written as INT (unsigned 32-bit and wider ones, characters
  // and floats are not supported); bool as BOOL.
  template <class T>
    requires std::is_arithmetic_v<T>
  TMakerValue(T value) {  // NOLINT: implicit on purpose, as an argument list
    if constexpr (std::is_same_v<T, bool>) {
      Kind_ = TKind::Boolean;
      Integer_ = value ? 1 : 0;
    } else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, char> &&
                         (sizeof(T) < 4 || (sizeof(T) == 4 && std::is_signed_v<T>))) {
      Kind_ = TKind::Integer;
      Integer_ = static_cast<std::int32_t>(value);
    } else {
      Kind_ = TKind::Unsupported;
    }
  }
  TMakerValue(const char* text) : Kind_(TKind::String), Text_(text ? text : "") {}
  TMakerValue(std::string_view text) : Kind_(TKind::String), Text_(text) {}
  TMakerValue(const std::string& text) : Kind_(TKind::String), Text_(text) {}
  // A cell, taken over by the tree.
  TMakerValue(PCell cell) : Kind_(TKind::Cell), Cell_(cell) {}
  TMakerValue(std::nullptr_t) : Kind_(TKind::Cell) {}
  // A maker (its current node is copied) or any other object (written as nothing).
  TMakerValue(plat::TObject* object);

  TKind Kind() const { return Kind_; }
  std::int32_t Integer() const { return Integer_; }
  std::string_view Text() const { return Text_; }
  PCell Cell() const { return Cell_; }
  TObjMaker* Maker() const { return Maker_; }

 private:
  TKind Kind_ = TKind::Unsupported;
  std::int32_t Integer_ = 0;
  std::string_view Text_;
  PCell Cell_ = nullptr;
  TObjMaker* Maker_ = nullptr;
};

class TObjMaker : public TObject {
 public:
  // Constructor tags, named after the constructors they choose.
  struct TCreateNew {};
  struct TCreateOn {};
  struct TCreateWithTree {};
  struct TCreateOnNode {};
  static constexpr TCreateNew CreateNew{};
  static constexpr TCreateOn CreateOn{};
  static constexpr TCreateWithTree CreateWithTree{};
  static constexpr TCreateOnNode CreateOnNode{};

  // Create: no tree; BasePath and Path the shared empty route.
  TObjMaker();
  // CreateNew: owns a new tree without user data.
  explicit TObjMaker(TCreateNew);
  // CreateOn: works on the given tree, owning it as told.
  TObjMaker(TCreateOn, PCellTree tree, bool ownsTree);
  // CreateWithTree: with makeTree set a new tree of the kind (no user data).
  TObjMaker(TCreateWithTree, bool makeTree, bool ownsTree, std::uint8_t kind);
  // CreateOnNode: Create, then AssignNode(other, m, n).
  TObjMaker(TCreateOnNode, TObjMaker* other, int n, int m);
  // The constructor through which child-record classes make their objects (as CreateOnNode).
  TObjMaker(TObjMaker* other, int n, int m) : TObjMaker(CreateOnNode, other, n, m) {}
  ~TObjMaker() override;
  TObjMaker(const TObjMaker&) = delete;
  TObjMaker& operator=(const TObjMaker&) = delete;

  PCellTree Tree() const { return FTree; }
  bool OwnsTree() const { return FOwnsTree; }
  void SetOwnsTree(bool owns) { FOwnsTree = owns; }
  TConstRoute Path() const { return FPath; }
  TConstRoute BasePath() const { return FBasePath; }
  // Saved path lengths, innermost last.
  const std::vector<int>& Levels() const { return FLevels; }

  // --- Overridable ---
  virtual void Refresh();
  // Packs the tree in place and resets the child records. A tree the maker does not own is not
  // freed: the maker takes a packed copy as its own tree instead.
  virtual void PackTree();
  virtual void ChildRecordMade(int n, TObjMaker* object);
  // Works on a node of another maker's tree: child a of its current node, or child b when a is
  // 0, or the current node itself; the tree stays the other maker's. Nil raises "Не передан Maker".
  virtual void AssignNode(TObjMaker* other, int a, int b);
  // Drops the tree (freed when owned), the base path and the path.
  virtual void Clear();
  // Stores the cell at child N (0: replaces the current node); the tree takes the cell over,
  // also when this fails. Writing needs a tree.
  virtual void SetCellAt(int n, PCell cell);
  // Debugging view of the whole tree, or with part set of a copy of the current node.
  virtual void ShowTree(bool part);
  virtual void ResetChildRecords();

  // --- Tree ---
  void SetTree(PCellTree tree);
  void ReplaceTree(PCellTree tree, TConstRoute basePath, bool freeOld);
  void NewTree(std::uint8_t kind, bool freeOld, std::uint32_t userDataSize);
  // Hands the tree (packed first when asked) to the caller, who owns it from then on.
  PCellTree DetachTree(bool pack);
  void Pack();
  // The loaded tree is always owned by the maker: nobody else holds it.
  void LoadFromFile(std::string_view fileName);
  void SaveToFile(std::string_view fileName) const;
  bool IsEmpty() const;

  // --- Paths and levels ---
  void SetPath(TConstRoute route);
  void SetBasePath(TConstRoute route);
  void PushLevel();
  void PushStep(int n);
  void EnterChild(int n);
  void EnterPath(std::span<const std::uint32_t> steps, bool saveLevel);
  void EnterPath(std::initializer_list<std::uint32_t> steps, bool saveLevel) {
    EnterPath(std::span<const std::uint32_t>(steps.begin(), steps.size()), saveLevel);
  }
  // Pops count saved lengths and cuts Path to the last one popped; popping more than were saved
  // raises the list index error.
  void LeaveLevels(int count);
  void LeaveChild() { LeaveLevels(1); }
  PCell CellAtPath(TConstRoute route) const;

  // --- Fields of the current node ---
  PCell CellAt(int n) const;
  PCell ChildCell(int n) const { return CellAt(n); }
  PCell ReadCell(int n) const { return CellAt(n); }
  PCell GetCell(int n) const { return CellAt(n); }
  void WriteCell(int n, PCell cell) { SetCellAt(n, cell); }
  void PutCell(int n, PCell cell) { SetCellAt(n, cell); }
  void SetChildCell(int n, PCell cell) { SetCellAt(n, cell); }

  std::int32_t ReadInteger(int n) const;
  std::uint32_t ReadPointer(int n) const;  // a handle (see PointerToCell)
  bool ReadBoolean(int n) const;
  double ReadFloat(int n) const;
  std::string ReadString(int n) const;
  void WriteInteger(int n, std::int32_t value);
  void WritePointer(int n, std::uint32_t handle);
  void WriteBoolean(int n, bool value);
  void WriteFloat(int n, double value);
  void WriteString(int n, std::string_view text);

  int ChildCount(int n = 0) const;
  int GetChildCount(int n = 0) const { return ChildCount(n); }
  bool IsNode(int n) const;
  void DeleteChild(int n, bool remove);
  void ClearChild(int n);
  // Pos 0 raises "Pos = NO_INDEX". The cell is taken over, also when this fails.
  void InsertCell(int pos, PCell cell);

  // --- Named values: child NODEs holding the name (child 1, STR) and the value (child 2) ---
  void SetNamedValue(int n, std::string_view name, PCell cell);
  void AddNamedValue(std::string_view name, PCell cell);
  int IndexOfName(std::string_view name) const;
  PCell FindNamedValue(std::string_view name) const;

  // --- Lists and argument arrays ---
  // The integers of the children of child N, in a new list owning nothing (items hold the
  // integers as pointer values).
  std::unique_ptr<TIndexList> ReadIntegerList(int n) const;
  void WriteIntegerList(int n, const TIndexList* list);
  // Writes argument i as child i of child N (N = 0: of the current node). Cells of arguments
  // not stored because of a failure are freed.
  void WriteValues(int n, std::initializer_list<TMakerValue> arguments);

  // --- Copying ---
  // Empties child M of the target's current node, then copies this maker's child N there
  // (leaves copied, NODEs only as wide as their last filled slot).
  void CopyInto(int n, TObjMaker* target, int m) const;

  // --- Child records ---
  TChildRecords& ChildRecords();
  TChildRecords* ChildRecordList() const { return FChildRecordList.get(); }
  void DeleteChildRecord(int n, int r, bool onlyEmpty);

 private:
  // Extends Path by one step for the length of a scope (see obj_maker.cpp).
  class TStep;

  void FreeOwnedTree();

  PCellTree FTree = nullptr;
  std::vector<int> FLevels;
  bool FOwnsTree = false;
  std::unique_ptr<TChildRecords> FChildRecordList;
  // Reading a field extends the path for a moment and cuts it back, also in const operations.
  mutable TRoute FPath = nullptr;
  TRoute FBasePath = nullptr;
};

// The cell in slot N of the root of a tree; nil when there is none.
PCell CellTreeRootChild(PCellTree tree, int n);

// Enters child N of the maker's current node for the length of a scope, so that code that raises
// inside leaves the maker where it was.
class TMakerChildScope {
 public:
  TMakerChildScope(TObjMaker& maker, int n) : FMaker(maker) { FMaker.EnterChild(n); }
  ~TMakerChildScope() { FMaker.LeaveChild(); }
  TMakerChildScope(const TMakerChildScope&) = delete;
  TMakerChildScope& operator=(const TMakerChildScope&) = delete;

 private:
  TObjMaker& FMaker;
};

// Objects that view sub-records of a maker's tree: for child N of the maker's current node,
// record R (1-based) is viewed by an object of the class set for N.
class TChildRecords : public TObject {
 public:
  explicit TChildRecords(TObjMaker* maker);
  ~TChildRecords() override;

  void SetChildClass(int n, TObjMakerClass makerClass);
  // The object for record R of child N, made at the first call; no class for N raises
  // "Не задан класс для свойства".
  TObjMaker* ObjectAt(int n, int r);
  // Frees every object (the classes stay).
  void Reset();
  void DeleteRecord(int n, int r, bool onlyEmpty);
  void DropList(int n);

 private:
  TObjList FLists{omObject};  // index = child number; items: TObjList (omObject) of objects
  std::vector<std::pair<int, TObjMakerClass>> FClasses;
  TObjMaker* FMaker;
};

}  // namespace kr
