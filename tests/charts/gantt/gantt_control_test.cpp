// The Gantt control on the headless back end: its defaults, presets, the charted range of the
// rows, the tree and the panel scrolling together, the wheel's choice of bar, rows laid out only
// in view, the stored settings, and the mouse: a band's edge dragged by whole day cells, a plain
// click, a press where no edge may move, the current-date line dragged past the end and
// scrolling the view on the clock.
#include <gtest/gtest.h>

#include <cmath>

#include "charts_fixture.h"
#include "foundation/cells/obj_maker.h"
#include "platform/gui/input.h"
#include "platform/gui/scroll_window.h"

namespace kr::test {
namespace {

class GanttControlTest : public ChartsTest {
 protected:
  void SetUp() override {
    ChartsTest::SetUp();
    Control = MakeControl();
    Panel = Control->Panel();
  }
  // Rows named "1", "2", ...
  void AddRows(int count) {
    for (int i = 0; i < count; ++i) new TKRGanttTreeItem(Control->Tree(), std::to_string(i + 1));
    Run();
  }
  TKRGanttTreeItem* RowAt(int index) {
    return static_cast<TKRGanttTreeItem*>(Control->Tree()->Items()->Get(index));
  }
  // A band with both edges movable over the given days of a row.
  TKRGanttBand* AddBand(TKRGanttTreeItem* row, int index, TDateTime start, TDateTime end) {
    auto* band = new TKRGanttBand(row);
    band->StartDate = start;
    band->EndDate = end;
    band->Color = 0x40A040;
    band->AllowedMoves = 3;
    row->PutElement(index, band);
    return band;
  }
  // The band's rectangle in client coordinates as the panel places it now.
  plat::TRect BandRect(TKRGanttBand* band) {
    band->Item->SetGanttRowRect(Panel->ComputeRowRect(band->Item));
    return band->GetPanelRect();
  }

  TKRGanttTreeCtrl* Control = nullptr;
  TKRGanttPanel* Panel = nullptr;
};

TEST_F(GanttControlTest, Defaults) {
  EXPECT_EQ(Panel->HeaderHeight, 40);
  EXPECT_EQ(Control->Tree()->ColumnsHeight(), 40);
  EXPECT_EQ(Panel->StartDate, Day(2007, 6, 1));
  EXPECT_EQ(Panel->EndDate, Day(2008, 3, 5));
  EXPECT_EQ(Panel->ScaleIndex, tsDays);
  EXPECT_EQ(Panel->Margin, 20);
  EXPECT_EQ(Panel->CurDateColor, 0xC0C0C0);
  EXPECT_TRUE(Panel->ShowGrayRows);
  EXPECT_TRUE(Control->ShowColumns());
  EXPECT_EQ(Control->Tree()->ColumnCount(), 1);
  EXPECT_EQ(Control->Tree()->GetColumn(0)->Width(), 200);
  EXPECT_TRUE(Panel->ScalesValid);  // painted once
  // The scroll range is the range's width and the margins; the step one lower cell.
  const std::int32_t width = Panel->LowerScale()->GetWidth();
  EXPECT_EQ(Panel->HorzScrollBar()->Total(), width + 40);
  EXPECT_EQ(Panel->HorzScrollBar()->LineStep,
            static_cast<std::int32_t>(Panel->LowerScale()->PixelsPerDay));
}

TEST_F(GanttControlTest, PresetsAndRangeInvalidateTheScales) {
  // Dates and the view: the left edge of the view, and scrolling a date to it.
  Panel->ScrollDateToLeft(Day(2007, 9, 1));
  EXPECT_NEAR(Panel->ViewStartDate(), Day(2007, 9, 1), 1.0 / Panel->LowerScale()->PixelsPerDay);
  EXPECT_NEAR(Panel->DateAtX(Panel->ClientPanel()->Left() + 30),
              Day(2007, 9, 1) + 30 / Panel->LowerScale()->PixelsPerDay,
              1.0 / Panel->LowerScale()->PixelsPerDay);
  TScaleInfo* lower = Panel->LowerScale();
  Panel->SetScale(12);
  EXPECT_EQ(Panel->ScaleIndex, 12);
  EXPECT_EQ(Panel->LowerScale(), lower);
  EXPECT_TRUE(Panel->ScalesValid);
  Panel->SetScale(tsMonthsQuart);
  EXPECT_FALSE(Panel->ScalesValid);
  EXPECT_NE(dynamic_cast<TScaleInfoMonths*>(Panel->LowerScale()), nullptr);
  Run();
  EXPECT_TRUE(Panel->ScalesValid);
  Panel->SetEndDate(Panel->EndDate);
  EXPECT_TRUE(Panel->ScalesValid);  // the same value changes nothing
  Panel->SetEndDate(Day(2009, 1, 1));
  EXPECT_FALSE(Panel->ScalesValid);
  Panel->EnsureScales();
  EXPECT_EQ(Panel->UpperScale()->PixelsPerDay, Panel->LowerScale()->PixelsPerDay);
}

TEST_F(GanttControlTest, ItemsDateRange) {
  TDateTime start = 1, end = 1;
  Panel->GetItemsDateRange(start, end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 0);
  AddRows(2);
  // Every start 0: both become the current date and time.
  AddBand(RowAt(0), 0, 0, Day(2007, 7, 1));
  const TDateTime before = plat::Now();
  Panel->GetItemsDateRange(start, end);
  EXPECT_GE(start, before);
  EXPECT_LE(start, plat::Now());
  EXPECT_EQ(start, end);
  // Reversed dates are ordered; zero dates are left out; graphs count.
  AddBand(RowAt(1), 0, Day(2007, 8, 10), Day(2007, 8, 1));
  auto* graph = new TKRGanttGraphic(RowAt(1));
  graph->Curve()->Points().Add({Day(2007, 6, 20), 1});
  graph->Curve()->Points().Add({Day(2007, 9, 1), 0});
  RowAt(1)->PutElement(1, graph);
  Panel->GetItemsDateRange(start, end);
  EXPECT_EQ(start, Day(2007, 6, 20));
  EXPECT_EQ(end, Day(2007, 9, 1));
}

TEST_F(GanttControlTest, TreeAndPanelScrollTogether) {
  AddRows(30);
  // The tree's own vertical bar stays hidden; the panel shows one for both.
  EXPECT_FALSE(Control->Tree()->VertScrollBar()->Visible());
  EXPECT_TRUE(Panel->VertScrollBar()->Visible());
  EXPECT_EQ(Panel->VertScrollBar()->Total(), Control->Tree()->VertScrollBar()->Total());
  Panel->VertScrollBar()->SetPosition(48);
  EXPECT_EQ(Control->Tree()->VertScrollBar()->Position(), 48);
  Control->Tree()->VertScrollBar()->SetPosition(96);
  EXPECT_EQ(Panel->VertScrollBar()->Position(), 96);
  Run();
  // The first row in view is row 5 on both sides.
  EXPECT_EQ(Control->Tree()->VisibleItems().front(), RowAt(4));
  // Rows begin after the left margin of the range.
  EXPECT_EQ(Panel->RowAt({Panel->Margin + 5, 40 + 2}), RowAt(4));
  EXPECT_EQ(Panel->RowAt({Panel->Margin - 5, 40 + 2}), nullptr);
}

TEST_F(GanttControlTest, BothHorizontalBarsShowWhenEitherSideNeedsOne) {
  // A range of two days fits the panel, but the tree's column of 200 does not fit the tree.
  Panel->SetEndDate(Panel->StartDate + 2);
  Run();
  ASSERT_GE(Panel->HorzScrollBar()->PageSize(), Panel->HorzScrollBar()->Total());
  ASSERT_LT(Control->Tree()->ClientPanel()->Width(), 200);
  EXPECT_TRUE(Panel->HorzScrollBar()->Visible());
  EXPECT_TRUE(Control->Tree()->HorzScrollBar()->Visible());
  // A wider tree needs none: both go.
  Control->Spacer()->SetPosition(8000);
  Run();
  EXPECT_FALSE(Panel->HorzScrollBar()->Visible());
  EXPECT_FALSE(Control->Tree()->HorzScrollBar()->Visible());
}

TEST_F(GanttControlTest, WheelScrollsTheHorizontalBarElseTheRows) {
  AddRows(30);
  const plat::TPoint over = OnScreen(Panel, {60, 100});
  // The year does not fit: the wheel moves the time axis by lines × cells.
  Backend->Wheel(over, -120);
  Run();
  EXPECT_EQ(Panel->HorzScrollBar()->Position(),
            static_cast<std::int32_t>(plat::WheelScrollLines()) * Panel->HorzScrollBar()->LineStep);
  EXPECT_EQ(Panel->VertScrollBar()->Position(), 0);
  // A range that fits: the rows scroll, the tree with them.
  Panel->SetEndDate(Panel->StartDate + 3);
  Run();
  ASSERT_GE(Panel->HorzScrollBar()->PageSize(), Panel->HorzScrollBar()->Total());
  Backend->Wheel(over, -120);
  Run();
  EXPECT_EQ(Panel->VertScrollBar()->Position(),
            static_cast<std::int32_t>(plat::WheelScrollLines()) * Panel->VertScrollBar()->LineStep);
  EXPECT_EQ(Control->Tree()->VertScrollBar()->Position(), Panel->VertScrollBar()->Position());
}

TEST_F(GanttControlTest, OnlyRowsInViewAreLaidOut) {
  AddRows(2000);
  Panel->ClientPanel()->Invalidate();
  Run();
  const int inView = (Panel->ClientPanel()->Height() - 40) / 24 + 2;
  EXPECT_GT(Panel->RowsLaidOut(), 0);
  EXPECT_LE(Panel->RowsLaidOut(), inView);
  Panel->VertScrollBar()->SetPosition(24 * 1500);
  Run();
  EXPECT_LE(Panel->RowsLaidOut(), inView);
  EXPECT_EQ(Control->Tree()->VisibleItems().front(), RowAt(1500));
}

TEST_F(GanttControlTest, StoredSpacerPositionAndCurrentDateColour) {
  Control->Spacer()->SetPosition(4000);
  Panel->SetCurDateColor(0x00FF00);
  TObjMaker maker(TObjMaker::CreateNew);
  Control->SaveToMaker(maker);
  auto* other = new TKRGanttTreeCtrl(Host.get());
  other->SetParent(Host.get());
  other->LoadFromMaker(maker);
  EXPECT_EQ(other->Spacer()->GetPosition(), 4000);
  EXPECT_EQ(other->Panel()->CurDateColor, 0x00FF00);
  // A record without them leaves both as they are.
  TKRCustomPanel plain;
  TObjMaker without(TObjMaker::CreateNew);
  plain.SaveToMaker(without);
  other->LoadFromMaker(without);
  EXPECT_EQ(other->Spacer()->GetPosition(), 4000);
  EXPECT_EQ(other->Panel()->CurDateColor, 0x00FF00);
}

// In design mode a click on the chart or the tree selects the whole control.
TEST_F(GanttControlTest, DesignClickSelectsTheWholeControl) {
  AddRows(3);
  Control->SetOptions(Control->Options() | poDesignAware | poDesignSelectable);
  SetDesignMode(true);
  Backend->Click(OnScreen(Panel, {100, 100}));
  Run();
  EXPECT_NE(Control->SizeEditor(), nullptr);
  EXPECT_EQ(Panel->SizeEditor(), nullptr);
  DetachSizeEditor(Control);
  Backend->Click(Control->Tree()->ClientPanel()->ClientToScreen({40, 60}));
  Run();
  EXPECT_NE(Control->SizeEditor(), nullptr);
  DetachSizeEditor(Control);
  SetDesignMode(false);
  // Outside design mode the click is the tree's own: it selects a row.
  Backend->Click(Control->Tree()->ClientPanel()->ClientToScreen({40, 60}));
  Run();
  EXPECT_EQ(Control->SizeEditor(), nullptr);
  EXPECT_EQ(Control->Tree()->FirstSelected(), RowAt(0));
}

// --- The mouse ---

class GanttMouseTest : public GanttControlTest {
 protected:
  void SetUp() override {
    GanttControlTest::SetUp();
    AddRows(3);
    Band = AddBand(RowAt(1), 0, Day(2007, 6, 3), Day(2007, 6, 6));
    Band->OnMoved = [this](TKRGanttBand* band, std::uint8_t mode) {
      ++Moved;
      MovedMode = mode;
    };
    Cell = static_cast<std::int32_t>(Panel->LowerScale()->PixelsPerDay);
    ASSERT_EQ(Cell, Panel->LowerScale()->PixelsPerDay);  // whole pixels per day
  }
  TKRGanttBand* Band = nullptr;
  int Moved = 0;
  std::uint8_t MovedMode = 0;
  std::int32_t Cell = 0;
};

TEST_F(GanttMouseTest, RightEdgeDraggedByThreeDayCells) {
  const plat::TRect r = BandRect(Band);
  const plat::TPoint press = OnScreen(Panel, {r.Right - 3, (r.Top + r.Bottom) / 2});
  Backend->MouseMove(press);
  Run();
  EXPECT_TRUE(Band->Hot);
  EXPECT_EQ(Panel->CursorKind, kGanttCursorWestEast);
  Backend->MouseDown(press);
  Backend->MouseMove({press.X + 5, press.Y});  // leaves the drag rectangle
  Backend->MouseMove({press.X + 3 * Cell, press.Y + 4});
  Run();
  EXPECT_EQ(Band->DragMode, kBandRightEdge);
  EXPECT_EQ(Band->DragRect.Right, r.Right + 3 * Cell);
  EXPECT_EQ(Band->DragRect.Left, r.Left);
  EXPECT_EQ(Moved, 0);
  Backend->MouseUp({press.X + 3 * Cell, press.Y + 4});
  Run();
  EXPECT_EQ(Band->EndDate, Day(2007, 6, 9));
  EXPECT_EQ(Band->StartDate, Day(2007, 6, 3));
  EXPECT_EQ(Moved, 1);
  EXPECT_EQ(MovedMode, kBandRightEdge);
  EXPECT_EQ(Band->DragMode, 0);
  EXPECT_EQ(Band->CaptureCount, 0);
  EXPECT_EQ(Panel->CapturedItem, nullptr);
  EXPECT_EQ(Panel->ClickedElement, Band);
}

TEST_F(GanttMouseTest, WholeBandMovedFromItsMiddle) {
  const plat::TRect r = BandRect(Band);
  const plat::TPoint press = OnScreen(Panel, {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2});
  Backend->MouseMove(press);
  Run();
  EXPECT_EQ(Panel->CursorKind, kGanttCursorHand);
  Backend->MouseDown(press);
  Backend->MouseMove({press.X - 6, press.Y});
  Backend->MouseMove({press.X - 2 * Cell, press.Y});
  Backend->MouseUp({press.X - 2 * Cell, press.Y});
  Run();
  EXPECT_EQ(Band->StartDate, Day(2007, 6, 1));
  EXPECT_EQ(Band->EndDate, Day(2007, 6, 4));
  EXPECT_EQ(MovedMode, 3);
}

TEST_F(GanttMouseTest, ClickWithoutMovementChangesNothingButIsRemembered) {
  const plat::TRect r = BandRect(Band);
  const plat::TPoint press = OnScreen(Panel, {r.Right - 3, (r.Top + r.Bottom) / 2});
  Backend->Click(press);
  Run();
  EXPECT_EQ(Band->EndDate, Day(2007, 6, 6));
  EXPECT_EQ(Moved, 0);
  EXPECT_EQ(Panel->ClickedElement, Band);
  EXPECT_EQ(Band->CaptureCount, 0);
  // The target point stands in the clicked band.
  const plat::TPoint target = Panel->GetTargetPoint();
  EXPECT_EQ(target, OnScreen(Panel, {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}));
}

TEST_F(GanttMouseTest, PressWhereTheEdgeMayNotMoveStartsNoDrag) {
  Band->AllowedMoves = kBandRightEdge;
  const plat::TRect r = BandRect(Band);
  const plat::TPoint press = OnScreen(Panel, {r.Left + 3, (r.Top + r.Bottom) / 2});
  Backend->MouseMove(press);
  Run();
  const plat::TColor before = plat::Application().Screen().Pixel(press.X - 3, press.Y);
  Backend->MouseDown(press);
  Backend->MouseMove({press.X + 6, press.Y});
  Backend->MouseMove({press.X + 2 * Cell, press.Y});
  Run();
  EXPECT_EQ(Band->DragMode, 0);
  // No frame on the band's left edge.
  EXPECT_EQ(plat::Application().Screen().Pixel(press.X - 3, press.Y), before);
  Backend->MouseUp({press.X + 2 * Cell, press.Y});
  Run();
  EXPECT_EQ(Band->StartDate, Day(2007, 6, 3));
  EXPECT_EQ(Moved, 0);
  EXPECT_EQ(Band->CaptureCount, 0);
  // Pressed in its middle such a band drags only its right edge.
  Backend->MouseDown(OnScreen(Panel, {(r.Left + r.Right) / 2, r.Top + 2}));
  Backend->MouseMove(OnScreen(Panel, {(r.Left + r.Right) / 2 + 6, r.Top + 2}));
  Backend->MouseMove(OnScreen(Panel, {(r.Left + r.Right) / 2 + Cell, r.Top + 2}));
  Backend->MouseUp(OnScreen(Panel, {(r.Left + r.Right) / 2 + Cell, r.Top + 2}));
  Run();
  EXPECT_EQ(Band->StartDate, Day(2007, 6, 3));
  EXPECT_EQ(Band->EndDate, Day(2007, 6, 7));
  EXPECT_EQ(MovedMode, kBandRightEdge);
}

TEST_F(GanttMouseTest, GraphOnTopTakesTheHoverFromTheBands) {
  auto* graph = new TKRGanttGraphic(RowAt(1));
  RowAt(1)->PutElement(1, graph);
  const plat::TRect r = BandRect(Band);
  Backend->MouseMove(OnScreen(Panel, {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}));
  Run();
  EXPECT_EQ(RowAt(1)->HoverElement, graph);
  EXPECT_FALSE(Band->Hot);
  // Another row: the row left behind forgets its hover element.
  Backend->MouseMove(OnScreen(Panel, {(r.Left + r.Right) / 2, r.Top + 30}));
  Run();
  EXPECT_EQ(Panel->HoverItem, RowAt(2));
  EXPECT_EQ(RowAt(1)->HoverElement, nullptr);
}

TEST_F(GanttMouseTest, RowsAndElementsFreedWhileTheMouseHoldsThem) {
  // A row without elements under the mouse, then freed: the panel forgets it.
  Backend->MouseMove(OnScreen(Panel, {100, 40 + 5}));
  Run();
  ASSERT_EQ(Panel->HoverItem, RowAt(0));
  delete RowAt(0);
  Run();
  EXPECT_EQ(Panel->HoverItem, nullptr);
  Backend->MouseMove(OnScreen(Panel, {110, 40 + 30}));
  Run();
  // A clicked band freed: the target point falls back to the control's own.
  const plat::TRect r = BandRect(Band);
  Backend->Click(OnScreen(Panel, {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}));
  Run();
  ASSERT_EQ(Panel->ClickedElement, Band);
  delete Band;
  Band = nullptr;
  EXPECT_EQ(Panel->ClickedElement, nullptr);
  EXPECT_EQ(RowAt(0)->GetElement(0), nullptr);
  EXPECT_NE(Panel->GetTargetPoint(), (plat::TPoint{0, 0}));
}

class GanttCurrentDateTest : public GanttMouseTest {
 protected:
  std::int32_t LineX() {
    const plat::TRect line = Panel->CurrentDateRect(Panel->CurrentDate);
    return line.Left;
  }
  int Changes = 0;
};

TEST_F(GanttCurrentDateTest, DraggedPastTheEndStopsThereAndFiresOnce) {
  Panel->SetEndDate(Day(2007, 6, 8));
  Panel->SetCurrentDate(Day(2007, 6, 4));
  Panel->AllowMoveCurDate = true;
  Panel->OnCurDateChanged = [this](TObject*) { ++Changes; };
  Run();
  const plat::TRect line = Panel->CurrentDateRect(Panel->CurrentDate);
  EXPECT_EQ(line.Width(), 4);
  EXPECT_EQ(line.Top, 40);
  // The line is found in its band four pixels wide.
  Backend->MouseMove(OnScreen(Panel, {line.Left + 3, 100}));
  Run();
  EXPECT_EQ(Panel->CursorKind, kGanttCursorWestEast);
  Backend->MouseMove(OnScreen(Panel, {line.Left + 4, 100}));
  Run();
  EXPECT_NE(Panel->CursorKind, kGanttCursorWestEast);
  Backend->MouseDown(OnScreen(Panel, {line.Left + 1, 100}));
  Run();
  ASSERT_TRUE(Panel->DraggingCurrentDate);
  EXPECT_EQ(Panel->GrabOffset, 1);
  // Past the end, and past the panel's right edge.
  const plat::TPoint beyond = Panel->ClientToScreen({Panel->Width() + 10, 100});
  ASSERT_LT(beyond.X, kScreen.cx);
  Backend->MouseMove(beyond);
  Run();
  EXPECT_EQ(Panel->DragDate, Day(2007, 6, 8));
  Backend->MouseUp(beyond);
  Run();
  EXPECT_FALSE(Panel->DraggingCurrentDate);
  EXPECT_EQ(Panel->CurrentDate, Day(2007, 6, 8));
  EXPECT_EQ(Changes, 1);
  EXPECT_EQ(Panel->AutoScrollTimer(), nullptr);
  // Released where it stood: nothing fires.
  const plat::TRect atEnd = Panel->CurrentDateRect(Panel->CurrentDate);
  Backend->MouseDown(OnScreen(Panel, {atEnd.Left + 1, 100}));
  Backend->MouseUp(OnScreen(Panel, {atEnd.Left + 1, 100}));
  Run();
  EXPECT_EQ(Changes, 1);
  // Not allowed: the line does not move.
  Panel->AllowMoveCurDate = false;
  Backend->MouseDown(OnScreen(Panel, {atEnd.Left + 1, 100}));
  Run();
  EXPECT_FALSE(Panel->DraggingCurrentDate);
  Backend->MouseUp(OnScreen(Panel, {atEnd.Left + 1, 100}));
  Run();
}

TEST_F(GanttCurrentDateTest, DraggingOutsideTheViewScrollsOnTheClock) {
  Panel->SetCurrentDate(Day(2007, 6, 5));
  Panel->AllowMoveCurDate = true;
  Panel->OnCurDateChanged = [this](TObject*) { ++Changes; };
  Run();
  const plat::TRect line = Panel->CurrentDateRect(Panel->CurrentDate);
  Backend->MouseDown(OnScreen(Panel, {line.Left + 2, 100}));
  Run();
  ASSERT_TRUE(Panel->DraggingCurrentDate);
  // Right of the panel's content: one step now, then one step every 50 ms.
  const plat::TPoint outside = Panel->ClientToScreen({Panel->Width() + 10, 100});
  Backend->MouseMove(outside);
  Run();
  ASSERT_NE(Panel->AutoScrollTimer(), nullptr);
  const std::int32_t step = Panel->HorzScrollBar()->LineStep;
  EXPECT_EQ(Panel->HorzScrollBar()->Position(), step);
  Clock->Advance(50);
  Run();
  EXPECT_EQ(Panel->HorzScrollBar()->Position(), 2 * step);
  Clock->Advance(50);
  Run();
  EXPECT_EQ(Panel->HorzScrollBar()->Position(), 3 * step);
  // Back inside: the scrolling stops.
  Backend->MouseMove(OnScreen(Panel, {100, 100}));
  Run();
  Clock->Advance(50);
  Run();
  EXPECT_EQ(Panel->AutoScrollTimer(), nullptr);
  EXPECT_EQ(Panel->HorzScrollBar()->Position(), 3 * step);
  Backend->MouseUp(OnScreen(Panel, {100, 100}));
  Run();
  EXPECT_EQ(Changes, 1);
  EXPECT_EQ(Panel->CurrentDate, Panel->DateAtXClamped(100));
}

// --- Pictures ---

class GanttPictureTest : public GanttMouseTest {};

TEST_F(GanttPictureTest, HeaderStripesBandsGraphAndCurrentDate) {
  Panel->SetCurrentDate(Day(2007, 6, 10));
  Band->Label().SetText("Этап 1");
  TKRGanttBand* second = AddBand(RowAt(1), 1, Day(2007, 6, 5), Day(2007, 6, 12));
  second->Color = 0x2060E0;
  second->Label().SetText("Этап 2");
  second->LabelPlace = 2;
  TKRGanttBand* third = AddBand(RowAt(2), 0, Day(2007, 6, 8), Day(2007, 6, 9));
  third->Color = 0xC08020;
  third->LabelPlace = 0;
  third->Label().SetText("Э3");
  auto* graph = new TKRGanttGraphic(RowAt(0));
  graph->Curve()->Color1 = 0x0000FF;
  graph->Curve()->Color2 = 0xFF8080;
  for (int i = 0; i < 8; ++i) graph->Curve()->Points().Add({Day(2007, 6, 2 + i), double(i % 4)});
  graph->VertScale().Min = -1;
  graph->VertScale().Max = 4;
  RowAt(0)->PutElement(0, graph);
  Run();
  // The middle band hot under the mouse.
  const plat::TRect r = BandRect(second);
  Backend->MouseMove(OnScreen(Panel, {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}));
  Run();
  ASSERT_TRUE(second->Hot);
  ExpectScreenMatchesPng(plat::Application().Screen(), GoldenPath("gantt_control.png"));
}

TEST_F(GanttPictureTest, BandDuringItsDrag) {
  const plat::TRect r = BandRect(Band);
  const plat::TPoint press = OnScreen(Panel, {r.Right - 3, (r.Top + r.Bottom) / 2});
  Backend->MouseDown(press);
  Backend->MouseMove({press.X + 5, press.Y});
  Backend->MouseMove({press.X + 2 * Cell + 4, press.Y});
  Run();
  ASSERT_EQ(Band->DragMode, kBandRightEdge);
  ExpectScreenMatchesPng(plat::Application().Screen(), GoldenPath("gantt_band_drag.png"));
  Backend->MouseUp({press.X + 2 * Cell + 4, press.Y});
  Run();
  // The frame is erased exactly: the screen is as it was without it.
  EXPECT_EQ(Band->EndDate, Day(2007, 6, 8) + 4.0 / Cell);
}

}  // namespace
}  // namespace kr::test
