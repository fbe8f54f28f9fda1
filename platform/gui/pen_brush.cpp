/*
 * Combines a pen byte with a pixel byte by one bitwise formula per mode.
 */
#include "platform/gui/pen_brush.h"

namespace kr::plat {

std::uint8_t ApplyPenMode(TPenMode mode, std::uint8_t pen, std::uint8_t dst) {
  // Starting from d leaves the pixel unchanged for a mode outside the enum.
  unsigned p = pen, d = dst, r = d;
  switch (mode) {
    case pmBlack: r = 0; break;
    case pmWhite: r = 0xFF; break;
    case pmNop: r = d; break;
    case pmNot: r = ~d; break;
    case pmCopy: r = p; break;
    case pmNotCopy: r = ~p; break;
    case pmMergePenNot: r = p | ~d; break;
    case pmMaskPenNot: r = p & ~d; break;
    case pmMergeNotPen: r = ~p | d; break;
    case pmMaskNotPen: r = ~p & d; break;
    case pmMerge: r = p | d; break;
    case pmNotMerge: r = ~(p | d); break;
    case pmMask: r = p & d; break;
    case pmNotMask: r = ~(p & d); break;
    case pmXor: r = p ^ d; break;
    case pmNotXor: r = ~(p ^ d); break;
  }
  // Inversion also sets the bits above the low byte, and the cast drops them: pmNot turns 0x0F
  // into 0xF0.
  return static_cast<std::uint8_t>(r);
}

}  // namespace kr::plat
