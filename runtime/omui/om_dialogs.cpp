/*
 * Sets up dialogs in which the user picks entities or classes from a tree. The constructors join
 * the tree to a manager or, for a plain list of entities, use it directly, and hook its changes to
 * UpdateOK, which enables OK only while there is a choice. LoadValues then fills the tree from
 * what the caller has set, so sources, lists and class addresses must be in place before it runs.
 * In the placement dialog the data source combo drives the tree: a change there goes through
 * RefillTree, which takes the root class from the source, or from the fixed class in class-only
 * mode.
 */
#include "runtime/omui/om_dialogs.h"

#include <utility>

#include "data/facade/om_global.h"
#include "foundation/cells/cell.h"
#include "foundation/registry/config_store.h"
#include "metadata/model/decl_attr.h"
#include "runtime/omui/ds_display.h"
#include "runtime/omui/entity_display.h"
#include "ui/controls/button.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

void SetLooks(TKRCustomForm* form, const char* caption, const char* imageAddr) {
  // A nil caption leaves the form's present caption alone, while the icon is set in either case.
  if (caption)
    if (TKRTextContainer* text = form->GetCaption()) text->SetText(caption);
  if (TKRImageContainer* icon = form->GetIcon()) icon->SetImageAddr(imageAddr);
}

// The first top item that can be selected becomes the only selected item.
void SelectFirstSelectable(TKRCustomTree* tree) {
  tree->ClearSelection();
  TKRTreeItemList* items = tree->Items();
  // Only top items are looked at, not their children. When none can be selected the selection
  // stays empty, which keeps OK disabled.
  for (int i = 0; i < items->Count(); ++i) {
    TKRCustomTreeItem* item = items->GetItem(i);
    if (!item->IsUnselectable()) {
      tree->SelectItem(item);
      return;
    }
  }
}

}  // namespace

// --- TOMPlaceEntityDialog --------------------------------------------------------------------------

TOMPlaceEntityDialog::TOMPlaceEntityDialog(plat::TComponent* owner) : TKRPropDialog(owner) {
  SetLooks(this, "Размещение сущности", "place");
  TLayoutSaver saver;
  LayoutBegin(PropClientPanel(), loVertical, -1, -1);
  FSourceCombo = LayoutAddComboBox("Источник данных", ckLeft, nullptr);
  FTree = LayoutAddTree(false, "Элементы для размещения", ckTop);
  FTree->MultiSelect = true;
  LayoutAddGroupBox("Опции размещения", gbHorizontal | gbPushFirst);
  FAsButton = LayoutAddButton(0, "Как кнопка", "classbutton", ckLeft, "", nullptr);
  FAsPanel = LayoutAddButton(0, "Как панель", "classpanel", ckLeft, "", nullptr);
  LayoutPop();
  // The two buttons exclude each other.
  if (auto* group = dynamic_cast<TKRCustomPanel*>(FAsButton->Parent()))
    group->SetOptions(group->Options() | poRadioButtons);
  FAsButton->Sticky = true;
  FAsPanel->Sticky = true;
  // The starting choice until LoadState or SetAsButton sets another.
  FAsButton->SetDown(true);

  FManager = new TOMTreeManager(this);
  FManager->SetTree(FTree);
  FManager->OnSelectionChanged = [this](TObject*) { UpdateOK(); };
  FSourceCombo->OnChange = [this](TObject*) { SourceChanged(); };
  SetFirstFocused(FTree);
  UpdateOK();
}

TOMPlaceEntityDialog::~TOMPlaceEntityDialog() {
  // The choice of button or panel is written by this class's SaveState, so before the base
  // classes go.
  BeforeDestruction();
}

void TOMPlaceEntityDialog::SetClassOnly(bool value) {
  FClassOnly = value;
  FManager->RootClassOnly = value;
}

// The dialog keeps its own clone, so the caller's address need not outlive the call.
void TOMPlaceEntityDialog::SetClassAddr(const TOMTypeAddr* address) {
  FClassAddr = CloneOMAddr(address);
}

TDataSourceDisplay* TOMPlaceEntityDialog::SelectedDataSource() const {
  // The entity display keeps a data source in the item's tag.
  TKRTreeItem* item = FSourceCombo->Selected();
  return item ? reinterpret_cast<TDataSourceDisplay*>(item->Data) : nullptr;
}

// Reads the panel button alone, so the state with neither button down counts as "button".
bool TOMPlaceEntityDialog::IsAsButton() const { return !FAsPanel->Down(); }

void TOMPlaceEntityDialog::SetAsButton(bool value) {
  FAsButton->SetDown(value);
  FAsPanel->SetDown(!value);
}

void TOMPlaceEntityDialog::SaveState(TConfigStore& store) {
  TKRPropDialog::SaveState(store);
  // Stored as -1 for button and 0 for panel; LoadState takes any value other than 0 as button.
  store.WriteCell(kAsButtonValue, IntegerToCell(IsAsButton() ? -1 : 0));
}

void TOMPlaceEntityDialog::LoadState(TConfigStore& store) {
  TKRPropDialog::LoadState(store);
  // The default, button, which stays in force when the value is absent or cannot be read.
  std::int32_t value = -1;
  try {
    if (PConstCell cell = store.ReadCell(kAsButtonValue)) value = CellToInteger(cell);
  } catch (...) {
    // A value of another kind reads as the default.
  }
  SetAsButton(value != 0);
}

void TOMPlaceEntityDialog::LoadValues() {
  TKRPropDialog::LoadValues();
  FSourceCombo->SetVisible(!FClassOnly);
  if (TKRImagePanel* label = GetCaptionLabel(FSourceCombo)) label->SetVisible(!FClassOnly);
  FSourceCombo->Clear();
  for (TObject* source : FDataSources) {
    TKRTreeItem* item = FSourceCombo->AddItem(std::string());
    ShowEntityOnControl(item, source, kShowIcon | kShowCaption | kShowAddr);
  }
  // The manager's options and lists are set before the source is chosen below, because that choice
  // already fills the tree and the fill must run with them.
  FManager->Options = 0x87F0;
  FManager->DisabledList = FPlacedAddrs;
  FManager->NoElementList = FNoElementAddrs;
  FManager->RootClassOnly = FClassOnly;
  // Choosing the first source refills the tree through the combo's change.
  if (FSourceCombo->GetItems()->Count() > 0)
    FSourceCombo->SelectFirst();
  else
    RefillTree();
}

void TOMPlaceEntityDialog::SourceChanged() { RefillTree(); }

void TOMPlaceEntityDialog::RefillTree() {
  std::unique_ptr<TOMAddr> root;
  // In class-only mode the combo is hidden and its choice ignored. Otherwise the root is a clone
  // of the source's class address, since the manager takes ownership of what it is given.
  if (FClassOnly) {
    root = CloneOMAddr(FClassAddr.get());
  } else if (TDataSourceDisplay* source = SelectedDataSource()) {
    root = CloneOMAddr(source->DisplayClassAddr());
  }
  // Without a class nothing can be placed: an empty tree, not every type of the model.
  if (!TOMAddr::IsValid(root.get())) {
    FManager->SetRootAddr(nullptr);
    FTree->Items()->Clear();
    // The cleared tree has no selection, so this disables OK.
    UpdateOK();
    return;
  }
  FManager->SetRootAddr(std::move(root));
  FManager->Refill();
  // Refilling replaces the items, so a new selection is made and OK is worked out again from it.
  SelectFirstSelectable(FTree);
  UpdateOK();
}

void TOMPlaceEntityDialog::UpdateOK() {
  ActionOk->SetEnabled(FTree->SelectedCount() > 0);
}

// --- TOMSelectEntityDialog -------------------------------------------------------------------------

TOMSelectEntityDialog::TOMSelectEntityDialog(plat::TComponent* owner)
    : TKRCustomListDialog(owner) {
  SetLooks(this, "Выбор сущности", "view");
  FManager = new TOMTreeManager(this);
  FManager->SetTree(Tree());
  FManager->Options = 0x85F8;
  // The manager asks this for an item, so the same rule decides what can be picked in the tree and
  // what IsSelectableAddr reports to other callers.
  FManager->OnItemSelectable = [](TKRCustomTreeItem* item) {
    return IsSelectableAddr(ControlEntityAddr(item));
  };
  FManager->OnSelectionChanged = [this](TObject*) { UpdateOK(); };
  UpdateOK();
}

TOMSelectEntityDialog::~TOMSelectEntityDialog() = default;

bool TOMSelectEntityDialog::IsSelectableAddr(const TOMAddr* address) {
  if (!address) return false;
  if (address->GetKind() == TOMTypeAddr::kKind) return true;
  if (address->GetKind() != TOMAttrAddr::kKind) return false;
  const auto& attrAddr = static_cast<const TOMAttrAddr&>(*address);
  // A nonzero Elem names one element of an array, which can be chosen without looking the
  // attribute up. With Elem 0 the attribute decides: a plain one can be chosen, an array cannot,
  // and one that is not found counts as selectable.
  if (attrAddr.Elem != 0) return true;
  TOMAttr* attr = OMGlobal().AttrByAddr(attrAddr);
  // A whole array is chosen through one of its elements.
  return !(attr && attr->Attr && attr->Attr->IsArray());
}

void TOMSelectEntityDialog::LoadValues() {
  TKRCustomListDialog::LoadValues();
  FManager->Refill();
  // Runs after the refill, as it needs the new items, and before UpdateOK, so that OK reflects the
  // item chosen here.
  Tree()->SelectFirstIfNone();
  UpdateOK();
  // The focus is moved only when the tree can take it at this moment.
  if (Tree()->CanFocus()) Tree()->SetFocus();
}

// Tests for an address, not a count of selected items, so OK needs a choice that yields an entity.
void TOMSelectEntityDialog::UpdateOK() { ActionOk->SetEnabled(GetSelectedAddr() != nullptr); }

// --- TOMSelectDialog -------------------------------------------------------------------------------

TOMSelectDialog::TOMSelectDialog(plat::TComponent* owner) : TKRCustomListDialog(owner) {
  SetLooks(this, "Выбор", "view");
  SetWidth(300);
  Tree()->OnChange = [this](TObject*) { UpdateOK(); };
  UpdateOK();
}

// No copy is made: the address is the one kept with the selected item, and LoadValues clears the
// items, so clone it to keep it longer.
TOMAddr* TOMSelectDialog::GetSelectedAddr() const {
  TKRCustomTreeItem* item = Tree()->FirstSelected();
  return item ? ControlEntityAddr(item) : nullptr;
}

void TOMSelectDialog::LoadValues() {
  TKRCustomListDialog::LoadValues();
  // Cleared first, so that loading the dialog again does not list the entities twice.
  Tree()->Items()->Clear();
  for (TObject* entity : FEntities)
    ShowEntityOnControl(new TKRTreeItem(Tree()), entity, kShowIcon | kShowCaption | kShowAddr);
  SelectFirstSelectable(Tree());
  UpdateOK();
}

void TOMSelectDialog::UpdateOK() { ActionOk->SetEnabled(Tree()->SelectedCount() > 0); }

// --- TClassChoiceDialog ----------------------------------------------------------------------------

void TClassChoiceDialog::Bind(TCustomTreeManager* manager) {
  // Derived constructors call this once their manager exists. It must happen before LoadValues,
  // which uses FTreeManager without a nil test.
  SetLooks(this, "Выбор класса", "view");
  FTreeManager = manager;
  FTreeManager->SetTree(Tree());
  Tree()->OnChange = [this](TObject*) { UpdateOK(); };
  UpdateOK();
}

void TClassChoiceDialog::LoadValues() {
  TKRCustomListDialog::LoadValues();
  // Unlike the entity dialogs, this one makes no selection of its own after the fill; OK follows
  // whatever selection the refill leaves.
  FTreeManager->Refill();
  UpdateOK();
}

void TClassChoiceDialog::UpdateOK() { ActionOk->SetEnabled(Tree()->SelectedCount() > 0); }

TKRTypeHierarchySelectDialog::TKRTypeHierarchySelectDialog(plat::TComponent* owner)
    : TClassChoiceDialog(owner) {
  FManager = new TOMTypeHierarchyTreeManager(this);
  Bind(FManager);
}

TOMTypeAncestorSelectDialog::TOMTypeAncestorSelectDialog(plat::TComponent* owner)
    : TClassChoiceDialog(owner) {
  FManager = new TOMAncestorsTreeManager(this);
  Bind(FManager);
}

// The manager returns a general address, so the kind is tested before the cast; no selection or an
// address of another kind gives nil.
TOMTypeAddr* TOMTypeAncestorSelectDialog::GetSelectedType() const {
  TOMAddr* address = FManager->GetSelectedAddr();
  return address && address->GetKind() == TOMTypeAddr::kKind ? static_cast<TOMTypeAddr*>(address)
                                                            : nullptr;
}

}  // namespace kr
