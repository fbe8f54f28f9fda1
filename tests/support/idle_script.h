// Drives nested loops in tests (popup menus, modal forms): the steps queued here run one by one
// whenever the loop has nothing else to do (each usually queues synthetic input). When the steps
// are used up while something still waits, the script is stalled: the waiting loop is ended
// instead of waiting for input that never comes. Header-only: the test programs that include it
// link the window layer.
#pragma once

#include <deque>
#include <functional>
#include <utility>

#include "platform/gui/application.h"

namespace kr::test {

struct TIdleScript {
  std::deque<std::function<void()>> Steps;
  bool Stalled = false;

  // Installs the runner as the application's idle handler (Finalize removes it). `endWaiting`
  // ends what still waits once the steps are used up and answers whether anything did; with
  // `wake` the loop is woken after every turn, so a step that queued nothing does not stall it.
  void Install(std::function<bool()> endWaiting, bool wake) {
    plat::Application().OnIdle = [this, endWaiting = std::move(endWaiting), wake] {
      if (!Steps.empty()) {
        auto step = std::move(Steps.front());
        Steps.pop_front();
        step();
      } else if (endWaiting()) {
        Stalled = true;
      }
      if (wake) plat::PostMessage(plat::Application().Handle(), plat::WM_NULL);
    };
  }
};

}  // namespace kr::test
