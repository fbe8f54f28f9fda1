/*
 * Paints the backgrounds and frames of one skin's controls and works out the room left inside each
 * frame. The constructor of TSkinStandart registers a tool object for each kind of control; a
 * tool's overrides fetch the canvas through PaintCanvas() and either draw directly or hand over to
 * the free functions. PaintFrame and GetInnerRect of a tool belong together, so a change to the
 * pixels of one usually needs the same change in the other. Canvas pen and brush are left changed
 * by most helpers. Only TItemSkin keeps painted results between calls, as two gradient bitmaps.
 */
#include "ui/skins/standard_skin.h"

#include <algorithm>

#include "foundation/base/utils.h"

namespace kr {

namespace {

// The focus mark of edits, the frame of items and of group boxes.
constexpr plat::TColor kEditMark = 0xE06828;

// The pixel at (x1, y1) stays undrawn, as with GDI's LineTo, so callers pass an exclusive end:
// from x 0 to x 10 paints columns 0 to 9. The canvas keeps this pen afterwards.
void PaintLine(plat::TCanvas& canvas, plat::TColor color, std::int32_t x0, std::int32_t y0,
               std::int32_t x1, std::int32_t y1) {
  canvas.Pen = plat::TPen{color};
  canvas.MoveTo(x0, y0);
  canvas.LineTo(x1, y1);
}

void FillSolid(plat::TCanvas& canvas, plat::TColor color, const plat::TRect& rect) {
  canvas.Brush = plat::TBrush{color, plat::bsSolid};
  canvas.FillRect(rect);
}

// The rectangle moved in by n on the sides in the set.
plat::TRect InsetSides(const plat::TRect& rect, TSkinBoxSides sides, std::int32_t n) {
  // No check against crossing: a rectangle narrower than 2 * n comes back with Right left of Left
  // when both sides are in the set.
  plat::TRect r = rect;
  if (sides & fsLeft) r.Left += n;
  if (sides & fsTop) r.Top += n;
  if (sides & fsRight) r.Right -= n;
  if (sides & fsBottom) r.Bottom -= n;
  return r;
}

// Corners whose two sides are both in the set: the corner pixel in the parent's colour and the
// pixel diagonally inside it in the given colour.
void PaintRoundedCorners(plat::TCanvas& canvas, const plat::TRect& r, TSkinBoxSides sides,
                         plat::TColor parent, plat::TColor inner) {
  // Resolved once, because a parent colour may be a system colour index and not real RGB bytes;
  // the inner colour is used as passed.
  const plat::TColor outer = plat::ColorToRGB(parent);
  auto corner = [&](TSkinBoxSides pair, plat::TPoint at, plat::TPoint in) {
    // Both sides must be present. A control with fsLeft missing keeps its two left corners square,
    // so it can join a neighbour there without a gap.
    if ((sides & pair) != pair) return;
    canvas.SetPixel(at.X, at.Y, outer);
    canvas.SetPixel(in.X, in.Y, inner);
  };
  corner(fsLeft | fsTop, {r.Left, r.Top}, {r.Left + 1, r.Top + 1});
  corner(fsRight | fsTop, {r.Right - 1, r.Top}, {r.Right - 2, r.Top + 1});
  corner(fsRight | fsBottom, {r.Right - 1, r.Bottom - 1}, {r.Right - 2, r.Bottom - 2});
  corner(fsLeft | fsBottom, {r.Left, r.Bottom - 1}, {r.Left + 1, r.Bottom - 2});
}

}  // namespace

// --- Shared drawing ---

plat::TColor ShiftColor(plat::TColor color, int n) {
  // ColorToRGB has to come first: a system colour holds an index, and adding to its bytes would
  // give a meaningless colour.
  return AdjustColorBrightness(plat::ColorToRGB(color), n);
}

void PaintPolyline(plat::TCanvas& canvas, plat::TColor color,
                   std::initializer_list<plat::TPoint> points) {
  canvas.Pen = plat::TPen{color};
  canvas.Polyline({points.begin(), points.size()});
}

void PaintSideLines(plat::TCanvas& canvas, const plat::TRect& r, TSkinBoxSides sides,
                    plat::TColor leftTop, plat::TColor rightBottom) {
  // The order decides who owns the shared corners. Right and bottom are painted last, so the
  // top-right and bottom-left pixels end up in the rightBottom colour when all sides are drawn.
  if (sides & fsLeft) PaintLine(canvas, leftTop, r.Left, r.Top, r.Left, r.Bottom);
  if (sides & fsTop) PaintLine(canvas, leftTop, r.Left, r.Top, r.Right, r.Top);
  if (sides & fsRight) PaintLine(canvas, rightBottom, r.Right - 1, r.Top, r.Right - 1, r.Bottom);
  if (sides & fsBottom) PaintLine(canvas, rightBottom, r.Left, r.Bottom - 1, r.Right, r.Bottom - 1);
}

void PaintPanelFrame(TSkinToolCustom& tool, plat::TCanvas& canvas, const plat::TRect& rect,
                     TFrameStyle style, std::int32_t width, TSkinBoxSides sides, TDrawState state) {
  // Width and state play no part in the two bevel styles; sunken is raised with its colours
  // swapped.
  if (style == fsRaised) PaintSideLines(canvas, rect, sides, kSkinLight, kSkinGrey);
  else if (style == fsSunken) PaintSideLines(canvas, rect, sides, kSkinGrey, kSkinLight);
  else tool.TSkinToolCustom::PaintFrame(rect, style, width, sides, state);
}

void GetPanelInnerRect(TSkinToolCustom& tool, const plat::TRect& rect, TFrameStyle style,
                       plat::TRect& inner, std::int32_t width, TSkinBoxSides sides) {
  // The bevel is one pixel thick whatever width is asked for, so 1 replaces the caller's width
  // here. The explicitly qualified base call below avoids virtual dispatch; a plain call on a
  // TNewPanelSkin would come straight back to this function without end.
  const bool bevel = style == fsRaised || style == fsSunken;
  tool.TSkinToolCustom::GetInnerRect(rect, style, inner, bevel ? 1 : width, sides);
}

void PaintFormFrame(TSkinToolCustom& tool, plat::TCanvas& canvas, const plat::TRect& rect,
                    TFrameStyle style, std::int32_t width, TSkinBoxSides sides, TDrawState state) {
  // Other styles go to the base version by a qualified, non-virtual call, since
  // TPanelSkin::PaintFrame itself leads here. The sides count only on this path; the bevel below
  // always goes round all four.
  if (style != fsRaised && style != fsSunken) {
    tool.TSkinToolCustom::PaintFrame(rect, style, width, sides, state);
    return;
  }
  const bool raised = style == fsRaised;
  const plat::TColor outerLeftTop = raised ? kSkinSilver : kSkinGrey;
  const plat::TColor outerRightBottom = raised ? plat::clBlack : kSkinLight;
  const plat::TColor innerLeftTop = raised ? kSkinLight : plat::clBlack;
  const plat::TColor innerRightBottom = raised ? kSkinGrey : kSkinSilver;
  const std::int32_t l = rect.Left, t = rect.Top, r = rect.Right, b = rect.Bottom;
  // The two bevels and the silver rings inside them, drawn in one pass over the rows; a frame
  // too small for that is drawn line by line below, with the same result.
  constexpr std::int32_t kMaxRings = 16;
  // The array holds 16 rings, so a width of 14 (two bevels and 14 silver) is the largest that
  // fits. A negative or larger width, or a false result from BevelRings, falls through to the line
  // drawing, so both paths must be changed together.
  if (width >= 0 && width + 2 <= kMaxRings) {
    plat::TCanvas::TBevelRing rings[kMaxRings];
    rings[0] = {outerLeftTop, outerRightBottom};
    rings[1] = {innerLeftTop, innerRightBottom};
    // Width 3 gives rings 2, 3 and 4 in silver, the same insets that the FrameRect loop below
    // covers.
    for (std::int32_t i = 2; i < width + 2; ++i) rings[i] = {kSkinSilver, kSkinSilver};
    if (canvas.BevelRings(rect, {rings, static_cast<std::size_t>(width + 2)})) {
      // The pen, brush and pen position the lines would leave.
      canvas.Pen = plat::TPen{innerRightBottom};
      canvas.PenPos = {l + 1, b - 2};
      canvas.Brush = plat::TBrush{kSkinSilver, plat::bsSolid};
      return;
    }
  }
  // Each polyline leaves out its last point, and the next one starts on that pixel. The two
  // together close the ring without overlap: (r - 1, t) belongs to the right-bottom colour and (l,
  // b - 1) to the left-top one. The inner pair works the same way one pixel further in.
  PaintPolyline(canvas, outerLeftTop, {{l, b - 1}, {l, t}, {r - 1, t}});
  PaintPolyline(canvas, outerRightBottom, {{r - 1, t}, {r - 1, b - 1}, {l, b - 1}});
  PaintPolyline(canvas, innerLeftTop, {{l + 1, b - 2}, {l + 1, t + 1}, {r - 2, t + 1}});
  PaintPolyline(canvas, innerRightBottom, {{r - 2, t + 1}, {r - 2, b - 2}, {l + 1, b - 2}});
  canvas.Brush = plat::TBrush{kSkinSilver, plat::bsSolid};
  for (std::int32_t inset = 2; inset <= width + 1; ++inset) {
    canvas.FrameRect(rect.Inflate(-inset, -inset));
  }
}

void GetFormInnerRect(TSkinToolCustom& tool, const plat::TRect& rect, TFrameStyle style,
                      plat::TRect& inner, std::int32_t width, TSkinBoxSides sides) {
  // Two bevel pixels plus width silver ones, matching PaintFormFrame: width 3 takes 5 off each
  // side, width 0 takes 2. The sides are not consulted for these styles.
  if (style == fsRaised || style == fsSunken) inner = rect.Inflate(-(width + 2), -(width + 2));
  else tool.TSkinToolCustom::GetInnerRect(rect, style, inner, width, sides);
}

void PaintGroupBoxFrame(TCustomGroupBoxSkin& tool, plat::TCanvas& canvas, const plat::TRect& rect,
                        bool chamfered) {
  plat::TRect caption;
  tool.GetCaptionRect(rect, caption);
  const std::int32_t l = rect.Left, t = rect.Top, r = rect.Right, b = rect.Bottom;
  // The frame line runs through the middle of the caption: a caption from 0 to 17 gives y = 8.
  // With an empty caption at the top, y is held at 2.
  const std::int32_t y = std::max((caption.Top + caption.Bottom) / 2, 2);
  const plat::TColor back = plat::ColorToRGB(tool.BackColor);
  // Only the border zone is cleared: the strip down to the caption's bottom and two pixels along
  // the left, bottom and right. The interior is not touched. This must precede the line, which
  // lies inside these strips.
  FillSolid(canvas, back, {l, t, r, std::max(caption.Bottom, 2)});
  FillSolid(canvas, back, {l, t, l + 2, b});
  FillSolid(canvas, back, {l, b - 2, r, b});
  FillSolid(canvas, back, {r - 2, t, r, b});
  const plat::TColor line = plat::ColorToRGB(tool.FrameColor);
  if (chamfered) {
    // An open path that starts at the caption's left, runs down the left side, along the bottom
    // and up the right side, and ends at the caption's right, so the caption is not crossed. With
    // l = 0 and y = 8 the first cut goes from (2, 8) to (0, 10).
    PaintPolyline(canvas, line,
                  {{caption.Left, y}, {l + 2, y}, {l, y + 2}, {l, b - 3}, {l + 2, b - 1},
                   {r - 3, b - 1}, {r - 1, b - 3}, {r - 1, y + 2}, {r - 3, y}, {caption.Right, y}});
  } else {
    PaintPolyline(
        canvas, line,
        {{caption.Left, y}, {l, y}, {l, b - 1}, {r - 1, b - 1}, {r - 1, y}, {caption.Right, y}});
  }
}

void GetGroupBoxInnerRect(const TCustomGroupBoxSkin& tool, const plat::TRect& rect,
                          plat::TRect& inner, TSkinBoxSides sides) {
  inner = InsetSides(rect, sides, 2);
  // The caption may need more room than the two-pixel inset: a height of 17 with rect.Top 0 moves
  // the top to 17, while a height of 0 leaves it at 2, or at 0 without fsTop.
  inner.Top = std::max(inner.Top, rect.Top + tool.CaptionHeight);
}

void PaintLiteGroupBoxFrame(TCustomGroupBoxSkin& tool, plat::TCanvas& canvas,
                            const plat::TRect& rect) {
  plat::TRect caption;
  tool.GetCaptionRect(rect, caption);
  const std::int32_t l = rect.Left, t = rect.Top, r = rect.Right, b = rect.Bottom;
  const std::int32_t y = std::max((caption.Top + caption.Bottom) / 2, 1);
  const plat::TColor back = plat::ColorToRGB(tool.BackColor);
  // Clears just the strips that GetLiteGroupBoxInnerRect keeps away from the contents: four pixels
  // below the caption and the indent at the left. A caption bottom of 17 clears rows 0 to 20, and
  // the inner rectangle then starts at 21.
  FillSolid(canvas, back, {l, t, r, std::max(caption.Bottom, 1) + 4});
  FillSolid(canvas, back, {l, t, l + tool.CaptionIndent, b});
  const plat::TColor line = plat::ColorToRGB(tool.FrameColor);
  PaintLine(canvas, line, l, y, caption.Left, y);
  PaintLine(canvas, line, caption.Right, y, r, y);
}

void GetLiteGroupBoxInnerRect(TCustomGroupBoxSkin& tool, const plat::TRect& rect,
                              plat::TRect& inner) {
  // The rectangle is the client rectangle, whose top is 0: the caption's bottom is its height.
  plat::TRect caption;
  tool.GetCaptionRect(rect, caption);
  inner = rect;
  // Uses the same formula as the strip in PaintLiteGroupBoxFrame, and both must change together.
  // Right and bottom stay as they are, because this frame draws nothing there.
  inner.Top += std::max(caption.Bottom, 1) + 4;
  inner.Left += tool.CaptionIndent;
}

// --- Panels ---

void TNewPanelSkin::PaintFrame(const plat::TRect& rect, TFrameStyle style, std::int32_t width,
                               TSkinBoxSides sides, TDrawState state) {
  PaintPanelFrame(*this, PaintCanvas(), rect, style, width, sides, state);
}

void TNewPanelSkin::GetInnerRect(const plat::TRect& rect, TFrameStyle style, plat::TRect& inner,
                                 std::int32_t width, TSkinBoxSides sides) {
  GetPanelInnerRect(*this, rect, style, inner, width, sides);
}

// --- Buttons ---

void TButtonSkin::PaintBackground(const plat::TRect& rect, TDrawState state) {
  plat::TCanvas& canvas = PaintCanvas();
  const plat::TColor c = plat::ColorToRGB(BackColor);
  // Disabled is tested first and so wins over pressed and hot: a flat fill without a gradient.
  if (state & dsDisabled) {
    // Backgrounds are never tinted by the focus (k = 0).
    FillSolid(canvas, StateColor(c, state, 0), rect);
    return;
  }
  // Offsets from the base colour, top then bottom: normal +20 and -5, hot +40 and +15. Pressing
  // turns each pair upside down, which makes the button look pushed in. For a base byte of 128,
  // normal runs from 148 to 123 and pressed from 123 to 148. Bytes near 255 are clamped, which
  // flattens the gradient.
  const plat::TColor lifted = ShiftColor(c, 20);
  const bool pressed = state & dsPressed, hot = state & dsHot;
  plat::TColor top, bottom;
  if (pressed && hot) {
    top = ShiftColor(lifted, -5);
    bottom = ShiftColor(lifted, 20);
  } else if (pressed) {
    top = ShiftColor(c, -5);
    bottom = lifted;
  } else if (hot) {
    top = ShiftColor(lifted, 20);
    bottom = ShiftColor(lifted, -5);
  } else {
    top = lifted;
    bottom = ShiftColor(c, -5);
  }
  FillGradient(canvas, rect, top, 1, bottom);
}

void TButtonSkin::PaintFrame(const plat::TRect& rect, TFrameStyle style, std::int32_t width,
                             TSkinBoxSides sides, TDrawState state) {
  plat::TCanvas& canvas = PaintCanvas();
  // Style and width are ignored: the two rings look the same for all styles. The last argument 1
  // lets the focus tint the frame, unlike the 0 used for backgrounds.
  const plat::TColor outer = StateColor(kSkinGrey, state, 1);
  PaintSideLines(canvas, rect, sides, outer, outer);
  // Only the sides in the set move in, so next to an omitted side the inner lines run right up to
  // the edge.
  const plat::TRect in = InsetSides(rect, sides, 1);
  if (state & dsPressed) {
    const plat::TColor inner = StateColor(0xE0E0E0, state, 1);
    PaintSideLines(canvas, in, sides, inner, inner);
  } else {
    PaintSideLines(canvas, in, sides, StateColor(kSkinLight, state, 1),
                   StateColor(0xA8A8A8, state, 1));
  }
}

void TButtonSkin::GetInnerRect(const plat::TRect& rect, TFrameStyle style, plat::TRect& inner,
                               std::int32_t width, TSkinBoxSides sides) {
  // The 2 replaces the caller's width but counts only for styles other than raised and sunken; for
  // those GetPanelInnerRect puts in 1.
  TNewPanelSkin::GetInnerRect(rect, style, inner, 2, sides);
}

void TRoundedButtonSkin::PaintFrame(const plat::TRect& rect, TFrameStyle style, std::int32_t width,
                                    TSkinBoxSides sides, TDrawState state) {
  // The full frame has to come first, because the corners overwrite its pixels. The inner pixel
  // takes the outline's grey so that the outline appears to run diagonally past the cut corner.
  TButtonSkin::PaintFrame(rect, style, width, sides, state);
  PaintRoundedCorners(PaintCanvas(), rect, sides, ParentColor, StateColor(kSkinGrey, state, 1));
}

// The inherited button gradient is derived from BackColor, so a normal header runs from 0xF4 to
// 0xDB in each byte.
TGridHeaderSkin::TGridHeaderSkin() { BackColor = 0xE0E0E0; }

void TGridHeaderSkin::PaintFrame(const plat::TRect& rect, TFrameStyle style, std::int32_t width,
                                 TSkinBoxSides sides, TDrawState state) {
  plat::TCanvas& canvas = PaintCanvas();
  // The same minimum of 2 is applied in GetInnerRect; the two must agree or contents would overlap
  // the side strips.
  const std::int32_t w = std::max(width, 2);
  const std::int32_t l = rect.Left, t = rect.Top, r = rect.Right, b = rect.Bottom;
  // Height taken by the lines at top and bottom. It stays 0 for an omitted side, and the side
  // strips then reach the edge there.
  std::int32_t topBand = 0, bottomBand = 0;
  if (sides & fsTop) {
    PaintLine(canvas, StateColor(kSkinLight, state, 1), l, t, r, t);
    PaintLine(canvas, StateColor(0xE0E0E0, state, 1), l, t + 1, r, t + 1);
    topBand = 2;
  }
  if (sides & fsBottom) {
    PaintLine(canvas, StateColor(0xA8A8A8, state, 1), l, b - 2, r, b - 2);
    PaintLine(canvas, StateColor(kSkinGrey, state, 1), l, b - 1, r, b - 1);
    bottomBand = 2;
  }
  // A side strip in the background's looks with a separator line near its right edge.
  auto strip = [&](const plat::TRect& s) {
    // The gradient is stretched over the strip's own height, not the whole header's. For a header
    // 20 high with all sides, the strip covers rows 2 to 17 and its separator rows 4 to 15.
    PaintBackground(s, state);
    PaintLine(canvas, StateColor(kSkinGrey, state, 1), s.Right - 1, s.Top + 2, s.Right - 1,
              s.Bottom - 2);
  };
  if (sides & fsLeft) strip({l, t + topBand, l + w, b - bottomBand});
  if (sides & fsRight) strip({r - w, t + topBand, r, b - bottomBand});
}

void TGridHeaderSkin::GetInnerRect(const plat::TRect& rect, TFrameStyle style, plat::TRect& inner,
                                   std::int32_t width, TSkinBoxSides sides) {
  const std::int32_t w = std::max(width, 2);
  inner = rect;
  if (sides & fsLeft) inner.Left += w;
  if (sides & fsRight) inner.Right -= w;
  if (sides & fsTop) inner.Top += 2;
  if (sides & fsBottom) inner.Bottom -= 2;
}

// --- Splitters ---

void TSpacerSkin::PaintBackground(const plat::TRect& rect, TDrawState state) {
  TNewPanelSkin::PaintBackground(rect, state);
  plat::TCanvas& canvas = PaintCanvas();
  const std::int32_t width = rect.Right - rect.Left, height = rect.Bottom - rect.Top;
  // The grip follows the longer side; a square counts as horizontal.
  const bool vertical = width < height;
  const std::int32_t longer = vertical ? height : width;
  const std::int32_t shorter = vertical ? width : height;
  // Each dot is 3 by 3 pixels and would not fit across a thinner splitter.
  if (shorter < 3) return;
  // Dots sit 8 pixels apart. From a length of 40 on, the divisor 1.5 keeps the grip to about two
  // thirds of the length. Length 100 gives 98 / 8 / 1.5 = 8.17, so 8 dots; a length below 10 gives
  // none.
  const double f = longer >= 40 ? 1.5 : 1.0;
  const auto count = static_cast<std::int32_t>((longer - 2) / 8.0 / f);
  if (count <= 0) return;
  // Distance from the first pixel of the first dot to the last pixel of the last one, used to
  // centre the row. For 8 dots it is 58, so with cx = 50 the dots start at x = 21 and the last one
  // ends at 79.
  const std::int32_t span = count * 8 - 6;
  const std::int32_t cx = (rect.Left + rect.Right) / 2, cy = (rect.Top + rect.Bottom) / 2;
  const plat::TColor dark = ShiftColor(BackColor, -80), bright = ShiftColor(BackColor, 40);
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t x = vertical ? cx - 1 : cx - span / 2 + 8 * i;
    const std::int32_t y = vertical ? cy - span / 2 + 8 * i : cy - 1;
    canvas.SetPixel(x, y, dark);
    // The highlight runs along the bottom and up the right side of the dot, but its last point (x
    // + 2, y) is not drawn.
    PaintPolyline(canvas, bright, {{x, y + 2}, {x + 2, y + 2}, {x + 2, y}});
  }
}

void TSpacerSkin::PaintFrame(const plat::TRect& rect, TFrameStyle style, std::int32_t width,
                             TSkinBoxSides sides, TDrawState state) {
  if (width <= 0) return;
  const std::int32_t l = rect.Left, t = rect.Top, r = rect.Right, b = rect.Bottom;
  // Each side is a strip painted as a small splitter of its own, so a strip at least 3 pixels
  // thick and 10 long gets its own grip. Where strips meet at a corner, the later one covers the
  // earlier.
  if (sides & fsLeft) PaintBackground({l, t, l + width, b}, state);
  if (sides & fsTop) PaintBackground({l, t, r, t + width}, state);
  if (sides & fsRight) PaintBackground({r - width, t, r, b}, state);
  if (sides & fsBottom) PaintBackground({l, b - width, r, b}, state);
}

// --- Edits ---

void TEditSkin::PaintBackground(const plat::TRect& rect, TDrawState state) {
  plat::TCanvas& canvas = PaintCanvas();
  // Not tinted by the focus (k = 0): the triangle marks it.
  FillSolid(canvas, StateColor(BackColor, state, 0), rect);
  if (state & dsFocused) {
    // The triangle (R-5, B-1), (R-1, B-5), (R-1, B-1), outline and inside, row by row.
    canvas.Brush = plat::TBrush{kEditMark, plat::bsSolid};
    // Row i = 0 is the bottom one with five pixels; each row above starts one pixel further right,
    // down to a single pixel at i = 4.
    for (std::int32_t i = 0; i < 5; ++i) {
      canvas.FillRect({rect.Right - 5 + i, rect.Bottom - 1 - i, rect.Right, rect.Bottom - i});
    }
  }
}

void TEditSkin::PaintFrame(const plat::TRect& rect, TFrameStyle style, std::int32_t width,
                           TSkinBoxSides sides, TDrawState state) {
  // Raised and sunken are drawn alike below, and width does not change the lines; it matters only
  // in GetInnerRect.
  if (style != fsRaised && style != fsSunken) {
    TSkinToolCustom::PaintFrame(rect, style, width, sides, state);
    return;
  }
  plat::TCanvas& canvas = PaintCanvas();
  const int lift = state & dsHot ? 20 : 0;
  const int weight = state & dsFocused ? 200 : 0;
  const plat::TColor highlight = plat::ColorToRGB(HighlightColor);
  // Hover brightens both greys by 20 first (0x80 becomes 0x94, 0xC8 becomes 0xDC), then the focus
  // blends in the highlight colour, so both effects can show together.
  const plat::TColor outer = BlendColors(ShiftColor(kSkinGrey, lift), highlight, weight);
  const plat::TColor inner = BlendColors(ShiftColor(0xC8C8C8, lift), highlight, weight);
  const std::int32_t l = rect.Left, t = rect.Top, r = rect.Right, b = rect.Bottom;
  if ((sides & fsAllSides) == fsAllSides && rect.Width() >= 3 && rect.Height() >= 3) {
    // Every side: the same pixels as the lines below, as a frame and two filled bands, the
    // brush kept and the pen and pen position left as the lines leave them.
    const plat::TBrush brush = canvas.Brush;
    canvas.Brush = plat::TBrush{outer, plat::bsSolid};
    canvas.FrameRect(rect);
    canvas.Brush.Color = inner;
    // The top band owns the pixel (l + 1, t + 1) and the left band starts one row lower, as the
    // lines do. In a 5 by 5 field at 0, 0 they cover columns 1 to 3 of row 1, then rows 2 and 3 of
    // column 1.
    canvas.FillRect({l + 1, t + 1, r - 1, t + 2});
    canvas.FillRect({l + 1, t + 2, l + 2, b - 1});
    canvas.Brush = brush;
    canvas.Pen = plat::TPen{inner};
    canvas.PenPos = {r - 1, t + 1};
    return;
  }
  // The outline (L, T)-(R-1, T)-(R-1, B-1)-(L, B-1)-(L, T), side by side.
  if (sides & fsTop) PaintLine(canvas, outer, l, t, r - 1, t);
  // Each line starts on the corner that the previous one leaves out. If a side is omitted, its
  // starting corner stays unpainted too: without fsRight, the pixel (r - 1, t) is skipped.
  if (sides & fsRight) PaintLine(canvas, outer, r - 1, t, r - 1, b - 1);
  if (sides & fsBottom) PaintLine(canvas, outer, r - 1, b - 1, l, b - 1);
  if (sides & fsLeft) PaintLine(canvas, outer, l, b - 1, l, t);
  // The inner shadow (L+1, B-2)-(L+1, T+1)-(R-1, T+1).
  if (sides & fsLeft) PaintLine(canvas, inner, l + 1, b - 2, l + 1, t + 1);
  if (sides & fsTop) PaintLine(canvas, inner, l + 1, t + 1, r - 1, t + 1);
}

void TEditSkin::GetInnerRect(const plat::TRect& rect, TFrameStyle style, plat::TRect& inner,
                             std::int32_t width, TSkinBoxSides sides) {
  if (style != fsRaised && style != fsSunken) {
    TSkinToolCustom::GetInnerRect(rect, style, inner, width, sides);
    return;
  }
  // Width 1 leaves exactly the drawn lines outside: two pixels at left and top, one at right and
  // bottom. Each further unit of width adds one pixel all round, so width 3 gives 4 and 3. Zero or
  // negative counts as 1, and the sides are not consulted.
  const std::int32_t w = width > 0 ? width - 1 : 0;
  inner = {rect.Left + w + 2, rect.Top + w + 2, rect.Right - w - 1, rect.Bottom - w - 1};
}

void TRoundedEditSkin::PaintFrame(const plat::TRect& rect, TFrameStyle style, std::int32_t width,
                                  TSkinBoxSides sides, TDrawState state) {
  // The frame goes first, since the corner pixels are painted over it. The corners are cut
  // whatever the style, as long as both sides of a corner are in the set.
  TEditSkin::PaintFrame(rect, style, width, sides, state);
  PaintRoundedCorners(PaintCanvas(), rect, sides, ParentColor, StateColor(kSkinGrey, state, 1));
}

// --- Forms and form headers ---

void TPanelSkin::PaintBackground(const plat::TRect& rect, TDrawState state) {
  // BackColor and state are not used: the fill has to match the silver rings that PaintFormFrame
  // draws inside the bevel.
  FillSolid(PaintCanvas(), kSkinSilver, rect);
}

void TPanelSkin::PaintFrame(const plat::TRect& rect, TFrameStyle style, std::int32_t width,
                            TSkinBoxSides sides, TDrawState state) {
  PaintFormFrame(*this, PaintCanvas(), rect, style, width, sides, state);
}

void TPanelSkin::GetInnerRect(const plat::TRect& rect, TFrameStyle style, plat::TRect& inner,
                              std::int32_t width, TSkinBoxSides sides) {
  GetFormInnerRect(*this, rect, style, inner, width, sides);
}

void TFormCaptionSkin::PaintBackground(const plat::TRect& rect, TDrawState state) {
  // From 20 above BackColor down to 50 below it: a byte of 128 runs from 148 to 78.
  FillGradient(PaintCanvas(), rect, ShiftColor(BackColor, 20), 1, ShiftColor(BackColor, -50));
}

// --- Items ---

TItemSkin::TItemSkin() : FSelectionColor(kEditMark) {
  FrameColor = kEditMark;
  // Both gradients are prepared once and stretched at paint time. FPressed has a fixed grey and is
  // never rebuilt; FSelection follows BackColor.
  FillBitmapGradient(FSelectionColor, ShiftColor(FSelectionColor, 40), FSelection);
  FillBitmapGradient(0xB4B4B4, ShiftColor(0xB4B4B4, 40), FPressed);
}

void TItemSkin::PaintBackground(const plat::TRect& rect, TDrawState state) {
  plat::TCanvas& canvas = PaintCanvas();
  // FSelection is a cache keyed by FSelectionColor. The key must be updated together with the
  // bitmap: a stale key would rebuild it at each paint, and a key changed alone would leave the
  // old colour on screen.
  if (BackColor != FSelectionColor) {
    FSelectionColor = BackColor;
    FillBitmapGradient(FSelectionColor, ShiftColor(FSelectionColor, 40), FSelection);
  }
  // Focus wins over pressed. In other states nothing is painted, so whatever lies behind the item
  // stays visible.
  if (state & dsFocused) canvas.StretchDraw(rect, FSelection);
  else if (state & dsPressed) canvas.StretchDraw(rect, FPressed);
}

void TItemSkin::PaintFrame(const plat::TRect& rect, TFrameStyle style, std::int32_t width,
                           TSkinBoxSides sides, TDrawState state) {
  // An item with no state flags gets no frame at all; any flag brings one, in FrameColor when
  // focused and in grey otherwise.
  if (state == 0) return;
  plat::TCanvas& canvas = PaintCanvas();
  const plat::TColor c = state & dsFocused ? plat::ColorToRGB(FrameColor) : kSkinGrey;
  const std::int32_t l = rect.Left, t = rect.Top, r = rect.Right, b = rect.Bottom;
  canvas.Brush = plat::TBrush{c, plat::bsSolid};
  canvas.FrameRect(rect);
  // The dark right and bottom edge goes first and the bright left and top edge after it, so the
  // bright colour owns the two inner corners where they meet. For the grey frame the bytes are
  // 0x4E and 0xE4.
  PaintPolyline(canvas, ShiftColor(c, -50), {{r - 2, t + 1}, {r - 2, b - 2}, {l - 1, b - 2}});
  PaintPolyline(canvas, ShiftColor(c, 100), {{l + 1, b - 2}, {l + 1, t + 1}, {r - 1, t + 1}});
}

void TItemSkin::GetInnerRect(const plat::TRect& rect, TFrameStyle style, plat::TRect& inner,
                             std::int32_t width, TSkinBoxSides sides) {
  // Two pixels for the outline and the shaded line inside it. They are reserved even when
  // PaintFrame draws nothing, so contents do not shift as the state changes.
  inner = InsetSides(rect, sides, 2);
}

// --- Group boxes ---

TGroupBoxSkin::TGroupBoxSkin() { FrameColor = kEditMark; }

// Style, width, sides and state have no effect here: the look depends on the tool's colours and
// its caption rectangle.
void TGroupBoxSkin::PaintFrame(const plat::TRect& rect, TFrameStyle style, std::int32_t width,
                               TSkinBoxSides sides, TDrawState state) {
  PaintGroupBoxFrame(*this, PaintCanvas(), rect, true);
}

void TGroupBoxSkin::GetInnerRect(const plat::TRect& rect, TFrameStyle style, plat::TRect& inner,
                                 std::int32_t width, TSkinBoxSides sides) {
  GetGroupBoxInnerRect(*this, rect, inner, sides);
}

TLiteGroupBoxSkin::TLiteGroupBoxSkin() { FrameColor = kEditMark; }

void TLiteGroupBoxSkin::PaintFrame(const plat::TRect& rect, TFrameStyle style, std::int32_t width,
                                   TSkinBoxSides sides, TDrawState state) {
  PaintLiteGroupBoxFrame(*this, PaintCanvas(), rect);
}

// The sides are ignored too: the room always comes off the top and left.
void TLiteGroupBoxSkin::GetInnerRect(const plat::TRect& rect, TFrameStyle style, plat::TRect& inner,
                                     std::int32_t width, TSkinBoxSides sides) {
  GetLiteGroupBoxInnerRect(*this, rect, inner);
}

// --- The skin ---

TSkinStandart::TSkinStandart() {
  // The skin receives ownership of each tool. Buttons and tabs share a class but get separate
  // objects, because colours such as BackColor live in the tool and would otherwise be shared
  // between them.
  SetTool(skPanel, std::make_unique<TNewPanelSkin>());
  SetTool(skEditor, std::make_unique<TRoundedEditSkin>());
  SetTool(skButton, std::make_unique<TRoundedButtonSkin>());
  SetTool(skForm, std::make_unique<TPanelSkin>());
  SetTool(skFormHeader, std::make_unique<TFormCaptionSkin>());
  SetTool(skTab, std::make_unique<TRoundedButtonSkin>());
  SetTool(skPage, std::make_unique<TSkinToolCustom>());
  SetTool(skItem, std::make_unique<TItemSkin>());
  SetTool(skScrollBar, std::make_unique<TScrollBarSkin>());
  SetTool(skGridHeader, std::make_unique<TGridHeaderSkin>());
  SetTool(skGroupBox, std::make_unique<TGroupBoxSkin>());
  SetTool(skGroupBoxLight, std::make_unique<TLiteGroupBoxSkin>());
  SetTool(skSplitter, std::make_unique<TSpacerSkin>());
}

TSkinClass TSkinStandart::SkinClass() {
  // Pairs the name with a factory that builds a fresh skin on each call and passes ownership to
  // the caller, so the skin can be listed without being constructed.
  return {kName, [] { return std::unique_ptr<TSkinCustom>(std::make_unique<TSkinStandart>()); }};
}

}  // namespace kr
