#include "storage/enterprise/access_table.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>

#include "foundation/jobs/debug_hooks.h"
#include "foundation/base/errors.h"
#include "storage/service/object_service.h"
#include "storage/enterprise/state_table.h"
#include "storage/enterprise/write_manager.h"

namespace kr {

const TSysLog& AccessLog() { return ControlAccessLog(); }

namespace {

void LogAccessQuietly(std::string_view text) {
  try {
    AccessLog().Write(text);
  } catch (...) {
  }
}

const char* MemoryText(std::uint8_t memory) {
  switch (memory) {
    case camNotLoaded: return "незагружен;";
    case camLoading: return "заружается;";
    case camAccess: return "загружен;";
    case camRedirect: return "перенаправлен;";
    default: return "?;";
  }
}

const char* StatusText(std::uint8_t status) {
  switch (status) {
    case casOutOfState: return "вне состояния/";
    case casBase: return "базовое/";
    case casIntermediate: return "промежуточное/";
    case casModification: return "модификация/";
    default: return "?/";
  }
}

const char* BoolText(bool value) { return value ? "True" : "False"; }

// A reader slot index that no other live thread has (-1 when all 64 are taken); it goes back
// when the thread ends. Hold slots must have one writer; reader counts merely prefer it.
std::atomic<std::uint64_t> TakenReaderSlots{0};

struct TReaderSlot {
  int Index = -1;
  TReaderSlot() {
    std::uint64_t taken = TakenReaderSlots.load(std::memory_order_relaxed);
    while (~taken != 0) {
      const int free = std::countr_one(taken);
      if (TakenReaderSlots.compare_exchange_weak(taken, taken | (std::uint64_t{1} << free),
                                                 std::memory_order_acq_rel)) {
        Index = free;
        return;
      }
    }
  }
  ~TReaderSlot() {
    if (Index >= 0)
      TakenReaderSlots.fetch_and(~(std::uint64_t{1} << Index), std::memory_order_release);
  }
  TReaderSlot(const TReaderSlot&) = delete;
  TReaderSlot& operator=(const TReaderSlot&) = delete;
};

int OwnReaderSlot() {
  thread_local TReaderSlot slot;
  return slot.Index;
}

std::string N(std::int64_t value) { return std::to_string(value); }
std::string U(std::uint64_t value) { return std::to_string(value); }

void Append(std::string& text, std::initializer_list<std::string_view> parts) {
  for (std::string_view part : parts) text += part;
}

}  // namespace

// --- Re-entrant lock -------------------------------------------------------------------------

int TReentrantLock::SlotOfCaller() {
  const int own = OwnReaderSlot();
  if (own >= 0) return own % kSlots;
  static std::atomic<int> next{0};
  thread_local const int slot = next.fetch_add(1, std::memory_order_relaxed) % kSlots;
  return slot;
}

void TReentrantLock::LockExclusive() {
  Mutex_.lock();
  ExcludeReadersLocked();
}

void TReentrantLock::ExcludeReaders() {
  if (!HeldByCaller()) throw plat::ESyncObjectException("Блокировка не захвачена");
  ExcludeReadersLocked();
}

void TReentrantLock::ExcludeReadersLocked() {
  if (!SharedReaders_ || Excluding_) return;
  Excluding_ = true;
  Holder_.store(1, std::memory_order_seq_cst);
  // A reader marks its slot used before it counts itself (TryEnterShared), so a slot this load
  // misses gets a reader only after the flag above is set, and that reader sees the flag.
  for (std::uint64_t used = UsedSlots_.load(std::memory_order_seq_cst); used != 0; used &= used - 1) {
    TSlot& slot = Slots_[std::countr_zero(used)];
    // A shared entry lasts well under a microsecond: spin before giving the core away.
    for (int spin = 0; slot.Readers.load(std::memory_order_seq_cst) != 0; ++spin) {
      if (spin < 256) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
      } else {
        std::this_thread::yield();
      }
    }
  }
  if (OnExclusive_) OnExclusive_(OnExclusiveData_);
}

void TReentrantLock::UnlockExclusive() {
  if (Excluding_) {
    Excluding_ = false;
    Holder_.store(0, std::memory_order_seq_cst);
    // A reader counts itself before it sleeps and sleeps only while the flag is set, so one
    // that this load misses sees the flag clear and does not sleep.
    if (SleepingReaders_.load(std::memory_order_seq_cst) != 0) Holder_.notify_all();
  }
  Mutex_.unlock();
}

bool TReentrantLock::TryEnterShared() {
  if (!SharedReaders_ || HeldByCaller()) return false;
  const int index = SlotOfCaller();
  TSlot& slot = Slots_[index];
  const std::uint64_t bit = std::uint64_t{1} << index;
  // Acquire: a bit another thread set is ordered before this thread's count as well.
  if ((UsedSlots_.load(std::memory_order_acquire) & bit) == 0)
    UsedSlots_.fetch_or(bit, std::memory_order_seq_cst);
  for (int attempt = 0; attempt < 16; ++attempt) {
    slot.Readers.fetch_add(1, std::memory_order_seq_cst);
    if (!Holder_.load(std::memory_order_seq_cst)) return true;
    slot.Readers.fetch_sub(1, std::memory_order_seq_cst);
    WaitWhileHeld();
  }
  return false;
}

void TReentrantLock::WaitWhileHeld() {
  // A holder's turn is mostly shorter than a sleep and a wake: spin for some microseconds
  // first. The reader then sleeps on the holder flag itself, never on the holders' mutex: a
  // reader that held that mutex and lost its core would stop the holder behind it.
  for (int spin = 0; spin < 64; ++spin) {
    if (!Holder_.load(std::memory_order_relaxed)) return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  SleepingReaders_.fetch_add(1, std::memory_order_seq_cst);
  Holder_.wait(1, std::memory_order_seq_cst);
  SleepingReaders_.fetch_sub(1, std::memory_order_relaxed);
}

void TReentrantLock::LeaveShared() {
  Slots_[SlotOfCaller()].Readers.fetch_sub(1, std::memory_order_seq_cst);
}

void TReentrantLock::Enter() {
  if (HeldByCaller()) {
    ExcludeReadersLocked();
    ++Count_;
    return;
  }
  LockExclusive();
  Owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  Count_ = 1;
}

void TReentrantLock::EnterBesideReaders() {
  if (HeldByCaller()) {
    ++Count_;
    return;
  }
  Mutex_.lock();
  Owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  Count_ = 1;
}

void TReentrantLock::Leave() {
  if (!HeldByCaller()) throw plat::ESyncObjectException("Освобождение чужой блокировки");
  if (--Count_ == 0) {
    Owner_.store(std::thread::id(), std::memory_order_relaxed);
    UnlockExclusive();
  }
}

std::uint32_t TReentrantLock::LeaveAll() {
  if (!HeldByCaller()) throw plat::ESyncObjectException("Освобождение чужой блокировки");
  const std::uint32_t times = Count_;
  Count_ = 0;
  Owner_.store(std::thread::id(), std::memory_order_relaxed);
  UnlockExclusive();
  return times;
}

void TReentrantLock::EnterTimes(std::uint32_t times) {
  if (times == 0) return;
  Enter();
  Count_ += times - 1;
}

// --- Cells -----------------------------------------------------------------------------------

TObjAccess::~TObjAccess() = default;

TControlAccessTable& TObjAccess::Table() { return *GetControl()->AccessTable; }

void TObjAccess::CountDec() {
  SetCount(GetCount() - 1);
  if (GetCount() == 0) TryRelease();
}

void TObjAccess::Release() {
  if (!IsDynamic() && static_cast<TStaticObjAccess*>(this)->TryReleaseShared()) return;
  TControlAccessTable& table = Table();
  TReentrantGuard lock(table.Mutex);
  CountDec();
}

void TObjAccess::BeginModify() {
  TControlAccessTable& table = Table();
  TReentrantGuard lock(table.Mutex);
  if (GetStatus() != casModification)
    RaiseServiceError(GetControl(), "Модификация ячейки " + GetText(), kSrvErrMemoryStatus, true,
                      false, true);
  if (GetMemory() != camRedirect) return;
  TObjAccess* prev = PrevCell();
  PConstCellTree source = prev ? prev->GetObject() : nullptr;
  if (!source)
    RaiseServiceError(GetControl(), "Модификация ячейки без записи объекта " + GetText(),
                      kSrvErrMemoryStatus, true, false, true);
  TCache& cache = *GetControl()->Cache;
  const auto size = static_cast<std::int32_t>(CellTreePackedSize(source));
  bool inPool = size <= cache.PoolLimit;
  PCellTree copy = cache.StoreTreeSized(inPool, source, size);
  SetA(reinterpret_cast<std::uintptr_t>(copy));
  SetMemory(camAccess);
  PrevEditionCntDec(false);
}

std::string TObjAccess::GetFieldsText() { return "не реализовано"; }

bool TObjAccess::DeletesObject() {
  TObjAccess* cell = this;
  while (cell->GetMemory() == camRedirect) {
    TObjAccess* prev = cell->PrevCell();
    if (!prev) break;
    cell = prev;
  }
  return cell->IsDeleted();
}

// Static cells.

TObjId TStaticObjAccess::GetIDO() {
  switch (FMemory) {
    case camNotLoaded: return static_cast<TObjId>(FA);
    case camRedirect: {
      TObjAccess* prev = PrevCell();
      return prev ? prev->GetIDO() : 0;
    }
    case camAccess: return CustomObjGetID(reinterpret_cast<PConstCellTree>(FA));
    default: return 0;
  }
}

PCellTree TStaticObjAccess::GetObject() {
  switch (FMemory) {
    case camAccess: return reinterpret_cast<PCellTree>(FA);
    case camRedirect: {
      TObjAccess* prev = PrevCell();
      // A cell that redirects to itself would be followed for ever.
      if (prev == this)
        RaiseServiceError(Control, "Ячейка перенаправлена на саму себя! " + GetText(),
                          kSrvErrCellState, true, false, true);
      return prev ? prev->GetObject() : nullptr;
    }
    case camNotLoaded:
      RaiseServiceError(Control, "Получение объекта у пустой ячейки! " + GetText(),
                        kSrvErrMemoryStatus, true, false, false);
      return nullptr;
    default:
      RaiseServiceError(Control, "Получение объекта у ячейки в состоянии загрузки! " + GetText(),
                        kSrvErrMemoryStatus, true, false, true);
      return nullptr;
  }
}

std::uint32_t TStaticObjAccess::GetDBV() {
  // Unloaded (an unused cell is one too): FOwner keeps the version.
  if (FMemory == camNotLoaded) return static_cast<std::uint32_t>(FOwner);
  if (FMemory == camRedirect) {
    auto* prev = static_cast<TStaticObjAccess*>(PrevCell());
    return prev ? prev->GetDBV() : 0;
  }
  if (FMemory == camAccess) return ObjHeaderDBV(reinterpret_cast<PConstCellTree>(FA));
  RaiseServiceError(Control, "Получение состояния у пустой ячейки! " + GetText(),
                    kSrvErrMemoryStatus, true, false, true);
  return 0;
}

std::int32_t TStaticObjAccess::GetCount() {
  TControlAccessTable* table = Control ? Control->AccessTable.get() : nullptr;
  if (!table || table->Mutex.HeldByCaller()) return FCount;
  TReentrantGuard lock(table->Mutex);
  return FCount;
}

void TStaticObjAccess::SetCount(std::int32_t count) {
  if (count < 0 || count > kMaxCellCount)
    RaiseServiceError(Control, "Ошибка проверки счетчика у объекта!", kSrvErrUseCount, true, false,
                      true);
  FCount = static_cast<std::uint16_t>(count);
}

bool TStaticObjAccess::TryReleaseShared() {
  TControlAccessTable& table = *Control->AccessTable;
  TSharedEntry shared(table.Mutex);
  if (!shared.Entered()) return false;
  const bool lastUseNeedsNothing =
      FStatus == casIntermediate ||
      (FStatus == casBase && FisUnused && FMemory == camAccess &&
       std::atomic_ref<std::uint8_t>(FisStored).load(std::memory_order_acquire));
  if (std::int32_t* hold = table.HoldOfCaller(TableIndex)) {
    // Other slots' holds are not seen here: a use that may be the last is ended under the lock.
    // FCount cannot fall to 0 meanwhile: shared releases never take its last use.
    if (!lastUseNeedsNothing && *hold == 1 && FCount.load() == 0) return false;
    table.DropHold(hold);
    return true;
  }
  std::uint16_t count = FCount.load();
  for (;;) {
    if (count == 0 || (count == 1 && !lastUseNeedsNothing)) return false;
    if (FCount.compare_exchange_weak(count, static_cast<std::uint16_t>(count - 1))) return true;
  }
}

bool TStaticObjAccess::TryUseShared() {
  if (FMemory != camAccess) return false;
  if (Control->AccessTable->TryHoldShared(TableIndex)) return true;
  std::uint16_t count = FCount.load();
  for (;;) {
    if (count >= kMaxCellCount) return false;
    if (FCount.compare_exchange_weak(count, static_cast<std::uint16_t>(count + 1))) return true;
  }
}

void TStaticObjAccess::PrevEditionCntDec(bool clear) {
  if (FPE == 0) return;
  TStaticObjAccess* prev = Control->AccessTable->Cell(FPE);
  if (clear) prev->FNE = 0;
  // Readers may count uses of the previous edition beside a write state's holder.
  prev->CountStep(-1);
  prev->ReleaseIfUnheld();
}

void TStaticObjAccess::ReleaseIfUnheld() {
  if (FCount.load() != 0) return;
  TReentrantLock& lock = Control->AccessTable->Mutex;
  if (lock.HeldByCaller() && !lock.ExcludesReaders()) {
    // Beside readers, whose uses are not in FCount yet. An intermediate edition, a base on the
    // unused objects, and an edition with a modification on top need nothing at their last use;
    // anything else waits the readers out (which adds their uses in) and looks again.
    if (FStatus == casIntermediate || (FStatus == casBase && IsUnOb())) return;
    if (FNE != 0 && FStatus != casOutOfState &&
        Control->AccessTable->Cell(FNE)->FStatus == casModification)
      return;
    lock.ExcludeReaders();
    if (FCount.load() != 0) return;
  }
  TryRelease();
}

void TStaticObjAccess::MarkStored() {
  std::atomic_ref<std::uint8_t>(FisStored).store(1, std::memory_order_release);
  CountStep(-1);
  ReleaseIfUnheld();
}

void TStaticObjAccess::CountStep(std::int32_t delta) {
  std::uint16_t count = FCount.load();
  for (;;) {
    const std::int32_t next = std::int32_t{count} + delta;
    if (next < 0 || next > kMaxCellCount)
      RaiseServiceError(Control, "Ошибка проверки счетчика у объекта!", kSrvErrUseCount, true, false,
                        true);
    if (FCount.compare_exchange_weak(count, static_cast<std::uint16_t>(next))) return;
  }
}

TObjAccess* TStaticObjAccess::PrevCell() { return Control->AccessTable->Cell(FPE); }
TObjAccess* TStaticObjAccess::NextCell() {
  // Read beside a holder that publishes a new edition (PublishNE).
  return Control->AccessTable->Cell(std::atomic_ref<std::int32_t>(FNE).load(std::memory_order_acquire));
}

void TStaticObjAccess::TryRelease() {
  TControlAccessTable& table = *Control->AccessTable;
  // A cell used while it stays on the unused objects needs nothing when its last use ends.
  if (IsUnOb() && FStatus == casBase) return;
  if (IsUnOb() || IsUnCl()) {
    LogStackTrace(kControlAccessLogName,
                  "---------------------> Постановка в очередь свобожденной ячейки!!!!!");
    RaiseServiceError(Control, "Постановка в очередь освобожденной ячейки!", kSrvErrCellState,
                      true, false, true);
  }
  const bool unheld = FCount == 0;
  switch (FStatus) {
    case casOutOfState:
      if (FisStored && unheld) {
        // A modification left behind by a closed state may still read through its previous
        // edition.
        if (FMemory == camRedirect) PrevEditionCntDec(false);
        table.FreeCell(this);
      }
      return;
    case casBase: {
      if (!unheld || !FisStored) return;
      if (FNE == 0 && FMemory == camNotLoaded) {
        const TObjId id = GetIDO();
        if (Control->MapGet(id) == TableIndex) Control->MapPut(id, 0);
        table.FreeCell(this);
        return;
      }
      if (FNE != 0 && table.Cell(FNE)->FStatus == casModification) return;
      if (FMemory == camAccess) table.UnusedObjects->AddLast(static_cast<TChainItem>(TableIndex));
      return;
    }
    case casIntermediate:
      return;
    case casModification:
      if (!unheld || FMemory != camRedirect) return;
      // With a newer edition on top the cell keeps its hold on the edition beneath until it is
      // loaded or freed: ending it here would end it twice.
      if (FNE != 0) return;
      PrevEditionCntDec(true);
      table.FreeCell(this);
      return;
    default:
      return;
  }
}

std::string TStaticObjAccess::GetText() {
  std::string text(1, '#');
  try {
    text += N(TableIndex);
    text += " Тип = статик ";
    text += " IDO=";
    try {
      text += U(GetIDO());
    } catch (...) {
      text += "NO";
    }
    text += " DBV=";
    try {
      text += U(GetDBV());
    } catch (...) {
      text += "NO";
    }
    Append(text, {" Память = ", MemoryText(FMemory), " Статус/Уровень = ", StatusText(FStatus),
                  N(FLevel), " Флаги Un=", N(FisUnused), " St=", N(FisStored), " IsUnOb=",
                  BoolText(IsUnOb()), " IsUnCl=", BoolText(IsUnCl())});
    Append(text, {" Счетчик = ", N(FCount), " Указатели(NE=", N(FNE), " PE=", N(FPE), " NS=",
                  N(FNext), " PS=", N(FPrev), ")", " A=", U(FA)});
  } catch (...) {
  }
  return text;
}

std::string TStaticObjAccess::GetFieldsText() {
  return "FPE=" + N(FPE) + " FNE=" + N(FNE) + " FNext=" + N(FNext) + " FPrev=" + N(FPrev) +
         " FCount=" + N(FCount) + " FLevel=" + N(FLevel) + " FMemory=" + N(FMemory) +
         " FStatus=" + N(FStatus) + " FisDeleted=" + N(FisDeleted) + " FisStored=" +
         N(FisStored) + " FisUnused=" + N(FisUnused) + " FA=" + U(FA) + " FOwner=" + U(FOwner) +
         " ";
}

void TStaticObjAccess::Clear() {
  FPE = FNE = FNext = FPrev = 0;
  FCount = 0;
  FLevel = 0;
  FMemory = camNotLoaded;
  FStatus = casOutOfState;
  FisDeleted = FisStored = FisUnused = 0;
  FA = 0;
  FOwner = 0;
}

// Dynamic cells.

TDynamicObjAccess::TDynamicObjAccess(TServiceControl* control) : Control(control) {
  if (Control && Control->AccessTable->DynamicCellCounter)
    Control->AccessTable->DynamicCellCounter->Add(1);
}

TDynamicObjAccess::~TDynamicObjAccess() {
  if (!Control) return;
  TControlAccessTable& table = *Control->AccessTable;
  if (table.DynamicCellCounter) table.DynamicCellCounter->Sub(1);
  if (FMemory == camAccess && FA != 0) {
    try {
      Control->Cache->Free(reinterpret_cast<void*>(FA));
    } catch (...) {
    }
  }
}

void DestroyDynamicCell(TDynamicObjAccess* cell) {
  std::unique_ptr<TDynamicObjAccess> owned(cell);
}

TObjId TDynamicObjAccess::GetIDO() {
  switch (FMemory) {
    case camRedirect: {
      TObjAccess* prev = PrevCell();
      return prev ? prev->GetIDO() : 0;
    }
    case camNotLoaded: return static_cast<TObjId>(FA);
    case camAccess: return CustomObjGetID(reinterpret_cast<PConstCellTree>(FA));
    default:
      RaiseServiceError(Control, "Получение ИДО некорректно у ячейки в этом состоянии!",
                        kSrvErrMemoryStatus, true, false, true);
      return 0;
  }
}

PCellTree TDynamicObjAccess::GetObject() {
  switch (FMemory) {
    case camAccess:
      if (FA == 0)
        RaiseServiceError(Control, "Получение объекта некорректно у ячейки в этом состоянии!",
                          kSrvErrCellState, true, false, true);
      return reinterpret_cast<PCellTree>(FA);
    case camRedirect: {
      TObjAccess* prev = PrevCell();
      return prev ? prev->GetObject() : nullptr;
    }
    default:
      RaiseServiceError(Control, "Получение объекта некорректно у ячейки этом состоянии!",
                        kSrvErrMemoryStatus, true, false, true);
      return nullptr;
  }
}

void TDynamicObjAccess::SetMemory(std::uint8_t memory) {
  if (memory == camLoading)
    ServiceNotice(Control, "Динамические ячейки не могут иметь этот статус!", true, false);
  FMemory = memory;
}

TObjAccess* TDynamicObjAccess::PrevCell() {
  if (FPE == 0) return nullptr;
  if (FLevel < 1) return Control->AccessTable->Cell(static_cast<std::int64_t>(FPE));
  return reinterpret_cast<TDynamicObjAccess*>(FPE);
}

void TDynamicObjAccess::PrevEditionCntDec(bool clear) {
  if (FPE == 0) return;
  TObjAccess* prev = PrevCell();
  if (clear && FLevel >= 1) prev->SetNE(0);
  prev->CountDec();
}

void TDynamicObjAccess::TryRelease() {
  if (FStatus != casModification)
    RaiseServiceError(Control, "Состояние динамической ячейки не верно!", kSrvErrMemoryStatus,
                      true, false, true);
  if (FCount != 0 || FMemory != camRedirect || FNE != 0) return;
  PrevEditionCntDec(true);
  if (FOwner) reinterpret_cast<TState*>(FOwner)->RemoveCellFromState(this);
  DestroyDynamicCell(this);
}

std::string TDynamicObjAccess::GetText() {
  std::string text(1, '#');
  try {
    text += U(reinterpret_cast<std::uintptr_t>(this));
    text += " Тип = динамик ";
    text += " IDO=";
    try {
      text += U(GetIDO());
    } catch (...) {
      text += "NO";
    }
    Append(text, {" Память = ", MemoryText(FMemory), " Статус/Уровень = ", StatusText(FStatus),
                  N(FLevel)});
    Append(text, {" Счетчик = ", N(FCount), " Указатели(NE=", U(FNE), " PE=", U(FPE), " NS=",
                  U(FNext), " PS=", U(FPrev), ")", "A=", U(FA)});
  } catch (...) {
  }
  return text;
}

// --- Chains ----------------------------------------------------------------------------------

TChainItem TFreeCellChain::GetNext(TChainItem item) { return Table.CellOf(item)->GetNext(); }
void TFreeCellChain::SetNext(TChainItem item, TChainItem next) { Table.CellOf(item)->SetNext(next); }

TChainItem TFreeCellChain::Pop() {
  const TChainItem item = TCustomOneChain::Pop();
  if (item != NilItem) Table.CellOf(item)->FisUnused = 0;
  return item;
}

void TFreeCellChain::Push(TChainItem item) {
  TStaticObjAccess* cell = Table.CellOf(item);
  cell->Clear();
  cell->FisUnused = 1;
  TCustomOneChain::Push(item);
}

TChainItem TUnUsedCellChain::GetNext(TChainItem item) { return Table.CellOf(item)->GetNext(); }
void TUnUsedCellChain::SetNext(TChainItem item, TChainItem next) {
  Table.CellOf(item)->SetNext(next);
}
TChainItem TUnUsedCellChain::GetPrev(TChainItem item) { return Table.CellOf(item)->GetPrev(); }
void TUnUsedCellChain::SetPrev(TChainItem item, TChainItem prev) {
  Table.CellOf(item)->SetPrev(prev);
}

void TUnUsedCellChain::AddFirst(TChainItem item) {
  TCustomTwoChain::AddFirst(item);
  Table.CellOf(item)->FisUnused = 1;
}

void TUnUsedCellChain::AddLast(TChainItem item) {
  TCustomTwoChain::AddLast(item);
  Table.CellOf(item)->FisUnused = 1;
}

TChainItem TUnUsedCellChain::PopFirst() {
  const TChainItem item = TCustomTwoChain::PopFirst();
  if (item != NilItem) Table.CellOf(item)->FisUnused = 0;
  return item;
}

TChainItem TUnUsedCellChain::PopLast() {
  const TChainItem item = TCustomTwoChain::PopLast();
  if (item != NilItem) Table.CellOf(item)->FisUnused = 0;
  return item;
}

void TUnUsedCellChain::Remove(TChainItem item) {
  TCustomTwoChain::Remove(item);
  if (item != NilItem) Table.CellOf(item)->FisUnused = 0;
}

// --- The table -------------------------------------------------------------------------------

TControlAccessTable::TControlAccessTable() = default;

TControlAccessTable::~TControlAccessTable() = default;

namespace {

int HoldHash(std::int32_t index) {
  return static_cast<int>((static_cast<std::uint32_t>(index) * 0x9E3779B1u) >> 26);
}

}  // namespace

bool TControlAccessTable::TryHoldShared(std::int32_t index) {
  const int own = OwnReaderSlot();
  if (own < 0) return false;
  THoldSlot& slot = HoldSlots[static_cast<std::size_t>(own)];
  const int start = HoldHash(index);
  THold* vacant = nullptr;
  for (int i = 0; i < kHoldWindow; ++i) {
    THold& hold = slot.Holds[(start + i) % kHoldsPerSlot];
    if (hold.Count == 0) {
      if (!vacant) vacant = &hold;
    } else if (hold.Index == index) {
      if (hold.Count >= kMaxSlotHold) return false;
      ++hold.Count;
      return true;
    }
  }
  if (!vacant) return false;
  vacant->Index = index;
  vacant->Count = 1;
  if (slot.Used++ == 0) {
    // Seen by the next holder: the reader's shared entry ends with an ordered step it waits on.
    const std::uint64_t bit = std::uint64_t{1} << own;
    if ((HeldSlots.load(std::memory_order_relaxed) & bit) == 0)
      HeldSlots.fetch_or(bit, std::memory_order_relaxed);
  }
  return true;
}

std::int32_t* TControlAccessTable::HoldOfCaller(std::int32_t index) {
  const int own = OwnReaderSlot();
  if (own < 0) return nullptr;
  THoldSlot& slot = HoldSlots[static_cast<std::size_t>(own)];
  if (slot.Used == 0) return nullptr;
  const int start = HoldHash(index);
  for (int i = 0; i < kHoldWindow; ++i) {
    THold& hold = slot.Holds[(start + i) % kHoldsPerSlot];
    if (hold.Count != 0 && hold.Index == index) return &hold.Count;
  }
  return nullptr;
}

void TControlAccessTable::DropHold(std::int32_t* hold) {
  if (--*hold == 0) --HoldSlots[static_cast<std::size_t>(OwnReaderSlot())].Used;
}

void TControlAccessTable::DrainHolds() {
  // Under the exclusive lock with the readers waited out: no slot's thread changes its bit now.
  for (std::uint64_t held = HeldSlots.exchange(0, std::memory_order_relaxed); held != 0;
       held &= held - 1) {
    THoldSlot& slot = HoldSlots[static_cast<std::size_t>(std::countr_zero(held))];
    if (slot.Used == 0) continue;
    for (THold& hold : slot.Holds) {
      if (hold.Count == 0) continue;
      if (Blocks && hold.Index > 0 && hold.Index < Count) {
        std::atomic<std::uint16_t>& count = Cell(hold.Index)->FCount;
        count.store(static_cast<std::uint16_t>(count.load() + hold.Count));
      }
      hold.Count = 0;
    }
    slot.Used = 0;
  }
}

void TControlAccessTable::Init(std::int32_t count, TServiceControl* control) {
  if (count < 2) RaiseError("Размер таблицы ячеек должен быть не меньше 2");
  {
    // Holds of an earlier table are void.
    TReentrantGuard lock(Mutex);
    DrainHolds();
  }
  Control = control;
  Count = count;
  BlockCount = (static_cast<std::size_t>(count) + kCellsPerBlock - 1) / kCellsPerBlock;
  Blocks = std::make_unique<std::atomic<TStaticObjAccess*>[]>(BlockCount);
  BlockOwners = std::make_unique<std::unique_ptr<TStaticObjAccess[]>[]>(BlockCount);
  FreeCells = std::make_unique<TFreeCellChain>(*this);
  UnusedCells = std::make_unique<TUnUsedCellChain>(*this);
  UnusedObjects = std::make_unique<TUnUsedCellChain>(*this);
  FreeCells->Head = 1;
  FreeCells->Count = count - 1;
  DynamicCellCounter = CreateCounter(std::string(kDynamicCellsCounterName), kDynamicCellsSection, 0);
}

TStaticObjAccess* TControlAccessTable::MakeBlock(std::size_t block) {
  std::lock_guard<std::mutex> lock(BlockMutex);
  if (TStaticObjAccess* made = Blocks[block].load(std::memory_order_acquire)) return made;
  const std::int32_t first = static_cast<std::int32_t>(block * kCellsPerBlock);
  const std::int32_t size = std::min(kCellsPerBlock, Count - first);
  auto cells = std::make_unique<TStaticObjAccess[]>(static_cast<std::size_t>(size));
  // Each cell as a fresh table has it: free, linked to the next, the last to none.
  for (std::int32_t k = 0; k < size; ++k) {
    TStaticObjAccess& cell = cells[static_cast<std::size_t>(k)];
    const std::int32_t i = first + k;
    cell.Control = Control;
    cell.TableIndex = i;
    if (i >= 1) {
      cell.FNext = i + 1 < Count ? i + 1 : 0;
      cell.FisUnused = 1;
    }
  }
  TStaticObjAccess* made = cells.get();
  BlockOwners[block] = std::move(cells);
  Blocks[block].store(made, std::memory_order_release);
  return made;
}

TStaticObjAccess* TControlAccessTable::MadeCell(std::int64_t index) const {
  const auto i = static_cast<std::size_t>(index);
  TStaticObjAccess* block = Blocks[i / kCellsPerBlock].load(std::memory_order_acquire);
  return block ? &block[i % kCellsPerBlock] : nullptr;
}

std::int64_t TControlAccessTable::CellsMade() const {
  std::int64_t made = 0;
  for (std::size_t b = 0; b < BlockCount; ++b) {
    if (Blocks[b].load(std::memory_order_acquire))
      made += std::min<std::int64_t>(kCellsPerBlock, Count - static_cast<std::int64_t>(b) * kCellsPerBlock);
  }
  return made;
}

TStaticObjAccess* TControlAccessTable::Cell(std::int64_t index) {
  if (index == 0) return nullptr;
  if (index < 0 || index >= Count || !Blocks)
    RaiseServiceError(Control, "Неверный индекс ячейки! " + N(index), kSrvErrCellIndex, true, false,
                      true);
  if (TStaticObjAccess* cell = MadeCell(index)) return cell;
  const auto i = static_cast<std::size_t>(index);
  return &MakeBlock(i / kCellsPerBlock)[i % kCellsPerBlock];
}

std::int32_t TControlAccessTable::GetFreeCell() {
  // The cells of applied editions come back once the write manager has stored them: a table
  // full of them waits for the writes (a change that failed here instead would be lost for good
  // when it is re-executed after a crash, where a failed action is only counted).
  for (;;) {
    if (TStaticObjAccess* taken = TakeFreeCell()) {
      taken->FreeAttached();
      taken->Clear();
      return taken->TableIndex;
    }
    if (!WaitForStoredCells())
      RaiseServiceError(Control, "Нет свободных ячеек!", kSrvErrNoFreeCell, false, true, true);
  }
}

bool TControlAccessTable::WaitForStoredCells() {
  // Long enough for a write manager that lags behind a burst of commits; a queue that does not
  // move for that long (its head version still read by someone) gives up.
  constexpr int kStillSteps = 2000;  // x 1 ms
  if (!Control || !Control->StateTable || !Control->WriteManager) return false;
  auto* writer = dynamic_cast<TWriteManager*>(Control->WriteManager.get());
  if (!writer || !writer->IsAlive() || writer->ThreadId == plat::GetCurrentThreadId())
    return false;
  const TWriteQueue& queue = Control->StateTable->Queue;
  // Cells the write thread has taken off the queue and is writing count as queued: the queue
  // may be empty while their cells are still on their way back.
  if (queue.Head() == 0 && queue.InFlight() == 0) return false;
  const std::uint64_t moves = queue.Moves();
  for (int step = 0; step < kStillSteps; ++step) {
    {
      // The write manager takes this lock to take the queue's head and to mark it stored.
      TReentrantSuspend unlocked(Mutex);
      writer->Kick();
      plat::Sleep(1);
    }
    if (queue.Moves() != moves || FreeCells->Count >= 2 || UnusedCells->Count > 0 ||
        UnusedObjects->Count > 0)
      return true;
  }
  return false;
}

TStaticObjAccess* TControlAccessTable::TakeFreeCell() {
  TStaticObjAccess* taken = nullptr;
  if (FreeCells->Count >= 2) {
    taken = CellOf(FreeCells->Pop());
  } else if (UnusedCells->Count > 0) {
    // Cells that readers may reach are taken: none may be inside.
    Mutex.ExcludeReaders();
    taken = CellOf(UnusedCells->PopFirst());
    const TObjId id = taken->GetIDO();
    if (Control->MapGet(id) == taken->TableIndex) Control->MapPut(id, 0);
  } else {
    Mutex.ExcludeReaders();
    while (UnusedObjects->Count > 0) {
      TStaticObjAccess* cell = CellOf(UnusedObjects->PopFirst());
      // In use: off the chain; it comes back when its last use ends.
      if (cell->FCount != 0) continue;
      const TObjId id = cell->GetIDO();
      if (cell->FNE != 0) {
        // The newer edition still needs this one to answer for its version: keep identity and
        // version, give the memory back.
        const std::uint32_t version = cell->GetDBV();
        Control->Cache->Free(reinterpret_cast<void*>(cell->FA));
        cell->FMemory = camNotLoaded;
        cell->FA = id;
        cell->FOwner = version;
        continue;
      }
      if (Control->MapGet(id) == cell->TableIndex) Control->MapPut(id, 0);
      Control->Cache->Free(reinterpret_cast<void*>(cell->FA));
      cell->FA = 0;
      cell->FMemory = camNotLoaded;
      taken = cell;
      break;
    }
  }
  return taken;
}

std::int32_t TControlAccessTable::TryFreeMemoryForCache(void* table, bool& inPool) {
  return static_cast<TControlAccessTable*>(table)->FreeMemoryForCache(inPool);
}

std::int32_t TControlAccessTable::FreeMemoryForCache(bool& inPool) {
  // Unloading changes what readers see: a holder beside them waits them out first.
  if (Mutex.HeldByCaller()) Mutex.ExcludeReaders();
  inPool = false;
  TStaticObjAccess* cell = nullptr;
  while (UnusedObjects->Count > 0) {
    cell = CellOf(UnusedObjects->PopFirst());
    if (cell->FCount == 0) break;
    cell = nullptr;  // in use: off the chain; it comes back when its last use ends
  }
  if (!cell) return 0;
  if (cell->FMemory != camAccess)
    RaiseServiceError(Control,
                      "В цепочке unUsedObject стоит объект с флагом не равным camAccess "
                      "OA.TableIndex = " +
                          N(cell->TableIndex),
                      kSrvErrCellState, true, false, true);
  PCellTree record = cell->Record();
  const TObjId id = CustomObjGetID(record);
  const std::uint32_t version = ObjHeaderDBV(record);
  const auto size = static_cast<std::int32_t>(CellTreePackedSize(record));
  Control->Cache->FreeReport(record, inPool);
  cell->FMemory = camNotLoaded;
  cell->FA = 0;
  if (cell->FisStored && cell->FCount == 0 && cell->FStatus == casBase) {
    cell->FA = id;
    cell->FOwner = version;
    if (cell->FNE == 0) UnusedCells->AddLast(static_cast<TChainItem>(cell->TableIndex));
  } else {
    cell->FA = id;
    RaiseServiceError(Control, "В цепочке unUsedObject ячейка с неверным состоянием",
                      kSrvErrCellState, true, false, true);
  }
  return size;
}

void TControlAccessTable::FreeCell(TStaticObjAccess* cell) {
  // Only a modification lies in a state's chain; otherwise FOwner may hold a data version.
  if (cell->FStatus == casModification && cell->FOwner != 0)
    reinterpret_cast<TState*>(cell->FOwner)->RemoveCellFromState(cell);
  if (cell->FMemory == camAccess && cell->FA != 0)
    Control->Cache->Free(reinterpret_cast<void*>(cell->FA));
  cell->FA = 0;
  cell->FMemory = camNotLoaded;
  // A reused cell must not carry the data layer's object of another object.
  cell->FreeAttached();
  FreeCells->Push(static_cast<TChainItem>(cell->TableIndex));
}

void TControlAccessTable::UnloadAtClose(TStaticObjAccess* cell) {
  if (!cell->FisStored) ServiceNotice(Control, "Not saved during ShutDown!", true, false);
  if (cell->FPE != 0) {
    TStaticObjAccess* prev = Cell(cell->FPE);
    cell->FPE = 0;
    UnloadAtClose(prev);
    LogAccessQuietly("Внимание! Очистка предыдущей версии ячейки при завершении работы.");
  }
  cell->FreeAttached();
  const TObjId id = cell->GetIDO();
  if (id != 0 && Control->MapGet(id) == cell->TableIndex) Control->MapPut(id, 0);
  if (cell->FMemory == camAccess && cell->FA != 0)
    Control->Cache->Free(reinterpret_cast<void*>(cell->FA));
  cell->FA = 0;
  cell->FMemory = camNotLoaded;
  cell->FStatus = casOutOfState;
}

void TControlAccessTable::UnloadAll() {
  if (!Blocks) return;
  TReentrantGuard lock(Mutex);
  if (Count != FreeCells->Count + UnusedCells->Count + UnusedObjects->Count + 1)
    ServiceNotice(Control, "Внимание! При завершении состояния остались не выгруженные ячейки!",
                  false, false);
  while (UnusedObjects->Count > 0) UnloadAtClose(CellOf(UnusedObjects->PopFirst()));
  while (UnusedCells->Count > 0) {
    TStaticObjAccess* cell = CellOf(UnusedCells->PopFirst());
    const TObjId id = cell->GetIDO();
    if (Control->MapGet(id) == cell->TableIndex) Control->MapPut(id, 0);
    cell->FreeAttached();
    cell->FA = 0;
    cell->FStatus = casOutOfState;
  }
  while (FreeCells->Count > 0) {
    const auto head = static_cast<std::int64_t>(FreeCells->Head);
    if (!MadeCell(head) && FreeCells->Count == Count - head) {
      // The rest of the chain is the run of cells never taken, to the table's end: only those
      // in blocks made already are changed as popping would; the others are as made.
      for (std::int64_t i = head; i < Count; ++i) {
        TStaticObjAccess* cell = MadeCell(i);
        if (!cell) continue;
        cell->FisUnused = 0;
        cell->FreeAttached();
        cell->FA = 0;
        cell->FStatus = casOutOfState;
      }
      FreeCells->Head = FreeCells->NilItem;
      FreeCells->Count = 0;
      break;
    }
    TStaticObjAccess* cell = CellOf(FreeCells->Pop());
    cell->FreeAttached();
    cell->FA = 0;
    cell->FStatus = casOutOfState;
  }
}

void TControlAccessTable::Shutdown() {
  if (!Blocks) return;
  {
    TReentrantGuard lock(Mutex);
    for (std::int32_t i = 1; i < Count; ++i) {
      // A block not made holds cells as made: nothing to report or free.
      TStaticObjAccess* made = MadeCell(i);
      if (!made) {
        i = (i / kCellsPerBlock + 1) * kCellsPerBlock - 1;
        continue;
      }
      TStaticObjAccess& cell = *made;
      if (cell.FA != 0 || cell.FStatus != casOutOfState) {
        LogAccessQuietly("Неосвобожденная ячейка " + N(i));
        if (cell.FMemory == camAccess && cell.FA != 0) {
          try {
            Control->Cache->Free(reinterpret_cast<void*>(cell.FA));
          } catch (...) {
          }
        }
        cell.Clear();
      }
      cell.FreeAttached();
    }
  }
  FreeCells.reset();
  UnusedCells.reset();
  UnusedObjects.reset();
  Blocks.reset();
  BlockOwners.reset();
  BlockCount = 0;
  DynamicCellCounter.reset();
  Count = 0;
}

}  // namespace kr
