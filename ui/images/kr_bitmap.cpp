// Bitmap cells (kind 4), data after the 4-byte cell header, integers little-endian:
//
//   0    4   signature "kri" and 0 (not examined when reading)
//   4    4   version: 514 when written; above 514 refused; 513 (the program's resources) reads alike
//   8   26   TKRBitmapInfo
//   34  16   MD5 digest of the payload
//   50   n   payload: the pixel block deflated (zlib, level 9), or with flag bit 1 a JPEG file
//            width pixels wide and height x frame count high (the frames stacked top to bottom)
#include "ui/images/kr_bitmap.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>
#include <span>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/base/byte_coding.h"
#include "foundation/base/errors.h"
#include "foundation/cells/compressed_cell.h"
#include "foundation/text/md5.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/picture_files.h"

namespace kr {

namespace {

constexpr std::size_t kVersionAt = 4;
constexpr std::size_t kInfoAt = 8;
constexpr std::size_t kDigestAt = 34;
constexpr std::size_t kPayloadAt = 50;
constexpr std::uint8_t kSignature[4] = {'k', 'r', 'i', 0};
constexpr int kJpegQuality = 85;
constexpr std::uint8_t kBestCompression = 3;  // zlib level 9
// A deflate stream gives at most 258 bytes for two bits of input (a longest match coded in one
// bit with a one-bit distance): a payload cannot inflate to more than this many bytes per byte.
constexpr std::int64_t kMaxInflateRatio = 1032;

const char* const kNotImage = "Ячейка не изображение";
const char* const kBadVersion = "Не поддерживаемая версия изображения";
const char* const kBadDigest = "Не совпадает контрольная сумма изображения";
const char* const kCellTooShort = "Ячейка изображения короче заголовка";
const char* const kBadSize = "Неверный размер изображения: %d x %d, кадров %d";
const char* const kPayloadSize = "Сжатые данные изображения не совпадают с размером %d x %d, кадров %d";
const char* const kJpegSize = "Размер JPEG %d x %d не совпадает с размером изображения %d x %d, кадров %d";
const char* const kBadFrame = "Нет кадра %d изображения (кадров %d)";

// The pixel block's size, or -1 when a size is negative or the block would exceed the bound.
std::int64_t BlockSize(std::int64_t width, std::int64_t height, std::int64_t frames) {
  if (width < 0 || height < 0 || frames < 0) return -1;
  if (width == 0 || height == 0 || frames == 0) return 0;
  // Each factor is below 2^31, so every product is checked before it could overflow.
  const std::int64_t limit = kMaxBitmapBytes / 4;
  if (width > limit || height > limit / width) return -1;
  const std::int64_t pixels = width * height;
  if (frames > limit / pixels) return -1;
  return pixels * frames * 4;
}

std::int64_t CheckedBlockSize(std::int32_t width, std::int32_t height, std::int32_t frames) {
  const std::int64_t size = BlockSize(width, height, frames);
  if (size < 0) RaiseErrorFmt(kBadSize, {width, height, frames});
  return size;
}

TKRBitmapInfo ReadInfo(const std::uint8_t* p) {
  TKRBitmapInfo info;
  info.Width = LoadLE<std::int32_t>(p);
  info.Height = LoadLE<std::int32_t>(p + 4);
  info.Flags = p[8];
  std::memcpy(info.Reserved, p + 9, sizeof info.Reserved);
  info.FrameCount = LoadLE<std::int32_t>(p + 17);
  info.FrameRate = LoadLE<std::int32_t>(p + 21);
  info.AnimationMode = p[25];
  return info;
}

void WriteInfo(std::uint8_t* p, const TKRBitmapInfo& info) {
  StoreLE<std::int32_t>(p, info.Width);
  StoreLE<std::int32_t>(p + 4, info.Height);
  p[8] = info.Flags;
  std::memcpy(p + 9, info.Reserved, sizeof info.Reserved);
  StoreLE<std::int32_t>(p + 17, info.FrameCount);
  StoreLE<std::int32_t>(p + 21, info.FrameRate);
  p[25] = info.AnimationMode;
}

// The pixel block inflated from one whole zlib stream, which must give exactly `size` bytes: a
// stream that ends sooner or would give more is refused; nothing is written beyond the block.
// A block larger than the payload could ever inflate to is refused before it is made.
std::vector<std::uint8_t> InflateExactly(std::span<const std::uint8_t> payload, std::size_t size,
                                         const TKRBitmapInfo& info) {
  const auto mismatch = [&] { RaiseErrorFmt(kPayloadSize, {info.Width, info.Height, info.FrameCount}); };
  if (static_cast<std::int64_t>(size) > kMaxInflateRatio * static_cast<std::int64_t>(payload.size() + 1))
    mismatch();
  std::vector<std::uint8_t> pixels(size);
  std::uint8_t* const block = pixels.data();
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw EZDecompressionError("insufficient memory");
  struct TGuard {
    z_stream* Stream;
    ~TGuard() { inflateEnd(Stream); }
  } guard{&z};
  z.next_in = const_cast<Bytef*>(payload.data());
  z.avail_in = static_cast<uInt>(payload.size());
  std::uint8_t spare[1];
  z.next_out = size ? block : spare;  // zlib refuses a nil output even when it is 0 bytes long
  z.avail_out = static_cast<uInt>(size);
  int code = inflate(&z, Z_FINISH);
  if (code != Z_STREAM_END && z.avail_out == 0) {
    // The block is full but the stream goes on: it ends here only when no byte comes out.
    z.next_out = spare;
    z.avail_out = sizeof spare;
    code = inflate(&z, Z_FINISH);
    if (z.avail_out == 0) mismatch();
  }
  if (code == Z_STREAM_END) {
    if (z.total_out != size) mismatch();
    return pixels;
  }
  // Out of input before the end of the stream, or damaged data.
  if (code == Z_BUF_ERROR) mismatch();
  if (code == Z_MEM_ERROR) throw EZDecompressionError("insufficient memory");
  throw EZDecompressionError("data error");
}

// The pixel block of a decoded JPEG picture, which must be width x (height x frame count); the
// pixels get alpha 255, since a JPEG file carries no opacity.
std::vector<std::uint8_t> JpegPixels(const plat::TBitmap& picture, std::size_t size, const TKRBitmapInfo& info) {
  const std::int64_t rows = std::int64_t{info.Height} * info.FrameCount;
  if (picture.Width() != info.Width || picture.Height() != rows)
    RaiseErrorFmt(kJpegSize, {picture.Width(), picture.Height(), info.Width, info.Height, info.FrameCount});
  std::vector<std::uint8_t> pixels(size);
  std::uint8_t* const block = pixels.data();
  const bool packed = picture.PixelFormat() == plat::pf24bit;
  const std::size_t width = static_cast<std::size_t>(info.Width);
  for (std::int64_t y = 0; y < rows; ++y) {
    const std::uint8_t* src = picture.ScanLine(static_cast<std::int32_t>(y));
    std::uint8_t* dst = block + static_cast<std::size_t>(y) * width * 4;
    if (packed) {
      for (std::size_t x = 0; x < width; ++x, src += 3, dst += 4) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
        dst[3] = 255;
      }
    } else {
      for (std::size_t x = 0; x < width; ++x, src += 4, dst += 4) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
        dst[3] = 255;
      }
    }
  }
  return pixels;
}

// --- Filters (single precision) ------------------------------------------------------------

float Sinc(float x) {
  if (x == 0) return 1;
  const float p = std::numbers::pi_v<float> * x;
  return static_cast<float>(std::sin(static_cast<double>(p)) / static_cast<double>(p));
}

float Lanczos3(float x) {
  if (std::fabs(x) >= 3) return 0;
  return Sinc(x) * Sinc(x / 3);
}

// Mitchell-Netravali with B = C = 1/3.
float Mitchell(float x) {
  const float a = std::fabs(x);
  const float a2 = a * a;
  const float a3 = a2 * a;
  if (a < 1) return (7.0f * a3 - 12.0f * a2 + 16.0f / 3.0f) / 6.0f;
  if (a < 2) return (-(7.0f / 3.0f) * a3 + 12.0f * a2 - 20.0f * a + 32.0f / 3.0f) / 6.0f;
  return 0;
}

// The contributor lists of one pass flattened: entry Offset[i] .. Offset[i + 1] - 1 of Entries
// belong to target pixel i, with the source index already multiplied by `stride`.
struct TFlatContributors {
  std::vector<std::uint32_t> Offset;
  std::vector<std::int32_t> Index;
  std::vector<float> Weight;
};

TFlatContributors Flatten(const TCListList& lists, std::int32_t stride) {
  TFlatContributors flat;
  std::size_t total = 0;
  for (const TContributorList& list : lists) total += list.size();
  flat.Offset.reserve(lists.size() + 1);
  flat.Index.reserve(total);
  flat.Weight.reserve(total);
  flat.Offset.push_back(0);
  for (const TContributorList& list : lists) {
    for (const TContribution& c : list) {
      flat.Index.push_back(c.Index * stride);
      flat.Weight.push_back(c.Weight);
    }
    flat.Offset.push_back(static_cast<std::uint32_t>(flat.Index.size()));
  }
  return flat;
}

inline std::uint8_t ClampByte(float sum) {
  if (sum < 0) return 0;
  if (sum > 255) return 255;
  return static_cast<std::uint8_t>(sum);
}

// Horizontal pass, plain form: each sum adds its contributions in list order, reading the bytes.
void HorizontalPassPlain(const std::uint8_t* src, std::int32_t w, std::int32_t h, std::uint8_t* dst,
                         std::int32_t targetW, const TFlatContributors& c) {
  const std::size_t srcRow = static_cast<std::size_t>(w) * 4;
  const std::size_t dstRow = static_cast<std::size_t>(targetW) * 4;
  for (std::int32_t y = 0; y < h; ++y) {
    const std::uint8_t* s = src + static_cast<std::size_t>(y) * srcRow;
    std::uint8_t* d = dst + static_cast<std::size_t>(y) * dstRow;
    for (std::int32_t i = 0; i < targetW; ++i) {
      float sum[4] = {0, 0, 0, 0};
      for (std::uint32_t e = c.Offset[i], end = c.Offset[i + 1]; e < end; ++e)
        for (int k = 0; k < 4; ++k) sum[k] += c.Weight[e] * s[c.Index[e] + k];
      for (int k = 0; k < 4; ++k) d[static_cast<std::size_t>(i) * 4 + k] = ClampByte(sum[k]);
    }
  }
}

// Rows wider than this many pixels take the plain pass rather than four float copies (which
// would take 64 bytes a pixel).
constexpr std::int32_t kMaxFloatRow = 1 << 16;

// Horizontal pass: each source row (width w, 4 bytes a pixel) into a work row of the target
// width. Four rows at a time are turned into floats, so that a pixel's four bytes are one vector
// and the four rows' sums run side by side; each sum still adds its contributions in list order,
// giving the plain pass's bytes.
void HorizontalPass(const std::uint8_t* src, std::int32_t w, std::int32_t h, std::uint8_t* dst,
                    std::int32_t targetW, const TFlatContributors& c) {
#if defined(__SSE2__)
  if (w > kMaxFloatRow) return HorizontalPassPlain(src, w, h, dst, targetW, c);
  const std::size_t srcRow = static_cast<std::size_t>(w) * 4;
  const std::size_t dstRow = static_cast<std::size_t>(targetW) * 4;
  std::vector<float> rows(srcRow * 4);
  const __m128 zero = _mm_setzero_ps();
  const __m128 top = _mm_set1_ps(255.0f);
  const auto store = [&](std::uint8_t* out, __m128 sum) {
    const __m128i v = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(sum, zero), top));
    const __m128i words = _mm_packs_epi32(v, v);
    const std::int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
    std::memcpy(out, &bytes, 4);
  };
  for (std::int32_t y = 0; y < h; y += 4) {
    const std::int32_t n = std::min(4, h - y);
    for (std::int32_t r = 0; r < n; ++r) {
      const std::uint8_t* s = src + static_cast<std::size_t>(y + r) * srcRow;
      float* f = rows.data() + static_cast<std::size_t>(r) * srcRow;
      for (std::size_t k = 0; k < srcRow; ++k) f[k] = s[k];
    }
    std::uint8_t* d = dst + static_cast<std::size_t>(y) * dstRow;
    if (n == 4) {
      const float* f0 = rows.data();
      const float* f1 = f0 + srcRow;
      const float* f2 = f1 + srcRow;
      const float* f3 = f2 + srcRow;
      for (std::int32_t i = 0; i < targetW; ++i) {
        __m128 s0 = zero, s1 = zero, s2 = zero, s3 = zero;
        for (std::uint32_t e = c.Offset[i], end = c.Offset[i + 1]; e < end; ++e) {
          const __m128 wv = _mm_set1_ps(c.Weight[e]);
          const std::int32_t at = c.Index[e];
          s0 = _mm_add_ps(s0, _mm_mul_ps(wv, _mm_loadu_ps(f0 + at)));
          s1 = _mm_add_ps(s1, _mm_mul_ps(wv, _mm_loadu_ps(f1 + at)));
          s2 = _mm_add_ps(s2, _mm_mul_ps(wv, _mm_loadu_ps(f2 + at)));
          s3 = _mm_add_ps(s3, _mm_mul_ps(wv, _mm_loadu_ps(f3 + at)));
        }
        const std::size_t at = static_cast<std::size_t>(i) * 4;
        store(d + at, s0);
        store(d + dstRow + at, s1);
        store(d + 2 * dstRow + at, s2);
        store(d + 3 * dstRow + at, s3);
      }
      continue;
    }
    for (std::int32_t r = 0; r < n; ++r) {
      const float* f = rows.data() + static_cast<std::size_t>(r) * srcRow;
      for (std::int32_t i = 0; i < targetW; ++i) {
        __m128 s = zero;
        for (std::uint32_t e = c.Offset[i], end = c.Offset[i + 1]; e < end; ++e)
          s = _mm_add_ps(s, _mm_mul_ps(_mm_set1_ps(c.Weight[e]), _mm_loadu_ps(f + c.Index[e])));
        store(d + static_cast<std::size_t>(r) * dstRow + static_cast<std::size_t>(i) * 4, s);
      }
    }
  }
#else
  HorizontalPassPlain(src, w, h, dst, targetW, c);
#endif
}

// Vertical pass: each target row from the work rows its contributors name. The row is taken
// 16 bytes at a time with the sums kept in registers; each sum adds in list order.
void VerticalPass(const std::uint8_t* src, std::int32_t w, std::uint8_t* dst, std::int32_t targetH,
                  const TFlatContributors& c) {
  const std::size_t row = static_cast<std::size_t>(w) * 4;
  for (std::int32_t j = 0; j < targetH; ++j) {
    const std::uint32_t first = c.Offset[j], end = c.Offset[j + 1];
    std::uint8_t* d = dst + static_cast<std::size_t>(j) * row;
    std::size_t x = 0;
#if defined(__SSE2__)
    const __m128 zero = _mm_setzero_ps();
    const __m128 top = _mm_set1_ps(255.0f);
    const __m128i none = _mm_setzero_si128();
    for (; x + 16 <= row; x += 16) {
      __m128 s0 = zero, s1 = zero, s2 = zero, s3 = zero;
      for (std::uint32_t e = first; e < end; ++e) {
        const __m128 wv = _mm_set1_ps(c.Weight[e]);
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + c.Index[e] + x));
        const __m128i lo = _mm_unpacklo_epi8(b, none);
        const __m128i hi = _mm_unpackhi_epi8(b, none);
        s0 = _mm_add_ps(s0, _mm_mul_ps(wv, _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, none))));
        s1 = _mm_add_ps(s1, _mm_mul_ps(wv, _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, none))));
        s2 = _mm_add_ps(s2, _mm_mul_ps(wv, _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, none))));
        s3 = _mm_add_ps(s3, _mm_mul_ps(wv, _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, none))));
      }
      const auto clamp = [&](__m128 s) { return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(s, zero), top)); };
      const __m128i words01 = _mm_packs_epi32(clamp(s0), clamp(s1));
      const __m128i words23 = _mm_packs_epi32(clamp(s2), clamp(s3));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(words01, words23));
    }
#endif
    for (; x < row; ++x) {
      float s = 0;
      for (std::uint32_t e = first; e < end; ++e) s += c.Weight[e] * src[c.Index[e] + x];
      d[x] = ClampByte(s);
    }
  }
}

}  // namespace

// --- Contributors --------------------------------------------------------------------------

TCListList MakeContributors(std::int32_t source, std::int32_t target) {
  TCListList lists(static_cast<std::size_t>(std::max(target, 0)));
  if (source < 1 || target < 1) return lists;
  const float scale = source == 1 ? static_cast<float>(target) / static_cast<float>(source)
                                  : static_cast<float>(target - 1) / static_cast<float>(source - 1);
  const bool enlarge = scale >= 1;
  const float filterScale = enlarge ? 1.0f : 1.0f / scale;
  const float width = enlarge ? 2.0f : 3.0f / scale;
  float (*const filter)(float) = enlarge ? &Mitchell : &Lanczos3;
  for (std::int32_t i = 0; i < target; ++i) {
    TContributorList& list = lists[static_cast<std::size_t>(i)];
    // Room for the whole support; a list that needs more (rounding at its ends) grows.
    list.reserve(static_cast<std::size_t>(std::min(2 * width + 1, 4096.0f)));
    const float centre = static_cast<float>(i) / scale;
    const std::int64_t left = static_cast<std::int64_t>(std::floor(centre - width));
    const std::int64_t right = static_cast<std::int64_t>(std::ceil(centre + width));
    for (std::int64_t j = left; j <= right; ++j) {
      const float weight = filter((centre - static_cast<float>(j)) / filterScale) / filterScale;
      if (weight == 0) continue;
      std::int64_t n = j;
      if (j < 0) n = -j;
      else if (j >= source) n = 2 * std::int64_t{source} - j - 1;
      n = std::clamp<std::int64_t>(n, 0, source - 1);
      list.push_back({static_cast<std::int32_t>(n), weight});
    }
  }
  return lists;
}

// --- TKRBitmap -----------------------------------------------------------------------------

TKRBitmap::TKRBitmap() { Restamp(); }
TKRBitmap::~TKRBitmap() = default;

void TKRBitmap::Restamp() {
  // Drawing runs on the main thread, but bitmaps are decoded elsewhere too: the counter is shared.
  static std::atomic<std::uint64_t> last{0};
  FStamp = last.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::unique_ptr<TKRBitmap> TKRBitmap::CreateFromCell(PConstCell cell) {
  auto bitmap = std::make_unique<TKRBitmap>();
  bitmap->LoadFromCell(cell);
  return bitmap;
}

void TKRBitmap::LoadFromCell(PConstCell cell) {
  // A cell that fails leaves an empty bitmap, never one whose information promises pixels that
  // were not read.
  FInfo = TKRBitmapInfo{};
  std::vector<std::uint8_t>().swap(FPixels);
  FCell.reset();
  FJpeg.clear();
  CurrentFrame = 0;
  Restamp();

  if (CellKind(cell) != kCellBitmap) RaiseError(kNotImage);
  const std::uint32_t dataSize = CellDataSize(cell);
  if (dataSize < kPayloadAt) RaiseError(kCellTooShort);
  const std::uint8_t* data = CellData(cell);
  if (LoadLE<std::int32_t>(data + kVersionAt) > kBitmapCellVersion) RaiseError(kBadVersion);
  const TKRBitmapInfo info = ReadInfo(data + kInfoAt);
  const std::span<const std::uint8_t> payload(data + kPayloadAt, dataSize - kPayloadAt);
  TMD5Digest digest;
  MD5OfBuffer(payload.data(), payload.size(), digest);
  if (std::memcmp(digest.data(), data + kDigestAt, digest.size()) != 0) RaiseError(kBadDigest);
  const std::size_t size = static_cast<std::size_t>(CheckedBlockSize(info.Width, info.Height, info.FrameCount));

  std::vector<std::uint8_t> pixels;
  std::vector<std::uint8_t> jpeg;
  if (info.Flags & kBitmapJpeg) {
    // Decoded first: a picture of another size is refused before the block is made.
    const std::unique_ptr<plat::TBitmap> picture = plat::ReadJpeg(payload);
    if (!picture) throw EZDecompressionError("data error");
    pixels = JpegPixels(*picture, size, info);
    // Kept, so that saving again gives the same file instead of compressing the pixels anew.
    jpeg.assign(payload.begin(), payload.end());
  } else {
    pixels = InflateExactly(payload, size, info);
  }
  FCell.reset(CopyCell(cell));
  FInfo = info;
  FPixels = std::move(pixels);
  FJpeg = std::move(jpeg);
}

TCellHolder TKRBitmap::SaveToCell() {
  EnsurePixels();
  std::vector<std::uint8_t> deflated;
  std::span<const std::uint8_t> payload;
  if (FInfo.Flags & kBitmapJpeg) {
    if (FJpeg.empty()) {
      plat::TBitmap picture(FInfo.Width, static_cast<std::int32_t>(std::int64_t{FInfo.Height} * FInfo.FrameCount),
                            plat::pf32bit);
      const std::size_t row = static_cast<std::size_t>(RowSize());
      for (std::int32_t y = 0; y < picture.Height(); ++y)
        std::memcpy(picture.ScanLine(y), FPixels.data() + static_cast<std::size_t>(y) * row, row);
      FJpeg = plat::WriteJpeg(picture, kJpegQuality);
    }
    payload = FJpeg;
  } else {
    deflated = ZCompressBuffer(FPixels.data(), FPixels.size(), kBestCompression);
    payload = deflated;
  }
  TCellHolder cell(MakeCell(kCellBitmap, nullptr, kPayloadAt + payload.size()));
  std::uint8_t* data = CellData(cell.get());
  std::memcpy(data, kSignature, sizeof kSignature);
  StoreLE<std::int32_t>(data + kVersionAt, kBitmapCellVersion);
  WriteInfo(data + kInfoAt, FInfo);
  TMD5Digest digest;
  MD5OfBuffer(payload.data(), payload.size(), digest);
  std::memcpy(data + kDigestAt, digest.data(), digest.size());
  if (!payload.empty()) std::memcpy(data + kPayloadAt, payload.data(), payload.size());
  return cell;
}

PConstCell TKRBitmap::GetCell() {
  if (!FCell) FCell = SaveToCell();
  return FCell.get();
}

void TKRBitmap::SetSize(std::int32_t width, std::int32_t height, std::int32_t frameCount) {
  CheckedBlockSize(width, height, frameCount);
  Restamp();
  FInfo.Width = width;
  FInfo.Height = height;
  FInfo.FrameCount = frameCount;
  std::vector<std::uint8_t>().swap(FPixels);
  FCell.reset();
  FJpeg.clear();
}

void TKRBitmap::SetFrameCount(std::int32_t count) {
  if (count == FInfo.FrameCount) return;
  const std::int64_t size = CheckedBlockSize(FInfo.Width, FInfo.Height, count);
  Restamp();
  FInfo.FrameCount = count;
  if (!FPixels.empty()) FPixels.resize(static_cast<std::size_t>(size));
  // A kept cell or JPEG file of the old frame count would no longer match the information.
  FCell.reset();
  FJpeg.clear();
}

std::int64_t TKRBitmap::FrameSize() const { return std::int64_t{FInfo.Width} * FInfo.Height * 4; }
std::int64_t TKRBitmap::RowSize() const { return std::int64_t{FInfo.Width} * 4; }

void TKRBitmap::EnsurePixels() const {
  const std::int64_t size = CheckedBlockSize(FInfo.Width, FInfo.Height, FInfo.FrameCount);
  if (FPixels.size() != static_cast<std::size_t>(size)) FPixels.resize(static_cast<std::size_t>(size));
}

std::uint8_t* TKRBitmap::FramePtr(std::int32_t frame) {
  Restamp();
  return const_cast<std::uint8_t*>(std::as_const(*this).FramePtr(frame));
}

const std::uint8_t* TKRBitmap::FramePtr(std::int32_t frame) const {
  if (frame < 0 || frame >= FInfo.FrameCount) RaiseErrorFmt(kBadFrame, {frame, FInfo.FrameCount});
  EnsurePixels();
  return FPixels.data() + static_cast<std::size_t>(frame) * static_cast<std::size_t>(FrameSize());
}

std::int64_t TKRBitmap::MemorySize() const {
  const std::int64_t block = BlockSize(FInfo.Width, FInfo.Height, FInfo.FrameCount);
  return static_cast<std::int64_t>(sizeof(*this)) + std::max<std::int64_t>(block, 0) + CellSize(FCell.get());
}

std::unique_ptr<TKRBitmap> TKRBitmap::Resample(std::int32_t frame, std::int32_t newWidth,
                                               std::int32_t newHeight) const {
  const std::int32_t w = FInfo.Width, h = FInfo.Height;
  if (w < 2 || h < 2 || newWidth < 2 || newHeight < 2) return nullptr;
  const std::uint8_t* source = FramePtr(frame);

  TKRBitmap work;
  work.SetSize(newWidth, h);
  auto result = std::make_unique<TKRBitmap>();
  result->SetSize(newWidth, newHeight);
  result->FInfo.Flags = FInfo.Flags;

  HorizontalPass(source, w, h, work.FramePtr(0), newWidth, Flatten(MakeContributors(w, newWidth), 4));
  VerticalPass(work.FramePtr(0), newWidth, result->FramePtr(0), newHeight,
               Flatten(MakeContributors(h, newHeight), newWidth * 4));
  return result;
}

}  // namespace kr
