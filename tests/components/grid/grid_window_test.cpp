// The client list seen and worked by a user in a real SDL2 window (Xvfb in CI): a user's session
// opens the list form of clients, whose grid shows a page of them; the user scrolls with the
// wheel and Page Down, sorts by a click on the name's header and finds a client by typing a part
// of the name and Enter. What each step shows is read back from the window's pixels (the words
// of each row, and which row is the current one) and held against the data source's page.
#include <gtest/gtest.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "components_window.h"
#include "grid_list_form.h"
#include "platform/codepage.h"
#include "platform/gui/input.h"
#include "support/text_print.h"
#include "support/wait_until.h"
#include "support/window_shot.h"

namespace kr {
namespace grid_window_test {

// Brightness of a shown pixel (0x00RRGGBB).
int Brightness(std::uint32_t p) {
  return static_cast<int>(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3;
}

// The colour a cell is filled with: the pixel at its middle height, just inside its left edge,
// where the text's margin leaves the fill.
std::uint32_t Fill(const test::TWindowShot& shot, const plat::TRect& rect) {
  return shot.At(std::clamp(rect.Left + 1, 0, shot.Width - 1),
                 std::clamp((rect.Top + rect.Bottom) / 2, 0, shot.Height - 1));
}

// The words written in a cell, as the lengths of their letters' blocks: ink is what stands out
// from the fill of its own pixel row (dark text on white, white text on the current row's
// shaded fill). Read along the inked pixel row nearest the middle of the text.
std::vector<int> CellWords(const test::TWindowShot& shot, const plat::TRect& rect) {
  return test::ShotWordLengthsBy(shot, rect, 2, [&](int x, int y) {
    return std::abs(Brightness(shot.At(x, y)) - Brightness(shot.At(std::max(0, rect.Left + 1), y))) >
           90;
  });
}

// A name's place in name order, read from its word lengths: the fixture's one-word names, which
// begin with a capital, before them all (names compare byte by byte), then the added clients by
// their two lengths.
int NameRank(const std::vector<int>& words) {
  if (words.size() == 2) return words[0] * 100 + words[1];
  return 0;
}

// The user's session on a real SDL window, the main window shown, the client list with its grid
// saved to the form store and opened.
class GridWindowTest : public test::ComponentsWindowTest {
 protected:
  GridWindowTest() {
    ExtendModel = [this](TMetaConstructor& constructor) { test::AddClientNameSorting(constructor, Model); };
  }
  void SetUp() override {
    test::ComponentsWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Names = test::AddListClients(Model);
    test::SaveClientListWithGrid(*Session(), Model);
    if (HasFatalFailure()) return;
    List = test::OpenClientList(*Session(), Model);
    ASSERT_NE(nullptr, List) << "the list form did not open";
    Settle();
    Grid = test::FormGrid(*List);
    ASSERT_NE(nullptr, Grid) << "the list form has no grid";
    ASSERT_NE(nullptr, Grid->Control());
    // The list read, as the form's refresh reads its sources.
    test::RefreshList(*Grid);
    Settle();
    const std::vector<TDGridEdit*> columns = test::GridTextColumns(*Grid);
    ASSERT_EQ(1u, columns.size());
    Column = columns[0];
    ASSERT_NE(nullptr, Column->HeaderColumn());
  }
  void TearDown() override {
    if (!Started) return;
    if (List) FreeEntity(List);
    List = nullptr;
    test::ComponentsWindowTest::TearDown();
  }


  // The steps push their input into SDL's queue, and the loop paints what a message changed
  // before it reports nothing to do: once it has drained SDL's queue and its own, the window
  // shows the step's outcome. The limit stretches with KR_TEST_TIME_SCALE.
  void Settle() {
    ASSERT_TRUE(test::WaitUntil([] {
      plat::Application().ProcessMessages();
      return !SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) &&
             plat::Application().Queue().Count() == 0;
    })) << "the window's loop did not come to rest";
  }

  // What the window shows now, also kept as a PNG for the reader of a failure.
  test::TWindowShot Shown(const std::string& step) {
    test::TWindowShot shot = test::ShownShot(*Sdl, kWidth, kHeight);
    LastPng = "/tmp/korvalenta-grid-" + step + ".png";
    if (!shot.Empty()) test::SaveShotPng(shot, LastPng);
    return shot;
  }
  // The rectangle of the name's cell of a row in the window.
  plat::TRect RowRect(int row) const {
    TKRGridCtrl* control = Grid->Control();
    const plat::TRect client = test::ControlScreenRect(control->ClientPanel());
    const plat::TRect cell = control->CellRect({0, row});
    return {client.Left + cell.Left, client.Top + cell.Top, client.Left + cell.Right,
            client.Top + cell.Bottom};
  }
  int Rows() const { return Grid->Control()->RowCount(); }
  // The words each row shows, top to bottom.
  std::vector<std::vector<int>> ShownRows(const test::TWindowShot& shot) const {
    std::vector<std::vector<int>> rows;
    for (int r = 0; r < Rows(); ++r) rows.push_back(CellWords(shot, RowRect(r)));
    return rows;
  }
  // The words the rows of the data source's page should show, top to bottom.
  std::vector<std::vector<int>> PageWords() {
    std::vector<std::vector<int>> rows;
    for (TObjId object : test::PageObjects(*Grid)) rows.push_back(test::WordLengths(Names[object]));
    return rows;
  }
  // The row shown in the current row's colour (-1 when none or more than one).
  int ShownCurrentRow(const test::TWindowShot& shot) const {
    std::map<std::uint32_t, std::vector<int>> byBackground;
    for (int r = 0; r < Rows(); ++r) byBackground[Fill(shot, RowRect(r))].push_back(r);
    int current = -1;
    for (const auto& [colour, rows] : byBackground) {
      if (rows.size() == 1 && Rows() > 2) {
        if (current >= 0) return -1;
        current = rows[0];
      }
    }
    return current;
  }
  // The point in the middle of a row's name cell.
  plat::TPoint RowPoint(int row) const {
    const plat::TRect r = RowRect(row);
    return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  }
  void Wheel(int notches) {
    const plat::TPoint at = RowPoint(0);
    SDL_Event move{};
    move.type = move.motion.type = SDL_MOUSEMOTION;
    move.motion.x = at.X;
    move.motion.y = at.Y;
    ASSERT_EQ(SDL_PushEvent(&move), 1) << SDL_GetError();
    SDL_Event e{};
    e.type = e.wheel.type = SDL_MOUSEWHEEL;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    // SDL counts a notch away from the user as +1: the list goes back.
    e.wheel.y = notches;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    Settle();
  }
  // The grid's page is on screen as the data source holds it: as many rows as fit, each showing
  // its object's name.
  void ExpectPageShown(const test::TWindowShot& shot) {
    ASSERT_FALSE(shot.Empty());
    const std::vector<std::vector<int>> page = PageWords();
    EXPECT_GE(page.size(), 5u) << "a page of the list fits the form";
    EXPECT_LT(page.size(), Names.size()) << "the list is longer than a page";
    EXPECT_EQ(page, ShownRows(shot)) << LastPng;
  }
  // The data source's current row as the grid shows it.
  void ExpectCurrentShown(const test::TWindowShot& shot) {
    const std::vector<TObjId> page = test::PageObjects(*Grid);
    const auto at = std::find(page.begin(), page.end(), test::CurrentObject(*Grid));
    ASSERT_NE(page.end(), at) << "the current object is not on the page";
    EXPECT_EQ(static_cast<int>(at - page.begin()), ShownCurrentRow(shot)) << LastPng;
  }

  std::map<TObjId, std::string> Names;
  TDesignForm* List = nullptr;
  TDGrid* Grid = nullptr;
  TDGridEdit* Column = nullptr;
  std::string LastPng;
};

TEST_F(GridWindowTest, TheWheelAndPageDownScrollTheList) {
  test::TWindowShot shot = Shown("opened");
  ExpectPageShown(shot);
  ExpectCurrentShown(shot);
  test::ExpectSamePixels(Sdl->ReadShownPixels({0, 0, kWidth, kHeight}),
                         test::ComposedPixels(kWidth, kHeight), kWidth);
  const std::vector<TObjId> first = test::PageObjects(*Grid);
  ASSERT_EQ(first.front(), test::CurrentObject(*Grid)) << "the list opens on its first object";

  // The user clicks the first row (the grid takes the keyboard) and turns the wheel towards
  // himself, one notch: the next client becomes current, on the same page.
  test::PushSdlClick(RowPoint(0));
  Settle();
  Wheel(-1);
  shot = Shown("wheel-down");
  EXPECT_EQ(first, test::PageObjects(*Grid));
  EXPECT_EQ(first[1], test::CurrentObject(*Grid));
  ExpectCurrentShown(shot);
  // One notch away from himself: back to the first.
  Wheel(1);
  shot = Shown("wheel-up");
  EXPECT_EQ(first.front(), test::CurrentObject(*Grid));
  ExpectCurrentShown(shot);
  // The wheel at the first object does not move the list.
  Wheel(1);
  EXPECT_EQ(first, test::PageObjects(*Grid));
  EXPECT_EQ(first.front(), test::CurrentObject(*Grid));

  // Down to the last row of the page, then one notch more: the page moves by one row, and
  // every row shows what the row under it showed.
  const std::vector<std::vector<int>> before = ShownRows(Shown("before-shift"));
  for (std::size_t i = 1; i < first.size(); ++i) Wheel(-1);
  EXPECT_EQ(first.back(), test::CurrentObject(*Grid));
  EXPECT_EQ(first, test::PageObjects(*Grid)) << "the page moved before its last row";
  Wheel(-1);
  shot = Shown("wheel-shift");
  ExpectPageShown(shot);
  ExpectCurrentShown(shot);
  const std::vector<std::vector<int>> shifted = ShownRows(shot);
  ASSERT_EQ(before.size(), shifted.size());
  EXPECT_EQ(std::vector<std::vector<int>>(before.begin() + 1, before.end()),
            std::vector<std::vector<int>>(shifted.begin(), shifted.end() - 1))
      << LastPng;
  const std::vector<TObjId> second = test::PageObjects(*Grid);
  EXPECT_EQ(std::vector<TObjId>(first.begin() + 1, first.end()),
            std::vector<TObjId>(second.begin(), second.end() - 1));

  // Page Down: a page of clients none of which was shown.
  test::PushSdlKey(SDL_SCANCODE_PAGEDOWN);
  Settle();
  shot = Shown("page-down");
  ExpectPageShown(shot);
  ExpectCurrentShown(shot);
  for (TObjId object : test::PageObjects(*Grid)) {
    EXPECT_EQ(second.end(), std::find(second.begin(), second.end(), object))
        << "Page Down showed " << test::Utf8(Names[object]) << " again";
  }
}

// A header click makes the name the sort key: the rows come in name order (through the model's
// sorting of the clients by name) and a second click inverts them.
TEST_F(GridWindowTest, AClickOnTheHeaderSortsTheListAndASecondOneInvertsIt) {
  const plat::TRect header = test::ControlScreenRect(Column->HeaderColumn());
  const plat::TPoint middle{(header.Left + header.Right) / 2, (header.Top + header.Bottom) / 2};
  const test::TWindowShot unsorted = Shown("unsorted");
  ExpectPageShown(unsorted);

  // The ranks of the shown names, read from the pixels.
  const auto ranks = [](const std::vector<std::vector<int>>& rows) {
    std::vector<int> ranks;
    for (const auto& words : rows) ranks.push_back(NameRank(words));
    return ranks;
  };
  struct TClick {
    const char* Step;
    std::uint8_t Sort;
    bool Inverted;
  };
  const TClick clicks[] = {{"sorted", gssAscending, false}, {"inverted", gssInverted, true}};
  test::TWindowShot previous = unsorted;
  for (const TClick& click : clicks) {
    SCOPED_TRACE(click.Step);
    test::PushSdlClick(middle);
    Settle();
    const std::int64_t clickedAt = plat::Application().Clock().NowMs();  // the click is in
    // The next click comes later than a double click would, by the clock that stamps the input.
    ASSERT_TRUE(test::WaitUntil([clickedAt] {
      return plat::Application().Clock().NowMs() - clickedAt >
             static_cast<std::int64_t>(plat::GetDoubleClickTime());
    }));
    const test::TWindowShot shot = Shown(click.Step);
    ExpectPageShown(shot);
    EXPECT_EQ(click.Sort, Column->SortState());
    ASSERT_NE(nullptr, Grid->ClDataSource());
    EXPECT_EQ(click.Inverted, Grid->ClDataSource()->GetInvertList());
    std::vector<int> shown = ranks(ShownRows(shot));
    std::vector<int> ordered = shown;
    if (click.Inverted) {
      std::sort(ordered.begin(), ordered.end(), std::greater<>());
    } else {
      std::sort(ordered.begin(), ordered.end());
    }
    EXPECT_EQ(ordered, shown) << "the rows are not in name order\n" << LastPng;
    // The header shows the new sort icon.
    EXPECT_GT(test::ChangedPixels(previous, shot, header), 0) << LastPng;
    previous = shot;
  }
  // The list's own order was not the name's: the click changed what the rows show.
  EXPECT_NE(ranks(ShownRows(unsorted)), ranks(ShownRows(previous)));
}

TEST_F(GridWindowTest, TypedTextFindsAClientAndEnterGoesToIt) {
  test::PushSdlClick(RowPoint(0));
  Settle();
  const TObjId first = test::CurrentObject(*Grid);
  ASSERT_NE(Model.Sidorov, first);

  // The first letter opens the search editor over the name's column with the letter in it.
  for (const char* letter : {"С", "и", "д"}) {
    test::PushSdlText(plat::AnsiToUtf8(letter));
    Settle();
  }
  ASSERT_NE(nullptr, Column->Editor()) << "typing opened no search editor";
  EXPECT_TRUE(Column->Searching());
  EXPECT_TEXT_EQ("Сид", Column->Editor()->Text().Text());
  // The editor's caret blinks beside the text: the three letters are read while it is off.
  const plat::TRect editor = test::ControlScreenRect(Column->Editor());
  test::TWindowShot typing;
  test::WaitUntil([&] {
    plat::Application().ProcessMessages();
    typing = test::ShownShot(*Sdl, kWidth, kHeight);
    return !typing.Empty() && CellWords(typing, editor) == std::vector<int>{3};
  });
  LastPng = "/tmp/korvalenta-grid-search-typed.png";
  if (!typing.Empty()) test::SaveShotPng(typing, LastPng);
  EXPECT_EQ((std::vector<int>{3}), CellWords(typing, editor)) << LastPng;

  // Enter: the list stands on Sidorov, and the grid shows him in the current row.
  test::PushSdlKey(SDL_SCANCODE_RETURN);
  Settle();
  EXPECT_EQ(nullptr, Column->Editor());
  EXPECT_EQ(Model.Sidorov, test::CurrentObject(*Grid));
  const test::TWindowShot found = Shown("search-found");
  ExpectPageShown(found);
  ExpectCurrentShown(found);
  const int current = ShownCurrentRow(found);
  ASSERT_GE(current, 0) << LastPng;
  EXPECT_EQ((std::vector<int>{7}), CellWords(found, RowRect(current))) << LastPng;
  EXPECT_TEXT_EQ("Сид", Column->SearchText());
}

}  // namespace grid_window_test
}  // namespace kr
