/*
 * Finds routes by walking classes recursively and growing the result tree during the walk. Scan
 * creates one TRouteWalk per run, and its ScanClass handles each attribute twice: TryFunctionals
 * turns it into leaves, then Descend turns it into steps, which call ScanClass again one level
 * deeper through AddInterim. The walk reads the scanner's settings and conditions directly and
 * shares its single binding point, so runs of one scanner must not overlap. A step's node is
 * attached before its class is scanned and taken out again if the scan leaves it empty. Depth, the
 * whole-array state and the own-path state travel down as parameters, so sibling branches do not
 * affect each other.
 */
#include "designer_om/routes/route_scanner.h"

#include "foundation/base/errors.h"
#include "functionals/core/func_kinds.h"
#include "functionals/registry/func_manager.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/model/decl_address.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "metadata/model/value_shapes.h"

namespace kr {

// --- TOutFuncSet ---------------------------------------------------------------------------------

int TOutFuncSet::Count() const {
  switch (Mode) {
    case ofmNone:
      return 0;
    case ofmAll:
      return FuncManager().OutFuncDecls().Count();
    case ofmListed:
      return static_cast<int>(Ids.size());
    default:
      return RaiseCaseOutOfRange("Mode");
  }
}

std::int32_t TOutFuncSet::IdAt(int i) const {
  switch (Mode) {
    case ofmNone:
      RaiseError("Mode = ofmNone");
    case ofmAll:
      return i;
    case ofmListed:
      if (i < 1 || i > static_cast<int>(Ids.size()))
        RaiseErrorFmt("List index out of bounds (%d)", {i});
      return Ids[static_cast<std::size_t>(i - 1)];
    default:
      return RaiseCaseOutOfRange("Mode");
  }
}

TOutFuncDecl* TOutFuncSet::DeclAt(int i) const {
  // IdAt turns the position into a registry id first. In ofmListed the two differ: with Ids {7,
  // 3}, position 2 gives declaration 3.
  const std::int32_t id = IdAt(i);
  return static_cast<TOutFuncDecl*>(FuncManager().OutFuncDecls().GetDecl(id));
}

// --- The walk --------------------------------------------------------------------------------------

// One run over the declaration: the scanner's settings as the run reads them, the declaration and
// the target type resolved once.
class TRouteWalk {
 public:
  // Target stays null when TargetType is 0, and FuncFits then skips the compatibility test.
  TRouteWalk(TRouteScaner& scaner, TDeclaration& decl)
      : S(scaner), Decl(decl), Target(S.TargetType ? decl.TypeByIDT(S.TargetType) : nullptr) {}

  void ScanClass(TMetaRouteTree& node, TType& type, std::uint32_t depth, bool wholeArray,
                 bool ownPath);

 private:
  bool Passes(int kind, TObject* object) const {
    return TCndCustom::Evaluate(S.FConditions[static_cast<std::size_t>(kind)].get(), object, true);
  }
  TEmbedMetaRouteUnit* PathStep(std::uint32_t depth) const {
    TEmbedPath* path = S.FEmbedPath.get();
    // Null means the depth is not pinned: there is no path, or the route has gone beyond its end.
    // The 64-bit cast keeps a large unsigned depth from turning negative in the comparison.
    if (!path || depth < 1 || static_cast<std::int64_t>(depth) > path->Len()) return nullptr;
    return path->Item(static_cast<int>(depth));
  }
  // The path's element test: 0 or the path's element for the depth.
  bool ElementOnPath(std::int32_t element, std::uint32_t depth) const {
    const TEmbedMetaRouteUnit* step = PathStep(depth);
    return !step || element == 0 || element == step->IDE;
  }
  bool IsPathType(const TType* type, std::int32_t idt) const {
    // A subclass of the path's class counts as on the path; a missing type on either side does
    // not.
    const TType* pathType = Decl.TypeByIDT(idt);
    return type && pathType && type->ISA(pathType);
  }

  void TryFunctionals(TMetaRouteTree& node, TElemAddr& address, TType& type, TAttr& attr,
                      std::uint32_t depth, bool wholeArray);
  bool FuncFits(TType& type, TAttr& attr, TOutFuncDecl& decl, const TOutgoingFunc& functional);
  void AddLeaf(TMetaRouteTree& node, TElemAddr& address, TAttr& attr, std::int32_t declId,
               const TOutgoingFunc& functional, std::int32_t element, std::uint32_t depth,
               bool wholeArray);
  void Descend(TMetaRouteTree& node, TElemAddr& address, TType& type, TAttr& attr,
               std::int32_t element, std::uint32_t depth, bool wholeArray, bool ownPath);
  // The steps through one second attribute: its whole value and, for an array, each element.
  void StepsThrough(TMetaRouteTree& node, TType& type, TAttr& attr, std::int32_t element,
                    std::uint8_t wholeFlag, TAttr* second, std::int32_t steppedType,
                    std::uint32_t depth, bool wholeArray, bool ownPath, bool superobject);
  void Step(TMetaRouteTree& node, TType& type, TAttr& attr, std::int32_t element,
            std::uint8_t wholeFlag, TAttr* second, std::int32_t secondElement,
            std::int32_t steppedType, std::uint32_t depth, bool wholeArray, bool ownPath,
            bool superobject);
  // The node of one step, with the class scanned into it; removed when it stays empty.
  void AddInterim(TMetaRouteTree& node, const TInterimMetaRouteUnit& unit, TType* scanned,
                  std::uint32_t depth, bool wholeArray, bool ownPath);

  TRouteScaner& S;
  TDeclaration& Decl;
  TType* Target;
};

void TRouteWalk::ScanClass(TMetaRouteTree& node, TType& type, std::uint32_t depth,
                           bool wholeArray, bool ownPath) {
  // The depth passed in is the level already reached, and the attributes of this class lie one
  // deeper. With MaxDepth 2 the start class is read at level 1 and the classes it steps into at
  // level 2; a step from those arrives here with d = 3 and is cut.
  const std::uint32_t d = depth + 1;
  if (d > S.MaxDepth) {
    // The placeholder also gives the parent node a child, so AddInterim keeps a branch that was
    // cut here instead of removing it as empty.
    node.AddChild(std::make_unique<TMetaRouteTree>(std::make_unique<TLastMetaRouteUnit>()));
    return;
  }
  TElemAddr address(type.IDT, 0, 0);
  TAttr* attr = nullptr;
  while (type.NextAttr(attr)) {
    address.IDA = attr->IDA;
    // The attribute as a whole is asked about: an element left from the previous attribute's
    // leaves or steps would name an element of another attribute.
    address.Element = 0;
    if (S.FMinDepth <= d && d <= S.MaxDepth && Passes(rckAttrLeaves, &address)) {
      // This continue leaves the whole attribute, descent included. Kind 2 is reached only when
      // kind 0 has passed; an attribute refused by kind 0 goes on to the descent without being
      // asked here.
      if (d == 1 && !Passes(rckTopAttr, &address)) continue;
      TryFunctionals(node, address, type, *attr, d, wholeArray);
    }

    // Descent.
    if (TMetaConstructor::IsSortingAttr(attr)) continue;
    TType* valueType = attr->ValueType();
    if (!valueType || !valueType->IsClass()) continue;
    // AddLeaf writes the element it tries into the shared address. After an array of 3 elements
    // Element may still be 3, while the descent condition asks about the attribute as a whole.
    address.Element = 0;
    if (!Passes(rckDescent, &address)) continue;
    // On a pinned level a mount point is let through here and its owners are checked in Descend. A
    // relation must have the path's attribute as its opposite end and lead to the path's class. A
    // plain reference is never on the path.
    if (const TEmbedMetaRouteUnit* step = PathStep(d)) {
      bool onPath = attr->HasOption(aoMountPoint);
      if (!onPath && TMetaConstructor::IsRelationAttr(attr)) {
        TAttr* opposite = S.FConstructor.OppositeAttr(&type, attr->IDA);
        onPath = opposite && opposite->IDA == step->IDA && IsPathType(valueType, step->IDT);
      }
      if (!onPath) continue;
    }
    if (attr->IsSelfAttr()) continue;
    if (!S.AllowLists && attr->IsList()) continue;
    Descend(node, address, type, *attr, 0, d, wholeArray, ownPath);
    // Element 0 was handled just above, so an array of 3 elements is tried four times in all: as a
    // whole and as elements 1, 2 and 3.
    if (attr->IsArray() && !S.NoElementExpansion)
      for (std::int32_t e = 1; e <= attr->ElementCount; ++e)
        Descend(node, address, type, *attr, e, d, wholeArray, ownPath);
  }
}

void TRouteWalk::TryFunctionals(TMetaRouteTree& node, TElemAddr& address, TType& type,
                                TAttr& attr, std::uint32_t depth, bool wholeArray) {
  TOutFuncSet& set = *S.FFuncSet;
  const int count = set.Count();
  for (int i = 1; i <= count; ++i) {
    TOutFuncDecl* decl = set.DeclAt(i);
    // A declaration without a prototype, or with one that is not an outgoing functional, is passed
    // over silently.
    const auto* functional = decl ? dynamic_cast<const TOutgoingFunc*>(decl->Prototype()) : nullptr;
    if (!functional || !FuncFits(type, attr, *decl, *functional)) continue;
    const std::int32_t id = set.IdAt(i);
    AddLeaf(node, address, attr, id, *functional, 0, depth, wholeArray);
    // NoElementExpansion is not consulted here: it limits steps, while leaves are still tried for
    // each element.
    if (attr.IsArray())
      for (std::int32_t e = 1; e <= attr.ElementCount; ++e)
        AddLeaf(node, address, attr, id, *functional, e, depth, wholeArray);
  }
}

// Tests whether a functional can read this attribute and yield an acceptable result. The tests on
// the declaration and the input type come first, since the result type and shapes have to be asked
// of the functional through the binding point. The answer is for the attribute as a whole; AddLeaf
// judges single elements.
bool TRouteWalk::FuncFits(TType& type, TAttr& attr, TOutFuncDecl& decl,
                          const TOutgoingFunc& functional) {
  // Mask 5 covers bits 0 and 2; either one set rules the functional out.
  if ((functional.GetUsageFlags() & 5u) != 0) return false;
  if (!Passes(rckFunc, &decl)) return false;
  // Both shape pairs must fit: a single interval attribute needs sfSingle and sfInterval together
  // in the declaration.
  if (attr.IsList() ? (decl.Shapes & sfList) == 0 : (decl.Shapes & sfSingle) == 0) return false;
  if (attr.IsInterval() ? (decl.Shapes & sfInterval) == 0 : (decl.Shapes & sfSimple) == 0)
    return false;
  TType* input = Decl.TypeByIDT(decl.SourceType);
  TType* valueType = attr.ValueType();
  if (attr.AType && attr.AType->IsClass()) {
    if (!TType::IsRelated(valueType, input)) return false;
  } else if (!valueType || !valueType->ISA(input)) {
    return false;
  }
  TFuncPnt& point = *S.FPoint;
  point.Init(&type, &attr, 0, 0);
  TType* resultType = functional.ResultTypeFor(point);
  // The point is set up again so that nothing left in it by ResultTypeFor can influence
  // GetResultKind. The same point serves every functional tested, so each question needs its own
  // Init.
  point.Init(&type, &attr, 0, 0);
  const std::uint8_t resultShapes = functional.GetResultKind(point);
  if (!Passes(rckFuncResult, &decl)) return false;
  // Without a target type any result will do.
  if (!resultType || (Target && !TMetaConstructor::IsValueTypeCompatible(Target, resultType)))
    return false;
  // Every result flag must be among the allowed ones. With allowed bits 0101, a result of 0100
  // passes and 0110 fails because of bit 0010.
  if ((resultShapes & ~S.ResultShapes) != 0) return false;
  if (S.ContextOnly && decl.KeyedResult == 0) return false;
  if (!S.AllowParamFuncs && (decl.NearParamMode != 0 || decl.FarParamMode != 0)) return false;
  return true;
}

void TRouteWalk::AddLeaf(TMetaRouteTree& node, TElemAddr& address, TAttr& attr,
                         std::int32_t declId, const TOutgoingFunc& functional,
                         std::int32_t element, std::uint32_t depth, bool wholeArray) {
  address.Element = element;
  if (!Passes(rckLeaf, &address)) return;
  if (depth == 1 && !Passes(rckTopLeaf, &address)) return;
  std::uint8_t flag = 0;
  // An array functional takes the whole array as its input, so it gets one leaf for element 0 with
  // flag 0 and none for single elements.
  if (functional.IsArrayFunc()) {
    if (element != 0) return;
  } else if (attr.IsArray() && element == 0) {
    // An ordinary functional may read a whole array only if the route already carries one or lists
    // are allowed; flag 1 marks such a leaf.
    if (!wholeArray && !S.AllowLists) return;
    flag = 1;
  }
  node.AddChild(std::make_unique<TMetaRouteTree>(
      std::make_unique<TLastMetaRouteUnit>(attr.IDA, declId, flag, element)));
  // For a list relation whose opposite end is an array, further leaves follow the whole one, and
  // their Element numbers the opposite attribute's elements. With ElementCount 2 the node gets
  // leaves for elements 0, 1 and 2.
  if (element != 0 || !attr.IsList() || !TMetaConstructor::IsRelationAttr(&attr)) return;
  TAttr* opposite = S.FConstructor.OppositeAttr(address.IDT ? Decl.TypeByIDT(address.IDT) : nullptr,
                                                attr.IDA);
  if (!opposite || !opposite->IsArray()) return;
  for (std::int32_t e = 1; e <= opposite->ElementCount; ++e)
    node.AddChild(std::make_unique<TMetaRouteTree>(
        std::make_unique<TLastMetaRouteUnit>(attr.IDA, declId, flag, e)));
}

// Picks the second attribute of the step by the kind of attribute: the embedding attribute for a
// mount point, the opposite end for a relation, none for a plain reference.
void TRouteWalk::Descend(TMetaRouteTree& node, TElemAddr& address, TType& type, TAttr& attr,
                         std::int32_t element, std::uint32_t depth, bool wholeArray,
                         bool ownPath) {
  address.Element = element;
  if (!Passes(rckStep, &address)) return;
  std::uint8_t wholeFlag = 0;
  if (attr.IsArray() && element == 0) {
    if (!wholeArray && !S.AllowLists) return;
    wholeFlag = 1;
  }
  if (attr.HasOption(aoMountPoint)) {
    // One step per owner class, through its embedding attribute.
    const std::vector<TType*> owners = type.Cached.EmbeddingTypes;
    // The two lists run in parallel, entry k pairing an owner class with its embedding attribute.
    // They are local copies, so the recursion below cannot disturb this loop.
    const std::vector<TAttr*> embedding = type.Cached.EmbeddingAttrs;
    const TEmbedMetaRouteUnit* step = PathStep(depth);
    for (std::size_t k = 0; k < owners.size() && k < embedding.size(); ++k) {
      TType* owner = owners[k];
      TAttr* via = embedding[k];
      if (!owner || !via) continue;
      // On a pinned level only the owner and embedding attribute named by the path are followed.
      if (step && !(IsPathType(owner, step->IDT) && via->IDA == step->IDA)) continue;
      StepsThrough(node, type, attr, element, wholeFlag, via, owner->IDT, depth, wholeArray,
                   ownPath, true);
    }
  } else if (TMetaConstructor::IsRelationAttr(&attr)) {
    TAttr* opposite = S.FConstructor.OppositeAttr(&type, attr.IDA);
    StepsThrough(node, type, attr, element, wholeFlag, opposite, 0, depth, wholeArray, ownPath,
                 false);
  } else {
    // A plain reference has no second attribute and ends the own path: in the whole subtree below
    // it, steps no longer take a declaring type from the attribute's state.
    Step(node, type, attr, element, wholeFlag, nullptr, 0, 0, depth, wholeArray, false, false);
  }
}

void TRouteWalk::StepsThrough(TMetaRouteTree& node, TType& type, TAttr& attr,
                              std::int32_t element, std::uint8_t wholeFlag, TAttr* second,
                              std::int32_t steppedType, std::uint32_t depth, bool wholeArray,
                              bool ownPath, bool superobject) {
  Step(node, type, attr, element, wholeFlag, second, 0, steppedType, depth, wholeArray, ownPath,
       superobject);
  if (second && second->IsArray() && !S.NoElementExpansion)
    for (std::int32_t e = 1; e <= second->ElementCount; ++e)
      Step(node, type, attr, element, wholeFlag, second, e, steppedType, depth, wholeArray,
           ownPath, superobject);
}

// Adds the nodes of one step: first the class the attribute or owner leads to, then each of its
// subclasses unless NoSubtypes is set. All of them start from the same unit and differ only in
// GetType.
void TRouteWalk::Step(TMetaRouteTree& node, TType& type, TAttr& attr, std::int32_t element,
                      std::uint8_t wholeFlag, TAttr* second, std::int32_t secondElement,
                      std::int32_t steppedType, std::uint32_t depth, bool wholeArray,
                      bool ownPath, bool superobject) {
  if (!ElementOnPath(secondElement, depth)) return;
  std::uint8_t secondWhole = 0;
  std::int32_t declaring = 0;
  if (ownPath) {
    if (second && second->IsArray() && secondElement == 0) {
      if (!wholeArray && !S.AllowLists) return;
      secondWhole = 1;
    }
    // The scanned class is recorded as the declaring type only when the attribute's state there is
    // not amrsBase; otherwise the field stays 0.
    if (type.Attrs->StateByIDA(attr.IDA) != amrsBase) declaring = type.IDT;
  }
  if (second && second->HasOption(aoMountPoint)) declaring = type.IDT;

  TInterimMetaRouteUnit unit(attr.IDA, secondWhole, declaring, secondElement, wholeFlag,
                             steppedType, element);
  unit.BackIDA = superobject && second ? second->IDA : 0;
  // Once a route has taken a whole array, everything below it counts as whole-array too, which
  // opens the corresponding checks in AddLeaf, Descend and Step.
  const bool nextWhole = wholeArray || wholeFlag != 0 || secondWhole != 0;

  TType* valueType = attr.ValueType();
  TInterimMetaRouteUnit first(unit);
  // GetType is filled in only for a value type narrower than the declared one. A superobject step
  // already has the owner's id here and keeps it.
  if (first.GetType == 0 && valueType && valueType != attr.AType) first.GetType = valueType->IDT;
  AddInterim(node, first,
             first.GetType != 0 ? Decl.TypeByIDT(first.GetType) : attr.AType, depth, nextWhole,
             ownPath);

  if (S.NoSubtypes) return;
  TType* base = steppedType != 0 ? Decl.TypeByIDT(steppedType) : valueType;
  if (!base) return;
  // The subclasses depth first, each class's direct subclasses in declaration order.
  std::vector<TType*> pending;
  // The children are pushed in reverse because the stack pops the last one first. If a class has
  // subclasses A and B, and A has A1, the nodes come out as A, A1, B.
  const auto pushChildren = [&pending](TType* parent) {
    const std::vector<TType*> children = parent->ChildTypes();
    for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(*it);
  };
  pushChildren(base);
  while (!pending.empty()) {
    TType* sub = pending.back();
    pending.pop_back();
    TInterimMetaRouteUnit further(unit);
    further.GetType = sub->IDT;
    AddInterim(node, further, sub, depth, nextWhole, ownPath);
    pushChildren(sub);
  }
}

void TRouteWalk::AddInterim(TMetaRouteTree& node, const TInterimMetaRouteUnit& unit,
                            TType* scanned, std::uint32_t depth, bool wholeArray, bool ownPath) {
  auto made = std::make_unique<TInterimMetaRouteUnit>();
  made->Assign(unit);
  // The node is attached first and filled through the returned pointer. The scan adds only below
  // child, so child is still the last one when RemoveLastChild drops it.
  TMetaRouteTree* child = node.AddChild(std::make_unique<TMetaRouteTree>(std::move(made)));
  // Without a class to scan the node stays empty and is removed at once.
  if (scanned) ScanClass(*child, *scanned, depth, wholeArray, ownPath);
  if (child->Count() == 0) node.RemoveLastChild();
}

// --- TRouteScaner --------------------------------------------------------------------------------

TRouteScaner::TRouteScaner(TMetaConstructor& constructor)
    : FConstructor(constructor),
      FFuncSet(std::make_unique<TOutFuncSet>(ofmAll)),
      FPoint(std::make_unique<TFuncPnt>()) {}

TRouteScaner::~TRouteScaner() = default;

void TRouteScaner::AddCondition(int kind, std::unique_ptr<TCndCustom> condition,
                                std::uint8_t operation, bool negate) {
  if (kind < 0 || kind >= RouteCndKindCount) RaiseCaseOutOfRangeProc("AKind");
  std::unique_ptr<TCndList>& list = FConditions[static_cast<std::size_t>(kind)];
  // The operation counts only here, when the kind gets its first condition.
  if (!list) list = std::make_unique<TCndList>(operation);
  list->Add(std::move(condition), negate);
}

TCndList* TRouteScaner::Conditions(int kind) const {
  if (kind < 0 || kind >= RouteCndKindCount) return nullptr;
  return FConditions[static_cast<std::size_t>(kind)].get();
}

std::unique_ptr<TMetaRouteTree> TRouteScaner::RunAndTakeTree() {
  Run();
  return TakeTree();
}

bool TRouteScaner::BeginScan() {
  FTree = std::make_unique<TMetaRouteTree>();
  return TCustomScaner::BeginScan();
}

void TRouteScaner::Scan() {
  TDeclaration* decl = FConstructor.GetDeclaration();
  // The defaults are written back into the settings, so after a run with MaxDepth 0 the property
  // reads 10. This happens even when there is no declaration to scan.
  if (MaxDepth == 0) MaxDepth = 10;
  if (FMinDepth == 0) FMinDepth = 1;
  if (!decl) return;
  TType* start = decl->TypeByIDT(StartType);
  if (!start) return;
  TRouteWalk walk(*this, *decl);
  // Depth 0 makes the start class's attributes level 1, and the own path begins as true because no
  // plain reference has been passed yet.
  walk.ScanClass(*FTree, *start, 0, StartInWholeArray, true);
}

}  // namespace kr
