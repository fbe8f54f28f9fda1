/*
 * Checks the table that gives objects 32-bit handles and finds them again by handle and type. A
 * handle joins a slot index in its low 20 bits with a generation above it, so a slot can be used
 * again while its old handles read as nil. The tests go from single lookups through reuse, the
 * reserve of freed slots and a full table to use by several threads. The last one covers
 * TObjectHandle, which ties a handle in the global table to the life of its owner.
 */
#include "platform/handle_table.h"

#include "platform/exception.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace kr::plat {
namespace {

// Widget and Gadget have the same layout, so only the type recorded at registration can tell their
// handles apart.
struct Widget {
  int value = 0;
};
struct Gadget {
  int value = 0;
};

// The low 20 bits are the slot. As a handle stays within 31 bits, 11 are left for the generation,
// 2048 values at most.
constexpr uint32_t kIndexMask = 0xFFFFF;

TEST(HandleTable, LiveHandleFindsItsObjectOnlyAsItsType) {
  THandleTable table;
  Widget w;
  Gadget g;
  const uint32_t hw = table.Register(&w);
  const uint32_t hg = table.Register(&g);
  EXPECT_NE(0u, hw);
  EXPECT_NE(hw, hg);
  EXPECT_LE(hw, 0x7FFFFFFFu);  // fits a signed 32-bit field as a positive number
  EXPECT_EQ(&w, table.Lookup<Widget>(hw));
  EXPECT_EQ(&g, table.Lookup<Gadget>(hg));
  EXPECT_EQ(&w, table.Lookup<const Widget>(hw));
  EXPECT_EQ(nullptr, table.Lookup<Gadget>(hw)) << "a handle read as another type must be nil";
  EXPECT_EQ(nullptr, table.Lookup<Widget>(hg));
  EXPECT_EQ(2u, table.Count());

  // A null object gets handle 0, which never finds anything, and takes no place in the table.
  EXPECT_EQ(0u, table.Register<Widget>(nullptr));
  EXPECT_EQ(2u, table.Count());
}

TEST(HandleTable, UnknownHandlesReadAsNil) {
  THandleTable table;
  Widget w;
  const uint32_t h = table.Register(&w);
  // Near misses of a live handle: the next slot without a generation, the same slot one generation
  // on, and the same handle with the top bit set, followed by fixed extremes.
  const uint32_t unknown[] = {0,           1 + (h & kIndexMask), h + (1u << 20), h | 0x80000000u,
                              0x7FFFFFFFu, 0xFFFFFFFFu,          0x00100000u};
  for (uint32_t u : unknown) {
    EXPECT_EQ(nullptr, table.Lookup<Widget>(u)) << std::hex << u;
    EXPECT_FALSE(table.Remove(u)) << std::hex << u;
  }
  EXPECT_EQ(&w, table.Lookup<Widget>(h));
}

TEST(HandleTable, RemovedHandleReadsNilAlsoAfterItsSlotIsReused) {
  THandleTable table(0);  // no reserve: a freed slot is taken again at once
  Widget first, second;
  const uint32_t old = table.Register(&first);
  EXPECT_TRUE(table.Remove(old));
  EXPECT_EQ(nullptr, table.Lookup<Widget>(old));
  EXPECT_FALSE(table.Remove(old));

  uint32_t reused = table.Register(&second);
  EXPECT_EQ(old & kIndexMask, reused & kIndexMask) << "expected the same slot";
  EXPECT_NE(old, reused);
  EXPECT_EQ(nullptr, table.Lookup<Widget>(old));
  EXPECT_FALSE(table.Remove(old)) << "a stale handle must not remove the new object";
  EXPECT_EQ(&second, table.Lookup<Widget>(reused));

  // The generation wraps inside 31 bits: never 0, never negative.
  for (int i = 0; i < 5000; ++i) {
    // One slot goes through 5000 generations, more than twice the 2048 that 11 bits can hold, so
    // the wrap is sure to be passed.
    ASSERT_TRUE(table.Remove(reused));
    const uint32_t h = table.Register(&second);
    ASSERT_NE(0u, h);
    ASSERT_LE(h, 0x7FFFFFFFu);
    reused = h;
  }
}

TEST(HandleTable, FreedSlotsWaitInReserveAndGrowthStaysBounded) {
  THandleTable table;
  Widget w;
  const uint32_t first = table.Register(&w);
  table.Remove(first);
  std::set<uint32_t> seen{first};
  // Each handle is removed at once, so freed slots pile up until the reserve is full and are then
  // reused under new generations. Three times the reserve makes that happen for certain.
  for (uint32_t i = 0; i < 3 * THandleTable::kMinFreeSlots; ++i) {
    const uint32_t h = table.Register(&w);
    EXPECT_TRUE(seen.insert(h).second) << "handle issued twice: " << h;
    EXPECT_EQ(&w, table.Lookup<Widget>(h));
    table.Remove(h);
  }
  EXPECT_EQ(nullptr, table.Lookup<Widget>(first));
  EXPECT_EQ(0u, table.Count());
  // The reserve plus the one live object is all the table may grow to.
  EXPECT_LE(table.SlotCount(), THandleTable::kMinFreeSlots + 1u);
}

TEST(HandleTable, FullTableRaisesAndRecovers) {
  THandleTable table;
  Widget w;
  std::vector<uint32_t> handles;
  handles.reserve(THandleTable::kMaxSlots);
  // The same object may be registered many times; each call takes a slot of its own.
  for (uint32_t i = 0; i < THandleTable::kMaxSlots; ++i) handles.push_back(table.Register(&w));
  EXPECT_THROW(table.Register(&w), Exception);
  EXPECT_EQ(THandleTable::kMaxSlots, table.Count());

  // A full table reuses a freed slot at once rather than refusing.
  ASSERT_TRUE(table.Remove(handles[10]));
  const uint32_t again = table.Register(&w);
  EXPECT_EQ(handles[10] & kIndexMask, again & kIndexMask);
  EXPECT_EQ(nullptr, table.Lookup<Widget>(handles[10]));
  EXPECT_EQ(&w, table.Lookup<Widget>(again));
}

TEST(HandleTable, ConcurrentRegisterAndRemove) {
  // A small reserve makes freed slots pass quickly from one thread to another.
  THandleTable table(16);
  constexpr int kThreads = 8;
  constexpr int kRounds = 4000;
  std::vector<std::thread> threads;
  // Each thread writes only its own element, so no lock is needed, and the totals are read after
  // the join.
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&table, &failures, t] {
      // Keeps the objects alive until the thread ends, so no address is reused while its handle is
      // being checked.
      std::vector<std::unique_ptr<Widget>> mine;
      std::vector<uint32_t> handles;
      for (int i = 0; i < kRounds; ++i) {
        mine.push_back(std::make_unique<Widget>());
        handles.push_back(table.Register(mine.back().get()));
        if (table.Lookup<Widget>(handles.back()) != mine.back().get()) ++failures[t];
        if (i % 3 == 2) {  // keep a few alive, drop the rest
          // Drops the handle before the newest: at i = 2 handle 1, at i = 5 handle 4.
          const uint32_t h = handles[handles.size() - 2];
          if (!table.Remove(h) || table.Lookup<Widget>(h) != nullptr) ++failures[t];
        }
      }
      for (size_t i = 0; i < handles.size(); ++i) {
        const Widget* found = table.Lookup<Widget>(handles[i]);
        if (found && found != mine[i].get()) ++failures[t];  // never another thread's object
        // Handles dropped above read as nil and are skipped; removing the others is what brings
        // the count to 0 at the end.
        if (found) table.Remove(handles[i]);
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(0, failures[t]) << "thread " << t;
  EXPECT_EQ(0u, table.Count());
}

TEST(HandleTable, ObjectHandleLivesWithItsOwner) {
  struct Owner {
    Owner() : handle(this) {}
    TObjectHandle<Owner> handle;
  };
  // Declared outside the block so the number can still be looked up after the owner is destroyed.
  uint32_t h;
  {
    Owner owner;
    h = owner.handle.Value();
    EXPECT_EQ(&owner, GlobalHandleTable().Lookup<Owner>(h));
  }
  EXPECT_EQ(nullptr, GlobalHandleTable().Lookup<Owner>(h));
}

}  // namespace
}  // namespace kr::plat
