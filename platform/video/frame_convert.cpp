/*
 * Turns one camera frame into packed BGR rows, driven by a table of format rules that the query
 * functions read as well. A conversion looks up its rule, hands compressed frames to the JPEG
 * reader, and for the other layouts works out how many bytes the planes take up before it touches
 * the data. Only after that check is the output sized and filled row by row, so the pixel loops
 * have no bounds checks of their own. Nothing is kept between calls.
 */
#include "platform/video/frame_convert.h"

#include <algorithm>
#include <cstring>

#include "platform/exception.h"
#include "platform/gui/picture_files.h"

namespace kr::plat {

namespace {

// How a format lays out its bytes.
enum class TLayout { None, Packed422, Rgb24, Bgr24, Bgr32, Rgb565, Grey, SemiPlanar, Planar, Jpeg };

// The four offsets are read only for Packed422 and VFirst only for SemiPlanar; elsewhere their
// zeros mean nothing. BitCount is only reported to callers, while buffer sizes come from
// PixelBytes and the plane arithmetic in ConvertVideoFrame.
struct TFormatRule {
  std::uint32_t FourCC;
  TLayout Layout;
  std::int32_t BitCount;
  // Packed 4:2:2: byte offsets of Y0, U, Y1 and V inside each 4-byte pair of pixels.
  std::uint8_t Y0, U, Y1, V;
  bool VFirst;  // semi-planar: V before U in the colour plane
};

// A row added here is at once listed, reported and looked up by ConvertVideoFrame, so its layout
// needs a branch there too. For UYVY the offsets 1, 0, 3, 2 say that the bytes run U, Y0, V, Y1.
constexpr TFormatRule kRules[] = {
    {kFourCC_YUYV, TLayout::Packed422, 16, 0, 1, 2, 3, false},
    {kFourCC_YVYU, TLayout::Packed422, 16, 0, 3, 2, 1, false},
    {kFourCC_UYVY, TLayout::Packed422, 16, 1, 0, 3, 2, false},
    {kFourCC_RGB24, TLayout::Rgb24, 24, 0, 0, 0, 0, false},
    {kFourCC_BGR24, TLayout::Bgr24, 24, 0, 0, 0, 0, false},
    {kFourCC_DV, TLayout::Bgr24, 24, 0, 0, 0, 0, false},
    {kFourCC_BGR32, TLayout::Bgr32, 32, 0, 0, 0, 0, false},
    {kFourCC_RGB565, TLayout::Rgb565, 16, 0, 0, 0, 0, false},
    {kFourCC_GREY, TLayout::Grey, 8, 0, 0, 0, 0, false},
    {kFourCC_NV12, TLayout::SemiPlanar, 12, 0, 0, 0, 0, false},
    {kFourCC_NV21, TLayout::SemiPlanar, 12, 0, 0, 0, 0, true},
    {kFourCC_YU12, TLayout::Planar, 12, 0, 0, 0, 0, false},
    {kFourCC_MJPEG, TLayout::Jpeg, 24, 0, 0, 0, 0, false},
};

const TFormatRule* FindRule(std::uint32_t fourCC) {
  for (const auto& rule : kRules) {
    if (rule.FourCC == fourCC) return &rule;
  }
  return nullptr;
}

std::uint8_t Clip(int value) {
  return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

// BT.601 studio range, as cameras send it.
void YuvToBgr(int y, int u, int v, std::uint8_t* out) {
  // Fixed point with 8 fraction bits; 128 is the half that rounds before the shift. Without colour
  // (u = v = 128), y = 16 gives 128 >> 8 = 0 and y = 235 gives 65390 >> 8 = 255. Strong colours
  // overshoot both ends, hence Clip.
  const int c = 298 * (y - 16) + 128;
  const int d = u - 128;
  const int e = v - 128;
  out[0] = Clip((c + 516 * d) >> 8);
  out[1] = Clip((c - 100 * d - 208 * e) >> 8);
  out[2] = Clip((c + 409 * e) >> 8);
}

// Bytes per pixel of the first plane of the uncompressed layouts.
std::size_t PixelBytes(TLayout layout) {
  switch (layout) {
    case TLayout::Packed422: return 2;
    case TLayout::Rgb24:
    case TLayout::Bgr24: return 3;
    case TLayout::Bgr32: return 4;
    case TLayout::Rgb565: return 2;
    case TLayout::Grey:
    case TLayout::SemiPlanar:
    case TLayout::Planar: return 1;
    default: return 0;
  }
}

bool ConvertJpeg(std::int32_t width, std::int32_t height, std::span<const std::uint8_t> data,
                 std::vector<std::uint8_t>& bgr) {
  std::unique_ptr<TBitmap> picture;
  try {
    picture = ReadJpeg(data);
  } catch (const Exception&) {
    return false;
  }
  // The loops below run over the width and height asked for, so a smaller picture would be read
  // past its rows.
  if (!picture || picture->Width() != width || picture->Height() != height) return false;
  const bool four = picture->PixelFormat() == pf32bit;
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
  bgr.resize(rowBytes * static_cast<std::size_t>(height));
  for (std::int32_t row = 0; row < height; ++row) {
    const std::uint8_t* in = picture->ScanLine(row);
    std::uint8_t* out = bgr.data() + rowBytes * static_cast<std::size_t>(row);
    if (!four) {
      std::memcpy(out, in, rowBytes);
      continue;
    }
    for (std::int32_t x = 0; x < width; ++x, in += 4, out += 3) {
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
    }
  }
  return true;
}

}  // namespace

bool CanConvertVideoFormat(std::uint32_t fourCC) { return FindRule(fourCC) != nullptr; }

std::vector<std::uint32_t> ConvertibleVideoFormats() {
  std::vector<std::uint32_t> formats;
  for (const auto& rule : kRules) formats.push_back(rule.FourCC);
  return formats;
}

std::int32_t VideoFormatBitCount(std::uint32_t fourCC) {
  const TFormatRule* rule = FindRule(fourCC);
  return rule ? rule->BitCount : 0;
}

std::string VideoFourCCText(std::uint32_t fourCC) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>((fourCC >> (8 * i)) & 0xFF);
    text += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return text;
}

std::size_t VideoMinBytesPerLine(std::uint32_t fourCC, std::int32_t width) {
  const TFormatRule* rule = FindRule(fourCC);
  // MJPEG also comes out as 0, as its PixelBytes is 0. At width 640, YUYV gives 1280 and NV12
  // gives 640.
  if (!rule || width <= 0) return 0;
  return PixelBytes(rule->Layout) * static_cast<std::size_t>(width);
}

bool ConvertVideoFrame(std::uint32_t fourCC, std::int32_t width, std::int32_t height,
                       std::int32_t bytesPerLine, std::span<const std::uint8_t> data,
                       std::vector<std::uint8_t>& bgr) {
  bgr.clear();
  const TFormatRule* rule = FindRule(fourCC);
  if (!rule || width < 1 || height < 1 || width > kMaxVideoSide || height > kMaxVideoSide ||
      bytesPerLine < 0) {
    return false;
  }
  if (rule->Layout == TLayout::Jpeg) return ConvertJpeg(width, height, data, bgr);

  const TLayout layout = rule->Layout;
  const bool chromaShared = layout == TLayout::Packed422 || layout == TLayout::SemiPlanar ||
                            layout == TLayout::Planar;
  // The packed loop writes two pixels a step, so an odd width would run past the end of the output
  // row.
  if (chromaShared && width % 2 != 0) return false;
  if ((layout == TLayout::SemiPlanar || layout == TLayout::Planar) && height % 2 != 0) {
    return false;
  }
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t h = static_cast<std::size_t>(height);
  const std::size_t minLine = PixelBytes(layout) * w;
  const std::size_t line = bytesPerLine == 0 ? minLine : static_cast<std::size_t>(bytesPerLine);
  if (line < minLine) return false;
  // The bytes the frame must hold: the first plane's rows (the last one may end at its pixels),
  // then the colour planes.
  std::size_t need = line * (h - 1) + minLine;
  std::size_t chromaLine = 0;
  if (layout == TLayout::SemiPlanar) {
    chromaLine = line;
    // NV12 at 640 × 480 with 640-byte lines needs 307200 + 640 × 239 + 640 = 460800 bytes. The
    // last colour row, too, may end at its pixels.
    need = line * h + chromaLine * (h / 2 - 1) + w;
  } else if (layout == TLayout::Planar) {
    chromaLine = line / 2;
    if (chromaLine < w / 2) return false;
    need = line * h + chromaLine * (h / 2) + chromaLine * (h / 2 - 1) + w / 2;
  }
  if (data.size() < need) return false;

  bgr.resize(w * h * 3);
  const std::uint8_t* base = data.data();
  for (std::size_t y = 0; y < h; ++y) {
    const std::uint8_t* in = base + line * y;
    std::uint8_t* out = bgr.data() + w * 3 * y;
    switch (layout) {
      case TLayout::Packed422:
        for (std::size_t x = 0; x < w; x += 2, in += 4, out += 6) {
          YuvToBgr(in[rule->Y0], in[rule->U], in[rule->V], out);
          YuvToBgr(in[rule->Y1], in[rule->U], in[rule->V], out + 3);
        }
        break;
      case TLayout::Rgb24:
        for (std::size_t x = 0; x < w; ++x, in += 3, out += 3) {
          out[0] = in[2];
          out[1] = in[1];
          out[2] = in[0];
        }
        break;
      case TLayout::Bgr24:
        std::memcpy(out, in, w * 3);
        break;
      case TLayout::Bgr32:
        for (std::size_t x = 0; x < w; ++x, in += 4, out += 3) {
          out[0] = in[0];
          out[1] = in[1];
          out[2] = in[2];
        }
        break;
      case TLayout::Rgb565:
        for (std::size_t x = 0; x < w; ++x, in += 2, out += 3) {
          const unsigned v = in[0] | (in[1] << 8);
          const unsigned r = (v >> 11) & 0x1F, g = (v >> 5) & 0x3F, b = v & 0x1F;
          // The top bits are repeated at the bottom so that full scale stays full: 31 gives 248 |
          // 7 = 255, where a plain shift would stop at 248.
          out[0] = static_cast<std::uint8_t>((b << 3) | (b >> 2));
          out[1] = static_cast<std::uint8_t>((g << 2) | (g >> 4));
          out[2] = static_cast<std::uint8_t>((r << 3) | (r >> 2));
        }
        break;
      case TLayout::Grey:
        for (std::size_t x = 0; x < w; ++x, ++in, out += 3) out[0] = out[1] = out[2] = *in;
        break;
      case TLayout::SemiPlanar: {
        const std::uint8_t* uv = base + line * h + chromaLine * (y / 2);
        for (std::size_t x = 0; x < w; ++x, ++in, out += 3) {
          // Clearing the lowest bit gives both pixels of a pair the same two colour bytes: x = 4
          // and x = 5 both read bytes 4 and 5.
          const std::uint8_t* pair = uv + (x & ~std::size_t{1});
          const int u = rule->VFirst ? pair[1] : pair[0];
          const int v = rule->VFirst ? pair[0] : pair[1];
          YuvToBgr(*in, u, v, out);
        }
        break;
      }
      case TLayout::Planar: {
        const std::uint8_t* uPlane = base + line * h + chromaLine * (y / 2);
        // The V plane starts after the h / 2 rows of the U plane; y / 2 lets two picture rows
        // share one colour row.
        const std::uint8_t* vPlane = base + line * h + chromaLine * (h / 2) + chromaLine * (y / 2);
        for (std::size_t x = 0; x < w; ++x, ++in, out += 3) {
          YuvToBgr(*in, uPlane[x / 2], vPlane[x / 2], out);
        }
        break;
      }
      default:
        // Catches a rule whose layout has no branch above. The output already has its full size
        // here, so it is emptied again before the refusal.
        bgr.clear();
        return false;
    }
  }
  return true;
}

}  // namespace kr::plat
