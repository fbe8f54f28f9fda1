/*
 * Edits a data source's sorting attributes, default sorting and filter key, and shows which list
 * relations of its class lack a matching sorting. The panel works on its own copy of the sorting
 * settings: LoadValues fills it, the actions change it together with the tree, and ApplyValues
 * writes it back. The conflict dialog reads that same copy through a pointer, so it judges edits
 * not yet applied. For the outgoing relations of the class it looks up a sorting by key and filter
 * path, and lists each key without one. From there the user opens editors for the relation's
 * sortings, after which the tree is rebuilt.
 */
#include "designer/datasources/ds_sortings.h"

#include <string>
#include <utility>

#include "data/facade/om_global.h"
#include "data/values/atom_paths.h"
#include "datasources/base/ds_sorting.h"
#include "datasources/client/cl_data_source.h"
#include "designer_om/relations/sortings.h"
#include "designer_om/variables/dialog_looks.h"
#include "foundation/base/errors.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "runtime/omui/attr_path.h"
#include "runtime/omui/entity_display.h"
#include "runtime/omui/om_dialogs.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/panel.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

// The attributes and paths a sorting or a filter key may start from.
constexpr std::uint32_t kSortEntityMask = 1311888;
// Used where the shown entity supplies icon and caption itself. Rows that set their own text and
// picture pass kShowAddr alone.
constexpr std::uint8_t kShowSortEntity = kShowIcon | kShowCaption | kShowAddr;
constexpr std::int32_t kLogicIDT = 4;

// The entity's icon and caption in a value of a row.
void ShowInSortValue(TKRTreeItem* row, int column, TObject* entity) {
  TKRItemValue* value = row->GetValue(column);
  // A nil entity empties the cell, as for the filter column when there is no filter key.
  value->GetTextContainer()->SetText(entity ? EntityCaption(entity) : std::string());
  value->GetImageContainer(0)->SetImage(entity ? EntityIcon(entity) : nullptr);
}

// Gives nil for an address of another kind or an invalid one, so callers can pass a row's address
// straight in and test just the result.
TOMAttr* SortAttrOf(const TOMAddr* address) {
  auto* attr = dynamic_cast<const TOMAttrAddr*>(address);
  return TOMAddr::IsValid(attr) ? OMGlobal().AttrByAddr(*attr) : nullptr;
}

bool IsLogicAttr(const TOMAttr& attr) { return attr.ValueType && attr.ValueType->ID == kLogicIDT; }

// What the filter-key tree shows: logic attributes and the ways to reach them.
bool FilterKeyShown(const TOMAddr& address) {
  // Addresses that are no attributes stay visible, while an attribute that cannot be resolved is
  // hidden.
  TOMAttr* attr = SortAttrOf(&address);
  if (!dynamic_cast<const TOMAttrAddr*>(&address)) return true;
  if (!attr) return false;
  // Relations and class-typed attributes are shown only as steps towards a logic attribute below
  // them; FilterKeySelectable refuses them unless they are logic attributes themselves.
  return IsLogicAttr(*attr) || attr->IsRelation() ||
         (attr->ValueType && attr->ValueType->Type && attr->ValueType->Type->IsClass());
}

// What the filter key may be: a logic attribute holding one value, or one element of an array of
// simple values. Items that are no attributes stay selectable.
bool FilterKeySelectable(const TOMAddr* address) {
  auto* attrAddr = dynamic_cast<const TOMAttrAddr*>(address);
  // Choosing such an item gets past the dialog, but ChooseFilterKey then raises an error because
  // no attribute was picked.
  if (!attrAddr) return address != nullptr;
  TOMAttr* attr = SortAttrOf(address);
  if (!attr || !attr->Attr || !IsLogicAttr(*attr)) return false;
  if (attr->Attr->IsNotArray()) return attr->Attr->ElementKind() == 0;
  // An array address with Elem 0 is refused, one with Elem 3 is accepted.
  return attrAddr->Elem > 0;
}

}  // namespace

// --- TDSObjectListPropPanel --------------------------------------------------------------------

TDSObjectListPropPanel::TDSObjectListPropPanel(plat::TComponent* owner)
    : TKRPropPanelCustom(owner), FSorting(std::make_unique<TDSSortingProps>()) {
  SetCaption("Список объектов");
  SetImageAddr("list");
  // The actions are made before the layout, because the tool bar and the popup menu below are
  // built from them.
  FAddAction = CreateAddSortingAction(this, [this](TObject*) { AddSorting(); });
  FDeleteAction = CreateDeleteSortingAction(this, [this](TObject*) { DeleteSorting(); });
  FSetDefaultAction = TKRAction::Create(
      this, [this](TObject*) { SetDefault(); }, "res>ok", "Задать сортировку по умолчанию",
      "Задать сортировку по умолчанию", "");
  FResetDefaultAction = TKRAction::Create(
      this, [this](TObject*) { ResetDefault(); }, "res>cancel",
      "Сбросить сортировку по умолчанию", "Сбросить сортировку по умолчанию", "");
  FConflictsAction = TKRAction::Create(
      this, [this](TObject*) { ShowConflicts(); }, "res>warning",
      "Конфликты (отсутствующие сортировки, фильтры)",
      "Конфликты (отсутствующие сортировки, фильтры)", "");

  TLayoutSaver saver;
  LayoutBegin(this, loVertical, -1, -1);
  TKRGroupBox* group = LayoutAddGroupBox("Сортировки", gbVertical | gbPushFirst);
  group->SetVertPolicy(spStretch);
  LayoutPush();
  LayoutBeginNested(loHorizontal, 0, -1);
  FList = LayoutAddTree(true, "", ckLeft);
  // The first column carries only the default mark; AddRow writes the attribute's caption and icon
  // into the second.
  FList->AddColumn("По умолчанию", "", 100);
  FList->AddColumn("Атрибут", "", 400);
  FList->SetColumnsVisible(true);
  TKRToolBar* bar = LayoutAddToolBar(true, 0, -1);
  bar->AddActionButton(FAddAction);
  bar->AddActionButton(FDeleteAction);
  bar->AddSeparator();
  bar->AddActionButton(FSetDefaultAction);
  bar->AddActionButton(FResetDefaultAction);
  bar->AddSeparator();
  bar->AddActionButton(FConflictsAction);
  LayoutPop();
  FDynamic = LayoutAddCheckBox("Разрешить динамическую сортировку", nullptr);
  FInvert = LayoutAddCheckBox("Обратно сортированный список по умолчанию", nullptr);
  LayoutPop();
  LayoutPush();
  LayoutBeginNested(loHorizontal, 0, -1);
  FFilter = LayoutAddDataField("view", "Ключ фильтрации", ckLeft,
                               [this](TObject*) { ChooseFilterKey(); });
  // Typing is blocked, so the field changes only through the chooser, the clear button or loading,
  // and its text keeps matching the key in FSorting.
  FFilter->SetOptions(FFilter->Options() | poReadOnly);
  FClearFilter = LayoutAddButton(bskSmall, "", "eraser", ckHint, "Очистить",
                                 [this](TObject*) { SetFilterKey(nullptr); });
  LayoutPop();

  auto* menu = new TKRPopupMenu(this);
  TKRMenuItem::CreateForAction(menu, FAddAction);
  TKRMenuItem::CreateForAction(menu, FDeleteAction);
  TKRMenuItem::CreateSeparator(menu);
  TKRMenuItem::CreateForAction(menu, FSetDefaultAction);
  TKRMenuItem::CreateForAction(menu, FResetDefaultAction);
  FList->SetPopupMenu(menu);
  FList->DblClickAction = FSetDefaultAction;
  FList->OnChange = [this](TObject*) { UpdateActions(); };
  // No row is selected yet and the sorting is empty, so this starts the row actions and the reset
  // disabled.
  UpdateActions();
}

// The handlers use FSorting, which is destroyed before the base class frees the child controls. An
// event raised during that teardown would reach a dead object.
TDSObjectListPropPanel::~TDSObjectListPropPanel() {
  FList->OnChange = nullptr;
  FDynamic->OnChange = nullptr;
}

// Reads back the address that AddRow attached to the row. Nil for no row or an address of another
// kind.
TOMAttrAddr* TDSObjectListPropPanel::RowAddr(TKRCustomTreeItem* row) {
  return row ? dynamic_cast<TOMAttrAddr*>(ControlEntityAddr(row)) : nullptr;
}

void TDSObjectListPropPanel::LoadValues() {
  TKRPropPanelCustom::LoadValues();
  // Disconnected while the check box is set from the loaded data, or that could mark the copy as
  // changed.
  FDynamic->OnChange = nullptr;
  if (FDataSource) {
    FSorting->Assign(FDataSource->SortingProps());
  } else {
    FSorting->Clear();
  }
  FList->BeginUpdate();
  try {
    FList->ClearSelection();
    FList->Items()->Clear();
    for (int i = 0; i < FSorting->GetCount(); ++i) {
      // Empty entries get no row, so a row's position may differ from its index in FSorting.
      // DeleteSorting therefore looks the index up by attribute.
      if (const TOMAttrAddr* address = FSorting->GetSortAttr(i)) AddRow(*address);
    }
  } catch (...) {
    // BeginUpdate has to be matched on the error path too, or the tree would stay in its updating
    // state.
    FList->EndUpdate();
    throw;
  }
  FList->EndUpdate();
  FDynamic->SetChecked(FSorting->AllowDynamicSort());
  // The copy starts unchanged, and the handler is connected only now: showing the loaded flag is
  // no change.
  FSorting->SetChanged(false);
  FDynamic->OnChange = [this](TObject*) {
    FSorting->SetDynamicSorting(FDynamic->Checked());
  };
  // This flag is no part of the sorting copy: it is read from the data source here and written to
  // it in ApplyValues.
  FInvert->SetChecked(FDataSource && FDataSource->DefInvertList());
  ShowFilterKey();
  UpdateActions();
}

// Until this runs the data source keeps its former settings, and a new LoadValues discards the
// edits. Without a data source nothing is stored.
void TDSObjectListPropPanel::ApplyValues() {
  TKRPropPanelCustom::ApplyValues();
  if (!FDataSource) return;
  FDataSource->SetDefInvertList(FInvert->Checked());
  FDataSource->SortingProps().Assign(*FSorting);
}

// Makes the row only; adding the address to FSorting is up to the caller. LoadValues calls it for
// entries that are there already.
TKRTreeItem* TDSObjectListPropPanel::AddRow(const TOMAttrAddr& address) {
  auto* row = new TKRTreeItem(FList);
  // The address is attached first, because PaintDefaultMark at the end reads it back through
  // RowAddr.
  ShowEntityOnControl(row, const_cast<TOMAttrAddr*>(&address), kShowAddr);
  TOMAttr* attr = SortAttrOf(&address);
  TKRItemValue* caption = row->GetValue(1);
  // An attribute that no longer resolves still gets a row, with the text for a nil entity, so that
  // the user can see and delete it.
  caption->GetTextContainer()->SetText(attr ? EntityCaption(const_cast<TOMAttrAddr*>(&address))
                                            : TOMEntity::GetText(nullptr));
  caption->GetImageContainer(0)->SetImage(EntityIcon(const_cast<TOMAttrAddr*>(&address)));
  row->GetTextContainer()->SetText(std::string());
  PaintDefaultMark(row);
  return row;
}

void TDSObjectListPropPanel::PaintDefaultMark(TKRCustomTreeItem* row) {
  auto* item = dynamic_cast<TKRTreeItem*>(row);
  if (!item) return;
  // Compared by value, since the default sorting is a separate copy of the address and never the
  // row's own object.
  const TOMAttrAddr* address = RowAddr(row);
  const bool isDefault = address && FSorting->DefSortingAttr() &&
                         TCustomValue::SameAs(address, FSorting->DefSortingAttr());
  item->GetImageContainer()->SetImageAddr(isDefault ? "res>ok" : "");
  item->Changed();
}

void TDSObjectListPropPanel::UpdateActions() {
  TKRCustomTreeItem* row = FList->FirstSelected();
  const TOMAttrAddr* address = RowAddr(row);
  const TOMAttrAddr* current = FSorting->DefSortingAttr();
  // With the default row selected, deleting and resetting are enabled and setting is not.
  // Resetting needs only an existing default, not a selection.
  FDeleteAction->SetEnabled(address != nullptr);
  FSetDefaultAction->SetEnabled(address &&
                                !(current && TCustomValue::SameAs(address, current)));
  FResetDefaultAction->SetEnabled(current != nullptr);
}

void TDSObjectListPropPanel::AddSorting(const TOMAttrAddr& address) {
  FSorting->AddSortAttr(std::make_unique<TOMAttrAddr>(address));
  FList->SelectItem(AddRow(address));
  UpdateActions();
}

void TDSObjectListPropPanel::AddSorting() {
  const TOMTypeAddr* classAddr = FDataSource ? FDataSource->GetClassAddr() : nullptr;
  // The class is the root of the selection tree, so without a valid one there is nothing to choose
  // from.
  if (!TOMAddr::IsValid(classAddr)) return;
  auto dialog = std::make_unique<TOMSelectEntityDialog>();
  PlaceDesignerDialog(dialog.get(), this);
  dialog->Manager()->SetRootAddr(std::make_unique<TOMTypeAddr>(*classAddr));
  dialog->Manager()->Options = kSortEntityMask;
  if (dialog->ShowModal() != mrOk) return;
  // The address is obtained from the dialog, which lives until this method returns; AddSorting
  // copies it before then.
  auto* chosen = dynamic_cast<TOMAttrAddr*>(dialog->GetSelectedAddr());
  // A choice that is no attribute is dropped silently here, whereas ChooseFilterKey raises an
  // error.
  if (!TOMAddr::IsValid(chosen)) return;
  AddSorting(*chosen);
}

void TDSObjectListPropPanel::DeleteSorting() {
  TKRCustomTreeItem* row = FList->FirstSelected();
  const TOMAttrAddr* address = RowAddr(row);
  if (!address) return;
  const TOMAttrAddr* current = FSorting->DefSortingAttr();
  // The default goes first, so it never names a sorting that is gone. With A and B listed and A
  // the default, deleting A leaves B and no default.
  if (current && TCustomValue::SameAs(address, current)) FSorting->SetDefSortingAttr(nullptr);
  const int index = FSorting->IndexOfAttr(address);
  if (index >= 0) FSorting->DeleteSortAttr(index);
  // The row leaves the selection before it is deleted, so the tree holds no selected row that is
  // freed. The address came from the row and must not be used after this.
  FList->ClearSelection();
  delete row;
  UpdateActions();
}

void TDSObjectListPropPanel::SetDefault() {
  TKRCustomTreeItem* row = FList->FirstSelected();
  const TOMAttrAddr* address = RowAddr(row);
  if (!address) return;
  FSorting->SetDefSortingAttr(std::make_unique<TOMAttrAddr>(*address));
  // All rows are repainted, because the former default has to lose its mark as well as the new one
  // gain it.
  for (int i = 0; i < FList->Items()->Count(); ++i) PaintDefaultMark(FList->Items()->GetItem(i));
  UpdateActions();
}

void TDSObjectListPropPanel::ResetDefault() {
  FSorting->SetDefSortingAttr(nullptr);
  for (int i = 0; i < FList->Items()->Count(); ++i) PaintDefaultMark(FList->Items()->GetItem(i));
  UpdateActions();
}

// Stores a copy, so the caller keeps its address; nil removes the key. The field is then redrawn
// from FSorting, not from the argument.
void TDSObjectListPropPanel::SetFilterKey(const TOMAttrAddr* address) {
  FSorting->SetFilterKeyAddr(address ? std::make_unique<TOMAttrAddr>(*address) : nullptr);
  ShowFilterKey();
}

void TDSObjectListPropPanel::ShowFilterKey() {
  const TOMAttrAddr* key = FSorting->FilterKey();
  if (TOMAddr::IsValid(key)) {
    ShowEntityOnControl(FFilter, const_cast<TOMAttrAddr*>(key), kShowSortEntity);
    return;
  }
  // The field is emptied piece by piece, or the former key's object, tag, picture or text would
  // remain.
  FFilter->SetDataObject(nullptr);
  FFilter->Tag = 0;
  FFilter->Image().SetImage(nullptr);
  FFilter->SetTextSilently(std::string());
}

void TDSObjectListPropPanel::ChooseFilterKey() {
  const TOMTypeAddr* classAddr = FDataSource ? FDataSource->GetClassAddr() : nullptr;
  if (!TOMAddr::IsValid(classAddr)) return;
  auto dialog = std::make_unique<TOMSelectEntityDialog>();
  PlaceDesignerDialog(dialog.get(), FFilter);
  TOMTreeManager* manager = dialog->Manager();
  manager->SetRootAddr(std::make_unique<TOMTypeAddr>(*classAddr));
  manager->Options = kSortEntityMask;
  // Two separate tests: this one decides which items appear, the next which of them may be chosen.
  // A relation may appear just to be opened.
  manager->OnFilter = &FilterKeyShown;
  manager->OnItemSelectable = [](TKRCustomTreeItem* item) {
    return FilterKeySelectable(ControlEntityAddr(item));
  };
  if (dialog->ShowModal() != mrOk) return;
  auto* chosen = dynamic_cast<TOMAttrAddr*>(dialog->GetSelectedAddr());
  // Raised before anything is stored, so the former key stays in place.
  if (!TOMAddr::IsValid(chosen)) RaiseError(kFilterKeyNotAttr);
  SetFilterKey(chosen);
}

void TDSObjectListPropPanel::ShowConflicts() {
  const TOMTypeAddr* classAddr = FDataSource ? FDataSource->GetClassAddr() : nullptr;
  auto dialog = std::make_unique<TDSSortConflictDialog>();
  PlaceDesignerDialog(dialog.get(), this);
  dialog->SetClassAddr(classAddr);
  // The dialog borrows the panel's copy without owning it. That holds because it is modal and is
  // destroyed before this method returns. Class and sorting are set before it is shown, as Refill
  // reads both.
  dialog->SetSorting(FSorting.get());
  dialog->ShowModal();
  UpdateActions();
}

// --- TDSSortConflictDialog ---------------------------------------------------------------------

TDSSortConflictDialog::TDSSortConflictDialog(plat::TComponent* owner) : TKRPropDialog(owner) {
  KeepState = true;
  SetDesignerDialogLooks(this, "Конфликты (отсутствующие сортировки, фильтры)", "res>warning");
  FEditAction = TKRAction::Create(
      this, [this](TObject*) { EditSortings(); }, "scroll::::view", "Редакция сортировок ссылки",
      "Редакция сортировок ссылки", "");
  FCreateAction = TKRAction::Create(
      this, [this](TObject*) { CreateSorting(); }, "new", "Создать требуемую сортировку",
      "Создать требуемую сортировку", "");
  TLayoutSaver saver;
  LayoutBegin(PropClientPanel(), loHorizontal, -1, -1);
  FTree = LayoutAddTree(false, "", ckLeft);
  FTree->AddColumn("Список", "list", 200);
  FTree->AddColumn("Ключ сортировки", "scroll", 200);
  FTree->AddColumn("Ключ фильтрации", "filter", 200);
  FTree->SetColumnsVisible(true);
  StoredControls.push_back(FTree);
  TKRToolBar* bar = LayoutAddToolBar(true, 0, -1);
  bar->AddActionButton(FEditAction);
  bar->AddActionButton(FCreateAction);
  auto* menu = new TKRPopupMenu(this);
  TKRMenuItem::CreateForAction(menu, FEditAction);
  TKRMenuItem::CreateForAction(menu, FCreateAction);
  FTree->SetPopupMenu(menu);
  FTree->DblClickAction = FEditAction;
  FTree->OnChange = [this](TObject*) { UpdateActions(); };
  SetBounds(Left(), Top(), 700, 400);
  UpdateActions();
}

TDSSortConflictDialog::~TDSSortConflictDialog() {
  // The handler calls UpdateActions on this dialog, so it must not fire while the tree is being
  // torn down.
  FTree->OnChange = nullptr;
  BeforeDestruction();
}

// Keeps a copy, so the caller's address need not outlive the dialog. Nil leaves the conflict tree
// empty.
void TDSSortConflictDialog::SetClassAddr(const TOMTypeAddr* address) {
  FClassAddr = address ? std::make_unique<TOMTypeAddr>(*address) : nullptr;
}

void TDSSortConflictDialog::LoadValues() {
  TKRPropDialog::LoadValues();
  Refill();
}

// Builds two levels: the relations on top, and below each the sorting keys for which no sorting
// was found. Existing rows are deleted, so addresses taken from them are invalid afterwards.
void TDSSortConflictDialog::Refill() {
  FTree->BeginUpdate();
  try {
    FTree->ClearSelection();
    FTree->Items()->Clear();
    TOMGlobal& global = OMGlobal();
    TOMType* type = TOMAddr::IsValid(FClassAddr.get()) ? global.TypeByAddr(*FClassAddr) : nullptr;
    TMetaConstructor* constructor = global.Constructor();
    const TOMAttrAddr* filterKey = FSorting ? FSorting->FilterKey() : nullptr;
    const bool hasFilter = TOMAddr::IsValid(filterKey);
    // Computed once, as the filter is the same for every relation and key; it stays nil when there
    // is no valid filter key.
    std::unique_ptr<TAtomPath> filterPath = hasFilter ? PathAddrToAtomPath(*filterKey) : nullptr;
    TOMAttr* attr = nullptr;
    // NextAttr moves attr on in the condition itself, so the continue below still advances to the
    // next attribute.
    while (type && type->NextAttr(attr)) {
      // The standard super-object relation leads to no list a designer sorts.
      if (attr->IsSystemAttr() || !attr->IsRelationOut() || attr->IsDeclFlagSet() ||
          attr->IsSorting())
        continue;
      // The relation gets its row even if nothing is missing below it, so its sortings can be
      // opened for editing anyway.
      auto* row = new TKRTreeItem(FTree);
      ShowEntityOnControl(row, attr, kShowSortEntity);
      TOMAttr* opposite = attr->OppositeAttr();
      TType* listOwner = attr->ValueType ? attr->ValueType->Type : nullptr;
      for (int i = 0; FSorting && i < FSorting->GetCount(); ++i) {
        const TOMAttrAddr* key = FSorting->GetSortAttr(i);
        if (!key) continue;
        std::unique_ptr<TAtomPath> keyPath = PathAddrToAtomPath(*key);
        // If the constructor, the list's class or the opposite attribute is absent, no search is
        // made and the key counts as not found.
        TAttr* found = constructor && listOwner && opposite
                           ? constructor->FindSortingByPaths(listOwner, opposite->Attr,
                                                             filterPath.get(), keyPath.get())
                           : nullptr;
        if (found) continue;
        auto* child = new TKRTreeItem(row);
        ShowEntityOnControl(child, const_cast<TOMAttrAddr*>(key), kShowAddr);
        // A key without a sorting is an error if there is a filter key or dynamic sorting is off.
        // With no filter and dynamic sorting allowed it is shown as dynamic; with a filter it is
        // an error even then.
        const bool missing = hasFilter || !FSorting->AllowDynamicSort();
        child->GetImageContainer()->SetImageAddr(missing ? "res>error" : "special_field");
        child->GetTextContainer()->SetText(missing ? kSortMissing : kSortDynamic);
        ShowInSortValue(child, 1, const_cast<TOMAttrAddr*>(key));
        ShowInSortValue(child, 2, hasFilter ? const_cast<TOMAttrAddr*>(filterKey) : nullptr);
      }
      row->SetExpanded(true);
    }
  } catch (...) {
    FTree->EndUpdate();
    throw;
  }
  FTree->EndUpdate();
  // The selection was cleared above, so the first relation is selected to give the actions a row
  // to work on.
  if (!FTree->FirstSelected() && FTree->Items()->Count() > 0)
    FTree->SelectItem(FTree->Items()->GetItem(0));
  UpdateActions();
}

void TDSSortConflictDialog::UpdateActions() {
  // The row's attribute tells its level: an outgoing relation can be edited, a key that is no
  // relation can have its sorting created.
  TOMAttr* attr = SortAttrOf(ControlEntityAddr(FTree->FirstSelected()));
  FEditAction->SetEnabled(attr && attr->IsRelationOut());
  FCreateAction->SetEnabled(attr && attr->IsNotRelation());
}

void TDSSortConflictDialog::EditSortings() {
  TOMAttr* attr = SortAttrOf(ControlEntityAddr(FTree->FirstSelected()));
  // The sortings are edited from the other side of the relation, so the panel gets the address of
  // the opposite attribute. On a key row this stays nil and nothing opens.
  TOMAttr* opposite = attr && attr->IsRelationOut() ? attr->OppositeAttr() : nullptr;
  if (!opposite) return;
  auto host = std::make_unique<TKRPropHostDialog>();
  host->SetName("TOMSortingsPanel");
  host->KeepState = true;
  PlaceDesignerDialog(host.get(), FTree);
  auto* panel = new TOMSortingsPanel(host.get());
  panel->SetAttrAddr(std::make_unique<TOMAttrAddr>(opposite->Owner.ID, opposite->ID, 0));
  host->SetPanel(panel);
  host->ShowModal();
  // Rebuilt whatever the dialog returned, unlike in CreateSorting, which does so only after OK.
  Refill();
}

void TDSSortConflictDialog::CreateSorting() {
  TKRCustomTreeItem* row = FTree->FirstSelected();
  auto* key = dynamic_cast<TOMAttrAddr*>(ControlEntityAddr(row));
  TOMAttr* keyAttr = SortAttrOf(key);
  // The key sits on the selected row, but the relation it is missing for is known only from the
  // parent row, so both are needed.
  auto* parentRow = row ? dynamic_cast<TKRCustomTreeItem*>(row->GetParent()) : nullptr;
  if (!keyAttr || !keyAttr->IsNotRelation() || !parentRow) return;
  TOMAttr* relation = SortAttrOf(ControlEntityAddr(parentRow));
  TOMAttr* opposite = relation && relation->IsRelationOut() ? relation->OppositeAttr() : nullptr;
  if (!opposite) return;
  auto host = std::make_unique<TKRPropHostDialog>();
  PlaceDesignerDialog(host.get(), FTree);
  auto* panel = new TOMSortingPropPanel(host.get());
  panel->SetBaseAttr(std::make_unique<TOMAttrAddr>(opposite->Owner.ID, opposite->ID, 0));
  // The key, and below the filter if there is a valid one, are preset as copies, so the new
  // sorting starts from the combination Refill did not find.
  panel->SetKeyPreset(std::make_unique<TOMAttrAddr>(*key));
  const TOMAttrAddr* filterKey = FSorting ? FSorting->FilterKey() : nullptr;
  if (TOMAddr::IsValid(filterKey))
    panel->SetFilterPreset(std::make_unique<TOMAttrAddr>(*filterKey));
  host->SetPanel(panel);
  // Refill deletes the rows, and key came from one of them, so it has to be the last step.
  if (host->ShowModal() == mrOk) Refill();
}

}  // namespace kr
