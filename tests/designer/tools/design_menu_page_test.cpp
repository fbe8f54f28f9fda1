// The options page of the design menus on the designer's session (and its absence from a user's
// session): four editors on tabs over a copy of the session's configuration, which reaches the
// session only on apply.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "designer/tools/app_options.h"
#include "designer/tools/design_menu_page.h"
#include "designer_fixture.h"
#include "runtime/base/common_types.h"
#include "runtime/session/client_session.h"
#include "support/text_print.h"
#include "ui/controls/button.h"
#include "ui/dialogs/prop_dialogs.h"
#include "ui/extctrls/tabs.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/trees/tree_items.h"
#include "ui/trees/tree_search.h"

namespace kr {
namespace design_menu_page_test {

class DesignMenuPageTest : public test::DesignerTest {
 protected:
  void SetUp() override {
    test::DesignerTest::SetUp();
    if (HasFatalFailure()) return;
    Owner = std::make_unique<plat::TComponent>(nullptr);
    // Two commands of the running forms' menu and one of the constructor's, as plug-ins
    // register theirs.
    Mine = new TDesignAction(Owner.get(), 0, nullptr, "view", "", "Моё", "MenuPageMine", 1 << 2);
    Other = new TDesignAction(Owner.get(), 0, nullptr, "edit", "", "Другое", "MenuPageOther",
                              1 << 2);
    Constructor = new TDesignAction(Owner.get(), 0, nullptr, "add", "", "Конструкторское",
                                    "MenuPageConstructor", 1 << 1);
    Session()->RegisterActions({Mine, Other, Constructor});
    Page = std::make_unique<TDesignMenuEditPropPanel>();
  }
  void TearDown() override {
    Page.reset();
    Owner.reset();
    test::DesignerTest::TearDown();
  }

  // The action names and captions of the top level of a menu.
  static std::string TopLevel(const TDesignMenuItem* menu) {
    std::string text;
    for (int i = 0; menu && i < menu->Count(); ++i) {
      const TDesignMenuItem& item = *menu->Item(i);
      if (!text.empty()) text += ' ';
      text += item.ActionName.empty() ? item.Caption : item.ActionName;
    }
    return text;
  }
  static TKRCustomTreeItem* RowOf(TDesignMenuEditPanel* panel, TKRCustomAction* action) {
    TKRTreeItemList* rows = panel->Tree()->Items();
    for (int i = 0; i < rows->Count(); ++i) {
      if (panel->ItemAction(rows->GetItem(i)) == action) return rows->GetItem(i);
    }
    return nullptr;
  }

  std::unique_ptr<plat::TComponent> Owner;
  TDesignAction* Mine = nullptr;
  TDesignAction* Other = nullptr;
  TDesignAction* Constructor = nullptr;
  std::unique_ptr<TDesignMenuEditPropPanel> Page;
};

TEST_F(DesignMenuPageTest, IsAPageOfTheDesignerSessionWithOneTabPerMenuKind) {
  EXPECT_TRUE(AppOptPanelClassList().Contains(&TDesignMenuEditPropPanel::ClassInfo()));
  EXPECT_TRUE(AppOptPanelIsAvailable(&TDesignMenuEditPropPanel::ClassInfo()));
  EXPECT_TEXT_EQ("Настройка меню конструктора", Page->Caption());
  EXPECT_EQ("list2::::edit", Page->ImageAddr());
  const char* captions[] = {"Конструктор", "Исполнение", "Отчёт", "Текстовый отчёт"};
  ASSERT_EQ(4, Page->Tabs()->TabCount());
  for (std::uint8_t kind = 1; kind <= 4; ++kind) {
    SCOPED_TRACE(kind);
    TDesignMenuEditPanel* panel = Page->KindPanel(kind);
    ASSERT_NE(nullptr, panel);
    EXPECT_EQ(kind, panel->MenuKind());
    EXPECT_TEXT_EQ(captions[kind - 1], Page->Tabs()->GetTab(kind - 1)->Text().Text());
    EXPECT_EQ(panel, Page->Tabs()->GetPage(kind - 1));
  }
  EXPECT_EQ(nullptr, Page->KindPanel(0));
  EXPECT_EQ(nullptr, Page->KindPanel(5));
}

TEST_F(DesignMenuPageTest, EditsACopyThatReachesTheSessionOnlyOnApply) {
  auto config = std::make_unique<TDesignMenuConfig>();
  auto running = std::make_unique<TDesignMenuItem>();
  running->Add()->ActionName = "MenuPageOther";
  auto kindZero = std::make_unique<TDesignMenuItem>();
  kindZero->Add()->Caption = "Нулевое";
  config->SetMenu(2, std::move(running));
  config->SetMenu(0, std::move(kindZero));
  Session()->SetDesignMenuConfig(std::move(config));

  Page->LoadValues();
  TDesignMenuEditPanel* panel = Page->KindPanel(2);
  EXPECT_EQ(Session()->SessionActions(), panel->SessionActions());
  // The stored one first, then the kind's actions the arrangement does not name.
  TKRCustomTreeItem* other = RowOf(panel, Other);
  TKRCustomTreeItem* mine = RowOf(panel, Mine);
  ASSERT_NE(nullptr, other);
  ASSERT_NE(nullptr, mine);
  EXPECT_EQ(0, other->GetIndex());
  EXPECT_EQ(nullptr, RowOf(panel, Constructor));
  EXPECT_NE(nullptr, RowOf(Page->KindPanel(1), Constructor));

  // Mine nested into a submenu: nothing reaches the session yet.
  panel->Tree()->SelectItem(mine);
  panel->Command(TDesignMenuEditPanel::dmNest)->Execute();
  EXPECT_EQ("MenuPageOther", TopLevel(Session()->DesignMenuConfig()->GetMenu(2)));

  Page->ApplyValues();
  TDesignMenuConfig* applied = Session()->DesignMenuConfig();
  ASSERT_NE(Page->Config(), applied);
  const TDesignMenuItem* menu = applied->GetMenu(2);
  ASSERT_NE(nullptr, menu);
  ASSERT_GE(menu->Count(), 2);
  EXPECT_EQ("MenuPageOther", menu->Item(0)->ActionName);
  const TDesignMenuItem* submenu = nullptr;
  for (int i = 0; i < menu->Count() && !submenu; ++i) {
    if (menu->Item(i)->Caption == "Подменю") submenu = menu->Item(i);
  }
  ASSERT_NE(nullptr, submenu);
  ASSERT_EQ(1, submenu->Count());
  EXPECT_EQ("MenuPageMine", submenu->Item(0)->ActionName);
  // The kind the page does not edit keeps its menu; the constructor's menu now names its
  // action.
  EXPECT_TEXT_EQ("Нулевое", TopLevel(applied->GetMenu(0)));
  EXPECT_NE(std::string::npos, TopLevel(applied->GetMenu(1)).find("MenuPageConstructor"));
  // The session holds a copy of its own: the page's later edits stay on the page.
  Page->Config()->SetMenu(2, nullptr);
  EXPECT_NE(nullptr, Session()->DesignMenuConfig()->GetMenu(2));
}

// The page in a dialog on the main window, worked by clicks: the "Исполнение" tab, an action's
// row, the tool bar's Nest button, then the dialog's Apply button.
TEST_F(DesignMenuPageTest, ADesignerNestsAnActionByClicksAndAppliesIt) {
  ShowMainWindow();
  TKRPropHostDialog host;
  host.SetParent(App->MainForm());
  TDesignMenuEditPropPanel* page = Page.release();
  host.InsertComponent(page);
  host.SetPanel(page);
  host.SetButtons(dbOk | dbApply | dbCancel);
  host.SetBounds(0, 0, 700, 560);
  host.Show();
  Run();
  host.LoadValues();
  Run();
  const auto click = [this](plat::TControl* control, plat::TPoint at) {
    const plat::TPoint point = control->ClientToScreen(at);
    Backend->MouseMove(point);
    Backend->Click(point);
    Advance();
    Run();
  };
  const auto centre = [](plat::TControl* control) {
    return plat::TPoint{control->Width() / 2, control->Height() / 2};
  };
  TKRTab* running = page->Tabs()->GetTab(1);
  click(running, centre(running));
  ASSERT_EQ(1, page->Tabs()->TabIndex());
  TDesignMenuEditPanel* panel = page->KindPanel(2);
  TKRTree* tree = panel->Tree();
  TKRCustomTreeItem* row = RowOf(panel, Mine);
  ASSERT_NE(nullptr, row);
  tree->MakeItemVisible(row);
  Run();
  const plat::TRect rect = tree->ItemDisplayRect(row);
  click(tree->ClientPanel(), {rect.Left + tree->Indent() + 4, rect.Top + row->GetSize().cy / 2});
  ASSERT_EQ(row, tree->FirstSelected());
  plat::TControl* nest = nullptr;
  for (int i = 0; i < panel->ToolBar()->ControlCount() && !nest; ++i) {
    auto* button = dynamic_cast<TKRButton*>(panel->ToolBar()->Controls(i));
    if (button && button->Action() == panel->Command(TDesignMenuEditPanel::dmNest)) nest = button;
  }
  ASSERT_NE(nullptr, nest);
  click(nest, centre(nest));
  click(host.ButtonApply, centre(host.ButtonApply));

  const TDesignMenuItem* menu = Session()->DesignMenuConfig()->GetMenu(2);
  ASSERT_NE(nullptr, menu);
  const TDesignMenuItem* submenu = nullptr;
  for (int i = 0; i < menu->Count() && !submenu; ++i) {
    if (menu->Item(i)->Caption == "Подменю") submenu = menu->Item(i);
  }
  ASSERT_NE(nullptr, submenu);
  ASSERT_EQ(1, submenu->Count());
  EXPECT_EQ("MenuPageMine", submenu->Item(0)->ActionName);
}

class DesignMenuPageUserTest : public test::DesignerTest {
 protected:
  DesignMenuPageUserTest() { SessionKind = lkUser; }
};

TEST_F(DesignMenuPageUserTest, IsNotOfferedInAUserSession) {
  EXPECT_TRUE(AppOptPanelClassList().Contains(&TDesignMenuEditPropPanel::ClassInfo()));
  EXPECT_FALSE(TDesignMenuEditPropPanel::IsAvailable());
  EXPECT_FALSE(AppOptPanelIsAvailable(&TDesignMenuEditPropPanel::ClassInfo()));
}

}  // namespace design_menu_page_test
}  // namespace kr
