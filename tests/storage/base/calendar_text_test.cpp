#include "storage/base/calendar_text.h"

#include <gtest/gtest.h>

#include <random>

#include "base/calendar_print.h"
#include "storage/base/exactness.h"
#include "support/text_print.h"

namespace kr {
namespace {

TEST(CalendarTextTest, WrittenForms) {
  struct Case {
    TPackedDate date;
    const char* text;
  };
  const Case dates[] = {
      {EncodePackedDate(2007, 3, 15), "15.03.2007"},
      {kZeroPackedDate, "01.01.1"},
      {TPackedDate{20, 7, 3, 255}, "#.03.2007"},    // an unknown day
      {TPackedDate{20, 255, 3, 15}, "15.03.20#"},   // an unknown year of the century
      {TPackedDate{255, 7, 3, 15}, "15.03.#07"},    // an unknown century
      {TPackedDate{20, 7, 255, 15}, "15.#.2007"},
      {kLargestPackedDate, "31.12.#99"},            // century 255 is written as unknown
      {EncodePackedDate(100, 1, 1), "01.01.100"},
  };
  for (const Case& c : dates) EXPECT_TEXT_EQ(c.text, PackedDateToStr(c.date));

  EXPECT_TEXT_EQ("9:5:0", TimeRecToStr(TTimeRec{9, 5, 0}));
  EXPECT_TEXT_EQ("23:59:59", TimeRecToStr(TTimeRec{23, 59, 59}));
  EXPECT_TEXT_EQ("#:30:#", TimeRecToStr(TTimeRec{255, 30, 255}));
  EXPECT_TEXT_EQ("15.03.2007 9:5:0", EventRecToStr(EncodeEventRec(2007, 3, 15, 9, 5, 0)));
  EXPECT_TEXT_EQ("#", DatePartToStr(255, 2));
  EXPECT_TEXT_EQ("007", DatePartToStr(7, 3));
  EXPECT_TEXT_EQ("123", DatePartToStr(123, 2));
  EXPECT_TEXT_EQ("0", TimePartToStr(0));
}

TEST(CalendarTextTest, MonthNamesAndTextByExactness) {
  EXPECT_TEXT_EQ("январь", MonthName(0, 1));
  EXPECT_TEXT_EQ("декабря", MonthName(1, 12));
  EXPECT_TEXT_EQ("#", MonthName(0, 255));
  EXPECT_THROW_MSG(MonthName(0, 0), ETimeLimitError, "некорректная дата");
  EXPECT_THROW_MSG(MonthName(1, 13), ETimeLimitError, "некорректная дата");
  EXPECT_THROW_MSG(MonthName(2, 1), EKRException, "CASE OUT OF RANGE: AForm");

  struct Case {
    TPackedDate date;
    int form;
    TEventExactness exactness;
    const char* text;
  };
  const TPackedDate march15 = EncodePackedDate(2007, 3, 15);
  const Case cases[] = {
      {march15, 0, etnCentury, "20 век"},
      {EncodePackedDate(2000, 1, 1), 0, etnCentury, "20 век"},
      {EncodePackedDate(2099, 12, 31), 0, etnCentury, "20 век"},
      {march15, 0, etnYear, "2007 г."},
      {march15, 0, etnMonth, "март 2007 г."},
      {march15, 1, etnMonth, "марта 2007 г."},
      {march15, 1, etnDay, "15 марта 2007 г."},
      {march15, 0, etnSecond, "15 март 2007 г."},
      {EncodePackedDate(2007, 3, 5), 1, etnDay, "05 марта 2007 г."},
      // Unknown parts are numbers here, but for the month's name.
      {TPackedDate{20, 7, 3, 255}, 1, etnDay, "255 марта 2007 г."},
      {TPackedDate{20, 255, 255, 1}, 1, etnMonth, "# 2255 г."},
      {kLargestPackedDate, 0, etnCentury, "255 век"},
  };
  for (const Case& c : cases) {
    EXPECT_TEXT_EQ(c.text, PackedDateToStrByExactness(c.date, c.form, c.exactness));
  }
}

TEST(CalendarTextTest, DatesFromText) {
  struct Case {
    const char* text;
    TPackedDate date;
  };
  const Case cases[] = {
      {"15.03.2007", TPackedDate{20, 7, 3, 15}},
      {"15.03.07", TPackedDate{0, 7, 3, 15}},
      {"15", TPackedDate{0, 1, 1, 15}},       // a day alone: January of year 1
      {"15.03", TPackedDate{0, 1, 3, 15}},
      {"15..03...2007", TPackedDate{20, 7, 3, 15}},
      {"#.03.2007", TPackedDate{20, 7, 3, 255}},
      {"15.#.2007", TPackedDate{20, 7, 255, 15}},
      {"15.03.20#", TPackedDate{20, 255, 3, 15}},
      {"15.03.#07", TPackedDate{255, 7, 3, 15}},
      {"15.03.2#7", TPackedDate{255, 7, 3, 15}},
      {"15.03.#", TPackedDate{0, 255, 3, 15}},
      {"15.03.12007", TPackedDate{20, 7, 3, 15}},  // characters before the century are ignored
      {"15.03.2007 12:30", TPackedDate{20, 7, 3, 15}},
      {"31.02.2007", TPackedDate{20, 7, 2, 31}},   // not tested for validity
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(StrToPackedDate(c.text), c.date);
  }
  for (const char* text : {"15.03.", "", ".03.2007", " 15.03.2007", "12:30", "15. 03.2007"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW_MSG(StrToPackedDate(text), EKRException, "Ошибка перевода");
  }
  // A part that is neither "#" nor an integer raises the integer conversion error.
  for (const char* text : {"abc", "1x.03.2007", "15.03.20x7"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(StrToPackedDate(text), EConvertError);
  }
}

TEST(CalendarTextTest, TimesAndEventsFromText) {
  EXPECT_EQ(StrToTimeRec("9:5"), (TTimeRec{9, 5, 0}));
  EXPECT_EQ(StrToTimeRec("12:30:45"), (TTimeRec{12, 30, 45}));
  EXPECT_EQ(StrToTimeRec("15.03.2007 12:30"), (TTimeRec{12, 30, 0}));  // the date is passed over
  EXPECT_EQ(StrToTimeRec("#:30"), (TTimeRec{255, 30, 0}));
  EXPECT_EQ(StrToTimeRec("25:61:99"), (TTimeRec{25, 61, 99}));  // not tested for validity
  for (const char* text : {"", "12", "15.03.2007", "15.03.2007 "}) {
    SCOPED_TRACE(text);
    EXPECT_THROW_MSG(StrToTimeRec(text), EKRException, "Ошибка перевода");
  }

  EXPECT_EQ(StrToEvent("12:30"), MakeEventRec(kZeroPackedDate, TTimeRec{12, 30, 0}));
  EXPECT_EQ(StrToEvent("15.03.2007"), EncodeEventRec(2007, 3, 15, 0, 0, 0));
  EXPECT_EQ(StrToEvent("15.03.2007   9:5:7"), EncodeEventRec(2007, 3, 15, 9, 5, 7));
  EXPECT_EQ(StrToEvent("15"), EncodeEventRec(1, 1, 15, 0, 0, 0));
  EXPECT_THROW_MSG(StrToEvent(""), EKRException, "Ошибка перевода");
  EXPECT_THROW(StrToEvent("abc"), EConvertError);  // the day part is read first
  EXPECT_THROW(StrToEvent("15.03.2007 ab:30"), EConvertError);
}

TEST(CalendarTextTest, ReadersLeaveTheParserWhereTheyStopped) {
  TKRParser parser;
  parser.SetText("15.03.2007 12:30 rest");
  TPackedDate date;
  ASSERT_TRUE(ParseDateText(parser, date));
  EXPECT_EQ(date, EncodePackedDate(2007, 3, 15));
  EXPECT_EQ(parser.Position(), 11);
  parser.SkipSpaces();
  TTimeRec time;
  ASSERT_TRUE(ParseTimeText(parser, time));
  EXPECT_EQ(time, (TTimeRec{12, 30, 0}));
  EXPECT_EQ(parser.Position(), 17);

  // False: back to where it started, the value zero.
  parser.SetText("15.03. x");
  date = EncodePackedDate(2000, 1, 1);
  EXPECT_FALSE(ParseDateText(parser, date));
  EXPECT_EQ(date, kZeroPackedDate);
  EXPECT_EQ(parser.Position(), 1);
  parser.SetText("9: x");
  EXPECT_FALSE(ParseTimeText(parser, time));
  EXPECT_EQ(time, kZeroTimeRec);
  EXPECT_EQ(parser.Position(), 1);
  // A part that raises leaves the position too, and no saved position behind.
  parser.SetText("1x.2");
  EXPECT_THROW(ParseDateText(parser, date), EConvertError);
  EXPECT_EQ(parser.Position(), 1);
  parser.SetPosition(3);
  EXPECT_EQ(parser.RestorePos(false), 1);  // the stack was empty: nothing of the reader's left
}

TEST(CalendarTextTest, DatePartsFromText) {
  EXPECT_EQ(StrToDatePart("#"), 255);
  EXPECT_EQ(StrToDatePart("07"), 7);
  EXPECT_EQ(StrToDatePart("300"), 44);  // the low byte
  EXPECT_THROW(StrToDatePart("##"), EConvertError);
  EXPECT_THROW(StrToDatePart(""), EConvertError);
}

// Every written form reads back as the same record, unknown parts included. The year text holds
// at most four digits for the reader (a fifth is passed over), so dates are drawn from years
// 1..9999 and from century 255, which is written as unknown.
TEST(CalendarTextTest, WrittenTextsReadBack) {
  std::mt19937 random(2007);
  auto byte = [&](int low, int high) {
    return static_cast<std::uint8_t>(std::uniform_int_distribution<int>(low, high)(random));
  };
  auto maybeUnknown = [&](std::uint8_t part) { return byte(0, 9) == 0 ? std::uint8_t{255} : part; };
  for (int i = 0; i < 20000; ++i) {
    TEventRec event;
    event.Date.Century = byte(0, 9) == 0 ? std::uint8_t{255} : byte(0, 99);
    event.Date.Year = maybeUnknown(byte(0, 99));
    if (event.Date.Century == 0 && event.Date.Year == 0) event.Date.Year = 1;
    event.Date.Month = maybeUnknown(byte(0, 99));
    event.Date.Day = maybeUnknown(byte(0, 254));
    event.Hour = maybeUnknown(byte(0, 254));
    event.Minute = maybeUnknown(byte(0, 254));
    event.Second = maybeUnknown(byte(0, 254));
    const std::string text = EventRecToStr(event);
    SCOPED_TRACE(text);
    ASSERT_EQ(StrToEvent(text), event);
    ASSERT_EQ(StrToPackedDate(PackedDateToStr(event.Date)), event.Date);
    ASSERT_EQ(StrToTimeRec(TimeRecToStr(EventRecTime(event))), EventRecTime(event));
  }
  // Year 0 of century 0 is written "0" and reads as year 0.
  EXPECT_EQ(StrToPackedDate(PackedDateToStr(TPackedDate{0, 0, 5, 5})), (TPackedDate{0, 0, 5, 5}));
}

}  // namespace
}  // namespace kr
