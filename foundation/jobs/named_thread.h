// TNamedThread: the base of worker threads that show a name in debuggers and system tools.
#pragma once

#include <string>

#include "platform/thread.h"

namespace kr {

class TNamedThread : public plat::TThread {
 public:
  // An empty name makes the thread go by its class name.
  explicit TNamedThread(std::string threadName = {}) : ThreadName(std::move(threadName)) {}

  std::string ThreadName;

 protected:
  // Names the running thread (the system keeps its first 15 bytes). Subclasses override Execute
  // and call this one first.
  void Execute() override;
};

}  // namespace kr
