// Reads image cells of both kinds from arbitrary bytes: the first byte picks the kind (even: a
// stored image, kind 13; odd: an image address, kind 14), the rest is the cell's data. What reads
// is written back and read again, and must keep its parts.
// The whole input is also an external value of any length as an image field's attribute holds
// it, shown the way the field shows it: a picture, or a cleared one (never an error).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>

#include "components/fields/image_field.h"
#include "foundation/cells/cell.h"
#include "storage/base/atom_value_base.h"
#include "ui/controls/containers.h"
#include "ui/images/image.h"

using namespace kr;

namespace {

// The field's road from the stored bytes to its picture control's image.
void ShowAsField(const std::uint8_t* data, std::size_t size) {
  TAtomExternal value;
  if (size > 0) value.SetBuffer(data, size);
  TKRImageContainer shown;
  const bool picture = ShowStoredPicture(shown, &value);
  if (picture != !shown.IsEmpty()) std::abort();
  if (picture) {
    const TKRBitmapInfo info = shown.GetImageInfo();
    if (info.Width < 0 || info.Height < 0) std::abort();
    (void)shown.Image()->GetSize();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ShowAsField(data, size);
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
