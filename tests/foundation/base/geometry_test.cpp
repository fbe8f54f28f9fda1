/*
 * These tests fix the integer rules of the point, span and rectangle functions: rounding, reversed
 * corners, touching edges, unknown axes and overflow. Most functions take their records by value
 * or const reference and return a new one, so the cases compare whole results. Axis 0 is
 * horizontal and axis 1 vertical throughout. Coordinates grow to the right and downwards, and the
 * right and bottom edges are not part of a rectangle, so its width is Right - Left.
 */
#include "foundation/base/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <ostream>

namespace kr {

// Comparison and readable failures for the records; internal to this file, found by ADL.
static void PrintTo(const TRect& r, std::ostream* os) {
  *os << "(" << r.Left << ", " << r.Top << ", " << r.Right << ", " << r.Bottom << ")";
}
// Argument-dependent lookup searches the namespace of the record's type, so these helpers must be
// in kr itself. Inside the unnamed namespace below, the test library would not find them.
static void PrintTo(const TPoint& p, std::ostream* os) { *os << "(" << p.X << ", " << p.Y << ")"; }
static bool operator==(const TRect& a, const TRect& b) { return SameRect(a, b); }
static bool operator==(const TPoint& a, const TPoint& b) { return SamePoint(a, b); }

namespace {

TEST(Points, AngleIsMeasuredClockwiseFromUp) {
  struct Case {
    TPoint to;
    double angle;
  } cases[] = {
      {{0, -10}, 0},
      {{10, 0}, std::numbers::pi / 2},
      {{0, 10}, std::numbers::pi},
      {{-10, 0}, -std::numbers::pi / 2},
      {{10, -10}, std::numbers::pi / 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.to));
    // Y grows downwards, so (0, -10) is straight up and gives 0, and the angle rises towards the
    // right. The left side comes out negative, -π/2 instead of 3π/2, while straight down is +π.
    EXPECT_DOUBLE_EQ(c.angle, PointAngle({0, 0}, c.to));
  }
  // The steps are 3 across and 4 down, so the distance is exactly 5.
  EXPECT_DOUBLE_EQ(5, PointDistance({1, 1}, {4, 5}));
  EXPECT_EQ((TPoint{3, 8}), OffsetPointBoth(PointOf(1, 6), 2));
}

TEST(Spans, OrderedBeforeTheyAreCompared) {
  EXPECT_EQ((TSpan{2, 5}), OrderSpan(MakeSpan(5, 2)));
  EXPECT_EQ(3, SpanLength({5, 2}));
  // {15, 5} is put in order as 5 to 15 before the comparison. Compared as given, its start of 15
  // would lie past the other's end of 10 and the overlap would be missed.
  EXPECT_TRUE(SpansOverlap({0, 10}, {15, 5}));
  EXPECT_FALSE(SpansOverlap({0, 10}, {10, 20}));  // touching ends do not overlap
  EXPECT_EQ((TSpan{5, 10}), IntersectSpans({10, 0}, {15, 5}));
  // The result runs from the larger start, 10, to the smaller end, 5. Callers can tell spans that
  // are apart by an end below the start, so this result must not be put in order.
  EXPECT_EQ((TSpan{10, 5}), IntersectSpans({0, 5}, {10, 20}));  // apart: reversed
}

TEST(Rects, MovingAndResizing) {
  const TRect r{10, 20, 40, 60};  // 30 x 40
  EXPECT_EQ((TRect{1, 2, 31, 42}), MoveRectTo(r, 1, 2));
  // Only the left top corner of the target counts; its size is ignored. The 30 x 40 size is kept:
  // -5 + 30 = 25 and -6 + 40 = 34.
  EXPECT_EQ((TRect{-5, -6, 25, 34}), MoveRectToRect(r, {-5, -6, 0, 0}));
  EXPECT_EQ((TRect{0, 20, 30, 60}), MoveRectOnAxis(r, 0, 0));
  EXPECT_EQ((TRect{10, 0, 40, 40}), MoveRectOnAxis(r, 1, 0));
  // An axis other than 0 and 1 gives the rectangle back unchanged. SetRectExtent and RectWithSpan
  // keep the same rule.
  EXPECT_EQ(r, MoveRectOnAxis(r, 2, 0));
  EXPECT_EQ((TRect{7, 20, 37, 60}), MoveRectHorz(r, 7));
  EXPECT_EQ((TRect{10, 7, 40, 47}), MoveRectVert(r, 7));
  EXPECT_EQ((TRect{3, 4, 8, 10}), RectFromOriginSize({3, 4}, {5, 6}));
  // Inflating moves all four edges, so the width grows by twice the amount, from 30 to 34.
  // ExtendRect below moves just the right and bottom edges and adds the amount once.
  EXPECT_EQ((TRect{8, 17, 42, 63}), InflateRectBy(r, 2, 3));
  EXPECT_EQ((TRect{12, 23, 38, 57}), ShrinkRect(r, 2, 3));
  EXPECT_EQ((TRect{10, 20, 42, 63}), ExtendRect(r, 2, 3));
  EXPECT_EQ((TRect{10, 20, 15, 26}), SetRectSize(r, {5, 6}));
  EXPECT_EQ((TRect{10, 20, 15, 60}), SetRectExtent(r, 0, 5));
  EXPECT_EQ((TRect{10, 20, 40, 25}), SetRectExtent(r, 1, 5));
  EXPECT_EQ(r, SetRectExtent(r, 7, 5));
  EXPECT_EQ((TRect{10, 20, 11, 60}), SetRectWidth(r, 1));
  EXPECT_EQ((TRect{10, 20, 40, 21}), SetRectHeight(r, 1));
  EXPECT_EQ((TRect{10, 20, 41, 61}), GrowRectByOne(r));
  // Each axis is put in order separately: the horizontal pair 10, 0 is swapped while the vertical
  // pair 20, 5 is swapped on its own.
  EXPECT_EQ((TRect{0, 5, 10, 20}), OrderRectCorners({10, 20, 0, 5}));
}

TEST(Rects, CentresRoundHalvesTowardZero) {
  EXPECT_EQ((TPoint{5, 3}), RectCenter({0, 0, 11, 7}));
  // Half the size is what gets rounded, not the centre: 11 ÷ 2 gives 5, and -11 + 5 = -6, although
  // the exact middle is -5.5. Halving the sum of the edges would give -5 here.
  EXPECT_EQ((TPoint{-6, -4}), RectCenter({-11, -7, 0, 0}));
  // The size 11 x 7 is kept and its halves 5 and 3 are taken off the point, giving the left top
  // corner 45, 47. The odd pixel falls to the right and bottom.
  EXPECT_EQ((TRect{45, 47, 56, 54}), CenterRectAt({100, 100, 111, 107}, {50, 50}));
}

TEST(Rects, ReversedCornersGiveNoWidthButANegativeExtent) {
  const TRect reversed{10, 10, 5, 4};
  EXPECT_EQ(0, RectWidth(reversed));
  EXPECT_EQ(0, RectHeight(reversed));
  // RectExtent is the plain difference 5 - 10, while RectWidth cuts the same difference off at 0.
  // The two are not interchangeable for reversed corners.
  EXPECT_EQ(-5, RectExtent(reversed, 0));
  EXPECT_EQ(-6, RectExtent(reversed, 1));
  EXPECT_EQ(0, RectExtent(reversed, 2));
}

TEST(Rects, OverlapIntersectionAndUnion) {
  const TRect a{0, 0, 10, 10};
  struct Case {
    TRect b;
    bool overlap;
    TRect intersection;
  } cases[] = {
      {{5, 5, 15, 15}, true, {5, 5, 10, 10}},
      {{2, 2, 4, 4}, true, {2, 2, 4, 4}},
      {{10, 0, 20, 10}, false, {}},  // touching edges
      {{20, 20, 30, 30}, false, {}},
      {{5, 5, 5, 8}, false, {}},  // no width
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.b));
    EXPECT_EQ(c.overlap, RectsOverlap(a, c.b));
    // The starting value is neither a real result nor the zero rectangle. When there is no
    // overlap, the call must therefore clear the output itself.
    TRect out{1, 1, 1, 1};
    EXPECT_EQ(c.overlap, RectsIntersect(a, c.b, out));
    EXPECT_EQ(c.intersection, out);
  }
  // An empty rectangle is not skipped: it pulls the union to the origin.
  EXPECT_EQ((TRect{0, 0, 10, 10}), UnionRects({0, 0, 0, 0}, {5, 5, 10, 10}));
  // Each edge is the outermost of the two: left -1 and bottom 12 come from the first rectangle,
  // top 0 and right 10 from the second.
  EXPECT_EQ((TRect{-1, 0, 10, 12}), BoundingRect({-1, 3, 4, 12}, {5, 0, 10, 10}));
  // Shared edges count as inside, so a rectangle contains itself. This differs from the overlap
  // test, where touching edges do not count.
  EXPECT_TRUE(RectContainsRect(a, a));
  EXPECT_TRUE(RectContainsRect(a, {2, 2, 10, 4}));
  EXPECT_FALSE(RectContainsRect(a, {2, 2, 11, 4}));
  EXPECT_FALSE(RectContainsRect(a, {-1, 2, 4, 4}));
}

TEST(Rects, SpansOfAnAxis) {
  const TRect r{1, 2, 3, 4};
  EXPECT_EQ((TSpan{1, 3}), RectSpan(r, 0));
  EXPECT_EQ((TSpan{2, 4}), RectSpan(r, 1));
  EXPECT_EQ((TSpan{0, 0}), RectSpan(r, 2));
  EXPECT_EQ((TSpan{1, 3}), RectHorzSpan(r));
  EXPECT_EQ((TSpan{2, 4}), RectVertSpan(r));
  EXPECT_EQ((TRect{7, 2, 9, 4}), RectWithSpan(r, {7, 9}, 0));
  EXPECT_EQ((TRect{1, 7, 3, 9}), RectWithSpan(r, {7, 9}, 1));
  EXPECT_EQ(r, RectWithSpan(r, {7, 9}, 5));
  TRect changed = r;
  // The span is stored as given, without ordering, so Top ends up above Bottom in value. This
  // function changes its argument in place, unlike RectWithSpan.
  SetRectSpan(changed, {-1, -2}, 1);
  EXPECT_EQ((TRect{1, -1, 3, -2}), changed);
}

TEST(Rects, FitAndFillAnAspect) {
  struct Case {
    TRect r;
    TPoint aspect;
    TRect fit, fill;
  } cases[] = {
      {{0, 0, 100, 50}, {1, 1}, {25, 0, 75, 50}, {0, -25, 100, 75}},
      {{10, 10, 110, 60}, {2, 1}, {10, 10, 110, 60}, {10, 10, 110, 60}},
      // 2.5 rounds to the even 2; the offset (5 − 2) ÷ 2 is taken toward zero.
      {{0, 0, 5, 5}, {1, 2}, {1, 0, 3, 5}, {0, -2, 5, 8}},
      // A negative offset is also taken toward zero: (51 − 100) ÷ 2 = −24.
      {{0, 0, 100, 51}, {1, 1}, {24, 0, 75, 51}, {0, -24, 100, 76}},
      // Reversed corners count as no size.
      {{10, 10, 0, 0}, {1, 1}, {10, 10, 10, 10}, {10, 10, 10, 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.r) + " " + testing::PrintToString(c.aspect));
    // Fit keeps the result within the rectangle and fill covers it. For 100 x 50 and 1:1, fit
    // gives 50 x 50, moved in by (100 - 50) ÷ 2 = 25, and fill gives 100 x 100, moved up by (50 -
    // 100) ÷ 2 = -25.
    EXPECT_EQ(c.fit, FitRectAspect(c.r, c.aspect));
    EXPECT_EQ(c.fill, FillRectAspect(c.r, c.aspect));
  }
}

TEST(Rects, AnAspectWithoutSizeLeavesTheRectangle) {
  const TRect r{0, 0, 100, 50};
  // One side of 0 or less is enough to make the aspect unusable. Returning the rectangle as it was
  // avoids a division by zero and a mirrored result.
  for (TPoint aspect : {TPoint{0, 1}, TPoint{1, 0}, TPoint{0, 0}, TPoint{-1, 2}}) {
    SCOPED_TRACE(testing::PrintToString(aspect));
    EXPECT_EQ(r, FitRectAspect(r, aspect));
    EXPECT_EQ(r, FillRectAspect(r, aspect));
  }
}

TEST(Rects, Closeness) {
  const TRect a{0, 0, 10, 10};
  struct Case {
    TRect b;
    double closeness;
  } cases[] = {
      {{0, 0, 10, 10}, 0},
      {{5, 0, 15, 10}, 0.5},
      {{2, 2, 4, 4}, 0},         // as much overlap as the sizes allow
      {{20, 0, 30, 10}, 11},     // 10 apart to the right
      {{-20, 0, -10, 10}, 11},   // 10 apart to the left
      {{13, 14, 20, 20}, 6},     // a 3, 4, 5 triangle apart
      {{0, -15, 10, -5}, 6},     // 5 apart above
      {{10, 0, 20, 10}, 1},      // touching
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.b));
    // Less is closer. With an overlap the result is 1 minus the share of the possible overlap: 5 x
    // 10 of 100 gives 0.5. Without one it is the gap plus 1, so 10 apart gives 11 and touching
    // gives 1. The two ranges therefore never mix.
    EXPECT_DOUBLE_EQ(c.closeness, RectCloseness(a, c.b));
  }
}

TEST(Rects, CoordinatesAtTheLimitsWrapInsteadOfTrapping) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  // Signed overflow is undefined in C++, so the sums have to be made in a type where wrapping is
  // defined. Here kMin - 1 becomes kMax on the left, and kMax + 1 becomes kMin on the right.
  EXPECT_EQ((TRect{kMax, kMin, kMin, kMax}), InflateRectBy({kMin, kMax, kMax, kMin}, 1, -1));
  EXPECT_EQ(0, RectWidth({kMin, 0, kMax, 0}));  // the wrapped width is −1
  EXPECT_EQ((TRect{kMax, 0, kMin, 1}), MoveRectTo({0, 0, 1, 1}, kMax, 0));
  const TRect huge{0, 0, kMax, 1};
  // Filling 1:1 turns the height of 1 into 2147483647, with a top far below zero. The edges still
  // fit 32 bits, and the width must come through the scaling unchanged.
  EXPECT_EQ(kMax, RectWidth(FillRectAspect(huge, {1, 1})));
}

}  // namespace
}  // namespace kr
