/*
 * Drives TThread through its whole life against the real Linux scheduler: creation, start,
 * waiting, termination, exceptions, priorities and names, and then the tick counter and the
 * process priority class. Two small thread classes do the work, one that polls for termination and
 * one that blocks on its own event until released. They hand results to the test through atomics,
 * which the test mostly reads after WaitFor, once the thread can no longer change them. Priority
 * checks read nice values from the kernel and compare them with that of the main thread, since new
 * threads inherit theirs.
 */
#include "platform/thread.h"

#include "platform/codepage.h"
#include "support/text_print.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

namespace kr::plat {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// On Linux PRIO_PROCESS with a thread id addresses that single thread, not the process. The result
// may be negative, and -1 is a legal nice value as well as the error return, so it does not show a
// failure by itself.
int NiceOf(uint32_t threadId) {
  errno = 0;
  return ::getpriority(PRIO_PROCESS, static_cast<id_t>(threadId));
}

// The process id is also the id of the main thread, so this is the main thread's own nice value
// and not that of other threads.
int MainNice() {
  return NiceOf(static_cast<uint32_t>(::getpid()));
}

// Nice values run from -20 to 19 and the kernel cuts off what lies outside. With a base of 12, a
// shift of 10 gives 22 and becomes 19.
int Clamp(int nice) {
  return std::clamp(nice, -20, 19);
}

// Runs until terminated, then reports that it ended.
class LoopUntilTerminated : public TThread {
 public:
  // The flag is not owned and must outlive the thread; null means that nobody wants the report.
  explicit LoopUntilTerminated(std::atomic<bool>* ended = nullptr) : ended_(ended) {}

 protected:
  void Execute() override {
    while (!Terminated()) Sleep(1);
    // Set only after the loop, so a true value proves that Execute ran to its end and was not
    // abandoned.
    if (ended_) ended_->store(true);
  }

 private:
  std::atomic<bool>* ended_;
};

// Blocks until released; records what it saw of itself. Its own destructor wakes and ends it,
// as every subclass that waits on its own members must.
class BlockedThread : public TThread {
 public:
  // The join has to happen here, because release_ is destroyed right after this body while Execute
  // may still be waiting on it. A thread that was never started is skipped: WaitFor throws EThread
  // for it, and an exception leaving a destructor ends the program.
  ~BlockedThread() override {
    Release();
    Terminate();
    if (!Suspended()) WaitFor();
  }
  // May come before Execute reaches its wait, as in tests that call it straight after Start; the
  // event stays set until then.
  void Release() { release_.SetEvent(); }

  std::atomic<bool> ran{false};
  std::atomic<uint32_t> seenId{0};
  std::atomic<int> seenNice{0};

 protected:
  void Execute() override {
    seenId = GetCurrentThreadId();
    seenNice = NiceOf(seenId);
    // Stored last, so whoever sees it true can rely on seenId and seenNice.
    ran = true;
    release_.WaitFor(INFINITE);
  }

 private:
  TEvent release_{true, false};
};

TEST(Thread, RunsOnlyOnceStarted) {
  BlockedThread thread;
  EXPECT_TRUE(thread.Suspended());
  EXPECT_EQ(0u, thread.ThreadID());
  EXPECT_FALSE(thread.Finished());

  thread.Start();
  EXPECT_FALSE(thread.Suspended());
  EXPECT_NE(0u, thread.ThreadID());
  EXPECT_NE(GetCurrentThreadId(), thread.ThreadID());
  EXPECT_THROW(thread.Start(), EThread);
  thread.Resume();  // already running: nothing

  thread.Release();
  thread.WaitFor();
  EXPECT_TRUE(thread.ran);
  EXPECT_EQ(thread.ThreadID(), thread.seenId.load());
  EXPECT_TRUE(thread.Finished());
  EXPECT_FALSE(thread.FatalException());
  // A finished thread cannot be started again either: one object stands for one run.
  EXPECT_THROW(thread.Start(), EThread);
  // Waiting again after the thread was joined is allowed, and the destructor of BlockedThread
  // relies on it.
  EXPECT_EQ(wrSignaled, thread.WaitFor(0));
}

TEST(Thread, ResumeStartsASuspendedThread) {
  std::atomic<bool> ended{false};
  LoopUntilTerminated thread(&ended);
  thread.Resume();
  EXPECT_FALSE(thread.Suspended());
  // May arrive before the new thread first looks at Terminated. The loop is then skipped, but the
  // flag is still set.
  thread.Terminate();
  thread.WaitFor();
  EXPECT_TRUE(ended);
}

TEST(Thread, TerminatedAndWaitedFor) {
  std::atomic<bool> ended{false};
  auto thread = TThread::CreateRunning<LoopUntilTerminated>(&ended);
  EXPECT_FALSE(thread->Terminated());

  const auto start = Clock::now();
  EXPECT_EQ(wrTimeout, thread->WaitFor(20));  // it does not end by itself
  // Only the lower bound is checked, since a busy machine may stretch any wait.
  EXPECT_GE(Clock::now() - start, milliseconds(20));
  EXPECT_FALSE(ended);

  thread->Terminate();
  EXPECT_TRUE(thread->Terminated());
  thread->WaitFor();
  EXPECT_TRUE(ended);
  EXPECT_TRUE(thread->Finished());
}

TEST(Thread, WaitWithTimeOutOnAThreadThatDoesNotEnd) {
  BlockedThread thread;
  thread.Start();
  const auto start = Clock::now();
  EXPECT_EQ(wrTimeout, thread.WaitFor(30));
  EXPECT_GE(Clock::now() - start, milliseconds(30));
  EXPECT_FALSE(thread.Finished());
  // Terminate alone does not end a thread blocked on something else.
  thread.Terminate();
  EXPECT_EQ(wrTimeout, thread.WaitFor(10));

  thread.Release();
  EXPECT_EQ(wrSignaled, thread.WaitFor(INFINITE));
}

TEST(Thread, DestroyingARunningThreadTerminatesAndJoinsIt) {
  std::atomic<bool> ended{false};
  TThreadPtr<LoopUntilTerminated> thread = TThread::CreateRunning<LoopUntilTerminated>(&ended);
  EXPECT_FALSE(thread->Suspended());
  // The reset has to join before it returns, otherwise the next line could read the flag too
  // early.
  thread.reset();
  EXPECT_TRUE(ended);
}

TEST(Thread, NeverStartedThreadIsNotWaitedForNorRun) {
  {
    BlockedThread thread;
    // The two forms report the same refusal differently: the plain wait throws, the timed one
    // returns wrError, even with INFINITE.
    EXPECT_THROW(thread.WaitFor(), EThread);
    EXPECT_EQ(wrError, thread.WaitFor(10));
    EXPECT_EQ(wrError, thread.WaitFor(INFINITE));
    thread.Terminate();
    EXPECT_FALSE(thread.ran);
  }  // destroyed without running Execute
  std::atomic<bool> ended{false};
  { LoopUntilTerminated thread(&ended); }
  TThreadPtr<LoopUntilTerminated> owned(new LoopUntilTerminated(&ended));
  owned.reset();
  EXPECT_FALSE(ended);
}

TEST(Thread, WaitingForItselfIsRefused) {
  class SelfWaiter : public TThread {
   public:
    std::atomic<bool> refused{false};
    std::atomic<int> timedResult{-1};

   protected:
    void Execute() override {
      try {
        WaitFor();
      } catch (const EThread&) {
        refused = true;
      }
      // Reached only because the exception above was caught within Execute, so one run covers both
      // forms of the wait.
      timedResult = WaitFor(10);
    }
  } thread;
  thread.Start();
  thread.WaitFor();
  EXPECT_TRUE(thread.refused);
  EXPECT_EQ(wrError, thread.timedResult.load());
}

TEST(Thread, ExceptionLeavingExecuteIsKept) {
  // Throws the library's exception, a standard one or a bare int, to show that the kept exception
  // does not depend on a common base class.
  struct Thrower : TThread {
    explicit Thrower(int kind) : kind_(kind) {}
    void Execute() override {
      if (kind_ == 0) throw Exception("Ошибка в потоке", 7);
      if (kind_ == 1) throw std::runtime_error("runtime");
      throw 42;
    }
    int kind_;
  };

  {
    Thrower thread(0);
    thread.Start();
    thread.WaitFor();
    EXPECT_TRUE(thread.Finished());
    // Must stop the block here, since rethrowing a null exception_ptr is undefined.
    ASSERT_TRUE(thread.FatalException());
    try {
      std::rethrow_exception(thread.FatalException());
    } catch (const Exception& e) {
      EXPECT_TEXT_EQ("Ошибка в потоке", e.Message);
      EXPECT_EQ(7, e.HelpContext);
    }
  }
  {
    Thrower thread(1);
    thread.Start();
    thread.WaitFor();
    EXPECT_THROW(std::rethrow_exception(thread.FatalException()), std::runtime_error);
  }
  {
    Thrower thread(2);
    thread.Start();
    EXPECT_EQ(wrSignaled, thread.WaitFor(INFINITE));
    EXPECT_THROW(std::rethrow_exception(thread.FatalException()), int);
  }
}

TEST(Thread, PrioritySetBeforeStartIsAppliedByTheThread) {
  const int base = MainNice();
  // tpIdle is absolute, the others are shifts from the inherited value: with a base of 0 the
  // expected values are 19, 10, 5 and 0.
  struct Case {
    TThreadPriority priority;
    int nice;
  } cases[] = {
      {tpIdle, 19},
      {tpLowest, Clamp(base + 10)},
      {tpLower, Clamp(base + 5)},
      {tpNormal, base},
  };
  for (const auto& c : cases) {
    BlockedThread thread;
    thread.SetPriority(tpIdle);
    thread.SetPriority(c.priority);  // from idle back up: applied at start, so never refused
    thread.Start();
    thread.Release();
    thread.WaitFor();
    EXPECT_EQ(c.nice, thread.seenNice.load()) << "priority " << c.priority;
    EXPECT_EQ(c.priority, thread.Priority());
  }
}

TEST(Thread, RefusedRaiseDoesNotStopTheThread) {
  const int base = MainNice();
  struct Case {
    TThreadPriority priority;
    int nice;  // when the system allows the raise
  } cases[] = {
      {tpHigher, Clamp(base - 5)},
      {tpHighest, Clamp(base - 10)},
      {tpTimeCritical, -20},
  };
  for (const auto& c : cases) {
    BlockedThread thread;
    thread.SetPriority(c.priority);
    thread.Start();
    thread.Release();
    thread.WaitFor();
    EXPECT_TRUE(thread.ran);
    EXPECT_FALSE(thread.FatalException());
    // Raised where the process has the privilege, else left as inherited.
    EXPECT_TRUE(thread.seenNice == c.nice || thread.seenNice == base)
        << "priority " << c.priority << " nice " << thread.seenNice;
  }
}

TEST(Thread, PriorityOfARunningThreadChanges) {
  const int base = MainNice();
  BlockedThread thread;
  thread.Start();
  // Both changes only increase the nice value, which needs no privilege, so exact results can be
  // expected.
  thread.SetPriority(tpLowest);
  EXPECT_EQ(Clamp(base + 10), NiceOf(thread.ThreadID()));
  thread.SetPriority(tpIdle);
  EXPECT_EQ(19, NiceOf(thread.ThreadID()));
  EXPECT_EQ(tpIdle, thread.Priority());
}

TEST(Thread, NamesAreUtf8CutTo15Bytes) {
  struct Case {
    std::string name;  // 1251
    std::string shown;  // UTF-8
  } cases[] = {
      {"Writer", "Writer"},
      {"MetaSaveThreadLong", "MetaSaveThreadL"},
      {"Оптимизатор базы данных", AnsiToUtf8("Оптимиз")},  // 7 letters of 2 bytes
      {"abcdefghijklmnЖ", "abcdefghijklmn"},                 // Ж would end at byte 16
      {"", ""},
  };
  for (const auto& c : cases) {
    // std::launch::async forces a new thread; a deferred call would run inside get() and rename
    // the test's own thread.
    const std::string shown = std::async(std::launch::async, [&c] {
                                TThread::NameThreadForDebugging(c.name);
                                char buf[16] = {};
                                pthread_getname_np(pthread_self(), buf, sizeof buf);
                                return std::string(buf);
                              }).get();
    EXPECT_EQ(c.shown, shown) << c.shown;
  }
}

TEST(Thread, CurrentThreadId) {
  EXPECT_EQ(static_cast<uint32_t>(::getpid()), GetCurrentThreadId());  // the main thread
  const uint32_t other = std::async(std::launch::async, [] { return GetCurrentThreadId(); }).get();
  EXPECT_NE(0u, other);
  EXPECT_NE(GetCurrentThreadId(), other);
}

// Unsigned subtraction works modulo 2^32, so 0x10 - 0xFFFFFFF0 gives 0x20. An end just before the
// start therefore reads as the longest span, not as a negative one.
TEST(TickCount, ElapsedSurvivesTheWrap) {
  struct Case {
    uint32_t start, end, elapsed;
  } cases[] = {
      {10, 20, 10},
      {5, 5, 0},
      {0xFFFFFFFFu, 0, 1},
      {0xFFFFFFF0u, 0x10, 0x20},
      {0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFFu},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.elapsed, ElapsedTicks(c.start, c.end)) << c.start << " -> " << c.end;
  }
}

TEST(TickCount, AdvancesWithTime) {
  const uint32_t start = GetTickCount();
  Sleep(20);
  const uint32_t elapsed = ElapsedTicks(start);
  EXPECT_GE(elapsed, 19u);  // both readings are cut to whole milliseconds
  // Catches a subtraction taken the wrong way round, which would wrap to nearly 2^32.
  EXPECT_LT(elapsed, 60u * 60 * 1000);
}

// Changes the priority of the whole process; last in the file, since a lowered priority cannot
// always be raised again.
TEST(ProcessPriority, ClassAppliesToEveryThread) {
  const int initial = MainNice();
  BlockedThread lower;
  lower.SetPriority(tpLower);
  lower.Start();
  std::promise<uint32_t> plainId;
  TEvent releasePlain(true, false);
  std::thread plain([&] {
    plainId.set_value(GetCurrentThreadId());
    releasePlain.WaitFor(INFINITE);
  });
  // Blocks until the plain thread has published its id, so it surely exists when the class
  // changes.
  const uint32_t plainThread = plainId.get_future().get();

  const int result = SetProcessPriorityClass(TPriorityClass::BelowNormal);
  if (result != 0) {
    // Only a process started below that priority without the privilege to raise it gets here.
    EXPECT_GT(initial, 5);
    EXPECT_TRUE(result == EACCES || result == EPERM) << result;
    EXPECT_EQ(initial, MainNice());
  } else {
    // The class sets an absolute base of 5, whatever the process started with, and tpLower adds
    // its own 5 to make 10.
    EXPECT_EQ(5, MainNice());
    EXPECT_EQ(10, NiceOf(lower.ThreadID()));
    EXPECT_EQ(5, NiceOf(plainThread));  // not a TThread: counts as normal

    const int raise = SetProcessPriorityClass(TPriorityClass::High);
    if (raise == 0) {
      EXPECT_EQ(-10, MainNice());
      EXPECT_EQ(-5, NiceOf(lower.ThreadID()));
    } else {
      EXPECT_TRUE(raise == EACCES || raise == EPERM) << raise;
      EXPECT_EQ(5, MainNice());
      EXPECT_EQ(10, NiceOf(lower.ThreadID()));
    }
    // The result is ignored, as going back from 5 to 0 may be refused too.
    SetProcessPriorityClass(TPriorityClass::Normal);
  }
  // Has to precede the join, which would otherwise never return. The checks above do not leave the
  // function early, because destroying a joinable std::thread ends the program.
  releasePlain.SetEvent();
  plain.join();
}

}  // namespace
}  // namespace kr::plat
