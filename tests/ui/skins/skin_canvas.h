// Painting skin tools on a white bitmap and reading the pixels back.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/gui/bitmap.h"
#include "platform/gui/canvas.h"
#include "platform_gui/canvas_picture.h"
#include "ui/skins/skin_tools.h"

namespace kr::test {

constexpr plat::TColor kWhite = 0xFFFFFF;

// A white bitmap that a tool paints on between BeginPaint and EndPaint.
class SkinCanvas {
 public:
  SkinCanvas(std::int32_t width, std::int32_t height) { plat::test::MakeWhite(Bitmap, width, height); }

  void Paint(TSkinToolCustom& tool, const std::function<void()>& painting) {
    tool.BeginPaint(Bitmap.Canvas());
    painting();
    tool.EndPaint();
  }
  plat::TColor Pixel(std::int32_t x, std::int32_t y) { return Bitmap.Canvas().Pixel(x, y); }
  // The pixels of a rectangle, one character per pixel from the legend ('?' for others).
  std::vector<std::string> Picture(const plat::TRect& r, const std::map<plat::TColor, char>& legend) {
    return plat::test::Picture(Bitmap, r, legend);
  }
  // How many pixels of the whole bitmap have the colour.
  int Count(plat::TColor color) {
    int n = 0;
    for (std::int32_t y = 0; y < Bitmap.Height(); ++y)
      for (std::int32_t x = 0; x < Bitmap.Width(); ++x) n += Pixel(x, y) == color;
    return n;
  }

  plat::TBitmap Bitmap;
};

// One expected pixel.
struct Px {
  std::int32_t X, Y;
  plat::TColor Color;
};

inline void ExpectPixels(SkinCanvas& canvas, const std::vector<Px>& pixels, const std::string& name) {
  for (const Px& p : pixels) {
    EXPECT_EQ(p.Color, canvas.Pixel(p.X, p.Y))
        << name << ": pixel (" << p.X << ", " << p.Y << ") " << std::hex << canvas.Pixel(p.X, p.Y);
  }
}

}  // namespace kr::test
