// The GUI thread's queue of posted and input messages. Any thread may post; only the GUI thread
// takes. A post wakes the loop through the wake handler that the application installs (the back
// end's wake-up).
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/gui/messages.h"

namespace kr::plat {

class TMessageQueue {
 public:
  // The most messages a queue holds; a post beyond it fails, as in Windows.
  static constexpr std::size_t kLimit = 10000;

  // Appends the message and wakes the loop; false when the queue is full.
  bool Post(const TMsg& message);
  // Takes the oldest message; false when there is none.
  bool Take(TMsg& message);
  // Takes the oldest message that the filter accepts, leaving the others in order.
  bool TakeIf(TMsg& message, const std::function<bool(const TMsg&)>& filter);
  bool Empty() const;
  std::size_t Count() const;
  void Clear();
  // Called after each post, from the posting thread.
  void SetWakeHandler(std::function<void()> wake);

 private:
  mutable std::mutex Lock;
  std::deque<TMsg> Messages;
  std::function<void()> Wake;
};

}  // namespace kr::plat
