// The text container's layout and drawing: announcements of its setters, lines broken at CR LF
// and wrapped at spaces, measuring, the text rectangle and line placement, painting with
// alignment, ellipsis, shadow, colours, passwords and rotated text, the value masks, Assign, the
// font it listens to, and saving through cells. Geometry uses the fixed-metric test face: a font
// of height -10 gives cells of 5 × 10 pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/cell_tree.h"
#include "foundation/cells/obj_maker.h"
#include "platform/exception.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/canvas.h"
#include "storage/base/component_saver.h"
#include "support/text_print.h"
#include "ui/controls/text_container.h"
#include "ui_fixture.h"

namespace kr {
namespace {

using plat::TRect;
using plat::TSize;

constexpr std::int32_t kCell = 5;   // test face: width of every character
constexpr std::int32_t kLine = 10;  // and its line height

class TextContainerTest : public test::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    Font.SetHeight(-kLine);
    Font.SetColor(plat::clBlack);
    Text.SetFont(&Font);
    Text.OnChange = [this](TKRCustomContainer*) { ++Changes; };
    Text.OnTextChanged = [this](TKRTextContainer*) { ++TextChanges; };
  }

  // A white picture to paint on.
  static std::unique_ptr<plat::TBitmap> Sheet(std::int32_t w, std::int32_t h) {
    auto sheet = std::make_unique<plat::TBitmap>(w, h);
    sheet->Canvas().Brush = plat::TBrush{plat::clWhite, plat::bsSolid};
    sheet->Canvas().FillRect({0, 0, w, h});
    sheet->Canvas().Brush.Style = plat::bsClear;
    return sheet;
  }
  // The box of the pixels that are not white (empty when there are none).
  static TRect InkBox(plat::TBitmap& sheet) {
    TRect box{1 << 20, 1 << 20, -1, -1};
    for (std::int32_t y = 0; y < sheet.Height(); ++y) {
      for (std::int32_t x = 0; x < sheet.Width(); ++x) {
        if (sheet.Canvas().Pixel(x, y) == plat::clWhite) continue;
        box.Left = std::min(box.Left, x);
        box.Top = std::min(box.Top, y);
        box.Right = std::max(box.Right, x + 1);
        box.Bottom = std::max(box.Bottom, y + 1);
      }
    }
    return box.Right < 0 ? TRect{} : box;
  }
  std::vector<TKRLineRec> Layout(std::int32_t width, TTextStyle style) {
    Text.BeginDraw(Canvas);
    const TKRLinesInfo& lines = Text.BuildLines(width, style);
    std::vector<TKRLineRec> result = lines.Lines;
    EXPECT_EQ(lines.LineHeight, kLine);
    Text.EndDraw();
    return result;
  }

  plat::TCanvas Canvas;  // measures only
  plat::TFont Font;
  TKRTextContainer Text;
  int Changes = 0;
  int TextChanges = 0;
};

}  // namespace

void PrintTo(const TKRLineRec& r, std::ostream* os) {
  *os << "(" << r.Start << ", " << r.Length << ", " << r.Width << ")";
}

namespace {

// --- Setters and announcements ------------------------------------------------------------------

TEST_F(TextContainerTest, SetTextStoresAndAnnouncesOnce) {
  Text.SetText("abc");
  EXPECT_EQ(Text.Text(), "abc");
  EXPECT_EQ(TextChanges, 1);
  EXPECT_EQ(Changes, 1);

  // The same text again: nothing at all, Modified keeps its value.
  Text.Modified = true;
  Text.SetText("abc");
  EXPECT_EQ(TextChanges, 1);
  EXPECT_EQ(Changes, 1);
  EXPECT_TRUE(Text.Modified);
  // A new text from outside clears Modified.
  Text.SetText("abd");
  EXPECT_FALSE(Text.Modified);
  EXPECT_EQ(TextChanges, 2);

  // Inside an update neither event fires; the update's end announces once.
  Text.BeginUpdate();
  Text.SetText("x");
  Text.SetTextStyle(tsWordWrap);
  Text.SetMargins({1, 1, 1, 1});
  EXPECT_EQ(TextChanges, 2);
  EXPECT_EQ(Changes, 2);
  Text.EndUpdate(true);
  EXPECT_EQ(TextChanges, 2);
  EXPECT_EQ(Changes, 3);

  // Style and margins announce only a different value.
  Text.SetTextStyle(tsWordWrap);
  Text.SetMargins({1, 1, 1, 1});
  EXPECT_EQ(Changes, 3);
  Text.SetMargins({1, 1, 1, 2});
  EXPECT_EQ(Changes, 4);
  Text.Clear();
  EXPECT_TRUE(Text.IsEmpty());
  EXPECT_EQ(Changes, 5);
}

TEST_F(TextContainerTest, AnnouncedChangesDropTheLayoutAndDropLayoutAlwaysAnnounces) {
  Text.SetText("ab cd");
  Layout(100, 0);
  ASSERT_NE(Text.Lines(), nullptr);
  const int before = Changes;
  Text.DropLayout();
  EXPECT_EQ(Text.Lines(), nullptr);
  EXPECT_EQ(Changes, before + 1);

  Layout(100, 0);
  Text.SetTextStyle(tsHorizAlignCenter);
  EXPECT_EQ(Text.Lines(), nullptr);
  // Inside an update the layout goes at the announcement, at the update's end.
  Layout(100, 0);
  Text.BeginUpdate();
  Text.DropLayout();
  EXPECT_EQ(Text.Lines(), nullptr);
  Text.EndUpdate(false);
  EXPECT_EQ(Changes, before + 2);
}

// --- Line layout --------------------------------------------------------------------------------

TEST_F(TextContainerTest, LinesBreakAtLineEndsAndWrapAtSpaces) {
  struct TCase {
    const char* Text;
    TTextStyle Style;
    std::int32_t Width;
    std::vector<TKRLineRec> Lines;
  };
  const TCase cases[] = {
      {"", 0, 100, {}},
      {"abc", 0, 1, {{1, 3, 15}}},
      // CR LF, a lone CR and a lone LF each end a line.
      {"a\rb\nc\r\nd", 0, 100, {{1, 1, 5}, {3, 1, 5}, {5, 1, 5}, {8, 1, 5}}},
      // A last CR or CR LF leaves an empty last line; a last lone LF does not.
      {"a\r\n", 0, 100, {{1, 1, 5}, {4, 0, 0}}},
      {"a\r", 0, 100, {{1, 1, 5}, {3, 0, 0}}},
      {"a\n", 0, 100, {{1, 1, 5}}},
      {"\n\n", 0, 100, {{1, 0, 0}, {2, 0, 0}}},
      {"\r\n\r\n", 0, 100, {{1, 0, 0}, {3, 0, 0}, {5, 0, 0}}},
      // Two words fit, the first letter of the third does not: the space stays with the line.
      {"aa bb cc", tsWordWrap, 32, {{1, 6, 30}, {7, 2, 10}}},
      {"aa bb cc", tsWordWrap, 30, {{1, 6, 30}, {7, 2, 10}}},
      {"aa bb cc", tsWordWrap, 35, {{1, 6, 30}, {7, 2, 10}}},
      // The first character that does not fit is a space: the run of spaces stays here.
      {"aa   bb", tsWordWrap, 10, {{1, 5, 25}, {6, 2, 10}}},
      {"aa   ", tsWordWrap, 10, {{1, 5, 25}}},
      // A word wider than the width is never split: it takes the space after it along.
      {"aaaaaa bb", tsWordWrap, 20, {{1, 7, 35}, {8, 2, 10}}},
      {"aaaaaa", tsWordWrap, 20, {{1, 6, 30}}},
      {"ab cd", tsWordWrap, 0, {{1, 3, 15}, {4, 2, 10}}},
      {"  ab", tsWordWrap, 0, {{1, 2, 10}, {3, 2, 10}}},
      // Wrapping works per source line.
      {"aa bb\r\ncc dd", tsWordWrap, 20, {{1, 3, 15}, {4, 2, 10}, {8, 3, 15}, {11, 2, 10}}},
      // Without tsWordWrap the width does not matter.
      {"aa bb cc", 0, 10, {{1, 8, 40}}},
  };
  for (const TCase& c : cases) {
    Text.SetText(c.Text);
    EXPECT_EQ(Layout(c.Width, c.Style), c.Lines) << c.Text << " / " << c.Width;
    EXPECT_EQ(Text.Lines()->MaxWidth, c.Lines.empty() ? 0 : std::max_element(c.Lines.begin(), c.Lines.end(), [](auto& a, auto& b) { return a.Width < b.Width; })->Width);
  }
}

TEST_F(TextContainerTest, LayoutIsKeptForTheSameWidthAndRebuiltOtherwise) {
  Text.SetText("aa bb cc");
  Layout(32, tsWordWrap);
  const TKRLinesInfo* first = Text.Lines();
  Layout(32, tsWordWrap);
  EXPECT_EQ(Text.Lines(), first);
  EXPECT_EQ(Layout(60, tsWordWrap).size(), 1u);
  EXPECT_EQ(Text.Lines()->BuiltWidth, 60);

  // The unwrapped size is asked after a wrapped layout: the wrapped one does not answer it.
  Layout(32, tsWordWrap);
  EXPECT_EQ(Text.GetTextSize(Canvas), (TSize{40, kLine}));
  // And a wrapped request does not take the unwrapped layout built for the same width.
  Text.DropLayout();
  Layout(20, 0);
  EXPECT_EQ(Layout(20, tsWordWrap).size(), 3u);
}

}  // namespace
}  // namespace kr
