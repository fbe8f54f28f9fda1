// Reads cells from arbitrary bytes as a stream, a file image or a hex text would hand them in,
// and runs every reader of a cell over what it gets.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "foundation/cells/cell.h"
#include "platform/stream.h"

using namespace kr;

namespace {

template <class F>
void Try(F&& f) {
  try {
    f();
  } catch (const std::exception&) {
  }
}

void Exercise(PConstCell cell) {
  Try([&] { (void)CellToText(cell); });
  Try([&] { (void)CellToInteger(cell); });
  Try([&] { (void)CellToBoolean(cell, false); });
  Try([&] { (void)CellToFloat(cell, 0); });
  Try([&] { (void)CellToString(cell); });
  Try([&] { (void)CellToFlags(cell); });
  Try([&] { (void)CellToGuid(cell); });
  Try([&] { (void)CellToRect(cell); });
  Try([&] {
    std::int32_t a, b;
    CellToPair(cell, a, b);
  });
  Try([&] {
    std::uint8_t sixteen[16];
    CellToBytes16(cell, sixteen);
  });
  Try([&] {
    TConstRoute route = CellToRoute(cell);
    (void)RouteToText(route);
    TRoute copy = CopyRoute(route);
    FreeRoute(copy);
  });
  Try([&] { (void)CompareCells(cell, cell); });
  Try([&] { (void)CompareCells(nullptr, cell); });
  TCellHolder copy(CopyCell(cell));
  if (!SameCell(cell, copy.get())) __builtin_trap();
  const std::string hex = CellToHex(cell);
  const std::vector<std::uint8_t> bytes = HexToBytes(hex);
  TCellHolder back(ReadCellFromBytes(bytes.data(), bytes.size()));
  if (!SameCell(cell, back.get())) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The bytes as one whole cell.
  Try([&] {
    TCellHolder cell(ReadCellFromBytes(data, size));
    Exercise(cell.get());
  });
  // The bytes as a stream of cells.
  plat::TMemoryStream stream;
  stream.WriteBuffer(data, static_cast<std::int64_t>(size));
  stream.SetPosition(0);
  for (int i = 0; i < 8; ++i) {
    PCell cell = nullptr;
    try {
      cell = ReadCellFromStream(stream);
    } catch (const std::exception&) {
      break;
    }
    TCellHolder holder(cell);
    Exercise(cell);
  }
  // The bytes as hex text.
  Try([&] {
    const std::vector<std::uint8_t> bytes = HexToBytes(std::string_view(reinterpret_cast<const char*>(data), size));
    TCellHolder cell(ReadCellFromBytes(bytes.data(), bytes.size()));
    Exercise(cell.get());
  });
  return 0;
}
