// Routes: paths of unsigned 32-bit steps that address cells inside cell trees (each step a
// 1-based child number) and keep the record maker's current place.
//
// A route is a pointer to its first step inside one block:
//
//   route - 4   u16  capacity (steps the block can hold)
//   route - 2   u16  length (steps held)
//   route + 0   length x u32 steps, each non-zero
//   route + 4 * length   u32 0, the terminator
//
// The block holds capacity + 1 step slots after its two words, so a full route still has room for
// its terminator. A nil route reads as the empty route. Routes taken from ROUTE cells may lie at
// any byte address, so steps are best read through RouteStep rather than by indexing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string>

#include "foundation/base/byte_coding.h"

namespace kr {

using TRoute = std::uint32_t*;
using TConstRoute = const std::uint32_t*;

// The length and capacity words limit a route to this many steps.
constexpr int kMaxRouteLength = 65535;

// The capacity that follows the given one: +4 below 9, +16 from 9 to 64, a quarter above 64.
int RouteGrowCapacity(int capacity);

// A new block of the given capacity, length 0, terminator written.
TRoute NewRoute(int capacity);

// Grows the capacity (by RouteGrowCapacity steps) until it holds count steps; the route may move.
void RouteReserve(TRoute& route, int count);

// Frees the block and sets the variable to nil; nil and the shared empty route free nothing.
void FreeRoute(TRoute& route);

TRoute RouteFromArray(std::span<const std::uint32_t> steps);
TRoute RouteFromArray(std::initializer_list<std::uint32_t> steps);

// A new route of capacity = length holding the same steps; nil gives nil.
TRoute CopyRoute(TConstRoute route);

inline int RouteLength(TConstRoute route) {
  if (!route) return 0;
  return LoadLE16(reinterpret_cast<const std::uint8_t*>(route) - 2);
}

// The step at a 0-based index (no range check beyond the terminator; callers stay below the
// length). Safe at any alignment.
inline std::uint32_t RouteStep(TConstRoute route, int index) {
  return LoadLE32(reinterpret_cast<const std::uint8_t*>(route) + 4 * static_cast<std::size_t>(index));
}

// Sets the length: nil gives a new route; added steps are 0. Returns the (possibly moved) route.
TRoute RouteSetLength(TRoute route, int count);

void RouteAppend(TRoute& route, std::uint32_t step);

// Appends the steps of other; a nil variable receives a copy of other.
void RouteConcat(TRoute& route, TConstRoute other);

// Removes up to count steps from the end; returns the new length.
int RoutePop(TRoute route, int count);

// Replaces the last step; a 0 step removes the last step instead; an empty route stays unchanged.
void RouteSetLast(TRoute route, std::uint32_t step);

// The last step, 0 for an empty or nil route.
std::uint32_t RouteLast(TConstRoute route);

// Steps in signed decimal joined by ".", as in 1.2.3; empty for nil or empty.
std::string RouteToText(TConstRoute route);

// True when both are nil, or both are not nil and hold the same steps.
bool SameRoute(TConstRoute a, TConstRoute b);

// True when every step of prefix equals the step at the same place of route.
bool RouteStartsWith(TConstRoute prefix, TConstRoute route);

// (length + 2) x 4: the bytes from the capacity word through the terminator; 0 for nil.
int RouteSize(TConstRoute route);

// A new route holding the steps from the 0-based index to the end.
TRoute RouteTail(TConstRoute route, int index);

// The shared empty route, alive for the whole process; it is never grown or freed (operations
// that would grow it give a new block instead).
TRoute EmptyRoute();

}  // namespace kr
