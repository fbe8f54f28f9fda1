// Push buttons on the headless back end: presses by mouse and keys, sticky buttons and radio
// groups, auto-repeat on the manual clock and how a press ends, the flat look, the pressed and
// hot looks of the image and text, modal results handed to the form, the drop answer and the
// action links of buttons and image panels.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/gui/input.h"
#include "platform/gui/keys.h"
#include "ui/actions/kr_action.h"
#include "ui/controls/button.h"
#include "ui/controls/panel_fixture.h"

namespace kr::test::panel_model {
namespace {

using plat::TPoint;
using plat::TRect;

// A panel that stands for a form: it takes the modal results of its buttons.
class TFormPanel : public TKRCustomPanel {
 public:
  using TKRCustomPanel::TKRCustomPanel;
  TKRCustomForm* AsForm() override { return reinterpret_cast<TKRCustomForm*>(this); }
  // Keeps each result in the order handed over, so a button that passed on a 0 would show up as an
  // extra entry.
  void FormSetModalResult(std::int32_t result) override { Results.push_back(result); }
  std::vector<std::int32_t> Results;
};

// Fixture for the button tests. The input helpers send an event to the back end and then drain the
// message queue through Run, so the checks after a helper see the event fully handled. Calls made
// on Backend directly need their own Run before anything is checked.
class ButtonTest : public PanelTest {
 protected:
  void Run() { App().ProcessMessages(); }

  // A button at (10, 10, 60, 40) on the parent (the host when none), recording its clicks (with
  // the clock's time) and its OnChange calls.
  TKRButton* AddButton(plat::TWinControl* parent = nullptr, TRect bounds = {10, 10, 60, 40}) {
    auto* button = Add<TKRButton>(parent, bounds);
    // Every button made here reports to the same vectors, so a test with several buttons tells
    // them apart by the sender, and a test that loops over cases must clear the vectors itself.
    button->Properties()->OnItemClick = [this](TObject*, const TKRClickRec& click) {
      Clicks.push_back(click);
      ClickTimes.push_back(Clock->NowMs() - Start);
    };
    button->OnChange = [this](TObject* sender) { Changes.push_back(sender); };
    return button;
  }
  // Lets the clock run in steps of 10 ms, handling the messages of each step.
  void Hold(std::int64_t ms) {
    // Small steps matter because a handler stamps its click with the clock's current time: after a
    // single jump of 1000 ms every repeated click would carry the final time. A span that is no
    // multiple of 10 is rounded up, so 25 would run 30 ms.
    for (std::int64_t t = 0; t < ms; t += 10) {
      Clock->Advance(10);
      Run();
    }
  }
  void Focus(plat::TWinControl* control) {
    // The queue is drained here so that the focus change is complete before a test sends its first
    // key.
    control->SetFocus();
    Run();
  }
  void MouseDown(TPoint p) {
    Backend->MouseDown(p);
    Run();
  }
  void MouseUp(TPoint p) {
    Backend->MouseUp(p);
    Run();
  }
  // A full press and release. The clock moves only after the click was handled, so the time
  // recorded for it does not include the extra second.
  void Click(TPoint p) {
    Backend->Click(p);
    Run();
    Clock->Advance(1000);  // the next click is no double click
  }
  // Calling this repeatedly without KeyUp plays the keyboard's own repeat of a held key.
  void KeyDown(std::uint16_t key) {
    Backend->KeyDown(key);
    Run();
  }
  void KeyUp(std::uint16_t key) {
    Backend->KeyUp(key);
    Run();
  }

  std::vector<TKRClickRec> Clicks;
  std::vector<std::int64_t> ClickTimes;  // since Start
  // The sender of each OnChange in order of arrival, which lets a test check both who changed and
  // who was first.
  std::vector<TObject*> Changes;
  // Stays 0 unless a test sets it, in which case ClickTimes holds plain clock readings.
  std::int64_t Start = 0;
};

// Inside the default button, whose screen area is x 10 to 60 and y 10 to 40.
const TPoint kInside{30, 25};
// Right of and below every button that these tests place.
const TPoint kOutside{150, 120};

// --- Presses ---

TEST_F(ButtonTest, NonStickyButtonIsDownWhileHeldAndClicksOnReleaseInside) {
  TKRButton* button = AddButton();
  MouseDown(kInside);
  EXPECT_TRUE(button->Down());
  // The pressed look is one bit among several (the hot bit may be set as well), so it is masked
  // and not compared.
  EXPECT_TRUE(button->DrawState() & dsPressed);
  EXPECT_TRUE(Clicks.empty());
  MouseUp(kInside);
  EXPECT_FALSE(button->Down());
  EXPECT_FALSE(button->DrawState() & dsPressed);
  ASSERT_EQ(Clicks.size(), 1u);
  EXPECT_EQ(Clicks[0].Sender, button);
  // The click carries client coordinates: the screen point (30, 25) less the button's corner (10,
  // 10) gives (20, 15).
  EXPECT_EQ(Clicks[0].Client, (TPoint{20, 15}));
}

TEST_F(ButtonTest, PressedLookFollowsTheMouseWhileHeldAndAReleaseOutsideDoesNotClick) {
  struct TCase {
    // When true, the pressed look goes while the mouse is outside; when false, it stays until the
    // press ends.
    bool TrackPress;
    bool PressedOutside;  // the pressed bit while the mouse is outside
  };
  for (const TCase& c : {TCase{true, false}, TCase{false, true}}) {
    SCOPED_TRACE(c.TrackPress);
    Clicks.clear();
    TKRButton* button = AddButton();
    button->TrackPress = c.TrackPress;
    MouseDown(kInside);
    Backend->MouseMove(kOutside);
    Run();
    // Being down and looking pressed are separate: the button stays down outside in both cases,
    // and only the draw bit depends on TrackPress.
    EXPECT_TRUE(button->Down());
    EXPECT_EQ((button->DrawState() & dsPressed) != 0, c.PressedOutside);
    Backend->MouseMove(kInside);
    Run();
    EXPECT_TRUE(button->DrawState() & dsPressed);
    // Not drained on its own; MouseUp's Run handles the move and the release together, in that
    // order.
    Backend->MouseMove(kOutside);
    MouseUp(kOutside);
    EXPECT_TRUE(Clicks.empty());
    EXPECT_FALSE(button->Down());
    EXPECT_FALSE(button->DrawState() & dsPressed);
    // The next case puts its button at the same place, so this one must not remain there to take
    // the mouse.
    delete button;
  }
}

TEST_F(ButtonTest, StickyButtonPressedTwiceIsUpAgainAfterTwoChanges) {
  TKRButton* button = AddButton();
  button->Sticky = true;
  Click(kInside);
  EXPECT_TRUE(button->Down());
  EXPECT_TRUE(button->IsChecked());
  EXPECT_TRUE(button->DrawState() & dsPressed);
  Click(kInside);
  EXPECT_FALSE(button->Down());
  EXPECT_FALSE(button->IsChecked());
  EXPECT_FALSE(button->DrawState() & dsPressed);
  // One change for each toggle. The clicks are counted apart, because a press that raises the
  // button is a click too.
  EXPECT_EQ(Changes.size(), 2u);
  EXPECT_EQ(Clicks.size(), 2u);
}

TEST_F(ButtonTest, SetDownAnnouncesOnlyAChange) {
  TKRButton* button = AddButton();
  button->SetDown(true);
  // The state is already down, so this call must not reach OnChange.
  button->SetDown(true);
  EXPECT_EQ(Changes.size(), 1u);
  EXPECT_TRUE(button->DrawState() & dsPressed);
  button->SetDown(false);
  EXPECT_EQ(Changes.size(), 2u);
  EXPECT_FALSE(button->DrawState() & dsPressed);
}

TEST_F(ButtonTest, ReadOnlyButtonIsNotPressedAndShowsTheArrow) {
  TKRButton* button = AddButton();
  EXPECT_EQ(button->KRCursor().Name(), "hand");
  // The options are a bit set: the flag is added here and masked out below, which leaves the other
  // options as they were.
  button->SetOptions(button->Options() | poReadOnly);
  EXPECT_EQ(button->KRCursor().Name(), "arrow");
  MouseDown(kInside);
  EXPECT_FALSE(button->Down());
  EXPECT_TRUE(Changes.empty());
  // Finishes the press while the button is still read-only, so that no half-done press is left
  // when the flag is removed.
  MouseUp(kInside);
  button->SetOptions(button->Options() & ~poReadOnly);
  EXPECT_EQ(button->KRCursor().Name(), "hand");
}

// --- Radio groups ---

TEST_F(ButtonTest, ButtonsOfARadioGroupAreStickyAndOnlyAnotherPressRaisesTheDownOne) {
  auto* group = Add<TProbePanel>(nullptr, {0, 0, 200, 60});
  // Set before the buttons are added. The test never sets Sticky itself, so the checks below show
  // that the buttons got it from the group.
  group->SetOptions(group->Options() | poRadioButtons);
  TKRButton* first = AddButton(group, {0, 0, 50, 30});
  TKRButton* second = AddButton(group, {60, 0, 110, 30});
  EXPECT_TRUE(first->Sticky);
  EXPECT_TRUE(second->Sticky);

  Click({20, 15});
  EXPECT_EQ(group->DownButton(), first);
  EXPECT_EQ(group->DownButtonChanges, 1);
  Click({80, 15});
  EXPECT_EQ(group->DownButton(), second);
  EXPECT_FALSE(first->Down());
  // The group counts a switch once, although two buttons changed their state in it.
  EXPECT_EQ(group->DownButtonChanges, 2);
  // The first click lowers first. The second click raises first before it lowers second, so the
  // button going up announces itself ahead of the one going down.
  EXPECT_EQ(Changes, (std::vector<TObject*>{first, first, second}));

  // Pressing the down button again changes nothing and announces nothing; the click still
  // comes.
  Changes.clear();
  Click({80, 15});
  EXPECT_TRUE(second->Down());
  EXPECT_TRUE(second->DrawState() & dsPressed);
  EXPECT_EQ(group->DownButtonChanges, 2);
  EXPECT_TRUE(Changes.empty());
  // Clicks was not cleared with Changes, so this is the total of all three presses.
  EXPECT_EQ(Clicks.size(), 3u);
}

// --- Auto-repeat ---

TEST_F(ButtonTest, HeldAutoRepeatButtonRepeatsAfter250MsThenEveryRepeatInterval) {
  struct TCase {
    std::uint32_t Interval;
    bool BySpace;
  };
  for (const TCase& c : {TCase{50, false}, TCase{100, false}, TCase{50, true}}) {
    SCOPED_TRACE(testing::Message() << c.Interval << (c.BySpace ? " Space" : " mouse"));
    Clicks.clear();
    ClickTimes.clear();
    TKRButton* button = AddButton();
    button->AutoRepeat = true;
    button->RepeatInterval = c.Interval;
    // Space goes to the focused control; the mouse cases take the same step so that all cases
    // start alike.
    Focus(button);
    // Taken after the focus change and right before the press, so the recorded times count from
    // the press.
    Start = Clock->NowMs();
    if (c.BySpace) {
      KeyDown(plat::VK_SPACE);
    } else {
      MouseDown(kInside);
    }
    ASSERT_NE(button->RepeatTimer(), nullptr);
    if (c.BySpace) {
      // The keyboard repeats the held key; the button's own repeating goes on undisturbed.
      for (int step = 0; step < 10; ++step) {
        // Ten rounds of 100 ms hold the key for the same 1000 ms as the mouse cases.
        Hold(100);
        KeyDown(plat::VK_SPACE);
      }
    } else {
      Hold(1000);
    }
    if (c.BySpace) {
      KeyUp(plat::VK_SPACE);
    } else {
      MouseUp(kInside);
    }
    std::vector<std::int64_t> expected;
    // An interval of 50 gives 250, 300 and so on to 1000, which is 16 repeats. An interval of 100
    // gives 250, 350 and so on to 950, which is 8.
    for (std::int64_t t = 250; t <= 1000; t += c.Interval) expected.push_back(t);
    // With an interval of 50 the value 1000 stands twice in the list, once for the last repeat and
    // once for the release.
    expected.push_back(1000);  // the click of the release
    EXPECT_EQ(ClickTimes, expected);
    EXPECT_EQ(button->RepeatTimer(), nullptr);
    EXPECT_FALSE(button->Down());
    // Time for several more repeats, had the timer outlived the release.
    Hold(500);
    EXPECT_EQ(ClickTimes.size(), expected.size());
    delete button;
  }
}

// However a press ends, the repeating stops and a button that is not sticky goes up.
TEST_F(ButtonTest, RepeatingEndsWithThePressWhicheverWayItEnds) {
  // CaptureTaken and FocusLeaves strike between two repeats, while the third strikes inside the
  // click handler that the repeat itself is running.
  enum class TEnd { CaptureTaken, FocusLeaves, CaptureTakenByTheRepeatedClick };
  struct TCase {
    TEnd End;
    bool BySpace;
  };
  const TCase cases[] = {{TEnd::CaptureTaken, false},
                         {TEnd::FocusLeaves, true},
                         {TEnd::CaptureTakenByTheRepeatedClick, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.End));
    Clicks.clear();
    Changes.clear();
    TKRButton* button = AddButton();
    auto* other = Add<TKRButton>(nullptr, {100, 100, 140, 130});
    button->AutoRepeat = true;
    if (c.End == TEnd::CaptureTakenByTheRepeatedClick) {
      // The second repeated click opens something that takes the mouse (a dialog would).
      auto record = button->Properties()->OnItemClick;
      // The earlier handler is copied into the lambda because the local variable ends with this
      // block, long before the clicks arrive in Hold. It runs first, so the size checked below
      // already counts the current click.
      button->Properties()->OnItemClick = [&, record](TObject* sender, const TKRClickRec& click) {
        record(sender, click);
        if (Clicks.size() == 2) other->SetMouseCapture(true);
      };
    }
    Focus(button);
    if (c.BySpace) {
      KeyDown(plat::VK_SPACE);
    } else {
      MouseDown(kInside);
    }
    Hold(300);
    // In the third case the capture has already changed hands by now, during the click at 300.
    EXPECT_EQ(Clicks.size(), 2u);  // at 250 and 300
    if (c.End == TEnd::CaptureTaken) other->SetMouseCapture(true);
    if (c.End == TEnd::FocusLeaves) other->SetFocus();
    Run();
    EXPECT_EQ(button->RepeatTimer(), nullptr);
    EXPECT_FALSE(button->Down());
    EXPECT_FALSE(button->DrawState() & dsPressed);
    ASSERT_FALSE(Changes.empty());
    Hold(500);
    EXPECT_EQ(Clicks.size(), 2u);
    // The release that comes elsewhere later clicks nothing here.
    if (c.BySpace) KeyUp(plat::VK_SPACE);
    EXPECT_EQ(Clicks.size(), 2u);
    // The capture is given back before its holder is deleted, so the next case starts without one.
    other->SetMouseCapture(false);
    delete other;
    delete button;
  }
}

TEST_F(ButtonTest, RepeatedClickThatFailsIsNotRepeated) {
  std::vector<std::string> errors;
  // Collects what the application catches while handling messages, so the exception does not end
  // the test.
  App().OnException = [&](const std::exception& error) { errors.push_back(error.what()); };
  TKRButton* button = AddButton();
  button->AutoRepeat = true;
  button->OnClick = [](TObject*) { throw std::runtime_error("сбой"); };
  MouseDown(kInside);
  Hold(1000);
  // Without the stop, the held second would bring 250, 300 and further repeats, each with an error
  // of its own.
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(button->RepeatTimer(), nullptr);
  EXPECT_TRUE(button->Down());  // held until the release
  // Only the raising of the button is checked after this; the errors are not counted again.
  MouseUp(kInside);
  EXPECT_FALSE(button->Down());
}

TEST_F(ButtonTest, CaptureLossRaisesOnlyAButtonThatIsNotSticky) {
  TKRButton* plain = AddButton();
  TKRButton* sticky = AddButton(nullptr, {70, 10, 120, 40});
  sticky->Sticky = true;
  for (TKRButton* button : {plain, sticky}) {
    button->SetDown(true);
    // The message is sent straight to the button, without a real press, so that only its own
    // answer to the loss is tested.
    button->Perform(plat::WM_CAPTURECHANGED, 0, 0);
  }
  EXPECT_FALSE(plain->Down());
  EXPECT_TRUE(sticky->Down());
}

// --- Keys ---

TEST_F(ButtonTest, SpaceClicksOnReleaseAndEnterOnPress) {
  TKRButton* button = AddButton();
  Focus(button);
  KeyDown(plat::VK_SPACE);
  EXPECT_TRUE(button->Down());
  EXPECT_TRUE(Clicks.empty());
  KeyUp(plat::VK_SPACE);
  EXPECT_FALSE(button->Down());
  ASSERT_EQ(Clicks.size(), 1u);
  EXPECT_EQ(Clicks[0].Button, plat::TMouseButton::mbLeft);
  // A click by key has no mouse position; it reports the left button and the client point (0, 0).
  EXPECT_EQ(Clicks[0].Client, (TPoint{0, 0}));

  KeyDown(plat::VK_RETURN);
  EXPECT_EQ(Clicks.size(), 2u);
  KeyUp(plat::VK_RETURN);
  EXPECT_EQ(Clicks.size(), 2u);
  EXPECT_FALSE(button->Down());
}

TEST_F(ButtonTest, KeysDoNothingOnADisabledButtonOrWithoutTheirPress) {
  TKRButton* button = AddButton();
  Focus(button);
  // A Space release whose press went elsewhere (the focus came here meanwhile).
  KeyUp(plat::VK_SPACE);
  EXPECT_TRUE(Clicks.empty());

  button->SetEnabled(false);
  for (std::uint16_t key : {plat::VK_SPACE, plat::VK_RETURN}) {
    KeyDown(key);
    KeyUp(key);
  }
  EXPECT_TRUE(Clicks.empty());
  EXPECT_FALSE(button->Down());
}

// A held key comes again and again as a key-down (the keyboard's own repeat).
TEST_F(ButtonTest, StickyButtonTogglesOncePerSpacePressHoweverLongItIsHeld) {
  TKRButton* button = AddButton();
  button->Sticky = true;
  Focus(button);
  // The first key-down is the press and the other two are repeats, which must not toggle again:
  // three toggles would end down as well, but with more entries in Changes.
  for (int i = 0; i < 3; ++i) KeyDown(plat::VK_SPACE);
  KeyUp(plat::VK_SPACE);
  EXPECT_TRUE(button->Down());
  for (int i = 0; i < 3; ++i) KeyDown(plat::VK_SPACE);
  KeyUp(plat::VK_SPACE);
  EXPECT_FALSE(button->Down());
  EXPECT_EQ(Clicks.size(), 2u);
  EXPECT_EQ(Changes.size(), 2u);
}

// --- Looks ---

TEST_F(ButtonTest, FlatButtonLooksLikeAButtonOnlyUnderTheMouse) {
  TKRButton* button = AddButton();
  // The skin kind of the tool that painted the button's frame last.
  auto paintedKind = [&] {
    // Clearing the record and forcing a repaint makes sure the answer comes from this paint and
    // not from an earlier one.
    ToolCalls().clear();
    button->Invalidate();
    Run();
    // Stays -1 when no frame covering the whole client area was painted, which matches none of the
    // expected kinds.
    int kind = -1;
    for (const TToolCall& call : ToolCalls()) {
      if (call.What == "frame" && call.Rect == button->GetClientRect()) kind = call.Kind;
    }
    return kind;
  };
  EXPECT_EQ(paintedKind(), 2);
  // A wide frame makes the content smaller than the client area, so the check after SetFlat can
  // show that the flat look gives that space back.
  button->SetFrameWidth(3);
  const TRect framed = button->GetContentRect();
  button->SetFlat(true);
  EXPECT_EQ(paintedKind(), 0);
  EXPECT_EQ(button->GetContentRect(), button->GetClientRect());
  EXPECT_NE(framed, button->GetClientRect());

  Backend->MouseMove(kInside);
  Run();
  EXPECT_EQ(paintedKind(), 2);
  Backend->MouseMove(kOutside);
  Run();
  EXPECT_EQ(paintedKind(), 0);
  button->SetFlat(false);
  EXPECT_EQ(paintedKind(), 2);
}

TEST_F(ButtonTest, PressedAndHotStatesShowInTheImageAndTextStyles) {
  TKRButton* button = AddButton();
  // These base styles belong to the owner of the button and must survive every change of the draw
  // state.
  button->Image().SetStyle(isStretch);
  button->Text().SetTextStyle(tsWordWrap);
  struct TCase {
    TDrawState State;
    TKRImageStyle Image;
    TTextStyle Text;
  };
  const TCase cases[] = {
      {dsPressed, isStretch | isPressed, tsWordWrap | tsActive},
      {dsHot, isStretch | isHighlight, tsWordWrap},
      {dsPressed | dsHot, isStretch | isPressed | isHighlight, tsWordWrap | tsActive},
      {0, isStretch, tsWordWrap},
  };
  // The cases run on one button in order, so each also proves that the bits of the state before it
  // were removed; the last one clears them all.
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.State));
    button->SetDrawState(c.State);
    EXPECT_EQ(button->Image().Style(), c.Image);
    EXPECT_EQ(button->Text().TextStyle(), c.Text);
  }
}

TEST_F(ButtonTest, StickyButtonKeepsTheHotLookWhileDownAndDropsItWhenUpAwayFromTheMouse) {
  TKRButton* button = AddButton();
  button->Sticky = true;
  Click(kInside);
  EXPECT_TRUE(button->DrawState() & dsHot);
  // The mouse leaves, but the button is still down and therefore keeps the hot bit.
  Backend->MouseMove(kOutside);
  Run();
  EXPECT_TRUE(button->DrawState() & dsHot);
  EXPECT_TRUE(button->Image().Style() & isHighlight);
  // Going up while the mouse is elsewhere is what finally clears the hot bit, since no further
  // mouse message comes to do it.
  button->SetDown(false);
  EXPECT_FALSE(button->DrawState() & dsHot);
  EXPECT_FALSE(button->Image().Style() & isHighlight);

  // Raised under the mouse it stays hot.
  Click(kInside);
  Click(kInside);
  EXPECT_FALSE(button->Down());
  EXPECT_TRUE(button->DrawState() & dsHot);
}

// --- Modal result ---

TEST_F(ButtonTest, ClickHandsTheModalResultToTheFormThatHoldsTheButton) {
  auto* form = Add<TFormPanel>(nullptr, {0, 0, 200, 100});
  // A panel in between, so the button must look beyond its direct parent to find the form.
  auto* inner = Add<TKRCustomPanel>(form, {0, 0, 200, 100});
  TKRButton* ok = AddButton(inner);
  AddButton(inner, {70, 10, 120, 40});  // modal result 0
  ok->ModalResult = 1;
  Click(kInside);
  Click({90, 25});
  // Two clicks but one result: the button with the result 0 hands nothing over.
  EXPECT_EQ(form->Results, (std::vector<std::int32_t>{1}));
  EXPECT_EQ(Clicks.size(), 2u);

  ok->SetEnabled(false);
  Click(kInside);
  EXPECT_EQ(form->Results.size(), 1u);
}

TEST_F(ButtonTest, ButtonInNoFormIgnoresItsModalResult) {
  TKRButton* button = AddButton();
  button->ModalResult = 2;
  Click(kInside);
  EXPECT_EQ(Clicks.size(), 1u);
}

// --- Drag and drop ---

TEST_F(ButtonTest, ButtonAcceptsADropOfAnythingWithoutAskingItsProperties) {
  TKRButton* button = AddButton();
  bool asked = false;
  // This handler would refuse the drop, so both the answer 1 and the untouched flag show that it
  // was passed over.
  button->Properties()->OnItemDragOver = [&](TObject*, TObject*, bool& accept, TPoint) {
    asked = true;
    accept = false;
  };
  EXPECT_EQ(button->Perform(WM_KR_DRAGOVER, 0, 0), 1);
  EXPECT_FALSE(asked);
}

// --- Actions ---

TEST_F(ButtonTest, ButtonFollowsItsAction) {
  TKRButton* button = AddButton();
  TKRAction action;
  int executed = 0;
  action.OnExecute = [&](TObject*) { ++executed; };
  action.SetCaption("Сохранить");
  action.SetHint("Сохранить документ");
  // Linked after the caption and hint were set, so their present values must be copied at once;
  // the later SetCaption tests the passing on of changes.
  button->SetAction(&action);
  EXPECT_EQ(button->Text().Text(), "Сохранить");
  EXPECT_EQ(button->Hint(), "Сохранить документ");
  EXPECT_TRUE(button->ShowHint());
  EXPECT_FALSE(button->Sticky);

  Click(kInside);
  EXPECT_EQ(executed, 1);
  action.SetCaption("Записать");
  EXPECT_EQ(button->Text().Text(), "Записать");

  action.SetEnabled(false);
  EXPECT_FALSE(button->GetEnabled());
  Click(kInside);
  EXPECT_EQ(executed, 1);
  action.SetEnabled(true);
  EXPECT_TRUE(button->GetEnabled());
}

TEST_F(ButtonTest, CheckableActionMakesTheButtonStickyAndItsCheckedStateTheDownState) {
  struct TCase {
    bool AutoCheckAtLast;
  };
  for (const TCase& c : {TCase{true}, TCase{false}}) {
    SCOPED_TRACE(c.AutoCheckAtLast);
    TKRButton* button = AddButton();
    TKRAction action;
    button->SetAction(&action);
    action.SetAutoCheck(true);
    // The first case merely repeats the setting, while the second switches auto-check off again.
    action.SetAutoCheck(c.AutoCheckAtLast);
    EXPECT_TRUE(button->Sticky);  // switching auto-check off leaves the button sticky
    action.SetChecked(true);
    EXPECT_TRUE(button->Down());
    action.SetChecked(false);
    EXPECT_FALSE(button->Down());
    delete button;
  }
}

TEST_F(ButtonTest, LinkedButtonStartsDownForACheckedAction) {
  TKRAction action;
  // Checked before the link exists, so the button cannot learn it from a change and must read it
  // in SetAction.
  action.SetChecked(true);
  TKRButton* button = AddButton();
  button->SetAction(&action);
  EXPECT_TRUE(button->Down());
}

TEST_F(ButtonTest, ActionImageGoesAsACopyAndItsAddressToTheImageContainer) {
  TKRButton* button = AddButton();
  auto* panel = Add<TKRImagePanel>(nullptr, {70, 10, 120, 40});
  TKRAction action;
  button->SetAction(&action);
  panel->SetAction(&action);
  action.SetCaption("Открыть");
  EXPECT_EQ(panel->Text().Text(), "Открыть");

  auto image = std::make_unique<TKRImage>();
  // A recognisable width, by which the copies are matched to the original's content.
  image->Width = 17;
  // Kept for comparing addresses only, as the ownership moves to the action in SetImage.
  const TKRImage* original = image.get();
  action.SetImage(std::move(image));
  for (TKRCustomImagePanel* client : {static_cast<TKRCustomImagePanel*>(button),
                                      static_cast<TKRCustomImagePanel*>(panel)}) {
    ASSERT_NE(client->Image().Image(), nullptr);
    EXPECT_NE(client->Image().Image(), original);
    EXPECT_EQ(client->Image().Image()->Width, 17);
  }

  // The image is removed first, so that the address is tested without one set on the action.
  action.SetImage(nullptr);
  action.SetImageAddr("res>ok");
  EXPECT_EQ(panel->Image().ImageAddr(), "res>ok");
  EXPECT_EQ(button->Image().ImageAddr(), "res>ok");
}

}  // namespace
}  // namespace kr::test::panel_model
