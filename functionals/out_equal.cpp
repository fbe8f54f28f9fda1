#include "functionals/out_equal.h"

#include "data/transact_errors.h"
#include "foundation/base/errors.h"
#include "functionals/func_manager.h"
#include "metadata/model/decl_attr.h"

namespace kr {

std::unique_ptr<TCustomVal> TOutFunc_AtomEqual::Calculate(TOutCalcRecord& record) {
  return std::move(record.Source);
}

void TOutFunc_AtomEqual::ExecuteReverse(TFullOutReverseExec& exec, TReverseImpulse& impulse) {
  auto* modifier = dynamic_cast<TSingleModifier*>(&exec.GetModifier());
  if (!modifier) RaiseUnexpectedBranch("Modifier is TSingleModifier");
  auto* single = dynamic_cast<TSingleReverseImpulse*>(&impulse);
  if (!single) RaiseUnexpectedBranch("Impulse is TSingleReverseImpulse");
  modifier->NewVal = TCustomVal::Copy(single->Value, true);
}

std::unique_ptr<TCustomVal> TOutFunc_ListEqual::Calculate(TOutCalcRecord& record) {
  return std::move(record.Source);
}

namespace {

// The value's text, "NIL" for an unset value, "nil" for none.
std::string ElementText(const TAtomValue* value) {
  if (!value) return "nil";
  if (value->IsUnset()) return "NIL";
  return value->GetText();
}

}  // namespace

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
    if (!modifier->List || !ListEditing().ContainsExact(*modifier->List, key, data)) {
      TModifyCustom& point = exec.Point;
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

[[noreturn]] void RaiseNotRun(const TFunctional& functional) {
  RaiseError("Функционал " + FunctionalText(&functional) + " не исполняется движком данных");
}

std::unique_ptr<TFuncEx> OutFunctional(int position, const TAttr* attr) {
  const bool isList = attr && attr->IsList();
  std::unique_ptr<TFuncEx> functional =
      FuncManager().CreateFunctional(fmkOutgoing, TFuncManager::FuncOrDefault(position, isList));
  if (!functional) RaiseError("Исходящий функционал не задан");
  return functional;
}

}  // namespace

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
  std::unique_ptr<TFuncEx> functional = OutFunctional(position, &exec.Point.Attr);
  if (auto* atom = dynamic_cast<TOutFunc_AtomEqual*>(functional.get()))
    return atom->ExecuteReverse(exec, impulse);
  if (auto* list = dynamic_cast<TOutFunc_ListEqual*>(functional.get()))
    return list->ExecuteReverse(exec, impulse);
  RaiseNotRun(*functional);
}

void TEngineFunctionalsImpl::ExecuteIncoming(TFunctional& functional, TFullInExec&) {
  RaiseNotRun(functional);
}

bool TEngineFunctionalsImpl::CheckLimit(TFunctional& functional, TModifyCustom&, std::string&) {
  RaiseNotRun(functional);
}

bool TEngineFunctionalsImpl::IsAssignmentFunc(const TFunctional& functional) {
  return TFuncManager::IsAssignmentFunc(&functional);
}

TEngineFunctionalsImpl& EngineFunctionalsImpl() {
  static TEngineFunctionalsImpl functionals;
  return functionals;
}

}  // namespace kr
