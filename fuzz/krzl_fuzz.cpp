// Expands arbitrary bytes as a "KRZL" stream (with or without its signature), as a compressed
// cell and as a one-shot buffer; output is bounded so that a small input cannot ask for gigabytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <vector>

#include "foundation/cells/compressed_cell.h"

using namespace kr;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::int64_t kMaxOut = 16 << 20;
  plat::TMemoryStream source;
  source.WriteBuffer(data, static_cast<std::int64_t>(size));
  source.SetPosition(size >= 4 && std::memcmp(data, "KRZL", 4) == 0 ? 4 : 0);
  try {
    TZDecompressionStream z(source);
    std::vector<std::uint8_t> buffer(70000);
    std::int64_t total = 0;
    for (;;) {
      const std::int64_t n = z.Read(buffer.data(), static_cast<std::int64_t>(buffer.size()));
      total += n;
      if (n == 0 || total > kMaxOut) break;
    }
    if (z.Position() != total) __builtin_trap();
    z.Seek(0, plat::TSeekOrigin::soBeginning);
    z.Seek(100, plat::TSeekOrigin::soCurrent);
  } catch (const std::exception&) {
  }
  try {
    std::vector<std::uint8_t> out = ZDecompressBuffer(data, size, 0, 1 << 20);
    std::vector<std::uint8_t> again = ZCompressBuffer(out.data(), out.size(), size % 4);
    if (ZDecompressBuffer(again.data(), again.size(), out.size()) != out) __builtin_trap();
  } catch (const std::exception&) {
  }
  try {
    TCellHolder zipped(MakeCell(kCellZip, data, size));
    TCellHolder cell(ZDecompressCell(zipped.get()));
    if (CellSize(cell.get()) < 4) __builtin_trap();
  } catch (const std::exception&) {
  }
  return 0;
}
