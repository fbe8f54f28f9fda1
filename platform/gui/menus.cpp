#include "platform/gui/menus.h"

#include <algorithm>
#include <unordered_map>

#include "platform/exception.h"
#include "platform/gui/application.h"
#include "platform/gui/custom_control.h"
#include "platform/gui/input.h"
#include "platform/gui/screen.h"

namespace kr::plat {

namespace {

// The system's menu colours (COLOR_MENU, COLOR_MENUTEXT) and the 3D colours of the frame.
constexpr TColor kMenuColor = clSystemColor | 4;
constexpr TColor kMenuTextColor = clSystemColor | 7;
constexpr TColor k3DDarkShadow = clSystemColor | 21;
constexpr TColor k3DLight = clSystemColor | 22;

// Geometry of a menu window: a raised 2-pixel edge and 1 pixel of menu colour around the items;
// the system look keeps a column for the check mark on each side of the caption; items with a
// sub-menu get an arrow at the right edge.
constexpr std::int32_t kBorder = 3;
constexpr std::int32_t kCheckColumn = 18;
constexpr std::int32_t kShortCutGap = 12;
constexpr std::int32_t kArrowWidth = 12;
constexpr std::int32_t kSeparatorHeight = 8;

constexpr std::uint32_t kTextFlags = DT_SINGLELINE | DT_VCENTER;

// The menu font of the system (Screen.MenuFont).
TFont MenuFont() {
  TFont font;
  font.SetName("Tahoma");
  font.SetSize(8);
  font.SetColor(kMenuTextColor);
  return font;
}

// Live items by command number: a posted click finds its item only while the item lives.
struct TCommandTable {
  std::unordered_map<std::uint32_t, TMenuItem*> Items;
  std::uint32_t Next = 1;
};

TCommandTable& Commands() {
  static TCommandTable table;
  return table;
}

// The window that receives the posted clicks (a process-wide utility window).
HWND CommandWindow() {
  static HWND window = 0;
  if (!IsWindow(window)) {
    window = AllocateHWnd([](TMessage& message) {
      if (message.Msg != WM_COMMAND) return;
      const auto& items = Commands().Items;
      const auto it = items.find(static_cast<std::uint32_t>(message.WParam));
      if (it != items.end()) it->second->Click();
    });
  }
  return window;
}

// Stores a differing value; true when it changed.
template <typename T>
bool Store(T& field, const T& value) {
  if (field == value) return false;
  field = value;
  return true;
}

bool IsCommand(const TMenuItem* item) {
  for (int i = 0; i < item->Count(); ++i) {
    if (item->Items(i)->Visible()) return false;
  }
  return true;
}

bool HasSubMenu(const TMenuItem* item) { return !IsCommand(item); }

bool ItemEnabled(const TMenuItem* item) { return item->Enabled() && !item->Greyed(); }

// The keyboard's stops: enabled items that are no separators.
bool IsStop(const TMenuItem* item) { return ItemEnabled(item) && !item->IsLine(); }

}  // namespace

// --- Tracking ---

struct TMenuTracker;

// The window of one open menu level: the visible items of one parent item, one under the other.
class TMenuWindow final : public TCustomControl {
 public:
  TMenuWindow(TMenuTracker& tracker, TMenuItem* parentItem)
      : Tracker(tracker), ParentItem(parentItem) {
    SetVisible(false);
    SetColor(kMenuColor);
    // Presses come one by one: two quick ones are no double click here.
    SetControlStyle(ControlStyle() & ~(csDoubleClicks | csCaptureMouse));
  }

  TMenuTracker& Tracker;
  TMenuItem* ParentItem;
  std::vector<TMenuItem*> Items;
  std::vector<TRect> Rects;
  int Selected = -1;

  // Takes the visible items again and measures them; the selected item stays selected while it
  // is still there.
  void Layout();
  int ItemAt(TPoint client) const {
    for (std::size_t i = 0; i < Rects.size(); ++i) {
      if (Rects[i].Contains(client)) return static_cast<int>(i);
    }
    return -1;
  }
  TMenuItem* SelectedItem() const { return Selected >= 0 ? Items[Selected] : nullptr; }
  void Select(int index) {
    if (index == Selected) return;
    if (Selected >= 0) InvalidateRect(Rects[Selected]);
    Selected = index;
    if (Selected >= 0) InvalidateRect(Rects[Selected]);
  }
  // The next keyboard stop from the selection in a direction (wrapping); -1 when none.
  int NextStop(int from, int step) const {
    const int n = static_cast<int>(Items.size());
    if (n == 0) return -1;
    for (int k = 1; k <= n; ++k) {
      const int i = ((from + step * k) % n + n) % n;
      if (IsStop(Items[i])) return i;
    }
    return -1;
  }

  void WndProc(TMessage& message) override;

 protected:
  void Paint() override;

 private:
  void PaintItem(int index);
};

struct TMenuTracker {
  TPopupMenu* Menu = nullptr;
  std::vector<std::unique_ptr<TMenuWindow>> Levels;  // outermost first
  bool Done = false;
  std::uint32_t Chosen = 0;  // the command of the chosen item
  TWinControl* OuterKeyCapture = nullptr;
  bool Refreshing = false;

  TMenuWindow* Root() const { return Levels.empty() ? nullptr : Levels.front().get(); }
  int LevelOf(const TMenuWindow* window) const {
    for (std::size_t i = 0; i < Levels.size(); ++i) {
      if (Levels[i].get() == window) return static_cast<int>(i);
    }
    return -1;
  }
  bool Owns(const TControl* control) const {
    for (const auto& level : Levels) {
      if (level.get() == control) return true;
    }
    return false;
  }

  void OpenLevel(TMenuItem* parentItem, TPoint at, const TRect* besides);
  void CloseFrom(std::size_t level);
  void OpenSubMenu(std::size_t level, bool selectFirst);
  void SelectIn(std::size_t level, int index);
  void Choose(TMenuItem* item);
  void Mouse(std::uint32_t msg, TPoint screenPoint);
  void Key(std::uint16_t key);
  void Refresh();
  // Ends the loop at its next turn.
  void End();
  void Close();
};

namespace {

std::vector<TMenuTracker*>& Trackers() {
  static std::vector<TMenuTracker*> trackers;
  return trackers;
}

TMenuTracker* TrackerOf(const TMenu* menu) {
  if (!menu) return nullptr;
  for (TMenuTracker* tracker : Trackers()) {
    if (tracker->Menu == menu) return tracker;
  }
  return nullptr;
}

// Keeps a rectangle of a size inside the work area, preferring `at`.
TPoint PlaceInside(TPoint at, TSize size, const TRect& area) {
  TPoint p = at;
  if (p.X + size.cx > area.Right) p.X = area.Right - size.cx;
  if (p.Y + size.cy > area.Bottom) p.Y = area.Bottom - size.cy;
  p.X = std::max(p.X, area.Left);
  p.Y = std::max(p.Y, area.Top);
  return p;
}

}  // namespace

void TMenuWindow::Layout() {
  TMenuItem* keep = SelectedItem();
  Items.clear();
  Rects.clear();
  for (int i = 0; i < ParentItem->Count(); ++i) {
    if (ParentItem->Items(i)->Visible()) Items.push_back(ParentItem->Items(i));
  }
  const TMenu* menu = ParentItem->GetParentMenu();
  const bool ownerDraw = menu && menu->OwnerDraw();
  std::vector<std::int32_t> heights;
  std::int32_t width = 0;
  bool arrows = false;
  for (TMenuItem* item : Items) {
    std::int32_t w = 0, h = 0;
    Canvas().Font = MenuFont();
    if (ownerDraw) {
      item->MeasureItem(Canvas(), w, h);
    } else {
      item->TMenuItem::MeasureItem(Canvas(), w, h);
    }
    width = std::max(width, w);
    heights.push_back(std::max(h, 0));
    arrows = arrows || HasSubMenu(item);
  }
  if (arrows) width += kArrowWidth;
  // Items that do not fit the work area's height go on in a further column at the right, so
  // that every item stays on the screen.
  std::int32_t limit = 0;
  if (Application().Initialized()) {
    limit = Application().Screen().WorkAreaRect().Height() - 2 * kBorder;
  }
  std::int32_t x = kBorder, y = kBorder, bottom = kBorder;
  for (std::int32_t h : heights) {
    if (limit > 0 && y > kBorder && y - kBorder + h > limit) {
      x += width;
      y = kBorder;
    }
    Rects.push_back({x, y, x + width, y + h});
    y += h;
    bottom = std::max(bottom, y);
  }
  Selected = -1;
  for (std::size_t i = 0; i < Items.size(); ++i) {
    if (Items[i] == keep) Selected = static_cast<int>(i);
  }
  SetBounds(Left(), Top(), x + width + kBorder, bottom + kBorder);
  Invalidate();
}

void TMenuWindow::Paint() {
  TCanvas& canvas = Canvas();
  const TRect client = GetClientRect();
  canvas.Brush = TBrush{kMenuColor, bsSolid};
  canvas.FillRect(client);
  // The raised edge: light outside and white inside on the top and left, dark outside and grey
  // inside on the bottom and right.
  auto edge = [&](const TRect& r, TColor topLeft, TColor bottomRight) {
    canvas.Brush.Color = topLeft;
    canvas.FillRect({r.Left, r.Top, r.Right - 1, r.Top + 1});
    canvas.FillRect({r.Left, r.Top, r.Left + 1, r.Bottom - 1});
    canvas.Brush.Color = bottomRight;
    canvas.FillRect({r.Left, r.Bottom - 1, r.Right, r.Bottom});
    canvas.FillRect({r.Right - 1, r.Top, r.Right, r.Bottom});
  };
  edge(client, k3DLight, k3DDarkShadow);
  edge(client.Inflate(-1, -1), clBtnHighlight, clBtnShadow);
  for (std::size_t i = 0; i < Items.size(); ++i) {
    if (canvas.RectVisible(Rects[i])) PaintItem(static_cast<int>(i));
  }
}

void TMenuWindow::PaintItem(int index) {
  TCanvas& canvas = Canvas();
  TMenuItem* item = Items[index];
  const TRect& r = Rects[index];
  TOwnerDrawState state = 0;
  if (index == Selected) state |= odSelected;
  if (!item->Enabled()) state |= odDisabled | odGrayed;
  if (item->Greyed()) state |= odGrayed | odDisabled;
  if (item->Checked()) state |= odChecked;
  // Each item starts from the menu's defaults and cannot draw outside its rectangle.
  canvas.Font = MenuFont();
  canvas.Brush = TBrush{kMenuColor, bsSolid};
  canvas.Pen = TPen{};
  canvas.ClipToRect(r);
  struct TRestore {
    TCanvas& Canvas;
    ~TRestore() { Canvas.RemoveClip(); }
  } restore{canvas};
  const TMenu* menu = item->GetParentMenu();
  if (menu && menu->OwnerDraw()) {
    item->AdvancedDrawItem(canvas, r, state, false);
  } else {
    item->TMenuItem::AdvancedDrawItem(canvas, r, state, false);
  }
  if (HasSubMenu(item)) {
    // The system draws the sub-menu arrow over every item, owner-drawn ones too.
    const bool lit = (state & odSelected) && !(state & odDisabled);
    canvas.Pen = TPen{};
    canvas.Pen.Color = (state & odDisabled) ? clGrayText : lit ? clHighlightText : kMenuTextColor;
    const std::int32_t x = r.Right - kArrowWidth + 4;
    const std::int32_t cy = r.Top + r.Height() / 2;
    for (std::int32_t k = 0; k < 4; ++k) {
      canvas.MoveTo(x + k, cy - 3 + k);
      canvas.LineTo(x + k, cy + 4 - k);
    }
  }
}

void TMenuWindow::WndProc(TMessage& message) {
  const std::uint32_t msg = message.Msg;
  if (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) {
    // The root level holds the capture: every mouse message of the menu comes here.
    if (msg != WM_MOUSEWHEEL) Tracker.Mouse(msg, ClientToScreen(LParamToPoint(message.LParam)));
    return;
  }
  switch (msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      Tracker.Key(static_cast<std::uint16_t>(message.WParam));
      message.Result = 1;
      return;
    case WM_KEYUP:
    case WM_SYSKEYUP:
    case WM_CHAR:
      message.Result = 1;
      return;
    case WM_CAPTURECHANGED:
      // Another window took the mouse (not a menu of a nested popup): the menu ends.
      if (!Tracker.Done && Tracker.LevelOf(this) == 0) {
        TControl* holder = Application().Input().Capture();
        bool ours = false;
        for (TMenuTracker* t : Trackers()) ours = ours || (holder && t->Owns(holder));
        if (!ours) Tracker.End();
      }
      return;
    default:
      TCustomControl::WndProc(message);
  }
}

void TMenuTracker::OpenLevel(TMenuItem* parentItem, TPoint at, const TRect* besides) {
  auto window = std::make_unique<TMenuWindow>(*this, parentItem);
  TMenuWindow* w = window.get();
  Levels.push_back(std::move(window));
  w->Layout();
  const TRect area = Application().Screen().WorkAreaRect();
  TPoint p = at;
  // A sub-menu opens to the right of its item; where the screen ends, to the left of the menu.
  if (besides && p.X + w->Width() > area.Right) p.X = besides->Left - w->Width() + kBorder;
  p = PlaceInside(p, {w->Width(), w->Height()}, area);
  w->SetBounds(p.X, p.Y, w->Width(), w->Height());
  w->ShowOnScreen(true);
  w->Show();
  w->BringToFront();
}

void TMenuTracker::CloseFrom(std::size_t level) {
  while (Levels.size() > level) {
    std::unique_ptr<TMenuWindow> window = std::move(Levels.back());
    Levels.pop_back();
    if (Levels.empty()) {
      // The root goes (the menu closes, or its items went): the keys go back to where they came
      // from, and a menu opened inside this one's loop hands them back there too.
      if (Application().Initialized() && Application().Input().KeyCapture() == window.get()) {
        Application().Input().SetKeyCapture(OuterKeyCapture);
      }
      for (TMenuTracker* other : Trackers()) {
        if (other->OuterKeyCapture == window.get()) other->OuterKeyCapture = OuterKeyCapture;
      }
    }
    window.reset();
  }
}

void TMenuTracker::OpenSubMenu(std::size_t level, bool selectFirst) {
  TMenuWindow* w = Levels[level].get();
  TMenuItem* item = w->SelectedItem();
  if (!item || !ItemEnabled(item) || !HasSubMenu(item)) return;
  if (Levels.size() <= level + 1) {
    const TRect& r = w->Rects[w->Selected];
    const TRect besides = w->BoundsRect();
    // Beside the whole level: a menu of several columns is not covered by its sub-menu.
    OpenLevel(item, {w->Left() + w->Width() - kBorder, w->Top() + r.Top - kBorder}, &besides);
  }
  if (selectFirst) {
    TMenuWindow* sub = Levels[level + 1].get();
    if (sub->Selected < 0) sub->Select(sub->NextStop(-1, 1));
  }
}

void TMenuTracker::SelectIn(std::size_t level, int index) {
  TMenuWindow* w = Levels[level].get();
  if (index >= 0 && w->Items[index]->IsLine()) index = -1;
  const bool subOpen = Levels.size() > level + 1;
  if (index == w->Selected && (subOpen || index < 0)) return;
  CloseFrom(level + 1);
  w->Select(index);
  OpenSubMenu(level, false);
}

void TMenuTracker::Choose(TMenuItem* item) {
  Chosen = item->FCommand;
  Done = true;
}

void TMenuTracker::Mouse(std::uint32_t msg, TPoint screen) {
  if (Done) return;
  // The innermost level under the point.
  int level = -1;
  for (int i = static_cast<int>(Levels.size()) - 1; i >= 0 && level < 0; --i) {
    if (Levels[i]->BoundsRect().Contains(screen)) level = i;
  }
  const bool press = msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN ||
                     msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDBLCLK ||
                     msg == WM_MBUTTONDBLCLK;
  const bool release = msg == WM_LBUTTONUP || msg == WM_RBUTTONUP || msg == WM_MBUTTONUP;
  if (level < 0) {
    if (press) {
      Done = true;  // a press outside every level dismisses the menu
    } else if (msg == WM_MOUSEMOVE && !Levels.empty()) {
      // Off the menu: the innermost level lets go of an item without an open sub-menu.
      Levels.back()->Select(-1);
    }
    return;
  }
  TMenuWindow* w = Levels[level].get();
  const int index = w->ItemAt(w->ScreenToClient(screen));
  if (msg == WM_MOUSEMOVE || press) {
    SelectIn(static_cast<std::size_t>(level), index);
    return;
  }
  if (release && index >= 0) {
    TMenuItem* item = w->Items[index];
    if (IsStop(item) && IsCommand(item)) Choose(item);
  }
}

void TMenuTracker::Key(std::uint16_t key) {
  if (Done || Levels.empty()) return;
  // Keys act on the innermost level that has a selection (a sub-menu opened by the mouse has
  // none until the keyboard enters it).
  std::size_t level = Levels.size() - 1;
  while (level > 0 && Levels[level]->Selected < 0) --level;
  TMenuWindow* w = Levels[level].get();
  TMenuItem* item = w->SelectedItem();
  auto move = [&](int index) {
    if (index < 0) return;
    CloseFrom(level + 1);
    w->Select(index);
  };
  switch (key) {
    case VK_DOWN: move(w->NextStop(w->Selected, 1)); break;
    case VK_UP: move(w->NextStop(w->Selected < 0 ? 0 : w->Selected, -1)); break;
    case VK_HOME: move(w->NextStop(-1, 1)); break;
    case VK_END: move(w->NextStop(0, -1)); break;
    case VK_RIGHT: OpenSubMenu(level, true); break;
    case VK_RETURN:
    case VK_SPACE:
      if (!item || !IsStop(item)) break;
      if (IsCommand(item)) {
        Choose(item);
      } else if (key == VK_RETURN) {
        OpenSubMenu(level, true);
      }
      break;
    case VK_LEFT:
      if (Levels.size() > 1) CloseFrom(Levels.size() - 1);
      break;
    case VK_ESCAPE:
      if (Levels.size() > 1) {
        CloseFrom(Levels.size() - 1);
      } else {
        Done = true;
      }
      break;
    default:
      break;
  }
}

void TMenuTracker::Refresh() {
  if (Refreshing || Done) return;
  Refreshing = true;
  try {
    for (std::size_t i = 0; i < Levels.size(); ++i) {
      TMenuItem* parent = Levels[i]->ParentItem;
      // A level whose item left the menu, was hidden or disabled closes with the levels inside.
      const bool stays = parent->GetParentMenu() == Menu &&
                         (i == 0 || (parent->Visible() && ItemEnabled(parent)));
      if (!stays) {
        CloseFrom(i);
        break;
      }
      Levels[i]->Layout();
      if (Levels[i]->Items.empty()) {
        CloseFrom(i);
        break;
      }
    }
    if (Levels.empty()) End();
  } catch (...) {
    Refreshing = false;
    throw;
  }
  Refreshing = false;
}

void TMenuTracker::End() {
  Done = true;
  // The loop may be about to wait for input (an idle handler ended the menu): wake it.
  if (Application().Initialized()) Application().Backend().Wake();
}

void TMenuTracker::Close() {
  End();
  TMenuWindow* root = Root();
  if (root && Application().Initialized()) {
    auto& input = Application().Input();
    if (input.KeyCapture() == root) input.SetKeyCapture(OuterKeyCapture);
    if (input.Capture() == root) input.ReleaseCapture();
  }
  CloseFrom(0);
}

// --- TMenuActionLink ---

TMenuActionLink::TMenuActionLink(TMenuItem* client) : TActionLink(client) {}

TMenuItem* TMenuActionLink::MenuClient() const { return static_cast<TMenuItem*>(FClient); }

void TMenuActionLink::SetCaption(const std::string& value) { MenuClient()->SetCaption(value); }
void TMenuActionLink::SetHint(const std::string& value) { MenuClient()->SetHint(value); }
void TMenuActionLink::SetEnabled(bool value) { MenuClient()->SetEnabled(value); }
void TMenuActionLink::SetVisible(bool value) { MenuClient()->SetVisible(value); }
void TMenuActionLink::SetChecked(bool value) { MenuClient()->SetChecked(value); }
void TMenuActionLink::SetShortCut(TShortCut value) { MenuClient()->SetShortCut(value); }

// --- TMenuItem ---

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner) {
  auto& commands = Commands();
  FCommand = commands.Next++;
  if (commands.Next == 0) commands.Next = 1;
  commands.Items[FCommand] = this;
}

TMenuItem::~TMenuItem() {
  Destroying();
  Commands().Items.erase(FCommand);
  FActionLink.reset();
  if (FParent) FParent->Remove(this);
  while (!FItems.empty()) delete FItems.back();  // each leaves this item in its destructor
}

int TMenuItem::IndexOf(const TMenuItem* item) const {
  const auto it = std::find(FItems.begin(), FItems.end(), item);
  return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

void TMenuItem::Add(TMenuItem* item) { Insert(Count(), item); }

void TMenuItem::Insert(int index, TMenuItem* item) {
  if (!item) throw Exception("Menu item is nil");
  if (item->FParent || item->FMenu) throw Exception("Menu inserted twice");
  for (const TMenuItem* p = this; p; p = p->FParent) {
    if (p == item) throw Exception("Menu inserted twice");
  }
  if (index < 0 || index > Count()) throw Exception("Menu index out of bounds");
  FItems.insert(FItems.begin() + index, item);
  item->FParent = this;
  MenuChanged();
}

void TMenuItem::Remove(TMenuItem* item) {
  const int index = IndexOf(item);
  if (index < 0) return;
  FItems.erase(FItems.begin() + index);
  item->FParent = nullptr;
  MenuChanged();
}

void TMenuItem::Clear() {
  while (!FItems.empty()) delete FItems.back();
}

TMenu* TMenuItem::GetParentMenu() const {
  const TMenuItem* item = this;
  while (item->FParent) item = item->FParent;
  return item->FMenu;
}

void TMenuItem::SetCaption(const std::string& value) {
  if (Store(FCaption, value)) MenuChanged();
}

void TMenuItem::SetEnabled(bool value) {
  if (Store(FEnabled, value)) MenuChanged();
}

void TMenuItem::SetVisible(bool value) {
  if (Store(FVisible, value)) MenuChanged();
}

void TMenuItem::SetChecked(bool value) {
  if (Store(FChecked, value)) MenuChanged();
}

void TMenuItem::SetGreyed(bool value) {
  if (Store(FGreyed, value)) MenuChanged();
}

void TMenuItem::SetShortCut(TShortCut value) {
  if (Store(FShortCut, value)) MenuChanged();
}

void TMenuItem::MenuChanged() {
  if (IsDestroying() && !FParent) return;
  if (TMenuTracker* tracker = TrackerOf(GetParentMenu())) tracker->Refresh();
}

TBasicAction* TMenuItem::Action() const { return FActionLink ? FActionLink->Action() : nullptr; }

void TMenuItem::SetAction(TBasicAction* action) {
  const bool loading = (ComponentState() & csLoading) != 0;
  BindActionLink(FActionLink, action, loading, [this] { return CreateActionLink(); },
                 [this](TObject* sender, bool defaults) { ActionChange(sender, defaults); });
}

std::unique_ptr<TMenuActionLink> TMenuItem::CreateActionLink() {
  return std::make_unique<TMenuActionLink>(this);
}

void TMenuItem::ActionChange(TObject* sender, bool checkDefaults) {
  const auto* action = dynamic_cast<const TCustomAction*>(sender);
  if (!action) return;
  if (!checkDefaults || Caption().empty()) SetCaption(action->Caption());
  if (!checkDefaults || Hint().empty()) SetHint(action->Hint());
  if (!checkDefaults || Enabled()) SetEnabled(action->Enabled());
  if (!checkDefaults || !Checked()) SetChecked(action->Checked());
  if (!checkDefaults || ShortCut() == 0) SetShortCut(action->ShortCut());
  if (!checkDefaults || Visible()) SetVisible(action->Visible());
}

void TMenuItem::Click() {
  // A disabled item runs nothing, as in the VCL.
  if (!FEnabled) return;
  if (OnClick) {
    OnClick(this);
  } else if (FActionLink) {
    FActionLink->Execute(this);
  }
}

void TMenuItem::MeasureItem(TCanvas& canvas, std::int32_t& width, std::int32_t& height) {
  if (IsLine()) {
    width = 0;
    height = kSeparatorHeight;
    return;
  }
  TRect r{0, 0, 0, 0};
  canvas.DrawText(FCaption, r, DT_CALCRECT | DT_SINGLELINE);
  width = kCheckColumn + r.Width() + kCheckColumn;
  height = std::max(r.Height() + 4, GetSystemMetrics(SM_CYMENU) - 1);
  if (const std::string text = ShortCutToText(FShortCut); !text.empty()) {
    width += kShortCutGap + canvas.TextWidth(text);
  }
}

void TMenuItem::AdvancedDrawItem(TCanvas& canvas, const TRect& rect, TOwnerDrawState state,
                                 bool topLevel) {
  const bool disabled = (state & (odDisabled | odGrayed)) != 0;
  const bool lit = (state & odSelected) != 0 && !IsLine();
  canvas.Brush = TBrush{lit ? clHighlight : kMenuColor, bsSolid};
  canvas.FillRect(rect);
  if (IsLine()) {
    // An etched line across the middle.
    const std::int32_t y = rect.Top + rect.Height() / 2 - 1;
    canvas.Brush.Color = clBtnShadow;
    canvas.FillRect({rect.Left + 1, y, rect.Right - 1, y + 1});
    canvas.Brush.Color = clBtnHighlight;
    canvas.FillRect({rect.Left + 1, y + 1, rect.Right - 1, y + 2});
    return;
  }
  const TColor text = disabled ? clGrayText : lit ? clHighlightText : kMenuTextColor;
  if (state & odChecked) {
    canvas.Pen = TPen{};
    canvas.Pen.Color = text;
    const std::int32_t x = rect.Left + 5;
    const std::int32_t y = rect.Top + rect.Height() / 2;
    for (std::int32_t k = 0; k < 2; ++k) {
      canvas.MoveTo(x, y - 1 + k);
      canvas.LineTo(x + 2, y + 1 + k);
      canvas.LineTo(x + 7, y - 4 + k);
    }
  }
  canvas.Brush.Style = bsClear;
  canvas.Font.SetColor(text);
  TRect r{rect.Left + kCheckColumn, rect.Top, rect.Right - kCheckColumn, rect.Bottom};
  canvas.DrawText(FCaption, r, kTextFlags | DT_LEFT);
  if (const std::string shortCut = ShortCutToText(FShortCut); !shortCut.empty()) {
    canvas.DrawText(shortCut, r, kTextFlags | DT_RIGHT | DT_NOPREFIX);
  }
}

// --- TMenu ---

TMenu::TMenu(TComponent* owner) : TComponent(owner), FItems(std::make_unique<TMenuItem>()) {
  FItems->FMenu = this;
}

TMenu::~TMenu() {
  Destroying();
  // The tree goes before the owned components: items owned by the menu leave its list as they go.
  FItems->FMenu = nullptr;
  FItems.reset();
}

// --- TPopupMenu ---

TPopupMenu::TPopupMenu(TComponent* owner) : TMenu(owner) {}

TPopupMenu::~TPopupMenu() {
  Destroying();
  if (TMenuTracker* tracker = TrackerOf(this)) {
    // Freed while being tracked: the windows go with the items, and the loop ends without
    // touching the menu again.
    tracker->Close();
    tracker->Menu = nullptr;
    tracker->Chosen = 0;
  }
}

void TPopupMenu::Popup(std::int32_t x, std::int32_t y) {
  if (TrackerOf(this)) return;
  if (OnPopup) OnPopup(this);
  bool any = false;
  for (int i = 0; i < Items()->Count(); ++i) any = any || Items()->Items(i)->Visible();
  if (!any) return;
  auto& app = Application();
  TMenuTracker tracker;
  tracker.Menu = this;
  Trackers().push_back(&tracker);
  struct TPop {
    TMenuTracker& Tracker;
    ~TPop() {
      Tracker.Close();
      std::erase(Trackers(), &Tracker);
      // An outer menu being tracked takes the mouse and the keys back.
      if (!Trackers().empty() && Application().Initialized()) {
        if (TMenuWindow* outer = Trackers().back()->Root()) {
          Application().Input().SetCapture(outer);
          Application().Input().SetKeyCapture(outer);
        }
      }
    }
  } pop{tracker};
  tracker.OpenLevel(Items(), {x, y}, nullptr);
  TMenuWindow* root = tracker.Root();
  tracker.OuterKeyCapture = app.Input().KeyCapture();
  app.CancelHint();
  app.Input().SetCapture(root);
  app.Input().SetKeyCapture(root);
  while (!tracker.Done && !app.Terminated()) app.HandleMessage();
  tracker.Close();
  // The menu may be gone (freed by a handler while it was open): only the tracker is used now.
  if (tracker.Chosen != 0) PostMessage(CommandWindow(), WM_COMMAND, tracker.Chosen);
}

void TPopupMenu::CloseMenu() {
  if (TMenuTracker* tracker = TrackerOf(this)) tracker->End();
}

TPopupMenu* TPopupMenu::Tracking() {
  const auto& trackers = Trackers();
  return trackers.empty() ? nullptr : trackers.back()->Menu;
}

std::vector<TWinControl*> OpenMenuWindows() {
  std::vector<TWinControl*> windows;
  if (Trackers().empty()) return windows;
  for (const auto& level : Trackers().back()->Levels) windows.push_back(level.get());
  return windows;
}

}  // namespace kr::plat
