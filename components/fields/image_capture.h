// Taking a picture from a camera for the image field.
//
// The dialog shows the camera's live picture in a sunken panel, on ONE video-capture control that
// the whole program shares: made by the first dialog (preview on, single-frame grabbing, no audio,
// no capture file), moved into every later dialog, freed when the program ends. A dialog keeps
// the name of its device and the description text of its format; on showing it selects them (the
// first device, and the format of greatest bit depth with growing width and height in the
// device's order, when the kept ones are not there) and starts the preview. OK grabs one frame
// and waits for it, handling window messages, for at most 3000 ms; a failure keeps the dialog
// open. Each frame is cropped to the limits' proportion, made an engine bitmap and scaled down to
// the limits at once. Closing stops the control and takes it off the dialog.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/dialogs/prop_dialogs.h"
#include "ui/extctrls/video_capture.h"
#include "ui/images/kr_bitmap.h"

namespace kr {

inline constexpr const char* kCamCaptureCaption = "Захват с камеры";
inline constexpr const char* kCamCaptureImage = "camera_unmount";
inline constexpr const char* kCamSettingsCaption = "Настройка изображения";
inline constexpr const char* kCamSettingsImage = "configure";
inline constexpr const char* kCamNotConnected =
    "Камера не подключена!\r Установите драйвера и подключите камеру.";
inline constexpr const char* kCamGrabFailed = "Не удалось захватить изображение";
inline constexpr const char* kCamGrabTimedOut = "Не удалось захватить изображение (2)";
// How long OK waits for the grabbed frame.
inline constexpr std::uint32_t kCamGrabWaitMs = 3000;
// The capture control's page of the device's image settings.
inline constexpr std::int32_t kCamSettingsPage = 3;

// The program's one video-capture control; nullptr before the first dialog made it (and after
// it was freed).
TVideoCapture* SharedVideoCapture();
// Frees the shared control (the program's end; tests between cases).
void FreeSharedVideoCapture();

// The format a dialog uses among the device's formats: the one whose description text
// (VideoFormatText) is `kept`; else, among the formats of the greatest bit depth, scanned in the
// device's order from 0 x 0, each one wider and higher than the choice so far becomes the choice.
// -1 for no formats.
std::int32_t ChooseCamCaptureFormat(const std::vector<TVideoFormatInfo>& formats,
                                    const std::string& kept);

class TImageCamCaptureDialog : public TKRPropDialog {
 public:
  // Takes the shared control (making it on first use); raises kCamNotConnected when the control
  // finds no camera, freeing it again.
  TImageCamCaptureDialog(plat::TComponent* owner, std::int32_t maxWidth, std::int32_t maxHeight);
  // Closes the capture (see CloseCapture).
  ~TImageCamCaptureDialog() override;

  std::int32_t MaxWidth() const { return FMaxWidth; }
  std::int32_t MaxHeight() const { return FMaxHeight; }

  // The kept device name and format text; empty in a new dialog.
  const std::string& VideoDevice() const { return FVideoDevice; }
  void SetVideoDevice(const std::string& value) { FVideoDevice = value; }
  const std::string& VideoFormat() const { return FVideoFormat; }
  void SetVideoFormat(const std::string& value) { FVideoFormat = value; }

  TKRToolBar* ToolBar() const { return FToolBar; }
  TKRAction* SettingsAction() const { return FSettingsAction; }
  // The sunken panel that holds the live video.
  TKRPanel* VideoPanel() const { return FVideoPanel; }
  // The shared control while this dialog holds it; nullptr after closing.
  TVideoCapture* Capture() const { return FCapture; }

  // The prepared frame (cropped, an engine bitmap, scaled); nullptr before a frame came.
  TKRBitmap* Frame() const { return FFrame.get(); }
  // OK waits for its frame now.
  bool Waiting() const { return FWaiting; }
  // Hands the prepared frame over; the dialog keeps none after.
  std::unique_ptr<TKRBitmap> TakeFrame() { return std::move(FFrame); }

  // On showing: device and format choice, then the preview.
  void LoadValues() override;
  // OK: grabs one frame and waits for it (raises kCamGrabFailed or kCamGrabTimedOut).
  void ApplyValues() override;
  // A close during the wait for a frame makes the OK a cancel.
  void CheckModalResult(std::int32_t& result) override;
  // The control's frame callback: the previous frame goes, the new one is prepared and kept.
  void OnFrame(TCapturedBitmap* bitmap);
  // Stops the control and takes it off the dialog (errors ignored); frees the kept frame. Runs
  // when the dialog goes too; again does nothing.
  void CloseCapture();
  // Asks the control for its image settings page (over V4L2 there is none: nothing happens).
  void ShowImageSettings();

 private:
  void ChooseDeviceAndFormat();

  std::int32_t FMaxWidth = 0;
  std::int32_t FMaxHeight = 0;
  std::string FVideoDevice;
  std::string FVideoFormat;
  TKRToolBar* FToolBar = nullptr;       // children of the dialog
  TKRAction* FSettingsAction = nullptr;  // owned by the dialog
  TKRPanel* FVideoPanel = nullptr;
  TVideoCapture* FCapture = nullptr;  // the shared control, while held
  std::unique_ptr<TKRBitmap> FFrame;
  std::uint64_t FFrameCount = 0;  // frames delivered since the dialog was made
  bool FWaiting = false;          // OK waits for a frame
  bool FClosedWhileWaiting = false;
  std::shared_ptr<bool> FAlive;   // false once the dialog goes (seen by a wait it ended)
};

// The image field's camera capture: the dialog with the limits, shown modally in the window of
// the picture control and placed next to it. The prepared engine bitmap on OK; nullptr when the
// user cancelled. Raises kCamNotConnected without a camera.
std::unique_ptr<TKRBitmap> CaptureCameraImage(plat::TControl* pictureControl,
                                              std::int32_t maxWidth, std::int32_t maxHeight);

}  // namespace kr
