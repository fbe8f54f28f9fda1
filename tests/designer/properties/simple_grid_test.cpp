// The simple grid: rows that share the grid's height, the cell table it owns, and a click that
// reports its cell.
#include "designer/properties/simple_grid.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/list.h"
#include "property_controls_fixture.h"

namespace kr::test {
namespace {

// A cell that counts its paintings and tells when it is freed.
class TProbeCell : public TSimpleCell {
 public:
  explicit TProbeCell(int* freed = nullptr) : FFreed(freed) {}
  ~TProbeCell() override {
    if (FFreed) ++*FFreed;
  }
  void Paint(const TCellPaintRec& paint) override { Painted.push_back(paint); }
  std::vector<TCellPaintRec> Painted;

 private:
  int* FFreed;
};

class SimpleGridTest : public PropertyControlsTest {
 protected:
  // A grid on the desktop without a frame, so that its content is its whole size.
  TKRSimpleGrid* AddGrid(int width, int height, int columns, int rows) {
    auto* grid = new TKRSimpleGrid(Desktop.get());
    grid->SetParent(Desktop.get());
    grid->SetFrameWidth(0);
    grid->SetBounds(10, 10, width, height);
    grid->SetColumnCount(columns);
    grid->SetRowCount(rows);
    Run();
    return grid;
  }
  static std::int32_t ContentHeight(TKRSimpleGrid* grid) {
    const plat::TRect content = grid->GetContentRect();
    return content.Bottom - content.Top;
  }
};

TEST_F(SimpleGridTest, RowsShareTheContentHeight) {
  struct TCase {
    int Rows;
    int Height;  // of the content
    int RowHeight;
  };
  const TCase cases[] = {
      {3, 100, 33}, {4, 100, 25}, {1, 7, 7}, {7, 50, 7},
      // Too low for a pixel per row: the row height stays as it was.
      {3, 2, 20},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Rows * 1000 + c.Height);
    TKRSimpleGrid* grid = AddGrid(90, 200, 3, c.Rows);
    grid->SetRowHeight(20);
    const std::int32_t frame = grid->Height() - ContentHeight(grid);
    grid->SetBounds(grid->Left(), grid->Top(), grid->Width(), c.Height + frame);
    Run();
    ASSERT_EQ(ContentHeight(grid), c.Height);
    EXPECT_EQ(grid->RowHeight(), c.RowHeight);
    delete grid;
  }
}

TEST_F(SimpleGridTest, FitRowsOffKeepsTheRowHeightUntilSwitchedOn) {
  TKRSimpleGrid* grid = AddGrid(90, 90, 3, 3);
  EXPECT_EQ(grid->RowHeight(), ContentHeight(grid) / 3);
  grid->SetFitRows(false);
  grid->SetRowHeight(12);
  grid->SetBounds(10, 10, 90, 150);
  Run();
  EXPECT_EQ(grid->RowHeight(), 12);
  grid->SetFitRows(true);
  EXPECT_EQ(grid->RowHeight(), ContentHeight(grid) / 3);
  // More rows share the same height.
  grid->SetRowCount(5);
  EXPECT_EQ(grid->RowHeight(), ContentHeight(grid) / 5);
  // A grid without rows keeps its row height.
  const std::int32_t kept = grid->RowHeight();
  grid->SetRowCount(0);
  grid->SetBounds(10, 10, 90, 60);
  Run();
  EXPECT_EQ(grid->RowHeight(), kept);
}

TEST_F(SimpleGridTest, TheGridOwnsItsCells) {
  int freed = 0;
  {
    TKRSimpleGrid grid;
    EXPECT_EQ(grid.ColumnCount(), 0);
    EXPECT_FALSE(grid.HeaderVisible());
    EXPECT_EQ(grid.GetCell(0, 0), nullptr);
    auto* far = new TProbeCell(&freed);
    grid.SetCell(4, 2, far);
    EXPECT_EQ(grid.GetCell(4, 2), far);
    // Positions never set, beyond a row or beyond the rows: nil.
    EXPECT_EQ(grid.GetCell(3, 2), nullptr);
    EXPECT_EQ(grid.GetCell(5, 2), nullptr);
    EXPECT_EQ(grid.GetCell(0, 1), nullptr);
    EXPECT_EQ(grid.GetCell(0, 3), nullptr);
    EXPECT_EQ(grid.GetCell(-1, 0), nullptr);
    // A cell put where another stands frees that one.
    grid.SetCell(4, 2, new TProbeCell(&freed));
    EXPECT_EQ(freed, 1);
    // A negative position is refused and the cell is freed all the same.
    EXPECT_THROW_MSG(grid.SetCell(-1, 0, new TProbeCell(&freed)), plat::EListError,
                     "List index out of bounds (-1)");
    EXPECT_EQ(freed, 2);
    grid.SetCell(0, 0, new TProbeCell(&freed));
    grid.SetCurrentCell({0, 0});
    EXPECT_NE(grid.GetCurrentCell(), nullptr);
    grid.SetCurrentCell({4, 2});
    EXPECT_NE(grid.GetCurrentCell(), nullptr);
    grid.SetCurrentCell({1, 1});
    EXPECT_EQ(grid.GetCurrentCell(), nullptr);
  }
  EXPECT_EQ(freed, 4);
}

TEST_F(SimpleGridTest, ACellPaintsItselfAndAClickReportsIt) {
  TKRSimpleGrid* grid = AddGrid(90, 90, 3, 3);
  auto* probe = new TProbeCell();
  grid->SetCell(2, 1, probe);
  std::vector<TSimpleCell*> clicked;
  grid->OnCellClick = [&](TKRSimpleGrid* sender, TSimpleCell* cell) {
    EXPECT_EQ(sender, grid);
    clicked.push_back(cell);
  };
  Run();
  ASSERT_FALSE(probe->Painted.empty());
  EXPECT_EQ(probe->Painted.back().Column, 2);
  EXPECT_EQ(probe->Painted.back().Row, 1);

  const plat::TRect cell = grid->CellRect({2, 1});
  Click(grid->ClientPanel()->ClientToScreen({(cell.Left + cell.Right) / 2,
                                             (cell.Top + cell.Bottom) / 2}));
  EXPECT_EQ(grid->CurrentCell().X, 2);
  EXPECT_EQ(grid->CurrentCell().Y, 1);
  // The current cell again, and an empty one: each click reports its cell.
  Click(grid->ClientPanel()->ClientToScreen({(cell.Left + cell.Right) / 2,
                                             (cell.Top + cell.Bottom) / 2}));
  const plat::TRect empty = grid->CellRect({0, 0});
  Click(grid->ClientPanel()->ClientToScreen({empty.Left + 2, empty.Top + 2}));
  EXPECT_EQ(clicked, (std::vector<TSimpleCell*>{probe, probe, nullptr}));
}

}  // namespace
}  // namespace kr::test
