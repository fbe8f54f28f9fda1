/*
 * Implements a scenario field that shows a picture stored in its data part and lets the user load,
 * photograph, view, clear or export it. A picture from a file or the capture folder is cropped and
 * scaled to the field's limits and packed into a cell; a camera frame arrives prepared and is
 * packed directly. ShowValue decodes the stored bytes back into the control. Folder capture runs
 * on two timers: one looks for a file that was not there at the start, the other retries that file
 * until it can be opened exclusively. A modal viewer and a property panel complete the field.
 */
#include "components/fields/image_field.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <utility>

#include "components/data/data_part.h"
#include "components/fields/data_fields.h"
#include "components/fields/image_capture.h"
#include "data/values/value_tree.h"
#include "foundation/base/errors.h"
#include "foundation/config/global_info.h"
#include "foundation/files/engine_paths.h"
#include "foundation/jobs/sys_log.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "metadata/model/cached_props.h"
#include "metadata/model/value_physics.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/gui/application.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/hooks.h"
#include "platform/gui/timers.h"
#include "platform/stream.h"
#include "platform/format.h"
#include "runtime/scenario/control_interface.h"
#include "runtime/scenario/scenario_entity.h"
#include "storage/base/atom_value_base.h"
#include "ui/actions/kr_action.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/button.h"
#include "ui/controls/captioned_form.h"
#include "ui/controls/form.h"
#include "ui/controls/layout.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/images/image.h"
#include "ui/images/image_import.h"
#include "ui/images/kr_bitmap.h"

namespace kr {

namespace {

// The size of a field made (not loaded).
constexpr int kImageFieldSize = 100;
// The picture control's image style: stretched, proportional.
constexpr TKRImageStyle kImageCtrlStyle = isStretch | isProportional;
// The stop button on the picture during folder capture.
constexpr int kStopButtonSize = 20;
// How deep the capture folder's subfolders are scanned.
constexpr int kCaptureFolderDepth = 32;

// A double rounded to the nearest integer, halves to even, kept inside the int range.
std::int64_t RoundEven(double value) {
  // Examples: 2.5 gives 2 and 3.5 gives 4. The result stays within plus or minus 2147483647, so
  // callers may cast it to int32 without overflow.
  constexpr double kLimit = static_cast<double>(std::numeric_limits<std::int32_t>::max());
  // Written as a negated comparison so that NaN, which fails every ordering test, also leaves here
  // instead of reaching the integer cast, where it would be undefined.
  if (!(value > -kLimit)) return -static_cast<std::int64_t>(kLimit);
  if (value > kLimit) return static_cast<std::int64_t>(kLimit);
  // nearbyint follows the thread's current rounding mode, so the mode is forced to nearest for
  // this one call and then put back for the rest of the program.
  const int mode = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const double rounded = std::nearbyint(value);
  std::fesetround(mode);
  return static_cast<std::int64_t>(rounded);
}

// Keeps a computed side usable as a bitmap size: at least 1 and at most the limit. A limit below 1
// counts as 1, because clamp needs its lower bound not to exceed its upper one.
std::int32_t AtLeastOne(std::int64_t value, std::int32_t limit) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, 1, std::max(1, limit)));
}

// The centred part of the picture of the size (inside the picture).
std::unique_ptr<plat::TBitmap> CropCentre(plat::TBitmap& source, plat::TSize size) {
  // Both bitmaps must be 32 bits per pixel, since the copy below counts 4 bytes a pixel;
  // PreparePictureBitmap converts the source first. Cutting 640x480 to 360x480 gives left = 140
  // and top = 0. With an odd remainder the spare pixel stays on the right or bottom.
  const std::int32_t left = (source.Width() - size.cx) / 2;
  const std::int32_t top = (source.Height() - size.cy) / 2;
  auto crop = std::make_unique<plat::TBitmap>(size.cx, size.cy, plat::pf32bit);
  for (std::int32_t row = 0; row < size.cy; ++row) {
    std::memcpy(crop->ScanLine(row), source.ScanLine(top + row) + std::size_t{4} * left,
                std::size_t{4} * static_cast<std::size_t>(size.cx));
  }
  return crop;
}

// Frame 0 of the bitmap at the size: resampled, or for a side below the resampler's two pixels
// taken pixel by pixel from the nearest source pixel.
std::unique_ptr<TKRBitmap> ScaleBitmap(const TKRBitmap& source, std::int32_t width,
                                       std::int32_t height) {
  // A null result from the resampler selects the pixel copy below. The target sides must be at
  // least 1, because that copy divides by them.
  if (std::unique_ptr<TKRBitmap> resampled = source.Resample(0, width, height)) return resampled;
  auto scaled = std::make_unique<TKRBitmap>();
  scaled->SetSize(width, height, 1);
  // Carries over just the alpha flag, so the copied pixels are read with the same meaning as in
  // the source.
  scaled->Info().Flags = source.Info().Flags & kBitmapAlpha;
  const std::uint8_t* from = source.FramePtr(0);
  std::uint8_t* to = scaled->FramePtr(0);
  const std::int64_t sourceRow = source.RowSize();
  const std::int64_t targetRow = scaled->RowSize();
  for (std::int32_t y = 0; y < height; ++y) {
    // Integer division picks the source row at or before the exact position: 10 rows brought down
    // to 4 use rows 0, 2, 5 and 7. The 64-bit product keeps large sizes from overflowing, and the
    // result stays below the source height.
    const std::int64_t sy = std::int64_t{y} * source.Height() / height;
    for (std::int32_t x = 0; x < width; ++x) {
      const std::int64_t sx = std::int64_t{x} * source.Width() / width;
      std::memcpy(to + y * targetRow + std::int64_t{4} * x, from + sy * sourceRow + 4 * sx, 4);
    }
  }
  return scaled;
}

// The engine's image of a stored external value; nil without bytes.
std::unique_ptr<TKRImage> StoredPicture(TAtomValue* value) {
  // A null value and an atom of another class both fail the cast and count as no picture; damaged
  // bytes raise an error instead.
  auto* external = dynamic_cast<TAtomExternal*>(value);
  if (!external) return nullptr;
  return ImageFromStoredBytes(external->GetBuffer(), external->GetSize());
}

// The screen rectangle of a control; empty for none.
plat::TRect ScreenRectOf(TKRCustomPanel* control) {
  return control ? control->GetScreenRect() : plat::TRect{};
}

// The form a modal window of the control opens in: the control's form, else the main form.
plat::TWinControl* HostWindowOf(plat::TObject* control) {
  // The result is the window holding the found form, not the form itself. A control without a
  // form, or a form without a parent, falls through to the main form.
  if (auto* asControl = dynamic_cast<plat::TControl*>(control)) {
    if (TKRCustomForm* form = FindParentForm(asControl)) {
      if (plat::TWinControl* parent = form->Parent()) return parent;
    }
  }
  return plat::Application().MainForm;
}

// The open dialog all image fields share: it starts where the last choice was made.
plat::TFileDialogOptions& SharedOpenOptions() {
  // Returned by reference on purpose: LoadFromFileAction writes the chosen name back, which gives
  // the next dialog its starting place, whichever field opens it.
  static plat::TFileDialogOptions options{kImageOpenTitle, kImageOpenFilter, {}, {}};
  return options;
}

// Scans one folder level for the mask: its files, then its subfolders (not links to them).
void ScanCaptureFolder(const std::string& folder, const std::string& mask, int depth,
                       std::vector<std::string>& files) {
  // Two scans are needed because the mask selects file names: a subfolder called "scans" would not
  // match a picture mask, so folders are looked up separately with "*".
  for (const plat::TSearchRec& entry : plat::ScanFolder(JoinPath(folder, mask), plat::faAnyFile)) {
    if ((entry.Attr & (plat::faDirectory | plat::faSysFile)) == 0) {
      files.push_back(JoinPath(folder, entry.Name));
    }
  }
  // The start folder has depth 0. A folder at the depth limit still has its files listed, but its
  // subfolders are not entered.
  if (depth >= kCaptureFolderDepth) return;
  for (const plat::TSearchRec& entry : plat::ScanFolder(JoinPath(folder, "*"), plat::faAnyFile)) {
    // Links to folders are skipped, so a link pointing back to a parent cannot send the recursion
    // round in circles.
    if ((entry.Attr & plat::faDirectory) == 0 || (entry.Attr & plat::faSymLink) != 0) continue;
    ScanCaptureFolder(JoinPath(folder, entry.Name), mask, depth + 1, files);
  }
}

}  // namespace

// --- Preparing pictures --------------------------------------------------------------------------

plat::TSize FitAspect(std::int32_t width, std::int32_t height, std::int32_t maxWidth,
                      std::int32_t maxHeight) {
  // Finds the largest size inside the picture that has the limits' proportion. It tries the full
  // width first and falls back to the full height. For 640x480, limits 200x100 give ratio 2 and
  // 640x320; limits 300x400 give ratio 0.75, whose height of 853 does not fit, so the result is
  // 360x480. If either limit is missing, the size is returned unchanged.
  if (maxWidth <= 0 || maxHeight <= 0) return {width, height};
  const double ratio = static_cast<double>(maxWidth) / static_cast<double>(maxHeight);
  const std::int64_t fitHeight = RoundEven(static_cast<double>(width) / ratio);
  if (fitHeight <= height) return {width, AtLeastOne(fitHeight, height)};
  return {AtLeastOne(RoundEven(ratio * static_cast<double>(height)), width), height};
}

// Crops first and scales second, so scaling to both limits does not distort the picture. A picture
// smaller than the limits is not enlarged. The caller's bitmap is changed: it is converted to 32
// bits in place, though its size stays.
std::unique_ptr<TKRBitmap> PreparePictureBitmap(plat::TBitmap& bitmap, std::int32_t maxWidth,
                                                std::int32_t maxHeight) {
  if (bitmap.Empty()) RaiseError(kImageLoadError);
  // A negative limit is no limit: it cannot give a size.
  maxWidth = std::max(0, maxWidth);
  maxHeight = std::max(0, maxHeight);
  bitmap.SetPixelFormat(plat::pf32bit);
  plat::TBitmap* source = &bitmap;
  std::unique_ptr<plat::TBitmap> crop;
  if (maxWidth > 0 && maxHeight > 0) {
    const plat::TSize size = FitAspect(bitmap.Width(), bitmap.Height(), maxWidth, maxHeight);
    // The crop is made only when the proportion differs; otherwise the source pointer stays on the
    // caller's bitmap. The crop is declared outside this block because the import below still
    // reads from it.
    if (size.cx != bitmap.Width() || size.cy != bitmap.Height()) {
      crop = CropCentre(bitmap, size);
      source = crop.get();
    }
  }
  std::unique_ptr<TKRBitmap> picture = TKRImageImport::BitmapStripToKRBitmap(*source, 1, true);
  const std::int32_t width = picture->Width();
  const std::int32_t height = picture->Height();
  if (maxWidth > 0 && maxHeight > 0) {
    // Comparing widths is enough, as the crop already has the limits' proportion. With limits
    // 200x100, a 640x480 picture is cropped to 640x320 and scaled to 200x100, while a 150x300 one
    // is cropped to 150x75 and stays that size.
    if (maxWidth < width) picture = ScaleBitmap(*picture, maxWidth, maxHeight);
  } else if (maxWidth > 0) {
    // One limit: no crop; a larger picture comes down to the limit in its own proportion.
    if (maxWidth < width) {
      // With a width limit of 300, a 1200x800 picture gets scale 0.25 and becomes 300x200. A very
      // flat one, 1000x2 with limit 100, would round to height 0 and is held at 1.
      const double scale = static_cast<double>(maxWidth) / width;
      picture = ScaleBitmap(*picture, maxWidth, AtLeastOne(RoundEven(height * scale), height));
    }
  } else if (maxHeight > 0) {
    if (maxHeight < height) {
      const double scale = static_cast<double>(maxHeight) / height;
      picture = ScaleBitmap(*picture, AtLeastOne(RoundEven(width * scale), width), maxHeight);
    }
  }
  return picture;
}

// Separates two cases: no bytes means no picture and gives null, while bytes that cannot hold a
// whole cell raise kImageLoadError. A buffer longer than its cell is accepted. The size test comes
// first in the condition, so CellSize is not called on fewer than 4 bytes.
std::unique_ptr<TKRImage> ImageFromStoredBytes(const void* bytes, std::size_t size) {
  if (!bytes || size == 0) return nullptr;
  const auto* cell = static_cast<PConstCell>(bytes);
  // The cell must lie whole inside the bytes before anything reads it.
  if (size < 4 || CellSize(cell) < 4 || CellSize(cell) > size) RaiseError(kImageLoadError);
  auto image = std::make_unique<TKRImage>();
  image->AddFrame()->LoadFromCell(cell);
  return image;
}

// Returns whether the target now holds the stored picture. A standard exception is logged and then
// treated like an empty value, so one damaged record does not stop the form from showing its data.
// In both cases the target is cleared, so the previous record's picture does not remain.
bool ShowStoredPicture(TKRImageContainer& target, TAtomValue* value) {
  try {
    std::unique_ptr<TKRImage> picture = StoredPicture(value);
    if (!picture) {
      target.Clear();
      return false;
    }
    target.SetImage(std::move(picture));
    return true;
  } catch (const std::exception&) {
    TSysLog::WriteAs(kImageLogChannel, kImageLoadError);
    target.Clear();
    return false;
  }
}

// --- Saving --------------------------------------------------------------------------------------

void ExportPictureFile(TKRImage& image, const std::string& fileName) {
  // The notice comes after the export, so an export that throws reports no success.
  ExportImageFile(image, fileName, kImageSaveQuality);
  ShowInfoNotice(fileName, kImageSavedNotice);
}

void SavePictureAs(TKRImage& image) {
  plat::TFileDialogOptions options;
  options.Title = kImageSaveTitle;
  options.Filter = kImageSaveFilter;
  std::string fileName;
  // A cancelled dialog and an empty name both end here without an error. The options are local, so
  // saving does not move the folder remembered for opening.
  if (!plat::ExecuteSaveFileDialog(options, fileName) || fileName.empty()) return;
  if (ExtractFileExt(fileName).empty()) fileName += kImageSaveDefaultExt;
  ExportPictureFile(image, fileName);
}

// --- The capture folder ---------------------------------------------------------------------------

std::vector<std::string> CaptureFolderFiles(const std::string& folder) {
  // Files come mask by mask, each mask going through the whole folder tree. A name that fits more
  // than one mask appears more than once, so the result is a list to search in, not a set to
  // count.
  std::vector<std::string> files;
  if (folder.empty()) return files;
  for (const char* mask : kImageCaptureMasks) ScanCaptureFolder(folder, mask, 0, files);
  return files;
}

std::string ImageCaptureFolderPath() {
  // A relative setting is resolved against the base folder, not the process's current directory;
  // an empty one means the base folder itself.
  const std::string folder = GlobalInfo().ImageCaptureFolder();
  if (folder.empty()) return BaseFolder();
  return IsRelativePath(folder) ? JoinPath(BaseFolder(), folder) : folder;
}

// --- TImageCtrl ----------------------------------------------------------------------------------

TImageCtrl::TImageCtrl(plat::TComponent* owner) : TKRImagePanel(owner) {
  SetFrame(fsSunken);
  SetFrameWidth(1);
}

// --- TDImage -------------------------------------------------------------------------------------

TDImage::TDImage(plat::TComponent* owner) : TEditableDataFieldCustom(owner) {
  // Builds an action from a member function, which the closure calls on this field. The actions
  // are made here, before any view exists, because BuildMenu and the visibility updates use them
  // without null checks.
  const auto make = [this](void (TDImage::*handler)(), const char* image, const char* caption) {
    return TKRAction::Create(
        this, [this, handler](TObject*) { (this->*handler)(); }, image, caption, caption,
        std::string());
  };
  FLoadAction = make(&TDImage::LoadFromFileAction, kImageLoadImage, kImageLoadCaption);
  FViewAction = make(&TDImage::ViewPicture, kImageViewImage, kImageViewCaption);
  FFolderAction = make(&TDImage::ToggleFolderCapture, kImageFolderImage, kImageFolderCaption);
  FFolderAction->SetVisible(false);
  FCameraAction = make(&TDImage::CaptureFromCamera, kImageCameraImage, kImageCameraCaption);
  FClearAction = make(&TDImage::ClearPicture, kImageClearImage, kImageClearCaption);
  FSaveAction = make(&TDImage::SavePictureAs, kImageSaveImage, kImageSaveCaption);
}

TDImage::~TDImage() {
  // Both timers call back into this field, so they go before anything else of it is torn down.
  FCaptureTimer.reset();
  FBusyTimer.reset();
}

void TDImage::Notification(plat::TComponent* component, plat::TOperation operation) {
  TEditableDataFieldCustom::Notification(component, operation);
  if (operation != plat::TOperation::opRemove) return;
  // The stop button sits on the picture control and goes with it, so both pointers are cleared
  // together. Without this, later calls that test FControl or FStopButton would use a deleted
  // object.
  if (component == FControl) {
    FControl = nullptr;
    FStopButton = nullptr;
  }
  if (component == FMenu) FMenu = nullptr;
}

void TDImage::SetUseCapture(bool value) {
  // Switching the option off also ends a running capture; switching it on does not start one. That
  // still takes a click.
  FUseCapture = value;
  if (!value && Capturing()) StopFolderCapture();
}

// True only for a stored picture that was decoded. In design mode the control shows a placeholder
// image, but FShowsPicture is false, which keeps viewing and saving away from it.
bool TDImage::HasPicture() const { return FControl && FShowsPicture; }

bool TDImage::AcceptsValueType(const TDPValueType& value) const {
  // Accepts a single value whose type is, or derives from, the external data type. That type is
  // looked up by GUID in the value's own declaration, so a value type without a declaration or
  // type list is refused.
  if (ValPhysKind(value.Physics) != PhysSingle || !value.Type) return false;
  const TDeclaration* declaration = value.Type->Declaration;
  if (!declaration || !declaration->Types) return false;
  const TType* binary = declaration->Types->TypeByGUID(ExternalDataTypeGUID);
  return binary && value.Type->ISA(binary);
}

bool TDImage::CanPlaceIn(TCustomScenarioEntity* container) const {
  return IsDesignFormOrDesktop(container);
}

std::string TDImage::ClassCaption() const { return kDImageCaption; }

std::string TDImage::ClassImageName() const { return kDImageImage; }

void TDImage::GetPropPanelClasses(std::vector<TClass>& classes) {
  TEditableDataFieldCustom::GetPropPanelClasses(classes);
  classes.push_back(&TDImagePropPanel::ClassInfo());
}

// --- The view ------------------------------------------------------------------------------------

void TDImage::CreateView() {
  TEditableDataFieldCustom::CreateView();
  // FControl must be set before BuildMenu, SetControl and the final DataChanged, because the mode
  // look applied there does nothing without a control. The default size is given only to a newly
  // made field; one being loaded is not overridden here.
  auto* control = new TImageCtrl(this);
  control->SetVisible(false);
  control->SetOptions(control->Options() | poDesignSelectable | poDesignAware | poFullRepaint);
  control->Image().SetStyle(kImageCtrlStyle);
  if (!IsLoading()) control->SetBounds(0, 0, kImageFieldSize, kImageFieldSize);
  if (TKRCustomPanel* host = GetParentClientPanel()) control->SetParent(host);
  FControl = control;
  BuildMenu();
  control->SetPopupMenu(FMenu);
  // One click toggles folder capture and a double click opens the viewer. Both handlers capture
  // this field, so the control must not outlive it.
  control->OnClick = [this](TObject* sender) { PictureClicked(sender); };
  control->OnDblClick = [this](TObject*) { ViewPicture(); };
  control->SetDoubleBuffered(true);
  SetControl(control);
  DataChanged();
}

// Capture and the busy wait stop first, while the stop button still exists. FControl is read after
// the inherited call, because Notification may have cleared it by then. The pointers are cleared
// and the binding is detached before the delete, so nothing reached during the delete finds the
// dying control through this field.
void TDImage::DestroyView() {
  StopFolderCapture();
  StopBusyWait();
  TEditableDataFieldCustom::DestroyView();
  if (TImageCtrl* control = FControl) {
    FControl = nullptr;
    FStopButton = nullptr;
    FShowsPicture = false;
    if (TControlInterface* binding = ControlInterface(); binding && binding->Control() == control) {
      if (binding->GetEntity() == this) binding->SetEntity(nullptr);
      binding->SetControl(nullptr);
    }
    delete control;
  }
}

void TDImage::DataChanged() {
  TEditableDataFieldCustom::DataChanged();
  UpdateModeLook();
}

void TDImage::RefreshView() {
  TEditableDataFieldCustom::RefreshView();
  UpdateModeLook();
  if (!FControl) return;
  if (IsRunMode()) {
    // The menu works on stored data, so it is attached in run mode and taken off otherwise.
    FControl->SetPopupMenu(FMenu);
    FFolderAction->SetVisible(FUseCapture);
  } else {
    FControl->SetPopupMenu(nullptr);
  }
}

void TDImage::BindDataPart() {
  TEditableDataFieldCustom::BindDataPart();
  BuildMenu();
  UpdateActionsVisibility();
}

// Can be called repeatedly: the menu object is kept and its items are made anew. The loop ends
// because deleting an item also removes it from the list. The folder action has no entry here;
// capture is started by clicking the picture.
void TDImage::BuildMenu() {
  if (!FMenu) FMenu = new TKRPopupMenu(this);
  while (FMenu->Items()->Count() > 0) delete FMenu->Items()->Items(0);
  TKRMenuItem::CreateForAction(FMenu, FCameraAction);
  TKRMenuItem::CreateForAction(FMenu, FLoadAction);
  TKRMenuItem::CreateSeparator(FMenu);
  TKRMenuItem::CreateForAction(FMenu, FViewAction);
  TKRMenuItem::CreateForAction(FMenu, FClearAction);
  TKRMenuItem::CreateForAction(FMenu, FSaveAction);
}

void TDImage::UpdateModeLook() {
  // Resets the control for its mode, dropping the shown picture. FShowsPicture goes false in both
  // branches, since neither an empty control nor the placeholder is a stored picture.
  if (!FControl) return;
  if (IsRunMode()) {
    // The picture comes back with the next ShowValue.
    FControl->Image().Clear();
    FShowsPicture = false;
    FControl->SetOptions(FControl->Options() & ~poFocusable);
  } else {
    FControl->Image().SetImageAddr(kDImageImage);
    FShowsPicture = false;
    FControl->SetOptions(FControl->Options() | poFocusable);
  }
}

void TDImage::UpdateActionsVisibility() {
  TCustomDataPart* part = DataPart();
  // Without a data part nothing is editable. Saving depends on a shown picture instead, so a
  // picture in read-only data can still be exported.
  const bool editable = part && part->CanEdit();
  for (TKRAction* action : {FLoadAction, FFolderAction, FCameraAction, FClearAction}) {
    action->SetVisible(editable);
  }
  FSaveAction->SetVisible(HasPicture());
}

void TDImage::ShowValue() {
  TCustomDataPart* part = DataPart();
  if (!part) return;
  // Must come before the visibility update, which reads FShowsPicture through HasPicture.
  if (FControl) FShowsPicture = ShowStoredPicture(FControl->Image(), part->GetAtomValue());
  UpdateActionsVisibility();
}

plat::TRect TDImage::ControlScreenRect() const { return ScreenRectOf(FControl); }

// --- Operations ----------------------------------------------------------------------------------

void TDImage::StorePicture(TKRBitmap& bitmap) {
  // Writes the bitmap as one cell inside an external atom, the form ImageFromStoredBytes reads
  // back. The picture control is not touched here. Without a data part the picture is dropped
  // silently.
  TCustomDataPart* part = DataPart();
  if (!part) return;
  TCellHolder cell = bitmap.SaveToCell();
  auto external = std::make_unique<TAtomExternal>();
  external->SetBuffer(cell.get(), CellSize(cell.get()));
  part->SetVal(TAtomVal::CreateAtom(std::move(external), nullptr));
}

void TDImage::PreparePicture(plat::TBitmap& bitmap) {
  std::unique_ptr<TKRBitmap> picture = PreparePictureBitmap(bitmap, FMaxWidth, FMaxHeight);
  StorePicture(*picture);
}

void TDImage::LoadFromFile(const std::string& fileName) {
  std::unique_ptr<plat::TBitmap> bitmap;
  {
    // The inner block closes the file before the picture is processed, so it is not held open
    // during cropping, scaling and storing. The reader is chosen from the file name; a null bitmap
    // becomes kImageLoadError.
    plat::TFileStream stream(fileName, plat::fmOpenRead | plat::fmShareDenyWrite);
    bitmap = TKRImageImport::LoadPictureStream(TKRImageImport::ImageFileKind(fileName), stream);
  }
  if (!bitmap) RaiseError(kImageLoadError);
  PreparePicture(*bitmap);
}

void TDImage::LoadFromFileAction() {
  plat::TFileDialogOptions& options = SharedOpenOptions();
  std::string fileName;
  if (!plat::ExecuteOpenFileDialog(options, fileName) || fileName.empty()) return;
  // Remembered before loading, so the next dialog starts here even when this file turns out to be
  // unreadable.
  options.FileName = fileName;
  LoadFromFile(fileName);
}

void TDImage::ViewPicture() {
  if (!HasPicture() || !FControl->Image().Image()) return;
  ShowImageViewForm(FControl, *FControl->Image().Image(), ControlScreenRect());
}

void TDImage::ClearPicture() {
  TCustomDataPart* part = DataPart();
  if (!part) return;
  // Asked only when there is a data part to change. On yes, an external atom without a buffer
  // replaces the value; on no, the value stays.
  if (!AskYesNo(kImageClearTitle, kImageClearQuestion, FControl)) return;
  auto external = std::make_unique<TAtomExternal>();
  part->SetVal(TAtomVal::CreateAtom(std::move(external), nullptr));
}

void TDImage::SavePictureAs() {
  if (!HasPicture() || !FControl->Image().Image()) return;
  // The kr:: prefix is required: inside this class the plain name finds this method, which takes
  // no image.
  kr::SavePictureAs(*FControl->Image().Image());
}

void TDImage::CaptureFromCamera() {
  // Checked before the dialog opens, so the user does not take a picture that has nowhere to go. A
  // cancelled dialog returns null and leaves the value alone; camera errors pass to the caller.
  if (!DataPart()) return;
  // The dialog cut and scaled the frame by the limits already.
  std::unique_ptr<TKRBitmap> frame = CaptureCameraImage(FControl, FMaxWidth, FMaxHeight);
  if (frame) StorePicture(*frame);
}

// --- Folder capture ------------------------------------------------------------------------------

void TDImage::StartFolderCapture() {
  if (!FUseCapture || Capturing()) return;
  const std::string folder = ImageCaptureFolderPath();
  if (!plat::DirectoryExists(folder) && !plat::ForceDirectories(folder)) {
    RaiseErrorFmt(kImageFolderError, {folder, plat::FileErrorText(errno)});
  }
  // Drops any earlier file still being waited for. The list taken next is the baseline: files
  // already present are ignored. Polling searches the same FCaptureFolder, so paths can be
  // compared as plain text, and a file overwritten under its old name does not count as new.
  StopBusyWait();
  FKnownFiles = CaptureFolderFiles(folder);
  FCaptureFolder = folder;
  // The timers stay with the field and are only switched off: a tick may stop its own timer.
  if (!FCaptureTimer) {
    FCaptureTimer = std::make_unique<plat::TTimer>();
    FCaptureTimer->SetEnabled(false);
    FCaptureTimer->SetInterval(kImageCapturePollMs);
    FCaptureTimer->OnTimer = [this](TObject*) { PollCaptureFolder(); };
  }
  FCaptureTimer->SetEnabled(true);
  if (FControl) {
    // Made once and then shown or hidden. Its click goes to PictureClicked like one on the
    // picture, which stops the capture because it is running.
    if (!FStopButton) {
      TLayoutSaver saver;
      TKRLayout* layout = LayoutBegin(FControl, loVertical, 0, 0);
      FStopButton = LayoutAddButton(bskSmallFlat, std::string(), kImageFolderImage, ckHint,
                                    kImageFolderCaption,
                                    [this](TObject* sender) { PictureClicked(sender); });
      FStopButton->SetBounds(0, 0, kStopButtonSize, kStopButtonSize);
      (void)layout;
    }
    FStopButton->SetVisible(true);
  }
}

// The poll timer's enabled state is the one record of a running capture; there is no separate flag
// to keep in step.
bool TDImage::Capturing() const { return FCaptureTimer && FCaptureTimer->Enabled(); }

bool TDImage::WaitingForFile() const { return !FBusyFile.empty(); }

void TDImage::StopFolderCapture() {
  // Leaves FBusyFile alone, because PollCaptureFolder stops the capture just before it starts
  // waiting for the found file. DestroyView therefore calls StopBusyWait as well.
  if (FCaptureTimer) FCaptureTimer->SetEnabled(false);
  if (FStopButton) FStopButton->SetVisible(false);
}

void TDImage::ToggleFolderCapture() {
  if (!IsRunMode()) return;
  if (Capturing()) {
    StopFolderCapture();
  } else {
    StartFolderCapture();
  }
}

void TDImage::PictureClicked(TObject*) { ToggleFolderCapture(); }

void TDImage::PollCaptureFolder() {
  // Each capture takes one file: the first new one ends the polling, and any others that arrived
  // with it are left. The user starts the capture again for the next picture.
  if (!Capturing()) return;
  std::vector<std::string> files = CaptureFolderFiles(FCaptureFolder);
  const auto isNew = [this](const std::string& file) {
    return std::find(FKnownFiles.begin(), FKnownFiles.end(), file) == FKnownFiles.end();
  };
  const auto found = std::find_if(files.begin(), files.end(), isNew);
  if (found == files.end()) return;
  const std::string fileName = *found;
  StopFolderCapture();
  FBusyFile = fileName;
  // The wait limit counts from this moment. The first try follows at once, so a file that is
  // already free is loaded in the same tick.
  FBusySince = plat::Application().Clock().NowMs();
  RetryBusyFile();
}

void TDImage::RetryBusyFile() {
  if (FBusyFile.empty()) return;
  plat::TFile probe;
  // An exclusive open succeeds once no other program holds the file, for example a scanner still
  // writing it. The probe is closed before loading, which opens the file again.
  if (probe.TryOpen(FBusyFile, plat::fmOpenReadWrite | plat::fmShareExclusive) == 0) {
    probe.Close();
    // Copied first, because StopBusyWait clears FBusyFile. The wait ends before the load, so a
    // further tick finds no name and cannot take the file twice.
    const std::string fileName = FBusyFile;
    StopBusyWait();
    TakeCapturedFile(fileName);
    return;
  }
  // Checked after the open attempt, so a file that becomes free at the last moment is still taken.
  // Otherwise the wait is given up with a notice naming the file.
  if (plat::Application().Clock().NowMs() - FBusySince >= kImageBusyWaitMs) {
    const std::string fileName = FBusyFile;
    StopBusyWait();
    ShowErrorNotice(plat::Format(kImageBusyError, {fileName}), kImageBusyTitle);
    return;
  }
  if (!FBusyTimer) {
    FBusyTimer = std::make_unique<plat::TTimer>();
    FBusyTimer->SetEnabled(false);
    FBusyTimer->SetInterval(kImageBusyRetryMs);
    FBusyTimer->OnTimer = [this](TObject*) { RetryBusyFile(); };
  }
  FBusyTimer->SetEnabled(true);
}

void TDImage::StopBusyWait() {
  if (FBusyTimer) FBusyTimer->SetEnabled(false);
  FBusyFile.clear();
}

void TDImage::TakeCapturedFile(const std::string& fileName) {
  // This normally runs from a timer tick, with no caller to handle a failed load, so the error is
  // shown as a notice instead of leaving the tick.
  try {
    LoadFromFile(fileName);
  } catch (const std::exception& error) {
    ShowErrorNotice(error.what(), kImageBusyTitle);
  }
}

// --- TImageViewForm ------------------------------------------------------------------------------

TImageViewForm::TImageViewForm(plat::TComponent* owner) : TKRStoredForm(owner) {
  GetCaption()->SetText(kImageViewFormCaption);
  GetIcon()->SetImageAddr(kImageViewImage);
  KeepState = true;
  SetOptions(Options() | poSizableEdges);
  if (Header()) {
    if (TKRButton* button = Header()->MaximizeButton()) button->SetVisible(true);
  }
  if (TKRCustomPanel* client = ClientPanel()) client->SetColor(plat::clWhite);
  FPicture = new TKRImagePanel(this);
  // Placed in the client panel, or directly on the form when there is none. The form owns the
  // picture and the menu, as it is passed as their owner.
  FPicture->SetParent(ClientPanel() ? static_cast<plat::TWinControl*>(ClientPanel()) : this);
  FPicture->SetFrame(fsSunken);
  FPicture->SetFrameWidth(1);
  FPicture->SetDoubleBuffered(true);
  FPicture->Image().SetStyle(kImageCtrlStyle);
  FPicture->SetAlign(plat::TAlign::alClient);
  FMenu = new TKRPopupMenu(this);
  TKRMenuItem::CreateWithImage(FMenu, [this](TObject*) { SaveToFile(); }, kImageViewSaveCaption,
                               kImageSaveImage);
  FPicture->SetPopupMenu(FMenu);
}

// Called here because the object is still a TImageViewForm; once the base destructors run, virtual
// calls no longer reach this class.
TImageViewForm::~TImageViewForm() { BeforeDestruction(); }

void TImageViewForm::SetImage(const TKRImage& image) {
  // The form keeps its own clone, so a change to the field's picture does not affect the one on
  // view.
  FPicture->Image().SetImage(image.Clone());
}

void TImageViewForm::SaveToFile() {
  if (TKRImage* image = FPicture->Image().Image()) kr::SavePictureAs(*image);
}

void ShowImageViewForm(plat::TObject* control, const TKRImage& image, const plat::TRect& near) {
  auto form = std::make_unique<TImageViewForm>();
  if (plat::TWinControl* host = HostWindowOf(control)) form->SetParent(host);
  form->SetImage(image);
  // A given control decides the placement and the rectangle is not used. Without one, the form
  // goes to the right of a rectangle that has some width.
  if (control) {
    form->SetTarget(control);
  } else if (near.Right > near.Left) {
    form->SetLeft(near.Right);
    form->SetTop(near.Top);
  }
  // Blocks until the form is closed; the form is then freed by its unique_ptr.
  form->ShowModal();
}

// --- TDImagePropPanel ----------------------------------------------------------------------------

TDImagePropPanel::TDImagePropPanel(plat::TComponent* owner) : TSEPropPanel(owner) {
  SetCaption(kDImageCaption);
  SetImageAddr(kDImageImage);
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, -1, -1);
  FCapture = LayoutAddCheckBox(kImagePanelCaptureCaption, nullptr);
  LayoutAddGroupBox(kImagePanelSizeCaption, gbVertical | gbPushFirst);
  FWidth = LayoutAddSpinEdit(kImagePanelWidthCaption, ckLeft);
  FHeight = LayoutAddSpinEdit(kImagePanelHeightCaption, ckLeft);
  LayoutPop();
  // Opens the whole int32 range, negatives included; PreparePictureBitmap treats a negative limit
  // as none.
  for (TKRSpinEdit* edit : {FWidth, FHeight}) {
    edit->MinValue = std::numeric_limits<std::int32_t>::min();
    edit->MaxValue = std::numeric_limits<std::int32_t>::max();
  }
}

// Null when the panel has no entity or one of another class; LoadValues then shows an unchecked
// box and zeros, and ApplyValues changes nothing.
TDImage* TDImagePropPanel::Field() const { return dynamic_cast<TDImage*>(Entity()); }

void TDImagePropPanel::LoadValues() {
  TDImage* field = Field();
  FCapture->SetChecked(field && field->UseCapture());
  FWidth->SetValueSilently(field ? field->MaxWidth() : 0);
  FHeight->SetValueSilently(field ? field->MaxHeight() : 0);
}

void TDImagePropPanel::ApplyValues() {
  TDImage* field = Field();
  if (!field) return;
  // Clearing the box also stops a capture that is running in the field.
  field->SetUseCapture(FCapture->Checked());
  // The edits hold doubles; RoundEven brings them into the int32 range first, which keeps the cast
  // defined.
  field->SetMaxWidth(static_cast<std::int32_t>(RoundEven(FWidth->Value())));
  field->SetMaxHeight(static_cast<std::int32_t>(RoundEven(FHeight->Value())));
}

// --- Registration --------------------------------------------------------------------------------

void RegisterImageFieldClasses() {
  // Runs again harmlessly: a class already listed stays as it is.
  if (!ScenarioEntityClassList().Contains(&TDImage::ClassInfo())) {
    RegisterScenarioEntityClasses({&TDImage::ClassInfo()});
  }
  RegisterDataFieldClasses({&TDImage::ClassInfo()});
  TClassList& panels = StoredClassList();
  if (!panels.Contains(&TDImagePropPanel::ClassInfo())) {
    panels.RegisterClass(&TDImagePropPanel::ClassInfo());
  }
}

}  // namespace kr
