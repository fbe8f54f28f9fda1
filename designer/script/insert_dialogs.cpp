/*
 * Lets the user pick what goes into a script: an attribute path, an outgoing functional, a class
 * or a function call. The three dialogs fill their controls once, at the first LoadValues, enable
 * ActionOk only while a usable row is selected, and keep the choice in ApplyValues. In the two
 * dialogs with a class combo the chosen class roots an attribute tree, and FShown holds back their
 * class handler until the combo is filled. The help panel lists the units of a script context and
 * only signals an insert request; the listener fetches the text through GetCallText.
 */
#include "designer/script/insert_dialogs.h"

#include <vector>

#include "data/facade/om_global.h"
#include "designer_om/variables/dialog_looks.h"
#include "foundation/cells/cell.h"
#include "foundation/containers/signals.h"
#include "foundation/registry/config_store.h"
#include "functionals/core/func_ex.h"
#include "functionals/registry/func_manager.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/value_physics.h"
#include "platform/format.h"
#include "platform/string_list.h"
#include "runtime/omui/om_combos.h"
#include "runtime/omui/om_tree_managers.h"
#include "script/core/script_context.h"
#include "script/core/script_units.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/form.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

// The combo's chosen class roots the object-model tree, which is filled again.
void RootTreeAtCombo(TKRTypeHierarchyCombo* combo, TOMTreeManager* manager) {
  const TOMTypeAddr* chosen = combo->GetSelectedType();
  // The manager gets its own clone, so the combo keeps its address. Without a valid choice the
  // root is cleared rather than left at the previous class.
  manager->SetRootAddr(TOMAddr::IsValid(chosen) ? CloneOMAddr(chosen) : nullptr);
  manager->Refill();
}

// The start class chosen in a freshly filled combo, when it is a valid address.
void ChooseStartClass(TKRTypeHierarchyCombo* combo, const TOMTypeAddr* start) {
  // The combo is filled before the choice, which needs the entries to be there. Both callers run
  // this while FShown is still false, so a change event raised here does not refill the tree.
  combo->Refill();
  if (TOMAddr::IsValid(start)) combo->SetSelectedType(start);
}

// A null item, a missing value and a value without a text container all read as empty text, so
// callers need no checks of their own.
std::string HelpRowText(const TKRTreeItem* item, int index) {
  TKRItemValue* value = item ? item->ValueAt(index) : nullptr;
  TKRTextContainer* text = value ? value->TextContainer() : nullptr;
  return text ? text->Text() : std::string();
}

void SetHelpRowText(TKRTreeItem* item, int index, const std::string& text) {
  item->GetValue(index)->GetTextContainer()->SetText(text);
}

// Function rows carry this mark in their data; unit rows carry 0.
constexpr std::intptr_t kFunctionRow = 1;

}  // namespace

// The blanks inside the parentheses are fixed: unit "U", function "F" and params "A, B" give
// "U::F( A, B )", while empty params leave two blanks, "U::F(  )".
std::string ScriptCallText(const std::string& unitName, const std::string& funcName,
                           const std::string& params) {
  return unitName + "::" + funcName + "( " + params + " )";
}

// --- TSelectAttrPathDialog -----------------------------------------------------------------------

TSelectAttrPathDialog::TSelectAttrPathDialog(plat::TComponent* owner) : TKRPropDialog(owner) {
  SetDesignerDialogLooks(this, "Укажите путь к значению", "view");
  KeepState = true;
  TLayoutSaver saver;
  LayoutBegin(PropClientPanel(), loVertical, -1, -1);
  FClassCombo = LayoutAddCaptioned<TKRTypeHierarchyCombo>("Начальный класс пути", ckTop);
  // The root too: a script of a desktop starts at the class root itself.
  FClassCombo->Manager()->ShowRoot = true;
  FTree = LayoutAddTree(false, "Путь к значению", ckTop);
  FManager = new TOMTreeManager(this);
  FManager->Options = kAttrPathTreeOptions;
  FManager->SetTree(FTree);
  FManager->OnSelectionChanged = [this](TObject*) { UpdateOK(); };
  FClassCombo->OnChange = [this](TObject*) { ClassChanged(); };
  FTree->DblClickAction = ActionOk;
  FTree->EnterAction = ActionOk;
  SetFirstFocused(FTree);
  UpdateOK();
}

// BeforeDestruction is called here because in the base destructor the members of this class are
// already gone and virtual calls no longer reach its overrides.
TSelectAttrPathDialog::~TSelectAttrPathDialog() { BeforeDestruction(); }

void TSelectAttrPathDialog::SetStartClass(std::unique_ptr<TOMTypeAddr> address) {
  FStartClass = std::move(address);
}

TOMAttrAddr* TSelectAttrPathDialog::SelectedAttr() const {
  TOMAddr* address = FManager->GetSelectedAddr();
  // The kind test is what makes the static_cast below valid; a selected class or other node counts
  // as no attribute.
  if (!address || address->GetKind() != TOMAttrAddr::kKind) return nullptr;
  return static_cast<TOMAttrAddr*>(address);
}

void TSelectAttrPathDialog::LoadValues() {
  TKRPropDialog::LoadValues();
  // The base part runs at each load, the filling only once. A start class set after this point no
  // longer reaches the combo.
  if (FShown) return;
  ChooseStartClass(FClassCombo, FStartClass.get());
  // Set between the two steps: events from filling the combo are ignored, and the tree is then
  // rooted once, explicitly.
  FShown = true;
  RootTreeAtCombo(FClassCombo, FManager);
  UpdateOK();
}

void TSelectAttrPathDialog::ApplyValues() {
  TKRPropDialog::ApplyValues();
  // The selected address belongs to a tree item and goes with it at the next refill, so the result
  // is a copy.
  FResult = CloneOMAddr(SelectedAttr());
}

void TSelectAttrPathDialog::ClassChanged() {
  if (!FShown) return;
  RootTreeAtCombo(FClassCombo, FManager);
  // The refill replaces the items, so the button state is worked out again from whatever is
  // selected now.
  UpdateOK();
}

void TSelectAttrPathDialog::UpdateOK() { ActionOk->SetEnabled(SelectedAttr() != nullptr); }

// --- TSelectOutFuncDialog ------------------------------------------------------------------------

TSelectOutFuncDialog::TSelectOutFuncDialog(plat::TComponent* owner) : TKRPropDialog(owner) {
  SetDesignerDialogLooks(this, "Укажите путь к значению", "view");
  KeepState = true;
  TLayoutSaver saver;
  LayoutBegin(PropClientPanel(), loVertical, -1, -1);
  FShowAttr = LayoutAddCheckBox("Показать функционалы относительно атрибута",
                                [this](TObject*) { ShowAttrChanged(); });
  LayoutPush();
  LayoutBeginNested(loHorizontal, 0, 5);
  FFuncList = LayoutAddTree(true, "функция выхода", ckTop);
  FListSplitter = LayoutAddSpacer(true);
  LayoutPush();
  // The combo and the attribute tree sit in one nested layout, so ShowAttrChanged hides or shows
  // both with a single call.
  FAttrColumn = LayoutBeginNested(loVertical, 0, 5);
  FClassCombo = LayoutAddCaptioned<TKRTypeHierarchyCombo>("Класс атрибута", ckLeft);
  FClassCombo->Manager()->ShowRoot = true;
  FAttrTree = LayoutAddTree(false, "Атрибут", ckTop);
  // The two pops match the two pushes above; the splitter and the description that follow land
  // below the row, not inside the attribute column.
  LayoutPop();
  LayoutPop();
  FMemoSplitter = LayoutAddSpacer(true);
  FDescription = LayoutAddMemo(false, "Описание функции", ckTop);
  StoredControls = {FListSplitter, FMemoSplitter};

  FManager = new TOMTreeManager(this);
  FManager->Options = kOutFuncAttrTreeOptions;
  FManager->SetTree(FAttrTree);
  FManager->OnSelectionChanged = [this](TObject*) { FillList(); };
  FClassCombo->OnChange = [this](TObject*) { ClassChanged(); };
  FFuncList->OnChange = [this](TObject*) { FuncSelected(); };
  FFuncList->DblClickAction = ActionOk;
  FFuncList->EnterAction = ActionOk;
  SetFirstFocused(FFuncList);
  // Brings the column and its splitter in line with the box. FShown is still false, so no list is
  // filled yet.
  ShowAttrChanged();
}

// As in the attribute dialog, this must run while the object is whole; the SaveState override
// below would be out of reach from the base destructor.
TSelectOutFuncDialog::~TSelectOutFuncDialog() { BeforeDestruction(); }

void TSelectOutFuncDialog::SetStartClass(std::unique_ptr<TOMTypeAddr> address) {
  FStartClass = std::move(address);
}

bool TSelectOutFuncDialog::ShowAttr() const { return FShowAttr->Checked(); }

std::int32_t TSelectOutFuncDialog::SelectedFuncID() const {
  auto* item = dynamic_cast<TKRTreeItem*>(FFuncList->FirstSelected());
  // Declaration ids start at 1, so 0 is free to mean that nothing is selected.
  return item ? static_cast<std::int32_t>(item->Data) : 0;
}

void TSelectOutFuncDialog::LoadState(TConfigStore& store) {
  TKRPropDialog::LoadState(store);
  bool on = false;
  try {
    on = CellToBoolean(store.ReadCell(kShowAttrKey), false);
  } catch (const plat::Exception&) {
    // A value of another kind is no stored choice.
  }
  // Also runs after a failed read, with false, so the box does not keep an earlier state.
  FShowAttr->SetChecked(on);
}

void TSelectOutFuncDialog::SaveState(TConfigStore& store) {
  TKRPropDialog::SaveState(store);
  store.WriteCell(kShowAttrKey, BooleanToCell(ShowAttr() ? -1 : 0));
}

void TSelectOutFuncDialog::LoadValues() {
  TKRPropDialog::LoadValues();
  if (FShown) return;
  ChooseStartClass(FClassCombo, FStartClass.get());
  FShown = true;
  RootTreeAtCombo(FClassCombo, FManager);
  FillList();
}

void TSelectOutFuncDialog::ApplyValues() {
  TKRPropDialog::ApplyValues();
  FFuncID = SelectedFuncID();
}

void TSelectOutFuncDialog::ShowAttrChanged() {
  const bool on = ShowAttr();
  FListSplitter->SetVisible(on);
  FAttrColumn->SetVisible(on);
  // Before the first LoadValues only the visibility follows the box; LoadValues fills the list
  // itself.
  if (FShown) FillList();
}

void TSelectOutFuncDialog::ClassChanged() {
  if (!FShown) return;
  RootTreeAtCombo(FClassCombo, FManager);
  FillList();
}

void TSelectOutFuncDialog::FillList() {
  // The attribute's kind and value type narrow the list; without one every declaration shows.
  const TOMAttrAddr* address = nullptr;
  // With the box on but no attribute selected the address stays null, and the list is as full as
  // with the box off.
  if (ShowAttr()) {
    TOMAddr* selected = FManager->GetSelectedAddr();
    if (selected && selected->GetKind() == TOMAttrAddr::kKind)
      address = static_cast<TOMAttrAddr*>(selected);
  }
  std::vector<std::int32_t> ids;
  TFuncDelcList& decls = FuncManager().OutFuncDecls();
  if (address) {
    // An attribute that cannot be resolved leaves ids empty, so the list shows nothing rather than
    // every declaration.
    TOMAttr* attr = TOMAddr::IsValid(address) ? OMGlobal().AttrByAddr(*address) : nullptr;
    TMetaConstructor* constructor = OMGlobal().Constructor();
    if (attr && attr->Attr && constructor) {
      std::uint8_t physics = attr->Attr->Physic;
      // One element of an array is a single value.
      if (address->Elem != 0) physics = static_cast<std::uint8_t>(physics & ~PhysArray);
      ids = constructor->ListOutFuncs(physics, attr->Attr->ValueType());
    }
  } else {
    // Positions are 1-based, hence the inclusive bound: a count of 3 gives ids 1, 2 and 3.
    for (std::int32_t id = 1; id <= decls.Count(); ++id) ids.push_back(id);
  }
  {
    // Clearing and selecting rows can raise OnChange; the flag makes FuncSelected ignore that, and
    // the call after the block updates the description once.
    FFilling = true;
    TKRTreeUpdateScope update(FFuncList);
    FFuncList->Items()->Clear();
    for (std::int32_t id : ids) {
      const TFuncDecl* decl = decls.GetDecl(id);
      if (!decl) continue;  // a reserved position
      auto* item = new TKRTreeItem(FFuncList, decl->IconKey, decl->Caption);
      // The row carries the declaration id, not its row index. If id 2 is reserved, ids 1 to 3
      // give two rows with data 1 and 3.
      item->Data = id;
    }
    FFuncList->SelectFirstIfNone();
    FFilling = false;
  }
  FuncSelected();
}

void TSelectOutFuncDialog::FuncSelected() {
  if (FFilling) return;
  const std::int32_t id = SelectedFuncID();
  // An id without a declaration is treated like no selection: the description is emptied and OK
  // disabled.
  const TFuncDecl* decl = id > 0 ? FuncManager().OutFuncDecls().GetDecl(id) : nullptr;
  FDescription->SetTextSilently(
      decl ? plat::Format("%s, %s\r\n\r\n%s", {decl->Caption, decl->ShortCaption, decl->Hint})
           : std::string());
  ActionOk->SetEnabled(decl != nullptr);
}

// --- TSelectTypeDialog ---------------------------------------------------------------------------

TSelectTypeDialog::TSelectTypeDialog(plat::TComponent* owner) : TKRPropDialog(owner) {
  SetDesignerDialogLooks(this, "Выберите класс", "view");
  KeepState = true;
  TLayoutSaver saver;
  LayoutBegin(PropClientPanel(), loVertical, -1, -1);
  FTree = LayoutAddTree(false, std::string(), ckTop);
  FManager = new TOMTypeHierarchyTreeManager(this);
  FManager->SetTree(FTree);
  FTree->OnChange = [this](TObject*) { UpdateOK(); };
  FTree->DblClickAction = ActionOk;
  FTree->EnterAction = ActionOk;
  SetFirstFocused(FTree);
  UpdateOK();
}

TSelectTypeDialog::~TSelectTypeDialog() { BeforeDestruction(); }

void TSelectTypeDialog::LoadValues() {
  TKRPropDialog::LoadValues();
  if (FShown) return;
  FShown = true;
  FManager->Refill();
  UpdateOK();
}

void TSelectTypeDialog::ApplyValues() {
  TKRPropDialog::ApplyValues();
  // The class is copied out of the manager, so the result does not depend on the tree's later
  // state.
  FResult = CloneOMAddr(FManager->GetSelectedType());
}

void TSelectTypeDialog::UpdateOK() { ActionOk->SetEnabled(FManager->GetSelectedType() != nullptr); }

// --- TFuncHelpPanel ------------------------------------------------------------------------------

TFuncHelpPanel::TFuncHelpPanel(plat::TComponent* owner) : TKRPropPanelCustom(owner) {
  SetCaption("Доступные функции языка");
  SetImageAddr("res>help");
  FInsertSignal = new TSignal(this);
  // The lambda reads FInsertSignal when the action runs, and the signal is already created by
  // then.
  FInsert = TKRAction::Create(this, [this](TObject*) { FInsertSignal->Emit(); }, "down2",
                              "Вставить название функции", "Вставить название функции", "");
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, -1, -1);
  FTree = LayoutAddTree(false, std::string(), ckTop);
  FTree->AddColumn("Модуль::Функция", std::string(), 300);
  FTree->SetSelectLine(true);
  FTree->SetShowGrayRows(true);
  FSplitter = LayoutAddSpacer(true);
  FDescription = LayoutAddMemo(false, "Описание", ckTop);
  StoredControls = {FTree, FSplitter};

  auto* menu = new TKRPopupMenu(this);
  TKRMenuItem::CreateForAction(menu, FInsert);
  FTree->SetPopupMenu(menu);
  FTree->DblClickAction = FInsert;
  FTree->EnterAction = FInsert;
  FTree->OnChange = [this](TObject*) { SelectionChanged(); };
  SelectionChanged();
}

TFuncHelpPanel::~TFuncHelpPanel() = default;

void TFuncHelpPanel::LoadValues() {
  TKRPropPanelCustom::LoadValues();
  if (FFilled) return;
  // A later LoadValues does not list again, so after a change of context Fill has to be called
  // directly.
  FFilled = true;
  Fill();
}

void TFuncHelpPanel::Fill() {
  {
    TKRTreeUpdateScope update(FTree);
    FTree->Items()->Clear();
    // Without a context or a unit manager the tree is still cleared and stays empty.
    TFuncUnitMan* manager = FContext ? GetUnitManager(FContext) : nullptr;
    if (manager) {
      plat::TStringList units;
      manager->ListUnitNames(units);
      for (int u = 0; u < units.Count(); ++u) {
        TFuncUnitCustom* unit = manager->FindUnit(units.Strings(u));
        if (!unit) continue;
        auto* unitRow = new TKRTreeItem(FTree, std::string(), unit->Name);
        TContext* unitContext = unit->GetContext();
        plat::TStringList names;
        ListScriptFunctions(unitContext, names);
        for (int f = 0; f < names.Count(); ++f) {
          TFunctionDecl* decl = FindScriptFunction(unitContext, names.Strings(f));
          if (!decl) continue;
          std::string params;
          // Names are joined with a comma and a blank, so A, B and C become "A, B, C"; a
          // declaration without a name list gives empty parentheses.
          if (const std::vector<std::string>* declared = decl->ParamNames()) {
            for (std::size_t p = 0; p < declared->size(); ++p) {
              if (p > 0) params += ", ";
              params += (*declared)[p];
            }
          }
          auto* row = new TKRTreeItem(unitRow, std::string(), names.Strings(f));
          row->Data = kFunctionRow;
          // Texts 1 and 2 lie beyond the single column added to the tree; SelectionChanged and
          // GetCallText read them back by these indexes, so the numbers must agree.
          SetHelpRowText(row, 1, ScriptCallText(unit->Name, names.Strings(f), params));
          SetHelpRowText(row, 2, decl->Help());
        }
      }
    }
  }
  SelectionChanged();
}

void TFuncHelpPanel::Search(const std::string& text) {
  FTree->QuickSearch(text);
  if (TKRCustomTreeItem* found = FTree->FirstSelected()) {
    // The parents are opened first, since a row under a collapsed unit has no place to scroll to.
    found->ExpandParents();
    FTree->SetHotItem(found);
    FTree->MakeItemVisible(found);
  }
  SelectionChanged();
}

std::string TFuncHelpPanel::GetCallText() const {
  auto* item = dynamic_cast<TKRTreeItem*>(FTree->FirstSelected());
  // A unit row has data 0 and yields empty text, so a caller can tell that there is nothing to
  // insert.
  if (!item || item->Data != kFunctionRow) return std::string();
  return HelpRowText(item, 1);
}

void TFuncHelpPanel::SelectionChanged() {
  auto* item = dynamic_cast<TKRTreeItem*>(FTree->FirstSelected());
  // The same mark decides the description and the insert action, so a unit row found by a search
  // empties the one and disables the other.
  const bool function = item && item->Data == kFunctionRow;
  FDescription->SetTextSilently(function ? HelpRowText(item, 1) + "\r\n\r\n" + HelpRowText(item, 2)
                                         : std::string());
  FInsert->SetEnabled(function);
}

}  // namespace kr
