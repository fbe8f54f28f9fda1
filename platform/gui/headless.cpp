/*
 * Lets the event loop run with no real window. Other threads may queue events or change the
 * screen, while the loop sleeps in WaitEvents and drains the queue with PollEvents. FLock guards
 * the queue, the wake flag, the size and the work area, and FSignal ends the sleep when one of
 * them is set.
 */
#include "platform/gui/headless.h"

#include <chrono>

namespace kr::plat {

bool THeadlessBackend::PollEvents(const TInputSink& sink) {
  std::deque<TInputEvent> events;
  {
    std::lock_guard lock(FLock);
    // Taking the whole queue first lets the sink run without FLock, so it may call Push; such
    // events wait for the next poll.
    events.swap(FEvents);
  }
  for (const auto& event : events) sink(event);
  return !events.empty();
}

// A negative timeout waits without limit. The condition is tested before sleeping, so an event or
// a Wake that came earlier ends the wait at once.
void THeadlessBackend::WaitEvents(int timeoutMs) {
  std::unique_lock lock(FLock);
  auto ready = [this] { return FWoken || !FEvents.empty(); };
  if (timeoutMs < 0) {
    FSignal.wait(lock, ready);
  } else {
    FSignal.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
  }
  // Several wakes before this point count as one; queued events stay for PollEvents.
  FWoken = false;
}

void THeadlessBackend::Wake() {
  {
    std::lock_guard lock(FLock);
    FWoken = true;
  }
  FSignal.notify_all();
}

void THeadlessBackend::SetIcon(const TBitmap& icon) {
  auto copy = std::make_unique<TBitmap>();
  copy->Assign(icon);
  Icon = std::move(copy);
}

TSize THeadlessBackend::ScreenSize() const {
  std::lock_guard lock(FLock);
  return FSize;
}

void THeadlessBackend::SetScreenSize(TSize size) {
  {
    std::lock_guard lock(FLock);
    FSize = size;
    // Replaces a work area set earlier: 800 by 600 gives {0, 0, 800, 600}.
    FWorkArea = {0, 0, size.cx, size.cy};
  }
  // Wake takes FLock itself, so the lock must be released first.
  Wake();
}

TRect THeadlessBackend::WorkArea() const {
  std::lock_guard lock(FLock);
  return FWorkArea;
}

void THeadlessBackend::SetWorkArea(const TRect& rect) {
  {
    std::lock_guard lock(FLock);
    FWorkArea = rect;
  }
  Wake();
}

void THeadlessBackend::Push(const TInputEvent& event) {
  {
    std::lock_guard lock(FLock);
    FEvents.push_back(event);
  }
  FSignal.notify_all();
}

void THeadlessBackend::MouseMove(TPoint p) {
  TInputEvent e;
  e.Kind = TInputEvent::TKind::MouseMove;
  e.Pos = p;
  Push(e);
}

void THeadlessBackend::MouseDown(TPoint p, int button) {
  TInputEvent e;
  e.Kind = TInputEvent::TKind::MouseDown;
  e.Pos = p;
  e.Button = button;
  Push(e);
}

void THeadlessBackend::MouseUp(TPoint p, int button) {
  TInputEvent e;
  e.Kind = TInputEvent::TKind::MouseUp;
  e.Pos = p;
  e.Button = button;
  Push(e);
}

void THeadlessBackend::Click(TPoint p, int button) {
  MouseDown(p, button);
  MouseUp(p, button);
}

void THeadlessBackend::Wheel(TPoint p, int delta) {
  TInputEvent e;
  e.Kind = TInputEvent::TKind::Wheel;
  e.Pos = p;
  e.WheelDelta = delta;
  Push(e);
}

void THeadlessBackend::KeyDown(std::uint16_t key) {
  TInputEvent e;
  e.Kind = TInputEvent::TKind::KeyDown;
  e.Key = key;
  Push(e);
}

void THeadlessBackend::KeyUp(std::uint16_t key) {
  TInputEvent e;
  e.Kind = TInputEvent::TKind::KeyUp;
  e.Key = key;
  Push(e);
}

void THeadlessBackend::Key(std::uint16_t key) {
  KeyDown(key);
  KeyUp(key);
}

void THeadlessBackend::TypeText(const std::string& utf8) {
  TInputEvent e;
  e.Kind = TInputEvent::TKind::Text;
  e.Text = utf8;
  Push(e);
}

}  // namespace kr::plat
