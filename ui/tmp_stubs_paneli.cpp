// TEMPORARY stand-ins, removed at merge
// Trivial bodies of the functions that other parts of the control library define, so that the
// input half of the panel base links and its tests run before the parts are merged.
#include <algorithm>
#include <climits>

#include "ui/controls/cursor.h"
#include "ui/controls/layout.h"
#include "ui/controls/panel.h"
#include "ui/controls/properties.h"
#include "ui/controls/size_editor.h"

namespace kr {

namespace {
// Carries the state of panels and the links between panels, layouts and sizing frames, with empty
// bodies where drawing or geometry would go. Setters for options, state and draw state work out
// the changed bits by XOR, store the new value and then call a hook, so hooks see the new value.
// Enabling and disabling feed a block counter that is passed down to child panels. Panels, layouts
// and sizing frames point at each other without owning, so the destructors undo these links, and
// the list returned here holds the panels that currently exist.
std::vector<TKRCustomPanel*>& Registry() {
  static std::vector<TKRCustomPanel*> registry;
  return registry;
}
bool gDesignMode = false;
bool gOutlineDrag = false;
plat::TControl* gCaptionEditor = nullptr;
}  // namespace

// --- panel-model ---

TKRCustomPanel::TKRCustomPanel(plat::TComponent* owner) : plat::TCustomControl(owner) {
  FClickSignal = new TSignal(this);
  FBoundsSignal = new TSignal(this);
  FFontSignal = new TSignal(this);
  // Called from a constructor, so this class's CreateProperties runs even if a derived class
  // overrides it.
  FProperties = CreateProperties();
  SetBounds(0, 0, 40, 40);
  FCursor = std::make_unique<TKRCursor>(this);
  // Registered last, so that the list never shows a panel whose cursor and properties are still
  // missing.
  Registry().push_back(this);
  SetControlStyle(ControlStyle() & ~plat::csClickEvents);
}

// Destroying comes first so that code testing IsDestroying, such as FocusChanged and
// ReleaseMessage, backs out during the teardown. The remaining steps remove the raw pointers that
// the sizing frame, the layout and the registry hold to this panel.
TKRCustomPanel::~TKRCustomPanel() {
  Destroying();
  EndDragSize();
  if (FSizeEditor) DetachSizeEditor(this);
  if (FLayout) FLayout->RemoveItem(this);
  std::erase(Registry(), this);
}

std::unique_ptr<TKRProperties> TKRCustomPanel::CreateProperties() {
  return std::make_unique<TKRProperties>(this);
}
void TKRCustomPanel::SetOptions(TPanelOptions value) {
  if (value == FOptions) return;
  // XOR leaves just the bits that differ: going from 0110 to 0011 reports 0101.
  const TPanelOptions changed = value ^ FOptions;
  FOptions = value;
  OptionsChanged(changed);
}
// The index is a bit number, not a mask: index 3 addresses the option with value 8.
void TKRCustomPanel::SetOption(int index, bool value) {
  const TPanelOptions bit = TPanelOptions{1} << index;
  SetOptions(value ? (FOptions | bit) : (FOptions & ~bit));
}
void TKRCustomPanel::SetSides(TSkinBoxSides value) { FSides = value; }
void TKRCustomPanel::OptionsChanged(TPanelOptions changed) {}
void TKRCustomPanel::SetState(TPanelState value) {
  const TPanelState changed = value ^ FState;
  FState = value;
  if (changed) StateChanged(changed);
}
bool TKRCustomPanel::HasState(int index) const {
  if (index > 15 || index < 0) return false;
  // Under poAlwaysFocused bits 9 and 10 read as set although FState is untouched, so testing
  // FState directly can give another answer.
  if ((index == 9 || index == 10) && HasOptions(poAlwaysFocused)) return true;
  return (FState >> index) & 1;
}
void TKRCustomPanel::SetDrawState(TDrawState value) {
  if (value == FDrawState) return;
  const TDrawState changed = value ^ FDrawState;
  FDrawState = value;
  DrawStateChanged(changed);
}
bool TKRCustomPanel::GetEnabled() const { return !(FState & psDisabled); }
void TKRCustomPanel::SetEnabled(bool value) {
  // Returning early keeps the block count balanced: disabling twice in a row blocks once, and a
  // single enable lifts it.
  if (value == GetEnabled()) return;
  SetState(value ? (FState & ~psDisabled) : (FState | psDisabled));
  Block(value, 1);
}
// The counter never drops below zero. Children receive a single step whatever the count:
// Block(false, 2) raises this panel by 2 and each direct child panel by 1, and those pass 1
// further down. Children that are not panels are skipped together with whatever they contain.
void TKRCustomPanel::Block(bool unblock, std::int32_t count) {
  if (count == 0) return;
  FBlockCount = unblock ? std::max(FBlockCount - count, 0) : FBlockCount + count;
  BlockedChanged(IsBlocked());
  for (int i = 0; i < ControlCount(); ++i) {
    if (auto* child = dynamic_cast<TKRCustomPanel*>(Controls(i))) child->Block(unblock, 1);
  }
}
void TKRCustomPanel::BlockedChanged(bool blocked) {
  // Blocking takes away the hot look; unblocking does not bring it back.
  if (IsBlocked()) SetDrawState(FDrawState & ~dsHot);
}
void TKRCustomPanel::SetParent(plat::TWinControl* parent) { TCustomControl::SetParent(parent); }
void TKRCustomPanel::Invalidate() { TCustomControl::Invalidate(); }
void TKRCustomPanel::LockRepaint(bool lock, bool invalidateAfter) {}
void TKRCustomPanel::SetBounds(std::int32_t left, std::int32_t top, std::int32_t width,
                               std::int32_t height) {
  TCustomControl::SetBounds(left, top, width, height);
}
plat::TRect TKRCustomPanel::GetClientRect() const { return TCustomControl::GetClientRect(); }
void TKRCustomPanel::AlignControls(plat::TControl* control, plat::TRect& rect) {
  TCustomControl::AlignControls(control, rect);
}
void TKRCustomPanel::ConstrainedResize() { TCustomControl::ConstrainedResize(); }
void TKRCustomPanel::Paint() {}
void TKRCustomPanel::Resize() { TCustomControl::Resize(); }
void TKRCustomPanel::VisibleChanging() {}
void TKRCustomPanel::SaveToMaker(TObjMaker& maker) {}
void TKRCustomPanel::LoadFromMaker(TObjMaker& maker) {}
void TKRCustomPanel::FocusChanged() {
  if (IsDestroying()) return;
  // The look is updated before the event, so a handler finds the panel already in its new
  // appearance.
  UpdateFocusLook();
  if (OnFocusChange) OnFocusChange(this);
}
void TKRCustomPanel::DownButtonChanged() {}
void TKRCustomPanel::ShowingChanged() {}
void TKRCustomPanel::PropertiesNotify(std::uint8_t kind) {}
void TKRCustomPanel::DragSizeEnded(std::int32_t value) {
  if (OnDragSizeEnd) OnDragSizeEnd(this, value);
}
void TKRCustomPanel::DragSizeStarted(std::int32_t value) {
  if (OnDragSizeStart) OnDragSizeStart(this, value);
}
void TKRCustomPanel::BoundsChanged() {}
plat::TPoint TKRCustomPanel::GetTargetPoint() { return {}; }
void TKRCustomPanel::AutoFit() {}
plat::TRect TKRCustomPanel::GetContentRect() { return GetClientRect(); }
void TKRCustomPanel::PaintFrame(plat::TCanvas& canvas) {}
void TKRCustomPanel::PaintBackground(plat::TCanvas& canvas) {}
plat::TSize TKRCustomPanel::GetMinSize() { return {}; }
plat::TSize TKRCustomPanel::GetMaxSize() { return {INT_MAX, INT_MAX}; }
void TKRCustomPanel::DesignModeChanged() {}
void TKRCustomPanel::UpdateAutoSize() {}
plat::TSize TKRCustomPanel::GetPreferredSize() {
  return {Constraints().MinWidth, Constraints().MinHeight};
}
// A maximum of 0 in the constraints means unlimited and becomes INT_MAX; taken literally it would
// squeeze everything to nothing.
plat::TSize TKRCustomPanel::GetMaxSizeLimited() {
  return {Constraints().MaxWidth ? Constraints().MaxWidth : INT_MAX,
          Constraints().MaxHeight ? Constraints().MaxHeight : INT_MAX};
}
plat::TSize TKRCustomPanel::ApplySizePolicy(plat::TSize size) {
  const plat::TSize min = GetPreferredSize();
  const plat::TSize max = GetMaxSizeLimited();
  // The minimum is applied first and the maximum last, so the maximum wins a conflict: size 50
  // with minimum 100 and maximum 80 becomes 100 and then 80.
  return {std::min(std::max(size.cx, min.cx), max.cx), std::min(std::max(size.cy, min.cy), max.cy)};
}
// Setting the same layout again is not a no-op: the panel is removed and appended, so it moves to
// the end and its hint returns to 0 by 0.
void TKRCustomPanel::SetLayout(TKRLayout* layout) {
  if (FLayout) FLayout->RemoveItem(this);
  FLayout = layout;
  if (layout) layout->AddItem(this);
}
plat::TSize TKRCustomPanel::GetLayoutHint() const {
  if (!FLayout) return {};
  // Relies on the panel being listed whenever FLayout is set, since IndexOf gives -1 otherwise.
  // Detach with SetLayout(nullptr); RemoveItem alone leaves FLayout pointing at the layout.
  const auto& item = FLayout->GetItem(FLayout->IndexOf(this));
  return {item.HintWidth, item.HintHeight};
}
// Requires a layout to be set, unlike the getter, which answers with zeros when there is none.
void TKRCustomPanel::SetLayoutHint(plat::TSize hint) {
  auto& item = FLayout->GetItem(FLayout->IndexOf(this));
  item.HintWidth = hint.cx;
  item.HintHeight = hint.cy;
}
void TKRCustomPanel::ReleaseMessage() {
  // The panel must live on the heap, and callers must not touch it after this returns.
  if (!IsDestroying()) delete this;
}

// This is the live list, so creating or destroying a panel while iterating over it invalidates the
// iterators.
const std::vector<TKRCustomPanel*>& PanelRegistry() { return Registry(); }
bool DesignMode() { return gDesignMode; }
// Stores the flag only; panels are not told through DesignModeChanged.
void SetDesignMode(bool value) { gDesignMode = value; }
bool OutlineDrag() { return gOutlineDrag; }
void SetOutlineDrag(bool value) { gOutlineDrag = value; }
plat::TControl* CurrentCaptionEditor() { return gCaptionEditor; }
void SetCurrentCaptionEditor(plat::TControl* editor) { gCaptionEditor = editor; }
TKRCustomForm* FindParentForm(plat::TControl* control) { return nullptr; }
TKRCustomPanel* FindParentFormPanel(plat::TControl* control) { return nullptr; }
plat::TWinControl* FindFocusableParent(plat::TControl* control) {
  // The search starts with the control itself, so a focusable control is its own answer. Ancestors
  // that have no window are passed over.
  for (plat::TControl* c = control; c; c = c->Parent()) {
    if (auto* win = dynamic_cast<plat::TWinControl*>(c); win && win->CanFocus()) return win;
  }
  return nullptr;
}

// --- layout ---

TKRProperties::TKRProperties(TObject* owner) : FOwner(owner) {}
TKRProperties::~TKRProperties() = default;
int TKRProperties::GetOrderIndex() const { return 0; }
void TKRProperties::SaveToMaker(TObjMaker& maker) {}
void TKRProperties::LoadFromMaker(TObjMaker& maker) {}

struct TKRLayout::TMeasure {};
TKRLayout::TKRLayout() = default;
TKRLayout::~TKRLayout() = default;
// Duplicates are not filtered: an item added twice has two entries, IndexOf finds the first and
// RemoveItem erases both.
void TKRLayout::AddItem(TObject* item) { FItems.push_back({item, 0, 0}); }
void TKRLayout::RemoveItem(TObject* item) {
  std::erase_if(FItems, [item](const TItem& i) { return i.Item == item; });
}
int TKRLayout::IndexOf(const TObject* item) const {
  for (int i = 0; i < ItemCount(); ++i) {
    if (FItems[static_cast<std::size_t>(i)].Item == item) return i;
  }
  return -1;
}

// --- sizer ---

TKRCursor::TKRCursor(TKRCustomPanel* owner) : FOwner(owner) {}
void TKRCursor::SetName(const std::string& name) { FName = name; }
void TKRCursor::SetKind(std::uint8_t kind) { FKind = kind; }

// Must be defined ahead of the destructor and BeginDrag, because FDrag owns an object of this
// type.
struct TSizeEditor::TDrag {};
TSizeEditor::TSizeEditor() = default;
TSizeEditor::~TSizeEditor() {
  Destroying();
  // The back pointer is cleared only if it still names this editor, as the panel may have been
  // given another one.
  if (auto* panel = dynamic_cast<TKRCustomPanel*>(FTarget); panel && panel->FSizeEditor == this) {
    panel->FSizeEditor = nullptr;
  }
  // Leaves the shared list so that no entry refers to a dead editor. The cast matters because
  // entries are held as TObject pointers, and GetEditor takes the same route back.
  SizeEditors().Extract(static_cast<TObject*>(this));
}
void TSizeEditor::SetTarget(plat::TControl* target) { FTarget = target; }
void TSizeEditor::SetSizingEdges(std::uint8_t edges) { FSizingEdges = edges; }
std::uint8_t TSizeEditor::HandleEdges(int handle) const { return 0; }
void TSizeEditor::BeginDrag(std::uint8_t edges, plat::TPoint point) {
  // A non-null FDrag stands for a running drag; the edges and the point are not kept. Starting
  // again replaces the earlier drag.
  FDrag = std::make_unique<TDrag>();
}
void TSizeEditor::EndDrag() { FDrag.reset(); }
void TSizeEditor::HandleKey(std::uint16_t& key, plat::TShiftState shift) {}
void TSizeEditor::Place() {}
void TSizeEditor::Paint() {}
void TSizeEditor::Resize() { TCustomControl::Resize(); }
void TSizeEditor::WndProc(plat::TMessage& message) { TCustomControl::WndProc(message); }
void TSizeEditor::MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x, int y) {}
void TSizeEditor::MouseMove(plat::TShiftState shift, int x, int y) {}
void TSizeEditor::MouseUp(plat::TMouseButton button, plat::TShiftState shift, int x, int y) {}

TSizeEditorList::TSizeEditorList()
    : TObjList(omObject), FSelectionSignal(std::make_unique<TSignal>()),
      FApplySignal(std::make_unique<TSignal>()) {}
// Clearing here, in the destructor body, happens while both signal members still exist.
TSizeEditorList::~TSizeEditorList() { Clear(); }
TSizeEditor* TSizeEditorList::GetEditor(int index) const {
  return static_cast<TSizeEditor*>(static_cast<TObject*>(Get(index)));
}
void TSizeEditorList::MoveBy(std::int32_t dx, std::int32_t dy, std::uint8_t edges) {}
TSizeEditorList& SizeEditors() {
  static TSizeEditorList list;
  return list;
}

}  // namespace kr
