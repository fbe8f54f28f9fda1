// The video-capture control on fake cameras: device names, format texts, the frame-rate and DV
// rules, the capture-file steps, grabbing one frame before and during the preview, the preview
// filling the control, a camera unplugged while it streams, and the error box's messages.
#include "ui/extctrls/video_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <thread>

#include "platform/engine_services.h"
#include "platform/video/fake_video.h"
#include "platform/video/frame_convert.h"
#include "ui_fixture.h"

namespace kr::test::video_capture {
namespace {

using namespace std::chrono_literals;
using plat::TFakeVideoDeviceSpec;
using plat::TFakeVideoSource;

class VideoCaptureTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    UseSource(TFakeVideoSource::DefaultDevices());
    ErrorBox.emplace(plat::EngineServices().With(
        TCaptureServices{[this](const std::string& text, const std::string& caption) {
          Errors.push_back(text);
          EXPECT_EQ(caption, "DirectShow - Capture");
        }}));
    Top = std::make_unique<plat::TWinControl>();
    Top->SetBounds(0, 0, 200, 150);
    Top->ShowOnScreen();
    Capture = std::make_unique<TVideoCapture>();
    Capture->SetParent(Top.get());
    Capture->SetBounds(0, 0, 160, 120);
    // As the image field's camera dialog uses it: no audio, no capture file.
    Capture->WantAudio = false;
    Capture->WantCapture = false;
    Capture->OnBitmapGrabbed = [this](TCapturedBitmap* bitmap) {
      Grabbed = std::make_unique<plat::TBitmap>();
      Grabbed->Assign(*bitmap);
      ++GrabCount;
    };
  }
  void TearDown() override {
    Capture.reset();
    Top.reset();
    ErrorBox.reset();
    plat::InstallVideoDeviceSource(nullptr);
    UiTest::TearDown();
  }

  void UseSource(std::vector<TFakeVideoDeviceSpec> devices) {
    Source = std::make_shared<TFakeVideoSource>(std::move(devices));
    plat::InstallVideoDeviceSource(Source);
  }
  // Handles messages until the condition holds (the camera streams in real time); false after
  // two seconds.
  template <class F>
  bool PumpUntil(F condition) {
    const auto end = std::chrono::steady_clock::now() + 2s;
    while (true) {
      App().ProcessMessages();
      if (condition()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(2ms);
    }
  }
  void Pump(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
      App().ProcessMessages();
      std::this_thread::sleep_for(2ms);
    }
  }
  // Chooses the device and waits for its first preview frame.
  void StartOn(std::int32_t device) {
    ASSERT_TRUE(Capture->Initialize());
    ASSERT_TRUE(Capture->SelectDevicesByIndex(device, -1, true));
    ASSERT_TRUE(Capture->Previewing());
    ASSERT_TRUE(PumpUntil([&] { return !Capture->PreviewFrame().Empty(); }));
  }
  // The bar colour in the middle of each bar of a 24-bit picture, as 0x00RRGGBB.
  static void ExpectBars(const plat::TBitmap& bitmap, int tolerance) {
    for (std::int32_t bar = 0; bar < 8; ++bar) {
      const std::int32_t x = bar * bitmap.Width() / 8 + bitmap.Width() / 16;
      const std::uint32_t want = plat::FakeVideoBarColor(x, bitmap.Width());
      const std::uint8_t* px = bitmap.ScanLine(bitmap.Height() / 2) +
                               x * (bitmap.PixelFormat() == plat::pf32bit ? 4 : 3);
      EXPECT_LE(std::abs(px[0] - static_cast<int>(want & 0xFF)), tolerance) << bar;
      EXPECT_LE(std::abs(px[1] - static_cast<int>((want >> 8) & 0xFF)), tolerance) << bar;
      EXPECT_LE(std::abs(px[2] - static_cast<int>(want >> 16)), tolerance) << bar;
    }
  }

  std::shared_ptr<TFakeVideoSource> Source;
  std::vector<std::string> Errors;
  std::unique_ptr<plat::TWinControl> Top;
  std::unique_ptr<TVideoCapture> Capture;
  std::unique_ptr<plat::TBitmap> Grabbed;
  int GrabCount = 0;
  // The capture errors this test sees in place of the error box.
  std::optional<plat::TScopedEngineServices> ErrorBox;
};

TEST_F(VideoCaptureTest, DeviceNamesNumberTwinsAndSkipBlankNames) {
  UseSource({{"Cam", {{plat::kFourCC_YUYV, 64, 48}}},
             {"   ", {{plat::kFourCC_YUYV, 64, 48}}},
             {"Cam", {{plat::kFourCC_YUYV, 64, 48}}},
             {"Other", {{plat::kFourCC_YUYV, 64, 48}}},
             {"Cam", {{plat::kFourCC_YUYV, 64, 48}}}});
  EXPECT_TRUE(Capture->Initialize());
  const auto names = VideoDeviceNames(false);
  ASSERT_EQ(names->Count(), 4);
  EXPECT_EQ(names->Strings(0), "Cam");
  EXPECT_EQ(names->Strings(1), "Cam (2)");
  EXPECT_EQ(names->Strings(2), "Other");
  EXPECT_EQ(names->Strings(3), "Cam (3)");
  // No audio devices or compressors over V4L2.
  for (auto category : {TCapDeviceCategory::AudioInput, TCapDeviceCategory::AudioCompressor,
                        TCapDeviceCategory::VideoCompressor}) {
    EXPECT_TRUE(CaptureDeviceList(category).empty());
  }
  // A refresh sees a camera unplugged; freeing a control clears the shared lists.
  Source->Unplug(CaptureDeviceList(TCapDeviceCategory::VideoInput)[0]->Moniker);
  EXPECT_EQ(VideoDeviceNames(true)->Strings(0), "Cam");
  EXPECT_EQ(VideoDeviceNames(false)->Count(), 3);
  Capture.reset();
  EXPECT_TRUE(CaptureDeviceList(TCapDeviceCategory::VideoInput).empty());
}

TEST_F(VideoCaptureTest, FormatsAndTheirTexts) {
  ASSERT_TRUE(Capture->Initialize());
  Capture->WantPreview = false;
  ASSERT_TRUE(Capture->SelectDevicesByIndex(0, -1, true));
  ASSERT_EQ(Capture->FormatCount(), 6);
  const char* texts[] = {"640x480x16b (YUY2)", "320x240x16b (YUY2)", "640x480x24b",
                         "320x240x24b",        "320x240x8b",         "320x240x12b"};
  for (std::int32_t i = 0; i < 6; ++i) {
    TVideoFormatInfo format;
    Capture->GetFormat(i, format);
    EXPECT_EQ(VideoFormatText(format), texts[i]);
    EXPECT_EQ(format.MajorType, kMediaTypeVideo);
    EXPECT_EQ(format.MaxFrameRate, 30);
  }
  TVideoFormatInfo outside;
  outside.Width = 5;
  Capture->GetFormat(6, outside);
  EXPECT_EQ(outside.Width, 0);
  EXPECT_EQ(outside.SubType, 0u);

  struct TCase {
    std::uint32_t SubType;
    std::int32_t Bits;
    const char* Text;
  };
  const TCase named[] = {
      {plat::kFourCC_YUYV, 24, "640x480x24b (YUY2)"},
      {plat::kFourCC_UYVY, 16, "640x480x16b (UYVY)"},
      {plat::kFourCC_BGR24, 24, "640x480x24b (RGB24)"},
      {plat::kFourCC_BGR32, 32, "640x480x32b (RGB32)"},
      {plat::kFourCC_RGB565, 16, "640x480x16b (RGB565)"},
      {plat::kFourCC_NV12, 12, "640x480x12b"},
      {0, 0, "640x480x0b"},
  };
  for (const auto& c : named) {
    TVideoFormatInfo format;
    format.SubType = c.SubType;
    format.Width = 640;
    format.Height = 480;
    format.BitCount = c.Bits;
    EXPECT_EQ(VideoFormatText(format), c.Text);
  }
  // Choosing a format takes effect at the next preview.
  int changes = 0;
  Capture->OnChangeVCapMode = [&](plat::TObject*) { ++changes; };
  EXPECT_TRUE(Capture->SetFormat(5));
  EXPECT_FALSE(Capture->SetFormat(6));
  EXPECT_EQ(changes, 1);
  TVideoFormatInfo current;
  Capture->GetCurrentFormat(current);
  EXPECT_EQ(VideoFormatText(current), "320x240x12b");
  EXPECT_TRUE(Errors.empty());
}

TEST_F(VideoCaptureTest, FrameRateOutsideOneToFiftyReadsBack25) {
  const std::pair<double, double> cases[] = {{0.5, 25}, {60, 25}, {0, 25},   {-3, 25},
                                             {1, 1},    {50, 50}, {12.5, 12.5},
                                             {std::numeric_limits<double>::quiet_NaN(), 25}};
  for (const auto& [value, stored] : cases) {
    Capture->SetFrameRate(value);
    EXPECT_EQ(Capture->FrameRate(), stored) << value;
  }
}

// The rate is set on the camera when the preview starts; a rate the camera does not run at, or
// none given, is reported.
TEST_F(VideoCaptureTest, UseFrameRateSetsTheCamerasRateOrReportsIt) {
  struct TCase {
    double Rate;  // 0: never set
    std::vector<std::string> Messages;
  };
  const TCase cases[] = {
      {15, {}},
      {40, {"80004005: can't set preview frame rate!", "Cannot set frame rate for capture!"}},
      {0, {"Cannot set frame rate for capture!"}},
  };
  ASSERT_TRUE(Capture->Initialize());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Rate);
    Errors.clear();
    Capture->UseFrameRate = true;
    Capture->WantPreview = false;
    if (c.Rate > 0) Capture->SetFrameRate(c.Rate);
    // Choosing the device builds the stream, which sets the rate.
    ASSERT_TRUE(Capture->SelectDevicesByIndex(0, -1, true));
    EXPECT_TRUE(Capture->StartPreview());
    EXPECT_EQ(Errors, c.Messages);
    EXPECT_TRUE(Capture->StopPreview());
    Capture.reset();
    Capture = std::make_unique<TVideoCapture>();
    Capture->SetParent(Top.get());
    Capture->WantAudio = false;
    Capture->WantCapture = false;
    ASSERT_TRUE(Capture->Initialize());
  }
}

TEST_F(VideoCaptureTest, NoCameraGivesTheNoDeviceError) {
  UseSource({});
  EXPECT_FALSE(Capture->Initialize());
  EXPECT_EQ(VideoDeviceNames(true)->Count(), 0);
  EXPECT_FALSE(Capture->SelectDevicesByIndex(0, -1, true));
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_EQ(Errors[0],
            "Error 0.\r\nCan't create video capture filter - propably you havn't video capture "
            "device!");
  EXPECT_FALSE(Capture->StartPreview());
  EXPECT_FALSE(Capture->GrabBitmap());
  EXPECT_EQ(Capture->FormatCount(), 0);
  EXPECT_EQ(Errors.size(), 1u);
}

TEST_F(VideoCaptureTest, GrabBeforeThePreviewAnswersFalseAndNothingFollows) {
  ASSERT_TRUE(Capture->Initialize());
  Capture->WantPreview = false;
  ASSERT_TRUE(Capture->SelectDevicesByIndex(0, -1, true));
  EXPECT_FALSE(Capture->GrabBitmap());
  // Started, then the grab is asked: one frame; after the stop nothing more arrives.
  int rendered = 0;
  Capture->OnFrameRendered = [&](plat::TObject*) { ++rendered; };
  EXPECT_TRUE(Capture->StartPreview());
  EXPECT_FALSE(Capture->GrabBitmap());  // no grabber without a preview window
  // Nor is anything shown, also once the control got a window of its own.
  Capture->SetParent(nullptr);
  Capture->SetParent(Top.get());
  Pump(100ms);
  EXPECT_EQ(rendered, 0);
  EXPECT_TRUE(Capture->PreviewFrame().Empty());
  Capture->WantPreview = true;
  Capture->SetFormat(0);  // tears the stream down
  EXPECT_FALSE(Capture->Previewing());
  EXPECT_FALSE(Capture->GrabBitmap());
  Pump(100ms);
  EXPECT_EQ(GrabCount, 0);
  EXPECT_TRUE(Errors.empty());
}

// Each format of the camera grabs a picture of its size holding the bars.
TEST_F(VideoCaptureTest, GrabDuringThePreviewGivesOneBitmapOfEachFormat) {
  StartOn(0);
  const int tolerance[] = {6, 6, 40, 0, 255, 6};  // GREY only keeps the luminance
  for (std::int32_t index = 0; index < Capture->FormatCount(); ++index) {
    SCOPED_TRACE(index);
    ASSERT_TRUE(Capture->SetFormat(index));
    ASSERT_TRUE(Capture->StartPreview());
    GrabCount = 0;
    ASSERT_TRUE(Capture->GrabBitmap());
    ASSERT_TRUE(PumpUntil([&] { return GrabCount > 0; }));
    Pump(80ms);  // a few more frames: still one bitmap
    EXPECT_EQ(GrabCount, 1);
    TVideoFormatInfo format;
    Capture->GetFormat(index, format);
    EXPECT_EQ(Grabbed->Width(), format.Width);
    EXPECT_EQ(Grabbed->Height(), format.Height);
    EXPECT_EQ(Grabbed->PixelFormat(), plat::pf24bit);
    ExpectBars(*Grabbed, tolerance[index]);
  }
  Capture->BitmapPixelFormat = plat::pf32bit;
  ASSERT_TRUE(Capture->SetFormat(3));
  ASSERT_TRUE(Capture->StartPreview());
  ASSERT_TRUE(Capture->GrabBitmap());
  ASSERT_TRUE(PumpUntil([&] { return GrabCount > 1; }));
  EXPECT_EQ(Grabbed->PixelFormat(), plat::pf32bit);
  ExpectBars(*Grabbed, 0);
  EXPECT_TRUE(Errors.empty());
}

TEST_F(VideoCaptureTest, PixelFormatsWithoutAGrabberReportIt) {
  ASSERT_TRUE(Capture->Initialize());
  Capture->BitmapPixelFormat = plat::pf8bit;
  ASSERT_TRUE(Capture->SelectDevicesByIndex(0, -1, true));
  EXPECT_TRUE(Capture->Previewing());
  EXPECT_EQ(Errors, std::vector<std::string>{"Can't install SampleGrabber. Probably wrong color "
                                             "depth used?"});
  EXPECT_FALSE(Capture->GrabBitmap());
}

TEST_F(VideoCaptureTest, PreviewFillsTheControl) {
  int rendered = 0;
  Capture->OnFrameRendered = [&](plat::TObject*) { ++rendered; };
  StartOn(0);
  EXPECT_GT(rendered, 0);
  App().Screen().PaintAndCompose();
  // The 640 × 480 picture stretched to 160 × 120: bars 20 pixels wide.
  for (std::int32_t bar = 0; bar < 8; ++bar) {
    const std::uint32_t rgb = plat::FakeVideoBarColor(bar * 80 + 40, 640);
    const plat::TColor pixel = App().Screen().Pixel(bar * 20 + 10, 60);
    const int want[3] = {static_cast<int>(rgb >> 16), static_cast<int>((rgb >> 8) & 0xFF),
                         static_cast<int>(rgb & 0xFF)};
    const int got[3] = {pixel & 0xFF, (pixel >> 8) & 0xFF, (pixel >> 16) & 0xFF};
    for (int i = 0; i < 3; ++i) EXPECT_LE(std::abs(got[i] - want[i]), 6) << bar;
  }
  EXPECT_EQ(App().Screen().Pixel(170, 60), App().Screen().Pixel(190, 140));  // outside
  // Stopped, the control shows its blue.
  int stops = 0;
  Capture->OnStopPreview = [&](plat::TObject*) { ++stops; };
  EXPECT_TRUE(Capture->StopPreview());
  EXPECT_FALSE(Capture->StopPreview());
  EXPECT_EQ(stops, 1);
  App().Screen().PaintAndCompose();
  EXPECT_EQ(App().Screen().Pixel(80, 60), static_cast<plat::TColor>(0xFF0000));
}

// A notice of a frame that comes in after the stop must not keep the next preview dark.
TEST_F(VideoCaptureTest, PreviewRunsAgainAfterAStopWithFramesStillQueued) {
  int rendered = 0;
  Capture->OnFrameRendered = [&](plat::TObject*) { ++rendered; };
  StartOn(0);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::this_thread::sleep_for(50ms);  // frames arrive, their notice waits in the queue
    EXPECT_TRUE(Capture->StopPreview());
    App().ProcessMessages();
    ASSERT_TRUE(Capture->StartPreview());
    const int before = rendered;
    ASSERT_TRUE(PumpUntil([&] { return rendered > before + 2 && !Capture->PreviewFrame().Empty(); }));
  }
}

// The preview may start before the control has a window (a dialog that starts its camera before
// it is shown), and the control may move to another window while it streams: its frames and the
// grabbed one reach the window it has now.
TEST_F(VideoCaptureTest, FramesReachTheWindowTheControlHasNow) {
  struct Case {
    const char* Name;
    bool StartOffScreen;  // started while its parent is not on the screen, then shown there
  };
  const Case cases[] = {{"started before it is on the screen", true},
                        {"moved to another window while streaming", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    plat::TWinControl offScreen;
    offScreen.SetBounds(0, 0, 200, 150);
    auto other = std::make_unique<plat::TWinControl>();
    other->SetBounds(0, 0, 200, 150);
    other->ShowOnScreen();
    ASSERT_TRUE(Capture->Initialize());
    if (c.StartOffScreen) Capture->SetParent(&offScreen);
    ASSERT_TRUE(Capture->SelectDevicesByIndex(0, -1, true));
    ASSERT_TRUE(Capture->Previewing());
    if (c.StartOffScreen) {
      Pump(100ms);  // frames come while there is no window to show them
      EXPECT_TRUE(Capture->PreviewFrame().Empty());
      Capture->SetParent(Top.get());
    } else {
      ASSERT_TRUE(PumpUntil([&] { return !Capture->PreviewFrame().Empty(); }));
      Pump(50ms);  // a notice waits in the queue of the window that goes
      Capture->SetParent(other.get());
    }
    int rendered = 0;
    Capture->OnFrameRendered = [&](plat::TObject*) { ++rendered; };
    EXPECT_TRUE(PumpUntil([&] { return rendered > 2 && !Capture->PreviewFrame().Empty(); }));
    const int before = GrabCount;
    ASSERT_TRUE(Capture->GrabBitmap());
    EXPECT_TRUE(PumpUntil([&] { return GrabCount > before; }));
    Capture->OnFrameRendered = nullptr;
    Capture->StopPreview();
    Capture->SetParent(Top.get());
  }
}

TEST_F(VideoCaptureTest, DVCamcorderOffersFourSizesAndSetFormatChoosesOne) {
  StartOn(2);
  EXPECT_TRUE(Capture->IsDVStream());
  ASSERT_EQ(Capture->FormatCount(), 4);
  for (std::int32_t i = 0; i < 4; ++i) {
    TVideoFormatInfo format;
    Capture->GetFormat(i, format);
    EXPECT_EQ(format.Width, plat::kDVSizes[i][0]);
    EXPECT_EQ(format.Height, plat::kDVSizes[i][1]);
    EXPECT_EQ(format.BitCount, 24);
  }
  TVideoFormatInfo current;
  Capture->GetCurrentFormat(current);
  EXPECT_EQ(current.Width, 720);
  for (std::int32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(Capture->SetFormat(i));
    EXPECT_EQ(Capture->DVResolution(), static_cast<TDVResolution>(dvrFull + i));
    EXPECT_FALSE(Capture->Previewing());
    ASSERT_TRUE(Capture->StartPreview());
    Capture->GetCurrentFormat(current);
    EXPECT_EQ(current.Width, plat::kDVSizes[i][0]);
    EXPECT_EQ(current.Height, plat::kDVSizes[i][1]);
    ASSERT_TRUE(Capture->GrabBitmap());
    const int before = GrabCount;
    ASSERT_TRUE(PumpUntil([&] { return GrabCount > before; }));
    EXPECT_EQ(Grabbed->Width(), plat::kDVSizes[i][0]);
    ExpectBars(*Grabbed, 0);
  }
  // Setting the resolution directly tears the stream down; the next start applies it.
  Capture->SetDVResolution(dvrHalf);
  EXPECT_FALSE(Capture->Previewing());
  ASSERT_TRUE(Capture->StartPreview());
  Capture->GetCurrentFormat(current);
  EXPECT_EQ(current.Width, 360);
}

// The capture-file steps that stand without a capture run: a name is required, the file is
// deleted, and preallocated when asked; the temporary file goes with the stream.
TEST_F(VideoCaptureTest, CaptureFileSteps) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("kr_vcap_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string file = (folder / "capture.avi").string();
  ASSERT_TRUE(Capture->Initialize());
  Capture->WantCapture = true;
  EXPECT_FALSE(Capture->SelectDevicesByIndex(0, -1, true) && Capture->Previewing());
  EXPECT_EQ(Errors, std::vector<std::string>{"Capture filename required!"});
  EXPECT_FALSE(Capture->StartPreview());
  EXPECT_EQ(Errors.size(), 2u);

  std::ofstream(file) << "old capture";
  Capture->CaptureFileName = file;
  ASSERT_TRUE(Capture->StartPreview());
  EXPECT_FALSE(std::filesystem::exists(file));
  Capture->StopPreview();

  Capture->SetFormat(1);
  Capture->DoPreallocFile = true;
  Capture->PreallocFileSize = 2;
  ASSERT_TRUE(Capture->StartPreview());
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(std::filesystem::file_size(file), 2u << 20);

  // The temporary file is the one written, and torn down with the stream.
  const std::string temp = (folder / "temp.avi").string();
  Capture->UseTempFile = true;
  Capture->SetTempCaptureFileName(temp);
  Capture->SetFormat(1);
  ASSERT_TRUE(Capture->StartPreview());
  EXPECT_TRUE(std::filesystem::exists(temp));
  Capture->SetFormat(1);
  EXPECT_FALSE(std::filesystem::exists(temp));

  Capture->UseTempFile = false;
  Capture->CaptureFileName = (folder / "missing" / "capture.avi").string();
  EXPECT_FALSE(Capture->StartPreview());
  EXPECT_EQ(Errors.back(), "Can't allocate space for capture file! Disk full?");
  std::filesystem::remove_all(folder);
}

TEST_F(VideoCaptureTest, NoDriverDialogsOverV4L2) {
  StartOn(0);
  for (std::int32_t kind = -1; kind <= 16; ++kind) EXPECT_FALSE(Capture->ShowDialog(kind)) << kind;
  EXPECT_TRUE(Capture->Previewing());
  EXPECT_STREQ(CapDialogNames[8], "TV Audio");
  EXPECT_TRUE(Errors.empty());
}

TEST_F(VideoCaptureTest, UnpluggedCameraFiresDeviceLostAndStops) {
  int lost = 0;
  Capture->OnDeviceLost = [&](plat::TObject*) { ++lost; };
  StartOn(1);
  Source->Unplug(CaptureDeviceList(TCapDeviceCategory::VideoInput)[1]->Moniker);
  ASSERT_TRUE(PumpUntil([&] { return lost > 0; }));
  EXPECT_EQ(lost, 1);
  EXPECT_FALSE(Capture->Previewing());
  // The restart that follows fails on the missing camera.
  EXPECT_EQ(Errors, std::vector<std::string>{"Error 80004005: Cannot run preview graph!"});
  EXPECT_FALSE(Capture->GrabBitmap());
}

TEST_F(VideoCaptureTest, AudioWithoutAnAudioDeviceLeavesTheGraphUnbuilt) {
  ASSERT_TRUE(Capture->Initialize());
  Capture->WantAudio = true;
  ASSERT_TRUE(Capture->SelectDevices(CaptureDeviceList(TCapDeviceCategory::VideoInput)[0]->Moniker,
                                     "no audio", true));
  EXPECT_EQ(Errors, (std::vector<std::string>{"Can't create audio capture filter!",
                                              "Can't find ACapture:IAMStreamConfig!"}));
  EXPECT_FALSE(Capture->Previewing());
}

}  // namespace
}  // namespace kr::test::video_capture
