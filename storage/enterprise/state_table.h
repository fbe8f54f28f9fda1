// The state table and the read and write states: the multi-version core of the enterprise object
// service.
//
// A state is one view of the object data at one data version (DBV). Readers open read states at
// the newest applied version and keep seeing it while the single writer prepares the next
// version; applying the write state publishes the new version to readers that open after the
// writer closes; old versions are absorbed into the base when no reader needs them any more, and
// only then does the write manager put their editions into the store.
//
// The state table is a ring of `Size` records indexed by state number (SID) 1..Size, one per live
// version from `BaseSID` (the oldest) to `CurrentSID` (the newest applied). An object has one
// base cell, found through the identifier map, and a chain of editions linked by FNE/FPE; each
// applied edition carries its data version at offset 8 of its record's header, and a state finds
// the edition it may see by walking that chain.
//
// The write queue (write_queue.h) holds the applied editions until the write manager has put
// them into the store; applying a write state appends its cells, absorption makes them bases.
//
// Locks, always in this order: the write-open lock (one outermost writer at a time, held from its
// opening to its closing, taken by waiting writers in the order they came), the state-table lock, the access-table lock (readers of loaded
// editions take only a shared entry of it), the control's store lock. Read states register and
// leave without the state-table lock (TReadState).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/cell_tree.h"
#include "foundation/containers/root_object.h"
#include "platform/sync.h"
#include "storage/enterprise/access_table.h"
#include "storage/enterprise/turn_lock.h"
#include "storage/enterprise/write_queue.h"
#include "storage/base/counters_chains.h"
#include "storage/service/object_service.h"
#include "storage/store/store_interface.h"

namespace kr {

class TServiceControl;
class TState;
class TCustomWriteState;

// One live version.
struct TStateRecord {
  TStateRecord() = default;
  TStateRecord(const TStateRecord& other) { *this = other; }
  TStateRecord& operator=(const TStateRecord& other);

  std::int32_t FirstCell = 0;  // the first cell its write state applied (0 = none)
  // Read states, and the write state while it is open. Read states come and go without the
  // state-table lock (see TReadState), so the count is atomic.
  std::atomic<std::int32_t> Users{0};
  TObjId ObjBound = 0;         // the last object identifier issued at this version
  TObjId ListBound = 0;        // the last list identifier issued at this version
  // While the version's write state is open: that state; afterwards the temporary states
  // opened on this version (or nil).
  TCustomWriteState* WriteState = nullptr;
  TSignalList* TempStates = nullptr;
  std::uint32_t Version = 0;   // the data version
};

using TStateRecArray = std::vector<TStateRecord>;

// A copy of the table for the service statistics.
struct TStateTableStatistic {
  std::uint16_t Count = 0;
  std::uint16_t BaseSID = 0;
  std::uint16_t CurrentSID = 0;
  std::uint16_t WriteSID = 0;
  TStateRecArray Records;  // indexed by SID
  std::uint8_t Absorbing = 0;
  std::int32_t TransactWaitedCnt = 0;
};

class TStateTable : public TObject {
 public:
  TStateTable();
  ~TStateTable() override;
  TStateTable(const TStateTable&) = delete;
  TStateTable& operator=(const TStateTable&) = delete;

  // `size` records (at least 2); record 1 takes both identifier bounds and the data version
  // from the store.
  void Init(std::uint16_t size, TServiceControl* control);
  // A SID outside 1..Size raises code 110.
  TStateRecord& Record(std::int64_t sid);
  // Raises "Некоорректное завершение! Есть открытые состояния" while a state is open or the
  // write queue holds cells; otherwise frees the records.
  void Close();
  void Snapshot(TStateTableStatistic& statistic);
  // NotFullEvent set while Count < Size, reset otherwise. Caller holds the state-table lock.
  void UpdateNotFull();
  std::uint16_t NextSID(std::uint16_t sid) const { return sid >= Size ? 1 : sid + 1; }

  void LockTable() { Mutex.Enter(); }
  void UnlockTable() { Mutex.Leave(); }
  void LockWriteOpen() { WriteOpen.Enter(); }
  void UnlockWriteOpen() { WriteOpen.Leave(); }
  bool Initialised() const { return !Records.empty(); }

  TStateRecArray Records;
  TServiceControl* Control = nullptr;
  std::uint16_t WriteSID = 0;
  // Changed under the state-table lock; read without it by read states opening and closing.
  // A record's fields are written before CurrentSID names it.
  std::atomic<std::uint16_t> CurrentSID{0};
  std::atomic<std::uint16_t> BaseSID{0};
  plat::TEvent NotFullEvent{false, true};
  std::uint16_t Count = 0;
  TReentrantLock Mutex;      // the state-table lock
  TTurnLock WriteOpen;       // the write-open lock
  TWriteQueue Queue;  // under this lock and the access-table lock
  std::int32_t TransactWaitedCnt = 0;
  std::uint8_t Absorbing = 0;
  std::uint16_t Size = 0;
};

// A view of the data at one version; its chain holds the cells the state made (table indexes,
// or dynamic cells for temporary states).
class TState : public TCustomTwoChain {
 public:
  // A nil control raises "ASC = nil".
  explicit TState(TServiceControl* control);
  ~TState() override;

  TChainItem GetNext(TChainItem item) override;
  void SetNext(TChainItem item, TChainItem next) override;
  TChainItem GetPrev(TChainItem item) override;
  void SetPrev(TChainItem item, TChainItem prev) override;

  // A new modification cell in the state (an index or a dynamic cell; 0 for read states).
  virtual TChainItem InsertNewCellToState() = 0;
  virtual void RemoveCellFromState(TObjAccess* cell) = 0;
  // The base cell of the identifier, loaded from the store or made for a new object as needed;
  // nil when there is none and `create` is false. Caller holds the access-table lock.
  virtual TObjAccess* GetFirstObjectCell(TObjId id, bool create);
  // The edition of the object that this state sees, from its base cell.
  virtual TObjAccess* GetVisibleEdition(TObjAccess* cell);
  virtual TObjAccess* GetWorkObject(TObjAccess* cell) = 0;
  // Makes a static cell usable: loads it, or waits while another thread loads it.
  void CellToWorkCondition(TStaticObjAccess* cell);
  TObjAccess* FindObjectCell(TObjId id, bool create);
  // The object's cell as this state sees it, made usable; nil when there is none or when the
  // edition the state sees deletes the object (nothing is made in the state then). Caller holds
  // the access-table lock.
  TObjAccess* FindExistingCell(TObjId id);
  // Absorbs the versions that nobody holds. Caller holds the state-table lock.
  void AbsorpOldStates();
  virtual void CloseState() = 0;
  virtual void OpenState() = 0;
  // Writes every object this state sees into a folder under "c:\States" (diagnostics).
  void DumpToFiles();

  // The object's cell raised by one use; nil when there is none or it is deleted as this state
  // sees it. The caller ends the use with Release.
  TObjAccess* ObjGet(TObjId id);
  // The object has an edition in this state that does not delete it.
  bool ObjExists(TObjId id);
  // A reader's ObjGet under a shared entry of the access-table lock: true when it could answer
  // there (`cell` is the edition raised by one use, or nil when the edition deletes the object),
  // false when the lock must be taken.
  bool TryObjGetShared(TObjId id, TObjAccess*& cell);
  // Reads the object's record from the store into the cell, leaving the access-table lock while
  // the store reads. Caller holds the access-table lock.
  void LoadObjectFromFile(TObjId id, TStaticObjAccess* cell);
  void ExternalDBVersionset(std::uint32_t version);
  void LockTable();
  void UnlockTable();

  TServiceControl* Control;
  std::uint16_t SID = 0;
  TObjId ObjIdBound = 0;
  TObjId ListIdBound = 0;
  TObjId SavedObjIdBound = 0;
  TObjId SavedListIdBound = 0;
  std::uint32_t Version = 0;
  std::int32_t Level = -1;
  std::uint8_t Registered = 0;

 protected:
  // A read state does not walk onto unapplied modifications; a write state walks onto those of
  // its level and below; a temporary state never does.
  virtual bool SeesModifications() const { return false; }
  // Runs CloseState under the state-table lock when the state is still registered; derived
  // destructors call it while their part is whole.
  void CloseIfRegistered() noexcept;
  TStateTable& Table();
  TControlAccessTable& Cells();
  // Waits for the temporary states of the base record before it is absorbed; false to stop.
  bool WaitTempStates(TStateRecord& base);
};

// Read states open and close far more often than anything else happens to the table: they
// register at CurrentSID and leave again through the record's atomic user count, without the
// state-table lock, which a closing reader takes only when its version may now be absorbed.
class TReadState final : public TState {
 public:
  // Registers at CurrentSID.
  explicit TReadState(TServiceControl* control);
  ~TReadState() override;

  TChainItem InsertNewCellToState() override { return 0; }
  void RemoveCellFromState(TObjAccess* cell) override { cell->FreeAttached(); }
  TObjAccess* GetWorkObject(TObjAccess* cell) override;
  void CloseState() override;
  void OpenState() override;

 private:
  // Ends one count on the record, absorbing old versions when it was the last that kept them.
  void LeaveRecord(std::uint16_t sid);
};

class TCustomWriteState : public TState {
 public:
  using TState::TState;

  virtual void ResetModifications_NS() = 0;
  virtual void DetachFromTable() = 0;
  virtual void SetParent(TCustomWriteState* parent) = 0;
  virtual TObjId NewId(std::uint8_t kind) = 0;
  // ResetModifications_NS under the access-table lock.
  void Reset();
  // Stores the record as the object's edition in this state: a packed copy with `copy`, else
  // the record itself, which the state takes over (also when the call raises).
  void ObjPut(TObjId id, PCellTree record, bool copy);
  // ObjPut of a packed record taken over only when the call succeeds (the holder is then empty).
  void ObjPutPacked(TObjId id, TCellTreeHolder& record);
  // Makes the packed record (taken over) the object's edition in this state and gives the cell.
  TObjAccess* PutEdition(TObjId id, PCellTree record);
  // The same, the record taken from the holder only when it succeeds.
  TObjAccess* PutEdition(TObjId id, TCellTreeHolder& edition);
  void ObjDelete(TObjId id);
  virtual void Apply() = 0;

  TCustomWriteState* ParentState = nullptr;
  TCustomWriteState* ChildState = nullptr;
  std::uint8_t Applied = 0;

 protected:
  // The nesting checks and the fields taken from the parent.
  void NestIn(TCustomWriteState* parent);
};

class TWriteState final : public TCustomWriteState {
 public:
  // Opens an outermost write state: waits for the write-open lock and, while the table is full,
  // for a free record until WaitOpenSession ms have passed since it began to wait for the lock
  // (then the hidden, non-critical code 9): writers queued behind a full table time out in
  // turn, not one WaitOpenSession after another.
  explicit TWriteState(TServiceControl* control);
  // A state nested in `parent`.
  TWriteState(TCustomWriteState* parent, TServiceControl* control);
  ~TWriteState() override;

  TChainItem InsertNewCellToState() override;
  void RemoveCellFromState(TObjAccess* cell) override;
  TObjAccess* GetWorkObject(TObjAccess* cell) override;
  void CloseState() override;
  // Raises "Не доступно": write states open in their constructor.
  void OpenState() override;
  void ResetModifications_NS() override;
  void DetachFromTable() override;
  void SetParent(TCustomWriteState* parent) override;
  TObjId NewId(std::uint8_t kind) override;
  void Apply() override;

 protected:
  bool SeesModifications() const override { return true; }

 private:
  // Closing while handles still hold some of the state's cells: the cells leave the state and
  // every edition chain, and are freed when their last handle lets go.
  void OrphanCells() noexcept;

  bool HoldsWriteOpen_ = false;
};

// The record's user data is long enough to carry the data version (offset 8).
bool RecordCarriesVersion(PConstCellTree record);

}  // namespace kr
