// Window timers: SetTimer/KillTimer keep (window, id) entries on the application clock; the loop
// turns a due entry into one WM_TIMER when nothing else waits (several missed periods still give
// one message), and the entry's next period starts then. TTimer is the component form.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/component.h"
#include "platform/gui/messages.h"

namespace kr::plat {

// The shortest interval; shorter ones (0 included) are raised to it.
constexpr std::uint32_t USER_TIMER_MINIMUM = 10;

class TTimerList {
 public:
  // Starts or restarts the timer (window, id).
  void Set(HWND window, std::uintptr_t id, std::uint32_t interval, std::int64_t now);
  // False when there was no such timer.
  bool Kill(HWND window, std::uintptr_t id);
  void KillAll(HWND window);
  // The earliest due time; none without timers.
  std::optional<std::int64_t> NextDue() const;
  // The earliest timer due at `now` as a WM_TIMER message; its next period starts at `now`.
  bool TakeDue(std::int64_t now, TMsg& message);
  bool Empty() const { return Entries.empty(); }

 private:
  struct TEntry {
    HWND Window;
    std::uintptr_t Id;
    std::uint32_t Interval;
    std::int64_t Due;
    std::uint64_t Order;  // ties of due times fire in the order of setting
  };
  std::vector<TEntry> Entries;
  std::uint64_t NextOrder = 0;
};

// Timers of the running application (GUI thread). SetTimer answers the id, 0 for a window that
// is not live.
std::uintptr_t SetTimer(HWND window, std::uintptr_t id, std::uint32_t interval);
bool KillTimer(HWND window, std::uintptr_t id);

// The VCL timer component: fires OnTimer every Interval milliseconds while Enabled, on the GUI
// thread. An interval of 0 stops it.
class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* owner = nullptr);
  ~TTimer() override;

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value);
  std::uint32_t Interval() const { return FInterval; }
  void SetInterval(std::uint32_t value);

  std::function<void(TObject* sender)> OnTimer;

 private:
  void Update();
  HWND Window = 0;
  bool FEnabled = true;
  std::uint32_t FInterval = 1000;
};

}  // namespace kr::plat
