// Tells a thread's own objects whether the thread's end has begun, for data reached through a plain
// thread-local pointer that must stay usable to the thread's very end: on the main thread exit()
// destroys the thread's objects before it runs the exit handlers, and a handler may still use them.
#pragma once

#include <cstdint>

namespace kr::plat {

// One watch per Tag. Arm() stands the watch on the calling thread; when the thread's objects are
// destroyed, Gone() turns true and then the clean-up given to Arm() runs. Uses after that must not
// keep anything in the thread's slot (nothing would free it).
template <class Tag>
class TThreadExitWatch {
 public:
  static bool Gone() { return state_ == EState::Gone; }

  // Stands the watch once per thread; later calls and calls after the thread's end do nothing.
  static void Arm(void (*atExit)()) {
    if (state_ != EState::None) return;
    thread_local TKeeper keeper(atExit);
    (void)keeper;
  }

 private:
  enum class EState : std::uint8_t { None, Standing, Gone };

  struct TKeeper {
    explicit TKeeper(void (*atExit)()) : AtExit(atExit) { state_ = EState::Standing; }
    ~TKeeper() {
      state_ = EState::Gone;
      if (AtExit) AtExit();
    }
    TKeeper(const TKeeper&) = delete;
    TKeeper& operator=(const TKeeper&) = delete;
    void (*AtExit)();
  };

  static inline thread_local EState state_ = EState::None;
};

}  // namespace kr::plat
