#include "storage/base/packed_dates.h"

namespace kr {

ETimeError::~ETimeError() = default;
ETimeLimitError::~ETimeLimitError() = default;

namespace {

constexpr std::int32_t kDaysIn400Years = 146097;
constexpr std::int32_t kDaysIn100Years = 36524;
constexpr std::int32_t kDaysIn4Years = 1461;

constexpr bool LeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

constexpr int MonthLength(int year, int month) {
  constexpr int kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && LeapYear(year) ? 29 : kLengths[month - 1];
}

constexpr std::int32_t DaysOf(TPackedDate date) {
  const int year = date.Century * 100 + date.Year;
  const std::int64_t y = year - 1;  // -1 for year 0, which the formula below still handles
  std::int64_t days = (y / 400) * kDaysIn400Years + ((y % 400) / 100) * kDaysIn100Years +
                      ((y % 100) / 4) * kDaysIn4Years + (y % 4) * 365;
  for (int month = 1; month < date.Month && month <= 12; ++month) {
    days += MonthLength(year, month);
  }
  return static_cast<std::int32_t>(days + date.Day - 1);
}

constexpr std::int32_t kDayLimit = DaysOf(kLargestPackedDate);

}  // namespace

TPackedDate EncodePackedDate(int year, int month, int day) {
  const auto y = static_cast<std::uint16_t>(year);
  return TPackedDate{static_cast<std::uint8_t>(y / 100), static_cast<std::uint8_t>(y % 100),
                     static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day)};
}

std::int32_t PackedDateToDays(TPackedDate date) { return DaysOf(date); }

std::int32_t DayLimit() { return kDayLimit; }

TPackedDate DaysToPackedDate(std::int32_t days) {
  if (days == 0) return kZeroPackedDate;
  if (days < 0) throw ETimeLimitError("Days <= 0");
  if (days >= kDayLimit) throw ETimeLimitError("Days > DayLimit");
  std::int32_t t = days;
  int year = 1 + 400 * (t / kDaysIn400Years);
  t %= kDaysIn400Years;
  // The last day of a 400-year cycle (and of a leap 4-year run) gives quotient 4: it belongs to
  // the preceding century (year) as its extra day.
  int c = t / kDaysIn100Years;
  t %= kDaysIn100Years;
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

TPackedDate DateTimeToPackedDate(plat::TDateTime value) {
  int year = 0, month = 0, day = 0;
  plat::DecodeDate(value, year, month, day);
  return EncodePackedDate(year, month, day);
}

int PackedDateYear(TPackedDate date) { return date.Century * 100 + date.Year; }

TEventRec DateTimeToEvent(plat::TDateTime value) {
  if (value == 0) return TEventRec{};
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  plat::DecodeDateTime(value, year, month, day, hour, minute, second, msec);
  return EncodeEventRec(year, month, day, hour, minute, second);
}

int EventRecYear(const TEventRec& event) { return PackedDateYear(event.Date); }

TEventRec EncodeEventRec(int year, int month, int day, int hour, int minute, int second) {
  return TEventRec{EncodePackedDate(year, month, day), static_cast<std::uint8_t>(hour),
                   static_cast<std::uint8_t>(minute), static_cast<std::uint8_t>(second)};
}

std::int64_t EventToSeconds(const TEventRec& event) {
  const std::int64_t days = PackedDateToDays(event.Date);
  return ((days * 24 + event.Hour) * 60 + event.Minute) * 60 + event.Second;
}

}  // namespace kr
