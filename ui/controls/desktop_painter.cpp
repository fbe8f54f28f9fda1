#include "ui/controls/desktop_painter.h"

#include <algorithm>

#include "foundation/base/geometry.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/base/errors.h"
#include "platform/gui/screen.h"
#include "storage/base/component_saver.h"
#include "ui/skins/skin_tools.h"

namespace kr {

// --- TDesktopPainterCustom -----------------------------------------------------------------------

TDesktopPainterCustom::TDesktopPainterCustom() : FChangeSignal(std::make_unique<TSignal>(this)) {}

TDesktopPainterCustom::~TDesktopPainterCustom() {
  // Gone for its users from the start of its destruction.
  FHandle.Reset();
}

void TDesktopPainterCustom::Changed() { FChangeSignal->Emit(); }

TCellHolder TDesktopPainterCustom::SaveToCell() {
  TObjMaker maker(TObjMaker::CreateNew);
  SaveToMaker(maker);
  return TCellHolder(maker.DetachTree(true));
}

void TDesktopPainterCustom::LoadFromCell(PConstCell cell) {
  if (!cell) return;
  if (CellKind(cell) != kCellTree) {
    RaiseError("Повреждено дерево ячеек: ячейка не является деревом");
  }
  CheckCellTreeBlock(cell, CellSize(cell));
  // The maker only reads, so it may work on the caller's block without owning it.
  TObjMaker maker(TObjMaker::CreateOn, const_cast<PCell>(cell), false);
  LoadFromMaker(maker);
}

// --- TDesktopPainterImage ------------------------------------------------------------------------

TDesktopPainterImage::TDesktopPainterImage() = default;

TDesktopPainterImage::~TDesktopPainterImage() = default;

void TDesktopPainterImage::SetColor1(plat::TColor value) {
  if (value == FColor1) return;
  FColor1 = value;
  Changed();
}

void TDesktopPainterImage::SetColor2(plat::TColor value) {
  if (value == FColor2) return;
  FColor2 = value;
  Changed();
}

void TDesktopPainterImage::SetImage(std::unique_ptr<TKRImage> image) {
  FImage = std::move(image);
  Changed();
}

void TDesktopPainterImage::Changed() {
  FCache.reset();
  TDesktopPainterCustom::Changed();
}

void TDesktopPainterImage::SaveToMaker(TObjMaker& maker) {
  StoreKeyedValue(maker, "Color1", IntegerToCell(static_cast<std::int32_t>(FColor1)));
  StoreKeyedValue(maker, "Color2", IntegerToCell(static_cast<std::int32_t>(FColor2)));
  if (FImage) StoreKeyedValue(maker, "Image", FImage->SaveToCell().release());
}

void TDesktopPainterImage::LoadFromMaker(TObjMaker& maker) {
  // Everything is read before anything changes, so a damaged record leaves the painter as it was.
  const PCell color1 = FindKeyedValue(maker, "Color1");
  const PCell color2 = FindKeyedValue(maker, "Color2");
  const PCell imageCell = FindKeyedValue(maker, "Image");
  const plat::TColor newColor1 = color1 ? static_cast<plat::TColor>(CellToInteger(color1)) : FColor1;
  const plat::TColor newColor2 = color2 ? static_cast<plat::TColor>(CellToInteger(color2)) : FColor2;
  std::unique_ptr<TKRImage> image = imageCell ? TKRImage::CreateFromCell(imageCell) : nullptr;
  FColor1 = newColor1;
  FColor2 = newColor2;
  FImage = std::move(image);
  // Nothing is announced, but a picture rendered from the old settings must not be shown again.
  FCache.reset();
}

void TDesktopPainterImage::Assign(const TDesktopPainterCustom* source) {
  const auto* other = dynamic_cast<const TDesktopPainterImage*>(source);
  if (!other) return;
  SetColor1(other->FColor1);
  SetColor2(other->FColor2);
  SetImage(other->FImage ? other->FImage->Clone() : nullptr);
}

bool TDesktopPainterImage::HasImage() const { return FImage && !FImage->IsEmpty(); }

void TDesktopPainterImage::FillBackground(plat::TCanvas& canvas, const plat::TRect& rect) const {
  if (FColor1 == FColor2) {
    canvas.Brush = plat::TBrush{FColor1, plat::bsSolid};
    canvas.FillRect(rect);
  } else {
    FillGradient(canvas, rect, FColor1, 1, FColor2);
  }
}

void TDesktopPainterImage::BuildCache() {
  const std::int32_t width = plat::GetSystemMetrics(plat::SM_CXSCREEN);
  const std::int32_t height = plat::GetSystemMetrics(plat::SM_CYSCREEN);
  auto bitmap = std::make_unique<plat::TBitmap>(width, height);
  const plat::TRect screen{0, 0, width, height};
  FillBackground(bitmap->Canvas(), screen);
  // The smallest rectangle of the image's proportions that covers the screen, from the screen's
  // top-left corner: whatever lies beyond the screen is cut off at the right or the bottom.
  const plat::TSize size = FImage->GetSize();
  const kr::TRect cover = FillRectAspect(kr::TRect{0, 0, width, height}, kr::TPoint{size.cx, size.cy});
  const plat::TRect target{0, 0, cover.Right - cover.Left, cover.Bottom - cover.Top};
  FImage->Draw(bitmap->Canvas(), target);
  FCache = std::move(bitmap);
  ++FCacheBuilds;
}

void TDesktopPainterImage::Paint(plat::TCanvas& canvas, const plat::TRect& rect) {
  if (!HasImage()) {
    FCache.reset();
    FillBackground(canvas, rect);
    return;
  }
  // The picture is rendered at the screen's size; a screen that changed size renders it again.
  if (FCache && (FCache->Width() != plat::GetSystemMetrics(plat::SM_CXSCREEN) ||
                 FCache->Height() != plat::GetSystemMetrics(plat::SM_CYSCREEN))) {
    FCache.reset();
  }
  if (!FCache) BuildCache();
  const std::int32_t width = std::max(rect.Width(), 0);
  const std::int32_t height = std::max(rect.Height(), 0);
  canvas.BitBlt(rect.Left, rect.Top, width, height, FCache->Canvas(), 0, 0, plat::SRCCOPY);
}

}  // namespace kr
