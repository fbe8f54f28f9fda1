// Fake cameras for tests and for machines without one: synthetic frames in several pixel formats,
// paced by a real clock on the device's streaming thread, and a DV-like camcorder whose
// interleaved stream comes out already decoded at the display size asked of it.
//
// The picture is eight vertical colour bars (white, yellow, cyan, green, magenta, red, blue,
// black from left to right), the same in every format, so a converted frame can be checked
// against FakeVideoBarColor (YUV and JPEG formats within a few steps of each value).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/video/video_device.h"

namespace kr::plat {

struct TFakeVideoFormat {
  std::uint32_t FourCC = 0;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  double FrameRate = 30;  // also the fastest; the slowest is 1
};

struct TFakeVideoDeviceSpec {
  std::string Name;  // the card name
  std::vector<TFakeVideoFormat> Formats;
};

// The four display sizes of a DV camcorder: full, half, quarter and DC.
constexpr std::int32_t kDVSizes[4][2] = {{720, 576}, {360, 288}, {180, 144}, {88, 72}};

// The bar colour at column x of a frame width pixels wide, as 0x00RRGGBB.
std::uint32_t FakeVideoBarColor(std::int32_t x, std::int32_t width);

// A frame of the fake picture in a format (see frame_convert.h for the formats); DV gives BGR24.
std::vector<std::uint8_t> MakeFakeVideoFrame(std::uint32_t fourCC, std::int32_t width,
                                             std::int32_t height);

class TFakeVideoSource : public TVideoDeviceSource {
 public:
  explicit TFakeVideoSource(std::vector<TFakeVideoDeviceSpec> devices);
  ~TFakeVideoSource() override;

  // Two cameras of one card name "Fake Camera" (YUYV, MJPEG, RGB24, GREY and NV12 at 640 × 480
  // and 320 × 240) and the camcorder "Fake DV Camcorder" (one DV format, 720 × 576).
  static std::vector<TFakeVideoDeviceSpec> DefaultDevices();
  // A DV-like camcorder of the given name.
  static TFakeVideoDeviceSpec DVCamcorder(const std::string& name);

  std::vector<TVideoDeviceInfo> ListDevices() override;
  std::unique_ptr<TVideoDevice> OpenDevice(const std::string& path, std::string& error) override;

  // Unplugs the device of the path: its stream ends as lost, and it is no longer listed.
  void Unplug(const std::string& path);

 private:
  struct TState;
  std::shared_ptr<TState> state_;
};

}  // namespace kr::plat
