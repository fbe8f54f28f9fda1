// The image field's camera dialog on a camera whose frames the test lets through: the format
// choice, the device choice, a grab with the field's limits, no frame within the wait, a grab the
// control cannot ask for, no camera at all, and closing (also while a grab waits), with the one
// capture control the program shares.
#include "components/fields/image_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "panel_input.h"
#include "platform/engine_services.h"
#include "platform/video/fake_video.h"
#include "platform/video/frame_convert.h"
#include "support/modal_forms.h"
#include "support/text_print.h"
#include "ui/controls/image_panel.h"
#include "ui/dialogs/dialogs.h"

namespace kr::test::image_capture {
namespace {

using namespace std::chrono_literals;

// Lets frames through: a count of single frames, or all while open.
struct TGate {
  std::mutex Lock;
  std::condition_variable Changed;
  int Allowed = 0;
  bool Open = false;
  bool FailStart = false;  // the device refuses to stream

  void Allow(int count) {
    {
      std::lock_guard<std::mutex> guard(Lock);
      Allowed += count;
    }
    Changed.notify_all();
  }
};

struct TCamSpec {
  std::string Name;
  std::vector<plat::TVideoFormatDesc> Formats;
};

// A camera that streams the fake picture only as the gate lets it, on its own thread.
class TGatedCamera : public plat::TVideoDevice {
 public:
  TGatedCamera(std::vector<plat::TVideoFormatDesc> formats, std::shared_ptr<TGate> gate)
      : FFormats(std::move(formats)), FCurrent(FFormats.at(0)), FGate(std::move(gate)) {}
  ~TGatedCamera() override { Stop(); }

  std::vector<plat::TVideoFormatDesc> Formats() override { return FFormats; }
  plat::TVideoFormatDesc CurrentFormat() override { return FCurrent; }
  bool SetFormat(const plat::TVideoFormatDesc& format, std::string& error) override {
    if (Streaming()) {
      error = "streaming";
      return false;
    }
    FCurrent = format;
    return true;
  }

 protected:
  bool BeginStream(std::string& error) override {
    std::lock_guard<std::mutex> guard(FGate->Lock);
    if (FGate->FailStart) error = "refused";
    return !FGate->FailStart;
  }
  bool NextFrame(int timeoutMs, const TFrameHandler& deliver) override {
    {
      std::unique_lock<std::mutex> lock(FGate->Lock);
      if (!FGate->Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [&] { return FGate->Open || FGate->Allowed > 0; })) {
        return true;
      }
      if (!FGate->Open) --FGate->Allowed;
    }
    const auto bytes = plat::MakeFakeVideoFrame(FCurrent.FourCC, FCurrent.Width, FCurrent.Height);
    plat::TVideoFrame frame;
    frame.FourCC = FCurrent.FourCC;
    frame.Width = FCurrent.Width;
    frame.Height = FCurrent.Height;
    frame.Data = bytes;
    frame.Sequence = FSequence++;
    deliver(frame);
    return true;
  }
  void EndStream() override {}

 private:
  std::vector<plat::TVideoFormatDesc> FFormats;
  plat::TVideoFormatDesc FCurrent;
  std::shared_ptr<TGate> FGate;
  std::uint64_t FSequence = 0;
};

class TGatedSource : public plat::TVideoDeviceSource {
 public:
  TGatedSource(std::vector<TCamSpec> cameras, std::shared_ptr<TGate> gate)
      : FCameras(std::move(cameras)), FGate(std::move(gate)) {}
  std::vector<plat::TVideoDeviceInfo> ListDevices() override {
    std::vector<plat::TVideoDeviceInfo> list;
    for (std::size_t i = 0; i < FCameras.size(); ++i) {
      list.push_back({FCameras[i].Name, "/dev/gated" + std::to_string(i)});
    }
    return list;
  }
  std::unique_ptr<plat::TVideoDevice> OpenDevice(const std::string& path,
                                                 std::string& error) override {
    for (std::size_t i = 0; i < FCameras.size(); ++i) {
      if (path == "/dev/gated" + std::to_string(i)) {
        return std::make_unique<TGatedCamera>(FCameras[i].Formats, FGate);
      }
    }
    error = "no such camera";
    return nullptr;
  }

 private:
  std::vector<TCamSpec> FCameras;
  std::shared_ptr<TGate> FGate;
};

plat::TVideoFormatDesc Desc(std::uint32_t fourCC, std::int32_t width, std::int32_t height,
                            std::int32_t bits) {
  plat::TVideoFormatDesc desc;
  desc.FourCC = fourCC;
  desc.Width = width;
  desc.Height = height;
  desc.BitCount = bits;
  desc.FrameRate = 30;
  return desc;
}

TVideoFormatInfo Info(std::uint32_t fourCC, std::int32_t width, std::int32_t height,
                      std::int32_t bits) {
  TVideoFormatInfo info;
  info.MajorType = kMediaTypeVideo;
  info.SubType = fourCC;
  info.Width = width;
  info.Height = height;
  info.BitCount = bits;
  return info;
}

class ImageCaptureTest : public PanelInputTest {
 protected:
  void SetUp() override {
    PanelInputTest::SetUp();
    if (HasFatalFailure()) return;
    UseCameras({{"Камера", {Desc(plat::kFourCC_BGR24, 64, 48, 24)}}});
    CaptureErrors.emplace(plat::EngineServices().With(TCaptureServices{
        [this](const std::string& text, const std::string&) { DeviceErrors.push_back(text); }}));
    Picture = new TKRImagePanel(App->MainForm());
    Picture->SetParent(App->MainForm());
    Picture->SetBounds(20, 20, 100, 80);
  }
  void TearDown() override {
    Gate->Open = true;
    Gate->Changed.notify_all();
    CaptureErrors.reset();
    PanelInputTest::TearDown();
    // As at the program's end: the shared control goes after the window layer stopped.
    FreeSharedVideoCapture();
    plat::InstallVideoDeviceSource(nullptr);
  }

  void UseCameras(std::vector<TCamSpec> cameras) {
    plat::InstallVideoDeviceSource(std::make_shared<TGatedSource>(std::move(cameras), Gate));
  }
  // The step put first keeps the modal loop turning while the dialog waits for its frame (the
  // frame comes from the camera's thread), for at most two seconds.
  void KeepWaiting() { Script.Steps.push_front(WaitStep(std::chrono::steady_clock::now() + 2s)); }
  std::function<void()> WaitStep(std::chrono::steady_clock::time_point end) {
    return [this, end] {
      auto* dialog = ModalFormOf<TImageCamCaptureDialog>();
      if (!dialog || !dialog->Waiting() || std::chrono::steady_clock::now() > end) return;
      std::this_thread::sleep_for(1ms);
      Script.Steps.push_front(WaitStep(end));
    };
  }
  // Steps: the dialog is checked, OK clicked and, while the grab waits, one frame let through.
  void GrabSteps(const std::function<void(TImageCamCaptureDialog*)>& check = nullptr) {
    Step([this, check] {
      auto* dialog = ModalFormOf<TImageCamCaptureDialog>();
      ASSERT_NE(nullptr, dialog);
      if (check) check(dialog);
      ClickNow(Centre(dialog->ButtonOk));
    });
    Step([this] {
      auto* dialog = ModalFormOf<TImageCamCaptureDialog>();
      ASSERT_NE(nullptr, dialog);
      ASSERT_TRUE(dialog->Waiting());
      Gate->Allow(1);
      KeepWaiting();
    });
  }
  static std::string NoticeText() {
    TKRPopupWindow* notice = TKRPopupWindow::Instance();
    return notice ? notice->TextPanel()->Text().Text() : std::string();
  }

  std::shared_ptr<TGate> Gate = std::make_shared<TGate>();
  std::vector<std::string> DeviceErrors;
  std::optional<plat::TScopedEngineServices> CaptureErrors;
  TKRImagePanel* Picture = nullptr;  // owned by the main window
};

// The format of the greatest bit depth, wider and higher than each earlier choice in the
// device's order; a kept description wins while the device still offers it.
TEST(ImageCaptureFormat, GreatestDepthThenGrowingSizesUnlessAKeptOneIsOffered) {
  const auto yuyv = plat::kFourCC_YUYV;
  const auto bgr = plat::kFourCC_BGR24;
  struct TCase {
    const char* Name;
    std::vector<TVideoFormatInfo> Formats;
    std::string Kept;
    std::int32_t Chosen;
  };
  const std::vector<TCase> cases = {
      {"none", {}, "", -1},
      {"largest of the deepest",
       {Info(yuyv, 640, 480, 16), Info(bgr, 320, 240, 24), Info(bgr, 640, 480, 24),
        Info(bgr, 160, 120, 24)},
       "",
       2},
      {"depth before size", {Info(yuyv, 1280, 720, 16), Info(bgr, 320, 240, 24)}, "", 1},
      {"32 bits", {Info(bgr, 1920, 1080, 24), Info(plat::kFourCC_BGR32, 160, 120, 32)}, "", 1},
      // 800 x 400 is wider but not higher than 640 x 480; 1280 x 720 not higher than 1024 x 768.
      {"both sides must grow",
       {Info(bgr, 640, 480, 24), Info(bgr, 800, 400, 24), Info(bgr, 1024, 768, 24),
        Info(bgr, 1280, 720, 24)},
       "",
       2},
      {"an equal size later is not taken",
       {Info(bgr, 320, 240, 24), Info(plat::kFourCC_RGB24, 320, 240, 24)}, "", 0},
      {"kept description",
       {Info(yuyv, 640, 480, 16), Info(yuyv, 320, 240, 16), Info(bgr, 640, 480, 24)},
       "320x240x16b (YUY2)",
       1},
      {"kept description no longer offered",
       {Info(yuyv, 640, 480, 16), Info(bgr, 320, 240, 24)},
       "1280x720x16b (YUY2)",
       1},
  };
  for (const TCase& item : cases) {
    EXPECT_EQ(item.Chosen, ChooseCamCaptureFormat(item.Formats, item.Kept)) << item.Name;
  }
}

// On showing, the dialog selects its kept device (else the first) and format (else the chosen
// one), keeps the format's description, sizes the video to it and starts the preview.
TEST_F(ImageCaptureTest, ShowingSelectsTheDeviceAndFormatAndStartsThePreview) {
  UseCameras({{"Первая", {Desc(plat::kFourCC_YUYV, 64, 48, 16), Desc(plat::kFourCC_BGR24, 32, 24, 24),
                          Desc(plat::kFourCC_BGR24, 48, 36, 24)}},
              {"Вторая", {Desc(plat::kFourCC_YUYV, 80, 60, 16), Desc(plat::kFourCC_GREY, 40, 30, 8)}}});
  struct TCase {
    const char* Name;
    std::string Device, Format;
    std::string WantDevice, WantFormat;
    std::int32_t Width, Height;
  };
  const TCase cases[] = {
      {"new dialog", "", "", "Первая", "48x36x24b (RGB24)", 48, 36},
      {"kept format", "", "64x48x16b (YUY2)", "Первая", "64x48x16b (YUY2)", 64, 48},
      {"kept device", "Вторая", "", "Вторая", "80x60x16b (YUY2)", 80, 60},
      {"kept device gone", "Третья", "40x30x8b", "Первая", "48x36x24b (RGB24)", 48, 36},
  };
  TVideoCapture* first = nullptr;
  for (const TCase& item : cases) {
    SCOPED_TRACE(item.Name);
    auto dialog = std::make_unique<TImageCamCaptureDialog>(nullptr, 0, 0);
    dialog->SetParent(App->MainForm());
    EXPECT_TEXT_EQ("Захват с камеры", dialog->GetCaption()->Text());
    if (!first) first = SharedVideoCapture();
    EXPECT_EQ(first, dialog->Capture()) << "one control for every dialog";
    EXPECT_EQ(dialog->VideoPanel(), dialog->Capture()->Parent());
    dialog->SetVideoDevice(item.Device);
    dialog->SetVideoFormat(item.Format);
    Step([&] {
      TVideoCapture* capture = dialog->Capture();
      EXPECT_TRUE(capture->Previewing());
      TVideoFormatInfo current;
      capture->GetCurrentFormat(current);
      EXPECT_TEXT_EQ(item.WantFormat, VideoFormatText(current));
      EXPECT_TEXT_EQ(item.WantDevice, dialog->VideoDevice());
      EXPECT_TEXT_EQ(item.WantFormat, dialog->VideoFormat());
      EXPECT_EQ(item.Width, capture->Width());
      EXPECT_EQ(item.Height, capture->Height());
      EXPECT_GE(dialog->VideoPanel()->Width(), item.Width);
      EXPECT_GE(dialog->VideoPanel()->Height(), item.Height);
      // The tool bar's one button is the settings action. No driver pages over V4L2: it shows
      // nothing and changes nothing.
      ASSERT_EQ(1, dialog->ToolBar()->ControlCount());
      EXPECT_EQ(dialog->SettingsAction(), dialog->ToolBar()->Controls(0)->Action());
      EXPECT_TEXT_EQ("Настройка изображения", dialog->SettingsAction()->Caption());
      dialog->SettingsAction()->Execute();
      EXPECT_EQ(nullptr, RunningBox());
      EXPECT_TRUE(capture->Previewing());
      ClickNow(Centre(dialog->ButtonCancel));
    });
    EXPECT_EQ(mrCancel, dialog->ShowModal());
    EXPECT_FALSE(Script.Stalled);
    dialog->CloseCapture();
    EXPECT_EQ(nullptr, first->Parent()) << "taken off the dialog";
    EXPECT_FALSE(first->Previewing());
  }
  EXPECT_TRUE(DeviceErrors.empty());
}

// OK grabs one frame; it is cropped to the limits' proportion and scaled down to them.
TEST_F(ImageCaptureTest, AGrabGivesTheFramePreparedForTheLimits) {
  struct TCase {
    std::int32_t MaxWidth, MaxHeight;
    std::int32_t Width, Height;
  };
  const TCase cases[] = {
      {0, 0, 64, 48},    // as it is
      {32, 16, 32, 16},  // crop 64 x 32, scaled
      {100, 100, 48, 48},  // crop 48 x 48, narrower than the limit: not scaled
      {32, 0, 32, 24},   // one limit: no crop, scaled keeping the proportion
  };
  for (const TCase& item : cases) {
    SCOPED_TRACE(testing::Message() << item.MaxWidth << " x " << item.MaxHeight);
    GrabSteps([&](TImageCamCaptureDialog* dialog) {
      EXPECT_EQ(item.MaxWidth, dialog->MaxWidth());
      EXPECT_EQ(nullptr, dialog->Frame());
    });
    std::unique_ptr<TKRBitmap> frame = CaptureCameraImage(Picture, item.MaxWidth, item.MaxHeight);
    ASSERT_NE(nullptr, frame);
    EXPECT_FALSE(Script.Stalled);
    EXPECT_EQ(item.Width, frame->Width());
    EXPECT_EQ(item.Height, frame->Height());
    EXPECT_EQ(1, frame->FrameCount());
    EXPECT_FALSE(SharedVideoCapture()->Previewing()) << "closing stops the camera";
    if (item.MaxWidth == 0) {
      // The camera's bars: white on the left, black on the right.
      const std::uint8_t* row = frame->FramePtr(0) + frame->RowSize() * (frame->Height() / 2);
      const std::uint8_t* left = row + 4 * 2;
      const std::uint8_t* right = row + 4 * (frame->Width() - 3);
      for (int channel = 0; channel < 3; ++channel) {
        EXPECT_GT(left[channel], 200) << channel;
        EXPECT_LT(right[channel], 50) << channel;
      }
    }
  }
  EXPECT_TRUE(DeviceErrors.empty());
}

// Without a frame for more than 3000 ms OK fails with "(2)" and the dialog stays open; a frame
// then still comes with the next OK. Exactly 3000 ms still waits.
TEST_F(ImageCaptureTest, NoFrameWithinTheWaitKeepsTheDialogOpen) {
  struct TCase {
    std::int64_t Advance;
    bool Fails;
  };
  for (const TCase item : {TCase{static_cast<std::int64_t>(kCamGrabWaitMs), false},
                           TCase{static_cast<std::int64_t>(kCamGrabWaitMs) + 1, true}}) {
    SCOPED_TRACE(item.Advance);
    if (TKRPopupWindow* notice = TKRPopupWindow::Instance()) delete notice;
    bool stillOpen = false;
    Step([this] {
      auto* dialog = ModalFormOf<TImageCamCaptureDialog>();
      ASSERT_NE(nullptr, dialog);
      ClickNow(Centre(dialog->ButtonOk));
    });
    Step([this, item] {
      auto* dialog = ModalFormOf<TImageCamCaptureDialog>();
      ASSERT_NE(nullptr, dialog);
      ASSERT_TRUE(dialog->Waiting());
      // The wait counts from the grab, after the click's own step moved the clock on.
      Clock->Advance(item.Advance);
    });
    Step([this, item, &stillOpen] {
      auto* dialog = ModalFormOf<TImageCamCaptureDialog>();
      ASSERT_NE(nullptr, dialog);
      stillOpen = true;
      EXPECT_EQ(!item.Fails, dialog->Waiting());
      EXPECT_EQ(nullptr, dialog->Frame());
      if (item.Fails) {
        EXPECT_TEXT_EQ("Не удалось захватить изображение (2)", NoticeText());
        EXPECT_TRUE(dialog->Capture()->Previewing());
        ClickNow(Centre(dialog->ButtonOk));
        Script.Steps.push_front([this] {
          ASSERT_TRUE(ModalFormOf<TImageCamCaptureDialog>()->Waiting());
          Gate->Allow(1);
          KeepWaiting();
        });
      } else {
        EXPECT_TEXT_EQ("", NoticeText());
        Gate->Allow(1);
        KeepWaiting();
      }
    });
    std::unique_ptr<TKRBitmap> frame = CaptureCameraImage(Picture, 0, 0);
    EXPECT_TRUE(stillOpen);
    EXPECT_FALSE(Script.Stalled);
    ASSERT_NE(nullptr, frame);
    EXPECT_EQ(64, frame->Width());
  }
}

// A camera that cannot stream gives no preview: OK fails at once and the dialog stays open.
TEST_F(ImageCaptureTest, AGrabTheCameraCannotTakeFailsAtOnce) {
  Gate->FailStart = true;
  bool asked = false;
  Step([this] {
    auto* dialog = ModalFormOf<TImageCamCaptureDialog>();
    ASSERT_NE(nullptr, dialog);
    EXPECT_FALSE(dialog->Capture()->Previewing());
    ClickNow(Centre(dialog->ButtonOk));
  });
  Step([this, &asked] {
    auto* dialog = ModalFormOf<TImageCamCaptureDialog>();
    ASSERT_NE(nullptr, dialog) << "the dialog stays open";
    asked = true;
    EXPECT_FALSE(dialog->Waiting());
    EXPECT_TEXT_EQ("Не удалось захватить изображение", NoticeText());
    ClickNow(Centre(dialog->ButtonCancel));
  });
  EXPECT_EQ(nullptr, CaptureCameraImage(Picture, 0, 0));
  EXPECT_TRUE(asked);
  EXPECT_FALSE(Script.Stalled);
  ASSERT_EQ(1u, DeviceErrors.size());
  EXPECT_EQ("Error 80004005: Cannot run preview graph!", DeviceErrors[0]);
}

// Without a camera the dialog fails before it shows and the control is not kept; a camera
// plugged in later is found by the next capture, also while the control is kept.
TEST_F(ImageCaptureTest, NoCameraFailsAndALaterCameraIsFound) {
  UseCameras({});
  EXPECT_THROW_MSG(CaptureCameraImage(Picture, 0, 0), EKRException,
                   "Камера не подключена!\r Установите драйвера и подключите камеру.");
  EXPECT_EQ(nullptr, SharedVideoCapture());
  EXPECT_EQ(nullptr, ModalFormOf<TImageCamCaptureDialog>());

  UseCameras({{"Камера", {Desc(plat::kFourCC_YUYV, 32, 24, 16)}}});
  GrabSteps();
  std::unique_ptr<TKRBitmap> frame = CaptureCameraImage(Picture, 0, 0);
  ASSERT_NE(nullptr, frame);
  EXPECT_EQ(32, frame->Width());
  TVideoCapture* kept = SharedVideoCapture();
  EXPECT_NE(nullptr, kept);

  UseCameras({{"Новая", {Desc(plat::kFourCC_YUYV, 48, 36, 16)}},
              {"Камера", {Desc(plat::kFourCC_YUYV, 32, 24, 16)}}});
  GrabSteps([](TImageCamCaptureDialog* dialog) {
    EXPECT_TEXT_EQ("Новая", dialog->VideoDevice());
  });
  frame = CaptureCameraImage(Picture, 0, 0);
  ASSERT_NE(nullptr, frame);
  EXPECT_EQ(48, frame->Width());
  EXPECT_EQ(kept, SharedVideoCapture());
}

// Closing, before or during a grab, gives no frame, stops the camera and takes the control off
// the dialog.
TEST_F(ImageCaptureTest, ClosingGivesNoFrameAndStopsTheCamera) {
  struct TCase {
    const char* Name;
    bool DuringGrab;
    bool ByEscape;
  };
  const TCase cases[] = {{"cancel", false, false},
                         {"escape", false, true},
                         {"cancel during the grab", true, false},
                         {"escape during the grab", true, true}};
  for (const TCase& item : cases) {
    SCOPED_TRACE(item.Name);
    bool closed = false;
    const auto close = [this, item, &closed](TImageCamCaptureDialog* dialog) {
      closed = true;
      if (item.ByEscape) {
        Backend->Key(plat::VK_ESCAPE);
      } else {
        ClickNow(Centre(dialog->ButtonCancel));
      }
    };
    Step([this, item, close] {
      auto* dialog = ModalFormOf<TImageCamCaptureDialog>();
      ASSERT_NE(nullptr, dialog);
      if (item.DuringGrab) {
        ClickNow(Centre(dialog->ButtonOk));
      } else {
        close(dialog);
      }
    });
    if (item.DuringGrab) {
      Step([this, close] {
        auto* dialog = ModalFormOf<TImageCamCaptureDialog>();
        ASSERT_NE(nullptr, dialog);
        ASSERT_TRUE(dialog->Waiting());
        close(dialog);
      });
    }
    EXPECT_EQ(nullptr, CaptureCameraImage(Picture, 0, 0));
    EXPECT_TRUE(closed);
    EXPECT_FALSE(Script.Stalled);
    EXPECT_EQ(nullptr, ModalFormOf<TImageCamCaptureDialog>());
    TVideoCapture* capture = SharedVideoCapture();
    ASSERT_NE(nullptr, capture);
    EXPECT_FALSE(capture->Previewing());
    EXPECT_EQ(nullptr, capture->Parent());
    Script.Steps.clear();
  }
}

}  // namespace
}  // namespace kr::test::image_capture
