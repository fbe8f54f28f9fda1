// The font combo box: installed font names, each drawn in its own face, remembering the fonts
// last chosen. In recent mode it lists at most ten installed fonts of the recent list, most
// recent first, and the item "Еще шрифты >>>", which switches to all-fonts mode (every font of
// the screen's font list) and opens the list again. Choosing a font moves it to the end of the
// recent list and ends all-fonts mode.
//
// The recent list is stored in configuration store "FontComboBox", value "LastFonts": a string
// cell, one name per line, oldest first. A value of another kind is taken as missing; a stored
// name that is not an installed font is dropped (and the shortened list stored again).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/trees/combo_box.h"

namespace kr {

class TFontCombobox : public TKRComboBox {
 public:
  static constexpr const char* kMoreFonts = "Еще шрифты >>>";
  static constexpr const char* kStoreName = "FontComboBox";
  static constexpr const char* kStoreValue = "LastFonts";
  static constexpr int kRecentShown = 10;
  // The point size of every item's own font.
  static constexpr int kItemFontSize = 10;
  // Data values of the items.
  static constexpr std::intptr_t kFontItemData = 0;
  static constexpr std::intptr_t kMoreItemData = 1;

  explicit TFontCombobox(plat::TComponent* owner = nullptr);
  ~TFontCombobox() override;

  // Rebuilds the items from the stored recent list (or every font in all-fonts mode).
  void Fill();

  const std::vector<std::string>& RecentFonts() const { return FRecent; }
  bool AllFontsMode() const { return FAllFonts; }
  bool RecentChanged() const { return FRecentChanged; }
  // Whether the item is "Еще шрифты >>>".
  static bool IsMoreItem(const TKRTreeItem* item);
  // A font item: the name as its text and a font of that face (size kItemFontSize) in its
  // text container.
  TKRTreeItem* AddFontItem(const std::string& name);

  // Reads the recent list from the store; a missing value (or one of another kind) leaves it.
  void LoadRecent();
  // Writes the recent list when it changed and is not empty; the changed flag is cleared.
  void StoreRecent();

  // The item of the name; else, for a name that is not empty, a new font item at the first
  // position. Empty: nothing is selected.
  TKRTreeItem* SelectByText(const std::string& name) override;
  void DropDown() override;
  void ItemClicked() override;
  void SelectionChanged() override;

 private:
  std::vector<std::string> FRecent;
  bool FAllFonts = false;
  int FReentry = 0;
  bool FRecentChanged = false;
};

}  // namespace kr
