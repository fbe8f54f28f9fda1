// Drives a popup menu's nested loop in tests: the steps queued here run one by one whenever the
// loop has nothing else to do (each usually queues synthetic input); a menu still open when the
// steps are used up is a fault of the script, so it is closed and noted instead of waiting for
// input that never comes. Header-only: the test programs that include it link the window layer.
#pragma once

#include <deque>
#include <functional>

#include "platform/gui/application.h"
#include "platform/gui/menus.h"

namespace kr::test {

struct TMenuScript {
  std::deque<std::function<void()>> Steps;
  bool Stalled = false;

  // Installs the runner as the application's idle handler (Finalize removes it).
  void Install() {
    plat::Application().OnIdle = [this] {
      if (!Steps.empty()) {
        auto step = std::move(Steps.front());
        Steps.pop_front();
        step();
      } else if (plat::TPopupMenu* menu = plat::TPopupMenu::Tracking()) {
        Stalled = true;
        menu->CloseMenu();
      }
    };
  }
};

}  // namespace kr::test
