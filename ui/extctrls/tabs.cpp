/*
 * Implements a control that pairs a row of tabs with a stack of pages and shows the page at the
 * active index. Child insertions and removals arrive as messages and fill two parallel lists,
 * where equal positions mean a tab and its page; one shared index marks the active pair. Focus on
 * a tab, the arrow keys and callers end up in SetTabIndex, which stores the index, refreshes the
 * looks and switches page visibility. An update counter postpones that switching until the
 * outermost EndUpdate. Alignment and painting both derive the row and page rectangles from the
 * current client area before using them.
 */
#include "ui/extctrls/tabs.h"

#include <algorithm>

#include "foundation/cells/cell.h"
#include "platform/gui/keys.h"
#include "platform/gui/messages.h"
#include "platform/list.h"
#include "storage/base/component_saver.h"

namespace kr {

namespace {

constexpr std::uint8_t kTabSkin = 5;
constexpr plat::TColor kActiveTabColor = 0xE0E0E0;
constexpr plat::TColor kTabColor = 0xC0C0C0;
constexpr plat::TColor kPageColor = 0xF0F0F0;
// Serves as left margin, as top margin and as an addition to the row height: with tabs 20 high the
// row takes 22.
constexpr std::int32_t kTabRowInset = 2;
constexpr TKRImageStyle kTabImageStyle = 9;

// Callers index their lists right after the check, relying on this not returning.
[[noreturn]] void ListIndexError(int index) {
  plat::TList::Error(plat::TList::SListIndexError, index);
}

// Only addresses are compared and the item is never dereferenced, so a child that is already half
// destroyed can still be looked up. Returns -1 when it is not in the list.
template <class T>
int IndexIn(const std::vector<T*>& list, const plat::TControl* item) {
  const auto it = std::find(list.begin(), list.end(), item);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

// The target is the position in the finished list, since the item is taken out first: moving 0 to
// 2 in A B C D leaves B C D, and the insertion gives B C A D. Both indexes must be valid.
template <class T>
void MoveItem(std::vector<T*>& list, int from, int to) {
  T* item = list[from];
  list.erase(list.begin() + from);
  list.insert(list.begin() + to, item);
}

void SetPageVisible(plat::TControl* page, bool visible) {
  if (auto* panel = dynamic_cast<TKRCustomPanel*>(page)) {
    panel->SetLayoutVisible(visible);
  } else {
    page->SetVisible(visible);
  }
}

}  // namespace

// --- TKRTab ---

TKRTab::TKRTab(plat::TComponent* owner) : TKRImagePanel(owner) {
  SetSkinType(kTabSkin);
  SetFrame(fsRaised);
  SetSides(fsLeft | fsTop | fsRight);
  SetBounds(Left(), Top(), 50, 20);
  SetOptions(Options() | poFullRepaint | poFocusable);
  Image().SetStyle(kTabImageStyle);
  Image().SetBorder(2);
  SetColor(kTabColor);
}

TKRTabControl* TKRTab::GetTabControl() const { return dynamic_cast<TKRTabControl*>(Parent()); }

int TKRTab::GetIndex() const {
  const TKRTabControl* control = GetTabControl();
  return control ? IndexIn(control->Tabs(), this) : -1;
}

plat::TControl* TKRTab::GetPage() const {
  const TKRTabControl* control = GetTabControl();
  if (!control) ListIndexError(-1);
  return control->GetPage(GetIndex());
}

bool TKRTab::IsActive() const {
  const TKRTabControl* control = GetTabControl();
  return control && control->ActiveTab() == this;
}

// Reads the active state from the parent's index, so the parent must store a new index before
// calling this.
void TKRTab::UpdateLook() {
  const bool active = IsActive();
  SetTabStop(active);
  SetColor(active ? kActiveTabColor : kTabColor);
  SetDrawState(active ? (DrawState() | dsPressed) : (DrawState() & ~dsPressed));
  Invalidate();
}

void TKRTab::FocusChanged() {
  TKRImagePanel::FocusChanged();
  // Runs for losing the focus as well as gaining it; only the gain activates the tab.
  if (IsDestroying() || !Focused()) return;
  if (TKRTabControl* control = GetTabControl()) control->SetActiveTab(this);
}

void TKRTab::PaintFrame(plat::TCanvas& canvas) {
  // The colour is settled again at paint time, so it follows the parent's current index even if
  // that changed without UpdateLook.
  SetColor(IsActive() ? kActiveTabColor : kTabColor);
  TKRImagePanel::PaintFrame(canvas);
}

plat::TSize TKRTab::GetMinSize() {
  plat::TSize size = TKRImagePanel::GetMinSize();
  size.cx += 8;
  return size;
}

void TKRTab::SaveToMaker(TObjMaker& maker) {
  TKRImagePanel::SaveToMaker(maker);
  // Only a true value is written; loading takes a missing key as false, so the two agree.
  if (Selected) StoreKeyedValue(maker, "Selected", BooleanToCell(-1));
}

void TKRTab::LoadFromMaker(TObjMaker& maker) {
  TKRImagePanel::LoadFromMaker(maker);
  Selected = CellToBoolean(FindKeyedValue(maker, "Selected"), false);
}

void TKRTab::KeyDown(std::uint16_t& key, plat::TShiftState shift) {
  TKRTabControl* control = GetTabControl();
  const bool arrow = key == plat::VK_LEFT || key == plat::VK_RIGHT;
  if (control && arrow) {
    const int count = static_cast<int>(control->Tabs().size());
    const int index = GetIndex();
    if (count > 0 && index >= 0) {
      // Going left adds count - 1 instead of subtracting 1, which keeps the remainder from turning
      // negative: with 4 tabs, Left on tab 0 gives (0 + 3) % 4 = 3, and Right on tab 3 gives 0.
      const int step = key == plat::VK_LEFT ? count - 1 : 1;
      TKRTab* next = control->Tabs()[(index + step) % count];
      // Moving the focus is enough to switch pages, because the tab's FocusChanged activates it. A
      // lone tab finds itself as the next one and does nothing.
      if (next != this && next->CanFocus()) next->SetFocus();
    }
  } else {
    TKRImagePanel::KeyDown(key, shift);
  }
  // An arrow key arrives here unchanged, after any focus move; a key that the base handler set to
  // 0 counts as used up and is not passed on.
  if (control && key != 0) control->TabKeyDown(key, shift);
}

// --- TKRTabControl ---

TKRTabControl::TKRTabControl(plat::TComponent* owner) : TKRCustomPanel(owner) {
  SetSkinType(0);
  SetFrame(fsRaised);
}

TKRTabControl::~TKRTabControl() {
  // Freeing the children must not show pages again.
  ++FUpdateCount;
}

void TKRTabControl::SetShowTabs(bool value) {
  if (value == FShowTabs) return;
  FShowTabs = value;
  NewMeasureEpoch();
  for (TKRTab* tab : FTabs) tab->SetVisible(value);
  Realign();
  Invalidate();
}

int TKRTabControl::TabCount() const {
  return static_cast<int>(FShowTabs ? FTabs.size() : FPages.size());
}

TKRTab* TKRTabControl::GetTab(int index) const {
  if (index < 0 || index >= static_cast<int>(FTabs.size())) ListIndexError(index);
  return FTabs[index];
}

TKRTab* TKRTabControl::ActiveTab() const {
  // The index may lie outside the row, as in a control that has pages but no tabs, so it is
  // checked at both ends.
  return FTabIndex >= 0 && FTabIndex < static_cast<int>(FTabs.size()) ? FTabs[FTabIndex] : nullptr;
}

// The index is not checked against the lists: a value outside them leaves no active tab and hides
// the pages. Inside an update the page switch waits, but OnChange still fires at once.
void TKRTabControl::SetTabIndex(int index) {
  if (index == FTabIndex) return;
  TKRTab* old = ActiveTab();
  // Stored before the looks are refreshed, because each tab compares itself with the tab at this
  // index.
  FTabIndex = index;
  if (FShowTabs) {
    if (old) old->UpdateLook();
    if (TKRTab* active = ActiveTab()) active->UpdateLook();
  }
  ShowActivePage();
  if (OnChange) OnChange(this);
}

// A null tab, or one that is not in this row, gives -1 and so deactivates the current one.
void TKRTabControl::SetActiveTab(TKRTab* tab) { SetTabIndex(tab ? IndexIn(FTabs, tab) : -1); }

void TKRTabControl::BeginUpdate() { ++FUpdateCount; }

void TKRTabControl::EndUpdate() {
  // A surplus call is ignored, so the counter cannot go negative and upset later pairs.
  if (FUpdateCount <= 0) return;
  if (--FUpdateCount == 0) ShowActivePage();
}

plat::TControl* TKRTabControl::GetPage(int index) const {
  if (index < 0 || index >= PageCount()) ListIndexError(index);
  return FPages[index];
}

int TKRTabControl::IndexOfPage(const plat::TControl* page) const { return IndexIn(FPages, page); }

plat::TControl* TKRTabControl::ActivePage() const {
  // A tab row may run ahead of the pages (a tab is inserted before its page, or stands alone):
  // its tab then has no page to show.
  return FTabIndex >= 0 && FTabIndex < PageCount() ? FPages[FTabIndex] : nullptr;
}

void TKRTabControl::SetActivePage(plat::TControl* page) {
  SetTabIndex(page ? IndexOfPage(page) : -1);
}

void TKRTabControl::MovePage(plat::TControl* page, int index) {
  const int from = IndexOfPage(page);
  if (from < 0) ListIndexError(from);
  if (from == index) return;
  if (index < 0 || index >= PageCount()) ListIndexError(index);
  // Both positions need a tab as well as a page: with 3 pages and 2 tabs, moving page 0 to 2 is an
  // index error, raised before either list is touched.
  if (from >= static_cast<int>(FTabs.size()) || index >= static_cast<int>(FTabs.size())) {
    ListIndexError(std::max(from, index));
  }
  // The active page stays active wherever the move puts it, also when it is not the one moved.
  plat::TControl* active = FTabIndex >= 0 && FTabIndex < PageCount() ? FPages[FTabIndex] : nullptr;
  // Both lists get the same move, which keeps page i with tab i.
  MoveItem(FPages, from, index);
  MoveItem(FTabs, from, index);
  if (active) {
    // The index is stored before SetTabIndex so that the looks are refreshed for the new order.
    const int target = IndexOfPage(active);
    // With A B C and B active at 1, moving A to 2 gives B C A, so the index becomes 0. Going
    // through SetTabIndex means OnChange fires although the page shown is the same.
    if (target != FTabIndex) SetTabIndex(target);
  }
  // SetTabIndex looks up its old tab in the row that is already reordered, so the whole row is
  // refreshed here.
  for (TKRTab* tab : FTabs) tab->UpdateLook();
  Realign();
  Invalidate();
}

TKRTab* TKRTabControl::AddPage(const std::string& text, const std::string& imageAddr) {
  DisableAlign();
  TKRTab* tab = nullptr;
  try {
    // The control owns both the tab and the page, so they are freed with it even if a later step
    // throws.
    tab = new TKRTab(this);
    tab->Text().SetText(text);
    if (!imageAddr.empty()) tab->Image().SetImageAddr(imageAddr);
    // The tab joins first. If it is the first child, index 0 becomes active while there is no page
    // yet, and the page is made visible when it is inserted.
    tab->SetParent(this);
    auto* page = new TKRPanel(this);
    page->SetOptions(page->Options() | poNoFrame);
    page->SetFrameWidth(0);
    page->SetColor(kPageColor);
    // Keeps ChildInserted from creating a second tab under AutoTabs. It is cleared on failure too,
    // or later pages would get no tab.
    FAddingPage = true;
    try {
      page->SetParent(this);
    } catch (...) {
      FAddingPage = false;
      throw;
    }
    FAddingPage = false;
  } catch (...) {
    EnableAlign();
    throw;
  }
  EnableAlign();
  return tab;
}

// --- Children ---

void TKRTabControl::WndProc(plat::TMessage& message) {
  if (message.Msg == plat::CM_CONTROLCHANGE && !IsDestroying()) {
    auto* child = reinterpret_cast<plat::TControl*>(message.WParam);
    // The base class handles the change first; the lists are updated afterwards, and the return
    // below keeps it from seeing the message twice.
    TKRCustomPanel::WndProc(message);
    if (message.LParam != 0) {
      ChildInserted(child);
    } else {
      ChildRemoved(child);
    }
    return;
  }
  if (message.Msg == plat::CM_CHILDKEY) {
    // A tab's Left and Right go round the row, not to the form's focus navigation.
    const auto key = static_cast<std::uint16_t>(message.WParam);
    auto* child = reinterpret_cast<plat::TControl*>(message.LParam);
    if ((key == plat::VK_LEFT || key == plat::VK_RIGHT) && IndexIn(FTabs, child) >= 0) {
      // A zero result reports the key as not taken by navigation, so it goes on to the tab's own
      // KeyDown.
      message.Result = 0;
      return;
    }
  }
  TKRCustomPanel::WndProc(message);
}

void TKRTabControl::ChildInserted(plat::TControl* child) {
  auto* tab = dynamic_cast<TKRTab*>(child);
  if (tab) {
    FTabs.push_back(tab);
  } else {
    FPages.push_back(child);
  }
  if (OnControlInserted) OnControlInserted(this, child);
  if (!tab && FAutoTabs && FShowTabs && !FAddingPage) {
    auto* own = new TKRTab(this);
    // Parked far outside the client area until AlignControls gives it its place in the row.
    own->SetBounds(-10000, -10000, own->Width(), own->Height());
    // Setting the parent re-enters this method for the tab. The page is already listed, so if
    // nothing was active the nested call selects index 0 and shows it.
    own->SetParent(this);
  }
  if (tab && !FShowTabs) tab->SetVisible(false);
  if (FTabIndex == -1) SetTabIndex(0);
  if (tab) {
    tab->UpdateLook();
  } else if (FPages.back() == child) {
    // Sets the new page directly rather than through ShowActivePage, so it gets its proper
    // visibility inside an update too.
    SetPageVisible(child, IndexOfPage(child) == FTabIndex);
  }
  Invalidate();
  Realign();
}

void TKRTabControl::ChildRemoved(plat::TControl* child) {
  // The child may be half destroyed: it is found by address, not by its class.
  const int tabIndex = IndexIn(FTabs, child);
  const int pageIndex = tabIndex < 0 ? IndexOfPage(child) : -1;
  if (tabIndex >= 0) FTabs.erase(FTabs.begin() + tabIndex);
  if (pageIndex >= 0) FPages.erase(FPages.begin() + pageIndex);
  if (tabIndex < 0 && pageIndex < 0) return;
  // A page that goes from before the active one, together with its tab or where there is no
  // tab row, must not hand the activity to its neighbour: the active page stays active.
  if (pageIndex >= 0 && pageIndex < FTabIndex && (!FShowTabs || FAutoTabs)) --FTabIndex;
  // With three pages and index 2 active, removing page 1 has already lowered the index to 1;
  // deleting tab 1 then leaves two of each, and the former page 2 stays active.
  if (pageIndex >= 0 && FAutoTabs && FShowTabs && pageIndex < static_cast<int>(FTabs.size())) {
    delete FTabs[pageIndex];  // its removal comes back here and takes it out of the list
  }
  if (FTabIndex >= TabCount()) {
    // Assigned directly, so OnChange does not fire when a removal shifts the activity. Removing
    // the last remaining child gives -1.
    FTabIndex = TabCount() - 1;
    if (FShowTabs) RefreshActiveTabLook();
  }
  if (pageIndex >= 0) {
    if (FShowTabs) RefreshActiveTabLook();
    ShowActivePage();
  }
  Invalidate();
  Realign();
}

void TKRTabControl::RefreshActiveTabLook() {
  if (TKRTab* active = ActiveTab()) active->UpdateLook();
}

void TKRTabControl::ShowActivePage() {
  if (FUpdateCount > 0) return;
  for (int i = 0; i < PageCount(); ++i) SetPageVisible(FPages[i], i == FTabIndex);
}

// --- Geometry and painting ---

std::int32_t TKRTabControl::TabRowHeight() const {
  if (!FShowTabs) return 0;
  std::int32_t height = 0;
  for (const TKRTab* tab : FTabs) height = std::max(height, tab->Height());
  return height + kTabRowInset;
}

void TKRTabControl::UpdateAreas() {
  const plat::TRect client = ClientRect();
  FTabRowRect = client;
  // The row is cut to the client area: with a row of 22 in a client 15 high it ends at 15 and the
  // page area is empty.
  FTabRowRect.Bottom = std::min(client.Bottom, client.Top + TabRowHeight());
  FPageRect = client;
  FPageRect.Top = FTabRowRect.Bottom;
}

void TKRTabControl::AlignControls(plat::TControl* control, plat::TRect& rect) {
  TKRCustomPanel::AlignControls(control, rect);
  // Placing the children can request another alignment of this control; the flag stops that
  // recursion.
  if (FAligningTabs || IsDestroying() || !HandleAllocated()) return;
  FAligningTabs = true;
  try {
    UpdateAreas();
    if (FShowTabs) {
      std::int32_t x = kTabRowInset;
      for (TKRTab* tab : FTabs) {
        // Tabs are set side by side at their preferred widths: widths of 50 and 70 start at 2 and
        // 52.
        const std::int32_t width = tab->GetPreferredSize().cx;
        tab->SetBounds(x, kTabRowInset, width, tab->Height());
        x += width;
      }
    }
    const plat::TRect content = GetContentRect();
    for (plat::TControl* page : FPages) {
      // A hidden page keeps its old bounds until an alignment finds it visible.
      if (page->Visible()) {
        page->SetBounds(content.Left, content.Top, content.Width(), content.Height());
      }
    }
  } catch (...) {
    FAligningTabs = false;
    throw;
  }
  FAligningTabs = false;
}

plat::TRect TKRTabControl::GetContentRect() {
  UpdateAreas();
  if (Transparent()) return FPageRect;
  TSkinToolCustom* tool = SkinToolOf(SkinType());
  if (!tool) return FPageRect;
  plat::TRect inner = FPageRect;
  tool->GetInnerRect(FPageRect, Frame(), inner, FrameWidth(), Sides());
  return inner;
}

void TKRTabControl::PaintFrame(plat::TCanvas& canvas) {
  if (Transparent() || HasOptions(poNoFrame)) return;
  TSkinToolCustom* tool = SkinToolOf(SkinType());
  if (!tool) return;
  // The frame goes round the page area alone, so the rectangles must be current before it is
  // drawn.
  UpdateAreas();
  PaintWithTool(*tool, canvas, [&](TSkinToolCustom& t) {
    t.FrameColor = plat::ColorToRGB(FrameColor1());
    t.GapColor = plat::ColorToRGB(Color());
    if (Parent()) t.ParentColor = plat::ColorToRGB(Parent()->Color());
    t.PaintFrame(FPageRect, Frame(), FrameWidth(), Sides(), DrawState());
  });
}

void TKRTabControl::PaintBackground(plat::TCanvas& canvas) {
  if (HasOptions(poNoBackground)) return;
  TSkinToolCustom* tool = SkinToolOf(SkinType());
  if (!tool) return;
  // Also refreshes the tab row rectangle used below, so it has to come first.
  const plat::TRect content = GetContentRect();
  PaintWithTool(*tool, canvas, [&](TSkinToolCustom& t) {
    t.BackColor = plat::ColorToRGB(Color());
    if (!FTabRowRect.IsEmpty()) t.PaintBackground(FTabRowRect, DrawState());
    // The page area is filled only while there are no pages.
    if (FPages.empty()) t.PaintBackground(content, DrawState());
  });
}

plat::TSize TKRTabControl::GetMinSize() {
  plat::TSize size;
  // Only the active page counts, so the minimum can change with each switch. The row may widen it:
  // tabs of 58 and 70 need 130, which wins over a page 100 wide.
  if (plat::TControl* page = ActivePage()) {
    if (auto* panel = dynamic_cast<TKRCustomPanel*>(page)) {
      size = panel->GetPreferredSize();
    } else {
      size = {page->Width(), page->Height()};
    }
  }
  if (FShowTabs) {
    std::int32_t tabs = kTabRowInset;
    for (TKRTab* tab : FTabs) tabs += tab->GetPreferredSize().cx;
    size.cx = std::max(size.cx, tabs);
  }
  return size;
}

// --- TKRPageControl ---

TKRPageControl::TKRPageControl(plat::TComponent* owner) : TKRTabControl(owner) {
  // From here on TabCount counts pages, inserted tabs are hidden and AutoTabs creates none.
  SetShowTabs(false);
  SetFrame(fsSolid);
  SetFrameWidth(0);
}

}  // namespace kr
