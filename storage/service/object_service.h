// The object service interface: the one door through which the transaction and data engines
// reach stored objects. A service hands out states (read, write and temporary views of the
// object data at one data version), handles on objects inside a state, new identifiers, the
// transaction journal and the re-execution of journalled transactions. The enterprise service
// and the personal service implement it: each derives its own handle class from the thin
// interfaces below, and its states are the forwarding states of forwarding_states.h over its
// engine.
//
// Object record: a cell tree of kind 100 whose user data begins with a header of 32-bit
// little-endian words:
//
//   offset 0   the object id (IDO); the transaction number of a transaction record
//   offset 4   set by the data layer (the object's type for an object record)
//   offset 8   the data version (DBV) of this edition, written by the service when it applies
//
// An object's user data is 32 bytes; the short form of the data layer's pointer records is 20.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/cells/cell_tree.h"
#include "foundation/containers/root_object.h"
#include "foundation/jobs/sys_log.h"
#include "platform/exception.h"
#include "storage/store/store_interface.h"

namespace kr {

class TCustomObjService;
class TState2;
class TReadState2;
class TCustomWriteState2;
class TWriteState2;
class TTempState2;
class TObjAccess2;

// Log channels of the module: the service interface, and the service errors of the engines.
inline constexpr std::string_view kObjServiceLogName = "CustomObjService";
inline constexpr std::string_view kControlAccessLogName = "ControlAccess";
const TSysLog& ObjServiceLog();
const TSysLog& ControlAccessLog();

// --- Object records ----------------------------------------------------------------------------

inline constexpr std::uint32_t kObjHeaderSize = 32;
inline constexpr std::uint32_t kShortHeaderSize = 20;
inline constexpr std::uint32_t kObjHeaderIdOffset = 0;
inline constexpr std::uint32_t kObjHeaderTypeOffset = 4;
inline constexpr std::uint32_t kObjHeaderDBVOffset = 8;

// Owns one cell tree (freed by FreeCellTree).
struct TCellTreeDeleter {
  void operator()(TCell* tree) const noexcept;
};
using TCellTreeHolder = std::unique_ptr<TCell, TCellTreeDeleter>;

// The first header word; 0 for nil (and for a record without 4 bytes of user data).
std::uint32_t CustomObjGetID(PConstCellTree record);
// The same word read as a number (the transaction number of a transaction record); 0 for nil.
std::uint32_t ObjHeaderNumber(PConstCellTree record);
// The start of the user data (the header); nil for nil.
std::uint8_t* ObjCellData(PCellTree record);
const std::uint8_t* ObjCellData(PConstCellTree record);
// The header word at a byte offset of the user data; 0 when the record is nil or too short.
std::uint32_t ObjHeaderWord(PConstCellTree record, std::uint32_t offset);
// Writes a header word; a record whose user data does not reach the word raises.
void SetObjHeaderWord(PCellTree record, std::uint32_t offset, std::uint32_t value);
// The data version of the edition (the word at offset 8).
inline std::uint32_t ObjHeaderDBV(PConstCellTree record) {
  return ObjHeaderWord(record, kObjHeaderDBVOffset);
}
inline void SetObjHeaderDBV(PCellTree record, std::uint32_t version) {
  SetObjHeaderWord(record, kObjHeaderDBVOffset, version);
}
// A new kind-100 tree with a zeroed 32-byte user-data cell; with a source its 32 bytes are
// copied in.
PCellTree NewObjHeaderCell(const void* source32 = nullptr);
// The same with a 20-byte user-data cell, filled from five 32-bit words when given.
PCellTree NewShortHeaderCell(const std::uint32_t* source5 = nullptr);
// The order of two list values for the data layer: 0 gives -1, 2 gives 1, anything else 0.
int RelationToInt(std::uint8_t relation);

// --- Parameters --------------------------------------------------------------------------------

// The configuration of a service, owned by the service.
class TObjServParams : public TObject {
 public:
  std::int32_t WaitGetObject = 200;      // ms between checks while an object is being loaded
  std::int32_t WaitOpenSession = 3;      // ms to wait for a free state record
  std::int32_t WaitCloseTS = 10000;      // ms to wait for temporary states before absorbing
  std::int32_t CacheSize = 0xA00000;     // bytes of the memory cache
  std::int32_t CacheStaticObjMaxSize = 0x100000;  // largest record kept in the cache's block
  std::int32_t CellTableSize = 50000;    // cells of the access table
  std::int32_t SessionCount = 100;       // records of the state table (used as 16 bits)
  std::string WorkPath;
  std::string RollbackPath;
  std::string FullJournalPath;
  std::int32_t PointsLimit = 1;
  std::int32_t PointsLimit2 = 1;
  std::int32_t ClasterSize = 64;
  std::int32_t ClastersByBank = 0x40000;
  std::int32_t RollBackPointFrequency = 2000;
  std::uint8_t ReadOnly = 0;
  std::uint8_t NotArc = 0;
  std::uint8_t UseMemoryStore = 0;       // the memory store instead of the standard store
  std::string BackUpDir;                 // the personal service's backup folder
  std::int32_t ArchiveDeep = 0;          // the personal service backs up only above 0
  std::string TransactionsFile;          // the personal service's journal file
  std::int32_t CellTryCount = 3;         // retries of object reads and writes
  std::int32_t CellTryPause = 100;       // ms, the step of the pause between those retries
  std::int32_t OpenTryCount = 2;         // tries to open a state
  std::int32_t SimpleStoreKind = 1;      // 1 unitary file, 2 folder of files
  std::uint8_t CanMultiCut = 0;
  std::uint8_t ClearTrans = 0;
};

// The defaults (strings empty).
// Records of the state table for each connection a server serves at once. A connection reads
// at one version at a time, but a read keeps every version from its own to the newest, so the
// table must hold the commits made while the oldest read lives; this many turns of every
// connection's commit may pass during one read before a commit waits for a record.
inline constexpr std::int32_t kStateRecordsPerClient = 16;
// The records of the state table of a server serving `clients` connections at once: the
// configured count, or kStateRecordsPerClient for each connection when that is more, within the
// table's 16 bits.
std::int32_t StateTableSizeFor(std::int32_t configured, std::int32_t clients);
std::unique_ptr<TObjServParams> CreateObjServParams();
// Overwrites every configured field from its key (sections SESSION, CACHE, standart_store,
// common, meta, object_service); ReadOnly and UseMemoryStore are left alone, OpenTryCount is
// always 3. A value outside its key's range raises "Error <key>. Value must be  <min>..<max>".
void LoadObjServParamsFromConfig(TObjServParams& params);
// The store's parameters taken from the service's, or from any parameter set that names the
// store's fields as the service parameters do.
template <class TParams>
TKRSParams StoreParamsFrom(const TParams& p) {
  TKRSParams s;
  s.WorkPath = p.WorkPath;
  s.RollbackPath = p.RollbackPath;
  s.FullJournalPath = p.FullJournalPath;
  s.PointsLimit = p.PointsLimit;
  s.PointsLimit2 = p.PointsLimit2;
  s.ClasterSize = p.ClasterSize;
  s.ClastersByBank = p.ClastersByBank;
  s.RollBackPointFrequency = p.RollBackPointFrequency;
  s.ReadOnly = p.ReadOnly != 0;
  s.NotArc = p.NotArc != 0;
  return s;
}
inline TKRSParams StoreParamsOf(const TObjServParams& p) { return StoreParamsFrom(p); }

// --- Service errors ----------------------------------------------------------------------------

// A service error: the help context carries the numeric code; a non-critical error may be
// retried by the enterprise service.
class EKRService : public plat::Exception {
 public:
  EKRService(std::string message, int code, std::uint8_t hidden, std::uint8_t critical)
      : plat::Exception(std::move(message), code), Hidden(hidden), Critical(critical) {}
  explicit EKRService(std::string message) : plat::Exception(std::move(message)) {}
  ~EKRService() override;

  std::uint8_t Hidden = 0;
  std::uint8_t Critical = 1;
};

// Never logged: registered as a silent class with the exception log at start-up.
class EKRServiceHidden : public EKRService {
 public:
  using EKRService::EKRService;
  ~EKRServiceHidden() override;
};

// The part of the enterprise service control that service errors reach: its sound-state flag,
// set when the control opens and cleared by a critical service error.
class TCustomServiceControl : public TObject {
 public:
  std::atomic<std::uint8_t> Sound{0};
};

// Codes of the engines' service errors.
inline constexpr int kSrvErrWriteManager = 2;     // write manager started twice or not started
inline constexpr int kSrvErrTimeout = 9;          // a wait ran out
inline constexpr int kSrvErrCellState = 10;       // the cell's state forbids the operation
inline constexpr int kSrvErrNoTempIds = 70;       // a temporary state has no identifiers left
inline constexpr int kSrvErrCellIndex = 90;       // a cell index beyond the table
inline constexpr int kSrvErrUseCount = 91;        // a use count outside 0..4095
inline constexpr int kSrvErrMemoryStatus = 92;    // the cell's memory status forbids it
inline constexpr int kSrvErrNoFreeCell = 93;      // no free cell
inline constexpr int kSrvErrSID = 110;            // a state number outside the state table

// A failure of the service or of the disk under it (a service error, a file or stream error),
// as opposed to an action that the data refused: work that hits one may succeed once the service
// is repaired or started again, so it is not to be counted and passed over.
bool IsServiceFailure(const std::exception& error);

// Unless hidden, logs "Error #<code> : <message>" on "ControlAccess"; returns when `raise` is
// false; a critical error clears the sound flag of a service control; then raises
// EKRServiceHidden (hidden) or EKRService with the code as help context.
void RaiseServiceError(TObject* control, std::string_view message, int code, bool critical,
                       bool hidden, bool raise);
// Unless hidden, logs "Error or Info : <message>" on "ControlAccess"; returns when `raise` is
// false; clears the sound flag of a service control; raises as above with code 1, critical.
void ServiceNotice(TObject* object, std::string_view message, bool raise, bool hidden);

// --- Handles -----------------------------------------------------------------------------------

// A statistics counter that many threads change at a high rate: each thread adds into a slot
// of its own (no cache line shared between them), and reading sums the slots.
class TSpreadCounter {
 public:
  void Add(std::int32_t delta) {
    Slots_[SlotOfCaller()].Value.fetch_add(delta, std::memory_order_relaxed);
  }
  std::int32_t load() const;

 private:
  static constexpr int kSlots = 64;
  struct alignas(64) TSlot {
    std::atomic<std::int32_t> Value{0};
  };
  static int SlotOfCaller();
  TSlot Slots_[kSlots];
};

// Handles alive and handles ever made; statistics only ("Ячеек доступа актуальных",
// "Обращений к ячейкам").
extern TSpreadCounter ObjAccessAlive;
extern TSpreadCounter ObjAccessMade;

// Frees a handle through Release; an error of the release is logged, not raised.
struct TObjAccess2Releaser {
  void operator()(TObjAccess2* access) const noexcept;
};
using TObjAccess2Ptr = std::unique_ptr<TObjAccess2, TObjAccess2Releaser>;

// A handle on one object in one state. The caller ends it with Release (or lets a
// TObjAccess2Ptr do it).
class TObjAccess2 : public TObject {
 public:
  TObjAccess2();
  ~TObjAccess2() override;
  TObjAccess2(const TObjAccess2&) = delete;
  TObjAccess2& operator=(const TObjAccess2&) = delete;

  // The object's record as the state sees it (nil when there is none).
  virtual PCellTree GetObj() = 0;
  virtual TObjId GetID() = 0;
  virtual std::uint32_t GetTag() { return Tag; }
  // The data layer's object kept with the object's cell; nil unless the engine keeps one.
  virtual TObject* GetAttached() { return nullptr; }
  // Takes the object over; an engine that keeps none frees it.
  virtual void SetAttached(TObject* attached) { delete attached; }
  // Makes the object private to the state before it is changed in place.
  virtual void BeginModify() = 0;
  // Ends the handle's hold on the object and frees the handle, also when ending the hold raises.
  void Release();

  std::uint32_t Tag = 0;

 protected:
  // Ends the engine's hold on the object (Release runs it before freeing the handle).
  virtual void ReleaseHold() {}
};

// Releases the handle and lets its errors through.
void ReleaseAccess(TObjAccess2Ptr access);

// --- States ------------------------------------------------------------------------------------

// A view of the object data at one data version. Services derive their own states and wrap
// their engine's.
class TState2 : public TObject {
 public:
  explicit TState2(TCustomObjService* service);
  ~TState2() override;
  TState2(const TState2&) = delete;
  TState2& operator=(const TState2&) = delete;

  // The last list and object identifiers issued, as this state sees them.
  virtual std::int32_t GetListIdBound() = 0;
  virtual std::int32_t GetObjIdBound() = 0;
  virtual std::int32_t GetDBVersion() = 0;
  virtual TObjAccess2Ptr ObjGet(TObjId id) = 0;
  // Sets the state's data version from outside; the base only logs that it cannot.
  virtual void ExternalDBVersionset(std::int32_t version);
  virtual bool ObjExists(TObjId id) = 0;
  // A temporary state (TTempState2): asked on hot paths, where a cast costs too much.
  bool IsTemporary() const { return Temporary_; }

  TCustomObjService* Service;

 protected:
  bool Temporary_ = false;
};

class TReadState2 : public TState2 {
 public:
  explicit TReadState2(TCustomObjService* service);
  ~TReadState2() override;
};

class TCustomWriteState2 : public TState2 {
 public:
  explicit TCustomWriteState2(TCustomObjService* service);
  // A state nested in `parent` (its service is the parent's).
  explicit TCustomWriteState2(TState2* parent);

  virtual bool IsApplied() = 0;
  // Stores a copy of the record as the object's new edition in this state.
  virtual void ObjPut(TObjId id, PConstCellTree record) = 0;
  // The same for a packed record that the state may take over instead of copying it (a writer
  // that builds whole records saves the copy). The holder is empty after a success; after a
  // failure it may still hold the record. This base stores a copy.
  virtual void ObjPutPacked(TObjId id, TCellTreeHolder& record);
  virtual void ObjDelete(TObjId id) = 0;
  // A new identifier of the kind (0 list, 1 object).
  virtual TObjId NewId(std::uint8_t kind) = 0;
  // Drops every change of the state.
  virtual void Reset() = 0;
  // Applies the state and ends its engine state; the object itself may only be destroyed
  // afterwards (see ApplyAndFreeState).
  virtual void ApplyAndFree() = 0;
  // Applies the changes (the commit).
  virtual std::int32_t Apply() = 0;

  // Issues object identifiers until GetObjIdBound is no longer below `id` (unsigned), so that an
  // object made with a known identifier does not collide with later ones.
  void ReserveIDs(TObjId id);

  // Moves on with every ObjPut, ObjDelete and Reset of the state (a failed one too), so that a
  // reader that keeps records of the state open and checked knows when to look at them again.
  std::uint64_t Changes() const { return Changes_; }

  TState2* Parent = nullptr;

 protected:
  void NoteChange() { ++Changes_; }

 private:
  std::uint64_t Changes_ = 0;
};

class TWriteState2 : public TCustomWriteState2 {
 public:
  explicit TWriteState2(TCustomObjService* service);
  explicit TWriteState2(TState2* parent);
  ~TWriteState2() override;
};

class TTempState2 : public TCustomWriteState2 {
 public:
  explicit TTempState2(TCustomObjService* service);
  explicit TTempState2(TState2* parent);
  ~TTempState2() override;

  // Still registered with its engine.
  virtual bool IsActive() = 0;
  // False ends the registration and drops the changes.
  virtual void SetActive(bool active) = 0;
  // The lock count of the outermost temporary state is above 0.
  virtual bool IsLocked() = 0;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
};

// ApplyAndFree, then the state is destroyed (also when applying raises).
void ApplyAndFreeState(std::unique_ptr<TCustomWriteState2> state);

// --- The service -------------------------------------------------------------------------------

inline constexpr int kPersonalServiceKind = 0;
inline constexpr int kEnterpriseServiceKind = 1;
// The kind the configuration asks for: personal when [object_service] Personal is true.
int ObjServiceKindFromConfig();
// Raises through RaiseCaseOutOfRange ("AServiceKind") unless the kind is 0 or 1.
void CheckObjServiceKind(int kind);

class TCustomObjService : public TObject {
 public:
  // Takes the parameters over (nil: the defaults); makes InstanceGuid, Started 0.
  explicit TCustomObjService(std::unique_ptr<TObjServParams> params);
  ~TCustomObjService() override;
  TCustomObjService(const TCustomObjService&) = delete;
  TCustomObjService& operator=(const TCustomObjService&) = delete;

  virtual bool IsOptimizerOn() { return false; }
  // Where the service keeps its journal of transactions (a folder or a file, as a full path), for
  // messages and to tell the journals of two services apart.
  virtual std::string JournalName();
  // Appends the record under its number to the journal; with noFlush false the journal is
  // flushed to disk. The record stays the caller's.
  virtual std::int32_t PutTransaction(std::int32_t number, PCellTree record, bool noFlush) = 0;
  virtual std::string GetInfo();
  virtual void MakeCheckPoint(const std::string& comment, std::int32_t number) {}
  virtual std::int32_t GetLastTransactNo() = 0;
  // The header number of HeldVersion, 0 when none.
  virtual std::int32_t GetDataVersion();
  // Cuts the journal so that it ends before the number.
  virtual void Transact_TructFrom(std::int32_t number) = 0;
  virtual void MakeArchive(const std::string& folder, const std::string& comment) = 0;
  virtual void Start() = 0;
  virtual void Shutdown(bool flag) = 0;
  virtual void ResetDataStore() = 0;
  virtual void ClearTransactions() = 0;
  virtual void ResetShutdownFlag() {}
  virtual std::unique_ptr<TReadState2> CreateReadState() = 0;
  virtual std::unique_ptr<TWriteState2> CreateWriteState() = 0;
  virtual std::unique_ptr<TTempState2> CreateTempState() = 0;
  virtual std::unique_ptr<TWriteState2> CreateWriteStateFrom(TState2* parent) = 0;
  virtual std::unique_ptr<TTempState2> CreateTempStateFrom(TState2* parent) = 0;
  virtual std::int32_t GetReexecLast() = 0;
  // 0 when there is nothing to re-execute.
  virtual std::int32_t GetReexecFirst() = 0;
  // Moves HeldVersion to the next transaction to re-execute; false when there is none.
  virtual bool RefreshVersionForRead() = 0;
  virtual bool HasReexecLog() { return false; }
  // The transaction record to re-execute now; the service keeps it.
  virtual PConstCellTree GetHotVersion() = 0;
  virtual std::int32_t GetHotVersionNo() = 0;
  // The step that ends re-execution, before the restart that follows it.
  virtual void ShutdownStep() {}
  // Finds the journalled transaction of the number: the enterprise service holds it as
  // HeldVersion and gives nil, the personal service gives it to the caller.
  virtual TCellTreeHolder GetVersionAt(std::int32_t number) = 0;
  virtual void ClearVersion() = 0;
  virtual bool RefreshVersionForWrite() = 0;
  // HeldVersion := the last stored transaction.
  virtual void UseLastCheckPoint() = 0;
  // Always raises "не реализовано".
  [[noreturn]] virtual void Unsupported(std::string_view text);
  virtual TObjAccess2Ptr ObjGet(TState2* state, TObjId id) = 0;
  // A read state (read set) or a write state.
  virtual std::unique_ptr<TState2> OpenState(bool read) = 0;
  virtual bool ObjExists(TState2* state, TObjId id) = 0;
  // Whether the state still knows the object: it exists there and was not deleted in it (the
  // final release of an object asks it). Base: ObjExists.
  virtual bool StateQuery(TState2* state, TObjId id) { return ObjExists(state, id); }
  virtual void StartOptimizer() {}
  virtual void StopOptimizer() {}
  // A list identifier (>= 0x3FFFFFFF) / an object identifier (< 0x3FFFFFFF).
  virtual bool IsType0Id(TObjId id);
  virtual bool IsType1Id(TObjId id);

  // A nested state of a write or temporary state; any other parent raises through
  // RaiseUnexpectedBranch ("AParent is...").
  std::unique_ptr<TCustomWriteState2> CreateStateFrom(TState2* parent);
  // Journals a packed copy of the record with the number in its first header word; the copy is
  // freed whatever happens.
  std::int32_t PutTransactionCopy(std::int32_t number, PConstCellTree record, bool noFlush);

  // The transaction record the service holds as its version (owned); setting frees the old one.
  PConstCellTree HeldVersion() const { return HeldVersion_.get(); }
  void SetHeldVersion(PCellTree record);
  const TObjServParams& Params() const { return *Params_; }
  TObjServParams& Params() { return *Params_; }
  // Replaces the parameters (nil: the defaults); the old ones are freed. Not while the service is
  // started: its control reads the set it was started with.
  void SetParams(std::unique_ptr<TObjServParams> params);

  std::string BackupFolder;
  std::atomic<std::int32_t> TempStateCount{0};
  std::atomic<std::int32_t> WriteStateCount{0};
  std::atomic<std::int32_t> ReadStateCount{0};
  std::string InstanceGuid;
  std::uint8_t Started = 0;

 private:
  TCellTreeHolder HeldVersion_;
  std::unique_ptr<TObjServParams> Params_;
};

}  // namespace kr
