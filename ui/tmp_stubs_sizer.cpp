// TEMPORARY stand-ins, removed at merge
// The least of the panel base that the sizing-frame and cursor tests link against while the
// panel's own sources are written elsewhere.
#include <limits>

#include "platform/gui/application.h"
#include "platform/gui/input.h"
#include "platform/gui/screen.h"
#include "ui/controls/panel.h"

namespace kr {

struct TKRCustomPanel::TDragSize {};

TKRProperties::TKRProperties(TObject* owner) : FOwner(owner) {}
TKRProperties::~TKRProperties() = default;
int TKRProperties::GetOrderIndex() const { return 0; }
void TKRProperties::SaveToMaker(TObjMaker& maker) {}
void TKRProperties::LoadFromMaker(TObjMaker& maker) {}

TKRCustomPanel::TKRCustomPanel(plat::TComponent* owner) : plat::TCustomControl(owner) {
  // WndProc uses FCursor without a null test, so the cursor must exist from construction on,
  // before the first WM_SETCURSOR arrives.
  FCursor = std::make_unique<TKRCursor>(this);
  // The starting size goes straight to the base class; the qualified call keeps overrides of
  // SetBounds out of construction.
  plat::TCustomControl::SetBounds(0, 0, 40, 40);
}

TKRCustomPanel::~TKRCustomPanel() {
  // Comes before the frame is deleted: AttachSizeEditor tests IsDestroying and gives no new frame
  // to a panel that is going away.
  Destroying();
  // Deleting a null pointer does nothing, so a panel without a sizing frame needs no test.
  delete FSizeEditor;
}

void TKRCustomPanel::SetOptions(TPanelOptions value) {
  // The exclusive or keeps the bits that differ: going from binary 0110 to 0011 gives 0101. The
  // new value is stored before OptionsChanged runs, so the handler sees the new options, and
  // setting an equal value notifies nobody.
  const TPanelOptions changed = value ^ FOptions;
  FOptions = value;
  if (changed) OptionsChanged(changed);
}
void TKRCustomPanel::SetOption(int index, bool value) {
  // The index is a bit position, so 3 gives the mask 8. The other bits pass through SetOptions
  // unchanged, and OptionsChanged therefore hears of this one bit or of nothing.
  const TPanelOptions bit = TPanelOptions{1} << index;
  SetOptions(value ? (FOptions | bit) : (FOptions & ~bit));
}
void TKRCustomPanel::SetState(TPanelState value) {
  const TPanelState changed = value ^ FState;
  FState = value;
  if (changed) StateChanged(changed);
}
bool TKRCustomPanel::HasState(int index) const {
  // The range is tested before the shift, because shifting by a negative or too large count is
  // undefined. With FState 5, indexes 0 and 2 answer true and 1 answers false; anything outside 0
  // to 15 is false.
  return index >= 0 && index < 16 && ((FState >> index) & 1) != 0;
}
void TKRCustomPanel::SetDrawState(TDrawState value) { FDrawState = value; }
void TKRCustomPanel::SetFrameWidth(std::int32_t value) { FFrameWidth = value; }

// The difference between the client and the content rectangle is what the frame takes. With a
// frame width of 1 and a zero minimum size the result is 2 by 2, then raised to the minimum
// constraints.
plat::TSize TKRCustomPanel::GetPreferredSize() {
  const plat::TSize min = GetMinSize();
  const plat::TRect client = ClientRect();
  const plat::TRect content = GetContentRect();
  return {std::max(min.cx + client.Width() - content.Width(), Constraints().MinWidth),
          std::max(min.cy + client.Height() - content.Height(), Constraints().MinHeight)};
}
plat::TSize TKRCustomPanel::GetMaxSizeLimited() {
  plat::TSize size = GetMaxSize();
  // A constraint of 0 means no limit and is skipped; taking the minimum with it would shrink the
  // size to nothing.
  if (Constraints().MaxWidth > 0) size.cx = std::min(size.cx, Constraints().MaxWidth);
  if (Constraints().MaxHeight > 0) size.cy = std::min(size.cy, Constraints().MaxHeight);
  return size;
}
void TKRCustomPanel::SetBounds(std::int32_t left, std::int32_t top, std::int32_t width,
                               std::int32_t height) {
  plat::TCustomControl::SetBounds(left, top, width, height);
}
plat::TRect TKRCustomPanel::GetClientRect() const { return plat::TCustomControl::GetClientRect(); }
void TKRCustomPanel::AlignControls(plat::TControl* control, plat::TRect& rect) {
  plat::TCustomControl::AlignControls(control, rect);
}
void TKRCustomPanel::ConstrainedResize() { plat::TCustomControl::ConstrainedResize(); }
bool TKRCustomPanel::GetEnabled() const { return plat::TCustomControl::GetEnabled(); }
void TKRCustomPanel::SetEnabled(bool value) { plat::TCustomControl::SetEnabled(value); }
void TKRCustomPanel::SetParent(plat::TWinControl* parent) { plat::TCustomControl::SetParent(parent); }
void TKRCustomPanel::Invalidate() { plat::TCustomControl::Invalidate(); }
void TKRCustomPanel::LockRepaint(bool lock, bool invalidateAfter) {}
void TKRCustomPanel::SaveToMaker(TObjMaker& maker) {}
void TKRCustomPanel::LoadFromMaker(TObjMaker& maker) {}
void TKRCustomPanel::FocusChanged() {}
void TKRCustomPanel::DownButtonChanged() {}
void TKRCustomPanel::ShowingChanged() {}
void TKRCustomPanel::OptionsChanged(TPanelOptions changed) {}
void TKRCustomPanel::PropertiesNotify(std::uint8_t kind) {}
void TKRCustomPanel::DragSizeEnded(std::int32_t value) {}
void TKRCustomPanel::DragSizeStarted(std::int32_t value) {}
void TKRCustomPanel::BoundsChanged() {}
plat::TPoint TKRCustomPanel::GetTargetPoint() { return {}; }
void TKRCustomPanel::AutoFit() {}
void TKRCustomPanel::DoClick(const TKRClickRec& click) {}
void TKRCustomPanel::DoDblClick(const TKRClickRec& click) {}
std::uint8_t TKRCustomPanel::HitTestEdges(plat::TPoint point) { return 0; }
plat::TRect TKRCustomPanel::GetContentRect() {
  return ClientRect().Inflate(-FFrameWidth, -FFrameWidth);
}
void TKRCustomPanel::PaintFrame(plat::TCanvas& canvas) {}
void TKRCustomPanel::PaintBackground(plat::TCanvas& canvas) {}
plat::TSize TKRCustomPanel::GetMinSize() { return {}; }
// The largest 32-bit value stands for no limit of the panel's own, which leaves GetMaxSizeLimited
// to apply the constraints alone.
plat::TSize TKRCustomPanel::GetMaxSize() {
  return {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max()};
}
void TKRCustomPanel::DoShortCut(std::uint16_t& key, plat::TShiftState shift) {}
void TKRCustomPanel::DesignModeChanged() {}
void TKRCustomPanel::UpdateAutoSize() {}
void TKRCustomPanel::BlockedChanged(bool blocked) {}

void TKRCustomPanel::WndProc(plat::TMessage& message) {
  if (message.Msg == plat::WM_SETCURSOR) {
    // WParam names the window under the pointer. The panel shows its cursor only over itself, but
    // it answers 1 in either case, which ends the processing, so the base class never sets another
    // cursor.
    if (message.WParam == HandleIfAllocated()) {
      plat::Application().Screen().ShowCursorKind(FCursor->Handle());
    }
    message.Result = 1;
    return;
  }
  plat::TCustomControl::WndProc(message);
}
bool TKRCustomPanel::CanFocus() const { return plat::TCustomControl::CanFocus(); }
bool TKRCustomPanel::Focused() const { return plat::TCustomControl::Focused(); }
void TKRCustomPanel::SetFocus() { plat::TCustomControl::SetFocus(); }
void TKRCustomPanel::SetZOrder(bool topMost) { plat::TCustomControl::SetZOrder(topMost); }
void TKRCustomPanel::Paint() {
  Canvas().Brush.Color = Color();
  Canvas().Brush.Style = plat::bsSolid;
  Canvas().FillRect(ClientRect());
}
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
  if (FSizeEditor) {
    // The frame takes the key by setting it to 0; the base class then does not see it. A key left
    // non-zero goes on as usual.
    FSizeEditor->HandleKey(key, shift);
    if (key == 0) return;
  }
  plat::TCustomControl::KeyDown(key, shift);
}
void TKRCustomPanel::KeyUp(std::uint16_t& key, plat::TShiftState shift) {
  plat::TCustomControl::KeyUp(key, shift);
}
void TKRCustomPanel::DoEnter() { plat::TCustomControl::DoEnter(); }
void TKRCustomPanel::DoExit() { plat::TCustomControl::DoExit(); }
std::unique_ptr<TKRProperties> TKRCustomPanel::CreateProperties() { return nullptr; }

void AttachSizeEditor(TKRCustomPanel* control, bool clearSelection) {
  if (!control->HasOptions(poDesignSelectable)) return;
  // Clearing comes before the test of FSizeEditor, so that the test sees the state the clearing
  // left behind. A control without poDesignSelectable returns earlier and leaves the selection
  // alone.
  if (clearSelection) SizeEditors().Clear();
  if (control->FSizeEditor || control->IsDestroying()) return;
  // Climbs while the parent is still a panel. For a panel inside a panel on a form this ends at
  // the outer panel; a control whose parent is no panel hosts its own frame.
  TKRCustomPanel* top = control;
  while (auto* parent = dynamic_cast<TKRCustomPanel*>(top->Parent())) top = parent;
  auto* frame = new TSizeEditor;
  frame->SetSizingEdges(control->SizeEditorSizeEdges);
  frame->MovingEdges = control->SizeEditorMoveEdges;
  frame->SetParent(top->GetChildHost());
  // The target is set once the edges and the parent are in place, so the frame is already
  // configured when it meets its control.
  frame->SetTarget(control);
  // The same frame is held by the panel and by the SizeEditors() list. Deleting it is the panel's
  // part, in its destructor or through DetachSizeEditor.
  control->FSizeEditor = frame;
  SizeEditors().Add(frame);
}

void DetachSizeEditor(TKRCustomPanel* control) { delete control->FSizeEditor; }

}  // namespace kr
