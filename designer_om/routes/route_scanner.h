// The route scanner: the tree of every route through the object model that leads from a start
// class to a value fitting the caller's settings, and the set of outgoing functionals it tries.
//
// A route is a chain of steps from one class into another (through a reference, a relation end
// or the superobject attribute) closed by an attribute read through an outgoing functional. The
// scanner walks the declaration under alteration of its metadata constructor from StartType and
// writes what it finds into a TMetaRouteTree (metadata/model/meta_route.h):
//   - a leaf (TLastMetaRouteUnit) per attribute, element and outgoing functional that passes the
//     tests: IDA, Element (0 the whole value, 1..n one element of an array), OutFunc (declaration
//     id in the outgoing registry), ArrayFlag (1 when a functional that is no array functional
//     reads the whole of an array attribute);
//   - a placeholder leaf (every field 0) where a branch is cut at MaxDepth;
//   - an interim node (TInterimMetaRouteUnit) per step into a class: IDA the step attribute,
//     GetElement and GetArrayFlag its element and whole-array flag, SetElement and SetArrayFlag
//     those of the second attribute (the opposite end of a relation, the embedding attribute of
//     a superobject step), GetType the class stepped into when it is not the attribute's declared
//     type (narrowed value type, subclass, owner of a superobject step), SetType the declaring
//     type, BackIDA the embedding attribute of a superobject step. After the node of a step come
//     the nodes of the stepped-into class's subclasses, depth first. An interim node left without
//     children is removed.
//
// Eight condition lists prune the walk at fixed points (TRouteCndKind below); each is asked
// through TCndCustom::Evaluate with true for an empty kind. Kinds 0 to 5 are asked about one
// TElemAddr per scanned class (IDT the class, IDA the attribute in hand, Element the element in
// hand: 0 when the attribute as a whole is asked), kinds 6 and 7 about the TOutFuncDecl.
//
// Main thread only; the scanner takes no lock of its own.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/containers/condition_list.h"
#include "foundation/containers/root_object.h"
#include "foundation/files/folders.h"
#include "metadata/model/func_point.h"
#include "metadata/model/meta_route.h"

namespace kr {

class TMetaConstructor;
class TOutFuncDecl;

// Which outgoing functionals a scanner tries.
inline constexpr std::uint8_t ofmNone = 0;    // none
inline constexpr std::uint8_t ofmAll = 1;     // every registered outgoing declaration
inline constexpr std::uint8_t ofmListed = 2;  // the ids of Ids, in their order

class TOutFuncSet : public TObject {
 public:
  TOutFuncSet() = default;
  explicit TOutFuncSet(std::uint8_t mode) : Mode(mode) {}

  std::uint8_t Mode = ofmNone;
  // 1-based declaration ids of the outgoing registry (FuncManager().OutFuncDecls()), in the order
  // added; duplicates stay.
  std::vector<std::int32_t> Ids;

  // Appends the id; it counts only in ofmListed.
  void Add(std::int32_t id) { Ids.push_back(id); }
  // 0 in ofmNone; the number of registered outgoing declarations in ofmAll; the length of Ids in
  // ofmListed. Another mode raises "CASE OUT OF RANGE: Mode".
  int Count() const;
  // The declaration id at 1-based position i: raises "Mode = ofmNone" in ofmNone; i in ofmAll;
  // the i-th id in ofmListed (a position outside Ids raises the list's index error). Another mode
  // raises "CASE OUT OF RANGE: Mode".
  std::int32_t IdAt(int i) const;
  // The registry's declaration for IdAt(i); an id outside the registry raises its index error.
  TOutFuncDecl* DeclAt(int i) const;
};

// The condition kinds of TRouteScaner::AddCondition: what each is asked and where.
enum TRouteCndKind : int {
  rckAttrLeaves = 0,  // the attribute, before its leaves (depths MinDepth..MaxDepth): no leaves
  rckLeaf = 1,        // each leaf, with its element: the leaf is not added
  rckTopAttr = 2,     // the attribute at depth 1, after kind 0 passed: skipped, descent included
  rckTopLeaf = 3,     // each leaf at depth 1, with its element: the leaf is not added
  rckDescent = 4,     // the attribute, before descending through it: no descent
  rckStep = 5,        // each step, with its element: the step is not taken
  rckFuncResult = 6,  // the declaration, once its result type is known: functional skipped
  rckFunc = 7,        // the declaration, first test of each functional: functional skipped
};
inline constexpr int RouteCndKindCount = 8;

class TRouteScaner : public TCustomScaner {
 public:
  // The constructor is not owned; its declaration under alteration is read on every lookup.
  // FuncSet in ofmAll; every other setting 0, false or nil.
  explicit TRouteScaner(TMetaConstructor& constructor);
  ~TRouteScaner() override;

  // --- Settings, set by the scanner's maker before the run ---
  // IDT of the class the walk starts from.
  std::int32_t StartType = 0;
  // IDT of the type every leaf's result type must be compatible with; 0 asks for no type.
  std::int32_t TargetType = 0;
  // The deepest attribute level; the run makes 0 into 10.
  std::uint32_t MaxDepth = 0;
  // Allowed value-shape flags of a leaf's result (metadata/model/value_shapes.h); a result flag
  // outside them drops the functional. 0 allows no leaf at all.
  std::uint8_t ResultShapes = 0;
  // The start object stands for a whole array (element 0 of an array attribute).
  bool StartInWholeArray = false;
  // Descent may pass through list attributes, and a leaf or step may take a whole array.
  bool AllowLists = false;
  // Only outgoing functionals whose declaration has the context flag (KeyedResult).
  bool ContextOnly = false;
  // Outgoing functionals that use a near or a far parameter are tried too.
  bool AllowParamFuncs = false;
  // After a step into a class, its subclasses get no nodes of their own.
  bool NoSubtypes = false;
  // An array of classes is stepped through as a whole only, never element by element.
  bool NoElementExpansion = false;

  // The shallowest level at which leaves are made; the run makes 0 into 1.
  std::uint32_t MinDepth() const { return FMinDepth; }
  void SetMinDepth(std::uint32_t depth) { FMinDepth = depth; }
  // The i-th step of the path pins the class, attribute and element a route may take at depth i.
  // Nil: no path. Setting one frees the previous one.
  TEmbedPath* EmbedPath() const { return FEmbedPath.get(); }
  void SetEmbedPath(std::unique_ptr<TEmbedPath> path) { FEmbedPath = std::move(path); }
  // The outgoing functionals tried, owned.
  TOutFuncSet& FuncSet() { return *FFuncSet; }
  const TOutFuncSet& FuncSet() const { return *FFuncSet; }

  // The condition becomes owned by the kind's list, with its Negate set to negate. The list is
  // made on the kind's first condition with the given operation (TCndList::opAnd or opOr), which
  // later calls do not change. A kind outside 0..7 raises "CASE OUT OF RANGE: AKind" and adds
  // nothing.
  void AddCondition(int kind, std::unique_ptr<TCndCustom> condition, std::uint8_t operation,
                    bool negate);
  // The kind's list; nil until its first condition (and for a kind outside 0..7).
  TCndList* Conditions(int kind) const;

  TMetaConstructor& Constructor() const { return FConstructor; }

  // The result of the last run, owned by the scanner; nil before the first run and after the
  // tree was handed over.
  TMetaRouteTree* Tree() const { return FTree.get(); }
  // Run (TCustomScaner::Run: the long job "Сканирование"), then hands the tree over.
  std::unique_ptr<TMetaRouteTree> RunAndTakeTree();
  // Hands the current tree over (nil when there is none).
  std::unique_ptr<TMetaRouteTree> TakeTree() { return std::move(FTree); }

 protected:
  // A fresh empty tree replaces the previous one.
  bool BeginScan() override;
  // Walks from StartType (a class the declaration lacks gives an empty root). Errors of the
  // metadata or of a functional pass on; the tree then holds what was found so far.
  void Scan() override;

 private:
  // The walk of one run (route_scanner.cpp).
  friend class TRouteWalk;

  TMetaConstructor& FConstructor;
  std::uint32_t FMinDepth = 0;
  std::unique_ptr<TEmbedPath> FEmbedPath;
  std::unique_ptr<TOutFuncSet> FFuncSet;
  std::array<std::unique_ptr<TCndList>, RouteCndKindCount> FConditions;
  // The binding point through which each functional tested learns its attribute.
  std::unique_ptr<TFuncPnt> FPoint;
  std::unique_ptr<TMetaRouteTree> FTree;
};

}  // namespace kr
