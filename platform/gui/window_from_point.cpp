/*
 * Answers both queries from the application's own screen and controls, with 0 or false until the
 * application is initialised.
 */
#include "platform/gui/window_from_point.h"

#include "platform/gui/application.h"
#include "platform/gui/screen.h"
#include "platform/gui/win_control.h"

namespace kr::plat {

HWND WindowFromPoint(TPoint screenPoint) {
  auto& app = Application();
  if (!app.Initialized()) return 0;
  TWinControl* window = app.Screen().WindowAt(screenPoint);
  if (!window) return 0;
  // Disabled windows are looked through to their parent, as the system does.
  TControl* control = window->ControlAtPos(window->ScreenToClient(screenPoint));
  for (; control; control = control->Parent()) {
    if (auto* win = dynamic_cast<TWinControl*>(control)) return win->Handle();
  }
  // Reached when no control lies at the point; a disabled top-level window then answers 0.
  return window->Enabled() ? window->Handle() : 0;
}

bool IsWindowOfCallingThread(HWND window) {
  auto& app = Application();
  return app.Initialized() && app.IsGuiThread() && FindControl(window) != nullptr;
}

}  // namespace kr::plat
