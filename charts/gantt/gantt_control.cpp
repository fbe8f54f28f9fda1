/*
 * Lays a tree of rows and a time panel side by side and keeps them in step. A row's height and
 * vertical place come from the tree, its horizontal extent from the panel's two date scales.
 * Changing the range or preset only clears ScalesValid; the next call that needs pixels goes
 * through EnsureScales, which lays out the scales and recalculates the scroll range. Client and
 * scale pixels are converted with ScrollOffset. The control at the end joins the parts through
 * their events: recalculations lead to SyncScrollBars, vertical scrolling to SyncVertical. The
 * tree must be detached from the panel before it is deleted.
 */
#include "charts/gantt/gantt_control.h"

#include <algorithm>

#include "foundation/base/utils.h"
#include "platform/gui/application.h"
#include "platform/gui/input.h"
#include "platform/gui/messages.h"
#include "platform/gui/scroll_window.h"
#include "ui/dialogs/layout_builder.h"

namespace kr {

namespace {

// The range a new panel charts, in the fixed date format.
constexpr const char* kDefaultStartDate = "01.06.2007";
constexpr const char* kDefaultEndDate = "05.03.2008";

// The three channels are equal, so the byte order of the colour does not matter here.
constexpr plat::TColor kStripeColor = 0xF0F0F0;
constexpr plat::TColor kCurDateFrameColor = 0xC0C0C0;

// Runs painting steps with the current skin's tool of a kind bound to the canvas.
template <class F>
void WithTool(std::uint8_t kind, plat::TCanvas& canvas, F&& steps) {
  // Without a tool of this kind the steps are skipped altogether, so whatever must appear or be
  // computed in any case belongs outside them.
  if (TSkinToolCustom* tool = SkinToolOf(kind)) PaintWithTool(*tool, canvas, steps);
}

}  // namespace

// --- Tree ---

TKRGanttTree::~TKRGanttTree() { FDestroying = true; }

// The base class goes first, so a listener finds the tree's new totals; the control's listener
// copies them to the panel's scroll bar.
void TKRGanttTree::Recalculate() {
  TKRTree::Recalculate();
  if (OnRecalc) OnRecalc(this);
}

// Told after the base class has dealt with the change, and no longer once destruction has begun. A
// panel set by SetTree uses this event to drop its remembered row and element.
void TKRGanttTree::SelectionChanged() {
  TKRTree::SelectionChanged();
  if (!FDestroying && OnSelectionChanged) OnSelectionChanged(this);
}

// --- Panel ---

TKRGanttPanel::TKRGanttPanel(plat::TComponent* owner) : TKRCustomScrollPanel(owner) {
  SetSkinType(skEditor);
  SetOptions(Options() | poFocusable);
  ClientPanel()->SetDoubleBuffered(true);
  SetScale(tsDays);
  // Written to the fields without the setters: ScalesValid is still false, so the first
  // EnsureScales takes these dates anyway.
  StartDate = plat::StrToDate(kDefaultStartDate);
  EndDate = plat::StrToDate(kDefaultEndDate);
}

// The tree's handler captures this panel and must not outlive it. FTree is written to here, so a
// tree deleted earlier has to be detached with SetTree(nullptr) first.
TKRGanttPanel::~TKRGanttPanel() {
  StopAutoScroll();
  if (FTree) FTree->OnSelectionChanged = nullptr;
}

// At scroll position 0 with a margin of 20 the offset is -20, so scale pixel 0 stands at client x
// 20, leaving the margin free before the first date.
std::int32_t TKRGanttPanel::ScrollOffset() const { return HorzScrollBar()->Position() - Margin; }

// The old pair is replaced only when the preset yields a new one. EnsureScales and the painting
// dereference both scales without a check, so neither may become null.
void TKRGanttPanel::SetScale(int preset) {
  ScaleIndex = static_cast<std::uint8_t>(preset);
  std::unique_ptr<TScaleInfo> upper, lower;
  if (CreateScalePreset(preset, upper, lower)) {
    FUpperScale = std::move(upper);
    FLowerScale = std::move(lower);
    ScalesValid = false;
  }
  InvalidateClient();
}

// Only marks the scales stale; the layout waits for EnsureScales. Setting both ends of the range
// in a row therefore costs one layout, not two.
void TKRGanttPanel::SetStartDate(TDateTime date) {
  if (date == StartDate) return;
  StartDate = date;
  ScalesValid = false;
  InvalidateClient();
}

void TKRGanttPanel::SetEndDate(TDateTime date) {
  if (date == EndDate) return;
  EndDate = date;
  ScalesValid = false;
  InvalidateClient();
}

// Cheap when the scales are valid, so each method that needs a date or a pixel calls it first.
// Otherwise it also recalculates, which changes the horizontal scroll range and fires OnRecalc.
void TKRGanttPanel::EnsureScales() {
  if (ScalesValid) return;
  plat::TCanvas& canvas = ClientPanel()->Canvas();
  // The pair is applied with the client panel's font on the canvas, the font PaintHeader draws the
  // cell texts in; the previous one is put back afterwards.
  const plat::TFont* previous = canvas.SelectFont(&ClientPanel()->Font());
  ApplyScalePair(*FUpperScale, *FLowerScale, &canvas, StartDate, EndDate);
  canvas.SelectFont(previous);
  // Valid before the recalculation, which reads the scales.
  ScalesValid = true;
  Recalculate();
}

// The event comes after the date is stored, so a handler reads the new value. Setting the same
// date again ends at the comparison, without a repaint or an event.
void TKRGanttPanel::SetCurrentDate(TDateTime date) {
  if (date == CurrentDate) return;
  CurrentDate = date;
  InvalidateClient();
  if (OnCurDateChanged) OnCurDateChanged(this);
}

void TKRGanttPanel::SetCurDateColor(plat::TColor color) {
  if (color == CurDateColor) return;
  CurDateColor = color;
  // The line keeps its place, so repainting its narrow band is enough; finding that band may lay
  // out the scales.
  InvalidateClientRect(CurrentDateRect(CurrentDate));
}

void TKRGanttPanel::SetShowGrayRows(bool value) {
  if (value == ShowGrayRows) return;
  ShowGrayRows = value;
  InvalidateClient();
}

// The panel takes over the tree's selection event, so the old tree must let go of it before the
// pointer changes. The panel does not own the tree.
void TKRGanttPanel::SetTree(TKRGanttTree* tree) {
  if (FTree) FTree->OnSelectionChanged = nullptr;
  FTree = tree;
  if (FTree) FTree->OnSelectionChanged = [this](TObject*) { TreeSelectionChanged(); };
}

// Hover row and clicked element are forgotten without a MouseLeave call; the next mouse move finds
// the hover row afresh. A captured row stays captured.
void TKRGanttPanel::TreeSelectionChanged() {
  InvalidateClient();
  HoverItem = nullptr;
  ClickedElement = nullptr;
}

// Takes x relative to the whole panel and subtracts the client panel's left edge, unlike
// DateAtXClamped, which takes a client x. The result is not limited to the charted range.
TDateTime TKRGanttPanel::DateAtX(std::int32_t x) {
  EnsureScales();
  return FLowerScale->XToDate(ScrollOffset() + x - ClientPanel()->Left());
}

TDateTime TKRGanttPanel::ViewStartDate() {
  EnsureScales();
  return FLowerScale->XToDate(ScrollOffset());
}

// Adding Margin cancels the one ScrollOffset subtracts: a date at scale pixel 300 with margin 20
// asks for position 320, the offset becomes 300 and the date stands at client x 0. The sum is made
// in double, so it cannot overflow 32 bits.
void TKRGanttPanel::ScrollDateToLeft(TDateTime date) {
  EnsureScales();
  HorzScrollBar()->SetPosition(ClampedTrunc(static_cast<double>(FLowerScale->DateToX(date)) + Margin));
}

// Limits the result to StartDate and EndDate, so a line dragged past either end of the chart stops
// there.
TDateTime TKRGanttPanel::DateAtXClamped(std::int32_t x) {
  EnsureScales();
  const TDateTime d = FLowerScale->XToDate(ClampedTrunc(static_cast<double>(x) + ScrollOffset()));
  if (d < StartDate) return StartDate;
  if (d > EndDate) return EndDate;
  return d;
}

// A band four pixels wide around the date, below the header: a date at client x 100 gives 98 to
// 102. It serves for painting, repainting and hit testing alike, so the line can be grabbed
// slightly beside its middle.
plat::TRect TKRGanttPanel::CurrentDateRect(TDateTime date) {
  EnsureScales();
  const std::int32_t x =
      ClampedTrunc(static_cast<double>(FLowerScale->DateToX(date)) - ScrollOffset());
  return {x - 2, HeaderHeight, x + 2, ClientPanel()->GetContentRect().Bottom};
}

// Spans the whole scale, not just the visible part. With a scale of 1000 pixels, margin 20 and
// scroll position 150, the total is 1040, the width 1000 and the offset 130, so with the content
// starting at 0 the row runs from -130 to 870.
plat::TRect TKRGanttPanel::ComputeRowRect(TKRGanttTreeItem* item) {
  const plat::TRect content = ClientPanel()->GetContentRect();
  // The qualified call reads the row's place in the tree. An unqualified RowRect on a Gantt row is
  // the chart rectangle, which callers set from this result.
  const plat::TRect& row = item->TKRCustomTreeItem::RowRect();
  const std::int32_t left = ClampedTrunc(static_cast<double>(content.Left) - ScrollOffset());
  const std::int32_t width = HorzScrollBar()->Total() - 2 * Margin;
  return {left, row.Top, ClampedTrunc(static_cast<double>(left) + width), row.Bottom};
}

// Each rectangle is computed again before it is tested, because scrolling or a new scale may have
// moved the row since the last paint. Returns null without a tree or when no row in view holds the
// point.
TKRGanttTreeItem* TKRGanttPanel::RowAt(plat::TPoint point) {
  if (!FTree) return nullptr;
  for (TKRCustomTreeItem* item : FTree->VisibleItems()) {
    auto* row = dynamic_cast<TKRGanttTreeItem*>(item);
    if (!row) continue;
    row->SetGanttRowRect(ComputeRowRect(row));
    if (row->RowRect().Contains(point)) return row;
  }
  return nullptr;
}

// A captured row gets the mouse wherever the pointer is, so a drag begun in it is not handed to a
// neighbour.
TKRGanttTreeItem* TKRGanttPanel::ItemAt(plat::TPoint point) {
  return CapturedItem ? CapturedItem : RowAt(point);
}

// Without a tree or rows both dates are 0. Otherwise the earliest start and latest end are sought
// over all rows, not only those in view, and a date of 0 counts as not set.
void TKRGanttPanel::GetItemsDateRange(TDateTime& start, TDateTime& end) {
  start = 0;
  end = 0;
  if (!FTree || FTree->Items()->Count() == 0) return;
  const TDateTime kNone1 = plat::EncodeDate(2100, 1, 1);
  const TDateTime kNone2 = plat::EncodeDate(1900, 1, 1);
  start = kNone1;
  end = kNone2;
  for (TKRCustomTreeItem* item : FTree->AllItems()) {
    auto* row = dynamic_cast<TKRGanttTreeItem*>(item);
    if (!row) continue;
    for (int i = 0; i < row->ElementCount(); ++i) {
      TKRGanttItemElemCustom* element = row->GetElement(i);
      if (!element) continue;
      TDateTime s = element->GetStartDate(), e = element->GetEndDate();
      // Reversed elements count by their true span: with 10 to 20 January and 5 back to 1 February
      // the range is 10 January to 5 February.
      if (s > e) std::swap(s, e);
      if (s != 0 && s < start) start = s;
      if (e != 0 && e > end) end = e;
    }
  }
  // If either bound was never replaced, both become the present moment, so the far-off starting
  // values do not reach the caller.
  if (start == kNone1 || end == kNone2) {
    start = plat::Now();
    end = start;
  }
}

// MouseMove calls MouseLeave on the hover row and ItemAt hands out the captured one, so a pointer
// to a deleted row must not stay in either field.
void TKRGanttPanel::ItemGone(TKRGanttTreeItem* item) {
  if (HoverItem == item) HoverItem = nullptr;
  if (CapturedItem == item) CapturedItem = nullptr;
}

void TKRGanttPanel::ElementGone(TKRGanttItemElemCustom* element) {
  if (ClickedElement == element) ClickedElement = nullptr;
}

// EnsureScales sets ScalesValid and then calls back here, so the second entry passes this check
// and does the work once. Clearing the flag in between would make the two call each other
// endlessly.
void TKRGanttPanel::Recalculate() {
  if (!ScalesValid) {
    EnsureScales();  // recalculates
    return;
  }
  TKRPanelScroll* horz = HorzScrollBar();
  // A margin is added at both ends: a scale 1000 pixels wide with margin 20 gives a range of 1040.
  // ComputeRowRect takes the same two margins off again, so both must change together.
  horz->SetRange(ClampedTrunc(static_cast<double>(FLowerScale->GetWidth()) + 2.0 * Margin));
  horz->SetPageSize(std::max(0, ClientPanel()->GetContentRect().Width()));
  std::int32_t left = 0, right = 0;
  FLowerScale->GetCellSpan(0, left, right);
  // One line step is the width of the first lower cell, and at least 1 so that stepping always
  // moves.
  horz->LineStep = std::max(1, right - left);
  if (OnRecalc) OnRecalc(this);
}

void TKRGanttPanel::ClientResized() { RequestRecalculate(); }

// The bar still holds the old position here. Going from 100 to 130 gives -30, which shifts the
// picture 30 pixels left.
void TKRGanttPanel::Scrolled(TKRCustomScrollBar* scrollBar, std::int32_t& newPosition) {
  const std::int32_t delta = scrollBar->Position() - newPosition;
  plat::TRect content = ClientPanel()->GetContentRect();
  if (scrollBar == HorzScrollBar()) {
    ScrollClient(content, delta, 0);
  } else {
    // The header stays put in vertical scrolling, so only the area below it moves; horizontal
    // scrolling takes the header along.
    content.Top += HeaderHeight;
    ScrollClient(content, 0, delta);
  }
}

// Paints from back to front: stripes, header with its grid lines, rows, current-date line. The
// header comes before the rows because its grid lines run down through the body and the rows must
// cover them.
void TKRGanttPanel::PaintContent(plat::TCanvas& canvas) {
  const plat::TRect clipBox = canvas.ClipRect();
  const plat::TRect content = ClientPanel()->GetContentRect();
  plat::TRect body = content;
  body.Top += HeaderHeight;
  EnsureScales();
  FRowsLaidOut = 0;
  const TKRTreeItems inView = FTree ? FTree->VisibleItems() : TKRTreeItems{};
  if (ShowGrayRows && FTree) {
    canvas.ClipToRect(body);
    // Counts from the row's position in the tree, not in the view, so a stripe stays with its row
    // while scrolling: if position 7 is first in view it is grey, and 8 is not.
    int counter = FTree->FirstInViewPosition();
    canvas.Brush = plat::TBrush{kStripeColor, plat::bsSolid};
    for (TKRCustomTreeItem* item : inView) {
      const plat::TRect& row = item->TKRCustomTreeItem::RowRect();
      const plat::TRect strip{content.Left, row.Top, content.Right, row.Bottom};
      if ((counter & 1) && ChartRectsMeet(strip, clipBox)) canvas.FillRect(strip);
      ++counter;
    }
    canvas.RemoveClip();
  }
  PaintHeader(canvas, clipBox, content);
  canvas.ClipToRect(body);
  try {
    for (TKRCustomTreeItem* item : inView) {
      auto* row = dynamic_cast<TKRGanttTreeItem*>(item);
      if (!row) continue;
      // Done for each Gantt row in view, even one outside the clip box, so FRowsLaidOut can exceed
      // the number of rows painted.
      row->SetGanttRowRect(ComputeRowRect(row));
      ++FRowsLaidOut;
      const plat::TRect& r = row->RowRect();
      if (ChartRectsMeet({content.Left, r.Top, content.Right, r.Bottom}, clipBox)) {
        row->Paint(canvas, clipBox);
      }
    }
  } catch (...) {
    // The clip must come off even when a row throws, or later drawing on this canvas would stay
    // confined to the body.
    canvas.RemoveClip();
    throw;
  }
  canvas.RemoveClip();
  // While the line is dragged it is shown at DragDate; CurrentDate changes only on release.
  const plat::TRect line = CurrentDateRect(DraggingCurrentDate ? DragDate : CurrentDate);
  if (ChartRectsMeet(line, clipBox)) {
    WithTool(skPanel, canvas, [&](TSkinToolCustom& tool) {
      tool.FrameColor = kCurDateFrameColor;
      tool.PaintFrame(line, fsRaised, 1, fsLeft | fsRight, 0);
    });
    // The coloured core, two of the band's four pixels, is filled outside the tool's steps and so
    // appears even without a skin tool.
    canvas.Brush = plat::TBrush{CurDateColor, plat::bsSolid};
    canvas.FillRect({line.Left + 1, line.Top, line.Right - 1, line.Bottom});
  }
}

void TKRGanttPanel::PaintHeader(plat::TCanvas& canvas, const plat::TRect& clipBox,
                                const plat::TRect& content) {
  EnsureScales();
  const std::int32_t offset = ScrollOffset();
  // The header is halved with integer division, and the lower row takes an odd pixel: 41 gives 20
  // and 21.
  const plat::TRect upperRow{content.Left, content.Top, content.Right,
                             content.Top + HeaderHeight / 2};
  const plat::TRect lowerRow{content.Left, upperRow.Bottom, content.Right,
                             content.Top + HeaderHeight};
  // The clip box's edges in scale pixels, so that the scales are asked only for cells that need
  // painting.
  const std::int32_t x1 = ClampedTrunc(static_cast<double>(clipBox.Left) + offset);
  const std::int32_t x2 = ClampedTrunc(static_cast<double>(clipBox.Right) + offset);
  const plat::TColor gridColor =
      AdjustColorBrightness(plat::ColorToRGB(ClientPanel()->Color()), -40);
  canvas.Font = ClientPanel()->Font();
  std::string text;
  auto cellText = [&](const plat::TRect& inner) {
    const plat::TSize size = canvas.TextExtent(text);
    const std::int32_t x = inner.Left + (inner.Width() - size.cx) / 2;
    const std::int32_t y = inner.Top + (inner.Height() - size.cy) / 2;
    canvas.Brush.Style = plat::bsClear;
    canvas.TextRect({x, y, x + size.cx, y + size.cy}, x, y, text);
  };
  auto paintRow = [&](TScaleInfo& scale, const plat::TRect& band, TSkinBoxSides sides,
                      bool lower) {
    std::int32_t first = 0, last = 0;
    scale.GetCellRange(x1, x2, first, last);
    for (std::int32_t i = first; i <= last; ++i) {
      std::int32_t left = 0, right = 0;
      scale.GetCellSpan(i, left, right);
      const plat::TRect cell{ClampedTrunc(static_cast<double>(left) - offset), band.Top,
                             ClampedTrunc(static_cast<double>(right) - offset), band.Bottom};
      if (lower && !ChartRectsMeet(cell, clipBox)) continue;
      // Starts as the whole cell, so the text is still centred properly when no tool narrows it to
      // the frame's inside.
      plat::TRect inner = cell;
      WithTool(skGridHeader, canvas, [&](TSkinToolCustom& tool) {
        canvas.Pen = plat::TPen{canvas.Pen.Color, 1, plat::psSolid};
        tool.PaintFrame(cell, fsSolid, 1, sides, 0);
        tool.GetInnerRect(cell, fsSolid, inner, 1, sides);
        tool.PaintBackground(inner, 0);
      });
      scale.GetCellText(i, text);
      if (!text.empty()) cellText(inner);
      // Each lower cell continues its left edge through the body as a line one pixel wide.
      if (lower) {
        const plat::TRect grid{cell.Left, content.Top + HeaderHeight, cell.Left + 1,
                               content.Bottom};
        if (ChartRectsMeet(grid, clipBox)) {
          canvas.Brush = plat::TBrush{gridColor, plat::bsSolid};
          canvas.FillRect(grid);
        }
      }
    }
  };
  paintRow(*FUpperScale, upperRow, fsRight, false);
  paintRow(*FLowerScale, lowerRow, fsRight | fsBottom, true);
}

// Aims at the middle of the visible part of the clicked element: with content 0 to 400 wide and an
// element from 300 to 500, x is 350 before the conversion to the screen.
plat::TPoint TKRGanttPanel::GetTargetPoint() {
  if (!ClickedElement) return TKRCustomScrollPanel::GetTargetPoint();
  const plat::TRect r =
      IntersectRect(ClientPanel()->GetContentRect(), ClickedElement->GetPanelRect());
  return ClientPanel()->ClientToScreen({(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2});
}

void TKRGanttPanel::WndProc(plat::TMessage& message) {
  // The hover row survives the mouse leaving the panel.
  if (message.Msg == plat::CM_MOUSELEAVE) return;
  TKRCustomScrollPanel::WndProc(message);
}

// A press is offered in turn to the double-click handler, the current-date line and the row under
// it, and the first taker ends the search. A double click reaches the rows only if OnRowDblClick
// is not set or the line is being dragged.
void TKRGanttPanel::MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x, int y) {
  TKRCustomScrollPanel::MouseDown(button, shift, x, y);
  const plat::TPoint p{x - ClientPanel()->Left(), y - ClientPanel()->Top()};
  if (button == plat::TMouseButton::mbLeft && (shift & plat::ssDouble) != 0 && OnRowDblClick &&
      !DraggingCurrentDate) {
    OnRowDblClick(this, p);
    return;
  }
  constexpr plat::TShiftState kOthers =
      plat::ssShift | plat::ssAlt | plat::ssCtrl | plat::ssRight | plat::ssMiddle;
  if (button == plat::TMouseButton::mbLeft && (shift & kOthers) == 0 && AllowMoveCurDate &&
      !DraggingCurrentDate) {
    const plat::TRect line = CurrentDateRect(CurrentDate);
    if (line.Contains(p)) {
      DraggingCurrentDate = true;
      DragDate = CurrentDate;
      // Remembers where in the band the press fell, so the line does not jump: in a band from 98
      // to 102 a press at 101 stores 3, and DragDateAt at x 151 then yields 151 - 3 + 2 = 150.
      GrabOffset = p.X - line.Left;
      // Taking the capture tells the panel it lost the press; the release must still come here.
      plat::SetCapture(ClientPanel());
      SetState(State() | psLeftDown);
      InvalidateClientRect(line);
      return;
    }
  }
  if (TKRGanttTreeItem* row = ItemAt(p)) {
    row->MouseDown(button, shift, {p.X - row->RowRect().Left, p.Y - row->RowRect().Top});
  }
}

void TKRGanttPanel::MouseMove(plat::TShiftState shift, int x, int y) {
  TKRCustomScrollPanel::MouseMove(shift, x, y);
  const plat::TPoint p{x - ClientPanel()->Left(), y - ClientPanel()->Top()};
  // Reset on each move and handed to the cursor only at the end, so that a kind set in between, by
  // the line or by the row's MouseMove, is the one shown.
  CursorKind = kGanttCursorDefault;
  if (DraggingCurrentDate) {
    // The old band is invalidated before DragDate changes and the new one after, since the place
    // is computed from the date.
    InvalidateClientRect(CurrentDateRect(DragDate));
    DragDate = DragDateAt(p.X);
    InvalidateClientRect(CurrentDateRect(DragDate));
    CursorKind = kGanttCursorWestEast;
    // While the timer runs it does the scrolling; calling AutoScroll on each move as well would
    // make the speed depend on the mouse.
    if (!FAutoScrollTimer) AutoScroll();
    ClientPanel()->KRCursor().SetKind(CursorKind);
    return;
  }
  if (AllowMoveCurDate && CurrentDateRect(CurrentDate).Contains(p)) {
    CursorKind = kGanttCursorWestEast;
  }
  TKRGanttTreeItem* row = ItemAt(p);
  if (row != HoverItem) {
    if (HoverItem) HoverItem->MouseLeave();
    HoverItem = row;
  }
  if (row) row->MouseMove(shift, {p.X - row->RowRect().Left, p.Y - row->RowRect().Top});
  ClientPanel()->KRCursor().SetKind(CursorKind);
}

void TKRGanttPanel::MouseUp(plat::TMouseButton button, plat::TShiftState shift, int x, int y) {
  TKRCustomScrollPanel::MouseUp(button, shift, x, y);
  const plat::TPoint p{x - ClientPanel()->Left(), y - ClientPanel()->Top()};
  StopAutoScroll();
  if (DraggingCurrentDate) {
    // Releasing another button does not end the drag.
    if (button != plat::TMouseButton::mbLeft) return;
    DraggingCurrentDate = false;
    plat::ReleaseCapture();
    InvalidateClientRect(CurrentDateRect(DragDate));
    const TDateTime date = DragDateAt(p.X);
    CursorKind = kGanttCursorDefault;
    ClientPanel()->KRCursor().SetKind(CursorKind);
    // SetCurrentDate returns at once for an unchanged date and repaints nothing, so the line's own
    // band is invalidated here; a changed date repaints the whole client.
    if (date == CurrentDate) InvalidateClientRect(CurrentDateRect(CurrentDate));
    SetCurrentDate(date);
    return;
  }
  if (TKRGanttTreeItem* row = ItemAt(p)) {
    row->MouseUp(button, shift, {p.X - row->RowRect().Left, p.Y - row->RowRect().Top});
  }
}

TDateTime TKRGanttPanel::DragDateAt(std::int32_t x) {
  // The line stands at the middle of its band, two pixels right of the band's left edge; a
  // line dropped on the pixel it stood on keeps its date.
  const std::int32_t lineX = x - GrabOffset + 2;
  EnsureScales();
  if (FLowerScale->DateToX(CurrentDate) - ScrollOffset() == lineX) return CurrentDate;
  return DateAtXClamped(lineX);
}

// Scrolls one line step per call while the cursor is left or right of the content. The first such
// call starts a timer that calls back here, so scrolling goes on with the mouse held still until
// the cursor returns or a button is released. The position is asked for directly because a timer
// tick brings none.
void TKRGanttPanel::AutoScroll() {
  const plat::TPoint cursor = ScreenToClient(plat::GetCursorPos());
  const plat::TRect content = GetContentRect();
  TKRPanelScroll* horz = HorzScrollBar();
  if (cursor.X >= content.Left && cursor.X < content.Right) {
    StopAutoScroll();
    return;
  }
  if (cursor.X < content.Left) {
    horz->SetPosition(horz->Position() - horz->LineStep);
  } else if (cursor.X > content.Right) {
    horz->SetPosition(horz->Position() + horz->LineStep);
  }
  if (!FAutoScrollTimer) {
    FAutoScrollTimer = std::make_unique<plat::TTimer>();
    FAutoScrollTimer->SetInterval(kGanttAutoScrollInterval);
    FAutoScrollTimer->OnTimer = [this](TObject*) { AutoScroll(); };
  }
}

void TKRGanttPanel::StopAutoScroll() { FAutoScrollTimer.reset(); }

// The horizontal bar has precedence; the vertical one is used only when the whole time range fits.
// The wheel counts as handled even if neither can scroll.
bool TKRGanttPanel::DoMouseWheel(plat::TShiftState shift, int wheelDelta, plat::TPoint mousePos) {
  TKRCustomScrollBar* bar = nullptr;
  if (HorzScrollBar()->PageSize() < HorzScrollBar()->Total()) {
    bar = HorzScrollBar();
  } else if (VertScrollBar()->PageSize() < VertScrollBar()->Total()) {
    bar = VertScrollBar();
  }
  if (!bar) return true;
  // The negative divisor makes turning the wheel forward scroll towards the start. Two notches
  // back at three lines a notch and a line step of 25 give 150 pixels; the product is 64 bits wide
  // and clamped before it is narrowed.
  const std::int64_t notches = wheelDelta / -plat::WHEEL_DELTA;
  const std::int64_t step = notches * plat::WheelScrollLines() * bar->LineStep;
  bar->ScrollBy(static_cast<std::int32_t>(
      std::clamp<std::int64_t>(step, -kMaxChartPixel, kMaxChartPixel)));
  return true;
}

// --- The control ---

TKRGanttTreeCtrl::TKRGanttTreeCtrl(plat::TComponent* owner) : TKRCustomPanel(owner) {
  auto hook = [this](TObject* sender, plat::TMessage& message) { DesignHook(sender, message); };
  {
    TLayoutSaver saver;
    LayoutBegin(this, loHorizontal, 0, 0);
    FTree = LayoutAddControl<TKRGanttTree>();
    FTree->MessageHook = hook;
    FTree->SetShowGrayRows(true);
    // The tree must not decide on its own bars: SyncScrollBars does it for both sides, and the
    // panel's vertical bar serves the two.
    FTree->DecideHorzBar = false;
    FTree->DecideVertBar = false;
    FTree->VertScrollBar()->SetLayoutVisible(false);
    FTree->OnRecalc = [this](TObject*) { SyncScrollBars(); };
    FSpacer = LayoutAddSpacer(true);
    FSpacer->MessageHook = hook;
    FPanel = LayoutAddControl<TKRGanttPanel>();
    FPanel->MessageHook = hook;
  }
  // Tree rows lend their vertical place to the chart unchanged, so both headers must be equally
  // high. A columns height of 20 gives 40 on either side, two date rows of 20.
  FPanel->HeaderHeight = 2 * FTree->ColumnsHeight();
  FPanel->ShowGrayRows = true;
  FTree->AddColumn(std::string(), std::string(), 200);
  FTree->SetSelectLine(true);
  FTree->SetColumnsHeight(FPanel->HeaderHeight);
  FPanel->SetTree(FTree);
  FPanel->OnRecalc = [this](TObject*) { SyncScrollBars(); };
  FTree->VertScrollBar()->OnScroll = [this](TObject*, TScrollCode, std::int32_t& position) {
    SyncVertical(FTree->VertScrollBar(), position);
  };
  FPanel->VertScrollBar()->OnScroll = [this](TObject*, TScrollCode, std::int32_t& position) {
    SyncVertical(FPanel->VertScrollBar(), position);
  };
  // With equal steps, one line of scrolling means the same distance from either side.
  FPanel->VertScrollBar()->LineStep = FTree->VertScrollBar()->LineStep;
  SetShowColumns(true);
}

TKRGanttTreeCtrl::~TKRGanttTreeCtrl() {
  // The rows go while the panel that knows them is still there.
  if (FTree) {
    // The handlers lead back into this control, so they are removed before the tree goes. The
    // panel is detached too, as its own destructor would otherwise write to the deleted tree.
    FTree->OnRecalc = nullptr;
    FPanel->OnRecalc = nullptr;
    FTree->VertScrollBar()->OnScroll = nullptr;
    FPanel->VertScrollBar()->OnScroll = nullptr;
    FPanel->SetTree(nullptr);
    delete FTree;
    FTree = nullptr;
  }
}

void TKRGanttTreeCtrl::SetShowColumns(bool value) {
  if (value == FShowColumns) return;
  FShowColumns = value;
  FTree->SetColumnsVisible(value);
}

// May run from the tree's OnRecalc before the panel has been created, hence the null check. The
// horizontal bars are shown together if either side needs one, so that both keep the same height
// for their rows.
void TKRGanttTreeCtrl::SyncScrollBars() {
  if (!FTree || !FPanel) return;
  TKRPanelScroll* treeHorz = FTree->HorzScrollBar();
  TKRPanelScroll* panelHorz = FPanel->HorzScrollBar();
  const bool showHorz = treeHorz->PageSize() < treeHorz->Total() ||
                        panelHorz->PageSize() < panelHorz->Total();
  TKRPanelScroll* treeVert = FTree->VertScrollBar();
  TKRPanelScroll* panelVert = FPanel->VertScrollBar();
  // The panel's vertical bar takes its total from the tree, while its page is its own height less
  // the header: 440 with a header of 40 gives 400.
  panelVert->SetRange(treeVert->Total());
  panelVert->SetPageSize(
      std::max(0, FPanel->ClientPanel()->GetContentRect().Height()) - FPanel->HeaderHeight);
  const bool showVert = treeVert->PageSize() < treeVert->Total();
  // Realigned only on a change: a resized panel requests a recalculation, whose event comes back
  // here, and the chain has to end once the bars are right.
  if (treeHorz->Visible() != showHorz) {
    treeHorz->SetLayoutVisible(showHorz);
    FTree->Realign();
  }
  if (panelHorz->Visible() != showHorz || panelVert->Visible() != showVert) {
    panelHorz->SetLayoutVisible(showHorz);
    panelVert->SetLayoutVisible(showVert);
    FPanel->Realign();
  }
}

// Moving the other bar can fire its OnScroll and lead back here; the flag stops that echo. It is
// cleared on an exception as well, or the two sides would stay apart from then on.
void TKRGanttTreeCtrl::SyncVertical(TKRCustomScrollBar* from, std::int32_t position) {
  if (FSyncingVert) return;
  FSyncingVert = true;
  try {
    TKRCustomScrollBar* other =
        from == FTree->VertScrollBar() ? static_cast<TKRCustomScrollBar*>(FPanel->VertScrollBar())
                                       : FTree->VertScrollBar();
    other->SetPosition(position);
  } catch (...) {
    FSyncingVert = false;
    throw;
  }
  FSyncingVert = false;
}

// Acts only in design mode, on left and right button messages. Result 1 marks a message as dealt
// with here; a plain return leaves Result untouched.
void TKRGanttTreeCtrl::DesignHook(TObject* sender, plat::TMessage& message) {
  const std::uint32_t msg = message.Msg;
  if (!DesignMode() || !HasOptions(poDesignAware)) return;
  if (msg != plat::WM_LBUTTONDOWN && msg != plat::WM_LBUTTONUP && msg != plat::WM_RBUTTONDOWN &&
      msg != plat::WM_RBUTTONUP) {
    return;
  }
  auto* child = dynamic_cast<plat::TWinControl*>(sender);
  if (!child) return;
  const bool left = msg == plat::WM_LBUTTONDOWN || msg == plat::WM_LBUTTONUP;
  if ((msg == plat::WM_LBUTTONDOWN || msg == plat::WM_RBUTTONDOWN) &&
      DesignSelectControl(this, left, (message.WParam & plat::MK_SHIFT) != 0)) {
    message.Result = 1;
    return;
  }
  // Right-button messages go to the control itself, with the point converted from the child's
  // coordinates to its own, as if the whole were one piece.
  if (!left) {
    const plat::TPoint point =
        ScreenToClient(child->ClientToScreen(plat::LParamToPoint(message.LParam)));
    Perform(msg, message.WParam, plat::PointToLParam(point));
    message.Result = 1;
    return;
  }
  // The splitter is left out of the dragging so that it still gets its own presses.
  if (msg != plat::WM_LBUTTONDOWN || child == FSpacer) return;
  const plat::TPoint screen = child->ClientToScreen(plat::LParamToPoint(message.LParam));
  if (!plat::Application().Input().DragDetect(child, screen)) {
    // The press turned out to be a click, so the child is sent a release to match it, with the
    // left-button bit cleared.
    plat::PostMessage(child->Handle(), plat::WM_LBUTTONUP, message.WParam & ~plat::MK_LBUTTON,
                      message.LParam);
    return;
  }
  if (TSizeEditor* editor = SizeEditor()) {
    editor->BeginDrag(15, editor->ScreenToClient(screen));
    message.Result = 1;
  }
}

std::int32_t TKRGanttTreeCtrl::StoredSpacerPos(const TKRGanttTreeCtrl& control) {
  return control.FSpacer->GetPosition();
}

void TKRGanttTreeCtrl::LoadSpacerPos(TKRGanttTreeCtrl& control, std::int32_t value) {
  control.FSpacer->SetPosition(value);
}

std::int32_t TKRGanttTreeCtrl::StoredCurDateColor(const TKRGanttTreeCtrl& control) {
  return control.FPanel->CurDateColor;
}

// Goes through the setter, so a colour that differs from the present one also repaints the line.
void TKRGanttTreeCtrl::LoadCurDateColor(TKRGanttTreeCtrl& control, std::int32_t value) {
  control.FPanel->SetCurDateColor(value);
}

}  // namespace kr
