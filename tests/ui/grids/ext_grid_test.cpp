// The older cell grid on the headless back end: cell rectangles and hit tests, the fixed first
// column under horizontal scrolling, the row window that shifts its cells and row tags with the
// vertical bar (and an owner that fills only the rows that came into view), current-cell moves
// by keys and mouse at the ends, the header's hot and pressed looks, column width fitting, column
// values, and the picture of a grid with a current cell.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/keys.h"
#include "platform/gui/test_font.h"
#include "ui/controls/panel_fixture.h"
#include "ui/grids/ext_grid.h"
#include "ui/skins/standard_skin.h"

namespace kr::test::panel_model {
namespace {

// Named one by one: the control library has a cell grid of its own under the same name.
using extgrid::kNoCell;
using extgrid::TColumnIconList;
using extgrid::TGridCell;
using extgrid::TGridCellPaintRec;
using extgrid::TGridColumn;
using extgrid::TKRCellGrid;
using ::testing::Each;
using plat::TPoint;
using plat::TRect;

std::string CellText(int dataRow, int column) {
  return "r" + std::to_string(dataRow) + "c" + std::to_string(column);
}

// The way the data-import page drives the grid: a list of data rows that only it knows, the
// vertical bar over them, and a refill of the rows whose tags do not match after every scroll.
class TOwnerGrid : public TKRCellGrid {
 public:
  using TKRCellGrid::TKRCellGrid;

  int DataRows = 0;
  int Fills = 0;                 // rows filled
  std::vector<int> PaintedRows;  // visible rows of the cells painted

  // After a resize: as many rows as fit, the bar over the data rows, the rows filled.
  void Shape() {
    SetRowCount(std::min(VisibleRowCount(), DataRows));
    VertScrollBar()->SetRange(DataRows);
    VertScrollBar()->SetPageSize(RowCount());
    VertScrollBar()->SetVisible(RowCount() < DataRows);
    Fill(VertScrollBar()->Position());
  }
  void Fill(std::int32_t top) {
    for (int row = 0; row < RowCount() && top + row < DataRows; ++row) {
      const int data = top + row;
      if (GetRowTag(row) == data + 1) continue;
      for (int column = 0; column < ColumnCount(); ++column) {
        SetColumnValue(column, row, CellText(data, column));
      }
      SetRowTag(row, data + 1);
      ++Fills;
    }
  }
  void Scrolled(TKRCustomScrollBar* bar, std::int32_t& newPosition) override {
    TKRCellGrid::Scrolled(bar, newPosition);
    if (bar != VertScrollBar()) return;
    RowsScrolled(bar->Position() - newPosition);
    Fill(newPosition);
  }
  void PaintCell(const TGridCellPaintRec& rec) override {
    PaintedRows.push_back(rec.Row);
    TKRCellGrid::PaintCell(rec);
  }
};

class ExtGridTest : public PanelTest {
 protected:
  void Run() { App().ProcessMessages(); }

  // A grid filling the host, with columns of the given widths.
  template <class T = TKRCellGrid>
  T* AddGrid(const std::vector<std::int32_t>& widths, TRect bounds = {0, 0, 200, 150}) {
    auto* grid = Add<T>(nullptr, bounds);
    grid->SetColumnCount(static_cast<int>(widths.size()));
    for (std::size_t i = 0; i < widths.size(); ++i) {
      grid->GridColumnAt(static_cast<int>(i))->SetWidth(widths[i]);
    }
    Run();
    return grid;
  }
  TOwnerGrid* AddOwner(int dataRows, const std::vector<std::int32_t>& widths = {30, 60, 60}) {
    auto* grid = AddGrid<TOwnerGrid>(widths);
    grid->DataRows = dataRows;
    grid->Shape();
    Run();
    return grid;
  }
  // The screen from x to the host's right edge (column 0 takes the button tool's colours as
  // others last left them, so the pictures compared leave it out).
  std::vector<plat::TColor> Picture(std::int32_t fromX) {
    std::vector<plat::TColor> pixels;
    for (int y = 0; y < 150; ++y) {
      for (int x = fromX; x < 200; ++x) pixels.push_back(App().Screen().Pixel(x, y));
    }
    return pixels;
  }
  // The tags and column-1 texts of every visible row.
  static std::vector<std::int32_t> Tags(TKRCellGrid* grid) {
    std::vector<std::int32_t> tags;
    for (int row = 0; row < grid->RowCount(); ++row) tags.push_back(grid->GetRowTag(row));
    return tags;
  }
  static std::vector<std::string> Texts(TKRCellGrid* grid) {
    std::vector<std::string> texts;
    for (int row = 0; row < grid->RowCount(); ++row) texts.push_back(grid->GetColumnValue(1, row));
    return texts;
  }
};

// --- Geometry ---

TEST_F(ExtGridTest, CellRectanglesFollowTheHorizontalBarExceptTheFixedColumn) {
  struct Case {
    const char* Name;
    bool Fixed;
    std::int32_t Scroll;
    int Column, Row;
    TRect Expected;
  };
  const Case cases[] = {
      {"header of the fixed column", true, 25, 0, -1, {0, 0, 40, 20}},
      {"body of the fixed column stays", true, 25, 0, 2, {0, 60, 40, 80}},
      {"first scrolled column", true, 25, 1, 0, {15, 20, 115, 40}},
      {"a later column and row", true, 25, 2, 3, {115, 80, 215, 100}},
      {"without the flag column 0 scrolls", false, 25, 0, 0, {-25, 20, 15, 40}},
      {"column at the count is empty", true, 0, 4, 0, {}},
      {"column beyond the count is empty", true, 0, 9, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TKRCellGrid* grid = AddGrid({40, 100, 100, 100});
    grid->SetFixedFirstColumn(c.Fixed);
    ASSERT_TRUE(grid->HorzScrollBar()->Visible());
    EXPECT_EQ(grid->HorzScrollBar()->Total(), 340);
    grid->HorzScrollBar()->SetPosition(c.Scroll);
    EXPECT_EQ(grid->CellRect(c.Column, c.Row), c.Expected);
    delete grid;
  }
}

TEST_F(ExtGridTest, PointsFindTheirCells) {
  struct Case {
    const char* Name;
    std::vector<std::int32_t> Widths;
    std::int32_t Scroll;
    TPoint Point, Expected;
  };
  const Case cases[] = {
      {"header band gives row -1", {40, 100, 100, 100}, 0, {60, 5}, {1, -1}},
      {"row-header header cell", {40, 100, 100, 100}, 0, {0, 0}, {0, -1}},
      {"body cell", {40, 100, 100, 100}, 0, {150, 79}, {2, 2}},
      {"the fixed column wins over the column scrolled under it", {40, 100, 100, 100}, 30,
       {20, 30}, {0, 0}},
      {"scrolled column right of the fixed one", {40, 100, 100, 100}, 30, {45, 30}, {1, 0}},
      {"right of the last column is none", {40, 100}, 0, {150, 30}, {-1, -1}},
      {"below the rows still names a row", {40, 100}, 0, {50, 145}, {1, 6}},
      {"above the header is none", {40, 100}, 0, {50, -5}, {-1, -1}},
      {"left of the first column is none", {40, 100}, 0, {-1, 30}, {-1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TKRCellGrid* grid = AddGrid(c.Widths);
    grid->HorzScrollBar()->SetPosition(c.Scroll);
    EXPECT_EQ(grid->HorzScrollBar()->Position(), c.Scroll);
    EXPECT_EQ(grid->CellAtPoint(c.Point), c.Expected);
    delete grid;
  }
}

TEST_F(ExtGridTest, TargetPointIsTheTargetCellsCentre) {
  TKRCellGrid* grid = AddGrid({40, 100, 100});
  const TPoint own = grid->GetTargetPoint();
  grid->TargetCell = {1, -1};
  EXPECT_EQ(grid->GetTargetPoint(), grid->ClientPanel()->ClientToScreen({90, 10}));
  grid->TargetCell = kNoCell;
  EXPECT_EQ(grid->GetTargetPoint(), own);
}

TEST_F(ExtGridTest, VisibleRowsAreWholeRowsUnderTheHeader) {
  struct Case {
    std::int32_t Height;
    int Expected;
  };
  for (const Case& c : {Case{150, 6}, Case{140, 6}, Case{139, 5}, Case{39, 0}, Case{10, 0}}) {
    SCOPED_TRACE(c.Height);
    TKRCellGrid* grid = AddGrid({40}, {0, 0, 200, c.Height});
    EXPECT_EQ(grid->VisibleRowCount(), c.Expected);
    delete grid;
  }
}

// --- The row window ---

TEST_F(ExtGridTest, RowsScrolledShiftsCellsAndTagsAndClearsTheRowsThatCameIntoView) {
  struct Case {
    const char* Name;
    int Delta;
    std::vector<std::int32_t> Tags;
    std::vector<std::string> Texts;
  };
  const Case cases[] = {
      {"two rows up", -2, {3, 4, 5, 0, 0}, {"c", "d", "e", "", ""}},
      {"two rows down", 2, {0, 0, 1, 2, 3}, {"", "", "a", "b", "c"}},
      {"by 0 only renumbers", 0, {1, 2, 3, 4, 5}, {"a", "b", "c", "d", "e"}},
      {"a whole window up", -5, {0, 0, 0, 0, 0}, {"", "", "", "", ""}},
      {"more than the window up", -7, {0, 0, 0, 0, 0}, {"", "", "", "", ""}},
      {"more than the window down", 9, {0, 0, 0, 0, 0}, {"", "", "", "", ""}},
      // Jumps through a very long list: far more rows than pixels can count.
      {"a jump far up", -200000000, {0, 0, 0, 0, 0}, {"", "", "", "", ""}},
      {"a jump far down", 200000000, {0, 0, 0, 0, 0}, {"", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TKRCellGrid* grid = AddGrid({30, 60, 60});
    grid->SetRowCount(5);
    for (int row = 0; row < 5; ++row) {
      grid->SetRowTag(row, row + 1);
      grid->SetColumnValue(1, row, std::string(1, static_cast<char>('a' + row)));
    }
    grid->RowsScrolled(c.Delta);
    EXPECT_EQ(Tags(grid), c.Tags);
    EXPECT_EQ(Texts(grid), c.Texts);
    for (int row = 0; row < 5; ++row) {
      for (int column = 0; column < 3; ++column) {
        TGridCell* cell = grid->GetCell(column, row);
        ASSERT_NE(cell, nullptr) << column << "," << row;
        EXPECT_EQ(cell->Position(), (TPoint{column, row}));
      }
    }
    EXPECT_EQ(grid->GetCell(0, 5), nullptr);
    delete grid;
  }
}

// A row that comes into view reuses the cells of one scrolled out: it must look new, with no
// text and no picture, and a text container the owner changed must not carry the change along.
TEST_F(ExtGridTest, RowsThatCameIntoViewHaveCellsAsNewOnes) {
  struct Case {
    const char* Name;
    std::function<void(TKRTextContainer&)> Change;
  };
  const Case cases[] = {
      {"text only", [](TKRTextContainer&) {}},
      {"style changed", [](TKRTextContainer& t) { t.SetTextStyle(tsHorizAlignRight); }},
      {"margins changed", [](TKRTextContainer& t) { t.SetMargins({0, 0, 0, 0}); }},
      {"password shown", [](TKRTextContainer& t) { t.PasswordChar = '*'; }},
      {"coloured", [](TKRTextContainer& t) {
         t.UseTextColor = true;
         t.TextColor = 0x0000FF;
       }},
      {"own font", [](TKRTextContainer& t) { t.SetFont(nullptr); }},
  };
  for (const Case& c : cases) {
    for (int delta : {-2, 2}) {
      SCOPED_TRACE(std::string(c.Name) + (delta < 0 ? ", scrolled up" : ", scrolled down"));
      TKRCellGrid* grid = AddGrid({30, 60, 60});
      grid->SetRowCount(4);
      for (int row = 0; row < 4; ++row) {
        grid->SetColumnValue(1, row, "old");
        c.Change(grid->GetCell(1, row)->MakeTextContainer());
        grid->GetCell(1, row)->MakeImageContainer();
      }
      grid->RowsScrolled(delta);
      const int cameIn = delta < 0 ? 2 : 0;
      for (int row = cameIn; row < cameIn + 2; ++row) {
        TGridCell* cell = grid->GetCell(1, row);
        EXPECT_FALSE(cell->HasText());
        EXPECT_FALSE(cell->HasImage());
        TKRTextContainer& text = cell->MakeTextContainer();
        EXPECT_EQ(text.Text(), "");
        EXPECT_EQ(text.TextStyle(), tsVertAlignCenter | tsEllipsis);
        EXPECT_EQ(text.Margins(), (TRect{4, 0, 4, 0}));
        EXPECT_EQ(text.PasswordChar, 0);
        EXPECT_FALSE(text.UseTextColor);
        EXPECT_EQ(text.Font(), &grid->Font());
        // A text set into the reused cell repaints that cell.
        Run();
        App().Screen().PaintAndCompose();
        grid->SetColumnValue(1, row, "new");
        EXPECT_EQ(grid->GetColumnValue(1, row), "new");
        EXPECT_TRUE(App().Screen().NeedsPaint());
      }
      // The rows that stayed keep their texts.
      const int stayed = delta < 0 ? 0 : 2;
      EXPECT_EQ(grid->GetColumnValue(1, stayed), "old");
      delete grid;
    }
  }
}

TEST_F(ExtGridTest, OwnerFillsOnlyTheRowsThatCameIntoView) {
  TOwnerGrid* grid = AddOwner(100000, {30, 60, 60, 60, 60});
  const int rows = grid->RowCount();
  ASSERT_EQ(rows, 5);  // the horizontal bar takes the room of the sixth
  EXPECT_EQ(grid->Fills, rows);
  struct Step {
    const char* Name;
    std::int32_t Position;
    int Fills;
  };
  const Step steps[] = {
      {"one row down", 1, 1},    {"two more", 3, 2},       {"back up one", 2, 1},
      {"a page and more", 40, 5}, {"to the end", 99995, 5}, {"no move", 99995, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.Name);
    grid->Fills = 0;
    App().Screen().PaintAndCompose();
    grid->VertScrollBar()->SetPosition(s.Position);
    Run();
    EXPECT_EQ(grid->Fills, s.Fills);
    // The rows' pixels moved with them: the picture is what a full repaint gives.
    App().Screen().PaintAndCompose();
    const std::vector<plat::TColor> scrolled = Picture(30);
    grid->ClientPanel()->Invalidate();
    App().Screen().PaintAndCompose();
    EXPECT_EQ(Picture(30), scrolled);
    for (int row = 0; row < rows; ++row) {
      EXPECT_EQ(grid->GetRowTag(row), s.Position + row + 1);
      EXPECT_EQ(grid->GetColumnValue(2, row), CellText(s.Position + row, 2));
    }
  }
  // Painting touches the cells of the window only.
  grid->PaintedRows.clear();
  grid->ClientPanel()->Invalidate();
  App().Screen().PaintAndCompose();
  ASSERT_FALSE(grid->PaintedRows.empty());
  EXPECT_LT(*std::max_element(grid->PaintedRows.begin(), grid->PaintedRows.end()), rows);
  EXPECT_LE(grid->PaintedRows.size(), static_cast<std::size_t>(rows * grid->ColumnCount()));
}

TEST_F(ExtGridTest, ScrollingMovesTheHotRowHeaderWithTheMouseNotWithTheRows) {
  TOwnerGrid* grid = AddOwner(50);
  Backend->MouseMove({10, 50});  // row-header cell of visible row 1
  Run();
  EXPECT_EQ(grid->HotCell(), (TPoint{0, 1}));
  grid->VertScrollBar()->SetPosition(3);
  Run();
  EXPECT_EQ(grid->HotCell(), (TPoint{0, 1}));
}

// --- The current cell ---

TEST_F(ExtGridTest, SetCurrentCellClampsTheRowAndScrollsItIntoView) {
  struct Case {
    const char* Name;
    int DataRows;
    TPoint Cell, Expected;
    std::int32_t Position;
  };
  const Case cases[] = {
      {"inside the window", 100, {2, 3}, {2, 3}, 0},
      {"negative row becomes 0", 100, {2, -4}, {2, 0}, 0},
      {"past the data rows: the last one", 100, {1, 1000}, {1, 99}, 94},
      {"below the window scrolls to show it last", 100, {1, 20}, {1, 20}, 15},
      {"no data rows: row -1", 0, {1, 5}, {1, -1}, 0},
      {"the column is not clamped", 100, {7, 1}, {7, 1}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TOwnerGrid* grid = AddOwner(c.DataRows);
    grid->SetCurrentCell(c.Cell);
    EXPECT_EQ(grid->CurrentCell(), c.Expected);
    EXPECT_EQ(grid->VertScrollBar()->Position(), c.Position);
    delete grid;
  }
}

TEST_F(ExtGridTest, ArrowKeysMoveTheCurrentCellAndStopAtTheEnds) {
  struct Case {
    const char* Name;
    int DataRows;
    TPoint Start;
    std::int32_t Top;  // the window's first data row before the key
    std::uint16_t Key;
    TPoint Expected;
    std::int32_t Position;
  };
  // 5 rows visible, columns 0..3.
  const Case cases[] = {
      {"Left in column 1 keeps column 1", 100, {1, 0}, 0, plat::VK_LEFT, {1, 0}, 0},
      {"Left", 100, {3, 0}, 0, plat::VK_LEFT, {2, 0}, 0},
      {"Right in the last column keeps it", 100, {3, 0}, 0, plat::VK_RIGHT, {3, 0}, 0},
      {"Up on row 0 keeps it", 100, {2, 0}, 0, plat::VK_UP, {2, 0}, 0},
      {"Down on the last data row keeps it", 100, {2, 99}, 95, plat::VK_DOWN, {2, 99}, 95},
      {"Down off the window scrolls one row", 100, {2, 4}, 0, plat::VK_DOWN, {2, 5}, 1},
      {"Up off the window scrolls one row", 100, {2, 10}, 10, plat::VK_UP, {2, 9}, 9},
      {"Down without data rows: row -1", 0, {1, 0}, 0, plat::VK_DOWN, {1, -1}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TOwnerGrid* grid = AddOwner(c.DataRows, {30, 60, 60, 60});
    grid->SetFocus();
    grid->SetCurrentCell(c.Start);
    grid->VertScrollBar()->SetPosition(c.Top);
    Run();
    Backend->Key(c.Key);
    Run();
    EXPECT_EQ(grid->CurrentCell(), c.Expected);
    EXPECT_EQ(grid->VertScrollBar()->Position(), c.Position);
    EXPECT_TRUE(grid->Focused());  // the arrows never move the focus away
    // The window shows the rows the position says.
    if (c.DataRows > 0) {
      EXPECT_EQ(grid->RowCount(), 5);
      EXPECT_EQ(grid->GetRowTag(0), c.Position + 1);
    }
    delete grid;
  }
}

TEST_F(ExtGridTest, PressesMoveTheCurrentCellOnlyInBodyCellsRightOfTheRowHeaders) {
  struct Case {
    const char* Name;
    TPoint At;
    TPoint Expected;
  };
  // Columns 30, 60, 60; the window starts at data row 10.
  const Case cases[] = {
      {"body cell", {100, 50}, {2, 11}},
      {"row-header column", {10, 50}, {1, 12}},
      {"header", {100, 5}, {1, 12}},
      {"right of the columns", {180, 50}, {1, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TOwnerGrid* grid = AddOwner(100);
    grid->VertScrollBar()->SetPosition(10);
    grid->SetCurrentCell({1, 12});
    Run();
    Backend->MouseDown(c.At);
    Run();
    EXPECT_EQ(grid->CurrentCell(), c.Expected);
    Backend->MouseUp(c.At);
    Run();
    Clock->Advance(1000);
    delete grid;
  }
}

TEST_F(ExtGridTest, DraggingOverTheBodyCarriesTheCurrentCell) {
  TOwnerGrid* grid = AddOwner(100);
  Backend->MouseDown({50, 30});
  Run();
  EXPECT_EQ(grid->CurrentCell(), (TPoint{1, 0}));
  Backend->MouseMove({100, 90});
  Run();
  EXPECT_EQ(grid->CurrentCell(), (TPoint{2, 3}));
  EXPECT_EQ(grid->PressedCell(), (TPoint{2, 3}));
  Backend->MouseUp({100, 90});
  Run();
  EXPECT_EQ(grid->PressedCell(), kNoCell);
  Backend->MouseMove({100, 50});  // no button held: the current cell stays
  Run();
  EXPECT_EQ(grid->CurrentCell(), (TPoint{2, 3}));
}

// --- Header looks ---

TEST_F(ExtGridTest, HeaderCellIsHotOnlyUnderTheMouseAndPressedOnlyWhileTheButtonIsDown) {
  TKRCellGrid* grid = AddGrid({30, 60, 60});
  auto headerState = [&](int column) {
    ToolCalls().clear();
    grid->ClientPanel()->Invalidate();
    App().Screen().PaintAndCompose();
    const TRect cell = grid->CellRect(column, -1);
    for (const TToolCall& call : ToolCalls()) {
      if (call.Kind == skGridHeader && call.What == "background" && call.Rect.Left == cell.Left) {
        return static_cast<int>(call.State);
      }
    }
    return -1;
  };
  struct Step {
    const char* Name;
    int Button;  // 0 move only, 1 press after the move, 2 release after it
    TPoint At;
    TPoint Hot;
    bool Pressed1, Pressed2;
    int State1;
  };
  const Step steps[] = {
      {"over header 1", 0, {50, 5}, {1, -1}, false, false, dsHot},
      {"body cells are never hot", 0, {50, 30}, kNoCell, false, false, 0},
      {"row headers are hot", 0, {10, 30}, {0, 0}, false, false, 0},
      {"press header 1", 1, {50, 5}, {1, -1}, true, false,
       dsHot | dsPressed},
      {"wander to header 2 while held", 0, {100, 5}, {2, -1}, true, false, dsPressed},
      {"release over header 2", 2, {100, 5}, {2, -1}, false,
       false, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.Name);
    Backend->MouseMove(s.At);
    if (s.Button == 1) Backend->MouseDown(s.At);
    if (s.Button == 2) Backend->MouseUp(s.At);
    Run();
    EXPECT_EQ(grid->HotCell(), s.Hot);
    EXPECT_EQ(grid->GridColumnAt(1)->Pressed(), s.Pressed1);
    EXPECT_EQ(grid->GridColumnAt(2)->Pressed(), s.Pressed2);
    EXPECT_EQ(headerState(1), s.State1);
  }
}

// An icon taken out of a column's list, by extracting or taking its slot, lives on apart from the
// column: changing it after the column is gone touches nothing of the column.
TEST_F(ExtGridTest, AnIconTakenOutOfItsColumnOutlivesTheColumn) {
  for (const bool extract : {true, false}) {
    SCOPED_TRACE(extract ? "extracted" : "its slot taken");
    TKRCellGrid* grid = AddGrid({30, 60});
    TColumnIconList& icons = grid->GridColumnAt(1)->LeftIcons();
    icons.AddIcon(std::make_unique<TKRImageContainer>());
    std::unique_ptr<TKRImageContainer> icon(
        static_cast<TKRImageContainer*>(static_cast<TObject*>(extract ? icons.ExtractAt(0)
                                                                      : icons.TakeAt(0))));
    grid->SetColumnCount(1);
    icon->SetImageAddr("sys:other");
    EXPECT_EQ("sys:other", icon->ImageAddr());
    delete grid;
  }
}

TEST_F(ExtGridTest, PressingAColumnPressesItsLeftIconsAndCaptionOnly) {
  TKRCellGrid* grid = AddGrid({30, 60});
  TGridColumn* column = grid->GridColumnAt(1);
  column->LeftIcons().AddIcon(std::make_unique<TKRImageContainer>());
  column->RightIcons().AddIcon(std::make_unique<TKRImageContainer>());
  EXPECT_EQ(column->LeftIcons().GetIconAt(0)->Style(), isStretch | isProportional);
  column->SetPressed(true);
  EXPECT_TRUE(column->Caption().TextStyle() & tsActive);
  EXPECT_TRUE(column->LeftIcons().GetIconAt(0)->Style() & isPressed);
  EXPECT_FALSE(column->RightIcons().GetIconAt(0)->Style() & isPressed);
  column->SetPressed(false);
  EXPECT_FALSE(column->Caption().TextStyle() & tsActive);
  EXPECT_FALSE(column->LeftIcons().GetIconAt(0)->Style() & isPressed);
  EXPECT_THROW(column->LeftIcons().GetIconAt(1), plat::EListError);
}

TEST_F(ExtGridTest, HeaderPlacesLeftIconsThenTheCaptionThenRightIcons) {
  TKRCellGrid* grid = AddGrid({30, 160});
  TGridColumn* column = grid->GridColumnAt(1);
  auto icon = [](const char* address) {
    auto image = std::make_unique<TKRImageContainer>();
    if (*address) image->SetImageAddr(address);
    return image;
  };
  column->LeftIcons().AddIcon(icon("res:apply"));
  column->LeftIcons().AddIcon(icon(""));  // no image: takes no room
  column->LeftIcons().AddIcon(icon("res:cancel"));
  column->RightIcons().AddIcon(icon("res:apply"));
  column->Caption().SetText(std::string(40, 'W'));
  App().Screen().PaintAndCompose();
  const std::int32_t h = grid->GetRowHeight(0) - 1;  // the header cell less its bottom frame
  const std::int32_t apply = column->LeftIcons().GetIconAt(0)->GetSize(0, h).cx;
  const std::int32_t cancel = column->LeftIcons().GetIconAt(2)->GetSize(0, h).cx;
  ASSERT_GT(apply, 0);
  ASSERT_GT(cancel, 0);
  const std::int32_t captionLeft = 30 + apply + cancel;
  const std::int32_t captionRight = 30 + 159 - apply;  // 159: less the right frame
  // The caption's black text runs inside its place, margins kept, cut with an ellipsis.
  std::int32_t first = -1, last = -1;
  for (std::int32_t x = captionLeft; x < captionRight; ++x) {
    for (std::int32_t y = 0; y < h; ++y) {
      if (App().Screen().Pixel(x, y) == 0x000000) {
        if (first < 0) first = x;
        last = x;
      }
    }
  }
  EXPECT_EQ(first, captionLeft + 4);
  EXPECT_LE(last, captionRight - 4);
  EXPECT_GT(last, captionRight - 4 - 2 * plat::TestFontCellWidth(grid->Font().Height()));
  // Removing an icon repaints the header: the caption moves left.
  column->LeftIcons().Delete(0);
  App().Screen().PaintAndCompose();
  bool moved = false;
  for (std::int32_t y = 0; y < h; ++y) moved |= App().Screen().Pixel(30 + cancel + 4, y) == 0;
  EXPECT_TRUE(moved);
}

TEST_F(ExtGridTest, CurrentCellLooksFocusedOnlyWhileTheGridHasTheFocus) {
  TKRCellGrid* grid = AddGrid({30, 60, 60});
  auto* other = Add<TKRCustomPanel>(nullptr, {0, 0, 1, 1});
  other->SetOptions(other->Options() | poFocusable);
  auto currentStates = [&] {
    std::vector<int> states;
    for (const TToolCall& call : ToolCalls()) {
      if (call.Kind == skItem && call.What == "background") {
        EXPECT_EQ(call.Rect, (TRect{30, 20, 89, 39}));  // cell (1, 0) less its grid lines
        states.push_back(call.State);
      }
    }
    ToolCalls().clear();
    EXPECT_FALSE(states.empty());
    return states;
  };
  App().Screen().PaintAndCompose();
  EXPECT_THAT(currentStates(), Each(int{dsPressed}));
  // No repaint asked from outside: the focus change alone brings the new look.
  grid->SetFocus();
  App().Screen().PaintAndCompose();
  EXPECT_THAT(currentStates(), Each(int{dsFocused}));
  other->SetFocus();
  App().Screen().PaintAndCompose();
  EXPECT_THAT(currentStates(), Each(int{dsPressed}));
}

// --- The fixed first column ---

TEST_F(ExtGridTest, FixedColumnIsNeverPaintedOverByScrolledCells) {
  // Column 1 holds texts and a caption (black) and grid lines (grey) that scroll under column 0.
  TKRCellGrid* grid = AddGrid({40, 100, 100, 100});
  for (int row = 0; row < grid->RowCount(); ++row) {
    grid->SetColumnValue(1, row, "WWWWWWWWWWWWWWWWWW");
  }
  grid->GridColumnAt(1)->Caption().SetText("WWWWWWWWWWWWWWWWWW");
  // The pixels of column 0's header and body cells, without its own frame and grid lines.
  auto foreignPixels = [&] {
    int found = 0;
    for (int y = 0; y < 120; ++y) {
      if (y % 20 == 19) continue;
      for (int x = 0; x < 39; ++x) {
        const plat::TColor c = App().Screen().Pixel(x, y);
        if (c == 0x000000 || c == 0x808080) ++found;
      }
    }
    return found;
  };
  auto row0 = [&] {
    std::vector<plat::TColor> pixels;
    for (int x = 40; x < 200; ++x) pixels.push_back(App().Screen().Pixel(x, 30));
    return pixels;
  };
  for (std::int32_t position : {0, 7, 30, 95, 0}) {
    SCOPED_TRACE(position);
    grid->HorzScrollBar()->SetPosition(position);
    Run();
    App().Screen().PaintAndCompose();
    EXPECT_EQ(foreignPixels(), 0);
    // What was scrolled and repainted in part is what a full repaint gives (column 0 takes
    // the button tool's colours as the scroll bar's buttons last left them).
    const std::vector<plat::TColor> scrolled = row0();
    grid->ClientPanel()->Invalidate();
    App().Screen().PaintAndCompose();
    EXPECT_EQ(row0(), scrolled);
    EXPECT_EQ(foreignPixels(), 0);
  }
  // Without the flag column 1's text does reach the left edge.
  grid->SetFixedFirstColumn(false);
  grid->HorzScrollBar()->SetPosition(45);
  Run();
  App().Screen().PaintAndCompose();
  EXPECT_GT(foreignPixels(), 0);
}

// --- Widths and values ---

TEST_F(ExtGridTest, FitColumnWidthsOnlyWidensAndLeavesTheRowHeaderColumn) {
  TKRCellGrid* grid = AddGrid({20, 30, 200, 30});
  grid->SetRowCount(3);
  const std::int32_t cell = plat::TestFontCellWidth(grid->Font().Height());
  grid->SetColumnValue(0, 1, std::string(40, 'x'));  // column 0 is left alone
  grid->SetColumnValue(1, 0, std::string(10, 'x'));
  grid->SetColumnValue(1, 2, std::string(12, 'x'));  // the widest of column 1
  grid->SetColumnValue(2, 1, std::string(3, 'x'));   // narrower than its column
  grid->FitColumnWidths();
  EXPECT_EQ(grid->GridColumnAt(0)->Width(), 20);
  EXPECT_EQ(grid->GridColumnAt(1)->Width(), 12 * cell + 8 + 1);  // margins 4 + 4, and 1
  EXPECT_EQ(grid->GridColumnAt(2)->Width(), 200);
  EXPECT_EQ(grid->GridColumnAt(3)->Width(), 30);  // no texts
  // The ellipsis of the cell is back after measuring.
  EXPECT_TRUE(grid->GetCell(1, 2)->MakeTextContainer().TextStyle() & tsEllipsis);
  // With no visible rows a column keeps its width.
  grid->SetRowCount(0);
  EXPECT_EQ(grid->ColumnFitWidth(2), 200);
  // A widened column can be scrolled to at once.
  Run();
  EXPECT_EQ(grid->HorzScrollBar()->Total(), 20 + (12 * cell + 9) + 200 + 30);
}

TEST_F(ExtGridTest, ColumnValuesAreTheCellTextsOfVisibleRows) {
  TKRCellGrid* grid = AddGrid({30, 60, 60});
  grid->SetRowCount(4);
  EXPECT_EQ(grid->GetColumnValue(1, 2), "");
  EXPECT_FALSE(grid->GetCell(1, 2)->HasText());  // reading makes no container
  grid->SetColumnValue(1, 2, "Иванов");
  EXPECT_EQ(grid->GetColumnValue(1, 2), "Иванов");
  EXPECT_EQ(grid->GetCell(1, 2)->MakeTextContainer().Text(), "Иванов");
  EXPECT_EQ(grid->GetColumnValue(2, 2), "");
  // Outside the window: nothing to read, an error to write.
  EXPECT_EQ(grid->GetColumnValue(1, 4), "");
  EXPECT_EQ(grid->GetColumnValue(3, 0), "");
  EXPECT_EQ(grid->GetColumnValue(-1, 0), "");
  EXPECT_THROW(grid->SetColumnValue(1, 4, "x"), plat::EListError);
  EXPECT_THROW(grid->SetColumnValue(3, 0, "x"), plat::EListError);
  EXPECT_THROW(grid->SetRowTag(4, 1), plat::EListError);
  EXPECT_EQ(grid->GetRowTag(4), 0);
  // Fewer columns free the cells beyond.
  grid->SetColumnCount(2);
  EXPECT_EQ(grid->GetCell(2, 0), nullptr);
  EXPECT_EQ(grid->GetColumnValue(1, 2), "Иванов");
}

// --- The picture ---

class ExtGridGoldenTest : public UiTest {};

TEST_F(ExtGridGoldenTest, GridWithACurrentCell) {
  const std::string former = SkinManager().GetCurrentName();
  SkinManager().SelectSkin(TSkinStandart::kName);
  {
    auto host = std::make_unique<TKRCustomPanel>();
    host->SetBounds(0, 0, 200, 150);
    host->SetColor(plat::clWhite);
    host->ShowOnScreen();
    auto* grid = new TOwnerGrid();
    grid->SetParent(host.get());
    grid->SetBounds(5, 5, 190, 140);
    grid->SetColumnCount(4);
    grid->GridColumnAt(0)->SetWidth(30);
    for (int i = 1; i < 4; ++i) {
      grid->GridColumnAt(i)->SetWidth(70);
      grid->GridColumnAt(i)->Caption().SetText("Поле " + std::to_string(i));
    }
    App().ProcessMessages();
    grid->DataRows = 1000;
    grid->Shape();
    grid->SetFocus();
    grid->SetCurrentCell({2, 7});  // scrolls the window down to show it last
    grid->HorzScrollBar()->SetPosition(20);
    Backend->MouseMove({20, 5 + 20 * 2 + 5});  // the row header of visible row 1 is hot
    App().ProcessMessages();
    EXPECT_EQ(grid->HotCell(), (TPoint{0, 1}));
    EXPECT_EQ(grid->VertScrollBar()->Position(), 3);
    App().Screen().PaintAndCompose();
    ExpectUiScreenEquals(App().Screen(), "ext_grid.png");
  }
  SkinManager().SelectSkin(former);
}

}  // namespace
}  // namespace kr::test::panel_model
