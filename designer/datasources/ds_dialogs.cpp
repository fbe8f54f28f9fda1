/*
 * Builds modal dialogs over a form entity's data sources, with small helpers they share for
 * placing, sizing and searching. ShowDSListDialog opens the list; its actions act on the selected
 * row, and adding runs the create dialog relative to that row, then builds the source in the
 * entity from the dialog's results. The create dialog itself changes no entity: its pickers put
 * addresses on fields, BringInLine reconciles class, link and mode, and ApplyValues copies most
 * results out. The selection dialog reports a source straight from its tree. The entity, caller
 * list or relative source has to be set before LoadValues reads it.
 */
#include "designer/datasources/ds_dialogs.h"

#include <utility>
#include <vector>

#include "data/facade/om_global.h"
#include "datasources/base/data_source.h"
#include "datasources/base/ds_links.h"
#include "designer/datasources/ds_link_rules.h"
#include "designer/datasources/ds_props_dialog.h"
#include "designer_om/variables/dialog_looks.h"
#include "foundation/base/errors.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "runtime/omui/entity_display.h"
#include "runtime/omui/om_dialogs.h"
#include "runtime/scenario/scenario_entity.h"
#include "platform/format.h"
#include "ui/controls/image_panel.h"
#include "ui/controls/panel.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/actions/popup_menu.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

// The type every class is or inherits from.
constexpr std::int32_t kClassRootIDT = 29;
constexpr std::uint8_t kShowAll = kShowIcon | kShowCaption | kShowAddr;

void SetLooks(TKRCustomForm* form, const char* caption, const char* imageAddr) {
  SetDesignerDialogLooks(form, caption, imageAddr);
}

// Gives the control a picker opens beside: the field's button, or the field itself when it has
// none.
TObject* ButtonOf(TKRData* field) {
  if (TKRButton* button = field->GetButton()) return button;
  return field;
}

// A dialog this one opens stands in the same parent, next to the control that opened it.
void PlaceBeside(TKRCustomForm* dialog, TKRCustomForm* opener, TObject* control) {
  if (plat::TWinControl* parent = opener->Parent()) {
    dialog->SetParent(parent);
  } else {
    PlaceDesignerDialog(dialog, nullptr);
  }
  dialog->SetTarget(control);
}

// Fits the dialog's height to what it shows.
template <class TDialog>
void FitHeight(TDialog* form) {
  if (TKRFormClientPanel* client = form->ClientPanel()) {
    // The frame is whatever the dialog holds beyond its client panel. A dialog 300 high with a
    // client of 220 has a frame of 80, so a preferred client height of 150 makes the dialog 230
    // high.
    const std::int32_t frame = form->Height() - client->Height();
    form->SetBounds(form->Left(), form->Top(), form->Width(),
                    frame + client->GetPreferredSize().cy);
  }
}

// Keeps the entity's order and drops sources that are not TCustomDataSource. A null entity gives
// an empty list, so callers need no check of their own.
std::vector<TCustomDataSource*> SourcesOf(TCustomScenarioEntity* entity, bool ownOnly) {
  std::vector<TCustomDataSource*> list;
  if (!entity) return list;
  for (TScenarioDataSource* source : entity->GetDataSources(ownOnly)) {
    if (auto* custom = dynamic_cast<TCustomDataSource*>(source)) list.push_back(custom);
  }
  return list;
}

// The entity under the root (itself included) whose own data sources hold the source.
TCustomScenarioEntity* OwnerOfSource(TCustomScenarioEntity* root, TScenarioDataSource* source) {
  // Depth-first search by pointer: an entity's own sources are compared before its children are
  // entered, and null means that no entity under the root holds the source.
  if (!root) return nullptr;
  for (int i = 0; i < root->OwnDataSourceCount(); ++i) {
    if (root->OwnDataSource(i) == source) return root;
  }
  for (int i = 0; i < root->GetChildCount(); ++i) {
    if (TCustomScenarioEntity* found = OwnerOfSource(root->GetChild(i), source)) return found;
  }
  return nullptr;
}

// Whether an entity under the root (itself included) shows the source.
bool UsedByEntity(TCustomScenarioEntity* root, TScenarioDataSource* source) {
  if (!root) return false;
  // A null source would match an entity that shows none, so the caller has to rule null out first,
  // as CanDelete does.
  if (root->DataSource() == source) return true;
  for (int i = 0; i < root->GetChildCount(); ++i) {
    if (UsedByEntity(root->GetChild(i), source)) return true;
  }
  return false;
}

}  // namespace

// --- TDSSelectDialog ---------------------------------------------------------------------------

TDSSelectDialog::TDSSelectDialog(plat::TComponent* owner) : TKRCustomDialog(owner) {
  SetLooks(this, "Выбор источника значения", "ds::::view");
  FTree = LayoutAddControl<TDSListTree>();
  FShowAll = LayoutAddCheckBox("Показать все источники", nullptr);
  FShowAll->OnChange = [this](TObject*) { Refill(); };
  FTree->OnDSChange = [this](TDSListTree*, TCustomDataSource*) { UpdateOK(); };
  FTree->DblClickAction = ActionOk;
  SetFirstFocused(FTree);
  SetBounds(Left(), Top(), 200, 200);
}

// The tree and the check box are children that outlive this destructor body. Their handlers
// capture the dialog, so they are cut here, before a change during teardown could call into a
// partly destroyed object.
TDSSelectDialog::~TDSSelectDialog() {
  FTree->OnDSChange = nullptr;
  FShowAll->OnChange = nullptr;
}

TCustomDataSource* TDSSelectDialog::GetSelectedDS() const { return FTree->GetSelectedDS(); }

void TDSSelectDialog::LoadValues() {
  TKRCustomDialog::LoadValues();
  FShowAll->SetVisible(FCallerList == nullptr);
  Refill();
}

// Refills the tree from the caller's list or the entity and keeps the selection where possible.
// With B selected, a new list of A and B keeps B, while a list of A alone falls back to the first
// row.
void TDSSelectDialog::Refill() {
  TCustomDataSource* kept = FTree->GetSelectedDS();
  if (FCallerList) {
    FTree->SetDSList(*FCallerList);
  } else {
    // The list the dialog made before goes only after the tree shows the new one.
    TDSPickList next = SourcesOf(FEntity, !FShowAll->Checked());
    FTree->SetDSList(next);
    FOwnList = std::move(next);
  }
  const TDSPickList& shown = FTree->DSList();
  bool listed = false;
  // The kept source is only compared by address, not dereferenced, and it is selected again only
  // if the new list still has it.
  for (TCustomDataSource* source : shown) listed = listed || (kept && source == kept);
  if (listed) {
    FTree->SelectDataSource(kept);
  } else if (FTree->Items()->Count() > 0) {
    FTree->SelectItem(FTree->Items()->GetItem(0));
  }
  // Called outright so that OK is also right when nothing was selected above, as with an empty
  // list.
  UpdateOK();
}

void TDSSelectDialog::UpdateOK() { ActionOk->SetEnabled(FTree->GetSelectedDS() != nullptr); }

// --- TDSCreateDialog ---------------------------------------------------------------------------

TDSCreateDialog::TDSCreateDialog(plat::TComponent* owner) : TKRPropDialog(owner) {
  KeepState = true;
  SetLooks(this, "Создание источника данных", "ds::::new");
  TLayoutSaver saver;
  LayoutBegin(PropClientPanel(), loVertical, -1, -1);
  FRelativeField = LayoutAddDataField("", "Относительно источника", ckTop, nullptr);
  FRelativeField->SetOptions(FRelativeField->Options() | poReadOnly);
  FName = LayoutAddEdit("Имя", ckTop);
  FClass = LayoutAddDataField("view", "Класс", ckTop, [this](TObject*) { PickClass(); });
  // Read-only because ShownClass reads the class back from the address on the field, which typed
  // text would not supply. The same holds for the link field and LinkAttr.
  FClass->SetOptions(FClass->Options() | poReadOnly);
  FLink = LayoutAddDataField("view", "Связь через ссылку", ckTop,
                             [this](TObject*) { PickLink(); });
  FLink->SetOptions(FLink->Options() | poReadOnly);
  FType = LayoutAddComboBox("Тип", ckTop, nullptr);
  // The order of these items matters: BringInLine uses the kDSType values as item indexes, while
  // ApplyValues compares them with the item's data. Object therefore has to stay at 0 and list at
  // 1.
  FType->AddItem("Объектный", "object", kDSTypeObject);
  FType->AddItem("Списковый", "scroll", kDSTypeList);
  SetFirstFocused(FName);
  SetBounds(Left(), Top(), 300, Height());
}

TDSCreateDialog::~TDSCreateDialog() {
  // The stored bounds are written while the dialog's own parts still stand.
  BeforeDestruction();
}

// The field is the only store of the chosen link. The pointer comes from the field, so it has to
// be fetched again once the field shows something else, and it may be non-null yet invalid, which
// callers test with IsValid.
const TOMAttrAddr* TDSCreateDialog::LinkAttr() const {
  return dynamic_cast<const TOMAttrAddr*>(ControlEntityAddr(FLink));
}

// Resolves the field's address anew on each call. Null covers an empty field, an invalid address
// and an address that resolves to no type.
TOMType* TDSCreateDialog::ShownClass() const {
  auto* address = dynamic_cast<TOMTypeAddr*>(ControlEntityAddr(FClass));
  return TOMAddr::IsValid(address) ? OMGlobal().TypeByAddr(*address) : nullptr;
}

void TDSCreateDialog::LoadValues() {
  TKRPropDialog::LoadValues();
  const bool relative = FRelative != nullptr;
  if (relative) ShowInField(FRelativeField, FRelative);
  // Rows are hidden before FitHeight measures the client panel, so a dialog without a relative
  // source does not keep room for them.
  SetRowVisible(FRelativeField, relative);
  SetRowVisible(FLink, relative);
  BringInLine();
  FitHeight(this);
}

void TDSCreateDialog::ChooseClass(TOMType* type) {
  ShowInField(FClass, type);
  // A link chosen for the previous class may not fit the new one. With the field empty,
  // BringInLine can offer the first link that does.
  ShowInField(FLink, nullptr);
  BringInLine();
}

void TDSCreateDialog::ChooseLink(const TOMAttrAddr& link) {
  TOMAttr* attr = OMGlobal().AttrByAddr(link);
  // A link that resolves to no attribute leaves the fields as they were.
  if (!attr) return;
  // An element of an array is shown by its address, which names the element.
  ShowEntityOnControl(FLink, const_cast<TOMAttrAddr*>(&link), kShowAll);
  BringInLine();
}

// Settles the mode in steps, the later overriding the earlier: the current choice, list when there
// is none, object when the class has no list relation, and last the link. For a class without a
// list relation and nothing chosen, the index goes from -1 to 1 to 0, and a link that is not
// single-object turns it back to 1.
void TDSCreateDialog::BringInLine() {
  TOMType* type = ShownClass();
  int index = FType->GetItemIndex();
  if (!type) {
    // With no selected item, ApplyValues reports object mode.
    FType->SetItemIndex(-1);
    FLink->SetEnabled(false);
    FType->SetShowButton(false);
    return;
  }
  if (index < 0) index = kDSTypeList;
  const bool listRelation = ClassHasListRelation(type);
  if (!listRelation && index == kDSTypeList) index = kDSTypeObject;
  TOMType* relativeClass = FRelative ? FRelative->GetOMClass() : nullptr;
  const TOMAttrAddr* link = LinkAttr();
  // Only an empty link is filled in; one already shown stays. Object-mode links are listed before
  // list-mode ones, so a single-object link is preferred when both exist.
  if (FRelative && !TOMAddr::IsValid(link)) {
    TLinkAttrList links;
    ListLinkAttrs(relativeClass, type, false, links);
    ListLinkAttrs(relativeClass, type, true, links);
    if (!links.empty()) {
      ShowEntityOnControl(FLink, links.front().get(), kShowAll);
      // Read back from the field, because the addresses in the local list are freed at the end of
      // this block.
      link = LinkAttr();
    }
  }
  if (TOMAddr::IsValid(link)) {
    TOMAttr* attr = OMGlobal().AttrByAddr(*link);
    // The link has the last word on the mode. An attribute that cannot be resolved counts as a
    // list.
    index = attr && attr->IsSingleObjectAttr() ? kDSTypeObject : kDSTypeList;
  }
  FLink->SetEnabled(true);
  FType->SetItemIndex(index);
  // The user may switch the mode only when the class allows a list and no link has fixed the mode
  // already.
  FType->SetShowButton(listRelation && !TOMAddr::IsValid(link));
}

void TDSCreateDialog::PickClass() {
  std::vector<TObject*> classes;
  TOMGlobal& global = OMGlobal();
  // A relative source that has no class is treated like no relative source: the choice falls back
  // to the declared classes.
  if (TOMType* relativeClass = FRelative ? FRelative->GetOMClass() : nullptr) {
    std::vector<TOMType*> related;
    ListClassesRelatedTo(relativeClass, related);
    classes.assign(related.begin(), related.end());
  } else {
    TDeclaration* decl = global.Declaration();
    // HasIDT is asked before the lookup. Without the root type the loop below adds nothing and the
    // picker opens empty.
    TType* root = decl && decl->Types->HasIDT(kClassRootIDT) ? decl->TypeByIDT(kClassRootIDT)
                                                              : nullptr;
    TOMType* type = nullptr;
    while (global.NextType(type)) {
      if (root && type->Type && type->Type->ISA(root)) classes.push_back(type);
    }
  }
  auto dialog = std::make_unique<TOMSelectDialog>();
  dialog->SetName("SelectClassForNewDSDialog");
  SetLooks(dialog.get(), "Укажите класс", "");
  dialog->SetEntities(classes);
  PlaceBeside(dialog.get(), this, ButtonOf(FClass));
  if (dialog->ShowModal() != mrOk) return;
  auto* chosen = dynamic_cast<TOMTypeAddr*>(dialog->GetSelectedAddr());
  if (!TOMAddr::IsValid(chosen)) return;
  if (TOMType* picked = global.TypeByAddr(*chosen)) ChooseClass(picked);
}

// Offers the links in the order BringInLine uses, object mode first, so the link it fills in by
// itself is the first entry here.
void TDSCreateDialog::PickLink() {
  TOMType* relativeClass = FRelative ? FRelative->GetOMClass() : nullptr;
  TLinkAttrList links;
  ListLinkAttrs(relativeClass, ShownClass(), false, links);
  ListLinkAttrs(relativeClass, ShownClass(), true, links);
  std::vector<TObject*> entities;
  // The picker gets bare pointers into the owned list. The list is declared before the dialog, so
  // it is destroyed after it and the pointers hold for the dialog's whole life.
  for (const auto& link : links) entities.push_back(link.get());
  auto dialog = std::make_unique<TOMSelectDialog>();
  dialog->SetName("SelectAttrForDSLink");
  SetLooks(dialog.get(), "Укажите ссылку для связи", "");
  dialog->SetEntities(entities);
  PlaceBeside(dialog.get(), this, ButtonOf(FLink));
  if (dialog->ShowModal() != mrOk) return;
  auto* chosen = dynamic_cast<TOMAttrAddr*>(dialog->GetSelectedAddr());
  if (!TOMAddr::IsValid(chosen)) return;
  // Copied so that what ChooseLink works on does not depend on the picker's own address object.
  const TOMAttrAddr copy(*chosen);
  ChooseLink(copy);
}

// Takes name, class and mode from the fields for the caller to read after OK. The link is not
// copied: LinkAttr still reads it from the field, so the dialog has to live until the caller has
// used it.
void TDSCreateDialog::ApplyValues() {
  TKRPropDialog::ApplyValues();
  FNewName = FName->Text().Text();
  TOMType* type = ShownClass();
  FNewClassAddr = type ? type->TypeAddr() : nullptr;
  const TKRTreeItem* item = FType->Selected();
  FNewIsList = item && item->Data == kDSTypeList;
}

// --- TDSListDialog -----------------------------------------------------------------------------

TDSListDialog::TDSListDialog(plat::TComponent* owner) : TKRCustomListDialog(owner) {
  KeepState = true;
  SetLooks(this, "Список предоставляемых источников данных", "ds");
  FAddAction = TKRAction::Create(
      this, [this](TObject*) { AddDataSource(); }, "add", "Добавить новый источник данных",
      "Добавить", "1");
  FDeleteAction = TKRAction::Create(
      this, [this](TObject*) { DeleteDataSource(); }, "delete", "Удалить источник данных",
      "Удалить", "1");
  FPropsAction = TKRAction::Create(
      this, [this](TObject*) { ShowProperties(); }, "view", "Свойства источника данных",
      "Свойства", "2");
  // The bar runs down beside the list: over it, a vertical bar would take the dialog's height
  // and leave the list a few rows.
  ToolBar()->SetVertical(true);
  ContentLayout()->SetOrientation(loHorizontal);
  FAddButton = ToolBar()->AddActionButton(FAddAction);
  FDeleteButton = ToolBar()->AddActionButton(FDeleteAction);
  FPropsButton = ToolBar()->AddActionButton(FPropsAction);
  auto* menu = new TKRPopupMenu(this);
  TKRMenuItem::CreateForAction(menu, FAddAction);
  TKRMenuItem::CreateForAction(menu, FDeleteAction);
  TKRMenuItem::CreateSeparator(menu);
  TKRMenuItem::CreateForAction(menu, FPropsAction);
  TKRTree* tree = Tree();
  tree->SetListStyle();
  tree->SetPopupMenu(menu);
  tree->DblClickAction = FPropsAction;
  tree->AddColumn("Имя", "", 100);
  tree->AddColumn("Класс", "", 100);
  tree->AddColumn("Зависимости", "", 400);
  tree->SetColumnsVisible(true);
  tree->OnChange = [this](TObject*) { UpdateActions(); };
  // A default the owner may replace. An empty function disables the properties action at the next
  // UpdateActions.
  ShowProps = &ShowDSPropsDialog;
  SetBounds(Left(), Top(), 500, Height());
  // No entity is set and no row selected yet, so the add, delete and properties actions start
  // disabled.
  UpdateActions();
}

TDSListDialog::~TDSListDialog() {
  // The tree outlives this body, and a selection change during its teardown would otherwise run
  // UpdateActions on a dialog already partly gone.
  Tree()->OnChange = nullptr;
  BeforeDestruction();
}

TCustomDataSource* TDSListDialog::RowDS(TKRCustomTreeItem* item) {
  if (!item || item->Data == 0) return nullptr;
  // The row's number is the address of the TDataSourceDisplay part, so it is cast back to that
  // type first. The static_cast then shifts it to the whole object; casting the number straight to
  // TCustomDataSource could give a wrong address.
  return static_cast<TCustomDataSource*>(reinterpret_cast<TDataSourceDisplay*>(item->Data));
}

TCustomDataSource* TDSListDialog::SelectedDS() const { return RowDS(Tree()->FirstSelected()); }

void TDSListDialog::LoadValues() {
  TKRCustomListDialog::LoadValues();
  Refill();
}

void TDSListDialog::Refill() {
  TKRTree* tree = Tree();
  tree->BeginUpdate();
  try {
    // The selection goes before the rows do, so it cannot refer to a removed row.
    tree->ClearSelection();
    tree->Items()->Clear();
    for (TCustomDataSource* source : SourcesOf(FEntity, false)) AddRow(source);
  } catch (...) {
    // EndUpdate has to match BeginUpdate on the failing path too, or the tree would stay in its
    // update state.
    tree->EndUpdate();
    throw;
  }
  tree->EndUpdate();
  UpdateActions();
}

TKRTreeItem* TDSListDialog::AddRow(TCustomDataSource* source) {
  auto* row = new TKRTreeItem(Tree());
  FillRow(row, source);
  return row;
}

// Serves new rows and the refresh after the properties dialog alike, so it sets every cell again
// and must not rely on the row being blank.
void TDSListDialog::FillRow(TKRTreeItem* row, TCustomDataSource* source) {
  ShowEntityOnControl(row, source, kShowAddr);
  row->GetTextContainer()->SetText(source->GetDisplayName());
  row->GetImageContainer()->SetImageAddr(source->GetIsList() ? "scroll" : "object");
  TKRItemValue* classValue = row->GetValue(1);
  // Cleared first, since a refreshed row may show a class its source no longer has.
  classValue->GetTextContainer()->SetText(std::string());
  classValue->GetImageContainer(0)->SetImage(nullptr);
  if (TOMType* type = source->GetOMClass()) {
    classValue->GetTextContainer()->SetText(EntityCaption(type));
    classValue->GetImageContainer(0)->SetImage(EntityIcon(type));
  }
  std::string masters;
  TDSMasterLinkList& links = source->MasterLinks();
  for (int i = 0; i < links.Count(); ++i) {
    TDSLink* link = links.GetLink(i);
    if (!masters.empty()) masters += ", ";
    // A link without a master still takes its place in the text: masters A and none give "A, [нет
    // источника]".
    TCustomDataSource* master = link ? link->Master() : nullptr;
    masters += master ? master->GetDisplayName() : std::string("[нет источника]");
  }
  row->GetValue(2)->GetTextContainer()->SetText(masters);
  row->Changed();
}

void TDSListDialog::UpdateActions() {
  TCustomDataSource* selected = SelectedDS();
  FAddAction->SetEnabled(FEntity != nullptr);
  FAddAction->SetCaption(selected ? plat::Format("Добавить относительно \"%s\"",
                                           {selected->GetDisplayName()})
                                  : std::string("Добавить"));
  FDeleteAction->SetEnabled(CanDelete(selected));
  FPropsAction->SetEnabled(selected != nullptr && ShowProps != nullptr);
}

void TDSListDialog::AddDataSource() {
  if (!FEntity) return;
  // Taken before the dialog opens: the selected row becomes the source the new one may be linked
  // to, and no selection means an unlinked source.
  TCustomDataSource* relative = SelectedDS();
  auto dialog = std::make_unique<TDSCreateDialog>();
  dialog->SetRelative(relative);
  PlaceBeside(dialog.get(), this, FAddButton);
  if (dialog->ShowModal() != mrOk) return;
  auto* source = dynamic_cast<TCustomDataSource*>(FEntity->AddDataSource(true));
  if (!source) return;
  try {
    source->BeginUpdate();
    // The inner try closes the update on failure before the outer one removes the source, so the
    // source is not destroyed in the middle of an update.
    try {
      if (const TOMTypeAddr* classAddr = dialog->NewClassAddr())
        source->SetClassAddr(std::make_unique<TOMTypeAddr>(*classAddr));
      source->SetName(dialog->NewName());
      source->SetIsList(dialog->NewIsList());
    } catch (...) {
      source->EndUpdate();
      throw;
    }
    source->EndUpdate();
    const TOMAttrAddr* link = dialog->LinkAttr();
    // The link is added after EndUpdate, when the new source already has its class and mode. It is
    // skipped when there is no relative source or the address no longer resolves.
    if (relative && TOMAddr::IsValid(link) && OMGlobal().AttrByAddr(*link)) {
      if (!source->AddMasterLink(relative, link, true))
        RaiseError("Связь через ссылку не создана");
    }
  } catch (...) {
    // A source that could not be completed is taken out of the entity and destroyed. Its row is
    // added only after this block, so the list needs no undoing.
    FEntity->ExtractDataSource(source).reset();
    throw;
  }
  // The new row becomes the selection, so the next add is offered relative to the source just
  // made.
  Tree()->SelectItem(AddRow(source));
  UpdateActions();
}

bool TDSListDialog::CanDelete(TCustomDataSource* source) const {
  if (!source || source->GetDeleteProtect()) return false;
  // The search starts at the directory's owner, not at the dialog's entity, because an entity
  // elsewhere under that owner may show the source.
  return !UsedByEntity(FEntity ? FEntity->FindDirectoryOwner() : nullptr, source);
}

void TDSListDialog::DeleteDataSource() {
  TCustomDataSource* source = SelectedDS();
  if (!CanDelete(source)) return;
  if (!AskYesNo(kDSDeleteCaption, kDSDeleteText, this)) return;
  // Fetched now, because clearing the selection below would leave no way to find the row.
  TKRCustomTreeItem* row = Tree()->FirstSelected();
  // The list also shows sources the entity does not own itself, so the entity that really holds
  // this one has to be found before it can be extracted.
  TCustomScenarioEntity* owner = OwnerOfSource(FEntity ? FEntity->FindDirectoryOwner() : nullptr,
                                               source);
  if (!owner) RaiseError("Источник данных не принадлежит компоненту формы");
  // The order matters: with the selection gone first, SelectedDS can no longer return the source
  // once it is freed. The source is destroyed next, and its row last.
  Tree()->ClearSelection();
  owner->ExtractDataSource(source).reset();
  delete row;
  UpdateActions();
}

void TDSListDialog::ShowProperties() {
  TCustomDataSource* source = SelectedDS();
  if (!source || !ShowProps) return;
  if (!ShowProps(source, FPropsAction->SourceObject())) return;
  // The name, class or links may have changed, so the row is filled again in place and stays
  // selected.
  if (auto* row = dynamic_cast<TKRTreeItem*>(Tree()->FirstSelected())) FillRow(row, source);
}

void ShowDSListDialog(TCustomScenarioEntity* entity, plat::TObject* parentControl,
                      const plat::TRect& near) {
  if (!entity) return;
  auto dialog = std::make_unique<TDSListDialog>();
  if (auto* parent = dynamic_cast<plat::TWinControl*>(parentControl)) {
    dialog->SetParent(parent);
  } else if (plat::TWinControl* main = DesignerMainParent()) {
    dialog->SetParent(main);
  }
  dialog->SetEntity(entity);
  plat::TPoint at{near.Left, near.Bottom};
  // The rectangle is in screen coordinates, while a dialog with a parent is placed in the
  // parent's. The parent therefore has to be set before this conversion.
  if (plat::TWinControl* parent = dialog->Parent()) at = parent->ScreenToClient(at);
  at = dialog->FitPointInParent(at, {dialog->Width(), dialog->Height()});
  dialog->SetBounds(at.X, at.Y, dialog->Width(), dialog->Height());
  dialog->ShowModal();
}

}  // namespace kr
