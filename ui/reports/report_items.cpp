/*
 * Implements the items a report page is built from: a tree of rectangles whose bounds are kept
 * relative to their parents, plus a label with text and picture and a panel with a caption. A
 * change of bounds repaints the old and new places, realigns the item's children and then notifies
 * the parent, which may place the item again through PlaceReportChild. BeginUpdate, EndUpdate and
 * the pending flag they share hold such requests back and stop the two directions from calling
 * each other endlessly. Painting, grips and hit tests work on a cached pixel rectangle that the
 * invalidating methods refresh from the page. Parent changes arrive as a pair of calls, one before
 * and one after, which move the item between lists.
 */
#include "ui/reports/report_items.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <set>

#include "foundation/base/errors.h"
#include "foundation/base/flag_scope.h"
#include "foundation/cells/cell.h"
#include "platform/gui/input.h"
#include "storage/base/component_saver.h"
#include "ui/controls/edit.h"
#include "ui/reports/report_mover.h"
#include "ui/reports/report_page.h"

namespace kr {

namespace {

// The change kinds that PropertiesChanging and PropertiesChanged act on; other kinds pass through
// without effect.
constexpr std::uint8_t kItemParentChange = 0;
constexpr std::uint8_t kItemVisibleChange = 3;

// In the default rounding mode ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. The
// result must fit 32 bits, which is why GetFramePixelWidth clamps its value before the call.
std::int32_t RoundHalfEven(double value) { return static_cast<std::int32_t>(std::lrint(value)); }

// Bounds may be stored inverted, with Right left of Left; layout and measuring take such a size as
// 0.
std::int32_t NonNegative(std::int32_t value) { return value < 0 ? 0 : value; }

// Pixels per inch for a drawing at the pixels per page unit; at least 1, so that a tiny zoom
// never gives a font a resolution of 0.
std::int32_t FontResolution(double pixelsPerUnit) {
  return std::max(1, RoundHalfEven(pixelsPerUnit * kPageUnitsPerInch));
}

// The sides each grip moves: left, top, right, bottom, then the corners from the top-left on.
constexpr std::uint8_t kGripSides[8] = {1, 2, 4, 8, 3, 6, 12, 9};

// The comparisons are strict, so rectangles that merely touch do not meet, and an empty or
// inverted one meets nothing.
bool RectsMeet(const plat::TRect& a, const plat::TRect& b) {
  return std::max(a.Left, b.Left) < std::min(a.Right, b.Right) &&
         std::max(a.Top, b.Top) < std::min(a.Bottom, b.Bottom);
}

// The client panel of the page when it has a window to paint into.
plat::TWinControl* PageWindow(TKRReportPageCustom* page) {
  if (!page) return nullptr;
  auto* client = page->ClientPanel();
  if (!client || !client->HandleAllocated()) return nullptr;
  return client;
}

// Switches a container's change announcements off for a drawing that changes it temporarily.
class TMuteContainer {
 public:
  // The container must outlive this object, since the destructor writes the saved handler back
  // into it.
  explicit TMuteContainer(TKRCustomContainer& container)
      : FContainer(container), FSaved(std::move(container.OnChange)) {
    // A moved-from std::function is left in an unspecified state, so it is emptied explicitly;
    // otherwise the old handler might still be called.
    container.OnChange = nullptr;
  }
  // A handler assigned to the container in the meantime is overwritten here.
  ~TMuteContainer() { FContainer.OnChange = std::move(FSaved); }
  // A second owner of the saved handler would write to OnChange a second time, possibly with an
  // empty function.
  TMuteContainer(const TMuteContainer&) = delete;
  TMuteContainer& operator=(const TMuteContainer&) = delete;

 private:
  TKRCustomContainer& FContainer;
  std::function<void(TKRCustomContainer*)> FSaved;
};

// Dash patterns of a geometric pen, in multiples of its width (on, off, on, off ...).
std::vector<int> DashPattern(TFrameStyle style) {
  switch (style) {
    case fsDot:
      return {1, 1};
    case fsDash:
      return {3, 1};
    case fsLongDash:
      return {3, 1, 1, 1, 1, 1};  // dash-dot-dot
    case fsDashDot:
      return {3, 1, 1, 1};
    // An empty pattern stands for an unbroken line; GeometricLine then fills one band.
    default:
      return {};
  }
}

// One horizontal or vertical line of a geometric pen: a band `width` pixels thick centred on
// the line (the extra pixel of an even width goes right or down), square end caps that reach
// half the width past both ends, and the dash pattern scaled by the width. Axis-aligned lines
// with square caps meet as mitred corners. Only the dashes that meet the clip are filled, so a
// huge item or pen costs no more than the area drawn; the arithmetic is 64-bit for the same sake.
void GeometricLine(plat::TCanvas& canvas, plat::TPoint from, plat::TPoint to, std::int32_t width,
                   TFrameStyle style, plat::TColor color, const plat::TRect& clip) {
  // Widths of 0 and below are drawn as one pixel. A width of 4 on a vertical line at X 10 covers
  // the pixels 8 to 11, a width of 3 covers 9 to 11.
  const std::int64_t w = std::max(1, width);
  const std::int64_t before = w / 2;
  const bool horizontal = from.Y == to.Y;
  std::int64_t a = horizontal ? std::min(from.X, to.X) : std::min(from.Y, to.Y);
  std::int64_t b = horizontal ? std::max(from.X, to.X) : std::max(from.Y, to.Y);
  a -= before;
  // For width 3 a line from 10 to 20 becomes the half-open range 9 to 22: the cap adds one pixel
  // at both ends.
  b += w - before;  // exclusive end: the end pixel plus the cap
  const std::int64_t across = std::int64_t{horizontal ? from.Y : from.X} - before;
  // The clip is split into its extent along the line, which cuts the dashes, and its extent across
  // it, which cuts the thickness once for the whole line.
  const std::int64_t clipFrom = horizontal ? clip.Left : clip.Top;
  const std::int64_t clipTo = horizontal ? clip.Right : clip.Bottom;
  const std::int64_t acrossFrom = horizontal ? clip.Top : clip.Left;
  const std::int64_t acrossTo = horizontal ? clip.Bottom : clip.Right;
  const std::int64_t bandFrom = std::max(across, acrossFrom);
  const std::int64_t bandTo = std::min(across + w, acrossTo);
  if (bandFrom >= bandTo) return;
  const auto band = [&](std::int64_t s, std::int64_t e) {
    s = std::max(s, clipFrom);
    e = std::min(e, clipTo);
    if (s >= e) return;
    // The narrowing loses nothing: by now both coordinates lie within the clip, whose own values
    // are 32-bit.
    const auto i32 = [](std::int64_t v) { return static_cast<std::int32_t>(v); };
    const plat::TRect r = horizontal
                              ? plat::TRect{i32(s), i32(bandFrom), i32(e), i32(bandTo)}
                              : plat::TRect{i32(bandFrom), i32(s), i32(bandTo), i32(e)};
    canvas.FillRect(r);
  };
  canvas.Brush.Color = color;
  canvas.Brush.Style = plat::bsSolid;
  const std::vector<int> pattern = DashPattern(style);
  if (pattern.empty()) {
    band(a, b);
    return;
  }
  std::int64_t period = 0;
  // With fsDashDot and width 2 the period is (3+1+1+1)*2 = 12 pixels. A line that starts at 5 with
  // the clip at 100 skips 95/12*12 = 84 pixels and is walked from 89 on, at the start of a period
  // as before.
  for (int part : pattern) period += part * w;
  std::int64_t pos = a;
  // Whole periods before the clip are stepped over at once; the phase stays the same.
  if (clipFrom > pos) pos += (clipFrom - pos) / period * period;
  const std::int64_t end = std::min(b, clipTo);
  std::size_t i = 0;
  while (pos < end) {
    const std::int64_t len = pattern[i % pattern.size()] * w;
    // Even entries are dashes and odd ones gaps. This holds across repeats because the patterns
    // have an even number of entries; an odd count would swap dashes and gaps in every second
    // period. The last dash is cut at the end of the line.
    if (i % 2 == 0) band(pos, std::min(b, pos + len));
    pos += len;
    ++i;
  }
}

}  // namespace

// --- TRepItemList ---

TKRReportItem* TRepItemList::GetItem(int index) const {
  // The lists are filled and searched with TObject pointers, so an entry is read back as a TObject
  // before the downcast. Code that adds or looks up an item must cast the same way.
  return static_cast<TKRReportItem*>(static_cast<TObject*>(Get(index)));
}

// --- TKRReportProps ---

void TKRReportProps::SaveToMaker(TObjMaker& maker) {
  // The properties object leaves the streaming to the item that owns it; with an owner of another
  // kind nothing is written.
  if (auto* item = dynamic_cast<TKRReportItem*>(Owner())) item->SaveTo(maker);
}

void TKRReportProps::LoadFromMaker(TObjMaker& maker) {
  if (auto* item = dynamic_cast<TKRReportItem*>(Owner())) item->LoadFrom(maker);
}

// --- TKRReportItem: creation ---

TKRReportItem::TKRReportItem()
    : FClickSignal(std::make_unique<TSignal>(this)),
      FBoundsSignal(std::make_unique<TSignal>(this)),
      FBoundsChangingSignal(std::make_unique<TSignal>(this)) {
  InitProperties();
}

// Detaches the item in an order in which each step still finds what it needs: children, selection,
// repaint, parent. The calls that reach the page or the parent swallow exceptions, since one
// leaving a destructor would end the program. The derived part is gone by now, so virtual calls
// made from here run this class's versions.
TKRReportItem::~TKRReportItem() {
  *FAlive = false;
  FDestroying = true;
  // Has no matching EndUpdate on purpose: with the count above 0, RequestRealign and NotifyParent
  // merely set the pending flag, so the dying item starts no layout of its own.
  BeginUpdate();
  FExpander.reset();
  // The children go first; each one detaches itself from a list that is no longer ours.
  if (auto children = std::move(FChildren)) children.reset();
  // Looked up while the parent link still exists; after SetParentObject(nullptr) the walk upwards
  // would find no page.
  TKRReportPageCustom* page = FPage ? FPage : GetPage();
  // A page being destroyed has told its listeners of the selection's end already.
  if (FSelected && page && page->Destroying()) FSelected = false;
  // Deselecting goes through the page's RemoveSelected, so that its selection does not go on
  // naming an item that is being freed.
  if (FSelected && page) {
    try {
      SetSelected(false);
    } catch (...) {
    }
  }
  if (page && !page->Destroying()) {
    try {
      Invalidate();
    } catch (...) {
    }
  }
  // Leaves the parent's list without being freed by it.
  if (ParentObject()) {
    try {
      SetParentObject(nullptr);
    } catch (...) {
    }
  }
}

// Gives a new item of the same class with default settings; nothing is copied from this one. A
// derived class has to override it, or a plain TKRReportItem comes out.
std::unique_ptr<TKRReportItem> TKRReportItem::Create() const {
  return std::make_unique<TKRReportItem>();
}

std::unique_ptr<TKRProperties> TKRReportItem::CreateProperties() {
  return std::make_unique<TKRReportProps>(this);
}

// --- Tree and order ---

void TKRReportItem::PropertiesChanging(std::uint8_t kind) {
  // Runs before the parent link changes, so ParentObject() is still the old parent, whose list has
  // to let the item go. PropertiesChanged does the counterpart with the new parent.
  if (kind != kItemParentChange) return;
  TObject* parent = ParentObject();
  if (auto* item = dynamic_cast<TKRReportItem*>(parent)) {
    item->RemoveChild(this);
  } else if (auto* page = dynamic_cast<TKRReportPageCustom*>(parent)) {
    // A page being destroyed is freeing its list itself.
    if (!page->Destroying()) page->RemoveItem(this);
  }
  // The page is looked up again under the new parent.
  FPage = nullptr;
}

// Runs after the change. Joining the new parent's list is what triggers the layout there, so an
// item must not be put into a list by hand in addition.
void TKRReportItem::PropertiesChanged(std::uint8_t kind) {
  if (kind == kItemParentChange) {
    TObject* parent = ParentObject();
    if (auto* item = dynamic_cast<TKRReportItem*>(parent)) {
      item->AddChild(this);
    } else if (auto* page = dynamic_cast<TKRReportPageCustom*>(parent)) {
      page->AddItem(this);
    }
  } else if (kind == kItemVisibleChange) {
    // Both directions are needed: the item's own children are laid out again, and the parent gets
    // the chance to place its children anew.
    RealignSelf();
    Invalidate();
  }
}

// The walk starts at the new parent itself, so an item given as its own parent is caught as well
// as one put under its descendant. A null parent skips the loop and simply detaches the item.
void TKRReportItem::SetParentObject(TObject* parent) {
  // The tree would become a ring that no page holds, and walking up it would never end.
  for (auto* up = dynamic_cast<TKRReportItem*>(parent); up; up = up->GetParentItem()) {
    if (up == this) RaiseError("Элемент отчета не может быть вложен сам в себя");
  }
  Properties()->SetParentObject(parent);
}

// The list is made with the first child, so FChildren stays null for an item that never had one
// and the readers have to check for that.
void TKRReportItem::AddChild(TKRReportItem* child) {
  if (!FChildren) FChildren = std::make_unique<TRepItemList>(omObject);
  FChildren->Add(static_cast<TObject*>(child));
  NotifyParent();
  RequestRealign(child);
  ItemsChanged();
}

void TKRReportItem::RemoveChild(TKRReportItem* child) {
  // Without a list (also while this item frees its children) there is nothing to take out.
  if (!FChildren) return;
  const int index = FChildren->IndexOf(static_cast<TObject*>(child));
  // Extracted rather than deleted: the child is either moving to another parent or already running
  // its own destructor.
  if (index >= 0) FChildren->ExtractAt(index);
  NotifyParent();
  RequestRealign(nullptr);
  ItemsChanged();
}

int TKRReportItem::GetChildCount() const { return FChildren ? FChildren->Count() : 0; }

TKRReportItem* TKRReportItem::GetChild(int index) const {
  // Without a list there is no valid index, so the request ends in the list's usual index error
  // rather than in a null access.
  if (!FChildren) plat::TList::Error(plat::TList::SListIndexError, index);
  return FChildren->GetItem(index);
}

TKRReportItem* TKRReportItem::GetParentItem() const {
  return dynamic_cast<TKRReportItem*>(ParentObject());
}

// Climbs through the parent items until it meets the page and caches it. A failed search is not
// cached, so an item whose tree is attached later still finds its page. Null means the chain ends
// without a page.
TKRReportPageCustom* TKRReportItem::GetPage() {
  if (FPage) return FPage;
  TObject* parent = ParentObject();
  while (parent) {
    if (auto* page = dynamic_cast<TKRReportPageCustom*>(parent)) {
      FPage = page;
      break;
    }
    auto* item = dynamic_cast<TKRReportItem*>(parent);
    if (!item) break;
    parent = item->ParentObject();
  }
  return FPage;
}

// The result may be null: for a detached item, and for a parent item whose list is not there, as
// while it frees its children.
TRepItemList* TKRReportItem::GetSiblingList() {
  TObject* parent = ParentObject();
  if (auto* item = dynamic_cast<TKRReportItem*>(parent)) return item->Children();
  if (auto* page = dynamic_cast<TKRReportPageCustom*>(parent)) return page->Items();
  return nullptr;
}

int TKRReportItem::GetIndex() {
  TRepItemList* list = GetSiblingList();
  return list ? list->IndexOf(static_cast<TObject*>(this)) : -1;
}

// The position matters to the layout, because siblings with the same order are stacked in list
// order; hence the notice to the parent. The new index is handed to Move without a range check
// here.
void TKRReportItem::SetIndex(int index) {
  TRepItemList* list = GetSiblingList();
  if (!list) return;
  const int current = list->IndexOf(static_cast<TObject*>(this));
  if (current < 0 || index == current) return;
  list->Move(current, index);
  NotifyParent();
}

void TKRReportItem::MoveLast() {
  if (TRepItemList* list = GetSiblingList()) SetIndex(list->Count() - 1);
}

// --- Geometry ---

plat::TRect TKRReportItem::GetLocalRect() const {
  return {0, 0, FBounds.Width(), FBounds.Height()};
}

// Adds up the origins from the item to its topmost ancestor. For an item at (10, 5) inside a panel
// at (100, 200), the point (1, 1) becomes (111, 206).
plat::TPoint TKRReportItem::ItemToPage(plat::TPoint point) const {
  for (const TKRReportItem* item = this; item; item = item->GetParentItem()) {
    point.X += item->FBounds.Left;
    point.Y += item->FBounds.Top;
  }
  return point;
}

plat::TPoint TKRReportItem::PageToItem(plat::TPoint point) const {
  const plat::TPoint origin = ItemToPage({0, 0});
  return {point.X - origin.X, point.Y - origin.Y};
}

// Inverted bounds give an empty rectangle at the item's origin, not a mirrored one.
plat::TRect TKRReportItem::GetAbsoluteRect() const {
  const plat::TPoint origin = ItemToPage({0, 0});
  return {origin.X, origin.Y, origin.X + NonNegative(FBounds.Width()),
          origin.Y + NonNegative(FBounds.Height())};
}

// The central way to change the bounds; the moving, loading and layout code all come through here.
// Equal bounds return at once, which also ends layout rounds that change nothing.
void TKRReportItem::SetBoundsRect(const plat::TRect& rect) {
  if (rect == FBounds) return;
  plat::TRect changing = rect;
  // The listeners get the address of a local copy packed into an integer, so it is valid only
  // during this call.
  FBoundsChangingSignal->Emit(reinterpret_cast<std::intptr_t>(&changing));
  // Called twice on purpose: before the assignment it marks the old place, after it the new one.
  // Without the first call the old image would stay on the page.
  Invalidate();
  FBounds = rect;
  Invalidate();
  // While updates are held, the children are left alone here; PlaceReportChild relies on that and
  // realigns them itself afterwards.
  if (FUpdateCount == 0) RequestRealign(nullptr);
  NotifyParent();
  BoundsChanged();
  if (TKRReportPageCustom* page = GetPage()) page->InvalidateLevelPanel();
}

// Takes page coordinates and turns them into the parent's: with the parent at (100, 200), {110,
// 220, 160, 240} becomes {10, 20, 60, 40}. OnBoundsChanging is asked here and not in
// SetBoundsRect, so layout and arrow keys do not pass through it.
void TKRReportItem::SetBoundsInPage(plat::TRect rect) {
  if (const TKRReportItem* parent = GetParentItem()) {
    const plat::TPoint origin = parent->ItemToPage({0, 0});
    rect = {rect.Left - origin.X, rect.Top - origin.Y, rect.Right - origin.X,
            rect.Bottom - origin.Y};
  }
  if (OnBoundsChanging) OnBoundsChanging(this, rect);
  SetBoundsRect(rect);
}

// The grips are derived from this rectangle, so the two are changed together.
void TKRReportItem::SetPixelRect(const plat::TRect& rect) {
  if (rect == FPixelRect) return;
  FPixelRect = rect;
  RebuildGrips();
}

// With a unit scale of 0.5, a frame width of 3 and zoom 1.5 the product is 4.5, which rounds to 4.
// Without a page, scale and zoom count as 1 and the same frame is 6 pixels wide.
std::int32_t TKRReportItem::GetFramePixelWidth() {
  TKRReportPageCustom* page = GetPage();
  const double pixels = page ? page->UnitScaleX() * 2.0 * FFrameWidth * page->GetZoom()
                             : 2.0 * FFrameWidth;
  // A stored width of any size gives a pen the window layer can hold.
  return RoundHalfEven(std::clamp(pixels, double{INT32_MIN}, double{INT32_MAX}));
}

plat::TRect TKRReportItem::GetPaintRect() {
  if (FFrameWidth <= 0 || (FFrameSides & 15) == 0) return FPixelRect;
  // The frame is drawn at least one pixel wide, and the square caps of any framed side reach
  // half the pen past the corners: so the area is the pen band around the whole rectangle, which
  // also always covers the background (a frame that rounds to 0 pixels still paints Right - 1).
  const std::int64_t width = std::max(1, GetFramePixelWidth());
  // Mirrors the arithmetic of GeometricLine and must change with it. For width 5 the pen reaches 2
  // pixels before its line: Left 10 gives 8, and Right 50, whose line runs on pixel 49, gives the
  // exclusive edge 52.
  const std::int64_t before = width / 2;
  const auto clamp = [](std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
  };
  return {clamp(FPixelRect.Left - before), clamp(FPixelRect.Top - before),
          clamp(std::int64_t{FPixelRect.Right} + (width - before) - 1),
          clamp(std::int64_t{FPixelRect.Bottom} + (width - before) - 1)};
}

// Widens the paint area by the grips, which stick out of the item. Unusable grips are stored as
// {0, 0, 0, 0} and must be skipped, or the area would stretch to the client origin.
plat::TRect TKRReportItem::GetInvalidRect() {
  plat::TRect rect = GetPaintRect();
  if (FSelected) {
    for (const plat::TRect& grip : FGrips) {
      if (grip.IsEmpty()) continue;
      rect.Left = std::min(rect.Left, grip.Left);
      rect.Top = std::min(rect.Top, grip.Top);
      rect.Right = std::max(rect.Right, grip.Right);
      rect.Bottom = std::max(rect.Bottom, grip.Bottom);
    }
  }
  return rect;
}

// --- Stored settings ---

void TKRReportItem::SetFrameWidth(std::int32_t value) {
  if (value == FFrameWidth) return;
  FFrameWidth = value;
  Invalidate();
}

void TKRReportItem::SetColor(plat::TColor value) {
  if (value == FColor) return;
  FColor = value;
  Invalidate();
}

void TKRReportItem::SetFrameStyle(TFrameStyle value) {
  if (value == FFrameStyle) return;
  FFrameStyle = value;
  Invalidate();
}

void TKRReportItem::SetFrameSides(TSkinBoxSides value) {
  if (value == FFrameSides) return;
  FFrameSides = value;
  Invalidate();
}

void TKRReportItem::SetFrameColor(plat::TColor value) {
  if (value == FFrameColor) return;
  FFrameColor = value;
  Invalidate();
}

void TKRReportItem::SetTransparent(bool value) {
  if (value == FTransparent) return;
  FTransparent = value;
  Invalidate();
}

// The order decides where the parent stacks the item, so the parent is asked for a new layout; a
// repaint follows from the bounds that change.
void TKRReportItem::SetOrder(std::int32_t value) {
  if (value == FOrder) return;
  FOrder = value;
  NotifyParent();
}

void TKRReportItem::SetAlign(std::uint8_t value) {
  if (value == FAlign) return;
  FAlign = value;
  NotifyParent();
}

void TKRReportItem::SetPrintable(bool value) {
  if (value == FPrintable) return;
  FPrintable = value;
  Invalidate();
  NotifyParent();
}

void TKRReportItem::SetCursorKind(std::uint8_t value) { FCursorKind = value; }

// The first call marks the grips as they were, the second as they are after the rebuild; with one
// call alone, vanished or new grips would not be repainted.
void TKRReportItem::SetSizableSides(std::uint8_t value) {
  if (value == FSizableSides) return;
  FSizableSides = value;
  InvalidateWithGrips();
  RebuildGrips();
  InvalidateWithGrips();
}

// --- Selection ---

bool TKRReportItem::PageDestroying() {
  TKRReportPageCustom* page = GetPage();
  return page && page->Destroying();
}

// The order differs by direction. On deselecting, the area is marked while the grips still exist,
// because RebuildGrips then clears them; on selecting, they are built first and marked afterwards.
// With the page being destroyed, the list calls and the notification still run, but nothing is
// repainted.
void TKRReportItem::SetSelected(bool value) {
  if (value == FSelected) return;
  TKRReportPageCustom* page = GetPage();
  const bool quiet = PageDestroying();
  if (FSelected) {
    if (page) page->RemoveSelected(this);
    if (!quiet) InvalidateWithGrips();
  }
  FSelected = value;
  if (!quiet) RebuildGrips();
  if (value) {
    if (page) page->AddSelected(this);
    if (!quiet) InvalidateWithGrips();
  }
  SelectedChanged();
}

// The search begins with the item itself, so a selected item returns itself.
TKRReportItem* TKRReportItem::FindSelectedAncestor() {
  for (TKRReportItem* item = this; item; item = item->GetParentItem()) {
    if (item->FSelected) return item;
  }
  return nullptr;
}

// Relies on FGrips and kGripSides having the same order. The result is a side mask, for example 12
// for the bottom-right corner, and 0 when no grip is hit. Side grips are tested before corners.
std::uint8_t TKRReportItem::HitTestGrips(plat::TPoint point) const {
  for (std::size_t i = 0; i < FGrips.size() && i < 8; ++i) {
    if (FGrips[i].Contains(point)) return kGripSides[i] & FSizableSides;
  }
  return 0;
}

void TKRReportItem::RebuildGrips() {
  FGrips.clear();
  if (!FSelected) return;
  const plat::TRect& r = FPixelRect;
  // A grip is 7 pixels wide, and at 15 pixels three of them just fit along a side: offsets -3 to
  // 3, 4 to 10 and 11 to 17. With 14 or fewer they would overlap, so the corners are left out.
  const int count = (r.Width() > 14 && r.Height() > 14) ? 8 : 4;
  const plat::TPoint c{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  const plat::TPoint points[8] = {
      {r.Left, c.Y},   {c.X, r.Top},         {r.Right - 1, c.Y},          {c.X, r.Bottom - 1},
      {r.Left, r.Top}, {r.Right - 1, r.Top}, {r.Right - 1, r.Bottom - 1}, {r.Left, r.Bottom - 1}};
  for (int i = 0; i < count; ++i) {
    // A corner needs both of its sides: with only the left side sizable, 1 & 3 gives 1 and not 3,
    // so the top-left grip is refused. An empty rectangle takes its place to keep the indexes in
    // step with kGripSides.
    if ((FSizableSides & kGripSides[i]) != kGripSides[i]) {
      FGrips.push_back({0, 0, 0, 0});
      continue;
    }
    const plat::TPoint p = points[i];
    // Rectangles exclude their right and bottom edges, so this is 7 by 7 pixels centred on the
    // point.
    FGrips.push_back({p.X - 3, p.Y - 3, p.X + 4, p.Y + 4});
  }
}

// The brush is cleared first so that the outline does not cover the item's content, then made
// solid for the grips. Grips outside the clip are skipped; the outline is drawn regardless.
void TKRReportItem::PaintSelectionMarks(plat::TCanvas& canvas, const plat::TRect& clip) {
  canvas.Brush.Style = plat::bsClear;
  canvas.Pen = plat::TPen{0x00FF00, 1, plat::psDot, plat::pmCopy};
  canvas.Rectangle(FPixelRect);
  canvas.Pen = plat::TPen{0x000000, 1, plat::psSolid, plat::pmCopy};
  canvas.Brush.Style = plat::bsSolid;
  canvas.Brush.Color = 0x00FF00;
  for (const plat::TRect& grip : FGrips) {
    if (grip.IsEmpty() || !RectsMeet(grip, clip)) continue;
    canvas.Rectangle(grip);
  }
}

// --- Realignment ---

void TKRReportItem::BeginUpdate() { ++FUpdateCount; }

// A surplus call is ignored, so the count cannot fall below 0. With nested updates only the last
// call passes the collected request on, and only if something asked for a layout meanwhile.
void TKRReportItem::EndUpdate() {
  if (FUpdateCount <= 0) return;
  --FUpdateCount;
  if (FUpdateCount == 0 && FRealignPending) NotifyParent();
}

// One disabled ancestor, or the page's own switch, holds back the whole branch below it.
bool TKRReportItem::IsAlignSuspended() {
  for (TKRReportItem* item = this; item; item = item->GetParentItem()) {
    if (item->AlignDisabled) return true;
  }
  TKRReportPageCustom* page = GetPage();
  return page && page->RealignSuspended;
}

// Lays out this item's children now, or remembers the wish when the item is in an update or its
// branch is suspended.
void TKRReportItem::RequestRealign(TKRReportItem* child) {
  if (FUpdateCount != 0 || IsAlignSuspended()) {
    FRealignPending = true;
    return;
  }
  RealignItems(child);
  FRealignPending = false;
}

// Goes up one level only: the parent lays out its children but does not notify its own parent in
// turn. The parent applies its own holds in RequestRealign.
void TKRReportItem::NotifyParent() {
  if (FUpdateCount > 0) {
    FRealignPending = true;
    return;
  }
  TObject* parent = ParentObject();
  if (auto* item = dynamic_cast<TKRReportItem*>(parent)) {
    item->RequestRealign(this);
  } else if (auto* page = dynamic_cast<TKRReportPageCustom*>(parent)) {
    page->RequestRealign(this);
  }
  FRealignPending = false;
}

void TKRReportItem::RealignSelf() {
  RequestRealign(nullptr);
  NotifyParent();
}

namespace {


}  // namespace

// Places the children in three passes: align 1 stacked from the top and align 3 from the bottom,
// align 2 into what is left, align 0 by its anchors. For a 200 by 100 item with a top child 20
// high and a bottom child 30 high, the filling child gets {0, 20, 200, 70}.
void TKRReportItem::RealignItems(TKRReportItem* /*changed*/) {
  const std::int32_t w = NonNegative(FBounds.Width());
  const std::int32_t h = NonNegative(FBounds.Height());
  if (FChildren) {
    std::int32_t top = 0;
    std::int32_t bottom = h;
    // A snapshot of the list: placing a child does not change the list, but a handler might,
    // freeing a child or moving it elsewhere; such a child is passed over from then on.
    std::vector<TKRReportItem*> children;
    std::vector<std::shared_ptr<bool>> alive;
    for (int i = 0; i < FChildren->Count(); ++i) {
      if (TKRReportItem* child = FChildren->GetItem(i)) {
        children.push_back(child);
        alive.push_back(child->FAlive);
      }
    }
    // The flag has to be tested first: once it is false the pointer leads to freed memory and
    // ParentObject() must not be called.
    const auto gone = [&](std::size_t i) {
      return !*alive[i] || children[i]->ParentObject() != static_cast<TObject*>(this);
    };
    // The set sorts the orders and drops repeats, so that stacking goes by rising order and,
    // within one order, by list position. Children with a negative order or INT32_MAX are not
    // stacked at all.
    std::set<std::int32_t> orders;
    for (TKRReportItem* child : children) {
      if (child->FOrder > -1 && child->FOrder != INT32_MAX) orders.insert(child->FOrder);
    }
    for (std::int32_t order : orders) {
      for (std::size_t i = 0; i < children.size(); ++i) {
        if (gone(i)) continue;
        TKRReportItem* child = children[i];
        if (child->FOrder != order) continue;
        // Stacked children keep their height and take the parent's full width; their former left
        // and top are overwritten.
        const std::int32_t ch = NonNegative(child->FBounds.Height());
        if (child->FAlign == 1) {
          PlaceReportChild(child, {0, top, w, top + ch});
          top += ch;
        } else if (child->FAlign == 3) {
          PlaceReportChild(child, {0, bottom - ch, w, bottom});
          bottom -= ch;
        }
      }
    }
    for (std::size_t i = 0; i < children.size(); ++i) {
      // Several filling children get the same rectangle. If the stacks need more than the height,
      // top lies below bottom and the rectangle is inverted, which the size calculations take as 0
      // high.
      if (!gone(i) && children[i]->FAlign == 2) PlaceReportChild(children[i], {0, top, w, bottom});
    }
    for (std::size_t i = 0; i < children.size(); ++i) {
      if (gone(i)) continue;
      TKRReportItem* child = children[i];
      if (child->FAlign != 0) continue;
      // The growth since the last finished layout. When the width goes from 200 to 230, a child at
      // 150 to 190 anchored to the right moves to 180 to 220; anchored to both sides it stretches
      // to 150 to 220; without the right anchor it stays.
      const std::int32_t dw = w - NonNegative(FPrevBounds.Width());
      const std::int32_t dh = h - NonNegative(FPrevBounds.Height());
      plat::TRect r = child->FBounds;
      if (child->Anchors & plat::akRight) {
        r.Right += dw;
        if (!(child->Anchors & plat::akLeft)) r.Left += dw;
      }
      if (child->Anchors & plat::akBottom) {
        r.Bottom += dh;
        if (!(child->Anchors & plat::akTop)) r.Top += dh;
      }
      if (r != child->FBounds) PlaceReportChild(child, r);
    }
  }
  // Stored last, since the anchor pass needs the former size. A layout that was held back leaves
  // it untouched, so the next one makes up for several size changes at once.
  FPrevBounds = FBounds;
}

// --- Repainting ---

void TKRReportItem::Invalidate() {
  // Also refreshes the cached pixel rectangle, and with it the grips, before the area is computed.
  // Without a window it returns early and the cached rectangle stays as it was.
  TKRReportPageCustom* page = GetPage();
  plat::TWinControl* window = PageWindow(page);
  if (!window || page->Destroying()) return;
  SetPixelRect(page->ItemClientRect(this));
  window->InvalidateRect(GetInvalidRect());
}

void TKRReportItem::InvalidateWithGrips() {
  TKRReportPageCustom* page = GetPage();
  plat::TWinControl* window = PageWindow(page);
  if (!window || page->Destroying()) return;
  SetPixelRect(page->ItemClientRect(this));
  const plat::TRect& r = FPixelRect;
  // Marks just the one-pixel outline and the grips, so a selection change does not repaint the
  // inside of a large item. The vertical edges leave out the corner pixels, which the horizontal
  // ones cover; for items up to 2 pixels high they are empty and skipped.
  const plat::TRect edges[4] = {{r.Left, r.Top, r.Right, r.Top + 1},
                                {r.Right - 1, r.Top + 1, r.Right, r.Bottom - 1},
                                {r.Left, r.Bottom - 1, r.Right, r.Bottom},
                                {r.Left, r.Top + 1, r.Left + 1, r.Bottom - 1}};
  for (const plat::TRect& edge : edges) {
    if (!edge.IsEmpty()) window->InvalidateRect(edge);
  }
  for (const plat::TRect& grip : FGrips) {
    if (!grip.IsEmpty()) window->InvalidateRect(grip);
  }
}

// --- Other ---

void TKRReportItem::CaptureMouse(bool value) {
  // Releasing clears the page's captured item without checking whether it was this one.
  if (TKRReportPageCustom* page = GetPage()) page->CapturedItem = value ? this : nullptr;
}

// Goes through the whole subtree, so one call on a top item resets its branch.
void TKRReportItem::ClearLayoutMarks() {
  LayoutDone = false;
  for (int i = 0; i < GetChildCount(); ++i) {
    if (TKRReportItem* child = GetChild(i)) child->ClearLayoutMarks();
  }
}

void TKRReportItem::ClearDoneFlags() {
  PrintDone = false;
  for (int i = 0; i < GetChildCount(); ++i) {
    if (TKRReportItem* child = GetChild(i)) child->ClearDoneFlags();
  }
}

// --- Virtual operations ---

void TKRReportItem::Paint(plat::TCanvas& canvas, const plat::TRect& clip) {
  // Draws in the cached pixel rectangle, so that has to be up to date before the call.
  if (!FTransparent) {
    canvas.Brush.Style = plat::bsSolid;
    canvas.Brush.Color = FColor;
    canvas.FillRect(FPixelRect);
  }
  if (FFrameWidth <= 0) return;
  const std::int32_t width = GetFramePixelWidth();
  const plat::TRect& r = FPixelRect;
  // GeometricLine sets the canvas brush and does not restore it, so it is saved here and put back
  // after the frame.
  const plat::TBrush brush = canvas.Brush;
  const auto line = [&](plat::TPoint a, plat::TPoint b) {
    GeometricLine(canvas, a, b, width, FFrameStyle, FFrameColor, clip);
  };
  // The lines run on the last pixels inside the item, hence Right - 1 and Bottom - 1; half the pen
  // lies outside, which GetPaintRect allows for.
  if (FFrameSides & fsLeft) line({r.Left, r.Bottom - 1}, {r.Left, r.Top});
  if (FFrameSides & fsTop) line({r.Left, r.Top}, {r.Right - 1, r.Top});
  if (FFrameSides & fsRight) line({r.Right - 1, r.Top}, {r.Right - 1, r.Bottom - 1});
  if (FFrameSides & fsBottom) line({r.Right - 1, r.Bottom - 1}, {r.Left, r.Bottom - 1});
  canvas.Brush = brush;
}

void TKRReportItem::GetMinSize(plat::TSize& size) { size = {0, 0}; }

void TKRReportItem::DoClick(const TKRReportClickRec& click) {
  // A click handler may free the item (a "delete" chosen from its menu): nothing more then.
  const std::shared_ptr<bool> alive = FAlive;
  // The handler is called from a copy: freeing the item frees the stored one.
  if (const auto handler = Properties()->OnItemClick) handler(this, click);
  if (!*alive) return;
  FClickSignal->Emit(reinterpret_cast<std::intptr_t>(&click));
}

void TKRReportItem::DoDblClick(const TKRReportClickRec& /*click*/) {}

void TKRReportItem::MouseDown(plat::TMouseButton, plat::TShiftState, std::int32_t, std::int32_t) {
  CaptureMouse(true);
}

void TKRReportItem::MouseMove(plat::TShiftState, std::int32_t, std::int32_t) {}

void TKRReportItem::MouseUp(plat::TMouseButton, plat::TShiftState, std::int32_t, std::int32_t) {
  CaptureMouse(false);
}

void TKRReportItem::SelectedChanged() {
  if (OnSelectedChanged) OnSelectedChanged(this);
}

void TKRReportItem::ItemsChanged() {
  if (OnItemsChanged) OnItemsChanged(this);
}

void TKRReportItem::BoundsChanged() { FBoundsSignal->Emit(); }

void TKRReportItem::KeyDown(plat::TMessage& message) {
  if (message.Msg != plat::WM_KEYDOWN) return;
  const auto key = static_cast<std::uint32_t>(message.WParam);
  // The arrow keys are 37 left, 38 up, 39 right and 40 down. Alone they move the item by the
  // page's grid step, with Ctrl or Alt by one unit; with Shift they shift the right or bottom edge
  // instead.
  if (key < 37 || key > 40) return;
  const plat::TShiftState shift = plat::GetShiftState();
  std::int32_t step = 1;
  if (!(shift & (plat::ssCtrl | plat::ssAlt))) {
    TKRReportPageCustom* page = GetPage();
    step = page ? page->GridStep() : 1;
  }
  plat::TRect r = FBounds;
  if (shift & plat::ssShift) {
    switch (key) {
      case 37:
        r.Right -= step;
        break;
      case 38:
        r.Bottom -= step;
        break;
      case 39:
        r.Right += step;
        break;
      case 40:
        r.Bottom += step;
        break;
    }
    // Shrinking stops at size 0, so the edge cannot pass the opposite side.
    r.Right = std::max(r.Right, r.Left);
    r.Bottom = std::max(r.Bottom, r.Top);
  } else {
    const std::int32_t dx = key == 37 ? -step : key == 39 ? step : 0;
    const std::int32_t dy = key == 38 ? -step : key == 40 ? step : 0;
    r = {r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy};
  }
  // Puts bounds that were stored inverted the right way round when the item is moved.
  r = {std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right),
       std::max(r.Top, r.Bottom)};
  SetBoundsRect(r);
}

void TKRReportItem::GetContentSize(plat::TSize& size) { size = {0, ContentHeight}; }

// The centre of the item in screen coordinates, or in client pixels when there is no client panel
// to convert it.
plat::TPoint TKRReportItem::GetTargetPoint() const {
  const plat::TPoint centre{(FPixelRect.Left + FPixelRect.Right) / 2,
                            (FPixelRect.Top + FPixelRect.Bottom) / 2};
  // GetPage is not const because it fills its cache; the visible state of the item does not
  // change.
  TKRReportPageCustom* page = const_cast<TKRReportItem*>(this)->GetPage();
  if (!page || !page->ClientPanel()) return centre;
  return page->ClientPanel()->ClientToScreen(centre);
}

// --- Persistence ---

void TKRReportItem::SaveToMaker(TObjMaker& maker) {
  // Saving and loading go through the same Fields() table, so a field entered there takes part in
  // both.
  TComponentSaver(&maker).SaveFields(*this, Fields());
}

void TKRReportItem::LoadFromMaker(TObjMaker& maker) {
  TComponentSaver(&maker).LoadFields(*this, Fields());
}

void TKRReportItem::LoadBounds(TKRReportItem& item, plat::TRect r) {
  // A size beyond 32 bits cannot be measured: such stored bounds are not taken.
  const std::int64_t width = std::int64_t{r.Right} - r.Left;
  const std::int64_t height = std::int64_t{r.Bottom} - r.Top;
  // An example: Left -2000000000 and Right 2000000000 give a width of 4000000000, and the item
  // keeps the bounds it had. Accepted bounds go through SetBoundsRect and so take part in the
  // layout.
  if (width <= INT32_MAX && width >= INT32_MIN && height <= INT32_MAX && height >= INT32_MIN) {
    item.SetBoundsRect(r);
  }
}

// --- TKRCustomReportLabel ---

TKRCustomReportLabel::TKRCustomReportLabel()
    : FImageContainer(std::make_unique<TKRImageContainer>()),
      FTextContainer(std::make_unique<TKRTextContainer>()) {
  FImageContainer->SetStyle(isStretch | isProportional);
  auto font = std::make_unique<plat::TFont>();
  font->SetName("Arial");
  font->SetSize(10);
  font->SetColor(plat::clBlack);
  // The container takes over the font: the pointer is released here and OwnsFont is set right
  // after it.
  FTextContainer->SetFont(font.release());
  FTextContainer->OwnsFont = true;
  FTextContainer->SetTextStyle(tsVertAlignCenter | tsHorizAlignCenter);
  FTextContainer->SetMargins({10, 0, 10, 0});
  FTextContainer->WholeTextMode = true;
  // Connected after the font and margins are set up, so those changes do not call ContainerChanged
  // on a half-built label.
  FImageContainer->OnChange = [this](TKRCustomContainer* c) { ContainerChanged(c); };
  FTextContainer->OnChange = [this](TKRCustomContainer* c) { ContainerChanged(c); };
  // Written directly, since a new label has no parent, page or children to notify.
  FBounds = {0, 0, 250, 50};
  SetFrameWidth(0);
  SetTransparent(true);
}

// The handlers capture this label, so they are cut off before the containers and the rest of the
// object are destroyed.
TKRCustomReportLabel::~TKRCustomReportLabel() {
  FImageContainer->OnChange = nullptr;
  FTextContainer->OnChange = nullptr;
}

std::unique_ptr<TKRReportItem> TKRCustomReportLabel::Create() const {
  return std::make_unique<TKRCustomReportLabel>();
}

void TKRCustomReportLabel::SetImagePlacement(std::uint8_t value) {
  if (value == FImagePlacement) return;
  FImagePlacement = value;
  Invalidate();
}

// Drawing and measuring change the font and margins temporarily; the flag keeps those passing
// values out of FFontSize and prevents a repaint from within a paint.
void TKRCustomReportLabel::ContainerChanged(TKRCustomContainer* container) {
  if (FMeasuring) return;
  if (container == FTextContainer.get()) {
    FFontSize = FTextContainer->Font()->Size();
    TextChanged();
  }
  Invalidate();
}

namespace {

// Sets a label's font for drawing at a pixels-per-inch value and puts it back at the end; the
// margins are turned into pixels meanwhile. The text container announces nothing meanwhile.
class TScaledText {
 public:
  // The handler is muted by FMute before the first change is made. The size is set after the
  // resolution so that it applies at the new one; the margins are scaled from their stored values,
  // for example 10 at a scale of 0.5 gives 5.
  TScaledText(TKRTextContainer& text, std::int32_t fontSize, std::int32_t ppi, double marginScale)
      : FText(text), FMute(text), FMargins(text.Margins()), FPpi(text.Font()->PixelsPerInch()) {
    plat::TFont& font = *text.Font();
    font.SetPixelsPerInch(ppi);
    font.SetSize(fontSize);
    const auto px = [marginScale](std::int32_t v) { return RoundHalfEven(marginScale * v); };
    text.SetMargins({px(FMargins.Left), px(FMargins.Top), px(FMargins.Right), px(FMargins.Bottom)});
    FFontSize = fontSize;
  }
  // FMute is destroyed after this body, so putting the values back is silent too. The size
  // restored is the one passed in, so callers pass the label's own font size.
  ~TScaledText() {
    FText.SetMargins(FMargins);
    FText.Font()->SetPixelsPerInch(FPpi);
    FText.Font()->SetSize(FFontSize);
  }
  TScaledText(const TScaledText&) = delete;
  TScaledText& operator=(const TScaledText&) = delete;

 private:
  TKRTextContainer& FText;
  TMuteContainer FMute;
  plat::TRect FMargins;
  std::int32_t FPpi;
  std::int32_t FFontSize = 0;
};

}  // namespace

void TKRCustomReportLabel::Paint(plat::TCanvas& canvas, const plat::TRect& clip) {
  TKRReportItem::Paint(canvas, clip);
  TKRReportPageCustom* page = GetPage();
  const double zoom = page ? page->GetZoom() : 1.0;
  const double scaleX = page ? page->UnitScaleX() : 1.0;
  const double scaleY = page ? page->UnitScaleY() : 1.0;
  plat::TRect textRect = PixelRect();
  plat::TRect imageRect = PixelRect();
  TMuteContainer muteImage(*FImageContainer);
  const std::int32_t border = FImageContainer->Border();
  // The border is scaled for this drawing alone and put back on the normal path and in the catch
  // block; otherwise it would be scaled again at the next paint.
  FImageContainer->SetBorder(RoundHalfEven(scaleX * border * zoom));
  try {
    const bool hasText = !FTextContainer->Text().empty();
    const bool hasImage = !FImageContainer->IsEmpty();
    // The area is divided only when both contents exist. In a rectangle from 0 to 200 with a
    // picture 50 wide, placement 1 puts the picture at 0 to 50 and the text at 50 to 200;
    // placement 3 puts the text at 0 to 150. In other cases both get the full rectangle.
    if (hasText && hasImage && (FImagePlacement == 1 || FImagePlacement == 3)) {
      const std::int32_t iw = FImageContainer->GetSize(0, NonNegative(imageRect.Height())).cx;
      if (FImagePlacement == 1) {
        imageRect.Right = imageRect.Left + iw;
        textRect.Left = imageRect.Right;
      } else {
        imageRect.Left = imageRect.Right - iw;
        textRect.Right = imageRect.Left;
      }
    }
    if (hasText) {
      TFlagScope measuring(FMeasuring);
      TScaledText scaled(*FTextContainer, FFontSize,
                         FontResolution(zoom * scaleY), scaleX * zoom);
      canvas.Brush.Style = plat::bsClear;
      const std::string& text = FTextContainer->Text();
      const bool clipped =
          text.find('\r') != std::string::npos || (FTextContainer->TextStyle() & tsWordWrap) != 0;
      // Single-line text without word wrap is drawn unclipped and may run past the label.
      if (clipped) canvas.ClipToRect(textRect);
      try {
        const plat::TSize measured = FTextContainer->MeasureText(canvas, textRect);
        // Text taller than its area gets a taller rectangle with the same top, so its beginning
        // stays in view. The clip was set before, so wrapped text is still cut at the original
        // edge.
        if (measured.cy > textRect.Height()) textRect.Bottom = textRect.Top + measured.cy;
        FTextContainer->Paint(canvas, textRect);
      } catch (...) {
        // The clip has to come off on the error path as well, or it would limit whatever is drawn
        // on this canvas next.
        if (clipped) canvas.RemoveClip();
        throw;
      }
      if (clipped) canvas.RemoveClip();
    }
    if (hasImage) {
      FImageContainer->SetResolution(FontResolution(zoom * scaleY));
      FImageContainer->Paint(canvas, imageRect);
    }
  } catch (...) {
    FImageContainer->SetBorder(border);
    throw;
  }
  FImageContainer->SetBorder(border);
}

// Computes the size the content needs, in page units. Placements 1 and 3 put the widths side by
// side: text of 80 by 20, a picture of 50 by 40 and a content height of 30 give 130 by 40.
void TKRCustomReportLabel::GetContentSize(plat::TSize& size) {
  plat::TSize base;
  TKRReportItem::GetContentSize(base);
  TKRReportPageCustom* page = GetPage();
  // Without a usable unit scale (no screen width) the text is measured one pixel per unit.
  const double scaleX = page && page->UnitScaleX() > 0 ? page->UnitScaleX() : 1.0;
  const double scaleY = page && page->UnitScaleY() > 0 ? page->UnitScaleY() : 1.0;
  plat::TSize t{0, 0};
  if (!FTextContainer->Text().empty()) {
    // Measured at the resolution of zoom 1, so the answer is in page units at every zoom.
    TFlagScope measuring(FMeasuring);
    TScaledText scaled(*FTextContainer, FFontSize, FontResolution(scaleY),
                       scaleX);
    const plat::TRect pixels{0, 0, RoundHalfEven(FBounds.Width() * scaleX),
                             RoundHalfEven(FBounds.Height() * scaleY)};
    plat::TSize measured;
    // Measuring needs a canvas; without a page window a temporary one serves, so a detached label
    // can be measured too.
    if (page && page->ClientPanel()) {
      measured = FTextContainer->MeasureText(page->ClientPanel()->Canvas(), pixels);
    } else {
      plat::TCanvas canvas;
      measured = FTextContainer->MeasureText(canvas, pixels);
    }
    // Converts pixels back to page units and drops the fraction: 101 pixels at a scale of 0.4 give
    // 252.
    t = {static_cast<std::int32_t>(measured.cx / scaleX),
         static_cast<std::int32_t>(measured.cy / scaleY)};
  }
  plat::TSize img{0, 0};
  if (!FImageContainer->IsEmpty()) {
    switch (FImagePlacement) {
      case 0:
        // Here the picture counts with the label's present size, so the result is not smaller than
        // the label itself.
        img = {FBounds.Width(), FBounds.Height()};
        break;
      case 1:
      case 3:
        img = FImageContainer->GetSize(0, FBounds.Height());
        break;
      default:
        break;
    }
  }
  switch (FImagePlacement) {
    case 0:
      size = {std::max({t.cx, img.cx, base.cx}), std::max({t.cy, img.cy, base.cy})};
      break;
    case 1:
    case 3:
      size = {std::max(t.cx + img.cx, base.cx), std::max({t.cy, img.cy, base.cy})};
      break;
    case 2:
    case 4:
      size = {std::max({t.cx, img.cx, base.cx}), std::max(t.cy + img.cy, base.cy)};
      break;
    default:
      size = base;
      break;
  }
}

void TKRCustomReportLabel::SaveToMaker(TObjMaker& maker) {
  TKRReportItem::SaveToMaker(maker);
  TComponentSaver saver(&maker);
  // The text is the label's content: a text that is there is always stored, whoever set it.
  if (!FTextContainer->Text().empty()) FTextContainer->ModifyFlags |= tmfText;
  if (!FTextContainer->Text().empty() || FTextContainer->ModifyFlags != 0) {
    // The holder gives up the cell on writing. If no cell comes back, no value is written.
    if (TCellHolder cell = FTextContainer->SaveToCell()) saver.WriteValue("Text", cell.release());
  }
  // Unlike the text, a picture is stored only when its flags say that it was changed.
  if (!FImageContainer->IsEmpty() && FImageContainer->ModifyFlags != 0) {
    if (TCellHolder cell = FImageContainer->SaveToCell()) saver.WriteValue("Image", cell.release());
  }
}

void TKRCustomReportLabel::LoadFromMaker(TObjMaker& maker) {
  TComponentSaver saver(&maker);
  // A value that is absent leaves the container as it is. The fields of the base class are read
  // after both contents.
  if (PCell cell = saver.ReadValue("Text")) FTextContainer->LoadFromCell(cell);
  if (PCell cell = saver.ReadValue("Image")) FImageContainer->LoadFromCell(cell);
  TKRReportItem::LoadFromMaker(maker);
}

// --- TKRReportLabel ---

TKRReportLabel::TKRReportLabel() { Caption = "Метка"; }

std::unique_ptr<TKRReportItem> TKRReportLabel::Create() const {
  return std::make_unique<TKRReportLabel>();
}

// Opens an editor exactly over the label's pixel rectangle. It does nothing for a label without a
// page or client panel.
void TKRReportLabel::EditCaption() {
  TKRReportPageCustom* page = GetPage();
  if (!page || !page->ClientPanel()) return;
  plat::TWinControl* client = page->ClientPanel();
  // The editor belongs to the page and floats over the label; it frees itself when it ends.
  auto* editor = new TKRCaptionEditor(page);
  editor->SetFrameWidth(1);
  // The parent comes before the position and the focus, as a child control needs one for its
  // window.
  editor->SetParent(client);
  const plat::TPoint topLeft = client->ClientToScreen(PixelRect().TopLeft());
  editor->SetScreenBounds(plat::Bounds(topLeft.X, topLeft.Y, NonNegative(PixelRect().Width()),
                                       NonNegative(PixelRect().Height())));
  editor->SetTextContainer(TextContainer());
  editor->SetFocus();
  editor->BeginTextEdit(1);
  // Editing may not have started, so the text is selected only after a check.
  if (editor->Text().IsEditing()) editor->Text().SelectAll();
}

void TKRReportLabel::KeyDown(plat::TMessage& message) {
  // The base class goes first and handles the arrow keys; Enter (13) is not among them, so the two
  // do not compete.
  TKRCustomReportLabel::KeyDown(message);
  if (message.Msg == plat::WM_KEYDOWN && message.WParam == 13 && EditOnEnter) EditCaption();
}

// --- TKRReportPanel ---

TKRReportPanel::TKRReportPanel() {
  SetFrameWidth(0);
  SetTransparent(true);
}

std::unique_ptr<TKRReportItem> TKRReportPanel::Create() const {
  return std::make_unique<TKRReportPanel>();
}

void TKRReportPanel::SetPanelSides(std::uint8_t value) {
  if (value == FPanelSides) return;
  FPanelSides = value;
  Invalidate();
}

void TKRReportPanel::SetPanelType(TReportPanelType value) {
  if (value == FPanelType) return;
  FPanelType = value;
  NotifyParent();
  Invalidate();
}

void TKRReportPanel::Paint(plat::TCanvas& canvas, const plat::TRect& clip) {
  TKRReportItem::Paint(canvas, clip);
  const plat::TRect& r = PixelRect();
  TKRReportPageCustom* page = GetPage();
  // The caption has a fixed size of 7 points at 96 dots per inch and does not shrink with the
  // page, so it is left out below zoom 1.
  if ((page ? page->GetZoom() : 1.0) >= 1.0 && !PanelCaption.empty()) {
    plat::TFont font;
    font.SetName("Small Fonts");
    font.SetPixelsPerInch(96);
    font.SetSize(7);
    font.SetColor(0x808080);
    const plat::TFont saved = canvas.Font;
    canvas.Font = font;
    canvas.Brush.Style = plat::bsClear;
    canvas.ClipToRect(r);
    const std::int32_t th = canvas.TextHeight(PanelCaption);
    // Centred vertically but at most 10 pixels below the top: a text 12 high starts at 4 in a
    // panel 20 high and at 10 in one 60 high. In a lower panel the offset turns negative and the
    // clip cuts the text.
    canvas.TextOut(r.Left + 10, r.Top + std::min((r.Height() - th) / 2, 10), PanelCaption);
    canvas.RemoveClip();
    canvas.Font = saved;
  }
  // These dotted sides are one pixel wide at every zoom and are drawn in addition to the frame of
  // the base class.
  canvas.Pen = plat::TPen{plat::clBlack, 1, plat::psDot, plat::pmCopy};
  const auto line = [&](std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
    canvas.MoveTo(x1, y1);
    canvas.LineTo(x2, y2);
  };
  if (FPanelSides & fsLeft) line(r.Left, r.Top, r.Left, r.Bottom - 1);
  if (FPanelSides & fsTop) line(r.Left, r.Top, r.Right - 1, r.Top);
  if (FPanelSides & fsRight) line(r.Right - 1, r.Top, r.Right - 1, r.Bottom - 1);
  if (FPanelSides & fsBottom) line(r.Left, r.Bottom - 1, r.Right - 1, r.Bottom - 1);
}

// Deleting needs the complete type; with the body here, code that merely holds the pointer can do
// with a forward declaration.
void TExpanderDeleter::operator()(TExpander* expander) const { delete expander; }

// Made on first request and owned by the item, so callers must not free it or keep it beyond the
// item's life.
TExpander* TKRReportItem::GetExpander() {
  if (!FExpander) FExpander.reset(new TExpander(this));
  return FExpander.get();
}

// Sets a child's bounds on behalf of its parent's layout. The child is held in an update
// meanwhile, so that its notice does not start the parent's layout again from within.
void PlaceReportChild(TKRReportItem* child, const plat::TRect& rect) {
  const plat::TRect before = child->Bounds();
  child->BeginUpdate();
  try {
    child->SetBoundsRect(rect);
  } catch (...) {
    // Cleared before EndUpdate, which would otherwise pass the request on to the parent that is
    // just placing this child. The error path does the same, so the update count stays balanced.
    child->SetRealignPending(false);
    child->EndUpdate();
    throw;
  }
  child->SetRealignPending(false);
  child->EndUpdate();
  // SetBoundsRect left the grandchildren alone because of the held update, so they are laid out
  // here, and only if the bounds really changed.
  if (child->Bounds() != before) child->RealignItems(nullptr);
}

}  // namespace kr
