// The simple grid: a fixed grid of owner-drawn cells without a header whose rows always share
// the grid's height (the 3 × 3 picker of text positions, the square colour palette). Cells are
// objects of TSimpleCell's kind put at a column and row; the grid owns them. A click on a cell
// makes it current and then fires OnCellClick (also for the cell that was current already).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/controls/containers.h"
#include "ui/grids/cell_grid.h"

namespace kr {

class TKRSimpleGrid;

// One cell: paints itself into the cell rectangle; the base paints nothing.
class TSimpleCell : public TObject {
 public:
  ~TSimpleCell() override = default;
  virtual void Paint(const TCellPaintRec& paint) {}
};

// A cell showing a picture of the image store, with a number its owner reads back.
class TIconCell : public TSimpleCell {
 public:
  // The image container draws stretched with its proportions kept, inside a 1-pixel border.
  TIconCell(const std::string& imageAddr, std::int32_t value);
  ~TIconCell() override;

  std::int32_t Value = 0;
  TKRImageContainer* Image() const { return FImage.get(); }

  void Paint(const TCellPaintRec& paint) override;

 private:
  std::unique_ptr<TKRImageContainer> FImage;
};

class TKRSimpleGrid : public TKRCustomGrid2 {
 public:
  // Header hidden, columns stretched to the width, fit-rows on, no columns.
  explicit TKRSimpleGrid(plat::TComponent* owner = nullptr);
  ~TKRSimpleGrid() override;

  // The cell at a position; nil beyond the table or where none was put.
  TSimpleCell* GetCell(std::int32_t column, std::int32_t row) const;
  // The cell at the grid's current position.
  TSimpleCell* GetCurrentCell() const;
  // Puts the cell at the position (the grid owns it from now on; one standing there is freed).
  // A negative position raises the list's index error and the cell is freed.
  void SetCell(std::int32_t column, std::int32_t row, TSimpleCell* cell);
  // Frees every cell.
  void ClearCells();

  bool FitRows() const { return FFitRows; }
  // Stores the flag; when set, the row height is recomputed at once.
  void SetFitRows(bool value);
  // Row height = content height (0 when negative) divided by the row count, truncated; a grid
  // without rows keeps its row height.
  void FitRowHeight();

  // After a click on a body cell, which is current then.
  std::function<void(TKRSimpleGrid* sender, TSimpleCell* cell)> OnCellClick;

  void PaintCell(const TCellPaintRec& paint) override;
  void RowCountChanged() override;
  void ClientResized() override;

 protected:
  void Resize() override;
  void MouseUp(plat::TMouseButton button, plat::TShiftState shift, int x, int y) override;

 private:
  std::vector<std::vector<std::unique_ptr<TSimpleCell>>> FCells;
  bool FFitRows = true;
};

}  // namespace kr
