// The example's forms in the real window, as a newcomer meets them. A folder made as start.sh
// makes it; the user's login by its quick button opens the desktop "Каталог".
// - The standard buttons stand in a row under the product grid, "Изменить" last: it opens the
//   product's card, and "Создать" left of it stays in sight.
// - The card shows the product's name whole in its field, and the category's field shows the
//   category's name; its button opens the list of categories to choose one from.
// - The desktop fills the program's window and follows its resize: the grid reaches the
//   window's right edge and, above its buttons, its bottom; the card that "Изменить" opens
//   stands at that button's middle, spreading away from the other buttons, over none of them.
// Everything on the screen is read off its pixels: the tree and the grid by their white, lines
// by the ink of their captions, windows by their title bars.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/example/example_app.h"
#include "data/transactions/data_starter.h"
#include "design_steps.h"
#include "desktop_screen.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "screen_dialogs.h"
#include "support/build_paths.h"
#include "test_display.h"

namespace kr {
namespace {

using namespace test;

class ExampleFormsWindowTest : public DesignStepsTest {
 protected:
  void TearDown() override {
    if (DataStarter().Started()) DataStarter().Stop();
    DataStarter().BaseFolder = plat::BaseDirectory();
    DesignStepsTest::TearDown();
  }

  static std::string FirstProduct(const std::string& category) {
    for (int i = 0; i < ExampleProductCount(); ++i) {
      if (ExampleProduct(i).Category == category) return ExampleProduct(i).Name;
    }
    return {};
  }
};

TEST_F(ExampleFormsWindowTest, TheCardLeavesCreateInSightAndItsCategoryButtonOpensTheCategoryList) {
  MakeDataFolder("run", test::kDefaultDataFolder);
  ASSERT_NO_FATAL_FAILURE(DataStart("run"));
  TRunning& user = Start("korvalenta", test::kKorvalenta, {}, "run", SystemPath("run"));
  ASSERT_TRUE(LogInAsUser(user));
  ASSERT_TRUE(WaitForMode(user, false));
  TScreenBox tree, grid;
  ASSERT_TRUE(FindExampleLists(Shown_, tree, grid)) << "no tree and grid side by side";
  TTextLine create, modify;
  ASSERT_TRUE(WaitForPicture(
      "the buttons " + plat::AnsiToUtf8("\"Создать\" and \"Изменить\"") + " under the grid",
      [&](const TScreenImage& i) {
        return FindExampleRowButton(i, grid, 0, "Создать", create) &&
               FindExampleRowButton(i, grid, 2, "Изменить", modify);
      },
      user, kStepLimit));
  ASSERT_GT(modify.Left, create.Left + 50) << "the buttons do not stand in a row";

  // The first category is chosen at the start: "Изменить" opens its first product's card.
  const std::string category = ExampleCategories()[1].Name;
  const std::string product = FirstProduct(category);
  Display_.Click(modify.Left + 20, (modify.Top + modify.Bottom) / 2);
  TScreenDialog card;
  ASSERT_TRUE(WaitForNewDialog("the product's card", user, {}, card));
  std::vector<TScreenBox> fields;
  TTextLine name, chosen;
  ASSERT_TRUE(WaitForPicture(
      "the card's fields: the product's name whole, the category's name",
      [&](const TScreenImage& i) {
        fields = FieldsIn(i, card, 40, 12);
        return fields.size() >= 4 && FindListLine(i, fields[0], product, name) &&
               FindListLine(i, fields[1], category, chosen);
      },
      user, kStepLimit));
  TTextLine still;
  EXPECT_TRUE(FindExampleRowButton(Shown_, grid, 0, "Создать", still))
      << "the card covers \"Создать\"";

  // The category's button, right of its field's white, opens the list of categories.
  Display_.Click(fields[1].Right + kFieldButtonFromWhite, (fields[1].Top + fields[1].Bottom) / 2);
  TScreenDialog list;
  ASSERT_TRUE(WaitForNewDialog("the list of categories", user, {card}, list));
  TTextLine other;
  EXPECT_TRUE(WaitForPicture(
      "the categories in the list",
      [&](const TScreenImage& i) {
        return FindListLine(i, {list.Left + 4, list.Top + 20, list.Right - 4, list.Bottom - 4},
                            "Напитки", other);
      },
      user, kStepLimit))
      << "screenshot "
      << (SaveScreenPng(Shown_, "category_list.png") ? "category_list.png" : "not written");
}

TEST_F(ExampleFormsWindowTest, TheDesktopFillsTheResizedWindowAndTheCardLeavesTheButtonsFree) {
  MakeDataFolder("run", test::kDefaultDataFolder);
  ASSERT_NO_FATAL_FAILURE(DataStart("run"));
  TRunning& user = Start("korvalenta", test::kKorvalenta, {}, "run", SystemPath("run"));
  ASSERT_TRUE(LogInAsUser(user));
  ASSERT_TRUE(WaitForMode(user, false));
  // The window resized as by its frame, from the screen's corner: the tree reaches the window's
  // bottom, the grid its right edge and, above the row of buttons, its bottom.
  struct TSize {
    int Width, Height;
  };
  constexpr int kEdge = 24, kButtonRow = 60;
  TScreenBox tree, grid;
  for (const TSize size : {TSize{1280, 800}, TSize{960, 640}}) {
    const std::string what = "the desktop filling the window of " + std::to_string(size.Width) +
                             "x" + std::to_string(size.Height);
    ASSERT_TRUE(Display_.ResizeLargestWindow(size.Width, size.Height)) << "no window";
    ASSERT_TRUE(WaitForPicture(
        what,
        [&](const TScreenImage& i) {
          return FindExampleLists(i, tree, grid) && grid.Right < size.Width &&
                 grid.Right >= size.Width - kEdge && grid.Bottom < size.Height - kButtonRow / 2 &&
                 grid.Bottom >= size.Height - kEdge - kButtonRow && tree.Bottom < size.Height &&
                 tree.Bottom >= size.Height - kEdge;
        },
        user, kStepLimit))
        << "tree (" << tree.Left << ", " << tree.Top << ", " << tree.Right << ", " << tree.Bottom
        << "), grid (" << grid.Left << ", " << grid.Top << ", " << grid.Right << ", "
        << grid.Bottom << ")";
  }

  // The buttons under the grid, and the card over none of them but the right half of the one
  // that opened it.
  const char* const captions[] = {"Создать", "Удалить", "Изменить"};
  std::vector<TTextLine> buttons(3);
  ASSERT_TRUE(WaitForPicture(
      "the list's buttons under the grid",
      [&](const TScreenImage& i) {
        for (int place = 0; place < 3; ++place) {
          if (!FindExampleRowButton(i, grid, place, captions[place], buttons[place])) return false;
        }
        return true;
      },
      user, kStepLimit));
  Display_.Click(buttons[2].Left + 20, (buttons[2].Top + buttons[2].Bottom) / 2);
  TScreenDialog card;
  ASSERT_TRUE(WaitForNewDialog("the product's card", user, {}, card));
  EXPECT_LE(card.Right, Shown_.Width);
  EXPECT_LE(card.Bottom, Shown_.Height);
  for (int place = 0; place < 3; ++place) {
    // The button's box: its caption and the button's frame around it; of the opener only its
    // left half.
    const int left = grid.Left - 4 + 110 * place;
    const TScreenBox button{left, buttons[place].Top - 8, place == 2 ? left + 48 : left + 110,
                            buttons[place].Bottom + 8};
    const bool apart = button.Right < card.Left || button.Left > card.Right ||
                       button.Bottom < card.Top || button.Top > card.Bottom;
    EXPECT_TRUE(apart) << "the card (" << card.Left << ", " << card.Top << ", " << card.Right
                       << ", " << card.Bottom << ") lies over " << plat::AnsiToUtf8(captions[place]);
    if (place == 2) continue;
    TTextLine still;
    EXPECT_TRUE(FindExampleRowButton(Shown_, grid, place, captions[place], still))
        << plat::AnsiToUtf8(captions[place]) << " is not in sight with the card open";
  }
}

}  // namespace
}  // namespace kr
