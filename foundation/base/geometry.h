// Integer geometry on the engine's point and rectangle records, for layout, drawing and docking.
//
// A rectangle's Right and Bottom are exclusive: its width is Right − Left, its height
// Bottom − Top. A span is a point read as an interval (X the first end, Y the second). An axis is
// 0 (horizontal) or 1 (vertical); operations given another axis say what they do with it.
// Every operation returns a new value and leaves its inputs alone, except SetRectSpan. Coordinates
// wrap around at the 32-bit limits as the machine's integers do; nothing traps.
#pragma once

#include <cstdint>

#include "foundation/cells/cell.h"

namespace kr {

using TSpan = TPoint;

constexpr int kAxisHorz = 0;
constexpr int kAxisVert = 1;

// --- Points and spans ------------------------------------------------------------------------

TPoint PointOf(std::int32_t x, std::int32_t y);
TSpan MakeSpan(std::int32_t first, std::int32_t second);
bool SamePoint(const TPoint& a, const TPoint& b);
// (X + d, Y + d).
TPoint OffsetPointBoth(const TPoint& point, std::int32_t d);
// The angle in radians from `from` towards `to` as seen on the screen: 0 is straight up and
// positive angles turn clockwise (atan2 of the X difference over the upward Y difference).
double PointAngle(const TPoint& from, const TPoint& to);
double PointDistance(const TPoint& a, const TPoint& b);
// The span with its smaller end first.
TSpan OrderSpan(const TSpan& span);
std::int32_t SpanLength(const TSpan& span);
// Both ordered first: the larger first end lies below the smaller second end.
bool SpansOverlap(const TSpan& a, const TSpan& b);
// Both ordered first: (larger first end, smaller second end); empty or reversed when apart.
TSpan IntersectSpans(const TSpan& a, const TSpan& b);

// --- Rectangles ------------------------------------------------------------------------------

// Left, Top from the corner; Right = Left + size.X, Bottom = Top + size.Y.
TRect RectFromOriginSize(const TPoint& topLeft, const TPoint& size);
// The same size with the top-left corner at (x, y) / at the other's top-left corner.
TRect MoveRectTo(const TRect& r, std::int32_t x, std::int32_t y);
TRect MoveRectToRect(const TRect& r, const TRect& other);
// Axis 0: Left = position; axis 1: Top = position; size kept; another axis: unchanged.
TRect MoveRectOnAxis(const TRect& r, int axis, std::int32_t position);
TRect MoveRectHorz(const TRect& r, std::int32_t position);
TRect MoveRectVert(const TRect& r, std::int32_t position);
// A rectangle of the size rectangle's width and height centred on the point (halves toward 0).
TRect CenterRectAt(const TRect& sizeRect, const TPoint& point);
// Every side moved outward / inward by dx horizontally and dy vertically.
TRect InflateRectBy(const TRect& r, std::int32_t dx, std::int32_t dy);
TRect ShrinkRect(const TRect& r, std::int32_t dx, std::int32_t dy);
// Width / height, 0 when negative.
std::int32_t RectWidth(const TRect& r);
std::int32_t RectHeight(const TRect& r);
// Width for axis 0, height for axis 1 (negative when the corners are reversed), 0 otherwise.
std::int32_t RectExtent(const TRect& r, int axis);
// Right + dx, Bottom + dy.
TRect ExtendRect(const TRect& r, std::int32_t dx, std::int32_t dy);
// Right = Left + size.X, Bottom = Top + size.Y.
TRect SetRectSize(const TRect& r, const TPoint& size);
// Axis 0: Right = Left + n; axis 1: Bottom = Top + n; another axis: unchanged.
TRect SetRectExtent(const TRect& r, int axis, std::int32_t n);
TRect SetRectWidth(const TRect& r, std::int32_t n);
TRect SetRectHeight(const TRect& r, std::int32_t n);
// (Left + width ÷ 2, Top + height ÷ 2), halves toward zero.
TPoint RectCenter(const TRect& r);
bool SameRect(const TRect& a, const TRect& b);
// Corners swapped where needed so that Left ≤ Right and Top ≤ Bottom.
TRect OrderRectCorners(const TRect& r);
// Right + 1, Bottom + 1: inclusive corners made exclusive.
TRect GrowRectByOne(const TRect& r);
// The intersection has a positive width and height.
bool RectsOverlap(const TRect& a, const TRect& b);
// The intersection in `out` and true when it is not empty; otherwise `out` is all zero and false
// (an empty input intersects nothing).
bool RectsIntersect(const TRect& a, const TRect& b, TRect& out);
// Smallest Left and Top, largest Right and Bottom; an empty rectangle counts like any other.
TRect UnionRects(const TRect& a, const TRect& b);
TRect BoundingRect(const TRect& a, const TRect& b);
// The inner rectangle lies wholly inside the outer one, edges included.
bool RectContainsRect(const TRect& outer, const TRect& inner);
// (Left, Right) for axis 0, (Top, Bottom) for axis 1, (0, 0) otherwise.
TSpan RectSpan(const TRect& r, int axis);
TSpan RectHorzSpan(const TRect& r);
TSpan RectVertSpan(const TRect& r);
// Left and Right (axis 0) or Top and Bottom (axis 1) from the span; another axis changes nothing.
void SetRectSpan(TRect& r, const TSpan& span, int axis);
TRect RectWithSpan(const TRect& r, const TSpan& span, int axis);

// The largest rectangle of the aspect (w, h) that fits inside r / the smallest that covers r,
// centred on r. An aspect with a side not above 0 has no such rectangle: r comes back unchanged.
TRect FitRectAspect(const TRect& r, const TPoint& aspect);
TRect FillRectAspect(const TRect& r, const TPoint& aspect);

// How near two rectangles are, smaller being nearer: for overlapping ones 1 − (their overlap ÷ the
// largest overlap their sizes allow), so 0 for equal ones; for apart ones the length of the gap
// between them plus 1.
double RectCloseness(const TRect& a, const TRect& b);

}  // namespace kr
