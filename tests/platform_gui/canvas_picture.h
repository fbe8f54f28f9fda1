// Test helpers for canvas pictures: a part of a bitmap as rows of characters, one per pixel.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/gui/bitmap.h"
#include "platform/gui/canvas.h"

namespace kr::plat::test {

// Each pixel of `r` as the character its colour has in `legend`; '?' for other colours.
inline std::vector<std::string> Picture(TBitmap& bmp, const TRect& r,
                                        const std::map<TColor, char>& legend) {
  std::vector<std::string> rows;
  for (std::int32_t y = r.Top; y < r.Bottom; ++y) {
    std::string row;
    for (std::int32_t x = r.Left; x < r.Right; ++x) {
      auto it = legend.find(bmp.Canvas().Pixel(x, y));
      row += it == legend.end() ? '?' : it->second;
    }
    rows.push_back(row);
  }
  return rows;
}

// The bitmap at the given size, all white, its canvas with a solid white brush and no clip.
inline void MakeWhite(TBitmap& bmp, std::int32_t w, std::int32_t h) {
  bmp.SetSize(w, h);
  bmp.Canvas().Brush = TBrush{clWhite, bsSolid};
  bmp.Canvas().SelectClipRgn(nullptr);
  bmp.Canvas().FillRect({0, 0, w, h});
}

// The box of the pixels that are not white; an empty rectangle when all are.
inline TRect InkBox(TBitmap& bmp) {
  TRect box{bmp.Width(), bmp.Height(), 0, 0};
  for (std::int32_t y = 0; y < bmp.Height(); ++y) {
    for (std::int32_t x = 0; x < bmp.Width(); ++x) {
      if (bmp.Canvas().Pixel(x, y) == clWhite) continue;
      box = {std::min(box.Left, x), std::min(box.Top, y), std::max(box.Right, x + 1),
             std::max(box.Bottom, y + 1)};
    }
  }
  return box.IsEmpty() ? TRect{} : box;
}

// All pixel words of a 32-bit bitmap, for exact comparisons.
inline std::vector<std::uint32_t> Pixels(TBitmap& bmp) {
  std::vector<std::uint32_t> out;
  for (std::int32_t y = 0; y < bmp.Height(); ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(std::as_const(bmp).ScanLine(y));
    out.insert(out.end(), row, row + bmp.Width());
  }
  return out;
}

}  // namespace kr::plat::test
