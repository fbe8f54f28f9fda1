// A small retained-mode chart library: a chart (TGraphic) holds a horizontal and a vertical
// value scale and an ordered list of items, and paints the items into a rectangle of a canvas.
// The items are a step histogram (bars from each point's X to the next point's X, filled solid
// or with a cached gradient, and an optional step outline) and a zero line. The Gantt rows put
// one chart into every graph element, with a date scale as the horizontal scale.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/containers/obj_list.h"
#include "foundation/containers/record_array.h"
#include "foundation/containers/root_object.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/canvas.h"

namespace kr {

// Whether two rectangles share a pixel.
inline bool ChartRectsMeet(const plat::TRect& a, const plat::TRect& b) {
  return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

struct TDoublePoint {
  double X = 0;
  double Y = 0;
};

// A growable vector of fixed-size records (16 bytes: one TDoublePoint).
class TTemplateVector : public TObject {
 public:
  TTemplateVector() : FRecords(sizeof(TDoublePoint)) {}
  int Count() const { return FRecords.Count(); }
  void Clear() { FRecords.Clear(); }
  // Index errors are those of the record array.
  TDoublePoint GetItem(int index) const;
  void Add(const TDoublePoint& point) { FRecords.Add(&point); }

 private:
  TRecordArray FRecords;
};

class TVectorDoublePoint : public TTemplateVector {};

class TGraphicScale : public TObject {
 public:
  double Min = 0.0;
  double Max = 1000.0;
  bool Inverted = false;
  // The pixel offset of a value within a span of `length` pixels from the span's start.
  virtual std::int32_t ValueToPixel(std::int32_t length, double value) = 0;
  virtual double PixelToValue(std::int32_t pixel, std::int32_t length) = 0;
};

// c = Trunc((Value - Min) * Length / (Max - Min)); Length - c - 1 when inverted. With Max equal
// to Min every value maps where Min lies; results are kept within the chart pixel bound.
class TLinearScale : public TGraphicScale {
 public:
  std::int32_t ValueToPixel(std::int32_t length, double value) override;
  double PixelToValue(std::int32_t pixel, std::int32_t length) override;
};

class TGraphic;

class TGraphicItem : public TObject {
 public:
  // Leaves its chart first.
  ~TGraphicItem() override;
  TGraphic* Graphic() const { return FGraphic; }
  // Leaves the current chart's Items and joins the new chart's Items at the end (nil: none).
  void SetGraphic(TGraphic* graphic);
  // Paints into `rect` (the chart's area); `clipRect` is the area that needs repainting.
  virtual void Paint(plat::TCanvas& canvas, const plat::TRect& rect,
                     const plat::TRect& clipRect) = 0;

 private:
  TGraphic* FGraphic = nullptr;
};

class TGraphicCurve : public TGraphicItem {
 public:
  TVectorDoublePoint& Points() { return FPoints; }
  const TVectorDoublePoint& Points() const { return FPoints; }

 private:
  TVectorDoublePoint FPoints;
};

class TGraphicHistogramm : public TGraphicCurve {
 public:
  plat::TColor Color1 = 0x0000FF;
  plat::TColor Color2 = 0xFF0000;
  plat::TPen Pen{0, 1};
  bool Fill = true;

  void Paint(plat::TCanvas& canvas, const plat::TRect& rect, const plat::TRect& clipRect) override;
  // The cached gradient (1 x 40, Color1 at the top); nil until a paint needed it.
  const plat::TBitmap* GradientBitmap() const { return FGradient.get(); }
  // How many times the gradient was made.
  int GradientBuilds() const { return FGradientBuilds; }

 private:
  void EnsureGradient();
  std::unique_ptr<plat::TBitmap> FGradient;
  plat::TColor FGradientColor1 = 0;
  plat::TColor FGradientColor2 = 0;
  int FGradientBuilds = 0;
};

class TGraphicZeroLine : public TGraphicItem {
 public:
  plat::TPen Pen{0xC0C0C0, 1};
  void Paint(plat::TCanvas& canvas, const plat::TRect& rect, const plat::TRect& clipRect) override;
};

// The chart container; both scales linear, the vertical one inverted (larger values higher).
class TGraphic : public TObject {
 public:
  TGraphic();
  ~TGraphic() override;

  TGraphicScale* HorzScale() const { return FHorzScale.get(); }
  TGraphicScale* VertScale() const { return FVertScale.get(); }
  // Frees the current scale and owns the new one.
  void SetHorzScale(std::unique_ptr<TGraphicScale> scale);
  void SetVertScale(std::unique_ptr<TGraphicScale> scale);
  // The items in paint order; owned.
  TObjList& Items() { return FItems; }
  int ItemCount() const { return FItems.Count(); }
  TGraphicItem* Item(int index) const;
  // Used through TGraphicItem::SetGraphic only.
  void AddItem(TGraphicItem* item);
  void RemoveItem(TGraphicItem* item);
  void Paint(plat::TCanvas& canvas, const plat::TRect& rect, const plat::TRect& clipRect);

 private:
  std::unique_ptr<TGraphicScale> FHorzScale;
  std::unique_ptr<TGraphicScale> FVertScale;
  TObjList FItems{omObject};
};

}  // namespace kr
