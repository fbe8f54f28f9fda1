#include "ui/controls/size_editor.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "platform/gui/application.h"
#include "platform/gui/free_watch.h"
#include "platform/gui/input.h"
#include "platform/gui/screen.h"
#include "ui/controls/panel.h"

namespace kr {

// One mouse drag of a frame.
struct TSizeEditor::TDrag {
  std::uint8_t Edges = 0;    // the edges that follow the mouse
  TPanelState StateBit = 0;  // psMoving or psSizing, set on a panel target for the drag
  plat::TPoint Start;              // screen
  plat::TRect StartBounds;         // the target's bounds when the drag began
  plat::TRect Current;             // where the target goes at the end
  plat::TRect Limit;               // a move stays inside it; empty: no limit
  plat::TRect Shown;               // the outline on the screen (screen coordinates)
  bool OutlineShown = false;
};

namespace {

constexpr plat::TColor kAllowedFill = 0x00FF00;
constexpr plat::TColor kBlockedFill = 0xA0A0A0;
constexpr std::int32_t kNoLimit = std::numeric_limits<std::int32_t>::max();

// The program's list while it lives; frames leave it when they go.
TSizeEditorList* gSizeEditors = nullptr;

bool IsMove(std::uint8_t edges) { return edges == 5 || edges == 10 || edges == edMove; }

// A control and where a move of the selection puts it.
using TPlaces = std::vector<std::pair<plat::TControl*, plat::TRect>>;

// Puts each control at its place. Moving one control may take others along (a caption label
// follows the control it names): such a follower that is in the selection too would move twice
// and end far from where the selection went, so a control pushed off its place is put back, in
// a few rounds at most (followers that follow each other settle no better).
void PlaceControls(const TPlaces& places) {
  std::vector<std::unique_ptr<plat::TFreeWatch>> watches;
  watches.reserve(places.size());
  for (const auto& place : places) {
    watches.push_back(std::make_unique<plat::TFreeWatch>(place.first));
  }
  for (std::size_t round = 0; round <= places.size(); ++round) {
    bool moved = false;
    for (std::size_t i = 0; i < places.size(); ++i) {
      if (watches[i]->Gone || places[i].first->BoundsRect() == places[i].second) continue;
      places[i].first->SetBoundsRect(places[i].second);
      moved = true;
    }
    if (!moved) return;
  }
}

// round((v - origin) / step) * step + origin, halves to even.
std::int32_t Snap(std::int32_t v, std::int32_t origin, std::int32_t step) {
  const std::int64_t d = static_cast<std::int64_t>(v) - origin;
  std::int64_t q = d / step;
  std::int64_t r = d % step;
  if (r < 0) {
    r += step;
    --q;
  }
  if (2 * r > step || (2 * r == step && (q & 1) != 0)) ++q;
  return static_cast<std::int32_t>(q * step + origin);
}

// The content rectangle of the child host of the control's parent, in the parent's client
// coordinates; a parent that is no panel gives its client rectangle. False without a parent.
bool ParentContent(const plat::TControl* control, plat::TRect& content) {
  plat::TWinControl* parent = control->Parent();
  if (!parent) return false;
  auto* panel = dynamic_cast<TKRCustomPanel*>(parent);
  if (!panel) {
    content = parent->ClientRect();
    return true;
  }
  TKRCustomPanel* host = panel->GetChildHost();
  content = host->GetContentRect();
  if (host != panel) {
    const plat::TPoint h = host->ClientOrigin();
    const plat::TPoint p = parent->ClientOrigin();
    content = content.Offset(h.X - p.X, h.Y - p.Y);
  }
  return true;
}

// The smallest size a frame leaves a control: a panel's preferred size, else its constraints.
plat::TSize MinSizeOf(plat::TControl* control) {
  if (auto* panel = dynamic_cast<TKRCustomPanel*>(control)) return panel->GetPreferredSize();
  return {control->Constraints().MinWidth, control->Constraints().MinHeight};
}

plat::TSize MaxSizeOf(plat::TControl* control) {
  if (auto* panel = dynamic_cast<TKRCustomPanel*>(control)) return panel->GetMaxSizeLimited();
  const plat::TSizeConstraints& c = control->Constraints();
  return {c.MaxWidth > 0 ? c.MaxWidth : kNoLimit, c.MaxHeight > 0 ? c.MaxHeight : kNoLimit};
}

// Keeps the extent from low to high within the limits by pushing back the side that moves.
void ClampSpan(std::int32_t& low, std::int32_t& high, bool lowMoves, std::int32_t minSpan,
               std::int32_t maxSpan) {
  auto setSpan = [&](std::int32_t span) {
    if (lowMoves) {
      low = high - span;
    } else {
      high = low + span;
    }
  };
  if (high - low < minSpan) setSpan(minSpan);
  if (high - low > maxSpan) setSpan(maxSpan);
}

// Three nested focus rectangles; drawing them again erases them.
void XorOutline(const plat::TRect& screenRect) {
  auto& screen = plat::Application().Screen();
  for (int i = 0; i < 3; ++i) screen.DrawFocusRectXor(screenRect.Inflate(-i, -i));
}

// The cursor kind over a handle that may size (no handle: the move cursor).
std::uint8_t HandleCursorKind(int handle) {
  switch (handle) {
    case 2:
    case 6: return ckSizeNS;
    case 3:
    case 7: return ckSizeNESW;
    case 4:
    case 8: return ckSizeWE;
    case 1:
    case 5: return ckSizeNWSE;
    default: return ckMove;
  }
}

TKRCustomPanel* ControlAsPanel(plat::TControl* control) {
  return control ? dynamic_cast<TKRCustomPanel*>(control) : nullptr;
}

}  // namespace

// --- TSizeEditor ---

TSizeEditor::TSizeEditor()
    : FPrimary(SizeEditors().Count() == 0),
      FCursor(std::make_unique<TKRCursor>()),
      FTimer(std::make_unique<plat::TTimer>()) {
  SetAlign(plat::TAlign::alCustom);
  FTimer->SetEnabled(false);
  FTimer->SetInterval(50);
  FTimer->OnTimer = [this](TObject*) { Follow(); };
}

TSizeEditor::~TSizeEditor() {
  Destroying();
  FTimer.reset();
  // A drag cut short by the frame's end is dropped: its control may itself be going.
  StopDrag(false);
  if (TKRCustomPanel* panel = ControlAsPanel(FTarget); panel && panel->FSizeEditor == this) {
    panel->FSizeEditor = nullptr;
  }
  if (gSizeEditors) gSizeEditors->Extract(static_cast<TObject*>(this));
}

void TSizeEditor::SetTarget(plat::TControl* target) {
  if (target == FTarget) return;
  StopDrag(false);
  SetVisible(false);
  if (FTarget) {
    if (TKRCustomPanel* panel = ControlAsPanel(FTarget); panel && panel->FSizeEditor == this) {
      panel->FSizeEditor = nullptr;
    }
    RemoveFreeNotification(FTarget);
  }
  FTarget = target;
  if (!FTarget) {
    FTimer->SetEnabled(false);
    return;
  }
  FreeNotification(FTarget);
  FLastScreenRect = {};
  Follow();
  FTimer->SetEnabled(true);
  SetVisible(true);
}

void TSizeEditor::SetSizingEdges(std::uint8_t edges) {
  FSizingEdges = edges;
  if (HandleAllocated()) LayoutHandles();
}

std::uint8_t TSizeEditor::HandleEdges(int handle) const {
  // Handles 1-8 clockwise from the top-left corner; 0, no handle, moves.
  static constexpr std::uint8_t kEdges[9] = {15, 3, 2, 6, 4, 12, 8, 9, 1};
  if (!FPrimary || handle < 0 || handle > 8) return 0;
  return kEdges[handle] & FSizingEdges;
}

int TSizeEditor::HandleAt(plat::TPoint point) const {
  for (int i = 1; i <= 8; ++i) {
    if (FHandles[i].Contains(point)) return i;
  }
  return 0;
}

void TSizeEditor::LayoutHandles() {
  for (plat::TRect& handle : FHandles) handle = {};
  const plat::TRect r = ClientRect();
  const std::int32_t s = FHandleSize;
  const std::int32_t cx = r.Width() / 2;
  const std::int32_t cy = r.Height() / 2;
  if (r.Height() > 3 * s) {
    FHandles[4] = plat::Bounds(r.Right - s, cy - s / 2, s, s);
    FHandles[8] = plat::Bounds(r.Left, cy - s / 2, s, s);
  }
  if (r.Width() > 3 * s) {
    FHandles[2] = plat::Bounds(cx - s / 2, r.Top, s, s);
    FHandles[6] = plat::Bounds(cx - s / 2, r.Bottom - s, s, s);
  }
  FHandles[1] = plat::Bounds(r.Left, r.Top, s, s);
  FHandles[3] = plat::Bounds(r.Right - s, r.Top, s, s);
  FHandles[5] = plat::Bounds(r.Right - s, r.Bottom - s, s, s);
  FHandles[7] = plat::Bounds(r.Left, r.Bottom - s, s, s);
  // Only the squares are seen and take the mouse; the control inside stays reachable.
  plat::TRegion region;
  for (int i = 1; i <= 8; ++i) {
    if (!FHandles[i].IsEmpty()) region.Union(FHandles[i]);
  }
  SetWindowRgn(&region);
  Invalidate();
}

void TSizeEditor::Resize() {
  plat::TCustomControl::Resize();
  LayoutHandles();
}

void TSizeEditor::Paint() {
  plat::TCanvas& canvas = Canvas();
  canvas.Pen = plat::TPen{};
  canvas.Brush.Style = plat::bsSolid;
  for (int i = 1; i <= 8; ++i) {
    if (FHandles[i].IsEmpty()) continue;
    canvas.Brush.Color = HandleEdges(i) != 0 ? kAllowedFill : kBlockedFill;
    canvas.Rectangle(FHandles[i]);
  }
}

void TSizeEditor::Place() {
  if (!FTarget || !Parent() || IsDestroying()) return;
  const plat::TPoint origin = Parent()->ScreenToClient(FTarget->ClientToScreen({0, 0}));
  const std::int32_t half = FHandleSize / 2;
  SetBounds(origin.X - half, origin.Y - half, FTarget->Width() + 2 * half,
            FTarget->Height() + 2 * half);
}

void TSizeEditor::Follow() {
  if (!FTarget) return;
  const plat::TPoint origin = FTarget->ClientOrigin();
  const plat::TRect now = plat::Bounds(origin.X, origin.Y, FTarget->Width(), FTarget->Height());
  if (now == FLastScreenRect) return;
  FLastScreenRect = now;
  Place();
}

void TSizeEditor::WndProc(plat::TMessage& message) {
  if (message.Msg == plat::WM_SETCURSOR && HandleAllocated() &&
      message.WParam == HandleIfAllocated()) {
    // While a drag runs the cursor stays the one it started with, wherever the mouse goes.
    if (!FDrag) {
      const int handle = HandleAt(ScreenToClient(plat::GetCursorPos()));
      FCursor->SetKind(HandleEdges(handle) != 0 ? HandleCursorKind(handle) : ckNamed);
    }
    plat::Application().Screen().ShowCursorKind(FCursor->Handle());
    message.Result = 1;
    return;
  }
  plat::TCustomControl::WndProc(message);
  if (message.Msg == plat::WM_CAPTURECHANGED) EndDrag();
}

void TSizeEditor::MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x, int y) {
  plat::TCustomControl::MouseDown(button, shift, x, y);
  if (button != plat::TMouseButton::mbLeft || FDrag) return;
  const int handle = HandleAt({x, y});
  // A grey handle (a secondary frame's, or one whose edges may not be sized) starts nothing: a
  // drag of no edges would still end in an apply.
  const std::uint8_t edges = handle == 0 ? 0 : HandleEdges(handle);
  if (edges == 0) return;
  if (plat::Application().Input().DragDetect(this, ClientToScreen({x, y}))) {
    BeginDrag(edges, {x, y});
  } else if (MouseCapture()) {
    // The detection took the release, which would have ended the capture.
    SetMouseCapture(false);
  }
}

void TSizeEditor::MouseMove(plat::TShiftState shift, int x, int y) {
  plat::TCustomControl::MouseMove(shift, x, y);
  if (FDrag) DragTo({x, y}, (shift & plat::ssAlt) == 0);
}

void TSizeEditor::MouseUp(plat::TMouseButton button, plat::TShiftState shift, int x, int y) {
  plat::TCustomControl::MouseUp(button, shift, x, y);
  EndDrag();
}

void TSizeEditor::Notification(plat::TComponent* component, plat::TOperation operation) {
  plat::TCustomControl::Notification(component, operation);
  if (operation != plat::TOperation::opRemove || component != FTarget || !FTarget) return;
  // The control is going: the drag is dropped and the frame waits for a new target.
  FTarget = nullptr;
  StopDrag(false);
  if (FTimer) FTimer->SetEnabled(false);
  if (!IsDestroying()) SetVisible(false);
}

void TSizeEditor::BeginDrag(std::uint8_t edges, plat::TPoint point) {
  if (FDrag || !FTarget) return;
  auto& app = plat::Application();
  SetMouseCapture(true);
  const plat::HWND handle = HandleIfAllocated();
  if (handle != 0) {
    app.ProcessMessages();
    // The messages may have freed the frame, started another drag or ended the press.
    if (plat::FindControl(handle) != this || FDrag || !FTarget || !MouseCapture()) return;
  }
  auto drag = std::make_unique<TDrag>();
  drag->Edges = edges == edMove ? (edges & MovingEdges) : (edges & FSizingEdges);
  drag->Start = ClientToScreen(point);
  drag->StartBounds = FTarget->BoundsRect();
  drag->Current = drag->StartBounds;
  if (!ParentContent(FTarget, drag->Limit)) drag->Limit = {};
  FDrag = std::move(drag);
  if (TKRCustomPanel* panel = ControlAsPanel(FTarget)) {
    FDrag->StateBit = IsMove(edges) ? psMoving : psSizing;
    panel->SetState(panel->State() | FDrag->StateBit);
  }
  if (edges == edMove) {
    FCursor->SetKind(ckMove);
    app.Screen().ShowCursorKind(FCursor->Handle());
  }
  const plat::TRect current = FDrag->Current;
  ShowOutline(&current);
}

void TSizeEditor::DragTo(plat::TPoint point, bool snap) {
  if (!FDrag || !FTarget) return;
  TDrag& drag = *FDrag;
  const std::uint8_t edges = drag.Edges;
  const plat::TPoint p = ClientToScreen(point);
  const std::int32_t dx = p.X - drag.Start.X;
  const std::int32_t dy = p.Y - drag.Start.Y;
  plat::TRect r = drag.StartBounds;
  if (edges & edLeft) r.Left += dx;
  if (edges & edRight) r.Right += dx;
  if (edges & edTop) r.Top += dy;
  if (edges & edBottom) r.Bottom += dy;
  const bool moving = IsMove(edges);
  // A move along one axis keeps the other one as it is: snapping and the limit act only on the
  // axes that move.
  const bool horz = (edges & (edLeft | edRight)) != 0;
  const bool vert = (edges & (edTop | edBottom)) != 0;
  if (snap) {
    plat::TRect content;
    const plat::TPoint o = ParentContent(FTarget, content) ? content.TopLeft() : plat::TPoint{};
    const std::int32_t g = kDesignGridStep;
    if (moving) {
      const std::int32_t left = horz ? Snap(r.Left, o.X, g) : r.Left;
      const std::int32_t top = vert ? Snap(r.Top, o.Y, g) : r.Top;
      r = r.Offset(left - r.Left, top - r.Top);
    } else {
      if (edges & edLeft) r.Left = Snap(r.Left, o.X, g);
      if (edges & edRight) r.Right = Snap(r.Right, o.X, g);
      if (edges & edTop) r.Top = Snap(r.Top, o.Y, g);
      if (edges & edBottom) r.Bottom = Snap(r.Bottom, o.Y, g);
    }
  }
  const plat::TSize minSize = MinSizeOf(FTarget);
  const plat::TSize maxSize = MaxSizeOf(FTarget);
  ClampSpan(r.Left, r.Right, (edges & edLeft) != 0, minSize.cx, maxSize.cx);
  ClampSpan(r.Top, r.Bottom, (edges & edTop) != 0, minSize.cy, maxSize.cy);
  if (moving && !drag.Limit.IsEmpty()) {
    const plat::TRect& limit = drag.Limit;
    if (horz && r.Left < limit.Left) r = r.Offset(limit.Left - r.Left, 0);
    if (vert && r.Top < limit.Top) r = r.Offset(0, limit.Top - r.Top);
    if (horz && r.Right > limit.Right) r = r.Offset(limit.Right - r.Right, 0);
    if (vert && r.Bottom > limit.Bottom) r = r.Offset(0, limit.Bottom - r.Bottom);
  }
  if (r == drag.Current) return;
  drag.Current = r;
  ShowOutline(&r);
}

void TSizeEditor::ShowOutline(const plat::TRect* rect) {
  if (!FDrag || !plat::Application().Initialized()) return;
  if (FDrag->OutlineShown) {
    XorOutline(FDrag->Shown);
    FDrag->OutlineShown = false;
  }
  if (!rect || !FTarget || !FTarget->Parent()) return;
  const plat::TPoint origin = FTarget->Parent()->ClientToScreen({0, 0});
  FDrag->Shown = rect->Offset(origin.X, origin.Y);
  FDrag->OutlineShown = true;
  XorOutline(FDrag->Shown);
}

void TSizeEditor::EndDrag() { StopDrag(true); }

void TSizeEditor::MoveSelectionTo(const plat::TRect& bounds) {
  if (!FTarget) return;
  const std::int32_t dx = bounds.Left - FTarget->BoundsRect().Left;
  const std::int32_t dy = bounds.Top - FTarget->BoundsRect().Top;
  TSizeEditorList& frames = SizeEditors();
  // The places first, from the bounds before anything moved: moving one control may move
  // another (a follower) or change the list (a handler of the bounds).
  TPlaces places{{FTarget, bounds}};
  for (int i = 0; i < frames.Count() && (dx != 0 || dy != 0); ++i) {
    TSizeEditor* frame = frames.GetEditor(i);
    plat::TControl* target = frame && frame != this ? frame->Target() : nullptr;
    if (!target) continue;
    plat::TRect r = target->BoundsRect().Offset(dx, dy);
    plat::TRect limit;
    if (ParentContent(target, limit) && !limit.IsEmpty()) {
      if (r.Right > limit.Right) r = r.Offset(limit.Right - r.Right, 0);
      if (r.Bottom > limit.Bottom) r = r.Offset(0, limit.Bottom - r.Bottom);
      if (r.Left < limit.Left) r = r.Offset(limit.Left - r.Left, 0);
      if (r.Top < limit.Top) r = r.Offset(0, limit.Top - r.Top);
    }
    places.emplace_back(target, r);
  }
  std::vector<std::unique_ptr<plat::TFreeWatch>> watches;
  for (const auto& place : places) {
    watches.push_back(std::make_unique<plat::TFreeWatch>(place.first));
  }
  PlaceControls(places);
  for (std::size_t i = 1; i < places.size(); ++i) {
    if (watches[i]->Gone) continue;
    if (TKRCustomPanel* panel = ControlAsPanel(places[i].first); panel && panel->SizeEditor()) {
      panel->SizeEditor()->Place();
    }
  }
}

std::uint8_t TSizeEditor::DragEdges() const { return FDrag ? FDrag->Edges : 0; }

void TSizeEditor::StopDrag(bool apply) {
  if (!FDrag) return;
  ShowOutline(nullptr);
  // Taken out first: what runs from here (the signal, the new bounds, the capture change) sees
  // no drag.
  const std::unique_ptr<TDrag> drag = std::move(FDrag);
  TKRCustomPanel* panel = ControlAsPanel(FTarget);
  auto finish = [&] {
    if (panel && drag->StateBit) panel->SetState(panel->State() & ~drag->StateBit);
    if (MouseCapture()) SetMouseCapture(false);
  };
  try {
    if (apply && FTarget) {
      SizeEditors().ApplySignal().Emit();
      // A move takes the whole selection along: the other frames' controls move by the same
      // offset (each kept inside its parent's content when it has one).
      if (FTarget && IsMove(drag->Edges)) {
        MoveSelectionTo(drag->Current);
      } else if (FTarget) {
        FTarget->SetBoundsRect(drag->Current);
      }
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
  if (apply) Place();
}

void TSizeEditor::HandleKey(std::uint16_t& key, plat::TShiftState shift) {
  if (key < plat::VK_LEFT || key > plat::VK_DOWN || (shift & plat::ssCtrl) != 0) return;
  const std::uint8_t edges = (shift & plat::ssShift) ? (edRight | edBottom) : edMove;
  const std::int32_t step = (shift & plat::ssAlt) ? 1 : kDesignGridStep;
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  switch (key) {
    case plat::VK_LEFT: dx = -step; break;
    case plat::VK_UP: dy = -step; break;
    case plat::VK_RIGHT: dx = step; break;
    default: dy = step; break;
  }
  key = 0;
  SizeEditors().MoveBy(dx, dy, edges);
}

// --- TSizeEditorList ---

TSizeEditorList::TSizeEditorList()
    : TObjList(omObject),
      FSelectionSignal(std::make_unique<TSignal>(this)),
      FApplySignal(std::make_unique<TSignal>(this)) {}

TSizeEditorList::~TSizeEditorList() {
  FClosing = true;
  if (gSizeEditors == this) gSizeEditors = nullptr;
  Clear();
}

TSizeEditor* TSizeEditorList::GetEditor(int index) const {
  return dynamic_cast<TSizeEditor*>(static_cast<TObject*>(Get(index)));
}

void TSizeEditorList::Notify(void* ptr, plat::TListNotification action) {
  if (!FClosing) {
    try {
      FSelectionSignal->Fire(static_cast<TObject*>(ptr), nullptr, action);
    } catch (...) {
      // A frame that left the list is still freed.
      TObjList::Notify(ptr, action);
      throw;
    }
  }
  TObjList::Notify(ptr, action);
}

void TSizeEditorList::MoveBy(std::int32_t dx, std::int32_t dy, std::uint8_t edges) {
  // The places from the bounds before anything moved, as a drag of the selection takes them.
  TPlaces places;
  std::vector<TSizeEditor*> placed;
  for (int i = 0; i < Count(); ++i) {
    TSizeEditor* frame = GetEditor(i);
    plat::TControl* target = frame ? frame->Target() : nullptr;
    if (!target) continue;
    plat::TRect r = target->BoundsRect();
    if (edges & edLeft) r.Left += dx;
    if (edges & edRight) r.Right += dx;
    if (edges & edTop) r.Top += dy;
    if (edges & edBottom) r.Bottom += dy;
    const plat::TSize minSize = MinSizeOf(target);
    r.Right = r.Left + std::max(r.Width(), minSize.cx);
    r.Bottom = r.Top + std::max(r.Height(), minSize.cy);
    places.emplace_back(target, r);
    placed.push_back(frame);
  }
  std::vector<std::unique_ptr<plat::TFreeWatch>> watches;
  for (TSizeEditor* frame : placed) watches.push_back(std::make_unique<plat::TFreeWatch>(frame));
  PlaceControls(places);
  for (std::size_t i = 0; i < placed.size(); ++i) {
    if (!watches[i]->Gone) placed[i]->Place();
  }
}

TSizeEditorList& SizeEditors() {
  static TSizeEditorList list;
  gSizeEditors = &list;
  return list;
}

}  // namespace kr
