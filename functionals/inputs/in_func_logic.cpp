/*
 * Computes logic attributes by NOT, AND and OR, whole-number remainders and quotients, and values
 * kept no smaller than another value plus a delta. For AND and OR the combining happens while the
 * sources of input 1 are accumulated, and the full calculation just reads that input. Their change
 * handlers use the current result to settle what the new value alone can decide, and recalculate
 * when an unseen source could matter. The arithmetic functionals always calculate in full from
 * their two inputs. The lower bound also works in reverse, turning a value written to the
 * attribute into a new source value.
 */
#include "functionals/inputs/in_func_logic.h"

#include <cmath>

#include "data/engine/change_waves.h"
#include "data/engine/data_engine.h"
#include "foundation/base/errors.h"
#include "foundation/text/number_format.h"
#include "functionals/inputs/in_func_arith.h"
#include "metadata/model/declaration.h"

namespace kr {

// --- The logic base ---------------------------------------------------------------------------

void TInFunc_LogicResultANDParams::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  decl.FixedType = 4;
  decl.Shapes = 168;
}

// Every input takes the logic type, whatever its number, so derived functionals need not override
// this.
TType* TInFunc_LogicResultANDParams::GetParamType(int, const TFuncPnt& point) const {
  return point.LogicType();
}

// An input without a value reads as false. AND and OR with nothing fed are therefore false, while
// the full calculation of NOT gives true.
bool TInFunc_LogicResultANDParams::InputValue(TFullInExec& exec, int n) {
  std::unique_ptr<TCustomVal> value = GetParamValue(exec, n);
  return value && ValToBool(value.get());
}

void TInFunc_LogicResultANDParams::SetLogic(TParamAccumulateRec& record, bool value) {
  TDeclaration* decl = record.Point.Engine.GetDeclaration();
  // Replaces the accumulated value with a new logic atom. Without a declaration the atom carries
  // no type. Callers work out the flag from the old accumulated value before the call, so
  // replacing it here loses nothing.
  record.Accumulated =
      TAtomVal::CreateAtom(TAtomLogic::CreateBool(value), decl ? decl->TypeByIDT(4) : nullptr);
}

void TInFunc_LogicResultANDParams::SetResult(TFullInExec& exec, bool value) {
  SetNew(exec, ResultFromBool(exec.Point, value));
}

// An attribute that has no value yet counts as false, which sends AND with a true value to the
// full calculation.
bool TInFunc_LogicResultANDParams::CurrentIsTrue(TFullInExec& exec) {
  TCustomVal* current = Current(exec);
  return current && ValToBool(current);
}

// These functionals have a single input, so a direct change from another number is an error.
void TInFunc_LogicResultANDParams::CheckDirectParam(TFullInExec& exec) {
  if (ImpulseParam(exec) != 1) RaiseCaseOutOfRangeProc("Rec.InImpulse.ParamIndex");
}

namespace {

bool RefBool(const std::unique_ptr<TValRef>& ref) {
  TCustomVal* value = TValRef::GetVal(ref.get());
  return value && ValToBool(value);
}

}  // namespace

// --- NOT --------------------------------------------------------------------------------------

void TInFunc_LogicNot::FillDecl(TInFuncDecl& decl) const {
  TInFunc_LogicResultANDParams::FillDecl(decl);
  decl.Caption = "NOT";
  decl.ShortCaption = "NOT";
  decl.IconKey = "res>help";
  decl.Hint = "NOT";
  AddParam(*decl.Params, "not", "not", false, false)->ActiveLink = 1;
}

// Input 1 takes one source, so the latest value replaces the earlier one and nothing is combined.
// The inversion is left to the calculation; done here too, it would cancel itself out.
void TInFunc_LogicNot::AccumulateParamValue(TParamAccumulateRec& record) {
  SetLogic(record, record.Current && ValToBool(record.Current));
}

void TInFunc_LogicNot::CalcFull(TFullInExec& exec) { SetResult(exec, !InputValue(exec, 1)); }

// With one source the new value alone determines the result, so the input is not read again.
void TInFunc_LogicNot::OnDirect(TFullInExec& exec, TDirectIID& data) {
  Keep(exec);
  CheckDirectParam(exec);
  SetResult(exec, !RefBool(data.NewValue));
}

void TInFunc_LogicNot::OnData(TFullInExec& exec, TURDataIID& data) {
  switch (data.Phase()) {
    case wpReset: return SetResult(exec, !RefBool(data.Value));
    case wpUnset: return SetResult(exec, false);
    default: break;
  }
  RaiseCaseOutOfRangeProc("D.Phase");
}

// The event itself supplies no value to this code, so on arrival the input is read again through
// the full calculation.
void TInFunc_LogicNot::OnEvent(TFullInExec& exec, TUREventIID& data) {
  switch (data.Phase()) {
    case wpReset: return CalcFull(exec);
    case wpUnset: return SetResult(exec, false);
    default: break;
  }
  RaiseCaseOutOfRangeProc("D.Phase");
}

// --- AND --------------------------------------------------------------------------------------

void TInFunc_LogicAND::FillDecl(TInFuncDecl& decl) const {
  TInFunc_LogicResultANDParams::FillDecl(decl);
  decl.Caption = "AND";
  decl.ShortCaption = "AND";
  decl.IconKey = "res>help";
  decl.Hint = "AND";
  AddParam(*decl.Params, "and", "and", true, false);
}

void TInFunc_LogicAND::AccumulateParamValue(TParamAccumulateRec& record) {
  const bool value = record.Current && ValToBool(record.Current);
  // The first source is taken as it is. Treating the missing accumulated value as false would make
  // every AND false. For true, true, false the steps give true, true, false; a nil source counts
  // as false.
  SetLogic(record, record.Accumulated ? ValToBool(record.Accumulated.get()) && value : value);
}

void TInFunc_LogicAND::CalcFull(TFullInExec& exec) { SetResult(exec, InputValue(exec, 1)); }

void TInFunc_LogicAND::OnDirect(TFullInExec& exec, TDirectIID& data) {
  CheckDirectParam(exec);
  Keep(exec);
  const bool value = RefBool(data.NewValue);
  // A true result means that all sources were true, so the changed one alone decides. If the
  // result was false and the new value is true, another source may still be false, and only a full
  // calculation can tell. A false value settles it at once.
  if (CurrentIsTrue(exec)) return SetResult(exec, value);
  if (value) return CalcFull(exec);
  SetResult(exec, false);
}

void TInFunc_LogicAND::OnData(TFullInExec& exec, TURDataIID& data) {
  Keep(exec);
  switch (data.Phase()) {
    case wpReset:
      // An arriving false decides the AND without a look at the others, and an arriving true can't
      // spoil a result that is already true. Only true arriving at a false result needs a
      // recalculation.
      if (!RefBool(data.Value)) return SetResult(exec, false);
      if (CurrentIsTrue(exec)) return SetResult(exec, true);
      return CalcFull(exec);
    // A value that leaves may have been the only false one, or the last one: counted again.
    case wpUnset: return CalcFull(exec);
    default: break;
  }
  RaiseCaseOutOfRangeProc("D.Phase");
}

// No value is taken from the event, so there is no shortcut from it: both arrival and departure
// recalculate.
void TInFunc_LogicAND::OnEvent(TFullInExec& exec, TUREventIID& data) {
  switch (data.Phase()) {
    case wpReset:
    case wpUnset: return CalcFull(exec);
    default: break;
  }
  RaiseCaseOutOfRangeProc("D.Phase");
}

// --- OR ---------------------------------------------------------------------------------------

void TInFunc_LogicOR::FillDecl(TInFuncDecl& decl) const {
  TInFunc_LogicResultANDParams::FillDecl(decl);
  decl.Caption = "OR";
  decl.ShortCaption = "OR";
  decl.IconKey = "res>help";
  decl.Hint = "OR";
  AddParam(*decl.Params, "or", "or", true, false);
}

void TInFunc_LogicOR::AccumulateParamValue(TParamAccumulateRec& record) {
  const bool value = record.Current && ValToBool(record.Current);
  // Unlike in AND, a missing accumulated value may count as false here, because false changes
  // nothing in an OR. For false, true, false the steps give false, true, true.
  SetLogic(record, (record.Accumulated && ValToBool(record.Accumulated.get())) || value);
}

void TInFunc_LogicOR::CalcFull(TFullInExec& exec) { SetResult(exec, InputValue(exec, 1)); }

void TInFunc_LogicOR::OnDirect(TFullInExec& exec, TDirectIID& data) {
  CheckDirectParam(exec);
  Keep(exec);
  const bool value = RefBool(data.NewValue);
  // A false result means that no source was true, so the new value alone decides. If the result
  // was true and the new value is false, the replaced one may have been the only true source, and
  // the others have to be read again.
  if (!CurrentIsTrue(exec)) return SetResult(exec, value);
  if (value) return SetResult(exec, true);
  CalcFull(exec);
}

void TInFunc_LogicOR::OnData(TFullInExec& exec, TURDataIID& data) {
  Keep(exec);
  const bool value = RefBool(data.Value);
  // A true value that arrives settles the OR, and one that leaves may have been its only support,
  // hence the recalculation. A false value that leaves can't change anything, so the current
  // result is written again.
  switch (data.Phase()) {
    case wpReset:
      if (value) return SetResult(exec, true);
      if (CurrentIsTrue(exec)) return CalcFull(exec);
      return SetResult(exec, false);
    case wpUnset:
      if (value) return CalcFull(exec);
      return SetResult(exec, CurrentIsTrue(exec));
    default: break;
  }
  RaiseCaseOutOfRangeProc("D.Phase");
}

void TInFunc_LogicOR::OnEvent(TFullInExec& exec, TUREventIID& data) {
  switch (data.Phase()) {
    // A source that arrives can't turn a true OR false, so the input is read only when the result
    // is not yet true.
    case wpReset:
      if (CurrentIsTrue(exec)) return SetResult(exec, true);
      return CalcFull(exec);
    case wpUnset: return CalcFull(exec);
    default: break;
  }
  RaiseCaseOutOfRangeProc("D.Phase");
}

// --- Mod and Div ------------------------------------------------------------------------------

namespace {

// The order fixes the numbers: A, the dividend, is input 1 and B, the divisor, is input 2, as
// IntDivision reads them.
void AddIntDivisionInputs(TInFuncDecl& decl, bool severalSources) {
  for (auto [caption, hint] : {std::pair{"A", "Делимое"}, std::pair{"B", "Делитель"}})
    AddParam(*decl.Params, caption, hint, severalSources, false)->ActiveLink = 1;
}

void FillIntDivisionDecl(TInFuncDecl& decl, const char* caption, const char* shortCaption) {
  decl.Caption = caption;
  decl.ShortCaption = shortCaption;
  decl.IconKey = "func_div";
  decl.Hint = caption;
  decl.FixedType = 15;
  decl.Shapes = 168;
}

// a and b rounded to whole numbers (nil reads 0); b = 0 gives 0.
template <class Combine>
long double IntDivision(TIncomingFunc& functional, TFullInExec& exec, Combine combine) {
  // Both operands are rounded before the division, and the zero test sees the rounded divisor.
  // With A = 7.6 and B = 3.2 the calculation uses 8 and 3, so Mod and Div both give 2. With B =
  // 0.4 the divisor becomes 0 and the result is 0.
  const long double a = RoundToDecimals(0, ValToFloat(functional.GetParamValue(exec, 1).get()));
  const long double b = RoundToDecimals(0, ValToFloat(functional.GetParamValue(exec, 2).get()));
  return b == 0 ? 0 : combine(a, b);
}

TType* NumberTypeAt(const TFuncPnt& point) { return point.NumberType(); }

}  // namespace

void TInFunc_Mod::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillIntDivisionDecl(decl, "A Mod B (Остаток от целочисленного деление)", "Mod");
  AddIntDivisionInputs(decl, true);
}

TType* TInFunc_Mod::GetParamType(int, const TFuncPnt& point) const { return NumberTypeAt(point); }

void TInFunc_Mod::CalcFull(TFullInExec& exec) {
  // The remainder takes the sign of the dividend, as fmod defines it: -7 and 2 give -1, not 1.
  const long double result =
      IntDivision(*this, exec, [](long double a, long double b) { return std::fmod(a, b); });
  SetNew(exec, ResultFromFloat(exec.Point, result));
}

void TInFunc_Div::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillIntDivisionDecl(decl, "A Div B (Целочисленное деления)", "Div");
  AddIntDivisionInputs(decl, false);
}

TType* TInFunc_Div::GetParamType(int, const TFuncPnt& point) const { return NumberTypeAt(point); }

void TInFunc_Div::CalcFull(TFullInExec& exec) {
  // The quotient is cut towards zero: -7 and 2 give -3. This agrees with Mod, since -3 * 2 + -1 =
  // -7.
  const long double result =
      IntDivision(*this, exec, [](long double a, long double b) { return std::trunc(a / b); });
  SetNew(exec, ResultFromFloat(exec.Point, result));
}

// --- NotSmalle --------------------------------------------------------------------------------

void TInFunc_NotSmalle::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  decl.Caption = "Не меньше, чем другое значение.";
  decl.ShortCaption = decl.Caption;
  decl.IconKey = "up";
  decl.Hint =
      "Result := Max(Result, Source + Delta). Удобно применять для получения функциональности "
      "интервалов. Есть возможность реверса в Source значение.";
  decl.FixedType = 14;
  decl.Shapes = 168;
  TInParam* source = AddParam(*decl.Params, "Другое значение", "", false, false);
  source->ChainOption3 = 1;
  source->ActiveLink = 1;
  // Only the source can be written back. CalcReverse accepts just input 1, so the delta must not
  // get this flag unless that method learns to handle it.
  source->ReverseAllowed = 1;
  TInParam* delta = AddParam(*decl.Params, "Дельта", "по умолчанию = 0", false, false);
  delta->ChainOption3 = 1;
  delta->ActiveLink = 1;
}

// The source has the attribute's own type, while the delta is a plain number even for dates and
// times, where it counts units of the kind.
TType* TInFunc_NotSmalle::GetParamType(int n, const TFuncPnt& point) const {
  switch (n) {
    case 1: return point.ValueType();
    case 2: return point.NumericType();
    default: break;
  }
  return RaiseCaseOutOfRange("Param");
}

bool TInFunc_NotSmalle::AcceptsSocketType(const TFuncPnt& point) const {
  return IsOrderedAtomType(point);
}

namespace {

enum class TOrderKind { Number, Date, Time, Event, Other };

// The first matching type wins. Types that match none become Other, which callers must turn away
// before they use the conversions below, since those raise an error for it.
TOrderKind OrderKindAt(TModifyCustom& point) {
  const TFuncPnt at = PointOf(point);
  if (PointTypeIsA(at, {14})) return TOrderKind::Number;
  if (PointTypeIsA(at, {11})) return TOrderKind::Date;
  if (PointTypeIsA(at, {12})) return TOrderKind::Time;
  if (PointTypeIsA(at, {13})) return TOrderKind::Event;
  return TOrderKind::Other;
}

// Sets the value to the number in the unit of its kind: days, seconds of the day or seconds.
void SetByKind(TCustomVal* value, TOrderKind kind, long double x) {
  // Dates, times and events hold whole units, so a fraction is dropped towards zero. Events take a
  // 64-bit number, because their seconds may exceed the 32 bits used for days and seconds of the
  // day.
  switch (kind) {
    case TOrderKind::Number: return SetValFloat(value, x);
    case TOrderKind::Date: return SetValDayNum(value, static_cast<std::int32_t>(std::trunc(x)));
    case TOrderKind::Time: return SetValTimeNum(value, static_cast<std::int32_t>(std::trunc(x)));
    case TOrderKind::Event: return SetValEventNum(value, static_cast<std::int64_t>(std::trunc(x)));
    default: break;
  }
  RaiseAlgorithmErrorProc("SetByKind");
}

long double NumberByKind(TCustomVal* value, TOrderKind kind) {
  switch (kind) {
    case TOrderKind::Number: return ValToFloat(value);
    case TOrderKind::Date: return ValToDayNum(value);
    case TOrderKind::Time: return ValToTimeNum(value);
    case TOrderKind::Event: return static_cast<long double>(ValToEventNum(value));
    default: break;
  }
  return RaiseAlgorithmError("NumberByKind");
}

// Delta in the kind's unit: an event moves by whole seconds.
long double DeltaByKind(long double delta, TOrderKind kind) {
  // Other kinds keep the fraction until SetByKind cuts the final sum, which matters for negative
  // deltas: -1.5 moves a date numbered 100 to 98.5 and so to 98, but an event at 100 to 99.
  return kind == TOrderKind::Event ? std::trunc(delta) : delta;
}

}  // namespace

void TInFunc_NotSmalle::CalcFull(TFullInExec& exec) {
  std::unique_ptr<TCustomVal> source = GetParamValue(exec, 1);
  // Without a source there is no bound, and the result is nil, whatever the current value was.
  if (TCustomVal::IsEmpty(source.get())) return SetNew(exec, nullptr);
  const TOrderKind kind = OrderKindAt(exec.Point);
  if (kind == TOrderKind::Other) RaiseError("Тип данных в функционале не поддерживается");
  const long double delta = DeltaByKind(ValToFloat(GetParamValue(exec, 2).get()), kind);
  TCustomVal* current = Current(exec);
  // A missing current value enters the comparison as 0.
  const long double c = current ? NumberByKind(current, kind) : 0;
  const long double floor = NumberByKind(source.get(), kind) + delta;
  std::unique_ptr<TCustomVal> result = CreateResultVal(exec.Point);
  // The larger of the current value and the bound wins. With source 7 and delta 5 the bound is 12:
  // a current 10 becomes 12, a current 15 stays. The result thus depends on the value already
  // there, and a lowered source does not pull it down.
  SetByKind(result.get(), kind, c > floor ? c : floor);
  SetNew(exec, std::move(result));
}

// Finds the source that fits a value written to the attribute, keeping source + delta from
// exceeding it. The source is only ever lowered. With source 10 and delta 5, writing 12 gives 7,
// while writing 20 would allow 15 and leaves 10.
std::unique_ptr<TCustomVal> TInFunc_NotSmalle::CalcReverse(TInReverseRec& record) {
  if (record.Param != 1) return RaiseCaseOutOfRange("AParams.ParamNum");
  const TOrderKind kind = OrderKindAt(record.Point);
  if (kind == TOrderKind::Other) RaiseError("остальные типы не поддерживаются");
  TCustomVal* written = record.Point.GetModifier().CurrentValue();
  const long double delta =
      DeltaByKind(ValToFloat(GetParamValueForReverse(record, 2).get()), kind);
  std::unique_ptr<TCustomVal> source = GetParamValueForReverse(record, 1);
  const long double wanted = NumberByKind(written, kind) - delta;
  const long double s = NumberByKind(source.get(), kind);
  // The copy serves as a container of the right type; its content is overwritten by the next step,
  // and the written value itself stays unchanged.
  std::unique_ptr<TCustomVal> result =
      written ? TCustomVal::Copy(written, true) : CreateResultVal(record.Point);
  SetByKind(result.get(), kind, wanted < s ? wanted : s);
  return result;
}

// Excluding a value has no meaning for a single source, so a call here is reported as an error.
void TInFunc_NotSmalle::ReverseExcludeValue(TInReverseRec&, TCustomVal*, TCustomVal*) {
  RaiseCaseOutOfRangeProc("Алгоритмическая ошибка");
}

}  // namespace kr
