// The curve routine of the socket chains: directions, handles of inner points, the pieces'
// segments, and the drawn pixels of a straight piece.
#include "views/om2d/bezier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "platform/gui/bitmap.h"

namespace kr {
namespace {

constexpr long double kPi = std::numbers::pi_v<long double>;

struct TAngleCase {
  long double DY, DX, Expect;
};

TEST(Bezier, AngleCoversTheCircle) {
  const TAngleCase cases[] = {
      {0, 0, 0},
      {0, 10, 0},
      {10, 10, kPi / 4},
      {5, 0, static_cast<float>(kPi / 2)},
      {10, -10, 3 * kPi / 4},
      {0, -10, kPi},
      {-10, -10, 5 * kPi / 4},
      {-5, 0, static_cast<float>(3 * kPi / 2)},
      {-10, 10, 7 * kPi / 4},
      {-1e-9L, 10, 2 * kPi - 1e-10L},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "dy " << c.DY << " dx " << c.DX);
    const long double a = Angle(c.DY, c.DX);
    EXPECT_NEAR(a, c.Expect, 1e-15L);
    EXPECT_GE(a, 0);
    EXPECT_LT(a, 2 * kPi);
  }
}

struct THandleCase {
  const char* Name;
  TArrayPoint Points;
  float InX, InY, OutX, OutY;  // of the middle point
};

TEST(Bezier, HandlesOfInnerPoints) {
  const THandleCase cases[] = {
      // Collinear: along the line, 30% of each distance.
      {"collinear", {{0, 0}, {10, 0}, {30, 0}}, 7, 0, 16, 0},
      {"collinear, backwards", {{30, 0}, {10, 0}, {0, 0}}, 16, 0, 7, 0},
      {"collinear, vertical", {{0, 0}, {0, 10}, {0, 20}}, 0, 7, 0, 13},
      // A right angle: across the bisector, the in-handle on the previous point's side.
      {"right angle",
       {{0, 0}, {10, 0}, {10, 10}},
       static_cast<float>(10 - 3 / std::numbers::sqrt2),
       static_cast<float>(-3 / std::numbers::sqrt2),
       static_cast<float>(10 + 3 / std::numbers::sqrt2),
       static_cast<float>(3 / std::numbers::sqrt2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TArrayBezierPoint spline = MakeBezierPoints(c.Points);
    ASSERT_EQ(spline.size(), 3u);
    EXPECT_NEAR(spline[1].InX, c.InX, 1e-4);
    EXPECT_NEAR(spline[1].InY, c.InY, 1e-4);
    EXPECT_NEAR(spline[1].OutX, c.OutX, 1e-4);
    EXPECT_NEAR(spline[1].OutY, c.OutY, 1e-4);
    for (std::size_t end : {std::size_t{0}, std::size_t{2}}) {
      EXPECT_EQ(spline[end].InX, c.Points[end].X);
      EXPECT_EQ(spline[end].OutY, c.Points[end].Y);
    }
  }
}

struct TStep {
  bool Move;
  plat::TPoint Point;
};

std::vector<TStep> Trace(const TArrayPoint& points) {
  std::vector<TStep> steps;
  TraceBezierPolyline(points, [&](bool move, plat::TPoint p) { steps.push_back({move, p}); });
  return steps;
}

TEST(Bezier, PiecesAreTwentySegments) {
  EXPECT_TRUE(Trace({}).empty());
  EXPECT_TRUE(Trace({{5, 5}}).empty());

  // Two points: one move, 20 lines along the straight line, ending at the second point.
  std::vector<TStep> steps = Trace({{0, 0}, {100, 0}});
  ASSERT_EQ(steps.size(), 21u);
  EXPECT_TRUE(steps[0].Move);
  EXPECT_EQ(steps[0].Point, (plat::TPoint{0, 0}));
  EXPECT_EQ(steps.back().Point, (plat::TPoint{100, 0}));
  // The middle of a straight piece with handles at the points: 100 t^2 (3 - 2t) at t = 1/2.
  EXPECT_EQ(steps[10].Point, (plat::TPoint{50, 0}));
  for (std::size_t i = 1; i < steps.size(); ++i) {
    EXPECT_FALSE(steps[i].Move);
    EXPECT_EQ(steps[i].Point.Y, 0);
    EXPECT_GE(steps[i].Point.X, steps[i - 1].Point.X);
  }

  // Three collinear points: two pieces, a straight polyline going one way.
  steps = Trace({{0, 10}, {40, 10}, {100, 10}});
  ASSERT_EQ(steps.size(), 42u);
  EXPECT_TRUE(steps[21].Move);
  EXPECT_EQ(steps[21].Point, (plat::TPoint{40, 10}));
  for (std::size_t i = 1; i < steps.size(); ++i) {
    EXPECT_EQ(steps[i].Point.Y, 10);
    EXPECT_GE(steps[i].Point.X, steps[i - 1].Point.X);
  }

  // A bend: the curve passes through the middle point and stays off the straight corner.
  steps = Trace({{0, 0}, {100, 0}, {100, 100}});
  EXPECT_EQ(steps[20].Point, (plat::TPoint{100, 0}));
  EXPECT_LT(steps[15].Point.Y, 0);  // the first piece swings out before the corner
}

TEST(Bezier, DrawsWithTheCanvasPen) {
  plat::TBitmap bitmap(40, 20);
  plat::TCanvas& canvas = bitmap.Canvas();
  canvas.Brush.Color = plat::clWhite;
  canvas.FillRect({0, 0, 40, 20});
  canvas.Pen.Color = plat::clBlack;
  DrawBezierPolyline(canvas, {{7, 7}});  // one point: nothing
  EXPECT_EQ(canvas.Pixel(7, 7), plat::clWhite);
  DrawBezierPolyline(canvas, {{2, 10}, {30, 10}});
  for (int x = 2; x < 30; ++x) EXPECT_EQ(canvas.Pixel(x, 10), plat::clBlack) << x;
  EXPECT_EQ(canvas.Pixel(15, 9), plat::clWhite);
  EXPECT_EQ(canvas.Pixel(15, 11), plat::clWhite);
}

}  // namespace
}  // namespace kr
