/*
 * Paints a rectangle, rounded rectangle or ellipse over a panel's background with cairo. The
 * setters store a setting and ask for a repaint only on a real change; Paint reads those fields
 * afresh each time. Paint works either on the canvas itself or on a copy of the pixels beneath,
 * which then goes back onto the canvas. Small owner types at the top undo state and free cairo
 * objects on each way out.
 */
#include "designer/formdesign/shape.h"

#include <cairo.h>

#include <algorithm>
#include <memory>
#include <numbers>

#include "platform/gui/canvas.h"

namespace kr {

namespace {

// Every drawing object a paint makes is released when the paint ends, also on an error.
struct TSurfaceFree {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct TContextFree {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
struct TPatternFree {
  void operator()(cairo_pattern_t* pattern) const { cairo_pattern_destroy(pattern); }
};
using TSurfacePtr = std::unique_ptr<cairo_surface_t, TSurfaceFree>;
using TContextPtr = std::unique_ptr<cairo_t, TContextFree>;
using TPatternPtr = std::unique_ptr<cairo_pattern_t, TPatternFree>;

// Keeps the context's state from the call to the end of the scope.
class TSavedState {
 public:
  explicit TSavedState(cairo_t* cr) : FCr(cr) { cairo_save(cr); }
  ~TSavedState() { cairo_restore(FCr); }
  // A copy would call cairo_restore a second time for a single cairo_save.
  TSavedState(const TSavedState&) = delete;
  TSavedState& operator=(const TSavedState&) = delete;

 private:
  cairo_t* FCr;
};

std::int32_t ClampAlpha(std::int32_t value) { return std::clamp(value, 0, 255); }

void AddColorStop(cairo_pattern_t* pattern, double offset, plat::TColor color,
                  std::int32_t alpha) {
  const plat::TColor rgb = plat::ColorToRGB(color);
  // Cairo takes channels from 0 to 1, so an alpha of 51 becomes 0.2.
  cairo_pattern_add_color_stop_rgba(pattern, offset, plat::GetRValue(rgb) / 255.0,
                                    plat::GetGValue(rgb) / 255.0, plat::GetBValue(rgb) / 255.0,
                                    alpha / 255.0);
}

// The closed path of four quarter arcs of radius r, clockwise from the top-left corner; a radius
// beyond half the smaller side is taken as that half (the corners meet, nothing overlaps, and the
// work stays bounded whatever radius is stored).
void RoundRectPath(cairo_t* cr, double w, double h, double r) {
  // For a 30 by 20 figure a stored radius of 20 becomes 10, which makes the short sides half
  // circles.
  r = std::min(r, std::min(w, h) / 2);
  constexpr double pi = std::numbers::pi;
  cairo_new_path(cr);
  // With y pointing down, growing angles turn clockwise. Each later arc is joined to the one
  // before by a straight line, which forms the sides; closing the path adds the left one.
  cairo_arc(cr, r, r, r, pi, 1.5 * pi);
  cairo_arc(cr, w - r, r, r, 1.5 * pi, 2 * pi);
  cairo_arc(cr, w - r, h - r, r, 0, 0.5 * pi);
  cairo_arc(cr, r, h - r, r, 0.5 * pi, pi);
  cairo_close_path(cr);
}

}  // namespace

TKRShape::TKRShape(plat::TComponent* owner) : TKRCustomPanel(owner) {}

void TKRShape::SetShapeColor(plat::TColor value) {
  if (FShapeColor == value) return;
  FShapeColor = value;
  Invalidate();
}

void TKRShape::SetTransparency(std::int32_t value) {
  // Clamping comes before the comparison, so 300 on a value already at 255 causes no repaint.
  value = ClampAlpha(value);
  if (FTransparency == value) return;
  FTransparency = value;
  Invalidate();
}

void TKRShape::SetRoundSize(std::int32_t value) {
  // The radius is stored unlimited because the limit depends on the size at paint time; zero or
  // less paints sharp corners.
  if (FRoundSize == value) return;
  FRoundSize = value;
  Invalidate();
}

void TKRShape::SetShapeType(std::uint8_t value) {
  if (FShapeType == value) return;
  FShapeType = value;
  Invalidate();
}

void TKRShape::SetAntialiased(bool value) {
  if (FAntialiased == value) return;
  FAntialiased = value;
  Invalidate();
}

void TKRShape::SetGradient(std::uint8_t value) {
  if (FGradient == value) return;
  FGradient = value;
  Invalidate();
}

void TKRShape::SetShapeColor2(plat::TColor value) {
  if (FShapeColor2 == value) return;
  FShapeColor2 = value;
  Invalidate();
}

void TKRShape::SetTransparency2(std::int32_t value) {
  value = ClampAlpha(value);
  if (FTransparency2 == value) return;
  FTransparency2 = value;
  Invalidate();
}

void TKRShape::Paint() {
  TKRCustomPanel::Paint();
  if (IsDestroying()) return;
  if (FShapeType != kShapeRectangle && FShapeType != kShapeEllipse) return;
  const plat::TRect content = GetContentRect();
  const std::int32_t w = content.Right - content.Left;
  const std::int32_t h = content.Bottom - content.Top;
  // An empty area must stop here: the ellipse scales by half of each side, and a zero scale puts a
  // cairo context into an error state.
  if (w <= 0 || h <= 0) return;

  cairo_t* canvas = Canvas().Handle();
  TSavedState canvasState(canvas);
  TSurfacePtr picture;
  TContextPtr pictureContext;
  cairo_t* cr = canvas;
  if (DrawsOffScreen()) {
    // A picture of the pixels under the content rectangle, the figure blended onto it.
    picture.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
    pictureContext.reset(cairo_create(picture.get()));
    cr = pictureContext.get();
    // Cairo reports a failed surface through the context made on it, so this one check covers both
    // creations.
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) return;
    double x = content.Left, y = content.Top;
    cairo_user_to_device(canvas, &x, &y);
    double offsetX = 0, offsetY = 0;
    cairo_surface_t* target = cairo_get_target(canvas);
    cairo_surface_get_device_offset(target, &offsetX, &offsetY);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, target, offsetX - x, offsetY - y);
    cairo_paint(cr);
    // Left on SOURCE, a translucent figure would replace the copied pixels instead of blending
    // with them.
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  } else {
    // Moves the origin to the content corner, so the figure code below uses 0..w and 0..h in both
    // branches.
    cairo_translate(cr, content.Left, content.Top);
  }
  cairo_set_antialias(cr, FAntialiased ? CAIRO_ANTIALIAS_BEST : CAIRO_ANTIALIAS_NONE);

  TPatternPtr brush;
  if (FGradient == kShapeGradientHorizontal || FGradient == kShapeGradientVertical) {
    brush.reset(FGradient == kShapeGradientHorizontal
                    ? cairo_pattern_create_linear(0, 0, w, 0)
                    : cairo_pattern_create_linear(0, 0, 0, h));
    // Opacity runs along the gradient too: from 255 to 0, the middle is about half opaque.
    AddColorStop(brush.get(), 0, FShapeColor, FTransparency);
    AddColorStop(brush.get(), 1, FShapeColor2, FTransparency2);
  } else {
    // Any other gradient value paints solid.
    const plat::TColor rgb = plat::ColorToRGB(FShapeColor);
    brush.reset(cairo_pattern_create_rgba(plat::GetRValue(rgb) / 255.0,
                                          plat::GetGValue(rgb) / 255.0,
                                          plat::GetBValue(rgb) / 255.0, FTransparency / 255.0));
  }
  // Cairo fixes a pattern to the coordinates in force at this call, so it must precede the
  // ellipse's scaling, which would otherwise stretch the gradient.
  cairo_set_source(cr, brush.get());

  if (FShapeType == kShapeEllipse) {
    // The path survives the restore, as it is not part of the saved state. For 200 by 100 the unit
    // circle becomes an ellipse with radii 100 and 50.
    TSavedState figureState(cr);
    cairo_new_path(cr);
    cairo_translate(cr, w / 2.0, h / 2.0);
    cairo_scale(cr, w / 2.0, h / 2.0);
    cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
  } else if (FRoundSize > 0) {
    RoundRectPath(cr, w, h, FRoundSize);
  } else {
    cairo_new_path(cr);
    cairo_rectangle(cr, 0, 0, w, h);
  }
  cairo_fill(cr);

  if (picture) {
    cairo_surface_flush(picture.get());
    // The canvas was not translated in this branch, so the picture is placed by the content
    // corner.
    cairo_set_source_surface(canvas, picture.get(), content.Left, content.Top);
    cairo_rectangle(canvas, content.Left, content.Top, w, h);
    cairo_fill(canvas);
  }
}

}  // namespace kr
