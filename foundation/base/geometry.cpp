/*
 * Implements stateless arithmetic on points, spans and rectangles, so calls need no particular
 * order. Coordinate sums and differences that yield 32-bit results go through the wrapping helpers
 * Add and Sub, while distances, angles and gaps are worked out in double. Sizes come in two forms:
 * raw ones keep the sign of a reversed rectangle and serve moving and centring, clamped ones stop
 * at 0 and serve aspect fitting and closeness. The axis functions carry the logic, and their
 * horizontal and vertical variants just pass a fixed axis.
 */
#include "foundation/base/geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kr {

namespace {

// 32-bit arithmetic that wraps like the machine's instead of being undefined on overflow.
std::int32_t Add(std::int32_t a, std::int32_t b) {
  // Unsigned addition is defined modulo 2^32, so 2147483647 + 1 gives -2147483648 here.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t Sub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// Keeps the sign: Left 10, Right 4 gives -6. Moving a rectangle relies on this to preserve a
// reversed one exactly.
std::int32_t RawWidth(const TRect& r) { return Sub(r.Right, r.Left); }
std::int32_t RawHeight(const TRect& r) { return Sub(r.Bottom, r.Top); }

// Rectangles that lie apart give reversed edges, so test the result before using it: {0,0,10,10}
// with {20,0,30,10} gives Left 20 and Right 10.
TRect Intersection(const TRect& a, const TRect& b) {
  return {std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
          std::min(a.Bottom, b.Bottom)};
}

// A rounded float as a 32-bit integer, clamped instead of overflowing.
std::int32_t ClampToInt32(double value) {
  // Written as a negated comparison so that NaN, which compares false with everything, also ends
  // here and not in the cast.
  if (!(value > std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  // Converting an out-of-range double to an integer is undefined, so both limits must be handled
  // before this cast.
  return static_cast<std::int32_t>(value);
}

// Scales the aspect by one factor and centres it in r. For {0,0,200,100} and aspect 4:3 the
// factors are 50 and 33.33. Fitting takes the smaller: 133 by 100, at Left 33. Filling takes the
// larger: 200 by 150, at Top -25.
TRect AspectRect(const TRect& r, const TPoint& aspect, bool fill) {
  // Must precede the divisions below, which would otherwise divide by zero or produce a negative
  // scale.
  if (aspect.X <= 0 || aspect.Y <= 0) return r;
  const std::int32_t w = RectWidth(r);
  const std::int32_t h = RectHeight(r);
  const float sx = static_cast<float>(w) / static_cast<float>(aspect.X);
  const float sy = static_cast<float>(h) / static_cast<float>(aspect.Y);
  const float s = fill ? std::max(sx, sy) : std::min(sx, sy);
  // nearbyint rounds halves to the even neighbour in the default rounding mode.
  const std::int32_t newWidth = ClampToInt32(std::nearbyint(static_cast<double>(s) * aspect.X));
  const std::int32_t newHeight = ClampToInt32(std::nearbyint(static_cast<double>(s) * aspect.Y));
  TRect result;
  // Negative when filling makes the new side longer than the old. The division truncates toward 0,
  // so an odd remainder is split unevenly: 200 - 133 = 67 leaves 33 on the left and 34 on the
  // right.
  result.Left = Add(r.Left, static_cast<std::int32_t>((std::int64_t{w} - newWidth) / 2));
  result.Top = Add(r.Top, static_cast<std::int32_t>((std::int64_t{h} - newHeight) / 2));
  // Derived from the new Left rather than from r.Right, so the rounding of the offset can't change
  // the size.
  result.Right = Add(result.Left, newWidth);
  result.Bottom = Add(result.Top, newHeight);
  return result;
}

}  // namespace

// --- Points and spans ------------------------------------------------------------------------

TPoint PointOf(std::int32_t x, std::int32_t y) { return {x, y}; }

TSpan MakeSpan(std::int32_t first, std::int32_t second) { return {first, second}; }

bool SamePoint(const TPoint& a, const TPoint& b) { return a.X == b.X && a.Y == b.Y; }

TPoint OffsetPointBoth(const TPoint& point, std::int32_t d) {
  return {Add(point.X, d), Add(point.Y, d)};
}

// The Y operands are swapped because screen Y grows downward. Converting to double before
// subtracting avoids overflow. From (0,0) to (10,0) gives atan2(10, 0), a quarter turn clockwise;
// equal points give 0.
double PointAngle(const TPoint& from, const TPoint& to) {
  return std::atan2(static_cast<double>(to.X) - from.X, static_cast<double>(from.Y) - to.Y);
}

// The differences are taken in double, so points at opposite 32-bit limits don't overflow. (0,0)
// to (3,4) gives 5.
double PointDistance(const TPoint& a, const TPoint& b) {
  return std::hypot(static_cast<double>(b.X) - a.X, static_cast<double>(b.Y) - a.Y);
}

TSpan OrderSpan(const TSpan& span) {
  return span.X <= span.Y ? span : TSpan{span.Y, span.X};
}

// Ordering first makes the direction irrelevant: (10,4) and (4,10) both give 6. A length above
// 2147483647 wraps negative.
std::int32_t SpanLength(const TSpan& span) {
  const TSpan s = OrderSpan(span);
  return Sub(s.Y, s.X);
}

// The strict comparison means touching spans don't overlap: (0,5) and (5,9) compare 5 < 5. An
// empty span overlaps nothing for the same reason.
bool SpansOverlap(const TSpan& a, const TSpan& b) {
  const TSpan x = OrderSpan(a), y = OrderSpan(b);
  return std::max(x.X, y.X) < std::min(x.Y, y.Y);
}

// Spans apart come back reversed: (0,5) and (8,9) give (8,5). Check X < Y before measuring,
// because SpanLength would reorder that result and report 3.
TSpan IntersectSpans(const TSpan& a, const TSpan& b) {
  const TSpan x = OrderSpan(a), y = OrderSpan(b);
  return {std::max(x.X, y.X), std::min(x.Y, y.Y)};
}

// --- Rectangles ------------------------------------------------------------------------------

TRect RectFromOriginSize(const TPoint& topLeft, const TPoint& size) {
  return {topLeft.X, topLeft.Y, Add(topLeft.X, size.X), Add(topLeft.Y, size.Y)};
}

TRect MoveRectTo(const TRect& r, std::int32_t x, std::int32_t y) {
  return {x, y, Add(x, RawWidth(r)), Add(y, RawHeight(r))};
}

TRect MoveRectToRect(const TRect& r, const TRect& other) {
  return MoveRectTo(r, other.Left, other.Top);
}

TRect MoveRectOnAxis(const TRect& r, int axis, std::int32_t position) {
  switch (axis) {
    case kAxisHorz:
      return MoveRectTo(r, position, r.Top);
    case kAxisVert:
      return MoveRectTo(r, r.Left, position);
    default:
      return r;
  }
}

TRect MoveRectHorz(const TRect& r, std::int32_t position) {
  return MoveRectOnAxis(r, kAxisHorz, position);
}

TRect MoveRectVert(const TRect& r, std::int32_t position) {
  return MoveRectOnAxis(r, kAxisVert, position);
}

// Takes just the size of sizeRect; its position is ignored. A width of 5 centred on X = 10 gives
// Left 10 - 2 = 8 and Right 13.
TRect CenterRectAt(const TRect& sizeRect, const TPoint& point) {
  const std::int32_t w = RawWidth(sizeRect);
  const std::int32_t h = RawHeight(sizeRect);
  const std::int32_t left = Sub(point.X, w / 2);
  const std::int32_t top = Sub(point.Y, h / 2);
  return {left, top, Add(left, w), Add(top, h)};
}

TRect InflateRectBy(const TRect& r, std::int32_t dx, std::int32_t dy) {
  return {Sub(r.Left, dx), Sub(r.Top, dy), Add(r.Right, dx), Add(r.Bottom, dy)};
}

// Nothing stops the sides from crossing: {0,0,10,10} shrunk by 6 becomes {6,6,4,4}, whose
// RectWidth is 0 but whose RectExtent is -2.
TRect ShrinkRect(const TRect& r, std::int32_t dx, std::int32_t dy) {
  return {Add(r.Left, dx), Add(r.Top, dy), Sub(r.Right, dx), Sub(r.Bottom, dy)};
}

// A width too large for 32 bits wraps negative and so also reads as 0.
std::int32_t RectWidth(const TRect& r) { return std::max(RawWidth(r), 0); }

std::int32_t RectHeight(const TRect& r) { return std::max(RawHeight(r), 0); }

std::int32_t RectExtent(const TRect& r, int axis) {
  switch (axis) {
    case kAxisHorz:
      return RawWidth(r);
    case kAxisVert:
      return RawHeight(r);
    default:
      return 0;
  }
}

TRect ExtendRect(const TRect& r, std::int32_t dx, std::int32_t dy) {
  return {r.Left, r.Top, Add(r.Right, dx), Add(r.Bottom, dy)};
}

TRect SetRectSize(const TRect& r, const TPoint& size) {
  return {r.Left, r.Top, Add(r.Left, size.X), Add(r.Top, size.Y)};
}

TRect SetRectExtent(const TRect& r, int axis, std::int32_t n) {
  TRect result = r;
  if (axis == kAxisHorz) {
    result.Right = Add(r.Left, n);
  } else if (axis == kAxisVert) {
    result.Bottom = Add(r.Top, n);
  }
  return result;
}

TRect SetRectWidth(const TRect& r, std::int32_t n) { return SetRectExtent(r, kAxisHorz, n); }

TRect SetRectHeight(const TRect& r, std::int32_t n) { return SetRectExtent(r, kAxisVert, n); }

// Adding half the width to Left avoids the sum Left + Right, which could wrap: edges 2000000000
// and 2100000000 correctly give 2050000000.
TPoint RectCenter(const TRect& r) {
  return {Add(r.Left, RawWidth(r) / 2), Add(r.Top, RawHeight(r) / 2)};
}

bool SameRect(const TRect& a, const TRect& b) {
  return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

TRect OrderRectCorners(const TRect& r) {
  return {std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right),
          std::max(r.Top, r.Bottom)};
}

TRect GrowRectByOne(const TRect& r) { return ExtendRect(r, 1, 1); }

// Sharing an edge is not overlap: {0,0,10,10} and {10,0,20,10} give Left 10 and Right 10, which
// fails the strict test.
bool RectsOverlap(const TRect& a, const TRect& b) {
  const TRect i = Intersection(a, b);
  return i.Left < i.Right && i.Top < i.Bottom;
}

bool RectsIntersect(const TRect& a, const TRect& b, TRect& out) {
  if (RectsOverlap(a, b)) {
    // The intersection is complete before out is written, so out may be the same object as a or b.
    out = Intersection(a, b);
    return true;
  }
  out = TRect{};
  return false;
}

// A zero rectangle is not a neutral start for accumulating: {0,0,0,0} with {5,5,9,9} gives
// {0,0,9,9}.
TRect UnionRects(const TRect& a, const TRect& b) {
  return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
          std::max(a.Bottom, b.Bottom)};
}

TRect BoundingRect(const TRect& a, const TRect& b) { return UnionRects(a, b); }

bool RectContainsRect(const TRect& outer, const TRect& inner) {
  return inner.Left >= outer.Left && inner.Top >= outer.Top && inner.Right <= outer.Right &&
         inner.Bottom <= outer.Bottom;
}

TSpan RectSpan(const TRect& r, int axis) {
  switch (axis) {
    case kAxisHorz:
      return {r.Left, r.Right};
    case kAxisVert:
      return {r.Top, r.Bottom};
    default:
      return {0, 0};
  }
}

TSpan RectHorzSpan(const TRect& r) { return RectSpan(r, kAxisHorz); }

TSpan RectVertSpan(const TRect& r) { return RectSpan(r, kAxisVert); }

// The span is stored without ordering, so a reversed span produces a reversed rectangle.
void SetRectSpan(TRect& r, const TSpan& span, int axis) {
  if (axis == kAxisHorz) {
    r.Left = span.X;
    r.Right = span.Y;
  } else if (axis == kAxisVert) {
    r.Top = span.X;
    r.Bottom = span.Y;
  }
}

TRect RectWithSpan(const TRect& r, const TSpan& span, int axis) {
  TRect result = r;
  SetRectSpan(result, span, axis);
  return result;
}

TRect FitRectAspect(const TRect& r, const TPoint& aspect) { return AspectRect(r, aspect, false); }

TRect FillRectAspect(const TRect& r, const TPoint& aspect) { return AspectRect(r, aspect, true); }

// Ordinary overlaps score below 1 and separate rectangles score 1 or more, so an overlap ranks
// nearer than a gap. {0,0,10,10} with {5,0,15,10} gives 1 - 50/100 = 0.5; with {13,14,20,20} the
// gaps 3 and 4 give 5 + 1 = 6. A rectangle inside the other scores 0.
double RectCloseness(const TRect& a, const TRect& b) {
  if (RectsOverlap(a, b)) {
    // The largest overlap their sizes allow: both moved to the origin.
    const std::int64_t best = std::int64_t{std::min(RectWidth(a), RectWidth(b))} *
                              std::min(RectHeight(a), RectHeight(b));
    // Overlapping rectangles have positive sides, so this is reached when a side beyond 32 bits
    // was clamped to 0; it prevents a division by zero.
    if (best == 0) return 1;
    const TRect i = Intersection(a, b);
    const std::int64_t actual = std::int64_t{RectWidth(i)} * RectHeight(i);
    return 1 - static_cast<double>(actual) / static_cast<double>(best);
  }
  // An axis on which the rectangles overlap keeps 0, so the distance then runs along the other
  // axis alone. The sign of a gap vanishes in the squares.
  double dx = 0, dy = 0;
  if (a.Right <= b.Left) {
    dx = static_cast<double>(b.Left) - a.Right;
  } else if (b.Right <= a.Left) {
    dx = static_cast<double>(b.Right) - a.Left;
  }
  if (a.Bottom <= b.Top) {
    dy = static_cast<double>(b.Top) - a.Bottom;
  } else if (b.Bottom <= a.Top) {
    dy = static_cast<double>(b.Bottom) - a.Top;
  }
  return std::sqrt(dx * dx + dy * dy) + 1;
}

}  // namespace kr
