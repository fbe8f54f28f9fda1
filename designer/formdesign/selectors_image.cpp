// The selectors of a control's image: the picture and how it is fitted into the control. Each
// writes into the image container of every control that has one and sets the container's
// modify flag of the part it wrote, so that the part is stored.
#include "designer/formdesign/selectors.h"
#include "ui/controls/button.h"
#include "ui/controls/captioned_form.h"
#include "ui/controls/containers.h"
#include "ui/controls/image_panel.h"
#include "ui/dialogs/image_selector.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/grids/cell_grid.h"
#include "ui/reports/report_items.h"

namespace kr {

// --- TImageSelector ---

TImageSelector::TImageSelector(plat::TComponent* owner) : TCustomSelector(owner) {
  TLayoutSaver saver;
  LayoutBegin(this, loHorizontal, 0, -1);
  LayoutAddLabel("", "image", 0);
  FPicker = LayoutAddControl<TKRImageSelector>();
  FPicker->SetLayoutHint({100, 100});
  FPicker->OnChange = [this](TObject*) {
    if (!Loading()) Apply();
  };
}

TPageKinds TImageSelector::PageKinds(plat::TObject* control) {
  const bool offered =
      dynamic_cast<TKRCustomImagePanel*>(control) || dynamic_cast<TKRForm*>(control) ||
      dynamic_cast<TKRReportLabel*>(control) || dynamic_cast<TGridColumn*>(control);
  return offered ? PageKindBit(vpkImage) : 0;
}

void TImageSelector::LoadFromControls() {
  WhileLoading([this] {
    // Showing a grid column's picture makes no icon for it.
    TKRImageContainer* image = ControlImageContainer(FirstControl(), false);
    FPicker->SetImage(image ? image->Image() : nullptr);
  });
}

void TImageSelector::Apply() {
  const TSelectorApplyScope applying;
  if (PageKind() != vpkImage) return;
  for (plat::TObject* control : ListedControls()) {
    TKRImageContainer* image = ControlImageContainer(control);
    if (!image) continue;
    image->SetImage(FPicker->GetImage());
    image->ModifyFlags |= imfImage;
  }
}

// --- TImageModeSelector ---

TImageModeSelector::TImageModeSelector(plat::TComponent* owner) : TCustomSelector(owner) {
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, 0, 0);
  static constexpr int kFrames[3] = {0, 1, 2};
  FRow = AddPictureButtonRow("image_style", kFrames, 3, true, FButtons);
  FRow->OnDownButtonChange = [this](TObject*) {
    if (!Loading()) Apply();
  };
  SetVertPolicy(spMinimum);
}

namespace {

// The controls whose image is fitted by the mode selector (grid column icons are not).
TKRImageContainer* FittedImageOf(plat::TObject* control) {
  if (dynamic_cast<TKRCustomImagePanel*>(control) || dynamic_cast<TKRReportLabel*>(control) ||
      dynamic_cast<TKRForm*>(control)) {
    return ControlImageContainer(control);
  }
  return nullptr;
}

}  // namespace

TPageKinds TImageModeSelector::PageKinds(plat::TObject* control) {
  const bool offered =
      dynamic_cast<TKRCustomImagePanel*>(control) || dynamic_cast<TKRReportLabel*>(control);
  return offered ? PageKindBit(vpkImage) : 0;
}

void TImageModeSelector::LoadFromControls() {
  WhileLoading([this] {
    TKRImageContainer* image = FittedImageOf(FirstControl());
    const TKRImageStyle style = image ? image->Style() : 0;
    FRow->SetDownButtonIndex((style & isStretch) ? 1 : (style & isFill) ? 2 : 0);
  });
}

void TImageModeSelector::Apply() {
  const TSelectorApplyScope applying;
  if (PageKind() != vpkImage) return;
  static constexpr TKRImageStyle kModes[3] = {0, isStretch, isFill};
  const int index = FRow->DownButtonIndex();
  if (index < 0 || index > 2) return;
  for (plat::TObject* control : ListedControls()) {
    TKRImageContainer* image = FittedImageOf(control);
    if (!image) continue;
    image->SetStyle(static_cast<TKRImageStyle>((image->Style() & kKeptBits) | kModes[index]));
    image->ModifyFlags |= imfStyle;
  }
}

}  // namespace kr
