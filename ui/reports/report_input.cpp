/*
 * Drives a report page by mouse and keyboard, keeps its selection, and draws the side panel that
 * shows the selected item with its parents. Each mouse handler converts the point to client
 * pixels, refreshes the page rectangle and offers the event to an item that takes the mouse before
 * the page acts itself. A press starts a move (FMover) or a rubber band (FSelector), or changes
 * the selection; the release finishes it. Keys go through the page's commands first and then to
 * the selected items. Handlers can free items or change the selection, so lists are copied and
 * items checked again around such calls.
 */
#include "ui/reports/report_input.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "foundation/base/utils.h"
#include "platform/format.h"
#include "platform/gui/application.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/canvas.h"
#include "platform/gui/input.h"
#include "platform/gui/scroll_window.h"
#include "platform/numconv.h"
#include "platform/published.h"
#include "ui/controls/size_editor.h"
#include "ui/reports/report_items.h"
#include "ui/reports/report_mover.h"
#include "ui/reports/report_page.h"

namespace kr {

namespace {

constexpr std::int32_t kLevelPanelMinWidth = 40;

bool IsReportArrowKey(std::uint16_t key) {
  // The codes of left, up, right and down follow one another, so VK_LEFT and the three after it
  // are the four arrows.
  return key >= plat::VK_LEFT && key <= plat::VK_LEFT + 3;
}

// Insertion sort: stable, and safe with the mixed number-or-text order of text sorting, which is
// not a strict weak order.
void SortItems(std::vector<TKRReportItem*>& items,
               const std::function<int(TKRReportItem*, TKRReportItem*)>& compare) {
  for (std::size_t i = 1; i < items.size(); ++i) {
    TKRReportItem* item = items[i];
    std::size_t j = i;
    // The index bounds the loop whatever `compare` answers, so an inconsistent order still ends
    // and stays inside the vector; equal items are not passed, which keeps their order.
    while (j > 0 && compare(items[j - 1], item) > 0) {
      items[j] = items[j - 1];
      --j;
    }
    items[j] = item;
  }
}

bool RectHolds(const plat::TRect& outer, const plat::TRect& inner) {
  // Shared edges count as inside.
  return inner.Left >= outer.Left && inner.Top >= outer.Top && inner.Right <= outer.Right &&
         inner.Bottom <= outer.Bottom;
}

int Sign(std::int64_t value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

int CompareByTop(TKRReportItem* a, TKRReportItem* b) {
  // Subtracted in 64 bits, because the difference of two distant 32-bit coordinates could overflow
  // and turn the order round.
  if (a->Bounds().Top != b->Bounds().Top) return Sign(std::int64_t{a->Bounds().Top} - b->Bounds().Top);
  return Sign(std::int64_t{a->Bounds().Left} - b->Bounds().Left);
}

int CompareByLeft(TKRReportItem* a, TKRReportItem* b) {
  if (a->Bounds().Left != b->Bounds().Left) {
    return Sign(std::int64_t{a->Bounds().Left} - b->Bounds().Left);
  }
  return Sign(std::int64_t{a->Bounds().Top} - b->Bounds().Top);
}

// Two text items by their texts: as numbers when both read as numbers, else byte by byte.
int CompareByText(TKRReportItem* a, TKRReportItem* b) {
  // The casts are unchecked: callers must make sure that both items are labels, as sortByText in
  // KeyCommand does.
  const std::string& ta = static_cast<TKRCustomReportLabel*>(a)->TextContainer()->Text();
  const std::string& tb = static_cast<TKRCustomReportLabel*>(b)->TextContainer()->Text();
  double na = 0, nb = 0;
  if (plat::TryStrToFloatEither(ta, na) && plat::TryStrToFloatEither(tb, nb)) {
    // The difference is rounded to a whole number before the test: 1.2 and 1.6 differ by -0.4,
    // which rounds to zero, so they count as equal and keep their order; 1 and 1.6 give -1.
    const double diff = std::nearbyint(na - nb);
    return diff < 0 ? -1 : diff > 0 ? 1 : 0;
  }
  // Mixing both orders can run in a circle: "9" comes before "10" as numbers, while "10" comes
  // before "5a" and "5a" before "9" as bytes.
  return Sign(std::strcmp(ta.c_str(), tb.c_str()));
}

// Stacked: two or more items that, sorted by position, touch edge to edge.
bool IsStacked(std::vector<TKRReportItem*> items, bool vertical) {
  if (items.size() < 2) return false;
  // `items` is a copy, so the test does not reorder the caller's selection.
  SortItems(items, vertical ? CompareByTop : CompareByLeft);
  for (std::size_t i = 0; i + 1 < items.size(); ++i) {
    const plat::TRect& a = items[i]->Bounds();
    const plat::TRect& b = items[i + 1]->Bounds();
    // The edges must be equal: below an item ending at 100 the next has to start at 100, and a gap
    // or overlap of one unit already ends the stack. The other axis is not compared.
    if (vertical ? a.Bottom != b.Top : a.Right != b.Left) return false;
  }
  return true;
}

// Every item after the first goes below (or right of) the one before it, its size kept.
void StackItems(std::vector<TKRReportItem*>& items, bool down, bool sortByPosition) {
  // Sorts the caller's vector itself; with the selection passed in, this also changes which item
  // is first in it.
  if (sortByPosition) SortItems(items, down ? CompareByTop : CompareByLeft);
  for (std::size_t i = 1; i < items.size(); ++i) {
    // Read again at each step, as the previous item has just been moved. Going down, a 30 by 40
    // item after one at 10,0,60,20 lands at 10,20,40,60.
    const plat::TRect prev = items[i - 1]->Bounds();
    const plat::TRect r = items[i]->Bounds();
    const plat::TPoint at =
        down ? plat::TPoint{prev.Left, prev.Bottom} : plat::TPoint{prev.Right, prev.Top};
    items[i]->SetBoundsRect({at.X, at.Y, at.X + r.Width(), at.Y + r.Height()});
  }
}

}  // namespace

std::uint8_t GripCursorKind(std::uint8_t sides) {
  // The sides are bits: 1 and 4 are the vertical edges, 2 and 8 the horizontal ones, and a corner
  // is the sum of two. So 3 (1+2) and 12 (4+8) share one diagonal, 6 (2+4) and 9 (1+8) the other;
  // other values, such as 0 or 5, give no grip cursor.
  switch (sides) {
    case 1:
    case 4:
      return ckSizeWE;
    case 2:
    case 8:
      return ckSizeNS;
    case 3:
    case 12:
      return ckSizeNWSE;
    case 6:
    case 9:
      return ckSizeNESW;
    default:
      return 0;
  }
}

// --- Selection ---

void TKRReportPageCustom::AddSelected(TKRReportItem* item) {
  // The list holds plain pointers it does not own, in order of selection. That order matters: the
  // first item alone hears the keys without rpoArrowsAll and gives the size for Ctrl+W and Ctrl+H.
  if (!FSelection) FSelection = std::make_unique<std::vector<TKRReportItem*>>();
  FSelection->push_back(item);
  if (FLevelPanel) FLevelPanel->Refresh();
  if (OnSelectionChange) OnSelectionChange(this, item, true);
}

void TKRReportPageCustom::RemoveSelected(TKRReportItem* item) {
  if (!FSelection) return;
  auto it = std::find(FSelection->begin(), FSelection->end(), item);
  if (it != FSelection->end()) FSelection->erase(it);
  // An item that leaves the selection during a move (freed, say) is not moved when it ends.
  if (FMover) {
    // Runs backwards, because deleting a record moves the later ones down.
    for (int i = FMover->Count() - 1; i >= 0; --i) {
      if (FMover->Record(i).Item == item) FMover->Delete(i);
    }
  }
  if (FLevelPanel && !FDestroying) FLevelPanel->Refresh();
  if (OnSelectionChange) OnSelectionChange(this, item, false);
}

void TKRReportPageCustom::ClearSelection() {
  if (!FSelection) return;
  // Works on a copy, since deselecting an item can lead to RemoveSelected, which erases from
  // FSelection and would invalidate the iterators.
  const std::vector<TKRReportItem*> selected = *FSelection;
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) (*it)->SetSelected(false);
  FSelection.reset();
  if (FLevelPanel) FLevelPanel->Refresh();
}

void TKRReportPageCustom::SelectInRect(const plat::TRect& rect) {
  std::vector<TKRReportItem*> collected;
  std::function<void(TKRReportItem*)> walk = [&](TKRReportItem* item) {
    // The rectangle is in client pixels, like ItemClientRect. Children are visited even when their
    // parent is not selectable or sticks out, so a small child can be caught alone.
    if (item->Selectable && RectHolds(rect, ItemClientRect(item))) {
      collected.push_back(item);
    }
    for (int i = 0; i < item->GetChildCount(); ++i) walk(item->GetChild(i));
  };
  for (int i = 0; i < GetItemCount(); ++i) walk(GetItem(i));
  // Only items outside the new set are deselected, so those that stay selected do not flicker off
  // and on.
  if (FSelection) {
    const std::vector<TKRReportItem*> selected = *FSelection;
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
      if (std::find(collected.begin(), collected.end(), *it) == collected.end()) {
        (*it)->SetSelected(false);
      }
    }
  }
  for (TKRReportItem* item : collected) item->SetSelected(true);
}

// --- Mouse ---

TKRReportItem* TKRReportPageCustom::MouseTarget(plat::TPoint point) {
  // An item deep in the tree that took the mouse may have been freed since (only top-level items
  // tell the page when they go): a capture by an item no longer on the page has ended.
  if (CapturedItem && !HoldsItem(CapturedItem)) CapturedItem = nullptr;
  // A capturing item gets the mouse even when the pointer has left it; without one the answer may
  // be null, so callers test it.
  return CapturedItem ? CapturedItem : ItemAt(point);
}

plat::TPoint TKRReportPageCustom::ItemPoint(TKRReportItem* item, plat::TPoint client) const {
  return item->PageToItem(ClientToPage(client));
}

void TKRReportPageCustom::MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x,
                                    int y) {
  TKRScrollPanel::MouseDown(button, shift, x, y);
  // The event's point is relative to this window, while hit tests and conversions below expect
  // pixels of the client panel inside it.
  const plat::TPoint p{x - ClientPanel()->Left(), y - ClientPanel()->Top()};
  ComputePageRect();
  if (TKRReportItem* target = MouseTarget(p); target && target->TakesMouse) {
    const plat::TPoint ip = ItemPoint(target, p);
    target->MouseDown(button, shift, ip.X, ip.Y);
    return;
  }
  if (button != plat::TMouseButton::mbLeft || (FPageOptions & rpoNoDrag)) return;
  if (plat::Application().Input().DragDetect(this, ClientPanel()->ClientToScreen(p))) {
    // With the capture, moves and the release reach the panel even outside its area; MouseUp gives
    // it back.
    plat::SetCapture(ClientPanel());
    SetState(State() | psLeftDown);
    if (!BeginItemDrag(p)) {
      // The old band is destroyed first; assignment alone would build the new one while the old
      // still existed.
      FSelector.reset();
      FSelector = std::make_unique<TReportSelector>(this, p);
    }
    return;
  }
  TKRReportItem* item = ItemAt(p);
  if (!item) {
    ClearSelection();
    if (FPageRect.Contains(p)) {
      TKRClickRec click{this, button, shift, ClientToPage(p), ClientPanel()->ClientToScreen(p)};
      DoClick(click);
    }
    return;
  }
  // Read before ClearSelection below, which would make every item look unselected and turn the
  // toggle at the end into a plain select.
  bool wasSelected = item->Selected();
  TKRReportItem* parentToSelect = nullptr;
  if (!(shift & plat::ssShift)) {
    if (DirectSelect) {
      wasSelected = false;
    } else if (TKRReportItem* selected = item->FindSelectedAncestor()) {
      // A click under a selected item climbs: the nearest selectable parent of that item becomes
      // the selection. If there is none, parentToSelect ends as null and the clicked item is
      // toggled instead.
      parentToSelect = selected->GetParentItem();
      while (parentToSelect && !parentToSelect->Selectable) {
        parentToSelect = parentToSelect->GetParentItem();
      }
    }
    ClearSelection();
  }
  if (parentToSelect) {
    parentToSelect->SetSelected(true);
  } else {
    item->SetSelected(!wasSelected);
  }
}

void TKRReportPageCustom::ShowPositionHint(TKRReportItem* item) {
  TKRScrollClientPanel* client = ClientPanel();
  if (!item) {
    if (client->ShowHint()) {
      client->SetShowHint(false);
      plat::Application().CancelHint();
    }
    return;
  }
  const plat::TRect r = item->GetAbsoluteRect();
  // Coordinates are shown in hundreds of page units: a left edge of 1250 reads "X=12.50".
  const std::string hint =
      plat::Format("X=%2.2f Y=%2.2f ", {r.Left / 100.0, r.Top / 100.0}) + "\n" +
      plat::Format("W=%2.2f H=%2.2f", {r.Width() / 100.0, r.Height() / 100.0});
  // The hint is activated again only when its text changes or it was hidden, not at every mouse
  // move.
  if (hint != client->Hint() || !client->ShowHint()) {
    client->SetHint(hint);
    client->SetShowHint(true);
    plat::Application().ActivateHint(client);
  }
}

void TKRReportPageCustom::MouseMove(plat::TShiftState shift, int x, int y) {
  TKRScrollPanel::MouseMove(shift, x, y);
  const plat::TPoint p{x - ClientPanel()->Left(), y - ClientPanel()->Top()};
  ComputePageRect();
  // During a move the items under the pointer are not offered the event, or one that takes the
  // mouse would interrupt the drag.
  if (!FMover) {
    if (TKRReportItem* target = MouseTarget(p); target && target->TakesMouse) {
      ClientPanel()->KRCursor().SetKind(target->CursorKind());
      const plat::TPoint ip = ItemPoint(target, p);
      target->MouseMove(shift, ip.X, ip.Y);
      return;
    }
  }
  if (FSelector) {
    FSelector->MoveTo(p);
    // Repaints at once, so the band keeps up with the pointer.
    ClientPanel()->Update();
    return;
  }
  if (FMover) {
    DragItems(p);
    return;
  }
  TKRReportItem* item = ItemAt(p);
  ShowPositionHint(item);
  std::uint8_t kind = 0;
  if (item) {
    TKRReportItem* selected = item->FindSelectedAncestor();
    // Grips belong to the selected item, so a selected ancestor is tested in place of the child
    // under the pointer.
    TKRReportItem* shown = selected ? selected : item;
    const std::uint8_t grip = shown->HitTestGrips(p);
    if (grip != 0) {
      kind = GripCursorKind(grip);
    } else if (shown->Selected() && shown->Movable) {
      kind = ckMove;
    } else {
      kind = shown->CursorKind();
    }
  }
  ClientPanel()->KRCursor().SetKind(kind);
}

void TKRReportPageCustom::MouseUp(plat::TMouseButton button, plat::TShiftState shift, int x,
                                  int y) {
  // The panel's own click (in pixels) is not the page's: the page clicks below, in page units.
  const bool suppressed = State() & psClickSuppressed;
  // The old state of the bit is kept in `suppressed`, so a suppression set by an outer caller
  // survives this call.
  SetState(State() | psClickSuppressed);
  ClickSignal().Lock();
  try {
    TKRScrollPanel::MouseUp(button, shift, x, y);
  } catch (...) {
    // The signal is unlocked on the failure path as well; otherwise it would stay locked after an
    // exception.
    ClickSignal().Unlock(true);
    if (!suppressed) SetState(State() & ~psClickSuppressed);
    throw;
  }
  ClickSignal().Unlock(true);
  if (!suppressed) SetState(State() & ~psClickSuppressed);
  const plat::TPoint p{x - ClientPanel()->Left(), y - ClientPanel()->Top()};
  ComputePageRect();
  // Whatever happens below, the capture and a rubber band end with the button.
  struct TEndDrag {
    TKRReportPageCustom* Page;
    ~TEndDrag() {
      // Released only if the client panel still has the capture, as a handler may have given it to
      // another window.
      if (plat::GetCapture() == Page->ClientPanel()) plat::ReleaseCapture();
      Page->FSelector.reset();
    }
  } endDrag{this};

  if (!FMover) {
    if (TKRReportItem* target = MouseTarget(p); target && target->TakesMouse) {
      const plat::TPoint ip = ItemPoint(target, p);
      target->MouseUp(button, shift, ip.X, ip.Y);
      return;
    }
  }
  if (button == plat::TMouseButton::mbRight) {
    SizeEditors().Clear();
    TKRReportItem* item = ItemAt(p);
    const plat::TPoint screen = ClientPanel()->ClientToScreen(p);
    if (item) {
      TKRReportItem* target = DirectSelect ? nullptr : item->FindSelectedAncestor();
      if (!target) {
        // A right click under a selected item keeps the selection, so the click can concern the
        // whole group; elsewhere the item replaces it. With DirectSelect, only a click on an item
        // that is itself selected keeps the group.
        if (!DirectSelect || !item->Selected()) ClearSelection();
        item->SetSelected(true);
        target = item;
      }
      TKRClickRec click{this, button, shift, ItemPoint(target, p), screen};
      target->DoClick(click);
    } else {
      ClearSelection();
      if (FPageRect.Contains(p)) {
        TKRClickRec click{this, button, shift, ClientToPage(p), screen};
        DoClick(click);
      }
    }
    return;
  }
  // MouseDown makes the band only when no item drag began, so the two cases exclude each other.
  if (FSelector) {
    SelectInRect(FSelector->GetRect());
  } else if (FMover) {
    EndItemDrag(p);
  }
}

void TKRReportPageCustom::DoDblClick(const TKRClickRec& click) {
  TKRScrollPanel::DoDblClick(click);
  // The item is looked up from the screen point, which does not depend on the units of the click's
  // own coordinates.
  const plat::TPoint p = ClientPanel()->ScreenToClient(click.Screen);
  ComputePageRect();
  if (TKRReportItem* item = ItemAt(p)) item->DoDblClick(click);
}

// --- Keyboard ---

void TKRReportPageCustom::WndProc(plat::TMessage& message) {
  if (message.Msg == plat::CM_CHILDKEY &&
      IsReportArrowKey(static_cast<std::uint16_t>(message.WParam))) {
    return;  // the arrows stay with the page: they move the items
  }
  if (message.Msg == plat::WM_KEYDOWN &&
      IsReportArrowKey(static_cast<std::uint16_t>(message.WParam))) {
    // The window layer offers a key to the parents first, and a dialog's parents take the arrows
    // for moving the focus: the page keeps them, as its own child-key handling promises.
    std::uint16_t key = static_cast<std::uint16_t>(message.WParam);
    KeyDown(key, plat::GetShiftState());
    // A handler that uses the key sets it to 0, and then neither the commands nor the items see
    // it.
    if (key == 0) return;
  } else {
    TKRScrollPanel::WndProc(message);
  }
  // WM_KEYDOWN and the nine codes after it take in the keyboard messages, key releases and
  // characters included.
  if (message.Msg < plat::WM_KEYDOWN || message.Msg > plat::WM_KEYDOWN + 9) return;
  // Both calls below rely on this: they use FSelection and its first item without testing for an
  // empty selection.
  if (GetSelectedCount() == 0 || IsDestroying()) return;
  if (message.Msg == plat::WM_KEYDOWN && KeyCommand(message)) return;
  ItemKeys(message);
}

void TKRReportPageCustom::ItemKeys(plat::TMessage& message) {
  if (!(FPageOptions & rpoArrowsAll)) {
    GetSelected(0)->KeyDown(message);
    return;
  }
  // Tested before the items hear the key, because their moves or resizes can open gaps; a stack
  // found here is closed again afterwards.
  const bool vertical = IsStacked(*FSelection, true);
  const bool horizontal = IsStacked(*FSelection, false);
  const std::vector<TKRReportItem*> selected = *FSelection;
  // A key handler may free another selected item: only those still on the page hear the key.
  for (TKRReportItem* item : selected) {
    if (HoldsItem(item)) item->KeyDown(message);
  }
  // The handlers may have cleared the selection, which also frees the list.
  if (!FSelection) return;
  if (vertical) {
    StackItems(*FSelection, true, true);
  } else if (horizontal) {
    StackItems(*FSelection, false, true);
  }
}

bool TKRReportPageCustom::KeyCommand(plat::TMessage& message) {
  const std::uint16_t key = static_cast<std::uint16_t>(message.WParam);
  const plat::TShiftState state = plat::GetShiftState();
  const bool ctrl = state & plat::ssCtrl;
  const bool shift = state & plat::ssShift;
  const bool alt = state & plat::ssAlt;
  // A reference to the selection itself, so each sort below also changes the selection order that
  // later commands see.
  std::vector<TKRReportItem*>& items = *FSelection;
  const bool vertical = IsStacked(items, true);
  const bool horizontal = IsStacked(items, false);

  auto stack = [&](bool down, bool sortByPosition) { StackItems(items, down, sortByPosition); };
  auto sortByText = [&] {
    // All items are checked before sorting starts, because CompareByText casts without a test; a
    // wrong item raises and leaves the order unchanged.
    for (TKRReportItem* item : items) {
      if (!dynamic_cast<TKRCustomReportLabel*>(item)) plat::RaiseInvalidClassCast();
    }
    SortItems(items, CompareByText);
  };
  auto sizeOf = [](TKRReportItem* item, bool height) {
    return height ? item->Bounds().Height() : item->Bounds().Width();
  };
  // The shortest (or narrowest) grows, or the tallest (widest) shrinks, by one unit.
  auto resizeStacked = [&](bool height, bool grow) {
    SortItems(items, [&](TKRReportItem* a, TKRReportItem* b) {
      return Sign(std::int64_t{sizeOf(a, height)} - sizeOf(b, height));
    });
    // After the sort by size the smallest is first and the largest last. Heights 20, 30 and 50
    // become 21, 30, 50 when growing and 20, 30, 49 when shrinking.
    TKRReportItem* item = grow ? items.front() : items.back();
    plat::TRect r = item->Bounds();
    (height ? r.Bottom : r.Right) += grow ? 1 : -1;
    item->SetBoundsRect(r);
    // The items are in order of size now, so they are sorted by position again before the stack is
    // closed up.
    stack(height, true);
  };

  // The order of the branches matters: Ctrl+W and Ctrl+H below do not look at Shift, so the
  // Ctrl+Shift forms of these letters must be tested before them.
  if (ctrl && shift && key == plat::VK_ADD) {
    SetScale(FZoom * 1.3);
  } else if (ctrl && shift && key == plat::VK_SUBTRACT) {
    SetScale(FZoom / 1.3);
  } else if (ctrl && alt && (key == plat::VK_DOWN || key == plat::VK_UP) && vertical) {
    resizeStacked(true, key == plat::VK_DOWN);
  } else if (ctrl && alt && (key == plat::VK_RIGHT || key == plat::VK_LEFT) && horizontal) {
    resizeStacked(false, key == plat::VK_RIGHT);
  } else if (ctrl && shift && key == 'V') {
    stack(true, true);
  } else if (ctrl && shift && key == 'H') {
    stack(false, true);
  } else if (ctrl && shift && key == 'E') {
    sortByText();
    // Without a sort by position the text order just made is kept: the first text stays where it
    // is and the others line up after it.
    stack(true, false);
  } else if (ctrl && shift && key == 'W') {
    sortByText();
    stack(false, false);
  } else if (ctrl && shift && key == 'I' && (vertical || horizontal)) {
    // Exchanges whole rectangles from both ends of the list, so the occupied places stay the same
    // and each item takes the size of its new place. Of three items the middle one stays.
    for (std::size_t i = 0, j = items.size() - 1; i < j; ++i, --j) {
      const plat::TRect a = items[i]->Bounds();
      const plat::TRect b = items[j]->Bounds();
      items[i]->SetBoundsRect(b);
      items[j]->SetBoundsRect(a);
    }
  } else if (ctrl && (key == 'L' || key == 'T')) {
    const bool left = key == 'L';
    std::int32_t edge = 50000;
    // One pass finds the smallest edge and the next moves the items there with their sizes kept:
    // left edges 300, 120 and 200 all become 120.
    for (TKRReportItem* item : items) {
      edge = std::min(edge, left ? item->Bounds().Left : item->Bounds().Top);
    }
    for (TKRReportItem* item : items) {
      const plat::TRect r = item->Bounds();
      item->SetBoundsRect(left ? plat::TRect{edge, r.Top, edge + r.Width(), r.Bottom}
                               : plat::TRect{r.Left, edge, r.Right, edge + r.Height()});
    }
  } else if (ctrl && (key == 'W' || key == 'H')) {
    const bool width = key == 'W';
    // The first item in selection order gives the size; sizeOf takes a height flag, hence the
    // negation.
    const std::int32_t size = sizeOf(items.front(), !width);
    for (TKRReportItem* item : items) {
      const plat::TRect r = item->Bounds();
      item->SetBoundsRect(width ? plat::TRect{r.Left, r.Top, r.Left + size, r.Bottom}
                                : plat::TRect{r.Left, r.Top, r.Right, r.Top + size});
    }
  } else {
    // Tells WndProc that the key is no command, so it goes on to the selected items.
    return false;
  }
  return true;
}

// --- TKRLevelPanel ---

TKRLevelPanel::TKRLevelPanel(plat::TComponent* owner) : TKRCustomPanel(owner) {
  SetSides(fsRight);
  SetFrameWidth(1);
  Font().SetSize(8);
  FMinWidth = kLevelPanelMinWidth;
}

TKRLevelPanel::~TKRLevelPanel() = default;

plat::TFont& TKRLevelPanel::VerticalFont() {
  if (!FVerticalFont) {
    FVerticalFont = std::make_unique<plat::TFont>(Font());
    // The angle is in tenths of a degree: 900 is a quarter turn.
    FVerticalFont->SetOrientation(900);
    FVerticalFont->SetStyle({});
  }
  return *FVerticalFont;
}

std::int32_t TKRLevelPanel::StripWidth() {
  // A one-pixel bitmap supplies a canvas to measure on, so the width is also known outside
  // painting.
  plat::TBitmap probe(1, 1);
  probe.Canvas().Font = VerticalFont();
  // Turned level on the probe's font only, so that the line height is measured unrotated.
  probe.Canvas().Font.SetOrientation(0);
  return probe.Canvas().TextHeight("A") + 1;
}

plat::TSize TKRLevelPanel::GetMinSize() {
  // The 8 leaves the 4 pixels PaintFrame skips on the left and as many on the right. With strips
  // of 14, three entries need 50, while one needs 22 and gets the minimum of 40.
  const std::int32_t width = StripWidth() * static_cast<std::int32_t>(FEntries.size()) + 8;
  return {std::max(width, FMinWidth), 0};
}

void TKRLevelPanel::CollectChain() {
  const std::size_t before = FEntries.size();
  FEntries.clear();
  if (Page && Page->GetSelectedCount() == 1) {
    TKRReportItem* item = Page->GetSelected(0);
    FEntries.push_back({item, {}});
    // Collected from the selected item outwards, so it is always entry 0; parents that cannot be
    // selected are passed over, but the climb goes on above them.
    for (TKRReportItem* parent = item->GetParentItem(); parent; parent = parent->GetParentItem()) {
      if (parent->Selectable) FEntries.push_back({parent, {}});
    }
  }
  // The minimum width counts the entries.
  if (FEntries.size() != before) InvalidateMeasure();
}

void TKRLevelPanel::Refresh() {
  if (!Visible() || !Page) return;
  CollectChain();
  const std::int32_t needed = StripWidth() * static_cast<std::int32_t>(FEntries.size()) + 8;
  if (needed > FMinWidth) {
    FMinWidth = needed;  // the strip only grows
    InvalidateMeasure();
  }
  if (Layout()) Layout()->Realign();
  Invalidate();
}

void TKRLevelPanel::PaintFrame(plat::TCanvas& canvas) {
  TKRCustomPanel::PaintFrame(canvas);
  // Built again: while the panel was hidden, or since a parent of the chain was freed or the
  // item moved elsewhere, the chain of the last refresh may hold items that are gone.
  CollectChain();
  if (FEntries.empty()) return;
  const plat::TRect content = GetContentRect();
  const std::int32_t width = StripWidth();
  std::int32_t x = content.Left + 4;
  // Walked backwards, so the outermost parent is drawn at the left and the selected item at the
  // right.
  for (auto it = FEntries.rbegin(); it != FEntries.rend(); ++it) {
    TKRReportItem* item = it->Item;
    const plat::TRect pixels = item->PixelRect();
    // The strip covers the same pixel rows as its item on the page, and is kept for the hit test
    // in MouseUp.
    it->Strip = {x, pixels.Top, x + width, pixels.Bottom};
    const plat::TRect& strip = it->Strip;
    canvas.Brush = plat::TBrush{};
    canvas.Brush.Color = item->Color();
    canvas.Pen = plat::TPen{};
    if (it == FEntries.rend() - 1) {  // the selected item
      canvas.Pen.Width = 2;
      canvas.Rectangle(strip.Left + 1, strip.Top + 1, strip.Right + 2, strip.Bottom + 2);
    } else {
      canvas.Rectangle(strip.Left, strip.Top, strip.Right + 1, strip.Bottom + 1);
    }
    // The caption, turned to read upwards, centred in the strip when it fits.
    canvas.Font = VerticalFont();
    canvas.Brush.Style = plat::bsClear;
    // Measured with a level font, so cx is the caption's length, which runs along the strip, and
    // cy its line height, which lies across it.
    const plat::TSize text = [&] {
      plat::TFont flat = VerticalFont();
      flat.SetOrientation(0);
      const plat::TFont* old = canvas.SelectFont(&flat);
      const plat::TSize size = canvas.TextExtent(item->Caption);
      // The old font goes back before `flat` is destroyed, so the canvas never keeps a pointer to
      // a dead font.
      canvas.SelectFont(old);
      return size;
    }();
    const std::int32_t tx = strip.Left + (strip.Width() - text.cy) / 2;
    if (text.cx <= strip.Height()) {
      canvas.Font.SetColor(0);
      // The text starts at its lower end and runs up: in a strip from 100 with height 200, a
      // caption of 80 starts at 240 and ends at 160, centred on 200.
      canvas.TextOut(tx, strip.Top + (strip.Height() + text.cx) / 2, item->Caption);
    } else {
      canvas.Font.SetColor(0xFFFFFF);
      canvas.TextOut(tx, strip.Top, item->Caption);
    }
    x += width;
  }
}

void TKRLevelPanel::MouseUp(plat::TMouseButton button, plat::TShiftState shift, int x, int y) {
  TKRCustomPanel::MouseUp(button, shift, x, y);
  if (!Page) return;
  for (const TEntry& entry : FEntries) {
    if (entry.Strip.Contains({x, y})) {
      // The strips are those of the last paint: their items may have gone since.
      TKRReportItem* item = entry.Item;
      if (!Page->HoldsItem(item)) return;
      // Clearing the selection can refresh this panel and rebuild FEntries, which leaves `entry`
      // dangling; from here on only the copied item pointer is used, and the loop is left at once.
      Page->ClearSelection();
      // Asked again, because a selection handler may have freed the item in the meantime.
      if (Page->HoldsItem(item)) item->SetSelected(true);
      return;
    }
  }
}

}  // namespace kr
