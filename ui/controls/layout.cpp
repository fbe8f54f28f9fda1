#include "ui/controls/layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/base/errors.h"
#include "foundation/containers/class_list.h"
#include "ui/controls/containers.h"
#include "ui/controls/panel.h"

namespace kr {

namespace {

constexpr std::int32_t kMaxSize = std::numeric_limits<std::int32_t>::max();

// One shown item as a recompute sees it: measured sizes, policies, and the solver's working
// weight, final main-axis size and rectangle.
struct TMeasureRec {
  TObject* Item = nullptr;
  TKRCustomPanel* Panel = nullptr;
  TKRLayout* Nested = nullptr;
  plat::TRect Rect;
  std::int32_t MinWidth = 0;
  std::int32_t MinHeight = 0;
  std::int32_t MaxWidth = 0;
  std::int32_t MaxHeight = 0;
  std::int32_t HintWidth = 0;
  std::int32_t HintHeight = 0;
  std::uint8_t HorzPolicy = spStretch;
  std::uint8_t VertPolicy = spStretch;
  float Weight = 0;  // the share on the main axis, later the size in pixels
  std::int32_t Size = 0;
  bool Fixed = false;  // the main-axis size no longer scales

  std::int32_t MainMin(bool horz) const { return horz ? MinWidth : MinHeight; }
  std::int32_t MainMax(bool horz) const { return horz ? MaxWidth : MaxHeight; }
  std::int32_t CrossMin(bool horz) const { return horz ? MinHeight : MinWidth; }
  std::int32_t CrossMax(bool horz) const { return horz ? MaxHeight : MaxWidth; }
};

std::int32_t Clamp32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), kMaxSize));
}

plat::TRect RectOf(std::int64_t left, std::int64_t top, std::int64_t width, std::int64_t height) {
  return {Clamp32(left), Clamp32(top), Clamp32(left + width), Clamp32(top + height)};
}

TKRCustomPanel* AsPanel(TObject* item) { return dynamic_cast<TKRCustomPanel*>(item); }
TKRLayout* AsLayout(TObject* item) { return dynamic_cast<TKRLayout*>(item); }

// The item takes part in a recompute: a control on a parent that is not going away and is
// visible or being shown, or a visible nested layout.
bool IsShownItem(const TKRLayout::TItem& item) {
  if (TKRCustomPanel* panel = item.Panel) {
    return panel->Parent() && !panel->IsDestroying() &&
           (panel->Visible() || (panel->State() & psShowing) != 0);
  }
  if (TKRLayout* layout = item.Nested) return layout->IsVisible();
  return false;
}

// A layout arranges only inside a host that is on a window (a child, or a window of the screen
// of its own such as a popup) and is not going away.
bool HasRoom(const TKRCustomPanel* host) {
  return host && (host->Parent() || host->IsTopLevel()) && host->HandleAllocated() &&
         !host->IsDestroying();
}

void MeasureItem(TMeasureRec& rec, const TKRLayout::TItem& item) {
  rec.Item = item.Item;
  rec.Panel = item.Panel;
  rec.Nested = item.Nested;
  if (TKRCustomPanel* panel = item.Panel) {
    rec.Rect = panel->BoundsRect();
    const plat::TSize min = panel->GetPreferredSize();
    const plat::TSize max = panel->GetMaxSizeLimited();
    rec.MinWidth = min.cx;
    rec.MinHeight = min.cy;
    rec.MaxWidth = max.cx;
    rec.MaxHeight = max.cy;
    rec.HorzPolicy = panel->HorzPolicy();
    rec.VertPolicy = panel->VertPolicy();
  } else if (TKRLayout* layout = item.Nested) {
    rec.Rect = layout->Bounds();
    const plat::TSize min = layout->GetPreferredSize();
    rec.MinWidth = min.cx;
    rec.MinHeight = min.cy;
    rec.MaxWidth = kMaxSize;
    rec.MaxHeight = kMaxSize;
    rec.HorzPolicy = layout->HorzPolicy();
    rec.VertPolicy = layout->VertPolicy();
  }
  rec.HintWidth = item.HintWidth;
  rec.HintHeight = item.HintHeight;
  if (rec.HorzPolicy == spHint) rec.MinWidth = rec.MaxWidth = rec.HintWidth;
  if (rec.VertPolicy == spHint) rec.MinHeight = rec.MaxHeight = rec.HintHeight;
}

// A row (horz) or a column: stretch records share the free main-axis space by their weights,
// clamped to their limits; the pixels lost to rounding go back one by one from the last record;
// on the cross axis every record is as large as it may be and centred.
template <class TList>
void SolveLinear(TList& recs, bool horz, const plat::TRect& bounds, std::int32_t margin,
                 std::int32_t spacing) {
  const std::int64_t count = static_cast<std::int64_t>(recs.size());
  const std::int64_t gaps = std::max<std::int64_t>(0, (count - 1) * spacing);
  const std::int64_t mainSize = std::max(0, horz ? bounds.Width() : bounds.Height());
  const std::int64_t crossSize = std::max(0, horz ? bounds.Height() : bounds.Width());
  const std::int64_t avail = mainSize - 2 * std::int64_t{margin} - gaps;
  const std::int64_t availCross = crossSize - 2 * std::int64_t{margin};

  for (TMeasureRec& r : recs) {
    r.Weight = static_cast<float>(horz ? r.HintWidth : r.HintHeight);
    const std::uint8_t mainPolicy = horz ? r.HorzPolicy : r.VertPolicy;
    r.Fixed = mainPolicy == spMinimum || mainPolicy == spHint;
    if (r.HorzPolicy == spMinimum) {
      r.MaxWidth = r.HintWidth = r.MinWidth;
      if (horz) r.Weight = static_cast<float>(r.MinWidth);
    } else if (r.HorzPolicy == spHint) {
      r.MinWidth = r.MaxWidth = r.HintWidth;
      if (horz) r.Weight = static_cast<float>(r.HintWidth);
    }
    if (r.VertPolicy == spMinimum) {
      r.MaxHeight = r.HintHeight = r.MinHeight;
      if (!horz) r.Weight = static_cast<float>(r.MinHeight);
    } else if (r.VertPolicy == spHint) {
      r.MinHeight = r.MaxHeight = r.HintHeight;
      if (!horz) r.Weight = static_cast<float>(r.HintHeight);
    }
  }
  if (recs.empty()) return;

  // Each round either fixes a record at a limit or scales the free ones to fill the space, after
  // which the next round stops; the cap only ends rounds that single precision cannot settle.
  const std::size_t maxRounds = recs.size() + 8;
  bool filled = false;
  for (std::size_t round = 0;; ++round) {
    std::int64_t fixedTotal = 0;
    float freeWeight = 0.0f;
    bool allFixed = true;
    for (const TMeasureRec& r : recs) {
      if (r.Fixed) {
        fixedTotal += NearestEven(r.Weight);
      } else {
        freeWeight += r.Weight;
        if (r.Weight > 0.0f) allFixed = false;
      }
    }
    if (allFixed) {
      // Stretch records without weight share nothing, but never go below their minimum.
      for (TMeasureRec& r : recs) {
        if (!r.Fixed && r.Weight < static_cast<float>(r.MainMin(horz))) {
          r.Weight = static_cast<float>(r.MainMin(horz));
        }
      }
      break;
    }
    if (std::fabs(static_cast<double>(fixedTotal) + freeWeight - static_cast<double>(avail)) <
            1.0 ||
        round == maxRounds) {
      filled = true;
      break;
    }
    const float scale =
        freeWeight > 0.0f
            ? static_cast<float>(static_cast<double>(avail - fixedTotal) / freeWeight)
            : 0.0f;
    for (TMeasureRec& r : recs) {
      if (r.Fixed) continue;
      float s = r.Weight * scale;
      if (static_cast<double>(r.MainMin(horz)) > s) {
        s = static_cast<float>(r.MainMin(horz));
        r.Fixed = true;
      }
      if (static_cast<double>(r.MainMax(horz)) < s) {
        s = static_cast<float>(r.MainMax(horz));
        r.Fixed = true;
      }
      r.Weight = s;
    }
  }

  std::int64_t total = 0;
  for (TMeasureRec& r : recs) {
    r.Size = Clamp32(NearestEven(r.Weight));
    total += r.Size;
  }
  if (filled) {
    std::int64_t leftover = avail - total;
    bool changed = true;
    while (leftover != 0 && changed) {
      changed = false;
      for (auto it = recs.rbegin(); it != recs.rend() && leftover != 0; ++it) {
        TMeasureRec& r = *it;
        if (leftover > 0 && r.Size < r.MainMax(horz)) {
          ++r.Size;
          --leftover;
          changed = true;
        } else if (leftover < 0 && r.Size > r.MainMin(horz)) {
          --r.Size;
          ++leftover;
          changed = true;
        }
      }
    }
  }

  std::int64_t pos = std::int64_t{horz ? bounds.Left : bounds.Top} + margin;
  const std::int64_t crossStart = std::int64_t{horz ? bounds.Top : bounds.Left} + margin;
  for (TMeasureRec& r : recs) {
    const std::int64_t c = std::min<std::int64_t>(r.CrossMax(horz), availCross);
    const std::int64_t cross = crossStart + (availCross - c) / 2;
    r.Rect = horz ? RectOf(pos, cross, r.Size, c) : RectOf(cross, pos, c, r.Size);
    pos += std::int64_t{r.Size} + spacing;
  }
}

// Wrapping rows of records at their minimum sizes, each record centred in its row's height.
template <class TList>
void PlaceFlow(TList& recs, const plat::TRect& bounds, std::int32_t margin, std::int32_t spacing) {
  const std::int64_t availRow = std::int64_t{std::max(0, bounds.Width())} - 2 * std::int64_t{margin};
  const std::int64_t left = std::int64_t{bounds.Left} + margin;
  std::int64_t y = std::int64_t{bounds.Top} + margin;
  std::int64_t rowWidth = 0;
  std::int64_t gap = 0;
  std::int64_t rowHeight = 0;
  std::size_t rowStart = 0;
  auto placeRow = [&](std::size_t end) {
    std::int64_t x = left;
    for (std::size_t i = rowStart; i < end; ++i) {
      TMeasureRec& r = recs[i];
      r.Rect = RectOf(x, y + (rowHeight - r.MinHeight) / 2, r.MinWidth, r.MinHeight);
      x += std::int64_t{std::max(0, r.MinWidth)} + spacing;
    }
  };
  for (std::size_t i = 0; i < recs.size(); ++i) {
    const TMeasureRec& r = recs[i];
    const std::int64_t need = r.MinWidth + gap;
    if (rowWidth + need > availRow) {
      placeRow(i);
      y += spacing + rowHeight;
      rowWidth = need;
      gap = 0;
      rowHeight = 0;
      rowStart = i;
    } else {
      rowWidth += need;
      gap = spacing;
    }
    rowHeight = std::max<std::int64_t>(rowHeight, r.MinHeight);
  }
  placeRow(recs.size());
}

}  // namespace

struct TKRLayout::TMeasure : TMeasureRec {};

namespace {
std::uint64_t gMeasureEpoch = 1;

bool Meets(const plat::TRect& a, const plat::TRect& b) {
  return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

// An item left at its old size out of view measures what it would measure at its new one: the
// same size, or the same height and a width within its slack.
bool KeepsItsMeasure(TKRCustomPanel* panel, TKRLayout* nested, const plat::TRect& now,
                     const plat::TRect& to) {
  if (now.Width() == to.Width() && now.Height() == to.Height()) return true;
  if (now.Height() != to.Height()) return false;
  const std::int32_t slack = panel ? panel->WidthSlack() : nested->WidthSlack();
  return slack > 0 && std::int64_t{now.Width()} - to.Width() <= slack;
}
}  // namespace

std::uint64_t MeasureEpoch() { return gMeasureEpoch; }
void NewMeasureEpoch() { ++gMeasureEpoch; }

TLayoutCounters& LayoutCounters() {
  static TLayoutCounters counters;
  return counters;
}

TKRLayout::TItem& TKRLayout::GetItem(int index) {
  TItem& item = FItems.at(static_cast<std::size_t>(index));
  MeasureChanged();
  return item;
}

std::int32_t TKRLayout::WidthSlack() {
  GetPreferredSize();
  return FKeptSlack;
}

TKRCustomPanel* TKRLayout::DropKeptSize() {
  TKRLayout* up = this;
  for (;;) {
    up->FSizeKept = false;
    if (!up->FParentLayout) break;
    up = up->FParentLayout;
  }
  return up->FParentHost;
}

TKRCustomPanel* TKRLayout::LowerKeptSlack(std::int32_t slack) {
  TKRLayout* up = this;
  for (;;) {
    up->FKeptSlack = std::min(up->FKeptSlack, slack);
    if (!up->FParentLayout) break;
    up = up->FParentLayout;
  }
  return up->FParentHost;
}

void TKRLayout::MeasureChanged() {
  if (TKRCustomPanel* host = DropKeptSize()) host->InvalidateMeasure();
}

TLayoutBuildPlaces& LayoutBuildPlaces() {
  static auto* places = new TLayoutBuildPlaces();  // lives until the process ends
  return *places;
}

TKRLayout::TKRLayout() = default;

TKRLayout::~TKRLayout() {
  // Gone for the holders of its handle from the start of its destruction.
  FHandle.Reset();
  // A layout freed with its host (a dialog freed after its constructor left its content
  // current) is forgotten: building on raises "no current layout" instead of touching freed
  // memory, and a pop that would bring it back brings back none.
  TLayoutBuildPlaces& places = LayoutBuildPlaces();
  if (places.Current == this) places.Current = nullptr;
  for (TKRLayout*& saved : places.Saved) {
    if (saved == this) saved = nullptr;
  }
  OnRealign = nullptr;
  // Leaving the parent may run the parent's recompute; nothing of it may escape a destructor.
  try {
    SetParent(nullptr);
  } catch (...) {
  }
  FUpdateCount = std::numeric_limits<std::int32_t>::max() / 2;  // no recomputes from here on
  std::vector<TItem> items;
  items.swap(FItems);
  for (const TItem& item : items) {
    if (TKRLayout* nested = item.Nested) {
      nested->SetParentLink(nullptr, nullptr, nullptr);
      delete nested;
    } else if (TKRCustomPanel* panel = item.Panel) {
      if (panel->Layout() != this) continue;
      try {
        panel->SetLayout(nullptr);
      } catch (...) {
      }
    }
  }
}

TKRLayout* TKRLayout::CreateFor(TObject* parent, bool beginUpdate, std::uint8_t orientation) {
  auto owned = std::make_unique<TKRLayout>();
  TKRLayout* layout = owned.get();
  if (beginUpdate) layout->BeginUpdate(1);
  layout->SetParent(parent);
  // From here on the parent owns it.
  if (layout->FParent) owned.release();
  layout->SetOrientation(orientation);
  owned.release();
  return layout;
}

TKRLayout* TKRLayout::AddSubLayout() {
  TKRLayout* layout = CreateFor(this, false, loHorizontal);
  layout->SetMargin(0);
  return layout;
}

void TKRLayout::AddItem(TObject* item) {
  FMeasuresKept = false;
  MeasureChanged();
  TKRCustomPanel* panel = AsPanel(item);
  TKRLayout* nested = AsLayout(item);
  if (!panel && !nested) RaiseInvalidCast();
  if (IndexOf(item) >= 0) return;
  // A nested layout joins through its parent link, which adds it here in turn.
  if (nested && nested->FParent != this) {
    nested->SetParent(this);
    return;
  }
  // So does a control through its layout link, which it must keep to leave the layout when it
  // is freed.
  if (panel && panel->Layout() != this) {
    panel->SetLayout(this);
    return;
  }
  if (panel) {
    FItems.push_back({item, panel->Width(), panel->Height(), panel, nullptr});
  } else {
    FItems.push_back({item, nested->GetWidth(), nested->GetHeight(), nullptr, nested});
  }
  if (HasRoom(GetHostControl())) {
    const plat::TSize preferred = GetPreferredSize();
    FBounds.Right = std::max(FBounds.Right, Clamp32(std::int64_t{FBounds.Left} + preferred.cx));
    FBounds.Bottom = std::max(FBounds.Bottom, Clamp32(std::int64_t{FBounds.Top} + preferred.cy));
    Realign();
  }
  ItemsChanged();
}

void TKRLayout::RemoveItem(TObject* item) {
  // A nested layout leaves through its parent link, which removes it here in turn.
  if (auto* nested = AsLayout(item); nested && nested->FParent == this) {
    nested->SetParent(nullptr);
    return;
  }
  if (auto* panel = AsPanel(item); panel && panel->Layout() == this) {
    panel->SetLayout(nullptr);
    return;
  }
  const int index = IndexOf(item);
  if (index >= 0) FItems.erase(FItems.begin() + index);
  MeasureChanged();
  ItemsChanged();
  Realign();
}

int TKRLayout::IndexOf(const TObject* item) const {
  for (std::size_t i = 0; i < FItems.size(); ++i) {
    if (FItems[i].Item == item) return static_cast<int>(i);
  }
  return -1;
}

int TKRLayout::NextIndexOf(const TObject* item, std::size_t& next, bool backward) const {
  const int index = next < FItems.size() && FItems[next].Item == item ? static_cast<int>(next)
                                                                       : IndexOf(item);
  // Past the first item going backward: no guess (the size is never an index).
  if (index < 0) return index;
  const auto at = static_cast<std::size_t>(index);
  next = backward ? (at > 0 ? at - 1 : FItems.size()) : at + 1;
  return index;
}

void TKRLayout::SetItemIndex(TObject* item, int index) {
  const int from = IndexOf(item);
  if (from < 0) RaiseError("Компонент не зарегистрирован");
  const int to = std::clamp(index, 0, ItemCount() - 1);
  const TItem moved = FItems[static_cast<std::size_t>(from)];
  FItems.erase(FItems.begin() + from);
  FItems.insert(FItems.begin() + to, moved);
  MeasureChanged();
  ItemsChanged();
  Realign();
}

void TKRLayout::SetIndexInParent(int index) {
  TKRLayout* parent = AsLayout(FParent);
  if (!parent) RaiseInvalidCast();
  parent->SetItemIndex(this, index);
}

bool TKRLayout::LiesInside(const TKRCustomPanel* control) const {
  const TKRLayout* top = this;
  while (top->FParentLayout) top = top->FParentLayout;
  for (const plat::TWinControl* up = top->FParentHost; up; up = up->Parent())
    if (up == control) return true;
  return false;
}

void TKRLayout::SetParent(TObject* parent) {
  TKRLayout* newLayout = nullptr;
  TKRCustomPanel* newHost = nullptr;
  if (parent) {
    if (auto* panel = AsPanel(parent)) {
      newHost = panel->GetChildHost();
      parent = newHost;
    } else if ((newLayout = AsLayout(parent)) == nullptr) {
      RaiseInvalidCast();
    }
  }
  if (parent == FParent) return;
  for (TKRLayout* up = newLayout; up; up = AsLayout(up->FParent)) {
    if (up == this) RaiseError("Layout не может быть вложен сам в себя");
  }
  // The new host refuses before anything changes when it already hosts another layout.
  if (newHost) newHost->SetOwnLayout(this);

  TObject* old = FParent;
  MeasureChanged();
  SetParentLink(nullptr, nullptr, nullptr);
  if (auto* oldLayout = AsLayout(old)) {
    oldLayout->RemoveItem(this);
    FUpdateCount = std::max(0, FUpdateCount - oldLayout->FUpdateCount);
  } else if (auto* oldHost = AsPanel(old); oldHost && oldHost->OwnLayout() == this) {
    oldHost->SetOwnLayout(nullptr);
  }
  SetParentLink(parent, newLayout, newHost);
  MeasureChanged();
  if (newLayout) {
    FUpdateCount += newLayout->FUpdateCount;
    newLayout->AddItem(this);
  }
  Realign();
}

void TKRLayout::SetOrientation(std::uint8_t value) {
  if (value == FOrientation) return;
  FOrientation = value;
  MeasureChanged();
  ItemsChanged();
  Realign();
}

void TKRLayout::SetMargin(std::int32_t value) {
  if (value == FMargin) return;
  FMargin = value;
  MeasureChanged();
  Realign();
}

void TKRLayout::SetSpacing(std::int32_t value) {
  if (value == FSpacing) return;
  FSpacing = value;
  MeasureChanged();
  Realign();
}

void TKRLayout::SetBounds(const plat::TRect& rect) {
  // A flow's preferred height follows its width.
  if (FOrientation == loFlow && rect.Width() != FBounds.Width()) MeasureChanged();
  FBounds = rect;
  Realign();
}

void TKRLayout::SetWidth(std::int32_t value) {
  if (auto* parent = AsLayout(FParent)) {
    // The parent takes the new hint at its next recompute.
    const int index = parent->IndexOf(this);
    if (index >= 0) parent->FItems[static_cast<std::size_t>(index)].HintWidth = value;
    MeasureChanged();
    Realign();
    return;
  }
  if (value == GetWidth()) return;
  FBounds.Right = Clamp32(std::int64_t{FBounds.Left} + value);
  Realign();
}

void TKRLayout::SetHeight(std::int32_t value) {
  if (auto* parent = AsLayout(FParent)) {
    const int index = parent->IndexOf(this);
    if (index >= 0) parent->FItems[static_cast<std::size_t>(index)].HintHeight = value;
    MeasureChanged();
    Realign();
    return;
  }
  if (value == GetHeight()) return;
  FBounds.Bottom = Clamp32(std::int64_t{FBounds.Top} + value);
  Realign();
}

std::int32_t TKRLayout::GetWidth() const { return std::max(0, FBounds.Width()); }

std::int32_t TKRLayout::GetHeight() const { return std::max(0, FBounds.Height()); }

void TKRLayout::SetHorzPolicy(std::uint8_t value) {
  if (value == FHorzPolicy) return;
  FHorzPolicy = value;
  MeasureChanged();
  Realign();
}

void TKRLayout::SetVertPolicy(std::uint8_t value) {
  if (value == FVertPolicy) return;
  FVertPolicy = value;
  MeasureChanged();
  Realign();
}

bool TKRLayout::IsVisible() {
  if (FItems.empty()) return FVisible;
  bool visible = false;
  for (const TItem& item : FItems) {
    if (item.Panel) {
      visible = item.Panel->Visible();
    } else if (item.Nested) {
      visible = item.Nested->IsVisible();
    }
    if (visible) break;
  }
  FVisible = visible;
  return visible;
}

void TKRLayout::SetVisible(bool value) {
  if (value == IsVisible()) return;
  FVisible = value;
  NewMeasureEpoch();
  if (FItems.empty()) {
    Realign();
  } else {
    BeginUpdate(1);
    try {
      std::vector<TObject*> items;
      for (const TItem& item : FItems) items.push_back(item.Item);
      for (TObject* item : items) {
        if (auto* panel = AsPanel(item)) {
          panel->SetLayoutVisible(value);
        } else if (auto* nested = AsLayout(item)) {
          nested->SetVisible(value);
        }
      }
    } catch (...) {
      EndUpdate(1);
      throw;
    }
    EndUpdate(1);  // recomputes unless an outer update is open
  }
  // The parent closes or opens the gap this layout leaves.
  if (auto* parent = AsLayout(FParent)) parent->Realign();
}

void TKRLayout::BeginUpdate(int n) {
  FUpdateCount += n;
  for (const TItem& item : FItems) {
    if (item.Nested) item.Nested->BeginUpdate(1);
  }
}

void TKRLayout::EndUpdate(int n) {
  if (FUpdateCount == 0) return;
  std::vector<TKRLayout*> nestedLayouts;
  for (const TItem& item : FItems) {
    if (item.Nested) nestedLayouts.push_back(item.Nested);
  }
  for (TKRLayout* nested : nestedLayouts) nested->EndUpdate(1);
  FUpdateCount = std::max(0, FUpdateCount - n);
  if (FUpdateCount == 0) Realign();
}

bool TKRLayout::KeptMeasuresHold() const {
  // The same shown items in the same order, each where it was when it was measured: an item
  // moved, resized, shown or hidden since (by a handler of the host's resizing) is measured
  // again.
  std::size_t next = 0;
  for (const TItem& item : FItems) {
    if (!IsShownItem(item)) continue;
    if (next >= FKept.size()) return false;
    const TMeasure& rec = FKept[next++];
    if (rec.Item != item.Item) return false;
    const plat::TRect now = item.Panel ? item.Panel->BoundsRect() : item.Nested->Bounds();
    if (rec.Rect != now) return false;
  }
  return next == FKept.size();
}

void TKRLayout::SetKeepMeasures(bool keep) {
  FKeepMeasures = keep;
  FMeasuresKept = false;
  FKept.clear();
}

plat::TSize TKRLayout::GetPreferredSize() {
  // A flow's size follows its width; the others are kept until something they depend on
  // changes. A host that keeps the records measures them again: its items' own measures are
  // kept, so that costs little.
  const bool keepable = FOrientation != loFlow && !FKeepMeasures;
  if (keepable && FSizeKept && FKeptSizeEpoch == gMeasureEpoch) return FKeptSize;
  const plat::TSize size = MeasurePreferredSize();
  std::int32_t slack = 0;
  if (FOrientation == loHorizontal || FOrientation == loVertical) {
    slack = kMaxSize;
    for (const TItem& item : FItems) {
      if (!IsShownItem(item)) continue;
      slack = std::min(slack, item.Panel ? item.Panel->WidthSlack() : item.Nested->WidthSlack());
    }
  }
  FKeptSlack = slack;
  if (keepable) {
    FKeptSize = size;
    FKeptSizeEpoch = gMeasureEpoch;
    FSizeKept = true;
  }
  return size;
}

plat::TSize TKRLayout::MeasurePreferredSize() {
  const std::int64_t margin2 = 2 * std::int64_t{FMargin};
  TMeasure rec;
  if (FKeepMeasures) {
    FKept.clear();
    FMeasuresKept = true;
  }
  // Every shown item measured, in the list's order; kept when asked.
  const auto measure = [&](const TItem& item) {
    if (!IsShownItem(item)) return false;
    MeasureItem(rec, item);
    if (FKeepMeasures) FKept.push_back(rec);
    return true;
  };
  if (FOrientation == loHorizontal || FOrientation == loVertical) {
    const bool horz = FOrientation == loHorizontal;
    std::int64_t main = margin2;
    std::int64_t cross = 0;
    bool any = false;
    for (const TItem& item : FItems) {
      if (!measure(item)) continue;
      main += std::int64_t{rec.MainMin(horz)} + FSpacing;
      cross = std::max<std::int64_t>(cross, rec.CrossMin(horz));
      any = true;
    }
    if (any) main -= FSpacing;
    cross += margin2;
    return horz ? plat::TSize{Clamp32(main), Clamp32(cross)}
                : plat::TSize{Clamp32(cross), Clamp32(main)};
  }
  if (FOrientation == loFlow) {
    const std::int64_t availRow = std::int64_t{GetWidth()} - margin2;
    std::int64_t rowWidth = 0;
    std::int64_t gap = 0;
    std::int64_t rowHeight = 0;
    std::int64_t rowGap = 0;
    std::int64_t total = 0;
    std::int64_t widest = 0;
    for (const TItem& item : FItems) {
      if (!measure(item)) continue;
      widest = std::max<std::int64_t>(widest, rec.MinWidth);
      const std::int64_t need = rec.MinWidth + gap;
      if (rowWidth + need > availRow) {
        rowWidth = need;
        gap = 0;
        total += rowHeight + rowGap;
        rowGap = FSpacing;
        rowHeight = 0;
      } else {
        rowWidth += need;
        gap = FSpacing;
      }
      rowHeight = std::max<std::int64_t>(rowHeight, rec.MinHeight);
    }
    total += rowHeight + rowGap;
    return {Clamp32(widest + margin2), Clamp32(total + margin2)};
  }
  return {0, 0};
}

void TKRLayout::SetParentLink(TObject* parent, TKRLayout* layout, TKRCustomPanel* host) {
  FParent = parent;
  FParentLayout = layout;
  FParentHost = host;
}

TKRCustomPanel* TKRLayout::GetHostControl() const {
  const TKRLayout* up = this;
  while (up->FParentLayout) up = up->FParentLayout;
  return up->FParentHost;
}

void TKRLayout::Realign() {
  if (FUpdateCount > 0) return;
  if (FParentLayout && FParentLayout->IsUpdating()) return;
  if (!HasRoom(GetHostControl())) return;
  if (FParentHost) FBounds = FParentHost->GetContentRect();
  if (OnRealign) {
    // The handler may change the items: what was measured before it is not used.
    FMeasuresKept = false;
    OnRealign(this);
  }
  if (FItems.empty()) return;

  FMeasures.clear();
  if (FMeasuresKept && KeptMeasuresHold()) {
    // The records that the host's sizing measured just before.
    FMeasuresKept = false;
    FMeasures.swap(FKept);
    if (ReverseOrder) std::reverse(FMeasures.begin(), FMeasures.end());
  } else {
    FMeasuresKept = false;
    // Measured apart first: asking an item for its sizes must not hold a reference into the
    // list.
    const auto measure = [this](const TItem& item) {
      if (!IsShownItem(item)) return;
      TMeasure rec;
      MeasureItem(rec, item);
      FMeasures.push_back(rec);
    };
    if (ReverseOrder) {
      for (auto it = FItems.rbegin(); it != FItems.rend(); ++it) measure(*it);
    } else {
      for (const TItem& item : FItems) measure(item);
    }
  }

  if (FOrientation == loHorizontal || FOrientation == loVertical) {
    SolveLinear(FMeasures, FOrientation == loHorizontal, FBounds, FMargin, FSpacing);
  } else if (FOrientation == loFlow) {
    PlaceFlow(FMeasures, FBounds, FMargin, FSpacing);
  }

  // In a host that tells its view, an item whose place is out of it, before and after, is left
  // where it is and placed when it comes near (PlaceInView).
  plat::TRect view;
  TKRCustomPanel* host = GetHostControl();
  const bool clipped = host && host->GetLayoutView(view);
  // Applying one item's bounds may recompute this layout again and rebuild the list: what is
  // still listed is applied, what went is skipped.
  // The records follow the list's order (or its reverse): the next item is looked at first.
  std::size_t next = ReverseOrder && !FItems.empty() ? FItems.size() - 1 : 0;
  // The items given a new width, with the least size they were measured at.
  struct TWidened {
    TObject* Item;
    std::size_t Index;
    std::int32_t MinWidth, MinHeight;
  };
  std::vector<TWidened> widened;
  for (std::size_t i = 0; i < FMeasures.size(); ++i) {
    TKRCustomPanel* panel = FMeasures[i].Panel;
    TKRLayout* nested = FMeasures[i].Nested;
    const plat::TRect rect = FMeasures[i].Rect;
    if (!panel && !nested) continue;
    const int index = NextIndexOf(FMeasures[i].Item, next, ReverseOrder);
    if (index < 0) continue;
    TItem& item = FItems[static_cast<std::size_t>(index)];
    const plat::TRect now = panel ? panel->BoundsRect() : nested->Bounds();
    if (clipped && item.Placed && !Meets(rect, view) && !Meets(now, view) &&
        KeepsItsMeasure(panel, nested, now, rect)) {
      item.Pending = rect;
      item.HasPending = true;
      continue;
    }
    item.HasPending = false;
    item.Placed = true;
    // An item whose measure holds over the new width (within its kept slack) needs no look.
    const std::int32_t slack =
        rect.Width() == now.Width() ? 0 : (panel ? panel->WidthSlack() : nested->WidthSlack());
    if (rect.Width() != now.Width() && !(slack > 0 && std::int64_t{now.Width()} - rect.Width() <= slack)) {
      widened.push_back({item.Item, static_cast<std::size_t>(index), FMeasures[i].MinWidth,
                         FMeasures[i].MinHeight});
    }
    PlaceItem(panel, nested, rect);
  }
  // An item given a new width may measure otherwise at it (a wrapped text gains or loses a
  // line): when one does, the layout runs again with what it measures now, so that a layout
  // reached in one resize stands as one reached step by step. A few runs at most: a measure
  // that keeps answering its own width otherwise stops there.
  constexpr std::int32_t kMaxRepeats = 2;
  if (widened.empty() || FRepeats >= kMaxRepeats) return;
  bool changed = false;
  for (const TWidened& w : widened) {
    if (w.Index >= FItems.size() || FItems[w.Index].Item != w.Item || !IsShownItem(FItems[w.Index])) {
      continue;
    }
    TMeasure again;
    MeasureItem(again, FItems[w.Index]);
    if (again.MinWidth != w.MinWidth || again.MinHeight != w.MinHeight) {
      changed = true;
      break;
    }
  }
  if (!changed) return;
  ++FRepeats;
  try {
    Realign();
  } catch (...) {
    --FRepeats;
    throw;
  }
  --FRepeats;
}

void TKRLayout::PlaceItem(TKRCustomPanel* panel, TKRLayout* nested, const plat::TRect& rect) {
  if (panel) {
    ++LayoutCounters().Placed;
    panel->SetBounds(rect.Left, rect.Top, rect.Width(), rect.Height());
  } else if (nested) {
    nested->SetBounds(rect);
  }
}

bool TKRLayout::PlaceInView() {
  TKRCustomPanel* host = GetHostControl();
  plat::TRect view;
  if (!host || !host->GetLayoutView(view)) return false;
  bool changed = false;
  // Placing an item may change the list: the items are taken one by one by their objects.
  std::vector<TObject*> items;
  items.reserve(FItems.size());
  for (const TItem& item : FItems) items.push_back(item.Item);
  std::size_t next = 0;
  for (TObject* object : items) {
    const int index = NextIndexOf(object, next, false);
    if (index < 0) continue;
    TItem& item = FItems[static_cast<std::size_t>(index)];
    if (item.HasPending) {
      if (!Meets(item.Pending, view)) continue;
      item.HasPending = false;
      TKRCustomPanel* panel = item.Panel;
      TKRLayout* nested = item.Nested;
      const plat::TSize before = panel ? panel->GetPreferredSize() : nested->GetPreferredSize();
      PlaceItem(panel, nested, item.Pending);
      const plat::TSize after = panel ? panel->GetPreferredSize() : nested->GetPreferredSize();
      changed = changed || before != after;
    } else if (TKRLayout* nested = item.Nested) {
      changed = nested->PlaceInView() || changed;
    }
  }
  return changed;
}

void TKRLayout::ItemsChanged() {
  FMeasuresKept = false;
  std::vector<TKRCustomPanel*> panels;
  for (const TItem& item : FItems) {
    if (item.Panel) panels.push_back(item.Panel);
  }
  for (TKRCustomPanel* panel : panels) panel->LayoutChanged();
}

}  // namespace kr
