// A one-way gate that threads wait at until another thread opens it: the thread tests order their
// steps with it instead of sleeping for a guessed time.
#pragma once

#include <condition_variable>
#include <mutex>

namespace kr::test {

class TGate {
 public:
  void Open() {
    {
      std::lock_guard lock(FMutex);
      FOpen = true;
    }
    FOpened.notify_all();
  }
  void Wait() {
    std::unique_lock lock(FMutex);
    FOpened.wait(lock, [this] { return FOpen; });
  }

 private:
  std::mutex FMutex;
  std::condition_variable FOpened;
  bool FOpen = false;
};

}  // namespace kr::test
