/*
 * Gives the caller a private, writable view of the version that was newest when the state opened:
 * changes live in dynamic cells chained to the state and are not published as a version of their
 * own. An outermost state registers in its version's TempStates list, while nested states hang on
 * their parent. Lookups start from the outermost state's cell for the object, above which the
 * editions of nested states are stacked by level. Applying a nested state moves its records into
 * the parent; closing discards them, child first, and then detaches the state.
 */
#include "storage/enterprise/temp_states.h"

#include <exception>

#include "foundation/base/errors.h"
#include "storage/service/object_service.h"
#include "storage/enterprise/write_manager.h"

namespace kr {

TTempState::TTempState(TServiceControl* control) : TCustomWriteState(control) {
  TReentrantGuard lock(Table().Mutex);
  OpenState();
  Registered = 1;
}

// A nested state does not join the record's TempStates; the registration of its outermost state
// holds the version for the whole nest.
TTempState::TTempState(TCustomWriteState* parent, TServiceControl* control)
    : TCustomWriteState(control) {
  TReentrantGuard lock(Table().Mutex);
  SetParent(parent);
  Registered = 1;
}

TTempState::~TTempState() { CloseIfRegistered(); }

// Chain items here are cell addresses cast to integers, not table indexes, so the links live in
// the cells themselves.
TChainItem TTempState::GetNext(TChainItem item) { return TDynamicObjAccess::FromItem(item)->FNext; }
void TTempState::SetNext(TChainItem item, TChainItem next) {
  TDynamicObjAccess::FromItem(item)->FNext = next;
}
TChainItem TTempState::GetPrev(TChainItem item) { return TDynamicObjAccess::FromItem(item)->FPrev; }
void TTempState::SetPrev(TChainItem item, TChainItem prev) {
  TDynamicObjAccess::FromItem(item)->FPrev = prev;
}

// The static cast is sound because SetParent refuses a parent that is not a TTempState.
TTempState* TTempState::Outermost() {
  TTempState* state = this;
  while (state->ParentState) state = static_cast<TTempState*>(state->ParentState);
  return state;
}

TDynamicObjAccess* TTempState::OwnCellOf(TObjId id) {
  for (TChainItem item = First; item != 0; item = GetNext(item)) {
    TDynamicObjAccess* cell = TDynamicObjAccess::FromItem(item);
    if (cell->GetIDO() == id) return cell;
  }
  return nullptr;
}

// Caller holds the state-table lock, so CurrentSID and the record's bounds belong to one version.
// The state does not raise Users; its entry in TempStates marks the version as used, and the
// signal stays reset until that list empties.
void TTempState::OpenState() {
  TStateTable& table = Table();
  Applied = 0;
  SID = table.CurrentSID;
  TStateRecord& record = table.Record(SID);
  if (!record.TempStates) record.TempStates = new TSignalList;  // the record owns it
  Version = record.Version;
  ObjIdBound = SavedObjIdBound = record.ObjBound;
  ListIdBound = SavedListIdBound = record.ListBound;
  record.TempStates->Add(this);
  record.TempStates->ResetSignal();
  Level = 0;
  ChildState = nullptr;
  Active = 1;
  LockCount = 0;
}

void TTempState::SetParent(TCustomWriteState* parent) {
  if (!dynamic_cast<TTempState*>(parent))
    RaiseError("Временное состояние вкладывается только во временное");
  NestIn(parent);
  TCustomTwoChain::Clear();
  Active = 1;
}

TChainItem TTempState::InsertNewCellToState() {
  auto cell = std::make_unique<TDynamicObjAccess>(Control);
  cell->FLevel = Level;
  cell->FStatus = casModification;
  cell->FMemory = camRedirect;
  cell->FCount = 0;
  // The address stored is that of the TState part, so code reading FOwner back must cast it to
  // TState*, not to the derived class.
  cell->FOwner = reinterpret_cast<std::uintptr_t>(static_cast<TState*>(this));
  const auto item = reinterpret_cast<TChainItem>(cell.release());  // the chain owns it
  AddLast(item);
  return item;
}

void TTempState::RemoveCellFromState(TObjAccess* cell) { Remove(cell->GetIndex()); }

// Nested states delegate to the outermost one, so the whole nest shares one starting cell per
// object. The table is searched with `create` false: a new object gets a dynamic placeholder here
// and no base cell in the table.
TObjAccess* TTempState::GetFirstObjectCell(TObjId id, bool create) {
  TTempState* top = Outermost();
  if (top != this) return top->GetFirstObjectCell(id, create);
  if (TDynamicObjAccess* own = OwnCellOf(id)) return own;
  TObjAccess* base = TState::GetFirstObjectCell(id, false);
  if (!base && !create) return nullptr;
  // Unapplied modifications are never visible to a temporary state.
  auto* edition =
      base ? static_cast<TStaticObjAccess*>(TState::GetVisibleEdition(base)) : nullptr;
  if (edition) {
    // An object deleted at the state's version is not there unless the state makes it again.
    if (edition->FisDeleted && !create) return nullptr;
    try {
      CellToWorkCondition(edition);
    } catch (...) {
      if (edition->FCount == 0) edition->TryRelease();
      throw;
    }
    // Nothing to load: the placeholder of an object that a newer version makes.
    if (!create && edition->FMemory == camNotLoaded) return nullptr;
  }
  TDynamicObjAccess* cell = TDynamicObjAccess::FromItem(InsertNewCellToState());
  if (!edition) {
    cell->FMemory = camNotLoaded;
    cell->FA = id;
    return cell;
  }
  // Only the backward link is set: the table's edition does not point to this private cell. The
  // count keeps the edition in use until the redirect is given up.
  cell->FPE = static_cast<TChainItem>(edition->TableIndex);
  edition->CountInc();
  return cell;
}

// With editions at levels 0, 1 and 2, a level 1 state stops at 1 and its parent at 0, so a child's
// changes stay hidden until applied.
TObjAccess* TTempState::GetVisibleEdition(TObjAccess* cell) {
  TObjAccess* edition = cell;
  while (TObjAccess* next = edition->NextCell()) {
    if (next->GetLevel() > Level) break;
    edition = next;
  }
  return edition;
}

TObjAccess* TTempState::GetWorkObject(TObjAccess* cell) {
  if (cell->GetStatus() == casModification && cell->GetLevel() == Level) return cell;
  const TChainItem item = InsertNewCellToState();
  TObjAccess* edition = TDynamicObjAccess::FromItem(item);
  // A deeper state may already have an edition above `cell`. With levels 0 and 2 present, a level
  // 1 edition goes between them; this happens when a child applies an object its parent has not
  // changed.
  if (TObjAccess* next = cell->NextCell()) {
    next->SetPE(item);
    edition->SetNE(next->GetIndex());
  }
  cell->SetNE(item);
  edition->SetPE(cell->GetIndex());
  cell->CountInc();
  return edition;
}

TObjId TTempState::NewId(std::uint8_t kind) {
  if (ObjIdBound >= ListIdBound)
    RaiseServiceError(Control, "Закончились IDO временного состояния!", kSrvErrNoTempIds, false,
                      false, true);
  // Object identifiers climb and list identifiers descend within one range: bounds 100 and 900
  // give 101 and 899. The placeholder goes into the outermost state, where GetFirstObjectCell of
  // any state in the nest looks first.
  const TObjId id = kind == kObjectIdKind ? ++ObjIdBound : --ListIdBound;
  TTempState* top = Outermost();
  TReentrantGuard lock(Cells().Mutex);
  TDynamicObjAccess* cell = TDynamicObjAccess::FromItem(top->InsertNewCellToState());
  cell->FMemory = camNotLoaded;
  cell->FA = id;
  return id;
}

void TTempState::Apply() {
  if (!ParentState || Applied)
    ServiceNotice(Control, "Нельзя применить временное состояние", true, false);
  if (!Active) return;
  {
    TReentrantGuard lock(Cells().Mutex);
    // Every cell is checked before any is moved, so a cell in use or without a record of its own
    // raises while the chain is still whole.
    for (TChainItem item = First; item != 0; item = GetNext(item)) {
      TDynamicObjAccess* cell = TDynamicObjAccess::FromItem(item);
      if (cell->FMemory != camAccess || cell->FCount != 0)
        RaiseServiceError(Control, "Некорректное состояние объекта при применении модиф.",
                          kSrvErrCellState, true, false, true);
    }
    TChainItem item = First;
    TCustomTwoChain::Clear();
    while (item != 0) {
      TDynamicObjAccess* cell = TDynamicObjAccess::FromItem(item);
      item = cell->FNext;
      PCellTree record = cell->Record();
      const TObjId id = CustomObjGetID(record);
      const bool deleted = cell->FisDeleted != 0;
      // The record now belongs to the parent.
      cell->FA = 0;
      cell->FMemory = camNotLoaded;
      std::unique_ptr<TDynamicObjAccess> owned(cell);
      TObjAccess* parentCell = ParentState->PutEdition(id, record);
      parentCell->SetDeleted(deleted);
      if (TObjAccess* prev = cell->PrevCell()) prev->SetNE(0);
    }
    Applied = 1;
  }
  // Taken only after the access-table lock is released, because the lock order puts the
  // state-table lock first.
  TReentrantGuard lock(Table().Mutex);
  SavedObjIdBound = ObjIdBound;
  SavedListIdBound = ListIdBound;
  // The parent continues from the child's bounds; otherwise it would issue the child's identifiers
  // again.
  ParentState->ObjIdBound = ObjIdBound;
  ParentState->ListIdBound = ListIdBound;
}

// Caller holds the access-table lock. The child goes first because its editions are stacked on
// this state's cells, and the counts are checked before any cell of this state is freed.
void TTempState::ResetModifications_NS() {
  if (ChildState) static_cast<TTempState*>(ChildState)->ResetModifications_NS();
  for (TChainItem item = First; item != 0; item = GetNext(item)) {
    if (TDynamicObjAccess::FromItem(item)->FCount != 0)
      RaiseServiceError(Control, "Освобождение объект, у которого Count <> 0!", kSrvErrMemoryStatus,
                        true, false, true);
  }
  TChainItem item = First;
  TCustomTwoChain::Clear();
  while (item != 0) {
    TDynamicObjAccess* cell = TDynamicObjAccess::FromItem(item);
    item = cell->FNext;
    cell->FOwner = 0;
    std::unique_ptr<TDynamicObjAccess> owned(cell);
    if (cell->FMemory == camRedirect) {
      // Returns the count taken on the edition below when the redirect was linked.
      cell->PrevEditionCntDec(true);
    } else if (Level > 0) {
      if (TObjAccess* prev = cell->PrevCell()) {
        prev->SetNE(0);
        if (prev->GetCount() == 0) prev->TryRelease();
      }
    }
  }
  ObjIdBound = SavedObjIdBound;
  ListIdBound = SavedListIdBound;
}

// A failure does not stop the closing: the state is still detached, so it cannot pin its version,
// and the first exception is rethrown at the end.
void TTempState::CloseTemp() {
  std::exception_ptr failure;
  if (ChildState) {
    try {
      static_cast<TTempState*>(ChildState)->CloseTemp();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  try {
    Reset();
  } catch (...) {
    if (!failure) failure = std::current_exception();
    // Cells still in use outlive the state: they must not reach back into it.
    TReentrantGuard lock(Cells().Mutex);
    for (TChainItem item = First; item != 0; item = GetNext(item))
      TDynamicObjAccess::FromItem(item)->FOwner = 0;
  }
  DetachFromTable();
  if (failure) std::rethrow_exception(failure);
}

void TTempState::CloseState() {
  if (Active) CloseTemp();
}

void TTempState::DetachFromTable() {
  Active = 0;
  Registered = 0;
  if (ParentState) {
    if (ParentState->ChildState == this) ParentState->ChildState = nullptr;
    return;
  }
  TStateTable& table = Table();
  TReentrantGuard lock(table.Mutex);
  TStateRecord& record = table.Record(SID);
  TSignalList* list = record.TempStates;
  if (!list) return;
  list->Remove(this);
  if (list->Count() != 0) return;
  list->SetSignal();
  if (list->GetWaiters() > 0) return;  // the waiting thread frees it
  delete list;
  record.TempStates = nullptr;
  // This list may have been the last thing holding the version, so absorption is tried now, and
  // writers waiting for a free record are told of the new count.
  AbsorpOldStates();
  table.UpdateNotFull();
}

// The count lives in the outermost state, so locking any state of a nest locks all of it.
void TTempState::Lock() {
  TReentrantGuard lock(Table().Mutex);
  ++Outermost()->LockCount;
}

void TTempState::Unlock() {
  TReentrantGuard lock(Table().Mutex);
  TTempState* top = Outermost();
  if (top->LockCount == 0)
    ServiceNotice(Control, "Попытка разблокировать разблокированное состояние", true, false);
  --top->LockCount;
}

bool TTempState::IsLocked() {
  TReentrantGuard lock(Table().Mutex);
  return Outermost()->LockCount != 0;
}

bool TTempState::IsActive() {
  TReentrantGuard lock(Table().Mutex);
  return Active != 0;
}

// Works one way: passing true does nothing, and a closed state cannot be revived. The nested
// locking in DetachFromTable relies on the mutex being reentrant.
void TTempState::SetActive(bool active) {
  if (!active && Active) {
    TReentrantGuard lock(Table().Mutex);
    Registered = 0;
    CloseTemp();
  }
}

}  // namespace kr
