/*
 * Shows the form configurations as a tree and lets a wizard page return the chosen one. Refill
 * walks the configurations from the base one down and stores each pointer in its item's Data;
 * FindItem and SelectedConf read it back. The tree does not own the configurations, so it must be
 * refilled when they change.
 */
#include "designer_om/forms/form_confs.h"

#include <functional>

#include "data/facade/om_global.h"
#include "storage/forms/form_conf_manager.h"
#include "storage/forms/form_configurations.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

TFRConfManager* Configurations() {
  return OMGlobal().IsOpen() ? OMGlobal().FormConfigs() : nullptr;
}

}  // namespace

// An item of another class is left as it is. The mark compares addresses, not names, and an empty
// image clears an earlier mark.
void ShowFormConfItem(TKRCustomTreeItem* item, const TFRConfiguration& configuration, bool mark) {
  auto* treeItem = dynamic_cast<TKRTreeItem*>(item);
  if (!treeItem) return;
  treeItem->GetTextContainer()->SetText(configuration.Name);
  TFRConfManager* manager = Configurations();
  const bool current = mark && manager && manager->ActiveConfiguration() == &configuration;
  treeItem->GetImageContainer()->SetImageAddr(current ? "res>ok" : "");
}

TFormConfsTree::TFormConfsTree(plat::TComponent* owner) : TKRTree(owner) {}

void TFormConfsTree::Refill() {
  BeginUpdate();
  try {
    // The selection goes before the items, so that it never refers to a deleted one.
    ClearSelection();
    Items()->Clear();
    TFRConfManager* manager = Configurations();
    // A std::function because the lambda calls itself for the children; it captures by reference
    // and is used only inside this call.
    std::function<void(TObject*, TFRConfiguration*)> add = [&](TObject* parent,
                                                               TFRConfiguration* configuration) {
      auto* item = new TKRTreeItem(parent);
      item->Data = reinterpret_cast<std::intptr_t>(configuration);
      ShowFormConfItem(item, *configuration, MarkCurrent);
      item->SetExpanded(true);
      for (int i = 0; i < configuration->ChildCount(); ++i) add(item, configuration->ChildAt(i));
    };
    if (manager && manager->BaseConfiguration()) add(this, manager->BaseConfiguration());
  } catch (...) {
    // Closes the update on failure too, or BeginUpdate would stay unmatched.
    EndUpdate();
    throw;
  }
  EndUpdate();
  if (Items()->Count() > 0) SelectItem(Items()->GetItem(0));
}

TKRCustomTreeItem* TFormConfsTree::FindItem(const TFRConfiguration* configuration) const {
  if (!configuration || Items()->Count() == 0) return nullptr;
  // The pointer is only compared, not followed.
  for (TKRCustomTreeItem* item = Items()->GetItem(0); item; item = item->NextItem()) {
    if (item->Data == reinterpret_cast<std::intptr_t>(configuration)) return item;
  }
  return nullptr;
}

TFRConfiguration* TFormConfsTree::SelectedConf() const {
  TKRCustomTreeItem* item = FirstSelected();
  return item ? reinterpret_cast<TFRConfiguration*>(item->Data) : nullptr;
}

TConfSelectMasterPage::TConfSelectMasterPage(plat::TComponent* owner) : TKRMasterPage(owner) {
  Caption = "Укажите целевую конфигурацию форм.";
  ImageAddr = "view";
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, 0, 0);
  FTree = LayoutAddControl<TFormConfsTree>();
  FTree->SetHorzPolicy(spStretch);
  FTree->SetVertPolicy(spStretch);
}

TFRConfiguration* TConfSelectMasterPage::GetSelectedConf() const { return FTree->SelectedConf(); }

void TConfSelectMasterPage::Enter() {
  // The actions are assigned on each entry, before the tree is filled.
  FTree->DblClickAction = ForwardAction;
  FTree->EnterAction = ForwardAction;
  FTree->Refill();
}

}  // namespace kr
