// Docking on the headless back end: a working panel with a top and a bottom dock host in its
// layout, floating dock windows moved by synthetic input with and without Shift, the drop
// preview, closing a floating window, auto-hide driven by the pointer and the hover timer, and
// the host state with "AutoHide" saved and read back.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "platform/gui/free_watch.h"
#include "platform/gui/input.h"
#include "platform/gui/keys.h"
#include "runtime/client/docking.h"
#include "storage/base/component_saver.h"
#include "ui/actions/kr_action.h"
#include "ui/controls/desktop.h"
#include "ui/ui_fixture.h"

namespace kr::test {
namespace {

using plat::TPoint;
using plat::TRect;

class DockingTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    App().Screen().SetWorkAreaRect({0, 0, 400, 280});
    Work = std::make_unique<TKRDesktopPanel>();
    Work->SetBounds(0, 0, 400, 300);
    Work->SetLayoutVisible(true);
    Work->ShowOnScreen();
    DockMan().SetWorkPanel(Work.get());
  }
  void TearDown() override {
    DockMan().SetWorkPanel(nullptr);
    Work.reset();
    UiTest::TearDown();
  }

  // The main layout as the session builds it: top host, a stretching middle, bottom host.
  void BuildMainLayout() {
    TKRLayout* layout = TKRLayout::CreateFor(Work.get(), false, loVertical);
    layout->SetMargin(0);
    layout->SetSpacing(0);
    TopHost = AddHost("Top", doHorizontal, layout);
    Middle = new TKRPanel(Work.get());
    Middle->SetParent(Work.get());
    Middle->SetLayout(layout);
    Middle->SetLayoutHint({100, 100});
    BottomHost = AddHost("Bottom", doHorizontal, layout);
    Run();
    layout->Realign();
  }
  TDockHostPanel* AddHost(const std::string& name, std::uint8_t orientation, TKRLayout* layout) {
    auto* host = new TDockHostPanel(Work.get());
    host->SetHostName(name);
    host->SetOrientation(orientation);
    host->SetParent(Work.get());
    if (layout) {
      host->SetLayout(layout);
      host->SetVertPolicy(spMinimum);
    }
    return host;
  }
  TDockToolbar* NewToolbar(const std::string& caption = "Панель") {
    auto* bar = new TDockToolbar(Work.get());
    bar->SetCaption(caption);
    bar->SetBounds(0, 0, 80, 30);
    bar->AddSpacer();
    bar->AddActionButton(TKRAction::Create(bar, nullptr, "res>cancel", "", "Действие", ""));
    return bar;
  }
  void Run() { App().ProcessMessages(); }
  // One tick of the 100 ms timers.
  void Tick() {
    Clock->Advance(100);
    Run();
  }
  void SetShift(bool down) {
    if (down) {
      Backend->KeyDown(plat::VK_SHIFT);
    } else {
      Backend->KeyUp(plat::VK_SHIFT);
    }
    Run();
  }
  void MoveMouse(TPoint p) {
    Backend->MouseMove(p);
    Run();
  }

  std::unique_ptr<TKRDesktopPanel> Work;
  TDockHostPanel* TopHost = nullptr;
  TDockHostPanel* BottomHost = nullptr;
  TKRPanel* Middle = nullptr;
};

TEST(RectDistance, OverlapGivesTheUncoveredShareAndAGapOnePlusItsLength) {
  struct TCase {
    const char* Name;
    TRect A, B;
    double Expected;
  };
  const TCase cases[] = {
      {"same rectangle", {0, 0, 10, 10}, {0, 0, 10, 10}, 0.0},
      {"small inside large", {0, 0, 100, 100}, {10, 10, 20, 20}, 0.0},
      {"half covered", {0, 0, 10, 10}, {5, 0, 15, 10}, 0.5},
      {"touching edges", {0, 0, 10, 10}, {10, 0, 20, 10}, 1.0},
      {"point inside (no area)", {5, 5, 5, 5}, {0, 0, 10, 10}, 1.0},
      {"gap of 7 to the right", {0, 0, 10, 10}, {17, 0, 27, 10}, 8.0},
      {"gap of 49 below", {0, 0, 10, 10}, {0, 59, 10, 69}, 50.0},
      {"diagonal gap 3 by 4", {0, 0, 10, 10}, {13, 14, 20, 20}, 6.0},
      {"point 3 above", {5, -3, 5, -3}, {0, 0, 10, 10}, 4.0},
  };
  for (const TCase& c : cases) {
    EXPECT_DOUBLE_EQ(RectDistance(c.A, c.B), c.Expected) << c.Name;
    EXPECT_DOUBLE_EQ(RectDistance(c.B, c.A), c.Expected) << c.Name << " (swapped)";
  }
}

TEST_F(DockingTest, HostsRegisterInOrderAndAreFoundByTheirExactName) {
  BuildMainLayout();
  ASSERT_EQ(DockMan().HostCount(), 2);
  EXPECT_EQ(DockMan().GetHost(0), TopHost);
  EXPECT_EQ(DockMan().GetHost(1), BottomHost);
  EXPECT_EQ(DockMan().FindHostByName("Bottom"), BottomHost);
  EXPECT_EQ(DockMan().FindHostByName("bottom"), nullptr);
  EXPECT_EQ(DockMan().FindHostByName(""), nullptr);
  delete TopHost;
  ASSERT_EQ(DockMan().HostCount(), 1);
  EXPECT_EQ(DockMan().GetHost(0), BottomHost);
}

TEST_F(DockingTest, APanelNeverParentedFloatsCentredInTheWorkArea) {
  auto* bar = new TDockingPanel(Work.get());
  bar->SetBounds(0, 0, 100, 40);
  TDockWindow* window = bar->Float();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(bar->Float(), window) << "floating again gives the same window";
  EXPECT_FALSE(bar->IsDocked());
  EXPECT_EQ(bar->Window(), window);
  EXPECT_EQ(bar->Parent(), window->GetChildHost());
  // Centred in 400 x 280: (150, 120), moved by the frame and header.
  const TRect r = window->GetScreenRect();
  EXPECT_EQ(r.Left, 150 - 4);
  EXPECT_EQ(r.Top, 120 - 24);
  EXPECT_TRUE(window->Visible()) << "shown because the panel is visible";
}

TEST_F(DockingTest, ClosingAFloatingWindowHidesItsPanelAndKeepsTheWindow) {
  BuildMainLayout();
  TDockToolbar* bar = NewToolbar();
  bar->DockTo(TopHost);
  TDockWindow* window = bar->Float();
  Run();
  ASSERT_TRUE(window->Visible());

  EXPECT_FALSE(window->Close()) << "the close is refused";
  Run();
  EXPECT_FALSE(bar->Visible());
  EXPECT_FALSE(window->Visible()) << "the window follows its panel";
  EXPECT_EQ(bar->Window(), window) << "the window is not freed";

  bar->SetLayoutVisible(true);
  Run();
  EXPECT_TRUE(window->Visible());
  bar->SetEnabled(false);
  EXPECT_FALSE(window->GetEnabled());
}

// The floating window carries the caption and is placed around a given client rectangle;
// docked, the float bounds are ignored.
TEST_F(DockingTest, FloatingWindowShowsTheCaptionAndTakesFloatBounds) {
  BuildMainLayout();
  TDockToolbar* bar = NewToolbar("Правка");
  bar->DockTo(TopHost);
  Run();
  const TRect dockedRect = bar->GetScreenRect();
  bar->SetFloatBounds({10, 10, 200, 60});
  EXPECT_EQ(bar->GetScreenRect(), dockedRect) << "nothing while docked";

  TDockWindow* window = bar->Float();
  Run();
  EXPECT_EQ(window->GetCaption()->Text(), "Правка");
  bar->SetCaption("Вид");
  EXPECT_EQ(window->GetCaption()->Text(), "Вид");

  // A floating toolbar's window keeps the height of its content (vertical policy minimum).
  const TRect wanted{120, 150, 260, 200};
  bar->SetFloatBounds(wanted);
  Run();
  const TRect got = window->GetChildHost()->GetScreenRect();
  EXPECT_EQ(got.Left, wanted.Left);
  EXPECT_EQ(got.Top, wanted.Top);
  EXPECT_EQ(got.Right, wanted.Right);
  EXPECT_EQ(got.Height(), bar->GetPreferredSize().cy);

  // A plain docking panel's window takes the rectangle whole.
  auto* plain = new TDockingPanel(Work.get());
  plain->SetBounds(0, 0, 50, 20);
  TDockWindow* plainWindow = plain->Float();
  plain->SetFloatBounds(wanted);
  Run();
  EXPECT_EQ(plainWindow->GetChildHost()->GetScreenRect(), wanted);
}

// Docking into a host: the panel joins the slot's layout, the event fires, the window goes.
TEST_F(DockingTest, DockToPutsThePanelIntoTheSlotAndClosesTheWindow) {
  BuildMainLayout();
  TDockToolbar* bar = NewToolbar();
  std::vector<bool> events;
  bar->OnDockChanged = [&](TDockingPanel*, bool docked) { events.push_back(docked); };
  TDockWindow* window = bar->Float();
  const plat::TFreeWatch watch(window);
  bar->DockTo(BottomHost);
  Run();
  EXPECT_TRUE(watch.Gone) << "the former window is closed and released";
  EXPECT_EQ(bar->Window(), nullptr);
  EXPECT_EQ(bar->GetHost(), BottomHost);
  EXPECT_EQ(bar->Layout(), BottomHost->Slot()->OwnLayout());
  EXPECT_EQ((std::vector<bool>{false, true}), events);
}

// The toolbar turns with the place it is in.
TEST_F(DockingTest, ToolbarOrientationFollowsTheHostOrTheFloatingWindow) {
  BuildMainLayout();
  TDockHostPanel* left = AddHost("Left", doVertical, nullptr);
  left->SetBounds(0, 40, 30, 200);
  struct TCase {
    const char* Name;
    TDockHostPanel* Host;  // nullptr: floating
    std::uint8_t Orientation, LayoutOrientation, HorzPolicy, VertPolicy;
  };
  const TCase cases[] = {
      {"horizontal host", TopHost, doHorizontal, loHorizontal, spMinimum, spStretch},
      {"vertical host", left, doVertical, loVertical, spStretch, spMinimum},
      {"floating", nullptr, doHorizontal, loFlow, spStretch, spStretch},
  };
  TDockToolbar* bar = NewToolbar();
  for (const TCase& c : cases) {
    if (c.Host) {
      bar->DockTo(c.Host);
      EXPECT_EQ(bar->Orientation(), c.Host->Orientation()) << c.Name;
    } else {
      bar->Float();
      EXPECT_EQ(bar->Window()->VertPolicy(), spMinimum) << c.Name;
    }
    Run();
    EXPECT_EQ(bar->ToolbarOrientation(), c.Orientation) << c.Name;
    EXPECT_EQ(bar->ToolbarLayout()->Orientation(), c.LayoutOrientation) << c.Name;
    EXPECT_EQ(bar->HorzPolicy(), c.HorzPolicy) << c.Name;
    EXPECT_EQ(bar->VertPolicy(), c.VertPolicy) << c.Name;
  }
  // Set by hand: a horizontal bar stretches along its row, a vertical one along its column.
  bar->SetOrientation(doVertical);
  EXPECT_EQ(bar->ToolbarLayout()->Orientation(), loVertical);
  EXPECT_EQ(bar->HorzPolicy(), spMinimum);
  EXPECT_EQ(bar->VertPolicy(), spStretch);
  bar->SetOrientation(doHorizontal);
  EXPECT_EQ(bar->ToolbarLayout()->Orientation(), loHorizontal);
  EXPECT_EQ(bar->HorzPolicy(), spStretch);
  EXPECT_EQ(bar->VertPolicy(), spMinimum);
}

// A floating window dragged by its header towards the bottom host: Shift within reach docks it
// on release (the blue placeholder shows first), without Shift or beyond reach nothing docks.
TEST_F(DockingTest, ShiftDragOfAFloatingWindowDocksWithinReach) {
  struct TCase {
    const char* Name;
    bool Shift;
    std::int32_t Gap;  // pixels between the window's bottom and the host's top at release
    bool Docks;
  };
  const TCase cases[] = {
      {"Shift, gap 49", true, 49, true},
      {"Shift, gap 10", true, 10, true},
      {"Shift, overlapping", true, -5, true},
      {"Shift, gap 50", true, 50, false},
      {"no Shift, gap 10", false, 10, false},
      {"no Shift, overlapping", false, -5, false},
  };
  BuildMainLayout();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDockToolbar* bar = NewToolbar();
    TDockWindow* window = bar->Float();
    window->SetScreenBounds(plat::Bounds(100, 60, window->Width(), window->Height()));
    Run();
    const TRect start = window->GetScreenRect();
    const TRect host = BottomHost->GetScreenRect();
    const TPoint grab{start.Left + 20, start.Top + 5};  // on the caption bar
    const std::int32_t dy = host.Top - c.Gap - start.Bottom;

    SetShift(c.Shift);
    MoveMouse(grab);
    Backend->MouseDown(grab);
    Backend->MouseMove({grab.X, grab.Y + 10});  // leaves the drag detection's rectangle
    Run();
    ASSERT_EQ(DockMan().DragWindow(), window) << "the move registered with the dock manager";
    MoveMouse({grab.X, grab.Y + dy});
    Tick();
    EXPECT_EQ(window->GetScreenRect().Bottom, host.Top - c.Gap);
    EXPECT_EQ(DockMan().Target(), c.Docks ? BottomHost : nullptr);
    if (c.Docks) {
      TKRPanel* preview = BottomHost->Preview();
      ASSERT_NE(preview, nullptr);
      EXPECT_EQ(preview->Color(), 0xFF0000u) << "pure blue";
      EXPECT_TRUE(preview->Visible());
      TKRLayout* slot = BottomHost->Slot()->OwnLayout();
      EXPECT_EQ(slot->IndexOf(preview), slot->ItemCount() - 1) << "placed last";
    }
    Backend->MouseUp({grab.X, grab.Y + dy});
    Run();
    SetShift(false);
    EXPECT_EQ(DockMan().DragWindow(), nullptr);
    EXPECT_EQ(DockMan().Target(), nullptr);
    EXPECT_EQ(BottomHost->Preview(), nullptr) << "the placeholder goes with the drag";
    EXPECT_EQ(bar->GetHost(), c.Docks ? BottomHost : nullptr);
    delete bar;
    Run();
  }
}

// Releasing Shift during the drag takes the target away again.
TEST_F(DockingTest, TargetFollowsShiftDuringTheDrag) {
  BuildMainLayout();
  TDockToolbar* bar = NewToolbar();
  TDockWindow* window = bar->Float();
  window->SetScreenBounds(plat::Bounds(100, 200, window->Width(), window->Height()));
  DockMan().BeginDrag(window);
  SetShift(true);
  DockMan().DragTick();
  EXPECT_EQ(DockMan().Target(), BottomHost);
  SetShift(false);
  DockMan().DragTick();
  EXPECT_EQ(DockMan().Target(), nullptr);
  EXPECT_EQ(BottomHost->Preview(), nullptr);
  DockMan().EndDrag();
  EXPECT_FALSE(bar->IsDocked());
}

// A floating window freed in the middle of a drag (its parent going away) docks nothing; its
// panel survives for its owner to free.
TEST_F(DockingTest, WindowFreedDuringADragDocksNothing) {
  BuildMainLayout();
  TDockToolbar* bar = NewToolbar();
  TDockWindow* window = bar->Float();
  window->SetScreenBounds(plat::Bounds(100, 200, window->Width(), window->Height()));
  SetShift(true);
  DockMan().BeginDrag(window);
  DockMan().DragTick();
  ASSERT_EQ(DockMan().Target(), BottomHost);
  delete window;
  SetShift(false);
  EXPECT_EQ(DockMan().DragWindow(), nullptr);
  EXPECT_EQ(DockMan().Target(), nullptr);
  EXPECT_EQ(BottomHost->Preview(), nullptr);
  EXPECT_FALSE(bar->IsDocked());
  EXPECT_EQ(bar->Window(), nullptr);
  EXPECT_EQ(bar->Parent(), nullptr);
}

// Two hosts at the same distance: the one registered first wins, wherever it stands.
TEST_F(DockingTest, FirstRegisteredHostWinsATie) {
  for (bool leftFirst : {true, false}) {
    SCOPED_TRACE(leftFirst ? "left registered first" : "right registered first");
    TDockHostPanel* left = nullptr;
    TDockHostPanel* right = nullptr;
    if (leftFirst) {
      left = AddHost("Left", doVertical, nullptr);
      right = AddHost("Right", doVertical, nullptr);
    } else {
      right = AddHost("Right", doVertical, nullptr);
      left = AddHost("Left", doVertical, nullptr);
    }
    left->SetBounds(0, 0, 30, 250);
    right->SetBounds(370, 0, 30, 250);
    TDockToolbar* bar = NewToolbar();
    TDockWindow* window = bar->Float();
    // 20 pixels from each host.
    window->SetScreenBounds({50, 100, 350, 140});
    SetShift(true);
    DockMan().BeginDrag(window);
    DockMan().DragTick();
    TDockHostPanel* first = leftFirst ? left : right;
    EXPECT_EQ(DockMan().Target(), first);
    DockMan().EndDrag();
    SetShift(false);
    EXPECT_EQ(bar->GetHost(), first);
    EXPECT_EQ(bar->Orientation(), doVertical);
    delete bar;
    delete left;
    delete right;
    Run();
  }
}

// Auto-hide: the host leaves the layout for its edge, collapses to its frame, opens while the
// pointer is nearer than 4 units and goes back to its place when switched off.
TEST_F(DockingTest, AutoHideCollapsesAndOpensByThePointersDistance) {
  BuildMainLayout();
  struct TCase {
    const char* Name;
    TDockHostPanel* Host;
    plat::TAlign Align;
  };
  const TCase cases[] = {{"top host", TopHost, plat::TAlign::alTop},
                         {"bottom host", BottomHost, plat::TAlign::alBottom}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDockHostPanel* host = c.Host;
    TDockToolbar* bar = NewToolbar();
    bar->DockTo(host);
    Run();
    TKRLayout* mainLayout = host->Layout();
    ASSERT_NE(mainLayout, nullptr);
    const int index = host->LayoutIndex();
    const std::int32_t openHeight = host->Height();
    ASSERT_GT(openHeight, 10);

    MoveMouse({200, 150});  // far from both hosts
    host->AutoHideAction()->Execute();
    Run();
    EXPECT_TRUE(host->AutoHide());
    EXPECT_EQ(host->AutoHideAction()->ImageAddr(), "checkbox#1");
    EXPECT_EQ(host->Layout(), nullptr);
    EXPECT_EQ(host->Align(), c.Align);
    EXPECT_EQ(Work->Controls(Work->ControlCount() - 1), host) << "lies over the content";
    EXPECT_FALSE(host->Slot()->Visible()) << "collapsed at once: the first tick runs at once";
    const std::int32_t collapsed = host->Height();
    EXPECT_LT(collapsed, openHeight);
    EXPECT_EQ(collapsed, host->GetPreferredSize().cy);

    // Onto the collapsed host: it opens on the next tick.
    const TRect shut = host->GetScreenRect();
    MoveMouse({200, (shut.Top + shut.Bottom) / 2});
    Tick();
    EXPECT_TRUE(host->Slot()->Visible());
    EXPECT_EQ(host->Height(), openHeight);

    // Away from the open host: 2 pixels off keeps it (distance 3), 3 pixels off shuts it (4).
    const TRect open = host->GetScreenRect();
    const bool atTop = c.Align == plat::TAlign::alTop;
    struct TStep {
      std::int32_t Off;
      bool Open;
    };
    for (const TStep step : {TStep{2, true}, TStep{3, false}}) {
      MoveMouse({200, atTop ? open.Bottom + step.Off : open.Top - step.Off});
      Tick();
      EXPECT_EQ(host->Slot()->Visible(), step.Open) << "pointer " << step.Off << " px off";
      if (!step.Open) break;
    }

    host->AutoHideAction()->Execute();
    Run();
    EXPECT_FALSE(host->AutoHide());
    EXPECT_EQ(host->AutoHideAction()->ImageAddr(), "res>ctl_checkbox#0");
    EXPECT_EQ(host->Align(), plat::TAlign::alNone);
    EXPECT_EQ(host->Layout(), mainLayout);
    EXPECT_EQ(host->LayoutIndex(), index) << "back at its old place";
    EXPECT_TRUE(host->Slot()->Visible());
    EXPECT_EQ(host->Height(), openHeight);
    // No timer runs any more: far away the host stays open.
    MoveMouse({200, 150});
    Tick();
    EXPECT_TRUE(host->Slot()->Visible());
    delete bar;
    Run();
  }
}

// The layout a host left for auto-hide may be freed meanwhile (its form rebuilt): switching
// auto-hide off then leaves the host out of any layout, open, instead of joining the freed one.
TEST_F(DockingTest, AutoHideOffAfterItsLayoutWentKeepsTheHostOut) {
  BuildMainLayout();
  TKRLayout* mainLayout = TopHost->Layout();
  ASSERT_NE(mainLayout, nullptr);
  TopHost->SetAutoHide(true);
  Run();
  delete mainLayout;
  Run();
  TopHost->SetAutoHide(false);
  Run();
  EXPECT_FALSE(TopHost->AutoHide());
  EXPECT_EQ(TopHost->Layout(), nullptr);
  EXPECT_TRUE(TopHost->Slot()->Visible());
  EXPECT_EQ(BottomHost->Layout(), nullptr) << "the freed layout let go of its other items";
}

TEST_F(DockingTest, HostStateKeepsAutoHideAndSkipsAValueOfAnotherKind) {
  BuildMainLayout();
  TopHost->SetAutoHide(true);
  TObjMaker maker(TObjMaker::CreateNew);
  TopHost->SaveToMaker(maker);
  {
    TComponentSaver saver(&maker);
    ASSERT_NE(saver.ReadValue("AutoHide"), nullptr);
    EXPECT_TRUE(CellToBoolean(saver.ReadValue("AutoHide"), false));
    EXPECT_NE(saver.ReadValue("Color"), nullptr) << "the panel state is kept beside it";
  }
  TopHost->SetAutoHide(false);
  BottomHost->LoadFromMaker(maker);
  EXPECT_TRUE(BottomHost->AutoHide());
  EXPECT_EQ(BottomHost->Layout(), nullptr);

  // Off again from a record that says so.
  TObjMaker off(TObjMaker::CreateNew);
  TopHost->SaveToMaker(off);
  BottomHost->LoadFromMaker(off);
  EXPECT_FALSE(BottomHost->AutoHide());
  EXPECT_EQ(BottomHost->LayoutIndex(), 2);

  // A stored value of the wrong kind reads as absent.
  TObjMaker bad(TObjMaker::CreateNew);
  {
    TComponentSaver saver(&bad);
    saver.WriteValue("AutoHide", StringToCell("yes"));
  }
  EXPECT_NO_THROW(BottomHost->LoadFromMaker(bad));
  EXPECT_FALSE(BottomHost->AutoHide());
}

// A docked panel pulled out with Shift floats once the pointer is 20 pixels outside it, the
// window then follows the pointer and docks into the host it is released near.
TEST_F(DockingTest, ShiftPullOutOfADockedPanelFloatsIt) {
  BuildMainLayout();
  TDockToolbar* bar = NewToolbar();
  bar->DockTo(TopHost);
  Run();
  const TRect docked = bar->GetScreenRect();
  const TPoint grab{docked.Left + 2, (docked.Top + docked.Bottom) / 2};  // on the bar's margin

  SetShift(true);
  MoveMouse(grab);
  Backend->MouseDown(grab);
  Backend->MouseMove({grab.X + 5, grab.Y});
  Run();
  EXPECT_TRUE(bar->IsDocked()) << "inside the panel it stays docked";
  MoveMouse({grab.X + 5, docked.Bottom + 15});
  EXPECT_TRUE(bar->IsDocked()) << "15 pixels out is not enough";
  MoveMouse({grab.X + 5, docked.Bottom + 40});
  ASSERT_FALSE(bar->IsDocked());
  TDockWindow* window = bar->Window();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(DockMan().DragWindow(), window) << "the window's move runs";
  const TRect before = window->GetScreenRect();
  MoveMouse({grab.X + 35, docked.Bottom + 60});
  EXPECT_EQ(window->GetScreenRect().Left, before.Left + 30);
  Tick();
  EXPECT_EQ(DockMan().Target(), nullptr) << "far from both hosts";

  // On with Shift held to the bottom host: it docks there on release.
  const TRect bottom = BottomHost->GetScreenRect();
  const TRect now = window->GetScreenRect();
  const TPoint drop{grab.X + 35, docked.Bottom + 60 + (bottom.Top - 10 - now.Bottom)};
  MoveMouse(drop);
  Tick();
  EXPECT_EQ(DockMan().Target(), BottomHost);
  const plat::TFreeWatch watch(window);
  Backend->MouseUp(drop);
  Run();
  SetShift(false);
  EXPECT_EQ(DockMan().DragWindow(), nullptr);
  EXPECT_EQ(bar->GetHost(), BottomHost);
  EXPECT_TRUE(watch.Gone) << "the floating window is closed after docking";
}

TEST_F(DockingTest, ToolbarButtonsTakeTheSizeOfTheirKind) {
  struct TCase {
    std::uint8_t Kind;
    std::int32_t Size;
  };
  const TCase cases[] = {{0, 30}, {1, 20}, {2, 25}, {3, 35}, {4, 30}, {255, 30}};
  for (const TCase& c : cases) {
    TDockToolbar* bar = NewToolbar();
    bar->SetSizeKind(c.Kind);
    auto* action = TKRAction::Create(bar, nullptr, "res>cancel", "hint", "Действие", "");
    TKRButton* button = bar->AddActionButton(action);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->Width(), c.Size) << int(c.Kind);
    EXPECT_EQ(button->Height(), c.Size) << int(c.Kind);
    EXPECT_EQ(button->Parent(), bar);
    EXPECT_EQ(button->Layout(), bar->ToolbarLayout());
    EXPECT_TRUE(button->Text().Text().empty()) << "only the image shows";
    delete bar;
  }
}

}  // namespace
}  // namespace kr::test
