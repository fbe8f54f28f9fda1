/*
 * Builds, grows, edits and compares step arrays that are handed around as a pointer to their first
 * step, with capacity and length stored just before it. New blocks come from Allocate; growth goes
 * through RouteReserve, which may move the block, so callers must go on with the pointer it
 * leaves. Edits that change the length also write the terminator behind the last step. The shared
 * empty route is a static block recognised by its address, which keeps it from being reallocated
 * or freed.
 */
#include "foundation/cells/route.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/base/byte_coding.h"
#include "foundation/base/errors.h"

namespace kr {

namespace {

// The shared empty route: capacity 0, length 0, the terminator.
std::uint32_t gEmptyRouteBlock[2] = {0, 0};

std::uint8_t* BlockOf(TConstRoute route) {
  return reinterpret_cast<std::uint8_t*>(const_cast<std::uint32_t*>(route)) - 4;
}

int Capacity(TConstRoute route) {
  return LoadLE16(BlockOf(route));
}

void SetWords(TRoute route, int capacity, int length) {
  StoreLE16(BlockOf(route), static_cast<std::uint16_t>(capacity));
  StoreLE16(BlockOf(route) + 2, static_cast<std::uint16_t>(length));
}

void SetLengthWord(TRoute route, int length) {
  StoreLE16(BlockOf(route) + 2, static_cast<std::uint16_t>(length));
}

void PutStep(TRoute route, int index, std::uint32_t step) {
  StoreLE32(reinterpret_cast<std::uint8_t*>(route) + 4 * static_cast<size_t>(index), step);
}

bool IsShared(TConstRoute route) { return route == &gEmptyRouteBlock[1]; }

[[noreturn]] void RaiseTooLong() { RaiseError("Длина пути превышает 65535 шагов"); }

TRoute Allocate(int capacity) {
  if (capacity < 0 || capacity > kMaxRouteLength) RaiseTooLong();
  // The 8 extra bytes are the two 16-bit words in front and the terminator slot behind: capacity 3
  // takes 20 bytes.
  void* block = std::malloc(static_cast<size_t>(capacity) * 4 + 8);
  if (!block) throw std::bad_alloc();
  TRoute route = reinterpret_cast<TRoute>(static_cast<std::uint8_t*>(block) + 4);
  SetWords(route, capacity, 0);
  PutStep(route, 0, 0);
  return route;
}

}  // namespace

// Starting from 0 the capacities run 4, 8, 12, 28, 44, 60, 76, 95.
int RouteGrowCapacity(int capacity) {
  int next;
  if (capacity < 9) {
    next = capacity + 4;
  } else if (capacity <= 64) {
    next = capacity + 16;
  } else {
    next = capacity + capacity / 4;
  }
  // The cap keeps the result within the 16-bit capacity word. The growing loop in RouteReserve
  // still ends, because counts above the same limit are refused before it.
  return next > kMaxRouteLength ? kMaxRouteLength : next;
}

TRoute NewRoute(int capacity) { return Allocate(capacity); }

void RouteReserve(TRoute& route, int count) {
  if (count > kMaxRouteLength) RaiseTooLong();
  if (!route) {
    route = Allocate(count < 0 ? 0 : count);
    return;
  }
  int capacity = Capacity(route);
  // A count of 0 leaves the shared route in place; a larger count must replace it with a block of
  // its own.
  if (capacity >= count && (!IsShared(route) || count <= 0)) return;
  while (capacity < count) capacity = RouteGrowCapacity(capacity);
  const int length = RouteLength(route);
  // The static block did not come from malloc and must not reach realloc. Its length is 0, so
  // there are no steps to carry over.
  if (IsShared(route)) {
    route = Allocate(capacity);
    return;
  }
  // When realloc fails the old block stays valid and route still points to it.
  void* block = std::realloc(BlockOf(route), static_cast<size_t>(capacity) * 4 + 8);
  if (!block) throw std::bad_alloc();
  route = reinterpret_cast<TRoute>(static_cast<std::uint8_t*>(block) + 4);
  SetWords(route, capacity, length);
}

void FreeRoute(TRoute& route) {
  TRoute old = route;
  route = nullptr;
  if (old && !IsShared(old)) std::free(BlockOf(old));
}

TRoute RouteFromArray(std::span<const std::uint32_t> steps) {
  if (steps.size() > static_cast<size_t>(kMaxRouteLength)) RaiseTooLong();
  const int length = static_cast<int>(steps.size());
  TRoute route = Allocate(length);
  for (int i = 0; i < length; ++i) PutStep(route, i, steps[static_cast<size_t>(i)]);
  SetWords(route, length, length);
  PutStep(route, length, 0);
  return route;
}

TRoute RouteFromArray(std::initializer_list<std::uint32_t> steps) {
  return RouteFromArray(std::span<const std::uint32_t>(steps.begin(), steps.size()));
}

TRoute CopyRoute(TConstRoute route) {
  if (!route) return nullptr;
  const int length = RouteLength(route);
  TRoute copy = Allocate(length);
  // The 4 bytes beyond the steps bring the terminator along.
  std::memcpy(copy, route, static_cast<size_t>(length) * 4 + 4);
  SetWords(copy, length, length);
  return copy;
}

TRoute RouteSetLength(TRoute route, int count) {
  if (count < 0) count = 0;
  if (!route) {
    route = Allocate(count);
  } else {
    RouteReserve(route, count);
  }
  const int length = RouteLength(route);
  if (count == length && length == 0) return route;  // nothing to write (the shared route stays)
  // Slots past the old length may hold leftovers: RoutePop cutting 1.2.3 to one step clears only
  // the second slot, and the 3 stays in the third.
  for (int i = length; i < count; ++i) PutStep(route, i, 0);
  SetLengthWord(route, count);
  PutStep(route, count, 0);
  return route;
}

void RouteAppend(TRoute& route, std::uint32_t step) {
  const int length = RouteLength(route);
  // At 65535 steps this raises before anything is written, so the route stays as it was.
  RouteReserve(route, length + 1);
  PutStep(route, length, step);
  PutStep(route, length + 1, 0);
  SetLengthWord(route, length + 1);
}

void RouteConcat(TRoute& route, TConstRoute other) {
  if (!route) {
    route = CopyRoute(other);
    return;
  }
  const int length = RouteLength(route);
  const int extra = RouteLength(other);
  if (extra == 0) return;
  if (length + extra > kMaxRouteLength) RaiseTooLong();
  // Compared before RouteReserve can change route. Appending 1.2 to itself copies slots 0 and 1 to
  // slots 2 and 3, giving 1.2.1.2.
  const bool self = other == route;
  RouteReserve(route, length + extra);
  if (self) other = route;  // the block may have moved
  std::memmove(reinterpret_cast<std::uint8_t*>(route) + 4 * static_cast<size_t>(length), other,
               static_cast<size_t>(extra) * 4);
  PutStep(route, length + extra, 0);
  SetLengthWord(route, length + extra);
}

int RoutePop(TRoute route, int count) {
  const int length = RouteLength(route);
  // Leaving early on length 0 also keeps nil and the shared empty block from being written to.
  if (length == 0 || count <= 0) return length;
  const int left = count >= length ? 0 : length - count;
  PutStep(route, left, 0);
  SetLengthWord(route, left);
  return left;
}

void RouteSetLast(TRoute route, std::uint32_t step) {
  const int length = RouteLength(route);
  if (length == 0) return;
  if (step == 0) {
    RoutePop(route, 1);
  } else {
    PutStep(route, length - 1, step);
  }
}

std::uint32_t RouteLast(TConstRoute route) {
  const int length = RouteLength(route);
  return length == 0 ? 0 : RouteStep(route, length - 1);
}

std::string RouteToText(TConstRoute route) {
  std::string text;
  const int length = RouteLength(route);
  for (int i = 0; i < length; ++i) {
    if (i) text += '.';
    // Steps from 2^31 up print as negative numbers: 4294967295 gives -1.
    text += std::to_string(static_cast<std::int32_t>(RouteStep(route, i)));
  }
  return text;
}

bool SameRoute(TConstRoute a, TConstRoute b) {
  // Nil and an empty route count as different here, while RouteStartsWith treats a nil prefix as
  // an empty one.
  if (!a || !b) return a == b;
  const int length = RouteLength(a);
  if (length != RouteLength(b)) return false;
  return std::memcmp(a, b, static_cast<size_t>(length) * 4) == 0;
}

bool RouteStartsWith(TConstRoute prefix, TConstRoute route) {
  const int length = RouteLength(prefix);
  if (length > RouteLength(route)) return false;
  return length == 0 || std::memcmp(prefix, route, static_cast<size_t>(length) * 4) == 0;
}

int RouteSize(TConstRoute route) { return route ? (RouteLength(route) + 2) * 4 : 0; }

TRoute RouteTail(TConstRoute route, int index) {
  const int length = RouteLength(route);
  if (index < 0) index = 0;
  // For 1.2.3, index 1 gives count 2 and the tail 2.3. An index at or past the end gives a new
  // empty block rather than the shared one.
  const int count = index >= length ? 0 : length - index;
  TRoute tail = Allocate(count);
  if (count) std::memcpy(tail, reinterpret_cast<const std::uint8_t*>(route) + 4 * static_cast<size_t>(index), static_cast<size_t>(count) * 4);
  SetWords(tail, count, count);
  PutStep(tail, count, 0);
  return tail;
}

TRoute EmptyRoute() { return &gEmptyRouteBlock[1]; }

}  // namespace kr
