// The class browser's action in a local session on the headless back end: Ctrl+B on the main
// panel opens the object-model browser in a designer's session and does nothing in a user's.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "components/base/components_services.h"
#include "components_fixture.h"
#include "designer_om/classes/om_browser.h"
#include "designer_om/designer_om_module.h"
#include "platform/engine_services.h"
#include "platform/gui/keys.h"
#include "runtime/client/main_form.h"
#include "runtime/client/toolbar_manager.h"
#include "runtime/omui/entity_display.h"
#include "support/engine_fixture.h"
#include "support/text_print.h"
#include "ui/actions/kr_action.h"
#include "ui/trees/tree.h"

namespace kr {
namespace {

class BrowserSessionTest : public test::ComponentsTest {
 protected:
  void SetUp() override {
    // The designer's plug-ins join the class list before the application makes its plug-ins.
    const TComponentsServices designer =
        test::ComposeEngineUpTo(DesignerOMModule()).Get<TComponentsServices>();
    test::ComponentsTest::SetUp();
    if (HasFatalFailure()) return;
    Designer.emplace(plat::EngineServices().With(designer));
    Plugin = dynamic_cast<TClassBrowserPlugin*>(
        App->FindPluginByClass(&TClassBrowserPlugin::ClassInfo()));
    ASSERT_NE(nullptr, Plugin);
    ASSERT_NE(nullptr, Plugin->ClassListAction());
  }
  void TearDown() override {
    Designer.reset();
    test::ComponentsTest::TearDown();
  }

  // Ctrl+B as the main window hands its keys to the main panel's actions (the window itself
  // is not shown here: showing it starts the application's login).
  bool PressCtrlB() {
    const bool ran =
        App->GetMainActions()->ExecuteShortCut(plat::TextToShortCut("Ctrl+B"), nullptr);
    Run();
    return ran;
  }
  // The browsers shown on the main panel.
  int BrowserCount() const {
    TMainPanel* panel = App->GetMainPanel();
    int count = 0;
    for (int i = 0; panel && i < panel->ControlCount(); ++i) {
      if (dynamic_cast<TOMBrowserDialog*>(panel->Controls(i))) ++count;
    }
    return count;
  }
  TOMBrowserDialog* LastBrowser() const {
    TMainPanel* panel = App->GetMainPanel();
    TOMBrowserDialog* last = nullptr;
    for (int i = 0; panel && i < panel->ControlCount(); ++i) {
      if (auto* browser = dynamic_cast<TOMBrowserDialog*>(panel->Controls(i))) last = browser;
    }
    return last;
  }
  bool OnToolBar() {
    TToolList& tools = Session()->ToolbarManager()->ToolList();
    return tools.FindByGUID(TActionTool::kGUIDPrefix + Plugin->ClassListAction()->Name()) !=
           nullptr;
  }

  std::optional<plat::TScopedEngineServices> Designer;
  TClassBrowserPlugin* Plugin = nullptr;
};

TEST_F(BrowserSessionTest, CtrlBOpensTheBrowserForADesignerOnly) {
  TKRAction* action = Plugin->ClassListAction();
  EXPECT_TEXT_EQ(kClassListAction, action->Caption());
  EXPECT_EQ(plat::TextToShortCut("Ctrl+B"), action->ShortCut());
  ASSERT_NE(nullptr, App->GetMainActions());
  EXPECT_EQ(action, App->GetMainActions()->FindByShortCut(plat::TextToShortCut("Ctrl+B")));

  // A designer's session: enabled and on the session's main tool bar.
  EXPECT_TRUE(action->Enabled());
  EXPECT_TRUE(OnToolBar());
  ASSERT_EQ(0, BrowserCount());
  EXPECT_TRUE(PressCtrlB());
  ASSERT_EQ(1, BrowserCount());
  TOMBrowserDialog* browser = LastBrowser();
  EXPECT_TRUE(browser->Visible());
  EXPECT_EQ(Session(), browser->Owner());
  EXPECT_EQ(Session()->VarList(), browser->VarList());
  // It shows the session's model: the clients with their VIP subclass below.
  TOMTypeAddr client(Model.Client), vip(Model.Vip);
  TKRCustomTreeItem* clientItem = FindEntityTreeItem(*browser->ClassTree(), &client);
  ASSERT_NE(nullptr, clientItem);
  TKRCustomTreeItem* vipItem = FindEntityTreeItem(*browser->ClassTree(), &vip);
  ASSERT_NE(nullptr, vipItem);
  EXPECT_EQ(clientItem, vipItem->GetParentItem());
  // Not modal: the main panel's shortcut opens a second one.
  EXPECT_TRUE(PressCtrlB());
  EXPECT_EQ(2, BrowserCount());

  // A user's session: disabled, and Ctrl+B opens nothing. The session owned the browsers.
  App->StopSession();
  EXPECT_FALSE(action->Enabled());
  EXPECT_EQ(0, BrowserCount());
  App->StartSession(true, TUserLoginInfo{"admin", "250963", lkUser, ""});
  Run();
  ASSERT_NE(nullptr, Session());
  EXPECT_FALSE(action->Enabled());
  EXPECT_FALSE(OnToolBar());
  EXPECT_FALSE(PressCtrlB());
  EXPECT_EQ(0, BrowserCount());
  EXPECT_EQ(nullptr, Plugin->OpenBrowser());
}

}  // namespace
}  // namespace kr
