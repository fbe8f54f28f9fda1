// Waits for a condition that another thread or process makes true. The limit only keeps a broken
// build from hanging; a test that expects the condition never to hold passes a short one.
#pragma once

#include <chrono>
#include <thread>

namespace kr::test {

template <class TPredicate>
bool WaitUntil(TPredicate predicate,
               std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace kr::test
