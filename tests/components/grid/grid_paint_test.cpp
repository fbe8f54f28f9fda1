// The form grid's picture after the list moves: the rows a move keeps are moved on the screen and
// only what changed is painted again, which must leave the same pixels as a whole repaint.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstring>
#include <functional>
#include <vector>

#include "grid_fixture.h"
#include "platform/gui/keys.h"
#include "platform/gui/screen.h"

namespace kr {
namespace {

class GridPaintTest : public test::GridTest {
 protected:
  // The grid's pixels on the screen, row by row.
  std::vector<unsigned char> GridPixels() {
    plat::Application().Screen().PaintAndCompose();
    cairo_surface_t* surface = plat::Application().Screen().Surface();
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const plat::TRect client = Ctrl()->ClientPanel()->ClientRect();
    const plat::TPoint origin = Ctrl()->ClientPanel()->ClientToScreen({0, 0});
    std::vector<unsigned char> pixels;
    for (int y = origin.Y; y < origin.Y + client.Height(); ++y) {
      const unsigned char* line = data + static_cast<std::ptrdiff_t>(y) * stride + origin.X * 4;
      pixels.insert(pixels.end(), line, line + client.Width() * 4);
    }
    return pixels;
  }
};

TEST_F(GridPaintTest, AfterEveryMoveThePixelsAreThoseOfAWholeRepaint) {
  FocusGrid();
  struct Case {
    const char* what;
    std::function<void()> move;
  };
  const Case cases[] = {
      {"a row down within the page", [this] { Wheel(-1); }},
      {"a row down by the wheel the other way", [this] { Wheel(1); }},
      {"a click two rows down", [this] { ClickCell(0, Ctrl()->CurrentCell().Y + 2); }},
      {"rows down past the page's last row", [this] {
         for (int i = 0; i < test::kGridPageRows + 2; ++i) Press(plat::VK_DOWN);
       }},
      {"a page down", [this] { Press(plat::VK_NEXT); }},
      {"rows up past the page's first row", [this] {
         for (int i = 0; i < test::kGridPageRows + 2; ++i) Press(plat::VK_UP);
       }},
      {"to the end", [this] { Press(plat::VK_END); }},
      {"to the start", [this] { Press(plat::VK_HOME); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.move();
    const std::vector<unsigned char> painted = GridPixels();
    Ctrl()->ClientPanel()->Invalidate();
    Run();
    const std::vector<unsigned char> repainted = GridPixels();
    ASSERT_EQ(repainted.size(), painted.size());
    EXPECT_TRUE(painted == repainted) << "the picture differs from a whole repaint";
  }
  // The moves went somewhere: the list is back at its start after paging through it.
  EXPECT_EQ(ClientName(1), CellText(0, 0));
}

}  // namespace
}  // namespace kr
