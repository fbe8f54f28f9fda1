// The engine's own calendar records: packed dates, event records and the numbers they convert
// to. The calendar is the proleptic Gregorian one from 1 January of year 1 (day number 0, a
// Monday) to 31 December of year 25599, to the second. The object data layer builds its date,
// time and event values on these routines; storage uses them to name dated backups.
//
// Packed date (4 bytes, stored as they are inside event records):
//
//   0  century             year div 100   0..255
//   1  year of the century year mod 100   0..99
//   2  month                              1..12
//   3  day of the month                   1..31
//
// Event record (7 bytes): a packed date, then hour, minute, second. 255 in any byte means
// "unknown". With the century first and the day (second) last, comparing two records byte by
// byte from byte 0 is chronological; comparing them as integers is not.
#pragma once

#include <cstdint>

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

struct TEventRec {
  TPackedDate Date;
  std::uint8_t Hour = 0;
  std::uint8_t Minute = 0;
  std::uint8_t Second = 0;
  friend bool operator==(const TEventRec&, const TEventRec&) = default;
};
static_assert(sizeof(TEventRec) == 7);

// The unit to which a date or time is known: 0 century, 1 year, 2 month, 3 day, 4 hour,
// 5 minute, 6 second.
using TEventExactness = std::uint8_t;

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

// The zero date (1 January of year 1) and the largest date (31 December of year 25599).
inline constexpr TPackedDate kZeroPackedDate{0, 1, 1, 1};
inline constexpr TPackedDate kLargestPackedDate{255, 99, 12, 31};

// Century = year div 100, year of the century = year mod 100 (year taken as unsigned 16-bit).
TPackedDate EncodePackedDate(int year, int month, int day);
// Days from the zero date. The day is not tested against the month's length: a day past the
// end of the month counts on into the following days.
std::int32_t PackedDateToDays(TPackedDate date);
// The day number of the largest date.
std::int32_t DayLimit();
// The inverse of PackedDateToDays: 0 gives the zero date; a negative number raises
// ETimeLimitError "Days <= 0", one not below DayLimit "Days > DayLimit".
TPackedDate DaysToPackedDate(std::int32_t days);
// The date part of a date-time (the run-time library's decoding; a value outside its range
// raises its conversion error).
TPackedDate DateTimeToPackedDate(plat::TDateTime value);
// Century * 100 + year of the century.
int PackedDateYear(TPackedDate date);

// 0 gives the zero event; otherwise the decoded date and time, milliseconds dropped.
TEventRec DateTimeToEvent(plat::TDateTime value);
int EventRecYear(const TEventRec& event);
TEventRec EncodeEventRec(int year, int month, int day, int hour, int minute, int second);
// Seconds from the zero event: ((days * 24 + hour) * 60 + minute) * 60 + second.
std::int64_t EventToSeconds(const TEventRec& event);

inline int EventExactnessToInt(TEventExactness exactness) { return exactness; }

}  // namespace kr
