/*
 * Offers the forms of a class in a combo box and edits, for a tree of classes, which form serves
 * which purpose. The combo rebuilds its list from the metadata when the class, an option or the
 * metadata changes, and reports choices through its change handler. Selecting a tree node loads
 * that node's options into the panel's rows, and a change in a row is written straight back to
 * them. When no form address is held, the enabled flag alone tells a forbidden form from the
 * default one, so it has to be set before the selection.
 */
#include "designer_om/forms/form_select.h"

#include "data/facade/om_forms.h"
#include "data/facade/om_global.h"
#include "designer_om/forms/form_dialogs.h"
#include "designer_om/forms/form_list.h"
#include "foundation/base/errors.h"
#include "metadata/constructor/meta_constructor.h"
#include "runtime/omui/entity_display.h"
#include "storage/forms/form_load_options.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

// Resolves an address to a live class. Another kind of address, closed metadata and a deleted
// class give nil, so callers need a single test.
TOMType* ClassOf(const TCustomValue* address) {
  auto* typeAddr = dynamic_cast<const TOMTypeAddr*>(address);
  if (!TOMAddr::IsValid(typeAddr) || !OMGlobal().IsOpen()) return nullptr;
  TOMType* type = OMGlobal().TypeByAddr(*typeAddr);
  return type && !type->IsDeleted() ? type : nullptr;
}

// Nil for the special items, which carry a data value instead of a form address; the selection
// code tells the two sorts of item apart by this.
const TOMFormAddr* ItemFormAddr(TKRCustomTreeItem* item) {
  return item ? dynamic_cast<const TOMFormAddr*>(ControlEntityAddr(item)) : nullptr;
}

// Runs the step with the combo's handler detached, so that no change reaches the user of the
// combo while it is filled or set from outside.
class TFillingGuard {
 public:
  // Restoring the earlier value instead of false lets guards nest: Refill holds one while
  // SelectForm takes another, and the flag stays set until Refill ends.
  explicit TFillingGuard(bool& flag) : FFlag(flag), FWas(flag) { FFlag = true; }
  ~TFillingGuard() { FFlag = FWas; }

 private:
  bool& FFlag;
  bool FWas;
};

}  // namespace

// --- TFormSelectCombo ----------------------------------------------------------------------------

TFormSelectCombo::TFormSelectCombo(plat::TComponent* owner) : TKRCustomPanel(owner) {
  SetFrame(fsSunken);
  FConnections = std::make_unique<TSignalConnections>(this);
  FView = TKRAction::Create(this, [this](TObject*) { ViewForm(); }, "view", "",
                            "Просмотреть форму", "");
  FCreate = TKRAction::Create(this, [this](TObject*) { CreateForm(); }, "new", "",
                              "Создать форму", "");
  {
    TLayoutSaver saver;
    LayoutBegin(this, loHorizontal, 0, 0);
    FCombo = LayoutAddControl<TKRComboBox>();
    FCombo->SetFrame(fsSolid);
    FViewButton = LayoutAddButton(bskSmall, "", "view", ckHint, "Просмотреть форму", nullptr);
    FViewButton->SetAction(FView);
    FCreateButton = LayoutAddButton(bskSmall, "", "new", ckHint, "Создать форму", nullptr);
    FCreateButton->SetAction(FCreate);
  }
  FCombo->OnChange = [this](TObject*) { ComboChanged(); };
  WatchConstructor();
  Refill();
}

TFormSelectCombo::~TFormSelectCombo() {
  // The signal handlers and the combo's lambda point to this object, so they are cut off before
  // its members go.
  FConnections->DisconnectAll();
  if (FCombo) FCombo->OnChange = nullptr;
}

void TFormSelectCombo::WatchConstructor() {
  TMetaConstructor* constructor = OMGlobal().IsOpen() ? OMGlobal().Constructor() : nullptr;
  // SetTypeAddr calls this again, so a constructor that appeared or was replaced since the last
  // call is picked up; an unchanged one keeps its connection.
  if (constructor == FWatched) return;
  FConnections->DisconnectAll();
  FWatched = constructor;
  if (FWatched)
    FConnections->Connect(FWatched->ChangeSignal(),
                          SignalHandler<&TFormSelectCombo::MetaChanged>(this));
}

// The list is refilled on any change of the metadata. If the chosen form has gone, the choice
// becomes empty without a call to OnChange.
void TFormSelectCombo::MetaChanged(TObject*, std::intptr_t) { Refill(); }

void TFormSelectCombo::SetTypeAddr(std::unique_ptr<TOMTypeAddr> address) {
  // Compared before the move, because the assignment frees the address held so far. An equal
  // address is still taken over, but the list and the choice stay as they are.
  const bool same = TCustomValue::SameAs(address.get(), FTypeAddr.get());
  FTypeAddr = std::move(address);
  WatchConstructor();
  if (!same) Refill();
}

// Moves no selection: a caller that wants the combo to show the flag calls SelectForm(nullptr)
// afterwards.
void TFormSelectCombo::SetEnabledFlag(bool value) {
  FEnabled = value;
  UpdateView();
}

void TFormSelectCombo::SetForbidOption(bool value) {
  if (FForbid == value) return;
  FForbid = value;
  Refill();
}

void TFormSelectCombo::SetDefaultOption(bool value) {
  if (FDefault == value) return;
  FDefault = value;
  Refill();
}

void TFormSelectCombo::Refill() {
  TFillingGuard guard(FFilling);
  // Clear drops the selection, so it is remembered first, either as a special item's data or as a
  // copy of the form's address. At most one of the two is set.
  const std::intptr_t special = FCombo->Selected() && !ItemFormAddr(FCombo->Selected())
                                    ? FCombo->GetSelectedData()
                                    : 0;
  std::unique_ptr<TOMFormAddr> chosen = GetSelectedForm();
  FCombo->Clear();
  if (FForbid) FCombo->AddItem(kFormForbiddenItem, "res>cancel", kForbiddenItemData);
  if (FDefault) FCombo->AddItem(kFormDefaultItem, "form", kDefaultItemData);
  TOMType* type = ClassOf(FTypeAddr.get());
  if (type) {
    TOMForm* form = nullptr;
    // The loop starts from nil and NextForm advances the variable itself, so the skips below can
    // simply continue.
    while (type->NextForm(form)) {
      if (!form || form->IsDeleted()) continue;
      TFormDecl* decl = form->GetFormDecl();
      if (!decl) continue;
      if (FormTypeFilter != 0 && decl->FormType != FormTypeFilter) continue;
      if (FormKindFilter != 0 && decl->FormKind != FormKindFilter) continue;
      auto* item = FCombo->AddItem(std::string());
      ShowEntityOnControl(item, form, kShowIcon | kShowCaption | kShowAddr);
      if (form->IsInherited())
        item->GetTextContainer()->SetText(EntityCaption(form) + " (унаследована)");
    }
  }
  // A remembered form that is no longer listed leaves nothing selected; it does not fall back to
  // the default item.
  if (chosen) {
    SelectForm(chosen.get());
  } else if (special != 0) {
    FCombo->SelectByData(special);
  }
  FView->SetEnabled(type != nullptr);
  FCreate->SetEnabled(type != nullptr);
  UpdateView();
}

std::unique_ptr<TOMFormAddr> TFormSelectCombo::GetSelectedForm() const {
  return CloneOMAddr(ItemFormAddr(FCombo->Selected()));
}

void TFormSelectCombo::SelectForm(const TOMFormAddr* form) {
  TFillingGuard guard(FFilling);
  if (form) {
    TKRTreeItemList* items = FCombo->GetItems();
    for (int i = 0; i < items->Count(); ++i) {
      const TOMFormAddr* held = ItemFormAddr(items->GetItem(i));
      if (held && held->IsEqualTo(*form)) {
        FCombo->SetItemIndex(i);
        return;
      }
    }
    FCombo->SetItemIndex(-1);
    return;
  }
  // With no form, the flag decides. Forbid option on and flag off selects the item with data 1;
  // otherwise the one with data 2 is tried, and without it the selection is emptied.
  if (FForbid && !FEnabled) {
    if (!FCombo->SelectByData(kForbiddenItemData)) FCombo->SetItemIndex(-1);
  } else if (!FCombo->SelectByData(kDefaultItemData)) {
    FCombo->SetItemIndex(-1);
  }
}

void TFormSelectCombo::ComboChanged() {
  if (FFilling) return;
  // The flag follows the choice only while the forbid option is on: data 1 on a special item
  // clears it, a form or the default item sets it. This precedes OnChange, since RowChanged reads
  // the flag there.
  if (FForbid) FEnabled = !(FCombo->Selected() && !ItemFormAddr(FCombo->Selected()) &&
                            FCombo->GetSelectedData() == kForbiddenItemData);
  UpdateView();
  if (OnChange) OnChange(this);
}

void TFormSelectCombo::UpdateView() {
  FView->SetEnabled(ClassOf(FTypeAddr.get()) != nullptr && (FEnabled || !FForbid));
}

int TFormSelectCombo::CreateKind() const {
  // The purpose outranks the kind filter: purpose 2 presets a list form even when the filter is 0.
  // The filter counts only for purposes outside 0 to 3.
  if (Purpose == 0 || Purpose == 1) return fkObject;
  if (Purpose == 2 || Purpose == 3) return fkList;
  return FormKindFilter;
}

void TFormSelectCombo::CreateForm() {
  TOMType* type = ClassOf(FTypeAddr.get());
  if (!type) return;
  std::unique_ptr<TOMFormAddr> made =
      CreateFormThroughDialog(*type, FormTypeFilter, CreateKind(), FCreateButton);
  if (!made) return;
  // The new form needs an item before it can be selected. SelectForm suppresses the change event,
  // so ComboChanged is called by hand to report the creation as a user's choice.
  Refill();
  SelectForm(made.get());
  ComboChanged();
}

void TFormSelectCombo::ViewForm() {
  if (!FTypeAddr) return;
  std::unique_ptr<TOMFormAddr> form = GetSelectedForm();
  // The default item holds no address, so the class's default form for the purpose is looked up
  // now. The forbidden item, or a class without such a default, opens nothing.
  if (!form && FCombo->Selected() && FCombo->GetSelectedData() == kDefaultItemData) {
    if (TOMForm* found = DefaultTypeForm(*FTypeAddr, Purpose)) form = found->FormAddr();
  }
  if (!form) return;
  OpenFormForEdit(*form, kViewInRunMode);
}

// --- TFormLoadOptPanel ---------------------------------------------------------------------------

TFormLoadOptPanel::TFormLoadOptPanel(plat::TComponent* owner) : TKRPropPanelCustom(owner) {
  TLayoutSaver saver;
  LayoutBegin(this, loHorizontal, -1, -1);
  FTree = LayoutAddTree(false, "Классы", ckTop);
  FTree->OnChange = [this](TObject*) { BindRows(); };
  FSplitter = LayoutAddSpacer(true);
  LayoutPush();
  LayoutBeginNested(loVertical, 0, -1);
  for (int purpose = 0; purpose < 4; ++purpose) {
    TFormSelectCombo* row = LayoutAddCaptioned<TFormSelectCombo>(FormPurposeInfo(purpose).Label,
                                                                 ckLeft);
    row->FormTypeFilter = ftClass;
    row->FormKindFilter = static_cast<std::uint8_t>(FormPurposeKind(purpose));
    row->Purpose = purpose;
    row->SetForbidOption(true);
    row->OnChange = [this, purpose](TObject*) { RowChanged(purpose); };
    FRows[purpose] = row;
  }
  LayoutNewSubLayout();
  LayoutPop();
  FSplitter->SetPercent(30);
  StoredControls.push_back(FSplitter);
}

TFormLoadOptPanel::~TFormLoadOptPanel() {
  FTree->OnChange = nullptr;
  for (TFormSelectCombo* row : FRows)
    if (row) row->OnChange = nullptr;
}

// The pointer comes from the item's Data and is not owned, so the options must outlive the filled
// tree.
TFormLoadOptions* TFormLoadOptPanel::SelectedOptions() const {
  TKRCustomTreeItem* item = FTree->FirstSelected();
  return item ? reinterpret_cast<TFormLoadOptions*>(item->Data) : nullptr;
}

void TFormLoadOptPanel::FillTree() {
  FTree->BeginUpdate();
  try {
    FTree->ClearSelection();
    FTree->Items()->Clear();
    std::function<void(TObject*, TFormLoadOptions*, int)> add =
        [&](TObject* parent, TFormLoadOptions* options, int depth) {
          // The root has depth 0, so at most kMaxDepth + 1 levels are shown; the limit also ends
          // the recursion should the options form a cycle.
          if (!options || depth > TFormLoadOptions::kMaxDepth) return;
          auto* item = new TKRTreeItem(parent);
          item->Data = reinterpret_cast<std::intptr_t>(options);
          // Options whose class cannot be resolved still get an item, without caption, so their
          // children stay reachable.
          if (TOMType* type = ClassOf(options->ClassAddr())) {
            ShowEntityOnControl(item, type, kShowIcon | kShowCaption);
          }
          item->SetExpanded(true);
          for (int i = 0; i < options->ChildCount(); ++i) add(item, options->Child(i), depth + 1);
        };
    add(FTree, Options, 0);
  } catch (...) {
    // The update lock is released on failure too, or the tree would stay locked.
    FTree->EndUpdate();
    throw;
  }
  FTree->EndUpdate();
  TKRTreeItemList* roots = FTree->Items();
  if (roots->Count() > 0) FTree->SelectItem(roots->GetItem(0));
}

void TFormLoadOptPanel::LoadValues() {
  for (int purpose = 0; purpose < 4; ++purpose) {
    TKRCustomPanel* row = FRows[purpose];
    // One bit per purpose: Purposes = 5 shows rows 0 and 2. The caption is a separate control and
    // has to be hidden along with its row.
    row->SetVisible((Purposes & (1u << purpose)) != 0);
    if (TKRImagePanel* label = GetCaptionLabel(row)) label->SetVisible(row->Visible());
  }
  TOMType* root = Options ? ClassOf(Options->ClassAddr()) : nullptr;
  const bool hierarchy = root && root->HasChildTypes();
  FTree->SetVisible(hierarchy);
  if (TKRImagePanel* label = GetCaptionLabel(FTree)) label->SetVisible(hierarchy);
  FSplitter->SetVisible(hierarchy);
  // Filled even when hidden, because the rows take their options from the selected item; for a
  // class without child types that is the root.
  FillTree();
  BindRows();
}

void TFormLoadOptPanel::BindRows() {
  TFormLoadOptions* options = SelectedOptions();
  auto* classAddr = options ? dynamic_cast<const TOMTypeAddr*>(options->ClassAddr()) : nullptr;
  const bool valid = classAddr && ClassOf(classAddr);
  for (int purpose = 0; purpose < 4; ++purpose) {
    TFormSelectCombo* row = FRows[purpose];
    // The handler is taken out while the row is loaded, so that loading does not write back into
    // the options. It is cleared explicitly because a moved-from handler need not be empty.
    plat::TNotifyEvent handler = std::move(row->OnChange);
    row->OnChange = nullptr;
    row->SetEnabled(valid);
    if (valid) {
      row->SetTypeAddr(CloneOMAddr(classAddr));
      // The class comes first, as it fills the list, then the flag, then the form. An empty slot
      // with the flag off thus shows as forbidden, with the flag on as default.
      row->SetEnabledFlag(options->Forms().IsEnabled(purpose));
      row->SelectForm(dynamic_cast<const TOMFormAddr*>(options->Forms().FormAddrAt(purpose)));
    } else {
      row->SetTypeAddr(nullptr);
      row->SetEnabledFlag(true);
      row->SelectForm(nullptr);
    }
    row->OnChange = std::move(handler);
  }
}

void TFormLoadOptPanel::RowChanged(int purpose) {
  TFormLoadOptions* options = SelectedOptions();
  if (!options) return;
  TFormSelectCombo* row = FRows[purpose];
  // Forbidden is stored as an empty slot with false, default as an empty slot with true, and a
  // chosen form as its address with true.
  options->Forms().SetSlot(purpose, row->GetSelectedForm());
  options->Forms().SetEnabled(purpose, row->EnabledFlag());
}

}  // namespace kr
