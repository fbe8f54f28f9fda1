// The window under a screen point, as the system's WindowFromPoint answers it: the deepest
// windowed control of the top-level window there, and whether a window is one of the calling
// thread's, so that messages sent synchronously reach only windows of the same thread.
#pragma once

#include "platform/gui/messages.h"
#include "platform/gui/types.h"

namespace kr::plat {

// The handle of the deepest visible windowed control under the point (a graphic control counts
// as its windowed parent); 0 over no window of the screen, which is where other programs'
// windows would be.
HWND WindowFromPoint(TPoint screenPoint);
// True for a live window of this process when the caller runs on the GUI thread, which owns
// every window.
bool IsWindowOfCallingThread(HWND window);

}  // namespace kr::plat
