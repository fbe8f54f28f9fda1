/*
 * Turns calendar dates and times into text and back, with "#" for an unknown part in both
 * directions. The two Parse functions work on a parser's position and put it back when they fail,
 * so the next reader starts from the same place. StrToEvent and StrToTimeRec depend on this: they
 * try the date first, then the time.
 */
#include "storage/base/calendar_text.h"

#include <array>
#include <string>
#include <vector>

#include "platform/numconv.h"

namespace kr {

namespace {

// The first index is the form, 0 for the nominative and 1 for the genitive used after a day; the
// second is the month less one.
constexpr std::array<std::array<std::string_view, 12>, 2> kMonthNames = {{
    {"январь", "февраль", "март", "апрель", "май", "июнь", "июль", "август", "сентябрь",
     "октябрь", "ноябрь", "декабрь"},
    {"января", "февраля", "марта", "апреля", "мая", "июня", "июля", "августа", "сентября",
     "октября", "ноября", "декабря"},
}};

// The year as a plain number, or its two bytes when either is unknown.
std::string YearText(TPackedDate date) {
  if (date.Century == kUnknownDatePart || date.Year == kUnknownDatePart) {
    return DatePartToStr(date.Century, 2) + DatePartToStr(date.Year, 2);
  }
  return std::to_string(PackedDateYear(date));
}

// One part taken from the end of a year text: "#" alone when the text ends with it, otherwise
// the last two characters at most, stopping before a "#". The part is removed from the text.
std::string_view TakeYearPart(std::string_view& text) {
  // The text must not be empty, since back() is read. "2024" gives "24", then "20"; "20#" gives
  // "#", then "20"; "#5" gives "5", then "#".
  std::size_t length = 1;
  if (text.back() != '#') {
    while (length < 2 && length < text.size() && text[text.size() - length - 1] != '#') ++length;
  }
  const std::string_view part = text.substr(text.size() - length);
  text.remove_suffix(length);
  return part;
}

// Pops the parser's saved position when a reader leaves, going back to it unless told to keep
// the position (a part that does not convert raises through here too).
class TSavedPosition {
 public:
  explicit TSavedPosition(TKRParser& parser) : FParser(parser) { FParser.SavePos(); }
  ~TSavedPosition() { FParser.RestorePos(FKeep); }
  TSavedPosition(const TSavedPosition&) = delete;
  TSavedPosition& operator=(const TSavedPosition&) = delete;
  void Keep() { FKeep = true; }

 private:
  TKRParser& FParser;
  bool FKeep = false;
};

// Day, month, hour and minute may end at their separator or at a space; year and second end only
// at a space.
const std::vector<std::string> kDayDelimiters = {".", " "};
const std::vector<std::string> kTimeDelimiters = {":", " "};
const std::vector<std::string> kLastDelimiters = {" "};

[[noreturn]] void RaiseNotRecognised() { RaiseError("Ошибка перевода"); }

}  // namespace

std::string DatePartToStr(std::uint8_t part, int width) {
  if (part == kUnknownDatePart) return "#";
  std::string text = std::to_string(part);
  if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), '0');
  return text;
}

std::string TimePartToStr(std::uint8_t part) {
  return part == kUnknownDatePart ? std::string("#") : std::to_string(part);
}

std::string PackedDateToStr(TPackedDate date) {
  return DatePartToStr(date.Day, 2) + "." + DatePartToStr(date.Month, 2) + "." + YearText(date);
}

// Parts are not padded, unlike the day and month of a date: 9 hours, 5 minutes and 0 seconds give
// "9:5:0".
std::string TimeRecToStr(TTimeRec time) {
  return TimePartToStr(time.Hour) + ":" + TimePartToStr(time.Minute) + ":" +
         TimePartToStr(time.Second);
}

std::string EventRecToStr(const TEventRec& event) {
  return PackedDateToStr(event.Date) + " " + TimeRecToStr(EventRecTime(event));
}

std::string_view MonthName(int form, int month) {
  if (form < 0 || form > 1) return RaiseCaseOutOfRange("AForm");
  if (month == kUnknownDatePart) return "#";
  if (month < 1 || month > 12) RaiseTimeLimit("некорректная дата");
  return kMonthNames[form][month - 1];
}

// With form 1, day 5, month 3, century 20 and year 24, exactness 0 gives "20 век", 1 gives "2024
// г.", 2 gives "марта 2024 г." and any other value "05 марта 2024 г.".
std::string PackedDateToStrByExactness(TPackedDate date, int form, TEventExactness exactness) {
  switch (exactness) {
    case 0:
      return DatePartToStr(date.Century, 1) + " век";
    case 1:
      return YearText(date) + " г.";
    case 2:
      return std::string(MonthName(form, date.Month)) + " " + YearText(date) + " г.";
    default:
      return DatePartToStr(date.Day, 2) + " " + std::string(MonthName(form, date.Month)) + " " +
             YearText(date) + " г.";
  }
}

std::uint8_t StrToDatePart(std::string_view text) {
  if (text == "#") return kUnknownDatePart;
  return static_cast<std::uint8_t>(plat::StrToInt(text));
}

bool ParseDateText(TKRParser& parser, TPackedDate& date) {
  date = kZeroPackedDate;
  TSavedPosition saved(parser);
  const std::string& whole = parser.Text();
  // A colon with no dot anywhere in the text means there is no date; without this test "12:30"
  // would be taken as a day and fail to convert.
  if (whole.find('.') == std::string::npos && whole.find(':') != std::string::npos) return false;

  // Parts collect in a local, so the caller's date stays zero if a later part is missing or
  // raises.
  TPackedDate read = kZeroPackedDate;
  const std::string dayText = parser.ReadUntil(kDayDelimiters);
  if (dayText.empty()) return false;
  read.Day = StrToDatePart(dayText);
  // Month and year may be left out and stay 0, so "5" gives just day 5; after a dot, though, an
  // empty part fails the whole date.
  if (parser.SkipChars(".") > 0) {
    const std::string monthText = parser.ReadUntil(kDayDelimiters);
    if (monthText.empty()) return false;
    read.Month = StrToDatePart(monthText);
    if (parser.SkipChars(".") > 0) {
      const std::string yearText = parser.ReadUntil(kLastDelimiters);
      if (yearText.empty()) return false;
      std::string_view rest = yearText;
      // The year goes first because parts are cut from the end; "7" leaves nothing for the
      // century, which becomes 0.
      read.Year = StrToDatePart(TakeYearPart(rest));
      // Characters before the century's part are passed over ("12007" is century 20, year 7).
      read.Century = rest.empty() ? 0 : StrToDatePart(TakeYearPart(rest));
    }
  }
  date = read;
  saved.Keep();
  return true;
}

bool ParseTimeText(TKRParser& parser, TTimeRec& time) {
  time = kZeroTimeRec;
  TSavedPosition saved(parser);
  TTimeRec read = kZeroTimeRec;
  const std::string hourText = parser.ReadUntil(kTimeDelimiters);
  if (hourText.empty()) return false;
  read.Hour = StrToDatePart(hourText);
  // Minutes and seconds may be left out too: "9:5" gives hour 9, minute 5, second 0.
  if (parser.SkipChars(":") > 0) {
    const std::string minuteText = parser.ReadUntil(kTimeDelimiters);
    if (minuteText.empty()) return false;
    read.Minute = StrToDatePart(minuteText);
    if (parser.SkipChars(":") > 0) {
      const std::string secondText = parser.ReadUntil(kLastDelimiters);
      if (secondText.empty()) return false;
      read.Second = StrToDatePart(secondText);
    }
  }
  time = read;
  saved.Keep();
  return true;
}

TPackedDate StrToPackedDate(std::string_view text) {
  TKRParser parser;
  parser.SetText(std::string(text));
  TPackedDate date;
  if (!ParseDateText(parser, date)) RaiseNotRecognised();
  return date;
}

TTimeRec StrToTimeRec(std::string_view text) {
  TKRParser parser;
  parser.SetText(std::string(text));
  TPackedDate scratch;
  // The date is read only to step over it; when there is none the position is unchanged and the
  // time is read from there.
  ParseDateText(parser, scratch);
  parser.SkipSpaces();
  TTimeRec time;
  if (!ParseTimeText(parser, time)) RaiseNotRecognised();
  return time;
}

TEventRec StrToEvent(std::string_view text) {
  TKRParser parser;
  parser.SetText(std::string(text));
  TPackedDate date;
  const bool hasDate = ParseDateText(parser, date);
  parser.SkipSpaces();
  TTimeRec time;
  const bool hasTime = ParseTimeText(parser, time);
  // One half is enough, the other staying zero: "12:30" gives a zero date, while "9", tried as a
  // date first, gives day 9 with a zero time.
  if (!hasDate && !hasTime) RaiseNotRecognised();
  return MakeEventRec(date, time);
}

}  // namespace kr
