// TEMPORARY stand-ins, removed at merge
// Minimal versions of the picture files, the bitmap cell and the image model, so that the
// importer's tests link until the real parts arrive.
#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/base/errors.h"
#include "platform/gui/canvas.h"
#include "platform/gui/picture_files.h"
#include "ui/images/image.h"
#include "ui/images/image_cache.h"
#include "ui/images/kr_bitmap.h"

namespace kr::plat {

namespace {
// Converts pictures between byte streams and bitmaps, and gives images their pixels on demand. BMP
// is the base format: the PNG and JPEG routines put a short signature before a BMP stream, and the
// icon reader shares the same DIB decoder. A TKRBitmap packs its information and pixels into a
// cell and restores them from one. An image part opens its source once, from an embedded cell or
// by name from a store of the shared image manager, and drawing and size queries use the first
// part.
std::uint32_t Le32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void Put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
}
void Put16(std::vector<std::uint8_t>& v, std::uint32_t x) {
  v.push_back(static_cast<std::uint8_t>(x));
  v.push_back(static_cast<std::uint8_t>(x >> 8));
}
// A DIB (info header first) of 24 or 32 bits, bottom-up; rows of `rows` height.
std::unique_ptr<TBitmap> ReadDib(std::span<const std::uint8_t> d, std::int32_t rows) {
  // 40 is the size of the info header; the pixel rows are expected directly after it.
  if (d.size() < 40) throw Exception("bad dib");
  const std::int32_t w = static_cast<std::int32_t>(Le32(&d[4]));
  // Height comes from the caller because an icon's header counts the colour and mask rows
  // together.
  const std::int32_t h = rows;
  const int bpp = d[14];
  // The limits also bound the size arithmetic: 4096 x 4096 at 4 bytes is 64 MiB. A negative
  // height, which marks a top-down DIB, is rejected.
  if ((bpp != 24 && bpp != 32) || w <= 0 || h <= 0 || w > 4096 || h > 4096)
    throw Exception("bad dib");
  // 24-bit rows are padded to a multiple of 4 bytes: a width of 5 gives 15 bytes, and (15 + 3) &
  // ~3 makes 16.
  const std::size_t rowBytes = bpp == 24 ? (static_cast<std::size_t>(w) * 3 + 3) & ~3u : w * 4u;
  if (d.size() < 40 + rowBytes * h) throw Exception("bad dib");
  auto b = std::make_unique<TBitmap>(w, h, bpp == 24 ? pf24bit : pf32bit);
  // The first row in the data is the bottom of the picture, so it goes to scan line h - 1.
  for (std::int32_t y = 0; y < h; ++y)
    std::memcpy(b->ScanLine(h - 1 - y), &d[40 + rowBytes * y], rowBytes);
  return b;
}
}  // namespace

std::unique_ptr<TBitmap> ReadBmp(std::span<const std::uint8_t> data) {
  if (data.size() < 54 || data[0] != 'B' || data[1] != 'M') throw Exception("bad bmp");
  // Skips the 14-byte file header, so index 8 below is the height field of the info header. The
  // stored pixel offset is not consulted.
  auto span = data.subspan(14);
  return ReadDib(span, static_cast<std::int32_t>(Le32(&span[8])));
}

std::vector<std::uint8_t> WriteBmp(const TBitmap& bitmap) {
  std::vector<std::uint8_t> v;
  const int bpp = bitmap.PixelFormat() == pf24bit ? 24 : 32;
  const std::uint32_t rowBytes = bitmap.RowBytes();
  v.push_back('B');
  v.push_back('M');
  Put32(v, 54 + rowBytes * bitmap.Height());
  Put32(v, 0);
  Put32(v, 54);
  Put32(v, 40);
  Put32(v, bitmap.Width());
  Put32(v, bitmap.Height());
  Put16(v, 1);
  Put16(v, bpp);
  // Six zero fields of 4 bytes complete the 40-byte header: 16 bytes are written before them and
  // 24 here.
  for (int i = 0; i < 6; ++i) Put32(v, 0);
  // Bottom row first, the order ReadDib expects.
  for (std::int32_t y = bitmap.Height() - 1; y >= 0; --y) {
    const std::uint8_t* row = bitmap.ScanLine(y);
    v.insert(v.end(), row, row + rowBytes);
  }
  return v;
}

TIconPicture ReadIco(std::span<const std::uint8_t> data) {
  // 22 bytes cover the 6-byte directory and its first 16-byte entry, the only one read. The
  // constant is a zero reserved word followed by type 1.
  if (data.size() < 22 || Le32(&data[0]) != 0x00010000) throw Exception("bad ico");
  const std::uint32_t offset = Le32(&data[18]);
  if (offset >= data.size()) throw Exception("bad ico");
  auto dib = data.subspan(offset);
  if (dib.size() < 40) throw Exception("bad ico");
  // The stored height covers both colour and mask: a 32-pixel icon says 64.
  const std::int32_t h = static_cast<std::int32_t>(Le32(&dib[8])) / 2;
  if (dib[14] == 1) throw Exception("Формат изображения пока не поддерживается");
  TIconPicture icon;
  icon.Color = ReadDib(dib, h);
  const std::int32_t w = icon.Color->Width();
  const std::size_t colorBytes = static_cast<std::size_t>(icon.Color->RowBytes()) * h;
  // Mask rows hold one bit per pixel, padded to 32 bits: a width of 48 gives (79 / 32) * 4 = 8
  // bytes.
  const std::size_t maskRow = ((w + 31) / 32) * 4;
  // If the data ends before a full mask, Mask stays null and the icon is still returned.
  if (dib.size() >= 40 + colorBytes + maskRow * h) {
    icon.Mask = std::make_unique<TBitmap>(w, h, pf32bit);
    for (std::int32_t y = 0; y < h; ++y) {
      const std::uint8_t* bits = &dib[40 + colorBytes + maskRow * y];
      std::uint8_t* out = icon.Mask->ScanLine(h - 1 - y);
      // The highest bit is the leftmost pixel: x = 10 tests 0x20 in byte 1. A set bit fills all
      // four bytes of the mask pixel.
      for (std::int32_t x = 0; x < w; ++x)
        if (bits[x / 8] & (0x80 >> (x % 8))) std::memset(out + 4 * x, 0xFF, 4);
    }
  }
  return icon;
}

std::unique_ptr<TBitmap> ReadPng(std::span<const std::uint8_t> data) {
  // Only the first byte is compared, but all four signature bytes written by WritePng are skipped.
  if (data.size() < 4 || data[0] != 0x89) throw Exception("bad png");
  return ReadBmp(data.subspan(4));
}
std::vector<std::uint8_t> WritePng(const TBitmap& bitmap) {
  std::vector<std::uint8_t> v{0x89, 'P', 'N', 'G'};
  std::vector<std::uint8_t> b = WriteBmp(bitmap);
  v.insert(v.end(), b.begin(), b.end());
  return v;
}
std::unique_ptr<TBitmap> ReadJpeg(std::span<const std::uint8_t> data) {
  if (data.size() < 2 || data[0] != 0xFF || data[1] != 0xD8) throw Exception("bad jpeg");
  auto b = ReadBmp(data.subspan(2));
  b->SetPixelFormat(pf24bit);
  return b;
}
std::vector<std::uint8_t> WriteJpeg(const TBitmap& bitmap, int) {
  TBitmap copy;
  // The conversion to 24 bits works on a copy, so the caller's bitmap keeps its format.
  copy.Assign(bitmap);
  copy.SetPixelFormat(pf24bit);
  std::vector<std::uint8_t> v{0xFF, 0xD8};
  std::vector<std::uint8_t> b = WriteBmp(copy);
  v.insert(v.end(), b.begin(), b.end());
  return v;
}

}  // namespace kr::plat

namespace kr {

TKRBitmap::TKRBitmap() = default;
TKRBitmap::~TKRBitmap() = default;
void TKRBitmap::SetSize(std::int32_t width, std::int32_t height, std::int32_t frameCount) {
  FInfo.Width = width;
  FInfo.Height = height;
  FInfo.FrameCount = frameCount;
  // The buffer is only dropped here; EnsurePixels allocates it, zero-filled, at the next access.
  FPixels.clear();
}
std::int64_t TKRBitmap::FrameSize() const { return std::int64_t{FInfo.Width} * FInfo.Height * 4; }
std::int64_t TKRBitmap::RowSize() const { return std::int64_t{FInfo.Width} * 4; }
void TKRBitmap::EnsurePixels() const {
  if (FPixels.empty()) FPixels.resize(static_cast<std::size_t>(FrameSize() * FInfo.FrameCount));
}
std::uint8_t* TKRBitmap::FramePtr(std::int32_t frame) {
  EnsurePixels();
  // The frame must lie in 0..FrameCount - 1. For 16 x 16 pixels, frame 1 starts at byte 1024.
  return FPixels.data() + FrameSize() * frame;
}
const std::uint8_t* TKRBitmap::FramePtr(std::int32_t frame) const {
  EnsurePixels();
  return FPixels.data() + FrameSize() * frame;
}
TCellHolder TKRBitmap::SaveToCell() {
  // A bitmap loaded from a cell hands out a copy of that cell and does not build a new one.
  if (FCell) return TCellHolder(CopyCell(FCell.get()));
  EnsurePixels();
  std::vector<std::uint8_t> data{'k', 'r', 'i', 0, 2, 2, 0, 0};
  const auto* info = reinterpret_cast<const std::uint8_t*>(&FInfo);
  data.insert(data.end(), info, info + sizeof FInfo);
  // LoadFromCell reads pixels from byte 52, so this header must add up to that: 8 + FInfo + 16 +
  // 2, which requires FInfo to take 26 bytes.
  data.resize(data.size() + 16);
  // The flag chooses only the two marker bytes; the pixels after them are raw in both cases, and
  // the loader skips the markers unread.
  if (FInfo.Flags & kBitmapJpeg) {
    data.push_back(0xFF);
    data.push_back(0xD8);
  } else {
    data.push_back(0x78);
    data.push_back(0xDA);
  }
  data.insert(data.end(), FPixels.begin(), FPixels.end());
  return TCellHolder(MakeCell(kCellBitmap, data.data(), data.size()));
}
void TKRBitmap::LoadFromCell(PConstCell cell) {
  if (CellKind(cell) != kCellBitmap || CellDataSize(cell) < 52) RaiseError("Ячейка не изображение");
  std::memcpy(&FInfo, CellData(cell) + 8, sizeof FInfo);
  // EnsurePixels allocates only when the buffer is empty, so the old pixels must go first or their
  // size would remain.
  FPixels.clear();
  EnsurePixels();
  // The payload must match exactly: one 16 x 16 frame needs 1024 bytes, so the cell data is 1076
  // bytes.
  if (CellDataSize(cell) - 52 != FPixels.size()) RaiseError("bad payload");
  std::memcpy(FPixels.data(), CellData(cell) + 52, FPixels.size());
  FCell.reset(CopyCell(cell));
}
std::unique_ptr<TKRBitmap> TKRBitmap::CreateFromCell(PConstCell cell) {
  auto b = std::make_unique<TKRBitmap>();
  b->LoadFromCell(cell);
  return b;
}

TImagePart::TImagePart(TKRImage* owner) : FOwner(owner) {}
// FOpened is an owning raw pointer, also deleted when LoadFromCell replaces it.
TImagePart::~TImagePart() { delete FOpened; }
void TImagePart::SetAddress(const TKRImageAddress& address) {
  FSource.Source = {address.StoreIndex, address.Name, false};
}
void TImagePart::LoadFromCell(PConstCell cell) {
  FSource.Source = {0, "", true};
  delete FOpened;
  FOpened = new TSourceRec;
  FOpened->Bitmap = TKRBitmap::CreateFromCell(cell);
}
void TImagePart::OpenSource() {
  // Repeated calls are cheap, and an empty part stays unopened. Otherwise the store index must be
  // one that GetStore knows.
  if (FOpened || IsEmpty()) return;
  FOpened = new TSourceRec;
  TCellHolder cell = ImageMan().GetStore(FSource.Source.StoreIndex)->ReadImage(FSource.Source.Name);
  FOpened->Bitmap = TKRBitmap::CreateFromCell(cell.get());
}
bool TImagePart::IsEmpty() const {
  return !FSource.Source.Embedded && FSource.Source.StoreIndex == 0;
}
TCellHolder TImagePart::SaveBitmapToCell() {
  // The part must not be empty, because then OpenSource leaves FOpened null.
  OpenSource();
  return FOpened->Bitmap->SaveToCell();
}
TKRBitmap* TImagePart::SourceBitmap() const { return FOpened ? FOpened->Bitmap.get() : nullptr; }

TKRImage::TKRImage() = default;
TKRImage::~TKRImage() = default;
TImagePart* TKRImage::AddFrame() {
  FParts.push_back(std::make_unique<TImagePart>(this));
  return FParts.back().get();
}
plat::TSize TKRImage::GetSize() {
  if (FParts.empty()) return {};
  FParts[0]->OpenSource();
  const TKRBitmap* b = FParts[0]->SourceBitmap();
  return b ? plat::TSize{b->Width(), b->Height()} : plat::TSize{};
}
// Nearest-pixel stretch with straight alpha over the canvas.
void TKRImage::Draw(plat::TCanvas& canvas, const plat::TRect& rect) {
  if (FParts.empty()) return;
  FParts[0]->OpenSource();
  const TKRBitmap* b = FParts[0]->SourceBitmap();
  if (!b || b->Width() == 0) return;
  // A rectangle without width or height skips the loops, so the divisions by w and h never see
  // zero.
  const std::int32_t w = rect.Right - rect.Left, h = rect.Bottom - rect.Top;
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) {
      // Each division truncates to a whole source pixel before the row is multiplied by the width.
      // Stretching 16 x 16 to 32 x 32, the target x = 7, y = 5 reads column 3 of row 2, at byte
      // (32 + 3) * 4 = 140.
      const std::uint8_t* p =
          b->FramePtr(0) + (std::int64_t{y} * b->Height() / h * b->Width() + x * b->Width() / w) * 4;
      const int a = b->HasAlpha() ? p[3] : 255;
      const plat::TColor under = canvas.Pixel(rect.Left + x, rect.Top + y);
      // With alpha 128, 200 over 100 gives (25600 + 12700) / 255 = 150.
      auto mix = [&](int top, int bottom) { return (top * a + bottom * (255 - a)) / 255; };
      // Source pixels are stored blue, green, red, so p[2] supplies the red part.
      canvas.SetPixel(rect.Left + x, rect.Top + y,
                      plat::RGB(mix(p[2], plat::GetRValue(under)),
                                mix(p[1], (under >> 8) & 0xFF), mix(p[0], (under >> 16) & 0xFF)));
    }
}

namespace {
// Serves one generated picture under the name "help" and throws EKRImage for other names; writing
// and creating folders do nothing, and enumeration finds no items.
class TStubStore : public TImageCustomStore {
 public:
  TStubStore() : TImageCustomStore("Ресурсы", "res") {}
  TCellHolder ReadImage(std::string_view name) override {
    if (name != "help") throw EKRImage("no image");
    TKRBitmap b;
    b.SetSize(16, 16);
    b.Info().Flags = kBitmapAlpha;
    // A repeatable pattern that wraps at 256: byte 37 is 259, stored as 3.
    for (int i = 0; i < 16 * 16 * 4; ++i) b.FramePtr(0)[i] = static_cast<std::uint8_t>(i * 7);
    return b.SaveToCell();
  }
  void WriteImage(PConstCell, std::string_view) override {}
  void CreateFolder(std::string_view) override {}
  bool FindNext(TImageItemEnumRec&) override { return false; }
  void FindClose(TImageItemEnumRec&) override {}
};
}  // namespace

TCustomCache::~TCustomCache() = default;
TImageSourceCache::~TImageSourceCache() = default;
void TImageSourceCache::FreeItem(TObject*) {}
bool TImageSourceCache::ItemMatches(TObject*, const void*) { return false; }
std::int64_t TImageSourceCache::ItemSize(TObject*) { return 0; }
TModifyCache::~TModifyCache() = default;
void TModifyCache::FreeItem(TObject*) {}
bool TModifyCache::ItemMatches(TObject*, const void*) { return false; }
std::int64_t TModifyCache::ItemSize(TObject*) { return 0; }
TImageSourceMan::~TImageSourceMan() = default;
TImageModifyMan::~TImageModifyMan() = default;
TKRImageMan::TKRImageMan() = default;
TKRImageMan::~TKRImageMan() = default;
TImageCustomStore* TKRImageMan::GetStore(std::int32_t index) const {
  static TStubStore store;
  // Only index 1 has a store. Index 0 is what TImagePart::IsEmpty treats as no source.
  return index == 1 ? &store : nullptr;
}
TKRImageMan& ImageMan() {
  static TKRImageMan man;
  return man;
}

}  // namespace kr
