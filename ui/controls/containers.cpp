// The container base (announcements, nested updates, storage through a component saver) and the
// image container.
#include "ui/controls/containers.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/base/errors.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/obj_maker.h"
#include "platform/numconv.h"
#include "ui/controls/layout.h"

namespace kr {

// Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. NaN gives 0, and values beyond the
// 32-bit range stop at its ends, since casting an out-of-range double to an integer is undefined.
std::int32_t NearestEven(float x) {
  // nearbyint rounds in the current mode, which is round-half-to-even.
  const double rounded = std::nearbyint(static_cast<double>(x));
  if (std::isnan(rounded)) return 0;
  constexpr double kMin = std::numeric_limits<std::int32_t>::min();
  constexpr double kMax = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::clamp(rounded, kMin, kMax));
}

// --- TKRCustomContainer -------------------------------------------------------------------------

TKRCustomContainer::TKRCustomContainer() = default;

TKRCustomContainer::~TKRCustomContainer() = default;

// The measure is dropped before OnChange runs, so a handler that realigns its control measures the
// new content and not a kept size.
void TKRCustomContainer::DoChange() {
  // What a control shows may change its size.
  if (OnMeasureChange) {
    OnMeasureChange();
  } else {
    NewMeasureEpoch();
  }
  if (OnChange) OnChange(this);
}

void TKRCustomContainer::BeginUpdate() { ++FUpdateCount; }

// Nested pairs announce once, at the outermost end: after two BeginUpdate calls, EndUpdate(true)
// leaves the counter at 1 and sets the bit, and the following EndUpdate(false) announces.
void TKRCustomContainer::EndUpdate(bool changed) {
  // Checked before lowering, so that an unmatched call leaves the counter sound.
  if (FUpdateCount <= 0) RaiseError("Счетчик меньше нуля");
  --FUpdateCount;
  if (changed) FPending |= 1;
  if (FUpdateCount == 0 && (FPending & 1)) {
    // Cleared before Change, because a handler that opens and closes an update of its own would
    // otherwise find the bit still set and announce again from inside the announcement.
    FPending &= ~1;
    Change();
  }
}

// A call during an open update is dropped, not remembered. Whoever opened the update must pass
// true to EndUpdate for the change to be announced.
void TKRCustomContainer::Change() {
  if (!IsUpdating()) DoChange();
}

// The kind and the tree structure are checked before the maker touches the block, so a damaged
// cell raises before LoadFromSaver changes the container.
void TKRCustomContainer::LoadFromCell(PConstCell cell) {
  if (!cell) return;
  if (CellKind(cell) != kCellTree) RaiseError("Повреждено дерево ячеек: ячейка не является деревом");
  CheckCellTreeBlock(cell, CellSize(cell));
  // The maker only reads, so it may work on the caller's block without owning it.
  TObjMaker maker(TObjMaker::CreateOn, const_cast<PCell>(cell), false);
  TComponentSaver saver(&maker);
  LoadFromSaver(saver);
}

TCellHolder TKRCustomContainer::SaveToCell() {
  TObjMaker maker(TObjMaker::CreateNew);
  TComponentSaver saver(&maker);
  SaveToSaver(saver);
  // A container whose SaveToSaver wrote nothing yields no cell, which LoadFromCell accepts as
  // "change nothing".
  if (maker.IsEmpty()) return nullptr;
  return TCellHolder(maker.DetachTree(true));
}

// --- TKRImageContainer --------------------------------------------------------------------------

PCell TKRCustomContainer::ByteToCell(std::uint8_t value) { return BytesToCell(&value, 1); }

std::uint8_t TKRCustomContainer::CellToByte(PConstCell cell) {
  std::uint8_t value = 0;
  CellToBytes(cell, &value, 1);
  return value;
}

PCell TKRCustomContainer::WordToCell(std::uint16_t value) {
  std::uint8_t bytes[2];
  // The byte order is fixed as low byte first, so 0x0102 is stored as 02 01 whatever the host's
  // order; CellToWord reads it back the same way.
  StoreLE16(bytes, value);
  return BytesToCell(bytes, 2);
}

std::uint16_t TKRCustomContainer::CellToWord(PConstCell cell) {
  std::uint8_t bytes[2] = {};
  CellToBytes(cell, bytes, 2);
  return LoadLE16(bytes);
}

namespace {

// A quotient whose divisor is 0 or less counts as 0.
float Ratio(std::int32_t part, std::int32_t whole) {
  // The guard keeps a picture of zero width or height from causing a division by zero; its scale
  // becomes 0.
  return whole > 0 ? static_cast<float>(part) / static_cast<float>(whole) : 0.0f;
}

}  // namespace

TKRImageContainer::TKRImageContainer() = default;

TKRImageContainer::TKRImageContainer(std::string_view address, TKRImageStyle style)
    : FStyle(style), FImage(ImageFromAddr(address)) {}

// The handlers go first because SetImage(nullptr) would otherwise call into an owner that may be
// half destroyed. With OnMeasureChange gone, releasing a held picture goes through NewMeasureEpoch
// instead.
TKRImageContainer::~TKRImageContainer() {
  BeforeDestruction();
  OnImageChanged = nullptr;
  SetImage(nullptr);
}

// Not held back by BeginUpdate: handlers run at once, even inside an open update.
void TKRImageContainer::DoImageChanged() {
  if (OnImageChanged) OnImageChanged(this);
}

// Like the other setters here, it ignores an equal value, which spares the owner a needless
// repaint, and it leaves ModifyFlags alone. The style is saved when the caller has also set
// imfStyle.
void TKRImageContainer::SetStyle(TKRImageStyle value) {
  if (value == FStyle) return;
  FStyle = value;
  Change();
}

void TKRImageContainer::SetBorder(std::int32_t value) {
  if (value == FBorder) return;
  FBorder = value;
  Change();
}

void TKRImageContainer::SetResolution(std::int32_t value) {
  if (value == FResolution) return;
  FResolution = value;
  Change();
}

void TKRImageContainer::SetFrameIndex(std::int32_t value) {
  if (value == FFrameIndex) return;
  LimitFrameIndex(value);
}

void TKRImageContainer::LimitFrameIndex(std::int32_t value) {
  const std::int32_t count = GetImageInfo().FrameCount;
  // With 4 frames, 7 becomes 3 and -1 becomes 0. Without a picture the count is 0 and the index
  // falls back to 0.
  const std::int32_t limited = count > 0 ? std::clamp(value, 0, count - 1) : 0;
  if (limited == FFrameIndex) return;
  FFrameIndex = limited;
  Change();
}

// The new picture is in place before either announcement, so handlers see it. ImageAddr and the
// frame index are not touched here.
void TKRImageContainer::SetImage(std::unique_ptr<TKRImage> image) {
  if (image.get() == FImage.get()) {
    // The held image handed in again: it stays held once.
    (void)image.release();
    return;
  }
  FImage = std::move(image);
  DoImageChanged();
  Change();
}

// "pic#3" loads "pic" and asks for frame 3; without a '#' the current index is kept as far as the
// new picture allows. Text equal to the stored address returns without loading again.
void TKRImageContainer::SetImageAddr(const std::string& text) {
  if (text == FImageAddr) return;
  std::string_view address = text;
  std::int32_t wanted = FFrameIndex;
  if (const std::size_t mark = text.find('#'); mark != std::string::npos) {
    address = std::string_view(text).substr(0, mark);
    wanted = plat::StrToInt(std::string_view(text).substr(mark + 1));  // raises before any change
  }
  // SetImage and LimitFrameIndex each call Change; the open update folds them into the single
  // announcement of EndUpdate.
  BeginUpdate();
  try {
    SetImage(ImageFromAddr(address));
    // Stored after the picture was built, so an address that fails to load is not remembered and
    // can be tried again.
    FImageAddr = text;
    // Limited against the new picture even when the number stays: a frame of the previous
    // picture that the new one lacks would make every paint fail.
    LimitFrameIndex(wanted);
  } catch (...) {
    // The counter must come down on failure too, or each later change would stay silent. True is
    // passed because the picture may already have been replaced.
    EndUpdate(true);
    throw;
  }
  EndUpdate(true);
}

TKRBitmapInfo TKRImageContainer::GetImageInfo() {
  if (!FImage || FImage->IsEmpty()) return TKRBitmapInfo{};
  return FImage->FirstFrame()->BitmapInfo();
}

// Without stretch or shrink the answer is the picture plus borders; without isProportional it is
// the given size, at least the borders. Proportional scaling computes the axis passed as 0: a 200
// x 100 picture with border 5 and width 110 has factor 100 / 200 = 0.5 and height 50 + 10 = 60,
// while the given axis reports just the borders, 10.
plat::TSize TKRImageContainer::GetSize(std::int32_t width, std::int32_t height) {
  plat::TSize image{0, 0};
  if (FImage && !FImage->IsEmpty()) image = FImage->GetSize();
  const std::int32_t borders = 2 * FBorder;
  if ((FStyle & (isStretch | isShrink)) == 0) return {image.cx + borders, image.cy + borders};
  if ((FStyle & isProportional) == 0) return {std::max(width, borders), std::max(height, borders)};
  const float fx = Ratio(std::max(0, width - borders), image.cx);
  const float fy = Ratio(std::max(0, height - borders), image.cy);
  float f = 0.0f;
  if (width > 0 && height > 0) f = std::min(fx, fy);
  else if (width > 0) f = fx;
  else if (height > 0) f = fy;
  const std::int32_t w = width == 0 ? NearestEven(static_cast<float>(image.cx) * f) + borders : borders;
  const std::int32_t h = height == 0 ? NearestEven(static_cast<float>(image.cy) * f) + borders : borders;
  return {w, h};
}

// The picture is cloned so that each container owns its own, and it is set before the index, which
// is limited against it. Style, border, resolution and ImageAddr keep their values.
void TKRImageContainer::CopyFrom(const TKRImageContainer* source) {
  if (!source) RaiseError("Передан nil");
  SetImage(source->FImage ? source->FImage->Clone() : nullptr);
  SetFrameIndex(source->FFrameIndex);
}

// Reads into the held object instead of replacing it, so pointers obtained from Image() stay
// valid; both announcements are therefore made by hand.
void TKRImageContainer::LoadImageFromCell(PConstCell cell) {
  if (!FImage) FImage = std::make_unique<TKRImage>();
  FImage->LoadFromCell(cell);
  DoImageChanged();
  Change();
}

void TKRImageContainer::Clear() {
  // The address is emptied as well, since SetImageAddr with the same text would otherwise return
  // early and leave the container without a picture.
  SetImage(nullptr);
  FImageAddr.clear();
}

// Named values:
//   "ModifyFlags"  FLAGS, 1 byte              when ModifyFlags is not 0
//   "ImageAddr"    the picture, a kind-13 cell  image bit, and an image is held
//   "Style"        FLAGS, 2 bytes (LE)         style bit, and Style is not 0
//   "Border"       INT                         border bit
void TKRImageContainer::SaveToSaver(TComponentSaver& saver) {
  if (ModifyFlags != 0) saver.WriteValue("ModifyFlags", ByteToCell(ModifyFlags));
  // release() gives up the holder's ownership, so the cell is not freed here after being handed to
  // the saver.
  if ((ModifyFlags & imfImage) && FImage) saver.WriteValue("ImageAddr", FImage->SaveToCell().release());
  if ((ModifyFlags & imfStyle) && FStyle != 0) saver.WriteValue("Style", WordToCell(FStyle));
  if (ModifyFlags & imfBorder) saver.WriteValue("Border", IntegerToCell(FBorder));
}

// The flags decide which values are looked up: 5 (image and border) leaves the style alone.
// Without stored flags nothing changes, and a flagged value that is absent keeps its current
// setting.
void TKRImageContainer::LoadFromSaver(TComponentSaver& saver) {
  PCell flagsCell = saver.ReadValue("ModifyFlags");
  if (!flagsCell) return;
  ModifyFlags = CellToByte(flagsCell);
  if (ModifyFlags & imfImage) {
    if (PCell cell = saver.ReadValue("ImageAddr")) {
      if (!FImage) FImage = std::make_unique<TKRImage>();
      FImage->LoadFromCell(cell);
    }
  }
  if (ModifyFlags & imfStyle) {
    if (PCell cell = saver.ReadValue("Style")) SetStyle(CellToWord(cell));
  }
  if (ModifyFlags & imfBorder) {
    if (PCell cell = saver.ReadValue("Border")) SetBorder(CellToInteger(cell));
  }
}

void TKRImageContainer::Paint(plat::TCanvas& canvas, const plat::TRect& rect) {
  if (IsEmpty()) return;
  try {
    const std::int32_t bw = std::max(0, rect.Width() - 2 * FBorder);
    const std::int32_t bh = std::max(0, rect.Height() - 2 * FBorder);
    const plat::TSize image = FImage->GetSize();
    const std::int32_t iw = image.cx;
    const std::int32_t ih = image.cy;
    // Shrinking is decided per axis. For a 200 x 100 picture in a 100 x 100 box, isShrink alone
    // narrows it to 100 x 100, while adding isProportional applies the smaller ratio, 0.5, to both
    // axes and gives 100 x 50.
    const bool shrinkX = (FStyle & isShrink) && bw < iw;
    const bool shrinkY = (FStyle & isShrink) && bh < ih;
    const bool scaled = (FStyle & isStretch) || shrinkX || shrinkY;

    std::int32_t dw = 0;
    std::int32_t dh = 0;
    if (scaled) {
      if (FStyle & isProportional) {
        const float f = std::min(Ratio(bw, iw), Ratio(bh, ih));
        dw = NearestEven(static_cast<float>(iw) * f);
        dh = NearestEven(static_cast<float>(ih) * f);
      } else if (FStyle & isStretch) {
        dw = bw;
        dh = bh;
      } else {
        dw = shrinkX ? bw : iw;
        dh = shrinkY ? bh : ih;
      }
    } else if (FStyle & isFill) {
      dw = bw;
      dh = bh;
    } else {
      // 96 is the neutral resolution: at 144 the factor is 1.5 and a 16 pixel side becomes 24.
      const float k = static_cast<float>(FResolution) / 96.0f;
      dw = NearestEven(static_cast<float>(iw) * k);
      dh = NearestEven(static_cast<float>(ih) * k);
    }
    // Compares the size after scaling with the box inside the borders, so a picture already shrunk
    // to fit is still drawn.
    if ((FStyle & isHideIfLarger) && (bw < dw || bh < dh)) return;

    // Borders are equal on both sides, so centring in the full rectangle also centres in the box.
    // A larger picture gets a negative offset and overhangs both sides.
    std::int32_t x = rect.Left + (rect.Width() - dw) / 2;
    std::int32_t y = rect.Top + (rect.Height() - dh) / 2;
    // Each modifier is set on every paint that gets here, including to 0, so a look left on the
    // image by an earlier paint does not linger.
    FImage->SetModifier(4, (FStyle & isHighlight) ? 50 : 0, 0);
    if (FStyle & isSelected) FImage->SetModifier(1, 150, 0xE06828);
    else FImage->SetModifier(1, 0, 0);
    FImage->SetModifier(0, (FStyle & isDisabled) ? 150 : 0, 0);
    if (FStyle & isPressed) {
      ++x;
      ++y;
    }
    if (!FImage->IsAnimated()) FImage->FirstFrame()->SetFrame(FFrameIndex);
    if (scaled || FResolution != 96) FImage->Draw(canvas, plat::Bounds(x, y, dw, dh));
    else FImage->DrawAt(canvas, {x, y});
  } catch (...) {
    // Painting never raises: a picture that cannot be read or a refused frame draws nothing.
  }
}

}  // namespace kr
