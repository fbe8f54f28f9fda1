/*
 * Gives every control its shared behaviour: place in the tree, bounds, visibility, inherited
 * looks, mouse events and repaint requests. Messages enter through Perform or
 * DispatchWindowMessage and run WindowProc, which by default calls the virtual WndProc; that sends
 * mouse messages to HandleMouse and the rest to a handler or DefaultHandler. Setters store the new
 * value before they send their change message, so handlers read the new state. Size and position
 * changes go through SetBounds. Invalidation only marks areas on the top-level window, while
 * Update paints at once; both do nothing until the application is initialized.
 */
#include "platform/gui/control.h"

#include <algorithm>

#include "platform/exception.h"
#include "platform/gui/actions.h"
#include "platform/gui/application.h"
#include "platform/gui/free_watch.h"
#include "platform/gui/input.h"
#include "platform/gui/menus.h"
#include "platform/gui/screen.h"
#include "platform/gui/win_control.h"

namespace kr::plat {

namespace {

bool AppReady() { return Application().Initialized(); }

// WM_CONTEXTMENU as the VCL's controls take it: a point inside the client area, or the
// keyboard's (-1, -1), shows the control's popup menu there (at the client's top-left corner for
// the keyboard); a control without one, or with AutoPopup off, or a point outside hands the
// message to its parent, as the system's default handling does.
void ContextMenu(TControl& control, TMessage& message) {
  // A nonzero Result means the request was already answered. A control being designed neither
  // shows its menu nor passes the message on.
  if (message.Result != 0 || (control.ComponentState() & csDesigning) != 0) return;
  TPoint point = LParamToPoint(message.LParam);
  const bool keyboard = point.X == -1 && point.Y == -1;
  if (keyboard || control.GetClientRect().Contains(control.ScreenToClient(point))) {
    auto* menu = dynamic_cast<TPopupMenu*>(control.PopupMenu());
    if (menu && menu->AutoPopup()) {
      // The menu takes the mouse: a drag or a hint of the control ends here.
      if (AppReady()) {
        Application().CancelHint();
        Application().Input().ReleaseCapture();
      }
      menu->SetPopupComponent(&control);
      if (keyboard) point = control.ClientToScreen({0, 0});
      message.Result = 1;
      // The menu's handlers may free the control: nothing of it is touched afterwards.
      menu->Popup(point.X, point.Y);
      return;
    }
  }
  // The point stays in screen coordinates, so a parent can test it unchanged. The request climbs
  // until something answers it; with no parent left, Result stays 0.
  if (TWinControl* parent = control.Parent()) {
    message.Result = parent->Perform(WM_CONTEXTMENU, message.WParam, message.LParam);
  }
}

}  // namespace

TShiftState KeysToShiftState(WPARAM keys) {
  TShiftState shift = 0;
  if (keys & MK_SHIFT) shift |= ssShift;
  if (keys & MK_CONTROL) shift |= ssCtrl;
  if (keys & MK_LBUTTON) shift |= ssLeft;
  if (keys & MK_RBUTTON) shift |= ssRight;
  if (keys & MK_MBUTTON) shift |= ssMiddle;
  // The key flags of a mouse message have no bit for Alt, so it is read from the input state;
  // before the application is initialized it counts as up.
  if (AppReady() && Application().Input().KeyDown(VK_MENU)) shift |= ssAlt;
  return shift;
}

TControl::TControl(TComponent* owner) : TComponent(owner) {
  // The call is virtual, so a subclass's WndProc runs even though the lambda is installed here.
  WindowProc = [this](TMessage& message) { WndProc(message); };
  FFont.SetOnChange(this, [this](TFont&) { FontChanged(); });
}

TControl::~TControl() {
  Destroying();
  // Input is told while the control still has its parent. The font callback is cut next, so a late
  // font change cannot call into a control being destroyed.
  if (AppReady()) Application().Input().ControlDestroying(this);
  FFont.ClearOnChange();
  if (FParent) FParent->RemoveControl(this);
}

void TControl::SetParent(TWinControl* parent) {
  if (parent == FParent) return;
  // Checked before anything changes, so a throw leaves the tree intact. If A holds B,
  // A.SetParent(B) walks B, then A, and throws.
  for (TWinControl* p = parent; p; p = p->Parent()) {
    if (p == this) throw Exception("A control cannot be its own parent");
  }
  if (FParent) FParent->RemoveControl(this);
  if (parent) parent->InsertControl(this);
  // FParent is not assigned in this method: RemoveControl and InsertControl maintain it, so it is
  // read afresh here. It is null after a plain detach.
  if (FParent) {
    if (FParentFont) ParentFontChanged();
    if (FParentColor) ParentColorChanged();
  }
  UpdateShowing();
  if (FParent && FAlign != TAlign::alNone) FParent->Realign();
  Invalidate();
}

TWinControl* TControl::TopLevel() const {
  const TControl* c = this;
  while (c->FParent) c = c->FParent;
  TWinControl* root = c->FAsWinControl;
  return root && root->IsTopLevel() ? root : nullptr;
}

void TControl::SetBounds(std::int32_t left, std::int32_t top, std::int32_t width,
                         std::int32_t height) {
  // The maximum is applied after the minimum and wins a conflict: with MinWidth 50 and MaxWidth
  // 30, a width of 10 becomes 50, then 30. Negative sizes end as 0.
  width = std::max(width, FConstraints.MinWidth);
  height = std::max(height, FConstraints.MinHeight);
  if (FConstraints.MaxWidth > 0) width = std::min(width, FConstraints.MaxWidth);
  if (FConstraints.MaxHeight > 0) height = std::min(height, FConstraints.MaxHeight);
  width = std::max(width, 0);
  height = std::max(height, 0);
  // Unchanged bounds stop here, so a realign that gives the control the same place sends no
  // messages and starts no further realign.
  if (left == FLeft && top == FTop && width == FWidth && height == FHeight) return;
  const TRect old = BoundsRect();
  const bool sized = width != FWidth || height != FHeight;
  const bool moved = left != FLeft || top != FTop;
  const bool wasShowing = Showing();
  // The old area must be marked before the fields change, or the picture left behind would stay on
  // the parent.
  if (wasShowing) InvalidateParentArea(old);
  FLeft = left;
  FTop = top;
  FWidth = width;
  FHeight = height;
  // Distances are measured only while csAlignmentNeeded is clear; otherwise the earlier ones are
  // kept. With a parent client width of 200, Left 10 and Width 50, FAnchorRight is 140.
  if (FParent && (FControlState & csAlignmentNeeded) == 0) {
    FAnchorRight = FParent->ClientWidth() - (FLeft + FWidth);
    FAnchorBottom = FParent->ClientHeight() - (FTop + FHeight);
    FAnchorsKnown = true;
  }
  if (TWinControl* self = FAsWinControl) {
    if (self->IsTopLevel() && AppReady()) {
      Application().Screen().InvalidateWindowRect(self, ClientRect());
    }
    if (self->HandleAllocated()) {
      // The record lives on this stack frame, so a receiver may use the pointer only during the
      // call. The flags tell it which half, size or position, did not change.
      TWindowPos pos{self->HandleIfAllocated(), FLeft, FTop, FWidth, FHeight, SWP_NOZORDER};
      if (!sized) pos.flags |= SWP_NOSIZE;
      if (!moved) pos.flags |= SWP_NOMOVE;
      Perform(WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
    }
    // Children are aligned before Resize, so an OnResize handler finds them in their new places.
    if (sized) self->AlignChildren();
  }
  if (Showing()) Invalidate();
  if (sized) Resize();
  if (FParent && FAlign != TAlign::alNone && (FControlState & csAlignmentNeeded) == 0) {
    FParent->Realign();
  }
}

TRect TControl::GetClientRect() const { return {0, 0, FWidth, FHeight}; }

void TControl::SetClientSize(std::int32_t width, std::int32_t height) {
  const TRect client = GetClientRect();
  // Keeps the difference between outer and client size, which a subclass with a frame has. With
  // Width 200 and a client width of 190, asking for 300 sets Width to 310, still subject to the
  // constraints.
  SetBounds(FLeft, FTop, FWidth - client.Width() + width, FHeight - client.Height() + height);
}

TPoint TControl::ClientOrigin() const {
  // A root's bounds are already screen coordinates, which ends the recursion. A child at Left 20
  // in a root at Left 100 gets X 120.
  if (!FParent) return {FLeft, FTop};
  const TPoint p = FParent->ClientOrigin();
  return {p.X + FLeft, p.Y + FTop};
}

TPoint TControl::ClientToScreen(TPoint p) const {
  const TPoint o = ClientOrigin();
  return {p.X + o.X, p.Y + o.Y};
}

TPoint TControl::ScreenToClient(TPoint p) const {
  const TPoint o = ClientOrigin();
  return {p.X - o.X, p.Y - o.Y};
}

// Without a parent this answers false, so the recursion can end in true only at a class that
// overrides Showing.
bool TControl::Showing() const { return FVisible && FParent && FParent->Showing(); }

void TControl::SetVisible(bool value) {
  if (value == FVisible) return;
  VisibleChanging();
  // Matters when hiding: the control must still count as showing for its area to be marked. When
  // it is being shown, the marking after the change does the work.
  if (Showing()) InvalidateParentArea(BoundsRect());
  FVisible = value;
  Perform(CM_VISIBLECHANGED, value ? 1 : 0);
  UpdateShowing();
  if (FParent && (FAlign != TAlign::alNone)) FParent->Realign();
  if (Showing()) {
    InvalidateParentArea(BoundsRect());
    Invalidate();
  }
}

void TControl::UpdateShowing() {
  const bool showing = Showing();
  // FShowing remembers the last state announced, so the message goes out only on a real change.
  // Making a control visible inside a hidden parent sends nothing.
  if (showing != FShowing) {
    FShowing = showing;
    Perform(CM_SHOWINGCHANGED);
  }
}

void TControl::SetEnabled(bool value) {
  if (value == FEnabled) return;
  FEnabled = value;
  Perform(CM_ENABLEDCHANGED);
  Invalidate();
}

void TControl::SetAlign(TAlign value) {
  if (value == FAlign) return;
  FAlign = value;
  if (FParent) FParent->Realign();
}

void TControl::SetAnchors(TAnchors value) {
  // There is no early return for an equal value: setting the same anchors again measures the
  // distances afresh from the current bounds.
  FAnchors = value;
  if (FParent) {
    FAnchorRight = FParent->ClientWidth() - (FLeft + FWidth);
    FAnchorBottom = FParent->ClientHeight() - (FTop + FHeight);
    FAnchorsKnown = true;
  }
}

void TControl::SetConstraints(const TSizeConstraints& value) {
  if (value == FConstraints) return;
  FConstraints = value;
  ConstrainedResize();
}

// Passing the current bounds through SetBounds clamps them. The size before clamping is not kept,
// so loosening the limits later does not bring it back.
void TControl::ConstrainedResize() { SetBounds(FLeft, FTop, FWidth, FHeight); }

void TControl::SetColor(TColor value) {
  // An equal colour still goes through while the parent's is followed, because setting it must end
  // the following.
  if (value == FColor && !FParentColor) return;
  FColor = value;
  FParentColor = false;
  Perform(CM_COLORCHANGED);
}

void TControl::SetParentColor(bool value) {
  if (value == FParentColor) return;
  FParentColor = value;
  if (value && FParent) ParentColorChanged();
}

void TControl::ParentColorChanged() {
  if (!FParentColor || !FParent) return;
  if (FParent->Color() != FColor) {
    FColor = FParent->Color();
    Perform(CM_COLORCHANGED);
  }
  // A CM_COLORCHANGED handler that calls SetColor clears the flag; setting it again keeps the
  // control following its parent.
  FParentColor = true;
}

void TControl::SetParentFont(bool value) {
  if (value == FParentFont) return;
  FParentFont = value;
  if (value && FParent) ParentFontChanged();
}

void TControl::ParentFontChanged() {
  if (!FParentFont || !FParent) return;
  // Tells FontChanged that this change comes from the parent. It must be reset on a throw too, or
  // a font set later on the control would not stop the following.
  FAssigningParentFont = true;
  try {
    FFont.Assign(FParent->Font());
  } catch (...) {
    FAssigningParentFont = false;
    throw;
  }
  FAssigningParentFont = false;
}

void TControl::FontChanged() {
  // A font set on the control itself stops following the parent's.
  if (!FAssigningParentFont) FParentFont = false;
  Perform(CM_FONTCHANGED);
}

void TControl::SetCursor(TCursor value) {
  if (value == FCursor) return;
  FCursor = value;
  Perform(CM_CURSORCHANGED);
}

void TControl::SetPopupMenu(TComponent* menu) {
  if (menu == FPopupMenu) return;
  if (FPopupMenu) RemoveFreeNotification(FPopupMenu);
  FPopupMenu = menu;
  // The control does not own the menu. This registration brings the opRemove call in which
  // Notification drops the pointer, so it is not left dangling.
  if (menu) FreeNotification(menu);
}

void TControl::SetText(const std::string& value) {
  if (value == FText) return;
  FText = value;
  Perform(CM_TEXTCHANGED);
}

void TControl::Notification(TComponent* component, TOperation operation) {
  if (operation == TOperation::opRemove && component == FPopupMenu) FPopupMenu = nullptr;
}

LRESULT TControl::Perform(std::uint32_t msg, WPARAM wParam, LPARAM lParam) {
  TMessage message{msg, wParam, lParam, 0};
  if (WindowProc) {
    WindowProc(message);
  } else {
    WndProc(message);
  }
  return message.Result;
}

// Works on the caller's own record, so Result comes back in it, whereas Perform builds a fresh one
// with Result 0.
void TControl::DispatchWindowMessage(TMessage& message) {
  if (WindowProc) {
    WindowProc(message);
  } else {
    WndProc(message);
  }
}

void TControl::WndProc(TMessage& message) {
  if (message.Msg >= WM_MOUSEFIRST && message.Msg <= WM_MOUSELAST) {
    HandleMouse(message);
    return;
  }
  switch (message.Msg) {
    case WM_PAINT:
      // The parameter carries a pointer to the paint context; without one there is nowhere to
      // paint and the message is dropped.
      if (message.WParam) PaintWindow(*reinterpret_cast<const TPaintContext*>(message.WParam));
      return;
    case CM_MOUSEENTER:
      if (OnMouseEnter) OnMouseEnter(this);
      return;
    case CM_MOUSELEAVE:
      if (OnMouseLeave) OnMouseLeave(this);
      return;
    case CM_PARENTFONTCHANGED:
      ParentFontChanged();
      return;
    case CM_PARENTCOLORCHANGED:
      ParentColorChanged();
      return;
    case CM_FONTCHANGED:
    case CM_COLORCHANGED:
      Changed();
      return;
    case WM_CONTEXTMENU:
      ContextMenu(*this, message);
      return;
    default:
      // Text, cursor, enabled, visible and showing changes end up here and do nothing in this
      // class; subclasses react to them by overriding.
      DefaultHandler(message);
  }
}

void TControl::DefaultHandler(TMessage& message) {}

void TControl::HandleMouse(TMessage& message) {
  const TPoint p = LParamToPoint(message.LParam);
  const TShiftState shift = KeysToShiftState(message.WParam);
  switch (message.Msg) {
    case WM_MOUSEMOVE:
      MouseMove(shift, p.X, p.Y);
      return;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK: {
      const bool dbl = message.Msg == WM_LBUTTONDBLCLK || message.Msg == WM_RBUTTONDBLCLK ||
                       message.Msg == WM_MBUTTONDBLCLK;
      const TMouseButton button =
          (message.Msg == WM_LBUTTONDOWN || message.Msg == WM_LBUTTONDBLCLK) ? TMouseButton::mbLeft
          : (message.Msg == WM_RBUTTONDOWN || message.Msg == WM_RBUTTONDBLCLK)
              ? TMouseButton::mbRight
              : TMouseButton::mbMiddle;
      // Any button press takes the capture, so that the release comes to this control even when
      // the pointer has left it.
      if (FControlStyle & csCaptureMouse) SetMouseCapture(true);
      if (button == TMouseButton::mbLeft) {
        // Only a single press arms the click. In a double click the first release fires Click, the
        // second press fires DblClick, and the last release fires no further Click.
        if (!dbl && (FControlStyle & csClickEvents)) FControlState |= csClicked;
        if (dbl && (FControlStyle & csClickEvents)) {
          const TFreeWatch watch(this);
          DblClick();
          if (watch.Gone) return;  // freed by its handler
        }
      }
      MouseDown(button, dbl ? (shift | ssDouble) : shift, p.X, p.Y);
      return;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
      const TMouseButton button = message.Msg == WM_LBUTTONUP   ? TMouseButton::mbLeft
                                  : message.Msg == WM_RBUTTONUP ? TMouseButton::mbRight
                                                                : TMouseButton::mbMiddle;
      // On a release the flags name the buttons still held. If right goes up while left is down,
      // MK_LBUTTON is set and the capture stays until left is released.
      if ((FControlStyle & csCaptureMouse) && (message.WParam & (MK_LBUTTON | MK_RBUTTON |
                                                                  MK_MBUTTON)) == 0) {
        SetMouseCapture(false);
      }
      if (button == TMouseButton::mbLeft && (FControlState & csClicked)) {
        // Disarmed before Click runs, so messages handled inside the handler cannot fire it twice.
        // A release outside the client area disarms without a click.
        FControlState &= ~csClicked;
        if (GetClientRect().Contains(p)) {
          const TFreeWatch watch(this);
          Click();
          if (watch.Gone) return;  // freed by its handler
        }
      }
      if (button == TMouseButton::mbRight) {
        // The system's default handling of the right release asks for the context menu before
        // the control hears of the release.
        HWND handle = 0;
        if (auto* self = dynamic_cast<TWinControl*>(this)) handle = self->HandleIfAllocated();
        const TFreeWatch watch(this);
        // WM_CONTEXTMENU carries a screen point, while this message's point is in client
        // coordinates. A plain control has no window handle and passes 0.
        Perform(WM_CONTEXTMENU, handle, PointToLParam(ClientToScreen(p)));
        if (watch.Gone) return;  // freed while its menu was open
      }
      MouseUp(button, shift, p.X, p.Y);
      return;
    }
    case WM_MOUSEWHEEL: {
      // Unlike the other mouse messages, the wheel carries a screen point, so an unhandled one can
      // go to the parent unchanged.
      const TPoint screenPoint = LParamToPoint(message.LParam);
      if (DoMouseWheel(KeysToShiftState(LoWord(message.WParam)), WheelDelta(message.WParam),
                       screenPoint)) {
        message.Result = 1;
      } else if (FParent) {
        message.Result = FParent->Perform(message.Msg, message.WParam, message.LParam);
      }
      return;
    }
    default:
      DefaultHandler(message);
  }
}

// HandleMouse reaches the events through virtual methods like this one; an override that does not
// call the base silences the event.
void TControl::Click() {
  if (OnClick) OnClick(this);
}

void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int x, int y) {
  if (OnMouseMove) OnMouseMove(this, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}

bool TControl::DoMouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos) {
  // Stays false without a handler, which lets the wheel travel on to the parent.
  bool handled = false;
  if (OnMouseWheel) OnMouseWheel(this, shift, wheelDelta, mousePos, handled);
  return handled;
}

void TControl::Resize() {
  if (OnResize) OnResize(this);
}

void TControl::Invalidate() {
  if (!Showing()) return;
  InvalidateRect(GetClientRect());
}

void TControl::InvalidateRect(const TRect& rect) {
  if (!AppReady() || !Showing()) return;
  // Copied because ToTopLevel shifts the rectangle in place.
  TRect r = rect;
  if (TWinControl* top = ToTopLevel(r)) Application().Screen().InvalidateWindowRect(top, r);
}

TWinControl* TControl::ToTopLevel(TRect& rect) const {
  const TControl* c = this;
  while (c->FParent) {
    // Adds each position except the root's own. A rectangle (0, 0, 8, 8) of a control at (5, 5) in
    // a panel at (10, 20) becomes (15, 25, 23, 33) in the root.
    rect = rect.Offset(c->FLeft, c->FTop);
    c = c->FParent;
  }
  TWinControl* root = c->FAsWinControl;
  return root && root->IsTopLevel() ? root : nullptr;
}

void TControl::InvalidateParentArea(const TRect& parentRect) {
  if (!AppReady()) return;
  if (FParent) {
    // A top-level window has no parent to repaint what it uncovers, so its bounds, already in
    // screen coordinates, are marked on the screen instead.
    FParent->InvalidateRect(parentRect);
  } else if (TWinControl* self = FAsWinControl; self && self->IsTopLevel()) {
    Application().Screen().InvalidateScreenRect(parentRect);
  }
}

void TControl::Update() {
  if (!AppReady()) return;
  // Only this control's own marked area is painted now, as a window's update paints its own
  // region: what else is marked waits for the next pass, which paints it once.
  TRect area = GetClientRect();
  if (TWinControl* top = ToTopLevel(area)) Application().Screen().PaintWindowNow(top, &area);
}

void TControl::Repaint() {
  Invalidate();
  Update();
}

void TControl::SetZOrder(bool topMost) {
  if (!FParent) return;
  // The last child in the parent's order is the front one, index 0 the back one.
  FParent->SetChildOrder(this, topMost ? FParent->ControlCount() - 1 : 0);
  if (Showing()) Invalidate();
}

bool TControl::MouseCapture() const { return AppReady() && Application().Input().Capture() == this; }

void TControl::SetMouseCapture(bool value) {
  // Releasing does nothing unless this control holds the capture, so it cannot take the capture
  // away from another control.
  if (!AppReady() || value == MouseCapture()) return;
  Application().Input().SetCapture(value ? this : nullptr);
}

}  // namespace kr::plat
