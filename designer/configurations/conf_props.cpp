/*
 * Runs the dialog that edits one form configuration and works on the forms stored in it. The
 * caller first hands over an existing or a new configuration; LoadValues then fills the controls
 * and the form tree, and ApplyValues writes name and type back through the configuration manager.
 * Form rows own the address of their form, and the copy, delete, show and history commands start
 * from the rows selected at that moment. UpdateActions must follow a change of selection or
 * configuration so that the enabled commands fit it. The history dialog holds an address of its
 * own and reads the entries once.
 */
#include "designer/configurations/conf_props.h"

#include <exception>

#include "data/facade/om_forms.h"
#include "data/facade/om_global.h"
#include "designer/configurations/res_conf.h"
#include "foundation/base/errors.h"
#include "foundation/base/utils.h"
#include "foundation/cells/compressed_cell.h"
#include "foundation/jobs/long_job.h"
#include "platform/datetime.h"
#include "platform/format.h"
#include "platform/string_list.h"
#include "runtime/convert/conv_map.h"
#include "runtime/omui/entity_display.h"
#include "storage/forms/form_conf_manager.h"
#include "storage/forms/form_declarations.h"
#include "ui/actions/popup_menu.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

constexpr const char* kConfCopyQuestion = "Копирование";
constexpr const char* kConfDeleteQuestion = "Удаление из конфигурации";

struct TConfPropsActionInfo {
  const char* Caption;
  const char* Image;
};

// Rows follow the order of TConfPropsActionIndex, because the constructor picks them by that
// index; a new action needs its row at the matching place.
constexpr TConfPropsActionInfo kPropsActions[kConfPropsActionCount] = {
    {"Показать форму", "view"},
    {"Скопировать формы в конфигурацию", "editcopy"},
    {"Удалить формы из конфигурации", "res>cancel"},
    {"История редакции формы", "types\\date"},
    {"Упаковать хранилище", "base:down2"},
};

// A form item of the list: owns the address of the form it shows.
class TFormConfItem : public TKRTreeItem {
 public:
  // The address lives as long as the row: deleting the item frees it, so pointers taken from Addr
  // end there.
  TFormConfItem(TObject* parent, std::unique_ptr<TFormConfAddr> address)
      : TKRTreeItem(parent), Addr(std::move(address)) {}

  std::unique_ptr<TFormConfAddr> Addr;
};

// The form's resources can be copied: found in its configuration (or for the same form on an
// ancestor class, as the copy looks for them) and, when compressed, inflating.
bool ResourcesReadable(const TFormConfAddr& form) {
  // A compressed cell is inflated just to see whether that throws, and the result is dropped at
  // once. A cell of another kind counts as readable once it is found. An exception from resolving
  // the GUID, from the lookup or from inflating becomes false, so CopyForms can pass over the form
  // and go on.
  try {
    TCellHolder cell(
        FindFormRecordInAncestors(kFormRecordRes, ConfigurationOfGUID(form.ConfGUID), form.Key));
    if (!cell) return false;
    if (CellKind(cell.get()) == kCellZip) TCellHolder inflated(ZDecompressCell(cell.get()));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The title goes into the overwrite question of CopyForms, where an unreadable caption must not
// end the copy; the form's GUID stands in for it.
std::string FormTitle(const TFormConfAddr& form) {
  try {
    return FormFullCaption(ConfigurationOfGUID(form.ConfGUID), form.Key);
  } catch (const std::exception&) {
    return FormUID(form.Key.FormGUID);
  }
}

// Gives the dialog the caller's parent and, as its target, the object the action was started from.
// A missing parent, action or source object leaves that setting untouched.
void PlaceNear(TKRCustomForm& dialog, TKRCustomForm& caller, TKRAction* action) {
  if (plat::TWinControl* parent = caller.Parent()) dialog.SetParent(parent);
  if (TObject* target = action ? action->SourceObject() : nullptr) dialog.SetTarget(target);
}

}  // namespace

// --- TConfProps ---------------------------------------------------------------------------------

TConfProps::TConfProps(plat::TComponent* owner) : TKRPropDialog(owner) {
  KeepState = true;
  if (TKRTextContainer* caption = GetCaption()) caption->SetText("Свойства конфигурации");
  if (TKRImageContainer* icon = GetIcon()) icon->SetImageAddr("view");
  SetBounds(Left(), Top(), 420, 420);
  // Positions must match TConfPropsActionIndex, because the loop below joins handlers[i] with
  // kPropsActions[i]: index 2 ties DeleteForms to the delete caption and icon. A handler in the
  // wrong place would run under another command's name.
  const plat::TNotifyEvent handlers[kConfPropsActionCount] = {
      [this](TObject*) { ShowForm(); },
      [this](TObject*) { CopyForms(); },
      [this](TObject*) { DeleteForms(); },
      [this](TObject*) { ShowHistory(); },
      [this](TObject*) { PackStore(); },
  };
  for (int i = 0; i < kConfPropsActionCount; ++i) {
    FActions[i] = TKRAction::Create(this, handlers[i], kPropsActions[i].Image,
                                    kPropsActions[i].Caption, kPropsActions[i].Caption, "");
  }
  // The layout calls work on a current position, so their order is the arrangement of the dialog:
  // name, then a nested horizontal row with check box and pack button, then the tree. LayoutPop
  // closes the row; without it the tree would be laid out inside it.
  TLayoutSaver saver;
  LayoutBegin(PropClientPanel(), loVertical, -1, -1);
  FNameEdit = LayoutAddEdit("Название", ckLeft);
  LayoutPush();
  LayoutBeginNested(loHorizontal, 0, -1);
  FExternalCheck = LayoutAddCheckBox("Внешняя конфигурация (файл в \\(Designer)Forms)", nullptr);
  FExternalCheck->SetHorzPolicy(spStretch);
  FPackButton = LayoutAddButton(bskSmall, "", kPropsActions[cpPack].Image, ckHint,
                                kPropsActions[cpPack].Caption, nullptr);
  FPackButton->SetAction(FActions[cpPack]);
  LayoutPop();
  FFormTree = LayoutAddTree(true, "Формы в этой конфигурации", ckTop);
  FFormTree->MultiSelect = true;
  FFormTree->SetHorzPolicy(spStretch);
  FFormTree->SetVertPolicy(spStretch);

  // The menu holds the commands that act on selected forms. Packing concerns the whole store and
  // is reached through its button instead.
  FMenu = new TKRPopupMenu(this);
  for (int index : {cpShowForm, cpHistory, cpCopyForms}) {
    TKRMenuItem::CreateForAction(FMenu, FActions[index]);
  }
  TKRMenuItem::CreateSeparator(FMenu);
  TKRMenuItem::CreateForAction(FMenu, FActions[cpDeleteForms]);
  FFormTree->SetPopupMenu(FMenu);
  FFormTree->DblClickAction = FActions[cpHistory];
  FFormTree->EnterAction = FActions[cpHistory];
  FFormTree->OnChange = [this](TObject*) { UpdateActions(); };
  SetFirstFocused(FNameEdit);
  // Runs last because it needs both the tree and the actions. With nothing selected yet, it
  // disables the four form commands.
  UpdateActions();
}

TConfProps::~TConfProps() {
  // Once the handler is dropped, selection changes during teardown no longer call UpdateActions on
  // a dialog that is going away.
  FFormTree->OnChange = nullptr;
  BeforeDestruction();
}

TKRAction* TConfProps::Action(int index) const {
  return index >= 0 && index < kConfPropsActionCount ? FActions[index] : nullptr;
}

// Frees a new configuration held from SetNewConfiguration, so the pointer passed in must not be
// that same object. The controls keep their old contents until LoadValues runs.
void TConfProps::SetConfiguration(TFRConfiguration* configuration) {
  FNewConfiguration.reset();
  FConfiguration = configuration;
  FNew = false;
}

// FConfiguration points into FNewConfiguration here, which lets the other methods read one pointer
// in both cases. FNew tells them that the manager does not hold this configuration yet.
void TConfProps::SetNewConfiguration(std::unique_ptr<TFRConfiguration> configuration) {
  FNewConfiguration = std::move(configuration);
  FConfiguration = FNewConfiguration.get();
  FNew = true;
}

// Clears the rows first, so a missing or new configuration, or a closed model, leaves an empty
// list rather than an old one. Clearing also frees the addresses handed out by SelectedForms. A
// class gets a row when the configuration has declaration records for it, and record names that
// are not a 16-byte hex GUID are skipped.
void TConfProps::FillFormList() {
  TKRTreeUpdateScope update(FFormTree);
  FFormTree->ClearSelection();
  FFormTree->Items()->Clear();
  if (!FConfiguration || FNew || !OMGlobal().IsOpen()) return;
  TFRConfManager& manager = FormConfManager();
  TOMType* type = nullptr;
  while (OMGlobal().NextType(type)) {
    plat::TStringList names;
    manager.ListFormRecords(kFormRecordDecl, type->ID, FConfiguration->GUID, names);
    if (names.Count() == 0) continue;
    auto* classItem = new TKRTreeItem(FFormTree);
    ShowEntityOnControl(classItem, type, kShowIcon | kShowCaption | kShowAddr);
    classItem->SetExpanded(true);
    for (int i = 0; i < names.Count(); ++i) {
      TGUID guid;
      if (!HexToBytes16(names.Strings(i), &guid)) continue;
      const TFormKey key = MakeFormKey(type->ID, guid);
      auto* item =
          new TFormConfItem(classItem, std::make_unique<TFormConfAddr>(key, FConfiguration->GUID));
      // The error icon and the GUID are set before the read, so they remain both when no
      // declaration comes back and when reading throws; one bad form does not stop the listing.
      std::string image = "res>error";
      std::string text = plat::Format("GUID=%s", {FormUID(guid)});
      try {
        if (std::unique_ptr<TFormDecl> decl = ReadConfigurationFormDecl(*FConfiguration, key)) {
          image = FormIconAddr(*decl);
          text = FormCaption(type->ID, *decl);
        }
      } catch (const std::exception&) {
        // An unreadable declaration shows as its GUID.
      }
      item->GetImageContainer()->SetImageAddr(image);
      item->GetTextContainer()->SetText(text);
    }
  }
}

// Class rows fail the cast and are left out, so selecting a class header alone gives an empty
// result. The pointers still belong to the rows and must not be kept across a deletion or a refill
// of the list.
std::vector<TFormConfAddr*> TConfProps::SelectedForms() const {
  std::vector<TFormConfAddr*> forms;
  for (int i = 0; i < FFormTree->SelectedCount(); ++i) {
    if (auto* item = dynamic_cast<TFormConfItem*>(FFormTree->GetSelected(i))) {
      forms.push_back(item->Addr.get());
    }
  }
  return forms;
}

void TConfProps::UpdateActions() {
  const bool any = !SelectedForms().empty();
  TFRConfManager* manager = OMGlobal().IsOpen() ? OMGlobal().FormConfigs() : nullptr;
  // ShowForm looks the form up in the open model, not in the shown configuration, so it is offered
  // only while this configuration is the active one. Copy, delete and history address the form by
  // configuration GUID and need just a selection.
  const bool active = manager && FConfiguration && !FNew &&
                      manager->ActiveConfiguration() == FConfiguration;
  FActions[cpShowForm]->SetEnabled(any && active);
  for (int index : {cpCopyForms, cpDeleteForms, cpHistory}) FActions[index]->SetEnabled(any);
  FActions[cpPack]->SetVisible(!FNew);
}

// Opens the first selected form and ignores the rest. A closed model, an unknown class, an absent
// form and a deleted form all end in the same error.
void TConfProps::ShowForm() {
  std::vector<TFormConfAddr*> forms = SelectedForms();
  if (forms.empty()) return;
  const TFormKey key = forms.front()->Key;
  TOMType* type = OMGlobal().IsOpen() ? OMGlobal().TypeByIDT(key.TypeID) : nullptr;
  TOMForm* form = type ? type->FormByGUID(key.FormGUID) : nullptr;
  if (!form || form->IsDeleted()) RaiseError("Форма не найдена в активной конфигурации");
  OpenFormByAddress(*form->FormAddr());
}

int TConfProps::CopyForms() {
  // The addresses are copied by value, so the loop does not depend on tree rows staying alive
  // while the chooser and the questions are open.
  std::vector<TFormConfAddr> forms;
  for (TFormConfAddr* form : SelectedForms()) forms.push_back(*form);
  if (forms.empty()) return 0;
  auto chooser = std::make_unique<TConfSelectDialog>();
  PlaceNear(*chooser, *this, FActions[cpCopyForms]);
  if (!chooser->Execute()) return 0;
  TFRConfiguration* target = chooser->SelectedConf();
  chooser.reset();
  if (!target) return 0;
  // The active configuration is refused as a target before any form is compared or copied.
  if (target == FormConfManager().ActiveConfiguration()) RaiseError(kCopyToActiveRefusal);
  // GUID and name are kept as strings, and the loop resolves the configuration by GUID for each
  // form instead of holding on to the pointer.
  const std::string targetGUID = target->GUID;
  const std::string targetName = target->Name;

  int copied = 0;
  {
    TLongJob job(kConfCopyJobId, kConfCopyJobCaption, 0, 0,
                 static_cast<std::int32_t>(forms.size()));
    for (std::size_t i = 0; i < forms.size(); ++i) {
      const TFormConfAddr& form = forms[i];
      int status = 0;
      // A form whose histories cannot be compared is passed over, and the remaining ones still get
      // their turn.
      try {
        status = CompareFormInConfigurations(form.ConfGUID, targetGUID, form.Key);
      } catch (const std::exception&) {
        continue;
      }
      // The source is the first side of the comparison. A shorter source history means the copy is
      // older, and differing histories mean a conflict; both need a yes. Equal histories are
      // skipped below, and any other result, such as a form the target lacks, is copied without a
      // question.
      if (status == kHistoryFirstShorter || status == kHistoriesDiffer) {
        const char* question = status == kHistoryFirstShorter
                                   ? "Копируемая форма \"%s\" старее. Перезаписать?"
                                   : "Копируемая форма \"%s\" конфликтует с существующей. "
                                     "Перезаписать?";
        if (!AskYesNo(kConfCopyQuestion, plat::Format(question, {FormTitle(form)}),
                      FActions[cpCopyForms]->SourceObject())) {
          continue;
        }
      }
      if (status == kHistoriesEqual) continue;
      // An unreadable form is skipped and not counted. With five forms selected, one equal, one
      // declined and one unreadable, the notice reports 2.
      if (!ResourcesReadable(form)) continue;
      CopyFormToConfiguration(ConfigurationOfGUID(form.ConfGUID), ConfigurationOfGUID(targetGUID),
                              form.Key, false);
      job.SetProgress(static_cast<std::int32_t>(i), "");
      ++copied;
    }
  }
  ShowInfoNotice(plat::Format("Скопировано %d форм в конфигурацию \"%s\"", {copied, targetName}),
                 kConfCopyJobCaption);
  return copied;
}

// The rows are gathered before anything is deleted, because removing a row changes the selection
// being walked. Only TFormConfItem rows enter the list, which is what makes the static_cast in the
// loop valid.
void TConfProps::DeleteForms() {
  std::vector<TKRCustomTreeItem*> items;
  for (int i = 0; i < FFormTree->SelectedCount(); ++i) {
    if (auto* item = dynamic_cast<TFormConfItem*>(FFormTree->GetSelected(i))) items.push_back(item);
  }
  if (items.empty()) return;
  const int count = static_cast<int>(items.size());
  if (!AskYesNo(kConfDeleteQuestion,
                plat::Format("Удаляется %d форм(а). Продолжить?", {count}),
                FActions[cpDeleteForms]->SourceObject())) {
    return;
  }
  {
    TLongJob job(kConfDeleteJobId, kConfDeleteJobCaption, 0, 0, count);
    // Each deleted row would otherwise report a selection change while the list is half processed.
    // TUnlock lifts the lock on an exception as well, and UpdateActions is called once at the end
    // instead.
    FFormTree->LockSelectionEvent();
    struct TUnlock {
      TKRTree* Tree;
      ~TUnlock() { Tree->UnlockSelectionEvent(); }
    } unlock{FFormTree};
    for (int i = 0; i < count; ++i) {
      auto* item = static_cast<TFormConfItem*>(items[static_cast<std::size_t>(i)]);
      // The stored form goes first: if that throws, its row is still in the tree and matches the
      // store.
      DeleteFormFromConfiguration(ConfigurationOfGUID(item->Addr->ConfGUID), item->Addr->Key);
      // The parent must be fetched before the item is deleted. A class row goes with its last
      // form: with three forms and two selected, one child remains and the header stays.
      TKRCustomTreeItem* classItem = item->GetParentItem();
      delete item;
      if (classItem && classItem->ChildCount() == 0) delete classItem;
      job.SetProgress(i + 1, "");
    }
  }
  ShowInfoNotice(plat::Format("Удалено %d форм", {count}), kConfDeleteJobCaption);
  UpdateActions();
}

// Shows the first selected form only. The dialog is owned by this one and gets a fresh address,
// since it takes ownership and the row must keep its own. The address is set before the dialog
// becomes visible because loading the values reads it.
TFormHistoryDialog* TConfProps::ShowHistory() {
  std::vector<TFormConfAddr*> forms = SelectedForms();
  if (forms.empty()) return nullptr;
  auto* dialog = new TFormHistoryDialog(this);
  PlaceNear(*dialog, *this, FActions[cpHistory]);
  dialog->SetFormConfAddr(
      std::make_unique<TFormConfAddr>(forms.front()->Key, FConfiguration->GUID));
  dialog->SetVisible(true);
  dialog->BringToFront();
  return dialog;
}

void TConfProps::PackStore() {
  if (!FConfiguration || FNew) return;
  TFRStoreCustom* store = FConfiguration->Store();
  if (!store) RaiseError("Неверный GUID конфигурации");
  // The store measures its file in units of 128 bytes.
  const double before = static_cast<double>(store->FileSize()) * 128;
  store->Pack();
  const double after = static_cast<double>(store->FileSize()) * 128;
  // For example, 800 units before and 720 after give 102400 and 92160 bytes, a difference of
  // 10240, shown as 10.00.
  ShowInfoNotice(plat::Format("Размер уменьшился на %2.2f Кб", {(before - after) / 1024}),
                 "Упаковка хранилища");
}

void TConfProps::LoadValues() {
  TKRPropDialog::LoadValues();
  if (!FConfiguration) return;
  TFRConfManager* manager = OMGlobal().IsOpen() ? OMGlobal().FormConfigs() : nullptr;
  // The base configuration cannot be renamed: its name field is disabled here, and ApplyValues
  // returns early for it.
  const bool base = manager && manager->BaseConfiguration() == FConfiguration;
  FNameEdit->SetTextSilently(FConfiguration->Name);
  FNameEdit->SetEnabled(!base);
  FExternalCheck->SetChecked(FConfiguration->Type == 1);
  // The choice between an external file and the shared storage is open only until the
  // configuration has been added.
  FExternalCheck->SetEnabled(FNew);
  if (FNew) {
    if (TKRTextContainer* caption = GetCaption()) caption->SetText("Новая конфигурация");
  }
  // The list is refilled before UpdateActions, because clearing it drops the selection the actions
  // depend on.
  FillFormList();
  UpdateActions();
}

void TConfProps::ApplyValues() {
  if (!FConfiguration) return;
  TFRConfManager& manager = FormConfManager();
  if (FConfiguration == manager.BaseConfiguration()) return;
  const std::string name = FNameEdit->Text().Text();
  const std::int32_t type = FExternalCheck->Checked() ? 1 : 0;
  if (FNew) {
    // The manager takes a copy: a refused add leaves this configuration for another try.
    auto made = std::make_unique<TFRConfiguration>();
    made->GUID = FNewConfiguration->GUID;
    made->ParentGUID = FNewConfiguration->ParentGUID;
    made->Version = FNewConfiguration->Version;
    made->Name = name;
    made->Type = type;
    TFRConfiguration* added = manager.AddConfiguration(std::move(made));
    // Reached only after a successful add. FConfiguration still points to the freed object until
    // the next line moves it to the manager's one; with FNew cleared, a second apply takes the
    // change path below.
    FNewConfiguration.reset();
    FConfiguration = added;
    FNew = false;
    return;
  }
  const std::string oldName = FConfiguration->Name;
  const std::int32_t oldType = FConfiguration->Type;
  // The manager is told only the GUID, so the new values have to be on the object before the call.
  // The old ones are kept for the catch block, which restores them and passes the exception on.
  FConfiguration->Name = name;
  FConfiguration->Type = type;
  try {
    manager.ChangeConfiguration(FConfiguration->GUID);
  } catch (...) {
    // A refused change leaves the configuration as stored.
    FConfiguration->Name = oldName;
    FConfiguration->Type = oldType;
    throw;
  }
}

void TConfProps::Notification(plat::TComponent* component, plat::TOperation operation) {
  TKRPropDialog::Notification(component, operation);
}

// --- TFormHistoryDialog --------------------------------------------------------------------------

TFormHistoryDialog::TFormHistoryDialog(plat::TComponent* owner) : TKRCustomListDialog(owner) {
  KeepState = true;
  if (TKRTextContainer* caption = GetCaption()) caption->SetText("История изменения формы");
  if (TKRImageContainer* icon = GetIcon()) icon->SetImageAddr("types\\date");
  SetBounds(Left(), Top(), 380, 300);
  SetButtons(0);
  ToolBar()->SetVisible(false);
  Tree()->SetListStyle();
  Tree()->AddColumn("Дата", "types\\date", 150);
  Tree()->AddColumn("Автор", "accessuser", 200);
  Tree()->SetColumnsVisible(true);
}

TFormHistoryDialog::~TFormHistoryDialog() { BeforeDestruction(); }

// A new address given after the history has been read does not refresh the rows, since FRead stays
// set.
void TFormHistoryDialog::SetFormConfAddr(std::unique_ptr<TFormConfAddr> address) {
  FAddr = std::move(address);
}

void TFormHistoryDialog::LoadValues() {
  TKRCustomListDialog::LoadValues();
  // A load without an address returns before FRead is set, so the history can still be read once
  // an address arrives.
  if (FRead || !FAddr) return;
  // Set before the read, so a history that is absent or fails to load is not tried again on a
  // later load.
  FRead = true;
  std::unique_ptr<TFormHistory> history =
      ReadConfigurationFormHistory(ConfigurationOfGUID(FAddr->ConfGUID), FAddr->Key);
  if (!history) return;
  TKRTreeUpdateScope update(Tree());
  for (int i = 0; i < history->Count(); ++i) {
    const TFormHistoryRec* rec = history->GetRec(i);
    auto* item = new TKRTreeItem(Tree(), "", plat::DateTimeToStr(rec->Saved));
    // The item's own text fills column 0 with the date; value 1 is the author column.
    item->GetValue(1)->GetTextContainer()->SetText(rec->UserName);
  }
}

}  // namespace kr
