// Drawing-side value types shared by the canvas, pens, brushes, fonts and bitmaps: the pixel
// layout of the surfaces we paint on and the VCL enumerations of the graphics objects.
// Points, rectangles and TColor come from the window layer's types.h (TColor is an int32 with
// red in the low byte, as in the VCL).
#pragma once

#include <cstdint>

#include "platform/gui/types.h"

namespace kr::plat {

// One pixel of a 32-bit surface as it lies in memory: blue, green, red, then alpha (or unused).
struct TBGRA {
  std::uint8_t B = 0, G = 0, R = 0, A = 0;
};

// The 32-bit word a surface stores for an opaque colour ($AARRGGBB in a little-endian word).
inline std::uint32_t ColorToPixel(TColor color) {
  const TColor c = ColorToRGB(color);
  return 0xFF000000u | (static_cast<std::uint32_t>(GetRValue(c)) << 16) |
         (static_cast<std::uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
}
// The colour of a stored pixel word (its alpha byte dropped).
inline TColor PixelToColor(std::uint32_t pixel) {
  return RGB(static_cast<std::uint8_t>(pixel >> 16), static_cast<std::uint8_t>(pixel >> 8),
             static_cast<std::uint8_t>(pixel));
}

// Pixel formats of a bitmap; only pf24bit and pf32bit hold pixels here (pfDevice is pf32bit).
enum TPixelFormat : std::uint8_t {
  pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom
};

}  // namespace kr::plat
