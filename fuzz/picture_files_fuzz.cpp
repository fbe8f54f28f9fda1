// Picture files of any bytes: the first byte picks the reader (Windows bitmap, icon, PNG, JPEG),
// the rest is the file. A reader either raises EInvalidGraphic or gives a picture of a sane size;
// a picture read is written again and reads back the same (bitmaps and PNG byte for byte, JPEG in
// size).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

#include "platform/gui/picture_files.h"

namespace {

using namespace kr::plat;

bool SamePixels(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat())
    return false;
  const std::size_t used =
      static_cast<std::size_t>(a.Width()) * (a.PixelFormat() == pf32bit ? 4 : 3);
  for (std::int32_t y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.ScanLine(y), b.ScanLine(y), used) != 0) return false;
  return true;
}

// Checks the picture's size and format; answers whether it is small enough to write again (a
// few hundred bytes of JPEG or PNG can hold a large plain picture, and coding it again would
// take most of the run's time).
bool CheckPicture(const TBitmap& picture) {
  if (picture.Empty() || picture.Width() > 32767 || picture.Height() > 32767) std::abort();
  if (picture.PixelFormat() != pf24bit && picture.PixelFormat() != pf32bit) std::abort();
  return std::int64_t{picture.Width()} * picture.Height() <= 1 << 20;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> file(data + 1, size - 1);
  try {
    switch (data[0] % 4) {
      case 0: {
        const auto picture = ReadBmp(file);
        if (CheckPicture(*picture) && !SamePixels(*picture, *ReadBmp(WriteBmp(*picture))))
          std::abort();
        break;
      }
      case 1: {
        const TIconPicture icon = ReadIco(file);
        const bool small = CheckPicture(*icon.Color);
        if (icon.Color->PixelFormat() != pf32bit) std::abort();
        if (icon.Mask && (icon.Mask->Width() != icon.Color->Width() ||
                          icon.Mask->Height() != icon.Color->Height()))
          std::abort();
        if (small && !SamePixels(*icon.Color, *ReadPng(WritePng(*icon.Color)))) std::abort();
        break;
      }
      case 2: {
        const auto picture = ReadPng(file);
        if (CheckPicture(*picture) && !SamePixels(*picture, *ReadPng(WritePng(*picture))))
          std::abort();
        break;
      }
      default: {
        const auto picture = ReadJpeg(file);
        if (!CheckPicture(*picture)) break;
        const auto again = ReadJpeg(WriteJpeg(*picture, 75));
        if (again->Width() != picture->Width() || again->Height() != picture->Height())
          std::abort();
        break;
      }
    }
  } catch (const EInvalidGraphic&) {
    // a damaged or unsupported file, refused
  }
  return 0;
}
