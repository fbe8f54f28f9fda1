// The panel's side of actions on the headless back end: its own action list runs shortcuts
// typed while the panel has the focus, the parent panels' lists get the keys the focused one
// does not take, and a click on a panel bound to an action runs it unless OnClick takes it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gui/input.h"
#include "platform/gui/keys.h"
#include "ui/actions/kr_action.h"
#include "ui/controls/panel.h"
#include "ui/ui_fixture.h"

namespace kr {
namespace {

constexpr plat::TShortCut kPanelCtrlC = plat::scCtrl | 'C';

class PanelActionsTest : public test::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    Host = std::make_unique<plat::TWinControl>();
    Host->SetBounds(0, 0, 200, 150);
    Host->ShowOnScreen();
    Outer = new TKRCustomPanel();
    Outer->SetParent(Host.get());
    Outer->SetBounds(0, 0, 200, 150);
    Inner = new TKRCustomPanel();
    Inner->SetParent(Outer);
    Inner->SetBounds(20, 20, 60, 40);
    Inner->SetOptions(poFocusable);
  }
  void TearDown() override {
    Host.reset();
    UiTest::TearDown();
  }

  // An action with the shortcut, owned by and listed in the panel, writing its name to the log.
  TKRAction* Bind(TKRCustomPanel* panel, const std::string& name, plat::TShortCut shortCut) {
    TKRAction* action = TKRAction::CreateWithShortCutNamed(
        panel, [this, name](TObject*) { Log.push_back(name); }, shortCut, "", name, name);
    panel->AddActions({action});
    return action;
  }
  // Clicks apart enough not to make a double click.
  void ClickInner() {
    Clock->Advance(1000);
    Backend->Click({40, 40});
    App().ProcessMessages();
  }
  void PressCtrlC() {
    Backend->KeyDown(plat::VK_CONTROL);
    Backend->Key('C');
    Backend->KeyUp(plat::VK_CONTROL);
    App().ProcessMessages();
  }

  std::unique_ptr<plat::TWinControl> Host;
  TKRCustomPanel* Outer = nullptr;
  TKRCustomPanel* Inner = nullptr;
  std::vector<std::string> Log;
};

TEST_F(PanelActionsTest, FocusedPanelRunsItsOwnActionOnTheShortcut) {
  EXPECT_EQ(Inner->ActionListIfAny(), nullptr);  // made on first use
  Bind(Inner, "inner", kPanelCtrlC);
  Bind(Outer, "outer", kPanelCtrlC);
  ASSERT_NE(Inner->ActionListIfAny(), nullptr);
  EXPECT_EQ(Inner->GetActionList(), Inner->ActionListIfAny());
  EXPECT_EQ(Inner->GetActionList()->Owner(), Inner);
  Inner->SetFocus();
  PressCtrlC();
  EXPECT_EQ(Log, std::vector<std::string>{"inner"});  // taken: the parent's list is not tried
  // The plain key is another shortcut.
  Backend->Key('C');
  App().ProcessMessages();
  EXPECT_EQ(Log.size(), 1u);
}

TEST_F(PanelActionsTest, ParentListGetsTheKeyTheFocusedPanelDoesNotTake) {
  Bind(Inner, "inner", plat::scCtrl | 'V');
  Bind(Outer, "outer", kPanelCtrlC);
  Inner->SetFocus();
  PressCtrlC();
  EXPECT_EQ(Log, std::vector<std::string>{"outer"});
  // A panel without a list of its own passes the key on as well.
  Log.clear();
  auto* bare = new TKRCustomPanel();
  bare->SetParent(Outer);
  bare->SetBounds(100, 20, 40, 40);
  bare->SetOptions(poFocusable);
  bare->SetFocus();
  PressCtrlC();
  EXPECT_EQ(Log, std::vector<std::string>{"outer"});
  EXPECT_EQ(bare->ActionListIfAny(), nullptr);
}

TEST_F(PanelActionsTest, AShortcutWithAltReachesTheParentsList) {
  // Keys held with Alt come as system keys; the shortcut chain takes them as any other.
  Bind(Outer, "outer", plat::scCtrl | plat::scAlt | 'B');
  Inner->SetFocus();
  Backend->KeyDown(plat::VK_CONTROL);
  Backend->KeyDown(plat::VK_MENU);
  Backend->Key('B');
  Backend->KeyUp(plat::VK_MENU);
  Backend->KeyUp(plat::VK_CONTROL);
  App().ProcessMessages();
  EXPECT_EQ(Log, std::vector<std::string>{"outer"});
}

TEST_F(PanelActionsTest, DisabledOrHiddenActionDoesNotRunAndLeavesTheKeyToTheParent) {
  TKRAction* inner = Bind(Inner, "inner", kPanelCtrlC);
  Bind(Outer, "outer", kPanelCtrlC);
  Inner->SetFocus();
  inner->SetEnabled(false);
  PressCtrlC();
  inner->SetEnabled(true);
  inner->SetVisible(false);
  PressCtrlC();
  EXPECT_EQ(Log, (std::vector<std::string>{"outer", "outer"}));
}

TEST_F(PanelActionsTest, ActionsOfThePanelGoWithIt) {
  Bind(Inner, "inner", kPanelCtrlC);
  TKRActionList* list = Inner->GetActionList();
  ASSERT_EQ(list->Count(), 1);
  TKRCustomAction* action = list->GetAction(0);
  delete action;  // freed elsewhere: it leaves the panel's list
  EXPECT_EQ(list->Count(), 0);
  Bind(Inner, "again", kPanelCtrlC);
  delete Inner;  // list and action go with the panel, in either order
  Inner = nullptr;
}

TEST_F(PanelActionsTest, ClickRunsTheBoundActionUnlessOnClickIsSet) {
  int runs = 0;
  TKRAction action;
  action.SetCaption("Нажми");
  plat::TComponent* component = nullptr;
  action.OnExecute = [&](TObject*) {
    ++runs;
    component = action.ActionComponent();
  };
  Inner->SetAction(&action);
  EXPECT_NE(dynamic_cast<TKRCustomActionLink*>(Inner->ActionLink()), nullptr);
  ClickInner();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(component, Inner);
  EXPECT_EQ(action.ActionComponent(), nullptr);

  int clicks = 0;
  Inner->OnClick = [&](TObject*) { ++clicks; };
  ClickInner();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(clicks, 1);

  // A disabled action does not run from the click either.
  Inner->OnClick = nullptr;
  action.SetEnabled(false);
  Inner->SetEnabled(true);
  ClickInner();
  EXPECT_EQ(runs, 1);
  Inner->SetAction(nullptr);
}

}  // namespace
}  // namespace kr
