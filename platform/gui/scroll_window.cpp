#include "platform/gui/scroll_window.h"

#include <memory>
#include <vector>

#include "platform/gui/application.h"
#include "platform/gui/free_watch.h"
#include "platform/gui/screen.h"
#include "platform/gui/win_control.h"

namespace kr::plat {

namespace {

std::uint32_t gWheelScrollLines = kDefaultWheelScrollLines;

// The part of a control's client area that shows on its top-level window: inside every parent's
// client area and not under a visible sibling above it (or above one of its parents). In the
// control's client coordinates.
TRegion ShownArea(TWinControl* control) {
  TRegion area(control->ClientRect());
  TPoint offset{0, 0};  // the control's origin in the current level's client coordinates
  const TControl* level = control;
  while (TWinControl* parent = level->Parent()) {
    offset.X += level->Left();
    offset.Y += level->Top();
    TRegion clip(parent->ClientRect().Offset(-offset.X, -offset.Y));
    area.Intersect(clip);
    for (int i = parent->IndexOfControl(level) + 1; i < parent->ControlCount(); ++i) {
      const TControl* above = parent->Controls(i);
      if (above->Visible()) area.Subtract(above->BoundsRect().Offset(-offset.X, -offset.Y));
    }
    level = parent;
  }
  return area;
}

}  // namespace

int ScrollWindowEx(HWND window, std::int32_t dx, std::int32_t dy, const TRect* scroll,
                   const TRect* clip, TRegion* update, TRect* updateBox, std::uint32_t flags) {
  if (update) update->Clear();
  if (updateBox) *updateBox = {};
  TWinControl* control = FindControl(window);
  if (!control || !Application().Initialized() || !control->Showing()) return ERROR;
  TWinControl* top = control->TopLevel();
  if (!top) return ERROR;

  const TRect client = control->ClientRect();
  const TRect source = scroll ? IntersectRect(*scroll, client) : client;
  const TRect limit = clip ? IntersectRect(*clip, client) : client;
  // Child windows move as windows (SW_SCROLLCHILDREN) or keep their place; either way their
  // pixels are theirs to paint, so the move takes none of them.
  TRegion shown = ShownArea(control);
  for (int i = 0; i < control->ControlCount(); ++i) {
    const TControl* child = control->Controls(i);
    if (child->Visible() && dynamic_cast<const TWinControl*>(child)) {
      shown.Subtract(child->BoundsRect());
    }
  }
  TRegion from(source);
  from.Intersect(shown);
  TRegion within(limit);
  within.Intersect(shown);

  TRegion moved;
  if (dx != 0 || dy != 0) {
    const TPoint origin = top->ScreenToClient(control->ClientToScreen({0, 0}));
    from.Offset(origin.X, origin.Y);
    within.Offset(origin.X, origin.Y);
    moved = Application().Screen().ScrollWindowPixels(top, from, dx, dy, within);
    moved.Offset(-origin.X, -origin.Y);
  } else {
    moved = from;
    moved.Intersect(limit);
  }
  // What the scroll rectangle shows inside the clip and did not get moved pixels.
  TRegion uncovered(IntersectRect(source, limit));
  for (const TRect& r : moved.Rects()) uncovered.Subtract(r);

  if (flags & SW_SCROLLCHILDREN) {
    // A moved child runs its handlers, which may free other children or the window itself:
    // each is watched, and one freed meanwhile is passed over.
    const TFreeWatch self(control);
    std::vector<std::pair<TControl*, std::unique_ptr<TFreeWatch>>> children;
    for (int i = 0; i < control->ControlCount(); ++i) {
      TControl* child = control->Controls(i);
      children.emplace_back(child, std::make_unique<TFreeWatch>(child));
    }
    for (const auto& [child, watch] : children) {
      if (self.Gone) return ERROR;
      if (watch->Gone) continue;
      if (scroll && IntersectRect(child->BoundsRect(), source).IsEmpty()) continue;
      child->SetBounds(child->Left() + dx, child->Top() + dy, child->Width(), child->Height());
    }
    if (self.Gone) return ERROR;
  }
  if (flags & SW_INVALIDATE) {
    for (const TRect& r : uncovered.Rects()) control->InvalidateRect(r);
  }
  if (update) *update = uncovered;
  if (updateBox) *updateBox = uncovered.Box();
  if (uncovered.IsEmpty()) return NULLREGION;
  return uncovered.Rects().size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

bool ScrollWindow(HWND window, std::int32_t dx, std::int32_t dy, const TRect* scroll,
                  const TRect* clip) {
  std::uint32_t flags = SW_INVALIDATE | SW_ERASE;
  if (!scroll) flags |= SW_SCROLLCHILDREN;
  return ScrollWindowEx(window, dx, dy, scroll, clip, nullptr, nullptr, flags) != ERROR;
}

std::uint32_t WheelScrollLines() { return gWheelScrollLines; }

void SetWheelScrollLines(std::uint32_t lines) { gWheelScrollLines = lines; }

}  // namespace kr::plat
