// The window list and Ctrl+Tab over a client application on the headless back end: the menu's
// numbering with twelve forms and a blocked one, forms without caption left out, Ctrl+Tab with one
// and with several forms, releasing Ctrl activating the selected form, and a form freed while the
// switching list is up.
#include "designer/tools/window_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gui/input.h"
#include "support/text_print.h"
#include "tools_client_fixture.h"
#include "ui/actions/kr_action.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/desktop.h"
#include "ui/trees/tree_items.h"
#include "ui/trees/tree_search.h"

namespace kr {
namespace window_list_test {

class WindowListTest : public test::ToolsClientTest {
 protected:
  void SetUp() override {
    ToolsClientTest::SetUp();
    if (HasFatalFailure()) return;
    Windows_ = Plugin<TWindowListPlugin>();
    ASSERT_NE(nullptr, Windows_);
  }
  // The menu's texts and enabled states, in order, of the items that hold a fixture window.
  std::vector<std::string> MenuTexts(std::vector<bool>* enabled = nullptr) {
    Windows_->BuildMenu();
    std::vector<std::string> texts;
    plat::TMenuItem* items = Windows_->Menu()->Items();
    for (int i = 0; i < items->Count(); ++i) {
      auto* item = dynamic_cast<TKRMenuItem*>(items->Items(i));
      texts.push_back(item->CaptionContainer().Text());
      if (enabled) enabled->push_back(item->Enabled());
    }
    return texts;
  }
  std::vector<std::string> ListTexts() {
    std::vector<std::string> texts;
    TKRTreeItemList* items = Windows_->SwitchDialog()->List()->Items();
    for (int i = 0; i < items->Count(); ++i) texts.push_back(static_cast<TKRTreeItem*>(items->GetItem(i))->Text());
    return texts;
  }
  void CtrlTab(bool release) {
    Backend->KeyDown(plat::VK_CONTROL);
    Backend->Key(plat::VK_TAB);
    if (release) Backend->KeyUp(plat::VK_CONTROL);
    Clock->Advance(kSwitchPollMs);
    Run();
  }
  void ReleaseCtrl() {
    Backend->KeyUp(plat::VK_CONTROL);
    Run();
    Clock->Advance(kSwitchPollMs);
    Run();
  }
  TKRCustomForm* Focused() const {
    for (plat::TWinControl* c = plat::Application().Input().Focus(); c; c = c->Parent()) {
      if (auto* panel = dynamic_cast<TKRCustomPanel*>(c)) {
        if (TKRCustomForm* form = panel->AsForm()) return form;
      }
    }
    return nullptr;
  }

  TWindowListPlugin* Windows_ = nullptr;
};

TEST_F(WindowListTest, TheMenuNumbersTheFirstTenFormsAndLeavesBlockedAndCaptionlessOnesOut) {
  TKRAction* list = Windows_->ListAction();
  EXPECT_EQ(plat::TextToShortCut("Ctrl+Alt+0"), list->ShortCut());
  EXPECT_EQ(plat::TextToShortCut("Ctrl+Tab"), Windows_->SwitchAction()->ShortCut());
  for (int i = 1; i <= 12; ++i) ShowWindow("Окно " + std::to_string(i));
  ShowWindow("");
  std::vector<std::string> texts = MenuTexts();
  ASSERT_EQ(12u, texts.size());
  // The most recently activated first.
  EXPECT_TEXT_EQ("1. Окно 12", texts[0]);
  EXPECT_TEXT_EQ("10. Окно 3", texts[9]);
  EXPECT_TEXT_EQ("Окно 2", texts[10]);
  EXPECT_TEXT_EQ("Окно 1", texts[11]);

  // A blocked form: disabled, unnumbered, and the numbers go on without it.
  Windows[10]->Block(false, 1);
  std::vector<bool> enabled;
  texts = MenuTexts(&enabled);
  ASSERT_EQ(12u, texts.size());
  const int blocked = 12 - 11;
  EXPECT_TEXT_EQ("Окно 11", texts[blocked]);
  EXPECT_FALSE(enabled[blocked]);
  EXPECT_TEXT_EQ("2. Окно 10", texts[blocked + 1]);
  EXPECT_TEXT_EQ("10. Окно 2", texts[10]);
  EXPECT_TEXT_EQ("Окно 1", texts[11]);
  Windows[10]->Block(true, 1);
}

TEST_F(WindowListTest, CtrlTabMovesThroughTheFormsWhileCtrlIsHeldAndTheReleaseActivates) {
  ShowWindow("Первое");
  ShowWindow("Второе");
  ShowWindow("Третье");
  ShowWindow("");
  Windows[2]->SetFocus();
  Run();
  CtrlTab(false);
  ASSERT_NE(nullptr, Windows_->SwitchDialog());
  // Forms without caption are not listed; the list starts at the active form.
  EXPECT_EQ((std::vector<std::string>{"Третье", "Второе", "Первое"}), ListTexts());
  EXPECT_EQ(Windows[1].get(), Windows_->SwitchDialog()->SelectedForm());
  EXPECT_FALSE(App->GetMainPanel()->Enabled());
  CtrlTab(false);
  CtrlTab(false);
  // Wrapped to the first.
  EXPECT_EQ(Windows[2].get(), Windows_->SwitchDialog()->SelectedForm());
  CtrlTab(false);
  EXPECT_EQ(Windows[1].get(), Windows_->SwitchDialog()->SelectedForm());
  // Ctrl still held: the poll changes nothing.
  Clock->Advance(kSwitchPollMs * 3);
  Run();
  ASSERT_NE(nullptr, Windows_->SwitchDialog());
  ReleaseCtrl();
  EXPECT_EQ(nullptr, Windows_->SwitchDialog());
  EXPECT_TRUE(App->GetMainPanel()->Enabled());
  EXPECT_EQ(Windows[1].get(), Focused());
}

TEST_F(WindowListTest, OneFormIsSelectedByCtrlTabAndAFreedFormLeavesTheList) {
  ShowWindow("Единственное");
  CtrlTab(false);
  ASSERT_NE(nullptr, Windows_->SwitchDialog());
  EXPECT_EQ(Windows[0].get(), Windows_->SwitchDialog()->SelectedForm());
  ReleaseCtrl();
  EXPECT_EQ(Windows[0].get(), Focused());

  ShowWindow("Второе");
  CtrlTab(false);
  ASSERT_NE(nullptr, Windows_->SwitchDialog());
  EXPECT_EQ(Windows[0].get(), Windows_->SwitchDialog()->SelectedForm());
  // Closed by a script while Ctrl is held: gone from the list, never activated.
  Windows.erase(Windows.begin());
  Run();
  EXPECT_EQ((std::vector<std::string>{"Второе"}), ListTexts());
  ReleaseCtrl();
  EXPECT_EQ(nullptr, Windows_->SwitchDialog());
  EXPECT_TRUE(App->GetMainPanel()->Enabled());
}

}  // namespace window_list_test
}  // namespace kr
