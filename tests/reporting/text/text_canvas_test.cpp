// The designer's canvas of text reports: the geometry of strips, boxes and blocks (an empty strip,
// stacked and side-by-side content, a list collapsed and expanded, the XML block's multiline
// margin), the sheet around the lines, and, by synthetic input on the headless back end, the
// line-feed toggle (a release outside it does nothing) and a drop that reorders control and
// entity.
#include "reporting/text/text_canvas.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gui/test_font.h"
#include "reporting/text/text_list.h"
#include "platform/gui/keys.h"
#include "text_report_fixture.h"
#include "ui/controls/edit.h"
#include "ui/controls/captioned_form.h"

namespace kr {
namespace text_canvas_test {

using test::TEntityPtr;

// Text is measured with the fixed-metric test font.
class TextCanvasGeometryTest : public ::testing::Test {
 protected:
  void SetUp() override { plat::UseTestFont(true); }
  void TearDown() override { plat::UseTestFont(false); }
};

plat::TSize ContentOf(TKRReportItem& item) {
  plat::TSize size;
  item.GetContentSize(size);
  return size;
}

TEST_F(TextCanvasGeometryTest, AnEmptyStripAndTheColoursAndMarginsOfTheBlocks) {
  TRepTextLineCtl strip;
  EXPECT_EQ((plat::TSize{300 + 160, 50 + 20}), ContentOf(strip));
  EXPECT_FALSE(strip.IsVertical());
  EXPECT_EQ(plat::RGB(235, 235, 235), strip.Color());
  EXPECT_EQ(plat::RGB(135, 135, 135), strip.FrameColor());
  EXPECT_EQ(1, strip.FrameWidth());
  EXPECT_EQ(0, strip.StoredProps);
  EXPECT_EQ(0, strip.SizableSides());
  EXPECT_FALSE(strip.ToggleButton()->SkinFrame);
  EXPECT_FALSE(strip.ToggleButton()->SkinFill);
  EXPECT_EQ(plat::RGB(224, 224, 224), strip.ToggleButton()->Color());
  // The toggle: 80 wide against the right edge, as high as the strip up to 80, centred.
  strip.SetBoundsRect({0, 0, 460, 70});
  strip.Relayout();
  EXPECT_EQ((plat::TRect{380, 0, 460, 70}), strip.ToggleButton()->Bounds());
  strip.SetBoundsRect({0, 0, 500, 121});
  strip.RealignItems(nullptr);
  EXPECT_EQ((plat::TRect{420, 20, 500, 100}), strip.ToggleButton()->Bounds());

  TRepTextListCtl list;
  EXPECT_EQ(plat::RGB(200, 255, 200), list.Color());
  EXPECT_EQ(plat::RGB(100, 155, 100), list.FrameColor());
  EXPECT_TEXT_EQ("Список", list.HeaderLabel()->TextContainer()->Text());
  EXPECT_EQ("res>ctl_scroll_down", list.ExpandButton()->ImageContainer()->ImageAddr());
  TRepTextElemCtl box;
  EXPECT_EQ(plat::RGB(192, 192, 192), box.FrameColor());
  EXPECT_EQ(0, box.StoredProps);
}

// A block holding lines stacks them; one holding elements puts them side by side; every child
// takes the full size across the flow.
TEST_F(TextCanvasGeometryTest, LinesStackAndElementsGoSideBySide) {
  TRepTextListCtl stacked;
  auto* first = new TRepTextLineCtl();
  first->SetParentObject(&stacked);
  auto* second = new TRepTextLineCtl();
  second->SetParentObject(&stacked);
  auto* wide = new TRepTextElemCtl();
  wide->SetText("a rather long text, wider than an empty strip is");
  wide->SetParentObject(second);
  second->Relayout();
  stacked.Relayout();
  EXPECT_TRUE(stacked.IsVertical());
  const plat::TSize wideLine = ContentOf(*second);
  EXPECT_GT(wideLine.cx, 460);
  EXPECT_EQ((plat::TRect{10, 50, 10 + wideLine.cx, 120}), first->Bounds());
  EXPECT_EQ((plat::TRect{10, 120, 10 + wideLine.cx, 120 + wideLine.cy}), second->Bounds());
  EXPECT_EQ(wideLine.cx + 20, stacked.Bounds().Width());
  EXPECT_EQ(50 + 70 + wideLine.cy + 10, stacked.Bounds().Height());

  TRepTextListCtl sideBySide;
  auto* a = new TRepTextElemCtl();
  a->SetText("a");
  a->SetParentObject(&sideBySide);
  auto* b = new TRepTextElemCtl();
  b->SetText("bbbbbbbb");
  b->SetParentObject(&sideBySide);
  sideBySide.Relayout();
  EXPECT_FALSE(sideBySide.IsVertical());
  EXPECT_EQ(10, a->Bounds().Left);
  EXPECT_EQ(a->Bounds().Right, b->Bounds().Left);
  EXPECT_EQ(50, b->Bounds().Top);
  EXPECT_EQ(a->Bounds().Height(), b->Bounds().Height());
  EXPECT_EQ(ContentOf(*a).cx, a->Bounds().Width());
}

TEST_F(TextCanvasGeometryTest, ACollapsedListShrinksToItsHeaderAndExpandingBringsTheContentBack) {
  TRepTextListCtl list;
  auto* label = new TRepTextElemCtl();
  label->SetText("content");
  label->SetParentObject(&list);
  list.Relayout();
  const plat::TRect expanded = list.Bounds();
  ASSERT_GT(expanded.Height(), 60);
  list.ExpandButton()->OnClick(list.ExpandButton());
  EXPECT_FALSE(list.Expanded());
  EXPECT_FALSE(label->Properties()->IsVisible());
  EXPECT_EQ("res>ctl_scroll_right", list.ExpandButton()->ImageContainer()->ImageAddr());
  EXPECT_EQ(60, list.Bounds().Height());
  // A child added while collapsed stays hidden.
  auto* later = new TRepTextElemCtl();
  later->SetParentObject(&list);
  EXPECT_FALSE(later->Properties()->IsVisible());
  delete later;
  list.SetExpanded(true);
  EXPECT_TRUE(label->Properties()->IsVisible());
  EXPECT_EQ(expanded, list.Bounds());
  // The header: inset 2, 47 high; the expand button its left square, the caption after it.
  EXPECT_EQ((plat::TRect{2, 2, expanded.Width() - 2, 47}), list.HeaderRect());
  EXPECT_EQ((plat::TRect{2, 2, 47, 47}), list.ExpandButton()->Bounds());
  EXPECT_EQ(47, list.HeaderLabel()->Bounds().Left);
}

TEST_F(TextCanvasGeometryTest, TheXmlBlocksMultilineStateIndentsItsContentBy50) {
  TRepTextXMLContCtl xml;
  bool told = false;
  xml.OnMultilineChanged = [&](bool multiline) { told = multiline; };
  auto* label = new TRepTextElemCtl();
  label->SetText("x");
  label->SetParentObject(&xml);
  xml.Relayout();
  EXPECT_EQ(10, label->Bounds().Left);
  EXPECT_EQ("newline_off", xml.MultilineButton()->ImageContainer()->ImageAddr());
  xml.MultilineButton()->OnClick(xml.MultilineButton());
  EXPECT_TRUE(xml.Multiline());
  EXPECT_TRUE(told);
  EXPECT_EQ(60, label->Bounds().Left);
  EXPECT_EQ("newline", xml.MultilineButton()->ImageContainer()->ImageAddr());
  // The further button sits at the header's right end.
  const plat::TRect header = xml.HeaderRect();
  EXPECT_EQ(header.Right, xml.MultilineButton()->Bounds().Right);
  EXPECT_EQ(header.Height(), xml.MultilineButton()->Bounds().Width());
  xml.SetMultiline(false);
  EXPECT_EQ(10, label->Bounds().Left);
  // The tag is kept apart from its display.
  xml.SetTagText("row");
  EXPECT_EQ("row", xml.TagText());
  EXPECT_EQ("<row>", xml.HeaderLabel()->TextContainer()->Text());
  // A block whose first child is an XML block stacks.
  TRepTextXMLContCtl outer;
  auto* innerXml = new TRepTextXMLContCtl();
  innerXml->SetParentObject(&outer);
  EXPECT_TRUE(outer.IsVertical());
}

// A button is pressed while the left button is held over it and clicks only when released over
// it.
TEST_F(TextCanvasGeometryTest, AButtonPressedAndReleasedOutsideDoesNothing) {
  TRepButton button;
  button.SetBoundsRect({0, 0, 80, 50});
  int clicks = 0;
  button.OnClick = [&](TObject*) { ++clicks; };
  button.MouseDown(plat::TMouseButton::mbLeft, 0, 10, 10);
  EXPECT_TRUE(button.Pressed);
  button.MouseMove(0, 100, 10);
  EXPECT_FALSE(button.Pressed);
  button.MouseMove(0, 20, 20);
  EXPECT_TRUE(button.Pressed);
  button.MouseMove(0, 20, 60);
  button.MouseUp(plat::TMouseButton::mbLeft, 0, 20, 60);
  EXPECT_FALSE(button.Pressed);
  EXPECT_FALSE(button.Tracking);
  EXPECT_EQ(0, clicks);
  button.MouseDown(plat::TMouseButton::mbLeft, 0, 10, 10);
  button.MouseUp(plat::TMouseButton::mbLeft, 0, 79, 49);
  EXPECT_EQ(1, clicks);
  // Without a press, a release is no click.
  button.MouseUp(plat::TMouseButton::mbLeft, 0, 10, 10);
  EXPECT_EQ(1, clicks);
}

// --- On a page in a window ---------------------------------------------------------------------

class TextCanvasTest : public test::TextReportTest {
 protected:
  void SetUp() override {
    TextReportTest::SetUp();
    if (HasFatalFailure()) return;
    Page = NewPage();
    Window = std::make_unique<TKRForm>();
    Window->SetParent(App->GetMainPanel());
    Window->SetBounds(10, 10, 900, 600);
    Window->SetVisible(true);
    Page->Canvas()->SetParent(Window->GetChildHost());
    Page->Canvas()->SetBounds(0, 0, 880, 560);
    Page->Canvas()->SetScale(1.0);
    Run();
  }
  void TearDown() override {
    Page.reset();
    Window.reset();
    TextReportTest::TearDown();
  }
  // The middle of the item on the screen.
  plat::TPoint Centre(TKRReportItem* item) {
    const plat::TRect r = Page->Canvas()->ItemClientRect(item);
    return Page->Canvas()->ClientPanel()->ClientToScreen(
        {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2});
  }
  plat::TPoint LeftOf(TKRReportItem* item, int pixels) {
    const plat::TRect r = Page->Canvas()->ItemClientRect(item);
    return Page->Canvas()->ClientPanel()->ClientToScreen({r.Left - pixels, (r.Top + r.Bottom) / 2});
  }

  TEntityPtr<TRepTextPage> Page;
  std::unique_ptr<TKRForm> Window;
};

TEST_F(TextCanvasTest, TheSheetHoldsTheLinesWithAMarginOf30) {
  TRepTextLineCtl* strip = LineOf(Page.get(), 0)->Control();
  EXPECT_EQ((plat::TRect{30, 30, 490, 100}), strip->Bounds());
  EXPECT_EQ((plat::TSize{460 + 61, 70 + 61}), Page->Canvas()->PageSize());
  EXPECT_EQ((plat::TRect{30, 30, 491, 101}), Page->Canvas()->PrintRect());
  EXPECT_TRUE(Page->Canvas()->DirectSelect);
  // A label in the first line widens the sheet to it; the trailing line takes the full width.
  TRepTextLabel* label = AddLabel(LineOf(Page.get(), 0), "Прайс-лист на сегодня");
  Run();
  const plat::TSize line = ContentOf(*strip);
  EXPECT_EQ(10 + ContentOf(*label->Control()).cx + 150, line.cx);
  EXPECT_EQ((plat::TRect{30, 30, 30 + line.cx, 30 + line.cy}), strip->Bounds());
  TRepTextLineCtl* trailing = LineOf(Page.get(), 1)->Control();
  EXPECT_EQ((plat::TRect{30, 30 + line.cy, 30 + line.cx, 30 + line.cy + 70}), trailing->Bounds());
  EXPECT_EQ((plat::TSize{line.cx + 61, line.cy + 70 + 61}), Page->Canvas()->PageSize());
  EXPECT_EQ(line.cx - 80, trailing->ToggleButton()->Bounds().Left);
}

TEST_F(TextCanvasTest, TheToggleClicksOnlyWhenReleasedOverItBySyntheticInput) {
  TRepTextLine* line = LineOf(Page.get(), 0);
  TRepButton* toggle = line->Control()->ToggleButton();
  Backend->MouseDown(Centre(toggle));
  Run();
  EXPECT_TRUE(toggle->Pressed);
  Backend->MouseMove(LeftOf(toggle, 200));
  Run();
  EXPECT_FALSE(toggle->Pressed);
  Backend->MouseUp(LeftOf(toggle, 200));
  Run();
  EXPECT_TRUE(line->LineFeed()) << "released outside: nothing";
  Backend->Click(Centre(toggle));
  Run();
  EXPECT_FALSE(line->LineFeed());
  EXPECT_EQ("newline_off", toggle->ImageContainer()->ImageAddr());
}

// Dragging an element before the first element of its line makes it the line's first child, as
// an entity and as a control; the page's canvas selects the clicked item itself.
TEST_F(TextCanvasTest, ADropBeforeTheFirstElementMakesItTheFirstChild) {
  TRepTextLine* line = LineOf(Page.get(), 0);
  TRepTextLabel* a = AddLabel(line, "A");
  TRepTextLabel* b = AddLabel(line, "B");
  TRepTextLabel* c = AddLabel(line, "C");
  Run();
  const plat::TPoint from = Centre(c->Control());
  const plat::TPoint to = LeftOf(a->Control(), 5);
  // A click selects C; the page detects the drag from the input that follows the press, so all
  // of it is queued first.
  Backend->Click(from);
  Run();
  ASSERT_TRUE(c->Control()->Selected());
  Backend->MouseDown(from);
  for (int step = 1; step <= 4; ++step) {
    Backend->MouseMove({from.X + (to.X - from.X) * step / 4, from.Y});
  }
  Backend->MouseUp(to);
  Run();
  EXPECT_EQ(c, line->GetChild(0));
  EXPECT_EQ(a, line->GetChild(1));
  EXPECT_EQ(b, line->GetChild(2));
  const std::vector<TKRReportItem*> order = line->Control()->ContentItems();
  ASSERT_EQ(3u, order.size());
  EXPECT_EQ(c->Control(), order[0]);
  EXPECT_EQ(10, c->Control()->Bounds().Left) << "laid out again in its new place";
  EXPECT_EQ(c->Control()->Bounds().Right, a->Control()->Bounds().Left);
  // A click selects the box clicked itself, and the session's selection follows.
  Backend->Click(Centre(b->Control()));
  Run();
  EXPECT_TRUE(b->Control()->Selected());
  EXPECT_FALSE(line->Control()->Selected());
  ASSERT_NE(nullptr, Session()->Selection());
  ASSERT_EQ(1, Session()->Selection()->GetCount());
  EXPECT_EQ(b, Session()->Selection()->GetItem(0));
  // A drop beyond the last element moves nothing.
  c->Control()->SetBoundsInPage({5000, 0, 5100, 10});
  EXPECT_EQ(c, line->GetChild(0));
  EXPECT_EQ(10, c->Control()->Bounds().Left);
}

// Enter on a selected XML block edits its bare tag in place over the header; the accepted text
// becomes the tag and the block tells its entity.
TEST_F(TextCanvasTest, EnterOnAnXmlBlockEditsItsTagInPlace) {
  auto* xml = new TRepTextXMLContCtl();
  xml->SetTagText("row");
  std::string told;
  xml->OnTagEdited = [&](const std::string& tag) { told = tag; };
  xml->SetParentObject(Page->Canvas());
  Page->Canvas()->RealignAll();
  Run();
  Page->Canvas()->SetFocus();
  xml->SetSelected(true);
  Run();
  Press(plat::VK_RETURN, false, false);
  TKRCaptionEditor* editor = CaptionEditor();
  ASSERT_NE(nullptr, editor);
  EXPECT_EQ("row", editor->Text().Text()) << "the tag without its angle brackets";
  EXPECT_EQ(1, editor->FrameWidth());
  Backend->TypeText("item");
  Press(plat::VK_RETURN, false, false);
  EXPECT_EQ(nullptr, CaptionEditor());
  EXPECT_EQ("item", told);
  EXPECT_EQ("item", xml->TagText());
  EXPECT_EQ("<item>", xml->HeaderLabel()->TextContainer()->Text());
  // Enter with Ctrl held does not start it.
  Backend->KeyDown(plat::VK_CONTROL);
  Backend->Key(plat::VK_RETURN);
  Backend->KeyUp(plat::VK_CONTROL);
  Run();
  EXPECT_EQ(nullptr, CaptionEditor());
  delete xml;
}

}  // namespace text_canvas_test
}  // namespace kr
