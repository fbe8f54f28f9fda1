/*
 * Builds the object-model browser window and the client plug-in that opens it. A grouping chosen
 * in the combo goes through SetClassViewMode to FillTree, which adds the top level; deeper items
 * come from FillBranch when the tree asks for them. Class items carry an address rather than a
 * model pointer, and the handlers look the class up from it when they need one. FClassViewMode
 * steers FillTree, FillBranch and AddClass alike, so a change to the groupings touches them
 * together. A refill or a new selection ends in SelectionChanged, which brings the actions and the
 * class panels in line.
 */
#include "designer_om/classes/om_browser.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "data/facade/om_global.h"
#include "designer_om/attributes/attr_list_panel.h"
#include "designer_om/classes/class_dialogs.h"
#include "designer_om/classes/type_dialogs.h"
#include "designer_om/forms/form_list.h"
#include "designer_om/variables/dialog_looks.h"
#include "designer_om/variables/var_dialogs.h"
#include "foundation/registry/config_store.h"
#include "metadata/model/cached_props.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "platform/gui/keys.h"
#include "runtime/client/client_application.h"
#include "runtime/client/main_form.h"
#include "runtime/omui/entity_display.h"
#include "runtime/session/client_session.h"
#include "ui/actions/kr_action.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/form.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/splitter.h"
#include "ui/extctrls/tabs.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"
#include "ui/trees/tree_search.h"

namespace kr {

namespace {

// Top of the inheritance tree, and the base proposed there for a new class when no class is
// selected.
constexpr std::int32_t kClassRootIDT = 29;
// Base proposed for a new class in the grouping by task, and in the grouping by ownership when no
// class is selected.
constexpr std::int32_t kSuperclassIDT = 30;

// Indexed by the cvm values: the constructor uses the index as the combo entry's data, so a
// caption out of order would select another grouping.
constexpr const char* kModeCaptions[kClassViewModeCount] = {"Наследование", "Владение", "Задачи",
                                                            "Внешние типы"};

// An item shows its class with icon, "number. caption" and a copy of its address.
constexpr std::uint8_t kClassItemFlags = kShowIcon | kShowCaption | kShowAddr | kShowNumber;

// The LayoutAdd calls name no parent, so what follows this call lands on the page given here. The
// constructor depends on that order of calls.
void SetPageLayout(plat::TControl* page, std::uint8_t orientation) {
  LayoutBegin(page, orientation, 4, 4);
}

}  // namespace

// The range is tested before the cast to a byte. 3 stays 3, while 4 and -1 give 0; cast first, 257
// would turn into 1 and pass for a real grouping.
std::uint8_t ClassViewModeOf(std::int32_t stored) {
  return stored >= 0 && stored < kClassViewModeCount ? static_cast<std::uint8_t>(stored)
                                                      : cvmInheritance;
}

// For example -5 becomes 0 and 12000 becomes 10000, while 2500 is kept.
std::int32_t SpacerPositionOf(std::int32_t stored) { return std::clamp(stored, 0, 10000); }

// --- TOMBrowserDialog ----------------------------------------------------------------------------

TOMBrowserDialog::TOMBrowserDialog(plat::TComponent* owner) : TKRStoredForm(owner) {
  if (TKRTextContainer* text = GetCaption()) text->SetText("Браузер объектной модели");
  if (TKRImageContainer* icon = GetIcon()) icon->SetImageAddr("classes::::edit");
  SetBounds(Left(), Top(), 700, 500);

  // The actions are made before the controls because the tool bar, the popup menu and the tree's
  // double click are all given these same objects, so UpdateActions has one place per command to
  // enable or disable.
  FAdd = TKRAction::Create(this, [this](TObject*) { AddClass(); }, "classes:::::add",
                           "Новый класс", "Добавить класс", "");
  FDelete = TKRAction::Create(this, [this](TObject*) { DeleteClass(); }, "classes:::::delete",
                              "Удалить класс", "Удалить класс", "");
  FProps = TKRAction::Create(this, [this](TObject*) { ShowClassProps(); }, "view",
                             "Свойства класса", "Свойства класса", "");

  TLayoutSaver saver;
  LayoutBegin(this, loVertical, 2, 0);
  FTabs = LayoutAddControl<TKRTabControl>();
  FTabs->SetHorzPolicy(spStretch);
  FTabs->SetVertPolicy(spStretch);
  FTabs->AddPage("Классы", "classes");
  FTabs->AddPage("Типы значений", "unit");
  FTabs->AddPage("Глобальные переменные", "globalvar");

  // "Классы": the class tree on the left, the class's attributes and forms on the right.
  SetPageLayout(FTabs->GetPage(0), loHorizontal);
  // Push and pop bracket the left column. After the pop, the splitter and the class tabs join the
  // page's horizontal row beside the tree instead of being stacked under it.
  LayoutPush();
  LayoutBeginNested(loVertical, 0, 4);
  FToolBar = LayoutAddToolBar(false, tbkSmall, -1);
  for (TKRAction* action : {FAdd, FDelete, FProps}) FToolBar->AddActionButton(action);
  FModeCombo = LayoutAddComboBox("Группировка", ckLeft, nullptr);
  FTree = LayoutAddTree(false, std::string(), ckLeft);
  LayoutPop();
  FSpacer = LayoutAddSpacer(true);
  FClassTabs = LayoutAddControl<TKRTabControl>();
  FClassTabs->SetHorzPolicy(spStretch);
  FClassTabs->SetVertPolicy(spStretch);
  FClassTabs->AddPage("Атрибуты", "attribute");
  FClassTabs->AddPage("Формы", "forms");

  SetPageLayout(FClassTabs->GetPage(0), loVertical);
  FAttrList = LayoutAddCaptioned<TOMAttrListPanel>("Обычные", ckGroupBox);
  FAttrSpacer = LayoutAddSpacer(true);
  FRelationList = LayoutAddCaptioned<TOMAttrListPanel>("Отношения", ckGroupBox);
  // Both lists are the same panel class showing the same selected class; these flags are what
  // divides its attributes into plain ones and relations.
  FAttrList->OptionFlags = kAttrListCreate | kAttrListModify | kAttrListPlain;
  FRelationList->OptionFlags =
      kAttrListCreate | kAttrListModify | kAttrListRelations | kAttrListDetails;
  for (TOMAttrListPanel* panel : {FAttrList, FRelationList}) panel->SetToolBarSide(2);

  SetPageLayout(FClassTabs->GetPage(1), loVertical);
  FFormList = LayoutAddControl<TOMFormListPanel>();

  SetPageLayout(FTabs->GetPage(1), loVertical);
  FTypeList = LayoutAddControl<TOMTypeListPanel>();

  SetPageLayout(FTabs->GetPage(2), loVertical);
  FVarPanel = LayoutAddControl<TVarListPanel>();
  FVarPanel->Mode = vlmGlobal;

  // The element type is spelled out because the three pointers have different types, from which a
  // braced list can't deduce one. The cast below is unchecked, so a control added to this list
  // must derive from TKRCustomPanel.
  for (plat::TControl* control :
       std::initializer_list<plat::TControl*>{FFormList, FTypeList, FVarPanel}) {
    auto* panel = static_cast<TKRCustomPanel*>(control);
    panel->SetHorzPolicy(spStretch);
    panel->SetVertPolicy(spStretch);
  }

  // OnChange is attached only after the entries are in, so adding them can't start a tree fill
  // from inside the constructor.
  for (std::uint8_t mode = 0; mode < kClassViewModeCount; ++mode) {
    FModeCombo->AddItem(kModeCaptions[mode], std::string(), mode);
  }
  FModeCombo->OnChange = [this](TObject*) { ModeComboChanged(); };

  FMenu = new TKRPopupMenu(this);
  for (TKRAction* action : {FAdd, FDelete, FProps}) TKRMenuItem::CreateForAction(FMenu, action);
  TKRMenuItem::CreateSeparator(FMenu);
  TKRMenuItem::CreateForAction(FMenu, FTree->QuickSearchAction());
  TKRMenuItem::CreateForAction(FMenu, FTree->SearchNextAction());
  FTree->SetPopupMenu(FMenu);
  FTree->DblClickAction = FProps;
  // Both handlers reach into FTree, the actions and the class panels, so they are attached once
  // those exist.
  FTree->OnChange = [this](TObject*) { SelectionChanged(); };
  FTree->OnFillBranch = [this](TKRCustomTreeItem* item) { FillBranch(item); };
  UpdateActions();
}

// The state has to be written from this body: virtual calls made here still reach this class's
// SaveState, whereas from the base destructor they would stop at the base version.
TOMBrowserDialog::~TOMBrowserDialog() {
  // The state is written while the splitters still stand.
  BeforeDestruction();
  // The lambdas capture this, while the controls outlive this body and go with the base part.
  // Detached, a change raised during that teardown can't call into a dialog whose own members are
  // already gone.
  FTree->OnChange = nullptr;
  FTree->OnFillBranch = nullptr;
  FModeCombo->OnChange = nullptr;
}

void TOMBrowserDialog::LoadState(TConfigStore& store) {
  TKRStoredForm::LoadState(store);
  // Only the field is set here; LoadValues later shows it in the combo and fills the tree. A
  // missing value counts as 0, the grouping by inheritance.
  FClassViewMode = ClassViewModeOf(ReadStoredInt(store, kClassViewModeKey).value_or(0));
  // With no stored position the splitter stays where the layout put it.
  if (const std::optional<std::int32_t> position = ReadStoredInt(store, kClassSpacerKey)) {
    FSpacer->SetPosition(SpacerPositionOf(*position));
  }
  if (const std::optional<std::int32_t> position = ReadStoredInt(store, kAttrSpacerKey)) {
    FAttrSpacer->SetPosition(SpacerPositionOf(*position));
  }
}

void TOMBrowserDialog::SaveState(TConfigStore& store) {
  TKRStoredForm::SaveState(store);
  // Values are written as they stand; the range checks are applied on reading, in LoadState.
  WriteStoredInt(store, kClassViewModeKey, FClassViewMode);
  WriteStoredInt(store, kClassSpacerKey, FSpacer->GetPosition());
  WriteStoredInt(store, kAttrSpacerKey, FAttrSpacer->GetPosition());
}

void TOMBrowserDialog::LoadValues() {
  // The base call comes first because the stored grouping has to be in FClassViewMode before the
  // tree is filled from it.
  TKRStoredForm::LoadValues();
  // The combo shows the stored grouping without firing; the tree fill loads the class's panels.
  SetClassViewMode(FClassViewMode);
  // Types and global variables don't depend on the selected class, so they are loaded here and not
  // in LoadClassPanels. The variable list must be handed over before its panel loads.
  FTypeList->LoadValues();
  FVarPanel->SetVarList(FVarList);
  FVarPanel->LoadValues();
}

void TOMBrowserDialog::SetClassViewMode(std::uint8_t mode) {
  FClassViewMode = ClassViewModeOf(mode);
  // While the flag is up ModeComboChanged returns at once. Without it a change event from
  // SelectByData would come back into this method and fill the tree a second time.
  FSettingCombo = true;
  FModeCombo->SelectByData(FClassViewMode);
  FSettingCombo = false;
  FillTree();
}

void TOMBrowserDialog::ModeComboChanged() {
  if (FSettingCombo) return;
  SetClassViewMode(ClassViewModeOf(static_cast<std::int32_t>(FModeCombo->GetSelectedData())));
}

TKRCustomTreeItem* TOMBrowserDialog::AddClassItem(TObject* parent, TOMType& type,
                                                  bool hasChildren) {
  auto* item = new TKRTreeItem(parent);
  // The address bound here is what FillBranch, ClassItemUnder and SelectedClassAddr read back
  // through ControlEntityAddr. An item without one is taken for a task folder.
  ShowEntityOnControl(item, &type, kClassItemFlags);
  if (hasChildren) item->SetHasChildren(true);
  return item;
}

// One pass finds the parent's children and also marks which classes have children of their own,
// which saves a further walk per child. Say the parent is 29, class 35 names 29 as ancestor and
// class 40 names 35: the result is {35}, and branches[29] and branches[35] are 1, so 35 is drawn
// as expandable.
std::vector<TOMType*> TOMBrowserDialog::ShownChildren(const TType* parent,
                                                      std::vector<char>& branches) {
  std::vector<TOMType*> shown;
  TOMGlobal& facade = OMGlobal();
  const std::int32_t count = facade.TypeCount();
  // Type numbers start at 1, so the extra slot lets a number index the vector directly; slot 0
  // stays unused.
  branches.assign(static_cast<std::size_t>(count) + 1, 0);
  for (std::int32_t idt = 1; idt <= count; ++idt) {
    TOMType* type = facade.TypeByIDT(idt);
    // The model shows no deleted class and no flagged one.
    if (!type || !type->Type || !type->Type->Ancestors || type->IsDeleted() ||
        type->IsDeclFlagSet()) {
      continue;
    }
    const TTypeList& ancestors = *type->Type->Ancestors;
    for (int i = 1; i <= ancestors.Count(); ++i) {
      const TType* ancestor = ancestors.TypeAt(i);
      if (!ancestor) continue;
      // An ancestor numbered outside 1..count is skipped here, as it would index past the vector.
      if (ancestor->IDT > 0 && ancestor->IDT <= count) branches[ancestor->IDT] = 1;
      // The entries of one type are visited in a row, so a look at the last element is enough to
      // keep a type that names the parent twice from getting two items.
      if (ancestor == parent && (shown.empty() || shown.back() != type)) shown.push_back(type);
    }
  }
  return shown;
}

// The root itself gets no item, only its children do. A nil root, as when no external root is
// found, leaves the tree empty.
void TOMBrowserDialog::FillHierarchy(TOMType* root) {
  if (!root || !root->Type) return;
  std::vector<char> branches;
  for (TOMType* child : ShownChildren(root->Type, branches)) {
    AddClassItem(FTree, *child, branches[child->Type->IDT] != 0);
  }
}

void TOMBrowserDialog::FillBranch(TKRCustomTreeItem* item) {
  TOMGlobal& facade = OMGlobal();
  // With no model open the branch simply stays empty.
  if (!facade.IsOpen()) return;
  const auto* address = dynamic_cast<const TOMTypeAddr*>(ControlEntityAddr(item));
  if (!address) {
    // A task's folder: the classes of its task.
    auto* folder = dynamic_cast<TKRTreeItem*>(item);
    // Only a top-level item without an address, in the grouping by task, counts as a folder;
    // anything else without a class address gets no children.
    if (FClassViewMode != cvmTasks || !folder || item->GetParentItem()) return;
    const std::string task = folder->Text();
    TOMType* type = nullptr;
    // The walk starts from nil, and NextType moves the same variable along, so the loop body must
    // not assign to it.
    while (facade.NextType(type)) {
      if (!type || !type->Type || !type->Type->IsClass() || type->IsDeclFlagSet()) continue;
      // Classes in a folder are added without the children mark: this grouping is two levels deep.
      if (type->Type->Task == task) AddClassItem(item, *type);
    }
    return;
  }
  TOMType* type = facade.TypeByAddr(*address);
  if (!type || !type->Type) return;
  std::vector<char> branches;
  for (TOMType* child : ShownChildren(type->Type, branches)) {
    // A broken declaration whose ancestry runs in a circle must not nest without end: a class
    // already on the item's path gets no item below it.
    bool onPath = false;
    // The walk starts at the item itself and goes up to the root. If classes 40 and 41 name each
    // other, 40 gets 41 below it, but opening 41 finds 40 on the path and adds nothing, though 41
    // was still marked as having children.
    for (TKRCustomTreeItem* at = item; at && !onPath; at = at->GetParentItem()) {
      const TOMAddr* held = ControlEntityAddr(at);
      onPath = held && SameAddr(*held, child->GetAddr());
    }
    if (!onPath) AddClassItem(item, *child, branches[child->Type->IDT] != 0);
  }
}

TKRCustomTreeItem* TOMBrowserDialog::ClassItemUnder(TObject* parent, TOMType& type) {
  auto* parentItem = dynamic_cast<TKRCustomTreeItem*>(parent);
  // Filling comes before the search because the model already holds the new class, so the fill may
  // well create its item. Adding one first could leave the class in the branch twice.
  if (parentItem) FTree->FillBranch(parentItem);
  TKRTreeItemList* list = parentItem ? parentItem->ChildList() : FTree->Items();
  for (int i = 0; list && i < list->Count(); ++i) {
    const TOMAddr* held = ControlEntityAddr(list->GetItem(i));
    if (held && SameAddr(*held, type.GetAddr())) return list->GetItem(i);
  }
  return AddClassItem(parent, type);
}

TKRCustomTreeItem* TOMBrowserDialog::FindTaskFolder(const std::string& task) const {
  TKRTreeItemList* roots = FTree->Items();
  for (int i = 0; roots && i < roots->Count(); ++i) {
    auto* item = dynamic_cast<TKRTreeItem*>(roots->GetItem(i));
    // The missing address tells a folder from a class item whose caption happens to equal the
    // task.
    if (item && !ControlEntityAddr(item) && item->Text() == task) return item;
  }
  return nullptr;
}

// The new folder isn't marked as having children. FillTasks marks the ones it asks for, and
// AddClass goes on to put a class item inside.
TKRCustomTreeItem* TOMBrowserDialog::EnsureTaskFolder(const std::string& task) {
  if (TKRCustomTreeItem* folder = FindTaskFolder(task)) return folder;
  return new TKRTreeItem(FTree, "folder", task);
}

void TOMBrowserDialog::FillTasks() {
  // The folders made by this fill, by task: the tree is empty when it starts.
  std::unordered_map<std::string, TKRCustomTreeItem*> folders;
  TOMGlobal& facade = OMGlobal();
  TOMType* type = nullptr;
  while (facade.NextType(type)) {
    if (!type || !type->Type || !type->Type->IsClass() || type->IsDeclFlagSet()) continue;
    // The folders' classes come when a folder opens.
    TKRCustomTreeItem*& folder = folders[type->Type->Task];
    if (!folder) {
      folder = EnsureTaskFolder(type->Type->Task);
      folder->SetHasChildren(true);
    }
  }
}

void TOMBrowserDialog::FillTree() {
  {
    // The inner block ends the update scope before SelectionChanged runs, so the panels are loaded
    // once the tree is complete.
    TKRTreeUpdateScope update(FTree);
    FTree->ClearSelection();
    FTree->Items()->Clear();
    TOMGlobal& facade = OMGlobal();
    if (facade.IsOpen()) {
      switch (FClassViewMode) {
        case cvmInheritance:
          FillHierarchy(facade.TypeByIDT(kClassRootIDT));
          break;
        case cvmTasks:
          FillTasks();
          break;
        case cvmExternal: {
          // The cached root, else the system type looked up by its identity.
          TDeclaration* decl = facade.Declaration();
          TType* root = decl ? decl->ExternalDataType : nullptr;
          // The lookup runs only when the cached root is nil. If it finds nothing either,
          // FillHierarchy receives nil and lists nothing.
          if (!root && decl && decl->Types) root = decl->Types->TypeByGUID(ExternalDataTypeGUID);
          FillHierarchy(root ? facade.TypeByIDT(root->IDT) : nullptr);
          break;
        }
        default:
          // "Владение" lists nothing.
          break;
      }
    }
  }
  // Called directly, so that the actions and panels follow the cleared selection whether or not
  // the tree reported a change while it was being refilled.
  SelectionChanged();
}

// The pointer belongs to the item and is good only while the item lives, which is why it is cloned
// before it goes to a dialog or panel. The cast turns a folder, or an address of another kind,
// into nil.
const TOMTypeAddr* TOMBrowserDialog::SelectedClassAddr() const {
  TKRCustomTreeItem* item = FTree->FirstSelected();
  return item ? dynamic_cast<const TOMTypeAddr*>(ControlEntityAddr(item)) : nullptr;
}

TOMType* TOMBrowserDialog::SelectedClass() const {
  const TOMTypeAddr* address = SelectedClassAddr();
  return address && OMGlobal().IsOpen() ? OMGlobal().TypeByAddr(*address) : nullptr;
}

void TOMBrowserDialog::UpdateActions() {
  // The test is for an address, not for a living class, so a class that has gone meanwhile still
  // enables both actions; DeleteClass looks it up again and returns if it isn't found.
  const bool selected = SelectedClassAddr() != nullptr;
  FAdd->SetEnabled(true);
  FDelete->SetEnabled(selected);
  FProps->SetEnabled(selected);
}

void TOMBrowserDialog::LoadClassPanels() {
  const TOMTypeAddr* selected = SelectedClassAddr();
  // Each panel gets a copy of its own, since the selected item keeps the original and the next
  // refill removes that item. An address is set before its list loads, because the load works from
  // it.
  FAttrList->SetTypeAddr(CloneOMAddr(selected));
  FAttrList->LoadValues();
  FRelationList->SetTypeAddr(CloneOMAddr(FAttrList->TypeAddr()));
  FRelationList->LoadValues();
  FFormList->SetTypeAddr(CloneOMAddr(selected));
}

void TOMBrowserDialog::SelectionChanged() {
  UpdateActions();
  LoadClassPanels();
}

void TOMBrowserDialog::AddClass() {
  TOMGlobal& facade = OMGlobal();
  TKRCustomTreeItem* selectedItem = FTree->FirstSelected();
  const TOMTypeAddr* selectedAddr = SelectedClassAddr();
  TOMType* selected = SelectedClass();

  auto dialog = std::make_unique<TOMClassCreateDialog>();
  // A starting proposal from the selected class; in the grouping by task a selected folder can
  // supply it instead.
  if (selected && selected->Type) dialog->PresetTask = selected->Type->Task;
  switch (FClassViewMode) {
    case cvmInheritance:
      dialog->Action = ccaSubclass;
      dialog->SetBaseType(selectedAddr ? CloneOMAddr(selectedAddr)
                                       : std::make_unique<TOMTypeAddr>(kClassRootIDT));
      break;
    case cvmOwnership:
      dialog->Action = ccaTopClass;
      dialog->SetBaseType(selectedAddr ? CloneOMAddr(selectedAddr)
                                       : std::make_unique<TOMTypeAddr>(kSuperclassIDT));
      break;
    case cvmTasks:
      dialog->Action = ccaTopClass;
      // The selected class lends only its task here, not its role as base: the new class starts
      // from the fixed superclass.
      dialog->SetBaseType(std::make_unique<TOMTypeAddr>(kSuperclassIDT));
      // A folder chosen proposes its task.
      if (!selected && selectedItem && !selectedAddr && !selectedItem->GetParentItem()) {
        if (auto* folder = dynamic_cast<TKRTreeItem*>(selectedItem)) {
          dialog->PresetTask = folder->Text();
        }
      }
      break;
    default:
      // No action: the dialog's apply refuses.
      dialog->Action = 0;
      break;
  }
  PlaceDesignerDialog(dialog.get(), FTree);
  if (dialog->ShowModal() != mrOk) return;
  const TOMTypeAddr* made = dialog->ResultAddr();
  // The dialog returns an address, so the class is fetched from the model afresh. If it can't be
  // found, the tree is left as it is.
  TOMType* type = made && facade.IsOpen() ? facade.TypeByAddr(*made) : nullptr;
  if (!type) return;

  TKRCustomTreeItem* item = nullptr;
  if (FClassViewMode == cvmInheritance) {
    item = ClassItemUnder(selectedAddr ? static_cast<TObject*>(selectedItem) : FTree, *type);
  } else if (FClassViewMode == cvmTasks) {
    // The folder follows the task the class was saved with, which may differ from the one
    // proposed, so a new folder may be needed.
    item = ClassItemUnder(EnsureTaskFolder(type->Type ? type->Type->Task : std::string()), *type);
  }
  // "Владение" lists nothing, so its new class gets no item either.
  if (!item) return;
  item->ExpandParents();
  FTree->MakeItemVisible(item);
  FTree->SelectItem(item);
}

void TOMBrowserDialog::DeleteClass() {
  // Looked up before asking, so no question appears for a folder or for a class that no longer
  // exists.
  TOMType* type = SelectedClass();
  if (!type) return;
  if (!AskYesNo(kDeleteClassCaption, kDeleteClassQuestion, FDelete)) return;
  TOMGlobal& facade = OMGlobal();
  facade.BeginUpdate();
  try {
    // The question ran a message loop: the class is looked up again.
    if (TOMType* still = SelectedClass()) still->Delete();
  } catch (...) {
    // BeginUpdate is closed by exactly one call, CancelUpdate here or EndUpdate below. The tree is
    // refilled on this path too, before the exception goes on to the caller.
    facade.CancelUpdate();
    FillTree();
    throw;
  }
  facade.EndUpdate();
  FillTree();
}

void TOMBrowserDialog::ShowClassProps() {
  const TOMTypeAddr* selected = SelectedClassAddr();
  if (!selected) return;
  TKRCustomTreeItem* item = FTree->FirstSelected();
  // The tree may be refilled while the dialog is open, which would free this item. The token
  // expires with the item and is tested before the pointer is used again.
  std::weak_ptr<const void> alive = item->LifeToken();
  auto dialog = std::make_unique<TOMClassPropsDialog>();
  dialog->SetTypeAddr(CloneOMAddr(selected));
  PlaceDesignerDialog(dialog.get(), FTree);
  if (dialog->ShowModal() != mrOk || alive.expired()) return;
  const TOMTypeAddr* address = dynamic_cast<const TOMTypeAddr*>(ControlEntityAddr(item));
  TOMType* type = address ? OMGlobal().TypeByAddr(*address) : nullptr;
  // Shown again with the same flags as in AddClassItem, so a changed name, number or icon appears
  // without a refill that would lose the selection.
  if (type) ShowEntityOnControl(item, type, kClassItemFlags);
  // The pages change the class itself (attributes, ancestors, which may move attributes to new
  // ids): the lists of the class shown follow, or their items would name what is gone.
  if (FTree->FirstSelected() == item) LoadClassPanels();
}

// --- TClassBrowserPlugin ---------------------------------------------------------------------------

TClassBrowserPlugin::TClassBrowserPlugin(plat::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = "Браузер классов";
  Description = "Позволяет просматривать и редактировать классовую модель";
  Category = "Системные";
  ImageName = "classes::::view";
}

TClassBrowserPlugin::~TClassBrowserPlugin() = default;

void TClassBrowserPlugin::AfterConstruction() {
  TCoreClientPlugin::AfterConstruction();
  TClientApplication* client = GetClientApplication();
  // Outside a client application FAction stays nil, hence the tests for it in SessionOpened and
  // SessionClosing.
  if (!client) return;
  FAction = TKRAction::CreateNamed(
      this, [this](TObject*) { OpenBrowser(); }, "classes::::view", kClassListAction,
      kClassListAction, "Системные", "ClassBrowser");
  FAction->SetShortCut(plat::TextToShortCut(kClassListShortCut));
  FAction->SetEnabled(false);
  if (client->GetMainActions()) client->AddMainPanelActions({FAction});
}

void TClassBrowserPlugin::SessionOpened() {
  TCoreClientPlugin::SessionOpened();
  if (!FAction) return;
  TClientApplication* client = GetClientApplication();
  // A session of another type casts to nil and is treated like a session without designer rights:
  // the action stays disabled.
  auto* session = client ? dynamic_cast<TClientSession*>(client->GetClientSession()) : nullptr;
  const bool designer = session && session->IsDesignerSession();
  FAction->SetEnabled(designer);
  if (designer && session->MainTBEmulator()) session->MainTBEmulator()->AddAction(FAction);
}

void TClassBrowserPlugin::SessionClosing() {
  TCoreClientPlugin::SessionClosing();
  if (FAction) FAction->SetEnabled(false);
}

TOMBrowserDialog* TClassBrowserPlugin::OpenBrowser() {
  TClientApplication* client = GetClientApplication();
  auto* session = client ? dynamic_cast<TClientSession*>(client->GetClientSession()) : nullptr;
  // Checked here as well as through the action's enabled state, since this method is public and
  // can be called directly. A session being destroyed must not become the owner of a new window.
  if (!session || session->IsDestroying() || !session->IsDesignerSession()) return nullptr;
  // The session owns the browser, so nothing is deleted here. Each call makes another window; an
  // open one is not reused.
  auto* browser = new TOMBrowserDialog(session);
  if (TMainPanel* panel = client->GetMainPanel()) browser->SetParent(panel);
  // Must precede showing: LoadValues passes this list on to the variable panel.
  browser->SetVarList(session->VarList());
  browser->SetVisible(true);
  browser->BringToFront();
  return browser;
}

void RegisterClassBrowserClasses() {
  static std::once_flag once;
  // Repeated calls register nothing more, and a call from another thread waits until the first has
  // finished.
  std::call_once(once, [] { RegisterPluginClasses({&TClassBrowserPlugin::ClassInfo()}); });
}

}  // namespace kr
