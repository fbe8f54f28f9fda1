/*
 * Keeps routes through the metadata as lists of polymorphic units, with deep copying and field by
 * field comparison, and gathers routes with common beginnings into trees. Paths, embedding paths
 * and tree nodes own their items through 1-based index lists, and hand out plain pointers that
 * stay valid only while the item is in its list. Copying a unit of unknown class goes through
 * NewOfSameClass and then Assign, comparing through SameRouteUnit. A tree is filled by AddChild or
 * Merge, and MakeRoute turns the branch above a chosen leaf back into a route of its own.
 */
#include "metadata/model/meta_route.h"

#include <typeinfo>
#include <vector>

#include "foundation/containers/class_list.h"
#include "foundation/base/errors.h"
#include "metadata/model/declaration.h"
#include "platform/format.h"

namespace kr {

namespace {

// Owning lists free their items as TObject, so they hold the TObject part's address.
template <class T>
T* ItemAs(const TIndexList& list, int n) {
  // The cast down to T is not checked at run time, so a list must be read with the type that was
  // added to it.
  return static_cast<T*>(static_cast<TObject*>(list.GetItem(n)));
}

template <class T>
int AddOwned(TIndexList& list, std::unique_ptr<T> item) {
  if (!item) return 0;
  // The pointer is released only after the list has taken it; if Add throws, the unique_ptr still
  // frees the item.
  int position = list.Add(static_cast<TObject*>(item.get()));
  item.release();
  return position;
}

}  // namespace

// --- units -----------------------------------------------------------------------------------

bool TMetaRouteUnit::SameAs(const TMetaRouteUnit&, bool) const { return true; }

void TMetaRouteUnit::Assign(const TMetaRouteUnit&) {}

std::unique_ptr<TMetaRouteUnit> TMetaRouteUnit::NewOfSameClass() const {
  return std::make_unique<TMetaRouteUnit>();
}

// The set values come before the get values here, unlike the field order, and most parameters
// share one integer type, so swapped arguments compile silently. BackIDA is not a parameter and
// stays 0.
TInterimMetaRouteUnit::TInterimMetaRouteUnit(std::int32_t ida, std::uint8_t setArrayFlag,
                                             std::int32_t setType, std::int32_t setElement,
                                             std::uint8_t getArrayFlag, std::int32_t getType,
                                             std::int32_t getElement)
    : IDA(ida),
      GetType(getType),
      SetElement(setElement),
      GetElement(getElement),
      SetType(setType),
      GetArrayFlag(getArrayFlag),
      SetArrayFlag(setArrayFlag) {}

// The loose flag has no effect on steps; it matters only for last units.
bool TInterimMetaRouteUnit::SameAs(const TMetaRouteUnit& other, bool) const {
  const auto* o = dynamic_cast<const TInterimMetaRouteUnit*>(&other);
  return o && IDA == o->IDA && GetType == o->GetType && SetElement == o->SetElement &&
         GetElement == o->GetElement && SetType == o->SetType &&
         GetArrayFlag == o->GetArrayFlag && SetArrayFlag == o->SetArrayFlag &&
         BackIDA == o->BackIDA;
}

// A source of another class leaves this unit unchanged and reports nothing. A field added to the
// class has to be added here and in SameAs, or copies lose it and comparisons overlook it.
void TInterimMetaRouteUnit::Assign(const TMetaRouteUnit& source) {
  const auto* s = dynamic_cast<const TInterimMetaRouteUnit*>(&source);
  if (!s) return;
  IDA = s->IDA;
  GetType = s->GetType;
  SetElement = s->SetElement;
  GetElement = s->GetElement;
  SetType = s->SetType;
  GetArrayFlag = s->GetArrayFlag;
  SetArrayFlag = s->SetArrayFlag;
  BackIDA = s->BackIDA;
}

std::unique_ptr<TMetaRouteUnit> TInterimMetaRouteUnit::NewOfSameClass() const {
  return std::make_unique<TInterimMetaRouteUnit>();
}

TLastMetaRouteUnit::TLastMetaRouteUnit(std::int32_t ida, std::int32_t outFunc,
                                       std::uint8_t arrayFlag, std::int32_t element)
    : ArrayFlag(arrayFlag), IDA(ida), Element(element), OutFunc(outFunc) {}

// With loose, units that differ only in OutFunc, say 0 and 12, count as the same; without it they
// differ.
bool TLastMetaRouteUnit::SameAs(const TMetaRouteUnit& other, bool loose) const {
  const auto* o = dynamic_cast<const TLastMetaRouteUnit*>(&other);
  return o && ArrayFlag == o->ArrayFlag && IDA == o->IDA && Element == o->Element &&
         (loose || OutFunc == o->OutFunc);
}

void TLastMetaRouteUnit::Assign(const TMetaRouteUnit& source) {
  const auto* s = dynamic_cast<const TLastMetaRouteUnit*>(&source);
  if (!s) return;
  ArrayFlag = s->ArrayFlag;
  IDA = s->IDA;
  Element = s->Element;
  OutFunc = s->OutFunc;
}

std::unique_ptr<TMetaRouteUnit> TLastMetaRouteUnit::NewOfSameClass() const {
  return std::make_unique<TLastMetaRouteUnit>();
}

// The order here is idt, ide, ida, while TEmbedPath::AddStep takes idt, ida, ide.
TEmbedMetaRouteUnit::TEmbedMetaRouteUnit(std::int32_t idt, std::int32_t ide, std::int32_t ida)
    : IDE(ide), IDA(ida), IDT(idt) {}

bool TEmbedMetaRouteUnit::SameAs(const TMetaRouteUnit& other, bool) const {
  const auto* o = dynamic_cast<const TEmbedMetaRouteUnit*>(&other);
  return o && IDE == o->IDE && IDA == o->IDA && IDT == o->IDT;
}

void TEmbedMetaRouteUnit::Assign(const TMetaRouteUnit& source) {
  const auto* s = dynamic_cast<const TEmbedMetaRouteUnit*>(&source);
  if (!s) return;
  IDE = s->IDE;
  IDA = s->IDA;
  IDT = s->IDT;
}

std::unique_ptr<TMetaRouteUnit> TEmbedMetaRouteUnit::NewOfSameClass() const {
  return std::make_unique<TEmbedMetaRouteUnit>();
}

// The copy's class comes from the virtual NewOfSameClass. A descendant that does not override it
// would be cloned as its parent class, without its own fields.
std::unique_ptr<TMetaRouteUnit> CloneUnit(const TMetaRouteUnit* unit) {
  if (!unit) return nullptr;
  auto copy = unit->NewOfSameClass();
  copy->Assign(*unit);
  return copy;
}

bool SameRouteUnit(const TMetaRouteUnit* a, const TMetaRouteUnit* b, bool loose) {
  // Exact classes are compared because the dynamic_cast in SameAs would also accept a descendant
  // of the unit's class. Two nils give false here, unlike in TMetaRoute::SameRoute.
  if (!a || !b || typeid(*a) != typeid(*b)) return false;
  return a->SameAs(*b, loose);
}

namespace {

std::unique_ptr<TInterimMetaRouteUnit> CloneStep(const TInterimMetaRouteUnit& step) {
  auto copy = std::make_unique<TInterimMetaRouteUnit>();
  copy->Assign(step);
  return copy;
}

}  // namespace

// --- path and route --------------------------------------------------------------------------

int TMetaRoutePath::Add(std::unique_ptr<TInterimMetaRouteUnit> unit) {
  return AddOwned(Items, std::move(unit));
}

TInterimMetaRouteUnit* TMetaRoutePath::AddStep(std::int32_t ida, std::uint8_t setArrayFlag,
                                               std::int32_t setType, std::int32_t setElement,
                                               std::uint8_t getArrayFlag, std::int32_t getType,
                                               std::int32_t getElement) {
  auto step = std::make_unique<TInterimMetaRouteUnit>(ida, setArrayFlag, setType, setElement,
                                                      getArrayFlag, getType, getElement);
  // The pointer is taken before the move empties step; the path owns the unit, and the caller only
  // borrows it.
  TInterimMetaRouteUnit* raw = step.get();
  Add(std::move(step));
  return raw;
}

void TMetaRoutePath::InsertFirst(std::unique_ptr<TInterimMetaRouteUnit> unit) {
  if (!unit) return;
  // Later steps move up by one position. As in AddOwned, ownership is let go only once the list
  // holds the step.
  Items.Insert(1, static_cast<TObject*>(unit.get()));
  unit.release();
}

void TMetaRoutePath::Assign(const TMetaRoutePath& other) {
  // Without this check, Clear would free the very steps that are to be copied.
  if (&other == this) return;
  Items.Clear();
  for (int n = 1; n <= other.Count(); ++n) Add(CloneStep(*other.Item(n)));
}

TInterimMetaRouteUnit* TMetaRoutePath::Item(int n) const {
  return ItemAs<TInterimMetaRouteUnit>(Items, n);
}

TMetaRoute::TMetaRoute()
    : Last(std::make_unique<TLastMetaRouteUnit>()), Path(std::make_unique<TMetaRoutePath>()) {}

// Here arrayFlag comes before outFunc, while the last unit's constructor takes outFunc first; the
// call below reorders them.
TMetaRoute::TMetaRoute(std::int32_t ida, std::uint8_t arrayFlag, std::int32_t outFunc,
                       std::int32_t element)
    : Last(std::make_unique<TLastMetaRouteUnit>(ida, outFunc, arrayFlag, element)),
      Path(std::make_unique<TMetaRoutePath>()) {}

// Last and Path are filled in place, not replaced, so pointers to these two objects stay valid,
// while pointers to the old steps do not.
void TMetaRoute::Assign(const TMetaRoute& other) {
  if (&other == this) return;
  TransportCount = other.TransportCount;
  Last->Assign(*other.Last);
  Path->Assign(*other.Path);
}

std::unique_ptr<TMetaRoute> TMetaRoute::Clone(const TMetaRoute* route) {
  if (!route) return nullptr;
  auto copy = std::make_unique<TMetaRoute>();
  copy->Assign(*route);
  return copy;
}

// TransportCount is not compared, so routes that differ only in it are the same.
bool TMetaRoute::SameRoute(const TMetaRoute* a, const TMetaRoute* b, bool strict) {
  if (!a || !b) return a == b;
  // SameAs asks for loose, the opposite of strict, hence the negation.
  if (!a->Last->SameAs(*b->Last, !strict)) return false;
  // Equal counts also keep Item(n) in range for both paths in the loop below.
  if (a->Path->Count() != b->Path->Count()) return false;
  for (int n = 1; n <= a->Path->Count(); ++n)
    if (!SameRouteUnit(a->Path->Item(n), b->Path->Item(n), false)) return false;
  return true;
}

// --- route trees -----------------------------------------------------------------------------

TMetaRouteTree::TMetaRouteTree(std::unique_ptr<TMetaRouteUnit> unit) : Unit(std::move(unit)) {}

// Only the unit changes; the children stay. Setting nil makes isTop true for this node, which
// Merge and MakeRoute take as the mark of a root.
void TMetaRouteTree::SetUnit(std::unique_ptr<TMetaRouteUnit> unit) { Unit = std::move(unit); }

// The node's Parent is a plain back pointer, so a node must not be used through it after the
// parent is freed.
TMetaRouteTree* TMetaRouteTree::AddChild(std::unique_ptr<TMetaRouteTree> node) {
  if (!node) return nullptr;
  TMetaRouteTree* raw = node.get();
  raw->Parent = this;
  raw->Index = AddOwned(Children, std::move(node));
  return raw;
}

TMetaRouteTree* TMetaRouteTree::Child(int n) const { return ItemAs<TMetaRouteTree>(Children, n); }

TMetaRouteTree* TMetaRouteTree::LastChild() const {
  return Count() == 0 ? nullptr : Child(Count());
}

void TMetaRouteTree::DeleteChild(int n) {
  Children.Delete(n);
  // Starts at n because the next child has moved into that position: after deleting child 1 of 3,
  // the former children 2 and 3 get Index 1 and 2.
  for (int k = n; k <= Count(); ++k) Child(k)->Index = k;
}

void TMetaRouteTree::RemoveLastChild() {
  // No other child changes position, so no Index needs renewing.
  if (Count() > 0) Children.Delete(Count());
}

// This node's own Parent and Index are left alone, so it keeps its place in its tree.
void TMetaRouteTree::Assign(const TMetaRouteTree& other) {
  // Copy first: other may lie inside the subtree about to be replaced.
  std::unique_ptr<TMetaRouteUnit> unit = CloneUnit(other.Unit.get());
  std::vector<std::unique_ptr<TMetaRouteTree>> children;
  children.reserve(static_cast<std::size_t>(other.Count()));
  for (int n = 1; n <= other.Count(); ++n) children.push_back(Clone(other.Child(n)));
  Unit = std::move(unit);
  // This may free other itself, so only the local copies are used from here on.
  Children.Clear();
  for (auto& child : children) AddChild(std::move(child));
}

std::unique_ptr<TMetaRouteTree> TMetaRouteTree::NewOfSameClass() const {
  return std::make_unique<TMetaRouteTree>();
}

// Clone and Assign call each other down the tree, copying the whole subtree. The copy's Parent is
// nil and its Index 0 until AddChild places it.
std::unique_ptr<TMetaRouteTree> TMetaRouteTree::Clone(const TMetaRouteTree* node) {
  if (!node) return nullptr;
  auto copy = node->NewOfSameClass();
  copy->Assign(*node);
  return copy;
}

// Walks from the leaf up to the root, which ends the loop by having no unit. For a branch of steps
// with IDA 5 and 7 and a last unit with IDA 9, step 7 is inserted first, then 5 in front of it,
// giving the path 5, 7 and Last 9. TransportCount stays 0.
std::unique_ptr<TMetaRoute> TMetaRouteTree::MakeRoute(const TMetaRouteTree* leaf) {
  if (!leaf) return nullptr;
  auto route = std::make_unique<TMetaRoute>();
  const TMetaRouteTree* node = leaf;
  // A leaf that is itself a step goes into the path as its final step, and Last keeps its default
  // IDA 0.
  if (const auto* last = dynamic_cast<const TLastMetaRouteUnit*>(leaf->Unit.get())) {
    route->Last->Assign(*last);
    node = leaf->Parent;
  }
  for (; node && node->Unit; node = node->Parent) {
    const auto* step = dynamic_cast<const TInterimMetaRouteUnit*>(node->Unit.get());
    if (!step) RaiseInvalidCast();
    route->Path->InsertFirst(CloneStep(*step));
  }
  return route;
}

// The recursive call is both the test and the merge: false means the units differ and nothing was
// changed. Merging a root with branch A, B and a source root with branch A, C finds A in both,
// finds no match for C below it, and adds a copy of C, so A ends with children B and C.
bool TMetaRouteTree::Merge(TMetaRouteTree& target, const TMetaRouteTree& source) {
  if (target.isTop() != source.isTop()) RaiseError("ATree.isTop or isTop");
  if (!target.isTop() && !SameRouteUnit(target.Unit.get(), source.Unit.get(), false))
    return false;
  // Only the children source has now; merging a tree into itself adds nothing.
  const int sourceCount = source.Count();
  for (int n = 1; n <= sourceCount; ++n) {
    const TMetaRouteTree* child = source.Child(n);
    bool merged = false;
    // Count is read anew for each source child, so a branch added a moment ago can take in a later
    // source child with the same unit.
    for (int k = 1; k <= target.Count() && !merged; ++k) merged = Merge(*target.Child(k), *child);
    // The source keeps its own nodes; target gets a deep copy of the whole missing branch.
    if (!merged) target.AddChild(Clone(child));
  }
  return true;
}

// --- embedding paths -------------------------------------------------------------------------

int TEmbedPath::Add(std::unique_ptr<TEmbedMetaRouteUnit> unit) {
  return AddOwned(Items, std::move(unit));
}

TEmbedMetaRouteUnit* TEmbedPath::AddStep(std::int32_t idt, std::int32_t ida, std::int32_t ide) {
  // Swaps the last two arguments into the constructor's order: AddStep(4, 7, 2) gives IDT 4, IDA
  // 7, IDE 2.
  auto step = std::make_unique<TEmbedMetaRouteUnit>(idt, ide, ida);
  TEmbedMetaRouteUnit* raw = step.get();
  Add(std::move(step));
  return raw;
}

void TEmbedPath::Assign(const TEmbedPath& other) {
  // Clearing first would destroy the steps when a path is assigned to itself.
  if (&other == this) return;
  Items.Clear();
  for (int n = 1; n <= other.Len(); ++n) {
    auto copy = std::make_unique<TEmbedMetaRouteUnit>();
    copy->Assign(*other.Item(n));
    Add(std::move(copy));
  }
}

std::unique_ptr<TEmbedPath> TEmbedPath::Clone(const TEmbedPath* path) {
  if (!path) return nullptr;
  auto copy = std::make_unique<TEmbedPath>();
  copy->Assign(*path);
  return copy;
}

TEmbedMetaRouteUnit* TEmbedPath::Item(int n) const { return ItemAs<TEmbedMetaRouteUnit>(Items, n); }

// Each step ends with a semicolon and two spaces, the last one too; an empty path gives just the
// class name and the colon with its space.
std::string TEmbedPath::GetText() const {
  std::string text = ClassNameOf(this) + ": ";
  for (int n = 1; n <= Len(); ++n) {
    const TEmbedMetaRouteUnit* step = Item(n);
    text += plat::Format("idt=%d, ida=%d, ide=%d;  ", {step->IDT, step->IDA, step->IDE});
  }
  return text;
}

}  // namespace kr
