// What the real-window tests read off the example's desktop: pixel kinds and counts over boxes of
// the screen, the ink of a caption as the program draws it matched against a line of the screen,
// and a fixture that finds the desktop's tree and grid, waits for design or run mode, chooses a
// design menu's item by its caption, finds a line of a list by its caption and a dialog's "Ок"
// by its tick, and puts a tool of the program on a tool bar before the program starts.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/registry/config_store.h"
#include "foundation/registry/registry.h"
#include "platform/codepage.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/canvas.h"
#include "runtime/client/toolbar_manager.h"
#include "runtime/session/client_session.h"
#include "screen_dialogs.h"
#include "stand_in_tool.h"
#include "support/build_paths.h"
#include "test_display.h"

namespace kr::test {

struct TScreenPoint {
  int X = 0, Y = 0;
};

inline int Red(std::uint32_t p) { return (p >> 16) & 0xFF; }
inline int Green(std::uint32_t p) { return (p >> 8) & 0xFF; }
inline int Blue(std::uint32_t p) { return p & 0xFF; }
// Ink as the screen reading counts it: no channel above 100.
inline bool IsInk(std::uint32_t p) { return Red(p) <= 100 && Green(p) <= 100 && Blue(p) <= 100; }
// The desktop's gradient behind the forms: a blue well above its red.
inline bool IsDesktop(std::uint32_t p) { return Blue(p) >= Red(p) + 40; }
inline bool IsPureRed(std::uint32_t p) { return p == 0xFF0000; }
// The words of a caption's ink as ReadTextLines counts them.
inline int InkWords(const std::vector<int>& ink) {
  int words = 0, blank = kWordGap;
  for (int column : ink) {
    if (column > 0 && blank >= kWordGap) ++words;
    blank = column > 0 ? 0 : blank + 1;
  }
  return words;
}

inline bool IsYellow(std::uint32_t p) {
  return Red(p) >= 200 && Green(p) >= 200 && Blue(p) <= 90;
}
// The shape's default colour inside its figure.
inline bool IsShapeGrey(std::uint32_t p) {
  return std::abs(Red(p) - 0x80) <= 8 && std::abs(Green(p) - 0x80) <= 8 &&
         std::abs(Blue(p) - 0x80) <= 8;
}
// The design mode's grey of a new panel (its grid dots darker).
inline bool IsPanelGrey(std::uint32_t p) {
  return Red(p) >= 150 && std::abs(Red(p) - Blue(p)) <= 30 && std::abs(Red(p) - Green(p)) <= 30;
}

inline TScreenBox Box(TScreenPoint at, int width, int height) {
  return {at.X, at.Y, at.X + width - 1, at.Y + height - 1};
}
inline TScreenBox Clip(const TScreenImage& image, TScreenBox box) {
  box.Left = std::max(box.Left, 0);
  box.Top = std::max(box.Top, 0);
  box.Right = std::min(box.Right, image.Width - 1);
  box.Bottom = std::min(box.Bottom, image.Height - 1);
  return box;
}
// The rows of the box that hold a pixel of the kind, first to last (0 when none).
inline int RowsSpanned(const TScreenImage& image, TScreenBox box,
                       const std::function<bool(std::uint32_t)>& is) {
  box = Clip(image, box);
  int first = -1, last = -1;
  for (int y = box.Top; y <= box.Bottom; ++y) {
    for (int x = box.Left; x <= box.Right; ++x) {
      if (!is(image.At(x, y))) continue;
      if (first < 0) first = y;
      last = y;
      break;
    }
  }
  return first < 0 ? 0 : last - first + 1;
}
inline int Count(const TScreenImage& image, TScreenBox box,
                 const std::function<bool(std::uint32_t)>& is) {
  box = Clip(image, box);
  int count = 0;
  for (int y = box.Top; y <= box.Bottom; ++y) {
    for (int x = box.Left; x <= box.Right; ++x) count += is(image.At(x, y)) ? 1 : 0;
  }
  return count;
}
// The share of the box's pixels that are of a kind, 0..1.
inline double Share(const TScreenImage& image, TScreenBox box,
             const std::function<bool(std::uint32_t)>& is) {
  const TScreenBox clipped = Clip(image, box);
  const int all = clipped.Width() * clipped.Height();
  return all > 0 ? static_cast<double>(Count(image, clipped, is)) / all : 0;
}
// The ink of a caption as a menu item or a label draws it ("Tahoma", the default size, black on
// the ground, a screen colour 0xRRGGBB: the ground decides which edge pixels read as ink): the
// ink pixels of each column, from the first column with ink.
inline std::vector<int> CaptionInk(const std::string& caption, std::uint32_t ground = 0xFFFFFF) {
  constexpr int kWidth = 400, kHeight = 40;
  plat::TBitmap bitmap(kWidth, kHeight);
  plat::TCanvas& canvas = bitmap.Canvas();
  canvas.Brush.Color = static_cast<plat::TColor>(Blue(ground) << 16 | Green(ground) << 8 |
                                                 Red(ground));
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

// How far the ink of a line of the screen is from the caption's: the difference of the columns'
// ink counts over the caption's width and a little more, relative to the caption's ink. The
// caption may start a little right of the line's first ink (a dark picture before it): the
// nearest start within kPictureSpan columns counts.
inline constexpr int kPictureSpan = 40;
inline double InkDistance(const TScreenImage& image, const TTextLine& line, int right,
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
      continue;  // the caption starts where a run of ink starts
    }
    int total = 0, difference = 0;
    for (int i = 0; i < width + 4; ++i) {
      const std::size_t x = static_cast<std::size_t>(start + i);
      const int ink = x < columns.size() ? columns[x] : 0;
      const int wanted = i < width ? caption[static_cast<std::size_t>(i)] : 0;
      total += wanted;
      difference += std::abs(ink - wanted);
    }
    const double distance = total > 0 ? static_cast<double>(difference) / total : 1.0;
    best = std::min(best, distance);
  }
  return best;
}

// The green of the tick on a dialog's "Ок" or "Да" button and of a tool bar's "add" cross.
inline bool IsToolGreen(std::uint32_t p) {
  return Green(p) >= 120 && Red(p) < 100 && Blue(p) < 100 && Green(p) - Red(p) >= 60;
}

// The highlight of a chosen list item.
inline bool IsListHighlight(std::uint32_t p) { return Blue(p) >= 180 && Red(p) <= 120; }

// The chosen item of a list without the focus: a band of neutral grey (a light gradient).
inline bool IsListGreyHighlight(std::uint32_t p) {
  return Red(p) == Green(p) && Green(p) == Blue(p) && Red(p) >= 170 && Red(p) <= 225;
}

// The items a list shows: the bands of rows with text ink or the highlight (blue with the
// focus, grey without it), parted by rows of neither, as their first and last rows. A band of
// one or two rows is a stray pixel or a border line, not an item.
inline std::vector<std::pair<int, int>> ListItems(const TScreenImage& image,
                                                  const TScreenBox& list) {
  std::vector<std::pair<int, int>> items;
  bool inBand = false;
  const auto flush = [&items] {
    if (!items.empty() && items.back().second - items.back().first < 2) items.pop_back();
  };
  for (int y = list.Top; y <= list.Bottom; ++y) {
    const TScreenBox line{list.Left, y, list.Right, y};
    const bool row = Count(image, line, IsInk) > 0 ||
                     Count(image, line, IsListHighlight) > list.Width() / 2 ||
                     Count(image, line, IsListGreyHighlight) > list.Width() / 2;
    if (row && !inBand) items.emplace_back(y, y);
    if (row) items.back().second = y;
    if (!row && inBand) flush();
    inBand = row;
  }
  if (inBand) flush();
  return items;
}

// Whether two pictures show the same in the box.
inline bool SameBox(const TScreenImage& a, const TScreenImage& b, const TScreenBox& box) {
  for (int y = box.Top; y <= box.Bottom; ++y) {
    for (int x = box.Left; x <= box.Right; ++x) {
      if (a.At(x, y) != b.At(x, y)) return false;
    }
  }
  return true;
}
// The box lies inside the dialog's frame.
inline bool Inside(const TScreenBox& box, const TScreenDialog& dialog) {
  return box.Left > dialog.Left && box.Right < dialog.Right && box.Top > dialog.Top &&
         box.Bottom < dialog.Bottom;
}

// The example's desktop in the real window.
class DesktopWindowTest : public WindowProgramTest {
 protected:
  using TPoint = TScreenPoint;

  // The "Ок" button of a dialog (or "Да" of a question): its green tick in the dialog's lowest
  // band; a click right of the tick, on the button's caption.
  static bool FindOkButton(const TScreenImage& image, const TScreenDialog& dialog, TPoint& at) {
    for (int x = dialog.Left; x <= dialog.Right; ++x) {
      for (int y = dialog.Bottom - 40; y <= dialog.Bottom - 5; ++y) {
        if (IsToolGreen(image.At(x, y))) {
          at = {x + 30, y};
          return true;
        }
      }
    }
    return false;
  }

  static bool FindTree(const TScreenImage& image, TScreenBox& tree) {
    const std::vector<TScreenBox> panels = FindWhitePanels(image, 150, 300);
    if (panels.empty()) return false;
    tree = panels.front();
    return true;
  }
  // The ink of the product grid's names and prices right of the tree: the products' texts in
  // run mode, none in design mode (the grid's buttons and what a test placed under the grid
  // lie below its white).
  static int GridInk(const TScreenImage& image) {
    TScreenBox tree;
    if (!FindTree(image, tree)) return -1;
    return Count(image,
                 {tree.Right + 20, tree.Top + 25, tree.Right + 300, GridBottom(image, tree) - 4},
                 IsInk);
  }
  // The lowest row inside the grid right of the tree (the tree's when no grid is found): below
  // it stand the grid's buttons and what a test placed under the grid. Read down the grid's
  // left part to its lower frame, a grey line with the desktop under it: the grid's white is
  // no guide, its rows' lines part it once it has rows, and a chosen row's highlight is as blue
  // as the desktop.
  static int GridBottom(const TScreenImage& image, const TScreenBox& tree) {
    const auto isFrame = [](std::uint32_t p) {
      return Red(p) == Green(p) && Green(p) == Blue(p) && Red(p) >= 0x60 && Red(p) <= 0xA0;
    };
    const int x = tree.Right + 20;
    if (x >= image.Width) return tree.Bottom;
    for (int y = tree.Top + 25; y < std::min(tree.Bottom, image.Height - 1); ++y) {
      if (isFrame(image.At(x, y)) && IsDesktop(image.At(x, y + 1))) return y - 1;
    }
    return tree.Bottom;
  }
  // A folder made from app/default as start.sh makes it, its data start, and the program with
  // the designer logged in by the quick button on the example's desktop in run mode; `tree` is
  // the desktop's category tree. A tool's GUID given puts the tool on a tool bar at the top.
  void StartDesignerOnTheExample(TRunning*& designer, TScreenBox& tree,
                                 const std::string& topTool = {}) {
    MakeDataFolder("run", test::kDefaultDataFolder);
    ASSERT_NO_FATAL_FAILURE(DataStart("run"));
    if (!topTool.empty()) {
      ASSERT_NO_FATAL_FAILURE(PlaceToolOnTopBar("run", topTool, "Сеанс"));
    }
    designer = &Start("korvalenta", test::kKorvalenta, {}, "run", SystemPath("run"));
    ASSERT_TRUE(LogInAsDesigner(*designer));
    ASSERT_TRUE(WaitForMode(*designer, false));
    ASSERT_TRUE(FindTree(Shown_, tree));
  }
  // The desktop fills the window, so a test that places something on it first makes room as a
  // designer does: in design mode the grid is chosen and its lower edge dragged up by the
  // middle handle, and leaving design mode saves the desktop. `band` gets the free desktop
  // between the grid and its buttons (its full width, kRoomUnderGrid high less the edges).
  static constexpr int kRoomUnderGrid = 240;
  void MakeRoomUnderGrid(TRunning& designer, const TScreenBox& tree, TScreenBox& band) {
    ASSERT_TRUE(Display_.FocusLargestWindow());
    Display_.Press("F5");
    ASSERT_TRUE(WaitForMode(designer, true));
    TScreenBox grid;
    for (const TScreenBox& panel : FindWhitePanels(Shown_, 150, 100)) {
      if (panel.Left > tree.Right) {
        grid = panel;
        break;
      }
    }
    ASSERT_GT(grid.Right, grid.Left) << "no grid right of the tree";
    const int middle = (grid.Left + grid.Right) / 2;
    const auto isHandle = [](std::uint32_t c) { return c == 0x00FF00; };
    // The handle below the grid's middle, once the click has chosen the grid.
    const TScreenBox below{middle - 20, grid.Bottom - 8, middle + 20, grid.Bottom + 12};
    Display_.Click(middle, (grid.Top + grid.Bottom) / 2);
    ASSERT_TRUE(WaitForPicture(
        "the grid chosen: its handle under its middle",
        [&](const TScreenImage& i) { return Count(i, below, isHandle) >= 9; }, designer,
        kStepLimit));
    int sumY = 0, handle = 0;
    for (int y = below.Top; y <= below.Bottom; ++y) {
      for (int x = below.Left; x <= below.Right; ++x) {
        if (!isHandle(Shown_.At(x, y))) continue;
        sumY += y;
        ++handle;
      }
    }
    const int handleY = sumY / handle;
    Display_.Drag(middle, handleY, middle, handleY - kRoomUnderGrid, 20);
    band = {grid.Left, grid.Bottom - kRoomUnderGrid + 12, grid.Right, grid.Bottom - 4};
    ASSERT_TRUE(WaitForPicture(
        "the grid's lower edge dragged up",
        [&](const TScreenImage& i) {
          return Share(i, {band.Left + 20, band.Top + 10, band.Right - 20, band.Bottom},
                       IsDesktop) > 0.99;
        },
        designer, kStepLimit));
    Display_.Press("F5");
    ASSERT_TRUE(WaitForMode(designer, false));
    // The keyboard back to the tree, on the category chosen already, as at the start: the
    // grid's current row shows as before.
    Display_.Click(tree.Left + 50, tree.Top + 11);
    ASSERT_GT(Share(Shown_, band, IsDesktop), 0.99)
        << "the room under the grid is not free; screenshot "
        << (SaveScreenPng(Shown_, "room_under_grid.png") ? "room_under_grid.png" : "not written");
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
                 FindDialogs(image).size() == windows;
        },
        client, kStepLimit);
  }

  // The line of the combo box's edit reads as the text.
  static bool ComboShows(const TScreenImage& image, const TScreenBox& combo,
                         const std::string& text) {
    const std::vector<int> ink = CaptionInk(text);
    for (const TTextLine& line : ReadTextLines(image, combo)) {
      if (InkDistance(image, line, combo.Right, ink) < 0.25) return true;
    }
    return false;
  }

  // The line of the caption among the lines read in the white panels of a part of the screen.
  // Panels smaller than the least width and height are passed over.
  static bool FindLine(const TScreenImage& image, const TScreenBox& part,
                       const std::string& caption, TTextLine& found, int minWidth = 60,
                       int minHeight = 40) {
    const std::vector<int> ink = CaptionInk(caption);
    for (const TScreenBox& box : FindWhitePanels(image, minWidth, minHeight)) {
      if (box.Left < part.Left || box.Right > part.Right || box.Top < part.Top ||
          box.Bottom > part.Bottom) {
        continue;
      }
      for (const TTextLine& line : ReadTextLines(image, box)) {
        if (InkDistance(image, line, box.Right, ink) < 0.3) {
          found = line;
          return true;
        }
      }
    }
    return false;
  }

  // The menu opened by a right click at the point: the white panel of its items that was not on
  // the screen before, and its item whose ink reads as the caption, clicked. A short menu or a
  // drop-down list opened by a left click is read the same way with the button and the height
  // (and for a narrow one the width) of its white panel given.
  ::testing::AssertionResult ChooseFromMenu(TRunning& client, TPoint at,
                                            const std::string& caption, unsigned button = 3,
                                            int menuHeight = 150, int menuWidth = 120) {
    const std::vector<TScreenBox> before =
        FindWhitePanels(Display_.Grab(), menuWidth, menuHeight);
    auto isNew = [&before](const TScreenBox& box) {
      return std::none_of(before.begin(), before.end(), [&box](const TScreenBox& old) {
        return old.Left == box.Left && old.Top == box.Top && old.Right == box.Right &&
               old.Bottom == box.Bottom;
      });
    };
    const std::vector<int> ink = CaptionInk(caption);
    if (ink.empty()) return ::testing::AssertionFailure() << "the caption draws no ink";
    Display_.Click(at.X, at.Y, button);
    TScreenBox menu;
    TTextLine best;
    double bestDistance = 1;
    auto found = WaitForPicture(
        "the design menu with the item \"" + plat::AnsiToUtf8(caption) + "\"",
        [&](const TScreenImage& image) {
          // A list under the click may change its white too, and a long menu goes on in columns
          // side by side: the best line of all the new panels.
          bestDistance = 1;
          for (const TScreenBox& box : FindWhitePanels(image, menuWidth, menuHeight)) {
            if (!isNew(box)) continue;
            for (const TTextLine& line : ReadTextLines(image, box)) {
              const double distance = InkDistance(image, line, box.Right, ink);
              if (distance < bestDistance) {
                bestDistance = distance;
                best = line;
                menu = box;
              }
            }
          }
          return bestDistance < 0.35;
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
          const std::vector<TScreenBox> now = FindWhitePanels(image, menuWidth, menuHeight);
          return std::none_of(now.begin(), now.end(), [&](const TScreenBox& box) {
            return box.Left == menu.Left && box.Top == menu.Top && box.Right == menu.Right;
          });
        },
        client, kStepLimit);
  }

  ::testing::AssertionResult WaitForLine(TRunning& client, const TScreenBox& part,
                                         const std::string& caption, TTextLine& line) {
    return WaitForPicture(
        "the line \"" + plat::AnsiToUtf8(caption) + "\"",
        [&](const TScreenImage& i) { return FindLine(i, part, caption, line); }, client,
        kStepLimit);
  }
  ::testing::AssertionResult ClickLine(TRunning& client, const TScreenBox& part,
                                       const std::string& caption) {
    TTextLine line;
    auto shown = WaitForLine(client, part, caption, line);
    if (!shown) return shown;
    Display_.Click(line.Left + 10, (line.Top + line.Bottom) / 2);
    return ::testing::AssertionSuccess();
  }

  // A dialog over another one (whose title bar greys then: it may not read as a dialog).
  ::testing::AssertionResult WaitForOtherDialog(const std::string& what, TRunning& designer,
                                                const TScreenDialog& under,
                                                TScreenDialog& other) {
    return WaitForScreen(
        what,
        [&](const std::vector<TScreenDialog>& d) {
          for (const TScreenDialog& one : d) {
            if (one.Left != under.Left || one.Top != under.Top) {
              other = one;
              return true;
            }
          }
          return false;
        },
        designer, kStepLimit);
  }
  // The dialogs on the screen other than `other` (by its frame's place).
  static std::vector<TScreenDialog> DialogsBesides(const std::vector<TScreenDialog>& dialogs,
                                                   const TScreenDialog* other) {
    std::vector<TScreenDialog> rest;
    for (const TScreenDialog& d : dialogs) {
      if (!other || d.Left != other->Left || d.Top != other->Top) rest.push_back(d);
    }
    return rest;
  }
  // The font dialog over the editor of "Визуальные свойства": size 20 typed, "Жёлтый" (the
  // twelfth colour, below black) chosen in the colour list with the arrow keys, then "Ок".
  ::testing::AssertionResult ChooseBigYellowFont(TRunning& client, const TScreenDialog& editor) {
    TScreenDialog font;
    auto shown = WaitForScreen(
        "the font dialog",
        [&](const std::vector<TScreenDialog>& d) {
          const std::vector<TScreenDialog> rest = DialogsBesides(d, &editor);
          if (rest.size() != 1) return false;
          font = rest.front();
          return true;
        },
        client, kStepLimit);
    if (!shown) return shown;
    // The layout of the dialog: the size's field under "Размер", the colour list under
    // "Видоизменение".
    Display_.Click(font.Left + 165, font.Top + 112);
    Display_.PressWith("Control_L", "a");
    Display_.Type("20");
    Display_.Click(font.Left + 145, font.Top + 194);
    for (int i = 0; i < 11; ++i) Display_.Press("Down");
    Display_.Press("Return");
    // The sample shows the text yellow.
    auto sample = WaitForPicture(
        "the font dialog's sample in yellow",
        [&](const TScreenImage& image) {
          return Count(image, {font.Left, font.Top, font.Right, font.Bottom}, IsYellow) > 50;
        },
        client, kStepLimit);
    if (!sample) return sample;
    TPoint ok;
    if (!FindOkButton(Shown_, font, ok)) {
      return ::testing::AssertionFailure() << "no green tick of the button OK on the font dialog";
    }
    Display_.Click(ok.X, ok.Y);
    return WaitForScreen(
        "the font dialog closed by its button OK",
        [&](const std::vector<TScreenDialog>& d) { return DialogsBesides(d, &editor).empty(); },
        client, kStepLimit);
  }

  // F11: the property window, the one dialog on the screen besides `other` (when given).
  ::testing::AssertionResult OpenPropertyWindow(TRunning& designer, TScreenDialog& window,
                                                const TScreenDialog* other = nullptr) {
    if (!Display_.FocusLargestWindow()) return ::testing::AssertionFailure() << "no window";
    Display_.Press("F11");
    return WaitForScreen(
        "the property window after F11",
        [&](const std::vector<TScreenDialog>& d) {
          const std::vector<TScreenDialog> rest = DialogsBesides(d, other);
          if (rest.size() != 1) return false;
          window = rest.front();
          return true;
        },
        designer, kStepLimit);
  }

  // The width of the chosen entity whose middle row lies in the rows of the box, from its
  // frame: the distance of the green handles at its left and right edge (the first chosen
  // entity's).
  static int FrameWidth(const TScreenImage& image, TScreenBox rows) {
    const auto isHandle = [](std::uint32_t c) { return c == 0x00FF00; };
    rows = Clip(image, rows);
    for (int y = rows.Top; y <= rows.Bottom; ++y) {
      int first = -1, last = -1;
      for (int x = rows.Left; x <= rows.Right; ++x) {
        if (!isHandle(image.At(x, y))) continue;
        if (first < 0) first = x;
        if (x == 0 || !isHandle(image.At(x - 1, y))) last = x;
      }
      if (first >= 0 && last - first > 20) return last - first;
    }
    return -1;
  }

  // The white list of the snapshot list dialog: every white band strictly inside the dialog, with
  // the chosen item's band above the white; false when the dialog shows none.
  static bool FindUndoList(const TScreenImage& image, const TScreenDialog& dialog,
                           TScreenBox& list) {
    // Its items' stripes part the white: the list spans every white band in the dialog.
    bool any = false;
    for (const TScreenBox& b : FindWhitePanels(image, 100, 15)) {
      if (b.Left <= dialog.Left || b.Right >= dialog.Right || b.Top <= dialog.Top ||
          b.Bottom >= dialog.Bottom) {
        continue;
      }
      if (!any) list = b;
      list = {std::min(list.Left, b.Left), std::min(list.Top, b.Top), std::max(list.Right, b.Right),
              std::max(list.Bottom, b.Bottom)};
      any = true;
    }
    if (!any) return false;
    while (list.Top > dialog.Top &&
           Count(image, {list.Left, list.Top - 1, list.Right, list.Top - 1}, IsListHighlight) >
               list.Width() / 2) {
      --list.Top;
    }
    return true;
  }

  // Ctrl+U in design mode: the snapshot list ("Список отмены") beside the form, its frame and
  // its white list (with the chosen item's band above the white). The list is taken once the
  // dialog is painted through: the same frame, list box and number of items (at least one) in
  // two reads in a row. A loaded machine shows the frame before the list inside it is painted: a
  // box read then is cut short (later items fall outside it) and an item count read then is
  // short of what the list holds.
  ::testing::AssertionResult OpenUndoList(TRunning& designer, TScreenDialog& dialog,
                                          TScreenBox& list) {
    Display_.PressWith("Control_L", "u");
    struct TRead {
      TScreenDialog Dialog;
      TScreenBox List;
      std::size_t Items = 0;
    };
    std::optional<TRead> last;
    std::string seen = "no dialog";
    return WaitForPicture(
        "the snapshot list after Ctrl+U",
        [&](const TScreenImage& image) {
          // Its white list reads as a second, inner dialog too: the outer frame is the first.
          const std::vector<TScreenDialog> dialogs = FindDialogs(image);
          TScreenBox box;
          const std::size_t items =
              !dialogs.empty() && FindUndoList(image, dialogs.front(), box)
                  ? ListItems(image, box).size()
                  : 0;
          if (items == 0) {
            seen = dialogs.empty() ? "no dialog" : "a dialog without a list item";
            last.reset();
            return false;
          }
          const TScreenDialog& d = dialogs.front();
          const bool same = last && last->Dialog.Left == d.Left && last->Dialog.Top == d.Top &&
                            last->Dialog.Right == d.Right && last->Dialog.Bottom == d.Bottom &&
                            last->List.Left == box.Left && last->List.Top == box.Top &&
                            last->List.Right == box.Right && last->List.Bottom == box.Bottom &&
                            last->Items == items;
          last = TRead{d, box, items};
          dialog = d;
          list = box;
          seen = "the list at (" + std::to_string(box.Left) + ", " + std::to_string(box.Top) +
                 ") - (" + std::to_string(box.Right) + ", " + std::to_string(box.Bottom) + ")";
          return same;
        },
        designer, kStepLimit, [&](const TScreenImage&) { return seen; });
  }

  // Waits for the snapshot list to show the number of items (the undo timer's snapshot, taken
  // within five seconds of an edit).
  ::testing::AssertionResult WaitForItems(TRunning& designer, const TScreenBox& list, int items,
                                          const std::string& after) {
    // The count must hold in two reads in a row: a menu closing over the list or an item
    // repainting with the focus leaving it can read as one item more for a moment.
    int shown = 0, before = -1;
    return WaitForPicture(
        std::to_string(items) + " snapshots in the list after " + after,
        [&](const TScreenImage& i) {
          shown = static_cast<int>(ListItems(i, list).size());
          const bool held = shown == items && before == items;
          before = shown;
          return held;
        },
        designer, kStepLimit,
        [&](const TScreenImage& i) {
          std::string bands;
          for (const auto& [top, bottom] : ListItems(i, list)) {
            bands += " " + std::to_string(top) + "-" + std::to_string(bottom);
          }
          return "the list shows " + std::to_string(shown) + " (rows" + bands + ")";
        });
  }

  // A tool bar docked at the top of the session's window with the tool of the GUID on it: the
  // session's stored tool bars, written into the folder's registry before the program starts.
  void PlaceToolOnTopBar(const std::string& folder, const std::string& guid,
                         const std::string& caption) {
    ASSERT_TRUE(OpenRegistryFile(Path(folder + "/kr.krr"), 0));
    {
      TSCToolbarManager manager;
      TStandInTool tool(guid);
      manager.AddTool(&tool);
      TSCToolbar* bar = manager.AddToolbar(std::make_unique<TSCToolbar>());
      bar->SetCaption(caption);
      bar->SetHostName(kDockHostTopName);
      new TToolLink(&tool, bar);  // the tool bar's
      TConfigStore(kSessionLayoutStore).WriteCell(kLayoutToolbars, manager.SaveToRecord());
    }
    CloseRegistryFile();
  }
};

}  // namespace kr::test
