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
#include "test_display.h"

namespace kr {
namespace {

using test::TScreenBox;
using test::TScreenDialog;
using test::TScreenImage;

struct TPoint {
  int X = 0, Y = 0;
};

int Red(std::uint32_t p) { return (p >> 16) & 0xFF; }
int Green(std::uint32_t p) { return (p >> 8) & 0xFF; }
int Blue(std::uint32_t p) { return p & 0xFF; }
bool IsInk(std::uint32_t p) { return Red(p) <= 100 && Green(p) <= 100 && Blue(p) <= 100; }
// The desktop's gradient behind the forms: a blue well above its red.
bool IsDesktop(std::uint32_t p) { return Blue(p) >= Red(p) + 40; }
bool IsPureRed(std::uint32_t p) { return p == 0xFF0000; }
// The design mode's grey of a new panel (its grid dots darker).
bool IsPanelGrey(std::uint32_t p) {
  return Red(p) >= 150 && std::abs(Red(p) - Blue(p)) <= 30 && std::abs(Red(p) - Green(p)) <= 30;
}

TScreenBox Clip(const TScreenImage& image, TScreenBox box) {
  box.Left = std::max(box.Left, 0);
  box.Top = std::max(box.Top, 0);
  box.Right = std::min(box.Right, image.Width - 1);
  box.Bottom = std::min(box.Bottom, image.Height - 1);
  return box;
}
int Count(const TScreenImage& image, TScreenBox box, const std::function<bool(std::uint32_t)>& is) {
  box = Clip(image, box);
  int count = 0;
  for (int y = box.Top; y <= box.Bottom; ++y) {
    for (int x = box.Left; x <= box.Right; ++x) count += is(image.At(x, y)) ? 1 : 0;
  }
  return count;
}
double Share(const TScreenImage& image, TScreenBox box,
             const std::function<bool(std::uint32_t)>& is) {
  const TScreenBox clipped = Clip(image, box);
  const int all = clipped.Width() * clipped.Height();
  return all > 0 ? static_cast<double>(Count(image, clipped, is)) / all : 0;
}
// The pixels of the kind in a row from a point rightwards, up to the first that is not.
int RunRight(const TScreenImage& image, TPoint from, const std::function<bool(std::uint32_t)>& is) {
  int x = from.X;
  while (x < image.Width && is(image.At(x, from.Y))) ++x;
  return x - from.X;
}

// The ink of a caption as a menu item draws it ("Tahoma", the default size, black on white): the
// ink pixels of each column, from the first column with ink.
std::vector<int> CaptionInk(const std::string& caption) {
  constexpr int kWidth = 400, kHeight = 40;
  plat::TBitmap bitmap(kWidth, kHeight);
  plat::TCanvas& canvas = bitmap.Canvas();
  canvas.Brush.Color = plat::clWhite;
  canvas.FillRect({0, 0, kWidth, kHeight});
  canvas.Font.SetName("Tahoma");
  canvas.Font.SetColor(plat::clBlack);
  canvas.TextOut(4, 4, caption);
  std::vector<int> columns(kWidth, 0);
  for (int y = 0; y < kHeight; ++y) {
    const std::uint8_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < kWidth; ++x) {
      const std::uint8_t* px = row + 4 * x;  // blue, green, red, alpha
      if (px[0] <= 100 && px[1] <= 100 && px[2] <= 100) ++columns[static_cast<std::size_t>(x)];
    }
  }
  const auto first = std::find_if(columns.begin(), columns.end(), [](int n) { return n > 0; });
  const auto last = std::find_if(columns.rbegin(), columns.rend(), [](int n) { return n > 0; });
  if (first == columns.end()) return {};
  return std::vector<int>(first, last.base());
}

// How far the ink of a screen line is from the caption's, relative to the caption's ink; the
// caption may start a little right of the line's first ink (the item's picture before it).
constexpr int kPictureSpan = 40;
double InkDistance(const TScreenImage& image, const test::TTextLine& line, int right,
                   const std::vector<int>& caption) {
  const int width = static_cast<int>(caption.size());
  std::vector<int> columns;
  for (int x = line.Left; x <= std::min(right, line.Left + kPictureSpan + width + 4); ++x) {
    int ink = 0;
    for (int y = line.Top; y <= line.Bottom; ++y) ink += IsInk(image.At(x, y)) ? 1 : 0;
    columns.push_back(ink);
  }
  double best = 1.0;
  for (int start = 0; start <= kPictureSpan; ++start) {
    const auto column = [&columns](int x) { return columns[static_cast<std::size_t>(x)]; };
    if (start >= static_cast<int>(columns.size()) || column(start) == 0 ||
        (start > 0 && column(start - 1) != 0)) {
      continue;
    }
    int total = 0, difference = 0;
    for (int i = 0; i < width + 4; ++i) {
      const std::size_t x = static_cast<std::size_t>(start + i);
      const int ink = x < columns.size() ? columns[x] : 0;
      const int wanted = i < width ? caption[static_cast<std::size_t>(i)] : 0;
      total += wanted;
      difference += std::abs(ink - wanted);
    }
    best = std::min(best, total > 0 ? static_cast<double>(difference) / total : 1.0);
  }
  return best;
}

class PropWindowTest : public test::WindowProgramTest {
 protected:
  // The property window's value column, from the frame's right edge: the drop-down arrow of the
  // first colour row and the up arrow of the spin edit of "Ширина" (the rows of "Визуальные",
  // "Изображение" and "Размер" as a label and a panel share them).
  static constexpr int kColourArrowFromRight = 50, kColourArrowFromTop = 113;
  static constexpr int kWidthUpFromRight = 30, kWidthUpFromTop = 289;
  static constexpr int kWidthClicks = 3;

  static bool FindTree(const TScreenImage& image, TScreenBox& tree) {
    const std::vector<TScreenBox> panels = test::FindWhitePanels(image, 150, 300);
    if (panels.empty()) return false;
    tree = panels.front();
    return true;
  }
  // The ink of the product grid right of the tree: the products' texts in run mode, none in
  // design mode.
  static int GridInk(const TScreenImage& image) {
    TScreenBox tree;
    if (!FindTree(image, tree)) return -1;
    return Count(image, {tree.Right + 20, tree.Top + 25, tree.Right + 600, tree.Bottom - 10},
                 IsInk);
  }
  // `windows`: how many windows may stand over the form (the property window stays open, and
  // shows that nothing is selected, when design mode ends).
  ::testing::AssertionResult WaitForMode(TRunning& client, bool design, std::size_t windows = 0) {
    return WaitForPicture(
        design ? "design mode after F5: the grid's rows empty"
               : "run mode after F5: the products in the grid",
        [design, windows](const TScreenImage& image) {
          const int ink = GridInk(image);
          return ink >= 0 && (design ? ink < 50 : ink > 500) &&
                 test::FindDialogs(image).size() == windows;
        },
        client, kStepLimit);
  }

  // The menu opened by a right click at the point: the white panel of its items that was not on
  // the screen before, and its item whose ink reads as the caption, clicked.
  ::testing::AssertionResult ChooseFromMenu(TRunning& client, TPoint at,
                                            const std::string& caption) {
    const std::vector<TScreenBox> before = test::FindWhitePanels(Display_.Grab(), 120, 150);
    auto isNew = [&before](const TScreenBox& box) {
      return std::none_of(before.begin(), before.end(), [&box](const TScreenBox& old) {
        return old.Left == box.Left && old.Top == box.Top && old.Right == box.Right &&
               old.Bottom == box.Bottom;
      });
    };
    const std::vector<int> ink = CaptionInk(caption);
    if (ink.empty()) return ::testing::AssertionFailure() << "the caption draws no ink";
    Display_.Click(at.X, at.Y, 3);
    TScreenBox menu;
    test::TTextLine best;
    double bestDistance = 1;
    auto found = WaitForPicture(
        "the design menu with the item \"" + plat::AnsiToUtf8(caption) + "\"",
        [&](const TScreenImage& image) {
          for (const TScreenBox& box : test::FindWhitePanels(image, 120, 150)) {
            if (!isNew(box)) continue;
            menu = box;
            bestDistance = 1;
            for (const test::TTextLine& line : test::ReadTextLines(image, box)) {
              const double distance = InkDistance(image, line, box.Right, ink);
              if (distance < bestDistance) {
                bestDistance = distance;
                best = line;
              }
            }
            return bestDistance < 0.35;
          }
          return false;
        },
        client, kStepLimit,
        [&](const TScreenImage&) {
          return "the nearest menu line to the caption's ink differs by " +
                 std::to_string(bestDistance);
        });
    if (!found) return found;
    Display_.Click(best.Left + 10, (best.Top + best.Bottom) / 2);
    return WaitForPicture(
        "the menu closed after the click on its item",
        [&](const TScreenImage& image) {
          const std::vector<TScreenBox> now = test::FindWhitePanels(image, 120, 150);
          return std::none_of(now.begin(), now.end(), [&](const TScreenBox& box) {
            return box.Left == menu.Left && box.Top == menu.Top && box.Right == menu.Right;
          });
        },
        client, kStepLimit);
  }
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
