/*
 * Converts a date kept as a double of days since 30.12.1899 to and from calendar fields, Unix
 * time, packed file dates and text. Decoding passes through a Stamp, a whole day plus a
 * non-negative time of day, and calendar arithmetic works on that. Before day 0 the fraction still
 * counts forward in time, so the double is day minus time there; code that shifts a moment goes
 * through the linear millisecond scale or FromStamp instead of adding fractions. Formatter writes
 * text and Scanner reads it, both with the same separators.
 */
#include "platform/datetime.h"

#include "platform/exception.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace kr::plat {
namespace {

// Held in 64 bits so that products of days and milliseconds fit: the last valid day is already
// about 2.6e14 ms.
constexpr std::int64_t kMSecsPerDay = MSecsPerDay;
// Day numbers relative to 30.12.1899 of the first and the last valid day.
constexpr std::int64_t kMinDay = -693593;  // 01.01.0001
constexpr std::int64_t kMaxDay = 2958465;  // 31.12.9999
// Days from 01.01.0001 (counted as day 1) to 30.12.1899.
constexpr std::int64_t kDateDelta = 693594;
// The day number of 01.01.1970, which links the two epochs.
constexpr std::int64_t kUnixDays = 25569;

constexpr int kMonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                   {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// C++ division truncates toward zero, which would put moments before an epoch into the wrong unit.
// Here -1 divided by 1000 is -1, so the remainder the callers compute, -1 - (-1 * 1000) = 999, is
// not negative.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// A decoded moment: the day relative to 30.12.1899 and the milliseconds into that day.
struct Stamp {
  std::int64_t Day = 0;
  std::int64_t MSec = 0;
};

// Rounds to the millisecond, then takes the whole part (toward zero) as the day and the absolute
// rest as the time of day, as the run-time library always has.
bool TryToStamp(TDateTime value, Stamp& stamp) {
  // NaN and infinities must go before the conversion to an integer, and the 1e17 bound below keeps
  // that conversion defined for huge finite values.
  if (!std::isfinite(value)) return false;
  const double scaled = std::nearbyint(value * kMSecsPerDay);
  if (std::fabs(scaled) > 1e17) return false;
  const auto ms = static_cast<std::int64_t>(scaled);
  // For -1.25 the scaled value is -108000000, so the day is -1 and the rest 21600000 ms: 06:00 on
  // 29.12.1899. Both 0.25 and -0.25 give 06:00 on day 0. Since rounding came first, a time within
  // half a millisecond of midnight moves to the next day instead of showing as 24:00.
  stamp.Day = ms / kMSecsPerDay;
  stamp.MSec = std::llabs(ms % kMSecsPerDay);
  return stamp.Day >= kMinDay && stamp.Day <= kMaxDay;
}

[[noreturn]] void RaiseInvalidValue(TDateTime value) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  throw EConvertError("Invalid date and time value " + std::string(buf, res.ptr));
}

Stamp ToStamp(TDateTime value) {
  Stamp stamp;
  if (!TryToStamp(value, stamp)) RaiseInvalidValue(value);
  return stamp;
}

// The inverse of TryToStamp. The time is subtracted on negative days, so day -1 at 06:00 becomes
// -1.25; adding it would give -0.75, which decodes as 18:00 on day 0.
TDateTime FromStamp(const Stamp& stamp) {
  const double day = static_cast<double>(stamp.Day);
  const double time = static_cast<double>(stamp.MSec) / kMSecsPerDay;
  return stamp.Day >= 0 ? day + time : day - time;
}

// Milliseconds on one continuous scale (0 = 30.12.1899 00:00), for arithmetic across that date.
std::int64_t ToLinear(const Stamp& stamp) {
  // Unlike the double, this scale rises steadily with time: day -1 at 06:00 is -86400000 +
  // 21600000 = -64800000.
  return stamp.Day * kMSecsPerDay + stamp.MSec;
}

constexpr std::int64_t kMinLinear = kMinDay * kMSecsPerDay;
constexpr std::int64_t kMaxLinear = (kMaxDay + 1) * kMSecsPerDay - 1;

bool TryFromLinear(std::int64_t linear, TDateTime& value) {
  if (linear < kMinLinear || linear > kMaxLinear) return false;
  Stamp stamp;
  // Rounding the day down keeps MSec within 0..86399999 for moments before day 0 as well, which
  // FromStamp relies on.
  stamp.Day = FloorDiv(linear, kMSecsPerDay);
  stamp.MSec = linear - stamp.Day * kMSecsPerDay;
  value = FromStamp(stamp);
  return true;
}

const char kDateEncodeError[] = "Invalid argument to date encode";
const char kTimeEncodeError[] = "Invalid argument to time encode";

// Peels off 400-, 100-, 4- and 1-year blocks, then walks the months. The day must lie within
// kMinDay..kMaxDay, so that t starts at zero or above and the divisions need no floor.
void DayToDate(std::int64_t day, int& year, int& month, int& dayOfMonth) {
  constexpr std::int64_t kD1 = 365, kD4 = kD1 * 4 + 1, kD100 = kD4 * 25 - 1, kD400 = kD100 * 4 + 1;
  std::int64_t t = day + kDateDelta - 1;  // 0 = 01.01.0001
  std::int64_t y = 1 + (t / kD400) * 400;
  t %= kD400;
  std::int64_t i = t / kD100;
  t %= kD100;
  // The last day of a 400-year cycle falls past four equal centuries and belongs to the fourth.
  // For 31.12.2000 t is 146096 here, which divides into 4 and 0; it is put back as 3 and 36524.
  // The same happens below for the last day of a leap year, where 4 and 0 become 3 and 365, giving
  // year 1601 + 300 + 96 + 3 = 2000.
  if (i == 4) {
    i = 3;
    t += kD100;
  }
  y += i * 100;
  y += (t / kD4) * 4;
  t %= kD4;
  i = t / kD1;
  t %= kD1;
  if (i == 4) {
    i = 3;
    t += kD1;
  }
  y += i;
  year = static_cast<int>(y);
  const int* lengths = kMonthDays[IsLeapYear(year) ? 1 : 0];
  int m = 0;
  while (t >= lengths[m]) {
    t -= lengths[m];
    ++m;
  }
  month = m + 1;
  dayOfMonth = static_cast<int>(t) + 1;
}

void MSecToTime(std::int64_t msec, int& hour, int& min, int& sec, int& ms) {
  hour = static_cast<int>(msec / 3600000);
  min = static_cast<int>(msec / 60000 % 60);
  sec = static_cast<int>(msec / 1000 % 60);
  ms = static_cast<int>(msec % 1000);
}

// Needs a date that passed IsValidDate, as the month indexes the table. For 01.01.1970: 1969 * 365
// + 492 - 19 + 4 + 1 - 693594 = 25569, which is kUnixDays.
std::int64_t DateToDay(int year, int month, int day) {
  const int* lengths = kMonthDays[IsLeapYear(year) ? 1 : 0];
  std::int64_t dayOfYear = day;
  for (int m = 0; m < month - 1; ++m) dayOfYear += lengths[m];
  const std::int64_t y = year - 1;
  return y * 365 + y / 4 - y / 100 + y / 400 + dayOfYear - kDateDelta;
}

bool IsValidDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= kMonthDays[IsLeapYear(year) ? 1 : 0][month - 1];
}

bool IsValidTime(int hour, int min, int sec, int msec) {
  return hour >= 0 && hour < HoursPerDay && min >= 0 && min < MinsPerHour && sec >= 0 &&
         sec < SecsPerMin && msec >= 0 && msec < MSecsPerSec;
}

int CurrentYear() {
  int year, month, day;
  DecodeDate(Now(), year, month, day);
  return year;
}

// ---- Unix time ----

constexpr std::int64_t kUnixEpochMSec = kUnixDays * kMSecsPerDay;

// Takes msec in 0..999, which both callers ensure, and raises EConvertError when the moment falls
// outside years 1 to 9999.
TDateTime FromUnix(std::int64_t seconds, std::int64_t msec, bool returnUTC) {
  constexpr std::int64_t kMinSeconds = (kMinDay - kUnixDays) * SecsPerDay;
  constexpr std::int64_t kMaxSeconds = (kMaxDay + 1 - kUnixDays) * SecsPerDay - 1;
  // The range is a day wider at each end because the local offset can move a moment across the
  // limit; the exact check comes later in either branch. The bound also keeps seconds * 1000 from
  // overflowing.
  if (seconds < kMinSeconds - SecsPerDay || seconds > kMaxSeconds + SecsPerDay)
    throw EConvertError("Unix time " + std::to_string(seconds) + " is out of the date range");
  if (!returnUTC) {
    const auto t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    TDateTime date, time;
    if (localtime_r(&t, &tm) == nullptr ||
        !TryEncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, date))
      throw EConvertError("Unix time " + std::to_string(seconds) + " is out of the date range");
    // A leap second reads as the last second of its minute.
    TryEncodeTime(tm.tm_hour, tm.tm_min, tm.tm_sec > 59 ? 59 : tm.tm_sec,
                  static_cast<int>(msec), time);
    // The same sign rule as FromStamp, since the parts were encoded separately.
    return date >= 0 ? date + time : date - time;
  }
  TDateTime value;
  if (!TryFromLinear(seconds * 1000 + msec + kUnixEpochMSec, value))
    throw EConvertError("Unix time " + std::to_string(seconds) + " is out of the date range");
  return value;
}

// Seconds since the Unix epoch (rounded down) and the milliseconds past that second.
void ToUnix(TDateTime value, bool inputIsUTC, std::int64_t& seconds, std::int64_t& msec) {
  const Stamp stamp = ToStamp(value);
  if (inputIsUTC) {
    const std::int64_t linear = ToLinear(stamp) - kUnixEpochMSec;
    // One millisecond before the epoch linear is -1, which gives second -1 and 999 ms; truncation
    // would give second 0 and -1 ms.
    seconds = FloorDiv(linear, 1000);
    msec = linear - seconds * 1000;
    return;
  }
  int year, month, day, hour, min, sec, ms;
  DayToDate(stamp.Day, year, month, day);
  MSecToTime(stamp.MSec, hour, min, sec, ms);
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = min;
  tm.tm_sec = sec;
  // A negative value makes mktime work out for itself whether daylight saving time applies at that
  // local time.
  tm.tm_isdst = -1;
  errno = 0;
  const std::time_t t = std::mktime(&tm);
  // -1 is also the proper result for the second before the epoch, so only errno, cleared before
  // the call, tells a failure from that moment.
  if (t == static_cast<std::time_t>(-1) && errno != 0)
    throw EConvertError("Local time " + DateTimeToStr(value) + " has no Unix time");
  seconds = t;
  msec = ms;
}

// ---- Formatting ----

char UpperAscii(char c) {
  // Folds only a-z, so the bytes of Cyrillic text pass through unchanged in any encoding that
  // keeps them above ASCII.
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (UpperAscii(text[i]) != UpperAscii(prefix[i])) return false;
  return true;
}

// The run of the character at pos (exactly that character): its length.
std::size_t RunLength(std::string_view format, std::size_t pos) {
  std::size_t end = pos + 1;
  while (end < format.size() && format[end] == format[pos]) ++end;
  return end - pos;
}

// Whether a format holds a day number (d or dd outside quotes): then a long month name is
// written in the genitive, as Russian dates are ("15 марта 2007").
bool HasDayNumber(std::string_view format) {
  std::size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    if (c == '"' || c == '\'') {
      // Skips quoted text the way Append does, including an unclosed quote that runs to the end,
      // so a quoted d does not switch the month to the genitive.
      const std::size_t close = format.find(c, i + 1);
      i = close == std::string_view::npos ? format.size() : close + 1;
    } else if (c == 'd' || c == 'D') {
      const std::size_t n = RunLength(format, i);
      // Three or more are day names or nested formats, not a number: "d MMMM" qualifies, "dddd,
      // MMMM" does not.
      if (n <= 2) return true;
      i += n;
    } else {
      ++i;
    }
  }
  return false;
}

class Formatter {
 public:
  // An object serves one Run, since that moves the result out and the 12-hour flag is not reset.
  explicit Formatter(TDateTime value) : value_(value) {}

  std::string Run(std::string_view format) {
    if (format.empty()) format = "c";
    Append(format);
    return std::move(out_);
  }

 private:
  // Decodes on first use, so a format made only of literals never raises, even for a value outside
  // the date range. The calendar and clock fields mean nothing until this has run.
  const Stamp& Get() {
    if (!decoded_) {
      stamp_ = ToStamp(value_);
      DayToDate(stamp_.Day, year_, month_, day_);
      MSecToTime(stamp_.MSec, hour_, min_, sec_, msec_);
      decoded_ = true;
    }
    return stamp_;
  }

  // Pads with zeros but never cuts: 7 with two digits is "07", 12 with one digit stays "12".
  void Number(int n, std::size_t digits) {
    std::string s = std::to_string(n);
    if (s.size() < digits) out_.append(digits - s.size(), '0');
    out_ += s;
  }

  // 0 is Sunday and 6 is Saturday: day 0, 30.12.1899, gives 693594 % 7 = 6. The sum is at least 1
  // for a valid day, so the remainder is not negative.
  int DayOfWeekIndex() { return static_cast<int>((Get().Day + kDateDelta) % 7); }

  // Whether the next hour specifier runs on a 12-hour clock: an am/pm marker follows before the
  // next hour specifier.
  bool TwelveHourAhead(std::string_view format, std::size_t pos) {
    // Quoted text is stepped over, so letters in a literal count neither as a marker nor as an
    // hour.
    bool quoted = false;
    char quote = 0;
    for (std::size_t p = pos; p < format.size(); ++p) {
      const char c = format[p];
      if (quoted) {
        if (c == quote) quoted = false;
        continue;
      }
      if (c == '"' || c == '\'') {
        quoted = true;
        quote = c;
      } else if (c == 'h' || c == 'H') {
        return false;
      } else if (c == 'a' || c == 'A') {
        const std::string_view rest = format.substr(p);
        return StartsWithIgnoreCase(rest, "am/pm") || StartsWithIgnoreCase(rest, "a/p") ||
               StartsWithIgnoreCase(rest, "ampm");
      }
    }
    return false;
  }

  void Append(std::string_view format) {
    // Nested formats (c, ddddd, t ...) go one level deep, no further.
    if (level_ >= 2) return;
    ++level_;
    // Worked out for each level, so a nested LongDateFormat chooses its month form by its own day
    // number and not by the outer format. The level limit also ends the recursion if a nested
    // format refers to itself.
    const bool genitive = HasDayNumber(format);
    char lastToken = 0;
    std::size_t i = 0;
    while (i < format.size()) {
      const char starter = format[i];
      char token = UpperAscii(starter);
      if (token >= 'A' && token <= 'Z') {
        // In "hh:mm" the second part means minutes. Separators and quoted text leave lastToken
        // alone, so the rule holds across them; the token stored is then N, so a later m is the
        // month again.
        if (token == 'M' && lastToken == 'H') token = 'N';
        lastToken = token;
      }
      switch (token) {
        case 'Y': {
          const std::size_t n = RunLength(format, i);
          Get();
          if (n <= 2)
            Number(year_ % 100, 2);
          else
            Number(year_, 4);
          i += n;
          break;
        }
        case 'M': {
          const std::size_t n = RunLength(format, i);
          Get();
          if (n <= 2)
            Number(month_, n);
          else if (n == 3)
            out_ += ShortMonthNames[month_ - 1];
          else
            out_ += genitive ? GenitiveMonthNames[month_ - 1] : LongMonthNames[month_ - 1];
          i += n;
          break;
        }
        case 'D': {
          const std::size_t n = RunLength(format, i);
          Get();
          if (n <= 2)
            Number(day_, n);
          else if (n == 3)
            out_ += ShortDayNames[DayOfWeekIndex()];
          else if (n == 4)
            out_ += LongDayNames[DayOfWeekIndex()];
          else if (n == 5)
            Append(ShortDateFormat);
          else
            Append(LongDateFormat);
          i += n;
          break;
        }
        case 'H': {
          const std::size_t n = RunLength(format, i);
          Get();
          i += n;
          // The marker usually stands after the hour, so it has to be found before the hour is
          // written. Once set, the flag stays for the rest of the run, nested formats included.
          // With "h:nn am/pm", 15:04 becomes "3:04 pm" and 00:04 becomes "12:04 am".
          if (TwelveHourAhead(format, i)) use12Hour_ = true;
          int h = hour_;
          if (use12Hour_) {
            if (h == 0)
              h = 12;
            else if (h > 12)
              h -= 12;
          }
          Number(h, n > 2 ? 2 : n);
          break;
        }
        case 'N': {
          const std::size_t n = RunLength(format, i);
          Get();
          Number(min_, n > 2 ? 2 : n);
          i += n;
          break;
        }
        case 'S': {
          const std::size_t n = RunLength(format, i);
          Get();
          Number(sec_, n > 2 ? 2 : n);
          i += n;
          break;
        }
        case 'Z': {
          const std::size_t n = RunLength(format, i);
          Get();
          Number(msec_, n > 3 ? 3 : n);
          i += n;
          break;
        }
        case 'T': {
          const std::size_t n = RunLength(format, i);
          Append(n == 1 ? ShortTimeFormat : LongTimeFormat);
          i += n;
          break;
        }
        case 'C': {
          const std::size_t n = RunLength(format, i);
          Append(ShortDateFormat);
          // A value at midnight, after rounding to the millisecond, is written as a date alone.
          if (Get().MSec != 0) {
            out_ += ' ';
            Append(LongTimeFormat);
          }
          i += n;
          break;
        }
        case 'A': {
          const std::string_view rest = format.substr(i);
          if (StartsWithIgnoreCase(rest, "am/pm")) {
            Get();
            // The marker is cut from the format itself and so keeps its letter case: "AM/PM" gives
            // "PM", "am/pm" gives "pm".
            out_ += rest.substr(hour_ >= 12 ? 3 : 0, 2);
            use12Hour_ = true;
            i += 5;
          } else if (StartsWithIgnoreCase(rest, "a/p")) {
            Get();
            out_ += rest.substr(hour_ >= 12 ? 2 : 0, 1);
            use12Hour_ = true;
            i += 3;
          } else if (StartsWithIgnoreCase(rest, "ampm")) {
            // The Russian locale has no day-half markers of its own.
            use12Hour_ = true;
            i += 4;
          } else {
            out_ += starter;
            ++i;
          }
          break;
        }
        case '/':
          out_ += DateSeparator;
          ++i;
          break;
        case ':':
          out_ += TimeSeparator;
          ++i;
          break;
        case '"':
        case '\'': {
          // Only the same kind of quote closes the literal, so an apostrophe can stand inside
          // double quotes. Without a closing quote the rest of the format is literal.
          const std::size_t close = format.find(starter, i + 1);
          if (close == std::string_view::npos) {
            out_ += format.substr(i + 1);
            i = format.size();
          } else {
            out_ += format.substr(i + 1, close - i - 1);
            i = close + 1;
          }
          break;
        }
        default:
          out_ += starter;
          ++i;
          break;
      }
    }
    --level_;
  }

  TDateTime value_;
  bool decoded_ = false;
  Stamp stamp_;
  int year_ = 0, month_ = 0, day_ = 0, hour_ = 0, min_ = 0, sec_ = 0, msec_ = 0;
  bool use12Hour_ = false;
  int level_ = 0;
  std::string out_;
};

// ---- Parsing ----

class Scanner {
 public:
  // Keeps a view, so the text must outlive the scanner. A step that fails consumes at most the
  // blanks before it, which lets callers try alternatives one after another.
  explicit Scanner(std::string_view text) : text_(text) {}

  bool AtEnd() const { return pos_ >= text_.size(); }

  void Blanks() {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
  }

  // A run of digits after blanks. Reading stops once the number reaches four digits' worth, so
  // an overlong run leaves digits behind and fails the caller's next step.
  bool Number(int& number, int& length) {
    Blanks();
    std::size_t p = pos_;
    int n = 0;
    while (p < text_.size() && text_[p] >= '0' && text_[p] <= '9' && n < 1000) {
      n = n * 10 + (text_[p] - '0');
      ++p;
    }
    if (p == pos_) return false;
    length = static_cast<int>(p - pos_);
    pos_ = p;
    number = n;
    return true;
  }

  bool Char(char c) {
    Blanks();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  bool Word(std::string_view word) {
    Blanks();
    if (!StartsWithIgnoreCase(text_.substr(pos_), word)) return false;
    pos_ += word.size();
    return true;
  }

  // Fraction digits right at the position, as milliseconds: "5" is 500, "25" is 250.
  bool Fraction(int& msec) {
    std::size_t p = pos_;
    int n = 0;
    // Reads up to one digit beyond the three allowed, so that a fourth is seen and the fraction
    // refused. Leading zeros count: "05" is 50 ms.
    while (p < text_.size() && text_[p] >= '0' && text_[p] <= '9' && p - pos_ < 4) {
      n = n * 10 + (text_[p] - '0');
      ++p;
    }
    const std::size_t digits = p - pos_;
    if (digits == 0 || digits > 3) return false;
    for (std::size_t k = digits; k < 3; ++k) n *= 10;
    msec = n;
    pos_ = p;
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

bool ScanDate(Scanner& sc, TDateTime& date) {
  int n1, l1, n2, l2;
  // The order is day, then month, whatever ShortDateFormat says; n1 and n2 are swapped back in the
  // TryEncodeDate call.
  if (!sc.Number(n1, l1) || !sc.Char(DateSeparator) || !sc.Number(n2, l2)) return false;
  int year;
  if (sc.Char(DateSeparator)) {
    int l3;
    if (!sc.Number(year, l3)) return false;
    // The number of digits decides, not the value: "07" gets a century, while "0007" is the year
    // 7.
    if (l3 <= 2) {
      // The two-digit year lands in the hundred years that start at centuryBase. With a current
      // year of 2007 and a window of 50 the base is 1957: "60" becomes 1960, while "30" first
      // becomes 1930, lies below the base and moves to 2030.
      const int centuryBase = CurrentYear() - TwoDigitYearCenturyWindow;
      year += centuryBase / 100 * 100;
      if (year < centuryBase) year += 100;
    }
  } else {
    year = CurrentYear();
  }
  // One more separator after a full year is accepted, and trailing blanks are consumed so that the
  // callers' AtEnd test holds.
  sc.Char(DateSeparator);
  sc.Blanks();
  return TryEncodeDate(year, n2, n1, date);
}

bool ScanTime(Scanner& sc, TDateTime& time) {
  int baseHour = -1;
  // The half-day marker may stand before or after the time, but not both: after a leading one the
  // second is not read and the callers' AtEnd test fails.
  if (sc.Word("AM"))
    baseHour = 0;
  else if (sc.Word("PM"))
    baseHour = 12;
  // Only the hour is required; "15" alone reads as 15:00.
  int hour, min = 0, sec = 0, msec = 0, len;
  if (!sc.Number(hour, len)) return false;
  if (sc.Char(TimeSeparator)) {
    if (!sc.Number(min, len)) return false;
    if (sc.Char(TimeSeparator)) {
      if (!sc.Number(sec, len)) return false;
      if (sc.Char(',') && !sc.Fraction(msec)) return false;
    }
  }
  if (baseHour < 0) {
    if (sc.Word("AM"))
      baseHour = 0;
    else if (sc.Word("PM"))
      baseHour = 12;
  }
  // With a marker the hour must be 1..12. 12 counts as 0 first, so 12 AM is 0 and 12 PM is 12,
  // while 3 PM is 15.
  if (baseHour >= 0) {
    if (hour == 0 || hour > 12) return false;
    if (hour == 12) hour = 0;
    hour += baseHour;
  }
  sc.Blanks();
  return TryEncodeTime(hour, min, sec, msec, time);
}

[[noreturn]] void RaiseParse(const char* what, std::string_view text) {
  // The callers pass the noun in the instrumental case, which the Russian phrase requires.
  throw EConvertError("'" + std::string(text) + "' не является " + what);
}

}  // namespace

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInAMonth(int year, int month) {
  if (month < 1 || month > 12) throw EConvertError(kDateEncodeError);
  return kMonthDays[IsLeapYear(year) ? 1 : 0][month - 1];
}

// On failure the output is left untouched, as in TryEncodeTime; callers must check the result
// before using it.
bool TryEncodeDate(int year, int month, int day, TDateTime& date) {
  if (!IsValidDate(year, month, day)) return false;
  date = static_cast<double>(DateToDay(year, month, day));
  return true;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& time) {
  if (!IsValidTime(hour, min, sec, msec)) return false;
  time = static_cast<double>(((hour * 60 + min) * 60 + sec) * 1000 + msec) / kMSecsPerDay;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime date;
  if (!TryEncodeDate(year, month, day, date)) throw EConvertError(kDateEncodeError);
  return date;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime time;
  if (!TryEncodeTime(hour, min, sec, msec, time)) throw EConvertError(kTimeEncodeError);
  return time;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec) {
  const TDateTime date = EncodeDate(year, month, day);
  const TDateTime time = EncodeTime(hour, min, sec, msec);
  return date >= 0 ? date + time : date - time;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  DayToDate(ToStamp(value).Day, year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec) {
  MSecToTime(ToStamp(value).MSec, hour, min, sec, msec);
}

void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& min,
                    int& sec, int& msec) {
  const Stamp stamp = ToStamp(value);
  DayToDate(stamp.Day, year, month, day);
  MSecToTime(stamp.MSec, hour, min, sec, msec);
}

int DayOfWeek(TDateTime value) {
  return static_cast<int>((ToStamp(value).Day + kDateDelta) % 7) + 1;
}

// Counts from Monday as 1 to Sunday as 7, where DayOfWeek counts from Sunday as 1. Day 0, a
// Saturday, is 6 here and 7 there.
int DayOfTheWeek(TDateTime value) {
  return static_cast<int>((ToStamp(value).Day + kDateDelta - 1) % 7) + 1;
}

TDateTime Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return UnixToDateTime(ts, false);
}

// Date and Time each read the clock, so a pair of calls can straddle midnight; decode a single Now
// when both parts must agree.
TDateTime Date() {
  return DateOf(Now());
}

TDateTime Time() {
  return TimeOf(Now());
}

TDateTime DateOf(TDateTime value) {
  return static_cast<double>(ToStamp(value).Day);
}

// The result is never negative: -1.25 gives 0.25, while DateOf gives -1. Before day 0 the two
// therefore do not simply add up to the value.
TDateTime TimeOf(TDateTime value) {
  return static_cast<double>(ToStamp(value).MSec) / kMSecsPerDay;
}

TDateTime IncMonth(TDateTime value, int numberOfMonths) {
  Stamp stamp = ToStamp(value);
  int year, month, day;
  DayToDate(stamp.Day, year, month, day);
  // Counts months from year 0 so that one floor division handles carries both ways. 31.01.2007
  // plus one month is 24085, which is year 2007 and month 2; the day is then cut to 28. The time
  // of day stays in the stamp.
  const std::int64_t months = std::int64_t{year} * 12 + (month - 1) + numberOfMonths;
  const std::int64_t newYear = FloorDiv(months, 12);
  if (newYear < 1 || newYear > 9999) throw EConvertError(kDateEncodeError);
  year = static_cast<int>(newYear);
  month = static_cast<int>(months - newYear * 12) + 1;
  const int length = DaysInAMonth(year, month);
  if (day > length) day = length;
  stamp.Day = DateToDay(year, month, day);
  return FromStamp(stamp);
}

TDateTime IncYear(TDateTime value, int numberOfYears) {
  const std::int64_t months = std::int64_t{numberOfYears} * 12;
  // A larger shift cannot end within years 1 to 9999, and the bound makes the narrowing to int
  // lossless.
  if (months > 10000 * 12 || months < -10000 * 12) throw EConvertError(kDateEncodeError);
  return IncMonth(value, static_cast<int>(months));
}

TDateTime IncDay(TDateTime value, int numberOfDays) {
  TDateTime result;
  // Going through the linear scale keeps the time of day across day 0: 0.25 less one day is
  // -64800000 ms, which becomes -1.25, still 06:00. Plain subtraction would give -0.75, which is
  // 18:00.
  if (!TryFromLinear(ToLinear(ToStamp(value)) + std::int64_t{numberOfDays} * kMSecsPerDay, result))
    throw EConvertError(kDateEncodeError);
  return result;
}

TDateTime UnixToDateTime(std::int64_t seconds, bool returnUTC) {
  return FromUnix(seconds, 0, returnUTC);
}

TDateTime UnixToDateTime(const timespec& time, bool returnUTC) {
  // Normalise first so that a fraction outside 0..999999999 ns still lands on the right second.
  const std::int64_t carry = FloorDiv(time.tv_nsec, 1000000000);
  // For tv_nsec = -1 the carry is -1 and nsec 999999999, so the result is 999 ms into the previous
  // second. Anything finer than a millisecond is dropped.
  const std::int64_t nsec = time.tv_nsec - carry * 1000000000;
  return FromUnix(static_cast<std::int64_t>(time.tv_sec) + carry, nsec / 1000000, returnUTC);
}

std::int64_t DateTimeToUnix(TDateTime value, bool inputIsUTC) {
  std::int64_t seconds, msec;
  ToUnix(value, inputIsUTC, seconds, msec);
  return seconds;
}

// ToUnix gives msec in 0..999 even before the epoch, so tv_nsec stays within a second as timespec
// requires.
timespec DateTimeToTimespec(TDateTime value, bool inputIsUTC) {
  std::int64_t seconds, msec;
  ToUnix(value, inputIsUTC, seconds, msec);
  timespec ts{};
  ts.tv_sec = static_cast<std::time_t>(seconds);
  ts.tv_nsec = static_cast<long>(msec * 1000000);
  return ts;
}

std::int32_t DateTimeToFileDate(TDateTime value) {
  int year, month, day, hour, min, sec, msec;
  DecodeDateTime(value, year, month, day, hour, min, sec, msec);
  // The year has seven bits counted from 1980; a year outside them yields 0 instead of an
  // exception.
  if (year < 1980 || year > 2107) return 0;
  const std::uint32_t time =
      static_cast<std::uint32_t>((sec >> 1) | (min << 5) | (hour << 11));
  // Seconds are stored halved, so an odd one is lost: 15.03.2007 12:30:15 packs to date 13935 and
  // time 25543 and reads back as 12:30:14.
  const std::uint32_t date =
      static_cast<std::uint32_t>(day | (month << 5) | ((year - 1980) << 9));
  return static_cast<std::int32_t>((date << 16) | time);
}

TDateTime FileDateToDateTime(std::int32_t fileDate) {
  // From 2044 on the packed value is negative as a signed number; the unsigned form keeps the
  // shift from dragging sign bits into the date.
  const auto bits = static_cast<std::uint32_t>(fileDate);
  const int date = static_cast<int>(bits >> 16);
  const int time = static_cast<int>(bits & 0xFFFF);
  TDateTime d, t;
  // Bit fields can hold impossible values such as month 0 or minute 63, so both halves are
  // validated. The 0 that DateTimeToFileDate gives for an unsupported year has month 0 and raises
  // here.
  if (!TryEncodeDate((date >> 9) + 1980, (date >> 5) & 15, date & 31, d) ||
      !TryEncodeTime(time >> 11, (time >> 5) & 63, (time & 31) * 2, 0, t))
    throw EConvertError("Invalid file date " + std::to_string(bits));
  return d + t;
}

std::string FormatDateTime(std::string_view format, TDateTime value) {
  return Formatter(value).Run(format);
}

std::string DateToStr(TDateTime value) {
  return FormatDateTime("ddddd", value);
}

std::string TimeToStr(TDateTime value) {
  return FormatDateTime("tt", value);
}

std::string DateTimeToStr(TDateTime value) {
  return FormatDateTime("c", value);
}

bool TryStrToDate(std::string_view text, TDateTime& value) {
  Scanner sc(text);
  TDateTime date;
  // The whole text must be used up; trailing characters make it fail, and value then keeps its old
  // content.
  if (!ScanDate(sc, date) || !sc.AtEnd()) return false;
  value = date;
  return true;
}

bool TryStrToTime(std::string_view text, TDateTime& value) {
  Scanner sc(text);
  TDateTime time;
  if (!ScanTime(sc, time) || !sc.AtEnd()) return false;
  value = time;
  return true;
}

bool TryStrToDateTime(std::string_view text, TDateTime& value) {
  Scanner sc(text);
  TDateTime date, time = 0;
  // The time is optional after a date, and stays 0 when absent.
  if (ScanDate(sc, date) && (sc.AtEnd() || (ScanTime(sc, time) && sc.AtEnd()))) {
    value = date >= 0 ? date + time : date - time;
    return true;
  }
  // Starts again from the beginning of the text, now as a time alone; the result is then a bare
  // fraction on day 0.
  return TryStrToTime(text, value);
}

TDateTime StrToDate(std::string_view text) {
  TDateTime value;
  if (!TryStrToDate(text, value)) RaiseParse("датой", text);
  return value;
}

TDateTime StrToTime(std::string_view text) {
  TDateTime value;
  if (!TryStrToTime(text, value)) RaiseParse("временем", text);
  return value;
}

TDateTime StrToDateTime(std::string_view text) {
  TDateTime value;
  if (!TryStrToDateTime(text, value)) RaiseParse("датой и временем", text);
  return value;
}

}  // namespace kr::plat
