#include "metadata/model/model_use.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine_services.h"
#include "platform/thread.h"
#include "support/gate.h"
#include "support/text_print.h"

namespace kr {
namespace {

using test::TGate;

TModelUseLock& Lock() { return ModelUseLock(); }

// Spins (yielding) until the lock shows what a test waits for: the lock's own counters say that a
// thread has reached its wait (or the thread went on without waiting, which the test then finds
// wrong), so no test sleeps for a guessed time.
void WaitUntil(const std::function<bool()>& seen) {
  while (!seen()) std::this_thread::yield();
}

// The order in which the threads of a test did their steps.
class TSteps {
 public:
  void Add(const std::string& step) {
    std::lock_guard lock(FMutex);
    FSteps.push_back(step);
  }
  std::vector<std::string> Taken() {
    std::lock_guard lock(FMutex);
    return FSteps;
  }

 private:
  std::mutex FMutex;
  std::vector<std::string> FSteps;
};

class ModelUseLockTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The lock is the process's: a test must leave it free for the next one.
    EXPECT_EQ(0, Lock().Users());
    EXPECT_EQ(0, Lock().WaitingChanges());
    EXPECT_EQ(0, Lock().WaitingUses());
    EXPECT_EQ(0, Lock().ThreadUseDepth());
    EXPECT_EQ(0, Lock().ThreadChangeDepth());
  }
};

// A change waits for the block another thread runs; while it waits, a block nested in the running
// one passes, and a new outermost block waits behind the change.
TEST_F(ModelUseLockTest, AChangeWaitsForRunningBlocksAndNewBlocksWaitForIt) {
  TSteps steps;
  TGate inside;
  TGate release;
  std::thread user([&] {
    Lock().EnterUse();
    inside.Open();
    release.Wait();
    Lock().EnterUse();
    steps.Add("nested block");
    Lock().LeaveUse();
    steps.Add("block ends");
    Lock().LeaveUse();
  });
  inside.Wait();
  std::atomic<bool> changing{false};
  std::thread changer([&] {
    Lock().BeginChange();
    changing = true;
    steps.Add("change begins");
    EXPECT_EQ(0, Lock().Users());
    steps.Add("change ends");
    Lock().EndChange();
  });
  WaitUntil([&] { return Lock().WaitingChanges() == 1 || changing; });
  std::atomic<bool> entered{false};
  std::thread late([&] {
    Lock().EnterUse();
    entered = true;
    steps.Add("new block");
    Lock().LeaveUse();
  });
  WaitUntil([&] { return Lock().WaitingUses() == 1 || entered; });
  EXPECT_FALSE(changing.load());
  EXPECT_FALSE(entered.load());
  EXPECT_EQ(1, Lock().Users());

  release.Open();
  user.join();
  changer.join();
  late.join();
  const std::vector<std::string> expected{"nested block", "block ends", "change begins",
                                          "change ends", "new block"};
  EXPECT_EQ(expected, steps.Taken());
}

// One thread's steps and what the lock shows after each: the thread never waits for itself, and
// whenever it is inside a block outside a change its block holds the model.
TEST_F(ModelUseLockTest, TheSameThreadNestsBlocksAndChangesWithoutWaiting) {
  enum TStep { Enter, Leave, Begin, End };
  struct TShown {
    TStep Step;
    std::int32_t Users;
    std::int32_t UseDepth;
    std::int32_t ChangeDepth;
  };
  struct TCase {
    const char* Name;
    std::vector<TShown> Steps;
  };
  const TCase cases[] = {
      {"a change inside the thread's block",
       {{Enter, 1, 1, 0}, {Begin, 0, 1, 1}, {End, 1, 1, 0}, {Leave, 0, 0, 0}}},
      {"a block inside the thread's change, the change ending first",
       {{Begin, 0, 0, 1}, {Enter, 0, 1, 1}, {End, 1, 1, 0}, {Leave, 0, 0, 0}}},
      {"a block inside the thread's change, the block ending first",
       {{Begin, 0, 0, 1}, {Enter, 0, 1, 1}, {Leave, 0, 0, 1}, {End, 0, 0, 0}}},
      {"both nested",
       {{Enter, 1, 1, 0},
        {Enter, 1, 2, 0},
        {Begin, 0, 2, 1},
        {Begin, 0, 2, 2},
        {Enter, 0, 3, 2},
        {End, 0, 3, 1},
        {Leave, 0, 2, 1},
        {End, 1, 2, 0},
        {Leave, 1, 1, 0},
        {Leave, 0, 0, 0}}},
      {"ends without a begin", {{Leave, 0, 0, 0}, {End, 0, 0, 0}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    int n = 0;
    for (const TShown& shown : c.Steps) {
      SCOPED_TRACE("step " + std::to_string(++n));
      switch (shown.Step) {
        case Enter: Lock().EnterUse(); break;
        case Leave: Lock().LeaveUse(); break;
        case Begin: Lock().BeginChange(); break;
        case End: Lock().EndChange(); break;
      }
      EXPECT_EQ(shown.Users, Lock().Users());
      EXPECT_EQ(shown.UseDepth, Lock().ThreadUseDepth());
      EXPECT_EQ(shown.ChangeDepth, Lock().ThreadChangeDepth());
    }
  }
}

// A change begun inside the thread's own block still waits for the blocks of other threads; its
// block holds the model again once it ends, so a change of another thread then waits for that.
TEST_F(ModelUseLockTest, AChangeInsideABlockWaitsForOtherThreadsBlocks) {
  TGate inside;
  TGate release;
  std::thread other([&] {
    Lock().EnterUse();
    inside.Open();
    release.Wait();
    Lock().LeaveUse();
  });
  inside.Wait();
  std::atomic<bool> changed{false};
  TGate changeDone;
  TGate finish;
  std::thread designer([&] {
    Lock().EnterUse();
    Lock().BeginChange();
    changed = true;
    Lock().EndChange();
    changeDone.Open();
    finish.Wait();
    Lock().LeaveUse();
  });
  WaitUntil([&] { return Lock().WaitingChanges() == 1 || changed; });
  EXPECT_FALSE(changed.load());
  // The designer's block gave its hold up while its change waits.
  EXPECT_EQ(1, Lock().Users());
  release.Open();
  other.join();
  changeDone.Wait();
  EXPECT_TRUE(changed.load());
  EXPECT_EQ(1, Lock().Users());

  std::atomic<bool> secondChanged{false};
  std::thread second([&] {
    Lock().BeginChange();
    secondChanged = true;
    Lock().EndChange();
  });
  WaitUntil([&] { return Lock().WaitingChanges() == 1 || secondChanged; });
  EXPECT_FALSE(secondChanged.load());
  finish.Open();
  designer.join();
  second.join();
  EXPECT_TRUE(secondChanged.load());
}

// Two threads, each inside a block of its own, change the model at once: neither waits for the
// other's block for good, and their changes follow one another.
TEST_F(ModelUseLockTest, TwoThreadsChangingInsideTheirBlocksFollowOneAnother) {
  constexpr int kThreads = 2;
  constexpr int kRounds = 50;
  std::mutex mutex;
  std::condition_variable arrived;
  int inBlocks = 0;
  int round = 0;
  std::atomic<int> active{0};
  std::atomic<int> most{0};
  std::atomic<int> done{0};
  auto work = [&] {
    for (int r = 0; r < kRounds; ++r) {
      Lock().EnterUse();
      {
        // Both threads hold their blocks before either begins its change.
        std::unique_lock lock(mutex);
        const int myRound = round;
        if (++inBlocks == kThreads) {
          inBlocks = 0;
          ++round;
          arrived.notify_all();
        } else {
          arrived.wait(lock, [&] { return round != myRound; });
        }
      }
      Lock().BeginChange();
      const int now = ++active;
      int seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      --active;
      Lock().EndChange();
      Lock().LeaveUse();
      ++done;
    }
  };
  std::vector<std::thread> threads;
  for (int n = 0; n < kThreads; ++n) threads.emplace_back(work);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(kThreads * kRounds, done.load());
  EXPECT_EQ(1, most.load());
}

// Past the wait limit a waiting change or block gives up: it raises an error naming the thread
// that holds the model and how, and leaves the lock as it found it, so that the same step goes
// through once the holder has let go.
TEST_F(ModelUseLockTest, AWaitPastTheLimitRaisesNamingTheHolder) {
  TModelUseServices limit;
  limit.WaitLimit = std::chrono::milliseconds(100);
  plat::TScopedEngineServices installed(plat::EngineServices().With(limit));
  enum THold { Block, Change };
  struct TCase {
    const char* Name;
    THold Holder;
    bool InOwnBlock;  // the waiter is inside a block of its own
    bool WaiterChanges;
    const char* Error;  // followed by the holder's name
  };
  const TCase cases[] = {
      {"a change waits for a block", Block, false, true,
       "Изменение модели не дождалось окончания блоков данных других потоков; модель занята: "
       "блоки данных потоков "},
      {"a change inside a block waits for another block", Block, true, true,
       "Изменение модели не дождалось окончания блоков данных других потоков; модель занята: "
       "блоки данных потоков "},
      {"a block waits for a change", Change, false, false,
       "Блок данных не дождался окончания изменения модели; модель занята: изменение модели в "
       "потоке "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TGate held;
    TGate release;
    std::string holderName;
    std::thread holder([&] {
      plat::TThread::NameThreadForDebugging("modelholder");
      holderName = std::to_string(plat::GetCurrentThreadId()) + " (modelholder)";
      if (c.Holder == Block) Lock().EnterUse(); else Lock().BeginChange();
      held.Open();
      release.Wait();
      if (c.Holder == Block) Lock().LeaveUse(); else Lock().EndChange();
    });
    held.Wait();
    if (c.InOwnBlock) Lock().EnterUse();
    const auto step = [&] {
      if (c.WaiterChanges) Lock().BeginChange(); else Lock().EnterUse();
    };
    EXPECT_THROW_MSG(step(), plat::Exception, std::string(c.Error) + holderName);
    // As before the step: the waiter's own block holds the model again.
    EXPECT_EQ(0, Lock().ThreadChangeDepth());
    EXPECT_EQ(c.InOwnBlock ? 1 : 0, Lock().ThreadUseDepth());
    EXPECT_EQ((c.Holder == Block ? 1 : 0) + (c.InOwnBlock ? 1 : 0), Lock().Users());
    EXPECT_EQ(0, Lock().WaitingChanges());
    EXPECT_EQ(0, Lock().WaitingUses());
    release.Open();
    holder.join();
    EXPECT_NO_THROW(step());
    if (c.WaiterChanges) Lock().EndChange(); else Lock().LeaveUse();
    if (c.InOwnBlock) Lock().LeaveUse();
  }
}

}  // namespace
}  // namespace kr
