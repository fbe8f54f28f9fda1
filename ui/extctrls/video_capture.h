// The video-capture control: shows a camera's live picture and hands over one frame as a bitmap.
//
// It stands on the V4L2 layer (platform/video). What a capture graph did there maps this way: the
// device lists are the cameras of the device source (audio devices and compressors stay empty),
// the stream configuration is the camera's list of formats and frame sizes, the preview is the
// camera's stream drawn on the control at its client size, and the sample grabber is the
// streaming thread's copy of one wanted frame. That thread touches only the callback object: under
// its critical section it copies the wanted frame and posts WM_USER+2; for every frame it keeps
// the newest one for the preview and posts WM_USER+3. The bitmap is made on the GUI thread.
// A DV-like camcorder offers the four DV display sizes as its formats.
//
// Errors are shown in a message box (caption "DirectShow - Capture") with the English messages
// below, and the operation answers false with the stream released. Driver dialogs do not exist
// over V4L2: ShowDialog answers false for every kind.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/engine_services.h"
#include "platform/exception.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/custom_control.h"
#include "platform/object.h"
#include "platform/string_list.h"
#include "platform/video/video_device.h"

namespace kr {

// The messages of the capture control (shown with %x formatted as the hexadecimal code).
namespace vcap_strings {
inline constexpr const char* kCantInitGraphBuilder =
    "Can't init graph builder. Probably DirectShow is not installed!";
inline constexpr const char* kCantCreateVideoFilter =
    "Error %x.\r\nCan't create video capture filter - propably you havn't video capture device!";
inline constexpr const char* kCantInitGraph = "Can't init graph. Probably DirectShow is not installed!";
inline constexpr const char* kCantSetFilterGraph = "Can't set filter graph!";
inline constexpr const char* kCantAddVideoFilter = "Error %x: Can't add video capture filter into graph!";
inline constexpr const char* kCantFindVideoStreamConfig = "Error %x: Can't find VCapture:IAMStreamConfig!";
inline constexpr const char* kCantAddDVDecoder = "Can't add DV Decoder";
inline constexpr const char* kCantAddDVSplitter = "Can't add DV Splitter";
inline constexpr const char* kCantAddAudioFilter = "Error %x: Can't add audio capture filter into graph!";
inline constexpr const char* kCantCreateAudioFilter = "Can't create audio capture filter!";
inline constexpr const char* kCantFindAudioStreamConfig = "Can't find ACapture:IAMStreamConfig!";
inline constexpr const char* kCaptureFileNameRequired = "Capture filename required!";
inline constexpr const char* kCantAllocateCaptureFile = "Can't allocate space for capture file! Disk full?";
inline constexpr const char* kCantRenderVideoCapture = "Can't render video capture stream!";
inline constexpr const char* kCantAddSmartTee = "Can't add SmartTee";
inline constexpr const char* kCantAddInfiniteTee = "Can't add InfiniteTee";
inline constexpr const char* kCantRenderAudioPreview = "Can't render audio preview stream!";
inline constexpr const char* kCantSetCaptureFile = "Can't set capture file!";
inline constexpr const char* kCantRenderAudioCapture = "Can't render audio capture stream!";
inline constexpr const char* kCantRenderPreview = "Can't render preview stream!";
inline constexpr const char* kGraphCannotPreview = "This graph cannot preview!";
inline constexpr const char* kCantSetPreviewFrameRate = "%x: can't set preview frame rate!";
inline constexpr const char* kCannotSetFrameRate = "Cannot set frame rate for capture!";
inline constexpr const char* kSetMasterStreamFailed = "SetMasterStream failed!";
inline constexpr const char* kCantInstallSampleGrabber =
    "Can't install SampleGrabber. Probably wrong color depth used?";
inline constexpr const char* kCannotRunPreview = "Error %x: Cannot run preview graph!";
inline constexpr const char* kCannotStopPreview = "Error %x: Cannot stop preview graph!";
inline constexpr const char* kCaptureErrorCaption = "DirectShow - Capture";
}  // namespace vcap_strings

// The names of the driver dialog kinds 0 .. 13.
extern const std::array<const char*, 14> CapDialogNames;

class EVideoCaptureError : public plat::Exception {
 public:
  using Exception::Exception;
  ~EVideoCaptureError() override;
};

// The message box of the capture errors: text and caption. A part of the engine services record
// (platform/engine_services.h) that the control library's module fills with the dialogs' error
// box; without one the text goes to the standard error stream.
using TCaptureErrorBox = std::function<void(const std::string& text, const std::string& caption)>;
struct TCaptureServices {
  TCaptureErrorBox ErrorBox;
};

// Formats the message with the code as "%x", shows it in the error box and answers the text.
std::string ReportCaptureError(const std::string& format, std::uint32_t code);
void ShowCaptureError(const std::string& format, std::uint32_t code);
// Reports and raises EVideoCaptureError with the text.
[[noreturn]] void RaiseCaptureError(const std::string& format, std::uint32_t code);

class TCapDeviceInfo : public plat::TObject {
 public:
  std::string FriendlyName;  // the card name, as the device gives it
  std::string DisplayName;   // the friendly name, with " (n)" for the n-th of one name
  std::string Moniker;       // the device's path
};

// The device lists shared by every capture control. Only the video list is ever filled: V4L2
// has no audio capture devices or compressors.
enum class TCapDeviceCategory { VideoInput, AudioInput, AudioCompressor, VideoCompressor };
std::vector<std::unique_ptr<TCapDeviceInfo>>& CaptureDeviceList(TCapDeviceCategory category);
void EnumCaptureDevices(TCapDeviceCategory category);
void EnumAllCaptureDevices();
void ClearCaptureDeviceLists();
// A new list of the video devices' display names; enumerates first when asked or when empty.
std::unique_ptr<plat::TStringList> VideoDeviceNames(bool refresh);

// Major types of a format.
constexpr std::uint32_t kMediaTypeVideo = 1;
constexpr std::uint32_t kMediaTypeInterleaved = 2;  // a DV camcorder's stream

// One capture format; all zero until filled. The subtype is the camera's pixel format (FourCC).
struct TVideoFormatInfo {
  std::uint32_t MajorType = 0;
  std::uint32_t SubType = 0;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::int32_t BitCount = 0;
  double FrameRate = 0;
  double MinFrameRate = 0;
  double MaxFrameRate = 0;
};

// "%dx%dx%db", followed by a blank and the subtype's name when it is a known one.
std::string VideoFormatText(const TVideoFormatInfo& format);

enum TDVResolution : std::uint8_t { dvrDontWorry, dvrFull, dvrHalf, dvrQuater, dvrDC };

class TCapturedBitmap : public plat::TBitmap {
 public:
  using TBitmap::TBitmap;
};

using TBitmapCapturedEvent = std::function<void(TCapturedBitmap* capturedImage)>;

class TVideoCapture;

// The streaming thread's side: the want-one-frame flag, the wanted frame's buffer and the
// newest frame for the preview, guarded by one critical section; two posted messages.
class TSampleGrabberCB : public plat::TObject {
 public:
  // The control's window now (0 while it has none). Notices posted to a window that went are
  // lost with it: a new window gets the notice of a waiting frame again.
  void SetWindow(plat::HWND window);
  // Posts a message to the control's window now.
  void PostToWindow(std::uint32_t msg);
  void SetWantOneFrame(bool value);
  bool WantOneFrame();
  // On the streaming thread, for every frame.
  void BufferCB(const plat::TVideoFrame& frame);
  // On the GUI thread: the wanted frame converted to 24-bit rows (false when none or it does
  // not convert); the buffer is emptied.
  bool TakeWanted(std::int32_t& width, std::int32_t& height, std::vector<std::uint8_t>& bgr);
  // On the GUI thread: the newest frame converted, when it is newer than `sequence`.
  bool TakeLatest(std::uint64_t& sequence, std::int32_t& width, std::int32_t& height,
                  std::vector<std::uint8_t>& bgr);
  void Clear();

 private:
  struct TRawFrame {
    std::uint32_t FourCC = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::int32_t BytesPerLine = 0;
    std::vector<std::uint8_t> Data;
    std::uint64_t Sequence = 0;
  };
  std::mutex FLock;
  plat::HWND FWindow = 0;
  bool FWantOneFrame = false;
  TRawFrame FWanted;
  TRawFrame FLatest;
  bool FLatestPosted = false;  // a WM_USER+3 waits in the queue; later frames post none
};

class TVideoCapture : public plat::TCustomControl {
 public:
  static constexpr std::uint32_t WM_GRAPHNOTIFY = plat::WM_USER + 1;
  static constexpr std::uint32_t WM_BITMAPGRABBED = plat::WM_USER + 2;
  static constexpr std::uint32_t WM_FRAMERENDERED = plat::WM_USER + 3;

  explicit TVideoCapture(plat::TComponent* owner = nullptr);
  ~TVideoCapture() override;

  // Fills the device lists; true when at least one video device exists.
  bool Initialize();
  bool SelectDevices(const std::string& videoMoniker, const std::string& audioMoniker, bool force);
  bool SelectDevicesByIndex(std::int32_t videoIndex, std::int32_t audioIndex, bool force);

  std::int32_t FormatCount();
  void GetFormat(std::int32_t index, TVideoFormatInfo& format);
  void GetCurrentFormat(TVideoFormatInfo& format);
  bool SetFormat(std::int32_t index);
  bool IsDVStream();

  bool StartPreview();
  bool StopPreview();
  bool Previewing() const { return FPreviewing; }
  bool GrabBitmap();
  // No driver dialogs over V4L2: false for every kind.
  bool ShowDialog(std::int32_t kind);
  void SetMasterStream(std::int32_t index);

  // The picture shown by the preview (the last frame drawn); empty before the first frame.
  const plat::TBitmap& PreviewFrame() const { return FPreviewBitmap; }

  TDVResolution DVResolution() const { return FDVResolution; }
  void SetDVResolution(TDVResolution value);
  bool WantBitmaps = true;
  plat::TPixelFormat BitmapPixelFormat = plat::pf24bit;
  bool WantAudio = true;
  bool WantDVAudio = true;
  bool WantAudioPreview = true;
  bool WantPreview = true;
  bool WantCapture = true;
  bool UseFrameRate = false;
  double FrameRate() const { return FFrameRate; }
  // Outside 1 .. 50 stores 25.
  void SetFrameRate(double value);
  std::string CaptureFileName;
  bool UseTempFile = false;
  const std::string& TempCaptureFileName() const { return FTempCaptureFileName; }
  void SetTempCaptureFileName(const std::string& value) { FTempCaptureFileName = value; }
  bool UseTimeLimit = false;
  std::int32_t TimeLimit = 0;
  bool DoPreallocFile = false;
  std::uint32_t PreallocFileSize = 1;  // megabytes

  plat::TNotifyEvent OnAborted;
  plat::TNotifyEvent OnDeviceLost;
  plat::TNotifyEvent OnChangeDevice;
  plat::TNotifyEvent OnChangeVCapMode;
  plat::TNotifyEvent OnStartPreview;
  plat::TNotifyEvent OnStopPreview;
  TBitmapCapturedEvent OnBitmapGrabbed;
  plat::TNotifyEvent OnFrameRendered;
  // Published, never fired.
  plat::TNotifyEvent OnChangeCompressor;
  plat::TNotifyEvent OnChangeACapMode;
  plat::TNotifyEvent OnCaptureProgress;
  plat::TNotifyEvent OnStartCapture;
  plat::TNotifyEvent OnStopCapture;

 protected:
  void Paint() override;
  void WndProc(plat::TMessage& message) override;

 private:
  bool MakeFilters();
  bool BuildGraph();
  void TearDownGraph();
  void ReleaseDevice();
  void HandleGraphEvents();
  void HandleBitmapGrabbed();
  void HandleFrameRendered();
  void ApplyFrameRate();

  std::string FVideoMoniker;
  std::string FAudioMoniker;
  std::unique_ptr<plat::TVideoDevice> FDevice;
  bool FDVDevice = false;      // the device's stream is a DV camcorder's
  std::vector<plat::TVideoFormatDesc> FFormats;
  bool FGraphBuilt = false;
  bool FPreviewing = false;
  bool FGrabber = false;        // frames are copied for GrabBitmap
  bool FPreviewRendered = false;  // the stream was built with a preview: its frames are shown
  bool FDeviceLostPending = false;
  std::int32_t FMasterStream = -1;
  TDVResolution FDVResolution = dvrDontWorry;
  TDVResolution FDecoderResolution = dvrFull;  // the camcorder's display size in use
  double FFrameRate = 0;
  std::string FTempCaptureFileName;
  std::unique_ptr<TSampleGrabberCB> FCallback;
  std::shared_ptr<std::atomic<bool>> FLost;  // set by the streaming thread when the device goes
  plat::TBitmap FPreviewBitmap;
  std::uint64_t FPreviewSequence = 0;
};

}  // namespace kr
