// The object-model fixture with a desktop panel filling its 320 x 240 screen as the main form,
// on which dialogs are shown, and a modal script (controls/form_fixture.h) that drives their
// modal runs from the idle handler instead of waiting for input.
#pragma once

#include <functional>
#include <memory>

#include "controls/form_fixture.h"
#include "om_fixture.h"
#include "platform/gui/application.h"
#include "ui/controls/desktop.h"

namespace kr::test {

class OmDesktopTest : public OmTest {
 protected:
  void SetUp() override {
    OmTest::SetUp();
    Desktop = std::make_unique<TKRDesktopPanel>();
    Desktop->SetBounds(0, 0, 320, 240);
    Desktop->SetOptions(Desktop->Options() & ~poFocusable);
    Desktop->SetLayoutVisible(true);
    Desktop->ShowOnScreen();
    plat::Application().MainForm = Desktop.get();
    Script.Install();
    Run();
  }
  void TearDown() override {
    plat::Application().MainForm = nullptr;
    Desktop.reset();
    OmTest::TearDown();
  }

  void Run() { plat::Application().ProcessMessages(); }
  // A first show without a modal run loads the dialog.
  void Show(TKRCustomForm* form) {
    form->SetLayoutVisible(true);
    Run();
  }
  // A script step that clicks the control's centre.
  std::function<void()> ClickStep(plat::TControl* control) {
    return [this, control] {
      Backend->Click(control->ClientToScreen({control->Width() / 2, control->Height() / 2}));
    };
  }

  std::unique_ptr<TKRDesktopPanel> Desktop;
  forms::TModalScript Script;
};

}  // namespace kr::test
