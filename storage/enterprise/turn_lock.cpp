#include "storage/enterprise/turn_lock.h"

#include "platform/sync.h"

namespace kr {

void TTurnLock::Enter() {
  if (HeldByCaller()) {
    ++FDepth;
    return;
  }
  {
    std::unique_lock lock(FMutex);
    if (FHeld || FFirst) {
      TWaiter me;
      if (FLast)
        FLast->Next = &me;
      else
        FFirst = &me;
      FLast = &me;
      ++FWaiting;
      // The leaving holder takes the waiter off the queue and sets its turn under the mutex, so
      // the waiter (on this stack) outlives the wake-up sent to it.
      me.Wake.wait(lock, [&] { return me.Turn; });
    } else {
      FHeld = true;
    }
  }
  FOwner.store(std::this_thread::get_id(), std::memory_order_relaxed);
  FDepth = 1;
}

void TTurnLock::Leave() {
  if (!HeldByCaller()) throw plat::ESyncObjectException("Освобождение чужой блокировки");
  if (--FDepth != 0) return;
  FOwner.store(std::thread::id(), std::memory_order_relaxed);
  std::lock_guard lock(FMutex);
  TWaiter* next = FFirst;
  if (!next) {
    FHeld = false;
    return;
  }
  FFirst = next->Next;
  if (!FFirst) FLast = nullptr;
  --FWaiting;
  next->Turn = true;
  next->Wake.notify_one();
}

std::uint32_t TTurnLock::Waiting() const {
  std::lock_guard lock(FMutex);
  return FWaiting;
}

}  // namespace kr
