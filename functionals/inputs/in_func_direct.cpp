#include "functionals/inputs/in_func_direct.h"

#include <vector>

#include "data/engine/data_engine.h"
#include "data/session/data_session.h"
#include "data/actions/object_actions.h"
#include "data/engine/period_lock.h"
#include "data/values/storage_strategies.h"
#include "data/actions/transact_errors.h"
#include "data/actions/value_actions.h"
#include "foundation/base/errors.h"
#include "functionals/core/element_actions.h"
#include "functionals/inputs/in_func_lists.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_socket.h"
#include "metadata/model/decl_type.h"

namespace kr {

namespace {

// Input numbers.
constexpr int kMulti = 1;
constexpr int kDirect = 2;
constexpr int kBack = 3;
constexpr int kRules = 4;
constexpr int kGrouping = 5;
constexpr int kPermission = 6;
constexpr int kRefSource = 7;
constexpr int kRelNum = 8;
constexpr int kMustDel = 9;
constexpr int kCreateByTrue = 10;

// The object address a value names; nil for no value, another kind of value or an address of
// no object.
const TAtomDataAddr* NamedObject(TCustomVal* value) {
  const TAtomDataAddr* addr = nullptr;
  if (auto* object = dynamic_cast<TStructVal*>(value))
    addr = object->Addr.get();
  else
    addr = dynamic_cast<const TAtomDataAddr*>(AtomOf(value));
  return addr && !addr->IsUnset() && addr->GetObjectID() != 0 ? addr : nullptr;
}

bool NamesObject(TCustomVal* value) { return NamedObject(value) != nullptr; }

bool SameObject(TCustomVal* a, TCustomVal* b) {
  const TAtomDataAddr* x = NamedObject(a);
  const TAtomDataAddr* y = NamedObject(b);
  return x && y && x->GetObjectID() == y->GetObjectID();
}

// Whether two values fed to one input are the same value: the same object for references, equal
// atoms otherwise.
bool SameFedValue(TCustomVal* a, TCustomVal* b) {
  if (NamesObject(a) || NamesObject(b)) return SameObject(a, b);
  TAtomValue* x = AtomOf(a);
  TAtomValue* y = AtomOf(b);
  if (!x || !y) return !x && !y;
  if (x->IsUnset() || y->IsUnset()) return x->IsUnset() == y->IsUnset();
  return typeid(*x) == typeid(*y) && x->IsEqual(*y);
}

// A reference fed to the functional must fit the attribute's domain; the logic and number inputs
// have none.
bool PassesDomain(TModifyCustom& point, TCustomVal* value) {
  if (!value || !IsDomainChecked(point.Attr)) return true;
  const bool reference = dynamic_cast<TStructVal*>(value) ||
                         (dynamic_cast<TAtomVal*>(value) &&
                          dynamic_cast<const TAtomDataAddr*>(AtomOf(value)));
  return !reference || CheckValueDomain(point.Engine, point.Attr, value, true);
}

// A reference in the attribute's own shape: the address of the object the value names, or a
// copy of the value when it names none.
std::unique_ptr<TCustomVal> ReferenceOf(TFullInExec& exec, TCustomVal* value) {
  const TAtomDataAddr* addr = NamedObject(value);
  if (!addr) return TCustomVal::Copy(value, true);
  return TAtomVal::CreateAtom(TAtomDataAddr::CopyDataAddr(addr), exec.Attr().ValueType());
}

// Adds the action to those that follow the data action being executed; without one (a write
// made outside any action) it runs when the session's current block closes.
void QueueFollowUp(TDataEngine& engine, TSessionContext& ctx,
                   std::unique_ptr<TOMDataAction> action) {
  TSessionBlock* block = ctx.CurrentBlock();
  if (block && block->ActionStack.Depth() > 0)
    engine.QueueAction(std::move(action));
  else
    ctx.DeferAction(std::move(action));
}

// The impulse's input; 0 for a full calculation outside a wave.
int ImpulseOrParamIndex(TFullInExec& exec) {
  if (auto* impulse = dynamic_cast<TFullIncomingImpulse*>(exec.Impulse)) return impulse->ParamNo;
  return exec.ParamIndex;
}

bool IsTrueValue(TCustomVal* value) { return value && !value->IsUnset() && ValToBool(value); }

// The gathering of one recompute: the new value and whether an active source gave it.
struct TGathered {
  std::unique_ptr<TCustomVal> Value;
  bool ActiveTaken = false;
};

}  // namespace

// --- Declaration ----------------------------------------------------------------------------

void TInFunc_Direct::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  SetInDeclTexts(decl, "Ссылка", "Direct", "ref16", "Функция прямой ссылки (Direct)", 28, 168);
  decl.DeletionHandler = 0;
  TInParamList& params = *decl.Params;
  AddInput(params, "=*", "мульти равно", ipSeveral | ipLink);
  AddInput(params, "зависисмость(direct)", "direct", ipSeveral | ipLink);
  AddInput(params, "back", "инициализация", ipSeveral | ipLink | ipChain3 | ipReverse);
  AddInput(params, "сценарные правила(far rules)", "правила для сценария", ipSeveral | ipLink);
  AddInput(params, "группировка(far)", "автоматический выбор и автоматическое создание объекта",
           ipSeveral);
  AddInput(params, "разрешение на автоматическое создание объекта",
           "разрешение на автоматическое создание объекта (def = true)",
           ipLink | ipChain3 | ipChain4);
  AddInput(params, "Ref Source", "источник ссылочного значения", ipLink);
  AddInput(params, "RelNum", "номер реляции для извлечения значения из списка FAR",
           ipLink | ipChain3 | ipChain4);
  AddInput(params, "MustDel", "необходимость удаления объекта группировки",
           ipLink | ipChain3 | ipChain4);
  AddInput(params, "CreateByTrue", "создание объекта, если передать true", ipLink | ipChain3);
}

void TInFunc_Direct::CopyFrom(const TFunctional& source) {
  TAtomIncomingFunc::CopyFrom(source);
  const auto* from = dynamic_cast<const TInFunc_Direct*>(&source);
  if (!from || from == this) return;
  GroupingListAttr = from->GroupingListAttr;
  GroupingAttr = from->GroupingAttr;
  GroupingElement = from->GroupingElement;
  GroupingPerElement = from->GroupingPerElement;
  GroupingByPointElement = from->GroupingByPointElement;
  CreationSwitchBound = from->CreationSwitchBound;
}

void TInFunc_Direct::Prepare(const TFuncPnt& point) {
  TAtomIncomingFunc::Prepare(point);
  CreationSwitchBound = false;
  TAttr* attr = point.GetAttr();
  if (!attr) return;
  TSocket* socket = nullptr;
  while (attr->NextSocket(socket, 0))
    if (socket->IsIn() && (socket->IsMain() || socket->IsConstant()) &&
        socket->FuncKind == point.FuncKind() && socket->ParamNo == kCreateByTrue &&
        (socket->Element == 0 || socket->Element == point.GetParam())) {
      CreationSwitchBound = true;
      return;
    }
}

TType* TInFunc_Direct::GetParamType(int n, const TFuncPnt& point) const {
  switch (n) {
    case kMulti:
    case kDirect:
    case kBack:
    case kRules:
    case kGrouping:
    case kRefSource: return point.ValueType();
    case kPermission:
    case kMustDel:
    case kCreateByTrue: return StandardTypeOf(point, 4);
    case kRelNum: return StandardTypeOf(point, 14);
    default: break;
  }
  RaiseCaseOutOfRange("Param");
}

std::uint8_t TInFunc_Direct::GetParamShapes(int n, const TFuncPnt&) const {
  if (n == kRules || n == kGrouping) return 184;
  if (n >= kMulti && n <= kCreateByTrue) return 168;
  RaiseCaseOutOfRange("Param");
}

bool TInFunc_Direct::SupportsKind(int n) const {
  return n == kMulti || n == kDirect || n == kRules || n == kGrouping ||
         TAtomIncomingFunc::SupportsKind(n);
}

void TInFunc_Direct::AccumulateParamValue(TParamAccumulateRec& record) {
  if (!PassesDomain(record.Point, record.Current)) return;
  // A source without a value (an empty reference) gives way to one with a value.
  if (!record.Accumulated || record.Accumulated->IsUnset()) {
    if (record.Current || !record.Accumulated)
      record.Accumulated = TCustomVal::Copy(record.Current, true);
    return;
  }
  if (!record.Current || record.Current->IsUnset()) return;
  if (!SameFedValue(record.Accumulated.get(), record.Current))
    RaiseError("второе значение не ожидалось");
  InFuncSimplestLog().Write("TInFunc_Direct.CalcParamValue: WARNING 1");
}

// --- Calculation ----------------------------------------------------------------------------

void TInFunc_Direct::Recompute(TFullInExec& exec, bool creationAllowed, bool emptyAllowed) {
  TStructVal& object = exec.ObjectValue();
  TAttr& attr = exec.Attr();
  TCustomVal* current = Current(exec);
  TGathered gathered;
  std::unique_ptr<TCustomVal>& value = gathered.Value;

  // 1. The conflict-ruled sources: an active source (its chain ends at the active option) keeps
  // what it gave against an inactive one, and two active ones naming different objects are a
  // broken referential integrity.
  for (int n : {kMulti, kDirect})
    WalkParamSockets(exec, n, [&](TCustomVal* fed, const TSocket* socket) {
      if (!NamesObject(fed) || !PassesDomain(exec.Point, fed)) return;
      const bool active = socket && (socket->Cached.SourceEndOption || socket->HasOption(2));
      if (NamesObject(value.get()) && !SameObject(value.get(), fed)) {
        if (active && gathered.ActiveTaken)
          throw ETransactError("Значение не может быть присвоено (Нарушение ссылочной целостности)",
                               false, static_cast<std::int32_t>(exec.Element()), &attr,
                               TAtomValue::Copy(object.Addr.get()));
        if (!gathered.ActiveTaken) value = ReferenceOf(exec, fed);
      } else if (!NamesObject(value.get())) {
        value = ReferenceOf(exec, fed);
      }
      gathered.ActiveTaken = gathered.ActiveTaken || active;
    });

  // 2. The grouping, without the conflict rule.
  std::unique_ptr<TCustomVal> grouping = GetParamValue(exec, kGrouping);
  if (grouping) {
    if (!value)
      value = ReferenceOf(exec, grouping.get());
    else if (NamesObject(grouping.get()))
      value = ReferenceOf(exec, grouping.get());
  }

  // 3. The reference source, only where nothing names an object.
  std::unique_ptr<TCustomVal> source = GetParamValue(exec, kRefSource);
  if (NamesObject(source.get()) && !NamesObject(value.get()))
    value = ReferenceOf(exec, source.get());

  TSessionContext* ctx = CurrentSessionContext();
  // 4. An automatic selection of a stored attribute is written at once as well, so that the
  // stored transaction carries it.
  if ((ctx && ctx->MakesOwnObjects()) && NamesObject(grouping.get()) && NamesObject(value.get()) &&
      !SameObject(value.get(), current) && SameObject(value.get(), grouping.get()) &&
      StrategyOfAttr(attr).IsStored() && object.Addr)
    QueueFollowUp(exec.Point.Engine, *ctx,
                  ElementSetAction(*object.Addr, attr, exec.Element(), NamedObject(value.get())));

  if (NamesObject(value.get())) return SetNew(exec, std::move(value));

  // 6. The creation switch: with it on, a set reference stays; with it off and no grouping,
  // nothing is created.
  const bool createOnDemand =
      CreationSwitchBound && IsTrueValue(GetParamValue(exec, kCreateByTrue).get());
  if (createOnDemand && current && !current->IsUnset())
    return SetNew(exec, TCustomVal::Copy(current, true));
  if (!createOnDemand && !grouping) {
    if (!emptyAllowed) return SetNew(exec, TCustomVal::Copy(current, true));
    return SetNew(exec, std::move(value));
  }

  // 7, 8. Creation needs a write block and the permission (absent: given).
  std::unique_ptr<TCustomVal> permission = GetParamValue(exec, kPermission);
  if (!creationAllowed || !ctx || !ctx->IsWriteSession() ||
      (permission && !permission->IsUnset() && !ValToBool(permission.get())))
    return SetNew(exec, std::move(value));

  // 11. Nothing is created while stored transactions run again: they carry the creation.
  if (!(ctx && ctx->MakesOwnObjects())) return SetNew(exec, std::move(value));
  TType* type = CreationType(exec, grouping.get());
  if (!type) return SetNew(exec, std::move(value));
  std::unique_ptr<TCustomVal> created = CreateReferenced(exec, *type);
  DeleteReplaced(exec, current);
  SetNew(exec, std::move(created));
}

TType* TInFunc_Direct::CreationType(TFullInExec& exec, TCustomVal* grouping) const {
  TType* type = exec.Attr().ValueType();
  if (grouping && grouping->Type)
    if (TType* more = TType::MoreDerivedType(type, grouping->Type)) type = more;
  // The narrowing only matters for a type with descendants: a new object then takes the type
  // that the holder's class gives its group list.
  if (!type || type->Cached.ChildCount == 0 || GroupingListAttr == 0 || GroupingAttr == 0)
    return type;
  TStructVal& object = exec.ObjectValue();
  if (!object.Type || !object.Type->HasIDA(GroupingListAttr)) return type;
  TAttr* list = object.Type->Attrs->AttrByIDA(GroupingListAttr);
  if (!list) return type;
  std::vector<std::uint32_t> elements;
  if (!GroupingPerElement)
    elements.push_back(static_cast<std::uint32_t>(GroupingElement));
  else if (GroupingByPointElement)
    elements.push_back(exec.Element());
  else
    for (std::int32_t e = 1; e <= list->ElementCount; ++e)
      elements.push_back(static_cast<std::uint32_t>(e));
  for (std::uint32_t element : elements) {
    std::unique_ptr<TCustomVal> link =
        exec.Point.Engine.ReadOutValue(object, GroupingListAttr, nullptr, nullptr, 0, element);
    const TAtomDataAddr* holderAddr = NamedObject(link.get());
    if (!holderAddr) continue;
    std::unique_ptr<TStructVal> holder = TStructVal::CreateByAddr(*holderAddr);
    if (!holder || !holder->Type || !holder->Type->HasIDA(GroupingAttr)) continue;
    TAttr* narrowing = holder->Type->Attrs->AttrByIDA(GroupingAttr);
    if (!narrowing) continue;
    if (TType* more = TType::MoreDerivedType(type, narrowing->ValueType())) type = more;
  }
  return type;
}

std::unique_ptr<TCustomVal> TInFunc_Direct::CreateReferenced(TFullInExec& exec, TType& type) {
  TSessionContext& ctx = RequireSession();
  TDataEngine& engine = exec.Point.Engine;
  TStructVal& object = exec.ObjectValue();
  if (!object.Addr) RaiseError("Объект без адреса");
  // The creation makes the new object current; the bound object's action goes on with its own.
  TSessionBlock* block = ctx.CurrentBlock();
  std::unique_ptr<TStructVal> saved = block ? block->CurObject.CopyValue() : nullptr;
  auto create = std::make_unique<TActionCreateNewObject>();
  create->SetObjClass(type.IDT);
  try {
    engine.ExecuteAction(*create, 1);
  } catch (...) {
    if (ctx.CurrentBlock() == block && block) ctx.SetCurObject(std::move(saved));
    throw;
  }
  if (ctx.CurrentBlock() == block && block) ctx.SetCurObject(std::move(saved));
  std::unique_ptr<TAtomDataAddr> created = TAtomDataAddr::CreateID(create->ObjID);
  QueueFollowUp(engine, ctx,
                ElementSetAction(*object.Addr, exec.Attr(), exec.Element(), created.get()));
  return TAtomVal::CreateAtom(std::move(created), exec.Attr().ValueType());
}

void TInFunc_Direct::DeleteReplaced(TFullInExec& exec, TCustomVal* replaced) {
  const TAtomDataAddr* addr = NamedObject(replaced);
  TSessionContext* ctx = CurrentSessionContext();
  if (!addr || !(ctx && ctx->MakesOwnObjects())) return;
  std::unique_ptr<TCustomVal> mustDel = GetParamValue(exec, kMustDel);
  if (!IsTrueValue(mustDel.get())) return;
  auto action = TCustomTransactionAction::CreateDerived<TActionDObjDeleteOptional>();
  action->SetObjAddr(TAtomDataAddr::CopyDataAddr(addr));
  QueueFollowUp(exec.Point.Engine, *ctx, std::move(action));
}

void TInFunc_Direct::Initialise(TFullInExec& exec, TCustomVal* value) {
  if (!NamesObject(Current(exec)) && PassesDomain(exec.Point, value))
    return SetNew(exec, TCustomVal::Copy(value, true));
  Keep(exec);
}

void TInFunc_Direct::CalcFull(TFullInExec& exec) {
  // A change of the initial value runs as that change alone.
  auto* impulse = dynamic_cast<TFullIncomingImpulse*>(exec.Impulse);
  if (impulse && impulse->ParamNo == kBack && impulse->Data)
    return TAtomIncomingFunc::Execute(exec, imImpulse);
  Recompute(exec, true, false);
  TSingleModifier& modifier = SingleOf(exec);
  if (!NamesObject(modifier.NewVal.get())) {
    std::unique_ptr<TCustomVal> initial = GetParamValue(exec, kBack);
    if (initial) modifier.NewVal = std::move(initial);
  }
}

void TInFunc_Direct::OnDirect(TFullInExec& exec, TDirectIID& data) {
  switch (ImpulseOrParamIndex(exec)) {
    case kPermission:
    case kMustDel: return Keep(exec);
    case kBack: return Initialise(exec, TValRef::GetVal(data.NewValue.get()));
    case kMulti:
    case kDirect:
    case kRefSource: return Recompute(exec, true, true);
    default: return Recompute(exec, true, false);
  }
}

void TInFunc_Direct::OnData(TFullInExec& exec, TURDataIID& data) {
  const int n = ImpulseOrParamIndex(exec);
  const bool arrived = data.Phase() == wpReset;
  if (n == kMulti || n == kDirect || n == kRefSource || n == kRules)
    return Recompute(exec, false, true);
  if (n == kGrouping && !arrived) {
    if (TValRef::GetVal(data.Value.get())) DeleteReplaced(exec, Current(exec));
    return Keep(exec);
  }
  if (n == kBack && arrived) return Initialise(exec, TValRef::GetVal(data.Value.get()));
  if (n == kPermission || n == kMustDel || !arrived) return Keep(exec);
  Recompute(exec, true, false);
}

void TInFunc_Direct::OnEvent(TFullInExec& exec, TUREventIID& data) {
  const int n = ImpulseOrParamIndex(exec);
  const bool arrived = data.Phase() == wpReset;
  if ((n == kRules && !arrived) || n == kMulti || n == kDirect || n == kRefSource)
    return Recompute(exec, false, true);
  if (n == kGrouping && !arrived) {
    if (GetParamValue(exec, kGrouping)) DeleteReplaced(exec, Current(exec));
    return Keep(exec);
  }
  if (n == kBack && arrived)
    RaiseAlgorithmError(
        "TInFunc_Direct.Calc_UREvent: ARec.InImpulse.ParamIndex = _pif_Direct_BACK");
  if (arrived && n != kPermission && n != kMustDel) return Recompute(exec, true, false);
  Keep(exec);
}

}  // namespace kr
