/*
 * Shows a month as a grid of whole weeks and lets the user pick a day, in a panel with navigation
 * buttons or in a form around that panel. The chosen date has no field of its own in the panel: it
 * follows from the grid's current cell and the month shown. Navigation actions compute a new date
 * from it and pass through MoveTo, which refills the grid and then renews the texts. A pick runs
 * from the grid through ActSelect to the panel's OnSelect, where the form stores DateValue and
 * closes. In the form a date of 0 means no date.
 */
#include "ui/extctrls/calendar.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/base/flag_scope.h"
#include "foundation/base/utils.h"
#include "platform/format.h"
#include "platform/gui/application.h"
#include "platform/gui/keys.h"
#include "ui/actions/kr_action.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/button.h"
#include "ui/controls/image_panel.h"
#include "ui/controls/layout.h"
#include "ui/dialogs/layout_builder.h"

namespace kr {

namespace {

constexpr const char* kDayCaptions[7] = {"Пн", "Вт", "Ср", "Чт", "Пт", "Сб", "Вс"};
constexpr plat::TColor kWhite = 0xFFFFFF;
constexpr plat::TColor kBlack = 0x000000;
constexpr plat::TColor kRed = 0x0000FF;
// Red 40, green 104, blue 224 (colours keep red in the low byte).
constexpr plat::TColor kTodayBlue = 40 | (104 << 8) | (224 << 16);
constexpr std::int32_t kMinGridWidth = 160;
constexpr std::int32_t kMinGridHeight = 98;

int MonthOf(plat::TDateTime date) {
  int year = 0, month = 0, day = 0;
  plat::DecodeDate(date, year, month, day);
  return month;
}

plat::TDateTime FirstOfMonth(plat::TDateTime date) {
  int year = 0, month = 0, day = 0;
  plat::DecodeDate(date, year, month, day);
  return plat::EncodeDate(year, month, 1);
}

plat::TDateTime LastOfMonth(plat::TDateTime date) {
  int year = 0, month = 0, day = 0;
  plat::DecodeDate(date, year, month, day);
  return plat::EncodeDate(year, month, plat::DaysInAMonth(year, month));
}

}  // namespace

plat::TDateTime QuarterStart(plat::TDateTime date) {
  int year = 0, month = 0, day = 0;
  plat::DecodeDate(date, year, month, day);
  // Integer division drops the place within the quarter: for August (8 - 1) / 3 is 2, and 2 * 3 +
  // 1 gives July.
  return plat::EncodeDate(year, (month - 1) / 3 * 3 + 1, 1);
}

plat::TDateTime QuarterEnd(plat::TDateTime date) {
  int year = 0, month = 0, day = 0;
  plat::DecodeDate(date, year, month, day);
  const int quarter = (month - 1) / 3 + 1;
  // The fourth quarter needs its own case, since 3 * 4 + 1 would ask for month 13.
  if (quarter == 4) return plat::EncodeDate(year, 12, 31);
  // The day before the next quarter starts, which spares a table of month lengths: May is in
  // quarter 2, so 1 July less one day gives 30 June.
  return plat::IncDay(plat::EncodeDate(year, 3 * quarter + 1, 1), -1);
}

plat::TDateTime YearStart(plat::TDateTime date) {
  int year = 0, month = 0, day = 0;
  plat::DecodeDate(date, year, month, day);
  return plat::EncodeDate(year, 1, 1);
}

plat::TDateTime YearEnd(plat::TDateTime date) {
  int year = 0, month = 0, day = 0;
  plat::DecodeDate(date, year, month, day);
  return plat::EncodeDate(year, 12, 31);
}

// --- TMonthGrid ----------------------------------------------------------------------------------

TMonthGrid::TMonthGrid(plat::TComponent* owner) : TKRCellGrid(owner) {
  MakeCells = true;
  // The fields are set directly because the setters would refill the grid before it has its seven
  // columns.
  FMonthDate = plat::Date();
  FToday = FMonthDate;
  SetDrawLines(false);
  SetColumnLayoutMode(1);
  SetColumnCount(7);
  for (int i = 0; i < 7; ++i) {
    TGridColumn* column = GetColumn(i);
    column->Caption().SetText(kDayCaptions[i]);
    column->Caption().SetTextStyle(tsHorizAlignCenter | tsVertAlignCenter);
  }
  Refill();
}

// Any day of the month will do as the value. The current cell is not moved to that day, so
// CurrentDate may name a different date afterwards; ShowDate sets both.
void TMonthGrid::SetMonthDate(plat::TDateTime value) {
  FMonthDate = value;
  Refill();
}

void TMonthGrid::SetToday(plat::TDateTime value) {
  if (value == FToday) return;
  FToday = value;
  Refill();
}

plat::TDateTime TMonthGrid::FirstShown() const {
  const plat::TDateTime first = FirstOfMonth(FMonthDate);
  // DayOfTheWeek counts from Monday as 1. If the 1st is a Thursday (4), the grid starts 3 days
  // earlier; if it is a Monday, it starts on the 1st itself.
  return plat::IncDay(first, -(plat::DayOfTheWeek(first) - 1));
}

plat::TDateTime TMonthGrid::LastShown() const {
  const plat::TDateTime last = LastOfMonth(FMonthDate);
  return plat::IncDay(last, 7 - plat::DayOfTheWeek(last));
}

plat::TDateTime TMonthGrid::DateAt(TGridCoord cell) const {
  return plat::IncDay(FirstShown(), 7 * cell.Y + cell.X);
}

// The inverse of DateAt for the month now shown: 16 days after the first shown day is column 2,
// row 2. Whole days are compared, so a time of day in the date does not matter. A date outside the
// filled rows gives {-1, -1}; the range is checked before the conversion to int.
TGridCoord TMonthGrid::CellOf(plat::TDateTime date) const {
  const double offset = std::floor(plat::DateOf(date)) - std::floor(FirstShown());
  if (offset < 0 || offset >= 7.0 * RowCount()) return {-1, -1};
  const int days = static_cast<int>(offset);
  return {days % 7, days / 7};
}

plat::TDateTime TMonthGrid::CurrentDate() const { return DateAt(CurrentCell()); }

// The month has to be set first, because CellOf counts from the first day shown. The flag stays up
// meanwhile, so that CurrentCellChanged does not take a cell passed on the way for a user's step
// into another month. For the same reason OnMonthChanged does not fire from here.
void TMonthGrid::ShowDate(plat::TDateTime date) {
  TFlagScope following(FFollowing, true);
  SetMonthDate(date);
  SetCurrentCell(CellOf(date));
}

void TMonthGrid::Refill() {
  const plat::TDateTime first = FirstShown();
  // Both ends are included, hence the + 1: five weeks span 34 days, and 34 / 7 + 1 is 5. A
  // February of 28 days that starts on a Monday needs 4 rows, the longest case 6.
  const int rows = static_cast<int>(std::lround(std::floor(LastShown()) - std::floor(first))) / 7 +
                   1;
  if (rows != RowCount()) SetRowCount(rows);
  const int month = MonthOf(FMonthDate);
  const double today = std::floor(plat::DateOf(FToday));
  const plat::TColor todayColor = BlendColors(kTodayBlue, Color(), 128);
  const plat::TColor grey = AdjustColorBrightness(kWhite, -80);
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < 7; ++column) {
      TGridCell* cell = GetCell({column, row});
      if (!cell) continue;
      const plat::TDateTime date = plat::IncDay(first, 7 * row + column);
      TKRTextContainer* text = cell->GetTextContainer();
      // Each cell gets its own copy of the grid's font, since weight and colour differ from day to
      // day. OwnsFont doubles as the mark that this is done, so later refills reuse the font
      // instead of allocating another.
      if (!text->OwnsFont) {
        text->SetTextStyle(tsHorizAlignCenter | tsVertAlignCenter);
        text->SetFont(new plat::TFont(Font()));
        text->OwnsFont = true;
      }
      int year = 0, dayMonth = 0, day = 0;
      plat::DecodeDate(date, year, dayMonth, day);
      text->SetText(std::to_string(day));
      // Set on the other cells too: cells are reused from month to month and may still carry the
      // colour of today.
      cell->SetColor(std::floor(date) == today ? todayColor : 0);
      plat::TFont* font = text->Font();
      font->BeginUpdate();
      // The month is tested before the weekday, so a weekend of a neighbouring month is grey and
      // not red.
      if (dayMonth != month) {
        font->SetStyle({});
        font->SetColor(grey);
      } else {
        font->SetStyle({plat::fsBold});
        font->SetColor(column >= 5 ? kRed : kBlack);
      }
      font->EndUpdate();
    }
  }
  // The number of rows may have changed, and the height is shared out among them.
  UpdateRowHeight();
  Invalidate();
}

void TMonthGrid::UpdateRowHeight() {
  // Guards the division below while the grid has no rows yet.
  if (RowCount() <= 0) return;
  const std::int32_t content = std::max(0, GetContentRect().Height());
  // Rows get equal whole pixels and the remainder stays free: 175 pixels for 6 rows give 29 each,
  // with 1 left over. The lower bound of 1 holds when the header band takes up all the height.
  SetRowHeight(std::max<std::int32_t>(1, (content - HeaderBandHeight()) / RowCount()));
}

void TMonthGrid::AdjustCurrentCell(TGridCoord& cell) {
  TKRCellGrid::AdjustCurrentCell(cell);
  // Clamping after the base keeps the result on a day of the grid, whatever the base left; -1
  // becomes 0. The inner max is needed because std::clamp requires an upper bound not below the
  // lower one, also with no rows.
  cell.Y = std::clamp(cell.Y, 0, std::max(0, RowCount() - 1));
  cell.X = std::clamp(cell.X, 0, 6);
}

void TMonthGrid::CurrentCellChanged() {
  TKRCellGrid::CurrentCellChanged();
  // ShowDate is placing the cell itself; reacting here would start it over again.
  if (FFollowing) return;
  // Read before ShowDate refills the grid, after which the same cell stands for another day. With
  // March shown, a step onto the grey 2 April brings up April with the 2nd current.
  const plat::TDateTime date = CurrentDate();
  // Comparing month numbers without the year is enough, as the grid reaches no further than the
  // adjacent months.
  if (MonthOf(date) == MonthOf(FMonthDate)) return;
  // A day of a neighbouring month: that month comes into view with the same day current.
  ShowDate(date);
  if (OnMonthChanged) OnMonthChanged(this);
}

void TMonthGrid::ClientResized() {
  TKRCellGrid::ClientResized();
  UpdateRowHeight();
}

void TMonthGrid::GetClientMinSize(plat::TSize& size) {
  TKRCellGrid::GetClientMinSize(size);
  size.cx = std::max(size.cx, kMinGridWidth);
  size.cy = std::max(size.cy, kMinGridHeight);
}

void TMonthGrid::DoDblClick(const TKRClickRec& click) {
  TKRCellGrid::DoDblClick(click);
  if (OnSelect) OnSelect(this);
}

void TMonthGrid::KeyDown(std::uint16_t& key, plat::TShiftState shift) {
  if (key == plat::VK_RETURN && (shift & (plat::ssShift | plat::ssCtrl | plat::ssAlt)) == 0) {
    // Marks the key as used up; Enter with Shift, Ctrl or Alt goes on to the base instead.
    key = 0;
    if (OnSelect) OnSelect(this);
    return;
  }
  TKRCellGrid::KeyDown(key, shift);
}

// --- TKRCalendar ---------------------------------------------------------------------------------

TKRCalendar::TKRCalendar(plat::TComponent* owner) : TKRCustomPanel(owner) {
  SetColor(kWhite);
  // Turns a function from date to date into an action handler. The step is captured by value
  // because the handler outlives this constructor, and the date is read when the action runs.
  const auto moveBy = [this](auto step) {
    return [this, step](TObject*) { MoveTo(step(GetDate())); };
  };
  const auto action = [this](plat::TNotifyEvent run, const char* image, const char* caption) {
    return TKRAction::Create(this, std::move(run), image, caption, caption, "Календарь");
  };
  ActPrevYear = action(moveBy([](plat::TDateTime d) { return plat::IncYear(d, -1); }),
                       "left_fast", "Предыдущий год");
  ActNextYear = action(moveBy([](plat::TDateTime d) { return plat::IncYear(d, 1); }),
                       "right_fast", "Следующий год");
  ActPrevMonth = action(moveBy([](plat::TDateTime d) { return plat::IncMonth(d, -1); }),
                        "left", "Предыдущий месяц");
  ActNextMonth = action(moveBy([](plat::TDateTime d) { return plat::IncMonth(d, 1); }),
                        "right", "Следующий месяц");
  ActQuarterStart = action(moveBy(QuarterStart), "", "Начало квартала");
  ActQuarterEnd = action(moveBy(QuarterEnd), "", "Конец квартала");
  ActYearStart = action(moveBy(YearStart), "", "Начало года");
  ActYearEnd = action(moveBy(YearEnd), "", "Конец года");
  ActToday = action([this](TObject*) { MoveTo(Today()); }, "new", "Сегодняшнее число");
  // The button, the menu, a double click and Enter all meet in this action. OnSelect is looked up
  // at the time of the run, so the owner may assign it after construction.
  ActSelect = action(
      [this](TObject*) {
        if (OnSelect) OnSelect(this);
      },
      "res>ok", "Выбрать дату");

  // The layout functions work on a shared current layout, and TKRCalendarForm creates this panel
  // in the middle of building its own.
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, 0, 0);
  LayoutPush();
  LayoutBeginNested(loHorizontal, 2, 2)->SetVertPolicy(spMinimum);
  const auto flat = [](TKRAction* act) {
    TKRButton* button = LayoutAddButton(bskSmallFlat, "", "", 0, "", {});
    button->SetAction(act);
    return button;
  };
  flat(ActPrevYear);
  flat(ActPrevMonth);
  FTitle = LayoutAddLabel("", "", tsHorizAlignCenter | tsVertAlignCenter);
  // A copy, so that the bold style and the size stay with the title and do not reach the panel's
  // font.
  FTitle->Text().SetFont(new plat::TFont(Font()));
  FTitle->Text().OwnsFont = true;
  FTitle->Text().Font()->SetStyle({plat::fsBold});
  FTitle->Text().Font()->SetSize(10);
  flat(ActNextMonth);
  flat(ActNextYear);
  LayoutPop();
  FGrid = LayoutAddControl<TMonthGrid>();
  FGrid->SetFrameWidth(0);
  FGrid->SetOptions(FGrid->Options() | poNoFrame);
  // The grid already shows the new month by then, so only the texts have to catch up.
  FGrid->OnMonthChanged = [this](TObject*) { UpdateTexts(); };
  FGrid->OnSelect = [this](TObject*) { ActSelect->Execute(); };
  LayoutPush();
  FBottomBar = LayoutBeginNested(loHorizontal, 2, 2);
  FBottomBar->SetVertPolicy(spMinimum);
  FTodayButton = LayoutAddButton(bskSmallFlat, "", "", 0, "", {});
  FTodayButton->SetAction(ActToday);
  FTodayButton->SetHorzPolicy(spStretch);
  // Has to follow SetAction, since the action comes with an image of its own.
  FTodayButton->Image().SetImageAddr("");
  LayoutAddSpacer(false);
  flat(ActSelect);
  LayoutPop();

  FPopup = new TKRPopupMenu(this);
  TKRMenuItem::CreateForAction(FPopup, ActSelect);
  TKRMenuItem::CreateSeparator(FPopup);
  TKRMenuItem::CreateForAction(FPopup, ActToday);
  TKRMenuItem::CreateSeparator(FPopup);
  TKRMenuItem::CreateForAction(FPopup, ActQuarterStart);
  TKRMenuItem::CreateForAction(FPopup, ActQuarterEnd);
  TKRMenuItem::CreateSeparator(FPopup);
  TKRMenuItem::CreateForAction(FPopup, ActYearStart);
  TKRMenuItem::CreateForAction(FPopup, ActYearEnd);
  FGrid->SetPopupMenu(FPopup);
  // Comes last because it writes to the title and the today button and reads the grid.
  UpdateTexts();
}

TKRCalendar::~TKRCalendar() = default;

plat::TDateTime TKRCalendar::Today() const { return FGrid->Today(); }

void TKRCalendar::SetToday(plat::TDateTime value) {
  FGrid->SetToday(value);
  UpdateTexts();
}

plat::TDateTime TKRCalendar::GetDate() const { return FGrid->CurrentDate(); }

void TKRCalendar::SetDate(plat::TDateTime value) { MoveTo(value); }

void TKRCalendar::MoveTo(plat::TDateTime date) {
  FGrid->ShowDate(date);
  // ShowDate keeps OnMonthChanged silent, so the texts must be renewed here.
  UpdateTexts();
}

void TKRCalendar::UpdateTexts() {
  int year = 0, month = 0, day = 0;
  plat::DecodeDate(FGrid->MonthDate(), year, month, day);
  // Months count from 1 and the name table from 0: March reads entry 2.
  FTitle->Text().SetText(
      plat::Format("%s %d", {std::string(plat::LongMonthNames[month - 1]), year}));
  FTodayButton->Text().SetText(
      plat::Format("Сегодня: %s", {plat::FormatDateTime(plat::ShortDateFormat, Today())}));
}

// --- TKRCalendarForm -----------------------------------------------------------------------------

TKRCalendarForm::TKRCalendarForm(plat::TComponent* owner) : TKRStoredForm(owner) {
  GetCaption()->SetText("Календарь");
  GetIcon()->SetImageAddr("date");
  Header()->SetVisible(false);
  SetFrameWidth(1);
  SetFrameColor1(kBlack);
  SetFrameColor2(kBlack);
  SetColor(kWhite);
  SetOptions(Options() | poSizableEdges);
  SetFormOptions(FormOptions() | foEscapeCancels);
  KeepState = true;
  SetBounds(Left(), Top(), 200, 200);

  TLayoutSaver saver;
  LayoutBegin(this, loVertical, 0, 0);
  FCalendar = LayoutAddControl<TKRCalendar>();
  FCalendar->OnSelect = [this](TObject*) {
    // Stored before the modal result is set, because PickDateWithCalendar reads DateValue once
    // ShowModal returns.
    DateValue = FCalendar->GetDate();
    SetModalResult(mrOk);
  };
  ActClear = TKRAction::Create(
      this,
      [this](TObject*) {
        // Clearing counts as an accepted answer: mrOk with 0 lets the caller tell an emptied date
        // from a cancelled dialog.
        DateValue = 0;
        SetModalResult(mrOk);
      },
      "eraser", "Очистить", "Очистить", "Календарь");
  ActCancel = TKRAction::Create(
      this,
      [this](TObject*) {
        if (IsModal()) {
          SetModalResult(mrCancel);
        } else {
          Close();
        }
      },
      "res>cancel", "Отмена", "Отмена", "Календарь");
  // The bottom bar becomes: today, separator, "Очистить", separator, "Выбрать дату", "Отмена".
  TKRLayout* bar = FCalendar->BottomBar();
  SetCurrentLayout(bar);
  // The bar holds today, a spacer and the select button at 0, 1 and 2. The new spacer takes index
  // 2 and moves the select button to 3; the clear button then takes 2 and moves both on by one.
  // Adding them the other way round would swap them.
  LayoutAddSpacer(false)->SetLayoutIndex(2);
  TKRButton* clear = LayoutAddButton(bskSmallFlat, "", "", 0, "", {});
  clear->SetAction(ActClear);
  clear->SetLayoutIndex(2);
  TKRButton* cancel = LayoutAddButton(bskSmallFlat, "", "", 0, "", {});
  cancel->SetAction(ActCancel);
}

TKRCalendarForm::~TKRCalendarForm() { BeforeDestruction(); }

void TKRCalendarForm::LoadValues() {
  TKRStoredForm::LoadValues();
  const plat::TDateTime today = plat::DateOf(TodaySource ? TodaySource() : plat::Date());
  FCalendar->SetToday(today);
  // With no date given the calendar opens on today, so DateValue must be set before the values are
  // loaded.
  FCalendar->SetDate(DateValue == 0 ? today : DateValue);
}

// Leaves `date` untouched and answers false unless the dialog ends with mrOk; true with a date of
// 0 means the user cleared it. `near` may be null, and then no target is set.
bool PickDateWithCalendar(plat::TControl* near, plat::TDateTime& date) {
  std::unique_ptr<TKRCalendarForm> form(new TKRCalendarForm(nullptr));
  if (plat::TWinControl* main = plat::Application().MainForm) form->SetParent(main);
  if (near) {
    form->SetTarget(near);
    form->SetPositionMode(pmNextToTarget);
  }
  form->DateValue = date;
  if (form->ShowModal() != mrOk) return false;
  date = form->DateValue;
  return true;
}

bool PickDateText(plat::TObject* near, std::string& dateText) {
  plat::TDateTime date = 0;
  // Text that is no date opens the calendar as an empty one does; the reset discards whatever the
  // failed parse left.
  if (!plat::TryStrToDate(dateText, date)) date = 0;
  if (!PickDateWithCalendar(dynamic_cast<plat::TControl*>(near), date)) return false;
  // A cleared date becomes an empty text instead of day 0 written out.
  dateText = date == 0 ? std::string() : plat::DateToStr(date);
  return true;
}

}  // namespace kr
