/*
 * Turns back-end events into raw messages in the application's queue and later routes each to a
 * control. QueueEvent only posts; the key state and cursor position change when a message is
 * taken, so a handler sees the state that belongs to its message and not the newest one.
 * DragDetect takes raw messages from the same queue and keeps that state up to date in passing.
 * Handlers run by Perform may free controls or move the focus or capture, which is why pointers
 * are compared or handles looked up again afterwards, and why ControlDestroying must clear what is
 * held here.
 */
#include "platform/gui/input.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/codepage.h"
#include "platform/gui/application.h"
#include "platform/gui/backend.h"
#include "platform/gui/hooks.h"
#include "platform/gui/screen.h"
#include "platform/gui/timers.h"
#include "platform/gui/win_control.h"
#include "platform/gui/window_table.h"

namespace kr::plat {

namespace {

bool IsMouseMessage(std::uint32_t m) { return m >= WM_MOUSEFIRST && m <= WM_MOUSELAST; }

bool IsKeyMessage(std::uint32_t m) {
  return m == WM_KEYDOWN || m == WM_KEYUP || m == WM_SYSKEYDOWN || m == WM_SYSKEYUP ||
         m == WM_CHAR;
}

bool IsButtonDown(std::uint32_t m) {
  return m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_MBUTTONDOWN;
}

}  // namespace

TShiftState TInput::ShiftState() const {
  TShiftState shift = 0;
  if (KeyDown(VK_SHIFT)) shift |= ssShift;
  if (KeyDown(VK_CONTROL)) shift |= ssCtrl;
  if (KeyDown(VK_MENU)) shift |= ssAlt;
  if (KeyDown(VK_LBUTTON)) shift |= ssLeft;
  if (KeyDown(VK_RBUTTON)) shift |= ssRight;
  if (KeyDown(VK_MBUTTON)) shift |= ssMiddle;
  return shift;
}

// Changes only bit 0x80 and keeps the other seven: 0x01 becomes 0x81 when pressed and 0x01 again
// when released.
void TInput::SetKeyDown(std::uint16_t key, bool down) {
  auto& state = FKeys[key & 0xFF];
  state = down ? static_cast<std::uint8_t>(state | 0x80) : static_cast<std::uint8_t>(state & 0x7F);
}

void TInput::SetCapture(TControl* control) {
  if (control == FCapture) return;
  TControl* old = FCapture;
  // Set before the old holder is told, so its handler already sees the new capture.
  FCapture = control;
  if (old) {
    HWND newHandle = 0;
    // A control that is not a TWinControl has no handle of its own, and the old holder is then
    // given 0.
    if (auto* win = dynamic_cast<TWinControl*>(control)) newHandle = win->HandleIfAllocated();
    old->Perform(WM_CAPTURECHANGED, 0, static_cast<LPARAM>(newHandle));
  }
}

void TInput::SetFocus(TWinControl* control) {
  if (control == FFocus) return;
  // Collects handles from the control outwards. Handles are kept instead of pointers because the
  // focus handlers may free any control in the chain, and FindControl can then tell that it is
  // gone.
  auto chain = [](TWinControl* c) {
    std::vector<HWND> handles;
    for (; c; c = c->Parent()) {
      if (c->HandleAllocated()) handles.push_back(c->HandleIfAllocated());
    }
    return handles;
  };
  TWinControl* old = FFocus;
  const std::vector<HWND> oldChain = chain(old);
  const std::vector<HWND> newChain = chain(control);
  const HWND oldHandle = old ? old->HandleIfAllocated() : 0;
  const HWND newHandle = control ? control->HandleIfAllocated() : 0;
  FFocus = control;
  if (old) old->Perform(WM_KILLFOCUS, newHandle);
  // Ancestors common to both chains get neither message. Moving from an edit in a panel to a
  // button on the same form sends CM_EXIT to the edit and the panel and CM_ENTER to the button;
  // the form gets nothing.
  for (HWND h : oldChain) {
    if (std::find(newChain.begin(), newChain.end(), h) != newChain.end()) continue;
    if (TWinControl* c = FindControl(h)) c->Perform(CM_EXIT);
  }
  // The chain is stored innermost first, so it is walked backwards to enter the outer controls
  // first.
  for (auto it = newChain.rbegin(); it != newChain.rend(); ++it) {
    if (std::find(oldChain.begin(), oldChain.end(), *it) != oldChain.end()) continue;
    if (TWinControl* c = FindControl(*it)) c->Perform(CM_ENTER);
  }
  // The handlers may have moved the focus on or freed the control.
  if (newHandle && FFocus == control && FindControl(newHandle) == control) {
    control->Perform(WM_SETFOCUS, oldHandle);
  }
}

// Clears the references without sending the control messages: a lost capture gives no
// WM_CAPTURECHANGED here.
void TInput::ControlDestroying(TControl* control) {
  if (FCapture == control) FCapture = nullptr;
  if (FFocus == control) FFocus = nullptr;
  if (FKeyCapture == control) FKeyCapture = nullptr;
  if (FHover == control) FHover = nullptr;
  // Forgetting the press also keeps a new control at the same address from completing a double
  // click begun on the old one.
  if (FLastDownControl == control) {
    FLastDownControl = nullptr;
    FLastDownValid = false;
  }
  if (FCaretOwner == control) DestroyCaret();
  auto& app = Application();
  if (app.FHintControl == control) app.CancelHint();
}

void TInput::QueueEvent(const TInputEvent& event) {
  auto& app = Application();
  TMsg m;
  m.hwnd = kRawInputWindow;
  // Stamped when queued, so a slow loop does not stretch the time between two presses.
  m.time = app.Clock().NowMs();
  m.pt = event.Pos;
  using K = TInputEvent::TKind;
  static constexpr std::uint32_t kDown[] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
  static constexpr std::uint32_t kUp[] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
  switch (event.Kind) {
    case K::MouseMove: m.message = WM_MOUSEMOVE; break;
    // Buttons 0, 1 and 2 are left, right and middle; a number outside the range takes the nearest,
    // so 5 counts as middle.
    case K::MouseDown: m.message = kDown[std::clamp(event.Button, 0, 2)]; break;
    case K::MouseUp: m.message = kUp[std::clamp(event.Button, 0, 2)]; break;
    case K::Wheel:
      m.message = WM_MOUSEWHEEL;
      // The delta goes in the high word as 16 bits, which leaves the low word for the key flags
      // RouteMouse adds: -120 becomes 0xFF88 and then 0xFF880000.
      m.wParam = static_cast<WPARAM>(static_cast<std::uint16_t>(event.WheelDelta)) << 16;
      break;
    case K::KeyDown: m.message = WM_KEYDOWN; m.wParam = event.Key; break;
    case K::KeyUp: m.message = WM_KEYUP; m.wParam = event.Key; break;
    case K::Text: {
      m.message = WM_CHAR;
      m.pt = FCursorPos;
      // A character engine text cannot hold is left out and told of, never stored as "?".
      const std::size_t refusedBefore = FRefused.size();
      for (char c : Utf8ToAnsiRefusing(event.Text, FRefused)) {
        // Through unsigned char, so that 1251 letters above 0x7F are not sign-extended: 0xDF
        // arrives as 223.
        m.wParam = static_cast<unsigned char>(c);
        app.Queue().Post(m);
      }
      // Compares sizes because characters refused earlier may still await their notice. The notice
      // is posted after this text's accepted characters and so keeps its turn.
      if (FRefused.size() != refusedBefore) {
        m.message = kInputRefusedMessage;
        m.wParam = 0;
        app.Queue().Post(m);
      }
      // The text has posted its own messages, perhaps none, so the common post below must not run.
      return;
    }
  }
  app.Queue().Post(m);
}

void TInput::RouteRawInput(TMsg& message) {
  if (message.message == kInputRefusedMessage) {
    // The list is emptied before the notice, so characters refused while a hook runs are kept for
    // the next one. One notice covers everything refused so far; a later message that finds the
    // list empty says nothing.
    const std::u32string refused = std::move(FRefused);
    FRefused.clear();
    if (!refused.empty()) NoticeRefusedInput(refused);
  } else if (IsMouseMessage(message.message)) {
    RouteMouse(message);
  } else {
    RouteKey(message);
  }
}

void TInput::UpdateHover(TControl* control) {
  if (control == FHover) return;
  TControl* old = FHover;
  FHover = control;
  if (old) old->Perform(CM_MOUSELEAVE, 0, reinterpret_cast<LPARAM>(old));
  // The leave handler may have freed the new control (ControlDestroying clears FHover).
  if (FHover == control && control) control->Perform(CM_MOUSEENTER, 0, reinterpret_cast<LPARAM>(control));
  // Checked again because the enter handler may have changed the hover. Null also gets here, when
  // the cursor has left every control.
  if (FHover == control) Application().StartHintTimer(control);
}

void TInput::UpdateCursor(TControl* control, std::uint32_t mouseMessage) {
  auto& screen = Application().Screen();
  HWND handle = 0;
  // Finds the nearest window handle, starting with the control itself and going out through its
  // parents.
  for (TControl* c = control; c && !handle; c = c->Parent()) {
    if (auto* win = dynamic_cast<TWinControl*>(c)) handle = win->HandleIfAllocated();
  }
  // A handler that answers WM_SETCURSOR with non-zero has set the cursor itself.
  const LPARAM hit = MakeLParam(1 /* HTCLIENT */, static_cast<std::int32_t>(mouseMessage));
  if (control->Perform(WM_SETCURSOR, handle, hit) != 0) return;
  TCursor cursor = crDefault;
  // crDefault defers to the parent, so the innermost control with a cursor of its own decides.
  for (TControl* c = control; c && cursor == crDefault; c = c->Parent()) cursor = c->Cursor();
  screen.ShowCursorKind(cursor);
}

void TInput::RouteMouse(TMsg& message) {
  auto& app = Application();
  FCursorPos = message.pt;
  std::uint32_t msg = message.message;
  // The button state is updated before the flags are built, so a press carries its own button's
  // flag and a release does not.
  switch (msg) {
    case WM_LBUTTONDOWN: SetKeyDown(VK_LBUTTON, true); break;
    case WM_RBUTTONDOWN: SetKeyDown(VK_RBUTTON, true); break;
    case WM_MBUTTONDOWN: SetKeyDown(VK_MBUTTON, true); break;
    case WM_LBUTTONUP: SetKeyDown(VK_LBUTTON, false); break;
    case WM_RBUTTONUP: SetKeyDown(VK_RBUTTON, false); break;
    case WM_MBUTTONUP: SetKeyDown(VK_MBUTTON, false); break;
    default: break;
  }
  WPARAM keys = 0;
  if (KeyDown(VK_LBUTTON)) keys |= MK_LBUTTON;
  if (KeyDown(VK_RBUTTON)) keys |= MK_RBUTTON;
  if (KeyDown(VK_MBUTTON)) keys |= MK_MBUTTON;
  if (KeyDown(VK_SHIFT)) keys |= MK_SHIFT;
  if (KeyDown(VK_CONTROL)) keys |= MK_CONTROL;

  // Looked up even during a capture, because the hover follows the cursor and not the capture.
  TControl* under = app.Screen().ControlAt(message.pt);
  if (msg == WM_MOUSEMOVE) UpdateHover(under);
  if (msg != WM_MOUSEMOVE && msg != WM_MOUSEWHEEL) app.CancelHint();

  if (msg == WM_MOUSEWHEEL) {
    // The wheel goes to the capture, then the focus, then the control under the cursor. Its point
    // stays in screen coordinates, unlike that of the other mouse messages.
    TControl* target = FCapture ? FCapture : (FFocus ? static_cast<TControl*>(FFocus) : under);
    if (target) target->Perform(WM_MOUSEWHEEL, message.wParam | keys, PointToLParam(message.pt));
    return;
  }
  TControl* target = FCapture ? FCapture : under;
  if (!target) {
    // Input over no control breaks a double click in progress.
    FLastDownValid = false;
    return;
  }
  if (msg == WM_MOUSEMOVE || IsButtonDown(msg)) UpdateCursor(target, msg);
  // Only pointers are compared, as the target may no longer exist; this test must stay ahead of
  // the uses below.
  if (FCapture ? FCapture != target : app.Screen().ControlAt(message.pt) != target) {
    return;  // the cursor handler freed or moved the target
  }
  if (IsButtonDown(msg)) {
    // The allowed distance to either side: a metric of 4 gives 2, so presses at x 100 and 102 can
    // pair, but 100 and 103 cannot.
    const int half = GetSystemMetrics(SM_CXDOUBLECLK) / 2;
    // Needs the same control, the same button and a control that wants double clicks. The time
    // limit is inclusive: with 500, presses 500 ms apart still pair.
    const bool dbl = FLastDownValid && FLastDownControl == target && FLastDownMessage == msg &&
                     message.time - FLastDownTime <= static_cast<std::int64_t>(DoubleClickTime) &&
                     std::abs(message.pt.X - FLastDownPos.X) <= half &&
                     std::abs(message.pt.Y - FLastDownPos.Y) <= half &&
                     (target->ControlStyle() & csDoubleClicks) != 0;
    if (dbl) {
      msg += 2;  // WM_xBUTTONDOWN -> WM_xBUTTONDBLCLK
      // A third quick press is then a plain press again, and a fourth can pair with it.
      FLastDownValid = false;
    } else {
      FLastDownValid = true;
      FLastDownControl = target;
      FLastDownMessage = msg;
      FLastDownTime = message.time;
      FLastDownPos = message.pt;
    }
  }
  // Under capture the cursor may be outside the target, so client coordinates can be negative.
  const TPoint client = target->ScreenToClient(message.pt);
  target->Perform(msg, keys, PointToLParam(client));
}

void TInput::RouteKey(TMsg& message) {
  auto& app = Application();
  const auto key = static_cast<std::uint16_t>(message.wParam);
  // Without a key capture or a focus, keys go to the main form if it has a handle.
  TWinControl* target = FKeyCapture ? FKeyCapture : FFocus;
  if (!target && app.MainForm && app.MainForm->HandleAllocated()) target = app.MainForm;
  if (message.message == WM_CHAR) {
    if (target) target->Perform(WM_CHAR, message.wParam);
    return;
  }
  const bool down = message.message == WM_KEYDOWN;
  // Recorded even when there is no target, and before the handler runs, so that ShiftState already
  // counts this key.
  SetKeyDown(key, down);
  if (key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU) {
    // Left and right keys share the state.
  }
  if (down) app.CancelHint();
  if (!target) return;
  const bool alt = KeyDown(VK_MENU);
  std::uint32_t msg = message.message;
  if (alt) msg = down ? WM_SYSKEYDOWN : WM_SYSKEYUP;
  // Laid out as Windows does: repeat count 1, bit 29 for Alt, bits 30 and 31 for a release. A
  // release without Alt gives 0xC0000001 in the low 32 bits.
  LPARAM data = 1;
  if (alt) data |= 1 << 29;
  if (!down) data |= static_cast<LPARAM>(3u << 30);
  // Kept because the key handler may free the target.
  const HWND handle = target->Handle();
  const LRESULT result = target->Perform(msg, key, data);
  // A non-zero result means the key was dealt with, and no character follows.
  if (!down || result != 0) return;
  // The character a key makes by itself, as the system's translation gives it.
  const char c = KeyToControlChar(key, ShiftState());
  if (c == 0) return;
  // Goes to the window that took the key, even if its handler moved the focus. Printable
  // characters are not made here; they come from text events.
  if (TWinControl* again = FindControl(handle)) again->Perform(WM_CHAR, static_cast<unsigned char>(c));
}

bool TInput::DragDetect(TWinControl* control, TPoint screenPoint) {
  auto& app = Application();
  const int cx = GetSystemMetrics(SM_CXDRAG) / 2;
  const int cy = GetSystemMetrics(SM_CYDRAG) / 2;
  // A metric of 4 and a press at x 100 give 98 to 103. The added 1 also keeps the rectangle from
  // being empty when the metric is 0 or 1.
  const TRect dragRect{screenPoint.X - cx, screenPoint.Y - cy, screenPoint.X + cx + 1,
                       screenPoint.Y + cy + 1};
  while (!app.Terminated()) {
    app.PumpBackend();
    TMsg m;
    // Takes only raw mouse and key input; other messages stay queued for the main loop. Wheel and
    // character messages match too and are dropped without ending the wait.
    if (!app.Queue().TakeIf(m, [](const TMsg& q) {
          return q.hwnd == kRawInputWindow && (IsMouseMessage(q.message) || IsKeyMessage(q.message));
        })) {
      // Tested only when no input is queued, so moves that came before a release are still judged
      // first.
      if (!KeyDown(VK_LBUTTON)) return false;
      app.Backend().WaitEvents(-1);
      continue;
    }
    if (m.message == WM_MOUSEMOVE) {
      FCursorPos = m.pt;
      if (!dragRect.Contains(m.pt)) return true;
      continue;
    }
    if (m.message == WM_LBUTTONUP) {
      FCursorPos = m.pt;
      SetKeyDown(VK_LBUTTON, false);
      return false;
    }
    if (m.message == WM_KEYDOWN || m.message == WM_KEYUP) {
      // The key never reaches a control, but its state is kept so that Shift and Ctrl read
      // correctly afterwards.
      SetKeyDown(static_cast<std::uint16_t>(m.wParam), m.message == WM_KEYDOWN);
      if (m.message == WM_KEYDOWN) return false;
      continue;
    }
    if (IsButtonDown(m.message)) return false;
  }
  return false;
}

// --- Caret ---

void TInput::CreateCaret(TWinControl* control, std::int32_t width, std::int32_t height) {
  // There is one caret at a time, so a new one replaces the old, whichever control owned it.
  DestroyCaret();
  if (!control) return;
  FCaretOwner = control;
  FCaretSize = {std::max(width, 1), std::max(height, 1)};
  FCaretPos = {};
  // Starts hidden; one ShowCaret makes it visible.
  FCaretHideCount = 1;
  FCaretBlinkOn = true;
  auto& app = Application();
  // The handler holds this object, so DestroyCaret must release the window before the object goes
  // away.
  FCaretTimerWindow = AllocateHWnd([this](TMessage& m) {
    if (m.Msg == WM_TIMER) CaretBlink();
  });
  plat::SetTimer(FCaretTimerWindow, 1, CaretBlinkTime);
  const TPoint o = control->ClientOrigin();
  app.Backend().StartTextInput(Bounds(o.X, o.Y, FCaretSize.cx, FCaretSize.cy));
}

// FCaretOwner doubles as the mark that a caret exists, so a second call does nothing. The owner
// itself is not touched, which lets ControlDestroying call this.
void TInput::DestroyCaret() {
  if (!FCaretOwner) return;
  FCaretOwner = nullptr;
  auto& app = Application();
  app.Timers().KillAll(FCaretTimerWindow);
  DeallocateHWnd(FCaretTimerWindow);
  FCaretTimerWindow = 0;
  app.Screen().SetCaretRect({}, false);
  app.Backend().StopTextInput();
}

void TInput::SetCaretPos(TPoint clientPoint) {
  FCaretPos = clientPoint;
  // Restarts in the visible phase, so the caret can be seen right after a move.
  FCaretBlinkOn = true;
  UpdateCaretOnScreen();
}

// Hides are counted: after two HideCaret calls on a visible caret, the first ShowCaret leaves it
// hidden and the second shows it. Further calls change nothing, as the count stops at 0.
void TInput::ShowCaret() {
  if (!FCaretOwner || FCaretHideCount == 0) return;
  if (--FCaretHideCount == 0) FCaretBlinkOn = true;
  UpdateCaretOnScreen();
}

void TInput::HideCaret() {
  if (!FCaretOwner) return;
  ++FCaretHideCount;
  UpdateCaretOnScreen();
}

// Ignores the blink phase: true also while the caret is dark between blinks.
bool TInput::CaretShown() const { return FCaretOwner && FCaretHideCount == 0; }

void TInput::CaretBlink() {
  FCaretBlinkOn = !FCaretBlinkOn;
  UpdateCaretOnScreen();
}

// Works out the screen position anew on each call, so the next blink also follows an owner that
// has moved.
void TInput::UpdateCaretOnScreen() {
  if (!FCaretOwner) return;
  const TPoint p = FCaretOwner->ClientToScreen(FCaretPos);
  Application().Screen().SetCaretRect(Bounds(p.X, p.Y, FCaretSize.cx, FCaretSize.cy),
                                      CaretShown() && FCaretBlinkOn && FCaretOwner->Showing());
}

// --- Free functions ---

TControl* GetCapture() { return Application().Input().Capture(); }
void SetCapture(TControl* control) { Application().Input().SetCapture(control); }
void ReleaseCapture() { Application().Input().ReleaseCapture(); }
TWinControl* GetFocus() { return Application().Input().Focus(); }
TShiftState GetShiftState() { return Application().Input().ShiftState(); }
TPoint GetCursorPos() { return Application().Input().CursorPos(); }
std::uint32_t GetDoubleClickTime() { return Application().Input().DoubleClickTime; }

}  // namespace kr::plat
