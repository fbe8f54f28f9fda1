#include "storage/base/packed_dates.h"
#include "storage/base/exactness.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/calendar_print.h"
#include "support/text_print.h"

namespace kr {
namespace {

struct DayCase {
  int year, month, day;
  std::int32_t days;
};

// Day numbers of the proleptic Gregorian calendar, day 0 = 1 January of year 1.
constexpr DayCase kDayCases[] = {
    {1, 1, 1, 0},             // the zero date
    {1, 12, 31, 364},         // year 1 is common
    {4, 2, 29, 1154},         // the first leap day
    {4, 3, 1, 1155},
    {100, 2, 28, 36217},      // 100 is not a leap year: 28 February is followed by 1 March
    {100, 3, 1, 36218},
    {400, 2, 29, 145790},     // 400 is
    {400, 12, 31, 146096},    // the last day of the first 400-year cycle
    {401, 1, 1, 146097},
    {1899, 12, 30, 693593},   // the zero of the platform's date-time
    {1900, 2, 28, 693653},
    {1900, 3, 1, 693654},
    {2000, 2, 29, 730178},
    {2000, 3, 1, 730179},
    {2008, 3, 7, 733107},
    {9999, 12, 31, 3652058},
    {25599, 12, 30, 9349840},  // the last date a day number can give
};

TEST(PackedDatesTest, DayNumbersOfKnownDates) {
  for (const DayCase& c : kDayCases) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
    const TPackedDate date = EncodePackedDate(c.year, c.month, c.day);
    EXPECT_EQ(PackedDateToDays(date), c.days);
    EXPECT_EQ(DaysToPackedDate(c.days), date);
    EXPECT_EQ(PackedDateYear(date), c.year);
  }
  EXPECT_EQ(DayLimit(), 9349841);
  EXPECT_EQ(PackedDateToDays(kLargestPackedDate), DayLimit());
}

TEST(PackedDatesTest, LayoutAndByteOrderIsChronological) {
  const TPackedDate date = EncodePackedDate(2008, 3, 7);
  std::uint8_t bytes[4];
  std::memcpy(bytes, &date, 4);
  EXPECT_EQ(bytes[0], 20);
  EXPECT_EQ(bytes[1], 8);
  EXPECT_EQ(bytes[2], 3);
  EXPECT_EQ(bytes[3], 7);
  // Consecutive events compare byte-wise in time order, across a century boundary too.
  const TEventRec earlier = EncodeEventRec(1999, 12, 31, 23, 59, 59);
  const TEventRec later = EncodeEventRec(2000, 1, 1, 0, 0, 0);
  EXPECT_LT(std::memcmp(&earlier, &later, sizeof(TEventRec)), 0);
  EXPECT_EQ(EventToSeconds(later) - EventToSeconds(earlier), 1);
}

// The next day by the calendar's own rules, independent of the day-number formulas.
TPackedDate NextDay(TPackedDate date) {
  const int year = PackedDateYear(date);
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  constexpr int kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int length = date.Month == 2 && leap ? 29 : kLengths[date.Month - 1];
  if (date.Day < length) {
    ++date.Day;
  } else if (date.Month < 12) {
    ++date.Month;
    date.Day = 1;
  } else {
    date = EncodePackedDate(year + 1, 1, 1);
  }
  return date;
}

// Every day of the calendar: day numbers and packed dates convert both ways, consecutive day
// numbers are consecutive dates, and their byte order is chronological.
TEST(PackedDatesTest, EveryDayOfTheCalendarConvertsBothWays) {
  TPackedDate expected = kZeroPackedDate;
  for (std::int32_t n = 0; n < DayLimit(); ++n) {
    const TPackedDate date = DaysToPackedDate(n);
    ASSERT_EQ(date, expected) << n;
    ASSERT_EQ(PackedDateToDays(date), n);
    const TPackedDate next = NextDay(date);
    ASSERT_LT(std::memcmp(&date, &next, 4), 0) << n;
    expected = next;
  }
  EXPECT_EQ(expected, kLargestPackedDate);
  EXPECT_EQ(DaysToPackedDate(DayLimit() - 1), EncodePackedDate(25599, 12, 30));
}

TEST(PackedDatesTest, DayNumbersOutsideTheCalendarRaise) {
  EXPECT_THROW_MSG(DaysToPackedDate(-1), ETimeLimitError, "Days <= 0");
  EXPECT_THROW_MSG(DaysToPackedDate(DayLimit()), ETimeLimitError, "Days > DayLimit");
}

TEST(PackedDatesTest, DayPastTheMonthCountsOn) {
  EXPECT_EQ(PackedDateToDays(EncodePackedDate(2001, 2, 30)),
            PackedDateToDays(EncodePackedDate(2001, 3, 2)));
}

TEST(PackedDatesTest, DateTimeConversions) {
  EXPECT_EQ(DateTimeToPackedDate(plat::EncodeDate(2008, 3, 7) + 0.75),
            EncodePackedDate(2008, 3, 7));
  EXPECT_EQ(DateTimeToPackedDate(0), EncodePackedDate(1899, 12, 30));
  // 0 is the zero event, not 30.12.1899.
  EXPECT_EQ(DateTimeToEvent(0), TEventRec{});
  EXPECT_EQ(EventToSeconds(TEventRec{}), 0);
  const TEventRec event = DateTimeToEvent(plat::EncodeDateTime(2008, 3, 7, 13, 5, 9, 400));
  EXPECT_EQ(event, EncodeEventRec(2008, 3, 7, 13, 5, 9));  // milliseconds dropped
  EXPECT_EQ(EventRecYear(event), 2008);
  EXPECT_EQ(EventToSeconds(event), 733107LL * 86400 + 13 * 3600 + 5 * 60 + 9);
  EXPECT_EQ(EventExactnessToInt(6), 6);
}

}  // namespace
}  // namespace kr

namespace kr {
namespace {

TEST(PackedDatesTest, CalendarFactsOfKnownDates) {
  EXPECT_EQ(PackedDateToDays(EncodePackedDate(2001, 1, 1)), 730485);
  EXPECT_EQ(PackedDateDayOfWeek(kZeroPackedDate), 1);                 // a Monday
  EXPECT_EQ(PackedDateDayOfWeek(EncodePackedDate(2007, 3, 15)), 4);  // a Thursday
  EXPECT_EQ(PackedDateDayOfWeek(EncodePackedDate(2007, 3, 18)), 7);
  EXPECT_EQ(EventRecDayOfWeek(EncodeEventRec(2007, 3, 19, 10, 0, 0)), 1);

  EXPECT_EQ(DaysInMonthOf(1900, 2), 28);
  EXPECT_EQ(DaysInMonthOf(2000, 2), 29);
  EXPECT_EQ(DaysInMonthOf(2007, 4), 30);
  EXPECT_EQ(DaysInMonthOfDayNum(PackedDateToDays(EncodePackedDate(2008, 2, 10))), 29);
  EXPECT_EQ(PackedDateMonthDays(EncodePackedDate(2007, 12, 5)), 31);
  EXPECT_EQ(DaysInYear(1900), 365);
  EXPECT_EQ(DaysInYear(2000), 366);
  EXPECT_EQ(PackedDateDaysInYear(EncodePackedDate(2008, 7, 1)), 366);
  // 2001..2100 holds 24 leap years, 2101..2200 also 24, 1601..1700 24, 1901..2000 25.
  EXPECT_EQ(DaysInCentury(20), 36524);
  EXPECT_EQ(DaysInCentury(19), 36525);
  EXPECT_EQ(EventRecDaysInCentury(EncodeEventRec(1950, 1, 1, 0, 0, 0)), 36525);

  EXPECT_EQ(PackedDateDayOfYear(EncodePackedDate(2007, 1, 1)), 0);
  EXPECT_EQ(PackedDateDayOfYear(EncodePackedDate(2007, 3, 15)), 31 + 28 + 14);
  EXPECT_EQ(EventRecDayOfYear(EncodeEventRec(2008, 12, 31, 1, 2, 3)), 365);
  EXPECT_EQ(PackedDateDaysBetween(EncodePackedDate(2007, 3, 1), EncodePackedDate(2007, 3, 31)), 30);
  EXPECT_EQ(PackedDateDaysBetween(EncodePackedDate(2007, 3, 31), EncodePackedDate(2007, 3, 1)), -30);
  EXPECT_EQ(PackedDateMonthNum(EncodePackedDate(2007, 3, 15)), 2007 * 12 + 3);
  EXPECT_EQ(EventRecMonthNum(EncodeEventRec(1, 1, 1, 0, 0, 0)), 13);
}

TEST(PackedDatesTest, TimeAndEventNumbers) {
  EXPECT_EQ(TimeNumToRec(90000), (TTimeRec{1, 0, 0}));  // the whole day is dropped
  EXPECT_EQ(TimeNumToRec(0), kZeroTimeRec);
  EXPECT_EQ(TimeNumToRec(9 * 3600 + 5 * 60), (TTimeRec{9, 5, 0}));
  EXPECT_EQ(TimeNumToRec(-1), (TTimeRec{6, 28, 15}));  // taken as 4294967295 seconds
  EXPECT_EQ(TimeRecToTimeNum(TTimeRec{23, 59, 59}), 86399);
  EXPECT_FALSE(TimeRecIsAfternoon(TTimeRec{12, 0, 0}));
  EXPECT_TRUE(TimeRecIsAfternoon(TTimeRec{12, 0, 1}));
  EXPECT_TRUE(TimeNumIsAfternoon(43201));
  EXPECT_FALSE(TimeNumIsAfternoon(86400));  // one whole day: midnight

  const TEventRec event = EncodeEventRec(2007, 3, 15, 9, 5, 7);
  const std::int32_t day = PackedDateToDays(event.Date);
  EXPECT_EQ(EventRecDayNum(event), day);
  EXPECT_EQ(EventRecToHours(event), std::int64_t{day} * 24 + 9);
  EXPECT_EQ(EventRecToMinutes(event), (std::int64_t{day} * 24 + 9) * 60 + 5);
  const std::int64_t seconds = DaySecondsToEventNum(day, 9 * 3600 + 5 * 60 + 7);
  EXPECT_EQ(EventRecToSeconds(event), seconds);
  EXPECT_EQ(SecondsToEventRec(seconds), event);
  EXPECT_EQ(EventNumToRec(seconds), event);
  EXPECT_EQ(EventNumToDayNum(seconds), day);
  EXPECT_EQ(EventNumToTimeNum(seconds), 9 * 3600 + 5 * 60 + 7);
  EXPECT_EQ(SecondsToEventRec(0), kZeroEventRec);
  EXPECT_EQ(SecondsToEventRec(std::int64_t{DayLimit()} * 86400 - 1),
            EncodeEventRec(25599, 12, 30, 23, 59, 59));
  EXPECT_THROW_MSG(SecondsToEventRec(-1), ETimeLimitError, "Days <= 0");
  EXPECT_THROW_MSG(SecondsToEventRec(std::int64_t{DayLimit()} * 86400), ETimeLimitError,
                   "Days > DayLimit");
  EXPECT_THROW_MSG(SecondsToEventRec(INT64_MAX), ETimeLimitError, "Days > DayLimit");
  EXPECT_THROW_MSG(EventNumToDayNum(-86400), ETimeLimitError, "Days <= 0");
}

TEST(PackedDatesTest, Validity) {
  struct Case {
    TPackedDate date;
    bool valid;
  };
  const Case cases[] = {
      {EncodePackedDate(1900, 2, 29), false}, {EncodePackedDate(2000, 2, 29), true},
      {EncodePackedDate(2007, 4, 31), false}, {EncodePackedDate(2007, 4, 30), true},
      {EncodePackedDate(2007, 4, 0), false},  {EncodePackedDate(2007, 0, 1), false},
      {EncodePackedDate(2007, 13, 1), false}, {TPackedDate{20, 7, 255, 1}, false},
      {TPackedDate{20, 7, 3, 255}, false},
      // The century and the year are not tested: an unknown one passes.
      {TPackedDate{255, 255, 3, 15}, true},   {kLargestPackedDate, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.date.Century} << "/" << int{c.date.Year} << "/"
                                    << int{c.date.Month} << "/" << int{c.date.Day});
    EXPECT_EQ(IsValidPackedDate(c.date, false), c.valid);
    if (c.valid) {
      EXPECT_TRUE(IsValidPackedDate(c.date, true));
    } else {
      EXPECT_THROW_MSG(IsValidPackedDate(c.date, true), ETimeLimitError, "некорректная дата");
    }
  }
  EXPECT_TRUE(IsValidTimeRec(true, TTimeRec{23, 59, 59}));
  EXPECT_FALSE(IsValidTimeRec(false, TTimeRec{24, 0, 0}));
  EXPECT_FALSE(IsValidTimeRec(false, TTimeRec{0, 60, 0}));
  EXPECT_FALSE(IsValidTimeRec(false, TTimeRec{0, 0, 255}));
  EXPECT_THROW_MSG(IsValidTimeRec(true, TTimeRec{0, 0, 60}), ETimeLimitError, "некорректная дата");
  EXPECT_TRUE(IsValidEventRec(kLargestEventRec, true));
  EXPECT_FALSE(IsValidEventRec(EncodeEventRec(2007, 2, 29, 0, 0, 0), false));
  EXPECT_FALSE(IsValidEventRec(EncodeEventRec(2007, 2, 28, 0, 61, 0), false));
  EXPECT_THROW_MSG(IsValidEventRec(EncodeEventRec(2007, 2, 28, 25, 0, 0), true), ETimeLimitError,
                   "некорректная дата");
}

// A month outside 1..12 has no length: everything that would look one up raises instead of
// reading past the month table.
TEST(PackedDatesTest, UnknownOrOutOfRangeMonthRaises) {
  for (const std::uint8_t month : {0, 13, 200, 255}) {
    SCOPED_TRACE(int{month});
    const TPackedDate date{20, 7, month, 15};
    const TEventRec event = MakeEventRec(date, TTimeRec{10, 0, 0});
    EXPECT_THROW_MSG(PackedDateToDays(date), ETimeLimitError, "некорректная дата");
    EXPECT_THROW_MSG(EventToSeconds(event), ETimeLimitError, "некорректная дата");
    EXPECT_THROW_MSG(PackedDateMonthDays(date), ETimeLimitError, "некорректная дата");
    EXPECT_THROW_MSG(DaysInMonthOf(2007, month), ETimeLimitError, "некорректная дата");
    EXPECT_THROW_MSG(PackedDateDayOfWeek(date), ETimeLimitError, "некорректная дата");
    EXPECT_THROW_MSG(PackedDateDayOfYear(date), ETimeLimitError, "некорректная дата");
    // The year alone needs no month.
    EXPECT_EQ(PackedDateDaysInYear(date), 365);
    EXPECT_EQ(PackedDateYear(date), 2007);
  }
  // An unknown day counts on like any day past the month's end.
  EXPECT_EQ(PackedDateToDays(TPackedDate{20, 7, 3, 255}),
            PackedDateToDays(EncodePackedDate(2007, 3, 1)) + 254);
}

TEST(PackedDatesTest, PlatformDateTimeBothWays) {
  EXPECT_EQ(PackedDateToDateTime(EncodePackedDate(2007, 3, 15)), plat::EncodeDate(2007, 3, 15));
  EXPECT_EQ(EventRecToDateTime(EncodeEventRec(2007, 3, 15, 9, 5, 7)),
            plat::EncodeDateTime(2007, 3, 15, 9, 5, 7, 0));
  EXPECT_EQ(EventRecToDateTime(EncodeEventRec(2007, 3, 15, 9, 5, 7), 250),
            plat::EncodeDateTime(2007, 3, 15, 9, 5, 7, 250));
  EXPECT_THROW(PackedDateToDateTime(EncodePackedDate(2007, 2, 30)), EConvertError);
  EXPECT_THROW(PackedDateToDateTime(EncodePackedDate(10000, 1, 1)), EConvertError);
  EXPECT_THROW(EventRecToDateTime(EncodeEventRec(2007, 2, 3, 24, 0, 0)), EConvertError);

  const plat::TDateTime moment = plat::EncodeDateTime(2007, 3, 15, 9, 5, 7, 999);
  EXPECT_EQ(DateTimeToDayNum(moment), PackedDateToDays(EncodePackedDate(2007, 3, 15)));
  EXPECT_EQ(DateTimeToTimeRec(moment), (TTimeRec{9, 5, 7}));  // milliseconds dropped
  EXPECT_EQ(DateTimeToTimeNum(moment), 9 * 3600 + 5 * 60 + 7);
  EXPECT_EQ(DateTimeToEventNum(moment), EventToSeconds(EncodeEventRec(2007, 3, 15, 9, 5, 7)));
  EXPECT_EQ(DateTimeToEventNum(0), 0);
  EXPECT_THROW(DateTimeToPackedDate(plat::MaxDateTime + 2), EConvertError);
}

TEST(PackedDatesTest, TheClockCanBeFixed) {
  const plat::TDateTime moment = plat::EncodeDateTime(2007, 3, 15, 9, 5, 7, 0);
  {
    TFixedCalendarClock fixed(moment);
    EXPECT_EQ(CalendarNow(), moment);
    EXPECT_EQ(DateTimeToPackedDate(CalendarNow()), EncodePackedDate(2007, 3, 15));
  }
  const plat::TDateTime before = plat::Now();
  const plat::TDateTime now = CalendarNow();
  EXPECT_GE(now, before);
  EXPECT_LE(now, plat::Now());
}

}  // namespace
}  // namespace kr
