// Value shapes: one byte of flags that says what kind of value an attribute or a source gives,
// and what kinds a functional accepts (its declared shape set). The metadata's structure checks
// and the functionals' declarations use the same bits:
//   bit 7 (128) sfAlways     every attribute, single or array
//   bit 6 (64)  sfArrayElem  an array element
//   bit 5 (32)  sfSingle     a single value (or any value asked by element)
//   bit 4 (16)  sfList       a list (element kind 1 or 2)
//   bit 3 (8)   sfSimple     a simple value, not an interval
//   bit 2 (4)   sfInterval   an interval value
// A value's flags are one of single or list and one of simple or interval.
#pragma once

#include <cstdint>

namespace kr {

inline constexpr std::uint8_t sfAlways = 128;
inline constexpr std::uint8_t sfArrayElem = 64;
inline constexpr std::uint8_t sfSingle = 32;
inline constexpr std::uint8_t sfList = 16;
inline constexpr std::uint8_t sfSimple = 8;
inline constexpr std::uint8_t sfInterval = 4;

// Common shape sets of declarations.
inline constexpr std::uint8_t shSingleAny = 172;  // single, simple or interval
inline constexpr std::uint8_t shSingleSimple = 168;
inline constexpr std::uint8_t shSingleInterval = 164;
inline constexpr std::uint8_t shListAny = 156;
inline constexpr std::uint8_t shListSimple = 152;
inline constexpr std::uint8_t shListInterval = 148;
inline constexpr std::uint8_t shSingleOrListSimple = 184;
inline constexpr std::uint8_t shSingleOrListInterval = 180;
inline constexpr std::uint8_t shSingleOrListAny = 188;
inline constexpr std::uint8_t shAnything = 252;
inline constexpr std::uint8_t shArrayElem = 104;

// True when every flag of `flags` is among `shapes`.
inline bool ShapesAccept(std::uint32_t shapes, std::uint32_t flags) {
  return (flags & shapes) == flags;
}

// The flags a value physics byte gives: list or single by its element kind, interval or simple
// by its complex flag.
std::uint32_t PhysValueFlags(std::uint8_t valPhys);

}  // namespace kr
