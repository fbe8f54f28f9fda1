/*
 * Lays out, paints and drags the chart elements that tree rows carry. A mouse event reaches the
 * row in row coordinates; the row picks an element, and if that is a band, passes the event on
 * relative to the band's rectangle. Rectangles come from dates through the panel's lower scale and
 * are shifted by the row's rectangle for painting. A finished drag turns pixels back into dates
 * and then calls OnMoved. Elements, rows and the panel point at one another without ownership
 * upwards, so destructors report to ElementGone and ItemGone to clear those pointers.
 */
#include "charts/gantt/gantt_rows.h"

#include <algorithm>

#include "charts/gantt/gantt_control.h"
#include "foundation/base/utils.h"
#include "platform/gui/application.h"
#include "platform/gui/input.h"
#include "platform/gui/screen.h"

namespace kr {

// --- The element base ---

TKRGanttItemElemCustom::TKRGanttItemElemCustom(TKRGanttTreeItem* item) : Item(item) {}

TKRGanttItemElemCustom::~TKRGanttItemElemCustom() {
  // An element deleted on its own is still held by its row, which must forget it here along with
  // the hover and capture pointers.
  if (Item) Item->ElementGone(this);
}

TKRGanttPanel* TKRGanttItemElemCustom::Panel() const { return Item ? Item->Panel() : nullptr; }

plat::TRect TKRGanttItemElemCustom::GetPanelRect() {
  plat::TRect r;
  GetRect(r);
  if (!Item) return r;
  // The row rectangle dates from the last paint. A bar at 30 to 80 in a row whose rectangle starts
  // at left -20 comes out at 10 to 60.
  return r.Offset(Item->RowRect().Left, Item->RowRect().Top);
}

void TKRGanttItemElemCustom::Changed() {
  TKRGanttPanel* panel = Panel();
  if (!panel) return;
  // A moved element has to be repainted at its old place as well, or its former image would stay
  // there.
  if (!LastPaintRect.IsEmpty()) panel->InvalidateClientRect(LastPaintRect);
  plat::TRect full;
  GetFullRect(panel->ClientPanel()->Canvas(), full);
  if (!full.IsEmpty()) panel->InvalidateClientRect(full);
}

// --- Band ---

TKRGanttBand::TKRGanttBand(TKRGanttTreeItem* item)
    : TKRGanttItemElemCustom(item), FLabel(std::make_unique<TKRTextContainer>()) {
  // The label is told that it owns this font, so code that swaps the font has to free the old one
  // under the same flag, as TGanttBand::UpdateView does.
  FLabel->SetFont(new plat::TFont());
  FLabel->OwnsFont = true;
  FLabel->SetTextStyle(tsVertAlignCenter | tsHorizAlignCenter | tsEllipsis);
}

TKRGanttBand::~TKRGanttBand() {
  // The frame is drawn by XOR straight onto the screen, so a band that dies during a drag must
  // draw it once more to erase it. This works because Item is still set until the base destructor
  // has run.
  if (FFrameShown) DrawDragFrame();
  if (TKRGanttPanel* panel = Panel(); panel && DragMode != 0) {
    plat::ReleaseCapture();
    panel->SetState(panel->State() & ~psLeftDown);
  }
}

// As in the setters below, an equal value returns early, so a row update that sets the same
// properties again causes no repaint.
void TKRGanttBand::SetStartDate(TDateTime value) {
  if (value == StartDate) return;
  StartDate = value;
  Changed();
}

void TKRGanttBand::SetEndDate(TDateTime value) {
  if (value == EndDate) return;
  EndDate = value;
  Changed();
}

void TKRGanttBand::SetColor(plat::TColor value) {
  if (value == Color) return;
  Color = value;
  Changed();
}

void TKRGanttBand::SetVertRange(std::int32_t top, std::int32_t bottom) {
  if (top == VertRange[0] && bottom == VertRange[1]) return;
  VertRange[0] = top;
  VertRange[1] = bottom;
  Changed();
}

void TKRGanttBand::SetLabelPlace(std::uint8_t value) {
  if (value == LabelPlace) return;
  LabelPlace = value;
  Changed();
}

void TKRGanttBand::SetShowLabel(bool value) {
  if (value == ShowLabel) return;
  ShowLabel = value;
  Changed();
}

void TKRGanttBand::SetShowBand(bool value) {
  if (value == ShowBand) return;
  ShowBand = value;
  Changed();
}

void TKRGanttBand::SetHot(bool value) {
  if (value == Hot) return;
  Hot = value;
  Changed();
}

// With no vertical range set, the row's elements share its height as lanes: bars take three
// quarters of a lane, two pixels lie between them, and the block is centred. Height 16 with two
// elements gives bars of 6 and a block of 14, so Index 0 spans 1 to 7 and Index 1 spans 9 to 15.
void TKRGanttBand::GetRect(plat::TRect& rect) {
  rect = {};
  if (!Item) return;
  const std::int32_t h = Item->RowHeight();
  if (VertRange[0] == 0 && VertRange[1] == 0) {
    const std::int32_t n = std::max(1, Item->ElementCount());
    const std::int32_t bar = ClampedTrunc(static_cast<double>(h) / n * 0.75);
    const std::int32_t gaps = std::max(0, (n - 1) * 2);
    rect.Top = (h - (bar * n + gaps)) / 2 + (bar + 2) * Index;
    rect.Bottom = rect.Top + bar;
  } else {
    // The range is in percent of the row height: 25 and 75 in a row of 20 pixels give 5 to 15.
    rect.Top = ClampedTrunc(h * (VertRange[0] / 100.0));
    rect.Bottom = ClampedTrunc(h * (VertRange[1] / 100.0));
  }
  // Without a panel or a scale, Left and Right stay 0 and the bar has no width.
  if (TKRGanttPanel* panel = Panel(); panel && panel->LowerScale()) {
    panel->EnsureScales();
    rect.Left = panel->LowerScale()->DateToX(StartDate);
    rect.Right = panel->LowerScale()->DateToX(EndDate);
  }
  // Many elements in a low row can leave a bar with no height; one pixel keeps it visible and
  // within reach of the mouse.
  if (rect.Bottom - rect.Top < 1) rect.Bottom = rect.Top + 1;
}

// The label is centred vertically on the bar and set against its left or right end. For a bar at
// 100 to 160 across and 10 to 30 down, a label of 40 by 12 with no margins at place 1 lies at 160
// to 200 and 14 to 26. Any place other than 0 or 1 uses the bar's own rectangle, whatever the text
// size.
plat::TRect TKRGanttBand::GetLabelRect(plat::TCanvas& canvas, const plat::TRect& bandRect) {
  plat::TSize size;
  // An empty text counts as zero width and the height of one letter, so apart from the margins it
  // does not widen the full rectangle.
  if (FLabel->Text().empty()) {
    const plat::TFont* previous = canvas.SelectFont(FLabel->Font());
    size = {0, canvas.TextExtent("A").cy};
    canvas.SelectFont(previous);
  } else {
    size = FLabel->GetTextSize(canvas);
  }
  const plat::TRect& m = FLabel->Margins();
  size.cx += m.Left + m.Right;
  size.cy += m.Top + m.Bottom;
  const std::int32_t top = bandRect.Top + (bandRect.Height() - size.cy) / 2;
  switch (LabelPlace) {
    case 0: return {bandRect.Left - size.cx, top, bandRect.Left, top + size.cy};
    case 1: return {bandRect.Right, top, bandRect.Right + size.cx, top + size.cy};
    default: return bandRect;
  }
}

void TKRGanttBand::GetFullRect(plat::TCanvas& canvas, plat::TRect& rect) {
  const plat::TRect band = GetPanelRect();
  // ShowBand and ShowLabel are not consulted, so switching either off still repaints the area that
  // the hidden part leaves.
  rect = UnionRect(band, GetLabelRect(canvas, band));
}

void TKRGanttBand::Paint(plat::TCanvas& canvas, const plat::TRect& clipRect) {
  const plat::TRect r = GetPanelRect();
  LastPaintRect = {};
  if (ShowBand && ChartRectsMeet(r, clipRect)) {
    plat::TColor c = plat::ColorToRGB(Color);
    if (Hot) c = AdjustColorBrightness(c, 20);
    canvas.Brush = plat::TBrush{c, plat::bsSolid};
    canvas.Pen = plat::TPen{c, 1};
    canvas.FillRect(r);
    // The bevel runs one pixel inside the bar and needs room on both sides; smaller bars stay
    // flat.
    if (r.Width() > 3 && r.Height() > 3) {
      canvas.Pen = plat::TPen{AdjustColorBrightness(c, 150), 1};
      canvas.MoveTo(r.Left + 1, r.Bottom - 2);
      canvas.LineTo(r.Left + 1, r.Top + 1);
      canvas.LineTo(r.Right - 2, r.Top + 1);
      // The dark edge goes on from where the light one ended, so no MoveTo may come between the
      // two pens.
      canvas.Pen = plat::TPen{AdjustColorBrightness(c, -100), 1};
      canvas.LineTo(r.Right - 2, r.Bottom - 2);
      canvas.LineTo(r.Left + 1, r.Bottom - 2);
    }
  }
  if (ShowLabel && !FLabel->Text().empty()) {
    // A clear brush lets the bar show through behind a label placed inside it.
    canvas.Brush.Style = plat::bsClear;
    FLabel->Paint(canvas, GetLabelRect(canvas, r));
  }
  LastPaintRect = r;
}

// Takes x from the bar's left end. On a bar 50 wide, x below 10 is the left edge, above 40 the
// right edge, and 10 to 40 the middle. The left test goes first, so it wins on a narrow bar where
// both grips overlap. The mask can turn the middle into an edge: with AllowedMoves 1, the middle
// value 3 becomes 1 and a press there drags the left edge.
std::uint8_t TKRGanttBand::HitZone(int x) {
  plat::TRect r;
  GetRect(r);
  const std::int32_t width = r.Width();
  std::uint8_t zone = 3;
  if (x < kBandEdgeGrip) {
    zone = kBandLeftEdge;
  } else if (x > width - kBandEdgeGrip) {
    zone = kBandRightEdge;
  }
  return zone & AllowedMoves;
}

// Captures are counted: the first one sets the row and panel pointers, and the Release that brings
// the count back to 0 clears them.
void TKRGanttBand::Capture() {
  if (++CaptureCount != 1 || !Item) return;
  Item->CapturedElement = this;
  if (TKRGanttPanel* panel = Panel()) panel->CapturedItem = Item;
}

void TKRGanttBand::Release() {
  // A release without a capture, such as a button let go after being pressed elsewhere, must not
  // drive the count below 0.
  if (CaptureCount == 0) return;
  if (--CaptureCount != 0 || !Item) return;
  Item->CapturedElement = nullptr;
  if (TKRGanttPanel* panel = Panel()) panel->CapturedItem = nullptr;
}

void TKRGanttBand::DrawDragFrame() {
  TKRGanttPanel* panel = Panel();
  if (!panel) return;
  // An edge dragged past the opposite one reverses DragRect. Sorting a copy keeps the drawing
  // valid while DragRect still tells which side belongs to which date.
  plat::TRect r{std::min(DragRect.Left, DragRect.Right), std::min(DragRect.Top, DragRect.Bottom),
                std::max(DragRect.Left, DragRect.Right), std::max(DragRect.Top, DragRect.Bottom)};
  const plat::TPoint origin = panel->ClientPanel()->ClientToScreen({0, 0});
  r = r.Offset(origin.X, origin.Y);
  plat::TScreen& screen = plat::Application().Screen();
  for (std::int32_t inset = 0; inset < 3; ++inset) screen.DrawFocusRectXor(r.Inflate(-inset, -inset));
  // The flag follows the XOR state: an odd number of draws means that the frame is on the screen.
  FFrameShown = !FFrameShown;
}

void TKRGanttBand::MouseEnter() { SetHot(true); }

void TKRGanttBand::MouseLeave() {
  SetHot(false);
  if (TKRGanttPanel* panel = Panel()) {
    panel->CursorKind = kGanttCursorDefault;
    panel->ClientPanel()->KRCursor().SetKind(kGanttCursorDefault);
  }
}

void TKRGanttBand::MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x, int y) {
  // Taken before any early return and for whichever button, since MouseUp releases in every case.
  Capture();
  if (button != plat::TMouseButton::mbLeft || DragMode != 0 || AllowedMoves == 0) return;
  TKRGanttPanel* panel = Panel();
  if (!panel) return;
  const plat::TRect r = GetPanelRect();
  const plat::TPoint press =
      panel->ClientPanel()->ClientToScreen({r.Left + x, r.Top + y});
  // The detection waits to see whether the mouse moves or the button comes up, so it must run
  // before any drag state is set.
  if (!plat::Application().Input().DragDetect(panel->ClientPanel(), press)) {
    // A plain click: the detection took the release.
    MouseUp(button, shift, x, y);
    return;
  }
  const std::uint8_t zone = HitZone(x);
  // Reached when the pressed part may not be moved, for example the right edge with AllowedMoves
  // 1. The element capture then lasts until MouseUp.
  if (zone == 0) return;
  DragMode = zone;
  DragRect = r;
  DragStart = {x, y};
  DrawDragFrame();
  // With the window capture, moves and the release still arrive when the pointer leaves the panel.
  plat::SetCapture(panel->ClientPanel());
  panel->SetState(panel->State() | psLeftDown);
}

void TKRGanttBand::MouseMove(plat::TShiftState shift, int x, int y) {
  TKRGanttPanel* panel = Panel();
  if (!panel) return;
  // During a drag the mode chosen at the press stays in force, so the cursor does not change as
  // the pointer crosses other zones.
  const std::uint8_t zone = DragMode != 0 ? DragMode : HitZone(x);
  if (zone == kBandLeftEdge || zone == kBandRightEdge) {
    panel->CursorKind = kGanttCursorWestEast;
  } else if (zone == 3) {
    panel->CursorKind = kGanttCursorHand;
  } else {
    panel->CursorKind = kGanttCursorDefault;
  }
  if (DragMode == 0) return;
  // The old frame has to be erased before DragRect changes, since XOR removes it only at the very
  // same place.
  DrawDragFrame();
  // The dates do not change until the release, so this is still the rectangle from before the drag
  // and the offsets do not add up from move to move. For a bar at 100 to 160 pressed at x 55 and
  // moved to x 75, mode 2 gives 100 to 180 and mode 3 gives 120 to 180.
  const plat::TRect r = GetPanelRect();
  if (DragMode & kBandLeftEdge) DragRect.Left = r.Left + x - DragStart.X;
  if (DragMode & kBandRightEdge) DragRect.Right = r.Right + x - DragStart.X;
  DrawDragFrame();
}

void TKRGanttBand::MouseUp(plat::TMouseButton button, plat::TShiftState shift, int x, int y) {
  if (DragMode != 0) {
    if (FFrameShown) DrawDragFrame();
    const std::uint8_t mode = DragMode;
    if (TKRGanttPanel* panel = Panel()) {
      panel->EnsureScales();
      // DragRect is in client coordinates, while the scale counts from its own start. With the
      // scroll bar at 300 and a margin of 5, client x 120 is scale x 415.
      const std::int32_t offset = panel->HorzScrollBar()->Position() - panel->Margin;
      if (mode & kBandLeftEdge) SetStartDate(panel->LowerScale()->XToDate(DragRect.Left + offset));
      if (mode & kBandRightEdge) SetEndDate(panel->LowerScale()->XToDate(DragRect.Right + offset));
      plat::ReleaseCapture();
      panel->SetState(panel->State() & ~psLeftDown);
    }
    // The handler's failure does not leave the band dragging.
    if (OnMoved) {
      try {
        OnMoved(this, mode);
      } catch (...) {
      }
    }
    // Cleared after the handler, so a press that arrives while it runs cannot start a second drag.
    DragMode = 0;
  }
  // Balances the Capture in MouseDown, whether or not a drag took place.
  Release();
}

// --- Graph ---

std::int32_t TGraphicGanttScale::ValueToPixel(std::int32_t length, double value) {
  // ScaleInfo is null until the graph is first painted; until then values map to pixel 0.
  return ScaleInfo ? ScaleInfo->DateToX(value) : 0;
}

double TGraphicGanttScale::PixelToValue(std::int32_t pixel, std::int32_t length) {
  return ScaleInfo ? ScaleInfo->XToDate(pixel) : 0;
}

TKRGanttGraphic::TKRGanttGraphic(TKRGanttTreeItem* item)
    : TKRGanttItemElemCustom(item), FChart(std::make_unique<TGraphic>()) {
  auto scale = std::make_unique<TGraphicGanttScale>();
  FDateScale = scale.get();
  FChart->SetHorzScale(std::move(scale));
  SetCurve(std::make_unique<TGraphicHistogramm>());
  auto zero = std::make_unique<TGraphicZeroLine>();
  // The chart owns the line once SetGraphic has run, so the smart pointer lets go and the member
  // is kept for access alone.
  FZeroLine = zero.release();
  FZeroLine->SetGraphic(FChart.get());
}

void TKRGanttGraphic::SetCurve(std::unique_ptr<TGraphicHistogramm> curve) {
  // A null curve is allowed and leaves the graph empty; the start and end dates then read as 0.
  delete FCurve;
  FCurve = curve.release();
  if (FCurve) FCurve->SetGraphic(FChart.get());
}

// Spans the panel's whole date range and the full row height, not just the graph's own points.
// Unless it is mouse-transparent, a graph therefore catches the mouse wherever no later element
// covers it.
void TKRGanttGraphic::GetRect(plat::TRect& rect) {
  rect = {};
  if (!Item) return;
  rect.Bottom = Item->RowHeight();
  if (TKRGanttPanel* panel = Panel(); panel && panel->LowerScale()) {
    panel->EnsureScales();
    rect.Left = panel->LowerScale()->DateToX(panel->StartDate);
    rect.Right = panel->LowerScale()->DateToX(panel->EndDate);
  }
}

void TKRGanttGraphic::Paint(plat::TCanvas& canvas, const plat::TRect& clipRect) {
  TKRGanttPanel* panel = Panel();
  if (!panel) return;
  // The panel owns the scale, so the pointer is taken afresh for each paint rather than kept from
  // an earlier one.
  FDateScale->ScaleInfo = panel->LowerScale();
  FChart->Paint(canvas, GetPanelRect(), clipRect);
}

TDateTime TKRGanttGraphic::GetStartDate() {
  // The first point stands for the earliest date and, below, the last for the latest; nothing is
  // searched, so points must be added in date order.
  return FCurve && FCurve->Points().Count() > 0 ? FCurve->Points().GetItem(0).X : 0;
}

TDateTime TKRGanttGraphic::GetEndDate() {
  const int count = FCurve ? FCurve->Points().Count() : 0;
  return count > 0 ? FCurve->Points().GetItem(count - 1).X : 0;
}

// --- Row item ---

TKRGanttTreeItem::TKRGanttTreeItem(TObject* parent, const std::string& text)
    : TKRTreeItem(TNoJoin{}) {
  // The base is built without joining, so the tree meets the row only after its own members exist.
  Join(parent, std::string(), text);
}

TKRGanttTreeItem::~TKRGanttTreeItem() {
  // The elements go first, while the row still knows its panel.
  while (FElements.Count() > 0) {
    // Extracted before the delete, so that ElementGone, called from the element's destructor, no
    // longer finds it in the list.
    auto* element = static_cast<TObject*>(FElements.ExtractAt(FElements.Count() - 1));
    delete element;
  }
  // The panel may hold the row (hovered, captured) without the row having asked for it.
  if (TKRGanttPanel* panel = Panel()) panel->ItemGone(this);
}

// A failed search is not remembered, so a row asked before it sits in a Gantt control can still
// find the panel later.
TKRGanttPanel* TKRGanttTreeItem::Panel() {
  if (FPanel) return FPanel;
  if (TKRCustomTree* tree = Tree()) {
    if (auto* control = dynamic_cast<TKRGanttTreeCtrl*>(tree->Parent())) FPanel = control->Panel();
  }
  return FPanel;
}

TKRGanttItemElemCustom* TKRGanttTreeItem::GetElement(int index) const {
  if (index < 0 || index >= FElements.Count()) return nullptr;
  return static_cast<TKRGanttItemElemCustom*>(static_cast<TObject*>(FElements.Get(index)));
}

void TKRGanttTreeItem::PutElement(int index, TKRGanttItemElemCustom* element) {
  if (index < 0) {
    // Ownership passes to this method even when the index is refused, so the element is freed
    // before the error is raised.
    delete element;
    plat::TList::Error(plat::TList::SListIndexError, index);
  }
  // Putting back the element already held at this position must not free it.
  if (TKRGanttItemElemCustom* old = GetElement(index); old && old != element) {
    FElements.TakeAt(index);
    delete old;
  }
  // Positions skipped here stay null but count in ElementCount, so automatic bar layout reserves
  // lanes for them too.
  FElements.PutExtending(index, static_cast<TObject*>(element));
  if (element) {
    element->Index = index;
    element->Item = this;
  }
}

std::int32_t TKRGanttTreeItem::RowHeight() { return GetSize().cy; }

void TKRGanttTreeItem::ElementGone(TKRGanttItemElemCustom* element) {
  if (HoverElement == element) HoverElement = nullptr;
  if (CapturedElement == element) {
    CapturedElement = nullptr;
    // Uses the cached panel and does not search for one, which keeps this usable while the row or
    // its tree is being torn down.
    if (FPanel && FPanel->CapturedItem == this) FPanel->CapturedItem = nullptr;
  }
  if (FPanel) FPanel->ElementGone(element);
  const int index = FElements.IndexOf(static_cast<TObject*>(element));
  if (index >= 0) FElements.TakeAt(index);
}

TKRGanttItemElemCustom* TKRGanttTreeItem::ElementAt(plat::TPoint point) {
  // A captured element answers for any point, so a drag goes on after the pointer has left the bar
  // or the row.
  if (CapturedElement) return CapturedElement;
  for (int i = FElements.Count() - 1; i >= 0; --i) {
    TKRGanttItemElemCustom* element = GetElement(i);
    if (!element || element->MouseTransparent) continue;
    plat::TRect r;
    element->GetRect(r);
    if (r.Contains(point)) return element;
  }
  return nullptr;
}

void TKRGanttTreeItem::MouseDown(plat::TMouseButton button, plat::TShiftState shift,
                                 plat::TPoint point) {
  TKRGanttItemElemCustom* element = ElementAt(point);
  auto* band = dynamic_cast<TKRGanttBand*>(element);
  // The topmost element decides: a graph lying over a band swallows the press, and the band below
  // is not tried.
  if (!band) return;
  plat::TRect r;
  band->GetRect(r);
  TKRGanttPanel* panel = Panel();
  band->MouseDown(button, shift, point.X - r.Left, point.Y - r.Top);
  if (panel) panel->ClickedElement = band;
}

void TKRGanttTreeItem::MouseMove(plat::TShiftState shift, plat::TPoint point) {
  TKRGanttItemElemCustom* element = ElementAt(point);
  if (auto* band = dynamic_cast<TKRGanttBand*>(element)) {
    plat::TRect r;
    band->GetRect(r);
    band->MouseMove(shift, point.X - r.Left, point.Y - r.Top);
  }
  if (element != HoverElement) {
    // The old element leaves before the new one enters, so the cursor reset in MouseLeave cannot
    // undo what the new element does on entry.
    if (HoverElement) HoverElement->MouseLeave();
    HoverElement = element;
    if (element) element->MouseEnter();
  }
}

void TKRGanttTreeItem::MouseUp(plat::TMouseButton button, plat::TShiftState shift,
                               plat::TPoint point) {
  TKRGanttItemElemCustom* element = ElementAt(point);
  if (auto* band = dynamic_cast<TKRGanttBand*>(element)) {
    plat::TRect r;
    band->GetRect(r);
    band->MouseUp(button, shift, point.X - r.Left, point.Y - r.Top);
  }
}

void TKRGanttTreeItem::MouseLeave() {
  TKRGanttItemElemCustom* element = HoverElement;
  // Cleared before the call, so code run by MouseLeave already sees a row with nothing hovered.
  HoverElement = nullptr;
  if (element) element->MouseLeave();
}

void TKRGanttTreeItem::Paint(plat::TCanvas& canvas, const plat::TRect& clipRect) {
  for (int i = 0; i < FElements.Count(); ++i) {
    if (TKRGanttItemElemCustom* element = GetElement(i)) element->Paint(canvas, clipRect);
  }
}

}  // namespace kr
