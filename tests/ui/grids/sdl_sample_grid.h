// The small cell grid that the real-window tests show, and what its pixels must be: three
// columns of 60, three rows, a text in (1, 0) and the current cell (2, 1) of the focused grid.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "ui/grids/cell_grid.h"

namespace kr::test {

inline TKRCellGrid* AddSampleGrid(TKRCustomPanel* parent, plat::TRect bounds) {
  auto* grid = new TKRCellGrid(parent);
  grid->SetParent(parent);
  grid->SetBounds(bounds.Left, bounds.Top, bounds.Width(), bounds.Height());
  grid->MakeCells = true;
  grid->SetColumnCount(3);
  for (int i = 0; i < 3; ++i) grid->GetColumn(i)->SetBounds(0, 0, 60, 20);
  grid->RelayoutColumns();
  grid->SetRowCount(3);
  grid->GetCell({1, 0})->GetTextContainer()->SetText("abc");
  grid->SetCurrentCell({2, 1});
  return grid;
}

// A point of the grid's client panel in a window's pixels (rows top to bottom).
inline plat::TColor GridPixel(TKRCellGrid* grid, const std::vector<plat::TColor>& shown,
                              int windowWidth, int x, int y) {
  const plat::TPoint p = grid->ClientPanel()->ClientToScreen({x, y});
  return shown[static_cast<std::size_t>(p.Y * windowWidth + p.X)];
}

// The current cell of a focused grid is filled in the highlight: blue over red ($BBGGRR).
inline bool IsGridHighlight(plat::TColor c) {
  return c != 0xFFFFFFu && plat::GetBValue(c) > plat::GetRValue(c);
}

// An empty cell is the client's white, its right and bottom pixel lines the grid lines; the
// current cell (2, 1) is highlighted; below the last row the client stays white.
inline void ExpectSampleGridPixels(TKRCellGrid* grid, const std::vector<plat::TColor>& shown,
                                   int windowWidth) {
  auto at = [&](int x, int y) { return GridPixel(grid, shown, windowWidth, x, y); };
  EXPECT_EQ(0xFFFFFFu, at(150, 30));
  EXPECT_EQ(kGridLineColor, at(119, 30));
  EXPECT_EQ(kGridLineColor, at(150, 39));
  EXPECT_TRUE(IsGridHighlight(at(150, 50)));
  EXPECT_EQ(0xFFFFFFu, at(150, 90));
}

}  // namespace kr::test
