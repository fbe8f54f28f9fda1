// The clock of the window layer: message times, timers, double clicks and caret blinking read
// it. The program uses the steady system clock; tests use a manual clock that they advance.
#pragma once

#include <atomic>
#include <cstdint>

namespace kr::plat {

class TClock {
 public:
  virtual ~TClock() = default;
  // Milliseconds from an arbitrary start; never goes back.
  virtual std::int64_t NowMs() const = 0;
  // True when time passes by itself, so the loop may wait for the next timer.
  virtual bool Runs() const = 0;
};

class TSystemClock final : public TClock {
 public:
  std::int64_t NowMs() const override;
  bool Runs() const override { return true; }
};

// A clock that stands still until the test advances it.
class TManualClock final : public TClock {
 public:
  explicit TManualClock(std::int64_t start = 0) : Now(start) {}
  std::int64_t NowMs() const override { return Now.load(); }
  bool Runs() const override { return false; }
  // Moves the clock forward; a negative step is ignored (the clock never goes back).
  void Advance(std::int64_t ms) {
    if (ms > 0) Now += ms;
  }

 private:
  std::atomic<std::int64_t> Now;
};

}  // namespace kr::plat
