// Forms on a desktop panel on the headless back end: a desktop that fills the 200 x 150 screen,
// forms and buttons placed on it, and a script that drives modal loops from the application's
// idle handler so that no test waits for input that never comes.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "platform/gui/application.h"
#include "platform/gui/input.h"
#include "platform/gui/keys.h"
#include "support/idle_script.h"
#include "support/modal_forms.h"
#include "ui/controls/button.h"
#include "ui/controls/desktop.h"
#include "ui/controls/form.h"
#include "ui/ui_fixture.h"

namespace kr::test::forms {

using plat::TPoint;
using plat::TRect;

// A simple form that counts what the base calls on it and lets a test hook the result check.
class TTestForm : public TKRSimpleForm {
 public:
  using TKRSimpleForm::TKRSimpleForm;
  void LoadValues() override { ++LoadCount; }
  void CheckModalResult(std::int32_t& result) override {
    Checked.push_back(result);
    if (OnCheck) OnCheck(result);
    TKRSimpleForm::CheckModalResult(result);
  }
  void FocusedControlChanged() override { ++FocusChanges; }
  int LoadCount = 0;
  int FocusChanges = 0;
  std::vector<std::int32_t> Checked;
  std::function<void(std::int32_t& result)> OnCheck;
};

// A form of the base itself, which shows its activity as the focused draw-state bit.
class TPlainForm : public TKRCustomForm {
 public:
  using TKRCustomForm::TKRCustomForm;
  TKRImageContainer* GetIcon() override { return &Icon; }
  TKRTextContainer* GetCaption() override { return &Caption; }
  TKRImageContainer Icon;
  TKRTextContainer Caption;
};

// Steps that run one by one whenever a loop waits for input (each usually queues synthetic
// input). When the steps are used up while a form still runs modally, the script is stalled:
// every modal run is ended with kStalled instead of waiting for ever.
struct TModalScript : TIdleScript {
  static constexpr std::int32_t kStalled = -99;

  void Install() {
    TIdleScript::Install(
        [] { return EndModalForms(kStalled); },
        true);
  }
};

class FormTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    Desktop = std::make_unique<TKRDesktopPanel>();
    Desktop->SetBounds(0, 0, 200, 150);
    // As the session makes it: the desktop never takes the focus itself.
    Desktop->SetOptions(Desktop->Options() & ~poFocusable);
    Desktop->SetLayoutVisible(true);
    Desktop->ShowOnScreen();
    Script.Install();
    Run();
  }
  void TearDown() override {
    Desktop.reset();
    FormManager().SetAppActive(true);
    UiTest::TearDown();
  }

  void Run() { App().ProcessMessages(); }

  // A hidden form on the desktop (or on the given parent; none with nullptr and noParent).
  template <class T = TTestForm>
  T* AddForm(TRect bounds = {20, 20, 100, 80}, plat::TWinControl* parent = nullptr) {
    auto* form = new T();
    form->SetParent(parent ? parent : Desktop.get());
    form->SetBounds(bounds.Left, bounds.Top, bounds.Width(), bounds.Height());
    return form;
  }
  // A button with a tab stop on the parent.
  TKRButton* AddButton(plat::TWinControl* parent, TRect bounds, std::int32_t modalResult = 0) {
    auto* button = new TKRButton();
    button->SetParent(parent);
    button->SetBounds(bounds.Left, bounds.Top, bounds.Width(), bounds.Height());
    button->ModalResult = modalResult;
    return button;
  }
  // The centre of a control on the screen.
  static TPoint Centre(plat::TControl* control) {
    return control->ClientToScreen({control->Width() / 2, control->Height() / 2});
  }
  // A click on the screen point; the clock moves on so the next click is no double click.
  void Click(TPoint p) {
    Backend->Click(p);
    Run();
    Clock->Advance(1000);
  }
  void Key(std::uint16_t key, plat::TShiftState shift = 0) {
    if (shift & plat::ssShift) Backend->KeyDown(plat::VK_SHIFT);
    if (shift & plat::ssCtrl) Backend->KeyDown(plat::VK_CONTROL);
    Backend->Key(key);
    if (shift & plat::ssCtrl) Backend->KeyUp(plat::VK_CONTROL);
    if (shift & plat::ssShift) Backend->KeyUp(plat::VK_SHIFT);
    Run();
  }
  // A script step that queues a click (taken by the running loop).
  std::function<void()> ClickStep(plat::TControl* control) {
    return [this, control] {
      Backend->Click(Centre(control));
      Clock->Advance(1000);
    };
  }

  std::unique_ptr<TKRDesktopPanel> Desktop;
  TModalScript Script;
};

}  // namespace kr::test::forms
