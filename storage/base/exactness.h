// Exactness: the unit to which a date or time is known (0 century, 1 year, 2 month, 3 day, 4 hour,
// 5 minute, 6 second; a larger number is a finer unit). On the calendar records of
// packed_dates.h: the lower and upper limits of a value at an exactness, shifts by whole and by
// fractional units, and the position of a value on the time line in units, whose differences
// are differences in units.
//
// A century c holds the years c * 100 + 1 .. c * 100 + 99 for its limits; its position counts
// from 1 January of year c * 100 (the century byte of the date), so the year c * 100 lies below
// the lower limit of its own century.
//
// Shifts that need a month's length, or move by months, raise ETimeLimitError "некорректная
// дата" for a date whose month is outside 1..12; a shift by years keeps such a month as it is.
#pragma once

#include <cstdint>

#include "storage/base/packed_dates.h"

namespace kr {

inline constexpr TEventExactness etnCentury = 0;
inline constexpr TEventExactness etnYear = 1;
inline constexpr TEventExactness etnMonth = 2;
inline constexpr TEventExactness etnDay = 3;
inline constexpr TEventExactness etnHour = 4;
inline constexpr TEventExactness etnMinute = 5;
inline constexpr TEventExactness etnSecond = 6;

// The exactness held in a 16-bit integer parameter (its low byte), and back.
inline TEventExactness IntToEventExactness(std::int16_t value) {
  return static_cast<TEventExactness>(value & 0xFF);
}
inline int EventExactnessToInt(TEventExactness exactness) { return exactness; }
// The next finer unit.
inline TEventExactness NextExactness(TEventExactness exactness) {
  return static_cast<TEventExactness>(exactness + 1);
}

// Which end of the unit that holds a value.
using TDateLimitKind = std::uint8_t;
inline constexpr TDateLimitKind dlkLower = 0;
inline constexpr TDateLimitKind dlkUpper = 1;

// ---- Limits ----
// The first (lower) or last (upper) moment of the unit that holds the value: lower clears the
// finer parts to day 1, month 1, year of the century 1, 00:00:00; upper sets them to the last
// day of the month, month 12, year of the century 99, 23:59:59. Another kind raises
// "CASE OUT OF RANGE: Unknown Date Limit Type".
TPackedDate PackedDateLimit(TPackedDate date, TEventExactness exactness, TDateLimitKind kind);
TTimeRec TimeRecLimit(TEventExactness exactness, TDateLimitKind kind, TTimeRec time);
TEventRec EventRecLimit(const TEventRec& event, TEventExactness exactness, TDateLimitKind kind);

// ---- Whole shifts ----
// Counts are signed; a count the calendar cannot hold raises the calendar's limit errors (years:
// EKRException "попытка превысить предел даты"; days: ETimeLimitError "Days <= 0" /
// "Days > DayLimit"). Years and months keep the day as it is (31 January plus one month is
// 31 February, which as a day number counts on into March).
TPackedDate PackedDateAddYears(TPackedDate date, std::int64_t count);
TPackedDate PackedDateAddMonths(TPackedDate date, std::int64_t count);
TPackedDate PackedDateAddDays(TPackedDate date, std::int64_t count);
// The same on the event's date, the time kept.
TEventRec EventAddYears(const TEventRec& event, std::int64_t count);
TEventRec EventAddMonths(const TEventRec& event, std::int64_t count);
TEventRec EventAddDays(const TEventRec& event, std::int64_t count);
// Carry into the date.
TEventRec EventAddHours(const TEventRec& event, std::int64_t count);
TEventRec EventAddMinutes(const TEventRec& event, std::int64_t count);
TEventRec EventAddSeconds(const TEventRec& event, std::int64_t count);
// Around the clock: the day is dropped (23:30:00 plus one hour is 00:30:00).
TTimeRec TimeRecAddSeconds(TTimeRec time, std::int64_t count);

// By `count` units of the exactness (0..3 for a date, 0..6 for an event; another raises
// "CASE OUT OF RANGE: Exactness"). A backward shift that would fall before the zero date (event)
// raises ETimeLimitError "задано недопустимое смещение" (for an event "Задано недопустимое
// смещение: Event=%s Count=%d Etn=%d"), or with `tolerate` answers the zero date (event) and
// sets *flag to -1. *flag (when given) is 0 otherwise.
TPackedDate PackedDateShift(TPackedDate date, TEventExactness exactness, bool tolerate, int* flag,
                            std::int64_t count);
TEventRec EventShift(const TEventRec& event, TEventExactness exactness, bool tolerate, int* flag,
                     std::int64_t count);

// ---- Fractional shifts ----
// The whole units first, then the fraction in the next finer unit: a century is 100 years, a
// year the days of the given value's year, a month the days of its month, a day 24 hours, an
// hour 60 minutes, a minute 60 seconds; a fraction of a second is dropped. Tolerance and flag as
// for EventShift; a count that is not a number raises "задано недопустимое смещение".
TEventRec EventShiftReal(const TEventRec& event, TEventExactness exactness, bool tolerate,
                         int* flag, long double count);
// The date at 00:00:00 shifted; the date of the result.
TPackedDate PackedDateShiftReal(TPackedDate date, TEventExactness exactness, bool tolerate,
                                int* flag, long double count);
// The zero date at the time shifted; the time of the result.
TTimeRec TimeRecShiftReal(TEventExactness exactness, bool tolerate, int* flag, long double count,
                          TTimeRec time);

// ---- Positions and differences ----
// Whole units from the start of the calendar: the century byte; the year; year * 12 + month - 1;
// the day number; then hours, minutes, seconds. Another unit: "CASE OUT OF RANGE: AUnit 4".
std::int64_t EventRecWholeUnits(const TEventRec& event, TEventExactness unit);
// The passed part (0 <= part < 1) of the unit k - 1 that holds the event, for k = 1..6: elapsed
// seconds of that unit over its length in seconds.
long double EventRecUnitFraction(const TEventRec& event, int k);
std::int64_t EventRecElapsedSeconds(const TEventRec& event, int k);
std::int64_t EventRecPeriodSeconds(const TEventRec& event, int k);
// Whole units plus, below the second, the passed part of the unit.
long double EventRecPosition(const TEventRec& event, TEventExactness unit);
long double PackedDatePosition(TPackedDate date, TEventExactness unit);
// Position of b minus position of a.
long double EventDiff(const TEventRec& a, const TEventRec& b, TEventExactness unit);
long double PackedDateDiff(TPackedDate a, TPackedDate b, TEventExactness unit);

// Positions of a time within its day, units 4..6 counted from the unit `base` (4, the hour): a
// unit coarser than the base raises EKRException "ABase > AUnit", one past 6 "CASE OUT OF RANGE:
// AUnit 2".
std::int64_t TimeRecWholeUnits(TEventExactness base, TEventExactness unit, TTimeRec time);
long double TimeRecPosition(TEventExactness unit, TTimeRec time);
// Position of t1 minus position of t2 (the first minus the second).
long double TimeRecDiff(TEventExactness unit, TTimeRec t1, TTimeRec t2);
// For k = 4..6 (day, hour, minute): the seconds of the period and those passed of it. k below 4
// raises "CASE OUT OF RANGE: недопустимая case ветка", above 6 "CASE OUT OF RANGE: AEtn".
std::int32_t SecondsPerPeriod(int k);
std::int32_t TimeRecElapsedSeconds(int k, TTimeRec time);
long double TimeRecUnitFraction(int k, TTimeRec time);

}  // namespace kr
