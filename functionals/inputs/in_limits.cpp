/*
 * Refuses writes to an attribute when the new value, or the state of the object, breaks a bound
 * condition. FillDecl numbers the inputs and GetParamType must follow the same numbers;
 * AccumulateParamValue folds several sources of one input into the single value that the checks
 * then read back by that number. The value checks get the pending value from the modifier and
 * answer false to refuse, some of them filling ErrorText first. The object lock works differently:
 * CheckModify looks at the session's current modification and refuses by throwing ETransactError.
 */
#include "functionals/inputs/in_limits.h"

#include "data/actions/transact_errors.h"
#include "data/engine/data_engine.h"
#include "data/session/data_session.h"
#include "foundation/base/errors.h"
#include "functionals/core/func_work.h"
#include "functionals/inputs/in_func_lists.h"
#include "metadata/model/decl_attr.h"
#include "platform/format.h"

namespace kr {

namespace {

// The chain and link flags every input of a limit has.
constexpr unsigned kLimitInput = ipChain3 | ipChain4 | ipLink;

// The pointer is borrowed from the modifier: callers here only read it and must not free it.
TCustomVal* NewValueOf(TLimitValParams& params) {
  return params.Point.GetModifier().CurrentValue();
}

// The null test comes first, so a missing value and an unset one look the same to callers.
bool HasValue(TCustomVal* value) { return value && !value->IsUnset(); }

}  // namespace

// --- TInLimit_NumMoreEqualZero --------------------------------------------------------------

void TInLimit_NumMoreEqualZero::FillDecl(TInFuncDecl& decl) const {
  TLimitIncomingFunc::FillDecl(decl);
  SetInDeclTexts(decl, "Число > 0", "Число > 0", "", "Число > 0", 15, 168);
}

// Zero passes and -0.5 is refused. A NaN is refused too, since any ordered comparison with it is
// false.
bool TInLimit_NumMoreEqualZero::CheckValue(TLimitValParams& params) {
  const long double x = ValToFloat(NewValueOf(params));
  if (x >= 0) return true;
  params.ErrorText = "Значение должно быть > 0, текущее значение = " + plat::Format("%f", {x});
  return false;
}

// --- TInLimit_NumInterval -------------------------------------------------------------------

void TInLimit_NumInterval::FillDecl(TInFuncDecl& decl) const {
  TLimitIncomingFunc::FillDecl(decl);
  SetInDeclTexts(decl, "Число в интервале", "Число в интервале", "", "Число в интервале", 15, 168);
  AddInput(*decl.Params, "минимум", "", kLimitInput);
  AddInput(*decl.Params, "максимум", "", kLimitInput);
  AddInput(*decl.Params, "Строка ошибки", "", kLimitInput);
}

// Inputs 1 and 2, the bounds, share one type; input 3 is the text put in front of the error.
TType* TInLimit_NumInterval::GetParamType(int n, const TFuncPnt& point) const {
  switch (n) {
    case 1:
    case 2:
      return StandardTypeOf(point, 14);
    case 3:
      return StandardTypeOf(point, 10);
    default:
      return RaiseCaseOutOfRange("Param");
  }
}

// Both bounds belong to the interval: with 1 and 10, the values 1 and 10 pass and 10.5 is refused.
// A minimum above the maximum refuses every number. Input 3 is read only after a refusal, so a
// passing write doesn't evaluate it.
bool TInLimit_NumInterval::CheckValue(TLimitValParams& params) {
  const long double a = ValToFloat(NewValueOf(params));
  const long double min = ValToFloat(GetParamValueForLimit(params, 1).get());
  const long double max = ValToFloat(GetParamValueForLimit(params, 2).get());
  if (min <= a && a <= max) return true;
  // The user's text stands in front as it is; only the literal is a format.
  params.ErrorText =
      TCustomVal::GetText(GetParamValueForLimit(params, 3).get()) +
      plat::Format(" Значение должно быть больше %f и меньше %f, текущее значение = %f",
                   {min, max, a});
  return false;
}

// --- TInLimit_ChangePermission --------------------------------------------------------------

void TInLimit_ChangePermission::FillDecl(TInFuncDecl& decl) const {
  TLimitIncomingFunc::FillDecl(decl);
  SetInDeclTexts(decl, "Ограничение модификации значения", "Can Modify", "",
                 "Ограничение модификации значения", 1, 188);
  AddInput(*decl.Params, "Разрешение на модификацию", "По-умолчанию модификация разрешена",
           kLimitInput);
  AddInput(*decl.Params, "Строка для генерации ошибки",
           "Можно использовать много источников значения", ipSeveral | kLimitInput);
}

TType* TInLimit_ChangePermission::GetParamType(int n, const TFuncPnt& point) const {
  switch (n) {
    case 1:
      return StandardTypeOf(point, 4);
    case 2:
      return StandardTypeOf(point, 10);
    default:
      return RaiseCaseOutOfRange("Param");
  }
}

// For the permission the last source decides; the error texts are joined in the order they arrive.
// The text so far is copied out before Accumulated is replaced by a new atom that holds the longer
// string.
void TInLimit_ChangePermission::AccumulateParamValue(TParamAccumulateRec& record) {
  switch (record.Param) {
    case 1:
      return KeepLastValue(record);
    case 2: {
      std::string text = TCustomVal::GetText(record.Accumulated.get());
      FuncWorkAppend(text, TCustomVal::GetText(record.Current));
      record.Accumulated = TAtomVal::CreateAtom(TAtomString::CreateStr(text), nullptr);
      return;
    }
    default:
      RaiseCaseOutOfRangeProc("Rec.Param");
  }
}

bool TInLimit_ChangePermission::CheckValue(TLimitValParams& params) {
  std::unique_ptr<TCustomVal> permission = GetParamValueForLimit(params, 1);
  // Only a permission that is present, set and false goes on to the refusal; without one the write
  // is allowed, as the input's hint promises.
  if (!HasValue(permission.get()) || ValToBool(permission.get())) return true;
  // A write that changes nothing is always allowed.
  auto* newValue = dynamic_cast<TAtomVal*>(NewValueOf(params));
  // Only a TSingleModifier gives an old value to compare with. Under any other modifier oldValue
  // stays null, so the exemption for unchanged values can't apply and the write is refused.
  auto* single = dynamic_cast<TSingleModifier*>(&params.Point.GetModifier());
  auto* oldValue = single ? dynamic_cast<TAtomVal*>(single->OldVal.get()) : nullptr;
  // Equal atoms aren't enough: going from set to unset, or back, counts as a change even when the
  // atoms match.
  if (newValue && oldValue && TAtomVal::IsEqualTo(newValue, oldValue) &&
      newValue->IsUnset() == oldValue->IsUnset())
    return true;
  params.ErrorText = TCustomVal::GetText(GetParamValueForLimit(params, 2).get());
  return false;
}

// --- TInLimit_RelativeControl ---------------------------------------------------------------

void TInLimit_RelativeControl::FillDecl(TInFuncDecl& decl) const {
  TStdLimitIncomingFunc::FillDecl(decl);
  // The hint mixes Latin and Cyrillic letters as stored: Latin A and B after "функционал -" and
  // "операция", Cyrillic В and А after "значение -" and before "операция".
  SetInDeclTexts(decl, "контроль относительно другого значения",
                 "контроль относительно другого значения", "",
                 "Поддерживаемые операции: =, >, >=, <, <=. Атрибут, на который устанавливается "
                 "функционал - A, Второе значение - В. Тогда выражение задается: А операция B. "
                 "Ошибка генерируется, если результат false.",
                 1, 188);
  AddInput(*decl.Params, "Операция сравнения", "", kLimitInput);
  AddInput(*decl.Params, "Второе значение", "Значение В", ipChain3 | ipLink);
}

// Input 1 comes from the base class, so the inputs added here start at 2: the operation is 2 and B
// is 3.
TType* TInLimit_RelativeControl::GetParamType(int n, const TFuncPnt& point) const {
  switch (n) {
    case 1:
      return TStdLimitIncomingFunc::GetParamType(n, point);
    case 2:
      return StandardTypeOf(point, 6);
    case 3:
      return point.ValueType();
    // B takes the value type of the bound attribute, so that it can be compared with A.
    default:
      return RaiseCaseOutOfRange("Param");
  }
}

namespace {

// "A op B" with the operation and B folded from inputs 2 and 3; a missing or empty operation,
// a B without an atom and an unset A pass.
bool Relation(TCustomVal* a, TCustomVal* operation, TCustomVal* b) {
  if (!HasValue(operation) || !AtomOf(operation)) return true;
  std::uint8_t op = ValToOperation(operation);
  // An operation that is present but has code 0 is treated as equality, unlike a missing one,
  // which lets the value pass.
  if (op == 0) op = coEqual;
  if (!AtomOf(b) || !HasValue(a)) return true;
  // A stands on the left: with ">=" and B = 3, A = 5 passes and A = 2 does not.
  return TAtomValue::CompareOp(AtomOf(a), op, AtomOf(b));
}

}  // namespace

// The folded inputs are held in locals because Relation only borrows the pointers. TestCondition
// uses the same rule but takes A from its own parameters instead of the modifier, so both must
// keep sharing Relation to agree.
bool TInLimit_RelativeControl::TestValue(TLimitValParams& params) {
  std::unique_ptr<TCustomVal> operation = GetParamValueForLimit(params, 2);
  std::unique_ptr<TCustomVal> b = GetParamValueForLimit(params, 3);
  return Relation(NewValueOf(params), operation.get(), b.get());
}

bool TInLimit_RelativeControl::TestCondition(TLimitCondParams& params) {
  std::unique_ptr<TCustomVal> operation = GetParamValueForCondition(params, 2);
  std::unique_ptr<TCustomVal> b = GetParamValueForCondition(params, 3);
  return Relation(params.Current, operation.get(), b.get());
}

// --- TInLimit_FixObjectModify ---------------------------------------------------------------

void TInLimit_FixObjectModify::FillDecl(TInFuncDecl& decl) const {
  TStdLimitIncomingFunc::FillDecl(decl);
  SetInDeclTexts(decl, "Запрет модификации объекта", "Запрет модификации объекта", "",
                 "Запрещает редакцию/модификацию атрибутов объекта по условию. Значение атрибута "
                 "true - редакция разпрещена.",
                 1, 168);
  AddInput(*decl.Params, "Активен ли контроль (false)", "", ipSeveral | kLimitInput);
}

TType* TInLimit_FixObjectModify::GetParamType(int n, const TFuncPnt& point) const {
  switch (n) {
    case 1:
      return TStdLimitIncomingFunc::GetParamType(n, point);
    case 2:
      return StandardTypeOf(point, 4);
    default:
      return RaiseCaseOutOfRange("Param");
  }
}

// The first value of input 2 is left to the base class; later ones are combined with AND. From
// true, false, true the result turns false at the second value and stays so, meaning one false
// source switches the control off.
void TInLimit_FixObjectModify::AccumulateParamValue(TParamAccumulateRec& record) {
  if (record.Param != 2 || !record.Accumulated)
    return TStdLimitIncomingFunc::AccumulateParamValue(record);
  const bool both = ValToBool(record.Accumulated.get()) && ValToBool(record.Current);
  record.Accumulated = TAtomVal::CreateAtom(TAtomLogic::CreateBool(both), nullptr);
}

// Returning lets the modification go on; only the throw at the end stops it. The point is where
// the limit is bound, while the attribute being written is taken from the session and may be
// another one.
void TInLimit_FixObjectModify::CheckModify(TModifyCustom& point) {
  TSessionContext* ctx = CurrentSessionContext();
  // The cast is unchecked, so CurrentModification must point to a TModifyCustom. Without a session
  // or a current modification the exemptions below are skipped and the lock still applies.
  auto* modified = ctx ? static_cast<TModifyCustom*>(ctx->CurrentModification) : nullptr;
  if (modified) {
    const TAttr& attr = modified->Attr;
    // Attributes 1 and 3 stay writable on a locked object; this is settled before any input is
    // evaluated.
    if (attr.IDA == 1 || attr.IDA == 3) return;
    TType* type = attr.ValueType();
    if (attr.ValMethod() == vmInside && type && type->isStruct()) return;
  }
  std::unique_ptr<TCustomVal> active = GetParamValueAt(point, 2, fkLimit);
  if (!ValToBool(active.get())) return;
  std::unique_ptr<TCustomVal> textValue = GetParamValueAt(point, 1, fkLimit);
  std::string text = TCustomVal::GetText(textValue.get());
  // The default text replaces only a missing value; a text that is present but empty is kept.
  if (!textValue) text = "Модификация запрещена";
  // The lock is the bound attribute's own value, read from the object for the same element.
  // Missing, unset or false means unlocked.
  std::unique_ptr<TCustomVal> locked = point.Object.ReadAttr(point.Attr.IDA, point.Element);
  if (!HasValue(locked.get()) || !ValToBool(locked.get())) return;
  // During a re-execution the refusal is only logged and the write continues.
  if (ctx && ctx->Reexecution) {
    InFuncSimplestLog().Write("Ограничение обнаружено, но проигнорировано: " + text);
    return;
  }
  // The error gets a copy of the object's address, as it can outlive the point it was raised for.
  throw ETransactError(text, true, 0, &point.Attr, TAtomValue::Copy(point.Object.Addr.get()));
}

}  // namespace kr
