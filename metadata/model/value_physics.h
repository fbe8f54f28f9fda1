// Bit-level encodings shared by the metadata, the data engine and the designers.
//
// Value physics byte of an attribute (bit 7 most significant):
//   bit 7     array flag: the attribute is an array of ElementCount elements
//   bits 6-4  element kind: 0 single value, 1 inner list, 2 outer list
//   bit 3     value method: vmInside 0 (the value itself), vmOutside 1 (a reference)
//   bit 2     complex: vcSimple 0, vcInterval 1
//   bits 1-0  not part of the physics (ignored by SameValPhysKind, cleared by ValPhysKind)
// Unpacked physics: one 32-bit word, byte 0 array, byte 1 element kind, byte 2 method,
// byte 3 complex.
//
// Attribute link descriptor (X1, 8 bytes, little-endian):
//   byte 0 multiplicity, byte 1 relation kind (TRelKind), byte 2 direction (0 own side),
//   byte 3 role (0 none, 1 relation end, 2 sorting of a base list), bytes 4-7 reserved.
//
// Node info byte of the hierarchical data store:
//   bits 1-0 data state (TDataState), bit 2 flag 2, bit 3 flag 3, bit 4 flag 4, bits 7-5 unused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/cells/cell.h"

namespace kr {

// --- Value physics --------------------------------------------------------------------------

enum TValMethod : std::uint8_t { vmInside = 0, vmOutside = 1 };
enum TValComplex : std::uint8_t { vcSimple = 0, vcInterval = 1 };

inline constexpr std::uint8_t PhysSingle = 0x00;
inline constexpr std::uint8_t PhysSingleRef = 0x08;
inline constexpr std::uint8_t PhysInterval = 0x04;
inline constexpr std::uint8_t PhysArray = 0x80;
inline constexpr std::uint8_t PhysInnerList = 0x10;
inline constexpr std::uint8_t PhysOuterList = 0x20;
inline constexpr std::uint8_t PhysOuterListRef = 0x28;
inline constexpr std::uint8_t PhysArrayRef = 0x88;
inline constexpr std::uint8_t PhysArrayOuterListRef = 0xA8;

inline constexpr std::uint8_t Phys_Get_Array(std::uint8_t b) { return (b >> 7) & 1; }
inline constexpr std::uint8_t Phys_Get_Element(std::uint8_t b) { return (b >> 4) & 7; }
inline constexpr std::uint8_t Phys_Get_Method(std::uint8_t b) { return (b >> 3) & 1; }
inline constexpr std::uint8_t Phys_Get_Complex(std::uint8_t b) { return (b >> 2) & 1; }

std::uint32_t UnpackValPhys(std::uint8_t b);
// Values are shifted into place without masking to their widths (callers pass 0/1 flags and an
// element kind 0..7); the result keeps only the low 8 bits.
std::uint8_t PackValPhys(std::uint32_t word);
std::uint8_t MakeValPhys(std::uint8_t isArray, std::uint8_t element, std::uint8_t method,
                         std::uint8_t complex);

inline constexpr std::uint8_t ValPhysKind(std::uint8_t b) { return b & 0xFC; }
inline constexpr bool SameValPhysKind(std::uint8_t a, std::uint8_t b) {
  return ValPhysKind(a) == ValPhysKind(b);
}
inline constexpr bool IsListPhys(std::uint8_t b) {
  return Phys_Get_Element(b) == 1 || Phys_Get_Element(b) == 2;
}

// --- Attribute link descriptor --------------------------------------------------------------

enum TRelKind : std::uint8_t {
  rkBUNG = 0,
  rkSingle = 1,
  rkEmbedding = 2,
  rkAccordance = 3,
  rkChain = 4,
  rkChaotic = 5,
  rkEnumeration = 6,
  rkInternal = 7,
  rkTransfer = 8,
  rkSingleInv = 9
};

// Role byte values.
inline constexpr std::uint8_t lrNone = 0;
inline constexpr std::uint8_t lrRelationEnd = 1;
inline constexpr std::uint8_t lrSorting = 2;

using TAttrLink = std::uint64_t;

inline constexpr std::uint8_t LinkByte(TAttrLink link, int index) {
  return static_cast<std::uint8_t>(link >> (8 * index));
}
// Replaces byte `index` (0..7), leaving the others.
inline constexpr TAttrLink SetLinkByte(TAttrLink link, int index, std::uint8_t value) {
  return (link & ~(TAttrLink{0xFF} << (8 * index))) | (TAttrLink{value} << (8 * index));
}
inline constexpr std::uint8_t LinkMultiplicity(TAttrLink l) { return LinkByte(l, 0); }
inline constexpr std::uint8_t LinkRelKind(TAttrLink l) { return LinkByte(l, 1); }
inline constexpr std::uint8_t LinkDirection(TAttrLink l) { return LinkByte(l, 2); }
inline constexpr std::uint8_t LinkRole(TAttrLink l) { return LinkByte(l, 3); }
inline constexpr TAttrLink SetLinkMultiplicity(TAttrLink l, std::uint8_t v) {
  return SetLinkByte(l, 0, v);
}
inline constexpr TAttrLink SetLinkRelKind(TAttrLink l, std::uint8_t v) { return SetLinkByte(l, 1, v); }
inline constexpr TAttrLink SetLinkDirection(TAttrLink l, std::uint8_t v) {
  return SetLinkByte(l, 2, v);
}
inline constexpr TAttrLink SetLinkRole(TAttrLink l, std::uint8_t v) { return SetLinkByte(l, 3, v); }
// The descriptor marks a sorting whatever its kind byte says.
inline constexpr bool LinkIsSorting(TAttrLink l) { return LinkRole(l) == lrSorting; }
inline constexpr bool LinkIsRelationEnd(TAttrLink l) { return LinkRole(l) == lrRelationEnd; }
// The 8 bytes in stored (little-endian) order and back.
void LinkToBytes(TAttrLink link, std::uint8_t bytes[8]);
TAttrLink LinkFromBytes(const std::uint8_t bytes[8]);

// --- Node info byte -------------------------------------------------------------------------

enum TDataState : std::uint8_t { dsNormal = 0, dsHidden = 1 };

inline constexpr std::uint8_t NodeInfoStates[4] = {0x00, 0x01, 0x02, 0x03};

inline constexpr std::uint8_t DataStateOf(std::uint8_t b) { return b & 3; }
// Replaces bits 0-1 by the state, which is not masked (a state above 3 spills into the flags,
// as callers of the stored format expect).
inline void SetDataState(std::uint8_t& b, std::uint8_t state) {
  b = static_cast<std::uint8_t>((b & ~3u) | state);
}
inline constexpr bool NodeFlag2Of(std::uint8_t b) { return (b >> 2) & 1; }
inline constexpr bool NodeFlag3Of(std::uint8_t b) { return (b >> 3) & 1; }
inline constexpr bool NodeFlag4Of(std::uint8_t b) { return (b >> 4) & 1; }
void SetNodeFlag2(std::uint8_t& b, bool on);
void SetNodeFlag3(std::uint8_t& b, bool on);
void SetNodeFlag4(std::uint8_t& b, bool on);
std::uint8_t MakeNodeInfo(std::uint8_t state, bool flag2);
// 1 when the node has data, 2 when it has none.
inline constexpr std::uint8_t NodePresenceCode(const void* data) { return data ? 1 : 2; }

// --- Icon cells -----------------------------------------------------------------------------

PCell CopyIconCell(PConstCell cell);
bool SameIconCell(PConstCell a, PConstCell b);
void FreeIconCell(PCell& cell);
std::string IconCellToHex(PConstCell cell);
// The cell from IconCellToHex's text; the empty text gives nil. A text that is not an even
// number of hexadecimal digits, or whose bytes do not form one whole cell, raises
// "Неверный код значка".
PCell HexToIconCell(std::string_view text);
// The icon cell of the image an address names (a layer without a store prefix in the system
// image store), made by the image library's installed icon maker; nil when none is installed or
// the text is empty.
PCell IconCellFromAddress(std::string_view text);

}  // namespace kr
