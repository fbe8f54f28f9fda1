#include "storage/enterprise/state_table.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <condition_variable>
#include <string>

#include "foundation/base/errors.h"
#include "foundation/files/engine_paths.h"
#include "foundation/base/utils.h"
#include "platform/datetime.h"
#include "platform/thread.h"
#include "storage/service/object_service.h"
#include "storage/enterprise/temp_states.h"
#include "storage/enterprise/write_manager.h"

namespace kr {

namespace {

void LogStateQuietly(std::string_view text) {
  try {
    AccessLog().Write(text);
  } catch (...) {
  }
}

std::string NumText(std::int64_t value) { return std::to_string(value); }

// Loads finished so far: a thread waiting for another's load sleeps until the count moves or
// its wait ends.
struct TLoadSignal {
  std::mutex Mutex;
  std::condition_variable Done;
  std::uint64_t Generation = 0;
};

TLoadSignal& LoadSignal() {
  static TLoadSignal signal;
  return signal;
}

void SignalLoadDone() {
  TLoadSignal& s = LoadSignal();
  {
    std::lock_guard lock(s.Mutex);
    ++s.Generation;
  }
  s.Done.notify_all();
}

std::uint64_t LoadGeneration() {
  TLoadSignal& s = LoadSignal();
  std::lock_guard lock(s.Mutex);
  return s.Generation;
}

void WaitLoadAfter(std::uint64_t generation, std::int32_t ms) {
  TLoadSignal& s = LoadSignal();
  std::unique_lock lock(s.Mutex);
  s.Done.wait_for(lock, std::chrono::milliseconds(ms > 0 ? ms : 0),
                  [&] { return s.Generation != generation; });
}

}  // namespace

bool RecordCarriesVersion(PConstCellTree record) {
  if (!record || CellSize(record) < 12) return false;
  const auto* p = reinterpret_cast<const std::uint8_t*>(record);
  const std::uint32_t userCell = CellSize(reinterpret_cast<PConstCell>(p + 8));
  return userCell >= 4 + kObjHeaderDBVOffset + 4 && 8 + std::uint64_t{userCell} <= CellSize(record);
}

// --- State table ------------------------------------------------------------------------------

TStateRecord& TStateRecord::operator=(const TStateRecord& other) {
  FirstCell = other.FirstCell;
  Users.store(other.Users.load());
  ObjBound = other.ObjBound;
  ListBound = other.ListBound;
  WriteState = other.WriteState;
  TempStates = other.TempStates;
  Version = other.Version;
  return *this;
}

TStateTable::TStateTable() = default;
TStateTable::~TStateTable() = default;

void TStateTable::Init(std::uint16_t size, TServiceControl* control) {
  if (size < 2) RaiseError("Размер таблицы состояний должен быть не меньше 2");
  Size = size;
  Control = control;
  Queue.Init(control);
  TransactWaitedCnt = 0;
  Absorbing = 0;
  Records.assign(static_cast<std::size_t>(size) + 1, TStateRecord{});
  Count = 1;
  BaseSID = CurrentSID = 1;
  WriteSID = 0;
  TStateRecord& first = Records[1];
  first.ObjBound = control->GetNextObjectId() - 1;
  first.ListBound = control->GetNextListId() + 1;
  first.Version = control->GetDBVersion();
  NotFullEvent.SetEvent();
}

TStateRecord& TStateTable::Record(std::int64_t sid) {
  if (sid < 1 || sid > Size || Records.empty())
    RaiseServiceError(Control,
                      NumText(plat::GetCurrentThreadId()) + ": Некорректный SID! = " + NumText(sid),
                      kSrvErrSID, true, false, true);
  return Records[static_cast<std::size_t>(sid)];
}

void TStateTable::Close() {
  if (Records.empty()) return;
  TReentrantGuard lock(Mutex);
  bool queued;
  {
    TReentrantGuard cellLock(Control->AccessTable->Mutex);
    queued = Queue.HeadDiffersFromTail();
  }
  const TStateRecord& base = Record(BaseSID);
  if (BaseSID != CurrentSID || base.Users != 0 || base.TempStates || base.WriteState ||
      WriteSID != 0 || queued)
    throw EKRService("Некоорректное завершение! Есть открытые состояния");
  Records.clear();
}

void TStateTable::Snapshot(TStateTableStatistic& statistic) {
  TReentrantGuard lock(Mutex);
  statistic.Count = Count;
  statistic.BaseSID = BaseSID;
  statistic.CurrentSID = CurrentSID;
  statistic.WriteSID = WriteSID;
  statistic.Records = Records;
  statistic.Absorbing = Absorbing;
  statistic.TransactWaitedCnt = TransactWaitedCnt;
}

void TStateTable::UpdateNotFull() {
  if (Count < Size)
    NotFullEvent.SetEvent();
  else
    NotFullEvent.ResetEvent();
}

// --- States -----------------------------------------------------------------------------------

TState::TState(TServiceControl* control) : TCustomTwoChain(0), Control(control) {
  if (!control) RaiseError("ASC = nil");
}

TState::~TState() = default;

TStateTable& TState::Table() { return *Control->StateTable; }
TControlAccessTable& TState::Cells() { return *Control->AccessTable; }

TChainItem TState::GetNext(TChainItem item) { return Cells().CellOf(item)->GetNext(); }
void TState::SetNext(TChainItem item, TChainItem next) { Cells().CellOf(item)->SetNext(next); }
TChainItem TState::GetPrev(TChainItem item) { return Cells().CellOf(item)->GetPrev(); }
void TState::SetPrev(TChainItem item, TChainItem prev) { Cells().CellOf(item)->SetPrev(prev); }

void TState::CloseIfRegistered() noexcept {
  try {
    TReentrantGuard lock(Table().Mutex);
    if (Registered) {
      Registered = 0;
      CloseState();
    }
  } catch (const std::exception& e) {
    LogStateQuietly(std::string("Ошибка закрытия состояния: ") + e.what());
  } catch (...) {
  }
}

void TState::LockTable() { Table().LockTable(); }
void TState::UnlockTable() { Table().UnlockTable(); }

TObjAccess* TState::GetFirstObjectCell(TObjId id, bool create) {
  TControlAccessTable& cells = Cells();
  if (std::int32_t index = Control->MapGet(id)) return cells.Cell(index);
  bool inStore;
  {
    // No store input or output under the access-table lock.
    TReentrantSuspend unlocked(cells.Mutex);
    inStore = Control->StoreHasObject(id);
  }
  if (std::int32_t index = Control->MapGet(id)) return cells.Cell(index);
  // GetFreeCell lets the lock go while it waits for the write manager to store queued cells:
  // another thread may give the object its base cell meanwhile. That cell stays the object's
  // only one, and the cell just taken goes back.
  const auto mappedMeanwhile = [&](std::int32_t taken) -> TObjAccess* {
    const std::int32_t index = Control->MapGet(id);
    if (index == 0) return nullptr;
    cells.FreeCells->Push(static_cast<TChainItem>(taken));
    return cells.Cell(index);
  };
  if (inStore) {
    const std::int32_t index = cells.GetFreeCell();
    if (TObjAccess* mapped = mappedMeanwhile(index)) return mapped;
    TStaticObjAccess* cell = cells.Cell(index);
    cell->FStatus = casBase;
    Control->MapPut(id, index);
    try {
      LoadObjectFromFile(id, cell);
    } catch (...) {
      if (Control->MapGet(id) == index) Control->MapPut(id, 0);
      cell->FStatus = casOutOfState;
      cells.FreeCells->Push(static_cast<TChainItem>(index));
      throw;
    }
    return cell;
  }
  if (!create) return nullptr;
  const std::int32_t index = cells.GetFreeCell();
  if (TObjAccess* mapped = mappedMeanwhile(index)) return mapped;
  TStaticObjAccess* cell = cells.Cell(index);
  cell->FOwner = 0;
  cell->FStatus = casBase;
  cell->FMemory = camNotLoaded;
  cell->FisStored = 1;
  cell->FA = id;
  Control->MapPut(id, index);
  return cell;
}

TObjAccess* TState::GetVisibleEdition(TObjAccess* cell) {
  TObjAccess* edition = cell;
  while (TObjAccess* next = edition->NextCell()) {
    if (next->GetStatus() != casModification) {
      if (static_cast<TStaticObjAccess*>(next)->GetDBV() > Version) break;
    } else if (!SeesModifications() || next->GetLevel() > Level) {
      break;
    }
    edition = next;
  }
  return edition;
}

void TState::LoadObjectFromFile(TObjId id, TStaticObjAccess* cell) {
  TControlAccessTable& cells = Cells();
  cell->FreeAttached();
  const std::uint8_t savedMemory = cell->FMemory;
  cell->FMemory = camLoading;
  cell->CountInc();
  PCellTree record = nullptr;
  try {
    {
      TReentrantSuspend unlocked(cells.Mutex);
      record = Control->ReadObject(id);
    }
    if (!record)
      RaiseError("по ido=" + NumText(id) + " из хранилища загружен nil ");
    TCache& cache = *Control->Cache;
    const auto size = static_cast<std::int32_t>(CellTreePackedSize(record));
    bool inPool = cell->FStatus != casModification && size <= cache.PoolLimit;
    PCellTree stored = cache.StoreTreeSized(inPool, record, size);
    FreeCellTree(record);
    cell->FCount = static_cast<std::uint16_t>(cell->FCount - 1);
    cell->FMemory = camAccess;
    cell->FisStored = 1;
    cell->FA = reinterpret_cast<std::uintptr_t>(stored);
  } catch (...) {
    FreeCellTree(record);
    cell->FMemory = savedMemory;
    cell->FCount = static_cast<std::uint16_t>(cell->FCount - 1);
    SignalLoadDone();
    throw;
  }
  SignalLoadDone();
}

void TState::CellToWorkCondition(TStaticObjAccess* cell) {
  TControlAccessTable& cells = Cells();
  // A loaded cell is usable as it is; anything else changes what readers see.
  if (cell->IsUnOb() || cell->FMemory == camAccess || cell->FMemory == camRedirect) return;
  cells.Mutex.ExcludeReaders();
  int waits = 0;
  std::chrono::steady_clock::time_point deadline;
  for (;;) {
    // An unused object is used where it is: it stays on its chain, and eviction passes over
    // cells in use.
    if (cell->IsUnOb()) return;
    if (cell->IsUnCl()) {
      cells.UnusedCells->Remove(static_cast<TChainItem>(cell->TableIndex));
      // A deletion has nothing to load (the store has dropped the object); it stays unloaded
      // with its version, for a new edition to replace (ObjPut of the identifier again).
      if (cell->FisDeleted) return;
      cell->FOwner = 0;
      LoadObjectFromFile(cell->GetIDO(), cell);
      return;
    }
    switch (cell->FMemory) {
      case camAccess:
      case camRedirect:
        return;
      case camNotLoaded: {
        if (cell->FisDeleted) return;  // a deletion has nothing to load
        const TObjId id = cell->GetIDO();
        bool inStore;
        // Held while the store answers, so that nobody frees the cell meanwhile.
        cell->FCount = static_cast<std::uint16_t>(cell->FCount + 1);
        {
          TReentrantSuspend unlocked(cells.Mutex);
          try {
            inStore = Control->StoreHasObject(id);
          } catch (...) {
            inStore = false;
          }
        }
        cell->FCount = static_cast<std::uint16_t>(cell->FCount - 1);
        if (cell->FMemory != camNotLoaded) continue;  // another thread got there first
        if (inStore) LoadObjectFromFile(id, cell);
        return;  // a placeholder of a new object stays unloaded
      }
      default: {  // loading in another thread
        // Ten waits of WaitGetObject ms at most; a load finishing anywhere ends a wait early, so
        // the limit is kept as a deadline.
        const auto now = std::chrono::steady_clock::now();
        if (waits == 0)
          deadline = now + std::chrono::milliseconds(10 * std::int64_t{std::max(0, Control->Params().WaitGetObject)});
        else if (now >= deadline)
          RaiseServiceError(Control, "Не дождались загрузки!", kSrvErrTimeout, false, true, true);
        ++waits;
        const std::uint64_t generation = LoadGeneration();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        cell->FCount = static_cast<std::uint16_t>(cell->FCount + 1);
        {
          TReentrantSuspend unlocked(cells.Mutex);
          WaitLoadAfter(generation, static_cast<std::int32_t>(std::min<std::int64_t>(
                                        left.count() + 1, Control->Params().WaitGetObject)));
        }
        cell->FCount = static_cast<std::uint16_t>(cell->FCount - 1);
        continue;
      }
    }
  }
}

TObjAccess* TState::FindObjectCell(TObjId id, bool create) {
  TObjAccess* base = GetFirstObjectCell(id, create);
  if (!base) return nullptr;
  return GetWorkObject(GetVisibleEdition(base));
}

TObjAccess* TState::FindExistingCell(TObjId id) {
  TObjAccess* base = GetFirstObjectCell(id, false);
  if (!base) return nullptr;
  TObjAccess* edition = GetVisibleEdition(base);
  // A deleted edition is where the object ends for this state: nothing is loaded or made for
  // it (its record may be gone from the store already).
  if (edition->DeletesObject()) return nullptr;
  if (!edition->IsDynamic()) {
    auto* cell = static_cast<TStaticObjAccess*>(edition);
    CellToWorkCondition(cell);
    // Nothing to load: the placeholder of an object that a newer version makes.
    if (cell->FMemory == camNotLoaded) return nullptr;
  }
  return GetWorkObject(edition);
}

TObjAccess* TState::ObjGet(TObjId id) {
  if (Level < 0) {
    // A reader first tries the edition where it lies, beside other readers.
    TObjAccess* cell;
    if (TryObjGetShared(id, cell)) return cell;
  }
  TReentrantGuard lock(Cells().Mutex);
  TObjAccess* cell = FindExistingCell(id);
  if (cell) cell->CountInc();
  return cell;
}

bool TState::TryObjGetShared(TObjId id, TObjAccess*& cell) {
  cell = nullptr;
  TControlAccessTable& cells = Cells();
  TSharedEntry shared(cells.Mutex);
  if (!shared.Entered()) return false;
  const std::int32_t index = Control->MapGet(id);
  if (index == 0) return false;
  TStaticObjAccess* base = cells.Cell(index);
  if (base->FMemory == camLoading) return false;
  auto* edition = static_cast<TStaticObjAccess*>(GetVisibleEdition(base));
  const std::uint8_t status = edition->GetStatus();
  if (status != casBase && status != casIntermediate) return false;
  // Base and intermediate editions keep their flag while readers can meet them.
  if (edition->FisDeleted) return true;
  if (!edition->TryUseShared()) return false;
  cell = edition;
  return true;
}

bool TState::ObjExists(TObjId id) {
  TReentrantGuard lock(Cells().Mutex);
  TObjAccess* cell = FindExistingCell(id);
  if (!cell) return false;
  // Finding made the cell usable (taken off the unused chains, or made in the state); with no
  // user it goes back where it belongs.
  if (cell->GetCount() == 0) cell->TryRelease();
  return true;
}

void TState::ExternalDBVersionset(std::uint32_t version) {
  if (version == Version) return;
  TReentrantGuard lock(Table().Mutex);
  LogStateQuietly("Внимание! Внешнее присвоение номера состояния. Скорее всего, это исправление ошибки.");
  LogStateQuietly("Текущее=" + NumText(Version) + ", Новое=" + NumText(version));
  Version = version;
  Table().Record(SID).Version = version;
}

void TState::AbsorpOldStates() {
  TStateTable& table = Table();
  if (table.Absorbing) return;
  table.Absorbing = 1;
  struct TReset {
    std::uint8_t& Flag;
    ~TReset() { Flag = 0; }
  } reset{table.Absorbing};
  bool absorbed = false;
  while (table.Record(table.BaseSID).Users == 0 && table.Count != 1) {
    TStateRecord& base = table.Record(table.BaseSID);
    if (base.TempStates) {
      if (!WaitTempStates(base)) break;
      continue;  // the table may have changed while it waited
    }
    const std::uint16_t next = table.NextSID(table.BaseSID);
    TStateRecord& record = table.Record(next);
    table.Queue.Absorb(record.FirstCell, record.Version);
    table.BaseSID = next;
    table.Count = static_cast<std::uint16_t>(table.Count - 1);
    table.UpdateNotFull();
    absorbed = true;
  }
  if (absorbed && Control->WriteManager) {
    try {
      Control->WriteManager->Kick();
    } catch (...) {
      // Kick has reported it; the editions wait for the next start.
    }
  }
}

bool TState::WaitTempStates(TStateRecord& base) {
  TStateTable& table = Table();
  if (table.Count + 1 < table.Size) return false;
  TSignalList* list = base.TempStates;
  list->IncWaiters();
  plat::TWaitResult result;
  {
    TReentrantSuspend unlocked(table.Mutex);
    result = list->WaitSignal(static_cast<std::uint32_t>(Control->Params().WaitCloseTS));
  }
  if (result != plat::wrSignaled && result != plat::wrTimeout) {
    list->DecWaiters();
    return false;
  }
  while (list->Count() > 0) {
    auto* temp = static_cast<TTempState*>(list->Get(0));
    if (temp->LockCount != 0) {
      list->DecWaiters();
      return false;
    }
    try {
      temp->CloseTemp();
    } catch (...) {
      // A state that cannot be closed keeps its version.
      if (list->IndexOf(temp) >= 0) {
        list->DecWaiters();
        return false;
      }
    }
  }
  list->DecWaiters();
  delete list;
  base.TempStates = nullptr;
  return true;
}

void TState::DumpToFiles() {
  std::string stamp = plat::FormatDateTime("hh:nn:ss", plat::Now());
  std::string folder = "c:\\States\\" + ReplaceInvalidFileNameChars(stamp, '_');
  for (TObjId id = 1; id <= ObjIdBound && id < kFirstListIdBound; ++id) {
    try {
      TObjAccess* cell = ObjGet(id);
      if (!cell) continue;
      struct TRelease {
        TObjAccess* Cell;
        ~TRelease() {
          try {
            Cell->Release();
          } catch (...) {
          }
        }
      } release{cell};
      PConstCellTree record = cell->GetObject();
      if (record) SaveCellTreeToFile(record, folder + "\\" + NumText(id) + ".kro");
    } catch (...) {
    }
  }
}

// --- Read state --------------------------------------------------------------------------------

TReadState::TReadState(TServiceControl* control) : TState(control) {
  OpenState();
  Registered = 1;
}

TReadState::~TReadState() {
  if (!Registered) return;
  try {
    CloseState();
  } catch (const std::exception& e) {
    LogStateQuietly(std::string("Ошибка закрытия состояния: ") + e.what());
  } catch (...) {
  }
}

void TReadState::OpenState() {
  TStateTable& table = Table();
  for (;;) {
    const std::uint16_t sid = table.CurrentSID.load();
    TStateRecord& record = table.Record(sid);
    record.Users.fetch_add(1);
    // Still the newest version once counted: absorption never takes the newest version, nor
    // one with users, so the record stays this version while the state holds it.
    if (table.CurrentSID.load() == sid) {
      SID = sid;
      ObjIdBound = SavedObjIdBound = record.ObjBound;
      ListIdBound = SavedListIdBound = record.ListBound;
      Version = record.Version;
      Level = -1;
      return;
    }
    // A newer version was published meanwhile: counted on an older one, which this count may
    // have kept from being absorbed.
    LeaveRecord(sid);
  }
}

void TReadState::CloseState() {
  Registered = 0;
  LeaveRecord(SID);
}

void TReadState::LeaveRecord(std::uint16_t sid) {
  TStateTable& table = Table();
  if (table.Record(sid).Users.fetch_sub(1) != 1) return;
  // The last user of the oldest version, while a newer one exists: it is absorbed now. A thread
  // absorbing at the same time either sees this count gone or has already moved BaseSID here.
  if (table.BaseSID.load() != sid || table.CurrentSID.load() == sid) return;
  TReentrantGuard lock(table.Mutex);
  AbsorpOldStates();
}

TObjAccess* TReadState::GetWorkObject(TObjAccess* cell) {
  CellToWorkCondition(static_cast<TStaticObjAccess*>(cell));
  return cell;
}

// --- Write states ------------------------------------------------------------------------------

void TCustomWriteState::Reset() {
  TReentrantGuard lock(Cells().Mutex);
  ResetModifications_NS();
}

void TCustomWriteState::ObjPut(TObjId id, PCellTree record, bool copy) {
  TCellTreeHolder taken(copy ? nullptr : record);
  if (id != CustomObjGetID(record)) RaiseError("IDO <> CustomObjGetID(Obj)");
  if (!RecordCarriesVersion(record))
    RaiseError("Запись объекта " + NumText(id) + " короче заголовка объекта");
  PutEdition(id, copy ? PackCellTree(record) : taken.release());
}

void TCustomWriteState::ObjPutPacked(TObjId id, TCellTreeHolder& record) {
  if (id != CustomObjGetID(record.get())) RaiseError("IDO <> CustomObjGetID(Obj)");
  if (!RecordCarriesVersion(record.get()))
    RaiseError("Запись объекта " + NumText(id) + " короче заголовка объекта");
  PutEdition(id, record);
}

TObjAccess* TCustomWriteState::PutEdition(TObjId id, PCellTree record) {
  TCellTreeHolder edition(record);
  return PutEdition(id, edition);
}

TObjAccess* TCustomWriteState::PutEdition(TObjId id, TCellTreeHolder& edition) {
  // A write state's new edition lies beyond every reader's version: readers go on beside the
  // holder while it is made and linked (TWriteState::GetWorkObject publishes it last), and the
  // steps that change what they see wait them out first. Temporary states take the lock whole.
  std::optional<TReentrantGuard> lock;
  if (dynamic_cast<TWriteState*>(this))
    lock.emplace(Cells().Mutex, TReentrantGuard::TBesideReaders{});
  else
    lock.emplace(Cells().Mutex);
  TObjAccess* cell = FindObjectCell(id, true);
  if (cell->GetMemory() == camRedirect)
    cell->PrevEditionCntDec(false);
  else if (cell->GetMemory() == camAccess && cell->GetA() != 0)
    Control->Cache->Free(reinterpret_cast<void*>(cell->GetA()));
  cell->SetA(reinterpret_cast<std::uintptr_t>(edition.release()));
  cell->SetMemory(camAccess);
  cell->SetDeleted(false);
  return cell;
}

void TCustomWriteState::ObjDelete(TObjId id) {
  TObjAccess* cell = ObjGet(id);
  if (!cell) RaiseError("Удаление несуществующего объекта " + NumText(id));
  try {
    cell->BeginModify();
    TReentrantGuard lock(Cells().Mutex);
    cell->SetDeleted(true);
  } catch (...) {
    cell->Release();
    throw;
  }
  cell->Release();
}

void TCustomWriteState::NestIn(TCustomWriteState* parent) {
  if (!parent) RaiseError("Родительское состояние не задано");
  if (parent->ChildState)
    ServiceNotice(Control, "Родительское состояние уже имеет вложенное!", true, false);
  if (parent->Level >= kMaxCellCount)
    ServiceNotice(Control, "Слишком много вложенных состояний!", true, false);
  parent->ChildState = this;
  ParentState = parent;
  Level = parent->Level + 1;
  SID = parent->SID;
  ObjIdBound = parent->ObjIdBound;
  ListIdBound = parent->ListIdBound;
  SavedObjIdBound = parent->SavedObjIdBound;
  SavedListIdBound = parent->SavedListIdBound;
  Version = parent->Version;
  Applied = 0;
}

TWriteState::TWriteState(TServiceControl* control) : TCustomWriteState(control) {
  TStateTable& table = Table();
  Level = 0;
  Applied = 1;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(std::max(0, Control->Params().WaitOpenSession));
  table.LockWriteOpen();
  try {
    TReentrantGuard lock(table.Mutex);
    if (table.Count >= table.Size) {
      LogStateQuietly(NumText(plat::GetCurrentThreadId()) + " Таблица состояний полна! всего=" +
                 NumText(table.Count) + " состояний. Начато ожидание!");
      while (table.Count >= table.Size) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        plat::TWaitResult result = plat::wrTimeout;
        if (left.count() > 0) {
          TReentrantSuspend unlocked(table.Mutex);
          result = table.NotFullEvent.WaitFor(static_cast<std::uint32_t>(left.count()));
        }
        if (result != plat::wrSignaled && table.Count >= table.Size) {
          LogStateQuietly(NumText(plat::GetCurrentThreadId()) + " Не дождались состояния записи!");
          RaiseServiceError(Control, "Открытие сессии записи - таймаут!", kSrvErrTimeout, false,
                            true, true);
        }
      }
      LogStateQuietly("Ожидание завершено");
    }
    Applied = 0;
    SID = table.NextSID(table.CurrentSID);
    table.WriteSID = SID;
    TStateRecord& record = table.Record(SID);
    // Added rather than set: a reader that is just finding out that it counted itself on an
    // old version (TReadState::OpenState) may still be counted here.
    record.Users.fetch_add(1);
    record.ObjBound = Control->GetNextObjectId() - 1;
    record.ListBound = Control->GetNextListId() + 1;
    ObjIdBound = SavedObjIdBound = record.ObjBound;
    ListIdBound = SavedListIdBound = record.ListBound;
    record.FirstCell = 0;
    record.WriteState = this;
    const std::uint32_t stored = Control->GetDBVersion();
    record.Version = stored == 0xFFFFFFFFu ? 1 : stored + 1;
    Version = record.Version;
    Registered = 1;
    HoldsWriteOpen_ = true;
  } catch (...) {
    table.UnlockWriteOpen();
    throw;
  }
}

TWriteState::TWriteState(TCustomWriteState* parent, TServiceControl* control)
    : TCustomWriteState(control) {
  TReentrantGuard lock(Table().Mutex);
  SetParent(parent);
  Registered = 1;
}

TWriteState::~TWriteState() { CloseIfRegistered(); }

void TWriteState::OpenState() { RaiseError("Не доступно"); }

TChainItem TWriteState::InsertNewCellToState() {
  const std::int32_t index = Cells().GetFreeCell();
  TStaticObjAccess* cell = Cells().Cell(index);
  cell->FisStored = 0;
  cell->FLevel = Level;
  cell->FStatus = casModification;
  cell->FMemory = camRedirect;
  cell->FCount = 0;
  cell->FOwner = reinterpret_cast<std::uintptr_t>(static_cast<TState*>(this));
  AddLast(static_cast<TChainItem>(index));
  return static_cast<TChainItem>(index);
}

void TWriteState::RemoveCellFromState(TObjAccess* cell) { Remove(cell->GetIndex()); }

TObjAccess* TWriteState::GetWorkObject(TObjAccess* cell) {
  auto* base = static_cast<TStaticObjAccess*>(cell);
  CellToWorkCondition(base);
  // The state's own edition changes in place, unseen by readers (its hold on the previous
  // edition ends by an atomic step, PrevEditionCntDec).
  if (cell->GetStatus() == casModification && cell->GetLevel() == Level) return cell;
  // The new edition's use of the base is taken before a cell is found for it: on a full table
  // the search evicts unused objects, and an unheld base is one of them (the new edition would
  // be made in the base's own cell and point back at itself). Readers count uses beside the
  // holder.
  base->CountStep(1);
  TChainItem item;
  try {
    item = InsertNewCellToState();
  } catch (...) {
    base->CountStep(-1);
    base->ReleaseIfUnheld();
    throw;
  }
  auto* edition = Cells().CellOf(item);
  if (edition == base)
    RaiseServiceError(Control, "Новая редакция заняла ячейку предыдущей! " + base->GetText(),
                      kSrvErrCellState, true, false, true);
  TObjAccess* next = cell->NextCell();
  // Inserted between two editions, the new one would be met by readers half linked.
  if (next) Cells().Mutex.ExcludeReaders();
  edition->FPE = base->TableIndex;
  if (next) {
    next->SetPE(item);
    edition->FNE = static_cast<std::int32_t>(next->GetIndex());
  }
  // Last: readers walking the chain meet the edition only now, whole (a modification, which
  // they pass by).
  base->PublishNE(static_cast<std::int32_t>(item));
  return edition;
}

void TWriteState::CloseState() {
  std::exception_ptr failure;
  if (ChildState) {
    TCustomWriteState* child = ChildState;
    if (child->Registered) {
      child->Registered = 0;
      try {
        child->CloseState();
      } catch (...) {
        failure = std::current_exception();
      }
    }
    ChildState = nullptr;
  }
  try {
    // An applied state has nothing to drop (ResetModifications_NS returns at once): closing it
    // takes no turn of the access-table lock, which would make every reader wait.
    if (!Applied) Reset();
  } catch (...) {
    if (!failure) failure = std::current_exception();
    OrphanCells();
  }
  DetachFromTable();
  if (failure) std::rethrow_exception(failure);
}

void TWriteState::OrphanCells() noexcept {
  try {
    TControlAccessTable& cells = Cells();
    TReentrantGuard lock(cells.Mutex);
    TChainItem item = First;
    TCustomTwoChain::Clear();
    while (item != 0) {
      TStaticObjAccess* cell = cells.CellOf(item);
      item = cell->GetNext();
      cell->FNext = cell->FPrev = 0;
      cell->FOwner = 0;
      // Out of every edition chain: no state sees the dropped change; the cell (and its hold on
      // the edition it reads through) ends with its last use.
      if (TStaticObjAccess* prev = cells.Cell(cell->FPE); prev && prev->FNE == cell->TableIndex)
        prev->FNE = cell->FNE;
      if (TStaticObjAccess* next = cells.Cell(cell->FNE)) next->FPE = cell->FPE;
      cell->FNE = 0;
      cell->FStatus = casOutOfState;
      cell->FisStored = 1;
      if (cell->FCount == 0) cell->TryRelease();
    }
  } catch (...) {
  }
}

void TWriteState::ResetModifications_NS() {
  if (Applied) return;
  TControlAccessTable& cells = Cells();
  // Every cell is checked before any is dropped, so that a refusal leaves the state whole.
  for (TChainItem item = First; item != 0; item = GetNext(item)) {
    TStaticObjAccess* cell = cells.CellOf(item);
    if (cell->FCount != 0)
      RaiseServiceError(Control, "Освобождение объект, у которого Count <> 0!", kSrvErrMemoryStatus,
                        true, false, true);
    if (cell->FMemory == camRedirect)
      RaiseServiceError(Control, "Освобождение объект, у которого Redirect!", kSrvErrMemoryStatus,
                        true, false, true);
    if (cell->FPE == 0)
      RaiseServiceError(Control,
                        "Освобождение объект, у которого не стоит указатель пред версии!",
                        kSrvErrMemoryStatus, true, false, true);
  }
  TChainItem item = First;
  Clear();
  while (item != 0) {
    TStaticObjAccess* cell = cells.CellOf(item);
    item = cell->GetNext();
    if (cell->FMemory == camAccess) {
      cell->FreeAttached();
      if (cell->FA != 0) Control->Cache->Free(reinterpret_cast<void*>(cell->FA));
      cell->FA = 0;
      cell->FMemory = camNotLoaded;
    }
    TStaticObjAccess* prev = cells.Cell(cell->FPE);
    prev->FNE = cell->FNE;
    if (TStaticObjAccess* next = cells.Cell(cell->FNE)) next->FPE = prev->TableIndex;
    cell->FOwner = 0;
    cells.FreeCells->Push(static_cast<TChainItem>(cell->TableIndex));
    if (prev->FCount == 0) prev->TryRelease();
  }
  ObjIdBound = SavedObjIdBound;
  ListIdBound = SavedListIdBound;
}

void TWriteState::DetachFromTable() {
  Registered = 0;
  if (ParentState) {
    if (ParentState->ChildState == this) ParentState->ChildState = nullptr;
    return;
  }
  TStateTable& table = Table();
  struct TWriteOpenRelease {
    TStateTable& Table;
    bool& Holds;
    ~TWriteOpenRelease() {
      if (Holds) {
        Holds = false;
        Table.UnlockWriteOpen();
      }
    }
  } release{table, HoldsWriteOpen_};
  TReentrantGuard lock(table.Mutex);
  if (Applied) table.CurrentSID = SID;
  table.WriteSID = 0;
  TStateRecord& record = table.Record(SID);
  record.WriteState = nullptr;
  record.Users.fetch_sub(1);
  AbsorpOldStates();
  table.UpdateNotFull();
}

void TWriteState::SetParent(TCustomWriteState* parent) {
  if (!dynamic_cast<TWriteState*>(parent))
    RaiseError("Состояние записи вкладывается только в состояние записи");
  NestIn(parent);
}

TObjId TWriteState::NewId(std::uint8_t kind) {
  switch (kind) {
    case kObjectIdKind:
      ObjIdBound = Control->NewObjectId();
      return ObjIdBound;
    case kListIdKind:
      ListIdBound = Control->NewListId();
      return ListIdBound;
    default:
      RaiseCaseOutOfRange("IT");
  }
}

void TWriteState::Apply() {
  if (Applied) return;
  TControlAccessTable& cells = Cells();
  TChainItem first;
  TChainItem last;
  {
    // An outermost state's editions become intermediate beside the readers: each is made whole
    // before its status says so (TWriteQueue::Enter), and the readers' versions are all older
    // than it. Making room in the cache waits them out (FreeMemoryForCache).
    TReentrantGuard lock(cells.Mutex, TReentrantGuard::TBesideReaders{});
    for (TChainItem item = First; item != 0; item = GetNext(item)) {
      TStaticObjAccess* cell = cells.CellOf(item);
      if (cell->FMemory != camAccess || cell->FCount > 0 || cell->FStatus != casModification)
        RaiseServiceError(Control, "Некорректное состояние объекта при применении модиф.",
                          kSrvErrCellState, true, false, true);
    }
    first = First;
    last = Last;
    if (Level > 0) {
      cells.Mutex.ExcludeReaders();
      TChainItem item = First;
      Clear();
      while (item != 0) {
        TStaticObjAccess* cell = cells.CellOf(item);
        item = cell->GetNext();
        PCellTree record = cell->Record();
        const TObjId id = CustomObjGetID(record);
        const bool deleted = cell->FisDeleted != 0;
        cell->FA = 0;
        cell->FMemory = camNotLoaded;
        cell->FOwner = 0;
        TObjAccess* parentCell = ParentState->PutEdition(id, record);
        parentCell->SetDeleted(deleted);
        if (TStaticObjAccess* prev = cells.Cell(cell->FPE)) prev->FNE = 0;
        cells.FreeCells->Push(static_cast<TChainItem>(cell->TableIndex));
      }
      first = last = 0;
    } else {
      TCache& cache = *Control->Cache;
      for (TChainItem item = First; item != 0; item = GetNext(item)) {
        TStaticObjAccess* cell = cells.CellOf(item);
        PCellTree record = cell->Record();
        SetObjHeaderDBV(record, Version);
        const auto size = static_cast<std::int32_t>(CellTreePackedSize(record));
        bool inPool = false;
        void* place = cache.AllocFor(size, inPool);
        CopyCellTreeTo(record, place, static_cast<std::size_t>(size));
        cache.Free(record);
        cell->FA = reinterpret_cast<std::uintptr_t>(place);
        TStaticObjAccess* prev = cells.Cell(cell->FPE);
        cell->FPE = prev ? prev->FPE : 0;
        Table().Queue.Enter(cell);
      }
      Clear();
    }
    Applied = 1;
  }
  TStateTable& table = Table();
  {
    TReentrantGuard lock(table.Mutex);
    if (Level > 0) {
      ParentState->ObjIdBound = ObjIdBound;
      ParentState->ListIdBound = ListIdBound;
    } else {
      TStateRecord& record = table.Record(SID);
      table.Queue.Append(first, last);
      record.FirstCell = static_cast<std::int32_t>(first);
      record.ObjBound = ObjIdBound;
      record.ListBound = ListIdBound;
      table.Count = static_cast<std::uint16_t>(table.Count + 1);
      Control->SetDBVersion(record.Version);
    }
  }
  SavedObjIdBound = ObjIdBound;
  SavedListIdBound = ListIdBound;
}

}  // namespace kr
