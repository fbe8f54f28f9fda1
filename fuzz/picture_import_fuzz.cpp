// Picture files handed to the importer: the first byte chooses the file kind (0 to 7, so the
// unsupported kinds are tried too), the rest is the file. A picture the readers cannot take
// raises, which is the answer; nothing may crash, read out of bounds or allocate without bound.
// Every picture that is read is turned into a bitmap cell and that cell read back.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

#include "foundation/cells/cell.h"
#include "platform/stream.h"
#include "ui/images/image_import.h"
#include "ui/images/kr_bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kr;
  if (size < 1) return 0;
  const int kind = data[0] % 8;
  plat::TMemoryStream stream;
  if (size > 1) stream.WriteBuffer(data + 1, static_cast<std::int64_t>(size - 1));
  stream.SetPosition(0);
  try {
    TCellHolder cell = TKRImageImport::LoadImageStream(kind, stream);
    if (kind != 5) TKRBitmap::CreateFromCell(cell.get());
  } catch (const std::exception&) {
  }
  return 0;
}
