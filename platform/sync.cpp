#include "platform/sync.h"

#include <chrono>

namespace kr::plat {

ESyncObjectException::~ESyncObjectException() = default;

// --- TCriticalSection --------------------------------------------------------------------------

void TCriticalSection::Enter() {
  const std::thread::id self = std::this_thread::get_id();
  if (owner_.load(std::memory_order_relaxed) != self) {
    mutex_.lock();
    owner_.store(self, std::memory_order_relaxed);
  }
  ++count_;
}

bool TCriticalSection::TryEnter() {
  const std::thread::id self = std::this_thread::get_id();
  if (owner_.load(std::memory_order_relaxed) != self) {
    if (!mutex_.try_lock()) return false;
    owner_.store(self, std::memory_order_relaxed);
  }
  ++count_;
  return true;
}

void TCriticalSection::Leave() {
  // Checked before anything is touched, so a misplaced Leave is an error and not a broken lock.
  if (owner_.load(std::memory_order_relaxed) != std::this_thread::get_id()) {
    throw ESyncObjectException("Critical section left by a thread that does not hold it");
  }
  if (--count_ == 0) {
    owner_.store(std::thread::id(), std::memory_order_relaxed);
    mutex_.unlock();
  }
}

// --- TEvent ------------------------------------------------------------------------------------

TEvent::TEvent(bool manualReset, bool initialState)
    : manualReset_(manualReset), signaled_(initialState) {}

void TEvent::SetEvent() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (signaled_) return;
    signaled_ = true;
  }
  // An automatic-reset event lets one waiter through; the flag it clears keeps the others waiting
  // even when more of them wake up.
  if (manualReset_) {
    changed_.notify_all();
  } else {
    changed_.notify_one();
  }
}

void TEvent::ResetEvent() {
  std::lock_guard<std::mutex> lock(mutex_);
  signaled_ = false;
}

TWaitResult TEvent::WaitFor(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto isSignaled = [this] { return signaled_; };
  if (timeoutMs == INFINITE) {
    changed_.wait(lock, isSignaled);
  } else if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), isSignaled)) {
    return wrTimeout;
  }
  if (!manualReset_) signaled_ = false;
  return wrSignaled;
}

}  // namespace kr::plat
