// Camera frames to 24-bit pixels. A frame arrives in the pixel format the camera streams (a
// V4L2 FourCC) and leaves as packed rows of 3 bytes per pixel (blue, green, red), top row first,
// width × 3 bytes a row. The frame's bytes come from a driver or a device file and are not
// trusted: a buffer too short for the size, a size beyond the limit or a damaged compressed
// frame answers false and leaves the output empty.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kr::plat {

constexpr std::uint32_t VideoFourCC(char a, char b, char c, char d) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(a)) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b)) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(d)) << 24;
}

// The pixel formats that convert (the V4L2 codes).
constexpr std::uint32_t kFourCC_YUYV = VideoFourCC('Y', 'U', 'Y', 'V');
constexpr std::uint32_t kFourCC_YVYU = VideoFourCC('Y', 'V', 'Y', 'U');
constexpr std::uint32_t kFourCC_UYVY = VideoFourCC('U', 'Y', 'V', 'Y');
constexpr std::uint32_t kFourCC_RGB24 = VideoFourCC('R', 'G', 'B', '3');   // red, green, blue
constexpr std::uint32_t kFourCC_BGR24 = VideoFourCC('B', 'G', 'R', '3');   // blue, green, red
constexpr std::uint32_t kFourCC_BGR32 = VideoFourCC('B', 'G', 'R', '4');   // blue, green, red, x
constexpr std::uint32_t kFourCC_RGB565 = VideoFourCC('R', 'G', 'B', 'P');  // little-endian 5:6:5
constexpr std::uint32_t kFourCC_GREY = VideoFourCC('G', 'R', 'E', 'Y');
constexpr std::uint32_t kFourCC_NV12 = VideoFourCC('N', 'V', '1', '2');
constexpr std::uint32_t kFourCC_NV21 = VideoFourCC('N', 'V', '2', '1');
constexpr std::uint32_t kFourCC_YU12 = VideoFourCC('Y', 'U', '1', '2');    // I420
constexpr std::uint32_t kFourCC_MJPEG = VideoFourCC('M', 'J', 'P', 'G');
// A DV camcorder's interleaved stream. It has no converter of its own: a DV-like device hands
// out its frames already decoded (BGR24) at the display size asked of it.
constexpr std::uint32_t kFourCC_DV = VideoFourCC('d', 'v', 's', 'd');

// The largest frame side that converts; larger sizes are refused before anything is allocated.
constexpr std::int32_t kMaxVideoSide = 8192;

// Whether ConvertVideoFrame knows the format.
bool CanConvertVideoFormat(std::uint32_t fourCC);
// Every format ConvertVideoFrame knows, in a fixed order.
std::vector<std::uint32_t> ConvertibleVideoFormats();
// The bits per pixel of a format as cameras report it (YUYV 16, NV12 12, MJPEG 24, ...); 0 for
// an unknown one.
std::int32_t VideoFormatBitCount(std::uint32_t fourCC);
// The format's four characters, for texts and logs ("YUYV").
std::string VideoFourCCText(std::uint32_t fourCC);

// The least bytes from one row to the next (of the first plane) for the format and width.
std::size_t VideoMinBytesPerLine(std::uint32_t fourCC, std::int32_t width);

// Converts one frame; false (output emptied) for an unknown format, a size outside
// 1..kMaxVideoSide, an odd width or height where the format shares its colour between pixels,
// a row length below the least, too few bytes, or an MJPEG frame that does not decode to the
// given size. bytesPerLine is the driver's row length of the first plane (0: rows packed);
// planar formats keep the driver's rule for the colour planes (NV12: the same length, YU12: half).
bool ConvertVideoFrame(std::uint32_t fourCC, std::int32_t width, std::int32_t height,
                       std::int32_t bytesPerLine, std::span<const std::uint8_t> data,
                       std::vector<std::uint8_t>& bgr);

}  // namespace kr::plat
