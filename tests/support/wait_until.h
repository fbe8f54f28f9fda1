// Waits for a condition that another thread or process makes true. The limit only keeps a broken
// build from hanging; a test that expects the condition never to hold passes a short one.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

namespace kr::test {

// A test's time limit stretched by the factor in KR_TEST_TIME_SCALE (for slow machines and
// sanitizer builds); the limit itself without it or with a factor below 1.
inline std::chrono::milliseconds ScaledTestTime(std::chrono::milliseconds limit) {
  const char* text = std::getenv("KR_TEST_TIME_SCALE");
  const double scale = text ? std::atof(text) : 1.0;
  if (!(scale > 1.0)) return limit;
  return std::chrono::milliseconds(
      static_cast<std::int64_t>(static_cast<double>(limit.count()) * scale));
}

// The limit is stretched as ScaledTestTime stretches it.
template <class TPredicate>
bool WaitUntil(TPredicate predicate,
               std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + ScaledTestTime(limit);
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace kr::test
