// Date and time routines of the run-time library over TDateTime.
//
// TDateTime is a double: the whole part counts days since 30.12.1899, the fraction is the time of
// day. Before that date the whole part is negative and the fraction still counts forward from
// midnight: -1.25 is 29.12.1899 06:00 (and -0.25 is the same moment as 0.25). Decoding rounds to
// the millisecond first, so a value a hair below midnight reads as 00:00:00.000 of the next day,
// never as 24:00. Valid values run from 01.01.0001 to 31.12.9999 23:59:59.999; routines that
// decode a value outside that range (or a NaN) raise EConvertError.
//
// Texts follow fixed Russian conventions: date "dd.mm.yyyy", time "hh:nn:ss", month and day names
// in Russian (1251).
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace kr::plat {

using TDateTime = double;

inline constexpr int HoursPerDay = 24;
inline constexpr int MinsPerHour = 60;
inline constexpr int SecsPerMin = 60;
inline constexpr int MSecsPerSec = 1000;
inline constexpr int SecsPerDay = 86400;
inline constexpr int MSecsPerDay = 86400000;

inline constexpr TDateTime MinDateTime = -693593.0;         // 01.01.0001 00:00:00
inline constexpr TDateTime MaxDateTime = 2958465.99999999;  // 31.12.9999 23:59:59.999
inline constexpr TDateTime UnixDateDelta = 25569.0;         // 01.01.1970

// The fixed locale. Formats use FormatDateTime's specifiers.
inline constexpr std::string_view ShortDateFormat = "dd.mm.yyyy";
inline constexpr std::string_view LongDateFormat = "d mmmm yyyy 'г.'";
inline constexpr std::string_view ShortTimeFormat = "hh:nn";
inline constexpr std::string_view LongTimeFormat = "hh:nn:ss";
inline constexpr char DateSeparator = '.';
inline constexpr char TimeSeparator = ':';
// A two-digit year in a date text falls within this many years before the current year or the
// years after it up to a century.
inline constexpr int TwoDigitYearCenturyWindow = 50;

// Name tables, [0] = January / Sunday. The long month names are the standalone (nominative)
// forms; a month written next to a day number takes the genitive (see FormatDateTime).
inline constexpr std::array<std::string_view, 12> ShortMonthNames = {
    "янв", "фев", "мар", "апр", "май", "июн", "июл", "авг", "сен", "окт", "ноя", "дек"};
inline constexpr std::array<std::string_view, 12> LongMonthNames = {
    "Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
    "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
inline constexpr std::array<std::string_view, 12> GenitiveMonthNames = {
    "января", "февраля", "марта",    "апреля",  "мая",    "июня",
    "июля",   "августа", "сентября", "октября", "ноября", "декабря"};
inline constexpr std::array<std::string_view, 7> ShortDayNames = {"Вс", "Пн", "Вт", "Ср",
                                                                  "Чт", "Пт", "Сб"};
inline constexpr std::array<std::string_view, 7> LongDayNames = {
    "воскресенье", "понедельник", "вторник", "среда", "четверг", "пятница", "суббота"};

// Calendar facts (proleptic Gregorian).
bool IsLeapYear(int year);
// Raises EConvertError for a month outside 1..12.
int DaysInAMonth(int year, int month);

// Encoding: years 1..9999, months 1..12, days within the month; hours 0..23, minutes and seconds
// 0..59, milliseconds 0..999. The Try forms answer false instead of raising EConvertError.
bool TryEncodeDate(int year, int month, int day, TDateTime& date);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& time);
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec);

// Decoding, rounded to the millisecond.
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec);
void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& min,
                    int& sec, int& msec);

// 1 = Sunday .. 7 = Saturday.
int DayOfWeek(TDateTime value);
// ISO: 1 = Monday .. 7 = Sunday.
int DayOfTheWeek(TDateTime value);

// The local clock.
TDateTime Now();
TDateTime Date();  // today at midnight
TDateTime Time();  // the time of day alone

// The date at midnight / the time of day alone (both of the millisecond-rounded value).
TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);

// Moves by whole months (or years), keeping the time of day; a day past the end of the target
// month becomes its last day (31.01 + 1 month = 28.02 or 29.02).
TDateTime IncMonth(TDateTime value, int numberOfMonths = 1);
TDateTime IncYear(TDateTime value, int numberOfYears = 1);
// Moves by whole days, keeping the time of day (also across 30.12.1899).
TDateTime IncDay(TDateTime value, int numberOfDays = 1);

// Unix time: seconds since 01.01.1970 00:00 UTC. With returnUTC / inputIsUTC set (the default)
// the TDateTime is taken as UTC; otherwise it is local time in the process's time zone.
// DateTimeToUnix drops the milliseconds (rounds down), so it gives the same second as
// DecodeTime. The timespec forms carry the fraction for file time stamps (st_mtim, utimensat);
// nanoseconds are cut to whole milliseconds.
TDateTime UnixToDateTime(std::int64_t seconds, bool returnUTC = true);
TDateTime UnixToDateTime(const timespec& time, bool returnUTC = true);
std::int64_t DateTimeToUnix(TDateTime value, bool inputIsUTC = true);
timespec DateTimeToTimespec(TDateTime value, bool inputIsUTC = true);

// The 32-bit packed file date of folder listings: bits 0-4 seconds / 2, 5-10 minutes, 11-15
// hours, 16-20 day, 21-24 month, 25-31 years since 1980. Dates outside 1980..2107 give 0;
// FileDateToDateTime raises EConvertError for a stamp that is no valid date and time.
std::int32_t DateTimeToFileDate(TDateTime value);
TDateTime FileDateToDateTime(std::int32_t fileDate);

// Formats a value. Specifiers (letter case does not matter; a run of one letter is one
// specifier):
//   c       ShortDateFormat, then a blank and LongTimeFormat unless the time is exactly 0:00
//   d dd    day (dd with a leading zero); ddd dddd short and long day name;
//   ddddd   ShortDateFormat; dddddd LongDateFormat
//   m mm    month (mm with a leading zero); mmm short month name; mmmm long month name, in the
//           genitive ("марта") when the format also holds a day number (d or dd)
//   yy yyyy two- and four-digit year
//   h hh    hour; n nn minute (m or mm right after an hour specifier is a minute too);
//   s ss    second; z zzz milliseconds; t tt ShortTimeFormat / LongTimeFormat
//   am/pm a/p ampm   12-hour clock with the marker ("am/pm" and "a/p" keep the letter case
//           written in the format)
//   / :     date and time separators; "text" 'text' copied as written
// Anything else is copied. An empty format means "c".
std::string FormatDateTime(std::string_view format, TDateTime value);
inline void DateTimeToString(std::string& result, std::string_view format, TDateTime value) {
  result = FormatDateTime(format, value);
}

std::string DateToStr(TDateTime value);      // "15.03.2007"
std::string TimeToStr(TDateTime value);      // "09:05:00"
std::string DateTimeToStr(TDateTime value);  // "15.03.2007 09:05:00", or "15.03.2007" at 0:00

// Parsing. A date is day.month[.year] with one or more digits each; a missing year is the current
// year, a year of one or two digits falls into the century window. A time is hour[:min[:sec
// [,fraction]]] with an optional AM or PM marker. Blanks around the parts are allowed; nothing
// else may follow. StrToDateTime takes a date, a date followed by a time, or a time alone. A text
// that does not parse raises EConvertError ("'%s' не является датой" and the like); the Try
// forms answer false and leave the value alone.
bool TryStrToDate(std::string_view text, TDateTime& value);
bool TryStrToTime(std::string_view text, TDateTime& value);
bool TryStrToDateTime(std::string_view text, TDateTime& value);
TDateTime StrToDate(std::string_view text);
TDateTime StrToTime(std::string_view text);
TDateTime StrToDateTime(std::string_view text);

}  // namespace kr::plat
