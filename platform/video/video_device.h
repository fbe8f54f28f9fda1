// Cameras over V4L2: the capture devices of the machine (/dev/video*) listed by card name, their
// formats and frame sizes, and a stream of frames delivered on a thread of the device's own.
//
// A device source lists and opens devices. The process uses one source: the one installed
// (InstallVideoDeviceSource, the tests' fake cameras), else the fake cameras when the
// environment variable KR_VIDEO_DEVICES is "fake", else V4L2. Device names are 1251 text.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace kr::plat {

// One capture format of a device: a pixel format at one frame size. Frame rates are frames per
// second, 0 where the device does not tell.
struct TVideoFormatDesc {
  std::uint32_t FourCC = 0;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::int32_t BitCount = 0;
  double FrameRate = 0;     // the current or default rate
  double MinFrameRate = 0;  // the slowest rate the size allows
  double MaxFrameRate = 0;  // the fastest
};

// One frame as the device hands it out. The bytes are valid only during the handler's call.
struct TVideoFrame {
  std::uint32_t FourCC = 0;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::int32_t BytesPerLine = 0;  // of the first plane; 0 for packed rows
  std::span<const std::uint8_t> Data;
  std::uint64_t Sequence = 0;  // counts the frames of one stream from 0
};

struct TVideoDeviceInfo {
  std::string Name;  // the card name (1251)
  std::string Path;  // what OpenVideoDevice takes ("/dev/video0")
};

// An open camera. Formats and SetFormat belong to the thread that opened it; frames come on the
// device's streaming thread between Start and Stop.
class TVideoDevice {
 public:
  using TFrameHandler = std::function<void(const TVideoFrame& frame)>;
  // Called once on the streaming thread when the device goes away while streaming (unplugged).
  using TLostHandler = std::function<void()>;

  TVideoDevice() = default;
  TVideoDevice(const TVideoDevice&) = delete;
  TVideoDevice& operator=(const TVideoDevice&) = delete;
  // Stops the stream. A derived device must call Stop in its own destructor.
  virtual ~TVideoDevice();

  // Every pixel format at every frame size the device offers, in the device's order; stepwise
  // size ranges are given at their smallest and largest size.
  virtual std::vector<TVideoFormatDesc> Formats() = 0;
  // The format the device streams now (no frame-rate range).
  virtual TVideoFormatDesc CurrentFormat() = 0;
  // Sets pixel format and size and, when FrameRate is above 0, the frame interval. False when
  // the device refuses (or is streaming); the reason goes to error.
  virtual bool SetFormat(const TVideoFormatDesc& format, std::string& error) = 0;

  // Starts the streaming thread; false with the reason when the device cannot stream. Starting
  // while streaming answers true and keeps the first handler.
  bool Start(TFrameHandler onFrame, TLostHandler onLost, std::string& error);
  // Ends the stream and waits for its thread: after it returns no handler runs any more.
  // Must not be called from a handler.
  void Stop();
  bool Streaming() const { return running_.load(); }

 protected:
  // Opens the stream (buffers, stream on); false with the reason.
  virtual bool BeginStream(std::string& error) = 0;
  // Waits up to timeoutMs for the next frame and hands it to deliver. Answers false when the
  // device is lost (which ends the stream); a timeout answers true without a frame.
  virtual bool NextFrame(int timeoutMs, const TFrameHandler& deliver) = 0;
  // Closes the stream (stream off, buffers freed).
  virtual void EndStream() = 0;

 private:
  void Run(TFrameHandler onFrame, TLostHandler onLost);

  std::mutex lock_;  // Start and Stop
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stopRequested_{false};
};

class TVideoDeviceSource {
 public:
  virtual ~TVideoDeviceSource();
  virtual std::vector<TVideoDeviceInfo> ListDevices() = 0;
  // nullptr with the reason when the device cannot be opened.
  virtual std::unique_ptr<TVideoDevice> OpenDevice(const std::string& path,
                                                   std::string& error) = 0;
};

// The capture devices among /dev/video* (metadata nodes and output-only devices left out),
// sorted by their number.
std::shared_ptr<TVideoDeviceSource> V4L2DeviceSource();

// The process's source (see above).
std::shared_ptr<TVideoDeviceSource> CurrentVideoDeviceSource();
// Installs a source for the process; nullptr goes back to the default choice.
void InstallVideoDeviceSource(std::shared_ptr<TVideoDeviceSource> source);

}  // namespace kr::plat
