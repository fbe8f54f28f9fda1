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
  // Only the variable's presence counts, so even an empty value rewrites the picture, which is
  // then read back and compared as usual.
  if (std::getenv("KR_UPDATE_GOLDEN")) {
    ASSERT_TRUE(screen.SaveToPng(path));
  }
  cairo_surface_t* golden = cairo_image_surface_create_from_png(path.c_str());
  // Cairo reports a missing or unreadable file through the status of the surface, not through a
  // null pointer.
  ASSERT_EQ(cairo_surface_status(golden), CAIRO_STATUS_SUCCESS) << path;
  ASSERT_EQ(cairo_image_surface_get_width(golden), screen.Width());
  ASSERT_EQ(cairo_image_surface_get_height(golden), screen.Height());
  const auto* data = cairo_image_surface_get_data(golden);
  const int stride = cairo_image_surface_get_stride(golden);
  int wrong = 0;
  for (int y = 0; y < screen.Height(); ++y) {
    // The stride is in bytes and may exceed four times the width, so the offset is added before
    // the cast to 32-bit pixels.
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    for (int x = 0; x < screen.Width(); ++x) {
      // Cairo keeps red in bits 16-23, green in 8-15 and blue in 0-7: 0x00FF8040 becomes RGB(0xFF,
      // 0x80, 0x40). The top byte is ignored.
      const plat::TColor want = plat::RGB(static_cast<std::uint8_t>(row[x] >> 16),
                                          static_cast<std::uint8_t>(row[x] >> 8),
                                          static_cast<std::uint8_t>(row[x]));
      // The count rises only on a mismatch: all are counted, but only the first five are named.
      if (screen.Pixel(x, y) != want && ++wrong <= 5) {
        ADD_FAILURE() << path << ": pixel (" << x << ", " << y << ")";
      }
    }
  }
  EXPECT_EQ(wrong, 0) << path;
  cairo_surface_destroy(golden);
}

// The same for a rectangle of the screen: the picture is as large as the rectangle.
inline void ExpectAreaMatchesPng(plat::TScreen& screen, const plat::TRect& area,
                                 const std::string& path) {
  // Right and Bottom lie outside the area: Left 10 and Right 30 give 20 columns, 10 to 29.
  const int width = area.Right - area.Left, height = area.Bottom - area.Top;
  ASSERT_GT(width, 0);
  ASSERT_GT(height, 0);
  if (std::getenv("KR_UPDATE_GOLDEN")) {
    cairo_surface_t* shot = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    // Cairo wants a flush before its pixels are touched directly and a mark_dirty afterwards, so
    // that it takes notice of the writes.
    cairo_surface_flush(shot);
    auto* data = cairo_image_surface_get_data(shot);
    const int stride = cairo_image_surface_get_stride(shot);
    for (int y = 0; y < height; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
      for (int x = 0; x < width; ++x) {
        const plat::TColor c = screen.Pixel(area.Left + x, area.Top + y);
        row[x] = static_cast<std::uint32_t>(plat::GetRValue(c)) << 16 |
                 static_cast<std::uint32_t>(plat::GetGValue(c)) << 8 | plat::GetBValue(c);
      }
    }
    cairo_surface_mark_dirty(shot);
    // The status is kept so that the surface is freed before the assertion, which returns from the
    // function when it fails.
    const cairo_status_t written = cairo_surface_write_to_png(shot, path.c_str());
    cairo_surface_destroy(shot);
    ASSERT_EQ(written, CAIRO_STATUS_SUCCESS) << path;
  }
  cairo_surface_t* golden = cairo_image_surface_create_from_png(path.c_str());
  ASSERT_EQ(cairo_surface_status(golden), CAIRO_STATUS_SUCCESS) << path;
  EXPECT_EQ(cairo_image_surface_get_width(golden), width) << path;
  EXPECT_EQ(cairo_image_surface_get_height(golden), height) << path;
  // The size checks above do not stop the function, so it leaves here; the loops would otherwise
  // read past the end of a smaller picture.
  if (cairo_image_surface_get_width(golden) != width ||
      cairo_image_surface_get_height(golden) != height) {
    cairo_surface_destroy(golden);
    return;
  }
  const auto* data = cairo_image_surface_get_data(golden);
  const int stride = cairo_image_surface_get_stride(golden);
  int wrong = 0;
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    for (int x = 0; x < width; ++x) {
      const plat::TColor want = plat::RGB(static_cast<std::uint8_t>(row[x] >> 16),
                                          static_cast<std::uint8_t>(row[x] >> 8),
                                          static_cast<std::uint8_t>(row[x]));
      // The picture starts at (0, 0) and the screen at the area's corner; the failure message
      // gives the picture's coordinates.
      if (screen.Pixel(area.Left + x, area.Top + y) != want && ++wrong <= 5) {
        ADD_FAILURE() << path << ": pixel (" << x << ", " << y << ")";
      }
    }
  }
  EXPECT_EQ(wrong, 0) << path;
  cairo_surface_destroy(golden);
}

}  // namespace kr::test
