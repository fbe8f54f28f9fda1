/*
 * Packs and unpacks value physics, link descriptors and node info bytes by shifts and masks, and
 * wraps cell operations for icon cells. PackValPhys undoes UnpackValPhys except for bits 1-0,
 * which are lost. Icon text goes out through IconCellToHex and comes back through HexToIconCell,
 * where the empty text stands for nil. No state is kept here: the icon maker is looked up in the
 * metadata services at each call.
 */
#include "metadata/model/value_physics.h"

#include <vector>

#include "foundation/base/byte_coding.h"
#include "foundation/base/errors.h"
#include "metadata/model/icon_maker.h"
#include "metadata/model/metadata_services.h"

namespace kr {

// For example, 0xA8 unpacks to 0x00010201: array 1, element kind 2, method 1, complex 0.
std::uint32_t UnpackValPhys(std::uint8_t b) {
  return std::uint32_t{Phys_Get_Array(b)} | (std::uint32_t{Phys_Get_Element(b)} << 8) |
         (std::uint32_t{Phys_Get_Method(b)} << 16) | (std::uint32_t{Phys_Get_Complex(b)} << 24);
}

std::uint8_t MakeValPhys(std::uint8_t isArray, std::uint8_t element, std::uint8_t method,
                         std::uint8_t complex) {
  // An element of 8 reaches the array bit: (0, 8, 0, 0) gives 0x80, the byte of a plain array.
  return static_cast<std::uint8_t>((unsigned{isArray} << 7) | (unsigned{element} << 4) |
                                   (unsigned{method} << 3) | (unsigned{complex} << 2));
}

std::uint8_t PackValPhys(std::uint32_t word) {
  return MakeValPhys(static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
                     static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24));
}

void LinkToBytes(TAttrLink link, std::uint8_t bytes[8]) {
  StoreLE64(bytes, link);
}

TAttrLink LinkFromBytes(const std::uint8_t bytes[8]) {
  return LoadLE64(bytes);
}

namespace {
void SetBit(std::uint8_t& b, int bit, bool on) {
  b = static_cast<std::uint8_t>(on ? (b | (1u << bit)) : (b & ~(1u << bit)));
}
}  // namespace

void SetNodeFlag2(std::uint8_t& b, bool on) { SetBit(b, 2, on); }
void SetNodeFlag3(std::uint8_t& b, bool on) { SetBit(b, 3, on); }
void SetNodeFlag4(std::uint8_t& b, bool on) { SetBit(b, 4, on); }

std::uint8_t MakeNodeInfo(std::uint8_t state, bool flag2) {
  std::uint8_t b = 0;
  // The state goes first because it is not masked: state 5 sets bit 2, which the next call then
  // overwrites with flag2.
  SetDataState(b, state);
  SetNodeFlag2(b, flag2);
  return b;
}

PCell CopyIconCell(PConstCell cell) { return cell ? CopyCell(cell) : nullptr; }

bool SameIconCell(PConstCell a, PConstCell b) { return a == b || SameCell(a, b); }

void FreeIconCell(PCell& cell) { FreeCellAndNil(cell); }

std::string IconCellToHex(PConstCell cell) { return cell ? CellToHex(cell) : std::string(); }

TIconMaker::~TIconMaker() = default;

PCell IconCellFromAddress(std::string_view text) {
  const TIconMaker* maker = MetadataServices().IconMaker;
  if (!maker || text.empty()) return nullptr;
  return maker->IconCellFromAddress(text, kSystemImageStoreIndex);
}

PCell HexToIconCell(std::string_view text) {
  if (text.empty()) return nullptr;
  auto isHex = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  };
  bool ok = text.size() % 2 == 0;
  for (char c : text) ok = ok && isHex(c);
  if (!ok) RaiseError("Неверный код значка");
  // HexToBytes gets lower-case digits whichever case the text used.
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  std::vector<std::uint8_t> bytes = HexToBytes(lower);
  // Only plat::Exception becomes the icon error; exceptions of other types pass through unchanged.
  try {
    return ReadCellFromBytes(bytes.data(), bytes.size());
  } catch (const plat::Exception&) {
    RaiseError("Неверный код значка");
  }
}

}  // namespace kr
