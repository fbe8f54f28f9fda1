/*
 * Gives the designer undo and redo by saving whole forms and loading an earlier save back into the
 * form. Timer ticks, opened forms and mode changes lead to TakeSnapshotOf, which adds to the
 * form's history only when the digest differs from the current snapshot's. Undo and redo are
 * posted, then Step records the present state, restores the neighbouring snapshot and moves the
 * position; the list dialog reaches the same Restore by index. The histories are made when a
 * designer session opens and dropped with their file when it closes, and EditingSession guards the
 * work in between.
 */
#include "designer/formdesign/form_undo_plugin.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "components/base/form_entity.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/config/app_config.h"
#include "foundation/files/engine_paths.h"
#include "foundation/jobs/long_job.h"
#include "metadata/addr/om_addr.h"
#include "platform/datetime.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/gui/free_watch.h"
#include "platform/gui/keys.h"
#include "platform/gui/timers.h"
#include "platform/gui/win_control.h"
#include "runtime/client/app_signals.h"
#include "runtime/client/client_application.h"
#include "runtime/scenario/entity_tree_record.h"
#include "runtime/scenario/scenario_entity.h"
#include "runtime/session/client_session.h"
#include "ui/actions/kr_action.h"
#include "ui/controls/desktop.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

constexpr const char* kUndoCategory = "Дизайн";

// A form without a configuration (a default form, one from an override file) keeps its history
// under this name.
constexpr const char* kNoConfiguration = "-";

struct TUndoActionInfo {
  const char* Name;
  const char* Caption;
  const char* Hint;
  const char* ImageAddr;
  const char* ShortCut;
  // A bit mask: bit n stands for kind n, so kinds 1 to 4 together give 2 + 4 + 8 + 16 = 30.
  std::uint8_t DesignKinds;
};

constexpr std::uint8_t kAllFormKinds = (1 << 1) | (1 << 2) | (1 << 3) | (1 << 4);
constexpr std::uint8_t kRunFormKind = 1 << 2;

// The row order is binding: AfterConstruction pairs row i with handler i, and Undo and Redo take
// their job text from the rows uaUndo and uaRedo.
constexpr std::array<TUndoActionInfo, kUndoActionCount> kUndoActions{{
    {"UndoAction", "Отменить", "Отмена последнего действия пользователя", "arrows\\reference",
     "Ctrl+Z", kAllFormKinds},
    {"RedoAction", "Вернуть", "Возврат последнего действия пользователя", "arrows\\place",
     "Ctrl+Shift+Z", kAllFormKinds},
    {"ShowUndoListAction", "Список отмены", "Список действий для отмены",
     "scroll:arrows\\reference", "Ctrl+U", kRunFormKind},
}};

std::uint32_t HandleOf(void* argument) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(argument));
}

// The pointer only carries the 32-bit number through PostCall and must not be dereferenced;
// HandleOf turns it back.
void* ArgumentOf(std::uint32_t handle) {
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(handle));
}

// Whether the entity is the form or lies inside it.
bool InForm(const TCustomScenarioEntity* entity, const TCustomScenarioEntity* form) {
  // A nil entity falls straight through to false, so callers may pass an empty selection.
  for (; entity; entity = entity->ParentEntity()) {
    if (entity == form) return true;
  }
  return false;
}

// The form's entities leave the selection, so that neither the selection nor the property
// window holds an entity the restore frees.
void TakeFormOutOfSelection(TClientSession& session, TCustomScenarioEntity* form) {
  TScenarioSelection* selection = session.Selection();
  if (!selection) return;
  // Runs from the end, so that a removal does not shift the entities still to be looked at.
  for (int i = selection->GetCount() - 1; i >= 0; --i) {
    // The count is read again because a removal may have taken more than one entity, leaving the
    // index past the end.
    if (i >= selection->GetCount()) continue;
    TScenarioEntity* entity = selection->GetItem(i);
    if (InForm(entity, form)) selection->RemoveEntity(entity);
  }
  // The selected entity is asked for separately from the list, so it is cleared separately too.
  if (InForm(selection->Selected(), form)) selection->SetSelected(nullptr);
}

// Holds the layout of the form's window and of the windows its children lie in while the
// children are freed and loaded again, and lays each of them out once at the end rather than
// once for every child that goes or shows.
class TLayoutHold {
 public:
  // Has to run while the children still exist, since their windows are found through them. A
  // child's control may lie in a window other than the form's own, hence the look at each parent.
  explicit TLayoutHold(TCustomScenarioEntity& form) {
    Hold(form.GetControl());
    for (int i = 0; i < form.GetChildCount(); ++i) {
      if (auto* control = dynamic_cast<plat::TControl*>(form.GetChild(i)->GetControl())) {
        Hold(control->Parent());
      }
    }
  }
  // On an error: the windows are laid out again, and a failure doing so adds nothing to it.
  ~TLayoutHold() {
    try {
      Release();
    } catch (...) {
    }
  }
  TLayoutHold(const TLayoutHold&) = delete;
  TLayoutHold& operator=(const TLayoutHold&) = delete;

  // Each entry leaves the list before its window is laid out, so if EnableAlign raises, the
  // destructor goes on with the remaining windows and does not enable this one twice. A second
  // call finds nothing to do.
  void Release() {
    while (!FHeld.empty()) {
      THeld held = std::move(FHeld.back());
      FHeld.pop_back();
      if (!held.Watch->Gone) held.Window->EnableAlign();
    }
  }

 private:
  struct THeld {
    plat::TWinControl* Window;
    std::unique_ptr<plat::TFreeWatch> Watch;  // a window freed meanwhile is left alone
  };

  void Hold(TObject* object) {
    auto* window = dynamic_cast<plat::TWinControl*>(object);
    if (!window) return;
    // Many children share one window; holding it once keeps each DisableAlign matched by a single
    // EnableAlign.
    for (const THeld& held : FHeld) {
      if (held.Window == window) return;
    }
    window->DisableAlign();
    FHeld.push_back({window, std::make_unique<plat::TFreeWatch>(window)});
  }

  std::vector<THeld> FHeld;
};

// The form's entity tree record, packed (the caller owns it).
PCell SaveFormRecord(TClientSession& session, TCustomFormEntity& form) {
  TObjMaker maker(TObjMaker::CreateNew);
  session.SaveEntity(maker, &form, 0);
  return maker.DetachTree(true);
}

}  // namespace

// A form without an address keeps the default type and GUID, so such forms of one configuration
// would share a history. CurrentForm and FormOpened therefore pick only forms with a valid
// address.
TFSFormAddr FormSnapAddr(const TCustomFormEntity& form) {
  TFSFormAddr address;
  if (const TOMFormAddr* formAddr = form.FormAddr()) {
    address.TypeID = formAddr->IDT;
    address.FormGUID = formAddr->FormGUID;
  }
  address.ConfName = form.ConfigID().empty() ? std::string(kNoConfiguration) : form.ConfigID();
  return address;
}

// Replaces the form's content but keeps the form object, its owner and its parent, so the caller's
// reference stays usable. An error after FreeChildren passes on with the old children already
// gone, which is why the checks come first.
void RestoreFormSnapshot(TClientSession& session, TCustomFormEntity& form, PConstCell record) {
  if (!record) RaiseError("Снимок формы не найден");
  // The whole record is checked before the form loses anything.
  if (CellKind(record) != kCellTree) {
    RaiseError("Повреждено дерево ячеек: ячейка не является деревом");
  }
  CheckCellTreeBlock(record, CellSize(record));
  TakeFormOutOfSelection(session, &form);
  // Made before FreeChildren, as the windows to hold are found through the children.
  TLayoutHold hold(form);
  std::uint8_t errors = 0;
  form.FreeChildren();
  TObjMaker maker(TObjMaker::CreateOn, const_cast<PCell>(record), false);
  session.LoadEntity(maker, &form, errors, 0, form.Owner(), form.ParentEntity());
  // Released here and not left to the destructor, so that an error in the layout reaches the
  // caller.
  hold.Release();
  // A child that failed to load does not stop the restore; the form is marked as having load
  // errors instead.
  if (errors & kLoadChildFailed) form.SetLoadErrors(true);
}

// --- TScenarioUndoPlugin ---------------------------------------------------------------------

TScenarioUndoPlugin::TScenarioUndoPlugin(plat::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = "Undo/Redo в сценарии";
  Description = "Отмена действий в сценарии";
  Category = "Дизайн";
  ImageName = "arrows\\reference";
}

TScenarioUndoPlugin::~TScenarioUndoPlugin() {
  // The timer stops first, so that no tick asks for histories while they are being freed.
  if (FTimer) FTimer->SetEnabled(false);
  try {
    FSnaps.reset();
  } catch (...) {
  }
}

void TScenarioUndoPlugin::AfterConstruction() {
  TCoreClientPlugin::AfterConstruction();
  TClientApplication* client = GetClientApplication();
  // Without a client application neither the timer nor the actions are made, so other methods test
  // both for nil.
  if (!client) return;
  FTimer = new plat::TTimer(this);
  // Stays off until SessionOpened has made the histories.
  FTimer->SetEnabled(false);
  FTimer->SetInterval(kSnapshotInterval);
  // The timer's errors reach the application's error handling.
  FTimer->OnTimer = [this](TObject*) { TakeSnapshot(); };
  // Undo and redo only post a call, since they free controls of the form; showing the list frees
  // nothing and runs directly.
  const std::array<plat::TNotifyEvent, kUndoActionCount> handlers{{
      [this](TObject*) { PostUndo(); },
      [this](TObject*) { PostRedo(); },
      [this](TObject*) { ShowUndoList(); },
  }};
  for (std::size_t i = 0; i < kUndoActions.size(); ++i) {
    const TUndoActionInfo& info = kUndoActions[i];
    FActions[i] = new TDesignAction(this, plat::TextToShortCut(info.ShortCut), handlers[i],
                                    info.ImageAddr, info.Hint, info.Caption, info.Name,
                                    info.DesignKinds);
    FActions[i]->SetCategory(kUndoCategory);
  }
  if (client->GetMainActions()) {
    client->AddMainPanelActions({FActions[0], FActions[1], FActions[2]});
  }
  UpdateActions();
}

// Answers nil for a bad index, and also for an action not made or freed meanwhile.
TDesignAction* TScenarioUndoPlugin::Action(int index) const {
  if (index < 0 || index >= kUndoActionCount) return nullptr;
  return FActions[static_cast<std::size_t>(index)];
}

TClientSession* TScenarioUndoPlugin::CurrentSession() const {
  return PluginClientSession(*this);
}

// The session must be the very one the histories were made for and must not be in run mode.
// Snapshots, steps and the list all ask here first, so outside designing they do nothing.
TClientSession* TScenarioUndoPlugin::EditingSession() const {
  TClientSession* session = CurrentSession();
  if (!session || !FSnaps || session != FSession || session->IsRunMode()) return nullptr;
  return session;
}

void TScenarioUndoPlugin::UpdateActions() {
  TClientSession* session = CurrentSession();
  const bool enabled = session && session->IsDesignerSession() && !session->IsRunMode();
  for (TDesignAction* action : FActions) {
    if (action) action->SetEnabled(enabled);
  }
}

void TScenarioUndoPlugin::SessionOpened() {
  TCoreClientPlugin::SessionOpened();
  TClientSession* session = CurrentSession();
  try {
    if (session && session->IsDesignerSession() && FTimer) {
      const std::string path = MakeAbsolutePath(ConfigValueAsString(
          ConfigValue(kUndoFileSection, kUndoFileKey), kUndoFileDefault));
      // The file of a session that ended without closing is of no use to this one.
      if (plat::FileExists(path)) plat::DeleteFile(path);
      // The old file must be gone by now: the store would open an existing one and the histories
      // would start from its counts.
      FSnaps = std::make_unique<TFormSnaps>(path);
      FSession = session;
      // Lets Notification clear FSession if the session is freed without SessionClosing having
      // run.
      session->FreeNotification(this);
      for (TDesignAction* action : FActions) session->RegisterAction(action);
      GetConnections()->Connect(session->FormRegisteredSignal(),
                                SignalHandler<&TScenarioUndoPlugin::FormOpened>(this));
      GetConnections()->Connect(session->ModeChangedSignal(),
                                SignalHandler<&TScenarioUndoPlugin::ModeChanged>(this));
      // Started last, when histories, session and signals are all in place; an error on the way
      // here leaves the timer off.
      FTimer->SetEnabled(true);
    }
  } catch (const std::exception&) {
    // Undo is a convenience: a session opens without it.
  }
  UpdateActions();
}

void TScenarioUndoPlugin::SessionClosing() {
  TCoreClientPlugin::SessionClosing();
  try {
    if (FTimer) FTimer->SetEnabled(false);
    // The session may be gone already (its signals took their connections with them).
    if (FSession) {
      GetConnections()->Disconnect(FSession->FormRegisteredSignal());
      GetConnections()->Disconnect(FSession->ModeChangedSignal());
      FSession->RemoveFreeNotification(this);
    }
    // From here on EditingSession answers nil, so an undo still waiting in the queue does nothing.
    FSession = nullptr;
    if (FSnaps) {
      // The path is copied because FileName belongs to the object freed on the next line. The
      // histories write into the file as they go, and the store must let go of it before it is
      // deleted.
      const std::string path = FSnaps->FileName();
      FSnaps.reset();
      plat::DeleteFile(path);
    }
  } catch (const std::exception&) {
    FSnaps.reset();
  }
  // Disabled directly, because UpdateActions would ask the current session, which may still be the
  // closing one.
  for (TDesignAction* action : FActions) {
    if (action) action->SetEnabled(false);
  }
}

void TScenarioUndoPlugin::Notification(plat::TComponent* component,
                                       plat::TOperation operation) {
  TCoreClientPlugin::Notification(component, operation);
  if (operation != plat::TOperation::opRemove) return;
  if (component == FSession) FSession = nullptr;
  // Taken by reference, so that the slot itself becomes nil and later loops skip it.
  for (TDesignAction*& action : FActions) {
    if (component == action) action = nullptr;
  }
  if (component == FTimer) FTimer = nullptr;
}

void TScenarioUndoPlugin::FormOpened(TObject*, std::intptr_t parameter) {
  try {
    auto* request = reinterpret_cast<TFormLoadParams*>(parameter);
    auto* form = request ? dynamic_cast<TCustomFormEntity*>(request->Entity) : nullptr;
    // The opened form is preferred, as it need not be the most recently active one yet; a request
    // without a usable form falls back to the current form.
    TakeSnapshotOf(form && TOMAddr::IsValid(form->FormAddr()) ? form : CurrentForm());
  } catch (const std::exception&) {
  }
}

void TScenarioUndoPlugin::ModeChanged(TObject*, std::intptr_t) {
  try {
    // In run mode EditingSession answers nil and nothing is kept; in design mode the form's state
    // is recorded.
    TakeSnapshot();
  } catch (const std::exception&) {
  }
  // Stands outside the try, so that the actions follow the mode even when the snapshot failed.
  UpdateActions();
}

TCustomFormEntity* TScenarioUndoPlugin::CurrentForm() {
  // The most recently active form of the model: a dialog over it (the property window, a script
  // editor, the snapshot list) does not hide it, so edits made through one get their snapshot.
  TKRFormManager& manager = FormManager();
  // With a dialog at index 0 and the designed form at index 1, the dialog yields no form entity
  // and the loop goes on to the form.
  for (int i = 0; i < manager.FormCount(); ++i) {
    auto* form = dynamic_cast<TCustomFormEntity*>(
        TCustomScenarioEntity::FindByControl(manager.GetForm(i)));
    if (form && TOMAddr::IsValid(form->FormAddr())) return form;
  }
  return nullptr;
}

bool TScenarioUndoPlugin::TakeSnapshot() {
  if (!EditingSession()) return false;
  return TakeSnapshotOf(CurrentForm());
}

// The form is saved in full at each call, and only then does the digest tell whether anything
// changed. The time of saving becomes the description.
bool TScenarioUndoPlugin::TakeSnapshotOf(TCustomFormEntity* form) {
  TClientSession* session = EditingSession();
  if (!session || !form) return false;
  auto snap = std::make_unique<TFormUndoSnap>(plat::TimeToStr(plat::Now()),
                                              SaveFormRecord(*session, *form));
  TFormSnapList* history = FSnaps->ListFor(FormSnapAddr(*form));
  // Nil when the position is 0 or the entry has not been loaded; the new snapshot is then added
  // without a comparison.
  TFormUndoSnap* current = history->Current();
  if (current && current->SameDigest(*snap)) return false;
  // Adding cuts off the redo branch, so an edit made after an undo ends the possibility to redo,
  // while an unchanged form never gets this far.
  history->Add(std::move(snap));
  return true;
}

void TScenarioUndoPlugin::PostUndo() {
  if (TClientApplication* client = GetClientApplication()) {
    // A handle travels instead of the plugin's pointer, because the plugin may be gone when the
    // call runs; the lookup then finds nothing.
    client->PostCall(&TScenarioUndoPlugin::DeferredUndo, ArgumentOf(FHandle.Value()));
  }
}

void TScenarioUndoPlugin::PostRedo() {
  if (TClientApplication* client = GetClientApplication()) {
    client->PostCall(&TScenarioUndoPlugin::DeferredRedo, ArgumentOf(FHandle.Value()));
  }
}

void TScenarioUndoPlugin::DeferredUndo(void* handle) {
  if (auto* self = plat::GlobalHandleTable().Lookup<TScenarioUndoPlugin>(HandleOf(handle))) {
    self->Undo();
  }
}

void TScenarioUndoPlugin::DeferredRedo(void* handle) {
  if (auto* self = plat::GlobalHandleTable().Lookup<TScenarioUndoPlugin>(HandleOf(handle))) {
    self->Redo();
  }
}

void TScenarioUndoPlugin::Undo() {
  Step(-1, kUndoJobId, kUndoActions[uaUndo].Hint);
}

void TScenarioUndoPlugin::Redo() {
  Step(1, kRedoJobId, kUndoActions[uaRedo].Hint);
}

// A delta of -1 goes back and 1 forward. Without an editing session, a form or a snapshot in that
// direction nothing changes.
void TScenarioUndoPlugin::Step(int delta, const char* jobId, const char* jobText) {
  TClientSession* session = EditingSession();
  if (!session) return;
  try {
    TLongJob job(jobId, jobText, 0, 0, 0);
    // The present state joins the history first, so that it can be come back to.
    TakeSnapshot();
    TCustomFormEntity* form = CurrentForm();
    if (!form) return;
    TFormSnapList* history = FSnaps->ListFor(FormSnapAddr(*form));
    // Read after TakeSnapshot, which may have moved it. With 3 snapshots, position 3 and an
    // unsaved edit, the edit becomes snapshot 4 and the position 4; undo then restores index 2 and
    // the position becomes 3.
    const int position = history->Position();
    // Positions are 1-based: the target's index is position - 2 back, position forward.
    const bool possible = delta < 0 ? position > 1 : position < history->Count();
    // An edit just recorded is the last snapshot, so position equals count and a redo stops here.
    if (!possible) return;
    const int index = delta < 0 ? position - 2 : position;
    TFormUndoSnap* snap = history->Get(index);
    if (!snap) return;
    Restore(*session, *form, *snap);
    // Moved only after the restore has succeeded; an error jumps past this line.
    history->SetPosition(index + 1);
  } catch (const std::exception&) {
    // A step that cannot be made leaves the history where it was.
  }
}

void TScenarioUndoPlugin::Restore(TClientSession& session, TCustomFormEntity& form,
                                  TFormUndoSnap& snap) {
  // A missing record comes back as nil and is refused there before the form is touched.
  RestoreFormSnapshot(session, form, snap.GetRecord());
  // A reloaded tree need not save to the very bytes it came from (entities renumber their edit
  // order as they are made again): the snapshot now stands for the form as it was restored, so
  // that the next unchanged tick keeps nothing and the redo branch stays.
  TCellHolder restored(SaveFormRecord(session, form));
  TMD5Digest digest{};
  MD5OfBuffer(restored.get(), CellSize(restored.get()), digest);
  // Has to follow GetRecord, which computes the digest of the stored bytes when it reads them. The
  // record stays loaded, so the next restore does not overwrite this digest.
  snap.SetDigest(digest);
}

// Jumps to any 0-based index of the history; the snapshots after it remain for redo. Unlike Step
// it lets errors pass to the caller, with the position unmoved, and an index outside the history
// gives false.
bool TScenarioUndoPlugin::GoToSnapshot(TCustomFormEntity* form, int index) {
  TClientSession* session = EditingSession();
  if (!session || !form) return false;
  TFormSnapList* history = FSnaps->ListFor(FormSnapAddr(*form));
  TFormUndoSnap* snap = history->Get(index);
  if (!snap) return false;
  TLongJob job(kLoadSnapJobId, kLoadSnapJobText, 0, 0, 0);
  Restore(*session, *form, *snap);
  history->SetPosition(index + 1);
  return true;
}

TSnapListDialog* TScenarioUndoPlugin::ShowUndoList() {
  if (!EditingSession()) return nullptr;
  TCustomFormEntity* form = CurrentForm();
  if (!form) return nullptr;
  // The form owns the dialog, so the dialog goes when the form is freed.
  auto* dialog = new TSnapListDialog(form);
  // Comes before the dialog is shown, because Refresh finds the history through the form and the
  // plugin.
  dialog->SetForm(form, this);
  auto* control = dynamic_cast<plat::TControl*>(form->GetControl());
  // The dialog becomes a sibling of the form's control and not its child, so it does not lie among
  // the controls a restore replaces.
  if (control && control->Parent()) dialog->SetParent(control->Parent());
  dialog->SetTarget(form->GetControl());
  dialog->SetVisible(true);
  dialog->BringToFront();
  return dialog;
}

// --- TScenarioUndoActionMapper -------------------------------------------------------------------

void TScenarioUndoActionMapper::MapActions() {
  TCustomActionMapper::MapActions();
  auto* session = dynamic_cast<TClientSession*>(Session());
  TClientApplication* application = session ? session->GetClientApplication() : nullptr;
  // The plugin is looked up by class through the session's application; if any link is missing,
  // the mapper adds nothing of its own.
  auto* plugin = application ? dynamic_cast<TScenarioUndoPlugin*>(application->FindPluginByClass(
                                   &TScenarioUndoPlugin::ClassInfo()))
                             : nullptr;
  if (!plugin) return;
  for (int i = 0; i < kUndoActionCount; ++i) {
    if (TDesignAction* action = plugin->Action(i)) AddContextAction(action);
  }
}

// --- TSnapListDialog -----------------------------------------------------------------------------

TSnapListDialog::TSnapListDialog(plat::TComponent* owner) : TKRCustomListDialog(owner) {
  if (TKRTextContainer* text = GetCaption()) text->SetText("Список отмены");
  if (TKRImageContainer* icon = GetIcon()) icon->SetImageAddr("scroll:arrows\\reference");
  SetWidth(200);
  SetButtons(0);
  ToolBar()->SetVisible(false);
  Tree()->SetListStyle();
  Tree()->SetShowGrayRows(true);
  FGoAction = TKRAction::Create(this, [this](TObject*) { GoToSelected(); }, "execution",
                                kGoCaption, kGoCaption, "1");
  ToolBar()->AddActionButton(FGoAction);
  // With the tool bar hidden, double click and Enter on the tree are what lead to the action.
  Tree()->DblClickAction = FGoAction;
  Tree()->EnterAction = FGoAction;
  // Set after FGoAction is made, since UpdateActions uses the action without testing it.
  Tree()->OnChange = [this](TObject*) { UpdateActions(); };
  FTimer = new plat::TTimer(this);
  FTimer->SetEnabled(false);
  FTimer->SetInterval(kSnapListRefreshInterval);
  FTimer->OnTimer = [this](TObject*) { Refresh(); };
  UpdateActions();
}

TSnapListDialog::~TSnapListDialog() {
  FTimer->SetEnabled(false);
  // The tree outlives this destructor's body, and a change reported while it is taken down would
  // reach a dialog already half destroyed.
  Tree()->OnChange = nullptr;
  BeforeDestruction();
}

void TSnapListDialog::SetForm(TCustomFormEntity* form, TScenarioUndoPlugin* plugin) {
  // A form that owns the dialog needs no notification, as it frees the dialog itself; only a
  // foreign form is registered and later released.
  if (FForm && FForm != Owner()) FForm->RemoveFreeNotification(this);
  FForm = form;
  FPlugin = plugin;
  if (FForm && FForm != Owner()) FForm->FreeNotification(this);
}

void TSnapListDialog::Notification(plat::TComponent* component, plat::TOperation operation) {
  TKRCustomListDialog::Notification(component, operation);
  if (operation == plat::TOperation::opRemove && component == FForm) FForm = nullptr;
}

// Asked for anew each time and not stored, because the plugin drops its histories when the session
// closes; the answer is then nil and the list empties.
TFormSnapList* TSnapListDialog::History() const {
  TFormSnaps* snaps = FPlugin ? FPlugin->Snaps() : nullptr;
  if (!snaps || !FForm) return nullptr;
  return snaps->ListFor(FormSnapAddr(*FForm));
}

TKRRadioItem* TSnapListDialog::SelectedItem() const {
  return dynamic_cast<TKRRadioItem*>(Tree()->FirstSelected());
}

void TSnapListDialog::UpdateActions() { FGoAction->SetEnabled(SelectedItem() != nullptr); }

// Matches the rows to the history in place, adding or deleting only at the end, so that the
// selection survives the timer's ticks. Without a history the count is 0 and the loop never
// touches the nil pointer.
void TSnapListDialog::Refresh() {
  TFormSnapList* history = History();
  const int count = history ? history->Count() : 0;
  TKRTreeItemList* items = Tree()->Items();
  // Keeps ItemChanged from taking the marks set below for a user's choice and restoring a
  // snapshot.
  FRefreshing = true;
  Tree()->BeginUpdate();
  try {
    while (items->Count() > count) items->Delete(items->Count() - 1);
    while (items->Count() < count) new TKRRadioItem(Tree());
    for (int i = 0; i < count; ++i) {
      auto* item = dynamic_cast<TKRRadioItem*>(items->GetItem(i));
      if (!item) continue;
      // Loads the description only; the form record stays in the file until the snapshot is
      // restored.
      TFormUndoSnap* snap = history->Get(i);
      const std::string text = snap ? snap->Descr() : std::string();
      if (item->Text() != text) item->GetTextContainer()->SetText(text);
      item->Data = i;
      item->OnChange = nullptr;
      // Rows count from 0 and positions from 1, so position 3 marks the row with index 2, and
      // position 0 marks none.
      item->SetChecked(i + 1 == history->Position());
      item->OnChange = [this](TKRCustomLogicItem* changed) { ItemChanged(changed); };
    }
  } catch (...) {
    // The flag and the update lock must be undone on an error too, or the list would stay frozen
    // and ignore clicks.
    FRefreshing = false;
    Tree()->EndUpdate();
    throw;
  }
  FRefreshing = false;
  Tree()->EndUpdate();
  UpdateActions();
}

void TSnapListDialog::LoadValues() {
  TKRCustomListDialog::LoadValues();
  // Fills the rows first, since the loop below looks for the marked one to select and show it.
  Refresh();
  TKRTreeItemList* items = Tree()->Items();
  for (int i = 0; i < items->Count(); ++i) {
    auto* item = dynamic_cast<TKRRadioItem*>(items->GetItem(i));
    if (item && item->Checked()) {
      Tree()->SelectItem(item);
      Tree()->MakeItemVisible(item);
    }
  }
  // The tree is the dialog's first focused control: it takes the focus as the dialog shows.
  FTimer->SetEnabled(true);
  UpdateActions();
}

void TSnapListDialog::ItemChanged(TKRCustomLogicItem* item) {
  // The row that loses its mark may report a change as well; only the one that gained it leads to
  // a restore.
  if (FRefreshing || !item || !item->Checked()) return;
  GoTo(static_cast<int>(item->Data));
}

void TSnapListDialog::GoToSelected() {
  if (TKRRadioItem* item = SelectedItem()) GoTo(static_cast<int>(item->Data));
}

void TSnapListDialog::GoTo(int index) {
  if (!FPlugin || !FForm) return;
  FPlugin->GoToSnapshot(FForm, index);
  // Runs even when GoToSnapshot answered false, so that the mark returns from the clicked row to
  // the real position.
  Refresh();
}

// --- Registration --------------------------------------------------------------------------------

void RegisterFormUndoClasses() {
  static std::once_flag once;
  // Later calls do nothing, so the classes are registered a single time however often this is
  // called.
  std::call_once(once, [] {
    RegisterPluginClasses({&TScenarioUndoPlugin::ClassInfo()});
    RegisterActionMapperClasses({&TScenarioUndoActionMapper::ClassInfo()});
  });
}

}  // namespace kr
