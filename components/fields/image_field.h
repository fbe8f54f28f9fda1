// The image field: a data field over a binary attribute that shows the stored picture and lets
// the user load it from a file, take it from a camera or from a capture folder, view it in a
// window, save it to a file and clear it. Before a picture is stored it is cut to the proportion
// of the limits (centred) and scaled down to them.
//
// Stored value: an external atom value whose bytes are the cell of a one-frame engine bitmap
// (TKRBitmap::SaveToCell, header included); an empty external value means no picture.
//
// Field record, after the editable field's (data_field.h): the published properties
// "UseCapture" (BOOL, left out when false), "MaxWidth" and "MaxHeight" (INT, always written).
//
// The capture folder is the setting ImageCaptureFolder of section "common", made absolute
// against the base folder. Its files are every "*.jpg", then "*.bmp", then "*.png" of the folder
// and its subfolders (links to folders are not followed). While folder capture runs a timer polls
// the folder; the first file that was not there when the capture started is taken once it can be
// opened for reading and writing. The wait for that is bounded: after kImageBusyWaitMs the
// capture gives up with an error notice naming the file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "components/data/data_field.h"
#include "platform/gui/types.h"
#include "platform/published.h"
#include "ui/controls/image_panel.h"
#include "ui/dialogs/dialogs.h"

namespace kr {

namespace plat {
class TBitmap;
class TTimer;
}  // namespace plat

class TAtomValue;
class TKRAction;
class TKRBitmap;
class TKRButton;
class TKRCheckBox;
class TKRImage;
class TKRPopupMenu;
class TKRSpinEdit;

// Class facts.
inline constexpr const char* kDImageCaption = "Изображение";
inline constexpr const char* kDImageImage = "image";
// The log channel and line of a stored picture that cannot be shown.
inline constexpr const char* kImageLogChannel = "DP_Image";
inline constexpr const char* kImageLoadError = "Ошибка при загрузке изображения";

// The six actions: captions and images.
inline constexpr const char* kImageLoadCaption = "Загрузить из файла";
inline constexpr const char* kImageLoadImage = "fileopen";
inline constexpr const char* kImageViewCaption = "Просмотр";
inline constexpr const char* kImageViewImage = "view";
inline constexpr const char* kImageFolderCaption = "Захват из папки";
inline constexpr const char* kImageFolderImage = "folder::::types\\clock";
inline constexpr const char* kImageCameraCaption = "Захват с камеры";
inline constexpr const char* kImageCameraImage = "camera_unmount";
inline constexpr const char* kImageClearCaption = "Очистить";
inline constexpr const char* kImageClearImage = "eraser";
inline constexpr const char* kImageSaveCaption = "Сохранить как ...";
inline constexpr const char* kImageSaveImage = "filesave";

// Loading from a file.
inline constexpr const char* kImageOpenTitle = "Загрузка изображения из файла";
inline constexpr const char* kImageOpenFilter =
    "Изображения (jpg, png, bmp, ico)|*.jpg;*.png;*.bmp;*.ico|Все файлы (*.*)|*.*";
// Clearing.
inline constexpr const char* kImageClearQuestion = "Вы уверены ?";
inline constexpr const char* kImageClearTitle = "Очистка изображения";
// Saving.
inline constexpr const char* kImageSaveTitle = "Сохранение изображения";
inline constexpr const char* kImageSaveFilter = "BMP|*.bmp|PNG|*.png|JPG|*.jpg";
inline constexpr const char* kImageSaveDefaultExt = ".png";
inline constexpr const char* kImageSavedNotice = "Файл сохранен";
// The quality ExportImageFile writes JPEG files with.
inline constexpr int kImageSaveQuality = 100;

// The view window.
inline constexpr const char* kImageViewFormCaption = "Просмотр изображения";
inline constexpr const char* kImageViewSaveCaption = "Сохранить в файл";

// Folder capture: the poll, the retry while the new file is busy and the bound of that wait.
inline constexpr std::uint32_t kImageCapturePollMs = 500;
inline constexpr std::uint32_t kImageBusyRetryMs = 100;
inline constexpr std::int64_t kImageBusyWaitMs = 10000;
inline constexpr const char* kImageBusyTitle = "Захват из папки";
inline constexpr const char* kImageBusyError = "Файл \"%s\" занят другой программой";
inline constexpr const char* kImageFolderError = "Не удалось создать папку %s: %s";
// The file masks of the capture folder, in the order they are listed.
inline constexpr const char* kImageCaptureMasks[] = {"*.jpg", "*.bmp", "*.png"};

// The property panel.
inline constexpr const char* kImagePanelCaptureCaption =
    "Использовать захват изображения из папки";
inline constexpr const char* kImagePanelSizeCaption = "Максимальный размер изображения и пропорция";
inline constexpr const char* kImagePanelWidthCaption = "Ширина";
inline constexpr const char* kImagePanelHeightCaption = "Высота";

// The crop size for the proportion maxWidth : maxHeight inside a picture of w x h: the full
// width when the proportional height fits, else the full height (rounding to nearest, halves to
// even). Without a proportion (either limit not positive) the picture's own size.
plat::TSize FitAspect(std::int32_t width, std::int32_t height, std::int32_t maxWidth,
                      std::int32_t maxHeight);

// The picture as it is stored: with both limits set, the centred crop of FitAspect scaled down
// to maxWidth x maxHeight when wider; with one limit set (the other 0), no crop, and scaled down
// to that limit keeping its proportion when larger; with none, as it is. The bitmap is turned to
// 32 bits (the caller's bitmap changes).
std::unique_ptr<TKRBitmap> PreparePictureBitmap(plat::TBitmap& bitmap, std::int32_t maxWidth,
                                                std::int32_t maxHeight);

// The files of the capture folder in the order above: each mask's matches of the folder and its
// subfolders; none for a missing folder.
std::vector<std::string> CaptureFolderFiles(const std::string& folder);

// The capture folder of the settings, absolute; empty when unset.
std::string ImageCaptureFolderPath();

// The picture of stored bytes: nil for no bytes; bytes that are no sound bitmap cell raise.
std::unique_ptr<TKRImage> ImageFromStoredBytes(const void* bytes, std::size_t size);

// Shows the picture of a stored value (an external value) in the container; true when one is
// shown. Without bytes the container is cleared; bytes that are no sound picture write
// kImageLoadError on kImageLogChannel and clear it.
bool ShowStoredPicture(TKRImageContainer& target, TAtomValue* value);

// Writes the image to the file by the file's extension (bmp, jpg, png, kri; others raise) and
// shows the notice kImageSavedNotice with the file name.
void ExportPictureFile(TKRImage& image, const std::string& fileName);
// Asks for a file name and exports the picture there; nothing when the user cancels.
void SavePictureAs(TKRImage& image);

// The picture control of the image field: a sunken image panel.
class TImageCtrl : public TKRImagePanel {
 public:
  explicit TImageCtrl(plat::TComponent* owner = nullptr);
};

class TDImage : public TEditableDataFieldCustom {
 public:
  KR_CLASS(TDImage, TEditableDataFieldCustom)
  KR_PUBLISHED(TDImage, TEditableDataFieldCustom,
               plat::BooleanProp<&TDImage::FUseCapture, &TDImage::SetUseCapture>("UseCapture",
                                                                                 false),
               plat::IntegerProp<&TDImage::FMaxWidth, &TDImage::SetMaxWidth>("MaxWidth"),
               plat::IntegerProp<&TDImage::FMaxHeight, &TDImage::SetMaxHeight>("MaxHeight"))

  explicit TDImage(plat::TComponent* owner = nullptr);
  ~TDImage() override;

  // --- Published properties ---
  bool UseCapture() const { return FUseCapture; }
  void SetUseCapture(bool value);
  std::int32_t MaxWidth() const { return FMaxWidth; }
  void SetMaxWidth(std::int32_t value) { FMaxWidth = value; }
  std::int32_t MaxHeight() const { return FMaxHeight; }
  void SetMaxHeight(std::int32_t value) { FMaxHeight = value; }

  // --- State ---
  TImageCtrl* Control() const { return FControl; }
  TKRPopupMenu* PopupMenu() const { return FMenu; }
  TKRAction* LoadAction() const { return FLoadAction; }
  TKRAction* ViewAction() const { return FViewAction; }
  TKRAction* FolderAction() const { return FFolderAction; }
  TKRAction* CameraAction() const { return FCameraAction; }
  TKRAction* ClearAction() const { return FClearAction; }
  TKRAction* SaveAction() const { return FSaveAction; }
  // The control shows a picture (not the design-mode placeholder).
  bool HasPicture() const;
  // Folder capture runs.
  bool Capturing() const;
  // A new capture file is waited for until it is free.
  bool WaitingForFile() const;
  // A new capture file is being waited for until it is free; its path, empty when none.
  const std::string& BusyFile() const { return FBusyFile; }
  // The files of the capture folder when the capture started.
  const std::vector<std::string>& KnownFiles() const { return FKnownFiles; }
  // The small stop button on the picture; nil until the first capture.
  TKRButton* StopButton() const { return FStopButton; }

  // --- Operations ---
  // Reads the file by its kind and stores it (PreparePicture).
  void LoadFromFile(const std::string& fileName);
  // Cuts and scales the bitmap by the limits and stores it.
  void PreparePicture(plat::TBitmap& bitmap);
  // Stores the bitmap's cell as the value.
  void StorePicture(TKRBitmap& bitmap);
  // The shared open dialog; on OK LoadFromFile.
  void LoadFromFileAction();
  // The view window with a copy of the picture; nothing without one.
  void ViewPicture();
  // Asks, then stores an empty value.
  void ClearPicture();
  // The save dialog, then the picture exported by the file's extension.
  void SavePictureAs();
  // The camera dialog; its frame is stored on OK.
  void CaptureFromCamera();
  // Folder capture: start (only with UseCapture), stop, toggle (run mode only).
  void StartFolderCapture();
  void StopFolderCapture();
  void ToggleFolderCapture();
  // One tick of the capture poll.
  void PollCaptureFolder();

  // --- Overrides of the data field ---
  void BindDataPart() override;
  void ShowValue() override;
  bool AcceptsValueType(const TDPValueType& value) const override;
  bool CanPlaceIn(TCustomScenarioEntity* container) const override;
  std::string ClassCaption() const override;
  std::string ClassImageName() const override;
  int GetCaptionMode() const override { return 0; }

  // --- Overrides of the entity ---
  void GetPropPanelClasses(std::vector<TClass>& classes) override;
  std::string GetKindCaption() override { return ClassCaption(); }
  void CreateView() override;
  void DestroyView() override;
  void RefreshView() override;
  void DataChanged() override;

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  void BuildMenu();
  void UpdateModeLook();
  void UpdateActionsVisibility();
  // The window's rectangle of the picture control (screen coordinates).
  plat::TRect ControlScreenRect() const;
  // A click on the picture or the stop button.
  void PictureClicked(TObject* sender);
  // A retry of the busy file: loads it once it is free, gives up after the bound.
  void RetryBusyFile();
  void StopBusyWait();
  void TakeCapturedFile(const std::string& fileName);

  bool FUseCapture = false;
  std::int32_t FMaxWidth = 0;
  std::int32_t FMaxHeight = 0;

  TImageCtrl* FControl = nullptr;  // owned by the field as a component
  TKRPopupMenu* FMenu = nullptr;   // owned by the field
  TKRAction* FLoadAction = nullptr;
  TKRAction* FViewAction = nullptr;
  TKRAction* FFolderAction = nullptr;
  TKRAction* FCameraAction = nullptr;
  TKRAction* FClearAction = nullptr;
  TKRAction* FSaveAction = nullptr;
  TKRButton* FStopButton = nullptr;  // child of the control
  std::vector<std::string> FKnownFiles;
  std::string FCaptureFolder;
  // Made at the first use and switched off when not needed.
  std::unique_ptr<plat::TTimer> FCaptureTimer;
  // The busy new file, its wait's start on the application clock and the retry timer.
  std::string FBusyFile;
  std::int64_t FBusySince = 0;
  std::unique_ptr<plat::TTimer> FBusyTimer;
  bool FShowsPicture = false;
};

// "Просмотр изображения": a sizable window that keeps its place and shows one picture, with
// "Сохранить в файл" in the picture's popup menu.
class TImageViewForm : public TKRStoredForm {
 public:
  explicit TImageViewForm(plat::TComponent* owner = nullptr);
  ~TImageViewForm() override;

  TKRImagePanel* Picture() const { return FPicture; }
  TKRPopupMenu* PictureMenu() const { return FMenu; }
  // A copy of the image becomes the shown picture.
  void SetImage(const TKRImage& image);
  // The shown picture to a file the user chooses.
  void SaveToFile();

 private:
  TKRImagePanel* FPicture = nullptr;  // children of the form
  TKRPopupMenu* FMenu = nullptr;
};

// Shows a copy of the image modally in a view window, in the window of the control (nil: the
// main form) and placed next to the rectangle (screen coordinates).
void ShowImageViewForm(plat::TObject* control, const TKRImage& image, const plat::TRect& near);

// "Изображение": folder capture and the limits.
class TDImagePropPanel : public TSEPropPanel {
 public:
  KR_ROOT_CLASS(TDImagePropPanel)
  explicit TDImagePropPanel(plat::TComponent* owner = nullptr);

  TKRCheckBox* CaptureCheck() const { return FCapture; }
  TKRSpinEdit* WidthEdit() const { return FWidth; }
  TKRSpinEdit* HeightEdit() const { return FHeight; }

  void LoadValues() override;
  void ApplyValues() override;
  void EntityChanged() override { LoadValues(); }

 private:
  TDImage* Field() const;

  TKRCheckBox* FCapture = nullptr;  // children of the panel
  TKRSpinEdit* FWidth = nullptr;
  TKRSpinEdit* FHeight = nullptr;
};

// Registers the image field in the entity and data-field class lists and its panel in the global
// class list (the module's start; repeatable).
void RegisterImageFieldClasses();

}  // namespace kr
