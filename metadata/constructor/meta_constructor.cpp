/*
 * Runs change sessions over a metadata declaration and puts its editing operations behind one
 * object. A session takes the model first and the metadata lock second; its outermost end checks
 * the placement maps, notifies listeners, refreshes cached properties and hands the declaration to
 * the keeper, while a refused or failed commit goes through a reload instead. Sessions share two
 * pieces of state, FSessionOwner with the owning thread and AlterationDepth with the count of
 * nested begins, so each BeginAlteration must be paired with an EndAlteration on the same thread.
 * The editing members keep no logic here: they build a topic object for one call and forward to
 * it.
 */
#include "metadata/constructor/meta_constructor.h"

#include "foundation/base/errors.h"
#include "foundation/base/utils.h"
#include "metadata/alteration/struct_upgrades.h"
#include "metadata/constructor/attr_changes.h"
#include "metadata/constructor/class_changes.h"
#include "metadata/constructor/func_lists.h"
#include "metadata/constructor/meta_diagnostics.h"
#include "metadata/constructor/record_changes.h"
#include "metadata/constructor/socket_changes.h"
#include "metadata/constructor/source_ops.h"
#include "metadata/constructor/standard_types.h"
#include "metadata/entities/edit_entities.h"
#include "metadata/entities/relations.h"
#include "metadata/entities/source_connections.h"
#include "metadata/model/cached_props.h"
#include "metadata/model/decl_verify.h"
#include "metadata/model/model_use.h"
#include "platform/datetime.h"
#include "platform/thread.h"

namespace kr {

// The log is a function-local static, so it is built on the first call and C++ runs that
// initialisation once even when several threads arrive together. Callers get a reference to the
// same object each time.
const TSysLog& MetaConstructorLog() {
  static const TSysLog log("omMetaConstructor");
  return log;
}

// The alteration object is created in the initializer list because the body uses it at once, and
// the rest of the class dereferences FAlteration without a null check. It therefore has to exist
// from here until the last statement of the destructor.
TMetaConstructor::TMetaConstructor(bool idvLock, bool idvSavePosition)
    : IdvLock(idvLock),
      IdvSavePosition(idvSavePosition),
      FAlteration(std::make_unique<TMetaStructAlteration>(nullptr)) {
  // Position numbering is the inverse of idvLock. With idvLock true it is off; with the flags that
  // null parameters produce, both false, it is on.
  FAlteration->PositionNumbering = !idvLock;
  FReloadSignal = std::make_unique<TSignal>(this);
  FChangeSignal = std::make_unique<TSignal>(this);
  FMetaSetSignal = std::make_unique<TSignal>(this);
}

// Null parameters mean false for both flags. Only the two flags are read and nothing keeps the
// pointer, so the parameter object may die as soon as construction ends; RecalcDeclarationCache
// relies on this when it passes a temporary.
TMetaConstructor::TMetaConstructor(const TMetaConstructorParams* params)
    : TMetaConstructor(params && params->IdvLock, params && params->IdvSavePosition) {}

TMetaConstructor::~TMetaConstructor() {
  // A session left open (an error unwound past its end) would keep the metadata lock for good
  // and stall every later session and save: its changes are dropped and the lock freed.
  if (InSession()) {
    MetaConstructorLog().Write(
        "ERROR: конструктор метаданных уничтожен в открытой сессии модификации");
    // The depth is zeroed by hand because EndAlteration is bypassed: nothing is saved, OnCommit
    // does not run and no listener is called from a half-destroyed object. CloseSession then gives
    // back both locks, whatever depth the session had reached; with three unclosed begins, one
    // call still frees it.
    FAlteration->AlterationDepth = 0;
    CloseSession();
  }
  // The wait has to come before the members are torn down, since the keeper is reached through
  // this object. It also follows the session cleanup above, so this thread does not wait for a
  // save while it still holds the metadata lock.
  try {
    WaitForSave();
  } catch (...) {
    // a failed save must not stop the teardown
  }
  // The explicit resets fix the order of teardown instead of leaving it to the order in which the
  // members are declared: the three signals go first, and the alteration object with its reference
  // to the declaration goes last.
  FMetaSetSignal.reset();
  FReloadSignal.reset();
  FChangeSignal.reset();
  FAlteration.reset();
}

void TMetaConstructor::SetKeeper(TCustomMetaDeclKeeper* keeper) { FAlteration->SetKeeper(keeper); }

void TMetaConstructor::SetMetaRef(std::unique_ptr<TMetaObjectRef> ref) {
  // The old declaration may go and the listeners recompute the new one's cached properties: no
  // data block of another thread may be reading either meanwhile.
  TModelChange change;
  // The reference is swapped before the notification, so listeners of the meta-set signal already
  // find the new declaration through GetDeclaration. Both steps stay inside the scope of the model
  // change; moving the notification out would let data blocks in while cached properties are still
  // being recomputed.
  FAlteration->SetMetaRef(std::move(ref));
  NotifyMetaSet();
}

// The owns flag decides who frees the declaration. With true the reference takes it over and the
// caller must not delete it; with false the caller must keep it alive while it is bound.
// ReloadFrom reads the same flag later to choose where a freshly loaded declaration is kept.
void TMetaConstructor::SetMetaObject(TDeclaration* declaration, bool owns) {
  SetMetaRef(std::make_unique<TMetaObjectRef>(declaration, owns, true));
}

// --- Sessions -------------------------------------------------------------------------------

bool TMetaConstructor::InSession() const {
  // The answer depends on the calling thread: while one thread holds a session, another gets false
  // here. A default std::thread::id, stored when no session is open, never equals the id of a
  // running thread, so the closed state needs no separate flag.
  return FSessionOwner.load() == std::this_thread::get_id();
}

// Threads that do not own the session get 0 without touching the counter, which the owner may be
// changing at that moment.
std::int32_t TMetaConstructor::AlterationDepth() const {
  return InSession() ? FAlteration->AlterationDepth : 0;
}

void TMetaConstructor::OpenSession() {
  // The model is taken from data work first (other threads' data blocks end, new ones wait), and
  // only then the metadata lock: a data block never waits for the metadata lock while a change
  // that holds it waits for the block.
  ModelUseLock().BeginChange();
  try {
    // The keeper is looked up once, so the wait and the check below concern the same object.
    // Without a keeper the loop ends on its first pass, as soon as the lock is entered.
    TCustomMetaDeclKeeper* keeper = Keeper();
    // The lock is taken only while no save is pending: a save still to come would otherwise wait
    // for this session, and a rollback of this session could not reload what it saves.
    for (;;) {
      // The wait is made without the metadata lock and the state is checked again with it. If a
      // save starts after WaitForSave returns but before Enter succeeds, IsSaving is true, the
      // lock is given back so that the save can finish, and the loop waits again. Checking only
      // before Enter would leave that gap open.
      if (keeper) keeper->WaitForSave();
      MetadataLock().Enter();
      if (!keeper || !keeper->IsSaving()) break;
      MetadataLock().Leave();
    }
  } catch (...) {
    // The model was taken before the try block, so it has to be released here when the wait
    // throws. Otherwise the data blocks of other threads would stay shut out although no session
    // was opened.
    ModelUseLock().EndChange();
    throw;
  }
  // The owner is published last, when both the model and the lock are held. From this point
  // InSession is true for this thread, and code that sees true may count on holding both.
  FSessionOwner.store(std::this_thread::get_id());
}

// Undoes OpenSession in reverse: owner, metadata lock, model. The owner must be cleared while the
// lock is still held. If it were cleared after Leave, another thread could already have entered
// and stored its own id, and this store would wipe it out.
void TMetaConstructor::CloseSession() {
  FSessionOwner.store(std::thread::id());
  MetadataLock().Leave();
  ModelUseLock().EndChange();
}

// Opens a session or deepens the one this thread already has. For an outer begin with one nested
// begin the depth goes 1, 2 and the matching ends take it 2 to 1, then 1 to 0; only the last step
// closes the session. A second thread does not count as nested and waits in OpenSession.
void TMetaConstructor::BeginAlteration() {
  if (InSession()) {
    ++FAlteration->AlterationDepth;
    return;
  }
  OpenSession();
  FAlteration->AlterationDepth = 1;
  // The cache is marked invalid before the first edit, since the edits may change what the cached
  // properties were computed from. NotifyChanged recomputes them at the end of a committed
  // session.
  if (TDeclaration* decl = GetDeclaration()) decl->CacheValid = false;
  // EndTick is written only on the commit path, so after a rollback the two ticks do not describe
  // the same session.
  BeginTick = plat::GetTickCount();
  StampAlteration();
}

// Gives the declaration a new version, count, date and change stamp. It runs once for each
// outermost begin, not for nested ones, so a session of many edits raises the count by one. It is
// called after the locks are taken, because it already modifies the declaration. With no
// declaration bound it does nothing.
void TMetaConstructor::StampAlteration() {
  TDeclaration* decl = GetDeclaration();
  if (!decl) return;
  decl->SetVersion(NewGuidString());
  // The counter is unsigned: it wraps instead of overflowing.
  decl->AlterationCount =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(decl->AlterationCount) + 1u);
  // The increment above goes through uint32 because signed overflow is undefined in C++: a count
  // of 2147483647 becomes 2147483648 unsigned, which reads back as -2147483648. Code comparing
  // counts should therefore test for a difference and not for a larger value.
  decl->AlterationDate = plat::DateTimeToStr(plat::Now());
  decl->TouchChangeStamp();
}

// Closes one level of the session. An end without a begin, or one made on a thread that does not
// own the session, raises an error before anything is changed, so the counter cannot go below
// zero.
void TMetaConstructor::EndAlteration(bool commit) {
  if (!InSession() || FAlteration->AlterationDepth == 0)
    RaiseError("Лишнее закрытие сесии модификации метаданных (AlterationDeep = 0)");
  // A nested end returns here and its commit argument is not used. The argument of the outermost
  // end alone decides between saving and rolling back, so an inner caller that needs the whole
  // session undone has to tell the outer one, for example by an exception.
  if (--FAlteration->AlterationDepth > 0) return;
  EndOutermost(commit);
  // OnCommit runs after EndOutermost has returned, when the session is closed and both locks are
  // free, so the handler may open a session of its own. It is skipped after a rollback, and also
  // when the commit fails, because the exception passes this line.
  if (commit && OnCommit) OnCommit();
}

// Finishes the session whose depth has just reached zero. InSession stays true for the whole body,
// which matters to the reload: ReloadFrom then does not wait for a save, and EnsureDeclGUID writes
// the GUID directly instead of starting another alteration.
void TMetaConstructor::EndOutermost(bool commit) {
  // The guard is declared before any work, so the locks are released last on every way out: normal
  // return, rollback and exception. A plain CloseSession call at the end would be missed when
  // saving or a listener throws.
  struct TLeave {
    TMetaConstructor& Self;
    ~TLeave() { Self.CloseSession(); }
  } leave{*this};
  if (FAlteration->IsActivityLocked())
    MetaConstructorLog().Write("ERROR: автоматический расчет активности остался заблокированным");
  if (!commit) {
    ReloadFromKeeper(true);
    return;
  }
  try {
    // The order below matters. The maps are checked first, then listeners run and the cache is
    // recomputed, and the save comes last so that the keeper receives the declaration after
    // listeners have had their chance to change it.
    EndTick = plat::GetTickCount();
    CheckPlacementMaps();
    NotifyChanged();
    // Without a keeper the commit still notifies and recomputes, but the result lives only in
    // memory. Without a declaration there is nothing to pass on and the save is skipped.
    if (TCustomMetaDeclKeeper* keeper = Keeper())
      if (TDeclaration* decl = GetDeclaration()) keeper->Save(*decl);
  } catch (...) {
    // Any failure in the check, the listeners or the save leaves the commit incomplete, so the
    // declaration is reloaded as for a refused commit. The reload has its own try block because
    // its exception would otherwise replace the one being handled.
    try {
      ReloadFromKeeper(true);
    } catch (const std::exception& error) {
      // The first error is the one the caller must see.
      MetaConstructorLog().Write(std::string("ошибка отката: ") + error.what());
    }
    // A bare throw passes on the original exception with its own type. The guard closes the
    // session while it unwinds, so the caller gets the error with both locks already free.
    throw;
  }
}

// Reports mismatches in the placement maps without stopping the commit: it only writes to the log,
// and EndOutermost goes on to notify and save whatever the count is.
void TMetaConstructor::CheckPlacementMaps() {
  TDeclaration* decl = GetDeclaration();
  if (!decl) return;
  std::int32_t errors = 0;
  // The maps are verified in two runs. This one only collects the number of errors, so a session
  // without mismatches writes nothing. The second run is made when the count is above zero and
  // passes each reported line to the log, between the two rules of 62 dashes.
  VerifyPlacementMaps(*decl, false, &errors);
  if (errors == 0) return;
  const TSysLog& log = MetaConstructorLog();
  const std::string rule(62, '-');
  log.Write("");
  log.Write(rule);
  log.Write("INF    : сессия изменения метаданных завершена");
  log.Write("DANGER : метаданные в некорректном состоянии ... ");
  log.Write("ERROR  : найдены несоответствия в картах размещений сущностей в количестве = " +
            std::to_string(errors));
  VerifyPlacementMaps(*decl, true, nullptr, [&](std::string_view line) { log.Write(line); });
  log.Write(rule);
}

// Replaces the bound declaration with the one the keeper loads, both for rollbacks and for reloads
// outside a session. With no keeper it returns before touching anything, so the declaration, its
// cache and the listeners are left as they were.
void TMetaConstructor::ReloadFrom(TCustomMetaDeclKeeper* keeper, bool notifyReloaded) {
  if (!keeper) {
    // Nothing was saved to return to: the declaration stays as the session left it.
    if (notifyReloaded)
      MetaConstructorLog().Write("откат без хранителя метаданных: изменения сессии остались");
    return;
  }
  // The declaration is replaced: no data block may be reading the old one (inside a session the
  // session holds the model already).
  TModelChange change;
  // Inside this thread's session no save is pending (the session's begin waited for it), and
  // waiting here while holding the lock could block the save thread.
  if (!InSession()) keeper->WaitForSave();
  {
    // The lock covers only the load and the swap; the braces end before listeners are called. In a
    // session this thread already holds the lock and enters it a second time, so the lock has to
    // allow re-entry by its owner.
    plat::TCriticalSectionGuard guard(MetadataLock());
    std::unique_ptr<TDeclaration> loaded = keeper->Load();
    // A keeper with nothing to load yields an empty declaration, so every branch below has a real
    // object to bind and the steps after the swap do not meet a null one.
    if (!loaded) loaded = std::make_unique<TDeclaration>();
    TMetaObjectRef* ref = MetaRef();
    if (!ref || !ref->Meta()) {
      // Nothing usable is bound yet, so a new owning reference is made. Its ownership flag is
      // true, and release hands the loaded object over to it.
      FAlteration->SetMetaRef(std::make_unique<TMetaObjectRef>(loaded.release(), true, true));
    } else if (ref->Meta()->Owns()) {
      // The reference owns what it points to, so the loaded object is released into it and FLoaded
      // must not hold a copy too. Keeping the pointer in both places would free the declaration
      // twice.
      FLoaded.reset();
      ref->Meta()->SetObj(loaded.release());
    } else {
      // The reference does not own its declaration, so FLoaded keeps the loaded one alive. The
      // pointer is switched first: on a second reload the reference still points to the object in
      // FLoaded, and the move assignment destroys that object. In the opposite order the reference
      // would dangle for a moment.
      ref->Meta()->SetObj(loaded.get());
      FLoaded = std::move(loaded);
    }
  }
  // Marks the loaded declaration's cache as stale before the listeners run, so that no value
  // stored with it is taken as current until the notification below recomputes it.
  if (TDeclaration* decl = GetDeclaration()) decl->CacheValid = false;
  FAlteration->ResetConglomerateCounter();
  // Both branches end in NotifyChanged, so the change signal and the recalculation happen either
  // way. The flag only selects which signal comes first, the reload one or the meta-set one.
  if (notifyReloaded)
    NotifyReloaded();
  else
    NotifyMetaSet();
  // This comes last because outside a session it may start an alteration of its own, which needs
  // the new declaration already bound and its cache computed.
  EnsureDeclGUID();
}

// Returns at once when there is no keeper. ReloadFrom avoids such a wait inside a session, because
// the save thread may need the metadata lock that the session holds.
void TMetaConstructor::WaitForSave() {
  if (TCustomMetaDeclKeeper* keeper = Keeper()) keeper->WaitForSave();
}

bool TMetaConstructor::IsSaving() {
  TCustomMetaDeclKeeper* keeper = Keeper();
  return keeper && keeper->IsSaving();
}

// --- Notifications --------------------------------------------------------------------------

void TMetaConstructor::NotifyMetaSet() {
  // Listeners of the new declaration come before listeners of changes, so whoever rebinds to it on
  // the first signal is ready when the general change signal arrives.
  FMetaSetSignal->Emit();
  NotifyChanged();
}

// The stamp is touched before the signal, so a listener comparing stamps sees that something
// changed. The recalculation follows the signal and thus covers edits that listeners made. With no
// declaration the signal is still emitted, so listeners must be prepared for GetDeclaration
// returning null.
void TMetaConstructor::NotifyChanged() {
  if (TDeclaration* decl = GetDeclaration()) decl->TouchChangeStamp();
  FChangeSignal->Emit();
  RecalcCache(true);
}

void TMetaConstructor::NotifyReloaded() {
  FReloadSignal->Emit();
  NotifyChanged();
}

// Gives a GUID to a declaration that lacks one and leaves an existing GUID alone, so repeated
// calls do not change its identity. Inside a session it writes directly, as the locks are held and
// the session's own end takes care of saving; outside it goes through Alter.
void TMetaConstructor::EnsureDeclGUID() {
  TDeclaration* decl = GetDeclaration();
  if (!decl || !decl->GUID.empty()) return;
  if (InSession()) {
    try {
      decl->GUID = NewGuidString();
    } catch (const std::exception&) {
      // inside a session the GUID may stay empty
    }
    return;
  }
  Alter([&] {
    // The declaration is fetched again inside the alteration. The pointer read at the top was
    // taken before the session was open, and another thread may have replaced the declaration in
    // between.
    if ((decl = GetDeclaration())) decl->GUID = NewGuidString();
  });
}

// --- Topics: each member forwards to the topic class that owns its logic --------------------

// TRecordChanges (record_changes.h)

void TMetaConstructor::WriteTypeChange(std::int32_t idt, const TType& record) {
  // The topic object exists for this one statement, so nothing it holds survives between calls;
  // lasting state belongs to the constructor and the declaration. The forwarding members below
  // follow the same pattern and open no session themselves.
  TRecordChanges(*this).WriteTypeChange(idt, record);
}

void TMetaConstructor::DeleteType(std::int32_t idt) { TRecordChanges(*this).DeleteType(idt); }

void TMetaConstructor::AttachAncestor(std::int32_t idt, std::int32_t ancestorIDT) {
  TRecordChanges(*this).AttachAncestor(idt, ancestorIDT);
}

void TMetaConstructor::DetachAncestor(std::int32_t idt, std::int32_t ancestorIDT) {
  TRecordChanges(*this).DetachAncestor(idt, ancestorIDT);
}

std::int32_t TMetaConstructor::WriteNewAttr(std::int32_t idt, const TAttr& record) {
  return TRecordChanges(*this).WriteNewAttr(idt, record);
}

// The two overloads differ only in the record type, and the same choice is made again by overload
// resolution in the topic class. A new record type needs a member on both sides.
std::int32_t TMetaConstructor::WriteNewAttr(std::int32_t idt, const TAttrProps& record) {
  return TRecordChanges(*this).WriteNewAttr(idt, record);
}

void TMetaConstructor::WriteAttrChange(std::int32_t idt, std::int32_t ida, const TAttr& record) {
  TRecordChanges(*this).WriteAttrChange(idt, ida, record);
}

void TMetaConstructor::WriteAttrChange(std::int32_t idt, std::int32_t ida,
                                       const TAttrProps& record) {
  TRecordChanges(*this).WriteAttrChange(idt, ida, record);
}

void TMetaConstructor::DeleteAttr(std::int32_t idt, std::int32_t ida) {
  TRecordChanges(*this).DeleteAttr(idt, ida);
}

std::int32_t TMetaConstructor::WriteNewSocket(std::int32_t idt, std::int32_t ida,
                                              const TSocket& record) {
  return TRecordChanges(*this).WriteNewSocket(idt, ida, record);
}

std::int32_t TMetaConstructor::WriteNewSocket(std::int32_t idt, std::int32_t ida,
                                              const TSocketProps& record) {
  return TRecordChanges(*this).WriteNewSocket(idt, ida, record);
}

void TMetaConstructor::WriteSocketChange(std::int32_t idt, std::int32_t ida, std::int32_t ids,
                                         const TSocket& record) {
  TRecordChanges(*this).WriteSocketChange(idt, ida, ids, record);
}

void TMetaConstructor::WriteSocketChange(std::int32_t idt, std::int32_t ida, std::int32_t ids,
                                         const TSocketProps& record) {
  TRecordChanges(*this).WriteSocketChange(idt, ida, ids, record);
}

void TMetaConstructor::DeleteSocket(std::int32_t idt, std::int32_t ida, std::int32_t ids) {
  TRecordChanges(*this).DeleteSocket(idt, ida, ids);
}

std::int32_t TMetaConstructor::CreateResource(std::int32_t idt, const TResource& record) {
  return TRecordChanges(*this).CreateResource(idt, record);
}

void TMetaConstructor::ChangeResource(std::int32_t idt, std::int32_t idf, const TResource& record) {
  TRecordChanges(*this).ChangeResource(idt, idf, record);
}

void TMetaConstructor::DeleteResource(std::int32_t idt, std::int32_t idf) {
  TRecordChanges(*this).DeleteResource(idt, idf);
}

std::int32_t TMetaConstructor::CreateRole(const TRoleEntity& record) {
  return TRecordChanges(*this).CreateRole(record);
}

void TMetaConstructor::ChangeRole(std::int32_t roleID, const TRoleEntity& record) {
  TRecordChanges(*this).ChangeRole(roleID, record);
}

void TMetaConstructor::DeleteRole(std::int32_t roleID) { TRecordChanges(*this).DeleteRole(roleID); }

// TClassChanges (class_changes.h)

std::unique_ptr<TVType> TMetaConstructor::CreateTypeEntity(std::string_view name, std::uint8_t kind,
                                                           std::int32_t ancestorIDT) {
  return TClassChanges(*this).CreateTypeEntity(name, kind, ancestorIDT);
}

TType* TMetaConstructor::CreateType(std::string_view name, std::uint8_t kind,
                                    std::int32_t ancestorIDT) {
  return TClassChanges(*this).CreateType(name, kind, ancestorIDT);
}

std::int32_t TMetaConstructor::WriteNewType(const TType& record) {
  return TClassChanges(*this).WriteNewType(record);
}

bool TMetaConstructor::IsFreeUserType(const TType* type) const {
  // In a const member *this is const, so the topic is built on Self() instead. The other const
  // forwarders do the same; a member that edits the declaration should stay non-const and pass
  // *this.
  return TClassChanges(Self()).IsFreeUserType(type);
}

// The message is an output filled through the reference by the topic, next to the yes or no
// result. The other checks that take a message pass it on in the same way.
bool TMetaConstructor::CanAddAncestor(std::int32_t idt, std::int32_t ancestorIDT,
                                      std::string& message) {
  return TClassChanges(*this).CanAddAncestor(idt, ancestorIDT, message);
}

void TMetaConstructor::AddAncestor(std::int32_t idt, std::int32_t ancestorIDT) {
  TClassChanges(*this).AddAncestor(idt, ancestorIDT);
}

bool TMetaConstructor::CanRemoveAncestor(std::int32_t idt, std::int32_t ancestorIDT,
                                         std::string& message) {
  return TClassChanges(*this).CanRemoveAncestor(idt, ancestorIDT, message);
}

void TMetaConstructor::RemoveAncestor(std::int32_t idt, std::int32_t ancestorIDT) {
  TClassChanges(*this).RemoveAncestor(idt, ancestorIDT);
}

void TMetaConstructor::SetClassNameAttr(TType* type, std::int32_t ida) {
  TClassChanges(*this).SetClassNameAttr(type, ida);
}

TAttr* TMetaConstructor::MountPointAttr(std::int32_t idt) {
  return TClassChanges(*this).MountPointAttr(idt);
}

bool TMetaConstructor::CanCreateMountPoint(std::int32_t idt) {
  return TClassChanges(*this).CanCreateMountPoint(idt);
}

TAttr* TMetaConstructor::CreateMountPoint(std::int32_t idt) {
  return TClassChanges(*this).CreateMountPoint(idt);
}

std::int32_t TMetaConstructor::CreateSettingsClass(std::string_view name) {
  return TClassChanges(*this).CreateSettingsClass(name);
}

std::int32_t TMetaConstructor::CreateSettingsClassWithGUID(std::string_view name,
                                                           std::string_view guid) {
  return TClassChanges(*this).CreateSettingsClassWithGUID(name, guid);
}

void TMetaConstructor::FixSelfValueType(TType* type) {
  TClassChanges(*this).FixSelfValueType(type);
}

// Called on the topic class itself, without a topic object. No constructor is handed over, so the
// answer is drawn from the type argument and not from the session or the bound declaration.
bool TMetaConstructor::AllowsFieldValueType(const TType* type) {
  return TClassChanges::AllowsFieldValueType(type);
}

bool TMetaConstructor::IsSuperOrUserClass(const TType* type) {
  return TClassChanges::IsSuperOrUserClass(type);
}

bool TMetaConstructor::IsUserClassOnly(const TType* type) {
  return TClassChanges::IsUserClassOnly(type);
}

bool TMetaConstructor::IsSuperOrPlainUserClass(const TType* type) {
  return TClassChanges::IsSuperOrPlainUserClass(type);
}

bool TMetaConstructor::IsSuperclassType(const TType* type) {
  return TClassChanges::IsSuperclassType(type);
}

// TAttrChanges (attr_changes.h)

std::unique_ptr<TVAttr> TMetaConstructor::CreateAttrEntity(
    std::int32_t idt, std::string_view name, std::uint8_t store, std::int16_t exactness,
    const std::vector<std::string>& elementNames, std::int32_t elementCount,
    std::uint8_t keyComplex, std::int32_t keyTypeIDT, std::string_view calcFunc,
    std::uint8_t physics, std::int32_t valueTypeIDT) {
  // The argument list holds several neighbouring integers and strings that convert into one
  // another silently. When a parameter is added or moved, the three creating members and their
  // topic counterparts must change together, because a swapped pair would still compile.
  return TAttrChanges(*this).CreateAttrEntity(idt, name, store, exactness, elementNames,
                                              elementCount, keyComplex, keyTypeIDT, calcFunc,
                                              physics, valueTypeIDT);
}

void TMetaConstructor::CreateAttrOnly(std::int32_t idt, std::string_view name, std::uint8_t store,
                                      std::int16_t exactness,
                                      const std::vector<std::string>& elementNames,
                                      std::int32_t elementCount, std::uint8_t keyComplex,
                                      std::int32_t keyTypeIDT, std::string_view calcFunc,
                                      std::uint8_t physics, std::int32_t valueTypeIDT) {
  TAttrChanges(*this).CreateAttrOnly(idt, name, store, exactness, elementNames, elementCount,
                                     keyComplex, keyTypeIDT, calcFunc, physics, valueTypeIDT);
}

TAttr* TMetaConstructor::CreateAttr(std::int32_t idt, std::string_view name, std::uint8_t store,
                                    std::int16_t exactness,
                                    const std::vector<std::string>& elementNames,
                                    std::int32_t elementCount, std::uint8_t keyComplex,
                                    std::int32_t keyTypeIDT, std::string_view calcFunc,
                                    std::uint8_t physics, std::int32_t valueTypeIDT) {
  return TAttrChanges(*this).CreateAttr(idt, name, store, exactness, elementNames, elementCount,
                                        keyComplex, keyTypeIDT, calcFunc, physics, valueTypeIDT);
}

TAttr* TMetaConstructor::CreateSimpleAttr(std::int32_t idt, std::string_view name,
                                          std::uint8_t store, std::int16_t exactness,
                                          std::int32_t valueTypeIDT) {
  return TAttrChanges(*this).CreateSimpleAttr(idt, name, store, exactness, valueTypeIDT);
}

void TMetaConstructor::SetAttrFunc(std::int32_t idt, std::int32_t ida, std::uint8_t kind,
                                   std::string_view funcClass) {
  TAttrChanges(*this).SetAttrFunc(idt, ida, kind, funcClass);
}

void TMetaConstructor::SetAttrStorage(std::int32_t idt, std::int32_t ida, std::uint8_t store) {
  TAttrChanges(*this).SetAttrStorage(idt, ida, store);
}

void TMetaConstructor::SetAttrName(std::int32_t idt, std::int32_t ida, std::string_view name) {
  TAttrChanges(*this).SetAttrName(idt, ida, name);
}

void TMetaConstructor::HideAttr(std::int32_t idt, std::int32_t ida) {
  TAttrChanges(*this).HideAttr(idt, ida);
}

bool TMetaConstructor::CanMergeAttrs(std::int32_t idt, std::int32_t ida1, std::string& message,
                                     std::int32_t ida2) {
  return TAttrChanges(*this).CanMergeAttrs(idt, ida1, message, ida2);
}

void TMetaConstructor::MergeAttrs(std::int32_t idt, std::int32_t ida1, std::int32_t ida2) {
  TAttrChanges(*this).MergeAttrs(idt, ida1, ida2);
}

bool TMetaConstructor::IsIDAFreeBelow(const TType* type, std::int32_t ida,
                                      std::int32_t excludedIDT) const {
  return TAttrChanges(Self()).IsIDAFreeBelow(type, ida, excludedIDT);
}

bool TMetaConstructor::CanLiftAttr(std::int32_t idt, std::int32_t ida, std::string& message,
                                   std::int32_t ancestorIDT) {
  return TAttrChanges(*this).CanLiftAttr(idt, ida, message, ancestorIDT);
}

void TMetaConstructor::LiftAttr(std::int32_t idt, std::int32_t ida, std::int32_t ancestorIDT) {
  TAttrChanges(*this).LiftAttr(idt, ida, ancestorIDT);
}

bool TMetaConstructor::CanSetSocketReverse(std::int32_t idt, std::int32_t ida, std::string& message,
                                           std::int32_t ids) {
  return TSocketChanges(*this).CanSetSocketReverse(idt, ida, message, ids);
}

void TMetaConstructor::SetSocketReverse(std::int32_t idt, std::int32_t ida, std::int32_t ids) {
  TSocketChanges(*this).SetSocketReverse(idt, ida, ids);
}

void TMetaConstructor::ClearSocketReverse(std::int32_t idt, std::int32_t ida, std::int32_t ids) {
  TSocketChanges(*this).ClearSocketReverse(idt, ida, ids);
}

// The link comes back through the reference parameter while the result tells whether it was found,
// so callers should test the result before using the pointer.
bool TMetaConstructor::FindUserVarsLink(TType* type, TAttr*& link) {
  return TSocketChanges(*this).FindUserVarsLink(type, link);
}

TAttr* TMetaConstructor::CreateUserVarsLink(TType* type) {
  return TSocketChanges(*this).CreateUserVarsLink(type);
}

bool TMetaConstructor::IsUserVar(TType* type, std::int32_t ida) {
  return TSocketChanges(*this).IsUserVar(type, ida);
}

void TMetaConstructor::MakeUserVar(TType* type, std::int32_t ida) {
  TSocketChanges(*this).MakeUserVar(type, ida);
}

void TMetaConstructor::UnmakeUserVar(TType* type, std::int32_t ida) {
  TSocketChanges(*this).UnmakeUserVar(type, ida);
}

void TMetaConstructor::SetSourceActive(TType* type, std::int32_t ida, bool log, bool active,
                                       std::int32_t ids) {
  TSocketChanges(*this).SetSourceActive(type, ida, log, active, ids);
}

bool TMetaConstructor::NeedsFuncCorrection(TType* type, std::int32_t ida, std::int32_t ids) {
  return TSocketChanges(*this).NeedsFuncCorrection(type, ida, ids);
}

// Addresses the type by its number, while the conditional variant below takes the type object.
// Both pass their arguments on unchanged and do no lookup here.
void TMetaConstructor::CorrectFunc(std::int32_t idt, std::int32_t ida, std::int32_t ids) {
  TSocketChanges(*this).CorrectFunc(idt, ida, ids);
}

void TMetaConstructor::CorrectFuncIfNeeded(TType* type, std::int32_t ida, std::int32_t ids) {
  TSocketChanges(*this).CorrectFuncIfNeeded(type, ida, ids);
}

std::vector<TSocketPlace> TMetaConstructor::ListFuncCorrections() {
  return TSocketChanges(*this).ListFuncCorrections();
}

// TRelationOps (relation_ops.h)

bool TMetaConstructor::IsReferenceAttr(const TAttr* attr) {
  return TRelationOps::IsReferenceAttr(attr);
}

bool TMetaConstructor::IsRelationAttr(const TAttr* attr) {
  return TRelationOps::IsRelationAttr(attr);
}

bool TMetaConstructor::IsSortingAttr(const TAttr* attr) {
  return TRelationOps::IsSortingAttr(attr);
}

bool TMetaConstructor::IsSortingBase(const TAttr* attr) {
  return TRelationOps::IsSortingBase(attr);
}

std::uint8_t TMetaConstructor::RelationMultiplicity(const TAttr* attr) {
  return TRelationOps::RelationMultiplicity(attr);
}

std::uint8_t TMetaConstructor::RelationKind(const TAttr* attr) {
  return TRelationOps::RelationKind(attr);
}

std::uint8_t TMetaConstructor::RelationDirection(const TAttr* attr) {
  return TRelationOps::RelationDirection(attr);
}

std::uint8_t TMetaConstructor::RelationRole(const TAttr* attr) {
  return TRelationOps::RelationRole(attr);
}

TSocket* TMetaConstructor::RelationSocket(TType* type, std::int32_t ida) const {
  return TRelationOps(Self()).RelationSocket(type, ida);
}

std::int32_t TMetaConstructor::OppositeIDA(TType* type, std::int32_t ida) const {
  return TRelationOps(Self()).OppositeIDA(type, ida);
}

std::int32_t TMetaConstructor::OppositeIDAByIDT(std::int32_t idt, std::int32_t ida) const {
  return TRelationOps(Self()).OppositeIDAByIDT(idt, ida);
}

std::int32_t TMetaConstructor::OppositeIDAOfAddr(const TAttrAddr& address) const {
  return TRelationOps(Self()).OppositeIDAOfAddr(address);
}

// The attribute is the result and its type is delivered through the optional-looking second
// pointer, which is handed on without being read or tested here.
TAttr* TMetaConstructor::OppositeAttr(TType* type, std::int32_t ida, TType** oppositeType) const {
  return TRelationOps(Self()).OppositeAttr(type, ida, oppositeType);
}

TAttr* TMetaConstructor::OppositeAttrOfAddr(const TAttrAddr& address) const {
  return TRelationOps(Self()).OppositeAttrOfAddr(address);
}

TAttr* TMetaConstructor::BaseOfSorting(TType* type, std::int32_t ida) const {
  return TRelationOps(Self()).BaseOfSorting(type, ida);
}

bool TMetaConstructor::IsValueTypeCompatible(const TType* target, const TType* source) {
  return TRelationOps::IsValueTypeCompatible(target, source);
}

TSocketPlace TMetaConstructor::SourceEnd(std::int32_t idt, std::int32_t ida,
                                         std::int32_t ids) const {
  return TRelationOps(Self()).SourceEnd(idt, ida, ids);
}

TSocketPlace TMetaConstructor::TargetEnd(std::int32_t idt, std::int32_t ida,
                                         std::int32_t ids) const {
  return TRelationOps(Self()).TargetEnd(idt, ida, ids);
}

std::unique_ptr<TMetaRoute> TMetaConstructor::BuildSocketRoute(std::int32_t idt, std::int32_t ida,
                                                               std::int32_t ids) const {
  return TRelationOps(Self()).BuildSocketRoute(idt, ida, ids);
}

TRouteStepData TMetaConstructor::RouteStep(std::int32_t idt, std::int32_t ida, std::int32_t ids,
                                           std::int32_t steps) const {
  return TRelationOps(Self()).RouteStep(idt, ida, ids, steps);
}

TType* TMetaConstructor::RouteTargetType(TType* type, const TMetaRoute* route,
                                         TAttr** endAttr) const {
  return TRelationOps(Self()).RouteTargetType(type, route, endAttr);
}

bool TMetaConstructor::RouteBreaksAtNonRef(TType* type, const TMetaRoute* route) const {
  return TRelationOps(Self()).RouteBreaksAtNonRef(type, route);
}

// The connection is edited in place, and changed reports back through a reference. It is passed on
// as received and not reset here, so a caller should set it before the call.
void TMetaConstructor::AutoCorrectActivity(TEditableConnection& connection, bool& changed) {
  TRelationOps(*this).AutoCorrectActivity(connection, changed);
}

std::vector<std::int32_t> TMetaConstructor::ListSortings(TType* type, std::int32_t ida) const {
  return TRelationOps(Self()).ListSortings(type, ida);
}

void TMetaConstructor::SyncSortingValueTypes(TType* type, std::int32_t ida) {
  TRelationOps(*this).SyncSortingValueTypes(type, ida);
}

// TSourceOps (source_ops.h)

std::unique_ptr<TRelation> TMetaConstructor::CreateRelation(
    bool keep, TType* classA, std::int32_t elementA, std::int32_t elementAttrA,
    std::int32_t elementB, std::int32_t elementAttrB, std::uint8_t multiplicity,
    std::uint8_t direction, std::uint8_t kind, std::string_view nameB, std::string_view nameA,
    TType* classB) {
  return TSourceOps(*this).CreateRelation(keep, classA, elementA, elementAttrA, elementB,
                                          elementAttrB, multiplicity, direction, kind, nameB, nameA,
                                          classB);
}

TAttr* TMetaConstructor::CreateRelationEnd(TType* classA, std::int32_t elementA,
                                           std::int32_t elementAttrA, std::int32_t elementB,
                                           std::int32_t elementAttrB, std::uint8_t multiplicity,
                                           std::uint8_t direction, std::uint8_t kind,
                                           std::string_view nameB, std::string_view nameA,
                                           TType* classB) {
  return TSourceOps(*this).CreateRelationEnd(classA, elementA, elementAttrA, elementB, elementAttrB,
                                             multiplicity, direction, kind, nameB, nameA, classB);
}

TSocketPlace TMetaConstructor::CreateConnection(
    std::uint8_t activity, std::int32_t idt, std::uint8_t funcKind,
    std::unique_ptr<TMetaRoute> targetParamRoute, std::unique_ptr<TMetaRoute> sourceParamRoute,
    std::uint8_t outFlag, std::int32_t outFunc, std::int32_t endElement, std::int32_t endIDA,
    std::uint8_t arrayFlag, std::int32_t paramNo, std::int32_t element, std::int32_t ida) {
  // The two routes are held by unique_ptr, which cannot be copied, so they are moved on. The
  // caller gave them up when it made the call and must not expect them back, even if the topic
  // throws.
  return TSourceOps(*this).CreateConnection(activity, idt, funcKind, std::move(targetParamRoute),
                                            std::move(sourceParamRoute), outFlag, outFunc,
                                            endElement, endIDA, arrayFlag, paramNo, element, ida);
}

TSocketPlace TMetaConstructor::CreateSourceFuncConnection(
    std::int32_t paramNo, std::int32_t idt, std::uint8_t outFlag, std::uint8_t arrayFlag,
    std::int32_t endElement, std::int32_t endIDA, std::int32_t element, std::int32_t ida) {
  return TSourceOps(*this).CreateSourceFuncConnection(paramNo, idt, outFlag, arrayFlag, endElement,
                                                      endIDA, element, ida);
}

TSocketPlace TMetaConstructor::CloseOpenParameter(const TAttrAddr& parameter, std::int32_t idt,
                                                  bool single, bool wholeArray,
                                                  std::int32_t chosenElement,
                                                  std::int32_t chosenIDA, std::int32_t element,
                                                  std::int32_t ida) {
  return TSourceOps(*this).CloseOpenParameter(parameter, idt, single, wholeArray, chosenElement,
                                              chosenIDA, element, ida);
}

std::unique_ptr<TCustomSource> TMetaConstructor::SourceEntityFor(const TSocketAddr& address) {
  return TSourceOps(*this).SourceEntityFor(address);
}

void TMetaConstructor::DeleteSource(const TSocketAddr& address) {
  TSourceOps(*this).DeleteSource(address);
}

TSocketObjects TMetaConstructor::SourceEndObjects(std::int32_t idt, std::int32_t ida,
                                                  std::int32_t ids) const {
  return TSourceOps(Self()).SourceEndObjects(idt, ida, ids);
}

std::unique_ptr<TVSocket> TMetaConstructor::SourceSocketEntity(const TTypeAddr& typeAddr,
                                                               std::int32_t ida, std::int32_t ids) {
  return TSourceOps(*this).SourceSocketEntity(typeAddr, ida, ids);
}

bool TMetaConstructor::MatchesEmbedPath(TType* type, std::int32_t ida, const TEmbedPath* path,
                                        std::int32_t ids) const {
  return TSourceOps(Self()).MatchesEmbedPath(type, ida, path, ids);
}

std::int32_t TMetaConstructor::SortingBaseID(TType* type, std::int32_t ida, std::int32_t& element) {
  return TSourceOps(*this).SortingBaseID(type, ida, element);
}

TAttr* TMetaConstructor::FindSorting(TType* type, const TAttr* base, const TAttr* filterAttr,
                                     const TAttr* keyAttr) {
  return TSourceOps(*this).FindSorting(type, base, filterAttr, keyAttr);
}

// Needs a type, a base and at least one of the filter and key attributes; one of the last two may
// be null, but not both. The lookup is left to FindSorting and its result is returned as it is,
// null included.
TAttr* TMetaConstructor::FindOrCreateSorting(TType* type, const TAttr* base,
                                             const TAttr* filterAttr, const TAttr* keyAttr) {
  if (!type || !base || (!filterAttr && !keyAttr)) return nullptr;
  return FindSorting(type, base, filterAttr, keyAttr);
}

TAttr* TMetaConstructor::FindSortingByPaths(TType* type, const TAttr* base,
                                            const TMetaRoute* filterPath,
                                            const TMetaRoute* keyPath) {
  return TSourceOps(*this).FindSortingByPaths(type, base, filterPath, keyPath);
}

// This overload takes the two paths as atom values and the one above as routes. A call with two
// literal nullptr arguments fits both equally and does not compile, so the caller has to give at
// least one path a definite type.
TAttr* TMetaConstructor::FindSortingByPaths(TType* type, const TAttr* base,
                                            const TAtomValue* filterPath,
                                            const TAtomValue* keyPath) {
  return TSourceOps(*this).FindSortingByPaths(type, base, filterPath, keyPath);
}

// TFuncLists (func_lists.h)

std::vector<std::int32_t> TMetaConstructor::ListInFuncs(const TFuncPnt& point,
                                                        bool limiting) const {
  return TFuncLists(Self()).ListInFuncs(point, limiting);
}

bool TMetaConstructor::IsInFuncApplicable(const TFuncPnt& point, std::int32_t index,
                                          bool allowExcluded, bool excludeFlagged) const {
  return TFuncLists(Self()).IsInFuncApplicable(point, index, allowExcluded, excludeFlagged);
}

std::vector<std::int32_t> TMetaConstructor::ListOutFuncs(std::uint8_t physics,
                                                         const TType* type) const {
  return TFuncLists(Self()).ListOutFuncs(physics, type);
}

bool TMetaConstructor::IsOutFuncApplicable(std::uint8_t physics, const TType* type,
                                           std::int32_t index) const {
  return TFuncLists(Self()).IsOutFuncApplicable(physics, type, index);
}

// Like AllowedSourceKinds below, it works from its number arguments alone and needs no bound
// declaration, which is why no topic object is built.
std::int32_t TMetaConstructor::DirectParamNumber(std::int32_t funcIndex, std::uint8_t relKind) {
  return TFuncLists::DirectParamNumber(funcIndex, relKind);
}

std::uint8_t TMetaConstructor::AllowedSourceKinds(std::int32_t funcIndex, std::int32_t paramNo) {
  return TFuncLists::AllowedSourceKinds(funcIndex, paramNo);
}

// TStandardTypes (standard_types.h)

void TMetaConstructor::CreateStandardTypes() { TStandardTypes(*this).CreateStandardTypes(); }

void TMetaConstructor::CreateSystemClasses() { TStandardTypes(*this).CreateSystemClasses(); }

TType* TMetaConstructor::CreateTypeWithGUID(std::string_view name, std::string_view guid,
                                            std::int32_t ancestorIDT, std::uint8_t kind) {
  return TStandardTypes(*this).CreateTypeWithGUID(name, guid, ancestorIDT, kind);
}

void TMetaConstructor::SetTypeGUID(std::int32_t idt, std::string_view guid) {
  TStandardTypes(*this).SetTypeGUID(idt, guid);
}

void TMetaConstructor::SetAttrGUID(std::int32_t idt, std::int32_t ida, std::string_view guid) {
  TStandardTypes(*this).SetAttrGUID(idt, ida, guid);
}

void TMetaConstructor::SetTypeGUIDByName(std::string_view typeName, std::string_view guid) {
  TStandardTypes(*this).SetTypeGUIDByName(typeName, guid);
}

void TMetaConstructor::SetAttrGUIDByName(std::string_view typeName, std::string_view attrName,
                                         std::string_view guid) {
  TStandardTypes(*this).SetAttrGUIDByName(typeName, attrName, guid);
}

void TMetaConstructor::SetAttrGUIDOnType(std::int32_t idt, std::string_view attrName,
                                         std::string_view guid) {
  TStandardTypes(*this).SetAttrGUIDOnType(idt, attrName, guid);
}

// TStructUpgrades (struct_upgrades.h)

void TMetaConstructor::UpgradeStructure() { TStructUpgrades(*this).UpgradeStructure(); }

// This and the neighbouring members each start one upgrade step on a fresh topic object. No order
// between the steps is enforced here, and a caller that runs several as one change has to wrap
// them in a single session itself.
void TMetaConstructor::CompactConglomerates() { TStructUpgrades(*this).CompactConglomerates(); }

void TMetaConstructor::FixEventDiscreteAncestor() {
  TStructUpgrades(*this).FixEventDiscreteAncestor();
}

void TMetaConstructor::ConvertOldGroupings() { TStructUpgrades(*this).ConvertOldGroupings(); }

void TMetaConstructor::RestampOldConglomerates() {
  TStructUpgrades(*this).RestampOldConglomerates();
}

void TMetaConstructor::FixConnectionActivity() { TStructUpgrades(*this).FixConnectionActivity(); }

void TMetaConstructor::ClearRelationEndNames() { TStructUpgrades(*this).ClearRelationEndNames(); }

void TMetaConstructor::FixCurrentUserStorage() { TStructUpgrades(*this).FixCurrentUserStorage(); }

void TMetaConstructor::ClearOldPhysicsBits() { TStructUpgrades(*this).ClearOldPhysicsBits(); }

void TMetaConstructor::FixSelfValueTypes() { TStructUpgrades(*this).FixSelfValueTypes(); }

void TMetaConstructor::SyncAllSortingValueTypes() {
  TStructUpgrades(*this).SyncAllSortingValueTypes();
}

void TMetaConstructor::FixSelfChainParams() { TStructUpgrades(*this).FixSelfChainParams(); }

void TMetaConstructor::HideTrash() { TStructUpgrades(*this).HideTrash(); }

void TMetaConstructor::RecomputeRestoreTriggers() {
  TStructUpgrades(*this).RecomputeRestoreTriggers();
}

void TMetaConstructor::ActivateDynamicSources() { TStructUpgrades(*this).ActivateDynamicSources(); }

void TMetaConstructor::FixAdditiveAnalyticSources() {
  TStructUpgrades(*this).FixAdditiveAnalyticSources();
}

void TMetaConstructor::CorrectAllFuncs() { TStructUpgrades(*this).CorrectAllFuncs(); }

void TMetaConstructor::SetInternalNames() { TStructUpgrades(*this).SetInternalNames(); }

void TMetaConstructor::ConvertSlotNumbers() { TStructUpgrades(*this).ConvertSlotNumbers(); }

void TMetaConstructor::SetStandardGUIDs() { TStructUpgrades(*this).SetStandardGUIDs(); }

// TMetaDiagnostics (meta_diagnostics.h)

void TMetaConstructor::CorrectionReport(bool writeToLog, bool& found,
                                        std::vector<std::string>* lines) {
  // The found flag travels by reference and lines by pointer; both are passed on untouched, with
  // no default written here.
  TMetaDiagnostics(*this).CorrectionReport(writeToLog, found, lines);
}

void TMetaConstructor::ConnectionsText(std::int32_t idt, std::int32_t ida, std::string& text,
                                       bool withSource, std::int32_t ids) {
  TMetaDiagnostics(*this).ConnectionsText(idt, ida, text, withSource, ids);
}

void TMetaConstructor::OptimizeSockets() { TMetaDiagnostics(*this).OptimizeSockets(); }

// The list is a reference to the caller's unique_ptr, so the topic can create or replace the list
// and the caller remains its owner.
void TMetaConstructor::ListSourceParamSockets(TType* type, std::int32_t ida,
                                              std::unique_ptr<TAddrList>& list,
                                              std::int32_t paramNo, std::int32_t element) {
  TMetaDiagnostics(*this).ListSourceParamSockets(type, ida, list, paramNo, element);
}

void TMetaConstructor::CollectOpenContextAddrs(TType* type, std::int32_t ida,
                                               std::vector<const TAttr*>* visited, bool drop,
                                               std::unique_ptr<TAddrList>& list,
                                               std::int32_t element) {
  TMetaDiagnostics(*this).CollectOpenContextAddrs(type, ida, visited, drop, list, element);
}

// TCacheRecalc (cached_props.h)

void TMetaConstructor::RecalcCache(bool final) { TCacheRecalc(*this).RecalcCache(final); }

// --- Free functions -------------------------------------------------------------------------

void RecalcDeclarationCache(TDeclaration* declaration) {
  // A null declaration is accepted and ignored, so callers need no test of their own.
  if (!declaration) return;
  // A declaration no data block reads yet, on a constructor no other thread sees: bound without
  // a model change, which would make this wait for every other thread's block (it runs inside a
  // write block when new metadata is applied).
  TMetaConstructor constructor(TMetaConstructorParams::CreateDefault().get());
  // The reference is made with ownership off, because the local constructor is destroyed at the
  // end of this function while the declaration must live on with its caller. It is set on the
  // alteration directly, since the constructor's SetMetaRef would begin the model change that has
  // to be avoided here.
  constructor.Alteration().SetMetaRef(std::make_unique<TMetaObjectRef>(declaration, false, true));
  // Setting the reference directly also skips the notification, so it is sent by hand. This
  // touches the declaration's change stamp as well, so the call leaves a mark on the declaration
  // beyond its cached properties.
  constructor.NotifyMetaSet();
  constructor.RecalcCache(true);
}

}  // namespace kr
