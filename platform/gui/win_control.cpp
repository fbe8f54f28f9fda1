/*
 * Implements the windowed control: its child list, its handle, its place on the screen, child
 * layout, tab order and key handling. Most state changes end in UpdateShowing, which walks down
 * the tree, makes or drops handles and reports changes of visibility. Handles are made parent
 * first and dropped children first. Loops that call out to handlers run over a copy of the child
 * list, since a handler may add or remove children. Keys arrive in WndProc, are offered to the
 * parents and then reach the virtual key methods and their events.
 */
#include "platform/gui/win_control.h"

#include <algorithm>

#include "platform/exception.h"
#include "platform/gui/application.h"
#include "platform/gui/free_watch.h"
#include "platform/gui/input.h"
#include "platform/gui/screen.h"
#include "platform/gui/timers.h"

namespace kr::plat {

TWinControl* FindControl(HWND handle) {
  return dynamic_cast<TWinControl*>(FindWindowTarget(handle));
}

TWinControl::TWinControl(TComponent* owner) : TControl(owner) { FAsWinControl = this; }

TWinControl::~TWinControl() {
  Destroying();
  // The parts of subclasses are gone: their replaced window procedures must not run now.
  WindowProc = [this](TMessage& message) { TWinControl::WndProc(message); };
  while (!FControls.empty()) delete FControls.back();
  // RemoveFromScreen drops the handle too. The DestroyHandle after it then finds none, and does
  // its work for controls that were not top-level.
  if (FTopLevel) RemoveFromScreen();
  DestroyHandle();
}

bool TWinControl::ContainsControl(const TControl* control) const {
  for (const TControl* c = control; c; c = c->Parent()) {
    if (c == this) return true;
  }
  return false;
}

int TWinControl::IndexOfControl(const TControl* control) const {
  const auto it = std::find(FControls.begin(), FControls.end(), control);
  return it == FControls.end() ? -1 : static_cast<int>(it - FControls.begin());
}

// The index is the position after the move, clamped to the list: with A, B, C, moving A to 2
// leaves B, C after the erase and gives B, C, A. A control that is not a child is ignored.
void TWinControl::SetChildOrder(TControl* child, int index) {
  const int current = IndexOfControl(child);
  if (current < 0) return;
  index = std::clamp(index, 0, ControlCount() - 1);
  if (index == current) return;
  FControls.erase(FControls.begin() + current);
  FControls.insert(FControls.begin() + index, child);
}

void TWinControl::InsertControl(TControl* control) {
  FControls.push_back(control);
  control->FParent = this;
  if (auto* win = dynamic_cast<TWinControl*>(control)) FTabList.push_back(win);
  // Records the gaps to the right and bottom edges that AlignControls later keeps. With a client
  // width of 200, a control at 20 that is 50 wide has a right gap of 130.
  control->FAnchorRight = ClientWidth() - (control->FLeft + control->FWidth);
  control->FAnchorBottom = ClientHeight() - (control->FTop + control->FHeight);
  control->FAnchorsKnown = true;
  Perform(CM_CONTROLCHANGE, reinterpret_cast<WPARAM>(control), 1);
}

void TWinControl::RemoveControl(TControl* control) {
  // Out of the tab order first: the handlers of the change may move the focus, and a control
  // that is being destroyed must not be walked then.
  std::erase(FTabList, control);
  Perform(CM_CONTROLCHANGE, reinterpret_cast<WPARAM>(control), 0);
  // Must come before the parent link is cut, because Showing asks the parent.
  if (control->Showing()) InvalidateRect(control->BoundsRect());
  std::erase(FControls, control);
  control->FParent = nullptr;
  if (auto* win = dynamic_cast<TWinControl*>(control)) {
    // Without a parent the control is off the screen, so this drops its handle and those of its
    // children. One being destroyed does that in its own destructor.
    if (!win->IsDestroying()) {
      win->UpdateShowing();
    }
  }
  if (control->Align() != TAlign::alNone && !IsDestroying()) Realign();
}

TControl* TWinControl::ControlAtPos(TPoint p, bool allowDisabled) {
  if (!GetClientRect().Contains(p)) return nullptr;
  // Walks from the top of the z-order down, so the frontmost child at the point wins.
  for (auto it = FControls.rbegin(); it != FControls.rend(); ++it) {
    TControl* child = *it;
    if (!child->Visible() || !child->BoundsRect().Contains(p)) continue;
    // The window's own enabled state counts, not the control's Enabled: a control may emulate
    // Enabled and drop the input itself (the control library's panels do).
    if (!allowDisabled && !child->TControl::GetEnabled()) continue;
    const TPoint q = child->ParentToClient(p);
    if (auto* win = dynamic_cast<TWinControl*>(child)) {
      // A child window with a region takes only the points inside it.
      if (const TRegion* rgn = win->WindowRgn(); rgn && !rgn->Contains(q)) continue;
      // The child answers nullptr when the point is in its bounds but outside its client area; the
      // search then goes on with the siblings behind it.
      if (TControl* hit = win->ControlAtPos(q, allowDisabled)) return hit;
      continue;
    }
    if (child->GetClientRect().Contains(q)) return child;
  }
  return this;
}

HWND TWinControl::Handle() {
  if (!FHandle) {
    // Asking the parent for its handle creates the missing ones from the top down. The parent's
    // CreateHandle also creates those of its children, so this control may have one already when
    // CreateHandle is called, which then returns at once.
    const bool onScreen = FTopLevel || (Parent() && Parent()->Handle() != 0);
    if (onScreen) CreateHandle();
  }
  return FHandle;
}

void TWinControl::CreateHandle() {
  if (FHandle || IsDestroying()) return;
  FHandle = RegisterWindow(this);
  // Sent after registration, so that a handler can already use the handle, and before the children
  // get theirs.
  Perform(WM_CREATE);
  for (TControl* child : std::vector<TControl*>(FControls)) {
    if (auto* win = dynamic_cast<TWinControl*>(child)) win->CreateHandle();
  }
}

void TWinControl::DestroyHandle() {
  for (TControl* child : std::vector<TControl*>(FControls)) {
    if (auto* win = dynamic_cast<TWinControl*>(child)) win->DestroyHandle();
  }
  if (!FHandle) return;
  if (Application().Initialized()) {
    // Input and timers let go of the control while its handle is still valid; KillAll finds the
    // timers by that handle.
    Application().Input().ControlDestroying(this);
    Application().Timers().KillAll(FHandle);
  }
  // Skipped during destruction, when the overrides of subclasses can no longer run.
  if (!IsDestroying()) Perform(WM_DESTROY);
  UnregisterWindow(FHandle);
  FHandle = 0;
}

void TWinControl::ShowOnScreen(bool topMost) {
  if (Parent()) throw Exception("A control with a parent cannot be a screen window");
  if (!Application().Initialized()) throw Exception("The window layer is not initialized");
  FTopMost = topMost;
  if (!FTopLevel) {
    // Set before UpdateShowing, which relies on it both to keep the handle and to count the
    // control as showing.
    FTopLevel = true;
    Application().Screen().AddWindow(this);
  }
  CreateHandle();
  UpdateShowing();
  Invalidate();
}

void TWinControl::RemoveFromScreen() {
  if (!FTopLevel) return;
  if (Application().Initialized()) Application().Screen().RemoveWindow(this);
  // Cleared before UpdateShowing, so that the control counts as hidden and gives up focus and
  // capture. The DestroyHandle below also covers a control being destroyed, for which that step is
  // skipped.
  FTopLevel = false;
  if (!IsDestroying()) UpdateShowing();
  DestroyHandle();
}

void TWinControl::SetTopMost(bool value) {
  if (value == FTopMost) return;
  FTopMost = value;
  if (FTopLevel) Application().Screen().LayerChanged(this);
}

void TWinControl::SetWindowRgn(const TRegion* region) {
  if (FTopLevel && Visible()) Application().Screen().InvalidateScreenRect(BoundsRect());
  // Stores a copy, so the caller keeps its own region and may change or free it.
  FWindowRgn = region ? std::make_unique<TRegion>(*region) : nullptr;
  if (FTopLevel && Visible()) Application().Screen().InvalidateScreenRect(BoundsRect());
  // A child window: what lay outside the old region shows the parent again.
  if (!FTopLevel && Showing()) InvalidateParentArea(BoundsRect());
}

// True only if this control and all its ancestors are visible and the topmost of them is a screen
// window.
bool TWinControl::Showing() const {
  if (!Visible()) return false;
  return Parent() ? Parent()->Showing() : FTopLevel;
}

void TWinControl::UpdateShowing() {
  // A control joining a tree on the screen gets its window; one leaving it loses it.
  if (FTopLevel || (Parent() && Parent()->HandleAllocated())) {
    CreateHandle();
  } else if (FHandle) {
    DestroyHandle();
  }
  const bool showing = Showing();
  // FShowing holds the last reported state, so CM_SHOWINGCHANGED is sent only on a real change and
  // repeated calls are harmless.
  if (showing != FShowing) {
    FShowing = showing;
    if (!showing && Application().Initialized()) {
      // Hidden controls lose the focus and the capture.
      auto& input = Application().Input();
      // ContainsControl counts the control itself, so this covers focus and capture held by it or
      // by a descendant.
      if (input.Capture() && ContainsControl(input.Capture())) input.ReleaseCapture();
      if (input.Focus() && ContainsControl(input.Focus())) input.SetFocus(nullptr);
    }
    Perform(CM_SHOWINGCHANGED);
  }
  // The children come after this control's handle is settled, because each one checks whether its
  // parent has a handle.
  for (TControl* child : std::vector<TControl*>(FControls)) child->UpdateShowing();
  if (FTopLevel && Application().Initialized()) {
    Application().Screen().InvalidateScreenRect(BoundsRect());
  }
}

void TWinControl::EnableAlign() {
  // Calls nest with DisableAlign: only the one that brings the level back to 0 lays out the
  // children, and a surplus call does nothing.
  if (FAlignLevel > 0 && --FAlignLevel == 0) Realign();
}

void TWinControl::Realign() { AlignChildren(); }

void TWinControl::AlignChildren() {
  if (FAlignLevel > 0 || IsDestroying()) return;
  TRect rect = GetClientRect();
  AlignControls(nullptr, rect);
}

void TWinControl::AlignControls(TControl* control, TRect& rect) {
  // While the level is raised, AlignChildren returns at once, so a child's SetBounds that asks for
  // a new layout cannot start one inside this one. It is lowered again on an exception too, or
  // layout would stay off for good.
  ++FAlignLevel;
  const TRect client = GetClientRect();
  auto place = [](TControl* c, std::int32_t l, std::int32_t t, std::int32_t w, std::int32_t h) {
    // The flag is on only while SetBounds runs, and is cleared even if that throws.
    c->FControlState |= csAlignmentNeeded;
    try {
      c->SetBounds(l, t, w, h);
    } catch (...) {
      c->FControlState &= ~csAlignmentNeeded;
      throw;
    }
    c->FControlState &= ~csAlignmentNeeded;
  };
  try {
    // Anchored controls keep their distances to the anchored edges.
    for (TControl* c : std::vector<TControl*>(FControls)) {
      if (c->Align() != TAlign::alNone || !c->FAnchorsKnown) continue;
      const TAnchors a = c->Anchors();
      std::int32_t l = c->Left(), t = c->Top(), w = c->Width(), h = c->Height();
      // Anchored to both sides the control stretches, to the right alone it moves. With a gap of
      // 130, left 20 and width 50, a client width growing from 200 to 260 gives width 110 in the
      // first case and left 80 in the second.
      if (a & akRight) {
        if (a & akLeft) {
          w = client.Width() - c->FAnchorRight - l;
        } else {
          l = client.Width() - c->FAnchorRight - w;
        }
      }
      if (a & akBottom) {
        if (a & akTop) {
          h = client.Height() - c->FAnchorBottom - t;
        } else {
          t = client.Height() - c->FAnchorBottom - h;
        }
      }
      place(c, l, t, w, h);
    }
    // Aligned controls in the VCL's order, each kind by its current position.
    for (TAlign kind : {TAlign::alTop, TAlign::alBottom, TAlign::alLeft, TAlign::alRight,
                        TAlign::alClient}) {
      std::vector<TControl*> list;
      for (TControl* c : FControls) {
        if (c->Align() == kind && c->Visible()) list.push_back(c);
      }
      // Controls nearest the edge come first, so they keep their order from one layout to the
      // next. The sort is stable, so equal positions follow the child order.
      std::stable_sort(list.begin(), list.end(), [kind](TControl* a, TControl* b) {
        switch (kind) {
          case TAlign::alTop: return a->Top() < b->Top();
          case TAlign::alBottom: return a->Top() + a->Height() > b->Top() + b->Height();
          case TAlign::alLeft: return a->Left() < b->Left();
          case TAlign::alRight: return a->Left() + a->Width() > b->Left() + b->Width();
          default: return false;
        }
      });
      for (TControl* c : list) {
        switch (kind) {
          case TAlign::alTop:
            place(c, rect.Left, rect.Top, rect.Width(), c->Height());
            // Each placed control shrinks the rectangle left for the next ones: heights 20 and 30
            // in a rectangle from 0 land at 0 and 20 and leave its top at 50. The height is read
            // again after placing, as SetBounds may have settled on another.
            rect.Top += c->Height();
            break;
          case TAlign::alBottom:
            place(c, rect.Left, rect.Bottom - c->Height(), rect.Width(), c->Height());
            rect.Bottom -= c->Height();
            break;
          case TAlign::alLeft:
            place(c, rect.Left, rect.Top, c->Width(), rect.Height());
            rect.Left += c->Width();
            break;
          case TAlign::alRight:
            place(c, rect.Right - c->Width(), rect.Top, c->Width(), rect.Height());
            rect.Right -= c->Width();
            break;
          default:
            // The rectangle is not reduced here, so several alClient children all get the same
            // area.
            place(c, rect.Left, rect.Top, rect.Width(), rect.Height());
            break;
        }
      }
    }
  } catch (...) {
    --FAlignLevel;
    throw;
  }
  --FAlignLevel;
}

int TWinControl::TabOrder() const {
  if (!Parent()) return -1;
  const auto& list = Parent()->FTabList;
  const auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

void TWinControl::SetTabOrder(int value) {
  if (!Parent()) return;
  auto& list = Parent()->FTabList;
  // Renumbering a whole list in order finds most controls in place already.
  const int last = static_cast<int>(list.size()) - 1;
  const int wanted = std::clamp(value, 0, last);
  if (wanted >= 0 && list[static_cast<std::size_t>(wanted)] == this) return;
  std::erase(list, this);
  // Clamped again because the list is now one shorter: in a list of three, a value of 5 becomes 2,
  // the end of the remaining two.
  value = std::clamp(value, 0, static_cast<int>(list.size()));
  list.insert(list.begin() + value, this);
}

// Appends to the list without clearing it, each child before its own descendants. Neither TabStop
// nor CanFocus is checked here.
void TWinControl::GetTabOrderList(std::vector<TWinControl*>& list) {
  for (TWinControl* child : FTabList) {
    list.push_back(child);
    child->GetTabOrderList(list);
  }
}

bool TWinControl::CanFocus() const {
  // Enabled is checked on every ancestor too, so a control inside a disabled parent cannot take
  // the focus.
  for (const TControl* c = this; c; c = c->Parent()) {
    if (!c->Visible() || !c->Enabled()) return false;
  }
  return Showing();
}

bool TWinControl::Focused() const {
  return Application().Initialized() && Application().Input().Focus() == this;
}

void TWinControl::SetFocus() {
  if (!CanFocus()) throw Exception("Cannot focus a disabled or invisible window");
  Application().Input().SetFocus(this);
}

void TWinControl::SetZOrder(bool topMost) {
  if (FTopLevel) {
    auto& screen = Application().Screen();
    if (topMost) {
      screen.BringToFront(this);
    } else {
      screen.SendToBack(this);
    }
    return;
  }
  TControl::SetZOrder(topMost);
}

void TWinControl::WndProc(TMessage& message) {
  switch (message.Msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP:
    case WM_CHAR:
      HandleKey(message);
      return;
    case CM_CHILDKEY:
      // A key of a child on its way up: the parents see it before the child handles it.
      if (Parent()) message.Result = Parent()->Perform(message.Msg, message.WParam, message.LParam);
      return;
    case CM_ENTER:
      DoEnter();
      return;
    case CM_EXIT:
      DoExit();
      return;
    case CM_FONTCHANGED:
      Invalidate();
      for (TControl* child : std::vector<TControl*>(FControls)) child->Perform(CM_PARENTFONTCHANGED);
      return;
    case CM_COLORCHANGED:
      Invalidate();
      for (TControl* child : std::vector<TControl*>(FControls)) child->Perform(CM_PARENTCOLORCHANGED);
      return;
    default:
      TControl::WndProc(message);
  }
}

void TWinControl::HandleKey(TMessage& message) {
  TShiftState shift = Application().Input().ShiftState();
  if (message.Msg == WM_CHAR) {
    char key = static_cast<char>(message.WParam);
    KeyPress(key);
    // The handler may have changed the character. Going through unsigned char keeps codes above
    // 127 positive: $E9 stays 233 where a signed char would be sign-extended.
    message.WParam = static_cast<unsigned char>(key);
    return;
  }
  auto key = static_cast<std::uint16_t>(message.WParam);
  if (message.Msg == WM_KEYDOWN || message.Msg == WM_SYSKEYDOWN) {
    // The parents get a copy of the key code and can only take the key, not change it. If one
    // does, KeyDown is not called.
    if (Parent() && Parent()->Perform(CM_CHILDKEY, key, reinterpret_cast<LPARAM>(this)) != 0) {
      message.Result = 1;
      return;
    }
    const TFreeWatch watch(this);
    KeyDown(key, shift);
    if (watch.Gone) return;  // freed by its handler
    // A context-menu key that no handler took asks for the context menu, as the system's
    // default handling of Apps and Shift+F10 does.
    if (key == VK_APPS || (key == VK_F1 + 9 && (shift & ssShift) != 0)) {
      key = 0;
      // Marked as used before the call, since the menu's handler may free this control; nothing of
      // it is touched afterwards. The coordinates -1, -1 are the Windows sign for a menu asked for
      // by keyboard.
      message.WParam = 0;
      Perform(WM_CONTEXTMENU, FHandle, MakeLParam(-1, -1));
      return;
    }
  } else {
    KeyUp(key, shift);
  }
  // Hands the key back as the handler left it, so the sender of the message can see a 0 for a key
  // that was taken.
  message.WParam = key;
}

void TWinControl::KeyDown(std::uint16_t& key, TShiftState shift) {
  if (OnKeyDown) OnKeyDown(this, key, shift);
}

void TWinControl::KeyUp(std::uint16_t& key, TShiftState shift) {
  if (OnKeyUp) OnKeyUp(this, key, shift);
}

void TWinControl::KeyPress(char& key) {
  if (OnKeyPress) OnKeyPress(this, key);
}

void TWinControl::DoEnter() {
  if (OnEnter) OnEnter(this);
}

void TWinControl::DoExit() {
  if (OnExit) OnExit(this);
}

}  // namespace kr::plat
