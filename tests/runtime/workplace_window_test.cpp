// The working place a designer arranges in the real window, and the window switching. A folder
// made as start.sh makes it; the designer's login by its quick button opens the example's desktop
// in run mode.
// - Kept for the next start: a right click on the desktop offers "Настройка"; its dialog's
//   "Загрузить" opens the file chooser, where the path of a picture (orange left, green right) is
//   typed; "Ок" (Ctrl+Enter) covers the desktop with it. Ctrl+Alt+O opens "Настройки программы",
//   which is widened by its frame so that the tools' captions show whole; on "Панели
//   инструментов" the green "+" beside the tool bars' combo box makes a tool bar ("Mine", typed
//   in "Свойства тулбара"), and the separator and "Редактор свойств" (the property window's tool)
//   go onto it from "[Без категории]" with Enter. "Ок" leaves the new tool bar floating in the
//   middle of the desktop. After Ctrl+Q the session's stored layout holds the tool bar and the
//   picture; a new start shows both again where they were.
// - Switching: F11 opens the property window and Ctrl+Alt+O the options dialog over it. With Ctrl
//   held, Tab shows the list of the open forms, the property window chosen; releasing Ctrl brings
//   the property window up, and Ctrl+Tab the options dialog again.
// Everything on the screen is read off its pixels: lines by the ink of their captions, windows by
// their title bars (only the active one is blue) and frames, the picture by its colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "designer/properties/prop_editor_plugin.h"
#include "desktop_screen.h"
#include "foundation/registry/config_store.h"
#include "foundation/registry/registry.h"
#include "platform/codepage.h"
#include "runtime/client/toolbar_manager.h"
#include "runtime/session/client_session.h"
#include "runtime/session/login_dialogs.h"
#include "screen_dialogs.h"
#include "stand_in_tool.h"
#include "support/build_paths.h"
#include "test_display.h"
#include "ui/controls/desktop_painter.h"
#include "ui/images/image.h"

namespace kr {
namespace {

using namespace test;  // the desktop's pixels and the fixture
using TPoint = TScreenPoint;

// The two halves of the desktop's picture and their colours on the screen.
constexpr std::uint32_t kPictureOrange = 0xE69628, kPictureGreen = 0x3CAA5A;
constexpr int kPictureWidth = 160, kPictureHeight = 100;
bool IsPictureOrange(std::uint32_t p) {
  return Red(p) >= 200 && Green(p) >= 120 && Green(p) <= 180 && Blue(p) <= 80;
}
bool IsPictureGreen(std::uint32_t p) {
  return Red(p) <= 100 && Green(p) >= 140 && Blue(p) >= 60 && Blue(p) <= 130;
}
// The grey behind the picture in the settings dialog's picture panel.
bool IsPictureGround(std::uint32_t p) { return p == 0xA8A8A8; }
// The green of the "+" that adds a tool bar.
bool IsAddGreen(std::uint32_t p) { return Green(p) >= 110 && Red(p) <= 90 && Blue(p) <= 90; }
// A button's face, the ground of its caption.
constexpr std::uint32_t kButtonFace = 0xE7E7E7;

constexpr const char* kToolbarName = "Mine";
constexpr const char* kNoCategory = "[Без категории]";
constexpr const char* kSeparator = "——— Разделитель ———";

// The bounding box of the pixels that differ between two pictures within a part of the screen;
// an empty box (Right < Left) when none does.
TScreenBox Difference(const TScreenImage& a, const TScreenImage& b, TScreenBox part) {
  part = Clip(a, part);
  TScreenBox found{part.Right + 1, part.Bottom + 1, part.Left - 1, part.Top - 1};
  for (int y = part.Top; y <= part.Bottom; ++y) {
    for (int x = part.Left; x <= part.Right; ++x) {
      if (a.At(x, y) == b.At(x, y)) continue;
      found.Left = std::min(found.Left, x);
      found.Top = std::min(found.Top, y);
      found.Right = std::max(found.Right, x);
      found.Bottom = std::max(found.Bottom, y);
    }
  }
  return found;
}

std::string Describe(const TScreenBox& box) {
  if (box.Right < box.Left) return "nothing";
  return std::to_string(box.Width()) + "x" + std::to_string(box.Height()) + " at (" +
         std::to_string(box.Left) + ", " + std::to_string(box.Top) + ")";
}

class WorkplaceWindowTest : public DesktopWindowTest {
 protected:
  // How far the options dialog is widened by its frame.
  static constexpr int kWiden = 320;

  // The line of a box that reads as the caption (drawn on the ground given). A tree's line
  // may have its expander's box and a picture before the caption.
  static bool LineIn(const TScreenImage& image, const TScreenBox& box, const std::string& caption,
                     TTextLine& found, std::uint32_t ground = 0xFFFFFF) {
    const std::vector<int> ink = CaptionInk(caption, ground);
    for (const TTextLine& line : ReadTextLines(image, box)) {
      for (int shift : {0, kPictureSpan}) {
        TTextLine from = line;
        from.Left += shift;
        if (InkDistance(image, from, box.Right, ink) < 0.3) {
          found = line;
          return true;
        }
      }
    }
    return false;
  }
  static bool ShowsLine(const TScreenImage& image, const TScreenBox& box,
                        const std::string& caption) {
    TTextLine line;
    return LineIn(image, box, caption, line);
  }
  static void ClickAt(TTestDisplay& display, const TTextLine& line) {
    display.Click(line.Left + 10, (line.Top + line.Bottom) / 2);
  }
  // The bounding box of the pixels of a kind in a part of the screen; empty when none. With a
  // block size, only pixels of blocks of the kind that large count (not lines and glyphs).
  static TScreenBox Extent(const TScreenImage& image, TScreenBox part,
                           bool (*is)(std::uint32_t), int block = 1) {
    part = Clip(image, part);
    TScreenBox found{part.Right + 1, part.Bottom + 1, part.Left - 1, part.Top - 1};
    const int step = block - 1;
    for (int y = part.Top; y + step <= part.Bottom; ++y) {
      for (int x = part.Left; x + step <= part.Right; ++x) {
        if (!is(image.At(x, y)) || !is(image.At(x + step, y)) || !is(image.At(x, y + step)) ||
            !is(image.At(x + step, y + step))) {
          continue;
        }
        found.Left = std::min(found.Left, x);
        found.Top = std::min(found.Top, y);
        found.Right = std::max(found.Right, x + step);
        found.Bottom = std::max(found.Bottom, y + step);
      }
    }
    return found;
  }

  // The picture file: its left half orange, its right half green.
  std::string WritePicture() {
    TScreenImage picture;
    picture.Width = kPictureWidth;
    picture.Height = kPictureHeight;
    picture.Pixels.resize(static_cast<std::size_t>(kPictureWidth) * kPictureHeight);
    for (int y = 0; y < kPictureHeight; ++y) {
      for (int x = 0; x < kPictureWidth; ++x) {
        picture.Pixels[static_cast<std::size_t>(y) * kPictureWidth + x] =
            x < kPictureWidth / 2 ? kPictureOrange : kPictureGreen;
      }
    }
    EXPECT_TRUE(SaveScreenPng(picture, SystemPath("desktop.png").string()));
    return SystemPath("desktop.png").string();
  }

  // Points of the free desktop in the room made under the grid: at its left (the picture's
  // left half covers it; the greeting's note stands farther left for a while) and at its right
  // (the picture's right half).
  void FindFreeDesktop(TRunning& designer) {
    TScreenBox tree, room;
    ASSERT_TRUE(FindTree(Shown_, tree));
    ASSERT_NO_FATAL_FAILURE(MakeRoomUnderGrid(designer, tree, room));
    const TScreenImage& image = Shown_;
    Left_ = {room.Left + 80, room.Top + 50};
    Right_ = {room.Right - 150, room.Top + 50};
    for (TPoint p : {Left_, Right_}) {
      ASSERT_GT(Share(image, Box(p, 40, 40), IsDesktop), 0.99)
          << "the desktop is not free at (" << p.X << ", " << p.Y << ")";
    }
  }
  bool ShowsPictureOnDesktop(const TScreenImage& image) const {
    return Share(image, Box(Left_, 40, 40), IsPictureOrange) > 0.95 &&
           Share(image, Box(Right_, 40, 40), IsPictureGreen) > 0.95;
  }

  // The right click on the desktop, "Настройка", "Загрузить", the path typed into the file
  // chooser, and the picture shown in the dialog; Ctrl+Enter for "Ок".
  void SetDesktopPicture(TRunning& designer, const std::string& path) {
    ASSERT_TRUE(ChooseFromMenu(designer, {Right_.X + 20, Right_.Y + 20}, "Настройка", 3, 20, 60));
    TScreenDialog settings;
    ASSERT_TRUE(WaitForScreen(
        "the desktop's settings after \"Настройка\"",
        [&](const std::vector<TScreenDialog>& d) {
          if (d.size() != 1) return false;
          settings = d.front();
          return true;
        },
        designer, kStepLimit));
    // The picture panel's grey (the buttons' shadow lines have it too), and right of it the
    // column of its buttons.
    const TScreenBox picture =
        Extent(Shown_, {settings.Left, settings.Top, settings.Right, settings.Bottom},
               IsPictureGround, 12);
    ASSERT_GE(picture.Width(), 100) << "the picture panel is " << Describe(picture);
    ASSERT_GE(picture.Height(), 75) << "the picture panel is " << Describe(picture);
    const TScreenBox buttons{picture.Right + 3, picture.Top - 4, settings.Right - 4,
                             picture.Bottom};
    TTextLine load;
    ASSERT_TRUE(LineIn(Shown_, buttons, "Загрузить", load, kButtonFace))
        << "no button \"Загрузить\" right of the picture";
    Display_.Click(load.Left + 10, (load.Top + load.Bottom) / 2);
    ASSERT_TRUE(WaitForScreen(
        "the file chooser \"Укажите картинку рабочего стола\"",
        [&](const std::vector<TScreenDialog>& d) {
          return d.size() == 1 &&
                 (d.front().Left != settings.Left || d.front().Top != settings.Top);
        },
        designer, kStepLimit));
    // The chooser's name edit has the focus; Enter takes the typed path.
    Display_.Type(path);
    Display_.Press("Return");
    ASSERT_TRUE(WaitForPicture(
        "the picture in the settings' picture panel",
        [&](const TScreenImage& i) {
          return Seen_.size() == 1 && Seen_.front().Left == settings.Left &&
                 Count(i, picture, IsPictureOrange) > 500 &&
                 Count(i, picture, IsPictureGreen) > 500;
        },
        designer, kStepLimit));
    Display_.PressWith("Control_L", "Return");
    ASSERT_TRUE(WaitForPicture(
        "the desktop covered by the picture after \"Ок\"",
        [&](const TScreenImage& i) { return Seen_.empty() && ShowsPictureOnDesktop(i); },
        designer, kStepLimit));
  }

  // Ctrl+Alt+O: the options dialog, the one window with a blue title bar.
  ::testing::AssertionResult OpenOptions(TRunning& designer, TScreenDialog& options) {
    if (!Display_.FocusLargestWindow()) return ::testing::AssertionFailure() << "no window";
    Display_.PressWithBoth("Control_L", "Alt_L", "o");
    return WaitForScreen(
        "the options dialog after Ctrl+Alt+O",
        [&](const std::vector<TScreenDialog>& d) {
          if (d.size() != 1) return false;
          options = d.front();
          return true;
        },
        designer, kStepLimit);
  }

  TPoint Left_, Right_;  // free desktop, see FindFreeDesktop
};

TEST_F(WorkplaceWindowTest, ToolBarAndDesktopPictureMadeInTheWindowAreFoundAgainAfterARestart) {
  const std::string picturePath = WritePicture();
  MakeDataFolder("run", test::kDefaultDataFolder);
  ASSERT_NO_FATAL_FAILURE(DataStart("run"));
  TRunning& designer = Start("korvalenta", test::kKorvalenta, {}, "run", SystemPath("run"));
  ASSERT_TRUE(LogInAsDesigner(designer));
  ASSERT_TRUE(WaitForMode(designer, false));
  ASSERT_NO_FATAL_FAILURE(FindFreeDesktop(designer));

  ASSERT_NO_FATAL_FAILURE(SetDesktopPicture(designer, picturePath));
  const TScreenImage withoutBar = Shown_;

  // The options dialog, widened by its right frame edge; the page of the tool bars.
  TScreenDialog options;
  ASSERT_TRUE(OpenOptions(designer, options));
  const int middle = (options.Top + options.Bottom) / 2;
  const int widened = std::min(options.Right + kWiden, Shown_.Width - 10);
  Display_.Drag(options.Right - 1, middle, widened, middle);
  ASSERT_TRUE(WaitForScreen(
      "the options dialog widened by its frame",
      [&](const std::vector<TScreenDialog>& d) {
        if (d.size() != 1 || d.front().Right < widened - 10) return false;
        options = d.front();
        return true;
      },
      designer, kStepLimit));
  const TScreenBox inside{options.Left, options.Top, options.Right, options.Bottom};
  ASSERT_TRUE(ClickLine(designer, inside, "Панели инструментов"));
  // The tree of the available tools (its first category), the combo box of the tool bars (a
  // white edit right of it) and the list of the chosen tool bar's tools below that.
  TScreenBox tools, combo, placed;
  TTextLine line;
  ASSERT_TRUE(WaitForPicture(
      "the page's tree of available tools with \"[Без категории]\"",
      [&](const TScreenImage& i) {
        for (const TScreenBox& box : FindWhitePanels(i, 100, 150)) {
          if (Inside(box, options) && LineIn(i, box, kNoCategory, line)) {
            tools = box;
            return true;
          }
        }
        return false;
      },
      designer, kStepLimit));
  {
    const std::vector<TScreenBox> white = FindWhitePanels(Shown_, 40, 12);
    const auto edit = std::find_if(white.begin(), white.end(), [&](const TScreenBox& b) {
      return Inside(b, options) && b.Left > tools.Right && b.Height() <= 30;
    });
    ASSERT_NE(edit, white.end()) << "no combo box of the tool bars right of the tools";
    combo = *edit;
    const auto list = std::find_if(white.begin(), white.end(), [&](const TScreenBox& b) {
      return Inside(b, options) && b.Left > tools.Right && b.Top > combo.Bottom &&
             b.Height() >= 60;
    });
    ASSERT_NE(list, white.end()) << "no list of the tool bar's tools below the combo box";
    placed = *list;
  }
  // The first of the three buttons right of the combo box: its green "+".
  const TScreenBox add =
      Extent(Shown_, {combo.Right + 1, combo.Top - 4, options.Right - 4, combo.Bottom + 4},
             IsAddGreen);
  ASSERT_GE(add.Width(), 5) << "no green \"+\" right of the combo box";
  Display_.Click((add.Left + add.Right) / 2, (add.Top + add.Bottom) / 2);
  ASSERT_TRUE(WaitForScreen(
      "the dialog \"Свойства тулбара\"",
      [&](const std::vector<TScreenDialog>& d) {
        return d.size() == 1 && d.front().Height() < options.Height() - 100;
      },
      designer, kStepLimit));
  Display_.Type(kToolbarName);
  Display_.PressWith("Control_L", "Return");
  ASSERT_TRUE(WaitForPicture(
      "the new tool bar chosen in the combo box",
      [&](const TScreenImage& i) {
        return Seen_.size() == 1 && Seen_.front().Left == options.Left &&
               ComboShows(i, combo, kToolbarName);
      },
      designer, kStepLimit));

  // "[Без категории]" opened with Right; the separator, then the property window's tool, each
  // chosen with a click and put on the tool bar with Enter.
  ClickAt(Display_, line);
  Display_.Press("Right");
  for (const char* caption : {kSeparator, kPropEditorCaption}) {
    TTextLine tool;
    ASSERT_TRUE(WaitForPicture(
        "the tool \"" + plat::AnsiToUtf8(caption) + "\" in the available tools",
        [&](const TScreenImage& i) { return LineIn(i, tools, caption, tool); }, designer,
        kStepLimit));
    ClickAt(Display_, tool);
    Display_.Press("Return");
  }
  // The property window's tool leaves the tree and the separator stays; the list shows the
  // separator, then, with the separator chosen, the tool after it.
  TTextLine separator;
  ASSERT_TRUE(WaitForPicture(
      "the separator in the tool bar's list, the property window's tool gone from the tree",
      [&](const TScreenImage& i) {
        return LineIn(i, placed, kSeparator, separator) && ShowsLine(i, tools, kSeparator) &&
               !ShowsLine(i, tools, kPropEditorCaption);
      },
      designer, kStepLimit));
  ClickAt(Display_, separator);
  ASSERT_TRUE(WaitForPicture(
      "the property window's tool after the separator in the tool bar's list",
      [&](const TScreenImage& i) {
        TTextLine tool;
        return LineIn(i, placed, kPropEditorCaption, tool) && tool.Top > separator.Bottom;
      },
      designer, kStepLimit));

  // "Ок": the new tool bar floats in the middle of the desktop.
  Display_.PressWith("Control_L", "Return");
  const TScreenBox middleOfScreen{Shown_.Width / 2 - 150, Shown_.Height / 2 - 150,
                                  Shown_.Width / 2 + 150, Shown_.Height / 2 + 150};
  TScreenBox bar;
  const auto explainBar = [&](const TScreenImage&) {
    return "what differs from the desktop without it: " + Describe(bar);
  };
  ASSERT_TRUE(WaitForPicture(
      "the options dialog closed and the tool bar floating in the middle",
      [&](const TScreenImage& i) {
        bar = Difference(i, withoutBar, middleOfScreen);
        return Seen_.empty() && bar.Width() >= 20 && bar.Width() <= 150 &&
               bar.Height() >= 30 && bar.Height() <= 150;
      },
      designer, kStepLimit, explainBar));
  ASSERT_TRUE(Quit(designer));

  // The session's stored layout: the tool bar with both tools, the user's picture.
  ASSERT_TRUE(OpenRegistryFile(Path("run/kr.krr"), 0));
  {
    TConfigStore store(kSessionLayoutStore);
    TSCToolbarManager manager;
    TSpacerTool spacer;
    TStandInTool property(std::string(TActionTool::kGUIDPrefix) + kPropEditorActionName);
    manager.AddTool(&spacer);
    manager.AddTool(&property);
    PConstCell toolbars = store.ReadCell(kLayoutToolbars);
    ASSERT_NE(nullptr, toolbars);
    manager.LoadFromRecord(toolbars);
    // The example's own tool bar stands beside the one made here.
    TSCToolbar* stored = nullptr;
    for (int i = 0; i < manager.GetToolbarCount(); ++i) {
      if (manager.GetToolbar(i)->Caption() == kToolbarName) stored = manager.GetToolbar(i);
    }
    ASSERT_NE(nullptr, stored) << "no stored tool bar \"" << kToolbarName << "\"";
    ASSERT_EQ(2, stored->GetLinkCount());
    EXPECT_EQ(&spacer, stored->GetLink(0)->Tool());
    EXPECT_EQ(&property, stored->GetLink(1)->Tool());
    PConstCell painter = store.ReadCell(std::string(kLayoutPainterPrefix) + kQuickDesignerName);
    ASSERT_NE(nullptr, painter);
    TDesktopPainterImage read;
    read.LoadFromCell(painter);
    ASSERT_NE(nullptr, read.Image());
    EXPECT_EQ((plat::TSize{kPictureWidth, kPictureHeight}), read.Image()->GetSize());
  }
  CloseRegistryFile();

  // Started again: the picture on the desktop, the tool bar where it was.
  TRunning& again = Start("korvalenta-again", test::kKorvalenta, {}, "run", SystemPath("run"));
  ASSERT_TRUE(LogInAsDesigner(again));
  ASSERT_TRUE(WaitForMode(again, false));
  TScreenBox barAgain;
  EXPECT_TRUE(WaitForPicture(
      "the picture on the desktop and the tool bar where it was",
      [&](const TScreenImage& i) {
        barAgain = Difference(i, withoutBar, middleOfScreen);
        return ShowsPictureOnDesktop(i) && std::abs(barAgain.Left - bar.Left) <= 2 &&
               std::abs(barAgain.Top - bar.Top) <= 2 &&
               std::abs(barAgain.Right - bar.Right) <= 2 &&
               std::abs(barAgain.Bottom - bar.Bottom) <= 2;
      },
      again, kStepLimit, [&](const TScreenImage&) {
        return "the tool bar was " + Describe(bar) + ", now differs " + Describe(barAgain);
      }));
  ASSERT_TRUE(Quit(again));
}

TEST_F(WorkplaceWindowTest, CtrlTabWhileCtrlIsHeldSwitchesBetweenTwoOpenForms) {
  MakeDataFolder("run", test::kDefaultDataFolder);
  ASSERT_NO_FATAL_FAILURE(DataStart("run"));
  TRunning& designer = Start("korvalenta", test::kKorvalenta, {}, "run", SystemPath("run"));
  ASSERT_TRUE(LogInAsDesigner(designer));
  ASSERT_TRUE(WaitForMode(designer, false));

  // The property window, then the options dialog over it.
  ASSERT_TRUE(Display_.FocusLargestWindow());
  Display_.Press("F11");
  TScreenDialog property;
  ASSERT_TRUE(WaitForScreen(
      "the property window after F11",
      [&](const std::vector<TScreenDialog>& d) {
        if (d.size() != 1) return false;
        property = d.front();
        return true;
      },
      designer, kStepLimit));
  TScreenDialog options;
  ASSERT_TRUE(OpenOptions(designer, options));
  ASSERT_NE(property.Left, options.Left) << "the options dialog stands where the window did";
  const TScreenImage before = Shown_;
  const auto active = [](const TScreenDialog& window) {
    return [window](const std::vector<TScreenDialog>& d) {
      return d.size() == 1 && d.front().Left == window.Left && d.front().Top == window.Top &&
             d.front().Right == window.Right;
    };
  };

  // Ctrl held, Tab: the list of the open forms, the options dialog first; the property window,
  // the form activated before it, is chosen (its line is highlighted, the first line reads).
  ASSERT_TRUE(Display_.FocusLargestWindow());
  Display_.KeyDown("Control_L");
  Display_.Press("Tab");
  TScreenBox list;
  TTextLine first;
  const bool listed = WaitForPicture(
      "the switching list with \"Настройки программы\" first",
      [&](const TScreenImage& i) {
        // The chosen line's highlight parts the list's white: its first line stands alone.
        const std::vector<TScreenBox> old = FindWhitePanels(before, 60, 18);
        for (const TScreenBox& box : FindWhitePanels(i, 60, 18)) {
          const bool isNew = std::none_of(old.begin(), old.end(), [&](const TScreenBox& b) {
            return b.Left == box.Left && b.Top == box.Top && b.Right == box.Right;
          });
          if (isNew && LineIn(i, box, "Настройки программы", first)) {
            list = box;
            return Seen_.empty();  // the options dialog's title bar went grey
          }
        }
        return false;
      },
      designer, kStepLimit);
  if (!listed) Display_.KeyUp("Control_L");
  ASSERT_TRUE(listed);
  // The chosen line: the highlight's band right below the first line's white.
  const int chosenRow = list.Bottom + 6;
  EXPECT_GT(Count(Shown_, {list.Left, chosenRow, list.Right, chosenRow},
                  [](std::uint32_t p) { return Blue(p) >= 180 && Red(p) <= 120; }),
            list.Width() / 2)
      << "the second line of the list is not chosen";

  // Ctrl released: the list goes and the property window comes up, active.
  Display_.KeyUp("Control_L");
  ASSERT_TRUE(WaitForScreen("the property window active after Ctrl is released",
                            active(property), designer, kStepLimit));
  ASSERT_TRUE(WaitForPicture(
      "the switching list gone",
      [&](const TScreenImage& i) { return !ShowsLine(i, list, "Настройки программы"); },
      designer, kStepLimit));

  // Ctrl+Tab again: back to the options dialog.
  Display_.PressWith("Control_L", "Tab");
  ASSERT_TRUE(WaitForScreen("the options dialog active after Ctrl+Tab", active(options),
                            designer, kStepLimit));
  ASSERT_TRUE(Quit(designer));
}

}  // namespace
}  // namespace kr
