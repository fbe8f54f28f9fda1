// The picture grid of the image browser.
#include <algorithm>
#include <limits>

#include "platform/gui/keys.h"
#include "platform/gui/input.h"
#include "platform/gui/messages.h"
#include "platform/gui/application.h"
#include "ui/dialogs/image_dialog.h"
#include "ui/skins/skin_tools.h"

namespace kr {

namespace {

constexpr std::int32_t kCell = TKRImageList::kCellSize;

// Strict comparisons treat Right and Bottom as exclusive, so rectangles that only share an edge do
// not meet.
bool Meets(const plat::TRect& a, const plat::TRect& b) {
  return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

}  // namespace

// A null image or info is replaced by an empty one, so painting can use Image() without a check.
TKRImageListItem::TKRImageListItem(TKRImageList* owner, std::unique_ptr<TKRImage> image,
                                   std::unique_ptr<TIconInfo> info)
    : FOwner(owner), FImage(std::move(image)), FInfo(std::move(info)) {
  if (!FImage) FImage = std::make_unique<TKRImage>();
  if (!FInfo) FInfo = std::make_unique<TIconInfo>(std::string(), 0);
}

TKRImageListItem::~TKRImageListItem() = default;

TKRImageList::TKRImageList(plat::TComponent* owner) : TKRCustomScrollPanel(owner) {
  SetOptions(Options() | poFocusable | poOwnNavKeys);
  VertScrollBar()->LineStep = 10;
}

TKRImageList::~TKRImageList() {
  // The handler goes first, so that nothing in the teardown can call the owner through it.
  OnSelectionChange = nullptr;
  FItems.clear();
}

// An index out of range gives null; this is how SelectedItem answers null for a selection of -1.
TKRImageListItem* TKRImageList::GetItem(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return FItems[static_cast<std::size_t>(index)].get();
}

TKRImageListItem* TKRImageList::SelectedItem() const { return GetItem(FSelected); }

// The list owns the item. The returned pointer survives later additions, because the vector holds
// pointers and only those move when it grows. Under an update lock nothing is measured or
// repainted here; EndUpdate does both.
TKRImageListItem* TKRImageList::AddItem(std::unique_ptr<TKRImage> image,
                                        std::unique_ptr<TIconInfo> info) {
  FItems.push_back(std::make_unique<TKRImageListItem>(this, std::move(image), std::move(info)));
  if (!Updating()) {
    RequestRecalculate();
    RepaintCell(Count() - 1);
  }
  return FItems.back().get();
}

// With five items, deleting 0 while 2 is selected makes the selection 1 without an event, since
// the same picture stays selected. Deleting 4 while it is selected gives min(4, 3) = 3, and
// deleting the only item gives min(0, -1) = -1; both raise the event, even under an update lock.
void TKRImageList::DeleteItem(int index) {
  if (index < 0 || index >= Count()) return;
  const bool wasSelected = index == FSelected;
  FItems.erase(FItems.begin() + index);
  if (FSelected > index) {
    --FSelected;
  } else if (wasSelected) {
    // The selection stays at the index, or moves to the new last item; either way it now shows
    // another picture, so the owner hears of it.
    FSelected = std::min(index, Count() - 1);
    if (!Updating()) MakeVisible(FSelected);
    if (OnSelectionChange) OnSelectionChange(this);
  }
  if (!Updating()) {
    RequestRecalculate();
    InvalidateClient();
  }
}

// The selection drops to -1 without OnSelectionChange, unlike SetSelected(-1).
void TKRImageList::Clear() {
  FItems.clear();
  FSelected = -1;
  if (!Updating()) {
    RequestRecalculate();
    InvalidateClient();
  }
}

// Any index out of range means no selection. Choosing the current index again does nothing, so a
// drag within one cell raises no repeated events.
void TKRImageList::SetSelected(int index) {
  if (index < -1 || index >= Count()) index = -1;
  if (index == FSelected) return;
  // CellRect depends on the scroll position: the old cell is invalidated where it stands now,
  // before MakeVisible may scroll, and the new one after that, where it ends up.
  RepaintCell(FSelected);
  FSelected = index;
  MakeVisible(index);
  RepaintCell(index);
  if (OnSelectionChange) OnSelectionChange(this);
}

void TKRImageList::BeginUpdate() { ++FUpdateLock; }

// Locks nest, and only the outermost end measures and repaints; an end without a begin is ignored.
// The counter must reach zero before Recalculate, which returns at once while updating.
void TKRImageList::EndUpdate() {
  if (FUpdateLock == 0) return;
  if (--FUpdateLock > 0) return;
  Recalculate();
  InvalidateClient();
}

// At least one column even when the panel is narrower than a cell, so CellRect never divides by
// zero.
int TKRImageList::Columns() {
  const plat::TRect content = ClientPanel()->GetContentRect();
  return std::max(1, (content.Right - content.Left) / kCell);
}

// A hidden bar counts as offset 0, whatever position it still holds.
std::int32_t TKRImageList::ScrollPos() const {
  return VertScrollBar()->Visible() ? VertScrollBar()->Position() : 0;
}

// Cells fill row by row. With 3 columns, index 7 is column 1 of row 2, so it starts kCell right of
// the content's left edge and 2 * kCell below its top, less the scroll offset. Rows scrolled out
// of view get rectangles outside the content.
plat::TRect TKRImageList::CellRect(int index) {
  const plat::TRect content = ClientPanel()->GetContentRect();
  const int columns = Columns();
  const std::int32_t x = content.Left + (index % columns) * kCell;
  const std::int32_t y = content.Top + (index / columns) * kCell - ScrollPos();
  return {x, y, x + kCell, y + kCell};
}

// The inverse of CellRect; -1 for a point beside the columns or past the last item. The visible
// height is not checked, so a drag above or below the panel can reach a hidden row, which
// SetSelected then scrolls into view.
int TKRImageList::ItemAt(plat::TPoint point) {
  const plat::TRect content = ClientPanel()->GetContentRect();
  const std::int32_t x = point.X - content.Left;
  const std::int32_t y = point.Y - content.Top + ScrollPos();
  if (x < 0 || y < 0) return -1;
  const int columns = Columns();
  const int column = x / kCell;
  // Without this test the strip right of the last column would hit the next row: with 3 columns,
  // column 3 of row 0 would give index 3.
  if (column >= columns) return -1;
  const int index = (y / kCell) * columns + column;
  return index < Count() ? index : -1;
}

// Scrolls by the least amount: a cell cut off at the top is aligned with the top edge, one whose
// bottom lies 30 below the content moves the position on by 30.
void TKRImageList::MakeVisible(int index) {
  if (index < 0 || index >= Count() || !VertScrollBar()->Visible()) return;
  const plat::TRect content = ClientPanel()->GetContentRect();
  const plat::TRect cell = CellRect(index);
  const std::int32_t height = content.Bottom - content.Top;
  if (cell.Top < content.Top) {
    VertScrollBar()->SetPosition(ScrollPos() - (content.Top - cell.Top));
  } else if (cell.Bottom > content.Top + height) {
    VertScrollBar()->SetPosition(ScrollPos() + (cell.Bottom - content.Top - height));
  }
}

void TKRImageList::RepaintCell(int index) {
  if (index < 0 || index >= Count() || Updating()) return;
  InvalidateClientRect(CellRect(index));
}

// Two passes: the width without a bar decides whether the bar is needed, then the range is taken
// from the width that is left, which may hold fewer columns.
void TKRImageList::Recalculate() {
  if (Updating()) return;
  // The rows the items take at a width: as many columns as the width holds.
  const auto range = [this](std::int32_t width) {
    // The rows are rounded up: 10 items in 4 columns give (10 + 3) / 4 = 3 rows. The 64-bit type
    // keeps the product from overflowing before it is capped.
    const std::int64_t columns = std::max(1, width / kCell);
    return static_cast<std::int32_t>(std::min<std::int64_t>(
        (Count() + columns - 1) / columns * kCell, std::numeric_limits<std::int32_t>::max()));
  };
  ShowScrollBarsFor({0, range(BarlessClientSize().cx)}, false, true);
  const plat::TRect content = ClientPanel()->GetContentRect();
  const int columns = Columns();
  const std::int32_t page = std::max(0, content.Bottom - content.Top);
  VertScrollBar()->SetRange(range(content.Width()));
  VertScrollBar()->SetPageSize(page);
  // Another column count moves items to other cells, so the whole client is repainted.
  if (columns != FPaintedColumns) {
    FPaintedColumns = columns;
    InvalidateClient();
  }
}

// The shift is old minus new: going from 40 to 70 moves the pixels by -30, that is, up. The bar
// must still hold the old position here.
void TKRImageList::Scrolled(TKRCustomScrollBar* scrollBar, std::int32_t& newPosition) {
  if (scrollBar != VertScrollBar()) return;
  ScrollClient(ClientPanel()->GetContentRect(), 0, scrollBar->Position() - newPosition);
}

// Posted, not called: Recalculate can show or hide the bar and so change the client size again,
// which would happen inside the resize still under way.
void TKRImageList::ClientResized() {
  if (HandleAllocated()) plat::PostMessage(Handle(), WM_KR_IMAGELIST_RESIZED, 0, 0);
}

void TKRImageList::WndProc(plat::TMessage& message) {
  if (message.Msg == WM_KR_IMAGELIST_RESIZED) {
    Recalculate();
    return;
  }
  // The arrows move the selection and never reach the parent form's key handling (which would
  // move the focus instead).
  if (message.Msg == plat::WM_KEYDOWN && !IsDestroying()) {
    auto key = static_cast<std::uint16_t>(message.WParam);
    if (key == plat::VK_LEFT || key == plat::VK_RIGHT || key == plat::VK_UP ||
        key == plat::VK_DOWN) {
      KeyDown(key, plat::GetShiftState());
      message.Result = 0;
      return;
    }
  }
  TKRCustomScrollPanel::WndProc(message);
}

void TKRImageList::PaintContent(plat::TCanvas& canvas) {
  const plat::TRect paintBox = canvas.ClipRect();
  TSkinToolCustom* tool = SkinToolOf(skItem);
  const bool focused = Focused();
  for (int i = 0; i < Count(); ++i) {
    const plat::TRect cell = CellRect(i);
    if (!Meets(cell, paintBox)) continue;
    plat::TRect inner = cell;
    if (tool) {
      PaintWithTool(*tool, canvas, [&](TSkinToolCustom& t) {
        // The inner rectangle is taken for every painted cell, selected or not, so a picture keeps
        // its place when the selection changes. Without a tool the picture fills the cell and no
        // selection is drawn.
        t.GetInnerRect(cell, fsRaised, inner, 1, fsAllSides);
        if (i == FSelected) {
          const TDrawState state = focused ? 2 : 1;
          t.PaintFrame(cell, fsRaised, 1, fsAllSides, state);
          t.PaintBackground(inner, state);
        }
      });
    }
    FItems[static_cast<std::size_t>(i)]->Image().Draw(canvas, inner);
  }
}

plat::TPoint TKRImageList::ToClient(int x, int y) const {
  return {x - ClientPanel()->Left(), y - ClientPanel()->Top()};
}

// Any button selects; a click outside the items keeps the selection.
void TKRImageList::MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x, int y) {
  TKRCustomScrollPanel::MouseDown(button, shift, x, y);
  const int index = ItemAt(ToClient(x, y));
  if (index >= 0) SetSelected(index);
}

void TKRImageList::MouseMove(plat::TShiftState shift, int x, int y) {
  TKRCustomScrollPanel::MouseMove(shift, x, y);
  if (!(shift & plat::ssLeft)) return;
  const int index = ItemAt(ToClient(x, y));
  if (index >= 0) SetSelected(index);
}

void TKRImageList::DoDblClick(const TKRClickRec& click) {
  TKRCustomScrollPanel::DoDblClick(click);
  if (OnItemDblClick) OnItemDblClick(this);
}

// -2 marks a key that is no arrow, since -1 is a possible target: Right in an empty list gives
// min(0, -1). With 10 items in 4 columns, Down from 8 gives min(12, 9) = 9 and Up from 2 gives
// max(0, -2) = 0.
void TKRImageList::KeyDown(std::uint16_t& key, plat::TShiftState shift) {
  const int columns = Columns();
  const int last = Count() - 1;
  int target = -2;
  switch (key) {
    case plat::VK_LEFT: target = std::max(0, FSelected - 1); break;
    case plat::VK_UP: target = std::max(0, FSelected - columns); break;
    case plat::VK_RIGHT: target = std::min(FSelected + 1, last); break;
    case plat::VK_DOWN: target = std::min(FSelected + columns, last); break;
    default: break;
  }
  if (target != -2) {
    if (Count() > 0) SetSelected(target);
    key = 0;  // the arrows stay with the grid
    return;
  }
  // The handler sees the key before the base class and can keep it by setting it to 0.
  if (OnItemKey) OnItemKey(this, key, shift);
  if (key != 0) TKRCustomScrollPanel::KeyDown(key, shift);
}

void TKRImageList::KeyPress(char& key) {
  TKRCustomScrollPanel::KeyPress(key);
  if (key != 0 && OnItemChar) OnItemChar(this, key);
}

// Focus arriving with nothing selected picks the first item, which also raises OnSelectionChange.
void TKRImageList::DoEnter() {
  TKRCustomScrollPanel::DoEnter();
  if (FSelected < 0 && Count() > 0) SetSelected(0);
}

}  // namespace kr
