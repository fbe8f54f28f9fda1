// The desktop panel that the dialog tests show as the application's main form: dialogs centre
// on it and their modal runs disable it.
#pragma once

#include <memory>

#include "platform/gui/application.h"
#include "ui/controls/desktop.h"

namespace kr::test {

// A shown desktop of the size, painted by the painter when one is given, and set as the main
// form. An unfocusable one leaves the focus to the dialogs' controls.
inline std::unique_ptr<TKRDesktopPanel> ShowMainDesktop(int width, int height,
                                                        TDesktopPainterCustom* painter = nullptr,
                                                        bool focusable = true) {
  auto desktop = std::make_unique<TKRDesktopPanel>();
  desktop->SetBounds(0, 0, width, height);
  if (painter) desktop->SetPainter(painter);
  if (!focusable) desktop->SetOptions(desktop->Options() & ~poFocusable);
  desktop->SetLayoutVisible(true);
  desktop->ShowOnScreen();
  plat::Application().MainForm = desktop.get();
  return desktop;
}

}  // namespace kr::test
