#include "storage/enterprise/write_manager.h"

#include <thread>

#include "foundation/base/errors.h"
#include "storage/store/memory_store.h"
#include "storage/store/standard_store.h"

namespace kr {

namespace {

const TSysLog& WriteManagerLog() {
  static const TSysLog log{std::string(kWriteManagerLogName)};
  return log;
}

void LogQuietly(const TSysLog& log, std::string_view text) {
  try {
    log.Write(text);
  } catch (...) {
  }
}

// The store keeps the transaction to re-execute to its subclasses; the service control reads it
// through the store's own member.
struct THotPointReader : TCustomKRStore {
  static PConstCellTree Read(TCustomKRStore& store) {
    return (store.*(&THotPointReader::GetHotPointTransaction))();
  }
};

}  // namespace

// --- Write manager ------------------------------------------------------------------------------

class TWriteManager::TWriterThread final : public plat::TThread {
 public:
  explicit TWriterThread(TWriteManager& manager) : Manager_(manager) {}
  ~TWriterThread() override = default;

 protected:
  void Execute() override { Manager_.ThreadProc(); }

 private:
  TWriteManager& Manager_;
};

TWriteManager::TWriteManager(TServiceControl* control) : TWriteManagerCustom(control) {}

TWriteManager::~TWriteManager() {
  if (Thread_) {
    try {
      StopThread();
    } catch (...) {
    }
  }
}

void TWriteManager::StartThread() {
  if (Running.load() || Thread_)
    RaiseServiceError(Control, "", kSrvErrWriteManager, true, false, true);
  WriteCount = CreateCounter("Write Operation Count", kWriteManagerCounterGroup, 0);
  WriteSize = CreateCounter("Writed Total Size", kWriteManagerCounterGroup, 0);
  // The event lives as long as the manager: absorbing threads may kick it at any time.
  if (!WakeEvent) WakeEvent = std::make_unique<plat::TEvent>(false, true);
  WakeEvent->SetEvent();  // the first pass runs at once
  try {
    Thread_.reset(new TWriterThread(*this));
    Thread_->Start();
  } catch (...) {
    Thread_.reset();
    throw;
  }
  if (!Thread_) RaiseServiceError(Control, "", kSrvErrWriteManager, true, false, true);
  while (!Alive.load()) std::this_thread::yield();
  // Not idle: the thread takes the access-table lock, and Linux lifts no thread that holds a
  // lock, so an idle thread that lost its core inside the lock to busy readers stalled the
  // writer and every reader for many milliseconds at a time (the writer beside 8 readers fell
  // to a tenth of its commits). It sleeps whenever the queue is written, so it takes little.
  Thread_->SetPriority(plat::tpNormal);
  ThreadId = Thread_->ThreadID();
  LogQuietly(WriteManagerLog(), "Поток записи=" + std::to_string(ThreadId));
}

void TWriteManager::StopThread() {
  Running.store(0);
  if (!Thread_) return;
  if (Alive.load()) WakeEvent->SetEvent();
  const plat::TWaitResult result = Thread_->WaitFor(plat::INFINITE);
  Thread_.reset();
  WriteCount.reset();
  WriteSize.reset();
  if (result != plat::wrSignaled)
    ServiceNotice(Control, "Ошибка завершения менеджера записи!", true, false);
}

void TWriteManager::Kick() {
  if (!Alive.load() || !WakeEvent) {
    ServiceNotice(Control, "Внимание! Поток записи не работает!", true, false);
    return;
  }
  WakeEvent->SetEvent();
}

void TWriteManager::ThreadProc() {
  Running.store(1);
  Alive.store(1);
  try {
    for (;;) {
      if (WakeEvent->WaitFor(plat::INFINITE) != plat::wrSignaled) break;
      // The stop is read before the pass, not after it: a version absorbed after the pass took
      // the queue's head (its kick lost to the stop) would otherwise be left unwritten. A stop
      // asked after this read wakes the thread for one more pass.
      const bool stopping = Running.load() == 0;
      while (WriteBatch()) {
      }
      if (PassDoneHook) PassDoneHook();
      if (!stopping) continue;
      TStateTable& table = *Control->StateTable;
      {
        TReentrantGuard lock(Control->AccessTable->Mutex);
        if (table.Queue.HeadDiffersFromTail())
          LogQuietly(WriteManagerLog(), "Остановка сервиса с не закрытыми состояниями");
      }
      break;
    }
  } catch (const std::exception& e) {
    LogQuietly(WriteManagerLog(), std::string("Поток записи остановлен ошибкой: ") + e.what());
  } catch (...) {
  }
  Alive.store(0);
}

bool TWriteManager::WriteBatch() {
  // The absorbed cells at the head of the queue are taken in one turn of the locks, written with
  // no lock held, and marked stored in one more turn: every turn of the access-table lock makes
  // the readers wait, so the thread takes as few as it can.
  constexpr std::size_t kBatch = 64;
  TWriteQueue::TTaken batch[kBatch];
  bool progress = false;
  TWriteQueue& queue = Control->StateTable->Queue;
  const std::size_t count = queue.Take(batch, kBatch, progress);
  for (std::size_t i = 0; i < count; ++i) {
    const TWriteQueue::TTaken& p = batch[i];
    if (p.Deleted)
      Control->DeleteObject(p.Id);
    else
      Control->WriteObject(p.Id, p.Record);
    WriteCount->Add(1);
    WriteSize->Add(static_cast<std::int32_t>(CellTreePackedSize(p.Record)));
  }
  queue.MarkStored(batch, count);
  return progress;
}

// --- Service control ----------------------------------------------------------------------------

TServiceControl::TServiceControl()
    : Cache(std::make_unique<TCache>()),
      AccessTable(std::make_unique<TControlAccessTable>()),
      IdMap(std::make_unique<TDAT>()),
      WriteManager(std::make_unique<TWriteManager>(this)),
      StateTable(std::make_unique<TStateTable>()) {}

TServiceControl::~TServiceControl() {
  if (Opened) {
    try {
      Close(false);
    } catch (const std::exception& e) {
      LogQuietly(ControlAccessLog(), std::string("Ошибка закрытия сервиса: ") + e.what());
    } catch (...) {
    }
  }
  WriteManager.reset();
  StateTable.reset();
  AccessTable.reset();
  IdMap.reset();
  Cache.reset();
  Store.reset();
}

std::unique_ptr<TCustomKRStore> TServiceControl::MakeStore(const TKRSParams& params) {
  if (Params().UseMemoryStore) return std::make_unique<TMemoryKRStore>(params);
  return std::make_unique<TStandartKRStore>(params);
}

void TServiceControl::Init(TObjServParams& params) {
  if (Initialised) ServiceNotice(this, "Cant Init not Uninited service!", true, false);
  Params_ = &params;
  OpenStore();
  Initialised = 1;
  Sound.store(1);
}

void TServiceControl::OpenStore() {
  Store = MakeStore(StoreParamsOf(Params()));
  Store->InitStore(false);
  Store->StartStore();
  IdMap->Init();
  // The state table counts its records in 16 bits.
  StateTable->Init(static_cast<std::uint16_t>(Params().SessionCount), this);
  AccessTable->Init(Params().CellTableSize, this);
  Cache->Init(Params().CacheSize, Params().CacheStaticObjMaxSize,
              &TControlAccessTable::TryFreeMemoryForCache, AccessTable.get());
  WriteManager->StartThread();
  Opened = 1;
}

void TServiceControl::Close(bool erase) {
  Opened = 0;
  WriteManager->StopThread();
  StateTable->Close();
  AccessTable->UnloadAll();
  IdMap->ReportLeftovers();
  AccessTable->Shutdown();
  IdMap->Clear();
  Cache->Done();
  if (Store) {
    try {
      Store->ShutdownStore();
    } catch (...) {
      // A store that failed a write has let its files go without writing (its next start
      // rebuilds from what is on disk); it is freed all the same, so that the service can be
      // opened again, and the error goes on.
      if (Store->Failure().empty()) throw;
      LogQuietly(ControlAccessLog(), "Хранилище закрыто после ошибки записи: " + Store->Failure());
      Store->CloseStore();
      Store.reset();
      Initialised = 0;
      throw;
    }
    Store->CloseStore();
    if (erase) Store->EraseAll();
    Store.reset();
  }
  Initialised = 0;
}

void TServiceControl::Shutdown(bool flag) {
  if (Opened) Close(false);
}

void TServiceControl::ResetStore() {
  Close(true);
  OpenStore();
}

std::uint32_t TServiceControl::GetDBVersion() {
  std::lock_guard lock(StoreMutex_);
  return Store->DBVersionByStart();
}

TObjId TServiceControl::GetNextObjectId() {
  std::lock_guard lock(StoreMutex_);
  return Store->NextObjectId();
}

TObjId TServiceControl::GetNextListId() {
  std::lock_guard lock(StoreMutex_);
  return Store->NextListId();
}

TObjId TServiceControl::NewObjectId() {
  std::lock_guard lock(StoreMutex_);
  return Store->NewObjectId();
}

TObjId TServiceControl::NewListId() {
  std::lock_guard lock(StoreMutex_);
  return Store->NewListId();
}

void TServiceControl::SetDBVersion(std::uint32_t version) {
  std::lock_guard lock(StoreMutex_);
  Store->SetDBVersionByStart(version);
}

bool TServiceControl::StoreHasObject(TObjId id) {
  std::lock_guard lock(StoreMutex_);
  return Store->ObjExists(id);
}

PCellTree TServiceControl::ReadObject(TObjId id) {
  std::lock_guard lock(StoreMutex_);
  return Store->ObjRead(id);
}

void TServiceControl::WriteObject(TObjId id, PConstCellTree record) {
  std::lock_guard lock(StoreMutex_);
  Store->ObjWrite(id, record);
}

void TServiceControl::DeleteObject(TObjId id) {
  std::lock_guard lock(StoreMutex_);
  Store->ObjDelete(id);
}

void TServiceControl::StoreTransaction(std::int32_t number, PCellTree record) {
  std::lock_guard lock(StoreMutex_);
  Store->CommitTransaction(static_cast<std::uint32_t>(number), record, true);
}

PCellTree TServiceControl::LastTransaction() {
  std::lock_guard lock(StoreMutex_);
  return Store->LastTransaction();
}

std::uint32_t TServiceControl::LastTransactionNo() {
  std::lock_guard lock(StoreMutex_);
  return Store->LastTransactionNo();
}

PCellTree TServiceControl::FindTransaction(std::uint32_t number) {
  std::lock_guard lock(StoreMutex_);
  return Store->LookupTransaction(number);
}

PConstCellTree TServiceControl::HotTransaction() {
  std::lock_guard lock(StoreMutex_);
  return THotPointReader::Read(*Store);
}

std::uint32_t TServiceControl::HotTransactionNo() {
  std::lock_guard lock(StoreMutex_);
  return Store->HotPointTransactionNo();
}

std::uint32_t TServiceControl::HotLastNo() {
  std::lock_guard lock(StoreMutex_);
  return Store->HotPointLastNo();
}

std::uint32_t TServiceControl::ReexecLast() {
  std::lock_guard lock(StoreMutex_);
  return Store->GetReexecLast();
}

std::uint32_t TServiceControl::ReexecFirst() {
  std::lock_guard lock(StoreMutex_);
  return Store->GetReexecFirst();
}

bool TServiceControl::ReexecStep() {
  std::lock_guard lock(StoreMutex_);
  return Store->ReexecStep();
}

bool TServiceControl::InReexecMode() {
  std::lock_guard lock(StoreMutex_);
  return Store->State() == TCustomKRStore::kReexecuting;
}

bool TServiceControl::OptimizerWanted() {
  std::lock_guard lock(StoreMutex_);
  return Store->OptimizerWanted();
}

void TServiceControl::EnableOptimizer() {
  std::lock_guard lock(StoreMutex_);
  Store->EnableOptimizer();
}

void TServiceControl::DisableOptimizer() {
  std::lock_guard lock(StoreMutex_);
  Store->DisableOptimizer();
}

void TServiceControl::CheckPoint(const std::string& comment, std::int32_t number) {
  std::lock_guard lock(StoreMutex_);
  Store->CreateCheckPoint(comment, number);
}

}  // namespace kr
