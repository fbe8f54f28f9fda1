/*
 * Values reach these functionals in two ways. A full count walks or accumulates every source,
 * while an impulse handler starts from the current result and applies only the change that the
 * impulse brings. The sums can add or subtract such a change directly. The minimum and maximum
 * fall back to a scan when the change may have removed the value they hold, and the product and
 * quotient are counted anew on each run. In the other direction, CalcReverse turns a number
 * written into the result into what one input must yield, and ReverseExcludeValue takes another
 * source's contribution out of that number.
 */
#include "functionals/inputs/in_func_arith.h"

#include <cmath>

#include "data/values/atom_dates.h"
#include "data/engine/change_waves.h"
#include "data/engine/data_engine.h"
#include "data/actions/transact_errors.h"
#include "data/engine/value_iterators.h"
#include "foundation/base/errors.h"
#include "foundation/text/number_format.h"
#include "metadata/model/declaration.h"
#include "metadata/model/decl_attr.h"

namespace kr {

// --- Helpers shared by the families ----------------------------------------------------------

int ImpulseParam(TFullInExec& exec) {
  // An impulse of another class also gives 0, which matches no input number, so the handlers that
  // switch on it raise a case error.
  auto* impulse = dynamic_cast<TFullIncomingImpulse*>(exec.Impulse);
  return impulse ? impulse->ParamNo : 0;
}

// The walk hands over a value and a second argument; only the value goes on to the step.
void ForEachImpulseValue(TFullInExec& exec, int n, const std::function<void(TCustomVal*)>& step) {
  TIncomingFunc::WalkParamValues(exec.Point, n, exec.FuncKind,
                                 dynamic_cast<TFullIncomingImpulse*>(exec.Impulse),
                                 [&](TCustomVal* value, TCustomVal*) { step(value); }, true);
}

// A point without a value type or a declaration matches nothing.
bool PointTypeIsA(const TFuncPnt& point, std::initializer_list<int> standardTypes) {
  TType* type = point.ValueType();
  TDeclaration* decl = point.Declaration();
  if (!type || !decl) return false;
  // A number that the declaration has no type for is passed over, and the remaining ones are still
  // tried.
  for (int idt : standardTypes)
    if (TType* standard = decl->TypeByIDT(idt); standard && type->ISA(standard)) return true;
  return false;
}

// Type 4 needs its own exclusion because the test also accepts descendants: a type that is both 3
// and 4 would otherwise get in through 3.
bool IsOrderedAtomType(const TFuncPnt& point) {
  return PointTypeIsA(point, {11, 12, 13, 14}) ||
         (PointTypeIsA(point, {3}) && !PointTypeIsA(point, {4}));
}

TFuncPnt PointOf(TModifyCustom& point) {
  return TFuncPnt(point.Object.Type, &point.Attr, point.FuncKind, 0);
}

namespace {

// The socket mark of the sums and the min/max: the bound attribute is less exact than the
// source at the chain's far end.
bool CoarserThanFar(const TFuncPnt& point, std::uint16_t farExactness) {
  // Both sides are compared as signed 16-bit numbers, so a stored 65535 counts as -1 and is less
  // than 0. Compared unsigned, it would be the greatest exactness instead.
  return static_cast<std::int16_t>(point.Exactness()) < static_cast<std::int16_t>(farExactness);
}

long double Num(TCustomVal* value) { return ValToFloat(value); }

// The accumulated value moved to x: a copy of the arriving value (its type kept) for the first
// step.
void SetAccumulated(TParamAccumulateRec& record, long double x) {
  // The first step needs a current value that is not null, which the callers check beforehand.
  // Later steps overwrite the number inside the same accumulated object.
  if (!record.Accumulated) record.Accumulated = TCustomVal::Copy(record.Current, true);
  SetValFloat(record.Accumulated.get(), x);
}

// The number a reverse writes into a source: a value of the computed attribute's shape.
std::unique_ptr<TCustomVal> ReverseNumber(TInReverseRec& record, long double x) {
  return TIncomingFunc::ResultFromFloat(record.Point, x);
}

// During a reverse the modifier's current value is the number written into the result, not one
// counted from the sources.
long double ReverseResult(TInReverseRec& record) {
  return Num(record.Point.GetModifier().CurrentValue());
}

// +1 for a value that arrived, −1 for one that left; any other phase raises the case error of
// the name.
long double PhaseSign(TWavePhase phase, const char* name) {
  // The sign lets one formula serve both phases: a value of 5 moves a sum by +5 when it arrives
  // and by -5 when it leaves.
  switch (phase) {
    case wpReset: return 1;
    case wpUnset: return -1;
    default: break;
  }
  return RaiseCaseOutOfRange(name);
}

// needed ÷ other, 0 when other is exactly 0.
void DivideOrZero(TCustomVal* needed, TCustomVal* other) {
  // Only an exact 0 is caught here; a very small divisor still divides. With needed 12 and other 4
  // the result is 3.
  const long double divisor = Num(other);
  SetValFloat(needed, divisor == 0 ? 0 : Num(needed) / divisor);
}

}  // namespace

// --- TInFunc_NumAdditive ----------------------------------------------------------------------

void TInFunc_NumAdditive::FillDecl(TInFuncDecl& decl) const {
  // The base fills the declaration first, so the assignments below have the last word.
  TAtomIncomingFunc::FillDecl(decl);
  decl.Caption = "Сложение чисел";
  decl.ShortCaption = "+";
  decl.IconKey = "func_add";
  decl.Hint = "Сложение чисел";
  decl.FixedType = 15;
  decl.Shapes = 168;
  // The order of these two calls gives the inputs their numbers: 1 is added and 2 is subtracted
  // everywhere below. Both allow a reverse, and CalcReverse has a case for each.
  AddParam(*decl.Params, "+", "Прибавляемые числа", true, false)->ReverseAllowed = 1;
  AddParam(*decl.Params, "-", "Вычитаемые числа", true, false)->ReverseAllowed = 1;
}

TType* TInFunc_NumAdditive::GetParamType(int, const TFuncPnt& point) const {
  return point.ValueType();
}

// With only empty values nothing is ever accumulated, and CalcFull uses that to tell "no value"
// from a sum of 0. Empty, 2 and 3 give 5.
void TInFunc_NumAdditive::AccumulateParamValue(TParamAccumulateRec& record) {
  if (TCustomVal::IsEmpty(record.Current)) return;
  SetAccumulated(record, (record.Accumulated ? Num(record.Accumulated.get()) : 0) +
                             Num(record.Current));
}

bool TInFunc_NumAdditive::MarksSocket(const TFuncPnt& point, int,
                                      std::uint16_t farExactness) const {
  return CoarserThanFar(point, farExactness);
}

void TInFunc_NumAdditive::CalcFull(TFullInExec& exec) {
  std::unique_ptr<TCustomVal> plus = GetParamValue(exec, 1);
  std::unique_ptr<TCustomVal> minus = GetParamValue(exec, 2);
  // Only when both sides are empty is there no result. With one side set, the subtraction below
  // relies on Num reading the empty side as 0.
  if (TCustomVal::IsEmpty(plus.get()) && TCustomVal::IsEmpty(minus.get())) return SetNew(exec, nullptr);
  SetNew(exec, ResultFromFloat(exec.Point, Num(plus.get()) - Num(minus.get())));
}

// For example, when the single source 5 leaves a result of 5, the shifted sum is 0 and the recount
// finds no set value, so the result becomes empty. If 3 and -3 had remained, the recount would
// give a real 0.
void TInFunc_NumAdditive::Shift(TFullInExec& exec, long double delta, bool valueLeft) {
  const long double result = Num(Current(exec)) + delta;
  // The comparison is approximate because repeated floating-point additions and subtractions can
  // leave a tiny remainder where the exact sum is 0.
  if (valueLeft && IsNearlyEqual(result, 0)) return CalcFull(exec);
  SetNew(exec, ResultFromFloat(exec.Point, result));
}

// A source going from 7 to 4 gives a change of -3, which lowers the result through input 1 and
// raises it through input 2. A source that becomes empty counts as a value that left, so Shift may
// need to recount.
void TInFunc_NumAdditive::OnDirect(TFullInExec& exec, TDirectIID& data) {
  TCustomVal* newValue = TValRef::GetVal(data.NewValue.get());
  const long double change = Num(newValue) - Num(TValRef::GetVal(data.OldValue.get()));
  const bool left = TCustomVal::IsEmpty(newValue);
  switch (ImpulseParam(exec)) {
    case 1: return Shift(exec, change, left);
    case 2: return Shift(exec, -change, left);
    default: break;
  }
  RaiseCaseOutOfRangeProc("Rec.InImpulse.ParamIndex");
}

// One value arrives or leaves. The phase decides the sign, and input 2 turns it round, so a
// subtracted 5 that leaves raises the result by 5.
void TInFunc_NumAdditive::OnData(TFullInExec& exec, TURDataIID& data) {
  const long double v = PhaseSign(data.Phase(), "D.Phase") * Num(TValRef::GetVal(data.Value.get()));
  const bool left = data.Phase() == wpUnset;
  switch (ImpulseParam(exec)) {
    case 1: return Shift(exec, v, left);
    case 2: return Shift(exec, -v, left);
    default: break;
  }
  RaiseCaseOutOfRangeProc("ARec.InImpulse.ParamIndex");
}

void TInFunc_NumAdditive::OnEvent(TFullInExec& exec, TUREventIID& data) {
  long double sign = PhaseSign(data.Phase(), "UR.Phase");
  const int n = ImpulseParam(exec);
  // The number is checked before the walk because it also selects the input whose values are read.
  if (n != 1 && n != 2) RaiseCaseOutOfRangeProc("ARec.InImpulse.ParamIndex");
  if (n == 2) sign = -sign;
  long double delta = 0;
  // All values are gathered into one delta, so Shift runs once and its test for zero sees the
  // final sum rather than an intermediate one.
  ForEachImpulseValue(exec, n, [&](TCustomVal* value) { delta += sign * Num(value); });
  Shift(exec, delta, data.Phase() == wpUnset);
}

// This solves R = P1 - P2 for the input being written. With R = 10 and P2 = 4, input 1 must total
// 14; with P1 = 14 and R = 10, input 2 must total 4.
std::unique_ptr<TCustomVal> TInFunc_NumAdditive::CalcReverse(TInReverseRec& record) {
  const long double r = ReverseResult(record);
  switch (record.Param) {
    case 1: return ReverseNumber(record, r + Num(GetParamValueForReverse(record, 2).get()));
    case 2: return ReverseNumber(record, Num(GetParamValueForReverse(record, 1).get()) - r);
    default: break;
  }
  return RaiseCaseOutOfRange("AParams.ParamNum");
}

// Each input is itself a plain sum, so the same subtraction serves both: if an input must total 14
// and another of its sources holds 5, 9 remains.
void TInFunc_NumAdditive::ReverseExcludeValue(TInReverseRec&, TCustomVal* needed,
                                              TCustomVal* other) {
  SetValFloat(needed, Num(needed) - Num(other));
}

// --- TInFunc_NumTotalize ----------------------------------------------------------------------

namespace {

// What remains to hand out of the new total, against what remains of the old one.
class TNTIterateReverseSafe : public TIterateReverseSafe {
 public:
  // Both remainders shrink with each element handed out, so the steps of one reverse must share a
  // single state object.
  long double RemainingOld = 0;
  long double RemainingNew = 0;
  // This stays null when the engine has no declaration.
  TType* NumberType = nullptr;
};

}  // namespace

void TInFunc_NumTotalize::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  decl.Caption = "Тотализация чисел";
  decl.ShortCaption = "Summ";
  decl.IconKey = "func_totalize";
  decl.Hint = "Тотализация чисел";
  decl.FixedType = 15;
  decl.Shapes = 168;
  TInParam* param = AddParam(*decl.Params, "Totalize", "Тотализируемые числа", true, false);
  // These marks go with the overrides below: CalcReverse for a plain reverse, and
  // BeginIterativeReverse with IterativeReverseStep for spreading over elements.
  param->ReverseAllowed = 1;
  param->IterativeReverse = 1;
  param->ElementValues = 1;
}

TType* TInFunc_NumTotalize::GetParamType(int, const TFuncPnt& point) const {
  return point.ValueType();
}

// Only a null is passed over here. A value object that is empty still takes part, unlike in
// TInFunc_NumAdditive.
void TInFunc_NumTotalize::AccumulateParamValue(TParamAccumulateRec& record) {
  if (!record.Current) return;
  SetAccumulated(record, (record.Accumulated ? Num(record.Accumulated.get()) : 0) +
                             Num(record.Current));
}

bool TInFunc_NumTotalize::MarksSocket(const TFuncPnt& point, int,
                                      std::uint16_t farExactness) const {
  return CoarserThanFar(point, farExactness);
}

// The sum starts at 0 and is always written, so an input without values gives 0 rather than an
// empty result.
void TInFunc_NumTotalize::CalcFull(TFullInExec& exec) {
  long double sum = 0;
  WalkParamValues(exec, 1, [&](TCustomVal* value, TCustomVal*) { sum += Num(value); });
  SetNew(exec, ResultFromFloat(exec.Point, sum));
}

// The handlers of this class need no recount when the sum reaches 0, since 0 is also the result
// when no values are left.
void TInFunc_NumTotalize::OnDirect(TFullInExec& exec, TDirectIID& data) {
  const long double change =
      Num(TValRef::GetVal(data.NewValue.get())) - Num(TValRef::GetVal(data.OldValue.get()));
  SetNew(exec, ResultFromFloat(exec.Point, Num(Current(exec)) + change));
}

void TInFunc_NumTotalize::OnData(TFullInExec& exec, TURDataIID& data) {
  const long double v = PhaseSign(data.Phase(), "D.Phase") * Num(TValRef::GetVal(data.Value.get()));
  SetNew(exec, ResultFromFloat(exec.Point, Num(Current(exec)) + v));
}

void TInFunc_NumTotalize::OnEvent(TFullInExec& exec, TUREventIID& data) {
  const long double sign = PhaseSign(data.Phase(), "UR.Phase");
  long double result = Num(Current(exec));
  // The walk adds to the current result, so several values brought by one event end in a single
  // new value.
  ForEachImpulseValue(exec, 1, [&](TCustomVal* value) { result += sign * Num(value); });
  SetNew(exec, ResultFromFloat(exec.Point, result));
}

// The whole new total is the starting point, and ReverseExcludeValue then subtracts what other
// sources hold. The copy can be changed without touching the modifier's value.
std::unique_ptr<TCustomVal> TInFunc_NumTotalize::CalcReverse(TInReverseRec& record) {
  return TCustomVal::Copy(record.Point.GetModifier().CurrentValue(), true);
}

void TInFunc_NumTotalize::ReverseExcludeValue(TInReverseRec&, TCustomVal* needed,
                                              TCustomVal* other) {
  SetValFloat(needed, Num(needed) - Num(other));
}

std::unique_ptr<TIterateReverseSafe> TInFunc_NumTotalize::BeginIterativeReverse(
    TIterativeReverseParams& params) {
  auto state = std::make_unique<TNTIterateReverseSafe>();
  // The old total is read from the sources, while the new one comes from the value just written
  // into the result.
  state->RemainingOld = Num(GetParamValueAt(params.Point, params.Param, fkCalc).get());
  state->RemainingNew = Num(params.Point.GetModifier().CurrentValue());
  TDeclaration* decl = params.Point.Engine.GetDeclaration();
  state->NumberType = decl ? decl->TypeByIDT(14) : nullptr;
  return state;
}

// Take elements 10, 20 and 30, a new total of 100 and rounding to whole numbers. The first gets
// 10/60 of 100, so 17; the second 20/50 of 83, so 33; the third 30/30 of 50, so 50. Rounding
// errors are carried to the later elements and the parts still add up to 100.
void TInFunc_NumTotalize::IterativeReverseStep(TIterativeReverseParams& params) {
  auto* state = dynamic_cast<TNTIterateReverseSafe*>(params.State);
  if (!state) RaiseUnexpectedBranch("State is TNTIterateReverseSafe");
  const long double b = Num(params.Far);
  // An old remainder of exactly 0 gives a share of 0, which avoids dividing by zero.
  const long double share = state->RemainingOld == 0 ? 0 : b / state->RemainingOld;
  const long double e = RoundToDecimals(params.FarExactness, share * state->RemainingNew);
  // The remainders may change only after the share is worked out, because the share is measured
  // against what was left before this element.
  state->RemainingOld -= b;
  state->RemainingNew -= e;
  params.Result = TAtomVal::CreateAtom(TAtomFloat::CreateNum(e), state->NumberType);
}

// --- TInFunc_NumMultiplicative ----------------------------------------------------------------

void TInFunc_NumMultiplicative::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  decl.Caption = "Умножение чисел";
  decl.ShortCaption = "*";
  decl.IconKey = "func_mult";
  decl.Hint = "Умножение чисел";
  decl.FixedType = 15;
  decl.Shapes = 168;
  TInParam* param = AddParam(*decl.Params, "Mul", "Умножаемые числа", true, false);
  param->ActiveLink = 1;
  param->ReverseAllowed = 1;
}

TType* TInFunc_NumMultiplicative::GetParamType(int, const TFuncPnt& point) const {
  return point.ValueType();
}

// The mode is ignored, since a product cannot be corrected by division once a factor is 0. Factors
// 2, 3 and 4 give 24, and one empty factor makes the whole result empty.
void TInFunc_NumMultiplicative::Execute(TFullInExec& exec, int) {
  long double product = 1;
  bool any = false;
  bool unset = false;
  WalkParamValues(exec, 1, [&](TCustomVal* value, TCustomVal*) {
    any = true;
    if (TCustomVal::IsEmpty(value)) unset = true;
    product *= Num(value);
  });
  if (unset) return SetNew(exec, nullptr);
  // Without this flag an input that has no values would give the starting 1 instead of 0.
  SetNew(exec, ResultFromFloat(exec.Point, any ? product : 0));
}

// The copied result is the product wanted from all factors, and ReverseExcludeValue divides the
// others out: a result of 24 with another factor of 3 leaves 8.
std::unique_ptr<TCustomVal> TInFunc_NumMultiplicative::CalcReverse(TInReverseRec& record) {
  return TCustomVal::Copy(record.Point.GetModifier().CurrentValue(), true);
}

void TInFunc_NumMultiplicative::ReverseExcludeValue(TInReverseRec&, TCustomVal* needed,
                                                    TCustomVal* other) {
  DivideOrZero(needed, other);
}

// --- TInFunc_NumDivision ----------------------------------------------------------------------

void TInFunc_NumDivision::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  decl.Caption = "Деление чисел";
  decl.ShortCaption = "/";
  decl.IconKey = "func_div";
  decl.Hint.clear();
  decl.FixedType = 15;
  decl.Shapes = 168;
  // The order of the pairs numbers the inputs: 1 holds the factors of the dividend and 2 the
  // divisors, as Execute and CalcReverse expect.
  for (auto [caption, hint] : {std::pair{"*", "Умножаемые числа"}, std::pair{"/", "Делители"}}) {
    TInParam* param = AddParam(*decl.Params, caption, hint, true, false);
    param->ActiveLink = 1;
    param->ReverseAllowed = 1;
  }
}

TType* TInFunc_NumDivision::GetParamType(int, const TFuncPnt& point) const {
  return point.ValueType();
}

void TInFunc_NumDivision::AccumulateParamValue(TParamAccumulateRec& record) {
  if (TCustomVal::IsEmpty(record.Current)) {
    if (record.Accumulated) SetValFloat(record.Accumulated.get(), 0);
    return;
  }
  // The product starts from 1, so the first set value goes in unchanged: 2 and then 3 give 6.
  SetAccumulated(record, (record.Accumulated ? Num(record.Accumulated.get()) : 1) *
                             Num(record.Current));
}

// Each input is first reduced to one product by AccumulateParamValue. Products of 12 and 4 give 3;
// if either input yields nothing, the result is empty.
void TInFunc_NumDivision::Execute(TFullInExec& exec, int) {
  std::unique_ptr<TCustomVal> dividend = GetParamValue(exec, 1);
  std::unique_ptr<TCustomVal> divisor = GetParamValue(exec, 2);
  if (TCustomVal::IsEmpty(dividend.get()) || TCustomVal::IsEmpty(divisor.get()))
    return SetNew(exec, nullptr);
  const long double d = Num(divisor.get());
  // A divisor that is merely close to 0 is also treated as 0, so a rounding remainder cannot blow
  // up the quotient.
  SetNew(exec, ResultFromFloat(exec.Point, IsNearlyEqual(d, 0) ? 0 : Num(dividend.get()) / d));
}

namespace {

// The error names the element, the attribute and the object. It takes its own copy of the address,
// so it does not depend on the point while the exception unwinds.
[[noreturn]] void RaiseReverseThroughZero(TModifyCustom& point) {
  throw ETransactError("реверс MUL через нуль => реверс не может быть отработан", true,
                       static_cast<std::int32_t>(point.Element), &point.Attr,
                       TAtomValue::Copy(point.Object.Addr.get()));
}

}  // namespace

// This solves R = P1 ÷ P2. With R = 3 and P2 = 4 the dividend must be 12; with P1 = 12 and R = 3
// the divisor must be 4.
std::unique_ptr<TCustomVal> TInFunc_NumDivision::CalcReverse(TInReverseRec& record) {
  const long double r = ReverseResult(record);
  switch (record.Param) {
    case 1: {
      const long double divisor = Num(GetParamValueForReverse(record, 2).get());
      // With a divisor of 0 no dividend can be worked out from the result, so the write is
      // refused.
      if (divisor == 0) RaiseReverseThroughZero(record.Point);
      return ReverseNumber(record, r * divisor);
    }
    case 2: {
      // A result of 0 would have to be divided by here, so no divisor can be found.
      if (r == 0) RaiseReverseThroughZero(record.Point);
      return ReverseNumber(record, Num(GetParamValueForReverse(record, 1).get()) / r);
    }
    default: break;
  }
  return RaiseCaseOutOfRange("AParams.ParamNum");
}

// Both inputs are products, so a fellow factor is divided out in the same way whichever input is
// being written.
void TInFunc_NumDivision::ReverseExcludeValue(TInReverseRec&, TCustomVal* needed,
                                              TCustomVal* other) {
  DivideOrZero(needed, other);
}

// --- Minimum and maximum ----------------------------------------------------------------------

void TInFunc_AtomMinMaxCustom::FillDecl(TInFuncDecl& decl) const {
  // The derived classes call this first and then replace the captions; the type, the shapes and
  // the input stay common to both.
  TAtomIncomingFunc::FillDecl(decl);
  decl.Caption = "прототип для минимума и максимума";
  decl.ShortCaption = decl.Caption;
  decl.Hint = decl.Caption;
  decl.FixedType = 14;
  decl.Shapes = 168;
  // Unlike the inputs of the sums and products, this one is not marked as allowing a reverse.
  AddParam(*decl.Params, "Значения", "значения", true, false);
}

bool TInFunc_AtomMinMaxCustom::AcceptsSocketType(const TFuncPnt& point) const {
  return IsOrderedAtomType(point);
}

void TInFunc_AtomMinMaxCustom::Prepare(const TFuncPnt& point) {
  FDateLike = point.GetAttr() && PointTypeIsA(point, {11, 12, 13});
  // Without an attribute the preparation does not count as done, so DateLike repeats it at the
  // first run.
  FPrepared = point.GetAttr() != nullptr;
}

bool TInFunc_AtomMinMaxCustom::DateLike(TFullInExec& exec) {
  // A functional bound without the binder's preparation learns it from its first run.
  if (!FPrepared) Prepare(PointOf(exec.Point));
  return FDateLike;
}

TType* TInFunc_AtomMinMaxCustom::GetParamType(int, const TFuncPnt& point) const {
  return point.ValueType();
}

bool TInFunc_AtomMinMaxCustom::MarksSocket(const TFuncPnt& point, int,
                                           std::uint16_t farExactness) const {
  return CoarserThanFar(point, farExactness);
}

namespace {

// An empty or unset date, time or event plays no part.
bool Counts(TCustomVal* value) {
  TAtomValue* atom = AtomOf(value);
  // Numbers always count, even empty or default ones; only the three date kinds can be left out.
  if (!atom) return true;
  const bool dateKind = dynamic_cast<TAtomDate*>(atom) || dynamic_cast<TAtomTime*>(atom) ||
                        dynamic_cast<TAtomEvent*>(atom);
  return !(dateKind && TAtomValue::IsEmptyOrDefault(atom));
}

// 0 less, 1 equal, 2 greater; values that are not atoms compare as nils.
std::uint8_t CompareVals(TCustomVal* a, TCustomVal* b) {
  return TAtomVal::Compare(dynamic_cast<TAtomVal*>(a), dynamic_cast<TAtomVal*>(b));
}

}  // namespace

// A null plays no part in a date-like attribute. Otherwise it is compared as a fresh result value.
// When no value counts, the result is also such a fresh value, not null.
void TInFunc_AtomMinMaxCustom::Scan(TFullInExec& exec) {
  const bool dateLike = DateLike(exec);
  std::unique_ptr<TCustomVal> kept;
  WalkParamValues(exec, MainParamIndex(), [&](TCustomVal* value, TCustomVal*) {
    std::unique_ptr<TCustomVal> standIn;
    if (!value) {
      if (dateLike) return;
      standIn = CreateResultVal(exec.Point);
      value = standIn.get();
    }
    if (!Counts(value)) return;
    // Both Beats overrides are strict, so the first of several equal values is kept.
    if (!kept || Beats(value, kept.get())) kept = TCustomVal::Copy(value, true);
  });
  SetNew(exec, kept ? std::move(kept) : CreateResultVal(exec.Point));
}

void TInFunc_AtomMinMaxCustom::TakeOrKeep(TFullInExec& exec, TCustomVal* w) {
  if (Counts(w))
    SetNew(exec, TCustomVal::Copy(w, true));
  else
    Keep(exec);
}

// With a minimum of 3, a source changing from 5 to 2 gives 2 at once. One changing from 3 to 7
// needs a scan, because it may have been the source that held the 3.
void TInFunc_AtomMinMaxCustom::OnDirect(TFullInExec& exec, TDirectIID& data) {
  TCustomVal* w = TValRef::GetVal(data.NewValue.get());
  // A source that changed to a value that does not count may have held the result: only a
  // counting value is taken without a scan.
  if (w && Counts(w) && TakesArriving(Current(exec), w, true))
    return SetNew(exec, TCustomVal::Copy(w, true));
  Scan(exec);
}

void TInFunc_AtomMinMaxCustom::OnData(TFullInExec& exec, TURDataIID& data) {
  TCustomVal* w = TValRef::GetVal(data.Value.get());
  switch (data.Phase()) {
    case wpReset:
      // An arriving date that does not count can still win the comparison; TakeOrKeep then holds
      // on to the current result.
      if (w && TakesArriving(Current(exec), w, false)) return TakeOrKeep(exec, w);
      return Scan(exec);
    case wpUnset:
      // Only a value equal to the result can have been the one that held it. With a minimum of 3,
      // a leaving 5 changes nothing, while a leaving 3 needs a scan for the next smallest or
      // another 3.
      if (w && CompareVals(w, Current(exec)) == 1) return Scan(exec);
      return Keep(exec);
    default: break;
  }
  RaiseCaseOutOfRangeProc("D.Phase");
}

void TInFunc_AtomMinimum::FillDecl(TInFuncDecl& decl) const {
  TInFunc_AtomMinMaxCustom::FillDecl(decl);
  decl.Caption = "Минимум";
  decl.ShortCaption = "min";
  decl.IconKey = "view:::::tree_minus";
  decl.Hint = "Минимум";
}

bool TInFunc_AtomMinimum::Beats(TCustomVal* value, TCustomVal* kept) const {
  return CompareVals(value, kept) == 0;
}

// The current value must be strictly greater than the arriving one. The rule is the same for a
// direct change, so the last argument is unused.
bool TInFunc_AtomMinimum::TakesArriving(TCustomVal* current, TCustomVal* w, bool) const {
  return CompareVals(current, w) == 2;
}

void TInFunc_AtomMaximum::FillDecl(TInFuncDecl& decl) const {
  TInFunc_AtomMinMaxCustom::FillDecl(decl);
  decl.Caption = "Максимум";
  decl.ShortCaption = "Max";
  decl.IconKey = "view:::::tree_plus";
  decl.Hint = "Максимум";
}

bool TInFunc_AtomMaximum::Beats(TCustomVal* value, TCustomVal* kept) const {
  return CompareVals(value, kept) == 2;
}

bool TInFunc_AtomMaximum::TakesArriving(TCustomVal* current, TCustomVal* w, bool direct) const {
  // A direct change takes a strictly larger value; an arriving one also an equal value.
  const std::uint8_t order = CompareVals(current, w);
  // With a maximum of 8, an arriving 9 or 8 is taken without a scan, but a direct change to 8 goes
  // through the scan.
  return order == 0 || (!direct && order == 1);
}

}  // namespace kr
