/*
 * Builds the property pages and modal dialogs that edit a tree label, an object list with its
 * fields, and the columns of the tree entity. The label page and the object-list page work on
 * values of their own, read in LoadValues and written back in ApplyValues. The field and column
 * pages instead change the item or entity directly, as soon as a nested dialog or question is
 * confirmed. Their rows keep raw pointers in Data to objects owned by the item or entity, so a row
 * must be gone before its object is freed. The Edit functions create a dialog, place it at a
 * target and report whether it ended with OK.
 */
#include "components/trees/tree_item_panels.h"

#include <utility>

#include "components/attr/dp_attr.h"
#include "components/base/components_services.h"
#include "components/data/ds_pickers.h"
#include "components/fields/ref_button.h"
#include "components/trees/tree_custom.h"
#include "data/facade/om_global.h"
#include "datasources/client/cl_data_source.h"
#include "foundation/base/errors.h"
#include "metadata/addr/om_addr.h"
#include "metadata/model/decl_type.h"
#include "platform/engine_services.h"
#include "platform/format.h"
#include "platform/gui/application.h"
#include "runtime/omui/entity_display.h"
#include "runtime/omui/om_dialogs.h"
#include "runtime/scenario/scenario_entity.h"
#include "storage/forms/form_load_options.h"
#include "ui/actions/kr_action.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/button.h"
#include "ui/controls/edit.h"
#include "ui/controls/text_container.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

// Parents a dialog to the main panel and places it at the target.
void PlaceDialog(TKRCustomDialog& dialog, TObject* target) {
  // Without a main form the dialog keeps whatever parent it has; only the target is set then.
  if (plat::TWinControl* main = plat::Application().MainForm) dialog.SetParent(main);
  dialog.SetTarget(target);
}

// A tool bar button and a menu item for each action, a separator before the last one.
void AddListActions(TKRToolBar* bar, TKRPopupMenu* menu, const std::vector<TKRAction*>& actions,
                    bool separateLast) {
  for (std::size_t i = 0; i < actions.size(); ++i) {
    // With four actions the separator comes at i = 3, just ahead of the fourth. The bar may be
    // nil, the menu may not: it is used without a test.
    if (separateLast && i + 1 == actions.size()) {
      if (bar) bar->AddSeparator();
      TKRMenuItem::CreateSeparator(menu);
    }
    if (bar) bar->AddActionButton(actions[i]);
    TKRMenuItem::CreateForAction(menu, actions[i]);
  }
}

}  // namespace

// --- Label ---------------------------------------------------------------------------------------

TDPLabelPropPanel::TDPLabelPropPanel(plat::TComponent* owner, TDPTreeItemLabel* label)
    : TKRPropPanelCustom(owner), FLabel(label) {
  SetCaption(kLabelPropsCaption);
  SetImageAddr("caption");
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, -1, -1);
  FText = LayoutAddEdit("Текст", ckLeft);
}

// A page made without a label stays blank, and ApplyValues then writes nothing.
void TDPLabelPropPanel::LoadValues() {
  if (FLabel) FText->SetTextSilently(FLabel->Text());
}

// The label changes only here; typing in the edit does not touch it.
void TDPLabelPropPanel::ApplyValues() {
  if (FLabel) FLabel->SetText(FText->Text().Text());
}

TDPLabelPropDialog::TDPLabelPropDialog(plat::TComponent* owner, TDPTreeItemLabel* label)
    : TKRTreePageDialog(owner) {
  GetCaption()->SetText(kLabelPropsCaption);
  GetIcon()->SetImageAddr("view");
  // The static cast relies on AddPage returning the very page the factory made, so the two types
  // must be changed together.
  FPage = static_cast<TDPLabelPropPanel*>(PageControl()->AddPage(
      [label](plat::TComponent* pageOwner) { return new TDPLabelPropPanel(pageOwner, label); },
      nullptr, std::string()));
}

// The dialog has no owner component, so the unique_ptr alone frees it. It keeps a pointer to the
// label, which must live until the modal loop ends.
bool EditLabelProps(TDPTreeItemLabel& label, TObject* target) {
  auto dialog = std::make_unique<TDPLabelPropDialog>(nullptr, &label);
  PlaceDialog(*dialog, target);
  return dialog->ShowModal() == mrOk;
}

// --- Object list ---------------------------------------------------------------------------------

TDPDSListPropPanel::TDPDSListPropPanel(plat::TComponent* owner, TDPTreeItemDSListCustom* list)
    : TKRPropPanelCustom(owner), FList(list) {
  SetCaption(kDSListPanelCaption);
  SetImageAddr("list");
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, -1, -1);
  FSource = LayoutAddCaptioned<TDSSelectCombo>("Источник данных", ckLeft);
  FRecursive = LayoutAddDataField("view", "Рекурсивная ссылка", ckLeft,
                                  [this](TObject*) { RecursiveButtonClicked(); });
  // An initially empty host; ResetOptions puts the options panel for the current source into it
  // and replaces that panel when the class changes.
  FOptionsHost = LayoutAddControl<TKRPanel>();
  FDelete = LayoutAddCheckBox("Разрешить удаление", nullptr);
  // Attached last, because SourceChanged works with FOptionsHost, which has to exist by then.
  FSource->OnDSChange = [this](TDSSelectCombo*, TCustomDataSource* source) {
    SourceChanged(source);
  };
}

// The handler captures this, so it is detached before the panel's members go; a late change from
// the combo would otherwise call into a half-destroyed page.
TDPDSListPropPanel::~TDPDSListPropPanel() { FSource->OnDSChange = nullptr; }

// Makes the source the shown one and rebuilds the edited options and their panel. Given options
// are cloned, so the originals stay as they are until ApplyValues; with nil, fresh options are
// made for the source's class, or none when there is no valid class address.
void TDPDSListPropPanel::ResetOptions(TClDataSource* source, const TFormLoadOptions* from) {
  FShownSource = source;
  // The old panel was made over the object in FOptions, so it has to go before FOptions is
  // replaced below.
  if (FOptionsPanel) {
    delete FOptionsPanel;
    FOptionsPanel = nullptr;
  }
  if (from) {
    FOptions = TFormLoadOptions::Clone(from);
  } else {
    const TOMTypeAddr* classAddr = source ? source->GetClassAddr() : nullptr;
    FOptions = TOMAddr::IsValid(classAddr)
                   ? TFormLoadOptions::CreateForType(classAddr, FacadeFormLoadTypes())
                   : nullptr;
  }
  // The panel comes from a service function that may be unset. The options are then still held and
  // written by ApplyValues, they just get no panel here.
  const auto& make = plat::ServicePart<TComponentsServices>().MakeFormOptionsPanel;
  if (make && FOptions) {
    FOptionsPanel = make(FOptionsHost, FOptions.get(), 3);
    if (FOptionsPanel) FOptionsPanel->SetParent(FOptionsHost);
  }
  FOptionsHost->SetEnabled(source != nullptr);
}

// Runs when the combo reports another choice. A source that is not a TClDataSource counts as none,
// which drops the options and disables their host.
void TDPDSListPropPanel::SourceChanged(TCustomDataSource* chosen) {
  auto* source = dynamic_cast<TClDataSource*>(chosen);
  // This also stops the call that LoadValues may cause by selecting a source, since FShownSource
  // is set to the same source beforehand.
  if (source == FShownSource) return;
  const TOMTypeAddr* oldClass = FShownSource ? FShownSource->GetClassAddr() : nullptr;
  const TOMTypeAddr* newClass = source ? source->GetClassAddr() : nullptr;
  // A source of the same class keeps the options being edited.
  if (source && oldClass && newClass && oldClass->IsEqualTo(*newClass) && FOptions) {
    FShownSource = source;
    FOptionsHost->SetEnabled(true);
    return;
  }
  // The options belong to a class, so edits made for the old class are discarded and the new class
  // starts from fresh ones.
  ResetOptions(source, nullptr);
}

// Offers the list sources of the entity's directory and shows the list's settings. Without an
// entity or a directory the combo gets an empty list, but the other settings are still loaded.
void TDPDSListPropPanel::LoadValues() {
  if (!FList) return;
  TDPTreeCustom* entity = FList->Entity();
  TScenarioDSDirectory* directory = entity ? entity->GetDirectory() : nullptr;
  TDSPickList sources;
  if (directory) {
    for (int i = 0; i < directory->DataSourceCount(); ++i) {
      auto* source = dynamic_cast<TCustomDataSource*>(directory->DataSourceAt(i));
      if (source && source->GetIsList()) sources.push_back(source);
    }
  }
  TClDataSource* current = FList->ResolveDataSource();
  FSource->SetDSList(sources);
  TCustomDataSource* shown = current;
  // A list with no source of its own gets the first one offered preselected, so applying the
  // untouched page takes that selection as the list's source.
  if (!shown && !sources.empty()) shown = sources.front();
  // The combo's own handler would replace the options being loaded.
  FShownSource = dynamic_cast<TClDataSource*>(shown);
  FSource->SelectDataSource(shown);
  // When the list has no stored options, ResetOptions makes new ones for the class of the source
  // shown.
  ResetOptions(FShownSource, FList->FormLoadOptions());
  // A copy, so clearing or choosing the attribute on the page leaves the list alone until
  // ApplyValues.
  FRecursiveRef = CloneOMAddr(FList->RecursiveRef());
  ShowRecursiveRef();
  FDelete->SetChecked(FList->DeleteEnabled());
}

void TDPDSListPropPanel::ApplyValues() {
  if (!FList) return;
  FList->SetDataSource(dynamic_cast<TClDataSource*>(FSource->GetSelectedDS()));
  // The options panel must write its controls into FOptions first; the clone on the next line
  // would otherwise carry the values from before the edit.
  if (FOptionsPanel) FOptionsPanel->ApplyValues();
  FList->SetFormLoadOptions(TFormLoadOptions::Clone(FOptions.get()));
  FList->SetDeleteEnabled(FDelete->Checked());
  // An address that is not valid is stored as nil, so the list holds either a valid reference or
  // none.
  FList->SetRecursiveRef(TOMAddr::IsValid(FRecursiveRef.get()) ? CloneOMAddr(FRecursiveRef.get())
                                                               : nullptr);
}

// Takes ownership of the address; nil clears the reference. The field and its button are redrawn
// in both cases.
void TDPDSListPropPanel::SetRecursiveRef(std::unique_ptr<TOMAttrAddr> address) {
  FRecursiveRef = std::move(address);
  ShowRecursiveRef();
}

// Shows the attribute's icon and caption, or an empty field. The button's look follows the same
// validity test that RecursiveButtonClicked uses, so the eraser appears exactly when a click would
// clear.
void TDPDSListPropPanel::ShowRecursiveRef() {
  const bool set = TOMAddr::IsValid(FRecursiveRef.get());
  if (set) {
    ShowEntityOnControl(FRecursive, const_cast<TOMAttrAddr*>(FRecursiveRef.get()), kShowIcon | kShowCaption);
  } else {
    FRecursive->Image().SetImage(nullptr);
    FRecursive->SetTextSilently(std::string());
  }
  if (TKRButton* button = FRecursive->GetButton()) {
    button->Image().SetImageAddr(set ? "eraser" : "view");
    button->SetHint(set ? "Очистить" : "Выбрать");
  }
}

// Collects the attributes that can link an object of the list to a parent in the same list. The
// class comes from the source selected in the combo, not from the one stored in the list, so a
// choice not yet applied counts. Without a valid, resolved class the answer is empty.
std::vector<TOMAttr*> TDPDSListPropPanel::RecursiveCandidates() const {
  std::vector<TOMAttr*> candidates;
  auto* source = dynamic_cast<TClDataSource*>(FSource->GetSelectedDS());
  const TOMTypeAddr* classAddr = source ? source->GetClassAddr() : nullptr;
  TOMType* type = TOMAddr::IsValid(classAddr) ? OMGlobal().TypeByAddr(*classAddr) : nullptr;
  if (!type || !type->Type) return candidates;
  TOMAttr* attr = nullptr;
  // NextAttr starts from nil and moves attr on in the loop condition, so the continue below cannot
  // stall the loop.
  while (type->NextAttr(attr)) {
    if (!attr->IsRelationOut() || !attr->ValueType || !attr->ValueType->Type) continue;
    // The direction of the test matters. For a list of class B descended from A, a relation to A
    // is a candidate, as it can point at a B; a relation to C, a descendant of B, is not.
    if (type->Type->ISA(attr->ValueType->Type)) candidates.push_back(attr);
  }
  return candidates;
}

// One button with two jobs: with a valid reference it clears it, otherwise it lets the user pick
// one of the candidates.
void TDPDSListPropPanel::RecursiveButtonClicked() {
  if (TOMAddr::IsValid(FRecursiveRef.get())) {
    SetRecursiveRef(nullptr);
    return;
  }
  std::vector<TObject*> entities;
  for (TOMAttr* attr : RecursiveCandidates()) entities.push_back(attr);
  auto dialog = std::make_unique<TOMSelectDialog>();
  dialog->GetCaption()->SetText(kRecursiveRefTitle);
  dialog->SetEntities(entities);
  PlaceDialog(*dialog, FRecursive->GetButton() ? static_cast<TObject*>(FRecursive->GetButton())
                                                : static_cast<TObject*>(FRecursive));
  if (dialog->ShowModal() != mrOk) return;
  auto* chosen = dynamic_cast<TOMAttrAddr*>(dialog->GetSelectedAddr());
  // Cloned, so the page's address does not depend on the dialog, which is freed on return. A
  // selection that is no attribute address leaves the reference unchanged.
  if (chosen) SetRecursiveRef(CloneOMAddr(chosen));
}

// --- Fields --------------------------------------------------------------------------------------

TDPFieldsPropPanel::TDPFieldsPropPanel(plat::TComponent* owner, TDPTreeItemCustom* item)
    : TKRListPropPanel(owner), FItem(item) {
  SetCaption(kFieldsPanelCaption);
  SetImageAddr("attribute");
  FAddText = TKRAction::Create(
      this, [this](TObject* sender) { AddTextField(sender); }, "caption", kAddTextFieldCaption,
      kAddTextFieldCaption, std::string());
  FAddImage = TKRAction::Create(
      this, [this](TObject*) { AddImageField(); }, "image", kAddImageFieldCaption,
      kAddImageFieldCaption, std::string());
  FProps = TKRAction::Create(
      this, [this](TObject* sender) { EditSelected(sender); }, "view", "Свойства", "Свойства",
      std::string());
  FDelete = TKRAction::Create(
      this, [this](TObject*) { DeleteSelected(); }, "res>cancel", "Удалить", "Удалить",
      std::string());
  FMenu = new TKRPopupMenu(this);
  // The bar and the menu share the same action objects, so enabling or disabling an action in
  // UpdateActionStates covers both.
  AddListActions(ToolBar(), FMenu, {FAddText, FAddImage, FProps, FDelete}, true);
  Tree()->SetPopupMenu(FMenu);
  Tree()->DblClickAction = FProps;
  Tree()->OnChange = [this](TObject*) { UpdateActionStates(); };
  UpdateActionStates();
}

// Data holds the pointer stored by AddRow; the cast is right only while every row of this tree is
// made there.
TDPItemField* TDPFieldsPropPanel::SelectedField() const {
  TKRCustomTreeItem* row = Tree()->FirstSelected();
  return row ? reinterpret_cast<TDPItemField*>(row->Data) : nullptr;
}

void TDPFieldsPropPanel::UpdateActionStates() {
  const bool selected = SelectedField() != nullptr;
  FProps->SetEnabled(selected);
  FDelete->SetEnabled(selected);
}

// The row does not own the field. Pass a field the item already holds, or the row would outlive
// its target.
void TDPFieldsPropPanel::AddRow(TDPItemField* field) {
  auto* row = new TKRTreeItem(Tree(), std::string(), field->GetCaption());
  row->Data = reinterpret_cast<std::intptr_t>(field);
}

void TDPFieldsPropPanel::Fill() {
  Tree()->Items()->Clear();
  if (!FItem) return;
  for (int i = 0; i < FItem->FieldCount(); ++i) AddRow(FItem->Field(i));
  UpdateActionStates();
}

void TDPFieldsPropPanel::LoadValues() { Fill(); }

// Prepares a field outside the item and adds it only once its dialog is confirmed; on cancel the
// unique_ptr frees it and the item has not changed.
void TDPFieldsPropPanel::AddTextField(TObject* target) {
  if (!FItem) return;
  auto field = std::make_unique<TDPTextField>();
  // Session and source go in before the part, because SetDataPart hands the field's current ones
  // to the part while it updates its context.
  field->SetSession(FItem->Session());
  field->SetDataSource(FItem->GetDataSource());
  field->SetDataPart(std::make_unique<TDPAttr>());
  if (!EditItemField(*field, target)) return;
  // Ownership moves to the item here, so the row must be built from the returned pointer; field is
  // empty from now on.
  TDPItemField* added = FItem->AddField(std::move(field));
  AddRow(added);
  // The new row was appended, so it is the last one: with three rows after adding, index 2 is
  // selected.
  Tree()->SelectItem(Tree()->Items()->GetItem(Tree()->Items()->Count() - 1));
  UpdateActionStates();
}

// The new field has no data part, so its row shows the plain caption "Картинка".
void TDPFieldsPropPanel::AddImageField() {
  if (!FItem) return;
  // The picture field has no dialog of its own: it joins the template as it is.
  auto field = std::make_unique<TDPImageField>();
  field->SetSession(FItem->Session());
  field->SetDataSource(FItem->GetDataSource());
  TDPItemField* added = FItem->AddField(std::move(field));
  AddRow(added);
  Tree()->SelectItem(Tree()->Items()->GetItem(Tree()->Items()->Count() - 1));
  UpdateActionStates();
}

// The dialog writes into the field itself, so after confirming only the row's caption needs
// refreshing, as it can depend on the chosen part.
void TDPFieldsPropPanel::EditSelected(TObject* target) {
  TDPItemField* field = SelectedField();
  if (!field || !EditItemField(*field, target)) return;
  if (auto* row = dynamic_cast<TKRTreeItem*>(Tree()->FirstSelected())) {
    row->GetTextContainer()->SetText(field->GetCaption());
  }
}

void TDPFieldsPropPanel::DeleteSelected() {
  TDPItemField* field = SelectedField();
  if (!field || !FItem) return;
  if (!AskYesNo("Удаление", kFieldDeleteQuestion, FDelete)) return;
  // The row goes before its field, so the tree never holds a pointer to a freed one. The extracted
  // field lives in removed until the method returns, after the action states have been updated.
  delete Tree()->FirstSelected();
  std::unique_ptr<TDPItemField> removed = FItem->ExtractField(field);
  UpdateActionStates();
}

// Both pages work on the same list object: the first on its source, options and recursive
// reference, the second on its fields.
TDPDSListPropDialog::TDPDSListPropDialog(plat::TComponent* owner, TDPTreeItemDSListCustom* list)
    : TKRTreePageDialog(owner) {
  GetCaption()->SetText(kDSListPropsDialogCaption);
  GetIcon()->SetImageAddr("view");
  FListPage = static_cast<TDPDSListPropPanel*>(PageControl()->AddPage(
      [list](plat::TComponent* pageOwner) { return new TDPDSListPropPanel(pageOwner, list); },
      nullptr, std::string()));
  FFieldsPage = static_cast<TDPFieldsPropPanel*>(PageControl()->AddPage(
      [list](plat::TComponent* pageOwner) { return new TDPFieldsPropPanel(pageOwner, list); },
      nullptr, std::string()));
}

// Fields added, edited or deleted on the second page reach the list at once, so an answer of false
// does not mean that the list is unchanged.
bool EditDSListProps(TDPTreeItemDSListCustom& list, TObject* target) {
  auto dialog = std::make_unique<TDPDSListPropDialog>(nullptr, &list);
  PlaceDialog(*dialog, target);
  return dialog->ShowModal() == mrOk;
}

// --- Columns -------------------------------------------------------------------------------------

TTreeColumnsPropPanel::TTreeColumnsPropPanel(plat::TComponent* owner) : TSEPropPanel(owner) {
  SetCaption(kColumnsPanelCaption);
  SetImageAddr("columns");
  FAdd = TKRAction::Create(
      this, [this](TObject* sender) { AddColumn(sender); }, "add", kAddColumnCaption,
      kAddColumnCaption, std::string());
  FProps = TKRAction::Create(
      this, [this](TObject* sender) { EditSelected(sender); }, "view", "Свойства", "Свойства",
      std::string());
  FDelete = TKRAction::Create(
      this, [this](TObject*) { DeleteSelected(); }, "delete", "Удалить", "Удалить",
      std::string());
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, 4, 4);
  TKRToolBar* bar = LayoutAddToolBar(false, bskSmallFlat, 0);
  FList = LayoutAddTree(true, std::string(), ckLeft);
  FMenu = new TKRPopupMenu(this);
  AddListActions(bar, FMenu, {FAdd, FProps, FDelete}, false);
  FList->SetPopupMenu(FMenu);
  FList->DblClickAction = FProps;
  FList->OnChange = [this](TObject*) { UpdateActionStates(); };
  // Nothing is selected yet, so this disables the properties and delete actions from the start. It
  // reads FList and must stay below its creation.
  UpdateActionStates();
}

// Nil when the page's entity is missing or of another kind; the list then stays empty, and adding
// and deleting do nothing.
TDPTreeCustom* TTreeColumnsPropPanel::TreeEntity() const {
  return dynamic_cast<TDPTreeCustom*>(Entity());
}

TDPTreeColumn* TTreeColumnsPropPanel::SelectedColumn() const {
  TKRCustomTreeItem* row = FList->FirstSelected();
  return row ? reinterpret_cast<TDPTreeColumn*>(row->Data) : nullptr;
}

void TTreeColumnsPropPanel::UpdateActionStates() {
  const bool selected = SelectedColumn() != nullptr;
  FProps->SetEnabled(selected);
  FDelete->SetEnabled(selected);
}

// A column without header text is shown by its position counted from 1: the row with index 2 reads
// "3". The row must already be in the tree, since the number comes from its index.
void TTreeColumnsPropPanel::ShowRow(TKRCustomTreeItem* row, TDPTreeColumn* column) {
  auto* item = dynamic_cast<TKRTreeItem*>(row);
  if (!item) return;
  std::string text = column->Text().Text();
  if (text.empty()) text = std::to_string(row->GetIndex() + 1);
  item->GetTextContainer()->SetText(text);
}

// Rebuilds the rows in column order, so a row's index matches the column's index in the entity.
void TTreeColumnsPropPanel::LoadValues() {
  FList->Items()->Clear();
  if (TDPTreeCustom* entity = TreeEntity()) {
    TDPTreeColumns& columns = entity->Columns();
    for (int i = 0; i < columns.Count(); ++i) {
      auto* row = new TKRTreeItem(FList);
      row->Data = reinterpret_cast<std::intptr_t>(columns.Column(i));
      ShowRow(row, columns.Column(i));
    }
  }
  UpdateActionStates();
}

// The column joins the entity only after its dialog is confirmed; a cancelled one is freed with
// the unique_ptr.
void TTreeColumnsPropPanel::AddColumn(TObject* target) {
  TDPTreeCustom* entity = TreeEntity();
  if (!entity) return;
  auto column = std::make_unique<TDPTreeColumn>();
  if (!EditTreeColumn(*column, target)) return;
  TDPTreeColumn* added = entity->Columns().AddColumn(std::move(column));
  auto* row = new TKRTreeItem(FList);
  row->Data = reinterpret_cast<std::intptr_t>(added);
  ShowRow(row, added);
  UpdateActionStates();
}

// The column is edited in place. Its row is shown again because the header text may have changed
// or become empty, which brings back the number.
void TTreeColumnsPropPanel::EditSelected(TObject* target) {
  TDPTreeColumn* column = SelectedColumn();
  if (!column || !EditTreeColumn(*column, target)) return;
  ShowRow(FList->FirstSelected(), column);
}

// Removes the selected column from the entity at once, after a question. Of three columns without
// text, shown as 1, 2 and 3, deleting the first leaves two rows that must be renumbered to 1 and
// 2.
void TTreeColumnsPropPanel::DeleteSelected() {
  TDPTreeCustom* entity = TreeEntity();
  TDPTreeColumn* column = SelectedColumn();
  if (!entity || !column) return;
  if (!AskYesNo("Удаление", kColumnDeleteQuestion, FDelete)) return;
  // The row's Data points at the column, so the row is deleted before the owning list lets the
  // column go.
  delete FList->FirstSelected();
  entity->Columns().Remove(column);
  // The positions shown for columns without a text follow.
  for (int i = 0; i < FList->Items()->Count(); ++i) {
    TKRCustomTreeItem* row = FList->Items()->GetItem(i);
    ShowRow(row, reinterpret_cast<TDPTreeColumn*>(row->Data));
  }
  UpdateActionStates();
}

// The Contains test lets this be called more than once without registering the class twice. The
// label, list and field pages are not registered here, as the dialogs above create them directly.
void RegisterTreeItemPanelClasses() {
  TClassList& list = StoredClassList();
  if (!list.Contains(&TTreeColumnsPropPanel::ClassInfo())) {
    list.RegisterClass(&TTreeColumnsPropPanel::ClassInfo());
  }
}

}  // namespace kr
