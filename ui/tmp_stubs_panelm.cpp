// TEMPORARY stand-ins, removed at merge
// Minimal bodies of what other parts of the control library define, so that the panel base's
// model half links and its tests run before the parts are merged.
#include <algorithm>

#include "foundation/base/errors.h"
#include "ui/controls/panel.h"

namespace kr {

// --- Input half of the panel ---

// The input half's window procedure, as far as the model half's tests need it.
void TKRCustomPanel::WndProc(plat::TMessage& message) {
  switch (message.Msg) {
    case WM_KR_RELEASE:
      // Nothing may follow this call, since it can delete the panel.
      ReleaseMessage();
      return;
    case plat::WM_PAINT:
      if (message.WParam) {
        // A non-zero WParam carries a pointer to a paint context. Its update region is stored
        // before the base class handles the message, so painting done there can already read it;
        // with zero the former region stays.
        FPaintRegion = reinterpret_cast<const plat::TPaintContext*>(message.WParam)->Update;
      }
      plat::TCustomControl::WndProc(message);
      return;
    case plat::WM_WINDOWPOSCHANGED: {
      // The base class goes first, so the event and the hook below run after it has dealt with the
      // new position.
      plat::TCustomControl::WndProc(message);
      const auto* pos = reinterpret_cast<const plat::TWindowPos*>(message.LParam);
      const std::uint32_t unchanged = plat::SWP_NOSIZE | plat::SWP_NOMOVE;
      // Only when both flags are set has neither place nor size changed, as with a pure change of
      // stacking order. SWP_NOSIZE alone still means a move and is reported, and so is a message
      // without a position record.
      if (!pos || (pos->flags & unchanged) != unchanged) {
        if (OnBoundsChange) OnBoundsChange(this);
        BoundsChanged();
      }
      return;
    }
    case plat::CM_VISIBLECHANGED:
      // A WParam of 0 means hiding. The base Focused is asked on purpose: the panel's own version
      // also says yes under poAlwaysFocused, which would make a panel without the focus move it
      // elsewhere. The focus is handed on before the base class processes the hiding.
      if (message.WParam == 0 && plat::TWinControl::Focused()) {
        if (plat::TWinControl* target = FindFocusableParent(this)) target->SetFocus();
      }
      plat::TCustomControl::WndProc(message);
      return;
    default:
      plat::TCustomControl::WndProc(message);
  }
}
bool TKRCustomPanel::CanFocus() const { return plat::TCustomControl::CanFocus(); }
bool TKRCustomPanel::Focused() const {
  // The option makes the panel report focus without holding it, so a true result is no proof that
  // keys arrive here.
  return HasOptions(poAlwaysFocused) || plat::TCustomControl::Focused();
}
void TKRCustomPanel::SetFocus() { plat::TCustomControl::SetFocus(); }
void TKRCustomPanel::SetZOrder(bool topMost) { plat::TCustomControl::SetZOrder(topMost); }
void TKRCustomPanel::BeginDragSize(std::uint8_t edges, const plat::TRect&) {
  // The existence of this object is what marks a drag as running. Only the edges are kept, and a
  // second start replaces the first.
  FDragSize = std::make_unique<TDragSize>();
  FDragSize->Edges = edges;
}
void TKRCustomPanel::BeginDragSizeAt(std::uint8_t, plat::TPoint) {}
// Tells whether there was a drag to end, so calling it again is harmless and returns false.
bool TKRCustomPanel::EndDragSize() {
  const bool running = FDragSize != nullptr;
  FDragSize.reset();
  return running;
}
void TKRCustomPanel::UpdateCursor(plat::TPoint) {}
void TKRCustomPanel::UpdateFocusLook() {}
void TKRCustomPanel::MouseDown(plat::TMouseButton b, plat::TShiftState s, int x, int y) {
  plat::TCustomControl::MouseDown(b, s, x, y);
}
void TKRCustomPanel::MouseMove(plat::TShiftState s, int x, int y) {
  plat::TCustomControl::MouseMove(s, x, y);
}
void TKRCustomPanel::MouseUp(plat::TMouseButton b, plat::TShiftState s, int x, int y) {
  plat::TCustomControl::MouseUp(b, s, x, y);
}
void TKRCustomPanel::KeyDown(std::uint16_t& key, plat::TShiftState shift) {
  plat::TCustomControl::KeyDown(key, shift);
}
void TKRCustomPanel::KeyUp(std::uint16_t& key, plat::TShiftState shift) {
  plat::TCustomControl::KeyUp(key, shift);
}
void TKRCustomPanel::DoEnter() { plat::TCustomControl::DoEnter(); }
void TKRCustomPanel::DoExit() { plat::TCustomControl::DoExit(); }
void TKRCustomPanel::DoClick(const TKRClickRec&) {}
void TKRCustomPanel::DoDblClick(const TKRClickRec&) {}
std::uint8_t TKRCustomPanel::HitTestEdges(plat::TPoint) { return 0; }
void TKRCustomPanel::DoShortCut(std::uint16_t&, plat::TShiftState) {}
void TKRCustomPanel::DragSizeFollow() {}
void TKRCustomPanel::DrawDragOutline(const plat::TRect&) {}
void TKRCustomPanel::StartFrameSelect(plat::TPoint) {}
void TKRCustomPanel::MoveFrameSelect(plat::TPoint) {}
void TKRCustomPanel::EndFrameSelect(plat::TPoint, plat::TShiftState) {}
// Zero means no drag, but a drag begun with no edges looks the same.
std::uint8_t TKRCustomPanel::DragEdges() const { return FDragSize ? FDragSize->Edges : 0; }
void AttachSizeEditor(TKRCustomPanel*, bool) {}
void DetachSizeEditor(TKRCustomPanel*) {}
bool DesignSelectControl(TKRCustomPanel*, bool, bool) { return false; }
plat::TWinControl* FindNextControl(plat::TWinControl*, plat::TControl*, bool, bool, bool) {
  return nullptr;
}
void SelectNextControl(plat::TWinControl*, plat::TControl*, bool, bool) {}

// --- Layout items ---

TKRProperties::TKRProperties(TObject* owner) : FOwner(owner) {}
TKRProperties::~TKRProperties() = default;
int TKRProperties::GetOrderIndex() const { return 0; }
void TKRProperties::SaveToMaker(TObjMaker&) {}
void TKRProperties::LoadFromMaker(TObjMaker&) {}
bool TKRProperties::IsVisible() const {
  // For a panel the control itself holds the truth; other owners use bit 0 of FFlags.
  if (auto* panel = dynamic_cast<TKRCustomPanel*>(FOwner)) return panel->Visible();
  return FFlags & 1;
}
void TKRProperties::SetVisible(bool value) {
  if (value == IsVisible()) return;
  if (auto* panel = dynamic_cast<TKRCustomPanel*>(FOwner)) {
    // Goes through the panel rather than FFlags, because IsVisible never reads the flag for a
    // panel.
    panel->SetLayoutVisible(value);
    return;
  }
  FFlags = value ? 1 : 0;
}
void TKRProperties::SetParentObject(TObject* object) {
  if (object == FParentObject) return;
  FParentObject = object;
  // The new parent is stored before the notice, so the panel can read it from inside
  // PropertiesNotify. Setting the same parent again sends nothing.
  if (auto* panel = dynamic_cast<TKRCustomPanel*>(FOwner)) panel->PropertiesNotify(0);
}
void TKRProperties::Changing(std::uint8_t) {}
void TKRProperties::Changed(std::uint8_t) {}

TKRObject::TKRObject() { InitProperties(); }
TKRObject::~TKRObject() = default;
std::unique_ptr<TKRProperties> TKRObject::CreateProperties() {
  return std::make_unique<TKRProperties>(this);
}
void TKRObject::LoadFrom(TObjMaker& maker) { LoadFromMaker(maker); }

// --- Layout ---

struct TKRLayout::TMeasure {};

TKRLayout::TKRLayout() = default;
// The items are moved to a local list first, because detaching a panel can call RemoveItem, which
// would erase from the list being walked. Afterwards the host is told to forget this layout, so it
// keeps no pointer to a destroyed object.
TKRLayout::~TKRLayout() {
  std::vector<TItem> items = std::move(FItems);
  FItems.clear();
  for (const TItem& item : items) {
    if (auto* panel = dynamic_cast<TKRCustomPanel*>(item.Item)) panel->SetLayout(nullptr);
  }
  if (auto* host = dynamic_cast<TKRCustomPanel*>(FParent)) host->SetOwnLayout(nullptr);
}
TKRLayout* TKRLayout::CreateFor(TObject* parent, bool beginUpdate, std::uint8_t orientation) {
  auto* layout = new TKRLayout();
  layout->FOrientation = orientation;
  if (auto* panel = dynamic_cast<TKRCustomPanel*>(parent)) {
    // The layout belongs to the panel's child host, which need not be the panel itself. Parent and
    // own layout are set on that same object, which is what lets the destructor undo the link. For
    // a parent that is not a panel neither is set.
    layout->FParent = panel->GetChildHost();
    panel->GetChildHost()->SetOwnLayout(layout);
  }
  return layout;
}
void TKRLayout::AddItem(TObject* item) {
  TItem record{item, 0, 0};
  if (auto* panel = dynamic_cast<TKRCustomPanel*>(item)) {
    // The present size becomes the hint: a panel of 120 by 30 enters with 120 and 30, while an
    // item that is not a panel enters with zeros.
    record.HintWidth = panel->Width();
    record.HintHeight = panel->Height();
  }
  // Stored before SetLayout is called, so that a lookup of the panel made from there finds its
  // entry.
  FItems.push_back(record);
  if (auto* panel = dynamic_cast<TKRCustomPanel*>(item)) panel->SetLayout(this);
}
// Erases the entry only; the item itself is not informed.
void TKRLayout::RemoveItem(TObject* item) {
  std::erase_if(FItems, [item](const TItem& i) { return i.Item == item; });
}
int TKRLayout::IndexOf(const TObject* item) const {
  for (std::size_t i = 0; i < FItems.size(); ++i) {
    if (FItems[i].Item == item) return static_cast<int>(i);
  }
  return -1;
}
void TKRLayout::SetItemIndex(TObject* item, int index) {
  const int current = IndexOf(item);
  if (current < 0) RaiseError("Компонент не зарегистрирован");
  // Copied before the erase so that the hints move along with the item.
  TItem record = FItems[static_cast<std::size_t>(current)];
  FItems.erase(FItems.begin() + current);
  // Clamped after the removal, so the index is the position in the finished list. Moving A to 2 in
  // A, B, C, D leaves B, C, D and yields B, C, A, D; an index of 9 becomes 3 and puts A last.
  index = std::clamp(index, 0, static_cast<int>(FItems.size()));
  FItems.insert(FItems.begin() + index, record);
}
void TKRLayout::SetMargin(std::int32_t value) { FMargin = value; }
void TKRLayout::SetSpacing(std::int32_t value) { FSpacing = value; }
void TKRLayout::Realign() {}
plat::TSize TKRLayout::GetPreferredSize() { return {}; }

// --- Sizing frames and cursors ---

TSizeEditor::TSizeEditor() = default;
TSizeEditor::~TSizeEditor() = default;
void TSizeEditor::Paint() {}
void TSizeEditor::Resize() {}
void TSizeEditor::WndProc(plat::TMessage& message) { plat::TCustomControl::WndProc(message); }
void TSizeEditor::MouseDown(plat::TMouseButton, plat::TShiftState, int, int) {}
void TSizeEditor::MouseMove(plat::TShiftState, int, int) {}
void TSizeEditor::MouseUp(plat::TMouseButton, plat::TShiftState, int, int) {}
struct TSizeEditor::TDrag {};

TKRCursor::TKRCursor(TKRCustomPanel* owner) : FOwner(owner) {}
void TKRCursor::SetName(const std::string& name) { FName = name; }
void TKRCursor::SetKind(std::uint8_t kind) { FKind = kind; }

// --- Skins ---

struct TSkinToolCustom::TPatterns {};
TSkinToolCustom::TSkinToolCustom() = default;
TSkinToolCustom::~TSkinToolCustom() = default;
void TSkinToolCustom::BeginPaint(plat::TCanvas& canvas) {
  // Paint calls must come in pairs and cannot nest. The canvas is borrowed, so it has to outlive
  // the matching EndPaint, which sets the pointer back to null and raises an error if no painting
  // is open.
  if (FCanvas) RaiseError("Попытка выполнить двойной BeginPaint");
  FCanvas = &canvas;
}
void TSkinToolCustom::EndPaint() {
  if (!FCanvas) RaiseError("Повторный вызов метода");
  FCanvas = nullptr;
}
void TSkinToolCustom::PaintFrame(const plat::TRect&, TFrameStyle, std::int32_t, TSkinBoxSides,
                                 TDrawState) {}
void TSkinToolCustom::GetInnerRect(const plat::TRect& rect, TFrameStyle, plat::TRect& inner,
                                   std::int32_t, TSkinBoxSides) {
  // The frame takes no room here: the inner rectangle equals the outer one, in line with
  // PaintFrame drawing nothing.
  inner = rect;
}
void TSkinToolCustom::PaintBackground(const plat::TRect&, TDrawState) {}

TSkinCustom::~TSkinCustom() = default;
void TSkinCustom::SetTool(std::uint8_t kind, std::unique_ptr<TSkinToolCustom> tool) {
  // The list grows to reach the slot: kind 4 in an empty skin makes five slots, with 0 to 3 null.
  // A tool already in the slot is destroyed by the assignment.
  if (FTools.size() <= kind) FTools.resize(kind + 1u);
  FTools[kind] = std::move(tool);
}
// Null covers both a kind past the end and a slot never filled, so callers need one test.
TSkinToolCustom* TSkinCustom::GetTool(std::uint8_t kind) const {
  return kind < FTools.size() ? FTools[kind].get() : nullptr;
}

struct TSkinManager::TRegistry {};
TSkinManager::TSkinManager() = default;
TSkinManager::~TSkinManager() = default;
// Replacing the skin destroys the old one along with its tools, so pointers from GetTool must not
// be kept across this call. A null skin is allowed: the name is then empty and GetTool returns
// null.
void TSkinManager::SetSkin(std::unique_ptr<TSkinCustom> skin) { FCurrent = std::move(skin); }
void TSkinManager::SelectSkin(const std::string&) {}
std::string TSkinManager::GetCurrentName() const {
  return FCurrent ? FCurrent->GetSkinName() : std::string();
}
TSkinToolCustom* TSkinManager::GetTool(std::uint8_t kind) const {
  return FCurrent ? FCurrent->GetTool(kind) : nullptr;
}
TSkinManager& SkinManager() {
  // Created on the first call and shared from then on.
  static TSkinManager manager;
  return manager;
}

}  // namespace kr
