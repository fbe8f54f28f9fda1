/*
 * Implements a scrolling tree control with optional columns: layout, painting, selection,
 * expansion, sorting, mouse and keyboard. Layout rests on a chain of caches: all items, visible
 * items, content size, rows in view. Dropping one also drops those after it, and each is rebuilt
 * on demand. Changes to items or settings drop what they affect, then ask for a new scroll range
 * and a repaint. Selection changes set a mark, which is reported when the last lock on the
 * selection event goes. Row rectangles are refreshed just for rows in view, so ask VisibleItems()
 * before relying on them.
 */
#include "ui/trees/tree.h"

#include <algorithm>
#include <unordered_set>

#include "foundation/base/errors.h"
#include "foundation/base/utils.h"
#include "platform/gui/application.h"
#include "platform/gui/free_watch.h"
#include "platform/gui/keys.h"
#include "platform/gui/messages.h"
#include "ui/actions/kr_action.h"
#include "ui/skins/skin_tools.h"

namespace kr {

namespace {

// Holds the tree's selection event for a scope; the end reports a change made meanwhile. The
// report's handler may free the tree: an outer hold then ends without touching it.
class TSelectionHold {
 public:
  explicit TSelectionHold(TKRCustomTree* tree) : FTree(tree), FWatch(tree) {
    tree->LockSelectionEvent();
  }
  ~TSelectionHold() noexcept(false) {
    if (FWatch.Gone) return;
    // The count is compared with the one taken at construction, so a hold made while another
    // exception is unwinding still recognises its own scope's failure. During unwinding a second
    // exception leaving the destructor would end the program, so it is swallowed; on a normal exit
    // the handler's exception reaches the caller, which is why the destructor is noexcept(false).
    if (std::uncaught_exceptions() > FExceptions) {
      try { FTree->UnlockSelectionEvent(); } catch (...) {}
      return;
    }
    FTree->UnlockSelectionEvent();
  }
  TSelectionHold(const TSelectionHold&) = delete;
  TSelectionHold& operator=(const TSelectionHold&) = delete;

 private:
  TKRCustomTree* FTree;
  const plat::TFreeWatch FWatch;
  int FExceptions = std::uncaught_exceptions();
};

// Runs the painting steps with the current skin's tool of a kind bound to the canvas; the tool
// is released also when a step raises.
template <class F>
void WithSkinTool(std::uint8_t kind, plat::TCanvas& canvas, F&& steps) {
  TSkinToolCustom* tool = SkinManager().GetTool(kind);
  // Without a tool for the kind the steps do not run and nothing is painted.
  if (!tool) return;
  tool->BeginPaint(canvas);
  try {
    steps(*tool);
  } catch (...) {
    tool->EndPaint();
    throw;
  }
  tool->EndPaint();
}

// A frame of the sides and the background inside it.
void PaintSkinBox(plat::TCanvas& canvas, const plat::TRect& rect, TSkinBoxSides sides) {
  WithSkinTool(9, canvas, [&](TSkinToolCustom& tool) {
    tool.PaintFrame(rect, fsSolid, 1, sides, 0);
    plat::TRect inner = rect;
    tool.GetInnerRect(rect, fsSolid, inner, 1, sides);
    tool.PaintBackground(inner, 0);
  });
}

// The comparisons are strict: rectangles that merely share an edge do not meet, so {0, 0, 10, 10}
// and {10, 0, 20, 10} give false.
bool NodeRectsMeet(const plat::TRect& a, const plat::TRect& b) {
  return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

// Appends a parent before its children. With visibleOnly a hidden item takes its whole subtree out
// and a collapsed one its descendants; without it, hiding and expansion play no part.
void AppendDepthFirst(TKRTreeItemList* list, TKRTreeItems& out, bool visibleOnly) {
  if (!list) return;
  for (int i = 0; i < list->Count(); ++i) {
    TKRCustomTreeItem* item = list->GetItem(i);
    if (visibleOnly && !item->IsVisible()) continue;
    out.push_back(item);
    if (!visibleOnly || item->Expanded()) AppendDepthFirst(item->ChildList(), out, visibleOnly);
  }
}

}  // namespace

// --- TKRTreeColumn ---

TKRTreeColumn::TKRTreeColumn(TKRCustomTree* tree)
    : FTree(tree),
      FImage(std::make_unique<TKRImageContainer>()),
      FCaption(std::make_unique<TKRTextContainer>()) {
  FImage->SetStyle(9);
  FImage->SetBorder(1);
  FCaption->SetTextStyle(tsVertAlignCenter | tsHorizAlignLeft | tsEllipsis);
  FCaption->SetMargins({2, 0, 2, 0});
  // Image and caption changes need no new layout, because the column's width does not depend on
  // either.
  auto repaint = [this](TKRCustomContainer*) { FTree->InvalidateClient(); };
  FImage->OnChange = repaint;
  FImage->OnImageChanged = repaint;
  FCaption->OnChange = repaint;
}

TKRTreeColumn::~TKRTreeColumn() {
  // The containers are destroyed after this body; unhooked, they cannot reach the tree through a
  // column that is going away.
  FImage->OnChange = nullptr;
  FImage->OnImageChanged = nullptr;
  FCaption->OnChange = nullptr;
}

void TKRTreeColumn::SetWidth(std::int32_t value) {
  if (value == FWidth) return;
  FWidth = value;
  FTree->ColumnWidthChanged();
}

void TKRTreeColumn::Paint(plat::TCanvas& canvas, const plat::TRect& rect) {
  PaintSkinBox(canvas, rect, fsRight | fsBottom);
  plat::TRect inner = rect;
  if (TSkinToolCustom* tool = SkinManager().GetTool(9)) {
    tool->GetInnerRect(rect, fsSolid, inner, 1, fsRight | fsBottom);
  }
  if (!FImage->IsEmpty()) {
    // The image takes the width it has at the inner height; the caption gets what remains of the
    // cell.
    std::int32_t w = FImage->GetSize(0, inner.Bottom - inner.Top).cx;
    FImage->Paint(canvas, {inner.Left, inner.Top, inner.Left + w, inner.Bottom});
    inner.Left += w;
  }
  canvas.Brush.Style = plat::bsClear;
  FCaption->Paint(canvas, inner);
}

// --- TKRCustomTree: creation ---

TKRCustomTree::TKRCustomTree(plat::TComponent* owner)
    : TKRCustomScrollPanel(owner),
      FItems(std::make_unique<TKRTreeItemList>(this)),
      FStatusImage(std::make_unique<TKRImageContainer>("tree_status", 0)) {
  FSelectionSignal = new TSignal(this);
  ClientPanel()->SetDoubleBuffered(true);
  ClientPanel()->SetParentFont(true);
  SetOptions(Options() | poFocusable | poOwnNavKeys);
  SetTabStop(true);
  SetSkinType(1);
  HorzScrollBar()->LineStep = 10;
  VertScrollBar()->LineStep = 10;
}

TKRCustomTree::~TKRCustomTree() {
  // Set before the items are freed: ItemRemoved and RepaintItem return at once when they see it,
  // so no list is rebuilt over items that are being destroyed.
  FDestroying = true;
  ++FSelectionLock;  // for good: nothing fires while the tree goes away
  LockRepaint(true, false);
  FItems.reset();
  FColumns.clear();
}

// --- Caches ---

void TKRCustomTree::DropAllCaches() {
  // Needed when items come, go or change their order, since the list of all items is in
  // depth-first order.
  FAllValid = false;
  DropVisible();
}

// For a change in which items show, such as expanding. The list of all items stays valid because
// it ignores expansion.
void TKRCustomTree::DropVisible() {
  FVisibleValid = false;
  DropContentSize();
}

// For changes of size or indent that leave both item lists as they are.
void TKRCustomTree::DropContentSize() {
  FContentValid = false;
  DropInView();
}

const TKRTreeItems& TKRCustomTree::AllItems() {
  if (!FAllValid) {
    FAllItems.clear();
    AppendDepthFirst(FItems.get(), FAllItems, false);
    FAllValid = true;
  }
  return FAllItems;
}

const TKRTreeItems& TKRCustomTree::VisibleItemList() {
  if (!FVisibleValid) {
    FVisibleItems.clear();
    AppendDepthFirst(FItems.get(), FVisibleItems, true);
    FVisibleValid = true;
  }
  return FVisibleItems;
}

// The width is that of the widest row with its indents. One indent more than the level is reserved
// for the button cell, even with buttons off: at an indent of 16, a level 2 item 100 wide needs
// 100 + 16 * 3 = 148.
plat::TSize TKRCustomTree::MeasureContent() {
  if (!FContentValid) {
    FContentSize = {0, 0};
    for (TKRCustomTreeItem* item : VisibleItemList()) {
      plat::TSize s = item->GetSize();
      FContentSize.cx = std::max(FContentSize.cx, s.cx + FIndent * (item->Level() + 1));
      FContentSize.cy += s.cy;
    }
    FContentValid = true;
  }
  return FContentSize;
}

// Walks the visible items from the scrolled top and stops at the bottom of the area, storing a
// client rectangle in each item it keeps. With rows 20 high, the area starting at 0 and a scroll
// position of 25, the first row ends at -5 and is skipped; the second spans -5 to 15 and becomes
// the first in view, at position 1.
const TKRTreeItems& TKRCustomTree::VisibleItems() {
  if (FInViewValid) return FInView;
  FInView.clear();
  FFirstInViewPosition = 0;
  plat::TRect area = ItemsRect();
  std::int32_t y = area.Top - VertPos();
  const TKRTreeItems& visible = VisibleItemList();
  for (int i = 0; i < static_cast<int>(visible.size()) && y < area.Bottom; ++i) {
    TKRCustomTreeItem* item = visible[i];
    plat::TRect r = ItemRect(item);
    // ItemRect has a top of 0, so its bottom is the row's height.
    plat::TRect display{r.Left - HorzPos(), y, r.Right - HorzPos(), y + r.Bottom};
    if (display.Bottom > area.Top && NodeRectsMeet(display, area)) {
      if (FInView.empty()) FFirstInViewPosition = i;
      item->SetRowRect(display);
      FInView.push_back(item);
    }
    y += r.Bottom;
  }
  FInViewValid = true;
  return FInView;
}

// Places the columns side by side from x = 0, before horizontal scrolling: widths 100 and 50 give
// 0 to 100 and 100 to 150. Users subtract HorzPos() themselves.
void TKRCustomTree::LayoutColumns() {
  if (FColumnLayoutValid) return;
  std::int32_t x = 0;
  for (auto& column : FColumns) {
    column->FRect = {x, 0, x + column->FWidth, FColumnsHeight};
    x = column->FRect.Right;
  }
  FColumnLayoutValid = true;
}

void TKRCustomTree::UpdateView() {
  DropAllCaches();
  DropColumnLayout();
  // Each item keeps its own size behind this flag, which dropping the tree's caches does not
  // clear; without this step MeasureContent could add up old sizes.
  for (TKRCustomTreeItem* item : AllItems()) item->FFlags &= ~kItemSizeValid;
  MeasureContent();
  LayoutColumns();
  if (!RepaintLocked() && HandleAllocated()) Recalculate();
  VisibleItems();
  InvalidateClient();
}

// --- Geometry ---

std::int32_t TKRCustomTree::HorzPos() const { return HorzScrollBar()->Position(); }
std::int32_t TKRCustomTree::VertPos() const { return VertScrollBar()->Position(); }

plat::TPoint TKRCustomTree::ToClient(int x, int y) const {
  return {x - ClientPanel()->Left(), y - ClientPanel()->Top()};
}

bool TKRCustomTree::RepaintLocked() const {
  return ClientPanel()->State() & psRepaintLocked;
}

plat::TRect TKRCustomTree::ItemsRect() {
  plat::TRect r = ClientPanel()->GetContentRect();
  if (!FColumns.empty() && FShowColumns) r.Top += FColumnsHeight;
  return r;
}

// Returns a row rectangle in unscrolled x coordinates, with top 0 and the height as bottom.
// Without columns a selected line reaches the right edge of the area; HorzPos() is added here
// because callers subtract it. With columns it reaches the last column's edge, and otherwise the
// row is cut off at the first column.
plat::TRect TKRCustomTree::ItemRect(TKRCustomTreeItem* item) {
  plat::TSize s = item->GetSize();
  std::int32_t left = item->Level() * FIndent;
  std::int32_t right = left + s.cx + (FShowButtons ? FIndent : 0);
  if (FColumns.empty()) {
    if (FSelectLine) right = std::max(right, HorzPos() + ItemsRect().Right);
  } else {
    LayoutColumns();
    if (FSelectLine) {
      right = FColumns.back()->FRect.Right;
      // An item indented beyond the first column still starts its line no later than that column's
      // edge.
      left = std::min(left, FColumns.front()->FRect.Right);
    } else {
      right = std::min(right, FColumns.front()->FRect.Right);
    }
  }
  return {left, 0, right, s.cy};
}

// Adds up the heights of the rows above, so it also works for items out of view, whose stored row
// rectangle may be old. An item missing from the visible list gets a place below the last row.
plat::TRect TKRCustomTree::ItemDisplayRect(TKRCustomTreeItem* item) {
  std::int32_t y = ItemsRect().Top - VertPos();
  for (TKRCustomTreeItem* v : VisibleItemList()) {
    if (v == item) break;
    y += v->GetSize().cy;
  }
  plat::TRect r = ItemRect(item);
  return {r.Left - HorzPos(), y, r.Right - HorzPos(), y + r.Bottom};
}

TKRCustomTreeItem* TKRCustomTree::ItemAt(plat::TPoint point) {
  // Rows out of view are not searched, so a point outside them gives nullptr.
  for (TKRCustomTreeItem* item : VisibleItems()) {
    if (item->RowRect().Contains(point)) return item;
  }
  return nullptr;
}

// Finds the column whose right edge lies within the grip distance on either side of the point, in
// the header row only. Where two edges are that close together, the left one wins.
TKRTreeColumn* TKRCustomTree::ColumnBorderAt(plat::TPoint point) {
  if (!FShowColumns || FColumns.empty()) return nullptr;
  plat::TRect content = ClientPanel()->GetContentRect();
  if (point.Y < content.Top || point.Y >= content.Top + FColumnsHeight) return nullptr;
  LayoutColumns();
  for (auto& column : FColumns) {
    std::int32_t edge = column->FRect.Right - HorzPos();
    if (point.X >= edge - kColumnBorderGrip && point.X <= edge + kColumnBorderGrip) {
      return column.get();
    }
  }
  return nullptr;
}

// --- Columns ---

TKRTreeColumn* TKRCustomTree::AddColumn(const std::string& caption, const std::string& imageAddr,
                                        std::int32_t width) {
  auto column = std::make_unique<TKRTreeColumn>(this);
  // Written directly instead of through SetWidth, so the layout is refreshed once, below, when the
  // column is in the list. A width of 0 or less keeps the default.
  if (width > 0) column->FWidth = width;
  if (!caption.empty()) column->Caption().SetText(caption);
  if (!imageAddr.empty()) column->Image().SetImageAddr(imageAddr);
  FColumns.push_back(std::move(column));
  ColumnWidthChanged();
  return FColumns.back().get();
}

void TKRCustomTree::ClearColumns() {
  if (FColumns.empty()) return;
  FResize.reset();  // a drag in progress ends with its column
  FColumns.clear();
  ColumnWidthChanged();
}

TKRTreeColumn* TKRCustomTree::GetColumn(int index) const {
  if (index < 0 || index >= ColumnCount()) plat::TList::Error(plat::TList::SListIndexError, index);
  return FColumns[index].get();
}

void TKRCustomTree::SetColumnCount(int count) {
  // A negative count is taken as 0.
  count = std::max(count, 0);
  if (count == ColumnCount()) return;
  while (ColumnCount() < count) FColumns.push_back(std::make_unique<TKRTreeColumn>(this));
  if (ColumnCount() > count) {
    // A drag in progress ends when its column goes.
    if (FResize) {
      for (int i = count; i < ColumnCount(); ++i) {
        if (FColumns[i].get() == FResize->Column) FResize.reset();
      }
    }
    FColumns.resize(count);
  }
  ColumnWidthChanged();
}

// Also used when columns are added or removed. The item lists stay valid, since columns change
// neither which items exist nor which show.
void TKRCustomTree::ColumnWidthChanged() {
  DropColumnLayout();
  DropContentSize();
  RequestRecalculate();
  InvalidateClient();
}

// --- Settings ---

void TKRCustomTree::SetColumnsVisible(bool value) {
  if (value == FShowColumns) return;
  FShowColumns = value;
  DropColumnLayout();
  // The header row shifts the top of the items area, so rows move although their sizes stay the
  // same. Hiding the header does not remove the columns: rows are still painted in their cells.
  DropInView();
  RequestRecalculate();
  InvalidateClient();
}

void TKRCustomTree::SetColumnsHeight(std::int32_t value) {
  if (value == FColumnsHeight) return;
  FColumnsHeight = value;
  DropColumnLayout();
  DropInView();
  RequestRecalculate();
  InvalidateClient();
}

void TKRCustomTree::SetShowLines(bool value) {
  if (value == FShowLines) return;
  FShowLines = value;
  InvalidateClient();
}

void TKRCustomTree::SetShowButtons(bool value) {
  if (value == FShowButtons) return;
  FShowButtons = value;
  // The button cell changes the row rectangles but not the content size, which reserves that
  // indent in either case.
  DropInView();
  InvalidateClient();
}

void TKRCustomTree::SetIndent(std::int32_t value) {
  if (value == FIndent) return;
  FIndent = value;
  DropContentSize();
  RequestRecalculate();
  InvalidateClient();
}

void TKRCustomTree::SetItemHeight(std::int32_t value) {
  if (value == FItemHeight) return;
  FItemHeight = value;
  // The sizes cached in the items depend on the tree's item height; the content is measured again
  // from them.
  for (TKRCustomTreeItem* item : AllItems()) item->FFlags &= ~kItemSizeValid;
  DropContentSize();
  RequestRecalculate();
  InvalidateClient();
}

void TKRCustomTree::SetSelectLine(bool value) {
  if (value == FSelectLine) return;
  FSelectLine = value;
  TPanelOptions options = ClientPanel()->Options();
  ClientPanel()->SetOptions(value ? (options | poFullRepaint) : (options & ~poFullRepaint));
  // Row rectangles change their width with this setting and are laid out again.
  DropInView();
  InvalidateClient();
}

void TKRCustomTree::SetShowGrayRows(bool value) {
  if (value == FShowGrayRows) return;
  FShowGrayRows = value;
  InvalidateClient();
}

// Turns the tree into a flat list look: whole lines are highlighted, with no lines, buttons or
// indent.
void TKRCustomTree::SetListStyle() {
  SetSelectLine(true);
  SetShowLines(false);
  SetShowButtons(false);
  SetIndent(0);
}

// --- Updates ---

void TKRCustomTree::BeginUpdate() {
  ++FUpdateCount;
  LockRepaint(true, false);
  LockSelectionEvent();
}

void TKRCustomTree::EndUpdate() {
  // A call without a matching BeginUpdate does nothing, so it cannot release locks that others
  // hold.
  if (FUpdateCount <= 0) return;
  --FUpdateCount;
  LockRepaint(false, true);
  UnlockSelectionEvent();
  // While something else still locks repainting the mark stays set, and the notice waits for a
  // later EndUpdate.
  if (!IsBlocked() && FItemsChangedMark && !RepaintLocked()) {
    FItemsChangedMark = false;
    ItemsChanged();
  }
}

void TKRCustomTree::NotifyItemsChanged() {
  // However many changes come while repainting is locked, they shrink to one mark, which EndUpdate
  // turns into a single ItemsChanged.
  if (RepaintLocked()) {
    FItemsChangedMark = true;
    return;
  }
  ItemsChanged();
}

void TKRCustomTree::AfterItemsChange() {
  RequestRecalculate();
  InvalidateClient();
  NotifyItemsChanged();
}

// --- Selection ---

TKRCustomTreeItem* TKRCustomTree::FirstSelected() const {
  // The selection is kept in the order in which items were selected, so this is the earliest one
  // still selected, not the topmost.
  return FSelection.empty() ? nullptr : FSelection.front();
}

TKRCustomTreeItem* TKRCustomTree::GetSelected(int index) const {
  if (index < 0 || index >= SelectedCount()) {
    plat::TList::Error(plat::TList::SListIndexError, index);
  }
  return FSelection[index];
}

void TKRCustomTree::UnlockSelectionEvent() {
  // The count does not go below 0. The destructor adds one that is not taken back, so holds that
  // end during destruction report nothing.
  if (FSelectionLock > 0) --FSelectionLock;
  if (FSelectionLock == 0 && FSelectionChangedMark) {
    // Cleared before the call, so a change made by the handler sets it anew instead of being lost.
    FSelectionChangedMark = false;
    SelectionChanged();
  }
}

void TKRCustomTree::SelectionChanged() {
  // The handler may free the tree.
  const plat::TFreeWatch watch(this);
  if (OnChange) OnChange(this);
  if (watch.Gone) return;
  FSelectionSignal->Emit(0);
}

void TKRCustomTree::DoSelecting(TKRCustomTreeItem* item, bool& selected) {
  if (OnSelecting) OnSelecting(item, selected);
}

void TKRCustomTree::DoExpanding(TKRCustomTreeItem* item, bool& expanded) {
  // The branch is filled before the handler runs, so OnExpanding sees the loaded children and can
  // still change the outcome through its reference parameter.
  if (expanded) FillBranch(item);
  if (OnExpanding) OnExpanding(item, expanded);
}

// Loads children on demand, just for an item that is marked as having children but holds none yet.
// A second call for a filled item therefore does nothing.
void TKRCustomTree::FillBranch(TKRCustomTreeItem* item) {
  if (!OnFillBranch || !item || !item->HasChildrenMark() || item->ChildCount() > 0) return;
  {
    TKRTreeUpdateScope update(this);
    OnFillBranch(item);
  }
  // The handler found no children: without the mark the item is not asked to fill again.
  if (item->ChildCount() == 0) item->SetHasChildren(false);
}

void TKRCustomTree::FillAllBranches() {
  if (!OnFillBranch || FItems->Count() == 0) return;
  TKRTreeUpdateScope update(this);
  // The next item is looked up after the current one is filled, so the walk works on the tree as
  // the handler left it.
  for (TKRCustomTreeItem* item = FItems->GetItem(0); item; item = item->NextItem()) {
    FillBranch(item);
  }
}

// Brings the selection list into line with the item's own flag, which must be set before this
// call. An item that is already listed is not added twice.
void TKRCustomTree::ItemSelectionChanged(TKRCustomTreeItem* item) {
  TSelectionHold hold(this);
  RepaintItem(item);
  auto at = std::find(FSelection.begin(), FSelection.end(), item);
  if (item->Selected()) {
    if (at == FSelection.end()) FSelection.push_back(item);
  } else if (at != FSelection.end()) {
    FSelection.erase(at);
  }
  FSelectionChangedMark = true;
}

void TKRCustomTree::ClearSelection() {
  // Each item's own hold nests in this one, so clearing many items leads to one report at most.
  TSelectionHold hold(this);
  while (!FSelection.empty()) {
    TKRCustomTreeItem* item = FSelection.back();
    std::size_t before = FSelection.size();
    item->SetSelected(false);
    // A handler that keeps the item selected must not hold the loop.
    if (FSelection.size() == before) {
      // The flag is reset directly, without asking a handler again, and the entry is removed by
      // hand.
      item->FSelected = false;
      FSelection.pop_back();
      RepaintItem(item);
    }
  }
  // Set even when nothing was selected, so the call counts as a change in that case too.
  FSelectionChangedMark = true;
}

// Makes the item the cursor and the sole selection; nullptr clears both. The cursor moves even if
// the item already leads the selection and the rest is skipped.
void TKRCustomTree::SelectItem(TKRCustomTreeItem* item) {
  SetHotItem(item);
  if (item && FirstSelected() == item) return;
  // Covers clearing and selecting together, so a handler does not see the empty state between
  // them.
  TSelectionHold hold(this);
  ClearSelection();
  if (item) item->SetSelected(true);
}

void TKRCustomTree::SelectFirstIfNone() {
  if (FSelection.empty() && FItems->Count() > 0) SelectItem(FItems->GetItem(0));
}

void TKRCustomTree::ForEachItemOnce(const std::function<void(TKRCustomTreeItem*)>& step) {
  ForEachLiveItem(AllItems(), step);
}

// The list is taken by value, because a step may rebuild the caches it came from. A step that adds
// or removes items drops FAllValid, and that is the sign to look up who is still there. If the
// step for A frees B out of A, B, C, the live set becomes A and C, B is passed over without being
// touched, and C gets its step.
void TKRCustomTree::ForEachLiveItem(TKRTreeItems items,
                                    const std::function<void(TKRCustomTreeItem*)>& step) {
  // Once a step changed the tree, each item is first looked up among those it still holds.
  std::unordered_set<TKRCustomTreeItem*> live;
  bool changed = false;
  for (TKRCustomTreeItem* item : items) {
    if (!FAllValid) {
      const TKRTreeItems& now = AllItems();
      live = std::unordered_set<TKRCustomTreeItem*>(now.begin(), now.end());
      // Stays true for the rest of the walk: AllItems() has made the cache valid again, but the
      // old list may still hold freed items further on.
      changed = true;
    }
    if (changed && !live.count(item)) continue;
    step(item);
  }
}

void TKRCustomTree::SelectAll() {
  TSelectionHold hold(this);
  // Covers collapsed and hidden items too. If nothing is selected yet, the first item goes through
  // SelectItem, which also puts the cursor on it; with an existing selection the cursor stays
  // where it is.
  ForEachItemOnce([this](TKRCustomTreeItem* item) {
    if (FSelection.empty()) {
      SelectItem(item);
    } else {
      item->SetSelected(true);
    }
  });
}

void TKRCustomTree::RepaintItem(TKRCustomTreeItem* item) {
  if (!item || FDestroying) return;
  for (TKRCustomTreeItem* v : VisibleItems()) {
    if (v == item) {
      plat::TRect area = ItemsRect();
      // The whole width is repainted, not just the row rectangle, because gray bands and line
      // highlights reach beyond it.
      InvalidateClientRect({area.Left, v->RowRect().Top, area.Right, v->RowRect().Bottom});
      return;
    }
  }
}

void TKRCustomTree::SetHotItem(TKRCustomTreeItem* item) {
  if (item == FHotItem) return;
  RepaintItem(FHotItem);
  FHotItem = item;
  if (item) {
    // Scrolling comes first, so the repaint below uses the item's new row position.
    MakeItemVisible(item);
    RepaintItem(item);
  }
}

// Scrolls by the least amount that brings the row in. With an area from 0 to 100, a row from 110
// to 130 moves the position by 30. Collapsed parents are not expanded, and without a window handle
// nothing happens.
void TKRCustomTree::MakeItemVisible(TKRCustomTreeItem* item) {
  if (!item || !HandleAllocated()) return;
  plat::TRect area = ItemsRect();
  plat::TRect r = ItemDisplayRect(item);
  if (r.Top < area.Top) {
    VertScrollBar()->SetPosition(VertPos() - (area.Top - r.Top));
  } else if (r.Bottom > area.Bottom) {
    VertScrollBar()->SetPosition(VertPos() + (r.Bottom - area.Bottom));
  }
}

// --- Item notifications ---

void TKRCustomTree::ItemExpandedChanged(TKRCustomTreeItem* item) {
  // Expansion changes which items show but not which exist, so the list of all items is kept.
  DropVisible();
  if (!RepaintLocked()) {
    InvalidateClient();
    if (HandleAllocated()) Recalculate();
    if (item->Expanded()) {
      const TKRTreeItems& inView = VisibleItems();
      if (std::find(inView.begin(), inView.end(), item) != inView.end()) {
        plat::TRect area = ItemsRect();
        // Scrolls far enough to show the new children, but not so far that the item itself leaves
        // the top. In an area from 0 to 200 with the row at 150 to 170, descendants 100 high
        // overflow by 70 and scroll 70; at 400 high the overflow is 370, and the scroll stops at
        // 150, with the item on top.
        std::int32_t overflow = item->RowRect().Bottom + item->DescendantsHeight() - area.Bottom;
        if (overflow > 0) {
          VertScrollBar()->SetPosition(
              VertPos() + std::min(overflow, item->RowRect().Top - area.Top));
        }
      }
    } else if (FHotItem && !FHotItem->AllParentsExpanded()) {
      // The collapse hid the cursor's item, so the cursor goes up to the nearest ancestor that
      // still shows.
      TKRCustomTreeItem* target = FHotItem;
      while (target && !target->AllParentsExpanded()) target = target->GetParentItem();
      TSelectionHold hold(this);
      // Needed before SelectItem, which returns early when the target already leads the selection
      // and would leave hidden items selected.
      ClearSelection();
      SelectItem(target);
    }
  }
  NotifyItemsChanged();
}

void TKRCustomTree::ItemInserted(TKRCustomTreeItem* item) {
  // No layout is asked of the sort, since the calls below do it once for both the insertion and
  // the new order.
  if (Sorting()) SortItemList(item->SiblingList(), false);
  DropAllCaches();
  AfterItemsChange();
}

void TKRCustomTree::ItemChanged(TKRCustomTreeItem* item, bool hiddenChanged) {
  // Picks the smallest refresh that is enough: a sort may reorder all lists, a hidden flag alters
  // the visible ones, and other changes affect sizes at most.
  if (Sorting() && item->SiblingList()) {
    SortItemList(item->SiblingList(), false);
    DropAllCaches();
  } else if (hiddenChanged) {
    DropVisible();
  } else {
    DropContentSize();
  }
  AfterItemsChange();
}

void TKRCustomTree::ItemRemoved(TKRCustomTreeItem* item) {
  if (FDestroying) return;
  // An item that leaves the tree takes its whole subtree along: no selected descendant and no
  // cursor may stay behind. Within the tree only the item itself counts.
  const bool leaves = FRemovedLeavesTree;
  // Walks up from the entry to see whether the removed item is among its ancestors, so this relies
  // on the parent links inside the removed subtree still being in place.
  auto inSubtree = [item, leaves](TKRCustomTreeItem* entry) {
    if (!leaves) return entry == item;
    for (auto* p = entry; p; p = p->GetParentItem()) {
      if (p == item) return true;
    }
    return false;
  };
  bool wasSelected = false;
  for (auto it = FSelection.begin(); it != FSelection.end();) {
    // The flag is cleared directly, since SetSelected would change the list during this loop.
    if (inSubtree(*it)) {
      (*it)->FSelected = false;
      it = FSelection.erase(it);
      wasSelected = true;
    } else {
      ++it;
    }
  }
  // The cursor's new place is scrolled into view over the lists without the item.
  DropAllCaches();
  {
    TSelectionHold hold(this);
    // The item or one of its descendants may carry the cursor.
    if (FHotItem && inSubtree(FHotItem)) {
      // The removed item has left its list: its former neighbours are found by position.
      TKRCustomTreeItem* next = nullptr;
      TKRTreeItemList* list = FRemovedFrom;
      if (list && list->Count() > 0) {
        // The next sibling has moved into the freed position and takes the cursor. With the last
        // of 4 items removed, index 3 is limited to 2, the new last one. An emptied list hands the
        // cursor to the item that owns it; for the root list, owned by the tree, the cast gives
        // nullptr.
        int index = std::min(FRemovedIndex, list->Count() - 1);
        next = list->GetItem(index);
      } else if (list) {
        next = dynamic_cast<TKRCustomTreeItem*>(list->Owner());
      }
      // Cleared first, so that SetHotItem does not go back to the removed item to repaint it.
      FHotItem = nullptr;
      if (wasSelected && next) {
        SelectItem(next);
      } else {
        SetHotItem(next);
      }
    }
    // Reports the loss also when no neighbour was there to be selected.
    if (wasSelected) FSelectionChangedMark = true;
  }
  // Moving the cursor has rebuilt the lists, and the end of the hold may have run a handler that
  // changed the tree, so the layout below starts afresh.
  DropAllCaches();
  AfterItemsChange();
}

// --- Sorting and expanding ---

void TKRCustomTree::SortItemList(TKRTreeItemList* list, bool relayout) {
  if (!list || !OnCompare) return;
  // The sort works with a copy, so it keeps a valid comparison even if OnCompare is replaced while
  // it runs.
  TKRTreeCompare compare = OnCompare;
  list->Sort([&compare](void* a, void* b) {
    return compare(static_cast<TKRCustomTreeItem*>(a), static_cast<TKRCustomTreeItem*>(b));
  });
  if (relayout) {
    DropAllCaches();
    RequestRecalculate();
    InvalidateClient();
  }
}

void TKRCustomTree::SortItemTree(TKRTreeItemList* list) {
  if (!list) return;
  // Child lists are sorted before the list that holds their parents; every level is covered,
  // expanded or not.
  for (int i = 0; i < list->Count(); ++i) SortItemTree(list->GetItem(i)->ChildList());
  SortItemList(list, true);
}

void TKRCustomTree::ExpandAll(bool expanded) {
  BeginUpdate();
  try {
    // The items there are now: children that an expanding handler loads are not expanded in
    // turn, and those that a collapsing handler frees are passed over.
    ForEachItemOnce([expanded](TKRCustomTreeItem* item) { item->SetExpanded(expanded); });
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
  // While repainting was locked, ItemExpandedChanged skipped its own recalculation.
  RequestRecalculate();
}

// Records depth-first positions, not items, so restoring needs the same items in the same order.
// With the items at positions 0 and 2 expanded the record is {0, 0, 2}, where the leading 0 is the
// marker that restoring skips.
void TKRCustomTree::SaveExpandState() {
  auto state = std::make_unique<std::vector<int>>();
  state->push_back(0);  // the marker entry
  const TKRTreeItems& all = AllItems();
  for (int i = 0; i < static_cast<int>(all.size()); ++i) {
    if (all[i]->Expanded()) state->push_back(i);
  }
  FExpandState = std::move(state);
}

void TKRCustomTree::RestoreExpandState() {
  if (!FExpandState) return;
  // Taken out of the member, so a saved state is used once and a second call does nothing.
  std::unique_ptr<std::vector<int>> state = std::move(FExpandState);
  // Positions refer to the list as it was when restoring began; an expanding handler may
  // replace children meanwhile, and those it freed are passed over.
  const TKRTreeItems& all = AllItems();
  TKRTreeItems recorded;
  for (std::size_t i = 1; i < state->size(); ++i) {
    int position = (*state)[i];
    // Positions beyond the present list are left out. The items are collected before any is
    // expanded, because expanding may rebuild the list.
    if (position >= 0 && position < static_cast<int>(all.size())) recorded.push_back(all[position]);
  }
  ForEachLiveItem(std::move(recorded), [](TKRCustomTreeItem* item) { item->SetExpanded(true); });
}

// --- Scroll panel hooks ---

void TKRCustomTree::Recalculate() {
  if (RepaintLocked() || !HandleAllocated()) return;
  plat::TSize content = MeasureContent();
  std::int32_t totalWidth = content.cx;
  // With columns their total width decides the horizontal range, not the widest item.
  if (!FColumns.empty()) {
    totalWidth = 0;
    for (auto& column : FColumns) totalWidth += column->FWidth;
  }
  // The bars are decided in the client panel's content coordinates: the header row is content.
  const std::int32_t header = ItemsRect().Top - ClientPanel()->GetContentRect().Top;
  ShowScrollBarsFor({totalWidth, content.cy + header}, DecideHorzBar, DecideVertBar);
  // Read again after the scroll bars were decided, since a bar that appears or goes changes the
  // area. The header counts in that decision but not in the vertical range: for rows 500 high, a
  // header of 20 and a client height of 300, 520 is weighed against 300, while the range is 500
  // and the page 280.
  plat::TRect area = ItemsRect();
  std::int32_t pageW = std::max(0, area.Right - area.Left);
  std::int32_t pageH = std::max(0, area.Bottom - area.Top);
  HorzScrollBar()->SetRange(totalWidth);
  HorzScrollBar()->SetPageSize(pageW);
  VertScrollBar()->SetRange(content.cy);
  VertScrollBar()->SetPageSize(pageH);
  DropInView();
}

void TKRCustomTree::Scrolled(TKRCustomScrollBar* scrollBar, std::int32_t& newPosition) {
  DropInView();
  // The scroll bar still has its old position here. Going from 30 to 50 gives -20, so the picture
  // moves 20 pixels left or up.
  std::int32_t delta = scrollBar->Position() - newPosition;
  if (scrollBar == HorzScrollBar()) {
    // Sideways the header moves along with the rows; up and down the header stays and just the
    // items area is scrolled.
    ScrollClient(ClientPanel()->GetContentRect(), delta, 0);
    if (HandleAllocated()) plat::PostMessage(Handle(), WM_KR_TREE_SCROLLED, 2, 0);
  } else {
    ScrollClient(ItemsRect(), 0, delta);
  }
  // Posted rather than done here, so the repaint in WndProc comes after this call has returned.
  if (HandleAllocated()) plat::PostMessage(Handle(), WM_KR_TREE_SCROLLED, 3, 0);
}

void TKRCustomTree::ClientResized() {
  DropInView();
  RequestRecalculate();
}

void TKRCustomTree::WndProc(plat::TMessage& message) {
  if (message.Msg == WM_KR_TREE_SCROLLED) {
    // Code 2 follows a sideways scroll: a line highlight is tied to the visible edge and not to
    // the content, so the shifted pixels are wrong for highlighted rows. Code 3 paints the
    // outstanding areas without waiting.
    if (message.WParam == 2 && FSelectLine) {
      for (TKRCustomTreeItem* item : VisibleItems()) {
        if (item->Selected() || item == FHotItem) RepaintItem(item);
      }
    } else if (message.WParam == 3) {
      ClientPanel()->Update();
    }
    return;
  }
  TKRCustomScrollPanel::WndProc(message);
}

void TKRCustomTree::DrawStateChanged(TDrawState changed) {
  TKRCustomScrollPanel::DrawStateChanged(changed);
  // Bit 2 is the one that PaintRow sets for the cursor in a focused tree, so the cursor's row is
  // the one that looks different.
  if (changed & 2) RepaintItem(FHotItem);
}

plat::TPoint TKRCustomTree::GetTargetPoint() {
  TKRCustomTreeItem* first = FirstSelected();
  if (!first) return TKRCustomScrollPanel::GetTargetPoint();
  // This is the rectangle from the last layout that had the item in view; it is not refreshed
  // here.
  const plat::TRect& r = first->RowRect();
  return ClientPanel()->ClientToScreen({(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2});
}

// --- Painting ---

void TKRCustomTree::PaintContent(plat::TCanvas& canvas) {
  plat::TRect paintBox = canvas.ClipRect();
  plat::TRect content = ClientPanel()->GetContentRect();
  if (FShowColumns && !FColumns.empty()) {
    LayoutColumns();
    for (auto& column : FColumns) {
      plat::TRect r = column->FRect;
      // Columns share the rows' x coordinates; the header row starts at the content's top.
      r = {r.Left - HorzPos(), r.Top + content.Top, r.Right - HorzPos(), r.Bottom + content.Top};
      if (NodeRectsMeet(r, paintBox)) column->Paint(canvas, r);
    }
    plat::TRect rest{FColumns.back()->FRect.Right - HorzPos(), content.Top,
                     content.Right, content.Top + FColumnsHeight};
    if (rest.Left < rest.Right && NodeRectsMeet(rest, paintBox)) {
      PaintSkinBox(canvas, rest, fsBottom);
    }
  }
  plat::TRect area = ItemsRect();
  canvas.ClipToRect(area);
  try {
    // A copy, so that a rebuild of the cached rows during painting cannot upset the loop.
    const TKRTreeItems inView = VisibleItems();
    // Counted from the top of the visible list, not of the screen, so a gray row keeps its colour
    // while scrolling.
    int position = FFirstInViewPosition;
    for (TKRCustomTreeItem* item : inView) {
      const plat::TRect& row = item->RowRect();
      // Tested over the full width, since the gray band can be wider than the row.
      if (NodeRectsMeet({area.Left, row.Top, area.Right, row.Bottom}, paintBox)) {
        PaintRow(canvas, paintBox, item, position);
      }
      ++position;
    }
  } catch (...) {
    canvas.RemoveClip();
    throw;
  }
  canvas.RemoveClip();
}

void TKRCustomTree::PaintRow(plat::TCanvas& canvas, const plat::TRect& paintBox,
                             TKRCustomTreeItem* item, int position) {
  const plat::TRect row = item->RowRect();
  plat::TRect area = ItemsRect();
  if (FShowGrayRows && (position & 1)) {
    // With columns the band ends at the last column's edge instead of filling the area.
    std::int32_t right = FColumns.empty() ? area.Right : FColumns.back()->FRect.Right - HorzPos();
    canvas.Brush.Style = plat::bsSolid;
    canvas.Brush.Color = kTreeGrayRowColor;
    canvas.FillRect({area.Left, row.Top, right, row.Bottom});
  }
  if (FShowLines) PaintLines(canvas, paintBox, item, row);
  plat::TRect highlight = row;
  // The highlight leaves the button cell free.
  if (FShowButtons) highlight.Left += FIndent;
  if (!FColumns.empty() && FSelectLine) {
    highlight.Left = std::min(highlight.Left, FColumns.front()->FRect.Right - HorzPos());
  }
  if (NodeRectsMeet(highlight, paintBox) && (item->Selected() || item == FHotItem)) {
    // Bit 1 means selected, bit 2 the cursor in a focused tree. An unselected cursor row in a tree
    // without focus gives 0 and gets no frame.
    TDrawState state = (item->Selected() ? 1 : 0) | (item == FHotItem && Focused() ? 2 : 0);
    if (state) {
      WithSkinTool(7, canvas, [&](TSkinToolCustom& tool) {
        tool.FrameColor = kTreeHighlightColor;
        tool.BackColor = kTreeHighlightColor;
        tool.PaintFrame(highlight, fsSolid, 1, fsAllSides, state);
        if (item->Selected()) {
          tool.PaintBackground({highlight.Left + 1, highlight.Top + 1, highlight.Right - 1,
                                highlight.Bottom - 1}, state);
        }
      });
    }
  }
  if (FColumns.empty()) {
    std::int32_t x = row.Left;
    if (FShowButtons) {
      item->PaintButton(canvas, {x, row.Top, x + FIndent, row.Bottom});
      x += FIndent;
    }
    // Without columns the values follow one another, each as wide as it measures. A missing value
    // takes no room, and one outside the paint box still moves x on for those after it.
    for (int i = 0; i < item->ValueCount(); ++i) {
      TKRCustomItemValue* value = item->GetValueAt(i);
      if (!value) continue;
      plat::TSize s{0, 0};
      value->Measure(canvas, s);
      plat::TRect cell{x, row.Top, x + s.cx, row.Bottom};
      if (NodeRectsMeet(cell, paintBox)) {
        value->RowSelected = item->Selected();
        value->Paint(canvas, cell);
      }
      x += s.cx;
    }
    return;
  }
  for (int i = 0; i < ColumnCount(); ++i) {
    plat::TRect cell = FColumns[i]->FRect;
    cell = {cell.Left - HorzPos(), row.Top, cell.Right - HorzPos(), row.Bottom};
    // Only the first column shows the item's indent; the others use their full cell.
    if (i == 0) cell.Left = row.Left;
    TKRCustomItemValue* value = item->GetValueAt(i);
    if (!value || !NodeRectsMeet(cell, paintBox)) continue;
    // Each cell is clipped to its column, so a long value cannot run into the next one. The
    // earlier clip is restored after each cell, also on failure; otherwise the clips would
    // intersect down to nothing.
    plat::TRegion saved = canvas.ClipRegion();
    canvas.IntersectClipRect(cell);
    try {
      if (i == 0) {
        if (FShowButtons) item->PaintButton(canvas, {cell.Left, cell.Top, cell.Left + FIndent, cell.Bottom});
        cell.Left += FIndent;
      }
      value->RowSelected = item->Selected();
      value->Paint(canvas, cell);
    } catch (...) {
      canvas.SelectClipRgn(&saved);
      throw;
    }
    canvas.SelectClipRgn(&saved);
  }
}

// Goes from the item up to its root, one indent further left per level. With an indent of 16 and a
// row starting at 32, the cells are 32 to 48, 16 to 32 and 0 to 16. The item's own cell gets the
// branch, an ancestor's cell just a line passing through.
void TKRCustomTree::PaintLines(plat::TCanvas& canvas, const plat::TRect& paintBox,
                               TKRCustomTreeItem* item, const plat::TRect& row) {
  plat::TColor colour = Color();
  canvas.Pen.Style = plat::psSolid;
  canvas.Pen.Color = AdjustColorBrightness(colour, -100);
  plat::TRect cell{row.Left, row.Top, row.Left + FIndent, row.Bottom};
  for (TKRCustomTreeItem* p = item; p; p = p->GetParentItem()) {
    plat::TPoint c{(cell.Left + cell.Right) / 2, (cell.Top + cell.Bottom) / 2};
    if (NodeRectsMeet(cell, paintBox)) {
      if (p == item) {
        if (p->IsLast()) {
          canvas.MoveTo(c.X, cell.Top);
          // The last sibling's line stops at the middle and turns right; the others run on to the
          // bottom, then go back to the middle for the same turn.
          canvas.LineTo(c.X, c.Y);
        } else {
          canvas.MoveTo(c.X, cell.Top);
          canvas.LineTo(c.X, cell.Bottom);
          canvas.MoveTo(c.X, c.Y);
        }
        canvas.LineTo(cell.Right, c.Y);
      } else if (!p->IsLast()) {
        canvas.MoveTo(c.X, cell.Top);
        canvas.LineTo(c.X, cell.Bottom);
      }
    }
    cell.Left -= FIndent;
    cell.Right -= FIndent;
  }
}

// --- Mouse ---

void TKRCustomTree::MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x, int y) {
  TKRCustomScrollPanel::MouseDown(button, shift, x, y);
  TSelectionHold hold(this);
  plat::TPoint p = ToClient(x, y);
  // Checked first, as a press on a column's edge starts a drag and must not reach the rows.
  if (TKRTreeColumn* column = ColumnBorderAt(p)) {
    FResize = std::make_unique<TResizedColumn>();
    FResize->Column = column;
    FResize->Press = p;
    FResize->StartWidth = column->Width();
    return;
  }
  if (!ItemsRect().Contains(p)) return;
  TKRCustomTreeItem* item = ItemAt(p);
  // A press in the button cell expands or collapses the item and leaves cursor and selection to
  // that change.
  if (item && FShowButtons && p.X < item->RowRect().Left + FIndent) {
    item->ToggleExpanded(TKRClickRec{ClientPanel(), button, shift, p, ClientToScreen({x, y})});
    return;
  }
  if ((shift & plat::ssShift) || MultiSelect) {
    // With Shift or multiple selection the press moves the cursor and flips that one item, keeping
    // the rest of the selection. A press below the rows gives nullptr: the cursor goes, the
    // selection stays.
    SetHotItem(item);
    if (FHotItem) FHotItem->SetSelected(!FHotItem->Selected());
  } else if (item != FHotItem) {
    SelectItem(item);
  }
}

void TKRCustomTree::MouseMove(plat::TShiftState shift, int x, int y) {
  TKRCustomScrollPanel::MouseMove(shift, x, y);
  plat::TPoint p = ToClient(x, y);
  if (FResize) {
    // Measured from the press and the starting width, not from the last move, so a stay at the
    // minimum width adds no drift. Pressed at 100 with width 80, a move to 130 gives 110.
    FResize->Column->SetWidth(
        std::max(kColumnMinWidth, p.X - FResize->Press.X + FResize->StartWidth));
    return;
  }
  KRCursor().SetName(ColumnBorderAt(p) ? "sizew" : "arrow");
}

void TKRCustomTree::MouseUp(plat::TMouseButton button, plat::TShiftState shift, int x, int y) {
  TKRCustomScrollPanel::MouseUp(button, shift, x, y);
  FResize.reset();
}

void TKRCustomTree::DoClick(const TKRClickRec& click) {
  const plat::TFreeWatch watch(this);
  TKRCustomScrollPanel::DoClick(click);
  if (watch.Gone) return;  // freed by a click handler
  // The panel's own coordinates are worked out after the click handlers have run, so the hit test
  // sees the layout they left.
  plat::TPoint p = ClientPanel()->ScreenToClient(click.Screen);
  if (TKRCustomTreeItem* item = ItemAt(p)) {
    TKRClickRec local = click;
    local.Client = p;
    item->Click(local);
  }
}

void TKRCustomTree::DoDblClick(const TKRClickRec& click) {
  plat::TPoint p = ClientPanel()->ScreenToClient(click.Screen);
  TKRCustomTreeItem* item = ItemAt(p);
  // Two quick presses on a button are two toggles, not a double click, so neither the base
  // handling nor the action runs.
  if (item && p.X < item->RowRect().Left + FIndent) return;
  TKRCustomScrollPanel::DoDblClick(click);
  // The action gets the first selected item, which need not be the one under the mouse and is
  // nullptr with no selection.
  if (DblClickAction) DblClickAction->ExecuteWith(FirstSelected());
}

// --- Keyboard ---

TKRCustomTreeItem* TKRCustomTree::PageFrom(TKRCustomTreeItem* item, bool down) {
  const TKRTreeItems& visible = VisibleItemList();
  int index = -1;
  if (item) {
    index = static_cast<int>(std::find(visible.begin(), visible.end(), item) - visible.begin());
  } else if (!down) {
    return nullptr;
  }
  std::int32_t page = VertScrollBar()->PageSize();
  std::int32_t sum = 0;
  int step = down ? 1 : -1;
  TKRCustomTreeItem* reached = item;
  for (int i = index + step; i >= 0 && i < static_cast<int>(visible.size()); i += step) {
    sum += visible[i]->GetSize().cy;
    if (sum >= page) break;
    reached = visible[i];
  }
  return reached ? reached : (visible.empty() ? nullptr : visible.front());
}

void TKRCustomTree::KeyDown(std::uint16_t& key, plat::TShiftState shift) {
  TKRCustomScrollPanel::KeyDown(key, shift);
  // A key of 0 means that the base class or its handler has used it up.
  if (key == 0) return;
  if (TKRActionList* actions = ActionListIfAny()) {
    // Shortcuts take precedence over the tree's own keys.
    if (actions->ExecuteShortCut(plat::ShortCut(key, shift), nullptr)) {
      key = 0;
      return;
    }
  }
  TSelectionHold hold(this);
  const TKRTreeItems& visible = VisibleItemList();
  if (visible.empty()) return;
  const bool ctrl = shift & plat::ssCtrl;
  // Stays -1 without a cursor or with one that does not show. Up and Down then both clamp to row
  // 0.
  int index = -1;
  if (FHotItem) {
    auto at = std::find(visible.begin(), visible.end(), FHotItem);
    if (at != visible.end()) index = static_cast<int>(at - visible.begin());
  }
  const int last = static_cast<int>(visible.size()) - 1;
  TKRCustomTreeItem* target = FHotItem;
  switch (key) {
    case plat::VK_RETURN:
      if (EnterAction) EnterAction->ExecuteWith(FirstSelected());
      return;
    case plat::VK_SPACE:
      if ((ctrl || MultiSelect) && FHotItem) FHotItem->SetSelected(!FHotItem->Selected());
      return;
    case 'A':
      if (ctrl) SelectAll();
      return;
    case plat::VK_PRIOR: target = PageFrom(FHotItem, false); break;
    case plat::VK_NEXT: target = PageFrom(FHotItem, true); break;
    case plat::VK_END: target = visible[last]; break;
    case plat::VK_HOME: target = visible[0]; break;
    case plat::VK_UP: target = visible[std::clamp(index - 1, 0, last)]; break;
    case plat::VK_DOWN: target = visible[std::clamp(index + 1, 0, last)]; break;
    case plat::VK_LEFT:
      if (!FHotItem) {
        target = visible[0];
      } else if (FHotItem->Expanded() && FHotItem->ChildCount() > 0) {
        FHotItem->SetExpanded(false);
        return;
      } else if (FHotItem->GetParentItem()) {
        target = FHotItem->GetParentItem();
      } else {
        target = visible[std::clamp(index - 1, 0, last)];
      }
      break;
    case plat::VK_RIGHT:
      if (!FHotItem) {
        target = visible[0];
      } else if (!FHotItem->Expanded() && FHotItem->ChildCount() > 0) {
        FHotItem->SetExpanded(true);
        return;
      } else if (FHotItem->HasChildrenMark()) {
        FHotItem->SetExpanded(true);
        return;
      } else {
        target = visible[std::clamp(index + 1, 0, last)];
      }
      break;
    default:
      return;
  }
  MoveCursor(target, key, shift);
}

void TKRCustomTree::MoveCursor(TKRCustomTreeItem* item, std::uint16_t key,
                               plat::TShiftState shift) {
  const bool upDown = key == plat::VK_UP || key == plat::VK_DOWN;
  // With a modifier or multiple selection the arrows move the cursor without clearing anything.
  // Shift also selects each row reached, and going back does not deselect it; Space flips the
  // cursor's item with Ctrl or multiple selection.
  if (upDown && ((shift & (plat::ssShift | plat::ssCtrl)) || MultiSelect)) {
    SetHotItem(item);
    if ((shift & plat::ssShift) && item) item->SetSelected(true);
    return;
  }
  // For the other keys, such as Home or Page Down, Ctrl moves the cursor and keeps the selection.
  if (shift & plat::ssCtrl) {
    SetHotItem(item);
    return;
  }
  // At the end of the list the target is the cursor itself, and the selection is left as it is.
  if (item != FHotItem) SelectItem(item);
}

}  // namespace kr
