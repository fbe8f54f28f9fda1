// Scroll bars, scroll panels and scroll boxes on the headless back end with the manual clock:
// the bar's geometry, its setters and scroll codes, the repeat timing of arrows and track, the
// thumb drag, the scroll panel's forwarded input, wheel and scroll messages, the coalesced
// recalculation, scrolling the client's pixels, the scroll box, and both skins' pictures.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/input.h"
#include "platform/gui/keys.h"
#include "platform/gui/scroll_window.h"
#include "ui/controls/panel_fixture.h"
#include "ui/controls/scroll.h"
#include "ui/skins/light_skin.h"
#include "ui/skins/standard_skin.h"

namespace kr::test::panel_model {
namespace {

using plat::TPoint;
using plat::TRect;

struct TScrollRec {
  TScrollCode Code;
  std::int32_t NewPosition;
  friend bool operator==(const TScrollRec&, const TScrollRec&) = default;
};

std::ostream& operator<<(std::ostream& os, const TScrollRec& r) {
  return os << "(" << int(r.Code) << ", " << r.NewPosition << ")";
}

class ScrollTest : public PanelTest {
 protected:
  void Run() { App().ProcessMessages(); }
  // Lets the clock run in steps of 10 ms, handling the messages of each step.
  void Hold(std::int64_t ms) {
    for (std::int64_t t = 0; t < ms; t += 10) {
      Clock->Advance(10);
      Run();
    }
  }
  void MouseDown(TPoint p) {
    Backend->MouseDown(p);
    Run();
  }
  void MouseMove(TPoint p) {
    Backend->MouseMove(p);
    Run();
  }
  void MouseUp(TPoint p) {
    Backend->MouseUp(p);
    Run();
    Clock->Advance(1000);  // the next press is no double click
  }

  // A bar on the host whose scroll events are recorded; total 100, page 10, position 0.
  TKRScrollBar* AddBar(TRect bounds, std::uint8_t kind = sbHorizontal) {
    auto* bar = Add<TKRScrollBar>(nullptr, bounds);
    bar->SetKind(kind);
    bar->OnScroll = [this](TObject*, TScrollCode code, std::int32_t& position) {
      Events.push_back({code, position});
    };
    return bar;
  }

  std::vector<TScrollRec> Events;
};

// --- Geometry ---

struct GeometryCase {
  const char* Name;
  std::uint8_t Kind;
  std::int32_t Length, Thickness;
  std::int32_t Total, Page, Position;
  std::int32_t Back, Forward;
  bool ThumbShown;
  std::int32_t ThumbStart, ThumbLength;  // along the bar
};

TEST_F(ScrollTest, GeometryPlacesButtonsAndThumb) {
  const GeometryCase cases[] = {
      {"thumb by page and position", sbHorizontal, 200, 17, 100, 10, 30, 17, 17, true, 67, 17},
      {"the same upright", sbVertical, 200, 17, 100, 10, 30, 17, 17, true, 67, 17},
      {"no room for square buttons", sbHorizontal, 30, 17, 100, 10, 30, 15, 15, false, 0, 0},
      {"odd length: the rest forward", sbVertical, 31, 17, 100, 10, 0, 15, 16, false, 0, 0},
      {"twice the thickness", sbHorizontal, 34, 17, 100, 10, 0, 17, 17, false, 0, 0},
      {"track of 9 shows no thumb", sbHorizontal, 43, 17, 100, 10, 0, 17, 17, false, 0, 0},
      {"track of 10 shows the shortest thumb", sbHorizontal, 44, 17, 100, 10, 0, 17, 17, true, 17,
       10},
      {"total 0: shortest thumb at the start", sbHorizontal, 200, 17, 0, 0, 0, 17, 17, true, 17,
       10},
      {"half rounds down to even", sbHorizontal, 200, 17, 4, 3, 1, 17, 17, true, 59, 124},
      {"half rounds up to even", sbHorizontal, 200, 17, 4, 1, 1, 17, 17, true, 58, 42},
      {"page is the total", sbVertical, 200, 17, 50, 50, 0, 17, 17, true, 17, 166},
      {"at the end", sbHorizontal, 200, 17, 100, 10, 90, 17, 17, true, 166, 17},
  };
  for (const GeometryCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const bool horz = c.Kind == sbHorizontal;
    TKRScrollBar* bar = AddBar(horz ? plat::Bounds(5, 5, c.Length, c.Thickness)
                                    : plat::Bounds(5, 5, c.Thickness, c.Length),
                               c.Kind);
    bar->SetRange(c.Total);
    bar->SetPageSize(c.Page);
    bar->SetPosition(c.Position);
    Run();
    auto along = [&](std::int32_t from, std::int32_t length) {
      return horz ? plat::Bounds(from, 0, length, c.Thickness)
                  : plat::Bounds(0, from, c.Thickness, length);
    };
    EXPECT_EQ(bar->BackRect(), along(0, c.Back));
    EXPECT_EQ(bar->ForwardRect(), along(c.Length - c.Forward, c.Forward));
    EXPECT_EQ(bar->TrackRect(), along(c.Back, c.Length - c.Back - c.Forward));
    EXPECT_EQ(bar->BackButton()->BoundsRect(), bar->BackRect());
    EXPECT_EQ(bar->ForwardButton()->BoundsRect(), bar->ForwardRect());
    EXPECT_EQ(bar->Thumb()->Visible(), c.ThumbShown);
    if (c.ThumbShown) {
      EXPECT_EQ(bar->ThumbRect(), along(c.ThumbStart, c.ThumbLength));
      EXPECT_EQ(bar->Thumb()->BoundsRect(), bar->ThumbRect());
    }
    delete bar;
  }
}

TEST_F(ScrollTest, NewBarAndItsButtons) {
  TKRScrollBar* bar = AddBar({0, 0, 200, 17});
  EXPECT_EQ(bar->Total(), 100);
  EXPECT_EQ(bar->PageSize(), 10);
  EXPECT_EQ(bar->Position(), 0);
  EXPECT_EQ(bar->LineStep, 1);
  EXPECT_EQ(bar->Thickness(), plat::GetSystemMetrics(plat::SM_CYHSCROLL));
  EXPECT_EQ(bar->Color(), plat::TColor{0xA8A8A8});
  EXPECT_EQ(bar->SkinType(), 8);
  EXPECT_EQ(bar->GetMinSize(), (plat::TSize{0, 17}));
  for (TKRCustomButton* button : {static_cast<TKRCustomButton*>(bar->BackButton()),
                                  static_cast<TKRCustomButton*>(bar->ForwardButton()),
                                  static_cast<TKRCustomButton*>(bar->Thumb())}) {
    EXPECT_EQ(button->Align(), plat::TAlign::alCustom);
    EXPECT_FALSE(button->CanFocus());
    EXPECT_FALSE(button->TrackPress);
    EXPECT_EQ(button->Image().Border(), 0);
  }
  EXPECT_EQ(bar->BackButton()->Image().Style() & ~(isPressed | isHighlight), 10);
  EXPECT_EQ(bar->Thumb()->Image().Style() & ~(isPressed | isHighlight), 4);

  // Upright: minimum size across, and the thickness sets the width.
  bar->SetKind(sbVertical);
  EXPECT_EQ(bar->GetMinSize(), (plat::TSize{17, 0}));
  bar->SetThickness(20);
  EXPECT_EQ(bar->Width(), 20);
}

// --- Setters and scroll codes ---

struct SetterCase {
  const char* Name;
  std::function<void(TKRScrollBar*)> Do;
  std::int32_t Total, Page, Position;
  std::vector<TScrollRec> Events;
};

TEST_F(ScrollTest, SettersClampAndAnnounceOnlyChanges) {
  const SetterCase cases[] = {
      {"range below the page", [](auto* b) { b->SetRange(5); }, 5, 5, 0, {{scPosition, 0}}},
      {"range cuts the position", [](auto* b) { b->SetRange(35); }, 35, 10, 25,
       {{scPosition, 25}}},
      {"range unchanged", [](auto* b) { b->SetRange(100); }, 100, 10, 30, {}},
      {"longer range", [](auto* b) { b->SetRange(200); }, 200, 10, 30, {}},
      {"page above the total", [](auto* b) { b->SetPageSize(150); }, 100, 100, 0,
       {{scPosition, 0}}},
      {"negative page", [](auto* b) { b->SetPageSize(-5); }, 100, 0, 30, {}},
      {"page moves the position back", [](auto* b) { b->SetPageSize(80); }, 100, 80, 20,
       {{scPosition, 20}}},
      {"position past the end", [](auto* b) { b->SetPosition(95); }, 100, 10, 90,
       {{scPosition, 90}}},
      {"negative position", [](auto* b) { b->SetPosition(-1); }, 100, 10, 0, {{scPosition, 0}}},
      {"position unchanged", [](auto* b) { b->SetPosition(30); }, 100, 10, 30, {}},
      {"scroll by a step the handler doubles",
       [](auto* b) {
         b->OnScrollStep = [](TObject*, std::int32_t& step) { step *= 2; };
         b->ScrollBy(5);
       },
       100, 10, 40, {{scPosition, 40}}},
      {"handler moves elsewhere",
       [this](auto* b) {
         b->OnScroll = [this](TObject*, TScrollCode code, std::int32_t& position) {
           Events.push_back({code, position});
           position = 50;
         };
         b->SetPosition(31);
       },
       100, 10, 50, {{scPosition, 31}}},
      {"handler moves out of range",
       [this](auto* b) {
         b->OnScroll = [this](TObject*, TScrollCode code, std::int32_t& position) {
           Events.push_back({code, position});
           position = 500;
         };
         b->SetPosition(31);
       },
       100, 10, 90, {{scPosition, 31}}},
  };
  for (const SetterCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TKRScrollBar* bar = AddBar({5, 5, 205, 22});
    bar->SetPosition(30);
    Events.clear();
    c.Do(bar);
    EXPECT_EQ(bar->Total(), c.Total);
    EXPECT_EQ(bar->PageSize(), c.Page);
    EXPECT_EQ(bar->Position(), c.Position);
    EXPECT_EQ(Events, c.Events);
    delete bar;
  }
}

TEST_F(ScrollTest, StepMovesByLinePageOrToAnEnd) {
  struct StepCase {
    TScrollCode Code;
    std::int32_t Position;  // from 30; -1: no move and no event
  };
  const StepCase cases[] = {{scLineUp, 27},   {scLineDown, 33}, {scPageUp, 20},
                            {scPageDown, 40}, {scTop, 0},       {scBottom, 90},
                            {scPosition, -1}, {scTrack, -1},    {scEndScroll, -1}};
  TKRScrollBar* bar = AddBar({5, 5, 205, 22});
  bar->LineStep = 3;
  for (const StepCase& c : cases) {
    SCOPED_TRACE(int(c.Code));
    bar->SetPosition(30);
    Events.clear();
    bar->Step(c.Code);
    if (c.Position < 0) {
      EXPECT_EQ(bar->Position(), 30);
      EXPECT_TRUE(Events.empty());
    } else {
      EXPECT_EQ(bar->Position(), c.Position);
      EXPECT_EQ(Events, (std::vector<TScrollRec>{{c.Code, c.Position}}));
    }
  }
  // At an end a step further announces nothing.
  bar->SetPosition(90);
  Events.clear();
  bar->Step(scPageDown);
  EXPECT_TRUE(Events.empty());
}

// --- Repetition ---

struct RepeatCase {
  const char* Name;
  TPoint Press;  // host point
  std::int32_t Start;
  TScrollCode Code;
  std::vector<std::int32_t> Positions;  // at once, after 390, 400, 450 and 500 ms
};

TEST_F(ScrollTest, HeldArrowOrTrackStepsAtOnceThenAfter400ThenEvery50) {
  // The bar lies at (0, 10), 200 long: back arrow 0..17, forward 183..200, thumb 17 long.
  const RepeatCase cases[] = {
      {"forward arrow", {190, 18}, 0, scLineDown, {1, 1, 2, 3, 4}},
      {"back arrow", {5, 18}, 50, scLineUp, {49, 49, 48, 47, 46}},
      {"track after the thumb", {180, 18}, 0, scPageDown, {10, 10, 20, 30, 40}},
      {"track before the thumb", {40, 18}, 90, scPageUp, {80, 80, 70, 60, 50}},
  };
  for (const RepeatCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TKRScrollBar* bar = AddBar(plat::Bounds(0, 10, 200, 17));
    bar->SetPosition(c.Start);
    Run();
    Events.clear();
    MouseDown(c.Press);
    std::vector<std::int32_t> seen{bar->Position()};
    EXPECT_EQ(bar->RepeatCode(), c.Code);
    for (std::int64_t ms : {390, 10, 50, 50}) {
      Hold(ms);
      seen.push_back(bar->Position());
    }
    EXPECT_EQ(seen, c.Positions);
    for (const TScrollRec& e : Events) EXPECT_EQ(e.Code, c.Code);
    MouseUp(c.Press);
    EXPECT_EQ(bar->RepeatCode(), scEndScroll);
    EXPECT_FALSE(bar->RepeatTimer()->Enabled());
    const std::int32_t released = bar->Position();
    Hold(500);
    EXPECT_EQ(bar->Position(), released);
    delete bar;
  }
}

TEST_F(ScrollTest, PagingShadesTheTrackWhileHeld) {
  // At 50 the thumb lies at 100..117; a page forward moves it to 116..133.
  TKRScrollBar* bar = AddBar(plat::Bounds(0, 10, 200, 17));
  bar->SetPosition(50);
  Run();
  const plat::TColor plain = App().Screen().Pixel(150, 18);
  EXPECT_EQ(plain, plat::TColor{0xA8A8A8});
  MouseDown({150, 18});
  EXPECT_EQ(bar->Position(), 60);
  EXPECT_EQ(App().Screen().Pixel(150, 18), plat::TColor{0x9E9E9E});
  EXPECT_EQ(App().Screen().Pixel(50, 18), plain);  // before the thumb: not the paged side
  MouseUp({150, 18});
  EXPECT_EQ(App().Screen().Pixel(150, 18), plain);
}

TEST_F(ScrollTest, RepetitionEndsWhenTheCaptureGoesElsewhere) {
  TKRScrollBar* bar = AddBar(plat::Bounds(10, 10, 200, 17));
  Run();
  MouseDown({180, 18});
  ASSERT_TRUE(bar->RepeatTimer()->Enabled());
  Host->SetMouseCapture(true);  // the release will not come to the bar
  Run();
  EXPECT_FALSE(bar->RepeatTimer()->Enabled());
  EXPECT_EQ(bar->RepeatCode(), scEndScroll);
  const std::int32_t position = bar->Position();
  Hold(500);
  EXPECT_EQ(bar->Position(), position);
  Host->SetMouseCapture(false);
  MouseUp({180, 18});
}

// --- Thumb drag ---

struct DragCase {
  const char* Name;
  std::int32_t Start;
  std::vector<std::int32_t> Moves;  // cursor x offsets from the press
  std::vector<TScrollRec> Tracks;
  TScrollRec End;
};

TEST_F(ScrollTest, ThumbDragTracksThePositionAndEndsWithACode) {
  // 200 long at (10, 10): track 17..183 (166), thumb 17; a pixel is 90 / 149 positions.
  const DragCase cases[] = {
      {"dragged along", 0, {30}, {{scTrack, 18}}, {scEndScroll, 18}},
      {"dropped where it started", 0, {30, 0}, {{scTrack, 18}, {scTrack, 0}}, {scEndScroll, 0}},
      {"dropped at the end", 0, {30, 500}, {{scTrack, 18}, {scTrack, 90}}, {scBottom, 90}},
      {"dropped at the start", 50, {-500}, {{scTrack, 0}}, {scTop, 0}},
      {"not moved", 50, {}, {}, {scEndScroll, 50}},
  };
  for (const DragCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TKRScrollBar* bar = AddBar(plat::Bounds(10, 10, 200, 17));
    bar->SetPosition(c.Start);
    Run();
    Events.clear();
    const TPoint press{bar->ThumbRect().Left + 10 + 5, 18};
    MouseDown(press);
    ASSERT_TRUE(bar->ThumbDragging());
    for (std::int32_t dx : c.Moves) MouseMove({press.X + dx, press.Y});
    // The thumb stays inside the track.
    EXPECT_GE(bar->Thumb()->Left(), bar->TrackRect().Left);
    EXPECT_LE(bar->Thumb()->BoundsRect().Right, bar->TrackRect().Right);
    EXPECT_EQ(Events, c.Tracks);
    MouseUp({press.X + (c.Moves.empty() ? 0 : c.Moves.back()), press.Y});
    EXPECT_FALSE(bar->ThumbDragging());
    std::vector<TScrollRec> all = c.Tracks;
    all.push_back(c.End);
    EXPECT_EQ(Events, all);
    EXPECT_EQ(bar->Position(), c.End.NewPosition);
    // The thumb snaps to the exact position.
    EXPECT_EQ(bar->Thumb()->BoundsRect(), bar->ThumbRect());
    EXPECT_FALSE(bar->RepeatTimer()->Enabled());
    delete bar;
  }
}

TEST_F(ScrollTest, ThumbFollowsTheMouseAlsoWithTheOutlineDragSetting) {
  SetOutlineDrag(true);
  TKRScrollBar* bar = AddBar(plat::Bounds(10, 10, 200, 17));
  Run();
  MouseDown({30, 18});
  MouseMove({60, 18});
  EXPECT_EQ(bar->Position(), 18);
  EXPECT_EQ(bar->Thumb()->Left(), 47);
  MouseUp({60, 18});
  EXPECT_TRUE(OutlineDrag());
  EXPECT_EQ(Events.back(), (TScrollRec{scEndScroll, 18}));
}

TEST_F(ScrollTest, BarFreedWhileHeldOrDraggedLeavesNothingBehind) {
  for (TPoint press : {TPoint{30, 18}, TPoint{150, 18}, TPoint{200, 18}}) {
    SCOPED_TRACE(press.X);
    TKRScrollBar* bar = AddBar(plat::Bounds(10, 10, 200, 17));
    Run();
    MouseDown(press);
    Events.clear();
    delete bar;
    Hold(500);
    MouseMove({press.X + 20, press.Y});
    MouseUp({press.X + 20, press.Y});
    EXPECT_TRUE(Events.empty());
  }
}

// A scroll handler may free its own bar, whichever way the scroll came: nothing of the bar is
// touched afterwards, and the press that is still held leaves nothing behind.
TEST_F(ScrollTest, AHandlerMayFreeItsBar) {
  struct Case {
    const char* name;
    std::function<void(TKRScrollBar*)> scroll;
  };
  const Case cases[] = {
      {"a step from code", [](TKRScrollBar* bar) { bar->Step(scLineDown); }},
      {"a press on the track", [this](TKRScrollBar*) { MouseDown({150, 18}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TKRScrollBar* bar = AddBar(plat::Bounds(10, 10, 200, 17));
    Run();
    int calls = 0;
    bar->OnScroll = [&calls, bar](TObject*, TScrollCode, std::int32_t&) {
      ++calls;
      delete bar;
    };
    c.scroll(bar);
    Hold(500);
    MouseMove({120, 18});
    MouseUp({120, 18});
    EXPECT_EQ(1, calls);
  }
}

TEST_F(ScrollTest, DragEndHandlerMayMoveThePositionWithinRange) {
  TKRScrollBar* bar = AddBar(plat::Bounds(10, 10, 200, 17));
  Run();
  bar->OnScroll = [](TObject*, TScrollCode code, std::int32_t& position) {
    if (code == scBottom) position = 1000;
  };
  MouseDown({30, 18});
  MouseMove({530, 18});
  MouseUp({530, 18});
  EXPECT_EQ(bar->Position(), 90);
  EXPECT_EQ(bar->Thumb()->BoundsRect(), bar->ThumbRect());
}

// --- Scroll panels ---

// A scroll panel that records what the base calls on it.
class TProbeScrollPanel : public TKRScrollPanel {
 public:
  using TKRScrollPanel::TKRScrollPanel;
  struct TScrolledRec {
    TKRCustomScrollBar* Bar;
    std::int32_t NewPosition;
    std::int32_t BarPosition;  // what the bar held meanwhile
  };
  void Recalculate() override { ++Recalculations; }
  void Scrolled(TKRCustomScrollBar* bar, std::int32_t& newPosition) override {
    ScrolledCalls.push_back({bar, newPosition, bar->Position()});
  }
  void PaintContent(plat::TCanvas& canvas) override {
    ++ContentPaints;
    canvas.Brush = plat::TBrush{0x0000FF, plat::bsSolid};
    canvas.FillRect({0, 0, 4, 4});
  }
  void ClientResized() override { ++ClientResizes; }
  void GetClientMinSize(plat::TSize& size) override { size = {30, 20}; }

  int Recalculations = 0;
  int ContentPaints = 0;
  int ClientResizes = 0;
  std::vector<TScrolledRec> ScrolledCalls;
};

class ScrollPanelTest : public ScrollTest {
 protected:
  // A 100 x 80 panel at (10, 10) whose frame is 2 wide, so the client lies at (2, 2).
  TProbeScrollPanel* AddPanel() {
    auto* panel = Add<TProbeScrollPanel>(nullptr, plat::Bounds(10, 10, 100, 80));
    panel->SetFrameWidth(2);
    Run();
    panel->Recalculations = 0;
    return panel;
  }
};

TEST_F(ScrollPanelTest, NewPanelHoldsClientAndHiddenBarsInItsLayout) {
  TProbeScrollPanel* panel = AddPanel();
  EXPECT_EQ(panel->Frame(), fsSunken);
  EXPECT_EQ(panel->Color(), plat::TColor{0xFFFFFF});
  EXPECT_TRUE(panel->TabStop());
  EXPECT_EQ(panel->GetChildHost(), panel->ClientPanel());
  for (TKRPanelScroll* bar : {panel->HorzScrollBar(), panel->VertScrollBar()}) {
    EXPECT_FALSE(bar->Visible());
    EXPECT_EQ(bar->Total(), 0);
    EXPECT_EQ(bar->PageSize(), 0);
  }
  EXPECT_EQ(panel->VertScrollBar()->Kind(), sbVertical);
  EXPECT_EQ(panel->ClientPanel()->BoundsRect(), (TRect{2, 2, 98, 78}));

  panel->VertScrollBar()->SetLayoutVisible(true);
  EXPECT_EQ(panel->ClientPanel()->BoundsRect(), (TRect{2, 2, 81, 78}));
  EXPECT_EQ(panel->VertScrollBar()->BoundsRect(), (TRect{81, 2, 98, 78}));
  panel->HorzScrollBar()->SetLayoutVisible(true);
  EXPECT_EQ(panel->ClientPanel()->BoundsRect(), (TRect{2, 2, 81, 61}));
  EXPECT_EQ(panel->HorzScrollBar()->BoundsRect(), (TRect{2, 61, 98, 78}));
  EXPECT_GT(panel->ClientResizes, 0);
  // The client's minimum size is the panel's answer.
  EXPECT_EQ(panel->ClientPanel()->GetMinSize(), (plat::TSize{30, 20}));
}

TEST_F(ScrollPanelTest, ManyRequestsBetweenTwoLoopTurnsCostOneRecalculation) {
  TProbeScrollPanel* panel = AddPanel();
  for (int i = 0; i < 5; ++i) panel->RequestRecalculate();
  EXPECT_TRUE(panel->RecalculatePending());
  EXPECT_EQ(panel->Recalculations, 0);
  Run();
  EXPECT_EQ(panel->Recalculations, 1);
  EXPECT_FALSE(panel->RecalculatePending());
  panel->RequestRecalculate();
  Run();
  EXPECT_EQ(panel->Recalculations, 2);
}

TEST_F(ScrollPanelTest, RepaintLockHoldsTheRecalculationUntilTheUnlock) {
  TProbeScrollPanel* panel = AddPanel();
  // Requested while locked: no message; the unlock runs it at once.
  panel->LockRepaint(true, false);
  EXPECT_TRUE(panel->ClientPanel()->State() & psRepaintLocked);
  panel->RequestRecalculate();
  panel->RequestRecalculate();
  Run();
  EXPECT_EQ(panel->Recalculations, 0);
  panel->LockRepaint(false, false);
  EXPECT_FALSE(panel->ClientPanel()->State() & psRepaintLocked);
  EXPECT_EQ(panel->Recalculations, 1);
  Run();
  EXPECT_EQ(panel->Recalculations, 1);

  // Requested before the lock: the unlock runs it, and the message that comes later does not
  // run it again.
  panel->RequestRecalculate();
  panel->LockRepaint(true, false);
  panel->LockRepaint(false, false);
  EXPECT_EQ(panel->Recalculations, 2);
  Run();
  EXPECT_EQ(panel->Recalculations, 2);
}

TEST_F(ScrollPanelTest, PanelFreedWithARecalculationPendingIsForgotten) {
  TProbeScrollPanel* gone = AddPanel();
  TProbeScrollPanel* kept = AddPanel();
  gone->RequestRecalculate();
  kept->RequestRecalculate();
  delete gone;
  Run();
  EXPECT_EQ(kept->Recalculations, 1);
}

TEST_F(ScrollPanelTest, RequestWithoutAWindowIsDropped) {
  TProbeScrollPanel panel;
  panel.RequestRecalculate();
  EXPECT_FALSE(panel.RecalculatePending());
}

struct WheelCase {
  const char* Name;
  std::int32_t VertPage;  // the vertical bar's page (total 100); 100 cannot scroll
  std::int32_t HorzPage;
  int Delta;
  std::uint32_t Lines;
  bool EventHandles;
  std::int32_t Vert, Horz;  // positions after, from 50 each
  bool ParentGetsIt;
};

TEST_F(ScrollPanelTest, WheelOffersTheVerticalBarFirstThenScrollsTheBarThatCanMove) {
  const WheelCase cases[] = {
      {"one notch up: three lines of 2", 20, 20, 120, 3, false, 44, 50, false},
      {"two notches down", 20, 20, -240, 3, false, 62, 50, false},
      {"half a notch: nothing", 20, 20, 60, 3, false, 50, 50, false},
      {"five lines per notch", 20, 20, -120, 5, false, 60, 50, false},
      {"vertical cannot move: horizontal", 100, 20, 120, 3, false, 0, 47, false},
      {"the vertical bar's wheel event takes it", 20, 20, 120, 3, true, 50, 50, false},
      {"neither can move: the parent", 100, 100, 120, 3, false, 0, 0, true},
  };
  for (const WheelCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TProbeScrollPanel* panel = AddPanel();
    TKRPanelScroll* vert = panel->VertScrollBar();
    TKRPanelScroll* horz = panel->HorzScrollBar();
    vert->SetRange(100);
    vert->SetPageSize(c.VertPage);
    vert->SetPosition(50);
    vert->LineStep = 2;
    horz->SetRange(100);
    horz->SetPageSize(c.HorzPage);
    horz->SetPosition(50);
    std::vector<std::int32_t> offered;
    vert->OnWheel = [&](TObject*, std::int32_t delta, bool& handled) {
      offered.push_back(delta);
      handled = c.EventHandles;
    };
    bool parentGotIt = false;
    Host->OnMouseWheel = [&](TObject*, plat::TShiftState, int, TPoint, bool& handled) {
      parentGotIt = true;
      handled = true;
    };
    plat::SetWheelScrollLines(c.Lines);
    panel->SetFocus();
    Backend->Wheel({50, 50}, c.Delta);
    Run();
    plat::SetWheelScrollLines(plat::kDefaultWheelScrollLines);
    EXPECT_EQ(offered, std::vector<std::int32_t>{c.Delta});
    EXPECT_EQ(vert->Position(), c.Vert);
    EXPECT_EQ(horz->Position(), c.Horz);
    EXPECT_EQ(parentGotIt, c.ParentGetsIt);
    Host->OnMouseWheel = nullptr;
    delete panel;
  }
}

TEST_F(ScrollPanelTest, ClientInputComesToThePanelAsItsOwn) {
  TProbeScrollPanel* panel = AddPanel();
  std::vector<TPoint> panelDowns;
  int clientDowns = 0;
  panel->OnMouseDown = [&](TObject*, plat::TMouseButton, plat::TShiftState, int x, int y) {
    panelDowns.push_back({x, y});
  };
  panel->ClientPanel()->OnMouseDown = [&](TObject*, plat::TMouseButton, plat::TShiftState, int,
                                          int) { ++clientDowns; };
  std::vector<std::uint16_t> keys;
  panel->OnKeyDown = [&](TObject*, std::uint16_t& key, plat::TShiftState) {
    keys.push_back(key);
  };

  // A press on the client at its (20, 30): the panel gets it at (22, 32) and takes the focus.
  MouseDown({10 + 2 + 20, 10 + 2 + 30});
  MouseUp({10 + 2 + 20, 10 + 2 + 30});
  EXPECT_EQ(panelDowns, (std::vector<TPoint>{TPoint{22, 32}}));
  EXPECT_EQ(clientDowns, 0);
  EXPECT_TRUE(panel->Focused());

  // Keys and scroll messages of the client.
  panel->ClientPanel()->Perform(plat::WM_KEYDOWN, plat::VK_DOWN);
  EXPECT_EQ(keys, std::vector<std::uint16_t>{plat::VK_DOWN});
  panel->VertScrollBar()->SetRange(100);
  panel->VertScrollBar()->SetPageSize(10);
  panel->ClientPanel()->Perform(plat::WM_VSCROLL, plat::SB_PAGEDOWN);
  EXPECT_EQ(panel->VertScrollBar()->Position(), 10);

  // A client panel without a parent drops them.
  TKRScrollClientPanel orphan;
  int orphanDowns = 0;
  orphan.OnMouseDown = [&](TObject*, plat::TMouseButton, plat::TShiftState, int, int) {
    ++orphanDowns;
  };
  EXPECT_EQ(orphan.Perform(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, plat::MakeLParam(1, 1)), 0);
  EXPECT_EQ(orphanDowns, 0);
}

TEST_F(ScrollPanelTest, ScrollMessagesStepTheirBar) {
  struct Case {
    std::uint16_t Code;
    std::int32_t Position;  // from 30, line step 1
  };
  const Case cases[] = {{plat::SB_LINEUP, 29},        {plat::SB_LINEDOWN, 31},
                        {plat::SB_PAGEUP, 20},        {plat::SB_PAGEDOWN, 40},
                        {plat::SB_TOP, 0},            {plat::SB_BOTTOM, 90},
                        {plat::SB_THUMBPOSITION, 30}, {plat::SB_THUMBTRACK, 30},
                        {plat::SB_ENDSCROLL, 30}};
  TProbeScrollPanel* panel = AddPanel();
  for (TKRPanelScroll* bar : {panel->HorzScrollBar(), panel->VertScrollBar()}) {
    bar->SetRange(100);
    bar->SetPageSize(10);
  }
  for (const Case& c : cases) {
    for (std::uint32_t msg : {plat::WM_HSCROLL, plat::WM_VSCROLL}) {
      SCOPED_TRACE(std::to_string(c.Code) + (msg == plat::WM_HSCROLL ? " horz" : " vert"));
      TKRPanelScroll* bar =
          msg == plat::WM_HSCROLL ? panel->HorzScrollBar() : panel->VertScrollBar();
      TKRPanelScroll* other =
          msg == plat::WM_HSCROLL ? panel->VertScrollBar() : panel->HorzScrollBar();
      bar->SetPosition(30);
      other->SetPosition(30);
      panel->Perform(msg, c.Code);
      EXPECT_EQ(bar->Position(), c.Position);
      EXPECT_EQ(other->Position(), 30);
    }
  }
}

TEST_F(ScrollPanelTest, BarTellsThePanelBeforeItMoves) {
  TProbeScrollPanel* panel = AddPanel();
  TKRPanelScroll* vert = panel->VertScrollBar();
  vert->SetRange(100);
  vert->SetPageSize(10);
  std::vector<TScrollRec> events;
  vert->OnScroll = [&](TObject*, TScrollCode code, std::int32_t& position) {
    events.push_back({code, position});
  };
  vert->Step(scLineDown);
  ASSERT_EQ(panel->ScrolledCalls.size(), 1u);
  EXPECT_EQ(panel->ScrolledCalls[0].Bar, vert);
  EXPECT_EQ(panel->ScrolledCalls[0].NewPosition, 1);
  EXPECT_EQ(panel->ScrolledCalls[0].BarPosition, 0);
  EXPECT_EQ(events, (std::vector<TScrollRec>{{scLineDown, 1}}));
}

TEST_F(ScrollPanelTest, ClientPaintsTheContentAndFollowsCursorAndDesignAwareness) {
  TProbeScrollPanel* panel = AddPanel();
  App().Screen().PaintAndCompose();
  EXPECT_GT(panel->ContentPaints, 0);
  EXPECT_EQ(App().Screen().Pixel(10 + 2 + 1, 10 + 2 + 1), plat::TColor{0x0000FF});
  panel->KRCursor().SetName("hand");
  EXPECT_EQ(panel->ClientPanel()->KRCursor().Name(), "hand");
  panel->SetOptions(panel->Options() | poDesignAware);
  EXPECT_TRUE(panel->ClientPanel()->HasOptions(poDesignAware));
  panel->SetOptions(panel->Options() & ~poDesignAware);
  EXPECT_FALSE(panel->ClientPanel()->HasOptions(poDesignAware));
}

// Rows of 10 pixels that scroll their pixels, as trees do.
class TRowsPanel : public TKRScrollPanel {
 public:
  using TKRScrollPanel::TKRScrollPanel;
  static plat::TColor RowColor(std::int32_t row) {
    static const plat::TColor colors[] = {0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF};
    return colors[row % 4];
  }
  void PaintContent(plat::TCanvas& canvas) override {
    UpdateBoxes.push_back(canvas.ClipRect());
    const std::int32_t first = VertScrollBar()->Position();
    for (std::int32_t y = 0; y < ClientPanel()->Height(); y += 10) {
      canvas.Brush = plat::TBrush{RowColor(first + y / 10), plat::bsSolid};
      canvas.FillRect({0, y, ClientPanel()->Width(), y + 10});
    }
  }
  void Scrolled(TKRCustomScrollBar* bar, std::int32_t& newPosition) override {
    const TRect all = ClientPanel()->ClientRect();
    ScrollClient(all, 0, (bar->Position() - newPosition) * 10);
  }
  std::vector<TRect> UpdateBoxes;
};

TEST_F(ScrollPanelTest, ScrolledMovesTheClientPixelsAndRepaintsOnlyTheNewRows) {
  auto* panel = Add<TRowsPanel>(nullptr, plat::Bounds(10, 10, 100, 80));
  panel->VertScrollBar()->SetRange(50);
  panel->VertScrollBar()->SetPageSize(8);
  App().Screen().PaintAndCompose();
  panel->UpdateBoxes.clear();
  panel->VertScrollBar()->Step(scLineDown);
  panel->VertScrollBar()->Step(scLineDown);
  App().Screen().PaintAndCompose();
  for (const TRect& box : panel->UpdateBoxes) EXPECT_GE(box.Top, 60);
  for (std::int32_t row = 0; row < 8; ++row) {
    EXPECT_EQ(App().Screen().Pixel(50, 10 + row * 10 + 5), TRowsPanel::RowColor(row + 2));
  }
}

// --- Scroll boxes ---

class TProbeBox : public TKRScrollBox {
 public:
  using TKRScrollBox::TKRScrollBox;
  void Recalculate() override {
    ++Recalculations;
    TKRScrollBox::Recalculate();
  }
  void PaintInnerBackground(plat::TCanvas& canvas) override { ++InnerBackgrounds; }
  void PaintInnerFrame(plat::TCanvas& canvas) override { ++InnerFrames; }
  int Recalculations = 0;
  int InnerBackgrounds = 0;
  int InnerFrames = 0;
};

class ScrollBoxTest : public ScrollTest {
 protected:
  // A 100 x 100 box at (10, 10); the recording skin draws no frame, so the client is the box.
  TProbeBox* AddBox() {
    auto* box = Add<TProbeBox>(nullptr, plat::Bounds(10, 10, 100, 100));
    Run();
    return box;
  }
  void SetInnerSize(TProbeBox* box, std::int32_t width, std::int32_t height) {
    TKRScrollBoxPanel* inner = box->InnerPanel();
    inner->SetBounds(inner->Left(), inner->Top(), width, height);
    Run();
  }
};

TEST_F(ScrollBoxTest, NewBox) {
  TProbeBox* box = AddBox();
  EXPECT_EQ(box->SkinType(), 1);
  EXPECT_TRUE(box->ParentColor());
  EXPECT_EQ(box->InnerPanel()->Parent(), box->ClientPanel());
  EXPECT_EQ(box->InnerPanel()->HorzPolicy(), spHint);
  EXPECT_EQ(box->InnerPanel()->VertPolicy(), spHint);
  EXPECT_EQ(box->InnerPanel()->GetScrollBox(), box);
  EXPECT_FALSE(box->HorzScrollBar()->Visible());
  EXPECT_FALSE(box->VertScrollBar()->Visible());
  TKRScrollBoxPanel loose;
  EXPECT_EQ(loose.GetScrollBox(), nullptr);
}

struct BoxCase {
  std::int32_t Width, Height;  // of the inner panel
  bool Horz, Vert;
};

TEST_F(ScrollBoxTest, BarsShowWhereTheInnerPanelIsLargerAndSettle) {
  // In this order: the naive rule would flip between "only horizontal" and "only vertical"
  // for 90 x 95 after 150 x 80.
  const BoxCase cases[] = {{150, 95, true, true}, {90, 95, false, false}, {90, 150, true, true},
                           {80, 150, false, true}, {150, 80, true, false}, {90, 95, false, false},
                           {100, 100, false, false}, {101, 100, true, true}};
  TProbeBox* box = AddBox();
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height));
    box->Recalculations = 0;
    SetInnerSize(box, c.Width, c.Height);
    Run();
    EXPECT_FALSE(box->RecalculatePending());
    EXPECT_LE(box->Recalculations, 2);
    TKRPanelScroll* horz = box->HorzScrollBar();
    TKRPanelScroll* vert = box->VertScrollBar();
    EXPECT_EQ(horz->Visible(), c.Horz);
    EXPECT_EQ(vert->Visible(), c.Vert);
    const TRect client = box->ClientPanel()->ClientRect();
    EXPECT_EQ(client.Width(), 100 - (c.Vert ? 17 : 0));
    EXPECT_EQ(client.Height(), 100 - (c.Horz ? 17 : 0));
    EXPECT_EQ(horz->Total(), c.Width);
    EXPECT_EQ(vert->Total(), c.Height);
    EXPECT_EQ(horz->PageSize(), std::min(client.Width(), c.Width));
    EXPECT_EQ(vert->PageSize(), std::min(client.Height(), c.Height));
  }
}

TEST_F(ScrollBoxTest, ScrollingMovesTheInnerPanelAndShrinkingTakesTheOffsetBack) {
  TProbeBox* box = AddBox();
  auto* child = new TKRCustomPanel();
  child->SetParent(box->InnerPanel());
  child->SetBounds(120, 10, 20, 20);
  SetInnerSize(box, 200, 60);
  ASSERT_TRUE(box->HorzScrollBar()->Visible());
  box->Recalculations = 0;
  box->HorzScrollBar()->SetPosition(60);
  EXPECT_EQ(box->OffsetX(), 60);
  EXPECT_EQ(box->InnerPanel()->BoundsRect(), (TRect{-60, 0, 140, 60}));
  EXPECT_EQ(child->ClientToScreen({0, 0}), (TPoint{10 + 120 - 60, 10 + 10}));
  Run();
  EXPECT_EQ(box->Recalculations, 0);  // placing the panel asks for nothing more

  // The scroll code's end: all the way.
  box->HorzScrollBar()->Step(scBottom);
  EXPECT_EQ(box->OffsetX(), 100);
  EXPECT_EQ(box->InnerPanel()->Left(), -100);

  SetInnerSize(box, 90, 60);
  EXPECT_FALSE(box->HorzScrollBar()->Visible());
  EXPECT_EQ(box->OffsetX(), 0);
  EXPECT_EQ(box->InnerPanel()->Left(), 0);
}

TEST_F(ScrollBoxTest, StretchingInnerPanelFillsTheClientAtLeast) {
  TProbeBox* box = AddBox();
  TKRScrollBoxPanel* inner = box->InnerPanel();
  inner->SetHorzPolicy(spStretch);
  inner->SetVertPolicy(spMinimum);
  auto* child = new TKRCustomPanel();
  child->SetParent(inner);
  child->SetBounds(0, 0, 50, 150);
  box->RequestRecalculate();
  Run();
  // Width: the client's (larger than the preferred 50); height: the preferred 150.
  EXPECT_TRUE(box->VertScrollBar()->Visible());
  EXPECT_FALSE(box->HorzScrollBar()->Visible());
  EXPECT_EQ(inner->Width(), box->ClientPanel()->Width());
  EXPECT_EQ(inner->Height(), 150);
  EXPECT_EQ(box->VertScrollBar()->Total(), 150);
}

TEST_F(ScrollBoxTest, InnerPanelPaintsThroughTheBoxWhenAsked) {
  TProbeBox* box = AddBox();
  App().Screen().PaintAndCompose();
  EXPECT_EQ(box->InnerBackgrounds, 0);
  box->InnerPanel()->CustomPaint = true;
  box->InnerPanel()->Invalidate();
  App().Screen().PaintAndCompose();
  EXPECT_EQ(box->InnerBackgrounds, 1);
  EXPECT_EQ(box->InnerFrames, 1);
}

// --- Pictures in both skins ---

class ScrollGoldenTest : public UiTest {};

TEST_F(ScrollGoldenTest, ScrollBarsAndAScrollBoxInBothSkins) {
  const std::string former = SkinManager().GetCurrentName();
  for (const auto& [skin, golden] :
       {std::pair<const char*, const char*>{TSkinStandart::kName, "scroll_standard.png"},
        std::pair<const char*, const char*>{TSkinLite::kName, "scroll_light.png"}}) {
    SCOPED_TRACE(golden);
    SkinManager().SelectSkin(skin);
    auto host = std::make_unique<TKRCustomPanel>();
    host->SetBounds(0, 0, 200, 150);
    host->SetColor(plat::clWhite);
    host->ShowOnScreen();
    auto bar = [&](TRect bounds, std::uint8_t kind, std::int32_t total, std::int32_t page,
                   std::int32_t position) {
      auto* b = new TKRScrollBar();
      b->SetKind(kind);
      b->SetParent(host.get());
      b->SetBoundsRect(bounds);
      b->SetRange(total);
      b->SetPageSize(page);
      b->SetPosition(position);
      return b;
    };
    bar(plat::Bounds(5, 5, 160, 17), sbHorizontal, 100, 25, 30);
    bar(plat::Bounds(5, 27, 160, 17), sbHorizontal, 0, 0, 0);
    bar(plat::Bounds(5, 49, 30, 17), sbHorizontal, 100, 10, 0);
    bar(plat::Bounds(175, 5, 17, 140), sbVertical, 100, 50, 50);
    TKRScrollBar* paged = bar(plat::Bounds(45, 49, 120, 17), sbHorizontal, 100, 20, 0);
    auto* box = new TKRScrollBox();
    box->SetParent(host.get());
    box->SetBounds(5, 72, 120, 70);
    box->InnerPanel()->SetBounds(0, 0, 200, 120);
    auto* label = new TKRCustomPanel();
    label->SetParent(box->InnerPanel());
    label->SetColor(0x80C0FF);
    label->SetBounds(10, 10, 60, 30);
    App().ProcessMessages();
    box->VertScrollBar()->SetPosition(10);
    // The paged bar held on its track after the thumb.
    Backend->MouseDown({45 + 100, 57});
    App().ProcessMessages();
    EXPECT_EQ(paged->RepeatCode(), scPageDown);
    ExpectUiScreenEquals(App().Screen(), golden);
    Backend->MouseUp({45 + 100, 57});
    App().ProcessMessages();
    host.reset();
  }
  SkinManager().SelectSkin(former);
}

}  // namespace
}  // namespace kr::test::panel_model
