// The engine of the personal (single-user) object service: committed objects in a data store
// (the unitary data file or the folder store), read through the data object cache, every applied
// transaction journalled in the unitary transaction journal.
//
// States. A read state sees the committed data, or the newest pending write state when there is
// one (its Base). A write state collects its changed objects as handles sorted by id. Applying
// the outermost write state writes its objects into the data store at once, or, while somebody
// still reads older data, parks them as a pending state; pending states are written later,
// oldest first (ApplyPending), when nobody reads through them any more. One outermost write state
// lives at a time (WriteLock). Temporary states are write states whose changes are dropped when a
// write state applies, unless they are locked.
//
// Start reconciles the data version d with the journal's last number t: data one version ahead
// is cut back (more only with CanMultiCut); a journal ahead moves its newer transactions into the
// re-execution log, which the transaction engine executes again.
//
// A commit whose data or journal record could not be written leaves the service failed: its data
// goes back to the last journalled version as far as it can, and every later commit raises
// until the service is shut down and started again, which brings data and journal into step from
// what the disk holds.
//
// Lock order: WriteLock, then ServiceLock, then StatesLock, then CacheLock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/jobs/sys_log.h"
#include "platform/sync.h"
#include "storage/personal/data_object_cache.h"
#include "storage/personal/data_store.h"
#include "storage/service/object_service.h"
#include "storage/personal/unitary_journal.h"

namespace kr {

const TSysLog& SimpleServiceLog();  // "SimpleDataService"

struct TSimpleServiceParams {
  std::uint8_t ClearTrans = 0;
  std::uint8_t CanMultiCut = 0;
  std::int32_t SimpleStoreKind = 1;  // 1 unitary data file, 2 folder store
};

class TSimpleService;
class TSimpleState;
class TSimpleCustomWriteState;
class TSimpleWriteObjAccess;

// --- Handles ---------------------------------------------------------------------------------

class TSimpleObjAccess {
 public:
  TSimpleObjAccess(TSimpleService* service, TObjId id) : ID(id), Service(service) {}
  virtual ~TSimpleObjAccess() = default;
  TSimpleObjAccess(const TSimpleObjAccess&) = delete;
  TSimpleObjAccess& operator=(const TSimpleObjAccess&) = delete;

  virtual void BeginModify() = 0;
  // Ends the caller's hold; a read handle frees itself.
  virtual void Release() = 0;

  TObjId ID;
  PCellTree Record = nullptr;  // nil for an object that does not exist
  TSimpleService* Service;
};

// A read state's handle on a committed object (from the cache) or on a pending state's handle.
class TSimpleReadObjAccess : public TSimpleObjAccess {
 public:
  using TSimpleObjAccess::TSimpleObjAccess;
  // Raises "Для состояния чтения недопустима модификация".
  void BeginModify() override;
  // Releases the cached object (or the pending state's handle), then frees the handle.
  void Release() override;

  TSimpleWriteObjAccess* Through = nullptr;  // the pending state's handle, when read through one
};

class TSimpleWriteObjAccess : public TSimpleObjAccess {
 public:
  // Where Record comes from.
  static constexpr std::uint8_t kOwn = 0;
  static constexpr std::uint8_t kParent = 1;
  static constexpr std::uint8_t kCache = 3;

  TSimpleWriteObjAccess(TSimpleCustomWriteState* state, TObjId id);
  ~TSimpleWriteObjAccess() override;

  // Makes the record the handle's own copy.
  void BeginModify() override;
  // Raises "Объект уже закрыт" when nobody holds the handle.
  void Release() override;
  // Frees an own record, releases the parent's handle or the cached object. While somebody
  // still holds the handle the release waits in the state (the holder's record stays valid).
  void ReleaseSource();

  TSimpleCustomWriteState* State;
  std::uint8_t Source = kOwn;
  std::uint8_t Deleted = 0;
  std::int32_t Users = 0;
  TSimpleWriteObjAccess* SourceHandle = nullptr;  // the parent's handle of Source 1
};

// --- States ----------------------------------------------------------------------------------

class TSimpleState {
 public:
  // Sets the state up (Base := the newest pending state, counted). With takeWriteLock the
  // service's WriteLock is entered first and held for the state's life. The constructor of the
  // final class registers the state in the service's States when the object is whole.
  TSimpleState(TSimpleService* service, bool takeWriteLock = false);
  virtual ~TSimpleState();
  TSimpleState(const TSimpleState&) = delete;
  TSimpleState& operator=(const TSimpleState&) = delete;

  virtual TObjId GetNextListId();
  virtual TObjId GetNextObjectId();
  // A handle on the object as the state sees it; the caller ends it with Release.
  virtual TSimpleObjAccess* ObjGet(TObjId id) = 0;

  std::int32_t Users = 0;  // states reading through this one while it is pending
  TSimpleCustomWriteState* Base = nullptr;
  std::uint8_t Counted = 0;
  std::int32_t Version = 0;
  TSimpleService* Service;

  // Counting on Base's Users, or on the service's CommittedUsers without a base (ServiceLock).
  void CountUser();
  void UncountUser();
  void SetBase(TSimpleCustomWriteState* base);

 protected:
  // Enters the state into the service's States (the end of a final class's constructor).
  void Register();
  // Takes the state out of States while the object is still whole; every destructor of a final
  // class calls it first.
  void Finish() noexcept;

 private:
  bool FHoldsWriteLock = false;
  bool FFinished = false;
};

class TSimpleReadState : public TSimpleState {
 public:
  explicit TSimpleReadState(TSimpleService* service);
  ~TSimpleReadState() override;
  TSimpleObjAccess* ObjGet(TObjId id) override;
};

class TSimpleCustomWriteState : public TSimpleState {
 public:
  TSimpleCustomWriteState(TSimpleService* service, bool takeWriteLock = false);
  ~TSimpleCustomWriteState() override;

  TObjId GetNextListId() override { return NextListId; }
  TObjId GetNextObjectId() override { return NextObjectId; }
  TSimpleObjAccess* ObjGet(TObjId id) override;
  // The parent must be of the same class ("Классы вкладываемого и носителя должны совпадать");
  // the counters are taken from it.
  virtual void SetParent(TSimpleCustomWriteState* parent);
  // Commits the state (outermost) or hands its changes to the parent (nested).
  virtual std::int32_t Apply();

  // Kind 1: a new object id; any other kind: a new list id. Raises "Дескрипторы закончились"
  // when the two ranges would meet.
  TObjId NewId(std::uint8_t kind);
  // Stores a packed copy of the record as the object's edition. The record's head must be the id
  // and its header at least 12 bytes (the store writes the data version into the third word).
  void ObjPut(TObjId id, PConstCellTree record);
  // Raises "Объект еще используется" while the object's handle is held.
  void ObjDelete(TObjId id);
  // Drops every change.
  void Reset();
  // Raises "не все объекты освобождены" (after logging each held handle) when a handle is held.
  void CheckAllReleased();

  // The handle of the id, or nil.
  TSimpleWriteObjAccess* FindHandle(TObjId id) const;
  // The handle of the id, made (Source own, no record) when missing.
  TSimpleWriteObjAccess* HandleFor(TObjId id);
  // Releases every handle's source and empties Handles.
  void ClearHandles() noexcept;

  TSimpleCustomWriteState* Parent = nullptr;
  TObjId NextObjectId = 1;
  TObjId NextListId = kFirstListId;
  std::vector<std::unique_ptr<TSimpleWriteObjAccess>> Handles;  // sorted by ID
  TSimpleCustomWriteState* Newer = nullptr;
  std::uint8_t Pending = 0;
  std::int32_t OpenHandles = 0;

  // Sources released while their holder still used the record; let go with the handles.
  struct TDeferredRelease {
    TCellTreeHolder Record;
    TObjId CachedId = 0;
    TSimpleWriteObjAccess* ParentHandle = nullptr;
  };
  std::vector<TDeferredRelease> Deferred;

 protected:
  // The counters of the parent, else of the base, else of the data store.
  void TakeCounters();
  void ReleaseDeferred() noexcept;
};

class TSimpleWriteState : public TSimpleCustomWriteState {
 public:
  // Outermost: holds the service's WriteLock for its life.
  explicit TSimpleWriteState(TSimpleService* service);
  // Nested in the parent (which must be a write state).
  explicit TSimpleWriteState(TSimpleCustomWriteState* parent);
  ~TSimpleWriteState() override;
  std::int32_t Apply() override;
};

class TSimpleTempState : public TSimpleCustomWriteState {
 public:
  explicit TSimpleTempState(TSimpleService* service);
  explicit TSimpleTempState(TSimpleCustomWriteState* parent);
  ~TSimpleTempState() override;
  // The outermost temporary state refuses: "Для временного самого нижнего уровня недопустимо
  // применение".
  std::int32_t Apply() override;

  bool IsLocked() const { return LockCount > 0; }
  void Lock() { ++LockCount; }
  // Raises "Состояние не заперто" when not locked.
  void Unlock();
  // False drops the changes (Reset).
  void SetActive(bool active);

  std::uint8_t Active = 1;
  std::int32_t LockCount = 0;
};

// --- The service -----------------------------------------------------------------------------

class TSimpleService {
 public:
  explicit TSimpleService(const TSimpleServiceParams& params);
  ~TSimpleService();
  TSimpleService(const TSimpleService&) = delete;
  TSimpleService& operator=(const TSimpleService&) = delete;

  // Opens the stores on the paths, reconciles versions, prepares re-execution (see the top).
  void Start();
  // Writes the pending states that readers still held, then frees the cache, the stores and the
  // logs; logs open states.
  void Shutdown();

  // The cached tree of the object (read when missing); under CacheLock.
  PCellTree GetCached(TObjId id);
  void ReleaseCached(TObjId id);
  bool HasReexecLog() const { return ReexecLog != nullptr; }
  static bool IsListId(TObjId id) { return id >= kFirstListIdBound; }
  static bool IsObjectId(TObjId id) { return id < kFirstListIdBound; }

  // Writes the state's own and deleted objects into the data store and commits a new version.
  // An error leaves the service failed.
  void WriteToStore(TSimpleCustomWriteState& state);
  // The journal record of the transaction `number` could not be written: the service is failed
  // and the state the transaction applied goes back (a pending state is never written; data
  // already committed is taken back when the store can, else the next start cuts it).
  void JournalFailed(std::int32_t number, const std::string& reason) noexcept;
  // Raises while the service is failed. Both under ServiceLock.
  void CheckCommitsAllowed();
  bool Failed();
  // Writes the pending states that nobody reads through any more, oldest first.
  void ApplyPending();
  void LogVersions();
  // Moves the journal's records from `first` on into the re-execution log.
  void PrepareSmallReexec(std::uint32_t first);

  std::string DataStorePath;
  std::string JournalPath;
  std::string ReexecPath;
  std::unique_ptr<TUnitaryTransactStore> ReexecLog;
  std::vector<TSimpleState*> States;
  plat::TCriticalSection StatesLock;
  TSimpleServiceParams Params;
  std::unique_ptr<TCustomDataStore> DataStore;
  std::unique_ptr<TUnitaryTransactStore> Journal;
  std::int32_t CommittedUsers = 0;
  std::unique_ptr<TDATAdvCache> Cache;
  TSimpleCustomWriteState* Newest = nullptr;
  std::int32_t OpenStates = 0;
  // Why the service takes no commits until it is started again; empty while it works
  // (ServiceLock).
  std::string Failure;
  plat::TCriticalSection ServiceLock;
  plat::TCriticalSection CacheLock;
  plat::TCriticalSection WriteLock;

 private:
  // Pending states, owned until ApplyPending writes them or Shutdown drops them.
  std::vector<std::unique_ptr<TSimpleCustomWriteState>> FPending;
  bool FApplyingPending = false;
  // Pending states from this version on are never written (their journal records are missing).
  std::int32_t FDropFrom = 0;
  // The ids the last WriteToStore wrote or deleted, so that a take-back can forget them.
  std::vector<TObjId> FLastWritten;
  void MarkFailed(const std::string& reason) noexcept;
  bool Dropped(const TSimpleCustomWriteState& state) const {
    return FDropFrom > 0 && state.Version >= FDropFrom;
  }
  void CheckStarted() const;
  // After a commit failed half way: reopens the unitary store, dropping what it had written.
  void ReopenAfterFailedCommit() noexcept;
  void ReconcileVersions();
  void OpenReexecLog();
  friend class TSimpleState;
  friend class TSimpleCustomWriteState;
};

}  // namespace kr
