// How report pages take the mouse and the keyboard: clicks, Shift clicks and direct selection,
// right clicks, the rubber band, items that take the mouse themselves, position hints and grip
// cursors, the zoom and arrange commands, arrow keys, and the level panel's chain of parents.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/exception.h"
#include "platform/gui/input.h"
#include "platform/gui/keys.h"
#include "platform/gui/messages.h"
#include "ui/controls/captioned_form.h"
#include "ui/reports/report_input.h"
#include "ui/reports/report_page_fixture.h"

namespace kr::test::reports {
namespace {

using plat::TPoint;
using plat::TRect;

// Records the clicks and mouse calls it gets.
class TRecordingItem : public TKRReportItem {
 public:
  // The click is noted first and then handed to the base method, so recording does not replace the
  // normal click handling. The Client point is in the item's own units: an item at 200,200 clicked
  // at 1000,1000 on the sheet records "click 800,800".
  void DoClick(const TKRClickRec& click) override {
    Calls.push_back("click " + std::to_string(click.Client.X) + "," + std::to_string(click.Client.Y));
    TKRReportItem::DoClick(click);
  }
  // The base method is not called. Capturing here is what keeps later moves and the release coming
  // to this item even when the mouse has left its bounds.
  void MouseDown(plat::TMouseButton, plat::TShiftState, std::int32_t x, std::int32_t y) override {
    Calls.push_back("down " + std::to_string(x) + "," + std::to_string(y));
    CaptureMouse(true);
  }
  void MouseMove(plat::TShiftState, std::int32_t x, std::int32_t y) override {
    Calls.push_back("move " + std::to_string(x) + "," + std::to_string(y));
  }
  // Releasing the capture ends what MouseDown began; the tests then expect the page's CapturedItem
  // to be null again.
  void MouseUp(plat::TMouseButton, plat::TShiftState, std::int32_t x, std::int32_t y) override {
    Calls.push_back("up " + std::to_string(x) + "," + std::to_string(y));
    CaptureMouse(false);
  }
  std::vector<std::string> Calls;
};

// Records the clicks that reach the page itself, which lets a test tell a click on bare sheet from
// one an item has taken.
class TRecordingPage : public TKRReportPage {
 public:
  using TKRReportPage::TKRReportPage;
  void DoClick(const TKRClickRec& click) override {
    Clicks.push_back(click.Client);
    TKRReportPage::DoClick(click);
  }
  // Points in sheet units, not pixels, in the order the clicks came. Tests that click several
  // times clear it between clicks.
  std::vector<TPoint> Clicks;
};

// Only the vertical bar shows on the page.
class ReportInputTest : public SinglePageTest<TRecordingPage> {
 protected:
  // Press and release fall on the same point, so the gesture is a click and not a drag. The queue
  // is run before returning, so callers can check the outcome at once.
  void Click(TPoint screen, int button = 0) {
    Backend->MouseDown(screen, button);
    Backend->MouseUp(screen, button);
    Run();
    Clock->Advance(1000);  // the next press is no double click
  }
  // Shift stays down until Click has run the queue, so the modifier is still held while the press
  // and the release are handled. It is let go only afterwards, so that the next click is a plain
  // one.
  void ShiftClick(TPoint screen) {
    Backend->KeyDown(plat::VK_SHIFT);
    Click(screen);
    Backend->KeyUp(plat::VK_SHIFT);
    Run();
  }
  // A key message to the page with the modifiers held.
  void Press(std::uint16_t key, plat::TShiftState shift = 0) {
    // Modifiers are not part of the key message, so they are set in the application's input state
    // before the message is sent. Each is set either way, so a modifier that is not asked for is
    // explicitly up.
    plat::TInput& input = App().Input();
    input.SetKeyDown(plat::VK_CONTROL, shift & plat::ssCtrl);
    input.SetKeyDown(plat::VK_SHIFT, shift & plat::ssShift);
    input.SetKeyDown(plat::VK_MENU, shift & plat::ssAlt);
    // Lets the modifiers go in a destructor, so they are released even when the key command
    // throws. The sorting test relies on this: its refused Ctrl+Shift+E leaves Press by an
    // exception.
    struct TRelease {
      plat::TInput& Input;
      ~TRelease() {
        Input.SetKeyDown(plat::VK_CONTROL, false);
        Input.SetKeyDown(plat::VK_SHIFT, false);
        Input.SetKeyDown(plat::VK_MENU, false);
      }
    } release{input};
    // Perform hands the message straight to the page, without going through the backend or the
    // focus. The command has therefore finished, or thrown, when Press returns.
    Page->Perform(plat::WM_KEYDOWN, key, 0);
  }
  // Keeps the page's own selection order, so comparisons with this list check the order as well as
  // the members.
  std::vector<TKRReportItem*> Selected() {
    std::vector<TKRReportItem*> items;
    for (int i = 0; i < Page->GetSelectedCount(); ++i) items.push_back(Page->GetSelected(i));
    return items;
  }
  // Items are selected in the given order, which matters to commands that take the first selected
  // item as their model, such as Ctrl+W for width and Ctrl+H for height.
  void Select(const std::vector<TKRReportItem*>& items) {
    Page->ClearSelection();
    for (TKRReportItem* item : items) item->SetSelected(true);
  }
};

// --- Clicks ---

TEST_F(ReportInputTest, ClicksSelectAloneShiftTogglesAndASelectedItemGivesWayToItsParent) {
  auto* a = AddItem(Page, {200, 200, 1200, 1200});
  auto* b = AddItem(a, {100, 100, 500, 500});  // 300..700 on the sheet
  auto* c = AddItem(Page, {1300, 200, 1900, 800});
  Run();
  // The first point lies in a (200..1200) but outside b (300..700). The second lies in both, so
  // there the page has to choose between child and parent.
  const TPoint onA{1000, 1000}, onB{500, 500};
  struct ClickCase {
    const char* Name;
    // Before and After are in selection order: adding a with Shift to a selected c must give {c,
    // a}, not {a, c}.
    std::vector<TKRReportItem*> Before;
    TPoint At;
    bool Shift, Direct;
    std::vector<TKRReportItem*> After;
  };
  const ClickCase cases[] = {
      {"selects alone", {c}, onA, false, false, {a}},
      {"a selected top-level item is deselected", {a}, onA, false, false, {}},
      {"a selected child gives way to its parent", {b}, onB, false, false, {a}},
      {"a child of a selected parent is selected", {a}, onB, false, false, {b}},
      {"Shift adds", {c}, onA, true, false, {c, a}},
      {"Shift removes", {c, a}, onA, true, false, {c}},
      {"Shift adds a child beside its parent", {a}, onB, true, false, {a, b}},
      {"direct selection takes the clicked item", {b}, onB, false, true, {b}},
      {"direct selection of a child under a selected parent", {a}, onB, false, true, {b}},
  };
  // The items are shared by all the cases. Nothing carries over, because the direct selection flag
  // and the whole selection are set anew before each click.
  for (const ClickCase& k : cases) {
    SCOPED_TRACE(k.Name);
    Page->DirectSelect = k.Direct;
    Select(k.Before);
    if (k.Shift) {
      ShiftClick(Screen(k.At));
    } else {
      Click(Screen(k.At));
    }
    EXPECT_EQ(k.After, Selected());
    // A click that lands on a selectable item is not passed on as a page click, even when its
    // effect is to deselect that item.
    EXPECT_TRUE(Page->Clicks.empty());
  }
}

TEST_F(ReportInputTest, AClickOnTheSheetClearsTheSelectionAndClicksThePage) {
  auto* a = AddItem(Page, {200, 200, 1200, 1200});
  auto* hidden = AddItem(Page, {1300, 1300, 1900, 1900});
  // An item that is not selectable lets the click through: the point 1600,1600 lies inside it, yet
  // the click must count as one on the sheet.
  hidden->Selectable = false;
  Run();
  for (TPoint at : {TPoint{1000, 2500}, TPoint{1600, 1600}}) {
    SCOPED_TRACE(at.X);
    Select({a});
    Page->Clicks.clear();
    Click(Screen(at));
    EXPECT_TRUE(Selected().empty());
    ASSERT_EQ(1u, Page->Clicks.size());
    EXPECT_NEAR(at.X, Page->Clicks[0].X, 20);  // one pixel is 20 units
    EXPECT_NEAR(at.Y, Page->Clicks[0].Y, 20);
  }
  // Outside the sheet the page is not clicked.
  Select({a});
  Page->Clicks.clear();
  // The sheet's rectangle is in pixels of the client panel, so five pixels left of its left edge
  // is still on the panel but off the sheet.
  const TRect sheet = Page->ComputePageRect();
  Click(Page->ClientPanel()->ClientToScreen({sheet.Left - 5, sheet.Top + 5}));
  EXPECT_TRUE(Selected().empty());
  EXPECT_TRUE(Page->Clicks.empty());
}

TEST_F(ReportInputTest, TheNoDragOptionLeavesLeftClicksAlone) {
  auto* a = AddItem(Page, {200, 200, 1200, 1200});
  Run();
  // The option is added to the current ones and later masked out again. The same click then
  // selects the item, which shows that the option alone held it back.
  Page->SetPageOptions(Page->PageOptions() | rpoNoDrag);
  Click(Screen({1000, 1000}));
  EXPECT_TRUE(Selected().empty());
  Page->SetPageOptions(Page->PageOptions() & ~rpoNoDrag);
  Click(Screen({1000, 1000}));
  EXPECT_EQ(std::vector<TKRReportItem*>{a}, Selected());
}

TEST_F(ReportInputTest, RightClicksSelectAndClickTheItemInItsOwnUnits) {
  auto* a = AddItem<TRecordingItem>(Page, {200, 200, 1200, 1200});
  auto* b = AddItem<TRecordingItem>(a, {100, 100, 500, 500});
  Run();
  // An unselected item: selected alone and clicked in its own units.
  Click(Screen({1000, 1000}), 1);
  EXPECT_EQ(std::vector<TKRReportItem*>{a}, Selected());
  ASSERT_EQ(1u, a->Calls.size());
  EXPECT_EQ("click 800,800", a->Calls[0]);
  // A child of a selected item: the selected parent is clicked and stays selected alone.
  a->Calls.clear();
  // The point is inside b, but a is already selected and takes the click. Its units give 500 - 200
  // = 300, where b's would give 500 - 200 - 100 = 200.
  Click(Screen({500, 500}), 1);
  EXPECT_EQ(std::vector<TKRReportItem*>{a}, Selected());
  EXPECT_EQ(std::vector<std::string>{"click 300,300"}, a->Calls);
  EXPECT_TRUE(b->Calls.empty());
  // With direct selection the child itself.
  Page->DirectSelect = true;
  a->Calls.clear();
  // The same point as before, now with direct selection on: b becomes the selection in place of
  // its selected parent and gets the click at 200,200.
  Click(Screen({500, 500}), 1);
  EXPECT_EQ(std::vector<TKRReportItem*>{b}, Selected());
  EXPECT_EQ(std::vector<std::string>{"click 200,200"}, b->Calls);
  EXPECT_TRUE(a->Calls.empty());
  // The background outside the sheet: the selection is cleared and nothing is clicked.
  const TRect sheet = Page->ComputePageRect();
  Click(Page->ClientPanel()->ClientToScreen({sheet.Left - 5, sheet.Top + 5}), 1);
  EXPECT_TRUE(Selected().empty());
  EXPECT_TRUE(Page->Clicks.empty());
}

TEST_F(ReportInputTest, ARubberBandSelectsTheItemsWhollyInside) {
  auto* a = AddItem(Page, {200, 200, 600, 600});
  auto* b = AddItem(a, {100, 100, 200, 200});
  auto* c = AddItem(Page, {1000, 200, 1900, 2500});  // reaches out of the band
  auto* d = AddItem(Page, {700, 700, 900, 900});
  Run();
  // c starts out selected so that the test also shows the band replacing the old selection rather
  // than adding to it.
  Select({c});
  // The band covers 100..1000 both ways. It holds a (200..600), d (700..900) and the nested b,
  // which lies at 300..400 on the sheet. c begins at 1000 and runs on to 1900, so it is left out.
  const TPoint from = Screen({100, 100});
  const TPoint to = Screen({1000, 1000});
  Backend->MouseDown(from);
  Backend->MouseMove({from.X + 10, from.Y + 10});
  Backend->MouseMove(to);
  Backend->MouseUp(to);
  Run();
  EXPECT_EQ((std::vector<TKRReportItem*>{a, b, d}), Selected());
  // Once the button is up, both the band object and the mouse capture must be gone, or later mouse
  // input would still go to a finished drag.
  EXPECT_EQ(nullptr, Page->Selector());
  EXPECT_EQ(nullptr, plat::GetCapture());
}

TEST_F(ReportInputTest, ADragOnASelectedItemMovesTheSelectionAndOnAnotherStartsABand) {
  auto* a = AddItem(Page, {200, 200, 600, 600});
  auto* b = AddItem(Page, {700, 200, 900, 400});
  auto* c = AddItem(Page, {1200, 1200, 1400, 1400});
  Run();
  int dragEnds = 0;
  // Counts finished moves. A rubber band must not raise this event, so the count stays at 1
  // through the two later drags.
  Page->OnDragEnd = [&](TObject*) { ++dragEnds; };
  auto drag = [&](TPoint from, TPoint to) {
    const TPoint start = Screen(from);
    const TPoint end = Screen(to);
    Backend->MouseDown(start);
    Backend->MouseMove({start.X + 8, start.Y});
    Backend->MouseMove(end);
    Backend->MouseUp(end);
    Run();
    Clock->Advance(1000);
  };
  // Both selected; dragged by a 10-pixel (200-unit) travel: snapped to the grid of 100 units
  // counted from the printable corner, both move by the same distance.
  Select({a, b});
  // The press is inside a, yet b travels too because both are selected. The left edge of a goes
  // from 200 to 400 and that of b from 700 to 900, while the tops stay at 200.
  drag({400, 400}, {600, 400});
  EXPECT_EQ(TRect(400, 200, 800, 600), a->Bounds());
  EXPECT_EQ(TRect(900, 200, 1100, 400), b->Bounds());
  EXPECT_EQ(1, dragEnds);
  EXPECT_EQ(nullptr, Page->Mover());
  // On an unselected item the drag is a rubber band: nothing moves, what it holds is selected.
  drag({1300, 1300}, {1500, 1600});
  EXPECT_EQ(TRect(1200, 1200, 1400, 1400), c->Bounds());
  EXPECT_EQ(1, dragEnds);
  // This band starts off the item and covers 1100..1500, so it holds c (1200..1400) and selects
  // it. The previous one began inside c at 1300 and could not hold it whole.
  drag({1100, 1100}, {1500, 1500});
  EXPECT_EQ(std::vector<TKRReportItem*>{c}, Selected());
  EXPECT_EQ(nullptr, Page->Selector());
}

TEST_F(ReportInputTest, AnItemThatTakesTheMouseGetsItInItsOwnUnitsUntilReleased) {
  auto* taker = AddItem<TRecordingItem>(Page, {200, 200, 1200, 1200});
  // With this flag the press goes to the item's MouseDown instead of starting a selection, which
  // is why nothing is selected at the end.
  taker->TakesMouse = true;
  Run();
  Backend->MouseDown(Screen({400, 600}));
  Backend->MouseMove(Screen({1600, 2000}));  // outside: still the captured item's
  Backend->MouseUp(Screen({1600, 2000}));
  Run();
  // Points are relative to the item's corner and are not clipped to its size: 1600 - 200 = 1400
  // and 2000 - 200 = 1800, although the item is only 1000 units wide and high.
  EXPECT_EQ((std::vector<std::string>{"down 200,400", "move 1400,1800", "up 1400,1800"}),
            taker->Calls);
  EXPECT_EQ(nullptr, Page->CapturedItem);
  EXPECT_TRUE(Selected().empty());
}

TEST_F(ReportInputTest, ANestedItemFreedWhileItHasTheMouseNoLongerGetsIt) {
  auto* outer = AddItem(Page, {100, 100, 1500, 1500});
  auto* taker = AddItem<TRecordingItem>(outer, {100, 100, 1100, 1100});
  taker->TakesMouse = true;
  Run();
  Backend->MouseDown(Screen({400, 600}));
  Run();
  ASSERT_EQ(taker, Page->CapturedItem);
  // The item is freed between press and release, while it still holds the mouse. The move and the
  // release that follow must not be sent to the dead object, and the page must have dropped its
  // pointer to it.
  delete taker;  // a child tells its parent item, not the page
  Backend->MouseMove(Screen({1600, 2000}));
  Backend->MouseUp(Screen({1600, 2000}));
  Run();
  EXPECT_EQ(nullptr, Page->CapturedItem);
}

// --- Hints and cursors ---

TEST_F(ReportInputTest, GripsGiveTheirSizingCursors) {
  struct GripCase {
    // Sides is a set of bits. 1 and 4 are the upright edges, 2 and 8 the level ones, and two bits
    // together make a corner: 3 (1+2) and 12 (4+8) share one diagonal, 6 (2+4) and 9 (1+8) the
    // other. With no bit set there is no sizing cursor.
    std::uint8_t Sides, Kind;
  };
  for (GripCase c : {GripCase{1, ckSizeWE}, GripCase{4, ckSizeWE}, GripCase{2, ckSizeNS},
                     GripCase{8, ckSizeNS}, GripCase{3, ckSizeNWSE}, GripCase{12, ckSizeNWSE},
                     GripCase{6, ckSizeNESW}, GripCase{9, ckSizeNESW}, GripCase{0, 0}}) {
    EXPECT_EQ(c.Kind, GripCursorKind(c.Sides)) << int(c.Sides);
  }
}

TEST_F(ReportInputTest, TheMouseOverAnItemShowsItsPositionAndTheCursorOfWhatIsUnderIt) {
  auto* a = AddItem(Page, {200, 300, 1200, 1300});
  auto* b = AddItem(Page, {1300, 1500, 1900, 2100});
  b->SetCursorKind(ckHand);
  a->SetSelected(true);
  Run();
  TKRScrollClientPanel* client = Page->ClientPanel();
  Backend->MouseMove(Screen({700, 800}));
  Run();
  // Sheet units are shown divided by 100 with a decimal comma: the left edge 200 reads 2,00 and
  // the width 1200 - 200 = 1000 reads 10,00.
  EXPECT_EQ("X=2,00 Y=3,00 \nW=10,00 H=10,00", client->Hint());
  EXPECT_TRUE(client->ShowHint());
  // The move cursor appears because a is selected. The unselected b, checked further down, shows
  // the cursor set on it instead.
  EXPECT_EQ(ckMove, client->KRCursor().Kind());
  // The right grip of the selected item.
  Page->ComputePageRect();
  const TRect pixels = Page->ItemClientRect(a);
  // One pixel inside the right edge at half height hits the side grip and stays clear of the
  // corner grips, which would give a diagonal cursor.
  Backend->MouseMove(client->ClientToScreen({pixels.Right - 1, (pixels.Top + pixels.Bottom) / 2}));
  Run();
  EXPECT_EQ(ckSizeWE, client->KRCursor().Kind());
  Backend->MouseMove(Screen({1600, 1800}));
  Run();
  EXPECT_EQ(ckHand, client->KRCursor().Kind());
  // Bare sheet below both items: the hint and the cursor must go back to nothing instead of
  // keeping those of the last item.
  Backend->MouseMove(Screen({1000, 2600}));
  Run();
  EXPECT_FALSE(client->ShowHint());
  EXPECT_EQ(0, client->KRCursor().Kind());
}

// --- Keyboard ---

struct KeyCase {
  const char* Name;
  // Before and After match by item, not by position: After[i] is where the i-th item ends up, even
  // when a command changes the order on the sheet.
  std::vector<TRect> Before;
  std::uint16_t Key;
  plat::TShiftState Shift;
  std::vector<TRect> After;
  // The default lets the rows that do not need the all-arrows option leave this field out.
  bool AllArrows = false;
};

TEST_F(ReportInputTest, KeyCommandsArrangeTheSelection) {
  const plat::TShiftState ctrl = plat::ssCtrl, ctrlShift = plat::ssCtrl | plat::ssShift,
                          ctrlAlt = plat::ssCtrl | plat::ssAlt;
  // No two of these touch, so they do not count as stacked. Their order by left edge (first,
  // third, second) differs from their order by top edge, which tells the two stacking commands
  // apart.
  const std::vector<TRect> loose{{100, 100, 300, 200}, {400, 150, 500, 400}, {250, 500, 350, 550}};
  // Stacked: heights 100, 50, 150.
  const std::vector<TRect> stacked{{100, 100, 300, 200}, {100, 200, 300, 250}, {100, 250, 300, 400}};
  // Stacking right goes by left edge: the third item (250) comes before the second (400) and lands
  // at 300..400, the second at 400..500. Reversing swaps whole rectangles, heights included: the
  // first item gets the third's 250..400. Growing the shortest from 50 to 51 pushes the next one
  // down from 250 to 251. With the all-arrows option the heights 100, 50 and 150 become 200, 150
  // and 250 before the items are stacked again.
  const KeyCase cases[] = {
      {"Ctrl+L: the smallest left", loose, 'L', ctrl,
       {{100, 100, 300, 200}, {100, 150, 200, 400}, {100, 500, 200, 550}}},
      {"Ctrl+L: never right of 50000", {{60000, 0, 60100, 10}, {70000, 0, 70010, 10}}, 'L', ctrl,
       {{50000, 0, 50100, 10}, {50000, 0, 50010, 10}}},
      {"Ctrl+T: the smallest top", loose, 'T', ctrl,
       {{100, 100, 300, 200}, {400, 100, 500, 350}, {250, 100, 350, 150}}},
      {"Ctrl+W: the first one's width", loose, 'W', ctrl,
       {{100, 100, 300, 200}, {400, 150, 600, 400}, {250, 500, 450, 550}}},
      {"Ctrl+H: the first one's height", loose, 'H', ctrl,
       {{100, 100, 300, 200}, {400, 150, 500, 250}, {250, 500, 350, 600}}},
      {"Ctrl+Shift+V: stacked down by position", loose, 'V', ctrlShift,
       {{100, 100, 300, 200}, {100, 200, 200, 450}, {100, 450, 200, 500}}},
      {"Ctrl+Shift+H: stacked right by position", loose, 'H', ctrlShift,
       {{100, 100, 300, 200}, {400, 100, 500, 350}, {300, 100, 400, 150}}},
      {"Ctrl+Shift+I: not stacked, nothing", loose, 'I', ctrlShift, loose},
      {"Ctrl+Shift+I: the places reversed", stacked, 'I', ctrlShift,
       {{100, 250, 300, 400}, {100, 200, 300, 250}, {100, 100, 300, 200}}},
      {"Ctrl+Alt+Down: the shortest grows", stacked, plat::VK_DOWN, ctrlAlt,
       {{100, 100, 300, 200}, {100, 200, 300, 251}, {100, 251, 300, 401}}},
      {"Ctrl+Alt+Up: the tallest shrinks", stacked, plat::VK_UP, ctrlAlt,
       {{100, 100, 300, 200}, {100, 200, 300, 250}, {100, 250, 300, 399}}},
      {"Ctrl+Alt+Up: not stacked, the first item moves one unit", loose, plat::VK_UP, ctrlAlt,
       {{100, 99, 300, 199}, {400, 150, 500, 400}, {250, 500, 350, 550}}},
      {"Ctrl+Alt+Right: side by side, the narrowest grows",
       {{100, 100, 300, 200}, {300, 100, 350, 200}}, plat::VK_RIGHT, ctrlAlt,
       {{100, 100, 300, 200}, {300, 100, 351, 200}}},
      {"an arrow moves the first item by the grid step", loose, plat::VK_RIGHT, 0,
       {{200, 100, 400, 200}, {400, 150, 500, 400}, {250, 500, 350, 550}}},
      {"with the all-arrows option every item grows and is stacked again", stacked, plat::VK_DOWN,
       plat::ssShift,
       {{100, 100, 300, 300}, {100, 300, 300, 450}, {100, 450, 300, 700}}, true},
  };
  for (const KeyCase& k : cases) {
    SCOPED_TRACE(k.Name);
    // Options are rebuilt from the defaults for each case, so the all-arrows option does not leak
    // into another row.
    Page->SetPageOptions(k.AllArrows ? kReportPageDefaultOptions | rpoArrowsAll
                                     : kReportPageDefaultOptions);
    std::vector<TKRReportItem*> items;
    for (const TRect& r : k.Before) items.push_back(AddItem(Page, r));
    Select(items);
    Press(k.Key, k.Shift);
    for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(k.After[i], items[i]->Bounds()) << i;
    // The selection is emptied before its items are deleted, and each case leaves the page without
    // items for the next one.
    Page->ClearSelection();
    for (TKRReportItem* item : items) delete item;
  }
}

TEST_F(ReportInputTest, SortingByTextComparesNumbersAsNumbersAndRefusesOtherItems) {
  // Compared as text, "10" would come before "9"; compared as numbers, 9 comes first. "abc" is no
  // number and goes after them.
  std::vector<TKRReportItem*> labels;
  const std::pair<const char*, TRect> made[] = {{"10", {100, 100, 350, 150}},
                                                {"9", {100, 300, 350, 350}},
                                                {"abc", {100, 500, 350, 550}}};
  for (const auto& [text, bounds] : made) {
    auto* label = AddItem<TKRReportLabel>(Page, bounds);
    label->TextContainer()->SetText(text);
    labels.push_back(label);
  }
  Select(labels);
  // The stack starts where the first item in sorted order stands, not at the topmost place: "9"
  // stays at 300, then "10" follows at 350 and "abc" at 400, each 50 units high.
  Press('E', plat::ssCtrl | plat::ssShift);
  EXPECT_EQ(TRect(100, 300, 350, 350), labels[1]->Bounds());  // 9 first
  EXPECT_EQ(TRect(100, 350, 350, 400), labels[0]->Bounds());  // then 10
  EXPECT_EQ(TRect(100, 400, 350, 450), labels[2]->Bounds());  // then abc
  // The same sorting, laid out to the right: "9" keeps 100..350, so "10" starts at 350 and "abc"
  // at 600, each 250 units wide and with the top at 300.
  Press('W', plat::ssCtrl | plat::ssShift);
  EXPECT_EQ(TRect(350, 300, 600, 350), labels[0]->Bounds());
  EXPECT_EQ(TRect(600, 300, 850, 350), labels[2]->Bounds());

  // A plain item among them: nothing moves.
  auto* plain = AddItem(Page, {2000, 2000, 2100, 2100});
  // The plain item joins the three labels still selected, so the command meets a mixed selection.
  plain->SetSelected(true);
  std::vector<TRect> before;
  for (TKRReportItem* item : Selected()) before.push_back(item->Bounds());
  // The check for item kinds has to come before the first move. If it failed halfway, some labels
  // would already have new bounds and the comparison below would show it.
  EXPECT_THROW(Press('E', plat::ssCtrl | plat::ssShift), plat::Exception);
  std::vector<TRect> after;
  for (TKRReportItem* item : Selected()) after.push_back(item->Bounds());
  EXPECT_EQ(before, after);
}

TEST_F(ReportInputTest, ZoomKeysScaleByThirtyPercentAndArrowsStayWithThePage) {
  AddItem(Page, {100, 100, 200, 200})->SetSelected(true);
  Press(plat::VK_ADD, plat::ssCtrl | plat::ssShift);
  EXPECT_DOUBLE_EQ(1.3, Page->Zoom());
  // Zooming out divides by 1.3 rather than taking off 30 percent: 1.3 / 1.3 is 1.0 again, while
  // 1.3 * 0.7 would give 0.91.
  Press(plat::VK_SUBTRACT, plat::ssCtrl | plat::ssShift);
  EXPECT_DOUBLE_EQ(1.0, Page->Zoom());
  // Child keys: arrows are kept, other keys passed on.
  EXPECT_EQ(0, Page->Perform(plat::CM_CHILDKEY, plat::VK_LEFT, 0));
  // Without a selection nothing happens.
  Page->ClearSelection();
  Press(plat::VK_ADD, plat::ssCtrl | plat::ssShift);
  EXPECT_DOUBLE_EQ(1.0, Page->Zoom());
}

TEST_F(ReportInputTest, ArrowKeysStayWithAPageInAFormInsteadOfMovingTheFocus) {
  auto form = std::make_unique<TKRForm>();
  form->SetBounds(0, 0, 200, 150);
  form->ShowOnScreen();
  form->SetLayoutVisible(true);
  auto* page = new TKRReportPage(form.get());
  page->SetParent(form->GetChildHost());
  page->SetBounds(0, 0, 150, 100);
  // 0.05 pixels to a unit, so the item's 100..300 units cover 5..15 pixels and fit the small page.
  page->SetUnitScale(0.05, 0.05);
  auto* next = new TKRCustomPanel(form.get());
  next->SetParent(form->GetChildHost());
  // A focusable neighbour to the right gives the arrow key somewhere to go. Without it the page
  // would keep the focus whatever it did with the key.
  next->SetOptions(next->Options() | poFocusable);
  next->SetTabStop(true);
  next->SetBounds(160, 0, 20, 20);
  auto* item = AddItem(page, {100, 100, 300, 300});
  item->SetSelected(true);
  Run();
  page->SetFocus();
  Run();
  ASSERT_TRUE(page->Focused());
  // Sent through the backend, not through Press, so that the key takes the whole route on which
  // the form could use it to move the focus.
  Backend->Key(plat::VK_RIGHT);
  Run();
  EXPECT_TRUE(page->Focused());
  // The key also did its work on the page: the selected item moved right by one grid step of 100
  // units.
  EXPECT_EQ(TRect(200, 100, 400, 300), item->Bounds());
}

// --- The level panel ---

TEST_F(ReportInputTest, TheLevelPanelShowsTheChainOfSelectableParentsAndSelectsFromIt) {
  auto* band = AddItem<TKRReportPanel>(Page, {100, 100, 2000, 1500});
  band->Caption = "Band";
  auto* box = AddItem(band, {100, 100, 1500, 1200});
  box->Caption = "Box";
  auto* leaf = AddItem(box, {100, 100, 600, 600});
  leaf->Caption = "Leaf";
  Run();
  TKRLevelPanel* level = Page->LevelPanel();
  ASSERT_NE(nullptr, level);
  // Taken while nothing is selected, as the base for the later check that the strip does not get
  // narrower.
  const std::int32_t emptyWidth = level->GetMinSize().cx;
  EXPECT_EQ(40, emptyWidth);

  leaf->SetSelected(true);
  // Reads the chain from the selected item outwards, its nearest parent next and the outermost
  // last.
  auto chain = [&] {
    std::vector<TKRReportItem*> items;
    for (const auto& entry : level->Entries()) items.push_back(entry.Item);
    return items;
  };
  EXPECT_EQ((std::vector<TKRReportItem*>{leaf, box, band}), chain());
  box->Selectable = false;
  // Changing the flag is no selection change, so the panel is told to rebuild its chain. An
  // unselectable parent is skipped without ending the chain: band, above it, is still listed.
  level->Refresh();
  EXPECT_EQ((std::vector<TKRReportItem*>{leaf, band}), chain());
  box->Selectable = true;
  band->SetSelected(true);  // two selected: no chain
  EXPECT_TRUE(chain().empty());
  Page->ClearSelection();
  leaf->SetSelected(true);
  Run();
  // The strip never shrinks once grown.
  const std::int32_t grown = level->GetMinSize().cx;
  EXPECT_GE(grown, emptyWidth);
  Page->ClearSelection();
  // The width reached with three entries is kept after the selection is cleared, though the chain
  // is then empty.
  EXPECT_EQ(grown, level->GetMinSize().cx);

  // A click on the box's strip selects the box alone.
  leaf->SetSelected(true);
  Run();
  ASSERT_EQ(3u, level->Entries().size());
  // Entry 1 is the box, between the leaf and the band. Its strip is in the panel's own pixels,
  // hence the conversion to screen coordinates for the click.
  const TRect strip = level->Entries()[1].Strip;
  ASSERT_FALSE(strip.IsEmpty());
  Click(level->ClientToScreen({(strip.Left + strip.Right) / 2, (strip.Top + strip.Bottom) / 2}));
  EXPECT_EQ(std::vector<TKRReportItem*>{box}, Selected());
}

TEST_F(ReportInputTest, TheLevelPanelNeverPaintsOrClicksItemsFreedSinceItsChainWasBuilt) {
  // The chain of a selected leaf loses an item without a selection change: the leaf freed while
  // the panel is hidden, or the leaf moved to the page and its old parent freed.
  enum class Loss { LeafFreedWhileHidden, ParentFreedAfterMove };
  for (Loss loss : {Loss::LeafFreedWhileHidden, Loss::ParentFreedAfterMove}) {
    SCOPED_TRACE(static_cast<int>(loss));
    auto* box = AddItem(Page, {100, 100, 1500, 1200});
    box->Caption = "Box";
    auto* leaf = AddItem(box, {100, 100, 600, 600});
    leaf->Caption = "Leaf";
    leaf->SetSelected(true);
    Run();
    TKRLevelPanel* level = Page->LevelPanel();
    ASSERT_EQ(2u, level->Entries().size());
    // Copied by value, so the place can still be clicked after the panel has rebuilt its entries.
    const TRect strip = level->Entries()[1].Strip;  // the box's, as last painted
    if (loss == Loss::LeafFreedWhileHidden) {
      // A hidden panel is not painted, so the leaf's loss has to be noticed when the panel is
      // shown again.
      level->Hide();
      Run();
      delete leaf;
      // Cleared because the clean-up at the end deletes both pointers, and deleting a null pointer
      // does nothing.
      leaf = nullptr;
      level->Show();
    } else {
      // The leaf leaves the box first, so deleting the box does not take it along. It also stays
      // selected, so the old chain still names the box.
      leaf->SetParentObject(Page);
      delete box;
      box = nullptr;
      // A click on the strip of the freed box, before any repaint.
      Click(level->ClientToScreen({(strip.Left + strip.Right) / 2, (strip.Top + strip.Bottom) / 2}));
    }
    Run();
    // With the leaf gone nothing is selected and the chain is empty. In the other case the leaf
    // now stands directly on the page and is the whole chain, which also shows that the click on
    // the old strip did not change the selection.
    const std::size_t expected = loss == Loss::LeafFreedWhileHidden ? 0u : 1u;
    EXPECT_EQ(expected, level->Entries().size());
    Page->ClearSelection();
    delete leaf;
    delete box;
    Run();
  }
}

}  // namespace
}  // namespace kr::test::reports
