// The companions of report pages: the mover that carries one interactive move or resize of the
// selected items, the rubber band of an area selection, and the expander the report layout uses
// to record how a band of growing children stretches an item when a page is printed.
#pragma once

#include <cstdint>
#include <limits>

#include "foundation/containers/record_array.h"
#include "platform/gui/canvas.h"

namespace kr {

class TKRReportItem;
class TKRReportPageCustom;

// One selected item during a move: its rectangle at the start and as moved, both in page units
// relative to the sheet.
struct TMoverRecord {
  TKRReportItem* Item;
  std::int32_t StartLeft, StartTop, StartRight, StartBottom;
  std::int32_t Left, Top, Right, Bottom;
  plat::TRect StartRect() const { return {StartLeft, StartTop, StartRight, StartBottom}; }
  plat::TRect NewRect() const { return {Left, Top, Right, Bottom}; }
};

// The side mask of a move (all four sides travel together).
constexpr std::uint8_t kMoverMoveSides = 15;

class TKRReportMover : public TCustomRecordArray {
 public:
  TKRReportMover();

  plat::TPoint StartPoint{0, 0};
  plat::TPoint CurrentPoint{0, 0};
  std::uint8_t Sides = 0;
  double Zoom = 1.0;
  std::int32_t GridStep = 1;
  plat::TPoint Origin{0, 0};
  double UnitScaleX = 0;
  double UnitScaleY = 0;

  // Appends the item with its absolute rectangle as both its starting and its new rectangle.
  void AddItem(TKRReportItem* item);
  void Start(plat::TPoint point);
  void MoveTo(plat::TPoint point);
  // The union of all new rectangles; an empty rectangle without records.
  plat::TRect GetBounds() const;
  TMoverRecord& Record(int index) const {
    return *static_cast<TMoverRecord*>(GetRecord(index));
  }
  // Turns the mouse travel into the new rectangles.
  void Recalculate();
};

// The rubber band: an exclusive-or focus rectangle on the page's client canvas between the
// point where the drag started and the current one.
class TReportSelector : public TObject {
 public:
  TReportSelector(TKRReportPageCustom* page, plat::TPoint point);
  ~TReportSelector() override;

  TKRReportPageCustom* Page;
  plat::TPoint CurrentPoint;
  plat::TPoint StartPoint;

  plat::TRect GetRect() const;
  // Draws the band; a second drawing erases it.
  void Draw();
  void MoveTo(plat::TPoint point);
  void SetRect(const plat::TRect& rect);
};

// The growth bookkeeping of one report item (or page) while the reports lay it out.
class TExpander : public TObject {
 public:
  static constexpr std::int32_t kNone = std::numeric_limits<std::int32_t>::max();

  explicit TExpander(TObject* owner) : Owner(owner) {}

  std::int32_t BandBottom = kNone;
  std::int32_t BandTop = kNone;
  std::int32_t GrownTop = kNone;
  std::int32_t GrownBottom = kNone;
  TObject* Owner;
  std::int32_t RestHeight = 0;
  std::int32_t PlacedHeight = 0;
  std::uint8_t Continued = 0;
  std::uint8_t BandChanged = 0;

  void SetBandTop(std::int32_t value);
  void SetBandBottom(std::int32_t value);
  void ExtendBandUp(std::int32_t value);
  void ExtendBandDown(std::int32_t value);
  void RaiseGrownBottom(std::int32_t value);
  void SetContinuation(std::int32_t placed, std::int32_t rest);
  std::int32_t GetGrownHeight() const;
  bool HasGrowth() const { return GrownTop < GrownBottom; }
  // The owner item's bounds; a page's expander raises.
  plat::TRect GetOwnerBounds() const;
  // The expander of the owner's parent item or page; nullptr when the owner is no item.
  TExpander* GetParentExpander() const;
  bool CrossesParentBand() const;
  bool BelowParentBand() const;
  std::int32_t GetHeightBeyondBand() const;
  plat::TRect GrowRect(const plat::TRect& rect) const;
  // The owner's bounds after its own band and its parent's band are taken out or moved.
  void GetShiftedBounds(plat::TRect& rect) const;
  // The band's height after the growing children's content is laid in.
  void Recompute();
};

}  // namespace kr
