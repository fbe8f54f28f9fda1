// A data source that a designer adds to the example's desktop in the real window, and a grid bound
// to it. A folder made as start.sh makes it; the designer's login by its quick button opens the
// desktop, whose grid shows every product of the category chosen in the tree. F5 switches to
// design mode; the form's menu opens "Предоставляемые источники данных". Relative to the tree's
// categories the designer adds a list of products linked through the categories' "Товары"
// ("Создание источника данных": a name, the class "Товар" from "Укажите класс"; the link and the
// list type follow). Its properties give it the sorting "Наименование" as the default and the user
// filter "%{Цена} > 150" (the attribute inserted by "Вставить атрибут", the rest typed). The grid,
// chosen, is bound to it in F11 by "Источник данных" (the question "Смена источника данных"
// answered Да). After F5 the grid shows the category's products dearer than 150 sorted by name,
// and when another category is chosen in the tree, that category's.
// Everything is read off the screen: lines of lists and menus by the ink of their captions,
// dialogs by their frames, tool-bar buttons by their pictures' colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/example/example_app.h"
#include "platform/codepage.h"
#include "screen_dialogs.h"
#include "support/build_paths.h"
#include "desktop_screen.h"
#include "test_display.h"

namespace kr {
namespace {

using namespace test;  // the desktop's pixels and the fixture

// A picture's pixel on a tool button: a colour well away from grey.
bool IsColoured(std::uint32_t p) {
  const int high = std::max({Red(p), Green(p), Blue(p)});
  const int low = std::min({Red(p), Green(p), Blue(p)});
  return high - low >= 50;
}

// The names the grid shows for a category: its products dearer than the price, by name.
std::vector<std::string> DearProducts(const std::string& category, double price) {
  std::vector<std::string> names;
  for (int i = 0; i < ExampleProductCount(); ++i) {
    const TExampleProduct product = ExampleProduct(i);
    if (product.Category == category && product.Price > price) names.push_back(product.Name);
  }
  // The example's names differ early, where byte order and the store's collation agree.
  std::sort(names.begin(), names.end());
  return names;
}

// Every product of a category, in the order they were made.
std::vector<std::string> AllProducts(const std::string& category) {
  std::vector<std::string> names;
  for (int i = 0; i < ExampleProductCount(); ++i) {
    const TExampleProduct product = ExampleProduct(i);
    if (product.Category == category) names.push_back(product.Name);
  }
  return names;
}

class DataSourceWindowTest : public DesktopWindowTest {
 protected:
  static constexpr const char* kSourceName = "Dorogie";
  static constexpr double kPriceAbove = 150;
  // The property window's title-bar buttons and the drop-down arrow of a value, from its frame.
  static constexpr int kMaximizeFromRight = 33, kCloseFromRight = 13, kTitleButtonFromTop = 13;
  static constexpr int kArrowFromRight = 30;
  // A data field's button, right of the field's white.
  static constexpr int kFieldButtonFromWhite = 12;
  static constexpr double kLineMatch = 0.3;

  // The line of the box that reads as the caption; false when none does.
  static bool FindLine(const TScreenImage& image, const TScreenBox& box,
                       const std::string& caption, TTextLine& found,
                       std::uint32_t ground = 0xFFFFFF) {
    const std::vector<int> ink = CaptionInk(caption, ground);
    const int words = InkWords(ink);
    double best = kLineMatch;
    bool any = false;
    for (const TTextLine& line : ReadTextLines(image, box)) {
      if (line.Words < words || line.Words > words + 1) continue;  // a picture may lead
      const double distance = InkDistance(image, line, box.Right, ink);
      if (distance < best) {
        best = distance;
        found = line;
        any = true;
      }
    }
    return any;
  }
  static TPoint Middle(const TTextLine& line) {
    return {line.Left + 10, (line.Top + line.Bottom) / 2};
  }
  static bool Inside(const TScreenBox& box, const TScreenDialog& dialog) {
    return box.Left > dialog.Left && box.Right < dialog.Right && box.Top > dialog.Top &&
           box.Bottom < dialog.Bottom;
  }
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
  // Waits for a line of the caption in a part of the screen; `line` is it.
  ::testing::AssertionResult WaitForLine(const std::string& what, TRunning& designer,
                                         const std::function<TScreenBox()>& box,
                                         const std::string& caption, TTextLine& line,
                                         std::uint32_t ground = 0xFFFFFF) {
    return WaitForPicture(
        what + ": the line \"" + plat::AnsiToUtf8(caption) + "\"",
        [&](const TScreenImage& i) { return FindLine(i, box(), caption, line, ground); },
        designer, kStepLimit);
  }
  // Clicks the line of the caption and waits until it is chosen: its text then shows light on
  // the highlight, which the reading of lines passes over.
  ::testing::AssertionResult ChooseLine(const std::string& what, TRunning& designer,
                                        const std::function<TScreenBox()>& box,
                                        const std::string& caption) {
    TTextLine line;
    auto shown = WaitForLine(what, designer, box, caption, line);
    if (!shown) return shown;
    Display_.Click(Middle(line).X, Middle(line).Y);
    return WaitForPicture(
        what + ": \"" + plat::AnsiToUtf8(caption) + "\" chosen",
        [&](const TScreenImage& i) {
          TTextLine still;
          return !FindLine(i, box(), caption, still);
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

  // The names the grid's name column shows, read against the expected ones: true when each
  // line reads as the name in its place and there are as many.
  static bool GridShows(const TScreenImage& image, const TScreenBox& tree,
                        const std::vector<std::string>& names, std::string& seen) {
    const TScreenBox column{tree.Right + 14, tree.Top + 22, tree.Right + 318, tree.Bottom - 4};
    const std::vector<TTextLine> lines = ReadTextLines(image, column);
    seen = std::to_string(lines.size()) + " lines, " + std::to_string(names.size()) + " wanted";
    if (lines.size() != names.size()) return false;
    for (std::size_t i = 0; i < names.size(); ++i) {
      const double distance = InkDistance(image, lines[i], column.Right, CaptionInk(names[i]));
      if (distance >= kLineMatch) {
        seen += "; line " + std::to_string(i) + " is not \"" + plat::AnsiToUtf8(names[i]) +
                "\" (" + std::to_string(distance) + ")";
        return false;
      }
    }
    return true;
  }
  ::testing::AssertionResult WaitForGrid(const std::string& what, TRunning& designer,
                                         const TScreenBox& tree,
                                         const std::vector<std::string>& names) {
    std::string seen;
    return WaitForPicture(
        what, [&](const TScreenImage& i) { return GridShows(i, tree, names, seen); }, designer,
        kStepLimit, [&](const TScreenImage&) { return "the grid's name column: " + seen; });
  }
};

TEST_F(DataSourceWindowTest, GridBoundToANewSortedFilteredSourceFollowsTheTreesCategory) {
  const std::string first = "Продукты", second = "Хозтовары";
  TRunning* started = nullptr;
  TScreenBox tree;
  ASSERT_NO_FATAL_FAILURE(StartDesignerOnTheExample(started, tree));
  TRunning& designer = *started;
  // The grid's own source: every product of the first category, in the order they were made.
  ASSERT_TRUE(WaitForGrid("the first category's products as made", designer, tree,
                          AllProducts(first)));

  ASSERT_TRUE(Display_.FocusLargestWindow());
  Display_.Press("F5");
  ASSERT_TRUE(WaitForMode(designer, true));
  const TPoint free{tree.Left + 380, tree.Bottom + 100};
  ASSERT_GT(Share(Shown_, {free.X - 5, free.Y - 5, free.X + 5, free.Y + 5}, IsDesktop), 0.99)
      << "the desktop is not free at (" << free.X << ", " << free.Y << ")";
  ASSERT_TRUE(ChooseFromMenu(designer, free, "Предоставляемые источники данных"));

  // The list of the form's sources: the tree's categories are the row of "Категория" that
  // depends on another.
  TScreenDialog list;
  ASSERT_TRUE(WaitForNewDialog("\"Список предоставляемых источников данных\"", designer, {},
                               list));
  TScreenBox rows;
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
  TPoint add;
  ASSERT_TRUE(FindGreenCross(Shown_, {list.Left + 2, list.Top + 20, rows.Left - 1, rows.Bottom},
                             add))
      << "no green cross of \"Добавить\" left of the list";
  Display_.Click(add.X, add.Y);

  // "Создание источника данных": the name typed; the class field's button (right of its white,
  // the third field from the top after "Относительно источника" and "Имя") opens its choice.
  TScreenDialog create;
  ASSERT_TRUE(WaitForNewDialog("\"Создание источника данных\"", designer, {list}, create));
  ASSERT_TRUE(Display_.FocusLargestWindow());
  Display_.Type(kSourceName);
  std::vector<TScreenBox> fields = PanelsIn(Shown_, create, 150, 15);
  std::sort(fields.begin(), fields.end(),
            [](const TScreenBox& a, const TScreenBox& b) { return a.Top < b.Top; });
  ASSERT_GE(fields.size(), 3u) << "the create dialog shows fewer than three fields";
  Display_.Click(fields[2].Right + kFieldButtonFromWhite, (fields[2].Top + fields[2].Bottom) / 2);
  TScreenDialog classes;
  ASSERT_TRUE(WaitForNewDialog("\"Укажите класс\"", designer, {list, create}, classes));
  ASSERT_TRUE(ChooseLine("the classes related to the categories", designer,
                         [&] {
                           const std::vector<TScreenBox> white = PanelsIn(Shown_, classes, 100, 60);
                           return white.empty() ? TScreenBox{} : white.front();
                         },
                         example::kProductClass));
  ASSERT_TRUE(PressOk(designer, classes, &create));
  // The link through "Товары" and the list type follow the class.
  ASSERT_TRUE(WaitForPicture(
      "the create dialog showing the link and the list type",
      [&](const TScreenImage& i) {
        std::vector<TScreenBox> now = PanelsIn(i, create, 150, 15);
        std::sort(now.begin(), now.end(),
                  [](const TScreenBox& a, const TScreenBox& b) { return a.Top < b.Top; });
        TTextLine line;
        return now.size() >= 5 && FindLine(i, now[3], "Товар (Товары)", line) &&
               FindLine(i, now[4], "Списковый", line);
      },
      designer, kStepLimit));
  ASSERT_TRUE(PressOk(designer, create, &list));

  // The new row, appended below the others, is the chosen one: the categories' row reads again
  // and the highlight stands below the last row read. "Свойства" opens its properties.
  const auto isHighlight = [](std::uint32_t c) { return Blue(c) >= 180 && Red(c) <= 120; };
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
        return Share(i, {rows.Left + 2, below, rows.Right - 2, below + 16}, isHighlight) > 0.5;
      },
      designer, kStepLimit));
  const std::vector<TPoint> listTools = ToolButtonsDown(Shown_, {add.X, add.Y - 8}, rows.Bottom);
  ASSERT_GE(listTools.size(), 2u) << "the list's tool bar shows no buttons";
  // "Свойства" is the last.
  Display_.Click(listTools.back().X, listTools.back().Y);
  TScreenDialog props;
  ASSERT_TRUE(WaitForNewDialog("\"Свойства источника данных\"", designer, {list}, props));
  const auto pages = [&] {
    const std::vector<TScreenBox> white = PanelsIn(Shown_, props, 100, 150);
    return white.empty() ? TScreenBox{} : white.front();
  };

  // "Список объектов": "Добавить сортировку" offers the products' attributes, the first,
  // "Наименование", chosen; then "Задать сортировку по умолчанию".
  TTextLine page;
  ASSERT_TRUE(WaitForLine("the page tree", designer, pages, "Список объектов", page));
  Display_.Click(Middle(page).X, Middle(page).Y);
  TPoint addSorting;
  ASSERT_TRUE(WaitForPicture(
      "the sortings' tool bar",
      [&](const TScreenImage& i) {
        return FindGreenCross(i, {pages().Right + 200, props.Top + 60, props.Right - 4,
                                  props.Bottom - 50},
                              addSorting);
      },
      designer, kStepLimit));
  Display_.Click(addSorting.X, addSorting.Y);
  TScreenDialog attrs;
  ASSERT_TRUE(WaitForNewDialog("\"Выбор сущности\"", designer, {list, props}, attrs));
  // The attributes listed (their first, "Наименование", stands chosen): Ctrl+Enter is OK.
  TTextLine price;
  ASSERT_TRUE(WaitForLine(
      "the products' attributes", designer,
      [&] {
        const std::vector<TScreenBox> white = PanelsIn(Shown_, attrs, 100, 60);
        return white.empty() ? TScreenBox{} : white.front();
      },
      example::kProductPrice, price));
  ASSERT_TRUE(Display_.FocusLargestWindow());
  Display_.PressWith("Control_L", "Return");
  ASSERT_TRUE(WaitForActive("the attribute chosen", designer, &props));
  std::vector<TPoint> sortTools;
  ASSERT_TRUE(WaitForPicture(
      "the sorting's row chosen: its commands enabled",
      [&](const TScreenImage& i) {
        // add, delete, set the default (green), reset it (pale while there is none), conflicts
        sortTools = ToolButtonsDown(i, {addSorting.X, addSorting.Y - 8}, props.Bottom - 50);
        return sortTools.size() >= 4 &&
               Count(i, Box({sortTools[2].X - 8, sortTools[2].Y - 8}, 17, 17), IsToolGreen) > 10;
      },
      designer, kStepLimit));
  Display_.Click(sortTools[2].X, sortTools[2].Y);
  const TScreenBox sortings{pages().Right + 10, addSorting.Y, addSorting.X - 20,
                            addSorting.Y + 60};
  ASSERT_TRUE(WaitForPicture(
      "the default sorting's tick in its row",
      [&](const TScreenImage& i) { return Count(i, sortings, IsToolGreen) > 15; }, designer,
      kStepLimit));

  // "Фильтр": used; "Вставить атрибут" gives "%{Цена}", the comparison is typed after it.
  ASSERT_TRUE(WaitForLine("the page tree", designer, pages, "Фильтр", page));
  Display_.Click(Middle(page).X, Middle(page).Y);
  const TScreenBox pageArea{pages().Right + 10, props.Top + 60, props.Right - 4,
                            props.Bottom - 50};
  TTextLine used;
  ASSERT_TRUE(WaitForLine("the filter page", designer, [&] { return pageArea; },
                          "Использовать фильтр", used, 0xD4D0C8));
  const TScreenBox checkBox{used.Left - 22, used.Top - 2, used.Left - 4, used.Bottom + 2};
  // The tick is a darker grey than ink.
  const auto isTick = [](std::uint32_t c) {
    return Red(c) < 128 && Green(c) < 128 && Blue(c) < 128;
  };
  const int uncheckedInk = Count(Shown_, checkBox, isTick);
  Display_.Click(used.Left - 13, Middle(used).Y);
  ASSERT_TRUE(WaitForPicture(
      "\"Использовать фильтр\" checked",
      [&](const TScreenImage& i) { return Count(i, checkBox, isTick) > uncheckedInk + 8; },
      designer, kStepLimit));
  TScreenBox memo;
  ASSERT_TRUE(WaitForPicture(
      "the filter's text",
      [&](const TScreenImage& i) {
        for (const TScreenBox& box : PanelsIn(i, props, 150, 150)) {
          if (box.Left > pages().Right) {
            memo = box;
            return true;
          }
        }
        return false;
      },
      designer, kStepLimit));
  TScreenBox insertTool{memo.Right + 2, memo.Top, memo.Right + 50, memo.Top + 30};
  int toolLeft = insertTool.Right, toolRight = insertTool.Left;
  for (int y = insertTool.Top; y <= insertTool.Bottom; ++y) {
    for (int x = insertTool.Left; x <= insertTool.Right; ++x) {
      if (!IsColoured(Shown_.At(x, y))) continue;
      toolLeft = std::min(toolLeft, x);
      toolRight = std::max(toolRight, x);
    }
  }
  ASSERT_LT(toolLeft, toolRight) << "no \"Вставить атрибут\" beside the filter's text";
  Display_.Click((toolLeft + toolRight) / 2, memo.Top + 16);
  TScreenDialog attrAndFunc;
  ASSERT_TRUE(WaitForNewDialog("\"Выбор атрибута\"", designer, {list, props}, attrAndFunc));
  ASSERT_TRUE(ChooseLine("the class's attributes", designer,
                         [&] {
                           const std::vector<TScreenBox> white =
                               PanelsIn(Shown_, attrAndFunc, 100, 100);
                           return white.empty() ? TScreenBox{} : white.front();
                         },
                         example::kProductPrice));
  ASSERT_TRUE(PressOk(designer, attrAndFunc, &props));
  const std::string reference = std::string("%{") + example::kProductPrice + "}";
  TTextLine formula;
  ASSERT_TRUE(WaitForLine("the filter's text", designer, [&] { return memo; }, reference,
                          formula));
  Display_.Click(memo.Right - 10, Middle(formula).Y);
  Display_.Press("End");
  Display_.Type(" > 150");
  ASSERT_TRUE(WaitForLine("the filter's text", designer, [&] { return memo; },
                          reference + " > 150", formula));
  ASSERT_TRUE(PressOk(designer, props, &list));
  ASSERT_TRUE(PressOk(designer, list, nullptr));

  // The grid chosen; F11: "Источник данных" in the property window, made as large as the main
  // window so that every row shows.
  Display_.Click(tree.Right + 150, tree.Top + 120);
  ASSERT_TRUE(WaitForPicture(
      "the grid chosen: its green handles",
      [&](const TScreenImage& i) {
        return Count(i, {tree.Right + 4, tree.Top - 6, tree.Right + 20, tree.Top + 6},
                     [](std::uint32_t c) { return c == 0x00FF00; }) >= 9;
      },
      designer, kStepLimit));
  ASSERT_TRUE(Display_.FocusLargestWindow());
  Display_.Press("F11");
  TScreenDialog window;
  ASSERT_TRUE(WaitForNewDialog("the property window after F11", designer, {}, window));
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
  TTextLine row;
  ASSERT_TRUE(WaitForLine("the grid's properties", designer,
                          [&] { return TScreenBox{window.Left + 2, window.Top + 40, middle,
                                                  window.Bottom - 2}; },
                          "Источник данных", row));
  Display_.Click(window.Right - kArrowFromRight, Middle(row).Y);
  TTextLine item;
  ASSERT_TRUE(WaitForLine("the form's data sources", designer,
                          [&] { return TScreenBox{middle + 10, row.Bottom + 4, window.Right - 10,
                                                  row.Bottom + 160}; },
                          kSourceName, item));
  Display_.Click(Middle(item).X, Middle(item).Y);
  TScreenDialog question;
  ASSERT_TRUE(WaitForNewDialog("\"Смена источника данных\"", designer, {window}, question));
  ASSERT_TRUE(PressOk(designer, question, &window));
  ASSERT_TRUE(WaitForLine("the grid's data source", designer,
                          [&] { return TScreenBox{middle + 10, row.Top - 3, window.Right - 40,
                                                  row.Bottom + 3}; },
                          kSourceName, item));
  Display_.Click(window.Right - kCloseFromRight, window.Top + kTitleButtonFromTop);
  ASSERT_TRUE(WaitForActive("the property window closed", designer, nullptr));

  // Run mode: the first category's products dearer than 150, by name; then the second's.
  ASSERT_TRUE(Display_.FocusLargestWindow());
  Display_.Press("F5");
  ASSERT_TRUE(WaitForGrid("the first category's dear products by name", designer, tree,
                          DearProducts(first, kPriceAbove)));
  TTextLine other;
  ASSERT_TRUE(WaitForLine("the tree", designer, [&] { return tree; }, second, other));
  // On the category's text: the line's ink starts at its expander's plus.
  Display_.Click(other.Left + kPictureSpan, Middle(other).Y);
  EXPECT_TRUE(WaitForGrid("the second category's dear products by name", designer, tree,
                          DearProducts(second, kPriceAbove)));
  ASSERT_TRUE(Quit(designer));
}

}  // namespace
}  // namespace kr
