// Picture files: Windows bitmaps (24 and 32 bits) and icons (colour and mask) read, Windows
// bitmaps written, PNG read and written over libpng, JPEG read and written over libjpeg. Readers
// take the whole file's bytes and validate every size and offset before they use it; a file they
// cannot read raises EInvalidGraphic with a clear message. Pictures are plat::TBitmap: a 24-bit
// source gives a pf24bit bitmap, a 32-bit one (or a PNG with alpha, an icon) a pf32bit bitmap with
// its alpha. Pictures of more than 32767 pixels a side or 64 megapixels are refused before
// anything is allocated for them; writers refuse an empty bitmap.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/exception.h"
#include "platform/gui/bitmap.h"

namespace kr::plat {

// A picture file that is damaged or of a kind the readers do not support, or a picture that
// cannot be written.
class EInvalidGraphic : public Exception {
 public:
  using Exception::Exception;
  ~EInvalidGraphic() override;
};

std::unique_ptr<TBitmap> ReadBmp(std::span<const std::uint8_t> data);
std::vector<std::uint8_t> WriteBmp(const TBitmap& bitmap);

// An icon's largest picture: its colour bitmap (32 bits) and, when the icon has one, its mask
// (1 where the pixel is transparent), both width x height. A colour bitmap of 24 bits gets alpha
// bytes 0; a PNG picture has no mask.
struct TIconPicture {
  std::unique_ptr<TBitmap> Color;
  std::unique_ptr<TBitmap> Mask;  // pf32bit; a pixel not 0 (all bytes 255) is a set mask bit
};
// The largest of the icon's pictures that are PNG or of 24 or 32 bits (the deepest among equals).
// An icon with none of them (a monochrome icon, 4 or 8 bits) is refused as an unsupported format.
TIconPicture ReadIco(std::span<const std::uint8_t> data);

std::unique_ptr<TBitmap> ReadPng(std::span<const std::uint8_t> data);
std::vector<std::uint8_t> WritePng(const TBitmap& bitmap);

std::unique_ptr<TBitmap> ReadJpeg(std::span<const std::uint8_t> data);
// 24-bit colour at the quality (1 to 100).
std::vector<std::uint8_t> WriteJpeg(const TBitmap& bitmap, int quality);

}  // namespace kr::plat
