// Actions of the window layer: setters that tell the links once, execution with its enabled,
// visible, update and auto-check rules, the control's link (chosen by the control, taking the
// action's properties, following its changes, letting go of a freed action), the action
// component of one execution, and actions freed by their own execute event.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui_fixture.h"
#include "platform/gui/actions.h"
#include "support/text_print.h"

namespace kr::plat::test {
namespace {

// Writes what the action tells it into a log.
class TRecordingLink : public TActionLink {
 public:
  explicit TRecordingLink(std::vector<std::string>* log) : TActionLink(nullptr), Log(log) {
    OnChange = [this](TObject*) { Log->push_back("change"); };
  }
  void SetCaption(const std::string& value) override { Log->push_back("caption=" + value); }
  void SetHint(const std::string& value) override { Log->push_back("hint=" + value); }
  void SetEnabled(bool value) override { Log->push_back(value ? "enabled" : "disabled"); }
  void SetVisible(bool value) override { Log->push_back(value ? "visible" : "hidden"); }
  void SetChecked(bool value) override { Log->push_back(value ? "checked" : "unchecked"); }
  void SetAutoCheck(bool value) override { Log->push_back(value ? "autocheck" : "manual"); }
  void SetShortCut(TShortCut value) override {
    Log->push_back("shortcut=" + std::to_string(value));
  }
  std::vector<std::string>* Log;
};

// A control link of its own class, as a control library makes it.
class TOwnLink : public TWinControlActionLink {
 public:
  using TWinControlActionLink::TWinControlActionLink;
};

class TLinkedControl : public TWinControl {
 public:
  int Made = 0;

 protected:
  std::unique_ptr<TControlActionLink> CreateActionLink() override {
    ++Made;
    return std::make_unique<TOwnLink>(this);
  }
};

using ActionTest = GuiTest;

struct SetterCase {
  const char* Name;
  std::function<void(TCustomAction&)> Set;
  std::vector<std::string> Told;
};

TEST_F(ActionTest, SettersTellTheLinksOfAChangedValueThenTheChangeOnce) {
  const std::vector<SetterCase> cases = {
      {"caption", [](TCustomAction& a) { a.SetCaption("Открыть"); }, {"caption=Открыть", "change"}},
      {"hint", [](TCustomAction& a) { a.SetHint("h"); }, {"hint=h", "change"}},
      {"enabled", [](TCustomAction& a) { a.SetEnabled(false); }, {"disabled", "change"}},
      {"visible", [](TCustomAction& a) { a.SetVisible(false); }, {"hidden", "change"}},
      {"checked", [](TCustomAction& a) { a.SetChecked(true); }, {"checked", "change"}},
      {"auto-check", [](TCustomAction& a) { a.SetAutoCheck(true); }, {"autocheck", "change"}},
      {"shortcut", [](TCustomAction& a) { a.SetShortCut(scCtrl | 'C'); },
       {"shortcut=" + std::to_string(scCtrl | 'C'), "change"}},
      // No link has a category: only the change.
      {"category", [](TCustomAction& a) { a.SetCategory("Правка"); }, {"change"}},
  };
  for (const SetterCase& c : cases) {
    TCustomAction action;
    std::vector<std::string> log;
    TRecordingLink link(&log);
    link.SetAction(&action);
    c.Set(action);
    EXPECT_EQ(log, c.Told) << c.Name;
    log.clear();
    c.Set(action);  // the same value again: nothing
    EXPECT_TRUE(log.empty()) << c.Name;
  }
}

TEST_F(ActionTest, ExecuteRunsOnlyAnEnabledVisibleActionAfterItsUpdate) {
  TCustomAction action;
  std::vector<std::string> log;
  EXPECT_FALSE(action.Execute());  // no execute event
  action.OnUpdate = [&](TObject*) { log.push_back("update"); };
  action.OnExecute = [&](TObject* sender) {
    EXPECT_EQ(sender, &action);
    log.push_back("execute");
  };
  EXPECT_TRUE(action.Execute());
  EXPECT_EQ(log, (std::vector<std::string>{"update", "execute"}));

  log.clear();
  action.SetEnabled(false);
  EXPECT_FALSE(action.Execute());
  action.SetEnabled(true);
  action.SetVisible(false);
  EXPECT_FALSE(action.Execute());
  EXPECT_TRUE(log.empty());  // not even the update event

  // The update event that disables the action stops the execution.
  action.SetVisible(true);
  action.OnUpdate = [&](TObject*) { action.SetEnabled(false); };
  EXPECT_FALSE(action.Execute());
  EXPECT_TRUE(log.empty());
}

TEST_F(ActionTest, AutoCheckTogglesTheCheckMarkOnEachExecution) {
  TCustomAction action;
  action.SetAutoCheck(true);
  std::vector<bool> seen;
  action.OnExecute = [&](TObject*) { seen.push_back(action.Checked()); };
  action.Execute();
  action.Execute();
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
  action.SetEnabled(false);
  action.Execute();
  EXPECT_FALSE(action.Checked());  // a refused execution leaves the mark alone
}

TEST_F(ActionTest, AssignCopiesTheCommonPropertiesAndEvents) {
  TCustomAction source;
  source.SetCaption("c");
  source.SetHint("h");
  source.SetEnabled(false);
  source.SetVisible(false);
  source.SetChecked(true);
  source.SetAutoCheck(true);
  source.SetCategory("cat");
  source.SetShortCut(scAlt | 'X');
  int runs = 0;
  source.OnExecute = [&](TObject*) { ++runs; };
  TCustomAction target;
  target.Assign(&source);
  EXPECT_EQ(target.Caption(), "c");
  EXPECT_EQ(target.Hint(), "h");
  EXPECT_FALSE(target.Enabled());
  EXPECT_FALSE(target.Visible());
  EXPECT_TRUE(target.Checked());
  EXPECT_TRUE(target.AutoCheck());
  EXPECT_EQ(target.Category(), "cat");
  EXPECT_EQ(target.ShortCut(), scAlt | 'X');
  target.SetEnabled(true);
  target.SetVisible(true);
  EXPECT_TRUE(target.Execute());
  EXPECT_EQ(runs, 1);
  // Another kind of object copies nothing.
  TComponent other;
  target.Assign(&other);
  EXPECT_EQ(target.Caption(), "c");
}

TEST_F(ActionTest, ControlMakesItsOwnLinkTakesTheActionAndFollowsIt) {
  TCustomAction action;
  action.SetCaption("Сохранить");
  action.SetHint("Сохранить документ");
  action.SetEnabled(false);
  TLinkedControl control;
  control.SetAction(&action);
  EXPECT_EQ(control.Made, 1);
  EXPECT_NE(dynamic_cast<TOwnLink*>(control.ActionLink()), nullptr);
  EXPECT_EQ(control.Action(), &action);
  EXPECT_TEXT_EQ("Сохранить", control.Text());
  EXPECT_TEXT_EQ("Сохранить документ", control.Hint());
  EXPECT_FALSE(control.GetEnabled());
  EXPECT_EQ(action.ClientCount(), 1);

  action.SetCaption("Записать");
  action.SetEnabled(true);
  action.SetVisible(false);
  EXPECT_TEXT_EQ("Записать", control.Text());
  EXPECT_TRUE(control.GetEnabled());
  EXPECT_FALSE(control.Visible());

  // Another action: the same link moves over.
  TCustomAction second;
  second.SetCaption("Второе");
  control.SetAction(&second);
  EXPECT_EQ(control.Made, 1);
  EXPECT_EQ(action.ClientCount(), 0);
  EXPECT_EQ(second.ClientCount(), 1);
  EXPECT_TEXT_EQ("Второе", control.Text());

  control.SetAction(nullptr);
  EXPECT_EQ(control.Action(), nullptr);
  EXPECT_EQ(second.ClientCount(), 0);
  second.SetCaption("после");
  EXPECT_TEXT_EQ("Второе", control.Text());
}

TEST_F(ActionTest, LoadingControlKeepsItsOwnTextAndHint) {
  TCustomAction action;
  action.SetCaption("из действия");
  action.SetHint("подсказка");
  TLinkedControl control;
  control.SetText("своё");
  control.SetComponentState(csLoading, true);
  control.SetAction(&action);
  EXPECT_TEXT_EQ("своё", control.Text());
  EXPECT_TEXT_EQ("подсказка", control.Hint());  // empty before: taken
}

TEST_F(ActionTest, FreedActionAndFreedClientLetGoOfEachOther) {
  TLinkedControl control;
  {
    TCustomAction action;
    action.SetCaption("a");
    control.SetAction(&action);
  }
  EXPECT_EQ(control.Action(), nullptr);
  EXPECT_EQ(control.Text(), "a");  // the looks stay
  EXPECT_FALSE(control.ActionLink()->Execute(&control));

  TCustomAction action;
  {
    TLinkedControl gone;
    gone.SetAction(&action);
    EXPECT_EQ(action.ClientCount(), 1);
  }
  EXPECT_EQ(action.ClientCount(), 0);
  action.SetCaption("b");  // no link left to tell
}

TEST_F(ActionTest, LinkExecutesWithItsComponentForThatExecutionOnly) {
  TCustomAction action;
  TLinkedControl control;
  control.SetAction(&action);
  TComponent* during = nullptr;
  action.OnExecute = [&](TObject*) { during = action.ActionComponent(); };
  EXPECT_TRUE(control.ActionLink()->Execute(&control));
  EXPECT_EQ(during, &control);
  EXPECT_EQ(action.ActionComponent(), nullptr);
  // A disabled action does not run, and the component is cleared as well.
  action.SetEnabled(false);
  EXPECT_FALSE(control.ActionLink()->Execute(&control));
  EXPECT_EQ(action.ActionComponent(), nullptr);
}

// An execute event may free its own action (a command that closes the form owning it).
TEST_F(ActionTest, ActionFreedByItsExecuteEventThroughTheLink) {
  auto owner = std::make_unique<TComponent>();
  auto* action = new TCustomAction(owner.get());
  TLinkedControl control;
  control.SetAction(action);
  action->OnExecute = [&](TObject*) { owner.reset(); };
  EXPECT_TRUE(control.ActionLink()->Execute(&control));
  EXPECT_EQ(control.Action(), nullptr);
}

TEST_F(ActionTest, LifeGuardsNestAndAllSeeTheEnd) {
  auto* action = new TCustomAction();
  TBasicAction::TLifeGuard outer(*action);
  {
    TBasicAction::TLifeGuard inner(*action);
    EXPECT_TRUE(inner.Alive());
  }
  TBasicAction::TLifeGuard second(*action);
  delete action;
  EXPECT_FALSE(outer.Alive());
  EXPECT_FALSE(second.Alive());
}

}  // namespace
}  // namespace kr::plat::test
