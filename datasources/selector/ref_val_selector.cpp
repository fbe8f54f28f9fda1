#include "datasources/selector/ref_val_selector.h"

#include <algorithm>
#include <utility>

#include "data/actions/om_actions.h"
#include "data/engine/data_engine.h"
#include "data/engine/modifications.h"
#include "data/facade/om_global.h"
#include "foundation/base/errors.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/entities/edit_sortings.h"
#include "metadata/model/decl_socket.h"
#include "metadata/model/func_point.h"
#include "metadata/model/declaration.h"

namespace kr {

namespace {

std::string RvsAddrText(const TAtomValue* value) { return value ? value->GetText() : "nil"; }

// The object id an attribute value holds; 0 for none.
std::uint32_t RvsValueId(TCustomVal* value) {
  auto* addr = dynamic_cast<TAtomDataAddr*>(AtomOf(value));
  return addr ? addr->GetObjectID() : 0;
}

std::uint32_t RvsReadRef(TStructVal& object, std::int32_t ida, std::uint32_t element) {
  if (!object.Type || !object.Type->HasIDA(ida)) return 0;
  std::unique_ptr<TCustomVal> value = object.ReadAttr(ida, element);
  return RvsValueId(value.get());
}

std::unique_ptr<TAtomPath> RvsOneStep(std::int32_t ida, std::uint32_t element = 0) {
  auto path = std::make_unique<TAtomPath>();
  path->AddStepParts(static_cast<std::uint16_t>(ida), element, 0);
  return path;
}

// The type's attribute; nil for an id the type has no slot for.
TAttr* RvsAttr(const TType* type, std::int32_t ida) {
  return type && ida > 0 && type->HasIDA(ida) ? type->AttrByIDAOrNil(ida) : nullptr;
}

TMetaConstructor& RvsConstructor() {
  TMetaConstructor* constructor = OMGlobal().Constructor();
  if (!constructor) RaiseError("TRefValSelector: метаданные не открыты");
  return *constructor;
}

// The other end of the attribute as declared in the type (0 when none).
std::int32_t RvsOpposite(TType* type, std::int32_t ida) {
  return type ? RvsConstructor().OppositeIDA(type, ida) : 0;
}

// The value the key route reads from the object (steps through references, then the end
// attribute); nil when a step holds no object.
std::unique_ptr<TAtomValue> RvsReadKey(TStructVal& object, const TMetaRoute& route) {
  std::unique_ptr<TStructVal> step;
  TStructVal* current = &object;
  const int count = route.Path ? route.Path->Count() : 0;
  for (int i = 1; i <= count; ++i) {
    const TInterimMetaRouteUnit* unit = route.Path->Item(i);
    const std::uint32_t id =
        RvsReadRef(*current, unit->IDA, static_cast<std::uint32_t>(unit->GetElement));
    if (id == 0) return nullptr;
    step = TStructVal::CreateByID(id);
    current = step.get();
  }
  if (!current->Type || !current->Type->HasIDA(route.Last->IDA)) return nullptr;
  std::unique_ptr<TCustomVal> value =
      current->ReadAttr(route.Last->IDA, static_cast<std::uint32_t>(route.Last->Element));
  TAtomValue* atom = AtomOf(value.get());
  return TAtomValue::Copy(atom);
}

// The relation's other end and its type; nil for an attribute of no relation or a broken one.
TAttr* RvsOppositeAttr(TType* type, const TAttr& attr, TType** oppositeType) {
  *oppositeType = nullptr;
  if (!type || !TMetaConstructor::IsRelationAttr(&attr)) return nullptr;
  try {
    return RvsConstructor().OppositeAttr(type, attr.IDA, oppositeType);
  } catch (const plat::Exception&) {
    *oppositeType = nullptr;
    return nullptr;
  }
}

}  // namespace

TRefValSelector::TRefValSelector(std::unique_ptr<TAtomDataAddr> primeObjAddr,
                                 std::uint8_t direction, std::unique_ptr<TAtomPath> callPath,
                                 std::unique_ptr<TAtomPath> primeRefPath)
    : FPrimeObjAddr(std::move(primeObjAddr)),
      FCallPath(std::move(callPath)),
      FPrimeRefPath(std::move(primeRefPath)),
      FDirection(direction),
      FExtraFilters(std::make_unique<TRVSFilters>()) {
  if (!FCallPath) FCallPath = std::make_unique<TAtomPath>();
  if (!FPrimeRefPath) FPrimeRefPath = std::make_unique<TAtomPath>();
}

TRefValSelector::~TRefValSelector() = default;

// --- reading the model and the data --------------------------------------------------------------

std::unique_ptr<TStructVal> TRefValSelector::OpenHolder(TAttr*& attr, std::uint32_t& element) {
  attr = nullptr;
  element = 0;
  if (!FPrimeObjAddr || FPrimeObjAddr->IsEmpty()) RaiseError("TRefValSelector: нет объекта");
  if (FPrimeRefPath->GetCount() == 0) RaiseError("TRefValSelector: пустой путь ссылки");
  std::unique_ptr<TStructVal> holder = TStructVal::CreateByAddr(*FPrimeObjAddr);
  const std::uint32_t count = FPrimeRefPath->GetCount();
  for (std::uint32_t i = 1; i < count; ++i) {
    const TPathStep at = FPrimeRefPath->GetStep(i);
    if (!holder->HasRefTarget(at.IDA, at.IDE, false))
      RaiseError("TRefValSelector: путь ссылки прерван на шаге " + std::to_string(i));
    holder->StepInto(at.IDA, at.IDE, false);
  }
  const std::int32_t ida = FPrimeRefPath->GetLastAttr();
  attr = RvsAttr(holder->Type, ida);
  element = FPrimeRefPath->GetLastElement();
  if (!attr) RaiseError("TRefValSelector: атрибут ссылки не найден");
  return holder;
}

bool TRefValSelector::IsListRef() {
  TReadBlock block(GlobalTransactionEngine());
  TAttr* attr = nullptr;
  std::uint32_t element = 0;
  std::unique_ptr<TStructVal> holder = OpenHolder(attr, element);
  return attr->IsList();
}

bool TRefValSelector::HierarchyUsable(const TType* type) const {
  if (!ObjHierAvail || !type || !type->Declaration) return false;
  const TType* standard = type->Declaration->Types->StandardClassType();
  return standard && type->ISA(standard);
}

TAttr* TRefValSelector::AttrAtPosition(TType* type, std::int32_t count, TType** lastType,
                                       std::uint32_t* element) {
  if (lastType) *lastType = type;
  if (element) *element = FPrimeRefPath->GetCount() ? FPrimeRefPath->GetLastElement() : 0;
  if (!type || FPrimeRefPath->GetCount() == 0) return nullptr;
  TAttr* attr = RvsAttr(type, FPrimeRefPath->GetLastAttr());
  for (std::int32_t i = 1; attr && i <= count; ++i) {
    if (static_cast<std::uint32_t>(i) > FCallPath->GetCount()) return nullptr;
    type = attr->ValueType();
    if (!type) return nullptr;
    attr = RvsAttr(type, FCallPath->GetAttr(i));
    if (lastType) *lastType = type;
    if (element) *element = FCallPath->GetElement(i);
  }
  return attr;
}

void TRefValSelector::SetSuperObjectList(TStep& step, const TType* type) {
  step.CurObj = TAtomDataAddr::CopyDataAddr(&SuperObjectAddr());
  const std::int32_t list = RvsOpposite(const_cast<TType*>(type), IDA_SUPEROBJECT);
  if (list == 0) RaiseError("TRefValSelector: у типа " + TypeNameOf(type) + " нет списка суперобъекта");
  step.ListPath = RvsOneStep(list);
}

namespace {

// Inputs of the direct functional: the scenario rules, which name the list a choice starts from.
constexpr std::int32_t kRvsRulesInput = 4;

// The inputs of the direct functional that carry the reference's value itself (equal, direct,
// reference source); the others carry switches and numbers.
bool RvsIsValueInput(std::int32_t paramNo) { return paramNo == 1 || paramNo == 2 || paramNo == 7; }

// The inputs through which the direct functional computes the value: all but the scenario rules
// (which only restrict the choice) and the switches and numbers (permission, relation number,
// deletion, creation).
bool RvsIsComputingInput(std::int32_t paramNo) {
  return paramNo != kRvsRulesInput && paramNo != 6 && paramNo < 8;
}

bool RvsIsDirect(const TFunctional* functional) {
  if (!functional) return false;
  std::string name;
  functional->GetText(name);
  return name == "TInFunc_Direct";
}

void RvsCollectDirectSources(const TType& type, const TAttr& attr,
                             std::vector<std::pair<std::int32_t, std::uint32_t>>& seen,
                             std::vector<std::unique_ptr<TAtomPath>>& out) {
  TSocket* socket = nullptr;
  while (attr.NextSocket(socket, 0)) {
    if (!socket->IsMain() || !socket->IsIn() || !socket->GetA) continue;
    if (socket->FuncKind != fkInit && socket->FuncKind != fkCalc) continue;
    if (!RvsIsDirect(attr.GetInFunc(socket->FuncKind))) continue;
    const TAttr& source = *socket->GetA;
    std::vector<std::uint32_t> elements;
    if (source.IsArray()) {
      for (std::int32_t e = 1; e <= source.ElementCount; ++e)
        elements.push_back(static_cast<std::uint32_t>(e));
    } else {
      elements.push_back(socket->GetS ? static_cast<std::uint32_t>(socket->GetS->Element) : 0);
    }
    bool fresh = false;
    for (const std::uint32_t element : elements) {
      const std::pair<std::int32_t, std::uint32_t> key(source.IDA, element);
      if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
      seen.push_back(key);
      out.push_back(RvsOneStep(source.IDA, element));
      fresh = true;
    }
    // The source's own sources, when it is an attribute of the same type.
    if (fresh && RvsAttr(&type, source.IDA) == &source)
      RvsCollectDirectSources(type, source, seen, out);
  }
}

}  // namespace

std::vector<std::unique_ptr<TAtomPath>> TRefValSelector::DirectSourcePaths(std::int32_t idt,
                                                                            std::int32_t ida) {
  std::vector<std::unique_ptr<TAtomPath>> paths;
  TDeclaration* declaration = OMGlobal().Declaration();
  TType* type = declaration ? declaration->TypeByIDT(idt) : nullptr;
  TAttr* attr = RvsAttr(type, ida);
  if (!attr) return paths;
  std::vector<std::pair<std::int32_t, std::uint32_t>> seen{{ida, 0}};
  RvsCollectDirectSources(*type, *attr, seen, paths);
  return paths;
}

// --- first positioning ------------------------------------------------------------------------------

bool TRefValSelector::Exec_Begin() {
  try {
    TReadBlock block(GlobalTransactionEngine());
    FExtraFilters->Clear();
    TAttr* ref = nullptr;
    std::uint32_t element = 0;
    std::unique_ptr<TStructVal> holder = OpenHolder(ref, element);
    // A list reference offers the list itself.
    if (ref->IsList()) {
      FCurObjAddr = TAtomDataAddr::CopyDataAddr(FPrimeObjAddr.get());
      FListPath = RvsOneStep(FPrimeRefPath->GetLastAttr(), FPrimeRefPath->GetLastElement());
      FPreselObjAddr.reset();
      FCurPos = static_cast<std::int32_t>(FPrimeRefPath->GetCount());
      return true;
    }
    const std::uint32_t value = RvsReadRef(*holder, ref->IDA, element);
    FPreselObjAddr.reset();
    if (PositionFromRules(*holder, *ref, value)) return false;
    TType* target = nullptr;
    TAttr* last = AttrAtPosition(holder->Type, static_cast<std::int32_t>(FCallPath->GetCount()));
    target = last ? last->ValueType() : nullptr;
    const bool oneToOne = TMetaConstructor::RelationKind(ref) == rkAccordance &&
                          TMetaConstructor::RelationDirection(ref) == 0;
    const bool follow = FDirection != 0 && value != 0 && !oneToOne;
    TStep step;
    if (!follow) {
      // The level list of the call path's last type, on the super object.
      if (!target) RaiseError("TRefValSelector: путь вызова не ведет к типу");
      step.Pos = static_cast<std::int32_t>(FCallPath->GetCount()) + 1;
      SetSuperObjectList(step, target);
      if (value != 0) step.Presel = TAtomDataAddr::CreateID(value);
      step.Possible = true;
      NarrowToDecidedOwner(*holder, *ref, step);
    } else {
      std::unique_ptr<TStructVal> current = TStructVal::CreateByID(value);
      step.Pos = 1;
      step.Presel = TAtomDataAddr::CreateID(value);
      if (FCallPath->GetCount() > 0) {
        const std::uint32_t owner =
            RvsReadRef(*current, FCallPath->GetAttr(1), FCallPath->GetElement(1));
        if (owner == 0) {
          SetSuperObjectList(step, current->Type);
        } else {
          step.CurObj = TAtomDataAddr::CreateID(owner);
          step.ListPath = RvsOneStep(RvsOpposite(current->Type, FCallPath->GetAttr(1)),
                                     FCallPath->GetElement(1));
        }
        step.Possible = true;
      } else {
        SetSuperObjectList(step, ref->ValueType());
        step.Possible = false;
      }
    }
    FCurPos = step.Pos;
    FCurObjAddr = std::move(step.CurObj);
    FListPath = std::move(step.ListPath);
    FPreselObjAddr = std::move(step.Presel);
    return step.Possible;
  } catch (...) {
    DumpState("Exec_Begin");
    throw;
  }
}

bool TRefValSelector::PositionFromRules(TStructVal& holder, TAttr& ref, std::uint32_t value) {
  TSocket* socket = nullptr;
  while (ref.NextSocket(socket, 0)) {
    if (!socket->IsMain() || !socket->IsIn() || socket->ParamNo != kRvsRulesInput) continue;
    if (!socket->GetA || !RvsIsDirect(ref.GetInFunc(socket->FuncKind))) continue;
    // The list's owner: the object the chain's first attribute holds, else the holder itself.
    std::unique_ptr<TStructVal> linked;
    TStructVal* owner = &holder;
    if (socket->GetCtxA && socket->GetCtxA->IDA != IDA_SELF) {
      const std::uint32_t id = RvsReadRef(
          holder, socket->GetCtxA->IDA,
          socket->GetCtxS ? static_cast<std::uint32_t>(socket->GetCtxS->Element) : 0);
      if (id == 0) continue;
      linked = TStructVal::CreateByID(id);
      owner = linked.get();
    }
    const TAttr* list = RvsAttr(owner->Type, socket->GetA->IDA);
    if (!list || !list->IsList() || !owner->Addr) continue;
    const std::uint32_t listElement =
        socket->GetS ? static_cast<std::uint32_t>(socket->GetS->Element) : 0;
    FCurPos = 1;
    FCurObjAddr = TAtomDataAddr::CopyDataAddr(owner->Addr.get());
    FListPath = RvsOneStep(list->IDA, listElement);
    FPreselObjAddr = value != 0 ? TAtomDataAddr::CreateID(value) : nullptr;
    // An element of the list stands for a relation number: only objects of that relation pass.
    if (listElement != 0) FExtraFilters->Add(std::make_unique<TRVSFilterRelNum>(listElement));
    return true;
  }
  return false;
}

// --- steps ------------------------------------------------------------------------------------------

TRefValSelector::TStep TRefValSelector::ComputeSelect(const TAtomDataAddr& object,
                                                      std::int32_t position) {
  TStep step;
  TAttr* ref = nullptr;
  std::uint32_t element = 0;
  std::unique_ptr<TStructVal> holder = OpenHolder(ref, element);
  const auto steps = static_cast<std::int32_t>(FPrimeRefPath->GetCount());
  if (ref->IsList()) {
    step.Pos = position - 1;
    step.CurObj = TAtomDataAddr::CopyDataAddr(&object);
    const std::int32_t n = steps - position + 2;
    if (step.Pos == 0 || n < 1 || n > steps) return step;
    const TPathStep at = FPrimeRefPath->GetStep(static_cast<std::uint32_t>(n));
    step.ListPath = RvsOneStep(at.IDA, at.IDE);
    step.Possible = true;
    return step;
  }
  std::unique_ptr<TStructVal> x = TStructVal::CreateByAddr(object);
  if (HierarchyUsable(holder->Type) && x->IsHierarchical() && !x->HierarchyListEmpty()) {
    step.Pos = position;
    step.CurObj = TAtomDataAddr::CopyDataAddr(&object);
    step.ListPath = RvsOneStep(x->Type->HierarchyStepDownAttr()->IDA);
    step.Possible = true;
    return step;
  }
  step.Pos = position - 1;
  if (step.Pos <= 0) return step;
  step.CurObj = TAtomDataAddr::CopyDataAddr(&object);
  if (FCurPos != 0 && static_cast<std::uint32_t>(step.Pos) <= FCallPath->GetCount()) {
    // The step's attribute belongs to the type of the level below; its other end is the list.
    TType* owner = nullptr;
    std::uint32_t stepElement = 0;
    TAttr* at = AttrAtPosition(holder->Type, step.Pos, &owner, &stepElement);
    if (at) step.ListPath = RvsOneStep(RvsOpposite(owner, at->IDA), stepElement);
  }
  step.Possible = true;
  return step;
}

TRefValSelector::TStep TRefValSelector::ComputeUp(const TAtomDataAddr& object,
                                                  std::int32_t position) {
  TStep step;
  TAttr* ref = nullptr;
  std::uint32_t element = 0;
  std::unique_ptr<TStructVal> holder = OpenHolder(ref, element);
  if (ref->IsList()) return step;
  std::unique_ptr<TStructVal> x = TStructVal::CreateByAddr(object);
  const auto callSteps = static_cast<std::int32_t>(FCallPath->GetCount());
  // The call path's step at n; beyond it the super object attribute.
  auto stepAt = [&](std::int32_t n) {
    if (n >= 1 && n <= callSteps) return FCallPath->GetStep(static_cast<std::uint32_t>(n));
    TPathStep super;
    super.IDA = IDA_SUPEROBJECT;
    return super;
  };
  // Within a level of the hierarchy the position stays; it must be one of the call path's
  // levels (1 to steps + 1).
  if (position >= 1 && position <= callSteps + 1 && HierarchyUsable(holder->Type) &&
      x->IsHierarchical() && !x->IsHierarchyTop()) {
    const std::int32_t parentIda = x->Type->HierarchyParentAttr()->IDA;
    const std::uint32_t parent = RvsReadRef(*x, parentIda, 0);
    std::unique_ptr<TStructVal> p = TStructVal::CreateByID(parent);
    TPathStep climb;
    climb.IDA = static_cast<std::uint16_t>(parentIda);
    // From the top of the hierarchy the level's own step leads to the owner of the list that
    // holds the parent (the step one level further would read an attribute of the level
    // above's type on the parent and leave the level's list).
    if (p->IsHierarchyTop()) climb = stepAt(position);
    const std::uint32_t g = RvsReadRef(*p, climb.IDA, climb.IDE);
    if (g != 0) {
      step.Pos = position;
      step.CurObj = TAtomDataAddr::CreateID(g);
      step.ListPath = RvsOneStep(RvsOpposite(x->Type, climb.IDA), climb.IDE);
      step.Presel = TAtomDataAddr::CreateID(parent);
      step.Possible = true;
      return step;
    }
  }
  if (position < 1 || position > callSteps) return step;
  const TPathStep a = stepAt(position);
  const std::uint32_t o = RvsReadRef(*x, a.IDA, a.IDE);
  step.Pos = position + 1;
  step.Possible = true;
  if (o != 0) {
    std::unique_ptr<TStructVal> owner = TStructVal::CreateByID(o);
    const TPathStep b = stepAt(position + 1);
    const std::uint32_t g = RvsReadRef(*owner, b.IDA, b.IDE);
    if (g != 0) {
      step.CurObj = TAtomDataAddr::CreateID(g);
      step.ListPath = RvsOneStep(RvsOpposite(owner->Type, b.IDA), b.IDE);
      step.Presel = TAtomDataAddr::CreateID(o);
      return step;
    }
  }
  TAttr* attrA = RvsAttr(x->Type, a.IDA);
  SetSuperObjectList(step, attrA ? attrA->ValueType() : nullptr);
  return step;
}

bool TRefValSelector::ApplyStep(TStep& step) {
  if (!step.Possible) return false;
  FCurPos = step.Pos;
  FCurObjAddr = std::move(step.CurObj);
  FListPath = std::move(step.ListPath);
  FPreselObjAddr = std::move(step.Presel);
  BuildFilters();
  ApplyPosition();
  return true;
}

std::string TRefValSelector::StepHeading(const char* name, const TAtomDataAddr& object,
                                         std::int32_t position) {
  return std::string(name) + " ACurOA=" + object.GetText() + " ACurPos=" + std::to_string(position);
}

bool TRefValSelector::Select_Exec(const TAtomDataAddr& object, std::int32_t position) {
  try {
    TReadBlock block(GlobalTransactionEngine());
    TStep step = ComputeSelect(object, position);
    return ApplyStep(step);
  } catch (...) {
    DumpState(StepHeading("Select_Exec", object, position));
    throw;
  }
}

bool TRefValSelector::Up_Exec(const TAtomDataAddr& object, std::int32_t position) {
  try {
    TReadBlock block(GlobalTransactionEngine());
    TStep step = ComputeUp(object, position);
    return ApplyStep(step);
  } catch (...) {
    DumpState(StepHeading("Up_Exec", object, position));
    throw;
  }
}

bool TRefValSelector::Select_Avail(const TAtomDataAddr& object, std::int32_t position) {
  try {
    TReadBlock block(GlobalTransactionEngine());
    return ComputeSelect(object, position).Possible;
  } catch (...) {
    DumpState(StepHeading("Select_Avail", object, position));
    return false;
  }
}

bool TRefValSelector::Up_Avail(const TAtomDataAddr& object, std::int32_t position) {
  try {
    TReadBlock block(GlobalTransactionEngine());
    return ComputeUp(object, position).Possible;
  } catch (...) {
    DumpState(StepHeading("Up_Avail", object, position));
    return false;
  }
}

// --- whether the reference can be chosen ----------------------------------------------------------

namespace {

// How deep the other ends of relations are followed when asking whether a direct functional
// computes a reference: a relation's two ends read each other, so the walk needs a bound.
constexpr int kRvsComputedDepth = 16;

// Whether a direct incoming functional computes the attribute from something other than its own
// relation. A relation end's own direct functional reads the end itself, the object or the other
// end, and only keeps the two ends in step; the other end is followed into the linked class,
// since it may itself be computed from elsewhere (two such ends lead to each other, hence the
// depth bound).
bool RvsComputedByDirect(TType* type, TAttr* attr, int depth) {
  if (!type || !attr || depth >= kRvsComputedDepth) return false;
  if (!RvsIsDirect(attr->CalcFunc.get())) return false;
  if (!TMetaConstructor::IsRelationAttr(attr)) {
    // Fed only by constants (fixed: the fixed-object rule decides) or by the scenario rules
    // (which restrict the choice) it is not computed.
    bool restricting = false;
    TSocket* socket = nullptr;
    while (attr->NextSocket(socket, 0)) {
      if (!socket->IsIn()) continue;
      if (socket->IsMain() && RvsIsComputingInput(socket->ParamNo)) return true;
      if (socket->IsConstant() || socket->IsMain()) restricting = true;
    }
    return !restricting;
  }
  TType* oppositeType = nullptr;
  TAttr* opposite = RvsOppositeAttr(type, *attr, &oppositeType);
  TSocket* socket = nullptr;
  while (attr->NextSocket(socket, 0)) {
    if (!socket->IsMain() || !socket->IsIn() || !socket->GetA) continue;
    if (!RvsIsComputingInput(socket->ParamNo)) continue;
    const std::int32_t source = socket->GetA->IDA;
    if (source == attr->IDA || source == IDA_SELF) continue;
    if (opposite && source == opposite->IDA) continue;
    return true;
  }
  // The two ends are kept in step: an end computed in the linked class computes this one too.
  return RvsComputedByDirect(oppositeType, opposite, depth + 1);
}

// Whether a direct functional computes the attribute from a source other than the way through
// the reference (an incoming main socket whose chain does not start at the reference).
bool RvsComputedElsewhere(const TAttr& attr, const TAttr& ref) {
  TSocket* socket = nullptr;
  while (attr.NextSocket(socket, 0)) {
    if (!socket->IsMain() || !socket->IsIn() || !RvsIsComputingInput(socket->ParamNo)) continue;
    if (socket->GetCtxA && socket->GetCtxA->IDA == ref.IDA) continue;
    if (socket->GetA && (socket->GetA->IDA == ref.IDA || socket->GetA->IDA == attr.IDA)) continue;
    return true;
  }
  return false;
}

// Whether an incoming socket links the reference to objects of a type the socket does not admit
// (the socket narrows its value type, and its source holds objects of another type).
bool RvsLinksForeignType(const TStructVal& holder, const TAttr& ref) {
  TSocket* socket = nullptr;
  while (ref.NextSocket(socket, 0)) {
    if (!socket->IsMain() || !socket->IsIn() || !socket->GetA || !socket->ValueType) continue;
    const TType* linked =
        socket->GetA->IDA == IDA_SELF ? holder.Type : socket->GetA->ValueType();
    if (linked && !linked->ISA(socket->ValueType)) return true;
  }
  return false;
}

bool RvsObjectExists(std::uint32_t id) {
  if (id == 0) return false;
  try {
    return TStructVal::CreateByID(id)->HasPoint();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

TRefValSelector::TFixed TRefValSelector::FixedObject(TStructVal& holder, TAttr& ref,
                                                     std::uint32_t element,
                                                     std::uint8_t byKind) {
  if (byKind != fkInit && byKind != fkCalc) RaiseError("not (AFixByCount in [1, 2])");
  TFixed fixed;
  TSocket* socket = nullptr;
  while (ref.NextSocket(socket, 0)) {
    if (!socket->IsIn() || !socket->IsConstant() || socket->FuncKind != byKind) continue;
    if (!RvsIsValueInput(socket->ParamNo)) continue;
    if (socket->Element != 0 && static_cast<std::uint32_t>(socket->Element) != element) continue;
    if (!RvsIsDirect(ref.GetInFunc(byKind))) continue;
    std::unique_ptr<TCustomVal> value = EngineFunctionals().SourceValue(*socket, holder, &ref);
    fixed.Fixed = true;
    if (auto* object = dynamic_cast<TStructVal*>(value.get()))
      fixed.Id = object->Addr ? object->Addr->GetObjectID() : 0;
    else
      fixed.Id = RvsValueId(value.get());
    return fixed;
  }
  return fixed;
}

TRefValSelector::TFixed TRefValSelector::FixedObject(TStructVal& holder, TAttr& ref,
                                                     std::uint32_t element) {
  TFixed fixed = FixedObject(holder, ref, element, fkCalc);
  return fixed.Fixed ? fixed : FixedObject(holder, ref, element, fkInit);
}

bool TRefValSelector::CanSelect() {
  TReadBlock block(GlobalTransactionEngine());
  TAttr* ref = nullptr;
  std::uint32_t element = 0;
  std::unique_ptr<TStructVal> holder;
  try {
    holder = OpenHolder(ref, element);
  } catch (const std::exception&) {
    // The prime object cannot be walked to the reference's holder (every step but the last
    // must lead to an object).
    return false;
  }
  if (!holder->HasPoint()) return false;
  // A reference that a direct incoming functional computes is not the user's to choose.
  if (RvsComputedByDirect(holder->Type, ref, 0)) return false;
  // Fixed to an object: choosable only while empty and while that object exists.
  const TFixed fixed = FixedObject(*holder, *ref, element);
  if (fixed.Fixed) {
    if (ref->IsList() || RvsReadRef(*holder, ref->IDA, element) != 0) return false;
    if (!RvsObjectExists(fixed.Id)) return false;
  }
  if (RvsLinksForeignType(*holder, *ref)) return false;
  return true;
}

// --- filters ---------------------------------------------------------------------------------------

void TRefValSelector::BuildFilters() {
  if (!FFilters) FFilters = std::make_unique<TRVSFilters>();
  FFilters->Clear();
  TReadBlock block(GlobalTransactionEngine());
  TAttr* ref = nullptr;
  std::uint32_t element = 0;
  std::unique_ptr<TStructVal> holder = OpenHolder(ref, element);
  if (ref->IsList()) return;
  FFilters->SetCallPath(TAtomPath::CopyPath(FCallPath.get()));
  const std::uint8_t kind = TMetaConstructor::RelationKind(ref);
  {
    std::vector<const TAttr*> visited{ref};
    const TAtomPath none;
    AddTransferFilters(*holder, *ref, none, visited);
  }
  // One-to-one: a candidate already linked through the other end is refused.
  if (kind == rkAccordance && TMetaConstructor::RelationDirection(ref) == 0) {
    const std::int32_t opposite = RvsOpposite(holder->Type, ref->IDA);
    if (opposite != 0)
      FFilters->Add(std::make_unique<TRVSFilterDirect>(RvsOneStep(opposite),
                                                       std::make_unique<TAtomDataAddr>()));
  }
  if (!CanSelect()) FFilters->Add(std::make_unique<TRVSFilterLocker>());
  AddListKeyRestrictions(*holder, *ref);
  AddListObjectRestrictions(*holder, *ref);
  // A narrowed value type admits only objects of that type.
  if (ref->VTL_LEGAL.Count() > 0) {
    auto redefined = std::make_unique<TRVSFilterRedefinedReference>();
    redefined->RedefinedType = ref->VTL_LEGAL.TypeAt(1);
    FFilters->Add(std::move(redefined));
  }
  // A transfer: the object at the other element is not offered again.
  if (kind == rkTransfer) {
    if (element == 0) {
      RefValSelectorLog().Write("ссылка передаточная, а элемент не указан !!!");
    } else if (element == 1 || element == 2) {
      const std::uint32_t other = RvsReadRef(*holder, ref->IDA, element == 1 ? 2 : 1);
      if (other != 0) {
        auto exclude = std::make_unique<TRVSFilterConcreteObject>();
        exclude->Obj = TAtomDataAddr::CreateID(other);
        FFilters->Add(std::move(exclude));
      }
    }
  }
  // Fixed to an object: only that object may be chosen.
  const TFixed fixed = FixedObject(*holder, *ref, element);
  if (fixed.Fixed) {
    if (fixed.Id == 0) RaiseError("FixedIDO = ni");
    auto only = std::make_unique<TRVSFilterConcreteObject>();
    only->Obj = TAtomDataAddr::CreateID(fixed.Id);
    only->Equal = true;
    FFilters->Add(std::move(only));
  }
  for (std::int32_t i = 1; i <= FExtraFilters->GetCount(); ++i)
    FFilters->Add(TRVSFilterCustom::Clone(FExtraFilters->GetFilter(i)));
  FExtraFilters->Clear();
}

namespace {

// How far the walks follow holder attributes that transfer-get sockets feed from one another.
constexpr std::int32_t kRvsTransferDepth = 16;

// The holder's attribute that the transfer-get socket of `from` fills from the object `from`
// holds, when a direct functional computes it; nil otherwise.
TAttr* RvsTransferTarget(const TStructVal& holder, const TAttr& from, const TSocket& socket) {
  if (!socket.IsTrpGet() || !socket.IsOut() || !socket.GetA || !socket.SetA) return nullptr;
  if (socket.GetA->IDA == IDA_SELF || socket.SetA->IDA == from.IDA) return nullptr;
  TAttr* target = RvsAttr(holder.Type, socket.SetA->IDA);
  if (!target || target->IsList() || !RvsIsDirect(target->CalcFunc.get())) return nullptr;
  return target;
}

std::uint32_t RvsSourceElement(const TSocket& socket) {
  return socket.GetS ? static_cast<std::uint32_t>(socket.GetS->Element) : 0;
}

bool RvsVisited(const std::vector<const TAttr*>& visited, const TAttr* attr) {
  return std::find(visited.begin(), visited.end(), attr) != visited.end();
}

}  // namespace

void TRefValSelector::NarrowToDecidedOwner(TStructVal& holder, TAttr& ref, TStep& step) {
  if (FCallPath->GetCount() == 0 || !ref.ValueType()) return;
  std::vector<const TAttr*> visited{&ref};
  TStep narrowed;
  if (DecidedLevel(holder, ref, 0, visited, narrowed) == 0) return;
  step.Pos = narrowed.Pos;
  step.CurObj = std::move(narrowed.CurObj);
  step.ListPath = std::move(narrowed.ListPath);
}

std::int32_t TRefValSelector::DecidedLevel(TStructVal& holder, TAttr& from, std::int32_t level,
                                           std::vector<const TAttr*>& visited, TStep& step) {
  const auto steps = static_cast<std::int32_t>(FCallPath->GetCount());
  if (level >= steps || level >= kRvsTransferDepth) return 0;
  const std::int32_t reached = level + 1;
  const TPathStep next = FCallPath->GetStep(static_cast<std::uint32_t>(reached));
  std::int32_t best = 0;
  TSocket* socket = nullptr;
  while (from.NextSocket(socket, 0)) {
    if (!socket->GetA || socket->GetA->IDA != next.IDA) continue;
    if (RvsSourceElement(*socket) != next.IDE) continue;
    TAttr* target = RvsTransferTarget(holder, from, *socket);
    if (!target || RvsVisited(visited, target)) continue;
    visited.push_back(target);
    std::unique_ptr<TAtomValue> decided = DecidedThroughSocket(holder, from, *socket);
    if (decided) {
      // Decided: the level's list on that owner, the lowest this walk can reach. An owner
      // decided empty narrows nothing and leads no further.
      auto* owner = dynamic_cast<TAtomDataAddr*>(decided.get());
      if (!owner || owner->GetObjectID() == 0) continue;
      TType* type = nullptr;
      std::uint32_t element = 0;
      TAttr* at = AttrAtPosition(holder.Type, reached, &type, &element);
      const std::int32_t list = at ? RvsOpposite(type, at->IDA) : 0;
      if (list == 0) continue;
      step.Pos = reached;
      step.CurObj = TAtomDataAddr::CreateID(owner->GetObjectID());
      step.ListPath = RvsOneStep(list, element);
      return reached;
    }
    // Open here: the attribute fed may decide an owner further up.
    TStep further;
    const std::int32_t found = DecidedLevel(holder, *target, reached, visited, further);
    if (found != 0 && (best == 0 || found < best)) {
      best = found;
      step = std::move(further);
    }
  }
  return best;
}

std::unique_ptr<TAtomValue> TRefValSelector::DecidedThroughSocket(TStructVal& holder,
                                                                  TAttr& from,
                                                                  const TSocket& socket) {
  TAttr* target = RvsTransferTarget(holder, from, socket);
  if (!target) return nullptr;
  const TFixed fixed = FixedObject(holder, *target, 0);
  if (fixed.Fixed) return fixed.Id != 0 ? TAtomDataAddr::CreateID(fixed.Id) : nullptr;
  if (!RvsComputedElsewhere(*target, from)) return nullptr;
  std::unique_ptr<TCustomVal> held = holder.ReadAttr(target->IDA, 0);
  std::unique_ptr<TAtomValue> value = TAtomValue::Copy(AtomOf(held.get()));
  if (!value) value = std::make_unique<TAtomDataAddr>();
  return value;
}

void TRefValSelector::AddTransferFilters(TStructVal& holder, TAttr& from,
                                         const TAtomPath& prefix,
                                         std::vector<const TAttr*>& visited) {
  if (static_cast<std::int32_t>(prefix.GetCount()) >= kRvsTransferDepth) return;
  TSocket* socket = nullptr;
  while (from.NextSocket(socket, 0)) {
    TAttr* target = RvsTransferTarget(holder, from, *socket);
    if (!target || RvsVisited(visited, target)) continue;
    visited.push_back(target);
    std::unique_ptr<TAtomPath> path = TAtomPath::CopyPath(&prefix);
    path->AddStepParts(static_cast<std::uint16_t>(socket->GetA->IDA), RvsSourceElement(*socket),
                       0);
    if (std::unique_ptr<TAtomValue> value = DecidedThroughSocket(holder, from, *socket))
      FFilters->Add(
          std::make_unique<TRVSFilterDirect>(TAtomPath::CopyPath(path.get()), std::move(value)));
    // The attribute fed holds the candidate's object at the end of the path: its own sockets
    // read on from there.
    AddTransferFilters(holder, *target, *path, visited);
  }
}

void TRefValSelector::AddListKeyRestrictions(TStructVal& holder, TAttr& ref) {
  TMetaConstructor& constructor = RvsConstructor();
  TType* listType = nullptr;
  TAttr* list = RvsOppositeAttr(holder.Type, ref, &listType);
  if (!list || !listType || !list->IsList() || !TMetaConstructor::IsSortingBase(list)) return;
  // The holder joins the candidate's list; a sorting of that list with a unique key refuses a
  // candidate whose sorting already holds the holder's key. A sorting declared in a derived
  // type concerns only candidates of that type.
  std::vector<TType*> types{listType};
  for (std::size_t i = 0; i < types.size() && i < static_cast<std::size_t>(MaxChainSteps); ++i) {
    TType* type = types[i];
    for (const std::int32_t ida : constructor.ListSortings(type, list->IDA)) {
      const TAttrsRecState state = type->Attrs->StateByIDA(ida);
      if (state != amrsBase && state != amrsRedefined) continue;
      TAttr* sorting = RvsAttr(type, ida);
      if (!sorting || !sorting->HasOption(aoKeyUnique)) continue;
      TSorting entity(&constructor, true, std::make_unique<TAttrAddr>(type->IDT, ida));
      if (!entity.KeyRoute || entity.KeyRoute->Last->IDA == 0) continue;
      auto filter = std::make_unique<TRVSFilterListKeyRestriction>();
      filter->ListIDA = ida;
      filter->ListElem = 0;
      filter->KeyVal = RvsReadKey(holder, *entity.KeyRoute);
      // A key the holder cannot reach takes no place in the list.
      if (!filter->KeyVal) continue;
      filter->ObjType = type;
      FFilters->Add(std::move(filter));
    }
    TType* child = nullptr;
    while (type->NextChildType(child)) types.push_back(child);
  }
}

void TRefValSelector::AddListObjectRestrictions(TStructVal& holder, TAttr& ref) {
  // An outgoing equal-context socket puts the chosen object into a list of another object (or
  // of the holder); a sorting of that list with a unique key refuses an object it holds already.
  TMetaConstructor& constructor = RvsConstructor();
  TSocket* socket = nullptr;
  while (ref.NextSocket(socket, 0)) {
    if (!socket->IsMain() || !socket->IsOut() || !socket->SetA) continue;
    std::string name;
    if (socket->OutFunc) socket->OutFunc->GetText(name);
    if (name != "TOutFunc_AtomEqualContext") continue;
    std::unique_ptr<TStructVal> linked;
    TStructVal* owner = &holder;
    if (socket->SetCtxA && socket->SetCtxA->IDA != IDA_SELF) {
      const std::uint32_t id = RvsReadRef(
          holder, socket->SetCtxA->IDA,
          socket->SetCtxS ? static_cast<std::uint32_t>(socket->SetCtxS->Element) : 0);
      if (id == 0) continue;
      linked = TStructVal::CreateByID(id);
      owner = linked.get();
    }
    TAttr* list = RvsAttr(owner->Type, socket->SetA->IDA);
    if (!list || !owner->Addr || !TMetaConstructor::IsSortingBase(list)) continue;
    for (const std::int32_t ida : constructor.ListSortings(owner->Type, list->IDA)) {
      TAttr* sorting = RvsAttr(owner->Type, ida);
      if (!sorting || !sorting->HasOption(aoKeyUnique)) continue;
      auto filter = std::make_unique<TRVSFilterListKeyRestriction2>();
      filter->ListObj = TAtomDataAddr::CreateID(owner->Addr->GetObjectID());
      filter->ListIDA = ida;
      filter->ListElem = 0;
      FFilters->Add(std::move(filter));
    }
  }
}

void TRefValSelector::ApplyPosition() {
  if (FFilters) FFilters->ApplyPosition(FCurPos);
}

// --- state dump -------------------------------------------------------------------------------------

std::vector<std::string> TRefValSelector::DumpLines(const std::string& heading) const {
  std::vector<std::string> lines;
  lines.push_back("================ TRefValSelector ======================= ");
  if (!heading.empty()) lines.push_back(heading);
  lines.push_back("PrimeObjAddr: " + RvsAddrText(FPrimeObjAddr.get()));
  lines.push_back("PrimeRefPath: " + RvsAddrText(FPrimeRefPath.get()));
  lines.push_back("CallPath: " + RvsAddrText(FCallPath.get()));
  lines.push_back("Direction: " + std::to_string(FDirection));
  lines.push_back("ObjHierAvail: " + std::to_string(ObjHierAvail ? 1 : 0));
  return lines;
}

void TRefValSelector::DumpState(const std::string& heading) {
  for (const std::string& line : DumpLines(heading)) RefValSelectorLog().Write(line);
}

}  // namespace kr
