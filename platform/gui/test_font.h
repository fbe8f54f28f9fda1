// The fixed-metric test face: while it is on, every canvas measures and draws text with cells
// of exactly CellWidth × CellHeight pixels, so text layouts are exact in tests. Programs leave
// it off and draw with pango.
#pragma once

#include <cstdint>

namespace kr::plat {

// Turns the test face on or off for the whole process (main thread).
void UseTestFont(bool on);
bool TestFontInUse();

// Cell size of the test face for a font of `height` pixels (the TFont's Height, negative for a
// character height): the cell is |height| high (at least 2) and half of that (at least 1) wide,
// whatever the character; bold makes no difference.
std::int32_t TestFontCellHeight(std::int32_t height);
std::int32_t TestFontCellWidth(std::int32_t height);

}  // namespace kr::plat
