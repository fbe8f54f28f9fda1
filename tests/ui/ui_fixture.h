// The control library on the headless back end: a fresh window layer with a manual clock and
// the fixed-metric test font for each test, a top-level host window on the screen, and a
// comparison of the screen with stored PNG pictures.
#pragma once

#include <gtest/gtest.h>


#include <cstdint>
#include <memory>
#include <string>

#include "platform/gui/application.h"
#include "platform/gui/headless.h"
#include "platform/gui/input.h"
#include "platform/gui/screen.h"
#include "platform/gui/test_font.h"
#include "platform/gui/win_control.h"
#include "support/build_paths.h"
#include "support/screen_golden.h"

namespace kr::test {

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::UseTestFont(true);
    auto backend = std::make_unique<plat::THeadlessBackend>(plat::TSize{200, 150});
    auto clock = std::make_unique<plat::TManualClock>(1000);
    Backend = backend.get();
    Clock = clock.get();
    plat::Application().Initialize(std::move(backend), std::move(clock));
  }
  void TearDown() override {
    plat::Application().Finalize();
    plat::UseTestFont(false);
  }

  plat::TApplication& App() { return plat::Application(); }

  plat::THeadlessBackend* Backend = nullptr;
  plat::TManualClock* Clock = nullptr;
};

inline std::string UiGoldenPath(const std::string& name) {
  return std::string(kr::test::kUiGoldenDir) + "/" + name;
}

// Compares the screen with a stored PNG pixel by pixel (KR_UPDATE_GOLDEN=1 rewrites it).
inline void ExpectUiScreenEquals(plat::TScreen& screen, const std::string& name) {
  ExpectScreenMatchesPng(screen, UiGoldenPath(name));
}

}  // namespace kr::test
