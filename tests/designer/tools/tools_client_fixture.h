// The designer tools' common test fixture: a client application with the designer's plug-ins.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components_engine.h"
#include "constructor_desktop_answer.h"
#include "data/data_starter_support.h"
#include "data/transactions/data_starter.h"
#include "designer/designer_module.h"
#include "foundation/base/foundation_services.h"
#include "foundation/registry/registry.h"
#include "platform/engine_services.h"
#include "platform/gui/application.h"
#include "platform/gui/clock.h"
#include "platform/gui/headless.h"
#include "platform/gui/keys.h"
#include "platform/gui/test_font.h"
#include "runtime/client/app_signals.h"
#include "runtime/client/client_application.h"
#include "runtime/client/main_form.h"
#include "runtime/runtime_start.h"
#include "runtime/session/client_session.h"
#include "support/engine_fixture.h"
#include "ui/controls/captioned_form.h"
#include "ui/controls/edit.h"
#include "ui/desktop_services.h"
#include "ui/dialogs/layout_builder.h"

namespace kr::test {

// A client application with the designer's plug-ins over a local data start on the headless back
// end (sessions started by the test), the window layer's clipboard and typed characters, and
// synthetic keys on a manual clock.
class ToolsClientTest : public test::DataStarterFixture {
 protected:
  void SetUp() override {
    DataStarterFixture::SetUp();
    test::ComposeEngineUpTo(DesignerModule());
    // The window layer's clipboard and typed characters, which the paste goes through.
    TFoundationServices foundation = plat::ServicePart<TFoundationServices>();
    foundation.Desktop = WindowLayerDesktopHooks();
    Installed.emplace(test::ComponentsEngineServices().With(foundation));
    plat::UseTestFont(true);
    auto clock = std::make_unique<plat::TManualClock>(1000);
    Clock = clock.get();
    auto backend = std::make_unique<plat::THeadlessBackend>(plat::TSize{1024, 768});
    Backend = backend.get();
    plat::Application().Initialize(std::move(backend), std::move(clock));
    RegisterRuntimeClasses();
    InstallAppSignals();
    DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, 3);
    ASSERT_TRUE(OpenRegistryFile(Path("kr.krr"), 0));
    RegistryOpen = true;
    App = std::make_unique<TClientApplication>();
    App->Initialize();
    Answer = std::make_unique<test::TConstructorDesktopAnswer>(*App);
    App->SetState(App->State() | kAppStarted);
    App->MainForm()->Show();
    Run();
  }
  void TearDown() override {
    Windows.clear();
    if (App) App->StopSession();
    Answer.reset();
    App.reset();
    if (RegistryOpen) CloseRegistryFile();
    if (DataStarter().Started()) DataStarter().Stop();
    plat::Application().MainForm = nullptr;
    if (plat::Application().Initialized()) plat::Application().Finalize();
    plat::UseTestFont(false);
    Installed.reset();
    DataStarterFixture::TearDown();
  }

  void Run() { plat::Application().ProcessMessages(); }
  void Advance() {
    Clock->Advance(1000);
    Run();
  }
  void Press(std::uint16_t key, bool ctrl, bool alt) {
    if (ctrl) Backend->KeyDown(plat::VK_CONTROL);
    if (alt) Backend->KeyDown(plat::VK_MENU);
    Backend->Key(key);
    if (alt) Backend->KeyUp(plat::VK_MENU);
    if (ctrl) Backend->KeyUp(plat::VK_CONTROL);
    Advance();
  }
  void StartUserSession() {
    App->StartSession(true, TUserLoginInfo{"admin", "250963", lkUser, ""});
    ASSERT_NE(nullptr, App->GetClientSession());
    Run();
  }
  template <class T>
  T* Plugin() const {
    return dynamic_cast<T*>(App->FindPluginByClass(&T::ClassInfo()));
  }
  // A window on the main panel with a caption and one edit, shown; owned by the fixture.
  TKRForm* ShowWindow(const std::string& caption, TKREdit** edit = nullptr) {
    auto window = std::make_unique<TKRForm>();
    window->SetParent(App->GetMainPanel());
    window->SetBounds(20 + 10 * static_cast<int>(Windows.size()), 20, 300, 120);
    window->GetCaption()->SetText(caption);
    TKREdit* made = nullptr;
    {
      TLayoutSaver saver;
      LayoutBegin(window.get(), loVertical, -1, -1);
      made = LayoutAddControl<TKREdit>();
    }
    window->SetVisible(true);
    Run();
    made->SetFocus();
    Run();
    if (edit) *edit = made;
    Windows.push_back(std::move(window));
    return Windows.back().get();
  }

  std::optional<plat::TScopedEngineServices> Installed;
  plat::TManualClock* Clock = nullptr;
  plat::THeadlessBackend* Backend = nullptr;
  std::unique_ptr<TClientApplication> App;
  std::unique_ptr<test::TConstructorDesktopAnswer> Answer;
  std::vector<std::unique_ptr<TKRForm>> Windows;
  bool RegistryOpen = false;
};

}  // namespace kr::test
