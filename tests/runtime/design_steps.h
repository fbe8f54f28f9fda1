// A designer's steps on the example's desktop in the real window, taken alone by their own tests
// and one after another by the designer's road: a data source added to the form relative to the
// tree's categories, an entity bound to a data source in F11, a script written in a script
// button's editor, and the tool of a tool bar above the desktop. Dialogs are read by their
// frames, lines of lists by the ink of their captions, tool-bar buttons by their pictures'
// colours, a script's strings by their colour.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/example/example_app.h"
#include "desktop_screen.h"
#include "platform/codepage.h"
#include "screen_dialogs.h"
#include "test_display.h"

namespace kr::test {

class DesignStepsTest : public DesktopWindowTest {
 protected:
  // The property window's title-bar buttons, from its frame.
  static constexpr int kMaximizeFromRight = 33, kCloseFromRight = 13, kTitleButtonFromTop = 13;
  // The property window's scroll bar and a point of its track above the down arrow; the pages
  // of properties paged through at the most.
  static constexpr int kScrollFromRight = 9, kTrackFromBottom = 80, kPropertyPages = 6;
  static constexpr const char* kDSRow = "Источник данных";
  // A data field's button, right of the field's white.
  static constexpr int kFieldButtonFromWhite = 12;
  static constexpr double kLineMatch = 0.3;
  // The notice of a script without errors.
  static constexpr const char* kSyntaxCorrect = "Синтаксис корректен";
  // The first line of the script editor's text panel, above its white (the active line's tint).
  static constexpr int kActiveLine = 18;
  // Rows of the path dialog's tree that Down passes at the most.
  static constexpr int kRowsToName = 12;

  // --- Pixels ---

  // A picture's pixel on a tool button: a colour well away from grey.
  static bool IsColoured(std::uint32_t p) {
    const int high = std::max({Red(p), Green(p), Blue(p)});
    const int low = std::min({Red(p), Green(p), Blue(p)});
    return high - low >= 50;
  }
  // The colour a script's strings are painted in.
  static bool IsStringInk(std::uint32_t p) {
    return Red(p) >= 180 && Green(p) < 80 && Blue(p) < 80;
  }
  // The tint notices are painted on (pale yellow).
  static bool IsNoticeTint(std::uint32_t p) {
    return Red(p) >= 240 && Green(p) >= 240 && Blue(p) < 235;
  }
  // The box of the notice in the screen's lower left quarter: the extent of the largest patch
  // of its tint. Other tinted things there (a label's yellow text) stand apart from it.
  static bool FindNotice(const TScreenImage& image, TScreenBox& notice) {
    const int top = image.Height / 2, width = image.Width / 2, height = image.Height - top;
    notice = {image.Width, image.Height, -1, -1};
    if (width <= 0 || height <= 0) return false;
    std::vector<std::uint8_t> seen(static_cast<std::size_t>(width) * height, 0);
    std::vector<int> stack;
    int largest = 0;
    for (int start = 0; start < width * height; ++start) {
      if (seen[start] || !IsNoticeTint(image.At(start % width, top + start / width))) continue;
      TScreenBox patch{start % width, top + start / width, start % width, top + start / width};
      int pixels = 0;
      seen[start] = 1;
      stack.push_back(start);
      while (!stack.empty()) {
        const int at = stack.back();
        stack.pop_back();
        ++pixels;
        const int x = at % width, y = top + at / width;
        patch = {std::min(patch.Left, x), std::min(patch.Top, y), std::max(patch.Right, x),
                 std::max(patch.Bottom, y)};
        const int below = at + width < width * height ? at + width : -1;
        const int next[4] = {x > 0 ? at - 1 : -1, x + 1 < width ? at + 1 : -1,
                             y > top ? at - width : -1, below};
        for (int n : next) {
          if (n < 0 || seen[n] || !IsNoticeTint(image.At(n % width, top + n / width))) continue;
          seen[n] = 1;
          stack.push_back(n);
        }
      }
      if (pixels > largest) {
        largest = pixels;
        notice = patch;
      }
    }
    return largest > 2000;
  }
  // The green handles of a chosen entity's frame in the box.
  static int Handles(const TScreenImage& image, const TScreenBox& box) {
    return Count(image, box, [](std::uint32_t c) { return c == 0x00FF00; });
  }

  // --- Lines ---

  // The line of the box whose ink reads as the ink best, when it is nearer than the limit; with
  // `words` given only lines of that many words or one more (a picture may lead) count.
  static bool BestLine(const TScreenImage& image, const TScreenBox& box,
                       const std::vector<int>& ink, double limit, TTextLine& found,
                       int words = -1) {
    double best = limit;
    bool any = false;
    for (const TTextLine& line : ReadTextLines(image, box)) {
      if (words >= 0 && (line.Words < words || line.Words > words + 1)) continue;
      const double distance = InkDistance(image, line, box.Right, ink);
      if (distance < best) {
        best = distance;
        found = line;
        any = true;
      }
    }
    return any;
  }
  // The line of the box whose ink reads as the caption best, when it is near enough.
  static bool FindCaption(const TScreenImage& image, const TScreenBox& box,
                          const std::string& caption, TTextLine& found, double limit = 0.3) {
    return BestLine(image, box, CaptionInk(caption), limit, found);
  }
  // The example desktop's tree and grid: the tree's white and, right of it, the white under the
  // grid's rows (its columns' width).
  static bool FindExampleLists(const TScreenImage& image, TScreenBox& tree, TScreenBox& grid) {
    if (!FindTree(image, tree)) return false;
    for (const TScreenBox& panel : FindWhitePanels(image, 150, 100)) {
      if (panel.Left <= tree.Right) continue;
      grid = panel;
      return true;
    }
    return false;
  }
  // The caption of the example desktop's button at `place` in the row under the grid (100 wide,
  // 10 apart, from the grid's left).
  static bool FindExampleRowButton(const TScreenImage& image, const TScreenBox& grid, int place,
                                   const std::string& caption, TTextLine& line) {
    const int left = grid.Left - 4 + 110 * place;
    return FindCaption(image, {left, grid.Bottom, left + 110, grid.Bottom + 60}, caption, line);
  }
  // The line of the box that reads as the caption, its words counted; false when none does.
  static bool FindListLine(const TScreenImage& image, const TScreenBox& box,
                           const std::string& caption, TTextLine& found,
                           std::uint32_t ground = 0xFFFFFF) {
    const std::vector<int> ink = CaptionInk(caption, ground);
    return BestLine(image, box, ink, kLineMatch, found, InkWords(ink));
  }
  static TPoint Middle(const TTextLine& line) {
    return {line.Left + 10, (line.Top + line.Bottom) / 2};
  }
  // Waits for a line of the caption in a part of the screen; `line` is it.
  ::testing::AssertionResult WaitForListLine(const std::string& what, TRunning& designer,
                                             const std::function<TScreenBox()>& box,
                                             const std::string& caption, TTextLine& line,
                                             std::uint32_t ground = 0xFFFFFF) {
    return WaitForPicture(
        what + ": the line \"" + plat::AnsiToUtf8(caption) + "\"",
        [&](const TScreenImage& i) { return FindListLine(i, box(), caption, line, ground); },
        designer, kStepLimit);
  }
  // Clicks the line of the caption and waits until it is chosen: its text then shows light on
  // the highlight, which the reading of lines passes over.
  ::testing::AssertionResult ChooseListLine(const std::string& what, TRunning& designer,
                                            const std::function<TScreenBox()>& box,
                                            const std::string& caption) {
    TTextLine line;
    auto shown = WaitForListLine(what, designer, box, caption, line);
    if (!shown) return shown;
    Display_.Click(Middle(line).X, Middle(line).Y);
    return WaitForPicture(
        what + ": \"" + plat::AnsiToUtf8(caption) + "\" chosen",
        [&](const TScreenImage& i) {
          TTextLine still;
          return !FindListLine(i, box(), caption, still);
        },
        designer, kStepLimit);
  }

  // --- Dialogs ---

  static bool SameFrame(const TScreenDialog& a, const TScreenDialog& b) {
    return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right;
  }
  // The white panels inside the dialog at least that large, left to right.
  static std::vector<TScreenBox> PanelsIn(const TScreenImage& image, const TScreenDialog& dialog,
                                          int minWidth, int minHeight) {
    std::vector<TScreenBox> inside;
    for (const TScreenBox& box : FindWhitePanels(image, minWidth, minHeight)) {
      if (Inside(box, dialog)) inside.push_back(box);
    }
    return inside;
  }
  // The white panels inside the dialog at least that large, top to bottom.
  static std::vector<TScreenBox> FieldsIn(const TScreenImage& image, const TScreenDialog& dialog,
                                          int minWidth, int minHeight) {
    std::vector<TScreenBox> fields = PanelsIn(image, dialog, minWidth, minHeight);
    std::sort(fields.begin(), fields.end(),
              [](const TScreenBox& a, const TScreenBox& b) { return a.Top < b.Top; });
    return fields;
  }
  // Only the active dialog's title bar shows the saturated blue that finds a dialog: the one a
  // dialog opened over is not found until it is active again. A chosen row's highlight inside a
  // dialog may read as a title bar too: a "dialog" within another found is none.
  static bool Within(const TScreenDialog& inner, const TScreenDialog& outer) {
    return !SameFrame(inner, outer) && inner.Left >= outer.Left && inner.Right <= outer.Right &&
           inner.Top > outer.Top && inner.Bottom <= outer.Bottom;
  }
  static std::vector<TScreenDialog> RealDialogs(const std::vector<TScreenDialog>& found) {
    std::vector<TScreenDialog> real;
    for (const TScreenDialog& d : found) {
      if (std::none_of(found.begin(), found.end(),
                       [&d](const TScreenDialog& other) { return Within(d, other); })) {
        real.push_back(d);
      }
    }
    return real;
  }
  // Waits for a dialog other than those given; `dialog` is it.
  ::testing::AssertionResult WaitForNewDialog(const std::string& what, TRunning& designer,
                                              const std::vector<TScreenDialog>& before,
                                              TScreenDialog& dialog) {
    return WaitForScreen(
        what,
        [&](const std::vector<TScreenDialog>& d) {
          for (const TScreenDialog& shown : RealDialogs(d)) {
            if (std::none_of(before.begin(), before.end(), [&](const TScreenDialog& old) {
                  return SameFrame(shown, old);
                })) {
              dialog = shown;
              return true;
            }
          }
          return false;
        },
        designer, kStepLimit);
  }
  // Waits until the dialog is the only one found again (its height may have changed: the
  // dialog is updated); nil: until none is.
  ::testing::AssertionResult WaitForActive(const std::string& what, TRunning& designer,
                                           TScreenDialog* dialog) {
    return WaitForScreen(
        what,
        [&](const std::vector<TScreenDialog>& d) {
          const std::vector<TScreenDialog> real = RealDialogs(d);
          if (!dialog) return real.empty();
          if (real.size() != 1 || !SameFrame(real.front(), *dialog)) return false;
          *dialog = real.front();
          return true;
        },
        designer, kStepLimit);
  }
  // Clicks the "Ок" of the dialog and waits until the opener is the active dialog again (none
  // for nil).
  ::testing::AssertionResult PressOk(TRunning& designer, const TScreenDialog& dialog,
                                     TScreenDialog* opener) {
    TPoint ok;
    if (!FindOkButton(Shown_, dialog, ok)) {
      return ::testing::AssertionFailure() << "no green tick of the button OK";
    }
    Display_.Click(ok.X, ok.Y);
    return WaitForActive("the dialog closed by its button OK", designer, opener);
  }
  // The dialogs on the screen now, as a count.
  ::testing::AssertionResult WaitForDialogs(const std::string& what, TRunning& designer,
                                            std::size_t count) {
    return WaitForScreen(
        what, [count](const std::vector<TScreenDialog>& d) { return d.size() == count; },
        designer, kStepLimit);
  }
  ::testing::AssertionResult WaitForEditorAlone(const std::string& what, TRunning& designer,
                                                const TScreenDialog& editor) {
    return WaitForScreen(
        what,
        [&](const std::vector<TScreenDialog>& d) {
          return d.size() == 1 && d.front().Left == editor.Left && d.front().Top == editor.Top;
        },
        designer, kStepLimit);
  }

  // --- Tool bars ---

  // The pictures of a vertical tool bar down a column from a point: the runs of rows with a
  // coloured pixel near the column, top to bottom, by their middles.
  static std::vector<TPoint> ToolButtonsDown(const TScreenImage& image, TPoint from, int bottom) {
    std::vector<TPoint> buttons;
    int runTop = -1, blank = 0;
    for (int y = from.Y; y <= bottom; ++y) {
      const bool coloured = Count(image, {from.X - 2, y, from.X + 2, y}, IsColoured) > 0;
      if (coloured) {
        if (runTop < 0) runTop = y;
        blank = 0;
      } else if (runTop >= 0 && ++blank >= 4) {
        buttons.push_back({from.X, (runTop + y - blank) / 2});
        runTop = -1;
      }
    }
    if (runTop >= 0) buttons.push_back({from.X, (runTop + bottom) / 2});
    return buttons;
  }
  // The topmost green pixel of the box, for the "add" cross of a tool bar: the middle of its
  // vertical bar.
  static bool FindGreenCross(const TScreenImage& image, TScreenBox box, TPoint& at) {
    box = Clip(image, box);
    for (int y = box.Top; y <= box.Bottom; ++y) {
      int first = -1, last = -1;
      for (int x = box.Left; x <= box.Right; ++x) {
        if (!IsToolGreen(image.At(x, y))) continue;
        if (first < 0) first = x;
        last = x;
      }
      if (first >= 0) {
        at = {(first + last) / 2, y + 2};
        return true;
      }
    }
    return false;
  }

  // --- Steps ---

  // From the form's menu at a free point, "Предоставляемые источники данных": relative to the
  // tree's categories (the list's row of "Категория" that depends on another) a list of
  // products linked through "Товары", named `name` ("Создание источника данных": the name typed,
  // the class "Товар" chosen in "Укажите класс"; the link and the list type follow). The list
  // stays open with the new row chosen; `add` is its tool bar's "Добавить".
  void AddLinkedProducts(TRunning& designer, TPoint free, const std::string& name,
                         TScreenDialog& list, TScreenBox& rows, TPoint& add) {
    ASSERT_TRUE(ChooseFromMenu(designer, free, "Предоставляемые источники данных"));
    ASSERT_TRUE(WaitForNewDialog("\"Список предоставляемых источников данных\"", designer, {},
                                 list));
    TTextLine categories;
    ASSERT_TRUE(WaitForPicture(
        "the list's row of the categories that follow the root",
        [&](const TScreenImage& i) {
          const std::vector<TScreenBox> white = PanelsIn(i, list, 200, 60);
          if (white.empty()) return false;
          rows = white.front();
          const std::vector<int> ink = CaptionInk("Категория");
          for (const TTextLine& line : ReadTextLines(i, rows)) {
            const TScreenBox dependencies{rows.Left + 200, line.Top, rows.Right, line.Bottom};
            if (InkDistance(i, line, rows.Left + 150, ink) < kLineMatch &&
                Count(i, dependencies, IsInk) > 20) {
              categories = line;
              return true;
            }
          }
          return false;
        },
        designer, kStepLimit));
    Display_.Click(Middle(categories).X, Middle(categories).Y);
    ASSERT_TRUE(WaitForPicture(
        "the categories' row chosen",
        [&](const TScreenImage& i) {
          const std::vector<TTextLine> lines = ReadTextLines(i, rows);
          return std::none_of(lines.begin(), lines.end(),
                              [&](const TTextLine& l) { return l.Top == categories.Top; });
        },
        designer, kStepLimit));
    // The tool bar beside the list: add, delete, properties.
    ASSERT_TRUE(FindGreenCross(Shown_, {list.Left + 2, list.Top + 20, rows.Left - 1, rows.Bottom},
                               add))
        << "no green cross of \"Добавить\" left of the list";
    Display_.Click(add.X, add.Y);

    // The name typed; the class field's button (right of its white, the third field from the
    // top after "Относительно источника" and "Имя") opens its choice.
    TScreenDialog create;
    ASSERT_TRUE(WaitForNewDialog("\"Создание источника данных\"", designer, {list}, create));
    ASSERT_TRUE(Display_.FocusLargestWindow());
    Display_.Type(name);
    const std::vector<TScreenBox> fields = FieldsIn(Shown_, create, 150, 15);
    ASSERT_GE(fields.size(), 3u) << "the create dialog shows fewer than three fields";
    Display_.Click(fields[2].Right + kFieldButtonFromWhite,
                   (fields[2].Top + fields[2].Bottom) / 2);
    TScreenDialog classes;
    ASSERT_TRUE(WaitForNewDialog("\"Укажите класс\"", designer, {list, create}, classes));
    ASSERT_TRUE(ChooseListLine("the classes related to the categories", designer,
                               [&] {
                                 const std::vector<TScreenBox> white =
                                     PanelsIn(Shown_, classes, 100, 60);
                                 return white.empty() ? TScreenBox{} : white.front();
                               },
                               example::kProductClass));
    ASSERT_TRUE(PressOk(designer, classes, &create));
    // The link through "Товары" and the list type follow the class.
    ASSERT_TRUE(WaitForPicture(
        "the create dialog showing the link and the list type",
        [&](const TScreenImage& i) {
          const std::vector<TScreenBox> now = FieldsIn(i, create, 150, 15);
          TTextLine line;
          return now.size() >= 5 && FindListLine(i, now[3], "Товар (Товары)", line) &&
                 FindListLine(i, now[4], "Списковый", line);
        },
        designer, kStepLimit));
    ASSERT_TRUE(PressOk(designer, create, &list));

    // The new row, appended below the others, is the chosen one: the categories' row reads
    // again and the highlight stands below the last row read.
    ASSERT_TRUE(WaitForPicture(
        "the new row chosen below the others",
        [&](const TScreenImage& i) {
          const std::vector<TTextLine> lines = ReadTextLines(i, rows);
          if (lines.empty() || std::none_of(lines.begin(), lines.end(), [&](const TTextLine& l) {
                return l.Top == categories.Top;
              })) {
            return false;
          }
          const int below = lines.back().Bottom + 4;
          return Share(i, {rows.Left + 2, below, rows.Right - 2, below + 16}, IsListHighlight) >
                 0.5;
        },
        designer, kStepLimit));
  }

  // A click on the grid right of the tree in design mode: its green handles show it chosen.
  ::testing::AssertionResult ChooseGrid(TRunning& designer, const TScreenBox& tree) {
    Display_.Click(tree.Right + 150, tree.Top + 120);
    return WaitForPicture(
        "the grid chosen: its green handles",
        [&](const TScreenImage& i) {
          return Handles(i, {tree.Right + 4, tree.Top - 6, tree.Right + 20, tree.Top + 6}) >= 9;
        },
        designer, kStepLimit);
  }

  // A click on an entity in design mode: the green handles of its frame around its box.
  ::testing::AssertionResult ChooseEntity(TRunning& designer, const TScreenBox& box) {
    Display_.Click((box.Left + box.Right) / 2, (box.Top + box.Bottom) / 2);
    return WaitForPicture(
        "the entity chosen: the green handles of its frame",
        [&](const TScreenImage& i) {
          return Handles(i, {box.Left - 6, box.Top - 6, box.Right + 6, box.Bottom + 6}) >= 20;
        },
        designer, kStepLimit);
  }

  // F11 on the chosen entities: "Источник данных" set to the source of the name in the property
  // window, made as large as the main window so that every row shows; the question "Смена
  // источника данных", when an entity held another source, answered "Да". The window is closed
  // again.
  void BindInPropertyWindow(TRunning& designer, const std::string& name) {
    ASSERT_TRUE(Display_.FocusLargestWindow());
    Display_.Press("F11");
    TScreenDialog window;
    ASSERT_TRUE(WaitForNewDialog("the property window after F11", designer, {}, window));
    // The window keeps the bounds it was closed with: it opens large when it was large.
    if (window.Width() < 1000)
      Display_.Click(window.Right - kMaximizeFromRight, window.Top + kTitleButtonFromTop);
    ASSERT_TRUE(WaitForScreen(
        "the property window as large as the main window",
        [&](const std::vector<TScreenDialog>& d) {
          const std::vector<TScreenDialog> real = RealDialogs(d);
          if (real.size() != 1 || real.front().Width() < 1000) return false;
          window = real.front();
          return true;
        },
        designer, kStepLimit));
    // The value column starts right of the middle; the lists' dark frames stand left of the
    // boxes read.
    const int middle = (window.Left + window.Right) / 2;
    const auto names = [&] {
      return TScreenBox{window.Left + 2, window.Top + 40, middle, window.Bottom - 2};
    };
    TTextLine row;
    ASSERT_TRUE(WaitForListLine("the entity's properties", designer, names, "Слева", row));
    // A long list is paged down by its scroll bar's track until the row shows.
    for (int page = 0; page < kPropertyPages && !FindListLine(Shown_, names(), kDSRow, row);
         ++page) {
      const TScreenImage before = Shown_;
      Display_.Click(window.Right - kScrollFromRight, window.Bottom - kTrackFromBottom);
      ASSERT_TRUE(WaitForPicture(
          "the properties paged down",
          [&](const TScreenImage& i) { return !SameBox(i, before, names()); }, designer,
          kStepLimit));
    }
    ASSERT_TRUE(WaitForListLine("the entity's properties", designer, names, kDSRow, row));
    // A click on the value's text drops its list down.
    Display_.Click(middle + 60, Middle(row).Y);
    // The list below the row, or above it where the window ends; the box stays left of the
    // list's right edge, which would join its lines into one.
    TTextLine item;
    ASSERT_TRUE(WaitForListLine(
        "the form's data sources", designer,
        [&] { return TScreenBox{middle + 10, window.Top + 40, middle + 300, window.Bottom - 2}; },
        name, item));
    Display_.Click(Middle(item).X, Middle(item).Y);
    const auto value = [&] {
      return TScreenBox{middle + 10, row.Top - 3, window.Right - 40, row.Bottom + 3};
    };
    TScreenDialog question;
    bool asked = false;
    ASSERT_TRUE(WaitForPicture(
        "the question \"Смена источника данных\" or the value",
        [&](const TScreenImage& i) {
          for (const TScreenDialog& shown : RealDialogs(Seen_)) {
            if (!SameFrame(shown, window)) {
              question = shown;
              asked = true;
              return true;
            }
          }
          return FindListLine(i, value(), name, item);
        },
        designer, kStepLimit));
    if (asked) {
      ASSERT_TRUE(PressOk(designer, question, &window));
    }
    ASSERT_TRUE(WaitForListLine("the entity's data source", designer, value, name, item));
    Display_.Click(window.Right - kCloseFromRight, window.Top + kTitleButtonFromTop);
    ASSERT_TRUE(WaitForActive("the property window closed", designer, nullptr));
  }

  // In design mode, the chosen script button clicked again: its script editor on
  // "local:\main.krl", with no design menu before it, the one dialog on the screen; `text` is
  // the editor's text panel (its first line included).
  void OpenScriptEditor(TRunning& designer, TPoint button, TScreenDialog& editor,
                        TScreenBox& text) {
    Display_.Click(button.X, button.Y);
    ASSERT_TRUE(
        WaitForDialogs("the script editor after a click on the chosen button", designer, 1));
    editor = Seen_.front();
    // The open files at the left, the text panel at the right.
    std::vector<TScreenBox> white;
    for (const TScreenBox& box : FindWhitePanels(Shown_, 60, 60)) {
      if (box.Left > editor.Left && box.Right < editor.Right && box.Top > editor.Top &&
          box.Bottom < editor.Bottom) {
        white.push_back(box);
      }
    }
    ASSERT_GE(white.size(), 2u) << "the editor shows no list and no text panel";
    const TScreenBox files = white.front();
    text = white.back();
    ASSERT_LT(files.Right, text.Left);
    // The white starts below the first line, which shows the active line's tint.
    text.Top -= kActiveLine;
  }

  // The script of a button on a source of products that renames its current product: a server
  // script run through the button's data source sets the name's path to its parameter. The path
  // goes into the server script's string with Ctrl+Alt+A (Down to the row "Наименование" of the
  // path dialog's tree, Enter); on the next line the data's refresh comes from the function help
  // (F1 on the word typed and chosen, Enter on the help's row, which puts the call in the word's
  // place), and the call's parameter is typed over. F9 shows the notice "Синтаксис корректен"
  // (for two seconds, in the screen's lower left corner); Ctrl+S writes the file, so Escape
  // closes the editor without a question, and the function help with it.
  void WriteRenamingScript(TRunning& designer, const TScreenDialog& editor,
                           const TScreenBox& text, const std::string& newName) {
    Display_.Click(text.Left + 20, text.Top + 20);
    Display_.Type("USE DS; DS::SCRIPTEXEC(\"USE DB; TRANSWRITE(DB::SET(");
    ASSERT_TRUE(WaitForPicture(
        "the typed text with its string",
        [&](const TScreenImage& i) { return Count(i, text, IsStringInk) > 50; }, designer,
        kStepLimit));
    const TScreenImage beforePath = Shown_;
    // Ctrl+Alt+A: the path dialog over the editor, its row of the name chosen, Enter.
    Display_.PressWithBoth("Control_L", "Alt_L", "a");
    TScreenDialog pathDialog;
    ASSERT_TRUE(
        WaitForOtherDialog("the path dialog after Ctrl+Alt+A", designer, editor, pathDialog));
    TTextLine nameRow;
    ASSERT_TRUE(WaitForPicture(
        "the row \"" + plat::AnsiToUtf8(example::kProductName) + "\" in the path dialog",
        [&](const TScreenImage& i) {
          for (const TScreenBox& box : FindWhitePanels(i, 100, 80)) {
            if (box.Left < pathDialog.Left || box.Right > pathDialog.Right ||
                box.Top < pathDialog.Top || box.Bottom > pathDialog.Bottom) {
              continue;
            }
            if (FindCaption(i, box, example::kProductName, nameRow)) return true;
          }
          return false;
        },
        designer, kStepLimit));
    // The tree has the focus: Down goes to its first row, then down to the row of the name.
    const int nameY = (nameRow.Top + nameRow.Bottom) / 2;
    const TScreenBox tree{pathDialog.Left, pathDialog.Top, pathDialog.Right, pathDialog.Bottom};
    Display_.Press("Down");
    ASSERT_TRUE(WaitForPicture(
        "the first row of the path dialog's tree chosen",
        [&](const TScreenImage& i) {
          return Count(i, {pathDialog.Left, pathDialog.Top + 30, pathDialog.Right,
                           pathDialog.Bottom - 40}, IsListHighlight) > 100;
        },
        designer, kStepLimit));
    const TScreenBox nameBand{nameRow.Left, nameY, pathDialog.Right - 30, nameY};
    for (int turn = 0; turn < kRowsToName; ++turn) {
      if (Count(Shown_, nameBand, IsListHighlight) > 20) break;
      const TScreenImage before = Shown_;
      Display_.Press("Down");
      ASSERT_TRUE(WaitForPicture(
          "the next row chosen", [&](const TScreenImage& i) { return !SameBox(i, before, tree); },
          designer, kStepLimit));
    }
    ASSERT_TRUE(WaitForPicture(
        "the row \"" + plat::AnsiToUtf8(example::kProductName) + "\" chosen",
        [&](const TScreenImage& i) { return Count(i, nameBand, IsListHighlight) > 20; },
        designer, kStepLimit));
    Display_.Press("Return");
    ASSERT_TRUE(WaitForEditorAlone("the path dialog closed by Enter", designer, editor));
    ASSERT_TRUE(WaitForPicture(
        "the attribute's path inserted into the script's string",
        [&](const TScreenImage& i) {
          return !SameBox(i, beforePath, text) && Count(i, text, IsStringInk) > 50;
        },
        designer, kStepLimit));

    // The parameter and the new name; on the next line the data's refresh from the help: F1 on
    // the word (chosen, so that the call goes in its place), Enter on the help's row.
    Display_.Type(", $PARAM))\", \"" + newName + "\");");
    Display_.Press("Return");
    Display_.Type("UPDATE");
    for (int i = 0; i < 6; ++i) Display_.PressWith("Shift_L", "Left");
    const TScreenImage beforeHelp = Display_.Grab();
    Display_.Press("F1");
    TScreenDialog help;
    ASSERT_TRUE(WaitForOtherDialog("the function help after F1", designer, editor, help));
    // The help's chosen row: its highlight band.
    ASSERT_TRUE(WaitForPicture(
        "the help's row of the word chosen",
        [&](const TScreenImage& i) {
          for (int y = help.Top + 30; y < help.Bottom; ++y) {
            if (Count(i, {help.Left, y, help.Right, y}, IsListHighlight) > help.Width() / 3) {
              return true;
            }
          }
          return false;
        },
        designer, kStepLimit));
    Display_.Press("Return");
    // The call replaced the word: "DS::UPDATE( ALL )", and the editor is active again (the help
    // stays behind it); the call's parameter typed over.
    ASSERT_TRUE(WaitForPicture(
        "the call inserted",
        [&](const TScreenImage& i) { return !SameBox(i, beforeHelp, text); }, designer,
        kStepLimit));
    ASSERT_TRUE(WaitForEditorAlone("the editor active again", designer, editor));
    Display_.Press("Left");
    Display_.Press("Left");
    for (int i = 0; i < 3; ++i) Display_.PressWith("Shift_L", "Left");
    const TScreenImage beforeTrue = Shown_;
    Display_.Type("TRUE");
    ASSERT_TRUE(WaitForPicture(
        "the parameter typed over",
        [&](const TScreenImage& i) { return !SameBox(i, beforeTrue, text); }, designer,
        kStepLimit));

    // F9: the notice in the screen's lower left corner, on the tint of notices.
    Display_.Press("F9");
    ASSERT_TRUE(WaitForPicture(
        "the notice \"" + plat::AnsiToUtf8(kSyntaxCorrect) + "\" after F9",
        [&](const TScreenImage& i) {
          TScreenBox notice;
          TTextLine line;
          // Its text right of its countdown bar and its picture.
          return FindNotice(i, notice) &&
                 FindCaption(i, {notice.Left + 62, notice.Top + 2, notice.Right - 2,
                                 notice.Bottom - 2}, kSyntaxCorrect, line, 0.35);
        },
        designer, kStepLimit, [](const TScreenImage& i) {
          TScreenBox notice;
          const bool found = FindNotice(i, notice);
          return std::string(found ? "the notice's tint" : "too little notice tint") + " over (" +
                 std::to_string(notice.Left) + ", " + std::to_string(notice.Top) + ", " +
                 std::to_string(notice.Right) + ", " + std::to_string(notice.Bottom) + ")";
        }));
    // Ctrl+S writes the file: Escape then closes the editor without the question of unsaved
    // changes, and its function help with it.
    Display_.PressWith("Control_L", "s");
    Display_.Press("Escape");
    ASSERT_TRUE(WaitForDialogs("the editor and its function help closed", designer, 0));
  }

  // The tool's button on the tool bar above the desktop's tree, the bar's only one: the middle
  // of the coloured picture in the band above the tree.
  static bool FindToolButton(const TScreenImage& image, const TScreenBox& tree, TPoint& at) {
    TScreenBox picture{image.Width, image.Height, -1, -1};
    for (int y = 0; y < tree.Top - 4; ++y) {
      for (int x = 0; x < image.Width / 2; ++x) {
        const std::uint32_t p = image.At(x, y);
        if (!IsColoured(p) || IsDesktop(p)) continue;
        picture = {std::min(picture.Left, x), std::min(picture.Top, y),
                   std::max(picture.Right, x), std::max(picture.Bottom, y)};
      }
    }
    if (picture.Right < 0) return false;
    at = {(picture.Left + picture.Right) / 2, (picture.Top + picture.Bottom) / 2};
    return true;
  }
};

}  // namespace kr::test
