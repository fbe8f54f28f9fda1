/*
 * Checks the functions that work on a route: a pointer to 32-bit steps closed by a 0, with a
 * 4-byte header in front of step 0. The tests build a route, change it through a TRoute variable
 * that the call may point at another block, and compare the steps, the capacity and the
 * terminator. A route is freed by the test that made it, while the block from EmptyRoute is shared
 * and must survive FreeRoute.
 */
#include "foundation/cells/route.h"

#include <cstring>
#include <vector>

#include "foundation/base/errors.h"
#include "support/text_print.h"

namespace kr {
namespace {

// Goes by the length and not by the terminator, so zero steps inside a route are kept; nil and
// empty routes both give an empty vector.
std::vector<std::uint32_t> Steps(TConstRoute route) {
  std::vector<std::uint32_t> steps;
  for (int i = 0; i < RouteLength(route); ++i) steps.push_back(RouteStep(route, i));
  return steps;
}

// The capacity is the first 16-bit half of the header, 4 bytes before step 0, so the route must
// not be nil.
int CapacityOf(TConstRoute route) {
  std::uint16_t capacity;
  std::memcpy(&capacity, reinterpret_cast<const std::uint8_t*>(route) - 4, 2);
  return capacity;
}

// Every route keeps its 0 terminator right after its last step.
void ExpectTerminated(TConstRoute route) {
  if (route) {
    EXPECT_EQ(0u, route[RouteLength(route)]);
  }
}

TEST(Route, GrowCapacitySequence) {
  std::vector<int> seen;
  // Each result is fed to the next call: two steps of 4 after the first block of 4, then 16 at a
  // time up to 76, then a quarter, 76 + 19 = 95 and 95 + 23 = 118.
  for (int c = 0, i = 0; i < 9; ++i) seen.push_back(c = RouteGrowCapacity(c));
  EXPECT_EQ((std::vector<int>{4, 8, 12, 28, 44, 60, 76, 95, 118}), seen);
  EXPECT_EQ(80, RouteGrowCapacity(64));
  // A quarter more than 65000 would be 81250, so the growth stops at the maximum.
  EXPECT_EQ(kMaxRouteLength, RouteGrowCapacity(65000));
}

TEST(Route, MemoryImage) {
  TRoute route = RouteFromArray({7, 8});
  const auto* block = reinterpret_cast<const std::uint8_t*>(route) - 4;
  // Capacity 2, length 2, steps 7 and 8 and the terminator, low byte first: 4 + 2 * 4 + 4 = 16
  // bytes.
  const std::uint8_t expected[] = {2, 0, 2, 0, 7, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(expected, block, sizeof expected));
  EXPECT_EQ(16, RouteSize(route));
  FreeRoute(route);
  EXPECT_EQ(nullptr, route);

  TRoute fresh = NewRoute(5);
  EXPECT_EQ(5, CapacityOf(fresh));
  EXPECT_EQ(0, RouteLength(fresh));
  EXPECT_EQ(8, RouteSize(fresh));
  ExpectTerminated(fresh);
  FreeRoute(fresh);
}

TEST(Route, NilReadsAsEmpty) {
  EXPECT_EQ(0, RouteLength(nullptr));
  EXPECT_EQ(0u, RouteLast(nullptr));
  EXPECT_EQ("", RouteToText(nullptr));
  EXPECT_EQ(0, RouteSize(nullptr));
  EXPECT_EQ(nullptr, CopyRoute(nullptr));
  EXPECT_EQ(0, RoutePop(nullptr, 3));
  TRoute nil = nullptr;
  FreeRoute(nil);  // does nothing
}

TEST(Route, AppendReserveAndCopy) {
  TRoute route = NewRoute(0);
  for (std::uint32_t i = 1; i <= 30; ++i) {
    RouteAppend(route, i);
    ExpectTerminated(route);
  }
  EXPECT_EQ(30, RouteLength(route));
  EXPECT_EQ(44, CapacityOf(route));  // grown 4, 8, 12, 28, 44
  EXPECT_EQ(30u, RouteLast(route));
  TRoute copy = CopyRoute(route);
  EXPECT_EQ(30, CapacityOf(copy));  // capacity = length
  EXPECT_TRUE(SameRoute(route, copy));
  RouteReserve(copy, 31);
  EXPECT_EQ(46, CapacityOf(copy));  // 30 + 16
  EXPECT_TRUE(SameRoute(route, copy));
  FreeRoute(copy);
  FreeRoute(route);
}

TEST(Route, SetLength) {
  TRoute zeros = RouteSetLength(nullptr, 3);
  EXPECT_EQ((std::vector<std::uint32_t>{0, 0, 0}), Steps(zeros));
  ExpectTerminated(zeros);
  FreeRoute(zeros);
  TRoute route = RouteFromArray({5, 6, 7});
  route = RouteSetLength(route, 1);
  EXPECT_EQ((std::vector<std::uint32_t>{5}), Steps(route));
  ExpectTerminated(route);
  // The places of the old 6 and 7 must read as 0 when the route grows over them again.
  route = RouteSetLength(route, 4);
  EXPECT_EQ((std::vector<std::uint32_t>{5, 0, 0, 0}), Steps(route));
  ExpectTerminated(route);
  FreeRoute(route);
}

TEST(Route, PopSetLastAndTail) {
  TRoute route = RouteFromArray({1, 2});
  EXPECT_EQ(0, RoutePop(route, 5));
  EXPECT_EQ(0, RouteLength(route));
  ExpectTerminated(route);
  FreeRoute(route);

  route = RouteFromArray({4, 9});
  // A last step of 0 would be the terminator, so setting it drops the step, while the 3 below
  // replaces it.
  RouteSetLast(route, 0);
  EXPECT_EQ((std::vector<std::uint32_t>{4}), Steps(route));
  RouteSetLast(route, 3);
  EXPECT_EQ((std::vector<std::uint32_t>{3}), Steps(route));
  FreeRoute(route);
  route = RouteFromArray({4, 9});
  RouteSetLast(route, 3);
  EXPECT_EQ((std::vector<std::uint32_t>{4, 3}), Steps(route));
  FreeRoute(route);
  TRoute empty = NewRoute(2);
  RouteSetLast(empty, 5);  // an empty route stays unchanged
  EXPECT_EQ(0, RouteLength(empty));
  FreeRoute(empty);

  route = RouteFromArray({1, 2, 3});
  struct Case {
    int index;
    std::vector<std::uint32_t> steps;
  } cases[] = {{0, {1, 2, 3}}, {1, {2, 3}}, {3, {}}, {9, {}}};
  for (const auto& c : cases) {
    TRoute tail = RouteTail(route, c.index);
    EXPECT_EQ(c.steps, Steps(tail)) << c.index;
    ExpectTerminated(tail);
    FreeRoute(tail);
  }
  FreeRoute(route);
}

TEST(Route, Concat) {
  TRoute other = RouteFromArray({3, 4});
  TRoute nil = nullptr;
  RouteConcat(nil, other);
  EXPECT_EQ((std::vector<std::uint32_t>{3, 4}), Steps(nil));
  EXPECT_NE(other, nil);
  TRoute route = RouteFromArray({1, 2});
  RouteConcat(route, other);
  EXPECT_EQ((std::vector<std::uint32_t>{1, 2, 3, 4}), Steps(route));
  ExpectTerminated(route);
  // Source and target are one block here, so the call must copy the four old steps even though the
  // block may move and its length changes.
  RouteConcat(route, route);  // with itself
  EXPECT_EQ((std::vector<std::uint32_t>{1, 2, 3, 4, 1, 2, 3, 4}), Steps(route));
  FreeRoute(route);
  FreeRoute(nil);
  FreeRoute(other);
}

TEST(Route, TextAndComparison) {
  TRoute a = RouteFromArray({1, 2, 3});
  TRoute b = RouteFromArray({1, 2, 3});
  TRoute big = RouteFromArray({4294967295u});
  TRoute prefix = RouteFromArray({1, 2});
  TRoute empty = NewRoute(0);
  EXPECT_EQ("1.2.3", RouteToText(a));
  // Steps are printed as signed 32-bit numbers, so 4294967295 comes out as -1.
  EXPECT_EQ("-1", RouteToText(big));
  EXPECT_EQ("", RouteToText(empty));
  EXPECT_TRUE(SameRoute(nullptr, nullptr));
  // Nil and an empty route both have length 0 but are not the same route.
  EXPECT_FALSE(SameRoute(nullptr, empty));
  EXPECT_TRUE(SameRoute(a, b));
  EXPECT_FALSE(SameRoute(a, prefix));
  EXPECT_TRUE(RouteStartsWith(prefix, a));
  EXPECT_TRUE(RouteStartsWith(empty, a));
  EXPECT_TRUE(RouteStartsWith(a, b));
  EXPECT_FALSE(RouteStartsWith(a, prefix));
  EXPECT_FALSE(RouteStartsWith(big, a));
  for (TRoute* r : {&a, &b, &big, &prefix, &empty}) FreeRoute(*r);
}

TEST(Route, SharedEmptyRouteIsNeverGrownOrFreed) {
  TRoute shared = EmptyRoute();
  EXPECT_EQ(0, RouteLength(shared));
  EXPECT_EQ(shared, EmptyRoute());
  TRoute grown = EmptyRoute();
  RouteAppend(grown, 5);  // gets a block of its own
  EXPECT_NE(shared, grown);
  EXPECT_EQ(0, RouteLength(EmptyRoute()));
  ExpectTerminated(EmptyRoute());
  FreeRoute(grown);
  TRoute alias = EmptyRoute();
  // On the shared block FreeRoute only clears the variable; releasing the block would break every
  // later EmptyRoute call.
  FreeRoute(alias);
  EXPECT_EQ(nullptr, alias);
  EXPECT_EQ(0, RouteLength(EmptyRoute()));
  TRoute same = RouteSetLength(EmptyRoute(), 0);
  EXPECT_EQ(EmptyRoute(), same);
}

TEST(Route, LengthIsLimited) {
  TRoute route = RouteSetLength(nullptr, kMaxRouteLength);
  EXPECT_EQ(kMaxRouteLength, RouteLength(route));
  // The refused append must leave the route as it was, still readable and fit to be freed.
  EXPECT_THROW_MSG(RouteAppend(route, 1), EKRException, "Длина пути превышает 65535 шагов");
  EXPECT_EQ(kMaxRouteLength, RouteLength(route));
  EXPECT_THROW_MSG(RouteConcat(route, route), EKRException, "Длина пути превышает 65535 шагов");
  FreeRoute(route);
  // 70000 does not fit the 16-bit capacity and would wrap to 4464 if it were not refused.
  EXPECT_THROW_MSG(NewRoute(70000), EKRException, "Длина пути превышает 65535 шагов");
}

}  // namespace
}  // namespace kr
