#include "components/fields/image_capture.h"

#include <algorithm>
#include <utility>

#include "components/fields/image_field.h"
#include "foundation/base/errors.h"
#include "platform/gui/application.h"
#include "platform/gui/timers.h"
#include "ui/controls/form.h"
#include "ui/controls/panel.h"
#include "ui/dialogs/layout_builder.h"

namespace kr {

namespace {

std::unique_ptr<TVideoCapture>& SharedCaptureSlot() {
  static std::unique_ptr<TVideoCapture> capture;
  return capture;
}

// The frame of the sunken video panel on each side.
constexpr std::int32_t kVideoFrameWidth = 1;

}  // namespace

TVideoCapture* SharedVideoCapture() { return SharedCaptureSlot().get(); }

void FreeSharedVideoCapture() { SharedCaptureSlot().reset(); }

std::int32_t ChooseCamCaptureFormat(const std::vector<TVideoFormatInfo>& formats,
                                    const std::string& kept) {
  if (formats.empty()) return -1;
  for (std::size_t i = 0; i < formats.size(); ++i) {
    if (VideoFormatText(formats[i]) == kept) return static_cast<std::int32_t>(i);
  }
  std::int32_t bits = formats[0].BitCount;
  for (const auto& format : formats) bits = std::max(bits, format.BitCount);
  std::int32_t choice = -1;
  std::int32_t width = 0;
  std::int32_t height = 0;
  for (std::size_t i = 0; i < formats.size(); ++i) {
    const auto& format = formats[i];
    if (format.BitCount != bits || format.Width <= width || format.Height <= height) continue;
    choice = static_cast<std::int32_t>(i);
    width = format.Width;
    height = format.Height;
  }
  // Formats of the greatest depth that all have no size still give the first of them.
  if (choice < 0) {
    for (std::size_t i = 0; i < formats.size(); ++i) {
      if (formats[i].BitCount == bits) return static_cast<std::int32_t>(i);
    }
  }
  return choice;
}

// --- TImageCamCaptureDialog ----------------------------------------------------------------------

TImageCamCaptureDialog::TImageCamCaptureDialog(plat::TComponent* owner, std::int32_t maxWidth,
                                               std::int32_t maxHeight)
    : TKRPropDialog(owner),
      FMaxWidth(maxWidth),
      FMaxHeight(maxHeight),
      FAlive(std::make_shared<bool>(true)) {
  if (TKRTextContainer* text = GetCaption()) text->SetText(kCamCaptureCaption);
  if (TKRImageContainer* icon = GetIcon()) icon->SetImageAddr(kCamCaptureImage);
  {
    TLayoutSaver saver;
    LayoutBegin(PropClientPanel(), loVertical, -1, -1);
    FToolBar = LayoutAddToolBar(false, 0, -1);
    FSettingsAction = TKRAction::Create(
        this, [this](TObject*) { ShowImageSettings(); }, kCamSettingsImage, kCamSettingsCaption,
        kCamSettingsCaption, "");
    FToolBar->AddActionButton(FSettingsAction);
    FVideoPanel = LayoutAddControl<TKRPanel>();
    FVideoPanel->SetFrame(fsSunken);
    FVideoPanel->SetFrameWidth(kVideoFrameWidth);
    FVideoPanel->SetHorzPolicy(spHint);
    FVideoPanel->SetVertPolicy(spHint);
  }

  // The program's one capture control: made by the first dialog, taken over by later ones.
  auto& slot = SharedCaptureSlot();
  if (!slot) {
    auto capture = std::make_unique<TVideoCapture>();
    capture->WantPreview = true;
    capture->UseTempFile = false;
    capture->WantCapture = false;
    capture->WantAudio = false;
    capture->WantBitmaps = true;
    capture->SetBounds(0, 0, capture->Width(), capture->Height());
    if (!capture->Initialize()) RaiseError(kCamNotConnected);
    slot = std::move(capture);
  }
  FCapture = slot.get();
  FCapture->SetParent(FVideoPanel);
  FCapture->SetBounds(kVideoFrameWidth, kVideoFrameWidth, FCapture->Width(), FCapture->Height());
  FCapture->OnBitmapGrabbed = [this](TCapturedBitmap* bitmap) { OnFrame(bitmap); };
}

TImageCamCaptureDialog::~TImageCamCaptureDialog() {
  *FAlive = false;
  CloseCapture();
  BeforeDestruction();
}

void TImageCamCaptureDialog::LoadValues() {
  TKRPropDialog::LoadValues();
  if (FCapture) ChooseDeviceAndFormat();
}

void TImageCamCaptureDialog::ChooseDeviceAndFormat() {
  // Listed anew: a camera plugged in since the control was made is offered too.
  const auto names = VideoDeviceNames(true);
  if (names->Count() == 0) return;
  std::int32_t device = names->IndexOf(FVideoDevice);
  if (FVideoDevice.empty() || device < 0) {
    device = 0;
    FVideoDevice = names->Strings(0);
  }
  // The preview starts once, on the chosen format: the device is selected without it.
  {
    struct TPreviewOff {
      TVideoCapture* Capture;
      ~TPreviewOff() { Capture->WantPreview = true; }
    } off{FCapture};
    FCapture->WantPreview = false;
    FCapture->SelectDevicesByIndex(device, -1, true);
  }

  std::vector<TVideoFormatInfo> formats(static_cast<std::size_t>(FCapture->FormatCount()));
  for (std::size_t i = 0; i < formats.size(); ++i) {
    FCapture->GetFormat(static_cast<std::int32_t>(i), formats[i]);
  }
  const std::int32_t choice = ChooseCamCaptureFormat(formats, FVideoFormat);
  if (choice >= 0) {
    const TVideoFormatInfo& format = formats[static_cast<std::size_t>(choice)];
    FVideoFormat = VideoFormatText(format);
    FCapture->SetBounds(kVideoFrameWidth, kVideoFrameWidth, format.Width, format.Height);
    FVideoPanel->SetLayoutWidth(format.Width + 2 * kVideoFrameWidth);
    FVideoPanel->SetLayoutHeight(format.Height + 2 * kVideoFrameWidth);
  }
  // Also without a format: the graph built without the preview goes.
  FCapture->SetFormat(choice);
  FCapture->StartPreview();
}

void TImageCamCaptureDialog::ApplyValues() {
  TKRPropDialog::ApplyValues();
  if (!FCapture || !FCapture->GrabBitmap()) RaiseError(kCamGrabFailed);
  // The frame comes through the window messages; the wait ends with it, with the time, or when
  // the dialog is closed or goes meanwhile.
  auto& app = plat::Application();
  const std::uint64_t before = FFrameCount;
  const std::int32_t asked = ModalResult();
  const std::int64_t start = app.Clock().NowMs();
  const std::shared_ptr<bool> alive = FAlive;
  // Wakes the loop when nothing else comes.
  plat::TTimer wake;
  wake.SetInterval(50);
  wake.OnTimer = [](TObject*) {};
  FWaiting = true;
  FClosedWhileWaiting = false;
  while (true) {
    app.HandleMessage();
    if (!*alive) throw plat::EAbort("");
    if (FFrameCount != before) break;
    // A cancel, a close or the program's end while waiting takes the place of the OK.
    if (ModalResult() != asked || app.Terminated() || !app.Initialized()) {
      FClosedWhileWaiting = true;
      break;
    }
    if (app.Clock().NowMs() - start > static_cast<std::int64_t>(kCamGrabWaitMs)) {
      FWaiting = false;
      RaiseError(kCamGrabTimedOut);
    }
  }
  FWaiting = false;
}

void TImageCamCaptureDialog::CheckModalResult(std::int32_t& result) {
  TKRPropDialog::CheckModalResult(result);
  if (result == mrOk && FClosedWhileWaiting) {
    FClosedWhileWaiting = false;
    result = mrCancel;
  }
}

void TImageCamCaptureDialog::OnFrame(TCapturedBitmap* bitmap) {
  FFrame.reset();
  if (!bitmap || bitmap->Empty()) return;
  FFrame = PreparePictureBitmap(*bitmap, FMaxWidth, FMaxHeight);
  ++FFrameCount;
}

void TImageCamCaptureDialog::CloseCapture() {
  if (TVideoCapture* capture = std::exchange(FCapture, nullptr)) {
    try {
      capture->OnBitmapGrabbed = nullptr;
      capture->StopPreview();
      capture->SetParent(nullptr);
    } catch (...) {
    }
  }
  FFrame.reset();
}

void TImageCamCaptureDialog::ShowImageSettings() {
  if (FCapture) FCapture->ShowDialog(kCamSettingsPage);
}

// --- The field's call ----------------------------------------------------------------------------

std::unique_ptr<TKRBitmap> CaptureCameraImage(plat::TControl* pictureControl,
                                              std::int32_t maxWidth, std::int32_t maxHeight) {
  auto dialog = std::make_unique<TImageCamCaptureDialog>(nullptr, maxWidth, maxHeight);
  // In the window that holds the picture's form (the main window without one), next to it.
  plat::TWinControl* window = nullptr;
  if (TKRCustomForm* form = pictureControl ? FindParentForm(pictureControl) : nullptr) {
    window = form->Parent();
  }
  if (!window) window = plat::Application().MainForm;
  if (window) dialog->SetParent(window);
  if (pictureControl) dialog->SetTarget(pictureControl);
  std::unique_ptr<TKRBitmap> frame;
  if (dialog->ShowModal() == mrOk) frame = dialog->TakeFrame();
  dialog->CloseCapture();
  return frame;
}

}  // namespace kr
