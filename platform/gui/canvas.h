// The canvas: GDI-style drawing over a cairo surface, with pango for text.
//
// Pixel rules are GDI's: a rectangle (l, t, r, b) covers columns l..r-1 and rows t..b-1; a
// 1-pixel line covers the pixels that Bresenham's walk visits and LineTo leaves out its end
// point; lines and rectangles are not anti-aliased, so their pixels are exact. Text is code page
// 1251 and converted to UTF-8 here. While the test face is on (test_font.h) text is measured and
// drawn with fixed cells, so layouts are exact in tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/gui/draw_text.h"
#include "platform/gui/font.h"
#include "platform/gui/graphics_types.h"
#include "platform/gui/pen_brush.h"
#include "platform/gui/region.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace kr::plat {

class TBitmap;
struct TextContext;

// The raster operations of BitBlt that the controls use.
constexpr std::uint32_t SRCCOPY = 0x00CC0020;
constexpr std::uint32_t SRCINVERT = 0x00660046;  // source XOR destination
constexpr std::uint32_t DSTINVERT = 0x00550009;

class TCanvas {
 public:
  // A canvas that is not bound to a surface: it measures text; drawing raises
  // "Canvas does not allow drawing".
  TCanvas();
  // A canvas over a surface (image surfaces of format RGB24 or ARGB32). `origin` is where the
  // canvas's (0, 0) lies on the surface; `clip` (surface coordinates) limits every drawing,
  // for instance to a window's part of a composed screen. The surface is referenced, not owned.
  TCanvas(cairo_surface_t* surface, TPoint origin, const TRect& clip);
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;
  ~TCanvas();

  // Rebinds the canvas to another surface, origin and device clip (as a VCL control canvas gets
  // a new device context per paint); the selected clip region is dropped, pen, brush, font and
  // pen position stay. Unbind leaves the canvas unbound.
  void Bind(cairo_surface_t* surface, TPoint origin, const TRect& clip);
  void Unbind();
  bool HandleAllocated() const { return surface_ != nullptr; }
  cairo_surface_t* Surface() const { return surface_; }
  TPoint Origin() const { return origin_; }

  TPen Pen;
  TBrush Brush;
  TFont Font;
  TPoint PenPos;

  // The font that text calls use instead of `Font` while set (a font handle selected into the
  // device context); answers the one selected before. nullptr goes back to `Font`.
  const TFont* SelectFont(const TFont* font);
  // The text colour used instead of the font's colour while not clNone; answers the previous.
  TColor SetTextColor(TColor color);

  // --- Lines and shapes (pen mode applies; FillRect, FrameRect, text and blits ignore it) ---
  void MoveTo(std::int32_t x, std::int32_t y);
  void LineTo(std::int32_t x, std::int32_t y);
  void Polyline(std::span<const TPoint> points);  // the last point is left out, as LineTo
  // Outline with the pen (1-pixel pens on the outermost pixels, wider ones centred on them),
  // inside with the brush; with psClear the filled area is one pixel smaller on the right and
  // bottom, as in GDI.
  void Rectangle(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
  void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
  void FillRect(const TRect& r);             // brush colour (nothing with bsClear)
  void FrameRect(const TRect& r);            // 1-pixel frame in the brush colour
  // Nested 1-pixel rings from r's edge inwards, as a bevel's polylines and frames leave them:
  // ring i's left column and top row in rings[i].LeftTop, its right column and bottom row in
  // rings[i].RightBottom, the top-right corner in RightBottom and the bottom-left in LeftTop.
  // Written a row at a time, both bands of columns in one pass, where a line per column would
  // walk the rows once per ring. False, and nothing drawn, when r cannot hold every ring whole
  // (at most 64 rings); pens and brush are not used.
  struct TBevelRing {
    TColor LeftTop;
    TColor RightBottom;
  };
  bool BevelRings(const TRect& r, std::span<const TBevelRing> rings);
  void DrawFocusRect(const TRect& r);        // dotted XOR frame; drawing it again erases it
  void InvertRect(const TRect& r);
  TColor Pixel(std::int32_t x, std::int32_t y) const;  // clNone outside the clip or surface
  void SetPixel(std::int32_t x, std::int32_t y, TColor color);
  // Sets the pixels of `area` at every `step`-th column and row counted from its top left corner,
  // as many SetPixel calls would, but walks the clip's rectangles instead of testing each pixel
  // against all of them (a design grid under a clip of many rectangles).
  void SetPixelGrid(const TRect& area, std::int32_t step, TColor color);
  // Whether each row of r (canvas coordinates) within the device clip holds one value, as a
  // plain face or a top-to-bottom gradient does; `rows` gets them top row first, as the surface
  // stores them, alpha byte included. False when r holds no pixel.
  bool UniformRows(const TRect& r, std::vector<std::uint32_t>& rows) const;

  // --- Text (one line; no "&" processing). With bsSolid the brush fills the text cell. ---
  void TextOut(std::int32_t x, std::int32_t y, std::string_view text);
  // Text clipped to a rectangle.
  void TextRect(const TRect& r, std::int32_t x, std::int32_t y, std::string_view text);
  TSize TextExtent(std::string_view text) const;
  std::int32_t TextWidth(std::string_view text) const { return TextExtent(text).cx; }
  std::int32_t TextHeight(std::string_view text) const { return TextExtent(text).cy; }
  // GetTextExtentExPoint: the extent of the whole text; `fit` gets how many leading characters
  // fit within `maxExtent` pixels; `dx` (when given) the right edge of every character.
  TSize TextExtentEx(std::string_view text, std::int32_t maxExtent, std::int32_t* fit,
                     std::vector<std::int32_t>* dx = nullptr) const;
  // DrawText with DT_* flags; answers the height of the text. With DT_CALCRECT nothing is drawn
  // and `rect` gets the text's size (Right and Bottom adjusted). `lengthDrawn` (DrawTextEx's
  // uiLengthDrawn) gets how many characters of the text were laid out up to the last one shown.
  std::int32_t DrawText(std::string_view text, TRect& rect, std::uint32_t format,
                        std::int32_t* lengthDrawn = nullptr);

  // --- Pictures ---
  // Copies w × h pixels from the source (its canvas coordinates) to (x, y); SRCCOPY copies all
  // four bytes of each pixel, SRCINVERT XORs the colour bytes, DSTINVERT inverts the target.
  void BitBlt(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, const TCanvas& source,
              std::int32_t sx, std::int32_t sy, std::uint32_t rop = SRCCOPY);
  // Scales with nearest pixels (COLORONCOLOR). Negative sizes mirror.
  void StretchBlt(const TRect& dest, const TCanvas& source, const TRect& src);
  void Draw(std::int32_t x, std::int32_t y, const TBitmap& bitmap);
  void StretchDraw(const TRect& dest, const TBitmap& bitmap);
  // AlphaBlend (msimg32): the source scaled to `dest` and blended with the constant opacity;
  // with `perPixelAlpha` the source's own alpha bytes count too (colours premultiplied, as
  // AC_SRC_ALPHA).
  void AlphaBlend(const TRect& dest, const TCanvas& source, const TRect& src,
                  std::uint8_t constantAlpha, bool perPixelAlpha);
  // Linear gradient from `from` to `to`: left to right, or top to bottom when `vertical`; the
  // first row (column) is exactly `from`, the last exactly `to`.
  void GradientFill(const TRect& r, TColor from, TColor to, bool vertical);

  // --- Clipping (canvas coordinates; always within the device clip given at binding) ---
  TRect ClipRect() const;                  // the box of the current clip
  TRegion ClipRegion() const;
  void SelectClipRgn(const TRegion* region);  // nullptr: the device clip only
  void IntersectClipRect(const TRect& r);
  void ExcludeClipRect(const TRect& r);
  bool RectVisible(const TRect& r) const;
  // Limits drawing to a rectangle inside the clip in place at the first call (a paint's update
  // region stays in force, so a control never draws over what is not repainted); a further
  // call replaces the rectangle. RemoveClip puts back the clip that was in place at the first
  // call; without a limit it does nothing. Rebinding drops the limit with the selected clip.
  void ClipToRect(const TRect& r);
  void RemoveClip();

  // The cairo context for drawing that is not covered here; it is translated to the canvas's
  // origin and clipped. Raises when unbound.
  cairo_t* Handle();

 private:
  friend class TBitmap;
  friend struct CanvasAccess;

  void RequireSurface() const;
  void SetClip(const TRegion& surfaceRegion);
  void SetClipRect(const TRect& surfaceRect);  // one rectangle within deviceClip_
  void ApplyClip();                            // clipRects_ onto the cairo context, when next used
  cairo_t* Cairo();                            // the context, its clip brought up to date
  TextContext& Text();                         // where text is drawn, in surface coordinates
  void BeforeDraw();                       // syncs an owning bitmap's rows, flushes cairo
  void AfterDraw();                        // marks the surface written
  const TFont& TextFont() const { return selectedFont_ ? *selectedFont_ : Font; }
  TColor CurrentTextColor() const;
  bool InClip(std::int32_t x, std::int32_t y) const;  // surface coordinates
  std::uint32_t* Row(std::int32_t y) const {
    return reinterpret_cast<std::uint32_t*>(data_ + static_cast<std::ptrdiff_t>(y) * stride_);
  }
  // Raster operations in surface coordinates, clipped; pmCopy stores `pixel`.
  void SpanOp(std::int32_t y, std::int32_t x0, std::int32_t x1, TPenMode mode, std::uint32_t pixel);
  void PlotOp(std::int32_t x, std::int32_t y, TPenMode mode, std::uint32_t pixel);
  void FillOp(const TRect& surfaceRect, TPenMode mode, std::uint32_t pixel);
  // A 1-pixel pen line from (x0, y0) towards (x1, y1), end point left out (canvas coordinates).
  void ThinLine(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1);
  // Wide pens and shapes: drawn through a coverage mask (see canvas.cpp).
  void WideLines(std::span<const TPoint> points, bool closed, const TRect* fill,
                 std::int32_t width);
  bool PenDrawsPixel();                    // advances the style pattern by one pixel
  void DrawTextLine(std::int32_t x, std::int32_t y, std::string_view text, const TRect* clip,
                    bool opaque, const std::vector<std::int32_t>* underlined);

  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;                  // made when first asked for
  bool cairoClipStale_ = false;            // clipRects_ not yet given to cr_
  std::unique_ptr<TextContext> text_;      // the binding's own text context, made when needed
  std::vector<TRect> textClip_;            // a text's clip, kept to spare allocations
  std::uint8_t* data_ = nullptr;
  std::int32_t stride_ = 0;
  std::int32_t surfaceWidth_ = 0;
  std::int32_t surfaceHeight_ = 0;
  TPoint origin_{};
  TRect deviceClip_{};                     // surface coordinates
  TRegion clip_;                           // surface coordinates, within deviceClip_
  std::optional<TRegion> clipBeforeLimit_;  // the clip before ClipToRect, while it limits
  std::optional<TRect> limitRect_;         // that clip when it is one rectangle (cells)
  std::vector<TRect> clipRects_;           // clip_ as rectangles
  const TFont* selectedFont_ = nullptr;
  TColor textColor_ = clNone;
  TBitmap* owner_ = nullptr;               // the bitmap this canvas belongs to
  std::int32_t styleCounter_ = 0;          // phase of styled pens along a polyline
};

}  // namespace kr::plat
