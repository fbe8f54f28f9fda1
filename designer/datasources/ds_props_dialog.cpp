/*
 * Edits one data source in a modal tree page dialog, together with its master links and its script
 * filter. LoadValues fills the controls and takes a clone of the attribute options; ApplyValues
 * first checks the class and the filter text, then writes the controls and the clone back. Master
 * links are not cloned: the link commands act on the data source's own links at once, and the tree
 * rows carry raw pointers to them. Two small dialogs choose the master and the reference of a
 * link. The script filter reaches the script editor through a one-file store mounted as a drive in
 * the dialog's own script context, so the editor, the context and the store must be torn down in
 * that order.
 */
#include "designer/datasources/ds_props_dialog.h"

#include <utility>

#include "data/facade/om_global.h"
#include "data/transactions/data_starter.h"
#include "data/transactions/transaction_engine.h"
#include "data/values/value_tree.h"
#include "datasources/base/data_source.h"
#include "datasources/base/ds_links.h"
#include "datasources/base/ds_options.h"
#include "datasources/client/cl_data_source.h"
#include "datasources/filters/ds_filter.h"
#include "designer/datasources/ds_dialogs.h"
#include "designer/datasources/ds_link_rules.h"
#include "designer/datasources/ds_sortings.h"
#include "designer/script/script_editor.h"
#include "designer_om/variables/dialog_looks.h"
#include "designer_om/variables/formula_panel.h"
#include "designer_om/variables/var_dialogs.h"
#include "foundation/base/errors.h"
#include "functionals/core/value_templates.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "runtime/omui/entity_display.h"
#include "runtime/omui/om_dialogs.h"
#include "runtime/omui/om_tree_managers.h"
#include "runtime/omui/packed_atom.h"
#include "script/core/script_context.h"
#include "script/script_root.h"
#include "storage/base/atom_value_base.h"
#include "storage/service/object_holders.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/panel.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

constexpr std::uint8_t kShowFull = kShowIcon | kShowCaption | kShowAddr;
// Used for a master data source in the link list, where icon and caption are shown without the
// address.
constexpr std::uint8_t kShowLook = kShowIcon | kShowCaption;
// The attributes an option may be made for.
constexpr std::uint32_t kOptionEntityMask = 1311888;

// The control a picker dialog is tied to: the field's button when it has one, otherwise the field
// itself.
TObject* PropsButtonOf(TKRData* field) {
  if (TKRButton* button = field->GetButton()) return button;
  return field;
}

void SetFieldButtonImage(TKRData* field, const char* imageAddr) {
  if (TKRButton* button = field->GetButton()) button->Image().SetImageAddr(imageAddr);
}

// A dialog this one opens stands in the same parent, next to the control that opened it.
void PlacePropsDialog(TKRCustomForm* dialog, TKRCustomForm* opener, TObject* control) {
  if (plat::TWinControl* parent = opener->Parent()) {
    dialog->SetParent(parent);
  } else {
    // An opener without a parent gives nothing to stand in, so the general designer placement is
    // used, with no control to place by. The target is set in both cases.
    PlaceDesignerDialog(dialog, nullptr);
  }
  dialog->SetTarget(control);
}

void FitPropsHeight(TKRPropDialog* form) {
  if (TKRFormClientPanel* client = form->ClientPanel()) {
    // The frame is what the form has around its client panel, and it stays as it was. With a form
    // 200 high, a client panel of 160 and a preferred height of 90, the frame is 40 and the form
    // becomes 130 high.
    const std::int32_t frame = form->Height() - client->Height();
    form->SetBounds(form->Left(), form->Top(), form->Width(),
                    frame + client->GetPreferredSize().cy);
  }
}

// Gives null for an invalid address, and callers also check the result of the lookup, so an
// address that leads to no attribute is treated like no address.
TOMAttr* OptionAttrOf(const TOMAttrAddr* address) {
  return TOMAddr::IsValid(address) ? OMGlobal().AttrByAddr(*address) : nullptr;
}

// "SelectAttrForDSLink" over the link attributes between the master and the slave; a copy of the
// choice, nil when none was made.
std::unique_ptr<TOMAttrAddr> ChooseLinkAttr(TKRCustomForm* opener, TObject* control,
                                            const TCustomDataSource* master,
                                            const TCustomDataSource* slave) {
  // The list holds the attribute addresses and the dialog gets bare pointers to them. It is
  // declared before the dialog and so is destroyed after it; keep that order.
  TLinkAttrList links;
  ListLinkAttrsBetween(master, slave, links);
  std::vector<TObject*> entities;
  for (const auto& link : links) entities.push_back(link.get());
  auto dialog = std::make_unique<TOMSelectDialog>();
  dialog->SetName("SelectAttrForDSLink");
  dialog->KeepState = true;
  SetDesignerDialogLooks(dialog.get(), "Укажите ссылку для связи", "");
  dialog->SetEntities(entities);
  PlacePropsDialog(dialog.get(), opener, control);
  if (dialog->ShowModal() != mrOk) return nullptr;
  // The selection is reached through the dialog, which is destroyed on return, so the caller gets
  // a copy of its own. A selection that is not an attribute address makes the cast give null and
  // counts as no choice.
  auto* chosen = dynamic_cast<TOMAttrAddr*>(dialog->GetSelectedAddr());
  return TOMAddr::IsValid(chosen) ? std::make_unique<TOMAttrAddr>(*chosen) : nullptr;
}

// The display template of an option's default: the attribute's display text when it is a value
// template; a caption (no bars) or a template that does not read shows the text as it is.
std::string OptionTemplate(const std::string& displayText) {
  if (displayText.find('|') == std::string::npos) return "*";
  try {
    // Called only to see whether it throws; its result is dropped. A text without a bar, such as
    // "Name", never gets here and gives "*", while a text with bars that reads well is returned
    // unchanged.
    MaskKind(displayText);
  } catch (const std::exception&) {
    return "*";
  }
  return displayText;
}

// The class choice with the shown class selected once the tree is filled.
class TPreselectedClassDialog : public TKRTypeHierarchySelectDialog {
 public:
  using TKRTypeHierarchySelectDialog::TKRTypeHierarchySelectDialog;
  // Borrowed, not copied: the address must stay alive and unchanged until LoadValues has run. Null
  // leaves the tree without a preselection.
  const TOMTypeAddr* Preselect = nullptr;
  void LoadValues() override {
    // The base call fills the tree; selecting before it would find no class to select.
    TKRTypeHierarchySelectDialog::LoadValues();
    if (Preselect) Manager()->SelectType(Preselect);
  }
};

}  // namespace

// --- TDSScriptFilterStore ----------------------------------------------------------------------

void TDSScriptFilterStore::List(std::string_view path, plat::TStringList& strings) {
  // Only the root, given as an empty path, has an entry. The name is listed without the leading
  // backslash that the other methods expect in the full path.
  if (path.empty()) strings.Add("script");
}

// No path counts as a folder, the root included.
bool TDSScriptFilterStore::FolderExists(std::string_view) { return false; }

// The set of files is fixed, so creating a folder and deleting anything are refused with an error.
void TDSScriptFilterStore::CreateFolder(std::string_view) { RaiseError(kBadVFSOperation); }

void TDSScriptFilterStore::Delete(std::string_view) { RaiseError(kBadVFSOperation); }

// The comparison is exact: "\script" matches, while "script" without the backslash or in another
// letter case does not.
bool TDSScriptFilterStore::FileExists(std::string_view path) { return path == kScriptFilterFile; }

void TDSScriptFilterStore::WriteFile(std::string_view path, PConstCell cell) {
  // Another path or a store without a data source is passed over in silence, unlike the refused
  // folder and delete operations.
  if (path != kScriptFilterFile || !FDataSource) return;
  // The text goes straight into the data source and not into a copy. A null cell clears the filter
  // to an empty text.
  FDataSource->SetScriptFilter(cell ? CellToString(cell) : std::string());
}

TCellHolder TDSScriptFilterStore::ReadFile(std::string_view path) {
  // A null holder tells that there is no such file. An existing but empty filter still gives a
  // cell made from the empty text.
  if (path != kScriptFilterFile || !FDataSource) return nullptr;
  return TCellHolder(StringToCell(FDataSource->GetScriptFilter()));
}

// --- TDSLinkCreateDialog -----------------------------------------------------------------------

TDSLinkCreateDialog::TDSLinkCreateDialog(plat::TComponent* owner) : TKRPropDialog(owner) {
  TLayoutSaver saver;
  LayoutBegin(PropClientPanel(), loVertical, -1, -1);
  FMasterField = LayoutAddDataField("view", "Источник данных", ckLeft,
                                    [this](TObject*) { PickMaster(); });
  // The field shows a chosen object, so typing is shut off and the value changes through the
  // button's handler.
  FMasterField->SetOptions(FMasterField->Options() | poReadOnly);
  FLinkField = LayoutAddDataField("view", "Ссылка", ckLeft, [this](TObject*) { PickLink(); });
  FLinkField->SetOptions(FLinkField->Options() | poReadOnly);
  SetBounds(Left(), Top(), 300, Height());
}

TDSLinkCreateDialog::~TDSLinkCreateDialog() = default;

void TDSLinkCreateDialog::SetLinkAttr(const TOMAttrAddr* address) {
  // The copy is made before the old address is released, so passing the address that is held now
  // also works.
  FLinkAttr = TOMAddr::IsValid(address) ? std::make_unique<TOMAttrAddr>(*address) : nullptr;
  if (FLinkAttr) {
    ShowEntityOnControl(FLinkField, FLinkAttr.get(), kShowFull);
  } else {
    ShowInField(FLinkField, nullptr);
  }
}

// Each call derives the reference anew, so a link picked by hand is replaced by the first one in
// the list even when the same master is chosen again. A null master leaves the list empty, which
// clears the reference and disables its field.
void TDSLinkCreateDialog::SetMaster(TCustomDataSource* master) {
  FMaster = master;
  ShowInField(FMasterField, master);
  TLinkAttrList links;
  if (master) ListLinkAttrsBetween(master, FSlave, links);
  // The list dies at the end of this method; SetLinkAttr takes a copy, so the bare pointer is
  // needed only during the call.
  SetLinkAttr(links.empty() ? nullptr : links.front().get());
  FLinkField->SetEnabled(FMaster != nullptr);
}

void TDSLinkCreateDialog::LoadValues() {
  TKRPropDialog::LoadValues();
  // This must be read before SetMaster below, which fills FMaster itself and would make an offered
  // candidate look like a master given by the caller.
  FPresetMaster = FMaster != nullptr;
  SetDesignerDialogLooks(this, FPresetMaster ? "Изменение связи" : "Создание связи",
                         FPresetMaster ? "ref16:::::view" : "ref16:::::new");
  FCandidates.clear();
  if (FSlave) ListMasterCandidatesOf(FSlave, FCandidates);
  // A master the caller gave stays; else the first candidate is offered.
  if (!FPresetMaster && !FCandidates.empty()) {
    SetMaster(FCandidates.front());
  } else {
    // The same master is set again to fill both fields and the link attribute. With no preset and
    // no candidates it is null, and the fields are shown empty.
    SetMaster(FMaster);
  }
  FitPropsHeight(this);
}

void TDSLinkCreateDialog::PickMaster() {
  auto dialog = std::make_unique<TDSSelectDialog>();
  // The selection dialog gets a pointer to the member list, so the candidates must not be rebuilt
  // while it is open.
  dialog->SetDSList(&FCandidates);
  PlacePropsDialog(dialog.get(), this, PropsButtonOf(FMasterField));
  dialog->SetBounds(dialog->Left(), dialog->Top(), 200, 200);
  // A cancelled choice leaves both the master and the link attribute as they were.
  if (dialog->ShowModal() != mrOk) return;
  if (TCustomDataSource* chosen = dialog->GetSelectedDS()) SetMaster(chosen);
}

void TDSLinkCreateDialog::PickLink() {
  // Link attributes are looked up between two classes, so without a master or without its class
  // there is nothing to offer.
  if (!FMaster || !FMaster->GetOMClass()) return;
  std::unique_ptr<TOMAttrAddr> chosen =
      ChooseLinkAttr(this, PropsButtonOf(FLinkField), FMaster, FSlave);
  if (chosen) SetLinkAttr(chosen.get());
}

// --- TDSLinkPropDialog -------------------------------------------------------------------------

TDSLinkPropDialog::TDSLinkPropDialog(plat::TComponent* owner) : TKRPropDialog(owner) {
  SetDesignerDialogLooks(this, "Свойства связи", "ref16:::::view");
  TLayoutSaver saver;
  LayoutBegin(PropClientPanel(), loVertical, -1, -1);
  FLinkField = LayoutAddDataField("view", "Ссылка", ckLeft, [this](TObject*) { PickLink(); });
  FLinkField->SetOptions(FLinkField->Options() | poReadOnly);
  SetBounds(Left(), Top(), 300, Height());
}

TDSLinkPropDialog::~TDSLinkPropDialog() = default;

// Changes only the dialog's own copy and the field; the link itself is written in ApplyValues, so
// a cancelled dialog leaves it alone.
void TDSLinkPropDialog::SetShownAttr(const TOMAttrAddr* address) {
  FShown = TOMAddr::IsValid(address) ? std::make_unique<TOMAttrAddr>(*address) : nullptr;
  if (FShown) {
    ShowEntityOnControl(FLinkField, FShown.get(), kShowFull);
  } else {
    ShowInField(FLinkField, nullptr);
  }
}

void TDSLinkPropDialog::LoadValues() {
  TKRPropDialog::LoadValues();
  SetShownAttr(FLink ? FLink->GetMasterRefAddr() : nullptr);
  FitPropsHeight(this);
}

void TDSLinkPropDialog::PickLink() {
  if (!FLink) return;
  std::unique_ptr<TOMAttrAddr> chosen =
      ChooseLinkAttr(this, PropsButtonOf(FLinkField), FLink->Master(), FLink->Slave());
  if (chosen) SetShownAttr(chosen.get());
}

void TDSLinkPropDialog::ApplyValues() {
  TKRPropDialog::ApplyValues();
  if (!FLink) return;
  std::unique_ptr<TOMAttrAddr> slave;
  // The slave's side is derived from the master's: if the shown attribute has an opposite, the
  // opposite's address becomes the slave reference and takes over the element of the shown
  // address. If the attribute is not found or has no opposite, the slave reference is set to null,
  // so no stale one from the former choice remains.
  if (TOMAttr* attr = OptionAttrOf(FShown.get())) {
    if (TOMAttr* opposite = attr->OppositeAttr()) {
      slave = opposite->AttrAddr();
      if (slave) slave->SetElem(FShown->Elem);
    }
  }
  // The link gets a clone because the dialog keeps its own address for showing.
  FLink->SetMasterRefAddr(CloneOMAddr(FShown.get()));
  FLink->SetSlaveRefAddr(std::move(slave));
}

// --- TDSPropsDialog ----------------------------------------------------------------------------

TDSPropsDialog::TDSPropsDialog(plat::TComponent* owner) : TKRTreePageDialog(owner) {
  KeepState = true;
  SetDesignerDialogLooks(this, kDSPropsCaption, "ds");
  SetButtons(dbOk | dbApply | dbCancel);
  BuildMainPages();
  FObjectListPage = PageControl()->AddPage<TDSObjectListPropPanel>();
  BuildOptionsPage();
  BuildLinksPage();
  FVarsPage = PageControl()->AddPage<TVarListPanel>(nullptr, "Список переменных");
  FVarsPage->Mode = vlmLocal;
  FVarsPage->SetToolBarSide(2);
  BuildFilterPages();
  SetBounds(Left(), Top(), 500, Height());
}

TDSPropsDialog::~TDSPropsDialog() {
  // The stored bounds are written while the dialog's own parts still stand; the script editor
  // goes before the store and the context it reads.
  BeforeDestruction();
  // The handlers capture this dialog and reach into members such as FOptions, which are destroyed
  // before the base class takes its controls down. Clearing them first keeps a late change event
  // from running into freed data.
  FDefault->OnChange = nullptr;
  FRequired->OnChange = nullptr;
  FNoLinkInit->OnChange = nullptr;
  FOptionList->OnChange = nullptr;
  FLinkList->OnChange = nullptr;
  // Deleted by hand, ahead of the page it was laid out on, because that page goes only with the
  // base class, after the context is gone.
  delete FScriptEditor;
  FScriptEditor = nullptr;
  // The context holds the drive root, and the root has a bare pointer to the store, so the context
  // goes first.
  FContext.reset();
  FStore.reset();
}

void TDSPropsDialog::BuildMainPages() {
  TLayoutSaver saver;
  FMainPage = PageControl()->AddPanelPage("Основные", "object", nullptr);
  LayoutBegin(FMainPage, loVertical, -1, -1);
  FName = LayoutAddEdit("Имя", ckTop);
  FClass = LayoutAddDataField("view", "Класс", ckTop, [this](TObject*) { PickClass(); });
  FClass->SetOptions(FClass->Options() | poReadOnly);
  FIsList = LayoutAddCheckBox("Списковый", nullptr);
  FCreateString =
      LayoutAddEdit("Строка, отображаемая в меню для создания нового объекта", ckLeft);
  LayoutNewSubLayout();

  FExtraPage = PageControl()->AddPanelPage("Дополнительные", "execution", nullptr);
  LayoutBegin(FExtraPage, loVertical, -1, -1);
  FDependModify = LayoutAddCheckBox("Модификация в контексте модификации мастера", nullptr);
  FForceApply = LayoutAddCheckBox(
      "Применять модификацию в управляющих источниках\rпри начале собственной модификации",
      nullptr);
  FAutoApply = LayoutAddComboBox("Автоприменение", ckTop, nullptr);
  // LoadValues selects an item by using the mode's numeric value as the index, while ApplyValues
  // reads the mode from the item's data. The items must therefore stand in the order of the enum's
  // values; a mode inserted out of order would be shown as another one.
  FAutoApply->AddItem("Выключено", "", aamOff);
  FAutoApply->AddItem("Применение", "", aamApply);
  FAutoApply->AddItem("Применение и закрытие", "", aamApplyAndClose);
  FCreateAutoApply = LayoutAddCheckBox("Автоприменение после создания", nullptr);
  // One button both picks and clears the reference; ShowRecursiveRef switches its image to match.
  FRecursiveRef = LayoutAddDataField("view", "Рекурсивная ссылка для отчетов", ckLeft,
                                     [this](TObject*) { RecursiveRefClicked(); });
  FRecursiveRef->SetOptions(FRecursiveRef->Options() | poReadOnly);
  LayoutNewSubLayout();
}

void TDSPropsDialog::BuildOptionsPage() {
  FAddOption = TKRAction::Create(
      this, [this](TObject*) { AddOption(); }, "add", "Добавить настройку для атрибута",
      "Добавить настройку для атрибута", "");
  FDeleteOption = TKRAction::Create(
      this, [this](TObject*) { DeleteOption(); }, "delete", "Удалить настройку для атрибута",
      "Удалить настройку для атрибута", "");
  TLayoutSaver saver;
  FOptionsPage = PageControl()->AddPanelPage("Доп. настройка атрибутов", "attribute", nullptr);
  LayoutBegin(FOptionsPage, loVertical, -1, -1);
  TKRToolBar* bar = LayoutAddToolBar(false, 0, -1);
  bar->AddActionButton(FAddOption);
  bar->AddActionButton(FDeleteOption);
  FOptionList = LayoutAddTree(true, "Атрибуты", ckTop);
  LayoutAddSpacer(true);
  FDefault = LayoutAddEdit("Значение по умолчанию", ckTop);
  FRequired = LayoutAddCheckBox("Значение должно быть\rинициализировано", nullptr);
  FNoLinkInit = LayoutAddCheckBox("Запретить инициализацию по связи источников", nullptr);
  // The handlers are attached after all detail controls exist, since ShowOptionDetail touches each
  // of them as soon as the selection changes.
  FOptionList->OnChange = [this](TObject*) {
    ShowOptionDetail();
    UpdateOptionActions();
  };
  FDefault->OnChange = [this](TObject*) { DefaultTextChanged(); };
  FRequired->OnChange = [this](TObject*) { RequiredChanged(); };
  FNoLinkInit->OnChange = [this](TObject*) { NoLinkInitChanged(); };
}

void TDSPropsDialog::BuildLinksPage() {
  FAddLink = TKRAction::Create(
      this, [this](TObject*) { AddLink(); }, "add", "Добавить зависимость",
      "Добавить зависимость", "");
  FDeleteLink = TKRAction::Create(
      this, [this](TObject*) { DeleteLink(); }, "delete", "Удалить зависимость",
      "Удалить зависимость", "");
  FLinkProps = TKRAction::Create(
      this, [this](TObject*) { EditLink(); }, "view", "Свойства зависимость",
      "Свойства зависимость", "");
  TLayoutSaver saver;
  FLinksPage = PageControl()->AddPanelPage("Зависимости", "ref16", nullptr);
  LayoutBegin(FLinksPage, loVertical, -1, -1);
  TKRToolBar* bar = LayoutAddToolBar(false, 0, -1);
  // Kept because the dialog for a new link opens next to this button.
  FAddLinkButton = bar->AddActionButton(FAddLink);
  bar->AddActionButton(FDeleteLink);
  bar->AddSeparator();
  bar->AddActionButton(FLinkProps);
  FLinkList = LayoutAddTree(true, "", ckTop);
  // FillLinkRow reaches these columns by position: the row itself is the source, value 1 the
  // reference, value 2 the information. Reordering the columns means changing it too.
  FLinkList->AddColumn("Источник данных", "ds", 150);
  FLinkList->AddColumn("Ссылка", "ref16", 150);
  FLinkList->AddColumn("Информация", "res>info", 400);
  FLinkList->SetColumnsVisible(true);
  auto* menu = new TKRPopupMenu(this);
  TKRMenuItem::CreateForAction(menu, FAddLink);
  TKRMenuItem::CreateForAction(menu, FDeleteLink);
  TKRMenuItem::CreateSeparator(menu);
  TKRMenuItem::CreateForAction(menu, FLinkProps);
  FLinkList->SetPopupMenu(menu);
  // A double click runs the same action as the button and the menu item, so its enabled state is
  // kept in one place.
  FLinkList->DblClickAction = FLinkProps;
  FLinkList->OnChange = [this](TObject*) { UpdateLinkActions(); };
}

void TDSPropsDialog::BuildFilterPages() {
  TLayoutSaver saver;
  FFilterPage = PageControl()->AddPanelPage("Фильтр", "filter", nullptr);
  LayoutBegin(FFilterPage, loVertical, -1, -1);
  FFilterUsed = LayoutAddCheckBox("Использовать фильтр", nullptr);
  FFilterPanel = LayoutAddCaptioned<TFormulaTextPanel>("Значение фильтра", ckTop);
  FFilterPanel->SetVertPolicy(spStretch);

  FScriptPage = PageControl()->AddPanelPage("Скриптовый фильтр", "filter", nullptr);
  LayoutBegin(FScriptPage, loVertical, 0, 0);
  FScriptEditor = LayoutAddControl<TScriptEditor>();
  FScriptEditor->SetHorzPolicy(spStretch);
  FScriptEditor->SetVertPolicy(spStretch);
}

// Null for a data source of another kind. The callers then skip what only a client data source
// has: auto-apply, the creation string, the filter text, the object list page and link deletion.
TClDataSource* TDSPropsDialog::ClSource() const {
  return dynamic_cast<TClDataSource*>(FDataSource);
}

const TOMTypeAddr* TDSPropsDialog::ShownClass() const { return FShownClass.get(); }

// Shows a class without writing it; the data source takes it over in ApplyValues. As in the other
// setters here, a copy of the address is held.
void TDSPropsDialog::ShowClass(const TOMTypeAddr* address) {
  FShownClass = TOMAddr::IsValid(address) ? std::make_unique<TOMTypeAddr>(*address) : nullptr;
  if (FShownClass) {
    ShowEntityOnControl(FClass, FShownClass.get(), kShowFull);
  } else {
    ShowInField(FClass, nullptr);
  }
}

const TOMAttrAddr* TDSPropsDialog::ShownRecursiveRef() const { return FShownRecursiveRef.get(); }

void TDSPropsDialog::ShowRecursiveRef(const TOMAttrAddr* address) {
  FShownRecursiveRef =
      TOMAddr::IsValid(address) ? std::make_unique<TOMAttrAddr>(*address) : nullptr;
  if (FShownRecursiveRef) {
    ShowEntityOnControl(FRecursiveRef, FShownRecursiveRef.get(), kShowFull);
  } else {
    ShowInField(FRecursiveRef, nullptr);
  }
  // The image tells what the next click does: the eraser clears a shown reference, the view image
  // opens the choice.
  SetFieldButtonImage(FRecursiveRef, FShownRecursiveRef ? "eraser" : "view");
}

// A row keeps its object as an integer in Data, zero meaning none. The cast cannot check the type,
// so pass only rows of the option list here and only rows of the link list to RowLink.
TDSAttrOption* TDSPropsDialog::RowOption(TKRCustomTreeItem* row) {
  return row && row->Data ? reinterpret_cast<TDSAttrOption*>(row->Data) : nullptr;
}

TDSLink* TDSPropsDialog::RowLink(TKRCustomTreeItem* row) {
  return row && row->Data ? reinterpret_cast<TDSLink*>(row->Data) : nullptr;
}

// A linear search by pointer, used to find a row again after a modal dialog instead of holding on
// to a row pointer.
TKRTreeItem* TDSPropsDialog::LinkRow(TDSLink* link) const {
  TKRTreeItemList* rows = FLinkList->Items();
  for (int i = 0; i < rows->Count(); ++i) {
    if (RowLink(rows->GetItem(i)) == link) return dynamic_cast<TKRTreeItem*>(rows->GetItem(i));
  }
  return nullptr;
}

void TDSPropsDialog::EnsureScriptContext() {
  // Built at the first load and kept for later ones, so the editor goes on working with the same
  // context.
  if (FContext) return;
  FStore = std::make_unique<TDSScriptFilterStore>(FDataSource);
  FContext = std::make_unique<TContext>(RootScriptContext());
  auto root = std::make_unique<TVFSRoot>();
  // The "om" drive is there only while a transaction engine is started and has a local file
  // system; the "ds" drive is mounted in any case, because the filter is opened from it.
  if (TTransactionEngine* engine = GetStartedTransactionEngine()) {
    if (TVFSLocal* om = engine->VFSLocal()) root->AddDrive("om", om);
  }
  root->AddDrive("ds", FStore.get());
  // The root passes into the shared object held by the context. The store on its "ds" drive stays
  // owned by the dialog.
  FContext->SetItem("filestore", std::make_unique<TSharedObj>(root.release()), true);
}

void TDSPropsDialog::LoadValues() {
  if (!FDataSource) {
    TKRTreePageDialog::LoadValues();
    return;
  }
  TClDataSource* cl = ClSource();
  FObjectListPage->SetDataSource(cl);
  if (cl) FObjectListPage->LoadValues();
  // The page belongs to client data sources in list mode. ApplyValues asks for this visibility
  // again, so a hidden page is not written back.
  PageControl()->SetPageVisible(FObjectListPage, cl && cl->GetIsList());

  FName->SetTextSilently(FDataSource->GetName());
  ShowClass(FDataSource->GetClassAddr());
  FDependModify->SetChecked(FDataSource->GetDependModify());
  FForceApply->SetChecked(FDataSource->GetForceMasterModifyApply());
  // The mode's number serves as the item index; -1 leaves nothing selected, and ApplyValues then
  // writes no mode.
  FAutoApply->SetItemIndex(cl ? static_cast<int>(cl->AutoApplyMode()) : -1);
  FCreateAutoApply->SetChecked(cl && cl->CreateAutoApply());
  // The rows point into the copy: they go before it is replaced.
  FOptionList->ClearSelection();
  FOptionList->Items()->Clear();
  // Option edits go into this clone and reach the data source only through Assign in ApplyValues,
  // so cancelling drops them.
  FOptions = FDataSource->AttrOptions().Clone();
  // A set without a class takes the data source's one, which AddOption also requires before it
  // adds anything.
  if (!FOptions->ClassAddr()) FOptions->SetClass(FDataSource->GetClassAddr());
  FCreateString->SetTextSilently(cl ? cl->ObjCreateString() : std::string());
  ShowRecursiveRef(FDataSource->GetRecursiveRef());
  FIsList->SetChecked(FDataSource->GetIsList());

  FillLinks();
  UpdateLinkActions();
  FillOptions();
  // The refilled list has no selected row, so the detail controls are cleared and disabled
  // explicitly here.
  ShowOptionDetail();
  UpdateOptionActions();

  FVarsPage->SetVarList(&FDataSource->Vars());
  FFilterPanel->SetDataSource(FDataSource);
  FFilterPanel->SetText(cl ? cl->GetUserFilterText() : std::string());
  FFilterUsed->SetChecked(FDataSource->GetUserFilterUsed());

  EnsureScriptContext();
  TOMType* type = FDataSource->GetOMClass();
  // The class and the context must be in place before the editor loads and opens the file, because
  // the path with the "ds" drive is resolved through that context.
  FScriptEditor->ClassEntity = type ? type->Type : nullptr;
  FScriptEditor->ScriptContext = FContext.get();
  FScriptEditor->LoadValues();
  FScriptEditor->OpenScriptFile(kScriptFilterPath);

  TKRTreePageDialog::LoadValues();
}

void TDSPropsDialog::CheckBeforeWrite() {
  const TOMTypeAddr* shown = ShownClass();
  if (!shown) RaiseError(kNoClassGiven);
  // The filter text is written only to a client data source, so for other kinds the class check is
  // enough.
  if (!ClSource()) return;
  // The text is parsed as the data source will parse it once the shown class is written; the
  // variables page has written its changes into the data source's list already.
  TDSFilter filter;
  // The class shown in the dialog is used and not the one still stored. If the user changes class
  // A to B and filters by an attribute of B, the text must be read against B, or a good filter
  // would be refused.
  filter.SetContextClass(std::make_unique<TOMTypeAddr>(shown->IDT));
  filter.SetVarList(&FDataSource->Vars());
  filter.SetText(FFilterPanel->GetText());
}

void TDSPropsDialog::ApplyValues() {
  if (!FDataSource) return TKRTreePageDialog::ApplyValues();
  // A refused class or filter must leave the data source as it was, so both are checked before
  // anything is written.
  CheckBeforeWrite();
  TKRTreePageDialog::ApplyValues();
  // The script text goes through the store into the data source, so this too has to come after the
  // checks.
  FScriptEditor->ApplyValues();
  TClDataSource* cl = ClSource();
  FDataSource->SetName(FName->Text().Text());
  // The shown class cannot be null here, as CheckBeforeWrite has raised an error in that case.
  FDataSource->SetClassAddr(std::make_unique<TOMTypeAddr>(*ShownClass()));
  FDataSource->SetDependModify(FDependModify->Checked());
  FDataSource->SetForceMasterModifyApply(FForceApply->Checked());
  FDataSource->SetIsList(FIsList->Checked());
  // Written after the class, since the text is parsed in the context of the data source's class.
  if (cl) cl->SetUserFilterText(FFilterPanel->GetText());
  FDataSource->SetUserFilterUsed(FFilterUsed->Checked());
  if (cl) {
    const TKRTreeItem* mode = FAutoApply->Selected();
    if (mode) cl->SetAutoApplyMode(static_cast<TAutoApplyMode>(mode->Data));
    cl->SetCreateAutoApply(FCreateAutoApply->Checked());
  }
  if (FOptions) {
    // The contents are copied, so the dialog keeps its own set and the option rows still point to
    // living objects after the write.
    FDataSource->AttrOptions().Assign(*FOptions);
    FDataSource->FlushAttrOptions();
  }
  if (cl) cl->SetObjCreateString(FCreateString->Text().Text());
  FDataSource->SetRecursiveRef(CloneOMAddr(ShownRecursiveRef()));
  if (cl && PageControl()->IsPageVisible(FObjectListPage)) FObjectListPage->ApplyValues();
}

// --- Class and recursive reference ---

void TDSPropsDialog::PickClass() {
  auto dialog = std::make_unique<TPreselectedClassDialog>();
  // The shown address is only lent to the dialog; it is replaced by ShowClass below, after the
  // modal loop has ended.
  dialog->Preselect = ShownClass();
  PlacePropsDialog(dialog.get(), this, PropsButtonOf(FClass));
  if (dialog->ShowModal() != mrOk) return;
  TOMTypeAddr* chosen = dialog->GetSelectedType();
  if (TOMAddr::IsValid(chosen)) ShowClass(chosen);
}

void TDSPropsDialog::RecursiveRefClicked() {
  TOMType* type = FDataSource ? FDataSource->GetOMClass() : nullptr;
  if (!type) return;
  // With a reference shown the click only clears it, and a second click is needed to choose
  // another.
  if (ShownRecursiveRef()) {
    ShowRecursiveRef(nullptr);
    return;
  }
  std::vector<std::unique_ptr<TOMAttrAddr>> addresses;
  TOMAttr* attr = nullptr;
  while (type->NextAttr(attr)) {
    // Only relations whose opposite attribute lies in the same class are offered, because a
    // recursive reference has to lead from an object to others of its own class.
    if (attr->IsRelationIn() && attr->OppositeInSameType()) {
      if (auto address = attr->AttrAddr()) addresses.push_back(std::move(address));
    }
  }
  std::vector<TObject*> entities;
  // The dialog gets bare pointers; the addresses are declared before it and so outlive it.
  for (const auto& address : addresses) entities.push_back(address.get());
  auto dialog = std::make_unique<TOMSelectDialog>();
  dialog->SetEntities(entities);
  PlacePropsDialog(dialog.get(), this, PropsButtonOf(FRecursiveRef));
  if (dialog->ShowModal() != mrOk) return;
  auto* chosen = dynamic_cast<TOMAttrAddr*>(dialog->GetSelectedAddr());
  if (TOMAddr::IsValid(chosen)) ShowRecursiveRef(chosen);
}

// --- Master links ---

void TDSPropsDialog::FillLinkRow(TKRTreeItem* row, TDSLink* link) {
  // The method serves new rows and rows being refreshed, so it sets every column, also when the
  // master or the reference is missing. Otherwise an old text or icon would stay.
  row->Data = reinterpret_cast<std::intptr_t>(link);
  TCustomDataSource* master = link->Master();
  row->GetTextContainer()->SetText(master ? master->GetDisplayName() : std::string());
  row->GetImageContainer()->SetImage(master ? master->GetClassIcon() : nullptr);
  if (master) ShowEntityOnControl(row, master, kShowLook);
  TKRItemValue* ref = row->GetValue(1);
  const TOMAttrAddr* address = link->GetMasterRefAddr();
  // The display functions take a non-const object; the cast is only for showing it.
  TObject* shown = TOMAddr::IsValid(address) ? const_cast<TOMAttrAddr*>(address) : nullptr;
  ref->GetTextContainer()->SetText(shown ? EntityCaption(shown) : std::string());
  ref->GetImageContainer(0)->SetImage(shown ? EntityIcon(shown) : nullptr);
  row->GetValue(2)->GetTextContainer()->SetText(link->StateText());
  row->Changed();
}

void TDSPropsDialog::FillLinks() {
  FLinkList->BeginUpdate();
  try {
    // The selection is dropped before the rows are destroyed, so that nothing refers to a freed
    // row.
    FLinkList->ClearSelection();
    FLinkList->Items()->Clear();
    TDSMasterLinkList& links = FDataSource->MasterLinks();
    for (int i = 0; i < links.Count(); ++i) {
      if (TDSLink* link = links.GetLink(i)) FillLinkRow(new TKRTreeItem(FLinkList), link);
    }
  } catch (...) {
    // BeginUpdate must be paired with EndUpdate also when filling a row throws; otherwise the tree
    // would stay in its update state.
    FLinkList->EndUpdate();
    throw;
  }
  FLinkList->EndUpdate();
}

void TDSPropsDialog::UpdateLinkActions() {
  TDSLink* link = RowLink(FLinkList->FirstSelected());
  // Only a link with a static master may be edited or deleted. With no row selected the link is
  // null, so both actions are off while adding stays available.
  const bool fixed = link && link->HasStaticMaster();
  FAddLink->SetEnabled(FDataSource != nullptr);
  FDeleteLink->SetEnabled(fixed && ClSource() != nullptr);
  FLinkProps->SetEnabled(fixed);
}

void TDSPropsDialog::AddLink() {
  if (!FDataSource) return;
  auto dialog = std::make_unique<TDSLinkCreateDialog>();
  dialog->SetSlave(FDataSource);
  PlacePropsDialog(dialog.get(), this, FAddLinkButton);
  if (dialog->ShowModal() != mrOk || !dialog->Master()) return;
  // The link is added to the data source at once, not when the properties dialog is applied. The
  // attribute address belongs to the creation dialog, which therefore has to live until this call
  // is over.
  TDSLink* link = FDataSource->AddMasterLink(dialog->Master(), dialog->LinkAttr(), true);
  if (!link) return;
  auto* row = new TKRTreeItem(FLinkList);
  FillLinkRow(row, link);
  UpdateLinkActions();
}

void TDSPropsDialog::DeleteLink() {
  TKRCustomTreeItem* row = FLinkList->FirstSelected();
  TDSLink* link = RowLink(row);
  TClDataSource* cl = ClSource();
  // The action's enabled state covers the same conditions, but the method is public and can be
  // called directly, so it checks them itself.
  if (!link || !link->HasStaticMaster() || !cl) return;
  FLinkList->ClearSelection();
  // The row goes before the link because its Data points to it, and the selection was cleared
  // before that so the change handler cannot read a deleted row.
  delete row;
  cl->DeleteMasterLink(link);
  UpdateLinkActions();
}

void TDSPropsDialog::EditLink() {
  TDSLink* link = RowLink(FLinkList->FirstSelected());
  if (!link || !link->HasStaticMaster()) return;
  auto dialog = std::make_unique<TDSLinkPropDialog>();
  dialog->SetLink(link);
  PlacePropsDialog(dialog.get(), this, FLinkProps->SourceObject());
  dialog->ShowModal();
  // The row is refreshed whatever the dialog's result was, and it is looked up anew because the
  // list may have been refilled while the dialog was open.
  if (TKRTreeItem* row = LinkRow(link)) FillLinkRow(row, link);
}

// --- Attribute options ---

void TDSPropsDialog::FillOptions() {
  FOptionList->BeginUpdate();
  FOptionList->ClearSelection();
  FOptionList->Items()->Clear();
  // A missing option set gives an empty list. The rows point into FOptions, so they must be
  // rebuilt whenever that set is replaced.
  for (int i = 0; FOptions && i < FOptions->GetCount(); ++i) {
    TDSAttrOption* option = FOptions->GetOption(i);
    auto* row = new TKRTreeItem(FOptionList);
    if (const TOMAttrAddr* address = option->AttrAddr())
      ShowEntityOnControl(row, const_cast<TOMAttrAddr*>(address), kShowFull);
    row->Data = reinterpret_cast<std::intptr_t>(option);
  }
  FOptionList->EndUpdate();
}

void TDSPropsDialog::UpdateOptionActions() {
  FAddOption->SetEnabled(FDataSource && FDataSource->GetOMClass());
  FDeleteOption->SetEnabled(RowOption(FOptionList->FirstSelected()) != nullptr);
}

void TDSPropsDialog::ShowOptionDetail() {
  TDSAttrOption* option = RowOption(FOptionList->FirstSelected());
  // While the controls are being filled their change handlers must not write back into the option.
  // The former value is restored rather than set to false, so a nested call does not lift the
  // guard of the outer one.
  const bool was = FFillingDetail;
  FFillingDetail = true;
  try {
    if (!option) {
      FDefault->Text().DisplayTemplate = "*";
      FDefault->SetTextSilently(std::string());
      FDefault->SetEnabled(false);
      FRequired->SetChecked(false);
      FRequired->SetEnabled(false);
      FNoLinkInit->SetEnabled(false);
    } else {
      FDefault->SetEnabled(true);
      FRequired->SetEnabled(true);
      FNoLinkInit->SetEnabled(true);
      TOMAttr* attr = OptionAttrOf(option->AttrAddr());
      const std::string display = attr ? attr->GetDisplayText() : std::string();
      // The template is set before the text, because the formatted text below is laid out by it.
      FDefault->Text().DisplayTemplate = OptionTemplate(display);
      const TAtomValue* value = option->DefValue();
      if (!value || TAtomValue::IsEmptyOrDefault(value)) {
        FDefault->SetTextSilently(std::string());
      } else {
        try {
          FDefault->SetFormattedTextSilently(value->GetText());
        } catch (const std::exception&) {
          // A value that does not fit the template is shown as plain text instead of failing the
          // whole display.
          FDefault->SetTextSilently(value->GetText());
        }
      }
      FRequired->SetChecked(option->Required());
      FNoLinkInit->SetChecked(option->NoLinkInit());
    }
  } catch (...) {
    FFillingDetail = was;
    throw;
  }
  FFillingDetail = was;
}

void TDSPropsDialog::DefaultTextChanged() {
  if (FFillingDetail) return;
  TDSAttrOption* option = RowOption(FOptionList->FirstSelected());
  if (!option) return;
  // The characters added by the display template are taken out, so only what belongs to the value
  // is parsed.
  const std::string text = FDefault->Text().GetUnformattedText();
  if (text.empty()) {
    // An emptied text leaves the attribute without a default.
    option->SetDefValue(nullptr);
    return;
  }
  TOMAttr* attr = OptionAttrOf(option->AttrAddr());
  TType* type = attr && attr->Attr ? attr->Attr->ValueType() : nullptr;
  TClass valueClass = type ? ValueClassOf(type) : nullptr;
  // Without a known value class the text cannot become a value, and the option keeps the default
  // it had.
  if (!valueClass) return;
  std::unique_ptr<TAtomValue> value = TAtomValue::Create(valueClass);
  value->SetText(text);
  // The options are stored as packed values: a value of a kind that has no packed form is
  // refused here, not when OK has written half of the data source.
  TCellHolder packed(AtomValueToCell(*value));
  // Reached only when the text was accepted and the value could be packed; if either step throws,
  // the former default stays.
  option->SetDefValue(std::move(value));
}

void TDSPropsDialog::RequiredChanged() {
  if (FFillingDetail) return;
  // Written into the edited clone, not into the data source.
  if (TDSAttrOption* option = RowOption(FOptionList->FirstSelected()))
    option->SetRequired(FRequired->Checked());
}

void TDSPropsDialog::NoLinkInitChanged() {
  if (FFillingDetail) return;
  if (TDSAttrOption* option = RowOption(FOptionList->FirstSelected()))
    option->SetNoLinkInit(FNoLinkInit->Checked());
}

void TDSPropsDialog::AddOption(const TOMAttrAddr& address) {
  if (!FOptions || !TOMAddr::IsValid(&address)) return;
  if (!FOptions->ClassAddr()) {
    if (!FDataSource || !FDataSource->GetClassAddr()) return;
    FOptions->SetClass(FDataSource->GetClassAddr());
  }
  // One option per attribute: a second request for the same address changes neither the set nor
  // the selection.
  if (FOptions->LookupOption(&address)) return;
  auto option = std::make_unique<TDSAttrOption>();
  option->SetAttrAddr(std::make_unique<TOMAttrAddr>(address));
  TDSAttrOption* added = FOptions->Add(std::move(option));
  auto* row = new TKRTreeItem(FOptionList);
  ShowEntityOnControl(row, const_cast<TOMAttrAddr*>(added->AttrAddr()), kShowFull);
  // Data must be set before the row is selected, since the selection handler reads the option from
  // it.
  row->Data = reinterpret_cast<std::intptr_t>(added);
  FOptionList->SelectItem(row);
  ShowOptionDetail();
  UpdateOptionActions();
}

void TDSPropsDialog::AddOption() {
  const TOMTypeAddr* classAddr = FDataSource ? FDataSource->GetClassAddr() : nullptr;
  if (!TOMAddr::IsValid(classAddr)) return;
  auto dialog = std::make_unique<TOMSelectEntityDialog>();
  PlacePropsDialog(dialog.get(), this, FAddOption->SourceObject());
  dialog->Manager()->SetRootAddr(std::make_unique<TOMTypeAddr>(*classAddr));
  // Limits the choice to the kinds of attribute that an option may be made for.
  dialog->Manager()->Options = kOptionEntityMask;
  if (dialog->ShowModal() != mrOk) return;
  auto* chosen = dynamic_cast<TOMAttrAddr*>(dialog->GetSelectedAddr());
  if (!TOMAddr::IsValid(chosen)) return;
  // Copied out of the dialog's selection, so what follows does not depend on the dialog's state.
  const TOMAttrAddr copy(*chosen);
  AddOption(copy);
}

void TDSPropsDialog::DeleteOption() {
  TKRCustomTreeItem* row = FOptionList->FirstSelected();
  TDSAttrOption* option = RowOption(row);
  if (!option || !FOptions) return;
  // Selection, row, option: each is let go before the thing it points to is destroyed. Removing
  // the option first would leave the row with a dangling pointer.
  FOptionList->ClearSelection();
  delete row;
  FOptions->Remove(option);
  ShowOptionDetail();
  UpdateOptionActions();
}

bool ShowDSPropsDialog(TCustomDataSource* source, plat::TObject* target) {
  // Without a data source there is nothing to edit; the dialog is not shown and the result is the
  // same as for a cancelled one.
  if (!source) return false;
  auto dialog = std::make_unique<TDSPropsDialog>();
  // A target that is not a control gives null here, so the dialog is placed without one, but it is
  // still set as the dialog's target.
  auto* control = dynamic_cast<plat::TControl*>(target);
  PlaceDesignerDialog(dialog.get(), control);
  if (target) dialog->SetTarget(target);
  // The source must be set before the dialog is shown, because LoadValues fills the pages from it.
  dialog->SetDataSource(source);
  return dialog->ShowModal() == mrOk;
}

}  // namespace kr
