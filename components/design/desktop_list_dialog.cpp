/*
 * Shows the desktop forms of the object model's superclass as radio items in two tree groups, and
 * lets the user add, delete or switch to one. LoadValues rebuilds the tree from the facade and
 * checks the item that matches the stored address. A check made outside loading ends in Choose,
 * which replaces that address and emits the chosen signal; the dialog itself opens no desktop. Add
 * and delete change the facade first and the tree afterwards. SetAddress only stores the address,
 * so it must come before LoadValues for the current desktop to be marked.
 */
#include "components/design/desktop_list_dialog.h"

#include "data/facade/om_forms.h"
#include "data/facade/om_global.h"
#include "foundation/base/errors.h"
#include "metadata/addr/om_addr.h"
#include "runtime/omui/entity_display.h"
#include "ui/actions/popup_menu.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

// Caption and icon of the form's caption bar.
void SetFormCaption(TKRCustomForm* form, const char* caption, const char* imageAddr) {
  if (TKRTextContainer* text = form->GetCaption()) text->SetText(caption);
  if (TKRImageContainer* icon = form->GetIcon()) icon->SetImageAddr(imageAddr);
}

bool IsDesktopType(TFormType formType) {
  return formType == ftDesktop || formType == ftConstructDesktop;
}

}  // namespace

// Builds the four actions once and shares them between the toolbar, the popup menu and the tree's
// double-click and Enter, so enabling or disabling an action covers every place it appears. The
// tree handler is attached after the actions exist because UpdateActions dereferences them.
TOMDesktopListDialog::TOMDesktopListDialog(plat::TComponent* owner) : TKRCustomListDialog(owner) {
  SetFormCaption(this, "Список рабочих столов", "desktops");
  SetWidth(200);
  KeepState = true;
  // The list works through its own actions; the window closes by its caption bar or Escape.
  SetButtons(0);
  FDesktopChosen = new TSignal(this);

  FAddConstructAction = TKRAction::Create(
      this, [this](TObject*) { AddDesktop(ftConstructDesktop); }, "configure:::::new",
      "Добавить рабочий стол конструктора", "Добавить рабочий стол конструктора", "1");
  FAddUserAction = TKRAction::Create(
      this, [this](TObject*) { AddDesktop(ftDesktop); }, "special_field:::::new",
      "Добавить рабочий стол пользователя", "Добавить рабочий стол пользователя", "1");
  FDeleteAction = TKRAction::Create(this, [this](TObject*) { DeleteDesktop(); }, "cancel",
                                    "Удалить рабочий стол", "Удалить рабочий стол", "1");
  FSwitchAction = TKRAction::Create(this, [this](TObject*) { SwitchToSelected(); }, "ok",
                                    "Переключиться на рабочий стол",
                                    "Переключиться на рабочий стол", "2");

  auto* menu = new TKRPopupMenu(this);
  for (TKRAction* action : {FAddConstructAction, FAddUserAction, FDeleteAction, FSwitchAction}) {
    ToolBar()->AddActionButton(action);
    TKRMenuItem::CreateForAction(menu, action);
  }
  Tree()->SetPopupMenu(menu);
  Tree()->DblClickAction = FSwitchAction;
  Tree()->EnterAction = FSwitchAction;
  Tree()->OnChange = [this](TObject*) { UpdateActions(); };
  UpdateActions();
}

TOMDesktopListDialog::~TOMDesktopListDialog() {
  // The state is written while the controls still stand.
  BeforeDestruction();
  // The handler captures this dialog and reaches its actions; detaching it keeps a selection
  // change during the base class's teardown from calling into a destroyed object.
  Tree()->OnChange = nullptr;
}

// Takes ownership of the address and frees the previous one. The tree is not touched, so a list
// already loaded keeps its old mark.
void TOMDesktopListDialog::SetAddress(std::unique_ptr<TCustomValue> address) {
  FAddress = std::move(address);
}

TKRCustomTreeItem* TOMDesktopListDialog::GroupItem(TFormType formType) const {
  if (formType == ftDesktop) return FUserGroup;
  if (formType == ftConstructDesktop) return FConstructGroup;
  return nullptr;
}

// Groups are created on first use, so a kind without desktops has no heading. Any type other than
// ftDesktop lands in the constructor group; callers filter with IsDesktopType beforehand.
TKRCustomTreeItem* TOMDesktopListDialog::EnsureGroup(TFormType formType) {
  // A reference to the member pointer, so the assignments below store the new group in the dialog
  // itself.
  TKRCustomTreeItem*& group = formType == ftDesktop ? FUserGroup : FConstructGroup;
  if (!group) {
    if (formType == ftDesktop) {
      group = new TKRTreeItem(Tree(), "special_field", kUserDesktopsGroup);
    } else {
      group = new TKRTreeItem(Tree(), "configure", kConstructDesktopsGroup);
    }
    group->SetExpanded(true);
  }
  return group;
}

TKRRadioItem* TOMDesktopListDialog::AddDesktopItem(TFormType formType,
                                                   const TCustomValue& address) {
  auto* item = new TKRRadioItem(EnsureGroup(formType));
  ShowEntityOnControl(item, const_cast<TCustomValue*>(&address), kShowCaption | kShowAddr);
  // Attached after the item is filled; from here on each check or uncheck of the item passes
  // through ItemCheckedChanged.
  item->OnChange = [this](TKRCustomLogicItem* changed) { ItemCheckedChanged(changed); };
  return item;
}

// Walks the tree linearly from the first root; group headings fail the cast and are skipped.
// Returns null for a null address, an empty tree or no match.
TKRRadioItem* TOMDesktopListDialog::FindDesktopItem(const TCustomValue* address) const {
  if (!address) return nullptr;
  TKRTreeItemList* roots = Tree()->Items();
  if (!roots || roots->Count() == 0) return nullptr;
  for (TKRCustomTreeItem* item = roots->GetItem(0); item; item = item->NextItem()) {
    auto* radio = dynamic_cast<TKRRadioItem*>(item);
    if (radio && TCustomValue::SameAs(ControlEntityAddr(radio), address)) return radio;
  }
  return nullptr;
}

TKRRadioItem* TOMDesktopListDialog::SelectedDesktopItem() const {
  return dynamic_cast<TKRRadioItem*>(Tree()->FirstSelected());
}

void TOMDesktopListDialog::LoadValues() {
  TKRCustomListDialog::LoadValues();
  TKRCustomTree* tree = Tree();
  // Raised for the whole rebuild so that checking the current desktop does not count as a user's
  // choice and emit the signal. Both exits below lower it and pair EndUpdate with BeginUpdate.
  FLoading = true;
  tree->BeginUpdate();
  try {
    tree->ClearSelection();
    tree->Items()->Clear();
    // Clear has removed the group items, so the cached pointers must be dropped, or EnsureGroup
    // would hang new items on freed parents.
    FUserGroup = nullptr;
    FConstructGroup = nullptr;
    // With the facade closed or no superclass the list simply stays empty.
    if (TOMType* superclass = OMGlobal().IsOpen() ? OMGlobal().SuperclassType() : nullptr) {
      TOMForm* form = nullptr;
      // NextForm advances the pointer it is given: null starts the walk, and a false result ends
      // it.
      while (superclass->NextForm(form)) {
        const TFormDecl* decl = form->GetFormDecl();
        if (!decl || !IsDesktopType(decl->FormType)) continue;
        TOMFormAddr address(superclass->ID, form->FormGUID);
        TKRRadioItem* item = AddDesktopItem(decl->FormType, address);
        if (TCustomValue::SameAs(&address, FAddress.get())) item->SetChecked(true);
      }
    }
  } catch (...) {
    FLoading = false;
    tree->EndUpdate();
    throw;
  }
  FLoading = false;
  tree->EndUpdate();
  UpdateActions();
}

void TOMDesktopListDialog::ItemCheckedChanged(TKRCustomLogicItem* item) {
  // Unchecking does nothing; checking while the tree is rebuilt marks the current desktop only.
  if (FLoading || !item->Checked()) return;
  if (auto* radio = dynamic_cast<TKRRadioItem*>(item)) Choose(radio);
}

// Makes the item the only checked one, stores its address and announces it. It is reached from a
// check by the user and from SwitchToSelected for an item that is already checked.
void TOMDesktopListDialog::Choose(TKRRadioItem* item) {
  if (!item) return;
  const TOMAddr* address = ControlEntityAddr(item);
  if (!address) return;
  // Radio items exclude only their siblings; the desktops of the other group are unchecked too.
  TKRTreeItemList* roots = Tree()->Items();
  for (TKRCustomTreeItem* other = roots && roots->Count() ? roots->GetItem(0) : nullptr; other;
       other = other->NextItem()) {
    auto* radio = dynamic_cast<TKRRadioItem*>(other);
    // Unchecking calls ItemCheckedChanged again, which returns at once for an unchecked item, so
    // this loop does not recurse into Choose.
    if (radio && radio != item) radio->SetChecked(false);
  }
  if (!item->Checked()) {
    FLoading = true;  // checking it here is no second choice
    item->SetChecked(true);
    FLoading = false;
  }
  // The dialog keeps its own clone, since the item's address goes away with the item on a reload
  // or delete. The signal carries a raw pointer to this clone, valid only until the next choice or
  // SetAddress; receivers that need it longer must copy it.
  FAddress = address->Clone();
  FDesktopChosen->Emit(reinterpret_cast<std::intptr_t>(FAddress.get()));
  SetFocus();
}

void TOMDesktopListDialog::SwitchToSelected() {
  TKRRadioItem* item = SelectedDesktopItem();
  if (!item) return;
  // Checking an item chooses it; the item already checked is chosen again (its desktop reopens).
  if (item->Checked()) {
    Choose(item);
  } else {
    // The change handler does the rest by calling Choose; calling Choose here as well would emit
    // the signal twice.
    item->SetChecked(true);
  }
}

void TOMDesktopListDialog::AddDesktop(TFormType formType) {
  if (!IsDesktopType(formType)) return;
  const char* caption = formType == ftDesktop ? "Создание нового рабочего стола"
                                               : "Создание нового конструкторского стола";
  TKRAction* action = formType == ftDesktop ? FAddUserAction : FAddConstructAction;
  std::string name;
  // A cancelled dialog ends here with nothing created; idoNonEmpty asks for a name that is not
  // empty.
  if (!ShowInputDialog(caption, "Рабочий стол", name, action, idoNonEmpty)) return;
  TOMType* superclass = OMGlobal().IsOpen() ? OMGlobal().SuperclassType() : nullptr;
  if (!superclass) RaiseError("Фасад объектной модели не открыт");
  // The form is created before its tree item, so a failure here leaves the list unchanged. The new
  // item is selected but not checked: adding a desktop does not switch to it.
  std::unique_ptr<TOMFormAddr> address = CreateTypeForm(*superclass, name, formType, fkObject);
  TKRRadioItem* item = AddDesktopItem(formType, *address);
  item->ExpandParents();
  Tree()->MakeItemVisible(item);
  Tree()->SelectItem(item);
}

void TOMDesktopListDialog::DeleteDesktop() {
  TKRRadioItem* item = SelectedDesktopItem();
  // A group heading or an empty selection gives null here, and the method returns without opening
  // an update.
  const auto* address = item ? dynamic_cast<const TOMFormAddr*>(ControlEntityAddr(item)) : nullptr;
  if (!address) return;
  TOMGlobal& facade = OMGlobal();
  facade.BeginUpdate();
  try {
    TOMForm* form = facade.FormByAddr(*address);
    // A form gone meanwhile is an error, not a silent success.
    if (!form || form->IsDeleted()) RaiseError("Форма не найдена");
    form->Delete();
  } catch (...) {
    // Each BeginUpdate is closed exactly once: by CancelUpdate when the lookup or the deletion
    // throws, otherwise by EndUpdate.
    facade.CancelUpdate();
    throw;
  }
  facade.EndUpdate();
  // Removed only after the update has ended, because the address used above belongs to the item
  // and a failed deletion must leave it in the list.
  delete item;
  UpdateActions();
}

// Deleting and switching need a selected desktop; with a group heading or nothing selected both
// are disabled.
void TOMDesktopListDialog::UpdateActions() {
  const bool desktop = SelectedDesktopItem() != nullptr;
  FDeleteAction->SetEnabled(desktop);
  FSwitchAction->SetEnabled(desktop);
}

}  // namespace kr
