/*
 * Turns pointer travel on a report page into moved or resized item rectangles, shown meanwhile as
 * exclusive-or outlines on the screen. BeginItemDrag gives the mover the page's zoom, unit scale,
 * grid and selected items, DragItems feeds it points, and EndItemDrag writes the final rectangles
 * into the items, which keep their old bounds until then. A set FMover marks a running move.
 * Outlines and the rubber band vanish only when the same rectangle is drawn again, which dictates
 * the order erase, change, draw. The expanders are separate: they hold a vertical band per item or
 * page and compute its growth from the children that span it.
 */
#include "ui/reports/report_mover.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "foundation/base/errors.h"
#include "platform/gui/application.h"
#include "platform/gui/screen.h"
#include "ui/reports/report_items.h"
#include "ui/reports/report_page.h"

namespace kr {

namespace {

std::int32_t MoverRoundHalfEven(double value) { return RoundToCoord(value); }

plat::TRect Ordered(plat::TPoint a, plat::TPoint b) {
  return {std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y)};
}

// A rectangle of the page's client panel as a focus rectangle on the screen (the exclusive-or
// overlay: drawing the same rectangle again takes it away).
void XorOnScreen(TKRReportPageCustom* page, const plat::TRect& client) {
  const plat::TPoint origin = page->ClientPanel()->ClientOrigin();
  plat::Application().Screen().DrawFocusRectXor(client.Offset(origin.X, origin.Y));
}

}  // namespace

// --- Mover ---

TKRReportMover::TKRReportMover() : TCustomRecordArray(static_cast<int>(sizeof(TMoverRecord))) {}

TKRReportMover::~TKRReportMover() {
  // A mover destroyed in mid-drag, as when BeginItemDrag fails, takes its outlines away itself.
  // The empty list is enough, because a toggle with outlines shown only erases.
  if (OutlinesShown()) ToggleOutlines({});
}

// Erases when outlines are shown and draws the given ones otherwise, so one call never does both.
// Erasing uses the stored rectangles and not the argument, since only the rectangles drawn before
// cancel out once the records have moved.
void TKRReportMover::ToggleOutlines(const std::vector<plat::TRect>& screenRects) {
  plat::TScreen& screen = plat::Application().Screen();
  if (!FShownOutlines.empty()) {
    for (const plat::TRect& r : FShownOutlines) screen.DrawFocusRectXor(r);
    FShownOutlines.clear();
    return;
  }
  for (const plat::TRect& r : screenRects) {
    // The same rectangle twice would cancel itself out on the screen: drawn once.
    if (std::find(FShownOutlines.begin(), FShownOutlines.end(), r) != FShownOutlines.end()) continue;
    screen.DrawFocusRectXor(r);
    FShownOutlines.push_back(r);
  }
}

void TKRReportMover::AddItem(TKRReportItem* item) {
  const plat::TRect r = item->GetAbsoluteRect();
  const TMoverRecord record{item,   r.Left, r.Top, r.Right, r.Bottom,
                            r.Left, r.Top,  r.Right, r.Bottom};
  Add(&record);
}

// Sets the zero point of the travel. BeginItemDrag calls this before AddItem, so the recalculation
// finds no records and the items begin with unsnapped rectangles. A click released at the same
// point then keeps their bounds, as MoveTo ignores an equal point.
void TKRReportMover::Start(plat::TPoint point) {
  StartPoint = point;
  CurrentPoint = point;
  Recalculate();
}

void TKRReportMover::MoveTo(plat::TPoint point) {
  if (point == CurrentPoint) return;
  CurrentPoint = point;
  Recalculate();
}

plat::TRect TKRReportMover::GetBounds() const {
  if (Count() == 0) return {0, 0, 0, 0};
  plat::TRect bounds = Record(0).NewRect();
  for (int i = 1; i < Count(); ++i) {
    const TMoverRecord& r = Record(i);
    bounds.Left = std::min(bounds.Left, r.Left);
    bounds.Top = std::min(bounds.Top, r.Top);
    bounds.Right = std::max(bounds.Right, r.Right);
    bounds.Bottom = std::max(bounds.Bottom, r.Bottom);
  }
  return bounds;
}

// Works from the start rectangles and the total travel each time, not from the previous result, so
// rounding and snapping do not pile up over many small mouse moves.
void TKRReportMover::Recalculate() {
  if (Count() == 0) return;
  // A zero scale (no screen yet) would divide by zero: no travel then.
  const double sx = Zoom * UnitScaleX;
  const double sy = Zoom * UnitScaleY;
  // Pixels are divided by pixels per page unit: with a zoom of 2 and a unit scale of 0.25, 10
  // pixels of travel give 20 units.
  const std::int32_t dx = sx > 0 ? MoverRoundHalfEven((static_cast<double>(CurrentPoint.X) - StartPoint.X) / sx) : 0;
  const std::int32_t dy = sy > 0 ? MoverRoundHalfEven((static_cast<double>(CurrentPoint.Y) - StartPoint.Y) / sy) : 0;
  const std::int32_t step = GridStep > 0 ? GridStep : 1;
  // The moved edge of the first record lands on the grid counted from the printable corner.
  auto snap = [step](std::int32_t d, std::int32_t c) {
    // With a step of 10, an edge at 123 and the origin at 100, c is 23. A travel of 4 gives 2.7
    // cells, rounded to 3, so the travel becomes 30 - 23 = 7 and the edge lands on 130.
    const double cell = std::nearbyint((static_cast<double>(d) + c) / step);
    return MoverRoundHalfEven(cell * step - c);
  };
  const TMoverRecord& first = Record(0);
  std::int32_t u = dx;
  std::int32_t v = dy;
  if (Sides == kMoverMoveSides) {
    // A whole move snaps only the left and top edges of the first record and gives that travel to
    // all sides of all records, so sizes and distances between items are kept.
    u = snap(dx, first.StartLeft - Origin.X);
    v = snap(dy, first.StartTop - Origin.Y);
  } else {
    // The mask bits are 1 left, 2 top, 4 right and 8 bottom; a resize snaps the edge that is
    // dragged.
    if (Sides & 1) u = snap(u, first.StartLeft - Origin.X);
    if (Sides & 2) v = snap(v, first.StartTop - Origin.Y);
    if (Sides & 4) u = snap(u, first.StartRight - Origin.X);
    if (Sides & 8) v = snap(v, first.StartBottom - Origin.Y);
  }
  for (int i = 0; i < Count(); ++i) {
    TMoverRecord& r = Record(i);
    r.Left = ClampToCoord(std::int64_t{r.StartLeft} + ((Sides & 1) ? u : 0));
    r.Top = ClampToCoord(std::int64_t{r.StartTop} + ((Sides & 2) ? v : 0));
    r.Right = ClampToCoord(std::int64_t{r.StartRight} + ((Sides & 4) ? u : 0));
    r.Bottom = ClampToCoord(std::int64_t{r.StartBottom} + ((Sides & 8) ? v : 0));
  }
}

// --- Rubber band ---

TReportSelector::TReportSelector(TKRReportPageCustom* page, plat::TPoint point)
    : Page(page), CurrentPoint(point), StartPoint(point) {
  Draw();
}

TReportSelector::~TReportSelector() { Draw(); }

plat::TRect TReportSelector::GetRect() const { return Ordered(StartPoint, CurrentPoint); }

void TReportSelector::Draw() {
  if (Page) XorOnScreen(Page, GetRect());
}

void TReportSelector::MoveTo(plat::TPoint point) {
  if (point == CurrentPoint) return;
  // Erased while CurrentPoint still has the old value; after the assignment the old rectangle
  // could no longer be cancelled.
  Draw();
  CurrentPoint = point;
  Draw();
}

void TReportSelector::SetRect(const plat::TRect& rect) {
  Draw();
  const plat::TRect r = Ordered(rect.TopLeft(), {rect.Right, rect.Bottom});
  StartPoint = r.TopLeft();
  CurrentPoint = {r.Right, r.Bottom};
  Draw();
}

// --- The page's move operations ---

bool TKRReportPageCustom::BeginItemDrag(plat::TPoint point) {
  if (FMover) return false;
  ShowPositionHint(nullptr);
  TKRReportItem* item = ItemAt(point);
  if (item) item = item->FindSelectedAncestor();
  if (!item) return false;
  std::uint8_t sides = item->HitTestGrips(point);
  if (sides == 0) sides = kMoverMoveSides;
  if (!item->Movable) return false;
  try {
    FMover = std::make_unique<TKRReportMover>();
    FMover->Zoom = GetZoom();
    FMover->UnitScaleX = FUnitScaleX;
    FMover->UnitScaleY = FUnitScaleY;
    FMover->GridStep = FGridStep;
    FMover->Origin = FPrintRect.TopLeft();
    FMover->Sides = sides;
    FMover->Start(point);
    for (int i = 0; i < GetSelectedCount(); ++i) FMover->AddItem(GetSelected(i));
    DrawDragOutlines(true, nullptr);
  } catch (...) {
    // A mover left in FMover would make every later BeginItemDrag return false.
    FMover.reset();
    throw;
  }
  return true;
}

void TKRReportPageCustom::DrawDragOutlines(bool show, const plat::TRect* extra) {
  (void)show;
  (void)extra;
  if (!FMover) return;
  // The outlines are an exclusive-or overlay over the composed screen: they never enter the
  // page's back bitmap, so repaints during the move neither wipe nor double them, and the next
  // drawing takes them away.
  std::vector<plat::TRect> outlines;
  if (!FMover->OutlinesShown()) {
    const plat::TRect content = ClientPanel()->GetContentRect();
    const plat::TPoint origin = ClientPanel()->ClientOrigin();
    for (int i = 0; i < FMover->Count(); ++i) {
      // A grip dragged past the opposite edge leaves the rectangle reversed: drawn ordered.
      const plat::TRect p = PageRectToClient(FMover->Record(i).NewRect());
      plat::TRect r = Ordered(p.TopLeft(), {p.Right, p.Bottom});
      r.Right += 1;
      r.Bottom += 1;
      if (plat::IntersectRect(r, content).IsEmpty()) continue;
      outlines.push_back(r.Offset(origin.X, origin.Y));
    }
  }
  FMover->ToggleOutlines(outlines);
}

void TKRReportPageCustom::DragItems(plat::TPoint point) {
  if (!FMover) return;
  const plat::TRect old = FMover->GetBounds();
  // The old outlines must come off before the records change; the next call finds none shown and
  // therefore draws the new ones.
  DrawDragOutlines(false, nullptr);
  FMover->MoveTo(point);
  DrawDragOutlines(true, &old);
  TKRReportForm* form = FindReportForm();
  if (form && FMover->Count() > 0) {
    const plat::TRect r = FMover->Record(0).NewRect();
    form->SetStatusText(plat::Format("%d, %d, %d, %d (%d-%d)",
                                     {r.Left, r.Top, r.Right, r.Bottom, r.Right - r.Left,
                                      r.Bottom - r.Top}));
  }
}

void TKRReportPageCustom::EndItemDrag(plat::TPoint point) {
  if (!FMover) return;
  if (OnDragEnd) OnDragEnd(this);
  if (TKRReportForm* form = FindReportForm()) form->SetStatusText("");
  DrawDragOutlines(true, nullptr);
  // The mover leaves the page before the items move, so a bounds handler sees no move running.
  std::unique_ptr<TKRReportMover> mover = std::move(FMover);
  // The release point can differ from the last DragItems point, so the rectangles are brought up
  // to date once more, with no outline drawn.
  mover->MoveTo(point);
  // The end-of-drag listener or a bounds handler of an item moved before may free items: only
  // those still on the page are moved.
  for (int i = 0; i < mover->Count(); ++i) {
    const TMoverRecord& r = mover->Record(i);
    if (HoldsItem(r.Item)) r.Item->SetBoundsInPage(r.NewRect());
  }
  InvalidateLevelPanel();
}

// --- Expander ---

void TExpander::SetBandTop(std::int32_t value) {
  if (value == BandTop) return;
  BandTop = value;
  // A new top discards any growth computed so far: the grown range becomes empty at that top, so
  // RaiseGrownBottom or Recompute has to come afterwards.
  GrownTop = value;
  GrownBottom = value;
  if (BandBottom < value) BandBottom = value;
  BandChanged = 1;
}

void TExpander::SetBandBottom(std::int32_t value) {
  if (value == BandBottom) return;
  BandBottom = value;
  // An unset top is kNone, the largest value, so the first bottom given also sets the top and
  // makes an empty band there.
  if (value < BandTop) SetBandTop(value);
  BandChanged = 1;
}

// An unset top needs no test here, as the minimum with kNone is the value itself. ExtendBandDown
// must test, since the maximum would stay kNone.
void TExpander::ExtendBandUp(std::int32_t value) { SetBandTop(std::min(value, BandTop)); }

void TExpander::ExtendBandDown(std::int32_t value) {
  SetBandBottom(BandBottom == kNone ? value : std::max(value, BandBottom));
}

void TExpander::RaiseGrownBottom(std::int32_t value) {
  if (GrownBottom == kNone) GrownBottom = 0;
  GrownBottom = std::max(GrownBottom, value);
}

void TExpander::SetContinuation(std::int32_t placed, std::int32_t rest) {
  PlacedHeight = placed;
  RestHeight = rest;
}

std::int32_t TExpander::GetGrownHeight() const {
  // Both ends may still be "none": the difference is taken wide so it never overflows.
  const std::int64_t h = static_cast<std::int64_t>(GrownBottom) - GrownTop;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(h, INT32_MIN, INT32_MAX));
}

plat::TRect TExpander::GetOwnerBounds() const {
  const auto* item = dynamic_cast<const TKRReportItem*>(Owner);
  if (!item) RaiseError("Размеры страницы нельзя спрашивать");
  return item->Bounds();
}

TExpander* TExpander::GetParentExpander() const {
  auto* item = dynamic_cast<TKRReportItem*>(Owner);
  if (!item) return nullptr;
  if (TKRReportItem* parent = item->GetParentItem()) return parent->GetExpander();
  if (auto* page = dynamic_cast<TKRReportPageCustom*>(item->ParentObject())) {
    return page->GetExpander();
  }
  return nullptr;
}

// True when the owner spans the whole band of its parent, edges included. Such a child stretches
// with the band, while one for which BelowParentBand holds is shifted by it.
bool TExpander::CrossesParentBand() const {
  const TExpander* parent = GetParentExpander();
  if (!parent) return false;
  const plat::TRect r = GetOwnerBounds();
  return parent->BandTop >= r.Top && r.Bottom >= parent->BandBottom;
}

bool TExpander::BelowParentBand() const {
  const TExpander* parent = GetParentExpander();
  return parent && GetOwnerBounds().Top >= parent->BandBottom;
}

std::int32_t TExpander::GetHeightBeyondBand() const {
  const plat::TRect r = GetOwnerBounds();
  return std::max(0, r.Height()) - BandBottom;
}

plat::TRect TExpander::GrowRect(const plat::TRect& rect) const {
  plat::TRect r = rect;
  r.Bottom += GetGrownHeight();
  return r;
}

void TExpander::GetShiftedBounds(plat::TRect& rect) const {
  rect = GetOwnerBounds();
  const TExpander* parent = GetParentExpander();
  const bool parentBand = parent && parent->BandChanged;
  if (BandChanged) {
    // Taking out an own band of 40 to 60 shortens the item by 20. Without an own change the
    // parent's band is taken out, provided it lies within the item.
    rect.Bottom += BandTop - BandBottom;
  } else if (parentBand && parent->BandTop >= rect.Top && rect.Bottom >= parent->BandBottom) {
    rect.Bottom += parent->BandTop - parent->BandBottom;
  }
  if (parentBand && rect.Top >= parent->BandBottom) {
    const std::int32_t shift = parent->BandTop - parent->BandBottom;
    rect.Top += shift;
    rect.Bottom += shift;
  }
}

void TExpander::Recompute() {
  GrownTop = BandTop;
  GrownBottom = BandTop;
  auto* item = dynamic_cast<TKRReportItem*>(Owner);
  if (BandTop == kNone || !item) return;
  std::int32_t largest = 0;
  for (int i = 0; i < item->GetChildCount(); ++i) {
    TKRReportItem* child = item->GetChild(i);
    TExpander* expander = child->GetExpander();
    if (!expander->CrossesParentBand()) continue;
    // The part of the child outside the band keeps its height, so the band needs what is left:
    // with a band of 100 to 150, a child 60 high and content of 90, that is 90 + 150 - 60 - 100 =
    // 80, and GrownBottom becomes 180.
    const std::int32_t g = child->ContentHeight + BandBottom -
                           std::max(0, child->Bounds().Height()) - BandTop;
    largest = std::max(largest, g);
  }
  GrownBottom = BandTop + largest;
}

}  // namespace kr
