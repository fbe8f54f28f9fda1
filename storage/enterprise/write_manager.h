// The service control of the enterprise object service and its write manager.
//
// TServiceControl owns everything the service runs on: the store (standard or memory), the
// identifier map, the memory cache, the access table, the state table and the write manager. It
// opens them in that order and closes them in reverse, and it is the one place through which the
// states reach the store. Store calls are serialised by the control's store lock, a leaf lock
// taken after every other and never held while another is taken.
//
// The write manager is a thread at normal priority (it takes the access-table lock and must not
// lose its core inside it) that writes applied editions into the store. It is woken whenever old
// versions are absorbed and writes the write queue from its head as far as the absorbed editions
// go; it never writes an edition that readers of an older version may still need, and it skips
// editions that a newer applied edition replaces.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/jobs/sys_log.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "storage/enterprise/access_table.h"
#include "storage/base/counters_chains.h"
#include "storage/enterprise/memory_cache.h"
#include "storage/service/object_service.h"
#include "storage/enterprise/state_table.h"
#include "storage/store/store_interface.h"

namespace kr {

inline constexpr std::string_view kWriteManagerLogName = "WriteManager_new";
inline constexpr std::string_view kServiceControlLogName = "Control Service";
inline constexpr std::string_view kWriteManagerCounterGroup = "WriteManager";

class TServiceControl;

class TWriteManagerCustom : public TObject {
 public:
  explicit TWriteManagerCustom(TServiceControl* control) : Control(control) {}
  virtual void StartThread() {}
  virtual void StopThread() {}
  virtual void Kick() {}

  TServiceControl* Control;
};

class TWriteManager final : public TWriteManagerCustom {
 public:
  explicit TWriteManager(TServiceControl* control);
  ~TWriteManager() override;

  // Starts the thread (a second start without a stop raises code 2) and waits until it runs.
  void StartThread() override;
  // Asks the thread to end once the queue is written as far as the versions absorbed before the
  // call go; waits for it.
  void StopThread() override;
  // Wakes the thread; a thread that is not alive is reported and raised.
  void Kick() override;
  bool IsAlive() const { return Alive.load() != 0; }

  std::atomic<std::uint8_t> Running{0};
  std::unique_ptr<plat::TEvent> WakeEvent;
  std::uint32_t ThreadId = 0;
  std::atomic<std::uint8_t> Alive{0};
  std::unique_ptr<TCounter> WriteCount;  // "Write Operation Count"
  std::unique_ptr<TCounter> WriteSize;   // "Writed Total Size"
  // Run by the thread after each pass over the queue, before it acts on a stop; set only while
  // the thread is stopped. Tests hold the thread there to ask for a stop in between.
  std::function<void()> PassDoneHook;

 private:
  class TWriterThread;
  void ThreadProc();
  // Writes the absorbed cells at the queue's head; false when nothing was taken from the queue.
  bool WriteBatch();

  plat::TThreadPtr<TWriterThread> Thread_;
};

class TServiceControl : public TCustomServiceControl {
 public:
  TServiceControl();
  ~TServiceControl() override;
  TServiceControl(const TServiceControl&) = delete;
  TServiceControl& operator=(const TServiceControl&) = delete;

  // Opens with the parameter set of the service (not owned; it outlives the control and is read
  // where the control needs a figure); a second Init before a close raises.
  void Init(TObjServParams& params);
  // Makes, initialises and starts the store, then the map, the tables, the cache and the thread.
  void OpenStore();
  // Stops the thread, closes the state table (raising while states are open), unloads the cells,
  // closes the cache and the store; with `erase` the store's files are removed.
  void Close(bool erase);
  void Shutdown(bool flag);
  // Closes erasing everything and opens an empty store.
  void ResetStore();

  // Store access (under the store lock).
  std::uint32_t GetDBVersion();
  TObjId GetNextObjectId();
  TObjId GetNextListId();
  TObjId NewObjectId();
  TObjId NewListId();
  void SetDBVersion(std::uint32_t version);
  bool StoreHasObject(TObjId id);
  PCellTree ReadObject(TObjId id);
  void WriteObject(TObjId id, PConstCellTree record);
  void DeleteObject(TObjId id);
  void StoreTransaction(std::int32_t number, PCellTree record);
  PCellTree LastTransaction();
  std::uint32_t LastTransactionNo();
  PCellTree FindTransaction(std::uint32_t number);
  PConstCellTree HotTransaction();
  std::uint32_t HotTransactionNo();
  std::uint32_t HotLastNo();
  std::uint32_t ReexecLast();
  std::uint32_t ReexecFirst();
  bool ReexecStep();
  bool InReexecMode();
  bool OptimizerWanted();
  void EnableOptimizer();
  void DisableOptimizer();
  void CheckPoint(const std::string& comment, std::int32_t number);
  static bool IsListId(TObjId id) { return TCustomKRStore::IsListId(id); }
  static bool IsObjectId(TObjId id) { return TCustomKRStore::IsObjectId(id); }
  // The identifier map (caller holds the access-table lock).
  std::int32_t MapGet(TObjId id) { return IdMap->Get(id); }
  void MapPut(TObjId id, std::int32_t index) { IdMap->Put(id, index); }

  std::unique_ptr<TCache> Cache;
  std::unique_ptr<TControlAccessTable> AccessTable;
  std::unique_ptr<TDAT> IdMap;
  std::unique_ptr<TWriteManagerCustom> WriteManager;
  std::unique_ptr<TStateTable> StateTable;
  std::uint8_t Initialised = 0;
  std::uint8_t Opened = 0;
  std::unique_ptr<TCustomKRStore> Store;
  // The service's parameters; valid from Init on.
  TObjServParams& Params() { return *Params_; }

 protected:
  // The store to open: the memory store when asked for, else the standard store.
  virtual std::unique_ptr<TCustomKRStore> MakeStore(const TKRSParams& params);

 private:
  std::mutex StoreMutex_;
  TObjServParams* Params_ = nullptr;
};

}  // namespace kr
