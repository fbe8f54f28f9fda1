// Pictures for the image-model tests: bitmap cells of one colour or of numbered frames, built
// through the bitmap's own writer.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/cells/cell.h"
#include "ui/images/kr_bitmap.h"

namespace kr::test {

struct TBitmapSpec {
  std::int32_t Width = 4;
  std::int32_t Height = 4;
  std::int32_t Frames = 1;
  bool Alpha = false;
  std::int32_t FrameRate = 0;
  std::uint8_t AnimationMode = 0;
};

// Blue, green, red, alpha of a pixel from its frame, column and row.
using TPixelMaker = std::function<std::uint32_t(std::int32_t frame, std::int32_t x, std::int32_t y)>;

inline TCellHolder MakeBitmapCell(const TBitmapSpec& spec, const TPixelMaker& pixel) {
  TKRBitmap bitmap;
  bitmap.SetSize(spec.Width, spec.Height, spec.Frames);
  bitmap.Info().Flags = spec.Alpha ? kBitmapAlpha : 0;
  bitmap.Info().FrameRate = spec.FrameRate;
  bitmap.Info().AnimationMode = spec.AnimationMode;
  for (std::int32_t frame = 0; frame < spec.Frames; ++frame) {
    std::uint8_t* p = bitmap.FramePtr(frame);
    for (std::int32_t y = 0; y < spec.Height; ++y) {
      for (std::int32_t x = 0; x < spec.Width; ++x, p += 4) {
        const std::uint32_t bgra = pixel(frame, x, y);
        p[0] = static_cast<std::uint8_t>(bgra);
        p[1] = static_cast<std::uint8_t>(bgra >> 8);
        p[2] = static_cast<std::uint8_t>(bgra >> 16);
        p[3] = static_cast<std::uint8_t>(bgra >> 24);
      }
    }
  }
  return bitmap.SaveToCell();
}

// One colour everywhere: blue, green, red, alpha.
inline std::uint32_t Bgra(std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t a) {
  return b | (g << 8) | (r << 16) | (static_cast<std::uint32_t>(a) << 24);
}

inline TCellHolder MakeSolidCell(const TBitmapSpec& spec, std::uint32_t bgra) {
  return MakeBitmapCell(spec, [bgra](std::int32_t, std::int32_t, std::int32_t) { return bgra; });
}

}  // namespace kr::test
