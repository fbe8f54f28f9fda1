// The data-source pickers on the main window, driven by synthetic clicks: the rows or items they
// build from a list, what they answer as selected, selecting a source from code, and the change
// callback.
#include "components/data/ds_pickers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "components_fixture.h"
#include "datasources/base/data_source.h"
#include "panel_input.h"
#include "runtime/client/main_form.h"
#include "runtime/omui/ds_display.h"
#include "support/text_print.h"
#include "ui/trees/tree_items.h"

namespace kr {
namespace {

class DSPickersTest : public test::PanelInputTest {
 protected:
  DSPickersTest() { SessionKind = lkUser; }

  void SetUp() override {
    test::PanelInputTest::SetUp();
    if (HasFatalFailure()) return;
    for (const char* name : {"Клиенты", "Заказы", "Группы"}) {
      std::unique_ptr<TScenarioDataSource> made = Session()->CreateDataSource();
      auto* source = dynamic_cast<TCustomDataSource*>(made.get());
      ASSERT_NE(nullptr, source);
      made.release();
      Sources.emplace_back(source);
      source->SetName(name);
    }
  }
  void TearDown() override {
    Sources.clear();
    test::PanelInputTest::TearDown();
  }

  TCustomDataSource* Source(int i) const { return Sources.at(static_cast<std::size_t>(i)).get(); }
  static std::intptr_t Held(TCustomDataSource* source) {
    return reinterpret_cast<std::intptr_t>(static_cast<TDataSourceDisplay*>(source));
  }
  static std::vector<std::string> Texts(TKRTreeItemList* items) {
    std::vector<std::string> texts;
    for (int i = 0; i < items->Count(); ++i) {
      auto* item = dynamic_cast<TKRTreeItem*>(items->GetItem(i));
      texts.push_back(item ? item->Text() : std::string());
    }
    return texts;
  }
  // A click on the row of the item in the tree (client-panel coordinates of its row).
  void ClickRow(TKRCustomTree* tree, TKRCustomTreeItem* item) {
    tree->MakeItemVisible(item);
    const plat::TRect row = item->RowRect();
    ClickNow(tree->ClientPanel()->ClientToScreen({row.Left + 10, (row.Top + row.Bottom) / 2}));
    Run();
  }

  std::vector<std::unique_ptr<TCustomDataSource>> Sources;
  std::vector<TCustomDataSource*> Changes;  // what each change callback answered
};

TEST_F(DSPickersTest, TheTreeListsTheSourcesAndAnswersTheOneChosen) {
  auto* tree = new TDSListTree(App->MainForm());
  tree->SetParent(App->MainForm());
  tree->SetBounds(10, 10, 220, 200);
  tree->OnDSChange = [this](TDSListTree*, TCustomDataSource* source) { Changes.push_back(source); };
  Run();

  tree->SetDSList({Source(0), Source(1), Source(2)});
  Run();
  EXPECT_EQ((std::vector<std::string>{"Клиенты", "Заказы", "Группы"}), Texts(tree->Items()));
  EXPECT_EQ(nullptr, tree->GetSelectedDS());
  EXPECT_TRUE(Changes.empty()) << "building the rows is no choice";

  ClickRow(tree, tree->Items()->GetItem(1));
  EXPECT_EQ(Source(1), tree->GetSelectedDS());
  EXPECT_EQ(std::vector<TCustomDataSource*>{Source(1)}, Changes);

  Changes.clear();
  tree->SelectDataSource(Source(2));
  EXPECT_EQ(Source(2), tree->GetSelectedDS());
  EXPECT_EQ(std::vector<TCustomDataSource*>{Source(2)}, Changes);
  Changes.clear();
  tree->SelectDataSource(Source(2));
  EXPECT_TRUE(Changes.empty()) << "the selected source again changes nothing";

  // The same list keeps the rows and the choice; another one is built anew.
  tree->SetDSList({Source(0), Source(1), Source(2)});
  EXPECT_EQ(Source(2), tree->GetSelectedDS());
  tree->SetDSList({Source(2), Source(0)});
  EXPECT_EQ((std::vector<std::string>{"Группы", "Клиенты"}), Texts(tree->Items()));
  EXPECT_EQ(nullptr, tree->GetSelectedDS());
  EXPECT_TRUE(Changes.empty());
  // A source the list does not hold selects nothing.
  tree->SelectDataSource(Source(0));
  tree->SelectDataSource(Source(1));
  EXPECT_EQ(nullptr, tree->GetSelectedDS());
  ClickRow(tree, tree->Items()->GetItem(1));
  EXPECT_EQ(Source(0), tree->GetSelectedDS());
}

TEST_F(DSPickersTest, TheComboOffersTheSourcesAndAnswersTheOnePicked) {
  auto* combo = new TDSSelectCombo(App->MainForm());
  combo->SetParent(App->MainForm());
  combo->SetBounds(10, 10, 220, 22);
  combo->OnDSChange = [this](TDSSelectCombo*, TCustomDataSource* source) {
    Changes.push_back(source);
  };
  Run();
  combo->SetDSList({Source(0), Source(1), Source(2)});
  EXPECT_EQ((std::vector<std::string>{"Клиенты", "Заказы", "Группы"}), Texts(combo->GetItems()));
  EXPECT_EQ(nullptr, combo->GetSelectedDS());

  // Dropped down by a click on its text, the list's second item picked by a click.
  ClickNow(combo->ClientToScreen({20, combo->Height() / 2}));
  Run();
  ASSERT_TRUE(combo->DroppedDown());
  ClickRow(combo->List(), combo->GetItems()->GetItem(1));
  EXPECT_FALSE(combo->DroppedDown());
  EXPECT_EQ(Source(1), combo->GetSelectedDS());
  EXPECT_EQ(Held(Source(1)), combo->GetSelectedData());
  EXPECT_TEXT_EQ("Заказы", combo->GetText());
  ASSERT_FALSE(Changes.empty());
  EXPECT_EQ(Source(1), Changes.back());

  // From code, through the combo's own change handling.
  Changes.clear();
  combo->SelectDataSource(Source(2));
  EXPECT_EQ(Source(2), combo->GetSelectedDS());
  EXPECT_TEXT_EQ("Группы", combo->GetText());
  EXPECT_EQ(std::vector<TCustomDataSource*>{Source(2)}, Changes);

  // Another list: the items are built anew and nothing is picked.
  Changes.clear();
  combo->SetDSList({Source(0)});
  EXPECT_EQ(std::vector<std::string>{"Клиенты"}, Texts(combo->GetItems()));
  EXPECT_EQ(nullptr, combo->GetSelectedDS());
  EXPECT_TEXT_EQ("", combo->GetText());
  EXPECT_TRUE(Changes.empty());
  combo->SelectDataSource(Source(2));
  EXPECT_EQ(nullptr, combo->GetSelectedDS()) << "a source the list does not hold";
}

}  // namespace
}  // namespace kr
