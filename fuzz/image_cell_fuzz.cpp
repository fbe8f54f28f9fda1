// Reads image cells of both kinds from arbitrary bytes: the first byte picks the kind (even: a
// stored image, kind 13; odd: an image address, kind 14), the rest is the cell's data. What reads
// is written back and read again, and must keep its parts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>

#include "foundation/cells/cell.h"
#include "ui/images/image.h"

using namespace kr;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size - 1 > kMaxCellSize - 4) return 0;
  const std::uint8_t kind = (data[0] & 1) ? kCellImageAddress : kCellImage;
  TCellHolder cell(MakeCell(kind, data + 1, size - 1));
  try {
    (void)CellToImageAddress(cell.get());
  } catch (const std::exception&) {
  }
  try {
    auto image = TKRImage::CreateFromCell(cell.get());
    (void)image->GetSize();
    TCellHolder again = image->SaveToCell();
    auto back = TKRImage::CreateFromCell(again.get());
    if (back->FrameCount() != image->FrameCount()) std::abort();
  } catch (const std::exception&) {
  }
  return 0;
}
