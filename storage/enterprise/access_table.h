// Access cells and the access table of the enterprise object service.
//
// An access cell records one edition of one object: where its record lies (a packed tree in the
// memory cache, or nowhere yet), which state owns it, how many users hold it, the previous and
// next editions of the same object, and the neighbours in whatever chain the cell belongs to
// (a state's chain, the write queue, or one of the table's chains). Editions are the unit of
// multi-version concurrency: readers keep an old edition while a writer prepares a new one.
//
// The access table is a fixed number of static cells, fixed when the service control opens, with
// three chains through the cells' own links: free cells, unused cells (the object is not loaded,
// only its identity and data version are remembered) and unused objects (loaded, held by nobody;
// the cache evicts them first). Temporary states use dynamic cells on the heap instead.
//
// The cells live in blocks made on first use, so a large table costs memory only for the cells
// it has handed out. A block is made exactly as the whole table once was (every cell free, linked
// to the next), and never moves. The free chain is always the cells pushed back (taken before)
// followed by the run of cells never taken, up to the table's end in index order; a block is
// therefore first made when the free chain's head reaches it.
//
// Cell links of static cells are table indexes (0 = none). `FA` holds the record's address while
// the cell is loaded and the object identifier otherwise; `FOwner` holds the owning state while
// the cell is in a state's chain and the edition's data version once the record is unloaded.
// Both are pointer-wide, so no address is ever cut to 32 bits.
//
// Locking: the access-table lock guards every cell, every chain, the identifier map and the
// cache. It is re-entrant; when the state-table lock is needed too it is taken first. No store
// input or output happens under it: loading leaves it while the store reads. A reader that finds
// its edition loaded takes and ends its use under a shared entry of the lock instead (use counts
// are atomic), so readers do not queue behind each other; everything else takes the lock. Cells
// in use may therefore stay on the unused objects' chain: eviction passes over (and unlinks)
// cells in use, and a cell's last use puts it back when it is off the chain.
//
// A use taken under a shared entry is counted in the reader thread's own hold slot, not in the
// cell, so that a read writes no memory other threads read; every exclusive entry of the lock
// first adds the slots' holds into the cells' counts (DrainHolds), so whoever holds the lock
// with the readers waited out sees every cell's full count in FCount.
//
// A write state adds and applies its editions beside the readers (EnterBesideReaders): other
// holders are kept out, readers are not. An edition is made whole before the link (PublishNE)
// or the status (PublishStatus) that shows it to readers, and readers read those two by atomic
// steps; every step that changes anything else readers look at (loading, unloading, taking an
// unused cell, the map) first waits them out (ExcludeReaders), as does any nested entry.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "foundation/cells/cell_tree.h"
#include "foundation/containers/root_object.h"
#include "foundation/jobs/sys_log.h"
#include "storage/base/counters_chains.h"
#include "storage/store/store_interface.h"

namespace kr {

class TServiceControl;
class TState;
class TControlAccessTable;

inline constexpr std::string_view kDynamicCellsSection = "Динамические Ячейки";
inline constexpr std::string_view kDynamicCellsCounterName = "Общее количество";

// Memory status of a cell.
inline constexpr std::uint8_t camNotLoaded = 0;
inline constexpr std::uint8_t camLoading = 1;
inline constexpr std::uint8_t camAccess = 2;    // loaded: FA is the record
inline constexpr std::uint8_t camRedirect = 3;  // no record of its own yet: reads through FPE

// Place of a cell in the states.
inline constexpr std::uint8_t casOutOfState = 0;
inline constexpr std::uint8_t casBase = 1;          // the edition the identifier map points to
inline constexpr std::uint8_t casIntermediate = 2;  // applied, its version not yet absorbed
inline constexpr std::uint8_t casModification = 3;  // inside an open write or temporary state

// The largest use count of a static cell.
inline constexpr std::int32_t kMaxCellCount = 4095;

// A re-entrant lock whose holder can leave all its entries at once and take them back: loading
// and waiting leave the access-table lock (and absorption the state-table lock) however deeply
// the caller holds it.
//
// With readers enabled it also admits short shared entries beside each other: a reader counts
// itself in a slot of its own (no cache line is shared between readers) and leaves at once when
// a holder is inside or waiting; a holder announces itself and waits until every slot is empty.
// Readers only read what holders change, apart from fields that are atomic.
class TReentrantLock {
 public:
  explicit TReentrantLock(bool sharedReaders = false) : SharedReaders_(sharedReaders) {}
  // `onExclusive(data)` runs at each first entry of a holder, once no reader is inside.
  TReentrantLock(bool sharedReaders, void (*onExclusive)(void*), void* data)
      : SharedReaders_(sharedReaders), OnExclusive_(onExclusive), OnExclusiveData_(data) {}
  TReentrantLock(const TReentrantLock&) = delete;
  TReentrantLock& operator=(const TReentrantLock&) = delete;

  void Enter();
  // An entry beside the shared readers: other holders are kept out, readers are not. Only for
  // work that readers cannot see until it is published by an atomic step (a write state adding
  // an edition beyond every reader's version); anything else must call ExcludeReaders first.
  // A nested Enter, and taking the lock back after LeaveAll, exclude the readers too.
  void EnterBesideReaders();
  // Makes the caller's entry exclusive: waits until no reader is inside. The caller holds the
  // lock.
  void ExcludeReaders();
  // The caller holds the lock and no reader can be inside.
  bool ExcludesReaders() const { return !SharedReaders_ || Excluding_; }
  void Leave();
  bool HeldByCaller() const { return Owner_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
  // Leaves every entry of the calling thread (which must hold the lock); returns their number.
  std::uint32_t LeaveAll();
  // Takes the lock back with that many entries.
  void EnterTimes(std::uint32_t times);

  // A shared entry; false (and nothing held) while a holder is inside or waiting, or when
  // readers are not enabled.
  bool TryEnterShared();
  void LeaveShared();

 private:
  static constexpr int kSlots = 64;
  struct alignas(64) TSlot {
    std::atomic<std::int32_t> Readers{0};
  };
  static int SlotOfCaller();
  // Until no holder is inside or waiting (or a while has passed with one inside).
  void WaitWhileHeld();
  void LockExclusive();
  void ExcludeReadersLocked();
  void UnlockExclusive();

  std::mutex Mutex_;
  std::atomic<std::thread::id> Owner_{};
  std::uint32_t Count_ = 0;
  bool Excluding_ = false;  // the holder has waited the readers out (Holder_ set)
  const bool SharedReaders_;
  void (*const OnExclusive_)(void*) = nullptr;
  void* const OnExclusiveData_ = nullptr;
  // Read by every shared entry: kept off the line the holder's own fields change on. A word
  // rather than a flag, so that readers sleep on it directly.
  alignas(64) std::atomic<std::uint32_t> Holder_{0};
  // Readers asleep on Holder_: a holder leaving wakes them only when there are any.
  std::atomic<std::int32_t> SleepingReaders_{0};
  // A bit per slot that a reader has ever counted itself in: a holder waits on those slots only
  // (bits are never cleared, so a slot once used is always looked at).
  std::atomic<std::uint64_t> UsedSlots_{0};
  TSlot Slots_[kSlots];
};

// A shared entry for the life of a scope.
class TSharedEntry {
 public:
  explicit TSharedEntry(TReentrantLock& lock) : Lock_(lock), Entered_(lock.TryEnterShared()) {}
  ~TSharedEntry() {
    if (Entered_) Lock_.LeaveShared();
  }
  TSharedEntry(const TSharedEntry&) = delete;
  TSharedEntry& operator=(const TSharedEntry&) = delete;
  bool Entered() const { return Entered_; }

 private:
  TReentrantLock& Lock_;
  bool Entered_;
};

class TReentrantGuard {
 public:
  explicit TReentrantGuard(TReentrantLock& lock) : Lock_(lock) { Lock_.Enter(); }
  struct TBesideReaders {};
  TReentrantGuard(TReentrantLock& lock, TBesideReaders) : Lock_(lock) { Lock_.EnterBesideReaders(); }
  ~TReentrantGuard() { Lock_.Leave(); }
  TReentrantGuard(const TReentrantGuard&) = delete;
  TReentrantGuard& operator=(const TReentrantGuard&) = delete;

 private:
  TReentrantLock& Lock_;
};

// Leaves every entry of a held lock for the life of a scope and takes them back at its end.
class TReentrantSuspend {
 public:
  explicit TReentrantSuspend(TReentrantLock& lock) : Lock_(lock), Times_(lock.LeaveAll()) {}
  ~TReentrantSuspend() { Lock_.EnterTimes(Times_); }
  TReentrantSuspend(const TReentrantSuspend&) = delete;
  TReentrantSuspend& operator=(const TReentrantSuspend&) = delete;

 private:
  TReentrantLock& Lock_;
  std::uint32_t Times_;
};

// --- Cells ---------------------------------------------------------------------------------

// The abstract cell. Links are pointer-wide items: table indexes for static cells, cell
// addresses for dynamic ones.
class TObjAccess : public TObject {
 public:
  ~TObjAccess() override;

  // Frees the data layer's object kept with the cell.
  void FreeAttached() { Attached.reset(); }

  virtual bool IsDeleted() = 0;
  virtual TObjId GetIDO() = 0;
  virtual PCellTree GetObject() = 0;
  virtual std::int32_t GetCount() = 0;
  virtual std::int32_t GetLevel() = 0;
  virtual std::uint8_t GetMemory() = 0;
  virtual TChainItem GetNE() = 0;
  virtual TChainItem GetNext() = 0;
  virtual TChainItem GetPE() = 0;
  virtual TChainItem GetPrev() = 0;
  virtual std::uint8_t GetStatus() = 0;
  virtual std::uintptr_t GetOwner() = 0;
  virtual std::uintptr_t GetA() = 0;
  virtual TServiceControl* GetControl() = 0;
  virtual TChainItem GetIndex() = 0;
  virtual void SetCount(std::int32_t count) = 0;
  virtual void SetLevel(std::int32_t level) = 0;
  virtual void SetMemory(std::uint8_t memory) = 0;
  virtual void SetNE(TChainItem ne) = 0;
  virtual void SetNext(TChainItem next) = 0;
  virtual void SetPE(TChainItem pe) = 0;
  virtual void SetPrev(TChainItem prev) = 0;
  virtual void SetStatus(std::uint8_t status) = 0;
  virtual void SetA(std::uintptr_t a) = 0;
  virtual void SetOwner(std::uintptr_t owner) = 0;
  virtual void SetDeleted(bool deleted) = 0;
  // Ends this edition's hold on the previous edition; with `clear` the previous edition also
  // forgets this one (see the implementations).
  virtual void PrevEditionCntDec(bool clear) = 0;
  void CountInc() { SetCount(GetCount() + 1); }
  // At 0 the cell goes back to a chain when nothing else holds it (TryRelease).
  void CountDec();
  virtual void TryRelease() = 0;
  // CountDec under the access-table lock.
  void Release();
  // Gives a modification its own record: a redirected cell gets a private copy of the previous
  // edition's record in the cache.
  void BeginModify();
  // The cell as one line of text, for diagnostics.
  virtual std::string GetText() = 0;
  virtual std::string GetFieldsText();

  // The cells of the previous and next editions (nil for none).
  virtual TObjAccess* PrevCell() = 0;
  virtual TObjAccess* NextCell() = 0;
  virtual bool IsDynamic() const = 0;

  PCellTree Record() { return reinterpret_cast<PCellTree>(GetA()); }
  TControlAccessTable& Table();
  // The edition deletes the object: its own flag, or, while it reads through the previous
  // edition (redirected), that edition's.
  bool DeletesObject();

  std::unique_ptr<TObject> Attached;
};

// A cell of the access table, living in the table's array.
class alignas(64) TStaticObjAccess final : public TObjAccess {
 public:
  bool IsDeleted() override { return FisDeleted != 0; }
  TObjId GetIDO() override;
  PCellTree GetObject() override;
  // The full count: readers' holds are added in first when the caller is not in the lock.
  std::int32_t GetCount() override;
  std::int32_t GetLevel() override { return FLevel; }
  std::uint8_t GetMemory() override { return FMemory; }
  TChainItem GetNE() override { return static_cast<TChainItem>(FNE); }
  TChainItem GetNext() override { return static_cast<TChainItem>(FNext); }
  TChainItem GetPE() override { return static_cast<TChainItem>(FPE); }
  TChainItem GetPrev() override { return static_cast<TChainItem>(FPrev); }
  // Read beside a holder that publishes a status (PublishStatus).
  std::uint8_t GetStatus() override {
    return std::atomic_ref<std::uint8_t>(FStatus).load(std::memory_order_acquire);
  }
  std::uintptr_t GetOwner() override { return FOwner; }
  std::uintptr_t GetA() override { return FA; }
  TServiceControl* GetControl() override { return Control; }
  TChainItem GetIndex() override { return static_cast<TChainItem>(TableIndex); }
  // Values outside 0..4095 raise code 91.
  void SetCount(std::int32_t count) override;
  void SetLevel(std::int32_t level) override { FLevel = level; }
  void SetMemory(std::uint8_t memory) override { FMemory = memory; }
  void SetNE(TChainItem ne) override { FNE = static_cast<std::int32_t>(ne); }
  void SetNext(TChainItem next) override { FNext = static_cast<std::int32_t>(next); }
  void SetPE(TChainItem pe) override { FPE = static_cast<std::int32_t>(pe); }
  void SetPrev(TChainItem prev) override { FPrev = static_cast<std::int32_t>(prev); }
  void SetStatus(std::uint8_t status) override { FStatus = status; }
  void SetA(std::uintptr_t a) override { FA = a; }
  void SetOwner(std::uintptr_t owner) override { FOwner = owner; }
  void SetDeleted(bool deleted) override { FisDeleted = deleted ? 1 : 0; }
  void PrevEditionCntDec(bool clear) override;
  void TryRelease() override;
  std::string GetText() override;
  std::string GetFieldsText() override;
  TObjAccess* PrevCell() override;
  TObjAccess* NextCell() override;
  bool IsDynamic() const override { return false; }

  // One use more (delta 1) or less (-1) by an atomic step, for holders that may have readers
  // beside them (TReentrantLock::EnterBesideReaders); outside 0..4095 raises code 91.
  void CountStep(std::int32_t delta);
  // Links the next edition for readers that walk the chain beside the holder: the edition's
  // fields are written first.
  void PublishNE(std::int32_t next) { std::atomic_ref<std::int32_t>(FNE).store(next, std::memory_order_release); }
  // The edition is in the store: FisStored set by an atomic step, and the write queue's use
  // ends (CountStep), beside readers that release their uses of the cell.
  void MarkStored();
  // TryRelease when no use is left. Beside readers (whose uses are not counted in FCount) it
  // first waits them out, unless the last use needs nothing.
  void ReleaseIfUnheld();
  // Sets the status for readers that look at the cell beside the holder: the fields it makes
  // valid are written first.
  void PublishStatus(std::uint8_t status) {
    std::atomic_ref<std::uint8_t>(FStatus).store(status, std::memory_order_release);
  }
  // Ends one use under a shared entry when that use is not the last, or when the last use needs
  // nothing more (an intermediate edition, or a base already on the unused objects); false
  // when the caller must release under the lock.
  bool TryReleaseShared();
  // Takes one use under a shared entry of a loaded edition; false when it is not loaded.
  bool TryUseShared();

  // Unused object: in the unused objects' chain, loaded and stored. Such a cell may be in use
  // meanwhile: cells stay in the chain while readers use them, and eviction passes over those
  // in use.
  bool IsUnOb() const { return FisUnused && FMemory == camAccess && FisStored; }
  // Unused cell: in an unused chain, not loaded, stored, no newer edition.
  bool IsUnCl() const { return FisUnused && FMemory == camNotLoaded && FisStored && FNE == 0; }
  // The data version of the edition; a cell being loaded raises code 92.
  std::uint32_t GetDBV();
  // Zeroes links, count, level, status bytes, FA and FOwner; Attached, Control and TableIndex stay.
  void Clear();

  TServiceControl* Control = nullptr;
  std::int32_t TableIndex = 0;
  std::int32_t FPE = 0;
  std::int32_t FNE = 0;
  std::int32_t FNext = 0;
  std::int32_t FPrev = 0;
  // Changed under the access-table lock, and by shared readers through atomic steps.
  std::atomic<std::uint16_t> FCount{0};
  std::int32_t FLevel = 0;
  std::uint8_t FMemory = camNotLoaded;
  std::uint8_t FStatus = casOutOfState;
  std::uint8_t FisDeleted = 0;
  std::uint8_t FisStored = 0;
  std::uint8_t FisUnused = 0;
  std::uintptr_t FA = 0;
  std::uintptr_t FOwner = 0;
};

// A heap cell of a temporary state. Its chain (the state's) owns it: made by the state's
// InsertNewCellToState and destroyed by DestroyDynamicCell.
class TDynamicObjAccess final : public TObjAccess {
 public:
  explicit TDynamicObjAccess(TServiceControl* control);
  ~TDynamicObjAccess() override;

  bool IsDeleted() override { return FisDeleted != 0; }
  TObjId GetIDO() override;
  PCellTree GetObject() override;
  std::int32_t GetCount() override { return FCount; }
  std::int32_t GetLevel() override { return FLevel; }
  std::uint8_t GetMemory() override { return FMemory; }
  TChainItem GetNE() override { return FNE; }
  TChainItem GetNext() override { return FNext; }
  TChainItem GetPE() override { return FPE; }
  TChainItem GetPrev() override { return FPrev; }
  std::uint8_t GetStatus() override { return FStatus; }
  std::uintptr_t GetOwner() override { return FOwner; }
  std::uintptr_t GetA() override { return FA; }
  TServiceControl* GetControl() override { return Control; }
  TChainItem GetIndex() override { return reinterpret_cast<TChainItem>(this); }
  void SetCount(std::int32_t count) override { FCount = count; }
  void SetLevel(std::int32_t level) override { FLevel = level; }
  // Memory status 1 is refused through ServiceNotice.
  void SetMemory(std::uint8_t memory) override;
  void SetNE(TChainItem ne) override { FNE = ne; }
  void SetNext(TChainItem next) override { FNext = next; }
  void SetPE(TChainItem pe) override { FPE = pe; }
  void SetPrev(TChainItem prev) override { FPrev = prev; }
  void SetStatus(std::uint8_t status) override { FStatus = status; }
  void SetA(std::uintptr_t a) override { FA = a; }
  void SetOwner(std::uintptr_t owner) override { FOwner = owner; }
  void SetDeleted(bool deleted) override { FisDeleted = deleted ? 1 : 0; }
  void PrevEditionCntDec(bool clear) override;
  void TryRelease() override;
  std::string GetText() override;
  // FPE is a table index below level 1 and a dynamic cell otherwise.
  TObjAccess* PrevCell() override;
  TObjAccess* NextCell() override { return reinterpret_cast<TDynamicObjAccess*>(FNE); }
  bool IsDynamic() const override { return true; }

  static TDynamicObjAccess* FromItem(TChainItem item) {
    return reinterpret_cast<TDynamicObjAccess*>(item);
  }

  TServiceControl* Control = nullptr;
  TChainItem FPE = 0;
  TChainItem FNE = 0;
  TChainItem FNext = 0;
  TChainItem FPrev = 0;
  std::int32_t FCount = 0;
  std::int32_t FLevel = 0;
  std::uint8_t FMemory = camNotLoaded;
  std::uint8_t FStatus = casOutOfState;
  std::uint8_t FisDeleted = 0;
  std::uintptr_t FA = 0;
  std::uintptr_t FOwner = 0;
};

// Destroys a dynamic cell (its chain must no longer hold it).
void DestroyDynamicCell(TDynamicObjAccess* cell);

// --- Chains of the table ---------------------------------------------------------------------

class TFreeCellChain final : public TCustomOneChain {
 public:
  explicit TFreeCellChain(TControlAccessTable& table) : TCustomOneChain(0), Table(table) {}
  TChainItem GetNext(TChainItem item) override;
  void SetNext(TChainItem item, TChainItem next) override;
  // Clears FisUnused of the cell taken.
  TChainItem Pop() override;
  // Clears the cell, sets FisUnused, pushes.
  void Push(TChainItem item) override;

  TControlAccessTable& Table;
};

class TUnUsedCellChain final : public TCustomTwoChain {
 public:
  explicit TUnUsedCellChain(TControlAccessTable& table) : TCustomTwoChain(0), Table(table) {}
  TChainItem GetNext(TChainItem item) override;
  void SetNext(TChainItem item, TChainItem next) override;
  TChainItem GetPrev(TChainItem item) override;
  void SetPrev(TChainItem item, TChainItem prev) override;
  void AddFirst(TChainItem item) override;
  void AddLast(TChainItem item) override;
  TChainItem PopFirst() override;
  TChainItem PopLast() override;
  void Remove(TChainItem item) override;

  TControlAccessTable& Table;
};

// --- The table -------------------------------------------------------------------------------

class TControlAccessTable : public TObject {
 public:
  TControlAccessTable();
  ~TControlAccessTable() override;
  TControlAccessTable(const TControlAccessTable&) = delete;
  TControlAccessTable& operator=(const TControlAccessTable&) = delete;

  // Makes `count` cells (index 0 unused) all on the free chain, and the dynamic-cell counter.
  // A count below 2 raises.
  void Init(std::int32_t count, TServiceControl* control);
  // Index 0 gives nil; an index of Count or above (or below 0) raises code 90. The cell's block
  // is made when it is not yet.
  TStaticObjAccess* Cell(std::int64_t index);
  TStaticObjAccess* CellOf(TChainItem index) { return Cell(static_cast<std::int64_t>(index)); }

  void Lock() { Mutex.Enter(); }
  void Unlock() { Mutex.Leave(); }

  // A cleared cell from the free chain (never its last cell), else from the unused cells, else
  // from the unused objects. With none, while the write queue moves, waits (the lock let go)
  // for the write manager to store queued cells; then none raises the hidden, non-critical
  // code 93. Caller holds the lock.
  std::int32_t GetFreeCell();
  // The cache's eviction callback (data: the table): unloads the first unused object, gives the
  // bytes freed. Runs under the lock held by the cache's caller.
  static std::int32_t TryFreeMemoryForCache(void* table, bool& inPool);
  std::int32_t FreeMemoryForCache(bool& inPool);
  // Closing, after the state table has closed: unloads every cell.
  void UnloadAll();
  // Closing, last: reports and resets cells still in use, frees the array and the chains.
  void Shutdown();
  // Takes the cell off its owner's chain, frees its record, pushes it on the free chain.
  void FreeCell(TStaticObjAccess* cell);
  bool Initialised() const { return Blocks != nullptr; }
  // Cells made so far (blocks made times the block's size, the last block cut at Count).
  std::int64_t CellsMade() const;

  // Counts one use of cell `index` in the calling thread's hold slot; the caller is inside a
  // shared entry. False when the thread has no slot of its own or the slot is full.
  bool TryHoldShared(std::int32_t index);
  // The calling thread's hold count of cell `index` (nil when it holds none); inside a shared
  // entry.
  std::int32_t* HoldOfCaller(std::int32_t index);
  // Ends one use counted at `hold` (from HoldOfCaller).
  void DropHold(std::int32_t* hold);
  // Adds every slot's holds into the cells' counts; runs at each exclusive entry of the lock.
  void DrainHolds();

  static constexpr std::int32_t kCellsPerBlock = 1024;

  std::unique_ptr<TFreeCellChain> FreeCells;
  std::unique_ptr<TUnUsedCellChain> UnusedCells;
  std::unique_ptr<TUnUsedCellChain> UnusedObjects;
  TServiceControl* Control = nullptr;
  std::int32_t Count = 0;

 private:
  // The search of GetFreeCell; nil when no cell can be had now.
  TStaticObjAccess* TakeFreeCell();
  // With the queue's head not stored yet: lets the lock go, kicks the write manager and waits
  // until the head moves or a cell comes free (true), or the queue stands still (false).
  bool WaitForStoredCells();

  static constexpr int kHoldSlots = 64;
  static constexpr int kHoldsPerSlot = 64;
  static constexpr int kHoldWindow = 8;    // places looked at from a cell's hash
  static constexpr int kMaxSlotHold = 64;  // uses of one cell one slot may count
  struct THold {
    std::int32_t Index = 0;
    std::int32_t Count = 0;  // 0: the place is free
  };
  // Written by the slot's thread inside shared entries and by holders of the lock.
  struct alignas(64) THoldSlot {
    std::int32_t Used = 0;  // places with a count
    THold Holds[kHoldsPerSlot];
  };
  // A bit per slot that may hold counts, set by the slot's thread when it takes its first hold
  // and cleared by the drain: an exclusive entry visits only those slots.
  std::atomic<std::uint64_t> HeldSlots{0};
  static void DrainHoldsOf(void* table) { static_cast<TControlAccessTable*>(table)->DrainHolds(); }
  std::unique_ptr<THoldSlot[]> HoldSlots = std::make_unique<THoldSlot[]>(kHoldSlots);

  // The blocks' addresses, read without a lock (a made block never changes address), and their
  // owners; a block is made under BlockMutex.
  std::unique_ptr<std::atomic<TStaticObjAccess*>[]> Blocks;
  std::unique_ptr<std::unique_ptr<TStaticObjAccess[]>[]> BlockOwners;
  std::size_t BlockCount = 0;
  std::mutex BlockMutex;
  TStaticObjAccess* MakeBlock(std::size_t block);
  // The cell when its block is made, else nil.
  TStaticObjAccess* MadeCell(std::int64_t index) const;

 public:
  // The access-table lock, with shared entries for readers.
  TReentrantLock Mutex{true, &TControlAccessTable::DrainHoldsOf, this};
  std::unique_ptr<TCounter> DynamicCellCounter;

 private:
  // Unloads one cell at closing (and its previous editions first).
  void UnloadAtClose(TStaticObjAccess* cell);
};

// The "ControlAccess" channel.
const TSysLog& AccessLog();

}  // namespace kr
