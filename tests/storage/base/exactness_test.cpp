/*
 * Checks calendar arithmetic on packed dates, times of day and whole events at precisions running
 * from century down to second. The cases cover rounding to the start or end of a unit, shifting by
 * whole or fractional counts, and measuring positions and differences. The tests share no state;
 * two small helpers build the dates and events, and tables of cases drive most of the repeated
 * checks. Expected values lean on month and century ends, leap years and the two ends of the
 * calendar, where carries and overflow show up. Refusals are checked by exception type and mostly
 * by message text too.
 */
#include "storage/base/exactness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "base/calendar_print.h"
#include "storage/base/calendar_text.h"
#include "support/text_print.h"

namespace kr {
namespace {

// Omitted time parts are zero, so Ev(2007, 1, 1) is midnight at the start of that day.
TEventRec Ev(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  return EncodeEventRec(year, month, day, hour, minute, second);
}
TPackedDate Dt(int year, int month, int day) { return EncodePackedDate(year, month, day); }

TEST(ExactnessTest, ExactnessNumbers) {
  // 0x0102 is 258; keeping the low byte gives 2, the code for a month.
  EXPECT_EQ(IntToEventExactness(0x0102), 2);  // the low byte
  EXPECT_EQ(IntToEventExactness(6), etnSecond);
  EXPECT_EQ(EventExactnessToInt(etnHour), 4);
  EXPECT_EQ(NextExactness(etnDay), etnHour);
}

// One event is rounded down and up at each precision, and the same row then serves the date-only
// and time-only functions, so the three must agree on where a unit begins and ends.
TEST(ExactnessTest, LimitsOfAnEvent) {
  const TEventRec event = Ev(2007, 3, 15, 10, 20, 30);
  struct Case {
    TEventExactness exactness;
    TDateLimitKind kind;
    TEventRec limit;
  };
  const Case cases[] = {
      {etnCentury, dlkLower, Ev(2001, 1, 1)},
      {etnYear, dlkLower, Ev(2007, 1, 1)},
      {etnMonth, dlkLower, Ev(2007, 3, 1)},
      {etnDay, dlkLower, Ev(2007, 3, 15)},
      {etnHour, dlkLower, Ev(2007, 3, 15, 10)},
      {etnMinute, dlkLower, Ev(2007, 3, 15, 10, 20)},
      {etnSecond, dlkLower, event},
      {etnCentury, dlkUpper, Ev(2099, 12, 31, 23, 59, 59)},
      {etnYear, dlkUpper, Ev(2007, 12, 31, 23, 59, 59)},
      {etnMonth, dlkUpper, Ev(2007, 3, 31, 23, 59, 59)},
      {etnDay, dlkUpper, Ev(2007, 3, 15, 23, 59, 59)},
      {etnHour, dlkUpper, Ev(2007, 3, 15, 10, 59, 59)},
      {etnMinute, dlkUpper, Ev(2007, 3, 15, 10, 20, 59)},
      {etnSecond, dlkUpper, event},
  };
  for (const Case& c : cases) {
    // The int conversion makes the trace show codes as numbers, even where the underlying type is
    // as narrow as a character.
    SCOPED_TRACE(testing::Message() << int{c.exactness} << "/" << int{c.kind});
    EXPECT_EQ(EventRecLimit(event, c.exactness, c.kind), c.limit);
    EXPECT_EQ(PackedDateLimit(event.Date, c.exactness, c.kind), c.limit.Date);
    // For precisions coarser than an hour the time of day is replaced outright: 0:00:00 for the
    // lower limit and 23:59:59 for the upper one. From the hour down, the leading parts of the
    // given time survive, as in 10:20:30 becoming 10:59:59 at hour precision.
    EXPECT_EQ(TimeRecLimit(c.exactness, c.kind, EventRecTime(event)), EventRecTime(c.limit));
  }
  // The year 2000 lies below the lower limit of its own century (20).
  const TPackedDate y2000 = Dt(2000, 6, 1);
  EXPECT_EQ(PackedDateLimit(y2000, etnCentury, dlkLower), Dt(2001, 1, 1));
  // February's length follows the Gregorian rule: 2008 is a leap year and ends on the 29th, while
  // 1900 divides by 100 but not by 400 and ends on the 28th.
  EXPECT_EQ(PackedDateLimit(Dt(2008, 2, 10), etnMonth, dlkUpper), Dt(2008, 2, 29));
  EXPECT_EQ(PackedDateLimit(Dt(1900, 2, 10), etnMonth, dlkUpper), Dt(1900, 2, 28));
  // At day precision a date is its own limit, yet an unknown limit kind must still be refused
  // rather than slip through with the date unchanged.
  EXPECT_THROW_MSG(PackedDateLimit(y2000, etnDay, 2), EKRException,
                   "CASE OUT OF RANGE: Unknown Date Limit Type");
  EXPECT_THROW_MSG(TimeRecLimit(etnDay, 255, kZeroTimeRec), EKRException,
                   "CASE OUT OF RANGE: Unknown Date Limit Type");
}

TEST(ExactnessTest, LimitsOfADateWithoutAKnownMonth) {
  // The fields are century, year within the century, month and day, so this is day 15 of an
  // unknown month in 2007. Month 255 marks the unknown month.
  const TPackedDate date{20, 7, 255, 15};
  // Limits that replace the month, or need no length, keep working.
  EXPECT_EQ(PackedDateLimit(date, etnYear, dlkLower), Dt(2007, 1, 1));
  EXPECT_EQ(PackedDateLimit(date, etnYear, dlkUpper), Dt(2007, 12, 31));
  // The lower limit only sets the day to 1, so the unknown month passes through untouched.
  EXPECT_EQ(PackedDateLimit(date, etnMonth, dlkLower), (TPackedDate{20, 7, 255, 1}));
  EXPECT_EQ(PackedDateLimit(date, etnDay, dlkUpper), date);
  // The last day of an unknown month does not exist.
  EXPECT_THROW_MSG(PackedDateLimit(date, etnMonth, dlkUpper), ETimeLimitError, "некорректная дата");
  // Month 13 is refused like month 255, so the check covers month numbers outside the calendar and
  // not just the marker for unknown.
  EXPECT_THROW_MSG(PackedDateLimit(TPackedDate{20, 7, 13, 1}, etnMonth, dlkUpper), ETimeLimitError,
                   "некорректная дата");
}

// Month and year shifts move only the month count or the year and keep the day, even if the new
// month lacks it. Day shifts go through a running day number instead, so they come out as a real
// date: 31 February 2007 counts as 3 March, and one day more gives 4 March.
TEST(ExactnessTest, WholeShiftsOfDates) {
  struct Case {
    // A function pointer lets one table drive the month, year and day shifts, which share this
    // signature.
    TPackedDate (*shift)(TPackedDate, std::int64_t);
    TPackedDate date;
    std::int64_t count;
    TPackedDate result;
  };
  const Case cases[] = {
      {PackedDateAddMonths, Dt(2007, 1, 31), 1, Dt(2007, 2, 31)},  // the day is kept
      {PackedDateAddMonths, Dt(2007, 1, 31), -1, Dt(2006, 12, 31)},
      {PackedDateAddMonths, Dt(2007, 11, 5), 1, Dt(2007, 12, 5)},
      {PackedDateAddMonths, Dt(2007, 12, 5), 1, Dt(2008, 1, 5)},
      {PackedDateAddMonths, Dt(2007, 1, 5), -13, Dt(2005, 12, 5)},
      {PackedDateAddMonths, Dt(2007, 6, 5), 30, Dt(2009, 12, 5)},
      {PackedDateAddMonths, Dt(2007, 6, 5), -1200, Dt(1907, 6, 5)},
      {PackedDateAddYears, Dt(2008, 2, 29), 1, Dt(2009, 2, 29)},
      {PackedDateAddYears, Dt(2007, 3, 15), -7, Dt(2000, 3, 15)},
      {PackedDateAddYears, Dt(2007, 3, 15), -8, Dt(1999, 3, 15)},
      {PackedDateAddYears, Dt(2007, 3, 15), 193, Dt(2200, 3, 15)},
      {PackedDateAddYears, Dt(1, 1, 1), 25598, Dt(25599, 1, 1)},
      {PackedDateAddDays, Dt(2007, 2, 28), 1, Dt(2007, 3, 1)},
      {PackedDateAddDays, Dt(2007, 2, 31), 0, Dt(2007, 2, 31)},  // 0 leaves the date as it is
      {PackedDateAddDays, Dt(2007, 2, 31), 1, Dt(2007, 3, 4)},
      {PackedDateAddDays, Dt(2008, 3, 1), -1, Dt(2008, 2, 29)},
      {PackedDateAddDays, Dt(1, 1, 2), -1, kZeroPackedDate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << PackedDateToStr(c.date) << " " << c.count);
    EXPECT_EQ(c.shift(c.date, c.count), c.result);
  }
  // Century 255 and year 50 make the year 25550, close to the highest year that a one-byte century
  // can hold.
  const TPackedDate last{255, 50, 6, 1};
  EXPECT_THROW_MSG(PackedDateAddYears(last, 100), EKRException, "попытка превысить предел даты");
  // 25550 + 50 is 25600, which needs century 256 and is the first year refused. One year less
  // gives 25599, the last year that fits.
  EXPECT_THROW_MSG(PackedDateAddYears(last, 50), EKRException, "попытка превысить предел даты");
  EXPECT_EQ(PackedDateAddYears(last, 49), (TPackedDate{255, 99, 6, 1}));
  // Below the first century the byte would wrap round to century 255.
  EXPECT_THROW_MSG(PackedDateAddYears(Dt(1, 6, 1), -2), EKRException,
                   "попытка превысить предел даты");
  EXPECT_THROW_MSG(PackedDateAddYears(Dt(2007, 6, 1), INT64_MIN), EKRException,
                   "попытка превысить предел даты");
  // Day numbers start at 1 on 1 January of year 1, which is also the zero date, so one day earlier
  // has no number.
  EXPECT_THROW_MSG(PackedDateAddDays(Dt(1, 1, 1), -1), ETimeLimitError, "Days <= 0");
  // A day shift may reach 30 December 25599 but not the 31st, although the 31st can be encoded.
  EXPECT_THROW_MSG(PackedDateAddDays(Dt(25599, 12, 30), 1), ETimeLimitError, "Days > DayLimit");
  // Adding INT64_MAX to a positive day number would overflow 64 bits, so the limit has to be
  // recognised without relying on that sum.
  EXPECT_THROW_MSG(PackedDateAddDays(Dt(2007, 1, 1), INT64_MAX), ETimeLimitError, "Days > DayLimit");
  EXPECT_THROW_MSG(PackedDateAddDays(Dt(2007, 1, 1), INT64_MIN), ETimeLimitError, "Days <= 0");
  // Months need a known month; years keep an unknown one.
  EXPECT_THROW_MSG(PackedDateAddMonths(TPackedDate{20, 7, 255, 1}, 1), ETimeLimitError,
                   "некорректная дата");
  EXPECT_THROW_MSG(PackedDateAddDays(TPackedDate{20, 7, 0, 1}, 1), ETimeLimitError,
                   "некорректная дата");
  // A year shift never needs the month's length, so the unknown month is carried along unchanged.
  EXPECT_EQ(PackedDateAddYears(TPackedDate{20, 7, 255, 1}, 1), (TPackedDate{20, 8, 255, 1}));
}

// Time shifts must borrow from or carry into the date, across midnight, leap days and year ends.
// For example, 53 hours before 5:00 on 1 January is 48 hours before that day's midnight, hence 30
// December 0:00.
TEST(ExactnessTest, WholeShiftsOfEventsCarryIntoTheDate) {
  EXPECT_EQ(EventAddHours(Ev(2007, 12, 31, 23, 30), 1), Ev(2008, 1, 1, 0, 30));
  EXPECT_EQ(EventAddHours(Ev(2008, 1, 1, 0, 30), -1), Ev(2007, 12, 31, 23, 30));
  EXPECT_EQ(EventAddHours(Ev(2008, 1, 1, 5), -53), Ev(2007, 12, 30, 0));
  EXPECT_EQ(EventAddMinutes(Ev(2008, 3, 1, 0, 0, 5), -1), Ev(2008, 2, 29, 23, 59, 5));
  EXPECT_EQ(EventAddSeconds(Ev(2007, 12, 31, 23, 59, 59), 1), Ev(2008, 1, 1));
  EXPECT_EQ(EventAddSeconds(Ev(2008, 1, 1), -1), Ev(2007, 12, 31, 23, 59, 59));
  EXPECT_EQ(EventAddYears(Ev(2008, 2, 29, 1, 2, 3), 1), Ev(2009, 2, 29, 1, 2, 3));
  EXPECT_EQ(EventAddMonths(Ev(2008, 2, 29, 1, 2, 3), -2), Ev(2007, 12, 29, 1, 2, 3));
  EXPECT_EQ(EventAddDays(Ev(2008, 2, 29, 1, 2, 3), 1), Ev(2008, 3, 1, 1, 2, 3));
  // The zero event is the first moment of the calendar, so even one second back is refused by the
  // day-number check.
  EXPECT_THROW_MSG(EventAddSeconds(kZeroEventRec, -1), ETimeLimitError, "Days <= 0");

  // Shifting by seconds, minutes, hours or days is adding to the event number.
  std::mt19937_64 random(15);
  // The range stops at the end of 30 December 25599 because that is the last day a shift may land
  // on.
  const std::int64_t last = EventToSeconds(EncodeEventRec(25599, 12, 30, 23, 59, 59));
  for (int i = 0; i < 5000; ++i) {
    const std::int64_t from = std::uniform_int_distribution<std::int64_t>(0, last)(random);
    const std::int64_t to = std::uniform_int_distribution<std::int64_t>(0, last)(random);
    const TEventRec event = SecondsToEventRec(from);
    ASSERT_EQ(EventToSeconds(EventAddSeconds(event, to - from)), to);
    // Integer division drops the remainder towards zero, so a rounded shift lands between from and
    // to. A difference of -90 seconds becomes -1 minute and 0 hours, never -2 minutes.
    const std::int64_t minutes = (to - from) / 60, hours = minutes / 60, days = hours / 24;
    if (from + minutes * 60 <= last) {
      ASSERT_EQ(EventToSeconds(EventAddMinutes(event, minutes)), from + minutes * 60);
    }
    if (from + hours * 3600 <= last) {
      ASSERT_EQ(EventToSeconds(EventAddHours(event, hours)), from + hours * 3600);
    }
    if (from + days * 86400 <= last) {
      ASSERT_EQ(EventToSeconds(EventAddDays(event, days)), from + days * 86400);
    }
    // Months move the month count and keep the day and time.
    const std::int64_t months = std::uniform_int_distribution<std::int64_t>(-2000, 2000)(random);
    const std::int32_t monthNum = EventRecMonthNum(event);
    // Month shifts are drawn independently of the range, so targets near or beyond the ends of the
    // calendar are skipped. With a month number of year * 12 + month, the upper bound is December
    // 25599.
    if (monthNum + months > 13 && monthNum + months <= 25599 * 12 + 12) {
      const TEventRec moved = EventAddMonths(event, months);
      ASSERT_EQ(EventRecMonthNum(moved), monthNum + months);
      ASSERT_EQ(moved.Date.Day, event.Date.Day);
      ASSERT_EQ(EventRecTime(moved), EventRecTime(event));
    }
  }
}

// A bare time has no date to carry into, so it wraps round the day in both directions: 23:30 plus
// 3600 seconds is 88200 seconds, which leaves 1800, or 0:30.
TEST(ExactnessTest, TimeAroundTheClock) {
  EXPECT_EQ(TimeRecAddSeconds(TTimeRec{23, 30, 0}, 3600), (TTimeRec{0, 30, 0}));
  EXPECT_EQ(TimeRecAddSeconds(TTimeRec{10, 0, 0}, 0), (TTimeRec{10, 0, 0}));
  EXPECT_EQ(TimeRecAddSeconds(TTimeRec{0, 0, 0}, -1), (TTimeRec{23, 59, 59}));
  EXPECT_EQ(TimeRecAddSeconds(TTimeRec{1, 0, 0}, -86400 * 3 - 3600), (TTimeRec{0, 0, 0}));
  // The count must be reduced modulo 86400 before it is added, since INT64_MAX plus the 3600
  // seconds of 1:00 would overflow. INT64_MIN % 86400 is negative in C++, so the second check also
  // covers a negative remainder.
  EXPECT_EQ(TimeRecAddSeconds(TTimeRec{1, 0, 0}, INT64_MAX), TimeRecAddSeconds(TTimeRec{1, 0, 0}, INT64_MAX % 86400));
  EXPECT_EQ(TimeRecAddSeconds(TTimeRec{1, 0, 0}, INT64_MIN), TimeRecAddSeconds(TTimeRec{1, 0, 0}, INT64_MIN % 86400));
}

TEST(ExactnessTest, ShiftsByExactness) {
  // Starting from 7, a value the checks never expect, proves that the shift really wrote the flag.
  int flag = 7;
  const TPackedDate june5{0, 5, 6, 1};  // 1 June of year 5
  // Five years before year 5 would be year 0, which does not exist. With the third argument false
  // this throws; with true it returns the zero date and sets the flag to -1. A shift that succeeds
  // sets the flag to 0, and a null flag pointer is accepted.
  EXPECT_THROW_MSG(PackedDateShift(june5, etnYear, false, &flag, -5), ETimeLimitError,
                   "задано недопустимое смещение");
  EXPECT_EQ(PackedDateShift(june5, etnYear, true, &flag, -5), kZeroPackedDate);
  EXPECT_EQ(flag, -1);
  EXPECT_EQ(PackedDateShift(june5, etnYear, false, &flag, -4), (TPackedDate{0, 1, 6, 1}));
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(PackedDateShift(june5, etnYear, true, nullptr, -5), kZeroPackedDate);

  const TPackedDate date = Dt(2007, 3, 15);
  EXPECT_EQ(PackedDateShift(date, etnCentury, false, nullptr, 1), Dt(2107, 3, 15));
  // Twenty centuries back from 2007 is year 7, which is still valid; the twenty-first would fall
  // before year 1.
  EXPECT_EQ(PackedDateShift(date, etnCentury, false, nullptr, -20), Dt(7, 3, 15));
  EXPECT_EQ(PackedDateShift(date, etnMonth, false, nullptr, -3), Dt(2006, 12, 15));
  EXPECT_EQ(PackedDateShift(date, etnDay, false, nullptr, 17), Dt(2007, 4, 1));
  EXPECT_THROW_MSG(PackedDateShift(date, etnCentury, false, nullptr, -21), ETimeLimitError,
                   "задано недопустимое смещение");
  // A date holds nothing finer than a day, so hour precision is refused whichever way the count
  // points.
  EXPECT_THROW_MSG(PackedDateShift(date, etnHour, false, nullptr, 1), EKRException,
                   "CASE OUT OF RANGE: Exactness");
  EXPECT_THROW_MSG(PackedDateShift(date, etnHour, false, nullptr, -1), EKRException,
                   "CASE OUT OF RANGE: Exactness");
  // Counts past the calendar: refused, or tolerated backwards; never wrapped to a small count.
  for (const TEventExactness e : {etnCentury, etnYear, etnMonth, etnDay}) {
    SCOPED_TRACE(int{e});
    EXPECT_THROW(PackedDateShift(date, e, false, nullptr, INT64_MAX), EKRException);
    // Cut to 32 bits, this count would become 1 and pass as an ordinary shift.
    EXPECT_THROW(PackedDateShift(date, e, false, nullptr, (std::int64_t{1} << 32) + 1), EKRException);
    EXPECT_THROW_MSG(PackedDateShift(date, e, false, nullptr, INT64_MIN), ETimeLimitError,
                     "задано недопустимое смещение");
    EXPECT_EQ(PackedDateShift(date, e, true, &flag, INT64_MIN), kZeroPackedDate);
    EXPECT_EQ(flag, -1);
  }

  const TEventRec event = Ev(2007, 3, 15, 10, 20, 30);
  EXPECT_EQ(EventShift(event, etnHour, false, &flag, -10), Ev(2007, 3, 15, 0, 20, 30));
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(EventShift(event, etnSecond, false, nullptr, 30), Ev(2007, 3, 15, 10, 21, 0));
  EXPECT_EQ(EventShift(event, etnCentury, false, nullptr, -1), Ev(1907, 3, 15, 10, 20, 30));
  // The message carries the event, count and precision code, and 4 is the hour. Half past midnight
  // on the first day has no full hour before it, while 1:30 does.
  EXPECT_THROW_MSG(EventShift(Ev(1, 1, 1, 0, 30), etnHour, false, nullptr, -1), ETimeLimitError,
                   "Задано недопустимое смещение: Event=01.01.1 0:30:0 Count=-1 Etn=4");
  EXPECT_EQ(EventShift(Ev(1, 1, 1, 0, 30), etnHour, true, &flag, -1), kZeroEventRec);
  EXPECT_EQ(flag, -1);
  EXPECT_EQ(EventShift(Ev(1, 1, 1, 1, 30), etnHour, false, &flag, -1), Ev(1, 1, 1, 0, 30));
  EXPECT_THROW_MSG(EventShift(event, 7, false, nullptr, 1), EKRException,
                   "CASE OUT OF RANGE: Exactness");
  EXPECT_EQ(EventShift(event, etnSecond, true, &flag, INT64_MIN), kZeroEventRec);
  EXPECT_EQ(flag, -1);
}

// A fraction is turned into a length of time using the real size of the unit it falls in. Half of
// 2007 is 182.5 days and ends at noon on 2 July; half of leap year 2008 is 183 days and ends at
// midnight on 2 July.
TEST(ExactnessTest, FractionalShifts) {
  struct Case {
    TEventRec event;
    TEventExactness exactness;
    long double count;
    TEventRec result;
  };
  const TEventRec newYear = Ev(2007, 1, 1);
  const Case cases[] = {
      {newYear, etnDay, 1.5L, Ev(2007, 1, 2, 12)},
      {newYear, etnYear, 0.5L, Ev(2007, 7, 2, 12)},  // 182.5 days of 365
      {Ev(2008, 1, 1), etnYear, 0.5L, Ev(2008, 7, 2)},  // 183 days of 366
      {Ev(2007, 2, 1), etnMonth, 0.5L, Ev(2007, 2, 15)},  // 14 days of 28
      {newYear, etnCentury, 0.01L, Ev(2008, 1, 1)},
      {newYear, etnHour, 1.25L, Ev(2007, 1, 1, 1, 15)},
      {newYear, etnMinute, 2.5L, Ev(2007, 1, 1, 0, 2, 30)},
      {newYear, etnSecond, 2.9L, Ev(2007, 1, 1, 0, 0, 2)},  // a fraction of a second is dropped
      {newYear, etnDay, -1.5L, Ev(2006, 12, 30, 12)},
      {newYear, etnDay, 0.0L, newYear},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << EventRecToStr(c.event) << " by " << static_cast<double>(c.count)
                                    << " at " << int{c.exactness});
    int flag = 7;
    EXPECT_EQ(EventShiftReal(c.event, c.exactness, false, &flag, c.count), c.result);
    EXPECT_EQ(flag, 0);
  }
  EXPECT_EQ(PackedDateShiftReal(Dt(2007, 1, 1), etnDay, false, nullptr, 1.9L), Dt(2007, 1, 2));
  // The expected day fits January's length: half of 31 days is 15.5, which from 1 February reaches
  // the 16th once the half day is dropped. Half of February's 28 days would give the 15th.
  EXPECT_EQ(PackedDateShiftReal(Dt(2007, 1, 1), etnMonth, false, nullptr, 1.5L), Dt(2007, 2, 16));

  int flag = 7;
  // Time shifts by unit are not symmetrical at midnight. Going back past 0:00 is refused or, if
  // tolerated, yields the zero time with flag -1, whereas going forward wraps, so 23:30 plus an
  // hour is 0:30 with flag 0.
  EXPECT_THROW(TimeRecShiftReal(etnHour, false, &flag, -1, TTimeRec{0, 30, 0}), ETimeLimitError);
  EXPECT_EQ(TimeRecShiftReal(etnHour, true, &flag, -1, TTimeRec{0, 30, 0}), kZeroTimeRec);
  EXPECT_EQ(flag, -1);
  EXPECT_EQ(TimeRecShiftReal(etnHour, false, &flag, -1, TTimeRec{2, 0, 0}), (TTimeRec{1, 0, 0}));
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(TimeRecShiftReal(etnHour, false, &flag, 1, TTimeRec{23, 30, 0}), (TTimeRec{0, 30, 0}));
  EXPECT_EQ(TimeRecShiftReal(etnMinute, false, &flag, 90.5L, TTimeRec{1, 0, 0}), (TTimeRec{2, 30, 30}));

  // The whole part is refused first: nothing of the fraction is applied after a tolerated fall.
  EXPECT_EQ(EventShiftReal(Ev(1, 1, 2), etnDay, true, &flag, -2.5L), kZeroEventRec);
  EXPECT_EQ(flag, -1);
  // Counts that are no number or lie past the calendar.
  EXPECT_THROW_MSG(EventShiftReal(newYear, etnDay, true, &flag, std::nanl("")), ETimeLimitError,
                   "задано недопустимое смещение");
  EXPECT_THROW(EventShiftReal(newYear, etnDay, false, &flag, 1e30L), EKRException);
  EXPECT_THROW(EventShiftReal(newYear, etnSecond, false, &flag, INFINITY), EKRException);
  // Negative infinity counts as a fall below the start and can be tolerated; positive infinity is
  // refused like an oversized finite count.
  EXPECT_EQ(EventShiftReal(newYear, etnSecond, true, &flag, -INFINITY), kZeroEventRec);
  EXPECT_EQ(flag, -1);
  // A fraction of a month needs the month's length.
  EXPECT_THROW_MSG(EventShiftReal(MakeEventRec(TPackedDate{20, 7, 255, 1}, kZeroTimeRec), etnYear,
                                  false, nullptr, 0.5L),
                   ETimeLimitError, "некорректная дата");
}

TEST(ExactnessTest, PositionsAndDifferences) {
  // EventDiff and PackedDateDiff give the second argument minus the first.
  EXPECT_DOUBLE_EQ(static_cast<double>(EventDiff(Ev(2007, 1, 1), Ev(2007, 1, 1, 12), etnDay)), 0.5);
  EXPECT_DOUBLE_EQ(static_cast<double>(EventDiff(Ev(2007, 1, 1, 12), Ev(2007, 1, 1), etnDay)), -0.5);
  // TimeRecDiff takes its operands the other way round: the first time minus the second, here
  // 10:30:30 less 10:00:00, or 30.5 minutes.
  EXPECT_DOUBLE_EQ(
      static_cast<double>(TimeRecDiff(etnMinute, TTimeRec{10, 30, 30}, TTimeRec{10, 0, 0})), 30.5);
  EXPECT_DOUBLE_EQ(static_cast<double>(TimeRecPosition(etnHour, TTimeRec{10, 30, 0})), 10.5);
  EXPECT_DOUBLE_EQ(static_cast<double>(TimeRecPosition(etnSecond, TTimeRec{1, 1, 1})), 3661);
  EXPECT_DOUBLE_EQ(static_cast<double>(PackedDateDiff(Dt(2007, 1, 1), Dt(2007, 3, 1), etnMonth)), 2);
  EXPECT_DOUBLE_EQ(static_cast<double>(PackedDateDiff(Dt(2007, 1, 1), Dt(2008, 1, 1), etnYear)), 1);
  EXPECT_DOUBLE_EQ(static_cast<double>(PackedDateDiff(Dt(2007, 1, 1), Dt(2007, 7, 2), etnYear)),
                   182.0 / 365);
  // Whole months are counted as year * 12 plus the months already completed, 2 for March. On the
  // 16th, 15 of March's 31 days have passed, which gives the fraction.
  EXPECT_DOUBLE_EQ(static_cast<double>(PackedDatePosition(Dt(2007, 3, 16), etnMonth)),
                   2007 * 12 + 2 + 15.0 / 31);

  const TEventRec event = Ev(2007, 3, 15, 10, 20, 30);
  const std::int64_t day = EventRecDayNum(event);
  EXPECT_EQ(EventRecWholeUnits(event, etnCentury), 20);
  EXPECT_EQ(EventRecWholeUnits(event, etnYear), 2007);
  EXPECT_EQ(EventRecWholeUnits(event, etnMonth), 2007 * 12 + 2);
  EXPECT_EQ(EventRecWholeUnits(event, etnDay), day);
  EXPECT_EQ(EventRecWholeUnits(event, etnHour), day * 24 + 10);
  EXPECT_EQ(EventRecWholeUnits(event, etnMinute), day * 1440 + 620);
  EXPECT_EQ(EventRecWholeUnits(event, etnSecond), EventToSeconds(event));
  // The code names the finer unit, and the time is measured within the next coarser one. Code 3 is
  // the day, so this is the time since the month began: 14 full days plus 10:20:30, which is 37230
  // seconds.
  EXPECT_EQ(EventRecElapsedSeconds(event, 3), 14 * 86400 + 37230);
  EXPECT_EQ(EventRecPeriodSeconds(event, 3), 31 * 86400);
  EXPECT_EQ(EventRecElapsedSeconds(event, 5), 20 * 60 + 30);
  EXPECT_EQ(EventRecPeriodSeconds(event, 6), 60);
  EXPECT_EQ(TimeRecWholeUnits(etnHour, etnMinute, EventRecTime(event)), 620);
  // Hours are counted within a day, hence 86400 seconds. Code 3 is refused below because days are
  // counted within a month, whose length is not fixed.
  EXPECT_EQ(SecondsPerPeriod(4), 86400);
  EXPECT_EQ(TimeRecElapsedSeconds(6, EventRecTime(event)), 30);

  // Time of day alone has no position in units coarser than the hour.
  EXPECT_THROW_MSG(TimeRecPosition(etnDay, kZeroTimeRec), EKRException, "ABase > AUnit");
  EXPECT_THROW_MSG(TimeRecPosition(7, kZeroTimeRec), EKRException, "CASE OUT OF RANGE: AUnit 2");
  EXPECT_THROW_MSG(EventRecPosition(event, 7), EKRException, "CASE OUT OF RANGE: AUnit 4");
  EXPECT_THROW_MSG(SecondsPerPeriod(3), EKRException, "CASE OUT OF RANGE: недопустимая case ветка");
  EXPECT_THROW_MSG(SecondsPerPeriod(7), EKRException, "CASE OUT OF RANGE: AEtn");
  EXPECT_THROW_MSG(TimeRecElapsedSeconds(0, kZeroTimeRec), EKRException,
                   "CASE OUT OF RANGE: недопустимая case ветка");
  EXPECT_THROW_MSG(EventRecUnitFraction(event, 7), EKRException, "CASE OUT OF RANGE: AEtn");
  // Code 0 is the century, which has no coarser unit to be a fraction of.
  EXPECT_THROW_MSG(EventRecUnitFraction(event, 0), EKRException,
                   "CASE OUT OF RANGE: недопустимая case ветка");
}

// Positions grow with the event at every unit, across month, year and century ends: the passed
// part of a unit stays below 1.
TEST(ExactnessTest, PositionsGrowWithTheEvent) {
  // The moments must stay in ascending order, because neighbours are compared strictly. Several
  // pairs are one second apart across a boundary, where a wrong month or year length would make
  // the position stall or step back.
  const TEventRec moments[] = {
      kZeroEventRec,           Ev(1, 12, 31, 23, 59, 59), Ev(2, 1, 1),
      Ev(99, 12, 31, 23, 59, 59), Ev(100, 1, 1),          Ev(1999, 12, 31, 23, 59, 59),
      Ev(2000, 1, 1),          Ev(2000, 2, 29, 23, 59, 59), Ev(2000, 3, 1),
      Ev(2099, 12, 31, 23, 59, 59), Ev(2100, 1, 1),       Ev(2100, 1, 1, 0, 0, 1),
      Ev(25599, 12, 31, 23, 59, 59),
  };
  for (TEventExactness unit = etnCentury; unit <= etnSecond; ++unit) {
    for (std::size_t i = 1; i < std::size(moments); ++i) {
      SCOPED_TRACE(testing::Message() << int{unit} << " " << EventRecToStr(moments[i]));
      EXPECT_LT(EventRecPosition(moments[i - 1], unit), EventRecPosition(moments[i], unit));
      // The fraction function takes the next finer unit, so unit + 1 asks how much of the current
      // unit has passed. Seconds have nothing finer, and code 7 would throw, so 0 stands in there.
      const long double fraction = unit < 6 ? EventRecUnitFraction(moments[i], unit + 1) : 0;
      EXPECT_GE(fraction, 0);
      EXPECT_LT(fraction, 1);
    }
  }
}

}  // namespace
}  // namespace kr
