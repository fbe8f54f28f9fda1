/*
 * A first-in, first-out list of messages behind one mutex, which every method holds while it
 * touches the list or the wake handler.
 */
#include "platform/gui/message_queue.h"

namespace kr::plat {

bool TMessageQueue::Post(const TMsg& message) {
  std::function<void()> wake;
  {
    std::lock_guard lock(Lock);
    if (Messages.size() >= kLimit) return false;
    Messages.push_back(message);
    // Copied under the lock but called after its release, so the handler may use this queue
    // without deadlocking on the non-recursive mutex.
    wake = Wake;
  }
  if (wake) wake();
  return true;
}

bool TMessageQueue::Take(TMsg& message) {
  std::lock_guard lock(Lock);
  if (Messages.empty()) return false;
  message = Messages.front();
  Messages.pop_front();
  return true;
}

bool TMessageQueue::TakeIf(TMsg& message, const std::function<bool(const TMsg&)>& filter) {
  std::lock_guard lock(Lock);
  for (auto it = Messages.begin(); it != Messages.end(); ++it) {
    // The filter runs with the lock held, so it must not call back into this queue.
    if (filter(*it)) {
      message = *it;
      Messages.erase(it);
      return true;
    }
  }
  return false;
}

bool TMessageQueue::Empty() const {
  std::lock_guard lock(Lock);
  return Messages.empty();
}

std::size_t TMessageQueue::Count() const {
  std::lock_guard lock(Lock);
  return Messages.size();
}

void TMessageQueue::Clear() {
  std::lock_guard lock(Lock);
  Messages.clear();
}

void TMessageQueue::SetWakeHandler(std::function<void()> wake) {
  std::lock_guard lock(Lock);
  Wake = std::move(wake);
}

}  // namespace kr::plat
