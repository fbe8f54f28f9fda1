// Reads bitmap cells (kind 4) from arbitrary bytes. The first byte's low bit chooses whether the
// rest is the cell's data as it stands, where the digest check stops almost every input, or gets
// the digest of its payload written in, so that the size checks, the zlib stream and the JPEG
// file are reached. A cell that loads must give its own bytes back, save and load again to the
// same pixels, and resample.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/text/md5.h"
#include "ui/images/kr_bitmap.h"

using namespace kr;

namespace {

// Pictures up to this many pixel bytes are saved again and resampled.
constexpr std::int64_t kExerciseLimit = 1 << 20;

void Exercise(TKRBitmap& bitmap, PConstCell cell) {
  if (!SameCell(cell, bitmap.GetCell())) __builtin_trap();
  const std::int64_t block = bitmap.FrameSize() * bitmap.FrameCount();
  if (block > kExerciseLimit) return;
  std::vector<std::uint8_t> pixels;
  if (block > 0) pixels.assign(bitmap.FramePtr(0), bitmap.FramePtr(0) + block);
  try {
    TCellHolder saved = bitmap.SaveToCell();
    auto again = TKRBitmap::CreateFromCell(saved.get());
    if (again->FrameSize() * again->FrameCount() != block) __builtin_trap();
    if (block > 0 && std::memcmp(again->FramePtr(0), pixels.data(), pixels.size()) != 0) __builtin_trap();
  } catch (const std::exception&) {
    // A picture too large for a cell of 8 MB or too tall for a JPEG file.
  }
  if (bitmap.FrameCount() > 0) {
    const std::int32_t f = bitmap.FrameCount() - 1;
    auto half = bitmap.Resample(f, bitmap.Width() / 2 + 1, bitmap.Height() / 2 + 1);
    auto twice = bitmap.Resample(f, bitmap.Width() * 2 + 1, bitmap.Height() + 3);
    if (half && (half->Width() != bitmap.Width() / 2 + 1 || half->FrameCount() != 1)) __builtin_trap();
    if (twice && twice->Height() != bitmap.Height() + 3) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::vector<std::uint8_t> body(data + 1, data + size);
  if ((data[0] & 1) && body.size() >= 50) {
    TMD5Digest digest;
    MD5OfBuffer(body.data() + 50, body.size() - 50, digest);
    std::memcpy(body.data() + 34, digest.data(), digest.size());
  }
  try {
    TCellHolder cell(MakeCell(kCellBitmap, body.data(), body.size()));
    TKRBitmap bitmap;
    try {
      bitmap.LoadFromCell(cell.get());
    } catch (const std::exception&) {
      if (bitmap.Width() != 0 || bitmap.MemorySize() != static_cast<std::int64_t>(sizeof bitmap)) __builtin_trap();
      return 0;
    }
    Exercise(bitmap, cell.get());
  } catch (const std::exception&) {
  }
  return 0;
}
