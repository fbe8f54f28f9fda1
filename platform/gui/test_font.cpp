/*
 * Keeps a process-wide test font switch and derives fixed cell sizes from a font height.
 */
#include "platform/gui/test_font.h"

#include <cstdlib>

namespace kr::plat {

namespace {
bool gTestFont = false;
}

void UseTestFont(bool on) { gTestFont = on; }
bool TestFontInUse() { return gTestFont; }

std::int32_t TestFontCellHeight(std::int32_t height) {
  // Zero counts as 11 and the sign is dropped: -16 gives 16.
  std::int32_t h = height == 0 ? 11 : std::abs(height);
  if (h < 2) h = 2;
  if (h > 1000) h = 1000;
  return h;
}

std::int32_t TestFontCellWidth(std::int32_t height) {
  // Halves the clamped height, rounding down: 11 gives 5.
  const std::int32_t w = TestFontCellHeight(height) / 2;
  return w < 1 ? 1 : w;
}

}  // namespace kr::plat
