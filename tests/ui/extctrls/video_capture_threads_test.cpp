// The capture control's two threads under load: a fake camera streaming fast on its own thread
// while the GUI thread asks for frames, switches formats and starts and stops the preview.
// Run under ThreadSanitizer (.ci/tsan-tests).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/engine_services.h"
#include "platform/video/fake_video.h"
#include "platform/video/frame_convert.h"
#include "ui/extctrls/video_capture.h"
#include "ui_fixture.h"

namespace kr::test::video_capture_threads {
namespace {

using namespace std::chrono_literals;

class VideoCaptureThreads : public UiTest {};

TEST_F(VideoCaptureThreads, GrabsWhileThePreviewStartsAndStops) {
  plat::InstallVideoDeviceSource(std::make_shared<plat::TFakeVideoSource>(
      std::vector<plat::TFakeVideoDeviceSpec>{{"Fast Camera",
                                               {{plat::kFourCC_YUYV, 64, 48, 200},
                                                {plat::kFourCC_NV12, 32, 24, 200}}}}));
  std::vector<std::string> errors;
  plat::TScopedEngineServices errorBox(plat::EngineServices().With(TCaptureServices{
      [&](const std::string& text, const std::string&) { errors.push_back(text); }}));
  plat::TWinControl top;
  top.SetBounds(0, 0, 200, 150);
  top.ShowOnScreen();
  auto capture = std::make_unique<TVideoCapture>();
  capture->SetParent(&top);
  capture->WantAudio = false;
  capture->WantCapture = false;
  std::vector<std::int32_t> widths;
  capture->OnBitmapGrabbed = [&](TCapturedBitmap* bitmap) { widths.push_back(bitmap->Width()); };
  int rendered = 0;
  capture->OnFrameRendered = [&](plat::TObject*) { ++rendered; };
  ASSERT_TRUE(capture->Initialize());
  ASSERT_TRUE(capture->SelectDevicesByIndex(0, -1, true));

  auto pumpUntil = [&](auto condition) {
    const auto end = std::chrono::steady_clock::now() + 3s;
    while (!condition() && std::chrono::steady_clock::now() < end) {
      App().ProcessMessages();
      std::this_thread::sleep_for(1ms);
    }
    return condition();
  };
  std::size_t wanted = 0;
  for (int round = 0; round < 40; ++round) {
    const std::int32_t format = round % 2;
    ASSERT_TRUE(capture->SetFormat(format));
    ASSERT_TRUE(capture->StartPreview());
    ASSERT_TRUE(capture->GrabBitmap());
    if (round % 3 == 0) {
      // Stopped with the grab still asked for: a frame copied before the stop may still come,
      // at most one.
      capture->StopPreview();
      const std::size_t before = widths.size();
      App().ProcessMessages();
      EXPECT_LE(widths.size(), before + 1);
      wanted = widths.size();
      continue;
    }
    ++wanted;
    ASSERT_TRUE(pumpUntil([&] { return widths.size() == wanted; })) << round;
    EXPECT_EQ(widths.back(), format == 0 ? 64 : 32);
    // Several asks while frames flow: each gives one bitmap.
    for (int ask = 0; ask < 3; ++ask) {
      ASSERT_TRUE(capture->GrabBitmap());
      ++wanted;
      ASSERT_TRUE(pumpUntil([&] { return widths.size() == wanted; })) << round;
    }
  }
  EXPECT_GT(rendered, 0);
  capture.reset();  // stops a running stream
  EXPECT_TRUE(errors.empty());
  plat::InstallVideoDeviceSource(nullptr);
}

// The control changes its window while the camera streams fast: every grab still arrives, at
// the window the control has at that moment.
TEST_F(VideoCaptureThreads, GrabsWhileTheControlMovesBetweenWindows) {
  plat::InstallVideoDeviceSource(std::make_shared<plat::TFakeVideoSource>(
      std::vector<plat::TFakeVideoDeviceSpec>{{"Fast Camera", {{plat::kFourCC_YUYV, 64, 48, 200}}}}));
  std::vector<std::string> errors;
  plat::TScopedEngineServices errorBox(plat::EngineServices().With(TCaptureServices{
      [&](const std::string& text, const std::string&) { errors.push_back(text); }}));
  plat::TWinControl tops[2];
  for (auto& top : tops) {
    top.SetBounds(0, 0, 200, 150);
    top.ShowOnScreen();
  }
  plat::TWinControl offScreen;
  auto capture = std::make_unique<TVideoCapture>();
  capture->SetParent(&tops[0]);
  capture->WantAudio = false;
  capture->WantCapture = false;
  int grabs = 0;
  capture->OnBitmapGrabbed = [&](TCapturedBitmap*) { ++grabs; };
  ASSERT_TRUE(capture->Initialize());
  ASSERT_TRUE(capture->SelectDevicesByIndex(0, -1, true));
  ASSERT_TRUE(capture->Previewing());
  for (int round = 0; round < 30; ++round) {
    ASSERT_TRUE(capture->GrabBitmap());
    // Off the screen for a while now and then: frames come to no window meanwhile.
    if (round % 4 == 0) {
      capture->SetParent(&offScreen);
      std::this_thread::sleep_for(5ms);
    }
    capture->SetParent(&tops[round % 2]);
    const auto end = std::chrono::steady_clock::now() + 3s;
    while (grabs <= round && std::chrono::steady_clock::now() < end) {
      App().ProcessMessages();
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(round + 1, grabs);
  }
  capture.reset();
  EXPECT_TRUE(errors.empty());
  plat::InstallVideoDeviceSource(nullptr);
}

}  // namespace
}  // namespace kr::test::video_capture_threads
