#include "ui/images/image_import.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "data/retail/retail_imports.h"
#include "foundation/base/errors.h"
#include "foundation/files/engine_paths.h"
#include "platform/codepage.h"
#include "platform/gui/canvas.h"
#include "platform/gui/picture_files.h"

namespace kr {

namespace {

// Picture files are read whole before they are decoded; a larger one is refused before anything
// is allocated for it (the same bound as the other whole-file reads of the engine's texts).
constexpr std::int64_t kMaxPictureFileSize = std::int64_t{64} << 20;

constexpr const char* kUnsupportedFormat = "Формат изображения пока не поддерживается";

std::string LowerExt(std::string_view fileName) {
  return plat::AnsiLowerCase(ExtractFileExt(fileName));
}

// The bytes from the stream's position to its end; more than limit raises before reading.
std::vector<std::uint8_t> ReadRest(plat::TStream& stream, std::int64_t limit,
                                   std::string_view tooLarge) {
  const std::int64_t rest = std::max<std::int64_t>(stream.Size() - stream.Position(), 0);
  if (rest > limit) RaiseError(tooLarge);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(rest));
  if (rest) stream.ReadBuffer(bytes.data(), rest);
  return bytes;
}

void WriteBytesToFile(std::string_view fileName, const void* data, std::size_t size) {
  plat::TFileStream file(fileName, plat::fmCreate);
  file.WriteBuffer(data, static_cast<std::int64_t>(size));
}

// A 32-bit bitmap of the size filled white, with the image drawn stretched over it.
std::unique_ptr<plat::TBitmap> DrawOnWhite(TKRImage& image, std::int32_t width,
                                           std::int32_t height) {
  auto bitmap = std::make_unique<plat::TBitmap>(width, height, plat::pf32bit);
  plat::TCanvas& canvas = bitmap->Canvas();
  canvas.Brush.Color = plat::clWhite;
  canvas.Brush.Style = plat::bsSolid;
  canvas.FillRect(plat::TRect{0, 0, width, height});
  image.Draw(canvas, plat::TRect{0, 0, width, height});
  return bitmap;
}

// The stored cell behind the image's first part: the store's cell for a store address, the
// part's own bitmap cell for an embedded picture (which has no store to read from).
TCellHolder FirstPartCell(TKRImage& image) {
  if (image.IsEmpty()) throw EKRImage("Изображение пусто");
  TImagePart* part = image.GetFrame(0);
  const TKRImageSource source = part->GetSource();
  if (source.StoreIndex == 0) {
    if (part->IsEmpty()) throw EKRImage("Изображение пусто");
    part->OpenSource();
    return part->SaveBitmapToCell();
  }
  TImageCustomStore* store = ImageMan().GetStore(source.StoreIndex);
  if (!store) RaiseErrorFmt("Хранилище изображений %d не зарегистрировано", {source.StoreIndex});
  return store->ReadImage(source.Name);
}

}  // namespace

int TKRImageImport::ImageFileKind(std::string_view fileName) {
  const std::string ext = LowerExt(fileName);
  if (ext == ".jpg" || ext == ".jpeg") return 1;
  if (ext == ".png") return 2;
  if (ext == ".bmp") return 3;
  if (ext == ".ico") return 4;
  if (ext == ".kri") return 5;
  return 0;
}

TCellHolder TKRImageImport::LoadImageFile(std::string_view fileName) {
  const int kind = ImageFileKind(fileName);
  plat::TFileStream stream(fileName, plat::fmOpenRead | plat::fmShareDenyWrite);
  if (stream.Size() > kMaxPictureFileSize)
    RaiseErrorFmt("Файл \"%s\" слишком велик", {fileName});
  return LoadImageStream(kind, stream);
}

TCellHolder TKRImageImport::LoadImageStream(int kind, plat::TStream& stream) {
  if (kind == 5) {
    // A saved cell is taken as it is; only its header's size must be the file's, so that
    // nothing later reads past the block.
    const std::vector<std::uint8_t> bytes = ReadRest(stream, kMaxCellSize, "Размер ячейки >8Mb");
    return TCellHolder(ReadCellFromBytes(bytes.data(), bytes.size()));
  }
  std::unique_ptr<plat::TBitmap> picture = LoadPictureStream(kind, stream);
  std::unique_ptr<TKRBitmap> bitmap = BitmapStripToKRBitmap(*picture, 1, true);
  return bitmap->SaveToCell();
}

std::unique_ptr<plat::TBitmap> TKRImageImport::LoadPictureStream(int kind, plat::TStream& stream) {
  if (kind < 1 || kind > 4) RaiseError(kUnsupportedFormat);
  if (kind == 4) return LoadIconStream(stream);
  const std::vector<std::uint8_t> bytes =
      ReadRest(stream, kMaxPictureFileSize, "Файл изображения слишком велик");
  switch (kind) {
    case 1:
      return plat::ReadJpeg(bytes);
    case 2:
      return plat::ReadPng(bytes);
    default:
      return plat::ReadBmp(bytes);
  }
}

std::unique_ptr<plat::TBitmap> TKRImageImport::LoadIconStream(plat::TStream& stream) {
  const std::vector<std::uint8_t> bytes =
      ReadRest(stream, kMaxPictureFileSize, "Файл изображения слишком велик");
  plat::TIconPicture icon = plat::ReadIco(bytes);
  if (!icon.Color) RaiseError(kUnsupportedFormat);  // a monochrome icon has no colour picture
  std::unique_ptr<plat::TBitmap> color = std::move(icon.Color);
  color->SetPixelFormat(plat::pf32bit);
  if (!BitmapHasAlpha(*color) && icon.Mask) {
    plat::TBitmap& mask = *icon.Mask;
    // A mask pixel is set when it is not 0; a 24-bit mask gets opaque alpha bytes when turned to
    // 32 bits, so only its colour counts.
    const std::uint32_t maskBits = mask.PixelFormat() == plat::pf32bit ? 0xFFFFFFFFu : 0x00FFFFFFu;
    mask.SetPixelFormat(plat::pf32bit);
    const std::int32_t width = std::min(color->Width(), mask.Width());
    const std::int32_t height = std::min(color->Height(), mask.Height());
    for (std::int32_t y = 0; y < height; ++y) {
      std::uint8_t* target = color->ScanLine(y);
      const std::uint8_t* bits = std::as_const(mask).ScanLine(y);
      for (std::int32_t x = 0; x < width; ++x) {
        std::uint32_t maskPixel;
        std::memcpy(&maskPixel, bits + 4 * x, 4);
        target[4 * x + 3] = (maskPixel & maskBits) != 0 ? 0 : 255;
      }
    }
  }
  return color;
}

bool TKRImageImport::BitmapHasAlpha(const plat::TBitmap& bitmap) {
  if (bitmap.PixelFormat() != plat::pf32bit || bitmap.Empty()) return false;
  for (std::int32_t y = 0; y < bitmap.Height(); ++y) {
    const std::uint8_t* row = bitmap.ScanLine(y);
    for (std::int32_t x = 0; x < bitmap.Width(); ++x)
      if (row[4 * x + 3] != 0) return true;
  }
  return false;
}

std::unique_ptr<TKRBitmap> TKRImageImport::BitmapStripToKRBitmap(plat::TBitmap& bitmap,
                                                                 std::int32_t frameCount,
                                                                 bool horizontal) {
  // More frames than the side being cut has pixels would give frames of no pixels.
  const std::int32_t side = horizontal ? bitmap.Width() : bitmap.Height();
  if (frameCount < 1 || (frameCount > 1 && frameCount > side)) {
    RaiseErrorFmt("Недопустимое число кадров: %d", {frameCount});
  }
  const bool alpha = bitmap.PixelFormat() == plat::pf32bit;
  bitmap.SetPixelFormat(plat::pf32bit);
  const std::int32_t width = horizontal ? bitmap.Width() / frameCount : bitmap.Width();
  const std::int32_t height = horizontal ? bitmap.Height() : bitmap.Height() / frameCount;
  auto result = std::make_unique<TKRBitmap>();
  result->SetSize(width, height, frameCount);
  result->Info().Flags = alpha ? kBitmapAlpha : kBitmapJpeg;
  if (width == 0 || height == 0) return result;
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  const plat::TBitmap& source = bitmap;
  for (std::int32_t f = 0; f < frameCount; ++f) {
    std::uint8_t* frame = result->FramePtr(f);
    for (std::int32_t y = 0; y < height; ++y) {
      const std::uint8_t* from =
          horizontal ? source.ScanLine(y) + rowBytes * f : source.ScanLine(f * height + y);
      std::memcpy(frame + rowBytes * y, from, rowBytes);
    }
  }
  return result;
}

void ExportImageFile(TKRImage& image, std::string_view fileName, int jpegQuality) {
  const std::string ext = LowerExt(fileName);
  if (ext == ".kri") {
    TCellHolder cell = FirstPartCell(image);
    WriteBytesToFile(fileName, cell.get(), CellSize(cell.get()));
    return;
  }
  if (ext != ".bmp" && ext != ".jpg" && ext != ".png") RaiseError("Неизвестное расширение файла");
  const plat::TSize size = image.GetSize();
  std::vector<std::uint8_t> bytes;
  if (ext == ".png") {
    // A new picture of the natural size, transparent until the image is drawn on it.
    plat::TBitmap picture(size.cx, size.cy, plat::pf32bit);
    image.Draw(picture.Canvas(), plat::TRect{0, 0, size.cx, size.cy});
    bytes = plat::WritePng(picture);
  } else {
    std::unique_ptr<plat::TBitmap> white = DrawOnWhite(image, size.cx, size.cy);
    bytes = ext == ".bmp" ? plat::WriteBmp(*white)
                         : plat::WriteJpeg(*white, std::clamp(jpegQuality, 1, 100));
  }
  WriteBytesToFile(fileName, bytes.data(), bytes.size());
}

void SaveImageAsBitmap(TKRImage& image, std::string_view fileName, std::int32_t width,
                       std::int32_t height) {
  const std::vector<std::uint8_t> bytes = plat::WriteBmp(*DrawOnWhite(image, width, height));
  WriteBytesToFile(fileName, bytes.data(), bytes.size());
}

// --- the photo import's picture loader ------------------------------------------------------

namespace {

// A decoded picture handed through the data layer, which knows only TObject.
class TLoadedPicture : public TObject {
 public:
  explicit TLoadedPicture(std::unique_ptr<plat::TBitmap> bitmap) : Bitmap(std::move(bitmap)) {}
  std::unique_ptr<plat::TBitmap> Bitmap;
};

class TImportPictureLoader : public TPictureLoader {
 public:
  int ImageFileKind(std::string_view fileName) override {
    return TKRImageImport::ImageFileKind(fileName);
  }
  std::unique_ptr<TObject> LoadPictureStream(int kind, plat::TStream& stream) override {
    return std::make_unique<TLoadedPicture>(TKRImageImport::LoadPictureStream(kind, stream));
  }
  std::string BitmapCell(TObject& picture) override {
    auto* loaded = dynamic_cast<TLoadedPicture*>(&picture);
    if (!loaded || !loaded->Bitmap) RaiseError(kUnsupportedFormat);
    TCellHolder cell =
        TKRImageImport::BitmapStripToKRBitmap(*loaded->Bitmap, 1, true)->SaveToCell();
    return std::string(reinterpret_cast<const char*>(cell.get()), CellSize(cell.get()));
  }
};

}  // namespace

TPictureLoader& ImagePictureLoader() {
  static TImportPictureLoader loader;
  return loader;
}

}  // namespace kr
