// Picture files: Windows bitmaps (24 and 32 bits) and icons (colour and mask) read, Windows
// bitmaps written, PNG read and written over libpng, JPEG read and written over libjpeg. Readers
// take the whole file's bytes and validate every size and offset before they use it; a file they
// cannot read raises with a clear message. Pictures are plat::TBitmap: a 24-bit source gives a
// pf24bit bitmap, a 32-bit one (or a PNG with alpha, an icon) a pf32bit bitmap with its alpha.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/gui/bitmap.h"

namespace kr::plat {

std::unique_ptr<TBitmap> ReadBmp(std::span<const std::uint8_t> data);
std::vector<std::uint8_t> WriteBmp(const TBitmap& bitmap);

// An icon's largest picture: its colour bitmap (32 bits) and, when the icon has one, its mask
// (1 where the pixel is transparent), both width x height.
struct TIconPicture {
  std::unique_ptr<TBitmap> Color;
  std::unique_ptr<TBitmap> Mask;  // pf32bit; a pixel not 0 is a set mask bit
};
// A monochrome icon is refused as an unsupported format.
TIconPicture ReadIco(std::span<const std::uint8_t> data);

std::unique_ptr<TBitmap> ReadPng(std::span<const std::uint8_t> data);
std::vector<std::uint8_t> WritePng(const TBitmap& bitmap);

std::unique_ptr<TBitmap> ReadJpeg(std::span<const std::uint8_t> data);
// 24-bit colour at the quality (1 to 100).
std::vector<std::uint8_t> WriteJpeg(const TBitmap& bitmap, int quality);

}  // namespace kr::plat
