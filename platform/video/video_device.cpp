/*
 * Runs a camera's streaming thread and chooses the process's device source. Start opens the stream
 * through the derived device's BeginStream and puts Run on a new thread, which calls NextFrame
 * until Stop sets stopRequested_ or the device is lost, then closes the stream itself. lock_
 * orders Start and Stop, while the two atomics carry state to and from the thread.
 */
#include "platform/video/video_device.h"

#include <cstdlib>
#include <cstring>

#include "platform/thread.h"
#include "platform/video/fake_video.h"

namespace kr::plat {

namespace {

// How long the streaming thread waits for a frame before it looks at the stop request again.
constexpr int kFrameWaitMs = 50;

std::mutex& SourceLock() {
  static std::mutex lock;
  return lock;
}

// Callers hold SourceLock while they use the returned reference, since it is the shared pointer
// itself and not a copy.
std::shared_ptr<TVideoDeviceSource>& InstalledSource() {
  static std::shared_ptr<TVideoDeviceSource> source;
  return source;
}

}  // namespace

TVideoDevice::~TVideoDevice() = default;

TVideoDeviceSource::~TVideoDeviceSource() = default;

bool TVideoDevice::Start(TFrameHandler onFrame, TLostHandler onLost, std::string& error) {
  std::lock_guard<std::mutex> guard(lock_);
  if (running_.load()) return true;
  if (thread_.joinable()) thread_.join();  // a stream that ended by itself (device lost)
  if (!BeginStream(error)) return false;
  // Both flags are set before the thread exists. Set afterwards, running_ could overwrite the
  // false left by a stream that had already ended.
  stopRequested_ = false;
  running_ = true;
  thread_ = std::thread(&TVideoDevice::Run, this, std::move(onFrame), std::move(onLost));
  return true;
}

void TVideoDevice::Stop() {
  std::lock_guard<std::mutex> guard(lock_);
  if (!thread_.joinable()) return;
  stopRequested_ = true;
  thread_.join();
  running_ = false;
}

void TVideoDevice::Run(TFrameHandler onFrame, TLostHandler onLost) {
  TThread::NameThreadForDebugging("video stream");
  bool lost = false;
  while (!stopRequested_.load()) {
    if (!NextFrame(kFrameWaitMs, onFrame)) {
      lost = true;
      break;
    }
  }
  // The stream is closed and running_ cleared before onLost, so that handler already sees
  // Streaming() as false.
  EndStream();
  running_ = false;
  if (lost && onLost) onLost();
}

std::shared_ptr<TVideoDeviceSource> CurrentVideoDeviceSource() {
  std::lock_guard<std::mutex> guard(SourceLock());
  auto& installed = InstalledSource();
  if (installed) return installed;
  const char* choice = std::getenv("KR_VIDEO_DEVICES");
  if (choice && std::strcmp(choice, "fake") == 0) {
    static const auto fake = std::make_shared<TFakeVideoSource>(TFakeVideoSource::DefaultDevices());
    return fake;
  }
  return V4L2DeviceSource();
}

void InstallVideoDeviceSource(std::shared_ptr<TVideoDeviceSource> source) {
  std::lock_guard<std::mutex> guard(SourceLock());
  InstalledSource() = std::move(source);
}

}  // namespace kr::plat
