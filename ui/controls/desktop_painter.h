// Desktop painters: the background of the desktop on which the forms lie. A painter holds the
// background settings, paints them into a rectangle, saves and loads them as a keyed record and
// announces every change through its signal so that the desktop repaints.
//
// Stored form of the image painter (keyed record, sorted form):
//   "Color1"  INT   the top colour of the gradient
//   "Color2"  INT   the bottom colour of the gradient
//   "Image"   image cell (kind 13), written only when there is an image
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/containers/signals.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/canvas.h"
#include "platform/handle_table.h"
#include "ui/images/image.h"

namespace kr {

class TDesktopPainterCustom : public TObject {
 public:
  TDesktopPainterCustom();
  ~TDesktopPainterCustom() override;
  TDesktopPainterCustom(const TDesktopPainterCustom&) = delete;
  TDesktopPainterCustom& operator=(const TDesktopPainterCustom&) = delete;

  // Emitted with no parameter on every change of the settings.
  TSignal& ChangeSignal() { return *FChangeSignal; }
  // The painter's handle in the process-wide table: a user that may outlive the painter keeps
  // this rather than the pointer, and reads nil once the painter is gone.
  std::uint32_t Handle() const { return FHandle.Value(); }

  // Emits the change signal.
  virtual void Changed();
  virtual void SaveToMaker(TObjMaker& maker) = 0;
  virtual void LoadFromMaker(TObjMaker& maker) = 0;
  // The base copies nothing.
  virtual void Assign(const TDesktopPainterCustom* source) {}
  virtual void Paint(plat::TCanvas& canvas, const plat::TRect& rect) = 0;

  // The settings as a new packed cell tree (owned by the caller).
  TCellHolder SaveToCell();
  // Reads the settings from a cell tree that stays the caller's; nil reads nothing; a cell that
  // is not a sound cell tree raises "Повреждено дерево ячеек: ...".
  void LoadFromCell(PConstCell cell);

 private:
  plat::TObjectHandle<TDesktopPainterCustom> FHandle{this};
  std::unique_ptr<TSignal> FChangeSignal;
};

// Two colours as a vertical gradient, optionally covered by an image. With an image, the
// gradient and the image are rendered once per change at the size of the screen, and painting
// is a single copy of that picture's top-left part.
class TDesktopPainterImage : public TDesktopPainterCustom {
 public:
  static constexpr plat::TColor kDefaultColor1 = 0x825500;
  static constexpr plat::TColor kDefaultColor2 = 0xA88A54;
  // The image placement: every painter covers the screen with its image.
  static constexpr std::uint8_t kPlacementCover = 2;

  TDesktopPainterImage();
  ~TDesktopPainterImage() override;

  plat::TColor Color1() const { return FColor1; }
  plat::TColor Color2() const { return FColor2; }
  // Nothing when unchanged, else stored and announced.
  void SetColor1(plat::TColor value);
  void SetColor2(plat::TColor value);
  TKRImage* Image() const { return FImage.get(); }
  // Frees the old image, takes the new one (nil: none) and always announces.
  void SetImage(std::unique_ptr<TKRImage> image);
  std::uint8_t ImagePlacement() const { return FImagePlacement; }

  // The rendered screen-sized picture (nullptr until a paint with an image builds it, and after
  // every change) and how many times it has been rendered.
  const plat::TBitmap* CachedBitmap() const { return FCache.get(); }
  std::int32_t CacheBuilds() const { return FCacheBuilds; }

  // Drops the rendered picture, then announces (a handler that paints at once sees the change).
  void Changed() override;
  void SaveToMaker(TObjMaker& maker) override;
  // Colours present in the record replace the current ones; the image is replaced by the
  // record's (none when absent). Announces nothing.
  void LoadFromMaker(TObjMaker& maker) override;
  // From another image painter: its colours and a copy of its image, through the setters.
  void Assign(const TDesktopPainterCustom* source) override;
  void Paint(plat::TCanvas& canvas, const plat::TRect& rect) override;

 private:
  bool HasImage() const;
  // The gradient (or the solid colour when both are equal) over the rectangle.
  void FillBackground(plat::TCanvas& canvas, const plat::TRect& rect) const;
  void BuildCache();

  std::unique_ptr<TKRImage> FImage;
  std::unique_ptr<plat::TBitmap> FCache;
  plat::TColor FColor1 = kDefaultColor1;
  plat::TColor FColor2 = kDefaultColor2;
  std::uint8_t FImagePlacement = kPlacementCover;
  std::int32_t FCacheBuilds = 0;
};

}  // namespace kr
