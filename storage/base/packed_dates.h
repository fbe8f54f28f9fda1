// The engine's own calendar records: packed dates, time records, event records and the numbers
// they convert to. The calendar is the proleptic Gregorian one from 1 January of year 1 (day
// number 0, a Monday) to 31 December of year 25599, to the second. The object data layer builds
// its date, time and event values on these routines; storage uses them to name dated backups.
// Their text forms are in calendar_text.h, limits, shifts and differences at an exactness in
// exactness.h.
//
// Packed date (4 bytes, stored as they are inside event records):
//
//   0  century             year div 100   0..255
//   1  year of the century year mod 100   0..99
//   2  month                              1..12
//   3  day of the month                   1..31
//
// Time record (3 bytes): hour 0..23, minute 0..59, second 0..59.
// Event record (7 bytes): a packed date, then hour, minute, second. 255 in any byte means
// "unknown" ("#" in text). With the century first and the day (second) last, comparing two
// records byte by byte from byte 0 is chronological; comparing them as integers is not.
//
// Numbers: the day number counts days from the zero date (signed 32 bits); the time number
// seconds of the day; the event number seconds from the zero event (day number * 86400 + time
// number, signed 64 bits).
//
// A month outside 1..12 (the unknown 255 included) has no length: every routine that needs one
// (day numbers, month and year lengths) raises ETimeLimitError "некорректная дата" for it.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/base/errors.h"
#include "platform/datetime.h"

namespace kr {

struct TPackedDate {
  std::uint8_t Century = 0;
  std::uint8_t Year = 1;  // of the century
  std::uint8_t Month = 1;
  std::uint8_t Day = 1;
  friend bool operator==(const TPackedDate&, const TPackedDate&) = default;
};
static_assert(sizeof(TPackedDate) == 4);

struct TTimeRec {
  std::uint8_t Hour = 0;
  std::uint8_t Minute = 0;
  std::uint8_t Second = 0;
  friend bool operator==(const TTimeRec&, const TTimeRec&) = default;
};
static_assert(sizeof(TTimeRec) == 3);

struct TEventRec {
  TPackedDate Date;
  std::uint8_t Hour = 0;
  std::uint8_t Minute = 0;
  std::uint8_t Second = 0;
  friend bool operator==(const TEventRec&, const TEventRec&) = default;
};
static_assert(sizeof(TEventRec) == 7);

// The unit to which a date or time is known: 0 century, 1 year, 2 month, 3 day, 4 hour,
// 5 minute, 6 second (exactness.h).
using TEventExactness = std::uint8_t;

// The byte that stands for an unknown part.
inline constexpr std::uint8_t kUnknownDatePart = 255;

// Values outside the calendar.
class ETimeError : public EKRException {
 public:
  using EKRException::EKRException;
  ~ETimeError() override;
};
class ETimeLimitError : public ETimeError {
 public:
  using ETimeError::ETimeError;
  ~ETimeLimitError() override;
};
[[noreturn]] void RaiseTimeLimit(std::string_view message);

// The zero date (1 January of year 1) and the largest date (31 December of year 25599); the
// zero time, zero event and largest event.
inline constexpr TPackedDate kZeroPackedDate{0, 1, 1, 1};
inline constexpr TPackedDate kLargestPackedDate{255, 99, 12, 31};
inline constexpr TTimeRec kZeroTimeRec{0, 0, 0};
inline constexpr TEventRec kZeroEventRec{kZeroPackedDate, 0, 0, 0};
inline constexpr TEventRec kLargestEventRec{kLargestPackedDate, 23, 59, 59};

// ---- Records and numbers ----

// Century = year div 100, year of the century = year mod 100 (year taken as unsigned 16-bit).
TPackedDate EncodePackedDate(int year, int month, int day);
TEventRec EncodeEventRec(int year, int month, int day, int hour, int minute, int second);
TEventRec MakeEventRec(TPackedDate date, TTimeRec time);
inline TTimeRec EventRecTime(const TEventRec& event) {
  return TTimeRec{event.Hour, event.Minute, event.Second};
}

// Days from the zero date. The day is not tested against the month's length: a day past the
// end of the month counts on into the following days.
std::int32_t PackedDateToDays(TPackedDate date);
inline std::int32_t PackedDateToDayNum(TPackedDate date) { return PackedDateToDays(date); }
std::int32_t EventRecDayNum(const TEventRec& event);
// The day number of the largest date.
std::int32_t DayLimit();
// The inverse of PackedDateToDays: 0 gives the zero date; a negative number raises
// ETimeLimitError "Days <= 0", one not below DayLimit "Days > DayLimit" (so the largest date
// itself is never produced from a day number).
TPackedDate DaysToPackedDate(std::int32_t days);
inline TPackedDate DayNumToPackedDate(std::int32_t days) { return DaysToPackedDate(days); }

// Day number * 24 + hour; that * 60 + minute; that * 60 + second (the event number).
std::int64_t EventRecToHours(const TEventRec& event);
std::int64_t EventRecToMinutes(const TEventRec& event);
std::int64_t EventToSeconds(const TEventRec& event);
inline std::int64_t EventRecToSeconds(const TEventRec& event) { return EventToSeconds(event); }
// The event of an event number: the date of n div 86400 (with the errors of DaysToPackedDate)
// at the time n mod 86400; a negative n raises "Days <= 0".
TEventRec SecondsToEventRec(std::int64_t seconds);
inline TEventRec EventNumToRec(std::int64_t seconds) { return SecondsToEventRec(seconds); }
// The day number and the time number of the event of an event number (with the errors of
// SecondsToEventRec).
std::int32_t EventNumToDayNum(std::int64_t seconds);
std::int32_t EventNumToTimeNum(std::int64_t seconds);
std::int64_t DaySecondsToEventNum(std::int32_t day, std::int32_t seconds);

// Hour * 3600 + minute * 60 + second.
std::int32_t TimeRecToTimeNum(TTimeRec time);
// Whole days are dropped: n is taken as unsigned and read modulo one day.
TTimeRec TimeNumToRec(std::int32_t seconds);

// Century * 100 + year of the century.
int PackedDateYear(TPackedDate date);
int EventRecYear(const TEventRec& event);
// Year * 12 + month (months counted from 1).
std::int32_t PackedDateMonthNum(TPackedDate date);
std::int32_t EventRecMonthNum(const TEventRec& event);

// ---- The platform's date-time ----
// Decoding raises the run-time library's conversion error for a value outside its range;
// milliseconds are dropped.
TPackedDate DateTimeToPackedDate(plat::TDateTime value);
std::int32_t DateTimeToDayNum(plat::TDateTime value);
TTimeRec DateTimeToTimeRec(plat::TDateTime value);
std::int32_t DateTimeToTimeNum(plat::TDateTime value);
// 0 gives the zero event (not 30.12.1899); otherwise the decoded date and time.
TEventRec DateTimeToEvent(plat::TDateTime value);
std::int64_t DateTimeToEventNum(plat::TDateTime value);
// The run-time library's encoding; a date or time that does not exist (or a year past 9999)
// raises its conversion error.
plat::TDateTime PackedDateToDateTime(TPackedDate date);
plat::TDateTime EventRecToDateTime(const TEventRec& event, int milliseconds = 0);

// ---- The clock that "*" reads ----
// The local date and time, or the moment a test has fixed. Safe from several threads.
plat::TDateTime CalendarNow();
// Fixes the moment CalendarNow answers until ResetCalendarClock.
void SetCalendarClock(plat::TDateTime moment);
void ResetCalendarClock();
// Fixes the clock for a scope (tests).
class TFixedCalendarClock {
 public:
  explicit TFixedCalendarClock(plat::TDateTime moment) { SetCalendarClock(moment); }
  ~TFixedCalendarClock() { ResetCalendarClock(); }
  TFixedCalendarClock(const TFixedCalendarClock&) = delete;
  TFixedCalendarClock& operator=(const TFixedCalendarClock&) = delete;
};

// ---- Calendar facts ----

// The Gregorian length of the month; a month outside 1..12 raises "некорректная дата".
int DaysInMonthOf(int year, int month);
int PackedDateMonthDays(TPackedDate date);
int EventRecMonthDays(const TEventRec& event);
int DaysInMonthOfDayNum(std::int32_t days);
// 365 or 366.
int DaysInYear(int year);
int PackedDateDaysInYear(TPackedDate date);
int EventRecDaysInYear(const TEventRec& event);
// Days from 1 January of year c * 100 + 1 to 1 January of year (c + 1) * 100 + 1.
std::int32_t DaysInCentury(int century);
std::int32_t EventRecDaysInCentury(const TEventRec& event);
// 0 on 1 January.
std::int32_t PackedDateDayOfYear(TPackedDate date);
std::int32_t EventRecDayOfYear(const TEventRec& event);
// 1 Monday .. 7 Sunday.
int PackedDateDayOfWeek(TPackedDate date);
int EventRecDayOfWeek(const TEventRec& event);
// Day number of b minus day number of a.
std::int32_t PackedDateDaysBetween(TPackedDate a, TPackedDate b);
// After 12:00:00 (12:00:00 itself is not).
bool TimeRecIsAfternoon(TTimeRec time);
bool TimeNumIsAfternoon(std::int32_t seconds);

// ---- Validity ----
// Month 1..12 and day 1..length of the month; century and year are not tested (an unknown one
// passes). Invalid with `raise` set: ETimeLimitError "некорректная дата".
bool IsValidPackedDate(TPackedDate date, bool raise);
// Hour <= 23, minute <= 59, second <= 59; invalid with `raise` set: the same error.
bool IsValidTimeRec(bool raise, TTimeRec time);
bool IsValidEventRec(const TEventRec& event, bool raise);

}  // namespace kr
