// Scrolling a window's pixels (ScrollWindow, ScrollWindowEx): the picture of a window's client
// area moves by (dx, dy) inside a scroll rectangle, cut by a clip rectangle, and the part that
// the move uncovers is marked for repainting. Also here: the scroll codes of the scroll
// messages and the mouse wheel's lines-per-notch setting.
#pragma once

#include <cstdint>

#include "platform/gui/messages.h"
#include "platform/gui/region.h"
#include "platform/gui/types.h"

namespace kr::plat {

// Scroll codes of WM_HSCROLL and WM_VSCROLL (the low word of the word parameter).
constexpr std::uint16_t SB_LINEUP = 0;
constexpr std::uint16_t SB_LINELEFT = 0;
constexpr std::uint16_t SB_LINEDOWN = 1;
constexpr std::uint16_t SB_LINERIGHT = 1;
constexpr std::uint16_t SB_PAGEUP = 2;
constexpr std::uint16_t SB_PAGELEFT = 2;
constexpr std::uint16_t SB_PAGEDOWN = 3;
constexpr std::uint16_t SB_PAGERIGHT = 3;
constexpr std::uint16_t SB_THUMBPOSITION = 4;
constexpr std::uint16_t SB_THUMBTRACK = 5;
constexpr std::uint16_t SB_TOP = 6;
constexpr std::uint16_t SB_LEFT = 6;
constexpr std::uint16_t SB_BOTTOM = 7;
constexpr std::uint16_t SB_RIGHT = 7;
constexpr std::uint16_t SB_ENDSCROLL = 8;

// ScrollWindowEx flags.
constexpr std::uint32_t SW_SCROLLCHILDREN = 0x0001;  // child windows move with the pixels
constexpr std::uint32_t SW_INVALIDATE = 0x0002;      // the uncovered part is marked for repainting
constexpr std::uint32_t SW_ERASE = 0x0004;           // (kept for callers; controls erase nothing)

// Region kinds answered by ScrollWindowEx.
constexpr int ERROR = 0;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;

// Moves the pixels of the window's client area by (dx, dy). `scroll` (client coordinates;
// nullptr: the whole client area) is the part whose pixels move, `clip` (nullptr: the client
// area) the part that may change. Pixels that come from outside the scroll rectangle, or from
// an area still waiting for its repaint, are not copied: that area is marked instead, so the
// window never shows stale pixels. With SW_SCROLLCHILDREN the child windows inside the scroll
// rectangle (all of them when it is nullptr) move along. The uncovered part is written to
// `update` when given and marked for repainting with SW_INVALIDATE. Answers the kind of the
// uncovered region, ERROR for a handle that is not live or a window that is not showing.
int ScrollWindowEx(HWND window, std::int32_t dx, std::int32_t dy, const TRect* scroll,
                   const TRect* clip, TRegion* update, TRect* updateBox, std::uint32_t flags);
// ScrollWindowEx with SW_INVALIDATE | SW_ERASE, and SW_SCROLLCHILDREN when no scroll
// rectangle is given; false on ERROR.
bool ScrollWindow(HWND window, std::int32_t dx, std::int32_t dy, const TRect* scroll,
                  const TRect* clip);

// The wheel's lines per notch (SPI_GETWHEELSCROLLLINES); 3 unless set.
constexpr std::uint32_t kDefaultWheelScrollLines = 3;
std::uint32_t WheelScrollLines();
void SetWheelScrollLines(std::uint32_t lines);

}  // namespace kr::plat
