/*
 * Drives drop-down controls: a popup that holds the mouse capture while open and hands mouse
 * messages to its children, and the combo boxes and button that open it. ShowAt opens the popup;
 * CloseUp ends it and calls OnClose, on which the owner releases its button. Keys arrive at the
 * field, whose WndProc opens or closes the list or passes them to the popup's content. In the list
 * combo box, picks by mouse, Enter and search meet in ItemClicked, and FSelected decides the
 * field's text and image. A further combo box keeps its texts in a configuration store.
 */
#include "ui/trees/combo_box.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/route.h"
#include "foundation/containers/class_list.h"
#include "foundation/registry/config_store.h"
#include "platform/gui/application.h"
#include "platform/gui/input.h"
#include "platform/gui/keys.h"
#include "platform/gui/messages.h"
#include "platform/gui/screen.h"
#include "ui/actions/kr_action.h"
#include "ui/controls/edit.h"

namespace kr {

namespace {

// The last keyboard message (WM_UNICHAR).
constexpr std::uint32_t kWmUniChar = 0x0109;

bool IsComboMouseMessage(std::uint32_t msg) {
  // Relies on the platform numbering the move, button and wheel messages in one unbroken run.
  return msg >= plat::WM_MOUSEMOVE && msg <= plat::WM_MOUSEWHEEL;
}
bool IsButtonPress(std::uint32_t msg) {
  return msg == plat::WM_LBUTTONDOWN || msg == plat::WM_RBUTTONDOWN || msg == plat::WM_MBUTTONDOWN;
}
bool IsButtonRelease(std::uint32_t msg) {
  return msg == plat::WM_LBUTTONUP || msg == plat::WM_RBUTTONUP || msg == plat::WM_MBUTTONUP;
}

// A child that takes the capture on a press would take the mouse from the popup: the popup
// routes presses and releases itself.
void DropCaptureStyle(plat::TWinControl* control) {
  for (int i = 0; i < control->ControlCount(); ++i) {
    auto* child = dynamic_cast<plat::TWinControl*>(control->Controls(i));
    if (!child) continue;
    // Clears just the one flag, at every depth. ShowAt repeats this at each opening, so children
    // added since the last one are covered too.
    child->SetControlStyle(child->ControlStyle() & ~plat::csCaptureMouse);
    DropCaptureStyle(child);
  }
}

// The deepest showing child window of `control` whose client area holds the screen point;
// children are searched before their parents.
plat::TWinControl* ChildAt(plat::TWinControl* control, plat::TPoint screen) {
  // Goes from the last child to the first, so where siblings overlap the later one gets the point.
  for (int i = control->ControlCount() - 1; i >= 0; --i) {
    auto* child = dynamic_cast<plat::TWinControl*>(control->Controls(i));
    if (!child || !child->Showing()) continue;
    if (auto* deeper = ChildAt(child, screen)) return deeper;
    const plat::TPoint p = child->ScreenToClient(screen);
    if (p.X >= 0 && p.Y >= 0 && p.X < child->ClientWidth() && p.Y < child->ClientHeight()) {
      return child;
    }
  }
  return nullptr;
}

// The drop shadow's offset and colour.
constexpr std::int32_t kShadowOffset = 3;
constexpr plat::TColor kShadowColor = 0x808080;

class TPopupShadow : public plat::TCustomControl {
 public:
  TPopupShadow() { SetColor(kShadowColor); }
  void Paint() override {
    Canvas().Brush = plat::TBrush{Color(), plat::bsSolid};
    Canvas().FillRect(GetClientRect());
  }
};

}  // namespace

// --- TKRCtlPopupPanel ---

TKRCtlPopupPanel::TKRCtlPopupPanel(plat::TComponent* owner) : TKRCustomPanel(owner) {
  SetVisible(false);
  SetOptions(Options() | poNoBackground | poNoMinSizeShare);
  SetFrameWidth(1);
}

TKRCtlPopupPanel::~TKRCtlPopupPanel() {
  // Closed before the mouse is let go: losing the capture must not run the closing, whose
  // OnClose would reach an owner that is going away.
  FOpen = false;
  if (plat::GetCapture() == this) plat::ReleaseCapture();
  FShadow.reset();
}

void TKRCtlPopupPanel::PlaceShadow() {
  if (!FShadow) FShadow = std::make_unique<TPopupShadow>();
  const plat::TRect r = BoundsRect();
  // A popup at (100, 200) gets its shadow at (103, 203) with the same size, so a strip of 3 shows
  // at the right and bottom.
  FShadow->SetBounds(r.Left + kShadowOffset, r.Top + kShadowOffset, r.Width(), r.Height());
  if (!FShadow->IsTopLevel()) FShadow->ShowOnScreen(true);
  FShadow->SetVisible(true);
  // ShowAt raises the popup after this call, which puts it above its shadow; the opposite order
  // would cover it.
  FShadow->BringToFront();
}

void TKRCtlPopupPanel::Notification(plat::TComponent* component, plat::TOperation operation) {
  TKRCustomPanel::Notification(component, operation);
  if (operation != plat::TOperation::opRemove) return;
  // RouteMouse and WndProc use these pointers without asking whether the child still lives, so
  // both are dropped as soon as it is removed.
  if (component == FMouseTarget) FMouseTarget = nullptr;
  if (component == FContent) FContent = nullptr;
}

void TKRCtlPopupPanel::ShowAt(plat::TControl* control) {
  if (!control) return;
  // A topmost window of the screen of its own, so that it is never clipped by the control's form.
  if (!IsTopLevel()) ShowOnScreen(true);
  SetTopMost(true);
  DropCaptureStyle(this);
  SetMouseTarget(nullptr);
  FPressSeen = false;
  FContent = nullptr;
  // The first child that is a panel becomes the content, and the loop stops there. With no such
  // child FContent stays null, which its users test for.
  for (int i = 0; i < ControlCount() && !FContent; ++i) {
    FContent = dynamic_cast<TKRCustomPanel*>(Controls(i));
  }
  if (FContent) {
    FContent->FreeNotification(this);
    // The focus stays with the control that opened the popup; the content gives up poFocusable and
    // gets its keys forwarded instead.
    FContent->SetOptions((FContent->Options() & ~poFocusable) | poAlwaysFocused);
  }

  plat::TSize size{Width(), Height()};
  if (OnGetSize) OnGetSize(this, size);
  const plat::TSize preferred = GetPreferredSize();
  // The popup is never narrower than its control. For a control 120 wide, a requested 80 by 200
  // and a preferred 2 by 2 give 120 by 200.
  size.cx = std::max({size.cx, preferred.cx, control->Width()});
  size.cy = std::max(size.cy, preferred.cy);

  const plat::TRect work = plat::Application().Screen().WorkAreaRect();
  const plat::TPoint topLeft = control->ClientToScreen({0, 0});
  std::int32_t top = topLeft.Y + control->Height();
  // Opens upwards when the space below is too short. With the work area ending at 1040, a control
  // at 1000 of height 25 and a list of 200 would reach 1225, so the list goes to 800.
  if (top + size.cy > work.Bottom) top = topLeft.Y - size.cy;
  SetBounds(topLeft.X, top, size.cx, size.cy);

  FOpen = true;
  PlaceShadow();
  SetVisible(true);
  BringToFront();
  // Taken last, when the popup is open and visible: from here on mouse input arrives at this
  // window, and losing the capture closes it.
  plat::SetCapture(this);
}

void TKRCtlPopupPanel::CloseUp() {
  // Hiding the window or releasing the capture can lead back here; the flag makes such an inner
  // call do nothing.
  if (FClosing) return;
  FClosing = true;
  const bool wasOpen = FOpen;
  // Cleared before the capture is released, so the WM_CAPTURECHANGED that follows is not taken for
  // a reason to close.
  FOpen = false;
  SetMouseTarget(nullptr);
  SetVisible(false);
  if (FShadow) FShadow->SetVisible(false);
  if (plat::GetCapture() == this) plat::ReleaseCapture();
  FClosing = false;
  // Runs last and once for each opening. The popup is fully closed by then, so the handler may
  // open it again.
  if (wasOpen && OnClose) OnClose(this);
}

void TKRCtlPopupPanel::SetMouseTarget(plat::TWinControl* target) {
  if (target == FMouseTarget) return;
  plat::TWinControl* previous = FMouseTarget;
  if (previous) previous->RemoveFreeNotification(this);
  // The new target is stored before the previous one is told, so a call coming back from that
  // child sees the current state.
  FMouseTarget = target;
  if (target) target->FreeNotification(this);
  if (previous) {
    // The child never held the real capture. This message tells it that its mouse input has ended,
    // so that it can drop a press or drag still in progress.
    previous->Perform(plat::WM_CAPTURECHANGED, 0,
                      static_cast<plat::LPARAM>(target ? target->Handle() : 0));
  }
}

void TKRCtlPopupPanel::RouteMouse(plat::TMessage& message) {
  // Wheel messages carry screen coordinates, the other mouse messages those of the window that
  // receives them.
  const plat::TPoint screen = message.Msg == plat::WM_MOUSEWHEEL
                                  ? plat::LParamToPoint(message.LParam)
                                  : ClientToScreen(plat::LParamToPoint(message.LParam));
  // From press to release the pressed child gets every mouse message, even when the pointer leaves
  // it; otherwise the child under the pointer does.
  plat::TWinControl* child = FMouseTarget ? FMouseTarget : ChildAt(this, screen);
  if (IsButtonPress(message.Msg)) FPressSeen = true;
  if (!FMouseTarget && child && IsButtonPress(message.Msg)) SetMouseTarget(child);
  if (child) {
    const plat::TPoint local = message.Msg == plat::WM_MOUSEWHEEL ? screen : child->ScreenToClient(screen);
    child->Perform(message.Msg, message.WParam, plat::PointToLParam(local));
  }
  if (IsButtonRelease(message.Msg)) {
    // The child has already received its release, so it sees the button go up before it is told
    // that the capture is gone.
    SetMouseTarget(nullptr);
    const plat::TPoint own = ScreenToClient(screen);
    // The release of the press that opened the popup (a press on a combo box's field) keeps it
    // open: only a click made while it is open closes it.
    if (FOpen && FPressSeen &&
        (own.X < 0 || own.Y < 0 || own.X >= ClientWidth() || own.Y >= ClientHeight())) {
      CloseUp();
    }
  }
}

void TKRCtlPopupPanel::WndProc(plat::TMessage& message) {
  const std::uint32_t msg = message.Msg;
  // While the popup is open the base class sees no mouse message; RouteMouse alone decides where
  // each one goes.
  if (FOpen && IsComboMouseMessage(msg)) {
    RouteMouse(message);
    return;
  }
  if (msg >= plat::WM_KEYDOWN && msg <= kWmUniChar && FContent) {
    // There is no return here: after the content has had the key, the popup's own handling still
    // runs.
    FContent->WndProc(message);
  }
  if (msg == plat::WM_CAPTURECHANGED && FOpen && Visible()) {
    TKRCustomPanel::WndProc(message);
    // Another window took the capture, so clicks outside would no longer be noticed and the popup
    // must not stay open. The base class handles the message first.
    CloseUp();
    return;
  }
  if (msg == plat::CM_CHILDKEY) {
    const auto key = static_cast<std::uint16_t>(message.WParam);
    // The range covers the four arrow keys. Returning without a result leaves these keys and
    // Escape to the child instead of the base class.
    if (key == plat::VK_ESCAPE || (key >= plat::VK_LEFT && key <= plat::VK_DOWN)) return;
  }
  TKRCustomPanel::WndProc(message);
}

// --- TKRCustomComboBox ---

namespace {
constexpr std::uint8_t kCursorNamed = 0;
constexpr std::uint8_t kCursorHand = 2;
constexpr std::uint16_t kKeyF4 = plat::VK_F1 + 3;

// The keys that open and close a combo box's list: F4, Alt+Down and Alt+Up.
bool IsListKey(std::uint16_t key, plat::TShiftState shift) {
  // Mouse button bits in the shift state are masked out, so they cannot spoil the comparison.
  // Plain F4 passes, Alt+F4 does not.
  const plat::TShiftState modifiers = shift & (plat::ssShift | plat::ssCtrl | plat::ssAlt);
  if (key == kKeyF4) return modifiers == 0;
  return (key == plat::VK_DOWN || key == plat::VK_UP) && modifiers == plat::ssAlt;
}

// Items of the list must be plain tree items: anything else is the invalid cast.
TKRTreeItem* AsTreeItem(TKRCustomTreeItem* item) {
  if (!item) return nullptr;
  auto* treeItem = dynamic_cast<TKRTreeItem*>(item);
  if (!treeItem) RaiseInvalidCast();
  return treeItem;
}
}  // namespace

TKRCustomComboBox::TKRCustomComboBox(plat::TComponent* owner) : TKRCustomData(owner) {
  SetShowButton(true);
  if (TKRButton* button = GetButton()) {
    button->Image().SetStyle(0);
    button->Image().SetImageAddr("res>ctl_combo_down");
    button->Sticky = true;
  }
  FPopup = new TKRCtlPopupPanel(this);
  FPopup->OnClose = [this](plat::TObject*) { PopupClosed(); };
  FPopup->OnGetSize = [this](TKRCtlPopupPanel*, plat::TSize& size) { GetDropDownSize(size); };
  plat::TSizeConstraints limits = Constraints();
  limits.MaxHeight = 25;
  SetConstraints(limits);
  UpdateCursorKind();
}

TKRCustomComboBox::~TKRCustomComboBox() {
  // The popup is a component of this box and is freed after this body has run; its callbacks hold
  // this and must not fire by then.
  FPopup->OnClose = nullptr;
  FPopup->OnGetSize = nullptr;
}

void TKRCustomComboBox::SetDropOnClick(bool value) {
  if (value == FDropOnClick) return;
  FDropOnClick = value;
  UpdateCursorKind();
}

void TKRCustomComboBox::UpdateCursorKind() {
  KRCursor().SetKind(FDropOnClick ? kCursorHand : kCursorNamed);
}

void TKRCustomComboBox::CloseUp() {
  if (FPopup) FPopup->CloseUp();
}

void TKRCustomComboBox::DropDown() {
  // Comes before the popup is measured and shown, so a handler can still fill the list.
  if (OnDropDown) OnDropDown(this);
  if (TKRButton* button = GetButton()) button->SetDown(true);
  FPopup->ShowAt(this);
}

void TKRCustomComboBox::GetDropDownSize(plat::TSize& size) {
  // Zero leaves the width to ShowAt, which widens the popup to that of the control. The height,
  // half the work area, is an upper bound that TKRComboBox lowers to its content.
  size.cx = 0;
  size.cy = plat::Application().Screen().WorkAreaRect().Height() / 2;
}

void TKRCustomComboBox::PopupClosed() {
  // Undoes the SetDown of DropDown. Every way of closing an open popup passes through here by
  // OnClose.
  if (TKRButton* button = GetButton()) button->SetDown(false);
  ClosedUp();
}

void TKRCustomComboBox::ButtonClick() {
  TKRCustomData::ButtonClick();
  if (!DroppedDown()) DropDown();
}

void TKRCustomComboBox::MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x,
                                  int y) {
  TKRCustomData::MouseDown(button, shift, x, y);
  if (button != plat::TMouseButton::mbLeft || !FDropOnClick || DroppedDown()) return;
  TKRButton* own = GetButton();
  if (!own || !own->Visible()) return;
  // In design mode a press on a design-aware box belongs to the designer and opens nothing.
  if (DesignMode() && HasOptions(poDesignAware)) return;
  DropDown();
}

void TKRCustomComboBox::DoExit() {
  TKRCustomData::DoExit();
  CloseUp();
}

void TKRCustomComboBox::WndProc(plat::TMessage& message) {
  const std::uint32_t msg = message.Msg;
  // Read once at the start, so the tests below judge the message by the state in which it arrived.
  const bool open = DroppedDown();
  const bool keyboard = msg >= plat::WM_KEYDOWN && msg <= kWmUniChar;
  const bool keyDown = msg == plat::WM_KEYDOWN || msg == plat::WM_SYSKEYDOWN;
  if (keyDown && IsListKey(static_cast<std::uint16_t>(message.WParam), plat::GetShiftState())) {
    // F4 and Alt+Down (or Up) open the list and close it again, as the system's combo boxes do.
    TKRButton* own = GetButton();
    if (open) {
      CloseUp();
    } else if (own && own->Visible() && !(DesignMode() && HasOptions(poDesignAware))) {
      DropDown();
    }
    // A list key is used up even when the list could not be opened, so it never reaches the field
    // as an ordinary key.
    message.Result = 1;
    return;
  }
  if (keyboard && open) {
    const auto key = static_cast<std::uint16_t>(message.WParam);
    if (key == plat::VK_ESCAPE && (msg == plat::WM_KEYDOWN || msg == plat::WM_KEYUP)) {
      CloseUp();
      return;
    }
    if (key == plat::VK_RETURN && msg == plat::WM_KEYDOWN && Text().IsEditing()) {
      // The typed text's editor would take the Enter for itself: it picks the list's item.
      std::uint16_t picked = key;
      KeyDown(picked, plat::GetShiftState());
      message.Result = 1;
      return;
    }
    // Enter's key messages go on to the field, where KeyDown picks the item. Its WM_CHAR and other
    // keys go to the list, so typing does not change the field behind an open list.
    const bool normal = (key == plat::VK_ESCAPE || key == plat::VK_RETURN) && msg != plat::WM_CHAR;
    if (!normal) {
      if (TKRCustomPanel* content = FPopup->ContentPanel()) content->WndProc(message);
      return;
    }
  }
  if (msg == plat::WM_MOUSEWHEEL && open) {
    // With the list open the wheel scrolls it, not the field.
    if (TKRCustomPanel* content = FPopup->ContentPanel()) content->WndProc(message);
    return;
  }
  if (msg == plat::CM_CHILDKEY) {
    const auto key = static_cast<std::uint16_t>(message.WParam);
    const bool shift = plat::Application().Input().KeyDown(plat::VK_SHIFT);
    if (key == plat::VK_RETURN || (shift && (key == plat::VK_UP || key == plat::VK_DOWN))) return;
  }
  TKRCustomData::WndProc(message);
}

// --- TKRComboBox ---

namespace {
// The combo box's list: an item that leaves it (freed, or moved to another list) is reported,
// so that the combo box never keeps a selected item it no longer holds.
class TComboList : public TKRTree {
 public:
  TComboList(plat::TComponent* owner, std::function<void(TKRCustomTreeItem*)> left)
      : TKRTree(owner), FLeft(std::move(left)) {}
  void ItemRemoved(TKRCustomTreeItem* item) override {
    TKRTree::ItemRemoved(item);
    // The base class has finished the removal by now. ItemLeavesTree keeps an item that merely
    // moves within the list from counting as lost.
    if (ItemLeavesTree() && FLeft) FLeft(item);
  }

 private:
  std::function<void(TKRCustomTreeItem*)> FLeft;
};
}  // namespace

TKRComboBox::TKRComboBox(plat::TComponent* owner) : TKRCustomComboBox(owner) {
  TKRLayout* layout = TKRLayout::CreateFor(Popup(), false, loVertical);
  layout->SetMargin(0);
  // The combo box owns the list, while the popup is its parent window and shows it as its content.
  FList = new TComboList(this, [this](TKRCustomTreeItem* item) { ItemLeft(item); });
  FList->SetParent(Popup());
  layout->AddItem(FList);
  FList->SetFrame(fsSolid);
  FList->SetFrameWidth(0);
  FList->SetListStyle();
  if (TKRProperties* props = FList->Properties()) {
    props->OnItemClick = [this](TObject*, const TKRClickRec& click) { ListClicked(click); };
  }
  FList->OnMouseMove = [this](plat::TObject* sender, plat::TShiftState shift, int x, int y) {
    ListMouseMove(sender, shift, x, y);
  };
  // Typed characters are searched through the editor made in StartTypeAhead, so the list's own
  // quick search is switched off.
  if (TKRAction* search = FList->QuickSearchAction()) search->SetEnabled(false);
  // The setters return early for an unchanged value, so the starting values are applied directly.
  ApplyEditable();
  if (TKRButton* button = GetButton()) button->SetVisible(FShowDropButton);
}

TKRComboBox::~TKRComboBox() {
  // The editor is a component of the combo box and goes with it; it must not call back meanwhile.
  DetachTypeAhead();
}

void TKRComboBox::DetachTypeAhead() {
  if (!FTypeAhead) return;
  // The editor may live on after this, so its callbacks are cut before the pointer is dropped.
  FTypeAhead->OnChange = nullptr;
  FTypeAhead->OnTextEdited = nullptr;
  FTypeAhead->plat::TComponent::RemoveFreeNotification(this);
  FTypeAhead = nullptr;
}

void TKRComboBox::Notification(plat::TComponent* component, plat::TOperation operation) {
  TKRCustomComboBox::Notification(component, operation);
  if (operation == plat::TOperation::opRemove && component == FTypeAhead) FTypeAhead = nullptr;
}

TKRTreeItem* TKRComboBox::AddItem(const std::string& text, const std::string& imageAddr,
                                  std::intptr_t data) {
  auto* item = new TKRTreeItem(FList, imageAddr, text);
  item->Data = data;
  return item;
}

void TKRComboBox::AddStrings(const std::vector<std::string>& lines) {
  for (const auto& line : lines) AddItem(line);
}

void TKRComboBox::GetStrings(std::vector<std::string>& lines) const {
  TKRTreeItemList* items = GetItems();
  for (int i = 0; i < items->Count(); ++i) {
    // Texts are appended; what the caller's vector already holds stays.
    if (auto* item = dynamic_cast<TKRTreeItem*>(items->GetItem(i))) lines.push_back(item->Text());
  }
}

TKRTreeItem* TKRComboBox::FindByText(const std::string& text) const {
  TKRTreeItemList* items = GetItems();
  for (int i = 0; i < items->Count(); ++i) {
    auto* item = dynamic_cast<TKRTreeItem*>(items->GetItem(i));
    // The comparison is exact, upper and lower case included, and the first match wins.
    if (item && item->Text() == text) return item;
  }
  return nullptr;
}

TKRTreeItem* TKRComboBox::SelectByText(const std::string& text) {
  TKRTreeItem* item = FindByText(text);
  if (item) SetItemIndex(item->GetIndex());
  return item;
}

TKRTreeItem* TKRComboBox::SelectByData(std::intptr_t data) {
  TKRTreeItemList* items = GetItems();
  for (int i = 0; i < items->Count(); ++i) {
    auto* item = dynamic_cast<TKRTreeItem*>(items->GetItem(i));
    if (item && item->Data == data) {
      SetSelected(item);
      return item;
    }
  }
  return nullptr;
}

// The result 0 can mean no selection as well as an item whose data is 0; GetItemIndex tells them
// apart with -1.
std::intptr_t TKRComboBox::GetSelectedData() const { return FSelected ? FSelected->Data : 0; }

void TKRComboBox::ItemLeft(TKRCustomTreeItem* item) {
  // Walks from the selected item up to its root, because removing a parent takes the selected
  // child along.
  for (TKRCustomTreeItem* p = FSelected; p; p = p->GetParentItem()) {
    if (p == item) {
      SetSelected(nullptr);
      return;
    }
  }
}

void TKRComboBox::SetSelected(TKRTreeItem* item) {
  if (item == FSelected) return;
  FSelected = item;
  SelectionChanged();
}

int TKRComboBox::GetItemIndex() const { return FSelected ? FSelected->GetIndex() : -1; }

void TKRComboBox::SetItemIndex(int index) {
  if (index < 0) {
    SetSelected(nullptr);
    return;
  }
  SetSelected(AsTreeItem(GetItems()->GetItem(index)));
}

void TKRComboBox::SelectFirst() {
  if (GetItems()->Count() > 0) SetItemIndex(0);
}

void TKRComboBox::Clear() {
  // The selection is let go while the items still exist. ItemLeft then finds nothing selected, so
  // clearing reports at most one change and FSelected never points at a freed item.
  SetSelected(nullptr);
  FList->SelectItem(nullptr);
  GetItems()->Clear();
}

std::string TKRComboBox::GetText() const {
  return const_cast<TKRComboBox*>(this)->Text().Text();
}

void TKRComboBox::SetEditable(bool value) {
  if (value == FEditable) return;
  FEditable = value;
  ApplyEditable();
}

void TKRComboBox::ApplyEditable() {
  // A field that takes typing must not open its list on a click, so the two settings are always
  // opposite.
  SetDropOnClick(!FEditable);
  SetOptions(FEditable ? Options() & ~poReadOnly : Options() | poReadOnly);
  AutoEdit = FEditable;
}

void TKRComboBox::SetShowButton(bool value) {
  if (value == FShowDropButton) return;
  FShowDropButton = value;
  if (TKRButton* button = GetButton()) button->SetVisible(value);
}

void TKRComboBox::DropDown() {
  TKRCustomComboBox::DropDown();
  // The list was last highlighted by the mouse or a search, so each opening puts the highlight
  // back on the selected item.
  FList->SelectItem(FSelected);
}

void TKRComboBox::GetDropDownSize(plat::TSize& size) {
  TKRCustomComboBox::GetDropDownSize(size);
  const plat::TSize content = FList->MeasureContent();
  // The bar's thickness: before the list was first laid out its width is not yet the bar's.
  const std::int32_t bar = FList->VertScrollBar() ? FList->VertScrollBar()->Thickness() : 0;
  // The 2 allows for the popup's frame of 1 on either side. Content of 90 by 300 with a bar of 16
  // asks for 108 by 302; content taller than half the work area is cut to that and scrolls.
  size.cx = std::max(size.cx, content.cx + bar + 2);
  size.cy = std::min(size.cy, content.cy + 2);
}

void TKRComboBox::ItemClicked() {
  // Without a hot item the cast passes null on, and the pick clears the selection. KeyDown keeps
  // an editable box from getting here in that case.
  TKRTreeItem* hot = AsTreeItem(FList->HotItem());
  // A pick is one change, also of the item already selected: the field is not emptied on the
  // way, so OnChange fires once and sees the picked text.
  FSelected = hot;
  SelectionChanged();
  CloseUp();
}

void TKRComboBox::SelectionChanged() {
  if (FSelected) {
    Image().CopyFrom(FSelected->GetImageContainer());
    Text().SetText(FSelected->Text());
    // Selects the picked text so that the next character typed replaces it.
    if (FEditable && Focused()) Text().SelectAll();
  } else {
    Image().Clear();
    Text().SetText(std::string());
  }
  // Fires after the image and text are in place, so the handler reads the new state.
  if (OnChange) OnChange(this);
}

void TKRComboBox::ListClicked(const TKRClickRec& click) {
  const plat::TPoint p = FList->ClientPanel()->ScreenToClient(click.Screen);
  TKRCustomTreeItem* item = FList->ItemAt(p);
  // A click outside hit zone 2 of an item, or on no item, leaves the list open and the selection
  // unchanged.
  if (item && item->HitZone(p) == 2) ItemClicked();
}

void TKRComboBox::ListMouseMove(plat::TObject*, plat::TShiftState, int x, int y) {
  // The tree's own coordinates; items lie in its client panel's.
  const plat::TPoint p = FList->ClientPanel()->ScreenToClient(FList->ClientToScreen({x, y}));
  FList->SelectItem(FList->ItemAt(p));
}

void TKRComboBox::KeyDown(std::uint16_t& key, plat::TShiftState shift) {
  const bool modifiers = (shift & (plat::ssShift | plat::ssAlt | plat::ssCtrl)) != 0;
  if (key == plat::VK_RETURN && !modifiers) {
    if (FShowDropButton && DroppedDown()) {
      // With no item under the list's highlight a typed text stays as it is.
      if (FEditable && !FList->HotItem()) {
        CloseUp();
      } else {
        ItemClicked();
      }
    } else if (!EnterClicksButton) {
      // With the list closed, Enter goes to the form unless EnterClicksButton is set, in which
      // case it opens the list. The key is used up either way.
      OfferEnterToForm();
    } else if (FShowDropButton) {
      DropDown();
    }
    key = 0;
    return;
  }
  if ((key == plat::VK_UP || key == plat::VK_DOWN) && FShowDropButton && !DroppedDown()) {
    TKRCustomTreeItem* next = nullptr;
    if (!FSelected) {
      // With nothing selected both arrows take the first item.
      if (GetItems()->Count() > 0) next = GetItems()->GetItem(0);
    } else {
      next = key == plat::VK_UP ? FSelected->PrevItem() : FSelected->NextItem();
    }
    // At either end of the list next is null: the selection stays, and the key is still used up.
    if (next) SetSelected(AsTreeItem(next));
    key = 0;
    return;
  }
  TKRCustomComboBox::KeyDown(key, shift);
}

bool TKRComboBox::StartTypeAhead(plat::TMessage& message) {
  const auto code = static_cast<unsigned char>(message.WParam & 0xFF);
  // Codes below 32 are control characters such as Backspace and Enter, which never start a search.
  if (code < 32) return false;
  // The text of an editable combo box is typed into the field itself, never into a search.
  if (!FShowDropButton || FEditable) return false;
  if (FTypeAhead && FTypeAhead->Closing()) {
    // The editor of a finished search frees itself later; keys typed meanwhile start a new one
    // instead of going into it and being lost.
    DetachTypeAhead();
  }
  if (!FTypeAhead) {
    FTypeAhead = StartCaptionEditor(this, nullptr);
    // Without an editor the character is not used up, and WndProc handles it in the usual way.
    if (!FTypeAhead) return false;
    FTypeAhead->FreeNotification(this);
    FTypeAhead->WriteBack = false;
    FTypeAhead->SetTextSilently(std::string());
    FTypeAhead->OnChange = [this](plat::TObject*) {
      // The test covers an editor already let go, whose pointer DetachTypeAhead or Notification
      // has set to null.
      if (FTypeAhead) FList->QuickSearch(FTypeAhead->Text().Text());
    };
    FTypeAhead->OnTextEdited = [this](plat::TObject*, std::uint8_t& flags) {
      TypeAheadEdited(flags);
    };
  }
  if (!DroppedDown()) DropDown();
  // The character goes to the editor that now has the focus at once: posted, it would land
  // behind characters already queued and the search text would come out of order.
  FTypeAhead->Perform(plat::WM_CHAR, code);
  return true;
}

void TKRComboBox::TypeAheadEdited(std::uint8_t& flags) {
  if ((flags & efAccepted) && FList->FirstSelected()) {
    // ItemClicked picks the hot item, so the item found by the search is made hot first. A search
    // accepted without a match changes nothing.
    FList->SetHotItem(FList->FirstSelected());
    ItemClicked();
  }
}

void TKRComboBox::WndProc(plat::TMessage& message) {
  if (message.Msg == plat::WM_CHAR && StartTypeAhead(message)) return;
  if (message.Msg == plat::WM_CHAR && FEditable && DroppedDown() &&
      static_cast<unsigned char>(message.WParam & 0xFF) >= 32) {
    // A character typed while the list is open edits the field's own text (replacing what is
    // selected in it), so that the text typed is the text taken; the open list would swallow it.
    CloseUp();
  }
  TKRCustomComboBox::WndProc(message);
}

// --- TKRStoredTextComboBox ---

namespace {
constexpr const char* kHistoryValue = "Items";
std::string HistoryStore(const std::string& name) { return "Combo_" + name; }

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  const auto last = text.find_last_not_of(" \t\r\n");
  // For " ab " first is 1 and last is 2, which gives the 2 characters "ab". A text of blanks alone
  // has returned empty above.
  return text.substr(first, last - first + 1);
}
}  // namespace

TKRStoredTextComboBox::TKRStoredTextComboBox(plat::TComponent* owner) : TKRComboBox(owner) {
  SetEditable(true);
}

void TKRStoredTextComboBox::TextEdited(std::uint8_t& flags) {
  TKRComboBox::TextEdited(flags);
  if (!(flags & efAccepted)) return;
  const std::string text = Trimmed(GetText());
  // Sets the text only when trimming changed it, so an already trimmed field is left alone.
  if (text != GetText()) Text().SetText(text);
  if (text.empty() || FindByText(text)) return;
  // New texts go to the top. One already in the list is neither doubled nor moved.
  AddItem(text)->SetIndex(0);
}

void TKRStoredTextComboBox::LoadHistory() {
  TConfigStore store{HistoryStore(StoreName)};
  PConstCell value = store.ReadCell(kHistoryValue);
  if (!value) return;
  const int count = CellTreeChildCount(value, nullptr);
  TCellTreeReader reader(value);
  PConstCell root = reader.Root();
  // Slots count from 1, matching the i + 1 of SaveHistory. Items are added at the end, which keeps
  // the saved order.
  for (int slot = 1; slot <= count; ++slot) {
    AddItem(CellToString(reader.Child(root, static_cast<std::uint32_t>(slot))));
  }
}

void TKRStoredTextComboBox::SaveHistory() {
  TKRTreeItemList* items = GetItems();
  // Texts accepted in the field enter at the top, so the limit cuts off the bottom of the list.
  const int count = std::min(items->Count(), kHistorySize);
  PCellTree tree = NewCellTree(0);
  try {
    NewNodeAtPath(tree, nullptr, count);
    for (int i = 0; i < count; ++i) {
      TRoute route = RouteFromArray({static_cast<std::uint32_t>(i + 1)});
      try {
        SetCellAtPath(tree, route, StringToCell(AsTreeItem(items->GetItem(i))->Text()));
      } catch (...) {
        // The route is freed by hand on both paths, here before the error goes on to the outer
        // handler, which frees the tree.
        FreeRoute(route);
        throw;
      }
      FreeRoute(route);
    }
    PackCellTreeInPlace(tree);
  } catch (...) {
    FreeCellTree(tree);
    throw;
  }
  TConfigStore store{HistoryStore(StoreName)};
  store.WriteCell(kHistoryValue, tree);
}

// --- TKRCustomComboButton ---

TKRCustomComboButton::TKRCustomComboButton(plat::TComponent* owner) : TKRButton(owner) {
  FPopup = new TKRCtlPopupPanel(this);
  FPopup->OnClose = [this](plat::TObject*) { PopupClosed(); };
}

TKRCustomComboButton::~TKRCustomComboButton() { FPopup->OnClose = nullptr; }

void TKRCustomComboButton::CloseUp() { FPopup->CloseUp(); }

void TKRCustomComboButton::DropDown() { FPopup->ShowAt(this); }

void TKRCustomComboButton::MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x,
                                     int y) {
  TKRButton::MouseDown(button, shift, x, y);
  // A press while the popup is open must not open it a second time.
  if (FPopup->IsOpen()) return;
  DropDown();
  // Sticky holds the button down past the release of this press; PopupClosed clears it along with
  // the down state.
  Sticky = true;
  SetDown(true);
}

void TKRCustomComboButton::PopupClosed() {
  SetDown(false);
  Sticky = false;
  ClosedUp();
}

}  // namespace kr
