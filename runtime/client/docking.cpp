/*
 * Lets panels sit docked in host strips or float in small windows, and moves them between the two
 * with the mouse. A docking panel's parent decides its state: DockTo puts it in a host's slot, and
 * Float puts it in a window that the panel owns. A Shift drag on a docked panel first slides it;
 * once the pointer is far enough outside, Float runs and the new window takes the drag over. From
 * there the single dock manager polls on a timer, shows a preview in the nearest host while Shift
 * is held, and docks there when the drag ends. Changes in a slot are posted rather than measured
 * at once, so the host is laid out after they are complete.
 */
#include "runtime/client/docking.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "platform/gui/application.h"
#include "platform/gui/input.h"
#include "platform/gui/messages.h"
#include "platform/gui/screen.h"
#include "storage/base/component_saver.h"
#include "ui/actions/kr_action.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/layout.h"

namespace kr {

namespace {

constexpr plat::TColor kSilver = 0xC0C0C0;
// TColor keeps red in the low byte and blue in the third, so this value is full blue.
constexpr plat::TColor kPureBlue = 0xFF0000;
constexpr std::uint32_t kTickMs = 100;
// A host opens while the pointer is nearer than this (rectangle distance units).
constexpr double kHoverReach = 4.0;
// A dragged window docks only into a host at most this far away.
constexpr std::int32_t kDockReach = 50;
// A docked panel floats once the pointer is this far outside it.
constexpr std::int32_t kPullOutDistance = 20;
// Posted to a slot whose content changed.
constexpr std::uint32_t kContentChangedMessage = 0x0400 + 120;
constexpr const char* kAutoHideOnImage = "checkbox#1";
constexpr const char* kAutoHideOffImage = "res>ctl_checkbox#0";

std::uint8_t SlotLayoutOrientation(std::uint8_t orientation) {
  return orientation == doVertical ? loVertical : loHorizontal;
}

bool ShiftHeld() { return (plat::GetShiftState() & plat::ssShift) != 0; }

}  // namespace

// Overlapping or touching rectangles give 0 to 1, separated ones 1 plus the gap, so a smaller
// result means closer. Two 10 by 10 squares sharing a 5 by 10 strip give 1 - 50/100 = 0.5, one
// inside the other gives 0, and a gap of 3 across and 4 down gives 1 + 5 = 6.
double RectDistance(const plat::TRect& a, const plat::TRect& b) {
  const bool overlap = a.Left <= b.Right && b.Left <= a.Right && a.Top <= b.Bottom &&
                       b.Top <= a.Bottom;
  if (overlap) {
    const double w = std::min<double>(a.Right, b.Right) - std::max<double>(a.Left, b.Left);
    const double h = std::min<double>(a.Bottom, b.Bottom) - std::max<double>(a.Top, b.Top);
    const double minW = std::max(0.0, std::min<double>(a.Width(), b.Width()));
    const double minH = std::max(0.0, std::min<double>(a.Height(), b.Height()));
    const double product = minW * minH;
    // A point or an empty rectangle has no area to divide by. HoverTick passes the pointer as such
    // a point, so a pointer over the host counts as 1.
    if (product <= 0) return 1.0;
    return 1.0 - (w * h) / product;
  }
  // At most one of the two differences is positive, so the maximum is the gap on this axis, or 0
  // where the ranges meet.
  const double dx = std::max({0.0, double(b.Left) - a.Right, double(a.Left) - b.Right});
  const double dy = std::max({0.0, double(b.Top) - a.Bottom, double(a.Top) - b.Bottom});
  return 1.0 + std::sqrt(dx * dx + dy * dy);
}

// --- TKRSlotPanel ---

TKRSlotPanel::TKRSlotPanel(TDockHostPanel* host) : TKRPanel(host), FHost(host) {
  TKRLayout* layout = TKRLayout::CreateFor(this, false, loHorizontal);
  layout->SetMargin(0);
  layout->SetSpacing(0);
}

// Gives a docking panel the host's orientation and the slot's layout as soon as it is inserted,
// whoever set its parent, and takes the layout away when it leaves.
void TKRSlotPanel::WndProc(plat::TMessage& message) {
  if (message.Msg == kContentChangedMessage) {
    // Cleared before measuring, so that a change made while the host is measured can post a new
    // message.
    FContentPosted = false;
    FHost->ContentChanged();
    return;
  }
  TKRPanel::WndProc(message);
  if (message.Msg != plat::CM_CONTROLCHANGE) return;
  // A control being destroyed is no docking panel any more by its type: it only leaves.
  auto* panel = dynamic_cast<TDockingPanel*>(reinterpret_cast<plat::TControl*>(message.WParam));
  if (panel && message.LParam != 0) {
    panel->SetDockOrientation(FHost->Orientation());
    // A panel that already has another layout keeps it; only the slot's own layout is taken back.
    panel->SetLayout(OwnLayout());
  } else if (panel && panel->Layout() == OwnLayout()) {
    panel->SetLayout(nullptr);
  }
  // The host is measured once the change is complete: an inserted control has no window yet
  // and a removed one is still counted while this message runs.
  if (!FContentPosted && HandleAllocated()) {
    // Several changes in a row share one posted message, so the host is measured once for all of
    // them.
    FContentPosted = true;
    plat::PostMessage(Handle(), kContentChangedMessage, 0, 0);
  }
}

// --- TDockHostPanel ---

TDockHostPanel::TDockHostPanel(plat::TComponent* owner) : TKRCustomPanel(owner) {
  SetColor(kSilver);
  SetFrame(fsRaised);
  // The host's own layout holds the slot; made before the slot exists, as from then on the
  // slot receives everything given to the host.
  TKRLayout* layout = TKRLayout::CreateFor(this, false, loVertical);
  layout->SetMargin(0);
  layout->SetSpacing(0);
  FSlot = new TKRSlotPanel(this);
  FSlot->SetColor(kSilver);
  FSlot->SetFrame(fsSolid);
  FSlot->SetFrameWidth(0);
  FSlot->SetParent(this);
  FSlot->SetLayout(layout);
  FAutoHideAction = TKRAction::Create(this, [this](TObject*) { ToggleAutoHide(); },
                                      kAutoHideOffImage, std::string(), "Автоскрытие панели",
                                      std::string());
  FPopup = new TKRPopupMenu(this);
  TKRMenuItem::CreateForAction(FPopup, FAutoHideAction);
  SetPopupMenu(FPopup);
  FSlot->SetPopupMenu(FPopup);
  DockMan().AddHost(this);
}

TDockHostPanel::~TDockHostPanel() {
  DockMan().RemoveHost(this);
  FHoverTimer.reset();
}

// Panels are told the orientation when they enter the slot, so set it before docking any; this
// call turns only the slot's layout.
void TDockHostPanel::SetOrientation(std::uint8_t value) {
  FOrientation = value;
  FSlot->OwnLayout()->SetOrientation(SlotLayoutOrientation(value));
}

// Until the constructor has made the slot, the host itself is the place for children.
TKRCustomPanel* TDockHostPanel::GetChildHost() {
  return FSlot ? static_cast<TKRCustomPanel*>(FSlot) : this;
}

void TDockHostPanel::ToggleAutoHide() { SetAutoHide(!FAutoHide); }

// Switching on takes the host out of its layout and aligns it to an edge under timer control;
// switching off puts it back at its old index. An unchanged value returns early, so the remembered
// place is not overwritten.
void TDockHostPanel::SetAutoHide(bool value) {
  if (value == FAutoHide) return;
  FAutoHide = value;
  if (value) {
    TKRLayout* kept = Layout();
    // A handle is kept instead of a pointer because the layout may be destroyed before the host
    // returns; the later lookup then finds nothing.
    FKeptLayout = kept ? kept->Handle() : 0;
    FKeptIndex = kept ? kept->IndexOf(this) : -1;
    SetLayout(nullptr);
    if (FOrientation == doHorizontal) {
      // The edge is read from the position the layout gave: a horizontal host at Top 0 goes to the
      // top, one at Top 500 to the bottom.
      SetAlign(Top() != 0 ? plat::TAlign::alBottom : plat::TAlign::alTop);
    } else {
      SetAlign(Left() != 0 ? plat::TAlign::alRight : plat::TAlign::alLeft);
    }
    // Out of the layout the host lies over the content at its edge: it must stay on top.
    BringToFront();
    FAutoHideAction->SetImageAddr(kAutoHideOnImage);
    FHoverTimer = std::make_unique<plat::TTimer>();
    FHoverTimer->SetInterval(kTickMs);
    FHoverTimer->OnTimer = [this](TObject*) { HoverTick(); };
    // The first tick runs at once, so the host takes its size without waiting for the timer.
    HoverTick();
  } else {
    FHoverTimer.reset();
    FAutoHideAction->SetImageAddr(kAutoHideOffImage);
    SetAlign(plat::TAlign::alNone);
    // The layout left may have gone meanwhile (its form rebuilt): the host then stays out.
    if (TKRLayout* layout = plat::GlobalHandleTable().Lookup<TKRLayout>(FKeptLayout)) {
      layout->BeginUpdate();
      try {
        SetLayout(layout);
        // The index is -1 without a former layout and may be too large if items have gone since;
        // the host then stays where SetLayout put it.
        if (FKeptIndex >= 0 && FKeptIndex < layout->ItemCount()) {
          layout->SetItemIndex(this, FKeptIndex);
        }
      } catch (...) {
        layout->EndUpdate();
        throw;
      }
      layout->EndUpdate();
    }
    FKeptLayout = 0;
    FKeptIndex = -1;
    // The last hover tick may have left the slot hidden, and no timer will show it any more.
    FSlot->SetLayoutVisible(true);
  }
}

// Shows or hides the slot by the pointer's distance, then changes only the host's thickness: the
// height of a horizontal host, the width of a vertical one. With the slot hidden the preferred
// size shrinks, which is what folds the host up.
void TDockHostPanel::HoverTick() {
  if (!FAutoHide) return;
  const plat::TPoint mouse = plat::GetCursorPos();
  const double distance = RectDistance({mouse.X, mouse.Y, mouse.X, mouse.Y}, GetScreenRect());
  // The distance is 1 plus the gap, so the reach of 4 means a pointer less than 3 pixels outside
  // the host, or over it.
  FSlot->SetLayoutVisible(distance < kHoverReach);
  const plat::TSize preferred = GetPreferredSize();
  if (FOrientation == doHorizontal) {
    SetBounds(Left(), Top(), Width(), preferred.cy);
  } else {
    SetBounds(Left(), Top(), preferred.cx, Height());
  }
}

// In auto-hide the host belongs to no layout and must size itself; otherwise its layout shares out
// the space again.
void TDockHostPanel::ContentChanged() {
  if (IsDestroying()) return;
  if (FAutoHide) {
    HoverTick();
  } else if (TKRLayout* layout = Layout()) {
    layout->Realign();
  }
}

void TDockHostPanel::ShowPreview(TDockingPanel* panel) {
  HidePreview();
  if (!panel) return;
  auto* preview = new TKRPanel(FSlot);
  preview->SetColor(kPureBlue);
  preview->SetFrameWidth(0);
  preview->SetHorzPolicy(panel->HorzPolicy());
  preview->SetVertPolicy(panel->VertPolicy());
  const plat::TSize preferred = panel->GetPreferredSize();
  plat::TSizeConstraints limits = preview->Constraints();
  limits.MinWidth = preferred.cx;
  limits.MinHeight = preferred.cy;
  preview->SetConstraints(limits);
  preview->SetBounds(0, 0, panel->Width(), panel->Height());
  preview->SetParent(FSlot);
  // The slot hands its layout only to docking panels, and the preview is a plain panel, so it is
  // set here.
  preview->SetLayout(FSlot->OwnLayout());
  preview->SetLayoutHint({panel->Width(), panel->Height()});
  FPreview = preview;
  preview->SetLayoutVisible(true);
  ContentChanged();
}

void TDockHostPanel::HidePreview() {
  if (!FPreview) return;
  TKRPanel* preview = FPreview;
  // Cleared before the delete, so nothing called during it can reach the dying preview.
  FPreview = nullptr;
  delete preview;
  ContentChanged();
}

void TDockHostPanel::SaveToMaker(TObjMaker& maker) {
  TKRCustomPanel::SaveToMaker(maker);
  TComponentSaver saver(&maker);
  saver.WriteValue("AutoHide", BooleanToCell(FAutoHide ? -1 : 0));
}

void TDockHostPanel::LoadFromMaker(TObjMaker& maker) {
  TKRCustomPanel::LoadFromMaker(maker);
  TComponentSaver saver(&maker);
  // The stored state comes from a file: a value of another kind is passed over.
  PCell cell = saver.ReadValue("AutoHide");
  // Goes through SetAutoHide so that layout, alignment, timer and menu image follow the flag.
  if (cell && CellKind(cell) == kCellBool) SetAutoHide(CellToBoolean(cell, false));
}

// --- TDockingPanel ---

TDockingPanel::TDockingPanel(plat::TComponent* owner) : TKRCustomPanel(owner) {}

TDockingPanel::~TDockingPanel() {
  // The window owned by the panel holds the panel as a child: the panel leaves it before the
  // window goes, so neither frees the other twice.
  if (TDockWindow* window = FWindow) {
    FWindow = nullptr;
    // The callback captures this panel, so it is dropped before the window is deleted.
    window->OnCloseCallback = nullptr;
    window->SetPanel(nullptr);
    SetLayout(nullptr);
    SetParent(nullptr);
    delete window;
  }
}

void TDockingPanel::SetCaption(const std::string& value) {
  if (value == FCaption) return;
  FCaption = value;
  if (FWindow) FWindow->GetCaption()->SetText(FCaption);
}

// Runs at the end of both DockTo and Float, when parent and window are already final; descendants
// adapt their layout here.
void TDockingPanel::DockChanged() {
  if (OnDockChanged) OnDockChanged(this, IsDocked());
  if (FWindow) FWindow->GetCaption()->SetText(FCaption);
}

// Null while the panel floats or has no parent.
TDockHostPanel* TDockingPanel::GetHost() const {
  plat::TWinControl* parent = Parent();
  if (auto* slot = dynamic_cast<TKRSlotPanel*>(parent)) return slot->Host();
  return dynamic_cast<TDockHostPanel*>(parent);
}

// Moves the panel into the host's slot and closes the window it floated in, if any. A null host
// raises before anything has changed.
void TDockingPanel::DockTo(TDockHostPanel* host) {
  if (!host) RaiseError("Передан nil");
  TDockWindow* window = FWindow;
  // Cleared first, so visibility changes during the move no longer reach the window being left.
  FWindow = nullptr;
  SetLayout(nullptr);
  SetParent(host->Slot());
  // The slot normally sets its layout on insertion. If the panel was already a child of this slot,
  // no insertion happens and the layout dropped above is restored here.
  if (Layout() != host->Slot()->OwnLayout()) SetLayout(host->Slot()->OwnLayout());
  if (window) {
    // Without this the window would treat Close as a request to hide the panel and refuse to
    // close.
    window->OnCloseCallback = nullptr;
    window->SetPanel(nullptr);
    window->Close();
  }
  DockChanged();
  // Measured after the panel took the host's orientation.
  host->ContentChanged();
}

// Moves the panel into a new window of its own, or returns the window it already has. It needs a
// work panel as the window's parent and raises without one.
TDockWindow* TDockingPanel::Float() {
  if (FWindow) return FWindow;
  TKRCustomPanel* work = DockMan().WorkPanel();
  if (!work) RaiseError("Нет рабочей панели для плавающего окна");
  plat::TRect rect;
  if (Parent()) {
    rect = GetScreenRect();
  } else {
    // A panel never placed has no screen position, so it is centred: on a work area 1920 wide
    // starting at 0, a width of 200 gives left 860.
    const plat::TRect area = plat::Application().Screen().WorkAreaRect();
    const std::int32_t left = area.Left + (area.Width() - Width()) / 2;
    const std::int32_t top = area.Top + (area.Height() - Height()) / 2;
    rect = plat::Bounds(left, top, Width(), Height());
  }
  if (FPulling && DragSizing()) {
    // The grabbed point stays under the pointer.
    const plat::TPoint cursor = plat::GetCursorPos();
    // With the panel's left at 100, grabbed at x 30, and the pointer now at 180, the shift is 180
    // - 130 = 50.
    rect = rect.Offset(cursor.X - (rect.Left + FGrabPoint.X), cursor.Y - (rect.Top + FGrabPoint.Y));
  }
  // The panel's own size drag must end before the window can begin its move drag in MouseMove.
  if (DragSizing()) EndDragSize();
  FPulling = false;

  auto* window = new TDockWindow(this);
  // Hidden until it is placed and filled.
  window->SetVisible(false);
  window->SetParent(work);
  window->SetPanel(this);
  window->OnCloseCallback = [this] { WindowClosing(); };
  FWindow = window;
  const plat::TRect placed = rect.Offset(-4, -24);
  window->SetScreenBounds(placed);

  // Read before the move and set again after it, so the panel keeps its policies whatever the
  // change of parent and layout does to them. The old host must also be fetched now, because
  // GetHost looks at the current parent.
  const std::uint8_t horz = HorzPolicy(), vert = VertPolicy();
  TDockHostPanel* oldHost = GetHost();
  SetLayout(nullptr);
  SetParent(window->GetChildHost());
  if (oldHost) oldHost->ContentChanged();
  SetLayout(window->GetChildHost()->OwnLayout());
  SetHorzPolicy(horz);
  SetVertPolicy(vert);
  window->FitToPreferredSize();
  if (Visible()) window->SetVisible(true);
  DockChanged();
  return window;
}

// The rectangle is where the window's inner panel should lie on the screen, and the frame around
// it is added. With the window at left 100 and its inner panel at 104, a wanted left of 300 places
// the window at 296. The sums are 64-bit, so extreme coordinates cannot overflow. Nothing happens
// while docked.
void TDockingPanel::SetFloatBounds(const plat::TRect& rect) {
  if (!FWindow) return;
  const plat::TRect outer = FWindow->GetScreenRect();
  const plat::TRect inner = FWindow->GetChildHost()->GetScreenRect();
  // The rectangle may come from a damaged file: the window still lands on the work area.
  const std::optional<plat::TRect> placed = plat::FitBoundsToArea(
      std::int64_t{rect.Left} - (inner.Left - outer.Left),
      std::int64_t{rect.Top} - (inner.Top - outer.Top),
      std::int64_t{rect.Right} + (outer.Right - inner.Right),
      std::int64_t{rect.Bottom} + (outer.Bottom - inner.Bottom),
      plat::Application().Screen().WorkAreaRect());
  if (placed) FWindow->SetScreenBounds(*placed);
}

void TDockingPanel::SetEnabled(bool value) {
  TKRCustomPanel::SetEnabled(value);
  if (FWindow) FWindow->SetEnabled(value);
}

// The window follows the panel's visibility. Closing the window relies on this: WindowClosing
// hides the panel, and this message then hides the window.
void TDockingPanel::WndProc(plat::TMessage& message) {
  TKRCustomPanel::WndProc(message);
  if (message.Msg == plat::CM_VISIBLECHANGED && FWindow) FWindow->SetVisible(Visible());
}

void TDockingPanel::WindowClosing() { SetLayoutVisible(false); }

// Shift and the left button on a docked panel start a drag along the strip: left and right edges
// in a horizontal host, top and bottom in a vertical one. MouseMove watches it to decide when the
// panel floats.
void TDockingPanel::MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x, int y) {
  TKRCustomPanel::MouseDown(button, shift, x, y);
  if (button != plat::TMouseButton::mbLeft || !(shift & plat::ssShift) || !IsDocked()) return;
  const plat::TPoint screen = ClientToScreen({x, y});
  if (!plat::Application().Input().DragDetect(this, screen)) return;
  const std::uint8_t edges =
      GetHost()->Orientation() == doHorizontal ? (edLeft | edRight) : (edTop | edBottom);
  BeginDragSizeAt(edges, screen);
  FPulling = true;
  // Kept in the panel's own coordinates; Float uses it to put the new window under the pointer.
  FGrabPoint = {x, y};
}

void TDockingPanel::MouseMove(plat::TShiftState shift, int x, int y) {
  TKRCustomPanel::MouseMove(shift, x, y);
  if (!FPulling) return;
  if (!DragSizing()) {
    // The size drag ended in some other way, so later moves must not pull the panel out.
    FPulling = false;
    return;
  }
  const plat::TRect client = GetClientRect();
  // For a client area from 0 to 200, x = -20 still slides the panel and x = -21 floats it.
  if (x < client.Left - kPullOutDistance || x > client.Right + kPullOutDistance ||
      y < client.Top - kPullOutDistance || y > client.Bottom + kPullOutDistance) {
    TDockWindow* window = Float();
    // Hands the running drag to the window; the move drag reaches BeginDrag through
    // DragSizeStarted.
    window->BeginDragSize(edMove, {});
  }
}

// --- TDockWindow ---

TDockWindow::TDockWindow(TDockingPanel* owner) : TKRForm(owner), FPanel(owner) {
  TKRLayout* layout = TKRLayout::CreateFor(this, false, loVertical);
  layout->SetMargin(0);
  layout->SetSpacing(0);
  Header()->IconButton()->SetVisible(false);
  TKRButton* close = Header()->CloseButton();
  close->SetTransparent(true);
  close->Image().SetImageAddr("res>cancel");
  close->SetBounds(close->Left(), close->Top(), 10, 10);
  // Inside a layout the bounds alone do not hold the small size, so it is given as a hint too.
  if (close->Layout()) close->SetLayoutHint({10, 10});
  if (TKRTextContainer* caption = GetCaption()) {
    if (caption->Font()) caption->Font()->SetSize(7);
    caption->SetText(owner ? owner->Caption() : std::string());
  }
  SetFrameWidth(0);
}

TDockWindow::~TDockWindow() {
  // A window going away in the middle of a drag docks nothing.
  if (DockMan().DragWindow() == this) {
    // EndDrag docks into the current target, so clearing it first leaves only the preview to
    // remove and the timer to stop.
    DockMan().SetTarget(nullptr);
    DockMan().EndDrag();
  }
  // Freed with its parent while the panel floats in it: the panel leaves without being freed
  // (its owner frees it).
  if (TDockingPanel* panel = FPanel) {
    FPanel = nullptr;
    panel->FWindow = nullptr;
    panel->SetLayout(nullptr);
    panel->SetParent(nullptr);
  }
}

void TDockWindow::CloseQuery(bool& canClose) {
  if (OnCloseCallback) {
    // Closing hides the panel; the window stays for the next time the panel shows.
    OnCloseCallback();
    canClose = false;
    return;
  }
  TKRForm::CloseQuery(canClose);
}

void TDockWindow::DragSizeStarted(std::int32_t value) {
  TKRForm::DragSizeStarted(value);
  // Only moving the whole window looks for a host; resizing it by an edge does not.
  if (value == edMove) DockMan().BeginDrag(this);
}

void TDockWindow::DragSizeEnded(std::int32_t value) {
  TKRForm::DragSizeEnded(value);
  // By now the drag may already be finished or belong to another window.
  if (DockMan().DragWindow() == this) DockMan().EndDrag();
}

// --- TDockMan ---

TDockMan::TDockMan() = default;
TDockMan::~TDockMan() = default;

TDockMan& DockMan() {
  // Created on first use, so a host can register whenever it is constructed.
  static TDockMan instance;
  return instance;
}

void TDockMan::AddHost(TDockHostPanel* host) {
  if (!host || FindHostRec(host)) return;
  auto rec = std::make_unique<THostRec>();
  rec->Host = host;
  FHosts.push_back(std::move(rec));
}

void TDockMan::RemoveHost(TDockHostPanel* host) {
  // Cleared directly and not through SetTarget, which would call HidePreview on a host that is
  // being destroyed.
  if (FTarget == host) FTarget = nullptr;
  std::erase_if(FHosts, [host](const std::unique_ptr<THostRec>& rec) { return rec->Host == host; });
}

TDockMan::THostRec* TDockMan::FindHostRec(TDockHostPanel* host) {
  for (auto& rec : FHosts) {
    if (rec->Host == host) return rec.get();
  }
  return nullptr;
}

TDockHostPanel* TDockMan::GetHost(int index) const {
  if (index < 0 || index >= HostCount()) RaiseError("Индекс выходит за пределы массива");
  return FHosts[static_cast<std::size_t>(index)]->Host;
}

// When names repeat, the host registered first is returned.
TDockHostPanel* TDockMan::FindHostByName(const std::string& name) const {
  for (const auto& rec : FHosts) {
    if (rec->Host->HostName() == name) return rec->Host;
  }
  return nullptr;
}

void TDockMan::BeginDrag(TDockWindow* window) {
  // Measured once at the start: a preview makes its host grow, and live rectangles would then
  // change the distances during the drag.
  for (auto& rec : FHosts) rec->ScreenRect = rec->Host->GetScreenRect();
  FDragWindow = window;
  FDragTimer = std::make_unique<plat::TTimer>();
  FDragTimer->SetInterval(kTickMs);
  FDragTimer->OnTimer = [this](TObject*) { DragTick(); };
}

// Chooses the nearest host within reach while Shift is held, and none otherwise. Because it polls,
// pressing or releasing Shift counts even when the mouse stands still.
void TDockMan::DragTick() {
  if (!FDragWindow) return;
  TDockHostPanel* best = nullptr;
  if (ShiftHeld()) {
    const plat::TRect windowRect = FDragWindow->GetScreenRect();
    std::int32_t bestDistance = std::numeric_limits<std::int32_t>::max();
    for (const auto& rec : FHosts) {
      const double d = RectDistance(rec->ScreenRect, windowRect);
      // Limited before the cast so that the value fits. The fraction is cut off, so any real
      // overlap counts as 0 and a gap of 49.5 gives 50, still within reach, while a gap of 50
      // gives 51. On a tie the host registered first wins.
      const auto distance = static_cast<std::int32_t>(std::min(d, 1e9));
      if (distance <= kDockReach && distance < bestDistance) {
        best = rec->Host;
        bestDistance = distance;
      }
    }
  }
  SetTarget(best);
}

// The drag state is copied and cleared before docking, because DockTo closes the window, and its
// end-of-drag and destructor checks would otherwise find the drag still running and end it again.
void TDockMan::EndDrag() {
  TDockWindow* window = FDragWindow;
  TDockHostPanel* target = FTarget;
  FDragWindow = nullptr;
  FDragTimer.reset();
  // Removes the preview before the real panel takes its place in the slot.
  SetTarget(nullptr);
  if (target && window && window->Panel()) window->Panel()->DockTo(target);
}

void TDockMan::SetTarget(TDockHostPanel* host) {
  // The timer repeats the same target, and the preview must not be rebuilt on each tick.
  if (host == FTarget) return;
  if (FTarget) FTarget->HidePreview();
  FTarget = host;
  if (FTarget && FDragWindow) FTarget->ShowPreview(FDragWindow->Panel());
}

// Returns the panel set by SetWorkPanel, else the outermost custom panel above the first host. The
// loop goes on to the top of the parent chain, so the last match wins. Null without hosts or
// without such a parent.
TKRCustomPanel* TDockMan::WorkPanel() const {
  if (FWorkPanel) return FWorkPanel;
  if (FHosts.empty()) return nullptr;
  TKRCustomPanel* outer = nullptr;
  for (plat::TWinControl* c = FHosts.front()->Host->Parent(); c; c = c->Parent()) {
    if (auto* panel = dynamic_cast<TKRCustomPanel*>(c)) outer = panel;
  }
  return outer;
}

void TDockMan::SetWorkPanel(TKRCustomPanel* panel) { FWorkPanel = panel; }

// --- TDockToolbar ---

TDockToolbar::TDockToolbar(plat::TComponent* owner) : TDockingPanel(owner) {
  FLayout = TKRLayout::CreateFor(this, false, loHorizontal);
  FLayout->SetMargin(4);
  FLayout->SetSpacing(4);
  plat::TSizeConstraints limits = Constraints();
  limits.MinWidth = 20;
  SetConstraints(limits);
}

void TDockToolbar::AddPanel(TKRCustomPanel* panel) {
  if (!panel) RaiseError("Передан nil");
  panel->SetParent(this);
  panel->SetLayout(FLayout);
}

// Side of a square button; 0 and other unlisted kinds give 30.
std::int32_t TDockToolbar::SizeOfKind(std::uint8_t sizeKind) {
  switch (sizeKind) {
    case 1:
      return 20;
    case 2:
      return 25;
    case 3:
      return 35;
    default:
      return 30;
  }
}

// The button has no owner yet; the caller must give it one, as AddActionButton does.
TKRButton* TDockToolbar::CreateButton(std::uint8_t sizeKind) {
  const std::int32_t size = SizeOfKind(sizeKind);
  auto* button = new TKRButton();
  button->SetFlat(true);
  button->SetBounds(0, 0, size, size);
  button->SetHorzPolicy(spHint);
  button->SetVertPolicy(spHint);
  button->SetParentColor(true);
  button->SetTextAlign(itaBottom);
  button->Image().SetStyle(isStretch | isProportional);
  return button;
}

TKRButton* TDockToolbar::AddActionButton(TKRAction* action) {
  TKRButton* button = CreateButton(FSizeKind);
  InsertComponent(button);
  button->SetAction(action);
  // Emptied after SetAction, so that a caption brought by the action does not stay: the button
  // shows only its image.
  button->Text().SetText(std::string());
  AddPanel(button);
  const std::int32_t size = SizeOfKind(FSizeKind);
  // The button's policies are spHint, so its layout takes the size from this hint.
  button->SetLayoutHint({size, size});
  return button;
}

TKRSpacer* TDockToolbar::AddSpacer() {
  auto* spacer = new TKRSpacer(this);
  AddPanel(spacer);
  return spacer;
}

void TDockToolbar::SetOrientation(std::uint8_t value) {
  FToolbarOrientation = value;
  UpdateOrientation();
}

// Stretches the toolbar along its own direction and keeps it thin across. The next DockChanged
// replaces these policies.
void TDockToolbar::UpdateOrientation() {
  FLayout->BeginUpdate();
  if (FToolbarOrientation == doHorizontal) {
    FLayout->SetOrientation(loHorizontal);
    SetHorzPolicy(spStretch);
    SetVertPolicy(spMinimum);
  } else {
    FLayout->SetOrientation(loVertical);
    SetHorzPolicy(spMinimum);
    SetVertPolicy(spStretch);
  }
  FLayout->EndUpdate();
}

// Docked, the toolbar turns with its host, takes only the length its buttons need and fills the
// thickness of the strip, which leaves room for others beside it. Floating, it uses a flow layout
// and fills its window.
void TDockToolbar::DockChanged() {
  TDockingPanel::DockChanged();
  if (TDockHostPanel* host = GetHost()) {
    if (host->Orientation() == doHorizontal) {
      FToolbarOrientation = doHorizontal;
      FLayout->SetOrientation(loHorizontal);
      SetHorzPolicy(spMinimum);
      SetVertPolicy(spStretch);
    } else {
      FToolbarOrientation = doVertical;
      FLayout->SetOrientation(loVertical);
      SetHorzPolicy(spStretch);
      SetVertPolicy(spMinimum);
    }
  } else {
    FToolbarOrientation = doHorizontal;
    FLayout->SetOrientation(loFlow);
    // The window keeps to the smallest height while the toolbar stretches inside it.
    if (Window()) Window()->SetVertPolicy(spMinimum);
    SetHorzPolicy(spStretch);
    SetVertPolicy(spStretch);
  }
}

}  // namespace kr
