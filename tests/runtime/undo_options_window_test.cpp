// Undo and redo of form edits, and the design menus arranged in the options dialog, in a
// designer's session in the real window (the options test is described at its fixture). A folder
// made as start.sh makes it; the designer's login by its quick button opens the example's
// desktop; F5 switches it to design mode, and Ctrl+U opens the snapshot list ("Список отмены")
// beside the form, where it stays while the designer works. The form's menu makes a panel and
// the panel's menu a label above it; after each the five-second timer of the undo plug-in adds
// one snapshot to the list (it keeps only snapshots of a changed form, so the list grows by
// exactly one item per edit). The label is dragged to the right; Ctrl+Z puts it back, keeping the
// moved form as the list's last item, Ctrl+Shift+Z moves it again, and Enter on the item before
// the last in the list puts it back once more. Everything is read off the screen: the menu's
// items by the ink of their captions, the list's items as the bands of its lines, the label by
// the ink of its text and its design frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "desktop_screen.h"
#include "platform/codepage.h"
#include "screen_dialogs.h"
#include "support/build_paths.h"
#include "test_display.h"

namespace kr {
namespace {

using namespace test;  // the desktop's pixels and the fixture

class UndoWindowTest : public DesktopWindowTest {
 protected:
  // How far the label is dragged.
  static constexpr int kDragBy = 120;

  // The label's text ink in the band above the panel from a left edge on.
  static int LabelInk(const TScreenImage& image, TPoint panel, int left) {
    return Count(image, {left, panel.Y - 20, left + 80, panel.Y - 1}, IsInk);
  }
};

TEST_F(UndoWindowTest, MovedLabelGoesBackWithCtrlZAndInTheListAndForthWithCtrlShiftZ) {
  TRunning* started = nullptr;
  TScreenBox tree;
  ASSERT_NO_FATAL_FAILURE(StartDesignerOnTheExample(started, tree));
  TScreenBox room;
  ASSERT_NO_FATAL_FAILURE(MakeRoomUnderGrid(*started, tree, room));
  // Started again, so that the snapshots of making room are not in the list.
  ASSERT_TRUE(Quit(*started));
  TRunning& designer = Start("korvalenta-again", test::kKorvalenta, {}, "run", SystemPath("run"));
  ASSERT_TRUE(LogInAsDesigner(designer));
  ASSERT_TRUE(WaitForMode(designer, false));
  // The panel in the room made under the grid, the label above it.
  const TPoint panel{room.Left + 80, room.Top + 50};
  const TPoint inPanel{panel.X + 10, panel.Y + 10};
  const TScreenBox panelInside{panel.X + 8, panel.Y + 8, panel.X + 31, panel.Y + 31};
  ASSERT_GT(Share(Shown_, {panel.X, panel.Y - 30, panel.X + kDragBy + 120, panel.Y + 40},
                  IsDesktop),
            0.99)
      << "the desktop is not free at (" << panel.X << ", " << panel.Y << ")";
  ASSERT_TRUE(Display_.FocusLargestWindow());
  Display_.Press("F5");
  ASSERT_TRUE(WaitForMode(designer, true));

  // The snapshot list: the snapshot that design mode took.
  TScreenDialog listDialog;
  TScreenBox list;
  ASSERT_TRUE(OpenUndoList(designer, listDialog, list));
  ASSERT_TRUE(listDialog.Left > panel.X + kDragBy + 80 || listDialog.Bottom < panel.Y - 20)
      << "the snapshot list covers the label's way";
  const int first = static_cast<int>(ListItems(Shown_, list).size());
  ASSERT_GE(first, 1);

  ASSERT_TRUE(ChooseFromMenu(designer, panel, "Создать панель 1"));
  ASSERT_TRUE(WaitForPicture(
      "the new panel's grey",
      [&](const TScreenImage& i) { return Share(i, panelInside, IsPanelGrey) > 0.8; }, designer,
      kStepLimit));
  ASSERT_TRUE(WaitForItems(designer, list, first + 1, "the panel"));
  Display_.Click(inPanel.X, inPanel.Y);
  ASSERT_TRUE(ChooseFromMenu(designer, inPanel, "Создать метку"));
  ASSERT_TRUE(WaitForPicture(
      "the label's text above the panel",
      [&](const TScreenImage& i) { return LabelInk(i, panel, panel.X) > 30; }, designer,
      kStepLimit));
  ASSERT_TRUE(WaitForItems(designer, list, first + 2, "the label"));

  // The label dragged to the right by its text.
  const auto labelAt = [&](int left, const char* what) {
    return WaitForPicture(
        what,
        [&](const TScreenImage& i) {
          const int other = left == panel.X ? panel.X + kDragBy : panel.X;
          return LabelInk(i, panel, left) > 30 && LabelInk(i, panel, other) == 0;
        },
        designer, kStepLimit);
  };
  Display_.Drag(panel.X + 20, panel.Y - 10, panel.X + 20 + kDragBy, panel.Y - 10);
  ASSERT_TRUE(labelAt(panel.X + kDragBy, "the label dragged to the right"));

  ASSERT_TRUE(Display_.FocusLargestWindow());
  Display_.PressWith("Control_L", "z");
  ASSERT_TRUE(labelAt(panel.X, "the label back after Ctrl+Z"));
  Display_.PressWithBoth("Control_L", "Shift_L", "z");
  ASSERT_TRUE(labelAt(panel.X + kDragBy, "the label moved again after Ctrl+Shift+Z"));
  // The undo kept the moved form: the list ends with the label's place and its move.
  ASSERT_TRUE(WaitForItems(designer, list, first + 3, "the undo"));

  // In the list: the item before the last, chosen and gone to with Enter.
  const std::vector<std::pair<int, int>> items = ListItems(Shown_, list);
  ASSERT_EQ(first + 3, static_cast<int>(items.size()));
  const std::pair<int, int>& target = items[items.size() - 2];
  const TPoint item{list.Left + 20, (target.first + target.second) / 2};
  Display_.Click(item.X, item.Y);
  ASSERT_TRUE(WaitForPicture(
      "the item before the last chosen",
      [&](const TScreenImage& i) {
        return Count(i, {list.Left, item.Y, list.Right, item.Y}, IsListHighlight) >
               list.Width() / 2;
      },
      designer, kStepLimit));
  Display_.Press("Return");
  EXPECT_TRUE(labelAt(panel.X, "the label back after a jump in the list"));

  ASSERT_TRUE(Quit(designer));
}


// The design menus in the options dialog: Ctrl+Alt+O opens "Настройки программы"; on the page
// "Настройка меню конструктора", tab "Исполнение", the item "Создать метку" is nested into a
// submenu ("Подменю") by the page's third tool; after "Применить" and "Ок" the design menu of the
// form shows the submenu, and the submenu the action.
class OptionsWindowTest : public DesktopWindowTest {
 protected:
  // Offsets in the options dialog from its frame's top left corner: the tab "Исполнение", the
  // menu editor's nest tool, the buttons "Применить" and "Ок".
  static constexpr TPoint kRunTab{331, 92}, kNestTool{308, 124}, kApply{454, 413}, kOk{360, 413};
};

TEST_F(OptionsWindowTest, ActionNestedInASubmenuOfTheRunMenuShowsInTheDesignMenu) {
  TRunning* started = nullptr;
  TScreenBox tree;
  ASSERT_NO_FATAL_FAILURE(StartDesignerOnTheExample(started, tree));
  TRunning& designer = *started;
  TScreenBox room;
  ASSERT_NO_FATAL_FAILURE(MakeRoomUnderGrid(designer, tree, room));
  ASSERT_TRUE(Display_.FocusLargestWindow());
  Display_.Press("F5");
  ASSERT_TRUE(WaitForMode(designer, true));

  Display_.PressWithBoth("Control_L", "Alt_L", "o");
  TScreenDialog options;
  ASSERT_TRUE(WaitForScreen(
      "the options dialog after Ctrl+Alt+O",
      [&](const std::vector<TScreenDialog>& d) {
        if (d.empty()) return false;
        options = d.front();
        return true;
      },
      designer, kStepLimit));
  const TScreenBox inside{options.Left, options.Top, options.Right, options.Bottom};
  ASSERT_TRUE(ClickLine(designer, inside, "Настройка меню конструктора"));
  const auto at = [&](TPoint offset) {
    return TPoint{options.Left + offset.X, options.Top + offset.Y};
  };
  // The page opens on its first tab, "Конструктор", whose last item is the paste.
  TTextLine paste;
  ASSERT_TRUE(WaitForPicture(
      "the design menu page on its first tab",
      [&](const TScreenImage& i) {
        return FindLine(i, inside, "Вставить из буфера обмена", paste);
      },
      designer, kStepLimit));
  const TPoint tab = at(kRunTab);
  Display_.Click(tab.X, tab.Y);
  ASSERT_TRUE(ClickLine(designer, inside, "Создать метку"));
  const TPoint nest = at(kNestTool);
  Display_.Click(nest.X, nest.Y);
  TTextLine submenu;
  ASSERT_TRUE(WaitForPicture(
      "the submenu in the run menu's items",
      [&](const TScreenImage& i) { return FindLine(i, inside, "Подменю", submenu); }, designer,
      kStepLimit));
  const TPoint apply = at(kApply), ok = at(kOk);
  Display_.Click(apply.X, apply.Y);
  Display_.Click(ok.X, ok.Y);
  ASSERT_TRUE(WaitForScreen(
      "the options dialog closed",
      [&](const std::vector<TScreenDialog>& d) { return d.empty(); }, designer, kStepLimit));

  // The form's design menu: the submenu, and in it the action.
  const TPoint free{room.Left + 80, room.Top + 50};
  Display_.Click(free.X, free.Y, 3);
  TTextLine item;
  TScreenBox menu;
  ASSERT_TRUE(WaitForPicture(
      "the design menu with \"Подменю\"",
      [&](const TScreenImage& i) {
        for (const TScreenBox& box : FindWhitePanels(i, 120, 150)) {
          if (FindLine(i, box, "Подменю", item)) {
            menu = box;
            return true;
          }
        }
        return false;
      },
      designer, kStepLimit));
  Display_.Click(item.Left + 10, (item.Top + item.Bottom) / 2);
  ASSERT_TRUE(WaitForPicture(
      "the submenu with \"Создать метку\" beside the menu",
      [&](const TScreenImage& i) {
        const std::vector<int> ink = CaptionInk("Создать метку");
        for (const TScreenBox& box : FindWhitePanels(i, 60, 15)) {
          if (box.Left < menu.Right) continue;
          for (const TTextLine& line : ReadTextLines(i, box)) {
            if (InkDistance(i, line, box.Right, ink) < 0.3) return true;
          }
        }
        return false;
      },
      designer, kStepLimit));
  Display_.Press("Escape");
  Display_.Press("Escape");
  ASSERT_TRUE(Quit(designer));
}

}  // namespace
}  // namespace kr
