// The camera layer on the fake cameras: listing, formats and what a device refuses, a stream on
// its own thread that stops cleanly and starts again, an unplugged camera, and how the process
// chooses its device source.
#include "platform/video/video_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/video/fake_video.h"
#include "platform/video/frame_convert.h"

namespace kr::test::video_device {
namespace {

using namespace kr::plat;
using namespace std::chrono_literals;

// Waits up to two seconds for the condition.
template <class F>
bool WaitFor(F condition) {
  // The steady clock keeps the limit unaffected by changes to the system time. The condition runs
  // on the calling thread every 2 ms or so, with no lock held, so it must do its own locking or
  // read atomics. A timeout returns false, so a stuck stream fails the test instead of hanging it.
  const auto end = std::chrono::steady_clock::now() + 2s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

class FakeVideoTest : public ::testing::Test {
 protected:
  // Each test gets its own source, so a camera unplugged in one test is still there in the next.
  TFakeVideoSource Source{TFakeVideoSource::DefaultDevices()};

  std::unique_ptr<TVideoDevice> Open(const std::string& path) {
    std::string error;
    auto device = Source.OpenDevice(path, error);
    EXPECT_TRUE(device) << error;
    return device;
  }
};

TEST_F(FakeVideoTest, ListsCamerasByCardName) {
  const auto devices = Source.ListDevices();
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0].Name, "Fake Camera");
  EXPECT_EQ(devices[1].Name, "Fake Camera");
  EXPECT_EQ(devices[2].Name, "Fake DV Camcorder");
  // The first two cameras share a name, so only the path tells them apart, and it is the path that
  // OpenDevice takes.
  EXPECT_NE(devices[0].Path, devices[1].Path);
  std::string error;
  EXPECT_FALSE(Source.OpenDevice("fake:video9", error));
  EXPECT_NE(error.find("no such device"), std::string::npos);
}

TEST_F(FakeVideoTest, FormatsAndWhatADeviceRefuses) {
  auto camera = Open(Source.ListDevices()[0].Path);
  const auto formats = camera->Formats();
  ASSERT_EQ(formats.size(), 6u);
  EXPECT_EQ(formats[0].FourCC, kFourCC_YUYV);
  EXPECT_EQ(formats[0].Width, 640);
  EXPECT_EQ(formats[0].BitCount, 16);
  EXPECT_EQ(formats[0].MaxFrameRate, 30);
  EXPECT_EQ(formats[0].MinFrameRate, 1);
  EXPECT_EQ(formats[2].FourCC, kFourCC_MJPEG);
  EXPECT_EQ(formats[5].BitCount, 12);

  struct TCase {
    const char* Name;
    std::uint32_t FourCC;
    std::int32_t Width, Height;
    double Rate;
    bool Taken;
  };
  // A device judges format, size and rate together: 640 wide is offered for YUYV, yet 640x480 is
  // refused for NV12. A rate of 0 asks for no particular rate, which is why it is taken while 0.5
  // is refused.
  const TCase cases[] = {
      {"offered size", kFourCC_NV12, 320, 240, 0, true},
      {"offered size and rate", kFourCC_YUYV, 320, 240, 15, true},
      {"size of another format", kFourCC_NV12, 640, 480, 0, false},
      {"format not offered", kFourCC_UYVY, 320, 240, 0, false},
      {"rate above the fastest", kFourCC_YUYV, 320, 240, 31, false},
      {"rate below one", kFourCC_YUYV, 320, 240, 0.5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TVideoFormatDesc wanted;
    wanted.FourCC = c.FourCC;
    wanted.Width = c.Width;
    wanted.Height = c.Height;
    wanted.FrameRate = c.Rate;
    std::string error;
    EXPECT_EQ(camera->SetFormat(wanted, error), c.Taken);
    // The error string is new in each round, so this checks both ways: a refusal gives a reason
    // and a success leaves the string empty.
    EXPECT_EQ(error.empty(), c.Taken);
    if (c.Taken) {
      EXPECT_EQ(camera->CurrentFormat().FourCC, c.FourCC);
      EXPECT_EQ(camera->CurrentFormat().Width, c.Width);
    }
  }
}

TEST_F(FakeVideoTest, DVCamcorderTakesItsFourDisplaySizesOnly) {
  auto camcorder = Open(Source.ListDevices()[2].Path);
  ASSERT_EQ(camcorder->Formats().size(), 1u);
  EXPECT_EQ(camcorder->CurrentFormat().FourCC, kFourCC_DV);
  for (const auto& size : kDVSizes) {
    std::string error;
    EXPECT_TRUE(camcorder->SetFormat({kFourCC_DV, size[0], size[1]}, error)) << size[0];
  }
  std::string error;
  EXPECT_FALSE(camcorder->SetFormat({kFourCC_DV, 640, 480}, error));
  // The loop's last accepted size is 88 wide, so this shows that the refused 640x480 left the
  // current format alone. It depends on the order of kDVSizes.
  EXPECT_EQ(camcorder->CurrentFormat().Width, 88);
}

TEST_F(FakeVideoTest, StreamsOnItsOwnThreadAndStopsCleanly) {
  auto camera = Open(Source.ListDevices()[0].Path);
  std::string error;
  ASSERT_TRUE(camera->SetFormat({kFourCC_RGB24, 320, 240, 0, 30}, error));
  std::mutex lock;
  std::vector<std::uint64_t> sequences;
  // Frames arrive on the stream's thread, so faults are only counted there and checked on the
  // test's thread at the end.
  std::atomic<int> bad{0};
  const auto caller = std::this_thread::get_id();
  auto onFrame = [&](const TVideoFrame& frame) {
    std::vector<std::uint8_t> bgr;
    // A frame counts as bad if it comes on the caller's thread, has another format or width than
    // was set, or does not convert.
    if (std::this_thread::get_id() == caller || frame.FourCC != kFourCC_RGB24 ||
        !ConvertVideoFrame(frame.FourCC, frame.Width, frame.Height, frame.BytesPerLine,
                           frame.Data, bgr) ||
        frame.Width != 320) {
      ++bad;
    }
    std::lock_guard<std::mutex> guard(lock);
    sequences.push_back(frame.Sequence);
  };
  // The second run uses the same open device, to show that a stopped camera can start again.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    {
      // The guard has its own scope so that the mutex is free before Start, as the frame callback
      // needs it.
      std::lock_guard<std::mutex> guard(lock);
      sequences.clear();
    }
    ASSERT_TRUE(camera->Start(onFrame, nullptr, error)) << error;
    EXPECT_TRUE(camera->Streaming());
    ASSERT_TRUE(WaitFor([&] {
      std::lock_guard<std::mutex> guard(lock);
      return sequences.size() >= 3;
    }));
    // The format cannot change under a running stream.
    EXPECT_FALSE(camera->SetFormat({kFourCC_YUYV, 320, 240}, error));
    // Stop is called with the mutex free: a callback waiting for it could otherwise never finish,
    // and Stop would have to wait for that callback.
    camera->Stop();
    EXPECT_FALSE(camera->Streaming());
    std::lock_guard<std::mutex> guard(lock);
    const std::size_t count = sequences.size();
    // Numbers must run 0, 1, 2 without a gap, and begin at 0 again in the second run.
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(sequences[i], i);
    // No frame after Stop has returned.
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(sequences.size(), count);
  }
  EXPECT_EQ(bad.load(), 0);
}

TEST_F(FakeVideoTest, UnpluggedCameraEndsItsStreamAsLost) {
  const std::string path = Source.ListDevices()[1].Path;
  auto camera = Open(path);
  std::atomic<int> lost{0};
  std::string error;
  // A stream may start without a frame callback; only the loss callback is of interest here.
  ASSERT_TRUE(camera->Start(nullptr, [&] { ++lost; }, error));
  Source.Unplug(path);
  // Both conditions are awaited together, because the loss callback may run before the device
  // stops reporting that it streams.
  ASSERT_TRUE(WaitFor([&] { return lost.load() == 1 && !camera->Streaming(); }));
  EXPECT_EQ(Source.ListDevices().size(), 2u);
  EXPECT_FALSE(Source.OpenDevice(path, error));
  // The device object outlives its camera, but a new start on it is refused with a reason.
  EXPECT_FALSE(camera->Start(nullptr, nullptr, error));
  EXPECT_EQ(error, "the device is not connected");
  camera->Stop();
  // Stop after a loss is allowed and must not report the loss a second time.
  EXPECT_EQ(lost.load(), 1);
}

TEST(VideoDeviceSource, InstalledSourceThenEnvironmentThenV4L2) {
  // Clearing the installed source first matters, because an installed one would win over the
  // environment variable.
  InstallVideoDeviceSource(nullptr);
  ::setenv("KR_VIDEO_DEVICES", "fake", 1);
  const auto devices = CurrentVideoDeviceSource()->ListDevices();
  ASSERT_FALSE(devices.empty());
  EXPECT_EQ(devices[0].Name, "Fake Camera");
  ::unsetenv("KR_VIDEO_DEVICES");
  // The variable is read again on each call, so removing it takes effect at once. The comparison
  // also needs V4L2DeviceSource to return the same object every time.
  EXPECT_EQ(CurrentVideoDeviceSource(), V4L2DeviceSource());

  auto mine = std::make_shared<TFakeVideoSource>(
      std::vector<TFakeVideoDeviceSpec>{TFakeVideoSource::DVCamcorder("Mine")});
  InstallVideoDeviceSource(mine);
  EXPECT_EQ(CurrentVideoDeviceSource(), mine);
  // The installed source is shared by the whole process, so it is removed again for the tests that
  // follow.
  InstallVideoDeviceSource(nullptr);
}

TEST(V4L2DeviceSource, RefusesWhatIsNotACaptureDevice) {
  std::string error;
  // This path exists but is no camera, so the refusal must come from asking what the device is.
  // The next path does not exist at all, and there only some error text is required.
  EXPECT_FALSE(V4L2DeviceSource()->OpenDevice("/dev/null", error));
  EXPECT_EQ(error, "/dev/null is not a capture device");
  EXPECT_FALSE(V4L2DeviceSource()->OpenDevice("/nonexistent/video0", error));
  EXPECT_FALSE(error.empty());
  // Whatever the machine has, every listed device opens as a capture device.
  for (const auto& device : V4L2DeviceSource()->ListDevices()) {
    // On a machine without cameras the loop has no rounds and the test still passes.
    EXPECT_TRUE(V4L2DeviceSource()->OpenDevice(device.Path, error)) << device.Path << error;
  }
}

}  // namespace
}  // namespace kr::test::video_device
