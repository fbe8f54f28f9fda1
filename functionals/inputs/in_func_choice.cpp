/*
 * Each functional here is counted anew on every run, whatever the mode: it reads its inputs by
 * number with GetParamValue and puts the outcome into the modifier's NewVal. One passes on the
 * source chosen by a number, one compares two values with an operation that is itself an input,
 * and one joins texts. The input numbers follow the order in which FillDecl adds them, so the two
 * must change together.
 */
#include "functionals/inputs/in_func_choice.h"

#include <cfenv>
#include <cmath>

#include "foundation/base/errors.h"
#include "functionals/core/func_work.h"
#include "metadata/model/decl_attr.h"
#include "platform/format.h"

namespace kr {

namespace {

// A copy of the value with its data cleared: same type and shape, empty. Nil for nil.
std::unique_ptr<TCustomVal> ClearedCopy(TCustomVal* value) {
  std::unique_ptr<TCustomVal> copy = TCustomVal::Copy(value, true);
  TCustomVal::Clear(copy.get());
  return copy;
}

// The number rounded to the nearest whole number, halves to the even neighbour.
long double RoundHalfEven(long double x) {
  // nearbyint follows the current rounding mode, so the mode is set for this call and then put
  // back for other calculations on the thread. 2.5 gives 2 and 3.5 gives 4.
  const int saved = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const long double rounded = std::nearbyint(x);
  std::fesetround(saved);
  return rounded;
}

}  // namespace

// --- TInFunc_Case ---------------------------------------------------------------------------

void TInFunc_Case::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  // The short caption's first letter is the Cyrillic Es.
  SetInDeclTexts(decl, "Выбор по числу (Case)", "Сase", "func_case",
                 "Выбор значения из нескольких источников по номеру источника. Номер источника "
                 "задается первым параметром.",
                 2, 172);
  // The selector takes number 1, which shifts the sources by one: source n is input n + 1.
  AddInput(*decl.Params, "Номер активного источника", "", ipLink);
  for (int n = 1; n <= kSourceCount; ++n)
    AddInput(*decl.Params, plat::Format("Источник № %d", {n}), "", ipLink);
}

// Only the selector has a fixed type; the sources share the bound attribute's type, so a chosen
// value can be passed on as it is.
TType* TInFunc_Case::GetParamType(int n, const TFuncPnt& point) const {
  return n == 1 ? StandardTypeOf(point, 14) : point.ValueType();
}

void TInFunc_Case::Execute(TFullInExec& exec, int) {
  TSingleModifier& modifier = SingleOf(exec);
  std::unique_ptr<TCustomVal> number = GetParamValue(exec, 1);
  const long double n = ValToFloat(number.get());
  // The test comes before rounding, so only an exact 0 gives the emptied copy of the old value. A
  // selector of 0.4 rounds to 0, is out of range and gives null.
  if (n == 0) {
    modifier.NewVal = ClearedCopy(modifier.OldVal.get());
    return;
  }
  const long double k = RoundHalfEven(n);
  // The range is checked while k is still floating-point, so a huge number never reaches the cast
  // to int. A selector of 2.5 becomes 2 and reads input 3.
  modifier.NewVal =
      k >= 1 && k <= kSourceCount ? GetParamValue(exec, static_cast<int>(k) + 1) : nullptr;
}

// --- TInFunc_AnyComparison ------------------------------------------------------------------

void TInFunc_AnyComparison::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  SetInDeclTexts(decl, "Сравнение (A операция B)", "cmp", "func_compare", "Сравнение", 4, 168);
  AddInput(*decl.Params, "A", "", ipLink);
  AddInput(*decl.Params, "B", "", ipLink);
  AddInput(*decl.Params, "операция", "", ipLink);
}

TType* TInFunc_AnyComparison::GetParamType(int n, const TFuncPnt& point) const {
  switch (n) {
    case 1:
    case 2:
      return StandardTypeOf(point, 1);
    case 3:
      return StandardTypeOf(point, 6);
    default:
      return RaiseCaseOutOfRange("Param");
  }
}

void TInFunc_AnyComparison::AccumulateParamValue(TParamAccumulateRec& record) {
  // Each input of the comparison may bring only one value; a second one raises an error that shows
  // the value already held.
  if (record.Accumulated)
    RaiseError("assigned(Rec.ParamValue): " + TCustomVal::GetText(record.Accumulated.get()));
  KeepLastValue(record);
}

void TInFunc_AnyComparison::Execute(TFullInExec& exec, int) {
  std::unique_ptr<TCustomVal> a = GetParamValue(exec, 1);
  std::unique_ptr<TCustomVal> b = GetParamValue(exec, 2);
  std::unique_ptr<TCustomVal> operation = GetParamValue(exec, 3);
  // Without an operation, or with both operands missing, the method leaves NewVal untouched.
  if (!operation || (!a && !b)) return;
  // A single missing operand is replaced by an emptied copy of the other, so both sides of the
  // comparison have the same type.
  if (!a) a = ClearedCopy(b.get());
  if (!b) b = ClearedCopy(a.get());
  std::uint8_t op = ValToOperation(operation.get());
  // Code 0 means equality here. Any other code below coEqual gives false without a comparison
  // being made.
  if (op == 0) op = coEqual;
  const bool result = op >= coEqual && TAtomValue::CompareOp(AtomOf(a.get()), op, AtomOf(b.get()));
  SingleOf(exec).NewVal = ResultFromBool(exec.Point, result);
}

// --- TInFunc_StrConcatenation ---------------------------------------------------------------

void TInFunc_StrConcatenation::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  SetInDeclTexts(decl, "Конкатенация строк", "s+", "caption", "", 10, 168);
  // The count must match the loop in Execute, and the input numbers set the order of the joined
  // text.
  for (int n = 1; n <= 10; ++n)
    AddInput(*decl.Params, "Конкатенируемая строка №" + std::to_string(n), "", ipLink);
}

TType* TInFunc_StrConcatenation::GetParamType(int, const TFuncPnt& point) const {
  return StandardTypeOf(point, 9);
}

TType* TInFunc_StrConcatenation::GetTypeParamAttr(int, const TFuncPnt& point) const {
  return StandardTypeOf(point, 10);
}

void TInFunc_StrConcatenation::Execute(TFullInExec& exec, int) {
  std::string text;
  for (int n = 1; n <= 10; ++n) {
    std::unique_ptr<TCustomVal> value = GetParamValue(exec, n);
    // Missing inputs are skipped. If all ten are missing, a result is still written from the empty
    // text.
    if (value) FuncWorkAppend(text, TCustomVal::GetText(value.get()));
  }
  SingleOf(exec).NewVal = ResultFromStr(exec.Point, text);
}

}  // namespace kr
