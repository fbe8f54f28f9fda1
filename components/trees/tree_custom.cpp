/*
 * Turns a tree of templates into the nodes of a tree control and keeps the two in step. Rebuild
 * lets the root's child templates make the top-level nodes; expanding a node asks its template's
 * children for the next level. Nodes refer back to templates by raw pointer, so nodes must be
 * cleared before their templates are freed. A selection change notifies the templates along the
 * node's path, then the whole template tree. In run mode a timer checks collapsed nodes for
 * children one at a time. Templates, their fields and the columns are saved with the entity as
 * nested records.
 */
#include "components/trees/tree_custom.h"

#include <algorithm>
#include <utility>

#include "components/data/data_part.h"
#include "components/trees/tree_fields.h"
#include "components/trees/tree_panels.h"
#include "datasources/client/cl_group.h"
#include "foundation/base/errors.h"
#include "foundation/base/flag_scope.h"
#include "foundation/cells/obj_maker.h"
#include "platform/gui/timers.h"
#include "platform/list.h"
#include "runtime/session/client_session.h"
#include "storage/base/component_saver.h"
#include "ui/actions/kr_action.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/form.h"
#include "ui/controls/panel.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

// The class list's error for a name that is not of the kind asked for.
constexpr const char* kClassNotRegistered = "Класс \"%s\" не зарегистрирован";
// Template records nest at most this deep: a stored tree deeper than any designer makes is
// refused rather than read by unbounded recursion.
constexpr int kMaxTemplateDepth = 64;
constexpr const char* kTemplatesTooDeep = "Слишком глубокая вложенность шаблонов дерева";


// Every template below the template (not itself), each template's children before it.
void ResetBelow(TDPTreeItemCustom* item) {
  for (int i = 0; i < item->ChildCount(); ++i) {
    TDPTreeItemCustom* child = item->Child(i);
    ResetBelow(child);
    child->ResetSource();
  }
}

// Reads the layout that SaveTreeToMaker writes: 1 holds the class name, 2 the template's own data,
// 3 its children numbered from 1.
std::unique_ptr<TDPTreeItemCustom> LoadTemplate(TObjMaker& maker, int depth) {
  // The root is depth 0, so depth 64 is still read and depth 65 is refused.
  if (depth > kMaxTemplateDepth) RaiseError(kTemplatesTooDeep);
  const std::string name = maker.ReadString(1);
  // Unknown names raise the list's own error; a class of the list that is no template (a data
  // source's, a field's) is refused the same way instead of being made.
  TClass itemClass = StoredClassList().FindClass(name);
  if (!itemClass->InheritsFrom(&TDPTreeItemCustom::ClassInfo())) {
    RaiseErrorFmt(kClassNotRegistered, {name});
  }
  std::unique_ptr<TDPTreeItemCustom> item = itemClass->CreateAs<TDPTreeItemCustom>();
  // A record without own data is accepted, and the template keeps the state its constructor gave
  // it.
  if (maker.IsNode(2)) {
    TMakerChildScope own(maker, 2);
    item->LoadFromMaker(maker);
  }
  if (maker.IsNode(3)) {
    TMakerChildScope children(maker, 3);
    const int count = maker.ChildCount(0);
    for (int i = 1; i <= count; ++i) {
      // Gaps in the numbering are skipped and the order is kept: with entries 1 and 3 present out
      // of a count of 3, the template gets two children.
      if (!maker.IsNode(i)) continue;
      TMakerChildScope child(maker, i);
      item->AddChild(LoadTemplate(maker, depth + 1));
    }
  }
  return item;
}

}  // namespace

// --- Nodes ---------------------------------------------------------------------------------------

TDPTreeItemCustom* NodeTemplate(const TKRCustomTreeItem* node) {
  // The cast is unchecked: Data must be zero or a pointer written by SetNodeTemplate. It does not
  // own the template, which is why nodes are cleared before templates are freed.
  return node ? reinterpret_cast<TDPTreeItemCustom*>(node->Data) : nullptr;
}

void SetNodeTemplate(TKRCustomTreeItem* node, TDPTreeItemCustom* item) {
  if (node) node->Data = reinterpret_cast<std::intptr_t>(item);
}

TDPTreeNodeRec* NodeRecord(const TKRCustomTreeItem* node) {
  // A node whose data object is absent or of another class gives nil, which the timer sweep uses
  // to pass over it.
  return node ? dynamic_cast<TDPTreeNodeRec*>(node->DataObject()) : nullptr;
}

// --- TDPTreeItemCustom ---------------------------------------------------------------------------

TDPTreeItemCustom::TDPTreeItemCustom(plat::TComponent* owner) : TCoreComponent(owner) {}

TDPTreeItemCustom::~TDPTreeItemCustom() {
  // Children go first, last first, while their parent still stands.
  while (!FChildren.empty()) FChildren.pop_back();
  FFields.clear();
}

TDPTreeItemCustom* TDPTreeItemCustom::Child(int index) const {
  // A bad index raises the list error before the vector is touched.
  if (index < 0 || index >= ChildCount()) plat::TList::Error(plat::TList::SListIndexError, index);
  return FChildren[static_cast<std::size_t>(index)].get();
}

int TDPTreeItemCustom::IndexOfChild(const TDPTreeItemCustom* child) const {
  for (int i = 0; i < ChildCount(); ++i) {
    if (FChildren[static_cast<std::size_t>(i)].get() == child) return i;
  }
  return -1;
}

// Sets the parent link but not the entity: a child added to a template already in use has its own
// entity setting until TDPTreeCustom::TemplatesChanged walks the tree. A nil child is ignored.
TDPTreeItemCustom* TDPTreeItemCustom::AddChild(std::unique_ptr<TDPTreeItemCustom> child) {
  if (!child) return nullptr;
  child->FParent = this;
  FChildren.push_back(std::move(child));
  return FChildren.back().get();
}

std::unique_ptr<TDPTreeItemCustom> TDPTreeItemCustom::ExtractChild(TDPTreeItemCustom* child) {
  // Only direct children are found; a deeper descendant gives -1 and therefore nil, with the tree
  // unchanged.
  const int index = IndexOfChild(child);
  if (index < 0) return nullptr;
  // The pointer is moved out first, so the erase below removes an empty slot and does not delete
  // the child.
  std::unique_ptr<TDPTreeItemCustom> taken = std::move(FChildren[static_cast<std::size_t>(index)]);
  FChildren.erase(FChildren.begin() + index);
  taken->FParent = nullptr;
  return taken;
}

int TDPTreeItemCustom::AncestorCount() const {
  int count = 0;
  // The template itself is not counted: a root gives 0, its child 1 and its grandchild 2.
  for (const TDPTreeItemCustom* p = FParent; p; p = p->FParent) ++count;
  return count;
}

// Visits a parent before its children. For a root with children A and B, where A has a child C,
// the order is root, A, C, B.
void TDPTreeItemCustom::ForEachTemplate(const std::function<void(TDPTreeItemCustom*)>& step) {
  step(this);
  // By index: a step may not add or remove templates, but the list is read afresh each time.
  for (int i = 0; i < ChildCount(); ++i) Child(i)->ForEachTemplate(step);
}

TDPItemField* TDPTreeItemCustom::Field(int index) const {
  if (index < 0 || index >= FieldCount()) plat::TList::Error(plat::TList::SListIndexError, index);
  return FFields[static_cast<std::size_t>(index)].get();
}

int TDPTreeItemCustom::IndexOfField(const TDPItemField* field) const {
  for (int i = 0; i < FieldCount(); ++i) {
    if (FFields[static_cast<std::size_t>(i)].get() == field) return i;
  }
  return -1;
}

TDPItemField* TDPTreeItemCustom::AddField(std::unique_ptr<TDPItemField> field) {
  if (!field) return nullptr;
  TDPItemField* added = field.get();
  FFields.push_back(std::move(field));
  // Runs after the field is in the list, so the new field receives the session together with the
  // others.
  FieldsChanged();
  return added;
}

// Hands the field to the caller, and gives nil when it is not in this template. The field's
// session is not reset here.
std::unique_ptr<TDPItemField> TDPTreeItemCustom::ExtractField(TDPItemField* field) {
  const int index = IndexOfField(field);
  if (index < 0) return nullptr;
  std::unique_ptr<TDPItemField> taken = std::move(FFields[static_cast<std::size_t>(index)]);
  FFields.erase(FFields.begin() + index);
  return taken;
}

void TDPTreeItemCustom::ClearFields() { FFields.clear(); }

TDPTreeCustom* TDPTreeItemCustom::Entity() const {
  // The entity is kept as a handle and resolved at each call, with 0 meaning none. The lookup may
  // give nil, so the accessors below test the result each time.
  return FEntity ? plat::GlobalHandleTable().Lookup<TDPTreeCustom>(FEntity) : nullptr;
}

void TDPTreeItemCustom::SetEntity(TDPTreeCustom* entity) {
  const std::uint32_t handle = entity ? entity->Handle() : 0;
  // EntityChanged runs only for a real change, so TemplatesChanged can walk the whole tree again
  // without disturbing templates that already belong to the entity.
  if (handle == FEntity) return;
  FEntity = handle;
  EntityChanged();
}

TClientSession* TDPTreeItemCustom::Session() const {
  TDPTreeCustom* entity = Entity();
  return entity ? entity->ClientSession() : nullptr;
}

bool TDPTreeItemCustom::IsRunMode() const {
  TDPTreeCustom* entity = Entity();
  return entity && entity->IsRunMode();
}

TKRCustomTree* TDPTreeItemCustom::TemplateTreeControl() const {
  TDPTreeCustom* entity = Entity();
  return entity ? entity->TemplateTreeControl() : nullptr;
}

TKRCustomTreeItem* TDPTreeItemCustom::SelectedItem() const {
  TKRCustomTree* tree = TemplateTreeControl();
  return tree ? tree->FirstSelected() : nullptr;
}

// Copies the entity and the fields but no child templates; CloneTree adds those. A source that is
// nil or not a template raises the cast error.
void TDPTreeItemCustom::Assign(const TObject* source) {
  const auto* item = dynamic_cast<const TDPTreeItemCustom*>(source);
  if (!item) RaiseInvalidCast();
  // Without this test ClearFields would destroy the very fields that are about to be cloned.
  if (item == this) return;
  // Set before the fields are added, so that AddField can give each clone the entity's session.
  SetEntity(item->Entity());
  ClearFields();
  for (int i = 0; i < item->FieldCount(); ++i) AddField(CloneItemField(item->Field(i)));
}

std::unique_ptr<TDPTreeItemCustom> TDPTreeItemCustom::CloneTree() const {
  // Made through the runtime class, so the copy of a derived template has the derived class too,
  // and its Assign is the one called.
  std::unique_ptr<TDPTreeItemCustom> copy = ClassType().CreateAs<TDPTreeItemCustom>();
  copy->Assign(this);
  for (int i = 0; i < ChildCount(); ++i) copy->AddChild(Child(i)->CloneTree());
  return copy;
}

void TDPTreeItemCustom::SaveTreeToMaker(TObjMaker& maker) {
  maker.WriteString(1, ClassType().ClassName());
  {
    TMakerChildScope own(maker, 2);
    SaveToMaker(maker);
  }
  TMakerChildScope children(maker, 3);
  for (int i = 0; i < ChildCount(); ++i) {
    // Records are numbered from 1 and children from 0, so child 0 is written as record 1.
    TMakerChildScope child(maker, i + 1);
    Child(i)->SaveTreeToMaker(maker);
  }
}

std::unique_ptr<TDPTreeItemCustom> TDPTreeItemCustom::LoadTreeFromMaker(TObjMaker& maker) {
  return LoadTemplate(maker, 0);
}

PCell TDPTreeItemCustom::SaveTreeToCell() {
  TObjMaker maker(TObjMaker::CreateNew);
  SaveTreeToMaker(maker);
  return maker.DetachTree(true);
}

std::unique_ptr<TDPTreeItemCustom> TDPTreeItemCustom::LoadTreeFromCell(PConstCell cell) {
  TObjMaker maker;
  // The cell is opened through the checking call before any of its content is read as a template.
  OpenCheckedRecord(cell, maker);
  return LoadTemplate(maker, 0);
}

void TDPTreeItemCustom::SaveToMaker(TObjMaker& maker) {
  // A template without fields writes no value at all; LoadFromMaker reads the missing value as an
  // empty list.
  if (FFields.empty()) return;
  // The fields are built up in a maker of their own and stored as a single value. Each entry has
  // the class name in 1 and the field's record in 2.
  TObjMaker list(TObjMaker::CreateNew);
  for (int i = 0; i < FieldCount(); ++i) {
    TMakerChildScope child(list, i + 1);
    list.WriteString(1, Field(i)->ClassType().ClassName());
    list.WriteCell(2, SaveItemFieldToCell(*Field(i)));
  }
  TComponentSaver(&maker).WriteValue(kTreeItemsKey, list.DetachTree(true));
}

void TDPTreeItemCustom::LoadFromMaker(TObjMaker& maker) {
  // Cleared before the value is looked for, so loading into a used template replaces its fields
  // even when the record has none.
  ClearFields();
  PCell items = TComponentSaver(&maker).ReadValue(kTreeItemsKey);
  if (!items) return;
  TObjMaker list;
  OpenCheckedRecord(items, list);
  const int count = list.ChildCount(0);
  for (int i = 1; i <= count; ++i) {
    if (!list.IsNode(i)) continue;
    TMakerChildScope child(list, i);
    // The class name must be read first, as it decides which object is to receive the record. An
    // entry without a record leaves the field as it was created.
    std::unique_ptr<TDPItemField> field = CreateItemField(list.ReadString(1));
    if (PCell record = list.ReadCell(2)) LoadItemFieldFromCell(*field, record);
    AddField(std::move(field));
  }
}

void TDPTreeItemCustom::FieldsChanged() {
  TClientSession* session = Session();
  for (auto& field : FFields) field->SetSession(session);
}

void TDPTreeItemCustom::EntityChanged() {
  // When the entity is taken away the fields are not told and keep the session they had.
  if (!Entity()) return;
  TClientSession* session = Session();
  for (auto& field : FFields) field->SetSession(session);
}

std::string TDPTreeItemCustom::GetDebugText() {
  return ClassType().ClassName() + ": " + ClassCaption();
}

// Makes one level: each child template adds its nodes to the child list of this node.
// TreeExpanding calls it when the node is opened.
void TDPTreeItemCustom::ExpandItem(TKRCustomTreeItem* node) {
  if (!node) return;
  TKRTreeItemList* list = node->EnsureChildList();
  for (int i = 0; i < ChildCount(); ++i) Child(i)->BuildItems(list);
}

void TDPTreeItemCustom::CheckChildren(TKRCustomTreeItem* node) {
  if (!node) return;
  TKRTreeItemList* list = node->EnsureChildList();
  bool has = false;
  // Stops at the first child template that reports data, since one is enough for the mark. A
  // template without children clears the mark.
  for (int i = 0; i < ChildCount() && !has; ++i) has = Child(i)->HasData(list);
  node->SetHasChildren(has);
}

// --- TDPTreeCustom -------------------------------------------------------------------------------

TDPTreeCustom::TDPTreeCustom(plat::TComponent* owner)
    : TScenarioEntity(owner), FColumns(std::make_unique<TDPTreeColumns>()) {
  FPopupMenu = new TKRPopupMenu(this);
  FChildCheckTimer = std::make_unique<plat::TTimer>();
  // The timer starts switched off; RefreshView and StartChildCheck turn it on in run mode.
  FChildCheckTimer->SetEnabled(false);
  FChildCheckTimer->SetInterval(kTreeChildCheckInterval);
  FChildCheckTimer->OnTimer = [this](TObject*) { ChildCheckTimerFired(); };
}

TDPTreeCustom::~TDPTreeCustom() {
  // Released first, so no tick can start a sweep over nodes and templates that are being taken
  // down.
  FChildCheckTimer.reset();
  // The nodes (and the object groups their lists hold) refer to the templates: they go first.
  if (FTree) {
    // SetTree clears FTree, so the pointer is kept here for the Clear below. Detaching first also
    // keeps the clearing from raising selection events into this half-destroyed entity.
    TKRCustomTree* tree = FTree;
    SetTree(nullptr);
    tree->Items()->Clear();
  }
  FRootTemplate.reset();
  FColumns.reset();
}

// Shared by the plain option setters: an unchanged value costs nothing, and a changed one sends
// the full set of options to the control.
template <class T>
void TDPTreeCustom::ChangeOption(T& field, T value) {
  if (field == value) return;
  field = value;
  ApplyVisualOptions();
}

void TDPTreeCustom::SetColumnsHeight(std::int32_t value) { ChangeOption(FColumnsHeight, value); }
void TDPTreeCustom::SetColumnsVisible(bool value) { ChangeOption(FColumnsVisible, value); }
void TDPTreeCustom::SetItemHeight(std::int32_t value) { ChangeOption(FItemHeight, value); }
void TDPTreeCustom::SetShowLines(bool value) { ChangeOption(FShowLines, value); }
void TDPTreeCustom::SetShowGrayRows(bool value) { ChangeOption(FShowGrayRows, value); }
void TDPTreeCustom::SetIndent(std::int32_t value) { ChangeOption(FIndent, value); }
void TDPTreeCustom::SetSelectLine(bool value) { ChangeOption(FSelectLine, value); }

// Kept apart from ChangeOption because the timer must be stopped as well. Switching on starts no
// sweep here; that happens at the next expansion or refresh in run mode.
void TDPTreeCustom::SetCheckChilds(bool value) {
  if (FCheckChilds == value) return;
  FCheckChilds = value;
  // Switched off, a sweep under way stops.
  if (!value && FChildCheckTimer) FChildCheckTimer->SetEnabled(false);
  ApplyVisualOptions();
}

void TDPTreeCustom::SetRootTemplate(std::unique_ptr<TDPTreeItemCustom> root) {
  // Also catches nil replacing nil, which needs no rebuild.
  if (root.get() == FRootTemplate.get()) return;
  // The nodes carry the old templates (and their lists the groups that refer to them): they
  // leave before the templates do.
  if (FTree) {
    // Stopped with the nodes, so a pending sweep does not go on over a tree that is being
    // replaced. RefreshView or an expansion starts it again.
    FChildCheckTimer->SetEnabled(false);
    TKRTreeUpdateScope update(FTree);
    FTree->Items()->Clear();
  }
  FRootTemplate = std::move(root);
  TemplatesChanged();
}

void TDPTreeCustom::ForEachTemplate(const std::function<void(TDPTreeItemCustom*)>& step) {
  if (FRootTemplate) FRootTemplate->ForEachTemplate(step);
}

// Moves the handlers from the old control to the new one. Nil only detaches; neither control is
// freed here, as ownership lies elsewhere.
void TDPTreeCustom::SetTree(TKRCustomTree* tree) {
  if (FTree == tree) return;
  if (FTree) {
    // The handlers capture this entity, so they must go before the control is released to live on
    // without it.
    FTree->OnExpanding = nullptr;
    FTree->OnChange = nullptr;
    FTree->OnDblClick = nullptr;
    FTree->RemoveFreeNotification(this);
    // The popup menu is taken off only while the control is still linked to this entity; otherwise
    // the menu on it may belong to another.
    if (TCustomScenarioEntity::FindByControl(FTree) == this) FTree->SetPopupMenu(nullptr);
  }
  FTree = tree;
  if (!tree) return;
  tree->OnExpanding = [this](TKRCustomTreeItem* node, bool& expanded) {
    TreeExpanding(node, expanded);
  };
  tree->OnChange = [this](TObject*) { TreeSelectionChanged(); };
  tree->OnDblClick = [this](TObject* sender) { TreeDblClick(sender); };
  tree->AddFreeNotification(this, [this](TKRCustomPanel*) {
    // The control is already on its way out, so the pointer is dropped without touching it, and
    // the sweep is stopped because it has no nodes left to check.
    FTree = nullptr;
    if (FChildCheckTimer) FChildCheckTimer->SetEnabled(false);
  });
}

TClientSession* TDPTreeCustom::ClientSession() const {
  return dynamic_cast<TClientSession*>(GetSession());
}

// Starts from nothing each time: columns, nodes and popup menu are emptied and filled again from
// the templates. Node pointers held across a call are no longer valid.
void TDPTreeCustom::Rebuild() {
  TKRCustomTree* tree = FTree;
  if (!tree) return;
  TKRTreeUpdateScope update(tree);
  tree->ClearColumns();
  for (int i = 0; i < FColumns->Count(); ++i) {
    TDPTreeColumn* column = FColumns->Column(i);
    TKRTreeColumn* shown = tree->AddColumn(std::string(), std::string(), column->Width());
    shown->Caption().Assign(&column->Text());
  }
  tree->Items()->Clear();
  FPopupMenu->Items()->Clear();
  // Tested after the clearing, so an entity without templates shows its columns over an empty
  // tree.
  if (!FRootTemplate) return;
  // The root template is asked for no nodes of its own; its direct children fill the top level.
  for (int i = 0; i < FRootTemplate->ChildCount(); ++i) {
    FRootTemplate->Child(i)->BuildItems(tree->Items());
  }
  TKRActionList* actions = tree->GetActionList();
  actions->Clear();
  // Menu items come from the whole template tree, the root included, so they do not depend on
  // which nodes exist at the moment.
  ForEachTemplate([&](TDPTreeItemCustom* item) {
    item->AddMenuItems(FPopupMenu);
    item->AddActions(actions);
  });
  if (!IsRunMode()) tree->UpdateView();
  // Set in both modes. At design time the view has just been updated as well; at run time the
  // update waits for UpdateViewOnce.
  FPendingViewUpdate = true;
}

void TDPTreeCustom::UpdateViewOnce() {
  if (!FPendingViewUpdate) return;
  // Lowered before the update, so a call made from within it returns at once. Several calls after
  // one Rebuild update the view a single time.
  FPendingViewUpdate = false;
  if (FTree) FTree->UpdateView();
}

// For a node C inside B inside A the templates are told in the order A, B, C, so an outer
// selection is known before the inner one that depends on it.
void TDPTreeCustom::SelectTemplatesFor(TKRCustomTreeItem* node) {
  if (!node) return;
  std::vector<TKRCustomTreeItem*> chain;
  // The path is collected completely before the first template is told, and the loop below does
  // not ask the nodes for their parents again.
  for (TKRCustomTreeItem* n = node; n; n = n->GetParentItem()) chain.push_back(n);
  // Top-level ancestor first.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (TDPTreeItemCustom* item = NodeTemplate(*it)) item->ItemSelected(*it);
  }
  // Templates under the selected one still reflect the previous selection, so their sources are
  // reset, the deepest first.
  if (TDPTreeItemCustom* item = NodeTemplate(node)) ResetBelow(item);
}

void TDPTreeCustom::TemplatesChanged() {
  // Every template gets its entity before Rebuild asks it for nodes, since session and run mode
  // are reached through the entity.
  ForEachTemplate([this](TDPTreeItemCustom* item) { item->SetEntity(this); });
  if (!IsLoading()) Rebuild();
}

void TDPTreeCustom::ApplyVisualOptions() {
  // Setters called while loading or without a control just store their value; ViewCreated and
  // ResolveLinks call this again to pass the stored values on.
  if (IsLoading() || !FTree) return;
  FTree->SetColumnsHeight(FColumnsHeight);
  FTree->SetColumnsVisible(FColumnsVisible);
  FTree->SetShowGrayRows(FShowGrayRows);
  FTree->SetShowLines(FShowLines);
  FTree->SetItemHeight(FItemHeight);
  FTree->SetSelectLine(FSelectLine);
  FTree->SetIndent(FIndent);
}

void TDPTreeCustom::StartChildCheck() {
  // All three conditions are needed: the option is on, the timer exists and the entity is in run
  // mode. At design time no sweep is started.
  if (FCheckChilds && FChildCheckTimer && IsRunMode()) FChildCheckTimer->SetEnabled(true);
}

TKRCustomTree* TDPTreeCustom::TemplateTreeControl() {
  // Falls back to the entity's general control, which counts only if it is a tree, for the time
  // when none has been bound through SetTree.
  return FTree ? FTree : dynamic_cast<TKRCustomTree*>(GetControl());
}

void TDPTreeCustom::GetPropPanelClasses(std::vector<TClass>& classes) {
  // The data-source panel and the columns panel are listed while their classes are registered.
  const auto named = [](const char* name) -> TClass {
    TClassList& list = StoredClassList();
    for (int i = 0; i < list.Count(); ++i) {
      if (list.ClassAt(i)->ClassName() == name) return list.ClassAt(i);
    }
    return nullptr;
  };
  if (TClass panel = named("TSEDSPropPanel")) classes.push_back(panel);
  classes.push_back(&TTreeVisiblePropPanel::ClassInfo());
  if (TClass panel = named("TTreeColumnsPropPanel")) classes.push_back(panel);
}

void TDPTreeCustom::ViewCreated() {
  TScenarioEntity::ViewCreated();
  ApplyVisualOptions();
}

void TDPTreeCustom::ResolveLinks() {
  {
    // The inner block ends the flag before the options are applied, so FResolving covers the
    // base's link resolution alone.
    TFlagScope resolving(FResolving, true);
    TScenarioEntity::ResolveLinks();
  }
  ApplyVisualOptions();
}

void TDPTreeCustom::LoadFromMaker(TObjMaker& maker) {
  TScenarioEntity::LoadFromMaker(maker);
  TComponentSaver saver(&maker);
  if (PCell options = saver.ReadValue(kTreeOptionsKey)) {
    SetRootTemplate(TDPTreeItemCustom::LoadTreeFromCell(options));
  }
  if (PCell columns = saver.ReadValue(kTreeColumnsKey)) {
    FColumns->LoadFromCell(columns);
  } else {
    // SaveToMaker writes no value for an empty column list, so a missing value means no columns
    // and any present ones must go.
    FColumns->Clear();
  }
}

void TDPTreeCustom::SaveToMaker(TObjMaker& maker) {
  TScenarioEntity::SaveToMaker(maker);
  TComponentSaver saver(&maker);
  if (FRootTemplate) saver.WriteValue(kTreeOptionsKey, FRootTemplate->SaveTreeToCell());
  if (FColumns->Count() > 0) saver.WriteValue(kTreeColumnsKey, FColumns->SaveToCell());
}

// Rebuilds first and connects the run-time behaviour afterwards, because the menu, the selection
// and the sweep all concern the new nodes.
void TDPTreeCustom::RefreshView() {
  TScenarioEntity::RefreshView();
  Rebuild();
  if (!FTree) return;
  if (IsRunMode()) {
    FTree->SetPopupMenu(FPopupMenu);
    TKRCustomTreeItem* selected = FTree->FirstSelected();
    // The rebuild replaced the nodes, so the templates are told the current selection again; it
    // may be nil.
    ForEachTemplate([selected](TDPTreeItemCustom* item) { item->SelectionChanged(selected); });
    if (FCheckChilds) FChildCheckTimer->SetEnabled(true);
  } else {
    // The popup menu belongs to run mode. At design time it is taken off the control and the sweep
    // is stopped.
    FTree->SetPopupMenu(nullptr);
    FChildCheckTimer->SetEnabled(false);
  }
}

// --- The control's events ------------------------------------------------------------------------

void TDPTreeCustom::TreeExpanding(TKRCustomTreeItem* node, bool& expanded) {
  // An expansion already refused builds no nodes.
  if (!expanded || !node) return;
  if (TDPTreeItemCustom* item = NodeTemplate(node)) item->ExpandItem(node);
  // Expansion can bring in collapsed nodes whose child marks have not been checked yet, so the
  // sweep is started again.
  StartChildCheck();
}

// Works in two steps: the templates on the selected path are told first, then the whole template
// tree. The second step also runs with nil, so templates learn that nothing is selected.
void TDPTreeCustom::TreeSelectionChanged() {
  if (!FTree) return;
  TFlagScope resolving(FResolving, true);
  TKRCustomTreeItem* selected = FTree->FirstSelected();
  if (selected) {
    // A template's step may change the nodes: the selection is read again for the second step.
    const std::weak_ptr<const void> life = selected->LifeToken();
    SelectTemplatesFor(selected);
    // The token expires when the node is destroyed; the old pointer must not be used then, and if
    // the control has gone too, the selection becomes nil.
    if (life.expired() || !FTree) selected = FTree ? FTree->FirstSelected() : nullptr;
  }
  ForEachTemplate([selected](TDPTreeItemCustom* item) { item->SelectionChanged(selected); });
}

void TDPTreeCustom::TreeDblClick(TObject*) {
  if (!FTree) return;
  TKRCustomTreeItem* node = FTree->FirstSelected();
  if (!node) return;
  const std::weak_ptr<const void> life = node->LifeToken();
  // The path is selected before the action runs, so the default action finds its templates set to
  // this node.
  SelectTemplatesFor(node);
  // Selecting may have destroyed the node. There is nothing left to act on then, and reading its
  // template would use freed memory.
  if (life.expired()) return;
  TDPTreeItemCustom* item = NodeTemplate(node);
  if (!item) return;
  // A template without a default action leaves the double click without further effect.
  if (TKRCustomAction* action = item->GetDefaultAction()) action->ExecuteWith(node);
}

// Checks one node per tick so that a large tree does not hold up the interface. With three
// collapsed nodes stamped 4 and a counter of 5, three ticks check and stamp one node each, and a
// fourth finds none and leaves the timer off.
void TDPTreeCustom::ChildCheckTimerFired() {
  // Switched off for the duration of the work and on again at the end only if a node was found, so
  // ticks do not overlap and a finished sweep stops by itself.
  FChildCheckTimer->SetEnabled(false);
  if (!FTree || !IsRunMode()) return;
  TKRCustomForm* form = FindParentForm(FTree);
  if (form) form->BeginBusy();
  struct TBusy {
    TKRCustomForm* Form;
    // Ends the busy state on each way out of the function, including an exception from a template.
    ~TBusy() {
      if (Form) Form->EndBusy();
    }
  } busy{form};

  // Stays 0 without a session or client group; records stamped 0 then count as checked.
  std::int32_t counter = 0;
  if (TClientSession* session = ClientSession()) {
    if (auto* group = dynamic_cast<TDSClGroup*>(session->GetDSGroup())) counter = group->StateNumber();
  }
  // The first collapsed node with an object record whose stamp is not the counter's value,
  // depth first, entering expanded nodes only (label nodes carry no record and are passed by).
  TKRCustomTreeItem* found = nullptr;
  std::function<void(TKRTreeItemList*)> walk = [&](TKRTreeItemList* list) {
    if (!list) return;
    for (int i = 0; i < list->Count() && !found; ++i) {
      TKRCustomTreeItem* node = list->GetItem(i);
      if (node->Expanded()) {
        walk(node->ChildList());
        continue;
      }
      TDPTreeNodeRec* record = NodeRecord(node);
      // Compared for inequality, so any move of the counter makes the earlier stamps stale and the
      // nodes are checked again.
      if (record && record->CheckStamp != counter && NodeTemplate(node)) found = node;
    }
  };
  walk(FTree->Items());

  if (found) {
    const std::weak_ptr<const void> life = found->LifeToken();
    {
      TKRTreeUpdateScope update(FTree);
      NodeTemplate(found)->CheckChildren(found);
      // The check may destroy the node, so its record is reached only while the token is alive.
      if (!life.expired()) {
        // The value read before the check is stored. If the counter moved on during the check, the
        // stamp is already out of date and a later tick checks the node again.
        if (TDPTreeNodeRec* record = NodeRecord(found)) record->CheckStamp = counter;
      }
    }
  }
  // The template's check may have led to the control being freed, which clears FTree through the
  // free notification.
  if (!FTree) return;
  TKRCustomTreeItem* selected = FTree->FirstSelected();
  ForEachTemplate([selected](TDPTreeItemCustom* item) { item->SelectionChanged(selected); });
  // A tick that found a node asks for another; the one that finds none ends the sweep.
  if (found) FChildCheckTimer->SetEnabled(true);
}

void RegisterTreeCustomClasses() {
  TClassList& stored = StoredClassList();
  // The list is asked first, so a repeated call does not register the root template twice.
  if (!stored.Contains(&TDPTreeItemRoot::ClassInfo())) {
    stored.RegisterClass(&TDPTreeItemRoot::ClassInfo());
  }
  RegisterTreePanelClasses();
}

}  // namespace kr
