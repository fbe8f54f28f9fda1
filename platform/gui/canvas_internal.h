// Shared inside the canvas files and the screen: the resolved font face, the text's cairo
// context and raw pixel access to a surface.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/font.h"
#include "platform/gui/graphics_types.h"

typedef struct _PangoFontDescription PangoFontDescription;
typedef struct _PangoContext PangoContext;
typedef struct _PangoLayout PangoLayout;
typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace kr::plat {

// What measures and draws a font: either the fixed-metric test face or a pango face. Shared by
// every TFont with the same family, pixel size, weight and slant.
struct FontFace {
  FontFace() = default;
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;
  ~FontFace();

  std::uint64_t Id = 0;        // unique for the process: names the face in layout caches
  bool Test = false;
  std::int32_t Height = 0;     // cell height of a line (ascent + descent)
  std::int32_t Ascent = 0;     // top of the cell to the baseline
  std::int32_t CellWidth = 0;  // test face: the width of every character
  bool Symbol = false;         // Wingdings: characters translated to Unicode symbols
  PangoFontDescription* Desc = nullptr;

  // Advance of one 1251 character in pixels.
  std::int32_t CharWidth(unsigned char c) const;
  std::int32_t TextWidth(std::string_view text) const;
  // The text as UTF-8 for pango (symbols translated for Wingdings).
  std::string ToUtf8(std::string_view text) const;

  mutable std::array<std::int16_t, 256> Widths{};  // -1 until measured (pango)
};

// The pango context every layout is made in (fixed font options, 96 pixels per inch).
PangoContext* SharedPangoContext();

// A cairo context in surface coordinates that draws text. It remembers the clip and the colour
// it was given, so that a text sets only what differs from the one before: a canvas keeps one
// for its binding, and while a window paints (TSharedTextScope) every canvas bound to the
// window's surface shares one, so that a control's first text finds the state its neighbours
// left instead of a new context.
struct TextContext {
  TextContext() = default;
  TextContext(const TextContext&) = delete;
  TextContext& operator=(const TextContext&) = delete;
  ~TextContext() { Close(); }
  void Open(cairo_surface_t* surface);
  void Close();
  // Clips to `wanted` (surface rectangles, at least one): exactly, unless all that will be
  // drawn lies inside `box` and `box` inside one rectangle of `wanted`; then any clip that
  // keeps `box` whole will do, none included.
  void ClipFor(const std::vector<TRect>& wanted, const TRect* box);
  void SetColor(TColor color);

  cairo_t* Cr = nullptr;
  cairo_surface_t* Surface = nullptr;
  bool Clipped = false;    // Clip holds cairo's clip; none otherwise
  std::vector<TRect> Clip;
  TColor Color = clNone;   // the source colour given; clNone: not known
};

// While it lives, canvases bound to the surface draw their text through one shared context.
// Scopes nest; each ends the context it opened.
class TSharedTextScope {
 public:
  explicit TSharedTextScope(cairo_surface_t* surface);
  TSharedTextScope(const TSharedTextScope&) = delete;
  TSharedTextScope& operator=(const TSharedTextScope&) = delete;
  ~TSharedTextScope();

 private:
  TextContext FContext;
  TextContext* FOuter;
};
// The shared context of the innermost scope when it is for this surface, else nullptr.
TextContext* SharedTextContext(cairo_surface_t* surface);

// Draws one line of text with its top-left corner at (x, y) in the context's surface
// coordinates, already clipped and its colour set; underline and strike-out from `font`,
// rotation by the font's orientation around (x, y). `layout` is the text's pango layout for an
// unrotated pango face, else nullptr.
void DrawFaceText(cairo_t* cr, const FontFace& face, const TFont& font, double x, double y,
                  std::string_view text, PangoLayout* layout);
// The text's kept pango layout (the layout cache's).
PangoLayout* TextLayout(const FontFace& face, bool underline, std::string_view text);

// How many texts the pango layouts were given to shape so far (the layout cache's misses).
std::uint64_t TextShapings();
// Gives up every kept layout and what the cache learnt of the texts met (a test's fresh start).
void ForgetTextLayouts();

class TCanvas;

// A rectangle moved by an offset, its edges kept within ±2^29 so that no sum or size overflows;
// nothing that far out is ever visible.
inline TRect ShiftRect(const TRect& r, TPoint by) {
  constexpr std::int64_t kLimit = std::int64_t{1} << 29;
  auto move = [&](std::int32_t v, std::int32_t d) {
    const std::int64_t x = std::int64_t{v} + d;
    return static_cast<std::int32_t>(x < -kLimit ? -kLimit : (x > kLimit ? kLimit : x));
  };
  return {move(r.Left, by.X), move(r.Top, by.Y), move(r.Right, by.X), move(r.Bottom, by.Y)};
}

// Read access to the pixels of a canvas, in its surface coordinates.
struct Source {
  const std::uint8_t* Data = nullptr;
  std::int32_t Stride = 0;
  TRect Bounds;   // readable part, surface coordinates
  TPoint Origin;  // where the canvas's (0, 0) lies
  const std::uint32_t* Row(std::int32_t y) const {
    return reinterpret_cast<const std::uint32_t*>(Data + static_cast<std::ptrdiff_t>(y) * Stride);
  }
};

struct CanvasAccess {
  // Brings the canvas's pixels up to date and opens them for reading; raises when unbound.
  static Source Of(const TCanvas& canvas);
};

}  // namespace kr::plat
