// The example's product grid in the real window, as a user works in it. A folder made as
// start.sh makes it; the user's login by its quick button opens the desktop "Каталог", and a
// click on "Напитки" in the category tree shows its products in the grid.
// - A double click on a row edits its name in place: the row turns yellow while it is being
//   edited and no card opens; Esc closes the editor and a second Esc ends the row's editing.
// - Letters typed then ("Лим", on a keyboard whose layout gives Cyrillic letters) open the
//   search field over the name column with the letters in it; Enter makes the first "Лимонад"
//   the current product: the grid's current cell stands between "Квас 5 л" and "Лимонад 1,5 л"
//   of the list sorted by name.
// After the program ends, the store read in this process holds every product under its own name.
// Everything on the screen is read off its pixels: lines by the ink of their captions, the
// current cell by its blue, the row being edited by its yellow.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/example/example_app.h"
#include "data/actions/action_registry.h"
#include "data/engine/om_readers.h"
#include "data/transaction_model_support.h"
#include "data/transactions/data_starter.h"
#include "data/transactions/transaction_engine.h"
#include "design_steps.h"
#include "desktop_screen.h"
#include "foundation/base/foundation_services.h"
#include "foundation/config/app_config.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "platform/codepage.h"
#include "platform/engine_services.h"
#include "platform/paths.h"
#include "runtime/base/common_types.h"
#include "run_folder_data.h"
#include "screen_dialogs.h"
#include "support/build_paths.h"
#include "test_display.h"

namespace kr {
namespace {

using namespace test;  // the desktop's pixels and the fixture

class ProductGridWindowTest : public DesignStepsTest {
 protected:
  // The grid's header and rows are 20 high.
  static constexpr int kRowHeight = 20;
  static constexpr const char* kCategory = "Напитки";
  static constexpr const char* kTyped = "Лим";

  void TearDown() override {
    if (DataStarter().Started()) DataStarter().Stop();
    DataStarter().BaseFolder = plat::BaseDirectory();
    Installed_.reset();
    DesignStepsTest::TearDown();
  }

  // The grid's parts on the screen: its white under the rows right of the tree gives its
  // sides and its lower edge, the first line between its columns the name column's right edge.
  void PlaceGrid(const TScreenBox& tree) {
    TScreenBox grid;
    bool found = false;
    for (const TScreenBox& panel : FindWhitePanels(Shown_, 150, 100)) {
      if (panel.Left <= tree.Right || found) continue;
      grid = panel;
      found = true;
    }
    ASSERT_TRUE(found) << "no grid right of the tree";
    // The name column ends at the first line down the rows: a column of pixels none of which
    // is white over the first two rows.
    const int top = tree.Top + kRowHeight + 2, bottom = tree.Top + 3 * kRowHeight - 2;
    int line = -1;
    for (int x = grid.Left + 20; x < grid.Right && line < 0; ++x) {
      if (Count(Shown_, {x, top, x, bottom}, [](std::uint32_t p) {
            return (p & 0xFFFFFF) == 0xFFFFFF;
          }) == 0) {
        line = x;
      }
    }
    ASSERT_GT(line, 0) << "no line between the grid's columns";
    // Down to the grid's lower edge: its buttons and the desktop's lower blue lie below it.
    Names_ = {grid.Left + 1, tree.Top + kRowHeight, line - 1, grid.Bottom};
    Others_ = {Names_.Right + 2, Names_.Top, grid.Right - 2, Names_.Bottom};
  }
  // The band of rows of the name column painted in the current cell's blue; false when none.
  bool CurrentCell(const TScreenImage& image, int& top, int& bottom) const {
    top = bottom = -1;
    for (int y = Names_.Top; y <= Names_.Bottom; ++y) {
      if (Share(image, {Names_.Left, y, Names_.Right, y}, IsListHighlight) < 0.5) continue;
      if (top < 0) top = y;
      bottom = y;
    }
    return top >= 0 && bottom - top < kRowHeight + 2;
  }
  // The name column's line just above or below a band of rows reads as the caption.
  bool NameNextTo(const TScreenImage& image, int top, int bottom, bool below,
                  const std::string& caption) const {
    const TScreenBox box = below ? TScreenBox{Names_.Left, bottom + 1, Names_.Right,
                                              bottom + kRowHeight}
                                 : TScreenBox{Names_.Left, top - kRowHeight, Names_.Right,
                                              top - 1};
    TTextLine line;
    return FindCaption(image, box, caption, line);
  }
  // The yellow of the row being edited, over the cells right of the name.
  int Yellow(const TScreenImage& image) const { return Count(image, Others_, IsYellow); }

  // The products of the category sorted by name as the list sorts them (byte order of the
  // engine's text).
  static std::vector<std::string> SortedNames(const std::string& category) {
    std::vector<std::string> names;
    for (int i = 0; i < ExampleProductCount(); ++i) {
      const TExampleProduct product = ExampleProduct(i);
      if (product.Category == category) names.push_back(product.Name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The products' names in the store of "run", read with the data started in this process as
  // the designer's local start starts it.
  void ReadStoredNames(std::multiset<std::string>& names) {
    const std::string run = Path("run");
    Put("probe/config.ini", test::RunFolderConfig(run));
    test::StartRunFolderData(run, Path("probe"), Functionals_, Installed_);
    test::ReadExampleProductNames(names);
  }

  TScreenBox Names_, Others_;
  TPassFunctionals Functionals_;
  std::optional<plat::TScopedEngineServices> Installed_;
};

TEST_F(ProductGridWindowTest, DoubleClickEditsInPlaceAndTypedLettersFindTheFirstMatchingProduct) {
  const std::vector<std::string> sorted = SortedNames(kCategory);
  const auto found = std::find_if(sorted.begin(), sorted.end(), [](const std::string& name) {
    return name.rfind(kTyped, 0) == 0;
  });
  ASSERT_TRUE(found != sorted.end() && found != sorted.begin() && found + 1 != sorted.end())
      << "the category has no product beginning with the typed text between two others";
  const std::string before = *(found - 1), after = *(found + 1);

  MakeDataFolder("run", test::kDefaultDataFolder);
  ASSERT_NO_FATAL_FAILURE(DataStart("run"));
  TRunning& user = Start("korvalenta", test::kKorvalenta, {}, "run", SystemPath("run"));
  ASSERT_TRUE(LogInAsUser(user));
  ASSERT_TRUE(WaitForMode(user, false));
  TScreenBox tree;
  ASSERT_TRUE(FindTree(Shown_, tree));
  ASSERT_NO_FATAL_FAILURE(PlaceGrid(tree));

  // The category chosen by a click on its name (its node's button lies left of it): its products
  // in the order they were made, the second row under the first.
  TTextLine category;
  ASSERT_TRUE(WaitForLine(user, tree, kCategory, category));
  Display_.Click(category.Left + 40, (category.Top + category.Bottom) / 2);
  const std::vector<std::string> made = [] {
    std::vector<std::string> names;
    for (int i = 0; i < ExampleProductCount(); ++i) {
      if (ExampleProduct(i).Category == kCategory) {
        names.push_back(ExampleProduct(i).Name);
      }
    }
    return names;
  }();
  ASSERT_GE(made.size(), 2u);
  TTextLine second;
  ASSERT_TRUE(WaitForPicture(
      "the grid showing the products of " + plat::AnsiToUtf8(kCategory),
      [&](const TScreenImage& i) {
        return FindCaption(i, {Names_.Left, Names_.Top + kRowHeight, Names_.Right,
                               Names_.Top + 2 * kRowHeight - 1},
                           made[1], second);
      },
      user, kStepLimit));

  // A double click on the second row: its name in an editor in place, the row yellow, no card.
  const TScreenPoint row{second.Left + 10, (second.Top + second.Bottom) / 2};
  Display_.Click(row.X, row.Y);
  Display_.Click(row.X, row.Y);
  ASSERT_TRUE(WaitForPicture(
      "the double-clicked row being edited in place (yellow), no card",
      [&](const TScreenImage& i) { return Yellow(i) > 500 && FindDialogs(i).empty(); }, user,
      kStepLimit));
  // Esc closes the editor, the second Esc ends the row's editing.
  Display_.Press("Escape");
  Display_.Press("Escape");
  ASSERT_TRUE(WaitForPicture(
      "the row's editing ended by the second Esc",
      [&](const TScreenImage& i) { return Yellow(i) == 0 && FindDialogs(i).empty(); }, user,
      kStepLimit));

  // The letters open the search field over the name column with the letters in it (its picture
  // before them): a line of the one word.
  Display_.TypeText(kTyped);
  TTextLine field;
  ASSERT_TRUE(WaitForPicture(
      "the search field reading " + plat::AnsiToUtf8(kTyped),
      [&](const TScreenImage& i) { return FindListLine(i, Names_, kTyped, field); }, user,
      kStepLimit));
  EXPECT_EQ(0, Yellow(Shown_)) << "the letters began an edit of the row";

  // Enter: the first product whose name begins with the letters is current.
  Display_.Press("Return");
  int top = -1, bottom = -1;
  ASSERT_TRUE(WaitForPicture(
      "the current cell on " + plat::AnsiToUtf8(*found) + ", between " +
          plat::AnsiToUtf8(before) + " and " + plat::AnsiToUtf8(after),
      [&](const TScreenImage& i) {
        TTextLine still;
        return !FindListLine(i, Names_, kTyped, still) && CurrentCell(i, top, bottom) &&
               NameNextTo(i, top, bottom, false, before) &&
               NameNextTo(i, top, bottom, true, after);
      },
      user, kStepLimit));
  EXPECT_EQ(0, Yellow(Shown_)) << "Enter began an edit of the row";
  ASSERT_TRUE(Quit(user));

  // Nothing was renamed.
  std::multiset<std::string> stored, expected;
  ASSERT_NO_FATAL_FAILURE(ReadStoredNames(stored));
  for (int i = 0; i < ExampleProductCount(); ++i) {
    expected.insert(ExampleProduct(i).Name);
  }
  EXPECT_EQ(expected, stored);
}

}  // namespace
}  // namespace kr
