// TEMPORARY stand-ins, removed at merge
// The least of docking that the toolbar manager needs: hosts registered by name, panels that dock
// into a host's slot or float on the work panel, toolbar buttons and spacers as child panels.
#include <algorithm>

#include "runtime/docking.h"
#include "ui/controls/layout.h"
#include "ui/actions/kr_action.h"

namespace kr {

double RectDistance(const plat::TRect&, const plat::TRect&) { return 0; }

TKRSlotPanel::TKRSlotPanel(TDockHostPanel* host) : TKRPanel(host), FHost(host) {}
void TKRSlotPanel::WndProc(plat::TMessage& message) { TKRPanel::WndProc(message); }

// The slot is created before the host registers, so a host found through the manager already has
// one.
TDockHostPanel::TDockHostPanel(plat::TComponent* owner) : TKRCustomPanel(owner) {
  FSlot = new TKRSlotPanel(this);
  FSlot->SetParent(this);
  DockMan().AddHost(this);
}
// The manager keeps a plain pointer; left in its list, it would make the next search by name read
// a freed host.
TDockHostPanel::~TDockHostPanel() { DockMan().RemoveHost(this); }
void TDockHostPanel::SetOrientation(std::uint8_t value) { FOrientation = value; }
void TDockHostPanel::SetAutoHide(bool value) { FAutoHide = value; }
void TDockHostPanel::HoverTick() {}
void TDockHostPanel::ShowPreview(TDockingPanel*) {}
void TDockHostPanel::HidePreview() {}
// The same panel that DockTo uses as the parent of docked panels.
TKRCustomPanel* TDockHostPanel::GetChildHost() { return FSlot; }
void TDockHostPanel::SaveToMaker(TObjMaker& maker) { TKRCustomPanel::SaveToMaker(maker); }
void TDockHostPanel::LoadFromMaker(TObjMaker& maker) { TKRCustomPanel::LoadFromMaker(maker); }

TDockingPanel::TDockingPanel(plat::TComponent* owner) : TKRCustomPanel(owner) {}
TDockingPanel::~TDockingPanel() = default;
void TDockingPanel::SetCaption(const std::string& value) { FCaption = value; }
// Called after the parent has changed, so the event receives the new docked state.
void TDockingPanel::DockChanged() {
  if (OnDockChanged) OnDockChanged(this, IsDocked());
}
// A docked panel normally sits in the host's slot, but one placed directly on a host is recognised
// too. Nil for any other parent or none.
TDockHostPanel* TDockingPanel::GetHost() const {
  if (auto* slot = dynamic_cast<TKRSlotPanel*>(Parent())) return slot->Host();
  return dynamic_cast<TDockHostPanel*>(Parent());
}
// The host must not be nil. The parent is set first because DockChanged reports the state it
// finds.
void TDockingPanel::DockTo(TDockHostPanel* host) {
  SetParent(host->Slot());
  DockChanged();
}
// Moves a docked or parentless panel to the work panel. One that already floats stays where it is
// and raises no second event. The result is nil in either case, as no window is made.
TDockWindow* TDockingPanel::Float() {
  if (!Parent() || IsDocked()) {
    SetParent(DockMan().WorkPanel());
    DockChanged();
  }
  return nullptr;
}
// Ignored while docked.
void TDockingPanel::SetFloatBounds(const plat::TRect& rect) {
  if (!IsDocked()) SetScreenBounds(rect);
}
void TDockingPanel::SetEnabled(bool value) { TKRCustomPanel::SetEnabled(value); }
void TDockingPanel::VisibleChanging() { TKRCustomPanel::VisibleChanging(); }
void TDockingPanel::MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x, int y) {
  TKRCustomPanel::MouseDown(button, shift, x, y);
}
void TDockingPanel::MouseMove(plat::TShiftState shift, int x, int y) {
  TKRCustomPanel::MouseMove(shift, x, y);
}

TDockWindow::~TDockWindow() = default;
void TDockWindow::CloseQuery(bool& canClose) { TKRForm::CloseQuery(canClose); }
void TDockWindow::DragSizeStarted(std::int32_t value) { TKRForm::DragSizeStarted(value); }
void TDockWindow::DragSizeEnded(std::int32_t value) { TKRForm::DragSizeEnded(value); }

TDockMan::TDockMan() = default;
TDockMan::~TDockMan() = default;
// Each record is allocated separately, so a pointer from FindHostRec survives growth of the list
// until its host is removed.
void TDockMan::AddHost(TDockHostPanel* host) {
  auto rec = std::make_unique<THostRec>();
  rec->Host = host;
  FHosts.push_back(std::move(rec));
}
void TDockMan::RemoveHost(TDockHostPanel* host) {
  std::erase_if(FHosts, [host](const auto& rec) { return rec->Host == host; });
}
TDockMan::THostRec* TDockMan::FindHostRec(TDockHostPanel* host) {
  for (auto& rec : FHosts) {
    if (rec->Host == host) return rec.get();
  }
  return nullptr;
}
// An index out of range raises std::out_of_range; a negative one does too, since the cast makes it
// huge.
TDockHostPanel* TDockMan::GetHost(int index) const {
  return FHosts.at(static_cast<std::size_t>(index))->Host;
}
// Names are not checked for uniqueness: the host registered first wins. Nil when none matches.
TDockHostPanel* TDockMan::FindHostByName(const std::string& name) const {
  for (const auto& rec : FHosts) {
    if (rec->Host->HostName() == name) return rec->Host;
  }
  return nullptr;
}
void TDockMan::BeginDrag(TDockWindow* window) { FDragWindow = window; }
void TDockMan::EndDrag() { FDragWindow = nullptr; }
void TDockMan::SetTarget(TDockHostPanel* host) { FTarget = host; }
void TDockMan::DragTick() {}
TKRCustomPanel* TDockMan::WorkPanel() const { return FWorkPanel; }
void TDockMan::SetWorkPanel(TKRCustomPanel* panel) { FWorkPanel = panel; }

// Built on the first call, so a host can register itself without any start-up order to keep.
TDockMan& DockMan() {
  static TDockMan man;
  return man;
}

TDockToolbar::TDockToolbar(plat::TComponent* owner) : TDockingPanel(owner) {
  FLayout = TKRLayout::CreateFor(this, false, 0);
}
// Buttons and spacers are created without an owner; InsertComponent makes the toolbar own them.
// The parent puts the panel on the toolbar and the layout item gives it its place, so all three
// steps are needed.
void TDockToolbar::AddPanel(TKRCustomPanel* panel) {
  InsertComponent(panel);
  panel->SetParent(this);
  FLayout->AddItem(panel);
}
// The returned button belongs to the toolbar; the caller must not free it.
TKRButton* TDockToolbar::AddActionButton(TKRAction* action) {
  TKRButton* button = CreateButton(FSizeKind);
  button->SetAction(action);
  AddPanel(button);
  return button;
}
TKRSpacer* TDockToolbar::AddSpacer() {
  auto* spacer = new TKRSpacer();
  AddPanel(spacer);
  return spacer;
}
// The button has no owner or parent yet, so the caller has to pass it to AddPanel or free it. Its
// sides are equal: kind 2 gives 25 by 25.
TKRButton* TDockToolbar::CreateButton(std::uint8_t sizeKind) {
  auto* button = new TKRButton();
  button->SetBounds(0, 0, SizeOfKind(sizeKind), SizeOfKind(sizeKind));
  return button;
}
// Kinds other than 1, 2 and 3, 0 included, fall back to 30, which lies between kinds 2 and 3: the
// numbers do not rise with size throughout.
std::int32_t TDockToolbar::SizeOfKind(std::uint8_t sizeKind) {
  switch (sizeKind) {
    case 1: return 20;
    case 2: return 25;
    case 3: return 35;
    default: return 30;
  }
}
void TDockToolbar::SetOrientation(std::uint8_t value) { FToolbarOrientation = value; }
void TDockToolbar::UpdateOrientation() {}
void TDockToolbar::DockChanged() { TDockingPanel::DockChanged(); }

}  // namespace kr
