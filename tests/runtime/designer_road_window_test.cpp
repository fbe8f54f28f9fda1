// The designer's road through the example in the real window, as a newcomer takes it after
// start.sh. A folder made as start.sh makes it; the designer's login by its quick button opens the
// example's desktop; F5 switches it to design mode. The form's menu makes a panel
// ("Создать панель 1") and the panel's menu a label above it ("Создать метку"), whose text
// "Визуальные свойства" makes big and yellow (the font dialog); F11 widens it in the property
// window ("Ширина", the spin edit's up arrow); F5 leaves design mode.
// Everything is read off the screen: the menus' items by the ink of their captions, the windows by
// their frames, the controls by colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "desktop_screen.h"
#include "platform/codepage.h"
#include "screen_dialogs.h"
#include "support/build_paths.h"
#include "test_display.h"

namespace kr {
namespace {

using namespace test;  // the desktop's pixels and the fixture
using TPoint = TScreenPoint;

class DesignerRoadWindowTest : public DesktopWindowTest {
 protected:
  // Clicks on the up arrow of "Ширина": each widens the label by one pixel.
  static constexpr int kWidthClicks = 12;
  // The up arrow of the spin edit of "Ширина" in the property window, from its frame's top
  // right corner (the rows of "Визуальные", "Изображение" and "Размер" above it).
  static constexpr int kWidthUpFromRight = 30, kWidthUpFromTop = 289;

  // The box of the ink of the kind in a part of the screen; false when it has none.
  static bool InkBox(const TScreenImage& image, TScreenBox part,
                     const std::function<bool(std::uint32_t)>& is, TScreenBox& found) {
    part = Clip(image, part);
    bool any = false;
    for (int y = part.Top; y <= part.Bottom; ++y) {
      for (int x = part.Left; x <= part.Right; ++x) {
        if (!is(image.At(x, y))) continue;
        if (!any) found = {x, y, x, y};
        found.Left = std::min(found.Left, x);
        found.Right = std::max(found.Right, x);
        found.Top = std::min(found.Top, y);
        found.Bottom = std::max(found.Bottom, y);
        any = true;
      }
    }
    return any;
  }
};

TEST_F(DesignerRoadWindowTest, DesignerChangesTheExampleDesktopAndTheUserWorksInIt) {
  MakeDataFolder("run", test::kDefaultDataFolder);
  // The users' sessions read the designer's form store, where leaving design mode saves the
  // forms (without the key they read the store that forms are published to).
  std::ofstream(SystemPath("run/config.ini"), std::ios::app)
      << "\n[debug]\nUseScenarioDesigner=1\n";
  ASSERT_NO_FATAL_FAILURE(DataStart("run"));
  TRunning& designer = Start("korvalenta", test::kKorvalenta, {}, "run", SystemPath("run"));
  ASSERT_TRUE(LogInAsDesigner(designer));
  ASSERT_TRUE(WaitForMode(designer, false));
  TScreenBox tree;
  ASSERT_TRUE(FindTree(Shown_, tree));
  // The label's place in the desktop's free band below the grid's buttons.
  const TPoint label{tree.Left + 380, tree.Bottom + 100};
  const TScreenBox labelBand{label.X - 10, label.Y - 2, label.X + 400, label.Y + 19};
  // The label once its text is big (it grows over the panel).
  const TScreenBox bigBand{label.X - 10, label.Y - 8, label.X + 400, label.Y + 30};
  ASSERT_GT(Share(Shown_, {label.X - 10, label.Y - 10, label.X + 400, label.Y + 60}, IsDesktop),
            0.99)
      << "the desktop is not free at (" << label.X << ", " << label.Y << ")";
  ASSERT_TRUE(Display_.FocusLargestWindow());
  Display_.Press("F5");
  ASSERT_TRUE(WaitForMode(designer, true));

  // A panel from the form's menu, and from the panel's menu the label above it, which shows
  // the panel's name and is chosen as it is made.
  const TPoint panel{label.X, label.Y + 20};
  ASSERT_TRUE(ChooseFromMenu(designer, panel, "Создать панель 1"));
  const TScreenBox panelInside{panel.X + 8, panel.Y + 8, panel.X + 31, panel.Y + 31};
  ASSERT_TRUE(WaitForPicture(
      "the new panel's grey",
      [&](const TScreenImage& i) { return Share(i, panelInside, IsPanelGrey) > 0.8; }, designer,
      kStepLimit));
  Display_.Click(panel.X + 10, panel.Y + 10);
  ASSERT_TRUE(ChooseFromMenu(designer, {panel.X + 10, panel.Y + 10}, "Создать метку"));
  TScreenBox text;
  ASSERT_TRUE(WaitForPicture(
      "the label's text above the panel",
      [&](const TScreenImage& i) {
        return Count(i, labelBand, IsInk) > 30 && InkBox(i, labelBand, IsInk, text);
      },
      designer, kStepLimit));
  const TPoint onLabel{(text.Left + text.Right) / 2, (text.Top + text.Bottom) / 2};

  // "Визуальные свойства" from the label's menu: the text's font (the tab "Подпись", its button
  // "Font / Шрифт") big and yellow.
  ASSERT_TRUE(ChooseFromMenu(designer, onLabel, "Визуальные свойства"));
  TScreenDialog editor;
  ASSERT_TRUE(WaitForScreen(
      "the visual-properties editor",
      [&](const std::vector<TScreenDialog>& d) {
        if (d.size() != 1) return false;
        editor = d.front();
        return true;
      },
      designer, kStepLimit));
  Display_.Click(editor.Left + 128, editor.Top + 40);
  Display_.Click(editor.Right - 111, editor.Top + 64);
  ASSERT_TRUE(ChooseBigYellowFont(designer, editor));
  Display_.Press("Escape");
  ASSERT_TRUE(WaitForScreen(
      "the editor closed by Esc", [](const std::vector<TScreenDialog>& d) { return d.empty(); },
      designer, kStepLimit));
  const auto bigYellow = [&](const TScreenImage& i) {
    return Count(i, bigBand, IsYellow) > 80 && RowsSpanned(i, bigBand, IsYellow) >= 13;
  };
  ASSERT_TRUE(WaitForPicture("the label's text big and yellow", bigYellow, designer, kStepLimit));

  // F11: "Ширина" widened by the up arrow of its spin edit.
  const int before = FrameWidth(Shown_, bigBand);
  ASSERT_GT(before, 20) << "no frame around the chosen label";
  TScreenDialog window;
  ASSERT_TRUE(OpenPropertyWindow(designer, window));
  const TPoint up{window.Right - kWidthUpFromRight, window.Top + kWidthUpFromTop};
  for (int i = 0; i < kWidthClicks; ++i) Display_.Click(up.X, up.Y);
  int wide = 0;
  ASSERT_TRUE(WaitForPicture(
      "the label wider by the clicks",
      [&](const TScreenImage& i) {
        wide = FrameWidth(i, bigBand);
        return wide >= before + kWidthClicks;
      },
      designer, kStepLimit,
      [&](const TScreenImage&) {
        return "the label's frame is " + std::to_string(wide) + " wide, before " +
               std::to_string(before);
      }));

  // Run mode: the form saves itself; the property window stays open.
  ASSERT_TRUE(Display_.FocusLargestWindow());
  Display_.Press("F5");
  ASSERT_TRUE(WaitForMode(designer, false, 1));
  ASSERT_TRUE(Quit(designer));
}

}  // namespace
}  // namespace kr
