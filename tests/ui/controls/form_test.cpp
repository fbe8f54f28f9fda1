// The form base on a desktop panel: modal runs ended by synthetic clicks and keys (nested ones
// too), the result check with apply and errors, closing with the close query and the busy
// counter, placement by position mode near the desktop's edges, the target, focus memory and
// dialog keys, activation and z-order, maximize and restore with saving and loading.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "foundation/base/errors.h"
#include "foundation/cells/obj_maker.h"
#include "platform/exception.h"
#include "platform/gui/free_watch.h"
#include "storage/base/component_saver.h"
#include "ui/actions/kr_action.h"
#include "ui/controls/form_fixture.h"
#include "ui/controls/image_panel.h"

namespace kr::test::forms {
namespace {

// --- Modal runs ---

TEST_F(FormTest, ClickOnOkEndsTheModalRunWithOneAndGivesTheSiblingsBack) {
  // The sibling must be visible before the run starts, since the test counts the blocks that the
  // run puts on the panels around the dialog.
  auto* sibling = AddForm({150, 0, 200, 40});
  sibling->SetLayoutVisible(true);
  auto* other = new TKRButton();  // a panel beside the forms
  other->SetParent(Desktop.get());
  other->SetBounds(0, 120, 40, 150);
  auto* dialog = AddForm({20, 20, 120, 100});
  auto* ok = AddButton(dialog, {10, 10, 50, 30}, mrOk);
  Run();

  // The values start at -1, which no check below accepts, so a step that never ran cannot pass for
  // a real reading.
  std::int32_t blockDuringRun = -1, levelDuringRun = -1;
  bool okShowing = false;
  // ShowModal does not return until the run is over, so the state in the middle of it can be read
  // only from a script step, and the steps have to be queued before the call.
  Script.Steps.push_back([&] {
    blockDuringRun = sibling->BlockCount() + other->BlockCount();
    levelDuringRun = App().ModalLevel();
    okShowing = ok->Showing() && dialog->IsModal();
  });
  Script.Steps.push_back(ClickStep(ok));

  EXPECT_EQ(dialog->ShowModal(), mrOk);
  EXPECT_FALSE(Script.Stalled);
  // The run blocks each of the two neighbours once, whether form or plain button, so the sum is 1
  // + 1 = 2.
  EXPECT_EQ(blockDuringRun, 2);
  EXPECT_EQ(levelDuringRun, 1);
  EXPECT_TRUE(okShowing);
  EXPECT_FALSE(dialog->Visible()) << "ending the loop hides the form";
  EXPECT_FALSE(dialog->IsModal());
  EXPECT_EQ(sibling->BlockCount(), 0);
  EXPECT_EQ(other->BlockCount(), 0);
  EXPECT_EQ(App().ModalLevel(), 0);
}

TEST_F(FormTest, ModalRunEndsWithTheResultOfWhatEndedIt) {
  using TEnd = std::function<void(TTestForm*, TKRButton*)>;
  // End is called from a script step inside the running loop. It either ends the run directly or
  // queues input that ends it once the loop takes it.
  struct TCase {
    const char* Name;
    TEnd End;
    std::int32_t Expected;
  };
  // The returned function gives the button its result only when the step runs. It then calls the
  // function made by ClickStep at once, which queues the click for the loop that is already
  // running.
  auto clickWith = [this](std::int32_t result) -> TEnd {
    return [this, result](TTestForm*, TKRButton* button) {
      button->ModalResult = result;
      ClickStep(button)();
    };
  };
  const TCase cases[] = {
      {"OK button", clickWith(mrOk), mrOk},
      {"Cancel button", clickWith(mrCancel), mrCancel},
      {"Yes button", clickWith(mrYes), mrYes},
      {"No button", clickWith(mrNo), mrNo},
      {"Close", [](TTestForm* form, TKRButton*) { EXPECT_TRUE(form->Close()); }, mrCancel},
      {"Space on the focused button",
       [this](TTestForm*, TKRButton* button) {
         // The key is sent without calling Run, because the modal loop itself takes it. The button
         // gets it without a click, so showing the form must already have focused its first
         // control.
         button->ModalResult = mrYes;
         Backend->Key(plat::VK_SPACE);
       },
       mrYes},
      {"hidden from outside",
       [](TTestForm* form, TKRButton*) { form->SetLayoutVisible(false); }, mrCancel},
      {"hidden from outside by its window",
       [](TTestForm* form, TKRButton*) { form->SetVisible(false); }, mrCancel},
      // Last: the application stays terminated.
      {"application terminates", [this](TTestForm*, TKRButton*) { App().Terminate(); }, mrCancel},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* form = AddForm();
    auto* button = AddButton(form, {10, 10, 50, 30});
    // The step holds references to the loop's locals. That works because ShowModal returns within
    // the same pass, after the step has run.
    Script.Steps.push_back([&] { c.End(form, button); });
    // The sibling is there so that each way of ending the run, including hiding the form from
    // outside, is checked for giving the block back.
    auto* sibling = AddForm({150, 0, 200, 40});
    sibling->SetLayoutVisible(true);
    EXPECT_EQ(form->ShowModal(), c.Expected);
    EXPECT_FALSE(Script.Stalled);
    EXPECT_FALSE(form->IsModal());
    EXPECT_EQ(0, sibling->BlockCount());
    // Both forms go before the next row, so that row starts with an empty desktop and its sibling
    // count is not mixed with leftovers.
    delete form;
    delete sibling;
  }
}

TEST_F(FormTest, ApplyRunsTheCheckAndKeepsTheFormOpenUntilOk) {
  auto* form = AddForm();
  auto* apply = AddButton(form, {10, 10, 40, 30}, mrApply);
  auto* ok = AddButton(form, {45, 10, 75, 30}, mrOk);
  int applies = 0;
  // The hook runs before the base's own check and is called for OK as well, so the test on mrApply
  // keeps the count at 1 when both buttons have been clicked.
  form->OnCheck = [&](std::int32_t& result) {
    if (result == mrApply) ++applies;
  };
  std::int32_t afterApply = -1;
  bool openAfterApply = false;
  Script.Steps.push_back(ClickStep(apply));
  // A step runs when the loop waits for input again, so by now the click on Apply has been handled
  // in full and its effect on the form can be read.
  Script.Steps.push_back([&] {
    afterApply = form->ModalResult();
    openAfterApply = form->Visible() && form->IsModal();
  });
  Script.Steps.push_back(ClickStep(ok));
  EXPECT_EQ(form->ShowModal(), mrOk);
  EXPECT_EQ(applies, 1);
  // Apply must fall back to mrNone. A result that stayed set would end the run, and a second Apply
  // would count as setting the same result again, which runs no check.
  EXPECT_EQ(afterApply, mrNone);
  EXPECT_TRUE(openAfterApply);
}

TEST_F(FormTest, FailingResultCheckRestoresTheResultAndTheRunGoesOn) {
  auto* form = AddForm();
  auto* ok = AddButton(form, {10, 10, 50, 30}, mrOk);
  int failures = 0;
  App().OnException = [&](const std::exception&) { ++failures; };
  // The failure counter also serves as the switch: the first OK finds 0 and is refused,
  // OnException raises the counter to 1, and the second OK passes.
  form->OnCheck = [&](std::int32_t& result) {
    if (result == mrOk && failures == 0) RaiseError("Значение не принято");
  };
  Script.Steps.push_back(ClickStep(ok));  // refused: the error goes to the application
  Script.Steps.push_back([&] { EXPECT_EQ(form->ModalResult(), mrNone); });
  Script.Steps.push_back(ClickStep(ok));
  EXPECT_EQ(form->ShowModal(), mrOk);
  EXPECT_EQ(failures, 1);
}

TEST_F(FormTest, SettingTheSameResultAgainRunsNoCheck) {
  auto* form = AddForm();
  // The check takes the result by reference and may replace it: 5 goes in and 42 is what the form
  // stores.
  form->OnCheck = [](std::int32_t& result) { result = 42; };
  form->SetModalResult(5);
  EXPECT_EQ(form->ModalResult(), 42);
  form->SetModalResult(42);
  // TTestForm records the value before the hook changes it, so the list holds 5. A second entry
  // would mean that setting 42 over the stored 42 had run the check again.
  EXPECT_EQ(form->Checked, (std::vector<std::int32_t>{5}));
  form->OnCheck = [](std::int32_t&) { throw std::runtime_error("refused"); };
  // Outside a message loop the error reaches the caller of SetModalResult directly, instead of
  // going to the application's OnException.
  EXPECT_THROW(form->SetModalResult(7), std::runtime_error);
  EXPECT_EQ(form->ModalResult(), 42) << "the previous result comes back";
}

TEST_F(FormTest, NestedModalRunsBlockTheOuterFormUntilTheInnerEnds) {
  auto* plain = new TKRButton();  // a sibling panel of both forms
  plain->SetParent(Desktop.get());
  plain->SetBounds(170, 120, 200, 150);
  // The outer form ends at x = 100 and y = 70, where the inner one begins, so the inner form
  // covers no button of the outer one. A click on outerOk can therefore be lost only because of
  // the block.
  auto* outer = AddForm({0, 0, 100, 70});
  // This button has the modal result 0, so clicking it runs OnClick without ending the outer run.
  auto* open = AddButton(outer, {5, 5, 45, 25});
  auto* outerOk = AddButton(outer, {50, 5, 90, 25}, mrOk);
  // Made beforehand and hidden: the outer run does not block it.
  auto* inner = AddForm({100, 70, 190, 140});
  auto* innerOk = AddButton(inner, {10, 10, 50, 30}, mrOk);
  std::int32_t innerResult = -1, outerBlocks = -1, plainBlocks = -1, outerOkClicks = 0;
  outerOk->Properties()->OnItemClick = [&](TObject*, const TKRClickRec&) { ++outerOkClicks; };
  // The handler runs inside the outer loop and does not return until the inner run ends. The steps
  // queued before ShowModal are taken by the inner loop, the one queued after it by the outer
  // loop.
  open->OnClick = [&](TObject*) {
    Script.Steps.push_back(ClickStep(outerOk));  // blocked: no click
    Script.Steps.push_back([&] {
      outerBlocks = outer->BlockCount();
      plainBlocks = plain->BlockCount();
    });
    Script.Steps.push_back(ClickStep(innerOk));
    innerResult = inner->ShowModal();
    Script.Steps.push_back(ClickStep(outerOk));
  };
  Script.Steps.push_back(ClickStep(open));

  EXPECT_EQ(outer->ShowModal(), mrOk);
  EXPECT_FALSE(Script.Stalled);
  EXPECT_EQ(innerResult, mrOk);
  EXPECT_EQ(outerBlocks, 1);
  // The plain button is a sibling of both forms and is blocked once by each run, giving 2, while
  // the outer form is blocked by the inner run alone, giving 1.
  EXPECT_EQ(plainBlocks, 2);
  EXPECT_EQ(outerOkClicks, 1) << "the click while the inner form ran was dropped";
  EXPECT_EQ(plain->BlockCount(), 0);
  EXPECT_EQ(outer->BlockCount(), 0);
  EXPECT_EQ(App().ModalLevel(), 0);
}

TEST_F(FormTest, SecondShowModalOfARunningFormAnswersZeroAtOnce) {
  auto* form = AddForm();
  int again = -1;
  Script.Steps.push_back([&] {
    // The call comes from the form's own loop. It has to return at once, because the next line is
    // what ends the run. Starting from -1, the variable also tells an answer of 0 from a step that
    // never ran.
    again = form->ShowModal();
    form->SetModalResult(mrNo);
  });
  EXPECT_EQ(form->ShowModal(), mrNo);
  EXPECT_EQ(again, 0);
  EXPECT_EQ(App().ModalLevel(), 0);
}

TEST_F(FormTest, SiblingDestroyedDuringTheRunIsDroppedAndTheOthersAreGivenBack) {
  auto* doomed = AddForm({150, 0, 200, 40});
  doomed->SetLayoutVisible(true);
  auto* kept = AddForm({150, 50, 200, 90});
  kept->SetLayoutVisible(true);
  auto* released = AddForm({150, 100, 200, 140});
  released->SetLayoutVisible(true);
  auto* form = AddForm();
  // Two ways of going away are covered: delete takes the sibling out at once, while Release leaves
  // it to a message that the loop handles later. The run must not touch either when it gives the
  // blocks back.
  Script.Steps.push_back([&] {
    delete doomed;
    released->Release();
  });
  // Ending the run in a separate step gives the loop a turn in between, in which the released
  // sibling's message can be handled.
  Script.Steps.push_back([&] { form->SetModalResult(mrOk); });
  EXPECT_EQ(form->ShowModal(), mrOk);
  EXPECT_EQ(kept->BlockCount(), 0);
  // Four forms were made, the deleted and the released one are gone, and the kept sibling and the
  // form itself remain: 4 - 2 = 2.
  EXPECT_EQ(Desktop->ControlCount(), 2) << "the released sibling went too";
}

TEST_F(FormTest, FormDestroyedDuringItsOwnRunEndsItWithCancel) {
  auto* sibling = AddForm({150, 0, 200, 40});
  sibling->SetLayoutVisible(true);
  auto* form = AddForm();
  // The form dies while its ShowModal is still on the stack, so from here on neither the run nor
  // the test may use it. The cancel result comes without anyone having set it.
  Script.Steps.push_back([&] { delete form; });
  EXPECT_EQ(form->ShowModal(), mrCancel);
  EXPECT_EQ(sibling->BlockCount(), 0);
  EXPECT_EQ(App().ModalLevel(), 0);
}

TEST_F(FormTest, FormWithoutParentRunsModallyWithoutBlockingAnything) {
  auto* onDesktop = AddForm();
  onDesktop->SetLayoutVisible(true);
  // No parent will free this form, so the test owns it through the pointer.
  auto form = std::make_unique<TTestForm>();
  std::int32_t blocks = -1;
  Script.Steps.push_back([&] {
    blocks = onDesktop->BlockCount() + Desktop->BlockCount();
    form->SetModalResult(mrYes);
  });
  EXPECT_EQ(form->ShowModal(), mrYes);
  EXPECT_EQ(blocks, 0);
  // Showing the form for the run loads its values even though it has no parent.
  EXPECT_EQ(form->LoadCount, 1);
}

// --- Closing ---

TEST_F(FormTest, ModelessFormClosesOnOkOrCancelUnlessBusyOrRefused) {
  // Busy is the number of BeginBusy calls, Allow is what the close query answers, and Closes tells
  // whether the form is expected to be freed.
  struct TCase {
    const char* Name;
    std::int32_t Result;
    int Busy;
    bool Allow;
    bool Closes;
  };
  const TCase cases[] = {
      {"OK", mrOk, 0, true, true},
      {"Cancel", mrCancel, 0, true, true},
      {"Yes does not close", mrYes, 0, true, false},
      {"busy", mrOk, 1, true, false},
      {"busy twice, once lowered", mrOk, 2, true, false},
      {"refused by the close query", mrCancel, 0, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* form = AddForm();
    form->SetLayoutVisible(true);
    for (int i = 0; i < c.Busy; ++i) form->BeginBusy();
    // The busy counter nests: two calls up and one down leave 1, which still refuses the close.
    if (c.Busy == 2) form->EndBusy();
    int queries = 0;
    form->OnCloseQuery = [&](TKRCustomForm* sender, bool& canClose) {
      EXPECT_EQ(sender, form);
      ++queries;
      canClose = c.Allow;
    };
    // Closing releases the form, so success shows as one control fewer on the desktop once Run has
    // handled the message.
    const int before = Desktop->ControlCount();
    form->SetModalResult(c.Result);
    Run();  // a released form is freed by its own message
    EXPECT_EQ(Desktop->ControlCount(), c.Closes ? before - 1 : before);
    // A closed form has been freed by now, so the checks below, which use the pointer, must not be
    // reached for it.
    if (c.Closes) continue;
    // Yes asks for no close at all, so nothing is refused and the result stays as it was set.
    EXPECT_EQ(form->ModalResult(), c.Result == mrYes ? mrYes : mrNone)
        << "a refused close sets the result back";
    // The query is expected once, in the row where a form that is not busy gets Cancel and the
    // handler refuses. The busy rows and the Yes row expect none.
    EXPECT_EQ(queries, c.Busy == 0 && c.Result != mrYes ? 1 : 0) << "a busy form asks nobody";
    delete form;
  }
}

// A closed modeless form is freed even where no window takes its release message: it has no
// parent, its parent is not on the screen, or its window went before the message came.
TEST_F(FormTest, ClosedModelessFormIsFreedWithoutAWindowToTakeItsMessage) {
  struct TCase {
    const char* Name;
    bool HolderOnScreen;      // the form sits on a panel of its own, shown on the screen or not
    bool NoParent;            // the form has no parent at all
    bool HolderLeavesScreen;  // the holder leaves the screen between Close and the messages
    bool InModalRun;          // closed by a step while another form runs modally
  };
  const TCase cases[] = {
      {"without a parent", false, true, false, false},
      {"on a panel off the screen", false, false, false, false},
      {"its window gone before the message", true, false, true, false},
      {"without a parent, during a modal run", false, true, false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The holder has no parent, so whether it is on the screen depends on ShowOnScreen alone.
    auto holder = std::make_unique<TKRPanel>();
    holder->SetBounds(0, 0, 100, 80);
    if (c.HolderOnScreen) holder->ShowOnScreen();
    auto* form = AddForm({0, 0, 60, 40}, holder.get());
    // AddForm puts a form on the desktop when it is given no parent, so a form without one has to
    // be taken off its parent afterwards.
    if (c.NoParent) form->SetParent(nullptr);
    form->SetLayoutVisible(true);
    Run();
    // The watch is a separate object that outlives the form, so it can be asked whether the form
    // is gone without touching the form's memory.
    const plat::TFreeWatch watch(form);
    bool closed = false;
    if (c.InModalRun) {
      auto* dialog = AddForm();
      bool goneDuringRun = false;
      Script.Steps.push_back([&] { closed = form->Close(); });
      Script.Steps.push_back([&] {
        // This is read in a later step than the Close and before the dialog gets its result, which
        // shows that the form was freed while the run was still going.
        goneDuringRun = watch.Gone;
        dialog->SetModalResult(mrOk);
      });
      EXPECT_EQ(dialog->ShowModal(), mrOk);
      EXPECT_FALSE(Script.Stalled);
      EXPECT_TRUE(goneDuringRun) << "freed once the loop turned, not at the run's end";
      delete dialog;
    } else {
      closed = form->Close();
      EXPECT_FALSE(watch.Gone) << "freed later, not inside Close";
      // The holder leaves after Close has asked for the release and before Run handles messages,
      // so the window that was there at Close is gone when the message is due.
      if (c.HolderLeavesScreen) holder->RemoveFromScreen();
      Run();
    }
    EXPECT_TRUE(closed);
    EXPECT_TRUE(watch.Gone);
    // The freed form must also have left its parent's list. In the rows without a parent the list
    // is empty from the moment the form was detached.
    EXPECT_EQ(holder->ControlCount(), 0);
  }
}

TEST_F(FormTest, BusyModalFormRefusesCloseButAButtonStillEndsTheRun) {
  auto* form = AddForm();
  auto* cancel = AddButton(form, {10, 10, 50, 30}, mrCancel);
  form->BeginBusy();
  // It starts as true, so the false expected below can come only from the step's call to Close.
  bool closed = true;
  Script.Steps.push_back([&] { closed = form->Close(); });
  Script.Steps.push_back(ClickStep(cancel));
  EXPECT_EQ(form->ShowModal(), mrCancel);
  EXPECT_FALSE(closed);
  // The end of the run does not reset the counter, so the caller's BeginBusy still needs its own
  // EndBusy to reach 0.
  form->EndBusy();
  EXPECT_EQ(form->BusyCount(), 0);
}

// --- Placement ---

TEST_F(FormTest, PlacementByPositionModeNearTheDesktopEdges) {
  auto* target = new TKRButton();
  target->SetParent(Desktop.get());
  target->SetBounds(170, 120, 20, 20);  // target point (180, 130)
  auto* nearOrigin = new TKRButton();
  nearOrigin->SetParent(Desktop.get());
  nearOrigin->SetBounds(0, 0, 20, 20);  // target point (10, 10)
  // Start and Expected are edges, not sizes: left, top, right, bottom. Cursor matters in mode 3
  // and Target in mode 5.
  struct TCase {
    const char* Name;
    std::uint8_t Mode;
    TRect Start;   // the form's bounds before it is shown
    TPoint Cursor;
    plat::TControl* Target;
    TRect Expected;
  };
  // A form that would cross an edge opens to the other side of its point: at x = 190 with width 60
  // the right edge would be 250, over 200, so the left edge becomes 190 - 60 = 130. Ending exactly
  // at 200 still fits. Where the other side has no room either, the form ends flush: width 250 at
  // x = 100 would start at -150 and is put at 200 - 250 = -50. The parent centre rounds down: (200
  // - 61) div 2 = 69.
  const TCase cases[] = {
      {"0 keeps the bounds", pmNone, {-30, 140, 30, 180}, {}, nullptr, {-30, 140, 30, 180}},
      // Work area 200 x 150: (200 - 60) div 2, (150 - 19 - 40) div 2.
      {"1 screen centre", pmScreenCenter, {0, 0, 60, 40}, {}, nullptr, {70, 45, 130, 85}},
      {"2 parent centre", pmParentCenter, {0, 0, 61, 41}, {}, nullptr, {69, 54, 130, 95}},
      {"3 cursor in the open", pmMousePos, {0, 0, 60, 40}, {20, 30}, nullptr, {20, 30, 80, 70}},
      {"3 cursor at the right edge opens left", pmMousePos, {0, 0, 60, 40}, {190, 30}, nullptr,
       {130, 30, 190, 70}},
      {"3 cursor at the bottom right opens left and up", pmMousePos, {0, 0, 60, 40}, {195, 145},
       nullptr, {135, 105, 195, 145}},
      {"3 cursor exactly fitting stays", pmMousePos, {0, 0, 60, 40}, {140, 110}, nullptr,
       {140, 110, 200, 150}},
      {"3 wider than the desktop ends flush right", pmMousePos, {0, 0, 250, 40}, {100, 10},
       nullptr, {-50, 10, 200, 50}},
      {"3 higher than the desktop ends flush at the bottom", pmMousePos, {0, 0, 60, 170},
       {10, 10}, nullptr, {10, -20, 70, 150}},
      {"4 inside stays", pmKeepInParent, {30, 20, 90, 60}, {}, nullptr, {30, 20, 90, 60}},
      {"4 over the right edge opens left of its corner", pmKeepInParent, {180, -10, 240, 30}, {},
       nullptr, {120, 0, 180, 40}},
      {"5 next to a target at the bottom right", pmNextToTarget, {0, 0, 60, 40}, {}, target,
       {120, 90, 180, 130}},
      {"5 next to a target at the top left", pmNextToTarget, {50, 50, 110, 90}, {}, nearOrigin,
       {10, 10, 70, 50}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* form = AddForm(c.Start);
    // SetTarget switches the mode to pmNextToTarget by itself, so the rows with a target do not
    // set their mode separately.
    if (c.Target) {
      form->SetTarget(c.Target);
      EXPECT_EQ(form->PositionMode(), pmNextToTarget);
    } else {
      form->SetPositionMode(c.Mode);
    }
    // The cursor is moved and the message handled before the form is shown, because placement
    // happens on showing and mode 3 uses the cursor's position at that moment.
    Backend->MouseMove(c.Cursor);
    Run();
    form->SetLayoutVisible(true);
    EXPECT_EQ(form->BoundsRect(), c.Expected);
    delete form;
  }
}

TEST_F(FormTest, ScreenCentreFollowsTheWorkArea) {
  // The work area is made smaller than the 200 x 150 desktop, so centring in the parent by mistake
  // would give a different rectangle.
  App().Screen().SetWorkAreaRect({0, 0, 160, 120});
  auto* form = AddForm({0, 0, 60, 40});
  form->SetLayoutVisible(true);
  form->SetPositionMode(pmScreenCenter);  // a visible form is placed at once
  EXPECT_EQ(form->BoundsRect(), (TRect{50, 30, 110, 70}));  // (160-60)/2, (120-19-40)/2
  // The form is moved away by hand, so a repeated placement would be visible in the bounds checked
  // below.
  form->SetBounds(0, 0, 60, 40);
  form->SetPositionMode(pmScreenCenter);  // unchanged: not placed again
  EXPECT_EQ(form->BoundsRect(), (TRect{0, 0, 60, 40}));
}

TEST_F(FormTest, PlacementGrowsTheFormToItsPreferredSizeAndNeverShrinksIt) {
  auto* form = AddForm({10, 10, 30, 30});
  form->SetConstraints({0, 0, 0, 0});
  auto* child = AddButton(form, {0, 0, 10, 10});
  auto* layout = TKRLayout::CreateFor(form, false, loVertical);
  child->SetLayout(layout);
  // The size is read after the layout is in place and before the form is shown, so it is the value
  // placement will compare with the form's own 20 x 20.
  const plat::TSize preferred = form->GetPreferredSize();
  form->SetPositionMode(pmKeepInParent);
  form->SetLayoutVisible(true);
  EXPECT_EQ(form->Width(), std::max(20, preferred.cx));
  EXPECT_EQ(form->Height(), std::max(20, preferred.cy));
  // The arguments are position and size, so the edges are 10, 10, 160 and 110. That lies inside
  // the desktop, so mode 4 has no reason to move the form and Place must leave the larger size
  // alone.
  form->SetBounds(10, 10, 150, 100);
  form->Place();
  EXPECT_EQ(form->BoundsRect(), (TRect{10, 10, 160, 110}));
}

TEST_F(FormTest, TargetOfAnActionIsTheObjectItRunsWith) {
  auto* form = AddForm();
  auto* button = AddButton(Desktop.get(), {150, 10, 190, 30});
  TKRAction action;
  form->SetTarget(&action);  // not executing: no target
  EXPECT_EQ(form->Target(), nullptr);
  EXPECT_EQ(form->PositionMode(), pmNone);

  // While the action executes it knows the object it was run with, so SetTarget resolves the
  // action to the button passed to ExecuteWith. Outside of that, as above, it yields no target and
  // leaves the mode unchanged.
  action.OnExecute = [&](TObject*) { form->SetTarget(&action); };
  action.ExecuteWith(button);
  EXPECT_EQ(form->Target(), button);
  EXPECT_EQ(form->PositionMode(), pmNextToTarget);

  form->SetTarget(nullptr);
  EXPECT_EQ(form->PositionMode(), pmNextToTarget) << "a nil target keeps the mode";
}

TEST_F(FormTest, TargetThatGoesAwayIsForgottenAndAnUnknownOneRaises) {
  auto* form = AddForm();
  auto* button = AddButton(Desktop.get(), {150, 10, 190, 30});
  form->SetTarget(button);
  // The form must hear of the deletion by itself, as nothing here clears its target before Target
  // is read.
  delete button;
  EXPECT_EQ(form->Target(), nullptr);
  form->SetLayoutVisible(true);  // placed in mode 5 without a target: kept where it is
  EXPECT_EQ(form->BoundsRect(), (TRect{20, 20, 100, 80}));
  // A window control that is no panel is forgotten too.
  form->SetLayoutVisible(false);
  auto* window = new plat::TWinControl();
  window->SetParent(Desktop.get());
  window->SetBounds(150, 10, 40, 20);
  form->SetTarget(window);
  delete window;
  EXPECT_EQ(form->Target(), nullptr);
  form->SetLayoutVisible(true);
  EXPECT_EQ(form->BoundsRect(), (TRect{20, 20, 100, 80}));
  // So is an item drawn by a control (a tree item, a grid cell), which is no component.
  form->SetLayoutVisible(false);
  // The override makes the item a usable target with a point of its own. If the form kept the item
  // after its deletion, the next showing would place it by that point, or by freed memory, instead
  // of keeping its bounds.
  class TPointItem : public TKRObject {
   public:
    plat::TPoint GetTargetPoint() const override { return {150, 10}; }
  };
  auto* item = new TPointItem();
  form->SetTarget(item);
  EXPECT_EQ(form->Target(), item);
  delete item;
  EXPECT_EQ(form->Target(), nullptr);
  form->SetLayoutVisible(true);
  EXPECT_EQ(form->BoundsRect(), (TRect{20, 20, 100, 80}));

  form->SetPositionMode(pmNone);
  TKRActionList unknown;
  try {
    // An action list is no accepted kind of target, so the call has to throw. Reaching the next
    // line is reported as a failure.
    form->SetTarget(&unknown);
    ADD_FAILURE() << "no error";
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.what(), "Неизвестный компонент target");
  }
  // The list is a local and dies at the end of this test, while the form lives on the desktop
  // until TearDown, so the form is left with no target.
  form->SetTarget(nullptr);
}

// --- Focus memory, activation and dialog keys ---

class FormFocusTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    Form = AddForm({10, 10, 190, 60});
    // The buttons are 40 wide and start 50 apart: x runs from 10 to 50, 60 to 100 and 110 to 150.
    // This leaves the right and lower part of the 180 x 50 form empty.
    for (int i = 0; i < 3; ++i) Buttons[i] = AddButton(Form, {10 + 50 * i, 10, 50 + 50 * i, 30});
    Form->SetLayoutVisible(true);
    // The messages that showing the form leaves behind are handled here, so each test begins with
    // the form active and its first button focused.
    Run();
  }
  // This is the control that holds the application's focus now. FocusedControl is the form's
  // memory, which stays while another form is active, so the tests check the two separately.
  plat::TWinControl* Focus() { return App().Input().Focus(); }
  TTestForm* Form = nullptr;
  TKRButton* Buttons[3] = {};
};

TEST_F(FormFocusTest, ShownFormIsActiveWithItsFirstControlFocused) {
  EXPECT_TRUE(Form->Active());
  EXPECT_EQ(Form->FocusedControl(), Buttons[0]);
  EXPECT_EQ(Focus(), Buttons[0]);
  EXPECT_EQ(FormManager().CurrentForm(), Form);
}

TEST_F(FormFocusTest, TabAndArrowsMoveTheFocusAmongTheFormsPanels) {
  struct TCase {
    std::uint16_t Key;
    plat::TShiftState Shift;
    int Expected;  // index of the focused button; -1 the focus stays
  };
  // The rows form one chain, each starting where the last one left the focus: 0, 1, 2, 0, 2, 1, 0,
  // 1, 2, 0, and the last stays at 0. Both directions wrap round, and Shift reverses Tab but not
  // the arrow: Shift+Right goes from 2 on to 0.
  const TCase cases[] = {
      {plat::VK_TAB, 0, 1},           {plat::VK_TAB, 0, 2},
      {plat::VK_TAB, 0, 0},           {plat::VK_TAB, plat::ssShift, 2},
      {plat::VK_LEFT, 0, 1},          {plat::VK_UP, 0, 0},
      {plat::VK_RIGHT, 0, 1},         {plat::VK_DOWN, 0, 2},
      {plat::VK_RIGHT, plat::ssShift, 0}, {plat::VK_TAB, plat::ssCtrl, -1},
  };
  int expected = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << c.Key << " shift " << int(c.Shift));
    Key(c.Key, c.Shift);
    if (c.Expected >= 0) expected = c.Expected;
    EXPECT_EQ(Focus(), Buttons[expected]);
    EXPECT_EQ(Form->FocusedControl(), Buttons[expected]);
  }
}

TEST_F(FormFocusTest, FormGivesTheFocusBackToItsRememberedControl) {
  // The last button is chosen because the form would focus the first one by default, so getting
  // the third back proves that it was remembered.
  Buttons[2]->SetFocus();
  Run();
  auto* other = AddForm({10, 80, 190, 140});
  auto* otherButton = AddButton(other, {10, 10, 50, 30});
  other->SetLayoutVisible(true);
  Run();
  EXPECT_EQ(Focus(), otherButton);
  EXPECT_FALSE(Form->Active());
  // The point (170, 40) lies inside the 180 x 50 form but right of the last button, which ends at
  // 150, so the click activates the form without choosing a button.
  Click(Form->ClientToScreen({170, 40}));  // the form's empty area
  EXPECT_TRUE(Form->Active());
  EXPECT_FALSE(other->Active());
  EXPECT_EQ(Focus(), Buttons[2]);
}

TEST_F(FormFocusTest, RememberedControlThatGoesIsReplacedByTheNextOne) {
  Buttons[1]->SetFocus();
  Run();
  Buttons[1]->SetLayoutVisible(false);
  EXPECT_EQ(Form->FocusedControl(), Buttons[2]);
  // The search goes on from the end to the start, and the hidden second button is passed over, so
  // the first one is taken.
  delete Buttons[2];
  EXPECT_EQ(Form->FocusedControl(), Buttons[0]) << "wrapping round";
  // Hidden, the form forgets a control that goes instead of keeping a dangling one.
  Form->SetLayoutVisible(false);
  delete Buttons[0];
  EXPECT_EQ(Form->FocusedControl(), nullptr);
  Form->SetLayoutVisible(true);
  Run();
  // The form takes the focus itself when it is shown with no child left that could.
  EXPECT_EQ(Focus(), Form) << "nothing focusable is left";
}

// A form nested in another (a desktop's panel in the program's window): the control focused
// inside is remembered by both. Freed, it is forgotten by the outer form as well, whose next
// refocus (the nested form going away) must not touch it.
TEST_F(FormFocusTest, AControlFreedInsideANestedFormIsForgottenByTheOuterFormToo) {
  auto* inner = AddForm({10, 35, 170, 50}, Form);
  auto* innerButton = AddButton(inner, {5, 2, 45, 12});
  inner->SetLayoutVisible(true);
  Run();
  // The outer form accepts a control that sits deeper than its own children, and this call is what
  // makes both forms remember the same button.
  Form->SetFocusedControl(innerButton);
  Run();
  ASSERT_EQ(Form->FocusedControl(), innerButton);
  ASSERT_EQ(inner->FocusedControl(), innerButton);
  // The address is kept for comparison and is never followed after the deletion.
  const plat::TWinControl* freed = innerButton;
  delete innerButton;
  EXPECT_NE(Form->FocusedControl(), freed);
  EXPECT_NE(inner->FocusedControl(), freed);
  // Removing the nested form makes the outer one look for a focus again, which is the moment when
  // a dangling memory would be used.
  delete inner;
  Run();
  EXPECT_NE(Form->FocusedControl(), freed);
  // The outer form must still follow the focus normally after the two deletions.
  Buttons[1]->SetFocus();
  Run();
  EXPECT_EQ(Form->FocusedControl(), Buttons[1]);
}

// With nothing focusable left, controls that cannot take the focus come and go without
// changing the memory; the first one that can take it is remembered, and a form told to
// remember none still takes the first focusable control when another one changes.
TEST_F(FormFocusTest, NothingFocusableUntilAControlThatCanTakeTheFocusIsShown) {
  for (TKRButton* button : Buttons) button->SetLayoutVisible(false);
  ASSERT_EQ(Form->FocusedControl(), nullptr);
  std::vector<TKRButton*> blocked;
  for (int i = 0; i < 20; ++i) {
    blocked.push_back(AddButton(Form, {10, 35, 50, 55}));
    // The buttons are disabled first and then hidden, so showing them later brings up controls
    // that are visible but still unable to take the focus.
    blocked.back()->SetEnabled(false);
    blocked.back()->SetLayoutVisible(false);
  }
  ASSERT_EQ(Form->FocusedControl(), nullptr);
  // The baseline is taken after the setting up, so the comparison below covers just the showing of
  // the disabled buttons and the deletion of one.
  const int changes = Form->FocusChanges;
  for (TKRButton* button : blocked) button->SetLayoutVisible(true);
  // The vector still holds the freed pointer at its end, so later lines use the front element
  // alone.
  delete blocked.back();
  EXPECT_EQ(Form->FocusedControl(), nullptr);
  EXPECT_EQ(Form->FocusChanges, changes);
  Buttons[1]->SetLayoutVisible(true);
  EXPECT_EQ(Form->FocusedControl(), Buttons[1]);

  Form->SetFocusedControl(Form);  // remembers none while Buttons[1] can take the focus
  ASSERT_EQ(Form->FocusedControl(), nullptr);
  // The hidden button is disabled and was not remembered, yet its change makes a form without a
  // memory look again, and the one focusable child is found.
  blocked.front()->SetLayoutVisible(false);
  EXPECT_EQ(Form->FocusedControl(), Buttons[1]);
}

TEST_F(FormFocusTest, EnablingTheFormAgainChecksItsRememberedControl) {
  // Disabling a child alone does not make the form check its memory, so for a while it may name a
  // control that cannot take the focus.
  Buttons[0]->SetEnabled(false);  // the remembered control can no longer take the focus
  EXPECT_EQ(Form->FocusedControl(), Buttons[0]) << "nothing checks it yet";
  // Switching the form off and on triggers the check, and the search goes on from the disabled
  // button to the next one that can take the focus.
  Form->SetEnabled(false);
  Form->SetEnabled(true);
  EXPECT_EQ(Form->FocusedControl(), Buttons[1]);
}

TEST_F(FormFocusTest, SetFocusedControlIgnoresWhatCannotTakeTheFocus) {
  Buttons[2]->SetLayoutVisible(false);
  // An ignored request leaves the memory as it was and must not call FocusedControlChanged, or the
  // count at the end would be 4 instead of 3.
  Form->SetFocusedControl(Buttons[2]);
  EXPECT_EQ(Form->FocusedControl(), Buttons[0]);
  Form->SetFocusedControl(Form);  // the form itself stands for none
  EXPECT_EQ(Form->FocusedControl(), nullptr);
  Form->SetFocusedControl(Buttons[1]);
  EXPECT_EQ(Focus(), Buttons[1]) << "an active form focuses it";
  EXPECT_EQ(Form->FocusChanges, 3);  // first control on showing, none, then the second
}

TEST_F(FormFocusTest, InvisibleOrDisabledFormRefusesTheFocus) {
  auto* hidden = AddForm();
  auto* disabled = AddForm();
  disabled->SetLayoutVisible(true);
  disabled->SetEnabled(false);
  // The focus sits on a working form first, so both refusals happen while another form holds it.
  Buttons[0]->SetFocus();
  Run();
  for (TKRCustomForm* form : {static_cast<TKRCustomForm*>(hidden), static_cast<TKRCustomForm*>(disabled)}) {
    try {
      form->SetFocus();
      ADD_FAILURE() << "no error";
    } catch (const plat::Exception& e) {
      EXPECT_STREQ(e.what(), "Невидимое или заблокированное окно не может принять фокус");
    }
  }
}

TEST_F(FormFocusTest, ActionShortcutAndEscapeOfAChildReachTheFormOnlyWhenItWantsThem) {
  int runs = 0, formKeys = 0;
  // Only Escape is counted, because the handler is called for other keys too once the form wants
  // its children's keys.
  Form->OnKeyDown = [&](TObject*, std::uint16_t& key, plat::TShiftState) {
    if (key == plat::VK_ESCAPE) ++formKeys;
  };
  // The focused button gets this key and not the form, since the form has neither the option nor
  // an action yet.
  Key(plat::VK_ESCAPE);
  EXPECT_EQ(formKeys, 0) << "without EscapeCancels or actions the children keep their keys";
  Form->SetFormOptions(foEscapeCancels);
  EXPECT_TRUE(Form->WantsChildKeys());
  Key(plat::VK_ESCAPE);
  EXPECT_EQ(formKeys, 1);

  // The option is taken away again, so a true answer from WantsChildKeys below can come only from
  // the added action.
  Form->SetFormOptions(0);
  auto* action = TKRAction::CreateWithShortCut(Form, [&](TObject*) { ++runs; },
                                               plat::ShortCut('S', plat::ssCtrl), "", "Save");
  Form->AddActions({action});
  EXPECT_TRUE(Form->WantsChildKeys());
  Key('S', plat::ssCtrl);
  EXPECT_EQ(runs, 1) << "run once, by the form";
  // A disabled action stays in the form's list, but its shortcut must no longer run it, so the
  // count stays at 1.
  action->SetEnabled(false);
  Key('S', plat::ssCtrl);
  EXPECT_EQ(runs, 1);
}

TEST_F(FormTest, ActivationBringsTheFormToTheFrontUnlessItKeepsItsPlace) {
  // Plain forms are used because the simple form never sets the focused bit that this test reads.
  // The two overlap in the corner from (60, 40) to (80, 60).
  auto* a = AddForm<TPlainForm>({0, 0, 80, 60});
  auto* b = AddForm<TPlainForm>({60, 40, 140, 100});
  a->SetLayoutVisible(true);
  b->SetLayoutVisible(true);
  Run();
  // The last index in the parent's list is the front, and the form shown last is both active and
  // there.
  EXPECT_EQ(Desktop->IndexOfControl(b), Desktop->ControlCount() - 1);
  EXPECT_TRUE(b->DrawState() & dsFocused);
  EXPECT_FALSE(a->DrawState() & dsFocused);

  // The point lies in the first form outside the overlap, so the click reaches it although the
  // other form is in front.
  Click({10, 10});
  EXPECT_TRUE(a->Active());
  EXPECT_EQ(Desktop->IndexOfControl(a), Desktop->ControlCount() - 1);
  EXPECT_TRUE(a->DrawState() & dsFocused);
  EXPECT_FALSE(b->DrawState() & dsFocused);

  b->SetFormOptions(foKeepZOrder);
  // The point lies in the second form alone. With foKeepZOrder the click activates it while the
  // first form keeps the last index.
  Click({130, 90});
  EXPECT_TRUE(b->Active());
  EXPECT_EQ(Desktop->IndexOfControl(a), Desktop->ControlCount() - 1);
}

TEST_F(FormTest, SimpleFormNeverShowsTheFocusedBitAndHasItsDefaults) {
  auto* form = AddForm();
  form->SetLayoutVisible(true);
  Run();
  EXPECT_TRUE(form->Active());
  EXPECT_FALSE(form->DrawState() & dsFocused);
  EXPECT_EQ(form->GetCaption()->Text(), "Форма");
  // The pointers are compared, not the texts: a second call must return the same container.
  EXPECT_EQ(form->GetCaption(), form->GetCaption()) << "made once";
  EXPECT_EQ(form->GetIcon()->ImageAddr(), "res>folder");
  EXPECT_EQ(form->Color(), plat::TColor{0xC0C0C0});
  EXPECT_TRUE(form->HasOptions(poFocusable | poRelativeBounds));
}

TEST_F(FormTest, LoadValuesRunsOnceHoweverOftenTheFormIsShown) {
  auto* form = AddForm();
  EXPECT_EQ(form->LoadCount, 0);
  // Two rounds are enough to tell loading on the first showing from loading on each one.
  for (int i = 0; i < 2; ++i) {
    form->SetLayoutVisible(true);
    form->SetLayoutVisible(false);
  }
  EXPECT_EQ(form->LoadCount, 1);
  EXPECT_TRUE(form->FormState() & fstValuesLoaded);
}

// --- Maximize and restore ---

TEST_F(FormTest, MaximizeFillsTheParentAndRestoreGivesTheFirstNormalStateBack) {
  // The normal state to come back later is 80 x 60 at (20, 30), with a raised frame of width 3.
  auto* form = AddForm({20, 30, 100, 90});
  form->SetFrame(fsRaised);
  form->SetFrameWidth(3);
  form->SetLayoutVisible(true);
  form->Restore();  // a normal form: nothing
  EXPECT_EQ(form->NormalState(), nullptr);

  form->Maximize();
  EXPECT_TRUE(form->IsMaximized());
  EXPECT_EQ(form->BoundsRect(), Desktop->ClientRect());
  EXPECT_EQ(form->Frame(), fsSolid);
  EXPECT_EQ(form->FrameWidth(), 0);
  EXPECT_EQ(form->GetNormalBounds(), (TRect{20, 30, 100, 90}));
  // Saving the state a second time would store the full desktop rectangle and the width 0 as
  // normal, and Restore could not bring the old size back.
  form->Maximize();  // again: the first normal state stays
  EXPECT_EQ(form->GetNormalBounds(), (TRect{20, 30, 100, 90}));
  Desktop->SetBounds(0, 0, 180, 140);
  EXPECT_EQ(form->BoundsRect(), (TRect{0, 0, 180, 140})) << "it follows its parent";

  form->Restore();
  EXPECT_FALSE(form->IsMaximized());
  EXPECT_EQ(form->NormalState(), nullptr);
  EXPECT_EQ(form->BoundsRect(), (TRect{20, 30, 100, 90}));
  EXPECT_EQ(form->Frame(), fsRaised);
  EXPECT_EQ(form->FrameWidth(), 3);
  // Without a saved normal state the normal bounds are the current ones.
  EXPECT_EQ(form->GetNormalBounds(), form->BoundsRect());
}

TEST_F(FormTest, SavedMaximizedFormLoadsMaximizedAndRestoresToTheSavedSize) {
  auto* form = AddForm({20, 30, 100, 90});
  form->SetFrameWidth(2);
  // The form is maximized while hidden, so saving must not depend on its having been shown.
  form->Maximize();
  TObjMaker maker(TObjMaker::CreateNew);
  form->SaveToMaker(maker);
  {
    // The saver lives in its own block and is gone before the same maker is used for loading.
    TComponentSaver saver(&maker);
    EXPECT_TRUE(CellToBoolean(saver.ReadValue("Maximized"), false));
    // The cell yields the rectangle type of kr, not the platform's one used in these tests, so the
    // four edges are copied over for the comparison.
    const kr::TRect r = CellToRect(saver.ReadValue("BoundsRect"));
    // The record holds the normal size moved to the origin: 100 - 20 = 80 and 90 - 30 = 60. The
    // place is not saved.
    EXPECT_EQ((TRect{r.Left, r.Top, r.Right, r.Bottom}), (TRect{0, 0, 80, 60}));
    // The frame width comes from the normal state too. The maximized form itself has 0.
    EXPECT_EQ(CellToInteger(saver.ReadValue("FrameWidth")), 2);
  }

  // This form starts with another place and size, 45 x 44 at (5, 6), so it shows which part comes
  // from the record and which stays its own.
  auto* fresh = AddForm({5, 6, 50, 50});
  fresh->LoadFromMaker(maker);
  EXPECT_TRUE(fresh->IsMaximized());
  fresh->SetLayoutVisible(true);
  EXPECT_EQ(fresh->BoundsRect(), Desktop->ClientRect());
  fresh->Restore();
  // The form's own corner plus the saved size gives 5 + 80 = 85 and 6 + 60 = 66.
  EXPECT_EQ(fresh->BoundsRect(), (TRect{5, 6, 85, 66})) << "the saved size at its own place";
  EXPECT_EQ(fresh->FrameWidth(), 2);

  // A record of a normal form restores a maximized one.
  TObjMaker normal(TObjMaker::CreateNew);
  // The first form is restored before it is saved, so this record describes a normal form of the
  // same 80 x 60 size.
  form->Restore();
  form->SaveToMaker(normal);
  fresh->Maximize();
  fresh->LoadFromMaker(normal);
  EXPECT_FALSE(fresh->IsMaximized());
  EXPECT_EQ(fresh->BoundsRect(), (TRect{5, 6, 85, 66}));
}

}  // namespace
}  // namespace kr::test::forms
