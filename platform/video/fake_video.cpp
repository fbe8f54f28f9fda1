/*
 * Stands in for video capture hardware with devices that show eight vertical colour bars, so code
 * using video devices can run without a camera. The source keeps a list of device specs and hands
 * out device objects by path. An opened device works on its own copy of the spec and shares only
 * the unplugged flag with the source, so Unplug also reaches devices opened earlier. Starting a
 * stream renders one still frame in the chosen pixel format, and each later frame repeats it,
 * paced by a steady clock.
 */
#include "platform/video/fake_video.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/gui/bitmap.h"
#include "platform/gui/picture_files.h"
#include "platform/video/frame_convert.h"

namespace kr::plat {

namespace {

// The bars from left to right as 0xRRGGBB: white, yellow, cyan, green, magenta, red, blue, black.
constexpr std::uint32_t kBars[8] = {0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00,
                                    0xFF00FF, 0xFF0000, 0x0000FF, 0x000000};
constexpr const char* kPathPrefix = "fake:video";

struct TYuv {
  std::uint8_t Y, U, V;
};

// Integer RGB to YUV with the BT.601 weights scaled by 256, giving the limited range: the 128
// inside rounds, and the offsets 16 and 128 are added after the shift. White gives Y = (220 * 255
// + 128 >> 8) + 16 = 235 and black gives 16, both with U = V = 128.
TYuv ToYuv(std::uint32_t rgb) {
  const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  return {static_cast<std::uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16),
          static_cast<std::uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128),
          static_cast<std::uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128)};
}

// The picture as packed blue, green, red rows.
std::vector<std::uint8_t> BarsBgr(std::int32_t width, std::int32_t height) {
  // Every row of the picture is the same, so one row is computed and then repeated. Rows follow
  // each other without padding, which the callers' index i * 3 relies on.
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
  for (std::int32_t x = 0; x < width; ++x) {
    const std::uint32_t c = FakeVideoBarColor(x, width);
    row[x * 3] = c & 0xFF;
    row[x * 3 + 1] = (c >> 8) & 0xFF;
    row[x * 3 + 2] = (c >> 16) & 0xFF;
  }
  std::vector<std::uint8_t> all;
  all.reserve(row.size() * height);
  for (std::int32_t y = 0; y < height; ++y) all.insert(all.end(), row.begin(), row.end());
  return all;
}

struct TFakeEntry {
  TFakeVideoDeviceSpec Spec;
  std::string Path;
  // Shared with each device opened from this entry, and atomic because a streaming device reads it
  // without taking the source's lock.
  std::shared_ptr<std::atomic<bool>> Unplugged = std::make_shared<std::atomic<bool>>(false);
};

// True only for a spec whose single format is DV. A spec that mixes DV with other formats is
// matched by exact size like any camera.
bool IsDV(const TFakeVideoDeviceSpec& spec) {
  return spec.Formats.size() == 1 && spec.Formats[0].FourCC == kFourCC_DV;
}

class TFakeDevice final : public TVideoDevice {
 public:
  TFakeDevice(TFakeVideoDeviceSpec spec, std::shared_ptr<std::atomic<bool>> unplugged)
      : spec_(std::move(spec)), unplugged_(std::move(unplugged)) {
    // Needs at least one format; OpenDevice turns an empty spec away before it gets here.
    const auto& first = spec_.Formats.front();
    current_ = Describe(first);
    // The current format carries a chosen rate and no range. SetFormat leaves these two fields
    // alone, so they stay 0.
    current_.MinFrameRate = current_.MaxFrameRate = 0;
  }
  // Stops here, while the overrides and members of this class still exist; once the base
  // destructor runs, virtual calls no longer reach them.
  ~TFakeDevice() override { Stop(); }

  std::vector<TVideoFormatDesc> Formats() override {
    std::vector<TVideoFormatDesc> formats;
    for (const auto& format : spec_.Formats) formats.push_back(Describe(format));
    return formats;
  }

  TVideoFormatDesc CurrentFormat() override { return current_; }

  // Takes a format only between streams, because the rendered frame and its pacing are fixed when
  // a stream begins. On failure the current format is left unchanged and `error` says why.
  bool SetFormat(const TVideoFormatDesc& format, std::string& error) override {
    if (Streaming()) {
      error = "the device is streaming";
      return false;
    }
    const TFakeVideoFormat* match = nullptr;
    for (const auto& offered : spec_.Formats) {
      if (offered.FourCC != format.FourCC) continue;
      if (IsDV(spec_)) {
        // The camcorder's decoder gives any of the four display sizes.
        for (const auto& size : kDVSizes) {
          if (size[0] == format.Width && size[1] == format.Height) match = &offered;
        }
      } else if (offered.Width == format.Width && offered.Height == format.Height) {
        // The search runs on after a hit, so of several entries with the same code and size the
        // last one sets the highest rate allowed.
        match = &offered;
      }
    }
    if (!match) {
      error = "the device does not offer " + VideoFourCCText(format.FourCC) + " at " +
              std::to_string(format.Width) + "x" + std::to_string(format.Height);
      return false;
    }
    // A rate of 0 or less means "no preference" and takes the offered rate. For an entry at 30, a
    // request for 60 or 0.5 is refused and 0 becomes 30.
    if (format.FrameRate > 0 && (format.FrameRate < 1 || format.FrameRate > match->FrameRate)) {
      error = "the device does not run at that frame rate";
      return false;
    }
    current_.FourCC = format.FourCC;
    current_.Width = format.Width;
    current_.Height = format.Height;
    current_.BitCount = VideoFormatBitCount(format.FourCC);
    current_.FrameRate = format.FrameRate > 0 ? format.FrameRate : match->FrameRate;
    return true;
  }

 protected:
  bool BeginStream(std::string& error) override {
    if (unplugged_->load()) {
      error = "the device is not connected";
      return false;
    }
    frame_ = MakeFakeVideoFrame(current_.FourCC, current_.Width, current_.Height);
    // At 30 frames a second this is 33333 microseconds. The floor of 1.0 keeps a zero rate from
    // dividing by zero.
    interval_ = std::chrono::microseconds(
        static_cast<std::int64_t>(1e6 / std::max(1.0, current_.FrameRate)));
    // Makes the first frame due at once.
    next_ = std::chrono::steady_clock::now();
    sequence_ = 0;
    return true;
  }

  // False means the device is gone; a time-out returns true without a frame. The flag is tested
  // before the wait, so an Unplug made during the sleep is noticed at the next call.
  bool NextFrame(int timeoutMs, const TFrameHandler& deliver) override {
    if (unplugged_->load()) return false;
    const auto now = std::chrono::steady_clock::now();
    if (next_ > now) {
      const auto wait = std::min<std::chrono::steady_clock::duration>(
          next_ - now, std::chrono::milliseconds(timeoutMs));
      std::this_thread::sleep_for(wait);
      if (std::chrono::steady_clock::now() < next_) return true;
    }
    // Steps from the due time and not from now, so small delays do not lower the average rate.
    // After a stall, the overdue frames come one after another without waiting until the schedule
    // is caught up.
    next_ += interval_;
    TVideoFrame frame;
    frame.FourCC = current_.FourCC;
    frame.Width = current_.Width;
    frame.Height = current_.Height;
    frame.Data = frame_;
    frame.Sequence = sequence_++;
    if (deliver) deliver(frame);
    return true;
  }

  void EndStream() override { frame_.clear(); }

 private:
  // The range given here, 1 up to the format's own rate, is the one SetFormat enforces.
  TVideoFormatDesc Describe(const TFakeVideoFormat& format) const {
    TVideoFormatDesc desc;
    desc.FourCC = format.FourCC;
    desc.Width = format.Width;
    desc.Height = format.Height;
    desc.BitCount = VideoFormatBitCount(format.FourCC);
    desc.FrameRate = format.FrameRate;
    desc.MinFrameRate = 1;
    desc.MaxFrameRate = format.FrameRate;
    return desc;
  }

  TFakeVideoDeviceSpec spec_;
  std::shared_ptr<std::atomic<bool>> unplugged_;
  TVideoFormatDesc current_;
  std::vector<std::uint8_t> frame_;
  std::chrono::steady_clock::duration interval_{};
  std::chrono::steady_clock::time_point next_;
  std::uint64_t sequence_ = 0;
};

}  // namespace

// Clamps x into the row, so a position outside it takes the nearest edge bar. At width 640 each
// bar is 80 pixels: x = 79 gives 632 / 640 = 0 and x = 80 gives 1. The 64-bit product cannot
// overflow, and widths under 8 skip some bars.
std::uint32_t FakeVideoBarColor(std::int32_t x, std::int32_t width) {
  if (width <= 0) return kBars[0];
  const std::int64_t bar = static_cast<std::int64_t>(std::clamp(x, 0, width - 1)) * 8 / width;
  return kBars[bar];
}

// Renders the bars in the memory layout of `fourCC`. The result is empty for a side outside
// 1..kMaxVideoSide, for an unknown code, and for a subsampled format whose size does not divide
// evenly.
std::vector<std::uint8_t> MakeFakeVideoFrame(std::uint32_t fourCC, std::int32_t width,
                                             std::int32_t height) {
  if (width < 1 || height < 1 || width > kMaxVideoSide || height > kMaxVideoSide) return {};
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t h = static_cast<std::size_t>(height);
  const std::vector<std::uint8_t> bgr = BarsBgr(width, height);
  auto colorAt = [&](std::size_t x) { return FakeVideoBarColor(static_cast<std::int32_t>(x), width); };
  std::vector<std::uint8_t> out;
  // DV frames are given as already decoded pixels, in the same layout as BGR24.
  if (fourCC == kFourCC_BGR24 || fourCC == kFourCC_DV) return bgr;
  if (fourCC == kFourCC_RGB24 || fourCC == kFourCC_BGR32 || fourCC == kFourCC_GREY ||
      fourCC == kFourCC_RGB565) {
    for (std::size_t i = 0; i < w * h; ++i) {
      const std::uint8_t b = bgr[i * 3], g = bgr[i * 3 + 1], r = bgr[i * 3 + 2];
      if (fourCC == kFourCC_RGB24) {
        out.insert(out.end(), {r, g, b});
      } else if (fourCC == kFourCC_BGR32) {
        out.insert(out.end(), {b, g, r, 0});
      } else if (fourCC == kFourCC_GREY) {
        // The weights add up to 256, so white stays 255 after the shift.
        out.push_back(static_cast<std::uint8_t>((r * 77 + g * 150 + b * 29) >> 8));
      } else {
        // Five bits of red, six of green, five of blue, stored low byte first: pure red is 0xF800
        // and goes out as 00 F8.
        const unsigned v = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
        out.insert(out.end(), {static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>(v >> 8)});
      }
    }
    return out;
  }
  if (fourCC == kFourCC_YUYV || fourCC == kFourCC_YVYU || fourCC == kFourCC_UYVY) {
    if (w % 2) return {};
    for (std::size_t y = 0; y < h; ++y) {
      for (std::size_t x = 0; x < w; x += 2) {
        // Two neighbouring pixels share one U and V, hence the even width. Averaging matters where
        // a pair straddles two bars: at width 20, x = 2 is still in bar 0 and x = 3 in bar 1.
        const TYuv a = ToYuv(colorAt(x)), b = ToYuv(colorAt(x + 1));
        const std::uint8_t u = static_cast<std::uint8_t>((a.U + b.U) / 2);
        const std::uint8_t v = static_cast<std::uint8_t>((a.V + b.V) / 2);
        if (fourCC == kFourCC_YUYV) out.insert(out.end(), {a.Y, u, b.Y, v});
        if (fourCC == kFourCC_YVYU) out.insert(out.end(), {a.Y, v, b.Y, u});
        if (fourCC == kFourCC_UYVY) out.insert(out.end(), {u, a.Y, v, b.Y});
      }
    }
    return out;
  }
  if (fourCC == kFourCC_NV12 || fourCC == kFourCC_NV21 || fourCC == kFourCC_YU12) {
    if (w % 2 || h % 2) return {};
    for (std::size_t y = 0; y < h; ++y) {
      for (std::size_t x = 0; x < w; ++x) out.push_back(ToYuv(colorAt(x)).Y);
    }
    // One chroma row at half width, sampled from the left pixel of each pair. It serves for all h
    // / 2 chroma rows because the picture does not change downwards; 320x240 gives 76800 bytes of
    // Y and 38400 of chroma.
    std::vector<std::uint8_t> us, vs;
    for (std::size_t x = 0; x < w; x += 2) {
      const TYuv c = ToYuv(colorAt(x));
      us.push_back(c.U);
      vs.push_back(c.V);
    }
    for (std::size_t y = 0; y < h / 2; ++y) {
      // YU12 keeps the planes apart, so only U is written in this loop and the whole V plane
      // follows it. NV12 and NV21 interleave the two and differ only in which comes first.
      if (fourCC == kFourCC_YU12) {
        out.insert(out.end(), us.begin(), us.end());
        continue;
      }
      for (std::size_t i = 0; i < us.size(); ++i) {
        if (fourCC == kFourCC_NV12) out.insert(out.end(), {us[i], vs[i]});
        else out.insert(out.end(), {vs[i], us[i]});
      }
    }
    if (fourCC == kFourCC_YU12) {
      for (std::size_t y = 0; y < h / 2; ++y) out.insert(out.end(), vs.begin(), vs.end());
    }
    return out;
  }
  if (fourCC == kFourCC_MJPEG) {
    TBitmap picture(width, height, pf24bit);
    for (std::int32_t y = 0; y < height; ++y) {
      // Copied row by row through ScanLine, so nothing is assumed about the bitmap's row order or
      // padding.
      std::memcpy(picture.ScanLine(y), bgr.data() + w * 3 * static_cast<std::size_t>(y), w * 3);
    }
    return WriteJpeg(picture, 90);
  }
  return {};
}

struct TFakeVideoSource::TState {
  std::mutex Lock;
  std::vector<TFakeEntry> Devices;
};

TFakeVideoSource::TFakeVideoSource(std::vector<TFakeVideoDeviceSpec> devices)
    : state_(std::make_shared<TState>()) {
  for (std::size_t i = 0; i < devices.size(); ++i) {
    TFakeEntry device;
    device.Spec = std::move(devices[i]);
    // The path comes from the position in the list, so devices with equal names can still be told
    // apart.
    device.Path = kPathPrefix + std::to_string(i);
    state_->Devices.push_back(std::move(device));
  }
}

TFakeVideoSource::~TFakeVideoSource() = default;

std::vector<TFakeVideoDeviceSpec> TFakeVideoSource::DefaultDevices() {
  TFakeVideoDeviceSpec camera{"Fake Camera",
                              {{kFourCC_YUYV, 640, 480, 30},
                               {kFourCC_YUYV, 320, 240, 30},
                               {kFourCC_MJPEG, 640, 480, 30},
                               {kFourCC_RGB24, 320, 240, 30},
                               {kFourCC_GREY, 320, 240, 30},
                               {kFourCC_NV12, 320, 240, 30}}};
  // The same camera twice, so that a list with two equal names occurs by default.
  return {camera, camera, DVCamcorder("Fake DV Camcorder")};
}

TFakeVideoDeviceSpec TFakeVideoSource::DVCamcorder(const std::string& name) {
  // DV as the only format is what makes IsDV true, so SetFormat accepts every size in kDVSizes and
  // not just this first one.
  return {name, {{kFourCC_DV, kDVSizes[0][0], kDVSizes[0][1], 25}}};
}

std::vector<TVideoDeviceInfo> TFakeVideoSource::ListDevices() {
  std::lock_guard<std::mutex> guard(state_->Lock);
  std::vector<TVideoDeviceInfo> list;
  for (const auto& device : state_->Devices) {
    // Unplugged devices are left out but keep their entry, so the paths of the others do not
    // shift.
    if (!device.Unplugged->load()) list.push_back({device.Spec.Name, device.Path});
  }
  return list;
}

std::unique_ptr<TVideoDevice> TFakeVideoSource::OpenDevice(const std::string& path,
                                                           std::string& error) {
  std::lock_guard<std::mutex> guard(state_->Lock);
  for (const auto& device : state_->Devices) {
    // An unplugged device gives the same error as a path that never existed.
    if (device.Path != path || device.Unplugged->load()) continue;
    if (device.Spec.Formats.empty()) {
      error = "the device offers no format";
      return nullptr;
    }
    return std::make_unique<TFakeDevice>(device.Spec, device.Unplugged);
  }
  error = path + ": no such device";
  return nullptr;
}

// A device already open on this path ends its stream at the next NextFrame and cannot begin
// another. An unknown path changes nothing.
void TFakeVideoSource::Unplug(const std::string& path) {
  std::lock_guard<std::mutex> guard(state_->Lock);
  for (auto& device : state_->Devices) {
    if (device.Path == path) device.Unplugged->store(true);
  }
}

}  // namespace kr::plat
