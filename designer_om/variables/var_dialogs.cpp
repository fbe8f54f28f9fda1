/*
 * Lists the variables of a variable list and lets the user create, attach, edit and delete them.
 * The panel opens the create or properties dialog, and each dialog writes to the object model
 * inside one global update when it is applied. The panel then changes its variable list where
 * needed, brings the tree row up to date and flushes the list's changes. Rows and fields carry
 * variable addresses, not variables, so the variable is looked up again whenever it is needed and
 * may turn out to be gone. The mode, session variables and list must be set before the dialogs are
 * shown or the panel is loaded.
 */
#include "designer_om/variables/var_dialogs.h"

#include <vector>

#include "data/facade/om_global.h"
#include "designer_om/variables/dialog_looks.h"
#include "data/values/value_tree.h"
#include "foundation/base/errors.h"
#include "foundation/base/utils.h"
#include "foundation/containers/obj_list.h"
#include "platform/gui/application.h"
#include "runtime/base/bases.h"
#include "runtime/base/om_value.h"
#include "runtime/client/client_application.h"
#include "runtime/client/main_form.h"
#include "runtime/omui/entity_display.h"
#include "runtime/omui/om_combos.h"
#include "runtime/omui/om_dialogs.h"
#include "runtime/scenario/sc_var_list.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/form.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

constexpr const char* kSelectVarCaption = "Выбор переменной";
constexpr const char* kNoGlobalVar = "Необходимо указать глобальную переменную";
constexpr int kMemoHeight = 70;

// Switches the control and its caption together; a control without a caption label is switched
// alone.
void ShowRow(TKRCustomPanel* control, bool visible) {
  control->SetLayoutVisible(visible);
  if (TKRImagePanel* label = GetCaptionLabel(control)) label->SetLayoutVisible(visible);
}

void SetReadOnly(TKRCustomPanel* control, bool readOnly) {
  // Touches the one read-only bit and keeps the control's other options as they were.
  const TPanelOptions options = control->Options();
  control->SetOptions(readOnly ? options | poReadOnly : options & ~poReadOnly);
}

TKRMemo* AddMemo(const std::string& caption) {
  TKRMemo* memo = LayoutAddMemo(true, caption, ckLeft);
  memo->SetHeight(kMemoHeight);
  if (TKRLayout* layout = CurrentLayout()) {
    // The caption block is the memo's row: the row keeps at least the memo's height.
    for (int i = 0; i < layout->ItemCount(); ++i) {
      TKRLayout::TItem& item = layout->GetItem(i);
      if (item.Nested && item.Nested->IndexOf(memo) >= 0) {
        item.HintHeight = kMemoHeight;
        break;
      }
    }
  }
  return memo;
}

TKRComboBox* AddInitModeCombo() {
  TKRComboBox* combo = LayoutAddComboBox("Режим инициализации", ckLeft, nullptr);
  combo->AddItem("Напрямую из глобальной переменной", "", kInitDirect);
  // The mode travels as the item's data: SelectByData sets it when a reference is loaded, and
  // GetSelectedData reads it back on apply.
  combo->AddItem("Поискать в окружении", "", kInitLookup);
  combo->SelectByData(kInitDirect);
  return combo;
}

// A copy of the value bound to the field; nil when none is bound.
std::unique_ptr<TCustomValue> BoundValue(TKRCustomPanel* field) {
  // Copying lets the variable own its value while the field keeps the one bound to it. A bound
  // object of another class counts as no value.
  auto* value = dynamic_cast<TCustomValue*>(field->DataObject());
  return value ? value->Clone() : nullptr;
}

// Shows the value's text on the field and binds a copy of it (nothing for nil).
void ShowValue(TKRData* field, const TCustomValue* value) {
  field->SetDataObject(value ? value->Clone() : nullptr);
  // An empty value is still bound above, but it is shown as an empty text.
  field->SetTextSilently(value && !value->IsEmpty() ? value->ToText() : std::string());
}

// Shows the variable on the field and binds a copy of its address (clears for nil).
void ShowVar(TKRData* field, TOMCustomVar* var) {
  if (!var) {
    field->SetDataObject(nullptr);
    field->SetTextSilently("");
    return;
  }
  // kShowAddr is what binds the address that BoundVarAddr reads back when the dialog is applied.
  ShowEntityOnControl(field, var, kShowIcon | kShowCaption | kShowAddr);
}

TOMVarAddr* BoundVarAddr(TKRCustomPanel* field) {
  return dynamic_cast<TOMVarAddr*>(ControlEntityAddr(field));
}

// The current value of the variable in the list; nil when the list does not hold it.
TOMValue* ListValue(TSCVarList* list, const TOMVarAddr& address) {
  return list ? list->GetValue(&address) : nullptr;
}

// Runs the edit inside one facade update: cancelled and passed on after an error.
template <class F>
void InFacadeUpdate(F&& edit) {
  TOMGlobal& global = OMGlobal();
  global.BeginUpdate();
  try {
    edit();
  } catch (...) {
    global.CancelUpdate();
    throw;
  }
  // Reached after a successful edit; a failure here passes to the caller without a cancel, so
  // callers that changed objects must restore them themselves.
  global.EndUpdate();
}

}  // namespace

TSCVarList* ClientSessionVars() {
  TClientApplication* app = ClientApplication();
  // The application or its session may be absent; the result is then nil, and callers treat that
  // as an empty list.
  TCustomSession* session = app ? app->GetClientSession() : nullptr;
  return session ? session->VarList() : nullptr;
}

std::unique_ptr<TOMVarAddr> SelectGlobalVar(TSCVarList* sessionVars) {
  // A list given by the caller wins; the client session's variables are the fallback.
  TSCVarList* list = sessionVars ? sessionVars : ClientSessionVars();
  std::unique_ptr<TObjList> addresses = list ? list->CopyValues() : nullptr;
  // The entities are bare pointers to objects of the copied list, which therefore has to stay
  // alive until the dialog is done.
  std::vector<TObject*> entities;
  if (addresses) {
    for (int i = 0; i < addresses->Count(); ++i)
      entities.push_back(static_cast<TObject*>(addresses->Get(i)));
  }
  auto dialog = std::make_unique<TOMSelectDialog>();
  SetDesignerDialogLooks(dialog.get(), kSelectVarCaption, "view");
  // There is no calling control to open beside, so the dialog is centred in the main parent.
  if (plat::TWinControl* parent = DesignerMainParent()) {
    dialog->SetParent(parent);
    dialog->SetPositionMode(pmParentCenter);
  }
  dialog->SetEntities(entities);
  if (dialog->ShowModal() != mrOk) return nullptr;
  // The selected address belongs to the dialog, which is destroyed on return, so the caller
  // receives its own copy.
  return CloneOMAddr(dynamic_cast<const TOMVarAddr*>(dialog->GetSelectedAddr()));
}

// --- TVarCreateDialog --------------------------------------------------------------------------

TVarCreateDialog::TVarCreateDialog(plat::TComponent* owner) : TKRPropDialog(owner) {
  // A provisional look: LoadValues replaces it once the mode is known.
  SetDesignerDialogLooks(this, "Создание переменной", "new");
  TLayoutSaver saver;
  LayoutBegin(PropClientPanel(), loVertical, -1, -1);
  FName = LayoutAddEdit("Имя", ckLeft);
  FType = LayoutAddCaptioned<TKRTypeHierarchyCombo>("Тип значения", ckLeft);
  FType->Manager()->SetRootAddr(std::make_unique<TOMTypeAddr>(2));
  FInit = LayoutAddDataField("", "Инициализация", ckLeft, nullptr);
  // The field cannot be typed into; what is applied is the object bound to it, not its text.
  SetReadOnly(FInit, true);
  FGlobal = LayoutAddDataField("view", "Глобальная переменная", ckLeft,
                               [this](TObject*) { PickGlobalVar(); });
  SetReadOnly(FGlobal, true);
  FSave = LayoutAddCheckBox("Сохранять содержимое между сеансами работы", nullptr);
  FInitMode = AddInitModeCombo();
  FAbout = AddMemo("Описание");
  SetFirstFocused(FName);
}

TVarCreateDialog::~TVarCreateDialog() = default;

void TVarCreateDialog::LoadValues() {
  TKRPropDialog::LoadValues();
  // Mode has to be set before the dialog loads. Any value other than reference or global is
  // treated as a local variable here, and ApplyValues makes the same choice.
  switch (Mode) {
    case vcmReference:
      SetDesignerDialogLooks(this, "Создание ссылки на глобальную переменную", "globalvar::::new");
      break;
    case vcmGlobal:
      SetDesignerDialogLooks(this, "Создание глобальной переменной", "globalvar::::new");
      break;
    default:
      SetDesignerDialogLooks(this, "Создание локальной переменной", "localvar::::new");
      break;
  }
  // A reference takes just a target and an initialization mode, so these two rows replace name,
  // type, initial value and description. The save box belongs to global variables alone.
  const bool reference = Mode == vcmReference;
  ShowRow(FInitMode, reference);
  ShowRow(FGlobal, reference);
  FSave->SetLayoutVisible(Mode == vcmGlobal);
  ShowRow(FInit, !reference);
  ShowRow(FAbout, !reference);
  ShowRow(FName, !reference);
  ShowRow(FType, !reference);
  // The type tree is filled only when its row is shown.
  if (!reference) FType->Refill();
  SetFirstFocused(reference ? static_cast<TKRCustomPanel*>(FGlobal) : FName);
}

void TVarCreateDialog::PickGlobalVar() {
  std::unique_ptr<TOMVarAddr> chosen = SelectGlobalVar(SessionVars);
  // Cancelling keeps the target picked earlier.
  if (!chosen) return;
  ShowVar(FGlobal, OMGlobal().VarByAddr(*chosen));
}

// Builds the variable from the fields and checks it before the update begins, so a missing type or
// target is refused with the model untouched. The finished object then passes to the facade, and
// the dialog keeps a copy of its address as the result.
void TVarCreateDialog::ApplyValues() {
  TOMTypeAddr* typeAddr = FType->GetSelectedType();
  TOMGlobal& global = OMGlobal();
  std::unique_ptr<TOMCustomVar> var;
  if (Mode == vcmReference) {
    // A reference that names no global variable would be a variable of nothing.
    const TOMVarAddr* target = BoundVarAddr(FGlobal);
    auto* targetVar = target ? dynamic_cast<TOMGlobalVar*>(global.VarByAddr(*target)) : nullptr;
    // The stored address may have outlived its variable: one that is gone, is not global or is
    // marked deleted is refused alike.
    if (!targetVar || targetVar->IsDeleted()) RaiseError(kNoGlobalVar);
    auto ref = std::make_unique<TOMRefVar>();
    // The pointer and the ID must name the same variable, so they are set together.
    ref->Target = targetVar;
    ref->TargetID = targetVar->ID;
    ref->InitMode = static_cast<std::int32_t>(FInitMode->GetSelectedData());
    var = std::move(ref);
  } else {
    if (!typeAddr) RaiseError(kNoVarType);
    TOMType* type = global.TypeByAddr(*typeAddr);
    // An address can be selected whose type the model no longer finds; it is refused with the same
    // message as no selection.
    if (!type) RaiseError(kNoVarType);
    std::unique_ptr<TOMStoredVar> stored;
    if (Mode == vcmGlobal) {
      auto made = std::make_unique<TOMGlobalVar>();
      made->SaveValue = FSave->Checked();
      stored = std::move(made);
    } else {
      stored = std::make_unique<TOMLocalVar>();
    }
    stored->Name = FName->Text().Text();
    stored->SetType(type);
    stored->About = FAbout->Text().Text();
    stored->SetValue(BoundValue(FInit));
    var = std::move(stored);
  }
  // Both branches meet here, so every new variable gets its own GUID before it is added and
  // published.
  var->VarGUID = NewGuid();

  global.BeginUpdate();
  // Tells the error path whether the facade's list already holds the new variable and has to be
  // reread.
  bool added = false;
  std::unique_ptr<TOMVarAddr> result;
  try {
    // Ownership moves to the facade here; var is empty afterwards and the returned pointer is
    // borrowed.
    TOMCustomVar* published = global.AddVar(std::move(var));
    added = true;
    published->Publish();
    // Copied inside the try, so a failure here also cancels the update.
    result = CloneOMAddr(dynamic_cast<const TOMVarAddr*>(&published->GetAddr()));
  } catch (...) {
    global.CancelUpdate();
    // The facade's list is not part of the rolled back metadata: read it again.
    if (added) global.LoadVars();
    throw;
  }
  // A failed EndUpdate is handled apart from the edit: CancelUpdate is not called for it, but the
  // variable was added by now, so the list is always reread.
  try {
    global.EndUpdate();
  } catch (...) {
    global.LoadVars();
    throw;
  }
  // Set after the commit, so a refused creation leaves no result for the panel to pick up.
  FResult = std::move(result);
}

// --- TVarPropsDialog ---------------------------------------------------------------------------

TVarPropsDialog::TVarPropsDialog(plat::TComponent* owner) : TKRPropDialog(owner) {
  SetDesignerDialogLooks(this, "Свойства переменной", "globalvar::::view");
  TLayoutSaver saver;
  LayoutBegin(PropClientPanel(), loVertical, -1, -1);
  FName = LayoutAddEdit("Имя", ckLeft);
  FType = LayoutAddDataField("", "Тип значения", ckLeft, nullptr);
  SetReadOnly(FType, true);
  FInit = LayoutAddDataField("", "Инициализация", ckLeft, nullptr);
  SetReadOnly(FInit, true);
  FGlobal = LayoutAddDataField("", "Глобальная переменная", ckLeft, nullptr);
  SetReadOnly(FGlobal, true);
  FSave = LayoutAddCheckBox("Сохранять содержимое между сеансами работы", nullptr);
  FInitMode = AddInitModeCombo();
  FAbout = AddMemo("Описание");
  FValue = AddMemo("Значение");
  SetFirstFocused(FName);
}

TVarPropsDialog::~TVarPropsDialog() = default;

TOMCustomVar* TVarPropsDialog::Var() const {
  // Looked up on each call instead of being kept, because the variable can vanish or be reloaded
  // between loading and applying.
  return FVarAddr ? OMGlobal().VarByAddr(*FVarAddr) : nullptr;
}

void TVarPropsDialog::LoadValues() {
  TKRPropDialog::LoadValues();
  TOMCustomVar* var = Var();
  if (!var) return;
  // The class decides the rows. A global variable is also a stored one, so both casts succeed for
  // it; a local variable passes the first alone, and a reference just the third.
  auto* stored = dynamic_cast<TOMStoredVar*>(var);
  auto* globalVar = dynamic_cast<TOMGlobalVar*>(var);
  auto* ref = dynamic_cast<TOMRefVar*>(var);
  ShowRow(FGlobal, ref != nullptr);
  ShowRow(FInitMode, ref != nullptr);
  FSave->SetLayoutVisible(globalVar != nullptr);
  ShowRow(FInit, stored != nullptr);
  // ApplyValues writes name and description back for stored variables only, so for a reference
  // both are locked.
  SetReadOnly(FName, ref != nullptr);
  SetReadOnly(FAbout, ref != nullptr);
  if (stored) ShowValue(FInit, stored->InitValue.get());
  if (globalVar) FSave->SetChecked(globalVar->SaveValue);
  if (ref) {
    ShowVar(FGlobal, ref->Target);
    FInitMode->SelectByData(ref->InitMode);
  }
  FName->SetTextSilently(var->GetName());
  if (TOMType* type = var->GetType()) {
    ShowEntityOnControl(FType, type, kShowIcon | kShowCaption);
  } else {
    FType->SetTextSilently("");
  }
  FAbout->SetTextSilently(var->GetAbout());
  std::string valueText;
  try {
    // FVarAddr is set at this point, since Var found a variable through it. A list that does not
    // hold the variable leaves the text empty.
    if (TOMValue* value = ListValue(FList, *FVarAddr)) valueText = TCustomVal::GetText(value->GetVal());
  } catch (const plat::Exception&) {
    // A value that cannot be made (its type is gone) shows as empty; applying one tells why.
    valueText.clear();
  }
  FValue->SetTextSilently(valueText);
  // The baseline for ApplyValues, which writes the value only when the text differs from this one.
  FLoadedValue = valueText;
}

// Saves the old field values, writes the new ones inside an update and puts the old ones back if
// the edit or the commit fails. A variable that has disappeared meanwhile makes this do nothing.
void TVarPropsDialog::ApplyValues() {
  TOMCustomVar* var = Var();
  if (!var) return;
  auto* stored = dynamic_cast<TOMStoredVar*>(var);
  auto* globalVar = dynamic_cast<TOMGlobalVar*>(var);
  auto* ref = dynamic_cast<TOMRefVar*>(var);
  // The fields are set on the facade's variable, which a refused update does not roll back:
  // they are put back here, or the list shows the refused edit and the next save stores it.
  const std::string name = stored ? stored->Name : std::string();
  const std::string about = stored ? stored->About : std::string();
  const bool saveValue = globalVar && globalVar->SaveValue;
  const std::int32_t initMode = ref ? ref->InitMode : 0;
  // The old initial value is moved out, not copied, so that SetValue cannot destroy it; the catch
  // block moves it back. On success it is freed when the method returns.
  std::unique_ptr<TCustomValue> initValue = stored ? std::move(stored->InitValue) : nullptr;
  try {
    InFacadeUpdate([&] {
      if (stored) {
        stored->SetValue(BoundValue(FInit));
        if (globalVar) globalVar->SaveValue = FSave->Checked();
        // Global variables keep their name and description too: the rows are editable for
        // them, and an edit shown as accepted must not be dropped.
        stored->Name = FName->Text().Text();
        stored->About = FAbout->Text().Text();
      } else if (ref) {
        ref->InitMode = static_cast<std::int32_t>(FInitMode->GetSelectedData());
      }
      // An untouched value stays as it is: the list hears of no change, and a value whose text
      // cannot be read back (an empty object reference) is not asked to.
      const std::string& text = FValue->Text().Text();
      // With "5" loaded and "5" still in the box nothing is written; with "7" the text is parsed
      // into the list's value and the list is told of the change.
      if (text != FLoadedValue) {
        if (TOMValue* value = ListValue(FList, *FVarAddr)) {
          TCustomVal::SetText(value->GetVal(), text);
          FList->VarChanged(FVarAddr.get());
        }
      }
    });
  } catch (...) {
    // Runs after the update was cancelled or its commit failed, and restores the fields by hand
    // before the error goes on.
    if (stored) {
      stored->Name = name;
      stored->About = about;
      stored->SetValue(std::move(initValue));
    }
    if (globalVar) globalVar->SaveValue = saveValue;
    if (ref) ref->InitMode = initMode;
    throw;
  }
}

// --- TVarListPanel -----------------------------------------------------------------------------

TVarListPanel::TVarListPanel(plat::TComponent* owner) : TKRListPropPanel(owner) {
  SetCaption("Список переменных");
  SetImageAddr("scroll:object");
  TKRTree* tree = Tree();
  tree->SetShowGrayRows(true);
  tree->AddColumn("Имя", "font", 200);
  tree->AddColumn("Тип", "unit", 200);
  tree->AddColumn("Описание", "res>info", 400);

  // The actions are created with the panel as owner, and the caption is passed a second time as
  // the hint.
  auto make = [this](plat::TNotifyEvent run, const char* image, const char* caption) {
    return TKRAction::Create(this, std::move(run), image, caption, caption, "");
  };
  FCreateGlobal = make([this](TObject*) { CreateVar(vcmGlobal); }, "globalvar::::new",
                       "Создать глобальную переменную");
  FCreateLocal = make([this](TObject*) { CreateVar(vcmLocal); }, "localvar::::new",
                      "Создать локальную переменную");
  FAddGlobal = make([this](TObject*) { AddExistingGlobal(); }, "globalvar::::add",
                    "Добавить существующую глобальную переменную");
  FAddRef = make([this](TObject*) { CreateVar(vcmReference); }, "globalvar::::ref16",
                 "Добавить ссылку на глобальную переменную");
  FEdit = make([this](TObject*) { EditVar(); }, "view", "Изменить переменную");
  FDelete = make([this](TObject*) { DeleteVar(); }, "cancel", "Удалить переменную");

  TKRToolBar* bar = ToolBar();
  for (TKRAction* action : {FCreateGlobal, FCreateLocal, FAddGlobal, FAddRef})
    bar->AddActionButton(action);
  bar->AddSeparator();
  bar->AddActionButton(FEdit);
  bar->AddActionButton(FDelete);

  // The menu repeats the toolbar's order and uses the same action objects, so UpdateActions sets
  // the state of both at once.
  FMenu = new TKRPopupMenu(this);
  for (TKRAction* action : {FCreateGlobal, FCreateLocal, FAddGlobal, FAddRef})
    TKRMenuItem::CreateForAction(FMenu, action);
  TKRMenuItem::CreateSeparator(FMenu);
  TKRMenuItem::CreateForAction(FMenu, FEdit);
  TKRMenuItem::CreateForAction(FMenu, FDelete);
  tree->SetPopupMenu(FMenu);
  tree->DblClickAction = FEdit;
  tree->OnChange = [this](TObject*) { UpdateActions(); };
  // Comes last because UpdateActions touches all six actions, which must exist by then.
  UpdateActions();
}

TVarListPanel::~TVarListPanel() = default;

TOMVarAddr* TVarListPanel::SelectedVar() const {
  TKRCustomTreeItem* item = Tree()->FirstSelected();
  // The address is the one bound to the row, so code that deletes the row must copy it first.
  return item ? dynamic_cast<TOMVarAddr*>(ControlEntityAddr(item)) : nullptr;
}

// Fills a new row or refreshes an existing one from the model: the variable itself in the first
// column, its type in column 1 and its description in column 2. The row must be a TKRTreeItem, as
// the cast is not checked.
void TVarListPanel::ShowItem(TKRCustomTreeItem* base, const TOMVarAddr& address) {
  auto* item = static_cast<TKRTreeItem*>(base);
  TOMCustomVar* var = OMGlobal().VarByAddr(address);
  if (var) {
    ShowEntityOnControl(item, var, kShowIcon | kShowCaption | kShowAddr);
  } else {
    // A variable the model no longer knows keeps its row, so that it can still be removed.
    item->SetDataObject(CloneOMAddr(&address));
    item->GetTextContainer()->SetText(EntityCaption(item->DataObject()));
  }
  TKRItemValue* typeValue = item->GetValue(1);
  TOMType* type = var ? var->GetType() : nullptr;
  typeValue->GetTextContainer()->SetText(type ? EntityCaption(type) : std::string());
  // The icon is set to nil when there is no type, so a refreshed row does not keep the old one.
  typeValue->GetImageContainer(0)->SetImage(type ? EntityIcon(type) : nullptr);
  item->GetValue(2)->GetTextContainer()->SetText(var ? var->GetAbout() : std::string());
}

void TVarListPanel::LoadValues() {
  TKRListPropPanel::LoadValues();
  TKRTree* tree = Tree();
  {
    // The update scope spans clearing and refilling, and closes before the actions are updated
    // from the selection.
    TKRTreeUpdateScope update(tree);
    tree->Items()->Clear();
    if (FList) {
      TOMGlobal& global = OMGlobal();
      for (int i = 0; i < FList->GetCount(); ++i) {
        TOMVarAddr* address = FList->GetVar(i);
        if (!address) continue;
        if (Mode & vlmGlobal) {
          // Only the global variables themselves; any other variable is skipped, and the
          // global variables after it are still listed.
          TOMCustomVar* var = global.VarByAddr(*address);
          // The exact class is compared, so references, local variables and classes derived from
          // the global one are all left out.
          if (!var || &var->ClassType() != &TOMGlobalVar::ClassInfo()) continue;
        }
        ShowItem(new TKRTreeItem(tree), *address);
      }
    }
  }
  UpdateActions();
}

// The mode flags decide which creating actions are visible, and the selection decides whether edit
// and delete are enabled. With vlmGlobal alone just the first action shows; with vlmLocal alone
// the other three do; with both flags all four do.
void TVarListPanel::UpdateActions() {
  const bool global = (Mode & vlmGlobal) != 0;
  const bool local = (Mode & vlmLocal) != 0;
  FCreateGlobal->SetVisible(global);
  for (TKRAction* action : {FCreateLocal, FAddGlobal, FAddRef}) action->SetVisible(local);
  for (TKRAction* action : {FCreateGlobal, FCreateLocal, FAddGlobal, FAddRef})
    action->SetEnabled(true);
  const bool selected = SelectedVar() != nullptr;
  FEdit->SetEnabled(selected);
  FDelete->SetEnabled(selected);
}

// Appends a row for a variable already in the list, without reloading the tree, and selects it so
// that it can be edited at once.
void TVarListPanel::AddItem(const TOMVarAddr& address) {
  auto* item = new TKRTreeItem(Tree());
  ShowItem(item, address);
  Tree()->SelectItem(item);
  item->ExpandParents();
  UpdateActions();
}

void TVarListPanel::CreateVar(std::uint8_t mode) {
  if (!FList) return;
  auto dialog = std::make_unique<TVarCreateDialog>();
  dialog->Mode = mode;
  dialog->SessionVars = SessionVars;
  PlaceDesignerDialog(dialog.get(), this);
  // OK alone is not enough: without a result address there is nothing to add to the list.
  if (dialog->ShowModal() != mrOk || !dialog->Result()) return;
  std::unique_ptr<TOMVarAddr> address = dialog->TakeResult();
  // The list takes over the address on the next line, so the row is built from a copy made
  // beforehand.
  std::unique_ptr<TOMVarAddr> shown = CloneOMAddr(address.get());
  FList->AddVar(std::move(address));
  AddItem(*shown);
  FList->FlushChanges();
}

void TVarListPanel::AddExistingGlobal() {
  if (!FList) return;
  std::unique_ptr<TOMVarAddr> chosen = SelectGlobalVar(SessionVars);
  if (!chosen) return;
  // Compares by address before adding; for a variable already listed the existing row is selected
  // and the list stays unchanged.
  if (FList->Contains(chosen.get())) {
    // Held already: a second slot of the same variable would only split its value.
    if (TKRCustomTreeItem* item = FindEntityTreeItem(*Tree(), chosen.get())) {
      Tree()->SelectItem(item);
      UpdateActions();
    }
    return;
  }
  // As in CreateVar, the copy has to be made before the address is moved into the list.
  std::unique_ptr<TOMVarAddr> shown = CloneOMAddr(chosen.get());
  FList->AddVar(std::move(chosen));
  AddItem(*shown);
  FList->FlushChanges();
}

void TVarListPanel::EditVar() {
  TKRCustomTreeItem* item = Tree()->FirstSelected();
  TOMVarAddr* address = SelectedVar();
  if (!item || !address) return;
  auto dialog = std::make_unique<TVarPropsDialog>();
  // The dialog works on its own address, independent of the one bound to the row.
  dialog->SetVarAddr(CloneOMAddr(address));
  dialog->SetVarList(FList);
  PlaceDesignerDialog(dialog.get(), this);
  if (dialog->ShowModal() != mrOk) return;
  // The edit leaves the address as it was, so the same row is refreshed in place and the tree is
  // not rebuilt.
  ShowItem(item, *dialog->VarAddr());
  if (FList) FList->FlushChanges();
}

// Removes the variable from the list, then from the model where that is allowed, and last removes
// its row. If the model refuses the deletion, the error leaves before the row is deleted.
void TVarListPanel::DeleteVar() {
  TKRCustomTreeItem* item = Tree()->FirstSelected();
  TOMVarAddr* selected = SelectedVar();
  if (!item || !selected) return;
  // The selected address lives in the row deleted below, so the method works on its own copy
  // throughout.
  std::unique_ptr<TOMVarAddr> held = CloneOMAddr(selected);
  const TOMVarAddr& address = *held;
  if (FList) FList->DeleteVar(&address);
  TOMGlobal& global = OMGlobal();
  TOMCustomVar* var = global.VarByAddr(address);
  const bool isGlobal = var && &var->ClassType() == &TOMGlobalVar::ClassInfo();
  // A global variable is deleted from the model just when the panel is in global mode; in a purely
  // local list it is merely detached. Local variables and references are deleted in either mode,
  // and a variable the model no longer knows loses its list entry and row alone.
  if (var && (!isGlobal || (Mode & vlmGlobal))) {
    InFacadeUpdate([&] { var->Delete(); });
  }
  delete item;
  // The deleted row was the selected one, so edit and delete must be judged anew.
  UpdateActions();
  if (FList) FList->FlushChanges();
}

}  // namespace kr
