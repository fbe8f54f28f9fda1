/*
 * Incoming functionals that derive one value from several inputs: a choice by number, a comparison
 * with the operation itself given as an input, and a joining of strings. Each FillDecl lists the
 * inputs in a fixed order, and GetParamType and Execute address them by the same 1-based numbers,
 * so the three must be changed together. Execute leaves its answer in the NewVal of the single
 * modifier.
 */
#include "functionals/in_func_choice.h"

#include <cfenv>
#include <cmath>

#include "foundation/base/errors.h"
#include "metadata/model/decl_attr.h"
#include "platform/format.h"

namespace kr {

namespace {

void AddLinkedInput(TInFuncDecl& decl, std::string_view caption) {
  AddParam(*decl.Params, caption, "", false, false)->ActiveLink = 1;
}

// A copy of the value with its data cleared: same type and shape, empty. Nil for nil.
std::unique_ptr<TCustomVal> ClearedCopy(TCustomVal* value) {
  std::unique_ptr<TCustomVal> copy = TCustomVal::Copy(value, true);
  TCustomVal::Clear(copy.get());
  return copy;
}

// The number rounded to the nearest whole number, halves to the even neighbour.
long double RoundHalfEven(long double x) {
  // The rounding mode belongs to the thread's floating-point environment, so it is put back after
  // use. Halves go to the even side: 2.5 gives 2 and 3.5 gives 4.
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
  decl.Caption = "Выбор по числу (Case)";
  decl.ShortCaption = "Сase";  // the first letter is the Cyrillic Es
  decl.IconKey = "func_case";
  decl.Hint = "Выбор значения из нескольких источников по номеру источника. Номер источника "
              "задается первым параметром.";
  decl.FixedType = 2;
  decl.Shapes = 172;
  AddLinkedInput(decl, "Номер активного источника");
  // The sources follow the selector, so source n becomes parameter n + 1.
  for (int n = 1; n <= kSourceCount; ++n) AddLinkedInput(decl, plat::Format("Источник № %d", {n}));
}

TType* TInFunc_Case::GetParamType(int n, const TFuncPnt& point) const {
  return n == 1 ? StandardTypeOf(point, 14) : point.ValueType();
}

void TInFunc_Case::Execute(TFullInExec& exec, int) {
  TSingleModifier& modifier = SingleOf(exec);
  std::unique_ptr<TCustomVal> number = GetParamValue(exec, 1);
  const long double n = ValToFloat(number.get());
  // Exactly 0 selects no source and gives an emptied copy of the old value, or nil if there was
  // none. The test comes before rounding, so 0.3 does not count as 0 here; it rounds to 0 below
  // and gives nil.
  if (n == 0) {
    modifier.NewVal = ClearedCopy(modifier.OldVal.get());
    return;
  }
  const long double k = RoundHalfEven(n);
  // The range is tested while the number is still floating point, so the cast to int is reached
  // only for a valid source. For example 2.5 rounds to 2 and reads parameter 3, which is source 2;
  // a negative number or one above kSourceCount gives nil.
  modifier.NewVal =
      k >= 1 && k <= kSourceCount ? GetParamValue(exec, static_cast<int>(k) + 1) : nullptr;
}

// --- TInFunc_AnyComparison ------------------------------------------------------------------

void TInFunc_AnyComparison::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  decl.Caption = "Сравнение (A операция B)";
  decl.ShortCaption = "cmp";
  decl.IconKey = "func_compare";
  decl.Hint = "Сравнение";
  decl.FixedType = 4;
  decl.Shapes = 168;
  AddLinkedInput(decl, "A");
  AddLinkedInput(decl, "B");
  AddLinkedInput(decl, "операция");
}

TType* TInFunc_AnyComparison::GetParamType(int n, const TFuncPnt& point) const {
  switch (n) {
    case 1:
    case 2: return StandardTypeOf(point, 1);
    case 3: return StandardTypeOf(point, 6);
    default: return RaiseCaseOutOfRange("Param");
  }
}

// Each operand may receive just one value: a second one raises an error that shows the value
// already held, instead of replacing it.
void TInFunc_AnyComparison::AccumulateParamValue(TParamAccumulateRec& record) {
  if (record.Accumulated)
    RaiseError("assigned(Rec.ParamValue): " + TCustomVal::GetText(record.Accumulated.get()));
  KeepLastValue(record);
}

void TInFunc_AnyComparison::Execute(TFullInExec& exec, int) {
  std::unique_ptr<TCustomVal> a = GetParamValue(exec, 1);
  std::unique_ptr<TCustomVal> b = GetParamValue(exec, 2);
  std::unique_ptr<TCustomVal> operation = GetParamValue(exec, 3);
  // Without an operation, or with both operands missing, NewVal is not touched at all.
  if (!operation || (!a && !b)) return;
  // One missing operand is replaced by an emptied value of the other's type, so the comparison
  // gets two values of the same type. The check above ensures that there is something to copy.
  if (!a) a = ClearedCopy(b.get());
  if (!b) b = ClearedCopy(a.get());
  std::uint8_t op = ValToOperation(operation.get());
  if (op == 0) op = coEqual;
  // Codes below coEqual, other than the 0 mapped above, give false without calling CompareOp.
  const bool result = op >= coEqual && TAtomValue::CompareOp(AtomOf(a.get()), op, AtomOf(b.get()));
  SingleOf(exec).NewVal = ResultFromBool(exec.Point, result);
}

// --- TInFunc_StrConcatenation ---------------------------------------------------------------

void TInFunc_StrConcatenation::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  decl.Caption = "Конкатенация строк";
  decl.ShortCaption = "s+";
  decl.IconKey = "caption";
  decl.Hint.clear();
  decl.FixedType = 10;
  decl.Shapes = 168;
  for (int n = 1; n <= 10; ++n)
    AddLinkedInput(decl, "Конкатенируемая строка №" + std::to_string(n));
}

TType* TInFunc_StrConcatenation::GetParamType(int, const TFuncPnt& point) const {
  return StandardTypeOf(point, 9);
}

TType* TInFunc_StrConcatenation::GetTypeParamAttr(int, const TFuncPnt& point) const {
  return StandardTypeOf(point, 10);
}

// Missing inputs are skipped and no separator is put in: "a", nothing, "c" gives "ac". With no
// inputs at all the result is still written, made from an empty string.
void TInFunc_StrConcatenation::Execute(TFullInExec& exec, int) {
  std::string text;
  for (int n = 1; n <= 10; ++n) {
    std::unique_ptr<TCustomVal> value = GetParamValue(exec, n);
    if (value) text += TCustomVal::GetText(value.get());
  }
  SingleOf(exec).NewVal = ResultFromStr(exec.Point, text);
}

}  // namespace kr
