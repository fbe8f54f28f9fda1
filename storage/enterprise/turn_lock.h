// A re-entrant lock that hands itself to its waiters in the order they came.
//
// The write-open lock is one: every outermost writer of the object service queues on it for the
// whole of its write, so under load dozens of them wait at once. A plain mutex lets whichever
// thread the scheduler wakes first overtake the others, and some writers then wait for many
// turns in a row; here each waiter has its place in a queue and the leaving holder hands the
// lock to the first of them, so a writer waits only for those that came before it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace kr {

class TTurnLock {
 public:
  TTurnLock() = default;
  TTurnLock(const TTurnLock&) = delete;
  TTurnLock& operator=(const TTurnLock&) = delete;

  // Waits for the turns of the threads that came before; nothing to wait for when the caller
  // holds the lock already (one more entry).
  void Enter();
  // Ends one entry; the last one hands the lock to the first waiter. A caller that does not hold
  // the lock raises.
  void Leave();
  bool HeldByCaller() const {
    return FOwner.load(std::memory_order_relaxed) == std::this_thread::get_id();
  }
  // The threads waiting for their turn (the holder not counted).
  std::uint32_t Waiting() const;

 private:
  struct TWaiter {
    std::condition_variable Wake;
    bool Turn = false;
    TWaiter* Next = nullptr;
  };

  mutable std::mutex FMutex;
  bool FHeld = false;  // held, or handed to the first waiter that has not woken yet
  TWaiter* FFirst = nullptr;
  TWaiter* FLast = nullptr;
  std::uint32_t FWaiting = 0;
  std::atomic<std::thread::id> FOwner{};
  std::uint32_t FDepth = 0;  // touched by the holder alone
};

// Holds the lock for a scope.
class TTurnGuard {
 public:
  explicit TTurnGuard(TTurnLock& lock) : FLock(lock) { FLock.Enter(); }
  ~TTurnGuard() { FLock.Leave(); }
  TTurnGuard(const TTurnGuard&) = delete;
  TTurnGuard& operator=(const TTurnGuard&) = delete;

 private:
  TTurnLock& FLock;
};

}  // namespace kr
