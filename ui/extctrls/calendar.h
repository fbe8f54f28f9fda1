// The month calendar and the date picker that date fields open.
//
// TMonthGrid shows one month as weeks from Monday to Sunday, the days of the neighbouring months
// that fill the first and last weeks in grey; today's cell has a blue background. TKRCalendar puts
// the grid under a title row with buttons for the previous and next month and year, and a bottom
// bar with the today button and "Выбрать дату"; its ten actions also stand in the grid's context
// menu. TKRCalendarForm wraps the calendar with "Очистить" and "Отмена" and gives the chosen date
// (0: clear) to its caller.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/datetime.h"
#include "ui/dialogs/dialogs.h"
#include "ui/grids/cell_grid.h"

namespace kr {

class TKRAction;
class TKRButton;
class TKRImagePanel;
class TKRLayout;
class TKRPopupMenu;

class TMonthGrid : public TKRCellGrid {
 public:
  // Seven centred columns "Пн" … "Вс", no grid lines, the current month.
  explicit TMonthGrid(plat::TComponent* owner = nullptr);

  // A date inside the shown month; only its month and year matter.
  plat::TDateTime MonthDate() const { return FMonthDate; }
  void SetMonthDate(plat::TDateTime value);
  plat::TDateTime Today() const { return FToday; }
  void SetToday(plat::TDateTime value);

  // The Monday on or before the first of the month and the Sunday on or after its last day.
  plat::TDateTime FirstShown() const;
  plat::TDateTime LastShown() const;
  plat::TDateTime DateAt(TGridCoord cell) const;
  // The cell of a shown date; {-1, -1} when the date is not shown.
  TGridCoord CellOf(plat::TDateTime date) const;
  // The date of the current cell.
  plat::TDateTime CurrentDate() const;
  // Shows the date's month and makes the date current.
  void ShowDate(plat::TDateTime date);

  // The shown month changed because the user moved to a day of another month.
  plat::TNotifyEvent OnMonthChanged;
  // A double click or Enter without shift keys.
  plat::TNotifyEvent OnSelect;

  void Refill();

  void CurrentCellChanged() override;
  void AdjustCurrentCell(TGridCoord& cell) override;
  void ClientResized() override;
  void GetClientMinSize(plat::TSize& size) override;
  void DoDblClick(const TKRClickRec& click) override;

 protected:
  void KeyDown(std::uint16_t& key, plat::TShiftState shift) override;

 private:
  void UpdateRowHeight();

  plat::TDateTime FMonthDate = 0;
  plat::TDateTime FToday = 0;
  bool FFollowing = false;  // the current cell is being moved into another month
};

class TKRCalendar : public TKRCustomPanel {
 public:
  explicit TKRCalendar(plat::TComponent* owner = nullptr);
  ~TKRCalendar() override;

  plat::TDateTime Today() const;
  void SetToday(plat::TDateTime value);
  plat::TDateTime GetDate() const;
  // Shows the date's month, makes the date current and updates the title.
  void SetDate(plat::TDateTime value);

  TMonthGrid* Grid() const { return FGrid; }
  TKRImagePanel* Title() const { return FTitle; }
  TKRButton* TodayButton() const { return FTodayButton; }
  TKRPopupMenu* PopupMenu() const { return FPopup; }
  // The bottom bar: the today button, a separator and "Выбрать дату" (the date picker rebuilds
  // it).
  TKRLayout* BottomBar() const { return FBottomBar; }

  TKRAction* ActPrevYear = nullptr;
  TKRAction* ActNextYear = nullptr;
  TKRAction* ActPrevMonth = nullptr;
  TKRAction* ActNextMonth = nullptr;
  TKRAction* ActQuarterStart = nullptr;
  TKRAction* ActQuarterEnd = nullptr;
  TKRAction* ActYearStart = nullptr;
  TKRAction* ActYearEnd = nullptr;
  TKRAction* ActToday = nullptr;
  TKRAction* ActSelect = nullptr;

  // "Выбрать дату", a double click or Enter on the grid.
  plat::TNotifyEvent OnSelect;

 private:
  void MoveTo(plat::TDateTime date);
  void UpdateTexts();

  TMonthGrid* FGrid = nullptr;
  TKRImagePanel* FTitle = nullptr;
  TKRButton* FTodayButton = nullptr;
  TKRPopupMenu* FPopup = nullptr;
  TKRLayout* FBottomBar = nullptr;
};

// The first and last day of a date's quarter and year (time dropped).
plat::TDateTime QuarterStart(plat::TDateTime date);
plat::TDateTime QuarterEnd(plat::TDateTime date);
plat::TDateTime YearStart(plat::TDateTime date);
plat::TDateTime YearEnd(plat::TDateTime date);

class TKRCalendarForm : public TKRStoredForm {
 public:
  explicit TKRCalendarForm(plat::TComponent* owner = nullptr);
  ~TKRCalendarForm() override;

  // The date in and out; 0 means no date.
  plat::TDateTime DateValue = 0;
  // Today's date as the form takes it on its first show; the clock's date when empty.
  std::function<plat::TDateTime()> TodaySource;

  TKRCalendar* Calendar() const { return FCalendar; }
  TKRAction* ActClear = nullptr;
  TKRAction* ActCancel = nullptr;

  void LoadValues() override;

 private:
  TKRCalendar* FCalendar = nullptr;
};

// Runs the date picker modally next to the control: answers true on a choice, with the chosen
// date in `date` (0: cleared); `date` 0 on entry opens at today.
bool PickDateWithCalendar(plat::TControl* near, plat::TDateTime& date);
// The same over a date text (empty: no date): a text that is no date opens at today; on a choice
// the text becomes the chosen date's, or empty when cleared.
bool PickDateText(plat::TObject* near, std::string& dateText);

}  // namespace kr
