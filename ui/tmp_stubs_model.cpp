// TEMPORARY stand-ins, removed at merge
// Minimal bitmap cells (raw payload), source and modification managers and a "res" store with a
// "help" picture, so that the image model links and runs before the other parts land.
#include <algorithm>
#include <cstring>
#include <map>

#include "foundation/base/byte_coding.h"
#include "foundation/text/md5.h"
#include "ui/images/image_cache.h"
#include "ui/images/image_stores.h"
#include "ui/images/kr_bitmap.h"

namespace kr {

// Keeps bitmaps, image stores and derived images in memory so that an image model can be exercised
// end to end. A bitmap travels as a cell with a 50-byte header followed by raw pixels, and the
// loading side checks sizes and digest before taking it over. The source manager asks a numbered
// store for such a cell, turns it into a shared, counted record, and the modify manager opens that
// record briefly to resample one frame into a record of its own. Both kinds of record live in
// function-level maps, so each pointer handed out must go back through the matching Release.
TKRBitmap::TKRBitmap() = default;
TKRBitmap::~TKRBitmap() = default;

std::unique_ptr<TKRBitmap> TKRBitmap::CreateFromCell(PConstCell cell) {
  auto bitmap = std::make_unique<TKRBitmap>();
  bitmap->LoadFromCell(cell);
  return bitmap;
}

// Cell layout: 8 bytes of tag and version, 26 bytes of info from offset 8, a 16-byte MD5 from
// offset 34, pixels from offset 50. The members change only after the last check, so a cell
// rejected with EKRImage leaves the bitmap as it was.
void TKRBitmap::LoadFromCell(PConstCell cell) {
  if (CellKind(cell) != kCellBitmap || CellDataSize(cell) < 50) throw EKRImage("stub: bad bitmap");
  const std::uint8_t* data = CellData(cell);
  TKRBitmapInfo info;
  std::memcpy(&info, data + 8, 26);
  if (info.Width < 0 || info.Height < 0 || info.FrameCount < 0 || info.Width > 4096 ||
      info.Height > 4096 || info.FrameCount > 64)
    throw EKRImage("stub: bad bitmap");
  const std::size_t size = std::size_t(info.Width) * info.Height * 4 * info.FrameCount;
  // The payload must match exactly: 64 x 64 with one frame needs 16384 pixel bytes, so the cell
  // must hold 16434.
  if (CellDataSize(cell) - 50 != size) throw EKRImage("stub: bad bitmap");
  TMD5Digest digest;
  MD5OfBuffer(data + 50, size, digest);
  if (std::memcmp(digest.data(), data + 34, 16) != 0) throw EKRImage("stub: bad digest");
  FInfo = info;
  FPixels.assign(data + 50, data + 50 + size);
  FCell.reset(CopyCell(cell));
}

TCellHolder TKRBitmap::SaveToCell() {
  // The pixel buffer may not exist yet after SetSize; without this step the header would announce
  // pixels that the cell lacks and LoadFromCell would reject it.
  EnsurePixels();
  std::vector<std::uint8_t> bytes(50 + FPixels.size());
  // Four bytes are copied from a three-letter literal, so the terminating zero is part of the tag.
  std::memcpy(bytes.data(), "kri", 4);
  StoreLE<std::int32_t>(bytes.data() + 4, kBitmapCellVersion);
  std::memcpy(bytes.data() + 8, &FInfo, 26);
  TMD5Digest digest;
  MD5OfBuffer(FPixels.data(), FPixels.size(), digest);
  std::memcpy(bytes.data() + 34, digest.data(), 16);
  if (!FPixels.empty()) std::memcpy(bytes.data() + 50, FPixels.data(), FPixels.size());
  return TCellHolder(MakeCell(kCellBitmap, bytes.data(), bytes.size()));
}

// Builds the cell on first request and keeps it. The bitmap retains ownership, and the pointer
// dies with the next SetSize, LoadFromCell or non-const FramePtr.
PConstCell TKRBitmap::GetCell() {
  if (!FCell) FCell = SaveToCell();
  return FCell.get();
}

void TKRBitmap::SetSize(std::int32_t width, std::int32_t height, std::int32_t frameCount) {
  if (width < 0 || height < 0 || frameCount < 0) throw EKRImage("stub: bad size");
  FInfo.Width = width;
  FInfo.Height = height;
  FInfo.FrameCount = frameCount;
  // Old pixels are dropped even when the size stays the same; EnsurePixels later supplies zeroed
  // ones. SetFrameCount comes through here too, so changing the count loses the existing frames.
  FPixels.clear();
  FCell.reset();
}

void TKRBitmap::SetFrameCount(std::int32_t count) { SetSize(FInfo.Width, FInfo.Height, count); }
std::int64_t TKRBitmap::FrameSize() const { return std::int64_t(FInfo.Width) * FInfo.Height * 4; }
std::int64_t TKRBitmap::RowSize() const { return std::int64_t(FInfo.Width) * 4; }
void TKRBitmap::EnsurePixels() const {
  const auto size = static_cast<std::size_t>(FrameSize() * FInfo.FrameCount);
  if (FPixels.size() != size) FPixels.assign(size, 0);
}
std::uint8_t* TKRBitmap::FramePtr(std::int32_t frame) {
  EnsurePixels();
  // The caller may write through the pointer, so the cached cell is discarded first. Writing
  // through a pointer obtained before GetCell would leave that cell out of date; fetch a new
  // pointer for each round of changes. The frame must be below the frame count.
  FCell.reset();
  return FPixels.data() + FrameSize() * frame;
}
const std::uint8_t* TKRBitmap::FramePtr(std::int32_t frame) const {
  EnsurePixels();
  return FPixels.data() + FrameSize() * frame;
}
std::int64_t TKRBitmap::MemorySize() const { return static_cast<std::int64_t>(FPixels.size()); }

// Nearest-neighbour scaling of one frame, without blending. Integer division picks the source
// pixel: going from 64 to 100 columns, x = 99 reads 99 * 64 / 100 = 63, the last column. A side
// shorter than 2 on either end gives null, which callers must expect.
std::unique_ptr<TKRBitmap> TKRBitmap::Resample(std::int32_t frame, std::int32_t newWidth,
                                               std::int32_t newHeight) const {
  if (Width() < 2 || Height() < 2 || newWidth < 2 || newHeight < 2) return nullptr;
  auto out = std::make_unique<TKRBitmap>();
  out->SetSize(newWidth, newHeight, 1);
  out->Info().Flags = FInfo.Flags & kBitmapAlpha;
  const std::uint8_t* from = FramePtr(frame);
  std::uint8_t* to = out->FramePtr(0);
  for (int y = 0; y < newHeight; ++y)
    for (int x = 0; x < newWidth; ++x)
      std::memcpy(to + (y * newWidth + x) * 4,
                  from + ((y * Height() / newHeight) * Width() + x * Width() / newWidth) * 4, 4);
  return out;
}

// Embedded images are equal by digest alone, others by store index and name; an embedded one never
// equals a stored one.
bool SameImageSource(const TImageSource& cached, const TImageSource& key) {
  if (cached.Source.Embedded) return key.Source.Embedded && cached.Digest == key.Digest;
  return !key.Source.Embedded && cached.Source.StoreIndex == key.Source.StoreIndex &&
         cached.Source.Name == key.Source.Name;
}

TCustomCache::TCustomCache(std::int32_t softLimit, std::int32_t hardLimit)
    : FSoftLimit(softLimit), FHardLimit(hardLimit) {}
TCustomCache::~TCustomCache() = default;
TImageSourceCache::~TImageSourceCache() = default;
void TImageSourceCache::FreeItem(TObject*) {}
bool TImageSourceCache::ItemMatches(TObject*, const void*) { return false; }
std::int64_t TImageSourceCache::ItemSize(TObject*) { return 0; }
TModifyCache::~TModifyCache() = default;
void TModifyCache::FreeItem(TObject*) {}
bool TModifyCache::ItemMatches(TObject*, const void*) { return false; }
std::int64_t TModifyCache::ItemSize(TObject*) { return 0; }

namespace {
// The raw pointer given to callers is also the key, so Release finds the owner directly. The map
// is shared by all managers.
std::map<TSourceRec*, std::unique_ptr<TSourceRec>>& SourceRecords() {
  static std::map<TSourceRec*, std::unique_ptr<TSourceRec>> records;
  return records;
}
std::map<TModifyRec*, std::unique_ptr<TModifyRec>>& ModifyRecords() {
  static std::map<TModifyRec*, std::unique_ptr<TModifyRec>> records;
  return records;
}
}  // namespace

TImageSourceMan::TImageSourceMan() = default;
TImageSourceMan::~TImageSourceMan() = default;

void TImageSourceMan::RegisterStore(std::unique_ptr<TImageCustomStore> store, std::int32_t index) {
  // Indexes start at 1 and 0 means append. With two stores, 0 becomes 3; asking for 5 instead
  // leaves slots 3 and 4 null, which GetStore returns as null. An occupied slot loses its former
  // store.
  if (index == 0) index = static_cast<std::int32_t>(FStores.size()) + 1;
  if (FStores.size() < static_cast<std::size_t>(index)) FStores.resize(static_cast<std::size_t>(index));
  FStores[static_cast<std::size_t>(index - 1)] = std::move(store);
}

TImageCustomStore* TImageSourceMan::GetStore(std::int32_t index) const {
  if (index < 1 || index > StoreCount()) return nullptr;
  return FStores[static_cast<std::size_t>(index - 1)].get();
}

TSourceRec* TImageSourceMan::Open(const TImageSource& source, PConstCell embeddedCell) {
  for (auto& [key, record] : SourceRecords()) {
    if (SameImageSource(record->Source, source)) {
      // CacheId serves as the reference count here; every Open must be paired with one Release.
      ++record->CacheId;
      return key;
    }
  }
  auto record = std::make_unique<TSourceRec>();
  record->Source = source;
  if (source.Source.Embedded) {
    record->Bitmap = TKRBitmap::CreateFromCell(embeddedCell);
  } else {
    try {
      TImageCustomStore* store = GetStore(source.Source.StoreIndex);
      TCellHolder cell = store ? store->ReadImage(source.Source.Name) : nullptr;
      record->Bitmap = cell ? TKRBitmap::CreateFromCell(cell.get()) : std::make_unique<TKRBitmap>();
    } catch (...) {
      // A missing store, unknown name or broken stored cell ends in a blank bitmap, and later
      // opens share it while the record lives. A broken embedded cell is different: its exception
      // reaches the caller before any record is stored.
      record->Bitmap = std::make_unique<TKRBitmap>();
    }
  }
  record->CacheId = 1;
  TSourceRec* key = record.get();
  SourceRecords()[key] = std::move(record);
  return key;
}

void TImageSourceMan::Release(TSourceRec* record) {
  if (--record->CacheId == 0) SourceRecords().erase(record);
}

TImageModifyMan::TImageModifyMan() = default;
TImageModifyMan::~TImageModifyMan() = default;

namespace {
void Compute(TModifyRec& record) {
  TSourceRec* source = ImageMan().SourceMan().Open(record.Source);
  record.Bitmap = source->Bitmap && record.FrameIndex < source->Bitmap->FrameCount()
                      ? source->Bitmap->Resample(record.FrameIndex, record.Modifications.Value[5],
                                                 record.Modifications.Argument[5])
                      : nullptr;
  // Resample returned a separate bitmap, so the source can go while the result stays.
  ImageMan().SourceMan().Release(source);
}
}  // namespace

TModifyRec* TImageModifyMan::Get(const TImageSource& source, const TImageModifiers& modifications,
                                 std::int32_t frameIndex) {
  auto record = std::make_unique<TModifyRec>();
  record->Source = source;
  record->Modifications = modifications;
  record->FrameIndex = frameIndex;
  Compute(*record);
  TModifyRec* key = record.get();
  ModifyRecords()[key] = std::move(record);
  return key;
}

// Recomputes in place: the record pointer remains valid, but its previous Bitmap is destroyed.
TModifyRec* TImageModifyMan::Refresh(TModifyRec* record, const TImageModifiers& modifications) {
  record->Modifications = modifications;
  Compute(*record);
  return record;
}

void TImageModifyMan::Release(TModifyRec* record) { ModifyRecords().erase(record); }

namespace {
class TStubResStore : public TImageCustomStore {
 public:
  TStubResStore() : TImageCustomStore("Встроенные системные иконы", "res") {}
  TCellHolder ReadImage(std::string_view name) override {
    if (name != "help") return nullptr;
    TKRBitmap bitmap;
    bitmap.SetSize(64, 64, 1);
    bitmap.Info().Flags = kBitmapAlpha;
    std::uint8_t* p = bitmap.FramePtr(0);
    // Builds a predictable pattern: pixel 300 is row 4, column 44, so its bytes are 44 (300 modulo
    // 256), 100, 200 and 128, the last because column 44 lies in the right half.
    for (int i = 0; i < 64 * 64; ++i) {
      p[i * 4] = static_cast<std::uint8_t>(i);
      p[i * 4 + 1] = 100;
      p[i * 4 + 2] = 200;
      p[i * 4 + 3] = static_cast<std::uint8_t>(i % 64 < 32 ? 255 : 128);
    }
    return bitmap.SaveToCell();
  }
  void WriteImage(PConstCell, std::string_view) override {}
  void CreateFolder(std::string_view) override {}
  bool FindNext(TImageItemEnumRec&) override { return false; }
  void FindClose(TImageItemEnumRec&) override {}
};
}  // namespace

std::unique_ptr<TImageCustomStore> CreateResImageStore() { return std::make_unique<TStubResStore>(); }

}  // namespace kr
