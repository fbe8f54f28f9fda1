// Small services that live beside the geometry: the Boolean reading of a text, a test of an
// integer against an array, and the socket start with its fixed-size socket set.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kr {

// The text lowercased and trimmed: "true", "yes", "y", "1" give true; "false", "no", "n", "0"
// give false; anything else raises "константа не распознана".
bool TextToBool(std::string_view text);

// True when one element equals the value.
bool IntInArray(std::int32_t value, std::span<const std::int32_t> array);

template <class T>
void SwapPointers(T*& a, T*& b) noexcept {
  T* const t = a;
  a = b;
  b = t;
}

// The sockets start. Sockets on this system need no start and no cleanup, so the call does
// nothing however often it is made; transports call it where they always did.
void InitWinSock();

// A socket set of at most 64 sockets (the shape the transports keep their sockets in).
using TSocket = int;
constexpr std::uint32_t kFDSetSize = 64;
struct TFDSet {
  std::uint32_t fd_count = 0;
  TSocket fd_array[kFDSetSize] = {};
};

// Adds the socket unless the set already holds 64 sockets / empties the set. The names are put in
// parentheses because <sys/select.h> defines FD_SET and FD_ZERO as macros; callers that may see
// those macros write `(kr::FD_SET)(socket, set)`.
void(FD_SET)(TSocket socket, TFDSet& set);
void(FD_ZERO)(TFDSet& set);

}  // namespace kr
