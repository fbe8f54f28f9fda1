// TEMPORARY stand-ins, removed at merge
// The least of the bitmap and of the image manager that the stores' and caches' tests link
// against until the real parts arrive.
#include <cstring>

#include "foundation/base/byte_coding.h"
#include "foundation/base/errors.h"
#include "foundation/text/md5.h"
#include "script/om_image_store.h"
#include "ui/images/image.h"
#include "ui/images/image_cache.h"
#include "ui/images/image_stores.h"
#include "ui/images/kr_bitmap.h"

namespace kr {

TKRBitmap::TKRBitmap() = default;
TKRBitmap::~TKRBitmap() = default;

std::unique_ptr<TKRBitmap> TKRBitmap::CreateFromCell(PConstCell cell) {
  auto bitmap = std::make_unique<TKRBitmap>();
  bitmap->LoadFromCell(cell);
  return bitmap;
}

void TKRBitmap::LoadFromCell(PConstCell cell) {
  // The fixed part takes 50 bytes: the version at 4, the info from 8, the 16-byte digest at 34 and
  // the payload from 50. Testing the size first keeps the reads of version and digest inside the
  // cell; exactly 50 bytes means an empty payload.
  if (CellKind(cell) != kCellBitmap || CellDataSize(cell) < 50) RaiseError("Ячейка не изображение");
  const std::uint8_t* data = CellData(cell);
  if (static_cast<std::int32_t>(LoadLE32(data + 4)) > kBitmapCellVersion) {
    RaiseError("Не поддерживаемая версия изображения");
  }
  TMD5Digest digest{};
  MD5OfBuffer(data + 50, CellDataSize(cell) - 50, digest);
  if (std::memcmp(digest.data(), data + 34, 16) != 0) {
    RaiseError("Не совпадает контрольная сумма изображения");
  }
  // The members change only after the kind, version and digest have passed, so a rejected cell
  // leaves the bitmap as it was.
  std::memcpy(&FInfo, data + 8, sizeof FInfo);
  FCell.reset(CopyCell(cell));
}

std::int64_t TKRBitmap::MemorySize() const {
  // The first factor is widened to 64 bits so that the whole product is: 40000 by 40000 pixels of
  // 4 bytes would overflow 32 bits.
  return static_cast<std::int64_t>(sizeof(TKRBitmap)) +
         std::int64_t{FInfo.Width} * FInfo.Height * 4 * FInfo.FrameCount + CellSize(FCell.get());
}

std::unique_ptr<TKRBitmap> TKRBitmap::Resample(std::int32_t frame, std::int32_t newWidth,
                                               std::int32_t newHeight) const {
  // A side below 2, in the source or the target, gives null, so callers must test the result.
  if (Width() < 2 || Height() < 2 || newWidth < 2 || newHeight < 2) return nullptr;
  auto result = std::make_unique<TKRBitmap>();
  result->FInfo.Width = newWidth;
  result->FInfo.Height = newHeight;
  result->FInfo.FrameCount = 1;
  result->FInfo.Flags = FInfo.Flags;
  return result;
}

TKRImageMan::TKRImageMan()
    : FSourceMan(std::make_unique<TImageSourceMan>()),
      FModifyMan(std::make_unique<TImageModifyMan>()) {
  RegisterStore(CreateResImageStore(), 1);
  RegisterStore(CreateOMImageStore(), kOMImageStoreIndex);
}

TKRImageMan::~TKRImageMan() = default;

void TKRImageMan::RegisterStore(std::unique_ptr<TImageCustomStore> store, std::int32_t index) {
  // Ownership of the store moves on to the source manager; GetStore hands out a plain pointer.
  FSourceMan->RegisterStore(std::move(store), index);
}

int TKRImageMan::StoreCount() const { return FSourceMan->StoreCount(); }

TImageCustomStore* TKRImageMan::GetStore(std::int32_t index) const {
  return FSourceMan->GetStore(index);
}

TKRImageMan& ImageMan() {
  // Built on the first call, which also registers the two stores, and shared by later calls.
  static TKRImageMan man;
  return man;
}

}  // namespace kr
