// The rows of the Gantt control: stacks of one to four bands, explicit and thinner-than-a-pixel
// ranges, label rectangles, hit zones of narrow bands masked by the allowed moves, a graph on
// top taking the mouse, and elements at fixed positions.
#include <gtest/gtest.h>

#include <vector>

#include "charts_fixture.h"

namespace kr::test {
namespace {

class GanttRowsTest : public ChartsTest {
 protected:
  void SetUp() override {
    ChartsTest::SetUp();
    Control = MakeControl();
    Panel = Control->Panel();
    Panel->SetStartDate(Day(2007, 6, 1));
    Panel->SetEndDate(Day(2007, 6, 21));
    Row = new TKRGanttTreeItem(Control->Tree(), "Строка");
    Run();
    Panel->EnsureScales();
  }
  TKRGanttBand* AddBand(int index, TDateTime start, TDateTime end) {
    auto* band = new TKRGanttBand(Row);
    band->StartDate = start;
    band->EndDate = end;
    Row->PutElement(index, band);
    return band;
  }
  plat::TRect RectOf(TKRGanttItemElemCustom* element) {
    plat::TRect r;
    element->GetRect(r);
    return r;
  }

  TKRGanttTreeCtrl* Control = nullptr;
  TKRGanttPanel* Panel = nullptr;
  TKRGanttTreeItem* Row = nullptr;
};

TEST_F(GanttRowsTest, AutomaticStacksCentreEqualBarsTwoPixelsApart) {
  ASSERT_EQ(Row->RowHeight(), 24);
  // Row height 24: bar heights Trunc(24 / n * 0.75), tops from the centred stack.
  const std::vector<std::vector<std::int32_t>> tops = {{3}, {2, 13}, {1, 9, 17}, {1, 7, 13, 19}};
  const std::int32_t heights[] = {18, 9, 6, 4};
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    for (int i = Row->ElementCount() - 1; i >= 0; --i) delete Row->GetElement(i);
    Row->Elements().Clear();
    for (int i = 0; i < n; ++i) AddBand(i, Day(2007, 6, 2), Day(2007, 6, 4));
    for (int i = 0; i < n; ++i) {
      const plat::TRect r = RectOf(Row->GetElement(i));
      EXPECT_EQ(r.Top, tops[n - 1][i]);
      EXPECT_EQ(r.Height(), heights[n - 1]);
    }
  }
}

TEST_F(GanttRowsTest, HorizontalPlaceAndExplicitAndThinRanges) {
  const double ppd = Panel->LowerScale()->PixelsPerDay;
  TKRGanttBand* band = AddBand(0, Day(2007, 6, 2), Day(2007, 6, 4) + 0.5);
  plat::TRect r = RectOf(band);
  EXPECT_EQ(r.Left, static_cast<std::int32_t>(ppd));
  EXPECT_EQ(r.Right, static_cast<std::int32_t>(3.5 * ppd));
  band->SetVertRange(10, 50);
  r = RectOf(band);
  EXPECT_EQ(r.Top, 2);  // Trunc(2.4)
  EXPECT_EQ(r.Bottom, 12);
  // A range thinner than a pixel keeps one pixel of height; a band of no length has no width.
  band->SetVertRange(50, 51);
  r = RectOf(band);
  EXPECT_EQ(r.Top, 12);
  EXPECT_EQ(r.Bottom, 13);
  band->SetVertRange(50, 50);
  EXPECT_EQ(RectOf(band).Bottom, 13);
  band->SetEndDate(band->StartDate);
  EXPECT_EQ(RectOf(band).Width(), 0);
  // In client coordinates the row's rectangle moves it.
  Row->SetGanttRowRect({-30, 100, 500, 124});
  EXPECT_EQ(band->GetPanelRect().Top, 112);
  EXPECT_EQ(band->GetPanelRect().Left, static_cast<std::int32_t>(ppd) - 30);
}

TEST_F(GanttRowsTest, LabelRectanglesBesideOrInsideTheBand) {
  TKRGanttBand* band = AddBand(0, Day(2007, 6, 5), Day(2007, 6, 8));
  plat::TCanvas& canvas = Panel->ClientPanel()->Canvas();
  const std::int32_t cell = plat::TestFontCellWidth(band->Label().Font()->Height());
  const std::int32_t height = plat::TestFontCellHeight(band->Label().Font()->Height());
  const plat::TRect bar{100, 10, 160, 30};
  struct TCase {
    std::uint8_t Place;
    const char* Text;
    plat::TRect Want;
  };
  const std::int32_t w = 3 * cell + 4;  // the text and the default margins of 2 and 2
  const std::int32_t top = 10 + (20 - height) / 2;
  const TCase cases[] = {
      {0, "abc", {100 - w, top, 100, top + height}},
      {1, "abc", {160, top, 160 + w, top + height}},
      {2, "abc", bar},
      {1, "", {160, top, 164, top + height}},  // an empty text: the height of "A"
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Place);
    band->Label().SetText(c.Text);
    band->SetLabelPlace(c.Place);
    EXPECT_EQ(band->GetLabelRect(canvas, bar), c.Want);
  }
  // The full rectangle holds the bar and the label.
  band->Label().SetText("abc");
  band->SetLabelPlace(1);
  plat::TRect full;
  band->GetFullRect(canvas, full);
  const plat::TRect panelRect = band->GetPanelRect();
  EXPECT_EQ(full.Left, panelRect.Left);
  EXPECT_EQ(full.Right, panelRect.Right + w);
}

TEST_F(GanttRowsTest, HitZonesOfNarrowBandsMaskedByTheAllowedMoves) {
  const double ppd = Panel->LowerScale()->PixelsPerDay;
  TKRGanttBand* wide = AddBand(0, Day(2007, 6, 2), Day(2007, 6, 12));
  const std::int32_t width = RectOf(wide).Width();
  ASSERT_GT(width, 40);
  struct TCase {
    std::uint8_t Allowed;
    int X;
    std::uint8_t Zone;
  };
  const TCase wideCases[] = {
      {3, 0, 1}, {3, 9, 1}, {3, 10, 3}, {3, width - 10, 3}, {3, width - 9, 2},
      {2, 5, 0}, {2, 20, 2}, {1, 20, 1}, {1, width - 2, 0}, {0, 20, 0},
  };
  for (const TCase& c : wideCases) {
    SCOPED_TRACE(testing::Message() << "allowed " << int(c.Allowed) << " x " << c.X);
    wide->AllowedMoves = c.Allowed;
    EXPECT_EQ(wide->HitZone(c.X), c.Zone);
  }
  // Narrower than 20 pixels: a press within 10 pixels of the left edge is always the left edge.
  TKRGanttBand* narrow = AddBand(1, Day(2007, 6, 2), Day(2007, 6, 2) + 15.0 / ppd);
  ASSERT_LT(RectOf(narrow).Width(), 20);
  narrow->AllowedMoves = 3;
  for (int x = 0; x < 10; ++x) EXPECT_EQ(narrow->HitZone(x), 1) << x;
  EXPECT_EQ(narrow->HitZone(RectOf(narrow).Width() - 1), 2);
}

TEST_F(GanttRowsTest, LaterElementsLieOnTopAndAGraphTakesTheMouse) {
  TKRGanttBand* first = AddBand(0, Day(2007, 6, 2), Day(2007, 6, 10));
  first->SetVertRange(0, 100);
  TKRGanttBand* second = AddBand(1, Day(2007, 6, 4), Day(2007, 6, 6));
  second->SetVertRange(0, 100);
  const plat::TPoint inBoth{RectOf(second).Left + 2, 5};
  EXPECT_EQ(Row->ElementAt(inBoth), second);
  second->MouseTransparent = true;
  EXPECT_EQ(Row->ElementAt(inBoth), first);
  auto* graph = new TKRGanttGraphic(Row);
  Row->PutElement(2, graph);
  EXPECT_EQ(Row->ElementAt(inBoth), graph);
  // The graph spans the whole range and the whole row.
  const plat::TRect r = RectOf(graph);
  EXPECT_EQ(r, (plat::TRect{0, 0, Panel->LowerScale()->GetWidth(), 24}));
  // Nothing outside every element; the captured element wins anywhere.
  EXPECT_EQ(Row->ElementAt({-5, 5}), nullptr);
  first->Capture();
  EXPECT_EQ(Row->ElementAt({-5, 5}), first);
  EXPECT_EQ(Panel->CapturedItem, Row);
  first->Release();
  first->Release();  // never below 0
  EXPECT_EQ(first->CaptureCount, 0);
  EXPECT_EQ(Panel->CapturedItem, nullptr);
}

TEST_F(GanttRowsTest, ElementsAtFixedPositions) {
  EXPECT_EQ(Row->GetElement(0), nullptr);
  auto* band = new TKRGanttBand(Row);
  Row->PutElement(3, band);
  EXPECT_EQ(Row->ElementCount(), 4);
  EXPECT_EQ(band->Index, 3);
  EXPECT_EQ(Row->GetElement(1), nullptr);
  EXPECT_EQ(Row->GetElement(4), nullptr);
  // Another element at the same position replaces (and frees) the first.
  auto* graph = new TKRGanttGraphic(Row);
  Row->PutElement(3, graph);
  EXPECT_EQ(Row->GetElement(3), graph);
  EXPECT_EQ(Row->ElementCount(), 4);
  // A graph's dates are those of its first and last points.
  EXPECT_EQ(graph->GetStartDate(), 0);
  graph->Curve()->Points().Add({Day(2007, 6, 3), 5});
  graph->Curve()->Points().Add({Day(2007, 6, 9), 0});
  EXPECT_EQ(graph->GetStartDate(), Day(2007, 6, 3));
  EXPECT_EQ(graph->GetEndDate(), Day(2007, 6, 9));
  plat::TRect full{1, 1, 2, 2};
  graph->GetFullRect(Panel->ClientPanel()->Canvas(), full);
  EXPECT_TRUE(full.IsEmpty());
}

}  // namespace
}  // namespace kr::test
