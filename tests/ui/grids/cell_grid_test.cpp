// The cell grid on the headless back end: cell rectangles and hit tests, fixed columns under
// horizontal scrolling, proportional widths, current-cell moves at the ends through the adjust
// and changed events, stacked values and their buttons bound to actions, hints for cut texts,
// header columns (click, move, hide, caption edit), rows shifted and saving and loading.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/base/errors.h"
#include "foundation/cells/obj_maker.h"
#include "platform/exception.h"
#include "platform/gui/keys.h"
#include "storage/base/component_saver.h"
#include "support/text_print.h"
#include "ui/actions/kr_action.h"
#include "ui/controls/edit.h"
#include "ui/controls/panel_fixture.h"
#include "ui/grids/cell_grid.h"
#include "ui/skins/standard_skin.h"

namespace kr::test::panel_model {
namespace {

using plat::TPoint;
using plat::TRect;

class CellGridTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    Grid = Add<TKRCellGrid>(nullptr, {0, 0, 200, 150});
    Grid->OnCurrentCellChanged = [this](TObject*) { ++Changed; };
    Grid->OnBodyChanged = [this](TObject*) { ++BodyChanges; };
    Run();
  }
  void Run() { App().ProcessMessages(); }

  // Columns of the widths, in order; the first `fixed` do not scroll.
  void Columns(const std::vector<std::int32_t>& widths, int fixed = 1) {
    Grid->SetDefaultColumnCount(fixed);
    Grid->SetColumnCount(static_cast<int>(widths.size()));
    for (std::size_t i = 0; i < widths.size(); ++i) {
      TGridColumn* column = Grid->GetColumn(static_cast<int>(i));
      column->SetBounds(column->Left(), column->Top(), widths[i], column->Height());
    }
    Grid->RelayoutColumns();
    Run();
  }
  // Columns as above and `rows` body rows, each with a cell in every column.
  void CellRows(const std::vector<std::int32_t>& widths, int rows) {
    Columns(widths);
    Grid->SetRowCount(rows);
    Grid->MakeCells = true;
    Grid->BuildRows();
  }
  // A point of the client panel on the screen.
  TPoint Screen(TPoint client) { return Grid->ClientPanel()->ClientToScreen(client); }
  // The client panel's content width made exactly `width` by sizing the grid.
  void SetContentWidth(std::int32_t width) {
    const std::int32_t now = Grid->ClientPanel()->GetContentRect().Width();
    Grid->SetBounds(0, 0, Grid->Width() + width - now, Grid->Height());
    Run();
    ASSERT_EQ(width, Grid->ClientPanel()->GetContentRect().Width());
  }
  void Paint() {
    Grid->ClientPanel()->Invalidate();
    Run();
    App().Screen();
    Grid->ClientPanel()->Update();
  }

  TKRCellGrid* Grid = nullptr;
  int Changed = 0;
  int BodyChanges = 0;
};

// --- Geometry ---

TEST_F(CellGridTest, CellRectanglesAndHitTestsFollowTheColumnsHeaderAndRows) {
  Columns({50, 60, 70});
  struct RectCase {
    TGridCoord Cell;
    TRect Expected;
  };
  const RectCase rects[] = {
      {{0, 0}, {0, 20, 50, 40}},  {{1, 0}, {50, 20, 110, 40}}, {{2, 1}, {110, 40, 180, 60}},
      {{1, -1}, {50, 0, 110, 20}},  // the header row
      {{-1, 0}, {0, 0, 0, 0}},    {{3, 0}, {0, 0, 0, 0}},
  };
  for (const RectCase& c : rects) {
    EXPECT_EQ(c.Expected, Grid->CellRect(c.Cell)) << c.Cell.X << "," << c.Cell.Y;
  }
  struct HitCase {
    TPoint Point;
    TGridCoord Expected;
  };
  const HitCase hits[] = {
      {{0, 20}, {0, 0}},    {{49, 39}, {0, 0}},   {{50, 40}, {1, 1}}, {{179, 59}, {2, 1}},
      {{10, 5}, {0, -1}},   // the header band is row -1
      {{185, 30}, {-1, -1}},  // right of the last column
  };
  for (const HitCase& c : hits) {
    const TGridCoord at = Grid->CellAtPoint(c.Point);
    EXPECT_EQ(c.Expected, at) << c.Point.X << "," << c.Point.Y << " gave " << at.X << "," << at.Y;
  }
  // Without the header the body starts at the top.
  Grid->SetHeaderVisible(false);
  EXPECT_EQ((TRect{50, 0, 110, 20}), Grid->CellRect({1, 0}));
  EXPECT_EQ((TGridCoord{1, 0}), Grid->CellAtPoint({60, 5}));
}

TEST_F(CellGridTest, HidingTheHeaderHidesTheColumnsAndTellsTheOwner) {
  Columns({50, 60});
  const std::int32_t rowsWithHeader = Grid->VisibleRowCount();
  BodyChanges = 0;
  Grid->SetHeaderVisible(false);
  EXPECT_EQ(1, BodyChanges);
  EXPECT_EQ(0, Grid->HeaderBandHeight());
  EXPECT_EQ(Grid->ClientPanel()->GetContentRect().Top, Grid->BodyRect().Top);
  for (int i = 0; i < Grid->ColumnCount(); ++i) EXPECT_FALSE(Grid->GetColumn(i)->Visible());
  EXPECT_EQ(rowsWithHeader + 1, Grid->VisibleRowCount());
  Grid->SetHeaderVisible(true);
  EXPECT_EQ(2, BodyChanges);
  for (int i = 0; i < Grid->ColumnCount(); ++i) EXPECT_TRUE(Grid->GetColumn(i)->Visible());
  // A changed header height tells the owner only while the header shows.
  Grid->SetHeaderVisible(false);
  BodyChanges = 0;
  Grid->SetHeaderHeight(30);
  EXPECT_EQ(0, BodyChanges);
  Grid->SetHeaderVisible(true);
  EXPECT_EQ(30, Grid->CellRect({0, 0}).Top);
}

TEST_F(CellGridTest, FixedColumnsStayWhileTheOthersScrollSideways) {
  Columns({80, 100, 120}, 1);
  ASSERT_TRUE(Grid->HorzScrollBar()->Visible());
  EXPECT_EQ(300, Grid->HorzScrollBar()->Total());
  Grid->HorzScrollBar()->SetPosition(30);
  Run();
  EXPECT_EQ(30, Grid->HorzScrollBar()->Position());
  EXPECT_EQ(30, Grid->HorzOffset());
  // Header columns and cells move alike; the fixed one does not.
  EXPECT_EQ(0, Grid->GetColumn(0)->Left());
  EXPECT_EQ(50, Grid->GetColumn(1)->Left());
  EXPECT_EQ(150, Grid->GetColumn(2)->Left());
  EXPECT_EQ((TRect{0, 20, 80, 40}), Grid->CellRect({0, 0}));
  EXPECT_EQ((TRect{50, 20, 150, 40}), Grid->CellRect({1, 0}));
  // Where a scrolled column lies under the fixed one, the fixed one is hit.
  EXPECT_EQ((TGridCoord{0, 0}), Grid->CellAtPoint({60, 25}));
  EXPECT_EQ((TGridCoord{1, 0}), Grid->CellAtPoint({80, 25}));
  // Two fixed columns: both stay.
  Grid->SetDefaultColumnCount(2);
  EXPECT_EQ(80, Grid->GetColumn(1)->Left());
  EXPECT_EQ(180, Grid->FixedWidth());
  EXPECT_EQ((TRect{80, 20, 180, 40}), Grid->CellRect({1, 0}));
}

TEST_F(CellGridTest, ProportionalLayoutSharesTheContentWidthByDesignWidths) {
  struct Case {
    const char* Name;
    std::vector<std::int32_t> Design;
    std::int32_t Content;
    std::vector<std::int32_t> Expected;
  };
  const Case cases[] = {
      {"one pixel more goes to the first", {100, 100, 100}, 301, {101, 100, 100}},
      {"one pixel less is taken from the first", {100, 100, 100}, 299, {100, 100, 99}},
      {"uneven shares", {50, 150}, 100, {25, 75}},
      {"all design widths 0 hand out pixels cyclically", {0, 0, 0}, 5, {2, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Grid->SetColumnLayoutMode(0);
    Grid->SetColumnCount(0);
    Grid->SetColumnCount(static_cast<int>(c.Design.size()));
    for (std::size_t i = 0; i < c.Design.size(); ++i) {
      Grid->GetColumn(static_cast<int>(i))->SetDesignWidth(c.Design[i]);
    }
    SetContentWidth(c.Content);
    Grid->SetColumnLayoutMode(1);
    std::vector<std::int32_t> widths, lefts;
    for (int i = 0; i < Grid->ColumnCount(); ++i) {
      widths.push_back(Grid->GetColumn(i)->Width());
      lefts.push_back(Grid->GetColumn(i)->Left());
    }
    EXPECT_EQ(c.Expected, widths);
    EXPECT_EQ(0, lefts.front());
    EXPECT_EQ(c.Content, Grid->GridColumnsWidth());
  }
}

// --- Current cell ---

TEST_F(CellGridTest, KeysMoveTheCurrentCellThroughTheAdjustAndChangedEvents) {
  Grid->SetRowCount(3);
  struct Case {
    const char* Name;
    TGridCoord Start;
    std::uint16_t Key;
    bool Clamp;  // the owner's adjust event keeps the row inside and scrolls its data
    TGridCoord Expected;
    int Changes;
    int DataScrolls;
  };
  const Case cases[] = {
      {"right", {1, 0}, plat::VK_RIGHT, false, {2, 0}, 1, 0},
      {"right stops at the last column", {2, 0}, plat::VK_RIGHT, false, {2, 0}, 0, 0},
      {"left stops at the first scrolling column", {1, 1}, plat::VK_LEFT, false, {1, 1}, 0, 0},
      {"down", {1, 1}, plat::VK_DOWN, false, {1, 2}, 1, 0},
      {"up past the first row without an owner", {1, 0}, plat::VK_UP, false, {1, -1}, 1, 0},
      {"down past the last row without an owner", {1, 2}, plat::VK_DOWN, false, {1, 3}, 1, 0},
      {"up at the first row scrolls the owner's data", {1, 0}, plat::VK_UP, true, {1, 0}, 0, 1},
      {"down at the last row scrolls the owner's data", {2, 2}, plat::VK_DOWN, true, {2, 2}, 0, 1},
  };
  Columns({40, 40, 40});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Grid->OnAdjustCurrentCell = nullptr;
    Grid->SetCurrentCell(c.Start);
    int scrolls = 0;
    if (c.Clamp) {
      Grid->OnAdjustCurrentCell = [&](TObject*, TGridCoord& cell) {
        if (cell.Y < 0 || cell.Y >= Grid->RowCount()) {
          ++scrolls;
          cell.Y = std::clamp(cell.Y, 0, Grid->RowCount() - 1);
        }
      };
    }
    Changed = 0;
    Grid->SetFocus();
    Run();
    Backend->Key(c.Key);
    Run();
    EXPECT_EQ(c.Expected, Grid->CurrentCell());
    EXPECT_EQ(c.Changes, Changed);
    EXPECT_EQ(c.DataScrolls, scrolls);
  }
  // Outside the rows no cell is current.
  Grid->OnAdjustCurrentCell = nullptr;
  Grid->MakeCells = true;
  Grid->ResetRows();
  Grid->SetCurrentCell({1, -1});
  EXPECT_EQ(nullptr, Grid->GetCurrentCell());
  Grid->SetCurrentCell({1, 0});
  EXPECT_EQ(Grid->GetCell({1, 0}), Grid->GetCurrentCell());
}

TEST_F(CellGridTest, TheMouseMovesTheCurrentCellOnlyInsideTheBody) {
  Columns({40, 40, 40});
  Grid->SetRowCount(2);
  struct Case {
    TPoint Client;
    TGridCoord Expected;
  };
  const Case cases[] = {
      {{50, 25}, {1, 0}},   {{90, 45}, {2, 1}},
      {{10, 5}, {2, 1}},    // the header is no body cell
      {{50, 70}, {2, 1}},   // below the last row
      {{130, 25}, {2, 1}},  // right of the last column
  };
  for (const Case& c : cases) {
    Backend->Click(Screen(c.Client));
    Run();
    EXPECT_EQ(c.Expected, Grid->CurrentCell()) << c.Client.X << "," << c.Client.Y;
  }
  // Dragging with the left button follows the mouse.
  Backend->MouseDown(Screen({50, 25}));
  Backend->MouseMove(Screen({90, 25}));
  Run();
  EXPECT_EQ((TGridCoord{2, 0}), Grid->CurrentCell());
  Backend->MouseUp(Screen({90, 25}));
  Run();
}

TEST_F(CellGridTest, HidingAShowingGridMovesTheCurrentCellOffTheFixedColumns) {
  Columns({40, 40, 40}, 2);
  Grid->SetCurrentCell({0, 1});
  // The target of popups is the current cell's centre.
  EXPECT_EQ(Grid->ClientPanel()->ClientToScreen({20, 50}), Grid->GetTargetPoint());
  Changed = 0;
  Grid->SetVisible(false);
  EXPECT_EQ((TGridCoord{2, 1}), Grid->CurrentCell());
  EXPECT_EQ(1, Changed);
  // Shown again from hidden: not showing while it changes, so the cell stays.
  Grid->SetCurrentCell({1, 1});
  Grid->SetVisible(true);
  EXPECT_EQ((TGridCoord{1, 1}), Grid->CurrentCell());
}

TEST_F(CellGridTest, AColumnMovedIntoViewShowsItsLeftEdgeWhenWiderThanTheArea) {
  Columns({50, 60, 400, 60}, 1);
  const std::int32_t areaLeft = 50;
  const std::int32_t areaRight = Grid->ClientPanel()->GetContentRect().Right;
  Grid->SetCurrentCell({2, 0});
  Run();
  EXPECT_EQ(areaLeft, Grid->CellRect({2, 0}).Left);
  // Back to a narrow column to the left: its left edge comes to the area's left.
  Grid->SetCurrentCell({1, 0});
  Run();
  EXPECT_EQ(areaLeft, Grid->CellRect({1, 0}).Left);
  // A narrow column to the right: its right edge meets the area's right.
  Grid->SetCurrentCell({3, 0});
  Run();
  EXPECT_EQ(areaRight, Grid->CellRect({3, 0}).Right);
  // A fixed column scrolls nothing.
  const std::int32_t position = Grid->HorzScrollBar()->Position();
  Grid->SetCurrentCell({0, 0});
  Run();
  EXPECT_EQ(position, Grid->HorzScrollBar()->Position());
}

// --- Cells, values and buttons ---

TEST_F(CellGridTest, RowsAreBuiltShiftedAndResetWithTheirCells) {
  Columns({40, 40});
  Grid->SetRowCount(4);
  EXPECT_EQ(4, Grid->RowListCount());
  EXPECT_EQ(nullptr, Grid->GetCell({0, 0}));  // no cells made unless asked
  Grid->MakeCells = true;
  Grid->BuildRows();
  TGridCell* second = Grid->GetCell({1, 1});
  ASSERT_NE(nullptr, second);
  second->GetTextContainer()->SetText("row1");
  struct Case {
    const char* Name;
    std::int32_t Index, Delta;
    int RowOfMarked;  // where the marked cell's row ends (-1: deleted)
  };
  const Case cases[] = {
      {"nothing", 0, 0, 1},
      {"two inserted above", 0, 2, 3},
      {"one deleted above", 1, -1, 2},
      {"more deleted than there are rows", 2, -10, -1},
      // An owner jumping far through its data: every row is replaced at once.
      {"far more inserted than there are rows", 0, 1000000000, -1},
  };
  Grid->SetCurrentCell({1, 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Changed = 0;
    Grid->ShiftRows(c.Index, c.Delta);
    EXPECT_EQ(4, Grid->RowListCount());
    int found = -1;
    for (int row = 0; row < 4; ++row) {
      TGridCell* cell = Grid->GetCell({1, row});
      ASSERT_NE(nullptr, cell);  // empty slots get cells again
      EXPECT_EQ((TGridCoord{1, row}), cell->Position());
      if (cell->ValueCount() > 0 && cell->GetTextContainer()->Text() == "row1") found = row;
    }
    EXPECT_EQ(c.RowOfMarked, found);
    // The current cell comes back after the move (through the events: away and back).
    EXPECT_EQ((TGridCoord{1, 0}), Grid->CurrentCell());
    EXPECT_EQ(c.Delta == 0 ? 0 : 2, Changed);
  }
  EXPECT_THROW(Grid->GetRow(4), plat::Exception);
  EXPECT_EQ(nullptr, Grid->GetCell({2, 0}));
  Grid->ResetRows();
  EXPECT_EQ(0, Grid->GetCell({1, 0})->ValueCount());
}

TEST_F(CellGridTest, ACellTakesTheFontOfTheGridItIsPutInto) {
  Columns({40, 60});
  Grid->SetRowCount(1);
  // Filled before it has a grid, then put into a row.
  auto* cell = new TGridCell();
  cell->GetTextContainer()->SetText("early");
  EXPECT_EQ(nullptr, cell->GetTextContainer()->Font());
  GridRowSetCell(Grid->GetRow(0), 1, cell);
  EXPECT_EQ(&Grid->Font(), cell->GetTextContainer()->Font());
  EXPECT_EQ((TGridCoord{1, 0}), cell->Position());
  // Moved to another grid that outlives the first: the font is the new grid's.
  auto* other = Add<TKRCellGrid>(nullptr, {0, 0, 150, 100});
  other->SetColumnCount(2);
  other->SetRowCount(1);
  GridRowSetCell(other->GetRow(0), 1, Grid->GetRow(0)->TakeAt(1) ? cell : nullptr);
  EXPECT_EQ(&other->Font(), cell->GetTextContainer()->Font());
  delete Grid;
  Grid = nullptr;
  other->ClientPanel()->Invalidate();
  Run();
  App().Screen().PaintAndCompose();
  EXPECT_EQ(cell, other->GetCell({1, 0}));
}

TEST_F(CellGridTest, StackedValuesShareTheCellAndButtonsStandInEveryBand) {
  CellRows({40, 100}, 2);
  TGridCell* cell = Grid->GetCell({1, 1});
  cell->GetValue(0)->GetTextContainer()->SetText("a");
  cell->GetValue(1)->GetTextContainer()->SetText("b");
  cell->SetButtonCount(2);
  EXPECT_EQ(2, cell->ValueCount());
  // Buttons are cell-local squares as high as the cell, against its right edge.
  EXPECT_EQ((TRect{60, 0, 80, 20}), cell->GetButton(0)->GetRect());
  EXPECT_EQ((TRect{80, 0, 100, 20}), cell->GetButton(1)->GetRect());
  EXPECT_EQ((TRect{40, 40, 100, 60}), cell->GetTextRect());
  ToolCalls().clear();
  Paint();
  // The lines take the last pixel column and row, so the cell paints in 40..139 x 40..58:
  // bands of 9.5 pixels cut at 40 + Trunc(9.5) = 49, each with both buttons as wide as the band
  // is high, against the right edge.
  std::vector<TRect> frames;
  for (const TToolCall& call : ToolCalls()) {
    if (call.Kind == skButton && call.What == "frame" && call.Sides == fsLeft) {
      frames.push_back(call.Rect);
    }
  }
  const std::vector<TRect> expected = {
      {121, 40, 130, 49}, {130, 40, 139, 49}, {119, 49, 129, 59}, {129, 49, 139, 59}};
  EXPECT_EQ(expected, frames);
  // Fewer buttons drop the rest; none leaves the list empty.
  cell->SetButtonCount(0);
  EXPECT_EQ(0, cell->ButtonCount());
  EXPECT_THROW(cell->GetButton(0), plat::Exception);
}

TEST_F(CellGridTest, ACellButtonClicksOnlyWhenTheMouseGoesUpOverItAndRunsItsAction) {
  CellRows({40, 100}, 2);
  TGridCell* cell = Grid->GetCell({1, 0});
  cell->SetButtonCount(1);
  TGCButton* button = cell->GetButton(0);
  TKRAction action;
  action.SetImageAddr("sys:grid_button");
  TObject* source = nullptr;
  int executed = 0;
  action.OnExecute = [&](TObject*) {
    ++executed;
    source = action.SourceObject();
  };
  button->SetAction(&action);
  // The action's image follows to the button; a later change too.
  EXPECT_EQ("sys:grid_button", button->Image().ImageAddr());
  action.SetImageAddr("sys:other");
  EXPECT_EQ("sys:other", button->Image().ImageAddr());
  int clicks = 0;
  button->OnClick = [&](TObject*) { ++clicks; };
  const TPoint over = Screen({130, 30});  // inside the button of cell (1, 0)
  const TPoint elsewhere = Screen({60, 30});
  struct Step {
    const char* Name;
    bool Down;
    TPoint At;
    int Button;
    bool Pressed;
    int Clicks;
  };
  const Step steps[] = {
      {"pressed by the left button", true, over, 0, true, 0},
      {"released elsewhere stays pressed", false, elsewhere, 0, true, 0},
      {"a press elsewhere keeps it pressed", true, elsewhere, 0, true, 0},
      {"the button going up over it clicks", false, over, 0, false, 1},
      {"the right button presses too", true, over, 1, true, 1},
      {"and clicks", false, over, 1, false, 2},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.Name);
    if (s.Down) {
      Backend->MouseDown(s.At, s.Button);
    } else {
      Backend->MouseUp(s.At, s.Button);
    }
    Run();
    EXPECT_EQ(s.Pressed, button->Pressed());
    EXPECT_EQ(s.Clicks, clicks);
    EXPECT_EQ(s.Clicks, executed);
  }
  EXPECT_EQ(button, source);
  button->SetAction(nullptr);
}

TEST_F(CellGridTest, ACutTextShowsAsTheHintUntilTheMouseReachesACellThatFits) {
  CellRows({40, 60}, 2);
  const std::string longText = "a text much too long for its narrow cell";
  Grid->GetCell({1, 0})->GetTextContainer()->SetText(longText);
  Grid->GetCell({0, 0})->GetTextContainer()->SetText("ok");
  Paint();
  ASSERT_TRUE(Grid->GetCell({1, 0})->TextCut());
  EXPECT_FALSE(Grid->GetCell({0, 0})->TextCut());
  Backend->MouseMove(Screen({60, 30}));
  Run();
  EXPECT_EQ(Grid->GetCell({1, 0}), Grid->HintedCell());
  EXPECT_TEXT_EQ(longText, Grid->ClientPanel()->Hint());
  Clock->Advance(App().HintPause + 10);
  Run();
  EXPECT_TEXT_EQ(longText, App().CurrentHint());
  // Left of the hint window, which shows below the mouse.
  Backend->MouseMove(Screen({20, 30}));
  Run();
  EXPECT_EQ(nullptr, Grid->HintedCell());
  EXPECT_TEXT_EQ("", Grid->ClientPanel()->Hint());
  EXPECT_TEXT_EQ("", App().CurrentHint());
}

TEST(CellGridHint, LongTextsAreWrappedAtBlanksAndHyphens) {
  const std::string sixty(60, 'x');
  const std::string hundredTwenty(120, 'y');
  struct Case {
    const char* Name;
    std::string Text, Expected;
  };
  const Case cases[] = {
      {"short stays", "short text", "short text"},
      {"broken at the last blank", sixty + " " + sixty, sixty + "\r\n" + sixty},
      {"broken after a hyphen", sixty + "-" + sixty, sixty + "-\r\n" + sixty},
      {"no break: cut at the width", hundredTwenty, std::string(100, 'y') + "\r\n" +
                                                        std::string(20, 'y')},
  };
  for (const Case& c : cases) EXPECT_EQ(c.Expected, WrapHintText(c.Text, 100)) << c.Name;
}

// --- Header columns ---

TEST_F(CellGridTest, HeaderColumnsClickWhilePressedAndMoveToAnotherIndex) {
  Columns({50, 60, 70});
  TGridColumn* first = Grid->GetColumn(1);
  int clicks = 0;
  first->OnClick = [&](TObject*) { ++clicks; };
  const TPoint inside = Screen({70, 10});
  Backend->MouseDown(inside);
  Run();
  EXPECT_TRUE(first->Pressed());
  EXPECT_TRUE(first->DrawState() & dsPressed);
  EXPECT_TRUE(first->Caption().TextStyle() & tsActive);
  // While tracking, the pressed look follows the mouse.
  Backend->MouseMove(Screen({70, 60}));
  Run();
  EXPECT_FALSE(first->Pressed());
  Backend->MouseMove(inside);
  Run();
  EXPECT_TRUE(first->Pressed());
  Backend->MouseUp(inside);
  Run();
  EXPECT_FALSE(first->Pressed());
  EXPECT_FALSE(first->Tracking());
  EXPECT_EQ(1, clicks);
  // An unclickable column is never pressed.
  first->SetOption(false);
  EXPECT_FALSE(first->HasOptions(poTrackHover));
  Backend->MouseDown(inside);
  Run();
  EXPECT_FALSE(first->Pressed());
  Backend->MouseUp(inside);
  Run();
  // Moving to another index relays the columns out and tells the owner.
  BodyChanges = 0;
  first->SetIndex(2);
  EXPECT_EQ(2, first->GetIndex());
  EXPECT_EQ(1, BodyChanges);
  EXPECT_EQ(70, Grid->GetColumn(1)->Width());
  EXPECT_EQ(120, first->Left());
  EXPECT_EQ(50, Grid->GetColumn(1)->Left());
  EXPECT_THROW(first->SetIndex(3), plat::Exception);
}

TEST_F(CellGridTest, ColumnsJoinAndLeaveWithTheClientPanelAndNeverTwice) {
  Grid->SetColumnCount(2);
  auto* extra = new TGridColumn(Grid);
  extra->SetBounds(0, 0, 77, 20);
  extra->SetParent(Grid->ClientPanel());
  EXPECT_EQ(3, Grid->ColumnCount());
  EXPECT_EQ(Grid, extra->Grid());
  EXPECT_EQ(77, extra->DesignWidth());
  try {
    Grid->ColumnInserted(extra);
    ADD_FAILURE() << "no error";
  } catch (const plat::Exception& e) {
    EXPECT_TEXT_EQ("Колонка повторно пытается добавиться в список", e.Message);
  }
  EXPECT_EQ(3, Grid->ColumnCount());
  extra->SetParent(Host.get());
  EXPECT_EQ(2, Grid->ColumnCount());
  EXPECT_EQ(nullptr, extra->Grid());
  delete extra;
  Grid->SetColumnCount(0);
  EXPECT_EQ(0, Grid->ColumnCount());
}

TEST_F(CellGridTest, AColumnCaptionIsEditedInPlaceAndSavedWhenChanged) {
  Columns({80, 80});
  TGridColumn* column = Grid->GetColumn(1);
  column->Caption().SetText("Name");
  column->Caption().ModifyFlags = 0;
  TObjMaker unchanged(TObjMaker::CreateNew);
  column->SaveToMaker(unchanged);
  EXPECT_EQ(nullptr, FindKeyedValue(unchanged, "Caption"));
  column->EditCaption();
  Run();
  ASSERT_NE(nullptr, CaptionEditor());
  Backend->Key(plat::VK_END);
  Backend->TypeText("s");
  Backend->Key(plat::VK_RETURN);
  Run();
  EXPECT_EQ(nullptr, CaptionEditor());
  EXPECT_TEXT_EQ("Names", column->Caption().Text());
  TObjMaker maker(TObjMaker::CreateNew);
  column->SaveToMaker(maker);
  EXPECT_NE(nullptr, FindKeyedValue(maker, "Caption"));
  TGridColumn other;
  other.LoadFromMaker(maker);
  EXPECT_TEXT_EQ("Names", other.Caption().Text());
}

// --- Handlers that free what the grid holds ---

// A click handler or an action that frees the button, its cell or every row, and an action
// freed while a button is bound to it: the click goes through without touching what is gone.
TEST_F(CellGridTest, ACellButtonSurvivesHandlersThatFreeItOrItsAction) {
  struct Case {
    const char* Name;
    bool FreeAction;         // the action is freed before the click
    bool ClickFreesButton;   // the click event empties the cell's buttons
    bool ClickResetsRows;    // the click event frees every row and cell
    bool ActionFreesButton;  // the action empties the cell's buttons
    int Executed;            // the action runs only for a button still there
  };
  const Case cases[] = {
      {"the click event frees the button", false, true, false, false, 0},
      {"the click event frees every row", false, false, true, false, 0},
      {"the action frees the button", false, false, false, true, 1},
      {"the action was freed", true, false, false, false, 0},
  };
  CellRows({40, 100}, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Grid->ResetRows();
    TGridCell* cell = Grid->GetCell({1, 0});
    cell->SetButtonCount(1);
    TGCButton* button = cell->GetButton(0);
    auto action = std::make_unique<TKRAction>();
    int executed = 0, clicks = 0;
    action->OnExecute = [&](TObject*) {
      ++executed;
      if (c.ActionFreesButton) cell->SetButtonCount(0);
    };
    button->SetAction(action.get());
    if (c.FreeAction) action.reset();
    EXPECT_EQ(action.get(), button->Action());
    button->OnClick = [&](TObject*) {
      ++clicks;
      if (c.ClickFreesButton) cell->SetButtonCount(0);
      if (c.ClickResetsRows) Grid->ResetRows();
    };
    Backend->MouseDown(Screen({130, 30}));
    Run();
    Backend->MouseUp(Screen({130, 30}));
    Run();
    EXPECT_EQ(1, clicks);
    EXPECT_EQ(c.Executed, executed);
    Paint();
  }
}

// The owner refills the rows when the current cell changes; a drag over the body moves the
// current cell and then looks at the cell under the mouse for the hint: it is the new one.
TEST_F(CellGridTest, DraggingWhileTheOwnerRefillsTheRowsHintsTheNewCell) {
  CellRows({40, 60}, 3);
  const std::string longText = "a text much too long for its narrow cell";
  auto fill = [&] {
    for (int row = 0; row < 3; ++row) Grid->GetCell({1, row})->GetTextContainer()->SetText(longText);
  };
  fill();
  Paint();
  Grid->OnCurrentCellChanged = [&](TObject*) {
    Grid->ResetRows();
    fill();
  };
  Backend->MouseDown(Screen({60, 30}));
  Run();
  Backend->MouseMove(Screen({60, 50}));
  Run();
  EXPECT_EQ((TGridCoord{1, 1}), Grid->CurrentCell());
  // Only a painted cell knows its text is cut: the new cells were not painted yet.
  EXPECT_EQ(nullptr, Grid->HintedCell());
  Grid->OnCurrentCellChanged = nullptr;
  Paint();
  Backend->MouseMove(Screen({60, 70}));
  Run();
  EXPECT_EQ(Grid->GetCell({1, 2}), Grid->HintedCell());
  Backend->MouseUp(Screen({60, 70}));
  Run();
}

// An icon taken out of a column's list, by extracting or taking its slot, lives on apart from the
// column: changing it after the column is gone touches nothing of the column.
TEST_F(CellGridTest, AnIconTakenOutOfItsColumnOutlivesTheColumn) {
  struct Case {
    const char* Name;
    bool Extract;  // else its slot is taken
  };
  for (const Case& c : {Case{"extracted", true}, Case{"its slot taken", false}}) {
    SCOPED_TRACE(c.Name);
    Columns({80, 80});
    TGridColumn* column = Grid->GetColumn(1);
    column->LeftIcons().GetIcon(0);
    std::unique_ptr<TKRImageContainer> icon(static_cast<TKRImageContainer*>(
        c.Extract ? column->LeftIcons().ExtractAt(0) : column->LeftIcons().TakeAt(0)));
    Grid->SetColumnCount(1);
    icon->SetImageAddr("sys:other");
    EXPECT_EQ("sys:other", icon->ImageAddr());
    Grid->SetColumnCount(0);
  }
}

// --- Saving ---

TEST_F(CellGridTest, SavingAndLoadingKeepsTheGridSettings) {
  Grid->SetDrawLines(false);
  Grid->SetHeaderVisible(false);
  Grid->SetHeaderHeight(31);
  Grid->SetDefaultColumnCount(2);
  TObjMaker maker(TObjMaker::CreateNew);
  Grid->SaveToMaker(maker);
  // Written after the panel's own keys, booleans as -1 / 0.
  EXPECT_FALSE(CellToBoolean(FindKeyedValue(maker, "DrawLines"), true));
  for (const char* key : {"HeaderVisible", "HeaderHeight", "DefaultColumnCount"}) {
    EXPECT_NE(nullptr, FindKeyedValue(maker, key)) << key;
  }
  EXPECT_EQ(20, CellToInteger(FindKeyedValue(maker, "RowHeight")));
  auto* loaded = Add<TKRCellGrid>(nullptr, {0, 0, 100, 100});
  int bodyChanges = 0;
  loaded->OnBodyChanged = [&](TObject*) { ++bodyChanges; };
  loaded->LoadFromMaker(maker);
  EXPECT_FALSE(loaded->DrawLines());
  EXPECT_FALSE(loaded->HeaderVisible());
  EXPECT_EQ(31, loaded->HeaderHeight());
  EXPECT_EQ(2, loaded->DefaultColumnCount());
  EXPECT_EQ(20, loaded->RowHeight());
  EXPECT_GE(bodyChanges, 1);  // loaded through the setters
  // Keys that are missing leave the settings alone.
  TObjMaker empty(TObjMaker::CreateNew);
  Grid->LoadFromMaker(empty);
  EXPECT_FALSE(Grid->DrawLines());
  EXPECT_EQ(31, Grid->HeaderHeight());
}

// A stored form may hold any number: a row height below 1 would never end the painting of the
// rows, and a negative fixed count would lay the columns out from index -1. Both are refused.
TEST_F(CellGridTest, StoredRowHeightAndFixedCountOutOfRangeAreRefused) {
  struct Case {
    const char* Name;
    std::int32_t RowHeight, Fixed;
    std::int32_t ExpectedRowHeight, ExpectedFixed;
  };
  const Case cases[] = {
      {"row height 0", 0, 1, 20, 1},
      {"negative row height", -7, 1, 20, 1},
      {"negative fixed count", 24, -2, 24, 0},
      {"in range", 18, 2, 18, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TObjMaker maker(TObjMaker::CreateNew);
    StoreKeyedValue(maker, "RowHeight", IntegerToCell(c.RowHeight));
    StoreKeyedValue(maker, "DefaultColumnCount", IntegerToCell(c.Fixed));
    auto* loaded = Add<TKRCellGrid>(nullptr, {0, 0, 200, 150});
    loaded->SetColumnCount(3);
    loaded->SetRowCount(3);
    loaded->LoadFromMaker(maker);
    EXPECT_EQ(c.ExpectedRowHeight, loaded->RowHeight());
    EXPECT_EQ(c.ExpectedFixed, loaded->DefaultColumnCount());
    loaded->RelayoutColumns();
    loaded->ClientPanel()->Invalidate();
    Run();
    App().Screen().PaintAndCompose();
    EXPECT_EQ((TRect{0, 20, 100, 20 + c.ExpectedRowHeight}), loaded->CellRect({0, 0}));
    delete loaded;
  }
}

// --- Picture ---

class CellGridGoldenTest : public UiTest {};

// A grid in the standard skin with a fixed column, header captions, a coloured cell, a cell of
// two stacked values with a button, a cut text, and the current cell in a focused grid.
TEST_F(CellGridGoldenTest, AGridWithACurrentCell) {
  const std::string former = SkinManager().GetCurrentName();
  SkinManager().SelectSkin(TSkinStandart::kName);
  auto host = std::make_unique<TKRCustomPanel>();
  host->SetBounds(0, 0, 200, 150);
  host->SetColor(plat::clWhite);
  host->ShowOnScreen();
  auto* grid = new TKRCellGrid();
  grid->SetParent(host.get());
  grid->SetBounds(5, 5, 190, 140);
  grid->MakeCells = true;
  grid->SetColumnCount(3);
  const char* captions[] = {"N", "Name", "Sum"};
  const std::int32_t widths[] = {24, 80, 60};
  for (int i = 0; i < 3; ++i) {
    TGridColumn* column = grid->GetColumn(i);
    column->Caption().SetText(captions[i]);
    column->SetBounds(0, 0, widths[i], 20);
  }
  grid->RelayoutColumns();
  App().ProcessMessages();
  grid->SetRowCount(grid->VisibleRowCount());
  for (int row = 0; row < grid->RowCount(); ++row) {
    grid->GetCell({0, row})->GetTextContainer()->SetText(std::to_string(row + 1));
    grid->GetCell({1, row})->GetTextContainer()->SetText("item " + std::to_string(row + 1));
    grid->GetCell({2, row})->GetTextContainer()->SetText(std::to_string((row + 1) * 125));
  }
  grid->GetCell({1, 1})->GetTextContainer()->SetText("a name too long to fit");
  grid->GetCell({2, 2})->SetColor(0x80E0FF);
  TGridCell* stacked = grid->GetCell({1, 3});
  stacked->GetValue(1)->GetTextContainer()->SetText("second");
  stacked->SetButtonCount(1);
  grid->SetFocus();
  grid->SetCurrentCell({2, 1});
  App().ProcessMessages();
  ExpectUiScreenEquals(App().Screen(), "cell_grid.png");
  host.reset();
  SkinManager().SelectSkin(former);
}

}  // namespace
}  // namespace kr::test::panel_model
