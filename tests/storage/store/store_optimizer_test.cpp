/*
 * Exercises the life of a worker thread that sleeps until Wake and then runs WorkHook once per
 * pass. The thread ends through Stop, through an exception in the hook or through the deleter of
 * its owning pointer. The counting hooks capture test locals by reference, so the thread must have
 * ended before those locals go out of scope.
 */
#include "storage/store/store_optimizer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "platform/sync.h"

namespace kr {
namespace {

// Generous: only a broken thread ever waits this long.
constexpr std::uint32_t kLongWaitMs = 10000;

TEST(StoreOptimizerTest, StopOfAThreadNeverWokenReturnsAtOnce) {
  TIterateTreadPtr thread(new TIterateTread());
  std::atomic<int> passes{0};
  thread->WorkHook = [&] { ++passes; };
  thread->Stop();
  EXPECT_TRUE(thread->Suspended());
  EXPECT_FALSE(thread->StopRequested());
  thread.reset();
  EXPECT_EQ(0, passes.load());
}

TEST(StoreOptimizerTest, WakesDuringAPassGiveExactlyOneMorePass) {
  TIterateTreadPtr thread(new TIterateTread());
  std::atomic<int> passes{0};
  plat::TEvent entered(true, false);
  plat::TEvent gate(true, false);
  plat::TEvent secondDone(true, false);
  thread->WorkHook = [&] {
    const int pass = ++passes;
    if (pass == 1) {
      entered.SetEvent();
      gate.WaitFor(kLongWaitMs);
    } else if (pass == 2) {
      secondDone.SetEvent();
    }
  };
  thread->Wake();
  ASSERT_EQ(plat::wrSignaled, entered.WaitFor(kLongWaitMs));
  // Pass 1 is still held at the gate, so these two wakes merge into one request: pass 2 runs and
  // no third follows.
  thread->Wake();
  thread->Wake();
  gate.SetEvent();
  ASSERT_EQ(plat::wrSignaled, secondDone.WaitFor(kLongWaitMs));
  thread->Stop();  // waits for the pass under way, then ends the thread
  EXPECT_TRUE(thread->Finished());
  EXPECT_EQ(2, passes.load());
}

TEST(StoreOptimizerTest, FailingPassEndsTheThreadIdle) {
  TIterateTreadPtr thread(new TIterateTread());
  thread->WorkHook = [] { throw std::runtime_error("сбой прохода"); };
  thread->Wake();
  ASSERT_EQ(plat::wrSignaled, thread->WaitFor(kLongWaitMs));
  thread->WaitIdle();  // returns: idle is signalled however the loop ended
  EXPECT_NE(nullptr, thread->FatalException());
  thread->Stop();
}

TEST(StoreOptimizerTest, DeleterEndsARunningThreadWithoutStop) {
  // Declared outside the block so that it outlives the thread, whose hook may still use it while
  // the deleter runs.
  std::atomic<int> passes{0};
  {
    TIterateTreadPtr thread(new TIterateTread());
    thread->WorkHook = [&] { ++passes; };
    thread->Wake();
    thread->WaitIdle();
  }
  EXPECT_LE(passes.load(), 1);
}

}  // namespace
}  // namespace kr
