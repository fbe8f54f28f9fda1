// The range arithmetic shared by the outgoing and incoming range functionals: moving a bound by
// units of an attribute's exactness, distances between bounds in such units, and the
// intersection, covering union and difference of two ranges.
//
// Bounds are read as numbers (a date its day number, a time its seconds of the day, an event its
// seconds count, a number itself) and compared as numbers. Bounds taken over from another range
// are assigned as atoms, so their kinds must agree (the atoms' type-checked assignment). An
// exactness word counts decimals for numbers and is a unit code (0 century .. 6 second) in its
// low byte for dates, times and events.
#pragma once

#include <cstdint>

#include "data/values/atom_dates.h"
#include "data/values/value_tree.h"

namespace kr {

// The number b moved by x units of the exactness, for bounds of the class: dates by their unit
// code (whole units first, the fraction in the next finer unit), numbers by x decimal steps.
// x = 0 gives b. Any other class raises "<class> - работа с данным типом не реализована.".
long double ShiftBound(TClass boundClass, std::int16_t exactness, long double x, long double b);

// The range's bounds rewritten from numbers: the second bound from the first moved by x (a
// length set), the first from the second moved by x, both moved by x, the second moved by x.
// Each bound is rewritten from its own number, so an unset bound becomes a set one.
void RangeSetLength(TAtomRange& range, std::int16_t exactness, long double x);
void RangeSetFirstBefore(TAtomRange& range, std::int16_t exactness, long double x);
void RangeShift(TAtomRange& range, std::int16_t exactness, long double x);
void RangeMoveSecond(TAtomRange& range, std::int16_t exactness, long double x);

// to minus from in units of the exactness: dates and events by the unit code of its low byte,
// times in units from the hour down, numbers in decimal steps. Another class raises
// "Не реализовано".
long double BoundDistance(const TAtomValue& from, const TAtomValue& to, std::int16_t exactness);
// The range's length (second bound minus first) in units of the exactness.
long double RangeUnitLength(const TAtomRange& range, std::int16_t exactness);

// Both bounds cleared: the range is unset (and so empty).
void EmptyRange(TAtomRange& range);

// a takes the greater first and the smaller second bound of the two (narrowed), or the smaller
// first and the greater second (widened); no test of r.
void NarrowRange(TAtomRange& a, const TAtomRange& r);
void WidenRange(TAtomRange& a, const TAtomRange& r);

// One step of folding ranges into the accumulated range a. A range r that is nil, empty or
// reversed: a intersected with it becomes empty, a united or subtracted stays as it is.
// The intersection keeps the greater first and the smaller second bound and is empty when that
// leaves it reversed; an empty a stays empty. Touching ranges leave a range of length 0.
void IntersectRange(TAtomRange& a, const TAtomRange* r);
// The covering range: the smaller first and the greater second bound (a gap is covered).
void UniteRange(TAtomRange& a, const TAtomRange* r);
// a minus r: empty when r begins before a and ends after it; else the part of a before r, or
// after r when r begins at or before a's start. A range inside a leaves the part before it;
// one equal to a, or sharing one bound and reaching beyond the other, leaves a unchanged.
// Without testReversed a reversed r is subtracted like any other.
void SubtractRange(TAtomRange& a, const TAtomRange* r, bool testReversed = true);

// The range an atom holds; nil for nil and for an atom of another kind.
TAtomRange* RangeOf(TAtomValue* atom);
const TAtomRange* RangeOf(const TAtomValue* atom);
// The atom as a range; an atom of another kind raises "Ошибка атомарных типов: %s и %s".
TAtomRange& RequireRange(TAtomValue* atom);
// The range a value holds, with its bound class; a value holding no atom raises the
// unexpected-branch error, another atom as RequireRange, a range without a bound class
// "Не задан тип границ диапазона".
TAtomRange& RangeIn(TCustomVal* value);

}  // namespace kr
