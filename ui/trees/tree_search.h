// The tree as the rest of the system uses it: the tree control with sorting of items by their
// text and a quick search that finds items by a typed text.
//
// Sorting compares the items' first texts by the system collation with letter case ignored.
// The quick search runs a file mask ("*" any run, everything else literal, case ignored) against
// the text of every value of every item, collapsed and hidden ones included, in the tree's
// depth-first order: Ctrl+F opens a search editor over the selected row, typing into the tree
// opens it with the typed character, Enter in it searches, F3 searches on from the selection.
// When nothing more is found, the program's notice (edit.h's NoticeHandler) says so and the
// selection is cleared, so that the next search starts again from the top.
#pragma once

#include <cstdint>
#include <string>

#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {

class TKRAction;
class TKRCaptionEditor;

class TKRTree : public TKRCustomTree {
 public:
  explicit TKRTree(plat::TComponent* owner = nullptr);
  ~TKRTree() override;

  // The notices of a search that ends without a find.
  static constexpr const char* kSearchFinished = "Поиск завершен";
  static constexpr const char* kNothingFound = "Ничего не найдено";

  bool Sorted() const { return FSorted; }
  // True installs CompareItems as the compare handler, false removes it; the items already in
  // the tree keep their order (SortAll sorts them).
  void SetSorted(bool value);

  // The text of the last search, as a mask.
  const std::string& SearchText() const { return FSearchText; }
  // The search editor while it is open, else nullptr.
  TKRCaptionEditor* SearchEditor() const { return FSearchEditor; }
  // Ctrl+F: StartQuickSearch; F3: SearchNext. Both sit in the tree's own action list.
  TKRAction* QuickSearchAction() const { return FQuickSearchAction; }
  TKRAction* SearchNextAction() const { return FSearchNextAction; }

  // Searches the whole tree for an item whose text contains the text and selects it (nothing
  // found clears the selection).
  void QuickSearch(const std::string& text);
  // The first item after `start` (from the first item when `start` is nullptr or not in the
  // tree) with a value whose text matches "*" + mask, letter case ignored; nullptr when none.
  TKRTreeItem* FindByMask(const std::string& mask, const TKRCustomTreeItem* start);
  // The first item after `start` whose first text equals the text exactly.
  TKRTreeItem* FindNextByText(const std::string& text, const TKRCustomTreeItem* start);
  // Searches on from the first selected item for SearchText; expands the parents of the item
  // found and selects it, or gives the notice and clears the selection.
  void FindNext();
  // Opens the search editor (closing one that is open) and gives it the focus.
  void StartQuickSearch();
  // FindNext when there is a search text, else StartQuickSearch.
  void SearchNext();

  // The compare handler of a sorted tree: the first texts by the system collation, case
  // ignored; -1, 0 or 1. An item of another class than TKRTreeItem raises the invalid cast.
  static int CompareItems(TKRCustomTreeItem* a, TKRCustomTreeItem* b);

 protected:
  // A printable character opens the search editor through the quick-search action (when that
  // is enabled) and goes on to the editor as its first typed character.
  void KeyPress(char& key) override;
  // A freed search editor is forgotten.
  void Notification(plat::TComponent* component, plat::TOperation operation) override;
  // Puts the open editor over the first selected row, or over the top ItemHeight pixels of the
  // items when nothing is selected, at the full width of the client panel.
  void PlaceSearchEditor();

 private:
  void SearchEdited(std::uint8_t& flags);

  bool FSorted = false;
  TKRCaptionEditor* FSearchEditor = nullptr;
  std::string FSearchText;
  TKRAction* FQuickSearchAction = nullptr;  // owned as components of the tree
  TKRAction* FSearchNextAction = nullptr;
};

}  // namespace kr
