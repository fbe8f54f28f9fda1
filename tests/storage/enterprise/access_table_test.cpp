#include "storage/enterprise/access_table.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

// Present when a sanitizer's allocator replaces malloc (mallinfo2 then tells nothing).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

#include "enterprise_test_support.h"
#include "storage/enterprise/memory_cache.h"
#include "support/text_print.h"

namespace kr::test {
namespace {

std::size_t AllocatedBytes() {
  if (&__sanitizer_get_current_allocated_bytes != nullptr)
    return __sanitizer_get_current_allocated_bytes();
  return mallinfo2().uordblks;
}

class AccessTableTest : public EnterpriseControlTest {
 protected:
  void SetUp() override {
    TObjServParams params = SmallParams();
    params.CellTableSize = 8;
    Open(params);
  }
};

TEST_F(AccessTableTest, FreshTableGivesAllButTheLastFreeCellThenRaisesHidden93) {
  TReentrantGuard lock(Cells().Mutex);
  std::set<std::int32_t> taken;
  for (int i = 0; i < 6; ++i) taken.insert(Cells().GetFreeCell());
  EXPECT_EQ(taken.size(), 6u);
  EXPECT_EQ(taken.count(0), 0u);
  EXPECT_EQ(Cells().FreeCells->Count, 1);
  try {
    Cells().GetFreeCell();
    ADD_FAILURE() << "a cell was given";
  } catch (const EKRServiceHidden& e) {
    EXPECT_EQ(e.HelpContext, kSrvErrNoFreeCell);
    EXPECT_EQ(e.Critical, 0);
    EXPECT_EQ(e.Hidden, 1);
    EXPECT_TEXT_EQ(e.Message, "Нет свободных ячеек!");
  }
  for (std::int32_t index : taken) Cells().FreeCell(Cells().Cell(index));
}

// A table larger than one block: cells are made as the free chain reaches them, in index order,
// and the table refuses at its limit as a small one does. A freed cell is the next one given.
TEST_F(AccessTableTest, LargeTableMakesCellsOnDemandAndRefusesAtItsLimit) {
  EnterpriseControlTest::TearDown();
  TObjServParams params = SmallParams();
  const std::int32_t count = TControlAccessTable::kCellsPerBlock * 2 + 5;
  params.CellTableSize = count;
  Open(params);
  TReentrantGuard lock(Cells().Mutex);
  EXPECT_LE(Cells().CellsMade(), TControlAccessTable::kCellsPerBlock);
  std::vector<std::int32_t> taken;
  for (std::int32_t i = 1; i <= TControlAccessTable::kCellsPerBlock; ++i) {
    taken.push_back(Cells().GetFreeCell());
    ASSERT_EQ(taken.back(), i);
  }
  EXPECT_LE(Cells().CellsMade(), 2 * TControlAccessTable::kCellsPerBlock);
  const std::int32_t freed = taken[100];
  Cells().FreeCell(Cells().Cell(freed));
  EXPECT_EQ(Cells().GetFreeCell(), freed);
  while (Cells().FreeCells->Count >= 2) taken.push_back(Cells().GetFreeCell());
  ASSERT_EQ(static_cast<std::int32_t>(taken.size()), count - 2);
  EXPECT_EQ(taken.back(), count - 2);
  EXPECT_EQ(Cells().CellsMade(), count);
  try {
    Cells().GetFreeCell();
    ADD_FAILURE() << "a cell was given";
  } catch (const EKRServiceHidden& e) {
    EXPECT_EQ(e.HelpContext, kSrvErrNoFreeCell);
    EXPECT_TEXT_EQ(e.Message, "Нет свободных ячеек!");
  }
  for (std::int64_t index : {std::int64_t{count}, std::int64_t{-1}}) {
    EXPECT_THROW(Cells().Cell(index), EKRService) << index;
  }
  for (std::int32_t index : taken) Cells().FreeCell(Cells().Cell(index));
}

// A table of the largest size holds memory for the cells it has handed out, not for all of
// them, and closes with blocks left unmade.
TEST_F(AccessTableTest, FullSizeTableCostsOnlyTheCellsInUse) {
  EnterpriseControlTest::TearDown();
  TObjServParams params = SmallParams();
  params.CellTableSize = 0xFFFFF;
  const std::size_t before = AllocatedBytes();
  Open(params);
  EXPECT_LT(AllocatedBytes() - before, std::size_t{4} << 20);
  Commit({{1, 10}, {2, 20}});
  {
    TReadState reader(Control.get());
    EXPECT_EQ(Read(reader, 2), 20);
  }
  EXPECT_LE(Cells().CellsMade(), TControlAccessTable::kCellsPerBlock);
}

TEST_F(AccessTableTest, CellIndexAndCountBounds) {
  EXPECT_EQ(Cells().Cell(0), nullptr);
  for (std::int64_t index : {8, -1, 100}) {
    try {
      Cells().Cell(index);
      ADD_FAILURE() << index;
    } catch (const EKRService& e) {
      EXPECT_EQ(e.HelpContext, kSrvErrCellIndex);
    }
  }
  TStaticObjAccess* cell = Cells().Cell(3);
  struct TCase {
    std::int32_t count;
    bool accepted;
  };
  for (const TCase& c : {TCase{0, true}, TCase{4095, true}, TCase{4096, false}, TCase{-1, false}}) {
    try {
      cell->SetCount(c.count);
      EXPECT_TRUE(c.accepted) << c.count;
      EXPECT_EQ(cell->GetCount(), c.count);
    } catch (const EKRService& e) {
      EXPECT_FALSE(c.accepted) << c.count;
      EXPECT_EQ(e.HelpContext, kSrvErrUseCount);
      EXPECT_TEXT_EQ(e.Message, "Ошибка проверки счетчика у объекта!");
    }
  }
  cell->SetCount(0);
  Control->Sound.store(1);
}

TEST_F(AccessTableTest, DynamicCellRefusesTheLoadingStatusAndIsCounted) {
  const std::int32_t before = Cells().DynamicCellCounter->GetValue();
  {
    TDynamicObjAccess cell(Control.get());
    EXPECT_EQ(Cells().DynamicCellCounter->GetValue(), before + 1);
    EXPECT_THROW_MSG(cell.SetMemory(camLoading), EKRService,
                     "Динамические ячейки не могут иметь этот статус!");
    cell.SetMemory(camAccess);
    EXPECT_THROW_MSG(cell.GetObject(), EKRService,
                     "Получение объекта некорректно у ячейки в этом состоянии!");
    cell.SetMemory(camNotLoaded);
  }
  EXPECT_EQ(Cells().DynamicCellCounter->GetValue(), before);
}

TEST_F(AccessTableTest, UnusedObjectWithANewerEditionIsUnloadedButKept) {
  Commit({{1, 10}});
  ASSERT_TRUE(WaitUntil([&] { return Stored(1) == 10 && AllCellsInChains(); }));
  auto reader = std::make_unique<TReadState>(Control.get());
  EXPECT_EQ(Read(*reader, 1), 10);
  Commit({{1, 11}});  // an intermediate edition on top of the base the reader sees
  EXPECT_EQ(Read(*reader, 1), 10);  // released again: the base goes to the unused objects
  {
    TReentrantGuard lock(Cells().Mutex);
    TStaticObjAccess* base = Cells().Cell(Control->MapGet(1));
    ASSERT_TRUE(base->IsUnOb());
    ASSERT_NE(base->FNE, 0);
    // Take every free cell so that the next request reaches the unused objects.
    std::vector<std::int32_t> taken;
    while (Cells().FreeCells->Count >= 2) taken.push_back(Cells().GetFreeCell());
    EXPECT_THROW((void)Cells().GetFreeCell(), EKRServiceHidden);
    EXPECT_EQ(base->FMemory, camNotLoaded);
    EXPECT_EQ(base->FisUnused, 0);
    EXPECT_EQ(base->GetIDO(), 1u);
    EXPECT_EQ(base->GetDBV(), reader->Version);
    EXPECT_EQ(Control->MapGet(1), base->TableIndex);
    for (std::int32_t index : taken) Cells().FreeCell(Cells().Cell(index));
  }
  // The reader loads it back from the store.
  EXPECT_EQ(Read(*reader, 1), 10);
  reader.reset();
}

TEST_F(AccessTableTest, EvictionGivesTheCacheBackItsMemory) {
  Commit({{1, 10}, {2, 20}});
  ASSERT_TRUE(WaitUntil([&] { return AllCellsInChains() && Cells().UnusedObjects->Count == 2; }));
  {
    TReentrantGuard lock(Cells().Mutex);
    bool inPool = false;
    const std::int32_t freed = TControlAccessTable::TryFreeMemoryForCache(&Cells(), inPool);
    EXPECT_GT(freed, 0);
    EXPECT_TRUE(inPool);
    EXPECT_EQ(Cells().UnusedObjects->Count, 1);
    EXPECT_EQ(Cells().UnusedCells->Count, 1);
  }
  TReadState reader(Control.get());
  EXPECT_EQ(Read(reader, 1), 10);
  EXPECT_EQ(Read(reader, 2), 20);
}

TEST_F(AccessTableTest, EvictionPassesOverCellsInUse) {
  Commit({{1, 10}, {2, 20}});
  ASSERT_TRUE(WaitUntil([&] { return AllCellsInChains() && Cells().UnusedObjects->Count == 2; }));
  TReadState reader(Control.get());
  TObjAccess* used = reader.ObjGet(1);  // stays on the chain while in use
  ASSERT_NE(used, nullptr);
  PConstCellTree record = used->GetObject();
  {
    TReentrantGuard lock(Cells().Mutex);
    auto* cell = static_cast<TStaticObjAccess*>(used);
    EXPECT_TRUE(cell->IsUnOb());
    EXPECT_EQ(cell->GetCount(), 1);
    bool inPool;
    EXPECT_GT(TControlAccessTable::TryFreeMemoryForCache(&Cells(), inPool), 0);
    EXPECT_EQ(Cells().UnusedObjects->Count, 0);
    EXPECT_EQ(cell->FMemory, camAccess);  // object 2 was evicted instead
    EXPECT_EQ(cell->FisUnused, 0);
    EXPECT_EQ(TControlAccessTable::TryFreeMemoryForCache(&Cells(), inPool), 0);
  }
  EXPECT_EQ(PayloadOf(record), 10);
  used->Release();  // the last use puts it back
  TReentrantGuard lock(Cells().Mutex);
  EXPECT_TRUE(static_cast<TStaticObjAccess*>(used)->IsUnOb());
  EXPECT_EQ(Cells().UnusedObjects->Count, 1);
}

// A reader thread counts its uses in a slot of its own, not in the cell: whoever takes the lock
// must still see them, and a use must end correctly in any thread, also after its taker ended.
TEST_F(AccessTableTest, ReaderThreadUsesAreSeenUnderTheLockAndEndInAnyThread) {
  Commit({{1, 10}, {2, 20}});
  ASSERT_TRUE(WaitUntil([&] { return AllCellsInChains() && Cells().UnusedObjects->Count == 2; }));
  TReadState reader(Control.get());
  TObjAccess* first = nullptr;
  TObjAccess* second = nullptr;
  std::thread([&] {
    first = reader.ObjGet(1);
    second = reader.ObjGet(1);
  }).join();
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(second, first);
  auto* cell = static_cast<TStaticObjAccess*>(first);
  EXPECT_EQ(cell->GetCount(), 2);  // outside the lock too
  {
    TReentrantGuard lock(Cells().Mutex);
    EXPECT_EQ(cell->FCount, 2);
    bool inPool;
    EXPECT_GT(TControlAccessTable::TryFreeMemoryForCache(&Cells(), inPool), 0);
    EXPECT_EQ(cell->FMemory, camAccess);  // in use: object 2 was evicted instead
    EXPECT_EQ(cell->FisUnused, 0);
  }
  // A later thread (likely on the same slot) takes and ends a use of its own.
  std::thread([&] {
    TObjAccess* third = reader.ObjGet(1);
    ASSERT_EQ(third, first);
    EXPECT_EQ(third->GetCount(), 3);
    third->Release();
  }).join();
  first->Release();
  EXPECT_EQ(cell->GetCount(), 1);
  {
    TReentrantGuard lock(Cells().Mutex);
    EXPECT_EQ(cell->FisUnused, 0);
  }
  second->Release();  // the last use puts it back on the unused objects
  TReentrantGuard lock(Cells().Mutex);
  EXPECT_EQ(cell->FCount, 0);
  EXPECT_TRUE(cell->IsUnOb());
  EXPECT_EQ(Cells().UnusedObjects->Count, 1);
  EXPECT_THROW_MSG(cell->Release(), EKRService, "Ошибка проверки счетчика у объекта!");
  Control->Sound.store(1);
}

// Readers inside shared entries on many threads (so on many slots): a holder's entry waits until
// the last has left, and the exclusive step runs only then.
TEST_F(AccessTableTest, HolderWaitsForReadersOnEverySlot) {
  constexpr int kReaders = 12;
  int exclusiveRuns = 0;
  TReentrantLock lock(true, [](void* runs) { ++*static_cast<int*>(runs); }, &exclusiveRuns);
  std::atomic<int> inside{0};
  std::atomic<bool> release{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < kReaders; ++i) {
    readers.emplace_back([&] {
      ASSERT_TRUE(lock.TryEnterShared());
      inside.fetch_add(1);
      while (!release.load()) std::this_thread::yield();
      inside.fetch_sub(1);
      lock.LeaveShared();
    });
  }
  while (inside.load() != kReaders) std::this_thread::yield();
  int insideAtEntry = -1;
  std::thread holder([&] {
    TReentrantGuard guard(lock);
    insideAtEntry = inside.load();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  release.store(true);
  holder.join();
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(insideAtEntry, 0);
  EXPECT_EQ(exclusiveRuns, 1);
  // With the lock free again, a reader gets in at once.
  EXPECT_TRUE(lock.TryEnterShared());
  lock.LeaveShared();
}

TEST_F(AccessTableTest, ReleasingACellTwiceIsRefused) {
  Commit({{1, 10}});
  ASSERT_TRUE(WaitUntil([&] { return AllCellsInChains(); }));
  TReadState reader(Control.get());
  TObjAccess* cell = reader.ObjGet(1);
  ASSERT_NE(cell, nullptr);
  cell->Release();
  EXPECT_THROW_MSG(cell->Release(), EKRService, "Ошибка проверки счетчика у объекта!");
  Control->Sound.store(1);
  // A cell already waiting on an unused chain without its object is not queued twice.
  TReentrantGuard lock(Cells().Mutex);
  bool inPool;
  TControlAccessTable::TryFreeMemoryForCache(&Cells(), inPool);
  TStaticObjAccess* base = Cells().Cell(Control->MapGet(1));
  ASSERT_TRUE(base->IsUnCl());
  EXPECT_THROW_MSG(base->TryRelease(), EKRService, "Постановка в очередь освобожденной ячейки!");
  Control->Sound.store(1);
}

TEST_F(AccessTableTest, CellTextNamesItsState) {
  Commit({{1, 10}});
  ASSERT_TRUE(WaitUntil([&] { return AllCellsInChains(); }));
  TReentrantGuard lock(Cells().Mutex);
  const std::string text = Cells().Cell(Control->MapGet(1))->GetText();
  EXPECT_NE(text.find(" Тип = статик  IDO=1 DBV=1 Память = загружен; Статус/Уровень = базовое/0"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("IsUnOb=True"), std::string::npos);
}

// A record changed in place inside the cache keeps its new cells outside its piece; freeing the
// piece frees them too (LeakSanitizer reports them otherwise), and a record laid later at the same
// address does not inherit them.
TEST(CacheRecordTest, FreeingAPieceFreesTheCellsAddedInPlace) {
  TCache cache;
  cache.Init(0x4000, 0x1000, nullptr, nullptr);
  PCellTree source = MakeRecord(7, 1);
  bool inPool = true;
  const auto size = static_cast<std::int32_t>(CellTreePackedSize(source));
  PCellTree piece = cache.StoreTreeSized(inPool, source, size);
  ASSERT_TRUE(inPool);
  TRoute path = RouteFromArray({2, 3});
  SetCellAtPath(piece, path, StringToCell("строка, добавленная на месте"));
  EXPECT_GT(CellTreePackedSize(piece), static_cast<std::size_t>(size));
  cache.Free(piece);
  PCellTree again = cache.StoreTreeSized(inPool, source, size);
  EXPECT_EQ(again, piece);  // the same piece, reused
  EXPECT_EQ(CellTreePackedSize(again), static_cast<std::size_t>(size));
  EXPECT_EQ(GetCellAtPath(again, path), nullptr);
  cache.Free(again);
  FreeRoute(path);
  FreeCellTree(source);
  cache.Done();
}

// The cells added in place must not pile up while pieces are changed and freed over and over.
TEST(CacheRecordTest, ChangingPiecesInPlaceOverAndOverHoldsNoMemory) {
  TCache cache;
  cache.Init(0x4000, 0x1000, nullptr, nullptr);
  PCellTree source = MakeRecord(7, 1);
  const auto size = static_cast<std::int32_t>(CellTreePackedSize(source));
  TRoute path = RouteFromArray({2, 3});
  auto cycle = [&] {
    bool inPool = true;
    PCellTree piece = cache.StoreTreeSized(inPool, source, size);
    SetCellAtPath(piece, path, StringToCell("строка, добавленная на месте"));
    cache.Free(piece);
  };
  for (int i = 0; i < 10; ++i) cycle();  // containers reach their working size
  const std::size_t before = AllocatedBytes();
  for (int i = 0; i < 500; ++i) cycle();
  const std::size_t after = AllocatedBytes();
  EXPECT_LT(after, before + 4096) << "grew by " << (after - before);
  FreeRoute(path);
  FreeCellTree(source);
  cache.Done();
}

TEST(CacheRecordTest, ReleasingOutsideCellsLeavesTheBlock) {
  PCellTree tree = MakeRecord(3, 5);
  TRoute path = RouteFromArray({4});
  SetCellAtPath(tree, path, IntegerToCell(9));
  ReleaseCellTreeOutsideCells(tree);
  ReleaseCellTreeOutsideCells(nullptr);
  // The block is still the caller's and still whole up to its own cells.
  EXPECT_EQ(CustomObjGetID(tree), 3u);
  std::free(tree);
  FreeRoute(path);
}

}  // namespace
}  // namespace kr::test
