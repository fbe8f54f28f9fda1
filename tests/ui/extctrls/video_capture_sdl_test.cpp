// The video-capture control in a real SDL2 window (Xvfb in CI): the fake camera's preview fills
// the control, and the window shows what the layer composed. Skipped without a display.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/codepage.h"
#include "platform/gui/test_font.h"
#include "platform/video/fake_video.h"
#include "platform/video/frame_convert.h"
#include "support/sdl_window.h"
#include "ui/extctrls/video_capture.h"

namespace kr::test::video_capture_sdl {
namespace {

using namespace std::chrono_literals;

constexpr int kVideoWidth = 240;
constexpr int kVideoHeight = 180;

TEST(SdlVideoCaptureTest, WindowShowsTheCamerasPreview) {
  plat::UseTestFont(true);
  std::string why;
  // GTEST_SKIP returns from the test at once, so the test font has to be switched off before it.
  if (!StartSdlWindow("Камера", plat::TSize{kVideoWidth, kVideoHeight}, why)) {
    plat::UseTestFont(false);
    GTEST_SKIP() << plat::AnsiToUtf8(why);
  }
  // Installed before Initialize, which fails when the source has no camera to offer.
  plat::InstallVideoDeviceSource(std::make_shared<plat::TFakeVideoSource>(
      plat::TFakeVideoSource::DefaultDevices()));
  // Declared outside the block because the comparison runs after the control, its parent and the
  // SDL window are gone.
  std::vector<plat::TColor> shown, composed;
  {
    plat::TWinControl top;
    top.SetBounds(0, 0, kVideoWidth, kVideoHeight);
    top.ShowOnScreen();
    TVideoCapture capture;
    capture.SetParent(&top);
    capture.SetBounds(20, 20, 160, 120);
    capture.WantAudio = false;
    capture.WantCapture = false;
    ASSERT_TRUE(capture.Initialize());
    ASSERT_TRUE(capture.SelectDevicesByIndex(0, -1, true));
    const auto end = std::chrono::steady_clock::now() + 3s;
    // The camera streams in real time, so messages are pumped until a first frame arrives; the
    // deadline turns a silent camera into a failed assertion instead of a hang.
    while (capture.PreviewFrame().Empty() && std::chrono::steady_clock::now() < end) {
      plat::Application().ProcessMessages();
      std::this_thread::sleep_for(2ms);
    }
    ASSERT_FALSE(capture.PreviewFrame().Empty());
    plat::Application().ProcessMessages();  // paints and presents
    auto* sdl = static_cast<plat::TSdlBackend*>(&plat::Application().Backend());
    // Both copies are taken with no message handled in between, so a newer frame cannot get into
    // just one of them.
    shown = sdl->ReadShownPixels({0, 0, kVideoWidth, kVideoHeight});
    composed = ComposedPixels(kVideoWidth, kVideoHeight);
    capture.StopPreview();
  }
  plat::InstallVideoDeviceSource(nullptr);
  StopSdlWindow();
  plat::UseTestFont(false);

  ExpectSamePixels(shown, composed, kVideoWidth);
  // The bars across the control.
  auto at = [&](int x, int y) { return shown[static_cast<std::size_t>(y * kVideoWidth + x)]; };
  // The 640-pixel picture has bars 80 wide, shrunk to 20 in the 160-pixel control that starts at x
  // 20. Bar 3 is sampled at 280 in the source and at 90 in the window; y 80 is the control's
  // middle row.
  for (int bar = 0; bar < 8; ++bar) {
    const std::uint32_t rgb = plat::FakeVideoBarColor(bar * 80 + 40, 640);
    // TColor holds red in its low byte, while the bar colour holds it in bits 16 to 23, hence the
    // crossed shifts below.
    const plat::TColor pixel = at(20 + bar * 20 + 10, 80);
    EXPECT_LE(std::abs(static_cast<int>(pixel & 0xFF) - static_cast<int>(rgb >> 16)), 6) << bar;
    EXPECT_LE(std::abs(static_cast<int>((pixel >> 16) & 0xFF) - static_cast<int>(rgb & 0xFF)), 6)
        << bar;
  }
}

}  // namespace
}  // namespace kr::test::video_capture_sdl
