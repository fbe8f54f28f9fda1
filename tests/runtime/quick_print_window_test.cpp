// Quick print's settings in the real window: the tool "Быстрая печать" on a tool bar at the top
// of a user's desktop opens the settings dialog; two records typed into its memo are written by
// "Сохранить", "Закрыть" closes it, and opened again the memo shows them (read back from the
// screen); the settings file of the data folder holds both.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "design_steps.h"
#include "desktop_screen.h"
#include "foundation/cells/obj_maker.h"
#include "platform/codepage.h"
#include "platform/exception.h"
#include "platform/folder.h"
#include "reporting/quickprint/quick_print.h"
#include "runtime/client/toolbar_manager.h"
#include "screen_dialogs.h"
#include "support/build_paths.h"
#include "test_display.h"

namespace kr {
namespace {

using namespace test;  // the desktop's pixels and the fixture
using TPoint = TScreenPoint;

// Two records, three lines each, as typed into the memo.
const std::vector<std::string> kTyped = {".txt", "printer-one", "--copies 2 %s",
                                         ".doc", "writer-two",  "--print %s"};

class QuickPrintWindowTest : public DesignStepsTest {
 protected:
  // The printer's picture of the tool on the tool bar above the desktop's tree: the middle of its
  // white paper, which neither the grey bar, the black screen around the window nor the
  // desktop's blue shows.
  static bool FindPrinterTool(const TScreenImage& image, const TScreenBox& tree, TPoint& at) {
    TScreenBox paper{image.Width, image.Height, -1, -1};
    for (int y = 0; y < tree.Top - 4; ++y) {
      for (int x = 0; x < image.Width / 2; ++x) {
        const std::uint32_t p = image.At(x, y);
        if (Red(p) < 235 || Green(p) < 235 || Blue(p) < 235) continue;
        paper = {std::min(paper.Left, x), std::min(paper.Top, y), std::max(paper.Right, x),
                 std::max(paper.Bottom, y)};
      }
    }
    if (paper.Right < 0 || paper.Width() > 40 || paper.Height() > 40) return false;
    at = {(paper.Left + paper.Right) / 2, (paper.Top + paper.Bottom) / 2};
    return true;
  }
  // The green tick of the dialog's tool bar ("Сохранить"), in the band under its title.
  static bool FindSaveButton(const TScreenImage& image, const TScreenDialog& dialog, TPoint& at) {
    TScreenBox tick{image.Width, image.Height, -1, -1};
    for (int y = dialog.Top + 24; y <= dialog.Top + 70 && y < image.Height; ++y) {
      for (int x = dialog.Left; x <= dialog.Left + 80; ++x) {
        if (!IsToolGreen(image.At(x, y))) continue;
        tick = {std::min(tick.Left, x), std::min(tick.Top, y), std::max(tick.Right, x),
                std::max(tick.Bottom, y)};
      }
    }
    if (tick.Right < 0) return false;
    at = {(tick.Left + tick.Right) / 2, (tick.Top + tick.Bottom) / 2};
    return true;
  }
  // The records of the settings file, each as its three strings; none when it cannot be read.
  std::vector<std::string> StoredLines() const {
    std::vector<std::string> lines;
    const std::string file = Path("run/QuickPrintSettings.kro");
    if (!plat::FileExists(file)) return lines;
    try {
      TObjMaker maker;
      maker.LoadFromFile(file);
      for (int i = 1; i <= maker.ChildCount(0); ++i) {
        TMakerChildScope record(maker, i);
        for (int n = 1; n <= 3; ++n) lines.push_back(maker.ReadString(n));
      }
    } catch (const plat::Exception&) {
      lines.clear();
    }
    return lines;
  }
  ::testing::AssertionResult WaitForStored(const std::vector<std::string>& wanted) const {
    const auto deadline = std::chrono::steady_clock::now() + kStepLimit;
    while (StoredLines() != wanted) {
      if (std::chrono::steady_clock::now() > deadline) {
        return ::testing::AssertionFailure() << "the settings file does not hold the records";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return ::testing::AssertionSuccess();
  }
};

TEST_F(QuickPrintWindowTest, TwoRecordsTypedAndSavedAreShownAgainAndStoredInTheFile) {
  MakeDataFolder("run", test::kDefaultDataFolder);
  ASSERT_NO_FATAL_FAILURE(DataStart("run"));
  ASSERT_NO_FATAL_FAILURE(PlaceToolOnTopBar(
      "run", std::string(TActionTool::kGUIDPrefix) + kQuickPrintActionName, "Печать"));
  TRunning& user = Start("korvalenta", test::kKorvalenta, {}, "run", SystemPath("run"));
  ASSERT_TRUE(LogInAsUser(user));
  ASSERT_TRUE(WaitForMode(user, false));
  TScreenBox tree;
  ASSERT_TRUE(FindTree(Shown_, tree));
  TPoint tool;
  ASSERT_TRUE(FindPrinterTool(Shown_, tree, tool))
      << "no tool on a tool bar above the desktop; screenshot "
      << (SaveScreenPng(Shown_, "no_tool.png") ? "no_tool.png" : "not written");

  // The settings open with an empty memo, which has the focus: the records typed line by line.
  Display_.Click(tool.X, tool.Y);
  TScreenDialog dialog;
  ASSERT_TRUE(WaitForNewDialog("the dialog \"Настройки быстрой печати\"", user, {}, dialog));
  for (std::size_t i = 0; i < kTyped.size(); ++i) {
    Display_.Type(kTyped[i]);
    if (i + 1 < kTyped.size()) Display_.Press("Return");
  }
  const TScreenBox inside{dialog.Left, dialog.Top, dialog.Right, dialog.Bottom};
  TTextLine line;
  ASSERT_TRUE(WaitForLine(user, inside, "--print %s", line));
  TPoint save;
  ASSERT_TRUE(FindSaveButton(Shown_, dialog, save))
      << "no green tick of \"Сохранить\"; screenshot "
      << (SaveScreenPng(Shown_, "no_save.png") ? "no_save.png" : "not written");
  Display_.Click(save.X, save.Y);
  ASSERT_TRUE(WaitForStored(kTyped));
  ASSERT_TRUE(WaitForActive("the dialog still open after saving", user, &dialog));

  // "Закрыть", then the tool again: the memo shows what was saved.
  ASSERT_TRUE(PressOk(user, dialog, nullptr));
  Display_.Click(tool.X, tool.Y);
  ASSERT_TRUE(WaitForNewDialog("the dialog opened again", user, {}, dialog));
  // A click in the memo below the text: its text no longer chosen, black on white.
  Display_.Click(dialog.Left + 120, dialog.Bottom - 90);
  const TScreenBox again{dialog.Left, dialog.Top, dialog.Right, dialog.Bottom};
  for (const char* text : {"printer-one", "--copies 2 %s", "writer-two", "--print %s"}) {
    EXPECT_TRUE(WaitForLine(user, again, text, line))
        << "screenshot " << (SaveScreenPng(Shown_, "reopened.png") ? "reopened.png" : "not written");
  }
  ASSERT_TRUE(PressOk(user, dialog, nullptr));
  EXPECT_EQ(kTyped, StoredLines());
  ASSERT_TRUE(Quit(user));
}

}  // namespace
}  // namespace kr
