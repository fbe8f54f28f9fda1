// The time scales: each preset's pair and captions, alignment of each kind (days, weeks,
// quarters, months of different lengths), negative cell indexes, the pair rule, every label
// style and the guards against a zero pixel rate and out-of-range pixels.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "charts/gantt/time_scales.h"
#include "platform/datetime.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/test_font.h"

namespace kr::test {
namespace {

TDateTime Day(int year, int month, int day) { return plat::EncodeDate(year, month, day); }

std::string CellText(TScaleInfo& scale, int index) {
  std::string text;
  scale.GetCellText(index, text);
  return text;
}

// Scales recalculated without a canvas: one pixel per label, unless a fixed width is given.
void Prepare(TScaleInfo& scale, TDateTime start, TDateTime end, std::int32_t fixed = 0) {
  scale.StartDate = start;
  scale.EndDate = end;
  scale.FixedCellWidth = fixed;
  scale.Recalc();
}

struct TPresetCase {
  int Preset;
  const char* Caption;
  const char* Upper;  // cell 0's text from 15.05.2007 10:37
  const char* Lower;
};

TEST(GanttTimeScales, EachPresetMakesItsPairWithCaptionsAndTexts) {
  const TPresetCase cases[] = {
      {tsMinutes, "Минуты", "Втр 15 Май, 10", "30"},
      {tsHoursPrec, "Часы точно", "Чтв 17 Май '07", "10"},
      {tsHours, "Часы", "Чтв 17 Май '07", "6"},
      {tsDays, "Дни", "14 Май 2007", "Чтв"},
      {tsDays2, "По два дня", "Май 2007", "16"},
      {tsDays7, "Недели", "Май 2007", "14"},
      {tsMonthsQuart, "Месяцы и кварталы", "2 кв 2007", "Май"},
      {tsMonthsHalf, "Месяцы и полугодия", "1 п 2007", "5"},
      {tsQuartYear, "Кварталы", "2007", "2 кв"},
      {tsHalfYear, "Полугодия", "2007", "1 п"},
  };
  const TDateTime start = Day(2007, 5, 15) + plat::EncodeTime(10, 37, 0, 0);
  for (const TPresetCase& c : cases) {
    SCOPED_TRACE(c.Preset);
    std::unique_ptr<TScaleInfo> upper, lower;
    ASSERT_TRUE(CreateScalePreset(c.Preset, upper, lower));
    EXPECT_EQ(ScalePresetCaption(c.Preset), c.Caption);
    ApplyScalePair(*upper, *lower, nullptr, start, start + 30);
    EXPECT_EQ(CellText(*upper, 0), c.Upper);
    EXPECT_EQ(CellText(*lower, 0), c.Lower);
    EXPECT_EQ(upper->PixelsPerDay, lower->PixelsPerDay);
  }
  std::unique_ptr<TScaleInfo> upper, lower;
  EXPECT_FALSE(CreateScalePreset(10, upper, lower));
  EXPECT_EQ(upper, nullptr);
  EXPECT_EQ(ScalePresetCaption(10), "");
}

TEST(GanttTimeScales, KindCaptions) {
  std::string text;
  TScaleInfoMinutes().GetCaption(text);
  EXPECT_EQ(text, "По 15 минут");
  TScaleInfoHours(0, 1).GetCaption(text);
  EXPECT_EQ(text, "Часы");
  TScaleInfoDays(0, 1).GetCaption(text);
  EXPECT_EQ(text, "Дни");
  TScaleInfoMonths(0, 1).GetCaption(text);
  EXPECT_EQ(text, "Месяцы");
}

// A start on Friday 1 June 2007: day cells start at midnight two days on, cells -2 and -1 are
// 1 and 2 June; the week that holds the start begins on Monday 28 May.
TEST(GanttTimeScales, DaysAndWeeksAlignFromMondayFirstJanuary1900) {
  TScaleInfoDays days(0, 1);
  Prepare(days, Day(2007, 6, 1), Day(2007, 7, 1), 10);
  EXPECT_EQ(days.AlignedStart, Day(2007, 6, 3));
  EXPECT_EQ(CellText(days, -2), "1");
  EXPECT_EQ(CellText(days, -1), "2");
  std::int32_t first = 0, last = 0;
  days.GetCellRange(0, 25, first, last);
  EXPECT_EQ(first, -2);
  EXPECT_EQ(last, 1);  // 2.5 days in: the cell -2 + 2.5 rounds up to 1
  std::int32_t left = 0, right = 0;
  days.GetCellSpan(-2, left, right);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(right, 10);

  struct TWeekCase {
    TDateTime Start;
    TDateTime Aligned;
    TDateTime WeekOfStart;  // the date of the cell that holds the start
    int IndexOfStart;
  };
  const TWeekCase weeks[] = {
      {Day(2007, 6, 1), Day(2007, 5, 28), Day(2007, 5, 28), 0},  // Friday
      {Day(2007, 6, 2), Day(2007, 6, 4), Day(2007, 5, 28), -1},  // Saturday
      {Day(2007, 6, 3), Day(2007, 6, 4), Day(2007, 5, 28), -1},  // Sunday
      {Day(2007, 6, 4), Day(2007, 6, 4), Day(2007, 6, 4), 0},    // Monday
  };
  for (const TWeekCase& c : weeks) {
    SCOPED_TRACE(plat::FormatDateTime("dd.mm.yyyy", c.Start));
    TScaleInfoDays week(0, 7);
    Prepare(week, c.Start, c.Start + 60, 70);
    EXPECT_EQ(week.AlignedStart, c.Aligned);
    EXPECT_EQ(plat::DayOfTheWeek(week.AlignedStart), 1);
    EXPECT_EQ(week.CellDate(c.IndexOfStart), c.WeekOfStart);
    week.GetCellRange(0, 0, first, last);
    EXPECT_EQ(first, c.IndexOfStart);
  }
}

TEST(GanttTimeScales, MonthsQuartersAndHalfYears) {
  // Quarters over a range from February: cell 0 is the first quarter of that year.
  TScaleInfoMonths quarters(4, 3);
  Prepare(quarters, Day(2008, 2, 10), Day(2008, 12, 1), 84);
  EXPECT_EQ(quarters.AlignedStart, Day(2008, 1, 1));
  EXPECT_EQ(CellText(quarters, 0), "1 кв 2008");
  EXPECT_EQ(CellText(quarters, 1), "2 кв 2008");
  EXPECT_EQ(CellText(quarters, -1), "4 кв 2007");
  // The end: the quarter boundary after the end's month count, plus one month.
  EXPECT_EQ(quarters.AlignedEnd, Day(2009, 2, 1));
  TScaleInfoMonths halves(6, 6);
  Prepare(halves, Day(2008, 8, 10), Day(2008, 12, 1), 10);
  EXPECT_EQ(halves.AlignedStart, Day(2008, 7, 1));
  EXPECT_EQ(CellText(halves, 0), "2 п 2008");

  // One pixel per day: a month cell is as wide as its month is long.
  TScaleInfoMonths months(1, 1);
  Prepare(months, Day(2007, 1, 1), Day(2007, 12, 31), 28);
  EXPECT_EQ(months.PixelsPerDay, 1.0);
  std::int32_t left = 0, right = 0;
  months.GetCellSpan(1, left, right);
  EXPECT_EQ(right - left, 28);  // February
  months.GetCellSpan(2, left, right);
  EXPECT_EQ(right - left, 31);  // March
  EXPECT_EQ(left, 59);
  std::int32_t first = 0, last = 0;
  months.GetCellRange(59, 100, first, last);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(last, 4);  // April holds day 100; one more as the rule counts
}

TEST(GanttTimeScales, MinutesAndHoursAlignToTheirCells) {
  TScaleInfoMinutes minutes;
  const TDateTime start = Day(2007, 6, 1) + plat::EncodeTime(10, 37, 0, 0);
  Prepare(minutes, start, start + 1, 10);
  EXPECT_NEAR(minutes.AlignedStart, Day(2007, 6, 1) + plat::EncodeTime(10, 30, 0, 0), 1e-9);
  EXPECT_EQ(minutes.PixelsPerDay, 960.0);
  EXPECT_EQ(CellText(minutes, 1), "45");
  EXPECT_EQ(CellText(minutes, 2), "0");
  EXPECT_EQ(CellText(minutes, -3), "45");
  TScaleInfoHours hours(0, 6);
  Prepare(hours, start, start + 1, 12);
  EXPECT_EQ(hours.PixelsPerDay, 48.0);
  EXPECT_EQ(CellText(hours, 0), "6");
  EXPECT_EQ(CellText(hours, 1), "12");
  EXPECT_EQ(CellText(hours, -1), "0");
  EXPECT_EQ(CellText(hours, -2), "18");
}

struct TStyleCase {
  const char* Kind;
  std::uint8_t Style;
  const char* Template;  // "" for a style outside the table
  const char* Text;      // cell 0 from Friday 1 June 2007, 14:20
};

TEST(GanttTimeScales, EveryLabelStyleMeasuresItsTemplateAndWritesItsText) {
  const TStyleCase cases[] = {
      {"hours", 0, "99", "14"},
      {"hours", 1, "WWW 99 WWW, 99", "Птн 1 Июн, 14"},
      {"hours", 2, "", ""},
      {"days", 0, "99", "3"},
      {"days", 1, "WWW", "Вск"},
      {"days", 2, "99 WWW 9999", "3 Июн 2007"},
      {"days", 3, "WWW 99 WWW '99", "Вск 3 Июн '07"},
      {"days", 4, "", ""},
      {"months", 0, "99", "6"},
      {"months", 1, "WWW", "Июн"},
      {"months", 2, "WWW 9999", "Июн 2007"},
      {"months", 3, "9 кв", "2 кв"},
      {"months", 4, "9 кв 9999", "2 кв 2007"},
      {"months", 5, "9 п", "1 п"},
      {"months", 6, "9 п 9999", "1 п 2007"},
      {"months", 7, "9999", "2007"},
      {"months", 8, "", ""},
  };
  plat::UseTestFont(true);
  plat::TBitmap bitmap(10, 10);
  plat::TCanvas& canvas = bitmap.Canvas();
  const std::int32_t cell = plat::TestFontCellWidth(canvas.Font.Height());
  const TDateTime start = Day(2007, 6, 1) + plat::EncodeTime(14, 20, 0, 0);
  for (const TStyleCase& c : cases) {
    SCOPED_TRACE(std::string(c.Kind) + " " + std::to_string(c.Style));
    std::unique_ptr<TScaleInfo> scale;
    if (std::string(c.Kind) == "hours") scale = std::make_unique<TScaleInfoHours>(c.Style, 1);
    if (std::string(c.Kind) == "days") scale = std::make_unique<TScaleInfoDays>(c.Style, 1);
    if (std::string(c.Kind) == "months") scale = std::make_unique<TScaleInfoMonths>(c.Style, 1);
    scale->Canvas = &canvas;
    EXPECT_EQ(scale->GetLabelWidth(),
              static_cast<std::int32_t>(std::string(c.Template).size()) * cell);
    Prepare(*scale, start, start + 40);
    // A style without a template still gives a usable scale: one pixel per cell.
    EXPECT_GE(scale->CellWidth, 1);
    EXPECT_GT(scale->PixelsPerDay, 0);
    EXPECT_EQ(CellText(*scale, 0), c.Text);
  }
  plat::UseTestFont(false);
}

TEST(GanttTimeScales, FixedCellWidthAndThePairRule) {
  TScaleInfoDays days(1, 1);
  Prepare(days, Day(2007, 6, 1), Day(2007, 7, 1), 30);
  EXPECT_EQ(days.CellWidth, 30);
  EXPECT_EQ(days.PixelsPerDay, 30.0);
  EXPECT_EQ(days.GetWidth(), 900);
  EXPECT_EQ(days.DateToX(Day(2007, 6, 2) + 0.5), 45);
  EXPECT_EQ(days.DateToX(Day(2007, 5, 31) + 0.99), 0);  // toward zero
  EXPECT_EQ(days.XToDate(45), Day(2007, 6, 2) + 0.5);

  // The week row needs 10 pixels a day, the day row 30: the day row decides for both, and the
  // week cells come out wider than their labels need.
  TScaleInfoDays week(2, 7);
  TScaleInfoDays day(1, 1);
  week.FixedCellWidth = 70;
  day.FixedCellWidth = 30;
  ApplyScalePair(week, day, nullptr, Day(2007, 6, 1), Day(2007, 7, 1));
  EXPECT_EQ(week.PixelsPerDay, 30.0);
  EXPECT_EQ(day.PixelsPerDay, 30.0);
  std::int32_t left = 0, right = 0;
  week.GetCellSpan(0, left, right);
  EXPECT_EQ(right - left, 210);
  // The other way round the week row decides.
  week.FixedCellWidth = 700;
  ApplyScalePair(week, day, nullptr, Day(2007, 6, 1), Day(2007, 7, 1));
  EXPECT_EQ(day.PixelsPerDay, 100.0);
}

TEST(GanttTimeScales, NoZeroRateAndPixelsStayWithinTheBound) {
  // No canvas: the measured width 0 counts as one pixel.
  TScaleInfoDays days(1, 1);
  Prepare(days, Day(2007, 6, 1), Day(2007, 7, 1));
  EXPECT_EQ(days.CellWidth, 1);
  EXPECT_EQ(days.PixelsPerDay, 1.0);
  TScaleInfoMinutes minutes;
  Prepare(minutes, Day(2007, 6, 1), Day(2007, 7, 1), 1000);
  EXPECT_EQ(minutes.DateToX(Day(9000, 1, 1)), kMaxChartPixel);
  EXPECT_EQ(minutes.DateToX(Day(100, 1, 1)), -kMaxChartPixel);
  minutes.EndDate = Day(9999, 1, 1);
  EXPECT_EQ(minutes.GetWidth(), kMaxChartPixel);
  std::int32_t left = 0, right = 0;
  minutes.GetCellSpan(2000000000, left, right);
  EXPECT_EQ(left, kMaxChartPixel);
  // A cell far outside the calendar has no text rather than an error.
  EXPECT_EQ(CellText(minutes, 2000000000), "");
  TScaleInfoMonths months(7, 1);
  Prepare(months, Day(2007, 6, 1), Day(2007, 7, 1), 10);
  EXPECT_NO_THROW(months.GetCellSpan(2000000000, left, right));
}

}  // namespace
}  // namespace kr::test
