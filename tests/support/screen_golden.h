// Compares the window layer's screen with a stored PNG picture pixel by pixel; with
// KR_UPDATE_GOLDEN=1 in the environment the picture is written first. Header-only: the test
// programs that include it link cairo and the window layer themselves.
#pragma once

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/gui/screen.h"
#include "platform/gui/types.h"

namespace kr::test {

inline void ExpectScreenMatchesPng(plat::TScreen& screen, const std::string& path) {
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
        ADD_FAILURE() << path << ": pixel (" << x << ", " << y << ")";
      }
    }
  }
  EXPECT_EQ(wrong, 0) << path;
  cairo_surface_destroy(golden);
}

}  // namespace kr::test
