/*
 * Drives a camera from selection to picture. A chosen moniker is opened by MakeFilters, BuildGraph
 * checks the options and prepares the stream, and StartPreview runs it. Frames arrive on the
 * device's streaming thread, where the callback object copies them raw under its lock and posts a
 * message; WndProc then converts and draws or hands them over on the GUI thread. BuildGraph reads
 * the options when it builds, so a changed option counts after TearDownGraph and a new build.
 * Failures are shown through ReportCaptureError, and inside MakeFilters and BuildGraph an
 * EVideoCaptureError unwinds to a local catch that cleans up and answers false.
 */
#include "ui/extctrls/video_capture.h"

#include <fcntl.h>

#include <cstdio>
#include <cstring>

#include "platform/file.h"
#include "platform/folder.h"
#include "platform/format.h"
#include "platform/gui/application.h"
#include "platform/gui/canvas.h"
#include "platform/video/fake_video.h"
#include "platform/video/frame_convert.h"

namespace kr {

namespace {

// Codes shown where the original interfaces answered a failure code: an unspecified failure
// and a missing interface.
constexpr std::uint32_t kFailCode = 0x80004005;
constexpr std::uint32_t kNoInterfaceCode = 0x80004002;
// The graph event of a lost device.
constexpr std::int32_t kEventDeviceLost = 31;

// The static is built on first use, so the lists can be asked for during start-up in whatever
// order. The index is the numeric value of TCapDeviceCategory, so that enum and the array size of
// 4 must change together.
std::array<std::vector<std::unique_ptr<TCapDeviceInfo>>, 4>& DeviceLists() {
  static std::array<std::vector<std::unique_ptr<TCapDeviceInfo>>, 4> lists;
  return lists;
}

// The subtypes that formats name in their text, in search order.
struct TKnownSubtype {
  std::uint32_t FourCC;
  const char* Name;
};
// VideoFormatText takes the first match. A subtype that is not here is still usable; its text just
// carries no name.
const TKnownSubtype kKnownSubtypes[] = {
    {plat::VideoFourCC('Y', 'V', 'U', '9'), "(YVU9)"},
    {plat::VideoFourCC('4', '1', '1', 'P'), "(Y411)"},
    {plat::VideoFourCC('Y', '4', '1', 'P'), "(Y41P)"},
    {plat::kFourCC_YUYV, "(YUY2)"},
    {plat::kFourCC_YVYU, "(YVYU)"},
    {plat::kFourCC_UYVY, "(UYVY)"},
    {plat::VideoFourCC('Y', '2', '1', '1'), "(Y211)"},
    {plat::kFourCC_BGR24, "(RGB24)"},
    {plat::kFourCC_BGR32, "(RGB32)"},
    {plat::kFourCC_RGB565, "(RGB565)"},
    {plat::VideoFourCC('R', 'G', 'B', 'O'), "(RGB555)"},
    {plat::VideoFourCC('B', 'A', '2', '4'), "(ARGB32)"},
};

// Text of nothing but blanks gives an empty string; the early return also keeps npos out of the
// length arithmetic below.
std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Rows of 3 bytes a pixel into a 24- or 32-bit bitmap of the same size.
void FillBitmap(plat::TBitmap& bitmap, std::int32_t width, std::int32_t height,
                const std::vector<std::uint8_t>& bgr) {
  // The input rows are packed without padding, while the bitmap's rows are reached one by one
  // through ScanLine, so the picture cannot be copied as one block. The bitmap must already have
  // this width and height, as nothing here checks it.
  const bool four = bitmap.PixelFormat() == plat::pf32bit;
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
  for (std::int32_t y = 0; y < height; ++y) {
    const std::uint8_t* in = bgr.data() + rowBytes * static_cast<std::size_t>(y);
    std::uint8_t* out = bitmap.ScanLine(y);
    if (!four) {
      std::memcpy(out, in, rowBytes);
      continue;
    }
    for (std::int32_t x = 0; x < width; ++x, in += 3, out += 4) {
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
      // The source has no alpha, so each pixel is made fully opaque.
      out[3] = 255;
    }
  }
}

}  // namespace

const std::array<const char*, 14> CapDialogNames = {
    "Video Format",         "Video Source",       "Video Display",     "Video Capture Filter",
    "Video Crossbar",       "TV Tuner",           "Audio Capture Filter", "Audio Crossbar",
    "TV Audio",             "Video Capture Pin",  "Video Preview Pin", "Audio Capture Pin",
    "Video Compressor",     "Audio Compressor"};

// Defined out of line so that the class's virtual table has one home, this translation unit.
EVideoCaptureError::~EVideoCaptureError() = default;

// A message that cannot be formatted must not hide the error itself, so a formatting exception
// falls back to the raw text with its placeholder. The cast from an unsigned code keeps 0x80004005
// positive in 64 bits.
std::string ReportCaptureError(const std::string& format, std::uint32_t code) {
  std::string text;
  try {
    text = plat::Format(format, {static_cast<std::int64_t>(code)});
  } catch (const plat::Exception&) {
    text = format;
  }
  if (const TCaptureErrorBox& box = plat::ServicePart<TCaptureServices>().ErrorBox) {
    box(text, vcap_strings::kCaptureErrorCaption);
  } else {
    std::fprintf(stderr, "%s: %s\n", vcap_strings::kCaptureErrorCaption, text.c_str());
  }
  return text;
}

void ShowCaptureError(const std::string& format, std::uint32_t code) {
  ReportCaptureError(format, code);
}

// The user has seen the message by the time the exception leaves, so whoever catches it should
// clean up without showing it again.
void RaiseCaptureError(const std::string& format, std::uint32_t code) {
  throw EVideoCaptureError(ReportCaptureError(format, code));
}

// --- Device lists ---

std::vector<std::unique_ptr<TCapDeviceInfo>>& CaptureDeviceList(TCapDeviceCategory category) {
  return DeviceLists()[static_cast<std::size_t>(category)];
}

// Rebuilds one list from nothing. The old entries are destroyed, so pointers and indexes taken
// from the list before this call no longer hold.
void EnumCaptureDevices(TCapDeviceCategory category) {
  auto& list = CaptureDeviceList(category);
  list.clear();
  // V4L2 lists cameras only.
  if (category != TCapDeviceCategory::VideoInput) return;
  for (const auto& device : plat::CurrentVideoDeviceSource()->ListDevices()) {
    // Devices with a blank name are left out, so an index into this list can differ from the
    // device's place in the source's own list.
    if (Trim(device.Name).empty()) continue;
    // Counts earlier entries by FriendlyName, which stays unnumbered. Three cameras named "Cam"
    // give same = 0, 1, 2 and so show as "Cam", "Cam (2)" and "Cam (3)".
    int same = 0;
    for (const auto& listed : list) {
      if (listed->FriendlyName == device.Name) ++same;
    }
    auto info = std::make_unique<TCapDeviceInfo>();
    info->FriendlyName = device.Name;
    info->DisplayName = same == 0 ? device.Name : device.Name + " (" + std::to_string(same + 1) + ")";
    info->Moniker = device.Path;
    list.push_back(std::move(info));
  }
}

void EnumAllCaptureDevices() {
  for (auto category : {TCapDeviceCategory::VideoInput, TCapDeviceCategory::AudioInput,
                        TCapDeviceCategory::AudioCompressor, TCapDeviceCategory::VideoCompressor}) {
    EnumCaptureDevices(category);
  }
}

void ClearCaptureDeviceLists() {
  for (auto& list : DeviceLists()) list.clear();
}

std::unique_ptr<plat::TStringList> VideoDeviceNames(bool refresh) {
  auto& list = CaptureDeviceList(TCapDeviceCategory::VideoInput);
  // An empty list is enumerated again even without refresh, so while no camera is present each
  // call asks the device source anew.
  if (refresh || list.empty()) EnumCaptureDevices(TCapDeviceCategory::VideoInput);
  auto names = std::make_unique<plat::TStringList>();
  for (const auto& info : list) names->Add(info->DisplayName);
  return names;
}

// A 640 by 480 YUYV format of 16 bits gives "640x480x16b (YUY2)"; with a subtype outside the table
// it would be "640x480x16b".
std::string VideoFormatText(const TVideoFormatInfo& format) {
  std::string text = std::to_string(format.Width) + "x" + std::to_string(format.Height) + "x" +
                     std::to_string(format.BitCount) + "b";
  for (const auto& known : kKnownSubtypes) {
    if (known.FourCC == format.SubType) return text + " " + known.Name;
  }
  return text;
}

// --- The streaming thread's callback ---

void TSampleGrabberCB::SetWindow(plat::HWND window) {
  bool grabbed = false;
  {
    std::lock_guard<std::mutex> guard(FLock);
    // For the same window the pending notice is still in its queue, so the flag must stay as it is
    // and nothing is posted twice.
    if (window == FWindow) return;
    FWindow = window;
    // A notice posted to the former window will not be answered. Left set, the flag would keep
    // BufferCB from posting again and the preview would stand still.
    FLatestPosted = false;
    grabbed = window != 0 && !FWanted.Data.empty();
  }
  // The wanted frame is announced once by BufferCB, so an untaken one needs a second notice for
  // the new window. Posting happens after the lock is released.
  if (grabbed) {
    plat::PostMessage(window, TVideoCapture::WM_BITMAPGRABBED, 0,
                      reinterpret_cast<plat::LPARAM>(this));
  }
}

// Reads the window under the lock, as the GUI thread may change it meanwhile, and posts outside
// it.
void TSampleGrabberCB::PostToWindow(std::uint32_t msg) {
  plat::HWND window;
  {
    std::lock_guard<std::mutex> guard(FLock);
    window = FWindow;
  }
  plat::PostMessage(window, msg);
}

// Passing false withdraws a request that no frame has met yet; a frame already copied stays until
// it is taken or cleared.
void TSampleGrabberCB::SetWantOneFrame(bool value) {
  std::lock_guard<std::mutex> guard(FLock);
  FWantOneFrame = value;
}

bool TSampleGrabberCB::WantOneFrame() {
  std::lock_guard<std::mutex> guard(FLock);
  return FWantOneFrame;
}

// Copies raw bytes and leaves the conversion to the GUI thread, which keeps the work on the
// streaming thread short. The frame's data is copied because the buffers here outlive the call.
void TSampleGrabberCB::BufferCB(const plat::TVideoFrame& frame) {
  auto copy = [&frame](TRawFrame& into) {
    into.FourCC = frame.FourCC;
    into.Width = frame.Width;
    into.Height = frame.Height;
    into.BytesPerLine = frame.BytesPerLine;
    into.Sequence = frame.Sequence;
    into.Data.assign(frame.Data.begin(), frame.Data.end());
  };
  bool postGrab = false;
  bool postRendered = false;
  plat::HWND window;
  {
    std::lock_guard<std::mutex> guard(FLock);
    window = FWindow;
    // The request is used up by the first frame that meets it, so one GrabBitmap yields at most
    // one picture. The same frame also goes to the preview below.
    if (FWantOneFrame) {
      FWantOneFrame = false;
      copy(FWanted);
      postGrab = true;
    }
    copy(FLatest);
    // One notice waits at a time: a GUI thread that falls behind sees the newest frame, and the
    // queue does not fill with the frames it missed.
    postRendered = !FLatestPosted;
    FLatestPosted = true;
  }
  if (postGrab) {
    // The object's own address travels as LParam, and WndProc compares it with its callback before
    // it takes the frame.
    plat::PostMessage(window, TVideoCapture::WM_BITMAPGRABBED, 0,
                      reinterpret_cast<plat::LPARAM>(this));
  }
  // When the post fails no message will come to reset the flag, so it is taken back here and the
  // next frame tries again.
  if (postRendered && !plat::PostMessage(window, TVideoCapture::WM_FRAMERENDERED)) {
    std::lock_guard<std::mutex> guard(FLock);
    FLatestPosted = false;
  }
}

namespace {
// The output size is written only after a successful conversion, so on false the caller's width
// and height are unchanged.
bool ConvertRaw(std::uint32_t fourCC, std::int32_t width, std::int32_t height,
                std::int32_t bytesPerLine, const std::vector<std::uint8_t>& data,
                std::int32_t& outWidth, std::int32_t& outHeight, std::vector<std::uint8_t>& bgr) {
  if (!plat::ConvertVideoFrame(fourCC, width, height, bytesPerLine, data, bgr)) return false;
  outWidth = width;
  outHeight = height;
  return true;
}
}  // namespace

bool TSampleGrabberCB::TakeWanted(std::int32_t& width, std::int32_t& height,
                                  std::vector<std::uint8_t>& bgr) {
  // The lock is held through the conversion, since it reads the shared buffer; a frame that
  // arrives meanwhile waits in BufferCB.
  std::lock_guard<std::mutex> guard(FLock);
  if (FWanted.Data.empty()) return false;
  const bool done = ConvertRaw(FWanted.FourCC, FWanted.Width, FWanted.Height,
                               FWanted.BytesPerLine, FWanted.Data, width, height, bgr);
  // Emptied even when the conversion failed, so a frame that cannot be converted is not tried
  // again. Empty data is the mark for "no frame waiting".
  FWanted.Data.clear();
  return done;
}

bool TSampleGrabberCB::TakeLatest(std::uint64_t& sequence, std::int32_t& width,
                                  std::int32_t& height, std::vector<std::uint8_t>& bgr) {
  std::lock_guard<std::mutex> guard(FLock);
  // Reset before the checks, because the notice has been answered whether or not there is a frame
  // to take.
  FLatestPosted = false;
  // The caller's number is the last taken sequence plus one, which leaves 0 to mean "none yet".
  // Frame 0 compares 1 with 0 and is taken, the caller then holds 1, and a second call for frame 0
  // finds them equal and answers false. The test is for equality, not order, so a lower number is
  // taken as well.
  if (FLatest.Data.empty() || FLatest.Sequence + 1 == sequence) return false;
  // Moved on before the conversion, so a frame that does not convert is skipped the next time.
  sequence = FLatest.Sequence + 1;
  return ConvertRaw(FLatest.FourCC, FLatest.Width, FLatest.Height, FLatest.BytesPerLine,
                    FLatest.Data, width, height, bgr);
}

// Leaves the window in place. A notice still in the queue is harmless to the Take methods, which
// find empty data and answer false.
void TSampleGrabberCB::Clear() {
  std::lock_guard<std::mutex> guard(FLock);
  FWantOneFrame = false;
  FWanted.Data.clear();
  FLatest.Data.clear();
  FLatestPosted = false;
}

// --- The control ---

TVideoCapture::TVideoCapture(plat::TComponent* owner)
    : plat::TCustomControl(owner), FCallback(std::make_unique<TSampleGrabberCB>()) {
  SetColor(static_cast<plat::TColor>(0xFF0000));
  SetBounds(Left(), Top(), 100, 100);
}

// The stream is stopped first because its handlers hold a plain pointer to FCallback, which is
// destroyed with the members. OnStopPreview can still fire from here if a preview is running.
TVideoCapture::~TVideoCapture() {
  StopPreview();
  TearDownGraph();
  ReleaseDevice();
  ClearCaptureDeviceLists();
}

bool TVideoCapture::Initialize() {
  EnumAllCaptureDevices();
  return !CaptureDeviceList(TCapDeviceCategory::VideoInput).empty();
}

bool TVideoCapture::SelectDevices(const std::string& videoMoniker,
                                  const std::string& audioMoniker, bool force) {
  // The same pair of monikers is answered at once without touching the stream; force reopens the
  // device.
  if (!force && videoMoniker == FVideoMoniker && audioMoniker == FAudioMoniker) return true;
  FVideoMoniker = videoMoniker;
  FAudioMoniker = audioMoniker;
  TearDownGraph();
  const bool made = MakeFilters();
  // StartPreview calls BuildGraph again, which answers true at once for a built graph. A failure
  // of the build or the start does not change the result: it tells only whether the device was
  // opened.
  if (made && BuildGraph() && WantPreview) StartPreview();
  // Fires after a failed selection too. An exception from the handler is swallowed so that the
  // caller still gets the result.
  if (OnChangeDevice) {
    try {
      OnChangeDevice(this);
    } catch (...) {
    }
  }
  return made;
}

bool TVideoCapture::SelectDevicesByIndex(std::int32_t videoIndex, std::int32_t audioIndex,
                                         bool force) {
  // An index outside the list, such as -1 for "none", becomes an empty moniker. For video,
  // MakeFilters then reports that no capture filter could be made.
  auto monikerAt = [](TCapDeviceCategory category, std::int32_t index) -> std::string {
    const auto& list = CaptureDeviceList(category);
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return {};
    return list[static_cast<std::size_t>(index)]->Moniker;
  };
  return SelectDevices(monikerAt(TCapDeviceCategory::VideoInput, videoIndex),
                       monikerAt(TCapDeviceCategory::AudioInput, audioIndex), force);
}

// Stops the device before it is destroyed, and empties the callback last so that no frame of the
// closed device remains. FGraphBuilt is not touched, so a built graph has to be torn down before
// this is called.
void TVideoCapture::ReleaseDevice() {
  if (FDevice) FDevice->Stop();
  FDevice.reset();
  FFormats.clear();
  FDVDevice = false;
  FGrabber = false;
  FCallback->Clear();
}

// Opens the device named by FVideoMoniker and reads what it offers. On failure the device is
// released again, so FDevice is null after a false answer.
bool TVideoCapture::MakeFilters() {
  ReleaseDevice();
  try {
    std::string reason;
    if (!FVideoMoniker.empty()) {
      FDevice = plat::CurrentVideoDeviceSource()->OpenDevice(FVideoMoniker, reason);
    }
    if (!FDevice) {
      // Code 0 means that no device was named, the failure code that a named one did not open.
      RaiseCaptureError(vcap_strings::kCantCreateVideoFilter,
                        FVideoMoniker.empty() ? 0 : kFailCode);
    }
    FFormats = FDevice->Formats();
    // Decided once from the format in use at opening. From here on the flag selects between the
    // four DV sizes and the camera's own format list.
    FDVDevice = FDevice->CurrentFormat().FourCC == plat::kFourCC_DV;
    // Reported but not fatal: the device stays open with no formats to choose from.
    if (FFormats.empty()) {
      ShowCaptureError(vcap_strings::kCantFindVideoStreamConfig, kNoInterfaceCode);
    }
    // DV decoding is the camcorder's own; a DV splitter has no counterpart: the stream carries
    // no audio here.
    if (WantAudio) {
      // Missing audio is only reported here. BuildGraph is where it stops the stream.
      if (!FAudioMoniker.empty()) ShowCaptureError(vcap_strings::kCantCreateAudioFilter, 0);
      if (WantDVAudio && !FDVDevice) ShowCaptureError(vcap_strings::kCantFindAudioStreamConfig, 0);
    }
    return true;
  } catch (const EVideoCaptureError&) {
    ReleaseDevice();
    return false;
  }
}

bool TVideoCapture::BuildGraph() {
  // Repeated calls are cheap and keep the graph as it was built. An ordinary camera needs
  // WantAudio off to get past the audio check below, and WantAudio is on by default.
  if (FGraphBuilt) return true;
  if (!FDevice) return false;
  // The audio that the graph needs: there is no audio capture device over V4L2, so only a DV
  // camcorder's own stream satisfies it.
  if (WantAudio && !(FDVDevice && WantDVAudio)) return false;
  try {
    // WantCapture is on by default and needs a file name, so a control meant for preview alone has
    // to switch it off. The early returns in this block leave FGraphBuilt false, so there is
    // nothing to tear down.
    if (WantCapture) {
      const std::string fileName = UseTempFile ? FTempCaptureFileName : CaptureFileName;
      if (fileName.empty()) {
        ShowCaptureError(vcap_strings::kCaptureFileNameRequired, 0);
        return false;
      }
      plat::DeleteFile(fileName);
      if (DoPreallocFile) {
        plat::TFile file;
        // Megabytes to bytes: 1 becomes 1048576. The cast comes before the shift so that large
        // sizes are not cut to 32 bits where off_t is wider.
        const off_t size = static_cast<off_t>(PreallocFileSize) << 20;
        // Both calls answer 0 on success, and the handle is used only once the file is open. A
        // PreallocFileSize of 0 fails as well, since posix_fallocate rejects a length of zero.
        if (file.TryOpen(fileName, plat::fmCreate) != 0 ||
            posix_fallocate(file.Handle(), 0, size) != 0) {
          file.Close();
          plat::DeleteFile(fileName);
          ShowCaptureError(vcap_strings::kCantAllocateCaptureFile, 0);
          return false;
        }
      }
    }
    if (FDVDevice) {
      // The decoder's display size: the one asked for, else the one it has.
      if (FDVResolution != dvrDontWorry) FDecoderResolution = FDVResolution;
      // The sizes start at index 0 while dvrFull is 1, so dvrFull reads entry 0 and dvrDC entry 3.
      // FDecoderResolution must therefore not be dvrDontWorry, which would give -1.
      const auto& size = plat::kDVSizes[FDecoderResolution - dvrFull];
      plat::TVideoFormatDesc wanted;
      wanted.FourCC = plat::kFourCC_DV;
      wanted.Width = size[0];
      wanted.Height = size[1];
      std::string reason;
      if (!FDevice->SetFormat(wanted, reason)) {
        RaiseCaptureError(vcap_strings::kCantRenderVideoCapture, 0);
      }
    }
    // Remembered from build time, so that StartPreview follows the graph as built even if
    // WantPreview changes later.
    FPreviewRendered = WantPreview;
    if (WantPreview) {
      FGrabber = false;
      // An unsuitable pixel format costs the grabber, not the preview: the build goes on, and
      // GrabBitmap answers false.
      if (WantBitmaps) {
        // The grabber hands out 24- or 32-bit pictures only.
        const auto format = BitmapPixelFormat;
        if (format == plat::pfDevice || format == plat::pf24bit || format == plat::pf32bit ||
            format == plat::pfCustom) {
          FGrabber = true;
        } else {
          ShowCaptureError(vcap_strings::kCantInstallSampleGrabber, 0);
        }
      }
      FCallback->SetWindow(HandleIfAllocated());
    }
    ApplyFrameRate();
    FGraphBuilt = true;
    return true;
  } catch (const EVideoCaptureError&) {
    // Set although the build failed, because TearDownGraph returns at once when no graph is marked
    // as built and would leave the partial state behind.
    FGraphBuilt = true;
    TearDownGraph();
    return false;
  }
}

// Failing to set the rate is reported without failing the build. A rate refused by the device
// shows two messages, the first with the failure code.
void TVideoCapture::ApplyFrameRate() {
  if (!UseFrameRate) return;
  bool set = false;
  // Only an uncompressed-format stream has a frame interval to set; a rate of 0 (never given)
  // has none.
  if (!FDVDevice && !FFormats.empty() && FFrameRate > 0) {
    // Starts from the format in use, so the request changes the rate and keeps the size and pixel
    // format.
    plat::TVideoFormatDesc format = FDevice->CurrentFormat();
    format.FrameRate = FFrameRate;
    std::string reason;
    set = FDevice->SetFormat(format, reason);
    if (!set) ShowCaptureError(vcap_strings::kCantSetPreviewFrameRate, kFailCode);
  }
  if (!set) ShowCaptureError(vcap_strings::kCannotSetFrameRate, 0);
}

// Ends the preview and drops waiting frames but keeps the device open, so BuildGraph can follow
// directly. The temporary capture file goes with the graph.
void TVideoCapture::TearDownGraph() {
  if (!FGraphBuilt) return;
  StopPreview();
  FGrabber = false;
  FPreviewRendered = false;
  FCallback->Clear();
  FGraphBuilt = false;
  if (WantCapture && !FTempCaptureFileName.empty()) plat::DeleteFile(FTempCaptureFileName);
}

std::int32_t TVideoCapture::FormatCount() {
  if (IsDVStream()) return 4;
  return static_cast<std::int32_t>(FFormats.size());
}

void TVideoCapture::GetFormat(std::int32_t index, TVideoFormatInfo& format) {
  // Cleared first, so an index out of range answers a format of zeros. DV entries fill in just
  // size and bit count.
  format = TVideoFormatInfo{};
  if (IsDVStream()) {
    if (index < 0 || index > 3) return;
    format.Width = plat::kDVSizes[index][0];
    format.Height = plat::kDVSizes[index][1];
    format.BitCount = 24;
    return;
  }
  if (index < 0 || static_cast<std::size_t>(index) >= FFormats.size()) return;
  const auto& desc = FFormats[static_cast<std::size_t>(index)];
  format.MajorType = kMediaTypeVideo;
  format.SubType = desc.FourCC;
  format.Width = desc.Width;
  format.Height = desc.Height;
  format.BitCount = desc.BitCount;
  format.FrameRate = desc.FrameRate;
  format.MinFrameRate = desc.MinFrameRate;
  format.MaxFrameRate = desc.MaxFrameRate;
}

void TVideoCapture::GetCurrentFormat(TVideoFormatInfo& format) {
  format = TVideoFormatInfo{};
  if (!FDevice) return;
  if (IsDVStream()) {
    const auto& size = plat::kDVSizes[FDecoderResolution - dvrFull];
    format.Width = size[0];
    format.Height = size[1];
    format.BitCount = 24;
    return;
  }
  const auto desc = FDevice->CurrentFormat();
  format.MajorType = kMediaTypeVideo;
  format.SubType = desc.FourCC;
  format.Width = desc.Width;
  format.Height = desc.Height;
  format.BitCount = desc.BitCount;
}

bool TVideoCapture::SetFormat(std::int32_t index) {
  // Comes before the index is checked, so even a refused call ends the preview, and the caller has
  // to start it again.
  TearDownGraph();
  if (IsDVStream()) {
    // Stored for the next BuildGraph, which passes it to the device: index 2 gives 1 + 2 = 3,
    // dvrQuater. The answer for a DV stream is false.
    if (index >= 0 && index <= 3) FDVResolution = static_cast<TDVResolution>(dvrFull + index);
    return false;
  }
  if (!FDevice || index < 0 || static_cast<std::size_t>(index) >= FFormats.size()) return false;
  plat::TVideoFormatDesc wanted = FFormats[static_cast<std::size_t>(index)];
  // The listed rate is not requested with the format; ApplyFrameRate sets the wanted one at the
  // next build when UseFrameRate is on.
  wanted.FrameRate = 0;
  std::string reason;
  if (!FDevice->SetFormat(wanted, reason)) return false;
  if (OnChangeVCapMode) OnChangeVCapMode(this);
  return true;
}

void TVideoCapture::SetDVResolution(TDVResolution value) {
  FDVResolution = value;
  // dvrDontWorry leaves a running stream as it is. Another value ends the preview without
  // restarting it, and GetCurrentFormat reports the new size from then on.
  if (FDevice && IsDVStream() && value != dvrDontWorry) {
    TearDownGraph();
    FDecoderResolution = value;
  }
}

bool TVideoCapture::IsDVStream() { return FDVDevice; }

void TVideoCapture::SetFrameRate(double value) {
  FFrameRate = (value >= 1 && value <= 50) ? value : 25;  // NaN too
}

bool TVideoCapture::StartPreview() {
  if (FPreviewing) return true;
  if (!BuildGraph()) return false;
  std::string reason;
  // A new flag for each start, shared with the handler below. A late loss report from an earlier
  // stream sets its own old flag and cannot stop the new stream.
  auto lost = FLost = std::make_shared<std::atomic<bool>>(false);
  TSampleGrabberCB* callback = FCallback.get();
  callback->SetWindow(HandleIfAllocated());
  // Without a preview nothing takes the frames: neither shown nor grabbed.
  plat::TVideoDevice::TFrameHandler onFrame;
  if (FPreviewRendered) {
    onFrame = [callback](const plat::TVideoFrame& frame) { callback->BufferCB(frame); };
  }
  if (!FDevice->Start(std::move(onFrame),
                      [lost, callback] {
                        // The flag is set before the message is posted, since HandleGraphEvents
                        // ignores a message that finds it clear.
                        lost->store(true);
                        callback->PostToWindow(WM_GRAPHNOTIFY);
                      },
                      reason)) {
    // The graph stays built, so a later StartPreview goes straight to starting the device.
    ShowCaptureError(vcap_strings::kCannotRunPreview, kFailCode);
    return false;
  }
  FPreviewing = true;
  if (OnStartPreview) OnStartPreview(this);
  return true;
}

bool TVideoCapture::StopPreview() {
  if (!FPreviewing) return false;
  if (FDevice) FDevice->Stop();
  // An empty bitmap makes PreviewFrame empty and lets Paint fill the control with its colour.
  FPreviewBitmap.SetSize(0, 0);
  Invalidate();
  // The handler runs while Previewing() still answers true; the flag falls after it returns.
  if (OnStopPreview) OnStopPreview(this);
  FPreviewing = false;
  return true;
}

// True means that the next frame will be copied, not that a picture is ready: it comes later
// through OnBitmapGrabbed. When grabbing is not possible, the call also withdraws an earlier
// request.
bool TVideoCapture::GrabBitmap() {
  const bool can = FGrabber && WantBitmaps && FPreviewing;
  FCallback->SetWantOneFrame(can);
  return can;
}

bool TVideoCapture::ShowDialog(std::int32_t kind) { return false; }

void TVideoCapture::SetMasterStream(std::int32_t index) {
  FMasterStream = index;
  // No multiplexer exists: nothing is ever written to a capture file.
  ShowCaptureError(vcap_strings::kSetMasterStreamFailed, 0);
}

void TVideoCapture::WndProc(plat::TMessage& message) {
  switch (message.Msg) {
    case WM_GRAPHNOTIFY:
      HandleGraphEvents();
      return;
    case WM_BITMAPGRABBED:
      if (message.LParam == reinterpret_cast<plat::LPARAM>(FCallback.get())) HandleBitmapGrabbed();
      return;
    case WM_FRAMERENDERED:
      HandleFrameRendered();
      return;
    case plat::WM_CREATE:
    case plat::WM_DESTROY:
      // The streaming thread posts to the window the control has now: it may start before the
      // control is on the screen, and a control moved to another parent gets a new window.
      plat::TCustomControl::WndProc(message);
      // After WM_DESTROY the callback holds window 0. A grabbed frame still waiting is announced
      // again once WM_CREATE brings the new window.
      FCallback->SetWindow(message.Msg == plat::WM_CREATE ? HandleIfAllocated() : 0);
      return;
    default:
      plat::TCustomControl::WndProc(message);
  }
}

void TVideoCapture::HandleGraphEvents() {
  // The exchange uses up the loss, so one loss is handled once and a stray message does nothing.
  if (!FLost || !FLost->exchange(false)) return;
  const bool wasPreviewing = FPreviewing;
  if (OnDeviceLost) OnDeviceLost(this);
  StopPreview();
  // Tries the device again only if a preview was running and has now ended. An OnDeviceLost
  // handler can prevent the restart by clearing WantPreview.
  if (wasPreviewing != FPreviewing && WantPreview) StartPreview();
}

void TVideoCapture::HandleBitmapGrabbed() {
  try {
    std::int32_t width = 0, height = 0;
    std::vector<std::uint8_t> bgr;
    if (!FCallback->TakeWanted(width, height, bgr)) return;
    // Formats other than pf32bit, including pfDevice and pfCustom, are delivered as 24 bits. The
    // bitmap lives until this method returns, so a handler must copy what it wants to keep.
    TCapturedBitmap bitmap(width, height,
                           BitmapPixelFormat == plat::pf32bit ? plat::pf32bit : plat::pf24bit);
    FillBitmap(bitmap, width, height, bgr);
    if (OnBitmapGrabbed) OnBitmapGrabbed(&bitmap);
  } catch (...) {
  }
}

void TVideoCapture::HandleFrameRendered() {
  std::int32_t width = 0, height = 0;
  std::vector<std::uint8_t> bgr;
  // Taken also after a stop: the notice is answered, so the next frame posts one again.
  if (FCallback->TakeLatest(FPreviewSequence, width, height, bgr) && FPreviewing) {
    if (FPreviewBitmap.Width() != width || FPreviewBitmap.Height() != height) {
      FPreviewBitmap.SetSize(width, height);
    }
    FillBitmap(FPreviewBitmap, width, height, bgr);
    Invalidate();
  }
  // Fires for each notice, even when no new frame was taken or the preview has stopped.
  if (OnFrameRendered) OnFrameRendered(this);
}

void TVideoCapture::Paint() {
  const plat::TRect client = ClientRect();
  // The picture is stretched over the whole client area, so its proportions follow the control and
  // not the camera.
  if (FPreviewing && !FPreviewBitmap.Empty()) {
    Canvas().StretchDraw(client, FPreviewBitmap);
    return;
  }
  Canvas().Brush.Color = Color();
  Canvas().Brush.Style = plat::bsSolid;
  Canvas().FillRect(client);
}

}  // namespace kr
