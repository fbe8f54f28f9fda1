#include "functionals/inputs/in_func_deleted.h"

#include <string>

#include "data/engine/data_engine.h"
#include "data/session/data_session.h"
#include "data/actions/object_actions.h"
#include "data/actions/transact_errors.h"
#include "data/engine/value_iterators.h"
#include "functionals/inputs/in_func_lists.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "platform/format.h"

namespace kr {

namespace {

// The deletion trigger of an attribute whose non-empty value forbids deleting its object.
constexpr std::uint8_t kTriggerRestrictsDeletion = 3;

// What the sources and the bindings of one object say about its deletion.
struct TDeletionState {
  bool AutoDelete = false;
  bool Forbidden = false;
  // The attribute that binds the object; nil when nothing does, or when only a forbidding
  // source does and no attribute feeds input 2.
  TAttr* Binding = nullptr;
};

// The attribute named by the running extended deletion: its value does not bind the object,
// since that deletion comes through it.
std::int32_t DeletionCauseIDA() {
  TSessionContext* ctx = CurrentSessionContext();
  const auto* cause = ctx ? dynamic_cast<const TActionDObjDeleteEx*>(ctx->TopAction()) : nullptr;
  return cause ? cause->AttrLink : 0;
}

// The first attribute of the object's type that restricts deletion and holds a value.
TAttr* BindingAttr(TModifyCustom& point) {
  TType* type = point.Object.Type;
  if (!type) return nullptr;
  const std::int32_t cause = DeletionCauseIDA();
  TAttr* attr = nullptr;
  while (type->NextAttr(attr)) {
    if (attr->DelTrigger != kTriggerRestrictsDeletion || attr->IDA == cause) continue;
    TAttrElmValsIterator values(point.Engine, point.Object, attr->IDA);
    while (values.Next())
      if (!TCustomVal::IsEmpty(values.GetList())) return attr;
  }
  return nullptr;
}

TDeletionState Evaluate(TModifyCustom& point, std::uint8_t kind, TFullIncomingImpulse* impulse) {
  TDeletionState state;
  // Auto-delete needs at least one value and no false one.
  bool any = false;
  bool allTrue = true;
  TIncomingFunc::WalkParamValues(point, 1, kind, impulse, [&](TCustomVal* value, TCustomVal*) {
    if (!allTrue) return;
    any = true;
    allTrue = ValToBool(value);
  });
  state.AutoDelete = any && allTrue;
  TIncomingFunc::WalkParamValues(point, 2, kind, impulse, [&](TCustomVal* value, TCustomVal*) {
    state.Forbidden = state.Forbidden || ValToBool(value);
  });
  if (state.Forbidden) {
    std::uint32_t element = 0;
    state.Binding = FindParamFarAttr(point.Attr, kind, 2, point.Element, element);
  } else {
    state.Binding = BindingAttr(point);
    state.Forbidden = state.Binding != nullptr;
  }
  return state;
}

// Whether the object sits inside another object that is deleted.
bool HolderDeleted(TStructVal& object) {
  if (!object.Addr || !object.HasAddr()) return false;
  std::unique_ptr<TStructVal> holder = object.GetHolder();
  return holder && holder->IsDeleted();
}

std::unique_ptr<TAtomValue> AddressOf(TModifyCustom& point) {
  return TAtomValue::Copy(point.Object.Addr.get());
}

}  // namespace

void TInFunc_Deleted::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  SetInDeclTexts(decl, "Инициирование и запрет удаления", "Deleted", "trash",
                 "Инициирование и запрет удаления (Deleted)", 4, 168);
  decl.DeletionHandler = 1;
  AddInput(*decl.Params, "автоудаление", "автоудаление", ipSeveral | ipLink);
  AddInput(*decl.Params, "запрет удаления", "запрет удаления",
           ipSeveral | ipChain3 | ipChain4 | ipLink);
}

TType* TInFunc_Deleted::GetParamType(int, const TFuncPnt& point) const {
  return StandardTypeOf(point, 4);
}

void TInFunc_Deleted::Execute(TFullInExec& exec, int) {
  bool deleted = HolderDeleted(exec.ObjectValue());
  if (!deleted) {
    if (ImpulseInput(exec) == 2) {
      Keep(exec);
      return;
    }
    const TDeletionState state =
        Evaluate(exec.Point, exec.FuncKind, dynamic_cast<TFullIncomingImpulse*>(exec.Impulse));
    deleted = state.AutoDelete && !state.Forbidden;
  }
  SetNew(exec, ResultFromBool(exec.Point, deleted));
}

void TInFunc_Deleted::HandleDeleted(TModifyCustom& point, TCustomVal* value) {
  const bool deleting = ValToBool(value);
  const TDeletionState state = Evaluate(point, fkCalc, nullptr);
  if (deleting && state.Forbidden) {
    const std::string name = state.Binding ? state.Binding->GetDisplayName() : std::string();
    const TSysLog& log = InFuncSimplestLog();
    log.Write("Объект не может быть удален...");
    log.Write("Тип объекта: " + TypeNameOf(point.Object.Type));
    log.Write("Атрибут: " + name + " IDA=" + std::to_string(state.Binding ? state.Binding->IDA : 0));
    throw ETransactError(
        plat::Format("Объект не может быть удален, так как связан значением: %s", {name}), true,
        static_cast<std::int32_t>(point.Element), &point.Attr, AddressOf(point));
  }
  if (!deleting && state.AutoDelete) {
    TSessionContext* ctx = CurrentSessionContext();
    if (!ctx || !ctx->IsNested())
      throw ETransactError("Объект не может быть восстановлен", true,
                           static_cast<std::int32_t>(point.Element), &point.Attr,
                           AddressOf(point));
    SetValBool(value, true);
  }
}

}  // namespace kr
