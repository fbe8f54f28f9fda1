#include "storage/enterprise/write_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "enterprise_test_support.h"
#include "storage/enterprise/enterprise_service.h"
#include "support/text_print.h"

namespace kr::test {
namespace {

using WriteManagerTest = EnterpriseControlTest;

TEST_F(WriteManagerTest, SecondStartWithoutStopRaisesCode2) {
  try {
    Control->WriteManager->StartThread();
    ADD_FAILURE() << "started twice";
  } catch (const EKRService& e) {
    EXPECT_EQ(e.HelpContext, kSrvErrWriteManager);
  }
  // The running thread is untouched.
  Commit({{1, 10}});
  EXPECT_TRUE(WaitUntil([&] { return Stored(1) == 10; }));
}

TEST_F(WriteManagerTest, EditionsOfAVersionStillReadWaitForItsAbsorption) {
  Commit({{1, 10}});
  ASSERT_TRUE(WaitUntil([&] { return Stored(1) == 10; }));
  auto reader = std::make_unique<TReadState>(Control.get());
  Commit({{1, 11}});
  Control->WriteManager->Kick();
  // The queue's head belongs to a version the reader still holds off from absorption.
  {
    TReentrantGuard lock(Cells().Mutex);
    ASSERT_NE(Table().Queue.Head(), 0);
    EXPECT_EQ(Cells().Cell(Table().Queue.Head())->FStatus, casIntermediate);
  }
  EXPECT_EQ(Stored(1), 10);
  EXPECT_EQ(Read(*reader, 1), 10);
  reader.reset();
  EXPECT_TRUE(WaitUntil([&] { return Stored(1) == 11; }));
}

TEST_F(WriteManagerTest, OnlyTheNewerOfTwoAbsorbedEditionsIsWritten) {
  {
    // Holding the access-table lock keeps the thread from taking the queue's head meanwhile;
    // the write-open and state-table locks are taken first, in the order the service takes them.
    TTurnGuard writeOpen(Table().WriteOpen);
    TReentrantGuard tableLock(Table().Mutex);
    TReentrantGuard lock(Cells().Mutex);
    Commit({{1, 10}, {2, 20}});
    Commit({{1, 11}});
    EXPECT_EQ(Table().Count, 1);  // both versions absorbed
  }
  Control->WriteManager->Kick();
  ASSERT_TRUE(WaitUntil([&] { return Stored(1) == 11 && Stored(2) == 20; }));
  ASSERT_TRUE(WaitUntil([&] { return AllCellsInChains(); }));
  const auto writes = Control->Spy->WritesCopy();
  EXPECT_EQ(writes, (std::vector<std::pair<TObjId, std::int32_t>>{{2, 20}, {1, 11}}));
}

// The write thread has taken the last editions off the queue and is still writing them: a cell
// asked for on a full table waits for their cells to come back instead of failing at once.
TEST_F(WriteManagerTest, AFullTableWaitsForTheEditionsBeingWritten) {
  std::promise<void> open;
  std::shared_future<void> gate = open.get_future().share();
  std::atomic<bool> writing{false};
  Control->Spy->BeforeWrite = [&] {
    writing = true;
    gate.wait();
  };
  Commit({{1, 10}});
  ASSERT_TRUE(WaitUntil([&] { return writing.load(); }));
  std::vector<std::int32_t> taken;
  TReentrantGuard lock(Cells().Mutex);
  EXPECT_EQ(Table().Queue.Head(), 0);
  EXPECT_EQ(Table().Queue.InFlight(), 1u);
  while (Cells().FreeCells->Count >= 2) taken.push_back(Cells().GetFreeCell());
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    open.set_value();
  });
  std::int32_t cell = 0;
  EXPECT_NO_THROW(cell = Cells().GetFreeCell());
  opener.join();
  EXPECT_NE(cell, 0);
  if (cell != 0) taken.push_back(cell);
  for (std::int32_t index : taken) Cells().FreeCells->Push(static_cast<TChainItem>(index));
}

TEST_F(WriteManagerTest, DeletedObjectReachesTheStoreAsADelete) {
  Commit({{1, 10}, {2, 20}});
  {
    TWriteState writer(Control.get());
    writer.ObjDelete(2);
    writer.Apply();
  }
  ASSERT_TRUE(WaitUntil([&] { return Control->Spy->DeletesCopy().size() == 1; }));
  EXPECT_EQ(Control->Spy->DeletesCopy()[0], 2u);
  for (const auto& [id, payload] : Control->Spy->WritesCopy()) EXPECT_NE(payload, -1) << id;
}

TEST_F(WriteManagerTest, KickOnAStoppedManagerRaises) {
  Control->WriteManager->StopThread();
  EXPECT_THROW_MSG(Control->WriteManager->Kick(), EKRService, "Внимание! Поток записи не работает!");
  Control->WriteManager->StartThread();
  Commit({{1, 10}});
  EXPECT_TRUE(WaitUntil([&] { return Stored(1) == 10; }));
}

TEST_F(WriteManagerTest, StopWritesWhatIsAbsorbedBeforeTheThreadEnds) {
  {
    TReentrantGuard lock(Table().Mutex);
    for (TObjId id = 1; id <= 20; ++id) Commit({{id, static_cast<std::int32_t>(id)}});
  }
  Control->WriteManager->StopThread();
  EXPECT_EQ(Table().Queue.Head(), 0);
  for (TObjId id = 1; id <= 20; ++id) EXPECT_EQ(Stored(id), static_cast<std::int32_t>(id));
  Control->WriteManager->StartThread();
}

// The thread's last pass met the newest version not absorbed yet; the version is absorbed (its
// kick coming while the thread is still busy) and the stop asked before the thread looks at the
// stop: stopping still writes that version.
TEST_F(WriteManagerTest, StopWritesAVersionAbsorbedAfterTheLastPassMetIt) {
  auto& manager = static_cast<TWriteManager&>(*Control->WriteManager);
  manager.StopThread();
  std::atomic<bool> held{false};
  // Holds the first pass that ends before an unabsorbed head until the stop is asked.
  manager.PassDoneHook = [&] {
    if (held.load()) return;
    {
      TReentrantGuard lock(Cells().Mutex);
      const std::int32_t head = Table().Queue.Head();
      if (head == 0 || Cells().Cell(head)->FStatus != casIntermediate) return;
    }
    held.store(true);
    WaitUntil([&] { return manager.Running.load() == 0; });
  };
  manager.StartThread();
  auto reader = std::make_unique<TReadState>(Control.get());
  Commit({{1, 10}});  // kept from absorption by the reader
  manager.Kick();
  ASSERT_TRUE(WaitUntil([&] { return held.load(); }));
  reader.reset();  // absorbs the version and kicks the busy thread
  manager.StopThread();
  manager.PassDoneHook = nullptr;
  EXPECT_EQ(Stored(1), 10);
  {
    TReentrantGuard lock(Cells().Mutex);
    EXPECT_EQ(Table().Queue.Head(), 0);
  }
  manager.StartThread();
}

// A table full of applied editions that wait for the write manager: a change waits for them
// to be stored instead of failing (re-executed after a crash, a failed change would be counted
// and lost). A queue that cannot move (a reader still holds its version) fails the change.
TEST_F(WriteManagerTest, AChangeOnATableFullOfQueuedEditionsWaitsForTheirWrites) {
  // Objects first..first+count-1, each with payload `payload`, in one applied write state.
  const auto commitRun = [&](TObjId first, int count, std::int32_t payload) {
    TWriteState writer(Control.get());
    for (int i = 0; i < count; ++i) writer.ObjPut(first + i, MakeRecord(first + i, payload), false);
    writer.Apply();
  };
  constexpr int kRun = 20;  // two cells each (base and edition) of the table's 64
  auto reader = std::make_unique<TReadState>(Control.get());
  commitRun(1, kRun, 1);
  // The reader holds the first run in the queue: the second cannot find its cells.
  try {
    commitRun(101, kRun, 2);
    ADD_FAILURE() << "the second run found its cells";
  } catch (const EKRServiceHidden& e) {
    EXPECT_EQ(e.HelpContext, kSrvErrNoFreeCell);
  }
  // Again, while the reader lets go of its version a moment later.
  std::string failure;
  std::thread change([&] {
    try {
      commitRun(101, kRun, 3);
    } catch (const std::exception& e) {
      failure = e.what();
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  reader.reset();
  change.join();
  EXPECT_EQ("", failure);
  EXPECT_TRUE(WaitUntil([&] { return Stored(101 + kRun - 1) == 3 && Stored(kRun) == 1; }));
}

// A reader that finds the table full waits for the write manager with the access-table lock let
// go; meanwhile another thread loads the same object from the store. The waiting reader then
// uses that thread's cell: an object has one base cell, and the cell it found goes back.
TEST_F(WriteManagerTest, AReaderWaitingForACellUsesTheCellAnotherThreadLoadedMeanwhile) {
  constexpr TObjId kStored = 100;  // in the store only, not in the table
  std::vector<std::int32_t> taken;
  std::atomic<bool> armed{false};
  std::atomic<bool> loaded{false};
  TChainItem loadedCell = 0;
  // The other thread is the write manager's own, after a pass the waiting reader's kick made
  // (the hook is set while the thread is stopped).
  auto& manager = static_cast<TWriteManager&>(*Control->WriteManager);
  manager.StopThread();
  manager.PassDoneHook = [&] {
    if (!armed.load() || loaded.load()) return;
    {
      TReentrantGuard lock(Cells().Mutex);
      for (int i = 0; i < 3; ++i) {
        Cells().FreeCells->Push(static_cast<TChainItem>(taken.back()));
        taken.pop_back();
      }
    }
    TReadState other(Control.get());
    if (TObjAccess* cell = other.ObjGet(kStored)) {
      loadedCell = cell->GetIndex();
      cell->Release();
    }
    loaded = true;
  };
  manager.StartThread();
  Control->WriteObject(kStored, MakeRecord(kStored, 50));
  // The reader holds the run's editions in the queue: their cells do not come back.
  auto holder = std::make_unique<TReadState>(Control.get());
  {
    TWriteState writer(Control.get());
    for (TObjId id = 1; id <= 20; ++id) writer.ObjPut(id, MakeRecord(id, 1), false);
    writer.Apply();
  }
  bool full = false;
  {
    TReentrantGuard lock(Cells().Mutex);
    while (Cells().FreeCells->Count >= 2 || Cells().UnusedCells->Count > 0)
      taken.push_back(Cells().GetFreeCell());
    full = Cells().UnusedObjects->Count == 0 && Table().Queue.Head() != 0 && taken.size() >= 3;
  }
  EXPECT_TRUE(full);
  armed = full;
  TChainItem readCell = 0;
  std::int32_t payload = -1;
  try {
    TReadState reader(Control.get());
    if (TObjAccess* cell = reader.ObjGet(kStored)) {
      readCell = cell->GetIndex();
      payload = PayloadOf(cell->GetObject());
      cell->Release();
    }
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  EXPECT_TRUE(loaded.load());
  EXPECT_NE(0u, loadedCell);
  EXPECT_EQ(loadedCell, readCell);
  EXPECT_EQ(50, payload);
  manager.StopThread();
  manager.PassDoneHook = nullptr;
  {
    TReentrantGuard lock(Cells().Mutex);
    for (std::int32_t index : taken) Cells().FreeCells->Push(static_cast<TChainItem>(index));
  }
  holder.reset();
  manager.StartThread();
}

TEST_F(WriteManagerTest, ControlInitsOnceAndResetsToAnEmptyStore) {
  EXPECT_THROW_MSG(Control->Init(Params), EKRService, "Cant Init not Uninited service!");
  Commit({{1, 10}});
  ASSERT_TRUE(WaitUntil([&] { return Stored(1) == 10; }));
  Control->ResetStore();
  EXPECT_EQ(Stored(1), -1);
  TReadState reader(Control.get());
  EXPECT_EQ(Read(reader, 1), -1);
}

TEST_F(WriteManagerTest, ShutdownWithAnOpenStateFails) {
  auto reader = std::make_unique<TReadState>(Control.get());
  EXPECT_THROW_MSG(Control->Close(false), EKRService,
                   "Некоорректное завершение! Есть открытые состояния");
  reader.reset();
  Control.reset();  // the half-closed control is freed without further errors
}

// The control runs on the service's own parameter set: what the set says is what the control
// does, and a later change of a figure is seen at its next use.
TEST(ServiceParamsTest, TheControlReadsTheServiceParameterSet) {
  auto params = SmallObjServParams();
  params->SessionCount = 0x10007;  // the state table counts in 16 bits: 7 records
  params->CellTableSize = 12;
  TEnterpriseObjectService service(std::move(params));
  service.Start();
  TServiceControl& control = service.GetControl();
  EXPECT_EQ(&service.Params(), &control.Params());
  EXPECT_EQ(7, control.StateTable->Size);
  EXPECT_EQ(12, control.AccessTable->Count);
  service.Params().WaitOpenSession = 4321;
  EXPECT_EQ(4321, control.Params().WaitOpenSession);
  service.Shutdown(false);
}

}  // namespace
}  // namespace kr::test
