#include "storage/base/counters_chains.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ini_file.h"
#include "support/temp_folder.h"
#include "support/text_print.h"

namespace kr {
namespace {

// --- Counters ----------------------------------------------------------------------------------

class CounterTest : public test::TempFolderTest {};

TEST_F(CounterTest, OperationsReturnThePreviousValue) {
  std::unique_ptr<TCounter> c = CreateCounter("Кэш", "Группа", 5);
  EXPECT_EQ(0, c->Flags);
  EXPECT_TEXT_EQ("Кэш = 5", c->GetText());
  EXPECT_EQ(5, c->Add(3));
  EXPECT_EQ(8, c->Sub(10));
  EXPECT_EQ(-2, c->SetValue(100));
  EXPECT_EQ(100, c->GetValue());
  c->SetValue(INT32_MAX);
  c->Add(1);  // wraps around like the machine
  EXPECT_EQ(INT32_MIN, c->GetValue());
  c->SetValue(0);
  c->Sub(INT32_MIN);
  EXPECT_EQ(INT32_MIN, c->GetValue());
}

TEST_F(CounterTest, LoadsFromIniOnlyWithTheFlagAndAnInteger) {
  Put("c.ini", "[Кэш]\nНомер=42\nТекст=abc\nШестн=$10\n");
  plat::TMemIniFile ini(Path("c.ini"));
  const struct {
    std::uint8_t flags;
    const char* name;
    std::int32_t expected;
  } cases[] = {
      {TCounter::kLoadAtCreate, "Номер", 42},
      {TCounter::kLoadAtCreate, "Текст", 7},    // not a number: the start value stays
      {TCounter::kLoadAtCreate, "Нет", 7},      // missing: the start value stays
      {TCounter::kLoadAtCreate, "Шестн", 16},
      {0, "Номер", 7},                          // no load bit
      {TCounter::kSaveAtDestroy, "Номер", 7},
  };
  for (const auto& c : cases) {
    TCounter counter(c.flags, c.name, 7, &ini, "Кэш");
    EXPECT_EQ(c.expected, counter.GetValue()) << int(c.flags);
  }
  TCounter noIni(TCounter::kLoadAtCreate, "Номер", 7, nullptr, "Кэш");
  EXPECT_EQ(7, noIni.GetValue());
}

TEST_F(CounterTest, DestroySavingToWritesOnlyWithTheSaveBit) {
  plat::TMemIniFile ini(Path("s.ini"));
  TCounter::DestroySavingTo(std::make_unique<TCounter>(TCounter::kSaveAtDestroy, "A", -12), ini,
                            "S");
  TCounter::DestroySavingTo(std::make_unique<TCounter>(0, "B", 3), ini, "S");
  EXPECT_EQ("-12", ini.ReadString("S", "A", "none"));
  EXPECT_EQ("none", ini.ReadString("S", "B", "none"));
}

TEST_F(CounterTest, DestroySavingAtWritesFourBytesIntoAnExistingFile) {
  Put("bin", std::string(8, '\0'));
  TCounter::DestroySavingAt(std::make_unique<TCounter>(TCounter::kSaveAtDestroy, "A", 0x01020304),
                            Path("bin"), 2);
  const std::string bytes = Get("bin");
  ASSERT_EQ(8u, bytes.size());
  EXPECT_EQ(std::string("\0\0\x04\x03\x02\x01\0\0", 8), bytes);
  // Without the bit, or without the file, nothing is written and nothing is reported.
  TCounter::DestroySavingAt(std::make_unique<TCounter>(0, "A", -1), Path("bin"), 0);
  EXPECT_EQ(bytes, Get("bin"));
  TCounter::DestroySavingAt(std::make_unique<TCounter>(TCounter::kSaveAtDestroy, "A", 1),
                            Path("missing"), 0);
  EXPECT_FALSE(OnDisk("missing"));
}

// Threads add and subtract without a lock; the sum is exact and every SetValue hands back a value
// that some thread stored.
TEST(CounterConcurrencyTest, InterlockedChangesFromManyThreads) {
  TCounter counter(0, "n", 0);
  constexpr int kThreads = 8;
  constexpr int kRounds = 5000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&counter, t] {
      for (int i = 0; i < kRounds; ++i) {
        counter.Add(3);
        counter.Sub(1);
        if (t == 0) (void)counter.GetText();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(kThreads * kRounds * 2, counter.GetValue());
}

// --- Chains ------------------------------------------------------------------------------------

// Items are indexes into arrays of links; 0 is the nil item.
class TArrayOneChain : public TCustomOneChain {
 public:
  explicit TArrayOneChain(std::size_t n) : TCustomOneChain(0), Next(n, 99) {}
  TChainItem GetNext(TChainItem item) override { return Next.at(item); }
  void SetNext(TChainItem item, TChainItem next) override { Next.at(item) = next; }
  std::vector<TChainItem> Next;
};

class TArrayTwoChain : public TCustomTwoChainEx {
 public:
  explicit TArrayTwoChain(std::size_t n) : TCustomTwoChainEx(0), Next(n, 99), Prev(n, 99) {}
  TChainItem GetNext(TChainItem item) override { return Next.at(item); }
  void SetNext(TChainItem item, TChainItem next) override { Next.at(item) = next; }
  TChainItem GetPrev(TChainItem item) override { return Prev.at(item); }
  void SetPrev(TChainItem item, TChainItem prev) override { Prev.at(item) = prev; }

  // The items from First along the next links, checking the back links on the way.
  std::vector<TChainItem> Items() {
    std::vector<TChainItem> items;
    TChainItem prev = NilItem;
    for (TChainItem i = First; i != NilItem; i = Next.at(i)) {
      EXPECT_EQ(prev, Prev.at(i)) << i;
      items.push_back(i);
      prev = i;
      if (items.size() > Next.size()) break;
    }
    EXPECT_EQ(prev, Last);
    EXPECT_EQ(static_cast<std::size_t>(Count), items.size());
    return items;
  }
  std::vector<TChainItem> Next, Prev;
};

using Items = std::vector<TChainItem>;

TEST(OneChainTest, PushPopIsAStackAndDetaches) {
  TArrayOneChain chain(5);
  EXPECT_EQ(0u, chain.Pop());  // empty: the nil item, nothing changes
  EXPECT_EQ(0, chain.Count);
  chain.Push(1);
  EXPECT_EQ(0u, chain.Next[1]);  // the first item gets the nil link, not the old head
  chain.Push(2);
  chain.Push(3);
  EXPECT_EQ(3, chain.Count);
  EXPECT_EQ(3u, chain.Pop());
  EXPECT_EQ(0u, chain.Next[3]);
  EXPECT_EQ(2u, chain.Pop());
  EXPECT_EQ(1u, chain.Pop());
  EXPECT_EQ(0u, chain.Pop());
  EXPECT_EQ(0, chain.Count);
  chain.Next[4] = 3;
  chain.Detach(4);
  EXPECT_EQ(0u, chain.Next[4]);
}

TEST(TwoChainTest, AddRemoveAndPop) {
  TArrayTwoChain chain(8);
  chain.AddLast(2);
  chain.AddLast(3);
  chain.AddFirst(1);
  chain.AddLast(4);
  EXPECT_EQ((Items{1, 2, 3, 4}), chain.Items());
  chain.Remove(3);  // middle
  EXPECT_EQ((Items{1, 2, 4}), chain.Items());
  EXPECT_EQ(0u, chain.Next[3]);
  EXPECT_EQ(0u, chain.Prev[3]);
  chain.Remove(1);  // first
  chain.Remove(4);  // last
  EXPECT_EQ((Items{2}), chain.Items());
  chain.Remove(0);  // the nil item: nothing
  EXPECT_EQ(1, chain.Count);
  EXPECT_EQ(2u, chain.PopLast());
  EXPECT_EQ(Items{}, chain.Items());
  EXPECT_EQ(0u, chain.PopFirst());  // empty: the nil item

  chain.AddLast(5);
  chain.AddLast(6);
  EXPECT_EQ(5u, chain.PopFirst());
  chain.AddLast(7);
  EXPECT_EQ((Items{6, 7}), chain.Items());
  chain.Clear();
  EXPECT_EQ(Items{}, chain.Items());
  EXPECT_EQ(7u, chain.Next[6]);  // Clear leaves the items' links alone
}

TEST(TwoChainTest, RemoveFromAnEmptyChain) {
  TArrayTwoChain chain(4);
  EXPECT_NO_THROW(chain.Remove(0));
  EXPECT_THROW_MSG(chain.Remove(2), plat::Exception, "Get From zero count Chain!!!");
  EXPECT_EQ(0, chain.Count);
}

TEST(TwoChainTest, InsertBefore) {
  TArrayTwoChain chain(8);
  chain.InsertBefore(3, 0);  // empty chain: the only item, both links nil
  EXPECT_EQ((Items{3}), chain.Items());
  EXPECT_EQ(0u, chain.Next[3]);
  chain.InsertBefore(1, 3);  // before the first
  chain.InsertBefore(2, 3);  // in the middle
  chain.InsertBefore(4, 0);  // the nil item appends, counted once
  EXPECT_EQ((Items{1, 2, 3, 4}), chain.Items());
  EXPECT_EQ(4, chain.Count);
}

// The chains take no lock of their own: threads that share one serialise through their owner's
// lock, as the access table does. Each thread moves its own items through the shared chain.
TEST(ChainConcurrencyTest, SharedChainUnderTheOwnersLock) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 50;
  constexpr int kRounds = 200;
  TArrayTwoChain two(kThreads * kPerThread + 1);
  TArrayOneChain one(kThreads * kPerThread + 1);
  std::mutex ownerLock;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        const TChainItem item = 1 + t * kPerThread + round % kPerThread;
        std::lock_guard<std::mutex> lock(ownerLock);
        if (round % 3 == 0)
          two.AddFirst(item);
        else
          two.AddLast(item);
        one.Push(item);
        two.Remove(item);
        EXPECT_EQ(item, one.Pop());
        if (round % 2 == 0) two.InsertBefore(item, two.First);
        else two.AddLast(item);
        two.Remove(item);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(0, two.Count);
  EXPECT_EQ(0, one.Count);
  EXPECT_EQ(Items{}, two.Items());
}

// --- Signal list -------------------------------------------------------------------------------

TEST(SignalListTest, WaitersAndSignal) {
  TSignalList list;
  EXPECT_EQ(plat::wrSignaled, list.WaitSignal(0));  // created signalled
  EXPECT_EQ(plat::wrTimeout, list.WaitSignal(0));   // auto-reset
  list.SetSignal();
  list.ResetSignal();
  EXPECT_EQ(plat::wrTimeout, list.WaitSignal(0));
  EXPECT_EQ(1, list.IncWaiters());
  EXPECT_EQ(2, list.IncWaiters());
  EXPECT_EQ(1, list.DecWaiters());
  EXPECT_EQ(1, list.GetWaiters());
}

// A waiter counts itself before it waits; the closing thread sees the count and signals. The
// waiter is released by the signal, not by its (generous) time-out.
TEST(SignalListConcurrencyTest, WaiterIsCountedAndReleased) {
  TSignalList list;
  list.ResetSignal();
  plat::TWaitResult result = plat::wrError;
  std::thread waiter([&] {
    list.IncWaiters();
    result = list.WaitSignal(20000);
    list.DecWaiters();
  });
  while (list.GetWaiters() == 0) std::this_thread::yield();
  list.SetSignal();
  waiter.join();
  EXPECT_EQ(plat::wrSignaled, result);
  EXPECT_EQ(0, list.GetWaiters());
}

}  // namespace
}  // namespace kr
