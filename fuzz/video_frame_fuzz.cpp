// Camera frames of any bytes and sizes: byte 0 picks the pixel format (of those that convert),
// bytes 1 and 2 give width and height (1 to 256), bytes 3 and 4 the driver's row length
// (little-endian, 0 for packed rows), the rest is the frame. A conversion either refuses with an
// empty output or gives exactly width × height pixels of 3 bytes; a packed frame converts the
// same when its rows are given their own length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/video/frame_convert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kr::plat;
  if (size < 5) return 0;
  static const std::vector<std::uint32_t> formats = ConvertibleVideoFormats();
  const std::uint32_t fourCC = formats[data[0] % formats.size()];
  const std::int32_t width = data[1] + 1;
  const std::int32_t height = data[2] + 1;
  const std::int32_t bytesPerLine = data[3] | (data[4] << 8);
  const std::span<const std::uint8_t> frame(data + 5, size - 5);
  std::vector<std::uint8_t> bgr;
  if (!ConvertVideoFrame(fourCC, width, height, bytesPerLine, frame, bgr)) {
    if (!bgr.empty()) std::abort();
    return 0;
  }
  if (bgr.size() != static_cast<std::size_t>(width) * height * 3) std::abort();
  const std::size_t line = VideoMinBytesPerLine(fourCC, width);
  if (bytesPerLine == 0 && line > 0) {
    std::vector<std::uint8_t> again;
    if (!ConvertVideoFrame(fourCC, width, height, static_cast<std::int32_t>(line), frame, again) ||
        again != bgr) {
      std::abort();
    }
  }
  return 0;
}
