// TEMPORARY stand-ins, removed at merge
// A lossless stand-in of the JPEG reader and writer: start and end marks of a JPEG file around
// the size and the 24-bit pixels, so that the bitmap cell's JPEG path can be exercised.
#include <cstring>

#include "platform/exception.h"
#include "platform/gui/picture_files.h"

namespace kr::plat {

namespace {
constexpr std::uint8_t kHead[8] = {0xFF, 0xD8, 'K', 'R', 'S', 'T', 'U', 'B'};
constexpr std::size_t kHeadSize = sizeof kHead + 8;
}  // namespace

std::unique_ptr<TBitmap> ReadJpeg(std::span<const std::uint8_t> data) {
  if (data.size() < kHeadSize + 2 || std::memcmp(data.data(), kHead, sizeof kHead) != 0)
    throw Exception("Not a JPEG file");
  std::int32_t w, h;
  std::memcpy(&w, data.data() + 8, 4);
  std::memcpy(&h, data.data() + 12, 4);
  if (w < 1 || h < 1 || w > 32768 || h > 32768 ||
      data.size() != kHeadSize + 2 + std::size_t(w) * std::size_t(h) * 3)
    throw Exception("JPEG file damaged");
  auto bitmap = std::make_unique<TBitmap>(w, h, pf24bit);
  const std::uint8_t* p = data.data() + kHeadSize;
  for (std::int32_t y = 0; y < h; ++y, p += std::size_t(w) * 3) std::memcpy(bitmap->ScanLine(y), p, std::size_t(w) * 3);
  return bitmap;
}

std::vector<std::uint8_t> WriteJpeg(const TBitmap& bitmap, int quality) {
  const std::int32_t w = bitmap.Width(), h = bitmap.Height();
  if (w < 1 || h < 1) throw Exception("Empty picture");
  std::vector<std::uint8_t> out(kHead, kHead + sizeof kHead);
  out.resize(kHeadSize);
  std::memcpy(out.data() + 8, &w, 4);
  std::memcpy(out.data() + 12, &h, 4);
  for (std::int32_t y = 0; y < h; ++y) {
    const std::uint8_t* row = bitmap.ScanLine(y);
    for (std::int32_t x = 0; x < w; ++x) {
      const std::uint8_t* px = bitmap.PixelFormat() == pf24bit ? row + 3 * x : row + 4 * x;
      out.insert(out.end(), px, px + 3);
    }
  }
  out.push_back(0xFF);
  out.push_back(0xD9);
  return out;
}

}  // namespace kr::plat
