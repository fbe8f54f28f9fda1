// The older cell grid.
#include "ui/grids/ext_grid.h"

#include <algorithm>
#include <utility>

#include "platform/gui/keys.h"

namespace kr::extgrid {

namespace {

// Paints and drives a grid that stores cells just for the rows of its window and draws its header
// as row -1. Horizontal scrolling is counted in pixels, vertical scrolling in rows. The current
// cell is kept as a row of the whole content, while the hot, pressed and stored cells use window
// rows, so code passing between them adds or subtracts the vertical position. Input changes that
// state and invalidates rectangles; painting then draws header, cells and lines from it. Columns,
// icons and cells report changes through callbacks ending in InvalidateCell, and RowsScrolled
// keeps pixels, cells and row tags in step.
constexpr plat::TColor kGridLineColor = 0x808080;
constexpr plat::TColor kClientColor = 0xFFFFFF;
constexpr plat::TRect kTextMargins{4, 0, 4, 0};
constexpr TTextStyle kTextStyle = tsVertAlignCenter | tsEllipsis;
constexpr TKRImageStyle kIconStyle = isStretch | isProportional;

bool Overlap(const plat::TRect& a, const plat::TRect& b) {
  return !plat::IntersectRect(a, b).IsEmpty();
}

std::unique_ptr<TKRTextContainer> MakeText(TKRCustomGrid* grid) {
  auto text = std::make_unique<TKRTextContainer>();
  text->SetTextStyle(kTextStyle);
  text->SetMargins(kTextMargins);
  if (grid) text->SetFont(&grid->Font());
  return text;
}

// Whether a cell's text container has kept the settings MakeText gave it, so that it can serve
// another cell's text once emptied.
bool HasMadeTextSettings(const TKRTextContainer& text, const plat::TFont* gridFont) {
  // Compares the settings one by one, the font by its address. A setting that callers can change
  // but that is not compared here would travel with the reused container into another row's cell,
  // so a new one has to be added to this list.
  return text.TextStyle() == kTextStyle && text.Margins() == kTextMargins &&
         text.Font() == gridFont && !text.OwnsFont && !text.Modified && text.ModifyFlags == 0 &&
         text.DisplayTemplate == "*" && !text.WholeTextMode && !text.UseTextColor &&
         text.TextColor == 0 && text.SkipChar == 0 && text.PasswordChar == 0 &&
         !text.OnTextChanged && !text.OnEditEnd && !text.IsEditing() && !text.HasOwnerInfo() &&
         !text.IsUpdating();
}

// Runs a painting step with the clip region put back afterwards, also when it fails.
template <class Step>
void WithSavedClip(plat::TCanvas& canvas, Step step) {
  // The step may narrow the clip and leave it so; PaintHeader does this for its scrolled cells.
  const plat::TRegion saved = canvas.ClipRegion();
  try {
    step();
  } catch (...) {
    canvas.SelectClipRgn(&saved);
    throw;
  }
  canvas.SelectClipRgn(&saved);
}

template <class Paint>
void WithTool(std::uint8_t kind, plat::TCanvas& canvas, Paint paint) {
  // Without a tool for this kind the whole step is skipped. For the header that means the captions
  // and icons too, since they are painted inside the step.
  if (TSkinToolCustom* tool = SkinToolOf(kind)) PaintWithTool(*tool, canvas, paint);
}

}  // namespace

// --- TColumnIconList ---

TColumnIconList::TColumnIconList(TGridColumn* column) : TObjList(omObject), FColumn(column) {}

// Cuts the link first, so that a late Repaint finds no column and does nothing.
TColumnIconList::~TColumnIconList() { FColumn = nullptr; }

int TColumnIconList::AddIcon(std::unique_ptr<TKRImageContainer> icon) {
  // Stored as a TObject pointer because the list hands back untyped ones: GetIconAt and Notify
  // cast to TObject first and then to the icon, and storing another pointer type would break those
  // casts.
  TObject* item = icon.release();
  return Add(item);
}

TKRImageContainer* TColumnIconList::GetIconAt(int index) const {
  return static_cast<TKRImageContainer*>(static_cast<TObject*>(Get(index)));
}

void TColumnIconList::Notify(void* ptr, TListNotification action) {
  auto* icon = ptr ? dynamic_cast<TKRImageContainer*>(static_cast<TObject*>(ptr)) : nullptr;
  if (action == lnAdded && icon) {
    auto repaint = [this](TKRCustomContainer*) { Repaint(); };
    icon->OnChange = repaint;
    icon->OnImageChanged = repaint;
    icon->SetStyle(kIconStyle);
  } else if (icon) {
    // Extracted, or its slot taken: the icon may outlive the column and repaints nothing.
    icon->OnChange = nullptr;
    icon->OnImageChanged = nullptr;
  }
  // Runs after the callbacks are set or cleared, and the icon is not touched again below, as the
  // base may do away with it here.
  TObjList::Notify(ptr, action);
  if (action != lnAdded) Repaint();
}

void TColumnIconList::Repaint() {
  if (FColumn) FColumn->InvalidateHeader();
}

// --- TGridColumn ---

TGridColumn::TGridColumn(TKRCustomGrid* grid)
    : FGrid(grid),
      FCaption(MakeText(grid)),
      FRightIcons(std::make_unique<TColumnIconList>(this)),
      FLeftIcons(std::make_unique<TColumnIconList>(this)) {
  FCaption->OnChange = [this](TKRCustomContainer*) { InvalidateHeader(); };
}

TGridColumn::~TGridColumn() {
  // The grid's destructor and SetColumnCount destroy columns while the grid still stands. The
  // callback is cleared and the icon lists go before the other members, so nothing on the way out
  // calls InvalidateHeader, which would look this column up in the grid's list.
  FCaption->OnChange = nullptr;
  FLeftIcons.reset();
  FRightIcons.reset();
}

int TGridColumn::Index() const {
  return FGrid ? FGrid->Columns().IndexOf(static_cast<const TObject*>(this)) : -1;
}

void TGridColumn::InvalidateHeader() {
  // A column is built before it is added to the grid's list. Until then Index gives -1, and
  // changes to its caption or icons ask for no repaint.
  const int index = Index();
  if (index >= 0) FGrid->InvalidateCell(index, -1);
}

void TGridColumn::SetWidth(std::int32_t width) {
  if (width == FWidth) return;
  const std::int32_t old = FWidth;
  FWidth = width;
  if (FGrid) FGrid->ColumnWidthChanged(Index(), width - old);
}

void TGridColumn::SetPressed(bool pressed) {
  if (Pressed() == pressed) return;
  FPressed = pressed ? 1 : 0;
  // The pressed look is carried by the caption and the left icons; the right icons keep their
  // style. Only the one style bit is set or cleared, so other bits set by callers survive a click.
  FCaption->SetTextStyle(pressed ? (FCaption->TextStyle() | tsActive)
                                 : (FCaption->TextStyle() & ~tsActive));
  for (int i = 0; i < FLeftIcons->Count(); ++i) {
    TKRImageContainer* icon = FLeftIcons->GetIconAt(i);
    icon->SetStyle(pressed ? (icon->Style() | isPressed) : (icon->Style() & ~isPressed));
  }
}

void TGridColumn::Paint(plat::TCanvas& canvas, const plat::TRect& rect) {
  const plat::TRect clip = canvas.ClipRect();
  const std::int32_t height = rect.Height();
  std::int32_t left = rect.Left;
  // Icons take their width from the two ends and the caption gets what is left. The right ones are
  // walked from last to first, so the last sits at the edge. With a rectangle 0..100, a left icon
  // 16 wide and right icons 10 and 12 wide, the places are 0..16, 78..88 and 88..100, and the
  // caption gets 16..78. An icon outside the clip is not painted but still moves the edge.
  for (int i = 0; i < FLeftIcons->Count(); ++i) {
    TKRImageContainer* icon = FLeftIcons->GetIconAt(i);
    if (icon->IsEmpty()) continue;
    const plat::TRect place{left, rect.Top, left + icon->GetSize(0, height).cx, rect.Bottom};
    if (Overlap(place, clip)) icon->Paint(canvas, place);
    left = place.Right;
  }
  std::int32_t right = rect.Right;
  for (int i = FRightIcons->Count() - 1; i >= 0; --i) {
    TKRImageContainer* icon = FRightIcons->GetIconAt(i);
    if (icon->IsEmpty()) continue;
    const plat::TRect place{right - icon->GetSize(0, height).cx, rect.Top, right, rect.Bottom};
    if (Overlap(place, clip)) icon->Paint(canvas, place);
    right = place.Left;
  }
  const plat::TRect captionRect{left, rect.Top, right, rect.Bottom};
  if (Overlap(captionRect, clip)) FCaption->Paint(canvas, captionRect);
}

// --- TGridColumns ---

TGridColumn* TGridColumns::GetColumn(int index) const {
  return static_cast<TGridColumn*>(static_cast<TObject*>(Get(index)));
}

// --- TGridCell ---

TGridCell::TGridCell() = default;

std::unique_ptr<TGridCell> TGridCell::CreateAt(TKRCustomGrid* grid, plat::TPoint position) {
  auto cell = std::make_unique<TGridCell>();
  cell->FGrid = grid;
  cell->FPosition = position;
  return cell;
}

TGridCell::~TGridCell() {
  if (FText) FText->OnChange = nullptr;
  if (FImage) {
    FImage->OnChange = nullptr;
    FImage->OnImageChanged = nullptr;
  }
}

void TGridCell::Invalidate() {
  if (FGrid) FGrid->InvalidateCell(FPosition.X, FPosition.Y);
}

TKRTextContainer& TGridCell::MakeTextContainer() {
  if (!FText) {
    // A container set aside by Recycle is taken before a new one is made. Its callback was cleared
    // there and is set again below. The callback holds this cell's address, which stays valid when
    // rows are rotated because the rows hold pointers to the cells.
    FText = FSpareText ? std::move(FSpareText) : MakeText(FGrid);
    FText->OnChange = [this](TKRCustomContainer*) { Invalidate(); };
  }
  return *FText;
}

void TGridCell::Recycle() {
  if (FImage) {
    FImage->OnChange = nullptr;
    FImage->OnImageChanged = nullptr;
    FImage.reset();
  }
  if (!FText) return;
  FText->OnChange = nullptr;  // emptied quietly: the row is repainted as it comes into view
  // A container with unchanged settings is emptied and set aside; one that a caller has altered is
  // destroyed below. Either way the cell has no text afterwards, so it paints none until
  // MakeTextContainer is called again.
  if (HasMadeTextSettings(*FText, FGrid ? &FGrid->Font() : nullptr)) {
    FText->SetText(std::string());
    FSpareText = std::move(FText);
  }
  FText.reset();
}

TKRImageContainer& TGridCell::MakeImageContainer() {
  if (!FImage) {
    FImage = std::make_unique<TKRImageContainer>();
    FImage->SetBorder(2);
    FImage->SetStyle(kIconStyle);
    auto repaint = [this](TKRCustomContainer*) { Invalidate(); };
    FImage->OnChange = repaint;
    FImage->OnImageChanged = repaint;
  }
  return *FImage;
}

std::int32_t TGridCell::MeasureWidth() {
  if (!FText || !FGrid) return 0;
  const std::int32_t columnWidth =
      FPosition.X >= 0 && FPosition.X < FGrid->ColumnCount()
          ? FGrid->GridColumnAt(FPosition.X)->Width()
          : 0;
  const TTextStyle style = FText->TextStyle();
  // The style is changed just for measuring, inside an update bracket, and put back on both ways
  // out. Wrapping and ellipsis are switched off because both would fit the text to the present
  // column width instead of showing how wide it wants to be.
  FText->BeginUpdate();
  std::int32_t width = 0;
  try {
    FText->SetTextStyle(style & ~(tsWordWrap | tsEllipsis));
    plat::TCanvas& canvas = FGrid->ClientPanel()->Canvas();
    width = FText->MeasureText(canvas, {0, 0, columnWidth, FGrid->GetRowHeight(0)}).cx;
  } catch (...) {
    FText->SetTextStyle(style);
    FText->EndUpdate(false);
    throw;
  }
  FText->SetTextStyle(style);
  FText->EndUpdate(false);
  // One pixel more for the grid line, since PaintBody takes the last pixel column off each cell. A
  // measured 50 gives 51, which leaves 50 for the text.
  return width + 1;
}

void TGridCell::Paint(const TGridCellPaintRec& rec) {
  plat::TCanvas& canvas = *rec.Canvas;
  plat::TRect imageRect = rec.Rect;
  if (FImage) {
    // An image alone gets the whole cell. Beside text it gets just its own width for this height,
    // and the text starts where it ends.
    if (FText) imageRect.Right = imageRect.Left + FImage->GetSize(0, rec.Rect.Height()).cx;
    FImage->Paint(canvas, imageRect);
  }
  if (!FText) return;
  plat::TRect textRect = rec.Rect;
  if (FImage) textRect.Left = imageRect.Right;
  canvas.Brush.Style = plat::bsClear;
  FText->BeginUpdate();
  // The text is painted white in the current cell and black elsewhere, whatever colour it was
  // given. Both fields are put back even when painting fails: left changed, they would lose the
  // caller's colour and make HasMadeTextSettings refuse the container for reuse.
  const bool useColor = FText->UseTextColor;
  const plat::TColor color = FText->TextColor;
  FText->UseTextColor = true;
  FText->TextColor = rec.Current ? plat::TColor{0xFFFFFF} : plat::TColor{0};
  auto restore = [&] {
    FText->UseTextColor = useColor;
    FText->TextColor = color;
    FText->EndUpdate(false);
  };
  try {
    FText->Paint(canvas, textRect);
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

// --- TKRCustomGrid ---

TKRCustomGrid::TKRCustomGrid(plat::TComponent* owner)
    : TKRScrollPanel(owner), FColumns(std::make_unique<TGridColumns>()) {
  Font().SetName("Tahoma");
  ClientPanel()->Font().SetName("Tahoma");
  HorzScrollBar()->LineStep = 10;
  SetSkinType(skEditor);
  ClientPanel()->SetColor(kClientColor);
  SetFrame(fsSunken);
  // The arrow keys move the current cell, never the focus.
  SetOptions(Options() | poOwnNavKeys);
  // The grid and its cell area paint every pixel they cover: what lies under them is not painted.
  SetControlStyle(ControlStyle() | plat::csOpaque);
  ClientPanel()->SetControlStyle(ClientPanel()->ControlStyle() | plat::csOpaque);
}

TKRCustomGrid::~TKRCustomGrid() { FColumns.reset(); }

void TKRCustomGrid::SetColumnCount(int n) {
  n = std::max(n, 0);
  const int before = ColumnCount();
  while (ColumnCount() < n) FColumns->Add(static_cast<TObject*>(new TGridColumn(this)));
  while (ColumnCount() > n) FColumns->Delete(ColumnCount() - 1);
  // The cells are brought in line with the new columns before the layout is recalculated and the
  // client repainted. An unchanged count stops here and costs no repaint.
  if (ColumnCount() == before) return;
  ColumnsChanged();
  RequestRecalculate();
  InvalidateClient();
}

void TKRCustomGrid::ColumnWidthChanged(int index, std::int32_t delta) {
  RequestRecalculate();
  InvalidateClient();
}

void TKRCustomGrid::SetFixedFirstColumn(bool value) {
  if (value == FFixedFirstColumn) return;
  FFixedFirstColumn = value;
  InvalidateClient();
}

void TKRCustomGrid::SetRowCount(int n) {
  n = std::max(n, 0);
  if (n == FRowCount) return;
  FRowCount = n;
  RowCountChanged();
  InvalidateClient();
}

int TKRCustomGrid::VisibleRowCount() {
  const plat::TRect content = ClientPanel()->GetContentRect();
  // One row's height goes to the header, and a row cut off at the bottom is not counted: a content
  // height of 215 with rows of 20 gives 10 - 1 = 9.
  return std::max(0, content.Height() / FRowHeight - 1);
}

int TKRCustomGrid::ScrollStart() const {
  return FFixedFirstColumn && ColumnCount() > 0 ? 1 : 0;
}

std::int32_t TKRCustomGrid::TotalWidth() const {
  std::int32_t total = 0;
  for (int i = 0; i < ColumnCount(); ++i) total += GridColumnAt(i)->Width();
  return total;
}

plat::TRect TKRCustomGrid::CellRect(int column, int row) const {
  if (column < 0 || column >= ColumnCount()) return {};
  std::int32_t left = 0;
  for (int i = 0; i < column; ++i) left += GridColumnAt(i)->Width();
  // Columns from ScrollStart on move with the horizontal position, a fixed first column does not.
  // With widths 50, 80 and 60, a fixed first column and position 30, column 2 starts at 130 - 30 =
  // 100 and ends at 160. The row is not checked: -1 gives the header at top 0, and rows past the
  // window get a rectangle too.
  if (column >= ScrollStart()) left -= HorzScrollBar()->Position();
  const std::int32_t top = (row + 1) * FRowHeight;
  return {left, top, left + GridColumnAt(column)->Width(), top + FRowHeight};
}

plat::TPoint TKRCustomGrid::CellAtPoint(plat::TPoint point) const {
  const int row = point.Y / FRowHeight - 1;
  // Searched from column 0 up, so a fixed first column wins over a scrolled one lying beneath it.
  // With rows of 20, a Y of 45 gives 45 / 20 - 1 = row 1, which spans 40..60.
  for (int column = 0; column < ColumnCount(); ++column) {
    if (CellRect(column, row).Contains(point)) return {column, row};
  }
  return kNoCell;
}

plat::TPoint TKRCustomGrid::ContentToClient(plat::TPoint cell) const {
  return {cell.X, cell.Y - VertScrollBar()->Position()};
}

plat::TPoint TKRCustomGrid::ClientToContent(plat::TPoint cell) const {
  return {cell.X, cell.Y + VertScrollBar()->Position()};
}

void TKRCustomGrid::InvalidateCell(int column, int row) {
  const plat::TRect r = CellRect(column, row);
  if (!r.IsEmpty()) InvalidateClientRect(r);
}

void TKRCustomGrid::SetHotCell(plat::TPoint cell) {
  if (cell == FHotCell) return;
  if (FHotCell.X >= 0) InvalidateCell(FHotCell.X, FHotCell.Y);
  FHotCell = cell;
  if (FHotCell.X >= 0) InvalidateCell(FHotCell.X, FHotCell.Y);
}

bool TKRCustomGrid::RowInView(std::int32_t dataRow) const {
  const std::int32_t row = dataRow - VertScrollBar()->Position();
  return row >= 0 && row < FRowCount;
}

void TKRCustomGrid::InvalidateCurrent() {
  if (RowInView(FCurrentCell.Y)) {
    InvalidateCell(FCurrentCell.X, FCurrentCell.Y - VertScrollBar()->Position());
  }
}

void TKRCustomGrid::SetCurrentCell(plat::TPoint cell) { MoveCurrentCell(cell, FRowCount); }

void TKRCustomGrid::MoveCurrentCell(plat::TPoint cell, std::int32_t window) {
  // The cell is given in content rows, and window is the number of rows that must hold it after
  // the move. The old and the new place are both invalidated, then the view scrolls no further
  // than needed: at position 10 with a window of 5, row 16 lies past 14, so the position becomes
  // 12 and rows 12..16 show. Row 8 would make it 8.
  if (cell == FCurrentCell) return;
  InvalidateCurrent();
  if (cell.Y < 0) cell.Y = 0;
  const std::int32_t range = VertScrollBar()->Total();
  if (cell.Y >= range) cell.Y = range - 1;
  FCurrentCell = cell;
  InvalidateCurrent();
  const std::int32_t position = VertScrollBar()->Position();
  if (cell.Y < position) {
    VertScrollBar()->SetPosition(cell.Y);
  } else if (cell.Y > position + window - 1) {
    VertScrollBar()->SetPosition(cell.Y - window + 1);
  }
}

void TKRCustomGrid::PaintCell(const TGridCellPaintRec& rec) {
  if (!rec.Current) return;
  const TDrawState state = Focused() ? dsFocused : dsPressed;
  WithTool(skItem, *rec.Canvas,
           [&](TSkinToolCustom& tool) { tool.PaintBackground(rec.Rect, state); });
}

void TKRCustomGrid::RowsScrolled(int delta) {
  const plat::TRect content = ClientPanel()->GetContentRect();
  const plat::TRect rows{content.Left, FRowHeight, content.Right, (FRowCount + 1) * FRowHeight};
  // A jump by more rows than the window holds moves all of them out, however far it goes.
  const std::int32_t shown = std::max(FRowCount, 0) + 1;
  // Limiting the distance also keeps the pixel product below small for a very large delta.
  const std::int32_t moved = std::clamp(delta, -shown, shown);
  ScrollClient(rows, 0, moved * FRowHeight);
  if (FHotCell.X >= 0 && FHotCell.Y >= 0) {
    const plat::TPoint stay = FHotCell;
    // ScrollClient carries the painted hot look along with the pixels, while the mouse stays put.
    // The hot cell is therefore first moved to where its picture went, and SetHotCell then
    // invalidates both places. With hot row 3 and a delta of -1, rows 2 and 3 are repainted. A hot
    // header cell is left alone, as the header does not scroll vertically.
    FHotCell.Y += moved;
    SetHotCell(stay);
  }
}

plat::TRect TKRCustomGrid::ScrollingArea(const plat::TRect& content) const {
  plat::TRect area = content;
  if (FFixedFirstColumn && ColumnCount() > 0) area.Left += GridColumnAt(0)->Width();
  return area;
}

void TKRCustomGrid::Scrolled(TKRCustomScrollBar* scrollBar, std::int32_t& newPosition) {
  TKRScrollPanel::Scrolled(scrollBar, newPosition);
  if (scrollBar != HorzScrollBar()) return;
  // The base comes first because it receives the new position by reference and may change it. The
  // bar still has to report its old position here: going from 30 to 50 moves the pixels by -20.
  // The area includes the header, which scrolls sideways with the rows but leaves a fixed first
  // column in place.
  ScrollClient(ScrollingArea(ClientPanel()->GetContentRect()),
               scrollBar->Position() - newPosition, 0);
}

void TKRCustomGrid::PaintContent(plat::TCanvas& canvas) {
  TKRScrollPanel::PaintContent(canvas);
  const plat::TRect clip = canvas.ClipRect();
  const plat::TRect content = ClientPanel()->GetContentRect();
  WithSavedClip(canvas, [&] { PaintHeader(canvas, clip, content); });
  WithSavedClip(canvas, [&] { PaintBody(canvas, clip, content); });
}

void TKRCustomGrid::PaintHeader(plat::TCanvas& canvas, const plat::TRect& clip,
                                const plat::TRect& content) {
  const plat::TRect area = ScrollingArea(content);
  const std::int32_t hpos = HorzScrollBar()->Position();
  WithTool(skGridHeader, canvas, [&](TSkinToolCustom& tool) {
    constexpr TSkinBoxSides sides = fsRight | fsBottom;
    std::int32_t x = content.Left;
    std::int32_t end = content.Left;
    for (int i = 0; i < ColumnCount(); ++i) {
      TGridColumn* column = GridColumnAt(i);
      const bool fixed = i == 0 && FFixedFirstColumn;
      plat::TRect cell{x, content.Top, x + column->Width(), content.Top + FRowHeight};
      // The running x stays unscrolled and the offset is applied to each cell, so a fixed first
      // column does not disturb the places of those after it.
      if (!fixed) cell = cell.Offset(-hpos, 0);
      x += column->Width();
      end = cell.Right;
      if (Overlap(cell, clip)) {
        TDrawState state = 0;
        if (FHotCell == plat::TPoint{i, -1}) state |= dsHot;
        if (column->Pressed()) state |= dsPressed;
        tool.PaintFrame(cell, fsRaised, 1, sides, state);
        plat::TRect inner = cell;
        tool.GetInnerRect(cell, fsRaised, inner, 1, sides);
        tool.PaintBackground(inner, state);
        canvas.Brush.Style = plat::bsClear;
        column->Paint(canvas, inner);
      }
      // Scrolled header cells never paint over the fixed one.
      if (fixed) canvas.IntersectClipRect(area);
    }
    // The header strip right of the last column is filled so that it reaches the content's edge.
    // With a content width of 300, columns totalling 250 and a position of 20, the filler spans
    // 230..300; with no columns it spans the whole strip.
    if (end < content.Right) {
      const plat::TRect filler{end, content.Top, content.Right, content.Top + FRowHeight};
      tool.PaintFrame(filler, fsRaised, 1, fsBottom, 0);
      plat::TRect inner = filler;
      tool.GetInnerRect(filler, fsRaised, inner, 1, fsBottom);
      tool.PaintBackground(inner, 0);
    }
  });
}

void TKRCustomGrid::PaintBody(plat::TCanvas& canvas, const plat::TRect& clip,
                              const plat::TRect& content) {
  const plat::TRect area = ScrollingArea(content);
  const std::int32_t hpos = HorzScrollBar()->Position();
  const std::int32_t vpos = VertScrollBar()->Position();
  const std::int32_t lineEnd = TotalWidth() - hpos;
  canvas.Pen.Style = plat::psSolid;
  canvas.Pen.Width = 1;
  std::int32_t top = content.Top + FRowHeight;
  // Only the rows that meet the clip are painted: the rest of the window is not touched.
  const int first = std::clamp((clip.Top - top) / std::max(FRowHeight, 1), 0, FRowCount);
  top += first * FRowHeight;
  const std::int32_t linesTop = top;
  int row = first;
  // Each cell is clipped to itself (a scrolled one also to the scrolling area) within the clip
  // the body started with: one rectangle per cell, no region arithmetic.
  try {
    for (; row < FRowCount && top < clip.Bottom; ++row) {
      for (int i = 0; i < ColumnCount(); ++i) {
        plat::TRect cell = CellRect(i, row);
        // Scrolled columns follow each other from left to right, so once one starts past the clip
        // the rest of the row does too. The fixed column is outside that order and does not end
        // the loop.
        if (cell.Left >= clip.Right && i >= ScrollStart()) break;
        if (!Overlap(cell, clip)) continue;
        // Leaves the last pixel column and row of the cell to the grid lines, which are drawn
        // after all the cells.
        cell.Right -= 1;
        cell.Bottom -= 1;
        const bool fixed = i == 0 && FFixedFirstColumn;
        if (fixed) {
          // The clip of the cell painted before, such as the last one of the previous row, is
          // still set and would cut this background away.
          canvas.RemoveClip();
          const TDrawState state = FHotCell == plat::TPoint{0, row} ? dsHot : 0;
          WithTool(skButton, canvas,
                   [&](TSkinToolCustom& tool) { tool.PaintBackground(cell, state); });
          canvas.ClipToRect(cell);
        } else {
          canvas.ClipToRect(plat::IntersectRect(cell, area));
        }
        TGridCellPaintRec rec;
        rec.Canvas = &canvas;
        rec.Column = i;
        rec.Row = row;
        rec.Rect = cell;
        // The current cell is a content row, so the vertical position is taken off before it is
        // compared with the window row.
        rec.Current = FCurrentCell.X == i && FCurrentCell.Y - vpos == row;
        PaintCell(rec);
      }
      top += std::max(GetRowHeight(row), 0);
    }
  } catch (...) {
    canvas.RemoveClip();
    throw;
  }
  canvas.RemoveClip();
  if (row == first) return;
  // The lines, once for the rows painted: each column's last pixel column (a scrolled one's only
  // inside the scrolling area) and each row's last pixel row. Parts outside the clip are cut.
  canvas.Pen.Color = kGridLineColor;
  // A copying pen's vertical line is a column of pixels: filled as a rectangle, not plotted.
  const bool filled = canvas.Pen.Mode == plat::pmCopy;
  // The brush is borrowed for the line rectangles and put back after both passes.
  const plat::TBrush brush = canvas.Brush;
  canvas.Brush = plat::TBrush{kGridLineColor, plat::bsSolid};
  for (int pass = 0; pass < 2; ++pass) {
    // The fixed column's line first, with the body's own clip; then the scrolled ones.
    if (pass == 1) canvas.ClipToRect(area);
    for (int i = pass == 0 ? 0 : ScrollStart(); i < (pass == 0 ? ScrollStart() : ColumnCount());
         ++i) {
      // The line covers the pixel column the cells left free: a cell spanning 50..130 has its line
      // at x = 129.
      const std::int32_t x = CellRect(i, first).Right - 1;
      if (x < clip.Left || x >= clip.Right) continue;
      if (filled) {
        canvas.FillRect({x, linesTop, x + 1, top});
      } else {
        canvas.MoveTo(x, linesTop);
        canvas.LineTo(x, top);
      }
    }
  }
  canvas.Brush = brush;
  canvas.RemoveClip();
  for (int painted = first; painted < row; ++painted) {
    const std::int32_t bottom = linesTop + (painted - first + 1) * std::max(FRowHeight, 0);
    const plat::TRect line{content.Left, bottom - 1, lineEnd, bottom};
    if (!Overlap(line, clip)) continue;
    canvas.MoveTo(0, bottom - 1);
    canvas.LineTo(lineEnd, bottom - 1);
  }
}

void TKRCustomGrid::Recalculate() {
  // Showing or hiding a scroll bar can lead to a new alignment, and AlignControls calls back in
  // here. The flag stops that nested run, and it is cleared on failure as well, since otherwise
  // every later call would return at once.
  if (FRecalculating) return;
  FRecalculating = true;
  try {
    const std::int32_t total = TotalWidth();
    // The vertical bar is the owner's: the grid decides the horizontal one.
    ShowScrollBarsFor({total, 0}, true, false);
    // Read after the bars have been decided, because they can change the content area. The range
    // is the width of all columns and the page is the width in view, both in pixels.
    const std::int32_t width = std::max(0, ClientPanel()->GetContentRect().Width());
    HorzScrollBar()->SetRange(total);
    HorzScrollBar()->SetPageSize(width);
  } catch (...) {
    FRecalculating = false;
    throw;
  }
  FRecalculating = false;
}

void TKRCustomGrid::AlignControls(plat::TControl* control, plat::TRect& rect) {
  TKRScrollPanel::AlignControls(control, rect);
  // The destructor releases the columns, and Recalculate needs them for the total width.
  if (!IsDestroying()) Recalculate();
}

void TKRCustomGrid::GetClientMinSize(plat::TSize& size) {
  if (ColumnCount() == 0) {
    TKRScrollPanel::GetClientMinSize(size);
    return;
  }
  // One row's height is enough, and no width is asked for, as the columns can be scrolled
  // sideways.
  size = {0, FRowHeight};
}

void TKRCustomGrid::FocusChanged() {
  TKRScrollPanel::FocusChanged();
  InvalidateCurrent();
}

plat::TPoint TKRCustomGrid::GetTargetPoint() {
  if (TargetCell == kNoCell) return TKRScrollPanel::GetTargetPoint();
  const plat::TRect r = CellRect(TargetCell.X, TargetCell.Y);
  return ClientPanel()->ClientToScreen({(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2});
}

plat::TPoint TKRCustomGrid::ToClient(int x, int y) const {
  const plat::TRect content = ClientPanel()->GetContentRect();
  return {x - ClientPanel()->Left() - content.Left, y - ClientPanel()->Top() - content.Top};
}

void TKRCustomGrid::MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x, int y) {
  TKRScrollPanel::MouseDown(button, shift, x, y);
  if (button == plat::TMouseButton::mbLeft) {
    FPressedCell = CellAtPoint(ToClient(x, y));
    if (FPressedCell.Y == -1 && FPressedCell.X >= 0) {
      GridColumnAt(FPressedCell.X)->SetPressed(true);
    }
  }
  // Column 0 acts as a row header and does not become current. The row is checked against the
  // window because CellAtPoint also answers for points below the last row.
  if (FPressedCell.X > 0 && FPressedCell.Y >= 0 && FPressedCell.Y < FRowCount) {
    SetCurrentCell(ClientToContent(FPressedCell));
  }
}

void TKRCustomGrid::MouseMove(plat::TShiftState shift, int x, int y) {
  TKRScrollPanel::MouseMove(shift, x, y);
  const plat::TPoint cell = CellAtPoint(ToClient(x, y));
  // Just header cells and column 0 have a hot look; over other cells the hot cell is cleared.
  SetHotCell(cell.Y == -1 || cell.X == 0 ? cell : kNoCell);
  if (!(State() & (psLeftDown | psRightDown | psMiddleDown))) return;
  FPressedCell = cell;
  // Dragging past an edge scrolls, since neither the header row nor rows below the window are
  // filtered out here. At position 10 with 5 rows, the header gives content row 9 and the position
  // becomes 9; the row below the window gives 15 and the position becomes 11. At position 0 the
  // header's -1 is clamped to row 0.
  if (cell.X > 0) SetCurrentCell(ClientToContent(cell));
}

void TKRCustomGrid::MouseUp(plat::TMouseButton button, plat::TShiftState shift, int x, int y) {
  TKRScrollPanel::MouseUp(button, shift, x, y);
  if (button != plat::TMouseButton::mbLeft) return;
  // The press may have wandered over other header cells: no column keeps a pressed look.
  for (int i = 0; i < ColumnCount(); ++i) {
    if (GridColumnAt(i)->Pressed()) {
      GridColumnAt(i)->SetPressed(false);
      InvalidateCell(i, -1);
    }
  }
  FPressedCell = kNoCell;
}

void TKRCustomGrid::KeyDown(std::uint16_t& key, plat::TShiftState shift) {
  TKRScrollPanel::KeyDown(key, shift);
  plat::TPoint cell = FCurrentCell;
  switch (key) {
    case plat::VK_LEFT: cell.X = std::max(cell.X - 1, 1); break;
    case plat::VK_RIGHT: cell.X = std::min(cell.X + 1, ColumnCount() - 1); break;
    case plat::VK_UP: cell.Y = std::max(cell.Y - 1, 0); break;
    case plat::VK_DOWN: cell.Y = std::min(cell.Y + 1, VertScrollBar()->Total() - 1); break;
    default: return;
  }
  // Zero marks the key as handled; keys not listed above leave with their code unchanged. Left
  // stops at column 1, keeping column 0 from becoming current.
  key = 0;
  // The keyboard keeps the cell within the bar's page size, whereas SetCurrentCell, used by the
  // mouse, counts all the window's rows.
  MoveCurrentCell(cell, VertScrollBar()->PageSize());
}

// --- TKRCellGrid ---

TKRCellGrid::TKRCellGrid(plat::TComponent* owner)
    : TKRCustomGrid(owner), FRowTags(RowCount(), 0) {}

TKRCellGrid::~TKRCellGrid() { FCellRows.clear(); }

TGridCell* TKRCellGrid::GetCell(int column, int row) const {
  if (row < 0 || row >= static_cast<int>(FCellRows.size())) return nullptr;
  const auto& cells = FCellRows[row];
  if (column < 0 || column >= static_cast<int>(cells.size())) return nullptr;
  return cells[column].get();
}

std::int32_t TKRCellGrid::GetRowTag(int row) const {
  // Reading the tag of a row outside the window gives 0, while SetRowTag reports an index error
  // for it.
  return row >= 0 && row < static_cast<int>(FRowTags.size()) ? FRowTags[row] : 0;
}

void TKRCellGrid::SetRowTag(int row, std::int32_t value) {
  if (row < 0 || row >= static_cast<int>(FRowTags.size())) {
    plat::TList::Error(plat::TList::SListIndexError, row);
  }
  FRowTags[row] = value;
}

std::string TKRCellGrid::GetColumnValue(int column, int row) const {
  TGridCell* cell = GetCell(column, row);
  // Text is looked for first, because MakeTextContainer would create a container in an empty cell
  // just for reading it.
  return cell && cell->HasText() ? cell->MakeTextContainer().Text() : std::string();
}

void TKRCellGrid::SetColumnValue(int column, int row, const std::string& value) {
  TGridCell* cell = GetCell(column, row);
  if (!cell) plat::TList::Error(plat::TList::SListIndexError, row);
  cell->MakeTextContainer().SetText(value);
}

std::int32_t TKRCellGrid::ColumnFitWidth(int column) {
  // Starts from the present width, so fitting widens a column but does not narrow it: at width 80,
  // cells wanting 51 and 95 give 95. Just the rows held in the window are measured.
  std::int32_t width = GridColumnAt(column)->Width();
  for (int row = 0; row < RowCount(); ++row) {
    if (TGridCell* cell = GetCell(column, row)) width = std::max(width, cell->MeasureWidth());
  }
  return width;
}

void TKRCellGrid::FitColumnWidths() {
  for (int i = 1; i < ColumnCount(); ++i) GridColumnAt(i)->SetWidth(ColumnFitWidth(i));
}

void TKRCellGrid::RowCountChanged() {
  FRowTags.resize(RowCount(), 0);
  RebuildCells();
}

void TKRCellGrid::ColumnsChanged() { RebuildCells(); }

void TKRCellGrid::RebuildCells() {
  FCellRows.resize(RowCount());
  for (int row = 0; row < RowCount(); ++row) {
    auto& cells = FCellRows[row];
    const int before = static_cast<int>(cells.size());
    cells.resize(ColumnCount());
    // Cells that exist keep their contents; new ones are made for the added columns alone. Going
    // from 3 to 5 columns creates columns 3 and 4, and going back to 3 destroys them in the resize
    // above.
    for (int column = before; column < ColumnCount(); ++column) {
      cells[column] = TGridCell::CreateAt(this, {column, row});
    }
  }
}

void TKRCellGrid::PaintCell(const TGridCellPaintRec& rec) {
  // The base paints the current cell's background, which has to lie under the text and image.
  TKRCustomGrid::PaintCell(rec);
  if (TGridCell* cell = GetCell(rec.Column, rec.Row)) cell->Paint(rec);
}

void TKRCellGrid::RowsScrolled(int delta) {
  TKRCustomGrid::RowsScrolled(delta);
  const int count = static_cast<int>(FRowTags.size());
  const int kept = static_cast<int>(FCellRows.size());
  // The rows scrolled out come back emptied as the rows scrolled in: their cells are reused.
  auto recycle = [this](int from, int to) {
    for (int row = from; row < to; ++row) {
      for (auto& cell : FCellRows[row]) {
        if (cell) cell->Recycle();
      }
    }
  };
  if (delta < 0) {
    // The distance is compared before the sign is turned, so that even the lowest integer gives a
    // valid count.
    const int n = delta < -kept ? kept : std::min(-delta, kept);
    // With five rows and a delta of -2, the rows become 2, 3, 4, 0, 1 and the last two are
    // emptied. Tags a b c d e become c d e 0 0.
    std::rotate(FCellRows.begin(), FCellRows.begin() + n, FCellRows.end());
    recycle(kept - n, kept);
    const int shift = delta < -count ? count : -delta;
    std::move(FRowTags.begin() + shift, FRowTags.end(), FRowTags.begin());
    std::fill(FRowTags.end() - shift, FRowTags.end(), 0);
  } else if (delta > 0) {
    const int n = std::min(delta, kept);
    std::rotate(FCellRows.begin(), FCellRows.end() - n, FCellRows.end());
    recycle(0, n);
    const int shift = std::min(delta, count);
    // Moved from the back because the ranges overlap to the right: a delta of 2 turns a b c d e
    // into 0 0 a b c, and a forward move would overwrite c before it was read.
    std::move_backward(FRowTags.begin(), FRowTags.end() - shift, FRowTags.end());
    std::fill(FRowTags.begin(), FRowTags.begin() + shift, 0);
  }
  for (int row = 0; row < static_cast<int>(FCellRows.size()); ++row) {
    auto& cells = FCellRows[row];
    for (int column = 0; column < static_cast<int>(cells.size()); ++column) {
      // Each cell finds its rectangle by its stored position, so after the rotation a stale one
      // would make a later text change repaint the wrong row.
      if (cells[column]) cells[column]->SetPosition({column, row});
    }
  }
  RowCountChanged();
}

}  // namespace kr::extgrid
