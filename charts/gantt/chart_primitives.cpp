/*
 * Maps data values to canvas pixels and draws a chart as a stack of items. The chart hands one
 * rectangle and clip to its items in list order; an item asks the chart's scales for pixel offsets
 * and adds the rectangle's corner itself. Chart and item point at each other, and SetGraphic
 * changes both sides together, so items join, move and leave through it.
 */
#include "charts/gantt/chart_primitives.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "charts/gantt/time_scales.h"
#include "ui/skins/skin_tools.h"

namespace kr {

TDoublePoint TTemplateVector::GetItem(int index) const {
  TDoublePoint point;
  std::memcpy(&point, FRecords.GetRecord(index), sizeof point);
  return point;
}

// --- Linear scale ---

std::int32_t TLinearScale::ValueToPixel(std::int32_t length, double value) {
  const double span = Max - Min;
  // An empty span would divide by zero, so it gives offset 0. With Min 0, Max 1000 and length 500,
  // value 250 gives 125, or 374 when inverted (500 - 125 - 1).
  const std::int32_t c = span == 0 ? 0 : ClampedTrunc((value - Min) * (length / span));
  if (!Inverted) return c;
  return ClampedTrunc(static_cast<double>(length) - c - 1);
}

double TLinearScale::PixelToValue(std::int32_t pixel, std::int32_t length) {
  if (length == 0) return Min;
  const double c = Inverted ? static_cast<double>(length) - pixel - 1 : pixel;
  return Min + c * (Max - Min) / length;
}

// --- Items ---

TGraphicItem::~TGraphicItem() { SetGraphic(nullptr); }

// The old chart is left before FGraphic is overwritten. Setting the same chart again moves the
// item to the end of the list, so it is painted last.
void TGraphicItem::SetGraphic(TGraphic* graphic) {
  if (FGraphic) FGraphic->RemoveItem(this);
  FGraphic = graphic;
  if (FGraphic) FGraphic->AddItem(this);
}

void TGraphicHistogramm::EnsureGradient() {
  // The two colours are the cache key: while they stay the same, repaints stretch the same bitmap
  // over the bars.
  if (FGradient && FGradientColor1 == Color1 && FGradientColor2 == Color2) return;
  FGradient = std::make_unique<plat::TBitmap>(1, 40);
  FillBitmapGradient(Color1, Color2, *FGradient);
  FGradientColor1 = Color1;
  FGradientColor2 = Color2;
  ++FGradientBuilds;
}

void TGraphicHistogramm::Paint(plat::TCanvas& canvas, const plat::TRect& rect,
                               const plat::TRect& clipRect) {
  TGraphic* chart = Graphic();
  if (!chart) return;
  const std::int32_t w = std::max(0, rect.Right - rect.Left);
  const std::int32_t h = std::max(0, rect.Bottom - rect.Top);
  TGraphicScale& horz = *chart->HorzScale();
  TGraphicScale& vert = *chart->VertScale();
  // The baseline of value 0. The sum is made in double because adding rect.Top in 32 bits could
  // overflow before the clamp.
  const std::int32_t y0 = ClampedTrunc(static_cast<double>(vert.ValueToPixel(h, 0.0)) + rect.Top);
  const TVectorDoublePoint& points = Points();
  const int count = points.Count();
  auto at = [&](int i) {
    const TDoublePoint p = points.GetItem(i);
    return plat::TPoint{
        ClampedTrunc(static_cast<double>(horz.ValueToPixel(w, p.X)) + rect.Left),
        ClampedTrunc(static_cast<double>(vert.ValueToPixel(h, p.Y)) + rect.Top)};
  };
  if (Fill && count > 1) {
    const bool solid = Color1 == Color2;
    if (solid) {
      canvas.Brush = plat::TBrush{Color1, plat::bsSolid};
    } else {
      EnsureGradient();
    }
    plat::TPoint previous = at(0);
    // A bar spans two neighbouring points at the height of the first: points (0, 5) and (10, 8)
    // give one bar of value 5, and the last Y shows only in the outline.
    for (int i = 1; i < count; ++i) {
      const plat::TPoint current = at(i);
      const plat::TRect bar{previous.X, previous.Y, current.X, y0};
      // A bar of a negative value has its top below the baseline; its box is what may meet the
      // clip.
      const plat::TRect box{std::min(bar.Left, bar.Right), std::min(bar.Top, bar.Bottom),
                            std::max(bar.Left, bar.Right), std::max(bar.Top, bar.Bottom)};
      if (ChartRectsMeet(box, clipRect)) {
        if (solid) {
          canvas.FillRect(bar);
        } else {
          canvas.StretchDraw(bar, *FGradient);
        }
      }
      previous = current;
    }
  }
  if (Pen.Width > 0 && count > 0) {
    canvas.Pen = Pen;
    plat::TPoint previous = at(0);
    canvas.MoveTo(previous.X, previous.Y);
    for (int i = 1; i < count; ++i) {
      const plat::TPoint current = at(i);
      // Across at the old height first, then up or down to the new one; a single point makes only
      // the MoveTo.
      canvas.LineTo(current.X, previous.Y);
      canvas.LineTo(current.X, current.Y);
      previous = current;
    }
  }
}

void TGraphicZeroLine::Paint(plat::TCanvas& canvas, const plat::TRect& rect,
                             const plat::TRect& clipRect) {
  TGraphic* chart = Graphic();
  if (!chart || Pen.Width <= 0) return;
  canvas.Pen = Pen;
  const std::int32_t y = ClampedTrunc(
      static_cast<double>(chart->VertScale()->ValueToPixel(std::max(0, rect.Bottom - rect.Top), 0.0)) +
      rect.Top);
  canvas.MoveTo(rect.Left, y);
  canvas.LineTo(rect.Right, y);
}

// --- The chart ---

TGraphic::TGraphic()
    : FHorzScale(std::make_unique<TLinearScale>()), FVertScale(std::make_unique<TLinearScale>()) {
  // Canvas Y grows downwards, so larger values need the flip. A scale passed to SetVertScale later
  // must bring its own Inverted.
  FVertScale->Inverted = true;
}

TGraphic::~TGraphic() {
  // Items leave the list as they go, so each is taken out before it is freed.
  while (FItems.Count() > 0) {
    auto* item = static_cast<TGraphicItem*>(static_cast<TObject*>(FItems.Get(FItems.Count() - 1)));
    delete item;
  }
}

void TGraphic::SetHorzScale(std::unique_ptr<TGraphicScale> scale) { FHorzScale = std::move(scale); }

void TGraphic::SetVertScale(std::unique_ptr<TGraphicScale> scale) { FVertScale = std::move(scale); }

TGraphicItem* TGraphic::Item(int index) const {
  return static_cast<TGraphicItem*>(static_cast<TObject*>(FItems.Get(index)));
}

void TGraphic::AddItem(TGraphicItem* item) { FItems.Add(static_cast<TObject*>(item)); }

void TGraphic::RemoveItem(TGraphicItem* item) {
  const int index = FItems.IndexOf(static_cast<TObject*>(item));
  // Extracted, not freed: the call can come from the item's own destructor.
  if (index >= 0) FItems.ExtractAt(index);
}

void TGraphic::Paint(plat::TCanvas& canvas, const plat::TRect& rect, const plat::TRect& clipRect) {
  for (int i = 0; i < FItems.Count(); ++i) Item(i)->Paint(canvas, rect, clipRect);
}

}  // namespace kr
