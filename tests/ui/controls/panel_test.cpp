// The panel base's model half: defaults, options and state, setters, emulated enabling and
// blocking, painting through the skin, invalidation, sizing, layout links, client alignment,
// visibility, the radio group of child buttons, life cycle and the free functions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/base/errors.h"
#include "platform/exception.h"
#include "platform/gui/input.h"
#include "ui/controls/panel_fixture.h"

// The model half's own names, apart from those of the other panel tests.
namespace kr::test::panel_model {
namespace {

using plat::TRect;

// A component that tells when it is freed (owned by a control, it goes with it).
class TDeathMark : public plat::TComponent {
 public:
  // The flag is borrowed and written from the destructor, so the variable behind it must still
  // exist whenever the owner is finally destroyed, which with Release is as late as the next
  // message pump.
  TDeathMark(plat::TComponent* owner, bool* freed) : plat::TComponent(owner), Freed(freed) {}
  ~TDeathMark() override { *Freed = true; }
  bool* Freed;
};

// A data object that tells when it is freed.
class TDataMark : public TObject {
 public:
  explicit TDataMark(bool* freed) : Freed(freed) {}
  ~TDataMark() override { *Freed = true; }
  bool* Freed;
};

// A button of a radio group.
class TTestButton : public TKRCustomPanel {
 public:
  bool IsRadioButton() const override { return true; }
  bool ButtonDown() const override { return Down; }
  // Stores the flag and tells nobody, so releasing the other button and announcing the change are
  // left to the container under test.
  void SetButtonDown(bool down) override { Down = down; }
  bool Down = false;
};

// A panel that stands for a form.
class TTestForm : public TKRCustomPanel {
 public:
  TKRCustomForm* AsForm() override { return reinterpret_cast<TKRCustomForm*>(this); }
  // Counts the requests so that a test can compare the number before and after one call.
  void FormRefocusControl(TKRCustomPanel*) override { ++Refocuses; }
  int Refocuses = 0;
};

// A layout that tells when it is freed.
class TMarkedLayout : public TKRLayout {
 public:
  explicit TMarkedLayout(bool* freed) : Freed(freed) {}
  ~TMarkedLayout() override { *Freed = true; }
  bool* Freed;
};

// A control enters the registry's end when it is constructed and leaves it when destroyed, so the
// default checks run between those two moments.
TEST_F(PanelTest, NewControlHasTheDefaults) {
  auto panel = std::make_unique<TKRCustomPanel>();
  EXPECT_EQ(panel->BoundsRect(), (TRect{0, 0, 40, 40}));
  EXPECT_TRUE(panel->Enabled());
  EXPECT_TRUE(panel->Visible());
  EXPECT_EQ(panel->Frame(), fsSolid);
  EXPECT_EQ(panel->FrameWidth(), 0);
  EXPECT_EQ(panel->Sides(), fsAllSides);
  EXPECT_EQ(panel->FrameColor1(), 0);
  EXPECT_EQ(panel->FrameColor2(), 0xFFFFFF);
  EXPECT_EQ(panel->SkinType(), 0);
  EXPECT_FALSE(panel->SkinTypeAssigned);
  EXPECT_EQ(panel->Options(), 0u);
  EXPECT_EQ(panel->State(), 0);
  EXPECT_EQ(panel->DrawState(), 0);
  EXPECT_EQ(panel->BlockCount(), 0);
  EXPECT_EQ(panel->HorzPolicy(), spStretch);
  EXPECT_EQ(panel->VertPolicy(), spStretch);
  EXPECT_EQ(panel->Font().Name(), "Tahoma");
  EXPECT_EQ(panel->Font().Color(), 0);
  EXPECT_EQ(panel->ControlStyle() & plat::csClickEvents, 0u);
  EXPECT_EQ(panel->KRCursor().Name(), "arrow");
  EXPECT_EQ(panel->SizeEditorMoveEdges, 15);
  EXPECT_EQ(panel->SizeEditorSizeEdges, 15);
  EXPECT_NE(panel->Properties(), nullptr);
  EXPECT_EQ(PanelRegistry().back(), panel.get());
  // The address is kept only to search for it after the control is gone; the pointer is compared
  // and not followed.
  TKRCustomPanel* raw = panel.get();
  panel.reset();
  EXPECT_EQ(std::find(PanelRegistry().begin(), PanelRegistry().end(), raw), PanelRegistry().end());
}

// The order on destruction is fixed: free notifications from the last registered to the first,
// then the owner destroy event, then the data object. The event's text depends on dataFreed, so
// freeing the data too early would change the log and fail the comparison.
TEST_F(PanelTest, DestructionTellsTheFreeNotificationsAndTheOwnerDestroyEventInOrder) {
  std::vector<std::string> log;
  bool dataFreed = false;
  auto* panel = Add();
  panel->SetDataObject(std::make_unique<TDataMark>(&dataFreed));
  // The addresses of these locals are the keys, which is why two separate variables are needed.
  const int first = 1, second = 2;
  panel->AddFreeNotification(&first, [&](TKRCustomPanel* p) { log.push_back("first"); });
  panel->AddFreeNotification(&second, [&](TKRCustomPanel* p) { log.push_back("second"); });
  panel->Properties()->OnOwnerDestroy = [&](TObject* owner) {
    log.push_back(dataFreed ? "owner destroy after data" : "owner destroy");
  };
  delete panel;
  EXPECT_EQ(log, (std::vector<std::string>{"second", "first", "owner destroy"}));
  EXPECT_TRUE(dataFreed);
}

// A notification that raises must not stop the destructor: the error goes to the application's
// handler, the owner destroy event still runs and the host still loses the child.
TEST_F(PanelTest, AnErrorWhileTheControlGoesIsShownAndTheDestructionGoesOn) {
  std::vector<std::string> shown;
  App().OnException = [&](const std::exception& e) { shown.push_back(e.what()); };
  auto* panel = Add();
  bool ownerDestroyed = false;
  panel->AddFreeNotification(panel, [](TKRCustomPanel*) { RaiseError("сбой"); });
  panel->Properties()->OnOwnerDestroy = [&](TObject*) { ownerDestroyed = true; };
  delete panel;
  EXPECT_EQ(shown, (std::vector<std::string>{"сбой"}));
  EXPECT_TRUE(ownerDestroyed);
  EXPECT_EQ(Host->ControlCount(), 0);
  // The handler captures a local vector by reference, so it is taken off before that vector goes
  // out of scope.
  App().OnException = nullptr;
}

TEST_F(PanelTest, RemovingAnUnregisteredFreeNotificationRaises) {
  auto* panel = Add();
  // Both keys hold 0 on purpose: the entry is matched by address, so an equal value at another
  // address must not count as registered.
  const int key = 0, other = 0;
  panel->AddFreeNotification(&key, [](TKRCustomPanel*) {});
  try {
    panel->RemoveFreeNotification(&other);
    FAIL() << "no error";
  } catch (const plat::Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Событие не зарегистрировано");
  }
  // The first removal takes the entry out, so the same key is unknown the second time and raises
  // again.
  panel->RemoveFreeNotification(&key);
  EXPECT_THROW(panel->RemoveFreeNotification(&key), plat::Exception);
}

// A component that hears of the panel's end through the component's own free notification.
class TPanelWatcher : public plat::TComponent {
 public:
  TKRCustomPanel* Watched = nullptr;
  int Heard = 0;

 protected:
  // The base class handles the message first. The test on both the operation and the component
  // keeps other components' ends, and insertions, out of the count.
  void Notification(plat::TComponent* component, plat::TOperation operation) override {
    plat::TComponent::Notification(component, operation);
    if (operation == plat::TOperation::opRemove && component == Watched) ++Heard;
  }
};

TEST_F(PanelTest, AComponentsFreeNotificationIsRemovedByTheComponentsKey) {
  // Registered the component's way, removed by the component: no error, and no word of the end
  // reaches it (a watcher that leaves in its destructor must not raise there).
  auto* panel = Add();
  TPanelWatcher watcher;
  watcher.Watched = panel;
  // This goes through the component layer's own list and not the panel's keyed one, yet the
  // panel's removal below has to find it as well.
  panel->FreeNotification(&watcher);
  EXPECT_NO_THROW(panel->RemoveFreeNotification(&watcher));
  delete panel;
  EXPECT_EQ(0, watcher.Heard);
  // A keyed method under the component's pointer is the one removed; its own is kept.
  auto* second = Add();
  // Heard is still 0 from the first half, so the 1 expected at the end can come only from the
  // second panel.
  watcher.Watched = second;
  int called = 0;
  second->FreeNotification(&watcher);
  // The same pointer is now in both lists. One removal takes the keyed method and leaves the
  // component's registration, so after the delete the method has not run and the watcher has heard
  // once.
  second->AddFreeNotification(&watcher, [&called](TKRCustomPanel*) { ++called; });
  second->RemoveFreeNotification(&watcher);
  delete second;
  EXPECT_EQ(0, called);
  EXPECT_EQ(1, watcher.Heard);
}

// While the notifications are called, a method may remove itself or one not called yet, which
// is then not called.
TEST_F(PanelTest, FreeNotificationsMayBeRemovedWhileTheyAreCalled) {
  auto* panel = Add();
  std::vector<std::string> log;
  const int first = 1, second = 2, third = 3;
  panel->AddFreeNotification(&first, [&](TKRCustomPanel*) { log.push_back("first"); });
  panel->AddFreeNotification(&second, [&](TKRCustomPanel*) { log.push_back("second"); });
  // Registered last, so called first. It removes the entry that is running and then the next one
  // due, which leaves only the first: the log reads third, first. A loop holding a stale position
  // would skip or repeat an entry here.
  panel->AddFreeNotification(&third, [&](TKRCustomPanel* p) {
    log.push_back("third");
    p->RemoveFreeNotification(&third);
    p->RemoveFreeNotification(&second);
  });
  // Release calls the notifications at once and drops the list, although the control itself lives
  // on until its message is handled.
  EXPECT_NO_THROW(panel->Release());
  EXPECT_EQ(log, (std::vector<std::string>{"third", "first"}));
  EXPECT_THROW(panel->RemoveFreeNotification(&first), plat::Exception);  // the list is gone
  // Lets the posted release message run, so that the panel is really freed within the test.
  App().ProcessMessages();
}

// Release does its work in two stages: it notifies, marks the control with state 15 and posts a
// message now, and the object is destroyed when that message is handled. The second call finds the
// work done and adds neither a message nor a notification.
TEST_F(PanelTest, ReleaseTwicePostsOneMessageAndFreesTheControlLater) {
  auto* panel = Add();
  bool freed = false;
  // Owned by the panel, so its destructor shows when the panel object itself goes, as distinct
  // from when the notifications run.
  new TDeathMark(panel, &freed);
  int notified = 0;
  const int key = 0;
  panel->AddFreeNotification(&key, [&](TKRCustomPanel*) { ++notified; });
  // The queue may already hold messages from adding the panel, so the check is on the difference
  // and not on an absolute count.
  const std::size_t before = App().Queue().Count();
  panel->Release();
  panel->Release();
  EXPECT_EQ(App().Queue().Count(), before + 1);
  EXPECT_TRUE(panel->HasState(15));
  EXPECT_EQ(notified, 1);
  EXPECT_FALSE(freed);
  App().ProcessMessages();
  EXPECT_TRUE(freed);
  EXPECT_EQ(notified, 1);  // the list went with the release
  EXPECT_EQ(Host->ControlCount(), 0);
}

// The window layer's application ends after the statics made later than it (the panels' registry
// among them): the panels it still frees then, a popup it owns and one released but not yet freed,
// go without reaching them, and the process ends cleanly.
TEST_F(PanelTest, PanelsTheApplicationFreesAtExitGoAfterTheStatics) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: the statics' own order
  // The statement runs in a child process, which must end with code 0; a crash while statics or
  // the application are torn down would end it otherwise and fail the test.
  EXPECT_EXIT(
      {
        auto* popup = new TKRCustomPanel(&App().WindowOwner());
        popup->SetBounds(20, 20, 60, 40);
        popup->ShowOnScreen();
        Add()->Release();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// With option 19 set, elements 9 and 10 read as set although the stored word holds neither. The
// other elements, such as 0 and 11, are still read from the word, and indexes outside it (16, 31,
// -1) read as not set.
TEST_F(PanelTest, HasStateReadsAlwaysFocusedAsFocusedAndEntered) {
  auto* panel = Add();
  panel->SetState(psLeftDown | psResized);
  struct Case {
    bool alwaysFocused;
    int index;
    bool expected;
  };
  const Case cases[] = {
      {false, 0, true},  {false, 5, true},  {false, 9, false}, {false, 10, false},
      {true, 9, true},   {true, 10, true},  {true, 11, false}, {true, 0, true},
      {false, 16, false}, {true, 31, false}, {false, -1, false},
  };
  for (const Case& c : cases) {
    panel->SetOption(19, c.alwaysFocused);
    EXPECT_EQ(panel->HasState(c.index), c.expected)
        << "always focused " << c.alwaysFocused << ", element " << c.index;
  }
  // The focused and entered answers are made up at the moment of reading. Storing them would leave
  // them behind when the option is cleared.
  EXPECT_EQ(panel->State(), psLeftDown | psResized);  // the word itself is untouched
}

TEST_F(PanelTest, SettersStoreAndAnnounceOnlyChanges) {
  auto* panel = Add<TProbePanel>();
  struct Case {
    const char* name;
    std::function<void(bool changed)> set;
    bool realigns;
  };
  // Each case writes the current value when given false and a different one when given true. The
  // second colour counts down because it starts at 0xFFFFFF, and one more would leave the 24-bit
  // colour range.
  const Case cases[] = {
      {"Frame", [&](bool c) { panel->SetFrame(c ? fsDash : panel->Frame()); }, true},
      {"FrameWidth", [&](bool c) { panel->SetFrameWidth(panel->FrameWidth() + (c ? 1 : 0)); },
       true},
      {"Sides", [&](bool c) { panel->SetSides(c ? fsLeft : panel->Sides()); }, true},
      {"SkinType", [&](bool c) { panel->SetSkinType(c ? skEditor : panel->SkinType()); }, true},
      {"FrameColor1", [&](bool c) { panel->SetFrameColor1(panel->FrameColor1() + (c ? 1 : 0)); },
       false},
      {"FrameColor2", [&](bool c) { panel->SetFrameColor2(panel->FrameColor2() - (c ? 1 : 0)); },
       false},
  };
  // Both counters are cleared for each case, so one setter's repaint cannot hide the silence of
  // the next.
  for (const Case& c : cases) {
    panel->Invalidates = panel->Aligns = 0;
    c.set(false);
    EXPECT_EQ(panel->Invalidates, 0) << c.name;
    EXPECT_EQ(panel->Aligns, 0) << c.name;
    c.set(true);
    // At least one, not exactly one: a setter that also realigns may invalidate more than once.
    // The colours must repaint without realigning, since they do not change the space left for the
    // content.
    EXPECT_GE(panel->Invalidates, 1) << c.name;
    EXPECT_EQ(panel->Aligns > 0, c.realigns) << c.name;
  }

  // Of these four calls two change something, the first SetOptions and the first SetOption, hence
  // the two entries expected below.
  panel->SetOptions(poTrackHover | poReadOnly);
  panel->SetOptions(poTrackHover | poReadOnly);
  panel->SetOption(0, false);
  panel->SetOption(0, false);
  EXPECT_EQ(panel->OptionChanges, (std::vector<TPanelOptions>{poTrackHover | poReadOnly,
                                                              poTrackHover}));
  // Adding the panel may have left state bits and records behind, so the word is set to a known
  // value and the record emptied.
  panel->SetState(0);
  panel->StateChanges.clear();
  panel->SetState(psLeftDown);
  panel->SetState(psLeftDown);
  panel->SetState(psLeftDown | psRightDown);
  // What is announced is the set of bits that changed and not the new word: going from left down
  // to left and right down reports right down alone.
  EXPECT_EQ(panel->StateChanges,
            (std::vector<TPanelState>{psLeftDown, psRightDown}));
  panel->SetDrawState(dsHot | dsPressed);
  panel->SetDrawState(dsHot | dsPressed);
  panel->SetDrawState(dsHot);
  // The same rule for a bit that is cleared: going from hot and pressed to hot reports pressed,
  // the bit that went.
  EXPECT_EQ(panel->DrawStateChanges, (std::vector<TDrawState>{dsHot | dsPressed, dsPressed}));
}

TEST_F(PanelTest, OptionChangesApplyTheirEffects) {
  auto* panel = Add();
  // poAutoFit fits a parented control to its preferred size (here the frame only).
  panel->SetFrameWidth(3);
  panel->SetOption(10, true);
  EXPECT_EQ(panel->Width(), 6);
  EXPECT_EQ(panel->Height(), 6);
  // poAlwaysFocused runs FocusChanged.
  int focusChanges = 0;
  panel->OnFocusChange = [&](TObject*) { ++focusChanges; };
  panel->SetOptions(panel->Options() | poAlwaysFocused);
  EXPECT_EQ(focusChanges, 1);
  // A transparent control paints in place.
  panel->SetDoubleBuffered(true);
  // SetTransparent works through option bit 1, so the option and the setter cannot disagree, and
  // it turns double buffering off as a side effect.
  panel->SetTransparent(true);
  EXPECT_TRUE(panel->HasOption(1));
  EXPECT_FALSE(panel->DoubleBuffered());
}

// --- Enabling and blocking ---

class BlockingTest : public PanelTest {
 protected:
  // Container holds Child1 and Child2, and Child2 holds Grandchild. Two levels are needed to see
  // that a block reaches past the direct children, and Child1 serves as the branch that is not
  // disabled itself.
  void SetUp() override {
    PanelTest::SetUp();
    Container = Add(nullptr, {10, 10, 110, 110});
    Child1 = Add(Container, {5, 5, 25, 25});
    Child2 = Add(Container, {30, 5, 50, 25});
    Grandchild = Add(Child2, {2, 2, 10, 10});
  }
  TKRCustomPanel* Container = nullptr;
  TKRCustomPanel* Child1 = nullptr;
  TKRCustomPanel* Child2 = nullptr;
  TKRCustomPanel* Grandchild = nullptr;
};

// Disabling is emulated: the control sets its own disabled bit, raises its block counter and
// passes the block down the tree. Enabled answers from the own bit, IsBlocked from the counter, so
// a child can be enabled and blocked at once.
TEST_F(BlockingTest, DisablingAContainerShowsTheDisabledLookOnceAndBlocksItsChildren) {
  Container->SetDrawState(dsHot);
  Container->SetEnabled(false);
  EXPECT_FALSE(Container->Enabled());
  EXPECT_TRUE(Container->HasState(6));
  // The window layer is asked directly, past the panel's own Enabled. Its flag has to stay set for
  // mouse messages to keep arriving, as MouseInputStillReachesADisabledControl checks.
  EXPECT_TRUE(Container->plat::TControl::GetEnabled()) << "the window stays enabled";
  EXPECT_EQ(Container->BlockCount(), 1);
  EXPECT_EQ(Container->DrawState(), dsDisabled) << "hot dropped, disabled look";
  for (TKRCustomPanel* p : {Child1, Child2, Grandchild}) {
    EXPECT_TRUE(p->IsBlocked());
    EXPECT_TRUE(p->Enabled()) << "own disabled bit stays clear";
    EXPECT_EQ(p->DrawState() & dsDisabled, 0) << "the look is shown once, on the container";
  }

  Container->SetEnabled(true);
  for (TKRCustomPanel* p : {Container, Child1, Child2, Grandchild}) {
    EXPECT_FALSE(p->IsBlocked());
    EXPECT_TRUE(p->Enabled());
    EXPECT_EQ(p->DrawState(), 0);
  }
}

// The disabled look belongs to the topmost blocked control. With Container and Child2 both
// disabled Child2 counts 2 and shows nothing; enabling Container lowers it to 1, and with no
// blocked parent left Child2 must take up the look itself.
TEST_F(BlockingTest, NestedDisablingKeepsTheInnerLookUntilItsParentIsEnabled) {
  Container->SetEnabled(false);
  Child2->SetEnabled(false);
  EXPECT_EQ(Child2->BlockCount(), 2);
  EXPECT_EQ(Grandchild->BlockCount(), 2);
  EXPECT_EQ(Child2->DrawState() & dsDisabled, 0);
  Container->SetEnabled(true);
  EXPECT_EQ(Child2->BlockCount(), 1);
  EXPECT_EQ(Child2->DrawState() & dsDisabled, dsDisabled) << "now the topmost blocked control";
  EXPECT_EQ(Grandchild->BlockCount(), 1);
  EXPECT_EQ(Grandchild->DrawState() & dsDisabled, 0);
  Child2->SetEnabled(true);
  EXPECT_EQ(Grandchild->BlockCount(), 0);
  // The other way round: the inner control hands its look on to the container.
  Child2->SetEnabled(false);
  EXPECT_EQ(Child2->DrawState() & dsDisabled, dsDisabled);
  // Child2 already shows the look when its parent becomes blocked, so it has to give it up here or
  // the dimming would be drawn twice.
  Container->SetEnabled(false);
  EXPECT_EQ(Child2->DrawState() & dsDisabled, 0);
  EXPECT_EQ(Container->DrawState() & dsDisabled, dsDisabled);
}

TEST_F(BlockingTest, MovingAChildIntoAndOutOfABlockedPanelFollowsItsCounter) {
  auto* outside = Add(nullptr, {120, 10, 160, 50});
  auto* inner = Add(outside, {2, 2, 10, 10});
  Container->SetEnabled(false);
  // On the move the control takes on its new parent's block and hands it to its own child, so both
  // go from 0 to 1. The look stays with Container, which is still the topmost blocked control.
  outside->SetParent(Container);
  EXPECT_EQ(outside->BlockCount(), 1);
  EXPECT_EQ(inner->BlockCount(), 1);
  EXPECT_EQ(outside->DrawState() & dsDisabled, 0);
  // Leaving takes the block away again. Without this the pair would stay blocked under a host that
  // is not.
  outside->SetParent(Host.get());
  EXPECT_EQ(outside->BlockCount(), 0);
  EXPECT_EQ(inner->BlockCount(), 0);
  Container->SetEnabled(true);
  EXPECT_FALSE(Child1->IsBlocked());
}

// Moved into a panel blocked twice, a control's own children are blocked twice too: enabling
// one of the two blockers leaves the whole moved group blocked.
TEST_F(BlockingTest, AGroupMovedIntoANestedBlockStaysBlockedAsAWhole) {
  auto* outside = Add(nullptr, {120, 10, 160, 50});
  auto* inner = Add(outside, {2, 2, 10, 10});
  Container->SetEnabled(false);
  Child2->SetEnabled(false);
  // Child2 counts 2, one for itself and one for Container, and both moved controls must take on
  // the whole 2. Had inner been given only 1, enabling Container would bring it to 0 and free it
  // inside a parent that is still blocked.
  outside->SetParent(Child2);
  EXPECT_EQ(outside->BlockCount(), 2);
  EXPECT_EQ(inner->BlockCount(), 2);
  Container->SetEnabled(true);
  EXPECT_TRUE(Child2->IsBlocked());
  EXPECT_TRUE(outside->IsBlocked());
  EXPECT_TRUE(inner->IsBlocked());
  // By now each count is 1, and it must reach 0 outside, not the -1 that subtracting the original
  // 2 would give.
  outside->SetParent(Host.get());
  EXPECT_EQ(outside->BlockCount(), 0);
  EXPECT_EQ(inner->BlockCount(), 0);
}

// The first argument tells unblocking from blocking, the second by how much. The control's own
// counter moves by the amount, its children by one step per change, and a result below zero is
// held at 0: 3 - 5 gives 0.
TEST_F(BlockingTest, BlockCountsNestAndNeverGoBelowZero) {
  Container->Block(false, 0);
  EXPECT_EQ(Container->BlockCount(), 0);
  Container->Block(false, 3);
  EXPECT_EQ(Container->BlockCount(), 3);
  EXPECT_EQ(Child1->BlockCount(), 1) << "children move by one";
  Container->Block(true, 5);
  EXPECT_EQ(Container->BlockCount(), 0);
  EXPECT_EQ(Child1->BlockCount(), 0);
  // Unblocking a control that is not blocked changes nothing; a negative counter would swallow the
  // next block.
  Container->Block(true, 1);
  EXPECT_EQ(Container->BlockCount(), 0);
}

TEST_F(BlockingTest, MouseInputStillReachesADisabledControl) {
  int presses = 0;
  // The previous procedure is copied, captured by value and called for each message, so the
  // control behaves as before while presses are counted. It is put back at the end because the
  // replacement refers to a local counter.
  auto old = Container->WindowProc;
  Container->WindowProc = [&, old](plat::TMessage& m) {
    if (m.Msg == plat::WM_LBUTTONDOWN) ++presses;
    old(m);
  };
  Container->SetEnabled(false);
  // The point lies in Container (10 to 110 on the host) and clear of its children, whose right
  // edges reach 60 at most, so the click can be meant for nobody but the disabled control.
  Backend->Click({100, 100});
  App().ProcessMessages();
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(App().Screen().ControlAt({100, 100}), Container);
  Container->WindowProc = old;
}

// --- Painting ---

TEST_F(PanelTest, PaintingCallsTheSkinToolWithTheControlsColoursBackgroundFirst) {
  auto* panel = Add(nullptr, {10, 10, 50, 40});
  panel->SetColor(plat::RGB(10, 20, 30));
  panel->SetFrameColor1(plat::RGB(1, 2, 3));
  panel->SetFrameWidth(2);
  panel->SetFrame(fsDash);
  panel->SetSides(fsLeft | fsTop);
  panel->SetSkinType(skButton);
  panel->SetDrawState(dsFocused);
  // The repaints caused by the setters are drawn and their records dropped first, so what is
  // recorded afterwards comes from the single Invalidate.
  App().ProcessMessages();
  ToolCalls().clear();
  panel->Invalidate();
  App().ProcessMessages();
  std::erase_if(ToolCalls(), [](const TToolCall& c) { return c.Kind != skButton; });  // the host's
  ASSERT_EQ(ToolCalls().size(), 2u);
  const TToolCall& back = ToolCalls()[0];
  EXPECT_EQ(back.What, "background");
  EXPECT_EQ(back.Kind, skButton);
  // The panel is 40 x 30 and its frame of 2 stands on the left and top, so the background starts
  // at (2, 2) and runs to the far right and bottom edges.
  EXPECT_EQ(back.Rect, (TRect{2, 2, 40, 30}));
  EXPECT_EQ(back.BackColor, plat::RGB(10, 20, 30));
  EXPECT_EQ(back.State, dsFocused);
  // The tool has to be bound to a canvas during each drawing call and let go afterwards; the check
  // for a null canvas below is the other half of this.
  EXPECT_TRUE(back.Bound);
  const TToolCall& frame = ToolCalls()[1];
  EXPECT_EQ(frame.What, "frame");
  EXPECT_EQ(frame.Rect, (TRect{0, 0, 40, 30}));
  EXPECT_EQ(frame.FrameColor, plat::RGB(1, 2, 3));
  EXPECT_EQ(frame.GapColor, plat::RGB(10, 20, 30));
  EXPECT_EQ(frame.ParentColor, plat::clWhite);
  EXPECT_EQ(frame.Style, fsDash);
  EXPECT_EQ(frame.Width, 2);
  EXPECT_EQ(frame.Sides, fsLeft | fsTop);
  EXPECT_EQ(frame.State, dsFocused);
  EXPECT_TRUE(frame.Bound);
  EXPECT_EQ(SkinManager().GetTool(skButton)->Canvas(), nullptr) << "the tool was ended";
  // The picture: background inside, the frame on the left and top.
  EXPECT_EQ(App().Screen().Pixel(30, 30), plat::RGB(10, 20, 30));
  // Column 10 is the panel's first column and row 11 below is its second row, so both points lie
  // in the frame of width 2.
  EXPECT_EQ(App().Screen().Pixel(10, 30), plat::RGB(1, 2, 3));
  EXPECT_EQ(App().Screen().Pixel(30, 11), plat::RGB(1, 2, 3));
}

// Each option removes its own call and leaves the other. Transparency removes both, and so do the
// two single options together. The frame call is made even at frame width 0.
TEST_F(PanelTest, OptionsLeaveOutBackgroundOrFrame) {
  struct Case {
    TPanelOptions options;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {0, {"background", "frame"}},
      {poNoBackground, {"frame"}},
      {poNoFrame, {"background"}},
      {poTransparent, {}},
      {poNoBackground | poNoFrame, {}},
  };
  auto* panel = Add(nullptr, {10, 10, 50, 50});
  for (const Case& c : cases) {
    panel->SetOptions(c.options);
    App().ProcessMessages();
    ToolCalls().clear();
    panel->Invalidate();
    App().ProcessMessages();
    std::vector<std::string> calls;
    for (const TToolCall& call : ToolCalls()) {
      // The panel is 40 wide and has no frame width, so its background and frame calls both end at
      // 40, which tells them from the host's.
      if (call.Rect.Right == 40) calls.push_back(call.What);  // the panel's, not the host's
    }
    EXPECT_EQ(calls, c.calls) << "options " << c.options;
  }
}

TEST_F(PanelTest, DesignModeShowsTheDotGridAndTheDesignFrame) {
  auto* panel = Add(nullptr, {10, 10, 50, 50});
  panel->SetColor(plat::RGB(100, 150, 20));
  panel->SetOptions(poDesignAware | poDesignGrid | poDesignFrameFrameless);
  App().ProcessMessages();
  const plat::TColor back = plat::RGB(100, 150, 20);
  // Each channel of the background goes down by 30 and stops at 0: 100 to 70, 150 to 120, and 20
  // to 0 instead of -10.
  const plat::TColor dot = plat::RGB(70, 120, 0);
  EXPECT_EQ(App().Screen().Pixel(15, 15), back);
  // Until now the options alone drew no grid; they take effect only together with the global
  // design mode, so switching it must repaint the panel without an explicit Invalidate.
  SetDesignMode(true);
  App().ProcessMessages();
  auto& screen = App().Screen();
  // Dots every 5 pixels from the content's corner, the background between them.
  EXPECT_EQ(screen.Pixel(15, 15), dot);
  EXPECT_EQ(screen.Pixel(45, 45), dot);
  EXPECT_EQ(screen.Pixel(20, 35), dot);
  EXPECT_EQ(screen.Pixel(16, 15), back);
  EXPECT_EQ(screen.Pixel(17, 18), back);
  // The dotted black design frame on the client rectangle.
  int black = 0, other = 0;
  // Counts black and other pixels along the top edge. A dotted line needs a fair number of both,
  // while a solid or a missing one would leave one of the counters near zero.
  for (int x = 10; x < 50; ++x) (screen.Pixel(x, 10) == plat::clBlack ? black : other)++;
  EXPECT_GT(black, 5);
  EXPECT_GT(other, 5);
  EXPECT_EQ(screen.Pixel(10, 10), plat::clBlack);
  // A framed control shows the grid but no design frame.
  panel->SetFrameWidth(1);
  App().ProcessMessages();
  black = 0;
  // All 40 pixels of the bottom row must be black, which is the default colour of the solid frame.
  for (int x = 10; x < 50; ++x) black += screen.Pixel(x, 49) == plat::clBlack;
  EXPECT_EQ(black, 40) << "the solid frame only";
  panel->SetFrameWidth(0);
  SetDesignMode(false);
  App().ProcessMessages();
  EXPECT_EQ(screen.Pixel(15, 15), back);
  EXPECT_EQ(screen.Pixel(10, 10), back);
}

// Moving controls on a designed form repaints it through a clip of many rectangles: the grid
// must come out as a full repaint draws it inside each of them, and nothing outside them.
TEST_F(PanelTest, DesignGridRepaintedThroughSeveralRectanglesMatchesAFullRepaint) {
  auto* panel = Add(nullptr, {10, 10, 110, 90});
  panel->SetOptions(poDesignAware | poDesignGrid | poDesignFrameFrameless);
  SetDesignMode(true);
  const plat::TColor first = plat::RGB(100, 150, 20), second = plat::RGB(200, 40, 90);
  auto& screen = App().Screen();
  // Reads the panel's 100 x 80 area row by row, so the pixel (x, y) of the panel lands at index y
  // * 100 + x; the comparison at the end relies on this order.
  const auto snapshot = [&screen] {
    std::vector<plat::TColor> pixels;
    for (int y = 10; y < 90; ++y) {
      for (int x = 10; x < 110; ++x) pixels.push_back(screen.Pixel(x, y));
    }
    return pixels;
  };
  panel->SetColor(first);
  App().ProcessMessages();
  // The reference for what is repainted: the first colour drawn with nothing clipped away. The
  // picture in the second colour, taken next, is the reference for what must stay as it was.
  const std::vector<plat::TColor> full = snapshot();
  panel->SetColor(second);
  App().ProcessMessages();
  const std::vector<plat::TColor> before = snapshot();
  // The new colour without a repaint, then only the rectangles repainted: edges on and off the
  // grid, rectangles that touch or overlap, a one-pixel row on a grid row, the frame's corner.
  panel->LockRepaint(true, false);
  panel->SetColor(first);
  panel->LockRepaint(false, false);
  App().ProcessMessages();
  const TRect rects[] = {{3, 4, 17, 12}, {17, 4, 31, 12}, {20, 20, 41, 41}, {40, 40, 61, 71},
                         {0, 60, 100, 61}, {0, 0, 7, 7},   {87, 2, 93, 78}, {90, 70, 100, 80}};
  // The same rectangles are gathered here on the test's side, as the measure of which pixels ought
  // to have changed.
  plat::TRegion region;
  for (const TRect& r : rects) {
    panel->InvalidateRect(r);
    region.Union(r);
  }
  // Guards the test itself: if the rectangles had merged into a few large ones, the repaint
  // through many pieces would no longer be covered.
  EXPECT_GT(region.Rects().size(), 4u);
  App().ProcessMessages();
  const std::vector<plat::TColor> partial = snapshot();
  int differing = 0;
  for (int y = 0; y < 80; ++y) {
    for (int x = 0; x < 100; ++x) {
      const std::size_t i = static_cast<std::size_t>(y * 100 + x);
      // Inside the region the pixel must equal the full repaint, grid dots included; outside it
      // must be untouched, so drawing too much fails just as drawing too little does.
      const plat::TColor expected = region.Contains({x, y}) ? full[i] : before[i];
      // Each wrong pixel is counted, but only the first five are reported one by one, which keeps
      // a complete failure from printing thousands of lines.
      if (partial[i] != expected && ++differing <= 5) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
      }
    }
  }
  EXPECT_EQ(differing, 0);
}

TEST_F(PanelTest, LockRepaintHoldsInvalidationUntilTheLastUnlock) {
  auto* panel = Add<TPaintCountPanel>();
  App().ProcessMessages();
  // Drops the paints made when the panel first appeared.
  panel->Paints = 0;
  // Locks nest, so two of them need two unlocks; state 8 stays set for as long as at least one is
  // held.
  panel->LockRepaint(true, false);
  panel->LockRepaint(true, false);
  EXPECT_TRUE(panel->HasState(8));
  panel->SetFrameWidth(2);
  panel->SetFrameColor1(plat::clRed);
  panel->Invalidate();
  App().ProcessMessages();
  EXPECT_EQ(panel->Paints, 0);
  // This unlock asks for a repaint, but one lock remains and nothing may be drawn yet.
  panel->LockRepaint(false, true);
  App().ProcessMessages();
  EXPECT_EQ(panel->Paints, 0) << "still locked once";
  // The last unlock with true turns the three held changes into one paint of the whole client
  // area.
  panel->LockRepaint(false, true);
  EXPECT_FALSE(panel->HasState(8));
  App().ProcessMessages();
  EXPECT_EQ(panel->Paints, 1);
  EXPECT_EQ(panel->LastRegionBox, (TRect{0, 0, 40, 40}));
  // One unlock too many: the counter has to stay at zero, so that the Invalidate after it paints
  // as usual.
  panel->LockRepaint(false, false);  // not below zero
  panel->Invalidate();
  App().ProcessMessages();
  EXPECT_EQ(panel->Paints, 2);
}

TEST_F(PanelTest, ResizeMarksTheControlResizedUnlessItRepaintsFully) {
  auto* panel = Add();
  // Clears the marks left by adding the panel, so that state 5 can come only from the resize
  // below.
  panel->SetState(0);
  panel->SetBounds(10, 10, 60, 60);
  EXPECT_TRUE(panel->HasState(5));
  auto* full = Add();
  full->SetOptions(poFullRepaint);
  full->SetState(0);
  full->SetBounds(10, 10, 60, 60);
  EXPECT_FALSE(full->HasState(5));
}

// A window reports a change of bounds through the event and the signal together, and repeating the
// same rectangle reports nothing through either.
TEST_F(PanelTest, BoundsChangesAreAnnouncedOnlyWhenTheWindowMovedOrResized) {
  struct TListener : TObject {
    void Changed(TObject*, std::intptr_t) { ++Count; }
    int Count = 0;
  } listener;
  auto* panel = Add();
  int events = 0;
  panel->OnBoundsChange = [&](TObject*) { ++events; };
  panel->BoundsSignal().Connect(SignalHandler<&TListener::Changed>(&listener));
  panel->SetBounds(20, 10, 40, 40);
  EXPECT_EQ(events, 1);
  EXPECT_EQ(listener.Count, 1);
  panel->SetBounds(20, 10, 40, 40);
  panel->SetBounds(20, 10, 40, 40);
  EXPECT_EQ(events, 1);
  EXPECT_EQ(listener.Count, 1);
  // Without a window the signal comes straight from SetBounds.
  TKRCustomPanel loose;
  loose.BoundsSignal().Connect(SignalHandler<&TListener::Changed>(&listener));
  int looseEvents = 0;
  loose.OnBoundsChange = [&](TObject*) { ++looseEvents; };
  loose.SetBounds(1, 2, 3, 4);
  EXPECT_EQ(listener.Count, 2);
  EXPECT_EQ(looseEvents, 0);
}

// --- Sizing ---

TEST_F(PanelTest, MinimumAndPreferredSizesComeFromTheChildrenAndTheFrame) {
  // Children are measured from the content's corner at (3, 3). The first gives 53 - 3 = 50 across
  // and 33 - 3 = 30 down, and tallOnly raises the height to 60 - 3 = 57, so the minimum is 50 x
  // 57. The others are placed so that counting one by mistake would show.
  auto* panel = Add(nullptr, {10, 10, 150, 140});
  panel->SetFrameWidth(3);
  Add(panel, {3, 3, 53, 33});                       // counts: right 53, bottom 33
  auto* anchored = Add(panel, {3, 3, 120, 120});    // right and bottom anchored: ignored
  anchored->SetAnchors(plat::akRight | plat::akBottom);
  auto* hidden = Add(panel, {3, 3, 130, 130});
  hidden->SetVisible(false);
  auto* unshared = Add(panel, {3, 3, 125, 125});
  unshared->SetOptions(poNoMinSizeShare);
  auto* aligned = Add(panel, {0, 0, 10, 10});
  aligned->SetAlign(plat::TAlign::alTop);
  auto* tallOnly = Add(panel, {3, 3, 100, 60});      // right anchored: only its bottom counts
  tallOnly->SetAnchors(plat::akTop | plat::akRight);
  EXPECT_EQ(panel->GetMinSize(), (plat::TSize{50, 57}));
  // Counted, it would raise the minimum to 87 x 87. It is deleted once it stops being the current
  // editor, before the next measurements, because from then on it would count.
  auto* editor = Add(panel, {3, 3, 90, 90});  // the caption editor being shown: left out
  SetCurrentCaptionEditor(editor);
  EXPECT_EQ(panel->GetMinSize(), (plat::TSize{50, 57}));
  SetCurrentCaptionEditor(nullptr);
  delete editor;
  // The preferred size is the minimum plus the frame on both sides: 50 + 6 and 57 + 6.
  EXPECT_EQ(panel->GetPreferredSize(), (plat::TSize{56, 63}));
  panel->SetConstraints({70, 20, 0, 0});
  // The constraint's minimum of 70 wins over 56 across, while its 20 is below 63 and has no effect
  // down.
  EXPECT_EQ(panel->GetPreferredSize(), (plat::TSize{70, 63}));
  // Before the window exists there is no minimum.
  TKRCustomPanel loose;
  EXPECT_EQ(loose.GetMinSize(), (plat::TSize{0, 0}));
}

TEST_F(PanelTest, SizePoliciesAndConstraintsShapeTheSize) {
  auto* panel = Add(nullptr, {10, 10, 110, 110});
  panel->SetFrameWidth(5);  // preferred 10 x 10
  struct Case {
    std::uint8_t horz, vert;
    plat::TSizeConstraints limits;
    plat::TSize in, out;
  };
  // The minimum policy replaces its own dimension by the preferred 10 and leaves the other alone.
  // Stretch and hint keep the given size, but not below the preferred 10 x 10. A limit of 0 in the
  // constraints means no limit, which is why {20, 30, 0, 0} sets a minimum only.
  const Case cases[] = {
      {spStretch, spStretch, {}, {60, 70}, {60, 70}},
      {spMinimum, spStretch, {}, {60, 70}, {10, 70}},
      {spStretch, spMinimum, {}, {60, 70}, {60, 10}},
      {spHint, spStretch, {}, {60, 70}, {60, 70}},
      {spStretch, spStretch, {}, {3, 4}, {10, 10}},
      {spStretch, spStretch, {0, 0, 50, 65}, {60, 70}, {50, 65}},
      {spStretch, spStretch, {20, 30, 0, 0}, {5, 5}, {20, 30}},
  };
  for (const Case& c : cases) {
    // The previous case's limits go first; otherwise they would clamp the bounds set next and
    // carry over into this case.
    panel->SetConstraints({});
    panel->SetBounds(10, 10, 100, 100);
    panel->SetHorzPolicy(c.horz);
    panel->SetVertPolicy(c.vert);
    panel->SetConstraints(c.limits);
    EXPECT_EQ(panel->ApplySizePolicy(c.in), c.out)
        << int(c.horz) << " " << int(c.vert) << " in " << c.in.cx << "x" << c.in.cy;
  }
  panel->SetHorzPolicy(spStretch);
  panel->SetVertPolicy(spStretch);
  panel->SetConstraints({0, 0, 80, 0});
  EXPECT_EQ(panel->GetMaxSizeLimited().cx, 80);
  // GetMaxSize leaves the constraints out and GetMaxSizeLimited applies them, so only the latter
  // gives 80. With nothing to limit it, a dimension is the largest 32-bit integer.
  EXPECT_EQ(panel->GetMaxSize().cx, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(panel->GetMaxSizeLimited().cy, std::numeric_limits<std::int32_t>::max());
}

TEST_F(PanelTest, ADragLimitsTheSizeToWhatReachesTheParentsContent) {
  auto* parent = Add(nullptr, {10, 10, 190, 140});  // 180 x 130
  parent->SetFrameWidth(5);                          // content (5, 5, 175, 125)
  auto* panel = Add(parent, {20, 30, 60, 90});
  constexpr std::int32_t kNone = std::numeric_limits<std::int32_t>::max();
  struct Case {
    std::uint8_t edges;
    plat::TSize max;
  };
  // The edge that is not dragged stays put, and the size may grow until the dragged one meets the
  // parent's content. Dragging left keeps the right edge at 60 and stops at 5, giving 55; dragging
  // right keeps the left at 20 and stops at 175, giving 155. A move reports the same limits as
  // dragging left and top.
  const Case cases[] = {
      {edLeft, {60 - 5, kNone}},
      {edTop, {kNone, 90 - 5}},
      {edRight, {175 - 20, kNone}},
      {edBottom, {kNone, 125 - 30}},
      {edRight | edBottom, {155, 95}},
      {edMove, {55, 85}},
  };
  for (const Case& c : cases) {
    panel->BeginDragSize(c.edges, {});
    EXPECT_EQ(panel->GetMaxSize(), c.max) << "edges " << int(c.edges);
    // Ended in each round, since the limit lasts only as long as the drag and the next case must
    // start without one.
    panel->EndDragSize();
  }
  EXPECT_EQ(panel->GetMaxSize(), (plat::TSize{kNone, kNone})) << "no drag, no limit";
}

TEST_F(PanelTest, BoundsKeepToTheConstraintsAndThePreferredSize) {
  auto* panel = Add(nullptr, {10, 10, 110, 110});
  panel->SetConstraints({30, 20, 90, 0});
  // The width of 100 is cut to the maximum of 90 as soon as the constraints are set; the height
  // has no maximum and stays at 100.
  EXPECT_EQ(panel->BoundsRect(), (TRect{10, 10, 100, 110})) << "clamped when set";
  panel->SetBounds(10, 10, 5, 5);
  EXPECT_EQ(panel->BoundsRect(), (TRect{10, 10, 40, 30}));
  panel->SetConstraints({});
  // With no frame this child alone makes the preferred size 60 x 50, which the remaining checks
  // build on.
  Add(panel, {0, 0, 60, 50});
  panel->SetOptions(poGrowToPreferred);
  panel->SetBounds(10, 10, 20, 80);
  // Growing raises a dimension that is too small and does not shrink one that is larger: 20
  // becomes 60, and 80 stays.
  EXPECT_EQ(panel->BoundsRect(), (TRect{10, 10, 70, 90}));
  panel->UpdateAutoSize();
  panel->SetOptions(0);
  // With the growing option off, the minimum policy alone brings the height down from 80 to 50.
  panel->SetVertPolicy(spMinimum);
  panel->UpdateAutoSize();
  EXPECT_EQ(panel->Height(), 50);
  panel->SetVertPolicy(spStretch);
  panel->SetBounds(10, 10, 100, 100);
  panel->FitToPreferredHeight();
  // Only the height is fitted, so the width stays at 100; the call after it fits both.
  EXPECT_EQ(panel->BoundsRect(), (TRect{10, 10, 110, 60}));
  panel->FitToPreferredSize();
  EXPECT_EQ(panel->BoundsRect(), (TRect{10, 10, 70, 60}));
}

TEST_F(PanelTest, FrameMarginsAndTargetPointFollowTheSkin) {
  auto* panel = Add(nullptr, {10, 20, 51, 61});
  panel->SetFrameWidth(2);
  panel->SetSides(fsLeft | fsTop | fsRight);
  // The frame of 2 stands on three sides: left and right add up to 4 across, the top alone gives 2
  // down.
  EXPECT_EQ(panel->GetFrameMargins(), (plat::TSize{4, 2}));
  EXPECT_EQ(panel->GetContentRect(), (TRect{2, 2, 39, 41}));
  // The centre of the content and not of the whole control: (2 + 39) / 2 = 20 and (2 + 41) / 2 =
  // 21, both rounded down. On the screen the panel's origin (10, 20) is added.
  EXPECT_EQ(panel->GetTargetPoint(), (plat::TPoint{20, 21}));
  EXPECT_EQ(GetTargetScreenPoint(panel), (plat::TPoint{30, 41}));
  panel->SetTransparent(true);
  // A transparent panel draws no frame, so the content takes the full 41 x 41 although the frame
  // width is still 2.
  EXPECT_EQ(panel->GetContentRect(), (TRect{0, 0, 41, 41}));
}

TEST_F(PanelTest, ScreenGeometry) {
  auto* outer = Add(nullptr, {10, 20, 110, 120});
  auto* panel = Add(outer, {5, 6, 25, 36});
  EXPECT_EQ(panel->GetScreenRect(), (TRect{15, 26, 35, 56}));
  panel->SetScreenBounds({30, 40, 20, 90});
  // Taking off the outer panel's origin (10, 20) leaves 20, 20, 10, 70. The right edge lies left
  // of the left one, so the width of -10 becomes 0 and the right edge ends at 20.
  EXPECT_EQ(panel->BoundsRect(), (TRect{20, 20, 20, 70})) << "negative width taken as 0";
  EXPECT_EQ(panel->MapPointFrom(outer, {25, 25}), (plat::TPoint{5, 5}));
}

TEST_F(PanelTest, AlignmentAppliesTheMinimumPolicyAndGrowsToThePreferredSize) {
  auto* panel = Add(nullptr, {10, 10, 30, 30});
  panel->SetOptions(poGrowToPreferred);
  Add(panel, {0, 0, 60, 50});
  panel->Realign();
  // The panel starts at 20 x 20 and its child needs 60 x 50, so realigning enlarges it in both
  // directions.
  EXPECT_EQ(panel->BoundsRect(), (TRect{10, 10, 70, 60}));
  panel->SetOptions(0);
  panel->SetBounds(10, 10, 100, 100);
  panel->SetHorzPolicy(spMinimum);
  panel->Realign();
  // The minimum policy is set across only: the width falls from 100 to the preferred 60 and the
  // height keeps its 100.
  EXPECT_EQ(panel->BoundsRect(), (TRect{10, 10, 70, 110}));
}

TEST_F(PanelTest, ShowingChangedRechecksTheFormsFocusAndAppliesTheSizePolicy) {
  auto* form = Add<TTestForm>(nullptr, {0, 0, 150, 100});
  auto* panel = Add(form, {10, 10, 50, 50});
  panel->SetFrameWidth(4);
  panel->SetVertPolicy(spMinimum);
  // Adding the panel may already have made the form recheck its focus, so the test compares with
  // the number before the call.
  const int before = form->Refocuses;
  panel->ShowingChanged();
  EXPECT_EQ(form->Refocuses, before + 1);
  // The frame of 4 on top and bottom makes a preferred height of 8, while the stretched width
  // stays at 40.
  EXPECT_EQ(panel->Height(), 8);
  EXPECT_EQ(panel->Width(), 40);
  panel->SetVisible(false);
  // The policy goes back to stretch while the height of 40 is set, so the minimum policy cannot
  // reduce it there. It is then restored, and only ShowingChanged could still apply it.
  panel->SetVertPolicy(spStretch);
  panel->SetBounds(10, 10, 40, 40);
  panel->SetVertPolicy(spMinimum);
  panel->ShowingChanged();  // not showing: only the focus check
  EXPECT_EQ(panel->Height(), 40);
}

TEST_F(PanelTest, ThePropertiesParentObjectIsTheWindowParent) {
  auto* container = Add(nullptr, {0, 0, 150, 100});
  auto* panel = Add();
  panel->Properties()->SetParentObject(container);
  EXPECT_EQ(panel->Parent(), container);
  TKRLayout notAWindow;
  // A layout is an object but no window, so it is refused, and the parent that was set before has
  // to remain in place.
  EXPECT_THROW(panel->Properties()->SetParentObject(&notAWindow), plat::Exception);
  EXPECT_EQ(panel->Parent(), container);
  panel->Properties()->SetParentObject(container);  // no link to the local layout stays
}

// --- Layout links ---

TEST_F(PanelTest, LayoutCallsWithoutALayoutRaise) {
  auto* panel = Add();
  // Runs the call and compares the message text, so an exception raised for another reason does
  // not pass. A call that returns normally is reported as well.
  auto expectError = [](const std::function<void()>& call, const std::string& text) {
    try {
      call();
      ADD_FAILURE() << "no error, expected " << text;
    } catch (const plat::Exception& e) {
      EXPECT_EQ(std::string(e.what()), text);
    }
  };
  expectError([&] { panel->LayoutIndex(); }, "Не в лайауте!");
  expectError([&] { panel->SetLayoutIndex(0); }, "Не в лайауте!");
  expectError([&] { panel->SetLayoutHint({1, 2}); }, "Layout не назначен");
  expectError([&] { panel->SetLayoutWidth(1); }, "Layout не назначен");
  expectError([&] { panel->SetLayoutHeight(1); }, "Layout не назначен");
  // Reading the hint without a layout gives zeros, unlike the setters above, which raise.
  EXPECT_EQ(panel->GetLayoutHint(), (plat::TSize{0, 0}));
  auto* first = new TKRLayout();
  panel->SetOwnLayout(first);
  panel->SetOwnLayout(first);  // the same one again is no change
  auto* second = new TKRLayout();
  // A panel hosts one layout at a time. The refused one is not taken over, so the test deletes it
  // itself.
  expectError([&] { panel->SetOwnLayout(second); }, "Layout компоненту уже назначен");
  delete second;
  // Detaching with nullptr hands the layout back without freeing it, which is why the delete that
  // follows belongs to the test.
  panel->SetOwnLayout(nullptr);
  delete first;
  bool freed = false;
  panel->SetOwnLayout(new TMarkedLayout(&freed));
  delete panel;
  EXPECT_TRUE(freed) << "the hosted layout goes with the control";
}

TEST_F(PanelTest, AControlJoinsAndLeavesALayout) {
  auto* container = Add(nullptr, {0, 0, 150, 100});
  // CreateFor also makes the new layout the container's own, so it goes with the container and is
  // not deleted here.
  TKRLayout* layout = TKRLayout::CreateFor(container, false, loHorizontal);
  EXPECT_EQ(container->OwnLayout(), layout);
  auto* a = Add<TProbePanel>(container, {0, 0, 30, 20});
  auto* b = Add<TProbePanel>(container, {0, 0, 30, 20});
  a->SetLayout(layout);
  b->SetLayout(layout);
  EXPECT_EQ(a->Layout(), layout);
  EXPECT_GE(a->LayoutChanges, 1);
  EXPECT_EQ(a->LayoutIndex(), 0);
  EXPECT_EQ(b->LayoutIndex(), 1);
  // Moves b ahead of a; the index is a position in the layout's order and not a fixed number given
  // on joining.
  b->SetLayoutIndex(0);
  EXPECT_EQ(b->LayoutIndex(), 0);
  b->SetLayoutHint({7, 8});
  EXPECT_EQ(b->GetLayoutHint(), (plat::TSize{7, 8}));
  b->SetLayoutWidth(9);
  b->SetLayoutHeight(10);
  EXPECT_EQ(b->GetLayoutHint(), (plat::TSize{9, 10}));
  EXPECT_EQ(b->GetLayoutWidth(), 9);
  const int changes = a->LayoutChanges;
  a->SetLayout(nullptr);
  EXPECT_EQ(a->Layout(), nullptr);
  EXPECT_EQ(layout->IndexOf(a), -1);
  EXPECT_GT(a->LayoutChanges, changes);
  // The control has already left, so deleting it must not take out a second item: b remains as the
  // only one.
  delete a;
  EXPECT_EQ(layout->ItemCount(), 1);
}

TEST_F(PanelTest, ClientAlignmentJoinsTheParentPanelsLayoutOrFillsAnotherParent) {
  auto* container = Add(nullptr, {0, 0, 150, 100});
  auto* child = Add(container);
  // The container has no layout yet, so one is made for it on demand, vertical and with no margin
  // or spacing, so that the child can cover the whole content.
  child->SetAlignClient(true);
  ASSERT_NE(container->OwnLayout(), nullptr);
  EXPECT_EQ(child->Layout(), container->OwnLayout());
  EXPECT_EQ(container->OwnLayout()->Margin(), 0);
  EXPECT_EQ(container->OwnLayout()->Spacing(), 0);
  EXPECT_EQ(container->OwnLayout()->Orientation(), loVertical);
  child->SetAlignClient(false);
  EXPECT_EQ(child->Layout(), nullptr);
  child->SetAlignClient(true);
  // Moved to another panel, it fills that one instead.
  auto* other = Add(nullptr, {0, 0, 100, 80});
  // The request to fill outlasts the change of parent: the child leaves the old panel's layout and
  // joins one in the new panel, which is again made on demand. Going back finds the container's
  // layout still there.
  child->SetParent(other);
  ASSERT_NE(other->OwnLayout(), nullptr);
  EXPECT_EQ(child->Layout(), other->OwnLayout());
  EXPECT_EQ(container->OwnLayout()->IndexOf(child), -1);
  child->SetParent(container);
  EXPECT_EQ(child->Layout(), container->OwnLayout());
  EXPECT_EQ(other->OwnLayout()->IndexOf(child), -1);
  delete container;  // frees its layout first, which lets go of the child

  // A plain window cannot host a layout, so filling it falls back on the window layer's client
  // alignment.
  auto window = std::make_unique<plat::TWinControl>();
  window->SetBounds(0, 0, 80, 60);
  auto* filler = new TKRCustomPanel();
  filler->SetAlignClient(true);  // no parent yet: applied when it gets one
  EXPECT_EQ(filler->Align(), plat::TAlign::alNone);
  filler->SetParent(window.get());
  EXPECT_EQ(filler->Align(), plat::TAlign::alClient);
  filler->SetAlignClient(false);
  EXPECT_EQ(filler->Align(), plat::TAlign::alNone);
}

// --- Visibility ---

TEST_F(PanelTest, LayoutVisibilityMarksShowingAndHiding) {
  auto* panel = Add<TProbePanel>();
  // The records made while the panel was created are dropped, so that the first entry belongs to
  // the calls below.
  panel->StateChanges.clear();
  panel->States.clear();
  panel->SetLayoutVisible(true);
  EXPECT_TRUE(panel->StateChanges.empty()) << "nothing when unchanged";
  panel->SetLayoutVisible(false);
  EXPECT_FALSE(panel->Visible());
  EXPECT_FALSE(panel->Properties()->IsVisible());
  ASSERT_FALSE(panel->States.empty());
  // The first recorded state shows the mark was set before the window layer acted. Showing follows
  // the same pattern, and at the end neither mark may remain.
  EXPECT_TRUE(panel->States.front() & psHiding) << "psHiding while the window layer hides it";
  panel->States.clear();
  panel->SetLayoutVisible(true);
  EXPECT_TRUE(panel->Visible());
  ASSERT_FALSE(panel->States.empty());
  EXPECT_TRUE(panel->States.front() & psShowing) << "counted as shown before it appears";
  EXPECT_FALSE(panel->State() & (psShowing | psHiding));
}

TEST_F(PanelTest, AFocusedControlThatIsHiddenPassesTheFocusToItsParent) {
  auto* parent = Add(nullptr, {0, 0, 150, 100});
  // The parent has to accept the focus itself, or hiding the child would have nowhere to pass it.
  parent->SetOptions(poFocusable);
  auto* child = Add(parent);
  child->SetOptions(poFocusable);
  child->SetFocus();
  ASSERT_EQ(plat::GetFocus(), child);
  child->SetLayoutVisible(false);
  EXPECT_EQ(plat::GetFocus(), parent);
}

// --- Radio group of child buttons ---

TEST_F(PanelTest, RadioGroupOfChildButtons) {
  auto* container = Add<TProbePanel>(nullptr, {0, 0, 150, 100});
  // Sits before the buttons on purpose: indexes count the radio buttons only, so b1 is 0 and b2 is
  // 1 although they are the second and third child.
  Add(container);  // not a button
  auto* b1 = Add<TTestButton>(container);
  auto* b2 = Add<TTestButton>(container);
  EXPECT_EQ(container->DownButtonIndex(), -1);
  EXPECT_EQ(container->DownButton(), nullptr);
  container->SetDownButtonIndex(1);
  EXPECT_TRUE(b2->Down);
  EXPECT_EQ(container->DownButton(), b2);
  EXPECT_EQ(container->DownButtonIndex(), 1);
  EXPECT_EQ(container->DownButtonChanges, 1);
  // With two buttons the valid indexes are 0 and 1. Setting 2 or -1 is ignored: the button stays
  // down and no change is announced.
  container->SetDownButtonIndex(2);  // past the last button
  container->SetDownButtonIndex(-1);
  EXPECT_EQ(container->DownButton(), b2);
  EXPECT_EQ(container->DownButtonChanges, 1);
  int events = 0;
  container->OnDownButtonChange = [&](TObject*) { ++events; };
  // Pressing one button releases the other, yet the pair of changes is announced once; choosing
  // the same button again announces nothing.
  container->SetDownButton(b1);
  EXPECT_TRUE(b1->Down);
  EXPECT_FALSE(b2->Down);
  EXPECT_EQ(events, 1);
  container->SetDownButton(b1);
  EXPECT_EQ(events, 1);
}

// --- Design mode, children, data ---

TEST_F(PanelTest, DesignModeIsBroadcastInRegistryOrderOnlyWhenItChanges) {
  auto* a = Add<TProbePanel>();
  auto* b = Add<TProbePanel>();
  EXPECT_FALSE(DesignMode());
  SetDesignMode(true);
  SetDesignMode(true);
  EXPECT_TRUE(DesignMode());
  EXPECT_EQ(a->DesignModeChanges, 1);
  EXPECT_EQ(b->DesignModeChanges, 1);
  // The panels stand in the registry in the order they were made, so a comes before b.
  auto ia = std::find(PanelRegistry().begin(), PanelRegistry().end(), a);
  auto ib = std::find(PanelRegistry().begin(), PanelRegistry().end(), b);
  EXPECT_LT(ia, ib);
  SetDesignMode(false);
  EXPECT_EQ(a->DesignModeChanges, 2);
}

TEST_F(PanelTest, FreeChildrenFreesLastFirstAndTheDataObjectIsReplaced) {
  auto* container = Add(nullptr, {0, 0, 150, 100});
  std::vector<int> order;
  for (int i = 1; i <= 3; ++i) {
    auto* child = Add(container);
    // Each child is its own key and captures i by value, so it reports the number it was created
    // with.
    child->AddFreeNotification(child, [&order, i](TKRCustomPanel*) { order.push_back(i); });
  }
  container->FreeChildren();
  EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(container->ControlCount(), 0);

  bool firstFreed = false, secondFreed = false;
  container->SetDataObject(std::make_unique<TDataMark>(&firstFreed));
  // The new object pushes out the old one, which is freed at once; the container owns the current
  // one until it is destroyed.
  container->SetDataObject(std::make_unique<TDataMark>(&secondFreed));
  EXPECT_TRUE(firstFreed);
  EXPECT_FALSE(secondFreed);
  delete container;
  EXPECT_TRUE(secondFreed);
}

TEST_F(PanelTest, PostCharReachesTheControlsOwnWindow) {
  auto* panel = Add();
  std::string typed;
  panel->OnKeyPress = [&](TObject*, char& c) { typed += c; };
  panel->PostChar('x');
  panel->PostChar('y');
  // The characters are posted and not sent, so nothing arrives before the messages are pumped.
  // They then come in the order of posting.
  EXPECT_TRUE(typed.empty());
  App().ProcessMessages();
  EXPECT_EQ(typed, "xy");
}

// --- Free functions ---

TEST_F(PanelTest, ParentFormsFocusableParentsAndShowingChains) {
  auto* form = Add<TTestForm>(nullptr, {0, 0, 150, 100});
  form->SetOptions(poFocusable);
  auto* child = Add(form);
  // The search starts at the control itself, so a form finds itself. Without a form above, and for
  // a null start, the answer is null.
  EXPECT_EQ(FindParentFormPanel(child), form);
  EXPECT_EQ(FindParentForm(child), form->AsForm());
  EXPECT_EQ(FindParentFormPanel(form), form);
  EXPECT_EQ(FindParentForm(Host.get()), nullptr);
  EXPECT_EQ(FindParentForm(nullptr), nullptr);

  child->SetVisible(false);
  // A hidden child still finds its focusable parent, as is needed when the focus has to leave a
  // control that has just been hidden.
  EXPECT_EQ(FindFocusableParent(child), form);
  EXPECT_FALSE(IsShowingChain(child));
  child->SetVisible(true);
  EXPECT_TRUE(IsShowingChain(child));
  // The child's own flag is still set here; one hidden ancestor is enough to break the chain.
  form->SetVisible(false);
  EXPECT_FALSE(IsShowingChain(child));
  EXPECT_EQ(FindFocusableParent(nullptr), nullptr);
}

TEST_F(PanelTest, TargetScreenPointsOfPanelsWindowsAndItems) {
  auto* window = new plat::TWinControl();
  window->SetParent(Host.get());
  window->SetBounds(20, 30, 41, 21);
  // The window's centre, with halves rounded down: 20 + 41 / 2 = 40 and 30 + 21 / 2 = 40.
  EXPECT_EQ(GetTargetScreenPoint(window), (plat::TPoint{40, 40}));

  class TItem : public TKRObject {
   public:
    // For such an item the point is passed on unchanged, so it has to be in screen coordinates
    // already.
    plat::TPoint GetTargetPoint() const override { return {7, 8}; }
  } item;
  EXPECT_EQ(GetTargetScreenPoint(&item), (plat::TPoint{7, 8}));

  // A layout is neither a window nor an item with a target point, so the function raises instead
  // of returning a made-up position.
  TKRLayout layout;
  try {
    GetTargetScreenPoint(&layout);
    FAIL() << "no error";
  } catch (const plat::Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Неизвестный компонент target");
  }
}

TEST_F(PanelTest, ChildWindowAtAScreenPoint) {
  auto* panel = Add(nullptr, {10, 10, 50, 50});
  auto* inner = Add(panel, {5, 5, 15, 15});
  // The innermost window wins: inner covers 15 to 25 on the screen, so (20, 20) is its own, while
  // (12, 12) falls in the panel beside it. A point over no child gives the host, and one outside
  // every window gives null.
  EXPECT_EQ(ChildWindowAtScreenPoint({20, 20}), inner);
  EXPECT_EQ(ChildWindowAtScreenPoint({12, 12}), panel);
  EXPECT_EQ(ChildWindowAtScreenPoint({100, 100}), Host.get());
  EXPECT_EQ(ChildWindowAtScreenPoint({500, 500}), nullptr);
}

}  // namespace
}  // namespace kr::test::panel_model
