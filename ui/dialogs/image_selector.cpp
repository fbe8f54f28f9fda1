/*
 * Shows a composite picture in a centred square and lets the mouse fill or clear its regions. A
 * fixed table gives each region a click rectangle and a place for its part, and region i always
 * pairs with frame i of the selector's own picture. Mouse positions pass through HitTest, which
 * scales the table to the current square, and the region found is highlighted, picked or cleared.
 * Picking runs the modal image browser and puts its result into one region, or spreads a picture
 * of several parts over all of them. Picks and clears end in the change event, after which the
 * selector may no longer exist.
 */
#include "ui/dialogs/image_selector.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/gui/application.h"
#include "platform/gui/messages.h"
#include "ui/dialogs/image_dialog.h"
#include "ui/skins/skin_tools.h"

namespace kr {

namespace {

// Click rectangle and part placement of each region, in the 1000 x 1000 space of the square.
struct TRegionDef {
  plat::TRect Click;
  plat::TRect Place;
};
// The index is the region number, and the order matters: HitTest searches from the end, so the
// centre wins over the corners and each of these over the base. An overlay's picture reaches 100
// units beyond its click rectangle on every side, so neighbouring pictures overlap while corner
// click areas only touch.
constexpr TRegionDef kRegions[] = {
    {{0, 0, 1000, 1000}, {0, 0, 1000, 1000}},        // base
    {{100, 100, 500, 500}, {0, 0, 600, 600}},        // top-left overlay
    {{500, 100, 900, 500}, {400, 0, 1000, 600}},     // top-right overlay
    {{500, 500, 900, 900}, {400, 400, 1000, 1000}},  // bottom-right overlay
    {{100, 500, 500, 900}, {0, 400, 600, 1000}},     // bottom-left overlay
    {{300, 300, 700, 700}, {200, 200, 800, 800}},    // centre overlay
};

constexpr plat::TColor kHotColor = 255;  // red
constexpr std::int32_t kHotWidth = 2;

void Place(TImagePart& part, const plat::TRect& r) {
  part.Left = r.Left;
  part.Top = r.Top;
  part.Right = r.Right;
  part.Bottom = r.Bottom;
}

// The sum of the four edge differences, 0 for the same place.
std::int32_t Distance(const TImagePart& a, const TImagePart& b) {
  return std::abs(a.Left - b.Left) + std::abs(a.Top - b.Top) + std::abs(a.Right - b.Right) +
         std::abs(a.Bottom - b.Bottom);
}

// Nearest integer, halves to the even neighbour.
std::int32_t RoundEven(double value) { return static_cast<std::int32_t>(std::nearbyint(value)); }

}  // namespace

TKRImageSelector::TKRImageSelector(plat::TComponent* owner)
    : TKRCustomPanel(owner), FImage(std::make_unique<TKRImage>()) {
  SetSkinType(skButton);
  SetDoubleBuffered(true);
  SetOptions(Options() | poFullRepaint);
  plat::TSizeConstraints limits = Constraints();
  limits.MinHeight = 100;
  SetConstraints(limits);
  BuildRegions();
}

TKRImageSelector::~TKRImageSelector() { OnChange = nullptr; }

// Rebuilds click rectangles and frames together, since the other methods use one index for both. A
// single selector keeps only the base.
void TKRImageSelector::BuildRegions() {
  FRegions.clear();
  const int count = FSingle ? 1 : static_cast<int>(std::size(kRegions));
  FImage->SetFrameCount(count);
  for (int i = 0; i < count; ++i) {
    FRegions.push_back(kRegions[i].Click);
    Place(*FImage->GetFrame(i), kRegions[i].Place);
  }
  // The old index may lie past the end once only one region is left.
  FHotRegion = -1;
}

void TKRImageSelector::SetSingle(bool value) {
  if (value == FSingle) return;
  FSingle = value;
  BuildRegions();
  Invalidate();
}

void TKRImageSelector::SetMargin(std::int32_t value) {
  if (value == FMargin) return;
  FMargin = value;
  Invalidate();
}

// Throws std::out_of_range for a bad index, where ClearRegion and PickRegion ignore it.
const plat::TRect& TKRImageSelector::RegionRect(int region) const {
  return FRegions.at(static_cast<std::size_t>(region));
}

// Each given part goes to the region whose place is nearest. A part at {0, 0, 500, 500} is 200
// from the top-left overlay and 1000 from the base, so it becomes the overlay. Parts that share a
// nearest region are assigned to it in turn. Null just clears all regions.
void TKRImageSelector::SetImage(const TKRImage* image) {
  // The selector's own picture is read from a copy: clearing the parts would empty it first.
  std::unique_ptr<TKRImage> own;
  if (image == FImage.get()) {
    own = FImage->Clone();
    image = own.get();
  }
  for (int i = 0; i < FImage->FrameCount(); ++i) FImage->GetFrame(i)->SetSource(TImageSource{});
  if (image) {
    for (int i = 0; i < image->FrameCount(); ++i) {
      const TImagePart& given = *image->GetFrame(i);
      TImagePart* nearest = nullptr;
      std::int32_t best = 0;
      for (int j = 0; j < FImage->FrameCount(); ++j) {
        TImagePart* part = FImage->GetFrame(j);
        const std::int32_t d = Distance(*part, given);
        // The strict comparison leaves a tie with the lower region.
        if (!nearest || d < best) {
          nearest = part;
          best = d;
        }
      }
      if (nearest) nearest->Assign(given);
    }
  }
  Invalidate();
}

std::unique_ptr<TKRImage> TKRImageSelector::GetImage() const {
  std::unique_ptr<TKRImage> copy = FImage->Clone();
  // Backwards, because deleting a frame shifts the ones after it. Only the copy loses frames; the
  // selector's own must stay paired with the regions.
  for (int i = copy->FrameCount() - 1; i >= 0; --i) {
    if (copy->GetFrame(i)->IsEmpty()) copy->DeleteFrame(i);
  }
  return copy;
}

void TKRImageSelector::Changed() {
  Invalidate();
  // Last: the owner's handler may free the selector.
  if (OnChange) OnChange(this);
}

void TKRImageSelector::ClearRegion(int region) {
  if (region < 0 || region >= RegionCount()) return;
  FImage->GetFrame(region)->SetSource(TImageSource{});
  Changed();
}

void TKRImageSelector::PickRegion(int region) {
  if (region < 0 || region >= RegionCount()) return;
  auto dialog = std::make_unique<TKRImageDialog>();
  dialog->SetParent(plat::Application().MainForm);
  dialog->SetTarget(this);
  for (std::int32_t store : FStores) dialog->AddStoreIndex(store);
  // The modal run lets other code run meanwhile: a selector freed then takes nothing.
  bool freed = false;
  // The address of the local flag is the key of the notification. It must be removed before this
  // method returns, or a later release would write to a variable that is gone. Once the flag is
  // set, no member may be touched.
  AddFreeNotification(&freed, [&freed](TKRCustomPanel*) { freed = true; });
  const int result = dialog->ShowModal();
  if (freed) return;
  RemoveFreeNotification(&freed);
  if (result != mrOk) return;
  std::unique_ptr<TKRImage> picked = dialog->SelectedImage();
  if (!picked || picked->IsEmpty()) return;
  TImagePart& part = *FImage->GetFrame(region);
  // A single part fills the clicked region; a picture of several parts replaces the whole
  // composition, whichever region was clicked.
  if (picked->FrameCount() < 2) {
    TImagePart& first = *picked->GetFrame(0);
    const TKRImageSource source = first.GetSource();
    // A picture from a store is kept by its address; one with store index 0 is carried over as
    // bitmap data.
    if (source.StoreIndex != 0) {
      part.SetAddress(MakeImageAddress(source.StoreIndex, source.Name));
    } else {
      TCellHolder cell = first.SaveBitmapToCell();
      part.LoadFromCell(cell.get());
    }
  } else {
    SetImage(picked.get());
  }
  Changed();
}

// A content of 200 x 120 with margin 5 leaves 190 x 110, so the side is 110 and the square is {45,
// 5, 155, 115}. A margin larger than the content gives side 0, not a negative one.
plat::TRect TKRImageSelector::SquareRect() {
  plat::TRect r = GetContentRect();
  r = {r.Left + FMargin, r.Top + FMargin, r.Right - FMargin, r.Bottom - FMargin};
  const std::int32_t side = std::max(0, std::min(r.Right - r.Left, r.Bottom - r.Top));
  const std::int32_t cx = (r.Left + r.Right) / 2;
  const std::int32_t cy = (r.Top + r.Bottom) / 2;
  const std::int32_t left = cx - side / 2;
  const std::int32_t top = cy - side / 2;
  return {left, top, left + side, top + side};
}

// In a square of side 110 starting at x = 45, click edges 100 and 500 become 45 + 11 = 56 and 45 +
// 55 = 100. Regions that share an edge round it alike, so no gap opens between them.
plat::TRect TKRImageSelector::RegionScreenRect(int region) {
  const plat::TRect square = SquareRect();
  const double fx = (square.Right - square.Left) / 1000.0;
  const double fy = (square.Bottom - square.Top) / 1000.0;
  const plat::TRect& r = RegionRect(region);
  return {square.Left + RoundEven(fx * r.Left), square.Top + RoundEven(fy * r.Top),
          square.Left + RoundEven(fx * r.Right), square.Top + RoundEven(fy * r.Bottom)};
}

int TKRImageSelector::HitTest(plat::TPoint point) {
  for (int i = RegionCount() - 1; i >= 0; --i) {
    const plat::TRect r = RegionScreenRect(i);
    if (point.X >= r.Left && point.X < r.Right && point.Y >= r.Top && point.Y < r.Bottom) {
      return i;
    }
  }
  return -1;
}

// Called on every mouse move, so it repaints only when the region changes.
void TKRImageSelector::SetHotRegion(int region) {
  if (region == FHotRegion) return;
  FHotRegion = region;
  Invalidate();
}

void TKRImageSelector::PaintFrame(plat::TCanvas& canvas) {
  TKRCustomPanel::PaintFrame(canvas);
  FImage->Draw(canvas, SquareRect());
  if (!GetEnabled() || FHotRegion < 0 || FHotRegion >= RegionCount()) return;
  // The frame follows the click rectangle, not the larger place of the picture, and is drawn as
  // four bars inside it.
  const plat::TRect r = RegionScreenRect(FHotRegion);
  const plat::TColor saved = canvas.Brush.Color;
  canvas.Brush.Color = kHotColor;
  canvas.FillRect({r.Left, r.Top, r.Right, r.Top + kHotWidth});
  canvas.FillRect({r.Left, r.Bottom - kHotWidth, r.Right, r.Bottom});
  canvas.FillRect({r.Left, r.Top, r.Left + kHotWidth, r.Bottom});
  canvas.FillRect({r.Right - kHotWidth, r.Top, r.Right, r.Bottom});
  canvas.Brush.Color = saved;
}

void TKRImageSelector::WndProc(plat::TMessage& message) {
  // No move arrives once the mouse is outside, so the highlight is dropped here.
  if (message.Msg == plat::CM_MOUSELEAVE) SetHotRegion(-1);
  TKRCustomPanel::WndProc(message);
}

void TKRImageSelector::MouseMove(plat::TShiftState shift, int x, int y) {
  TKRCustomPanel::MouseMove(shift, x, y);
  SetHotRegion(HitTest({x, y}));
}

void TKRImageSelector::MouseUp(plat::TMouseButton button, plat::TShiftState shift, int x, int y) {
  TKRCustomPanel::MouseUp(button, shift, x, y);
  const int region = HitTest({x, y});
  if (region < 0) return;
  if (button == plat::TMouseButton::mbLeft) {
    // Nothing may follow these calls: the change handler may have freed the selector.
    PickRegion(region);
  } else if (button == plat::TMouseButton::mbRight) {
    ClearRegion(region);
  }
}

}  // namespace kr
