/*
 * Checks the critical section, the event and the interlocked operations with real threads. A
 * critical section lets its holder in again, so whether it is held can only be asked from another
 * thread, which OnOtherThread provides. Waiters blocks several threads on one event and counts
 * those let through under a mutex of its own, apart from the event being tested. An expected
 * release is awaited with a long limit, while the absence of one can only be watched for a short
 * time.
 */
#include "platform/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace kr::plat {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Runs `f` on a thread of its own and gives its result.
template <class F>
auto OnOtherThread(F f) {
  // launch::async forces a new thread; a deferred call would run on the caller, which may hold the
  // section. get() waits for the end, so captured references stay valid, and passes on an
  // exception.
  return std::async(std::launch::async, f).get();
}

TEST(CriticalSection, ReentrantAndHeldUntilLastLeave) {
  TCriticalSection cs;
  auto otherCanEnter = [&cs] {
    return OnOtherThread([&cs] {
      // A successful probe leaves again on the same thread, so it does not change what the test
      // sees next.
      if (!cs.TryEnter()) return false;
      cs.Leave();
      return true;
    });
  };

  cs.Enter();
  EXPECT_TRUE(cs.TryEnter());  // the holder enters again without waiting
  EXPECT_FALSE(otherCanEnter());
  cs.Leave();
  EXPECT_FALSE(otherCanEnter()) << "one Leave of two must keep the section held";
  cs.Leave();
  EXPECT_TRUE(otherCanEnter());
}

TEST(CriticalSection, LeaveWithoutHoldingRaises) {
  TCriticalSection cs;
  EXPECT_THROW(cs.Leave(), ESyncObjectException);

  cs.Enter();
  // The error is caught on the other thread and turned into a result; the refused Leave must not
  // free the section for the holder.
  EXPECT_TRUE(OnOtherThread([&cs] {
    try {
      cs.Leave();
    } catch (const ESyncObjectException&) {
      return true;
    }
    return false;
  }));
  cs.Leave();  // still held by this thread, and now free
  EXPECT_THROW(cs.Leave(), ESyncObjectException);
}

TEST(CriticalSection, GuardHoldsForItsScope) {
  TCriticalSection cs;
  auto otherCanEnter = [&cs] {
    return OnOtherThread([&cs] {
      if (!cs.TryEnter()) return false;
      cs.Leave();
      return true;
    });
  };
  {
    TCriticalSectionGuard guard(cs);
    EXPECT_FALSE(otherCanEnter());
  }
  EXPECT_TRUE(otherCanEnter());
}

TEST(CriticalSection, ExcludesOtherThreads) {
  TCriticalSection cs;
  int64_t total = 0;  // plain on purpose: only the section protects it
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        TCriticalSectionGuard guard(cs);
        // The second guard enters a section that this thread already holds, and each guard leaves
        // once.
        TCriticalSectionGuard again(cs);
        ++total;
      }
    });
  }
  for (auto& t : threads) t.join();
  // 4 threads with 20000 additions each; an update lost between threads would make the total
  // smaller.
  EXPECT_EQ(80000, total);
}

TEST(Event, WaitTimesOutWhenNotSignalled) {
  for (bool manual : {true, false}) {
    TEvent event(manual, false);
    EXPECT_EQ(wrTimeout, event.WaitFor(0));
    const auto start = Clock::now();
    EXPECT_EQ(wrTimeout, event.WaitFor(30));
    // Only the lower bound is checked, as a busy machine may wake the thread much later than 30
    // ms.
    EXPECT_GE(Clock::now() - start, milliseconds(30)) << "manual=" << manual;
  }
}

TEST(Event, ManualAndAutoReset) {
  struct Case {
    bool manual;
    bool initial;
    TWaitResult first, second;
  } cases[] = {
      {true, true, wrSignaled, wrSignaled},    // stays signalled
      {true, false, wrTimeout, wrTimeout},
      {false, true, wrSignaled, wrTimeout},    // the first wait resets it
      {false, false, wrTimeout, wrTimeout},
  };
  for (const auto& c : cases) {
    TEvent event(c.manual, c.initial);
    EXPECT_EQ(c.first, event.WaitFor(0)) << "manual=" << c.manual << " initial=" << c.initial;
    EXPECT_EQ(c.second, event.WaitFor(0)) << "manual=" << c.manual << " initial=" << c.initial;
  }

  TEvent manual(true, false);
  manual.SetEvent();
  manual.SetEvent();
  EXPECT_EQ(wrSignaled, manual.WaitFor(0));
  // Returns at once because the event is still set; if the wait above had reset it, the test would
  // hang here.
  EXPECT_EQ(wrSignaled, manual.WaitFor(INFINITE));
  manual.ResetEvent();
  EXPECT_EQ(wrTimeout, manual.WaitFor(0));

  // A set made while nobody waits stays for the next wait; two sets give one release.
  TEvent automatic(false, false);
  automatic.SetEvent();
  automatic.SetEvent();
  EXPECT_EQ(wrSignaled, automatic.WaitFor(10));
  EXPECT_EQ(wrTimeout, automatic.WaitFor(0));
  automatic.SetEvent();
  automatic.ResetEvent();
  EXPECT_EQ(wrTimeout, automatic.WaitFor(0));
}

// Threads that wait on one event and count how many got through.
class Waiters {
 public:
  // The threads keep a reference to the event, so it must outlive this object; the tests declare
  // the event first.
  Waiters(TEvent& event, int count, uint32_t timeoutMs) {
    for (int i = 0; i < count; ++i) {
      threads_.emplace_back([this, &event, timeoutMs] {
        // A wait that timed out is not counted, so released_ holds only the threads that took the
        // signal.
        if (event.WaitFor(timeoutMs) != wrSignaled) return;
        std::lock_guard<std::mutex> lock(mutex_);
        ++released_;
        changed_.notify_all();
      });
    }
  }
  // Destroying a std::thread that can still be joined ends the process. With INFINITE this waits
  // until the event has let every thread go.
  ~Waiters() { Join(); }

  void Join() {
    for (auto& t : threads_) {
      // The check lets the destructor call Join again after a test has done so.
      if (t.joinable()) t.join();
    }
  }
  // Waits (with a generous limit) until at least `n` went through; gives the count.
  int AwaitReleased(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is tested before sleeping too, so a release that came earlier is not missed.
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return released_ >= n; });
    return released_;
  }
  int Released() {
    std::lock_guard<std::mutex> lock(mutex_);
    return released_;
  }

 private:
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int released_ = 0;
};

TEST(Event, AutoResetReleasesExactlyOneWaiter) {
  // Set before the waiters come: one of them takes the signal, the others time out.
  {
    TEvent event(false, false);
    event.SetEvent();
    Waiters waiters(event, 3, 50);
    waiters.Join();
    EXPECT_EQ(1, waiters.Released());
  }
  // Waiters already blocked: each set lets exactly one through.
  {
    TEvent event(false, false);
    Waiters waiters(event, 3, INFINITE);
    // It does not matter whether the threads are blocked yet: the event stays set until one of
    // them takes it.
    event.SetEvent();
    EXPECT_EQ(1, waiters.AwaitReleased(1));
    std::this_thread::sleep_for(milliseconds(30));
    EXPECT_EQ(1, waiters.Released()) << "one set released more than one waiter";
    // Set only after the first release was seen, since two sets with no wait between them merge
    // into one.
    event.SetEvent();
    EXPECT_EQ(2, waiters.AwaitReleased(2));
    // The third set is also needed for the end of the block, where the destructor joins all three
    // threads.
    event.SetEvent();
    EXPECT_EQ(3, waiters.AwaitReleased(3));
  }
}

TEST(Event, ManualResetReleasesEveryWaiter) {
  TEvent event(true, false);
  Waiters waiters(event, 3, INFINITE);
  event.SetEvent();
  EXPECT_EQ(3, waiters.AwaitReleased(3));
  EXPECT_EQ(wrSignaled, event.WaitFor(0));
}

TEST(Interlocked, ResultsAsOnTheMachine) {
  int32_t v = 5;
  EXPECT_EQ(6, InterlockedIncrement(v));
  EXPECT_EQ(5, InterlockedDecrement(v));
  EXPECT_EQ(5, InterlockedExchange(v, 9));  // the previous value
  EXPECT_EQ(9, v);
  EXPECT_EQ(9, InterlockedExchangeAdd(v, -4));  // the previous value
  EXPECT_EQ(5, v);
  EXPECT_EQ(5, InterlockedCompareExchange(v, 7, 4));  // no match: unchanged, value found
  EXPECT_EQ(5, v);
  EXPECT_EQ(5, InterlockedCompareExchange(v, 7, 5));  // match: stored
  EXPECT_EQ(7, v);

  int32_t top = INT32_MAX;
  // Going past either end wraps around as 32-bit two's complement and does not stop at the limit.
  EXPECT_EQ(INT32_MIN, InterlockedIncrement(top));
  EXPECT_EQ(INT32_MAX, InterlockedDecrement(top));
  int32_t bottom = INT32_MIN;
  EXPECT_EQ(INT32_MAX, InterlockedDecrement(bottom));
  EXPECT_EQ(INT32_MAX, InterlockedExchangeAdd(bottom, 1));
  EXPECT_EQ(INT32_MIN, bottom);
}

TEST(Interlocked, NoUpdateIsLostBetweenThreads) {
  int32_t counter = 0;
  int32_t sum = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        InterlockedIncrement(counter);
        InterlockedExchangeAdd(sum, 3);
        InterlockedDecrement(sum);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(40000, InterlockedExchange(counter, 0));
  // Each round adds 3 and takes 1 away, so 40000 rounds leave 80000.
  EXPECT_EQ(80000, sum);
}

}  // namespace
}  // namespace kr::plat
