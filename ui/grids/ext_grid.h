// The older cell grid: a scroll panel that paints a header row over a window of body rows cut
// from a longer list of data rows that only its owner knows.
//
// The vertical scroll bar carries the data: its range is the number of data rows, its position
// the data row shown in the first visible row, and the owner sets both. The grid keeps cell
// objects for the visible rows only; when the window moves it shifts them with the rows and
// tags every visible row with the data row it shows (data row + 1, 0 for a row not yet filled),
// so that the owner fills only the rows that came into view. Column 0 is a row-header column,
// painted like a button, fixed under horizontal scrolling and never current.
//
// Cell positions are (column, row) points; rows count visible rows, except the current cell's,
// which counts data rows. No cell is (-1, -1); the header row is row -1.
//
// The newer grid of the library has classes of the same names; this one lives in its own
// namespace.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/obj_list.h"
#include "ui/controls/containers.h"
#include "ui/controls/scroll.h"
#include "ui/controls/text_container.h"

namespace kr::extgrid {

class TKRCustomGrid;
class TGridColumn;

// No cell.
inline constexpr plat::TPoint kNoCell{-1, -1};

// What a body cell paints from.
struct TGridCellPaintRec {
  plat::TCanvas* Canvas = nullptr;
  std::int32_t Column = 0;
  std::int32_t Row = 0;  // visible row
  plat::TRect Rect;
  bool Current = false;
};

// The icons at one side of a column's header cell. Owns its image containers; each added one
// gets the stretched, proportional image style and repaints the header cell when it changes.
class TColumnIconList : public TObjList {
 public:
  explicit TColumnIconList(TGridColumn* column);
  ~TColumnIconList() override;

  TGridColumn* Column() const { return FColumn; }
  // Takes the container; returns its index.
  int AddIcon(std::unique_ptr<TKRImageContainer> icon);
  // Raises the list's index error outside the list.
  TKRImageContainer* GetIconAt(int index) const;

 protected:
  void Notify(void* ptr, TListNotification action) override;

 private:
  void Repaint();
  TGridColumn* FColumn;
};

class TGridColumn : public TObject {
 public:
  // Width 100; caption vertically centred with ellipsis, margins (4, 0, 4, 0), the grid's font.
  explicit TGridColumn(TKRCustomGrid* grid);
  ~TGridColumn() override;

  TKRCustomGrid* Grid() const { return FGrid; }
  std::int32_t Width() const { return FWidth; }
  // Stores a new width and tells the grid; repaints nothing (the next layout pass does).
  void SetWidth(std::int32_t width);
  TKRTextContainer& Caption() { return *FCaption; }
  bool Pressed() const { return FPressed != 0; }
  // Pressed: the caption active and the left icons pressed; the right icons keep their look.
  void SetPressed(bool pressed);
  TColumnIconList& LeftIcons() { return *FLeftIcons; }
  TColumnIconList& RightIcons() { return *FRightIcons; }
  // This column's index in its grid; -1 without one.
  int Index() const;
  // Repaints this column's header cell.
  void InvalidateHeader();

  // Left icons, right icons, then the caption between them.
  virtual void Paint(plat::TCanvas& canvas, const plat::TRect& rect);

 private:
  TKRCustomGrid* FGrid;
  std::int32_t FWidth = 100;
  std::unique_ptr<TKRTextContainer> FCaption;
  std::uint8_t FPressed = 0;
  std::unique_ptr<TColumnIconList> FRightIcons;
  std::unique_ptr<TColumnIconList> FLeftIcons;
};

// The grid's columns; frees them.
class TGridColumns : public TObjList {
 public:
  TGridColumns() : TObjList(omObject) {}
  // Raises the list's index error outside the list.
  TGridColumn* GetColumn(int index) const;
};

class TGridCell : public TObject {
 public:
  // No containers, no grid, position (0, 0).
  TGridCell();
  static std::unique_ptr<TGridCell> CreateAt(TKRCustomGrid* grid, plat::TPoint position);
  ~TGridCell() override;

  TKRCustomGrid* Grid() const { return FGrid; }
  plat::TPoint Position() const { return FPosition; }
  void SetPosition(plat::TPoint position) { FPosition = position; }

  // Made on first use: text with the grid's font, margins (4, 0, 4, 0), vertically centred with
  // ellipsis; image with border 2, stretched proportionally. Either repaints the cell.
  TKRTextContainer& MakeTextContainer();
  TKRImageContainer& MakeImageContainer();
  bool HasText() const { return FText != nullptr; }
  bool HasImage() const { return FImage != nullptr; }
  // The width the text needs on one line, plus 1 (0 for a cell without text or grid).
  std::int32_t MeasureWidth();

  // The image at the left (or over the whole cell), then the text, white in the current cell.
  virtual void Paint(const TGridCellPaintRec& rec);

  // Makes the cell as a new one is, without containers, for a row that came into view. A text
  // container that still has the settings it was made with is emptied and kept aside for the
  // next MakeTextContainer: scrolling then makes no new containers.
  void Recycle();

 private:
  void Invalidate();
  TKRCustomGrid* FGrid = nullptr;
  plat::TPoint FPosition{0, 0};
  std::unique_ptr<TKRTextContainer> FText;
  std::unique_ptr<TKRImageContainer> FImage;
  std::unique_ptr<TKRTextContainer> FSpareText;  // empty, with the settings it was made with
};

class TKRCustomGrid : public TKRScrollPanel {
 public:
  // Row height 20, 20 visible rows, column 0 fixed, current cell (1, 0), font "Tahoma", skin
  // kind 1, white client, sunken frame, horizontal line step 10.
  explicit TKRCustomGrid(plat::TComponent* owner = nullptr);
  ~TKRCustomGrid() override;

  // --- Columns ---
  int ColumnCount() const { return FColumns->Count(); }
  TGridColumn* GridColumnAt(int index) const { return FColumns->GetColumn(index); }
  TGridColumns& Columns() { return *FColumns; }
  // Appends or deletes columns at the end until there are n.
  void SetColumnCount(int n);
  // A column's width changed: the scroll range and the picture follow at once, so that a
  // column widened past the view can be scrolled to without waiting for a resize.
  virtual void ColumnWidthChanged(int index, std::int32_t delta);
  bool FixedFirstColumn() const { return FFixedFirstColumn; }
  void SetFixedFirstColumn(bool value);

  // --- Rows ---
  int RowCount() const { return FRowCount; }
  // The number of visible body rows.
  void SetRowCount(int n);
  std::int32_t GetRowHeight(int index) const { return FRowHeight; }
  // Whole body rows that fit under the header.
  int VisibleRowCount();

  // --- Geometry ---
  plat::TRect CellRect(int column, int row) const;
  plat::TPoint CellAtPoint(plat::TPoint point) const;
  plat::TPoint ContentToClient(plat::TPoint cell) const;
  plat::TPoint ClientToContent(plat::TPoint cell) const;
  void InvalidateCell(int column, int row);

  // --- Hot, pressed, target and current cells ---
  plat::TPoint HotCell() const { return FHotCell; }
  void SetHotCell(plat::TPoint cell);
  plat::TPoint PressedCell() const { return FPressedCell; }
  // Set by an owner before it places a dialog at the grid.
  plat::TPoint TargetCell = kNoCell;
  plat::TPoint CurrentCell() const { return FCurrentCell; }
  // In data rows; the row is clamped to the data rows and scrolled into view.
  void SetCurrentCell(plat::TPoint cell);

  // --- Virtual operations introduced here ---
  virtual void RowCountChanged() {}
  virtual void ColumnsChanged() {}
  // The base paints the current cell's highlight.
  virtual void PaintCell(const TGridCellPaintRec& rec);
  // The window moved by delta rows (negative: the rows moved up).
  virtual void RowsScrolled(int delta);

  // --- Overrides ---
  void AlignControls(plat::TControl* control, plat::TRect& rect) override;
  void FocusChanged() override;
  plat::TPoint GetTargetPoint() override;
  void Scrolled(TKRCustomScrollBar* scrollBar, std::int32_t& newPosition) override;
  void PaintContent(plat::TCanvas& canvas) override;
  void GetClientMinSize(plat::TSize& size) override;
  void Recalculate() override;

 protected:
  void MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x, int y) override;
  void MouseMove(plat::TShiftState shift, int x, int y) override;
  void MouseUp(plat::TMouseButton button, plat::TShiftState shift, int x, int y) override;
  void KeyDown(std::uint16_t& key, plat::TShiftState shift) override;

 private:
  // SetCurrentCell's steps, the row kept in a window of the given height.
  void MoveCurrentCell(plat::TPoint cell, std::int32_t window);
  // A point of the grid's input in the client panel's content.
  plat::TPoint ToClient(int x, int y) const;
  // The first column that scrolls sideways: 1 with a fixed first column, else 0.
  int ScrollStart() const;
  std::int32_t TotalWidth() const;
  // Whether a current cell's data row is in the window.
  bool RowInView(std::int32_t dataRow) const;
  void InvalidateCurrent();
  // The area right of the fixed column.
  plat::TRect ScrollingArea(const plat::TRect& content) const;
  void PaintHeader(plat::TCanvas& canvas, const plat::TRect& clip, const plat::TRect& content);
  void PaintBody(plat::TCanvas& canvas, const plat::TRect& clip, const plat::TRect& content);

  std::unique_ptr<TGridColumns> FColumns;
  std::int32_t FRowHeight = 20;
  int FRowCount = 20;
  bool FFixedFirstColumn = true;
  plat::TPoint FHotCell = kNoCell;
  plat::TPoint FPressedCell = kNoCell;
  plat::TPoint FCurrentCell{1, 0};
  bool FRecalculating = false;  // showing a bar realigns the grid
};

class TKRCellGrid : public TKRCustomGrid {
 public:
  explicit TKRCellGrid(plat::TComponent* owner = nullptr);
  ~TKRCellGrid() override;

  // nullptr outside the kept cells.
  TGridCell* GetCell(int column, int row) const;
  // The tag of a visible row: the data row it shows + 1, 0 when not filled; a row outside the
  // window reads 0 and raises on writing.
  std::int32_t GetRowTag(int row) const;
  void SetRowTag(int row, std::int32_t value);
  // The text of a column in a visible row: empty for a cell without text or outside the window;
  // setting one outside the window raises.
  std::string GetColumnValue(int column, int row) const;
  void SetColumnValue(int column, int row, const std::string& value);

  // The width the column needs for the texts of its visible cells; never below its width.
  std::int32_t ColumnFitWidth(int column);
  // Widens every column but the first to fit its visible cells.
  void FitColumnWidths();

  void RowCountChanged() override;
  void ColumnsChanged() override;
  void PaintCell(const TGridCellPaintRec& rec) override;
  void RowsScrolled(int delta) override;

 private:
  void RebuildCells();
  // A visible row's cells; an inner vector is empty until the rebuild fills it.
  std::vector<std::vector<std::unique_ptr<TGridCell>>> FCellRows;
  std::vector<std::int32_t> FRowTags;
};

}  // namespace kr::extgrid
