#include "ui/controls/size_editor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "sizer_fixture.h"

namespace kr::test {
namespace {

using plat::TPoint;
using plat::TRect;

constexpr plat::TColor kGreen = 0x00FF00;
constexpr plat::TColor kGrey = 0xA0A0A0;

TPoint Centre(const TRect& r) { return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}; }

// Where the frame's handle squares are (frame client coordinates) for a control's size; the
// middle handles of a side appear only when that side of the frame is longer than three squares.
struct THandleLayoutCase {
  std::int32_t Width, Height;
  TRect Handles[9];  // 1-8; an empty rectangle: no handle there
};

void PrintTo(const THandleLayoutCase& c, std::ostream* os) {
  *os << c.Width << " x " << c.Height;
}

class SizeEditorLayoutTest : public SizerTest,
                             public ::testing::WithParamInterface<THandleLayoutCase> {};

TEST_P(SizeEditorLayoutTest, HandlesShowAndTakeTheMouseOnlyWhereTheyAre) {
  const THandleLayoutCase& c = GetParam();
  TProbePanel* control = AddControl(plat::Bounds(20, 20, c.Width, c.Height));
  TSizeEditor* frame = Select(control);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->BoundsRect(), plat::Bounds(26, 26, c.Width + 8, c.Height + 8));
  auto& screen = App().Screen();
  for (int h = 1; h <= 8; ++h) {
    const TRect& r = c.Handles[h];
    if (r.IsEmpty()) continue;
    const TPoint centre = frame->ClientToScreen(Centre(r));
    const TPoint corner = frame->ClientToScreen(r.TopLeft());
    EXPECT_EQ(screen.Pixel(centre.X, centre.Y), kGreen) << "handle " << h;
    EXPECT_EQ(screen.Pixel(corner.X, corner.Y), plat::clBlack) << "handle " << h;
    EXPECT_EQ(screen.ControlAt(centre), frame) << "handle " << h;
  }
  // A missing middle handle leaves its place to what lies below.
  const TRect client = frame->ClientRect();
  const std::pair<int, TPoint> middles[] = {{2, {client.Width() / 2, 2}},
                                            {4, {client.Width() - 2, client.Height() / 2}},
                                            {6, {client.Width() / 2, client.Height() - 2}},
                                            {8, {2, client.Height() / 2}}};
  for (const auto& [h, point] : middles) {
    if (!c.Handles[h].IsEmpty()) continue;
    const TPoint p = frame->ClientToScreen(point);
    EXPECT_NE(screen.ControlAt(p), frame) << "handle " << h;
    EXPECT_NE(screen.Pixel(p.X, p.Y), kGreen) << "handle " << h;
  }
  // The control inside the frame still takes the mouse.
  EXPECT_EQ(screen.ControlAt(control->ClientToScreen({c.Width / 2, c.Height / 2})), control);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, SizeEditorLayoutTest,
    ::testing::Values(
        // 16 high: a frame of 24 is not higher than three squares, no middle left and right.
        THandleLayoutCase{40, 16, {{}, {0, 0, 8, 8}, {20, 0, 28, 8}, {40, 0, 48, 8}, {},
                                   {40, 16, 48, 24}, {20, 16, 28, 24}, {0, 16, 8, 24}, {}}},
        THandleLayoutCase{40, 17, {{}, {0, 0, 8, 8}, {20, 0, 28, 8}, {40, 0, 48, 8},
                                   {40, 8, 48, 16}, {40, 17, 48, 25}, {20, 17, 28, 25},
                                   {0, 17, 8, 25}, {0, 8, 8, 16}}},
        THandleLayoutCase{16, 40, {{}, {0, 0, 8, 8}, {}, {16, 0, 24, 8}, {16, 20, 24, 28},
                                   {16, 40, 24, 48}, {}, {0, 40, 8, 48}, {0, 20, 8, 28}}},
        THandleLayoutCase{17, 40, {{}, {0, 0, 8, 8}, {8, 0, 16, 8}, {17, 0, 25, 8},
                                   {17, 20, 25, 28}, {17, 40, 25, 48}, {8, 40, 16, 48},
                                   {0, 40, 8, 48}, {0, 20, 8, 28}}}));

TEST_F(SizerTest, HandleEdgesByHandleAndSizingEdges) {
  struct TCase {
    std::uint8_t SizingEdges;
    std::uint8_t Edges[10];  // handles 0-8 and one past the last
  };
  const TCase cases[] = {
      {15, {15, 3, 2, 6, 4, 12, 8, 9, 1, 0}},
      {edLeft | edRight, {5, 1, 0, 4, 4, 4, 0, 1, 1, 0}},
      {edBottom, {8, 0, 0, 0, 0, 8, 8, 8, 0, 0}},
      {0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  TSizeEditor* frame = Select(AddControl({20, 20, 60, 60}));
  ASSERT_TRUE(frame->Primary());
  for (const TCase& c : cases) {
    frame->SetSizingEdges(c.SizingEdges);
    for (int h = 0; h <= 9; ++h) {
      EXPECT_EQ(frame->HandleEdges(h), c.Edges[h]) << "edges " << int(c.SizingEdges) << " handle " << h;
    }
  }
  // A frame made while another existed sizes nothing.
  TSizeEditor* second = Select(AddControl({80, 20, 120, 60}), false);
  ASSERT_FALSE(second->Primary());
  for (int h = 0; h <= 8; ++h) EXPECT_EQ(second->HandleEdges(h), 0) << "handle " << h;
}

TEST_F(SizerTest, CursorOverEachHandle) {
  TProbePanel* control = AddControl({20, 20, 60, 60});
  TSizeEditor* frame = Select(control);
  // Frame 48 x 48: the handles' centres.
  const std::pair<TPoint, plat::TCursor> cases[] = {
      {{4, 4}, plat::crSizeNWSE},  {{24, 4}, plat::crSizeNS},  {{44, 4}, plat::crSizeNESW},
      {{44, 24}, plat::crSizeWE},  {{44, 44}, plat::crSizeNWSE}, {{24, 44}, plat::crSizeNS},
      {{4, 44}, plat::crSizeNESW}, {{4, 24}, plat::crSizeWE},
  };
  for (const auto& [point, cursor] : cases) {
    MoveMouse(frame->ClientToScreen(point));
    EXPECT_EQ(Backend->ShownCursor, cursor) << point.X << ", " << point.Y;
  }
  // A handle whose edges may not move shows the arrow.
  frame->SetSizingEdges(edRight);
  MoveMouse(frame->ClientToScreen({24, 44}));
  EXPECT_EQ(Backend->ShownCursor, plat::crArrow);
  MoveMouse(frame->ClientToScreen({44, 24}));
  EXPECT_EQ(Backend->ShownCursor, plat::crSizeWE);
}

TEST_F(SizerTest, SecondaryFrameIsGreyAndCannotSizeButArrowsMoveAll) {
  TProbePanel* first = AddControl({20, 20, 60, 60});
  TProbePanel* second = AddControl({80, 20, 120, 60});
  TSizeEditor* primary = Select(first);
  TSizeEditor* secondary = Select(second, false);
  ASSERT_EQ(SizeEditors().Count(), 2);
  auto& screen = App().Screen();
  const TPoint greenAt = primary->ClientToScreen({4, 4});
  const TPoint greyAt = secondary->ClientToScreen({4, 4});
  EXPECT_EQ(screen.Pixel(greenAt.X, greenAt.Y), kGreen);
  EXPECT_EQ(screen.Pixel(greyAt.X, greyAt.Y), kGrey);

  // Dragging the grey corner changes nothing and applies nothing.
  struct TListener : TObject {
    int Applies = 0;
    void Applied(TObject*, std::intptr_t) { ++Applies; }
  } listener;
  TSignalConnections connections(&listener);
  connections.Connect(SizeEditors().ApplySignal(), SignalHandler<&TListener::Applied>(&listener));
  PressAndDetect(secondary, {44, 44}, {10, 10});
  EXPECT_FALSE(secondary->Dragging());
  MoveMouse(secondary->ClientToScreen({64, 64}));
  Release(secondary->ClientToScreen({64, 64}));
  EXPECT_EQ(second->BoundsRect(), (TRect{80, 20, 120, 60}));
  EXPECT_FALSE(secondary->Dragging());
  EXPECT_EQ(0, listener.Applies);

  // The arrow keys of either frame move every selected control.
  std::uint16_t key = plat::VK_DOWN;
  secondary->HandleKey(key, 0);
  EXPECT_EQ(key, 0);
  EXPECT_EQ(first->BoundsRect(), (TRect{20, 25, 60, 65}));
  EXPECT_EQ(second->BoundsRect(), (TRect{80, 25, 120, 65}));
  // The frames follow at once.
  EXPECT_EQ(primary->BoundsRect(), (TRect{16, 21, 64, 69}).Offset(10, 10));
  EXPECT_EQ(secondary->BoundsRect(), (TRect{76, 21, 124, 69}).Offset(10, 10));
}

TEST_F(SizerTest, ArrowKeysMoveAndShiftSizesEverySelectedControl) {
  struct TCase {
    std::uint16_t Key;
    plat::TShiftState Shift;
    bool Taken;
    TRect First, Second;  // from (20, 20, 52, 50) and (80, 20, 120, 60)
  };
  const TCase cases[] = {
      {plat::VK_RIGHT, 0, true, {25, 20, 57, 50}, {85, 20, 125, 60}},
      {plat::VK_LEFT, 0, true, {15, 20, 47, 50}, {75, 20, 115, 60}},
      {plat::VK_UP, plat::ssAlt, true, {20, 19, 52, 49}, {80, 19, 120, 59}},
      {plat::VK_RIGHT, plat::ssShift, true, {20, 20, 57, 50}, {80, 20, 125, 60}},
      // Narrower by 5, but the first is only 2 above its preferred width of 30.
      {plat::VK_LEFT, plat::ssShift, true, {20, 20, 50, 50}, {80, 20, 115, 60}},
      {plat::VK_UP, plat::ssShift | plat::ssAlt, true, {20, 20, 52, 49}, {80, 20, 120, 59}},
      {plat::VK_RIGHT, plat::ssCtrl, false, {20, 20, 52, 50}, {80, 20, 120, 60}},
      {plat::VK_HOME, 0, false, {20, 20, 52, 50}, {80, 20, 120, 60}},
  };
  TProbePanel* first = AddControl({20, 20, 52, 50}, 30, 20);
  TProbePanel* second = AddControl({80, 20, 120, 60});
  TSizeEditor* frame = Select(first);
  Select(second, false);
  for (const TCase& c : cases) {
    first->SetBoundsRect({20, 20, 52, 50});
    second->SetBoundsRect({80, 20, 120, 60});
    std::uint16_t key = c.Key;
    frame->HandleKey(key, c.Shift);
    EXPECT_EQ(key == 0, c.Taken) << "key " << c.Key << " shift " << c.Shift;
    EXPECT_EQ(first->BoundsRect(), c.First) << "key " << c.Key << " shift " << c.Shift;
    EXPECT_EQ(second->BoundsRect(), c.Second) << "key " << c.Key << " shift " << c.Shift;
  }
}

TEST_F(SizerTest, MoveSnapsToTheGridFromTheContentOriginUnlessAltIsHeld) {
  const TPoint o = GridOrigin();
  TProbePanel* control = AddControl(plat::Bounds(o.X + 10, o.Y + 10, 40, 30));
  TSizeEditor* frame = Select(control);
  const TPoint start = control->ClientToScreen({5, 5});
  struct TCase {
    bool Alt;
    TPoint Offset;
    TPoint TopLeft;  // relative to the grid origin
  };
  const TCase cases[] = {
      {false, {7, 3}, {15, 15}},    // 17, 13 to the nearest grid line
      {false, {8, -4}, {20, 5}},    // 18, 6
      {false, {-12, 11}, {0, 20}},  // -2, 21
      {true, {7, 3}, {17, 13}},     // single pixels
      {true, {-1, 1}, {9, 11}},
  };
  for (const TCase& c : cases) {
    control->SetBoundsRect(plat::Bounds(o.X + 10, o.Y + 10, 40, 30));
    App().ProcessMessages();
    HoldAlt(c.Alt);
    frame->BeginDrag(edMove, frame->ScreenToClient(start));
    ASSERT_TRUE(frame->Dragging());
    EXPECT_NE(control->State() & psMoving, 0);
    EXPECT_EQ(Backend->ShownCursor, plat::crSizeAll);
    const TPoint to{start.X + c.Offset.X, start.Y + c.Offset.Y};
    MoveMouse(to);
    // The control stays where it is until the release.
    EXPECT_EQ(control->BoundsRect(), plat::Bounds(o.X + 10, o.Y + 10, 40, 30));
    Release(to);
    HoldAlt(false);
    EXPECT_FALSE(frame->Dragging());
    EXPECT_EQ(control->State() & psMoving, 0);
    EXPECT_EQ(control->BoundsRect(),
              plat::Bounds(o.X + c.TopLeft.X, o.Y + c.TopLeft.Y, 40, 30))
        << "alt " << c.Alt << " offset " << c.Offset.X << ", " << c.Offset.Y;
  }
}

TEST_F(SizerTest, HandleDragResizesSnappedWithAnOutlineAndTheApplySignal) {
  struct TListener : TObject {
    std::vector<TRect> Seen;  // the control's bounds when the signal came
    TProbePanel* Control = nullptr;
    void Applied(TObject*, std::intptr_t) { Seen.push_back(Control->BoundsRect()); }
  } listener;
  const TPoint o = GridOrigin();
  TProbePanel* control = AddControl(plat::Bounds(o.X + 10, o.Y + 10, 40, 30));
  listener.Control = control;
  TSignalConnections connections(&listener);
  connections.Connect(SizeEditors().ApplySignal(), SignalHandler<&TListener::Applied>(&listener));
  TSizeEditor* frame = Select(control);
  auto& screen = App().Screen();
  const TPoint outlineAt = control->ClientToScreen({0, 0});
  const TPoint mark{outlineAt.X + ((outlineAt.X + outlineAt.Y) & 1), outlineAt.Y};
  const plat::TColor before = screen.Pixel(mark.X, mark.Y);
  // A point of the first outline's bottom edge only: inside the control once it is taller.
  const TPoint low{outlineAt.X + 10 + ((outlineAt.X + outlineAt.Y + 29) & 1), outlineAt.Y + 29};
  const plat::TColor beforeLow = screen.Pixel(low.X, low.Y);

  // The bottom-right handle, dragged by (+13, +6): the right and bottom edges snap.
  PressAndDetect(frame, {44, 34}, {4, 0});
  ASSERT_TRUE(frame->Dragging());
  EXPECT_NE(control->State() & psSizing, 0);
  EXPECT_EQ(control->State() & psMoving, 0);
  EXPECT_NE(screen.Pixel(mark.X, mark.Y), before);  // the outline is on the screen
  EXPECT_NE(screen.Pixel(low.X, low.Y), beforeLow);
  const TPoint to = frame->ClientToScreen({44 + 13, 34 + 6});
  MoveMouse(to);
  EXPECT_EQ(Backend->ShownCursor, plat::crSizeNWSE);  // off the handle, still the handle's
  EXPECT_EQ(screen.Pixel(low.X, low.Y), beforeLow);  // the outline moved
  EXPECT_EQ(control->BoundsRect(), plat::Bounds(o.X + 10, o.Y + 10, 40, 30));
  EXPECT_TRUE(listener.Seen.empty());
  Release(to);
  EXPECT_FALSE(frame->Dragging());
  EXPECT_EQ(control->BoundsRect(), (TRect{o.X + 10, o.Y + 10, o.X + 65, o.Y + 45}));
  EXPECT_EQ(control->State() & psSizing, 0);
  EXPECT_EQ(screen.Pixel(mark.X, mark.Y), before);  // and gone
  ASSERT_EQ(listener.Seen.size(), 1u);
  EXPECT_EQ(listener.Seen[0], plat::Bounds(o.X + 10, o.Y + 10, 40, 30));  // before the bounds
  EXPECT_EQ(frame->BoundsRect(), control->BoundsRect().Offset(10, 10).Inflate(4, 4));
}

TEST_F(SizerTest, SizingStaysBetweenThePreferredAndTheMaximumSize) {
  TProbePanel* control = AddControl({20, 20, 80, 70}, 30, 20);
  TSizeEditor* frame = Select(control);  // 68 x 58
  // The left handle dragged far right: the right edge stays, the width is the preferred one.
  PressAndDetect(frame, {4, 29}, {5, 0});
  MoveMouse(frame->ClientToScreen({4 + 50, 29}));
  Release(frame->ClientToScreen({4 + 50, 29}));
  EXPECT_EQ(control->BoundsRect(), (TRect{50, 20, 80, 70}));
  // The bottom handle dragged far up: the top stays.
  frame = control->SizeEditor();
  PressAndDetect(frame, {19, 54}, {0, -5});
  MoveMouse(frame->ClientToScreen({19, 54 - 60}));
  Release(frame->ClientToScreen({19, 54 - 60}));
  EXPECT_EQ(control->BoundsRect(), (TRect{50, 20, 80, 40}));

  // At most 70 wide: the left handle dragged far left stops with the right edge in place.
  control->SetConstraints({30, 20, 70, 0});
  control->SetBoundsRect({50, 20, 100, 70});
  Clock->Advance(50);  // the frame follows
  App().ProcessMessages();
  frame = control->SizeEditor();  // 58 x 58
  PressAndDetect(frame, {4, 29}, {-5, 0});
  MoveMouse(frame->ClientToScreen({4 - 60, 29}));
  Release(frame->ClientToScreen({4 - 60, 29}));
  EXPECT_EQ(control->BoundsRect(), (TRect{30, 20, 100, 70}));
}

// A mouse move of one frame takes the whole selection along on the drop: every other selected
// control moves by the same offset, and one that would leave its parent's content stops at the
// edge; during the drag only the outline moves.
TEST_F(SizerTest, MovingOneFrameMovesTheWholeSelectionOnTheDrop) {
  const TRect content = Parent->GetContentRect();
  const TPoint o = content.TopLeft();
  TProbePanel* first = AddControl(plat::Bounds(o.X + 10, o.Y + 10, 20, 20));
  TProbePanel* second = AddControl(plat::Bounds(o.X + 40, o.Y + 10, 20, 20));
  TProbePanel* low = AddControl(plat::Bounds(o.X + 70, content.Bottom - 25, 20, 20));
  TProbePanel* unselected = AddControl(plat::Bounds(o.X + 100, o.Y + 10, 20, 20));
  TSizeEditor* primary = Select(first);
  Select(second, false);
  Select(low, false);
  ASSERT_EQ(SizeEditors().Count(), 3);
  primary->BeginDrag(edMove, {14, 14});
  const TPoint start = primary->ClientToScreen({14, 14});
  MoveMouse({start.X + 10, start.Y + 10});
  EXPECT_EQ(second->BoundsRect(), plat::Bounds(o.X + 40, o.Y + 10, 20, 20))
      << "nothing moves before the drop";
  Release({start.X + 10, start.Y + 10});
  EXPECT_EQ(first->BoundsRect(), plat::Bounds(o.X + 20, o.Y + 20, 20, 20));
  EXPECT_EQ(second->BoundsRect(), plat::Bounds(o.X + 50, o.Y + 20, 20, 20));
  EXPECT_EQ(low->BoundsRect(), plat::Bounds(o.X + 80, content.Bottom - 20, 20, 20));
  EXPECT_EQ(unselected->BoundsRect(), plat::Bounds(o.X + 100, o.Y + 10, 20, 20));
  // A resize by a handle stays the dragged control's own.
  PressAndDetect(primary, {24, 24}, {5, 5});
  const TPoint far = primary->ClientToScreen({24 + 10, 24 + 10});
  MoveMouse(far);
  Release(far);
  EXPECT_EQ(second->BoundsRect(), plat::Bounds(o.X + 50, o.Y + 20, 20, 20));
}

// A control that takes another along when it moves (as a caption label follows the field it
// names), both selected: a move of the selection, by a drag of either frame or by the arrow keys,
// moves each of them once.
class TLeaderPanel : public TProbePanel {
 public:
  TKRCustomPanel* Follower = nullptr;
  TRect Last;

 protected:
  void BoundsChanged() override {
    TProbePanel::BoundsChanged();
    const TRect now = BoundsRect();
    if (Follower && Last.Width() > 0) {
      Follower->SetBoundsRect(
          Follower->BoundsRect().Offset(now.Left - Last.Left, now.Top - Last.Top));
    }
    Last = now;
  }
};

TEST_F(SizerTest, AFollowerInTheSelectionMovesOnceWithItsLeader) {
  const TPoint o = Parent->GetContentRect().TopLeft();
  auto* leader = new TLeaderPanel;
  leader->SetParent(Parent);
  leader->SetOption(3, true);  // poDesignSelectable
  leader->SetBoundsRect(plat::Bounds(o.X + 40, o.Y + 40, 20, 20));
  TProbePanel* follower = AddControl(plat::Bounds(o.X + 40, o.Y + 20, 20, 20));
  TProbePanel* other = AddControl(plat::Bounds(o.X + 80, o.Y + 40, 20, 20));
  leader->Follower = follower;
  struct TCase {
    const char* Name;
    TKRCustomPanel* Dragged;  // nil: the arrow key Right (5 pixels)
  };
  const TCase cases[] = {{"the leader dragged", leader},
                         {"the follower dragged", follower},
                         {"another dragged", other},
                         {"the arrow key", nullptr}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    leader->SetBoundsRect(plat::Bounds(o.X + 40, o.Y + 40, 20, 20));
    follower->SetBoundsRect(plat::Bounds(o.X + 40, o.Y + 20, 20, 20));
    other->SetBoundsRect(plat::Bounds(o.X + 80, o.Y + 40, 20, 20));
    TKRCustomPanel* first = c.Dragged ? c.Dragged : leader;
    TSizeEditor* primary = Select(first);
    for (TKRCustomPanel* control : {static_cast<TKRCustomPanel*>(leader),
                                    static_cast<TKRCustomPanel*>(follower),
                                    static_cast<TKRCustomPanel*>(other)}) {
      if (control != first) Select(control, false);
    }
    ASSERT_EQ(SizeEditors().Count(), 3);
    TPoint by{5, 5};
    if (c.Dragged) {
      primary->BeginDrag(edMove, {14, 14});
      const TPoint start = primary->ClientToScreen({14, 14});
      MoveMouse({start.X + 5, start.Y + 5});
      Release({start.X + 5, start.Y + 5});
    } else {
      std::uint16_t key = plat::VK_RIGHT;
      primary->HandleKey(key, 0);
      by = {5, 0};
    }
    EXPECT_EQ(leader->BoundsRect(), plat::Bounds(o.X + 40 + by.X, o.Y + 40 + by.Y, 20, 20));
    EXPECT_EQ(follower->BoundsRect(), plat::Bounds(o.X + 40 + by.X, o.Y + 20 + by.Y, 20, 20));
    EXPECT_EQ(other->BoundsRect(), plat::Bounds(o.X + 80 + by.X, o.Y + 40 + by.Y, 20, 20));
    // The frames stand around their controls.
    EXPECT_EQ(follower->SizeEditor()->BoundsRect().Left + 4,
              follower->ClientToScreen({0, 0}).X - Host->ClientToScreen({0, 0}).X);
  }
  // Alone, the follower still follows its leader.
  SizeEditors().Clear();
  follower->SetBoundsRect(plat::Bounds(o.X + 40, o.Y + 20, 20, 20));
  TSizeEditor* alone = Select(leader);
  alone->BeginDrag(edMove, {14, 14});
  const TPoint start = alone->ClientToScreen({14, 14});
  MoveMouse({start.X + 10, start.Y});
  Release({start.X + 10, start.Y});
  EXPECT_EQ(follower->BoundsRect(), plat::Bounds(o.X + 50, o.Y + 20, 20, 20));
}

// A control that is no panel: only the frame limits it, so the parent's content edge shows.
TEST_F(SizerTest, MoveStopsAtTheParentsContentEdgeResizeDoesNot) {
  auto [control, frame] = AddFramedPlainControl({100, 60, 140, 90});
  const TRect content = Parent->GetContentRect();

  frame->BeginDrag(edMove, {24, 19});
  const TPoint start = frame->ClientToScreen({24, 19});
  MoveMouse({start.X + 200, start.Y + 200});
  Release({start.X + 200, start.Y + 200});
  EXPECT_EQ(control->BoundsRect(),
            (TRect{content.Right - 40, content.Bottom - 30, content.Right, content.Bottom}));
  MoveMouse({0, 0});
  frame->BeginDrag(edMove, {24, 19});
  const TPoint again = frame->ClientToScreen({24, 19});
  MoveMouse({again.X - 300, again.Y - 300});
  Release({again.X - 300, again.Y - 300});
  EXPECT_EQ(control->BoundsRect(), plat::Bounds(content.Left, content.Top, 40, 30));

  // The bottom-right handle beyond the content edge: the control grows past it.
  PressAndDetect(frame, {44, 34}, {5, 5});
  const TPoint far = frame->ClientToScreen({44 + 190, 34 + 120});
  MoveMouse(far);
  Release(far);
  EXPECT_GT(control->BoundsRect().Right, content.Right);
  EXPECT_GT(control->BoundsRect().Bottom, content.Bottom);
}

// A panel's maximum size follows the edges that its frame drags: a resize by a handle stops at
// the parent's content edge, as a move does.
TEST_F(SizerTest, PanelResizedByItsFrameStopsAtTheParentsContentEdge) {
  const TRect content = Parent->GetContentRect();
  TProbePanel* control = AddControl({100, 60, 140, 90});
  TSizeEditor* frame = Select(control);
  PressAndDetect(frame, {44, 34}, {5, 5});
  ASSERT_TRUE(frame->Dragging());
  EXPECT_EQ(control->GetMaxSizeLimited(),
            (plat::TSize{content.Right - 100, content.Bottom - 60}));
  const TPoint far = frame->ClientToScreen({44 + 190, 34 + 120});
  MoveMouse(far);
  Release(far);
  EXPECT_EQ(control->BoundsRect(), (TRect{100, 60, content.Right, content.Bottom}));

  // The left handle dragged far left: the right edge stays, the left one stops at the content.
  frame = control->SizeEditor();
  const std::int32_t middle = frame->ClientRect().Height() / 2;
  PressAndDetect(frame, {4, middle}, {-5, 0});
  const TPoint left = frame->ClientToScreen({4 - 300, middle});
  MoveMouse(left);
  Release(left);
  EXPECT_EQ(control->BoundsRect(), (TRect{content.Left, 60, content.Right, content.Bottom}));
}

TEST_F(SizerTest, ReleaseBeforeTheDragStartsLeavesNoDrag) {
  TProbePanel* control = AddControl({20, 20, 60, 60});
  TSizeEditor* frame = Select(control);
  const TPoint p = frame->ClientToScreen({44, 44});
  Backend->MouseDown(p);
  Backend->MouseMove({p.X + 10, p.Y + 10});
  Backend->MouseUp({p.X + 10, p.Y + 10});
  App().ProcessMessages();
  EXPECT_FALSE(frame->Dragging());
  EXPECT_EQ(plat::GetCapture(), nullptr);
  EXPECT_EQ(control->State() & (psSizing | psMoving), 0);
  EXPECT_EQ(control->BoundsRect(), (TRect{20, 20, 60, 60}));
}

TEST_F(SizerTest, LosingTheCaptureEndsTheDragWithItsBounds) {
  const TPoint o = GridOrigin();
  TProbePanel* control = AddControl(plat::Bounds(o.X + 10, o.Y + 10, 40, 40));
  TSizeEditor* frame = Select(control);
  frame->BeginDrag(edMove, {24, 24});
  const TPoint start = frame->ClientToScreen({24, 24});
  MoveMouse({start.X + 10, start.Y});
  plat::SetCapture(Parent);
  EXPECT_FALSE(frame->Dragging());
  EXPECT_EQ(control->BoundsRect(), plat::Bounds(o.X + 20, o.Y + 10, 40, 40));
  EXPECT_EQ(control->State() & psMoving, 0);
  plat::ReleaseCapture();
}

TEST_F(SizerTest, FollowTimerPlacesTheFrameAroundAMovedControl) {
  TProbePanel* control = AddControl({20, 20, 60, 60});
  TSizeEditor* frame = Select(control);
  const TRect placed = frame->BoundsRect();
  control->SetBoundsRect({40, 30, 90, 60});
  Clock->Advance(40);
  App().ProcessMessages();
  EXPECT_EQ(frame->BoundsRect(), placed);
  Clock->Advance(10);
  App().ProcessMessages();
  EXPECT_EQ(frame->BoundsRect(), (TRect{46, 36, 104, 74}));
  // A move of the parent moves the control on the screen too.
  Parent->SetBounds(0, 0, 180, 130);
  Clock->Advance(50);
  App().ProcessMessages();
  EXPECT_EQ(frame->BoundsRect(), (TRect{36, 26, 94, 64}));
}

TEST_F(SizerTest, ListOwnsFramesTellsOfSelectionAndClears) {
  struct TListener : TObject {
    std::vector<std::pair<TObject*, std::intptr_t>> Seen;
    void Selection(TObject* sender, std::intptr_t action) { Seen.emplace_back(sender, action); }
  } listener;
  TSignalConnections connections(&listener);
  connections.Connect(SizeEditors().SelectionSignal(),
                      SignalHandler<&TListener::Selection>(&listener));
  TProbePanel* first = AddControl({20, 20, 60, 60});
  TProbePanel* second = AddControl({80, 20, 120, 60});
  TSizeEditor* a = Select(first);
  TSizeEditor* b = Select(second, false);
  ASSERT_EQ(listener.Seen.size(), 2u);
  EXPECT_EQ(listener.Seen[0], std::make_pair(static_cast<TObject*>(a), std::intptr_t{plat::lnAdded}));
  EXPECT_EQ(listener.Seen[1], std::make_pair(static_cast<TObject*>(b), std::intptr_t{plat::lnAdded}));
  EXPECT_EQ(SizeEditors().GetEditor(1), b);

  // A frame freed on its own leaves the list and its control's link.
  delete b;
  EXPECT_EQ(SizeEditors().Count(), 1);
  EXPECT_EQ(second->SizeEditor(), nullptr);
  EXPECT_EQ(listener.Seen.back().second, plat::lnExtracted);

  SizeEditors().Clear();
  EXPECT_EQ(SizeEditors().Count(), 0);
  EXPECT_EQ(first->SizeEditor(), nullptr);
  EXPECT_EQ(listener.Seen.back(), std::make_pair(static_cast<TObject*>(a), std::intptr_t{plat::lnDeleted}));
  // With the list empty again, the next frame is the primary one.
  EXPECT_TRUE(Select(second)->Primary());
}

TEST_F(SizerTest, FrameDropsAControlThatIsFreed) {
  auto [control, frame] = AddFramedPlainControl({20, 20, 60, 60});
  frame->BeginDrag(edMove, {24, 24});
  ASSERT_TRUE(frame->Dragging());
  delete control;
  EXPECT_EQ(frame->Target(), nullptr);
  EXPECT_FALSE(frame->Dragging());
  EXPECT_FALSE(frame->Visible());
  MoveMouse({100, 100});
  Clock->Advance(100);
  App().ProcessMessages();
  EXPECT_EQ(SizeEditors().Count(), 1);
}

}  // namespace
}  // namespace kr::test
