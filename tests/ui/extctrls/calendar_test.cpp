// The month calendar and the date picker on the headless back end: the weeks a month takes, the
// steps of the ten actions at month, quarter and year ends, a click on a grey day of the next
// month, the cells' looks, and the picker's today, choice, "Очистить" and "Отмена" driven by
// synthetic input.
#include "ui/extctrls/calendar.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/base/utils.h"
#include "platform/gui/input.h"
#include "platform/gui/keys.h"
#include "support/text_print.h"
#include "ui/actions/kr_action.h"
#include "ui/controls/button.h"
#include "ui/controls/image_panel.h"
#include "platform/gui/application.h"
#include "platform/gui/headless.h"
#include "platform/gui/test_font.h"
#include "support/idle_script.h"
#include "support/modal_forms.h"
#include "ui/controls/desktop.h"

namespace kr::test::calendar {
namespace {

using plat::EncodeDate;
using plat::TDateTime;

std::string DateText(TDateTime date) { return plat::FormatDateTime("dd.mm.yyyy", date); }

// A 400 x 400 screen with a desktop panel as the main form and a script that drives the modal
// picker (steps used up while it runs end it with kStalled).
class CalendarTest : public ::testing::Test {
 protected:
  static constexpr std::int32_t kStalled = -99;

  void SetUp() override {
    plat::UseTestFont(true);
    auto backend = std::make_unique<plat::THeadlessBackend>(plat::TSize{400, 400});
    auto clock = std::make_unique<plat::TManualClock>(1000);
    Backend = backend.get();
    Clock = clock.get();
    plat::Application().Initialize(std::move(backend), std::move(clock));
    Desktop = std::make_unique<TKRDesktopPanel>();
    Desktop->SetBounds(0, 0, 400, 400);
    Desktop->SetOptions(Desktop->Options() & ~poFocusable);
    Desktop->SetLayoutVisible(true);
    Desktop->ShowOnScreen();
    Script.Install([] { return EndModalForms(kStalled); }, true);
    Run();
  }
  void TearDown() override {
    Calendar.reset();
    Desktop.reset();
    plat::Application().Finalize();
    plat::UseTestFont(false);
  }
  void Run() { plat::Application().ProcessMessages(); }

  TKRCalendar& MakeCalendar(TDateTime today) {
    Calendar = std::make_unique<TKRCalendar>();
    Calendar->SetParent(Desktop.get());
    Calendar->SetBounds(0, 0, 240, 240);
    Calendar->SetToday(today);
    Calendar->SetDate(today);
    Run();
    return *Calendar;
  }
  // The screen point of a grid cell's centre.
  static plat::TPoint CellCentre(TMonthGrid& grid, TGridCoord cell) {
    const plat::TRect r = grid.CellRect(cell);
    return grid.ClientToScreen({(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2});
  }
  void DoubleClick(plat::TPoint p) {
    Backend->Click(p);
    Backend->Click(p);
    Run();
  }

  plat::THeadlessBackend* Backend = nullptr;
  plat::TManualClock* Clock = nullptr;
  std::unique_ptr<TKRDesktopPanel> Desktop;
  std::unique_ptr<TKRCalendar> Calendar;
  TIdleScript Script;
};

TEST_F(CalendarTest, AMonthTakesTheWeeksFromTheMondayBeforeItsFirstToTheSundayAfterItsLast) {
  struct TCase {
    TDateTime Month;
    int Rows;
    const char* First;
    const char* Last;
  };
  const TCase cases[] = {
      // February 2027 starts on a Monday and has 28 days.
      {EncodeDate(2027, 2, 10), 4, "01.02.2027", "28.02.2027"},
      // March 2026 has 31 days and starts on a Sunday.
      {EncodeDate(2026, 3, 31), 6, "23.02.2026", "05.04.2026"},
      {EncodeDate(2026, 12, 1), 5, "30.11.2026", "03.01.2027"},
  };
  TKRCalendar& calendar = MakeCalendar(EncodeDate(2026, 12, 16));
  TMonthGrid& grid = *calendar.Grid();
  for (const TCase& c : cases) {
    SCOPED_TRACE(DateText(c.Month));
    grid.SetMonthDate(c.Month);
    EXPECT_EQ(c.Rows, grid.RowCount());
    EXPECT_EQ(c.First, DateText(grid.FirstShown()));
    EXPECT_EQ(c.Last, DateText(grid.LastShown()));
    EXPECT_EQ(c.First, DateText(grid.DateAt({0, 0})));
    EXPECT_EQ(c.Last, DateText(grid.DateAt({6, c.Rows - 1})));
    EXPECT_EQ(DateText(c.Month), DateText(grid.DateAt(grid.CellOf(c.Month))));
  }
}

TEST_F(CalendarTest, TheActionsStepByYearMonthQuarterAndYearEnds) {
  struct TCase {
    TDateTime From;
    TKRAction* TKRCalendar::*Action;
    const char* To;
  };
  const TCase cases[] = {
      {EncodeDate(2027, 1, 31), &TKRCalendar::ActNextMonth, "28.02.2027"},
      {EncodeDate(2028, 1, 31), &TKRCalendar::ActNextMonth, "29.02.2028"},
      {EncodeDate(2026, 3, 31), &TKRCalendar::ActPrevMonth, "28.02.2026"},
      {EncodeDate(2028, 2, 29), &TKRCalendar::ActNextYear, "28.02.2029"},
      {EncodeDate(2026, 1, 15), &TKRCalendar::ActPrevYear, "15.01.2025"},
      {EncodeDate(2026, 11, 15), &TKRCalendar::ActQuarterEnd, "31.12.2026"},
      {EncodeDate(2026, 3, 3), &TKRCalendar::ActQuarterEnd, "31.03.2026"},
      {EncodeDate(2026, 5, 20), &TKRCalendar::ActQuarterEnd, "30.06.2026"},
      {EncodeDate(2026, 9, 30), &TKRCalendar::ActQuarterStart, "01.07.2026"},
      {EncodeDate(2026, 9, 30), &TKRCalendar::ActYearStart, "01.01.2026"},
      {EncodeDate(2026, 2, 1), &TKRCalendar::ActYearEnd, "31.12.2026"},
      {EncodeDate(2025, 6, 7), &TKRCalendar::ActToday, "16.12.2026"},
  };
  TKRCalendar& calendar = MakeCalendar(EncodeDate(2026, 12, 16));
  for (const TCase& c : cases) {
    SCOPED_TRACE(DateText(c.From));
    calendar.SetDate(c.From);
    (calendar.*c.Action)->Execute();
    EXPECT_EQ(c.To, DateText(calendar.GetDate()));
    // The shown month and the title follow the new date.
    int year = 0, month = 0, day = 0;
    plat::DecodeDate(calendar.GetDate(), year, month, day);
    int shownYear = 0, shownMonth = 0;
    plat::DecodeDate(calendar.Grid()->MonthDate(), shownYear, shownMonth, day);
    EXPECT_EQ(year, shownYear);
    EXPECT_EQ(month, shownMonth);
    EXPECT_TEXT_EQ(std::string(plat::LongMonthNames[month - 1]) + " " + std::to_string(year),
                   calendar.Title()->Text().Text());
  }
  EXPECT_TEXT_EQ("Сегодня: 16.12.2026", calendar.TodayButton()->Text().Text());
}

TEST_F(CalendarTest, AClickOnAGreyDayOfTheNextMonthShowsThatMonthWithTheDayCurrent) {
  TKRCalendar& calendar = MakeCalendar(EncodeDate(2026, 12, 16));
  TMonthGrid& grid = *calendar.Grid();
  // December 2026 ends on a Thursday: its last row shows 1-3 January 2027 in grey.
  const TGridCoord january2 = grid.CellOf(EncodeDate(2027, 1, 2));
  ASSERT_EQ(4, january2.Y);
  Backend->Click(CellCentre(grid, january2));
  Run();
  EXPECT_EQ("02.01.2027", DateText(calendar.GetDate()));
  EXPECT_EQ("02.01.2027", DateText(grid.DateAt(grid.CurrentCell())));
  EXPECT_EQ("28.12.2026", DateText(grid.FirstShown()));
  EXPECT_TEXT_EQ("Январь 2027", calendar.Title()->Text().Text());
}

TEST_F(CalendarTest, CellsShowTodayWeekendsAndOtherMonthsApart) {
  TKRCalendar& calendar = MakeCalendar(EncodeDate(2026, 12, 16));
  TMonthGrid& grid = *calendar.Grid();
  const auto cell = [&](int y, int m, int d) { return grid.GetCell(grid.CellOf(EncodeDate(y, m, d))); };
  const plat::TColor grey = AdjustColorBrightness(0xFFFFFF, -80);
  EXPECT_EQ(BlendColors(0xE06828, grid.Color(), 128), cell(2026, 12, 16)->Color());
  EXPECT_EQ(0u, cell(2026, 12, 17)->Color());
  struct TCase {
    int Month, Day;
    plat::TColor Color;
    bool Bold;
  };
  const TCase cases[] = {
      {12, 16, 0x000000, true},   // a Wednesday
      {12, 19, 0x0000FF, true},   // a Saturday
      {12, 20, 0x0000FF, true},   // a Sunday
      {11, 30, grey, false},      // the Monday before
      {1, 3, grey, false},        // a Sunday of the next month
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Day);
    TGridCell* shown = cell(c.Month == 1 ? 2027 : 2026, c.Month, c.Day);
    ASSERT_NE(nullptr, shown);
    const plat::TFont* font = shown->GetTextContainer()->Font();
    EXPECT_EQ(c.Color, font->Color());
    EXPECT_EQ(c.Bold, font->Style().Contains(plat::fsBold));
    EXPECT_EQ(std::to_string(c.Day), shown->GetTextContainer()->Text());
  }
  // Today moved: the old cell loses its background.
  calendar.SetToday(EncodeDate(2026, 12, 17));
  EXPECT_EQ(0u, cell(2026, 12, 16)->Color());
  EXPECT_NE(0u, cell(2026, 12, 17)->Color());
}

TEST_F(CalendarTest, EnterAndADoubleClickSelect) {
  TKRCalendar& calendar = MakeCalendar(EncodeDate(2026, 12, 16));
  int selected = 0;
  calendar.OnSelect = [&](TObject*) { ++selected; };
  calendar.Grid()->SetFocus();
  Backend->Key(plat::VK_RETURN);
  Run();
  EXPECT_EQ(1, selected);
  Backend->KeyDown(plat::VK_SHIFT);
  Backend->Key(plat::VK_RETURN);
  Backend->KeyUp(plat::VK_SHIFT);
  Run();
  EXPECT_EQ(1, selected);
  TMonthGrid& grid = *calendar.Grid();
  DoubleClick(CellCentre(grid, grid.CellOf(EncodeDate(2026, 12, 9))));
  EXPECT_EQ(2, selected);
  EXPECT_EQ("09.12.2026", DateText(calendar.GetDate()));
}

class CalendarFormTest : public CalendarTest {
 protected:
  // Runs the picker with the date; `drive` acts while it is shown. Answers the modal result.
  int RunPicker(TDateTime date, std::function<void(TKRCalendarForm&)> drive) {
    TKRCalendarForm form;
    form.SetParent(Desktop.get());
    form.TodaySource = [] { return EncodeDate(2026, 12, 16) + 0.75; };
    form.DateValue = date;
    Script.Steps.push_back([&form, drive = std::move(drive)] { drive(form); });
    const int result = form.ShowModal();
    Chosen = form.DateValue;
    return result;
  }
  TDateTime Chosen = -1;
};

TEST_F(CalendarFormTest, ThePickerOpensAtTodayForNoDateAndGivesTheChoiceClearOrNothing) {
  // Empty field: today's month with today current; "Выбрать дату" gives it.
  EXPECT_EQ(mrOk, RunPicker(0, [](TKRCalendarForm& form) {
              EXPECT_EQ("16.12.2026", DateText(form.Calendar()->GetDate()));
              EXPECT_EQ("16.12.2026", DateText(form.Calendar()->Today()));
              form.Calendar()->ActSelect->Execute();
            }));
  EXPECT_EQ("16.12.2026", DateText(Chosen));
  // A date: its month; a step and Enter give the new date.
  EXPECT_EQ(mrOk, RunPicker(EncodeDate(2025, 1, 31), [this](TKRCalendarForm& form) {
              EXPECT_EQ("31.01.2025", DateText(form.Calendar()->GetDate()));
              form.Calendar()->ActNextMonth->Execute();
              form.Calendar()->Grid()->SetFocus();
              Backend->Key(plat::VK_RETURN);
            }));
  EXPECT_EQ("28.02.2025", DateText(Chosen));
  // "Очистить" gives 0.
  EXPECT_EQ(mrOk, RunPicker(EncodeDate(2025, 1, 31),
                            [](TKRCalendarForm& form) { form.ActClear->Execute(); }));
  EXPECT_EQ(0.0, Chosen);
  // "Отмена" and Escape change nothing.
  EXPECT_EQ(mrCancel, RunPicker(EncodeDate(2025, 1, 31),
                                [](TKRCalendarForm& form) { form.ActCancel->Execute(); }));
  EXPECT_EQ("31.01.2025", DateText(Chosen));
  EXPECT_EQ(mrCancel, RunPicker(EncodeDate(2025, 1, 31), [this](TKRCalendarForm& form) {
              form.Calendar()->Grid()->SetFocus();
              Backend->Key(plat::VK_ESCAPE);
            }));
}

// The date field's form: the text's date or today, and the text of the choice.
TEST_F(CalendarFormTest, TheTextFormOpensAtTheTextsDateAndAnswersTheChosenText) {
  struct TCase {
    const char* Text;
    bool Clear;
    const char* Shown;  // nullptr: today
    const char* Result;
  };
  const TCase cases[] = {
      {"05.03.2026", false, "05.03.2026", "05.03.2026"},
      {"", false, nullptr, nullptr},
      {"не дата", false, nullptr, nullptr},
      {"05.03.2026", true, "05.03.2026", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const std::string before = DateText(plat::Date());
    std::string shown;
    Script.Steps.push_back([&] {
      auto* form = ModalFormOf<TKRCalendarForm>();
      ASSERT_NE(nullptr, form);
      shown = DateText(form->Calendar()->GetDate());
      if (c.Clear) {
        form->ActClear->Execute();
      } else {
        form->Calendar()->ActSelect->Execute();
      }
    });
    std::string text = c.Text;
    ASSERT_TRUE(PickDateText(Desktop.get(), text));
    const std::string today = DateText(plat::Date());
    if (c.Shown) {
      EXPECT_EQ(c.Shown, shown);
    } else {
      EXPECT_TRUE(shown == before || shown == today) << shown;
    }
    EXPECT_EQ(c.Result ? std::string(c.Result) : shown, text);
  }
  // Cancelled: the text stays.
  Script.Steps.push_back([] { ModalFormOf<TKRCalendarForm>()->ActCancel->Execute(); });
  std::string text = "05.03.2026";
  EXPECT_FALSE(PickDateText(Desktop.get(), text));
  EXPECT_EQ("05.03.2026", text);
}

}  // namespace
}  // namespace kr::test::calendar
