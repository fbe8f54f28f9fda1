// Synchronisation objects of the platform layer: the re-entrant critical section, events with
// manual or automatic reset, and interlocked operations on 32-bit integers.
#pragma once

#include "platform/exception.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace kr::plat {

// A time-out that never ends.
inline constexpr uint32_t INFINITE = 0xFFFFFFFFu;

// The outcome of a wait. Events and threads give wrSignaled or wrTimeout, and wrError for a wait
// that cannot be made; wrAbandoned is kept for callers that treat every other result as failure.
enum TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError };

// Misuse of a synchronisation object (leaving a section that the thread does not hold).
class ESyncObjectException : public Exception {
 public:
  using Exception::Exception;
  ~ESyncObjectException() override;
};

// A re-entrant lock: the thread that holds it may enter again and must leave as often as it
// entered. TryEnter succeeds when the section is free or already held by the calling thread.
// Must not be destroyed while a thread holds it.
class TCriticalSection {
 public:
  TCriticalSection() = default;
  TCriticalSection(const TCriticalSection&) = delete;
  TCriticalSection& operator=(const TCriticalSection&) = delete;

  void Enter();
  bool TryEnter();
  // Raises ESyncObjectException when the calling thread does not hold the section.
  void Leave();

 private:
  std::mutex mutex_;
  // The holder and its entry count. Only the holder writes its own id here, so a thread that
  // reads its own id really holds the section; count_ is touched by the holder alone.
  std::atomic<std::thread::id> owner_{};
  uint32_t count_ = 0;
};

// Holds a critical section for the life of a scope.
class TCriticalSectionGuard {
 public:
  explicit TCriticalSectionGuard(TCriticalSection& section) : section_(section) {
    section_.Enter();
  }
  ~TCriticalSectionGuard() { section_.Leave(); }
  TCriticalSectionGuard(const TCriticalSectionGuard&) = delete;
  TCriticalSectionGuard& operator=(const TCriticalSectionGuard&) = delete;

 private:
  TCriticalSection& section_;
};

// An event. A manual-reset event stays signalled and releases every waiter until ResetEvent; an
// automatic-reset event releases one waiter and is reset by that release, and a SetEvent made
// while nobody waits stays until the next wait. Must not be destroyed while a thread waits on it.
class TEvent {
 public:
  TEvent(bool manualReset, bool initialState);
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  void SetEvent();
  void ResetEvent();
  // Waits until the event is signalled or `timeoutMs` has passed (INFINITE: no limit; 0: only
  // tests). Gives wrSignaled or wrTimeout.
  TWaitResult WaitFor(uint32_t timeoutMs = INFINITE);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  const bool manualReset_;
  bool signaled_;
};

// Interlocked operations on a 32-bit integer, each a full memory barrier. The integer must be
// naturally aligned (any int32_t not in a packed record is). Arithmetic wraps around as on the
// machine: incrementing 2147483647 gives -2147483648.

// Adds 1 and returns the new value.
inline int32_t InterlockedIncrement(int32_t& target) {
  const int32_t old = std::atomic_ref<int32_t>(target).fetch_add(1);
  return static_cast<int32_t>(static_cast<uint32_t>(old) + 1u);
}

// Subtracts 1 and returns the new value.
inline int32_t InterlockedDecrement(int32_t& target) {
  const int32_t old = std::atomic_ref<int32_t>(target).fetch_sub(1);
  return static_cast<int32_t>(static_cast<uint32_t>(old) - 1u);
}

// Stores `value` and returns the previous value.
inline int32_t InterlockedExchange(int32_t& target, int32_t value) {
  return std::atomic_ref<int32_t>(target).exchange(value);
}

// Stores `exchange` when the value equals `comparand`; returns the value found either way.
inline int32_t InterlockedCompareExchange(int32_t& target, int32_t exchange, int32_t comparand) {
  std::atomic_ref<int32_t>(target).compare_exchange_strong(comparand, exchange);
  return comparand;  // on failure compare_exchange_strong put the value found here
}

// Adds `value` and returns the previous value.
inline int32_t InterlockedExchangeAdd(int32_t& target, int32_t value) {
  return std::atomic_ref<int32_t>(target).fetch_add(value);
}

}  // namespace kr::plat
