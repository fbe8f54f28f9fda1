// Pictures in and out of the engine: import turns a JPEG, PNG, Windows bitmap or icon file into a
// bitmap cell (a ".kri" file is a saved cell, taken as it is); export writes an image as a
// Windows bitmap, JPEG or PNG file drawn at its natural size, or the stored cell of its first part.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/cells/cell.h"
#include "platform/gui/bitmap.h"
#include "platform/stream.h"
#include "ui/images/image.h"
#include "ui/images/kr_bitmap.h"

namespace kr {

class TPictureLoader;

// File kinds by extension: 0 not supported, 1 JPEG, 2 PNG, 3 Windows bitmap, 4 icon, 5 ".kri".
class TKRImageImport {
 public:
  static int ImageFileKind(std::string_view fileName);
  static TCellHolder LoadImageFile(std::string_view fileName);
  static TCellHolder LoadImageStream(int kind, plat::TStream& stream);
  // "Формат изображения пока не поддерживается" for kinds other than 1 to 4.
  static std::unique_ptr<plat::TBitmap> LoadPictureStream(int kind, plat::TStream& stream);
  static std::unique_ptr<plat::TBitmap> LoadIconStream(plat::TStream& stream);
  static bool BitmapHasAlpha(const plat::TBitmap& bitmap);
  // Frames cut from a strip; the bitmap is turned to 32 bits (the caller's bitmap changes).
  static std::unique_ptr<TKRBitmap> BitmapStripToKRBitmap(plat::TBitmap& bitmap,
                                                          std::int32_t frameCount,
                                                          bool horizontal);
};

// ".bmp", ".jpg", ".png" or ".kri"; another extension raises "Неизвестное расширение файла".
void ExportImageFile(TKRImage& image, std::string_view fileName, int jpegQuality);
// A white bitmap of the size with the image drawn stretched over it, saved as a Windows bitmap.
void SaveImageAsBitmap(TKRImage& image, std::string_view fileName, std::int32_t width,
                       std::int32_t height);

// The data layer's photo import reaches the importer through this loader (installed by the
// control library's wiring): pictures by file kind, and their bitmap cells' bytes.
TPictureLoader& ImagePictureLoader();

}  // namespace kr
