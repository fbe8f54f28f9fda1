// The font combo box: the recent fonts read from and written back to the configuration store,
// dropped when not installed, at most ten shown; the item that switches to every font; choosing
// a font; SelectByText.
#include "designer/properties/font_combo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gui/font.h"
#include "property_controls_fixture.h"
#include "ui/controls/panel.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr::test {
namespace {

using Names = std::vector<std::string>;

std::string Lines(const Names& names) {
  std::string text;
  for (const std::string& name : names) text += name + "\r\n";
  return text;
}

std::string Font(int i) { return (i < 10 ? "Font0" : "Font") + std::to_string(i); }

class FontComboTest : public PropertyControlsTest {
 protected:
  TFontCombobox* AddCombo() {
    auto* combo = new TFontCombobox(Desktop.get());
    combo->SetParent(Desktop.get());
    combo->SetBounds(10, 10, 200, 21);
    Run();
    return combo;
  }
  static Names ItemTexts(TFontCombobox* combo) {
    Names texts;
    combo->GetStrings(texts);
    return texts;
  }
  static void StoreRecent(const Names& names) {
    Store(TFontCombobox::kStoreName, TFontCombobox::kStoreValue, StringToCell(Lines(names)));
  }
  static std::optional<std::string> StoredRecent() {
    return StoredText(TFontCombobox::kStoreName, TFontCombobox::kStoreValue);
  }
  // Opens the list and clicks the item of the text.
  void Choose(TFontCombobox* combo, const std::string& text) {
    if (!combo->DroppedDown()) combo->DropDown();
    Run();
    TKRTreeItem* item = combo->FindByText(text);
    ASSERT_NE(item, nullptr) << Utf8(text);
    TKRTree* list = combo->List();
    list->MakeItemVisible(item);
    list->VisibleItems();
    const plat::TRect row = item->RowRect();
    Click(list->ClientPanel()->ClientToScreen({row.Left + 30, (row.Top + row.Bottom) / 2}));
  }
};

TEST_F(FontComboTest, RecentFontsAreShownMostRecentFirstAndCutToTen) {
  struct TCase {
    const char* Name;
    Names Stored;
    Names Shown;        // before the "more" item
    Names StoredAfter;  // oldest first
  };
  Names twelve;
  for (int i = 1; i <= 12; ++i) twelve.push_back(Font(i));
  twelve[4] = "Missing One";
  twelve[10] = "Missing Two";
  Names fifteen;
  for (int i = 1; i <= 15; ++i) fifteen.push_back(Font(i));
  const TCase cases[] = {
      // Two of twelve are not installed: they and nothing else go.
      {"missing fonts",
       twelve,
       {Font(12), Font(10), Font(9), Font(8), Font(7), Font(6), Font(4), Font(3), Font(2),
        Font(1)},
       {Font(1), Font(2), Font(3), Font(4), Font(6), Font(7), Font(8), Font(9), Font(10),
        Font(12)}},
      // Fifteen installed: the ten most recent stay, the five oldest go.
      {"more than ten",
       fifteen,
       {Font(15), Font(14), Font(13), Font(12), Font(11), Font(10), Font(9), Font(8), Font(7),
        Font(6)},
       {Font(6), Font(7), Font(8), Font(9), Font(10), Font(11), Font(12), Font(13), Font(14),
        Font(15)}},
      // Names compare with the installed list ignoring case; empty lines are no fonts.
      {"case and blanks",
       {"liberation mono", "", "DejaVu Serif"},
       {"DejaVu Serif", "liberation mono"},
       {"liberation mono", "DejaVu Serif"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    StoreRecent(c.Stored);
    TFontCombobox* combo = AddCombo();
    combo->Fill();
    Names expected = c.Shown;
    expected.push_back(TFontCombobox::kMoreFonts);
    EXPECT_EQ(ItemTexts(combo), expected);
    EXPECT_FALSE(combo->AllFontsMode());
    EXPECT_EQ(combo->RecentFonts(), c.StoredAfter);
    EXPECT_EQ(StoredRecent(), Lines(c.StoredAfter));
    EXPECT_FALSE(combo->RecentChanged());
    // Each font item carries its own face at size 10; the "more" item is told apart.
    TKRTreeItem* first = combo->FindByText(c.Shown.front());
    ASSERT_NE(first->GetTextContainer()->Font(), nullptr);
    EXPECT_EQ(first->GetTextContainer()->Font()->Name(), c.Shown.front());
    EXPECT_EQ(first->GetTextContainer()->Font()->Size(), TFontCombobox::kItemFontSize);
    EXPECT_TRUE(TFontCombobox::IsMoreItem(combo->FindByText(TFontCombobox::kMoreFonts)));
    EXPECT_FALSE(TFontCombobox::IsMoreItem(first));
    delete combo;
  }
}

TEST_F(FontComboTest, WithoutAStoredListEveryFontIsShownAndNothingWritten) {
  // Missing, of another kind, or empty: every installed font, in the list's order.
  const std::function<void()> stores[] = {
      [] {},
      [] { Store(TFontCombobox::kStoreName, TFontCombobox::kStoreValue, IntegerToCell(7)); },
      [] { StoreRecent({}); },
  };
  for (std::size_t i = 0; i < std::size(stores); ++i) {
    SCOPED_TRACE(i);
    stores[i]();
    TFontCombobox* combo = AddCombo();
    combo->Fill();
    EXPECT_TRUE(combo->AllFontsMode());
    EXPECT_EQ(ItemTexts(combo), Fonts.Names());
    EXPECT_EQ(combo->FindByText(TFontCombobox::kMoreFonts), nullptr);
    delete combo;
  }
  EXPECT_EQ(StoredRecent(), std::string());
}

TEST_F(FontComboTest, AChosenFontMovesToTheEndOfTheRecentList) {
  StoreRecent({Font(1), Font(2), Font(3)});
  TFontCombobox* combo = AddCombo();
  int changes = 0;
  combo->OnChange = [&](TObject*) { ++changes; };
  combo->Fill();
  EXPECT_EQ(changes, 0);
  Choose(combo, Font(1));
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(combo->DroppedDown());
  EXPECT_EQ(combo->GetText(), Font(1));
  // The face takes the chosen font.
  ASSERT_NE(combo->Text().Font(), nullptr);
  EXPECT_EQ(combo->Text().Font()->Name(), Font(1));
  EXPECT_EQ(combo->RecentFonts(), (Names{Font(2), Font(3), Font(1)}));
  EXPECT_EQ(StoredRecent(), Lines({Font(2), Font(3), Font(1)}));
  // Opening again rebuilds the list in the new order; the chosen font stays selected.
  combo->DropDown();
  Run();
  EXPECT_EQ(ItemTexts(combo), (Names{Font(1), Font(3), Font(2), TFontCombobox::kMoreFonts}));
  EXPECT_EQ(combo->GetText(), Font(1));
  combo->CloseUp();
}

TEST_F(FontComboTest, TheMoreItemOpensTheListAgainWithEveryFont) {
  StoreRecent({Font(1), Font(2)});
  TFontCombobox* combo = AddCombo();
  combo->Fill();
  Choose(combo, TFontCombobox::kMoreFonts);
  // The deferred opening has run with the messages.
  EXPECT_TRUE(combo->AllFontsMode());
  EXPECT_TRUE(combo->DroppedDown());
  EXPECT_EQ(ItemTexts(combo), Fonts.Names());
  EXPECT_EQ(combo->RecentFonts(), (Names{Font(1), Font(2)}));
  // Choosing any font ends the mode and joins the recent list.
  Choose(combo, "DejaVu Serif");
  EXPECT_FALSE(combo->AllFontsMode());
  EXPECT_EQ(StoredRecent(), Lines({Font(1), Font(2), "DejaVu Serif"}));
  combo->DropDown();
  Run();
  EXPECT_EQ(ItemTexts(combo),
            (Names{"DejaVu Serif", Font(2), Font(1), TFontCombobox::kMoreFonts}));
  combo->CloseUp();
}

TEST_F(FontComboTest, AComboFreedBeforeItsDeferredOpeningIsLeftAlone) {
  StoreRecent({Font(1)});
  TFontCombobox* combo = AddCombo();
  combo->Fill();
  combo->DropDown();
  Run();
  TKRTreeItem* more = combo->FindByText(TFontCombobox::kMoreFonts);
  combo->List()->SetHotItem(more);
  combo->ItemClicked();
  delete combo;
  Run();
  EXPECT_TRUE(Errors.empty());
}

TEST_F(FontComboTest, SelectByText) {
  StoreRecent({Font(1), Font(2)});
  TFontCombobox* combo = AddCombo();
  combo->Fill();
  // An empty name selects nothing and adds nothing.
  EXPECT_EQ(combo->SelectByText(""), nullptr);
  EXPECT_EQ(combo->Selected(), nullptr);
  EXPECT_EQ(ItemTexts(combo).size(), 3u);
  // A listed name is selected as it stands.
  TKRTreeItem* listed = combo->SelectByText(Font(1));
  EXPECT_EQ(listed, combo->Selected());
  EXPECT_EQ(listed->GetIndex(), 1);
  // A name not in the list becomes the first item, selected, with its own face.
  TKRTreeItem* added = combo->SelectByText("Unknown Face");
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(combo->Selected(), added);
  EXPECT_EQ(ItemTexts(combo),
            (Names{"Unknown Face", Font(2), Font(1), TFontCombobox::kMoreFonts}));
  EXPECT_EQ(added->GetTextContainer()->Font()->Name(), "Unknown Face");
  // Selecting by text joins the recent list like a choice does.
  EXPECT_EQ(combo->RecentFonts().back(), "Unknown Face");
  // Refilled, the name that is not installed goes again; the selection is kept by text.
  combo->Fill();
  EXPECT_EQ(combo->RecentFonts(), (Names{Font(2), Font(1)}));
  EXPECT_EQ(combo->GetText(), "Unknown Face");
  EXPECT_EQ(combo->Selected()->GetIndex(), 0);
}

}  // namespace
}  // namespace kr::test
