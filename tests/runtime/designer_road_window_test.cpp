// The designer's road through the example in the real window, as a newcomer takes it after
// start.sh, and the user's work in the changed form. A folder made as start.sh makes it (its users
// reading the designer's form store); the designer's login by its quick button opens the
// example's desktop; F5 switches it to design mode. The form's menu makes a panel
// ("Создать панель 1") and the panel's menu a label above it ("Создать метку"), whose text is
// typed in place; "Визуальные свойства" makes the text big and yellow (the font dialog); F11
// widens the label in the property window ("Ширина", the spin edit's up arrow); F5 leaves design
// mode, which saves the form, and Ctrl+Q ends the program. A new start logged in as the user
// (the quick button "Пользователь") shows the label as the designer left it. The user opens the
// first product's card ("Изменить"), pastes the calculator's result into the price (Ctrl+Alt+C,
// the expression, Ctrl+Enter), sets the arrival date to today through the calendar (its button,
// "Сегодняшнее число" from its menu, Enter) and stores the card with "Ок": the grid's row shows
// both.
// Everything is read off the screen: the menus' items and the texts by the ink of their
// captions, the windows by their frames, the controls by colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "desktop_screen.h"
#include "platform/codepage.h"
#include "platform/datetime.h"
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
  static constexpr const char* kLabelText = "Vitrina";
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
    const std::vector<int> ink = CaptionInk(text);
    for (const TTextLine& line : ReadTextLines(image, box)) {
      if (InkDistance(image, line, box.Right, ink) < 0.35) return true;
    }
    return false;
  }
};

TEST_F(DesignerRoadWindowTest, DesignerChangesTheExampleDesktopAndTheUserWorksInIt) {
  // A folder as start.sh makes it: its users read the designer's form store, where leaving
  // design mode saves the forms.
  TRunning* started = nullptr;
  TScreenBox tree;
  ASSERT_NO_FATAL_FAILURE(StartDesignerOnTheExample(started, tree));
  TRunning& designer = *started;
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

  // The user's session: the quick button "Пользователь", the desktop chosen with Enter.
  TRunning& user = Start("korvalenta-user", test::kKorvalenta, {}, "run", SystemPath("run"));
  ASSERT_TRUE(ClickQuickButton(user, 0));
  ASSERT_TRUE(WaitForScreen(
      plat::AnsiToUtf8("the desktop choice after the quick button \"Пользователь\""),
      [](const std::vector<TScreenDialog>& d) {
        return !d.empty() && std::all_of(d.begin(), d.end(), [](const TScreenDialog& one) {
          return one.Kind == TDialogKind::DesktopChoice;
        });
      },
      user, kDesktopChoiceLimit));
  Display_.Press("Return");
  ASSERT_TRUE(WaitForMode(user, false));
  ASSERT_TRUE(WaitForPicture(
      "the user's desktop with the designer's label big, yellow and wide",
      [&](const TScreenImage& i) {
        return bigYellow(i) && FrameWidth(i, bigBand) < 0;
      },
      user, kStepLimit));

  // The first product's card: its row chosen, "Изменить" under the grid (the desktop's buttons
  // stand 10 pixels below the tree, "Изменить" the second, 100 wide with gaps of 10).
  ASSERT_TRUE(FindTree(Shown_, tree));
  Display_.Click(tree.Right + 100, tree.Top + 30);
  Display_.Click(tree.Left + 450, tree.Bottom + 23);
  TScreenDialog card;
  ASSERT_TRUE(WaitForScreen(
      "the product's card after \"Изменить\"",
      [&](const std::vector<TScreenDialog>& d) {
        if (d.size() != 1) return false;
        card = d.front();
        return true;
      },
      user, kStepLimit));
  // The card's edits top to bottom: the name, the price, the arrival date.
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
  ASSERT_GE(edits.size(), 3u) << "the card shows " << edits.size() << " edits";
  const TScreenBox price = edits[1], arrival = edits[2];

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
