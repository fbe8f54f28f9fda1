/*
 * Lists the sortings of a list attribute and edits a single one. The list panel walks the
 * attributes of the base's class and opens the property panel in a host dialog for adding and
 * editing, then reloads itself when that dialog returns mrOk. The property panel works on a
 * TSorting made on first need: choosers put key and filter routes into it, and ApplyValues adds
 * name, uniqueness and relation filter and saves inside one metadata update. Copies of the routes
 * and the filter element, taken at loading and after saving, let it refuse changes a stored
 * sorting cannot take. Addresses must be set before the TSorting is first needed.
 */
#include "designer_om/relations/sortings.h"

#include <utility>

#include "data/facade/om_global.h"
#include "designer_om/relations/om_update.h"
#include "designer_om/routes/route_tree_dialog.h"
#include "designer_om/routes/value_sources.h"
#include "foundation/base/errors.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/entities/edit_sortings.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/meta_route.h"
#include "platform/format.h"
#include "platform/gui/application.h"
#include "runtime/omui/entity_display.h"
#include "ui/actions/kr_action.h"
#include "ui/controls/button.h"
#include "ui/controls/edit.h"
#include "ui/controls/form.h"
#include "ui/controls/layout.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/actions/popup_menu.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

// The sorting route trees are one level deep.
constexpr std::int32_t kSortingRouteDepth = 1;

// A designer dialog is parented to the parent of the calling form (the main form when the caller
// stands in none).
void ParentDialog(TKRCustomForm& dialog, plat::TControl* caller) {
  TKRCustomForm* form = caller ? FindParentForm(caller) : nullptr;
  // A calling form that itself has no parent also falls back to the main form.
  plat::TWinControl* parent = form ? form->Parent() : nullptr;
  if (!parent) parent = plat::Application().MainForm;
  if (parent) dialog.SetParent(parent);
}

// Hides or shows a control together with the caption label a captioned routine put before it.
void SetCaptionedVisible(TKRCustomPanel* control, bool on) {
  control->SetVisible(on);
  if (TKRImagePanel* label = GetCaptionLabel(control)) label->SetVisible(on);
}

}  // namespace

TKRAction* CreateAddSortingAction(plat::TComponent* owner, plat::TNotifyEvent onExecute) {
  return TKRAction::Create(owner, std::move(onExecute), "add", "Добавить сортировку",
                           "Добавить сортировку", "");
}

TKRAction* CreateDeleteSortingAction(plat::TComponent* owner, plat::TNotifyEvent onExecute) {
  return TKRAction::Create(owner, std::move(onExecute), "delete", "Удалить сортировку",
                           "Удалить сортировку", "");
}

// --- TOMSortingsPanel ----------------------------------------------------------------------------

TOMSortingsPanel::TOMSortingsPanel(plat::TComponent* owner) : TKRListPropPanel(owner) {
  SetCaption("Сортировки");
  SetImageAddr("::scroll::scroll");
  FAddAction = CreateAddSortingAction(this, [this](TObject*) { AddSorting(); });
  FDeleteAction = CreateDeleteSortingAction(this, [this](TObject*) { DeleteSorting(); });
  FEditAction = TKRAction::Create(
      this, [this](TObject*) { EditSorting(); }, "view", "Изменить сортировку",
      "Изменить сортировку", "");
  Tree()->SetListStyle();
  auto* menu = new TKRPopupMenu(this);
  FAddButton = ToolBar()->AddActionButton(FAddAction);
  FDeleteButton = ToolBar()->AddActionButton(FDeleteAction);
  FEditButton = ToolBar()->AddActionButton(FEditAction);
  // Tool buttons, menu items and the double click share the same three actions, so enabling or
  // disabling an action takes effect in all of them.
  for (TKRAction* action : {FAddAction, FDeleteAction, FEditAction})
    TKRMenuItem::CreateForAction(menu, action);
  Tree()->SetPopupMenu(menu);
  Tree()->DblClickAction = FEditAction;
  Tree()->OnChange = [this](TObject*) { UpdateActions(); };
  // Nothing is selected yet, so editing and deleting start disabled.
  UpdateActions();
}

// The tree outlives this destructor's body, and its change event would call UpdateActions on a
// panel already being destroyed.
TOMSortingsPanel::~TOMSortingsPanel() { Tree()->OnChange = nullptr; }

void TOMSortingsPanel::SetAttrAddr(std::unique_ptr<TOMAttrAddr> address) {
  FAttrAddr = std::move(address);
}

void TOMSortingsPanel::LoadValues() {
  TKRTree* tree = Tree();
  // Each way out needs the matching EndUpdate, which is why the catch block repeats the closing
  // steps before raising again.
  tree->BeginUpdate();
  try {
    tree->ClearSelection();
    tree->Items()->Clear();
    // An invalid or unknown address gives nil, and the list is then left empty.
    TOMAttr* base = AttrOfAddr(FAttrAddr.get());
    if (base && base->Attr) {
      TMetaConstructor* mc = OMGlobal().Constructor();
      TOMType& owner = base->Owner;
      const std::int32_t baseIDA = base->Attr->IDA;
      TOMAttr* attr = nullptr;
      while (owner.NextAttr(attr)) {
        if (!attr->Attr) continue;
        bool listed = false;
        if (attr == base) {
          // The base attribute counts as a sorting of its own list when it has a key.
          listed = base->Attr->KeyType != nullptr;
        } else if (TMetaConstructor::IsSortingAttr(attr->Attr)) {
          // A sorting's base: the opposite of its opposite, taken in the same class.
          TAttr* sortingBase = mc->BaseOfSorting(owner.Type, attr->Attr->IDA);
          // Compared by id within the class. With base 5, a sorting whose base resolves to 5 is
          // listed, and one that resolves to 6 or to nothing is skipped.
          listed = sortingBase && sortingBase->IDA == baseIDA;
        }
        if (!listed) continue;
        auto* item = new TKRTreeItem(tree, "scroll");
        // Binds the attribute's address to the item, where SelectedAddr later finds it. The text
        // is set separately because it also carries the id, as in "Name (IDA=12)".
        ShowEntityOnControl(item, attr, kShowAddr);
        item->GetTextContainer()->SetText(
            plat::Format("%s (IDA=%d)", {EntityCaption(attr), attr->Attr->IDA}));
      }
    }
  } catch (...) {
    tree->EndUpdate();
    UpdateActions();
    throw;
  }
  tree->EndUpdate();
  UpdateActions();
}

TOMAttrAddr* TOMSortingsPanel::SelectedAddr() const {
  TKRCustomTreeItem* item = Tree()->FirstSelected();
  TOMAddr* address = item ? ControlEntityAddr(item) : nullptr;
  // The kind check makes the static cast valid. The result is no copy: EditSorting clones it, and
  // DeleteSorting uses it before the item is deleted.
  return address && address->GetKind() == TOMAttrAddr::kKind ? static_cast<TOMAttrAddr*>(address)
                                                            : nullptr;
}

void TOMSortingsPanel::UpdateActions() {
  const bool selected = SelectedAddr() != nullptr;
  // A tool button takes its action's caption back whenever the action changes: the buttons stay
  // pictures only, laid out once.
  TKRLayout* layout = ToolBar()->OwnLayout();
  // Groups the caption changes below into one layout pass.
  if (layout) layout->BeginUpdate();
  FEditAction->SetEnabled(selected);
  FDeleteAction->SetEnabled(selected);
  for (TKRButton* button : {FAddButton, FDeleteButton, FEditButton})
    if (button) button->Text().SetText(std::string());
  if (layout) layout->EndUpdate();
}

bool TOMSortingsPanel::RunHost(TKRPropPanelCustom* panel, TKRAction* placedAt) {
  auto dialog = std::make_unique<TKRPropHostDialog>();
  ParentDialog(*dialog, this);
  // The panel is the dialog's component, so it goes with the dialog.
  dialog->InsertComponent(panel);
  dialog->SetPanel(panel);
  dialog->SetTarget(placedAt);
  return dialog->ShowModal() == mrOk;
}

void TOMSortingsPanel::AddSorting() {
  auto* panel = new TOMSortingPropPanel();
  panel->SetCaption("Создание сортировки");
  panel->SetImageAddr("scroll::::new");
  // With a base and no attribute address, the property panel takes the path that creates a new
  // sorting.
  panel->SetBaseAttr(CloneOMAddr(FAttrAddr.get()));
  if (RunHost(panel, FAddAction)) LoadValues();
}

void TOMSortingsPanel::EditSorting() {
  TOMAttrAddr* selected = SelectedAddr();
  if (!selected) return;
  auto* panel = new TOMSortingPropPanel();
  // The panel gets its own copy, which does not depend on the tree item.
  panel->SetAttrAddr(CloneOMAddr(selected));
  if (RunHost(panel, FEditAction)) LoadValues();
}

void TOMSortingsPanel::DeleteSorting() {
  TKRCustomTreeItem* item = Tree()->FirstSelected();
  TOMAttrAddr* selected = SelectedAddr();
  if (!item || !selected) return;
  RunInOMUpdate([&] {
    TOMAttr* attr = OMGlobal().AttrByAddr(*selected);
    // Raising inside the update cancels it, and the tree item stays because the lines after the
    // update are not reached.
    if (!attr) RaiseError("атрибут сортировки не найден");
    attr->Delete();
  });
  // The selection is cleared before the item is deleted, so that the tree does not keep a deleted
  // item selected. Removing this one item spares a reload.
  Tree()->ClearSelection();
  delete item;
  UpdateActions();
}

// --- TOMSortingPropPanel -------------------------------------------------------------------------

TOMSortingPropPanel::TOMSortingPropPanel(plat::TComponent* owner) : TKRPropPanelCustom(owner) {
  SetCaption("Сортировка");
  SetImageAddr("scroll::::view");
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, 4, 4);
  FNameEdit = LayoutAddEdit("Имя", ckLeft);
  FBaseData = LayoutAddDataField("", "Базовый атрибут", ckLeft, nullptr);
  FKeyData = LayoutAddDataField("view", "Ключ", ckLeft, [this](TObject*) { ChooseKey(); });
  FFilterData =
      LayoutAddDataField("view", "Фильтр", ckLeft, [this](TObject*) { ChooseFilter(); });
  FUniqueCheck = LayoutAddCheckBox("Уникальность ключа", nullptr);
  FRelFilterCombo = LayoutAddComboBox("Фильтр по реляции", ckLeft, nullptr);
  // The text in these three fields is output: ApplyValues does not read it, and key and filter
  // change through the route dialog.
  for (TKRData* shown : {FBaseData, FKeyData, FFilterData}) shown->AutoEdit = false;
}

TOMSortingPropPanel::~TOMSortingPropPanel() = default;

void TOMSortingPropPanel::SetAttrAddr(std::unique_ptr<TOMAttrAddr> address) {
  // Has to come before the first Sorting(), because the object made there is kept and a later
  // address does not replace it. The same holds for the base address.
  FAttrAddr = std::move(address);
}

void TOMSortingPropPanel::SetBaseAttr(std::unique_ptr<TOMAttrAddr> address) {
  FBaseAddr = std::move(address);
}

void TOMSortingPropPanel::SetKeyPreset(std::unique_ptr<TOMAttrAddr> address) {
  FKeyPreset = std::move(address);
}

void TOMSortingPropPanel::SetFilterPreset(std::unique_ptr<TOMAttrAddr> address) {
  FFilterPreset = std::move(address);
}

TSorting* TOMSortingPropPanel::Sorting() {
  if (FSorting) return FSorting.get();
  TMetaConstructor* mc = OMGlobal().Constructor();
  if (TOMAddr::IsValid(FAttrAddr.get())) {
    // A valid attribute address loads the stored sorting and wins over a base address. A new
    // sorting needs no remembered copies, since the comparison in ApplyValues skips it.
    FSorting = std::make_unique<TSorting>(mc, true, FAttrAddr->ToAttrAddr());
    RememberStored();
  } else {
    FSorting = TSorting::CreateNew(
        mc, TOMAddr::IsValid(FBaseAddr.get()) ? FBaseAddr->ToAttrAddr() : nullptr);
  }
  return FSorting.get();
}

void TOMSortingPropPanel::RememberStored() {
  // Routes are cloned because the chooser replaces those in FSorting; without copies there would
  // be nothing to compare with.
  FStoredKey = TMetaRoute::Clone(FSorting->KeyRoute.get());
  FStoredFilter = TMetaRoute::Clone(FSorting->FilterRoute.get());
  FStoredElement = FSorting->Element;
}

TAttr* TOMSortingPropPanel::BaseAttr() {
  TSorting* sorting = Sorting();
  TDeclaration* decl = OMGlobal().Declaration();
  // Nil when the sorting has no base address or no declaration is open, so callers check the
  // result.
  return sorting->BaseAddr && decl ? sorting->BaseAddr->ResolveAttr(*decl) : nullptr;
}

TType* TOMSortingPropPanel::StartType() {
  TAttr* base = BaseAttr();
  // Key and filter routes start in the value class of the base attribute, that is, the class of
  // the list's elements.
  return base ? base->AType : nullptr;
}

std::unique_ptr<TMetaRouteTree> TOMSortingPropPanel::RouteTree(bool key) {
  TSorting* sorting = Sorting();
  return key ? SortingKeyRouteTree(*sorting, kSortingRouteDepth)
             : SortingFilterRouteTree(*sorting, kSortingRouteDepth);
}

std::unique_ptr<TMetaRoute> TOMSortingPropPanel::PresetRoute(bool key, const TOMAttrAddr& preset) {
  // Only the base's value class (or a class it inherits its attributes from) may name the
  // preset; a path through references names another class's attribute.
  TType* start = StartType();
  TDeclaration* decl = OMGlobal().Declaration();
  TType* owner = decl ? decl->TypeByIDT(preset.IDT) : nullptr;
  // If the list holds elements of class C derived from P, a preset attribute of C or P passes. One
  // of an unrelated class, or one with a path, raises.
  if (preset.PathCount() > 0 || !start || !owner || !start->ISA(owner))
    RaiseError(kSortingOwnAttrsOnly);
  std::unique_ptr<TMetaRouteTree> tree = RouteTree(key);
  if (!tree) return nullptr;
  // Children are numbered from 1 to Count().
  for (int i = 1; i <= tree->Count(); ++i) {
    TMetaRouteTree* node = tree->Child(i);
    auto* last = dynamic_cast<TLastMetaRouteUnit*>(node->Unit.get());
    // Id and element must both agree: a node with id 7 and element 0 does not match a preset with
    // id 7 and element 2.
    if (last && last->IDA == preset.IDA && last->Element == preset.Elem)
      return TMetaRouteTree::MakeRoute(node);
  }
  // With no match the result is nil, and LoadValues then sets an empty route.
  return nullptr;
}

void TOMSortingPropPanel::ShowRoutes() {
  TSorting* sorting = Sorting();
  TType* start = StartType();
  FKeyData->Text().SetText(GetMetaRouteText(start, sorting->KeyRoute.get()));
  FFilterData->Text().SetText(GetMetaRouteText(start, sorting->FilterRoute.get()));
}

void TOMSortingPropPanel::LoadValues() {
  TKRPropPanelCustom::LoadValues();
  TSorting* sorting = Sorting();
  // Presets go into the sorting before any control is filled, so the fields already show them.
  // They are applied at each load and replace a route chosen in between.
  if (FKeyPreset) sorting->KeyRoute = PresetRoute(true, *FKeyPreset);
  if (FFilterPreset) sorting->FilterRoute = PresetRoute(false, *FFilterPreset);

  FNameEdit->SetTextSilently(sorting->Name);
  TAttr* base = BaseAttr();
  TOMAttr* baseFacade = base && sorting->BaseAddr
                            ? OMGlobal().AttrByMetaAddr(*sorting->BaseAddr)
                            : nullptr;
  if (baseFacade) {
    ShowEntityOnControl(FBaseData, baseFacade, kShowIcon | kShowCaption | kShowAddr);
  } else {
    FBaseData->Text().SetText("[nil]");
  }
  ShowRoutes();
  FUniqueCheck->SetChecked(sorting->KeyUnique);

  FRelFilterCombo->Clear();
  // A base that cannot be resolved counts as 0, which hides the relation filter.
  const std::int32_t multiplicity = baseFacade ? baseFacade->GetMultiplicity() : 0;
  const bool relFilter = multiplicity > 1;
  if (relFilter) {
    TOMAttr* opposite = baseFacade->OppositeAttr();
    FRelFilterCombo->AddItem(kSortingNoRelFilter, std::string(), 0);
    // Elements count from 1, and 0 stands for no filter. Multiplicity 3 gives four items with data
    // 0 to 3; without an opposite attribute the last three read "<1>", "<2>" and "<3>".
    for (std::int32_t i = 1; i <= multiplicity; ++i) {
      const std::string name = opposite && opposite->Attr ? opposite->Attr->GetElementName(i)
                                                          : "<" + std::to_string(i) + ">";
      FRelFilterCombo->AddItem(name, std::string(), i);
    }
    FRelFilterCombo->SelectByData(sorting->Element);
  }
  SetCaptionedVisible(FRelFilterCombo, relFilter);
}

void TOMSortingPropPanel::ChooseRoute(bool key) {
  TSorting* sorting = Sorting();
  TType* start = StartType();
  auto dialog = std::make_unique<TOMRouteTreeDialog>();
  ParentDialog(*dialog, this);
  // Placed next to the field's button.
  TKRData* field = key ? FKeyData : FFilterData;
  if (TKRButton* button = field->GetButton()) {
    dialog->SetTarget(button);
  } else {
    dialog->SetTarget(field);
  }
  dialog->SetRouteTree(RouteTree(key));
  // Zero stands for an unknown start class.
  dialog->StartType = start ? start->IDT : 0;
  if (dialog->ShowModal() != mrOk || !dialog->SelectedNode()) return;
  // The route is made while the dialog, which was given the tree, still exists. It goes into the
  // edited sorting and is not saved until ApplyValues.
  std::unique_ptr<TMetaRoute> route = TMetaRouteTree::MakeRoute(dialog->SelectedNode());
  (key ? sorting->KeyRoute : sorting->FilterRoute) = std::move(route);
  ShowRoutes();
}

void TOMSortingPropPanel::ChooseKey() { ChooseRoute(true); }

void TOMSortingPropPanel::ChooseFilter() { ChooseRoute(false); }

void TOMSortingPropPanel::ApplyValues() {
  TKRPropPanelCustom::ApplyValues();
  TSorting* sorting = Sorting();
  RunInOMUpdate([&] {
    // A hidden combo says nothing about the filter, so the sorting's own element is kept.
    const std::int32_t element =
        FRelFilterCombo->Visible() ? static_cast<std::int32_t>(FRelFilterCombo->GetSelectedData())
                                   : sorting->Element;
    // A stored sorting keeps its key, filter and relation filter: only its name and the key's
    // uniqueness are written again, so a changed route is refused rather than dropped unsaid.
    if (!sorting->IsNew &&
        (!TMetaRoute::SameRoute(sorting->KeyRoute.get(), FStoredKey.get(), true) ||
         !TMetaRoute::SameRoute(sorting->FilterRoute.get(), FStoredFilter.get(), true) ||
         element != FStoredElement))
      RaiseError(kSortingRoutesFixed);
    // A new sorting with a relation filter is refused when its base is not an array. Element 0
    // means no filter and skips the check.
    if (element != 0 && sorting->IsNew) {
      TAttr* base = BaseAttr();
      if (base && !base->IsArray()) RaiseError(kSortingRelFilterLost);
    }
    // The fields are copied after the checks, so a refused Apply leaves name, uniqueness and
    // element in the sorting untouched.
    sorting->Name = FNameEdit->Text().Text();
    sorting->KeyUnique = FUniqueCheck->Checked();
    sorting->Element = element;
    sorting->Save();
  });
  // Reached after a successful update: the saved state becomes the one later changes are compared
  // with, and the address of a sorting just created is kept as the edited one.
  RememberStored();
  if (sorting->SortingAddr) FAttrAddr = TOMAttrAddr::CreateFromMetaAddr(*sorting->SortingAddr);
}

}  // namespace kr
