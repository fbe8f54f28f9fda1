// The phases of a change wave and the rules that depend on them: which value (old, new or none)
// a socket sees of a pending change, whether a change changed anything, and the value-shape flags
// that outgoing functionals describe their results with.
#pragma once

#include <cstdint>
#include <string>

#include "storage/base/atom_value_base.h"

namespace kr {

// A value is being unset or set, or reset; the Nil phases unset and reset a value that is nil.
enum TWavePhase : std::uint8_t {
  wpUnset = 0,
  wpResetNil = 1,
  wpSet = 2,
  wpUnsetNil = 3,
  wpReset = 4
};

// "wpUnset" ... "wpReset"; a phase above 4 raises "CASE OUT OF RANGE: Phase".
std::string WavePhaseName(std::uint8_t phase);

// The phase an unset/reset impulse keeps: wpResetNil becomes wpReset, wpUnsetNil wpUnset, the
// others stay.
TWavePhase UREventPhase(TWavePhase phase);

// Which value of a pending change a socket sees.
enum TSocketValueCode : std::uint8_t { svcNone = 0, svcOld = 1, svcNew = 2 };

// The value a socket sees in the phase: param tells a parameter or transport socket, passed that
// the wave has already reached it. A phase above 4 raises "CASE OUT OF RANGE: Phase".
TSocketValueCode SocketValueCode(std::uint8_t phase, bool param, bool passed);
// Whether the socket counts the value as absent. For the primary attribute of its type: in
// wpResetNil when param and passed, in wpSet never, in wpUnsetNil when param and not passed,
// otherwise when the code is none. For other attributes: when the code is none in wpUnset, wpSet
// and wpReset; the Nil phases (and a phase above 4) raise "CASE OUT OF RANGE: Phase".
bool SocketValueAbsent(std::uint8_t phase, bool param, bool passed, bool primary,
                       TSocketValueCode code);

// Whether a change from old to new changed anything (nil for no value): two nils are the same; a
// nil and an unset value are the same; otherwise values that compare unequal differ, and equal
// ones differ only when exactly one of them is unset.
bool AtomValuesDiffer(const TAtomValue* oldValue, const TAtomValue* newValue);

// Value-shape flags.
inline constexpr std::uint8_t vkfInterval = 4;
inline constexpr std::uint8_t vkfSimple = 8;
inline constexpr std::uint8_t vkfList = 16;
inline constexpr std::uint8_t vkfSingle = 32;
// Set for every shape, arrays or not: it tells nothing about the array bit, and consumers that
// test masks with AllBitsSet count on it being there.
inline constexpr std::uint8_t vkfAlways = 128;

// The flags of an attribute's shape byte: list (element kind 1 or 2, unless forceSingle) or
// single (element kind 0, or forceSingle); interval or simple; always vkfAlways.
std::uint8_t AttrKindFlags(std::uint8_t shape, bool forceSingle);
// 8 for 0 (simple), 4 for 1 (interval); anything else raises "CASE OUT OF RANGE: AComplex".
std::uint8_t ComplexKindFlag(std::uint8_t complex);
// Every bit of the mask is set (an empty mask counts as set).
inline bool AllBitsSet(std::uint32_t value, std::uint32_t mask) { return (value & mask) == mask; }
inline bool HasAnyBit(std::uint32_t value, std::uint32_t mask) { return (value & mask) != 0; }
inline void SetBits(std::uint8_t& value, std::uint8_t mask) { value |= mask; }

}  // namespace kr
