/*
 * Moves, rounds and measures packed calendar records by units of an exactness. Whole shifts of
 * time feed each other from fine to coarse, seconds into minutes, hours and days, and days go
 * through the day number. PackedDateShift and EventShift put a test for falling below the zero
 * value in front of these, and EventShiftReal calls itself with the leftover fraction in a finer
 * unit. A position is the whole units plus elapsed seconds over period seconds, and a difference
 * subtracts two positions.
 */
#include "storage/base/exactness.h"

#include <cmath>
#include <limits>

#include "foundation/base/utils.h"
#include "platform/format.h"
#include "storage/base/calendar_text.h"

namespace kr {

namespace {

constexpr std::int64_t kSecondsInDay = 86400;
constexpr char kDateLimitExceeded[] = "попытка превысить предел даты";
constexpr char kBadShift[] = "задано недопустимое смещение";

// Day number of 1 January of year c * 100, the start of the century byte c.
std::int64_t CenturyStartDay(int century) {
  return PackedDateToDays(TPackedDate{static_cast<std::uint8_t>(century), 0, 1, 1});
}

// Byte order is calendar order here, because the fields run from the century down to the day. The
// event overload goes on with hour, minute and second.
bool Before(const TPackedDate& a, const TPackedDate& b) {
  return CompareBytes(&a, sizeof a, &b, sizeof b) < 0;
}
bool Before(const TEventRec& a, const TEventRec& b) {
  return CompareBytes(&a, sizeof a, &b, sizeof b) < 0;
}

void CheckCentury(std::int64_t century) {
  if (century < 0 || century > 255) RaiseError(kDateLimitExceeded);
}

void CheckMonth(TPackedDate date) {
  if (date.Month < 1 || date.Month > 12) RaiseTimeLimit("некорректная дата");
}

// The earliest value that can go back by -count units (count < 0) and stay in the calendar: the
// zero value shifted forward by as many. False when not even that exists (the count is past the
// calendar).
template <class T, class Shift>
bool EarliestBackFrom(const T& zero, std::int64_t count, Shift shift, T& earliest) {
  // The smallest 64-bit value has no positive counterpart, so negating it below would overflow.
  if (count == std::numeric_limits<std::int64_t>::min()) return false;
  // An EKRException from the forward shift means the calendar is too short for the count;
  // `earliest` is then not set.
  try {
    earliest = shift(zero, -count);
    return true;
  } catch (const EKRException&) {
    return false;
  }
}

}  // namespace

// ---- Limits ----

TPackedDate PackedDateLimit(TPackedDate date, TEventExactness exactness, TDateLimitKind kind) {
  switch (kind) {
    case dlkLower:
      // The conditions are cumulative: a coarser exactness resets the finer parts too. At
      // exactness 1, 17 May 2024 becomes 1 January 2024; at 3 or more the date is returned as it
      // came.
      if (exactness <= 2) date.Day = 1;
      if (exactness <= 1) date.Month = 1;
      if (exactness == 0) date.Year = 1;
      return date;
    case dlkUpper:
      if (exactness == 0) date.Year = 99;
      if (exactness <= 1) date.Month = 12;
      // The day comes last, since it depends on the year and month just set: at exactness 2 a date
      // in February 2024 ends on day 29.
      if (exactness <= 2) date.Day = static_cast<std::uint8_t>(PackedDateMonthDays(date));
      return date;
    default:
      return RaiseCaseOutOfRange("Unknown Date Limit Type");
  }
}

TTimeRec TimeRecLimit(TEventExactness exactness, TDateLimitKind kind, TTimeRec time) {
  switch (kind) {
    case dlkLower:
      if (exactness <= 5) time.Second = 0;
      if (exactness <= 4) time.Minute = 0;
      if (exactness <= 3) time.Hour = 0;
      return time;
    case dlkUpper:
      if (exactness <= 5) time.Second = 59;
      if (exactness <= 4) time.Minute = 59;
      if (exactness <= 3) time.Hour = 23;
      return time;
    default:
      return RaiseCaseOutOfRange("Unknown Date Limit Type");
  }
}

TEventRec EventRecLimit(const TEventRec& event, TEventExactness exactness, TDateLimitKind kind) {
  return MakeEventRec(PackedDateLimit(event.Date, exactness, kind),
                      TimeRecLimit(exactness, kind, EventRecTime(event)));
}

// ---- Whole shifts ----

TPackedDate PackedDateAddYears(TPackedDate date, std::int64_t count) {
  if (count == 0) return date;
  // Quotient and remainder take the sign of the count, so a century already out of range here
  // cannot be brought back by the rest, and raising at once loses no valid result.
  std::int64_t century = date.Century + count / 100;
  CheckCentury(century);
  std::int64_t year = date.Year + count % 100;
  century += year / 100;
  CheckCentury(century);
  year %= 100;
  // The remainder went back past the start of the century: 2001 less 3 years gives century 20 and
  // year -2, which becomes century 19 and year 98.
  if (year < 0) {
    --century;
    year += 100;
    CheckCentury(century);  // below century 0 the byte would wrap to 255
  }
  date.Century = static_cast<std::uint8_t>(century);
  date.Year = static_cast<std::uint8_t>(year);
  return date;
}

TPackedDate PackedDateAddMonths(TPackedDate date, std::int64_t count) {
  if (count == 0) return date;
  CheckMonth(date);
  date = PackedDateAddYears(date, count / 12);
  std::int64_t month = count % 12 + date.Month;
  date = PackedDateAddYears(date, month / 12);
  month %= 12;
  if (month > 0) {
    date.Month = static_cast<std::uint8_t>(month);
  } else {
    // A month of zero or less belongs to the year before: January 2000 less one month gives 0,
    // hence December 1999.
    date = PackedDateAddYears(date, -1);
    date.Month = static_cast<std::uint8_t>(month + 12);
  }
  return date;
}

TPackedDate PackedDateAddDays(TPackedDate date, std::int64_t count) {
  // A zero count returns the date exactly as given, while another count goes through the day
  // number and comes back normalised: 31 February 2023 counts as 3 March, so one day later is 4
  // March.
  if (count == 0) return date;
  const std::int64_t days = PackedDateToDays(date);
  // Past twice the calendar's length no sum can land inside it (and the sum cannot overflow).
  const std::int64_t far = 2 * std::int64_t{DayLimit()};
  if (count < -far) RaiseTimeLimit("Days <= 0");
  if (count > far) RaiseTimeLimit("Days > DayLimit");
  if (days + count < 0) RaiseTimeLimit("Days <= 0");
  if (days + count >= DayLimit()) RaiseTimeLimit("Days > DayLimit");
  return DaysToPackedDate(static_cast<std::int32_t>(days + count));
}

TEventRec EventAddYears(const TEventRec& event, std::int64_t count) {
  TEventRec result = event;
  result.Date = PackedDateAddYears(event.Date, count);
  return result;
}

TEventRec EventAddMonths(const TEventRec& event, std::int64_t count) {
  TEventRec result = event;
  result.Date = PackedDateAddMonths(event.Date, count);
  return result;
}

TEventRec EventAddDays(const TEventRec& event, std::int64_t count) {
  TEventRec result = event;
  result.Date = PackedDateAddDays(event.Date, count);
  return result;
}

TEventRec EventAddHours(const TEventRec& event, std::int64_t count) {
  if (count == 0) return event;
  TEventRec result = EventAddDays(event, count / 24);
  std::int64_t hour = count % 24 + result.Hour;
  result = EventAddDays(result, hour / 24);
  hour %= 24;
  if (hour < 0) {
    result = EventAddDays(result, -1);
    hour += 24;
  }
  result.Hour = static_cast<std::uint8_t>(hour);
  return result;
}

TEventRec EventAddMinutes(const TEventRec& event, std::int64_t count) {
  if (count == 0) return event;
  TEventRec result = EventAddHours(event, count / 60);
  std::int64_t minute = count % 60 + result.Minute;
  result = EventAddHours(result, minute / 60);
  minute %= 60;
  if (minute < 0) {
    result = EventAddHours(result, -1);
    minute += 60;
  }
  result.Minute = static_cast<std::uint8_t>(minute);
  return result;
}

// Each unit borrows from the next: 1 March 2024 00:00:00 less one second makes the second -1, then
// the minute -1, then the hour -1, and PackedDateAddDays steps back to 29 February, giving
// 23:59:59.
TEventRec EventAddSeconds(const TEventRec& event, std::int64_t count) {
  if (count == 0) return event;
  TEventRec result = EventAddMinutes(event, count / 60);
  std::int64_t second = count % 60 + result.Second;
  result = EventAddMinutes(result, second / 60);
  second %= 60;
  if (second < 0) {
    result = EventAddMinutes(result, -1);
    second += 60;
  }
  result.Second = static_cast<std::uint8_t>(second);
  return result;
}

TTimeRec TimeRecAddSeconds(TTimeRec time, std::int64_t count) {
  if (count == 0) return time;
  // Modulo one day first, so that neither the sum overflows nor a time before midnight wraps
  // into byte garbage: 00:00:00 less one second is 23:59:59.
  std::int64_t clock = (count % kSecondsInDay + TimeRecToTimeNum(time)) % kSecondsInDay;
  if (clock < 0) clock += kSecondsInDay;
  return TTimeRec{static_cast<std::uint8_t>(clock / 3600), static_cast<std::uint8_t>(clock / 60 % 60),
                  static_cast<std::uint8_t>(clock % 60)};
}

namespace {

TPackedDate ShiftDateBy(TPackedDate date, TEventExactness exactness, std::int64_t count) {
  switch (exactness) {
    case 0:
      // More than the calendar's 256 centuries is past it whichever the sign.
      if (count > 1000 || count < -1000) RaiseError(kDateLimitExceeded);
      // The bound above also keeps this product within 64 bits.
      return PackedDateAddYears(date, count * 100);
    case 1:
      return PackedDateAddYears(date, count);
    case 2:
      return PackedDateAddMonths(date, count);
    case 3:
      return PackedDateAddDays(date, count);
    default:
      return RaiseCaseOutOfRange("Exactness");
  }
}

TEventRec ShiftEventBy(const TEventRec& event, TEventExactness exactness, std::int64_t count) {
  switch (exactness) {
    case 0:
    case 1:
    case 2:
    case 3: {
      TEventRec result = event;
      result.Date = ShiftDateBy(event.Date, exactness, count);
      return result;
    }
    case 4:
      return EventAddHours(event, count);
    case 5:
      return EventAddMinutes(event, count);
    case 6:
      return EventAddSeconds(event, count);
    default:
      return RaiseCaseOutOfRange("Exactness");
  }
}

}  // namespace

TPackedDate PackedDateShift(TPackedDate date, TEventExactness exactness, bool tolerate, int* flag,
                            std::int64_t count) {
  if (flag != nullptr) *flag = 0;
  if (count < 0) {
    // Tested before EarliestBackFrom, whose catch turns an EKRException into a plain false that
    // reads as a count past the calendar.
    if (exactness > 3) return RaiseCaseOutOfRange("Exactness");
    TPackedDate earliest;
    const bool exists = EarliestBackFrom(
        kZeroPackedDate, count,
        [exactness](TPackedDate zero, std::int64_t n) { return ShiftDateBy(zero, exactness, n); },
        earliest);
    // The comparison runs just when `earliest` was filled in. It is needed because
    // PackedDateAddYears checks the century alone and would let year 0 through.
    if (!exists || Before(date, earliest)) {
      if (!tolerate) RaiseTimeLimit(kBadShift);
      if (flag != nullptr) *flag = -1;
      return kZeroPackedDate;
    }
  }
  // `tolerate` has no effect on this call: a forward shift past the calendar's end raises with or
  // without it.
  return ShiftDateBy(date, exactness, count);
}

TEventRec EventShift(const TEventRec& event, TEventExactness exactness, bool tolerate, int* flag,
                     std::int64_t count) {
  if (flag != nullptr) *flag = 0;
  if (count < 0) {
    if (exactness > 6) return RaiseCaseOutOfRange("Exactness");
    TEventRec earliest;
    const bool exists = EarliestBackFrom(
        kZeroEventRec, count,
        [exactness](const TEventRec& zero, std::int64_t n) {
          return ShiftEventBy(zero, exactness, n);
        },
        earliest);
    if (!exists || Before(event, earliest)) {
      if (!tolerate) {
        throw ETimeLimitError(plat::Format("Задано недопустимое смещение: Event=%s Count=%d Etn=%d",
                                           {EventRecToStr(event), count, int{exactness}}));
      }
      if (flag != nullptr) *flag = -1;
      return kZeroEventRec;
    }
  }
  return ShiftEventBy(event, exactness, count);
}

// ---- Fractional shifts ----

TEventRec EventShiftReal(const TEventRec& event, TEventExactness exactness, bool tolerate,
                         int* flag, long double count) {
  // This must go first: std::fmin and std::fmax return their other argument when one is not a
  // number, so the clamp below would turn it into a huge count.
  if (std::isnan(count)) RaiseTimeLimit(kBadShift);
  // Far past the calendar's 8e11 seconds either way: the whole shift alone decides.
  constexpr long double kFar = 1e15L;
  // Truncation goes toward zero, so whole and fraction share a sign: -1.5 days is one day back,
  // then 12 hours back. The clamp keeps the later cast to 64 bits in range, infinities included.
  const long double whole = std::trunc(std::fmax(-kFar, std::fmin(kFar, count)));
  const long double fraction = std::fabs(count) >= kFar ? 0.0L : count - whole;
  int shiftFlag = 0;
  TEventRec result =
      EventShift(event, exactness, tolerate, &shiftFlag, static_cast<std::int64_t>(whole));
  if (flag != nullptr) *flag = shiftFlag;
  // A tolerated fall to the zero event stops here: the fraction could only go further back.
  if (shiftFlag != 0 || fraction == 0) return result;
  long double next = 0;
  switch (exactness) {
    case 0:
      next = fraction * 100;
      break;
    case 1:
      // The length is that of the given event's year, not the shifted one's. For 1 January 2024
      // plus 1.5 years, the whole part gives 1 January 2025 and 0.5 * 366 adds 183 days, ending on
      // 3 July 2025.
      next = fraction * EventRecDaysInYear(event);
      break;
    case 2:
      next = fraction * EventRecMonthDays(event);
      break;
    case 3:
      next = fraction * 24;
      break;
    case 4:
    case 5:
      next = fraction * 60;
      break;
    default:
      return result;  // a fraction of a second is dropped
  }
  // Year and month skip straight to days, the unit their fraction was just converted to; a century
  // goes on to years, a day to hours.
  const TEventExactness finer = exactness == 1 || exactness == 2 ? etnDay : NextExactness(exactness);
  // The recursion ends because the unit grows finer on each call and seconds return above. The
  // nested call rewrites `flag`, so a fall to the zero event caused by the fraction is reported
  // too.
  return EventShiftReal(result, finer, tolerate, flag, next);
}

TPackedDate PackedDateShiftReal(TPackedDate date, TEventExactness exactness, bool tolerate,
                                int* flag, long double count) {
  // The time of the result is cut off, so direction matters: 10 March plus half a day stays 10
  // March, but less half a day is 9 March at noon and answers 9 March.
  return EventShiftReal(MakeEventRec(date, kZeroTimeRec), exactness, tolerate, flag, count).Date;
}

// Unlike in TimeRecAddSeconds, a move back past midnight does not wrap: it falls before the zero
// event, and so raises or sets the flag.
TTimeRec TimeRecShiftReal(TEventExactness exactness, bool tolerate, int* flag, long double count,
                          TTimeRec time) {
  return EventRecTime(
      EventShiftReal(MakeEventRec(kZeroPackedDate, time), exactness, tolerate, flag, count));
}

// ---- Positions and differences ----

std::int64_t EventRecWholeUnits(const TEventRec& event, TEventExactness unit) {
  switch (unit) {
    case 0:
      return event.Date.Century;
    case 1:
      return EventRecYear(event);
    case 2:
      // January counts as 0, so March 2024 is 2024 * 12 + 2 = 24290.
      return std::int64_t{EventRecYear(event)} * 12 + event.Date.Month - 1;
    case 3:
      return EventRecDayNum(event);
    case 4:
      return EventRecToHours(event);
    case 5:
      return EventRecToMinutes(event);
    case 6:
      return EventToSeconds(event);
    default:
      return RaiseCaseOutOfRange("AUnit 4");
  }
}

// The unit measured is k - 1: for 3 March at 12:00, k = 3 counts from the start of the month, 2 *
// 86400 + 43200 = 216000 seconds.
std::int64_t EventRecElapsedSeconds(const TEventRec& event, int k) {
  const std::int64_t time = TimeRecToTimeNum(EventRecTime(event));
  switch (k) {
    case 1:
      return (EventRecDayNum(event) - CenturyStartDay(event.Date.Century)) * kSecondsInDay + time;
    case 2:
      return std::int64_t{EventRecDayOfYear(event)} * kSecondsInDay + time;
    case 3:
      return (std::int64_t{event.Date.Day} - 1) * kSecondsInDay + time;
    default:
      if (k < 1) return RaiseCaseOutOfRange("недопустимая case ветка");
      return TimeRecElapsedSeconds(k, EventRecTime(event));
  }
}

std::int64_t EventRecPeriodSeconds(const TEventRec& event, int k) {
  switch (k) {
    case 1: {
      // Counted over the same span as the elapsed part (from 1 January of year c * 100), so that
      // the part stays below 1 and positions grow with the date.
      const int century = event.Date.Century;
      // DaysInCentury covers the years c * 100 + 1 to (c + 1) * 100, so the year before is added
      // and the last one removed. For century 20 that is 36524 + 366 - 365 = 36525 days, 2000 to
      // 2099.
      const std::int64_t days =
          DaysInCentury(century) + DaysInYear(century * 100) - DaysInYear((century + 1) * 100);
      return days * kSecondsInDay;
    }
    case 2:
      return std::int64_t{EventRecDaysInYear(event)} * kSecondsInDay;
    case 3:
      return std::int64_t{EventRecMonthDays(event)} * kSecondsInDay;
    default:
      if (k < 1) return RaiseCaseOutOfRange("недопустимая case ветка");
      return SecondsPerPeriod(k);
  }
}

long double EventRecUnitFraction(const TEventRec& event, int k) {
  const std::int64_t elapsed = EventRecElapsedSeconds(event, k);
  return static_cast<long double>(elapsed) /
         static_cast<long double>(EventRecPeriodSeconds(event, k));
}

long double EventRecPosition(const TEventRec& event, TEventExactness unit) {
  long double position = static_cast<long double>(EventRecWholeUnits(event, unit));
  // Seconds are the finest unit and get no fraction. For 3 March 2024 at 12:00 in months the sum
  // is 24290 + 216000 / 2678400, about 24290.08.
  if (unit < 6) position += EventRecUnitFraction(event, unit + 1);
  return position;
}

long double PackedDatePosition(TPackedDate date, TEventExactness unit) {
  return EventRecPosition(MakeEventRec(date, kZeroTimeRec), unit);
}

long double EventDiff(const TEventRec& a, const TEventRec& b, TEventExactness unit) {
  return EventRecPosition(b, unit) - EventRecPosition(a, unit);
}

long double PackedDateDiff(TPackedDate a, TPackedDate b, TEventExactness unit) {
  return PackedDatePosition(b, unit) - PackedDatePosition(a, unit);
}

std::int32_t SecondsPerPeriod(int k) {
  switch (k) {
    case 4:
      return 86400;
    case 5:
      return 3600;
    case 6:
      return 60;
    default:
      return RaiseCaseOutOfRange(k < 4 ? "недопустимая case ветка" : "AEtn");
  }
}

std::int32_t TimeRecElapsedSeconds(int k, TTimeRec time) {
  switch (k) {
    case 4:
      return TimeRecToTimeNum(time);
    case 5:
      return time.Minute * 60 + time.Second;
    case 6:
      return time.Second;
    default:
      return RaiseCaseOutOfRange(k < 4 ? "недопустимая case ветка" : "AEtn");
  }
}

long double TimeRecUnitFraction(int k, TTimeRec time) {
  return static_cast<long double>(TimeRecElapsedSeconds(k, time)) / SecondsPerPeriod(k);
}

std::int64_t TimeRecWholeUnits(TEventExactness base, TEventExactness unit, TTimeRec time) {
  if (unit > 6) return RaiseCaseOutOfRange("AUnit 2");
  if (base > unit) RaiseError("ABase > AUnit");
  if (base < 4) return RaiseCaseOutOfRange("ABase");
  std::int64_t units = 0;
  if (base <= 4) units = time.Hour;
  // Parts coarser than the base are left out. For 14:25:36 in seconds, base 4 gives 51936, base 5
  // gives 1536 and base 6 gives 36.
  if (unit >= 5) units = units * 60 + (base <= 5 ? time.Minute : 0);
  if (unit >= 6) units = units * 60 + time.Second;
  return units;
}

long double TimeRecPosition(TEventExactness unit, TTimeRec time) {
  long double position = static_cast<long double>(TimeRecWholeUnits(etnHour, unit, time));
  if (unit < 6) position += TimeRecUnitFraction(unit + 1, time);
  return position;
}

long double TimeRecDiff(TEventExactness unit, TTimeRec t1, TTimeRec t2) {
  return TimeRecPosition(unit, t1) - TimeRecPosition(unit, t2);
}

}  // namespace kr
