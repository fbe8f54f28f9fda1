// The options page "Панели инструментов": the editor of the session's tool-bar arrangement. It
// adds, edits and removes tool bars and moves tools between the tree of available tools (by
// category) and the placement list of the tool bar chosen in the combo box. Every change goes to
// the live toolbar manager at once; the session stores the arrangement with its layout, so the
// page's own OK and Apply store nothing.
//
// The page works on the manager of the session that existed when it was made; without one it is
// fully disabled. The trees and the combo box hold the tools, placements and tool bars as their
// items' data; every use checks the pointer against the manager first, so an item left over
// from a change made elsewhere is never followed.
#pragma once

#include <string>
#include <vector>

#include "designer/tools/app_options.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TKRButton;
class TKRCheckBox;
class TKRComboBox;
class TKRSpinEdit;
class TKRToolBar;
class TKRTree;
class TKRTreeItem;
class TSCTBTool;
class TSCToolbar;
class TSCToolbarManager;
class TToolLink;

// The category item of tools without a category.
inline constexpr const char* kNoToolCategory = "[Без категории]";

// The parts of a tool category: split at backslashes, each part trimmed, empty parts skipped;
// a category without a part counts as kNoToolCategory.
std::vector<std::string> ToolCategoryParts(const std::string& category);

// The properties of one tool bar, run modally: name, auto-hide flag and button size.
class TToolbarPropDialog : public TKRPropDialog {
 public:
  explicit TToolbarPropDialog(TSCToolbar* toolbar, plat::TComponent* owner = nullptr);
  ~TToolbarPropDialog() override;

  TKREdit* NameEdit() const { return FName; }
  TKRCheckBox* AutoHideCheck() const { return FAutoHide; }
  TKRSpinEdit* SizeEdit() const { return FSize; }

  // The tool bar's name, auto-hide flag and button size into the controls.
  void LoadValues() override;
  // The name and flag stored; the button size set to the spin value truncated to an integer.
  void ApplyValues() override;

 private:
  TSCToolbar* FToolbar;
  TKREdit* FName = nullptr;  // controls of the dialog
  TKRCheckBox* FAutoHide = nullptr;
  TKRSpinEdit* FSize = nullptr;
};

class TToolbarsPropPanel : public TAppOptPropPanelCustom {
 public:
  KR_CLASS(TToolbarsPropPanel, TAppOptPropPanelCustom)
  // Takes the current session's toolbar manager (none without a session).
  explicit TToolbarsPropPanel(plat::TComponent* owner = nullptr);
  ~TToolbarsPropPanel() override;

  // Offered while the application has a client session.
  static bool IsAvailable();

  TSCToolbarManager* Manager() const { return FManager; }
  TKRTree* ToolTree() const { return FTools; }
  TKRTree* PlacementList() const { return FPlacements; }
  TKRComboBox* ToolbarCombo() const { return FCombo; }
  // The three buttons beside the combo box: add, edit and delete a tool bar.
  TKRButton* AddButton() const { return FAddButton; }
  TKRButton* EditButton() const { return FEditButton; }
  TKRButton* DeleteButton() const { return FDeleteButton; }
  TKRAction* PlaceAction() const { return FPlace; }
  TKRAction* UnplaceAction() const { return FUnplace; }
  TKRAction* AddToolbarAction() const { return FAddToolbar; }
  TKRAction* EditToolbarAction() const { return FEditToolbar; }
  TKRAction* DeleteToolbarAction() const { return FDeleteToolbar; }

  // The tool of an item of the available tree; nil for a category item or a tool that left
  // the manager.
  TSCTBTool* ItemTool(TKRCustomTreeItem* item) const;
  // The placement of an item of the placement list; nil when it is gone.
  TToolLink* ItemLink(TKRCustomTreeItem* item) const;
  // The tool bar chosen in the combo box; nil for none or one that left the manager.
  TSCToolbar* SelectedToolbar() const;
  // The available tree's item of the tool; nil when it is not offered.
  TKRTreeItem* FindToolItem(TSCTBTool* tool) const;

  // First show: the available tools, the tool bars with the first chosen, its placements.
  void LoadValues() override;

  void FillTools();
  void FillToolbars();
  void FillPlacements();
  void UpdateActions();

  // The five actions' steps.
  void PlaceSelected();
  void UnplaceSelected();
  void AddToolbar();
  void EditToolbar();
  void DeleteToolbar();

 protected:
  // The manager going (its session ended) leaves the page empty and disabled.
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  // The item of the tool under its category items, made as needed.
  TKRTreeItem* AddToolItem(TSCTBTool* tool);
  TKRTreeItem* AddPlacementItem(TToolLink* link);
  // Runs the properties dialog on the tool bar; true on OK.
  bool RunToolbarDialog(TSCToolbar* toolbar);
  void SelectToolbarAt(int index);
  bool ManagerHasTool(const TSCTBTool* tool) const;
  bool ManagerHasToolbar(const TSCToolbar* toolbar) const;

  TSCToolbarManager* FManager = nullptr;  // watched
  TKRTree* FTools = nullptr;              // controls of the page
  TKRTree* FPlacements = nullptr;
  TKRComboBox* FCombo = nullptr;
  TKRToolBar* FMoveBar = nullptr;
  TKRButton* FAddButton = nullptr;
  TKRButton* FEditButton = nullptr;
  TKRButton* FDeleteButton = nullptr;
  TKRAction* FPlace = nullptr;  // owned by the page as components
  TKRAction* FUnplace = nullptr;
  TKRAction* FAddToolbar = nullptr;
  TKRAction* FEditToolbar = nullptr;
  TKRAction* FDeleteToolbar = nullptr;
};

// Puts the page in the option-panel class list (once, however often it is called).
void RegisterToolbarsPage();

}  // namespace kr
