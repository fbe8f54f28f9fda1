// The reports' client tests: the designer tools' session fixture (a user's local session on the
// headless back end, the main window shown) with the classes composed up to the reports' module,
// so that the application makes the reports' plug-ins, and a script that drives modal runs by
// synthetic input.
#pragma once

#include <gtest/gtest.h>

#include "platform/gui/application.h"
#include "reporting/reporting_module.h"
#include "support/engine_fixture.h"
#include "support/idle_script.h"
#include "support/modal_forms.h"
#include "designer/tools/tools_client_fixture.h"

namespace kr::test {

class ReportingClientTest : public ToolsClientTest {
 protected:
  void SetUp() override {
    // The reports' classes registered before the application starts and makes its plug-ins,
    // and their part of the form components' services (the page signal) over the designer's.
    (void)ComposeEngineUpTo(ReportingModule());
    ToolsClientTest::SetUp();
    if (HasFatalFailure()) return;
    UseDesignerServices(Real, ReportingModule());
    // A modal run still open once the steps are used up ends instead of waiting for ever.
    Script.Install([] { return EndModalForms(kStalled); }, true);
  }

  // A click in the middle of the control, as a step of the script.
  std::function<void()> ClickStep(plat::TControl* control) {
    return [this, control] {
      Backend->Click(control->ClientToScreen({control->Width() / 2, control->Height() / 2}));
      Clock->Advance(1000);
    };
  }

  static constexpr std::int32_t kStalled = -99;
  TIdleScript Script;
};

}  // namespace kr::test
