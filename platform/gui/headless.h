// The headless back end: an in-memory screen of a chosen size, synthetic mouse, key, text and
// wheel input that the loop takes in order, and an in-memory clipboard. Every test of the
// window layer runs on it, with a manual clock that the test advances.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include "platform/gui/backend.h"
#include "platform/gui/bitmap.h"

namespace kr::plat {

class THeadlessBackend final : public TBackend {
 public:
  explicit THeadlessBackend(TSize size = {640, 480})
      : FSize(size), FWorkArea{0, 0, size.cx, size.cy} {}

  TSize ScreenSize() const override;
  TRect WorkArea() const override;
  // The configured work area (the whole screen at start); the next pump of the loop takes a
  // change. Any thread.
  void SetWorkArea(const TRect& rect);
  // Resizes the screen as the user resizes the program's window; the work area becomes the
  // whole new screen. The next pump of the loop takes the change. Any thread.
  void SetScreenSize(TSize size);
  void Present(cairo_surface_t* screen, const TRect& dirty) override { ++PresentCount; }
  bool PollEvents(const TInputSink& sink) override;
  void WaitEvents(int timeoutMs) override;
  void Wake() override;
  void SetCursor(TCursor cursor) override { ShownCursor = cursor; }
  std::string ClipboardText() override { return Clipboard; }
  void SetClipboardText(const std::string& utf8) override { Clipboard = utf8; }
  void StartTextInput(const TRect& caret) override { TextInputActive = true; }
  void StopTextInput() override { TextInputActive = false; }
  void Beep() override { ++BeepCount; }
  // Kept for the tests to look at.
  void SetIcon(const TBitmap& icon) override;

  // --- Synthetic input (queued; the loop takes it in order) ---
  void MouseMove(TPoint p);
  void MouseDown(TPoint p, int button = 0);
  void MouseUp(TPoint p, int button = 0);
  // Press and release at a point.
  void Click(TPoint p, int button = 0);
  void Wheel(TPoint p, int delta);
  void KeyDown(std::uint16_t key);
  void KeyUp(std::uint16_t key);
  // Press and release.
  void Key(std::uint16_t key);
  // Typed characters (UTF-8).
  void TypeText(const std::string& utf8);
  void Push(const TInputEvent& event);

  TCursor ShownCursor = crArrow;
  std::string Clipboard;
  bool TextInputActive = false;
  int BeepCount = 0;
  int PresentCount = 0;
  // A copy of the window icon last set; nil before the first.
  std::unique_ptr<TBitmap> Icon;

 private:
  TSize FSize;      // under FLock
  TRect FWorkArea;  // under FLock
  mutable std::mutex FLock;
  std::condition_variable FSignal;
  std::deque<TInputEvent> FEvents;
  bool FWoken = false;
};

}  // namespace kr::plat
