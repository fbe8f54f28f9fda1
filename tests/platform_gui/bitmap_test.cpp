/*
 * Checks how a bitmap stores its pixels and how blocks of pixels move between bitmaps. The storage
 * tests use two routes to the same pixels, raw bytes from ScanLine and drawing calls on Canvas,
 * and read through one what was written through the other. The blit and gradient tests draw a
 * small known image and compare the result as single pixels, as rows of legend characters, or as
 * whole 32-bit words, which also take in the fourth byte.
 */
#include "platform/gui/bitmap.h"

#include <gtest/gtest.h>

#include <cstring>

#include "canvas_picture.h"
#include "platform/exception.h"
#include "platform/gui/canvas.h"
#include "support/text_print.h"

namespace kr::plat {
namespace {

using test::MakeWhite;
using test::Picture;
using test::Pixels;
using Rows = std::vector<std::string>;

const std::map<TColor, char> kLegend = {{clWhite, '.'}, {clBlack, '#'}, {clRed, 'r'},
                                        {clBlue, 'b'},  {clLime, 'g'}};

TEST(Bitmap, Pf32RowsAreBlueGreenRedAlpha) {
  TBitmap bmp(3, 2);
  EXPECT_EQ(bmp.PixelFormat(), pf32bit);
  EXPECT_EQ(bmp.RowBytes(), 12);
  EXPECT_EQ(bmp.Canvas().Pixel(2, 1), clBlack);  // new pixels are 0
  std::uint8_t* row = bmp.ScanLine(1);
  const std::uint8_t px[4] = {0x30, 0x20, 0x10, 0x80};
  // A pixel takes 4 bytes here, so offset 4 is pixel (1, 1). The bytes run blue, green, red,
  // alpha: 0x30 is the blue part and 0x10 the red, the reverse of the argument order of RGB.
  std::memcpy(row + 4, px, 4);
  EXPECT_EQ(bmp.Canvas().Pixel(1, 1), RGB(0x10, 0x20, 0x30));
  // Drawing after direct writes sees them and keeps them.
  bmp.Canvas().SetPixel(0, 0, clRed);
  EXPECT_EQ(std::as_const(bmp).ScanLine(1)[7], 0x80);
  EXPECT_EQ(std::as_const(bmp).ScanLine(0)[2], 0xFF);
}

TEST(Bitmap, Pf24RowsArePackedAndPaddedAndStayInStepWithTheCanvas) {
  TBitmap bmp(5, 2, pf24bit);
  // 5 pixels of 3 bytes are 15, rounded up to the next multiple of 4.
  EXPECT_EQ(bmp.RowBytes(), 16);
  bmp.Canvas().Brush.Color = clRed;
  bmp.Canvas().FillRect({0, 0, 5, 2});
  const std::uint8_t* r0 = std::as_const(bmp).ScanLine(0);
  EXPECT_EQ(r0[0], 0);
  EXPECT_EQ(r0[2], 0xFF);
  EXPECT_EQ(r0[3 * 4 + 2], 0xFF);
  std::uint8_t* r1 = bmp.ScanLine(1);
  r1[3 * 2] = 0xFF;  // pixel (2, 1) blue
  r1[3 * 2 + 2] = 0;
  EXPECT_EQ(bmp.Canvas().Pixel(2, 1), clBlue);
  bmp.Canvas().SetPixel(4, 1, clLime);
  EXPECT_EQ(bmp.ScanLine(1)[3 * 4 + 1], 0xFF);
  EXPECT_EQ(bmp.ScanLine(1)[3 * 2], 0xFF);  // the earlier write stays
  TBitmap to(5, 2);
  to.Canvas().Draw(0, 0, bmp);
  EXPECT_EQ(Picture(to, {0, 0, 5, 2}, kLegend), (Rows{"rrrrr", "rrbrg"}));
}

TEST(Bitmap, SizeFormatAndRowErrors) {
  TBitmap bmp(4, 3);
  bmp.Canvas().SetPixel(1, 1, clRed);
  bmp.SetSize(6, 2);  // the common part stays, new pixels are 0
  EXPECT_EQ(bmp.Canvas().Pixel(1, 1), clRed);
  EXPECT_EQ(bmp.Canvas().Pixel(5, 0), clBlack);
  EXPECT_EQ(bmp.Canvas().ClipRect(), (TRect{0, 0, 6, 2}));
  EXPECT_THROW_MSG(bmp.ScanLine(2), Exception, "Scan line index out of range");
  EXPECT_THROW_MSG(bmp.ScanLine(-1), Exception, "Scan line index out of range");
  EXPECT_THROW_MSG(bmp.SetSize(-1, 5), Exception, "Invalid bitmap size");
  EXPECT_THROW_MSG(bmp.SetSize(40000, 5), Exception, "Invalid bitmap size");
  EXPECT_THROW_MSG(bmp.SetPixelFormat(pf8bit), Exception, "Unsupported pixel format");
  bmp.SetPixelFormat(pf24bit);  // pixels kept across the change
  // Byte 5 is the red byte of pixel (1, 1) at 3 bytes per pixel; before the change it was byte 6.
  EXPECT_EQ(bmp.ScanLine(1)[3 * 1 + 2], 0xFF);
  TBitmap copy;
  copy.Assign(bmp);
  EXPECT_EQ(copy.PixelFormat(), pf24bit);
  EXPECT_EQ(copy.Canvas().Pixel(1, 1), clRed);
  TBitmap empty;
  EXPECT_TRUE(empty.Empty());
  EXPECT_THROW(empty.ScanLine(0), Exception);
}

TEST(Blit, BitBltCopiesAllFourBytesClippedToTheSource) {
  TBitmap src(3, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) {
      std::uint8_t* p = src.ScanLine(y) + 4 * x;
      p[0] = static_cast<std::uint8_t>(10 * x);
      p[1] = static_cast<std::uint8_t>(10 * y);
      p[2] = 7;
      p[3] = static_cast<std::uint8_t>(100 + x + y);
    }
  TBitmap dst;
  MakeWhite(dst, 6, 6);
  dst.Canvas().BitBlt(2, 1, 5, 5, src.Canvas(), 1, 1);  // only 2 × 2 exist in the source
  const auto px = Pixels(dst);
  // Target (2, 1) takes source (1, 1): alpha 100 + 1 + 1 = 102, red 7, green 10, blue 10. Target
  // (3, 2) takes source (2, 2), hence 104 and 20.
  EXPECT_EQ(px[1 * 6 + 2], (std::uint32_t{102} << 24) | (7u << 16) | (10u << 8) | 10u);
  EXPECT_EQ(px[2 * 6 + 3], (std::uint32_t{104} << 24) | (7u << 16) | (20u << 8) | 20u);
  EXPECT_EQ(px[1 * 6 + 4], 0xFFFFFFFFu);  // outside the source: untouched
  EXPECT_EQ(px[3 * 6 + 2], 0xFFFFFFFFu);
}

TEST(Blit, BitBltWithinOneBitmapScrollsInBothDirections) {
  for (int dir : {1, -1}) {
    TBitmap bmp(1, 6);
    for (int y = 0; y < 6; ++y) bmp.Canvas().SetPixel(0, y, RGB(y, 0, 0));
    // Source and target overlap by four rows. For dir 1, rows 0 to 4 move to 1 to 5, so row y ends
    // with the old y - 1; for dir -1 it ends with y + 1. A copy running top to bottom in the first
    // case would overwrite rows before reading them and repeat row 0.
    bmp.Canvas().BitBlt(0, dir > 0 ? 1 : 0, 1, 5, bmp.Canvas(), 0, dir > 0 ? 0 : 1);
    for (int y = 1; y < 5; ++y)
      EXPECT_EQ(bmp.Canvas().Pixel(0, y), RGB(dir > 0 ? y - 1 : y + 1, 0, 0)) << dir << " " << y;
  }
}

TEST(Blit, SrcInvertTwiceRestores) {
  TBitmap src(4, 4), dst(4, 4);
  src.Canvas().GradientFill({0, 0, 4, 4}, clRed, clBlue, true);
  dst.Canvas().GradientFill({0, 0, 4, 4}, clLime, clWhite, false);
  const auto before = Pixels(dst);
  dst.Canvas().BitBlt(0, 0, 4, 4, src.Canvas(), 0, 0, SRCINVERT);
  EXPECT_NE(Pixels(dst), before);
  dst.Canvas().BitBlt(0, 0, 4, 4, src.Canvas(), 0, 0, SRCINVERT);
  EXPECT_EQ(Pixels(dst), before);
}

TEST(Blit, StretchUsesNearestPixelsAndMirrors) {
  TBitmap src;
  MakeWhite(src, 2, 2);
  src.Canvas().SetPixel(0, 0, clRed);
  src.Canvas().SetPixel(1, 1, clBlue);
  TBitmap dst;
  MakeWhite(dst, 4, 4);
  dst.Canvas().StretchDraw({0, 0, 4, 4}, src);
  EXPECT_EQ(Picture(dst, {0, 0, 4, 4}, kLegend), (Rows{"rr..", "rr..", "..bb", "..bb"}));
  dst.Canvas().StretchBlt({4, 0, 0, 4}, src.Canvas(), {0, 0, 2, 2});  // mirrored left-right
  EXPECT_EQ(Picture(dst, {0, 0, 4, 4}, kLegend), (Rows{"..rr", "..rr", "bb..", "bb.."}));
  TBitmap small;
  MakeWhite(small, 3, 1);
  // The expected row fits sampling at pixel centres: the single target row maps to source row 0.5
  // * 4 = 2, and the columns to 0.5, 1.5 and 2.5 times 4 / 3, which fall in columns 0, 2 and 3 of
  // "bb..".
  small.Canvas().StretchBlt({0, 0, 3, 1}, dst.Canvas(), {0, 0, 4, 4});
  EXPECT_EQ(Picture(small, {0, 0, 3, 1}, kLegend), (Rows{"b.."}));
}

TEST(Blit, AlphaBlendConstantAndPerPixel) {
  TBitmap dst(3, 1), src(3, 1);
  dst.Canvas().Brush.Color = clWhite;
  dst.Canvas().FillRect({0, 0, 3, 1});
  // Premultiplied source pixels: opaque red, half-transparent blue (0, 0, 128 at alpha 128),
  // and fully transparent.
  const std::uint32_t bgra[3] = {0xFFFF0000u, 0x80000080u, 0u};  // $AARRGGBB words
  std::memcpy(src.ScanLine(0), bgra, sizeof bgra);
  dst.Canvas().AlphaBlend({0, 0, 3, 1}, src.Canvas(), {0, 0, 3, 1}, 255, true);
  EXPECT_EQ(dst.Canvas().Pixel(0, 0), clRed);
  // White keeps (255 - 128) / 255 of its value, 127, and the source is added unscaled, since it is
  // already multiplied by its alpha: blue is 127 + 128 = 255.
  EXPECT_EQ(dst.Canvas().Pixel(1, 0), RGB(127, 127, 255));
  EXPECT_EQ(dst.Canvas().Pixel(2, 0), clWhite);
  // Constant opacity only: the alpha bytes do not count.
  dst.Canvas().FillRect({0, 0, 3, 1});
  // Over white, opacity 128 leaves 127 from the target. The third source pixel, all zero, now
  // counts as black and gives grey 127, where per-pixel alpha left white.
  dst.Canvas().AlphaBlend({0, 0, 3, 1}, src.Canvas(), {0, 0, 3, 1}, 128, false);
  EXPECT_EQ(dst.Canvas().Pixel(0, 0), RGB(255, 127, 127));
  EXPECT_EQ(dst.Canvas().Pixel(2, 0), RGB(127, 127, 127));
  // Stretched: one source pixel over the whole target.
  dst.Canvas().FillRect({0, 0, 3, 1});
  dst.Canvas().AlphaBlend({0, 0, 3, 1}, src.Canvas(), {0, 0, 1, 1}, 255, true);
  EXPECT_EQ(Picture(dst, {0, 0, 3, 1}, kLegend), (Rows{"rrr"}));
}

TEST(Gradient, EndsAreExactAndStepsEven) {
  const struct {
    bool Vertical;
    // Eleven pixels give ten even steps, so the middle one is exact. The last case is one pixel
    // high, with no step to divide by, and must show the start colour.
    TRect Rect;
  } cases[] = {{true, {0, 0, 3, 11}}, {false, {0, 0, 11, 3}}, {true, {0, 0, 2, 1}}};
  for (const auto& c : cases) {
    TBitmap bmp(c.Rect.Right, c.Rect.Bottom);
    bmp.Canvas().GradientFill(c.Rect, RGB(0, 100, 255), RGB(200, 0, 55), c.Vertical);
    const int n = c.Vertical ? c.Rect.Height() : c.Rect.Width();
    auto at = [&](int i) { return c.Vertical ? bmp.Canvas().Pixel(1, i) : bmp.Canvas().Pixel(i, 1); };
    EXPECT_EQ(at(0), RGB(0, 100, 255));
    if (n > 1) {
      EXPECT_EQ(at(n - 1), RGB(200, 0, 55));
      EXPECT_EQ(at(n / 2), RGB(100, 50, 155));
    }
    // The same colour across the gradient's other direction.
    if (c.Vertical) {
      EXPECT_EQ(bmp.Canvas().Pixel(0, n - 1), bmp.Canvas().Pixel(c.Rect.Right - 1, n - 1));
    }
  }
}

}  // namespace
}  // namespace kr::plat
