// The cell grid in a real SDL2 window (Xvfb in CI): the window shows exactly the picture the
// window layer composed, with the grid's lines, cells and current cell. Skipped without a display.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/gui/application.h"
#include "platform/gui/screen.h"
#include "platform/gui/sdl_backend.h"
#include "platform/gui/test_font.h"
#include "support/sdl_window.h"
#include "ui/grids/cell_grid.h"
#include "ui/grids/sdl_sample_grid.h"
#include "ui/skins/skin_tools.h"

namespace kr::test {
namespace {

using plat::TColor;
using plat::TSize;

constexpr int kGridWidth = 200, kGridHeight = 120;

class SdlCellGridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    // The fixed-metric face: the system's font caches would show as leaks under the sanitizers.
    plat::UseTestFont(true);
    Sdl = StartSdlWindow("Таблица", TSize{kGridWidth, kGridHeight}, why);
    if (!Sdl) GTEST_SKIP() << plat::AnsiToUtf8(why);
    SkinManager().SelectSkin("Стандартный");
    Root = std::make_unique<TKRCustomPanel>();
    Root->SetColor(0xFFFFFF);
    Root->SetBounds(0, 0, kGridWidth, kGridHeight);
    Root->ShowOnScreen();
    Grid = AddSampleGrid(Root.get(), {0, 0, kGridWidth, kGridHeight});
    Grid->SetFocus();
    plat::Application().ProcessMessages();
  }
  void TearDown() override {
    Root.reset();
    StopSdlWindow();
    plat::UseTestFont(false);
  }

  plat::TSdlBackend* Sdl = nullptr;
  std::unique_ptr<TKRCustomPanel> Root;
  TKRCellGrid* Grid = nullptr;
};

TEST_F(SdlCellGridTest, WindowShowsTheGridWithItsCurrentCell) {
  const std::vector<TColor> shown = Sdl->ReadShownPixels({0, 0, kGridWidth, kGridHeight});
  ASSERT_EQ(shown.size(), static_cast<std::size_t>(kGridWidth * kGridHeight));
  ExpectSamePixels(shown, ComposedPixels(kGridWidth, kGridHeight), kGridWidth);
  ExpectSampleGridPixels(Grid, shown, kGridWidth);
}

}  // namespace
}  // namespace kr::test
