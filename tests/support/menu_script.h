// Drives a popup menu's nested loop in tests: the steps queued here run one by one whenever the
// loop has nothing else to do (each usually queues synthetic input); a menu still open when the
// steps are used up is a fault of the script, so it is closed and noted instead of waiting for
// input that never comes. Header-only: the test programs that include it link the window layer.
#pragma once

#include <string>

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

// The place of the action's item among the items of the menu that the keyboard stops at (the
// number of Down presses less one that reach it); -1 when the menu does not offer it.
inline int KeyboardStopOfAction(plat::TPopupMenu& menu, const std::string& actionName) {
  int stop = 0;
  plat::TMenuItem* root = menu.Items();
  for (int i = 0; i < root->Count(); ++i) {
    plat::TMenuItem* item = root->Items(i);
    if (!item->Visible() || !item->Enabled() || item->Greyed() || item->IsLine()) continue;
    auto* action = dynamic_cast<plat::TComponent*>(item->Action());
    if (action && action->Name() == actionName) return stop;
    ++stop;
  }
  return -1;
}

}  // namespace kr::test
