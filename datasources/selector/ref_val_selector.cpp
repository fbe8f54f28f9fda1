#include "datasources/selector/ref_val_selector.h"

#include <algorithm>
#include <utility>

#include "data/actions/om_actions.h"
#include "data/engine/data_engine.h"
#include "data/facade/om_global.h"
#include "foundation/base/errors.h"
#include "metadata/constructor/meta_constructor.h"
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
  if (HierarchyUsable(holder->Type) && x->IsHierarchical() && !x->IsHierarchyTop()) {
    const std::int32_t parentIda = x->Type->HierarchyParentAttr()->IDA;
    const std::uint32_t parent = RvsReadRef(*x, parentIda, 0);
    std::unique_ptr<TStructVal> p = TStructVal::CreateByID(parent);
    TPathStep climb;
    climb.IDA = static_cast<std::uint16_t>(parentIda);
    if (p->IsHierarchyTop()) climb = stepAt(position + 1);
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
  // A reference that a direct incoming functional computes from linked attributes is not the
  // user's to choose. A relation end's own direct functional is fed from the relation itself
  // (the attribute, its object or its other end) and just keeps the two ends in step.
  if (ref->CalcFunc) {
    std::string name;
    ref->CalcFunc->GetText(name);
    if (name == "TInFunc_Direct") {
      if (!TMetaConstructor::IsRelationAttr(ref)) return false;
      const std::int32_t opposite = RvsOpposite(holder->Type, ref->IDA);
      TSocket* socket = nullptr;
      while (ref->NextSocket(socket, 0)) {
        if (!socket->IsMain() || !socket->IsIn() || !socket->GetA) continue;
        const std::int32_t source = socket->GetA->IDA;
        if (source != ref->IDA && source != IDA_SELF && source != opposite) return false;
      }
    }
  }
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
  // One-to-one: a candidate already linked through the other end is refused.
  if (kind == rkAccordance && TMetaConstructor::RelationDirection(ref) == 0) {
    const std::int32_t opposite = RvsOpposite(holder->Type, ref->IDA);
    if (opposite != 0)
      FFilters->Add(std::make_unique<TRVSFilterDirect>(RvsOneStep(opposite),
                                                       std::make_unique<TAtomDataAddr>()));
  }
  if (!CanSelect()) FFilters->Add(std::make_unique<TRVSFilterLocker>());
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
  for (std::int32_t i = 1; i <= FExtraFilters->GetCount(); ++i)
    FFilters->Add(TRVSFilterCustom::Clone(FExtraFilters->GetFilter(i)));
  FExtraFilters->Clear();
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
