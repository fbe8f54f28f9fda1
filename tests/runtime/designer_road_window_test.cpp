// The designer's road through the example in the real window, as a newcomer takes it after
// start.sh, and the user's work in the changed form. A folder made as start.sh makes it (its users
// reading the designer's form store), with the tool "Завершить сеанс" on a tool bar at the top;
// the designer's login by its quick button opens the example's desktop; F5 switches it to design
// mode, where the grid's lower edge dragged up makes room under it. The form's menu makes a panel ("Создать панель 1") and the panel's menu a label above it
// ("Создать метку"), whose text is typed in place; "Визуальные свойства" makes the text big and
// yellow (the font dialog); F11 widens the label in the property window ("Ширина", the spin
// edit's up arrow). "Предоставляемые источники данных" adds a list of products linked to the
// tree's categories, and F11 binds the grid to it. "Кнопка \"Скрипт\"" places a script button
// beside the grid's buttons, bound in F11 to the same source; its editor gets a script that
// renames the current product. A shape made from the form's menu ("Создать фигуру 1") is undone
// with Ctrl+Z once the snapshot list (Ctrl+U) shows its snapshot. F5 leaves design mode, which
// saves the form, and the button renames the grid's first product. The tool "Завершить сеанс"
// brings the login again; the quick button "Пользователь" logs the user in, whose desktop shows
// the label as the designer left it and the renamed product. The user opens the first product's
// card ("Изменить"), pastes the calculator's result into the price (Ctrl+Alt+C, the expression,
// Ctrl+Enter), sets the arrival date to today through the calendar (its button, "Сегодняшнее
// число" from its menu, Enter) and stores the card with "Ок": the grid's row shows both.
// Everything is read off the screen: the menus' items and the texts by the ink of their
// captions, the windows by their frames, the controls by colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "design_steps.h"
#include "desktop_screen.h"
#include "runtime/client/toolbar_manager.h"
#include "platform/codepage.h"
#include "platform/datetime.h"
#include "screen_dialogs.h"
#include "support/build_paths.h"
#include "test_display.h"

namespace kr {
namespace {

using namespace test;  // the desktop's pixels and the fixture
using TPoint = TScreenPoint;

class DesignerRoadWindowTest : public DesignStepsTest {
 protected:
  // Clicks on the up arrow of "Ширина": each widens the label by one pixel.
  static constexpr int kWidthClicks = 12;
  static constexpr const char* kLabelText = "Vitrina";
  // The data source's name, and the name the script gives the current product (typed, so
  // plain ASCII).
  static constexpr const char* kSourceName = "Svyazannye";
  static constexpr const char* kNewName = "Scripted";
  // Longer than the undo timer's period: an edit's snapshot has come after it.
  static constexpr std::chrono::seconds kSnapshotPeriod{6};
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

  // The green tick of a form's button "Ок", the lowest in the form (its buttons stand under
  // its fields); a point right of it, on the caption.
  static bool FindGreenTick(const TScreenImage& image, const TScreenDialog& form, TPoint& at) {
    for (int y = form.Bottom - 5; y > form.Top + 30; --y) {
      for (int x = form.Left; x <= form.Right; ++x) {
        const std::uint32_t p = image.At(x, y);
        if (Green(p) >= 120 && Red(p) < 100 && Blue(p) < 100 && Green(p) - Red(p) >= 60) {
          at = {x + 30, y};
          return true;
        }
      }
    }
    return false;
  }

  // The text of a box (an edit) reads as the text, dark on white.
  static bool BoxReads(const TScreenImage& image, const TScreenBox& box, const std::string& text) {
    TTextLine line;
    return FindCaption(image, box, text, line, 0.35);
  }
};

TEST_F(DesignerRoadWindowTest, DesignerChangesTheExampleDesktopAndTheUserWorksInIt) {
  // A folder as start.sh makes it: its users read the designer's form store, where leaving
  // design mode saves the forms. The tool bar at the top holds the logout.
  TRunning* started = nullptr;
  TScreenBox tree;
  ASSERT_NO_FATAL_FAILURE(StartDesignerOnTheExample(
      started, tree, std::string(TActionTool::kGUIDPrefix) + "logout"));
  TRunning& designer = *started;
  TScreenBox room;
  ASSERT_NO_FATAL_FAILURE(MakeRoomUnderGrid(designer, tree, room));
  // The label's place in the room made under the grid.
  const TPoint label{room.Left + 80, room.Top + 30};
  const TScreenBox labelBand{label.X - 10, label.Y - 2, label.X + 400, label.Y + 19};
  // The label once its text is big (it grows over the panel).
  const TScreenBox bigBand{label.X - 10, label.Y - 8, label.X + 400, label.Y + 30};
  // The shape's place right of the label's band; the form's menu is opened there for the data
  // sources too.
  const TPoint shape{label.X + 480, label.Y};
  const TScreenBox shapeInside{shape.X + 8, shape.Y + 8, shape.X + 31, shape.Y + 31};
  // The script button's place under the shape's.
  const TPoint buttonAt{shape.X, shape.Y + 90};
  for (const TScreenBox& free : {TScreenBox{label.X - 10, label.Y - 10, label.X + 400,
                                            label.Y + 60},
                                 Box(shape, 40, 40), Box(buttonAt, 110, 30)}) {
    ASSERT_GT(Share(Shown_, free, IsDesktop), 0.99)
        << "the desktop is not free at (" << free.Left << ", " << free.Top << "); screenshot "
        << (SaveScreenPng(Shown_, "designer_road.png") ? "designer_road.png" : "not written");
  }
  // The grid's names before the script renames the first product.
  const TScreenBox names{tree.Right + 12, tree.Top + 20, tree.Right + 320, room.Top - 12};
  TTextLine renamed;
  ASSERT_FALSE(FindCaption(Shown_, names, kNewName, renamed, 0.35));
  TPoint logout;
  ASSERT_TRUE(FindToolButton(Shown_, tree, logout)) << "no tool on a tool bar above the desktop";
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
  // Its text typed in place: Enter opens it, the typed text replaces it and Enter keeps it (the
  // label's ink changes).
  const int madeInk = Count(Shown_, labelBand, IsInk);
  Display_.Press("Return");
  Display_.Type(kLabelText);
  Display_.Press("Return");
  ASSERT_TRUE(WaitForPicture(
      "the label's text typed in place",
      [&](const TScreenImage& i) {
        const int ink = Count(i, labelBand, IsInk);
        return ink > 30 && ink != madeInk && InkBox(i, labelBand, IsInk, text);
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
        // The window stands next to the label, down to its middle: the frame's lower row.
        wide = FrameWidth(i, {bigBand.Left, window.Bottom + 1, bigBand.Right, bigBand.Bottom});
        return wide >= before + kWidthClicks;
      },
      designer, kStepLimit,
      [&](const TScreenImage&) {
        return "the label's frame is " + std::to_string(wide) + " wide, before " +
               std::to_string(before);
      }));

  Display_.Click(window.Right - kCloseFromRight, window.Top + kTitleButtonFromTop);
  ASSERT_TRUE(WaitForActive("the property window closed", designer, nullptr));

  // A list of products linked to the tree's categories, and the grid bound to it in F11.
  TScreenDialog list;
  TScreenBox rows;
  TPoint add;
  ASSERT_NO_FATAL_FAILURE(AddLinkedProducts(designer, shape, kSourceName, list, rows, add));
  ASSERT_TRUE(PressOk(designer, list, nullptr));
  // The grid and, with Shift, the button "Изменить" under it chosen (the desktop's buttons
  // end level with the tree, 26 high, "Изменить" the third, 100 wide with gaps of 10), so
  // that the button edits the grid's current product.
  ASSERT_TRUE(ChooseGrid(designer, tree));
  const TScreenBox modify{tree.Left + 510, tree.Bottom - 25, tree.Left + 609, tree.Bottom};
  // Another chosen entity's handles are grey, outlined dark.
  const TScreenBox handled{modify.Left - 6, modify.Top - 6, modify.Right + 6, modify.Bottom + 6};
  const int unhandled = Count(Shown_, handled, IsInk);
  Display_.ClickWith("Shift_L", (modify.Left + modify.Right) / 2,
                     (modify.Top + modify.Bottom) / 2);
  ASSERT_TRUE(WaitForPicture(
      "the button \"Изменить\" chosen too",
      [&](const TScreenImage& i) { return Count(i, handled, IsInk) > unhandled + 40; }, designer,
      kStepLimit));
  ASSERT_NO_FATAL_FAILURE(BindInPropertyWindow(designer, kSourceName));

  // The script button from the form's menu at the point clicked, chosen, bound to the same
  // source in F11; its editor's script renames the current product.
  ASSERT_TRUE(ChooseFromMenu(designer, buttonAt, "Кнопка \"Скрипт\""));
  const TScreenBox buttonBand{buttonAt.X - 10, buttonAt.Y - 10, buttonAt.X + 150, buttonAt.Y + 40};
  TTextLine caption;
  ASSERT_TRUE(WaitForPicture(
      "the script button's caption",
      [&](const TScreenImage& i) { return FindCaption(i, buttonBand, "Скрипт", caption, 0.35); },
      designer, kStepLimit));
  // The caption stands in the middle of the button, 100 wide.
  const TPoint button{caption.Left + 20, (caption.Top + caption.Bottom) / 2};
  ASSERT_TRUE(ChooseEntity(designer, {button.X - 50, caption.Top - 5, button.X + 50,
                                      caption.Bottom + 5}));
  ASSERT_NO_FATAL_FAILURE(BindInPropertyWindow(designer, kSourceName));
  TScreenDialog scriptEditor;
  TScreenBox scriptText;
  ASSERT_NO_FATAL_FAILURE(OpenScriptEditor(designer, button, scriptEditor, scriptText));
  ASSERT_NO_FATAL_FAILURE(WriteRenamingScript(designer, scriptEditor, scriptText, kNewName));

  // One edit undone: a shape made from the form's menu goes again with Ctrl+Z once the
  // snapshot list shows the snapshot taken after it.
  TScreenDialog snapshots;
  TScreenBox snapshotList;
  ASSERT_TRUE(OpenUndoList(designer, snapshots, snapshotList));
  ASSERT_TRUE(snapshots.Right < shape.X || snapshots.Left > shape.X + 40 ||
              snapshots.Bottom < shape.Y || snapshots.Top > shape.Y + 40)
      << "the snapshot list covers the shape's place";
  // The snapshot of the last edit comes within the timer's period: the list is taken as it is
  // once it has not changed for longer than that. The list may scroll, so a snapshot shows as a
  // change of its picture: of its rows, or of its scroll bar's thumb when the new row comes
  // below those in sight.
  const TScreenBox listAndBar{snapshotList.Left, snapshotList.Top, snapshots.Right - 4,
                              snapshotList.Bottom};
  TScreenImage settled;
  auto changed = std::chrono::steady_clock::now();
  bool read = false;
  ASSERT_TRUE(WaitForPicture(
      "the snapshot list settled",
      [&](const TScreenImage& i) {
        if (!read || !SameBox(i, settled, listAndBar)) {
          settled = i;
          read = true;
          changed = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - changed > kSnapshotPeriod;
      },
      designer, kStepLimit));
  ASSERT_TRUE(ChooseFromMenu(designer, shape, "Создать фигуру 1"));
  ASSERT_TRUE(WaitForPicture(
      "the new shape's grey figure",
      [&](const TScreenImage& i) { return Share(i, shapeInside, IsShapeGrey) > 0.9; }, designer,
      kStepLimit));
  ASSERT_TRUE(WaitForPicture(
      "the shape's snapshot in the list",
      [&](const TScreenImage& i) { return !SameBox(i, settled, listAndBar); }, designer,
      kStepLimit));
  ASSERT_TRUE(Display_.FocusLargestWindow());
  Display_.PressWith("Control_L", "z");
  ASSERT_TRUE(WaitForPicture(
      "the shape gone after Ctrl+Z, the label kept",
      [&](const TScreenImage& i) {
        return Share(i, Box(shape, 40, 40), IsDesktop) > 0.99 && bigYellow(i);
      },
      designer, kStepLimit));
  Display_.Click(snapshots.Right - kCloseFromRight, snapshots.Top + kTitleButtonFromTop);
  ASSERT_TRUE(WaitForActive("the snapshot list closed", designer, nullptr));

  // Run mode: the form saves itself; the button renames the grid's current product, its first.
  ASSERT_TRUE(Display_.FocusLargestWindow());
  Display_.Press("F5");
  ASSERT_TRUE(WaitForMode(designer, false));
  Display_.Click(button.X, button.Y);
  ASSERT_TRUE(WaitForPicture(
      std::string("the grid's first row reading ") + kNewName,
      [&](const TScreenImage& i) {
        return FindDialogs(i).empty() && FindCaption(i, names, kNewName, renamed, 0.35) &&
               renamed.Top < tree.Top + 40;
      },
      designer, kStepLimit));

  // The logout brings the login; the user's login by the quick button "Пользователь", the
  // desktop chosen with Enter.
  Display_.Click(logout.X, logout.Y);
  TRunning& user = designer;
  ASSERT_TRUE(LogInAsUser(user));
  ASSERT_TRUE(WaitForMode(user, false));
  ASSERT_TRUE(WaitForPicture(
      "the user's desktop with the designer's label big, yellow and wide, and the new name",
      [&](const TScreenImage& i) {
        return bigYellow(i) && FrameWidth(i, bigBand) < 0 &&
               FindCaption(i, names, kNewName, renamed, 0.35) && renamed.Top < tree.Top + 40 &&
               Share(i, Box(shape, 40, 40), IsDesktop) > 0.99 &&
               Count(i, buttonBand, IsInk) > 20;
      },
      user, kStepLimit));

  // The first product's card: its row chosen, "Изменить" under the grid (the desktop's buttons
  // end level with the tree, "Изменить" the third, 100 wide with gaps of 10).
  ASSERT_TRUE(FindTree(Shown_, tree));
  Display_.Click(tree.Right + 100, tree.Top + 30);
  Display_.Click(tree.Left + 560, tree.Bottom - 13);
  TScreenDialog card;
  ASSERT_TRUE(WaitForScreen(
      "the product's card after \"Изменить\"",
      [&](const std::vector<TScreenDialog>& d) {
        if (d.size() != 1) return false;
        card = d.front();
        return true;
      },
      user, kStepLimit));
  // The card's edits top to bottom: the name, the category's name, the price, the arrival date.
  std::vector<TScreenBox> edits;
  for (const TScreenBox& box : FindWhitePanels(Shown_, 40, 12)) {
    if (box.Left > card.Left && box.Right < card.Right && box.Top > card.Top + 20 &&
        box.Bottom < card.Bottom && box.Height() <= 40) {
      edits.push_back(box);
    }
  }
  std::sort(edits.begin(), edits.end(), [](const TScreenBox& a, const TScreenBox& b) {
    return a.Top != b.Top ? a.Top < b.Top : a.Left < b.Left;
  });
  ASSERT_GE(edits.size(), 4u) << "the card shows " << edits.size() << " edits";
  const TScreenBox price = edits[2], arrival = edits[3];

  // The calculator's result pasted into the price: the field emptied, Ctrl+Alt+C, the
  // expression, Ctrl+Enter.
  Display_.Click(price.Left + 10, (price.Top + price.Bottom) / 2);
  Display_.PressWith("Control_L", "a");
  Display_.PressWithBoth("Control_L", "Alt_L", "c");
  TScreenBox expression;
  // The calculator: its two white edits ("Выражение" and "Результат") beside the card.
  ASSERT_TRUE(WaitForPicture(
      "the calculator's edits",
      [&](const TScreenImage& i) {
        int edits = 0;
        for (const TScreenBox& box : FindWhitePanels(i, 250, 12)) {
          const bool inCard = box.Right >= card.Left && box.Left <= card.Right &&
                              box.Bottom >= card.Top && box.Top <= card.Bottom;
          if (inCard || box.Height() > 30) continue;
          if (edits++ == 0) expression = box;
        }
        return edits >= 2;
      },
      user, kStepLimit));
  Display_.Click(expression.Left + 20, (expression.Top + expression.Bottom) / 2);
  Display_.Type("6*7");
  Display_.PressWith("Control_L", "Return");
  ASSERT_TRUE(WaitForPicture(
      "the price reading 42",
      [&](const TScreenImage& i) { return BoxReads(i, price, "42"); }, user, kStepLimit));

  // The arrival date through the calendar: its button right of the date's edit, the calendar's
  // today's date chosen by its popup menu and taken with Enter.
  const std::vector<TScreenBox> beforeCalendar = FindWhitePanels(Shown_, 120, 100);
  Display_.Click(arrival.Right + 12, (arrival.Top + arrival.Bottom) / 2);
  TScreenBox calendar;
  ASSERT_TRUE(WaitForPicture(
      "the calendar beside the date",
      [&](const TScreenImage& i) {
        for (const TScreenBox& box : FindWhitePanels(i, 120, 100)) {
          const bool old = std::any_of(
              beforeCalendar.begin(), beforeCalendar.end(), [&](const TScreenBox& b) {
                return b.Left == box.Left && b.Top == box.Top && b.Right == box.Right;
              });
          if (old) continue;
          calendar = box;
          return true;
        }
        return false;
      },
      user, kStepLimit));
  // The separators part the popup menu's items: each is a white band of its own.
  ASSERT_TRUE(ChooseFromMenu(user, {(calendar.Left + calendar.Right) / 2,
                                    (calendar.Top + calendar.Bottom) / 2},
                             "Сегодняшнее число", 3, 15));
  Display_.Press("Return");
  ASSERT_TRUE(WaitForPicture(
      "the calendar closed by Enter",
      [&](const TScreenImage& i) {
        const std::vector<TScreenBox> now = FindWhitePanels(i, 120, 100);
        return std::none_of(now.begin(), now.end(), [&](const TScreenBox& b) {
          return b.Left == calendar.Left && b.Top == calendar.Top && b.Right == calendar.Right;
        });
      },
      user, kStepLimit));

  // "Ок" stores the product: the grid's first row reads the price and today's date.
  TPoint ok;
  ASSERT_TRUE(FindGreenTick(Shown_, card, ok)) << "no green tick of the card's button OK";
  Display_.Click(ok.X, ok.Y);
  const std::string today = plat::DateToStr(plat::Date());
  const TScreenBox priceCell{tree.Right + 324, tree.Top + 21, tree.Right + 412, tree.Top + 38};
  const TScreenBox dateCell{tree.Right + 415, tree.Top + 21, tree.Right + 512, tree.Top + 38};
  EXPECT_TRUE(WaitForPicture(
      "the first product's row reading 42 and " + today,
      [&](const TScreenImage& i) {
        return FindDialogs(i).empty() && BoxReads(i, priceCell, "42") &&
               BoxReads(i, dateCell, today);
      },
      user, kStepLimit));
  ASSERT_TRUE(Quit(user));
}

}  // namespace
}  // namespace kr
