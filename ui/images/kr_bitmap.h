// The engine's pixel picture: one or more frames of 32-bit pixels (blue, green, red, alpha) of one
// size, an alpha flag, an optional animation, and its stored form, the bitmap cell (kind 4): a
// versioned header, the MD5 digest of the payload, and the payload, the pixels deflated with zlib
// or, for pictures without alpha, a JPEG file of the frames stacked top to bottom. The same class
// resamples a frame to another size (Lanczos-3 shrinking, Mitchell-Netravali otherwise).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/containers/root_object.h"

namespace kr {

#pragma pack(push, 1)
// The 26-byte information record, as the cell holds it.
struct TKRBitmapInfo {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::uint8_t Flags = 0;          // bit 0 alpha, bit 1 JPEG payload
  std::uint8_t Reserved[8] = {};   // written back as read
  std::int32_t FrameCount = 0;
  std::int32_t FrameRate = 0;      // frames per second
  std::uint8_t AnimationMode = 0;  // 0 none, 1 loop, 2 back and forth
};
#pragma pack(pop)
static_assert(sizeof(TKRBitmapInfo) == 26);

constexpr std::uint8_t kBitmapAlpha = 1;
constexpr std::uint8_t kBitmapJpeg = 2;
constexpr std::uint8_t kCellBitmap = 4;
constexpr std::int32_t kBitmapCellVersion = 514;
// The largest pixel block (width x height x 4 x frame count) a bitmap holds.
constexpr std::int64_t kMaxBitmapBytes = std::int64_t{1} << 29;

// The contributions of source pixels to one target pixel of a resampling pass.
struct TContribution {
  std::int32_t Index = 0;  // source pixel
  float Weight = 0;
};
using TContributorList = std::vector<TContribution>;
using TCListList = std::vector<TContributorList>;  // one list per target pixel

// The contributor lists for resampling `source` pixels (at least 2) to `target` pixels:
// Mitchell-Netravali (B = C = 1/3) when enlarging or keeping the size, Lanczos-3 when shrinking;
// edges mirrored, zero weights left out, weights not normalised.
TCListList MakeContributors(std::int32_t source, std::int32_t target);

class TKRBitmap : public TObject {
 public:
  // An empty bitmap: all information 0, no pixels.
  TKRBitmap();
  ~TKRBitmap() override;
  // Reads a bitmap cell; a wrong kind, too new a version, a digest mismatch, negative or too large
  // sizes or a payload that does not give exactly the pixel block raises, and leaves the bitmap
  // empty.
  static std::unique_ptr<TKRBitmap> CreateFromCell(PConstCell cell);
  void LoadFromCell(PConstCell cell);
  // A new bitmap cell owned by the caller.
  TCellHolder SaveToCell();
  // The cell the bitmap was loaded from, or the one made at the first call; owned by the bitmap.
  PConstCell GetCell();

  TKRBitmapInfo& Info() { return FInfo; }
  const TKRBitmapInfo& Info() const { return FInfo; }
  std::int32_t Width() const { return FInfo.Width; }
  std::int32_t Height() const { return FInfo.Height; }
  std::int32_t FrameCount() const { return FInfo.FrameCount; }
  bool HasAlpha() const { return (FInfo.Flags & kBitmapAlpha) != 0; }
  // Sets the size and frame count of a new picture (negative or too large sizes raise); the
  // pixels are made zero on first use.
  void SetSize(std::int32_t width, std::int32_t height, std::int32_t frameCount = 1);
  void SetFrameCount(std::int32_t count);
  std::int64_t FrameSize() const;
  std::int64_t RowSize() const;
  // The start of a frame's pixels (the block is made on first use); 0 <= frame < FrameCount.
  std::uint8_t* FramePtr(std::int32_t frame);
  const std::uint8_t* FramePtr(std::int32_t frame) const;
  std::int32_t CurrentFrame = 0;
  std::uint8_t* CurrentFramePtr() { return FramePtr(CurrentFrame); }
  // What the caches count for the bitmap: the object, the pixels and the kept cell.
  std::int64_t MemorySize() const;
  // A number no other bitmap and no earlier state of this one had: renewed by every call that
  // may change the pixels (loading, sizing, writable frame pointers). What is kept from a
  // bitmap's pixels stays valid while the stamp is the same.
  std::uint64_t Stamp() const { return FStamp; }

  // A new single-frame bitmap of the frame resampled to the size; nullptr when a side of the
  // source or the target is below 2.
  std::unique_ptr<TKRBitmap> Resample(std::int32_t frame, std::int32_t newWidth,
                                      std::int32_t newHeight) const;

 private:
  void EnsurePixels() const;
  void Restamp();
  TKRBitmapInfo FInfo;
  std::uint64_t FStamp = 0;
  mutable std::vector<std::uint8_t> FPixels;
  TCellHolder FCell;                   // the kept cell
  std::vector<std::uint8_t> FJpeg;     // the JPEG payload loaded or made at the first save
};

}  // namespace kr
