// Report pages and the report form on the headless back end: the default unit scale from the
// screen width, zoom modes and scroll bars, orientation, grid steps, coordinates, stored keys,
// margin texts, double buffering, realignment, the placing of report panels, the report form's
// zoom box and tabs, and pictures of a page with selected items at two zooms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/obj_maker.h"
#include "platform/exception.h"
#include "ui/controls/text_container.h"
#include "ui/extctrls/tabs.h"
#include "ui/reports/report_input.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree_items.h"
#include "ui/reports/report_page_fixture.h"

namespace kr::test::reports {
namespace {

using plat::TPoint;
using plat::TRect;
using plat::TSize;

// --- The default unit scale ---

TEST_F(ReportPageTest, DefaultUnitScaleFollowsTheScreenWidthAndTheReferenceWidth) {
  // This must outlive both pages and the SetReferenceDisplaySize calls below, because the default
  // scale is worked out from the screen width it installs.
  TScopedScreenWidth screen(1280);
  // The reference size is shared state that outlasts the test, so it is kept here and put back on
  // the last line.
  const TSize former = ReferenceDisplaySize();
  EXPECT_EQ(3200, former.cx);
  UpdateScreenScale();
  // The scale is the screen width over the reference width: 1280 / 3200 = 0.4 pixels per unit.
  EXPECT_DOUBLE_EQ(0.4, DefaultUnitScale());
  {
    auto page = std::make_unique<TKRReportPage>();
    EXPECT_EQ(TSize(2100, 2980), page->PageSize());
    // The default printable area leaves 100 units on each side: 2100 - 100 = 2000 and 2980 - 100 =
    // 2880.
    EXPECT_EQ(TRect(100, 100, 2000, 2880), page->PrintRect());
    EXPECT_DOUBLE_EQ(1.0, page->GetZoom());
    // 2100 units x 0.4 = 840 pixels.
    EXPECT_EQ(840, page->SheetPixelSize().cx);  // an A4 sheet on a 1280-pixel screen
    EXPECT_EQ(kReportPageDefaultOptions, page->PageOptions());
    // A step of 5 would be 5 x 0.4 = 2 pixels, under the minimum of 4, while 10 x 0.4 gives
    // exactly 4, which is enough.
    EXPECT_EQ(10, page->GridStep());
  }
  // A width of 0 or below is ignored; a real one takes effect for pages made afterwards.
  for (std::int32_t width : {0, -3200}) {
    SetReferenceDisplaySize({width, 100});
    EXPECT_EQ(3200, ReferenceDisplaySize().cx) << width;
    EXPECT_DOUBLE_EQ(0.4, DefaultUnitScale()) << width;
  }
  SetReferenceDisplaySize({2560, 1920});
  // 1280 / 2560 = 0.5. Setting the reference size refreshes the default by itself, with no second
  // call of UpdateScreenScale.
  EXPECT_DOUBLE_EQ(0.5, DefaultUnitScale());
  auto page = std::make_unique<TKRReportPage>();
  EXPECT_DOUBLE_EQ(0.5, page->UnitScaleX());
  SetReferenceDisplaySize(former);
}

// --- Zoom modes and scroll bars ---

struct ZoomCase {
  const char* Name;
  std::uint8_t Mode;
  // The value handed to SetScale. The fitting modes and the unknown mode replace it, so it can
  // differ from Effective.
  double Zoom;
  double Effective;  // expected GetZoom
  // Whether the horizontal and the vertical scroll bar should be visible after layout.
  bool Horz, Vert;
};

// The fixed modes keep the zoom they are given and scroll a sheet that does not fit with its
// margins. The fitting modes leave 20 pixels in total around the sheet: the whole page is limited
// by the height, 130 / 298 = 0.436, as the width would allow 180 / 210 = 0.857. The page width is
// fitted to the full 200 pixels even though the vertical bar then shows. An unknown mode falls
// back to zoom 1 without bars, whatever zoom was set.
TEST_F(ReportPageTest, ZoomModesDecideTheZoomAndWhichScrollBarsShow) {
  // The page is 200 x 150 pixels without a frame; at 0.1 pixels per unit the sheet is 210 x 298.
  const ZoomCase cases[] = {
      {"fixed 1", zmFixed, 1.0, 1.0, true, true},
      // 42 x 60 with margins 142 x 160: taller than 150, and 142 fits beside the bar.
      {"fixed small", zmFixed, 0.2, 0.2, false, true},
      {"fixed a little larger", zmFixed, 0.25, 0.25, true, true},  // 152 wide: both
      {"fixed tiny", zmFixed, 0.1, 0.1, false, false},
      {"whole page", zmWholePage, 1.0, (150.0 - 20) / 298, false, false},
      {"page width", zmPageWidth, 1.0, (200.0 - 20) / 210, false, true},
      {"unknown mode", 7, 3.0, 1.0, false, false},
  };
  for (const ZoomCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* page = AddPage(0.1);
    page->SetScale(c.Zoom);
    page->SetZoomMode(c.Mode);
    Run();
    EXPECT_DOUBLE_EQ(c.Effective, page->GetZoom());
    // The scale used for drawing is zoom times unit scale, so for "fixed small" it is 0.2 x 0.1 =
    // 0.02 pixels per unit.
    EXPECT_DOUBLE_EQ(c.Effective * 0.1, page->ScaleX());
    EXPECT_EQ(c.Horz, page->HorzScrollBar()->Visible());
    EXPECT_EQ(c.Vert, page->VertScrollBar()->Visible());
    const TSize sheet = page->SheetPixelSize();
    if (c.Vert) {
      // The scroll range counts the margin above and below the sheet: at zoom 1 it is 298 + 100 =
      // 398 pixels.
      EXPECT_EQ(sheet.cy + 2 * kReportPageMargin, page->VertScrollBar()->Total());
      EXPECT_EQ(page->ClientPanel()->ClientRect().Height(), page->VertScrollBar()->PageSize());
    }
    // The next case places a new page over the same area of the host, so this one has to go first.
    delete page;
  }
}

TEST_F(ReportPageTest, ASheetNarrowerThanTheAreaIsCentredElseStartsAtTheMarginLessTheScroll) {
  auto* page = AddPage(0.05);
  page->SetScale(0.4);  // 42 x 60 with margins 142 x 160: only the vertical bar
  Run();
  // The positions below hold just for this layout, so a wrong set of bars ends the test here.
  ASSERT_FALSE(page->HorzScrollBar()->Visible());
  ASSERT_TRUE(page->VertScrollBar()->Visible());
  const TRect area = page->ClientPanel()->ClientRect();
  TRect sheet = page->ComputePageRect();
  // The width left beside the vertical bar is what counts for centring, so the area is read from
  // the client panel and not from the page's own 200 pixels.
  EXPECT_EQ((area.Width() - 42) / 2, sheet.Left);
  EXPECT_EQ(kReportPageMargin, sheet.Top);
  page->VertScrollBar()->SetPosition(10);
  // The new position counts at once: the rectangle is computed from the scroll bar without running
  // the message loop.
  sheet = page->ComputePageRect();
  EXPECT_EQ(kReportPageMargin - 10, sheet.Top);
  // Without the centring bit the margin holds on both axes.
  page->SetPageOptions(kReportPageDefaultOptions & ~rpoCenterHorz);
  EXPECT_EQ(kReportPageMargin, page->ComputePageRect().Left);
}

// --- Orientation ---

TEST_F(ReportPageTest, OrientationSwapsTheSheetAndKeepsEveryMargin) {
  auto* page = AddPage();
  page->SetPrintRect({50, 60, 2000, 2900});  // margins 50, 60, 100, 80
  page->SetOrientation(1);
  EXPECT_EQ(TSize(2980, 2100), page->PageSize());
  // Each margin stays on its own side and does not turn with the sheet: the right edge is 2980 -
  // 100 = 2880 and the bottom edge 2100 - 80 = 2020.
  EXPECT_EQ(TRect(50, 60, 2880, 2020), page->PrintRect());
  page->SetOrientation(1);  // unchanged: nothing happens
  EXPECT_EQ(TSize(2980, 2100), page->PageSize());
  page->SetOrientation(0);
  EXPECT_EQ(TSize(2100, 2980), page->PageSize());
  // Turning back restores the first rectangle exactly, so no margin drifts over a round trip.
  EXPECT_EQ(TRect(50, 60, 2000, 2900), page->PrintRect());

  auto* fresh = AddPage();
  fresh->SetOrientation(1);
  EXPECT_EQ(TRect(100, 100, 2880, 2000), fresh->PrintRect());
}

// --- Grid steps ---

TEST_F(ReportPageTest, TheGridStepIsTheFirstOfTheSeriesAtLeastFourPixelsApart) {
  // X and Y are the unit scales of the two axes. The smaller one decides: for 1.0 x 0.1 a step of
  // 25 is 2.5 pixels on the Y axis, so the step becomes 50. The 0.16 case shows that 25 belongs to
  // the series: 10 gives 1.6 pixels and 25 gives 4.
  struct GridCase {
    double X, Y;
    std::int32_t Step;
  };
  const GridCase cases[] = {
      {4.0, 4.0, 1},  {2.0, 2.0, 2},   {1.0, 1.0, 5},     {0.4, 0.4, 10},
      {0.1, 0.1, 50}, {0.04, 0.04, 100}, {1.0, 0.1, 50},  {0.02, 0.02, 200},
      {0.16, 0.16, 25}};
  auto* page = AddPage();
  for (const GridCase& c : cases) {
    page->SetUnitScale(c.X, c.Y);
    EXPECT_EQ(c.Step, page->GridStep()) << c.X << " x " << c.Y;
  }
  // A zoom change moves the step with the scale; so does a zoom mode that fits the page.
  page->SetUnitScale(0.4, 0.4);
  // 0.4 x 10 is 4 pixels per unit, so a single unit is already wide enough.
  page->SetScale(10);
  EXPECT_EQ(1, page->GridStep());
  page->SetZoomMode(zmWholePage);  // 0.4 x (130 / 1192): far below 4 pixels per unit
  // The scale is about 0.0436, so 50 units would be 2.2 pixels and 100 units are 4.4.
  EXPECT_EQ(100, page->GridStep());
  // No scale at all cannot loop for ever.
  page->SetZoomMode(zmFixed);
  // With a scale of 0 no step ever reaches 4 pixels, so the search needs a bound of its own. The
  // test asks for a very large step and not for an exact one.
  page->SetUnitScale(0, 0);
  EXPECT_GT(page->GridStep(), 1 << 20);
}

// --- Coordinates ---

TEST_F(ReportPageTest, PageAndClientPointsRoundHalvesToEven) {
  auto* page = AddPage(0.4);
  page->SetPageOptions(0);  // no centring: the sheet starts at the margin
  Run();
  const TRect sheet = page->ComputePageRect();
  ASSERT_EQ(TPoint(kReportPageMargin, kReportPageMargin), sheet.TopLeft());
  struct PointCase {
    std::int32_t Pixels, Units;
  };
  // 1 / 0.4 = 2.5 -> 2; 3 / 0.4 = 7.5 -> 8; 5 / 0.4 = 12.5 -> 12.
  for (PointCase c : {PointCase{1, 2}, PointCase{3, 8}, PointCase{5, 12}, PointCase{-1, -2}}) {
    // Rounding is the same on both sides of the corner: -1 / 0.4 = -2.5 goes to -2, so a point
    // left of or above the sheet gives negative units and is not clamped to 0.
    EXPECT_EQ(TPoint(c.Units, c.Units), page->ClientToPage({sheet.Left + c.Pixels, sheet.Top + c.Pixels}))
        << c.Pixels;
  }
  // 5 units x 0.5 = 2.5 -> 2 pixels; 15 x 0.5 = 7.5 -> 8.
  page->SetUnitScale(0.5, 0.5);
  // The sheet rectangle is computed again after the scale change and before points are converted,
  // the same order as in the fixture's Screen helper.
  page->ComputePageRect();
  EXPECT_EQ(TPoint(sheet.Left + 2, sheet.Top + 8), page->PageToClient({5, 15}));
  EXPECT_EQ(TRect(sheet.Left + 2, sheet.Top + 8, sheet.Left + 50, sheet.Top + 50),
            page->PageRectToClient({5, 15, 100, 100}));

  auto* item = AddItem(page, {10, 20, 110, 70});
  auto* child = AddItem(item, {4, 6, 24, 26});
  // An item's rectangle reaches one pixel further right and down than the plain conversion: 110 x
  // 0.5 = 55 becomes 56, and 70 x 0.5 = 35 becomes 36.
  EXPECT_EQ(TRect(sheet.Left + 5, sheet.Top + 10, sheet.Left + 56, sheet.Top + 36),
            page->ItemClientRect(item));
  // Child bounds are relative to the parent, so the child starts at (10 + 4, 20 + 6) = (14, 26) in
  // page units, which is (7, 13) in pixels. Its far corner (34, 46) gives (17, 23) plus the extra
  // pixel.
  EXPECT_EQ(TRect(sheet.Left + 7, sheet.Top + 13, sheet.Left + 18, sheet.Top + 24),
            page->ItemClientRect(child));
}

// Scale, zoom and page size are multiplied, so each case pushes a product or a quotient towards
// overflow or division by zero. The checks ask for bounds and for edges in the right order, not
// for exact pixels.
TEST_F(ReportPageTest, ExtremeZoomsAndPageSizesGiveBoundedCoordinatesAndAPaintThatEnds) {
  struct ExtremeCase {
    const char* Name;
    double UnitScale, Zoom;
    TSize Size;
  };
  const ExtremeCase cases[] = {
      {"huge zoom", 0.05, 1e8, {kReportPageWidth, kReportPageHeight}},
      {"zoom keys pressed on and on", 0.4, std::pow(1.3, 80), {kReportPageWidth, kReportPageHeight}},
      {"huge page", 1.0, 1.0, {INT32_MAX, INT32_MAX}},
      {"tiny zoom", 0.05, 1e-300, {kReportPageWidth, kReportPageHeight}},
      {"zero zoom", 0.05, 0.0, {kReportPageWidth, kReportPageHeight}},
      {"zero-sized page", 0.05, 1.0, {0, 0}},
  };
  for (const ExtremeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* page = AddPage(c.UnitScale);
    page->SetPageOptions(kReportPageDefaultOptions | rpoGrid);
    page->SetPageSize(c.Size);
    page->SetScale(c.Zoom);
    auto* item = AddItem(page, {100, 100, 400, 400});
    item->SetSelected(true);
    page->HeaderText(0, true)->SetText("1");
    Run();  // paints the grid, a margin text, the item and its grips
    const TSize sheet = page->SheetPixelSize();
    EXPECT_GE(sheet.cx, 0);
    EXPECT_LE(sheet.cx, kReportCoordLimit);
    const TRect rect = page->ComputePageRect();
    // A coordinate that wrapped round would put the right edge before the left one.
    EXPECT_GE(rect.Right, rect.Left);
    // A point right of and below the sheet's corner lies at or after the corner in page units.
    const TPoint p = page->ClientToPage({rect.Left + 1, rect.Top + 1});
    EXPECT_GE(p.X, 0);
    EXPECT_GE(p.Y, 0);
    EXPECT_LE(p.X, kReportCoordLimit);
    const TRect pixels = page->ItemClientRect(item);
    EXPECT_GE(pixels.Right, pixels.Left);
    // Fitting divides by the sheet's size, which is 0 for the zero-sized page, so this mode is
    // tried for each case as well.
    page->SetZoomMode(zmWholePage);
    Run();
    EXPECT_GE(page->SheetPixelSize().cx, 0);
    delete page;
  }
}

// --- Stored keys ---

TEST_F(ReportPageTest, SavesAndLoadsOrientationSizeAndPrintableAreaAndTurnsAGreySheetWhite) {
  auto* source = AddPage();
  source->SetPageSize({1000, 1500});
  source->SetPrintRect({10, 20, 990, 1480});
  // The margins 10, 20, 10 and 20 are kept, hence 1500 - 10 = 1490 and 1000 - 20 = 980.
  source->SetOrientation(1);  // 1500 x 1000, (10, 20, 1490, 980)
  source->SetColor(0x808080);
  TObjMaker maker(TObjMaker::CreateNew);
  source->SaveToMaker(maker);

  auto* target = AddPage();
  target->LoadFromMaker(maker);
  EXPECT_EQ(1, target->Orientation());
  // The stored size is already the turned one. Loading the orientation must not swap the sides
  // again, or this would be 1000 x 1500.
  EXPECT_EQ(TSize(1500, 1000), target->PageSize());
  EXPECT_EQ(TRect(10, 20, 1490, 980), target->PrintRect());
  EXPECT_EQ(0xFFFFFFu, target->Color());
}

// --- Margin texts ---

TEST_F(ReportPageTest, MarginTextsAreMadeOnRequestWithTheSlotsAlignment) {
  auto* page = AddPage();
  // Asking without the create flag leaves the slot empty, so looking for a text does not add one.
  EXPECT_EQ(nullptr, page->HeaderText(0, false));
  const TTextStyle expected[] = {tsVertAlignBottom | tsHorizAlignLeft,  tsVertAlignBottom | tsHorizAlignCenter,
                                 tsVertAlignBottom | tsHorizAlignRight, tsVertAlignTop | tsHorizAlignLeft,
                                 tsVertAlignTop | tsHorizAlignCenter,   tsVertAlignTop | tsHorizAlignRight, 0};
  // Slot 6 goes one past the six aligned slots and shows that a later slot starts with a style of
  // 0.
  for (int slot = 0; slot < 7; ++slot) {
    TKRTextContainer* text = page->HeaderText(slot, true);
    ASSERT_NE(nullptr, text);
    // The second call must find the object made by the first, not make another.
    EXPECT_EQ(text, page->HeaderText(slot, false));
    EXPECT_EQ(expected[slot], text->TextStyle()) << slot;
    EXPECT_EQ("Arial", text->Font()->Name());
    EXPECT_EQ(8, text->Font()->Size());
  }
  // Slots run from 0 to 255. Beyond that a plain lookup answers null, and a request to create
  // throws.
  EXPECT_NE(nullptr, page->HeaderText(255, true));
  EXPECT_EQ(nullptr, page->HeaderText(256, false));
  EXPECT_THROW(page->HeaderText(256, true), plat::Exception);
  EXPECT_THROW(page->HeaderText(-1, true), plat::Exception);
}

// --- Double buffering ---

TEST_F(ReportPageTest, TheBackBitmapFollowsTheClientAndGoesWhenThePageIsHidden) {
  auto* page = AddPage();
  ASSERT_NE(nullptr, page->BackBitmap());
  const TRect client = page->ClientPanel()->ClientRect();
  EXPECT_EQ(client.Width(), page->BackBitmap()->Width());
  EXPECT_EQ(client.Height(), page->BackBitmap()->Height());
  page->SetVisible(false);
  EXPECT_EQ(nullptr, page->BackBitmap());
}

// --- Scrolling ---

TEST_F(ReportPageTest, ScrollingMovesThePixelsToTheSamePictureAsAFullRepaint) {
  // After each scroll the screen is read twice, once as scrolling left it and once after a full
  // repaint. A strip that was moved wrongly or not redrawn makes the two differ.
  auto* page = AddPage(0.1);  // sheet 210 x 298: both bars
  page->SetPageOptions(kReportPageDefaultOptions | rpoGrid);
  // Frames of one pixel (5 x 0.2 mm at 0.1 pixels per unit).
  auto* plain = AddItem(page, {300, 300, 900, 700});
  plain->SetColor(0x80C0FF);
  plain->SetFrameWidth(5);
  auto* selected = AddItem(page, {1000, 1200, 1800, 2000});
  selected->SetFrameWidth(5);
  selected->SetSelected(true);
  Run();
  ASSERT_TRUE(page->HorzScrollBar()->Visible());
  ASSERT_TRUE(page->VertScrollBar()->Visible());
  // Reads the host's whole 200 x 150 area from the screen, so the scroll bars are compared along
  // with the sheet.
  auto picture = [&] {
    std::vector<plat::TColor> pixels;
    for (int y = 0; y < 150; ++y) {
      for (int x = 0; x < 200; ++x) pixels.push_back(App().Screen().Pixel(x, y));
    }
    return pixels;
  };
  struct ScrollCase {
    bool Vertical;
    std::int32_t Position;
  };
  // Positions carry over from case to case, so each axis is scrolled forwards and then back:
  // vertically to 37 and then to 5, horizontally to 23 and then to 0.
  for (ScrollCase c : {ScrollCase{true, 37}, ScrollCase{false, 23}, ScrollCase{true, 5},
                       ScrollCase{false, 0}}) {
    SCOPED_TRACE(c.Position);
    TKRCustomScrollBar* bar = c.Vertical ? static_cast<TKRCustomScrollBar*>(page->VertScrollBar())
                                         : page->HorzScrollBar();
    const std::int32_t before = bar->Position();
    bar->SetPosition(c.Position);
    if (c.Vertical) {
      // The pending distance is signed, old position less new: going from 37 to 5 leaves 32.
      EXPECT_EQ(before - c.Position, page->PendingLevelScroll);  // the level panel follows later
    }
    Run();
    EXPECT_EQ(0, page->PendingLevelScroll);
    const std::vector<plat::TColor> scrolled = picture();
    // This comes after the scrolled picture has been taken, as the repaint would cover up any
    // stale pixels.
    page->ClientPanel()->Invalidate();
    Run();
    EXPECT_TRUE(picture() == scrolled);
  }
}

TEST_F(ReportPageTest, TheWheelScrollsTwentyPixelsPerNotch) {
  auto* page = AddPage(0.1);
  ASSERT_TRUE(page->VertScrollBar()->Visible());
  const TPoint inside = page->ClientPanel()->ClientToScreen({20, 20});
  struct WheelCase {
    int Delta;
    std::int32_t Position;
  };
  // Positions add up over the cases, with 120 as one notch: 0 + 20 = 20, then + 40 = 60, then half
  // a notch + 10 = 70, then - 20 = 50.
  for (WheelCase c : {WheelCase{-120, 20}, WheelCase{-240, 60}, WheelCase{-60, 70},
                      WheelCase{120, 50}}) {
    Backend->Wheel(inside, c.Delta);
    Run();
    EXPECT_EQ(c.Position, page->VertScrollBar()->Position()) << c.Delta;
  }
}

// The third item is never selected and must not be reported. The listener notes the item before it
// throws, so a missing second entry would mean that the first exception had cut the round short.
TEST_F(ReportPageTest, ADestroyedPageTellsOfEachSelectedItemOnce) {
  auto* page = AddPage();
  auto* a = AddItem(page, {0, 0, 100, 100});
  auto* b = AddItem(page, {200, 0, 300, 100});
  AddItem(page, {400, 0, 500, 100});
  a->SetSelected(true);
  b->SetSelected(true);
  std::vector<std::pair<TKRReportItem*, bool>> told;
  page->OnSelectionChange = [&](TObject*, TKRReportItem* item, bool selected) {
    told.emplace_back(item, selected);
    throw plat::Exception("listener failed");  // swallowed: destruction goes on
  };
  delete page;
  EXPECT_EQ((std::vector<std::pair<TKRReportItem*, bool>>{{a, false}, {b, false}}), told);
}

// --- Realignment ---

class TCountingPage : public TKRReportPageCustom {
 public:
  using TKRReportPageCustom::TKRReportPageCustom;
  // Records the request in place of moving items, so the tests can count calls. A null entry is a
  // request that names no item.
  void RealignItems(TKRReportItem* changed) override { Realigned.push_back(changed); }
  std::vector<TKRReportItem*> Realigned;
};

TEST_F(ReportPageTest, RealignRequestsWaitForUpdatesAndRealignAllCatchesUp) {
  auto* page = AddPage<TCountingPage>();
  // Drops what was recorded while the page was being set up.
  page->Realigned.clear();
  auto* item = AddItem(page, {0, 0, 10, 10});
  ASSERT_FALSE(page->Realigned.empty());
  // Just the first entry is checked, since AddItem sets the parent and then the bounds, and either
  // may ask for a realignment.
  EXPECT_EQ(item, page->Realigned.front());  // the added item is named

  page->Realigned.clear();
  // A count above 0 holds the request back and marks it as pending. The suspend flag below is a
  // separate switch that blocks even with the count at 0.
  page->UpdateCount = 1;
  page->RequestRealign(nullptr);
  EXPECT_TRUE(page->Realigned.empty());
  EXPECT_TRUE(page->RealignPending);
  page->UpdateCount = 0;
  page->RealignSuspended = true;
  page->RequestRealign(nullptr);
  EXPECT_TRUE(page->Realigned.empty());
  page->RealignSuspended = false;
  page->RelayoutAll();
  // Two requests were held back, yet they are made good by a single call without an item.
  EXPECT_EQ(std::vector<TKRReportItem*>{nullptr}, page->Realigned);
  EXPECT_FALSE(page->RealignPending);
}

// Panels stack down from the top of the printable area: top run title 100 to 180, header to 330,
// main to 530, first footer to 580, footer to 640. The bottom run title is measured up from the
// lower edge, 2880 - 90 = 2790. Placed panels take the full width of 1900 units and keep their
// height, while rptNone and rptLine keep the bounds they were given.
TEST_F(ReportPageTest, ReportPanelsArePlacedByTypeInsideThePrintableArea) {
  auto* page = AddPage();
  page->SetPrintRect({100, 100, 2000, 2880});
  struct PanelCase {
    TReportPanelType Type;
    std::int32_t Height;
    TRect Expected;
    std::uint8_t Sides;
  };
  // Listed out of order on purpose: the type decides the place, the list order only within it.
  const PanelCase cases[] = {
      {rptFooter, 60, {100, 580, 2000, 640}, fsBottom},
      {rptMain, 200, {100, 330, 2000, 530}, fsBottom},
      {rptBottomRunTitle, 90, {100, 2790, 2000, 2880}, fsTop},
      {rptHeader, 150, {100, 180, 2000, 330}, fsBottom},
      {rptTopRunTitle, 80, {100, 100, 2000, 180}, fsBottom},
      {rptFirstFooter, 50, {100, 530, 2000, 580}, fsBottom},
      {rptNone, 70, {5, 5, 505, 75}, 10},
      {rptLine, 40, {7, 7, 107, 47}, 10},
  };
  std::vector<TKRReportPanel*> panels;
  for (const PanelCase& c : cases) {
    auto* panel = new TKRReportPanel();
    panel->SetPanelType(c.Type);
    // The placed types start at the corner with a width of 300, so a panel that was not moved or
    // widened fails the check.
    panel->SetBoundsRect(c.Type == rptNone ? TRect{5, 5, 505, 75}
                         : c.Type == rptLine ? TRect{7, 7, 107, 47}
                                             : TRect{0, 0, 300, c.Height});
    panel->SetParentObject(page);
    panels.push_back(panel);
  }
  page->RealignAll();
  for (std::size_t i = 0; i < panels.size(); ++i) {
    SCOPED_TRACE(static_cast<int>(cases[i].Type));
    EXPECT_EQ(cases[i].Expected, panels[i]->Bounds());
    EXPECT_EQ(cases[i].Sides, panels[i]->PanelSides());
  }
}

// --- The report form ---

TEST_F(ReportPageTest, TheReportFormsZoomBoxAndTabsFollowTheActivePage) {
  auto form = std::make_unique<TKRReportForm>();
  form->SetBounds(0, 0, 200, 150);
  ASSERT_NE(nullptr, form->ZoomBox());
  std::vector<std::string> texts;
  form->ZoomBox()->GetStrings(texts);
  EXPECT_EQ((std::vector<std::string>{"2000 %", "1000 %", "500 %", "200 %", "150 %", "100%", "75 %",
                                      "50 %", "25 %", "10 %"}),
            texts);
  // With no page on the form yet, the box already stands at 100.
  EXPECT_EQ(100, form->ZoomBox()->GetSelectedData());
  EXPECT_EQ("Новая страница", form->NewPageAction->Caption());
  EXPECT_EQ("Свойства страницы", form->PagePropertiesAction->Hint());
  EXPECT_EQ("list::::arrows\\down", form->InsertPageAction->ImageAddr());

  // Pages put on the form become pages of the tab control.
  auto* first = new TKRReportPage(form.get());
  first->SetParent(form->GetChildHost());
  auto* second = new TKRReportPage(form.get());
  second->SetParent(form->GetChildHost());
  ASSERT_EQ(2, form->Pages()->PageCount());
  form->Pages()->SetActivePage(first);
  EXPECT_EQ(first, form->ActivePage());

  // A choice in the box acts on the active page alone. The item data are percentages, so 200
  // becomes a zoom of 2.0.
  form->ZoomBox()->SelectByData(200);
  EXPECT_DOUBLE_EQ(2.0, first->Zoom());
  EXPECT_DOUBLE_EQ(1.0, second->Zoom());
  second->SetScale(0.5);
  form->Pages()->SetActivePage(second);
  // The box follows in the other direction too: activating a page with zoom 0.5 selects the entry
  // for 50.
  EXPECT_EQ(50, form->ZoomBox()->GetSelectedData());
  EXPECT_DOUBLE_EQ(0.5, second->Zoom());  // selecting the item did not set the zoom again

  EXPECT_EQ(form.get(), first->FindReportForm());
  form->SetStatusText("10, 20, 30, 40 (20-20)");
  EXPECT_EQ("10, 20, 30, 40 (20-20)", form->StatusText());
}

class TSignalCounter : public TObject {
 public:
  // The parameters are those the signal's handler needs; the count is what matters here.
  void Fired(TObject*, std::intptr_t) { ++Count; }
  int Count = 0;
};

TEST_F(ReportPageTest, ThePageSignalAndCounterAreShared) {
  TSignalCounter counter;
  {
    // Declared in an inner scope, so the connection ends before the counter it calls does.
    TSignalConnections connections(&counter);
    connections.Connect(ReportPageSignal(), SignalHandler<&TSignalCounter::Fired>(&counter));
    // The counter is returned by reference and shared, so the value set here is seen by the next
    // call and has to go back to 0 before the test ends.
    ReportPageCount() = 3;
    ReportPageSignal().Emit();
    EXPECT_EQ(1, counter.Count);
    EXPECT_EQ(3, ReportPageCount());
    ReportPageCount() = 0;
  }
  ReportPageSignal().Emit();  // the connection went with its owner
  EXPECT_EQ(1, counter.Count);
}

// --- Pictures ---

TEST_F(ReportPageTest, PictureOfAPageWithSelectedItemsAtTwoZooms) {
  auto* page = AddPage(0.05);
  page->SetPageMargin(10);
  page->SetPageOptions(kReportPageDefaultOptions | rpoGrid);
  // The items are nested: box has bounds relative to band, and inner has bounds relative to box.
  auto* band = AddItem<TKRReportPanel>(page, {100, 300, 2000, 900});
  band->Caption = "Band";
  auto* box = AddItem(band, {200, 100, 900, 500});
  box->SetColor(0xC0E0FF);
  box->Caption = "Box";
  auto* inner = AddItem(box, {100, 100, 400, 300});
  inner->SetColor(0x80FF80);
  inner->Caption = "In";
  auto* other = AddItem(page, {1200, 1300, 1900, 2200});
  other->SetColor(0xFFC080);
  other->SetFrameWidth(5);
  // One selected item: the level panel shows its chain of parents.
  inner->SetSelected(true);
  // Painting happens in the message loop, so the screen is compared after it has run.
  Run();
  ExpectUiScreenEquals(App().Screen(), "report_page_zoom1.png");
  other->SetSelected(true);
  // The zoom comes before the scroll positions. At zoom 1 the sheet with its margins is 125 pixels
  // wide and fits the page; at zoom 2 it is 230 x 318, which gives both bars room to move.
  page->SetScale(2.0);
  page->HorzScrollBar()->SetPosition(40);
  page->VertScrollBar()->SetPosition(60);
  Run();
  ExpectUiScreenEquals(App().Screen(), "report_page_zoom2.png");
}

}  // namespace
}  // namespace kr::test::reports
