#include "storage/base/packed_dates.h"
#include "storage/base/exactness.h"

#include <gtest/gtest.h>

#include <cstring>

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

TEST(PackedDatesTest, RoundTripsEveryDayOfTheFirstCyclesAndSamplesTheRest) {
  TPackedDate previous = DaysToPackedDate(0);
  for (std::int32_t n = 1; n < 2 * 146097 + 800; ++n) {
    const TPackedDate date = DaysToPackedDate(n);
    ASSERT_EQ(PackedDateToDays(date), n);
    ASSERT_GT(std::memcmp(&date, &previous, 4), 0) << n;
    ASSERT_GE(date.Day, 1);
    ASSERT_LE(date.Month, 12);
    previous = date;
  }
  for (std::int32_t n = 2 * 146097; n < DayLimit(); n += 997) {
    ASSERT_EQ(PackedDateToDays(DaysToPackedDate(n)), n);
  }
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
