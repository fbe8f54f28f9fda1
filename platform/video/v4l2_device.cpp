// The V4L2 cameras: capture devices with streaming I/O, frames through memory-mapped buffers.
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "platform/codepage.h"
#include "platform/video/frame_convert.h"
#include "platform/video/video_device.h"

namespace kr::plat {

namespace {

constexpr std::uint32_t kBufferCount = 4;
// A faulty driver that never ends a list of formats, sizes or rates stops here.
constexpr std::uint32_t kMaxEnumEntries = 1024;

// A signal can interrupt an ioctl before it does its work, so that case is tried again; any other
// failure returns -1 with errno left for the caller.
int Ioctl(int fd, unsigned long request, void* argument) {
  int result;
  do {
    result = ioctl(fd, request, argument);
  } while (result == -1 && errno == EINTR);
  return result;
}

// Reads errno, so it must run right after the failed call, before cleanup such as EndStream makes
// calls that may overwrite it.
std::string ErrnoText(const char* what) {
  return std::string(what) + ": " + Utf8ToAnsi(std::strerror(errno));
}

// V4L2 gives the time per frame, so the rate is its inverse: 1001/30000 s gives about 29.97. A
// zero numerator gives 0 instead of a division by zero.
double RateOf(const v4l2_fract& interval) {
  return interval.numerator > 0 ? static_cast<double>(interval.denominator) / interval.numerator
                                : 0;
}

// Owns the open descriptor and, while streaming, the mapped buffers. BeginStream maps and queues
// them, NextFrame takes one out, lends it to the handler and queues it again, and EndStream gives
// them all back.
class TV4L2Device : public TVideoDevice {
 public:
  explicit TV4L2Device(int fd) : fd_(fd) {}
  ~TV4L2Device() override {
    // Stop must come before the close, and here rather than in the base destructor, where the
    // overrides of this class can no longer be reached.
    Stop();
    close(fd_);
  }

  std::vector<TVideoFormatDesc> Formats() override {
    std::vector<TVideoFormatDesc> formats;
    for (std::uint32_t i = 0; i < kMaxEnumEntries; ++i) {
      v4l2_fmtdesc desc{};
      desc.index = i;
      desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      if (Ioctl(fd_, VIDIOC_ENUM_FMT, &desc) != 0) break;
      // Only what the control can show and grab.
      if (!CanConvertVideoFormat(desc.pixelformat)) continue;
      for (const auto& size : SizesOf(desc.pixelformat)) {
        TVideoFormatDesc format;
        format.FourCC = desc.pixelformat;
        format.Width = size.first;
        format.Height = size.second;
        format.BitCount = VideoFormatBitCount(desc.pixelformat);
        RatesOf(format);
        formats.push_back(format);
      }
    }
    return formats;
  }

  // A device that refuses the format query yields a default description. The format may be one
  // that cannot be converted, and its BitCount is then 0.
  TVideoFormatDesc CurrentFormat() override {
    TVideoFormatDesc format;
    v4l2_format current{};
    current.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Ioctl(fd_, VIDIOC_G_FMT, &current) != 0) return format;
    format.FourCC = current.fmt.pix.pixelformat;
    format.Width = static_cast<std::int32_t>(current.fmt.pix.width);
    format.Height = static_cast<std::int32_t>(current.fmt.pix.height);
    format.BitCount = VideoFormatBitCount(format.FourCC);
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Ioctl(fd_, VIDIOC_G_PARM, &parm) == 0) {
      format.FrameRate = RateOf(parm.parm.capture.timeperframe);
    }
    return format;
  }

  bool SetFormat(const TVideoFormatDesc& format, std::string& error) override {
    if (Streaming()) {
      error = "the device is streaming";
      return false;
    }
    v4l2_format wanted{};
    wanted.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    wanted.fmt.pix.pixelformat = format.FourCC;
    wanted.fmt.pix.width = static_cast<std::uint32_t>(format.Width);
    wanted.fmt.pix.height = static_cast<std::uint32_t>(format.Height);
    wanted.fmt.pix.field = V4L2_FIELD_NONE;
    if (Ioctl(fd_, VIDIOC_S_FMT, &wanted) != 0) {
      error = ErrnoText("VIDIOC_S_FMT");
      return false;
    }
    // A driver answers with the nearest format it has; anything else is not what was asked.
    if (wanted.fmt.pix.pixelformat != format.FourCC ||
        wanted.fmt.pix.width != static_cast<std::uint32_t>(format.Width) ||
        wanted.fmt.pix.height != static_cast<std::uint32_t>(format.Height)) {
      error = "the device does not offer " + VideoFourCCText(format.FourCC) + " at " +
              std::to_string(format.Width) + "x" + std::to_string(format.Height);
      return false;
    }
    // Comes after the size, since the intervals on offer can depend on it. A rate of 0 or less
    // leaves the device's own.
    if (format.FrameRate > 0) {
      v4l2_streamparm parm{};
      parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      if (Ioctl(fd_, VIDIOC_G_PARM, &parm) != 0 ||
          !(parm.parm.capture.capability & V4L2_CAP_TIMEPERFRAME)) {
        error = "the device has no frame rate to set";
        return false;
      }
      // Thousandths keep fractional rates: 29.97 becomes 1000/29970 s per frame.
      parm.parm.capture.timeperframe.numerator = 1000;
      parm.parm.capture.timeperframe.denominator =
          static_cast<std::uint32_t>(std::lround(format.FrameRate * 1000));
      if (Ioctl(fd_, VIDIOC_S_PARM, &parm) != 0) {
        error = ErrnoText("VIDIOC_S_PARM");
        return false;
      }
    }
    return true;
  }

 protected:
  bool BeginStream(std::string& error) override {
    v4l2_format current{};
    current.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Ioctl(fd_, VIDIOC_G_FMT, &current) != 0) {
      error = ErrnoText("VIDIOC_G_FMT");
      return false;
    }
    // Taken from the driver, not from SetFormat, which need not have been called. NextFrame labels
    // each frame with this copy.
    format_ = current.fmt.pix;
    v4l2_requestbuffers request{};
    request.count = kBufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (Ioctl(fd_, VIDIOC_REQBUFS, &request) != 0 || request.count == 0) {
      error = ErrnoText("VIDIOC_REQBUFS");
      return false;
    }
    for (std::uint32_t i = 0; i < request.count; ++i) {
      v4l2_buffer buffer{};
      buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      buffer.memory = V4L2_MEMORY_MMAP;
      buffer.index = i;
      if (Ioctl(fd_, VIDIOC_QUERYBUF, &buffer) != 0) {
        error = ErrnoText("VIDIOC_QUERYBUF");
        EndStream();
        return false;
      }
      void* memory = mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_,
                          buffer.m.offset);
      if (memory == MAP_FAILED) {
        error = ErrnoText("mmap");
        EndStream();
        return false;
      }
      // Recorded before it is queued, so that EndStream unmaps it if queueing fails. The position
      // in maps_ equals the driver's buffer index, which NextFrame relies on.
      maps_.push_back({static_cast<std::uint8_t*>(memory), buffer.length});
      if (Ioctl(fd_, VIDIOC_QBUF, &buffer) != 0) {
        error = ErrnoText("VIDIOC_QBUF");
        EndStream();
        return false;
      }
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Ioctl(fd_, VIDIOC_STREAMON, &type) != 0) {
      error = ErrnoText("VIDIOC_STREAMON");
      EndStream();
      return false;
    }
    sequence_ = 0;
    return true;
  }

  // True means carry on, also when no frame came in time; false means the device is gone or
  // failed.
  bool NextFrame(int timeoutMs, const TFrameHandler& deliver) override {
    pollfd waiting{fd_, POLLIN, 0};
    const int ready = poll(&waiting, 1, timeoutMs);
    if (ready < 0) return errno == EINTR;
    if (ready == 0) return true;
    if (waiting.revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    // The descriptor is opened non-blocking, so EAGAIN just means no buffer is ready; EIO is
    // V4L2's sign of passing trouble such as signal loss. Both let the stream go on.
    if (Ioctl(fd_, VIDIOC_DQBUF, &buffer) != 0) return errno == EAGAIN || errno == EIO;
    // A frame flagged as damaged is not delivered, but its buffer still goes back to the driver
    // below.
    if (buffer.index < maps_.size() && !(buffer.flags & V4L2_BUF_FLAG_ERROR)) {
      const auto& map = maps_[buffer.index];
      TVideoFrame frame;
      frame.FourCC = format_.pixelformat;
      frame.Width = static_cast<std::int32_t>(format_.width);
      frame.Height = static_cast<std::int32_t>(format_.height);
      frame.BytesPerLine = static_cast<std::int32_t>(format_.bytesperline);
      // Points straight into the mapped buffer, which the driver may overwrite once it is queued
      // again, so the handler must be finished with the bytes when it returns. The length is cut
      // to the mapping, whatever the driver reports.
      frame.Data = {map.Memory, std::min<std::size_t>(buffer.bytesused, map.Length)};
      frame.Sequence = sequence_++;
      if (deliver) deliver(frame);
    }
    // Without this the driver would run out of buffers after a few frames. Only a vanished device
    // (ENODEV) ends the stream here.
    return Ioctl(fd_, VIDIOC_QBUF, &buffer) == 0 || errno != ENODEV;
  }

  // Undoes BeginStream, even one that stopped halfway, so the results are ignored: stop capture,
  // unmap, then ask for 0 buffers, which frees the driver's memory. The unmapping comes first
  // because a driver may refuse to free buffers that are still mapped.
  void EndStream() override {
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    Ioctl(fd_, VIDIOC_STREAMOFF, &type);
    for (const auto& map : maps_) munmap(map.Memory, map.Length);
    maps_.clear();
    v4l2_requestbuffers request{};
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    Ioctl(fd_, VIDIOC_REQBUFS, &request);
  }

 private:
  struct TMap {
    std::uint8_t* Memory;
    std::size_t Length;
  };

  std::vector<std::pair<std::int32_t, std::int32_t>> SizesOf(std::uint32_t fourCC) {
    std::vector<std::pair<std::int32_t, std::int32_t>> sizes;
    for (std::uint32_t i = 0; i < kMaxEnumEntries; ++i) {
      v4l2_frmsizeenum size{};
      size.index = i;
      size.pixel_format = fourCC;
      if (Ioctl(fd_, VIDIOC_ENUM_FRAMESIZES, &size) != 0) break;
      if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
        sizes.emplace_back(size.discrete.width, size.discrete.height);
        continue;
      }
      // A stepwise or continuous range comes as one entry, so only its two ends are listed: 160 ×
      // 120 to 1920 × 1080 gives just those two sizes. Equal ends give one.
      sizes.emplace_back(size.stepwise.min_width, size.stepwise.min_height);
      if (size.stepwise.max_width != size.stepwise.min_width ||
          size.stepwise.max_height != size.stepwise.min_height) {
        sizes.emplace_back(size.stepwise.max_width, size.stepwise.max_height);
      }
      break;
    }
    // Sizes that ConvertVideoFrame would refuse are not offered.
    std::erase_if(sizes, [](const auto& s) {
      return s.first < 1 || s.second < 1 || s.first > kMaxVideoSide || s.second > kMaxVideoSide;
    });
    return sizes;
  }

  void RatesOf(TVideoFormatDesc& format) {
    for (std::uint32_t i = 0; i < kMaxEnumEntries; ++i) {
      v4l2_frmivalenum interval{};
      interval.index = i;
      interval.pixel_format = format.FourCC;
      interval.width = static_cast<std::uint32_t>(format.Width);
      interval.height = static_cast<std::uint32_t>(format.Height);
      if (Ioctl(fd_, VIDIOC_ENUM_FRAMEINTERVALS, &interval) != 0) break;
      double slow, fast;
      if (interval.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
        slow = fast = RateOf(interval.discrete);
      } else {
        // The longest interval is the slowest rate: a range from 1/30 s to 1/5 s gives slow = 5
        // and fast = 30.
        slow = RateOf(interval.stepwise.max);
        fast = RateOf(interval.stepwise.min);
      }
      // 0 counts as not set, so the first rate is taken as it is. With 1/30 s and then 1/15 s the
      // minimum goes from 30 to 15 while the maximum stays 30.
      if (format.MinFrameRate == 0 || (slow > 0 && slow < format.MinFrameRate)) {
        format.MinFrameRate = slow;
      }
      format.MaxFrameRate = std::max(format.MaxFrameRate, fast);
      if (interval.type != V4L2_FRMIVAL_TYPE_DISCRETE) break;
    }
    format.FrameRate = format.MaxFrameRate;
  }

  int fd_;
  v4l2_pix_format format_{};
  std::vector<TMap> maps_;
  std::uint64_t sequence_ = 0;
};

// A capture device with streaming I/O; its card name.
bool QueryCapture(int fd, std::string& card) {
  v4l2_capability caps{};
  if (Ioctl(fd, VIDIOC_QUERYCAP, &caps) != 0) return false;
  // capabilities covers the whole physical device, device_caps just this node. A camera may have a
  // second node for metadata only, which must not pass as a camera.
  const std::uint32_t device =
      (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
  if (!(device & V4L2_CAP_VIDEO_CAPTURE) || !(device & V4L2_CAP_STREAMING)) return false;
  const char* text = reinterpret_cast<const char*>(caps.card);
  card = Utf8ToAnsi(std::string(text, strnlen(text, sizeof caps.card)));
  return true;
}

class TV4L2Source : public TVideoDeviceSource {
 public:
  std::vector<TVideoDeviceInfo> ListDevices() override {
    std::vector<std::pair<int, std::string>> paths;
    std::error_code failed;
    for (const auto& entry : std::filesystem::directory_iterator("/dev", failed)) {
      const std::string name = entry.path().filename().string();
      // Takes "video" followed by digits only: video0 passes, while a bare video or video-dec0
      // does not.
      if (name.rfind("video", 0) != 0 || name.size() == 5 ||
          name.find_first_not_of("0123456789", 5) != std::string::npos) {
        continue;
      }
      // The number leads the pair so that sorting puts video2 before video10, which a sort by name
      // would not.
      paths.emplace_back(std::atoi(name.c_str() + 5), entry.path().string());
    }
    std::sort(paths.begin(), paths.end());
    std::vector<TVideoDeviceInfo> devices;
    for (const auto& [number, path] : paths) {
      const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) continue;
      std::string card;
      if (QueryCapture(fd, card)) devices.push_back({card, Utf8ToAnsi(path)});
      close(fd);
    }
    return devices;
  }

  std::unique_ptr<TVideoDevice> OpenDevice(const std::string& path, std::string& error) override {
    const std::string osPath = AnsiToUtf8(path);
    const int fd = open(osPath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      error = ErrnoText(path.c_str());
      return nullptr;
    }
    std::string card;
    if (!QueryCapture(fd, card)) {
      close(fd);
      error = path + " is not a capture device";
      return nullptr;
    }
    return std::make_unique<TV4L2Device>(fd);
  }
};

}  // namespace

std::shared_ptr<TVideoDeviceSource> V4L2DeviceSource() {
  // Built once, on the first call, even if several threads call together; later calls share the
  // same source.
  static const auto source = std::make_shared<TV4L2Source>();
  return source;
}

}  // namespace kr::plat
