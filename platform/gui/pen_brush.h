// Pens and brushes of the canvas: plain values that the canvas reads at each drawing call.
#pragma once

#include <cstdint>

#include "platform/gui/graphics_types.h"

namespace kr::plat {

// Line styles. Styles other than solid apply to 1-pixel pens only (wider pens draw solid, as in
// GDI); their patterns are GDI's: dash 18 on 6 off, dot 3/3, dash-dot 9/6/3/6,
// dash-dot-dot 9/3/3/3/3/3 pixels.
enum TPenStyle : std::uint8_t {
  psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame
};

// The binary raster operations of GDI (R2_BLACK .. R2_WHITE) in the VCL's order. Every mode but
// pmCopy combines the pen colour with the pixel bytes bitwise, so pmXor drawn twice restores
// the picture exactly.
enum TPenMode : std::uint8_t {
  pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, pmMaskPenNot,
  pmMergeNotPen, pmMaskNotPen, pmMerge, pmNotMerge, pmMask, pmNotMask, pmXor, pmNotXor
};

struct TPen {
  TColor Color = clBlack;
  std::int32_t Width = 1;  // pixels; values below 1 draw as 1
  TPenStyle Style = psSolid;
  TPenMode Mode = pmCopy;
};

enum TBrushStyle : std::uint8_t { bsSolid, bsClear };

struct TBrush {
  TColor Color = clWhite;
  TBrushStyle Style = bsSolid;
};

// One byte of a pixel combined with the same byte of the pen colour by a raster operation.
std::uint8_t ApplyPenMode(TPenMode mode, std::uint8_t pen, std::uint8_t dst);

}  // namespace kr::plat
