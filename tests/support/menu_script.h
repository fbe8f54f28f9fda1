// Drives a popup menu's nested loop in tests: the steps queued here run one by one whenever the
// loop has nothing else to do (each usually queues synthetic input); a menu still open when the
// steps are used up is a fault of the script, so it is closed and noted instead of waiting for
// input that never comes. Header-only: the test programs that include it link the window layer.
#pragma once

#include "platform/gui/application.h"
#include "platform/gui/menus.h"
#include "support/idle_script.h"

namespace kr::test {

// Closes a menu still being tracked when the steps are used up.
struct TMenuScript : TIdleScript {
  void Install() {
    TIdleScript::Install(
        [] {
          plat::TPopupMenu* menu = plat::TPopupMenu::Tracking();
          if (menu) menu->CloseMenu();
          return menu != nullptr;
        },
        false);
  }
};

}  // namespace kr::test
