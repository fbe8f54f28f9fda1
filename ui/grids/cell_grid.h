// The cell grid of form grids, simple grids and month grids: a scroll panel with a header of real
// column controls on its client panel and a fixed number of body rows. Only the rows in view are
// known to the grid; a data-bound owner decides what they show and turns vertical moves of the
// current cell into data scrolling through the adjust event.
//
// Columns keep their widths and scroll sideways behind leading fixed columns (layout mode 0), or
// share the client width in proportion to their design widths (mode 1). TKRCellGrid keeps one
// row of cell objects per body row; a cell holds stacked values (text with an image), a
// background colour and square buttons bound to actions.
//
// Coordinates: cell rectangles are client-panel coordinates; the header band takes the top
// HeaderBandHeight pixels; a button's rectangle is cell-local. The grid's mouse handlers get
// grid coordinates (the client panel's input comes to the grid) and convert them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/containers/obj_list.h"
#include "foundation/containers/signals.h"
#include "ui/controls/button.h"
#include "ui/controls/containers.h"
#include "ui/controls/properties.h"
#include "ui/controls/scroll.h"
#include "ui/controls/text_container.h"

namespace kr {

class TKRCustomAction;
class TKRCustomGrid2;
class TKRCellGrid;
class TGridColumn;
class TGridCell;
class TGCButton;

// A grid position; no cell is (-1, -1), the header row is row -1.
struct TGridCoord {
  std::int32_t X = -1;  // column
  std::int32_t Y = -1;  // row
  friend bool operator==(const TGridCoord&, const TGridCoord&) = default;
};

// What PaintCell gets for one body cell.
struct TCellPaintRec {
  plat::TCanvas* Canvas = nullptr;
  std::int32_t Column = 0;
  std::int32_t Row = 0;
  plat::TRect Rect;
  bool Current = false;
};

// Colours of the grid's own painting.
constexpr plat::TColor kGridLineColor = 0xC0C0C0;
constexpr plat::TColor kGridCurrentColor = 0xE06828;
constexpr plat::TColor kGridColumnColor = 0xE0E0E0;
constexpr plat::TColor kGridButtonColor = 0xE0E0E0;
// The tallest row a stored grid may ask for (taller than any screen).
constexpr std::int32_t kMaxRowHeight = 10000;

using TGridAdjustCellEvent = std::function<void(TObject* sender, TGridCoord& cell)>;

// The header column controls of a grid, in display order; frees the columns it still holds.
class TGridColumns : public TObjList {
 public:
  TGridColumns() : TObjList(omObject) {}
  // Raises the list's index error outside the list.
  TGridColumn* GetColumn(int index) const { return static_cast<TGridColumn*>(Get(index)); }
};

// The icons at one side of a header column; every change repaints the column.
class TColumnIconList : public TObjList {
 public:
  explicit TColumnIconList(TGridColumn* column) : TObjList(omObject), FColumn(column) {}
  TGridColumn* Column() const { return FColumn; }
  // Extends the list to the index; a missing icon is made stretched and proportional.
  TKRImageContainer* GetIcon(int index);
  TKRImageContainer* IconOrNil(int index) const {
    return static_cast<TKRImageContainer*>(ItemOrNil(index));
  }

 protected:
  void Notify(void* ptr, plat::TListNotification action) override;

 private:
  TGridColumn* FColumn;
};

class TGridColumn : public TKRCustomPanel {
 public:
  // Skin kind 9, 100 x 20, frame sides right and bottom, colour $E0E0E0, clickable.
  explicit TGridColumn(plat::TComponent* owner = nullptr);
  ~TGridColumn() override;

  TKRTextContainer& Caption() { return *FCaption; }
  TColumnIconList& LeftIcons() { return *FLeftIcons; }
  TColumnIconList& RightIcons() { return *FRightIcons; }
  TKRCustomGrid2* Grid() const { return FGrid; }
  std::int32_t DesignWidth() const { return FDesignWidth; }
  void SetDesignWidth(std::int32_t value) { FDesignWidth = value; }

  // The index in the grid's column list (-1 without a grid).
  int GetIndex() const;
  bool IsCurrent() const;
  // Moves the column in the grid's list and relays the columns out.
  void SetIndex(int index);
  bool Clickable() const { return FClickable; }
  void SetOption(bool clickable);
  bool Pressed() const { return FPressed; }
  void SetPressed(bool value);
  bool Tracking() const { return FTracking; }
  // Opens the in-place caption editor over the column.
  void EditCaption();

  void PaintFrame(plat::TCanvas& canvas) override;
  void SaveToMaker(TObjMaker& maker) override;
  void LoadFromMaker(TObjMaker& maker) override;
  // Joining or leaving a grid's client panel makes the column enter or leave its column list.
  void SetParent(plat::TWinControl* parent) override;

 protected:
  void MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x, int y) override;
  void MouseMove(plat::TShiftState shift, int x, int y) override;
  void MouseUp(plat::TMouseButton button, plat::TShiftState shift, int x, int y) override;

 private:
  friend class TKRCustomGrid2;
  std::unique_ptr<TKRTextContainer> FCaption;
  bool FPressed = false;
  std::unique_ptr<TColumnIconList> FRightIcons;
  std::unique_ptr<TColumnIconList> FLeftIcons;
  TKRCustomGrid2* FGrid = nullptr;
  bool FClickable = false;
  bool FTracking = false;
  std::int32_t FDesignWidth = 0;
};

class TKRCustomGrid2 : public TKRScrollPanel {
 public:
  explicit TKRCustomGrid2(plat::TComponent* owner = nullptr);
  ~TKRCustomGrid2() override;

  // --- Columns ---
  TGridColumns& Columns() { return *FColumns; }
  int ColumnCount() const { return FColumns->Count(); }
  TGridColumn* GetColumn(int index) const { return FColumns->GetColumn(index); }
  void SetColumnCount(int count);
  std::int32_t GridColumnsWidth() const;
  std::int32_t FixedWidth() const;
  std::int32_t DefaultColumnCount() const { return FDefaultColumnCount; }
  void SetDefaultColumnCount(std::int32_t count);
  std::uint8_t ColumnLayoutMode() const { return FColumnLayoutMode; }
  void SetColumnLayoutMode(std::uint8_t mode);
  void RelayoutColumns();
  void LayoutColumns();
  std::int32_t HorzOffset() const { return FHorzOffset; }

  // --- Rows and geometry ---
  std::int32_t RowCount() const { return FRowCount; }
  void SetRowCount(std::int32_t count);
  std::int32_t RowHeight() const { return FRowHeight; }
  // A height outside 1 .. kMaxRowHeight is ignored.
  void SetRowHeight(std::int32_t height);
  std::int32_t GetRowHeight(std::int32_t index) const { return FRowHeight; }
  std::int32_t VisibleRowCount();
  std::int32_t HeaderHeight() const { return FHeaderHeight; }
  void SetHeaderHeight(std::int32_t height);
  bool HeaderVisible() const { return FHeaderVisible; }
  void SetHeaderVisible(bool value);
  std::int32_t HeaderBandHeight() const { return FHeaderVisible ? FHeaderHeight : 0; }
  plat::TRect BodyRect();
  plat::TRect CellRect(TGridCoord cell) const;
  TGridCoord CellAtPoint(plat::TPoint point) const;
  void InvalidateCell(TGridCoord cell);
  bool DrawLines() const { return FDrawLines; }
  void SetDrawLines(bool value);
  plat::TColor GridLineColor = kGridLineColor;

  // --- Current cell ---
  TGridCoord CurrentCell() const { return FCurrentCell; }
  void SetCurrentCell(TGridCoord cell);
  void SetCurrentColumn(std::int32_t column) { SetCurrentCell({column, FCurrentCell.Y}); }
  // Shows the column's cells inside the scrolling area (fixed columns always are).
  void ScrollColumnIntoView(std::int32_t column);

  // --- Events ---
  plat::TNotifyEvent OnBodyChanged;
  TGridAdjustCellEvent OnAdjustCurrentCell;
  plat::TNotifyEvent OnCurrentCellChanged;

  // --- Virtual operations introduced here ---
  virtual void RowCountChanged() {}
  virtual void ColumnsChanged() {}
  // The column that stood at the index has left the grid (the columns after it moved up).
  virtual void ColumnRemovedAt(int index) {}
  virtual void PaintCell(const TCellPaintRec& paint);
  // Rows were inserted (delta > 0) or deleted (delta < 0) at the index.
  virtual void ShiftRows(std::int32_t index, std::int32_t delta);
  virtual void BodyChanged();
  virtual void AdjustCurrentCell(TGridCoord& cell);
  virtual void CurrentCellChanged();

  // --- Overrides ---
  void AlignControls(plat::TControl* control, plat::TRect& rect) override;
  void FocusChanged() override;
  plat::TPoint GetTargetPoint() override;
  void SaveToMaker(TObjMaker& maker) override;
  void LoadFromMaker(TObjMaker& maker) override;
  void ClientAligned(plat::TControl* control) override;
  void Scrolled(TKRCustomScrollBar* scrollBar, std::int32_t& newPosition) override;
  void PaintContent(plat::TCanvas& canvas) override;
  void ClientResized() override;
  void GetClientMinSize(plat::TSize& size) override;
  void Recalculate() override;

  // A column put on or taken off the client panel ("Колонка повторно пытается добавиться в
  // список" when it is listed already).
  void ColumnInserted(TGridColumn* column);
  void ColumnRemoved(TGridColumn* column);

 protected:
  void MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x, int y) override;
  void MouseMove(plat::TShiftState shift, int x, int y) override;
  void MouseUp(plat::TMouseButton button, plat::TShiftState shift, int x, int y) override;
  void KeyDown(std::uint16_t& key, plat::TShiftState shift) override;
  void VisibleChanging() override;
  // Grid coordinates to client-panel coordinates.
  plat::TPoint ToClient(int x, int y) const;
  // The body cell under a client-panel point with a column and row inside the grid.
  bool BodyCellAt(plat::TPoint point, TGridCoord& cell) const;
  std::int32_t HorzPosition() const;

 private:
  void PlaceColumn(TGridColumn* column, const plat::TRect& bounds, bool front);

  std::unique_ptr<TGridColumns> FColumns;
  std::int32_t FRowHeight = 20;
  std::int32_t FRowCount = 20;
  TGridCoord FCurrentCell{0, 0};
  std::uint8_t FColumnLayoutMode = 0;
  std::int32_t FHeaderHeight = 20;
  std::int32_t FHorzOffset = 0;
  bool FScrolling = false;
  bool FHeaderVisible = true;
  std::int32_t FDefaultColumnCount = 1;
  bool FDrawLines = true;
  bool FLayingOut = false;
};

// One body row of a cell grid: its cells indexed by column (nil slots allowed).
class TGridRow : public TObjList {
 public:
  TGridRow() : TObjList(omObject) {}
  std::int32_t Index = 0;
  TKRCellGrid* Grid = nullptr;
  TGridCell* CellOrNil(int column) const { return static_cast<TGridCell*>(ItemOrNil(column)); }
};

// One stacked value of a cell: a text with an image.
class TGridCellValue : public TObject {
 public:
  explicit TGridCellValue(TGridCell* cell) : FCell(cell) {}
  ~TGridCellValue() override;
  TGridCell* Cell() const { return FCell; }
  // Made on first use: margins 4, 0, 4, 0, centred vertically with an ellipsis, the grid's font.
  TKRTextContainer* GetTextContainer();
  // Made on first use: border 2, stretched and proportional.
  TKRImageContainer* GetImageContainer();
  TKRTextContainer* TextIfAny() const { return FText.get(); }
  TKRImageContainer* ImageIfAny() const { return FImage.get(); }
  bool HasText() const { return FText && !FText->IsEmpty(); }
  bool HasImage() const { return FImage && !FImage->IsEmpty(); }

 private:
  std::unique_ptr<TKRImageContainer> FImage;
  std::unique_ptr<TKRTextContainer> FText;
  TGridCell* FCell;
};

using TGridCellPaintEvent = std::function<void(TGridCell* cell, const TCellPaintRec& paint)>;

class TGridCell : public TKRObject {
 public:
  TGridCell();
  ~TGridCell() override;

  TKRCellGrid* Grid() const { return FGrid; }
  // Moves the cell's font connection to the new grid.
  void SetGrid(TKRCellGrid* grid);
  TGridCoord Position() const { return FPosition; }
  void SetPosition(TGridCoord position) { FPosition = position; }
  plat::TColor Color() const { return FColor; }
  void SetColor(plat::TColor color);
  bool TextCut() const { return FTextCut; }
  TGridCellPaintEvent OnPaint;

  // --- Values ---
  TGridCellValue* GetValue(int index);
  int ValueCount() const { return FValues ? FValues->Count() : 0; }
  TKRTextContainer* GetTextContainer() { return GetValue(0)->GetTextContainer(); }
  TKRImageContainer* GetImageContainer() { return GetValue(0)->GetImageContainer(); }
  // Frees the values past the first count, so that an owner showing fewer values than before
  // leaves no band of the old ones.
  void TrimValues(int count);

  // --- Buttons ---
  void SetButtonCount(int count);
  int ButtonCount() const { return FButtons ? FButtons->Count() : 0; }
  TGCButton* GetButton(int index);

  // --- Geometry ---
  plat::TRect GetRect() const;
  plat::TRect GetTextRect() const;
  bool IsInCurrentColumn() const;
  bool IsInCurrentRow() const;
  plat::TPoint CellToScreen(plat::TPoint point) const;
  plat::TPoint ScreenToCell(plat::TPoint point) const;
  plat::TPoint GetTargetPoint() const override;
  void Invalidate();

  // --- Virtual operations introduced here ---
  virtual void Paint(const TCellPaintRec& paint);
  virtual void PaintHook(std::int32_t argument) {}
  // Cell-local points; each passes the event to the button under the point.
  virtual void MouseDown(plat::TMouseButton button, plat::TShiftState shift, plat::TPoint point);
  virtual void MouseMove(plat::TShiftState shift, plat::TPoint point);
  virtual void MouseUp(plat::TMouseButton button, plat::TShiftState shift, plat::TPoint point);

 private:
  void FontChanged(TObject* sender, std::intptr_t parameter);
  void PaintButtons(plat::TCanvas& canvas, const plat::TRect& band);
  TGCButton* ButtonAt(plat::TPoint point, plat::TPoint& local);

  TKRCellGrid* FGrid = nullptr;
  TGridCoord FPosition{0, 0};
  std::unique_ptr<TSignalConnections> FConnections;
  plat::TColor FColor = 0;
  std::unique_ptr<TObjList> FButtons;
  bool FTextCut = false;
  std::unique_ptr<TObjList> FValues;
};

class TGCButtonActionLink;

// A square button at the right of a cell, bound to an action.
class TGCButton : public TKRObject {
 public:
  TGCButton(TGridCell* cell, int index);
  ~TGCButton() override;

  TGridCell* Cell() const { return FCell; }
  int Index() const { return FIndex; }
  TKRImageContainer& Image() { return *FImage; }
  bool Pressed() const { return FPressed; }
  void SetPressed(bool value);
  // The bound action; nil once that action is freed.
  TKRCustomAction* Action() const;
  void SetAction(TKRCustomAction* action);
  plat::TNotifyEvent OnClick;

  // Cell-local; h x h with h the cell height, packed against the cell's right edge.
  plat::TRect GetRect() const;
  plat::TPoint GetTargetPoint() const override;
  void MouseDown(plat::TMouseButton button, plat::TShiftState shift, plat::TPoint point);
  void MouseMove(plat::TShiftState shift, plat::TPoint point) {}
  void MouseUp(plat::TMouseButton button, plat::TShiftState shift, plat::TPoint point);
  void Click();

 private:
  bool FPressed = false;
  TGridCell* FCell;
  std::unique_ptr<TKRImageContainer> FImage;
  int FIndex;
  std::unique_ptr<TGCButtonActionLink> FActionLink;
  // Turns false when the button is freed: a click handler may free it (or its cell or row).
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

// The button's action link: only the image of the action reaches the button.
class TGCButtonActionLink : public TKRActionLink {
 public:
  explicit TGCButtonActionLink(TGCButton* button) : TKRActionLink(nullptr), FButton(button) {}
  TGCButton* Button() const { return FButton; }
  void SetCaption(const std::string& value) override {}
  void SetHint(const std::string& value) override {}
  void SetEnabled(bool value) override {}
  void SetVisible(bool value) override {}
  void SetImageAddr(const std::string& value) override;
  void SetImage(const TKRImage* image) override;

 private:
  TGCButton* FButton;
};

class TKRCellGrid : public TKRCustomGrid2 {
 public:
  // Hints shown on the client panel.
  explicit TKRCellGrid(plat::TComponent* owner = nullptr);
  ~TKRCellGrid() override;

  // Raises the list's index error outside the rows.
  TGridRow* GetRow(int index);
  int RowListCount() const { return FRows ? FRows->Count() : 0; }
  TGridCell* GetCell(TGridCoord cell) const;
  TGridCell* GetCurrentCell() const { return GetCell(CurrentCell()); }
  bool MakeCells = false;
  TGridCell* HintedCell() const { return FHintedCell; }
  void BuildRows();
  void ResetRows();

  void RowCountChanged() override { BuildRows(); }
  void ColumnsChanged() override { BuildRows(); }
  // The cells of the column go with it: every row drops its cell at the index, so that the
  // columns after it keep their own cells.
  void ColumnRemovedAt(int index) override;
  void PaintCell(const TCellPaintRec& paint) override;
  void ShiftRows(std::int32_t index, std::int32_t delta) override;

 protected:
  void MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x, int y) override;
  void MouseMove(plat::TShiftState shift, int x, int y) override;
  void MouseUp(plat::TMouseButton button, plat::TShiftState shift, int x, int y) override;

 private:
  friend class TGridCell;
  TGridCell* CellUnder(plat::TPoint client, plat::TPoint& local) const;
  void UpdateHint(TGridCell* cell);

  std::unique_ptr<TObjList> FRows;
  TGridCell* FHintedCell = nullptr;
};

TGridCell* GridRowCell(TGridRow* row, int column);
void GridRowSetCell(TGridRow* row, int column, TGridCell* cell);
// The text wrapped at the width, breaking after blanks and hyphens, lines joined by CR LF.
std::string WrapHintText(const std::string& text, std::size_t width);

}  // namespace kr
