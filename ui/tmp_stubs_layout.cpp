// TEMPORARY stand-ins, removed at merge
// The panel base and the named cursor are built elsewhere; these bodies only let the layout and
// its tests link and run until then. The layout-side members follow the panel's documented
// behaviour closely enough for the layout tests.
#include <algorithm>
#include <limits>

#include "foundation/base/errors.h"
#include "foundation/containers/class_list.h"
#include "ui/controls/cursor.h"
#include "ui/controls/panel.h"

namespace kr {

// Connects a panel to two layouts: FLayout, which positions the panel among its siblings, and
// FOwnLayout, which arranges its children and is deleted with it. Joining a layout registers the
// panel there, and hints are kept in the layout's item, not in the panel. Size queries combine the
// own layout's preferred size with the margins and constraints, while child alignment makes the
// own layout realign. Most of the input, focus and bounds methods pass straight to the platform
// control.
struct TKRCustomPanel::TDragSize {};

TKRCursor::TKRCursor(TKRCustomPanel* owner) : FOwner(owner) {}

TKRCustomPanel::TKRCustomPanel(plat::TComponent* owner) : plat::TCustomControl(owner) {
  FProperties = CreateProperties();
  FCursor = std::make_unique<TKRCursor>(this);
  plat::TCustomControl::SetBounds(0, 0, 40, 40);
}

TKRCustomPanel::~TKRCustomPanel() {
  Destroying();
  // Listeners are told while FProperties still exists; it is destroyed only after the call.
  if (FProperties && FProperties->OnOwnerDestroy) FProperties->OnOwnerDestroy(this);
  FProperties.reset();
  SetLayout(nullptr);
  // FOwnLayout stays set during the delete, and the local copy keeps the address valid for it even
  // if the layout's destructor calls SetOwnLayout(nullptr).
  TKRLayout* own = FOwnLayout;
  delete own;
  FOwnLayout = nullptr;
}

std::unique_ptr<TKRProperties> TKRCustomPanel::CreateProperties() {
  return std::make_unique<TKRProperties>(this);
}

void TKRCustomPanel::SetLayout(TKRLayout* layout) {
  if (layout == FLayout) return;
  if (TKRLayout* old = FLayout) {
    // Cleared before RemoveItem, so a call back to SetLayout(nullptr) from there returns at once.
    // The new layout is likewise stored before AddItem.
    FLayout = nullptr;
    old->RemoveItem(this);
  }
  FLayout = layout;
  if (layout) layout->AddItem(this);
  LayoutChanged();
}

void TKRCustomPanel::SetOwnLayout(TKRLayout* layout) {
  // Replacing one layout by another must go through null; setting the same one again is allowed.
  if (FOwnLayout && layout && FOwnLayout != layout) RaiseError("Layout компоненту уже назначен");
  FOwnLayout = layout;
}

plat::TSize TKRCustomPanel::GetLayoutHint() const {
  // Without a layout there is no item to read, so the hint is zero; the setter raises an error in
  // the same case.
  if (!FLayout) return {};
  const auto& item = FLayout->GetItem(FLayout->IndexOf(this));
  return {item.HintWidth, item.HintHeight};
}

void TKRCustomPanel::SetLayoutHint(plat::TSize hint) {
  if (!FLayout) RaiseError("Layout не назначен");
  auto& item = FLayout->GetItem(FLayout->IndexOf(this));
  // An unchanged hint does not cause a Realign.
  if (item.HintWidth == hint.cx && item.HintHeight == hint.cy) return;
  item.HintWidth = hint.cx;
  item.HintHeight = hint.cy;
  FLayout->Realign();
}

void TKRCustomPanel::SetLayoutWidth(std::int32_t value) {
  // Reads the current hint to keep the height, then writes both values together.
  SetLayoutHint({value, GetLayoutHint().cy});
}

void TKRCustomPanel::SetLayoutHeight(std::int32_t value) {
  SetLayoutHint({GetLayoutHint().cx, value});
}

void TKRCustomPanel::SetState(TPanelState value) {
  // Only the bits that differ are reported: going from 0101 to 0110 passes 0011 to StateChanged.
  const TPanelState changed = FState ^ value;
  if (!changed) return;
  FState = value;
  StateChanged(changed);
}

bool TKRCustomPanel::HasState(int index) const {
  // The range check comes first, so a negative or too large index gives false and is never used as
  // a shift count. With FState 5, indexes 0 and 2 are set.
  return index >= 0 && index < 16 && (FState >> index) & 1;
}

void TKRCustomPanel::SetLayoutVisible(bool value) {
  if (value == Visible()) return;
  if (value) {
    // psShowing marks the panel as about to appear while Visible() is still false, so the layout
    // can count it in Realign. The panel becomes visible only after it has been placed, and the
    // mark is cleared at the end.
    SetState(FState | psShowing);
    if (FLayout) FLayout->Realign();
    SetVisible(true);
  } else {
    SetVisible(false);
  }
  // Stores the actual visibility, not the requested value.
  FProperties->SetVisible(Visible());
  if (Visible()) SetState(FState & ~psShowing);
}

void TKRCustomPanel::PropertiesNotify(std::uint8_t kind) {
  if (kind != 0) return;
  TObject* object = FProperties->ParentObject();
  auto* parent = dynamic_cast<plat::TWinControl*>(object);
  // A parent object that is not a window control is an error, while a null object simply detaches
  // the panel.
  if (object && !parent) RaiseInvalidCast();
  SetParent(parent);
}

plat::TSize TKRCustomPanel::GetPreferredSize() {
  const plat::TSize min = GetMinSize();
  const plat::TRect client = GetClientRect();
  const plat::TRect content = GetContentRect();
  // The difference between client and content is the margin added to the minimum: 100 + 120 - 110
  // gives 110, and a MinWidth of 150 raises that to 150.
  return {std::max(min.cx + client.Width() - content.Width(), Constraints().MinWidth),
          std::max(min.cy + client.Height() - content.Height(), Constraints().MinHeight)};
}

plat::TSize TKRCustomPanel::GetMaxSizeLimited() {
  plat::TSize size = GetMaxSize();
  // A constraint of 0 or less means no limit, so the value from GetMaxSize stays.
  if (Constraints().MaxWidth > 0) size.cx = std::min(size.cx, Constraints().MaxWidth);
  if (Constraints().MaxHeight > 0) size.cy = std::min(size.cy, Constraints().MaxHeight);
  return size;
}

plat::TSize TKRCustomPanel::GetMinSize() {
  // Before the window handle exists the minimum is zero, and the own layout is not asked.
  if (!HandleAllocated()) return {};
  return FOwnLayout ? FOwnLayout->GetPreferredSize() : plat::TSize{};
}

plat::TSize TKRCustomPanel::GetMaxSize() {
  return {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max()};
}

// Content equals the client area here, so GetPreferredSize adds no margin unless a derived class
// narrows it.
plat::TRect TKRCustomPanel::GetContentRect() { return GetClientRect(); }

void TKRCustomPanel::AlignControls(plat::TControl* control, plat::TRect& rect) {
  plat::TCustomControl::AlignControls(control, rect);
  // The own layout is realigned after the platform alignment, and only once the panel has a
  // parent.
  if (Parent() && FOwnLayout) FOwnLayout->Realign();
}

void TKRCustomPanel::SetDrawState(TDrawState value) { FDrawState = value; }
void TKRCustomPanel::SetBounds(std::int32_t left, std::int32_t top, std::int32_t width,
                               std::int32_t height) {
  plat::TCustomControl::SetBounds(left, top, width, height);
}
plat::TRect TKRCustomPanel::GetClientRect() const { return plat::TCustomControl::GetClientRect(); }
void TKRCustomPanel::ConstrainedResize() { plat::TCustomControl::ConstrainedResize(); }
bool TKRCustomPanel::GetEnabled() const { return plat::TCustomControl::GetEnabled(); }
void TKRCustomPanel::SetEnabled(bool value) { plat::TCustomControl::SetEnabled(value); }
void TKRCustomPanel::SetParent(plat::TWinControl* parent) {
  plat::TCustomControl::SetParent(parent);
}
void TKRCustomPanel::Invalidate() { plat::TCustomControl::Invalidate(); }
void TKRCustomPanel::LockRepaint(bool, bool) {}
void TKRCustomPanel::SaveToMaker(TObjMaker&) {}
void TKRCustomPanel::LoadFromMaker(TObjMaker&) {}
void TKRCustomPanel::FocusChanged() {}
void TKRCustomPanel::DownButtonChanged() {}
void TKRCustomPanel::ShowingChanged() {}
void TKRCustomPanel::OptionsChanged(TPanelOptions) {}
void TKRCustomPanel::DragSizeEnded(std::int32_t) {}
void TKRCustomPanel::DragSizeStarted(std::int32_t) {}
void TKRCustomPanel::BoundsChanged() {}
plat::TPoint TKRCustomPanel::GetTargetPoint() { return {}; }
void TKRCustomPanel::AutoFit() {}
void TKRCustomPanel::DoClick(const TKRClickRec&) {}
void TKRCustomPanel::DoDblClick(const TKRClickRec&) {}
std::uint8_t TKRCustomPanel::HitTestEdges(plat::TPoint) { return 0; }
void TKRCustomPanel::PaintFrame(plat::TCanvas&) {}
void TKRCustomPanel::PaintBackground(plat::TCanvas&) {}
void TKRCustomPanel::DoShortCut(std::uint16_t&, plat::TShiftState) {}
void TKRCustomPanel::DesignModeChanged() {}
void TKRCustomPanel::UpdateAutoSize() {}
void TKRCustomPanel::BlockedChanged(bool) {}
void TKRCustomPanel::WndProc(plat::TMessage& message) { plat::TCustomControl::WndProc(message); }
bool TKRCustomPanel::CanFocus() const { return plat::TCustomControl::CanFocus(); }
bool TKRCustomPanel::Focused() const { return plat::TCustomControl::Focused(); }
// TKRCustomForm::ApplyFocus names plat::TWinControl directly and so bypasses this method.
void TKRCustomPanel::SetFocus() { plat::TCustomControl::SetFocus(); }
void TKRCustomPanel::SetZOrder(bool topMost) { plat::TCustomControl::SetZOrder(topMost); }
void TKRCustomPanel::Paint() {}
void TKRCustomPanel::Resize() { plat::TCustomControl::Resize(); }
void TKRCustomPanel::VisibleChanging() {}
void TKRCustomPanel::MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x, int y) {
  plat::TCustomControl::MouseDown(button, shift, x, y);
}
void TKRCustomPanel::MouseMove(plat::TShiftState shift, int x, int y) {
  plat::TCustomControl::MouseMove(shift, x, y);
}
void TKRCustomPanel::MouseUp(plat::TMouseButton button, plat::TShiftState shift, int x, int y) {
  plat::TCustomControl::MouseUp(button, shift, x, y);
}
void TKRCustomPanel::KeyDown(std::uint16_t& key, plat::TShiftState shift) {
  plat::TCustomControl::KeyDown(key, shift);
}
void TKRCustomPanel::KeyUp(std::uint16_t& key, plat::TShiftState shift) {
  plat::TCustomControl::KeyUp(key, shift);
}
// TKRCustomForm calls DoEnter and DoExit before it changes FActive, so the platform's handling
// runs while the form still has its former active state.
void TKRCustomPanel::DoEnter() { plat::TCustomControl::DoEnter(); }
void TKRCustomPanel::DoExit() { plat::TCustomControl::DoExit(); }

}  // namespace kr
