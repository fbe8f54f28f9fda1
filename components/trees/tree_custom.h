// The base of the form entities that show object data as a tree (the data tree, data_tree.h, and
// the Gantt tree above this folder) and the base of the item templates that describe what such a
// tree shows. A tree of templates describes the levels: each template puts its nodes into one
// level (a fixed label, or the objects of a data source), its child templates describe the levels
// below, its fields fill the columns of its nodes. The entity builds the top level at each
// rebuild and a lower level when its parent node is expanded, moves the templates' data sources
// to the object of the node the user selects and, with CheckChilds, examines one collapsed node
// every 50 ms in the background for children.
//
// Every node of the tree control carries the template that made it (the node's Data, see
// NodeTemplate); nodes of object lists also own an object record (the node's data object, a
// TDPTreeNodeRec descendant) that holds the stamp of the background check.
//
// Entity record, after the scenario entity's fields and published properties:
//   "Options"  the template tree record (below); only when a root template exists
//   "Columns"  the column list's record; only when there is at least one column (a record
//              without it empties the column list)
//
// Template tree record, one per template, nested:
//   1  the template's class name (STR), a template class of the stored class list
//   2  the template's own record (its SaveToMaker)
//   3  a node whose children 1, 2, ... are the records of the child templates, in this format
//
// A template's own record (base): "Items" a node whose children 1, 2, ... each hold
//   1  the field's class name (STR), an item-field class of the stored class list
//   2  the field's own record
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/handle_table.h"
#include "platform/published.h"
#include "runtime/base/bases.h"
#include "runtime/scenario/scenario_entity.h"

namespace kr {

namespace plat {
class TTimer;
}

class TClDataSource;
class TClientSession;
class TDPItemField;
class TDPTreeColumns;
class TDPTreeCustom;
class TDPTreeItemCustom;
class TDPTreeItemRoot;
class TKRActionList;
class TKRCustomAction;
class TKRCustomTree;
class TKRCustomTreeItem;
class TKRPopupMenu;
class TKRTreeItem;
class TKRTreeItemList;

// Record keys.
inline constexpr const char* kTreeOptionsKey = "Options";
inline constexpr const char* kTreeColumnsKey = "Columns";
inline constexpr const char* kTreeItemsKey = "Items";
// The interval of the background child check, in milliseconds.
inline constexpr std::uint32_t kTreeChildCheckInterval = 50;

// --- Node records ----------------------------------------------------------------------------------

// The record a node of an object list owns (its data object; the object lists' record,
// TDSListItemRec, derives from it): what the entity and the templates read of every such node.
class TDPTreeNodeRec : public TObject {
 public:
  // The data-source group's state number when the node was last checked for children; -1
  // never.
  std::int32_t CheckStamp = -1;
  // The node's children were built (its level was asked for rows).
  bool ChildrenBuilt = false;
};

// The template a node carries; nil for a node of no template.
TDPTreeItemCustom* NodeTemplate(const TKRCustomTreeItem* node);
void SetNodeTemplate(TKRCustomTreeItem* node, TDPTreeItemCustom* item);
// The node's object record; nil when it carries none.
TDPTreeNodeRec* NodeRecord(const TKRCustomTreeItem* node);

// --- The template base ---------------------------------------------------------------------------

class TDPTreeItemCustom : public TCoreComponent {
 public:
  KR_ROOT_CLASS(TDPTreeItemCustom)
  explicit TDPTreeItemCustom(plat::TComponent* owner = nullptr);
  // Frees the child templates and the fields.
  ~TDPTreeItemCustom() override;

  // --- Child templates (owned; each knows its parent) ---
  int ChildCount() const { return static_cast<int>(FChildren.size()); }
  // Raises the list's index error outside the list.
  TDPTreeItemCustom* Child(int index) const;
  int IndexOfChild(const TDPTreeItemCustom* child) const;
  // Appends the template (leaving no other parent behind: it must have none).
  TDPTreeItemCustom* AddChild(std::unique_ptr<TDPTreeItemCustom> child);
  // Takes the child out (its parent becomes nil) and hands it over; nil when it is no child.
  std::unique_ptr<TDPTreeItemCustom> ExtractChild(TDPTreeItemCustom* child);
  TDPTreeItemCustom* ParentTemplate() const { return FParent; }
  // The number of templates above this one (the root has 0).
  int AncestorCount() const;
  // This template and every template below it, this one first, depth first.
  void ForEachTemplate(const std::function<void(TDPTreeItemCustom*)>& step);

  // --- Fields (owned) ---
  int FieldCount() const { return static_cast<int>(FFields.size()); }
  // Raises the list's index error outside the list.
  TDPItemField* Field(int index) const;
  int IndexOfField(const TDPItemField* field) const;
  // Appends the field, then FieldsChanged.
  TDPItemField* AddField(std::unique_ptr<TDPItemField> field);
  // Takes the field out and hands it over; nil when it is not this template's.
  std::unique_ptr<TDPItemField> ExtractField(TDPItemField* field);
  void ClearFields();

  // --- The entity ---
  TDPTreeCustom* Entity() const;
  // A change runs EntityChanged.
  void SetEntity(TDPTreeCustom* entity);
  // The entity's session as a client session; nil without one.
  TClientSession* Session() const;
  // The entity is in run mode (false without an entity).
  bool IsRunMode() const;
  // The tree control the entity shows this template's nodes in (TemplateTreeControl of the
  // entity); nil without entity or control.
  TKRCustomTree* TemplateTreeControl() const;
  // The first selected node of that control; nil when none.
  TKRCustomTreeItem* SelectedItem() const;

  // --- Copies ---
  // Copies the entity and replaces the fields by copies of the source's (a template source).
  virtual void Assign(const TObject* source);
  // A new template of the same class, assigned from this one, with clones of the child
  // templates appended in order.
  std::unique_ptr<TDPTreeItemCustom> CloneTree() const;

  // --- Template tree records ---
  // Writes the template tree record of this template and its children into the maker's current
  // node.
  void SaveTreeToMaker(TObjMaker& maker);
  // Reads a template tree record: the template of the class it names (a template class of the
  // stored class list, else the class list's error), read, with its children. A template whose
  // reading fails is freed and the error passed on.
  static std::unique_ptr<TDPTreeItemCustom> LoadTreeFromMaker(TObjMaker& maker);
  // The same over a packed record cell.
  PCell SaveTreeToCell();
  static std::unique_ptr<TDPTreeItemCustom> LoadTreeFromCell(PConstCell cell);

  // --- Virtual operations (slot order) ---
  // Writes the fields under "Items".
  virtual void SaveToMaker(TObjMaker& maker);
  // Reads the fields from "Items" (replacing those held).
  virtual void LoadFromMaker(TObjMaker& maker);
  // Gives every field the entity's session.
  virtual void FieldsChanged();
  virtual void AddMenuItems(TKRPopupMenu* menu) {}
  virtual void AddActions(TKRActionList* actions) {}
  // With the selected node, or nil.
  virtual void SelectionChanged(TKRCustomTreeItem* selected) {}
  // When an entity is set: gives every field the entity's session.
  virtual void EntityChanged();
  virtual void ResetSource() {}
  virtual TClDataSource* GetDataSource() { return nullptr; }
  // Whether this template would put at least one node into the list.
  virtual bool HasData(TKRTreeItemList* list) { return false; }
  // "%s: %s" with the class name and ClassCaption.
  virtual std::string GetDebugText();
  // Puts this template's nodes into the list.
  virtual void BuildItems(TKRTreeItemList* list) {}
  // Shows the template itself on a node (content panel, design mode).
  virtual void ShowItem(TKRCustomTreeItem* node) {}
  virtual bool HasChildTemplates() { return ChildCount() > 0; }
  virtual void ItemSelected(TKRCustomTreeItem* node) {}
  // The template's property dialog, placed at the object (an action or a control); true when the
  // user confirmed.
  virtual bool EditProps(TObject* placeAt) { return false; }
  // Class operations, asked of any instance: whether a template of this class may be created
  // under the given one; its caption and image.
  virtual bool CanCreateUnder(TDPTreeItemCustom* parent) { return true; }
  virtual std::string ClassCaption() const { return ClassType().ClassName(); }
  virtual std::string ClassImageName() const { return "object"; }
  // What a double click on a node of this template runs; nil for nothing.
  virtual TKRCustomAction* GetDefaultAction() { return nullptr; }
  // Every child template builds its nodes into the node's child list (made when missing).
  virtual void ExpandItem(TKRCustomTreeItem* node);
  // The child templates are asked in order whether they have data for the node, up to the first
  // yes; the node's expand button follows the answer.
  virtual void CheckChildren(TKRCustomTreeItem* node);

 private:
  std::vector<std::unique_ptr<TDPTreeItemCustom>> FChildren;
  std::vector<std::unique_ptr<TDPItemField>> FFields;
  TDPTreeItemCustom* FParent = nullptr;
  // The entity's handle (reads nil once the entity is gone).
  std::uint32_t FEntity = 0;
};

// The root of every template tree: its child templates are the top level.
class TDPTreeItemRoot : public TDPTreeItemCustom {
 public:
  KR_CLASS(TDPTreeItemRoot, TDPTreeItemCustom)
  explicit TDPTreeItemRoot(plat::TComponent* owner = nullptr) : TDPTreeItemCustom(owner) {}
};

// --- The entity base -----------------------------------------------------------------------------

class TDPTreeCustom : public TScenarioEntity {
 public:
  KR_CLASS(TDPTreeCustom, TScenarioEntity)
  KR_PUBLISHED(
      TDPTreeCustom, TScenarioEntity,
      plat::IntegerProp<&TDPTreeCustom::FColumnsHeight, &TDPTreeCustom::SetColumnsHeight>(
          "ColumnsHeight", 20),
      plat::BooleanProp<&TDPTreeCustom::FColumnsVisible, &TDPTreeCustom::SetColumnsVisible>(
          "ColumnsVisible", false),
      plat::IntegerProp<&TDPTreeCustom::FItemHeight, &TDPTreeCustom::SetItemHeight>(
          "ItemHeight", 24),
      plat::BooleanProp<&TDPTreeCustom::FShowLines, &TDPTreeCustom::SetShowLines>("ShowLines",
                                                                                 true),
      plat::BooleanProp<&TDPTreeCustom::FShowGrayRows, &TDPTreeCustom::SetShowGrayRows>(
          "ShowGrayRows", false),
      plat::IntegerProp<&TDPTreeCustom::FIndent, &TDPTreeCustom::SetIndent>("Indent", 24),
      plat::BooleanProp<&TDPTreeCustom::FSelectLine, &TDPTreeCustom::SetSelectLine>(
          "SelectLine", false),
      plat::BooleanProp<&TDPTreeCustom::FCheckChilds, &TDPTreeCustom::SetCheckChilds>(
          "CheckChilds", false))

  // The column list, the popup menu and the child-check timer (50 ms, disabled).
  explicit TDPTreeCustom(plat::TComponent* owner = nullptr);
  // Frees the timer, the root template and the column list.
  ~TDPTreeCustom() override;

  // --- Published properties (each setter applies the visual options on a change) ---
  std::int32_t ColumnsHeight() const { return FColumnsHeight; }
  void SetColumnsHeight(std::int32_t value);
  bool ColumnsVisible() const { return FColumnsVisible; }
  void SetColumnsVisible(bool value);
  std::int32_t ItemHeight() const { return FItemHeight; }
  void SetItemHeight(std::int32_t value);
  bool ShowLines() const { return FShowLines; }
  void SetShowLines(bool value);
  bool ShowGrayRows() const { return FShowGrayRows; }
  void SetShowGrayRows(bool value);
  std::int32_t Indent() const { return FIndent; }
  void SetIndent(std::int32_t value);
  bool SelectLine() const { return FSelectLine; }
  void SetSelectLine(bool value);
  bool CheckChilds() const { return FCheckChilds; }
  void SetCheckChilds(bool value);

  // --- Templates ---
  TDPTreeItemCustom* RootTemplate() const { return FRootTemplate.get(); }
  // Takes the root (nil: none), frees the previous one, then TemplatesChanged.
  void SetRootTemplate(std::unique_ptr<TDPTreeItemCustom> root);
  // Every template of the tree, root first, depth first; nothing without a root.
  void ForEachTemplate(const std::function<void(TDPTreeItemCustom*)>& step);

  // --- Control, menu, columns ---
  TKRCustomTree* Tree() const { return FTree; }
  // Binds the tree control (nil unbinds): its expanding, selection and double-click events come
  // to the entity.
  void SetTree(TKRCustomTree* tree);
  TKRPopupMenu* PopupMenu() const { return FPopupMenu; }
  TDPTreeColumns& Columns() const { return *FColumns; }
  plat::TTimer* ChildCheckTimer() const { return FChildCheckTimer.get(); }
  // Set while links are resolved and while a selection change is passed on.
  bool Resolving() const { return FResolving; }
  // Set after each rebuild, cleared by the first level that receives rows.
  bool PendingViewUpdate() const { return FPendingViewUpdate; }

  // --- Building ---
  // Columns and nodes of the control anew from the column list and the templates.
  void Rebuild();
  // When a view update is pending: clears the flag and lets the control recompute and repaint.
  void UpdateViewOnce();
  // Step 1 of a selection change for the node: ItemSelected from the top-level ancestor down to
  // the node, then ResetSource of every template below the node's template (children first).
  void SelectTemplatesFor(TKRCustomTreeItem* node);
  // The client session of the entity; nil without one.
  TClientSession* ClientSession() const;
  // The entity's handle in the process-wide table (templates keep it).
  std::uint32_t Handle() const { return FHandle.Value(); }

  // --- Virtual operations introduced here ---
  // Every template gets the entity; unless loading, Rebuild.
  virtual void TemplatesChanged();
  // The visual options onto the control (not while loading or without a control).
  virtual void ApplyVisualOptions();
  // In run mode with CheckChilds the child-check timer is enabled.
  virtual void StartChildCheck();
  // The control the templates fill: the entity's control as a tree (a derived entity whose
  // control holds a tree answers that inner tree).
  virtual TKRCustomTree* TemplateTreeControl();
  // The property panels the designer shows for the tree.
  virtual void GetPropPanelClasses(std::vector<TClass>& classes);

  // --- Overrides of the entity ---
  void ViewCreated() override;
  void ResolveLinks() override;
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) override;
  void RefreshView() override;

 protected:
  // --- The control's events ---
  void TreeExpanding(TKRCustomTreeItem* node, bool& expanded);
  void TreeSelectionChanged();
  void TreeDblClick(TObject* sender);
  // One step of the background child check.
  void ChildCheckTimerFired();

 private:
  // The visual options apply only when the value changed.
  template <class T>
  void ChangeOption(T& field, T value);
  std::int32_t FColumnsHeight = 20;
  bool FColumnsVisible = false;
  std::int32_t FItemHeight = 24;
  bool FShowLines = true;
  bool FShowGrayRows = false;
  std::int32_t FIndent = 24;
  bool FSelectLine = false;
  bool FCheckChilds = false;

  std::unique_ptr<TDPTreeItemCustom> FRootTemplate;
  TKRCustomTree* FTree = nullptr;       // made and owned by the derived entity
  TKRPopupMenu* FPopupMenu = nullptr;   // owned as a component of the entity
  std::unique_ptr<TDPTreeColumns> FColumns;
  std::unique_ptr<plat::TTimer> FChildCheckTimer;
  bool FResolving = false;
  bool FPendingViewUpdate = false;
  plat::TObjectHandle<TDPTreeCustom> FHandle{this};
};

// Registers the tree base's classes: the root template in the stored class list, the panels in
// the global class list (the module's start; repeatable).
void RegisterTreeCustomClasses();

}  // namespace kr
