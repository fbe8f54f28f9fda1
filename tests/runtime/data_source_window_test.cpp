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
#include "design_steps.h"
#include "desktop_screen.h"
#include "test_display.h"

namespace kr {
namespace {

using namespace test;  // the desktop's pixels and the fixture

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

class DataSourceWindowTest : public DesignStepsTest {
 protected:
  static constexpr const char* kSourceName = "Dorogie";
  static constexpr double kPriceAbove = 150;

  // The names the grid's name column shows, read against the expected ones: true when each
  // line reads as the name in its place and there are as many.
  static bool GridShows(const TScreenImage& image, const TScreenBox& tree,
                        const std::vector<std::string>& names, std::string& seen) {
    const TScreenBox column{tree.Right + 14, tree.Top + 22, tree.Right + 318,
                            GridBottom(image, tree) - 2};
    const std::vector<TTextLine> lines = ReadTextLines(image, column);
    seen = std::to_string(lines.size()) + " lines, " + std::to_string(names.size()) +
           " wanted, in rows " + std::to_string(column.Top) + ".." + std::to_string(column.Bottom);
    if (lines.size() != names.size()) {
      for (const TTextLine& line : lines) {
        seen += " " + std::to_string(line.Top) + "-" + std::to_string(line.Bottom);
      }
      return false;
    }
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
  TScreenBox room;
  ASSERT_NO_FATAL_FAILURE(MakeRoomUnderGrid(designer, tree, room));
  // The grid's own source: every product of the first category, in the order they were made.
  ASSERT_TRUE(WaitForGrid("the first category's products as made", designer, tree,
                          AllProducts(first)));

  ASSERT_TRUE(Display_.FocusLargestWindow());
  Display_.Press("F5");
  ASSERT_TRUE(WaitForMode(designer, true));
  const TPoint free{room.Left + 80, room.Top + 50};
  ASSERT_GT(Share(Shown_, {free.X - 5, free.Y - 5, free.X + 5, free.Y + 5}, IsDesktop), 0.99)
      << "the desktop is not free at (" << free.X << ", " << free.Y << ")";
  TScreenDialog list;
  TScreenBox rows;
  TPoint add;
  ASSERT_NO_FATAL_FAILURE(AddLinkedProducts(designer, free, kSourceName, list, rows, add));
  // "Свойства" of the new row: the last of the list's tools.
  const std::vector<TPoint> listTools = ToolButtonsDown(Shown_, {add.X, add.Y - 8}, rows.Bottom);
  ASSERT_GE(listTools.size(), 2u) << "the list's tool bar shows no buttons";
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
  ASSERT_TRUE(WaitForListLine("the page tree", designer, pages, "Список объектов", page));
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
  ASSERT_TRUE(WaitForListLine(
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
  ASSERT_TRUE(WaitForListLine("the page tree", designer, pages, "Фильтр", page));
  Display_.Click(Middle(page).X, Middle(page).Y);
  const TScreenBox pageArea{pages().Right + 10, props.Top + 60, props.Right - 4,
                            props.Bottom - 50};
  TTextLine used;
  ASSERT_TRUE(WaitForListLine("the filter page", designer, [&] { return pageArea; },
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
  ASSERT_TRUE(ChooseListLine("the class's attributes", designer,
                             [&] {
                               const std::vector<TScreenBox> white =
                                   PanelsIn(Shown_, attrAndFunc, 100, 100);
                               return white.empty() ? TScreenBox{} : white.front();
                             },
                             example::kProductPrice));
  ASSERT_TRUE(PressOk(designer, attrAndFunc, &props));
  const std::string reference = std::string("%{") + example::kProductPrice + "}";
  TTextLine formula;
  ASSERT_TRUE(WaitForListLine("the filter's text", designer, [&] { return memo; }, reference,
                              formula));
  Display_.Click(memo.Right - 10, Middle(formula).Y);
  Display_.Press("End");
  Display_.Type(" > 150");
  ASSERT_TRUE(WaitForListLine("the filter's text", designer, [&] { return memo; },
                              reference + " > 150", formula));
  ASSERT_TRUE(PressOk(designer, props, &list));
  ASSERT_TRUE(PressOk(designer, list, nullptr));

  // The grid chosen, and bound to the source in F11.
  ASSERT_TRUE(ChooseGrid(designer, tree));
  ASSERT_NO_FATAL_FAILURE(BindInPropertyWindow(designer, kSourceName));

  // Run mode: the first category's products dearer than 150, by name; then the second's.
  ASSERT_TRUE(Display_.FocusLargestWindow());
  Display_.Press("F5");
  ASSERT_TRUE(WaitForGrid("the first category's dear products by name", designer, tree,
                          DearProducts(first, kPriceAbove)));
  TTextLine other;
  ASSERT_TRUE(WaitForListLine("the tree", designer, [&] { return tree; }, second, other));
  // On the category's text: the line's ink starts at its expander's plus.
  Display_.Click(other.Left + kPictureSpan, Middle(other).Y);
  EXPECT_TRUE(WaitForGrid("the second category's dear products by name", designer, tree,
                          DearProducts(second, kPriceAbove)));
  ASSERT_TRUE(Quit(designer));
}

}  // namespace
}  // namespace kr
