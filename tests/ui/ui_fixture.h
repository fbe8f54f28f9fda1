// The control library on the headless back end: a fresh window layer with a manual clock and
// the fixed-metric test font for each test, a top-level host window on the screen, and a
// comparison of the screen with stored PNG pictures.
#pragma once

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/gui/application.h"
#include "platform/gui/headless.h"
#include "platform/gui/input.h"
#include "platform/gui/screen.h"
#include "platform/gui/test_font.h"
#include "platform/gui/win_control.h"
#include "support/build_paths.h"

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
  const std::string path = UiGoldenPath(name);
  if (std::getenv("KR_UPDATE_GOLDEN")) {
    ASSERT_TRUE(screen.SaveToPng(path));
  }
  cairo_surface_t* golden = cairo_image_surface_create_from_png(path.c_str());
  ASSERT_EQ(cairo_surface_status(golden), CAIRO_STATUS_SUCCESS) << path;
  ASSERT_EQ(cairo_image_surface_get_width(golden), screen.Width());
  ASSERT_EQ(cairo_image_surface_get_height(golden), screen.Height());
  const auto* data = cairo_image_surface_get_data(golden);
  const int stride = cairo_image_surface_get_stride(golden);
  int wrong = 0;
  for (int y = 0; y < screen.Height(); ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    for (int x = 0; x < screen.Width(); ++x) {
      const plat::TColor want = plat::RGB(static_cast<std::uint8_t>(row[x] >> 16),
                                          static_cast<std::uint8_t>(row[x] >> 8),
                                          static_cast<std::uint8_t>(row[x]));
      if (screen.Pixel(x, y) != want && ++wrong <= 5) {
        ADD_FAILURE() << name << ": pixel (" << x << ", " << y << ")";
      }
    }
  }
  EXPECT_EQ(wrong, 0) << name;
  cairo_surface_destroy(golden);
}

}  // namespace kr::test
