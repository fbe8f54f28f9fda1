/*
 * Turns a colour value into plain RGB, looking system colours up in a fixed table so that results
 * do not depend on the desktop's theme.
 */
#include "platform/gui/types.h"

#include <array>

namespace kr::plat {

namespace {

// The classic Windows palette of the COLOR_* indexes 0 to 30.
constexpr std::array<TColor, 31> kSystemColors = {
    RGB(212, 208, 200), RGB(58, 110, 165),  RGB(10, 36, 106),   RGB(128, 128, 128),
    RGB(212, 208, 200), RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(0, 0, 0),       RGB(255, 255, 255), RGB(212, 208, 200), RGB(212, 208, 200),
    RGB(128, 128, 128), RGB(10, 36, 106),   RGB(255, 255, 255), RGB(212, 208, 200),
    RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),       RGB(212, 208, 200),
    RGB(255, 255, 255), RGB(64, 64, 64),    RGB(212, 208, 200), RGB(0, 0, 0),
    RGB(255, 255, 225), RGB(181, 181, 181), RGB(0, 0, 128),     RGB(166, 202, 240),
    RGB(192, 192, 192), RGB(49, 106, 197),  RGB(236, 233, 216)};

}  // namespace

TColor ColorToRGB(TColor color) {
  if (color < 0) {
    // The high bit makes system colours negative: clWindow is $80000005, so index 5 gives white.
    // An index above 30 gives black.
    const auto index = static_cast<std::uint32_t>(color) & 0xFFu;
    return index < kSystemColors.size() ? kSystemColors[index] : clBlack;
  }
  // Drops the top byte, so clNone comes out as white and clDefault as black.
  return color & 0xFFFFFF;
}

}  // namespace kr::plat
