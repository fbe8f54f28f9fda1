// The page "Список системных действий" of the options dialog: every action of the main working
// panel under an item of its category, with its shortcut and hint; "Исполнить" runs the selected
// one by hand. The plug-in record TActionManPlugin names the feature in the plug-in list.
#pragma once

#include <vector>

#include "designer/tools/app_options.h"

namespace kr {

class TKRPopupMenu;
class TKRTree;

// A plug-in record only: it has no actions.
class TActionManPlugin : public TCoreClientPlugin {
 public:
  KR_CLASS(TActionManPlugin, TCoreClientPlugin)
  explicit TActionManPlugin(plat::TComponent* owner = nullptr);
  ~TActionManPlugin() override;
};

class TActionListPropPanel : public TAppOptPropPanelCustom {
 public:
  KR_CLASS(TActionListPropPanel, TAppOptPropPanelCustom)
  explicit TActionListPropPanel(plat::TComponent* owner = nullptr);
  ~TActionListPropPanel() override;

  // Offered only while the application's client session is a designer session.
  static bool IsAvailable();

  TKRTree* Tree() const { return FTree; }
  TKRAction* ExecuteAction() const { return FExecuteAction; }

  // Fills the tree from the main working panel's actions.
  void LoadValues() override;
  // The action of the item; nil for a category item, nil or an action freed meanwhile.
  TKRCustomAction* ItemAction(TKRCustomTreeItem* item) const;
  // Runs the selected item's action with the item as its source; nothing without one.
  void ExecuteSelected();
  // "Исполнить" is enabled exactly while the selected item holds an action.
  void UpdateActions();

 protected:
  // An action freed while it is listed leaves its item without an action.
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  TKRTree* FTree = nullptr;                 // child of the panel
  TKRAction* FExecuteAction = nullptr;      // owned by the panel as a component
  TKRPopupMenu* FMenu = nullptr;            // owned by the panel as a component
  // The listed actions, watched so that a freed one leaves no dangling item.
  std::vector<plat::TComponent*> FWatched;
};

}  // namespace kr
