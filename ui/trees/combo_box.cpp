#include "ui/trees/combo_box.h"

#include <algorithm>

#include "platform/gui/application.h"
#include "platform/gui/input.h"
#include "platform/gui/messages.h"
#include "platform/gui/screen.h"

namespace kr {

namespace {

// The last keyboard message (WM_UNICHAR).
constexpr std::uint32_t kWmUniChar = 0x0109;

bool IsMouseMessage(std::uint32_t msg) {
  return msg >= plat::WM_MOUSEMOVE && msg <= plat::WM_MOUSEWHEEL;
}
bool IsButtonPress(std::uint32_t msg) {
  return msg == plat::WM_LBUTTONDOWN || msg == plat::WM_RBUTTONDOWN || msg == plat::WM_MBUTTONDOWN;
}
bool IsButtonRelease(std::uint32_t msg) {
  return msg == plat::WM_LBUTTONUP || msg == plat::WM_RBUTTONUP || msg == plat::WM_MBUTTONUP;
}

// A child that takes the capture on a press would take the mouse from the popup: the popup
// routes presses and releases itself.
void DropCaptureStyle(plat::TWinControl* control) {
  for (int i = 0; i < control->ControlCount(); ++i) {
    auto* child = dynamic_cast<plat::TWinControl*>(control->Controls(i));
    if (!child) continue;
    child->SetControlStyle(child->ControlStyle() & ~plat::csCaptureMouse);
    DropCaptureStyle(child);
  }
}

// The deepest showing child window of `control` whose client area holds the screen point;
// children are searched before their parents.
plat::TWinControl* ChildAt(plat::TWinControl* control, plat::TPoint screen) {
  for (int i = control->ControlCount() - 1; i >= 0; --i) {
    auto* child = dynamic_cast<plat::TWinControl*>(control->Controls(i));
    if (!child || !child->Showing()) continue;
    if (auto* deeper = ChildAt(child, screen)) return deeper;
    const plat::TPoint p = child->ScreenToClient(screen);
    if (p.X >= 0 && p.Y >= 0 && p.X < child->ClientWidth() && p.Y < child->ClientHeight()) {
      return child;
    }
  }
  return nullptr;
}

}  // namespace

// --- TKRCtlPopupPanel ---

TKRCtlPopupPanel::TKRCtlPopupPanel(plat::TComponent* owner) : TKRCustomPanel(owner) {
  SetVisible(false);
  SetOptions(Options() | poNoBackground | poNoMinSizeShare);
  SetFrameWidth(1);
}

TKRCtlPopupPanel::~TKRCtlPopupPanel() {
  if (plat::GetCapture() == this) plat::ReleaseCapture();
  FOpen = false;
}

void TKRCtlPopupPanel::Notification(plat::TComponent* component, plat::TOperation operation) {
  TKRCustomPanel::Notification(component, operation);
  if (operation != plat::TOperation::opRemove) return;
  if (component == FMouseTarget) FMouseTarget = nullptr;
  if (component == FContent) FContent = nullptr;
}

void TKRCtlPopupPanel::ShowAt(plat::TControl* control) {
  if (!control) return;
  // A topmost window of the screen of its own, so that it is never clipped by the control's form.
  if (!IsTopLevel()) ShowOnScreen(true);
  SetTopMost(true);
  DropCaptureStyle(this);
  SetMouseTarget(nullptr);
  FContent = nullptr;
  for (int i = 0; i < ControlCount() && !FContent; ++i) {
    FContent = dynamic_cast<TKRCustomPanel*>(Controls(i));
  }
  if (FContent) {
    FContent->FreeNotification(this);
    FContent->SetOptions((FContent->Options() & ~poFocusable) | poAlwaysFocused);
  }

  plat::TSize size{Width(), Height()};
  if (OnGetSize) OnGetSize(this, size);
  const plat::TSize preferred = GetPreferredSize();
  size.cx = std::max({size.cx, preferred.cx, control->Width()});
  size.cy = std::max(size.cy, preferred.cy);

  const plat::TRect work = plat::Application().Screen().WorkAreaRect();
  const plat::TPoint topLeft = control->ClientToScreen({0, 0});
  std::int32_t top = topLeft.Y + control->Height();
  if (top + size.cy > work.Bottom) top = topLeft.Y - size.cy;
  SetBounds(topLeft.X, top, size.cx, size.cy);

  FOpen = true;
  SetVisible(true);
  BringToFront();
  plat::SetCapture(this);
}

void TKRCtlPopupPanel::CloseUp() {
  if (FClosing) return;
  FClosing = true;
  const bool wasOpen = FOpen;
  FOpen = false;
  SetMouseTarget(nullptr);
  SetVisible(false);
  if (plat::GetCapture() == this) plat::ReleaseCapture();
  FClosing = false;
  if (wasOpen && OnClose) OnClose(this);
}

void TKRCtlPopupPanel::SetMouseTarget(plat::TWinControl* target) {
  if (target == FMouseTarget) return;
  plat::TWinControl* previous = FMouseTarget;
  if (previous) previous->RemoveFreeNotification(this);
  FMouseTarget = target;
  if (target) target->FreeNotification(this);
  if (previous) {
    previous->Perform(plat::WM_CAPTURECHANGED, 0,
                      static_cast<plat::LPARAM>(target ? target->Handle() : 0));
  }
}

void TKRCtlPopupPanel::RouteMouse(plat::TMessage& message) {
  const plat::TPoint screen = message.Msg == plat::WM_MOUSEWHEEL
                                  ? plat::LParamToPoint(message.LParam)
                                  : ClientToScreen(plat::LParamToPoint(message.LParam));
  plat::TWinControl* child = FMouseTarget ? FMouseTarget : ChildAt(this, screen);
  if (!FMouseTarget && child && IsButtonPress(message.Msg)) SetMouseTarget(child);
  if (child) {
    const plat::TPoint local = message.Msg == plat::WM_MOUSEWHEEL ? screen : child->ScreenToClient(screen);
    child->Perform(message.Msg, message.WParam, plat::PointToLParam(local));
  }
  if (IsButtonRelease(message.Msg)) {
    SetMouseTarget(nullptr);
    const plat::TPoint own = ScreenToClient(screen);
    if (FOpen && (own.X < 0 || own.Y < 0 || own.X >= ClientWidth() || own.Y >= ClientHeight())) {
      CloseUp();
    }
  }
}

void TKRCtlPopupPanel::WndProc(plat::TMessage& message) {
  const std::uint32_t msg = message.Msg;
  if (FOpen && IsMouseMessage(msg)) {
    RouteMouse(message);
    return;
  }
  if (msg >= plat::WM_KEYDOWN && msg <= kWmUniChar && FContent) {
    FContent->WndProc(message);
  }
  if (msg == plat::WM_CAPTURECHANGED && FOpen && Visible()) {
    TKRCustomPanel::WndProc(message);
    CloseUp();
    return;
  }
  if (msg == plat::CM_CHILDKEY) {
    const auto key = static_cast<std::uint16_t>(message.WParam);
    if (key == plat::VK_ESCAPE || (key >= plat::VK_LEFT && key <= plat::VK_DOWN)) return;
  }
  TKRCustomPanel::WndProc(message);
}

// --- TKRCustomComboButton ---

TKRCustomComboButton::TKRCustomComboButton(plat::TComponent* owner) : TKRButton(owner) {
  FPopup = new TKRCtlPopupPanel(this);
  FPopup->OnClose = [this](plat::TObject*) { PopupClosed(); };
}

TKRCustomComboButton::~TKRCustomComboButton() = default;

void TKRCustomComboButton::CloseUp() { FPopup->CloseUp(); }

void TKRCustomComboButton::DropDown() { FPopup->ShowAt(this); }

void TKRCustomComboButton::MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x,
                                     int y) {
  TKRButton::MouseDown(button, shift, x, y);
  if (FPopup->IsOpen()) return;
  DropDown();
  Sticky = true;
  SetDown(true);
}

void TKRCustomComboButton::PopupClosed() {
  SetDown(false);
  Sticky = false;
  ClosedUp();
}

}  // namespace kr
