// Skinned panels in a real SDL2 window (Xvfb in CI): the tree paints through the current skin
// and the window shows exactly the picture the window layer composed. Skipped without a display.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/gui/application.h"
#include "platform/gui/screen.h"
#include "platform/gui/sdl_backend.h"
#include "support/sdl_window.h"
#include "ui/controls/panel.h"
#include "ui/skins/skin_tools.h"

namespace kr::test {
namespace {

using plat::TColor;
using plat::TSize;

constexpr TColor kPanelFace = 0xD0D0D0;
constexpr TColor kInner = 0xA0C0E0;

class SdlPanelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    Sdl = StartSdlWindow("Панели", TSize{160, 120}, why);
    if (!Sdl) GTEST_SKIP() << plat::AnsiToUtf8(why);
    SkinManager().SelectSkin("Стандартный");
    Root = std::make_unique<TKRCustomPanel>();
    Root->SetColor(kPanelFace);
    Root->SetFrameWidth(1);
    Root->SetBounds(0, 0, 160, 120);
    Root->ShowOnScreen();
    auto* child = new TKRCustomPanel(Root.get());
    child->SetParent(Root.get());
    child->SetColor(kInner);
    child->SetFrame(fsSunken);
    child->SetBounds(20, 20, 60, 40);
    auto* button = new TKRCustomPanel(Root.get());
    button->SetParent(Root.get());
    button->SetSkinType(skButton);
    button->SetColor(kPanelFace);
    button->SetBounds(90, 70, 50, 30);
    plat::Application().ProcessMessages();
  }
  void TearDown() override {
    Root.reset();
    StopSdlWindow();
  }

  plat::TSdlBackend* Sdl = nullptr;
  std::unique_ptr<TKRCustomPanel> Root;
};

TEST_F(SdlPanelsTest, WindowShowsTheSkinnedTree) {
  const std::vector<TColor> shown = Sdl->ReadShownPixels({0, 0, 160, 120});
  ASSERT_EQ(shown.size(), 160u * 120u);
  auto at = [&](int x, int y) { return shown[static_cast<std::size_t>(y * 160 + x)]; };
  // The window shows what the layer composed, pixel for pixel.
  ExpectSamePixels(shown, ComposedPixels(160, 120), 160);
  // And that picture is the skins' one: the root's black solid frame around its face, the sunken
  // child's grey top-left and light bottom-right lines around its colour, the button's gradient
  // lighter at the top than at the bottom.
  EXPECT_EQ(at(0, 0), 0x000000);
  EXPECT_EQ(at(159, 60), 0x000000);
  EXPECT_EQ(at(10, 10), kPanelFace);
  EXPECT_EQ(at(20, 30), 0x808080);
  EXPECT_EQ(at(79, 30), 0xF0F0F0);
  EXPECT_EQ(at(50, 40), kInner);
  EXPECT_GT(plat::GetRValue(at(115, 73)), plat::GetRValue(at(115, 96)));
}

}  // namespace
}  // namespace kr::test
