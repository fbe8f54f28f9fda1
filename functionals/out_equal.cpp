/*
 * Carries the data engine's calls to the class that answers them, and holds the two equality
 * functionals. For outgoing calls the engine gives a position, from which a functional is created
 * for that one call; for the others it hands over the functional, which is cast to the family the
 * call needs. When the cast fails, calls that must produce a result or a verdict mostly raise,
 * while the questions and notifications fall back to a default or do nothing. Reverse writes do
 * not touch stored data here: they fill the modifier of the exec record, and limit checks bring
 * their refusal text back through the params record.
 */
#include "functionals/out_equal.h"

#include "data/data_engine.h"
#include "data/data_session.h"
#include "data/transact_errors.h"
#include "foundation/base/errors.h"
#include "functionals/func_manager.h"
#include "metadata/model/decl_attr.h"

namespace kr {

// The value is moved, not copied, so record.Source is empty afterwards and a second call on the
// same record would return null.
std::unique_ptr<TCustomVal> TOutFunc_AtomEqual::Calculate(TOutCalcRecord& record) {
  return std::move(record.Source);
}

void TOutFunc_AtomEqual::ExecuteReverse(TFullOutReverseExec& exec, TReverseImpulse& impulse) {
  auto* modifier = dynamic_cast<TSingleModifier*>(&exec.GetModifier());
  if (!modifier) RaiseUnexpectedBranch("Modifier is TSingleModifier");
  auto* single = dynamic_cast<TSingleReverseImpulse*>(&impulse);
  if (!single) RaiseUnexpectedBranch("Impulse is TSingleReverseImpulse");
  // The modifier owns NewVal while the impulse keeps its own value, hence the copy.
  modifier->NewVal = TCustomVal::Copy(single->Value, true);
}

std::unique_ptr<TCustomVal> TOutFunc_ListEqual::Calculate(TOutCalcRecord& record) {
  return std::move(record.Source);
}

namespace {

// The value's text, "NIL" for an unset value, "nil" for none.
std::string ElementText(const TAtomValue* value) {
  // The two spellings keep a missing atom apart from an unset one in the error text: a key 5 with
  // no data reads "Key=5 Val=nil", with unset data "Key=5 Val=NIL".
  if (!value) return "nil";
  if (value->IsUnset()) return "NIL";
  return value->GetText();
}

}  // namespace

// Nothing is written to the modifier until the kinds are known and a delete has found its element,
// so a raised error leaves Kind, Key and Data as they were. An insert is not compared with the
// present list here.
void TOutFunc_ListEqual::ExecuteReverse(TFullOutReverseExec& exec, TReverseImpulse& impulse) {
  auto* iterate = dynamic_cast<TIterateListReverseImpulse*>(&impulse);
  if (!iterate) RaiseUnexpectedBranch("LI is ...");
  auto* modifier = dynamic_cast<TListModifier*>(&exec.GetModifier());
  if (!modifier) RaiseUnexpectedBranch("Modifier is TListModifier");
  // The impulse carries the key first and the element's data second.
  TAtomValue* key = iterate->First;
  TAtomValue* data = iterate->Second;
  if (dynamic_cast<TInsertListReverseImpulse*>(iterate)) {
    modifier->Kind = lmkInsert;
  } else if (dynamic_cast<TDeleteListReverseImpulse*>(iterate)) {
    // With no list at all a delete fails the same way as with a list that lacks the element. Key
    // and data are both passed to the lookup.
    if (!modifier->List || !ListEditing().ContainsExact(*modifier->List, key, data)) {
      TModifyCustom& point = exec.Point;
      // The error carries the element, the attribute and its own copy of the object's address, so
      // that it can name the place after the point is gone.
      throw ETransactError("Элемент списка не найден Key=" + ElementText(key) +
                               " Val=" + ElementText(data),
                           false, static_cast<std::int32_t>(point.Element), &point.Attr,
                           TAtomValue::Copy(point.Object.Addr.get()));
    }
    modifier->Kind = lmkDelete;
  } else {
    RaiseUnexpectedBranch("ILI is ...");
  }
  modifier->Key = TAtomValue::Copy(key);
  modifier->Data = TAtomValue::Copy(data);
}

namespace {

// Being noreturn lets functions with a result end in this call without a return statement.
[[noreturn]] void RaiseNotRun(const TFunctional& functional) {
  RaiseError("Функционал " + FunctionalText(&functional) + " не исполняется движком данных");
}

// The caller owns the new functional. Without an attribute the value counts as single, which
// matters when FuncOrDefault has to choose the default.
std::unique_ptr<TFuncEx> OutFunctional(int position, const TAttr* attr) {
  const bool isList = attr && attr->IsList();
  std::unique_ptr<TFuncEx> functional =
      FuncManager().CreateFunctional(fmkOutgoing, TFuncManager::FuncOrDefault(position, isList));
  if (!functional) RaiseError("Исходящий функционал не задан");
  return functional;
}

}  // namespace

// The functional lives for this one call, so nothing set on it survives to the next read; the
// result is owned by the caller.
std::unique_ptr<TCustomVal> TEngineFunctionalsImpl::Calculate(int position,
                                                              TOutCalcRecord& record) {
  std::unique_ptr<TFuncEx> functional = OutFunctional(position, record.Attr);
  if (auto* atom = dynamic_cast<TOutFunc_AtomEqual*>(functional.get()))
    return atom->Calculate(record);
  if (auto* list = dynamic_cast<TOutFunc_ListEqual*>(functional.get()))
    return list->Calculate(record);
  RaiseNotRun(*functional);
}

void TEngineFunctionalsImpl::ExecuteReverse(int position, TFullOutReverseExec& exec,
                                            TReverseImpulse& impulse) {
  // Here the attribute comes from the point being written, where Calculate takes it from the
  // record.
  std::unique_ptr<TFuncEx> functional = OutFunctional(position, &exec.Point.Attr);
  if (auto* atom = dynamic_cast<TOutFunc_AtomEqual*>(functional.get()))
    return atom->ExecuteReverse(exec, impulse);
  if (auto* list = dynamic_cast<TOutFunc_ListEqual*>(functional.get()))
    return list->ExecuteReverse(exec, impulse);
  RaiseNotRun(*functional);
}

void TEngineFunctionalsImpl::ExecuteIncoming(TFunctional& functional, TFullInExec& exec) {
  auto* calc = dynamic_cast<TCalcIncomingFunc*>(&functional);
  if (!calc) RaiseNotRun(functional);
  // The Full flag of the record picks the mode: true runs as imFull, false as imImpulse.
  calc->ExecuteTraced(exec, exec.Full ? imFull : imImpulse);
}

bool TEngineFunctionalsImpl::CheckLimit(TFunctional& functional, TModifyCustom& point,
                                        std::string& text) {
  auto* limit = dynamic_cast<TLimitIncomingFunc*>(&functional);
  if (!limit) RaiseNotRun(functional);
  TLimitValParams params{point, std::string()};
  const bool passed = limit->CheckLimit(params);
  // The caller's text is replaced on a pass as well as on a refusal, so the return value is what
  // tells the two apart.
  text = params.ErrorText;
  return passed;
}

bool TEngineFunctionalsImpl::CheckCondition(TFunctional& functional, TStructVal& object,
                                            TAttr& attr, std::uint32_t element,
                                            TIncomingImpulse& impulse, std::string& text) {
  auto* limit = dynamic_cast<TLimitIncomingFunc*>(&functional);
  if (!limit) RaiseNotRun(functional);
  // The params hold a bare pointer to this value, so the owner must stay alive until
  // CheckCondLimit has returned.
  std::unique_ptr<TCustomVal> current = object.ReadAttr(attr.IDA, element);
  TLimitCondParams params{object, attr, element, current.get(), &impulse, std::string()};
  const bool passed = limit->CheckCondLimit(params);
  text = params.ErrorText;
  return passed;
}

void TEngineFunctionalsImpl::HandleDeleted(TFunctional& functional, TStructVal& object,
                                           TAttr& attr, std::uint32_t element,
                                           TCustomVal* newValue) {
  auto* calc = dynamic_cast<TCalcIncomingFunc*>(&functional);
  const auto* decl = calc ? calc->GetInDecl() : nullptr;
  // A deletion is passed on when the functional calculates, its declaration asks for it and there
  // is a new value; in other cases the call quietly does nothing.
  if (!decl || !decl->DeletionHandler || !newValue) return;
  TSessionContext* ctx = CurrentSessionContext();
  auto* engine = ctx ? dynamic_cast<TDataEngine*>(ctx->DataEngine) : nullptr;
  // The point needs an engine, so outside a session, or in one without a TDataEngine, the notice
  // is dropped without an error.
  if (!engine) return;
  TModify point(*engine, object, attr, element, false);
  calc->HandleDeleted(point, newValue);
}

// A functional that is not a calculating one filters nothing: it answers true.
bool TEngineFunctionalsImpl::AcceptsImpulse(TFunctional& functional, TIncomingImpulse& impulse) {
  auto* calc = dynamic_cast<TCalcIncomingFunc*>(&functional);
  return !calc || calc->AcceptsImpulse(impulse);
}

bool TEngineFunctionalsImpl::WatchesParam(TFunctional& functional, std::int32_t param) {
  auto* in = dynamic_cast<TIncomingFunc*>(&functional);
  return !in || in->WatchesParam(param);
}

// The default is the opposite of the one in AcceptsImpulse and WatchesParam: a functional that
// does not calculate answers false.
bool TEngineFunctionalsImpl::CheckDetail(TFunctional& functional, TStructVal& object, TAttr& attr,
                                         std::uint32_t element, std::int32_t param) {
  auto* calc = dynamic_cast<TCalcIncomingFunc*>(&functional);
  return calc && calc->CheckDetail(object, attr, element, param);
}

bool TEngineFunctionalsImpl::IsEqualityKind(TFunctional& functional) {
  auto* in = dynamic_cast<TIncomingFunc*>(&functional);
  // A functional whose class is not built yet is taken as an equality, as the engine's base does.
  if (!in || in->KeepsStoredParams() || in->IsPlaceholder()) return true;
  return in->IsEqualityKind();
}

// The guard is the same as in IsEqualityKind, but here it answers false: such functionals have no
// optional inputs.
bool TEngineFunctionalsImpl::IsParamOptional(TFunctional& functional, std::int32_t param) {
  auto* in = dynamic_cast<TIncomingFunc*>(&functional);
  if (!in || in->KeepsStoredParams() || in->IsPlaceholder()) return false;
  return in->CanIterativeReverse(param);
}

// Functionals that cannot calculate a reverse of their own use the base engine's rule. The rest
// first calculate the value the input needs, then let the other values act on it.
std::unique_ptr<TCustomVal> TEngineFunctionalsImpl::ReverseValue(
    TFunctional& functional, TModifyCustom& point, std::int32_t param,
    const std::vector<TCustomVal*>& others) {
  auto* calc = dynamic_cast<TCalcIncomingFunc*>(&functional);
  if (!calc || calc->KeepsStoredParams() || calc->IsPlaceholder())
    return TEngineFunctionals::ReverseValue(functional, point, param, others);
  TInReverseRec record{point, param};
  std::unique_ptr<TCustomVal> needed = calc->CalcReverse(record);
  // The same needed value is handed on for each of the others in turn: three others mean three
  // calls on one object, in their given order. An equality returns the calculated value untouched.
  if (!calc->IsEqualityKind())
    for (TCustomVal* other : others) calc->ReverseExcludeValue(record, needed.get(), other);
  return needed;
}

std::unique_ptr<TCustomVal> TEngineFunctionalsImpl::IterativeReverseStep(
    TFunctional& functional, TModifyCustom& point, std::int32_t param, TCustomVal* far,
    TCustomVal* near) {
  auto* calc = dynamic_cast<TCalcIncomingFunc*>(&functional);
  if (!calc) return nullptr;
  // Result starts as null, so a step that sets none gives the same answer as a functional that
  // does not calculate.
  TIterativeReverseParams params{point, param, far, near, nullptr};
  calc->IterativeReverseStep(params);
  return std::move(params.Result);
}

void TEngineFunctionalsImpl::BeforeAttrModify(TFunctional& functional, TStructVal& object,
                                              TAttr& attr, std::uint32_t element) {
  auto* in = dynamic_cast<TIncomingFunc*>(&functional);
  // Bit 2 of the mask subscribes to this event: masks 2 and 3 go on, masks 1 and 4 stop here.
  if (!in || !(in->GetTypeEventMask() & 2)) return;
  TSessionContext* ctx = CurrentSessionContext();
  auto* engine = ctx ? dynamic_cast<TDataEngine*>(ctx->DataEngine) : nullptr;
  if (!engine) return;
  TModify point(*engine, object, attr, element, false);
  in->BeforeAttrModify(point);
}

bool TEngineFunctionalsImpl::IsAssignmentFunc(const TFunctional& functional) {
  return TFuncManager::IsAssignmentFunc(&functional);
}

TEngineFunctionalsImpl& EngineFunctionalsImpl() {
  // Built on the first call and kept until the process ends; the language guarantees a single
  // construction even if several threads arrive first.
  static TEngineFunctionalsImpl functionals;
  return functionals;
}

}  // namespace kr
