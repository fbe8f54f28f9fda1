// The SDL2 back end: the program's real window. The window shows the composed screen (the
// screen is the window's client area, so screen and window coordinates are the same, and a
// resize of the window resizes the screen), turns the
// user's mouse, keys and typed text into the layer's input, and gives the system clipboard and
// cursors. High-DPI scaling is off: one screen pixel is one window pixel. SDL is used from the
// thread that made the back end only; Wake may come from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/backend.h"

namespace kr::plat {

class TSdlBackend final : public TBackend {
 public:
  // Opens a window of the given client size titled `title` (1251); an empty size fits the
  // display's usable area. Raises when there is no display or another SDL back end is open.
  explicit TSdlBackend(const std::string& title, TSize size = {});
  ~TSdlBackend() override;
  TSdlBackend(const TSdlBackend&) = delete;
  TSdlBackend& operator=(const TSdlBackend&) = delete;

  TSize ScreenSize() const override { return FSize; }
  // The primary display's usable bounds (the display less its panels) as far as the window's
  // screen holds them, taken again when the displays change or the window gets the focus back
  // (a panel moved meanwhile); the whole screen when the display does not tell.
  TRect WorkArea() const override { return FWorkArea; }
  void Present(cairo_surface_t* screen, const TRect& dirty) override;
  bool PollEvents(const TInputSink& sink) override;
  void WaitEvents(int timeoutMs) override;
  void Wake() override;
  void SetCursor(TCursor cursor) override;
  std::string ClipboardText() override;
  void SetClipboardText(const std::string& utf8) override;
  // Typed text reaches the program whether or not an edit has the caret (as WM_CHAR does); the
  // caret rectangle places the input method's window.
  void StartTextInput(const TRect& caret) override;
  void StopTextInput() override;
  void Beep() override {}
  void SetTitle(const std::string& title) override;
  void SetIcon(const TBitmap& icon) override;
  void BringToFront() override;

  // Resizes the window as the user does by its frame; the next PollEvents takes the size the
  // window got, the layer then gives it to the screen and its windows.
  void SetWindowSize(TSize size);

  // The colours the window shows in a rectangle (rows top to bottom), read back from the
  // renderer; for checks of the real window.
  std::vector<TColor> ReadShownPixels(const TRect& rect);

 private:
  struct TState;

  void ReadWorkArea();
  // Takes the window's size after a resize: the texture the screen is copied into follows it.
  void TakeWindowSize();

  // The least size the user may resize the window to, and the largest side it may have.
  static constexpr TSize kMinimumSize{640, 480};
  static constexpr std::int32_t kMaximumSide = 16384;

  std::unique_ptr<TState> FState;
  TSize FSize;
  TRect FWorkArea;
};

// Whether a real display can show a window (SDL2 with a video driver other than "offscreen"
// or "dummy"); `reason` gets why not.
bool DisplayAvailable(std::string* reason = nullptr);

// The back end of the program's window: SDL2 on the display. Without a display it raises
// "No display: set DISPLAY (X11) or WAYLAND_DISPLAY (Wayland) to show the program's window".
std::unique_ptr<TBackend> CreateDisplayBackend(const std::string& title, TSize size = {});

}  // namespace kr::plat
