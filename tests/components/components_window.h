// The components fixture with the session drawn on a real SDL2 window (Xvfb in CI) instead of the
// headless back end, the main window shown; skipped without a display.
#pragma once

#include <gtest/gtest.h>
#include <SDL2/SDL.h>

#include <string>

#include "components_fixture.h"
#include "platform/gui/sdl_backend.h"
#include "runtime/client/main_form.h"
#include "support/sdl_leak_scope.h"
#include "support/sdl_window.h"

namespace kr::test {

class ComponentsWindowTest : public ComponentsTest {
 protected:
  static constexpr int kWidth = 800;
  static constexpr int kHeight = 600;

  ComponentsWindowTest() { SessionKind = lkUser; }

  void SetUp() override {
    std::string why;
    {
      TSdlLeakScope scope;
      if (!plat::DisplayAvailable(&why)) GTEST_SKIP() << why;
    }
    Started = true;
    ComponentsTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(nullptr, Sdl);
    // The login is this test's own: the application counts as started, so showing the main
    // window runs no login loop.
    App->SetState(App->State() | kAppStarted);
    App->MainForm()->Show();
    Settle();
    ASSERT_TRUE(Session()->IsRunMode());
  }
  void StartWindowLayer() override {
    std::string why;
    Sdl = StartSdlWindow("Korvalenta", {kWidth, kHeight}, why);
    ASSERT_NE(nullptr, Sdl) << why;
  }
  void StopWindowLayer() override { StopSdlWindow(); }

  // Runs the message loop for a while, as a user waits for the window to settle.
  void Settle() {
    for (int i = 0; i < 20; ++i) {
      plat::Application().ProcessMessages();
      SDL_Delay(10);
    }
  }

  plat::TSdlBackend* Sdl = nullptr;
  // Set once SetUp went past the display check: TearDown has something to undo.
  bool Started = false;
};

}  // namespace kr::test
