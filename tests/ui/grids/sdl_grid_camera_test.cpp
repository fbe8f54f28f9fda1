// The cell grid and the video-capture control side by side in one real SDL2 window (Xvfb in CI):
// the fake camera streams into the control while the grid shows its current cell; the window
// shows exactly what the layer composed, and each control's pixels are where they belong. The
// grid's current cell then moves while frames keep arriving, and the window follows. Skipped
// without a display.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/gui/application.h"
#include "platform/gui/test_font.h"
#include "platform/video/fake_video.h"
#include "support/sdl_window.h"
#include "ui/extctrls/video_capture.h"
#include "ui/grids/cell_grid.h"
#include "ui/grids/sdl_sample_grid.h"
#include "ui/skins/skin_tools.h"

namespace kr::test::sdl_grid_camera {
namespace {

using namespace std::chrono_literals;
using plat::TColor;
using plat::TSize;

constexpr int kCameraWidth = 400, kCameraHeight = 160;
// The camera's place in the window.
constexpr int kCamLeft = 220, kCamTop = 20, kCamWidth = 160, kCamHeight = 120;

class SdlGridCameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    // The fixed-metric face: the system's font caches would show as leaks under the sanitizers.
    plat::UseTestFont(true);
    Sdl = StartSdlWindow("Таблица и камера", TSize{kCameraWidth, kCameraHeight}, why);
    if (!Sdl) GTEST_SKIP() << plat::AnsiToUtf8(why);
    plat::InstallVideoDeviceSource(std::make_shared<plat::TFakeVideoSource>(
        plat::TFakeVideoSource::DefaultDevices()));
    SkinManager().SelectSkin("Стандартный");
    Root = std::make_unique<TKRCustomPanel>();
    Root->SetColor(0xFFFFFF);
    Root->SetBounds(0, 0, kCameraWidth, kCameraHeight);
    Root->ShowOnScreen();

    Grid = AddSampleGrid(Root.get(), {0, 0, 200, 120});

    Capture = new TVideoCapture(Root.get());
    Capture->SetParent(Root.get());
    Capture->SetBounds(kCamLeft, kCamTop, kCamWidth, kCamHeight);
    Capture->WantAudio = false;
    Capture->WantCapture = false;
    Grid->SetFocus();
  }
  void TearDown() override {
    if (Capture) Capture->StopPreview();
    Root.reset();
    plat::InstallVideoDeviceSource(nullptr);
    StopSdlWindow();
    plat::UseTestFont(false);
  }

  // Runs the message loop until the preview has shown `frames` more frames (the frame-rendered
  // event counts them); false after 3 seconds.
  bool PumpFrames(int frames) {
    int seen = 0;
    Capture->OnFrameRendered = [&](plat::TObject*) { ++seen; };
    const auto end = std::chrono::steady_clock::now() + 3s;
    while (seen < frames && std::chrono::steady_clock::now() < end) {
      plat::Application().ProcessMessages();
      std::this_thread::sleep_for(2ms);
    }
    Capture->OnFrameRendered = nullptr;
    plat::Application().ProcessMessages();  // paints and presents
    return seen >= frames && !Capture->PreviewFrame().Empty();
  }

  // The window's pixels, checked against what the layer composed.
  std::vector<TColor> Shown() {
    std::vector<TColor> shown = Sdl->ReadShownPixels({0, 0, kCameraWidth, kCameraHeight});
    EXPECT_EQ(shown.size(), static_cast<std::size_t>(kCameraWidth * kCameraHeight));
    ExpectSamePixels(shown, ComposedPixels(kCameraWidth, kCameraHeight), kCameraWidth);
    return shown;
  }

  TColor GridPixel(const std::vector<TColor>& shown, int x, int y) {
    return kr::test::GridPixel(Grid, shown, kCameraWidth, x, y);
  }

  // The preview shows the eight bars across the control, each within a few steps of its
  // colour (the camera's YUYV goes through the conversion to 24-bit pixels).
  void ExpectBars(const std::vector<TColor>& shown) {
    for (int bar = 0; bar < 8; ++bar) {
      const std::uint32_t rgb = plat::FakeVideoBarColor(bar * 80 + 40, 640);
      const TColor pixel =
          shown[static_cast<std::size_t>((kCamTop + 60) * kCameraWidth + kCamLeft + bar * 20 + 10)];
      // Colours are $BBGGRR, the bar colour 0xRRGGBB.
      EXPECT_LE(std::abs(static_cast<int>(pixel & 0xFF) - static_cast<int>(rgb >> 16)), 6) << bar;
      EXPECT_LE(std::abs(static_cast<int>((pixel >> 8) & 0xFF) -
                         static_cast<int>((rgb >> 8) & 0xFF)), 6)
          << bar;
      EXPECT_LE(std::abs(static_cast<int>((pixel >> 16) & 0xFF) - static_cast<int>(rgb & 0xFF)), 6)
          << bar;
    }
  }

  plat::TSdlBackend* Sdl = nullptr;
  std::unique_ptr<TKRCustomPanel> Root;
  TKRCellGrid* Grid = nullptr;
  TVideoCapture* Capture = nullptr;
};

TEST_F(SdlGridCameraTest, WindowShowsTheGridAndTheCamerasPreviewTogether) {
  ASSERT_TRUE(Capture->Initialize());
  ASSERT_TRUE(Capture->SelectDevicesByIndex(0, -1, true));
  ASSERT_TRUE(Capture->Previewing());
  ASSERT_TRUE(PumpFrames(2));

  std::vector<TColor> shown = Shown();
  ExpectBars(shown);
  // The grid beside it: an empty cell in the client's white, the grid lines, the current cell.
  ExpectSampleGridPixels(Grid, shown, kCameraWidth);
  // Between the two controls the root panel's white stays untouched by either.
  EXPECT_EQ(0xFFFFFFu, shown[static_cast<std::size_t>(80 * kCameraWidth + 210)]);

  // The current cell moves while the camera keeps painting: the window follows both.
  Grid->SetCurrentCell({1, 2});
  ASSERT_TRUE(PumpFrames(2));
  shown = Shown();
  ExpectBars(shown);
  EXPECT_EQ(0xFFFFFFu, GridPixel(shown, 150, 50));
  EXPECT_TRUE(IsGridHighlight(GridPixel(shown, 90, 70)));

  // A grabbed frame arrives while the window shows the preview; it is the camera's picture.
  int grabbed = 0;
  std::int32_t grabbedWidth = 0;
  Capture->OnBitmapGrabbed = [&](TCapturedBitmap* bitmap) {
    ++grabbed;
    grabbedWidth = bitmap->Width();
  };
  ASSERT_TRUE(Capture->GrabBitmap());
  const auto end = std::chrono::steady_clock::now() + 3s;
  while (grabbed == 0 && std::chrono::steady_clock::now() < end) {
    plat::Application().ProcessMessages();
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_EQ(1, grabbed);
  EXPECT_EQ(640, grabbedWidth);

  // Stopping the preview leaves the grid as it was.
  ASSERT_TRUE(Capture->StopPreview());
  plat::Application().ProcessMessages();
  shown = Shown();
  EXPECT_TRUE(IsGridHighlight(GridPixel(shown, 90, 70)));
  EXPECT_EQ(kGridLineColor, GridPixel(shown, 119, 30));
}

}  // namespace
}  // namespace kr::test::sdl_grid_camera
