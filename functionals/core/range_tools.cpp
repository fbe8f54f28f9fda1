/*
 * Computes on the two bounds of a range by reading them as numbers. The functions that move bounds
 * go through SetFrom to ShiftBound, which picks the arithmetic by the source bound's class, and
 * BoundDistance measures the gap between two bounds. The folding functions change the accumulated
 * range in place, taking over bounds through TakeIf. RangeOf, RequireRange and RangeIn get at the
 * range behind an atom or value, each stricter than the one before.
 */
#include "functionals/core/range_tools.h"

#include <cmath>
#include <string>

#include "data/values/atom_values.h"
#include "foundation/base/errors.h"
#include "foundation/text/number_format.h"
#include "storage/base/exactness.h"

namespace kr {

namespace {

bool IsKind(TClass boundClass, TClass kind) { return boundClass && boundClass->InheritsFrom(kind); }

// Drops the fraction toward zero: 45000.75 gives 45000.
std::int32_t DayOf(long double number) { return static_cast<std::int32_t>(std::trunc(number)); }

long double Number(const TAtomValue* bound) { return bound->DoAsFloat(); }

// Moves one bound: its number becomes the number of `from` moved by x.
void SetFrom(TAtomValue& bound, const TAtomValue& from, std::int16_t exactness, long double x) {
  // The source is read in full before the bound is written, so both may be the same atom, as in
  // RangeShift.
  bound.DoSetFloat(ShiftBound(&from.ClassType(), exactness, x, Number(&from)));
}

}  // namespace

long double ShiftBound(TClass boundClass, std::int16_t exactness, long double x, long double b) {
  // Comes before the class tests, so a zero shift raises for no class and keeps a date's fraction.
  if (x == 0) return b;
  if (IsKind(boundClass, &TAtomDate::ClassInfo())) {
    const TPackedDate date = PackedDateShiftReal(DaysToPackedDate(DayOf(b)),
                                                 IntToEventExactness(exactness), false, nullptr, x);
    return PackedDateToDays(date);
  }
  if (IsKind(boundClass, &TAtomFloat::ClassInfo())) return b + ScaleToDecimalStep(exactness, x);
  RaiseError(std::string(boundClass ? boundClass->ClassName() : "nil") +
             " - работа с данным типом не реализована.");
}

void RangeSetLength(TAtomRange& range, std::int16_t exactness, long double x) {
  SetFrom(*range.High(), *range.Low(), exactness, x);
}

void RangeSetFirstBefore(TAtomRange& range, std::int16_t exactness, long double x) {
  SetFrom(*range.Low(), *range.High(), exactness, x);
}

void RangeShift(TAtomRange& range, std::int16_t exactness, long double x) {
  SetFrom(*range.Low(), *range.Low(), exactness, x);
  SetFrom(*range.High(), *range.High(), exactness, x);
}

void RangeMoveSecond(TAtomRange& range, std::int16_t exactness, long double x) {
  SetFrom(*range.High(), *range.High(), exactness, x);
}

long double BoundDistance(const TAtomValue& from, const TAtomValue& to, std::int16_t exactness) {
  const TEventExactness unit = IntToEventExactness(exactness);
  const long double a = Number(&from);
  const long double b = Number(&to);
  if (dynamic_cast<const TAtomDate*>(&from))
    return PackedDateDiff(DaysToPackedDate(DayOf(a)), DaysToPackedDate(DayOf(b)), unit);
  // From 1.5 to 1.75 with two decimals is 25 steps.
  if (dynamic_cast<const TAtomFloat*>(&from)) return (b - a) / DecimalStep(exactness);
  if (dynamic_cast<const TAtomTime*>(&from))
    return TimeRecDiff(unit, TimeNumToRec(static_cast<std::int32_t>(b)),
                       TimeNumToRec(static_cast<std::int32_t>(a)));
  if (dynamic_cast<const TAtomEvent*>(&from))
    return EventDiff(SecondsToEventRec(static_cast<std::int64_t>(a)),
                     SecondsToEventRec(static_cast<std::int64_t>(b)), unit);
  RaiseError("Не реализовано");
}

long double RangeUnitLength(const TAtomRange& range, std::int16_t exactness) {
  if (!range.GetElementClass()) RaiseError("Не задан тип границ диапазона");
  return BoundDistance(*range.Low(), *range.High(), exactness);
}

void EmptyRange(TAtomRange& range) { range.Clear(); }

namespace {

bool Skipped(const TAtomRange* r) { return !r || r->IsEmpty() || r->IsReversed(); }

// The bound takes the other's value when the test holds for their numbers.
template <class Test>
void TakeIf(TAtomValue& bound, const TAtomValue& other, Test test) {
  // The test gets the other bound's number first, so Greater means the other is greater; on a tie
  // the bound stays.
  if (test(Number(&other), Number(&bound))) bound.Assign(other);
}

bool Greater(long double x, long double y) { return x > y; }
bool Less(long double x, long double y) { return x < y; }

}  // namespace

void NarrowRange(TAtomRange& a, const TAtomRange& r) {
  TakeIf(*a.Low(), *r.Low(), Greater);
  TakeIf(*a.High(), *r.High(), Less);
}

void WidenRange(TAtomRange& a, const TAtomRange& r) {
  TakeIf(*a.Low(), *r.Low(), Less);
  TakeIf(*a.High(), *r.High(), Greater);
}

void IntersectRange(TAtomRange& a, const TAtomRange* r) {
  // An intersection already empty stays empty: its cleared bounds read as 0 and would
  // otherwise take part as a range.
  if (a.IsUnset()) return;
  if (Skipped(r)) {
    EmptyRange(a);
    return;
  }
  NarrowRange(a, *r);
  // Disjoint ranges end up here: [1, 3] with [5, 9] narrows to [5, 3], which is cleared.
  if (a.IsReversed()) EmptyRange(a);
}

void UniteRange(TAtomRange& a, const TAtomRange* r) {
  // Unlike IntersectRange, this does not test whether a is unset, so the caller should start from
  // a range with real bounds.
  if (!Skipped(r)) WidenRange(a, *r);
}

void SubtractRange(TAtomRange& a, const TAtomRange* r, bool testReversed) {
  if (!r || r->IsEmpty() || (testReversed && r->IsReversed())) return;
  const long double rFirst = Number(r->Low());
  const long double rSecond = Number(r->High());
  // Both comparisons are strict: [1, 10] minus [0, 11] is emptied, while [1, 10] minus itself
  // passes through unchanged.
  if (rFirst < Number(a.Low()) && rSecond > Number(a.High())) {
    EmptyRange(a);
    return;
  }
  if (rFirst > Number(a.Low())) TakeIf(*a.High(), *r->Low(), Less);
  // Reads the second bound again after the step above may have lowered it, so the order matters.
  // [1, 10] minus [4, 6] first becomes [1, 4], and as 6 is not below 4 the first bound stays. [1,
  // 10] minus [0, 4] skips the first step and becomes [4, 10].
  if (rSecond < Number(a.High())) TakeIf(*a.Low(), *r->High(), Greater);
  if (a.IsReversed()) EmptyRange(a);
}

TAtomRange* RangeOf(TAtomValue* atom) { return dynamic_cast<TAtomRange*>(atom); }
const TAtomRange* RangeOf(const TAtomValue* atom) { return dynamic_cast<const TAtomRange*>(atom); }

TAtomRange& RequireRange(TAtomValue* atom) {
  TAtomRange* range = RangeOf(atom);
  // The atom must not be null: a null one also fails the cast and is then dereferenced for the
  // error.
  if (!range) TAtomValue::RaiseTypeMismatch(*atom, &TAtomRange::ClassInfo());
  return *range;
}

TAtomRange& RangeIn(TCustomVal* value) {
  TAtomValue* atom = AtomOf(value);
  // Has to precede RequireRange, which needs an atom to name in its error.
  if (!atom) RaiseUnexpectedBranch("Value is TAtomRange");
  TAtomRange* range = &RequireRange(atom);
  if (!range->GetElementClass()) RaiseError("Не задан тип границ диапазона");
  return *range;
}

}  // namespace kr
