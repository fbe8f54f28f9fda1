// The splitter and the progress bar on the headless back end: the splitter's position against
// its neighbours' hints (the stored number), its look and visibility in a layout, live and
// outline drags with synthetic mouse input and their limits; the progress bar's text kinds, bar
// rectangle, vertical form and painting.
#include "ui/extctrls/splitter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "foundation/base/errors.h"
#include "platform/gui/input.h"
#include "support/text_print.h"
#include "ui/controls/panel_fixture.h"
#include "ui/skins/standard_skin.h"

namespace kr::test::splitter {
namespace {

using panel_model::TRecordingSkin;
using panel_model::ToolCalls;
using plat::TColor;
using plat::TPoint;
using plat::TRect;
using plat::TSize;

constexpr TColor kWhite = 0xFFFFFF;
constexpr TColor kBlack = 0x000000;
constexpr TColor kBar = 0xE06828;

// A 400 x 200 screen (room for the neighbours of the drags) with the recording skin, whose
// tools paint plain colours, and a host panel filling it.
class SplitterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::UseTestFont(true);
    auto backend = std::make_unique<plat::THeadlessBackend>(TSize{400, 200});
    auto clock = std::make_unique<plat::TManualClock>(1000);
    Backend = backend.get();
    Clock = clock.get();
    plat::Application().Initialize(std::move(backend), std::move(clock));
    ToolCalls().clear();
    FormerSkin = SkinManager().GetCurrentName();
    SkinManager().SetSkin(std::make_unique<TRecordingSkin>());
    Top = std::make_unique<plat::TWinControl>();
    Top->SetBounds(0, 0, 400, 200);
    Top->ShowOnScreen();
    NewHost();
  }
  void TearDown() override {
    Host.reset();
    Top.reset();
    SetOutlineDrag(false);
    if (!FormerSkin.empty()) SkinManager().SelectSkin(FormerSkin);
    plat::Application().Finalize();
    plat::UseTestFont(false);
  }

  void Run() { plat::Application().ProcessMessages(); }
  // A fresh white host panel filling the screen's window (layouts place items only inside a
  // host that has a parent).
  void NewHost() {
    Host.reset(new TKRCustomPanel());
    Host->SetParent(Top.get());
    Host->SetBounds(0, 0, 400, 200);
    Host->SetColor(kWhite);
  }
  TColor Pixel(TPoint p) { return plat::Application().Screen().Pixel(p.X, p.Y); }

  // The host's layout (margin and spacing 0) with, in order, a panel `before` wide or high, a
  // skinned splitter and a panel `after` wide or high, in a host just as large.
  void MakeRow(std::uint8_t orientation, std::int32_t before = 200, std::int32_t after = 100) {
    Horz = orientation == loHorizontal;
    const std::int32_t length = before + 6 + after;
    Host->SetBounds(0, 0, Horz ? length : 100, Horz ? 100 : length);
    Row = TKRLayout::CreateFor(Host.get(), false, orientation);
    Row->SetMargin(0);
    Row->SetSpacing(0);
    Before = AddItem(Horz ? TSize{before, 100} : TSize{100, before});
    Spacer = new TKRSpacer();
    Spacer->SetParent(Host.get());
    Spacer->SetSkinned(true);
    Spacer->SetLayout(Row);
    After = AddItem(Horz ? TSize{after, 100} : TSize{100, after});
    Run();
  }
  TKRCustomPanel* AddItem(TSize size, TKRLayout* layout = nullptr) {
    auto* panel = new TKRCustomPanel();
    panel->SetParent(Host.get());
    panel->SetBounds(0, 0, size.cx, size.cy);
    panel->SetLayout(layout ? layout : Row);
    return panel;
  }
  // A horizontal row whose splitter is pressed and moved 30 to the right with outline drags on.
  void BeginOutlineDragOnARow() {
    SetOutlineDrag(true);
    MakeRow(loHorizontal);
    Backend->MouseDown(OnSpacer());
    Backend->MouseMove(OnSpacer(30));
    Run();
  }
  std::int32_t Main(const TRect& r) const { return Horz ? r.Width() : r.Height(); }
  std::int32_t MainHint(TObject* item) const {
    const TKRLayout::TItem& it = Row->GetItem(Row->IndexOf(item));
    return Horz ? it.HintWidth : it.HintHeight;
  }
  void SetHints(std::int32_t before, std::int32_t after) {
    for (auto [item, hint] : {std::pair{Before, before}, std::pair{After, after}}) {
      TKRLayout::TItem& it = Row->GetItem(Row->IndexOf(item));
      (Horz ? it.HintWidth : it.HintHeight) = hint;
    }
    Row->Realign();
  }
  // A screen point on the splitter's middle, moved by d along the axis.
  TPoint OnSpacer(std::int32_t d = 0) const {
    const TRect r = Spacer->GetScreenRect();
    const TPoint mid{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
    return Horz ? TPoint{mid.X + d, mid.Y} : TPoint{mid.X, mid.Y + d};
  }

  plat::THeadlessBackend* Backend = nullptr;
  plat::TManualClock* Clock = nullptr;
  std::string FormerSkin;
  std::unique_ptr<plat::TWinControl> Top;
  std::unique_ptr<TKRCustomPanel> Host;
  TKRLayout* Row = nullptr;
  TKRCustomPanel* Before = nullptr;
  TKRCustomPanel* After = nullptr;
  TKRSpacer* Spacer = nullptr;
  bool Horz = true;
};

// --- Position ---

TEST_F(SplitterTest, PositionIsTheShareOfTheItemBeforeInHundredthsOfAPercent) {
  struct Case {
    std::uint8_t Orientation;
    std::int32_t Before, After, Position;
  };
  const Case cases[] = {
      {loHorizontal, 100, 300, 2500}, {loVertical, 100, 300, 2500},
      {loHorizontal, 1, 2, 3333},     {loHorizontal, 2, 1, 6667},
      {loHorizontal, 0, 50, 0},       {loHorizontal, 50, 0, 10000},
      {loHorizontal, 0, 0, 5000},  // no share: the middle, not a floating-point error
      {loVertical, 0, 0, 5000},
  };
  for (const Case& c : cases) {
    NewHost();
    MakeRow(c.Orientation);
    SetHints(c.Before, c.After);
    EXPECT_EQ(Spacer->GetPosition(), c.Position) << c.Before << " " << c.After;
  }
}

TEST_F(SplitterTest, SetPositionGivesBothNeighboursTheirShareAndTheLayoutFollows) {
  MakeRow(loHorizontal, 100, 300);
  Spacer->SetPosition(2500);
  EXPECT_EQ(MainHint(Before), 2500);
  EXPECT_EQ(MainHint(After), 7500);
  EXPECT_EQ(Row->GetItem(0).HintHeight, 100);  // the cross axis stays
  EXPECT_EQ(Spacer->GetPosition(), 2500);
  Spacer->SetPercent(60);
  EXPECT_EQ(MainHint(Before), 6000);
  EXPECT_EQ(MainHint(After), 4000);
  EXPECT_EQ(Before->Width(), 240);  // 400 free pixels shared 60 : 40
  EXPECT_EQ(After->Width(), 160);
  EXPECT_EQ(Spacer->BoundsRect(), (TRect{240, 0, 246, 100}));
}

TEST_F(SplitterTest, SavedPositionLoadsIntoAnotherLayoutAsTheSameBorder) {
  // What a stored form writes from one splitter and reads into a new one.
  struct Case {
    std::int32_t Before, After;
    bool SameBorder;  // two empty neighbours have no border to keep: it loads as the middle
  };
  for (const Case c : {Case{230, 70, true}, Case{1, 2, true}, Case{0, 0, false},
                       Case{77, 0, true}}) {
    NewHost();
    MakeRow(loVertical);
    SetHints(c.Before, c.After);
    const std::int32_t saved = Spacer->GetPosition();
    const TRect border = Spacer->BoundsRect();

    NewHost();
    MakeRow(loVertical, 150, 150);
    Spacer->SetPosition(saved);
    EXPECT_EQ(Spacer->GetPosition(), saved) << c.Before << " " << c.After;
    if (c.SameBorder) EXPECT_NEAR(Spacer->Top(), border.Top, 1) << c.Before << " " << c.After;
    else EXPECT_EQ(Spacer->Top(), 150);
  }
}

TEST_F(SplitterTest, OutOfRangeStoredPositionsLeaveNoNegativeHint) {
  MakeRow(loHorizontal);
  Spacer->SetPosition(12000);
  EXPECT_EQ(MainHint(Before), 10000);
  EXPECT_EQ(MainHint(After), 0);
  Spacer->SetPosition(-1);
  EXPECT_EQ(MainHint(Before), 0);
  EXPECT_EQ(MainHint(After), 10000);
  Spacer->SetPercent(std::nan(""));
  EXPECT_EQ(MainHint(After), 10000);
}

TEST_F(SplitterTest, FirstOrLastSplitterHasAFixedPositionAndIgnoresSetPosition) {
  MakeRow(loHorizontal);
  for (int index : {0, 2}) {
    Spacer->SetLayoutIndex(index);
    const TKRLayout::TItem first = Row->GetItem(index == 0 ? 1 : 0);
    const TKRLayout::TItem second = Row->GetItem(index == 0 ? 2 : 1);
    EXPECT_EQ(Spacer->GetPosition(), index == 0 ? 0 : 10000);
    Spacer->SetPosition(2500);
    EXPECT_EQ(Row->GetItem(index == 0 ? 1 : 0).HintWidth, first.HintWidth);
    EXPECT_EQ(Row->GetItem(index == 0 ? 2 : 1).HintWidth, second.HintWidth);
  }
}

TEST_F(SplitterTest, OutsideALayoutThePositionRaisesTheLayoutError) {
  TKRSpacer spacer;
  EXPECT_THROW_MSG(spacer.GetPosition(), EKRException, "Не в лайауте!");
  EXPECT_THROW_MSG(spacer.SetPosition(5000), EKRException, "Не в лайауте!");
  EXPECT_THROW_MSG(spacer.SetPercent(50), EKRException, "Не в лайауте!");
}

// --- Look and visibility ---

TEST_F(SplitterTest, LookFollowsSkinnedAndTheLayoutsAxis) {
  struct Case {
    bool Skinned;
    std::uint8_t Orientation;
    std::uint8_t Skin;
    TFrameStyle Frame;
    std::int32_t Min;
    TSkinBoxSides Sides;
    std::uint8_t HorzPolicy, VertPolicy;
    const char* Cursor;
  };
  const Case cases[] = {
      {true, loHorizontal, skSplitter, fsSolid, 6, fsLeft | fsRight, spMinimum, spStretch, "sizew"},
      {true, loVertical, skSplitter, fsSolid, 6, fsTop | fsBottom, spStretch, spMinimum, "sizeh"},
      {false, loHorizontal, skPanel, fsSunken, 0, fsLeft | fsRight, spMinimum, spStretch, "arrow"},
      {false, loVertical, skPanel, fsSunken, 0, fsTop | fsBottom, spStretch, spMinimum, "arrow"},
  };
  for (const Case& c : cases) {
    NewHost();
    MakeRow(c.Orientation);
    Spacer->SetSkinned(c.Skinned);
    const std::string at = std::to_string(c.Skinned) + " " + std::to_string(c.Orientation);
    EXPECT_EQ(Spacer->SkinType(), c.Skin) << at;
    EXPECT_EQ(Spacer->Frame(), c.Frame) << at;
    EXPECT_EQ(Spacer->FrameWidth(), 0) << at;
    EXPECT_EQ(Spacer->HasOptions(poTrackHover), c.Skinned) << at;
    EXPECT_EQ(Spacer->HasOptions(poFullRepaint), c.Skinned) << at;
    EXPECT_EQ(Spacer->Constraints().MinWidth, c.Min) << at;
    EXPECT_EQ(Spacer->Constraints().MinHeight, c.Min) << at;
    EXPECT_EQ(Spacer->Sides(), c.Sides) << at;
    EXPECT_EQ(Spacer->HorzPolicy(), c.HorzPolicy) << at;
    EXPECT_EQ(Spacer->VertPolicy(), c.VertPolicy) << at;
    EXPECT_EQ(Spacer->KRCursor().Name(), c.Cursor) << at;
    // A skinned splitter is 6 pixels thick along the axis and as long as the layout across.
    const TRect r = Spacer->BoundsRect();
    EXPECT_EQ(Main(r), c.Skinned ? 6 : 0) << at;
    EXPECT_EQ(Horz ? r.Height() : r.Width(), 100) << at;
  }
}

TEST_F(SplitterTest, NewSplitterIsAPlainLine) {
  TKRSpacer spacer;
  EXPECT_FALSE(spacer.Skinned());
  EXPECT_EQ(spacer.SkinType(), skPanel);
  EXPECT_EQ(spacer.Frame(), fsSunken);
  EXPECT_FALSE(spacer.HasOptions(poTrackHover));
}

TEST_F(SplitterTest, SplitterShowsOnlyBetweenVisibleItemsFromTheNextLayoutChange) {
  MakeRow(loHorizontal);
  EXPECT_TRUE(Spacer->Visible());
  After->SetLayoutVisible(false);
  Spacer->SetLayoutIndex(1);  // a layout change: nothing visible after it
  EXPECT_FALSE(Spacer->Visible());
  After->SetLayoutVisible(true);
  EXPECT_FALSE(Spacer->Visible());  // not before the next change
  Spacer->SetLayoutIndex(1);
  EXPECT_TRUE(Spacer->Visible());

  // A hidden nested layout on one side counts as nothing visible; a shown one as visible.
  Spacer->SetLayoutIndex(0);
  EXPECT_FALSE(Spacer->Visible());  // first item
  TKRLayout* nested = Row->AddSubLayout();
  AddItem({20, 20}, nested);
  Row->SetItemIndex(nested, 0);
  EXPECT_TRUE(Spacer->Visible());
  nested->SetVisible(false);
  Row->SetItemIndex(nested, 0);
  EXPECT_FALSE(Spacer->Visible());
}

// --- Dragging ---

// Drags with the outline-drag setting off (live) and on (outline) give the same result.
class SplitterDragTest : public SplitterTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    SplitterTest::SetUp();
    SetOutlineDrag(GetParam());
  }
  void Drag(std::int32_t d) {
    Backend->MouseDown(OnSpacer());
    Backend->MouseMove(OnSpacer(d));
    Backend->MouseUp(OnSpacer(d));
    Run();
    Clock->Advance(1000);  // the next press is no double click
  }
};

TEST_P(SplitterDragTest, DragMovesTheBorderAlongEitherAxis) {
  for (std::uint8_t orientation : {loHorizontal, loVertical}) {
    NewHost();
    MakeRow(orientation, 120, 60);  // 186 pixels: on the screen either way
    Drag(30);
    EXPECT_EQ(MainHint(Before), 150);
    EXPECT_EQ(MainHint(After), 30);
    EXPECT_EQ(Main(Before->BoundsRect()), 150);
    EXPECT_EQ(Main(After->BoundsRect()), 30);
    EXPECT_EQ(Horz ? Spacer->Left() : Spacer->Top(), 150);
    EXPECT_EQ(Spacer->GetPosition(), 8333);
    EXPECT_FALSE(Spacer->Dragging());
    EXPECT_EQ(plat::GetCapture(), nullptr);
    // Back by 50: measured from the new press point.
    Drag(-50);
    EXPECT_EQ(MainHint(Before), 100);
    EXPECT_EQ(MainHint(After), 80);
  }
}

TEST_P(SplitterDragTest, NeighboursKeepTheirPreferredSize) {
  MakeRow(loHorizontal);  // 200 and 100 wide
  Drag(30);
  EXPECT_EQ(MainHint(Before), 230);
  EXPECT_EQ(MainHint(After), 70);
  Drag(-30);
  After->SetConstraints({90, 0, 0, 0});  // preferred width 90 > 70
  Drag(30);
  EXPECT_EQ(MainHint(Before), 230);
  EXPECT_EQ(MainHint(After), 90);
  EXPECT_EQ(After->Width(), 90);
  Before->SetConstraints({50, 0, 0, 0});
  Drag(-500);
  EXPECT_EQ(MainHint(Before), 50);
  EXPECT_EQ(MainHint(After), 90 + 500);
}

TEST_P(SplitterDragTest, NestedLayoutNeighbourIsSizedByItsRectangle) {
  MakeRow(loHorizontal);
  After->SetLayout(nullptr);
  delete After;
  After = nullptr;
  TKRLayout* nested = Row->AddSubLayout();
  AddItem({40, 40}, nested)->SetConstraints({40, 0, 0, 0});  // preferred width 40
  Row->GetItem(2).HintWidth = 100;
  Row->Realign();
  ASSERT_EQ(nested->GetWidth(), 100);
  Drag(80);
  EXPECT_EQ(Row->GetItem(0).HintWidth, 280);
  EXPECT_EQ(Row->GetItem(2).HintWidth, 40);
}

TEST_P(SplitterDragTest, PlainSplitterOrOtherButtonsDoNotDrag) {
  MakeRow(loHorizontal);
  Backend->MouseDown(OnSpacer(), 1);
  Backend->MouseMove(OnSpacer(30));
  Run();
  EXPECT_FALSE(Spacer->Dragging());
  Backend->MouseUp(OnSpacer(30), 1);
  Run();
  Spacer->SetSkinned(false);
  Spacer->SetBounds(Spacer->Left(), 0, 6, 100);  // something to press on
  Drag(30);
  EXPECT_EQ(MainHint(Before), 200);
  EXPECT_EQ(MainHint(After), 100);
  EXPECT_EQ(Spacer->OutlinePanel(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(LiveAndOutline, SplitterDragTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Outline" : "Live"; });

TEST_F(SplitterTest, LiveDragResizesOnEveryMove) {
  MakeRow(loHorizontal);
  Backend->MouseDown(OnSpacer());
  Backend->MouseMove(OnSpacer(10));
  Run();
  EXPECT_TRUE(Spacer->Dragging());
  EXPECT_EQ(Before->Width(), 210);
  EXPECT_EQ(Spacer->OutlinePanel(), nullptr);
  Backend->MouseMove(OnSpacer(10));  // the splitter moved under the mouse: 20 from the press
  Run();
  EXPECT_EQ(Before->Width(), 220);
  Backend->MouseUp(OnSpacer());
  Run();
  EXPECT_EQ(Before->Width(), 220);  // the release itself resizes nothing
}

TEST_F(SplitterTest, OutlineMovesAlongTheAxisAndTheBorderFollowsOnRelease) {
  SetOutlineDrag(true);
  MakeRow(loHorizontal);
  const TRect start = Spacer->BoundsRect();
  Backend->MouseDown(OnSpacer());
  Run();
  TKRPanel* outline = Spacer->OutlinePanel();
  ASSERT_NE(outline, nullptr);
  EXPECT_EQ(outline->Parent(), Host.get());
  EXPECT_EQ(outline->BoundsRect(), start);
  EXPECT_EQ(outline->Frame(), fsRaised);
  EXPECT_EQ(outline->FrameWidth(), 1);
  EXPECT_EQ(Host->Controls(Host->ControlCount() - 1), outline);  // in front
  EXPECT_EQ(outline->Layout(), nullptr);

  Backend->MouseMove({OnSpacer().X + 40, OnSpacer().Y + 25});  // across the axis: ignored
  Run();
  EXPECT_EQ(outline->BoundsRect(), start.Offset(40, 0));
  EXPECT_EQ(Before->Width(), 200);  // nothing moves before the release
  EXPECT_EQ(Spacer->BoundsRect(), start);
  Run();
  // The outline's own width would not make the host's minimum: it does not count at all.
  EXPECT_EQ(Host->GetMinSize().cx, Row->GetPreferredSize().cx);

  // The release point decides, also when no move came to it.
  Backend->MouseUp(OnSpacer(-20));
  Run();
  EXPECT_EQ(Spacer->OutlinePanel(), nullptr);
  EXPECT_EQ(Host->ControlCount(), 3);
  EXPECT_EQ(MainHint(Before), 180);
  EXPECT_EQ(MainHint(After), 120);
}

TEST_F(SplitterTest, LostCaptureEndsTheDragWhereItStands) {
  for (bool outline : {false, true}) {
    NewHost();
    SetOutlineDrag(outline);
    MakeRow(loHorizontal);
    Backend->MouseDown(OnSpacer());
    Backend->MouseMove(OnSpacer(25));
    Run();
    plat::SetCapture(Host.get());  // a popup takes the mouse: the release goes elsewhere
    EXPECT_FALSE(Spacer->Dragging()) << outline;
    EXPECT_EQ(Spacer->OutlinePanel(), nullptr) << outline;
    EXPECT_EQ(MainHint(Before), 225) << outline;
    plat::ReleaseCapture();
    Backend->MouseUp(OnSpacer(60));
    Backend->MouseMove(OnSpacer(60));
    Run();
    EXPECT_EQ(MainHint(Before), 225) << outline;
    Clock->Advance(1000);
  }
}

TEST_F(SplitterTest, SplitterFreedOrMadePlainDuringAnOutlineDragTakesItsOutlineAlong) {
  BeginOutlineDragOnARow();
  ASSERT_NE(Spacer->OutlinePanel(), nullptr);
  Spacer->SetSkinned(false);
  EXPECT_FALSE(Spacer->Dragging());
  EXPECT_EQ(Spacer->OutlinePanel(), nullptr);
  EXPECT_EQ(MainHint(Before), 200);
  Backend->MouseUp(OnSpacer(30));
  Run();
  EXPECT_EQ(MainHint(Before), 200);

  Clock->Advance(1000);
  Spacer->SetSkinned(true);
  Backend->MouseDown(OnSpacer());
  Backend->MouseMove(OnSpacer(30));
  Run();
  ASSERT_NE(Spacer->OutlinePanel(), nullptr);
  const TPoint release = OnSpacer(30);
  delete Spacer;
  Spacer = nullptr;
  EXPECT_EQ(Host->ControlCount(), 2);  // the outline went with it
  Backend->MouseUp(release);
  Run();
  EXPECT_EQ(MainHint(Before), 200);
}

// The outline is a child of the splitter's parent: the parent freed during an outline drag frees
// the outline first (it is in front) and then the splitter, which must not free it again.
TEST_F(SplitterTest, ParentFreedDuringAnOutlineDragFreesTheOutlineOnce) {
  BeginOutlineDragOnARow();
  ASSERT_NE(Spacer->OutlinePanel(), nullptr);
  const TPoint release = OnSpacer(30);
  Host.reset();
  Spacer = nullptr;
  Backend->MouseUp(release);
  Run();
  EXPECT_EQ(Top->ControlCount(), 0);
}

TEST_F(SplitterTest, SkinnedSplitterPaintsWithTheSplitterToolAndHovers) {
  MakeRow(loHorizontal);
  ToolCalls().clear();
  Spacer->Repaint();
  bool painted = false;
  for (const auto& call : ToolCalls()) painted |= call.Kind == skSplitter;
  EXPECT_TRUE(painted);
  Backend->MouseMove(OnSpacer());
  Run();
  EXPECT_TRUE(Spacer->DrawState() & dsHot);
  EXPECT_EQ(Backend->ShownCursor, plat::crSizeWE);
}

// --- Progress bar ---

class ProgressBarTest : public SplitterTest {
 protected:
  // A bar on the host at (10, 10), 100 x 23: the recording skin leaves the whole client as the
  // content rectangle.
  TKRProgressBar* AddBar(std::int32_t width = 100, std::int32_t height = 23) {
    auto* bar = new TKRProgressBar();
    bar->SetParent(Host.get());
    bar->SetBounds(10, 10, width, height);
    Run();
    return bar;
  }
  TColor BarPixel(TKRProgressBar* bar, TPoint p) {
    bar->Repaint();
    const TPoint origin = bar->ClientOrigin();
    return Pixel({origin.X + p.X, origin.Y + p.Y});
  }
};

TEST_F(ProgressBarTest, NewBarHasTheDocumentedLook) {
  TKRProgressBar bar;
  EXPECT_EQ(bar.Position(), 0);
  EXPECT_EQ(bar.Max(), 10);
  EXPECT_EQ(bar.TextKind(), ptkPercent);
  EXPECT_FALSE(bar.Vertical());
  EXPECT_EQ(bar.BarColor(), kBar);
  EXPECT_EQ(bar.Text().Text(), "0 %");
  EXPECT_EQ(bar.SkinType(), skEditor);
  EXPECT_EQ(bar.Frame(), fsSunken);
  EXPECT_EQ(bar.Color(), plat::clWhite);
  EXPECT_TRUE(bar.HasOptions(poFullRepaint));
  EXPECT_TRUE(bar.Font().Style().Contains(plat::fsBold));
  EXPECT_TRUE(bar.DoubleBuffered());
  EXPECT_EQ(bar.Height(), 23);
  EXPECT_EQ(bar.VertPolicy(), spHint);
}

TEST_F(ProgressBarTest, TextByKind) {
  struct Case {
    std::int32_t Max, Position;
    std::uint8_t Kind;
    const char* Text;
  };
  const Case cases[] = {
      {10, 3, ptkPercent, "30 %"},  {10, 3, ptkPosition, "3"},   {10, 3, ptkNone, ""},
      {10, 3, ptkMovingBlock, ""},  {0, 3, ptkPercent, "0 %"},   {0, 3, ptkPosition, "3"},
      {3, 1, ptkPercent, "33 %"},   {3, 2, ptkPercent, "67 %"},  {8, 1, ptkPercent, "12 %"},
      {8, 3, ptkPercent, "38 %"},   {10, 25, ptkPercent, "250 %"}, {10, -4, ptkPosition, "-4"},
  };
  for (const Case& c : cases) {
    TKRProgressBar bar;
    bar.SetTextKind(c.Kind);
    bar.SetMax(c.Max);
    bar.SetPosition(c.Position);
    EXPECT_EQ(bar.Text().Text(), c.Text) << c.Max << " " << c.Position << " " << int{c.Kind};
  }
}

TEST_F(ProgressBarTest, BarRectangleByPositionMaxAndDirection) {
  struct Case {
    bool Vertical;
    std::int32_t Max, Position;
    TRect Bar;  // in a 100 x 23 (or 23 x 100) content rectangle
  };
  const Case cases[] = {
      {false, 10, 3, {0, 0, 30, 23}},    {false, 10, 0, {0, 0, 0, 23}},
      {false, 10, 10, {0, 0, 100, 23}},  {false, 10, 25, {0, 0, 100, 23}},  // never past the edge
      {false, 10, -4, {0, 0, 0, 23}},    {false, 0, 3, {0, 0, 100, 23}},    // no maximum: full
      {false, -5, 3, {0, 0, 100, 23}},   {false, 3, 1, {0, 0, 33, 23}},
      {true, 10, 3, {0, 70, 23, 100}},   {true, 10, 25, {0, 0, 23, 100}},
      {true, 10, -4, {0, 100, 23, 100}}, {true, 0, 3, {0, 0, 23, 100}},
  };
  for (const Case& c : cases) {
    TKRProgressBar* bar = AddBar(100, 23);
    bar->SetTextKind(ptkNone);  // a text would widen a 23-pixel vertical bar
    bar->SetVertical(c.Vertical);
    bar->SetMax(c.Max);
    bar->SetPosition(c.Position);
    EXPECT_EQ(bar->GetBarRect(), c.Bar) << c.Vertical << " " << c.Max << " " << c.Position;
    delete bar;
  }
}

TEST_F(ProgressBarTest, MovingBlockSwingsBackAndForth) {
  TKRProgressBar* bar = AddBar(100, 23);
  bar->SetTextKind(ptkMovingBlock);
  std::vector<std::int32_t> lefts;
  for (std::int32_t position = 0; position <= 32; ++position) {
    bar->SetPosition(position);
    const TRect block = bar->GetBarRect();
    EXPECT_EQ(block.Width(), 20) << position;
    EXPECT_GE(block.Left, 0) << position;
    EXPECT_LE(block.Right, 100) << position;
    EXPECT_EQ(block.Left, static_cast<std::int32_t>((1 - std::cos(position / 5.0)) / 2 * 80));
    lefts.push_back(block.Left);
  }
  // Out to the right edge (5 pi steps), back to the left (10 pi) and out again.
  EXPECT_EQ(lefts[0], 0);
  EXPECT_EQ(lefts[16], 79);
  EXPECT_EQ(lefts[31], 0);
  EXPECT_LT(lefts[8], lefts[12]);
  EXPECT_GT(lefts[20], lefts[24]);
  // Vertical: the whole content, also with kind 3.
  bar->SetVertical(true);
  EXPECT_EQ(bar->GetBarRect(), (TRect{0, 0, 23, 100}));
}

TEST_F(ProgressBarTest, SetVerticalSwapsSizeHintsAndPoliciesInOneRecompute) {
  TKRLayout* column = TKRLayout::CreateFor(Host.get(), false, loVertical);
  TKRProgressBar* bar = AddBar(200, 23);
  bar->SetTextKind(ptkNone);  // a text would widen a 23-pixel bar to its own width
  bar->SetLayout(column);
  column->GetItem(0).HintWidth = 200;
  int realigns = 0;
  column->OnRealign = [&](TKRLayout*) { ++realigns; };
  bar->SetVertical(true);
  EXPECT_EQ(realigns, 1);
  EXPECT_EQ(bar->GetLayoutHint(), (TSize{23, 200}));
  EXPECT_EQ(bar->HorzPolicy(), spHint);
  EXPECT_EQ(bar->VertPolicy(), spStretch);
  EXPECT_EQ(bar->Width(), 23);
  EXPECT_EQ(bar->Height(), 180);  // the column's height less its margins
  bar->SetVertical(true);
  EXPECT_EQ(realigns, 1);  // unchanged: nothing
  bar->SetVertical(false);
  EXPECT_EQ(bar->GetLayoutHint(), (TSize{200, 23}));
  EXPECT_EQ(bar->VertPolicy(), spHint);
  EXPECT_EQ(bar->Height(), 23);

  // Outside a layout only the size and the policies swap, with the text too.
  TKRProgressBar* loose = AddBar(200, 23);
  loose->SetVertical(true);
  EXPECT_EQ(loose->BoundsRect(), plat::Bounds(10, 10, 23, 200));
  EXPECT_EQ(loose->HorzPolicy(), spHint);
}

TEST_F(ProgressBarTest, VerticalBarFillsFromTheBottom) {
  TKRProgressBar* bar = AddBar(150, 23);
  bar->SetTextKind(ptkNone);
  bar->SetVertical(true);
  bar->SetPosition(3);
  ASSERT_EQ(bar->BoundsRect(), plat::Bounds(10, 10, 23, 150));
  // The bar's raised frame is a line of the bar colour at its edge, the inside the bar colour.
  EXPECT_EQ(BarPixel(bar, {11, 149}), kBar);
  EXPECT_EQ(BarPixel(bar, {11, 106}), kBar);   // the bar's top row: 45 pixels high
  EXPECT_EQ(BarPixel(bar, {11, 104}), kWhite);
  EXPECT_EQ(BarPixel(bar, {11, 5}), kWhite);
}

TEST_F(ProgressBarTest, TextReadsBlackOnTheEmptyPartAndWhiteOnTheBar) {
  TKRProgressBar* bar = AddBar(100, 23);
  bar->SetTextKind(ptkPosition);
  bar->SetMax(100);
  bar->SetPosition(50);  // "50", centred: its left digit on the bar, its right one off it
  bar->Repaint();
  const TRect text = bar->TextRect();
  const TPoint origin = bar->ClientOrigin();
  std::vector<int> whiteOnBar(2), blackOffBar(2);
  for (std::int32_t y = 0; y < 23; ++y) {
    for (std::int32_t x = text.Left; x < text.Right; ++x) {
      const TColor c = Pixel({origin.X + x, origin.Y + y});
      if (x < 50) whiteOnBar[0] += c == kWhite;
      if (x < 50) blackOffBar[0] += c == kBlack;
      if (x >= 50) whiteOnBar[1] += c == kWhite;
      if (x >= 50) blackOffBar[1] += c == kBlack;
    }
  }
  EXPECT_GT(whiteOnBar[0], 0);   // the text on the bar
  EXPECT_EQ(blackOffBar[0], 0);
  EXPECT_GT(blackOffBar[1], 0);  // the text off the bar
  // The font itself never changed colour.
  EXPECT_EQ(bar->Font().Color(), kBlack);
  EXPECT_FALSE(bar->Text().UseTextColor);
}

TEST_F(ProgressBarTest, BarIsPaintedByTheItemToolInTheFocusedState) {
  TKRProgressBar* bar = AddBar(100, 23);
  bar->SetTextKind(ptkNone);
  bar->SetBarColor(0x00FF00);
  bar->SetPosition(5);
  ToolCalls().clear();
  bar->Repaint();
  std::vector<panel_model::TToolCall> item;
  for (const auto& call : ToolCalls()) {
    if (call.Kind == skItem) item.push_back(call);
  }
  ASSERT_EQ(item.size(), 2u);
  EXPECT_EQ(item[0].What, "frame");
  EXPECT_EQ(item[0].Rect, (TRect{0, 0, 50, 23}));
  EXPECT_EQ(item[0].Style, fsRaised);
  EXPECT_EQ(item[0].Width, 1);
  EXPECT_EQ(item[0].Sides, fsAllSides);
  EXPECT_EQ(item[0].State, dsFocused);
  EXPECT_EQ(item[0].FrameColor, 0x00FF00u);
  EXPECT_EQ(item[1].What, "background");
  EXPECT_EQ(item[1].Rect, (TRect{1, 1, 49, 22}));
  EXPECT_EQ(item[1].BackColor, 0x00FF00u);
  EXPECT_EQ(BarPixel(bar, {25, 11}), 0x00FF00u);
  EXPECT_EQ(BarPixel(bar, {75, 11}), kWhite);

  // A bar too thin for the frame is only filled.
  bar->SetPosition(0);
  bar->SetMax(100);
  bar->SetPosition(2);  // 2 pixels wide: no inside of a 1-pixel frame
  ToolCalls().clear();
  bar->Repaint();
  item.clear();
  for (const auto& call : ToolCalls()) {
    if (call.Kind == skItem) item.push_back(call);
  }
  ASSERT_EQ(item.size(), 1u);
  EXPECT_EQ(item[0].What, "background");
  EXPECT_EQ(item[0].Rect, (TRect{0, 0, 2, 23}));
}

// Counts its paints, to see that setters repaint at once and only on a change.
class TPaintCountBar : public TKRProgressBar {
 public:
  int Paints = 0;

 protected:
  void Paint() override {
    ++Paints;
    TKRProgressBar::Paint();
  }
};

TEST_F(ProgressBarTest, SettersRepaintAtOnceAndOnlyOnAChange) {
  auto* bar = new TPaintCountBar();
  bar->SetParent(Host.get());
  bar->SetBounds(10, 10, 100, 23);
  Run();
  struct Step {
    const char* Name;
    std::function<void()> Same, Changed;
  };
  const Step steps[] = {
      {"Position", [&] { bar->SetPosition(0); }, [&] { bar->SetPosition(4); }},
      {"Max", [&] { bar->SetMax(10); }, [&] { bar->SetMax(20); }},
      {"TextKind", [&] { bar->SetTextKind(ptkPercent); }, [&] { bar->SetTextKind(ptkPosition); }},
      {"BarColor", [&] { bar->SetBarColor(kBar); }, [&] { bar->SetBarColor(0x123456); }},
  };
  for (const Step& step : steps) {
    const int before = bar->Paints;
    step.Same();
    EXPECT_EQ(bar->Paints, before) << step.Name;
    step.Changed();
    EXPECT_EQ(bar->Paints, before + 1) << step.Name;  // without running the message loop
  }
}

// The real look in the standard skin: a skinned splitter between a panel and a column that holds
// a plain separator and bars of every text kind, and a vertical bar.
TEST_F(SplitterTest, StandardSkinGolden) {
  SkinManager().SetSkin(std::make_unique<TSkinStandart>());
  Host->SetBounds(0, 0, 400, 200);
  Row = TKRLayout::CreateFor(Host.get(), false, loHorizontal);
  Before = AddItem({120, 180});
  Before->SetColor(0xF0E0D0);
  Spacer = new TKRSpacer();
  Spacer->SetParent(Host.get());
  Spacer->SetSkinned(true);
  Spacer->SetLayout(Row);
  TKRLayout* column = TKRLayout::CreateFor(Row, false, loVertical);
  column->SetMargin(0);
  Row->GetItem(2).HintWidth = 200;
  auto addBar = [&](std::uint8_t kind, std::int32_t position) {
    auto* bar = new TKRProgressBar();
    bar->SetParent(Host.get());
    bar->SetTextKind(kind);
    bar->SetPosition(position);
    bar->SetLayout(column);
    return bar;
  };
  addBar(ptkPercent, 3);
  addBar(ptkPosition, 7);
  auto* line = new TKRSpacer();
  line->SetParent(Host.get());
  line->SetLayout(column);
  addBar(ptkMovingBlock, 4);
  addBar(ptkNone, 10);
  TKRProgressBar* vertical = addBar(ptkNone, 6);
  vertical->SetLayout(Row);
  vertical->SetVertical(true);
  Run();
  test::ExpectUiScreenEquals(plat::Application().Screen(), "splitter_progress_standard.png");
}

}  // namespace
}  // namespace kr::test::splitter
