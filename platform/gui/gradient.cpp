// Gradients and alpha blending on the canvas.
#include <cairo.h>

#include <algorithm>
#include <vector>

#include "platform/gui/canvas.h"
#include "platform/gui/canvas_internal.h"

namespace kr::plat {

// Paints colour gradients and blends scaled images straight into the canvas's pixel rows. Both
// methods return early on empty rectangles, then work between BeforeDraw and AfterDraw, shift
// their rectangles by the canvas origin and paint each clip rectangle's share. Colours and source
// positions are computed from the whole rectangle, not the clipped part, so clipping does not
// shift the picture.
void TCanvas::GradientFill(const TRect& r, TColor from, TColor to, bool vertical) {
  if (r.IsEmpty()) return;
  BeforeDraw();
  const TColor a = ColorToRGB(from), b = ColorToRGB(to);
  const TRect s = ShiftRect(r, origin_);
  const std::int64_t n = vertical ? s.Height() : s.Width();
  // Colour of step i of n: the ends exact, the steps between rounded to the nearest.
  auto at = [&](std::int64_t i) -> std::uint32_t {
    // A single step has no distance to divide by; it takes the starting colour.
    if (n <= 1) return ColorToPixel(a);
    auto mix = [&](int ca, int cb) {
      const std::int64_t d = static_cast<std::int64_t>(cb - ca) * i;
      // Rounds halves away from zero in either direction. From 0 to 255 in three steps, the middle
      // one is (510 + 2) / 4 = 128.
      const std::int64_t q = (2 * d + (d >= 0 ? (n - 1) : -(n - 1))) / (2 * (n - 1));
      return static_cast<std::uint8_t>(ca + q);
    };
    return ColorToPixel(RGB(mix(GetRValue(a), GetRValue(b)), mix(GetGValue(a), GetGValue(b)),
                            mix(GetBValue(a), GetBValue(b))));
  };
  for (const TRect& c : clipRects_) {
    const TRect x = IntersectRect(s, c);
    if (x.IsEmpty()) continue;
    if (vertical) {
      for (std::int32_t y = x.Top; y < x.Bottom; ++y) SpanOp(y, x.Left, x.Right, pmCopy, at(y - s.Top));
    } else {
      // Each row of a horizontal gradient is the same, so one is computed and copied down.
      std::vector<std::uint32_t> line(static_cast<std::size_t>(x.Width()));
      for (std::int32_t i = x.Left; i < x.Right; ++i) line[static_cast<std::size_t>(i - x.Left)] = at(i - s.Left);
      for (std::int32_t y = x.Top; y < x.Bottom; ++y) std::copy(line.begin(), line.end(), Row(y) + x.Left);
    }
  }
  AfterDraw();
}

void TCanvas::AlphaBlend(const TRect& dest, const TCanvas& source, const TRect& src,
                         std::uint8_t constantAlpha, bool perPixelAlpha) {
  if (dest.IsEmpty() || src.IsEmpty()) return;
  BeforeDraw();
  const Source s = CanvasAccess::Of(source);
  const TRect d = ShiftRect(dest, origin_);
  const TRect sr = ShiftRect(src, s.Origin);
  const bool same = s.Data == data_;
  // Nearest source pixel of a target column or row.
  auto col = [&](std::int32_t x) {
    // Samples at the centre of the target pixel. Stretching 2 source columns over 4 gives offsets
    // 0, 0, 1, 1.
    return sr.Left + static_cast<std::int32_t>(((2LL * (x - d.Left) + 1) * sr.Width()) / (2LL * d.Width()));
  };
  auto row = [&](std::int32_t y) {
    return sr.Top + static_cast<std::int32_t>(((2LL * (y - d.Top) + 1) * sr.Height()) / (2LL * d.Height()));
  };
  const unsigned sca = constantAlpha;
  auto div255 = [](unsigned v) { return (v + 127) / 255; };
  std::vector<std::uint32_t> copy;
  for (const TRect& c : clipRects_) {
    const TRect r = IntersectRect(d, c);
    if (r.IsEmpty()) continue;
    for (std::int32_t y = r.Top; y < r.Bottom; ++y) {
      const std::int32_t sy = row(y);
      // Target pixels whose source lies outside the source's bounds stay as they are.
      if (sy < s.Bounds.Top || sy >= s.Bounds.Bottom) continue;
      const std::uint32_t* from = s.Row(sy);
      if (same) {
        // When a canvas blends onto itself, the row is read from a copy, so pixels written earlier
        // in the row are not read back as source.
        copy.assign(from + s.Bounds.Left, from + s.Bounds.Right);
        from = copy.data() - s.Bounds.Left;
      }
      std::uint32_t* to = Row(y);
      for (std::int32_t x = r.Left; x < r.Right; ++x) {
        const std::int32_t sx = col(x);
        if (sx < s.Bounds.Left || sx >= s.Bounds.Right) continue;
        const std::uint32_t sp = from[sx], dp = to[x];
        // Source colours count as premultiplied by their alpha (AC_SRC_ALPHA).
        const unsigned sa = perPixelAlpha ? div255((sp >> 24) * sca) : sca;
        std::uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
          const unsigned sc = (sp >> shift) & 0xFF, dc = (dp >> shift) & 0xFF;
          unsigned v;
          if (perPixelAlpha) v = div255(sc * sca) + div255(dc * (255 - sa));
          else v = div255(sc * sca + dc * (255 - sca));
          // The two terms are rounded separately, and a source colour may exceed its alpha, so the
          // sum can pass 255 and would spill into the next channel.
          out |= std::min(v, 255u) << shift;
        }
        to[x] = out;
      }
    }
  }
  AfterDraw();
}

}  // namespace kr::plat
