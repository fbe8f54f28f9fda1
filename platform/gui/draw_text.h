// DrawText: formatted text in a rectangle (alignment, line breaks, word wrap, ellipses and the
// "&" prefix), with the flag values of the Windows API.
#pragma once

#include <cstdint>

namespace kr::plat {

constexpr std::uint32_t DT_TOP = 0x0;
constexpr std::uint32_t DT_LEFT = 0x0;
constexpr std::uint32_t DT_CENTER = 0x1;
constexpr std::uint32_t DT_RIGHT = 0x2;
constexpr std::uint32_t DT_VCENTER = 0x4;        // with DT_SINGLELINE only
constexpr std::uint32_t DT_BOTTOM = 0x8;         // with DT_SINGLELINE only
constexpr std::uint32_t DT_WORDBREAK = 0x10;
constexpr std::uint32_t DT_SINGLELINE = 0x20;
constexpr std::uint32_t DT_NOCLIP = 0x100;
constexpr std::uint32_t DT_CALCRECT = 0x400;
constexpr std::uint32_t DT_NOPREFIX = 0x800;
constexpr std::uint32_t DT_END_ELLIPSIS = 0x8000;
constexpr std::uint32_t DT_WORD_ELLIPSIS = 0x40000;
constexpr std::uint32_t DT_HIDEPREFIX = 0x100000;

}  // namespace kr::plat
