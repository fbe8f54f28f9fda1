/*
 * Turns a list of integer points into a smooth curve made of short straight lines.
 * MakeBezierPoints derives the handles from neighbouring points, BezierPiecePoint evaluates one
 * piece between two of them, and TraceBezierPolyline walks the pieces in order, reporting moves
 * and lines to a callback. DrawBezierPolyline is that walk with a canvas as the receiver.
 */
#include "views/om2d/bezier.h"

#include <cmath>
#include <numbers>

namespace kr {

namespace {

constexpr long double kPi = std::numbers::pi_v<long double>;
// The quarter and three-quarter turns for vertical vectors, as single-precision constants.
constexpr float kHalfPi = static_cast<float>(std::numbers::pi / 2);
constexpr float kThreeHalfPi = static_cast<float>(3 * std::numbers::pi / 2);

std::int32_t RoundHalfEven(long double value) {
  return static_cast<std::int32_t>(std::nearbyintl(value));  // default mode: halves to even
}

}  // namespace

long double Angle(long double dy, long double dx) {
  if (dx == 0) {
    if (dy == 0) return 0;
    return dy > 0 ? kHalfPi : kThreeHalfPi;
  }
  // The absolute values give an angle from 0 up to a quarter turn, which the signs then place in
  // its quadrant: dy = -1, dx = 1 gives a = pi/4 and the result 7pi/4.
  const long double a = std::atan(std::fabs(dy) / std::fabs(dx));
  if (dy < 0) return dx > 0 ? 2 * kPi - a : kPi + a;
  return dx < 0 ? kPi - a : a;
}

TArrayBezierPoint MakeBezierPoints(const TArrayPoint& points) {
  TArrayBezierPoint result(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    TBezierPoint& c = result[i];
    c.X = points[i].X;
    c.Y = points[i].Y;
    c.InX = c.OutX = static_cast<float>(c.X);
    c.InY = c.OutY = static_cast<float>(c.Y);
  }
  // Written as i + 1 < size because size() - 1 would wrap around for an empty list.
  for (std::size_t i = 1; i + 1 < points.size(); ++i) {
    const plat::TPoint p = points[i - 1], n = points[i + 1];
    TBezierPoint& c = result[i];
    // Widened before subtracting, so distant coordinates cannot overflow the 32-bit integer type.
    const long double pdx = static_cast<long double>(p.X) - c.X;
    const long double pdy = static_cast<long double>(p.Y) - c.Y;
    const long double ndx = static_cast<long double>(n.X) - c.X;
    const long double ndy = static_cast<long double>(n.Y) - c.Y;
    const float e = static_cast<float>(Angle(pdy, pdx));
    const float h = static_cast<float>(Angle(ndy, ndx));
    float lp = static_cast<float>(std::sqrt(pdx * pdx + pdy * pdy));
    float ln = static_cast<float>(std::sqrt(ndx * ndx + ndy * ndy));
    const long double o = (static_cast<long double>(e) + h) / 2;
    // The comparison keeps the In handle on the previous point's side. For (0,0), (10,0), (20,0)
    // the middle point has e = pi and h = 0, so d = pi; with both lengths 10 * 30 / 100 = 3, InX
    // is 7 and OutX is 13.
    const long double d = e > h ? o + kPi / 2 : o - kPi / 2;
    lp = lp * HandlePercent / 100;
    ln = ln * HandlePercent / 100;
    c.InX = static_cast<float>(c.X + lp * std::cos(d));
    c.InY = static_cast<float>(c.Y + lp * std::sin(d));
    c.OutX = static_cast<float>(c.X + ln * std::cos(d + kPi));
    c.OutY = static_cast<float>(c.Y + ln * std::sin(d + kPi));
  }
  return result;
}

plat::TPoint BezierPiecePoint(const TBezierPoint& a, const TBezierPoint& b, long double t) {
  const long double u = 1 - t;
  // The four weights add up to 1. At t = 0.5 they are 1/8, 3/8, 3/8, 1/8, so X values 0, 0, 7, 10
  // give 3.875, rounded to 4.
  const long double k0 = u * u * u, k1 = 3 * t * u * u, k2 = 3 * t * t * u, k3 = t * t * t;
  return {RoundHalfEven(k0 * a.X + k1 * a.OutX + k2 * b.InX + k3 * b.X),
          RoundHalfEven(k0 * a.Y + k1 * a.OutY + k2 * b.InY + k3 * b.Y)};
}

void TraceBezierPolyline(const TArrayPoint& points,
                         const std::function<void(bool move, plat::TPoint point)>& visit) {
  if (points.size() < 2) return;
  const TArrayBezierPoint spline = MakeBezierPoints(points);
  for (std::size_t j = 0; j + 1 < spline.size(); ++j) {
    visit(true, points[j]);
    // Starts at 1 and stops before BezierSegments: the ends are reported from the given points
    // themselves, so adjoining pieces meet exactly.
    for (int d = 1; d < BezierSegments; ++d)
      visit(false, BezierPiecePoint(spline[j], spline[j + 1],
                                    static_cast<long double>(d) / BezierSegments));
    visit(false, points[j + 1]);
  }
}

void DrawBezierPolyline(plat::TCanvas& canvas, const TArrayPoint& points) {
  TraceBezierPolyline(points, [&](bool move, plat::TPoint point) {
    if (move)
      canvas.MoveTo(point.X, point.Y);
    else
      canvas.LineTo(point.X, point.Y);
  });
}

}  // namespace kr
