// The property window and the property templates of a designer's session in the real window. A
// folder made as start.sh makes it; the designer's login by its quick button opens the example's
// desktop; F5 switches it to design mode. The form's menu makes a panel ("Создать панель 1") and
// the panel's menu a label above it ("Создать метку"), which is chosen as it is made.
// - A Shift+click on the panel adds it. F11 opens the property window, which shows the first
//   entity's values for both: the drop-down of "Цвет фона" gives them the red of its list, the
//   spin edit of "Ширина" widens them by three clicks on its up arrow. F5 leaves design mode (the
//   window stays, with nothing selected), and the form shows the panel red and as wide as the
//   window said.
// - With the label alone the window gives it the red (its background stays transparent). The
//   template tool, which the test puts on a tool bar at the top of the window before the program
//   starts, saves a template of the label's "Цвет фона" and "Ширина" ("Добавить шаблон"); the
//   panel, chosen alone, takes it from the tool's list, and shows red and as wide as the label,
//   also after F5.
// Everything is read off the screen: the menu's items and the lists' lines by the ink of their
// captions, the windows by their frames, the controls by colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "designer/properties/prop_templates.h"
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

// The pixels of the kind in a row from a point rightwards, up to the first that is not.
int RunRight(const TScreenImage& image, TScreenPoint from,
             const std::function<bool(std::uint32_t)>& is) {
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
  // The template tool on its tool bar, from the right edge of its combo box's white edit: the
  // drop-down arrow and the button of the template dialogs.
  static constexpr int kArrowFromEdit = 12, kEditButtonFromEdit = 34;
  // Wheel turns over a list before an item is given up, and the wait for one.
  static constexpr int kListTurns = 12;
  static constexpr std::chrono::seconds kListTurnLimit{20};
  static constexpr unsigned kWheelUp = 4, kWheelDown = 5;

  // The colour list of "Цвет фона" opened in the property window: its red swatch.
  ::testing::AssertionResult FindRedSwatch(TRunning& designer, const TScreenDialog& window,
                                           TPoint& swatch) {
    return WaitForPicture(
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
        designer, kStepLimit);
  }

  // The width of the chosen label above the panel, from its frame.
  static int LabelFrameWidth(const TScreenImage& image, TPoint panel) {
    return FrameWidth(image, {std::max(panel.X - 10, 0), panel.Y - 20, panel.X + 299,
                              panel.Y - 3});
  }

  // The combo box's list opened by its arrow, and its item of the text clicked: the lines read
  // below the combo box.
  ::testing::AssertionResult ChooseFromDropDown(TRunning& designer, const TScreenBox& combo,
                                                const std::string& text) {
    const std::vector<int> ink = CaptionInk(text);
    const TScreenBox below{combo.Left, combo.Bottom + 2, combo.Right, combo.Bottom + 120};
    TTextLine item;
    Display_.Click(combo.Right + kArrowFromEdit, (combo.Top + combo.Bottom) / 2);
    auto shown = WaitForPicture(
        "the tool's list with the item \"" + plat::AnsiToUtf8(text) + "\"",
        [&](const TScreenImage& i) {
          for (const TTextLine& line : ReadTextLines(i, below)) {
            if (InkDistance(i, line, below.Right, ink) < 0.25) {
              item = line;
              return true;
            }
          }
          return false;
        },
        designer, kStepLimit);
    if (!shown) return shown;
    Display_.Click(item.Left + 5, (item.Top + item.Bottom) / 2);
    return ::testing::AssertionSuccess();
  }


  // The list of the available properties in the template's dialog as it opens (no item chosen
  // yet, so its white is one region): the white panel in the dialog's left half.
  static bool FindAvailableList(const TScreenImage& image, const TScreenDialog& editor,
                                TScreenBox& list) {
    const std::vector<TScreenBox> white = FindWhitePanels(image, 80, 80);
    const auto available = std::find_if(white.begin(), white.end(), [&](const TScreenBox& b) {
      return b.Left > editor.Left && b.Right < (editor.Left + editor.Right) / 2 &&
             b.Top > editor.Top && b.Bottom < editor.Bottom;
    });
    if (available == white.end()) return false;
    list = *available;
    return true;
  }

  // The item of the caption in the list of the available properties, scrolled to with the
  // wheel, chosen and moved to the chosen properties with Enter.
  ::testing::AssertionResult MoveToChosen(TRunning& designer, const TScreenBox& list,
                                          const std::string& caption) {
    const std::vector<int> ink = CaptionInk(caption);
    const int words = InkWords(ink);
    TTextLine item;
    const auto found = [&](const TScreenImage& i) {
      for (const TTextLine& line : ReadTextLines(i, list)) {
        if (line.Words == words && InkDistance(i, line, list.Right, ink) < 0.25) {
          item = line;
          return true;
        }
      }
      return false;
    };
    Shown_ = Display_.Grab();
    if (!found(Shown_)) {
      // The wheel turns the list that has the focus: a click on its first line gives it.
      Display_.Click(list.Left + 5, list.Top + 8);
      // Down to the list's end, then up (the list stays where an earlier item was moved).
      unsigned wheel = kWheelDown;
      for (int turn = 0;; ++turn) {
        if (turn == kListTurns) {
          return ::testing::AssertionFailure()
                 << "no item \"" << plat::AnsiToUtf8(caption) << "\" in the available list";
        }
        const TScreenImage before = Shown_;
        Display_.Click((list.Left + list.Right) / 2, (list.Top + list.Bottom) / 2, wheel);
        const bool turned = WaitForPicture(
            "the list turned by the wheel",
            [&](const TScreenImage& i) { return found(i) || !SameBox(i, before, list); },
            designer, kListTurnLimit);
        if (!turned && wheel == kWheelUp) {
          return ::testing::AssertionFailure()
                 << "no item \"" << plat::AnsiToUtf8(caption) << "\" in the available list";
        }
        if (!turned) wheel = kWheelUp;
        if (found(Shown_)) break;
      }
    }
    Display_.Click(item.Left + 5, (item.Top + item.Bottom) / 2);
    Display_.Press("Return");
    return WaitForPicture(
        "the item \"" + plat::AnsiToUtf8(caption) + "\" moved to the chosen properties",
        [&](const TScreenImage& i) { return !found(i); }, designer, kStepLimit);
  }

  // What the shared first steps leave: the designer's program in design mode with the new panel
  // and the label above it, the label chosen.
  struct TScene {
    TRunning* Designer = nullptr;
    TPoint Panel, InPanel;          // the panel's top left corner, a point inside it
    TScreenBox PanelInside;         // inside its frame
    int PanelWidth = 0;
    TScreenBox ToolCombo;           // the white edit of the placed tool's combo box, if any
  };

  // The data folder, the tool of the GUID placed on a tool bar (none for an empty GUID), the
  // designer's login, design mode, the panel in the desktop's free band below the grid's
  // buttons and the label above it.
  void StartWithPanelAndLabel(const std::string& toolGuid, TScene& scene) {
    MakeDataFolder("run", test::kDefaultDataFolder);
    ASSERT_NO_FATAL_FAILURE(DataStart("run"));
    if (!toolGuid.empty()) ASSERT_NO_FATAL_FAILURE(PlaceToolOnTopBar("run", toolGuid, "Шаблоны"));
    TRunning& designer = Start("korvalenta", test::kKorvalenta, {}, "run", SystemPath("run"));
    scene.Designer = &designer;
    ASSERT_TRUE(LogInAsDesigner(designer));
    ASSERT_TRUE(WaitForMode(designer, false));
    TScreenBox tree;
    ASSERT_TRUE(FindTree(Shown_, tree));
    if (!toolGuid.empty()) {
      // The tool bar above the desktop: the tool's combo box, its white edit.
      const std::vector<TScreenBox> white = FindWhitePanels(Shown_, 120, 15);
      const auto edit = std::find_if(white.begin(), white.end(), [&](const TScreenBox& box) {
        return box.Bottom < tree.Top && box.Height() <= 40;
      });
      ASSERT_NE(edit, white.end()) << "no combo box on a tool bar above the desktop";
      scene.ToolCombo = *edit;
    }
    TScreenBox room;
    ASSERT_NO_FATAL_FAILURE(MakeRoomUnderGrid(designer, tree, room));
    const TPoint panel{room.Left + 80, room.Top + 50};
    scene.Panel = panel;
    scene.InPanel = {panel.X + 10, panel.Y + 10};
    scene.PanelInside = {panel.X + 8, panel.Y + 8, panel.X + 31, panel.Y + 31};
    ASSERT_GT(Share(Shown_, {panel.X, panel.Y - 30, panel.X + 120, panel.Y + 40}, IsDesktop), 0.99)
        << "the desktop is not free at (" << panel.X << ", " << panel.Y << ")";
    ASSERT_TRUE(Display_.FocusLargestWindow());
    Display_.Press("F5");
    ASSERT_TRUE(WaitForMode(designer, true));

    ASSERT_TRUE(ChooseFromMenu(designer, panel, "Создать панель 1"));
    ASSERT_TRUE(WaitForPicture(
        "the new panel's grey",
        [&](const TScreenImage& i) { return Share(i, scene.PanelInside, IsPanelGrey) > 0.8; },
        designer, kStepLimit));
    // The design grid's dots cross some of the panel's rows and break a run of its colour; where
    // they fall depends on where the click snapped the panel. The widths are read on the row near
    // the panel's top whose run is the longest: one between the dots.
    for (int y = panel.Y + 8, longest = -1; y <= panel.Y + 14; ++y) {
      const int run = RunRight(Shown_, {panel.X, y}, IsPanelGrey);
      if (run <= longest) continue;
      longest = run;
      scene.InPanel.Y = y;
    }
    scene.PanelWidth = RunRight(Shown_, {panel.X, scene.InPanel.Y}, IsPanelGrey);
    Display_.Click(scene.InPanel.X, scene.InPanel.Y);
    ASSERT_TRUE(ChooseFromMenu(designer, scene.InPanel, "Создать метку"));
    ASSERT_TRUE(WaitForPicture(
        "the label's text above the panel",
        [&](const TScreenImage& i) {
          return Count(i, {panel.X, panel.Y - 20, panel.X + 120, panel.Y - 1}, IsInk) > 30;
        },
        designer, kStepLimit));
  }
};

TEST_F(PropWindowTest, ColourAndWidthSetInThePropertyWindowReachBothSelectedAndShowInRunMode) {
  TScene scene;
  ASSERT_NO_FATAL_FAILURE(StartWithPanelAndLabel(std::string(), scene));
  TRunning& designer = *scene.Designer;
  const TPoint panel = scene.Panel, inPanel = scene.InPanel;
  const TScreenBox panelInside = scene.PanelInside;
  const int panelWidth = scene.PanelWidth;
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

  TScreenDialog window;
  ASSERT_TRUE(OpenPropertyWindow(designer, window));

  // "Цвет фона": the drop-down's list of colours, its red swatch.
  Display_.Click(window.Right - kColourArrowFromRight, window.Top + kColourArrowFromTop);
  TPoint swatch;
  ASSERT_TRUE(FindRedSwatch(designer, window, swatch));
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

TEST_F(PropWindowTest, TemplateSavedFromTheLabelGivesThePanelItsColourAndWidth) {
  TScene scene;
  ASSERT_NO_FATAL_FAILURE(StartWithPanelAndLabel(kTemplatePropUid, scene));
  TRunning& designer = *scene.Designer;
  const TPoint panel = scene.Panel, inPanel = scene.InPanel;
  const TScreenBox panelInside = scene.PanelInside, combo = scene.ToolCombo;
  // The label alone is chosen: the property window gives it the red of "Цвет фона".
  TScreenDialog window;
  ASSERT_TRUE(OpenPropertyWindow(designer, window));
  Display_.Click(window.Right - kColourArrowFromRight, window.Top + kColourArrowFromTop);
  TPoint swatch;
  ASSERT_TRUE(FindRedSwatch(designer, window, swatch));
  Display_.Click(swatch.X, swatch.Y);
  // The label's background stays transparent: the row of "Цвет фона" shows the red.
  const TScreenBox colourRow{window.Left + 190, window.Top + kColourArrowFromTop - 4,
                             window.Right - kColourArrowFromRight - 12,
                             window.Top + kColourArrowFromTop + 4};
  ASSERT_TRUE(WaitForPicture(
      "the red of \"Цвет фона\" in the property window",
      [&](const TScreenImage& i) { return Count(i, colourRow, IsPureRed) > 100; }, designer,
      kStepLimit));
  const int labelWidth = LabelFrameWidth(Shown_, panel);
  // The label reads the panel's kind, "Панель": wider than the panel by more than the width
  // check's tolerance below.
  ASSERT_GT(labelWidth, scene.PanelWidth + 6) << "the label is not wider than the panel";

  // The template tool's menu: "Добавить шаблон" opens the template's dialog with the label's
  // values; "Цвет фона" and "Ширина" are chosen, the name typed.
  const TPoint comboMiddle{combo.Left + 20, (combo.Top + combo.Bottom) / 2};
  ASSERT_TRUE(ChooseFromMenu(designer, {combo.Right + kEditButtonFromEdit, comboMiddle.Y},
                             "Добавить шаблон", 1, 40));
  TScreenDialog editor;
  ASSERT_TRUE(WaitForScreen(
      "the template's dialog",
      [&](const std::vector<TScreenDialog>& d) {
        if (d.size() != 1 || d.front().Left == window.Left) return false;
        editor = d.front();
        return true;
      },
      designer, kStepLimit));
  TScreenBox available;
  ASSERT_TRUE(FindAvailableList(Shown_, editor, available))
      << "no list of the available properties in the template's dialog";
  Display_.Type("Red");
  for (const char* caption : {"Ширина", "Цвет фона"}) {
    ASSERT_TRUE(MoveToChosen(designer, available, caption));
  }
  Display_.PressWith("Control_L", "Return");
  ASSERT_TRUE(WaitForPicture(
      "the template dialog closed and the tool showing the label's template",
      [&](const TScreenImage& i) { return ComboShows(i, combo, "Red"); }, designer, kStepLimit));

  // The panel chosen alone: no template matches it; the tool's list gives it the label's.
  Display_.Click(inPanel.X, inPanel.Y);
  ASSERT_TRUE(WaitForPicture(
      "the tool showing no template for the panel",
      [&](const TScreenImage& i) { return ComboShows(i, combo, kNoTemplateText); }, designer,
      kStepLimit));
  ASSERT_TRUE(ChooseFromDropDown(designer, combo, "Red"));
  int redWidth = 0;
  ASSERT_TRUE(WaitForPicture(
      "the panel red and as wide as the label",
      [&](const TScreenImage& i) {
        redWidth = RunRight(i, {panel.X + 2, inPanel.Y}, IsPureRed) + 2;
        return Share(i, panelInside, IsPureRed) > 0.8 && std::abs(redWidth - labelWidth) <= 3;
      },
      designer, kStepLimit,
      [&](const TScreenImage&) {
        return "the panel's red row is " + std::to_string(redWidth) + " wide, the label " +
               std::to_string(labelWidth);
      }));

  // Run mode: the panel stays so. The property window stays open behind the main form, whose
  // tool bar has the focus.
  ASSERT_TRUE(Display_.FocusLargestWindow());
  Display_.Press("F5");
  ASSERT_TRUE(WaitForMode(designer, false));
  int runWidth = 0;
  EXPECT_TRUE(WaitForPicture(
      "the panel red and as wide as the label in run mode",
      [&](const TScreenImage& i) {
        runWidth = RunRight(i, {panel.X, inPanel.Y}, IsPureRed);
        return Share(i, panelInside, IsPureRed) > 0.95 && std::abs(runWidth - labelWidth) <= 3;
      },
      designer, kStepLimit,
      [&](const TScreenImage&) {
        return "the panel's red row is " + std::to_string(runWidth) + " wide, the label " +
               std::to_string(labelWidth);
      }));
  ASSERT_TRUE(Quit(designer));
}

}  // namespace
}  // namespace kr
