// One budget of memory shared by the server's connections for what peers make it hold: blocks on
// their way in (from their header until they are whole) and answers parked for calls. Each
// holder takes its bytes before it allocates and gives them back when it frees them; what does
// not fit is refused, so that all connections together stay within the limit however many peers
// send at once.
#pragma once

#include <atomic>
#include <cstddef>

namespace kr {

// 256 MB: room for every connection's largest block at once several times over, far below what
// the machine holds.
inline constexpr std::size_t kConnectionMemoryBudget = 256u * 1024 * 1024;

class TMemoryBudget {
 public:
  explicit TMemoryBudget(std::size_t limit = kConnectionMemoryBudget) : FLimit(limit) {}
  TMemoryBudget(const TMemoryBudget&) = delete;
  TMemoryBudget& operator=(const TMemoryBudget&) = delete;

  // Takes the bytes when they fit under the limit; false (nothing taken) otherwise.
  bool TryTake(std::size_t bytes) {
    std::size_t used = FUsed.load(std::memory_order_relaxed);
    do {
      if (bytes > FLimit || used > FLimit - bytes) return false;
    } while (!FUsed.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
    return true;
  }
  void Give(std::size_t bytes) { FUsed.fetch_sub(bytes, std::memory_order_relaxed); }

  std::size_t Used() const { return FUsed.load(std::memory_order_relaxed); }
  std::size_t Limit() const { return FLimit; }

 private:
  const std::size_t FLimit;
  std::atomic<std::size_t> FUsed{0};
};

}  // namespace kr
