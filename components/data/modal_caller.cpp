/*
 * Opens the input form for a data source's object in create, modify or another mode and reports
 * back when its editing ends. Execute settles the class, then the form for that class, registers
 * the form with the session and, in run mode, prepares the form's own source and follows both
 * through signals. When that source is destroyed, the result travels as a loopback packet to
 * Finished, which may move the caller's list to the object. FOpenedEntity, FOpenedSource, FApplied
 * and FCallerLocked describe one opening at a time, so a new opening first goes through
 * ForgetOpened.
 */
#include "components/data/modal_caller.h"

#include <set>

#include "components/base/components_services.h"
#include "components/base/form_entity.h"
#include "components/data/successor_dialog.h"
#include "data/facade/om_forms.h"
#include "data/facade/om_global.h"
#include "datasources/base/data_source.h"
#include "datasources/base/ds_facade.h"
#include "datasources/base/ds_links.h"
#include "datasources/client/cl_data_source.h"
#include "foundation/base/errors.h"
#include "foundation/jobs/long_job.h"
#include "metadata/addr/om_addr.h"
#include "platform/engine_services.h"
#include "platform/exception.h"
#include "platform/format.h"
#include "runtime/base/common_types.h"
#include "runtime/client/app_signals.h"
#include "runtime/client/client_application.h"
#include "runtime/client/main_form.h"
#include "runtime/omui/entity_display.h"
#include "runtime/omui/packed_atom.h"
#include "runtime/scenario/control_interface.h"
#include "runtime/session/client_session.h"
#include "runtime/transport/client_transport.h"
#include "storage/base/atom_value_base.h"
#include "storage/forms/form_load_options.h"
#include "ui/dialogs/dialogs.h"

namespace kr {

namespace {

// The deepest class hierarchy walked; a deeper (or cyclic) one is a damaged model.
constexpr int kMaxSubclassDepth = 256;

// Null when there is no application or its session is not a TClientSession; Execute turns that
// into an error, while CallerRunMode counts it as run mode.
TClientSession* CallerAppSession() {
  TClientApplication* app = ClientApplication();
  return app ? dynamic_cast<TClientSession*>(app->GetClientSession()) : nullptr;
}

// The session of the entity, else the application's.
TClientSession* CallerSessionOf(TCustomScenarioEntity* entity) {
  if (auto* scenario = dynamic_cast<TScenarioEntity*>(entity)) {
    if (auto* session = dynamic_cast<TClientSession*>(scenario->GetSession())) return session;
  }
  return CallerAppSession();
}

// Run mode of the session; without one the opened form runs as the user's.
bool CallerRunMode(TClientSession* session) { return !session || session->IsRunMode(); }

// The form entity the entity lies in (itself included); nil when none.
TCustomFormEntity* FormAround(TCustomScenarioEntity* entity) {
  for (; entity; entity = entity->ParentEntity()) {
    if (auto* form = dynamic_cast<TCustomFormEntity*>(entity)) return form;
  }
  return nullptr;
}

// Does nothing for a null entity or one without a control, so callers need no test of their own.
void SetInputEnabled(TCustomScenarioEntity* entity, bool enabled) {
  if (!entity) return;
  if (TControlInterface* control = entity->ControlInterface()) control->SetEnabled(enabled);
}

// Null for an invalid address as well as while the global model is not open, so a null result does
// not prove that the class is absent.
TOMType* FacadeClass(const TOMTypeAddr* classAddr) {
  if (!TOMAddr::IsValid(classAddr) || !OMGlobal().IsOpen()) return nullptr;
  return DSTypeOf(classAddr);
}

// Compares by value, since the addresses tested are fresh copies and never the list's own objects.
// A null list excludes nothing.
bool IsClassListed(const TOMTypeAddr& classAddr, const TValueList* list) {
  if (!list) return false;
  for (int i = 0; i < list->Count(); ++i) {
    if (TCustomValue::SameAs(list->GetValue(i), &classAddr)) return true;
  }
  return false;
}

// Every class below the type, each subclass followed by its own descendants; a class reached
// twice (several ancestors) is listed once.
void CollectSubclasses(TOMType& type, std::vector<TOMType*>& list, std::set<TOMType*>& seen,
                       int depth) {
  // The starting class runs at depth 0, so the error comes on entering depth 257.
  if (depth > kMaxSubclassDepth) RaiseError("Иерархия классов слишком глубока");
  TOMType* child = nullptr;
  while (type.NextChildType(child)) {
    // child doubles as the cursor of NextChildType, so it must not be changed in the loop. A
    // deleted class is skipped with its branch. With B and C below A, and D below both, the list
    // becomes B, D, C: the second meeting with D fails the insert.
    if (!child || child->IsDeleted() || !seen.insert(child).second) continue;
    list.push_back(child);
    CollectSubclasses(*child, list, seen, depth + 1);
  }
}

// The form address of a facade form, for the class.
std::unique_ptr<TOMFormAddr> FacadeFormAddr(const TOMForm& form) {
  return std::make_unique<TOMFormAddr>(form.OwnerType.ID, form.FormGUID);
}

}  // namespace

// --- TChangeValueRec ---------------------------------------------------------------------------

TChangeValueRec::TChangeValueRec(std::unique_ptr<TOMAttrAddr> attrAddr,
                                 std::unique_ptr<TAtomValue> value)
    : FAttrAddr(std::move(attrAddr)), FValue(std::move(value)) {}

TChangeValueRec::~TChangeValueRec() = default;

// --- TSCModalFormCaller ------------------------------------------------------------------------

TSCModalFormCaller::TSCModalFormCaller(plat::TComponent* owner)
    : TCoreComponent(owner), FHandle(this) {
  TClientApplication* app = ClientApplication();
  // Without a loopback transport the caller still opens forms, but SourceClosing then has nowhere
  // to post and Finished is not reached that way.
  if (TLoobBackTransport* loopback = app ? app->LoopbackTransport() : nullptr) {
    loopback->RegisterObject(this, [this](void*, int command, TObjMaker& request, TObjMaker*) {
      HandleLoopback(command, request);
    });
    FLoopback = loopback;
    loopback->FreeNotification(this);
  }
}

// Cuts the incoming paths first (loopback, handle, signals) and frees the form last, so that
// nothing set off by freeing it calls into a half-destroyed caller.
TSCModalFormCaller::~TSCModalFormCaller() {
  // Packets posted to this caller from now on find no handler and are dropped.
  if (FLoopback) {
    FLoopback->RemoveFreeNotification(this);
    // An exception must not leave a destructor, so a failing unregistration is swallowed and the
    // teardown goes on.
    try {
      FLoopback->UnregisterObject(this);
    } catch (...) {
    }
    FLoopback = nullptr;
  }
  FHandle.Reset();
  // The open form goes with its owner; it reports nothing back to a caller that is going.
  if (TSignalConnections* connections = GetConnections()) connections->DisconnectAll();
  FOpenedSource = nullptr;
  UnlockCallerForm();
  if (TCustomFormEntity* form = FOpenedEntity) {
    // Cleared before the form is freed, and the notification is withdrawn too, so Notification
    // does not handle this form again. A form that has passed to another owner is left alive.
    FOpenedEntity = nullptr;
    form->RemoveFreeNotification(this);
    if (form->Owner() == this) FreeEntity(form);
  }
  if (FCallerEntity) FCallerEntity->RemoveFreeNotification(this);
}

// The source is not owned. The free notification moves along with the pointer, so that
// Notification can clear it when the source dies first.
void TSCModalFormCaller::SetDataSource(TCustomDataSource* source) {
  if (source == FDataSource) return;
  if (FDataSource) FDataSource->RemoveFreeNotification(this);
  FDataSource = source;
  if (FDataSource) FDataSource->FreeNotification(this);
}

void TSCModalFormCaller::SetCallerEntity(TCustomScenarioEntity* entity) {
  if (entity == FCallerEntity) return;
  if (FCallerEntity) FCallerEntity->RemoveFreeNotification(this);
  FCallerEntity = entity;
  if (FCallerEntity) FCallerEntity->FreeNotification(this);
}

void TSCModalFormCaller::SetPath(std::unique_ptr<TOMAttrAddr> path) { FPath = std::move(path); }

// Takes ownership; a null record is ignored. PrepareSource writes the values in the order they
// were added and does not use them up, so a later create by the same caller gets them again.
void TSCModalFormCaller::AddInitialValue(std::unique_ptr<TChangeValueRec> value) {
  if (!value) return;
  if (!FInitialValues)
    FInitialValues = std::make_unique<std::vector<std::unique_ptr<TChangeValueRec>>>();
  FInitialValues->push_back(std::move(value));
}

void TSCModalFormCaller::Notification(plat::TComponent* component, plat::TOperation operation) {
  TCoreComponent::Notification(component, operation);
  if (operation != plat::TOperation::opRemove) return;
  // Independent tests rather than a chain, because one component may fill several roles, such as a
  // source that is both FDataSource and FOpenedSource.
  if (component == FLoopback) FLoopback = nullptr;
  if (component == FDataSource) FDataSource = nullptr;
  if (component == FCallerEntity) FCallerEntity = nullptr;
  if (component == FOpenedEntity) {
    FOpenedEntity = nullptr;
    // The opened form is gone: the caller's form does not stay locked, also where no closing
    // signal told of it.
    UnlockCallerForm();
  }
  if (component == FOpenedSource) FOpenedSource = nullptr;
}

TCustomFormEntity* TSCModalFormCaller::CallerForm() const { return FormAround(FCallerEntity); }

void TSCModalFormCaller::SetCallerFormEnabled(bool enabled) {
  SetInputEnabled(CallerForm(), enabled);
}

void TSCModalFormCaller::UnlockCallerForm() {
  // The flag limits the unlocking to a lock this caller set itself, so the several ending paths
  // may each call this and just the first has an effect.
  if (!FCallerLocked) return;
  FCallerLocked = false;
  SetCallerFormEnabled(true);
}

// --- Class and form -----------------------------------------------------------------------------

std::unique_ptr<TOMTypeAddr> TSCModalFormCaller::ResolveClass(bool ask) {
  // Null means that no class can be settled: no source, no valid class, or a subclass dialog that
  // was not confirmed. Execute aborts on it and GetFormAddr returns no form.
  if (!FDataSource) return nullptr;
  const TOMTypeAddr* sourceClass = FDataSource->GetClassAddr();
  if (!TOMAddr::IsValid(sourceClass)) return nullptr;
  std::unique_ptr<TOMTypeAddr> classAddr = CloneOMAddr(sourceClass);

  // Following a master over a reference: the object the reference holds in the master's current
  // object may be of a more derived class than the source's.
  if (TDSLink* link = FDataSource->GetActiveMasterLink()) {
    auto* master = dynamic_cast<TClDataSource*>(link->Master());
    const TOMAttrAddr* reference = link->GetMasterRefAddr();
    const TOMDObjAddr* current = master ? master->GetCurrentObjAddr() : nullptr;
    if (current && TOMAddr::IsValid(reference)) {
      TOMType* own = FacadeClass(classAddr.get());
      TOMType* held = master->QueryObjectClass(reference, current);
      // Narrows the class but never leaves its branch: if the source is of class A and the
      // reference holds an object of B derived from A, B is taken; an unrelated or equal class
      // leaves A.
      if (own && held && !DSSameType(own, held) && DSTypeIsA(held, own))
        classAddr = held->TypeAddr();
    }
  }

  TClientSession* session = CallerSessionOf(FCallerEntity);
  const bool pathGiven = TOMAddr::IsValid(FPath.get());
  TOMType* type = FacadeClass(classAddr.get());
  if (FMode == kCallerCreate) {
    if (pathGiven) RaiseError(kNoPathOnCreate);
    // With ask false the base class is returned even when it has subclasses, which keeps
    // GetFormAddr from showing a dialog.
    if (ask && type && type->HasChildTypes()) {
      std::unique_ptr<TValueList> excluded;
      if (FFormOptions) excluded = FFormOptions->TypesSwitchedOff(0);
      TObject* target = FTargetControl;
      if (!target && FCallerEntity) target = FCallerEntity->GetControl();
      return ChooseSuccessor(target, *classAddr, nullptr, excluded.get());
    }
    return classAddr;
  }
  // In run mode the actual object decides the class, as it may be a subclass or, over a path,
  // something else altogether. The query is skipped for a class without subclasses and no path,
  // where it could add nothing. Outside run mode the declared class stays.
  if (FMode == kCallerModify && CallerRunMode(session) &&
      (pathGiven || (type && type->HasChildTypes()))) {
    auto* client = dynamic_cast<TClDataSource*>(FDataSource);
    const TOMDObjAddr* current = client ? client->GetCurrentObjAddr() : nullptr;
    if (client && current) {
      if (TOMType* found = client->QueryObjectClass(pathGiven ? FPath.get() : nullptr, current))
        return found->TypeAddr();
    }
  }
  return classAddr;
}

std::unique_ptr<TOMFormAddr> TSCModalFormCaller::ExistingFormAddr(const TOMTypeAddr& classAddr) {
  const int slot = FMode == kCallerModify ? 1 : 0;
  // A form chosen in the options wins over the default one. The options tell just modify (slot 1)
  // from the rest (slot 0), while the default form has view kind 0 for create, 1 for modify and 4
  // for other modes.
  if (FFormOptions) {
    if (const auto* chosen =
            dynamic_cast<const TOMFormAddr*>(FFormOptions->FormFor(classAddr, slot)))
      return CloneOMAddr(chosen);
  }
  const int viewKind = FMode == kCallerCreate ? 0 : FMode == kCallerModify ? 1 : 4;
  if (TOMForm* form = DefaultTypeForm(classAddr, viewKind)) return FacadeFormAddr(*form);
  return nullptr;
}

std::unique_ptr<TOMFormAddr> TSCModalFormCaller::FormAddrFor(const TOMTypeAddr& classAddr) {
  if (std::unique_ptr<TOMFormAddr> form = ExistingFormAddr(classAddr)) return form;
  // A missing form is made only outside run mode and only for a class the model knows; otherwise
  // the call ends in an error, so the result is never null.
  if (!CallerRunMode(CallerSessionOf(FCallerEntity))) {
    if (TOMType* type = FacadeClass(&classAddr))
      return CreateTypeForm(*type, EntityCaption(type), ftClass, fkObject);
  }
  RaiseError(kNoFormForClass);
}

// Answers which form Execute would open, without asking. Errors while settling the class, such as
// a path given in create mode, count as no form; errors from the form lookup itself still reach
// the caller.
std::unique_ptr<TOMFormAddr> TSCModalFormCaller::GetFormAddr() {
  std::unique_ptr<TOMTypeAddr> classAddr;
  try {
    classAddr = ResolveClass(false);
  } catch (const plat::Exception&) {
    return nullptr;
  }
  if (!classAddr) return nullptr;
  // Only an existing form: a hint never makes one.
  std::unique_ptr<TOMFormAddr> form = ExistingFormAddr(*classAddr);
  if (form) form->IDT = classAddr->IDT;
  return form;
}

// --- Opening ------------------------------------------------------------------------------------

void TSCModalFormCaller::Execute() {
  if (FMode == kCallerCreate && TOMAddr::IsValid(FPath.get())) RaiseError(kNoCreateByPath);
  std::unique_ptr<TOMTypeAddr> classAddr = ResolveClass(true);
  // A cancelled choice ends here silently, before any state of an earlier opening is touched.
  if (!classAddr) plat::Abort();

  std::unique_ptr<TOMFormAddr> formAddr = FormAddrFor(*classAddr);
  // An inherited form opens for the concrete class.
  formAddr->IDT = classAddr->IDT;
  if (!FindForm(formAddr.get())) RaiseError(kNoInputForm);

  TClientSession* session = CallerSessionOf(FCallerEntity);
  if (!session) RaiseError("Нет сессии клиента");
  const bool runMode = CallerRunMode(session);
  // Outside run mode a form already open is just brought forward. This returns before
  // ForgetOpened, so whatever the caller was following stays followed.
  if (!runMode && BringOpenFormToFront(formAddr.get())) return;

  // A form still open from an earlier call is no longer followed.
  ForgetOpened();
  FApplied = false;

  // Filled by PrepareSource once the source's updates are locked. Both the error path and the
  // normal path below release that lock, exactly once.
  TClDataSource* locked = nullptr;
  TObject* target = FTargetControl;
  if (!target && FCallerEntity) target = FCallerEntity->GetControl();
  try {
    TLongJob job(kOpenFormJobGUID, kOpenFormJobCaption, 0, 0, 0);
    TFormLoadParams request;
    request.SetValue(formAddr->Clone());
    request.Parent = this;
    request.OpeningControl = target;
    session->RegisterForm(request);
    auto* form = dynamic_cast<TCustomFormEntity*>(request.Entity);
    if (!form) RaiseError(kNoInputForm);
    // Recorded at once with a free notification: if the form is destroyed during the steps below,
    // Notification clears the pointer, and the test before the modal lock relies on that.
    FOpenedEntity = form;
    form->FreeNotification(this);

    // Input stays off while the sources are being linked and comes back on both outcomes, so a
    // failed link does not leave a disabled form.
    SetInputEnabled(form, false);
    try {
      session->LinkEntitySources(form, FDataSource, FPath.get());
    } catch (...) {
      SetInputEnabled(form, true);
      throw;
    }
    SetInputEnabled(form, true);

    // A form opened neither modally nor for creation gets no followed source, so its end brings no
    // Finished call.
    if (runMode && (FModal || FMode == kCallerCreate)) PrepareSource(form, *classAddr, locked);

    if (runMode) {
      const TComponentsServices& services = plat::ServicePart<TComponentsServices>();
      // Both the service and its signal may be absent; the caller's form is then unlocked by
      // Notification when the opened form is freed.
      if (services.FormClosingSignal) {
        if (TSignal* closing = services.FormClosingSignal(form))
          GetConnections()->Connect(*closing,
                                    SignalHandler<&TSCModalFormCaller::OpenedFormClosing>(this));
      }
      // Runs after linking and preparation, so the refresh meets the new object and its initial
      // values.
      if (services.RefreshFormData) services.RefreshFormData(form, true);
    }
  } catch (...) {
    if (locked) locked->UnlockUpdates();
    throw;
  }
  if (locked) {
    locked->UnlockUpdates();
    // Comes after the unlock. Only creation sets locked, so this applies a new object at once,
    // provided the source wants that and is still modifying.
    if (locked->CreateAutoApply() && locked->IsModifying()) locked->Apply();
  }

  // The caller's form is locked last, after the steps that may throw, so a failed opening leaves
  // it usable. The flag is set with it so that UnlockCallerForm can undo it.
  if (runMode && FModal && FOpenedEntity) {
    SetCallerFormEnabled(false);
    FCallerLocked = true;
    if (TCustomScenarioEntity* first = FOpenedEntity->FindFirstEditStop()) {
      try {
        if (TControlInterface* control = first->ControlInterface()) control->SetFocus();
      } catch (const plat::Exception&) {
        // A control that cannot take the focus leaves it where it is.
      }
    }
  }
}

void TSCModalFormCaller::PrepareSource(TCustomFormEntity* form, const TOMTypeAddr& classAddr,
                                       TClDataSource*& locked) {
  auto* directory = dynamic_cast<TDSDirectory*>(form->GetDirectory());
  auto* source =
      directory ? dynamic_cast<TClDataSource*>(directory->FindByClass(&classAddr, true)) : nullptr;
  // The form stays open after this warning, but no object is begun, no source is followed and
  // locked stays null.
  if (!source) {
    ShowWarningNotice(
        plat::Format(kNoCompatibleSource, {EntityCaption(const_cast<TOMTypeAddr*>(&classAddr))}),
        kOpenFormJobCaption);
    return;
  }
  if (FMode == kCallerCreate) {
    source->BeginModify(dmtNew, &classAddr, FModifyValue != 0);
    if (FInitialValues) {
      for (const auto& value : *FInitialValues) {
        // A pair lacking its attribute or its value is passed over and the rest are still written.
        if (!value->AttrAddr() || !value->Value()) continue;
        source->SetAttrValue(*value->AttrAddr(), AtomValueToCell(*value->Value()), false, 0);
      }
    }
    // Locked only after BeginModify and the values have succeeded: if one of them throws, locked
    // is still null and Execute does not release a lock that was never taken.
    source->LockUpdates();
    locked = source;
  }
  FOpenedSource = source;
  source->FreeNotification(this);
  TSignalConnections* connections = GetConnections();
  connections->Connect(source->ModifyEndingSignal(),
                       SignalHandler<&TSCModalFormCaller::OpenedSourceModifyEnding>(this));
  connections->Connect(source->DestroyingSignal(),
                       SignalHandler<&TSCModalFormCaller::OpenedSourceDestroying>(this));
  // The links are blocked after LinkEntitySources has done its work; blocking them earlier would
  // put the block in front of that linking.
  TDSMasterLinkList& links = source->MasterLinks();
  for (int i = 0; i < links.Count(); ++i) {
    if (TDSLink* link = links.GetLink(i)) link->SetBlocked(true);
  }
}

// Stops following the form without closing it. The caller's form must be unlocked here, since with
// the signals cut no closing will be reported any more.
void TSCModalFormCaller::ForgetOpened() {
  if (TSignalConnections* connections = GetConnections()) connections->DisconnectAll();
  if (FOpenedSource) {
    FOpenedSource->RemoveFreeNotification(this);
    FOpenedSource = nullptr;
  }
  if (FOpenedEntity) {
    FOpenedEntity->RemoveFreeNotification(this);
    FOpenedEntity = nullptr;
  }
  UnlockCallerForm();
}

// --- The opened form's end ----------------------------------------------------------------------

void TSCModalFormCaller::OpenedSourceModifyEnding(TObject*, std::intptr_t apply) {
  // Latches: an apply followed by a cancelled edit still reports true. Execute and SourceClosing
  // reset it.
  if (apply != 0) FApplied = true;
}

void TSCModalFormCaller::OpenedSourceDestroying(TObject* sender, std::intptr_t) {
  SourceClosing(dynamic_cast<TClDataSource*>(sender));
}

void TSCModalFormCaller::OpenedFormClosing(TObject*, std::intptr_t) { FormClosed(); }

void TSCModalFormCaller::SourceClosing(TClDataSource* source) {
  if (!CallerRunMode(CallerSessionOf(FCallerEntity))) return;
  const TOMDObjAddr* current = source ? source->GetCurrentObjAddr() : nullptr;
  // The address is copied now because the source is going away, while Finished needs it later.
  // Posting the packet lets OnFinished and the list move run apart from the source's destruction.
  FObjAddr = CloneOMAddr(current);
  if (FLoopback) FLoopback->PostToObject(this, kCallerFinishedPacket, {FApplied});
  FApplied = false;
  if (source == FOpenedSource) {
    GetConnections()->Disconnect(source->ModifyEndingSignal());
    GetConnections()->Disconnect(source->DestroyingSignal());
    source->RemoveFreeNotification(this);
    FOpenedSource = nullptr;
  }
}

void TSCModalFormCaller::HandleLoopback(int command, TObjMaker& request) {
  if (command != kCallerFinishedPacket) return;
  Finished(request.ReadBoolean(1));
}

// The handler is told of both outcomes, before the list moves. The rest concerns an applied change
// in a list source.
void TSCModalFormCaller::Finished(bool applied) {
  if (OnFinished) OnFinished(this, applied);
  if (!applied || !FDataSource || !FDataSource->GetIsList() || !FObjAddr) return;
  auto* client = dynamic_cast<TClDataSource*>(FDataSource);
  if (!client) return;
  TOMType* listClass = FacadeClass(client->GetClassAddr());
  TOMType* objectClass = client->QueryObjectClass(nullptr, FObjAddr.get());
  // The object may not belong in the list, for instance when FPath led the form to an object of
  // another class. The list moves only if the object's class is the list's or derived from it.
  if (listClass && objectClass && DSTypeIsA(objectClass, listClass))
    client->GoToObject(FObjAddr.get());
}

void TSCModalFormCaller::FormClosed() {
  if (FModal) UnlockCallerForm();
  if (FRefreshAfterClose) {
    // The refresh is posted with a handle number instead of this pointer. The destructor resets
    // the handle, so a caller destroyed before the call runs is not found by DeferredRefresh.
    AppSignals().PostCall(&TSCModalFormCaller::DeferredRefresh,
                          reinterpret_cast<void*>(static_cast<std::uintptr_t>(FHandle.Value())));
  }
}

void TSCModalFormCaller::DeferredRefresh(void* handle) {
  auto* self = plat::GlobalHandleTable().Lookup<TSCModalFormCaller>(
      static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle)));
  if (!self) return;
  TCustomFormEntity* form = self->CallerForm();
  const TComponentsServices& services = plat::ServicePart<TComponentsServices>();
  if (form && services.RefreshFormData) services.RefreshFormData(form, false);
}

// --- The subclass choice ------------------------------------------------------------------------

std::unique_ptr<TOMTypeAddr> ChooseSuccessor(TObject* target, const TOMTypeAddr& classAddr,
                                             const TSuccessorOptions* options,
                                             const TValueList* excluded) {
  TOMType* type = FacadeClass(&classAddr);
  // A class without subclasses, or one the model does not know, is its own answer. The caller owns
  // the returned address in every case.
  if (!type || !type->HasChildTypes()) return CloneOMAddr(&classAddr);
  std::vector<TOMType*> descendants;
  std::set<TOMType*> seen{type};
  CollectSubclasses(*type, descendants, seen, 0);
  TOMType* single = nullptr;
  int count = 0;
  for (TOMType* descendant : descendants) {
    std::unique_ptr<TOMTypeAddr> address = descendant->TypeAddr();
    // An excluded class drops out alone; its descendants are still counted unless they are listed
    // too.
    if (IsClassListed(*address, excluded)) continue;
    if (++count == 1) single = descendant;
  }
  // The base class is not counted. With B and C below A and C excluded, the count is 1 and B is
  // returned without a dialog; with both excluded, A itself is the answer.
  if (count == 0) return CloneOMAddr(&classAddr);
  if (count == 1) return single->TypeAddr();

  auto dialog = std::make_unique<TQuerySuccessorDialog>();
  TClientApplication* app = ClientApplication();
  if (TMainPanel* panel = app ? app->GetMainPanel() : nullptr) dialog->SetParent(panel);
  if (target) dialog->SetTarget(target);
  dialog->SetOptions(options);
  dialog->SetBaseClass(classAddr);
  dialog->SetExcluded(excluded);
  // Null stands for a choice not made, either a dialog closed otherwise or one confirmed without a
  // class. The chosen address is cloned because the dialog is destroyed on return.
  if (dialog->ShowModal() != mrOk || !dialog->ChosenClass()) return nullptr;
  return CloneOMAddr(dialog->ChosenClass());
}

}  // namespace kr
