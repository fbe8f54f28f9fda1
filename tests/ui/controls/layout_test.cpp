// The weighted layout on real panels in a window of the headless screen: rows and columns shared
// by weights within the items' limits and policies, half-even rounding and the leftover pixels,
// centring on the cross axis, flows, preferred sizes, nesting, updates, visibility and errors.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "foundation/base/errors.h"
#include "platform/gui/custom_control.h"
#include "support/text_print.h"
#include "ui/controls/edit.h"
#include "ui/controls/layout.h"
#include "ui/controls/panel.h"
#include "ui_fixture.h"

namespace kr::test {
namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// A host whose content rectangle is its client rectangle shrunk by Inset on every side, and
// whose child host may be another panel.
class THostPanel : public TKRCustomPanel {
 public:
  std::int32_t Inset = 0;
  TKRCustomPanel* Inner = nullptr;
  plat::TRect GetContentRect() override { return GetClientRect().Inflate(-Inset, -Inset); }
  TKRCustomPanel* GetChildHost() override { return Inner ? Inner : this; }
};

// An item without a frame whose preferred size is Min and whose maximum size is Max.
class TItemPanel : public TKRCustomPanel {
 public:
  plat::TSize Min;
  plat::TSize Max{kMax, kMax};
  int LayoutChanges = 0;
  plat::TSize GetMinSize() override { return Min; }
  plat::TSize GetMaxSize() override { return Max; }
  plat::TRect GetContentRect() override { return GetClientRect(); }
  void LayoutChanged() override { ++LayoutChanges; }
};

struct TItemSpec {
  plat::TSize Min{5, 10};
  plat::TSize Hint{1, 1};  // the item's hint pair in the layout
  std::uint8_t HorzPolicy = spStretch;
  std::uint8_t VertPolicy = spStretch;
  plat::TSize Max{kMax, kMax};
};

class LayoutTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    Form = std::make_unique<plat::TCustomControl>();
    Form->SetBounds(0, 0, 200, 150);
    Form->ShowOnScreen();
    Host = std::make_unique<THostPanel>();
    Host->SetParent(Form.get());
  }
  void TearDown() override {
    Items.clear();
    Host.reset();
    Form.reset();
    UiTest::TearDown();
  }

  // A layout hosted by the host, which gets the size.
  TKRLayout* MakeLayout(std::uint8_t orientation, std::int32_t width, std::int32_t height) {
    Host->SetBounds(0, 0, width, height);
    return TKRLayout::CreateFor(Host.get(), false, orientation);
  }

  // An item on the host that joins the layout.
  TItemPanel* AddItem(TKRLayout* layout, const TItemSpec& spec = {}) {
    auto item = std::make_unique<TItemPanel>();
    item->Min = spec.Min;
    item->Max = spec.Max;
    item->SetHorzPolicy(spec.HorzPolicy);
    item->SetVertPolicy(spec.VertPolicy);
    item->SetBounds(0, 0, spec.Hint.cx, spec.Hint.cy);
    item->SetParent(Host.get());
    item->SetLayout(layout);
    // A control that becomes showing grows to its preferred size, so the hint it joined with
    // may be larger than the spec's: the hint is set as the spec says.
    item->SetLayoutHint(spec.Hint);
    Items.push_back(std::move(item));
    return Items.back().get();
  }

  std::vector<plat::TRect> Rects() const {
    std::vector<plat::TRect> rects;
    for (const auto& item : Items) rects.push_back(item->BoundsRect());
    return rects;
  }

  std::unique_ptr<plat::TCustomControl> Form;
  std::unique_ptr<THostPanel> Host;
  std::vector<std::unique_ptr<TItemPanel>> Items;
};

std::string Show(const std::vector<plat::TRect>& rects) {
  std::string text;
  for (const auto& r : rects) {
    text += "(" + std::to_string(r.Left) + "," + std::to_string(r.Top) + "," +
            std::to_string(r.Right) + "," + std::to_string(r.Bottom) + ")";
  }
  return text;
}

plat::TRect XRange(std::int32_t left, std::int32_t width) {
  return plat::Bounds(left, 10, width, 40);  // a row 60 high: items fill the cross axis
}

// A row 60 pixels high, margin 10, spacing 10: the items' main-axis share.
struct TRowCase {
  const char* Name;
  std::int32_t Width;
  std::vector<TItemSpec> Specs;
  std::vector<plat::TRect> Expected;
};

TEST_F(LayoutTest, RowSharesTheSpaceByWeightsWithinLimits) {
  TItemSpec w1;
  TItemSpec w2;
  w2.Hint = {2, 1};
  TItemSpec zero;
  zero.Hint = {0, 1};
  TItemSpec min200 = w1;
  min200.Min = {200, 10};
  TItemSpec max50 = w1;
  max50.Max = {50, kMax};
  TItemSpec minimum70;
  minimum70.Min = {70, 10};
  minimum70.HorzPolicy = spMinimum;
  TItemSpec hint90;
  hint90.Hint = {90, 1};
  hint90.HorzPolicy = spHint;
  TItemSpec hint50 = hint90;
  hint50.Hint = {50, 1};
  TItemSpec hint60 = hint90;
  hint60.Hint = {60, 1};
  TItemSpec min40 = w1;
  min40.Min = {40, 10};
  TItemSpec zeroMin30 = zero;
  zeroMin30.Min = {30, 10};

  const std::vector<TRowCase> cases = {
      {"weights 1, 1, 2", 440, {w1, w1, w2}, {XRange(10, 100), XRange(120, 100), XRange(230, 200)}},
      // 50.5 rounds to 50 twice; the leftover pixel goes to the last item.
      {"equal weights in 101 pixels", 131, {w1, w1}, {XRange(10, 50), XRange(70, 51)}},
      {"a third each, one pixel short", 140, {w1, w1, w1},
       {XRange(10, 33), XRange(53, 33), XRange(96, 34)}},
      {"a third each, one pixel over", 141, {w1, w1, w1},
       {XRange(10, 34), XRange(54, 34), XRange(98, 33)}},
      {"a share below the minimum", 440, {min200, w1, w1},
       {XRange(10, 200), XRange(220, 100), XRange(330, 100)}},
      {"a share above the maximum", 440, {max50, w1}, {XRange(10, 50), XRange(70, 360)}},
      {"policy 1 takes the preferred size", 440, {minimum70, w1},
       {XRange(10, 70), XRange(90, 340)}},
      {"policy 2 takes the hint", 440, {hint90, w1}, {XRange(10, 90), XRange(110, 320)}},
      {"fixed items leave the rest empty", 440, {hint50, hint60},
       {XRange(10, 50), XRange(70, 60)}},
      {"fixed sizes above the space overflow", 100, {hint90, min40},
       {XRange(10, 90), XRange(110, 40)}},
      {"a weightless item keeps its minimum", 440, {zeroMin30}, {XRange(10, 30)}},
      {"a weightless item beside a weighted one", 440, {zeroMin30, w1},
       {XRange(10, 30), XRange(50, 380)}},
  };
  for (const TRowCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Items.clear();
    if (TKRLayout* old = Host->OwnLayout()) delete old;
    TKRLayout* layout = MakeLayout(loHorizontal, c.Width, 60);
    for (const TItemSpec& spec : c.Specs) AddItem(layout, spec);
    EXPECT_EQ(Show(Rects()), Show(c.Expected));
  }
}

TEST_F(LayoutTest, CrossAxisFillsUpToTheMaximumAndCentres) {
  // A column: the full available width unless the constraints allow less, then centred with
  // the half difference taken toward zero.
  TKRLayout* column = MakeLayout(loVertical, 200, 300);
  TItemSpec plain;
  TItemPanel* wide = AddItem(column, plain);
  TItemPanel* narrow = AddItem(column, plain);
  narrow->SetConstraints({0, 0, 101, 0});
  column->Realign();
  EXPECT_EQ(wide->BoundsRect(), plat::Bounds(10, 10, 180, 135));
  EXPECT_EQ(narrow->BoundsRect(), plat::Bounds(49, 155, 101, 135));

  // A row: an item whose maximum height is below the row's is centred vertically.
  Items.clear();
  delete column;
  TKRLayout* row = MakeLayout(loHorizontal, 440, 60);
  TItemSpec low;
  low.Max = {kMax, 21};
  TItemPanel* item = AddItem(row, low);
  EXPECT_EQ(item->BoundsRect(), plat::Bounds(10, 19, 420, 21));
}

TEST_F(LayoutTest, HiddenItemsLeaveNoGapAndShowingOnesAreMeasured) {
  TKRLayout* layout = MakeLayout(loHorizontal, 440, 60);
  TItemPanel* first = AddItem(layout);
  TItemPanel* middle = AddItem(layout);
  TItemPanel* last = AddItem(layout);

  middle->SetVisible(false);
  layout->Realign();
  EXPECT_EQ(first->BoundsRect(), XRange(10, 205));
  EXPECT_EQ(last->BoundsRect(), XRange(225, 205));

  // Being shown, it is placed with its gap before it becomes visible.
  middle->SetState(middle->State() | psShowing);
  layout->Realign();
  EXPECT_EQ(Show({first->BoundsRect(), middle->BoundsRect(), last->BoundsRect()}),
            Show({XRange(10, 133), XRange(153, 133), XRange(296, 134)}));

  // An item off its parent is not placed either.
  middle->SetState(middle->State() & ~psShowing);
  last->SetParent(nullptr);
  layout->Realign();
  EXPECT_EQ(first->BoundsRect(), XRange(10, 420));
}

// Hiding or showing a control in its host's layout recomputes the layout at once, whichever way
// the visibility changes.
TEST_F(LayoutTest, HidingAnItemClosesItsGapAtOnce) {
  TKRLayout* layout = MakeLayout(loHorizontal, 440, 60);
  TItemPanel* first = AddItem(layout);
  TItemPanel* middle = AddItem(layout);
  TItemPanel* last = AddItem(layout);
  const auto three = Show({XRange(10, 133), XRange(153, 133), XRange(296, 134)});
  ASSERT_EQ(Show(Rects()), three);

  middle->SetLayoutVisible(false);
  EXPECT_EQ(first->BoundsRect(), XRange(10, 205));
  EXPECT_EQ(last->BoundsRect(), XRange(225, 205));
  middle->SetLayoutVisible(true);
  EXPECT_EQ(Show(Rects()), three);

  middle->SetVisible(false);
  EXPECT_EQ(last->BoundsRect(), XRange(225, 205));
  middle->SetVisible(true);
  EXPECT_EQ(Show(Rects()), three);
}

TEST_F(LayoutTest, LeftoverWalksStopAtTheLimits) {
  // Two items capped at 30 cannot fill the row: the space stays empty.
  TKRLayout* layout = MakeLayout(loHorizontal, 440, 60);
  TItemSpec capped;
  capped.Max = {30, kMax};
  AddItem(layout, capped);
  AddItem(layout, capped);
  EXPECT_EQ(Show(Rects()), Show({XRange(10, 30), XRange(50, 30)}));
}

TEST_F(LayoutTest, HugeRowsStillSettle) {
  // Single precision cannot meet the space exactly here; the solver still ends, and the
  // leftover walks place every pixel.
  TKRLayout* layout = MakeLayout(loHorizontal, 2000000000, 60);
  for (std::int32_t hint : {3, 7, 11}) {
    TItemSpec spec;
    spec.Hint = {hint, 1};
    AddItem(layout, spec);
  }
  const auto rects = Rects();
  EXPECT_EQ(rects[0].Left, 10);
  EXPECT_EQ(rects[1].Left, rects[0].Right + 10);
  EXPECT_EQ(rects[2].Left, rects[1].Right + 10);
  EXPECT_EQ(rects[2].Right, 2000000000 - 10);
  EXPECT_NEAR(static_cast<double>(rects[2].Width()) / rects[1].Width(), 11.0 / 7.0, 1e-6);
}

TEST_F(LayoutTest, ReverseOrderPutsTheFirstItemAtTheFarEnd) {
  struct TCase {
    std::uint8_t Orientation;
    std::int32_t Width, Height;
    plat::TRect First, Second;
  };
  const TCase cases[] = {
      {loHorizontal, 430, 60, plat::Bounds(320, 10, 100, 40), plat::Bounds(10, 10, 300, 40)},
      {loVertical, 60, 430, plat::Bounds(10, 320, 40, 100), plat::Bounds(10, 10, 40, 300)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Orientation);
    Items.clear();
    if (TKRLayout* old = Host->OwnLayout()) delete old;
    TKRLayout* layout = MakeLayout(c.Orientation, c.Width, c.Height);
    layout->ReverseOrder = true;
    TItemSpec one;
    TItemSpec three;
    three.Hint = {3, 3};
    TItemPanel* first = AddItem(layout, one);
    TItemPanel* second = AddItem(layout, three);
    EXPECT_EQ(first->BoundsRect(), c.First);
    EXPECT_EQ(second->BoundsRect(), c.Second);
  }
}

TEST_F(LayoutTest, PreferredSizes) {
  TItemSpec a;
  a.Min = {30, 20};
  TItemSpec b;
  b.Min = {40, 25};
  TItemSpec hinted;
  hinted.Min = {5, 5};
  hinted.Hint = {50, 12};
  hinted.HorzPolicy = spHint;
  hinted.VertPolicy = spHint;
  struct TCase {
    const char* Name;
    std::uint8_t Orientation;
    std::int32_t Margin;
    std::vector<TItemSpec> Specs;
    bool HideSecond;
    plat::TSize Expected;
  };
  const std::vector<TCase> cases = {
      {"empty row", loHorizontal, 10, {}, false, {20, 20}},
      {"empty column", loVertical, 10, {}, false, {20, 20}},
      {"empty row, margin 7", loHorizontal, 7, {}, false, {14, 14}},
      {"empty flow", loFlow, 10, {}, false, {20, 20}},
      {"orientation 0", loNone, 10, {a, b}, false, {0, 0}},
      {"row", loHorizontal, 10, {a, b}, false, {100, 45}},
      {"column", loVertical, 10, {a, b}, false, {60, 75}},
      {"a hint-sized item counts its hint", loHorizontal, 10, {hinted, a}, false, {110, 40}},
      {"a hidden item does not count", loHorizontal, 10, {a, b}, true, {50, 40}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Items.clear();
    TKRLayout layout;
    layout.SetOrientation(c.Orientation);
    layout.SetMargin(c.Margin);
    for (const TItemSpec& spec : c.Specs) AddItem(&layout, spec);
    if (c.HideSecond) Items[1]->SetVisible(false);
    EXPECT_EQ(layout.GetPreferredSize(), c.Expected);
    Items.clear();
  }
}

TEST_F(LayoutTest, FlowWrapsRowsAndCentresInTheRowHeight) {
  TKRLayout* flow = MakeLayout(loFlow, 340, 200);
  TItemSpec box;
  box.Min = {100, 30};
  TItemSpec low;
  low.Min = {100, 20};
  for (const TItemSpec& spec : {box, low, box, box, box}) AddItem(flow, spec);
  EXPECT_EQ(Show(Rects()), Show({plat::Bounds(10, 10, 100, 30), plat::Bounds(120, 15, 100, 20),
                                 plat::Bounds(230, 10, 100, 30), plat::Bounds(10, 50, 100, 30),
                                 plat::Bounds(120, 50, 100, 30)}));
  EXPECT_EQ(flow->GetPreferredSize(), (plat::TSize{120, 90}));

  // An item wider than the row starts a row after an empty one, one spacing lower.
  Items.clear();
  TItemSpec wide;
  wide.Min = {400, 30};
  AddItem(flow, wide);
  EXPECT_EQ(Items[0]->BoundsRect(), plat::Bounds(10, 20, 400, 30));
  EXPECT_EQ(flow->GetPreferredSize(), (plat::TSize{420, 60}));
}

TEST_F(LayoutTest, NestedFlowStartsAtItsOwnBounds) {
  TKRLayout* column = MakeLayout(loVertical, 340, 300);
  TItemSpec top;
  top.Hint = {1, 50};
  top.VertPolicy = spHint;
  TItemPanel* header = AddItem(column, top);
  TKRLayout* flow = TKRLayout::CreateFor(column, false, loFlow);
  flow->SetMargin(0);
  TItemSpec box;
  box.Min = {100, 30};
  for (int i = 0; i < 4; ++i) AddItem(flow, box);
  EXPECT_EQ(header->BoundsRect(), plat::Bounds(10, 10, 320, 50));
  EXPECT_EQ(flow->Bounds(), plat::Bounds(10, 70, 320, 220));
  EXPECT_EQ(Show({Items[1]->BoundsRect(), Items[2]->BoundsRect(), Items[3]->BoundsRect(),
                  Items[4]->BoundsRect()}),
            Show({plat::Bounds(10, 70, 100, 30), plat::Bounds(120, 70, 100, 30),
                  plat::Bounds(230, 70, 100, 30), plat::Bounds(10, 110, 100, 30)}));
}

TEST_F(LayoutTest, NestedLayoutsTakeTheirShareAndHints) {
  TKRLayout* row = MakeLayout(loHorizontal, 440, 60);
  TKRLayout* left = row->AddSubLayout();
  TKRLayout* right = row->AddSubLayout();
  EXPECT_EQ(left->Parent(), row);
  EXPECT_EQ(left->Orientation(), loHorizontal);
  EXPECT_EQ(left->Margin(), 0);
  TItemPanel* a = AddItem(left);
  TItemPanel* b = AddItem(left);
  EXPECT_EQ(right->Bounds(), plat::Bounds(225, 10, 205, 40));
  // 97.5 rounds to 98 twice; the last item gives the extra pixel back.
  EXPECT_EQ(a->BoundsRect(), plat::Bounds(10, 10, 98, 40));
  EXPECT_EQ(b->BoundsRect(), plat::Bounds(118, 10, 97, 40));

  // Inside a parent, a width is the hint there; the parent takes it at its next recompute.
  left->SetWidth(150);
  EXPECT_EQ(row->GetItem(0).HintWidth, 150);
  EXPECT_EQ(left->Bounds(), plat::Bounds(10, 10, 205, 40));
  row->Realign();
  // 307.5 and 102.5 round to even.
  EXPECT_EQ(left->Bounds(), plat::Bounds(10, 10, 308, 40));
  EXPECT_EQ(right->Bounds(), plat::Bounds(328, 10, 102, 40));

  // Out of any parent, width and height move the far edges and never read below 0.
  TKRLayout loose;
  loose.SetWidth(80);
  loose.SetHeight(30);
  EXPECT_EQ(loose.Bounds(), (plat::TRect{0, 0, 80, 30}));
  loose.SetBounds({10, 10, 5, 5});
  EXPECT_EQ(loose.GetWidth(), 0);
  EXPECT_EQ(loose.GetHeight(), 0);
}

TEST_F(LayoutTest, HostContentRectIsTheLayoutsBounds) {
  Host->Inset = 5;
  TKRLayout* layout = MakeLayout(loHorizontal, 440, 60);
  TItemPanel* item = AddItem(layout);
  EXPECT_EQ(layout->Bounds(), (plat::TRect{5, 5, 435, 55}));
  EXPECT_EQ(item->BoundsRect(), (plat::TRect{15, 15, 425, 45}));
  EXPECT_EQ(layout->GetHostControl(), Host.get());
}

TEST_F(LayoutTest, NothingMovesWithoutRoom) {
  // A host off the screen has no window: the layout waits.
  auto lonely = std::make_unique<THostPanel>();
  lonely->SetBounds(0, 0, 440, 60);
  TKRLayout* layout = TKRLayout::CreateFor(lonely.get(), false, loHorizontal);
  int realigns = 0;
  layout->OnRealign = [&](TKRLayout*) { ++realigns; };
  auto item = std::make_unique<TItemPanel>();
  item->SetBounds(3, 4, 5, 6);
  item->SetParent(lonely.get());
  item->SetLayout(layout);
  EXPECT_EQ(item->BoundsRect(), plat::Bounds(3, 4, 5, 6));
  EXPECT_EQ(realigns, 0);

  lonely->SetParent(Form.get());
  layout->Realign();
  EXPECT_EQ(item->BoundsRect(), XRange(10, 420));
  EXPECT_GE(realigns, 1);
  item.reset();
}

TEST_F(LayoutTest, UpdatesRecomputeOnceAtTheOutermostEnd) {
  TKRLayout* row = MakeLayout(loHorizontal, 440, 60);
  int rowRealigns = 0;
  row->OnRealign = [&](TKRLayout*) { ++rowRealigns; };
  row->BeginUpdate();
  row->BeginUpdate();
  TKRLayout* sub = row->AddSubLayout();
  int subRealigns = 0;
  sub->OnRealign = [&](TKRLayout*) { ++subRealigns; };
  EXPECT_TRUE(sub->IsUpdating());  // it took over its parent's updates
  TItemSpec spec;
  spec.Min = {5, 8};  // at least as large as the joining size: showing does not grow them
  spec.Hint = {7, 8};
  for (int i = 0; i < 2; ++i) AddItem(row, spec);
  TItemPanel* inner = AddItem(sub, spec);
  row->SetMargin(5);
  row->SetSpacing(4);
  row->EndUpdate();
  for (const plat::TRect& r : Rects()) EXPECT_EQ(r, plat::Bounds(0, 0, 7, 8));
  EXPECT_EQ(rowRealigns, 0);
  EXPECT_EQ(subRealigns, 0);
  EXPECT_TRUE(sub->IsUpdating());

  row->EndUpdate();
  EXPECT_FALSE(row->IsUpdating());
  EXPECT_FALSE(sub->IsUpdating());
  EXPECT_EQ(rowRealigns, 1);
  EXPECT_EQ(subRealigns, 1);
  // 422 pixels over the sub layout's weight 50 and the items' 7 and 7.
  EXPECT_EQ(sub->Bounds(), plat::Bounds(5, 5, 330, 50));
  EXPECT_EQ(Items[0]->BoundsRect(), plat::Bounds(339, 5, 46, 50));
  EXPECT_EQ(Items[1]->BoundsRect(), plat::Bounds(389, 5, 46, 50));
  EXPECT_EQ(inner->BoundsRect(), sub->Bounds());

  // An end without a begin changes nothing.
  row->EndUpdate();
  EXPECT_EQ(rowRealigns, 1);

  // Leaving an updating parent gives its updates back.
  row->BeginUpdate();
  TKRLayout* moved = TKRLayout::CreateFor(row, false, loVertical);
  EXPECT_TRUE(moved->IsUpdating());
  moved->SetParent(nullptr);
  EXPECT_FALSE(moved->IsUpdating());
  delete moved;
  row->EndUpdate();
  row->OnRealign = nullptr;
  sub->OnRealign = nullptr;
}

TEST_F(LayoutTest, ItemOrderAndLayoutChangedNotices) {
  TKRLayout* row = MakeLayout(loHorizontal, 440, 60);
  TItemSpec one;
  TItemSpec three;
  three.Hint = {3, 1};
  TItemPanel* a = AddItem(row, one);
  TItemPanel* b = AddItem(row, three);
  EXPECT_EQ(row->IndexOf(b), 1);
  const int aBefore = a->LayoutChanges;
  const int bBefore = b->LayoutChanges;

  row->SetItemIndex(b, 0);
  EXPECT_EQ(row->IndexOf(b), 0);
  EXPECT_EQ(b->BoundsRect(), XRange(10, 308));
  EXPECT_EQ(a->BoundsRect(), XRange(328, 102));
  EXPECT_EQ(a->LayoutChanges, aBefore + 1);
  EXPECT_EQ(b->LayoutChanges, bBefore + 1);

  row->SetItemIndex(b, 99);  // past the end: the last place
  EXPECT_EQ(row->IndexOf(b), 1);

  row->SetOrientation(loVertical);
  EXPECT_EQ(a->LayoutChanges, aBefore + 3);

  // A nested layout moves among its parent's items.
  TKRLayout* sub = row->AddSubLayout();
  sub->SetIndexInParent(0);
  EXPECT_EQ(row->IndexOf(sub), 0);
  EXPECT_EQ(row->IndexOf(Host.get()), -1);
}

TEST_F(LayoutTest, VisibilityOfLayouts) {
  TKRLayout* row = MakeLayout(loHorizontal, 440, 60);
  TItemPanel* a = AddItem(row);
  TKRLayout* sub = row->AddSubLayout();
  TItemPanel* b = AddItem(sub);
  TItemPanel* c = AddItem(sub);
  TItemPanel* d = AddItem(row);
  sub->SetWidth(1);
  row->Realign();
  EXPECT_EQ(d->BoundsRect(), XRange(296, 134));

  // Hiding the nested layout hides its items and closes its gap in the parent.
  sub->SetVisible(false);
  EXPECT_FALSE(b->Visible());
  EXPECT_FALSE(c->Visible());
  EXPECT_FALSE(sub->IsVisible());
  EXPECT_EQ(a->BoundsRect(), XRange(10, 205));
  EXPECT_EQ(d->BoundsRect(), XRange(225, 205));

  sub->SetVisible(true);
  EXPECT_TRUE(b->Visible());
  EXPECT_TRUE(c->Visible());
  EXPECT_EQ(d->BoundsRect(), XRange(296, 134));

  // A layout with items is visible while one of them is.
  b->SetVisible(false);
  EXPECT_TRUE(sub->IsVisible());
  c->SetVisible(false);
  EXPECT_FALSE(sub->IsVisible());

  // An empty layout keeps what was set.
  TKRLayout empty;
  EXPECT_TRUE(empty.IsVisible());
  empty.SetVisible(false);
  EXPECT_FALSE(empty.IsVisible());
  empty.SetVisible(true);
  EXPECT_TRUE(empty.IsVisible());
}

TEST_F(LayoutTest, ParentsAndOwnership) {
  TKRLayout* row = MakeLayout(loHorizontal, 440, 60);
  EXPECT_EQ(Host->OwnLayout(), row);
  EXPECT_EQ(row->Parent(), Host.get());
  TItemPanel* a = AddItem(row);
  TKRLayout* sub = row->AddSubLayout();
  TItemPanel* b = AddItem(sub);
  EXPECT_EQ(a->Layout(), row);

  // Freeing the hosted layout frees the nested one and lets go of every control item.
  delete row;
  EXPECT_EQ(Host->OwnLayout(), nullptr);
  EXPECT_EQ(a->Layout(), nullptr);
  EXPECT_EQ(b->Layout(), nullptr);

  // A layout moves from one host to another.
  auto other = std::make_unique<THostPanel>();
  other->SetParent(Form.get());
  TKRLayout* moving = TKRLayout::CreateFor(Host.get(), false, loVertical);
  moving->SetParent(other.get());
  EXPECT_EQ(Host->OwnLayout(), nullptr);
  EXPECT_EQ(other->OwnLayout(), moving);
  EXPECT_EQ(moving->GetHostControl(), other.get());
  Items.clear();
  other.reset();

  // A panel with an inner child host hosts its layouts there.
  auto outer = std::make_unique<THostPanel>();
  outer->SetParent(Form.get());
  auto inner = std::make_unique<THostPanel>();
  inner->SetParent(outer.get());
  outer->Inner = inner.get();
  TKRLayout* hosted = TKRLayout::CreateFor(outer.get(), false, loHorizontal);
  EXPECT_EQ(hosted->Parent(), inner.get());
  EXPECT_EQ(inner->OwnLayout(), hosted);
  EXPECT_EQ(outer->OwnLayout(), nullptr);
  hosted->SetParent(inner.get());  // the same host: nothing changes
  EXPECT_EQ(inner->OwnLayout(), hosted);
  inner.reset();
  outer.reset();
}

// A control around a layout cannot be its item: the host itself, its parent, or the host of an
// outer layout, joined from either side. The refusal changes nothing.
TEST_F(LayoutTest, AControlAroundTheLayoutIsRefusedAsItsItem) {
  TKRLayout* row = MakeLayout(loHorizontal, 440, 60);
  TKRLayout* sub = row->AddSubLayout();
  TItemPanel* a = AddItem(row);
  struct Case {
    const char* name;
    TKRLayout* layout;
    TKRCustomPanel* control;
    bool fromTheLayout;
  } const cases[] = {
      {"the host, by the layout", row, Host.get(), true},
      {"the host, by itself", row, Host.get(), false},
      {"the host, by a nested layout", sub, Host.get(), true},
      {"a parent of the host", sub, static_cast<TKRCustomPanel*>(nullptr), false},
  };
  auto outer = std::make_unique<THostPanel>();
  outer->SetParent(Form.get());
  Host->SetParent(outer.get());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TKRCustomPanel* control = c.control ? c.control : outer.get();
    TKRLayout* before = control->Layout();
    EXPECT_THROW_MSG(c.fromTheLayout ? c.layout->AddItem(control) : control->SetLayout(c.layout),
                     EKRException, "Компонент содержит этот layout и не может быть его элементом");
    EXPECT_EQ(before, control->Layout());
    EXPECT_LT(c.layout->IndexOf(control), 0);
  }
  EXPECT_EQ(2, row->ItemCount());
  EXPECT_EQ(row, a->Layout());
  Host->SetParent(Form.get());
}

// Items added or removed on the layout side keep the controls' links in step, so a control
// that is freed leaves the layout it was added to and no freed control is placed again.
TEST_F(LayoutTest, ItemsAddedByTheLayoutKeepTheControlsLink) {
  TKRLayout* row = MakeLayout(loHorizontal, 440, 60);
  TKRLayout* other = row->AddSubLayout();
  auto item = std::make_unique<TItemPanel>();
  item->SetParent(Host.get());
  row->AddItem(item.get());
  EXPECT_EQ(item->Layout(), row);
  EXPECT_EQ(row->IndexOf(item.get()), 1);

  // Added to another layout, it leaves the first one.
  other->AddItem(item.get());
  EXPECT_EQ(item->Layout(), other);
  EXPECT_EQ(row->IndexOf(item.get()), -1);
  EXPECT_EQ(other->IndexOf(item.get()), 0);

  other->RemoveItem(item.get());
  EXPECT_EQ(item->Layout(), nullptr);
  EXPECT_EQ(other->ItemCount(), 0);

  row->AddItem(item.get());
  item.reset();
  EXPECT_EQ(row->ItemCount(), 1);  // only the nested layout is left
  EXPECT_EQ(row->IndexOf(other), 0);
  row->Realign();
}

TEST_F(LayoutTest, OrientationNoneKeepsTheItemsWhereTheyAre) {
  TKRLayout* layout = MakeLayout(loNone, 440, 60);
  TItemPanel* item = AddItem(layout);
  item->SetBounds(3, 4, 5, 6);
  layout->Realign();
  EXPECT_EQ(item->BoundsRect(), plat::Bounds(3, 4, 5, 6));
  layout->SetOrientation(loHorizontal);
  EXPECT_EQ(item->BoundsRect(), XRange(10, 420));
  layout->SetOrientation(loNone);
  EXPECT_EQ(item->BoundsRect(), XRange(10, 420));
}

TEST_F(LayoutTest, RealignNoticeComesBeforeTheItemsAreMeasured) {
  TKRLayout* row = MakeLayout(loHorizontal, 440, 60);
  TItemPanel* a = AddItem(row);
  TItemPanel* b = AddItem(row);
  // The notice may still change what the recompute sees.
  row->OnRealign = [&](TKRLayout* sender) {
    EXPECT_EQ(sender, row);
    EXPECT_EQ(sender->Bounds(), (plat::TRect{0, 0, 440, 60}));
    sender->GetItem(1).HintWidth = 3;
  };
  row->Realign();
  row->OnRealign = nullptr;
  EXPECT_EQ(a->BoundsRect(), XRange(10, 102));
  EXPECT_EQ(b->BoundsRect(), XRange(122, 308));
}

// A host sized to its layout (minimum policy) measures the items once for its size and its
// layout: a resize handler that changes the items in between must still see them placed as a
// fresh recompute places them, and an item it frees must not be touched.
TEST_F(LayoutTest, HostSizedToItsLayoutPlacesWhatItsResizeHandlerChanged) {
  struct TCase {
    const char* Name;
    std::function<void(std::vector<std::unique_ptr<TItemPanel>>& items)> Change;
  };
  const TCase cases[] = {
      {"nothing", [](auto&) {}},
      {"an item hidden", [](auto& items) { items[1]->SetVisible(false); }},
      {"an item grown",
       [](auto& items) {
         items[1]->Min = {5, 30};
         items[1]->SetBounds(0, 0, 5, 30);
       }},
      {"an item freed", [](auto& items) { items.erase(items.begin() + 1); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Items.clear();
    Host = std::make_unique<THostPanel>();
    Host->SetParent(Form.get());
    TKRLayout* column = MakeLayout(loVertical, 100, 100);
    for (int i = 0; i < 3; ++i) AddItem(column);
    Host->SetVertPolicy(spMinimum);
    bool changed = false;
    // The host's own sizing to its preferred height resizes it a second time: the handler
    // runs between the measuring and the placing.
    Host->OnResize = [&](plat::TObject*) {
      if (changed || Host->Height() == 999) return;
      changed = true;
      c.Change(Items);
    };
    Host->SetBounds(0, 0, 120, 999);
    EXPECT_TRUE(changed);
    const std::vector<plat::TRect> placed = Rects();
    Host->OnResize = nullptr;
    column->Realign();
    EXPECT_EQ(Show(Rects()), Show(placed));
  }
}

// A new text in one control of a column is that control's measure's concern: it is measured once
// for it, and the column's next recompute keeps what it measured of the others and leaves every
// control where it was.
TEST_F(LayoutTest, ANewContentIsMeasuredInItsControlAlone) {
  // An edit counting its measures.
  class TCountedEdit : public TKREdit {
   public:
    int Measures = 0;
    plat::TSize GetMinSize() override {
      ++Measures;
      return TKREdit::GetMinSize();
    }
  };
  struct TCase {
    const char* Name;
    std::function<void(TCountedEdit& edit)> Change;
  };
  const TCase cases[] = {
      {"a text", [](TCountedEdit& edit) { edit.Text().SetText("Другой текст"); }},
      {"a text set silently", [](TCountedEdit& edit) { edit.SetTextSilently("Третий текст"); }},
  };
  TKRLayout* column = MakeLayout(loVertical, 200, 300);
  std::vector<std::unique_ptr<TCountedEdit>> edits;
  for (int i = 0; i < 6; ++i) {
    auto edit = std::make_unique<TCountedEdit>();
    edit->SetTextSilently("Текст " + std::to_string(i));
    edit->SetParent(Host.get());
    edit->SetLayout(column);
    edits.push_back(std::move(edit));
  }
  column->Realign();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<plat::TRect> before = [&] {
      std::vector<plat::TRect> rects;
      for (const auto& edit : edits) rects.push_back(edit->BoundsRect());
      return rects;
    }();
    for (const auto& edit : edits) edit->Measures = 0;
    c.Change(*edits[2]);
    EXPECT_EQ(1, edits[2]->Measures);
    column->Realign();
    for (std::size_t i = 0; i < edits.size(); ++i) {
      EXPECT_EQ(i == 2 ? 1 : 0, edits[i]->Measures) << "edit " << i;
      EXPECT_EQ(before[i], edits[i]->BoundsRect()) << "edit " << i;
    }
  }
  edits.clear();
}

TEST_F(LayoutTest, Errors) {
  TKRLayout* row = MakeLayout(loHorizontal, 440, 60);
  TItemPanel* a = AddItem(row);
  TKRCustomPanel stranger;
  EXPECT_THROW_MSG(row->SetItemIndex(&stranger, 0), EKRException, "Компонент не зарегистрирован");

  // A host takes one layout; the refused one stays where it was.
  EXPECT_THROW_MSG(TKRLayout::CreateFor(Host.get(), false, loVertical), EKRException,
                   "Layout компоненту уже назначен");
  TKRLayout loose;
  EXPECT_THROW_MSG(loose.SetParent(Host.get()), EKRException, "Layout компоненту уже назначен");
  EXPECT_EQ(loose.Parent(), nullptr);
  EXPECT_EQ(Host->OwnLayout(), row);

  // Only a nested layout has an index in its parent.
  EXPECT_THROW(row->SetIndexInParent(0), plat::Exception);

  // A layout cannot hold itself, and items are controls or layouts.
  TKRLayout* sub = row->AddSubLayout();
  EXPECT_THROW(row->SetParent(sub), EKRException);
  EXPECT_EQ(row->Parent(), Host.get());
  TKRObject notAnItem;
  EXPECT_THROW(row->AddItem(&notAnItem), plat::Exception);
  EXPECT_EQ(row->ItemCount(), 2);
  EXPECT_EQ(a->Layout(), row);
}

}  // namespace
}  // namespace kr::test
