/*
 * Tests the conversions between calendar parts, text, Unix time, packed file stamps and TDateTime,
 * a double whose whole part counts days from 30.12.1899 and whose fraction is the time of day.
 * Most tests walk a table of cases, encode the parts, run the routine under test and compare the
 * doubles exactly, so two routes to the same moment must agree to the last bit. Below zero the
 * fraction still counts forward from midnight, so tests that build such values subtract the time
 * instead of adding it. Local-time conversions depend on the process-wide TZ variable, which
 * FixedTimeZone swaps for the length of one test.
 */
#include "platform/datetime.h"

#include "platform/exception.h"
#include "support/text_print.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

namespace kr::plat {
namespace {

// A plain triple that nothing checks, so the tables can also hold impossible dates such as
// 29.02.1900 or month 13.
struct Ymd {
  int y, m, d;
};

// Labels a failing case as day.month.year without padding. It is built by hand and not with
// DateToStr, so a label can be made for an impossible date, and a fault in the formatter cannot
// garble it.
std::string YmdText(const Ymd& v) {
  return std::to_string(v.d) + "." + std::to_string(v.m) + "." + std::to_string(v.y);
}

// Pins the day numbers on both sides of zero and at both ends of the range. The two weekday
// numberings differ in their first day: serial 0 is a Saturday, which is 7 when counting from
// Sunday and 6 when counting from Monday.
TEST(DateTime, EncodeDecodeDates) {
  struct Case {
    Ymd date;
    TDateTime serial;
    int dayOfWeek;     // 1 = Sunday
    int dayOfTheWeek;  // 1 = Monday
  } cases[] = {
      {{1899, 12, 30}, 0, 7, 6},
      {{1899, 12, 31}, 1, 1, 7},
      {{1900, 1, 1}, 2, 2, 1},
      {{1900, 2, 28}, 60, 4, 3},
      {{1900, 3, 1}, 61, 5, 4},  // no 29.02.1900 in between
      {{1970, 1, 1}, 25569, 5, 4},
      {{2000, 2, 29}, 36585, 3, 2},
      {{2000, 3, 1}, 36586, 4, 3},
      {{2007, 3, 15}, 39156, 5, 4},
      {{2024, 2, 29}, 45351, 5, 4},
      {{2024, 12, 31}, 45657, 3, 2},
      {{1899, 12, 29}, -1, 6, 5},
      {{1800, 1, 1}, -36522, 4, 3},
      {{1, 1, 1}, -693593, 2, 1},
      {{9999, 12, 31}, 2958465, 6, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(YmdText(c.date));
    EXPECT_EQ(c.serial, EncodeDate(c.date.y, c.date.m, c.date.d));
    int y = 0, m = 0, d = 0;
    DecodeDate(c.serial, y, m, d);
    EXPECT_EQ(c.date.y, y);
    EXPECT_EQ(c.date.m, m);
    EXPECT_EQ(c.date.d, d);
    EXPECT_EQ(c.dayOfWeek, DayOfWeek(c.serial));
    EXPECT_EQ(c.dayOfTheWeek, DayOfTheWeek(c.serial));
  }
}

// The step of 13 starts exactly on 01.01.0001 but does not land on the upper end: the last day
// visited is 2958458. The last valid day, 2958465, is covered by the table in EncodeDecodeDates.
TEST(DateTime, EveryDayRoundTrips) {
  // Walks day numbers across the whole range in steps that hit every month end and leap day
  // pattern many times over: decoding and encoding again gives the same day.
  for (std::int64_t day = -693593; day <= 2958465; day += 13) {
    int y, m, d;
    DecodeDate(static_cast<double>(day), y, m, d);
    ASSERT_EQ(static_cast<double>(day), EncodeDate(y, m, d)) << day;
  }
}

// The rows cover both ways a date can be impossible: a day the month lacks, with the century years
// 1900 and 2100 among them, and a part outside its range, including years 0 and 10000 just past
// the limits.
TEST(DateTime, InvalidDatesAreRefused) {
  const Ymd cases[] = {{1900, 2, 29}, {2100, 2, 29}, {2023, 2, 29}, {2024, 4, 31},
                       {2024, 13, 1}, {2024, 0, 1},  {2024, 1, 0},  {2024, 1, 32},
                       {0, 1, 1},     {10000, 1, 1}, {-1, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(YmdText(c));
    // The value 123 is a marker: a refused conversion must leave the caller's variable as it was,
    // not zero it or store a partial result.
    TDateTime value = 123;
    EXPECT_FALSE(TryEncodeDate(c.y, c.m, c.d, value));
    EXPECT_EQ(123, value);
    EXPECT_THROW_MSG(EncodeDate(c.y, c.m, c.d), EConvertError, "Invalid argument to date encode");
    // The time parts are valid here, so only the date can cause the exception.
    EXPECT_THROW(EncodeDateTime(c.y, c.m, c.d, 0, 0, 0, 0), EConvertError);
  }
}

// Century years decide the leap rule: 1900 and 2100 divide by 100 but not by 400 and have 28 days
// in February, while 1600, 2000 and 2400 divide by 400 and are leap years.
TEST(DateTime, LeapYearsAndMonthLengths) {
  struct Case {
    int year;
    bool leap;
  } years[] = {{1600, true}, {1900, false}, {2000, true}, {2023, false},
               {2024, true}, {2100, false}, {2400, true}, {4, true}};
  for (const auto& c : years) EXPECT_EQ(c.leap, IsLeapYear(c.year)) << c.year;

  struct Month {
    int year, month, days;
  } months[] = {{2023, 1, 31}, {2023, 2, 28}, {2024, 2, 29}, {1900, 2, 28}, {2000, 2, 29},
                {2024, 4, 30}, {2024, 6, 30}, {2024, 9, 30}, {2024, 11, 30}, {2024, 12, 31}};
  for (const auto& c : months)
    EXPECT_EQ(c.days, DaysInAMonth(c.year, c.month)) << c.month << "." << c.year;
  // A month outside 1 to 12 must raise; there is no length that could be returned for it.
  EXPECT_THROW(DaysInAMonth(2024, 0), EConvertError);
  EXPECT_THROW(DaysInAMonth(2024, 13), EConvertError);
}

TEST(DateTime, EncodeDecodeTimes) {
  struct Case {
    int h, n, s, ms;
  } cases[] = {{0, 0, 0, 0}, {0, 0, 0, 1}, {6, 0, 0, 0}, {12, 0, 0, 0}, {9, 5, 7, 45},
               {23, 59, 59, 0}, {23, 59, 59, 998}, {23, 59, 59, 999}};
  // The same times on days of every kind: the epoch day, a later one, one before 30.12.1899 and
  // the last valid day, where a double holds the fewest fraction bits.
  const TDateTime days[] = {0, 39156, -36522, 2958465};
  // Day 2958465 takes 22 bits of the double's 53 and leaves 31 for the fraction, a step of about
  // 0.04 ms. That is still fine enough for 23:59:59.999 to come back exactly once decoding rounds
  // to the millisecond.
  for (const TDateTime day : days) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(day) + " " + std::to_string(c.h) + ":" + std::to_string(c.n) +
                   ":" + std::to_string(c.s) + "." + std::to_string(c.ms));
      const TDateTime t = EncodeTime(c.h, c.n, c.s, c.ms);
      EXPECT_GE(t, 0);
      EXPECT_LT(t, 1);
      // The fraction is an absolute time of day, so on a negative day it is subtracted: 06:00 on
      // day -36522 is -36522.25. Adding it would give -36521.75, which is 18:00 of the following
      // day.
      const TDateTime v = day >= 0 ? day + t : day - t;
      int h, n, s, ms;
      DecodeTime(v, h, n, s, ms);
      EXPECT_EQ(c.h, h);
      EXPECT_EQ(c.n, n);
      EXPECT_EQ(c.s, s);
      EXPECT_EQ(c.ms, ms);
      int y, m, d;
      DecodeDate(v, y, m, d);
      // Decoding the date must ignore the time, even at 23:59:59.999, where a careless rounding
      // would move to the neighbouring day.
      EXPECT_EQ(day, EncodeDate(y, m, d));
    }
  }
}

TEST(DateTime, EveryMillisecondStepRoundTrips) {
  for (const TDateTime day : {0.0, 45351.0, -693593.0, 2958465.0}) {
    // The step of 977 ms shares no factor with 1000, so the millisecond part passes through all
    // its values while seconds, minutes and hours change along with it. The days are the epoch, a
    // modern one and both ends of the range.
    for (int msec = 0; msec < MSecsPerDay; msec += 977) {
      const TDateTime t = EncodeTime(msec / 3600000, msec / 60000 % 60, msec / 1000 % 60,
                                     msec % 1000);
      int h, n, s, ms;
      DecodeTime(day >= 0 ? day + t : day - t, h, n, s, ms);
      // Puts the four decoded parts back into one count of milliseconds, so a wrong carry between
      // any two of them shows up as a single mismatch.
      ASSERT_EQ(msec, ((h * 60 + n) * 60 + s) * 1000 + ms) << day;
    }
  }
}

// Each row puts just one part out of range, first one past its top and then at -1, so each bound
// is tested by itself. As with dates, the marker 123 must survive the refusal.
TEST(DateTime, InvalidTimesAreRefused) {
  struct Case {
    int h, n, s, ms;
  } cases[] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}, {-1, 0, 0, 0},
               {0, -1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, -1}};
  for (const auto& c : cases) {
    TDateTime value = 123;
    EXPECT_FALSE(TryEncodeTime(c.h, c.n, c.s, c.ms, value)) << c.h << ":" << c.n << ":" << c.s;
    EXPECT_EQ(123, value);
    EXPECT_THROW_MSG(EncodeTime(c.h, c.n, c.s, c.ms), EConvertError,
                     "Invalid argument to time encode");
  }
}

// Decoding rounds the time to the nearest millisecond and carries into the date. A value 0.4 ms
// before midnight becomes the next day's 0:00, while one 0.6 ms before it stays at 23:59:59.999.
// On negative values the carry goes away from zero: -1.99999999999 reads as -2, which is
// 28.12.1899.
TEST(DateTime, NearMidnightRoundsToTheMillisecond) {
  struct Case {
    TDateTime value;
    const char* text;  // yyyy-mm-dd hh:nn:ss.zzz
  } cases[] = {
      // A hair below midnight is the next day's 0:00, never 24:00 of the same day.
      {EncodeDate(2024, 2, 28) + 0.99999999999, "2024-02-29 00:00:00.000"},
      {EncodeDate(2024, 12, 31) + 0.999999999, "2025-01-01 00:00:00.000"},
      {EncodeDate(2024, 2, 28) + (MSecsPerDay - 0.4) / MSecsPerDay, "2024-02-29 00:00:00.000"},
      {EncodeDate(2024, 2, 28) + (MSecsPerDay - 0.6) / MSecsPerDay, "2024-02-28 23:59:59.999"},
      {EncodeDate(2024, 2, 28) + (MSecsPerDay - 1.4) / MSecsPerDay, "2024-02-28 23:59:59.999"},
      {EncodeDate(2024, 2, 28) - 1e-12, "2024-02-28 00:00:00.000"},
      // Before 30.12.1899 the fraction still counts from midnight.
      {-1 - 0.99999999999, "1899-12-28 00:00:00.000"},
      {-1 - (MSecsPerDay - 1.4) / MSecsPerDay, "1899-12-29 23:59:59.999"},
      {-0.99999999999, "1899-12-29 00:00:00.000"},
  };
  for (const auto& c : cases) {
    int y, m, d, h, n, s, ms;
    // The parts are decoded together because the carry links them: an hour rounded up to 24 must
    // turn into hour 0 and a later date in the same call.
    DecodeDateTime(c.value, y, m, d, h, n, s, ms);
    EXPECT_LT(h, 24);
    EXPECT_TEXT_EQ(c.text, FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", c.value));
  }
  // DateOf and TimeOf agree with the rounded reading.
  const TDateTime almost = EncodeDate(2024, 2, 28) + 0.99999999999;
  EXPECT_EQ(EncodeDate(2024, 2, 29), DateOf(almost));
  EXPECT_EQ(0, TimeOf(almost));
}

TEST(DateTime, DatesBefore1899) {
  // -1.25 is 29.12.1899 06:00: the day is the whole part, the fraction the absolute time of day.
  EXPECT_EQ(-1.25, EncodeDateTime(1899, 12, 29, 6, 0, 0, 0));
  // 01.01.1800 is day -36522, and 18:00 is 0.75 of a day, taken away from it.
  EXPECT_EQ(-36522.75, EncodeDateTime(1800, 1, 1, 18, 0, 0, 0));
  int y, m, d, h, n, s, ms;
  DecodeDateTime(-1.25, y, m, d, h, n, s, ms);
  EXPECT_EQ(1899, y);
  EXPECT_EQ(12, m);
  EXPECT_EQ(29, d);
  EXPECT_EQ(6, h);
  // The day is cut toward zero, not rounded down: the floor of -1.25 would be -2, which is
  // 28.12.1899. TimeOf gives the fraction without its sign.
  EXPECT_EQ(-1, DateOf(-1.25));
  EXPECT_EQ(0.25, TimeOf(-1.25));
  // Between -1 and 0 the day is 30.12.1899.
  EXPECT_TEXT_EQ("30.12.1899 12:00:00", DateTimeToStr(-0.5));
  EXPECT_TEXT_EQ("29.12.1899 06:00:00", DateTimeToStr(-1.25));
  EXPECT_TEXT_EQ("01.01.1800 18:00:00", DateTimeToStr(-36522.75));
}

// The list holds values that are not finite, huge ones, and the nearest misses at each end:
// 2958466 would be 01.01.10000 and -693594 the day before 01.01.0001. The limits themselves are
// still accepted, as the two checks after the loop show.
TEST(DateTime, OutOfRangeValuesRaise) {
  const TDateTime cases[] = {std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             1e300,
                             -1e300,
                             2958466.0,
                             MaxDateTime + 1e-6,
                             -693594.0};
  for (const TDateTime v : cases) {
    int y, m, d;
    EXPECT_THROW(DecodeDate(v, y, m, d), EConvertError) << v;
    EXPECT_THROW(DateTimeToStr(v), EConvertError) << v;
    EXPECT_THROW(DayOfWeek(v), EConvertError) << v;
  }
  EXPECT_TEXT_EQ("31.12.9999 23:59:59", DateTimeToStr(MaxDateTime));
  EXPECT_TEXT_EQ("01.01.0001", DateTimeToStr(MinDateTime));
}

// A day that the target month lacks becomes that month's last day: 31.01.2024 plus one month is
// 29.02.2024. Negative counts borrow years, so 15.01.2024 minus 13 months is 15.12.2022.
TEST(DateTime, IncMonthClipsTheDay) {
  struct Case {
    Ymd from;
    int months;
    Ymd to;
  } cases[] = {
      {{2024, 1, 31}, 1, {2024, 2, 29}},   {{2023, 1, 31}, 1, {2023, 2, 28}},
      {{2024, 3, 31}, -1, {2024, 2, 29}},  {{2024, 5, 31}, 1, {2024, 6, 30}},
      {{2024, 11, 15}, 3, {2025, 2, 15}},  {{2024, 1, 15}, -13, {2022, 12, 15}},
      {{2024, 12, 31}, 0, {2024, 12, 31}}, {{2024, 1, 1}, -1, {2023, 12, 1}},
      {{1900, 1, 31}, 1, {1900, 2, 28}},   {{1899, 12, 15}, -24, {1897, 12, 15}},
      {{1899, 11, 30}, 1, {1899, 12, 30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(YmdText(c.from) + " + " + std::to_string(c.months));
    // A time of 06:30 goes along to show that only the date moves. It matters most for 30.11.1899
    // plus one month: the value goes from day -30 to day 0, so the fraction has to change from
    // subtracted to added.
    const TDateTime from = EncodeDateTime(c.from.y, c.from.m, c.from.d, 6, 30, 0, 0);
    EXPECT_EQ(EncodeDateTime(c.to.y, c.to.m, c.to.d, 6, 30, 0, 0), IncMonth(from, c.months));
  }
  // A leap day moved to a common year is clipped to 28 February; moved by four years to another
  // leap year it stays on the 29th.
  EXPECT_EQ(EncodeDate(2025, 2, 28), IncYear(EncodeDate(2024, 2, 29)));
  EXPECT_EQ(EncodeDate(2020, 2, 29), IncYear(EncodeDate(2024, 2, 29), -4));
  EXPECT_THROW(IncMonth(EncodeDate(9999, 12, 1), 1), EConvertError);
  EXPECT_THROW(IncMonth(EncodeDate(1, 1, 1), -1), EConvertError);
  // A billion years is 12 billion months, more than 32 bits hold, so the call must raise and not
  // wrap round to some valid date.
  EXPECT_THROW(IncYear(EncodeDate(2024, 1, 1), 1'000'000'000), EConvertError);
}

TEST(DateTime, IncDayKeepsTheTimeAcross1899) {
  // A plain addition would turn 30.12.1899 06:00 (0.25) minus one day into -0.75, which reads as
  // 30.12.1899 18:00.
  EXPECT_EQ(-1.25, IncDay(0.25, -1));
  EXPECT_EQ(0.25, IncDay(-1.25, 1));
  // 1.5 is 31.12.1899 12:00, and four days earlier is 27.12.1899 12:00, written -3.5. Plain
  // subtraction would give -2.5, noon of the 28th.
  EXPECT_EQ(-3.5, IncDay(1.5, -4));
  EXPECT_EQ(EncodeDate(2024, 3, 1), IncDay(EncodeDate(2024, 2, 29)));
  EXPECT_THROW(IncDay(EncodeDate(9999, 12, 31), 1), EConvertError);
}

// The epoch is day 25569, so a value on or after day 0 is that number plus seconds divided by
// 86400. Earlier days need the fraction turned round: 64800 seconds before 30.12.1899 is 06:00 on
// the 29th, which is -1.25 and not -0.75.
TEST(DateTime, UnixTime) {
  struct Case {
    std::int64_t seconds;
    TDateTime value;
  } cases[] = {
      {0, 25569},
      {43200, 25569.5},
      {-86400, 25568},
      {1700000000, EncodeDateTime(2023, 11, 14, 22, 13, 20, 0)},
      {-5364662400, EncodeDate(1800, 1, 1)},
      {-5364640800, EncodeDateTime(1800, 1, 1, 6, 0, 0, 0)},
      {-2209161600, 0},
      {-2209161600 - 64800, -1.25},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value, UnixToDateTime(c.seconds)) << c.seconds;
    EXPECT_EQ(c.seconds, DateTimeToUnix(c.value)) << c.seconds;
  }
  // Milliseconds are dropped toward the earlier second, as DecodeTime reads them.
  EXPECT_EQ(1, DateTimeToUnix(EncodeDateTime(1970, 1, 1, 0, 0, 1, 999)));
  EXPECT_EQ(-1, DateTimeToUnix(EncodeDateTime(1969, 12, 31, 23, 59, 59, 500)));

  // The extremes of the 64-bit count must raise and not overflow on the way to a day number. The
  // next two checks place the upper limit to the second: 253402300799 is accepted and one more is
  // refused.
  EXPECT_THROW(UnixToDateTime(std::numeric_limits<std::int64_t>::max()), EConvertError);
  EXPECT_THROW(UnixToDateTime(std::numeric_limits<std::int64_t>::min()), EConvertError);
  EXPECT_THROW(UnixToDateTime(253402300800), EConvertError);  // 01.01.10000
  EXPECT_EQ(EncodeDateTime(9999, 12, 31, 23, 59, 59, 0), UnixToDateTime(253402300799));
  EXPECT_THROW(DateTimeToUnix(std::nan("")), EConvertError);
}

TEST(DateTime, UnixTimeWithNanoseconds) {
  timespec ts{};
  ts.tv_sec = 1700000000;
  ts.tv_nsec = 123456789;
  // TDateTime is read to the millisecond, so 123456789 ns arrives as 123 ms and returns as
  // 123000000 ns; the finer digits are lost for good.
  const TDateTime v = UnixToDateTime(ts);
  EXPECT_EQ(EncodeDateTime(2023, 11, 14, 22, 13, 20, 123), v);
  const timespec back = DateTimeToTimespec(v);
  EXPECT_EQ(1700000000, back.tv_sec);
  EXPECT_EQ(123000000, back.tv_nsec);

  // The last nanoseconds of a second stay in that second.
  ts.tv_nsec = 999999999;
  // Rounding 999999999 ns to the nearest millisecond would give a full second and report
  // 1700000001, so the surplus has to be cut off.
  EXPECT_EQ(1700000000, DateTimeToUnix(UnixToDateTime(ts)));
  // Before the epoch the fraction still counts forward.
  ts.tv_sec = -1;
  ts.tv_nsec = 250000000;
  const timespec before = DateTimeToTimespec(UnixToDateTime(ts));
  EXPECT_EQ(-1, before.tv_sec);
  EXPECT_EQ(250000000, before.tv_nsec);
  EXPECT_EQ(EncodeDateTime(1969, 12, 31, 23, 59, 59, 250), UnixToDateTime(ts));
}

// Sets a fixed time zone for one test and puts the old one back.
class FixedTimeZone {
 public:
  explicit FixedTimeZone(const char* tz) {
    // The text is copied before setenv runs, because getenv returns a pointer into the
    // environment, which that call may change. The flag keeps an unset TZ apart from one set to an
    // empty text.
    if (const char* old = std::getenv("TZ")) old_ = old, hadOld_ = true;
    setenv("TZ", tz, 1);
    // Makes the C library read TZ again; without it, conversions could go on using the zone loaded
    // earlier.
    tzset();
  }
  // Restoring in the destructor covers an early return or an exception as well. The environment
  // belongs to the whole process, so no other thread should work with local time while the object
  // lives.
  ~FixedTimeZone() {
    if (hadOld_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::string old_;
  bool hadOld_ = false;
};

TEST(DateTime, UnixTimeInLocalTime) {
  // A POSIX zone text gives what must be added to local time to get UTC, which is why an eastern
  // zone has a minus sign.
  FixedTimeZone zone("MSK-3");  // three hours east of UTC, no daylight saving
  EXPECT_EQ(EncodeDateTime(1970, 1, 1, 3, 0, 0, 0), UnixToDateTime(0, false));
  EXPECT_EQ(0, DateTimeToUnix(EncodeDateTime(1970, 1, 1, 3, 0, 0, 0), false));
  // 22:13:20 UTC plus three hours crosses midnight, so the local date is the 15th while the UTC
  // date is the 14th.
  EXPECT_EQ(1700000000, DateTimeToUnix(EncodeDateTime(2023, 11, 15, 1, 13, 20, 0), false));
  timespec ts{};
  ts.tv_sec = 1700000000;
  ts.tv_nsec = 500000000;
  const TDateTime local = UnixToDateTime(ts, false);
  EXPECT_EQ(EncodeDateTime(2023, 11, 15, 1, 13, 20, 500), local);
  const timespec back = DateTimeToTimespec(local, false);
  EXPECT_EQ(1700000000, back.tv_sec);
  EXPECT_EQ(500000000, back.tv_nsec);
}

TEST(DateTime, Clock) {
  // Now lies between the system clock's second before the call and the second after it
  // (a millisecond of slack: the two sides compute days by different roundings).
  // The seconds come from the same clock as Now: time() reads a coarse clock that may lag a
  // few milliseconds behind and so sit a second behind just after a second turns.
  const double ms = 1.0 / 86400000.0;
  const auto seconds = [] {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec;
  };
  // Both bounds are taken in local time, as Now is, and from whole seconds: the lower one is cut
  // down and the upper one is a second ahead, so Now fits between them wherever it falls within
  // the second.
  const TDateTime before = UnixToDateTime(seconds(), false) - ms;
  const TDateTime now = Now();
  const TDateTime after = UnixToDateTime(seconds() + 1, false) + ms;
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
  const TDateTime today = Date();
  EXPECT_EQ(std::floor(today), today);
  EXPECT_LE(today, now);
  EXPECT_LT(now - today, 2.0);  // allows a midnight between the two calls
  const TDateTime time = Time();
  EXPECT_GE(time, 0);
  EXPECT_LT(time, 1);
}

TEST(DateTime, FileDate) {
  const TDateTime v = EncodeDateTime(2007, 3, 15, 9, 5, 30, 0);
  const std::int32_t stamp = DateTimeToFileDate(v);
  // The stamp packs years since 1980, month, day, hour, minute and half-seconds into one word:
  // 2007 is stored as 27 and 30 seconds as 15.
  EXPECT_EQ(static_cast<std::int32_t>((27u << 25) | (3u << 21) | (15u << 16) | (9u << 11) |
                                      (5u << 5) | 15u),
            stamp);
  EXPECT_EQ(v, FileDateToDateTime(stamp));
  // Odd seconds and milliseconds round down to the two-second step.
  EXPECT_EQ(v, FileDateToDateTime(DateTimeToFileDate(EncodeDateTime(2007, 3, 15, 9, 5, 31, 900))));
  // The top of the range sets the sign bit.
  const TDateTime last = EncodeDateTime(2107, 12, 31, 23, 59, 58, 0);
  // Year 2107 is 127 after 1980 and fills the seven year bits, the highest of which is the sign of
  // the 32-bit value. A negative stamp is therefore valid and must decode like any other.
  EXPECT_LT(DateTimeToFileDate(last), 0);
  EXPECT_EQ(last, FileDateToDateTime(DateTimeToFileDate(last)));
  // Years outside 1980 to 2107 do not fit and give 0 without raising. That value cannot be
  // mistaken for a date, since reading it back raises.
  EXPECT_EQ(0, DateTimeToFileDate(EncodeDate(1979, 12, 31)));
  EXPECT_EQ(0, DateTimeToFileDate(EncodeDate(2108, 1, 1)));
  EXPECT_THROW(FileDateToDateTime(0), EConvertError);  // month 0
  EXPECT_THROW(FileDateToDateTime(static_cast<std::int32_t>((1u << 21) | (1u << 16) | (24u << 11))),
               EConvertError);  // hour 24
}

TEST(DateTime, FormatSpecifiers) {
  // Day, hour, minute and second have different values, so a mixed-up specifier shows. Month and
  // hour are single digits, which tells padded forms from plain ones.
  const TDateTime v = EncodeDateTime(2007, 3, 15, 9, 5, 7, 45);  // a Thursday
  struct Case {
    const char* format;
    const char* text;
  } cases[] = {
      {"d", "15"},
      {"dd", "15"},
      {"ddd", "Чт"},
      {"dddd", "четверг"},
      {"ddddd", "15.03.2007"},
      {"dddddd", "15 марта 2007 г."},
      {"m", "3"},
      {"mm", "03"},
      {"mmm", "мар"},
      {"mmmm", "Март"},
      {"mmmm yyyy", "Март 2007"},
      {"d mmmm yyyy", "15 марта 2007"},
      {"dd mmmm", "15 марта"},
      {"mmmm, dd", "марта, 15"},
      {"dddd, mmmm", "четверг, Март"},
      {"'d' mmmm", "d Март"},
      {"y", "07"},
      {"yy", "07"},
      {"yyy", "2007"},
      {"yyyy", "2007"},
      {"h", "9"},
      {"hh", "09"},
      {"n", "5"},
      {"nn", "05"},
      {"s", "7"},
      {"ss", "07"},
      {"z", "45"},
      {"zzz", "045"},
      {"hh:mm", "09:05"},
      {"hh:mm:ss", "09:05:07"},
      {"mm:ss", "03:07"},
      {"c", "15.03.2007 09:05:07"},
      {"", "15.03.2007 09:05:07"},
      {"t", "09:05"},
      {"tt", "09:05:07"},
      {"DD.MM.YYYY HH:NN", "15.03.2007 09:05"},
      {"yyyy/mm/dd", "2007.03.15"},
      {"'dd' \"mm\" yyyy", "dd mm 2007"},
      {"'unterminated", "unterminated"},
      {"dd 'г.' x", "15 г. x"},
      {"Дата: dd.mm", "Дата: 15.03"},
      {"h am/pm", "9 am"},
      {"h AM/PM", "9 AM"},
      {"h a/p", "9 a"},
      {"h ampm", "9 "},
  };
  // Some specifiers depend on their neighbours. "mm" means minutes after an hour, so "hh:mm" gives
  // 09:05, but the month in "mm:ss", which gives 03:07. "mmmm" takes the genitive form next to a
  // day number, before or after it; a weekday name or a quoted "d" does not count as one.
  for (const auto& c : cases)
    EXPECT_TEXT_EQ(c.text, FormatDateTime(c.format, v)) << "format: " << c.format;
}

// Hours 0 and 12 both show as 12 and differ only in the marker. The marker stands after the hour
// in the format, so the hour cannot be written without looking ahead for it.
TEST(DateTime, FormatTwelveHourClock) {
  struct Case {
    int hour;
    const char* text;
  } cases[] = {{0, "12:05 AM"}, {9, "09:05 AM"}, {12, "12:05 PM"}, {21, "09:05 PM"}};
  for (const auto& c : cases)
    EXPECT_TEXT_EQ(c.text, FormatDateTime("hh:nn AM/PM", EncodeDateTime(2007, 3, 15, c.hour, 5,
                                                                        0, 0)));
  EXPECT_TEXT_EQ("9 p", FormatDateTime("h a/p", EncodeTime(21, 0, 0, 0)));
  // Without a marker the hour runs to 23.
  EXPECT_TEXT_EQ("21", FormatDateTime("hh", EncodeTime(21, 0, 0, 0)));
}

TEST(DateTime, MonthAndDayNames) {
  struct Case {
    int month;
    const char* alone;
    const char* afterDay;
    const char* shortName;
  } cases[] = {{1, "Январь", "января", "янв"},    {5, "Май", "мая", "май"},
               {8, "Август", "августа", "авг"},    {9, "Сентябрь", "сентября", "сен"},
               {12, "Декабрь", "декабря", "дек"}};
  for (const auto& c : cases) {
    // The first of the month is used so that the expected text with a day number is simply "1 "
    // and the genitive name.
    const TDateTime v = EncodeDate(2024, c.month, 1);
    EXPECT_TEXT_EQ(c.alone, FormatDateTime("mmmm", v));
    EXPECT_TEXT_EQ(std::string("1 ") + c.afterDay, FormatDateTime("d mmmm", v));
    EXPECT_TEXT_EQ(c.shortName, FormatDateTime("mmm", v));
  }
  // 01.01.2024 is a Monday; one week of names.
  const char* longNames[] = {"понедельник", "вторник", "среда",      "четверг",
                             "пятница",     "суббота", "воскресенье"};
  const char* shortNames[] = {"Пн", "Вт", "Ср", "Чт", "Пт", "Сб", "Вс"};
  for (int i = 0; i < 7; ++i) {
    const TDateTime v = EncodeDate(2024, 1, 1 + i);
    EXPECT_TEXT_EQ(longNames[i], FormatDateTime("dddd", v));
    EXPECT_TEXT_EQ(shortNames[i], FormatDateTime("ddd", v));
  }
}

TEST(DateTime, StandardTexts) {
  EXPECT_TEXT_EQ("15.03.2007", DateToStr(EncodeDateTime(2007, 3, 15, 9, 5, 7, 0)));
  EXPECT_TEXT_EQ("09:05:07", TimeToStr(EncodeDateTime(2007, 3, 15, 9, 5, 7, 0)));
  EXPECT_TEXT_EQ("00:00:00", TimeToStr(0));
  EXPECT_TEXT_EQ("15.03.2007 09:05:07", DateTimeToStr(EncodeDateTime(2007, 3, 15, 9, 5, 7, 0)));
  // The time is left out only when it is exactly midnight.
  EXPECT_TEXT_EQ("15.03.2007", DateTimeToStr(EncodeDate(2007, 3, 15)));
  EXPECT_TEXT_EQ("15.03.2007 00:00:00", DateTimeToStr(EncodeDateTime(2007, 3, 15, 0, 0, 0, 1)));
  EXPECT_TEXT_EQ("30.12.1899", DateTimeToStr(0));
  // The year is padded to four digits; a shorter one would be read back through the two-digit year
  // rule.
  EXPECT_TEXT_EQ("01.02.0003", DateToStr(EncodeDate(3, 2, 1)));
  std::string text;
  // An empty format given to DateTimeToString leaves out a midnight time, as DateTimeToStr does.
  DateTimeToString(text, "", EncodeDate(2007, 3, 15));
  EXPECT_TEXT_EQ("15.03.2007", text);
}

TEST(DateTime, ParseDates) {
  // The two-digit year window follows the current year; these cases hold until 2049.
  int thisYear, m, d;
  // A text without a year, such as "15.03", takes the current one, so the expected year has to be
  // read from the clock.
  DecodeDate(Now(), thisYear, m, d);
  struct Case {
    const char* text;
    Ymd date;
  } cases[] = {
      {"15.03.2007", {2007, 3, 15}},    {"1.3.2007", {2007, 3, 1}},
      {"01.03.2007", {2007, 3, 1}},     {" 15 . 03 . 2007 ", {2007, 3, 15}},
      {"15.03.2007.", {2007, 3, 15}},   {"15.03.07", {2007, 3, 15}},
      {"15.03.7", {2007, 3, 15}},       {"15.03.99", {1999, 3, 15}},
      {"15.03.0007", {7, 3, 15}},       {"15.03.007", {7, 3, 15}},
      {"15.03", {thisYear, 3, 15}},     {"29.02.2000", {2000, 2, 29}},
      {"29.02.2024", {2024, 2, 29}},    {"31.12.9999", {9999, 12, 31}},
      {"01.01.0001", {1, 1, 1}},        {"1.1.1800", {1800, 1, 1}},
      {"0031.0012.2024", {2024, 12, 31}},
  };
  for (const auto& c : cases) {
    // The start value lies far outside the valid dates, so a call that reports success without
    // storing a result fails the next check. In the table, years of one or two digits are placed
    // in a century, 07 in 2007 and 99 in 1999, while "007" and "0007" mean year 7.
    TDateTime v = -1e9;
    EXPECT_TRUE(TryStrToDate(c.text, v)) << c.text;
    EXPECT_EQ(EncodeDate(c.date.y, c.date.m, c.date.d), v) << c.text;
    EXPECT_EQ(EncodeDate(c.date.y, c.date.m, c.date.d), StrToDate(c.text)) << c.text;
  }
}

// Spaces around the parts are allowed, but a tab, another separator, an empty part, a fifth year
// digit or a time after the date make the whole text invalid. The message must quote the text
// unchanged.
TEST(DateTime, BadDatesRaise) {
  const char* cases[] = {"",           "15",          "15.",         "15.03.",
                         "32.01.2007", "29.02.1900",  "29.02.2100",  "29.02.2023",
                         "15.13.2007", "0.03.2007",   "15/03/2007",  "15-03-2007",
                         "abc",        "15.03.2007x", "15.03.20071", "-1.03.2007",
                         "15.03.2007 12:00", "15.03.0000", "15..03.2007", "\t15.03.2007"};
  for (const char* text : cases) {
    TDateTime v = 123;
    EXPECT_FALSE(TryStrToDate(text, v)) << text;
    EXPECT_EQ(123, v);
    EXPECT_THROW_MSG(StrToDate(text), EConvertError,
                     "'" + std::string(text) + "' не является датой");
  }
}

TEST(DateTime, ParseTimes) {
  struct Case {
    const char* text;
    int h, n, s, ms;
  } cases[] = {
      {"9:05", 9, 5, 0, 0},        {"09:05:07", 9, 5, 7, 0},    {"9", 9, 0, 0, 0},
      {"0:00", 0, 0, 0, 0},        {"23:59:59", 23, 59, 59, 0}, {" 9 : 05 ", 9, 5, 0, 0},
      {"12:30:15,5", 12, 30, 15, 500}, {"12:30:15,25", 12, 30, 15, 250},
      {"12:30:15,999", 12, 30, 15, 999}, {"9:05 PM", 21, 5, 0, 0},
      {"9:05 am", 9, 5, 0, 0},     {"12 AM", 0, 0, 0, 0},       {"12:00 PM", 12, 0, 0, 0},
      {"PM 1:30", 13, 30, 0, 0},
  };
  // Digits after the comma are a decimal fraction of a second, so ",5" is 500 ms and ",25" is 250
  // ms. PM adds 12 hours except to 12 itself, 12 AM is hour 0, and the marker may stand before the
  // time.
  for (const auto& c : cases) {
    TDateTime v = -1;
    EXPECT_TRUE(TryStrToTime(c.text, v)) << c.text;
    EXPECT_EQ(EncodeTime(c.h, c.n, c.s, c.ms), v) << c.text;
    EXPECT_EQ(EncodeTime(c.h, c.n, c.s, c.ms), StrToTime(c.text)) << c.text;
  }
}

// With a marker the hour must be 1 to 12, so "13 PM" and "0 AM" are refused. A fraction may have
// one to three digits, and a separator with nothing after it is an error.
TEST(DateTime, BadTimesRaise) {
  const char* cases[] = {"",       "24:00",    "12:60",     "12:30:60",       "12:",
                         "12:30:", "1:2:3:4",  "13 PM",     "0 AM",           "12:30:15,1234",
                         "12:30:15,", "12.30", "x",         "12:30 x",        "-1:00",
                         "15.03.2007 12:30"};
  for (const char* text : cases) {
    TDateTime v = 123;
    EXPECT_FALSE(TryStrToTime(text, v)) << text;
    EXPECT_EQ(123, v);
    EXPECT_THROW_MSG(StrToTime(text), EConvertError,
                     "'" + std::string(text) + "' не является временем");
  }
}

TEST(DateTime, ParseDateTimes) {
  struct Case {
    const char* text;
    TDateTime value;
  } cases[] = {
      {"15.03.2007 12:30", EncodeDateTime(2007, 3, 15, 12, 30, 0, 0)},
      {"15.03.2007 9:05:07", EncodeDateTime(2007, 3, 15, 9, 5, 7, 0)},
      {"15.03.2007  9", EncodeDateTime(2007, 3, 15, 9, 0, 0, 0)},
      {"15.03.2007", EncodeDate(2007, 3, 15)},
      {"15.03.2007 ", EncodeDate(2007, 3, 15)},
      {"12:30", EncodeTime(12, 30, 0, 0)},
      {"01.01.1800 06:00", EncodeDateTime(1800, 1, 1, 6, 0, 0, 0)},
      {"29.12.1899 18:00:00", -1.75},
  };
  // Either part may be missing: a date alone means midnight, and a time alone gives just the
  // fraction, which is that time on day 0. On a day before 1899's end the parsed time must be
  // subtracted, so 29.12.1899 18:00 gives -1.75.
  for (const auto& c : cases) {
    TDateTime v = 123;
    EXPECT_TRUE(TryStrToDateTime(c.text, v)) << c.text;
    EXPECT_EQ(c.value, v) << c.text;
  }
  // The date has to come first, and a bad part spoils the whole: a valid date followed by hour 25
  // is not accepted as the date alone.
  const char* bad[] = {"", "x", "15.03.2007 25:00", "15.03.2007 12:30 x", "15.03.2007x",
                       "32.03.2007 12:00", "12:30 15.03.2007"};
  for (const char* text : bad) {
    TDateTime v = 123;
    EXPECT_FALSE(TryStrToDateTime(text, v)) << text;
    EXPECT_EQ(123, v);
    EXPECT_THROW_MSG(StrToDateTime(text), EConvertError,
                     "'" + std::string(text) + "' не является датой и временем");
  }
}

// The cases are whole seconds because the standard text carries no milliseconds. Equality is
// exact, so parsing must arrive at the same double as EncodeDateTime, also for days before 1899
// and at both ends of the range.
TEST(DateTime, TextRoundTrip) {
  const TDateTime cases[] = {EncodeDateTime(2007, 3, 15, 9, 5, 7, 0),
                             EncodeDateTime(2024, 2, 29, 23, 59, 59, 0),
                             EncodeDate(2000, 1, 1),
                             EncodeDateTime(1800, 6, 30, 12, 0, 1, 0),
                             EncodeDateTime(1, 1, 1, 0, 0, 1, 0),
                             EncodeDateTime(9999, 12, 31, 23, 59, 59, 0)};
  for (const TDateTime v : cases) EXPECT_EQ(v, StrToDateTime(DateTimeToStr(v))) << v;
}

}  // namespace
}  // namespace kr::plat
