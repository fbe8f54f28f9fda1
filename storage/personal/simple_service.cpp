/*
 * Gives readers a stable view of numbered data versions while one outermost writer at a time
 * changes objects. ObjGet hands out counted handles whose record comes from the cache, a parent
 * state or a pending state; Apply moves changed handles to the parent, to a new pending state or
 * straight into the data store. Counts of states still reading older data decide between the last
 * two, so a state must be uncounted before its Base changes. State destructors call ApplyPending,
 * which drains the pending chain. Start must have succeeded before a state is made, since the
 * state constructor refuses otherwise.
 */
#include "storage/personal/simple_service.h"

#include <algorithm>

#include "foundation/base/errors.h"
#include "foundation/files/folders.h"
#include "foundation/files/engine_paths.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/format.h"
#include "storage/service/object_service.h"
#include "storage/personal/unitary_data_file.h"

namespace kr {

namespace {

using TGuard = plat::TCriticalSectionGuard;

// Logs an error that must not leave a destructor or a clean-up step.
void LogError(std::string_view where, const std::exception& e) {
  // Building the message can itself raise, and callers include destructors and noexcept functions,
  // where an escaping exception would end the program.
  try {
    SimpleServiceLog().Write(std::string(where) + ": " + e.what());
  } catch (...) {
  }
}

// Reads the first 12 bytes of an index file and its size; false when it is missing or short.
bool ReadIndexHeader(const std::string& path, std::int32_t (&fields)[3], std::int64_t& size) {
  if (!plat::FileExists(path)) return false;
  plat::TFile file(path, plat::fmOpenRead | plat::fmShareDenyNone);
  size = file.Size();
  // The size is stored before this test, so a caller may use it only after a true result.
  if (size < kUnitaryDATHeaderSize) return false;
  return file.Read(fields, sizeof fields) == sizeof fields;
}

// An index that claims a clean close (a version) must hold whole entries, as many as its header
// counted; one cut short would hide the objects past its end, so both index files are deleted
// and the store rebuilds them from the data file.
void DropDamagedIndex(const std::string& dataPath) {
  const std::string objects = JoinPath(ExtractFileDir(dataPath), "Objs.dat");
  const std::string lists = JoinPath(ExtractFileDir(dataPath), "Lists.dat");
  std::int32_t objectFields[3] = {}, listFields[3] = {};
  std::int64_t objectSize = 0, listSize = 0;
  const bool haveObjects = ReadIndexHeader(objects, objectFields, objectSize);
  const bool haveLists = ReadIndexHeader(lists, listFields, listSize);
  // A missing or short index, or one with 0 in its first field, makes no claim that could be
  // checked here, so both files are left for the store to deal with.
  if (!haveObjects || !haveLists || objectFields[0] == 0 || listFields[0] == 0) return;
  const std::int64_t objectBytes = objectSize - kUnitaryDATHeaderSize;
  const std::int64_t listBytes = listSize - kUnitaryDATHeaderSize;
  // The third field of both headers counts the entries of the two files together. With 80 and 24
  // bytes of entries it must be 10 + 3 = 13; cut the first file to 76 bytes and the remainder test
  // fails, cut it to 72 and the sum is 12, not 13.
  const bool whole = objectBytes % 8 == 0 && listBytes % 8 == 0 &&
                     objectFields[2] == objectBytes / 8 + listBytes / 8 &&
                     listFields[2] == objectFields[2];
  if (whole) return;
  SimpleServiceLog().Write("Индексные файлы повреждены и будут пересобраны: " + objects);
  RemoveFileOrDir(objects);
  RemoveFileOrDir(lists);
}

}  // namespace

// The log is built on the first call, so it can be used whatever the order in which other static
// objects are initialised.
const TSysLog& SimpleServiceLog() {
  static const TSysLog log("SimpleDataService");
  return log;
}

// --- Handles ---------------------------------------------------------------------------------

void TSimpleReadObjAccess::BeginModify() {
  RaiseError("Для состояния чтения недопустима модификация");
}

// The unique_ptr takes the handle over first, so it is freed even when letting go of the source
// raises. The caller must not touch the handle after this call.
void TSimpleReadObjAccess::Release() {
  std::unique_ptr<TSimpleReadObjAccess> self(this);
  if (Through) {
    // Through->Release enters the same lock again, as do several nested calls in these classes, so
    // ServiceLock has to be re-entrant. The cached branch needs only CacheLock, which
    // ReleaseCached takes itself.
    TGuard guard(Service->ServiceLock);
    Through->Release();
  } else {
    Service->ReleaseCached(ID);
  }
}

TSimpleWriteObjAccess::TSimpleWriteObjAccess(TSimpleCustomWriteState* state, TObjId id)
    : TSimpleObjAccess(state->Service, id), State(state) {}

TSimpleWriteObjAccess::~TSimpleWriteObjAccess() = default;

// Switches the handle from a shared record to a private one. Record points to a different tree
// afterwards, so a caller must read it again before changing anything; a handle that already owns
// its record is left alone.
void TSimpleWriteObjAccess::BeginModify() {
  TGuard guard(Service->ServiceLock);
  if (Source == kOwn) return;
  // The copy is made before the source is let go: the old tree may vanish with its source, and a
  // failed copy leaves the handle as it was. An object that does not exist stays a null record.
  TCellTreeHolder copy(Record ? PackCellTree(Record) : nullptr);
  ReleaseSource();
  Record = copy.release();
  Source = kOwn;
}

// Only the counts go down; the handle stays in its state's Handles with its record and any
// changes. OpenHandles must follow Users, because ApplyPending does not write a state whose
// OpenHandles is above zero.
void TSimpleWriteObjAccess::Release() {
  TGuard guard(Service->ServiceLock);
  if (Users <= 0) RaiseError("Объект уже закрыт");
  --Users;
  --State->OpenHandles;
}

void TSimpleWriteObjAccess::ReleaseSource() {
  // Users decides between releasing now and deferring. A holder may still have the old Record
  // pointer in hand, so its tree, parent handle or cache hold moves to Deferred and lives until
  // ReleaseDeferred.
  const bool held = Users > 0;
  switch (Source) {
    case kOwn:
      if (Record) {
        // The holder takes ownership at once: unless it is moved into Deferred, the tree is freed
        // at the end of this block.
        TCellTreeHolder record(Record);
        if (held) State->Deferred.push_back({std::move(record), 0, nullptr});
      }
      break;
    case kParent:
      if (SourceHandle) {
        if (held) {
          State->Deferred.push_back({nullptr, 0, SourceHandle});
        } else {
          SourceHandle->Release();
        }
      }
      break;
    case kCache:
      if (held) {
        State->Deferred.push_back({nullptr, ID, nullptr});
      } else {
        Service->ReleaseCached(ID);
      }
      break;
  }
  // The handle ends as an own one without a record, which callers then fill or mark as deleted.
  // Clearing the fields also keeps a second call from releasing the same source twice.
  Record = nullptr;
  SourceHandle = nullptr;
  Source = kOwn;
}

// --- TSimpleState ----------------------------------------------------------------------------

TSimpleState::TSimpleState(TSimpleService* service, bool takeWriteLock) : Service(service) {
  // Checked before any lock or count is taken, so a refusal has nothing to undo.
  Service->CheckStarted();
  // The writer's lock comes first: the newest pending state it reads through must not change
  // before it is counted on.
  if (takeWriteLock) {
    Service->WriteLock.Enter();
    FHoldsWriteLock = true;
  }
  // A destructor does not run for an object whose constructor raised, so the write lock must be
  // left by hand here.
  try {
    TGuard guard(Service->ServiceLock);
    // Base is set before counting, because CountUser picks the counter by Base.
    SetBase(Service->Newest);
    CountUser();
    ++Service->OpenStates;
    Version = Base ? Base->Version : Service->DataStore->Version;
  } catch (...) {
    if (FHoldsWriteLock) Service->WriteLock.Leave();
    throw;
  }
}

void TSimpleState::Register() {
  TGuard guard(Service->ServiceLock);
  TGuard states(Service->StatesLock);
  Service->States.push_back(this);
}

TSimpleState::~TSimpleState() {
  Finish();
  {
    TGuard guard(Service->ServiceLock);
    --Service->OpenStates;
    // Must come before Base is cleared; otherwise the decrement would go to CommittedUsers instead
    // of the base that was counted.
    UncountUser();
    Base = nullptr;
    try {
      // This state may have been the last one holding back parked changes, so each closing state
      // tries to write them.
      Service->ApplyPending();
    } catch (const std::exception& e) {
      LogError("ApplyPending", e);
    }
  }
  // Left last, after ServiceLock is free again and the pending states have had their chance to be
  // written, so the next writer starts from the settled chain.
  if (FHoldsWriteLock) Service->WriteLock.Leave();
}

void TSimpleState::Finish() noexcept {
  // Derived destructors call this first and the base destructors call it again; the flag turns the
  // later calls into no-ops.
  if (FFinished) return;
  FFinished = true;
  TGuard guard(Service->ServiceLock);
  TGuard states(Service->StatesLock);
  auto& list = Service->States;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

TObjId TSimpleState::GetNextListId() {
  return Base ? Base->GetNextListId() : Service->DataStore->NextListId;
}

TObjId TSimpleState::GetNextObjectId() {
  return Base ? Base->GetNextObjectId() : Service->DataStore->NextObjectId;
}

// Counted makes repeated calls harmless and records that exactly one counter holds this state.
// Base must not change between CountUser and UncountUser except through SetBase, which moves the
// count along.
void TSimpleState::CountUser() {
  if (Counted) return;
  Counted = 1;
  if (Base) {
    ++Base->Users;
  } else {
    ++Service->CommittedUsers;
  }
}

void TSimpleState::UncountUser() {
  if (!Counted) return;
  Counted = 0;
  if (Base) {
    --Base->Users;
  } else {
    --Service->CommittedUsers;
  }
}

void TSimpleState::SetBase(TSimpleCustomWriteState* base) {
  if (base == Base) return;
  // For a counted state going from no base to a pending one, CommittedUsers drops by one and the
  // new base's Users rises by one. An uncounted state stays uncounted.
  const bool counted = Counted;
  UncountUser();
  Base = base;
  if (counted) CountUser();
}

// --- TSimpleReadState ------------------------------------------------------------------------

TSimpleReadState::TSimpleReadState(TSimpleService* service) : TSimpleState(service) {
  Register();
}

TSimpleReadState::~TSimpleReadState() { Finish(); }

TSimpleObjAccess* TSimpleReadState::ObjGet(TObjId id) {
  TGuard guard(Service->ServiceLock);
  // Allocated before the object is acquired, so running out of memory cannot leave a hold behind.
  // If the lookup raises, the unique_ptr frees the handle.
  auto handle = std::make_unique<TSimpleReadObjAccess>(Service, id);
  if (Base) {
    // An object deleted in the pending state raises here, while one that was never stored gives a
    // handle with a null Record.
    TSimpleObjAccess* through = Base->ObjGet(id);
    handle->Through = static_cast<TSimpleWriteObjAccess*>(through);
    handle->Record = through->Record;
  } else {
    handle->Record = Service->GetCached(id);
  }
  return handle.release();
}

// --- TSimpleCustomWriteState -----------------------------------------------------------------

TSimpleCustomWriteState::TSimpleCustomWriteState(TSimpleService* service, bool takeWriteLock)
    : TSimpleState(service, takeWriteLock) {
  TGuard guard(Service->ServiceLock);
  // Parent is still null at this point even for a nested state; SetParent replaces these counters
  // and the version later.
  TakeCounters();
  // With the store at version 41 and no pending state this becomes 42; if 42 is already pending,
  // it becomes 43.
  Version = (Base ? Base->Version : Service->DataStore->Version) + 1;
}

TSimpleCustomWriteState::~TSimpleCustomWriteState() {
  Finish();
  TGuard guard(Service->ServiceLock);
  // Handles left open are only logged, since a destructor must not raise. ClearHandles then drops
  // them regardless, while Service and any Parent are still needed; a parent therefore has to
  // outlive the states nested in it.
  if (Pending == 0) {
    try {
      CheckAllReleased();
    } catch (const std::exception& e) {
      LogError("Состояние закрыто", e);
    }
  }
  ClearHandles();
}

// Also used by Reset, which thereby returns the ids handed out since to the free range. With no
// source at all the defaults of the fields stay.
void TSimpleCustomWriteState::TakeCounters() {
  if (Parent) {
    NextObjectId = Parent->NextObjectId;
    NextListId = Parent->NextListId;
  } else if (Base) {
    NextObjectId = Base->NextObjectId;
    NextListId = Base->NextListId;
  } else if (Service->DataStore) {
    NextObjectId = Service->DataStore->NextObjectId;
    NextListId = Service->DataStore->NextListId;
  }
}

TSimpleWriteObjAccess* TSimpleCustomWriteState::FindHandle(TObjId id) const {
  auto it = std::lower_bound(Handles.begin(), Handles.end(), id,
                             [](const auto& handle, TObjId key) { return handle->ID < key; });
  return it != Handles.end() && (*it)->ID == id ? it->get() : nullptr;
}

TSimpleWriteObjAccess* TSimpleCustomWriteState::HandleFor(TObjId id) {
  auto it = std::lower_bound(Handles.begin(), Handles.end(), id,
                             [](const auto& handle, TObjId key) { return handle->ID < key; });
  if (it != Handles.end() && (*it)->ID == id) return it->get();
  // Inserting at the lower bound keeps the order that both binary searches rely on. Handles are
  // held by pointer, so those already given out stay valid when the vector grows or shifts.
  return Handles.insert(it, std::make_unique<TSimpleWriteObjAccess>(this, id))->get();
}

TSimpleObjAccess* TSimpleCustomWriteState::ObjGet(TObjId id) {
  TGuard guard(Service->ServiceLock);
  TSimpleWriteObjAccess* handle = FindHandle(id);
  if (!handle) {
    // The record first, so that a failed read leaves no handle behind.
    PCellTree record = nullptr;
    std::uint8_t source = TSimpleWriteObjAccess::kOwn;
    TSimpleWriteObjAccess* sourceHandle = nullptr;
    // The parent goes before Base because it may hold uncommitted changes and resolves its own
    // base in turn. The hold on its handle counts as an open one there, so the parent cannot apply
    // or reset until this state lets go.
    if (Parent) {
      sourceHandle = static_cast<TSimpleWriteObjAccess*>(Parent->ObjGet(id));
      record = sourceHandle->Record;
      source = TSimpleWriteObjAccess::kParent;
    } else if (Base) {
      TSimpleObjAccess* based = Base->ObjGet(id);
      // The base's handle is released on both paths. A hold left behind would keep the base's
      // OpenHandles above zero, and ApplyPending would not get past it.
      try {
        record = based->Record ? PackCellTree(based->Record) : nullptr;
      } catch (...) {
        based->Release();
        throw;
      }
      based->Release();
    } else {
      record = Service->GetCached(id);
      source = TSimpleWriteObjAccess::kCache;
    }
    // The source is already acquired, so if the handle cannot be made, each kind of source needs
    // its own undo.
    try {
      handle = HandleFor(id);
    } catch (...) {
      if (source == TSimpleWriteObjAccess::kParent) sourceHandle->Release();
      if (source == TSimpleWriteObjAccess::kCache) Service->ReleaseCached(id);
      if (source == TSimpleWriteObjAccess::kOwn) FreeCellTree(record);
      throw;
    }
    handle->Record = record;
    handle->Source = source;
    handle->SourceHandle = sourceHandle;
  }
  // Tested before the counts rise, so a refused call leaves nothing to release. A later ObjPut
  // clears the mark and the object can be opened again.
  if (handle->Deleted) RaiseError("Объект удален в этом состоянии");
  ++handle->Users;
  ++OpenHandles;
  return handle;
}

void TSimpleCustomWriteState::SetParent(TSimpleCustomWriteState* parent) {
  // The comparison is of exact classes: a write state nests in a write state, a temporary one in a
  // temporary one. It works from a final class's constructor body, where typeid already gives that
  // class.
  if (!parent || typeid(*parent) != typeid(*this)) {
    RaiseError("Классы вкладываемого и носителя должны совпадать");
  }
  TGuard guard(Service->ServiceLock);
  Parent = parent;
  NextObjectId = parent->NextObjectId;
  NextListId = parent->NextListId;
  // Nested changes end up in the parent's commit, so they share its version instead of taking the
  // next one.
  Version = parent->Version;
}

TObjId TSimpleCustomWriteState::NewId(std::uint8_t kind) {
  TGuard guard(Service->ServiceLock);
  // Object ids grow upwards and list ids downwards, and the new values are tried on copies so that
  // a refusal changes nothing. With counters 10 and 12 an object request returns 10 and leaves 11
  // and 12; the next request of either kind would make them equal and raises.
  TObjId nextObject = NextObjectId;
  TObjId nextList = NextListId;
  const TObjId id = kind == kObjectIdKind ? nextObject++ : nextList--;
  if (nextObject >= nextList) RaiseError("Дескрипторы закончились");
  NextObjectId = nextObject;
  NextListId = nextList;
  return id;
}

void TSimpleCustomWriteState::ObjPut(TObjId id, PConstCellTree record) {
  if (!record) RaiseError("ObjPut: нет объекта");
  if (CustomObjGetID(record) != id) RaiseError("Идентификатор в заголовке объекта не совпадает");
  // The store stamps the data version into the third header word.
  if (CellDataSize(reinterpret_cast<PConstCell>(reinterpret_cast<const std::uint8_t*>(record) +
                                                8)) < 12) {
    RaiseError("ObjPut: заголовок объекта короче 12 байт");
  }
  // Copied before the lock and before the handle is touched: a failed copy changes nothing, and
  // the caller keeps its own tree.
  TCellTreeHolder copy(PackCellTree(record));
  TGuard guard(Service->ServiceLock);
  TSimpleWriteObjAccess* handle = HandleFor(id);
  handle->ReleaseSource();
  handle->Record = copy.release();
  handle->Source = TSimpleWriteObjAccess::kOwn;
  handle->Deleted = 0;
  // The caller may bring an id that NewId did not give out, so the counter is moved past it. With
  // NextObjectId 10, storing id 15 makes it 16, while storing id 7 leaves it at 10; list ids do
  // the same downwards.
  if (TSimpleService::IsObjectId(id)) {
    if (id >= NextObjectId) NextObjectId = id + 1;
  } else if (id <= NextListId) {
    NextListId = id - 1;
  }
}

// An object this state has not touched gets a handle too, since the handle is what carries the
// deletion to the parent or the store. Its record is let go and Deleted set.
void TSimpleCustomWriteState::ObjDelete(TObjId id) {
  TGuard guard(Service->ServiceLock);
  TSimpleWriteObjAccess* handle = HandleFor(id);
  if (handle->Users > 0) RaiseError("Объект еще используется");
  handle->ReleaseSource();
  handle->Deleted = 1;
}

void TSimpleCustomWriteState::Reset() {
  TGuard guard(Service->ServiceLock);
  // Raises before anything is dropped, so a refused reset leaves the changes in place.
  CheckAllReleased();
  ClearHandles();
  TakeCounters();
}

void TSimpleCustomWriteState::CheckAllReleased() {
  bool found = false;
  // Every held handle is logged before the single error is raised, so the log names them all.
  for (const auto& handle : Handles) {
    if (handle->Users <= 0) continue;
    if (!found) SimpleServiceLog().Write("Не все объекты освобождены: ");
    found = true;
    SimpleServiceLog().WriteFmt("IDO=%d, Count=%d",
                                {static_cast<std::int64_t>(handle->ID), handle->Users});
  }
  if (found) RaiseError("не все объекты освобождены");
}

void TSimpleCustomWriteState::ReleaseDeferred() noexcept {
  std::vector<TDeferredRelease> deferred;
  // The list is emptied first and each item has its own try block, so one failing release neither
  // stops the others nor is repeated. Own trees are freed when the local vector ends.
  deferred.swap(Deferred);
  for (auto& item : deferred) {
    try {
      if (item.ParentHandle) item.ParentHandle->Release();
      if (item.CachedId != 0) Service->ReleaseCached(item.CachedId);
    } catch (const std::exception& e) {
      LogError("Освобождение источника", e);
    }
  }
}

void TSimpleCustomWriteState::ClearHandles() noexcept {
  TGuard guard(Service->ServiceLock);
  for (auto& handle : Handles) {
    // Zeroed first so that ReleaseSource lets the source go directly instead of adding it to
    // Deferred.
    handle->Users = 0;
    try {
      handle->ReleaseSource();
    } catch (const std::exception& e) {
      LogError("Освобождение объекта", e);
    }
  }
  Handles.clear();
  ReleaseDeferred();
}

std::int32_t TSimpleCustomWriteState::Apply() {
  TGuard guard(Service->ServiceLock);
  // Nothing has moved yet when this raises, so the caller can release its handles and apply again.
  CheckAllReleased();
  // Needed before the loop below. If an object was opened and modified here, its hold on the
  // parent's handle may still wait in Deferred; deleting that object in the parent would then
  // raise because the handle is in use.
  ReleaseDeferred();
  if (Parent) {
    for (auto& handle : Handles) {
      if (handle->Deleted) {
        Parent->ObjDelete(handle->ID);
      } else if (handle->Source == TSimpleWriteObjAccess::kOwn) {
        // Only own records travel up; handles that merely read the parent are skipped. The tree
        // changes owner, which is why the pointer here is cleared before ClearHandles would free
        // it.
        TSimpleWriteObjAccess* target = Parent->HandleFor(handle->ID);
        target->ReleaseSource();
        target->Record = handle->Record;
        target->Source = TSimpleWriteObjAccess::kOwn;
        target->Deleted = 0;
        handle->Record = nullptr;
      }
    }
    Parent->NextObjectId = NextObjectId;
    Parent->NextListId = NextListId;
  } else {
    Service->CheckCommitsAllowed();
    // The state must not count itself as a reader. A lone writer on committed data takes
    // CommittedUsers from 1 to 0 and writes at once; with one reader open it goes from 2 to 1 and
    // the changes are parked.
    UncountUser();
    if (Base || Service->CommittedUsers > 0) {
      // Somebody still reads older data: park the changes as the newest pending state.
      auto pending = std::make_unique<TSimpleCustomWriteState>(Service);
      pending->Register();
      // A pending state is not a reader of what lies below it. Left counted, it would hold back
      // the older state, or the committed data, that has to be settled before it can be written.
      pending->UncountUser();
      pending->Handles = std::move(Handles);
      Handles.clear();
      // Release lowers State->OpenHandles, so the moved handles must point to their new owner.
      for (auto& handle : pending->Handles) handle->State = pending.get();
      pending->Base = Base;
      pending->NextObjectId = NextObjectId;
      pending->NextListId = NextListId;
      pending->Version = Version;
      pending->Pending = 1;
      // The chain is linked both ways: Base leads to older states and Newer to later ones.
      // ApplyPending walks down the first and back up the second.
      if (Service->Newest) Service->Newest->Newer = pending.get();
      Service->Newest = pending.get();
      Service->FPending.push_back(std::move(pending));
    } else {
      Service->WriteToStore(*this);
    }
    // The state no longer reads through its base; the base may now be written and freed.
    Base = nullptr;
  }
  ClearHandles();
  return Version;
}

// --- Write and temporary states ----------------------------------------------------------------

TSimpleWriteState::TSimpleWriteState(TSimpleService* service)
    : TSimpleCustomWriteState(service, true) {
  Register();
}

TSimpleWriteState::TSimpleWriteState(TSimpleCustomWriteState* parent)
    : TSimpleCustomWriteState(parent->Service, false) {
  SetParent(parent);
  Register();
}

TSimpleWriteState::~TSimpleWriteState() { Finish(); }

std::int32_t TSimpleWriteState::Apply() {
  const std::int32_t result = TSimpleCustomWriteState::Apply();
  if (Parent) return result;
  // Temporary states that are not locked lose their changes.
  TGuard guard(Service->ServiceLock);
  // Destroying a state goes through Finish, which needs ServiceLock. That lock is held for the
  // whole function, so the pointers collected here stay valid after StatesLock is left.
  std::vector<TSimpleTempState*> temps;
  {
    TGuard states(Service->StatesLock);
    for (TSimpleState* state : Service->States) {
      auto* temp = dynamic_cast<TSimpleTempState*>(state);
      if (temp && !temp->IsLocked()) temps.push_back(temp);
    }
  }
  for (TSimpleTempState* temp : temps) {
    // A temporary state with open handles refuses the reset, keeps its base and its count, and is
    // logged. The rest are uncounted, so they no longer hold back pending changes.
    try {
      temp->SetActive(false);
      temp->UncountUser();
      temp->Base = nullptr;
    } catch (const std::exception& e) {
      LogError("Временное состояние не сброшено", e);
    }
  }
  return result;
}

TSimpleTempState::TSimpleTempState(TSimpleService* service) : TSimpleCustomWriteState(service) {
  Register();
}

TSimpleTempState::TSimpleTempState(TSimpleCustomWriteState* parent)
    : TSimpleCustomWriteState(parent->Service) {
  SetParent(parent);
  Register();
}

TSimpleTempState::~TSimpleTempState() { Finish(); }

std::int32_t TSimpleTempState::Apply() {
  if (!Parent) RaiseError("Для временного самого нижнего уровня недопустимо применение");
  return TSimpleCustomWriteState::Apply();
}

void TSimpleTempState::Unlock() {
  if (LockCount <= 0) RaiseError("Состояние не заперто");
  // Locks nest: after two calls of Lock the state stays protected until the second Unlock.
  --LockCount;
}

void TSimpleTempState::SetActive(bool active) {
  Active = active ? 1 : 0;
  if (!active) Reset();
}

// --- TSimpleService --------------------------------------------------------------------------

TSimpleService::TSimpleService(const TSimpleServiceParams& params) : Params(params) {}

TSimpleService::~TSimpleService() {
  try {
    Shutdown();
  } catch (const std::exception& e) {
    LogError("Shutdown", e);
  }
}

void TSimpleService::CheckStarted() const {
  // DataStore can also become null while running, when ReopenAfterFailedCommit fails to open it.
  if (!DataStore || !Journal) RaiseError("Сервис данных не запущен");
}

PCellTree TSimpleService::GetCached(TObjId id) {
  TGuard guard(CacheLock);
  if (!Cache) RaiseError("Сервис данных не запущен");
  // Each successful call needs one ReleaseCached for the same id; handles do this through Release
  // or ReleaseSource.
  return AcquireCounted(*Cache, id);
}

void TSimpleService::ReleaseCached(TObjId id) {
  TGuard guard(CacheLock);
  if (!Cache) return;  // after Shutdown the cached objects are gone already
  ReleaseCounted(*Cache, id);
}

void TSimpleService::LogVersions() {
  SimpleServiceLog().Write(std::string(67, '='));
  SimpleServiceLog().Write("Персональный сервис собирается отбросить последние версии данных...");
  SimpleServiceLog().Write("Версия транзакций: " + std::to_string(Journal->LastNumber()));
  SimpleServiceLog().Write("Версия данных: " + std::to_string(DataStore->Version));
}

void TSimpleService::Start() {
  if (DataStore) RaiseError("Сервис данных уже запущен");
  try {
    Journal = std::make_unique<TUnitaryTransactStore>(JournalPath);
    switch (Params.SimpleStoreKind) {
      case 1:
        // Has to run before the store opens, because the store would otherwise take the index
        // files as they are.
        DropDamagedIndex(DataStorePath);
        DataStore = std::make_unique<TUnitaryStore>(DataStorePath, false);
        break;
      case 2: DataStore = std::make_unique<TFileStore>(DataStorePath); break;
      default: RaiseCaseOutOfRange("SimpleStoreKind");
    }
    // Comes before OpenReexecLog, since it may create that log and shorten the journal the log is
    // compared with. With data at 7 and the journal at 10, records 8 to 10 move to the log, the
    // journal ends at 7, and the log's first number 8 is the expected 7 + 1.
    ReconcileVersions();
    OpenReexecLog();
    if (Params.ClearTrans) Journal->Clean();
    // Catches what reconciling could not settle, for instance when the re-execution log could not
    // be put in place and the journal was therefore not cut.
    if (static_cast<std::int64_t>(Journal->LastNumber()) != DataStore->Version) {
      LogVersions();
      SimpleServiceLog().Write("Подготовка к малому переисполнению");
      RaiseError("Версии данных и транзакций не совпадают");
    }
    DataStore->Compact();
    auto cache = std::make_unique<TDATAdvCache>();
    // Reads through the DataStore member rather than a saved pointer, so a store reopened after a
    // failed commit is picked up and a missing one raises.
    cache->Reader = [this](TObjId id) {
      CheckStarted();
      return DataStore->Read(id);
    };
    Cache = std::move(cache);
  } catch (...) {
    // Everything is closed again, so that a later Start is not refused as already running.
    ReexecLog.reset();
    DataStore.reset();
    Journal.reset();
    throw;
  }
}

void TSimpleService::ReconcileVersions() {
  const std::int64_t t = Journal->LastNumber();
  const std::int64_t d = DataStore->Version;
  if (t < d) {
    // A version of 0 cannot be rebuilt to: dropping every version leaves an empty store.
    auto cutTo = [&](std::int64_t version) {
      if (version == 0) {
        DataStore->Clear();
      } else {
        DataStore->Rebuild(static_cast<std::int32_t>(version));
      }
    };
    // One version too many is what remains when data was committed but its journal record was not
    // written. With the journal at 7, data at 8 is cut back without asking, while data at 9 needs
    // CanMultiCut.
    if (d == t + 1) {
      LogVersions();
      SimpleServiceLog().Write("Откидывается одно состояние данных");
      cutTo(t);
    } else if (!Params.CanMultiCut) {
      LogVersions();
      SimpleServiceLog().Write("Решение не может быть принято автоматически, выход");
      RaiseError("Автоматический запуск не возможен. Есть возможность разрешить запуск с "
                 "отсечением последних состояний. ключ: CanMultiCut");
    } else {
      LogVersions();
      SimpleServiceLog().Write("Опасная операция для данных.... начинается");
      cutTo(t);
      SimpleServiceLog().Write("Опасная операция для данных.... завершена");
    }
  } else if (d < t) {
    LogVersions();
    SimpleServiceLog().Write("Подготовка к малому переисполнению");
    PrepareSmallReexec(static_cast<std::uint32_t>(d + 1));
  }
}

void TSimpleService::OpenReexecLog() {
  ReexecLog.reset();
  if (!plat::FileExists(ReexecPath)) return;
  auto log = std::make_unique<TUnitaryTransactStore>(ReexecPath);
  const std::uint32_t first = log->FirstNumber();
  // A log is accepted when it begins with transaction 1 or directly after the journal's last
  // record; any other start would leave a gap or an overlap.
  if (first == 1 || first == Journal->LastNumber() + 1) {
    ReexecLog = std::move(log);
    return;
  }
  // A log that does not continue the journal cannot be executed; it is set aside, not deleted.
  log.reset();
  const std::string aside = FreeFileName(ReexecPath + ".bad", false);
  // Whether or not the rename works, ReexecLog stays null and the service starts without it.
  if (plat::RenameFile(ReexecPath, aside)) {
    SimpleServiceLog().Write("Файл переисполнения не продолжает журнал и отложен: " + aside);
  } else {
    SimpleServiceLog().Write("Файл переисполнения не продолжает журнал и не используется: " +
                             ReexecPath);
  }
}

void TSimpleService::PrepareSmallReexec(std::uint32_t first) {
  const std::string tmp = ReexecPath + "tmp";
  // A leftover from an interrupted attempt must not mix its records with the ones copied now.
  if (plat::FileExists(tmp)) RemoveFileOrDir(tmp);
  std::uint32_t last = 0;
  {
    TUnitaryTransactStore target(tmp);
    std::uint32_t number = 0;
    while (Journal->Next(number)) {
      if (number < first) continue;
      target.Append(number, Journal->Current.get(), true);
      last = number;
    }
    // Transactions of an unfinished earlier re-execution that lie beyond the journal stay.
    if (plat::FileExists(ReexecPath)) {
      try {
        TUnitaryTransactStore old(ReexecPath);
        number = 0;
        // Only numbers above the last one copied are added. If the journal gave 8 to 10 and the
        // old log holds 9 to 12, just 11 and 12 follow, so the numbers keep rising without
        // duplicates.
        while (old.Next(number)) {
          if (number <= last) continue;
          target.Append(number, old.Current.get(), true);
          last = number;
        }
      } catch (const std::exception& e) {
        LogError("Старый файл переисполнения не прочитан", e);
      }
    }
    target.Stream->Flush();
  }
  // The log is in place (flushed and renamed) before the journal is cut: a crash in between
  // leaves the transactions in both, and the next start prepares the same log again.
  if (!plat::RenameFileReplace(tmp, ReexecPath)) {
    SimpleServiceLog().Write(
        "Не удалось сформировать файл переисполнения... переисполнения не будет");
    // The journal keeps its records, so nothing is lost; the version check in Start then stops the
    // start.
    return;
  }
  plat::FlushFolder(ExtractFileDir(ReexecPath));
  // Keeps everything below first: with first 8 the journal ends at 7, the version of the data.
  Journal->CutAfter(first - 1);
}

bool TSimpleService::Failed() {
  TGuard guard(ServiceLock);
  return !Failure.empty();
}

void TSimpleService::CheckCommitsAllowed() {
  TGuard guard(ServiceLock);
  if (Failure.empty()) return;
  RaiseError("Сервис данных не принимает изменений после ошибки записи (" + Failure +
             "); нужен перезапуск сервиса");
}

void TSimpleService::MarkFailed(const std::string& reason) noexcept {
  // The first reason is kept, as later errors are often only its consequences. Callers hold
  // ServiceLock.
  if (!Failure.empty()) return;
  try {
    // An empty reason is replaced, because an empty Failure means that commits are allowed.
    Failure = reason.empty() ? "?" : reason;
    SimpleServiceLog().Write("Сервис данных не принимает изменений до перезапуска: " + Failure);
  } catch (...) {
  }
}

void TSimpleService::JournalFailed(std::int32_t number, const std::string& reason) noexcept {
  TGuard guard(ServiceLock);
  MarkFailed(reason);
  // Looks for the transaction among the parked states. With 42, 43 and 44 pending and record 43
  // failed, FDropFrom becomes 43 and Newest steps back to 42: that one can still be written, while
  // 43 and 44 are dropped.
  bool pending = false;
  for (TSimpleCustomWriteState* state = Newest; state; state = state->Base) {
    if (state->Version >= number) pending = true;
  }
  if (pending) {
    // Not yet in the data store: it never gets there (nor do newer ones), and states made from
    // now on no longer read through it. Those that do already keep it until they end.
    if (FDropFrom == 0 || number < FDropFrom) FDropFrom = number;
    while (Newest && Dropped(*Newest)) Newest = Newest->Base;
    return;
  }
  // Only the latest commit can be taken back; if the store stands at another version, this
  // transaction is not its last one.
  if (!DataStore || DataStore->Version != number) return;
  try {
    if (!DataStore->TakeBackLastCommit()) {
      SimpleServiceLog().Write("Состояние данных " + std::to_string(number) +
                               " без записи в журнале будет отброшено при следующем запуске");
      return;
    }
  } catch (const std::exception& e) {
    LogError("Состояние данных не откачено, оно будет отброшено при следующем запуске", e);
    ReopenAfterFailedCommit();
  }
  // Reached after a take-back and after a reopening. The cache may hold editions read since that
  // commit, so those ids are forgotten and the next read goes to the store.
  try {
    TGuard cache(CacheLock);
    if (Cache) {
      for (TObjId id : FLastWritten) Cache->Forget(id);
    }
  } catch (const std::exception& e) {
    LogError("Кэш не очищен", e);
  }
}

void TSimpleService::WriteToStore(TSimpleCustomWriteState& state) {
  CheckStarted();
  FLastWritten.clear();
  const std::int32_t before = DataStore->Version;
  try {
    DataStore->BeginCommit();
    for (auto& handle : state.Handles) {
      // Handles that only read from the cache or a parent carry no change and are passed over.
      if (!handle->Deleted && handle->Source != TSimpleWriteObjAccess::kOwn) continue;
      FLastWritten.push_back(handle->ID);
      if (handle->Deleted) {
        // An own handle that has neither a deletion nor a record falls through both branches, and
        // the store is not touched for it.
        DataStore->Delete(handle->ID);
      } else if (handle->Record) {
        DataStore->WriteAtNextVersion(handle->ID, handle->Record);
      }
      TGuard guard(CacheLock);
      // Drops the edition cached before this write, so that the next GetCached reads the new one.
      Cache->Forget(handle->ID);
    }
    DataStore->Commit();
  } catch (const std::exception& e) {
    // Reopened from what the disk holds, the store goes on when it is back at the version before
    // the commit; when the commit reached the disk after all (or the store did not open again),
    // its data is ahead of the journal, and the service waits for the start that cuts it.
    ReopenAfterFailedCommit();
    // With the store at 41 before the commit, a unitary store that reopens at 41 lets the service
    // go on; one that reopens at 42, or not at all, marks it failed. The folder store is marked
    // failed in every case.
    if (!DataStore || Params.SimpleStoreKind != 1 || DataStore->Version != before) {
      MarkFailed(e.what());
    }
    throw;
  } catch (...) {
    ReopenAfterFailedCommit();
    MarkFailed("?");
    throw;
  }
  // Moved on only after the commit, so a failed one gives no ids away. States without a base take
  // their counters from here.
  DataStore->NextObjectId = state.NextObjectId;
  DataStore->NextListId = state.NextListId;
}

void TSimpleService::ReopenAfterFailedCommit() noexcept {
  // The records written before the failure lie past the committed length and the open store's
  // index already names them; reopening cuts them off and rebuilds the index, so half a commit
  // is never read nor committed later. The folder store cannot take its files back.
  if (Params.SimpleStoreKind != 1) return;
  SimpleServiceLog().Write("Ошибка записи в хранилище данных: хранилище открывается заново");
  try {
    // The old store is closed before the same path is opened again. If opening raises, DataStore
    // stays null and CheckStarted refuses further work.
    DataStore.reset();
    DataStore = std::make_unique<TUnitaryStore>(DataStorePath, false);
  } catch (const std::exception& e) {
    LogError("Хранилище данных не открыто, сервис остановлен", e);
  }
}

void TSimpleService::ApplyPending() {
  TGuard guard(ServiceLock);
  // Destroying a written pending state runs the state destructor, which calls this method again;
  // the flag stops that inner call. A non-zero CommittedUsers means some state still reads the
  // committed data that writing would change.
  if (FApplyingPending || !Newest || CommittedUsers > 0 || !DataStore) return;
  FApplyingPending = true;
  try {
    TSimpleCustomWriteState* oldest = Newest;
    int links = 0;
    while (oldest->Base) {
      oldest = oldest->Base;
      ++links;
    }
    if (links > 100) {
      SimpleServiceLog().WriteFmt("Длина очереди НЕпримененных состояний = %d", {links});
    }
    TSimpleCustomWriteState* state = oldest;
    // Stops at the first state still in use, because versions must reach the store in order. If 42
    // is free, 43 has a reader and 44 is free, only 42 is written and 44 waits behind 43.
    while (state && state->Users <= 0 && state->OpenHandles <= 0) {
      if (!Dropped(*state)) WriteToStore(*state);
      TSimpleCustomWriteState* newer = state->Newer;
      // What the written state showed is now the committed data, so the next state reads on
      // through the cache. The link must go before the state is freed below.
      if (newer) newer->Base = nullptr;
      if (Newest == state) Newest = nullptr;
      auto it = std::find_if(FPending.begin(), FPending.end(),
                             [state](const auto& p) { return p.get() == state; });
      // Erasing destroys the state, which is why its Newer was read beforehand.
      if (it != FPending.end()) FPending.erase(it);
      state = newer;
    }
  } catch (...) {
    // Left set, the flag would turn every later call into an immediate return and nothing pending
    // would be written.
    FApplyingPending = false;
    throw;
  }
  FApplyingPending = false;
}

void TSimpleService::Shutdown() {
  // Only logged; shutting down goes on. Parked states are counted here too, since they pass
  // through the same constructor.
  if (OpenStates != 0) {
    SimpleServiceLog().Write("SimpleDataServiceShutdown: есть незакрытые состояния");
  }
  {
    TGuard guard(ServiceLock);
    // Applied changes still parked for open readers are written, oldest first, so that nothing
    // applied is lost with them.
    FApplyingPending = true;
    if (Newest && DataStore) {
      TSimpleCustomWriteState* state = Newest;
      while (state->Base) state = state->Base;
      try {
        // Unlike ApplyPending this ignores Users, as there will be no later chance to write. It
        // ends at the first dropped version, since the ones after it are higher and dropped as
        // well, and an error also ends it so that no version is skipped.
        for (; state && !Dropped(*state); state = state->Newer) WriteToStore(*state);
      } catch (const std::exception& e) {
        LogError("SimpleDataServiceShutdown: отложенные изменения не записаны", e);
      }
    }
    // States still open lose their hold on the pending states that are dropped now.
    {
      TGuard states(StatesLock);
      for (TSimpleState* state : States) {
        // Clearing both fields keeps the destructors of states still open from reaching into
        // pending states that no longer exist.
        state->Counted = 0;
        state->Base = nullptr;
      }
    }
    Newest = nullptr;
    // The flag is still set here, so the destructors that run now do not start writing again.
    // Cache must still exist, because their handles give cached objects back.
    FPending.clear();
    FApplyingPending = false;
  }
  // The cache goes first because its reader uses DataStore.
  Cache.reset();
  DataStore.reset();
  Journal.reset();
  ReexecLog.reset();
  // Clearing the failure and the drop mark lets a new Start accept commits again, after it has
  // brought data and journal into step.
  Failure.clear();
  FDropFrom = 0;
  FLastWritten.clear();
}

}  // namespace kr
