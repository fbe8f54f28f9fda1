/*
 * Converts packed dates and events to and from day numbers, second counts and the platform's
 * date-time, and answers calendar questions about them. The day number is the hub: DaysOf counts
 * Gregorian days from 1 January of year 1, DaysToPackedDate reverses it, and the counts of hours,
 * minutes and seconds are built on top. Turning a day number or an event's second count into a
 * date raises ETimeLimitError outside the calendar. The shared state is the fixed clock, a flag
 * and a moment that CalendarNow reads in place of the system time.
 */
#include "storage/base/packed_dates.h"

#include <atomic>
#include <string>

namespace kr {

ETimeError::~ETimeError() = default;
ETimeLimitError::~ETimeLimitError() = default;

void RaiseTimeLimit(std::string_view message) { throw ETimeLimitError(std::string(message)); }

namespace {

constexpr std::int32_t kDaysIn400Years = 146097;
// One day short of 25 four-year runs, since the last year of a century is a leap year just once in
// 400 years.
constexpr std::int32_t kDaysIn100Years = 36524;
constexpr std::int32_t kDaysIn4Years = 1461;
constexpr std::int64_t kSecondsPerDay = 86400;
constexpr char kInvalidDate[] = "некорректная дата";

constexpr bool LeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

constexpr int MonthLength(int year, int month) {
  constexpr int kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && LeapYear(year) ? 29 : kLengths[month - 1];
}

constexpr bool KnownMonth(int month) { return month >= 1 && month <= 12; }

// Days from the zero date to 1 January of the year (year 0 and below count backwards).
constexpr std::int64_t DaysToYear(int year) {
  // Splits the full years before this one into runs of 400, 100, 4 and single years. For 2024, y =
  // 2023 gives 5 * 146097 + 0 + 5 * 1461 + 3 * 365 = 738885.
  const std::int64_t y = year - 1;
  return (y / 400) * kDaysIn400Years + ((y % 400) / 100) * kDaysIn100Years +
         ((y % 100) / 4) * kDaysIn4Years + (y % 4) * 365;
}

// The caller has checked the month.
constexpr std::int32_t DaysOf(TPackedDate date) {
  const int year = date.Century * 100 + date.Year;
  std::int64_t days = DaysToYear(year);
  for (int month = 1; month < date.Month; ++month) days += MonthLength(year, month);
  // The day is not tested: one past the month's end counts on, so 31 February 2023 has the number
  // of 3 March.
  return static_cast<std::int32_t>(days + date.Day - 1);
}

constexpr std::int32_t kDayLimit = DaysOf(kLargestPackedDate);

// The local clock unless a test has fixed a moment.
std::atomic<bool> gClockFixed{false};
std::atomic<plat::TDateTime> gFixedMoment{0};

}  // namespace

// ---- Records and numbers ----

TPackedDate EncodePackedDate(int year, int month, int day) {
  // Nothing is checked here: the year must be in 0..25599 for its century to fit a byte, and month
  // and day are narrowed as given. 2024 becomes 20 and 24.
  const auto y = static_cast<std::uint16_t>(year);
  return TPackedDate{static_cast<std::uint8_t>(y / 100), static_cast<std::uint8_t>(y % 100),
                     static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day)};
}

TEventRec EncodeEventRec(int year, int month, int day, int hour, int minute, int second) {
  return TEventRec{EncodePackedDate(year, month, day), static_cast<std::uint8_t>(hour),
                   static_cast<std::uint8_t>(minute), static_cast<std::uint8_t>(second)};
}

TEventRec MakeEventRec(TPackedDate date, TTimeRec time) {
  return TEventRec{date, time.Hour, time.Minute, time.Second};
}

std::int32_t PackedDateToDays(TPackedDate date) {
  if (!KnownMonth(date.Month)) RaiseTimeLimit(kInvalidDate);
  return DaysOf(date);
}

std::int32_t EventRecDayNum(const TEventRec& event) { return PackedDateToDays(event.Date); }

std::int32_t DayLimit() { return kDayLimit; }

TPackedDate DaysToPackedDate(std::int32_t days) {
  if (days == 0) return kZeroPackedDate;
  if (days < 0) RaiseTimeLimit("Days <= 0");
  if (days >= kDayLimit) RaiseTimeLimit("Days > DayLimit");
  std::int32_t t = days;
  int year = 1 + 400 * (t / kDaysIn400Years);
  t %= kDaysIn400Years;
  // The last day of a 400-year cycle (and of a leap 4-year run) gives quotient 4: it belongs to
  // the preceding century (year) as its extra day.
  int c = t / kDaysIn100Years;
  t %= kDaysIn100Years;
  // 31 December 2000 is day 730484: after four cycles 146096 days remain, c is 4 and t is 0, so
  // this step makes them 3 and 36524. The four-year step then leaves 1460, which meets the same
  // case below and ends in year 2000 with t = 365.
  if (c == 4) {
    c = 3;
    t += kDaysIn100Years;
  }
  year += 100 * c;
  year += 4 * (t / kDaysIn4Years);
  t %= kDaysIn4Years;
  c = t / 365;
  t %= 365;
  if (c == 4) {
    c = 3;
    t += 365;
  }
  year += c;
  int month = 1;
  while (t >= MonthLength(year, month)) {
    t -= MonthLength(year, month);
    ++month;
  }
  return EncodePackedDate(year, month, t + 1);
}

std::int64_t EventRecToHours(const TEventRec& event) {
  // Widened before multiplying, because the minutes and seconds built on this pass the 32-bit
  // range.
  return std::int64_t{EventRecDayNum(event)} * 24 + event.Hour;
}

std::int64_t EventRecToMinutes(const TEventRec& event) {
  return EventRecToHours(event) * 60 + event.Minute;
}

std::int64_t EventToSeconds(const TEventRec& event) {
  return EventRecToMinutes(event) * 60 + event.Second;
}

TEventRec SecondsToEventRec(std::int64_t seconds) {
  // Has to come before the division, which rounds toward zero: -1 / 86400 is 0 and would pass for
  // the first day.
  if (seconds < 0) RaiseTimeLimit("Days <= 0");
  const std::int64_t days = seconds / kSecondsPerDay;
  // Tested in 64 bits, before the cast below could cut a large day count down to a valid one.
  if (days >= kDayLimit) RaiseTimeLimit("Days > DayLimit");
  return MakeEventRec(DaysToPackedDate(static_cast<std::int32_t>(days)),
                      TimeNumToRec(static_cast<std::int32_t>(seconds % kSecondsPerDay)));
}

std::int32_t EventNumToDayNum(std::int64_t seconds) {
  return EventRecDayNum(SecondsToEventRec(seconds));
}

std::int32_t EventNumToTimeNum(std::int64_t seconds) {
  return TimeRecToTimeNum(EventRecTime(SecondsToEventRec(seconds)));
}

std::int64_t DaySecondsToEventNum(std::int32_t day, std::int32_t seconds) {
  return std::int64_t{day} * kSecondsPerDay + seconds;
}

std::int32_t TimeRecToTimeNum(TTimeRec time) {
  return time.Hour * 3600 + time.Minute * 60 + time.Second;
}

TTimeRec TimeNumToRec(std::int32_t seconds) {
  const auto n = static_cast<std::uint32_t>(seconds);
  // Hours wrap at 24, so 90000 seconds read 01:00:00 and the day is lost.
  return TTimeRec{static_cast<std::uint8_t>((n / 3600) % 24), static_cast<std::uint8_t>((n / 60) % 60),
                  static_cast<std::uint8_t>(n % 60)};
}

int PackedDateYear(TPackedDate date) { return date.Century * 100 + date.Year; }

int EventRecYear(const TEventRec& event) { return PackedDateYear(event.Date); }

std::int32_t PackedDateMonthNum(TPackedDate date) {
  // Counts January as 1, so the result is one more than EventRecWholeUnits gives in months; the
  // two must not be mixed.
  return PackedDateYear(date) * 12 + date.Month;
}

std::int32_t EventRecMonthNum(const TEventRec& event) { return PackedDateMonthNum(event.Date); }

// ---- The platform's date-time ----

TPackedDate DateTimeToPackedDate(plat::TDateTime value) {
  int year = 0, month = 0, day = 0;
  plat::DecodeDate(value, year, month, day);
  return EncodePackedDate(year, month, day);
}

std::int32_t DateTimeToDayNum(plat::TDateTime value) {
  return PackedDateToDays(DateTimeToPackedDate(value));
}

TTimeRec DateTimeToTimeRec(plat::TDateTime value) {
  int hour = 0, minute = 0, second = 0, msec = 0;
  plat::DecodeTime(value, hour, minute, second, msec);
  return TTimeRec{static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute),
                  static_cast<std::uint8_t>(second)};
}

std::int32_t DateTimeToTimeNum(plat::TDateTime value) {
  return TimeRecToTimeNum(DateTimeToTimeRec(value));
}

TEventRec DateTimeToEvent(plat::TDateTime value) {
  // Zero maps straight to the zero event; DateTimeToPackedDate has no such case and hands it to
  // the decoder.
  if (value == 0) return kZeroEventRec;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  plat::DecodeDateTime(value, year, month, day, hour, minute, second, msec);
  return EncodeEventRec(year, month, day, hour, minute, second);
}

std::int64_t DateTimeToEventNum(plat::TDateTime value) {
  return EventToSeconds(DateTimeToEvent(value));
}

plat::TDateTime PackedDateToDateTime(TPackedDate date) {
  return plat::EncodeDate(PackedDateYear(date), date.Month, date.Day);
}

plat::TDateTime EventRecToDateTime(const TEventRec& event, int milliseconds) {
  return plat::EncodeDateTime(EventRecYear(event), event.Date.Month, event.Date.Day, event.Hour,
                              event.Minute, event.Second, milliseconds);
}

// ---- The clock ----

plat::TDateTime CalendarNow() {
  // The acquire load pairs with the release store in SetCalendarClock: a thread that sees the flag
  // set also sees the moment stored before it.
  if (gClockFixed.load(std::memory_order_acquire)) {
    return gFixedMoment.load(std::memory_order_relaxed);
  }
  return plat::Now();
}

void SetCalendarClock(plat::TDateTime moment) {
  // The moment goes in before the flag; the other way round, a reader could find the flag set and
  // still take the old moment.
  gFixedMoment.store(moment, std::memory_order_relaxed);
  gClockFixed.store(true, std::memory_order_release);
}

void ResetCalendarClock() { gClockFixed.store(false, std::memory_order_release); }

// ---- Calendar facts ----

int DaysInMonthOf(int year, int month) {
  if (!KnownMonth(month)) RaiseTimeLimit(kInvalidDate);
  return MonthLength(year, month);
}

int PackedDateMonthDays(TPackedDate date) { return DaysInMonthOf(PackedDateYear(date), date.Month); }

int EventRecMonthDays(const TEventRec& event) { return PackedDateMonthDays(event.Date); }

int DaysInMonthOfDayNum(std::int32_t days) { return PackedDateMonthDays(DaysToPackedDate(days)); }

int DaysInYear(int year) { return LeapYear(year) ? 366 : 365; }

int PackedDateDaysInYear(TPackedDate date) { return DaysInYear(PackedDateYear(date)); }

int EventRecDaysInYear(const TEventRec& event) { return PackedDateDaysInYear(event.Date); }

std::int32_t DaysInCentury(int century) {
  // The span runs from year c * 100 + 1 to (c + 1) * 100: century 19 has 36525 days, as it
  // includes the leap year 2000, and century 20 has 36524.
  return static_cast<std::int32_t>(DaysToYear((century + 1) * 100 + 1) -
                                   DaysToYear(century * 100 + 1));
}

std::int32_t EventRecDaysInCentury(const TEventRec& event) {
  return DaysInCentury(event.Date.Century);
}

std::int32_t PackedDateDayOfYear(TPackedDate date) {
  // Zero-based: 1 January gives 0 and 1 March 2024 gives 60.
  return static_cast<std::int32_t>(PackedDateToDays(date) - DaysToYear(PackedDateYear(date)));
}

std::int32_t EventRecDayOfYear(const TEventRec& event) { return PackedDateDayOfYear(event.Date); }

int PackedDateDayOfWeek(TPackedDate date) {
  // A day past the month's end of a date before year 1 may count below 0: keep 1..7.
  const int rest = PackedDateToDays(date) % 7;
  return (rest < 0 ? rest + 7 : rest) + 1;
}

int EventRecDayOfWeek(const TEventRec& event) { return PackedDateDayOfWeek(event.Date); }

std::int32_t PackedDateDaysBetween(TPackedDate a, TPackedDate b) {
  return PackedDateToDays(b) - PackedDateToDays(a);
}

// Noon itself, 43200 seconds, is not yet afternoon.
bool TimeRecIsAfternoon(TTimeRec time) { return TimeRecToTimeNum(time) > 43200; }

bool TimeNumIsAfternoon(std::int32_t seconds) { return TimeRecIsAfternoon(TimeNumToRec(seconds)); }

// ---- Validity ----

bool IsValidPackedDate(TPackedDate date, bool raise) {
  // The month is tested first because MonthLength uses it as a table index; && stops before that
  // for a bad one.
  const bool valid = KnownMonth(date.Month) && date.Day >= 1 &&
                     date.Day <= MonthLength(PackedDateYear(date), date.Month);
  if (!valid && raise) RaiseTimeLimit(kInvalidDate);
  return valid;
}

bool IsValidTimeRec(bool raise, TTimeRec time) {
  const bool valid = time.Hour <= 23 && time.Minute <= 59 && time.Second <= 59;
  if (!valid && raise) RaiseTimeLimit(kInvalidDate);
  return valid;
}

bool IsValidEventRec(const TEventRec& event, bool raise) {
  return IsValidPackedDate(event.Date, raise) && IsValidTimeRec(raise, EventRecTime(event));
}

}  // namespace kr
