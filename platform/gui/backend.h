// The back end under the window layer: where the composed screen is shown and where input comes
// from. Two implement it: the headless back end of the tests and the SDL2 window of the program.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/gui/cursors.h"
#include "platform/gui/types.h"

typedef struct _cairo_surface cairo_surface_t;

namespace kr::plat {

class TBitmap;

// One input event of the back end, in screen coordinates.
struct TInputEvent {
  enum class TKind { MouseMove, MouseDown, MouseUp, Wheel, KeyDown, KeyUp, Text };
  TKind Kind = TKind::MouseMove;
  TPoint Pos;                // mouse events
  int Button = 0;            // MouseDown/MouseUp: 0 left, 1 right, 2 middle
  int WheelDelta = 0;        // Wheel: multiples of 120, positive away from the user
  std::uint16_t Key = 0;     // KeyDown/KeyUp: the virtual-key code
  std::string Text;          // Text: typed characters in UTF-8
};

using TInputSink = std::function<void(const TInputEvent&)>;

class TBackend {
 public:
  virtual ~TBackend() = default;

  // Size of the screen the back end shows.
  virtual TSize ScreenSize() const = 0;
  // The desktop work area (the screen less task bars and panels) in screen coordinates; the
  // whole screen unless the back end knows better. The application asks at every pump and tells
  // the top-level windows of a change.
  virtual TRect WorkArea() const { return {0, 0, ScreenSize().cx, ScreenSize().cy}; }
  // Shows the dirty part of the composed screen (ARGB32, ScreenSize).
  virtual void Present(cairo_surface_t* screen, const TRect& dirty) = 0;
  // Hands every pending input event to the sink; false when there was none.
  virtual bool PollEvents(const TInputSink& sink) = 0;
  // Blocks until an input event, a Wake or the timeout (milliseconds; negative: no timeout).
  virtual void WaitEvents(int timeoutMs) = 0;
  // Ends a WaitEvents now or makes the next one return at once. Any thread.
  virtual void Wake() = 0;

  virtual void SetCursor(TCursor cursor) = 0;
  virtual std::string ClipboardText() = 0;  // UTF-8
  virtual void SetClipboardText(const std::string& utf8) = 0;
  // Text input (the input method) is wanted while an edit has the caret at the rectangle.
  virtual void StartTextInput(const TRect& caret) = 0;
  virtual void StopTextInput() = 0;
  virtual void Beep() = 0;
  // The title of the program's window (1251); nothing where there is no window.
  virtual void SetTitle(const std::string& title) {}
  // The icon of the program's window (a picture of 32 bits with alpha, copied); nothing where
  // there is no window.
  virtual void SetIcon(const TBitmap& icon) {}
  // Brings the program's window to the front, restored when minimized (GUI thread).
  virtual void BringToFront() {}
};

}  // namespace kr::plat
