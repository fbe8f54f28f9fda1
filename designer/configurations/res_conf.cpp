/*
 * Manages form configurations in the designer: a plug-in opens the configuration editor and moves
 * the selected form into or out of a configuration, a mapper decides which of the two moves a
 * context offers, and the editor dialog works on the configuration tree. The functions at the top
 * do the shared work of opening and closing forms and switching configurations. Forms and desktops
 * do not survive these operations, so the code copies addresses and GUIDs first, closes, changes
 * the store, and then looks everything up again. Dialogs that stay open are tracked through free
 * notifications, so their pointers are dropped when they go.
 */
#include "designer/configurations/res_conf.h"

#include <mutex>

#include "components/base/form_entity.h"
#include "components/design/design_forms.h"
#include "data/facade/om_forms.h"
#include "data/facade/om_global.h"
#include "designer/configurations/conf_props.h"
#include "designer/configurations/form_sync.h"
#include "designer/configurations/group_copy.h"
#include "designer_om/forms/form_confs.h"
#include "designer_om/forms/form_list.h"
#include "foundation/base/errors.h"
#include "foundation/base/utils.h"
#include "metadata/addr/om_addr.h"
#include "platform/format.h"
#include "platform/gui/application.h"
#include "platform/gui/free_watch.h"
#include "platform/gui/keys.h"
#include "runtime/client/client_application.h"
#include "runtime/client/main_form.h"
#include "runtime/convert/conv_map.h"
#include "runtime/omui/entity_display.h"
#include "runtime/session/client_session.h"
#include "storage/forms/form_conf_manager.h"
#include "ui/actions/popup_menu.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

constexpr const char* kResConfAddQuestion = "Добавление в конфигурацию";
constexpr const char* kResConfRemoveQuestion = "Удаление из конфигурации";

struct TResConfActionInfo {
  const char* Caption;
  const char* Image;
};

// Indexed by the rc constants and parallel to the handler array in the TResConfDialog constructor.
// Moving an entry in one of them alone would give a command another one's caption and image.
constexpr TResConfActionInfo kDialogActions[kResConfActionCount] = {
    {"Создать конфигурацию", "add"},
    {"Редактировать свойства конфигурации", "edit"},
    {"Удалить конфигурацию", "delete"},
    {"Установить текущую конфигурацию", "res>ok"},
    {"Синхронизировать с другой конфигурацией", "res>apply"},
    {"Групповое копирование форм", "editcopy"},
};

bool IsDesktopType(std::int32_t formType) {
  return formType == ftDesktop || formType == ftConstructDesktop;
}

// Whether the configuration is the other one or one of its ancestors.
bool IsSelfOrAncestor(const TFRConfiguration* configuration, const TFRConfiguration* other) {
  // The walk goes up from the second argument: with A the parent of B, asking for A and B is true,
  // for B and A false. A nil second argument gives false.
  for (const TFRConfiguration* c = other; c; c = c->Parent()) {
    if (c == configuration) return true;
  }
  return false;
}

// The first desktop form of the superclass of the type: an object form first, then one of any
// view kind (desktops are made without one).
TOMForm* SuperclassDesktop(TFormType formType) {
  TOMType* superclass = OMGlobal().SuperclassType();
  if (!superclass) return nullptr;
  const TOMTypeAddr classAddr(superclass->ID);
  if (TOMForm* form = FindTypeForm(classAddr, formType, fkObject)) return form;
  return FindTypeForm(classAddr, formType, fkNone);
}

TOMForm* LiveForm(const TOMFormAddr& address) {
  if (!OMGlobal().IsOpen()) return nullptr;
  TOMForm* form = OMGlobal().FormByAddr(address);
  // Stricter than a plain lookup: a result that is not nil has a declaration, which is why the
  // callers read its FormType without a test.
  return form && !form->IsDeleted() && form->GetFormDecl() ? form : nullptr;
}

// A non-modal dialog of the configurations: over the given parent (the main working panel
// when none), next to the action's control.
void PlaceDialog(TKRCustomForm& dialog, plat::TWinControl* parent, TObject* target) {
  if (!parent) {
    TClientApplication* client = ClientApplication();
    parent = client ? client->GetMainPanel() : nullptr;
  }
  if (!parent) parent = plat::Application().MainForm;
  if (parent) dialog.SetParent(parent);
  if (target) dialog.SetTarget(target);
}

}  // namespace

// --- Operations ----------------------------------------------------------------------------------

TFRConfManager& FormConfManager() {
  // For commands, which cannot go on without a manager and so raise an error. Code that only
  // refreshes buttons or menus asks the model itself and treats a missing manager as nothing to
  // offer.
  TFRConfManager* manager = OMGlobal().IsOpen() ? OMGlobal().FormConfigs() : nullptr;
  if (!manager) RaiseError("Нет конфигураций форм");
  return *manager;
}

TCustomFormEntity* OpenFormByAddress(const TOMFormAddr& address) {
  TClientSession* session = FormDesignSession();
  if (!session) RaiseError("Нет сессии");
  // The lookup serves only to learn whether this is a desktop. An address that leads to no form
  // still goes to the session, which handles the request.
  TOMForm* form = LiveForm(address);
  const bool desktop = form && IsDesktopType(form->GetFormDecl()->FormType);
  TFormLoadParams request;
  // The request gets its own copy, so the caller's address is left alone.
  request.SetValue(CloneOMAddr(&address));
  // A desktop takes the place of the one open: it must not be built inside it.
  if (desktop) request.Parent = session;
  // The opened form comes back in the request's Entity, which therefore has meaning only after
  // this call.
  session->RegisterForm(request);
  auto* entity = dynamic_cast<TCustomFormEntity*>(request.Entity);
  if (entity && desktop) session->SetDesktopEntity(entity);
  return entity;
}

bool CloseFormEntity(TCustomFormEntity* form) {
  if (!form) return false;
  if (auto* window = dynamic_cast<TDesignForm*>(form)) {
    // Closing may free the window at once. The watch is asked first below, so Closing is read only
    // from a window that still exists; false means that the close was declined.
    plat::TFreeWatch watch(window);
    window->CloseQuery();
    return watch.Gone || window->Closing();
  }
  // A form that is not a design window has no close question and is freed straight away.
  FreeEntity(form);
  return true;
}

// A closed design form may still be waiting to be freed. Callers run this after CloseFormEntity
// and only then ask their watch whether the form is gone.
void ProcessPendingMessages() { plat::Application().ProcessMessages(); }

void SwitchConfiguration(TClientSession* session, TFRConfiguration* configuration) {
  // Both errors are raised before the desktop is touched, so a refused switch leaves the session
  // as it was.
  TFRConfManager& manager = FormConfManager();
  if (!configuration) RaiseError("Неверный GUID конфигурации");
  std::unique_ptr<TOMFormAddr> remembered;
  TFormType formType = ftDesktop;
  if (session) {
    const auto* address = dynamic_cast<const TOMFormAddr*>(session->DesktopAddress());
    if (TOMAddr::IsValid(address)) {
      // Cloned because the session's own address is cleared a few lines below.
      remembered = CloneOMAddr(address);
      if (TOMForm* form = LiveForm(*address)) {
        // The type is read now, while the old configuration is active; after the switch this
        // address may lead nowhere.
        formType = static_cast<TFormType>(form->GetFormDecl()->FormType);
      }
    }
    // The old desktop goes before the switch, so no open desktop is left standing on forms of the
    // configuration being left.
    session->SetDesktopEntity(nullptr);
    session->SetDesktop(nullptr);
  }
  manager.SetActiveConfiguration(configuration);
  if (!session) return;
  // The address is looked up afresh, since after the switch it may lead to the new configuration's
  // form, or to none.
  TOMForm* chosen = remembered ? LiveForm(*remembered) : nullptr;
  // The type of the old desktop is tried first, then the two desktop types in turn. If the old one
  // was ftConstructDesktop, that type is tried first and ftDesktop second; the repeated third try
  // changes nothing.
  for (TFormType type : {formType, ftDesktop, ftConstructDesktop}) {
    if (!chosen) chosen = SuperclassDesktop(type);
  }
  // The configuration is already active when this is raised; only the desktop is missing.
  if (!chosen) RaiseError(kNoDesktopError);
  session->SetDesktop(chosen->FormAddr());
}

TCustomFormEntity* SelectedFormEntity(TClientSession* session) {
  TScenarioSelection* selection = session ? session->Selection() : nullptr;
  TCustomScenarioEntity* entity = selection ? selection->Selected() : nullptr;
  // A report page or any other part of a form stands for the form that encloses it.
  for (; entity; entity = entity->ParentEntity()) {
    if (auto* form = dynamic_cast<TCustomFormEntity*>(entity)) return form;
  }
  return nullptr;
}

// --- TResConfPlugin ------------------------------------------------------------------------------

TResConfPlugin::TResConfPlugin(plat::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = "Конфигурации форм";
  Description = "Инструменты для работы с конфигурациями форм";
  ImageName = "form::::classes";
}

TResConfPlugin::~TResConfPlugin() {
  // Without this the dialog, if freed later, would report its end to a plug-in already partly
  // destroyed.
  if (FDialog) FDialog->RemoveFreeNotification(this);
  FDialog = nullptr;
}

void TResConfPlugin::AfterConstruction() {
  TCoreClientPlugin::AfterConstruction();
  // Without a client application the actions stay nil, so the other methods test them before use.
  if (!GetClientApplication()) return;
  FEditorAction = TKRAction::CreateNamed(
      this, [this](TObject*) { OpenEditor(); }, "form::::classes", "Редактор конфигураций форм",
      "Редактор конфигураций форм", "", kResConfEditorActionName);
  FAddAction = new TDesignAction(this, 0, [this](TObject*) { AddToConfiguration(); }, "add",
                                 kResConfAddCaption, kResConfAddCaption, kResConfAddActionName,
                                 kResConfDesignKinds);
  FRemoveAction = new TDesignAction(this, 0, [this](TObject*) { RemoveFromConfiguration(); },
                                    "delete", kResConfRemoveCaption, kResConfRemoveCaption,
                                    kResConfRemoveActionName, kResConfDesignKinds);
}

TClientSession* TResConfPlugin::CurrentSession() const { return PluginClientSession(*this); }

void TResConfPlugin::SessionOpened() {
  TCoreClientPlugin::SessionOpened();
  TClientSession* session = CurrentSession();
  if (!session || session->IsDestroying()) return;
  // Only designer sessions get the editor button, while the add and remove actions are registered
  // with any session.
  if (session->IsDesignerSession() && FEditorAction) session->AddToolbarActions({FEditorAction});
  std::vector<TKRCustomAction*> actions;
  for (TDesignAction* action : {FAddAction, FRemoveAction}) {
    if (action) actions.push_back(action);
  }
  session->RegisterActions(actions);
}

TResConfDialog* TResConfPlugin::OpenEditor() {
  // There is one editor at a time: a second call brings the open one to the front.
  if (FDialog) {
    FDialog->BringToFront();
    return FDialog;
  }
  auto* dialog = new TResConfDialog(this);
  FDialog = dialog;
  // Pairs with Notification, which clears FDialog when the dialog is freed, so that the next call
  // makes a new one.
  dialog->FreeNotification(this);
  // Owned by the dialog: the command comes back when the dialog goes.
  if (FEditorAction) new TKRActionDisabler(FEditorAction, dialog);
  PlaceDialog(*dialog, nullptr, FEditorAction);
  dialog->SetVisible(true);
  dialog->BringToFront();
  return dialog;
}

void TResConfPlugin::AddToConfiguration() {
  TCustomFormEntity* form = SelectedFormEntity(CurrentSession());
  if (!form || !TOMAddr::IsValid(form->FormAddr())) return;
  TFRConfiguration* active = FormConfManager().ActiveConfiguration();
  if (!AskYesNo(kResConfAddQuestion,
                plat::Format("Форма будет добавлена в конфигурацию \"%s\" и перезагружена.\n\r"
                             "Продолжить?",
                             {active->Name}),
                FAddAction ? FAddAction->SourceObject() : nullptr)) {
    return;
  }
  // Everything needed after the close is copied out here, because the form and its address go with
  // it.
  const std::string source = form->ConfigID();
  const std::string target = active->GUID;
  std::unique_ptr<TOMFormAddr> address = CloneOMAddr(form->FormAddr());
  // Set before closing, so that the entity already counts as the target's while it saves. It is
  // put back below if the form stays open.
  form->SetConfigID(target);
  const TFormKey key = MakeFormKey(address->IDT, address->FormGUID);
  TFRConfManager& manager = FormConfManager();
  // A form closed in design mode saves its design. That design belongs to the configuration the
  // form is being added to, not to the one it came from, which stays as it was: the store's form
  // writes into the target while the form closes.
  TCellHolder saved;
  {
    TOMForm* live = LiveForm(*address);
    const std::string liveConfig = live ? live->ConfigGUID : std::string();
    // An inherited form is left alone; its declaration belongs to another class.
    if (live && !live->IsInherited()) live->ConfigGUID = target;
    const auto restore = [&] {
      // Closing may have replaced or removed the form object. The old GUID is written back only if
      // the address still leads to the same object.
      if (live && LiveForm(*address) == live) live->ConfigGUID = liveConfig;
    };
    // The target's resources as they were before the close, needed only to tell whether closing
    // wrote anything.
    TCellHolder before(manager.ReadFormRecord(kFormRecordRes, key, target));
    plat::TFreeWatch watch(form);
    try {
      CloseFormEntity(form);
      ProcessPendingMessages();
    } catch (...) {
      restore();
      throw;
    }
    // Put back on the normal path too, before the outcome is examined, so that the copy below
    // finds the form under its real configuration.
    restore();
    if (!watch.Gone) {
      // The form stayed open (its close was declined): it still belongs where it came from.
      form->SetConfigID(source);
      return;
    }
    TCellHolder after(manager.ReadFormRecord(kFormRecordRes, key, target));
    // A difference means that the close saved a design. If the target held X before and holds Y
    // now, Y is kept; if both are equal there is nothing to lay over the copy. It is moved out
    // because the inner holder ends with this block.
    if (after && !SameCell(before.get(), after.get())) saved = std::move(after);
  }
  // The copy writes the source's version into the target, over whatever the close saved there,
  // which is why that design was set aside first.
  CopyFormToConfiguration(ConfigurationOfGUID(source), ConfigurationOfGUID(target), key, false);
  // The design saved while closing goes over the copy, as the newest entry of its history.
  if (saved) {
    // Looked up again after the copy. When the model now shows the target's declaration, the
    // design is written through the form.
    if (TOMForm* copied = LiveForm(*address); copied && copied->ConfigGUID == target) {
      copied->WriteResources(saved.get());
    } else {
      // The address does not lead to the target's form in the model, so the record is written
      // directly into the target configuration.
      manager.WriteFormRecord(kFormRecordRes, key, target, saved.get());
    }
  }
  OpenFormByAddress(*address);
}

void TResConfPlugin::RemoveFromConfiguration() {
  TCustomFormEntity* form = SelectedFormEntity(CurrentSession());
  if (!form || !TOMAddr::IsValid(form->FormAddr())) return;
  TFRConfiguration* active = FormConfManager().ActiveConfiguration();
  if (!AskYesNo(kResConfRemoveQuestion,
                plat::Format("Форма будет удалена из конфигурации \"%s\" и перезагружена.\n\r"
                             "Продолжить?",
                             {active->Name}),
                FRemoveAction ? FRemoveAction->SourceObject() : nullptr)) {
    return;
  }
  // The form is deleted from the configuration it belongs to. The mapper offers the command only
  // when that is the active one, the one named in the question.
  const std::string configuration = form->ConfigID();
  std::unique_ptr<TOMFormAddr> address = CloneOMAddr(form->FormAddr());
  plat::TFreeWatch watch(form);
  CloseFormEntity(form);
  ProcessPendingMessages();
  // A declined close ends the command with nothing deleted. Deleting has to wait for the close,
  // since a design form saves while closing and could write the record back.
  if (!watch.Gone) return;
  DeleteFormFromConfiguration(ConfigurationOfGUID(configuration),
                              MakeFormKey(address->IDT, address->FormGUID));
  // After the deletion the address may still lead to a form that another configuration supplies;
  // that one is opened in its place. Otherwise the designer is told that nothing could be
  // reloaded.
  if (LiveForm(*address)) {
    OpenFormByAddress(*address);
  } else {
    ShowWarningNotice(kRemovedNotReloaded, kResConfRemoveQuestion);
  }
}

void TResConfPlugin::Notification(plat::TComponent* component, plat::TOperation operation) {
  TCoreClientPlugin::Notification(component, operation);
  if (operation != plat::TOperation::opRemove) return;
  // The component is being destroyed, so it is only compared. Once cleared, the pointers make the
  // other methods skip that dialog or action.
  if (component == FDialog) FDialog = nullptr;
  if (component == FEditorAction) FEditorAction = nullptr;
  if (component == FAddAction) FAddAction = nullptr;
  if (component == FRemoveAction) FRemoveAction = nullptr;
}

// --- TActionResConfMapper ------------------------------------------------------------------------

void TActionResConfMapper::MapActions() {
  TCustomActionMapper::MapActions();
  auto* session = dynamic_cast<TClientSession*>(Session());
  TClientApplication* application = session ? session->GetClientApplication() : nullptr;
  // The plug-in is found through the session's application, because it owns the two actions
  // offered here.
  auto* plugin = application ? dynamic_cast<TResConfPlugin*>(application->FindPluginByClass(
                                   &TResConfPlugin::ClassInfo()))
                             : nullptr;
  if (!plugin) return;
  TCustomFormEntity* form = SelectedFormEntity(session);
  TFRConfManager* manager = OMGlobal().IsOpen() ? OMGlobal().FormConfigs() : nullptr;
  TFRConfiguration* active = manager ? manager->ActiveConfiguration() : nullptr;
  if (!form || !active) return;
  // A form from elsewhere can be added to the active configuration, and one that is already there
  // can be removed. A form of the base configuration gets neither while the base is active.
  if (form->ConfigID() != active->GUID) {
    if (TDesignAction* action = plugin->AddAction()) {
      AddContextAction(action);
      // The caption is set on each mapping, since the active configuration may have changed since
      // the last one.
      action->SetCaption(plat::Format("Добавить в конфигурацию: %s", {active->Name}));
    }
  } else if (active != manager->BaseConfiguration()) {
    if (TDesignAction* action = plugin->RemoveAction()) {
      AddContextAction(action);
      action->SetCaption(plat::Format("Удалить из конфигурации: %s", {active->Name}));
    }
  }
}

// --- TResConfDialog ------------------------------------------------------------------------------

TResConfDialog::TResConfDialog(plat::TComponent* owner) : TKRStoredForm(owner) {
  KeepState = true;
  if (TKRTextContainer* caption = GetCaption()) caption->SetText("Конфигурации форм");
  if (TKRImageContainer* icon = GetIcon()) icon->SetImageAddr("form::::classes");
  SetOptions(Options() | poSizableEdges);
  SetFormOptions(FormOptions() | foEscapeCancels);
  SetBounds(Left(), Top(), 360, 400);
  // The order must follow the rc constants, because the loop below pairs each handler with the
  // caption and image of the same index.
  const plat::TNotifyEvent handlers[kResConfActionCount] = {
      [this](TObject*) { CreateConfiguration(); }, [this](TObject*) { EditConfiguration(); },
      [this](TObject*) { DeleteConfiguration(); }, [this](TObject*) { SetCurrentConfiguration(); },
      [this](TObject*) { Synchronize(); },         [this](TObject*) { GroupCopy(); },
  };
  for (int i = 0; i < kResConfActionCount; ++i) {
    FActions[i] = TKRAction::Create(this, handlers[i], kDialogActions[i].Image,
                                    kDialogActions[i].Caption, kDialogActions[i].Caption, "");
  }
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, 0, 0);
  TKRToolBar* bar = LayoutAddToolBar(false, bskSmallFlat, 0);
  for (int index : {rcCreate, rcEdit, rcSynchronize, rcGroupCopy}) {
    bar->AddActionButton(FActions[index]);
  }
  bar->AddSeparator();
  bar->AddActionButton(FActions[rcDelete]);
  bar->AddSeparator();
  bar->AddActionButton(FActions[rcSetCurrent]);
  FTree = LayoutAddControl<TFormConfsTree>();
  FTree->SetHorzPolicy(spStretch);
  FTree->SetVertPolicy(spStretch);
  FTree->MarkCurrent = true;

  FMenu = new TKRPopupMenu(this);
  // The menu repeats the tool bar's grouping, with deleting and switching set apart from the other
  // commands.
  for (int index : {rcCreate, rcEdit, rcSynchronize, rcGroupCopy}) {
    TKRMenuItem::CreateForAction(FMenu, FActions[index]);
  }
  TKRMenuItem::CreateSeparator(FMenu);
  TKRMenuItem::CreateForAction(FMenu, FActions[rcDelete]);
  TKRMenuItem::CreateSeparator(FMenu);
  TKRMenuItem::CreateForAction(FMenu, FActions[rcSetCurrent]);
  FTree->SetPopupMenu(FMenu);
  FTree->DblClickAction = FActions[rcSetCurrent];
  FTree->EnterAction = FActions[rcSetCurrent];
  FTree->OnChange = [this](TObject*) { UpdateActions(); };
  SetFirstFocused(FTree);
  UpdateActions();
  // The synchronisation and the group copy open their own dialogs, next to the command's control.
  OnSynchronize = [](TResConfDialog& dialog, const std::string& sourceGUID,
                     const std::string& destGUID) {
    auto* sync = new TFormSyncDialog(&dialog);
    sync->SourceGUID = sourceGUID;
    sync->DestinationGUID = destGUID;
    PlaceDialog(*sync, dialog.Parent(), dialog.FActions[rcSynchronize]->SourceObject());
    sync->Show();
  };
  OnGroupCopy = [](TResConfDialog& dialog, TObject* target) {
    // Owned by the design session instead of this dialog, because the wizard takes the session
    // from its owner in order to record opened forms.
    auto* copy = new TFormSelectionDialog(FormDesignSession());
    PlaceDialog(*copy, dialog.Parent(), target);
    copy->Show();
  };
}

TResConfDialog::~TResConfDialog() {
  FTree->OnChange = nullptr;
  // The properties dialogs may be freed after this body has run. Their notifications are withdrawn
  // first, so that none reaches a list that no longer exists.
  for (const TOpenProps& open : FPropsDialogs) open.Dialog->RemoveFreeNotification(this);
  FPropsDialogs.clear();
  BeforeDestruction();
}

TKRAction* TResConfDialog::Action(int index) const {
  return index >= 0 && index < kResConfActionCount ? FActions[index] : nullptr;
}

TFRConfiguration* TResConfDialog::SelectedConf() const { return FTree->SelectedConf(); }

std::vector<TConfProps*> TResConfDialog::PropsDialogs() const {
  std::vector<TConfProps*> dialogs;
  for (const TOpenProps& open : FPropsDialogs) dialogs.push_back(open.Props);
  return dialogs;
}

TClientSession* TResConfDialog::Session() const { return FormDesignSession(); }

void TResConfDialog::LoadValues() {
  TKRStoredForm::LoadValues();
  FTree->Refill();
  UpdateActions();
}

void TResConfDialog::UpdateActions() {
  TFRConfiguration* selected = SelectedConf();
  // The manager is asked for without raising an error, as this runs from the constructor and on
  // each change of selection.
  TFRConfManager* manager = OMGlobal().IsOpen() ? OMGlobal().FormConfigs() : nullptr;
  TFRConfiguration* active = manager ? manager->ActiveConfiguration() : nullptr;
  TFRConfiguration* base = manager ? manager->BaseConfiguration() : nullptr;
  FActions[rcCreate]->SetEnabled(selected != nullptr);
  FActions[rcEdit]->SetEnabled(selected != nullptr);
  // Neither the base nor the active configuration can be deleted, and DeleteConfiguration tests
  // the same rule again.
  FActions[rcDelete]->SetEnabled(selected && selected != base && selected != active);
  FActions[rcSetCurrent]->SetEnabled(selected && selected != active);
  FActions[rcSynchronize]->SetEnabled(selected != nullptr);
  // The group copy lists the forms of the open model, which shows the active configuration, so it
  // is offered for that one alone.
  FActions[rcGroupCopy]->SetEnabled(selected && selected == active);
}

void TResConfDialog::RefreshMarks() {
  TKRTreeItemList* roots = FTree->Items();
  for (TKRCustomTreeItem* item = roots->Count() > 0 ? roots->GetItem(0) : nullptr; item;
       item = item->NextItem()) {
    // Data holds a bare pointer to the configuration. Rows of deleted configurations must
    // therefore be gone before this runs, as DeleteConfiguration sees to.
    if (auto* configuration = reinterpret_cast<TFRConfiguration*>(item->Data)) {
      ShowFormConfItem(item, *configuration, true);
    }
  }
}

void TResConfDialog::CreateConfiguration() {
  TFRConfiguration* parent = SelectedConf();
  if (!parent) return;
  auto configuration = std::make_unique<TFRConfiguration>();
  configuration->Name = "Новая конфигурация";
  configuration->GUID = NewGuidHex();
  configuration->ParentGUID = parent->GUID;
  // Kept apart because the object itself moves into the dialog below; afterwards the GUID is the
  // only way back to it.
  const std::string guid = configuration->GUID;
  auto dialog = std::make_unique<TConfProps>();
  PlaceDialog(*dialog, Parent(), FActions[rcCreate]->SourceObject());
  dialog->SetNewConfiguration(std::move(configuration));
  if (!dialog->Execute()) return;
  dialog.reset();
  // The manager is asked whether the configuration was really made, and its object, not the one
  // handed to the dialog, goes into the tree.
  TFRConfiguration* made = FormConfManager().ConfigurationByGUID(guid);
  // The parent's row is searched for only now, as the tree may have changed while the dialog was
  // open.
  TKRCustomTreeItem* parentItem = FTree->FindItem(parent);
  if (!made || !parentItem) return;
  auto* item = new TKRTreeItem(parentItem);
  // FTree finds the configuration of a row through this pointer, and RefreshMarks redraws from it.
  item->Data = reinterpret_cast<std::intptr_t>(made);
  ShowFormConfItem(item, *made, true);
  parentItem->SetExpanded(true);
  UpdateActions();
}

TConfProps* TResConfDialog::EditConfiguration() {
  TFRConfiguration* selected = SelectedConf();
  if (!selected) return nullptr;
  auto* dialog = new TConfProps(this);
  dialog->FreeNotification(this);
  // The same dialog is held twice: as a component, for comparison in Notification while it is
  // being destroyed, and as TConfProps for use while it lives. The entry is made before the dialog
  // is shown, so that no closing is missed.
  FPropsDialogs.push_back({dialog, dialog, selected});
  PlaceDialog(*dialog, Parent(), FActions[rcEdit]->SourceObject());
  dialog->SetConfiguration(selected);
  dialog->SetVisible(true);
  dialog->BringToFront();
  return dialog;
}

void TResConfDialog::DeleteConfiguration() {
  TFRConfiguration* selected = SelectedConf();
  TFRConfManager& manager = FormConfManager();
  TFRConfiguration* active = manager.ActiveConfiguration();
  if (!selected || selected == manager.BaseConfiguration() || selected == active) return;
  if (!AskYesNo("Удаление конфигурации",
                "Действительно хотите удалить конфигурацию\n\r со всеми ее формами?",
                FActions[rcDelete]->SourceObject())) {
    return;
  }
  // Worked out before the deletion, while the parent chain can still be walked. The selected
  // configuration is not the active one here, so true means that it lies above it: with A over B
  // and B active, deleting A takes the active one along.
  const bool activeGoes = IsSelfOrAncestor(selected, active);
  // The properties dialogs of the configurations that go, go first: they edit them.
  std::vector<TConfProps*> doomed;
  // Gathered first and deleted afterwards, because each deletion runs Notification, which erases
  // from the list this loop walks.
  for (const TOpenProps& open : FPropsDialogs) {
    if (IsSelfOrAncestor(selected, open.Configuration)) doomed.push_back(open.Props);
  }
  for (TConfProps* dialog : doomed) delete dialog;
  // The row is found before the configuration goes but deleted after it, so an error in the
  // manager leaves the row in place.
  TKRCustomTreeItem* item = FTree->FindItem(selected);
  manager.DeleteConfiguration(selected->GUID);
  delete item;
  if (activeGoes) {
    // The active configuration went with its ancestor: the base takes over, as after a switch.
    SwitchConfiguration(Session(), manager.BaseConfiguration());
  }
  RefreshMarks();
  UpdateActions();
}

void TResConfDialog::SetCurrentConfiguration() {
  TFRConfiguration* selected = SelectedConf();
  if (!selected || selected == FormConfManager().ActiveConfiguration()) return;
  if (!AskYesNo("Смена конфигурации",
                "Сейчас произойдет перезагрузка рабочего стола.\r\nПродолжить ?",
                FActions[rcSetCurrent]->SourceObject())) {
    return;
  }
  try {
    SwitchConfiguration(Session(), selected);
  } catch (...) {
    // The marks are redrawn on an error too, as the switch may fail after the active configuration
    // has changed, for example when no desktop is found.
    RefreshMarks();
    UpdateActions();
    throw;
  }
  RefreshMarks();
  UpdateActions();
}

std::string TResConfDialog::ChooseSyncTarget() {
  TFRConfiguration* source = SelectedConf();
  if (!source) return std::string();
  const std::string sourceGUID = source->GUID;
  auto chooser = std::make_unique<TConfSelectDialog>();
  PlaceDialog(*chooser, Parent(), FActions[rcSynchronize]->SourceObject());
  // An empty string tells the caller that nothing was chosen, whether by cancelling or for want of
  // a selection.
  if (!chooser->Execute()) return std::string();
  // Read while the chooser still exists, because the selection belongs to its tree.
  TFRConfiguration* target = chooser->SelectedConf();
  if (!target) return std::string();
  // The chooser disables OK for the active configuration. This test holds the rule even if another
  // configuration became active while it was open.
  if (target == FormConfManager().ActiveConfiguration()) RaiseError(kCopyToActiveRefusal);
  return target->GUID;
}

void TResConfDialog::Synchronize() {
  TFRConfiguration* source = SelectedConf();
  if (!source) return;
  // Taken before the chooser runs, so the configuration pointer is not needed once the designer
  // has answered.
  const std::string sourceGUID = source->GUID;
  const std::string targetGUID = ChooseSyncTarget();
  if (targetGUID.empty()) return;
  if (OnSynchronize) OnSynchronize(*this, sourceGUID, targetGUID);
}

void TResConfDialog::GroupCopy() {
  TFRConfiguration* selected = SelectedConf();
  // The same condition as for the enabled state, tested again because the selection or the active
  // configuration may have changed since.
  if (!selected || selected != FormConfManager().ActiveConfiguration()) return;
  if (OnGroupCopy) OnGroupCopy(*this, FActions[rcGroupCopy]->SourceObject());
}

void TResConfDialog::Notification(plat::TComponent* component, plat::TOperation operation) {
  TKRStoredForm::Notification(component, operation);
  if (operation != plat::TOperation::opRemove) return;
  for (std::size_t i = 0; i < FPropsDialogs.size(); ++i) {
    if (FPropsDialogs[i].Dialog != component) continue;
    // Read out before the erase, which destroys the entry.
    TFRConfiguration* configuration = FPropsDialogs[i].Configuration;
    FPropsDialogs.erase(FPropsDialogs.begin() + static_cast<std::ptrdiff_t>(i));
    // A new name shows.
    if (FTree && !IsDestroying()) {
      // The configuration is read only if a row still shows it. DeleteConfiguration closes these
      // dialogs before it deletes, so at that moment the row and its pointer are both still good.
      if (TKRCustomTreeItem* item = FTree->FindItem(configuration)) {
        ShowFormConfItem(item, *configuration, true);
      }
    }
    // Each dialog has one entry, and the erase has shifted the indexes, so the search ends here.
    return;
  }
}

// --- TConfSelectDialog ---------------------------------------------------------------------------

TConfSelectDialog::TConfSelectDialog(plat::TComponent* owner) : TKRPropDialog(owner) {
  KeepState = true;
  if (TKRTextContainer* caption = GetCaption()) caption->SetText("Выбор конфигурации");
  if (TKRImageContainer* icon = GetIcon()) icon->SetImageAddr("view");
  SetBounds(Left(), Top(), 320, 360);
  TLayoutSaver saver;
  LayoutBegin(PropClientPanel(), loVertical, 0, 0);
  FTree = LayoutAddControl<TFormConfsTree>();
  FTree->SetHorzPolicy(spStretch);
  FTree->SetVertPolicy(spStretch);
  // A double click or Enter counts as OK, so it follows the rule in UpdateOK.
  FTree->DblClickAction = ActionOk;
  FTree->EnterAction = ActionOk;
  FTree->OnChange = [this](TObject*) { UpdateOK(); };
  SetFirstFocused(FTree);
}

TConfSelectDialog::~TConfSelectDialog() {
  // The handler captures this dialog, so it is removed before the tree can report another change.
  FTree->OnChange = nullptr;
  BeforeDestruction();
}

TFRConfiguration* TConfSelectDialog::SelectedConf() const { return FTree->SelectedConf(); }

void TConfSelectDialog::LoadValues() {
  TKRPropDialog::LoadValues();
  FTree->Refill();
  // If the first row is the active configuration, OK stays disabled until another one is picked.
  FTree->SelectFirstIfNone();
  UpdateOK();
}

void TConfSelectDialog::UpdateOK() {
  TFRConfiguration* selected = SelectedConf();
  TFRConfManager* manager = OMGlobal().IsOpen() ? OMGlobal().FormConfigs() : nullptr;
  // The active configuration cannot be the target of a synchronisation, and without a manager
  // there is nothing to compare with.
  ActionOk->SetEnabled(selected && manager && selected != manager->ActiveConfiguration());
}

void RegisterResConfClasses() {
  static std::once_flag once;
  // Repeated calls, from several threads as well, register the classes once.
  std::call_once(once, [] {
    RegisterPluginClasses({&TResConfPlugin::ClassInfo()});
    RegisterActionMapperClasses({&TActionResConfMapper::ClassInfo()});
  });
}

}  // namespace kr
