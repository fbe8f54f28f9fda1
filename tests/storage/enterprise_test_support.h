// Test support for the enterprise object service: a memory store that records what the write
// manager does to it, a service control over that store with small tables, and object records
// carrying one integer payload.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/route.h"
#include "storage/enterprise/enterprise_service.h"
#include "storage/store/memory_store.h"
#include "storage/service/object_service.h"
#include "storage/enterprise/write_manager.h"
#include "support/wait_until.h"

namespace kr::test {

// An object record: the 32-byte header with the id, and the payload as an INT cell at slot 1.
inline PCellTree MakeRecord(TObjId id, std::int32_t payload) {
  PCellTree record = NewObjHeaderCell();
  SetObjHeaderWord(record, kObjHeaderIdOffset, id);
  TRoute path = RouteFromArray({1});
  SetCellAtPath(record, path, IntegerToCell(payload));
  FreeRoute(path);
  return record;
}

inline std::int32_t PayloadOf(PConstCellTree record) {
  TRoute path = RouteFromArray({1});
  PConstCell cell = GetCellAtPath(record, path);
  FreeRoute(path);
  return cell ? CellToInteger(cell) : -1;
}

// A memory store that counts and records writes and deletes (under its own lock: the write
// manager's thread writes while the test reads).
class TSpyStore : public TMemoryKRStore {
 public:
  explicit TSpyStore(const TKRSParams& params) : TMemoryKRStore(params) {}

  void ObjDelete(TObjId id) override {
    {
      std::lock_guard lock(Mutex);
      Deletes.push_back(id);
    }
    TMemoryKRStore::ObjDelete(id);
  }

  std::vector<std::pair<TObjId, std::int32_t>> WritesCopy() {
    std::lock_guard lock(Mutex);
    return Writes;
  }
  std::vector<TObjId> DeletesCopy() {
    std::lock_guard lock(Mutex);
    return Deletes;
  }

  std::mutex Mutex;
  std::vector<std::pair<TObjId, std::int32_t>> Writes;  // id, payload
  std::vector<TObjId> Deletes;
  // Run by the writing thread before each write, with no lock held; set before the first write.
  std::function<void()> BeforeWrite;

 protected:
  void DoObjWrite(TObjId id, PConstCellTree tree) override {
    if (BeforeWrite) BeforeWrite();
    {
      std::lock_guard lock(Mutex);
      Writes.emplace_back(id, PayloadOf(tree));
    }
    TMemoryKRStore::DoObjWrite(id, tree);
  }
};

// A control over a spy store (the standard store's files are not needed to test the engine).
class TTestControl : public TServiceControl {
 public:
  TSpyStore* Spy = nullptr;
  TObjId FirstObjectId = 1000;  // above the ids the tests write directly
  TObjId FirstListId = kFirstListId;

 protected:
  std::unique_ptr<TCustomKRStore> MakeStore(const TKRSParams& params) override {
    auto store = std::make_unique<TSpyStore>(params);
    store->SetNextIds(FirstObjectId, FirstListId);
    Spy = store.get();
    return store;
  }
};

inline TObjServParams SmallParams() {
  TObjServParams p;
  p.WaitGetObject = 20;
  p.WaitOpenSession = 20;
  p.WaitCloseTS = 20;
  p.CacheSize = 0x10000;
  p.CacheStaticObjMaxSize = 0x2000;
  p.CellTableSize = 64;
  p.SessionCount = 5;
  p.UseMemoryStore = 1;
  p.RollBackPointFrequency = 0;
  return p;
}

// The parameters of a whole enterprise object service with the small tables above, over a
// memory store, with short retries.
inline std::unique_ptr<TObjServParams> SmallObjServParams() {
  auto p = std::make_unique<TObjServParams>(SmallParams());
  p->CellTryCount = 3;
  p->CellTryPause = 1;
  p->OpenTryCount = 3;
  return p;
}

// A control opened over a spy store with small tables.
class EnterpriseControlTest : public ::testing::Test {
 protected:
  void SetUp() override { Open(SmallParams()); }
  // Closing checks that every edition reached the store and every cell was given back. Stopping
  // the write thread writes every absorbed edition before it returns, so nothing is waited for.
  void TearDown() override {
    if (Control && Control->Opened) {
      Control->WriteManager->StopThread();
      EXPECT_TRUE(AllCellsInChains());
      EXPECT_NO_THROW(Control->Close(false));
      EXPECT_EQ(Control->AccessTable->Count, 0);
    }
  }

  // The control reads the fixture's copy of the parameters.
  void Open(const TObjServParams& params) {
    Params = params;
    Control = std::make_unique<TTestControl>();
    Control->Init(Params);
  }

  TStateTable& Table() { return *Control->StateTable; }

  // Every cell lies in the free chain or in an unused chain: nothing is held or lost.
  bool AllCellsInChains() {
    TControlAccessTable& cells = *Control->AccessTable;
    TReentrantGuard lock(cells.Mutex);
    return cells.Count ==
           cells.FreeCells->Count + cells.UnusedCells->Count + cells.UnusedObjects->Count + 1;
  }
  TControlAccessTable& Cells() { return *Control->AccessTable; }

  // Writes the objects with their payloads in one applied write state.
  void Commit(std::initializer_list<std::pair<TObjId, std::int32_t>> objects) {
    TWriteState writer(Control.get());
    for (const auto& [id, payload] : objects) writer.ObjPut(id, MakeRecord(id, payload), false);
    writer.Apply();
  }

  // The payload of the object as the state sees it (-1 when it has none).
  static std::int32_t Read(TState& state, TObjId id) {
    TObjAccess* cell = state.ObjGet(id);
    if (!cell) return -1;
    PConstCellTree record = cell->GetObject();
    const std::int32_t payload = record ? PayloadOf(record) : -1;
    cell->Release();
    return payload;
  }

  // The store's record of the object, read through the control's store lock.
  std::int32_t Stored(TObjId id) {
    if (!Control->StoreHasObject(id)) return -1;
    PCellTree record = Control->ReadObject(id);
    const std::int32_t payload = record ? PayloadOf(record) : -1;
    FreeCellTree(record);
    return payload;
  }

  TObjServParams Params;
  std::unique_ptr<TTestControl> Control;
};

}  // namespace kr::test
