/*
 * Builds, converts, compares and stores cells, the self-describing blocks that carry the engine's
 * values. Typed writers lay a value out as little-endian bytes and pass it to MakeCell, which
 * allocates the block and writes the header; typed readers check the size, and many of them the
 * kind, before decoding. Every size comes from the header, so copying, comparing, hex text and
 * streams treat a cell as plain bytes whatever its kind. New cells are returned as raw pointers
 * that the caller must free, and failed checks raise before a result is handed out.
 */
#include "foundation/cells/cell.h"
#include "foundation/cells/cell_line.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/base/byte_coding.h"
#include "foundation/base/errors.h"
#include "platform/extended_float.h"
#include "platform/numconv.h"
#include "platform/stream.h"

namespace kr {

namespace {

const char* const kSizeTooLarge = "Размер ячейки >8Mb";
const char* const kSizeMismatch = "Несовпадение размера данных";

std::uint8_t* Bytes(PCell cell) { return reinterpret_cast<std::uint8_t*>(cell); }
const std::uint8_t* Bytes(PConstCell cell) { return reinterpret_cast<const std::uint8_t*>(cell); }

// Blocks come from malloc because ResizeCell and ReadCellFromStream hand them to realloc, and the
// deleter and FreeCellAndNil to free.
void* Allocate(std::size_t size) {
  void* block = std::malloc(size);
  if (!block) throw std::bad_alloc();
  return block;
}

// The data of a cell that must hold at least count bytes.
const std::uint8_t* DataOfAtLeast(PConstCell cell, std::size_t count) {
  // A nil cell has data size 0, so it raises here too and the callers never read through a nil
  // data pointer.
  if (CellDataSize(cell) < count) RaiseError(kSizeMismatch);
  return CellData(cell);
}

std::int32_t ReadI32(PConstCell cell) {
  return static_cast<std::int32_t>(LoadLE32(DataOfAtLeast(cell, 4)));
}

// The added 1 skips the prefix byte, whose value plays no part in the number.
long double ReadFloat(PConstCell cell) {
  return plat::ExtendedToLongDouble(DataOfAtLeast(cell, 1 + plat::kExtendedSize) + 1);
}

PCell MakeI32Cell(std::uint8_t kind, std::int32_t value) {
  std::uint8_t data[4];
  StoreLE32(data, static_cast<std::uint32_t>(value));
  return MakeCell(kind, data, 4);
}

// The default cells that CompareCells puts in place of a nil argument.
PConstCell DefaultCell(std::uint8_t kind) {
  // All three are built on the first call, whatever the kind, and live until the process ends.
  // They are shared, so callers may only read them and must not free them.
  static const TCellHolder boolCell(BooleanToCell(0));
  static const TCellHolder intCell(IntegerToCell(0));
  static const TCellHolder floatCell(FloatToCell(0xFF, 0.0L));
  switch (kind) {
    case kCellBool: return boolCell.get();
    case kCellInt: return intCell.get();
    case kCellFloat: return floatCell.get();
    default: return nullptr;
  }
}

void CheckHeaderSize(std::uint32_t size) {
  if (size > kMaxCellSize) RaiseError(kSizeTooLarge);
  // The 4-byte minimum also protects ReadCellFromStream, which copies the whole header into a
  // block of at most this size.
  if (size < 4) RaiseError("Неверный размер ячейки");
}

}  // namespace

void FreeCellAndNil(PCell& cell) {
  PCell old = cell;
  cell = nullptr;
  std::free(old);
}

void TCellDeleter::operator()(TCell* cell) const noexcept { std::free(cell); }

// --- Header and block ----------------------------------------------------------------------

PCell MakeCell(std::uint8_t kind, const void* data, std::size_t dataSize) {
  // Testing against the limit minus 4 keeps the sum out of the comparison, so a huge dataSize
  // cannot wrap around and pass. The largest accepted value is 0x7FFFFC, which gives a total of
  // exactly 0x800000.
  if (dataSize > kMaxCellSize - 4) RaiseError(kSizeTooLarge);
  const auto total = static_cast<std::uint32_t>(dataSize + 4);
  auto* block = static_cast<std::uint8_t*>(Allocate(total));
  // The total fits in 24 bits, so size and kind share one word without overlapping. An INT cell
  // with 4 data bytes has total 8 and header 0x06000008, stored as 08 00 00 06.
  StoreLE32(block, total | static_cast<std::uint32_t>(kind) << 24);
  if (dataSize) {
    if (data) {
      std::memcpy(block + 4, data, dataSize);
    } else {
      // StringToCell and RouteToCell rely on this zero fill for their terminators.
      std::memset(block + 4, 0, dataSize);
    }
  }
  return reinterpret_cast<PCell>(block);
}

// Like MakeCell, but the data bytes are left indeterminate. The caller must write all of them
// before the cell is compared, copied or saved.
PCell MakeCellUnfilled(std::uint8_t kind, std::size_t dataSize) {
  if (dataSize > kMaxCellSize - 4) RaiseError(kSizeTooLarge);
  const auto total = static_cast<std::uint32_t>(dataSize + 4);
  auto* block = static_cast<std::uint8_t*>(Allocate(total));
  StoreLE32(block, total | static_cast<std::uint32_t>(kind) << 24);
  return reinterpret_cast<PCell>(block);
}

PCell CopyCell(PConstCell cell) {
  if (!cell) return nullptr;
  // Only the bytes counted by the header are copied; spare room that ResizeCell left in the source
  // block is not carried over.
  const std::uint32_t size = CellSize(cell);
  void* block = Allocate(size);
  std::memcpy(block, cell, size);
  return static_cast<PCell>(block);
}

// Overwrites the kind byte alone, leaving size and data as they are; the cell must not be nil.
void SetCellKind(PCell cell, std::uint8_t kind) { Bytes(cell)[3] = kind; }

// Changes only the number in the header, not the block. The caller must make sure the block really
// holds totalSize bytes, since every later copy, comparison or write trusts it.
void SetCellSize(PCell cell, std::uint32_t totalSize) {
  if (totalSize > kMaxCellSize) RaiseError(kSizeTooLarge);
  StoreLE24(cell, totalSize);
}

void SetCellHeader(void* place, std::uint8_t kind, std::uint32_t totalSize) {
  if (totalSize > kMaxCellSize) RaiseError(kSizeTooLarge);
  StoreLE32(static_cast<std::uint8_t*>(place), totalSize | static_cast<std::uint32_t>(kind) << 24);
}

// Takes over the passed pointer: after success only the returned one may be used, and if memory
// runs out the old cell stays valid and still belongs to the caller. The cell must start its own
// malloc block, so one lying inside a packed tree cannot be resized here. Bytes added by growth
// are not cleared.
PCell ResizeCell(PCell cell, std::size_t newDataSize) {
  if (newDataSize > kMaxCellSize - 4) RaiseError(kSizeTooLarge);
  const auto total = static_cast<std::uint32_t>(newDataSize + 4);
  const std::uint8_t kind = CellKind(cell);
  const std::uint32_t old = CellSize(cell);
  std::size_t request = total;
  if (total > old) {
    // A cell that grows step by step (a node taking one slot more each time) keeps room: it
    // grows within its block while that has room, and a new block is half as large again, so
    // a run of growths copies its bytes a bounded number of times.
    if (malloc_usable_size(cell) >= total) {
      SetCellHeader(cell, kind, total);
      return cell;
    }
    // A cell of 1000 bytes growing to 1004 asks for max(1004, 1500) = 1500 bytes. The header still
    // records 1004, so the spare room is invisible to everything but malloc_usable_size.
    request = std::max<std::size_t>(total, old + old / 2);
  }
  void* block = std::realloc(cell, request);
  if (!block) throw std::bad_alloc();
  SetCellHeader(block, kind, total);
  return static_cast<PCell>(block);
}

bool SameCell(PConstCell a, PConstCell b) {
  if (a == b) return true;
  if (!a || !b) return false;
  const std::uint32_t size = CellSize(a);
  // The comparison starts at the header, so cells with equal data but different kinds are not the
  // same.
  return size == CellSize(b) && std::memcmp(a, b, size) == 0;
}

// --- Typed conversions ---------------------------------------------------------------------

PCell IntegerToCell(std::int32_t value) { return MakeI32Cell(kCellInt, value); }

std::int32_t CellToInteger(PConstCell cell) {
  if (!cell) return 0;
  if (CellKind(cell) != kCellInt) RaiseError("Ячейка не является целым числом");
  return ReadI32(cell);
}

PCell PointerToCell(std::uint32_t handle) {
  // The handle keeps its 32 bits through the signed field: 0xFFFFFFFF is stored as −1 and
  // CellToPointer turns it back.
  return MakeI32Cell(kCellInt, static_cast<std::int32_t>(handle));
}

std::uint32_t CellToPointer(PConstCell cell) {
  return static_cast<std::uint32_t>(CellToInteger(cell));
}

// The value is stored as given, not reduced to 0 or 1. Cells made from 1 and −1 are therefore both
// true and equal to CompareCells, yet different to SameCell.
PCell BooleanToCell(std::int32_t value) { return MakeI32Cell(kCellBool, value); }

bool CellToBoolean(PConstCell cell, bool defaultValue) {
  if (!cell) return defaultValue;
  if (CellKind(cell) != kCellBool) RaiseError("Ячейка не является булевым значением");
  return ReadI32(cell) != 0;
}

PCell FloatToCell(std::uint8_t prefix, long double value) {
  std::uint8_t data[1 + plat::kExtendedSize];
  data[0] = prefix;
  plat::LongDoubleToExtended(value, data + 1);
  return MakeCell(kCellFloat, data, sizeof data);
}

long double CellToFloat(PConstCell cell, long double defaultValue) {
  return cell ? ReadFloat(cell) : defaultValue;
}

PCell StringToCell(std::string_view text) {
  // The 5 covers the header and the terminating 0 byte, so the longest text has 8388603 bytes.
  if (text.size() > kMaxCellSize - 5) RaiseError(kSizeTooLarge);
  // The cell starts zero-filled, so copying the text alone leaves the terminator in place. "abc"
  // takes 4 data bytes and 8 in total; the empty text still has 1 data byte.
  PCell cell = MakeCell(kCellStr, nullptr, text.size() + 1);
  if (!text.empty()) std::memcpy(CellData(cell), text.data(), text.size());
  return cell;
}

std::string CellToString(PConstCell cell) {
  if (!cell) return {};
  if (CellKind(cell) != kCellStr) RaiseError("Ячейка не является строкой");
  const std::uint32_t size = CellDataSize(cell);
  if (size <= 1) return {};
  // The last data byte is dropped as the terminator without being looked at. The length comes from
  // the cell's size, so 0 bytes inside the text survive.
  return std::string(reinterpret_cast<const char*>(CellData(cell)), size - 1);
}

std::uint32_t CellToFlags(PConstCell cell) {
  if (!cell) return 0;
  // BytesToCell gives the same kind to records of any size, so the kind alone does not prove that
  // the data is a 32-bit set.
  if (CellKind(cell) != kCellFlags || CellDataSize(cell) != 4) {
    RaiseError("Ячейка не является набором флагов");
  }
  return LoadLE32(CellData(cell));
}

PCell BytesToCell(const void* bytes, std::size_t size) { return MakeCell(kCellFlags, bytes, size); }

void CellToBytes(PConstCell cell, void* destination, std::size_t count) {
  if (count != CellDataSize(cell)) RaiseError(kSizeMismatch);
  // With count 0 a nil or empty cell is accepted; its data pointer is nil, so the copy is skipped.
  if (count) std::memcpy(destination, CellData(cell), count);
}

PCell RectToCell(const TRect& rect) {
  std::uint8_t data[16];
  StoreLE32(data, static_cast<std::uint32_t>(rect.Left));
  StoreLE32(data + 4, static_cast<std::uint32_t>(rect.Top));
  StoreLE32(data + 8, static_cast<std::uint32_t>(rect.Right));
  StoreLE32(data + 12, static_cast<std::uint32_t>(rect.Bottom));
  // The kind says only that these are raw bytes. Reading them back as a rectangle, pair or 16
  // bytes is the caller's choice, and CellToRect checks nothing but the length.
  return MakeCell(kCellNone, data, sizeof data);
}

PCell PairToCell(std::int32_t first, std::int32_t second) {
  std::uint8_t data[8];
  StoreLE32(data, static_cast<std::uint32_t>(first));
  StoreLE32(data + 4, static_cast<std::uint32_t>(second));
  return MakeCell(kCellNone, data, sizeof data);
}

PCell PointToCell(const TPoint& point) { return PairToCell(point.X, point.Y); }

PCell Bytes16ToCell(const void* bytes16) { return MakeCell(kCellNone, bytes16, 16); }

TRect CellToRect(PConstCell cell) {
  const std::uint8_t* p = DataOfAtLeast(cell, 16);
  TRect rect;
  rect.Left = static_cast<std::int32_t>(LoadLE32(p));
  rect.Top = static_cast<std::int32_t>(LoadLE32(p + 4));
  rect.Right = static_cast<std::int32_t>(LoadLE32(p + 8));
  rect.Bottom = static_cast<std::int32_t>(LoadLE32(p + 12));
  return rect;
}

void CellToPair(PConstCell cell, std::int32_t& first, std::int32_t& second) {
  // The size is checked before either output is assigned, so both keep their values when this
  // raises.
  const std::uint8_t* p = DataOfAtLeast(cell, 8);
  first = static_cast<std::int32_t>(LoadLE32(p));
  second = static_cast<std::int32_t>(LoadLE32(p + 4));
}

TPoint CellToPoint(PConstCell cell) {
  TPoint point;
  CellToPair(cell, point.X, point.Y);
  return point;
}

void CellToBytes16(PConstCell cell, void* destination16) {
  std::memcpy(destination16, DataOfAtLeast(cell, 16), 16);
}

void ReadCell16Bytes(PConstCell cell, void* destination16) { CellToBytes16(cell, destination16); }

PCell GuidToCell(const TGUID& guid) {
  std::uint8_t data[16];
  // The three integers are stored little-endian field by field, while D4 is a byte array and keeps
  // its order.
  StoreLE32(data, guid.D1);
  StoreLE16(data + 4, guid.D2);
  StoreLE16(data + 6, guid.D3);
  std::memcpy(data + 8, guid.D4, 8);
  return MakeCell(kCellGuid, data, sizeof data);
}

TGUID CellToGuid(PConstCell cell) {
  TGUID guid;
  // Nil gives the all-zero GUID. Otherwise both the kind and the exact size must match, which is
  // stricter than CellToBytes16.
  if (!cell) return guid;
  if (CellKind(cell) != kCellGuid) RaiseError("Не GUID");
  if (CellDataSize(cell) != 16) RaiseError(kSizeMismatch);
  const std::uint8_t* p = CellData(cell);
  guid.D1 = LoadLE32(p);
  guid.D2 = LoadLE16(p + 4);
  guid.D3 = LoadLE16(p + 6);
  std::memcpy(guid.D4, p + 8, 8);
  return guid;
}

PCell RouteToCell(TConstRoute route) {
  if (!route) return nullptr;
  const int length = RouteLength(route);
  PCell cell = MakeCell(kCellRoute, nullptr, static_cast<std::size_t>(RouteSize(route)));
  std::uint8_t* p = CellData(cell);
  StoreLE16(p, static_cast<std::uint16_t>(length));
  // The length is written to both words, the first being the capacity, so room in the source route
  // leaves no trace in the cell.
  StoreLE16(p + 2, static_cast<std::uint16_t>(length));
  std::memcpy(p + 4, route, static_cast<std::size_t>(length) * 4);  // the terminator stays 0
  return cell;
}

TConstRoute CellToRoute(PConstCell cell) {
  if (!cell) return nullptr;
  const std::uint32_t size = CellDataSize(cell);
  // At least 8 data bytes are needed for the two words and the terminator; testing this first
  // makes the length read below stay inside the cell.
  if (CellKind(cell) != kCellRoute || size < 8) RaiseError("Ячейка не является путем");
  const std::uint8_t* p = CellData(cell);
  const std::uint32_t length = LoadLE16(p + 2);
  // The image must hold every step and the terminator, so walks stop inside the cell.
  if ((length + 2) * 4 > size || LoadLE32(p + 4 + 4 * length) != 0) {
    RaiseError("Ячейка не является путем");
  }
  // Points at the first step, past the two words, and stays valid only while the cell is neither
  // freed nor resized.
  return reinterpret_cast<TConstRoute>(p + 4);
}

// --- Order, names and text -----------------------------------------------------------------

std::string CellKindName(PConstCell cell) {
  switch (CellKind(cell)) {
    case kCellNone: return "none";
    case kCellBool: return "BOOL";
    case kCellInt: return "INT";
    case kCellFloat: return "FLOAT";
    case kCellStr: return "STR";
    case kCellFlags: return "FLAGS";
    case kCellRoute: return "ROUTE";
    case kCellNode: return "NODE";
    default: return "Неизвестный тип";
  }
}

int CompareCells(PConstCell first, PConstCell second) {
  // A nil next to a BOOL, INT or FLOAT cell counts as false or 0, so nil against INT −5 gives 1.
  // For other kinds there is no default and nil sorts before any cell.
  if (!first && second) first = DefaultCell(CellKind(second));
  if (first && !second) second = DefaultCell(CellKind(first));
  if (!first || !second) {
    if (!first && !second) return 0;
    return first ? 1 : -1;
  }
  const std::uint8_t kind = CellKind(first);
  if (kind != CellKind(second)) RaiseError("Типы ячеек не совпадают");
  switch (kind) {
    case kCellBool: {
      const bool a = ReadI32(first) != 0;
      const bool b = ReadI32(second) != 0;
      return a == b ? 0 : (a ? 1 : -1);
    }
    case kCellInt: {
      const std::int32_t a = ReadI32(first);
      const std::int32_t b = ReadI32(second);
      return a < b ? -1 : (a > b ? 1 : 0);
    }
    case kCellFloat: {
      const long double a = ReadFloat(first);
      const long double b = ReadFloat(second);
      if (a < b) return -1;
      return a == b ? 0 : 1;
    }
    // Unsigned byte order, then the shorter first. Callers may rely only on the sign: "ab" against
    // "abc" meets the terminator at the third byte and gives 0 − 99 = −99. Numbers have their own
    // cases above because their little-endian bytes would not sort by value.
    default: {
      const std::uint32_t sizeA = CellDataSize(first);
      const std::uint32_t sizeB = CellDataSize(second);
      const std::uint8_t* a = CellData(first);
      const std::uint8_t* b = CellData(second);
      const std::uint32_t common = sizeA < sizeB ? sizeA : sizeB;
      for (std::uint32_t i = 0; i < common; ++i) {
        if (a[i] != b[i]) return static_cast<int>(a[i]) - static_cast<int>(b[i]);
      }
      if (sizeA == sizeB) return 0;
      return sizeA < sizeB ? -1 : 1;
    }
  }
}

// Gives the kind name and the value, such as "INT = 42". Values are read through the typed
// converters, so their errors pass through to the caller.
std::string CellToText(PConstCell cell) {
  if (!cell) return "nil";
  std::string value;
  switch (CellKind(cell)) {
    case kCellBool: value = CellToBoolean(cell, false) ? "True" : "False"; break;
    case kCellInt: value = std::to_string(CellToInteger(cell)); break;
    case kCellFloat: value = plat::FloatToStr(CellToFloat(cell, 0)); break;
    case kCellStr: value = CellToString(cell); break;
    case kCellFlags: value = plat::IntToHex(CellToFlags(cell), 8); break;
    case kCellRoute: value = RouteToText(CellToRoute(cell)); break;
    default: value = "[описание ячейки не получено]"; break;
  }
  return CellKindName(cell) + " = " + value;
}

// --- Hexadecimal text ----------------------------------------------------------------------

std::string CellToHex(PConstCell cell) {
  static const char kDigits[] = "0123456789abcdef";
  const std::uint32_t size = CellSize(cell);
  const std::uint8_t* p = Bytes(cell);
  std::string text(static_cast<std::size_t>(size) * 2, '0');
  for (std::uint32_t i = 0; i < size; ++i) {
    // The high half of each byte comes first, as HexToBytes expects: an INT cell holding 1 gives
    // "0800000601000000".
    text[2 * i] = kDigits[p[i] >> 4];
    text[2 * i + 1] = kDigits[p[i] & 15];
  }
  return text;
}

int HexDigitValue(char c) {
  const int code = static_cast<unsigned char>(c);
  // "a" has code 97 and gives 10, but "A" has code 65 and gives −22, so letters must be lowercase,
  // as CellToHex writes them.
  return code >= '0' && code <= '9' ? code - '0' : code - 87;
}

std::vector<std::uint8_t> HexToBytes(std::string_view text) {
  std::vector<std::uint8_t> bytes(text.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>(HexDigitValue(text[2 * i]) * 16 + HexDigitValue(text[2 * i + 1]));
  }
  return bytes;
}

// --- Streams and files ---------------------------------------------------------------------

void WriteCellToStream(PConstCell cell, plat::TStream& stream) {
  // A nil cell has size 0, so no header is written and a reader finds no trace of it.
  stream.WriteBuffer(cell, CellSize(cell));
}

PCell ReadCellFromStream(plat::TStream& stream) {
  std::uint8_t header[4];
  stream.ReadBuffer(header, 4);
  const std::uint32_t size = LoadLE24(header);
  CheckHeaderSize(size);
  // The block grows with the bytes that really arrive, so a header that promises 8 MB on a
  // stream of a few bytes costs no more than those bytes.
  constexpr std::uint32_t kPiece = 65536;
  std::uint32_t room = size < kPiece ? size : kPiece;
  // The holder frees the partial block if a later read or reallocation raises.
  TCellHolder cell(static_cast<PCell>(Allocate(room)));
  std::memcpy(cell.get(), header, 4);
  for (std::uint32_t got = 4; got < size;) {
    if (got == room) {
      // Doubles the room but goes straight to the full size once doubling would pass it. For a
      // size of 200000 the room runs 65536, 131072, 200000.
      room = room > size / 2 ? size : room * 2;
      void* grown = std::realloc(cell.get(), room);
      if (!grown) throw std::bad_alloc();
      (void)cell.release();
      cell.reset(static_cast<PCell>(grown));
    }
    const std::uint32_t piece = room - got;
    stream.ReadBuffer(Bytes(cell.get()) + got, piece);
    got += piece;
  }
  return cell.release();
}

PCell ReadCellFromBytes(const void* bytes, std::size_t size) {
  // Must come before the header is read, which needs these bytes to exist.
  if (size < 4) RaiseError("Неверный размер ячейки");
  const std::uint32_t cellSize = LoadLE24(bytes);
  CheckHeaderSize(cellSize);
  if (cellSize != size) RaiseError(kSizeMismatch);
  void* block = Allocate(size);
  std::memcpy(block, bytes, size);
  return static_cast<PCell>(block);
}

void SaveCellToFile(PConstCell cell, std::string_view fileName) {
  plat::TFileStream file(fileName, plat::fmCreate);
  WriteCellToStream(cell, file);
}

PCell LoadCellFromFile(std::string_view fileName) {
  plat::TFileStream file(fileName, plat::fmOpenRead | plat::fmShareDenyWrite);
  // Reads one cell from the start of the file; bytes after it are not looked at, whereas
  // ReadCellFromBytes insists on an exact size.
  return ReadCellFromStream(file);
}

}  // namespace kr
