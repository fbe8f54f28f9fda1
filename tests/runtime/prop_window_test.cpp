// The property window of a designer's session in the real window. A folder made as start.sh
// makes it; the designer's login by its quick button opens the example's desktop; F5 switches it
// to design mode. The form's menu makes a panel ("Создать панель 1") and the panel's menu a label
// above it ("Создать метку"), which is chosen as it is made; a Shift+click on the panel adds it.
// F11 opens the property window, which shows the first entity's values for both: the drop-down of
// "Цвет фона" gives them the red of its list, the spin edit of "Ширина" widens them by three
// clicks on its up arrow. F5 leaves design mode (the window stays, with nothing selected), and the
// form shows the panel red and as wide as the window said. Everything is read off the screen: the
// menu's items by the ink of their captions, the window by its frame, the controls by colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/canvas.h"
#include "screen_dialogs.h"
#include "support/build_paths.h"
#include "desktop_screen.h"
#include "test_display.h"

namespace kr {
namespace {

using namespace test;  // the desktop's pixels and the fixture
using TPoint = TScreenPoint;

// The pixels of the kind in a row from a point rightwards, up to the first that is not.
int RunRight(const TScreenImage& image, TPoint from, const std::function<bool(std::uint32_t)>& is) {
  int x = from.X;
  while (x < image.Width && is(image.At(x, from.Y))) ++x;
  return x - from.X;
}

class PropWindowTest : public DesktopWindowTest {
 protected:
  // The property window's value column, from the frame's right edge: the drop-down arrow of the
  // first colour row and the up arrow of the spin edit of "Ширина" (the rows of "Визуальные",
  // "Изображение" and "Размер" as a label and a panel share them).
  static constexpr int kColourArrowFromRight = 50, kColourArrowFromTop = 113;
  static constexpr int kWidthUpFromRight = 30, kWidthUpFromTop = 289;
  static constexpr int kWidthClicks = 3;
};

TEST_F(PropWindowTest, ColourAndWidthSetInThePropertyWindowReachBothSelectedAndShowInRunMode) {
  MakeDataFolder("run", test::kDefaultDataFolder);
  ASSERT_NO_FATAL_FAILURE(DataStart("run"));
  TRunning& designer = Start("korvalenta", test::kKorvalenta, {}, "run", SystemPath("run"));
  ASSERT_TRUE(LogInAsDesigner(designer));
  ASSERT_TRUE(WaitForMode(designer, false));
  TScreenBox tree;
  ASSERT_TRUE(FindTree(Shown_, tree));
  // The panel in the desktop's free band below the grid's buttons, the label above it.
  const TPoint panel{tree.Left + 380, tree.Bottom + 100};
  const TPoint inPanel{panel.X + 10, panel.Y + 10};
  const TScreenBox panelInside{panel.X + 8, panel.Y + 8, panel.X + 31, panel.Y + 31};
  ASSERT_GT(Share(Shown_, {panel.X, panel.Y - 30, panel.X + 120, panel.Y + 40}, IsDesktop), 0.99)
      << "the desktop is not free at (" << panel.X << ", " << panel.Y << ")";
  ASSERT_TRUE(Display_.FocusLargestWindow());
  Display_.Press("F5");
  ASSERT_TRUE(WaitForMode(designer, true));

  ASSERT_TRUE(ChooseFromMenu(designer, panel, "Создать панель 1"));
  ASSERT_TRUE(WaitForPicture(
      "the new panel's grey",
      [&](const TScreenImage& i) { return Share(i, panelInside, IsPanelGrey) > 0.8; }, designer,
      kStepLimit));
  const int panelWidth = RunRight(Shown_, {panel.X, inPanel.Y}, IsPanelGrey);
  Display_.Click(inPanel.X, inPanel.Y);
  ASSERT_TRUE(ChooseFromMenu(designer, inPanel, "Создать метку"));
  ASSERT_TRUE(WaitForPicture(
      "the label's text above the panel",
      [&](const TScreenImage& i) {
        return Count(i, {panel.X, panel.Y - 20, panel.X + 120, panel.Y - 1}, IsInk) > 30;
      },
      designer, kStepLimit));
  // The new label is the one chosen (a click on it now would open its menu); a Shift+click adds
  // the panel, whose frame shows the grey handles of a frame that is not the first.
  Display_.ClickWith("Shift_L", inPanel.X, inPanel.Y);
  ASSERT_TRUE(WaitForPicture(
      "the panel added to the selection",
      [&](const TScreenImage& i) {
        return Count(i, {panel.X - 6, panel.Y - 6, panel.X + 6, panel.Y + 6},
                     [](std::uint32_t c) { return c == 0xA0A0A0; }) >= 9;
      },
      designer, kStepLimit));

  // F11: the property window, the one dialog on the screen.
  ASSERT_TRUE(Display_.FocusLargestWindow());
  Display_.Press("F11");
  TScreenDialog window;
  ASSERT_TRUE(WaitForScreen(
      "the property window after F11",
      [&](const std::vector<TScreenDialog>& d) {
        if (d.size() != 1) return false;
        window = d.front();
        return true;
      },
      designer, kStepLimit));

  // "Цвет фона": the drop-down's list of colours, its red swatch.
  Display_.Click(window.Right - kColourArrowFromRight, window.Top + kColourArrowFromTop);
  TPoint swatch;
  ASSERT_TRUE(WaitForPicture(
      "the colour list of \"Цвет фона\" with its red swatch",
      [&](const TScreenImage& i) {
        for (int y = window.Top + kColourArrowFromTop; y < i.Height - 4; ++y) {
          for (int x = window.Left; x <= window.Right - 4; ++x) {
            if (IsPureRed(i.At(x, y)) && IsPureRed(i.At(x + 4, y + 4))) {
              swatch = {x + 4, y + 4};
              return true;
            }
          }
        }
        return false;
      },
      designer, kStepLimit));
  Display_.Click(swatch.X, swatch.Y);
  ASSERT_TRUE(WaitForPicture(
      "the panel red in design mode",
      [&](const TScreenImage& i) { return Share(i, panelInside, IsPureRed) > 0.8; }, designer,
      kStepLimit));
  const int redBefore = RunRight(Shown_, {panel.X + 2, inPanel.Y}, IsPureRed);

  // "Ширина": three clicks on the spin edit's up arrow. The window shows the first entity's
  // (the label's) width, and each click writes the new width to both.
  for (int i = 0; i < kWidthClicks; ++i) {
    Display_.Click(window.Right - kWidthUpFromRight, window.Top + kWidthUpFromTop);
  }
  int redWidth = 0;
  ASSERT_TRUE(WaitForPicture(
      "the panel wider than it was made",
      [&](const TScreenImage& i) {
        redWidth = RunRight(i, {panel.X + 2, inPanel.Y}, IsPureRed);
        return redWidth >= redBefore + kWidthClicks && redWidth >= panelWidth + kWidthClicks;
      },
      designer, kStepLimit,
      [&](const TScreenImage&) {
        return "the panel's red row is " + std::to_string(redWidth) + " wide, before the spin " +
               std::to_string(redBefore) + ", made " + std::to_string(panelWidth);
      }));
  const int designWidth = redWidth;

  // Run mode: the panel stays red and as wide; the property window stays open.
  ASSERT_TRUE(Display_.FocusLargestWindow());
  Display_.Press("F5");
  ASSERT_TRUE(WaitForMode(designer, false, 1));
  int runWidth = 0;
  EXPECT_TRUE(WaitForPicture(
      "the panel red and as wide as in design mode",
      [&](const TScreenImage& i) {
        runWidth = RunRight(i, {panel.X, inPanel.Y}, IsPureRed);
        return Share(i, panelInside, IsPureRed) > 0.95 && std::abs(runWidth - designWidth) <= 2;
      },
      designer, kStepLimit,
      [&](const TScreenImage&) {
        return "the panel's red row is " + std::to_string(runWidth) + " wide, in design mode " +
               std::to_string(designWidth);
      }));
  ASSERT_TRUE(Quit(designer));
}

}  // namespace
}  // namespace kr
