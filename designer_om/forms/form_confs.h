// Choosing a form configuration: the tree of the configurations from the root down (the current
// one marked when asked) and the wizard page that picks the target configuration.
#pragma once

#include "ui/dialogs/prop_dialogs.h"
#include "ui/trees/tree.h"

namespace kr {

class TFRConfiguration;

class TFormConfsTree : public TKRTree {
 public:
  explicit TFormConfsTree(plat::TComponent* owner = nullptr);

  // The current configuration's item shows "res>ok".
  bool MarkCurrent = false;

  // The configurations depth first, each item holding its configuration in Data; the first
  // item is selected.
  void Refill();
  // The item of the configuration; nil for none.
  TKRCustomTreeItem* FindItem(const TFRConfiguration* configuration) const;
  // The configuration of the first selected item; nil for none.
  TFRConfiguration* SelectedConf() const;
};

// Shows the configuration on the item: its name and, when marked, the current mark.
void ShowFormConfItem(TKRCustomTreeItem* item, const TFRConfiguration& configuration, bool mark);

class TConfSelectMasterPage : public TKRMasterPage {
 public:
  explicit TConfSelectMasterPage(plat::TComponent* owner = nullptr);

  TFormConfsTree* Tree() const { return FTree; }
  // The configuration of the selected item; nil when none is selected.
  TFRConfiguration* GetSelectedConf() const;

  // The tree is filled again each time the page becomes current.
  void Enter() override;

 private:
  TFormConfsTree* FTree = nullptr;  // child of the page
};

}  // namespace kr
