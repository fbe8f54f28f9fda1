// Smooth curves through a list of points: a cubic Bezier spline whose handles come from the
// neighbouring points. The 2D view draws its socket chains with it.
//
// The handles of an inner point C (previous P, next N) lie on the line through C perpendicular
// to the bisector of the angle P-C-N, at 30% of the distance to the neighbour on each side; the
// first and last points get both handles at the point itself, so two points give a straight
// piece. Every piece is drawn as 20 straight segments.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/gui/canvas.h"
#include "platform/gui/types.h"

namespace kr {

using TArrayPoint = std::vector<plat::TPoint>;

// A point of the spline: the point, its handle toward the previous point and toward the next.
struct TBezierPoint {
  std::int32_t X = 0;
  std::int32_t Y = 0;
  float InX = 0, InY = 0;
  float OutX = 0, OutY = 0;
};
using TArrayBezierPoint = std::vector<TBezierPoint>;

// Straight segments per curve piece, and the handle length in percent of the distance to the
// neighbour.
inline constexpr int BezierSegments = 20;
inline constexpr int HandlePercent = 30;

// The direction of the vector (dx, dy) in radians, in [0, 2pi); 0 for the zero vector.
long double Angle(long double dy, long double dx);

// The spline's points with their handles (endpoints' handles at the points).
TArrayBezierPoint MakeBezierPoints(const TArrayPoint& points);

// The point at t (0..1) of the piece from a to b, each coordinate rounded to the nearest
// integer (halves to even).
plat::TPoint BezierPiecePoint(const TBezierPoint& a, const TBezierPoint& b, long double t);

// Walks the polyline that draws the curve: for every piece a move to its start, then lines to
// the 19 inner curve points and to the piece's end. With fewer than two points nothing.
void TraceBezierPolyline(const TArrayPoint& points,
                         const std::function<void(bool move, plat::TPoint point)>& visit);

// Draws the curve through the points with the canvas's current pen.
void DrawBezierPolyline(plat::TCanvas& canvas, const TArrayPoint& points);

}  // namespace kr
