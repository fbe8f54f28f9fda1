// The chart primitives: the linear scale plain, inverted and with an empty span; histograms of
// 0, 1 and many points, solid and with the cached gradient (remade only on a colour change),
// bars outside the clip skipped, negative values, zero-size areas; the zero line; items joining
// and leaving a chart.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "charts/gantt/chart_primitives.h"
#include "platform/gui/bitmap.h"

namespace kr::test {
namespace {

struct TScaleCase {
  double Min, Max;
  bool Inverted;
  std::int32_t Length;
  double Value;
  std::int32_t Pixel;
};

TEST(GanttChartPrimitives, LinearScale) {
  const TScaleCase cases[] = {
      {0, 1000, false, 100, 0, 0},      {0, 1000, false, 100, 1000, 100},
      {0, 1000, false, 100, 505, 50},   {0, 1000, false, 100, -5, 0},  // toward zero
      {0, 1000, false, 100, -15, -1},   {0, 1000, true, 100, 0, 99},
      {0, 1000, true, 100, 1000, -1},   {0, 1000, true, 100, 505, 49},
      {10, 20, false, 50, 15, 25},      {5, 5, false, 100, 7, 0},  // an empty span: where Min lies
      {5, 5, true, 100, -3, 99},        {0, 1000, true, 0, 700, -1},  // a zero height
      {0, 1000, false, 0, 700, 0},      {0, 1e-300, false, 100, 1e300, 1 << 29},
  };
  for (const TScaleCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Min << ".." << c.Max << " inv " << c.Inverted << " len "
                                    << c.Length << " value " << c.Value);
    TLinearScale scale;
    scale.Min = c.Min;
    scale.Max = c.Max;
    scale.Inverted = c.Inverted;
    EXPECT_EQ(scale.ValueToPixel(c.Length, c.Value), c.Pixel);
  }
  TLinearScale scale;
  EXPECT_EQ(scale.PixelToValue(50, 100), 500.0);
  EXPECT_EQ(scale.PixelToValue(50, 0), 0.0);
}

// A chart over a 100 x 50 area with X from 0 to 100 and Y from 0 to 50: one pixel per unit,
// larger values higher.
class HistogramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Chart.HorzScale()->Max = 100;
    Chart.VertScale()->Max = 50;
    auto curve = std::make_unique<TGraphicHistogramm>();
    Curve = curve.get();
    Curve->SetGraphic(&Chart);
    curve.release();
    Curve->Color1 = Curve->Color2 = 0x00FF00;
    Curve->Pen.Width = 0;
    Canvas().Brush = plat::TBrush{plat::clWhite, plat::bsSolid};
    Canvas().FillRect({0, 0, 100, 50});
  }
  void Add(double x, double y) { Curve->Points().Add({x, y}); }
  plat::TCanvas& Canvas() { return Bitmap.Canvas(); }
  void Paint(const plat::TRect& clip = {0, 0, 100, 50}) { Chart.Paint(Canvas(), {0, 0, 100, 50}, clip); }
  plat::TColor Pixel(int x, int y) { return Bitmap.Canvas().Pixel(x, y); }
  int Painted() {
    int n = 0;
    for (int y = 0; y < 50; ++y)
      for (int x = 0; x < 100; ++x) n += Pixel(x, y) != plat::clWhite;
    return n;
  }

  plat::TBitmap Bitmap{100, 50};
  TGraphic Chart;
  TGraphicHistogramm* Curve = nullptr;
};

TEST_F(HistogramTest, NoPointOrOnePointFillsNothing) {
  Paint();
  EXPECT_EQ(Painted(), 0);
  Add(10, 20);
  Paint();
  EXPECT_EQ(Painted(), 0);
  // The outline of one point is only a MoveTo.
  Curve->Pen.Width = 1;
  Paint();
  EXPECT_EQ(Painted(), 0);
}

TEST_F(HistogramTest, EachValueHoldsUntilTheNextPoint) {
  Add(10, 20);
  Add(30, 40);
  Add(60, 40);
  Paint();
  // Bar 1: x 10..30 from y 29 (value 20) down to the baseline 49; bar 2: x 30..60 from y 9.
  EXPECT_EQ(Painted(), 20 * 20 + 30 * 40);
  EXPECT_EQ(Pixel(10, 29), 0x00FF00);
  EXPECT_EQ(Pixel(10, 28), plat::clWhite);
  EXPECT_EQ(Pixel(30, 9), 0x00FF00);
  EXPECT_EQ(Pixel(60, 30), plat::clWhite);  // the last point only closes the bar before it
  EXPECT_EQ(Curve->GradientBitmap(), nullptr);
}

TEST_F(HistogramTest, BarsOutsideTheClipAreSkipped) {
  Add(10, 20);
  Add(30, 40);
  Add(60, 40);
  Paint({0, 0, 25, 50});
  EXPECT_EQ(Painted(), 20 * 20);
}

TEST_F(HistogramTest, NegativeValueBarLiesBelowTheBaseline) {
  Chart.VertScale()->Min = -10;
  Chart.VertScale()->Max = 40;
  Add(10, -10);
  Add(20, 0);
  Paint();
  // The baseline is at y 39, the bar's top at 49: the rectangle is used as it stands, so
  // nothing lands above the baseline.
  EXPECT_EQ(Pixel(15, 30), plat::clWhite);
  EXPECT_EQ(Pixel(15, 38), plat::clWhite);
}

TEST_F(HistogramTest, GradientIsCachedAndRemadeOnlyOnAColourChange) {
  Curve->Color1 = 0x0000FF;
  Curve->Color2 = 0xFF0000;
  Add(0, 50);
  Add(100, 0);
  Paint();
  ASSERT_NE(Curve->GradientBitmap(), nullptr);
  EXPECT_EQ(Curve->GradientBitmap()->Width(), 1);
  EXPECT_EQ(Curve->GradientBitmap()->Height(), 40);
  EXPECT_EQ(Curve->GradientBuilds(), 1);
  // Top red, bottom blue (the colours are $00BBGGRR); the bar ends above the baseline row.
  EXPECT_GT(plat::GetRValue(Pixel(50, 0)), 200);
  EXPECT_GT(plat::GetBValue(Pixel(50, 48)), 200);
  EXPECT_EQ(Pixel(50, 49), plat::clWhite);
  Paint();
  EXPECT_EQ(Curve->GradientBuilds(), 1);
  Curve->Color2 = 0x00FF00;
  Paint();
  EXPECT_EQ(Curve->GradientBuilds(), 2);
  EXPECT_GT(plat::GetGValue(Pixel(50, 48)), 200);
  // Equal colours paint solid and make no bitmap.
  Curve->Color1 = 0x00FF00;
  Paint();
  EXPECT_EQ(Curve->GradientBuilds(), 2);
}

TEST_F(HistogramTest, OutlineStepsAlongTheBarTops) {
  Curve->Fill = false;
  Curve->Pen = plat::TPen{0x000000, 1};
  Add(10, 20);
  Add(30, 40);
  Paint();
  EXPECT_EQ(Pixel(20, 29), 0x000000);  // along the first top
  EXPECT_EQ(Pixel(30, 20), 0x000000);  // up the step at x 30
  EXPECT_EQ(Pixel(20, 40), plat::clWhite);
}

TEST_F(HistogramTest, ZeroSizeAreas) {
  Add(10, 20);
  Add(30, 40);
  Add(60, 10);
  // No width: every x on the area's left; no height: every y on the area's top - 1.
  EXPECT_NO_THROW(Chart.Paint(Canvas(), {20, 20, 20, 40}, {0, 0, 100, 50}));
  EXPECT_NO_THROW(Chart.Paint(Canvas(), {20, 20, 60, 20}, {0, 0, 100, 50}));
  EXPECT_NO_THROW(Chart.Paint(Canvas(), {20, 20, 10, 10}, {0, 0, 100, 50}));
  EXPECT_EQ(Chart.VertScale()->ValueToPixel(0, 25), -1);
  EXPECT_EQ(Painted(), 0);
}

TEST_F(HistogramTest, ZeroLine) {
  auto* zero = new TGraphicZeroLine;
  zero->SetGraphic(&Chart);
  Chart.VertScale()->Min = -25;
  Chart.VertScale()->Max = 25;
  Paint();
  EXPECT_EQ(Pixel(50, 24), 0xC0C0C0);
  EXPECT_EQ(Painted(), 100);
  zero->Pen.Width = 0;
  Canvas().FillRect({0, 0, 100, 50});
  Paint();
  EXPECT_EQ(Painted(), 0);
}

// An item that counts its destruction.
class TCountedItem : public TGraphicItem {
 public:
  explicit TCountedItem(int* freed) : Freed(freed) {}
  ~TCountedItem() override { ++*Freed; }
  void Paint(plat::TCanvas&, const plat::TRect&, const plat::TRect&) override {}
  int* Freed;
};

TEST(GanttChartPrimitives, ItemsJoinAndLeaveTheirChart) {
  int freed = 0;
  auto chart = std::make_unique<TGraphic>();
  EXPECT_TRUE(chart->VertScale()->Inverted);
  EXPECT_FALSE(chart->HorzScale()->Inverted);
  std::vector<TCountedItem*> items;
  for (int i = 0; i < 3; ++i) {
    items.push_back(new TCountedItem(&freed));
    items.back()->SetGraphic(chart.get());
  }
  std::unique_ptr<TCountedItem> middle(items[1]);
  middle->SetGraphic(nullptr);
  ASSERT_EQ(chart->ItemCount(), 2);
  EXPECT_EQ(chart->Item(0), items[0]);
  EXPECT_EQ(chart->Item(1), items[2]);
  EXPECT_EQ(middle->Graphic(), nullptr);
  // Moving to another chart leaves the first.
  TGraphic other;
  items[0]->SetGraphic(&other);
  EXPECT_EQ(chart->ItemCount(), 1);
  EXPECT_EQ(other.ItemCount(), 1);
  chart.reset();
  EXPECT_EQ(freed, 1);
  middle.reset();
  EXPECT_EQ(freed, 2);
}

TEST(GanttChartPrimitives, PointVector) {
  TVectorDoublePoint points;
  points.Add({1.5, -2});
  points.Add({3, 4});
  ASSERT_EQ(points.Count(), 2);
  EXPECT_EQ(points.GetItem(1).X, 3);
  EXPECT_EQ(points.GetItem(0).Y, -2);
  EXPECT_ANY_THROW(points.GetItem(2));
  points.Clear();
  EXPECT_EQ(points.Count(), 0);
}

}  // namespace
}  // namespace kr::test
