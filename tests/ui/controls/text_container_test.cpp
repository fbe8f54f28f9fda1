// The text container's layout and drawing: announcements of its setters, lines broken at CR LF
// and wrapped at spaces, measuring, the text rectangle and line placement, painting with
// alignment, ellipsis, shadow, colours, passwords and rotated text, the value masks, Assign, the
// font it listens to, and saving through cells. Geometry uses the fixed-metric test face: a font
// of height -10 gives cells of 5 × 10 pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/cell_tree.h"
#include "foundation/cells/obj_maker.h"
#include "platform/exception.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/canvas.h"
#include "platform_gui/canvas_picture.h"
#include "platform/gui/keys.h"
#include "platform/gui/messages.h"
#include "platform/gui/win_control.h"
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

  // A white picture to paint on (text drawn without a background).
  static std::unique_ptr<plat::TBitmap> Sheet(std::int32_t w, std::int32_t h) {
    auto sheet = std::make_unique<plat::TBitmap>();
    plat::test::MakeWhite(*sheet, w, h);
    sheet->Canvas().Brush.Style = plat::bsClear;
    return sheet;
  }
  static TRect InkBox(plat::TBitmap& sheet) { return plat::test::InkBox(sheet); }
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

// --- Measuring and the text rectangle -----------------------------------------------------------

TEST_F(TextContainerTest, MeasureTextGivesTheOwnersSizeWithMargins) {
  struct TCase {
    const char* Text;
    TTextStyle Style;
    bool WholeText;
    TRect Margins;
    TSize Size;
  };
  const TRect m{2, 0, 2, 0};
  const TCase cases[] = {
      {"", 0, false, m, {4, kLine}},  // an empty text is one "A" high
      {"", tsIgnoreSize, false, m, {0, 0}},
      {"abc", tsIgnoreSize | tsWordWrap, false, m, {0, 0}},
      {"abc", 0, false, m, {19, kLine}},
      {"abc", 0, false, {1, 2, 3, 4}, {19, kLine + 6}},
      {"abc\r\nde", 0, false, m, {19, 2 * kLine}},
      // Ellipsis: no width of its own.
      {"abcdef", tsEllipsis, false, m, {4, kLine}},
      // Wrapping: the widest word with its space; the height wrapped to the owner's width (32).
      {"aa bb cc", tsWordWrap, false, m, {19, 2 * kLine}},
      {"aaaa b", tsWordWrap, false, m, {29, kLine}},
      // One piece through the system text drawing; the prefix counts, an empty text is 0 × 0.
      {"ab", 0, true, m, {14, kLine}},
      {"", 0, true, m, {4, 0}},
      {"VeRt:ab", 0, true, m, {39, kLine}},
  };
  for (const TCase& c : cases) {
    TKRTextContainer text;
    text.SetFont(&Font);
    text.SetText(c.Text);
    text.SetTextStyle(c.Style);
    text.SetMargins(c.Margins);
    text.WholeTextMode = c.WholeText;
    EXPECT_EQ(text.MeasureText(Canvas, {0, 0, 36, 100}), c.Size) << c.Text << " / " << c.Style;
  }
  EXPECT_EQ(Text.GetTextSize(Canvas), (TSize{0, kLine}));
}

// The widest word of a wrapped text is kept between measurings: every change it depends on
// gives a new one, and the lines kept for painting at the owner's width stay built for it.
TEST_F(TextContainerTest, WrappedMeasuringFollowsEveryChangeOfTheKeptWidestWord) {
  Text.SetTextStyle(tsWordWrap);
  Text.SetText("aa bbbb c");
  const TRect owner{0, 0, 36, 100};  // 32 pixels inside the margins
  ASSERT_EQ(Text.MeasureText(Canvas, owner), (TSize{29, 2 * kLine}));
  // Measured again: the same size, and the kept lines are those of the owner's width.
  EXPECT_EQ(Text.MeasureText(Canvas, owner), (TSize{29, 2 * kLine}));
  ASSERT_NE(Text.Lines(), nullptr);
  EXPECT_EQ(Text.Lines()->BuiltWidth, 32);
  struct TCase {
    const char* What;
    std::function<void()> Change;
    TSize Size;
  };
  const TCase cases[] = {
      {"a new text", [&] { Text.SetText("aaaaaa b"); }, {39, 2 * kLine}},
      // The key alone tells: "********" is one word.
      {"a password character", [&] { Text.PasswordChar = '*'; }, {44, kLine}},
      {"a larger font", [&] { Font.SetHeight(-2 * kLine); }, {84, 2 * kLine}},
  };
  for (const TCase& c : cases) {
    c.Change();
    EXPECT_EQ(Text.MeasureText(Canvas, owner), c.Size) << c.What;
  }
}

TEST_F(TextContainerTest, TextRectangleAlignsTheBlockAndHitTestUsesIt) {
  Text.SetText("ABCDEFGH");  // 40 pixels
  const TRect r{0, 0, 105, 50};
  struct TCase {
    TTextStyle Style;
    TRect Text;
    std::int32_t LineLeft;
  };
  const TCase cases[] = {
      {0, {2, 0, 103, 50}, 2},
      {tsVertAlignTop | tsHorizAlignLeft, {2, 0, 103, 50}, 2},
      // Centred in a 101-pixel rectangle, a 40-pixel line starts 30 pixels in.
      {tsHorizAlignCenter, {2, 0, 103, 50}, 32},
      {tsHorizAlignRight, {2, 0, 103, 50}, 63},
      {tsVertAlignCenter, {2, 20, 103, 30}, 2},
      {tsVertAlignBottom, {2, 40, 103, 50}, 2},
      {tsVertAlignCenter | tsHorizAlignCenter | tsActive, {3, 21, 104, 31}, 33},
  };
  for (const TCase& c : cases) {
    Text.SetTextStyle(c.Style);
    Text.BeginDraw(Canvas);
    const TRect t = Text.GetTextRect(r);
    EXPECT_EQ(t, c.Text) << c.Style;
    EXPECT_EQ(Text.LineRect(0, t), (TRect{c.LineLeft, t.Top, c.LineLeft + 40, t.Top + kLine}))
        << c.Style;
    Text.EndDraw();
  }
  // A rectangle lower than the text: centring and bottom alignment keep the block's height.
  Text.SetTextStyle(tsVertAlignBottom);
  Text.BeginDraw(Canvas);
  EXPECT_EQ(Text.GetTextRect({0, 0, 50, 4}), (TRect{2, -6, 48, 4}));
  Text.SetTextStyle(tsVertAlignCenter);
  EXPECT_EQ(Text.GetTextRect({0, 0, 50, 4}), (TRect{2, -3, 48, 7}));
  // A line wider than the rectangle is cut to it on both sides.
  Text.SetTextStyle(tsHorizAlignRight);
  Text.BuildLines(20, 0);
  EXPECT_EQ(Text.LineRect(0, {10, 0, 30, 10}), (TRect{10, 0, 30, 10}));
  Text.SetTextStyle(tsHorizAlignCenter);
  Text.BuildLines(20, 0);
  EXPECT_EQ(Text.LineRect(0, {10, 0, 30, 10}), (TRect{10, 0, 30, 10}));
  EXPECT_EQ(Text.LineRect(1, {10, 0, 30, 10}), TRect{});
  Text.EndDraw();

  Text.SetTextStyle(tsVertAlignCenter);
  struct THit {
    plat::TPoint Point;
    bool Inside;
  };
  for (const THit& h : {THit{{2, 20}, true}, THit{{102, 29}, true}, THit{{103, 25}, false},
                        THit{{1, 25}, false}, THit{{50, 19}, false}, THit{{50, 30}, false}}) {
    EXPECT_EQ(Text.HitTest(Canvas, r, h.Point), h.Inside) << h.Point.X << "," << h.Point.Y;
  }
}

// --- Painting -----------------------------------------------------------------------------------

// A text painted with a style, and the box of its pixels.
struct TInkCase {
  const char* Text;
  TTextStyle Style;
  TRect Ink;
};

// Glyphs of the test face: capitals and signs fill rows 1..7 of their 5 × 10 cell, small letters
// rows 3..7, each four columns wide.
TEST_F(TextContainerTest, PaintPlacesTheLinesAsStyled) {
  const TInkCase cases[] = {
      {"ABCDEFGH", 0, {2, 1, 41, 8}},
      {"ABCDEFGH", tsHorizAlignCenter, {32, 1, 71, 8}},
      {"ABCDEFGH", tsHorizAlignRight, {63, 1, 102, 8}},
      {"ABCDEFGH", tsVertAlignCenter, {2, 21, 41, 28}},
      {"ABCDEFGH", tsVertAlignBottom, {2, 41, 41, 48}},
      {"ABCDEFGH", tsVertAlignCenter | tsHorizAlignCenter | tsActive, {33, 22, 72, 29}},
      {"ABCDEFGH", tsShadow, {2, 1, 42, 9}},
      // Two lines, the second one centred on its own.
      {"ABCD\r\nAB", tsHorizAlignCenter, {42, 1, 61, 18}},
      // "aa bb " and "cc" in the 101-pixel rectangle once wrapped to 10 pixels.
      {"aa bb cc", tsWordWrap, {2, 3, 11, 28}},
      // A line wider than the rectangle is clipped at its right edge.
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 0, {2, 1, 103, 8}},
  };
  for (const TInkCase& c : cases) {
    Text.SetText(c.Text);
    Text.SetTextStyle(c.Style);
    auto sheet = Sheet(120, 60);
    Text.Paint(sheet->Canvas(), c.Style & tsWordWrap ? TRect{0, 0, 14, 50} : TRect{0, 0, 105, 50});
    EXPECT_EQ(InkBox(*sheet), c.Ink) << c.Text << " / " << c.Style;
  }
}

TEST_F(TextContainerTest, EllipsisShadowColoursAndPasswords) {
  // "abcdefgh" in 30 pixels: with an ellipsis "abc..." (the dots stand from row 1), without it
  // the small letters are cut at the edge.
  Text.SetText("abcdefgh");
  Text.SetTextStyle(tsEllipsis);
  auto cut = Sheet(40, 12);
  Text.Paint(cut->Canvas(), {0, 0, 34, 10});
  EXPECT_EQ(InkBox(*cut), (TRect{2, 1, 31, 8}));
  EXPECT_EQ(cut->Canvas().Pixel(17, 1), plat::clBlack);
  EXPECT_EQ(cut->Canvas().Pixel(2, 1), plat::clWhite);
  Text.SetTextStyle(0);
  auto clipped = Sheet(40, 12);
  Text.Paint(clipped->Canvas(), {0, 0, 34, 10});
  EXPECT_EQ(InkBox(*clipped), (TRect{2, 3, 31, 8}));

  // Shadow: black one pixel right and down, the text over it in the font's colour.
  Font.SetColor(plat::clRed);
  Text.SetText("A");
  Text.SetTextStyle(tsShadow);
  auto shadow = Sheet(20, 20);
  Text.Paint(shadow->Canvas(), {0, 0, 20, 20});
  EXPECT_EQ(shadow->Canvas().Pixel(2, 1), plat::clRed);
  EXPECT_EQ(shadow->Canvas().Pixel(6, 8), plat::clBlack);
  EXPECT_EQ(shadow->Canvas().Pixel(3, 2), plat::clRed);

  // UseTextColor paints in TextColor; the canvas gets its colour and font back afterwards.
  Text.SetTextStyle(0);
  Text.UseTextColor = true;
  Text.TextColor = plat::clLime;
  auto coloured = Sheet(20, 20);
  plat::TCanvas& canvas = coloured->Canvas();
  canvas.SetTextColor(plat::clBlue);
  Text.Paint(canvas, {0, 0, 20, 20});
  EXPECT_EQ(canvas.Pixel(2, 1), plat::clLime);
  EXPECT_EQ(canvas.SetTextColor(plat::clNone), plat::clBlue);
  EXPECT_EQ(canvas.SelectFont(nullptr), nullptr);
  Text.UseTextColor = false;

  // A password shows its characters as the password character ("*" stands from row 1).
  Font.SetColor(plat::clBlack);
  Text.SetText("abc");
  Text.PasswordChar = '*';
  auto masked = Sheet(20, 12);
  Text.Paint(masked->Canvas(), {0, 0, 20, 10});
  EXPECT_EQ(InkBox(*masked), (TRect{2, 1, 16, 8}));
  EXPECT_EQ(Text.MaskText(), "***");
  Text.PasswordChar = 0;
  EXPECT_EQ(Text.MaskText(), "abc");
}

TEST_F(TextContainerTest, PasswordLinesAreMeasuredAsTheirMask) {
  // The masked text is what is measured and broken: its spaces are hidden too, so it does not
  // wrap where the plain text would (and shows no word lengths).
  Text.SetText("iii ii");
  Text.PasswordChar = '*';
  Text.BeginDraw(Canvas);
  const TKRLinesInfo& masked = Text.BuildLines(4 * kCell, tsWordWrap);
  ASSERT_EQ(masked.Lines.size(), 1u);
  EXPECT_EQ(masked.Lines[0], (TKRLineRec{1, 6, Canvas.TextWidth("******")}));
  Text.EndDraw();
  // A new password character is a new layout, without any announcement.
  Text.PasswordChar = 0;
  Text.BeginDraw(Canvas);
  EXPECT_EQ(Text.BuildLines(4 * kCell, tsWordWrap).Lines,
            (std::vector<TKRLineRec>{{1, 4, 20}, {5, 2, 10}}));
  Text.EndDraw();
}

TEST_F(TextContainerTest, WholeTextModeDrawsRotatedTextUpwardFromTheBottomLeftCorner) {
  // The text rectangle is (2, 0, 58, 50): vertical text runs up from (2, 50), its glyph cells
  // standing right of the corner (small letters: columns 3..7 of the cell's height).
  const TInkCase cases[] = {
      {"VeRt:ab", 0, {5, 41, 10, 50}},
      {"ab", tsVertical, {5, 41, 10, 50}},
      {"VeRt:", 0, {}},
      // Another letter case is no prefix: drawn across, whole.
      {"vert:ab", 0, {2, 1, 36, 8}},
      {"VERT:ab", 0, {2, 1, 36, 8}},
      {"ab", tsHorizAlignRight, {48, 3, 57, 8}},
  };
  Text.WholeTextMode = true;
  for (const TInkCase& c : cases) {
    Text.SetText(c.Text);
    Text.SetTextStyle(c.Style);
    auto sheet = Sheet(70, 60);
    Text.Paint(sheet->Canvas(), {0, 0, 60, 50});
    EXPECT_EQ(InkBox(*sheet), c.Ink) << c.Text;
    EXPECT_EQ(sheet->Canvas().SelectFont(nullptr), nullptr) << c.Text;
  }
}

TEST_F(TextContainerTest, SelectionIsDrawnInPiecesAcrossLinesAndTheCanvasIsRestored) {
  // An edit needs its owner's window for the caret.
  plat::TWinControl host;
  host.SetBounds(0, 0, 100, 50);
  host.ShowOnScreen();
  auto sheet = Sheet(40, 30);
  plat::TCanvas& canvas = sheet->Canvas();
  TTextOwnerInfo& info = Text.GetOwnerInfo();
  info.Canvas = &canvas;
  info.Window = &host;
  info.OnGetTextRect = [](TKRTextContainer*, TRect& rect) { rect = {0, 0, 40, 30}; };
  Text.SetText("ab\r\ncd");
  Text.StartEdit();
  Text.SetCaretToPos(2);
  // Shift+Right three times: "b", the line break (one step) and "c", positions 2 .. 6.
  Backend->KeyDown(plat::VK_SHIFT);
  App().ProcessMessages();
  for (int i = 0; i < 3; ++i) {
    plat::TMessage key{plat::WM_KEYDOWN, plat::VK_RIGHT, 0, 0};
    Text.HandleMessage(key);
  }
  Backend->KeyUp(plat::VK_SHIFT);
  App().ProcessMessages();
  ASSERT_EQ(std::min(Text.EditContext()->SelAnchor, Text.EditContext()->SelEnd), 2);
  ASSERT_EQ(std::max(Text.EditContext()->SelAnchor, Text.EditContext()->SelEnd), 6);

  canvas.Brush = plat::TBrush{plat::clLime, plat::bsClear};
  canvas.SetTextColor(plat::clNone);
  Text.Paint(canvas, {0, 0, 40, 30});
  const plat::TColor highlight = plat::ColorToRGB(plat::clHighlight);
  const plat::TColor highlightText = plat::ColorToRGB(plat::clHighlightText);
  // The cell of the character in a column of a line: its corner (background) and its glyph.
  auto corner = [&](int column, int line) { return canvas.Pixel(2 + column * kCell, line * kLine); };
  auto glyph = [&](int column, int line) { return canvas.Pixel(2 + column * kCell + 1, line * kLine + 5); };
  EXPECT_EQ(corner(0, 0), plat::clWhite);  // "a"
  EXPECT_EQ(glyph(0, 0), plat::clBlack);
  EXPECT_EQ(corner(1, 0), highlight);      // "b"
  EXPECT_EQ(glyph(1, 0), highlightText);
  EXPECT_EQ(corner(0, 1), highlight);      // "c"
  EXPECT_EQ(glyph(0, 1), highlightText);
  EXPECT_EQ(corner(1, 1), plat::clWhite);  // "d"
  EXPECT_EQ(glyph(1, 1), plat::clBlack);
  // The canvas has its own brush and text colour back.
  EXPECT_EQ(canvas.Brush.Color, plat::clLime);
  EXPECT_EQ(canvas.Brush.Style, plat::bsClear);
  EXPECT_EQ(canvas.SetTextColor(plat::clNone), plat::clNone);
  Text.CancelEdit();
}

// --- Value masks, Assign, fonts -----------------------------------------------------------------

TEST_F(TextContainerTest, FormattedTextGoesThroughTheDisplayTemplate) {
  Text.SetFormattedText("1234,5");
  EXPECT_EQ(Text.Text(), "1234,5");  // "*": unchanged
  EXPECT_EQ(Text.GetUnformattedText(), "1234,5");

  Text.DisplayTemplate = "|n|999 999.00|";
  Text.SetFormattedText("1234,5");
  EXPECT_EQ(Text.Text(), "1 234,50");
  EXPECT_EQ(Text.GetUnformattedText(), "1234,5");
  const int changes = Changes;
  EXPECT_THROW_MSG(Text.SetFormattedText("12345678"), plat::Exception,
                   "Не удалось перевести из числа в шаблон");
  EXPECT_EQ(Text.Text(), "1 234,50");
  EXPECT_EQ(Changes, changes);

  Text.DisplayTemplate = "|d|D.M.CY|";
  Text.SetText("1x.03.2007");
  EXPECT_THROW_MSG(Text.GetUnformattedText(), plat::Exception, "Не удалось перевести шаблона в дату");
}

TEST_F(TextContainerTest, AssignCopiesTextFontStyleMarginsAndFlagsOnce) {
  plat::TFont sourceFont;
  sourceFont.SetName("Arial");
  sourceFont.SetHeight(-20);
  sourceFont.SetStyle({plat::fsBold});
  TKRTextContainer source;
  source.SetFont(&sourceFont);
  source.SetText("abc");
  source.SetTextStyle(tsWordWrap | tsShadow);
  source.SetMargins({1, 2, 3, 4});
  source.ModifyFlags = tmfText | tmfFont;
  source.DisplayTemplate = "|n|999|";
  source.PasswordChar = '*';
  source.UseTextColor = true;
  source.WholeTextMode = true;

  TKRTextContainer target;
  int changes = 0, textChanges = 0;
  target.OnChange = [&](TKRCustomContainer*) { ++changes; };
  target.OnTextChanged = [&](TKRTextContainer*) { ++textChanges; };
  target.Assign(&source);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(textChanges, 0);  // inside the update
  EXPECT_EQ(target.Text(), "abc");
  ASSERT_NE(target.Font(), nullptr);
  EXPECT_NE(target.Font(), &sourceFont);
  EXPECT_TRUE(target.OwnsFont);
  EXPECT_EQ(target.Font()->Name(), "Arial");
  EXPECT_EQ(target.Font()->Height(), -20);
  EXPECT_TRUE(target.Font()->Style().Contains(plat::fsBold));
  EXPECT_EQ(target.TextStyle(), tsWordWrap | tsShadow);
  EXPECT_EQ(target.Margins(), (TRect{1, 2, 3, 4}));
  EXPECT_EQ(target.ModifyFlags, tmfText | tmfFont);
  EXPECT_EQ(target.DisplayTemplate, "*");
  EXPECT_EQ(target.PasswordChar, 0);
  EXPECT_FALSE(target.UseTextColor);
  EXPECT_FALSE(target.WholeTextMode);

  // Its own font now listens to changes.
  target.Font()->SetHeight(-12);
  EXPECT_EQ(changes, 2);

  // Another kind of source copies nothing and still closes its update once.
  TKRImageContainer image;
  target.Assign(&image);
  target.Assign(nullptr);
  EXPECT_EQ(target.Text(), "abc");
  EXPECT_EQ(changes, 4);
}

TEST_F(TextContainerTest, FontChangesReachTheLayoutWithoutTakingAControlsEvent) {
  // A free-standing font: the container listens, a change drops the layout and announces.
  plat::TFont free;
  free.SetHeight(-10);
  Text.SetFont(&free);
  EXPECT_EQ(free.OnChangeTarget(), &Text);
  Text.SetText("ab");
  Layout(100, 0);
  int changes = Changes;
  free.SetHeight(-20);
  EXPECT_EQ(Changes, changes + 1);
  EXPECT_EQ(Text.Lines(), nullptr);

  // A control's font keeps its own listener; the layout still follows the font.
  int ownerCalls = 0;
  int owner = 0;
  plat::TFont shared;
  shared.SetHeight(-10);
  shared.SetOnChange(&owner, [&](plat::TFont&) { ++ownerCalls; });
  Text.SetFont(&shared);
  EXPECT_EQ(free.OnChangeTarget(), nullptr);  // the previous font is let go
  EXPECT_EQ(shared.OnChangeTarget(), &owner);
  Layout(100, 0);
  changes = Changes;
  shared.SetHeight(-20);
  EXPECT_EQ(ownerCalls, 1);
  EXPECT_EQ(Changes, changes);
  Text.BeginDraw(Canvas);
  EXPECT_EQ(Text.BuildLines(100, 0).LineHeight, 20);
  EXPECT_EQ(Text.Lines()->MaxWidth, 20);
  Text.EndDraw();
  free.SetHeight(-30);  // no longer heard
  EXPECT_EQ(Changes, changes);

  // A container that goes stops listening; an owned font goes with it.
  {
    TKRTextContainer other;
    other.SetFont(&free);
    EXPECT_EQ(free.OnChangeTarget(), &other);
    auto* owned = new plat::TFont();
    TKRTextContainer owner2;
    owner2.SetFont(owned);
    owner2.OwnsFont = true;
  }
  EXPECT_EQ(free.OnChangeTarget(), nullptr);
  free.SetHeight(-11);
}

// --- Storage ------------------------------------------------------------------------------------

TEST_F(TextContainerTest, SavesOnlyTheMarkedSettingsAndLoadsThemBack) {
  Text.SetText("Привет");
  Text.SetTextStyle(tsWordWrap | tsVertAlignCenter);
  Text.SetMargins({1, 2, 3, 4});
  EXPECT_EQ(Text.SaveToCell(), nullptr);  // nothing marked: nothing written

  plat::TFont own;
  own.SetName("Arial");
  own.SetHeight(-14);
  own.SetStyle({plat::fsBold, plat::fsItalic});
  own.SetColor(plat::clRed);
  own.SetCharset(204);
  Text.SetFont(&own);
  Text.ModifyFlags = tmfText | tmfTextStyle | tmfFont | tmfMargins;
  TCellHolder saved = Text.SaveToCell();
  ASSERT_NE(saved, nullptr);
  {
    TObjMaker maker(TObjMaker::CreateOn, saved.get(), false);
    PCell flags = FindKeyedValue(maker, "ModifyFlags");
    EXPECT_EQ(CellKind(flags), kCellFlags);
    EXPECT_EQ(CellDataSize(flags), 1u);
    EXPECT_EQ(CellData(flags)[0], 15);
    EXPECT_EQ(CellKind(FindKeyedValue(maker, "Text")), kCellStr);
    EXPECT_TEXT_EQ("Привет", CellToString(FindKeyedValue(maker, "Text")));
    PCell style = FindKeyedValue(maker, "TextStyle");
    EXPECT_EQ(CellKind(style), kCellFlags);
    ASSERT_EQ(CellDataSize(style), 2u);
    EXPECT_EQ(CellData(style)[0], tsWordWrap | tsVertAlignCenter);
    EXPECT_EQ(CellData(style)[1], 0);
    PCell borders = FindKeyedValue(maker, "Borders");
    EXPECT_EQ(CellKind(borders), kCellNone);
    ASSERT_EQ(CellDataSize(borders), 16u);
    const kr::TRect b = CellToRect(borders);
    EXPECT_EQ(std::vector<int>({b.Left, b.Top, b.Right, b.Bottom}), std::vector<int>({1, 2, 3, 4}));
    EXPECT_EQ(CellKind(FindKeyedValue(maker, "Font")), kCellTree);
  }

  TKRTextContainer loaded;
  int changes = 0;
  loaded.OnChange = [&](TKRCustomContainer*) { ++changes; };
  loaded.LoadFromCell(saved.get());
  EXPECT_EQ(loaded.ModifyFlags, 15);
  EXPECT_TEXT_EQ("Привет", loaded.Text());
  EXPECT_EQ(loaded.TextStyle(), tsWordWrap | tsVertAlignCenter);
  EXPECT_EQ(loaded.Margins(), (TRect{1, 2, 3, 4}));
  ASSERT_NE(loaded.Font(), nullptr);
  EXPECT_TRUE(loaded.OwnsFont);
  EXPECT_EQ(loaded.Font()->Name(), "Arial");
  EXPECT_EQ(loaded.Font()->Height(), -14);
  EXPECT_EQ(loaded.Font()->Style(), (plat::TFontStyles{plat::fsBold, plat::fsItalic}));
  EXPECT_EQ(loaded.Font()->Color(), plat::clRed);
  EXPECT_EQ(loaded.Font()->Charset(), 1);  // DEFAULT_CHARSET after loading
  EXPECT_GT(changes, 0);
  Text.SetFont(nullptr);  // the font given ends with this test, before the fixture's container
}

TEST_F(TextContainerTest, LoadingFollowsTheStoredFlagsOnly) {
  auto record = [](std::uint8_t flags, bool withFlags) {
    TObjMaker maker(TObjMaker::CreateNew);
    if (withFlags) StoreKeyedValue(maker, "ModifyFlags", BytesToCell(&flags, 1));
    StoreKeyedValue(maker, "Text", StringToCell("новый"));
    const std::uint8_t style[2] = {tsShadow & 0xFF, tsShadow >> 8};
    StoreKeyedValue(maker, "TextStyle", BytesToCell(style, 2));
    StoreKeyedValue(maker, "Borders", RectToCell({5, 5, 5, 5}));
    return TCellHolder(maker.DetachTree(true));
  };
  struct TCase {
    std::uint8_t Flags;
    bool WithFlags;
    const char* Text;
    TTextStyle Style;
    TRect Margins;
    bool Font;
  };
  const TCase cases[] = {
      {0, false, "старый", tsWordWrap, {2, 0, 2, 0}, false},
      {tmfText, true, "новый", tsWordWrap, {2, 0, 2, 0}, false},
      {tmfTextStyle | tmfMargins, true, "старый", tsShadow, {5, 5, 5, 5}, false},
      // The font bit makes a font of the container's own even without a stored font.
      {tmfFont, true, "старый", tsWordWrap, {2, 0, 2, 0}, true},
  };
  for (const TCase& c : cases) {
    TKRTextContainer text;
    text.SetText("старый");
    text.SetTextStyle(tsWordWrap);
    TCellHolder cell = record(c.Flags, c.WithFlags);
    text.LoadFromCell(cell.get());
    EXPECT_TEXT_EQ(c.Text, text.Text());
    EXPECT_EQ(text.TextStyle(), c.Style);
    EXPECT_EQ(text.Margins(), c.Margins);
    EXPECT_EQ(text.Font() != nullptr, c.Font);
    EXPECT_EQ(text.OwnsFont, c.Font);
  }
  // A damaged value: the style must be exactly two bytes.
  TObjMaker maker(TObjMaker::CreateNew);
  const std::uint8_t flags = tmfTextStyle;
  StoreKeyedValue(maker, "ModifyFlags", BytesToCell(&flags, 1));
  StoreKeyedValue(maker, "TextStyle", IntegerToCell(1));
  TCellHolder bad(maker.DetachTree(true));
  TKRTextContainer text;
  EXPECT_THROW_MSG(text.LoadFromCell(bad.get()), plat::Exception, "Несовпадение размера данных");
  text.LoadFromCell(nullptr);
  TCellHolder notATree(StringToCell("x"));
  EXPECT_THROW(text.LoadFromCell(notATree.get()), plat::Exception);
}

}  // namespace
}  // namespace kr
