// The picker of composite icons: a square of six regions, the base picture over the whole square
// and five overlays (four corners and the centre) at the places the layers of an image address
// take. A click on a region picks its picture through the image browser, a right click clears it;
// the owner reads the composed picture with GetImage.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ui/controls/panel.h"
#include "ui/images/image.h"

namespace kr {

class TKRImageSelector : public TKRCustomPanel {
 public:
  explicit TKRImageSelector(plat::TComponent* owner = nullptr);
  ~TKRImageSelector() override;

  bool Single() const { return FSingle; }
  void SetSingle(bool value);
  std::int32_t Margin() const { return FMargin; }
  void SetMargin(std::int32_t value);
  const std::vector<std::int32_t>& Stores() const { return FStores; }
  void SetStores(std::vector<std::int32_t> stores) { FStores = std::move(stores); }

  // Spreads the image's parts over the nearest regions; no change event.
  void SetImage(const TKRImage* image);
  // A copy without the empty parts, owned by the caller.
  std::unique_ptr<TKRImage> GetImage() const;
  // The selector's own picture, one part per region.
  TKRImage& Image() const { return *FImage; }

  void ClearRegion(int region);
  void PickRegion(int region);

  int RegionCount() const { return static_cast<int>(FRegions.size()); }
  // The click rectangle in the 1000 x 1000 space.
  const plat::TRect& RegionRect(int region) const;
  // The square, and a region's rectangle in client coordinates.
  plat::TRect SquareRect();
  plat::TRect RegionScreenRect(int region);
  // The last region whose rectangle holds the point; -1 for none.
  int HitTest(plat::TPoint point);
  int HotRegion() const { return FHotRegion; }

  plat::TNotifyEvent OnChange;

  void PaintFrame(plat::TCanvas& canvas) override;
  void WndProc(plat::TMessage& message) override;

 protected:
  void MouseMove(plat::TShiftState shift, int x, int y) override;
  void MouseUp(plat::TMouseButton button, plat::TShiftState shift, int x, int y) override;

 private:
  void BuildRegions();
  void SetHotRegion(int region);
  void Changed();

  std::unique_ptr<TKRImage> FImage;
  std::vector<plat::TRect> FRegions;
  int FHotRegion = -1;
  std::int32_t FMargin = 5;
  bool FSingle = false;
  std::vector<std::int32_t> FStores{3, 4};
};

}  // namespace kr
