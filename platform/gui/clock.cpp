/*
 * Supplies milliseconds from the steady clock, which wall-time changes don't move.
 */
#include "platform/gui/clock.h"

#include <chrono>

namespace kr::plat {

std::int64_t TSystemClock::NowMs() const {
  // The cast truncates, so 1.9 ms reads as 1.
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace kr::plat
