// The input half of the panel base on the headless back end: clicks and double clicks, dropped
// releases, blocked controls, hover, edge hit tests and cursors, interactive resizing (live, as
// an outline, in a layout), design-time selection with the rubber band, tab-order navigation,
// keys, the drag-and-drop answers and handlers that free their own control.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/gui/input.h"
#include "platform/gui/keys.h"
#include "ui/controls/panel.h"
#include "ui/ui_fixture.h"

namespace kr {
namespace {

using plat::TPoint;
using plat::TRect;

// A panel that counts its clicks and double clicks and can stand for a radio-group button. It
// paints nothing, so the screen shows only the XOR outlines drawn over it.
class TProbePanel : public TKRCustomPanel {
 public:
  explicit TProbePanel(plat::TWinControl* parent, const TRect& bounds,
                       TPanelOptions options = 0) {
    SetParent(parent);
    SetBoundsRect(bounds);
    SetOptions(options);
  }
  void DoClick(const TKRClickRec& click) override {
    ++Clicks;
    TKRCustomPanel::DoClick(click);
  }
  void DoDblClick(const TKRClickRec& click) override {
    ++DblClicks;
    TKRCustomPanel::DoDblClick(click);
  }
  void DoShortCut(std::uint16_t& key, plat::TShiftState shift) override {
    ShortCuts.push_back(key);
    if (key == TakesKey) key = 0;
  }
  bool IsRadioButton() const override { return RadioButton; }
  void Paint() override {}
  void SetRadioMember(bool member) override { RadioMember = member; }

  int Clicks = 0;
  int DblClicks = 0;
  std::vector<std::uint16_t> ShortCuts;
  std::uint16_t TakesKey = 0;
  bool RadioButton = false;
  bool RadioMember = false;
};

// Receives the click signal.
class TClickReceiver : public TObject {
 public:
  void Clicked(TObject* sender, std::intptr_t parameter) {
    Got.push_back(*reinterpret_cast<const TKRClickRec*>(parameter));
  }
  std::vector<TKRClickRec> Got;
};

class PanelInputTest : public test::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    Host = std::make_unique<plat::TWinControl>();
    Host->SetBounds(0, 0, 200, 150);
    Host->ShowOnScreen();
  }
  void TearDown() override {
    SizeEditors().Clear();
    SetDesignMode(false);
    SetOutlineDrag(false);
    Host.reset();
    UiTest::TearDown();
  }
  void Run() { App().ProcessMessages(); }
  // Press, move and release with the left button through the queue.
  void Drag(TPoint from, TPoint to) {
    Backend->MouseDown(from);
    Backend->MouseMove(to);
    Backend->MouseUp(to);
    Run();
  }

  // The composed screen along a column of pixels.
  std::vector<plat::TColor> Column(std::int32_t x, std::int32_t top, std::int32_t bottom) {
    std::vector<plat::TColor> pixels;
    for (std::int32_t y = top; y < bottom; ++y) pixels.push_back(App().Screen().Pixel(x, y));
    return pixels;
  }

  std::unique_ptr<plat::TWinControl> Host;
};

// --- Clicks ---

TEST_F(PanelInputTest, DoubleClickMakesOneDoubleClickAndNoClick) {
  auto* panel = new TProbePanel(Host.get(), plat::Bounds(20, 20, 50, 40));
  std::vector<TKRClickRec> items, doubles;
  panel->Properties()->OnItemClick = [&](TObject*, const TKRClickRec& c) { items.push_back(c); };
  panel->Properties()->OnItemDblClick = [&](TObject*, const TKRClickRec& c) {
    doubles.push_back(c);
  };
  TClickReceiver receiver;
  panel->ClickSignal().Connect(SignalHandler<&TClickReceiver::Clicked>(&receiver));

  Backend->Click({30, 35});
  Backend->Click({30, 35});  // within the double-click time: a double click
  Run();
  EXPECT_EQ(panel->Clicks, 1);
  EXPECT_EQ(panel->DblClicks, 1);
  ASSERT_EQ(doubles.size(), 1u);
  EXPECT_EQ(doubles[0].Client, (TPoint{10, 15}));
  EXPECT_FALSE(panel->HasState(14));  // the release cleared the suppression

  Clock->Advance(1000);
  Backend->Click({40, 45});
  Run();
  EXPECT_EQ(panel->Clicks, 2);
  EXPECT_EQ(panel->DblClicks, 1);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].Sender, panel);
  EXPECT_EQ(items[1].Button, plat::TMouseButton::mbLeft);
  EXPECT_EQ(items[1].Client, (TPoint{20, 25}));
  EXPECT_EQ(items[1].Screen, (TPoint{40, 45}));
  ASSERT_EQ(receiver.Got.size(), 2u);
  EXPECT_EQ(receiver.Got[1].Client, (TPoint{20, 25}));

  // A locked click signal is not fired; the click itself still happens.
  panel->ClickSignal().Lock();
  Clock->Advance(1000);
  Backend->Click({40, 45});
  Run();
  EXPECT_EQ(panel->Clicks, 3);
  EXPECT_EQ(receiver.Got.size(), 2u);
  panel->ClickSignal().Unlock(true);
  panel->ClickSignal().DisconnectObject(&receiver);
}

TEST_F(PanelInputTest, ReleaseWithoutPressIsDroppedBeforeMouseUp) {
  // The host does not capture, so a press on it and a release over the panel split.
  Host->SetControlStyle(Host->ControlStyle() & ~plat::csCaptureMouse);
  auto* panel = new TProbePanel(Host.get(), plat::Bounds(20, 20, 50, 40));
  int ups = 0;
  panel->OnMouseUp = [&](TObject*, plat::TMouseButton, plat::TShiftState, int, int) { ++ups; };
  Backend->MouseDown({150, 120});
  Backend->MouseUp({30, 30});
  Backend->MouseDown({150, 120}, 1);
  Backend->MouseUp({30, 30}, 1);
  Run();
  EXPECT_EQ(panel->Clicks, 0);
  EXPECT_EQ(ups, 0);
  // A press and release on the panel itself still clicks.
  Backend->Click({30, 30});
  Run();
  EXPECT_EQ(panel->Clicks, 1);
  EXPECT_EQ(ups, 1);
}

TEST_F(PanelInputTest, ReleaseOutsideTheClientAreaMakesNoClick) {
  auto* panel = new TProbePanel(Host.get(), plat::Bounds(20, 20, 50, 40));
  Backend->MouseDown({30, 30});
  Backend->MouseUp({150, 120});  // the capture brings it to the panel, outside its area
  Run();
  EXPECT_EQ(panel->Clicks, 0);
  EXPECT_FALSE(panel->HasState(0));
}

TEST_F(PanelInputTest, ButtonBitsLiveFromPressToReleaseOrCaptureChange) {
  auto* panel = new TProbePanel(Host.get(), plat::Bounds(20, 20, 50, 40));
  Backend->MouseDown({30, 30}, 1);
  Run();
  EXPECT_TRUE(panel->State() & psRightDown);
  Backend->MouseUp({30, 30}, 1);
  Run();
  EXPECT_FALSE(panel->State() & psRightDown);
  EXPECT_EQ(panel->Clicks, 1);  // a release of any button inside clicks

  Backend->MouseDown({30, 30});
  Run();
  EXPECT_TRUE(panel->State() & psLeftDown);
  plat::SetCapture(Host.get());
  EXPECT_FALSE(panel->State() & (psLeftDown | psRightDown | psMiddleDown));
  plat::ReleaseCapture();
}

TEST_F(PanelInputTest, MessageHookSeesMessagesFirstAndCanConsumeThem) {
  auto* panel = new TProbePanel(Host.get(), plat::Bounds(20, 20, 50, 40));
  int downs = 0;
  panel->OnMouseDown = [&](TObject*, plat::TMouseButton, plat::TShiftState, int, int) {
    ++downs;
  };
  std::vector<std::uint32_t> seen;
  panel->MessageHook = [&](TObject*, plat::TMessage& m) {
    seen.push_back(m.Msg);
    if (m.Msg == plat::WM_LBUTTONDOWN) m.Result = 1;
  };
  Backend->Click({30, 30});
  Run();
  EXPECT_EQ(downs, 0);
  EXPECT_EQ(panel->Clicks, 0);
  EXPECT_NE(std::find(seen.begin(), seen.end(), plat::WM_LBUTTONUP), seen.end());
  panel->MessageHook = nullptr;
}

// --- Blocked controls and hover ---

TEST_F(PanelInputTest, HoverFollowsTheMouseUnlessTheControlIsBlocked) {
  auto* panel = new TProbePanel(Host.get(), plat::Bounds(20, 20, 50, 40), poTrackHover);
  Backend->MouseMove({30, 30});
  Run();
  EXPECT_TRUE(panel->DrawState() & dsHot);
  Backend->MouseMove({150, 120});
  Run();
  EXPECT_FALSE(panel->DrawState() & dsHot);

  panel->SetEnabled(false);
  int downs = 0;
  panel->OnMouseDown = [&](TObject*, plat::TMouseButton, plat::TShiftState, int, int) {
    ++downs;
  };
  Backend->MouseMove({30, 30});
  Backend->Click({35, 35});
  Run();
  EXPECT_FALSE(panel->DrawState() & dsHot);
  EXPECT_EQ(downs, 0);
  EXPECT_EQ(panel->Clicks, 0);
  EXPECT_EQ(panel->Perform(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, plat::MakeLParam(5, 5)), 1);
  EXPECT_EQ(downs, 0);
  // A blocked control that holds the capture still gets its mouse input.
  plat::SetCapture(panel);
  panel->Perform(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, plat::MakeLParam(5, 5));
  EXPECT_EQ(downs, 1);
  plat::ReleaseCapture();
}

// --- Edges and cursors ---

struct EdgeCase {
  TPoint Size;
  plat::TPoint Point;
  TSkinBoxSides Sides;
  std::uint8_t Edges;
};

TEST_F(PanelInputTest, HitTestEdgesBandsAndGrabZones) {
  const EdgeCase cases[] = {
      // 100 x 100: a band of 4, zones of 10.
      {{100, 100}, {50, 50}, fsAllSides, 0},
      {{100, 100}, {50, 4}, fsAllSides, 0},
      {{100, 100}, {50, 3}, fsAllSides, edTop},
      {{100, 100}, {2, 50}, fsAllSides, edLeft},
      {{100, 100}, {2, 9}, fsAllSides, edLeft | edTop},
      {{100, 100}, {2, 10}, fsAllSides, edLeft},
      {{100, 100}, {96, 50}, fsAllSides, edRight},
      {{100, 100}, {97, 97}, fsAllSides, edRight | edBottom},
      {{100, 100}, {-1, 50}, fsAllSides, 0},
      {{100, 100}, {100, 50}, fsAllSides, 0},
      // Sides without a frame take no part.
      {{100, 100}, {2, 50}, fsTop | fsRight | fsBottom, 0},
      {{100, 100}, {2, 9}, fsTop | fsRight | fsBottom, edTop},
      // 6 pixels high: a vertical band of 3 (nothing is inside) and zones of 3.
      {{100, 6}, {50, 0}, fsAllSides, edTop},
      {{100, 6}, {50, 2}, fsAllSides, edTop},
      {{100, 6}, {50, 3}, fsAllSides, edBottom},
      {{100, 6}, {50, 5}, fsAllSides, edBottom},
      {{100, 6}, {0, 0}, fsAllSides, edLeft | edTop},
      {{100, 6}, {9, 4}, fsAllSides, edLeft | edBottom},
      {{100, 6}, {10, 4}, fsAllSides, edBottom},
      {{100, 6}, {95, 1}, fsAllSides, edRight | edTop},
      // 12 x 12: zones limited to half the size (6), so every edge point is in two of them.
      {{12, 12}, {5, 5}, fsAllSides, 0},
      {{12, 12}, {3, 6}, fsAllSides, edLeft | edBottom},
      {{12, 12}, {8, 5}, fsAllSides, edRight | edTop},
  };
  auto* panel = new TProbePanel(Host.get(), plat::Bounds(10, 10, 100, 100));
  for (const auto& c : cases) {
    panel->SetBounds(10, 10, c.Size.X, c.Size.Y);
    panel->SetSides(c.Sides);
    EXPECT_EQ(panel->HitTestEdges(c.Point), c.Edges)
        << c.Size.X << "x" << c.Size.Y << " at (" << c.Point.X << ", " << c.Point.Y << ")";
  }
}

struct CursorCase {
  plat::TPoint Point;
  TPanelOptions Options;
  bool Blocked;
  std::uint8_t Kind;
};

TEST_F(PanelInputTest, CursorKindPerEdgeMask) {
  const CursorCase cases[] = {
      {{2, 50}, poSizableEdges, false, ckSizeWE},      // 1
      {{97, 50}, poSizableEdges, false, ckSizeWE},     // 4
      {{50, 2}, poSizableEdges, false, ckSizeNS},      // 2
      {{50, 97}, poSizableEdges, false, ckSizeNS},     // 8
      {{2, 2}, poSizableEdges, false, ckSizeNWSE},     // 3
      {{97, 97}, poSizableEdges, false, ckSizeNWSE},   // 12
      {{97, 2}, poSizableEdges, false, ckSizeNESW},    // 6
      {{2, 97}, poSizableEdges, false, ckSizeNESW},    // 9
      {{50, 50}, poSizableEdges, false, ckNamed},      // 0
      {{50, 50}, poSizableEdges, true, ckArrow},
      {{2, 50}, poSizableEdges, true, ckSizeWE},
      {{2, 50}, 0, false, ckNamed},
      {{2, 50}, 0, true, ckArrow},
  };
  for (const auto& c : cases) {
    auto* panel = new TProbePanel(Host.get(), plat::Bounds(10, 10, 100, 100), c.Options);
    if (c.Blocked) panel->SetEnabled(false);
    panel->UpdateCursor(c.Point);
    EXPECT_EQ(panel->KRCursor().Kind(), c.Kind) << c.Point.X << ", " << c.Point.Y;
    delete panel;
  }
}

// --- Interactive resizing ---

class DragSizeTest : public PanelInputTest {
 protected:
  void SetUp() override {
    PanelInputTest::SetUp();
    Panel = new TProbePanel(Host.get(), plat::Bounds(50, 20, 60, 40), poSizableEdges);
    Panel->OnDragSizeStart = [this](TObject*, std::int32_t edges) { Started.push_back(edges); };
    Panel->OnDragSizeEnd = [this](TObject*, std::int32_t edges) { Ended.push_back(edges); };
  }
  TProbePanel* Panel = nullptr;
  std::vector<std::int32_t> Started, Ended;
};

TEST_F(DragSizeTest, RightEdgeFollowsTheMouseLive) {
  Backend->MouseDown({108, 40});  // client (58, 20): the right edge
  Backend->MouseMove({128, 40});
  Run();
  EXPECT_TRUE(Panel->DragSizing());
  EXPECT_TRUE(Panel->State() & psSizing);
  EXPECT_EQ(Panel->BoundsRect(), (TRect{50, 20, 130, 60}));
  EXPECT_EQ(Panel->KRCursor().Kind(), ckSizeWE);
  Backend->MouseUp({128, 40});
  Run();
  EXPECT_FALSE(Panel->DragSizing());
  EXPECT_FALSE(Panel->State() & psSizing);
  EXPECT_EQ(plat::GetCapture(), nullptr);
  EXPECT_EQ(Started, (std::vector<std::int32_t>{edRight}));
  EXPECT_EQ(Ended, (std::vector<std::int32_t>{edRight}));
  EXPECT_EQ(Panel->Clicks, 0);  // an edge press makes no click
}

TEST_F(DragSizeTest, LeftEdgeBelowThePreferredWidthKeepsTheRightEdge) {
  Panel->SetConstraints({40, 0, 0, 0});  // preferred width 40
  Drag({51, 40}, {91, 40});              // would leave a width of 20
  EXPECT_EQ(Panel->BoundsRect(), (TRect{70, 20, 110, 60}));
  Drag({71, 30}, {61, 30});              // and back out by 10
  EXPECT_EQ(Panel->BoundsRect(), (TRect{60, 20, 110, 60}));
}

TEST_F(DragSizeTest, LimitShiftsTheRectangleInside) {
  Panel->BeginDragSize(edMove, TRect{40, 10, 150, 100});
  Backend->MouseMove({200, 100});  // the drag started at the cursor (0, 0)
  Run();
  EXPECT_EQ(Panel->BoundsRect(), (TRect{90, 60, 150, 100}));
  EXPECT_TRUE(Panel->EndDragSize());
  EXPECT_FALSE(Panel->EndDragSize());  // none runs any more
}

TEST_F(DragSizeTest, NoLeftSideNoLeftResize) {
  Panel->SetSides(fsTop | fsRight | fsBottom);
  Backend->MouseMove({51, 40});
  Run();
  EXPECT_EQ(Panel->KRCursor().Kind(), ckNamed);
  Drag({51, 40}, {31, 40});
  EXPECT_TRUE(Started.empty());
  EXPECT_EQ(Panel->BoundsRect(), (TRect{50, 20, 110, 60}));
}

TEST_F(DragSizeTest, OutlineDragKeepsTheBoundsUntilTheRelease) {
  SetOutlineDrag(true);
  Run();
  const auto before = Column(129, 20, 60);  // where the outline's right edge comes
  Backend->MouseDown({108, 40});
  Backend->MouseMove({128, 50});
  Run();
  EXPECT_EQ(Panel->BoundsRect(), (TRect{50, 20, 110, 60}));
  EXPECT_NE(Column(129, 20, 60), before);  // the XOR outline is on the screen
  Backend->MouseUp({128, 50});
  Run();
  EXPECT_EQ(Panel->BoundsRect(), (TRect{50, 20, 130, 60}));
  EXPECT_EQ(Column(129, 20, 60), before);  // and gone again
}

TEST_F(DragSizeTest, BegunAgainTheOutlineOfTheFirstDragGoes) {
  SetOutlineDrag(true);
  Run();
  const auto before = Column(129, 20, 60);
  Backend->MouseMove({0, 0});
  Run();
  Panel->BeginDragSize(edRight, {});
  Backend->MouseMove({20, 0});
  Run();
  ASSERT_NE(Column(129, 20, 60), before);
  Panel->BeginDragSize(edRight, {});
  EXPECT_TRUE(Panel->EndDragSize());
  Run();
  EXPECT_EQ(Column(129, 20, 60), before);
  EXPECT_EQ(Panel->BoundsRect(), (TRect{50, 20, 110, 60}));
}

TEST_F(DragSizeTest, ResizeInALayoutChangesTheHint) {
  auto layout = std::make_unique<TKRLayout>();
  Panel->SetLayout(layout.get());
  Drag({108, 40}, {118, 40});
  EXPECT_EQ(Panel->GetLayoutHint(), (plat::TSize{70, 40}));
  EXPECT_EQ(Panel->BoundsRect(), (TRect{50, 20, 110, 60}));  // the layout places it
  // A move keeps the hint's size and leaves the place to the layout too.
  Panel->BeginDragSize(edMove, {});
  Backend->MouseMove({20, 30});
  Run();
  EXPECT_TRUE(Panel->EndDragSize());
  EXPECT_EQ(Panel->GetLayoutHint(), (plat::TSize{60, 40}));
  EXPECT_EQ(Panel->BoundsRect(), (TRect{50, 20, 110, 60}));
  Panel->SetLayout(nullptr);
}

TEST_F(DragSizeTest, LosingTheCaptureEndsTheDragWhereItStands) {
  for (bool outline : {false, true}) {
    SetOutlineDrag(outline);
    Panel->SetBoundsRect({50, 20, 110, 60});
    Clock->Advance(1000);  // the next press is no double click
    Run();
    const auto before = Column(129, 20, 60);
    Backend->MouseDown({108, 40});
    Backend->MouseMove({128, 40});
    Run();
    plat::SetCapture(Host.get());  // a popup takes the mouse: the release goes elsewhere
    EXPECT_FALSE(Panel->DragSizing()) << outline;
    EXPECT_EQ(Panel->BoundsRect(), (TRect{50, 20, 130, 60})) << outline;
    EXPECT_EQ(Column(129, 20, 60), before) << outline;  // no outline is left behind
    plat::ReleaseCapture();
    Backend->MouseMove({60, 40});
    Run();
    EXPECT_EQ(Panel->BoundsRect(), (TRect{50, 20, 130, 60})) << outline;
  }
  EXPECT_EQ(Ended.size(), 2u);
}

// --- Design-time selection ---

class DesignTest : public PanelInputTest {
 protected:
  void SetUp() override {
    PanelInputTest::SetUp();
    Container = new TProbePanel(Host.get(), plat::Bounds(0, 0, 200, 150),
                                poDesignAware | poFrameSelect);
    const TPanelOptions selectable = poDesignAware | poDesignSelectable;
    A = new TProbePanel(Container, plat::Bounds(20, 20, 30, 30), selectable);
    B = new TProbePanel(Container, plat::Bounds(60, 20, 30, 30), selectable);
    C = new TProbePanel(Container, plat::Bounds(100, 20, 30, 30), selectable);
    SetDesignMode(true);
  }
  // A left press and release sent to the control itself (a selected control's sizing frame
  // may lie over it on the screen).
  void Press(TKRCustomPanel* panel, bool shift) {
    const plat::WPARAM keys = shift ? plat::MK_SHIFT : 0;
    const plat::LPARAM at = plat::MakeLParam(15, 15);
    panel->Perform(plat::WM_LBUTTONDOWN, keys | plat::MK_LBUTTON, at);
    panel->Perform(plat::WM_LBUTTONUP, keys, at);
    plat::ReleaseCapture();
    Run();
  }
  // A rubber band on the container from its far corner to (5, 5), still held; answers the
  // screen's column at x = 5 as it was before the band.
  std::vector<plat::TColor> StartBandAroundEverything() {
    const auto before = Column(5, 5, 140);
    Backend->MouseDown({190, 140});
    Backend->MouseMove({100, 100});  // taken by the drag detection
    Backend->MouseMove({5, 5});
    Run();
    return before;
  }
  std::vector<bool> Selected() {
    return {A->SizeEditor() != nullptr, B->SizeEditor() != nullptr, C->SizeEditor() != nullptr};
  }
  TProbePanel* Container = nullptr;
  TProbePanel *A = nullptr, *B = nullptr, *C = nullptr;
};

TEST_F(DesignTest, PressSelectsAndShiftPressToggles) {
  Press(A, false);
  EXPECT_EQ(Selected(), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(A->Clicks, 0);  // the taken press makes no click
  ASSERT_NE(A->SizeEditor(), nullptr);
  EXPECT_EQ(A->SizeEditor()->Parent(), Container);  // the topmost panel's child host
  EXPECT_EQ(A->SizeEditor()->Target(), A);
  Press(B, true);
  EXPECT_EQ(Selected(), (std::vector<bool>{true, true, false}));
  Press(A, true);
  EXPECT_EQ(Selected(), (std::vector<bool>{false, true, false}));
  EXPECT_EQ(SizeEditors().Count(), 1);
  // A plain press elsewhere clears the selection.
  Backend->Click({180, 130});
  Clock->Advance(1000);
  Run();
  EXPECT_EQ(Selected(), (std::vector<bool>{false, false, false}));
}

TEST_F(DesignTest, RightPressSelectsButGoesOn) {
  int downs = 0;
  A->OnMouseDown = [&](TObject*, plat::TMouseButton, plat::TShiftState, int, int) { ++downs; };
  Backend->Click({35, 35}, 1);
  Run();
  EXPECT_EQ(Selected(), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(downs, 1);
  EXPECT_FALSE(DesignSelectControl(A, false, false));  // already selected: not taken
}

struct DesignSelectCase {
  const char* Name;
  TPanelOptions Options;
  bool HadFrame;
  bool Left;
  bool Add;
  bool Result;
  bool HasFrame;
};

TEST_F(DesignTest, DesignSelectControlCases) {
  const TPanelOptions aware = poDesignAware, both = poDesignAware | poDesignSelectable;
  const DesignSelectCase cases[] = {
      {"not aware", poDesignSelectable, false, true, false, false, false},
      {"left add, not selectable", aware, false, true, true, false, false},
      {"left add selects", both, false, true, true, true, true},
      {"left add deselects", both, true, true, true, true, false},
      {"left selects", both, false, true, false, true, true},
      {"left on selected", both, true, true, false, false, true},
      {"right selects", both, false, false, false, false, true},
      {"right on selected", both, true, false, false, false, true},
  };
  for (const auto& c : cases) {
    SizeEditors().Clear();
    auto* panel = new TProbePanel(Container, plat::Bounds(20, 80, 30, 30), both);
    if (c.HadFrame) AttachSizeEditor(panel, true);
    panel->SetOptions(c.Options);
    EXPECT_EQ(DesignSelectControl(panel, c.Left, c.Add), c.Result) << c.Name;
    EXPECT_EQ(panel->SizeEditor() != nullptr, c.HasFrame) << c.Name;
    delete panel;
  }
}

TEST_F(DesignTest, RubberBandWithShiftTogglesEnclosedControls) {
  Press(A, false);
  Press(B, true);
  ASSERT_EQ(Selected(), (std::vector<bool>{true, true, false}));
  Backend->KeyDown(plat::VK_SHIFT);
  Backend->MouseDown({10, 10});
  Backend->MouseMove({60, 40});
  Backend->MouseMove({140, 60});
  Backend->MouseUp({140, 60});
  Backend->KeyUp(plat::VK_SHIFT);
  Run();
  EXPECT_EQ(Selected(), (std::vector<bool>{false, false, true}));
  EXPECT_EQ(plat::GetCapture(), nullptr);
  EXPECT_EQ(Container->Clicks, 0);
}

TEST_F(DesignTest, RubberBandSelectsOnlyWhollyEnclosedControls) {
  Backend->MouseDown({10, 10});
  Backend->MouseMove({100, 60});
  Backend->MouseUp({95, 55});  // B's right edge (90) inside, C's left edge beyond
  Run();
  EXPECT_EQ(Selected(), (std::vector<bool>{true, true, false}));
  const auto before = Column(5, 5, 140);
  Backend->MouseDown({190, 140});
  Backend->MouseMove({100, 100});  // taken by the drag detection
  Backend->MouseMove({5, 5});      // a band around everything, drawn from the far corner
  Run();
  EXPECT_NE(Column(5, 5, 140), before);  // the band's XOR outline is showing
  Backend->MouseUp({5, 5});
  Run();
  EXPECT_EQ(Column(5, 5, 140), before);
  EXPECT_EQ(Selected(), (std::vector<bool>{true, true, true}));
}

TEST_F(DesignTest, LosingTheCaptureTakesTheRubberBandAway) {
  const auto before = StartBandAroundEverything();
  ASSERT_NE(Column(5, 5, 140), before);
  plat::SetCapture(Host.get());
  EXPECT_EQ(Column(5, 5, 140), before);
  plat::ReleaseCapture();
  Backend->MouseUp({5, 5});
  Run();
  EXPECT_EQ(Selected(), (std::vector<bool>{false, false, false}));
}

TEST_F(DesignTest, FreeingTheControlTakesItsRubberBandAway) {
  const auto before = StartBandAroundEverything();
  ASSERT_NE(Column(5, 5, 140), before);
  delete Container;
  Container = A = B = C = nullptr;
  Run();
  EXPECT_EQ(Column(5, 5, 140), before);
  Backend->MouseUp({5, 5});
  Run();
}

TEST_F(DesignTest, PressWithoutDragOnTheContainerStillClicks) {
  // The detection takes the release and gives it back.
  Backend->Click({180, 130});
  Run();
  EXPECT_EQ(Container->Clicks, 1);
  EXPECT_EQ(plat::GetCapture(), nullptr);
}

struct PressSquareCase {
  TPoint Offset;
  bool Moves;
};

TEST_F(DesignTest, LeavingThePressSquareStartsTheFrameMove) {
  const PressSquareCase cases[] = {
      {{4, 0}, false}, {{-5, 0}, false}, {{0, -5}, false}, {{4, 4}, false},
      {{5, 0}, true},  {{-6, 0}, true},  {{0, 5}, true},
  };
  AttachSizeEditor(A, true);
  for (const auto& c : cases) {
    A->Perform(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, plat::MakeLParam(15, 15));
    A->Perform(plat::WM_MOUSEMOVE, plat::MK_LBUTTON,
               plat::MakeLParam(15 + c.Offset.X, 15 + c.Offset.Y));
    ASSERT_NE(A->SizeEditor(), nullptr);
    EXPECT_EQ(A->SizeEditor()->Dragging(), c.Moves) << c.Offset.X << ", " << c.Offset.Y;
    if (A->SizeEditor()->Dragging()) A->SizeEditor()->EndDrag();
    A->Perform(plat::WM_LBUTTONUP, 0, plat::MakeLParam(15, 15));
    plat::ReleaseCapture();
    Run();
  }
}

// A press whose release never comes (the capture went elsewhere) is over: a later move with the
// button up does not start moving the selected control.
TEST_F(DesignTest, LosingTheCaptureForgetsThePress) {
  AttachSizeEditor(A, true);
  A->Perform(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, plat::MakeLParam(15, 15));
  ASSERT_TRUE(A->MouseCapture());
  B->SetMouseCapture(true);
  B->SetMouseCapture(false);
  A->Perform(plat::WM_MOUSEMOVE, 0, plat::MakeLParam(30, 15));
  ASSERT_NE(A->SizeEditor(), nullptr);
  EXPECT_FALSE(A->SizeEditor()->Dragging());
}

// The frame starting a move lets pending messages run; a release among them frees the control,
// whose move handling then stops.
TEST_F(DesignTest, ControlReleasedWhileItsFrameStartsTheMove) {
  AttachSizeEditor(A, true);
  bool freed = false;
  int movesAfterFree = 0;
  A->Properties()->OnOwnerDestroy = [&](TObject*) { freed = true; };
  A->OnMouseMove = [&](TObject*, plat::TShiftState, int, int) { movesAfterFree += freed; };
  A->Perform(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, plat::MakeLParam(15, 15));
  A->Release();
  A->Perform(plat::WM_MOUSEMOVE, plat::MK_LBUTTON, plat::MakeLParam(30, 15));
  EXPECT_TRUE(freed);
  EXPECT_EQ(movesAfterFree, 0);
  EXPECT_EQ(Container->ControlCount(), 2);
  EXPECT_EQ(SizeEditors().Count(), 0);
}

// --- Focus and navigation ---

class FocusTest : public PanelInputTest {
 protected:
  void SetUp() override {
    PanelInputTest::SetUp();
    Container = new TProbePanel(Host.get(), plat::Bounds(0, 0, 200, 150));
    A = Make(Container, 10, true);
    B = Make(Container, 50, false);
    Inner = new TProbePanel(Container, plat::Bounds(90, 10, 60, 60), poFocusable);
    Inner->SetTabStop(true);
    D = Make(Inner, 5, true);
    E = Make(Container, 160, true);
  }
  TProbePanel* Make(plat::TWinControl* parent, int left, bool tabStop) {
    auto* panel = new TProbePanel(parent, plat::Bounds(left, 10, 30, 30), poFocusable);
    panel->SetTabStop(tabStop);
    return panel;
  }
  TProbePanel* Container = nullptr;
  TProbePanel *A = nullptr, *B = nullptr, *Inner = nullptr, *D = nullptr, *E = nullptr;
};

struct NextCase {
  const char* Name;
  int From;  // index into the panels, -1 for none
  bool Forward;
  bool Direct;
  bool TabStops;
  int Want;  // -1 for nil
};

TEST_F(FocusTest, FindNextControlWalksTheTabOrder) {
  // Tab order of the container: A, B, Inner, D (inside Inner), E.
  const std::vector<TProbePanel*> panels = {A, B, Inner, D, E};
  const NextCase cases[] = {
      {"forward", 0, true, false, false, 1},
      {"tab stops skip B", 0, true, false, true, 2},
      {"into the inner panel", 2, true, false, false, 3},
      {"direct children skip D", 2, true, true, false, 4},
      {"wraps forward", 4, true, false, false, 0},
      {"wraps backward", 0, false, false, false, 4},
      {"backward", 4, false, false, false, 3},
      {"none given: first", -1, true, false, false, 0},
      {"none given backward: last", -1, false, false, false, 4},
  };
  for (const auto& c : cases) {
    plat::TControl* from = c.From < 0 ? nullptr : panels[static_cast<std::size_t>(c.From)];
    plat::TWinControl* want = c.Want < 0 ? nullptr : panels[static_cast<std::size_t>(c.Want)];
    EXPECT_EQ(FindNextControl(Container, from, c.Forward, c.Direct, c.TabStops), want) << c.Name;
  }
}

TEST_F(FocusTest, FindNextControlSkipsWhatCannotTakeTheFocus) {
  B->SetOption(11, false);  // poFocusable
  EXPECT_EQ(FindNextControl(Container, A, true, false, false), Inner);
  Inner->Hide();  // hides D too
  EXPECT_EQ(FindNextControl(Container, A, true, false, false), E);
  // A non-panel control stands for its nearest panel.
  auto* plain = new plat::TWinControl();
  plain->SetParent(A);
  EXPECT_EQ(FindNextControl(Container, plain, true, false, false), E);
  // Only one focusable control: it is its own next.
  E->SetOption(11, false);
  EXPECT_EQ(FindNextControl(Container, A, true, false, false), A);
  A->SetOption(11, false);
  EXPECT_EQ(FindNextControl(Container, A, true, false, false), nullptr);
  // A control with no panel among its parents, and a container without controls.
  plat::TWinControl lonely;
  EXPECT_EQ(FindNextControl(Container, &lonely, true, false, false), nullptr);
  EXPECT_EQ(FindNextControl(plain, nullptr, true, false, false), nullptr);
}

TEST_F(FocusTest, SelectNextControlFocusesAndTheFocusedLookFollows) {
  A->SetFocus();
  EXPECT_TRUE(A->Focused());
  EXPECT_TRUE(A->DrawState() & dsFocused);
  SelectNextControl(Container, A, true, true);  // tab stops: B is skipped
  EXPECT_TRUE(Inner->Focused());
  EXPECT_FALSE(A->DrawState() & dsFocused);
  EXPECT_FALSE(A->State() & psFocused);
  SelectNextControl(Container, Inner, true, false);  // direct children only: D is skipped
  EXPECT_TRUE(E->Focused());
}

TEST_F(FocusTest, FocusWithinShowsTheFocusedLookWhileAChildHasTheFocus) {
  Inner->SetOption(12, true);  // poFocusWithin
  D->SetFocus();
  EXPECT_TRUE(Inner->State() & psEntered);
  EXPECT_TRUE(Inner->DrawState() & dsFocused);
  EXPECT_FALSE(Inner->State() & psFocused);
  A->SetFocus();
  EXPECT_FALSE(Inner->DrawState() & dsFocused);
  EXPECT_FALSE(Inner->State() & psEntered);
}

TEST_F(FocusTest, CanFocusNeedsTheOptionAndAlwaysFocusedIsFocused) {
  EXPECT_TRUE(A->CanFocus());
  A->SetOption(11, false);
  EXPECT_FALSE(A->CanFocus());
  EXPECT_FALSE(A->Focused());
  A->SetOption(19, true);  // poAlwaysFocused
  EXPECT_TRUE(A->Focused());
}

TEST_F(FocusTest, PressFocusesTheNearestFocusableControl) {
  Backend->Click({20, 20});  // on A
  Run();
  EXPECT_TRUE(A->Focused());
  B->SetOption(11, false);
  Backend->Click({60, 20});  // B cannot take it: the container cannot either, so the host does
  Run();
  EXPECT_EQ(plat::GetFocus(), Host.get());
}

// --- Keys ---

TEST_F(FocusTest, KeyDownReachesOnKeyDownThenTheItemHandler) {
  A->SetFocus();
  std::vector<std::string> log;
  A->OnKeyDown = [&](TObject*, std::uint16_t& key, plat::TShiftState) {
    log.push_back("key");
    if (key == 'X') key = 0;
  };
  A->Properties()->OnItemKeyDown = [&](TObject*, std::uint16_t& key, plat::TShiftState) {
    log.push_back("item");
  };
  Backend->Key('A');
  Backend->Key('X');
  Run();
  EXPECT_EQ(log, (std::vector<std::string>{"key", "item", "key"}));
}

TEST_F(FocusTest, ArrowKeysAreWanted) {
  for (std::uint16_t key : {plat::VK_LEFT, plat::VK_UP, plat::VK_RIGHT, plat::VK_DOWN}) {
    EXPECT_EQ(A->Perform(plat::CM_WANTSPECIALKEY, key), 1) << key;
  }
  EXPECT_EQ(A->Perform(plat::CM_WANTSPECIALKEY, plat::VK_TAB), 0);
}

TEST_F(FocusTest, ShortcutsGoUpTheParentPanelsUntilTaken) {
  D->SetFocus();
  Inner->TakesKey = 'S';
  Backend->Key('S');
  Backend->Key('T');
  Run();
  EXPECT_EQ(D->ShortCuts, (std::vector<std::uint16_t>{'S', 'T'}));
  EXPECT_EQ(Inner->ShortCuts, (std::vector<std::uint16_t>{'S', 'T'}));
  EXPECT_EQ(Container->ShortCuts, (std::vector<std::uint16_t>{'T'}));
  // A key cleared by the control's own handler reaches no shortcut.
  D->OnKeyDown = [](TObject*, std::uint16_t& key, plat::TShiftState) { key = 0; };
  Backend->Key('U');
  Run();
  EXPECT_EQ(D->ShortCuts.size(), 2u);
}

// --- Drag and drop, radio members, fonts ---

TEST_F(PanelInputTest, DragOverAndDropAnswerTheCallbacks) {
  auto* panel = new TProbePanel(Host.get(), plat::Bounds(20, 20, 50, 40));
  TObject data;
  const plat::LPARAM at = plat::MakeLParam(-3, 70);
  EXPECT_EQ(panel->Perform(WM_KR_DRAGOVER, reinterpret_cast<plat::WPARAM>(&data), at), 0);
  std::vector<TPoint> points;
  panel->Properties()->OnItemDragOver = [&](TObject* owner, TObject* d, bool& accept, TPoint p) {
    points.push_back(p);
    accept = d == &data && owner == panel;
  };
  panel->Properties()->OnItemDragDrop = [&](TObject*, TObject*, bool& accept, TPoint) {
    accept = false;
  };
  EXPECT_EQ(panel->Perform(WM_KR_DRAGOVER, reinterpret_cast<plat::WPARAM>(&data), at), 1);
  EXPECT_EQ(points, (std::vector<TPoint>{{-3, 70}}));
  EXPECT_EQ(panel->Perform(WM_KR_DROP, reinterpret_cast<plat::WPARAM>(&data), at), 0);
}

TEST_F(PanelInputTest, BoundsChangeIsAnnouncedOnlyWhenTheWindowMoved) {
  auto* panel = new TProbePanel(Host.get(), plat::Bounds(20, 20, 50, 40));
  int changes = 0;
  panel->OnBoundsChange = [&](TObject*) { ++changes; };
  panel->SetBounds(30, 20, 50, 40);
  panel->SetBounds(30, 20, 60, 40);
  EXPECT_EQ(changes, 2);
  plat::TWindowPos unchanged{panel->Handle(), 30, 20, 60, 40,
                             plat::SWP_NOSIZE | plat::SWP_NOMOVE | plat::SWP_NOZORDER};
  panel->Perform(plat::WM_WINDOWPOSCHANGED, 0, reinterpret_cast<plat::LPARAM>(&unchanged));
  EXPECT_EQ(changes, 2);
}

TEST_F(PanelInputTest, SetCursorAnswersOnlyForTheOwnWindow) {
  auto* panel = new TProbePanel(Host.get(), plat::Bounds(20, 20, 50, 40));
  const plat::LPARAM hit = plat::MakeLParam(1, plat::WM_MOUSEMOVE);
  EXPECT_EQ(panel->Perform(plat::WM_SETCURSOR, panel->Handle(), hit), 1);
  EXPECT_EQ(App().Screen().ShownCursor(), panel->KRCursor().Handle() == plat::crDefault
                                              ? plat::crArrow
                                              : panel->KRCursor().Handle());
  EXPECT_EQ(panel->Perform(plat::WM_SETCURSOR, Host->Handle(), hit), 0);
}

TEST_F(PanelInputTest, RadioGroupsMarkInsertedButtons) {
  auto* group = new TProbePanel(Host.get(), plat::Bounds(0, 0, 100, 100), poRadioButtons);
  auto* plain = new TProbePanel(Host.get(), plat::Bounds(0, 0, 100, 100));
  auto* button = new TProbePanel(nullptr, plat::Bounds(0, 0, 10, 10));
  button->RadioButton = true;
  button->SetParent(plain);
  EXPECT_FALSE(button->RadioMember);
  button->SetParent(group);
  EXPECT_TRUE(button->RadioMember);
  auto* other = new TProbePanel(group, plat::Bounds(0, 0, 10, 10));  // not a button
  EXPECT_FALSE(other->RadioMember);
}

TEST_F(PanelInputTest, FontChangeFiresTheFontSignal) {
  auto* panel = new TProbePanel(Host.get(), plat::Bounds(0, 0, 100, 100));
  int fired = 0;
  struct TCounter : TObject {
    int* Count;
    void Got(TObject*, std::intptr_t) { ++*Count; }
  } counter;
  counter.Count = &fired;
  panel->FontSignal().Connect(SignalHandler<&TCounter::Got>(&counter));
  panel->Font().SetSize(panel->Font().Size() + 2);
  EXPECT_EQ(fired, 1);
  panel->FontSignal().DisconnectObject(&counter);
}

// --- Handlers that free their own control ---

enum class TVictim { Self, Parent };

struct TFreeCase {
  const char* Name;
  // Installs a handler on the control that calls `free` (the handler's only work).
  std::function<void(TProbePanel& control, std::function<void()> free)> Install;
  // Sends the input that runs the handler.
  std::function<void(plat::THeadlessBackend& backend, plat::TManualClock& clock)> Input;
};

void ClickAt(plat::THeadlessBackend& backend, plat::TManualClock&) { backend.Click({30, 30}); }
void RightClickAt(plat::THeadlessBackend& backend, plat::TManualClock&) {
  backend.Click({30, 30}, 1);
}
void DoubleClickAt(plat::THeadlessBackend& backend, plat::TManualClock&) {
  backend.Click({30, 30});
  backend.Click({30, 30});  // within the double-click time
}
void PressKey(plat::THeadlessBackend& backend, plat::TManualClock&) { backend.Key('A'); }
void TypeKey(plat::THeadlessBackend& backend, plat::TManualClock&) { backend.TypeText("a"); }

using TFree = std::function<void()>;

void FreeOnItemClick(TProbePanel& c, TFree free) {
  c.Properties()->OnItemClick = [free](TObject*, const TKRClickRec&) { free(); };
}
void FreeOnMouseDown(TProbePanel& c, TFree free) {
  c.OnMouseDown = [free](TObject*, plat::TMouseButton, plat::TShiftState, int, int) { free(); };
}
void FreeOnMouseUp(TProbePanel& c, TFree free) {
  c.OnMouseUp = [free](TObject*, plat::TMouseButton, plat::TShiftState, int, int) { free(); };
}

const TFreeCase kCases[] = {
    {"OnClick", [](TProbePanel& c, TFree free) { c.OnClick = [free](TObject*) { free(); }; },
     ClickAt},
    {"OnItemClick", FreeOnItemClick, ClickAt},
    {"OnItemClickRight", FreeOnItemClick, RightClickAt},
    {"OnDblClick", [](TProbePanel& c, TFree free) { c.OnDblClick = [free](TObject*) { free(); }; },
     DoubleClickAt},
    {"OnItemDblClick",
     [](TProbePanel& c, TFree free) {
       c.Properties()->OnItemDblClick = [free](TObject*, const TKRClickRec&) { free(); };
     },
     DoubleClickAt},
    {"OnMouseDown", FreeOnMouseDown, ClickAt},
    {"OnMouseDownRight", FreeOnMouseDown, RightClickAt},
    {"OnMouseUp", FreeOnMouseUp, ClickAt},
    {"OnMouseUpRight", FreeOnMouseUp, RightClickAt},
    {"OnKeyDown",
     [](TProbePanel& c, TFree free) {
       c.OnKeyDown = [free](TObject*, std::uint16_t&, plat::TShiftState) { free(); };
     },
     PressKey},
    {"OnItemKeyDown",
     [](TProbePanel& c, TFree free) {
       c.Properties()->OnItemKeyDown = [free](TObject*, std::uint16_t&, plat::TShiftState) {
         free();
       };
     },
     PressKey},
    {"OnKeyPress",
     [](TProbePanel& c, TFree free) { c.OnKeyPress = [free](TObject*, char&) { free(); }; },
     TypeKey},
    {"OnKeyUp",
     [](TProbePanel& c, TFree free) {
       c.OnKeyUp = [free](TObject*, std::uint16_t&, plat::TShiftState) { free(); };
     },
     PressKey},
};

// Every input handler of the panel base may free its control or a parent of it (a header column
// freeing itself on click, a grid freed from a cell button): nothing touches the control after
// the handler (the sanitizer build reports any read of it).
class PanelFreeTest : public PanelInputTest,
                      public ::testing::WithParamInterface<std::tuple<TFreeCase, TVictim>> {};

TEST_P(PanelFreeTest, HandlerFreesItsControlAndNothingTouchesItAfterwards) {
  const auto& [kind, victim] = GetParam();
  // A container panel (standing for a grid or a header) holding the control (a cell button).
  auto* container = new TProbePanel(Host.get(), plat::Bounds(10, 10, 120, 100), poFocusable);
  auto* control = new TProbePanel(container, plat::Bounds(10, 10, 60, 40), poFocusable);
  TKRCustomPanel* doomed = victim == TVictim::Self ? static_cast<TKRCustomPanel*>(control)
                                                    : container;
  int freed = 0;
  kind.Install(*control, [doomed, &freed] {
    if (freed++ == 0) delete doomed;
  });
  control->SetFocus();
  ASSERT_TRUE(control->Focused());

  kind.Input(*Backend, *Clock);
  Run();

  EXPECT_EQ(freed, 1);
  EXPECT_EQ(Host->ControlCount(), victim == TVictim::Self ? 1 : 0);
  if (victim == TVictim::Self) {
    EXPECT_EQ(container->ControlCount(), 0);
  }
  // Input goes on to the survivors.
  Clock->Advance(1000);
  Backend->Click({150, 130});
  Backend->Key('B');
  Run();
}

INSTANTIATE_TEST_SUITE_P(
    Handlers, PanelFreeTest,
    ::testing::Combine(::testing::ValuesIn(kCases),
                       ::testing::Values(TVictim::Self, TVictim::Parent)),
    [](const ::testing::TestParamInfo<std::tuple<TFreeCase, TVictim>>& info) {
      return std::string(std::get<0>(info.param).Name) +
             (std::get<1>(info.param) == TVictim::Self ? "_Self" : "_Parent");
    });

}  // namespace
}  // namespace kr
