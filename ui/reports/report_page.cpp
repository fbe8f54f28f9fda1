/*
 * Maps a report page's sheet and items from page units to client pixels, paints them, finds the
 * item under a point, and shows pages in a tabbed form with a zoom box. UpdateScale derives
 * FScaleX and FScaleY from zoom and unit scale; ComputePageRect places the sheet by centring or
 * scroll position in FPageRect, and the coordinate conversions rest on both. Setters that change
 * the sheet's size in pixels update the scale, then the scroll ranges through Recalculate, then
 * ask for a repaint. Realignment runs at once, or waits as a pending flag while updates are
 * blocked.
 */
#include "ui/reports/report_page.h"

#include <algorithm>
#include <cmath>

#include "foundation/base/errors.h"
#include "foundation/base/utils.h"
#include "foundation/cells/cell.h"
#include "platform/gui/scroll_window.h"
#include "storage/base/component_saver.h"
#include "ui/actions/kr_action.h"
#include "ui/controls/image_panel.h"
#include "ui/controls/text_container.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/tabs.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/reports/report_input.h"
#include "ui/reports/report_items.h"
#include "ui/reports/report_mover.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

// The reference display starts as 320 x 240 mm; the runtime sets it from its settings.
plat::TSize gReferenceDisplay{3200, 2400};
// Pixels per page unit. A computed scale is zero or more, so a negative value can stand for "not
// computed yet".
double gDefaultUnitScale = -1;  // computed on first use

std::int32_t PageRoundEven(double value) { return RoundToCoord(value); }

// The module's page signal, made on first use and kept for the process.
TSignal* gPageSignal = nullptr;
std::int32_t gPageCount = 0;

}  // namespace

// Rounds halves to the even neighbour in the default rounding mode, so 2.5 gives 2 and 3.5 gives
// 4. NaN becomes 0 and infinities become the limit, because casting a value outside the integer
// range is undefined; callers may therefore pass the result of a division by zero.
std::int32_t RoundToCoord(double value) {
  if (std::isnan(value)) return 0;
  const double limit = kReportCoordLimit;
  const double limited = std::clamp(value, -limit, limit);
  return static_cast<std::int32_t>(std::nearbyint(limited));
}

// Takes a 64-bit value so that callers can add two coordinates without overflow and have only the
// sum limited.
std::int32_t ClampToCoord(std::int64_t value) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(value, -kReportCoordLimit, kReportCoordLimit));
}

double DefaultUnitScale() {
  if (gDefaultUnitScale < 0) UpdateScreenScale();
  return gDefaultUnitScale;
}

plat::TSize ReferenceDisplaySize() { return gReferenceDisplay; }

void SetReferenceDisplaySize(plat::TSize size) {
  if (size.cx <= 0) return;  // a width of 0 or below would divide by nothing
  gReferenceDisplay = size;
  // The cached scale is refreshed at once, since DefaultUnitScale computes it by itself only while
  // it is negative.
  UpdateScreenScale();
}

void UpdateScreenScale() {
  const TRect screen = GetScreenRect(false);
  const std::int32_t width = std::max(0, screen.Right - screen.Left);
  // A screen 1920 pixels wide over a reference width of 3200 units gives 0.6 pixels per unit. Only
  // the width counts; both axes of a new page start with this scale.
  gDefaultUnitScale = static_cast<double>(width) / gReferenceDisplay.cx;
}

TSignal& ReportPageSignal() {
  if (!gPageSignal) gPageSignal = new TSignal(nullptr);  // lives as long as the process
  return *gPageSignal;
}

std::int32_t& ReportPageCount() { return gPageCount; }

// --- TKRReportPageCustom ---

TKRReportPageCustom::TKRReportPageCustom(plat::TComponent* owner) : TKRScrollPanel(owner) {
  SetFrame(fsSolid);
  SetFrameWidth(0);
  SetColor(0xFFFFFF);
  SetOptions(Options() | poFocusable);
  TKRScrollClientPanel* client = ClientPanel();
  client->SetColor(0x808080);
  // The client panel paints no background of its own, so PaintContent has to cover the whole clip,
  // including the area around the sheet.
  client->SetOptions(client->Options() | poFullRepaint | poNoBackground);
  // The wheel scrolls 20 pixels per notch.
  VertScrollBar()->OnWheel = [this](TObject*, std::int32_t delta, bool& handled) {
    TKRCustomScrollBar* bar = VertScrollBar();
    // With nothing to scroll, handled is left as it was, so the wheel message is not claimed here.
    if (!bar->Visible() || bar->PageSize() >= bar->Total()) return;
    // A positive delta lowers the position. Half a notch gives 10 pixels, and the product is taken
    // in 64 bits before the division.
    bar->ScrollBy(static_cast<std::int32_t>(std::int64_t{delta} * -20 / plat::WHEEL_DELTA));
    handled = true;
  };
  FUnitScaleX = FUnitScaleY = DefaultUnitScale();

  FLevelPanel = new TKRLevelPanel(this);
  FLevelPanel->Page = this;
  FLevelPanel->SetColor(0xA8A8A8);
  FLevelPanel->SetParent(this);
  FLevelPanel->SetHorzPolicy(spMinimum);
  FLevelPanel->SetLayout(InnerLayout());
  FLevelPanel->SetLayoutIndex(0);

  UpdateScale();
  UpdateGridStep();
}

TKRReportPageCustom::~TKRReportPageCustom() {
  // Set before anything is freed: RemoveItem tests it, so items leaving the page from here on
  // request no realignment of a page being torn down.
  FDestroying = true;
  if (FSelection && OnSelectionChange) {
    for (TKRReportItem* item : *FSelection) {
      try {
        OnSelectionChange(this, item, false);
      } catch (...) {
        // a listener's failure must not stop the page's destruction
      }
    }
  }
  // The listeners heard of every deselection above: the items freed below find no selection
  // list, so nobody is told twice or told by a half-destroyed page.
  FSelection.reset();
  FSelector.reset();
  FExpander.reset();
  FItems.reset();
  FBackBitmap.reset();
  FMover.reset();
  FHeaderTexts.clear();
}

// --- Items ---

void TKRReportPageCustom::AddItem(TKRReportItem* item) {
  if (!FItems) FItems = std::make_unique<TRepItemList>(omObject);
  // The item is in the list before the realignment is requested, so the layout already counts it.
  FItems->Add(item);
  RequestRealign(item);
}

void TKRReportPageCustom::RemoveItem(TKRReportItem* item) {
  if (FItems) FItems->Extract(item);
  // A captured item that leaves the page must not stay behind as a dangling pointer.
  if (CapturedItem == item) CapturedItem = nullptr;
  if (!FDestroying) RequestRealign(nullptr);
}

// Searches the tree by address and never reads through the given pointer, so it may be asked about
// an item that has already been freed. EndItemDrag depends on this when a handler deletes items in
// the middle of its loop.
bool TKRReportPageCustom::HoldsItem(const TKRReportItem* item) const {
  if (!item) return false;
  std::function<bool(TKRReportItem*)> holds = [&](TKRReportItem* node) {
    if (node == item) return true;
    for (int i = 0; i < node->GetChildCount(); ++i) {
      if (holds(node->GetChild(i))) return true;
    }
    return false;
  };
  for (int i = 0; i < GetItemCount(); ++i) {
    if (holds(GetItem(i))) return true;
  }
  return false;
}

int TKRReportPageCustom::GetItemCount() const { return FItems ? FItems->Count() : 0; }

TKRReportItem* TKRReportPageCustom::GetItem(int index) const {
  if (!FItems) plat::TList::Error(plat::TList::SListIndexError, index);
  return FItems->GetItem(index);
}

TExpander* TKRReportPageCustom::GetExpander() {
  // Made on first request with the page as owner. As that owner is no report item,
  // GetParentExpander returns nullptr for it and the chain of expanders ends here.
  if (!FExpander) FExpander = std::make_unique<TExpander>(this);
  return FExpander.get();
}

TKRReportItem* TKRReportPageCustom::GetSelected(int index) const {
  if (!FSelection || index < 0 || index >= static_cast<int>(FSelection->size())) {
    plat::TList::Error(plat::TList::SListIndexError, index);
  }
  return (*FSelection)[index];
}

// --- Coordinates ---

plat::TRect TKRReportPageCustom::ItemClientRect(TKRReportItem* item) const {
  plat::TRect r = PageRectToClient(item->GetAbsoluteRect());
  // An item's right and bottom edges belong to it: a width of 100 units at a scale of 0.5 covers
  // pixels 0 to 50, which is 51 pixels. Neighbours that share an edge thus share its line of
  // pixels.
  r.Right += 1;
  r.Bottom += 1;
  return r;
}

// Inverse of PageToClient up to rounding: with the sheet's left edge at 20 and a scale of 0.5,
// client x 70 is page x 100. It relies on the FPageRect of the last ComputePageRect call. A scale
// of zero ends at the coordinate limit or 0 through RoundToCoord.
plat::TPoint TKRReportPageCustom::ClientToPage(plat::TPoint point) const {
  return {PageRoundEven((static_cast<double>(point.X) - FPageRect.Left) / FScaleX),
          PageRoundEven((static_cast<double>(point.Y) - FPageRect.Top) / FScaleY)};
}

plat::TPoint TKRReportPageCustom::PageToClient(plat::TPoint point) const {
  // The product is rounded before the sheet's position is added. Rounding the sum instead could
  // turn a half the other way when the position changes between odd and even, and items would
  // shift by a pixel against each other while scrolling.
  return {ClampToCoord(std::int64_t{PageRoundEven(point.X * FScaleX)} + FPageRect.Left),
          ClampToCoord(std::int64_t{PageRoundEven(point.Y * FScaleY)} + FPageRect.Top)};
}

plat::TRect TKRReportPageCustom::ClientRectToPage(const plat::TRect& rect) const {
  const plat::TPoint a = ClientToPage(rect.TopLeft());
  const plat::TPoint b = ClientToPage({rect.Right, rect.Bottom});
  return {a.X, a.Y, b.X, b.Y};
}

// Each corner is converted by itself rather than the width being scaled, so two rectangles with a
// common edge in page units also meet in pixels.
plat::TRect TKRReportPageCustom::PageRectToClient(const plat::TRect& rect) const {
  const plat::TPoint a = PageToClient(rect.TopLeft());
  const plat::TPoint b = PageToClient({rect.Right, rect.Bottom});
  return {a.X, a.Y, b.X, b.Y};
}

// --- Geometry ---

double TKRReportPageCustom::GetZoom() {
  if (FZoomMode == zmFixed) return FZoom;
  if (FZoomMode != zmWholePage && FZoomMode != zmPageWidth) return 1.0;
  const plat::TRect content = GetContentRect();
  const double w = std::max(0, content.Width());
  const double h = std::max(0, content.Height());
  // Leaves 20 pixels free for both sides together. A content width of 820, a page of 2000 units
  // and a unit scale of 0.5 give 800 / 1000 = 0.8.
  const double byWidth = (w - 20) / (FPageSize.cx * FUnitScaleX);
  if (FZoomMode == zmPageWidth) return byWidth;
  // The smaller of the two factors is taken, so that neither dimension of the sheet exceeds the
  // view.
  return std::min(byWidth, (h - 20) / (FPageSize.cy * FUnitScaleY));
}

void TKRReportPageCustom::UpdateScale() {
  const double zoom = GetZoom();
  FScaleX = zoom * FUnitScaleX;
  FScaleY = zoom * FUnitScaleY;
  // The grid follows every scale change, also those of a fitting zoom mode on resizes.
  UpdateGridStep();
}

void TKRReportPageCustom::UpdateGridStep() {
  std::int32_t step = 1;
  // A zero or unusable scale would never reach 4 pixels: stop at a step far past any page.
  while ((step * FScaleX < 4 || step * FScaleY < 4) && step < (1 << 28)) {
    if (step == 1) step = 2;
    else if (step == 2) step = 5;
    else if (step == 10) step = 25;
    else step *= 2;
  }
  FGridStep = step;
}

plat::TSize TKRReportPageCustom::SheetPixelSize() {
  const double zoom = GetZoom();
  return {PageRoundEven(zoom * FPageSize.cx * FUnitScaleX), PageRoundEven(zoom * FPageSize.cy * FUnitScaleY)};
}

// Stores the sheet's client rectangle in FPageRect as well as returning it, so it has to run after
// a scroll, resize or scale change before coordinates are converted; PaintContent does so on each
// paint.
const plat::TRect& TKRReportPageCustom::ComputePageRect() {
  const plat::TRect content = ClientPanel()->GetContentRect();
  const std::int32_t cw = std::max(0, content.Width());
  const std::int32_t ch = std::max(0, content.Height());
  const plat::TSize sheet = SheetPixelSize();
  std::int64_t left, top;
  // A visible bar in fixed zoom rules out centring, because the position must then follow the bar.
  // Centred, a sheet of 800 in a view of 1000 starts at 100; scrolled by 50 with a margin of 20,
  // it starts at -30.
  if ((FPageOptions & rpoCenterHorz) && (!HorzScrollBar()->Visible() || FZoomMode != zmFixed)) {
    left = (std::int64_t{cw} - sheet.cx) / 2;
  } else {
    left = std::int64_t{FPageMargin} - HorzScrollBar()->Position();
  }
  if ((FPageOptions & rpoCenterVert) && (!VertScrollBar()->Visible() || FZoomMode != zmFixed)) {
    top = (std::int64_t{ch} - sheet.cy) / 2;
  } else {
    top = std::int64_t{FPageMargin} - VertScrollBar()->Position();
  }
  FPageRect = {ClampToCoord(left), ClampToCoord(top), ClampToCoord(left + sheet.cx),
               ClampToCoord(top + sheet.cy)};
  return FPageRect;
}

void TKRReportPageCustom::Recalculate() {
  if (IsDestroying()) return;
  const plat::TSize sheet = SheetPixelSize();
  // The scroll range covers the sheet and a margin on both sides, summed in 64 bits before
  // limiting.
  const plat::TSize content{ClampToCoord(std::int64_t{sheet.cx} + 2 * std::int64_t{FPageMargin}),
                            ClampToCoord(std::int64_t{sheet.cy} + 2 * std::int64_t{FPageMargin})};
  TKRPanelScroll* horz = HorzScrollBar();
  TKRPanelScroll* vert = VertScrollBar();
  // A fitting zoom mode keeps the bars of the axes it fits hidden.
  const bool scrollsHorz = FZoomMode == zmFixed;
  const bool scrollsVert = FZoomMode == zmFixed || FZoomMode == zmPageWidth;
  if (!scrollsHorz) horz->SetLayoutVisible(false);
  if (!scrollsVert) vert->SetLayoutVisible(false);
  ShowScrollBarsFor(content, scrollsHorz, scrollsVert);
  // Measured only after the bars were shown or hidden, since a bar takes room from the client
  // panel and the page sizes below must match what is left.
  const plat::TRect area = ClientPanel()->GetContentRect();
  horz->SetRange(content.cx);
  horz->SetPageSize(std::max(0, area.Width()));
  vert->SetRange(content.cy);
  vert->SetPageSize(std::max(0, area.Height()));
}

void TKRReportPageCustom::Scrolled(TKRCustomScrollBar* scrollBar, std::int32_t& newPosition) {
  // Old position minus new: going from 100 to 120 gives -20, which moves the content up or left by
  // 20 pixels.
  const std::int32_t delta = scrollBar->Position() - newPosition;
  if (delta == 0) return;
  const plat::TRect area = ClientPanel()->GetContentRect();
  const bool horizontal = scrollBar == HorzScrollBar();
  ScrollClient(area, horizontal ? delta : 0, horizontal ? 0 : delta);
  // The level panel is not scrolled here. Vertical steps add up until the next PaintContent moves
  // the panel once by their sum, together with the painted page.
  if (!horizontal) PendingLevelScroll += delta;
  if (FSelector) {
    const plat::TRect band = FSelector->GetRect();
    FSelector->SetRect(band.Offset(horizontal ? delta : 0, horizontal ? 0 : delta));
  }
}

void TKRReportPageCustom::Resize() {
  TKRScrollPanel::Resize();
  if (IsDestroying()) return;
  // The fitting zoom modes depend on the view's size, so the scale is renewed after the inherited
  // resize and before the scroll ranges.
  UpdateScale();
  Recalculate();
}

void TKRReportPageCustom::VisibleChanging() {
  TKRScrollPanel::VisibleChanging();
  // Visible still holds the old state here, so true means the page is being hidden. PaintContent
  // makes the bitmap again when it next needs one.
  if (Visible()) FBackBitmap.reset();  // about to be hidden
}

void TKRReportPageCustom::InvalidateContent() { InvalidateClient(); }

void TKRReportPageCustom::SetPageSize(plat::TSize size) {
  if (size == FPageSize) return;
  FPageSize = size;
  UpdateScale();
  Recalculate();
  RequestRealign(nullptr);
  InvalidateContent();
}

void TKRReportPageCustom::SetPrintRect(const plat::TRect& rect) {
  if (rect == FPrintRect) return;
  FPrintRect = rect;
  RequestRealign(nullptr);
  InvalidateContent();
}

void TKRReportPageCustom::SetOrientation(std::uint8_t value) {
  if (value == FOrientation) return;
  FOrientation = value;
  // Both values are copied first because SetPageSize overwrites the page size that the margins are
  // measured from.
  const plat::TSize old = FPageSize;
  const plat::TRect print = FPrintRect;
  SetPageSize({old.cy, old.cx});
  // The left and top edges stay and the right and bottom margins keep their widths. A page of 2100
  // x 2970 with a print rectangle ending at 2000, 2870 becomes 2970 x 2100 with one ending at
  // 2870, 2000: both margins are still 100.
  SetPrintRect({print.Left, print.Top, FPageSize.cx - (old.cx - print.Right),
                FPageSize.cy - (old.cy - print.Bottom)});
  UpdateScale();
  RequestRealign(nullptr);
}

// Sets the zoom used in the fixed mode. In a fitting mode GetZoom goes on deriving the value from
// the view, and the one stored here waits for the return to fixed zoom.
void TKRReportPageCustom::SetScale(double zoom) {
  if (zoom == FZoom) return;
  FZoom = zoom;
  UpdateScale();
  UpdateGridStep();
  Recalculate();
  InvalidateContent();
  InvalidateLevelPanel();
}

void TKRReportPageCustom::SetZoomMode(std::uint8_t mode) {
  if (mode == FZoomMode) return;
  FZoomMode = mode;
  UpdateScale();
  // The scroll bars depend on the mode: a fitting mode shows fewer of them.
  Recalculate();
  InvalidateContent();
}

void TKRReportPageCustom::SetUnitScale(double x, double y) {
  if (x == FUnitScaleX && y == FUnitScaleY) return;
  FUnitScaleX = x;
  FUnitScaleY = y;
  UpdateScale();
  UpdateGridStep();
  Recalculate();
  InvalidateContent();
  InvalidateLevelPanel();
}

void TKRReportPageCustom::SetPageMargin(std::int32_t pixels) {
  if (pixels == FPageMargin) return;
  FPageMargin = pixels;
  Recalculate();  // the scroll ranges hold the margins
  InvalidateContent();
}

void TKRReportPageCustom::SetPageOptions(std::uint8_t options) {
  if (options == FPageOptions) return;
  FPageOptions = options;
  InvalidateContent();
}

TKRTextContainer* TKRReportPageCustom::HeaderText(int index, bool create) {
  // A lookup with a bad index just finds nothing, but creation reports an index error. The bound
  // also keeps a stray index from growing the list without limit.
  if (index < 0 || index > 255) {
    if (!create) return nullptr;
    plat::TList::Error(plat::TList::SListIndexError, index);
  }
  if (index < static_cast<int>(FHeaderTexts.size()) && FHeaderTexts[index]) {
    return FHeaderTexts[index].get();
  }
  if (!create) return nullptr;
  // Slots skipped by the growth stay null, so users of the list test each entry, as
  // PaintMarginTexts does.
  if (index >= static_cast<int>(FHeaderTexts.size())) FHeaderTexts.resize(index + 1);
  auto text = std::make_unique<TKRTextContainer>();
  auto* font = new plat::TFont();
  font->SetName("Arial");
  font->SetSize(8);
  text->SetFont(font);
  text->OwnsFont = true;
  text->SetMargins({0, 0, 0, 0});
  // Slots 0 to 2 sit above the printable area at its top edge, left, centre and right; slots 3 to
  // 5 hang below its bottom edge in the same order. Slots from 6 on get no alignment, and
  // PaintMarginTexts does not draw them.
  static constexpr TTextStyle kSlotStyles[6] = {
      tsVertAlignBottom | tsHorizAlignLeft, tsVertAlignBottom | tsHorizAlignCenter,
      tsVertAlignBottom | tsHorizAlignRight, tsVertAlignTop | tsHorizAlignLeft,
      tsVertAlignTop | tsHorizAlignCenter,   tsVertAlignTop | tsHorizAlignRight};
  text->SetTextStyle(index < 6 ? kSlotStyles[index] : 0);
  // Attached last, so setting the font, margins and style above triggers no repaint through it.
  text->OnChange = [this](TKRCustomContainer*) { InvalidateContent(); };
  FHeaderTexts[index] = std::move(text);
  return FHeaderTexts[index].get();
}

// --- Realignment ---

void TKRReportPageCustom::RequestRealign(TKRReportItem* item) {
  if (UpdateCount != 0 || RealignSuspended) {
    // Only a flag is kept, not the item that asked, so any number of requests during an update
    // collapse into one pending realignment.
    RealignPending = true;
    return;
  }
  RealignItems(item);
  // Cleared only after success: if RealignItems throws, a realignment that was pending before
  // stays pending.
  RealignPending = false;
}

void TKRReportPageCustom::RealignAll() {
  TKRCustomPanel* host = ClientPanel();
  // Each DisableAlign needs its EnableAlign, on the failure path too, or the client panel would
  // stay blocked from aligning.
  host->DisableAlign();
  try {
    RealignItems(nullptr);
    std::function<void(TKRReportItem*)> walk = [&](TKRReportItem* item) {
      // The update bracket holds back realignments that setting the children's bounds would
      // request. The pending flag is cleared before EndUpdate, as the item has just been
      // realigned.
      item->BeginUpdate();
      try {
        item->RealignItems(nullptr);
        item->SetRealignPending(false);
      } catch (...) {
        item->EndUpdate();
        throw;
      }
      item->EndUpdate();
      // Children follow their parent, so they are laid out within bounds that are already final.
      for (int i = 0; i < item->GetChildCount(); ++i) walk(item->GetChild(i));
    };
    for (int i = 0; i < GetItemCount(); ++i) walk(GetItem(i));
    RealignPending = false;
  } catch (...) {
    host->EnableAlign();
    throw;
  }
  host->EnableAlign();
}

// Stacks the panels by type and, within a type, in list order, giving each the full printable
// width and its present height. From a print rectangle of 100 to 2800, a top run title of 50 takes
// 100 to 150 and a bottom run title of 60 takes 2740 to 2800; the header starts at 150. The two
// stacks are not checked against each other, so long content can run into the bottom titles.
void TKRReportPage::RealignItems(TKRReportItem* changed) {
  const plat::TRect print = PrintRect();
  std::int32_t top = print.Top;
  std::int32_t bottom = print.Bottom;
  static constexpr TReportPanelType kOrder[] = {rptTopRunTitle, rptBottomRunTitle, rptHeader,
                                                rptMain,        rptFirstFooter,    rptFooter};
  for (TReportPanelType type : kOrder) {
    for (int i = 0; i < GetItemCount(); ++i) {
      auto* panel = dynamic_cast<TKRReportPanel*>(GetItem(i));
      if (!panel || panel->PanelType() != type) continue;
      const std::int32_t height = std::max(0, panel->Bounds().Height());
      if (type == rptBottomRunTitle) {
        // Bottom titles are stacked upwards, so the first in the list ends up lowest.
        bottom -= height;
        panel->SetBoundsRect({print.Left, bottom, print.Right, bottom + height});
        panel->SetPanelSides(fsTop);
      } else {
        panel->SetBoundsRect({print.Left, top, print.Right, top + height});
        top += height;
        panel->SetPanelSides(fsBottom);
      }
    }
  }
}

// --- Parts ---

void TKRReportPageCustom::InvalidateLevelPanel() {
  if (FLevelPanel && FLevelPanel->Visible()) FLevelPanel->Invalidate();
}

TKRReportForm* TKRReportPageCustom::FindReportForm() {
  // Only a successful search is remembered. A page asked before it is placed in a form looks again
  // the next time.
  if (!FReportFormLooked) {
    for (plat::TWinControl* p = Parent(); p; p = p->Parent()) {
      if (auto* form = dynamic_cast<TKRReportForm*>(p)) {
        FReportForm = form;
        break;
      }
    }
    FReportFormLooked = FReportForm != nullptr;
  }
  return FReportForm;
}

// --- Persistence ---

void TKRReportPageCustom::SaveToMaker(TObjMaker& maker) {
  TKRScrollPanel::SaveToMaker(maker);
  TComponentSaver saver(&maker);
  saver.WriteValue("Orientation", IntegerToCell(FOrientation));
  saver.WriteValue("PageSize", PointToCell({FPageSize.cx, FPageSize.cy}));
  saver.WriteValue("PrintSpace", RectToCell({FPrintRect.Left, FPrintRect.Top, FPrintRect.Right, FPrintRect.Bottom}));
}

void TKRReportPageCustom::LoadFromMaker(TObjMaker& maker) {
  TKRScrollPanel::LoadFromMaker(maker);
  // A loaded 0x808080, the gray the constructor gives the area around the sheet, is replaced by
  // white, the default sheet colour.
  if (Color() == 0x808080) SetColor(0xFFFFFF);
  TComponentSaver saver(&maker);
  // Orientation has to be read first: SetOrientation swaps the page's current size and adapts its
  // print rectangle. The stored size and print rectangle, already in their final orientation, then
  // replace that result; read earlier, they would be swapped once more.
  if (PCell cell = saver.ReadValue("Orientation")) {
    SetOrientation(static_cast<std::uint8_t>(CellToInteger(cell)));
  }
  if (PCell cell = saver.ReadValue("PageSize")) {
    const TPoint p = CellToPoint(cell);
    SetPageSize({p.X, p.Y});
  }
  if (PCell cell = saver.ReadValue("PrintSpace")) {
    const TRect r = CellToRect(cell);
    SetPrintRect({r.Left, r.Top, r.Right, r.Bottom});
  }
}

// --- Painting ---

void TKRReportPageCustom::PaintContent(plat::TCanvas& target) {
  const plat::TRect clip = target.ClipRect();
  plat::TCanvas* canvas = &target;
  if (DoubleBuffered) {
    const plat::TRect client = ClientPanel()->ClientRect();
    if (!FBackBitmap) FBackBitmap = std::make_unique<plat::TBitmap>();
    if (FBackBitmap->Width() != client.Width() || FBackBitmap->Height() != client.Height()) {
      FBackBitmap->SetSize(std::max(0, client.Width()), std::max(0, client.Height()));
    }
    canvas = &FBackBitmap->Canvas();
    // The bitmap's canvas outlives a paint, so the previous clip is dropped before the new one is
    // set.
    canvas->RemoveClip();
    canvas->ClipToRect(clip);
  }
  // Comes before any drawing, because the conversions of the print rectangle and the items below
  // read the FPageRect it stores.
  const plat::TRect sheet = ComputePageRect();
  const plat::TRect area = ClientPanel()->ClientRect();

  // The background around the sheet, band by band.
  canvas->Brush.Style = plat::bsSolid;
  canvas->Brush.Color = BackgroundColor;
  // Left and right bands run the full height and the top and bottom ones fill the gap between
  // them, so none of the four covers the sheet. A band is empty where the sheet reaches past the
  // view.
  const plat::TRect bands[4] = {
      {area.Left, area.Top, sheet.Left, area.Bottom},
      {sheet.Left, area.Top, sheet.Right, sheet.Top},
      {sheet.Left, sheet.Bottom, sheet.Right, area.Bottom},
      {sheet.Right, area.Top, area.Right, area.Bottom}};
  for (const plat::TRect& band : bands) {
    if (!band.IsEmpty() && !plat::IntersectRect(band, clip).IsEmpty()) canvas->FillRect(band);
  }

  // The sheet and its shadow.
  canvas->Brush.Color = Color();
  if (FPageOptions & rpoBorder) {
    canvas->Pen = plat::TPen{};
    canvas->Pen.Color = 0;
    canvas->Rectangle(sheet);
  } else {
    canvas->FillRect(sheet);
  }
  if (FPageOptions & rpoShadow) {
    canvas->Brush.Color = 0;
    // The shadow lies 4 pixels right and down. It is drawn after the bands, which would otherwise
    // cover it; this strip includes the corner, so the next one stops at the sheet's right edge.
    canvas->FillRect({sheet.Right, sheet.Top + 4, sheet.Right + 4, sheet.Bottom + 4});
    canvas->FillRect({sheet.Left + 4, sheet.Bottom, sheet.Right, sheet.Bottom + 4});
  }

  PaintUnderlay(*canvas, clip);
  if (FPageOptions & rpoGrid) PaintGrid(*canvas, clip);
  if (FPageOptions & rpoPrintRect) {
    // Grown by a pixel so that the dotted frame runs just outside the printable area and the items
    // do not paint over it there.
    const plat::TRect print = PageRectToClient(FPrintRect).Inflate(1, 1);
    canvas->Pen = plat::TPen{};
    canvas->Pen.Color = 0x808080;
    canvas->Pen.Style = plat::psDot;
    // Drawn as one chain of lines rather than a rectangle: the dots then keep their places
    // whatever part of the page a paint covers, so scrolled pixels meet repainted ones.
    canvas->MoveTo(print.Left, print.Top);
    canvas->LineTo(print.Right - 1, print.Top);
    canvas->LineTo(print.Right - 1, print.Bottom - 1);
    canvas->LineTo(print.Left, print.Bottom - 1);
    canvas->LineTo(print.Left, print.Top);
  }
  PaintMarginTexts(*canvas);
  PaintItems(*canvas, clip, true);

  if (DoubleBuffered) {
    canvas->RemoveClip();
    // Only the clip is copied, since the rest of the bitmap was not drawn in this pass.
    target.BitBlt(clip.Left, clip.Top, clip.Width(), clip.Height(), *canvas, clip.Left, clip.Top);
  }
  if (PendingLevelScroll != 0 && FLevelPanel && FLevelPanel->Visible()) {
    if (FLevelPanel->HandleAllocated()) {
      plat::ScrollWindow(FLevelPanel->HandleIfAllocated(), 0, PendingLevelScroll, nullptr, nullptr);
    }
    // Reset even when the panel has no window yet, so the same distance is not applied again by
    // the next paint.
    PendingLevelScroll = 0;
  }
}

void TKRReportPageCustom::PaintMarginTexts(plat::TCanvas& canvas) {
  if (FHeaderTexts.empty()) return;
  const plat::TRect sheet = FPageRect;
  const plat::TRect print = PageRectToClient(FPrintRect);
  // Pixels per inch of the sheet at the present zoom, so the texts grow and shrink with the page.
  const std::int32_t ppi = PageRoundEven(GetZoom() * FUnitScaleY * kPageUnitsPerInch);
  for (int slot = 0; slot < 6 && slot < static_cast<int>(FHeaderTexts.size()); ++slot) {
    TKRTextContainer* text = FHeaderTexts[slot].get();
    if (!text) continue;
    const plat::TRect box = slot < 3 ? plat::TRect{print.Left, sheet.Top, print.Right, print.Top}
                                     : plat::TRect{print.Left, print.Bottom, print.Right, sheet.Bottom};
    plat::TFont* font = text->Font();
    if (font) {
      // The point size follows the page scale; the font's own change is not a content change.
      auto handler = text->OnChange;
      // With the handler attached, the font change below would invalidate the page from within its
      // own painting, and each paint would call for the next.
      text->OnChange = nullptr;
      // The point size is read before the resolution changes and set again after it, so the text
      // keeps its points at the new resolution. The resolution is at least 1, however small the
      // zoom.
      const std::int32_t points = font->Size();
      font->SetPixelsPerInch(std::max(1, ppi));
      font->SetSize(points);
      text->OnChange = handler;
      canvas.Pen = plat::TPen{};
      canvas.Pen.Color = font->Color();
    }
    canvas.Brush.Style = plat::bsClear;
    text->Paint(canvas, box);
  }
}

void TKRReportPageCustom::PaintGrid(plat::TCanvas& canvas, const plat::TRect& clip) {
  const plat::TRect print = PageRectToClient(FPrintRect);
  const std::uint8_t gray = ColorToGray(Color());
  // Every tenth line stands out most, the fifth between them less, the others least. Lines are
  // lighter on a dark sheet and darker on a light one: on white, the strongest has 255 - 30 = 225
  // in each channel.
  auto lineColor = [&](int counter) {
    const int amount = counter == 0 ? 30 : counter == 5 ? 20 : 10;
    const int delta = gray <= 128 ? amount : -amount;
    const plat::TColor c = Color();
    const int r = ClampByte(static_cast<int>(c & 0xFF) + delta);
    const int g = ClampByte(static_cast<int>((c >> 8) & 0xFF) + delta);
    const int b = ClampByte(static_cast<int>((c >> 16) & 0xFF) + delta);
    return static_cast<plat::TColor>(r | (g << 8) | (b << 16));
  };
  const double stepX = FGridStep * FScaleX;
  const double stepY = FGridStep * FScaleY;
  canvas.Pen = plat::TPen{};
  // Lines run from the printable edge; the walk starts just before the clip rectangle (the
  // colour counter is that of the line's number), so a huge sheet costs only what is painted.
  auto lines = [&](std::int32_t origin, double first, double step, std::int32_t end,
                   std::int32_t clipFrom, std::int32_t clipTo, auto&& draw) {
    // A step that is zero, negative, infinite or NaN would never carry the walk to its end.
    if (!(step > 0) || !std::isfinite(step)) return;
    const double skip = std::floor((clipFrom - (origin + first)) / step) - 1;
    // Limited before the cast, as a double beyond the 64-bit range cannot be converted.
    const std::int64_t from = skip > 0 ? static_cast<std::int64_t>(std::min(skip, 1e15)) : 0;
    for (std::int64_t k = from;; ++k) {
      const std::int32_t at =
          ClampToCoord(std::int64_t{origin} + PageRoundEven(first + static_cast<double>(k) * step));
      if (at >= end || at >= clipTo) break;
      if (at >= clipFrom) draw(at, lineColor(static_cast<int>(k % 10)));
    }
  };
  lines(FPageRect.Left, FPrintRect.Left * FScaleX, stepX, print.Right, clip.Left, clip.Right,
        [&](std::int32_t x, plat::TColor color) {
          canvas.Pen.Color = color;
          canvas.MoveTo(x, print.Top);
          canvas.LineTo(x, print.Bottom);
        });
  lines(FPageRect.Top, FPrintRect.Top * FScaleY, stepY, print.Bottom, clip.Top, clip.Bottom,
        [&](std::int32_t y, plat::TColor color) {
          canvas.Pen.Color = color;
          canvas.MoveTo(print.Left, y);
          canvas.LineTo(print.Right, y);
        });
}

void TKRReportPageCustom::PaintItems(plat::TCanvas& canvas, const plat::TRect& clip, bool marks) {
  // Items are drawn in the first pass, cut off at the sheet. Selection marks follow in a second
  // pass without that cut, so no later item covers them and they may reach over the sheet's edge.
  for (int pass = 1; pass <= (marks ? 2 : 1); ++pass) {
    if (pass == 1) {
      canvas.RemoveClip();
      canvas.ClipToRect(clip);
      canvas.IntersectClipRect(FPageRect);
    }
    std::function<void(TKRReportItem*)> walk = [&](TKRReportItem* item) {
      // An invisible item hides its whole subtree, since the walk does not go on to its children.
      if (!item->Properties()->IsVisible()) return;
      // Renewed on each walk because scrolling and zooming change it. ItemAt and the grip tests
      // run between paints, so they should not be expected to refresh it themselves.
      item->SetPixelRect(ItemClientRect(item));
      if (!plat::IntersectRect(item->GetInvalidRect(), clip).IsEmpty()) {
        if (pass == 1) {
          item->Paint(canvas, clip);
        } else if (item->Selected()) {
          item->PaintSelectionMarks(canvas, clip);
        }
      }
      for (int i = 0; i < item->GetChildCount(); ++i) walk(item->GetChild(i));
    };
    try {
      for (int i = 0; i < GetItemCount(); ++i) walk(GetItem(i));
    } catch (...) {
      // The first pass narrows the clip to the sheet; it is put back here so that the caller gets
      // its canvas with the clip it passed in.
      canvas.RemoveClip();
      canvas.ClipToRect(clip);
      throw;
    }
    if (pass == 1) {
      canvas.RemoveClip();
      canvas.ClipToRect(clip);
    }
  }
}

// --- Hit test ---

TKRReportItem* TKRReportPageCustom::ItemAt(plat::TPoint point) {
  TKRReportItem* result = nullptr;
  std::function<void(TKRReportItem*)> search = [&](TKRReportItem* item) {
    for (int i = 0; i < item->GetChildCount(); ++i) {
      TKRReportItem* child = item->GetChild(i);
      if (!child->Properties()->IsVisible() || !child->GetPaintRect().Contains(point)) continue;
      if (child->Selectable) result = child;
      search(child);
    }
  };
  for (int i = 0; i < GetItemCount(); ++i) {
    TKRReportItem* item = GetItem(i);
    if (!item->Properties()->IsVisible() || !item->GetPaintRect().Contains(point)) continue;
    if (item->Selectable) result = item;
    search(item);
  }
  // Grips of selected items take precedence over what lies beneath. They are tested without asking
  // whether the item contains the point, since a grip may stick out of its item.
  std::function<void(TKRReportItem*)> grips = [&](TKRReportItem* item) {
    if (!item->Properties()->IsVisible()) return;
    if (item->Selected() && item->HitTestGrips(point) != 0) result = item;
    for (int i = 0; i < item->GetChildCount(); ++i) grips(item->GetChild(i));
  };
  for (int i = 0; i < GetItemCount(); ++i) grips(GetItem(i));
  return result;
}

// --- TKRReportForm ---

namespace {
// The percentage is stored with the list entry, so ZoomSelected reads the number and does not
// parse the text.
struct TZoomChoice {
  const char* Text;
  std::int32_t Percent;
};
constexpr TZoomChoice kZoomChoices[] = {{"2000 %", 2000}, {"1000 %", 1000}, {"500 %", 500},
                                        {"200 %", 200},   {"150 %", 150},   {"100%", 100},
                                        {"75 %", 75},     {"50 %", 50},     {"25 %", 25},
                                        {"10 %", 10}};
}  // namespace

TKRReportForm::TKRReportForm(plat::TComponent* owner) : TKRForm(owner) {
  auto makeAction = [this](const char* caption, const char* image) {
    auto* action = new TKRAction(this);
    action->SetCaption(caption);
    action->SetHint(caption);
    action->SetImageAddr(image);
    action->SetShortCut(0);
    return action;
  };
  NewPageAction = makeAction("Новая страница", "list::::add");
  InsertPageAction = makeAction("Вставить страницу", "list::::arrows\\down");
  DeletePageAction = makeAction("Удалить страницу", "list::::delete");
  PagePropertiesAction = makeAction("Свойства страницы", "list::::view");

  TLayoutSaver saver;
  LayoutBegin(ClientPanel(), loVertical, 0, 0);
  LayoutPush();
  // The tool row takes the height it needs; the pages take the rest.
  LayoutBeginNested(loHorizontal, 0, 0)->SetVertPolicy(spMinimum);
  TKRToolBar* bar = LayoutAddToolBar(false, tbkNormal, 0);
  for (TKRAction* action :
       {NewPageAction, InsertPageAction, DeletePageAction, PagePropertiesAction}) {
    bar->AddActionButton(action);
  }
  FZoomBox = LayoutAddControl<TKRComboBox>();
  FZoomBox->SetWidth(50);
  FZoomBox->SetLayoutWidth(100);
  FZoomBox->SetHorzPolicy(spHint);
  FZoomBox->SetHint("Масштаб");
  FZoomBox->SetShowHint(true);
  for (const TZoomChoice& choice : kZoomChoices) FZoomBox->AddItem(choice.Text, "", choice.Percent);
  FZoomBox->SelectByData(100);
  FStatusLabel = LayoutAddControl<TKRLabel>();
  FStatusLabel->Text().SetTextStyle(tsVertAlignCenter | tsHorizAlignRight | tsWordWrap);
  FStatusLabel->SetFrameWidth(0);
  LayoutPop();
  FPages = LayoutAddControl<TKRTabControl>();
  FPages->SetFrame(fsSunken);

  // The handlers are attached at the end: the zoom selected while building must not reach
  // ZoomSelected.
  FPages->OnChange = [this](TObject*) { ActivePageChanged(); };
  FZoomBox->OnChange = [this](TObject*) { ZoomSelected(); };
}

TKRReportForm::~TKRReportForm() = default;

TKRCustomPanel* TKRReportForm::GetChildHost() {
  // Until the tab control exists, children go to the form's ordinary host; afterwards they become
  // its pages.
  return FPages ? static_cast<TKRCustomPanel*>(FPages) : TKRForm::GetChildHost();
}

TKRReportPageCustom* TKRReportForm::ActivePage() const {
  return FPages ? dynamic_cast<TKRReportPageCustom*>(FPages->ActivePage()) : nullptr;
}

void TKRReportForm::ActivePageChanged() {
  TKRReportPageCustom* page = ActivePage();
  if (!page) return;
  auto handler = std::move(FZoomBox->OnChange);
  // The box is silenced while it takes over the page's zoom; otherwise the selection would call
  // ZoomSelected and write a percentage rounded to whole numbers back to the page. A moved-from
  // handler has no defined content, hence the explicit nullptr.
  FZoomBox->OnChange = nullptr;
  try {
    FZoomBox->SelectByData(PageRoundEven(page->Zoom() * 100));
  } catch (...) {
    FZoomBox->OnChange = std::move(handler);
    throw;
  }
  FZoomBox->OnChange = std::move(handler);
}

void TKRReportForm::ZoomSelected() {
  TKRReportPageCustom* page = ActivePage();
  if (!page || !FZoomBox->Selected()) return;
  const std::intptr_t percent = FZoomBox->GetSelectedData();
  // A percentage of 150 becomes 1.5, and negative data counts as 100 %. SetScale ignores an
  // unchanged value.
  page->SetScale(percent < 0 ? 1.0 : percent / 100.0);
}

void TKRReportForm::SetStatusText(const std::string& text) {
  FStatusLabel->Text().SetText(text);
  FStatusLabel->Invalidate();
  // Paints the label at once instead of waiting for the next paint message, so the coordinates
  // keep up with a running drag.
  FStatusLabel->Update();
}

std::string TKRReportForm::StatusText() const { return FStatusLabel->Text().Text(); }

}  // namespace kr
