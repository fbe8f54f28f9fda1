// The small controls on the headless back end: the data field's button slots, their places and
// the text area they leave, its own button and Enter; check boxes that may refuse a change and
// radio buttons of one parent; the group box's caption in both skin styles; the caption panel's
// client area, click and focus look.
#include "ui/extctrls/ext_ctrls.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gui/keys.h"
#include "ui/skins/skin_tools.h"
#include "ui_fixture.h"

namespace kr::test::ext_ctrls {
namespace {

using plat::TPoint;
using plat::TRect;
using plat::TSize;

// Gives the tests a shown 200 x 150 window with a white host panel in it, on which they build
// controls and drive them. Input reaches a control in two ways: through the back end at a screen
// point, which needs the message loop run before the result is checked, or by handing a click
// record straight to DoClick. Handlers mostly count or record into locals of the test, and the
// checks compare these with the control's state. Tests that walk a table of cases build a control
// for the case at hand and, where it would be in the way of the next one, delete it again.
class ExtCtrlsTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    Top = std::make_unique<plat::TWinControl>();
    Top->SetBounds(0, 0, 200, 150);
    Top->ShowOnScreen();
    Host = std::make_unique<TKRCustomPanel>();
    Host->SetParent(Top.get());
    Host->SetBounds(0, 0, 200, 150);
    Host->SetColor(0xFFFFFF);
  }
  // Host goes before Top because it is Top's child as well as held by its own pointer: a parent
  // frees its children, so the other order would leave Host pointing at a freed panel. The base
  // class comes last, since both windows still need what it set up.
  void TearDown() override {
    Host.reset();
    Top.reset();
    UiTest::TearDown();
  }
  void Run() { App().ProcessMessages(); }
  template <class T>
  T* Make(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) {
    // The caller gets a bare pointer. A control the test does not delete is left to Host, its
    // owner and parent, and goes in TearDown.
    auto* control = new T(Host.get());
    control->SetParent(Host.get());
    control->SetBounds(left, top, width, height);
    Run();
    return control;
  }
  // Sets the field's height so that its content rectangle (before the buttons) is that high.
  void WithContentHeight(TKRCustomData* field, std::int32_t height) {
    // The frame is what the height loses to the content. If a field 25 high had 19 of content, the
    // frame would be 6 and a wanted content of 21 would need a height of 27. The qualified call
    // reads the plain edit's rectangle, past the data field's version that takes the buttons off.
    const std::int32_t frame = field->Height() - field->TKREdit::GetContentRect().Height();
    field->SetBounds(field->Left(), field->Top(), field->Width(), height + frame);
    Run();
  }
  // The back end clicks at screen points, so the middle of the client area is converted: for a
  // control of 100 x 21 it is (50, 10) before the conversion.
  static TPoint Centre(plat::TControl* control) {
    const TRect r = control->ClientRect();
    return control->ClientToScreen({r.Width() / 2, r.Height() / 2});
  }
  // Builds a click for calling DoClick directly, so that the control's own decision is tested
  // without hit testing or held keys. Fields not set here keep their defaults.
  static TKRClickRec ClickOf(plat::TControl* sender, plat::TShiftState shift,
                             plat::TMouseButton button = plat::TMouseButton::mbLeft) {
    TKRClickRec click;
    click.Sender = sender;
    click.Button = button;
    click.Shift = shift;
    return click;
  }

  std::unique_ptr<plat::TWinControl> Top;
  std::unique_ptr<TKRCustomPanel> Host;
};

// --- Data field ---

TEST_F(ExtCtrlsTest, DataFieldButtonsTakeSquaresOfTheContentHeightFromTheTextArea) {
  struct Case {
    const char* Name;
    std::vector<bool> Left;   // one entry per slot: visible or hidden
    std::vector<bool> Right;
    std::vector<int> EmptyRight;  // right slots left empty
    // Counts only slots that hold a visible button; each stands for a square 21 pixels wide.
    int LeftSquares;
    int RightSquares;
  };
  const std::vector<Case> cases = {
      {"none", {}, {}, {}, 0, 0},
      {"two right", {}, {true, true}, {}, 0, 2},
      {"one left one right", {true}, {true}, {}, 1, 1},
      {"hidden buttons take no room", {false, true}, {true, false}, {}, 1, 1},
      {"empty slots take no room", {}, {true, true, true}, {0, 2}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* field = Make<TKRData>(0, 0, 100, 25);
    WithContentHeight(field, 21);
    // The reference for all the sums below. It comes from the base class, so buttons added later
    // do not change how it is worked out.
    const TRect plain = field->TKREdit::GetContentRect();
    // A button's side equals the content height, so every 21 below rests on this one.
    ASSERT_EQ(plain.Height(), 21);
    for (std::size_t i = 0; i < c.Left.size(); ++i) {
      field->AppendButton(dbsLeft)->SetVisible(c.Left[i]);
    }
    for (std::size_t i = 0; i < c.Right.size(); ++i) {
      field->AppendButton(dbsRight)->SetVisible(c.Right[i]);
    }
    // A button freed from outside leaves its slot empty.
    for (int slot : c.EmptyRight) delete field->GetRightButton(slot);
    // The field has to notice a button deleted behind its back: the slot stays in the list but
    // must no longer hold the old pointer.
    for (int slot : c.EmptyRight) EXPECT_EQ(field->GetRightButton(slot), nullptr);
    Run();
    const TRect text = field->GetContentRect();
    EXPECT_EQ(text.Left, plain.Left + 21 * c.LeftSquares);
    EXPECT_EQ(text.Right, plain.Right - 21 * c.RightSquares);
    // With one button on each side the text area starts 21 further right, ends 21 further left and
    // is 42 narrower.
    EXPECT_EQ(plain.Width() - text.Width(), 21 * (c.LeftSquares + c.RightSquares));
    // The visible buttons sit edge to edge from each outer edge inwards, in list order.
    std::int32_t x = plain.Left;
    for (int i = 0; i < field->LeftButtonCount(); ++i) {
      TKRButton* b = field->GetLeftButton(i);
      if (!b || !b->Visible()) continue;
      EXPECT_EQ(b->BoundsRect(), (TRect{x, plain.Top, x + 21, plain.Top + 21})) << "left " << i;
      x += 21;
    }
    // On the right the walk starts at the text's edge: slot 0 is next to the text and the last
    // visible slot touches the outer edge. With two buttons they start at plain.Right - 42 and
    // plain.Right - 21.
    x = text.Right;
    for (int i = 0; i < field->RightButtonCount(); ++i) {
      TKRButton* b = field->GetRightButton(i);
      if (!b || !b->Visible()) continue;
      EXPECT_EQ(b->BoundsRect(), (TRect{x, plain.Top, x + 21, plain.Top + 21})) << "right " << i;
      x += 21;
    }
    // Ending exactly at the outer edge shows that the squares leave neither a gap nor an overlap.
    EXPECT_EQ(x, plain.Right);
    delete field;
  }
}

TEST_F(ExtCtrlsTest, DataFieldSlotsGrowAreReplacedAndShrink) {
  auto* field = Make<TKRData>(0, 0, 150, 25);
  EXPECT_EQ(field->GetLeftButton(0), nullptr);  // no list yet
  EXPECT_EQ(field->GetRightButton(5), nullptr);

  // Asking for slot 2 of an empty list makes three slots, with 0 and 1 empty. Reading past the
  // end, as with slot 3 below, gives null and is no error.
  TKRButton* third = field->AddButton(dbsRight, 2);
  EXPECT_EQ(field->RightButtonCount(), 3);
  EXPECT_EQ(field->GetRightButton(0), nullptr);
  EXPECT_EQ(field->GetRightButton(2), third);
  EXPECT_EQ(field->GetRightButton(3), nullptr);
  // A button has its line only on the side facing the text: the left one for a button on the
  // right, the right one for a button on the left.
  EXPECT_EQ(third->Sides(), fsLeft);
  EXPECT_FALSE(third->HasOptions(poFocusable));
  EXPECT_TRUE(third->HasOptions(poNoMinSizeShare));
  EXPECT_EQ(field->AddButton(dbsLeft, 0)->Sides(), fsRight);

  // A button put into a taken slot frees the one there.
  bool freed = false;
  third->AddFreeNotification(this, [&](TKRCustomPanel*) { freed = true; });
  // From here on third points at a freed button; only the new pointer may be used.
  TKRButton* again = field->InsertButton(dbsRight, 2);
  EXPECT_TRUE(freed);
  EXPECT_EQ(field->GetRightButton(2), again);
  EXPECT_EQ(field->RightButtonCount(), 3);

  TKRButton* first = field->AddButton(dbsRight, 0);
  // Shrinking cuts from the end and frees the buttons in the slots that go, here the one in slot
  // 2. The control count below shows that it has left the field and not just the list.
  field->SetRightButtonSlots(1);
  EXPECT_EQ(field->RightButtonCount(), 1);
  EXPECT_EQ(field->GetRightButton(0), first);
  EXPECT_EQ(field->ControlCount(), 2);  // the left button and the first right one
  // Growing again adds empty slots only; buttons freed by the cut do not come back.
  field->SetRightButtonSlots(4);
  EXPECT_EQ(field->RightButtonCount(), 4);
  EXPECT_EQ(field->GetRightButton(3), nullptr);
  field->SetRightButtonSlots(0);
  EXPECT_EQ(field->RightButtonCount(), 0);
  EXPECT_EQ(field->ControlCount(), 1);
  // No messages are run before this comparison, so the content rectangle must already be right
  // straight after the slots change.
  TRect expected = field->TKREdit::GetContentRect();
  expected.Left += expected.Height();  // the one left button
  EXPECT_EQ(field->GetContentRect(), expected);
}

// The own button lives in slot 0 of the side that ButtonSide names, and GetButton looks only
// there. ButtonSide is a plain field: setting it moves nothing until SetShowButton sees a changed
// value, which then also empties slot 0 of the opposite side, whatever button was in it.
TEST_F(ExtCtrlsTest, OwnButtonFollowsButtonSideOnlyWhenShowButtonChanges) {
  auto* field = Make<TKRData>(0, 0, 120, 25);
  field->AppendButton(dbsRight);  // an extra button that the own one must not disturb
  field->ButtonSide = dbsLeft;
  field->SetShowButton(true);
  TKRButton* left = field->GetButton();
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(field->GetLeftButton(0), left);
  // Slot 0 of the other side was emptied.
  EXPECT_EQ(field->GetRightButton(0), nullptr);
  Run();
  EXPECT_EQ(left->Left(), field->TKREdit::GetContentRect().Left);  // leftmost

  field->ButtonSide = dbsRight;
  field->SetShowButton(true);  // unchanged: nothing happens
  EXPECT_EQ(field->GetLeftButton(0), left);
  // The button still stands on the left, but GetButton now looks at slot 0 on the right, which is
  // empty.
  EXPECT_EQ(field->GetButton(), nullptr);

  field->AppendButton(dbsRight);
  field->SetShowButton(false);  // empties slot 0 of the right list only
  EXPECT_EQ(field->GetLeftButton(0), left);
  EXPECT_EQ(field->GetRightButton(0), nullptr);

  bool leftFreed = false;
  left->AddFreeNotification(this, [&](TKRCustomPanel*) { leftFreed = true; });
  // Showing the button again builds a new one on the right and clears slot 0 on the left. That
  // frees the button left over from the first side, so left must not be used after this.
  field->SetShowButton(true);
  EXPECT_TRUE(leftFreed);
  EXPECT_EQ(field->GetLeftButton(0), nullptr);
  ASSERT_NE(field->GetButton(), nullptr);
  EXPECT_EQ(field->GetRightButton(0), field->GetButton());
}

TEST_F(ExtCtrlsTest, OwnButtonAndEnterRunButtonClick) {
  auto* field = Make<TKRData>(10, 10, 120, 25);
  int clicks = 0;
  // The handler is told of the field, not of the button inside it that was clicked.
  field->OnButtonClick = [&](TObject* sender) {
    EXPECT_EQ(sender, field);
    ++clicks;
  };
  field->SetShowButton(true);
  Run();
  TKRButton* own = field->GetButton();
  Backend->Click(Centre(own));
  Run();
  EXPECT_EQ(clicks, 1);

  struct Case {
    const char* Name;
    plat::TShiftState Shift;
    plat::TMouseButton Button;
    int Clicks;
  };
  for (const Case& c : std::vector<Case>{
           {"left", 0, plat::TMouseButton::mbLeft, 1},
           {"shift", plat::ssShift, plat::TMouseButton::mbLeft, 0},
           {"ctrl", plat::ssCtrl, plat::TMouseButton::mbLeft, 0},
           {"right", 0, plat::TMouseButton::mbRight, 0},
       }) {
    SCOPED_TRACE(c.Name);
    clicks = 0;
    // Only a left click without Shift or Ctrl runs the handler; the other rows must leave the
    // count at 0.
    own->DoClick(ClickOf(own, c.Shift, c.Button));
    EXPECT_EQ(clicks, c.Clicks);
  }

  field->SetFocus();
  Run();
  for (const bool readOnly : {false, true}) {
    SCOPED_TRACE(readOnly ? "read-only" : "editable");
    field->SetOptions(readOnly ? field->Options() | poReadOnly : field->Options() & ~poReadOnly);
    clicks = 0;
    Backend->Key(plat::VK_RETURN);
    Run();
    EXPECT_EQ(clicks, readOnly ? 0 : 1);
    // The count is not reset after the plain Enter, so an editable field must still show 1 here: a
    // 2 would mean that Shift+Enter had run the handler too.
    Backend->KeyDown(plat::VK_SHIFT);
    Backend->Key(plat::VK_RETURN);
    Backend->KeyUp(plat::VK_SHIFT);
    Run();
    EXPECT_EQ(clicks, readOnly ? 0 : 1) << "Shift+Enter runs nothing";
  }
}

// A handler of the own button's click may take the button away (a field that turns into a
// plain one once used): the click that runs it ends safely and the button is gone.
TEST_F(ExtCtrlsTest, OwnButtonTakenAwayByItsClickHandler) {
  auto* field = Make<TKRData>(10, 10, 120, 25);
  int clicks = 0;
  field->OnButtonClick = [&](TObject*) {
    ++clicks;
    field->SetShowButton(false);
  };
  field->SetShowButton(true);
  Run();
  // Taken before the click, because afterwards there is no button left to ask for its place. The
  // second click at this point must then find nothing that runs the handler.
  const TPoint at = Centre(field->GetButton());
  Backend->Click(at);
  Run();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(field->GetButton(), nullptr);
  Backend->Click(at);
  Run();
  EXPECT_EQ(clicks, 1);
}

TEST_F(ExtCtrlsTest, ButtonsTakeOverTheFieldsFocusedAndDisabledLooks) {
  auto* field = Make<TKRData>(0, 0, 120, 25);
  TKRButton* left = field->AppendButton(dbsLeft);
  // The empty slot makes sure that passing the look on skips slots without a button.
  field->AddButton(dbsRight, 1);  // slot 0 stays empty
  TKRButton* right = field->GetRightButton(1);
  field->SetDrawState(field->DrawState() | dsFocused | dsHot);
  for (TKRButton* b : {left, right}) {
    EXPECT_TRUE(b->DrawState() & dsFocused);
    EXPECT_FALSE(b->DrawState() & dsHot) << "only the focused and disabled bits pass on";
  }
  // This replaces the whole state, so the buttons must drop the focused bit as well as gain the
  // disabled one.
  field->SetDrawState(dsDisabled);
  for (TKRButton* b : {left, right}) {
    EXPECT_FALSE(b->DrawState() & dsFocused);
    EXPECT_TRUE(b->DrawState() & dsDisabled);
  }
}

TEST_F(ExtCtrlsTest, DataFieldTakesTheFocusedLookWhileTheFocusIsInside) {
  auto* field = Make<TKRData>(0, 0, 120, 25);
  auto* other = Make<TKRData>(0, 40, 120, 25);
  // Only the focus is moved here; the field has to set and clear the bit in its draw state by
  // itself.
  field->SetFocus();
  Run();
  EXPECT_TRUE(field->DrawState() & dsFocused);
  other->SetFocus();
  Run();
  EXPECT_FALSE(field->DrawState() & dsFocused);
  EXPECT_EQ(field->SkinType(), skEditor);
  EXPECT_EQ(field->Frame(), fsSunken);
}

// --- Check box and radio button ---

TEST_F(ExtCtrlsTest, CheckBoxClickTogglesUnlessRefusedOrReadOnly) {
  struct Case {
    const char* Name;
    bool ReadOnly;
    bool Allow;
    bool HasCanChange;
    bool Checked;   // after the click
    int Changes;
    // Refused and read-only differ here. A refusal ends the click before OnClick, giving 0, while
    // a read-only box keeps its state but still reports the click, giving 1.
    int Clicks;
  };
  const std::vector<Case> cases = {
      {"plain", false, true, false, true, 1, 1},
      {"allowed", false, true, true, true, 1, 1},
      {"refused", false, false, true, false, 0, 0},
      {"read-only", true, true, true, false, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* box = Make<TKRCheckBox>(10, 10, 100, 21);
    EXPECT_EQ(box->SkinType(), skPanel);
    if (c.ReadOnly) box->SetOptions(box->Options() | poReadOnly);
    int asked = 0, changes = 0, clicks = 0;
    if (c.HasCanChange) {
      // The answer arrives as true, so a handler that leaves it alone permits the change.
      box->OnCanChange = [&](TKRCheckBox* sender, bool& allow) {
        EXPECT_EQ(sender, box);
        EXPECT_TRUE(allow);
        ++asked;
        allow = c.Allow;
      };
    }
    box->OnChange = [&](TObject*) { ++changes; };
    box->OnClick = [&](TObject*) { ++clicks; };
    Backend->Click(Centre(box));
    Run();
    EXPECT_EQ(box->Checked(), c.Checked);
    EXPECT_EQ(box->IsChecked(), c.Checked);
    EXPECT_EQ(box->Image().FrameIndex(), c.Checked ? 1 : 0);
    EXPECT_EQ(changes, c.Changes);
    EXPECT_EQ(clicks, c.Clicks);
    // A read-only box does not even ask: the last row has a handler and still expects 0 questions.
    EXPECT_EQ(asked, c.HasCanChange && !c.ReadOnly ? 1 : 0);
    EXPECT_EQ(box->SkinType(), skPanel) << "the hover look keeps skin kind 0";
    // The handlers refer to locals of this pass, so the box must not outlive it.
    delete box;
  }
}

TEST_F(ExtCtrlsTest, CheckBoxSecondClickUnchecksAndSetCheckedFiresOnlyOnChange) {
  auto* box = Make<TKRCheckBox>(10, 10, 100, 21);
  int changes = 0;
  box->OnChange = [&](TObject*) { ++changes; };
  // The box starts unchecked, so this changes nothing and must not fire OnChange.
  box->SetChecked(false);
  EXPECT_EQ(changes, 0);
  Backend->Click(Centre(box));
  Run();
  Clock->Advance(1000);  // not a double click
  Backend->Click(Centre(box));
  Run();
  EXPECT_FALSE(box->Checked());
  EXPECT_EQ(changes, 2);
  // The box is unchecked at this point, so a wrong toggle would show up as checked.
  box->DoClick(ClickOf(box, 0, plat::TMouseButton::mbRight));
  EXPECT_FALSE(box->Checked()) << "a right click does not toggle";
  box->SetEnabled(false);
  // Called directly, so the box itself has to turn the click down and cannot rely on the mouse
  // input never reaching it.
  box->DoClick(ClickOf(box, 0));
  EXPECT_FALSE(box->Checked()) << "a disabled box takes no click";
  auto* radio = Make<TKRRadioButton>(10, 40, 100, 21);
  radio->SetEnabled(false);
  radio->DoClick(ClickOf(radio, 0));
  EXPECT_FALSE(radio->Checked());
}

// A handler of the radio button that is unchecked frees another sibling: the checking goes on
// without it.
TEST_F(ExtCtrlsTest, RadioSiblingFreedByAHandlerIsPassedOver) {
  auto* a = Make<TKRRadioButton>(0, 0, 100, 21);
  auto* b = Make<TKRRadioButton>(0, 30, 100, 21);
  auto* c = Make<TKRRadioButton>(0, 60, 100, 21);
  a->SetChecked(true);
  b->SetChecked(false);
  // Runs inside c's SetChecked, while the siblings are being unchecked, and relies on a already
  // reading as unchecked when its OnChange comes. Clearing b keeps a second call from deleting it
  // twice.
  a->OnChange = [&](TObject*) {
    if (!a->Checked() && b) {
      delete b;
      b = nullptr;
    }
  };
  c->SetChecked(true);
  EXPECT_EQ(b, nullptr);
  EXPECT_FALSE(a->Checked());
  EXPECT_TRUE(c->Checked());
}

TEST_F(ExtCtrlsTest, RadioButtonsOfOneParentCheckOneAtATime) {
  auto* a = Make<TKRRadioButton>(0, 0, 100, 21);
  auto* b = Make<TKRRadioButton>(0, 30, 100, 21);
  auto* box = Make<TKRCheckBox>(0, 60, 100, 21);
  // A local, so it is destroyed at the end of the test body, before TearDown frees its parent Top.
  auto other = std::make_unique<TKRCustomPanel>();
  other->SetParent(Top.get());
  other->SetBounds(0, 100, 200, 50);
  auto* elsewhere = new TKRRadioButton(other.get());
  elsewhere->SetParent(other.get());
  elsewhere->SetChecked(true);
  box->SetChecked(true);

  std::vector<std::string> events;
  // The sign is read inside the handler, so the list records both the order of the changes and
  // that the new state is already in place when OnChange runs.
  a->OnChange = [&](TObject*) { events.push_back(a->Checked() ? "a+" : "a-"); };
  b->OnChange = [&](TObject*) { events.push_back(b->Checked() ? "b+" : "b-"); };

  Backend->Click(Centre(a));
  Run();
  Clock->Advance(1000);
  Backend->Click(Centre(a));  // a checked one stays checked
  Run();
  Clock->Advance(1000);
  EXPECT_EQ(events, (std::vector<std::string>{"a+"}));
  EXPECT_TRUE(a->IsChecked());

  Backend->Click(Centre(b));
  Run();
  // The former button reports its unchecking before the new one reports its checking, so a handler
  // for "b+" finds no other button of the group checked.
  EXPECT_EQ(events, (std::vector<std::string>{"a+", "a-", "b+"}));
  EXPECT_FALSE(a->Checked());
  EXPECT_TRUE(b->Checked());
  EXPECT_TRUE(box->Checked()) << "a check box is no member of the radio group";
  EXPECT_TRUE(elsewhere->Checked()) << "radio buttons of another parent are left alone";

  // Both are made read-only: the click on a must then neither check a nor uncheck b, and the last
  // step shows that SetChecked still works on a read-only button and may leave the group with none
  // checked.
  b->SetOptions(b->Options() | poReadOnly);
  a->SetOptions(a->Options() | poReadOnly);
  Clock->Advance(1000);
  Backend->Click(Centre(a));
  Run();
  EXPECT_FALSE(a->Checked());
  b->SetChecked(false);  // only code unchecks
  EXPECT_FALSE(b->Checked());
}

// --- Group box ---

TEST_F(ExtCtrlsTest, GroupBoxTellsItsSkinTheCaptionSizeInBothStyles) {
  for (const bool light : {false, true}) {
    SCOPED_TRACE(light ? "light" : "standard");
    auto* group = Make<TKRGroupBox>(10, 10, 150, 100);
    group->SetLightStyle(light);
    EXPECT_EQ(group->SkinType(), light ? skGroupBoxLight : skGroupBox);
    EXPECT_EQ(group->IsLightStyle(), light);
    // The caption size is kept in the skin's tool, not in the group box, so the group box has to
    // write it there before the tool works out a rectangle.
    auto* tool = dynamic_cast<TCustomGroupBoxSkin*>(SkinManager().GetTool(group->SkinType()));
    ASSERT_NE(tool, nullptr);

    // An empty caption: 0 by 0 and nothing drawn.
    tool->CaptionWidth = tool->CaptionHeight = 99;
    // The 99 put in beforehand cannot pass for a result: the zeros below must have been written by
    // this call.
    const TRect emptyContent = group->GetContentRect();
    EXPECT_EQ(tool->CaptionWidth, 0);
    EXPECT_EQ(tool->CaptionHeight, 0);
    group->Repaint();
    Run();
    EXPECT_TRUE(group->CaptionRect().IsEmpty());

    group->Caption().SetText("Группа");
    const TSize measured = group->Caption().MeasureText(group->Canvas(), group->ClientRect());
    ASSERT_GT(measured.cx, 8);
    const TRect content = group->GetContentRect();
    EXPECT_EQ(tool->CaptionWidth, measured.cx);
    EXPECT_EQ(tool->CaptionHeight, measured.cy);
    EXPECT_GE(content.Top, emptyContent.Top) << "the skin leaves room for the caption";
    group->Repaint();
    Run();
    // The caption's rectangle comes from painting, which is why a repaint goes before it. It
    // starts at the indent and at the very top of the box.
    EXPECT_EQ(group->CaptionRect(),
              plat::Bounds(tool->CaptionIndent, 0, measured.cx, measured.cy));

    // The minimum width holds the caption between its indents.
    const std::int32_t frame = group->ClientRect().Width() - content.Width();
    EXPECT_GE(group->GetMinSize().cx, measured.cx + 2 * tool->CaptionIndent - frame);
    // The minimum follows the new text without a repaint and may exceed the present width of 150.
    group->Caption().SetText(std::string(40, 'W'));
    EXPECT_GT(group->GetMinSize().cx, 150);
    delete group;
  }
}

TEST_F(ExtCtrlsTest, GroupBoxWithoutFrameDrawsNeitherFrameNorCaption) {
  auto* group = Make<TKRGroupBox>(10, 10, 150, 100);
  // There is a text to draw, so the empty rectangle below is due to the option and not to an empty
  // caption.
  group->Caption().SetText("Caption");
  group->SetOptions(group->Options() | poNoFrame);
  group->Repaint();
  Run();
  EXPECT_TRUE(group->CaptionRect().IsEmpty());
}

// --- Caption panel ---

TEST_F(ExtCtrlsTest, CaptionPanelHostsChildrenInItsClientPanelAndPassesClicksOn) {
  auto* panel = Make<TKRCaptionPanel>(0, 0, 180, 120);
  // Children belong in the client panel, so code that adds one has to take its parent from
  // GetChildHost, not use the caption panel itself.
  EXPECT_EQ(panel->GetChildHost(), panel->ClientPanel());
  ASSERT_NE(panel->GetCaption(), nullptr);
  panel->GetCaption()->SetText("Title");
  EXPECT_FALSE(panel->Header()->CloseButton()->Visible());
  Run();
  const TRect header = panel->Header()->BoundsRect();
  const TRect client = panel->ClientPanel()->BoundsRect();
  EXPECT_EQ(header.Top, 0);
  EXPECT_EQ(client.Top, header.Bottom) << "no spacing between bar and client area";
  EXPECT_EQ(client.Bottom, panel->ClientRect().Bottom);

  std::vector<TObject*> senders;
  panel->Properties()->OnItemClick = [&](TObject* owner, const TKRClickRec& click) {
    senders.push_back(owner);
    EXPECT_EQ(click.Button, plat::TMouseButton::mbLeft);
  };
  // The click is made on the inner panel, yet the handler must be called just once and with the
  // outer caption panel as its owner argument.
  panel->ClientPanel()->DoClick(ClickOf(panel->ClientPanel(), 0));
  EXPECT_EQ(senders, (std::vector<TObject*>{panel}));
}

TEST_F(ExtCtrlsTest, CaptionPanelBarShowsTheActiveLookWhileTheFocusIsInside) {
  auto* panel = Make<TKRCaptionPanel>(0, 0, 180, 120);
  panel->SetOptions(panel->Options() | poFocusWithin);
  auto* edit = new TKRData(panel);
  // The field is owned by the caption panel but sits in its client panel, so the focus is a level
  // below the control whose look is checked.
  edit->SetParent(panel->GetChildHost());
  edit->SetBounds(5, 5, 100, 25);
  // Below the panel, which ends at 120, and just inside the host: 125 + 25 = 150.
  auto* outside = Make<TKRData>(0, 125, 100, 25);
  edit->SetFocus();
  Run();
  EXPECT_TRUE(panel->DrawState() & dsFocused);
  // The bar takes over the panel's whole draw state, not only the focused bit.
  EXPECT_EQ(panel->Header()->DrawState(), panel->DrawState());
  outside->SetFocus();
  Run();
  EXPECT_FALSE(panel->Header()->DrawState() & dsFocused);
}

}  // namespace
}  // namespace kr::test::ext_ctrls
