// The camera dialog while a fake camera streams fast on its own thread: the preview, several grabs
// in one dialog, OK taking a frame, and closing while OK waits for one, round after round on the
// one shared capture control. Run under ThreadSanitizer (.ci/tsan-tests).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "components/fields/image_capture.h"
#include "panel_input.h"
#include "platform/engine_services.h"
#include "platform/video/fake_video.h"
#include "platform/video/frame_convert.h"
#include "support/modal_forms.h"
#include "ui/controls/image_panel.h"

namespace kr::test::image_capture_threads {
namespace {

using namespace std::chrono_literals;

class ImageCaptureThreads : public PanelInputTest {
 protected:
  void SetUp() override {
    PanelInputTest::SetUp();
    if (HasFatalFailure()) return;
    plat::InstallVideoDeviceSource(std::make_shared<plat::TFakeVideoSource>(
        std::vector<plat::TFakeVideoDeviceSpec>{
            {"Fast Camera",
             {{plat::kFourCC_YUYV, 64, 48, 200}, {plat::kFourCC_NV12, 32, 24, 200}}}}));
    CaptureErrors.emplace(plat::EngineServices().With(TCaptureServices{
        [this](const std::string& text, const std::string&) { DeviceErrors.push_back(text); }}));
    Picture = new TKRImagePanel(App->MainForm());
    Picture->SetParent(App->MainForm());
    Picture->SetBounds(20, 20, 100, 80);
  }
  void TearDown() override {
    FreeSharedVideoCapture();
    plat::InstallVideoDeviceSource(nullptr);
    CaptureErrors.reset();
    PanelInputTest::TearDown();
  }

  // Handles messages until the condition holds; false after three seconds.
  template <class F>
  static bool PumpUntil(F condition) {
    const auto end = std::chrono::steady_clock::now() + 3s;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      plat::Application().ProcessMessages();
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  // The step put first keeps the modal loop turning while OK waits for its frame.
  std::function<void()> WaitStep(std::chrono::steady_clock::time_point end) {
    return [this, end] {
      auto* dialog = ModalFormOf<TImageCamCaptureDialog>();
      if (!dialog || !dialog->Waiting() || std::chrono::steady_clock::now() > end) return;
      std::this_thread::sleep_for(1ms);
      Script.Steps.push_front(WaitStep(end));
    };
  }

  std::vector<std::string> DeviceErrors;
  std::optional<plat::TScopedEngineServices> CaptureErrors;
  TKRImagePanel* Picture = nullptr;  // owned by the main window
};

TEST_F(ImageCaptureThreads, GrabsAndClosesWhileTheCameraStreams) {
  TVideoCapture* shared = nullptr;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    const bool closeDuringGrab = round % 3 == 2;
    Step([&] {
      auto* dialog = ModalFormOf<TImageCamCaptureDialog>();
      ASSERT_NE(nullptr, dialog);
      if (!shared) shared = dialog->Capture();
      EXPECT_EQ(shared, dialog->Capture());
      ASSERT_TRUE(dialog->Capture()->Previewing());
      ASSERT_TRUE(PumpUntil([&] { return !dialog->Capture()->PreviewFrame().Empty(); }));
      // Several grabs while the frames flow: each replaces the kept frame.
      for (int grab = 0; grab < 3; ++grab) {
        const std::uint64_t before = dialog->Frame() ? dialog->Frame()->Stamp() : 0;
        ASSERT_TRUE(dialog->Capture()->GrabBitmap());
        ASSERT_TRUE(PumpUntil([&] { return dialog->Frame() && dialog->Frame()->Stamp() != before; }))
            << grab;
        EXPECT_EQ(32, dialog->Frame()->Width()) << "prepared for the limits";
      }
      ClickNow(Centre(dialog->ButtonOk));
      // Escape queued behind the click comes while OK waits, before the frame's notice.
      if (closeDuringGrab) Backend->Key(plat::VK_ESCAPE);
    });
    if (!closeDuringGrab) {
      Step([&] { Script.Steps.push_front(WaitStep(std::chrono::steady_clock::now() + 3s)); });
    }
    std::unique_ptr<TKRBitmap> frame = CaptureCameraImage(Picture, 32, 24);
    EXPECT_FALSE(Script.Stalled);
    Script.Steps.clear();
    if (closeDuringGrab) {
      EXPECT_EQ(nullptr, frame);
    } else {
      ASSERT_NE(nullptr, frame);
      EXPECT_EQ(32, frame->Width());
      EXPECT_EQ(24, frame->Height());
    }
    ASSERT_NE(nullptr, shared);
    EXPECT_FALSE(shared->Previewing());
    EXPECT_EQ(nullptr, shared->Parent());
  }
  EXPECT_TRUE(DeviceErrors.empty());
}

}  // namespace
}  // namespace kr::test::image_capture_threads
