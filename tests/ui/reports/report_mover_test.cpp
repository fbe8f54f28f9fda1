// The mover, the rubber band and the expander: snapping of moves and resizes, moves by synthetic
// drags with their outlines, drags that fall back to a rubber band, and the expander's band and
// growth bookkeeping.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "platform/exception.h"
#include "platform/gui/application.h"
#include "platform/gui/screen.h"
#include "ui/reports/report_mover.h"
#include "ui/reports/report_page_fixture.h"

namespace kr::test::reports {
namespace {

using plat::TPoint;
using plat::TRect;

constexpr std::int32_t kNone = std::numeric_limits<std::int32_t>::max();

class ReportMoverTest : public SinglePageTest<TKRReportPage> {
 protected:
  // The composed screen over the host and a border around it.
  std::vector<plat::TColor> Snapshot() {
    std::vector<plat::TColor> pixels;
    for (int y = 0; y < 170; ++y) {
      for (int x = 0; x < 220; ++x) pixels.push_back(plat::Application().Screen().Pixel(x, y));
    }
    return pixels;
  }
  // The screen rectangle of an outline of a page-unit rectangle.
  TRect OutlineOnScreen(const TRect& units) {
    TRect r = Page->PageRectToClient(units);
    r.Right += 1;
    r.Bottom += 1;
    const TPoint origin = Page->ClientPanel()->ClientOrigin();
    return r.Offset(origin.X, origin.Y);
  }
  bool OutlineShown(const TRect& units, const std::vector<plat::TColor>& without) {
    const TRect r = OutlineOnScreen(units);
    for (int x = r.Left; x < r.Right; ++x) {
      if (plat::Application().Screen().Pixel(x, r.Top) != without[r.Top * 220 + x]) return true;
    }
    return false;
  }
};

// --- The mover's arithmetic ---

TEST_F(ReportMoverTest, MovesAndResizesSnapTheFirstItemsEdgeToTheGridFromThePrintableCorner) {
  struct Case {
    const char* Name;
    std::uint8_t Sides;
    std::int32_t GridStep;
    double Zoom;
    TPoint Travel;  // pixels at one pixel per unit and zoom 1
    TRect First, Second;  // expected new rectangles
  };
  // The first item starts at (123, 140, 153, 170), the second at (500, 500, 600, 600); the
  // printable corner is (100, 100).
  const Case cases[] = {
      // Snap(14, 23) = round(3.7) * 10 - 23 = 17; Snap(0, 40) = 0.
      {"move", 15, 10, 1.0, {14, 0}, {140, 140, 170, 170}, {517, 500, 617, 600}},
      {"move up and left", 15, 10, 1.0, {-4, -6}, {120, 130, 150, 160}, {497, 490, 597, 590}},
      // The right edge 153 - 40 lands on 113 and the width turns negative: no normalising.
      {"right grip past the left edge", 4, 1, 1.0, {-40, 7}, {123, 140, 113, 170},
       {500, 500, 560, 600}},
      {"right grip snaps its own edge", 4, 10, 1.0, {8, 0}, {123, 140, 160, 170},
       {500, 500, 607, 600}},
      {"left grip snaps the left edge", 1, 10, 1.0, {8, 0}, {130, 140, 153, 170},
       {507, 500, 600, 600}},
      {"bottom grip", 8, 25, 1.0, {0, 6}, {123, 140, 153, 175}, {500, 500, 600, 605}},
      {"top-left grip", 3, 10, 1.0, {-4, 4}, {120, 140, 153, 170}, {497, 500, 600, 600}},
      // At zoom 2, 5 pixels are 2.5 units (rounded to 2) and 7 are 3.5 (rounded to 4).
      {"zoom halves the travel, half to even", 15, 1, 2.0, {5, 7}, {125, 144, 155, 174},
       {502, 504, 602, 604}},
  };
  auto* first = AddItem(Page, {123, 140, 153, 170});
  auto* second = AddItem(Page, {500, 500, 600, 600});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TKRReportMover mover;
    mover.UnitScaleX = mover.UnitScaleY = 1.0;
    mover.Zoom = c.Zoom;
    mover.GridStep = c.GridStep;
    mover.Origin = {100, 100};
    mover.Sides = c.Sides;
    mover.Start({300, 300});
    mover.AddItem(first);
    mover.AddItem(second);
    EXPECT_EQ(TRect(123, 140, 153, 170), mover.Record(0).NewRect());  // no travel yet
    mover.MoveTo({300 + c.Travel.X, 300 + c.Travel.Y});
    EXPECT_EQ(c.First, mover.Record(0).NewRect());
    EXPECT_EQ(c.Second, mover.Record(1).NewRect());
    EXPECT_EQ(TRect(123, 140, 153, 170), mover.Record(0).StartRect());
    EXPECT_EQ(first, mover.Record(0).Item);
  }
}

TEST_F(ReportMoverTest, BoundsUniteTheNewRectanglesAndAnEmptyMoverIsQuiet) {
  TKRReportMover empty;
  EXPECT_EQ(TRect(0, 0, 0, 0), empty.GetBounds());
  empty.Start({5, 5});
  empty.MoveTo({50, 50});  // nothing to recalculate
  EXPECT_EQ(TPoint(50, 50), empty.CurrentPoint);
  EXPECT_THROW(empty.Record(0), plat::Exception);

  TKRReportMover mover;
  mover.UnitScaleX = mover.UnitScaleY = 1.0;
  mover.Sides = 15;
  mover.AddItem(AddItem(Page, {300, 100, 400, 200}));
  mover.AddItem(AddItem(Page, {100, 250, 150, 260}));
  mover.Start({0, 0});
  mover.MoveTo({10, -20});
  EXPECT_EQ(TRect(110, 80, 410, 240), mover.GetBounds());

  // A page without a unit scale yet: no travel rather than a division by zero.
  mover.UnitScaleX = 0;
  mover.MoveTo({30, 30});
  EXPECT_EQ(TRect(300, 130, 400, 230), mover.Record(0).NewRect());
}

// --- Moves by dragging ---

TEST_F(ReportMoverTest, ADragMovesEverySelectedItemByTheSnappedTravelAndShowsOutlinesMeanwhile) {
  struct Case {
    TPoint Pixels;  // travel; 20 units a pixel, snapped to 100 from the corner (100, 100)
    TPoint Delta;
  };
  const Case cases[] = {
      {{5, 3}, {100, 100}},    // 100 and 60 units: both land on the next line
      {{2, -2}, {0, 0}},       // 40 and -40 units fall back to the start
      {{-3, 8}, {-100, 200}},  // -60 and 160 units
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Pixels.X << "," << c.Pixels.Y);
    auto* a = AddItem(Page, {200, 200, 600, 600});
    auto* b = AddItem(a, {300, 300, 400, 400});  // a child: moved through its own parent
    auto* other = AddItem(Page, {1000, 1000, 1400, 1400});
    auto* unselected = AddItem(Page, {1200, 200, 1400, 400});
    Run();
    Page->ClearSelection();
    a->SetSelected(true);
    other->SetSelected(true);
    b->SetSelected(true);
    int dragEnds = 0;
    Page->OnDragEnd = [&](TObject* sender) {
      ++dragEnds;
      EXPECT_EQ(Page, sender);
    };
    Run();
    const std::vector<plat::TColor> before = Snapshot();

    const TPoint from = Screen({400, 400});
    const TPoint to{from.X + c.Pixels.X, from.Y + c.Pixels.Y};
    Backend->MouseDown(from);
    Backend->MouseMove({from.X + 10, from.Y + 10});  // leaves the drag threshold
    Backend->MouseMove(to);
    Run();
    ASSERT_NE(nullptr, Page->Mover());
    EXPECT_EQ(nullptr, Page->Selector());
    ASSERT_EQ(3, Page->Mover()->Count());  // in selection order
    EXPECT_EQ(b, Page->Mover()->Record(2).Item);
    const TRect outline = Page->Mover()->Record(2).NewRect();
    EXPECT_EQ(TRect(500 + c.Delta.X, 500 + c.Delta.Y, 600 + c.Delta.X, 600 + c.Delta.Y), outline);
    EXPECT_EQ(TRect(200, 200, 600, 600), a->Bounds());  // nothing applied before the release
    // A second drawing takes the outlines away, a third puts them back where they were.
    Page->DrawDragOutlines(true, nullptr);
    const std::vector<plat::TColor> without = Snapshot();
    Page->DrawDragOutlines(true, nullptr);
    EXPECT_TRUE(OutlineShown(outline, without));
    EXPECT_TRUE(OutlineShown(Page->Mover()->Record(0).NewRect(), without));
    Page->DrawDragOutlines(true, nullptr);
    EXPECT_TRUE(Snapshot() == without);
    Page->DrawDragOutlines(true, nullptr);

    Backend->MouseUp(to);
    Run();
    EXPECT_EQ(nullptr, Page->Mover());
    EXPECT_EQ(1, dragEnds);
    const auto shifted = [&](TRect r) { return r.Offset(c.Delta.X, c.Delta.Y); };
    EXPECT_EQ(shifted({200, 200, 600, 600}), a->Bounds());
    EXPECT_EQ(shifted({1000, 1000, 1400, 1400}), other->Bounds());
    EXPECT_EQ(TRect(300, 300, 400, 400), b->Bounds());  // the child went along with its parent
    EXPECT_EQ(shifted({500, 500, 600, 600}), b->GetAbsoluteRect());
    EXPECT_EQ(TRect(1200, 200, 1400, 400), unselected->Bounds());
    // No outline is left on the screen: with the page hidden the screen shows only the host.
    Page->Hide();
    Run();
    const std::vector<plat::TColor> hidden = Snapshot();
    Page->Show();
    Run();
    Page->OnDragEnd = nullptr;
    Page->ClearSelection();
    delete a;
    delete other;
    delete unselected;
    Run();
    Page->Hide();
    Run();
    EXPECT_TRUE(Snapshot() == hidden);
    Page->Show();
    Run();
  }
}

TEST_F(ReportMoverTest, ItemsFreedByTheDragsOwnHandlersAreLeftOutWhenItEnds) {
  // Two selected items are dragged 5 pixels (100 units) right; a handler frees the second one
  // at the end of the drag or while the first one takes its new bounds.
  enum class FreedBy { DragEnd, FirstItemsBounds, MouseMoveMidDrag };
  for (FreedBy when : {FreedBy::DragEnd, FreedBy::FirstItemsBounds, FreedBy::MouseMoveMidDrag}) {
    SCOPED_TRACE(static_cast<int>(when));
    auto* first = AddItem(Page, {200, 200, 600, 600});
    auto* second = AddItem(Page, {1000, 1000, 1400, 1400});
    Run();
    first->SetSelected(true);
    second->SetSelected(true);
    auto freeSecond = [&] {
      delete second;
      second = nullptr;
    };
    if (when == FreedBy::DragEnd) {
      Page->OnDragEnd = [&](TObject*) { freeSecond(); };
    } else if (when == FreedBy::FirstItemsBounds) {
      first->OnBoundsChanging = [&](TObject*, TRect&) {
        if (second) freeSecond();
      };
    }
    const TPoint from = Screen({400, 400});
    const TPoint to{from.X + 5, from.Y};
    Backend->MouseDown(from);
    Backend->MouseMove({from.X + 10, from.Y + 10});
    Run();
    ASSERT_NE(nullptr, Page->Mover());
    if (when == FreedBy::MouseMoveMidDrag) {
      freeSecond();
      EXPECT_EQ(1, Page->Mover()->Count());
    }
    Backend->MouseMove(to);
    Backend->MouseUp(to);
    Run();
    EXPECT_EQ(nullptr, Page->Mover());
    EXPECT_EQ(nullptr, second);
    EXPECT_EQ(TRect(300, 200, 700, 600), first->Bounds());
    Page->OnDragEnd = nullptr;
    first->OnBoundsChanging = nullptr;
    delete first;
    Run();
  }
}

TEST_F(ReportMoverTest, ReportFormShowsTheFirstItemsRectangleWhileDragging) {
  Host->Hide();
  auto form = std::make_unique<TKRReportForm>();
  form->SetBounds(0, 0, 400, 400);
  form->ShowOnScreen();
  form->SetLayoutVisible(true);
  auto* page = new TKRReportPage(form.get());
  page->SetParent(form->GetChildHost());
  page->SetUnitScale(0.05, 0.05);
  auto* item = AddItem(page, {200, 200, 600, 700});
  item->SetSelected(true);
  Run();
  ASSERT_EQ(page, form->ActivePage());
  ASSERT_GT(page->ClientPanel()->Width(), 0) << page->Width();
  page->ComputePageRect();
  const TPoint from = page->ClientPanel()->ClientToScreen(page->PageToClient({400, 400}));
  ASSERT_EQ(page->ClientPanel(), plat::Application().Screen().ControlAt(from));
  Backend->MouseDown(from);
  Backend->MouseMove({from.X + 10, from.Y + 10});
  Backend->MouseMove({from.X + 5, from.Y});
  Run();
  EXPECT_EQ("300, 200, 700, 700 (400-500)", form->StatusText());
  Backend->MouseUp({from.X + 5, from.Y});
  Run();
  EXPECT_EQ("", form->StatusText());
  EXPECT_EQ(TRect(300, 200, 700, 700), item->Bounds());
}

TEST_F(ReportMoverTest, DragsThatCannotMoveTheItemStartARubberBandInstead) {
  struct Case {
    const char* Name;
    bool Selected, Movable;
  };
  for (const Case& c : {Case{"unselected", false, true}, Case{"selected but fixed", true, false}}) {
    SCOPED_TRACE(c.Name);
    auto* item = AddItem(Page, {200, 200, 600, 600});
    item->Movable = c.Movable;
    Page->ClearSelection();
    if (c.Selected) item->SetSelected(true);
    Run();
    const TPoint from = Screen({400, 400});
    Backend->MouseDown(from);
    Backend->MouseMove({from.X + 10, from.Y + 10});
    Backend->MouseMove({from.X + 15, from.Y + 12});
    Run();
    EXPECT_EQ(nullptr, Page->Mover());
    ASSERT_NE(nullptr, Page->Selector());
    const TPoint start = Page->ClientPanel()->ScreenToClient(from);
    EXPECT_EQ(TRect(start.X, start.Y, start.X + 15, start.Y + 12), Page->Selector()->GetRect());
    EXPECT_FALSE(Page->BeginItemDrag(start));  // a direct attempt is refused as well
    Backend->MouseUp({from.X + 15, from.Y + 12});
    Run();
    EXPECT_EQ(TRect(200, 200, 600, 600), item->Bounds());
    EXPECT_EQ(nullptr, Page->Selector());
    Page->ClearSelection();
    delete item;
    Run();
  }
}

TEST_F(ReportMoverTest, ASecondMoveDoesNotStartWhileOneRuns) {
  auto* item = AddItem(Page, {200, 200, 600, 600});
  item->SetSelected(true);
  Run();
  Backend->MouseMove(Screen({400, 400}));  // the position hint shows over the item
  Run();
  ASSERT_TRUE(Page->ClientPanel()->ShowHint());
  const TPoint p = Page->ClientPanel()->ScreenToClient(Screen({400, 400}));
  ASSERT_TRUE(Page->BeginItemDrag(p));
  EXPECT_FALSE(Page->ClientPanel()->ShowHint());  // and goes with the start of the move
  TKRReportMover* running = Page->Mover();
  EXPECT_FALSE(Page->BeginItemDrag(p));
  EXPECT_EQ(running, Page->Mover());
  Page->EndItemDrag({p.X + 10, p.Y});
  EXPECT_EQ(nullptr, Page->Mover());
  EXPECT_EQ(TRect(400, 200, 800, 600), item->Bounds());
  // Without a move the operations do nothing.
  Page->DragItems({0, 0});
  Page->EndItemDrag({0, 0});
  Page->DrawDragOutlines(true, nullptr);
  EXPECT_EQ(TRect(400, 200, 800, 600), item->Bounds());
}

TEST_F(ReportMoverTest, OutlinesLeaveTheScreenWithAPageFreedOrScrolledInTheMiddleOfAMove) {
  Page->Hide();
  Run();
  const std::vector<plat::TColor> hidden = Snapshot();
  Page->Show();
  Run();
  auto* item = AddItem(Page, {200, 200, 600, 600});
  auto* reversed = AddItem(Page, {700, 700, 800, 800});
  reversed->SetSelected(true);
  item->SetSelected(true);
  Run();
  const std::vector<plat::TColor> before = Snapshot();
  // A right grip dragged past the left edge: its outline is still drawn, ordered.
  const TPoint p = Page->ClientPanel()->ScreenToClient(Screen({800, 750}));
  ASSERT_TRUE(Page->BeginItemDrag(p));
  Page->Mover()->Sides = 4;
  Page->DragItems({p.X - 10, p.Y});  // 200 units to the left
  EXPECT_EQ(TRect(700, 700, 600, 800), Page->Mover()->Record(0).NewRect());
  EXPECT_TRUE(OutlineShown({600, 700, 700, 800}, before));
  EXPECT_TRUE(OutlineShown({200, 200, 400, 600}, before));
  // The canvas scrolls under the outlines: the next drawing still takes away the old ones.
  Page->VertScrollBar()->SetPosition(Page->VertScrollBar()->Position() + 7);
  Run();
  const std::vector<plat::TColor> scrolled = Snapshot();
  Page->DrawDragOutlines(false, nullptr);
  EXPECT_FALSE(Snapshot() == scrolled);
  Page->DrawDragOutlines(true, nullptr);
  EXPECT_TRUE(Page->Mover()->OutlinesShown());
  delete Page;
  Page = nullptr;
  Run();
  EXPECT_TRUE(Snapshot() == hidden);
}

// --- The rubber band ---

TEST_F(ReportMoverTest, TheRubberBandKeepsOrderedCornersAndErasesItself) {
  const std::vector<plat::TColor> before = Snapshot();
  {
    TReportSelector band(Page, {60, 50});
    EXPECT_EQ(TRect(60, 50, 60, 50), band.GetRect());
    struct Case {
      TPoint To;
      TRect Rect;
    };
    for (Case c : {Case{{80, 70}, {60, 50, 80, 70}}, Case{{20, 70}, {20, 50, 60, 70}},
                   Case{{20, 10}, {20, 10, 60, 50}}, Case{{90, 30}, {60, 30, 90, 50}}}) {
      band.MoveTo(c.To);
      EXPECT_EQ(c.Rect, band.GetRect());
    }
    EXPECT_FALSE(Snapshot() == before);
    // Shifting with the canvas: a reversed rectangle comes back ordered.
    band.SetRect({70, 60, 30, 20});
    EXPECT_EQ(TPoint(30, 20), band.StartPoint);
    EXPECT_EQ(TPoint(70, 60), band.CurrentPoint);
  }
  EXPECT_TRUE(Snapshot() == before);
}

// --- The expander ---

TEST_F(ReportMoverTest, TheExpandersBandGrowsOutwardAndMarksItsChange) {
  TExpander fresh(nullptr);
  EXPECT_EQ(kNone, fresh.BandTop);
  EXPECT_EQ(kNone, fresh.BandBottom);
  EXPECT_EQ(kNone, fresh.GrownTop);
  EXPECT_EQ(kNone, fresh.GrownBottom);
  EXPECT_EQ(0, fresh.BandChanged);
  EXPECT_FALSE(fresh.HasGrowth());
  EXPECT_EQ(0, fresh.GetGrownHeight());

  TExpander e(nullptr);
  e.ExtendBandUp(50);
  e.ExtendBandDown(80);
  EXPECT_EQ(50, e.BandTop);
  EXPECT_EQ(80, e.BandBottom);
  EXPECT_EQ(1, e.BandChanged);
  EXPECT_EQ(50, e.GrownTop);
  EXPECT_EQ(50, e.GrownBottom);
  e.ExtendBandUp(60);  // inside: nothing changes
  e.ExtendBandDown(70);
  EXPECT_EQ(50, e.BandTop);
  EXPECT_EQ(80, e.BandBottom);
  e.ExtendBandUp(20);
  e.ExtendBandDown(120);
  EXPECT_EQ(20, e.BandTop);
  EXPECT_EQ(120, e.BandBottom);
  // A bottom above the top drags the top along.
  e.SetBandBottom(10);
  EXPECT_EQ(10, e.BandTop);
  EXPECT_EQ(10, e.BandBottom);
  // A top below the bottom drags the bottom along.
  e.SetBandTop(40);
  EXPECT_EQ(40, e.BandBottom);

  TExpander g(nullptr);
  g.RaiseGrownBottom(5);
  EXPECT_EQ(5, g.GrownBottom);
  g.RaiseGrownBottom(3);
  EXPECT_EQ(5, g.GrownBottom);
  g.SetBandTop(2);  // GrownTop and GrownBottom follow the top
  g.RaiseGrownBottom(9);
  EXPECT_EQ(7, g.GetGrownHeight());
  EXPECT_TRUE(g.HasGrowth());
  EXPECT_EQ(TRect(0, 0, 10, 17), g.GrowRect({0, 0, 10, 10}));
  g.SetContinuation(30, 70);
  EXPECT_EQ(30, g.PlacedHeight);
  EXPECT_EQ(70, g.RestHeight);
}

TEST_F(ReportMoverTest, TheExpanderFindsItsParentsAndRefusesThePagesBounds) {
  auto* panel = AddItem(Page, {100, 100, 1100, 1100});
  auto* child = AddItem(panel, {0, 200, 500, 400});
  EXPECT_EQ(panel->GetExpander(), child->GetExpander()->GetParentExpander());
  EXPECT_EQ(Page->GetExpander(), panel->GetExpander()->GetParentExpander());
  EXPECT_EQ(nullptr, Page->GetExpander()->GetParentExpander());
  EXPECT_EQ(child, child->GetExpander()->Owner);
  EXPECT_EQ(TRect(0, 200, 500, 400), child->GetExpander()->GetOwnerBounds());
  try {
    Page->GetExpander()->GetOwnerBounds();
    ADD_FAILURE() << "the page's bounds were given";
  } catch (const plat::Exception& e) {
    EXPECT_STREQ("Размеры страницы нельзя спрашивать", e.what());
  }
}

TEST_F(ReportMoverTest, ShiftedBoundsTakeOutTheOwnBandOrTheParentsAndMoveWhatLiesBelow) {
  // The parent's band is (300, 500) in its own units; the child bounds vary.
  struct Case {
    const char* Name;
    TRect Bounds;
    bool OwnBand;  // the child's own band (10, 60) changed
    bool Crosses, Below;
    TRect Shifted;
  };
  const Case cases[] = {
      {"above the band", {0, 0, 100, 200}, false, false, false, {0, 0, 100, 200}},
      {"over the band loses it", {0, 250, 100, 600}, false, true, false, {0, 250, 100, 400}},
      {"below the band moves up", {0, 500, 100, 700}, false, false, true, {0, 300, 100, 500}},
      {"inside the band", {0, 350, 100, 450}, false, false, false, {0, 350, 100, 450}},
      {"own band first", {0, 250, 100, 600}, true, true, false, {0, 250, 100, 550}},
      {"own band and below", {0, 600, 100, 900}, true, false, true, {0, 400, 100, 650}},
  };
  auto* panel = AddItem(Page, {100, 100, 1100, 1100});
  panel->GetExpander()->ExtendBandUp(300);
  panel->GetExpander()->ExtendBandDown(500);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* child = AddItem(panel, c.Bounds);
    TExpander* e = child->GetExpander();
    if (c.OwnBand) {
      e->ExtendBandUp(10);
      e->ExtendBandDown(60);
    }
    EXPECT_EQ(c.Crosses, e->CrossesParentBand());
    EXPECT_EQ(c.Below, e->BelowParentBand());
    TRect shifted;
    e->GetShiftedBounds(shifted);
    EXPECT_EQ(c.Shifted, shifted);
    delete child;
  }
  // An unchanged parent band moves nothing.
  auto* quiet = AddItem(Page, {0, 0, 500, 500});
  auto* inside = AddItem(quiet, {0, 400, 100, 450});
  TRect r;
  inside->GetExpander()->GetShiftedBounds(r);
  EXPECT_EQ(TRect(0, 400, 100, 450), r);
  EXPECT_EQ(std::max(0, 50) - kNone, inside->GetExpander()->GetHeightBeyondBand());
}

TEST_F(ReportMoverTest, RecomputeGrowsTheBandByTheLargestOverflowOfTheChildrenOverIt) {
  auto* panel = AddItem(Page, {0, 0, 1000, 1000});
  TExpander* e = panel->GetExpander();
  // Nothing without a band.
  e->Recompute();
  EXPECT_EQ(kNone, e->GrownTop);
  EXPECT_EQ(kNone, e->GrownBottom);

  e->ExtendBandUp(200);
  e->ExtendBandDown(300);
  // g = content + band height (100) - the child's height.
  auto* tall = AddItem(panel, {0, 200, 100, 300});    // over the band, content 250: 250
  tall->ContentHeight = 250;
  auto* taller = AddItem(panel, {0, 150, 100, 350});  // over the band, content 300: 200
  taller->ContentHeight = 300;
  auto* outside = AddItem(panel, {0, 400, 100, 500});  // not over the band: ignored
  outside->ContentHeight = 5000;
  e->Recompute();
  EXPECT_EQ(200, e->GrownTop);
  EXPECT_EQ(450, e->GrownBottom);
  EXPECT_EQ(250, e->GetGrownHeight());

  // Children whose content fits exactly keep the band's height.
  tall->ContentHeight = 100;
  taller->ContentHeight = 200;
  e->Recompute();
  EXPECT_EQ(300, e->GrownBottom);
  EXPECT_EQ(100, e->GetGrownHeight());
  // Content shorter than every child: the band shrinks, but never below nothing.
  tall->ContentHeight = 0;
  taller->ContentHeight = 0;
  e->Recompute();
  EXPECT_EQ(200, e->GrownBottom);
  EXPECT_FALSE(e->HasGrowth());

  // A page's expander has no children to measure.
  TExpander* pe = Page->GetExpander();
  pe->ExtendBandUp(100);
  pe->ExtendBandDown(200);
  pe->Recompute();
  EXPECT_EQ(100, pe->GrownBottom);
}

}  // namespace
}  // namespace kr::test::reports
