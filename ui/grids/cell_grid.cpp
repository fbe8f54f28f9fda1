// The grid itself: header columns and their layout, geometry, painting of the body, the current
// cell, scrolling, mouse and keys, saving. The cells, their values and buttons live in
// cell_grid_cells.cpp.
#include "ui/grids/cell_grid.h"

#include <algorithm>
#include <cmath>

#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "platform/gui/keys.h"
#include "storage/base/component_saver.h"
#include "ui/controls/image_panel.h"

namespace kr {

namespace {

// The comparisons are strict, so rectangles that merely share an edge do not meet: spans 0..10 and
// 10..20 fail because 10 < 10 is false. Painting relies on this to skip neighbours of the clip.
bool CellRectsMeet(const plat::TRect& a, const plat::TRect& b) {
  return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

// The grid whose client panel is the parent, if any.
TKRCustomGrid2* GridOfParent(plat::TWinControl* parent) {
  // A dynamic_cast of a null pointer gives null, so a column without a parent ends up with no grid
  // here, as does one placed on some other kind of control.
  auto* client = dynamic_cast<TKRScrollClientPanel*>(parent);
  return client ? dynamic_cast<TKRCustomGrid2*>(client->ScrollPanel()) : nullptr;
}

}  // namespace

// --- TColumnIconList ---

TKRImageContainer* TColumnIconList::GetIcon(int index) {
  if (index < 0) Error(SListIndexError, index);
  // Growing the list first means a high index leaves empty slots below it: GetIcon(2) on an empty
  // list creates icon 2 and leaves 0 and 1 null. Loops over the icons therefore go through
  // IconOrNil and test for null.
  EnsureCount(index + 1);
  if (!Get(index)) {
    auto icon = std::make_unique<TKRImageContainer>();
    icon->SetStyle(isStretch | isProportional);
    // The list takes over the icon here; the unique_ptr guards it just until this call.
    Put(index, icon.release());
  }
  return static_cast<TKRImageContainer*>(Get(index));
}

void TColumnIconList::Notify(void* ptr, plat::TListNotification action) {
  // A slot can hold null or the all-ones value, neither of which points to an icon, so both must
  // be kept from the cast and the dereferences below.
  if (ptr && ptr != reinterpret_cast<void*>(-1)) {
    auto* icon = static_cast<TKRImageContainer*>(ptr);
    if (action == plat::lnAdded) {
      icon->SetStyle(icon->Style() | isStretch | isProportional);
      icon->OnChange = [this](TKRCustomContainer*) { FColumn->Invalidate(); };
    } else {
      // An icon taken out of the list may outlive the column: it repaints nothing any more.
      icon->OnChange = nullptr;
    }
  }
  // The callback is set or cleared before the base class handles the change, because the icon must
  // not be touched after that call.
  TObjList::Notify(ptr, action);
  if (!FColumn->IsDestroying()) FColumn->Invalidate();
}

// --- TGridColumn ---

TGridColumn::TGridColumn(plat::TComponent* owner) : TKRCustomPanel(owner) {
  SetSkinType(skGridHeader);
  // ColumnInserted takes the width at the time of joining a grid as the design width, so a new
  // column that nobody resized counts as 100 in the proportional layout.
  SetBounds(0, 0, 100, 20);
  FCaption = std::make_unique<TKRTextContainer>();
  FCaption->SetTextStyle(tsVertAlignCenter | tsEllipsis);
  FCaption->SetMargins({4, 0, 4, 0});
  // The caption holds a pointer to the column's own font, so the column has to outlive it; the
  // destructor frees the caption while the font still exists.
  FCaption->SetFont(&Font());
  FCaption->OnChange = [this](TKRCustomContainer*) { Invalidate(); };
  FRightIcons = std::make_unique<TColumnIconList>(this);
  FLeftIcons = std::make_unique<TColumnIconList>(this);
  SetDoubleBuffered(true);
  SetSides(fsRight | fsBottom);
  SetFrameWidth(1);
  SetColor(kGridColumnColor);
  SetOption(true);
}

TGridColumn::~TGridColumn() {
  // Sets the state that TColumnIconList::Notify tests, so that an icon leaving its list during the
  // steps below does not ask a dying column to repaint.
  Destroying();
  // Leaves the grid's list before the window goes away.
  if (FGrid) FGrid->ColumnRemoved(this);
  // The callback captures this column, so it is cut before the parts are taken down.
  FCaption->OnChange = nullptr;
  FLeftIcons.reset();
  FRightIcons.reset();
  FCaption.reset();
}

// The position is looked up in the grid's list on each call instead of being stored, so it stays
// right when columns are moved or removed. A column without a grid gives -1.
int TGridColumn::GetIndex() const { return FGrid ? FGrid->Columns().IndexOf(this) : -1; }

bool TGridColumn::IsCurrent() const {
  return FGrid && GetIndex() == FGrid->CurrentCell().X;
}

void TGridColumn::SetIndex(int index) {
  if (!FGrid) return;
  TGridColumns& list = FGrid->Columns();
  const int current = list.IndexOf(this);
  // Valid positions are 0 to Count - 1. The check comes before Move, so a bad index is reported
  // while the order is still unchanged.
  if (index < 0 || index >= list.Count()) plat::TList::Error(plat::TList::SListIndexError, index);
  list.Move(current, index);
  FGrid->RelayoutColumns();
}

// Hover tracking goes together with being clickable: a header that cannot be pressed does not
// light up under the mouse either.
void TGridColumn::SetOption(bool clickable) {
  if (clickable == FClickable) return;
  FClickable = clickable;
  SetOptions(clickable ? Options() | poTrackHover : Options() & ~poTrackHover);
}

// Carries the pressed look to the frame, the caption and the left icons; the right icons keep
// their style. The early return matters because MouseMove calls this for each mouse movement while
// the button is held.
void TGridColumn::SetPressed(bool value) {
  if (value == FPressed) return;
  FPressed = value;
  SetDrawState(value ? DrawState() | dsPressed : DrawState() & ~dsPressed);
  FCaption->SetTextStyle(value ? FCaption->TextStyle() | tsActive
                               : FCaption->TextStyle() & ~tsActive);
  for (int i = 0; i < FLeftIcons->Count(); ++i) {
    if (TKRImageContainer* icon = FLeftIcons->IconOrNil(i)) {
      icon->SetStyle(value ? icon->Style() | isPressed : icon->Style() & ~isPressed);
    }
  }
}

void TGridColumn::EditCaption() { TKRCustomImagePanel::StartCaptionEditor(this, FCaption.get()); }

// Icons take their space from both ends and the caption gets what remains. With content 0..100,
// one left icon 16 wide and one right icon 20 wide, the caption is painted in 16..80.
void TGridColumn::PaintFrame(plat::TCanvas& canvas) {
  TKRCustomPanel::PaintFrame(canvas);
  const plat::TRect content = GetContentRect();
  const plat::TRect clip = canvas.ClipRect();
  const std::int32_t height = content.Height();
  std::int32_t left = content.Left;
  for (int i = 0; i < FLeftIcons->Count(); ++i) {
    TKRImageContainer* icon = FLeftIcons->IconOrNil(i);
    if (!icon || icon->IsEmpty()) continue;
    const std::int32_t width = icon->GetSize(0, height).cx;
    const plat::TRect r{left, content.Top, left + width, content.Bottom};
    // An icon outside the clip is not painted, but its width still counts below. Otherwise a
    // partial repaint would put the following icons and the caption in other places than a full
    // one.
    if (CellRectsMeet(r, clip)) icon->Paint(canvas, r);
    left += width;
  }
  std::int32_t right = content.Right;
  // Walked from the last icon to the first, so the last one in the list sits at the right edge and
  // the order on screen matches the list.
  for (int i = FRightIcons->Count() - 1; i >= 0; --i) {
    TKRImageContainer* icon = FRightIcons->IconOrNil(i);
    if (!icon || icon->IsEmpty()) continue;
    const std::int32_t width = icon->GetSize(0, height).cx;
    const plat::TRect r{right - width, content.Top, right, content.Bottom};
    if (CellRectsMeet(r, clip)) icon->Paint(canvas, r);
    right -= width;
  }
  const plat::TRect text{left, content.Top, right, content.Bottom};
  // When the icons use up the whole width, left reaches or passes right and the caption is left
  // out.
  if (text.Left < text.Right && CellRectsMeet(text, clip)) {
    // A clear brush lets the text be drawn without filling its background, which keeps the header
    // painted underneath.
    canvas.Brush.Style = plat::bsClear;
    FCaption->Paint(canvas, text);
  }
}

void TGridColumn::SaveToMaker(TObjMaker& maker) {
  TKRCustomPanel::SaveToMaker(maker);
  TComponentSaver saver(&maker);
  // The caption and the first left icon are written just when their ModifyFlags are set, so
  // untouched parts leave no key behind and LoadFromMaker then keeps what the column already has.
  if (FCaption->ModifyFlags) {
    if (TCellHolder cell = FCaption->SaveToCell()) saver.WriteValue("Caption", cell.release());
  }
  // IconOrNil looks without creating, so saving does not add an icon to the column. Loading uses
  // GetIcon(0), which makes the icon when a stored image needs one.
  TKRImageContainer* icon = FLeftIcons->IconOrNil(0);
  if (icon && icon->ModifyFlags) {
    if (TCellHolder cell = icon->SaveToCell()) saver.WriteValue("Image", cell.release());
  }
}

void TGridColumn::LoadFromMaker(TObjMaker& maker) {
  TKRCustomPanel::LoadFromMaker(maker);
  TComponentSaver saver(&maker);
  if (PCell cell = saver.ReadValue("Caption")) FCaption->LoadFromCell(cell);
  if (PCell cell = saver.ReadValue("Image")) FLeftIcons->GetIcon(0)->LoadFromCell(cell);
}

// This is how a column joins or leaves a grid. Both grids are worked out before the parent
// changes, since Parent() gives the old one just until then. The old grid drops the column first
// and the new one adds it once the parent is in place; a move within the same grid touches neither
// list.
void TGridColumn::SetParent(plat::TWinControl* parent) {
  TKRCustomGrid2* oldGrid = GridOfParent(Parent());
  TKRCustomGrid2* newGrid = GridOfParent(parent);
  if (oldGrid && oldGrid != newGrid) oldGrid->ColumnRemoved(this);
  TKRCustomPanel::SetParent(parent);
  if (newGrid && newGrid != oldGrid) newGrid->ColumnInserted(this);
}

void TGridColumn::MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x, int y) {
  if (button == plat::TMouseButton::mbLeft && FClickable) {
    SetPressed(true);
    FTracking = true;
  }
  TKRCustomPanel::MouseDown(button, shift, x, y);
}

void TGridColumn::MouseMove(plat::TShiftState shift, int x, int y) {
  // While the button is held, the header shows as pressed just as long as the mouse is over it:
  // dragging out releases the look and dragging back restores it.
  if (FTracking) SetPressed(ClientRect().Contains({x, y}));
  TKRCustomPanel::MouseMove(shift, x, y);
}

// Release of whichever button ends the tracking, and the pressed look is gone before the base
// class handles the event.
void TGridColumn::MouseUp(plat::TMouseButton button, plat::TShiftState shift, int x, int y) {
  FTracking = false;
  SetPressed(false);
  TKRCustomPanel::MouseUp(button, shift, x, y);
}

// --- TKRCustomGrid2 ---

TKRCustomGrid2::TKRCustomGrid2(plat::TComponent* owner) : TKRScrollPanel(owner) {
  FColumns = std::make_unique<TGridColumns>();
  Font().SetName("Tahoma");
  ClientPanel()->Font().SetName("Tahoma");
  HorzScrollBar()->LineStep = 10;
  SetSkinType(skEditor);
  ClientPanel()->SetColor(0xFFFFFF);
  ClientPanel()->ClipChildren = false;
  ClientPanel()->SetDoubleBuffered(true);
  SetFrame(fsSunken);
  SetOptions(Options() | poFocusWithin);
  // The grid and its cell area paint every pixel they cover: what lies under them is not painted.
  SetControlStyle(ControlStyle() | plat::csOpaque);
  ClientPanel()->SetControlStyle(ClientPanel()->ControlStyle() | plat::csOpaque);
}

TKRCustomGrid2::~TKRCustomGrid2() {
  // Marks the grid first, so that LayoutColumns and FocusChanged do no work on it while the
  // columns go away.
  Destroying();
  // The columns are freed here, each leaving the list first, so that none is freed twice.
  while (FColumns->Count() > 0) {
    auto* column = static_cast<TGridColumn*>(FColumns->ExtractAt(FColumns->Count() - 1));
    // With FGrid cleared, the column's destructor does not call ColumnRemoved on a grid that is
    // itself being destroyed.
    column->FGrid = nullptr;
    delete column;
  }
}

// Negative counts are taken as 0. Both loops depend on side effects to end: SetParent reaches
// ColumnInserted, which adds to the list, and deleting a column reaches ColumnRemoved, which
// shortens it. Columns are added and dropped at the right end, so the others keep their indexes.
void TKRCustomGrid2::SetColumnCount(int count) {
  count = std::max(count, 0);
  const int old = ColumnCount();
  if (count == old) return;
  while (ColumnCount() < count) {
    auto* column = new TGridColumn(this);
    column->SetParent(ClientPanel());
  }
  while (ColumnCount() > count) delete GetColumn(ColumnCount() - 1);
  // Called once, after the list has its final length, and not for each column.
  ColumnsChanged();
  ClientPanel()->Invalidate();
}

std::int32_t TKRCustomGrid2::GridColumnsWidth() const {
  std::int32_t total = 0;
  for (int i = 0; i < ColumnCount(); ++i) total += GetColumn(i)->Width();
  return total;
}

std::int32_t TKRCustomGrid2::FixedWidth() const {
  std::int32_t total = 0;
  // The fixed count may be larger than the number of columns: with 3 set and 2 present, both
  // columns are fixed.
  const int fixed = std::min(FDefaultColumnCount, ColumnCount());
  for (int i = 0; i < fixed; ++i) total += GetColumn(i)->Width();
  return total;
}

// The count is how many leading columns stay in place while the others scroll sideways. It is not
// cut to the current number of columns, so it can be set before the columns exist.
void TKRCustomGrid2::SetDefaultColumnCount(std::int32_t count) {
  count = std::max(count, 0);
  if (count == FDefaultColumnCount) return;
  FDefaultColumnCount = count;
  LayoutColumns();
  ClientPanel()->Invalidate();
}

// Mode 0 keeps the columns' own widths and lets them scroll; other values share out the client
// width in proportion to the design widths.
void TKRCustomGrid2::SetColumnLayoutMode(std::uint8_t mode) {
  if (mode == FColumnLayoutMode) return;
  FColumnLayoutMode = mode;
  LayoutColumns();
}

void TKRCustomGrid2::RelayoutColumns() {
  LayoutColumns();
  // Raised after the layout, so a handler of OnBodyChanged finds the columns in their new places.
  BodyChanged();
  ClientPanel()->Invalidate();
}

void TKRCustomGrid2::PlaceColumn(TGridColumn* column, const plat::TRect& bounds, bool front) {
  // During a horizontal scroll the columns only move: the z-order stays and the scrolled bits
  // are not copied again.
  column->SetBounds(bounds.Left, bounds.Top, bounds.Width(), bounds.Height());
  if (front && !FScrolling) column->BringToFront();
}

// Places all columns for the current mode. Moving a column can lead back here through
// ClientAligned, so FLayingOut turns such nested calls away, and the panel's own alignment is held
// off until the columns are placed.
void TKRCustomGrid2::LayoutColumns() {
  if (FLayingOut || IsDestroying()) return;
  FLayingOut = true;
  ClientPanel()->DisableAlign();
  try {
    const int count = ColumnCount();
    if (FColumnLayoutMode == 0) {
      const int fixed = std::min(FDefaultColumnCount, count);
      std::int32_t x = 0;
      for (int i = 0; i < fixed; ++i) {
        TGridColumn* column = GetColumn(i);
        PlaceColumn(column, plat::Bounds(x, 0, column->Width(), FHeaderHeight), true);
        x += column->Width();
      }
      // Scrolled columns start after the fixed ones, less the offset: with 50 fixed and an offset
      // of 30 the first one begins at 20, partly under them. FHorzOffset is used, not the bar's
      // position, because during Scrolled the bar still reports the old position.
      x -= FHorzOffset;
      for (int i = fixed; i < count; ++i) {
        TGridColumn* column = GetColumn(i);
        PlaceColumn(column, plat::Bounds(x, 0, column->Width(), FHeaderHeight), false);
        x += column->Width();
      }
      // The fixed columns cover the scrolled ones.
      if (!FScrolling) {
        for (int i = 0; i < fixed; ++i) GetColumn(i)->BringToFront();
      }
    } else if (count > 0) {
      const std::int32_t content = std::max(0, ClientPanel()->GetContentRect().Width());
      std::int64_t designSum = 0;
      for (int i = 0; i < count; ++i) designSum += GetColumn(i)->DesignWidth();
      // A design sum of 0 is kept out of the division; the factor is then 0, and the loop that
      // hands out the rest gives the width away pixel by pixel.
      const double factor = designSum == 0 ? 0.0 : static_cast<double>(content) / designSum;
      std::vector<std::int32_t> widths(count);
      std::int32_t rest = content;
      for (int i = 0; i < count; ++i) {
        widths[i] = static_cast<std::int32_t>(std::trunc(GetColumn(i)->DesignWidth() * factor));
        rest -= widths[i];
      }
      // Spreads the pixels lost by truncation so that the widths add up exactly to the content.
      // Three equal columns in 100 get 33 each, rest 1, and end as 34, 33, 33. If the rest is
      // negative, the widths add up to more than the content, so at least one is above 0 and the
      // loop comes to an end.
      for (int i = 0; rest != 0; i = (i + 1) % count) {
        if (rest > 0) {
          ++widths[i];
          --rest;
        } else if (widths[i] > 0) {
          --widths[i];
          ++rest;
        }
      }
      std::int32_t x = 0;
      for (int i = 0; i < count; ++i) {
        PlaceColumn(GetColumn(i), plat::Bounds(x, 0, widths[i], FHeaderHeight), true);
        x += widths[i];
      }
    }
    for (int i = 0; i < count; ++i) GetColumn(i)->SetLayoutVisible(FHeaderVisible);
  } catch (...) {
    // Both settings are undone before the error goes on. If FLayingOut stayed true, each later
    // layout would return at once.
    ClientPanel()->EnableAlign();
    FLayingOut = false;
    throw;
  }
  ClientPanel()->EnableAlign();
  FLayingOut = false;
}

void TKRCustomGrid2::SetRowCount(std::int32_t count) {
  if (count == FRowCount) return;
  FRowCount = count;
  RowCountChanged();
  // The header does not depend on the rows, so just the body is repainted.
  InvalidateClientRect(BodyRect());
}

void TKRCustomGrid2::SetRowHeight(std::int32_t height) {
  // Values outside 1 .. kMaxRowHeight are ignored without an error. Row positions are found by
  // dividing by this height, so it must not become 0.
  if (height < 1 || height > kMaxRowHeight || height == FRowHeight) return;
  FRowHeight = height;
  BodyChanged();
  ClientPanel()->Invalidate();
}

std::int32_t TKRCustomGrid2::VisibleRowCount() {
  const plat::TRect body = BodyRect();
  // Counts whole rows: a body 105 high with rows of 20 gives 5, and the strip of 5 pixels below
  // them is not counted.
  return FRowHeight > 0 ? body.Height() / FRowHeight : 0;
}

void TKRCustomGrid2::SetHeaderHeight(std::int32_t height) {
  if (height == FHeaderHeight) return;
  FHeaderHeight = height;
  // With the header hidden its height takes no room from the body, so there is nothing to
  // announce.
  if (FHeaderVisible) BodyChanged();
}

void TKRCustomGrid2::SetHeaderVisible(bool value) {
  if (value == FHeaderVisible) return;
  FHeaderVisible = value;
  LayoutColumns();
  BodyChanged();
  ClientPanel()->Invalidate();
}

plat::TRect TKRCustomGrid2::BodyRect() {
  plat::TRect r = ClientPanel()->GetContentRect();
  r.Top += HeaderBandHeight();
  // When the panel is lower than the header band, the body becomes empty and its height does not
  // go negative.
  if (r.Bottom < r.Top) r.Bottom = r.Top;
  return r;
}

std::int32_t TKRCustomGrid2::HorzPosition() const { return HorzScrollBar()->Position(); }

// Gives the cell's place in client panel coordinates. A column out of range gives an empty
// rectangle, but the row is not checked. With widths 50, 100, 100, one fixed column and position
// 30, column 2 starts at 150 - 30 = 120; in row 3, with a band of 20 and rows of 18, its top is 20
// + 54 = 74.
plat::TRect TKRCustomGrid2::CellRect(TGridCoord cell) const {
  if (cell.X < 0 || cell.X >= ColumnCount()) return {0, 0, 0, 0};
  std::int32_t left = 0;
  for (int i = 0; i < cell.X; ++i) left += GetColumn(i)->Width();
  if (cell.X >= FDefaultColumnCount) left -= HorzPosition();
  const std::int32_t top = HeaderBandHeight() + cell.Y * FRowHeight;
  return plat::Bounds(left, top, GetColumn(cell.X)->Width(), FRowHeight);
}

TGridCoord TKRCustomGrid2::CellAtPoint(plat::TPoint point) const {
  if (FRowHeight <= 0) return {};
  const std::int32_t offset = point.Y - HeaderBandHeight();
  // Rounded down, so that a point in the header band is in row -1.
  std::int32_t row = offset / FRowHeight;
  // C++ division rounds towards zero, so an offset of -5 with rows of 20 gives 0 and has to be
  // lowered to -1. An offset of -20 divides evenly to -1 and stays.
  if (offset < 0 && offset % FRowHeight != 0) --row;
  // The first column whose cell in that row holds the point (a fixed one covers the scrolled
  // ones under it); the left edges are summed as the columns are walked.
  const std::int32_t position = HorzPosition();
  std::int32_t x = 0;
  for (int column = 0; column < ColumnCount(); ++column) {
    const std::int32_t width = GetColumn(column)->Width();
    const std::int32_t left = column >= FDefaultColumnCount ? x - position : x;
    if (point.X >= left && point.X < left + width) return {column, row};
    x += width;
  }
  return {};
}

// The cell is filled in even when the result is false, so callers use it just after a true result.
// Points in the header band, below the last row or right of the last column are refused.
bool TKRCustomGrid2::BodyCellAt(plat::TPoint point, TGridCoord& cell) const {
  cell = CellAtPoint(point);
  return cell.X >= 0 && cell.X < ColumnCount() && cell.Y >= 0 && cell.Y < FRowCount;
}

void TKRCustomGrid2::InvalidateCell(TGridCoord cell) {
  const plat::TRect r = CellRect(cell);
  // A column outside the grid, such as the -1 used by ShiftRows, has an empty rectangle and needs
  // no repaint.
  if (!r.IsEmpty()) InvalidateClientRect(r);
}

void TKRCustomGrid2::SetDrawLines(bool value) {
  if (value == FDrawLines) return;
  FDrawLines = value;
  InvalidateClientRect(BodyRect());
}

void TKRCustomGrid2::SetCurrentCell(TGridCoord cell) {
  if (cell == FCurrentCell) return;
  // The cell may be changed by this call, even back to the current one, which is why the
  // comparison is repeated below. This method does not limit the row or column itself.
  AdjustCurrentCell(cell);
  if (cell == FCurrentCell) return;
  const TGridCoord old = FCurrentCell;
  FCurrentCell = cell;
  // The new cell is stored before the event, so a handler reads the new position. The lines below
  // use FCurrentCell, not the local copy, and so follow a handler that moves the cell again.
  CurrentCellChanged();
  InvalidateCell(old);
  InvalidateCell(FCurrentCell);
  ScrollColumnIntoView(FCurrentCell.X);
}

void TKRCustomGrid2::ScrollColumnIntoView(std::int32_t column) {
  if (column < 0 || column >= ColumnCount() || column < FDefaultColumnCount) return;
  plat::TRect area = ClientPanel()->GetContentRect();
  area.Left += FixedWidth();
  // Row 0 serves for measuring alone: just the left and right edges are used.
  const plat::TRect cell = CellRect({column, 0});
  std::int32_t position = HorzPosition();
  if (cell.Right > area.Right) {
    position += cell.Right - area.Right;
    // With the area at 50..250, a cell at 220..320 moves by 70. A cell at 220..460 would need 210,
    // putting its left edge at 10, under the fixed columns; the position then changes by 220 - 50
    // = 170, so a column too wide for the area shows its beginning.
    if (cell.Left - (cell.Right - area.Right) < area.Left) {
      position = HorzPosition() + cell.Left - area.Left;
    }
  } else if (cell.Left < area.Left) {
    position += cell.Left - area.Left;
  }
  if (position != HorzPosition()) HorzScrollBar()->SetPosition(position);
}

void TKRCustomGrid2::PaintCell(const TCellPaintRec& paint) {
  if (!paint.Current) return;
  TSkinToolCustom* tool = SkinToolOf(skItem);
  if (!tool) return;
  // The || binds tighter than ?:, so either condition alone gives the focused look. Otherwise the
  // current cell is still marked, in the pressed look.
  const TDrawState state = Focused() || HasState(9) ? dsFocused : dsPressed;
  PaintWithTool(*tool, *paint.Canvas, [&](TSkinToolCustom& t) {
    t.FrameColor = kGridCurrentColor;
    t.BackColor = kGridCurrentColor;
    plat::TRect r = paint.Rect;
    // Without grid lines the marker gets a frame of one pixel, and r shrinks to the inside so that
    // the background does not cover it. With grid lines the background fills the whole cell
    // rectangle.
    if (!FDrawLines) {
      t.PaintFrame(r, fsRaised, 1, fsAllSides, state);
      t.GetInnerRect(paint.Rect, fsRaised, r, 1, fsAllSides);
    }
    t.PaintBackground(r, state);
  });
}

void TKRCustomGrid2::ShiftRows(std::int32_t index, std::int32_t delta) {
  const TGridCoord saved = FCurrentCell;
  // Column -1 takes the marker off the screen first, so that its pixels are not moved along with
  // the rows. This goes through SetCurrentCell, so the current cell events run both here and at
  // the restore below.
  SetCurrentCell({-1, FCurrentCell.Y});
  const plat::TRect body = BodyRect();
  const std::int64_t top = body.Top + std::int64_t{index} * FRowHeight;
  const std::int64_t bottom = body.Top + std::int64_t{FRowCount} * FRowHeight;
  // An index at or past the row count leaves nothing to move. With index 2, 10 rows of 20 and a
  // delta of 50, the part is 160 high and the shift of 1000 is cut to 160; a delta of -1 moves it
  // up by 20.
  if (top < bottom) {
    // A shift by more rows than the part holds moves all of it out, whatever the count.
    const std::int64_t amount = std::clamp(std::int64_t{delta} * FRowHeight, top - bottom, bottom - top);
    ScrollClient({body.Left, static_cast<std::int32_t>(top), body.Right,
                  static_cast<std::int32_t>(bottom)},
                 0, static_cast<std::int32_t>(amount));
  }
  // The same row number becomes current again, not the row's shifted contents. It is set after the
  // scroll, so the marker is painted in its final place.
  SetCurrentCell(saved);
}

void TKRCustomGrid2::BodyChanged() {
  if (OnBodyChanged) OnBodyChanged(this);
}

// The cell is passed by reference: a handler can redirect the move or cancel it by putting the
// current cell back.
void TKRCustomGrid2::AdjustCurrentCell(TGridCoord& cell) {
  if (OnAdjustCurrentCell) OnAdjustCurrentCell(this, cell);
}

void TKRCustomGrid2::CurrentCellChanged() {
  if (OnCurrentCellChanged) OnCurrentCellChanged(this);
}

void TKRCustomGrid2::AlignControls(plat::TControl* control, plat::TRect& rect) {
  TKRScrollPanel::AlignControls(control, rect);
  // Alignment can change the client width, which Recalculate uses as the page size of the
  // horizontal bar.
  RequestRecalculate();
}

void TKRCustomGrid2::FocusChanged() {
  TKRScrollPanel::FocusChanged();
  // PaintCell picks the marker's look by focus, so the current cell is repainted on gaining and on
  // losing it.
  if (!IsDestroying()) InvalidateCell(FCurrentCell);
}

// The middle of the current cell in screen coordinates. If the current column is out of range,
// CellRect is all zeros and the point is the client panel's top left corner.
plat::TPoint TKRCustomGrid2::GetTargetPoint() {
  const plat::TRect r = CellRect(FCurrentCell);
  return ClientPanel()->ClientToScreen({(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2});
}

void TKRCustomGrid2::SaveToMaker(TObjMaker& maker) {
  TKRScrollPanel::SaveToMaker(maker);
  StoreKeyedValue(maker, "DrawLines", BooleanToCell(FDrawLines ? -1 : 0));
  StoreKeyedValue(maker, "HeaderVisible", BooleanToCell(FHeaderVisible ? -1 : 0));
  StoreKeyedValue(maker, "HeaderHeight", IntegerToCell(FHeaderHeight));
  StoreKeyedValue(maker, "DefaultColumnCount", IntegerToCell(FDefaultColumnCount));
  StoreKeyedValue(maker, "RowHeight", IntegerToCell(FRowHeight));
}

void TKRCustomGrid2::LoadFromMaker(TObjMaker& maker) {
  // A missing key leaves the present value. The setters below lay out the columns and raise events
  // as they go, so a handler can run while the later values are not loaded yet.
  TKRScrollPanel::LoadFromMaker(maker);
  if (PCell cell = FindKeyedValue(maker, "DrawLines")) SetDrawLines(CellToBoolean(cell, true));
  if (PCell cell = FindKeyedValue(maker, "HeaderVisible")) {
    SetHeaderVisible(CellToBoolean(cell, true));
  }
  if (PCell cell = FindKeyedValue(maker, "HeaderHeight")) SetHeaderHeight(CellToInteger(cell));
  if (PCell cell = FindKeyedValue(maker, "DefaultColumnCount")) {
    SetDefaultColumnCount(CellToInteger(cell));
  }
  // A stored height outside 1 .. kMaxRowHeight is refused: the body's rows are counted in it.
  if (PCell cell = FindKeyedValue(maker, "RowHeight")) {
    const std::int32_t height = CellToInteger(cell);
    if (height >= 1 && height <= kMaxRowHeight) FRowHeight = height;
  }
}

void TKRCustomGrid2::ClientAligned(plat::TControl* control) {
  if (auto* column = dynamic_cast<TGridColumn*>(control)) {
    // The height of the one aligned column becomes the header height, and LayoutColumns then gives
    // it to all columns. When the alignment comes from LayoutColumns itself, that call returns at
    // once.
    FHeaderHeight = column->Height();
    ClientPanel()->Invalidate();
  }
  LayoutColumns();
  RequestRecalculate();
}

void TKRCustomGrid2::Scrolled(TKRCustomScrollBar* scrollBar, std::int32_t& newPosition) {
  if (scrollBar != HorzScrollBar()) return;
  // The bar still holds the old position at this point, and the difference between the two is
  // needed for moving the picture below.
  const std::int32_t old = scrollBar->Position();
  FHorzOffset = newPosition;
  FScrolling = true;
  try {
    // FScrolling has to be reset on failure too; if it stayed set, later layouts would no longer
    // bring the fixed columns to the front.
    LayoutColumns();
  } catch (...) {
    FScrolling = false;
    throw;
  }
  FScrolling = false;
  plat::TRect area = ClientPanel()->GetContentRect();
  area.Left += FixedWidth();
  // Going from position 30 to 50 gives -20, so the picture moves left by 20. The fixed columns are
  // outside the area and stay, and if they fill the whole width nothing is moved.
  if (area.Left < area.Right) ScrollClient(area, old - newPosition, 0);
}

// Paints the header band, then the cells, then the grid lines over them, visiting just what meets
// the paint region.
void TKRCustomGrid2::PaintContent(plat::TCanvas& canvas) {
  // Cells are tested against the paint region, which stays while the clip changes per cell.
  const plat::TRect region = ClientPanel()->GetRegionBox();
  const plat::TRect content = ClientPanel()->GetContentRect();
  const std::int32_t total = GridColumnsWidth();
  const std::int32_t fixedWidth = FixedWidth();
  plat::TRect scrollArea = content;
  scrollArea.Left += fixedWidth;
  if (FHeaderVisible) {
    const plat::TRect band{content.Left, content.Top, content.Right, content.Top + FHeaderHeight};
    // The band runs across the full width, so it also fills the space to the right of the last
    // column; the columns are controls of their own.
    if (TSkinToolCustom* tool = SkinToolOf(skGridHeader); tool && CellRectsMeet(band, region)) {
      PaintWithTool(*tool, canvas, [&](TSkinToolCustom& t) {
        t.PaintFrame(band, fsRaised, 1, fsBottom, 0);
        plat::TRect inner;
        t.GetInnerRect(band, fsRaised, inner, 1, fsBottom);
        t.PaintBackground(inner, 0);
      });
    }
  }
  const int count = ColumnCount();
  const std::int32_t position = HorzPosition();
  TSkinToolCustom* buttonTool = SkinToolOf(skButton);
  // Only the rows and columns that meet the paint region are visited.
  struct TColumnInView {
    int Index;
    std::int32_t Left, Width;
  };
  std::vector<TColumnInView> inView;
  std::int32_t x = 0;
  for (int i = 0; i < count; ++i) {
    const std::int32_t width = GetColumn(i)->Width();
    const std::int32_t left = i >= FDefaultColumnCount ? x - position : x;
    if (left < region.Right && region.Left < left + width) inView.push_back({i, left, width});
    x += width;
  }
  const std::int32_t bandTop = HeaderBandHeight();
  // With the region starting at 75, a band of 20 and rows of 18, the first row is 55 / 18 = 3 and
  // its top is 20 + 54 = 74. A region that starts inside the band is brought up to row 0.
  const int firstRow = FRowHeight > 0 ? std::max(0, (region.Top - bandTop) / FRowHeight) : 0;
  std::int32_t top = bandTop + firstRow * FRowHeight;
  int row = firstRow;
  // After the loop, top is the lower edge of the last painted row, and the line drawing below uses
  // it as its end.
  for (; row < FRowCount && top < region.Bottom; ++row, top += FRowHeight) {
    for (const TColumnInView& column : inView) {
      plat::TRect r = plat::Bounds(column.Left, top, column.Width, FRowHeight);
      // Keeps the last pixel column and row of the cell free for the grid lines.
      if (FDrawLines) {
        --r.Right;
        --r.Bottom;
      }
      const bool fixed = column.Index < FDefaultColumnCount;
      // Each cell's clip is set afresh from the paint region: the cell, and for a scrolling
      // column only its part inside the scrolling area.
      plat::TRect cellClip = r;
      if (fixed) {
        if (buttonTool) {
          // The clip left by the previous cell would cut off this background, so it is removed
          // before painting and set again for the cell itself.
          canvas.RemoveClip();
          PaintWithTool(*buttonTool, canvas, [&](TSkinToolCustom& t) { t.PaintBackground(r, 0); });
        }
      } else {
        cellClip.Left = std::max(cellClip.Left, scrollArea.Left);
      }
      canvas.ClipToRect(cellClip);
      // The record carries the cell's full rectangle, not the clipped part, so a cell half hidden
      // by the fixed columns is laid out as if it were fully visible.
      TCellPaintRec paint{&canvas, column.Index, row, r, FCurrentCell == TGridCoord{column.Index, row}};
      PaintCell(paint);
    }
  }
  canvas.RemoveClip();
  // The lines, drawn once for the rows painted: a vertical one along the last pixel column of
  // every column in view (a scrolling column's only inside the scrolling area), and a horizontal
  // one along the last pixel row of every row.
  if (FDrawLines && row > firstRow) {
    const std::int32_t linesTop = bandTop + firstRow * FRowHeight;
    canvas.Pen = plat::TPen{GridLineColor, 1, plat::psSolid, plat::pmCopy};
    // That pen's vertical line is a column of pixels: filled as a rectangle, not plotted.
    const plat::TBrush brush = canvas.Brush;
    canvas.Brush = plat::TBrush{GridLineColor, plat::bsSolid};
    for (const TColumnInView& column : inView) {
      const std::int32_t lineX = column.Left + column.Width - 1;
      // Such a line lies under the fixed columns and would otherwise be drawn across their cells.
      if (column.Index >= FDefaultColumnCount && lineX < scrollArea.Left) continue;
      canvas.FillRect({lineX, linesTop, lineX + 1, top});
    }
    canvas.Brush = brush;
    // The first line falls on the last pixel of the first painted row: with linesTop 74 and rows
    // of 18 that is 91, the row left free by the cell rectangles.
    for (std::int32_t lineY = linesTop + FRowHeight - 1; lineY < top; lineY += FRowHeight) {
      canvas.MoveTo(0, lineY);
      canvas.LineTo(total - position, lineY);
    }
  }
}

void TKRCustomGrid2::ClientResized() {
  BodyChanged();
  RequestRecalculate();
  // Just the proportional widths depend on the client width; in mode 0 a new size leaves the
  // columns where they are.
  if (FColumnLayoutMode == 1) LayoutColumns();
}

void TKRCustomGrid2::GetClientMinSize(plat::TSize& size) {
  // No minimum width is asked for, since the columns can scroll or shrink; the height should hold
  // one row once there are columns.
  size = {0, ColumnCount() > 0 ? FRowHeight : 0};
}

void TKRCustomGrid2::Recalculate() {
  const std::int32_t total = GridColumnsWidth();
  // The vertical bar is the owner's: the grid decides the horizontal one.
  ShowScrollBarsFor({total, 0}, true, false);
  const std::int32_t page = std::max(0, ClientPanel()->GetContentRect().Width());
  // Range and page are in pixels, the same unit as FHorzOffset, so the bar's position can be
  // subtracted directly from column edges.
  HorzScrollBar()->SetRange(total);
  HorzScrollBar()->SetPageSize(page);
}

void TKRCustomGrid2::ColumnInserted(TGridColumn* column) {
  // A column may be in the list once. The check runs before the list or the column is changed.
  if (FColumns->IndexOf(column) >= 0) RaiseError("Колонка повторно пытается добавиться в список");
  FColumns->Add(column);
  // Later proportional layouts change the column's width but work from this value, so repeated
  // resizing does not make the proportions drift.
  column->FDesignWidth = column->Width();
  column->FGrid = this;
  ClientPanel()->Invalidate();
}

// Reached from the column's destructor and from its SetParent. ExtractAt takes the entry out
// without freeing the column, which still belongs to the caller. A column not in the list just
// loses its link to the grid.
void TKRCustomGrid2::ColumnRemoved(TGridColumn* column) {
  const int index = FColumns->IndexOf(column);
  if (index >= 0) FColumns->ExtractAt(index);
  column->FGrid = nullptr;
  if (IsDestroying()) return;
  // The list is already shorter here: the index tells where the column was, and GetColumn(index)
  // now gives its right neighbour, if there is one.
  if (index >= 0) ColumnRemovedAt(index);
  ClientPanel()->Invalidate();
}

plat::TPoint TKRCustomGrid2::ToClient(int x, int y) const {
  // Mouse positions arrive relative to the grid, while CellAtPoint works in client panel
  // coordinates.
  return {x - ClientPanel()->Left(), y - ClientPanel()->Top()};
}

void TKRCustomGrid2::MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x, int y) {
  TKRScrollPanel::MouseDown(button, shift, x, y);
  if (button != plat::TMouseButton::mbLeft && button != plat::TMouseButton::mbRight) return;
  TGridCoord cell;
  // The right button moves the current cell too. A press on the header band or on empty space
  // leaves it where it was.
  if (BodyCellAt(ToClient(x, y), cell)) SetCurrentCell(cell);
}

void TKRCustomGrid2::MouseMove(plat::TShiftState shift, int x, int y) {
  TKRScrollPanel::MouseMove(shift, x, y);
  // Dragging with the left button held makes each body cell passed the current one; outside the
  // body the last one stays.
  if (!(State() & psLeftDown)) return;
  TGridCoord cell;
  if (BodyCellAt(ToClient(x, y), cell)) SetCurrentCell(cell);
}

void TKRCustomGrid2::MouseUp(plat::TMouseButton button, plat::TShiftState shift, int x, int y) {
  TKRScrollPanel::MouseUp(button, shift, x, y);
}

void TKRCustomGrid2::KeyDown(std::uint16_t& key, plat::TShiftState shift) {
  TGridCoord cell = FCurrentCell;
  switch (key) {
    case plat::VK_LEFT:
      // The left arrow stops at the first scrolling column: with one fixed column and X at 1,
      // max(1, 0) stays 1 and SetCurrentCell returns at once.
      cell.X = std::max(FDefaultColumnCount, cell.X - 1);
      break;
    case plat::VK_RIGHT:
      cell.X = std::min(ColumnCount() - 1, cell.X + 1);
      break;
    case plat::VK_UP:
      // Unlike the columns, the rows are not limited here, so from row 0 this asks for row -1.
      // AdjustCurrentCell gets the cell before it is stored and can correct it.
      --cell.Y;
      break;
    case plat::VK_DOWN:
      ++cell.Y;
      break;
    default:
      TKRScrollPanel::KeyDown(key, shift);
      return;
  }
  // The key is marked as used even if the cell does not move, so an arrow pressed at the edge is
  // not handled again elsewhere.
  key = 0;
  SetCurrentCell(cell);
}

void TKRCustomGrid2::VisibleChanging() {
  TKRScrollPanel::VisibleChanging();
  // On showing, a current cell in the fixed columns, or with no column at all (-1), moves to the
  // first scrolling column, where the arrow keys also keep it.
  if (Showing() && FCurrentCell.X < FDefaultColumnCount) SetCurrentColumn(FDefaultColumnCount);
}

}  // namespace kr
