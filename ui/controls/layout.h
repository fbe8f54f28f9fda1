// The weighted linear layout: places controls and nested layouts inside the content rectangle
// of a host control along one axis (a row or a column) or as a flow of wrapping rows. Stretch
// items share the free main-axis space by their hints as weights (single-precision, rounded
// half to even), clamped to their minimum and maximum sizes; fixed items take their minimum
// size or their hint; on the cross axis items are as large as they may be and centred.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/containers/root_object.h"
#include "platform/gui/types.h"
#include "platform/handle_table.h"

namespace kr {

class TKRCustomPanel;

// Size policies, one per axis, of controls and layouts.
constexpr std::uint8_t spStretch = 0;
constexpr std::uint8_t spMinimum = 1;
constexpr std::uint8_t spHint = 2;

// Measured sizes (a control's preferred size, a layout's) are kept until something they depend
// on changes. A change that concerns one control (its size, policies, layout links) drops its
// measure and every measure above it (TKRCustomPanel::InvalidateMeasure); a change that may
// concern many (content, fonts, visibility, children, frames, options, the design mode) starts a
// new measure epoch, which drops every kept measure at once.
std::uint64_t MeasureEpoch();
void NewMeasureEpoch();

// What the layouts did since the program started: the controls they placed (moved or sized
// to the place they computed), for the benchmarks to follow.
struct TLayoutCounters {
  std::uint64_t Placed = 0;
};
TLayoutCounters& LayoutCounters();

// Orientations.
constexpr std::uint8_t loNone = 0;
constexpr std::uint8_t loHorizontal = 1;
constexpr std::uint8_t loVertical = 2;
constexpr std::uint8_t loFlow = 3;

class TKRLayout : public TObject {
 public:
  // One item: a TKRCustomPanel or a TKRLayout, with its hint pair. The item's kind is told
  // once when it joins (Panel or Nested is set): a layout run asks it of every item many times.
  struct TItem {
    TObject* Item = nullptr;
    std::int32_t HintWidth = 0;
    std::int32_t HintHeight = 0;
    TKRCustomPanel* Panel = nullptr;
    TKRLayout* Nested = nullptr;
    // The place the last recompute found for an item it left where it was, out of the host's
    // view (TKRCustomPanel::GetLayoutView); PlaceInView puts it there when it comes near.
    plat::TRect Pending;
    bool HasPending = false;
    // Placed by a recompute once: an item not yet placed is measured at no place of its own,
    // so it is placed wherever it lies.
    bool Placed = false;
  };

  // Margin 10, spacing 10, bounds (0, 0, 50, 50), visible, orientation 0.
  TKRLayout();
  // Leaves its parent, frees the nested layouts and takes every control item out.
  ~TKRLayout() override;

  // A new layout: updating when asked (BeginUpdate(1)), in the parent (a panel, whose child
  // host hosts it, or a layout), with the orientation. The layout belongs to its parent: a host
  // panel or a parent layout frees it.
  static TKRLayout* CreateFor(TObject* parent, bool beginUpdate, std::uint8_t orientation);
  // A new horizontal layout with margin 0 inside this one.
  TKRLayout* AddSubLayout();

  void AddItem(TObject* item);
  void RemoveItem(TObject* item);
  int ItemCount() const { return static_cast<int>(FItems.size()); }
  // The item to change: its hints may change, so the kept size is dropped.
  TItem& GetItem(int index);
  const TItem& GetItem(int index) const { return FItems.at(static_cast<std::size_t>(index)); }
  int IndexOf(const TObject* item) const;
  // IndexOf that looks at `next` first and leaves there the index after the found item (before
  // it, backward): a walk over the items in the list's order finds each at once.
  int NextIndexOf(const TObject* item, std::size_t& next, bool backward) const;
  // "Компонент не зарегистрирован" for an item that is not in the layout.
  void SetItemIndex(TObject* item, int index);
  void SetIndexInParent(int index);

  TObject* Parent() const { return FParent; }
  void SetParent(TObject* parent);
  std::uint8_t Orientation() const { return FOrientation; }
  void SetOrientation(std::uint8_t value);
  std::int32_t Margin() const { return FMargin; }
  void SetMargin(std::int32_t value);
  std::int32_t Spacing() const { return FSpacing; }
  void SetSpacing(std::int32_t value);
  const plat::TRect& Bounds() const { return FBounds; }
  void SetBounds(const plat::TRect& rect);
  void SetWidth(std::int32_t value);
  void SetHeight(std::int32_t value);
  std::int32_t GetLeft() const { return FBounds.Left; }
  std::int32_t GetTop() const { return FBounds.Top; }
  std::int32_t GetWidth() const;
  std::int32_t GetHeight() const;
  std::uint8_t HorzPolicy() const { return FHorzPolicy; }
  std::uint8_t VertPolicy() const { return FVertPolicy; }
  void SetHorzPolicy(std::uint8_t value);
  void SetVertPolicy(std::uint8_t value);
  bool IsVisible();
  void SetVisible(bool value);
  bool ReverseOrder = false;
  std::function<void(TKRLayout* sender)> OnRealign;

  void BeginUpdate(int n = 1);
  void EndUpdate(int n = 1);
  bool IsUpdating() const { return FUpdateCount > 0; }

  plat::TSize GetPreferredSize();
  // How much narrower the layout may get with its preferred size unchanged (see
  // TKRCustomPanel::WidthSlack): an item narrows by no more than its layout.
  std::int32_t WidthSlack();
  // While on, GetPreferredSize keeps the records it measured and the next Realign places the
  // items by them instead of measuring them again: a host that sizes itself to its layout and
  // then realigns it measures every item once. Turning it off drops what is kept.
  void SetKeepMeasures(bool keep);
  // The first non-layout parent up the chain when it is a window control, else nullptr.
  TKRCustomPanel* GetHostControl() const;
  // Whether the layout lies inside the control: the control hosts it (or a layout around it) or
  // is a parent of that host. Such a control cannot be an item: measuring it would measure the
  // layout again without end.
  bool LiesInside(const TKRCustomPanel* control) const;
  // Recomputes the layout. In a host that tells a view, only the items in or near it are placed;
  // the others keep their places until PlaceInView finds them near the view.
  void Realign();
  // Places the items that the last recompute left out of the view and that meet it now, and
  // the nested layouts' such items; a scrolled host calls it after it moved its content.
  // Answers whether a placed item's preferred size changed with its place.
  bool PlaceInView();
  // Drops the kept size of this layout and the layouts around it; answers the host control of
  // the outermost one (nullptr when none), whose measure depends on it.
  TKRCustomPanel* DropKeptSize();
  // Lowers the kept slack of this layout and the layouts around it to at most `slack` (an item
  // narrowed with its measure kept); answers the host control of the outermost one.
  TKRCustomPanel* LowerKeptSlack(std::int32_t slack);

  // The layout's handle in the process-wide table: a user that may outlive the layout (a panel
  // that leaves it for a while) keeps this rather than the pointer, and reads nil once it is gone.
  std::uint32_t Handle() const { return FHandle.Value(); }

 private:
  struct TMeasure;
  // Tells every control item that the layout re-registered its items.
  void ItemsChanged();
  // Sets FParent with its kind: a recompute climbs and asks the parent often.
  void SetParentLink(TObject* parent, TKRLayout* layout, TKRCustomPanel* host);
  // DropKeptSize, then the host's measure and those above it.
  void MeasureChanged();
  plat::TSize MeasurePreferredSize();
  // Puts a control or a nested layout at its computed place.
  static void PlaceItem(TKRCustomPanel* panel, TKRLayout* nested, const plat::TRect& rect);
  plat::TObjectHandle<TKRLayout> FHandle{this};
  std::vector<TItem> FItems;
  std::uint8_t FOrientation = loNone;
  TObject* FParent = nullptr;
  TKRLayout* FParentLayout = nullptr;  // FParent when it is a layout
  TKRCustomPanel* FParentHost = nullptr;  // FParent when it is a host panel
  std::int32_t FSpacing = 10;
  std::int32_t FMargin = 10;
  std::int32_t FUpdateCount = 0;
  std::int32_t FRepeats = 0;  // runs of Realign again for items that measure otherwise
  plat::TRect FBounds{0, 0, 50, 50};
  std::uint8_t FVertPolicy = spStretch;
  std::uint8_t FHorzPolicy = spStretch;
  bool FVisible = true;
  std::vector<TMeasure> FMeasures;
  // The kept records still describe the shown items.
  bool KeptMeasuresHold() const;
  bool FKeepMeasures = false;
  bool FMeasuresKept = false;  // FKept holds the records of the last GetPreferredSize
  std::vector<TMeasure> FKept;
  // The preferred size of the last GetPreferredSize, while FSizeKept and in its epoch.
  plat::TSize FKeptSize;
  std::int32_t FKeptSlack = 0;
  std::uint64_t FKeptSizeEpoch = 0;
  bool FSizeKept = false;
};

// Where the layout builder (dialogs/layout_builder.h) keeps the layout it adds to and the ones
// saved under it. They are plain pointers, so they live here: a layout's destructor forgets
// itself in them before anything of it goes.
struct TLayoutBuildPlaces {
  TKRLayout* Current = nullptr;
  std::vector<TKRLayout*> Saved;
};
TLayoutBuildPlaces& LayoutBuildPlaces();

}  // namespace kr
