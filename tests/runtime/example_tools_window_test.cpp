// The example's desktop in the real window, as a user meets it after start.sh: a folder made as
// start.sh makes it, the user's login by its quick button.
// - The tool bar above the desktop holds the calculator, the window list, the logout and the
//   exit, and each of its buttons runs its action.
// - F1 on the product card opens the example's help file at the card's part: the help opener
//   (the desktop's document opener, found on PATH) is a script that notes its arguments.
// Everything is read off the screen: the tree and the grid by their white, the tool bar's
// buttons by their pictures, windows by their title bars.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/example/example_app.h"
#include "design_steps.h"
#include "desktop_screen.h"
#include "platform/codepage.h"
#include "screen_dialogs.h"
#include "support/build_paths.h"
#include "support/scoped_env.h"
#include "support/wait_until.h"
#include "test_display.h"

namespace kr {
namespace {

namespace fs = std::filesystem;
using namespace test;

class ExampleToolsWindowTest : public DesignStepsTest {
 protected:
  void SetUp() override {
    DesignStepsTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    // The document opener the program starts is the first "xdg-open" on PATH: this one notes
    // its arguments, a line each.
    fs::create_directory(SystemPath("opener"));
    const fs::path script = SystemPath("opener/xdg-open");
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '"
                          << SystemPath("opened.txt").string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    Path_.emplace("PATH", SystemPath("opener").string() + ":" + (path ? path : ""));
  }
  void TearDown() override {
    DesignStepsTest::TearDown();
    Path_.reset();
  }

  // The lines the opener noted, once there are at least `count`.
  std::vector<std::string> Opened(std::size_t count) const {
    std::vector<std::string> lines;
    WaitUntil(
        [&] {
          lines.clear();
          std::ifstream in(SystemPath("opened.txt"));
          for (std::string line; std::getline(in, line);) lines.push_back(line);
          return lines.size() >= count;
        },
        kStepLimit);
    return lines;
  }
  // The help file's address at the form's part, as the opener gets it.
  std::string HelpAddress(const char* anchor) const {
    return "file://" + (SystemPath("run") / example::kHelpFile).string() + "#" + anchor;
  }

  // The tool bar's buttons above the tree, left to right: the runs of columns that hold the
  // pictures' colours or dark lines in the band of the pictures, which lies on the bar's grey;
  // a picture's own blank columns are bridged.
  static std::vector<TScreenBox> ToolButtons(const TScreenImage& image, const TScreenBox& tree) {
    std::vector<TScreenBox> buttons;
    const int top = std::max(0, tree.Top - 45), bottom = tree.Top - 16;
    for (int x = std::max(0, tree.Left - 6); x < std::min(image.Width, tree.Left + 400); ++x) {
      int first = -1, last = -1;
      for (int y = top; y < bottom; ++y) {
        const std::uint32_t p = image.At(x, y);
        const bool dark = std::max({Red(p), Green(p), Blue(p)}) < 100;
        if (!dark && !IsColoured(p)) continue;
        if (first < 0) first = y;
        last = y;
      }
      if (first < 0) continue;
      if (!buttons.empty() && buttons.back().Right >= x - 6) {
        TScreenBox& run = buttons.back();
        run.Right = x;
        run.Top = std::min(run.Top, first);
        run.Bottom = std::max(run.Bottom, last);
      } else {
        buttons.push_back({x, first, x, last});
      }
    }
    return buttons;
  }
  static TPoint Middle(const TScreenBox& box) {
    return {(box.Left + box.Right) / 2, (box.Top + box.Bottom) / 2};
  }

  // The user's desktop: the folder made and started, the user logged in, the products shown.
  void StartUser(TRunning*& user, TScreenBox& tree, TScreenBox& grid) {
    MakeDataFolder("run", test::kDefaultDataFolder);
    ASSERT_NO_FATAL_FAILURE(DataStart("run"));
    user = &Start("korvalenta", test::kKorvalenta, {}, "run", SystemPath("run"));
    ASSERT_TRUE(LogInAsUser(*user));
    ASSERT_TRUE(WaitForMode(*user, false));
    ASSERT_TRUE(FindExampleLists(Shown_, tree, grid)) << "no tree and grid side by side";
  }

  std::optional<TScopedEnv> Path_;
};

TEST_F(ExampleToolsWindowTest, TheToolBarRunsItsActions) {
  TRunning* started = nullptr;
  TScreenBox tree, grid;
  ASSERT_NO_FATAL_FAILURE(StartUser(started, tree, grid));
  TRunning& user = *started;
  SaveScreenPng(Shown_, "example_desktop.png");

  // Four buttons in a row above the desktop: the calculator, the window list, the logout and
  // the exit.
  std::vector<TScreenBox> tools;
  ASSERT_TRUE(WaitForPicture(
      "four buttons on the tool bar above the desktop",
      [&](const TScreenImage& i) {
        tools = ToolButtons(i, tree);
        return tools.size() == 4;
      },
      user, kStepLimit,
      [&](const TScreenImage&) { return std::to_string(tools.size()) + " buttons"; }));

  // The calculator: a window of its own; Esc closes it.
  Display_.Click(Middle(tools[0]).X, Middle(tools[0]).Y);
  TScreenDialog calculator;
  ASSERT_TRUE(WaitForNewDialog("the calculator from its tool", user, {}, calculator));
  Display_.Press("Escape");
  ASSERT_TRUE(WaitForDialogs("the calculator closed", user, 0));

  // The window list: a menu of the open windows under the button; Esc closes it.
  const std::vector<TScreenBox> before = FindWhitePanels(Shown_, 60, 15);
  Display_.Click(Middle(tools[1]).X, Middle(tools[1]).Y);
  ASSERT_TRUE(WaitForPicture(
      "the window list's menu",
      [&](const TScreenImage& i) { return FindWhitePanels(i, 60, 15).size() > before.size(); },
      user, kStepLimit));
  Display_.Press("Escape");
  ASSERT_TRUE(WaitForPicture(
      "the window list's menu closed",
      [&](const TScreenImage& i) { return FindWhitePanels(i, 60, 15).size() == before.size(); },
      user, kStepLimit));

  // The logout: the login dialog again; the user's login brings the desktop back.
  Display_.Click(Middle(tools[2]).X, Middle(tools[2]).Y);
  ASSERT_TRUE(WaitForLoginDialog(user));
  ASSERT_TRUE(LogInAsUser(user));
  ASSERT_TRUE(WaitForMode(user, false));

  // The exit: the question "Вы уверены ?"; "Да" ends the program.
  Display_.Click(Middle(tools[3]).X, Middle(tools[3]).Y);
  ASSERT_TRUE(WaitForSmallDialog("the question after the exit's tool", user, true));
  Display_.Press("Return");
  EXPECT_TRUE(WaitUntil([&] { return user.Process.WaitFor(0) == plat::wrSignaled; }, kStepLimit))
      << "the program did not end after \"Да\"" << Diagnosis();
}

TEST_F(ExampleToolsWindowTest, F1OnTheProductCardOpensTheCardsPartOfTheHelp) {
  TRunning* started = nullptr;
  TScreenBox tree, grid;
  ASSERT_NO_FATAL_FAILURE(StartUser(started, tree, grid));
  TRunning& user = *started;
  TTextLine modify;
  ASSERT_TRUE(WaitForPicture(
      "the button \"Изменить\" under the grid",
      [&](const TScreenImage& i) {
        return FindExampleRowButton(i, grid, 2, "Изменить", modify);
      },
      user,
      kStepLimit));
  Display_.Click(modify.Left + 20, (modify.Top + modify.Bottom) / 2);
  TScreenDialog card;
  ASSERT_TRUE(WaitForNewDialog("the product's card", user, {}, card));
  Display_.Press("F1");
  EXPECT_EQ(std::vector<std::string>{HelpAddress(example::kProductCardHelp)}, Opened(1));
  Display_.Press("Escape");
  EXPECT_TRUE(WaitForDialogs("the card closed", user, 0));
}

}  // namespace
}  // namespace kr
