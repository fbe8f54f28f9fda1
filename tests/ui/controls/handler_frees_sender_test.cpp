// Handlers that free the control (or the item) they were called for, across the controls: the
// click, change and button handlers of buttons, check boxes, radio buttons, edits, spin edits,
// tab controls, trees and their items, data fields and caption panels. The event that ran the
// handler ends without touching the freed sender, and the form goes on working.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/gui/keys.h"
#include "ui/controls/button.h"
#include "ui/controls/edit.h"
#include "ui/controls/probe_form_fixture.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/tabs.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr::test {
namespace {

// The helpers are public because the case lambdas and the free function below reach the fixture
// through a HandlerFreesSenderTest reference, where protected members would not compile. Each
// input helper ends with a pump, so the handler has had its chance to run, and the sender may
// already be gone, when the helper returns.
class HandlerFreesSenderTest : public ProbeFormTest {
 public:
  // Lets the clock run in steps of 10 ms, handling the messages of each step.
  void Hold(std::int64_t ms) {
    // Small steps let timer messages be handled close to their due times instead of all after one
    // jump. The loop rounds up: 25 ms takes three steps and advances the clock by 30.
    for (std::int64_t t = 0; t < ms; t += 10) {
      Clock->Advance(10);
      Pump();
    }
  }
  void Focus(plat::TWinControl* control) {
    control->SetFocus();
    // Lets the messages of the focus change settle before a case sends its key.
    Pump();
  }
  // The left button pressed and held over the control.
  void PressOn(plat::TControl* control) {
    Backend->MouseDown(Center(control));
    Pump();
  }
  // Takes a point and not a control, because the control pressed earlier may have been freed while
  // the button was held.
  void ReleaseAt(plat::TPoint point) {
    Backend->MouseUp(point);
    Pump();
  }
  // A click at a point of the control's client area.
  void ClickAt(plat::TControl* control, plat::TPoint point) {
    // The control is used only to convert the point, before the click; nothing here may read it
    // afterwards.
    Backend->Click(control->ClientToScreen(point));
    Pump();
  }
};

// The handler under test: counts its calls and frees what it was called for.
using TFreeSender = std::function<void(TObject* sender)>;

// Make returns the object the handler is expected to be called for, which may be a tree item and
// not a control. Act gets the same pointer as TObject and must cast it to a type that Make's
// object really has, and must not read it once its action may have run the handler.
struct TFreeCase {
  const char* Name;
  // Makes the control on the form and hangs `freeIt` on the handler under test.
  std::function<TObject*(HandlerFreesSenderTest& t, const TFreeSender& freeIt)> Make;
  // The user's (or the code's) action that runs the handler.
  std::function<void(HandlerFreesSenderTest& t, TObject* sender)> Act;
};

TKRButton* FreeCaseButton(HandlerFreesSenderTest& t) {
  return t.Add<TKRButton>({10, 10, 80, 40});
}

TEST_F(HandlerFreesSenderTest, TheEventEndsWithoutTouchingTheFreedSender) {
  const TFreeCase cases[] = {
      {"button, click by the mouse",
       [](HandlerFreesSenderTest& t, const TFreeSender& freeIt) -> TObject* {
         TKRButton* button = FreeCaseButton(t);
         button->OnClick = freeIt;
         return button;
       },
       [](HandlerFreesSenderTest& t, TObject* sender) {
         t.ClickOn(static_cast<plat::TControl*>(sender));
       }},
      {"button with a modal result, click by the mouse",
       [](HandlerFreesSenderTest& t, const TFreeSender& freeIt) -> TObject* {
         TKRButton* button = FreeCaseButton(t);
         // Differs from the case above only in the modal result, so the click is also tried on a
         // button that carries a non-zero one when its handler frees it.
         button->ModalResult = 1;
         button->OnClick = freeIt;
         return button;
       },
       [](HandlerFreesSenderTest& t, TObject* sender) {
         t.ClickOn(static_cast<plat::TControl*>(sender));
       }},
      {"button, Enter",
       [](HandlerFreesSenderTest& t, const TFreeSender& freeIt) -> TObject* {
         TKRButton* button = FreeCaseButton(t);
         button->OnClick = freeIt;
         return button;
       },
       [](HandlerFreesSenderTest& t, TObject* sender) {
         // Keys go to the focused control, so the button has to hold the focus before the key is
         // sent.
         t.Focus(static_cast<plat::TWinControl*>(sender));
         t.Press(plat::VK_RETURN);
       }},
      {"button, space",
       [](HandlerFreesSenderTest& t, const TFreeSender& freeIt) -> TObject* {
         TKRButton* button = FreeCaseButton(t);
         button->OnClick = freeIt;
         return button;
       },
       [](HandlerFreesSenderTest& t, TObject* sender) {
         t.Focus(static_cast<plat::TWinControl*>(sender));
         t.Press(plat::VK_SPACE);
       }},
      {"button, change on the press",
       [](HandlerFreesSenderTest& t, const TFreeSender& freeIt) -> TObject* {
         TKRButton* button = FreeCaseButton(t);
         // Here the handler hangs on OnChange and not on OnClick. If the change comes with the
         // press, as the case name says, the release half of the same click arrives when the
         // button no longer exists.
         button->AutoRepeat = true;
         button->OnChange = freeIt;
         return button;
       },
       [](HandlerFreesSenderTest& t, TObject* sender) {
         t.ClickOn(static_cast<plat::TControl*>(sender));
       }},
      {"button, click repeated while held",
       [](HandlerFreesSenderTest& t, const TFreeSender& freeIt) -> TObject* {
         TKRButton* button = FreeCaseButton(t);
         button->AutoRepeat = true;
         button->OnClick = freeIt;
         return button;
       },
       [](HandlerFreesSenderTest& t, TObject* sender) {
         // The point is taken before the press, since the sender may be freed during the hold and
         // could not be asked for its centre at the release.
         const plat::TPoint at = t.Center(static_cast<plat::TControl*>(sender));
         t.PressOn(static_cast<plat::TControl*>(sender));
         // One second of held button in 100 steps gives the repeat time to fire. After the first
         // call has freed the button, the remaining steps run without it.
         t.Hold(1000);
         t.ReleaseAt(at);
       }},
      {"check box, change",
       [](HandlerFreesSenderTest& t, const TFreeSender& freeIt) -> TObject* {
         auto* box = t.Add<TKRCheckBox>({10, 10, 110, 31});
         box->OnChange = freeIt;
         return box;
       },
       [](HandlerFreesSenderTest& t, TObject* sender) {
         t.ClickOn(static_cast<plat::TControl*>(sender));
       }},
      {"check box, asked whether it may change",
       [](HandlerFreesSenderTest& t, const TFreeSender& freeIt) -> TObject* {
         auto* box = t.Add<TKRCheckBox>({10, 10, 110, 31});
         // This event has its own signature, so a lambda adapts it. The answer passed by reference
         // is left as it came, and the box that asked is gone when the call returns.
         box->OnCanChange = [freeIt](TKRCheckBox* sender, bool&) { freeIt(sender); };
         return box;
       },
       [](HandlerFreesSenderTest& t, TObject* sender) {
         t.ClickOn(static_cast<plat::TControl*>(sender));
       }},
      {"check box, click",
       [](HandlerFreesSenderTest& t, const TFreeSender& freeIt) -> TObject* {
         auto* box = t.Add<TKRCheckBox>({10, 10, 110, 31});
         box->OnClick = freeIt;
         return box;
       },
       [](HandlerFreesSenderTest& t, TObject* sender) {
         t.ClickOn(static_cast<plat::TControl*>(sender));
       }},
      {"radio button, change",
       [](HandlerFreesSenderTest& t, const TFreeSender& freeIt) -> TObject* {
         // A checked neighbour is put on the form first, so the click moves the choice from one
         // button to the other. It has no handler, so its own change is not counted.
         t.Add<TKRRadioButton>({10, 50, 110, 71})->SetChecked(true);
         auto* radio = t.Add<TKRRadioButton>({10, 10, 110, 31});
         radio->OnChange = freeIt;
         return radio;
       },
       [](HandlerFreesSenderTest& t, TObject* sender) {
         t.ClickOn(static_cast<plat::TControl*>(sender));
       }},
      {"edit, typed text",
       [](HandlerFreesSenderTest& t, const TFreeSender& freeIt) -> TObject* {
         auto* edit = t.Add<TKREdit>({10, 10, 130, 31});
         edit->OnChange = freeIt;
         return edit;
       },
       [](HandlerFreesSenderTest& t, TObject* sender) {
         t.Focus(static_cast<plat::TWinControl*>(sender));
         // Two letters are typed on purpose: when the first change frees the edit, the second
         // letter is left without its target.
         t.Type("ab");
       }},
      {"data field, its own button",
       [](HandlerFreesSenderTest& t, const TFreeSender& freeIt) -> TObject* {
         auto* field = t.Add<TKRData>({10, 10, 130, 35});
         field->OnButtonClick = freeIt;
         field->SetShowButton(true);
         return field;
       },
       [](HandlerFreesSenderTest& t, TObject* sender) {
         // The click lands on the inner button while the expected sender is the field, so the
         // field is freed from inside the click of its own button.
         t.ClickOn(static_cast<TKRData*>(sender)->GetButton());
       }},
      {"data field, Enter",
       [](HandlerFreesSenderTest& t, const TFreeSender& freeIt) -> TObject* {
         auto* field = t.Add<TKRData>({10, 10, 130, 35});
         field->OnButtonClick = freeIt;
         field->SetShowButton(true);
         return field;
       },
       [](HandlerFreesSenderTest& t, TObject* sender) {
         // The same handler as in the case above, but reached by a key on the field itself, with
         // no click on its button.
         t.Focus(static_cast<plat::TWinControl*>(sender));
         t.Press(plat::VK_RETURN);
       }},
      {"spin edit, its up button",
       [](HandlerFreesSenderTest& t, const TFreeSender& freeIt) -> TObject* {
         auto* spin = t.Add<TKRSpinEdit>({10, 10, 150, 31});
         spin->OnChange = freeIt;
         return spin;
       },
       [](HandlerFreesSenderTest& t, TObject* sender) {
         // The inner button gets the click, yet the handler must be called with the whole spin
         // edit, because only that pointer matches the one returned by Make.
         t.ClickOn(static_cast<TKRSpinEdit*>(sender)->UpButton());
       }},
      {"spin edit, typed text",
       [](HandlerFreesSenderTest& t, const TFreeSender& freeIt) -> TObject* {
         auto* spin = t.Add<TKRSpinEdit>({10, 10, 150, 31});
         spin->OnChange = freeIt;
         return spin;
       },
       [](HandlerFreesSenderTest& t, TObject* sender) {
         // The focus goes to the inner edit, not to the spin edit around it. End then puts the
         // caret behind the existing digits, so the 5 is appended.
         t.Focus(static_cast<TKRSpinEdit*>(sender)->Edit());
         t.Press(plat::VK_END);
         t.Type("5");
       }},
      {"tab control, a tab clicked",
       [](HandlerFreesSenderTest& t, const TFreeSender& freeIt) -> TObject* {
         auto* tabs = t.Add<TKRTabControl>({0, 0, 200, 150});
         tabs->AddPage("one", "");
         tabs->AddPage("two", "");
         // Hung on after both pages are added, so that a change caused by adding them cannot run
         // the handler. The click then goes to index 1, the page "two".
         tabs->OnChange = freeIt;
         return tabs;
       },
       [](HandlerFreesSenderTest& t, TObject* sender) {
         t.ClickOn(static_cast<TKRTabControl*>(sender)->GetTab(1));
       }},
      {"tree, selection by the mouse",
       [](HandlerFreesSenderTest& t, const TFreeSender& freeIt) -> TObject* {
         auto* tree = t.Add<TKRCustomTree>({0, 0, 200, 150});
         new TKRTreeItem(tree, "", "first");
         new TKRTreeItem(tree, "", "second");
         tree->OnChange = freeIt;
         return tree;
       },
       [](HandlerFreesSenderTest& t, TObject* sender) {
         auto* tree = static_cast<TKRCustomTree*>(sender);
         t.Pump();
         // The returned list is not used; the call is made for its effect on the rows before a
         // row's rectangle is read.
         tree->VisibleItems();
         const plat::TRect row = tree->Items()->GetItem(1)->ValueRect(0);
         // Aims at the middle of the second row's height: a row from 20 to 40 is clicked at y 30,
         // and 30 pixels right of its value's left edge.
         t.ClickAt(tree->ClientPanel(), {row.Left + 30, (row.Top + row.Bottom) / 2});
       }},
      {"tree, selection by a key",
       [](HandlerFreesSenderTest& t, const TFreeSender& freeIt) -> TObject* {
         auto* tree = t.Add<TKRCustomTree>({0, 0, 200, 150});
         new TKRTreeItem(tree, "", "first");
         new TKRTreeItem(tree, "", "second");
         tree->OnChange = freeIt;
         return tree;
       },
       [](HandlerFreesSenderTest& t, TObject* sender) {
         t.Focus(static_cast<TKRCustomTree*>(sender));
         t.Press(plat::VK_DOWN);
       }},
      {"tree radio item, its square clicked",
       [](HandlerFreesSenderTest& t, const TFreeSender& freeIt) -> TObject* {
         auto* tree = t.Add<TKRCustomTree>({0, 0, 200, 150});
         new TKRRadioItem(tree, "first", 0);
         auto* item = new TKRRadioItem(tree, "second", 0);
         // The sender is the item, so the item alone is freed from its own event while the tree
         // stays on the form until the clean-up at the end of the loop.
         item->OnChange = [freeIt](TKRCustomLogicItem* sender) { freeIt(sender); };
         return item;
       },
       [](HandlerFreesSenderTest& t, TObject* sender) {
         auto* item = static_cast<TKRCustomLogicItem*>(sender);
         // The tree is fetched from the item in advance, and all geometry is read before the
         // click, because the item may not survive it.
         TKRCustomTree* tree = item->Tree();
         t.Pump();
         tree->VisibleItems();
         const plat::TRect value = item->ValueRect(0);
         // Half the row height serves for both axes, which is the centre of a square as tall as
         // the row: for a value at left 50 and 18 high, the click is 9 pixels in and 9 down.
         const std::int32_t half = (value.Bottom - value.Top) / 2;
         t.ClickAt(tree->ClientPanel(), {value.Left + half, value.Top + half});
       }},
      {"caption panel, click",
       [](HandlerFreesSenderTest& t, const TFreeSender& freeIt) -> TObject* {
         auto* panel = t.Add<TKRCaptionPanel>({0, 0, 200, 150});
         panel->OnClick = freeIt;
         return panel;
       },
       [](HandlerFreesSenderTest& t, TObject* sender) {
         t.ClickOn(static_cast<plat::TControl*>(sender));
       }},
  };
  for (const TFreeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    int calls = 0;
    TObject* made = nullptr;
    // The lambda refers to two locals of this loop pass, so no control holding it may outlive the
    // pass; emptying the form below ensures that.
    const TFreeSender freeIt = [&calls, &made](TObject* sender) {
      ++calls;
      if (sender != made) return;  // another object's event: not the one under test
      // Cleared before the delete, so an event raised for the same sender during its destruction
      // fails the comparison above and cannot delete it twice.
      made = nullptr;
      delete sender;
    };
    // Until Make returns, made is null, so an event raised while the control is being set up is
    // counted but frees nothing.
    made = c.Make(*this, freeIt);
    // A separate copy, because made becomes null as soon as the handler has freed the object.
    TObject* const sender = made;
    Pump();
    c.Act(*this, sender);
    // Null here proves that the handler was called for the expected object. The call count is only
    // a lower bound, since events of other objects and those during destruction are counted too.
    EXPECT_EQ(made, nullptr) << "the handler ran for its sender";
    EXPECT_GE(calls, 1);
    // The form goes on: the mouse over the freed control's place, and a click there.
    Backend->MouseMove({40, 20});
    // Gives anything delayed, such as a timer left over from the freed control, 200 ms to fire,
    // once after the move and again after the click.
    Hold(200);
    Backend->Click({40, 20});
    Hold(200);
    while (Form->ControlCount() > 0) delete Form->Controls(0);
    // Handles what the deletions left in the queue while the variables captured by the handler
    // still exist.
    Pump();
  }
}

}  // namespace
}  // namespace kr::test
