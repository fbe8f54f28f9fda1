/*
 * Calculates attributes from ranges: their intersection, union and difference, a range put
 * together from bounds, length and offset, a logic answer on whether values lie in ranges, and a
 * list that refuses overlapping ranges. The FillDecl methods declare numbered inputs, and the
 * type, shape and calculation methods rely on the same numbers. CalcFull reads the inputs, works
 * on a fresh value in the attribute's shape and hands it over through SetNew or EmptyResult. The
 * assembly also runs backwards through CalcReverse, while the list checks a new element before its
 * base class inserts it.
 */
#include "functionals/inputs/in_func_ranges.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "data/values/atom_values.h"
#include "data/values/list_values.h"
#include "data/actions/transact_errors.h"
#include "data/values/value_tree.h"
#include "foundation/base/errors.h"
#include "functionals/core/range_tools.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/value_shapes.h"
#include "platform/format.h"

namespace kr {

namespace {

// Raises for a modifier of another kind, so EmptyResult can use OldVal and NewVal without a check
// of its own.
TSingleModifier& Single(TFullInExec& exec) {
  TSingleModifier* modifier = exec.SingleModifier();
  if (!modifier) RaiseUnexpectedBranch("Modifier is TSingleModifier");
  return *modifier;
}

// The result: a copy of the attribute's current value with its data cleared.
void EmptyResult(TFullInExec& exec) {
  // Clearing the copy rather than building a new value keeps the shape of the old value and leaves
  // OldVal itself unchanged.
  TSingleModifier& modifier = Single(exec);
  std::unique_ptr<TCustomVal> value = TCustomVal::Copy(modifier.OldVal.get(), true);
  TCustomVal::Clear(value.get());
  modifier.NewVal = std::move(value);
}

// A new value in the attribute's shape holding a copy of the range.
std::unique_ptr<TCustomVal> NewRange(const TModifyCustom& point, const TAtomRange& range) {
  std::unique_ptr<TCustomVal> value = TIncomingFunc::CreateResultVal(point);
  RangeIn(value.get()).Assign(range);
  return value;
}

// The pointer leads into the given value, so that value must outlive its use. Callers test it for
// null, which stands for an input that brings no range.
const TAtomRange* FedRange(TCustomVal* value) { return RangeOf(AtomOf(value)); }

// Exists and holds a value (empty or not).
bool Present(const TAtomValue* atom) { return atom && !atom->IsUnset(); }
// Exists and is neither unset nor empty.
bool Given(const TAtomValue* atom) { return !TAtomValue::IsEmptyOrDefault(atom); }

// An empty atom still counts as present here and is converted by DoAsFloat; just a missing or
// unset one gives 0 directly.
long double NumberOr0(const TAtomValue* atom) { return Present(atom) ? atom->DoAsFloat() : 0; }

// A logic input: its value, or `absent` when it has none.
bool LogicOr(TCustomVal* value, bool absent) {
  // The cast gives null for a value of another type as well, so such a value also yields `absent`.
  auto* logic = dynamic_cast<TAtomLogic*>(AtomOf(value));
  return logic && !logic->IsUnset() ? logic->GetValue() : absent;
}

// The range inputs of the intersection, union and subtraction.
TType* RangeInputType(int n, int count, const TFuncPnt& point) {
  if (n < 1 || n > count) return RaiseCaseOutOfRange("Param");
  return point.ValueType();
}

// Input numbers start at 1. The count must match the number of AddInput calls in the functional's
// FillDecl, or a declared input raises here.
std::uint8_t RangeInputShapes(int n, int count) {
  if (n < 1 || n > count) return RaiseCaseOutOfRange("index");
  return shSingleInterval;
}

}  // namespace

// --- Intersection -------------------------------------------------------------------------------

void TInFunc_RangeIntersection::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  SetInDeclTexts(decl, "Пересечение интервалов", "|-|*", "func_mult",
                 "Результат - интервал, лежащий на пересечении переданных интервалов", 2,
                 shSingleInterval);
  // One declared input takes several links, so the whole set of ranges arrives under number 1 and
  // CalcFull walks through it.
  AddInput(*decl.Params, "*", "Пересекаемые интервалы", ipSeveral | ipLink);
}

TType* TInFunc_RangeIntersection::GetParamType(int n, const TFuncPnt& point) const {
  return RangeInputType(n, 1, point);
}

std::uint8_t TInFunc_RangeIntersection::GetParamShapes(int n, const TFuncPnt&) const {
  return RangeInputShapes(n, 1);
}

void TInFunc_RangeIntersection::CalcFull(TFullInExec& exec) {
  std::unique_ptr<TCustomVal> result;
  // Once set, the flag stays set: the walk cannot be broken off from inside the lambda, so the
  // remaining values are passed over by the first check.
  bool emptied = false;
  WalkParamValues(exec, 1, [&](TCustomVal* value) {
    const TAtomRange* range = FedRange(value);
    // An input without a value brings an unset range: it is absent, not a range.
    if (emptied || !range || range->IsUnset()) return;
    if (!result) {
      // The accumulator is a copy, so narrowing it does not change the value the input delivered.
      result = NewRange(exec.Point, *range);
      emptied = range->IsReversed();
      return;
    }
    // Such a later range decides the outcome alone, so NarrowRange is not called with it.
    if (range->HasEmptyBound() || range->IsReversed()) {
      emptied = true;
      return;
    }
    TAtomRange& accumulated = RangeIn(result.get());
    NarrowRange(accumulated, *range);
    emptied = accumulated.IsReversed();
  });
  // Two different cases meet here: no input brought a set range, or the ranges have nothing in
  // common. Both clear the result.
  if (!result || emptied) return EmptyResult(exec);
  SetNew(exec, std::move(result));
}

// --- Union --------------------------------------------------------------------------------------

void TInFunc_RangeUnion::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  SetInDeclTexts(decl, "Объединение интервалов", "|-|U", "func_totalize",
                 "Результат - интервал, включающий переданные интервалы", 2, shSingleInterval);
  AddInput(*decl.Params, "U", "Объединяемые интервалы", ipSeveral | ipLink);
}

TType* TInFunc_RangeUnion::GetParamType(int n, const TFuncPnt& point) const {
  return RangeInputType(n, 1, point);
}

std::uint8_t TInFunc_RangeUnion::GetParamShapes(int n, const TFuncPnt&) const {
  return RangeInputShapes(n, 1);
}

// Since the result is a single range, gaps between the inputs are covered too: 1..3 and 8..10 give
// 1..10. Reversed and unset ranges are left out before they can become the accumulator or widen
// it, so the order of the inputs does not let them in.
void TInFunc_RangeUnion::CalcFull(TFullInExec& exec) {
  std::unique_ptr<TCustomVal> result;
  WalkParamValues(exec, 1, [&](TCustomVal* value) {
    const TAtomRange* range = FedRange(value);
    // A range without bounds has nothing to cover.
    if (!range || range->IsUnset() || range->IsReversed()) return;
    if (!result)
      result = NewRange(exec.Point, *range);
    else
      WidenRange(RangeIn(result.get()), *range);
  });
  // Reached without a result when there were no inputs or when the checks above left out the ones
  // that came.
  if (!result) return EmptyResult(exec);
  SetNew(exec, std::move(result));
}

// --- Subtraction --------------------------------------------------------------------------------

void TInFunc_RangeSubtraction::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  SetInDeclTexts(decl, "Вычетание интервалов", "|-|", "func_add", "Вычетание интервалов", 2,
                 shSingleInterval);
  AddInput(*decl.Params, "[=]", "Исходный интервал", ipLink);
  // The order of these two calls matters: CalcFull takes input 1 as the range to cut and input 2
  // as the part to remove.
  AddInput(*decl.Params, "[-]", "Вычетаемый интервал", ipLink);
}

TType* TInFunc_RangeSubtraction::GetParamType(int n, const TFuncPnt& point) const {
  return RangeInputType(n, 2, point);
}

std::uint8_t TInFunc_RangeSubtraction::GetParamShapes(int n, const TFuncPnt&) const {
  return RangeInputShapes(n, 2);
}

void TInFunc_RangeSubtraction::CalcFull(TFullInExec& exec) {
  // This owner must live to the end of the method, because `source` points into it.
  std::unique_ptr<TCustomVal> first = GetParamValue(exec, 1);
  const TAtomRange* source = FedRange(first.get());
  // Without a source the new value is null, whereas the intersection and the union store a cleared
  // copy of the old value.
  if (!source || source->IsUnset()) return SetNew(exec, nullptr);
  std::unique_ptr<TCustomVal> result = NewRange(exec.Point, *source);
  // An empty source has nothing to cut, so it is passed on as a copy and input 2 is not read.
  if (!source->IsEmpty()) {
    std::unique_ptr<TCustomVal> second = GetParamValue(exec, 2);
    // The second argument is null when input 2 brings no range, so SubtractRange has to accept
    // that.
    SubtractRange(RangeIn(result.get()), FedRange(second.get()), false);
  }
  SetNew(exec, std::move(result));
}

// --- Assembly -----------------------------------------------------------------------------------

void TInFunc_RangeAssembly::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  SetInDeclTexts(decl, "Сборка интервала", "|-|<=", "list:new", "Сборка интервалов", 2,
                 shSingleInterval);
  // Inputs 1 to 5 carry ipReverse, matching the numbers CalcReverse can answer. Input 6 is added
  // without it, and CalcReverse raises for that number.
  const unsigned flags = ipSeveral | ipLink | ipReverse;
  AddInput(*decl.Params, "Первое значение", "Первое значение собираемого значения.", flags);
  AddInput(*decl.Params, "Второе значение", "Второе значение собираемого значения.", flags);
  AddInput(*decl.Params, "Интервал",
           "Если значение интервала передано, то оно берется за основу для сборки нового "
           "значения.",
           flags);
  AddInput(*decl.Params, "Продолжительность интервала",
           "Задается в текущей точности интервала, можно передавать нецелое число (например -  "
           "1,5 месяца).",
           flags);
  AddInput(*decl.Params, "Смещение интервала",
           "Смещение начала интервала в единицах текущей точности. данный параметр применяется "
           "последним",
           flags);
  AddInput(*decl.Params, "Разрешить nil во втором значении", "Разрешить nil во втором значении",
           ipSeveral | ipLink);
}

// Inputs 4 and 5 share the type that CalcReverse gives to the numbers it returns, so the two
// places must be changed together.
TType* TInFunc_RangeAssembly::GetParamType(int n, const TFuncPnt& point) const {
  switch (n) {
    case 1:
    case 2:
    case 3: return point.ValueType();
    case 4:
    case 5: return StandardTypeOf(point, 14);
    case 6: return StandardTypeOf(point, 4);
    default: break;
  }
  return RaiseCaseOutOfRange("Param");
}

std::uint8_t TInFunc_RangeAssembly::GetParamShapes(int n, const TFuncPnt&) const {
  if (n < 1 || n > 6) return RaiseCaseOutOfRange("index");
  return n == 3 ? shSingleInterval : shSingleSimple;
}

// Builds the range in a fixed order: the base range, then the given bounds over it, exactness,
// length and finally offset. With a base of 1..10 and a first value of 3 the range is 3..10 before
// length and offset act. CalcReverse undoes these steps, so a change of order here must be
// mirrored there.
void TInFunc_RangeAssembly::CalcFull(TFullInExec& exec) {
  std::unique_ptr<TCustomVal> inputs[6];
  // The array owns the input values; the atom pointers taken below stay valid only while it lives.
  for (int n = 1; n <= 6; ++n) inputs[n - 1] = GetParamValue(exec, n);
  const TAtomValue* first = AtomOf(inputs[0].get());
  const TAtomValue* second = AtomOf(inputs[1].get());
  const TAtomValue* base = AtomOf(inputs[2].get());
  const TAtomValue* length = AtomOf(inputs[3].get());
  const TAtomValue* offset = AtomOf(inputs[4].get());
  const bool nilAllowed = LogicOr(inputs[5].get(), false);
  // With nothing to build from, the method ends without setting a new value. Input 6 alone does
  // not count as material. A bound that is present but empty does, although it is not copied over
  // the base further down.
  if (!Given(base) && !Present(first) && !Present(second) && !Present(length) && !Present(offset))
    return;
  const std::int16_t exactness = exec.Attr().Exactness;
  std::unique_ptr<TCustomVal> result = CreateResultVal(exec.Point);
  TAtomRange& range = RangeIn(result.get());
  // The base goes in first so that a given bound replaces just its own side and the other side is
  // kept.
  if (Given(base)) range.Assign(*base);
  if (Given(first)) range.Low()->Assign(*first);
  if (Given(second)) range.High()->Assign(*second);
  // Exactness is applied before length and offset, because both are counted in its units from the
  // bounds as they stand now.
  range.ApplyExactness(exactness);
  // A given second value wins over the length. An empty length is ignored when input 6 is true,
  // which leaves the end as the base set it, or empty.
  if (Present(length) && !Given(second) && !(length->IsEmpty() && nilAllowed))
    RangeSetLength(range, exactness, NumberOr0(length));
  const long double shift = NumberOr0(offset);
  // Comes last, so it moves bounds that are already settled, including an end produced by the
  // length. When input 6 is true, an offset of 0 leaves the range untouched.
  if (!nilAllowed || shift != 0) RangeShift(range, exactness, shift);
  SetNew(exec, std::move(result));
}

// Works out what one input would have to be for the assembly to give the range now held by the
// modifier, taking the other inputs as they are. Returns null when the written range or a needed
// input offers nothing to calculate from.
std::unique_ptr<TCustomVal> TInFunc_RangeAssembly::CalcReverse(TInReverseRec& record) {
  TAttr& attr = record.Point.Attr;
  const std::int16_t exactness = attr.Exactness;
  const TAtomRange* written = RangeOf(AtomOf(record.Point.GetModifier().CurrentValue()));
  // The input reversed into counts as absent.
  const auto input = [&](int n) {
    return n == record.Param ? nullptr : GetParamValueForReverse(record, n);
  };
  // The offset is the distance from the start before shifting to the written start: with a first
  // value of 10 and a written start of 13 it is measured from 10 to 13.
  if (record.Param == 5) {
    std::unique_ptr<TCustomVal> first = input(1);
    std::unique_ptr<TCustomVal> range = input(3);
    const TAtomValue* base = AtomOf(first.get());
    const TAtomRange* fed = RangeOf(AtomOf(range.get()));
    // Same precedence as in CalcFull: the start of the base range is used only when input 1 gives
    // none.
    if (!Given(base) && Given(fed) && Given(fed->Low())) base = fed->Low();
    if (!written || !Present(written->Low()) || !Present(base)) return nullptr;
    std::unique_ptr<TAtomValue> start = TAtomValue::Copy(base);
    // CalcFull brings the start to the attribute's exactness before shifting, so the same is done
    // here; otherwise the distance would also contain the part that exactness removes.
    start->ApplyExactness(exactness);
    return NumberOfType(StandardTypeOf(&attr, 14),
                        BoundDistance(*start, *written->Low(), exactness));
  }
  // Number 5 has been answered above, so this refuses input 6 and numbers that do not exist.
  if (record.Param < 1 || record.Param > 4) return RaiseCaseOutOfRange("Param");
  if (!written || !written->GetElementClass()) return nullptr;
  std::unique_ptr<TCustomVal> offset = input(5);
  // A copy is shifted, not the written range, which still belongs to the modifier's current value.
  std::unique_ptr<TAtomValue> copy = TAtomValue::Copy(written);
  auto& range = static_cast<TAtomRange&>(*copy);
  // Without an offset, or without a written range, the bounds stay as they are.
  if (const long double shift = NumberOr0(AtomOf(offset.get())); shift != 0 && !range.IsUnset())
    RangeShift(range, exactness, -shift);
  // The offset is already taken out at this point. With an offset of 2 and a written range of 5..9
  // the copy is 3..7, so input 1 receives 3 and the assembly shifts it to 5 again.
  switch (record.Param) {
    // The bound is copied because its owner, the local range, is destroyed on return.
    case 1: return WrapAtomVal(attr.ValueType(), TAtomValue::Copy(range.Low()), vcSimple);
    case 2: return WrapAtomVal(attr.ValueType(), TAtomValue::Copy(range.High()), vcSimple);
    case 3: {
      std::unique_ptr<TCustomVal> value = CreateValueForAttr(attr.ValueType(), PhysInterval);
      RangeIn(value.get()).Assign(range);
      return value;
    }
    default:
      // The length in the units the assembly counts it in, so that it gives the range again.
      return NumberOfType(StandardTypeOf(&attr, 14), RangeUnitLength(range, exactness));
  }
}

// --- Values within ranges -----------------------------------------------------------------------

void TInFunc_RangeSubvalues::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  SetInDeclTexts(decl, "Вхождение всех значений во все интервалы", "|-|?vals", "res>help",
                 "True, когда все значения входят во все интервалы. Значения могут быть как "
                 "интервальные, так и атомарные.",
                 4, shSingleSimple);
  AddInput(*decl.Params, "Интервалы", "Интервалы", ipSeveral);
  AddInput(*decl.Params, "Значения", "Значения", ipSeveral);
  AddInput(*decl.Params, "По-умолчанию, если интервалов нет",
           "значение по умолчанию (если нет интервалов). TRUE, если не трогать", 0);
  AddInput(*decl.Params, "Интервалы Min Pos", "для списка интервалов", 0);
  AddInput(*decl.Params, "Интервалы Max Pos", "для списка интервалов", 0);
}

TType* TInFunc_RangeSubvalues::GetParamType(int n, const TFuncPnt& point) const {
  switch (n) {
    case 1:
    case 2: return StandardTypeOf(point, 2);
    case 3: return StandardTypeOf(point, 4);
    case 4:
    case 5: return StandardTypeOf(point, 14);
    default: break;
  }
  return RaiseCaseOutOfRange("Param");
}

std::uint8_t TInFunc_RangeSubvalues::GetParamShapes(int n, const TFuncPnt&) const {
  switch (n) {
    // Lists are accepted only here; inputs 4 and 5 limit which of their elements FedRanges takes.
    case 1: return shSingleOrListAny;
    case 2: return shSingleAny;
    case 3:
    case 4:
    case 5: return shSingleSimple;
    default: break;
  }
  return RaiseCaseOutOfRange("index");
}

namespace {

// A list position of input 4 or 5: the number rounded (halves to even) minus 1; -2 without one.
long long ListPosition(TCustomVal* value) {
  const TAtomValue* atom = AtomOf(value);
  // Turns a position counted from 1 into an index from 0: 1 becomes 0, and 2.5 is rounded to 2 and
  // becomes 1. A negative outcome, be it -2 or the -1 that comes from 0, means no limit on that
  // side in FedRanges.
  return Present(atom) ? std::llrint(atom->DoAsFloat()) - 1 : -2;
}

// The ranges input 1 brings: single ranges as they are, lists element by element between the
// positions (a list that does not reach the first position is skipped).
std::vector<std::unique_ptr<TAtomValue>> FedRanges(TCustomVal* value, long long minPos,
                                                   long long maxPos) {
  // The ranges are collected as copies, so they do not depend on the walked value or on where the
  // list is positioned later.
  std::vector<std::unique_ptr<TAtomValue>> ranges;
  auto* list = dynamic_cast<TListVal*>(value);
  if (!list) {
    const TAtomRange* range = FedRange(value);
    if (range && !range->IsUnset()) ranges.push_back(TAtomValue::Copy(range));
    return ranges;
  }
  const int count = list->Count();
  if (count == 0 || minPos >= count) return ranges;
  // Both positions are inclusive, and a last position beyond the list is cut to its end: with
  // three elements, indexes 1 to 3 take the elements 1 and 2. A last position before the first
  // takes nothing.
  for (long long i = minPos >= 0 ? minPos : 0; i < count && (maxPos < 0 || i <= maxPos); ++i) {
    // CurrentValue reads at the list's position, so the position has to be moved before the
    // element is fetched.
    list->SetPosition(static_cast<int>(i));
    if (const TAtomRange* range = RangeOf(list->CurrentValue()))
      ranges.push_back(TAtomValue::Copy(range));
  }
  return ranges;
}

// Whether the value (a range by its two bounds, a single value at both ends) lies in the range;
// an empty bound of the range leaves that side open.
bool Inside(const TAtomRange& range, const TAtomValue& value) {
  // The bounds belong to the range: in 3..8 the value 8 is inside, while the value range 5..9 is
  // not, since its end 9 lies after 8.
  const TAtomRange* bounds = RangeOf(&value);
  const long double f = bounds ? bounds->Low()->DoAsFloat() : value.DoAsFloat();
  const long double g = bounds ? bounds->High()->DoAsFloat() : value.DoAsFloat();
  const long double first = range.Low()->DoAsFloat();
  const long double second = range.High()->DoAsFloat();
  return (range.High()->IsEmpty() && first <= f) || (range.Low()->IsEmpty() && g <= second) ||
         (first <= f && g <= second);
}

}  // namespace

// Serves both the test for all values and the test for any value; AnyValue() selects which one.
// With ranges 1..5 and 3..9 and values 4 and 7, the first test fails because 7 is outside 1..5,
// and the second succeeds because 4 is inside it.
void TInFunc_RangeSubvalues::CalcFull(TFullInExec& exec) {
  const bool byDefault = LogicOr(GetParamValue(exec, 3).get(), true);
  const long long minPos = ListPosition(GetParamValue(exec, 4).get());
  const long long maxPos = ListPosition(GetParamValue(exec, 5).get());
  std::vector<std::unique_ptr<TAtomValue>> values;
  WalkParamValues(exec, 2, [&](TCustomVal* value) {
    // Unset values are dropped here, so they do not count as checks and cannot decide the answer.
    if (Present(AtomOf(value))) values.push_back(TAtomValue::Copy(AtomOf(value)));
  });
  std::vector<std::unique_ptr<TAtomValue>> ranges;
  WalkParamValues(exec, 1, [&](TCustomVal* value) {
    for (auto& range : FedRanges(value, minPos, maxPos)) ranges.push_back(std::move(range));
  });
  // A lambda, so that the first deciding pair can leave both loops at once.
  const auto answer = [&] {
    int checks = 0;
    for (const auto& atom : ranges) {
      const auto& range = static_cast<const TAtomRange&>(*atom);
      // A range with an empty bound is not compared with the values. The any-value test passes
      // over it; in the all-values test a default of false makes the whole answer false, and a
      // default of true lets the loop go on.
      if (range.HasEmptyBound()) {
        if (AnyValue()) continue;
        if (!byDefault) return false;
        continue;
      }
      for (const auto& value : values) {
        const bool inside = Inside(range, *value);
        if (AnyValue() && inside) return true;
        if (!AnyValue() && !inside) return false;
        ++checks;
      }
    }
    // Getting here means no pair decided the answer. If pairs were compared, the all-values test
    // has succeeded and the any-value test has failed. If none were, for lack of ranges or of
    // values, the default applies.
    return checks == 0 ? byDefault : !AnyValue();
  };
  SetNew(exec, ResultFromBool(exec.Point, answer()));
}

void TInFunc_RangeAnySubvalues::FillDecl(TInFuncDecl& decl) const {
  // The base call comes first because it fills in the texts that are replaced below; the inputs it
  // declares are kept.
  TInFunc_RangeSubvalues::FillDecl(decl);
  decl.Caption = "Вхождение любого из значений в любой интервал";
  decl.Hint =
      "True, когда любое значение входят в любой интервал. Значения могут быть как "
      "интервальные, так и атомарные.";
}

// --- List of ranges that do not overlap ---------------------------------------------------------

void TInFunc_ListOfNonIntersectionRange::FillDecl(TInFuncDecl& decl) const {
  TInFunc_ListOfValues::FillDecl(decl);
  decl.Caption = "Список непересекающихся интервалов";
  decl.ShortCaption = decl.Caption;
  decl.Hint = "При пересечении интервалов - ошибка";
  // Input 1 is declared by the base class and only gets new texts. The two inputs added after it
  // are read as numbers 2 and 3, which holds as long as the base declares exactly one.
  TInParam* ranges = decl.Params->GetParam(1);
  ranges->Caption = "интервалы";
  ranges->Hint.clear();
  AddInput(*decl.Params, "Строка ошибки", "", ipChain3 | ipChain4 | ipLink);
  AddInput(*decl.Params, "НЕ контролировать[false]", "", ipChain3 | ipChain4 | ipLink);
}

TType* TInFunc_ListOfNonIntersectionRange::GetParamType(int n, const TFuncPnt& point) const {
  switch (n) {
    case 1: return TInFunc_ListOfValues::GetParamType(n, point);
    case 2: return StandardTypeOf(point, 10);
    case 3: return StandardTypeOf(point, 4);
    default: break;
  }
  return RaiseCaseOutOfRange("Param");
}

std::uint8_t TInFunc_ListOfNonIntersectionRange::GetParamShapes(int n,
                                                                const TFuncPnt& point) const {
  if (n == 1) return TInFunc_ListOfValues::GetParamShapes(n, point);
  if (n == 2 || n == 3) return shSingleSimple;
  return RaiseCaseOutOfRange("index");
}

// Compares the new range with the elements already in the list and throws on the first overlap.
// The check runs before the base class inserts, so a refused range is not added.
void TInFunc_ListOfNonIntersectionRange::InsertElement(TFullInExec& exec, TAtomValue* value,
                                                       TAtomValue* key) {
  const TAtomRange* range = RangeOf(value);
  // Value and key must both be empty for this to hold; an empty value that comes with a key is not
  // treated as nothing.
  const bool nothing = TAtomValue::IsEmptyOrDefault(value) && TAtomValue::IsEmptyOrDefault(key);
  TListVal& list = ListOf(exec);
  // Input 3 is tested last, so it is read only when the other conditions already call for a check.
  // Its absence counts as false, which keeps the check on.
  if (range && range->GetElementClass() && !nothing && !exec.Attr().IntervalSwitch &&
      !range->IsReversed() && list.Count() > 0 && !LogicOr(GetParamValue(exec, 3).get(), false)) {
    const long double first = range->Low()->DoAsFloat();
    const long double second = range->High()->DoAsFloat();
    for (int i = 0; i < list.Count(); ++i) {
      // The loop moves the list's own position. If no overlap is found, the list stands on its
      // last element when the base class inserts.
      list.SetPosition(i);
      const TAtomRange* other = RangeOf(list.CurrentValue());
      if (!other || other->HasEmptyBound() || other->IsReversed()) continue;
      // Whole numbers, halves to even: touching ranges overlap.
      const long double lo = std::nearbyint(std::max(first, other->Low()->DoAsFloat()));
      const long double hi = std::nearbyint(std::min(second, other->High()->DoAsFloat()));
      // For 1..5 and 5..9 both numbers are 5, so the ranges overlap; for 1..4 and 5..9 they are 5
      // and 4, and the new range passes. Rounding also makes near neighbours collide: 1..4.6 and
      // 4.8..9 give 5 and 5.
      if (lo > hi) continue;
      // The refusal text is read only once an overlap is found; without one from input 2, a
      // message naming the attribute is used.
      std::unique_ptr<TCustomVal> text = GetParamValue(exec, 2);
      throw ETransactError(Present(AtomOf(text.get()))
                               ? ValToStr(text.get())
                               : plat::Format("Атрибут %s: интервалы пересекаются",
                                              {exec.Attr().GetDisplayName()}));
    }
  }
  TInFunc_ListOfValues::InsertElement(exec, value, key);
}

namespace {

// Changes of the refusal text and of the switch leave the list as it is.
bool ArrivedAtSettings(TFullInExec& exec) {
  // An impulse of another class gives null and therefore false, so the handlers below pass it on
  // to the base class.
  auto* impulse = dynamic_cast<TFullIncomingImpulse*>(exec.Impulse);
  return impulse && impulse->ParamNo != 1;
}

}  // namespace

// This handler and the four after it drop impulses from inputs 2 and 3. InsertElement reads those
// inputs anew when it needs them, so a changed setting affects later insertions; turning the check
// back on does not test the elements already in the list.
void TInFunc_ListOfNonIntersectionRange::OnDirect(TFullInExec& exec, TDirectIID& data) {
  if (!ArrivedAtSettings(exec)) TInFunc_ListOfValues::OnDirect(exec, data);
}

void TInFunc_ListOfNonIntersectionRange::OnEvent(TFullInExec& exec, TUREventIID& data) {
  if (!ArrivedAtSettings(exec)) TInFunc_ListOfValues::OnEvent(exec, data);
}

void TInFunc_ListOfNonIntersectionRange::OnData(TFullInExec& exec, TURDataIID& data) {
  if (!ArrivedAtSettings(exec)) TInFunc_ListOfValues::OnData(exec, data);
}

void TInFunc_ListOfNonIntersectionRange::OnListInsert(TFullInExec& exec, TListInsertIID& data) {
  if (!ArrivedAtSettings(exec)) TInFunc_ListOfValues::OnListInsert(exec, data);
}

// The base class would otherwise take a deletion arriving at a settings input for one among the
// ranges.
void TInFunc_ListOfNonIntersectionRange::OnListDelete(TFullInExec& exec, TListDeleteIID& data) {
  if (!ArrivedAtSettings(exec)) TInFunc_ListOfValues::OnListDelete(exec, data);
}

}  // namespace kr
