// Decorations made by a designer in the real window, and seen by a user. A folder made as start.sh
// makes it; the designer's login by its quick button opens the example's desktop; F5 switches it
// to design mode. Through the design menu (a right click on the form) the designer creates a panel
// ("Создать панель 1"), a shape ("Создать фигуру 1") and, over the panel, its caption label
// ("Создать метку"), whose text is then typed in place; Shift+clicks select all three and one
// drag moves them together. In "Визуальные свойства" the colour dialog's red swatch colours them
// and the font dialog gives their text size 20 in yellow. F5 leaves design mode (the form saves),
// Ctrl+Q ends the program. A new start of the program (its users reading the designer's form
// store), logged in as the user by the quick button "Пользователь", shows the desktop with the
// red panel, the shape and the label's big yellow text at the places they were dragged to, and
// nothing left where they were made. Everything is read off the screen: the menu's items by the
// ink of their captions, the controls by their colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/gui/bitmap.h"
#include "platform/codepage.h"
#include "platform/gui/canvas.h"
#include "screen_dialogs.h"
#include "support/build_paths.h"
#include "desktop_screen.h"
#include "test_display.h"

namespace kr {
namespace {

using namespace test;  // the desktop's pixels and the fixture

// Red as a button's sheen or a blend at an edge leaves it.
bool IsRed(std::uint32_t p) { return Red(p) >= 230 && Green(p) <= 40 && Blue(p) <= 40; }

class DecorWindowTest : public DesktopWindowTest {
 protected:
  static constexpr const char* kLabelText = "Vitrina";

  // The colour dialog over the editor: its red swatch clicked, then "Ок".
  ::testing::AssertionResult ChooseRed(TRunning& client, const TScreenDialog& editor) {
    TScreenDialog colour;
    TPoint swatch;
    auto shown = WaitForPicture(
        "the colour dialog with its red swatch",
        [&](const TScreenImage& image) {
          for (const TScreenDialog& d : DialogsBesides(Seen_, &editor)) {
            for (int y = d.Top; y <= d.Bottom; ++y) {
              for (int x = d.Left; x <= d.Right; ++x) {
                // A swatch: red with red right and below it too.
                if (x + 4 < image.Width && y + 4 < image.Height && IsPureRed(image.At(x, y)) &&
                    IsPureRed(image.At(x + 4, y + 4))) {
                  colour = d;
                  swatch = {x + 4, y + 4};
                  return true;
                }
              }
            }
          }
          return false;
        },
        client, kStepLimit);
    if (!shown) return shown;
    Display_.Click(swatch.X, swatch.Y);
    TPoint ok;
    if (!FindOkButton(Shown_, colour, ok)) {
      return ::testing::AssertionFailure() << "no green tick of the button OK on the colour dialog";
    }
    Display_.Click(ok.X, ok.Y);
    return WaitForScreen(
        "the colour dialog closed by its button OK",
        [&](const std::vector<TScreenDialog>& d) { return DialogsBesides(d, &editor).empty(); },
        client, kStepLimit);
  }
};

TEST_F(DecorWindowTest, DecorationsMadeAndDraggedInDesignModeShowInTheUsersSession) {
  // The folder's users read the designer's form store, where leaving design mode saves the forms.
  TRunning* started = nullptr;
  TScreenBox tree;
  ASSERT_NO_FATAL_FAILURE(StartDesignerOnTheExample(started, tree));
  TRunning& designer = *started;
  TScreenBox room;
  ASSERT_NO_FATAL_FAILURE(MakeRoomUnderGrid(designer, tree, room));
  // The places, in the room made under the grid: the panel, the shape right of it, the label
  // above the panel; each dragged right and down.
  const TPoint panel{room.Left + 80, room.Top + 50};
  const TPoint shape{panel.X + 200, panel.Y};
  const TPoint label{panel.X, panel.Y - 20};
  const TPoint by{500, 24};
  auto moved = [&by](TPoint p) { return TPoint{p.X + by.X, p.Y + by.Y}; };
  // A control's inside, clear of its frame and of the grid's snapping.
  auto inside = [](TPoint p) { return TScreenBox{p.X + 8, p.Y + 8, p.X + 31, p.Y + 31}; };
  auto labelBox = [](TPoint p) { return TScreenBox{p.X - 2, p.Y - 6, p.X + 160, p.Y + 26}; };
  for (TPoint p : {panel, shape, moved(panel), moved(shape)}) {
    ASSERT_GT(Share(Shown_, Box(p, 40, 40), IsDesktop), 0.99)
        << "the desktop is not free at (" << p.X << ", " << p.Y << "): colour " << std::hex
        << Shown_.At(p.X + 20, p.Y + 20) << "; screenshot "
        << (test::SaveScreenPng(Shown_, "decor_window.png") ? "decor_window.png" : "not written");
  }
  ASSERT_TRUE(Display_.FocusLargestWindow());
  Display_.Press("F5");
  ASSERT_TRUE(WaitForMode(designer, true));

  // The panel and the shape from the form's menu, each at the point clicked.
  ASSERT_TRUE(ChooseFromMenu(designer, panel, "Создать панель 1"));
  ASSERT_TRUE(WaitForPicture(
      "the new panel's grey", [&](const TScreenImage& i) {
        return Share(i, inside(panel), IsPanelGrey) > 0.8;
      }, designer, kStepLimit));
  ASSERT_TRUE(ChooseFromMenu(designer, shape, "Создать фигуру 1"));
  ASSERT_TRUE(WaitForPicture(
      "the new shape's grey figure", [&](const TScreenImage& i) {
        return Share(i, inside(shape), IsShapeGrey) > 0.9;
      }, designer, kStepLimit));
  // The label: the panel chosen, its menu; the label shows the panel's name above it.
  Display_.Click(panel.X + 20, panel.Y + 20);
  ASSERT_TRUE(ChooseFromMenu(designer, {panel.X + 20, panel.Y + 20}, "Создать метку"));
  ASSERT_TRUE(WaitForPicture(
      "the label's text above the panel", [&](const TScreenImage& i) {
        return Count(i, {label.X, label.Y, label.X + 120, label.Y + 19}, IsInk) > 30;
      }, designer, kStepLimit));

  // The new label has the keys: Enter opens its text in place, the typed text replaces it and
  // Enter keeps it. The label reads as the text typed (inside its selection frame).
  Display_.Press("Return");
  Display_.Type(kLabelText);
  Display_.Press("Return");
  const std::vector<int> typedInk =
      CaptionInk(kLabelText, Display_.Grab().At(label.X - 10, label.Y + 10));
  double labelDistance = 1;
  ASSERT_TRUE(WaitForPicture(
      "the label's text typed in place", [&](const TScreenImage& i) {
        const TScreenBox box{label.X + 2, label.Y + 3, label.X + 120, label.Y + 17};
        const std::vector<test::TTextLine> lines = test::ReadTextLines(i, box);
        labelDistance = lines.size() == 1 ? InkDistance(i, lines[0], box.Right, typedInk) : 1;
        return labelDistance < 0.35;
      }, designer, kStepLimit, [&](const TScreenImage&) {
        return "the label's ink differs from the text's by " + std::to_string(labelDistance);
      }));

  // The label is the one chosen (a click on it now would open its menu): Shift+clicks add the
  // panel and the shape; the panel dragged takes all three along, each once.
  Display_.ClickWith("Shift_L", panel.X + 20, panel.Y + 20);
  Display_.ClickWith("Shift_L", shape.X + 20, shape.Y + 20);
  // The added ones show the grey handles of a frame that is not the first.
  const auto handled = [](TPoint p) {
    return [p](const TScreenImage& i) {
      return Count(i, {p.X - 6, p.Y - 6, p.X + 6, p.Y + 6},
                   [](std::uint32_t c) { return c == 0xA0A0A0; }) >= 9;
    };
  };
  ASSERT_TRUE(WaitForPicture("the panel's frame", handled(panel), designer, kStepLimit));
  ASSERT_TRUE(WaitForPicture("the shape's frame", handled(shape), designer, kStepLimit));
  // From the panel: a press on the shape now would make a double click.
  Display_.Drag(panel.X + 20, panel.Y + 20, panel.X + 20 + by.X, panel.Y + 20 + by.Y);
  const auto dragged = [&](const TScreenImage& i) {
    return Share(i, inside(moved(shape)), IsShapeGrey) > 0.9 &&
           Share(i, inside(moved(panel)), IsPanelGrey) > 0.8 &&
           Count(i, labelBox(moved(label)), IsInk) > 30 &&
           Share(i, Box(shape, 40, 40), IsDesktop) > 0.99 &&
           Share(i, Box(panel, 40, 40), IsDesktop) > 0.99 &&
           Count(i, labelBox(label), IsInk) == 0;
  };
  const auto explainPlaces = [&](const TScreenImage& i) {
    return "ink where the label went: " + std::to_string(Count(i, labelBox(moved(label)), IsInk)) +
           ", where it was: " + std::to_string(Count(i, labelBox(label), IsInk)) +
           "; panel grey where it went: " + std::to_string(Share(i, inside(moved(panel)),
                                                                 IsPanelGrey)) +
           "; shape grey where it went: " + std::to_string(Share(i, inside(moved(shape)),
                                                                 IsShapeGrey));
  };
  ASSERT_TRUE(WaitForPicture("the three dragged together", dragged, designer, kStepLimit,
                             explainPlaces));

  // "Визуальные свойства" from the panel's menu: the colour of the background (the editor's
  // first tab, its colour button right of the palette picture) and the text's font (the tab
  // "Подпись", its button "Font / Шрифт").
  const TPoint panelNow = moved(panel);
  ASSERT_TRUE(
      ChooseFromMenu(designer, {panelNow.X + 20, panelNow.Y + 20}, "Визуальные свойства"));
  TScreenDialog editor;
  ASSERT_TRUE(WaitForScreen(
      "the visual-properties editor", [&](const std::vector<TScreenDialog>& d) {
        if (d.size() != 1) return false;
        editor = d.front();
        return true;
      }, designer, kStepLimit));
  Display_.Click(editor.Right - 100, editor.Top + 67);
  ASSERT_TRUE(ChooseRed(designer, editor));
  // The editor stands over the controls: its colour button shows the colour.
  ASSERT_TRUE(WaitForPicture(
      "the editor's colour button red", [&](const TScreenImage& i) {
        return Count(i, {editor.Right - 110, editor.Top + 62, editor.Right - 90, editor.Top + 72},
                     IsRed) > 150;
      }, designer, kStepLimit));
  Display_.Click(editor.Left + 128, editor.Top + 40);
  Display_.Click(editor.Right - 111, editor.Top + 64);
  ASSERT_TRUE(ChooseBigYellowFont(designer, editor));
  // The label's text in yellow, as tall as a size of 20 draws it (a size of 8 is under 10 rows).
  const auto bigYellowLabel = [&](const TScreenImage& i) {
    return Count(i, labelBox(moved(label)), IsYellow) > 80 &&
           RowsSpanned(i, labelBox(moved(label)), IsYellow) >= 13;
  };
  const auto explainLabel = [&](const TScreenImage& i) {
    return "yellow where the label is: " +
           std::to_string(Count(i, labelBox(moved(label)), IsYellow)) + " pixels in " +
           std::to_string(RowsSpanned(i, labelBox(moved(label)), IsYellow)) + " rows";
  };
  ASSERT_TRUE(WaitForPicture(
      "the font button's caption big and yellow", [&](const TScreenImage& i) {
        const TScreenBox box{editor.Left, editor.Top + 50, editor.Right, editor.Top + 80};
        return Count(i, box, IsYellow) > 80 && RowsSpanned(i, box, IsYellow) >= 13;
      }, designer, kStepLimit));
  Display_.Press("Escape");
  ASSERT_TRUE(WaitForScreen(
      "the editor closed by Esc", [](const std::vector<TScreenDialog>& d) { return d.empty(); },
      designer, kStepLimit));
  ASSERT_TRUE(WaitForPicture(
      "the panel red and the label's text big and yellow", [&](const TScreenImage& i) {
        return Share(i, inside(panelNow), IsRed) > 0.8 && bigYellowLabel(i);
      }, designer, kStepLimit, explainLabel));
  ASSERT_TRUE(Display_.FocusLargestWindow());
  Display_.Press("F5");
  ASSERT_TRUE(WaitForMode(designer, false));
  ASSERT_TRUE(Quit(designer));

  // The user's session: the quick button "Пользователь", the desktop chosen with Enter.
  TRunning& user = Start("korvalenta-user", test::kKorvalenta, {}, "run", SystemPath("run"));
  ASSERT_TRUE(LogInAsUser(user));
  ASSERT_TRUE(WaitForMode(user, false));
  const auto usersForm = [&](const TScreenImage& i) {
    return Share(i, inside(moved(panel)), IsRed) > 0.8 &&
           Share(i, inside(moved(shape)), IsShapeGrey) > 0.9 &&
           Count(i, Box(moved(shape), 6, 6), IsRed) >= 4 && bigYellowLabel(i) &&
           Share(i, Box(shape, 40, 40), IsDesktop) > 0.99 &&
           Share(i, Box(panel, 40, 40), IsDesktop) > 0.99;
  };
  EXPECT_TRUE(WaitForPicture(
      "the user's desktop with the red panel, the shape on red and the label's yellow text where "
      "they were dragged to", usersForm, user, kStepLimit,
      [&](const TScreenImage& i) { return explainPlaces(i) + "; " + explainLabel(i); }));
}

}  // namespace
}  // namespace kr
