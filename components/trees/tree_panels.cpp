/*
 * Builds two property panels for a tree entity: one edits its template tree, the other its visual
 * options. The content panel clones the entity's templates into FWorkRoot on loading and shows
 * them as list nodes that hold raw pointers into that copy. Creating, editing and deleting change
 * the copy and the nodes together, so nodes must go before the templates they point at. The entity
 * sees nothing of this until ApplyValues hands it a clone. The visual panel keeps no copy: its
 * controls are filled from the entity and written back on apply.
 */
#include "components/trees/tree_panels.h"

#include <cmath>
#include <utility>

#include "components/trees/tree_custom.h"
#include "foundation/base/errors.h"
#include "platform/format.h"
#include "ui/actions/kr_action.h"
#include "ui/actions/popup_menu.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"
#include "ui/trees/tree_search.h"

namespace kr {

namespace {

// Rounds to the nearest whole number, halves away from zero: 18.6 gives 19 and 18.5 gives 19,
// where a plain cast would give 18 for both.
std::int32_t Rounded(double value) { return static_cast<std::int32_t>(std::lround(value)); }

}  // namespace

// --- TTreeItemsPropPanelCustom -------------------------------------------------------------------

TTreeItemsPropPanelCustom::TTreeItemsPropPanelCustom(plat::TComponent* owner)
    : TSEPropPanel(owner) {
  SetCaption(kTreeItemsPanelCaption);
  SetImageAddr("tree");
  {
    TLayoutSaver saver;
    LayoutBegin(this, loVertical, 0, 4);
    FToolBar = LayoutAddToolBar(false, 0, 0);
    FList = LayoutAddTree(false, "", ckLeft);
  }
  FMenu = new TKRPopupMenu(this);
  FList->SetPopupMenu(FMenu);
  FPropsAction = TKRAction::Create(
      this, [this](TObject* sender) { EditSelected(sender); }, kTreePropsImage, kTreePropsCaption,
      kTreePropsCaption, "");
  FDeleteAction = TKRAction::Create(
      this, [this](TObject*) { DeleteSelected(); }, kTreeDeleteImage, kTreeDeleteCaption,
      kTreeDeleteCaption, "");
  FList->DblClickAction = FPropsAction;
  // Each selection change recomputes which actions are enabled. Before the first LoadValues there
  // are no create actions and no working copy, so only the two fixed actions are touched.
  FList->OnChange = [this](TObject*) { UpdateActionStates(); };
  StoredControls.push_back(FList);
}

TTreeItemsPropPanelCustom::~TTreeItemsPropPanelCustom() {
  // The list's nodes point at the working copy's templates: they go first.
  FList->OnChange = nullptr;
  // FWorkRoot is a member and dies right after this body, while the list belongs to the panel and
  // outlives it. OnChange is already off, so clearing cannot call back into a panel being
  // destroyed.
  FList->Items()->Clear();
}

TDPTreeCustom* TTreeItemsPropPanelCustom::TreeEntity() const {
  return dynamic_cast<TDPTreeCustom*>(Entity());
}

TDPTreeItemCustom* TTreeItemsPropPanelCustom::SelectedTemplate() const {
  return NodeTemplate(FList->FirstSelected());
}

// Menu items and buttons are removed before the create actions they were made for. The properties
// and delete actions are kept, only their buttons and menu items go, and LoadValues adds those
// again.
void TTreeItemsPropPanelCustom::ClearActions() {
  FMenu->Items()->Clear();
  while (FToolBar->ControlCount() > 0) delete FToolBar->Controls(FToolBar->ControlCount() - 1);
  for (TKRAction* action : FCreateActions) delete action;
  // Both vectors are emptied together because UpdateActionStates uses one index for an action and
  // its class.
  FCreateActions.clear();
  FClasses.clear();
}

// Starts over from the entity, so edits not yet applied are dropped, also when EntityChanged calls
// it.
void TTreeItemsPropPanelCustom::LoadValues() {
  ClearActions();
  for (TClass itemClass : TemplateClasses()) {
    // Class operations are asked of a sample.
    std::unique_ptr<TDPTreeItemCustom> sample = itemClass->CreateAs<TDPTreeItemCustom>();
    const std::string caption = plat::Format(kTreeCreateCaption, {sample->ClassCaption()});
    // The class is captured by value, so each action keeps its own after the loop has moved on.
    TKRAction* action = TKRAction::Create(
        this, [this, itemClass](TObject* sender) { CreateTemplate(itemClass, sender); },
        sample->ClassImageName(), caption, caption, "");
    FCreateActions.push_back(action);
    FClasses.push_back(itemClass);
    FToolBar->AddActionButton(action);
    TKRMenuItem::CreateForAction(FMenu, action);
  }
  TKRMenuItem::CreateSeparator(FMenu);
  TKRMenuItem::CreateForAction(FMenu, FPropsAction);
  TKRMenuItem::CreateSeparator(FMenu);
  TKRMenuItem::CreateForAction(FMenu, FDeleteAction);
  FToolBar->AddSeparator();
  FToolBar->AddActionButton(FPropsAction);
  FToolBar->AddSeparator();
  FToolBar->AddActionButton(FDeleteAction);

  // The old nodes go while the old FWorkRoot still exists; replacing the copy first would leave
  // them pointing at freed templates.
  FList->Items()->Clear();
  TDPTreeCustom* entity = TreeEntity();
  TDPTreeItemCustom* root = entity ? entity->RootTemplate() : nullptr;
  // An entity without templates still gets an empty root, so CreateTemplate has a parent for the
  // first one.
  FWorkRoot = root ? root->CloneTree() : std::make_unique<TDPTreeItemRoot>();
  FWorkRoot->ForEachTemplate([entity](TDPTreeItemCustom* item) { item->SetEntity(entity); });
  FList->BeginUpdate();
  // The root gets no node of its own. Its children become the top level of the list, which is why
  // an empty selection stands for the root elsewhere.
  for (int i = 0; i < FWorkRoot->ChildCount(); ++i) AddNode(FList, FWorkRoot->Child(i));
  FList->EndUpdate();
  UpdateActionStates();
}

// Recurses through the children, so a template with two children, one of which has a child, gives
// four nodes. The node only borrows the template; FWorkRoot keeps owning it.
TKRCustomTreeItem* TTreeItemsPropPanelCustom::AddNode(TObject* parent, TDPTreeItemCustom* item) {
  auto* node = new TKRTreeItem(parent);
  SetNodeTemplate(node, item);
  item->ShowItem(node);
  for (int i = 0; i < item->ChildCount(); ++i) AddNode(node, item->Child(i));
  node->SetExpanded(true);
  return node;
}

void TTreeItemsPropPanelCustom::UpdateActionStates() {
  TDPTreeItemCustom* selected = SelectedTemplate();
  // With nothing selected, a new template would go below the root, so the root is what the classes
  // are asked about. Before loading both are null and every create action is disabled.
  TDPTreeItemCustom* under = selected ? selected : FWorkRoot.get();
  for (std::size_t i = 0; i < FCreateActions.size(); ++i) {
    bool allowed = false;
    if (under) {
      // CanCreateUnder is an instance method, so a temporary object of the class answers it and is
      // freed at the end of the block.
      std::unique_ptr<TDPTreeItemCustom> sample = FClasses[i]->CreateAs<TDPTreeItemCustom>();
      allowed = sample->CanCreateUnder(under);
    }
    FCreateActions[i]->SetEnabled(allowed);
  }
  FPropsAction->SetEnabled(selected != nullptr);
  FDeleteAction->SetEnabled(selected != nullptr);
}

// Whether the class may stand under the chosen parent is decided by UpdateActionStates through the
// enabled state of the actions, so a direct caller has to ask CanCreateUnder first.
void TTreeItemsPropPanelCustom::CreateTemplate(TClass itemClass, TObject* placeAt) {
  if (!FWorkRoot || !itemClass) return;
  std::unique_ptr<TDPTreeItemCustom> item = itemClass->CreateAs<TDPTreeItemCustom>();
  item->SetEntity(TreeEntity());
  if (!item->EditProps(placeAt)) return;
  // The selection is read after the dialog has closed, so the parent is the node selected at that
  // moment, not the one selected when the action started.
  TKRCustomTreeItem* selectedNode = FList->FirstSelected();
  TDPTreeItemCustom* parent = selectedNode ? NodeTemplate(selectedNode) : FWorkRoot.get();
  if (!parent) parent = FWorkRoot.get();
  // Ownership passes to the parent here. The returned pointer is what the node keeps, since the
  // local one is empty after the move.
  TDPTreeItemCustom* added = parent->AddChild(std::move(item));
  TObject* parentNode = selectedNode ? static_cast<TObject*>(selectedNode) : FList;
  TKRCustomTreeItem* node = AddNode(parentNode, added);
  if (selectedNode) selectedNode->SetExpanded(true);
  // Selecting the new node makes it the parent for the next create: two creates in a row nest the
  // second under the first, if its class allows that.
  FList->SelectItem(node);
  UpdateActionStates();
}

// The dialog works directly on the template in the working copy. The node is refreshed only when
// the dialog is confirmed.
void TTreeItemsPropPanelCustom::EditSelected(TObject* placeAt) {
  auto* node = dynamic_cast<TKRTreeItem*>(FList->FirstSelected());
  TDPTreeItemCustom* item = NodeTemplate(node);
  if (!item) return;
  if (item->EditProps(placeAt)) item->ShowItem(node);
}

void TTreeItemsPropPanelCustom::DeleteSelected() {
  TKRCustomTreeItem* node = FList->FirstSelected();
  TDPTreeItemCustom* item = NodeTemplate(node);
  if (!item) return;
  if (!AskYesNo(kTreeDeleteTitle, kTreeDeleteQuestion, FList)) return;
  TDPTreeItemCustom* parent = item->ParentTemplate();
  // The node (and the nodes of the children) first: they point at the templates.
  delete node;
  // ExtractChild hands the template out of its parent and reset frees it with its children. Shown
  // templates have a parent, at least FWorkRoot, because the root itself is never shown.
  if (parent) parent->ExtractChild(item).reset();
  UpdateActionStates();
}

void TTreeItemsPropPanelCustom::ApplyValues() {
  TDPTreeCustom* entity = TreeEntity();
  if (!entity || !FWorkRoot) return;
  // A clone is given away because the list's nodes point into FWorkRoot. The panel can go on
  // editing after an apply, and later edits stay out of the entity until the next one.
  entity->SetRootTemplate(FWorkRoot->ChildCount() > 0 ? FWorkRoot->CloneTree() : nullptr);
}

// --- TTreeVisiblePropPanel -----------------------------------------------------------------------

TTreeVisiblePropPanel::TTreeVisiblePropPanel(plat::TComponent* owner) : TSEPropPanel(owner) {
  SetCaption(kTreeVisiblePanelCaption);
  SetImageAddr("tree");
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, -1, -1);
  FColumnsVisible = LayoutAddCheckBox("Показывать шапку", nullptr);
  FColumnsHeight = LayoutAddSpinEdit("Высота шапки", ckLeft);
  FItemHeight = LayoutAddSpinEdit("Высота итема", ckLeft);
  FShowLines = LayoutAddCheckBox("Показывать линии", nullptr);
  FGrayRows = LayoutAddCheckBox("Выделять нечётные строки серым", nullptr);
  FSelectLine = LayoutAddCheckBox("Выделять всю строку", nullptr);
  FIndent = LayoutAddSpinEdit("Ширина отступа между уровнями", ckLeft);
  FCheckChilds =
      LayoutAddCheckBox("Автоматически проверять наличие дочерних элементов", nullptr);
}

TDPTreeCustom* TTreeVisiblePropPanel::TreeEntity() const {
  return dynamic_cast<TDPTreeCustom*>(Entity());
}

// Without a tree entity the controls keep whatever they showed before.
void TTreeVisiblePropPanel::LoadValues() {
  TDPTreeCustom* tree = TreeEntity();
  if (!tree) return;
  FColumnsVisible->SetChecked(tree->ColumnsVisible());
  FColumnsHeight->SetValueSilently(tree->ColumnsHeight());
  FItemHeight->SetValueSilently(tree->ItemHeight());
  FShowLines->SetChecked(tree->ShowLines());
  FGrayRows->SetChecked(tree->ShowGrayRows());
  FSelectLine->SetChecked(tree->SelectLine());
  FIndent->SetValueSilently(tree->Indent());
  FCheckChilds->SetChecked(tree->CheckChilds());
}

void TTreeVisiblePropPanel::ApplyValues() {
  TDPTreeCustom* tree = TreeEntity();
  if (!tree) return;
  tree->SetShowGrayRows(FGrayRows->Checked());
  tree->SetShowLines(FShowLines->Checked());
  tree->SetColumnsVisible(FColumnsVisible->Checked());
  // The spin edits hold fractional values while the entity takes whole numbers, so the heights and
  // the indent are rounded on the way back.
  tree->SetColumnsHeight(Rounded(FColumnsHeight->Value()));
  tree->SetItemHeight(Rounded(FItemHeight->Value()));
  tree->SetSelectLine(FSelectLine->Checked());
  tree->SetIndent(Rounded(FIndent->Value()));
  tree->SetCheckChilds(FCheckChilds->Checked());
}

void RegisterTreePanelClasses() {
  TClassList& stored = StoredClassList();
  for (TClass panel : {&TTreeVisiblePropPanel::ClassInfo()}) {
    // A second call finds the class present and adds nothing.
    if (!stored.Contains(panel)) stored.RegisterClass(panel);
  }
}

}  // namespace kr
