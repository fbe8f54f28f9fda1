// Parses arbitrary address texts: every non-empty layer gives one part, the centre overlay (layer
// 1) ends last, and a refused prefix leaves only the parts of the layers before it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "ui/images/image.h"

using namespace kr;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t layers = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(':', start);
    const std::size_t stop = end == std::string_view::npos ? text.size() : end;
    if (stop > start) ++layers;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  TKRImage image;
  try {
    image.SetAddress(text, 2);
    if (static_cast<std::size_t>(image.FrameCount()) != layers) std::abort();
  } catch (const std::exception&) {
    if (static_cast<std::size_t>(image.FrameCount()) >= layers) std::abort();
  }
  auto made = ImageFromAddr(text);
  if (made && static_cast<std::size_t>(made->FrameCount()) != layers) std::abort();
  return 0;
}
