/*
 * Lists the forms of one class, grouped by form type, and runs the commands on the selected one.
 * The panel owns the class address and lends it to the tree manager, which matches the items to
 * the class's current forms. Commands find the form again from the selected item's address, make
 * their change and refill the tree, after which UpdateActions adapts the buttons and menu. The
 * four default-form purposes are plain numbers 0 to 3, which index the purpose table, the actions
 * and, shifted by one, the tree columns.
 */
#include "designer_om/forms/form_list.h"

#include <vector>

#include "data/facade/om_forms.h"
#include "data/facade/om_global.h"
#include "designer_om/forms/form_dialogs.h"
#include "foundation/base/errors.h"
#include "foundation/base/utils.h"
#include "platform/gui/application.h"
#include "platform/gui/hooks.h"
#include "runtime/base/common_types.h"
#include "runtime/client/client_application.h"
#include "runtime/omui/entity_display.h"
#include "runtime/omui/form_files.h"
#include "runtime/session/client_session.h"
#include "ui/actions/popup_menu.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

struct TFormTypeInfo {
  const char* GroupCaption;
  const char* GroupImage;
  const char* CreateCaption;
};

// The form type is the row index, so the rows must stay in the order of the type values, with
// ftFolder last. A value outside the table falls back to row 0: -1 gives empty group texts and
// "Создать форму".
const TFormTypeInfo& TypeInfo(int formType) {
  static const TFormTypeInfo kTypes[] = {
      {"", "", "Создать форму"},
      {"Формы данных", "edit", "Создать дизайнерскую форму"},
      {"Отчетные", "printer", "Создать отчетную форму"},
      {"Рабочие столы", "desktop", "Создать рабочий стол"},
      {"Конструкторские рабочие столы", "desktop:classes", "Создать форму"},
      {"Конструкторские", "classes", "Создать конструкторскую форму"},
      {"", "", "Создать папку"},
  };
  if (formType < 0 || formType > ftFolder) return kTypes[0];
  return kTypes[formType];
}

// The row number is the purpose. ClassDefaultForm, FormPurposeKind and the slots in SetPurpose
// repeat this order, so a purpose can only be moved or added in all of them together.
const TFormPurposeInfo kPurposes[kFormPurposeCount] = {
    {"Создание объекта", "form:new", "Форма по умолчанию для создания объекта", "new"},
    {"Модификация объекта", "form:edit", "Форма по умолчанию для модификации объекта", "edit"},
    {"Список объектов", "form:scroll", "Форма по умолчанию для показа списка объектов", "scroll"},
    {"Выбор объекта", "form:view", "Форма по умолчанию для выбора объекта из списка", "view"},
};

// The form the class names as its default for the purpose; nil when none.
TOMForm* ClassDefaultForm(TOMType& type, int purpose) {
  switch (purpose) {
    case 0: return type.NewObjectForm();
    case 1: return type.ModifyForm();
    case 2: return type.ListForm();
    case 3: return type.SelectForm();
    default: return nullptr;
  }
}

// A deleted class counts as none, as do an invalid address and a closed object model; callers test
// only for null.
TOMType* TypeOf(const TOMTypeAddr* address) {
  if (!TOMAddr::IsValid(address) || !OMGlobal().IsOpen()) return nullptr;
  TOMType* type = OMGlobal().TypeByAddr(*address);
  return type && !type->IsDeleted() ? type : nullptr;
}

TKRCustomTreeItem* TopItem(TKRCustomTreeItem* item) {
  while (item && item->GetParentItem()) item = item->GetParentItem();
  return item;
}

// Dialogs of the list are shown over the main form, next to the action that called them.
void PlaceDialog(TKRCustomForm& dialog, TObject* target) {
  // Without a main form the dialog keeps the parent it has.
  if (plat::TWinControl* main = plat::Application().MainForm) dialog.SetParent(main);
  if (target) dialog.SetTarget(target);
}

}  // namespace

std::string FormTypeGroupCaption(int formType) { return TypeInfo(formType).GroupCaption; }
std::string FormTypeGroupImage(int formType) { return TypeInfo(formType).GroupImage; }
std::string FormTypeCreateCaption(int formType) { return TypeInfo(formType).CreateCaption; }

std::string FormKindCaption(int formKind) {
  return formKind == fkObject ? "Объектная" : formKind == fkList ? "Списковая" : "";
}
std::string FormKindImage(int formKind) {
  return formKind == fkObject ? "form:object" : formKind == fkList ? "form:scroll" : "";
}

const TFormPurposeInfo& FormPurposeInfo(int purpose) {
  // A wrong purpose raises an error here, while a wrong form type quietly gets the neutral row in
  // TypeInfo.
  if (purpose < 0 || purpose >= kFormPurposeCount) RaiseCaseOutOfRange("FormPurposeInfo");
  return kPurposes[purpose];
}

// Purposes 0 and 1 (create, modify) work on one object; 2 and 3 (list, select) need a list form.
int FormPurposeKind(int purpose) { return purpose <= 1 ? fkObject : fkList; }

TClientSession* FormDesignSession() {
  TClientApplication* application = ClientApplication();
  // Also null when the application's session is of another class, since the cast then fails.
  return application ? dynamic_cast<TClientSession*>(application->GetClientSession()) : nullptr;
}

void OpenFormForEdit(const TOMFormAddr& form, const char* runModeRefusal) {
  TClientSession* session = FormDesignSession();
  // Without a design session the call does nothing; in run mode it raises the text the caller
  // passed.
  if (!session) return;
  if (session->IsRunMode()) RaiseError(runModeRefusal);
  TFormLoadParams request;
  // The request gets its own copy of the address, so the caller may pass a temporary one, as
  // EditForm does.
  request.SetValue(CloneOMAddr(&form));
  session->RegisterForm(request);
}

// --- TOMFormTreeManager --------------------------------------------------------------------------

TOMFormTreeManager::TOMFormTreeManager(plat::TComponent* owner) : TCustomTreeManager(owner) {}
TOMFormTreeManager::~TOMFormTreeManager() = default;

TKRCustomTreeItem* TOMFormTreeManager::GroupItem(int formType) const {
  TKRTreeItemList* roots = Tree() ? Tree()->Items() : nullptr;
  for (int i = 0; roots && i < roots->Count(); ++i) {
    TKRCustomTreeItem* item = roots->GetItem(i);
    // A group is a root item without an entity address whose Data is the form type. The address
    // test keeps a root item that stands for an entity from being taken for a group.
    if (!ControlEntityAddr(item) && item->Data == formType) return item;
  }
  return nullptr;
}

// Groups are made on demand, so a form type without forms has none, and new groups follow the
// order in which their first forms are met.
TKRCustomTreeItem* TOMFormTreeManager::EnsureGroupItem(int formType) {
  if (TKRCustomTreeItem* item = GroupItem(formType)) return item;
  auto* item = new TKRTreeItem(Tree(), FormTypeGroupImage(formType), FormTypeGroupCaption(formType));
  item->Data = formType;
  item->SetExpanded(true);
  return item;
}

// Works from a group or from a form inside it, since both lead to the same root. With nothing
// selected it gives 0, which means the neutral create caption and no preset type.
int TOMFormTreeManager::ItemGroupType(TKRCustomTreeItem* item) {
  TKRCustomTreeItem* top = TopItem(item);
  return top && !ControlEntityAddr(top) ? static_cast<int>(top->Data) : 0;
}

// Null for a group item, which has no address, and for a form that is gone or deleted. Fill relies
// on this to recognise stale items.
TOMForm* TOMFormTreeManager::ItemForm(TKRCustomTreeItem* item) {
  auto* address = item ? dynamic_cast<TOMFormAddr*>(ControlEntityAddr(item)) : nullptr;
  if (!TOMAddr::IsValid(address) || !OMGlobal().IsOpen()) return nullptr;
  TOMForm* form = OMGlobal().FormByAddr(*address);
  return form && !form->IsDeleted() ? form : nullptr;
}

void TOMFormTreeManager::ShowForm(TKRCustomTreeItem* item, TOMForm& form, TOMType& type) {
  ShowEntityOnControl(item, &form, kShowIcon | kShowCaption | kShowAddr);
  // An unchecked cast: the item must be a TKRTreeItem, as those made by Fill are.
  auto* treeItem = static_cast<TKRTreeItem*>(item);
  std::string caption = EntityCaption(&form);
  // The overridden state is tested first, so a form reporting both states is shown as overridden.
  if (form.IsOverridden()) {
    caption += " (переопределена)";
  } else if (form.IsInherited()) {
    caption += " (унаследована)";
  }
  // Set after ShowEntityOnControl, which was also asked to show a caption; in the other order the
  // suffix could be overwritten.
  treeItem->GetTextContainer()->SetText(caption);
  for (int purpose = 0; purpose < kFormPurposeCount; ++purpose) {
    TOMForm* chosen = ClassDefaultForm(type, purpose);
    const bool isDefault = chosen && SameGuid(chosen->FormGUID, form.FormGUID);
    // Column 0 holds the caption, so purpose 2 is shown in column 3. The empty image matters for
    // reused items: it removes the mark from a form that is no longer the default.
    treeItem->GetValue(purpose + 1)->GetImageContainer(0)->SetImageAddr(
        isDefault ? kPurposes[purpose].ColumnImage : "");
  }
}

void TOMFormTreeManager::Fill(TKRCustomTreeItem* parent) {
  // The whole tree is filled from the root call; a call for a parent item has nothing to add.
  if (parent || !Tree()) return;
  TOMType* type = TypeOf(FTypeAddr);
  if (!type) {
    Tree()->ClearSelection();
    Tree()->Items()->Clear();
    return;
  }
  TOMForm* form = nullptr;
  while (type->NextForm(form)) {
    if (!form || form->IsDeleted()) continue;
    TFormDecl* decl = form->GetFormDecl();
    if (!decl) continue;
    // An item already shown for the form is reused and only redrawn, so it is not rebuilt on each
    // refill. Only a new form gets a new item, placed in the group of its type.
    TKRCustomTreeItem* item = FindEntityTreeItem(*Tree(), form);
    if (!item) item = new TKRTreeItem(EnsureGroupItem(decl->FormType));
    ShowForm(item, *form, *type);
  }
  // Items of forms gone or deleted go, and a group left empty with them.
  std::vector<TKRCustomTreeItem*> stale;
  TKRTreeItemList* roots = Tree()->Items();
  // Stale items are only collected here; deleting them during the walk would shift the indexes of
  // those still to be visited.
  for (int i = 0; i < roots->Count(); ++i) {
    TKRCustomTreeItem* group = roots->GetItem(i);
    if (ControlEntityAddr(group)) {
      stale.push_back(group);
      continue;
    }
    // Counts the forms that remain. With three items of which two are stale, it ends at 1 and the
    // group stays; with all three stale it reaches 0 and the group is added after its children.
    int left = group->ChildCount();
    for (int j = 0; j < group->ChildCount(); ++j) {
      TKRCustomTreeItem* item = group->Child(j);
      if (!ItemForm(item)) {
        stale.push_back(item);
        --left;
      }
    }
    if (left == 0) stale.push_back(group);
  }
  // Children before their group: the list holds each child ahead of an emptied group.
  for (TKRCustomTreeItem* item : stale) delete item;
}

// --- TOMFormListPanel ----------------------------------------------------------------------------

TOMFormListPanel::TOMFormListPanel(plat::TComponent* owner) : TKRListPropPanel(owner) {
  SetCaption("Список форм");
  SetImageAddr("forms");
  FManager = new TOMFormTreeManager(this);
  FManager->SetTree(Tree());
  // The caption column must come first and the purpose columns follow in table order, because
  // ShowForm writes purpose n to column n + 1.
  Tree()->AddColumn("", "", 200);
  for (int purpose = 0; purpose < kFormPurposeCount; ++purpose)
    Tree()->AddColumn("", kPurposes[purpose].ColumnImage, 24);

  FCreate = TKRAction::Create(this, [this](TObject*) { CreateForm(); }, "add", "",
                              "Создать новую форму", "");
  FDelete = TKRAction::Create(this, [this](TObject*) { DeleteForm(); }, "delete", "",
                              "Удалить форму", "");
  FProps = TKRAction::Create(this, [this](TObject*) { ShowProps(); }, "view", "",
                             "Свойства формы", "");
  FEdit = TKRAction::Create(this, [this](TObject*) { EditForm(); }, "edit", "",
                            "Редакция формы", "");
  FExport = TKRAction::Create(this, [this](TObject*) { ExportForm(); }, "form::::arrows\\place",
                              "", "Экспорт формы", "");
  FImport = TKRAction::Create(this, [this](TObject*) { ImportForm(); },
                              "form::::arrows\\reference", "", "Импорт формы", "");
  for (int purpose = 0; purpose < kFormPurposeCount; ++purpose) {
    // The purpose is captured by value, so each action keeps its own number after the loop has
    // moved on.
    FPurposes[purpose] =
        TKRAction::Create(this, [this, purpose](TObject*) { SetPurpose(purpose); },
                          kPurposes[purpose].Image, kPurposes[purpose].Hint,
                          kPurposes[purpose].Label, "");
  }
  FOverride = TKRAction::Create(this, [this](TObject*) { SetOverridden(true); }, "form:update",
                                "", "Переопределить форму", "");
  FCancelOverride =
      TKRAction::Create(this, [this](TObject*) { SetOverridden(false); },
                        "form:arrows\\reference", "", "Отменить переопределение формы", "");

  // The override, export and import actions get no button here; they are placed in the pop-up menu
  // only.
  TKRToolBar* bar = ToolBar();
  bar->AddActionButton(FCreate);
  bar->AddActionButton(FProps);
  bar->AddActionButton(FEdit);
  bar->AddSeparator();
  for (TKRAction* action : FPurposes) bar->AddActionButton(action);
  bar->AddSeparator();
  bar->AddActionButton(FDelete);

  FMenu = new TKRPopupMenu(this);
  for (TKRAction* action : {FCreate, FProps, FEdit, FOverride, FCancelOverride})
    TKRMenuItem::CreateForAction(FMenu, action);
  TKRMenuItem::CreateSeparator(FMenu);
  TKRMenuItem* defaults =
      TKRMenuItem::CreateWithImage(FMenu, nullptr, "Формы по умолчанию", "forms");
  for (TKRAction* action : FPurposes) TKRMenuItem::CreateForAction(defaults, action);
  TKRMenuItem::CreateSeparator(FMenu);
  TKRMenuItem::CreateForAction(FMenu, FExport);
  TKRMenuItem::CreateForAction(FMenu, FImport);
  TKRMenuItem::CreateSeparator(FMenu);
  TKRMenuItem::CreateForAction(FMenu, FDelete);
  Tree()->SetPopupMenu(FMenu);
  Tree()->DblClickAction = FEdit;
  // Connected once all actions exist, because UpdateActions uses every one of them. The direct
  // call that follows sets the state for the empty panel.
  Tree()->OnChange = [this](TObject*) { UpdateActions(); };
  UpdateActions();
}

// The tree outlives this destructor's body, so a selection change during its teardown would
// otherwise call UpdateActions on a panel that is already partly destroyed.
TOMFormListPanel::~TOMFormListPanel() { Tree()->OnChange = nullptr; }

void TOMFormListPanel::SetTypeAddr(std::unique_ptr<TOMTypeAddr> address) {
  if (address.get() != FTypeAddr.get()) FTypeAddr = std::move(address);
  // The manager keeps a plain pointer to the address owned here, so it must be given the new one
  // before the refill reads it.
  FManager->SetTypeAddr(FTypeAddr.get());
  Refill();
}

void TOMFormListPanel::LoadValues() { Refill(); }

void TOMFormListPanel::Refill() {
  FManager->Refill();
  // Called even if the selection stayed the same, because the selected form's own state may have
  // changed, for example by an override.
  UpdateActions();
}

TOMForm* TOMFormListPanel::SelectedForm() const {
  return TOMFormTreeManager::ItemForm(Tree()->FirstSelected());
}

void TOMFormListPanel::UpdateActions() {
  // The tool bar lays its buttons out once, after every action has its visibility.
  TKRLayout* layout = ToolBar()->Layout();
  if (layout) layout->BeginUpdate();
  // Ends the layout update on every way out, including an exception; a tool bar without a layout
  // is skipped.
  struct TEnd {
    TKRLayout* Layout;
    ~TEnd() {
      if (Layout) Layout->EndUpdate();
    }
  } end{layout};
  TKRCustomTreeItem* selected = Tree()->FirstSelected();
  TOMForm* form = TOMFormTreeManager::ItemForm(selected);
  TFormDecl* decl = form ? form->GetFormDecl() : nullptr;
  FCreate->SetVisible(TypeOf(FTypeAddr.get()) != nullptr);
  // The caption follows the selected group: on a report form it offers to create a report form.
  FCreate->SetCaption(FormTypeCreateCaption(TOMFormTreeManager::ItemGroupType(selected)));
  for (TKRAction* action : {FDelete, FProps, FEdit, FExport}) action->SetVisible(form != nullptr);
  FImport->SetCaption(form ? "Импорт ресурса в указанную форму" : "Импорт формы");
  for (int purpose = 0; purpose < kFormPurposeCount; ++purpose) {
    // A data form of list kind shows purposes 2 and 3 and hides 0 and 1; forms of the other types
    // show none.
    FPurposes[purpose]->SetVisible(decl && decl->FormType == ftClass &&
                                   decl->FormKind == FormPurposeKind(purpose));
  }
  FOverride->SetVisible(form && form->IsInherited());
  FCancelOverride->SetVisible(form && form->IsOverridden());
}

void TOMFormListPanel::CreateForm() {
  TOMType* type = TypeOf(FTypeAddr.get());
  if (!type) return;
  auto dialog = std::make_unique<TFormCreateDialog>();
  PlaceDialog(*dialog, FCreate->SourceObject());
  dialog->Type = type;
  // Only a suggestion: the user may still choose another type, and 0 leaves the dialog's stored
  // choice in place.
  dialog->PresetType = TOMFormTreeManager::ItemGroupType(Tree()->FirstSelected());
  if (dialog->Execute()) Refill();
}

void TOMFormListPanel::DeleteForm() {
  TOMForm* form = SelectedForm();
  if (!form) return;
  form->Delete();
  // The deleted form's item now resolves to null, so the refill removes it, and its group too if
  // it was the last one there.
  Refill();
}

void TOMFormListPanel::ShowProps() {
  TOMForm* form = SelectedForm();
  if (!form) return;
  auto dialog = std::make_unique<TOMFormPropsDialog>();
  PlaceDialog(*dialog, FProps->SourceObject());
  dialog->SetFormAddr(form->FormAddr());
  // After a cancel nothing has changed, so the list is refilled only on OK, when the name may be
  // new.
  if (dialog->Execute()) Refill();
}

void TOMFormListPanel::EditForm() {
  TOMForm* form = SelectedForm();
  if (!form) return;
  OpenFormForEdit(*form->FormAddr());
}

void TOMFormListPanel::SetPurpose(int purpose) {
  TOMForm* form = SelectedForm();
  TFormDecl* decl = form ? form->GetFormDecl() : nullptr;
  if (!decl || !FTypeAddr) return;
  // Only a data form of the purpose's view kind serves it.
  if (decl->FormType != ftClass || decl->FormKind != FormPurposeKind(purpose)) return;
  TTypeModifier modifier(OMGlobal(), *FTypeAddr);
  // In the order of the purpose table. Each slot holds one GUID, so choosing a form replaces the
  // class's previous default for that purpose.
  TGUID* slots[kFormPurposeCount] = {&modifier.Decl->NewFormGUID, &modifier.Decl->ModifyFormGUID,
                                     &modifier.Decl->ListFormGUID,
                                     &modifier.Decl->SelectFormGUID};
  *slots[purpose] = form->FormGUID;
  // Applied before the refill, because the marks are drawn from the class's default forms.
  modifier.Apply();
  Refill();
}

void TOMFormListPanel::SetOverridden(bool flag) {
  TOMForm* form = SelectedForm();
  if (!form) return;
  form->SetOverridden(flag);
  // The class's form cache is dropped before the refill, so that the list is not built from what
  // was cached before the change.
  if (TOMType* type = TypeOf(FTypeAddr.get())) type->ResetFormCache();
  Refill();
}

void TOMFormListPanel::ExportForm() {
  TOMForm* form = SelectedForm();
  if (!form) return;
  auto dialog = std::make_unique<TFormExportDialog>();
  PlaceDialog(*dialog, FExport->SourceObject());
  dialog->SetFormAddr(form->FormAddr());
  // No refill follows: an export changes nothing that the list shows.
  dialog->Execute();
}

void TOMFormListPanel::ImportForm() {
  if (!TypeOf(FTypeAddr.get())) return;
  TOMForm* form = SelectedForm();
  // With a form selected the file is imported into that form; otherwise the target stays null and
  // the import is made for the class alone. The address is taken before the file dialog opens, so
  // no form pointer has to outlive it.
  std::unique_ptr<TOMFormAddr> target = form ? form->FormAddr() : nullptr;
  plat::TFileDialogOptions options;
  options.Title = target ? "Укажите файл формы для импорта ресурса" : "Укажите файл формы для импорта";
  options.Filter = kFormFileFilter;
  std::string fileName;
  // Cancelling ends here, before the object model is touched.
  if (!plat::ExecuteOpenFileDialog(options, fileName)) return;
  ImportFormFromFile(*FTypeAddr, fileName, target.get());
  Refill();
}

}  // namespace kr
