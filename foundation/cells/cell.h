// Cells: the engine's unit of serialized data. A cell is one contiguous block whose bytes are the
// same in memory, in files and on the wire:
//
//   offset 0   3 bytes  total size of the cell, header included (4 .. 0x800000), little-endian
//   offset 3   1 byte   kind
//   offset 4   data     total size - 4 bytes, laid out by kind:
//
//   0   "none"   raw fixed-size bytes: rectangle (4 x i32), pair or point (2 x i32), any 16 bytes
//   5   "BOOL"   i32, 0 false, anything else true (the record maker writes true as -1)
//   6   "INT"    i32
//   7   "FLOAT"  1 prefix byte (writers put 0xFF), then a 10-byte x87 extended float
//   8   "STR"    the string's 1251 bytes and one 0 byte
//   9   "FLAGS"  a 32-bit set of flags, or any fixed-size record of raw bytes
//   10  "ROUTE"  a route image: u16 capacity, u16 length, length x u32 steps, u32 0 (or a typed value)
//   17           a compressed cell (see compressed_cell.h)
//   18           a GUID: u32 D1, u16 D2, u16 D3, 8 bytes D4
//   100          a cell-tree block (see cell_tree.h)
//   254 "NODE"   u32 child references (see cell_tree.h)
//
// A nil cell is valid everywhere: kind 0, size 0, data size 0, no data. Cells are allocated with
// malloc and freed as one block; whoever holds a cell owns it unless an operation takes it over.
// Cells inside a packed tree may lie at any byte address, so every field is read byte-wise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/base/byte_coding.h"
#include "foundation/cells/route.h"

namespace kr {

namespace plat {
class TStream;
}

// Opaque: a PCell points at the cell's header, the first byte of its block.
struct TCell;
using PCell = TCell*;
using PConstCell = const TCell*;

// The largest total size of a cell, header included.
constexpr std::uint32_t kMaxCellSize = 0x800000;

// Kind numbers.
constexpr std::uint8_t kCellNone = 0;
constexpr std::uint8_t kCellBool = 5;
constexpr std::uint8_t kCellInt = 6;
constexpr std::uint8_t kCellFloat = 7;
constexpr std::uint8_t kCellStr = 8;
constexpr std::uint8_t kCellFlags = 9;
constexpr std::uint8_t kCellRoute = 10;
constexpr std::uint8_t kCellZip = 17;
constexpr std::uint8_t kCellGuid = 18;
constexpr std::uint8_t kCellTree = 100;
constexpr std::uint8_t kCellNode = 254;

// Fixed records kept in kind-0 and GUID cells (byte images as stored).
struct TRect {
  std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};
struct TPoint {
  std::int32_t X = 0, Y = 0;
};
struct TGUID {
  std::uint32_t D1 = 0;
  std::uint16_t D2 = 0, D3 = 0;
  std::uint8_t D4[8] = {};
};

// Frees the block when the variable is not nil and sets the variable to nil (the variable is
// cleared before the block is freed).
void FreeCellAndNil(PCell& cell);

// Owns one cell for the length of a scope.
struct TCellDeleter {
  void operator()(TCell* cell) const noexcept;
};
using TCellHolder = std::unique_ptr<TCell, TCellDeleter>;

// --- Header and block ----------------------------------------------------------------------

// A new cell of the given kind; copies dataSize bytes from data, or zero-fills when data is nil.
// Raises "Размер ячейки >8Mb" (before allocating) when dataSize + 4 exceeds kMaxCellSize.
PCell MakeCell(std::uint8_t kind, const void* data, std::size_t dataSize);
PCell CopyCell(PConstCell cell);

// Header reads are on every path of every tree walk, so they are inline.
inline std::uint8_t CellKind(PConstCell cell) {
  return cell ? reinterpret_cast<const std::uint8_t*>(cell)[3] : 0;
}
void SetCellKind(PCell cell, std::uint8_t kind);
inline std::uint32_t CellSize(PConstCell cell) {
  if (!cell) return 0;
  return LoadLE24(cell);
}
// Writes the low 24 bits, the kind kept; above kMaxCellSize raises "Размер ячейки >8Mb".
void SetCellSize(PCell cell, std::uint32_t totalSize);
// Writes a whole 4-byte header at place; same limit and message.
void SetCellHeader(void* place, std::uint8_t kind, std::uint32_t totalSize);
// Reallocates to newDataSize + 4 (the cell may move), keeps the kind and the bytes that fit.
PCell ResizeCell(PCell cell, std::size_t newDataSize);

// The first data byte; nil for nil and for a cell without data.
inline std::uint8_t* CellData(PCell cell) {
  return CellSize(cell) > 4 ? reinterpret_cast<std::uint8_t*>(cell) + 4 : nullptr;
}
inline const std::uint8_t* CellData(PConstCell cell) {
  return CellSize(cell) > 4 ? reinterpret_cast<const std::uint8_t*>(cell) + 4 : nullptr;
}
inline std::uint8_t* CellBody(PCell cell) { return CellData(cell); }
inline const std::uint8_t* CellBody(PConstCell cell) { return CellData(cell); }
inline std::uint32_t CellDataSize(PConstCell cell) {
  const std::uint32_t size = CellSize(cell);
  return size > 4 ? size - 4 : 0;
}

// Same pointer (both nil included), or equal total size and equal bytes over the whole block.
bool SameCell(PConstCell a, PConstCell b);

// --- Typed conversions ---------------------------------------------------------------------

PCell IntegerToCell(std::int32_t value);
std::int32_t CellToInteger(PConstCell cell);
// Object references are kept as 32-bit handles (a pointer never goes into a 32-bit field).
PCell PointerToCell(std::uint32_t handle);
std::uint32_t CellToPointer(PConstCell cell);

PCell BooleanToCell(std::int32_t value);
bool CellToBoolean(PConstCell cell, bool defaultValue);

PCell FloatToCell(std::uint8_t prefix, long double value);
// The kind is not tested; a cell too short for the value raises "Несовпадение размера данных".
long double CellToFloat(PConstCell cell, long double defaultValue);

PCell StringToCell(std::string_view text);
std::string CellToString(PConstCell cell);

std::uint32_t CellToFlags(PConstCell cell);
PCell BytesToCell(const void* bytes, std::size_t size);
// Copies exactly count data bytes; another data size raises "Несовпадение размера данных".
void CellToBytes(PConstCell cell, void* destination, std::size_t count);

PCell RectToCell(const TRect& rect);
PCell PairToCell(std::int32_t first, std::int32_t second);
PCell PointToCell(const TPoint& point);
PCell Bytes16ToCell(const void* bytes16);
// These copy the leading data bytes; a cell with fewer data bytes raises
// "Несовпадение размера данных" instead of reading past its end.
TRect CellToRect(PConstCell cell);
void CellToPair(PConstCell cell, std::int32_t& first, std::int32_t& second);
TPoint CellToPoint(PConstCell cell);
void CellToBytes16(PConstCell cell, void* destination16);
void ReadCell16Bytes(PConstCell cell, void* destination16);

PCell GuidToCell(const TGUID& guid);
TGUID CellToGuid(PConstCell cell);

// A ROUTE cell holding the route's image from its capacity word through its terminator; nil
// gives nil. The capacity word is written equal to the length, so equal routes give equal cells
// whatever room their blocks had.
PCell RouteToCell(TConstRoute route);
// A route pointing into the cell's data, owned by the cell and only to be read; nil gives nil.
// A cell whose data does not hold a whole route image raises "Ячейка не является путем".
TConstRoute CellToRoute(PConstCell cell);

// --- Order, names and text -----------------------------------------------------------------

std::string CellKindName(PConstCell cell);
int CompareCells(PConstCell first, PConstCell second);
std::string CellToText(PConstCell cell);

// Two lowercase hexadecimal digits per byte of the whole cell, header included.
std::string CellToHex(PConstCell cell);
inline std::string CellToHexText(PConstCell cell) { return CellToHex(cell); }
// 0..9 for "0".."9", the character code minus 87 for any other character.
int HexDigitValue(char c);
// Half as many bytes as the text has characters (an odd last digit is ignored), high digit
// first; empty for the empty text. Bytes that came from CellToHex form a cell again
// (ReadCellFromBytes checks them).
std::vector<std::uint8_t> HexToBytes(std::string_view text);

// --- Streams and files ---------------------------------------------------------------------

void WriteCellToStream(PConstCell cell, plat::TStream& stream);
// Reads one whole cell. A header size below 4 raises "Неверный размер ячейки", above
// kMaxCellSize "Размер ячейки >8Mb", both before allocating; a short stream raises the stream's
// read error and allocates nothing that survives.
PCell ReadCellFromStream(plat::TStream& stream);
// The cell held by exactly these bytes (a copy), with the checks of ReadCellFromStream and
// "Несовпадение размера данных" when the header's size differs from the byte count.
PCell ReadCellFromBytes(const void* bytes, std::size_t size);
void SaveCellToFile(PConstCell cell, std::string_view fileName);
PCell LoadCellFromFile(std::string_view fileName);

}  // namespace kr
