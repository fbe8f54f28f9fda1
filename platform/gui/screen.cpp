/*
 * Keeps the stack of top-level windows, paints them and composes the picture the backend presents.
 * A window paints into a store of its own or, when nothing covers it, through a view straight into
 * the screen's pixels. Invalidation gathers in a store's Dirty (window coordinates) and in
 * FScreenDirty (screen coordinates). PaintAndCompose first settles which stores are views, then
 * paints the dirty ones, which passes their regions on to FScreenDirty, and lastly composes. Focus
 * rectangles and the caret are inverted into the screen's pixels, and the FShown fields record
 * those that stand there.
 */
#include "platform/gui/screen.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/exception.h"
#include "platform/gui/application.h"
#include "platform/gui/canvas_internal.h"
#include "platform/gui/control.h"
#include "platform/gui/win_control.h"

namespace kr::plat {

// The backing store of one top-level window and the part of it to repaint.
struct TScreen::TWindowStore {
  TWinControl* Window = nullptr;
  cairo_surface_t* Surface = nullptr;
  // The size Surface was made for; it lags behind the window's after a resize until EnsureSize or
  // SyncDirectStores catches up.
  TSize Size;
  TRegion Dirty;  // window coordinates
  // Surface is a view of the screen's pixels at DirectRect: painting is composing.
  bool Direct = false;
  // Where on the screen the view was made. SyncDirectStores compares it with the window's
  // rectangle to notice a move.
  TRect DirectRect;

  ~TWindowStore() {
    // For a view this frees the cairo object alone: the pixels belong to the screen's surface.
    if (Surface) cairo_surface_destroy(Surface);
  }
  // Makes Surface fit the window. A new surface starts blank, so the whole window becomes dirty;
  // with the size unchanged, pixels and Dirty stay. A window of no width or height still gets one
  // pixel.
  void EnsureSize() {
    const TSize size{std::max(Window->Width(), 1), std::max(Window->Height(), 1)};
    if (Surface && size == Size) return;
    if (Surface) cairo_surface_destroy(Surface);
    Direct = false;
    Surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size.cx, size.cy);
    if (cairo_surface_status(Surface) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(Surface);
      // Left null before the throw, so the destructor does not free it twice and the next call
      // tries again.
      Surface = nullptr;
      throw std::bad_alloc();
    }
    Size = size;
    Dirty.Clear();
    Dirty.Union(TRect{0, 0, size.cx, size.cy});
  }
};

namespace {

cairo_surface_t* NewSurface(TSize size) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(size.cx, 1),
                                                  std::max(size.cy, 1));
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    throw std::bad_alloc();
  }
  return s;
}

// Takes from `update` what the window's children paint whole: each child window that paints
// every pixel of its bounds, and through the other child windows, their children that do.
// `origin` is the window's (0, 0) on the store, `within` the part of the store its children
// paint on.
void SubtractPaintedWhole(TWinControl* window, TPoint origin, const TRect& within, TRegion& update) {
  // Stops as soon as nothing is left to take away.
  for (int i = 0; i < window->ControlCount() && !update.IsEmpty(); ++i) {
    TControl* child = window->Controls(i);
    TWinControl* childWindow = child->AsWinControl();
    // A child window with a region may leave parts of its bounds unpainted, so the parent goes on
    // painting beneath it.
    if (!childWindow || !child->Visible() || childWindow->WindowRgn()) continue;
    const TPoint at{origin.X + child->Left(), origin.Y + child->Top()};
    const TRect box = IntersectRect(within, Bounds(at.X, at.Y, child->Width(), child->Height()));
    if (box.IsEmpty() || !update.Intersects(box)) continue;
    if (child->PaintsEveryPixel()) {
      // With a 100 x 100 parent and such a child of 50 x 50 at (10, 10), the parent is left the
      // frame around the child.
      update.Subtract(box);
    } else {
      // The box is passed on as the limit, so a grandchild that reaches outside its parent takes
      // nothing away there.
      SubtractPaintedWhole(childWindow, at, box, update);
    }
  }
}

// Paints a control and its children (parents first, bottom child first) where they meet the
// dirty region. `origin` is the control's client (0, 0) on the store; `visible` the part of the
// store the control may paint (its parents' client areas).
void PaintTree(TControl* control, cairo_surface_t* surface, TPoint origin, const TRect& visible,
               const TRegion& dirty) {
  if (!control->Visible()) return;
  const TRect own = IntersectRect(visible, Bounds(origin.X, origin.Y, control->Width(),
                                                  control->Height()));
  if (own.IsEmpty() || !dirty.Intersects(own)) return;
  TPaintContext context;
  context.Surface = surface;
  context.Origin = origin;
  TRegion update = dirty;
  update.Intersect(own);
  TWinControl* window = control->AsWinControl();
  // A top-level window's region is left out here because Compose clips to it when the store goes
  // onto the screen.
  if (const TRegion* rgn = window && !window->IsTopLevel() ? window->WindowRgn() : nullptr) {
    // A child window with a region paints only inside it.
    TRegion shape = *rgn;
    shape.Offset(origin.X, origin.Y);
    update.Intersect(shape);
  }
  if (update.IsEmpty()) return;
  // What the children paint whole, the parent skips.
  if (window) SubtractPaintedWhole(window, origin, own, update);
  if (!update.IsEmpty()) {
    // Clip stays in store coordinates while Update is moved to the control's own, so the box is
    // taken before the shift. With origin (20, 10) and an update of (30, 10)-(50, 40), Clip is
    // that same box and Update becomes (10, 0)-(30, 30).
    context.Clip = update.Box();
    update.Offset(-origin.X, -origin.Y);
    context.Update = update;
    cairo_surface_flush(surface);
    control->Perform(WM_PAINT, reinterpret_cast<WPARAM>(&context));
    cairo_surface_mark_dirty(surface);
  }
  if (window) {
    for (int i = 0; i < window->ControlCount(); ++i) {
      TControl* child = window->Controls(i);
      // Children get the full dirty region, not the reduced update: the pixels taken from the
      // parent are the very ones they have to paint.
      PaintTree(child, surface, {origin.X + child->Left(), origin.Y + child->Top()}, own, dirty);
    }
  }
}

void XorFocusRect(cairo_surface_t* surface, const TRect& r, TSize size, const TRegion& within) {
  // Every other pixel of the outline, as GDI's DrawFocusRect, inverted.
  cairo_surface_flush(surface);
  auto* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  auto flip = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= size.cx || y >= size.cy) return;
    // The pattern follows the surface's coordinates: (3, 5) adds up to 8 and is inverted, (4, 5)
    // to 9 and is skipped.
    if (((x + y) & 1) != 0 || !within.Contains({x, y})) return;
    auto* px = reinterpret_cast<std::uint32_t*>(data + y * stride) + x;
    *px ^= 0x00FFFFFF;
  };
  if (r.IsEmpty()) return;
  for (int x = r.Left; x < r.Right; ++x) {
    flip(x, r.Top);
    // A rectangle one pixel high has a single row; inverting it twice would wipe the mark out
    // again.
    if (r.Bottom - 1 != r.Top) flip(x, r.Bottom - 1);
  }
  // The corners were inverted with the rows, so the sides leave out the first and last row.
  for (int y = r.Top + 1; y < r.Bottom - 1; ++y) {
    flip(r.Left, y);
    if (r.Right - 1 != r.Left) flip(r.Right - 1, y);
  }
  cairo_surface_mark_dirty(surface);
}

// Inverts the colour bits and leaves alpha alone: 0xFF336699 becomes 0xFFCC9966, and a second pass
// over the same pixels restores them.
void InvertRectOn(cairo_surface_t* surface, const TRect& r, TSize size, const TRegion& within) {
  const TRect c = IntersectRect(r, {0, 0, size.cx, size.cy});
  if (c.IsEmpty()) return;
  cairo_surface_flush(surface);
  auto* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = c.Top; y < c.Bottom; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
    for (int x = c.Left; x < c.Right; ++x) {
      if (within.Contains({x, y})) row[x] ^= 0x00FFFFFF;
    }
  }
  cairo_surface_mark_dirty(surface);
}

}  // namespace

TScreen::TScreen(TSize size)
    : FSize(size), FWorkArea{0, 0, size.cx, size.cy}, FSurface(NewSurface(size)) {
  // The whole screen starts dirty, so the first Compose also lays down the desktop.
  FScreenDirty.Union(TRect{0, 0, size.cx, size.cy});
}

TScreen::~TScreen() {
  // The application takes the windows off the screen before it frees it.
  cairo_surface_destroy(FSurface);
}

void TScreen::SetSize(TSize size) {
  size = {std::max(size.cx, 1), std::max(size.cy, 1)};
  if (size == FSize) return;
  // Made before anything is given up: if this throws, the screen keeps its old size and pixels.
  cairo_surface_t* fresh = NewSurface(size);
  // The stores that are views of the old pixels go with them: those windows paint anew.
  for (const auto& store : FStores) {
    if (!store->Direct) continue;
    cairo_surface_destroy(store->Surface);
    // With no surface, EnsureSize makes a new one and marks the whole window dirty. The views have
    // to go before FSurface, whose memory they use.
    store->Surface = nullptr;
    store->Size = {};
    store->Direct = false;
  }
  cairo_surface_destroy(FSurface);
  FSurface = fresh;
  FSize = size;
  FWorkArea = {0, 0, size.cx, size.cy};
  // The new pixels carry no marks yet; composing puts on those that stand.
  FShownXorRects.clear();
  FShownCaretVisible = false;
  // Nothing is owed from the old pixels, as the whole new screen is dirty.
  FPresentDirty.Clear();
  FScreenDirty.Clear();
  FScreenDirty.Union(TRect{0, 0, size.cx, size.cy});
}

// A cursor other than crDefault overrides what ShowCursorKind is asked for. Setting crDefault
// lifts the override, but the cursor on show stays until the next ShowCursorKind call.
void TScreen::SetCursor(TCursor cursor) {
  FCursor = cursor;
  if (cursor != crDefault) ShowCursorKind(cursor);
}

void TScreen::ShowCursorKind(TCursor cursor) {
  if (cursor == crDefault) cursor = crArrow;
  if (FCursor != crDefault) cursor = FCursor;
  // The backend is called just when the cursor really changes.
  if (cursor == FShownCursor) return;
  FShownCursor = cursor;
  Application().Backend().SetCursor(cursor);
}

// Null means the window is not on the screen, which the callers use as their test for that.
TScreen::TWindowStore* TScreen::StoreOf(TWinControl* window) const {
  for (const auto& store : FStores) {
    if (store->Window == window) return store.get();
  }
  return nullptr;
}

TRect TScreen::WindowScreenRect(TWinControl* window) { return window->BoundsRect(); }

// Adding a window twice has no effect. A new one goes on top of its layer: FWindows runs from
// bottom to top, while FStores keeps the order of adding and is searched by window.
void TScreen::AddWindow(TWinControl* window) {
  if (StoreOf(window)) return;
  auto store = std::make_unique<TWindowStore>();
  store->Window = window;
  FStores.push_back(std::move(store));
  FWindows.push_back(window);
  LayerChanged(window);
}

void TScreen::RemoveWindow(TWinControl* window) {
  if (!StoreOf(window)) return;
  // The windows beneath keep their pixels in their stores, so the uncovered area needs composing
  // but no new painting of those.
  InvalidateScreenRect(WindowScreenRect(window));
  std::erase(FWindows, window);
  std::erase_if(FStores, [window](const auto& s) { return s->Window == window; });
}

void TScreen::LayerChanged(TWinControl* window) {
  // Keeps the topmost layer above the normal one, each in its own order.
  std::stable_partition(FWindows.begin(), FWindows.end(),
                        [](TWinControl* w) { return !w->TopMost(); });
  // FWindows is bottom to top, so the normal windows come first. Bringing A to the front of A, B,
  // T (T topmost) gives B, T, A, which the partition turns into B, A, T.
  InvalidateScreenRect(WindowScreenRect(window));
}

void TScreen::BringToFront(TWinControl* window) {
  if (!StoreOf(window)) return;
  std::erase(FWindows, window);
  FWindows.push_back(window);
  LayerChanged(window);
}

void TScreen::SendToBack(TWinControl* window) {
  if (!StoreOf(window)) return;
  std::erase(FWindows, window);
  FWindows.insert(FWindows.begin(), window);
  // A topmost window sent to the back ends up lowest of the topmost ones, still above the normal
  // layer.
  LayerChanged(window);
}

// Searches from the top down. A point outside a window's region, or one the window answers with
// HTTRANSPARENT, falls through to the next window below.
TWinControl* TScreen::WindowAt(TPoint p) const {
  for (auto it = FWindows.rbegin(); it != FWindows.rend(); ++it) {
    TWinControl* w = *it;
    if (!w->Visible() || !WindowScreenRect(w).Contains(p)) continue;
    if (const TRegion* rgn = w->WindowRgn()) {
      if (!rgn->Contains({p.X - w->Left(), p.Y - w->Top()})) continue;
    }
    if (w->Perform(WM_NCHITTEST, 0, PointToLParam(p)) == HTTRANSPARENT) continue;
    return w;
  }
  return nullptr;
}

TControl* TScreen::ControlAt(TPoint p) const {
  TWinControl* w = WindowAt(p);
  // A disabled window still blocks those beneath it: the result is null, not a control of a lower
  // window.
  if (!w || !w->Enabled()) return nullptr;
  return w->ControlAtPos(w->ScreenToClient(p));
}

void TScreen::InvalidateWindowRect(TWinControl* window, const TRect& rect) {
  TWindowStore* store = StoreOf(window);
  if (!store) return;
  store->Dirty.Union(IntersectRect(rect, {0, 0, window->Width(), window->Height()}));
}

void TScreen::InvalidateScreenRect(const TRect& rect) {
  FScreenDirty.Union(IntersectRect(rect, {0, 0, FSize.cx, FSize.cy}));
}

// A hidden window's dirty region does not count; it waits until the window shows. FPresentDirty
// counts by itself, as those pixels are already on the screen but have yet to reach the backend.
bool TScreen::NeedsPaint() const {
  if (!FScreenDirty.IsEmpty() || !FPresentDirty.IsEmpty()) return true;
  for (const auto& store : FStores) {
    if (store->Window->Visible() && !store->Dirty.IsEmpty()) return true;
  }
  return false;
}

// Paints what is dirty, or just its part inside `within` when that is given; the rest stays dirty
// for a later pass. EnsureSize comes first because a resize makes the whole window dirty.
void TScreen::PaintWindow(TWindowStore& store, const TRect* within) {
  store.EnsureSize();
  if (store.Dirty.IsEmpty()) return;
  // Take the region first: painting may invalidate again, which then waits for the next pass.
  TRegion dirty = store.Dirty;
  if (within) {
    dirty.Intersect(*within);
    if (dirty.IsEmpty()) return;
    store.Dirty.Subtract(*within);
  } else {
    store.Dirty.Clear();
  }
  const TPoint at{store.Window->Left(), store.Window->Top()};
  // Straight into the screen: the marks come off the area first, as the window's own store
  // never has them, and go back on after.
  if (store.Direct) ToggleShownMarks(store.Surface, at, store.Size, dirty);
  {
    // The window's controls draw their text through one context.
    const TSharedTextScope text(store.Surface);
    PaintTree(store.Window, store.Surface, {0, 0}, {0, 0, store.Size.cx, store.Size.cy}, dirty);
  }
  if (store.Direct) {
    ToggleShownMarks(store.Surface, at, store.Size, dirty);
    // The view shares memory with FSurface, and cairo has to be told that FSurface changed behind
    // its back.
    cairo_surface_mark_dirty(FSurface);
  }
  // From window to screen coordinates: for a window at (100, 50), (0, 0)-(20, 10) becomes (100,
  // 50)-(120, 60).
  dirty.Offset(at.X, at.Y);
  FScreenDirty.Union(dirty);
  FPainted.Union(dirty);
}

// Paints at once but does not compose; the result reaches the backend with the next Compose. The
// views are settled first, as the window may have moved or been covered since the last painting.
void TScreen::PaintWindowNow(TWinControl* window, const TRect* within) {
  SyncDirectStores();
  TWindowStore* store = StoreOf(window);
  if (store && window->Visible()) PaintWindow(*store, within);
}

// Moves pixels already painted, so that a scroll need not paint them again. Returns the
// destination pixels that now hold moved content, in window coordinates; what the caller wanted
// filled beyond that still has to be painted. Without a store of the window's present size nothing
// moves and the result is empty.
TRegion TScreen::ScrollWindowPixels(TWinControl* window, const TRegion& source, std::int32_t dx,
                                    std::int32_t dy, const TRegion& within) {
  TRegion moved;
  SyncDirectStores();
  TWindowStore* store = StoreOf(window);
  if (!store || !store->Surface || store->Size != TSize{window->Width(), window->Height()}) {
    return moved;
  }
  const TRect surfaceRect{0, 0, store->Size.cx, store->Size.cy};
  // Only pixels that are painted and up to date may move.
  moved = source;
  moved.Intersect(surfaceRect);
  for (const TRect& r : store->Dirty.Rects()) moved.Subtract(r);
  // For a 100 x 100 window scrolled up by 10, the source (0, 0)-(100, 100) goes to (0, -10)-(100,
  // 90) and is cut to (0, 0)-(100, 90). The bottom ten rows are not in the result.
  moved.Offset(dx, dy);
  moved.Intersect(within);
  moved.Intersect(surfaceRect);
  if (moved.IsEmpty()) return moved;
  const TRegion wholeStore(surfaceRect);
  const TPoint at{window->Left(), window->Top()};
  if (store->Direct) ToggleShownMarks(store->Surface, at, store->Size, wholeStore);
  // The source pixels are copied aside first: source and destination may overlap.
  const TRect box = moved.Box();
  // Shifting back gives where those pixels come from, (0, 10)-(100, 100) in the same example.
  const TRect from = box.Offset(-dx, -dy);
  cairo_surface_t* copy = NewSurface({from.Width(), from.Height()});
  cairo_t* cr = cairo_create(copy);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, store->Surface, -from.Left, -from.Top);
  cairo_paint(cr);
  cairo_destroy(cr);
  cr = cairo_create(store->Surface);
  // The box may also span pixels that must stay, so the copy is clipped to the moved rectangles
  // themselves.
  for (const TRect& r : moved.Rects()) cairo_rectangle(cr, r.Left, r.Top, r.Width(), r.Height());
  cairo_clip(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, copy, box.Left, box.Top);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(copy);
  if (store->Direct) {
    ToggleShownMarks(store->Surface, at, store->Size, wholeStore);
    cairo_surface_mark_dirty(FSurface);
  }
  TRegion onScreen = moved;
  onScreen.Offset(window->Left(), window->Top());
  FScreenDirty.Union(onScreen);
  FScreenDirty.Intersect(TRect{0, 0, FSize.cx, FSize.cy});
  return moved;
}

void TScreen::PaintAndCompose() {
  SyncDirectStores();
  // Walks a copy of the list, as paint handlers may add or remove windows. StoreOf comes before
  // any use of the pointer, so a window removed meanwhile is skipped.
  for (TWinControl* w : std::vector<TWinControl*>(FWindows)) {
    TWindowStore* store = StoreOf(w);
    if (store && w->Visible()) PaintWindow(*store);
  }
  Compose();
}

bool TScreen::MayPaintDirect(const TWindowStore& store, std::size_t zOrder) const {
  const TRect rect = WindowScreenRect(store.Window);
  // A store of another size could not be copied one to one onto the window's place, so it has to
  // match first.
  return store.Surface && store.Size == TSize{rect.Width(), rect.Height()} &&
         FreeToPaintDirect(zOrder);
}

// A view is a plain rectangle of the screen's memory and can leave no pixel out. So the window
// must be visible, without a region, wholly on the screen and not overlapped from above.
bool TScreen::FreeToPaintDirect(std::size_t zOrder) const {
  TWinControl* w = FWindows[zOrder];
  if (!w->Visible() || w->WindowRgn()) return false;
  const TRect rect = WindowScreenRect(w);
  if (rect.IsEmpty()) return false;
  if (rect.Left < 0 || rect.Top < 0 || rect.Right > FSize.cx || rect.Bottom > FSize.cy) return false;
  // Higher indexes lie on top; windows below do not matter. One above counts with its full bounds,
  // even if it has a region.
  for (std::size_t i = zOrder + 1; i < FWindows.size(); ++i) {
    if (FWindows[i]->Visible() && !IntersectRect(rect, WindowScreenRect(FWindows[i])).IsEmpty()) {
      return false;
    }
  }
  return true;
}

// Inverts on the surface the marks the last Compose recorded, not those wanted now. The marks are
// in screen coordinates, and `origin` is where the surface's (0, 0) lies on the screen. Two calls
// with the same arguments cancel each other.
void TScreen::ToggleShownMarks(cairo_surface_t* surface, TPoint origin, TSize size,
                               const TRegion& within) const {
  if (FShownXorRects.empty() && !FShownCaretVisible) return;
  for (const TRect& r : FShownXorRects) {
    const TRect own = r.Offset(-origin.X, -origin.Y);
    if (within.Intersects(own)) XorFocusRect(surface, own, size, within);
  }
  if (FShownCaretVisible) {
    const TRect own = FShownCaret.Offset(-origin.X, -origin.Y);
    if (within.Intersects(own)) InvertRectOn(surface, own, size, within);
  }
}

void TScreen::SyncDirectStores() {
  // Each window is in one of three cases: a view whose window was resized and may stay direct, a
  // view that has moved or may no longer stay, or a store that may become a view. A moved window
  // gets its own store in this pass and can become a view again in the next.
  for (std::size_t i = 0; i < FWindows.size(); ++i) {
    TWindowStore* store = StoreOf(FWindows[i]);
    if (!store) continue;
    const TRect rect = WindowScreenRect(store->Window);
    if (store->Direct && store->Size != TSize{rect.Width(), rect.Height()} && FreeToPaintDirect(i)) {
      // Resized: a store of the new size is painted anew whole, so the window goes on painting
      // straight into the screen at its new place, which starts as a new store would: blank
      // where no control will paint, with the marks the screen carries there.
      ViewScreenAt(*store, rect);
      const TRect whole{0, 0, rect.Width(), rect.Height()};
      TRegion blank(whole);
      if (store->Window->PaintsEveryPixel()) {
        blank.Clear();
      } else {
        SubtractPaintedWhole(store->Window, {0, 0}, whole, blank);
        TRect inner;
        // What the window itself paints outside `inner` needs no clearing, so just the part within
        // stays blank.
        if (store->Window->PaintsEveryPixelOutside(inner)) blank.Intersect(inner);
      }
      cairo_surface_flush(FSurface);
      unsigned char* data = cairo_image_surface_get_data(FSurface);
      const int stride = cairo_image_surface_get_stride(FSurface);
      for (const TRect& r : blank.Rects()) {
        for (std::int32_t y = rect.Top + r.Top; y < rect.Top + r.Bottom; ++y) {
          // Four bytes a pixel, zero being transparent. With the window at 10, a blank rectangle
          // at 5 and 20 wide, clearing starts at byte 60 of the row and covers 80 bytes.
          std::memset(data + static_cast<std::ptrdiff_t>(y) * stride +
                          static_cast<std::ptrdiff_t>(rect.Left + r.Left) * 4,
                      0, static_cast<std::size_t>(r.Width()) * 4);
        }
      }
      ToggleShownMarks(FSurface, {0, 0}, FSize, TRegion(rect));
      cairo_surface_mark_dirty(FSurface);
      store->Dirty.Clear();
      store->Dirty.Union(TRect{0, 0, rect.Width(), rect.Height()});
      continue;
    }
    const bool may = MayPaintDirect(*store, i);
    if (store->Direct && (!may || rect != store->DirectRect)) {
      // Back to a store of its own: the window's pixels as the screen shows them, less the marks.
      cairo_surface_t* own = NewSurface(store->Size);
      cairo_t* cr = cairo_create(own);
      cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
      // The negative offset puts the window's corner on the screen at (0, 0) of the new surface.
      cairo_set_source_surface(cr, FSurface, -store->DirectRect.Left, -store->DirectRect.Top);
      cairo_paint(cr);
      cairo_destroy(cr);
      ToggleShownMarks(own, store->DirectRect.TopLeft(), store->Size,
                       TRegion(TRect{0, 0, store->Size.cx, store->Size.cy}));
      cairo_surface_destroy(store->Surface);
      store->Surface = own;
      store->Direct = false;
    } else if (!store->Direct && may) {
      // The store's pixels go onto the screen once, with the marks the screen carries there.
      cairo_t* cr = cairo_create(FSurface);
      cairo_rectangle(cr, rect.Left, rect.Top, rect.Width(), rect.Height());
      cairo_clip(cr);
      cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
      cairo_set_source_surface(cr, store->Surface, rect.Left, rect.Top);
      cairo_paint(cr);
      cairo_destroy(cr);
      cairo_surface_flush(FSurface);
      ToggleShownMarks(FSurface, {0, 0}, FSize, TRegion(rect));
      // Comes after the copy, as it destroys the store's surface the pixels were just read from.
      ViewScreenAt(*store, rect);
    }
  }
}

// Makes the store a view of the screen's memory at `rect`, using the screen's stride. The
// rectangle must lie within the screen, since the address is computed unchecked: Left 10 and Top 2
// with a stride of 4096 start at byte 8232.
void TScreen::ViewScreenAt(TWindowStore& store, const TRect& rect) {
  unsigned char* data = cairo_image_surface_get_data(FSurface);
  const int stride = cairo_image_surface_get_stride(FSurface);
  cairo_surface_t* view = cairo_image_surface_create_for_data(
      data + static_cast<std::ptrdiff_t>(rect.Top) * stride + static_cast<std::ptrdiff_t>(rect.Left) * 4,
      CAIRO_FORMAT_ARGB32, rect.Width(), rect.Height(), stride);
  if (cairo_surface_status(view) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(view);
    throw std::bad_alloc();
  }
  // The old surface goes after the new one is known to be good, so a throw leaves the store
  // usable.
  if (store.Surface) cairo_surface_destroy(store.Surface);
  store.Surface = view;
  store.Size = {rect.Width(), rect.Height()};
  store.Direct = true;
  store.DirectRect = rect;
  // These pixels must reach the backend but need no composing, so they are kept apart from
  // FScreenDirty.
  FPresentDirty.Union(rect);
}

void TScreen::Compose() {
  if (FScreenDirty.IsEmpty() && FPresentDirty.IsEmpty()) return;
  TRegion present = FScreenDirty;
  present.Union(FPresentDirty);
  FPresentDirty.Clear();
  // What lies over a window that paints straight into the screen holds its pixels already;
  // the rest is composed from the stores.
  TRegion composed = FScreenDirty;
  TRegion direct;
  for (TWinControl* w : FWindows) {
    const TWindowStore* store = StoreOf(w);
    if (store && store->Direct && w->Visible()) {
      // Their stores are skipped below, so composing here would leave the desktop colour over the
      // window.
      composed.Subtract(store->DirectRect);
      direct.Union(store->DirectRect);
    }
  }
  // Marks need changing just where something is dirty; elsewhere those on the screen stand.
  direct.Intersect(FScreenDirty);
  if (!composed.IsEmpty()) {
    cairo_t* cr = cairo_create(FSurface);
    for (const TRect& r : composed.Rects()) {
      cairo_rectangle(cr, r.Left, r.Top, r.Width(), r.Height());
    }
    cairo_clip(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    // The desktop behind the windows.
    cairo_set_source_rgb(cr, 58 / 255.0, 110 / 255.0, 165 / 255.0);
    cairo_paint(cr);
    for (TWinControl* w : FWindows) {
      if (!w->Visible()) continue;
      TWindowStore* store = StoreOf(w);
      if (!store || !store->Surface || store->Direct) continue;
      cairo_save(cr);
      // The region is in window coordinates and is moved to the window's place. The save and
      // restore around it keep this clip from reaching the next window.
      if (const TRegion* rgn = w->WindowRgn()) {
        for (const TRect& r : rgn->Rects()) {
          cairo_rectangle(cr, r.Left + w->Left(), r.Top + w->Top(), r.Width(), r.Height());
        }
      } else {
        cairo_rectangle(cr, w->Left(), w->Top(), store->Size.cx, store->Size.cy);
      }
      cairo_clip(cr);
      cairo_set_source_surface(cr, store->Surface, w->Left(), w->Top());
      cairo_paint(cr);
      cairo_restore(cr);
    }
    cairo_destroy(cr);
  }
  // Over the direct windows the marks shown so far come off; then the pixels drawn anew and
  // those get the marks as they are now.
  if (!direct.IsEmpty()) ToggleShownMarks(FSurface, {0, 0}, FSize, direct);
  for (const TRect& r : FXorRects) {
    if (FScreenDirty.Intersects(r)) XorFocusRect(FSurface, r, FSize, FScreenDirty);
  }
  if (FCaretVisible && FScreenDirty.Intersects(FCaret)) {
    InvertRectOn(FSurface, FCaret, FSize, FScreenDirty);
  }
  // From now on these describe the marks in the pixels. That holds because DrawFocusRectXor and
  // SetCaretRect invalidate the area of what they change, so it is redrawn above.
  FShownXorRects = FXorRects;
  FShownCaret = FCaret;
  FShownCaretVisible = FCaretVisible;
  FScreenDirty.Clear();
  // One box spans everything changed: (0, 0)-(10, 10) and (90, 90)-(100, 100) are presented as (0,
  // 0)-(100, 100).
  Application().Backend().Present(FSurface, present.Box());
}

// Drawing the same rectangle again takes the mark off. The match is on equal edges, so one off by
// a pixel counts as another mark.
void TScreen::DrawFocusRectXor(const TRect& r) {
  const auto it = std::find(FXorRects.begin(), FXorRects.end(), r);
  if (it != FXorRects.end()) {
    FXorRects.erase(it);
  } else {
    FXorRects.push_back(r);
  }
  // The rectangle's outline is composed again, with or without the mark.
  InvalidateScreenRect(r);
}

void TScreen::SetCaretRect(const TRect& r, bool visible) {
  // The old place is invalidated before FCaret is overwritten, or the old caret would stay on the
  // screen.
  if (FCaretVisible) InvalidateScreenRect(FCaret);
  FCaret = r;
  FCaretVisible = visible && !r.IsEmpty();
  if (FCaretVisible) InvalidateScreenRect(FCaret);
}

// Brings the screen up to date first, so a call may run paint handlers. The surface stays the
// screen's own; the flush makes its bytes ready to read.
cairo_surface_t* TScreen::Surface() {
  if (NeedsPaint()) PaintAndCompose();
  cairo_surface_flush(FSurface);
  return FSurface;
}

bool TScreen::SaveToPng(const std::string& fileName) {
  return cairo_surface_write_to_png(Surface(), fileName.c_str()) == CAIRO_STATUS_SUCCESS;
}

TColor TScreen::Pixel(std::int32_t x, std::int32_t y) {
  // Tested before Surface, so a point off the screen causes no painting.
  if (x < 0 || y < 0 || x >= FSize.cx || y >= FSize.cy) return clNone;
  cairo_surface_t* s = Surface();
  const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) +
                                                           y * cairo_image_surface_get_stride(s));
  const std::uint32_t px = row[x];
  // The pixel is 0xAARRGGBB: the desktop's 0xFF3A6EA5 gives RGB(58, 110, 165).
  return RGB(static_cast<std::uint8_t>(px >> 16), static_cast<std::uint8_t>(px >> 8),
             static_cast<std::uint8_t>(px));
}

// Screen sizes come from the application and are 0 until it is initialized; the other metrics are
// fixed, and an index not listed gives 0.
int GetSystemMetrics(int index) {
  auto& app = Application();
  switch (index) {
    case SM_CXSCREEN: return app.Initialized() ? app.Screen().Width() : 0;
    case SM_CYSCREEN: return app.Initialized() ? app.Screen().Height() : 0;
    case SM_CXFULLSCREEN: return app.Initialized() ? app.Screen().WorkAreaRect().Width() : 0;
    case SM_CYFULLSCREEN:
      // Less the 19 that SM_CYCAPTION reports: a work area 1080 high gives 1061.
      return app.Initialized() ? app.Screen().WorkAreaRect().Height() - 19 : 0;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return 17;
    case SM_CYCAPTION: return 19;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CYMENU: return 19;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
    case SM_CXDRAG:
    case SM_CYDRAG: return 4;
    default: return 0;
  }
}

}  // namespace kr::plat
