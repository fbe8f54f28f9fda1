/*
 * Checks drawing on a canvas: shapes, pens, raster modes, clipping, fills and canvases placed over
 * part of a surface. Many tests draw on a small white bitmap and compare its pixels with a picture
 * written as rows of characters; others draw the same thing in two ways, or twice, and compare the
 * results. Pen, brush, pen position and clip stay set on a canvas between calls, so the order of
 * statements in a test matters. Reading pixels is clipped as well, so a test takes off its clip
 * before it reads the whole picture.
 */
#include "platform/gui/canvas.h"

#include <gtest/gtest.h>

#include <utility>

#include "canvas_picture.h"
#include "platform/exception.h"
#include "platform/gui/bitmap.h"

namespace kr::plat {
namespace {

using test::MakeWhite;
using test::Picture;
using test::Pixels;
using Rows = std::vector<std::string>;

const std::map<TColor, char> kCanvasLegend = {{clWhite, '.'}, {clBlack, '#'}, {clRed, 'r'},
                                        {clBlue, 'b'},  {0x00FFFF, 'y'}};

// Gives each test a fresh white bitmap of 12 by 8 pixels. C() returns the bitmap's own canvas by
// reference, so settings made through one call hold for the next. Pic() reads through that same
// canvas and shows '?' for pixels a clip cuts off, since Pixel gives clNone there, which is not in
// the legend.
class CanvasTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeWhite(bmp, 12, 8); }
  TCanvas& C() { return bmp.Canvas(); }
  Rows Pic() { return Picture(bmp, {0, 0, bmp.Width(), bmp.Height()}, kCanvasLegend); }
  TBitmap bmp;
};

TEST_F(CanvasTest, RectangleCoversLeftTopToRightBottomExclusive) {
  C().Brush.Color = clRed;
  C().Rectangle(1, 1, 6, 5);
  // A reversed rectangle is the same rectangle.
  C().Rectangle(11, 7, 7, 3);
  EXPECT_EQ(Pic(), (Rows{"............",
                         ".#####......",
                         ".#rrr#......",
                         ".#rrr#.####.",
                         ".#####.#rr#.",
                         ".......#rr#.",
                         ".......####.",
                         "............"}));
}

TEST_F(CanvasTest, RectangleWithoutPenFillsOnePixelLessAndClearBrushFillsNothing) {
  C().Pen.Style = psClear;
  C().Brush.Color = clRed;
  // Without a pen the right and bottom edge pixels are left out rather than filled: bounds 1, 1,
  // 5, 4 give columns 1 to 3 and rows 1 to 2.
  C().Rectangle(1, 1, 5, 4);
  C().Pen.Style = psSolid;
  C().Brush.Style = bsClear;
  C().Rectangle(6, 1, 10, 5);
  EXPECT_EQ(Pic(), (Rows{"............",
                         ".rrr..####..",
                         ".rrr..#..#..",
                         "......#..#..",
                         "......####..",
                         "............",
                         "............",
                         "............"}));
}

TEST_F(CanvasTest, LineToLeavesOutItsEndPointAndMovesThePen) {
  C().MoveTo(0, 0);
  C().LineTo(4, 0);
  C().LineTo(4, 3);  // starts on the left-out end point
  EXPECT_EQ(C().PenPos.X, 4);
  EXPECT_EQ(C().PenPos.Y, 3);
  C().MoveTo(11, 7);  // right to left and bottom to top
  C().LineTo(7, 3);
  C().MoveTo(0, 7);
  C().LineTo(0, 7);  // zero length: nothing
  EXPECT_EQ(Pic(), (Rows{"#####.......",
                         "....#.......",
                         "....#.......",
                         "............",
                         "........#...",
                         ".........#..",
                         "..........#.",
                         "...........#"}));
}

TEST_F(CanvasTest, PolylineJoinsSegmentsAndLeavesOutTheLastPoint) {
  const TPoint pts[] = {{1, 1}, {5, 1}, {5, 5}, {1, 5}};
  // Inner corners are drawn as the start of the next segment; only the last point (1, 5) stays
  // white, so row 5 begins at column 2. The pen position still moves to it.
  C().Polyline(pts);
  EXPECT_EQ(Pic()[1], ".#####......");
  EXPECT_EQ(Pic()[3], ".....#......");
  EXPECT_EQ(Pic()[5], "..####......");
  EXPECT_EQ(C().PenPos.X, 1);
  EXPECT_EQ(C().PenPos.Y, 5);
}

// Dot is 3 pixels on and 3 off, dash 18 on and 6 off. Dash-dot (9, 6, 3, 6) and dash-dot-dot (9,
// 3, 3, 3, 3, 3) also add up to 24, so the last 6 of the 30 pixels show the pattern starting
// again.
TEST(CanvasPen, StylesFollowGdiPatterns) {
  const struct {
    TPenStyle Style;
    const char* Row;
  } cases[] = {
      {psSolid, "##############################"},
      {psDot, "###...###...###...###...###..."},
      {psDash, "##################......######"},
      {psDashDot, "#########......###......######"},
      {psDashDotDot, "#########...###...###...######"},
      {psClear, ".............................."},
  };
  for (const auto& c : cases) {
    TBitmap bmp;
    MakeWhite(bmp, 30, 1);
    bmp.Canvas().Pen.Style = c.Style;
    bmp.Canvas().MoveTo(0, 0);
    bmp.Canvas().LineTo(30, 0);
    EXPECT_EQ(Picture(bmp, {0, 0, 30, 1}, kCanvasLegend)[0], c.Row) << int(c.Style);
  }
}

TEST_F(CanvasTest, WidePenHasSquareCapsAndMitreJoins) {
  C().Pen.Width = 3;
  C().MoveTo(3, 2);
  // The line is 3 rows high around row 2, and each cap adds one pixel: columns 3 - 1 = 2 to 8 + 1
  // = 9. The end point that a thin line leaves out is therefore covered.
  C().LineTo(8, 2);
  EXPECT_EQ(Pic(), (Rows{"............",
                         "..########..",
                         "..########..",
                         "..########..",
                         "............",
                         "............",
                         "............",
                         "............"}));
  MakeWhite(bmp, 12, 8);
  C().Pen.Width = 3;
  C().Brush.Color = clRed;
  C().Rectangle(2, 1, 10, 7);  // the pen centred on the outline, corners square
  EXPECT_EQ(Pic(), (Rows{".##########.",
                         ".##########.",
                         ".##########.",
                         ".###rrrr###.",
                         ".###rrrr###.",
                         ".##########.",
                         ".##########.",
                         ".##########."}));
}

TEST_F(CanvasTest, XorCombinesBytesWithThePenColour) {
  C().Pen.Mode = pmXor;
  C().Pen.Color = clRed;  // white xor red = cyan-yellow... 0x00FFFF keeps green and blue
  C().MoveTo(0, 0);
  C().LineTo(3, 0);
  EXPECT_EQ(C().Pixel(0, 0), RGB(0, 255, 255));
  C().Pen.Mode = pmNot;
  C().MoveTo(0, 1);
  C().LineTo(1, 1);
  EXPECT_EQ(C().Pixel(0, 1), clBlack);
}

// Every shape drawn twice in a raster mode that undoes itself leaves the picture as it was, over
// a picture of many colours, with overlapping strokes, styled pens and clipping.
TEST(CanvasXor, DrawingTwiceRestoresThePixels) {
  using Draw = void (*)(TCanvas&);
  // The lambdas capture nothing, so they convert to plain function pointers. In the rectangles one
  // pixel wide or high, two opposite edges fall on the same pixels; drawing both would cancel them
  // in xor, which the check after the first pass can reveal.
  const std::pair<const char*, Draw> shapes[] = {
      {"thin lines", [](TCanvas& c) { c.MoveTo(1, 1); c.LineTo(38, 27); c.LineTo(2, 20); c.LineTo(30, 2); }},
      {"dotted rectangle", [](TCanvas& c) { c.Pen.Style = psDot; c.Brush.Style = bsClear; c.Rectangle(3, 3, 30, 25); }},
      {"filled rectangle", [](TCanvas& c) { c.Brush.Color = clBlue; c.Rectangle(5, 5, 20, 15); }},
      {"one-pixel-wide rectangle", [](TCanvas& c) { c.Rectangle(5, 5, 6, 15); c.Rectangle(8, 5, 20, 6); }},
      {"wide polyline", [](TCanvas& c) {
         c.Pen.Width = 5;
         const TPoint p[] = {{2, 2}, {35, 8}, {4, 26}, {36, 26}, {20, 0}};
         c.Polyline(p);
       }},
      {"wide rectangle with brush", [](TCanvas& c) { c.Pen.Width = 4; c.Brush.Color = clRed; c.Rectangle(6, 4, 33, 24); }},
      {"clipped", [](TCanvas& c) {
         c.IntersectClipRect({4, 4, 20, 20});
         c.Pen.Width = 3;
         c.MoveTo(0, 10); c.LineTo(40, 12);
       }},
      {"focus rectangle", [](TCanvas& c) { c.DrawFocusRect({2, 3, 31, 22}); }},
      {"invert", [](TCanvas& c) { c.InvertRect({2, 3, 31, 22}); }},
  };
  // Each mode undoes itself for a byte d and pen byte p: (d ^ p) ^ p, ~~d and ~(~(d ^ p) ^ p) all
  // give d. This holds for any number of overlaps within a pass, as long as both passes touch the
  // same pixels the same number of times.
  for (TPenMode mode : {pmXor, pmNot, pmNotXor}) {
    for (const auto& [name, draw] : shapes) {
      TBitmap bmp(40, 30);
      bmp.Canvas().GradientFill({0, 0, 40, 30}, RGB(10, 200, 30), RGB(250, 20, 140), false);
      for (int y = 0; y < 30; y += 3) bmp.Canvas().SetPixel(y, y, RGB(y * 8, 255 - y, 77));
      const auto before = Pixels(bmp);
      for (int pass = 0; pass < 2; ++pass) {
        TCanvas& c = bmp.Canvas();
        // Both passes must begin with the same pen, brush and clip, because the shapes change them
        // on a canvas that is kept between passes. The pen position is not reset, so shapes using
        // LineTo begin with MoveTo.
        c.Pen = TPen{RGB(0x35, 0xA7, 0x5C), 1, psSolid, mode};
        c.Brush = TBrush{};
        c.SelectClipRgn(nullptr);
        draw(c);
        // A shape that drew nothing would pass the comparison below without testing anything.
        if (pass == 0) {
          EXPECT_NE(Pixels(bmp), before) << name << " draws nothing";
        }
      }
      EXPECT_EQ(Pixels(bmp), before) << name << " in mode " << int(mode);
    }
  }
}

TEST_F(CanvasTest, FocusRectangleInvertsEveryOtherPixelOfItsFrame) {
  // Here the inverted pixels are those of the frame with x + y even: (1, 1), (3, 1), (5, 1), then
  // (6, 2), (1, 3) and so on.
  C().DrawFocusRect({1, 1, 7, 5});
  EXPECT_EQ(Pic(), (Rows{"............",
                         ".#.#.#......",
                         "......#.....",
                         ".#..........",
                         "..#.#.#.....",
                         "............",
                         "............",
                         "............"}));
}

TEST_F(CanvasTest, FrameRectFillRectAndPixels) {
  C().Brush.Color = clBlue;
  C().FrameRect({0, 0, 4, 3});
  C().Brush.Color = clRed;
  C().FillRect({5, 0, 7, 2});
  C().SetPixel(10, 6, clBlack);
  EXPECT_EQ(Pic(), (Rows{"bbbb.rr.....",
                         "b..b.rr.....",
                         "bbbb........",
                         "............",
                         "............",
                         "............",
                         "..........#.",
                         "............"}));
  EXPECT_EQ(C().Pixel(12, 0), clNone);
  EXPECT_EQ(C().Pixel(-1, 0), clNone);
}

// Fills and spans of every length store exactly their pixels (words are stored in growing
// blocks, bytes for white): no pixel short, none past the end, rows apart untouched.
TEST(CanvasFill, FillsAndSpansOfAnyLengthCoverExactlyTheirPixels) {
  const int widths[] = {1, 2, 15, 16, 17, 31, 33, 64, 100, 257};
  for (const TColor color : {clRed, clWhite, TColor{0x123456}}) {
    for (const int w : widths) {
      TBitmap bmp;
      bmp.SetSize(300, 6);
      TCanvas& c = bmp.Canvas();
      c.Brush = TBrush{clBlue, bsSolid};
      c.FillRect({0, 0, 300, 6});
      c.Brush.Color = color;
      c.FillRect({3, 1, 3 + w, 3});  // a block of two rows
      c.Pen = TPen{color, 1, psSolid, pmCopy};
      c.MoveTo(5, 4);  // a span
      c.LineTo(5 + w, 4);
      for (int y = 0; y < 6; ++y) {
        // Rows 1 and 2 hold the block from column 3, and row 4 the line from column 5. For the
        // other rows from equals to, so no x qualifies and the whole row must still be blue.
        const int from = y == 4 ? 5 : 3, to = (y == 1 || y == 2 || y == 4) ? from + w : from;
        for (int x = 0; x < 300; ++x) {
          const TColor expected = x >= from && x < to ? color : clBlue;
          if (c.Pixel(x, y) != expected) {
            ADD_FAILURE() << "colour " << color << ", width " << w << ": pixel (" << x << ", " << y << ")";
            return;
          }
        }
      }
    }
  }
}

TEST_F(CanvasTest, ClipRectanglesAndRegionsLimitDrawing) {
  C().IntersectClipRect({1, 1, 11, 7});
  // This cuts a hole, so the clip is no longer one rectangle. ClipRect still gives the outer
  // bounds, while RectVisible knows about the hole: {4, 3, 8, 5} lies wholly inside it.
  C().ExcludeClipRect({3, 2, 9, 6});
  EXPECT_EQ(C().ClipRect(), (TRect{1, 1, 11, 7}));
  EXPECT_FALSE(C().RectVisible({4, 3, 8, 5}));
  EXPECT_TRUE(C().RectVisible({0, 0, 2, 2}));
  C().Brush.Color = clRed;
  C().FillRect({0, 0, 12, 8});
  EXPECT_EQ(C().Pixel(0, 0), clNone);  // reading is clipped too
  C().SelectClipRgn(nullptr);
  EXPECT_EQ(Pic(), (Rows{"............",
                         ".rrrrrrrrrr.",
                         ".rr......rr.",
                         ".rr......rr.",
                         ".rr......rr.",
                         ".rr......rr.",
                         ".rrrrrrrrrr.",
                         "............"}));
  TRegion two({0, 0, 2, 2});
  two.Union(TRect{10, 6, 14, 10});  // partly outside the bitmap
  C().SelectClipRgn(&two);
  EXPECT_EQ(C().ClipRect(), (TRect{0, 0, 12, 8}));
  C().Brush.Color = clBlue;
  C().FillRect({0, 0, 12, 8});
  C().SelectClipRgn(nullptr);
  EXPECT_EQ(Pic()[0], "bb..........");
  EXPECT_EQ(Pic()[6], ".rrrrrrrrrbb");
  EXPECT_EQ(Pic()[7], "..........bb");
  EXPECT_EQ(C().ClipRect(), (TRect{0, 0, 12, 8}));
}

// The limit keeps the clip that was in place (here standing for a paint's update region), a
// second limit replaces the first, and removing it gives back that clip, not the whole canvas.
TEST_F(CanvasTest, ClipToRectCutsDrawingUntilRemoveClip) {
  const TRegion update({0, 0, 8, 8});
  C().SelectClipRgn(&update);
  C().ClipToRect({2, 1, 10, 4});
  EXPECT_EQ(C().ClipRect(), (TRect{2, 1, 8, 4}));
  C().Brush.Color = clRed;
  C().FillRect({0, 0, 12, 8});
  // Had this been combined with the first limit, the result would be {2, 3, 6, 4}; replacing it
  // gives {0, 3, 6, 5} once the corners are put in order.
  C().ClipToRect({6, 5, 0, 3});  // corners in any order
  EXPECT_EQ(C().ClipRect(), (TRect{0, 3, 6, 5}));
  C().Brush.Color = clBlue;
  C().FillRect({0, 0, 12, 8});
  C().RemoveClip();
  EXPECT_EQ(C().ClipRect(), (TRect{0, 0, 8, 8}));
  C().RemoveClip();  // no limit: nothing to remove
  EXPECT_EQ(C().ClipRect(), (TRect{0, 0, 8, 8}));
  C().MoveTo(0, 7);
  C().LineTo(12, 7);
  C().SelectClipRgn(nullptr);
  EXPECT_EQ(Pic(), (Rows{"............",
                         "..rrrrrr....",
                         "..rrrrrr....",
                         "bbbbbbrr....",
                         "bbbbbb......",
                         "............",
                         "............",
                         "########...."}));
}

// Cell after cell limited inside an update region of one or two rectangles: each fill lands
// only where the cell meets the region, a cell outside it draws nothing, and the region is
// whole again after RemoveClip.
TEST(CanvasClip, CellsLimitedOneAfterAnotherInsideTheUpdateRegion) {
  TRegion oneRect({1, 1, 11, 7});
  TRegion twoRects({0, 0, 4, 8});
  twoRects.Union({8, 2, 12, 5});
  // The cells include one reaching past the right edge, one starting at a negative coordinate and
  // one wholly outside. That last one leaves an empty clip, which must block drawing and not be
  // taken for no clip.
  const TRect cells[] = {{2, 2, 6, 4}, {9, 0, 20, 3}, {5, 5, 7, 7}, {-3, 6, 2, 10}, {30, 30, 40, 40}};
  for (TRegion* region : {&oneRect, &twoRects}) {
    TBitmap bmp;
    MakeWhite(bmp, 12, 8);
    TCanvas& c = bmp.Canvas();
    c.SelectClipRgn(region);
    c.Brush.Color = clRed;
    for (const TRect& cell : cells) {
      c.ClipToRect(cell);
      // The fill is larger than the bitmap, so only the clip decides where red lands. No
      // RemoveClip runs between cells: each new limit has to start from the region and not from
      // the previous cell.
      c.FillRect({-5, -5, 50, 50});
    }
    c.RemoveClip();
    c.SelectClipRgn(nullptr);  // pixels read back anywhere
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 12; ++x) {
        bool inCell = false;
        for (const TRect& cell : cells) inCell = inCell || cell.Contains({x, y});
        const TColor expected = inCell && region->Contains({x, y}) ? clRed : clWhite;
        EXPECT_EQ(c.Pixel(x, y), expected) << x << ", " << y;
      }
    c.SelectClipRgn(region);
    c.ClipToRect(cells[0]);
    c.RemoveClip();
    c.Brush.Color = clBlue;
    c.FillRect({-5, -5, 50, 50});
    c.SelectClipRgn(nullptr);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 12; ++x) {
        EXPECT_EQ(c.Pixel(x, y) == clBlue, region->Contains({x, y})) << x << ", " << y;
      }
  }
}

TEST(CanvasSurface, ClipToRectStaysInsideTheDeviceClipAndRebindingDropsIt) {
  TBitmap screen;
  MakeWhite(screen, 12, 8);
  TCanvas c(screen.Surface(), {4, 2}, {3, 1, 9, 6});
  c.ClipToRect({-10, -10, 2, 100});
  EXPECT_EQ(c.ClipRect(), (TRect{-1, -1, 2, 4}));
  c.Brush.Color = clRed;
  c.FillRect({-10, -10, 100, 100});
  c.Bind(screen.Surface(), {0, 0}, {0, 0, 12, 8});
  // After Bind there is no limit left, so this must not bring back the clip of the old binding.
  c.RemoveClip();
  EXPECT_EQ(c.ClipRect(), (TRect{0, 0, 12, 8}));
  EXPECT_EQ(Picture(screen, {0, 0, 12, 8}, kCanvasLegend),
            (Rows{"............",
                  "...rrr......",
                  "...rrr......",
                  "...rrr......",
                  "...rrr......",
                  "...rrr......",
                  "............",
                  "............"}));
}

// A canvas over part of a larger surface, as a window's canvas on the composed screen.
TEST(CanvasSurface, OriginAndDeviceClipPlaceTheCanvas) {
  TBitmap screen;
  MakeWhite(screen, 12, 8);
  TCanvas c(screen.Surface(), {4, 2}, {3, 1, 9, 6});
  EXPECT_EQ(c.ClipRect(), (TRect{-1, -1, 5, 4}));
  c.Brush.Color = clRed;
  c.FillRect({0, 0, 100, 100});
  c.MoveTo(-4, 0);
  // Adding the origin puts the line over screen columns 0 to 7 of row 2, and the device clip cuts
  // it to 3 to 7. Column 8 keeps the red of the fill because the end point is left out.
  c.LineTo(4, 0);
  c.SelectClipRgn(nullptr);  // back to the device clip, never beyond it
  c.SetPixel(-4, -2, clBlue);
  EXPECT_EQ(Picture(screen, {0, 0, 12, 8}, kCanvasLegend),
            (Rows{"............",
                  "............",
                  "...#####r...",
                  "....rrrrr...",
                  "....rrrrr...",
                  "....rrrrr...",
                  "............",
                  "............"}));
  c.Bind(screen.Surface(), {0, 0}, {0, 0, 12, 8});
  c.SetPixel(0, 0, clBlue);
  EXPECT_EQ(screen.Canvas().Pixel(0, 0), clBlue);
}

// Bevel rings written row by row leave exactly what a pair of polylines per ring leaves (left
// and top, then right and bottom), in every size that holds the rings, through a clip of
// several rectangles and on a canvas placed away from the surface's origin.
TEST(CanvasBevel, RingsLeaveWhatTheirLinesLeave) {
  struct Case {
    const char* Name;
    TRect Rect;  // canvas coordinates
    int Rings;
    TPoint Origin;
    std::vector<TRect> Clip;  // canvas coordinates; none: the whole canvas
  };
  const Case cases[] = {
      {"one ring", {2, 3, 20, 14}, 1, {0, 0}, {}},
      {"form frame", {1, 1, 30, 22}, 6, {0, 0}, {}},
      {"smallest that holds them", {0, 0, 13, 13}, 6, {0, 0}, {}},
      {"wide and flat", {0, 2, 36, 9}, 3, {0, 0}, {}},
      {"clipped by two pieces", {1, 1, 30, 22}, 6, {0, 0}, {{0, 0, 4, 12}, {20, 3, 40, 30}}},
      {"moved canvas", {-3, -2, 24, 18}, 4, {5, 4}, {{-1, -1, 10, 30}}},
  };
  for (const Case& c : cases) {
    std::vector<TCanvas::TBevelRing> rings;
    for (int i = 0; i < c.Rings; ++i) {
      rings.push_back({RGB(10 * i, 200, 0), RGB(0, 10 * i, 200)});
    }
    TBitmap lines, bands;
    MakeWhite(lines, 40, 30);
    MakeWhite(bands, 40, 30);
    TCanvas byLines(lines.Surface(), c.Origin, {0, 0, 40, 30});
    TCanvas byBands(bands.Surface(), c.Origin, {0, 0, 40, 30});
    if (!c.Clip.empty()) {
      TRegion clip;
      for (const TRect& r : c.Clip) clip.Union(r);
      byLines.SelectClipRgn(&clip);
      byBands.SelectClipRgn(&clip);
    }
    for (int i = 0; i < c.Rings; ++i) {
      const TRect r = c.Rect.Inflate(-i, -i);
      const std::int32_t l = r.Left, t = r.Top, rt = r.Right, b = r.Bottom;
      byLines.Pen = TPen{rings[static_cast<std::size_t>(i)].LeftTop};
      // This stops short of the top right corner (rt - 1, t), which the next polyline starts with.
      // That one in turn leaves out the bottom left corner (l, b - 1), so it keeps the left-top
      // colour. For the outermost ring of the first case these are (19, 3) and (2, 13).
      const TPoint leftTop[] = {{l, b - 1}, {l, t}, {rt - 1, t}};
      byLines.Polyline(leftTop);
      byLines.Pen = TPen{rings[static_cast<std::size_t>(i)].RightBottom};
      const TPoint rightBottom[] = {{rt - 1, t}, {rt - 1, b - 1}, {l, b - 1}};
      byLines.Polyline(rightBottom);
    }
    ASSERT_TRUE(byBands.BevelRings(c.Rect, rings)) << c.Name;
    for (int y = 0; y < 30; ++y) {
      for (int x = 0; x < 40; ++x) {
        ASSERT_EQ(bands.Canvas().Pixel(x, y), lines.Canvas().Pixel(x, y))
            << c.Name << ": pixel (" << x << ", " << y << ")";
      }
    }
  }
  // A rectangle that cannot hold every ring whole is left to the caller, untouched.
  TBitmap bmp;
  MakeWhite(bmp, 20, 20);
  // Six rings need more than 12 pixels each way: the innermost is inset by 5 on each side, which
  // leaves 3 by 3 of the 13 by 13 case above but only 2 of a side of 12.
  const std::vector<TCanvas::TBevelRing> six(6, {clRed, clBlue});
  EXPECT_FALSE(bmp.Canvas().BevelRings({0, 0, 12, 15}, six));
  EXPECT_FALSE(bmp.Canvas().BevelRings({0, 0, 15, 12}, six));
  EXPECT_EQ(test::InkBox(bmp), TRect{});
}

TEST(CanvasSurface, UnboundCanvasMeasuresButDoesNotDraw) {
  TCanvas c;
  EXPECT_FALSE(c.HandleAllocated());
  EXPECT_GT(c.TextExtent("A").cy, 0);
  // A canvas bound to nothing refuses to draw with an exception, unlike the canvas of an empty
  // bitmap, which accepts the calls and draws nothing.
  EXPECT_THROW(c.FillRect({0, 0, 1, 1}), Exception);
  EXPECT_EQ(c.Pixel(0, 0), clNone);
}

TEST(CanvasSurface, HugeCoordinatesAreClippedWithoutWalkingThem) {
  TBitmap bmp;
  MakeWhite(bmp, 10, 10);
  TCanvas& c = bmp.Canvas();
  // The ends fit in 32 bits, but their distance of 4000000000 does not fit a signed one, so length
  // and slope need wider arithmetic, and a loop over each pixel would take far too long. The line
  // crosses the bitmap in row 5, and the next one runs along its diagonal.
  c.MoveTo(-2000000000, 5);
  c.LineTo(2000000000, 5);
  c.MoveTo(-1000000000, -1000000000);
  c.LineTo(1000000000, 1000000000);
  c.Brush.Style = bsClear;
  c.Rectangle(-2000000000, -2000000000, 2000000000, 2000000000);
  c.Pen.Width = 3;
  c.LineTo(-2000000000, 2000000000);
  EXPECT_EQ(c.Pixel(3, 5), clBlack);
  EXPECT_EQ(c.Pixel(4, 4), clBlack);
  const TRect huge{-2000000000, -2000000000, 2000000000, 2000000000};
  c.GradientFill(huge, clRed, clBlue, true);
  // Row 0 is 2000000000 of 3999999999 steps down, just past the middle: red is just under 127.5
  // and blue just over, so they round to 127 and 128.
  EXPECT_EQ(c.Pixel(0, 0), RGB(127, 0, 128));
  TBitmap small(2, 2);
  c.StretchBlt(huge, small.Canvas(), {0, 0, 2, 2});
  c.AlphaBlend(huge, small.Canvas(), {0, 0, 2, 2}, 255, false);
  // Origin plus right edge is 3500000000, more than a signed 32-bit value can hold; a sum that
  // wrapped would turn negative and the fill would vanish.
  TCanvas shifted(bmp.Surface(), {1500000000, 0}, {0, 0, 10, 10});
  shifted.Brush.Color = clLime;
  shifted.FillRect(huge);
  EXPECT_EQ(c.Pixel(9, 9), clLime);
  // An empty bitmap's canvas takes drawing calls and draws nothing.
  TBitmap empty;
  empty.Canvas().FillRect({0, 0, 5, 5});
  empty.Canvas().TextOut(0, 0, "x");
  EXPECT_EQ(empty.Canvas().ClipRect(), TRect{});
}

}  // namespace
}  // namespace kr::plat
