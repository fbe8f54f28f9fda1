// The foundation's desktop services (foundation/base/utils.h: the clipboard, the mouse position,
// the shift state, the screen and its work area, posting characters to a window) served by the
// window layer. The control library's installer (ui/ui_wiring.h) puts these hooks into the
// engine services record.
#pragma once

#include "foundation/base/foundation_services.h"

namespace kr {

// Hooks that reach the window layer of the process (plat::Application()) at each call. The
// window layer belongs to its GUI thread: there, while it runs, the clipboard is the back end's
// (text converted between 1251 and UTF-8), the mouse position the cursor's on the screen, the
// shift state the Shift, Alt and Ctrl keys it holds down, and the screen and work area its own.
// Elsewhere (another thread, or no window layer running) they keep what the foundation does on
// its own: a clipboard text kept in the process, the last known mouse position, no key held and
// the default screen. Characters are posted as WM_CHAR from any thread; to a window that is not
// live they go nowhere.
TDesktopHooks WindowLayerDesktopHooks();

}  // namespace kr
