/*
 * Draws a grid of independent cell objects and fits its rows to the height available. SetCell
 * fills a table of rows that grows on demand, and painting and clicks both look cells up through
 * GetCell, so an unfilled position is simply null. The table is separate from the base grid's row
 * and column counts, which SetCell does not change. While the fit flag is on, a change of row
 * count or size leads back to FitRowHeight.
 */
#include "designer/properties/simple_grid.h"

#include <algorithm>

#include "platform/list.h"

namespace kr {

// --- Icon cell ---

TIconCell::TIconCell(const std::string& imageAddr, std::int32_t value)
    : Value(value), FImage(std::make_unique<TKRImageContainer>()) {
  // Stretched to the cell with its proportions kept.
  FImage->SetStyle(isStretch | isProportional);
  FImage->SetImageAddr(imageAddr);
  FImage->SetBorder(1);
}

TIconCell::~TIconCell() = default;

void TIconCell::Paint(const TCellPaintRec& paint) {
  if (paint.Canvas) FImage->Paint(*paint.Canvas, paint.Rect);
}

// --- Simple grid ---

TKRSimpleGrid::TKRSimpleGrid(plat::TComponent* owner) : TKRCustomGrid2(owner) {
  SetHeaderVisible(false);
  SetColumnLayoutMode(1);
  SetDefaultColumnCount(0);
  SetColumnCount(0);
}

TKRSimpleGrid::~TKRSimpleGrid() = default;

TSimpleCell* TKRSimpleGrid::GetCell(std::int32_t column, std::int32_t row) const {
  if (row < 0 || column < 0 || static_cast<std::size_t>(row) >= FCells.size()) return nullptr;
  // Rows have their own lengths, so the column is checked against this row alone. After SetCell(2,
  // 1, cell) on an empty table, row 0 has no slots and row 1 has three, the first two null.
  const auto& cells = FCells[static_cast<std::size_t>(row)];
  if (static_cast<std::size_t>(column) >= cells.size()) return nullptr;
  return cells[static_cast<std::size_t>(column)].get();
}

TSimpleCell* TKRSimpleGrid::GetCurrentCell() const {
  const TGridCoord current = CurrentCell();
  return GetCell(current.X, current.Y);
}

void TKRSimpleGrid::SetCell(std::int32_t column, std::int32_t row, TSimpleCell* cell) {
  // Ownership is taken before the checks, so the cell is freed also when the index error leaves
  // the method.
  std::unique_ptr<TSimpleCell> owned(cell);
  if (column < 0 || row < 0) {
    plat::TList::Error(plat::TList::SListIndexError, column < 0 ? column : row);
  }
  if (static_cast<std::size_t>(row) >= FCells.size()) {
    FCells.resize(static_cast<std::size_t>(row) + 1);
  }
  auto& cells = FCells[static_cast<std::size_t>(row)];
  if (static_cast<std::size_t>(column) >= cells.size()) {
    cells.resize(static_cast<std::size_t>(column) + 1);
  }
  cells[static_cast<std::size_t>(column)] = std::move(owned);
  InvalidateCell({column, row});
}

void TKRSimpleGrid::ClearCells() {
  FCells.clear();
  ClientPanel()->Invalidate();
}

void TKRSimpleGrid::SetFitRows(bool value) {
  FFitRows = value;
  if (FFitRows) FitRowHeight();
}

void TKRSimpleGrid::FitRowHeight() {
  if (RowCount() <= 0) return;
  const plat::TRect content = GetContentRect();
  const std::int32_t height = std::max<std::int32_t>(0, content.Bottom - content.Top);
  // With 100 pixels and 3 rows each row gets 33 and one pixel stays unused; the early return keeps
  // a zero count from the division.
  SetRowHeight(height / RowCount());
}

void TKRSimpleGrid::PaintCell(const TCellPaintRec& paint) {
  TKRCustomGrid2::PaintCell(paint);
  if (TSimpleCell* cell = GetCell(paint.Column, paint.Row)) cell->Paint(paint);
}

void TKRSimpleGrid::RowCountChanged() {
  TKRCustomGrid2::RowCountChanged();
  if (FFitRows) FitRowHeight();
}

void TKRSimpleGrid::ClientResized() {
  TKRCustomGrid2::ClientResized();
  if (FFitRows) FitRowHeight();
}

void TKRSimpleGrid::Resize() {
  TKRCustomGrid2::Resize();
  if (FFitRows) FitRowHeight();
}

void TKRSimpleGrid::MouseUp(plat::TMouseButton button, plat::TShiftState shift, int x, int y) {
  TKRCustomGrid2::MouseUp(button, shift, x, y);
  if (button != plat::TMouseButton::mbLeft) return;
  TGridCoord cell;
  if (!BodyCellAt(ToClient(x, y), cell)) return;
  const TGridCoord current = CurrentCell();
  // A release over a cell other than the current one fires nothing.
  if (cell.X != current.X || cell.Y != current.Y) return;
  // The cell passed is null where none was put, so handlers have to test it.
  if (OnCellClick) OnCellClick(this, GetCell(cell.X, cell.Y));
}

}  // namespace kr
