/*
 * Keeps the pending timers in one flat list and feeds them to the window and component layers
 * above it. SetTimer and KillTimer edit the application's list, TakeDue picks one expired entry
 * and turns it into a WM_TIMER message, and TTimer receives that message through a hidden window
 * of its own. The list reads no clock: the caller passes the time in, and it must come from the
 * same clock for Set and TakeDue.
 */
#include "platform/gui/timers.h"

#include <algorithm>

#include "platform/gui/application.h"
#include "platform/gui/window_table.h"

namespace kr::plat {

void TTimerList::Set(HWND window, std::uintptr_t id, std::uint32_t interval, std::int64_t now) {
  interval = std::max(interval, USER_TIMER_MINIMUM);
  for (auto& entry : Entries) {
    if (entry.Window == window && entry.Id == id) {
      entry.Interval = interval;
      entry.Due = now + interval;
      // A restart takes a new order number, so among equal due times the timer now fires behind
      // those set earlier.
      entry.Order = NextOrder++;
      return;
    }
  }
  Entries.push_back({window, id, interval, now + interval, NextOrder++});
}

bool TTimerList::Kill(HWND window, std::uintptr_t id) {
  const auto it = std::find_if(Entries.begin(), Entries.end(), [&](const TEntry& e) {
    return e.Window == window && e.Id == id;
  });
  if (it == Entries.end()) return false;
  Entries.erase(it);
  return true;
}

void TTimerList::KillAll(HWND window) {
  std::erase_if(Entries, [&](const TEntry& e) { return e.Window == window; });
}

std::optional<std::int64_t> TTimerList::NextDue() const {
  std::optional<std::int64_t> due;
  for (const auto& entry : Entries) {
    if (!due || entry.Due < *due) due = entry.Due;
  }
  return due;
}

bool TTimerList::TakeDue(std::int64_t now, TMsg& message) {
  TEntry* best = nullptr;
  for (auto& entry : Entries) {
    if (entry.Due > now) continue;
    // The order number breaks ties, because erasing and adding entries says nothing about which
    // was restarted last.
    if (!best || entry.Due < best->Due || (entry.Due == best->Due && entry.Order < best->Order)) {
      best = &entry;
    }
  }
  if (!best) return false;
  // Counting from now drops missed periods: due 100, interval 10, taken at 135 gives 145, with
  // nothing for 110 to 130.
  best->Due = now + best->Interval;
  best->Order = NextOrder++;
  message = TMsg{};
  message.hwnd = best->Window;
  message.message = WM_TIMER;
  message.wParam = best->Id;
  message.time = now;
  return true;
}

std::uintptr_t SetTimer(HWND window, std::uintptr_t id, std::uint32_t interval) {
  if (!IsWindow(window)) return 0;
  auto& app = Application();
  app.Timers().Set(window, id, interval, app.Clock().NowMs());
  return id;
}

bool KillTimer(HWND window, std::uintptr_t id) { return Application().Timers().Kill(window, id); }

// --- TTimer ---

TTimer::TTimer(TComponent* owner) : TComponent(owner) {
  Window = AllocateHWnd([this](TMessage& message) {
    if (message.Msg == WM_TIMER && FEnabled && OnTimer) OnTimer(this);
  });
  Update();
}

TTimer::~TTimer() {
  Destroying();
  // The timers go while the window handle is still valid, as they are found by it.
  Application().Timers().KillAll(Window);
  DeallocateHWnd(Window);
}

void TTimer::SetEnabled(bool value) {
  if (value == FEnabled) return;
  FEnabled = value;
  Update();
}

void TTimer::SetInterval(std::uint32_t value) {
  if (value == FInterval) return;
  FInterval = value;
  Update();
}

void TTimer::Update() {
  // Killing first makes a changed interval start a full new period, and leaves no timer when
  // disabled or at interval 0.
  KillTimer(Window, 1);
  if (FEnabled && FInterval > 0) SetTimer(Window, 1, FInterval);
}

}  // namespace kr::plat
