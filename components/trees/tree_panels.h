// The tree entity's own property panels: the content panel, which edits a copy of the template
// tree (create, properties, delete) and puts it in place on apply, and the visual options.
#pragma once

#include <memory>
#include <vector>

#include "foundation/containers/class_list.h"
#include "runtime/session/client_plugins.h"

namespace kr {

class TDPTreeCustom;
class TDPTreeItemCustom;
class TKRAction;
class TKRCheckBox;
class TKRCustomTreeItem;
class TKRPopupMenu;
class TKRSpinEdit;
class TKRToolBar;
class TKRTree;

inline constexpr const char* kTreeItemsPanelCaption = "Содержимое дерева";
inline constexpr const char* kTreeVisiblePanelCaption = "Визуальные свойства дерева";
inline constexpr const char* kTreeCreateCaption = "Создать \"%s\"";
inline constexpr const char* kTreePropsCaption = "Свойства";
inline constexpr const char* kTreePropsImage = "view";
inline constexpr const char* kTreeDeleteCaption = "Удалить";
inline constexpr const char* kTreeDeleteImage = "res>cancel";
inline constexpr const char* kTreeDeleteQuestion = "Продолжить?";
inline constexpr const char* kTreeDeleteTitle = "Удаление";

// "Содержимое дерева": works on a copy of the entity's template tree; applying puts a clone of
// the copy in place (none when the copy has no template below its root).
class TTreeItemsPropPanelCustom : public TSEPropPanel {
 public:
  KR_ROOT_CLASS(TTreeItemsPropPanelCustom)
  explicit TTreeItemsPropPanelCustom(plat::TComponent* owner = nullptr);
  ~TTreeItemsPropPanelCustom() override;

  // The template classes the panel can create (the derived panel's).
  virtual std::vector<TClass> TemplateClasses() const { return {}; }

  TDPTreeCustom* TreeEntity() const;
  // The working copy; nil before loading.
  TDPTreeItemCustom* WorkRoot() const { return FWorkRoot.get(); }
  TKRTree* List() const { return FList; }
  TKRToolBar* ToolBar() const { return FToolBar; }
  TKRPopupMenu* Menu() const { return FMenu; }
  // One per template class, in the classes' order.
  const std::vector<TKRAction*>& CreateActions() const { return FCreateActions; }
  TKRAction* PropsAction() const { return FPropsAction; }
  TKRAction* DeleteAction() const { return FDeleteAction; }
  // The template of the selected node; nil when none.
  TDPTreeItemCustom* SelectedTemplate() const;

  // Refills the actions and makes the working copy from the entity's template tree.
  void LoadValues() override;
  void ApplyValues() override;
  void EntityChanged() override { LoadValues(); }

  // The action states for the selection.
  void UpdateActionStates();
  // A template of the class: made, given the entity, its dialog at the object; confirmed it
  // goes below the selected template (or the root), else it is freed.
  void CreateTemplate(TClass itemClass, TObject* placeAt);
  void EditSelected(TObject* placeAt);
  // After the question, the selected template and its node go.
  void DeleteSelected();

 private:
  void ClearActions();
  // The node of a template (and those of its children) under the parent (the list or a node).
  TKRCustomTreeItem* AddNode(TObject* parent, TDPTreeItemCustom* item);

  std::unique_ptr<TDPTreeItemCustom> FWorkRoot;
  TKRToolBar* FToolBar = nullptr;  // children of the panel
  TKRTree* FList = nullptr;
  TKRPopupMenu* FMenu = nullptr;   // owned as a component of the panel
  std::vector<TKRAction*> FCreateActions;  // owned as components of the panel
  std::vector<TClass> FClasses;
  TKRAction* FPropsAction = nullptr;
  TKRAction* FDeleteAction = nullptr;
};

// "Визуальные свойства дерева".
class TTreeVisiblePropPanel : public TSEPropPanel {
 public:
  KR_ROOT_CLASS(TTreeVisiblePropPanel)
  explicit TTreeVisiblePropPanel(plat::TComponent* owner = nullptr);

  TKRCheckBox* ColumnsVisibleBox() const { return FColumnsVisible; }
  TKRSpinEdit* ColumnsHeightEdit() const { return FColumnsHeight; }
  TKRSpinEdit* ItemHeightEdit() const { return FItemHeight; }
  TKRCheckBox* ShowLinesBox() const { return FShowLines; }
  TKRCheckBox* GrayRowsBox() const { return FGrayRows; }
  TKRCheckBox* SelectLineBox() const { return FSelectLine; }
  TKRSpinEdit* IndentEdit() const { return FIndent; }
  TKRCheckBox* CheckChildsBox() const { return FCheckChilds; }

  void LoadValues() override;
  void ApplyValues() override;
  void EntityChanged() override { LoadValues(); }

 private:
  TDPTreeCustom* TreeEntity() const;

  TKRCheckBox* FColumnsVisible = nullptr;  // children of the panel
  TKRSpinEdit* FColumnsHeight = nullptr;
  TKRSpinEdit* FItemHeight = nullptr;
  TKRCheckBox* FShowLines = nullptr;
  TKRCheckBox* FGrayRows = nullptr;
  TKRCheckBox* FSelectLine = nullptr;
  TKRSpinEdit* FIndent = nullptr;
  TKRCheckBox* FCheckChilds = nullptr;
};

// The two panels in the global class list (the module's start; repeatable).
void RegisterTreePanelClasses();

}  // namespace kr
