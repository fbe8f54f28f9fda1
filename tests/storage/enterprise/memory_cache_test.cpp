#include "storage/enterprise/memory_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/base/errors.h"
#include "foundation/cells/route.h"
#include "storage/service/object_service.h"
#include "support/text_print.h"

namespace kr {
namespace {

struct TCounts {
  std::int32_t total, freeStatic, usedStatic, usedDynamic, refusals, freeBlocks, usedBlocks,
      blocks;
  bool operator==(const TCounts&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TCounts& c) {
  return os << "{" << c.total << ", " << c.freeStatic << ", " << c.usedStatic << ", "
            << c.usedDynamic << ", " << c.refusals << ", " << c.freeBlocks << ", " << c.usedBlocks
            << ", " << c.blocks << "}";
}

TCounts CountsOf(const TCache& cache) {
  return {cache.TotalAllocated->GetValue(), cache.FreeStatic->GetValue(),
          cache.UsedStatic->GetValue(),     cache.UsedDynamic->GetValue(),
          cache.StaticRefusals->GetValue(), cache.FreeBlocks->GetValue(),
          cache.UsedBlocks->GetValue(),     cache.TotalBlocks->GetValue()};
}

// A cache whose eviction callback hands back the pieces queued in `Evictable`.
class CacheTest : public ::testing::Test {
 protected:
  void Init(std::int64_t poolSize, std::int32_t poolLimit = 0x100000) {
    cache.Init(poolSize, poolLimit, &CacheTest::Evict, this);
  }
  void* Take(std::int32_t size, bool expectInPool = true) {
    bool inPool = true;
    void* p = cache.Alloc(inPool, size);
    EXPECT_EQ(expectInPool, inPool) << size;
    return p;
  }
  static std::int32_t Evict(void* data, bool& inPool) {
    auto* self = static_cast<CacheTest*>(data);
    ++self->evictCalls;
    inPool = false;
    if (self->Evictable.empty()) return 0;
    void* p = self->Evictable.front();
    self->Evictable.erase(self->Evictable.begin());
    self->cache.FreeReport(p, inPool);
    return 1;
  }

  TCache cache;
  std::vector<void*> Evictable;
  int evictCalls = 0;
};

TEST_F(CacheTest, InitRoundsThePoolAndStartsTheCounters) {
  const struct {
    std::int64_t requested;
    std::int32_t size;
  } cases[] = {{100, 104}, {104, 104}, {1, 32}, {0x40000000, 0x40000000}};
  for (const auto& c : cases) {
    Init(c.requested);
    EXPECT_EQ(c.size, cache.PoolSize) << c.requested;
  }
  Init(1000);
  EXPECT_EQ((TCounts{1000, 1000, 0, 0, 0, 1, 0, 1}), CountsOf(cache));
  EXPECT_TEXT_EQ("Всего выделено памяти", cache.TotalAllocated->Name);
  EXPECT_TEXT_EQ("Количество отказов запросов стат памяти ", cache.StaticRefusals->Name);
  EXPECT_EQ(16, cache.MinSplit);
  EXPECT_THROW(cache.Init(0, 0, nullptr, nullptr), EKRException);
  EXPECT_THROW(cache.Init(0x40000001, 0, nullptr, nullptr), EKRException);
  cache.Done();
  EXPECT_FALSE(cache.Initialised());
  EXPECT_EQ(nullptr, cache.UsedStatic);
}

TEST_F(CacheTest, RequestsAreRoundedAboveAndPiecesSplit) {
  // Requests below 32 bytes are served from the largest bucket, so the block starts there.
  Init(20000);
  // 16 bytes take a 24-byte piece: the next piece's data begins 24 + 9 bytes further.
  auto* a = static_cast<std::uint8_t*>(Take(16));
  auto* b = static_cast<std::uint8_t*>(Take(20));
  EXPECT_EQ(a + 24 + TCache::kHeaderSize, b);
  EXPECT_EQ((TCounts{20000 + 48, 20000 - 48, 48, 0, 0, 1, 2, 3}), CountsOf(cache));
  EXPECT_TRUE(cache.InPool(a));
}

TEST_F(CacheTest, RequestAboveThePoolLimitGoesToTheHeapWithoutCounting) {
  Init(1000, 64);
  const TCounts before = CountsOf(cache);
  bool inPool = true;
  void* p = cache.AllocFor(65, inPool);
  EXPECT_FALSE(inPool);
  EXPECT_FALSE(cache.InPool(p));
  EXPECT_EQ(before, CountsOf(cache));
  cache.FreeReport(p, inPool);
  EXPECT_FALSE(inPool);
  EXPECT_EQ(before, CountsOf(cache));
  void* q = cache.AllocFor(64, inPool);
  EXPECT_TRUE(inPool);
  cache.Free(q);
}

TEST_F(CacheTest, SmallSpareIsHandedOutWhole) {
  Init(1000);
  void* a = Take(24);
  void* b = Take(56);  // a 64-byte piece between two used ones
  void* c = Take(24);
  cache.Free(b);
  const std::int32_t usedBefore = cache.UsedStatic->GetValue();
  void* whole = Take(40);  // 48 bytes asked of 64: 16 spare stay with the piece
  EXPECT_EQ(b, whole);
  EXPECT_EQ(usedBefore + 64, cache.UsedStatic->GetValue());
  cache.Free(whole);
  void* split = Take(32);  // 40 of 64: 24 spare are split off
  EXPECT_EQ(b, split);
  EXPECT_EQ(usedBefore + 40, cache.UsedStatic->GetValue());
  cache.Free(split);
  cache.Free(a);
  cache.Free(c);
  EXPECT_EQ(1, cache.TotalBlocks->GetValue());
}

TEST_F(CacheTest, FreeingNeighboursMerges) {
  Init(1000);
  void* a = Take(56);
  void* b = Take(56);
  void* c = Take(56);
  EXPECT_EQ(4, cache.TotalBlocks->GetValue());
  cache.Free(a);  // the first piece: nothing to merge with
  EXPECT_EQ(4, cache.TotalBlocks->GetValue());
  EXPECT_EQ(2, cache.FreeBlocks->GetValue());
  cache.Free(b);  // merges into a
  EXPECT_EQ(3, cache.TotalBlocks->GetValue());
  EXPECT_EQ(2, cache.FreeBlocks->GetValue());
  // The merged piece takes a request that neither half could hold.
  void* big = Take(120);
  EXPECT_EQ(a, big);
  cache.Free(big);
  cache.Free(c);  // merges with both sides
  EXPECT_EQ((TCounts{1000, 1000, 0, 0, 0, 1, 0, 1}), CountsOf(cache));
}

TEST_F(CacheTest, TinyFreePieceIsFoundOnlyAfterMerging) {
  Init(200);  // one piece of 182 data bytes
  void* a = Take(24);   // 32 bytes; 141 remain after the split's header
  void* b = Take(120);  // 128 of 141: handed out whole
  cache.Free(a);        // a free piece of 32 bytes is not recorded
  void* heap = Take(24, false);
  EXPECT_EQ(1, cache.StaticRefusals->GetValue());
  EXPECT_EQ(32, cache.UsedDynamic->GetValue());
  cache.Free(heap);
  cache.Free(b);  // merges with the tiny piece in front
  void* again = Take(24);
  EXPECT_EQ(a, again);
  cache.Free(again);
}

TEST_F(CacheTest, EvictionRunsUntilAPieceOfTheBlockIsFreed) {
  Init(200);
  void* a = Take(160);  // 168 of 182: whole
  // The owner first frees a record from the heap, then the one in the block.
  bool inPool = false;
  void* heapRecord = cache.Alloc(inPool, 40);
  Evictable = {heapRecord, a};
  void* b = Take(100);
  EXPECT_EQ(a, b);
  EXPECT_EQ(2, evictCalls);
  // Nothing left to evict: the heap serves and the refusal is counted.
  void* c = Take(100, false);
  EXPECT_EQ(3, evictCalls);
  EXPECT_EQ(1, cache.StaticRefusals->GetValue());
  cache.Free(c);
  cache.Free(b);
}

TEST_F(CacheTest, BadFreesRaiseAndChangeNothing) {
  Init(1000);
  auto* a = static_cast<std::uint8_t*>(Take(40));
  void* b = Take(40);
  cache.Free(a);
  const TCounts before = CountsOf(cache);
  EXPECT_THROW_MSG(cache.Free(a), EKRException, "Повторное освобождение памяти кэша");
  EXPECT_THROW_MSG(cache.Free(a + 3), EKRException, "Неверный адрес памяти кэша");
  EXPECT_EQ(before, CountsOf(cache));
  cache.Free(nullptr);
  cache.Free(b);
  EXPECT_THROW(Take(-1), EKRException);
  EXPECT_THROW(Take(0x800001), EKRException);
}

TEST_F(CacheTest, StoreTreeCopiesPackedAndFreesTheSource) {
  Init(4096);
  PCellTree source = NewObjHeaderCell();
  SetObjHeaderWord(source, 0, 321);
  TRoute route = RouteFromArray({2});
  SetCellAtPath(source, route, StringToCell("текст"));
  FreeRoute(route);
  TCellTreeHolder keep(PackCellTree(source));

  bool inPool = false;
  PCellTree sized = cache.StoreTreeSized(inPool = true, source,
                                         static_cast<std::int32_t>(CellTreePackedSize(source)));
  EXPECT_TRUE(inPool);
  ASSERT_NE(nullptr, source);

  PCellTree stored = cache.StoreTree(source, inPool);
  EXPECT_EQ(nullptr, source);
  EXPECT_TRUE(inPool);
  for (PCellTree t : {sized, stored}) {
    ASSERT_EQ(CellTreePackedSize(keep.get()), CellTreePackedSize(t));
    EXPECT_EQ(0, std::memcmp(keep.get(), t, CellTreePackedSize(t)));
    EXPECT_EQ(321u, CustomObjGetID(t));
  }
  // Too small a size: the copy fails and the piece is given back.
  const std::int32_t used = cache.UsedStatic->GetValue();
  EXPECT_ANY_THROW(cache.StoreTreeSized(inPool = true, keep.get(), 8));
  EXPECT_EQ(used, cache.UsedStatic->GetValue());
  cache.Free(sized);
  cache.Free(stored);

  // Above the limit the record lands on the heap and is freed there as a tree.
  cache.PoolLimit = 8;
  PCellTree copy = PackCellTree(keep.get());
  PCellTree onHeap = cache.StoreTree(copy, inPool);
  EXPECT_FALSE(inPool);
  EXPECT_EQ(321u, CustomObjGetID(onHeap));
  cache.Free(onHeap);
}

// Random allocations and frees against a model: pieces never overlap (each keeps its own byte
// pattern) and freeing everything gives back one whole piece.
TEST_F(CacheTest, RandomTrafficKeepsPiecesApartAndMergesBack) {
  Init(64 * 1024);
  std::mt19937 random(12345);
  struct TPiece {
    std::uint8_t* p;
    std::int32_t size;
    std::uint8_t fill;
    bool inPool;
  };
  std::vector<TPiece> live;
  auto check = [](const TPiece& piece) {
    for (std::int32_t i = 0; i < piece.size; ++i)
      if (piece.p[i] != piece.fill) return false;
    return true;
  };
  for (int step = 0; step < 4000; ++step) {
    if (live.empty() || random() % 3 != 0) {
      const std::int32_t size = 1 + static_cast<std::int32_t>(random() % 3000);
      bool inPool = true;
      auto* p = static_cast<std::uint8_t*>(cache.Alloc(inPool, size));
      const auto fill = static_cast<std::uint8_t>(step);
      std::memset(p, fill, static_cast<std::size_t>(size));
      live.push_back({p, size, fill, inPool});
    } else {
      const std::size_t i = random() % live.size();
      ASSERT_TRUE(check(live[i])) << step;
      cache.Free(live[i].p);
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  for (const TPiece& piece : live) {
    ASSERT_TRUE(check(piece));
    cache.Free(piece.p);
  }
  EXPECT_EQ(1, cache.TotalBlocks->GetValue());
  EXPECT_EQ(1, cache.FreeBlocks->GetValue());
  EXPECT_EQ(0, cache.UsedBlocks->GetValue());
  EXPECT_EQ(0, cache.UsedStatic->GetValue());
  // The whole block is one piece again.
  void* all = Take(64 * 1024 - 18 - 8);
  cache.Free(all);
}

// The cache takes no lock: its owner's lock serialises threads, as the access table does.
TEST(CacheConcurrencyTest, ThreadsUnderTheOwnersLock) {
  TCache cache;
  cache.Init(32 * 1024, 4096, nullptr, nullptr);
  std::mutex ownerLock;
  constexpr int kThreads = 4;
  std::vector<std::thread> threads;
  std::vector<int> faults(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<std::uint8_t*> mine;
      for (int i = 0; i < 400; ++i) {
        const std::int32_t size = 8 + (i * 37 + t * 11) % 500;
        std::uint8_t* p;
        {
          std::lock_guard<std::mutex> lock(ownerLock);
          bool inPool = true;
          p = static_cast<std::uint8_t*>(cache.Alloc(inPool, size));
        }
        std::memset(p, t + 1, 8);
        mine.push_back(p);
        if (mine.size() > 10) {
          std::uint8_t* old = mine.front();
          mine.erase(mine.begin());
          for (int k = 0; k < 8; ++k) faults[t] += old[k] != t + 1;
          std::lock_guard<std::mutex> lock(ownerLock);
          cache.Free(old);
        }
      }
      std::lock_guard<std::mutex> lock(ownerLock);
      for (std::uint8_t* p : mine) cache.Free(p);
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(0, faults[t]) << t;
  EXPECT_EQ(1, cache.TotalBlocks->GetValue());
  EXPECT_EQ(0, cache.UsedStatic->GetValue());
}

// --- Range table -------------------------------------------------------------------------------

TEST(RangeTableTest, Buckets) {
  const struct {
    std::int64_t size;
    int bucket;
  } cases[] = {{0, 69},    {31, 69},   {32, 3},    {39, 3},    {40, 4},    {511, 62},
               {512, 64},  {1023, 64}, {1024, 65}, {2048, 66}, {4096, 67}, {8192, 68},
               {16383, 68}, {16384, 69}};
  for (const auto& c : cases) EXPECT_EQ(c.bucket, TRangeTable::BucketOf(c.size)) << c.size;
}

// --- Address table -----------------------------------------------------------------------------

TEST(DATTest, GetPutAndGrowth) {
  TDAT dat;
  dat.Init();
  EXPECT_EQ(100000u, dat.ObjectCount());
  EXPECT_EQ(100000u, dat.ListCount());
  EXPECT_EQ(0, dat.Get(5));
  EXPECT_EQ(0, dat.Get(100001));  // beyond the list: nil
  dat.Put(5, 17);
  dat.Put(0x7FFFFFFF, 18);  // list index 1
  EXPECT_EQ(17, dat.Get(5));
  EXPECT_EQ(18, dat.Get(0x7FFFFFFF));
  EXPECT_EQ(0, dat.Get(0x7FFFFFFE));
  dat.Put(5, 0);
  EXPECT_EQ(0, dat.Get(5));

  const struct {
    std::uint32_t index;
    std::uint32_t count;
  } growth[] = {
      {100001, 200000},  // a step of 1 becomes one whole step
      {300000, 300000},  // a step of exactly 100000 stays
      {500000, 600000},  // a step of 200000 becomes 300000
      {0x3FFFFFFE, 1073800000},
  };
  for (const auto& g : growth) {
    dat.Put(g.index, 9);
    EXPECT_EQ(g.count, dat.ObjectCount()) << g.index;
    EXPECT_EQ(9, dat.Get(g.index));
  }
  EXPECT_THROW_MSG(dat.Put(0, 1), EKRException, "Ошибка расширения DAT!");
  EXPECT_NO_THROW(dat.ReportLeftovers());
  dat.Clear();
  EXPECT_EQ(0u, dat.ObjectCount());
  EXPECT_EQ(0, dat.Get(5));
}

}  // namespace
}  // namespace kr
