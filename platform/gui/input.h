// Input state of the GUI thread: the cursor position, the mouse capture, the keyboard focus,
// the keyboard state, double-click and drag detection, the caret; and the routing of the back
// end's input to the controls (capture first, then the control under the cursor; keys to the
// focused control).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/gui/keys.h"
#include "platform/gui/messages.h"
#include "platform/gui/types.h"

namespace kr::plat {

class TControl;
class TWinControl;

// Marks a queued message as raw input of the back end, not yet routed to a window.
constexpr HWND kRawInputWindow = 1;
// The raw input message that tells of typed characters left out.
constexpr std::uint32_t kInputRefusedMessage = WM_APP + 0x101;

class TInput {
 public:
  TPoint CursorPos() const { return FCursorPos; }

  // The control that receives all mouse input; nullptr for none.
  TControl* Capture() const { return FCapture; }
  // Sets the capture; the previous holder gets WM_CAPTURECHANGED.
  void SetCapture(TControl* control);
  void ReleaseCapture() { SetCapture(nullptr); }

  // The control with the keyboard focus.
  TWinControl* Focus() const { return FFocus; }
  // The window that takes every key message instead of the focused control while set (a menu
  // being tracked), without moving the focus; nullptr for none.
  TWinControl* KeyCapture() const { return FKeyCapture; }
  void SetKeyCapture(TWinControl* control) { FKeyCapture = control; }
  // Moves the focus: the old control gets WM_KILLFOCUS and CM_EXIT is sent to every control it
  // leaves (innermost first), CM_ENTER to every control entered (outermost first), then the new
  // one gets WM_SETFOCUS.
  void SetFocus(TWinControl* control);

  // Key state as GetKeyState: bit 0x80 down; updated when a key message is taken from the queue.
  bool KeyDown(std::uint16_t key) const { return (FKeys[key & 0xFF] & 0x80) != 0; }
  TShiftState ShiftState() const;
  void SetKeyDown(std::uint16_t key, bool down);

  std::uint32_t DoubleClickTime = 500;
  std::uint32_t CaretBlinkTime = 530;

  // DragDetect: with the left button down at `screenPoint`, takes the mouse input that follows
  // (waiting for it) until the cursor leaves the drag rectangle (true) or the button is released
  // or a key is pressed (false). The taken messages are consumed.
  bool DragDetect(TWinControl* control, TPoint screenPoint);

  // The caret of one window (client coordinates).
  void CreateCaret(TWinControl* control, std::int32_t width, std::int32_t height);
  void DestroyCaret();
  void SetCaretPos(TPoint clientPoint);
  TPoint CaretPos() const { return FCaretPos; }
  void ShowCaret();
  void HideCaret();
  bool CaretShown() const;

  // Drops references to a control that is going away.
  void ControlDestroying(TControl* control);
  // The control under the cursor that last got CM_MOUSEENTER.
  TControl* HoverControl() const { return FHover; }

  // Routes one raw input message to its control (GUI thread).
  void RouteRawInput(TMsg& message);
  // Queues a back-end event as raw input messages.
  void QueueEvent(const struct TInputEvent& event);

 private:
  void RouteMouse(TMsg& message);
  void RouteKey(TMsg& message);
  void UpdateHover(TControl* control);
  void UpdateCursor(TControl* control, std::uint32_t mouseMessage);
  void UpdateCaretOnScreen();
  void CaretBlink();

  TPoint FCursorPos;
  TControl* FCapture = nullptr;
  TWinControl* FFocus = nullptr;
  TWinControl* FKeyCapture = nullptr;
  TControl* FHover = nullptr;
  std::array<std::uint8_t, 256> FKeys{};
  // Double clicks: the last press.
  TControl* FLastDownControl = nullptr;
  std::uint32_t FLastDownMessage = 0;
  std::int64_t FLastDownTime = 0;
  TPoint FLastDownPos;
  bool FLastDownValid = false;
  // Caret.
  TWinControl* FCaretOwner = nullptr;
  TSize FCaretSize;
  TPoint FCaretPos;
  int FCaretHideCount = 1;
  bool FCaretBlinkOn = true;
  // Typed characters engine text cannot hold, told to the user when their turn in the queue
  // comes (after the characters typed before them).
  std::u32string FRefused;
  HWND FCaretTimerWindow = 0;
};

// Free forms of the input calls of the running application.
TControl* GetCapture();
void SetCapture(TControl* control);
void ReleaseCapture();
TWinControl* GetFocus();
TShiftState GetShiftState();
TPoint GetCursorPos();
std::uint32_t GetDoubleClickTime();

}  // namespace kr::plat
