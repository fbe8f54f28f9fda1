/*
 * Draws lines, shapes and picture copies straight into the memory of a cairo image surface, with
 * cairo itself used for wide or very long lines and for callers of Handle. A drawing call runs
 * BeforeDraw to bring that memory up to date, adds origin_ to turn canvas coordinates into surface
 * pixels, writes through the span, plot and fill helpers or its own loops, and ends with
 * AfterDraw. The clip is held in surface pixels as a region and as a list of rectangles. The pixel
 * loops cut against the list, which is what keeps them inside the memory, so it must stay within
 * deviceClip_.
 */
#include "platform/gui/canvas.h"

#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/exception.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/canvas_internal.h"

namespace kr::plat {

namespace {

// Patterns of styled 1-pixel pens (on, off, on, off ...), as GDI's cosmetic pens.
struct Pattern {
  // The sum of the runs, used as a divisor; the 0 of the solid entry is harmless because PatternOn
  // returns before dividing.
  std::int32_t Length;
  std::int32_t Runs[6];
  // Even for the dashed entries, so a pattern starts with a drawn run and ends with a gap before
  // it repeats.
  std::int32_t Count;
};
// Indexed by the pen style's value, so the order has to follow TPenStyle.
constexpr Pattern kPatterns[] = {
    {0, {0}, 0},                                 // psSolid
    {24, {18, 6}, 2},                            // psDash
    {6, {3, 3}, 2},                              // psDot
    {24, {9, 6, 3, 6}, 4},                       // psDashDot
    {24, {9, 3, 3, 3, 3, 3}, 6},                 // psDashDotDot
};

// Finds the run that holds the position within one pattern; runs with an even index draw. For
// psDashDot and counter 40, 40 % 24 = 16, less 9 and 6 leaves 1, which falls in run 2, so the
// pixel is drawn.
bool PatternOn(TPenStyle style, std::int32_t counter) {
  if (style == psSolid || style == psInsideFrame || style > psDashDotDot) return true;
  const Pattern& p = kPatterns[style];
  std::int32_t pos = counter % p.Length;
  for (std::int32_t i = 0; i < p.Count; ++i) {
    if (pos < p.Runs[i]) return (i % 2) == 0;
    pos -= p.Runs[i];
  }
  return true;
}

// Mixes each colour channel on its own and keeps the top byte of the destination. With pmXor, pen
// 0x00FFFFFF over 0xFF102030 gives 0xFFEFDFCF.
std::uint32_t RopPixel(TPenMode mode, std::uint32_t pen, std::uint32_t dst) {
  const std::uint32_t b = ApplyPenMode(mode, pen & 0xFF, dst & 0xFF);
  const std::uint32_t g = ApplyPenMode(mode, (pen >> 8) & 0xFF, (dst >> 8) & 0xFF);
  const std::uint32_t r = ApplyPenMode(mode, (pen >> 16) & 0xFF, (dst >> 16) & 0xFF);
  return (dst & 0xFF000000u) | (r << 16) | (g << 8) | b;
}

// Stores `n` copies of a pixel word: as bytes when its four bytes are alike (white, black),
// else a few words then doubling block copies, many times faster than word by word.
void FillPixels(std::uint32_t* p, std::size_t n, std::uint32_t pixel) {
  const std::uint32_t byte = pixel & 0xFFu;
  if (pixel == byte * 0x01010101u) {
    std::memset(p, static_cast<int>(byte), n * sizeof pixel);
    return;
  }
  // For 50 pixels: 16 words are stored, then 16 are copied, then the last 18. A block is never
  // longer than what is already filled, so source and target of memcpy do not overlap.
  std::size_t done = std::min<std::size_t>(n, 16);
  std::fill(p, p + done, pixel);
  while (done < n) {
    const std::size_t more = std::min(done, n - done);
    std::memcpy(p + done, p, more * sizeof pixel);
    done += more;
  }
}

// Swaps reversed edges without moving them by a pixel: left 10, right 4 becomes left 4, right 10.
TRect Normalized(TRect r) {
  if (r.Left > r.Right) std::swap(r.Left, r.Right);
  if (r.Top > r.Bottom) std::swap(r.Top, r.Bottom);
  return r;
}

}  // namespace

TCanvas::TCanvas() = default;

// Such a canvas has no owner_, so drawing skips the exchange with a bitmap's packed rows.
TCanvas::TCanvas(cairo_surface_t* surface, TPoint origin, const TRect& clip) {
  Bind(surface, origin, clip);
}

TCanvas::~TCanvas() { Unbind(); }

void TCanvas::Bind(cairo_surface_t* surface, TPoint origin, const TRect& clip) {
  if (surface == nullptr) {
    Unbind();
    return;
  }
  // Checked before anything changes, so a refused surface leaves the present binding in place. The
  // pixel loops rely on these formats having 4 bytes per pixel.
  if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
      (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_RGB24 &&
       cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32))
    throw Exception("Canvas does not allow drawing");
  // Taken before Unbind: when the same surface is bound again, Unbind could otherwise drop its
  // last reference.
  cairo_surface_reference(surface);
  Unbind();
  surface_ = surface;
  data_ = cairo_image_surface_get_data(surface);
  stride_ = cairo_image_surface_get_stride(surface);
  surfaceWidth_ = cairo_image_surface_get_width(surface);
  surfaceHeight_ = cairo_image_surface_get_height(surface);
  origin_ = origin;
  // Limits the caller's clip to the real surface; later clips are cut to this rectangle in turn.
  deviceClip_ = IntersectRect(clip, TRect{0, 0, surfaceWidth_, surfaceHeight_});
  SetClip(TRegion(deviceClip_));
}

// Releases the context before our reference to the surface and may be called repeatedly. Owner,
// pen, brush and pen position stay, so a bitmap that changes size keeps its canvas settings.
void TCanvas::Unbind() {
  text_.reset();
  if (cr_) cairo_destroy(cr_);
  if (surface_) cairo_surface_destroy(surface_);
  cr_ = nullptr;
  cairoClipStale_ = false;
  surface_ = nullptr;
  data_ = nullptr;
  stride_ = surfaceWidth_ = surfaceHeight_ = 0;
  deviceClip_ = {};
  clip_.Clear();
  clipBeforeLimit_.reset();
  limitRect_.reset();
  clipRects_.clear();
}

void TCanvas::RequireSurface() const {
  if (!surface_) throw Exception("Canvas does not allow drawing");
}

// Replaces the clip, cut to deviceClip_ so that no region can lead the pixel loops outside the
// surface.
void TCanvas::SetClip(const TRegion& surfaceRegion) {
  clip_ = surfaceRegion;
  clip_.Intersect(deviceClip_);
  clipRects_ = clip_.Rects();
  ApplyClip();
}

// The quick way for a single rectangle. It does not cut to deviceClip_, so the caller must pass a
// rectangle already inside it, as ClipToRect and RemoveClip do by starting from a saved clip.
void TCanvas::SetClipRect(const TRect& surfaceRect) {
  clip_.Clear();
  clip_.Union(surfaceRect);
  clipRects_.clear();
  if (!surfaceRect.IsEmpty()) clipRects_.push_back(surfaceRect);
  ApplyClip();
}

void TCanvas::ApplyClip() {
  // A paint sets its clip at least twice (the binding's, then the update region) and many
  // draw nothing through cairo: cairo gets the clip when it is next asked to draw.
  cairoClipStale_ = cr_ != nullptr;
}

cairo_t* TCanvas::Cairo() {
  if (!cr_) {
    // Most paints draw nothing through cairo: the context is made at the first use.
    cr_ = cairo_create(surface_);
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
    // Canvas coordinates for cairo, set once: a change of the transformation makes cairo look
    // its font up again for the next text.
    cairo_translate(cr_, origin_.X, origin_.Y);
    cairoClipStale_ = true;
  }
  // The context can be used as it is while the clip has not changed since the last call.
  if (!cairoClipStale_) return cr_;
  cairoClipStale_ = false;
  // The clip is kept in surface pixels, cairo works in canvas coordinates.
  cairo_reset_clip(cr_);
  // A path left over by a user of the context would otherwise become part of the clip.
  cairo_new_path(cr_);
  for (const TRect& r : clipRects_) {
    cairo_rectangle(cr_, r.Left - origin_.X, r.Top - origin_.Y, r.Width(), r.Height());
  }
  // An empty list means that nothing may be drawn, so cairo gets an empty rectangle to clip to.
  if (clipRects_.empty()) cairo_rectangle(cr_, 0, 0, 0, 0);
  cairo_clip(cr_);
  return cr_;
}

// Brings the surface memory up to date before it is touched directly. Packed 24-bit rows are
// copied in first; for pf32bit rows handed out by ScanLine, cairo is told of the writes. The flush
// then completes cairo's own pending drawing. Raises when no surface is bound.
void TCanvas::BeforeDraw() {
  RequireSurface();
  if (owner_) owner_->SyncToSurface();
  if (owner_ && owner_->directAccess_) {
    cairo_surface_mark_dirty(surface_);
    owner_->directAccess_ = false;
  }
  cairo_surface_flush(surface_);
}

// Tells cairo that the memory changed and a pf24bit owner that its packed rows are out of date.
void TCanvas::AfterDraw() {
  cairo_surface_mark_dirty(surface_);
  if (owner_) owner_->MarkSurfaceWritten();
}

bool TCanvas::InClip(std::int32_t x, std::int32_t y) const {
  for (const TRect& r : clipRects_)
    if (x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom) return true;
  return false;
}

// Covers x0 up to but not including x1 in surface pixels; a reversed or empty span draws nothing.
// As clip rectangles do not overlap, modes such as pmXor hit a pixel once per call.
void TCanvas::SpanOp(std::int32_t y, std::int32_t x0, std::int32_t x1, TPenMode mode,
                     std::uint32_t pixel) {
  if (mode == pmNop) return;
  for (const TRect& r : clipRects_) {
    if (y < r.Top || y >= r.Bottom) continue;
    const std::int32_t a = std::max(x0, r.Left), b = std::min(x1, r.Right);
    if (a >= b) continue;
    std::uint32_t* row = Row(y);
    if (mode == pmCopy) {
      FillPixels(row + a, static_cast<std::size_t>(b - a), pixel);
    } else {
      for (std::int32_t x = a; x < b; ++x) row[x] = RopPixel(mode, pixel, row[x]);
    }
  }
}

// Takes any surface position, as the clip test comes before the memory access.
void TCanvas::PlotOp(std::int32_t x, std::int32_t y, TPenMode mode, std::uint32_t pixel) {
  if (!InClip(x, y) || mode == pmNop) return;
  std::uint32_t& p = Row(y)[x];
  p = mode == pmCopy ? pixel : RopPixel(mode, pixel, p);
}

// A rectangle that is empty or lies outside the clip drops out at the intersection, so callers may
// pass insides that have shrunk to nothing.
void TCanvas::FillOp(const TRect& rect, TPenMode mode, std::uint32_t pixel) {
  if (mode == pmNop) return;
  for (const TRect& c : clipRects_) {
    const TRect r = IntersectRect(rect, c);
    if (r.IsEmpty()) continue;
    if (mode == pmCopy) {
      for (std::int32_t y = r.Top; y < r.Bottom; ++y)
        FillPixels(Row(y) + r.Left, static_cast<std::size_t>(r.Width()), pixel);
      continue;
    }
    for (std::int32_t y = r.Top; y < r.Bottom; ++y) {
      std::uint32_t* row = Row(y);
      for (std::int32_t x = r.Left; x < r.Right; ++x) row[x] = RopPixel(mode, pixel, row[x]);
    }
  }
}

// Advances the dash pattern with each call, so it has to be called once per pixel of the line,
// hidden pixels included; otherwise the dashes would shift with the clip.
bool TCanvas::PenDrawsPixel() { return PatternOn(Pen.Style, styleCounter_++); }

// --- Lines ------------------------------------------------------------------------------------

void TCanvas::ThinLine(std::int32_t cx0, std::int32_t cy0, std::int32_t cx1, std::int32_t cy1) {
  const std::uint32_t pixel = ColorToPixel(Pen.Color);
  const TPenMode mode = Pen.Mode;
  // Summed in 64 bits, because a coordinate near the 32-bit limit plus the origin could overflow.
  const std::int64_t x0 = std::int64_t{cx0} + origin_.X, x1 = std::int64_t{cx1} + origin_.X;
  const std::int64_t y0 = std::int64_t{cy0} + origin_.Y, y1 = std::int64_t{cy1} + origin_.Y;
  const TRect box = clip_.Box();
  if (box.IsEmpty()) return;
  const bool solid = Pen.Style == psSolid || Pen.Style == psInsideFrame;
  if (solid && y0 == y1) {  // the common case: one span
    if (y0 < box.Top || y0 >= box.Bottom) return;
    // The end point is left out in both directions: 4 to 10 covers 4..9, while 10 to 4 gives a =
    // 5, b = 11 and covers 5..10.
    std::int64_t a = x0 < x1 ? x0 : x1 + 1, b = x0 < x1 ? x1 : x0 + 1;
    // Clamped to the clip's box before the values are narrowed to 32 bits.
    a = std::clamp<std::int64_t>(a, box.Left, box.Right);
    b = std::clamp<std::int64_t>(b, box.Left, box.Right);
    if (a < b) SpanOp(static_cast<std::int32_t>(y0), static_cast<std::int32_t>(a), static_cast<std::int32_t>(b), mode, pixel);
    return;
  }
  if (solid && x0 == x1 && mode != pmNop && std::abs(y1 - y0) <= 65536) {
    // A column: each clip rectangle's part at once, the pixels the steps below would plot.
    styleCounter_ += static_cast<std::int32_t>(std::abs(y1 - y0));
    if (x0 < box.Left || x0 >= box.Right) return;
    // The same rule for the end point, now downwards: from 3 to 8 covers rows 3..7, from 8 to 3
    // rows 4..8.
    const std::int64_t a = std::max<std::int64_t>(y0 < y1 ? y0 : y1 + 1, box.Top);
    const std::int64_t b = std::min<std::int64_t>(y0 < y1 ? y1 : y0 + 1, box.Bottom);
    const auto x = static_cast<std::int32_t>(x0);
    for (const TRect& r : clipRects_) {
      if (x < r.Left || x >= r.Right) continue;
      const std::int32_t top = static_cast<std::int32_t>(std::max<std::int64_t>(a, r.Top));
      const std::int32_t bottom = static_cast<std::int32_t>(std::min<std::int64_t>(b, r.Bottom));
      for (std::int32_t y = top; y < bottom; ++y) {
        std::uint32_t& p = Row(y)[x];
        p = mode == pmCopy ? pixel : RopPixel(mode, pixel, p);
      }
    }
    return;
  }
  const std::int64_t dx = x1 > x0 ? x1 - x0 : x0 - x1;
  const std::int64_t dy = y1 > y0 ? y1 - y0 : y0 - y1;
  const std::int64_t steps = std::max(dx, dy);
  if (steps > 65536) {  // far beyond any surface: stroked through cairo, which clips it
    const TPoint pts[2] = {{cx0, cy0}, {cx1, cy1}};
    WideLines(pts, false, nullptr, 1);
    return;
  }
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  // Bresenham's error term decides when x and y step. For dx = 5, dy = 2 it starts at 3 and the
  // loop plots (0,0), (1,0), (2,1), (3,1), (4,2), then stops at (5,2) without plotting it.
  std::int64_t err = dx - dy;
  std::int64_t x = x0, y = y0;
  for (std::int64_t i = 0; i < steps; ++i) {
    // PenDrawsPixel stands first so that the pattern also advances outside the box. The box test
    // uses the 64-bit values, which makes the casts lossless.
    if (PenDrawsPixel() && x >= box.Left && x < box.Right && y >= box.Top && y < box.Bottom)
      PlotOp(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), mode, pixel);
    const std::int64_t e2 = 2 * err;
    if (e2 > -dy) { err -= dy; x += sx; }
    if (e2 < dx) { err += dx; y += sy; }
  }
}

// Starts the dash pattern anew; LineTo does not, so the dashes of consecutive LineTo calls run on
// around the corners.
void TCanvas::MoveTo(std::int32_t x, std::int32_t y) {
  PenPos = {x, y};
  styleCounter_ = 0;
}

void TCanvas::LineTo(std::int32_t x, std::int32_t y) {
  const TPoint from = PenPos;
  // The position moves even when the pen is clear and nothing is drawn.
  PenPos = {x, y};
  if (Pen.Style == psClear) return;
  BeforeDraw();
  if (Pen.Width <= 1) {
    ThinLine(from.X, from.Y, x, y);
  } else {
    const TPoint pts[2] = {from, {x, y}};
    WideLines(pts, false, nullptr, Pen.Width);
  }
  AfterDraw();
}

void TCanvas::Polyline(std::span<const TPoint> points) {
  if (points.empty()) return;
  PenPos = points.back();
  if (Pen.Style == psClear || points.size() < 2) return;
  BeforeDraw();
  if (Pen.Width <= 1) {
    // One pattern runs through all segments. ThinLine leaves out its end point and the next
    // segment begins there, so a corner between segments is not drawn twice.
    styleCounter_ = 0;
    for (std::size_t i = 1; i < points.size(); ++i)
      ThinLine(points[i - 1].X, points[i - 1].Y, points[i].X, points[i].Y);
  } else {
    WideLines(points, false, nullptr, Pen.Width);
  }
  AfterDraw();
}

// Wide pens: the path is stroked (square caps, mitre joins, not anti-aliased) into an 8-bit
// mask, and the mask's pixels go through the pen mode, so XOR stays exact. A shape's inside is
// drawn into the same mask at a lower level, so no pixel gets both brush and pen.
void TCanvas::WideLines(std::span<const TPoint> points, bool closed, const TRect* fill,
                        std::int32_t width) {
  // The mask needs to cover just the clip's box, however large the shape is.
  const TRect box = clip_.Box();
  if (box.IsEmpty()) return;
  const std::int32_t w = std::min<std::int32_t>(width, 10000);
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, box.Width(), box.Height());
  // When the mask cannot be made, nothing is drawn and no exception is raised.
  if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(mask);
    return;
  }
  cairo_t* m = cairo_create(mask);
  cairo_set_antialias(m, CAIRO_ANTIALIAS_NONE);
  // Makes the pen replace the fill level in the mask instead of blending with it, which keeps the
  // levels apart when they are read back.
  cairo_set_operator(m, CAIRO_OPERATOR_SOURCE);
  // Maps canvas coordinates so that mask pixel (0, 0) is surface pixel (box.Left, box.Top).
  cairo_translate(m, origin_.X - box.Left, origin_.Y - box.Top);
  if (fill) {
    cairo_set_source_rgba(m, 0, 0, 0, 0.5);
    cairo_rectangle(m, fill->Left, fill->Top, fill->Width(), fill->Height());
    cairo_fill(m);
  }
  const bool drawPen = Pen.Style != psClear;
  if (drawPen) {
    cairo_set_source_rgba(m, 0, 0, 0, 1);
    cairo_set_line_width(m, w);
    cairo_set_line_cap(m, CAIRO_LINE_CAP_SQUARE);
    cairo_set_line_join(m, CAIRO_LINE_JOIN_MITER);
    bool huge = false;
    // Widened to 64 bits before abs, because the lowest 32-bit value has no positive counterpart.
    for (const TPoint& p : points)
      huge = huge || std::abs(std::int64_t{p.X}) > (1 << 20) || std::abs(std::int64_t{p.Y}) > (1 << 20);
    if (!huge) {
      for (std::size_t i = 0; i < points.size(); ++i) {
        // Half a pixel moves the path to pixel centres: a pen of width 3 at x = 10 covers 9 to 12,
        // that is pixels 9, 10 and 11.
        const double px = points[i].X + 0.5, py = points[i].Y + 0.5;
        if (i == 0) cairo_move_to(m, px, py);
        else cairo_line_to(m, px, py);
      }
      if (closed) cairo_close_path(m);
    } else {
      // Coordinates beyond cairo's range: each segment cut to the box (plus the pen) first.
      const double lo[2] = {box.Left - origin_.X - w - 2.0, box.Top - origin_.Y - w - 2.0};
      const double hi[2] = {box.Right - origin_.X + w + 2.0, box.Bottom - origin_.Y + w + 2.0};
      // A closed shape gets one more segment: with 4 points, i = 4 joins point 3 to point 0
      // through the modulo below.
      const std::size_t n = points.size() + (closed ? 1 : 0);
      for (std::size_t i = 1; i < n; ++i) {
        const TPoint& a = points[i - 1];
        const TPoint& b = points[i % points.size()];
        double p0[2] = {a.X + 0.5, a.Y + 0.5}, d[2] = {double(b.X) - a.X, double(b.Y) - a.Y};
        double t0 = 0, t1 = 1;
        bool visible = true;
        // Narrows the visible part of the segment, as fractions t0 to t1 of its length, one axis
        // at a time. A start of 0 with extent 1000 between limits 200 and 700 keeps 0.2 to 0.7;
        // when t0 passes t1, nothing of it is left.
        for (int k = 0; k < 2 && visible; ++k) {
          // A segment parallel to the limits would divide by zero; it is either between them or
          // not.
          if (d[k] == 0) {
            visible = p0[k] >= lo[k] && p0[k] <= hi[k];
            continue;
          }
          double ta = (lo[k] - p0[k]) / d[k], tb = (hi[k] - p0[k]) / d[k];
          if (ta > tb) std::swap(ta, tb);
          t0 = std::max(t0, ta);
          t1 = std::min(t1, tb);
          visible = t0 <= t1;
        }
        if (!visible) continue;
        cairo_move_to(m, p0[0] + t0 * d[0], p0[1] + t0 * d[1]);
        cairo_line_to(m, p0[0] + t1 * d[0], p0[1] + t1 * d[1]);
      }
    }
    // One stroke for the whole path, so overlapping segments count once in the mask and a pixel is
    // not inverted twice.
    cairo_stroke(m);
  }
  cairo_destroy(m);
  cairo_surface_flush(mask);
  const std::uint8_t* mdata = cairo_image_surface_get_data(mask);
  const std::int32_t mstride = cairo_image_surface_get_stride(mask);
  const std::uint32_t penPixel = ColorToPixel(Pen.Color);
  const std::uint32_t brushPixel = ColorToPixel(Brush.Color);
  for (std::int32_t y = 0; y < box.Height(); ++y) {
    const std::uint8_t* mrow = mdata + static_cast<std::ptrdiff_t>(y) * mstride;
    std::int32_t x = 0;
    while (x < box.Width()) {
      const std::uint8_t v = mrow[x];
      // Runs of equal mask values are drawn as one span, which is far cheaper than a call per
      // pixel.
      std::int32_t e = x + 1;
      while (e < box.Width() && mrow[e] == v) ++e;
      // The mask holds 0 outside, about 0x80 for the inside and 0xFF for the pen; the two limits
      // lie between these levels.
      if (v >= 0xC0) SpanOp(box.Top + y, box.Left + x, box.Left + e, Pen.Mode, penPixel);
      else if (v >= 0x40) SpanOp(box.Top + y, box.Left + x, box.Left + e, Pen.Mode, brushPixel);
      x = e;
    }
  }
  cairo_surface_destroy(mask);
}

// --- Shapes -----------------------------------------------------------------------------------

void TCanvas::Rectangle(std::int32_t left, std::int32_t top, std::int32_t right,
                        std::int32_t bottom) {
  // Right and bottom are exclusive: the outline lies on Right - 1 and Bottom - 1.
  TRect r = Normalized({left, top, right, bottom});
  if (r.IsEmpty()) return;
  BeforeDraw();
  {
    // Edges far outside the clip cannot show: pull them in so that no loop or size overflows.
    const TRect box = ClipRect();
    // More than the pen's width, so an edge pulled in stays outside the clip and its stroke does
    // not reach back in.
    const std::int64_t margin = std::int64_t{std::clamp(Pen.Width, 1, 10000)} + 16;
    auto pull = [](std::int32_t v, std::int64_t lo, std::int64_t hi) {
      return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, lo, hi));
    };
    // With a clip from 0 to 200 and a pen of width 1, the margin is 17 and a right edge at 5000000
    // becomes 217.
    r = {pull(r.Left, box.Left - margin, box.Right + margin), pull(r.Top, box.Top - margin, box.Bottom + margin),
         pull(r.Right, box.Left - margin, box.Right + margin), pull(r.Bottom, box.Top - margin, box.Bottom + margin)};
  }
  const bool fill = Brush.Style == bsSolid;
  const std::uint32_t brushPixel = ColorToPixel(Brush.Color);
  const TRect s = ShiftRect(r, origin_);
  if (Pen.Style == psClear) {
    // Without a pen the last column and row stay free: 0, 0, 10, 10 fills 9 by 9 pixels.
    if (fill) FillOp({s.Left, s.Top, s.Right - 1, s.Bottom - 1}, Pen.Mode, brushPixel);
  } else if (Pen.Width > 1) {
    const TPoint pts[4] = {{r.Left, r.Top}, {r.Right - 1, r.Top}, {r.Right - 1, r.Bottom - 1},
                           {r.Left, r.Bottom - 1}};
    // The pen's stroke replaces the outer part of this area in the mask. A shape too small to have
    // an inside passes no fill at all.
    const TRect inside{r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};
    WideLines(pts, true, fill && !inside.IsEmpty() ? &inside : nullptr, Pen.Width);
  } else {
    // The inside leaves out the outline, so that under pmXor no pixel is changed by both brush and
    // pen.
    if (fill) FillOp({s.Left + 1, s.Top + 1, s.Right - 1, s.Bottom - 1}, Pen.Mode, brushPixel);
    const std::uint32_t penPixel = ColorToPixel(Pen.Color);
    if (Pen.Style == psSolid || Pen.Style == psInsideFrame) {
      SpanOp(s.Top, s.Left, s.Right, Pen.Mode, penPixel);
      // In a shape one pixel high, top and bottom are the same row, and drawing it twice would
      // cancel out under pmXor. The column loop below guards a shape one pixel wide in the same
      // way.
      if (s.Bottom - 1 > s.Top) SpanOp(s.Bottom - 1, s.Left, s.Right, Pen.Mode, penPixel);
      for (std::int32_t y = s.Top + 1; y < s.Bottom - 1; ++y) {
        PlotOp(s.Left, y, Pen.Mode, penPixel);
        if (s.Right - 1 > s.Left) PlotOp(s.Right - 1, y, Pen.Mode, penPixel);
      }
    } else {
      // Styled: the outline walked once clockwise, each pixel visited once.
      styleCounter_ = 0;
      auto plot = [&](std::int32_t x, std::int32_t y) {
        if (PenDrawsPixel()) PlotOp(x, y, Pen.Mode, penPixel);
      };
      // Each side leaves out the corner the previous one drew: 4 by 3 pixels give 4 + 2 + 3 + 1 =
      // 10 steps. The guards skip sides that would retrace a single row or column.
      for (std::int32_t x = s.Left; x < s.Right; ++x) plot(x, s.Top);
      for (std::int32_t y = s.Top + 1; y < s.Bottom; ++y) plot(s.Right - 1, y);
      if (s.Bottom - 1 > s.Top)
        for (std::int32_t x = s.Right - 2; x >= s.Left; --x) plot(x, s.Bottom - 1);
      if (s.Right - 1 > s.Left)
        for (std::int32_t y = s.Bottom - 2; y > s.Top; --y) plot(s.Left, y);
    }
  }
  AfterDraw();
}

// Overwrites with the brush colour whatever the pen mode is, and fills up to but not including
// Right and Bottom.
void TCanvas::FillRect(const TRect& r) {
  if (Brush.Style == bsClear) return;
  BeforeDraw();
  FillOp(ShiftRect(Normalized(r), origin_), pmCopy, ColorToPixel(Brush.Color));
  AfterDraw();
}

// Draws a border one pixel wide in the brush colour. Unlike FillRect it does not put reversed
// edges in order; an empty rectangle draws nothing.
void TCanvas::FrameRect(const TRect& r) {
  if (r.IsEmpty() || Brush.Style == bsClear) return;
  BeforeDraw();
  const std::uint32_t pixel = ColorToPixel(Brush.Color);
  const TRect s = ShiftRect(r, origin_);
  FillOp({s.Left, s.Top, s.Right, s.Top + 1}, pmCopy, pixel);
  FillOp({s.Left, s.Bottom - 1, s.Right, s.Bottom}, pmCopy, pixel);
  FillOp({s.Left, s.Top + 1, s.Left + 1, s.Bottom - 1}, pmCopy, pixel);
  FillOp({s.Right - 1, s.Top + 1, s.Right, s.Bottom - 1}, pmCopy, pixel);
  AfterDraw();
}

// Draws nested one-pixel frames, the first ring outermost, row by row. A result of false means
// that nothing was drawn, and the caller has to draw the rings another way.
bool TCanvas::BevelRings(const TRect& r, std::span<const TBevelRing> rings) {
  constexpr std::size_t kMaxRings = 64;
  const auto n = static_cast<std::int32_t>(rings.size());
  // The rectangle must be larger than the rings on both axes, so opposite sides cannot meet: 2
  // rings need at least 5 by 5 pixels.
  if (rings.size() > kMaxRings || r.Width() <= 2 * n || r.Height() <= 2 * n) return false;
  if (n == 0) return true;
  BeforeDraw();
  std::uint32_t leftTop[kMaxRings], rightBottom[kMaxRings];
  for (std::int32_t i = 0; i < n; ++i) {
    leftTop[i] = ColorToPixel(rings[static_cast<std::size_t>(i)].LeftTop);
    rightBottom[i] = ColorToPixel(rings[static_cast<std::size_t>(i)].RightBottom);
  }
  const TRect s = ShiftRect(r, origin_);
  for (const TRect& c : clipRects_) {
    const std::int32_t top = std::max(s.Top, c.Top), bottom = std::min(s.Bottom, c.Bottom);
    for (std::int32_t y = top; y < bottom; ++y) {
      std::uint32_t* row = Row(y);
      auto put = [&](std::int32_t x, std::uint32_t pixel) {
        if (x >= c.Left && x < c.Right) row[x] = pixel;
      };
      // The ring whose top or bottom edge this row is, or n between those bands.
      const std::int32_t fromTop = y - s.Top, fromBottom = s.Bottom - 1 - y;
      // For a height of 10 and 2 rings, row 1 gives min(1, 8, 2) = 1, row 9 gives 0, and row 5
      // gives 2, meaning side columns only.
      const std::int32_t edge = std::min({fromTop, fromBottom, n});
      // The side columns of the rings outside it, then its own edge: its two columns and the
      // row between them.
      for (std::int32_t i = 0; i < edge; ++i) put(s.Left + i, leftTop[i]);
      for (std::int32_t i = 0; i < edge; ++i) put(s.Right - 1 - i, rightBottom[i]);
      if (edge == n) continue;
      // The bottom left corner takes the left and top colour, the top right corner the right and
      // bottom colour.
      put(s.Left + edge, leftTop[edge]);
      put(s.Right - 1 - edge, rightBottom[edge]);
      // The span between the two columns is cut to the clip here, because FillPixels does not
      // check it.
      const std::int32_t a = std::max(s.Left + edge + 1, c.Left);
      const std::int32_t b = std::min(s.Right - 1 - edge, c.Right);
      if (a < b) {
        FillPixels(row + a, static_cast<std::size_t>(b - a),
                   fromTop == edge ? leftTop[edge] : rightBottom[edge]);
      }
    }
  }
  AfterDraw();
  return true;
}

// Inverts colours, so drawing the same rectangle a second time removes it. That requires visiting
// each pixel once: the tests for a single row or column and the shortened side loop see to it.
void TCanvas::DrawFocusRect(const TRect& r) {
  if (r.IsEmpty()) return;
  BeforeDraw();
  // Every other pixel of the frame inverted, the pattern fixed to the canvas's own coordinates.
  auto plot = [&](std::int32_t x, std::int32_t y) {
    if (((x + y) & 1) == 0) PlotOp(x + origin_.X, y + origin_.Y, pmXor, 0x00FFFFFF);
  };
  for (std::int32_t x = r.Left; x < r.Right; ++x) plot(x, r.Top);
  if (r.Bottom - 1 > r.Top)
    for (std::int32_t x = r.Left; x < r.Right; ++x) plot(x, r.Bottom - 1);
  for (std::int32_t y = r.Top + 1; y < r.Bottom - 1; ++y) {
    plot(r.Left, y);
    if (r.Right - 1 > r.Left) plot(r.Right - 1, y);
  }
  AfterDraw();
}

// The mask 0x00FFFFFF inverts the colour and keeps the top byte; a second call restores the
// picture.
void TCanvas::InvertRect(const TRect& r) {
  BeforeDraw();
  FillOp(ShiftRect(Normalized(r), origin_), pmXor, 0x00FFFFFF);
  AfterDraw();
}

TColor TCanvas::Pixel(std::int32_t x, std::int32_t y) const {
  if (!surface_) return clNone;
  const std::int32_t sx = x + origin_.X, sy = y + origin_.Y;
  // Gives clNone for a pixel hidden by the clip, and keeps the read below inside the surface.
  if (!InClip(sx, sy)) return clNone;
  if (owner_) owner_->SyncToSurface();
  cairo_surface_flush(surface_);
  return PixelToColor(Row(sy)[sx]);
}

// Tells whether every row of the area has a single pixel value and collects these values, starting
// at the first row on the surface. It looks at deviceClip_, so pixels hidden by the current clip
// count too. After false, rows may hold just the first part.
bool TCanvas::UniformRows(const TRect& r, std::vector<std::uint32_t>& rows) const {
  rows.clear();
  if (!surface_) return false;
  const TRect s = IntersectRect(ShiftRect(Normalized(r), origin_), deviceClip_);
  if (s.IsEmpty()) return false;
  if (owner_) owner_->SyncToSurface();
  cairo_surface_flush(surface_);
  for (std::int32_t y = s.Top; y < s.Bottom; ++y) {
    const std::uint32_t* row = Row(y);
    const std::uint32_t first = row[s.Left];
    for (std::int32_t x = s.Left + 1; x < s.Right; ++x)
      if (row[x] != first) return false;
    rows.push_back(first);
  }
  return true;
}

void TCanvas::SetPixel(std::int32_t x, std::int32_t y, TColor color) {
  BeforeDraw();
  PlotOp(x + origin_.X, y + origin_.Y, pmCopy, ColorToPixel(color));
  AfterDraw();
}

// Sets one pixel at each crossing of a grid that starts at the area's top left corner. Returns
// quietly without a surface or with a step below 1, which would never advance the loops.
void TCanvas::SetPixelGrid(const TRect& area, std::int32_t step, TColor color) {
  if (!surface_ || step <= 0) return;
  const TRect a = ShiftRect(Normalized(area), origin_);
  const std::uint32_t pixel = ColorToPixel(color);
  // The first grid line at or after `from`, on the grid that starts at `start`.
  const auto firstOnGrid = [step](std::int32_t start, std::int32_t from) {
    if (from <= start) return start;
    // Rounds up to whole steps: start 3, step 8, from 20 gives d = 17, (17 + 7) / 8 * 8 = 24, so
    // the line is at 27.
    const std::int64_t d = static_cast<std::int64_t>(from) - start;
    return static_cast<std::int32_t>(start + (d + step - 1) / step * step);
  };
  BeforeDraw();
  // The clip's rectangles do not overlap, so every grid pixel is set at most once.
  for (const TRect& c : clipRects_) {
    const TRect r = IntersectRect(a, c);
    if (r.IsEmpty()) continue;
    // Counted from the area and not from the clipped part, so pieces painted separately line up.
    const std::int32_t x0 = firstOnGrid(a.Left, r.Left);
    for (std::int32_t y = firstOnGrid(a.Top, r.Top); y < r.Bottom; y += step) {
      std::uint32_t* row = Row(y);
      for (std::int32_t x = x0; x < r.Right; x += step) row[x] = pixel;
    }
  }
  AfterDraw();
}

// --- Clipping ---------------------------------------------------------------------------------

TRect TCanvas::ClipRect() const {
  // The box is in surface pixels; an empty one is returned as all zeros and not shifted by the
  // origin.
  const TRect box = clip_.Box();
  return box.IsEmpty() ? TRect{} : box.Offset(-origin_.X, -origin_.Y);
}

TRegion TCanvas::ClipRegion() const {
  TRegion r = clip_;
  r.Offset(-origin_.X, -origin_.Y);
  return r;
}

// The region is in canvas coordinates. A null pointer opens the clip up to deviceClip_, not beyond
// it.
void TCanvas::SelectClipRgn(const TRegion* region) {
  if (!region) {
    SetClip(TRegion(deviceClip_));
    return;
  }
  TRegion r = *region;
  r.Offset(origin_.X, origin_.Y);
  SetClip(r);
}

// Narrows the current clip; repeated calls add up, in contrast to ClipToRect.
void TCanvas::IntersectClipRect(const TRect& r) {
  TRegion c = clip_;
  c.Intersect(ShiftRect(Normalized(r), origin_));
  SetClip(c);
}

void TCanvas::ExcludeClipRect(const TRect& r) {
  TRegion c = clip_;
  c.Subtract(ShiftRect(Normalized(r), origin_));
  SetClip(c);
}

// Limits drawing to one rectangle until RemoveClip. The clip is saved at the first call and later
// calls start from it: after 0..50, a call with 50..100 inside a clip of 0..100 gives 50..100 and
// not an empty clip.
void TCanvas::ClipToRect(const TRect& r) {
  if (!clipBeforeLimit_) {
    clipBeforeLimit_ = clip_;
    // Set only when the saved clip is a single rectangle; a clip of several needs the region path
    // below.
    if (clipRects_.size() == 1) limitRect_ = clipRects_.front();
  }
  if (limitRect_) {  // a cell in a rectangle: the intersection, without region arithmetic
    SetClipRect(IntersectRect(*limitRect_, ShiftRect(Normalized(r), origin_)));
    return;
  }
  TRegion c = *clipBeforeLimit_;
  c.Intersect(ShiftRect(Normalized(r), origin_));
  SetClip(c);
}

// Brings back the clip saved by the first ClipToRect, undoing other clip changes made since.
// Without a saved clip it does nothing.
void TCanvas::RemoveClip() {
  if (!clipBeforeLimit_) return;
  const TRegion before = std::move(*clipBeforeLimit_);
  const std::optional<TRect> rect = limitRect_;
  clipBeforeLimit_.reset();
  limitRect_.reset();
  if (rect) SetClipRect(*rect);
  else SetClip(before);
}

bool TCanvas::RectVisible(const TRect& r) const {
  return clip_.Intersects(ShiftRect(Normalized(r), origin_));
}

// Gives the cairo context in canvas coordinates with the current clip applied. What the caller
// draws reaches the memory at the latest by the flush in the next BeforeDraw.
cairo_t* TCanvas::Handle() {
  BeforeDraw();
  // The caller draws after this returns; the bitmap counts its surface as written.
  if (owner_) owner_->MarkSurfaceWritten();
  cairo_surface_mark_dirty(surface_);
  return Cairo();
}

// --- Pictures ---------------------------------------------------------------------------------

Source CanvasAccess::Of(const TCanvas& c) {
  // A source without a surface raises here, before its memory is used.
  c.RequireSurface();
  if (c.owner_) c.owner_->SyncToSurface();
  cairo_surface_flush(c.surface_);
  // Reading is bounded by deviceClip_; the source's current clip does not hide pixels from a copy.
  return {c.data_, c.stride_, c.deviceClip_, c.origin_};
}

// Copies a block, XORs it in for SRCINVERT or inverts the target for DSTINVERT; another rop value
// acts as a plain copy.
void TCanvas::BitBlt(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                     const TCanvas& source, std::int32_t sx, std::int32_t sy, std::uint32_t rop) {
  if (w <= 0 || h <= 0) return;
  BeforeDraw();
  // Handled before the source is looked at, so an unbound source does not raise for this
  // operation.
  if (rop == DSTINVERT) {
    FillOp(Bounds(x + origin_.X, y + origin_.Y, w, h), pmXor, 0x00FFFFFF);
    AfterDraw();
    return;
  }
  const Source src = CanvasAccess::Of(source);
  // The source rectangle limited to what the source can give, moved to our surface.
  const TRect srcRect =
      IntersectRect(Bounds(sx + src.Origin.X, sy + src.Origin.Y, w, h), src.Bounds);
  if (srcRect.IsEmpty()) {
    AfterDraw();
    return;
  }
  // The shift from source to target in surface pixels: with x = 10, sx = 4 and both origins 0 it
  // is 6, and target column 20 reads source column 14.
  const std::int32_t dx = x + origin_.X - (sx + src.Origin.X);
  const std::int32_t dy = y + origin_.Y - (sy + src.Origin.Y);
  // Shrinks along with the source rectangle, so target pixels without a source keep their old
  // value.
  const TRect target = srcRect.Offset(dx, dy);
  const bool same = src.Data == data_;
  for (const TRect& c : clipRects_) {
    const TRect r = IntersectRect(target, c);
    if (r.IsEmpty()) continue;
    const std::int32_t n = r.Width();
    auto copyRow = [&](std::int32_t ty) {
      const std::uint32_t* from = src.Row(ty - dy) + (r.Left - dx);
      std::uint32_t* to = Row(ty) + r.Left;
      if (rop == SRCINVERT) {
        // The mask leaves the target's top byte unchanged.
        for (std::int32_t i = 0; i < n; ++i) to[i] ^= (from[i] & 0x00FFFFFF);
      } else {
        std::memmove(to, from, static_cast<std::size_t>(n) * 4);
      }
    };
    // When a picture moves down on its own surface, the lowest row goes first, or source rows
    // would be overwritten before they are read. Overlap within a row is handled by memmove.
    if (same && dy > 0) {
      for (std::int32_t ty = r.Bottom - 1; ty >= r.Top; --ty) copyRow(ty);
    } else {
      for (std::int32_t ty = r.Top; ty < r.Bottom; ++ty) copyRow(ty);
    }
  }
  AfterDraw();
}

namespace {

// The source position (nearest pixel) of target position i of n, mirrored when the signs of the
// two extents differ.
std::int32_t Nearest(std::int64_t i, std::int64_t n, bool mirror, std::int32_t srcStart,
                     std::int32_t srcLen) {
  // Takes the source pixel under the middle of the target pixel. Stretching 2 pixels to 4 gives 0,
  // 0, 1, 1; the result stays below srcLen for i from 0 to n - 1.
  const std::int64_t k = ((2 * i + 1) * srcLen) / (2 * n);
  return static_cast<std::int32_t>(mirror ? srcStart + srcLen - 1 - k : srcStart + k);
}

}  // namespace

void TCanvas::StretchBlt(const TRect& dest, const TCanvas& source, const TRect& src) {
  BeforeDraw();
  const Source s = CanvasAccess::Of(source);
  const TRect d = ShiftRect(Normalized(dest), origin_);
  const TRect sr = ShiftRect(Normalized(src), s.Origin);
  if (d.IsEmpty() || sr.IsEmpty()) {
    AfterDraw();
    return;
  }
  // Reversed edges in one of the two rectangles mirror the picture; reversed in both, they cancel
  // out.
  const bool mirrorX = (dest.Right < dest.Left) != (src.Right < src.Left);
  const bool mirrorY = (dest.Bottom < dest.Top) != (src.Bottom < src.Top);
  const bool same = s.Data == data_;
  std::vector<std::uint32_t> line;
  std::vector<std::int32_t> cols;
  for (const TRect& c : clipRects_) {
    const TRect r = IntersectRect(d, c);
    if (r.IsEmpty()) continue;
    // Source columns are the same for each row, so they are worked out once per clip rectangle.
    // The mark -1 stands for a column the source does not have, and its target pixels stay as they
    // are.
    cols.resize(static_cast<std::size_t>(r.Width()));
    for (std::int32_t x = r.Left; x < r.Right; ++x) {
      const std::int32_t sx = Nearest(x - d.Left, d.Width(), mirrorX, sr.Left, sr.Width());
      cols[static_cast<std::size_t>(x - r.Left)] = sx >= s.Bounds.Left && sx < s.Bounds.Right ? sx : -1;
    }
    for (std::int32_t y = r.Top; y < r.Bottom; ++y) {
      const std::int32_t sy = Nearest(y - d.Top, d.Height(), mirrorY, sr.Top, sr.Height());
      if (sy < s.Bounds.Top || sy >= s.Bounds.Bottom) continue;
      const std::uint32_t* from = s.Row(sy);
      if (same) {  // the source row may be the one we write
        // The source has the same memory as this canvas, so surfaceWidth_ is its row length too.
        line.assign(from, from + surfaceWidth_);
        from = line.data();
      }
      std::uint32_t* to = Row(y);
      for (std::int32_t x = r.Left; x < r.Right; ++x) {
        const std::int32_t sx = cols[static_cast<std::size_t>(x - r.Left)];
        if (sx >= 0) to[x] = from[sx];
      }
    }
  }
  AfterDraw();
}

void TCanvas::Draw(std::int32_t x, std::int32_t y, const TBitmap& bitmap) {
  if (bitmap.Empty()) return;
  // The cast is needed because Canvas may create the canvas on first use; the bitmap's pixels are
  // just read.
  BitBlt(x, y, bitmap.Width(), bitmap.Height(), const_cast<TBitmap&>(bitmap).Canvas(), 0, 0);
}

void TCanvas::StretchDraw(const TRect& dest, const TBitmap& bitmap) {
  if (bitmap.Empty()) return;
  // The source rectangle is in order, so reversed edges in dest mirror the picture.
  StretchBlt(dest, const_cast<TBitmap&>(bitmap).Canvas(), {0, 0, bitmap.Width(), bitmap.Height()});
}

}  // namespace kr::plat
