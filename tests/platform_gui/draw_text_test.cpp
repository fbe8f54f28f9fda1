#include <gtest/gtest.h>

#include <cairo.h>

#include <optional>
#include <string>
#include <vector>

#include "canvas_picture.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/canvas.h"
#include "platform/gui/canvas_internal.h"
#include "platform/gui/test_font.h"
#include "support/text_print.h"

namespace kr::plat {
namespace {

using test::MakeWhite;

// With the test face a font of height -11 has cells of 5 × 11 pixels.
constexpr int kW = 5;
constexpr int kH = 11;

class TestFontText : public ::testing::Test {
 protected:
  void SetUp() override {
    UseTestFont(true);
    MakeWhite(bmp, 120, 60);
    C().Font.SetHeight(-kH);
    C().Font.SetColor(clBlack);
    C().Brush.Style = bsClear;
  }
  void TearDown() override { UseTestFont(false); }
  TCanvas& C() { return bmp.Canvas(); }

  // The lines drawn in `r` read back from the pixels: for each line, the pixel offset of its
  // first character from r.Left, then one letter per cell: 'X' for a tall box, 'x' for a
  // small letter's box, ' ' for a blank. Lines without ink are left out.
  std::vector<std::string> Read(const TRect& r) {
    std::vector<std::string> lines;
    for (int top = r.Top; top + kH <= bmp.Height(); top += kH) {
      int first = -1, last = -1;
      for (int x = 0; x < bmp.Width(); ++x)
        for (int y = top; y < top + kH; ++y)
          if (C().Pixel(x, y) != clWhite) {
            if (first < 0) first = x;
            last = x;
          }
      if (first < 0) continue;
      std::string line = std::to_string(first - r.Left) + ":";
      for (int x = first; x <= last; x += kW) {
        bool ink = false;
        for (int y = top; y < top + kH; ++y) ink = ink || C().Pixel(x, y) != clWhite;
        line += !ink ? ' ' : (C().Pixel(x, top + 1) != clWhite ? 'X' : 'x');
      }
      lines.push_back(line);
    }
    return lines;
  }
  TBitmap bmp;
};

TEST_F(TestFontText, ExtentsAreWholeCellsAndRussianIsOneBytePerLetter) {
  EXPECT_EQ(C().TextExtent("Hello"), (TSize{5 * kW, kH}));
  EXPECT_EQ(C().TextExtent(""), (TSize{0, kH}));
  EXPECT_EQ(C().TextExtent("Привет, мир"), (TSize{11 * kW, kH}));
  std::int32_t fit = -1;
  std::vector<std::int32_t> dx;
  EXPECT_EQ(C().TextExtentEx("Ёлка", 14, &fit, &dx), (TSize{4 * kW, kH}));
  EXPECT_EQ(fit, 2);
  EXPECT_EQ(dx, (std::vector<std::int32_t>{5, 10, 15, 20}));
  C().Font.SetSize(12);  // 16 pixels at 96 pixels per inch
  EXPECT_EQ(C().Font.Height(), -16);
  EXPECT_EQ(C().TextExtent("ab"), (TSize{16, 16}));
}

TEST_F(TestFontText, TextOutDrawsCellsAndMovesThePen) {
  C().TextOut(3, 0, "Ab c");
  EXPECT_EQ(Read({0, 0, 120, 60}), (std::vector<std::string>{"3:Xx x"}));
  EXPECT_EQ(C().PenPos.X, 3 + 4 * kW);
  // An opaque brush fills the cell of the text.
  C().Brush.Style = bsSolid;
  C().Brush.Color = clRed;
  C().TextOut(0, 20, "a");
  EXPECT_EQ(C().Pixel(4, 20), clRed);
  EXPECT_EQ(C().Pixel(5, 20), clWhite);
}

TEST_F(TestFontText, UnderlineStrikeOutAndRotation) {
  C().Font.SetStyle({fsUnderline});
  C().TextOut(0, 0, "ab");
  for (int x = 0; x < 2 * kW; ++x) EXPECT_EQ(C().Pixel(x, 10), clBlack) << x;
  C().Font.SetStyle({fsStrikeOut});
  C().TextOut(20, 0, "  ");
  EXPECT_EQ(C().Pixel(20, kH / 2), clBlack);
  // Turned by 90 degrees the text runs upwards from its point.
  C().Font.SetStyle({});
  C().Font.SetOrientation(900);
  C().TextOut(50, 40, "AAAA");
  EXPECT_EQ(C().Pixel(52, 33), clBlack);   // inside the second letter, 7 pixels up
  EXPECT_EQ(C().Pixel(52, 21), clBlack);   // the fourth letter
  EXPECT_EQ(C().Pixel(52, 19), clWhite);   // past the end
  EXPECT_EQ(C().Pixel(52, 41), clWhite);   // nothing below the starting point
  EXPECT_EQ(C().Pixel(56, 42), clWhite);
}

struct DrawCase {
  const char* Name;
  const char* Text;
  int Width;
  int Height;
  std::uint32_t Flags;
  TSize Calc;                      // size from DT_CALCRECT
  std::vector<std::string> Lines;  // read back after drawing
  int Drawn;                       // uiLengthDrawn after drawing
  int CalcDrawn = -1;              // uiLengthDrawn with DT_CALCRECT; -1: the whole text
};

TEST_F(TestFontText, DrawTextLayouts) {
  const DrawCase cases[] = {
      {"one line", "Hello world", 100, 60, 0, {55, 11}, {"0:Xxxxx xxxxx"}, 11},
      {"word break", "Hello world", 50, 60, DT_WORDBREAK, {25, 22}, {"0:Xxxxx", "0:xxxxx"}, 11},
      {"blank just past the edge", "Hello world", 25, 60, DT_WORDBREAK, {25, 22}, {"0:Xxxxx", "0:xxxxx"}, 11},
      {"several blanks", "ab   cd ef", 25, 60, DT_WORDBREAK, {25, 22}, {"0:xx", "0:xx xx"}, 10},
      {"centred", "Hello world", 50, 60, DT_WORDBREAK | DT_CENTER, {25, 22}, {"12:Xxxxx", "12:xxxxx"}, 11},
      {"right", "Hello world", 50, 60, DT_WORDBREAK | DT_RIGHT, {25, 22}, {"25:Xxxxx", "25:xxxxx"}, 11},
      {"line breaks", "ab\r\ncd\ref\ngh", 100, 60, 0, {10, 44}, {"0:xx", "0:xx", "0:xx", "0:xx"}, 12},
      {"line break at the end", "ab\n", 100, 60, 0, {10, 22}, {"0:xx"}, 3},
      {"single line keeps breaks in", "ab\ncd", 100, 60, DT_SINGLELINE, {25, 11}, {"0:xx xx"}, 5},
      {"end ellipsis", "Hello world", 50, 60, DT_END_ELLIPSIS, {50, 11}, {"0:Xxxxx xXXX"}, 7, 7},
      {"ellipsis not needed", "Hello", 50, 60, DT_END_ELLIPSIS, {25, 11}, {"0:Xxxxx"}, 5},
      {"word ellipsis", "Extraordinarily long", 50, 60, DT_WORDBREAK | DT_WORD_ELLIPSIS, {50, 22},
       {"0:XxxxxxxXXX", "0:xxxx"}, 20, 20},
      {"long word widens the rectangle", "Extraordinarily long", 50, 60, DT_WORDBREAK, {75, 22},
       {"0:Xxxxxxxxxx", "0:xxxx"}, 20},  // drawn clipped
      {"fit count stops at the bottom", "Hello world again", 50, 11, DT_WORDBREAK, {25, 33},
       {"0:Xxxxx"}, 6},
      {"vertical centre", "ab", 50, 31, DT_SINGLELINE | DT_VCENTER, {10, 11}, {}, 2},
      {"Russian", "Привет мир", 45, 60, DT_WORDBREAK, {30, 22}, {"0:Xxxxxx", "0:xxx"}, 10},
      {"no prefix", "&File", 100, 60, DT_NOPREFIX, {25, 11}, {"0:XXxxx"}, 5},
      {"double ampersand", "a&&b", 100, 60, 0, {15, 11}, {"0:xXx"}, 4},
  };
  for (const DrawCase& c : cases) {
    SCOPED_TRACE(c.Name);
    MakeWhite(bmp, 120, 60);
    C().Brush.Style = bsClear;
    TRect calc{0, 0, c.Width, c.Height};
    std::int32_t drawn = -1;
    const int h = C().DrawText(c.Text, calc, c.Flags | DT_CALCRECT, &drawn);
    EXPECT_EQ(h, c.Calc.cy);
    EXPECT_EQ(calc, (TRect{0, 0, c.Calc.cx, c.Calc.cy}));
    EXPECT_EQ(drawn, c.CalcDrawn >= 0 ? c.CalcDrawn : static_cast<int>(std::string(c.Text).size()));
    EXPECT_EQ(Read({0, 0, 120, 60}), std::vector<std::string>{}) << "DT_CALCRECT draws nothing";
    TRect r{0, 0, c.Width, c.Height};
    C().DrawText(c.Text, r, c.Flags, &drawn);
    if (!c.Lines.empty()) {
      EXPECT_EQ(Read(r), c.Lines);
    }
    EXPECT_EQ(drawn, c.Drawn);
  }
}

TEST_F(TestFontText, DrawTextPlacementClipAndEmptyText) {
  TRect r{10, 0, 60, 31};
  EXPECT_EQ(C().DrawText("ab", r, DT_SINGLELINE | DT_VCENTER), 21);
  // Line top at (31 - 11) / 2 = 10; small letters' boxes start a third of the cell lower.
  EXPECT_EQ(C().Pixel(10, 10 + kH / 3), clBlack);
  EXPECT_EQ(C().Pixel(10, 10 + kH / 3 - 1), clWhite);
  MakeWhite(bmp, 120, 60);
  r = {0, 0, 12, 11};
  C().DrawText("WWWW", r, 0);  // clipped at the right edge
  EXPECT_EQ(C().Pixel(11, 5), clBlack);
  EXPECT_EQ(C().Pixel(12, 5), clWhite);
  MakeWhite(bmp, 120, 60);
  C().DrawText("WWWW", r, DT_NOCLIP);
  EXPECT_EQ(C().Pixel(16, 5), clBlack);
  TRect e{5, 5, 50, 50};
  std::int32_t drawn = -1;
  EXPECT_EQ(C().DrawText("", e, DT_CALCRECT, &drawn), 0);
  EXPECT_EQ(e, (TRect{5, 5, 5, 5}));
  EXPECT_EQ(drawn, 0);
}

TEST_F(TestFontText, PrefixUnderlinesTheMarkedLetter) {
  TRect r{0, 0, 100, 20};
  C().DrawText("&File", r, 0);
  const int underline = 10;  // the row below the baseline
  for (int x = 0; x < kW; ++x) EXPECT_EQ(C().Pixel(x, underline), clBlack) << x;
  for (int x = kW; x < 4 * kW; ++x) EXPECT_EQ(C().Pixel(x, underline), clWhite) << x;
  MakeWhite(bmp, 120, 60);
  C().DrawText("&File", r, DT_HIDEPREFIX);
  for (int x = 0; x < kW; ++x) EXPECT_EQ(C().Pixel(x, underline), clWhite) << x;
  EXPECT_EQ(C().TextExtent("File").cx, 4 * kW);
}

TEST_F(TestFontText, SelectedFontAndTextColour) {
  TFont big;
  big.SetHeight(-20);
  const TFont* old = C().SelectFont(&big);
  EXPECT_EQ(old, nullptr);
  EXPECT_EQ(C().TextExtent("a"), (TSize{10, 20}));
  EXPECT_EQ(C().SelectFont(nullptr), &big);
  EXPECT_EQ(C().TextExtent("a"), (TSize{kW, kH}));
  EXPECT_EQ(C().SetTextColor(clRed), clNone);
  C().TextOut(0, 0, "A");
  EXPECT_EQ(C().Pixel(1, 5), clRed);
}

TEST(FontObject, SettersAnnounceRealChangesOnce) {
  TFont f;
  int changes = 0;
  int owner = 0;
  f.SetOnChange(&owner, [&](TFont&) { ++changes; });
  EXPECT_EQ(f.OnChangeTarget(), &owner);
  f.SetName("Tahoma");
  f.SetName("Tahoma");
  f.SetSize(8);  // already 8 points
  f.SetStyle({fsBold, fsItalic});
  f.SetColor(clRed);
  f.SetOrientation(900);
  EXPECT_EQ(changes, 4);
  EXPECT_TRUE(f.Style().Contains(fsItalic));
  EXPECT_FALSE(f.Style().Contains(fsUnderline));
  f.BeginUpdate();
  f.SetSize(10);
  f.SetColor(clBlue);
  f.EndUpdate();
  EXPECT_EQ(changes, 5);
  EXPECT_EQ(f.Size(), 10);
  EXPECT_EQ(f.Height(), -13);
  TFont g;
  g.Assign(f);
  EXPECT_EQ(changes, 5);
  EXPECT_EQ(g.Name(), "Tahoma");
  EXPECT_EQ(g.Orientation(), 900);
  g.SetPixelsPerInch(120);
  EXPECT_EQ(g.Height(), -13);
  EXPECT_EQ(g.Size(), 8);
}

// The program's text: pango with the installed faces.
TEST(PangoText, MeasuresAndDrawsWithTheSystemFaces) {
  UseTestFont(false);
  TBitmap bmp;
  MakeWhite(bmp, 200, 40);
  TCanvas& c = bmp.Canvas();
  c.Font.SetName("Tahoma");
  c.Font.SetSize(8);
  c.Font.SetColor(clBlack);
  const TSize ru = c.TextExtent("Привет, мир");
  EXPECT_GT(ru.cx, 40);
  EXPECT_LT(ru.cx, 100);
  EXPECT_GE(ru.cy, 11);
  EXPECT_LE(ru.cy, 16);
  int sum = 0;
  for (char ch : std::string("Привет, мир")) sum += c.TextWidth(std::string(1, ch));
  EXPECT_EQ(ru.cx, sum);
  const TSize wide = c.TextExtent("WWWW");
  EXPECT_GT(wide.cx, c.TextExtent("iiii").cx);
  c.Font.SetStyle({fsBold});
  EXPECT_GE(c.TextExtent("Привет, мир").cx, ru.cx);
  c.Brush.Style = bsClear;
  c.TextOut(2, 2, "Привет, мир");
  int ink = 0, outside = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 200; ++x) {
      const TColor p = c.Pixel(x, y);
      if (p == clWhite) continue;
      ++ink;
      if (x > 2 + c.TextExtent("Привет, мир").cx + 1 || y > 2 + ru.cy + 1) ++outside;
    }
  EXPECT_GT(ink, 30);
  EXPECT_EQ(outside, 0);
  // Wingdings "l" is a round dot, drawn.
  c.Font.SetName("Wingdings");
  EXPECT_GT(c.TextWidth("l"), 3);
}

// Layouts are kept for texts drawn again and reused for others: whatever a text followed, and
// whether it was new, repeated or given up to make room, it draws the same pixels in its style.
TEST(PangoText, RepeatedNewAndEvictedTextsDrawTheSamePixels) {
  UseTestFont(false);
  struct Case {
    const char* Face;
    TFontStyles Style;
    std::string Text;
  };
  const Case cases[] = {
      {"Tahoma", {}, "Сумма 12"},
      {"Tahoma", {fsUnderline}, "Сумма 12"},
      {"Tahoma", {fsStrikeOut}, "Сумма 12"},
      {"Tahoma", {fsBold}, "Сумма 12"},
      {"Courier New", {}, "Сумма 12"},
      {"Tahoma", {}, "Итог"},
  };
  auto draw = [](const Case& k, const std::string& text) {
    TBitmap bmp;
    MakeWhite(bmp, 90, 20);
    TCanvas& c = bmp.Canvas();
    c.Font.SetName(k.Face);
    c.Font.SetSize(9);
    c.Font.SetStyle(k.Style);
    c.Font.SetColor(clBlack);
    c.Brush.Style = bsClear;
    c.TextOut(1, 1, text);
    std::vector<TColor> pixels;
    for (int y = 0; y < bmp.Height(); ++y)
      for (int x = 0; x < bmp.Width(); ++x) pixels.push_back(c.Pixel(x, y));
    return pixels;
  };
  std::vector<std::vector<TColor>> first;
  for (const Case& k : cases) first.push_back(draw(k, k.Text));
  for (std::size_t i = 1; i < std::size(cases); ++i) {
    EXPECT_NE(first[i], first[0]) << i;  // each style and face shows
  }
  {  // the strike-out line crosses the blank between the words, above the baseline
    TBitmap probe;
    MakeWhite(probe, 10, 10);
    probe.Canvas().Font.SetName("Tahoma");
    probe.Canvas().Font.SetSize(9);
    const int blank = 1 + probe.Canvas().TextWidth("Сумма ") - probe.Canvas().TextWidth(" ") / 2;
    const int ascent = probe.Canvas().TextHeight("С") * 3 / 4;
    int struck = 0;
    for (int y = 1; y < 20; ++y) {
      const TColor plain = first[0][static_cast<std::size_t>(y * 90 + blank)];
      const TColor strike = first[2][static_cast<std::size_t>(y * 90 + blank)];
      EXPECT_EQ(plain, clWhite) << y;
      if (strike != clWhite) {
        EXPECT_GT(y, 1 + ascent / 3) << y;
        EXPECT_LT(y, 1 + ascent) << y;
        ++struck;
      }
    }
    EXPECT_GE(struck, 1);
  }
  auto again = [&](const char* when) {
    for (std::size_t i = std::size(cases); i-- > 0;) {
      EXPECT_EQ(draw(cases[i], cases[i].Text), first[i]) << when << ", case " << i;
    }
  };
  again("second sight");
  again("third sight");
  // More repeated texts than are kept: the cases' layouts are given up and reused.
  TBitmap flood;
  MakeWhite(flood, 90, 20);
  flood.Canvas().Font.SetName("Tahoma");
  for (int round = 0; round < 2; ++round)
    for (int n = 0; n < 5000; ++n) flood.Canvas().TextOut(1, 1, std::to_string(n));
  again("after the flood");
  again("kept again");
}

// While a window paints, the canvases bound to its surface draw their text through one shared
// context that keeps the clip and colour the text before left: every canvas's text must come out
// exactly as through a context of its own, whatever clip, origin and colour came before.
TEST(PangoText, CanvasesSharingOneTextContextDrawAsAlone) {
  UseTestFont(false);
  struct Step {
    TPoint Origin;
    TRect Clip;          // the device clip, surface coordinates
    TRect Excluded;      // taken out of the clip (canvas coordinates), when not empty
    TColor Color;
    TFontStyles Style;
    std::int32_t Orientation;
    TPoint At;
    const char* Text;
    TRect Rect;          // DrawText's rectangle (canvas coordinates) when not empty, else TextOut
    std::uint32_t Format;
  };
  const TRect whole{0, 0, 240, 90};
  const Step steps[] = {
      {{0, 0}, whole, {}, clBlack, {}, 0, {2, 2}, "Сумма 12", {}, 0},
      // The clip cuts the text through its middle; the next text keeps within it.
      {{10, 20}, {10, 20, 60, 27}, {}, clRed, {}, 0, {0, 0}, "Итог по складу", {}, 0},
      {{10, 20}, {10, 20, 60, 27}, {}, clRed, {}, 0, {0, -6}, "Итог", {}, 0},
      // Whole inside a clip after a cut one, in another colour and style.
      {{120, 0}, {120, 0, 240, 40}, {}, clBlue, {fsUnderline}, 0, {1, 1}, "Наименование", {}, 0},
      {{120, 0}, {120, 0, 240, 40}, {}, clBlue, {fsStrikeOut}, 0, {1, 16}, "Наименование", {}, 0},
      // A clip of two rectangles, and DrawText's own rectangle cutting the text on the right.
      {{0, 40}, {0, 40, 120, 90}, {30, 0, 40, 50}, RGB(0, 128, 0), {}, 0, {}, "&Параметры склада",
       {2, 2, 90, 20}, DT_LEFT | DT_SINGLELINE},
      {{0, 40}, {0, 40, 120, 90}, {}, clBlack, {fsBold}, 0, {}, "Склад", {2, 22, 100, 40},
       DT_CENTER | DT_SINGLELINE | DT_VCENTER},
      // A rotated text is clipped exactly.
      {{130, 40}, {130, 40, 200, 90}, {}, RGB(128, 0, 0), {}, 900, {10, 45}, "Вверх по стене", {}, 0},
      {{0, 0}, whole, {}, clBlack, {}, 0, {150, 70}, "Конец", {}, 0},
  };
  auto draw = [&](TBitmap& bmp, bool shared) {
    MakeWhite(bmp, whole.Width(), whole.Height());
    cairo_surface_t* surface = bmp.Surface();
    std::optional<TSharedTextScope> scope;
    if (shared) scope.emplace(surface);
    for (const Step& s : steps) {
      TCanvas c(surface, s.Origin, s.Clip);
      if (!s.Excluded.IsEmpty()) c.ExcludeClipRect(s.Excluded);
      c.Font.SetName("Tahoma");
      c.Font.SetSize(9);
      c.Font.SetStyle(s.Style);
      c.Font.SetOrientation(s.Orientation);
      c.Font.SetColor(s.Color);
      c.Brush.Style = bsClear;
      if (s.Rect.IsEmpty()) {
        c.TextOut(s.At.X, s.At.Y, s.Text);
      } else {
        TRect r = s.Rect;
        c.DrawText(s.Text, r, s.Format);
      }
    }
    std::vector<TColor> pixels;
    for (int y = 0; y < bmp.Height(); ++y)
      for (int x = 0; x < bmp.Width(); ++x) pixels.push_back(bmp.Canvas().Pixel(x, y));
    return pixels;
  };
  TBitmap alone, together;
  const std::vector<TColor> expected = draw(alone, false);
  EXPECT_EQ(draw(together, true), expected);
  // The cut texts left nothing outside their clip, and drew inside it.
  int inside = 0;
  for (int y = 0; y < whole.Height(); ++y)
    for (int x = 0; x < whole.Width(); ++x) {
      if (expected[static_cast<std::size_t>(y * whole.Width() + x)] != clRed) continue;
      EXPECT_TRUE(x >= 10 && x < 60 && y >= 20 && y < 27) << x << "," << y;
      ++inside;
    }
  EXPECT_GT(inside, 10);
}

// A window's texts are shaped the first time they are drawn and never again while they repeat,
// however many texts met once stream past them (a scrolled grid's cells); once such a stream has
// taught the cache that new texts do not come back, a text is shaped at most twice.
TEST(PangoText, TextsDrawnAgainAreShapedOnce) {
  UseTestFont(false);
  ForgetTextLayouts();
  TBitmap bmp;
  MakeWhite(bmp, 64, 20);
  TCanvas& c = bmp.Canvas();
  c.Font.SetName("Tahoma");
  c.Font.SetSize(8);
  c.Brush.Style = bsClear;
  auto frame = [&](const char* prefix, int count) {
    const std::uint64_t before = TextShapings();
    for (int i = 0; i < count; ++i) c.TextOut(1, 1, prefix + std::to_string(i));
    return TextShapings() - before;
  };
  struct Step {
    const char* Prefix;
    int Count;
    std::uint64_t Shaped;
  };
  const Step steps[] = {
      {"Сумма ", 2000, 2000},   // a window's first frame
      {"Сумма ", 2000, 0},      // and its second
      {"Поток ", 20000, 20000}, // texts met once
      {"Сумма ", 2000, 0},      // the window's texts outlived them
      {"Итог ", 2000, 2000},    // a new window while new texts did not come back
      {"Итог ", 2000, 2000},    // shaped again, into layouts kept from now on
      {"Итог ", 2000, 0},
      {"Сумма ", 2000, 0},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(frame(step.Prefix, step.Count), step.Shaped) << kr::test::Utf8(step.Prefix) << step.Count;
  }
  ForgetTextLayouts();
  EXPECT_EQ(frame("Сумма ", 10), 10u) << "forgotten";
}

}  // namespace
}  // namespace kr::plat
