#include "platform/gui/custom_control.h"

#include <cairo.h>

#include <algorithm>

#include "platform/gui/application.h"
#include "platform/gui/screen.h"

namespace kr::plat {

namespace {

// Binds a canvas for one paint: the device clip is the paint's box, narrowed to its update
// region so that a control never draws over siblings or children that are not repainted.
void BindForPaint(TCanvas& canvas, const TPaintContext& context) {
  canvas.Bind(context.Surface, context.Origin, context.Clip);
  if (!context.Update.IsEmpty()) canvas.SelectClipRgn(&context.Update);
}

}  // namespace

TCustomControl::TCustomControl(TComponent* owner) : TWinControl(owner) {}

TCustomControl::~TCustomControl() = default;

void TCustomControl::PaintWindow(const TPaintContext& context) {
  if (IsDestroying() || context.Surface == nullptr) return;
  // A paint inside Paint (an Update of the same window) must hand the outer paint its canvas
  // back as it was bound.
  const TPaintContext* outer = FPaintContext;
  BindForPaint(FCanvas, context);
  FPaintContext = &context;
  try {
    Paint();
  } catch (...) {
    FPaintContext = outer;
    if (outer) {
      BindForPaint(FCanvas, *outer);
    } else {
      FCanvas.Unbind();
    }
    throw;
  }
  FPaintContext = outer;
  if (outer) {
    BindForPaint(FCanvas, *outer);
  } else {
    FCanvas.Unbind();
  }
}

// --- The hint window ---

namespace {

// The frame is 1 pixel; the text keeps this much more from it on each side.
constexpr std::int32_t kHintPadX = 3;
constexpr std::int32_t kHintPadY = 2;

// The VCL's Screen.HintFont: Tahoma, 8 points, in the tooltip text colour.
TFont HintFont() {
  TFont font;
  font.SetName("Tahoma");
  font.SetSize(8);
  font.SetColor(clInfoText);
  return font;
}

}  // namespace

TSize MeasureHintWindow(const std::string& text) {
  TCanvas canvas;
  canvas.Font = HintFont();
  const auto& app = Application();
  const std::int32_t maxWidth = app.Initialized() ? app.Screen().Width() : 1024;
  TRect r{0, 0, std::max(maxWidth - 2 * (1 + kHintPadX), 1), 0};
  canvas.DrawText(text, r, DT_CALCRECT | DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
  return {r.Width() + 2 * (1 + kHintPadX), r.Height() + 2 * (1 + kHintPadY)};
}

void PaintHintWindow(const TPaintContext& context, const std::string& text) {
  if (context.Surface == nullptr) return;
  // The hint window is a top-level window: its backing store is exactly its size.
  const std::int32_t width = cairo_image_surface_get_width(context.Surface) - context.Origin.X;
  const std::int32_t height = cairo_image_surface_get_height(context.Surface) - context.Origin.Y;
  TCanvas canvas(context.Surface, context.Origin, context.Clip);
  if (!context.Update.IsEmpty()) canvas.SelectClipRgn(&context.Update);
  const TRect client{0, 0, width, height};
  canvas.Brush = TBrush{clInfoBk, bsSolid};
  canvas.FillRect(client);
  canvas.Brush.Color = clBlack;
  canvas.FrameRect(client);
  canvas.Font = HintFont();
  canvas.Brush.Style = bsClear;
  TRect r{1 + kHintPadX, 1 + kHintPadY, width - 1 - kHintPadX, height - 1 - kHintPadY};
  canvas.DrawText(text, r, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
}

}  // namespace kr::plat
