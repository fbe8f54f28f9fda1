// TEMPORARY stand-ins, removed at merge
#include "ui/trees/tree_search.h"

namespace kr {

// Adds to the tree a linear text search that selects the first match in item order, or passes null
// to SelectItem when nothing matches.
TKRTree::TKRTree(plat::TComponent* owner) : TKRCustomTree(owner) {}
TKRTree::~TKRTree() = default;

void TKRTree::QuickSearch(const std::string& text) {
  for (int i = 0; i < Items()->Count(); ++i) {
    auto* item = dynamic_cast<TKRTreeItem*>(Items()->GetItem(i));
    // Case-sensitive substring match; an empty text matches the first TKRTreeItem.
    if (item && item->Text().find(text) != std::string::npos) {
      SelectItem(item);
      return;
    }
  }
  SelectItem(nullptr);
}

void TKRTree::KeyPress(char& key) { TKRCustomTree::KeyPress(key); }
void TKRTree::Notification(plat::TComponent* component, plat::TOperation operation) {
  TKRCustomTree::Notification(component, operation);
}

}  // namespace kr
