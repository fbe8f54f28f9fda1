// The desktops seen by a user in a real SDL2 window (Xvfb in CI): a user's session opens its
// desktop, which names itself "Рабочий стол \"...\"" and greets with "Добро пожаловать в ...",
// the greeting read back from the window's pixels; a designer's session on a user desktop goes to
// design mode with F5, pressed on the window, and back.
#include <gtest/gtest.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/base/components_services.h"
#include "components_engine.h"
#include "components/components_module.h"
#include "components/design/design_forms.h"
#include "components/design/scenario_control.h"
#include "data/data_starter_support.h"
#include "data/facade/om_forms.h"
#include "data/facade/om_global.h"
#include "data/transactions/data_starter.h"
#include "datasources/base/data_source.h"
#include "foundation/cells/values.h"
#include "foundation/registry/config_store.h"
#include "foundation/registry/registry.h"
#include "metadata/addr/om_addr.h"
#include "metadata/model/metadata_services.h"
#include "platform/engine_services.h"
#include "platform/gui/application.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/keys.h"
#include "platform/gui/picture_files.h"
#include "platform/gui/screen.h"
#include "platform/gui/test_font.h"
#include "runtime/client/app_signals.h"
#include "runtime/client/client_application.h"
#include "runtime/client/main_form.h"
#include "runtime/omui/ds_display.h"
#include "runtime/omui/entity_display.h"
#include "runtime/runtime_start.h"
#include "runtime/session/client_session.h"
#include "runtime/session/server_session.h"
#include "support/engine_fixture.h"
#include "support/sdl_window.h"
#include "support/text_print.h"
#include "support/window_shot.h"
#include "ui/controls/desktop.h"
#include "ui/dialogs/dialogs.h"

namespace kr {
namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr const char* kDesktopName = "Главный стол";

// A fresh data folder with the desktop "Главный стол" in the designers' and the users' form
// stores, the program's modules up to the form components, and the client application on a real
// SDL window with its main window shown.
class DesktopWindowTest : public test::DataStarterFixture {
 protected:
  void SetUp() override {
    DataStarterFixture::SetUp();
    Installed.emplace(test::ComponentsEngineServices());
    // The fixed-metric test font: no system font is loaded.
    plat::UseTestFont(true);
    std::string why;
    Sdl = test::StartSdlWindow("Korvalenta", {kWidth, kHeight}, why);
    if (!Sdl) GTEST_SKIP() << why;
    RegisterRuntimeClasses();
    InstallAppSignals();

    // Designers and users keep their forms in stores of their own.
    DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, 3);
    for (std::uint8_t mode : {0, 1}) {
      OMGlobal().Open(mode, {});
      std::unique_ptr<TOMFormAddr> address =
          CreateTypeForm(*OMGlobal().SuperclassType(), kDesktopName, ftDesktop, fkNone);
      (mode == 0 ? DesignerDesktop : UserDesktop) = std::move(address);
      OMGlobal().Close();
    }
    DataStarter().Stop();

    ASSERT_TRUE(OpenRegistryFile(Path("kr.krr"), 0));
    RegistryOpen = true;
    App = std::make_unique<TClientApplication>();
    App->Initialize();
    // The login is this test's own: the application counts as started, so showing the main
    // window runs no login loop.
    App->SetState(App->State() | kAppStarted);
    App->MainForm()->Show();
    Settle();
  }
  void TearDown() override {
    if (App) App->StopSession();
    App.reset();
    if (RegistryOpen) CloseRegistryFile();
    OMGlobal().Close();
    if (DataStarter().Started()) DataStarter().Stop();
    plat::Application().MainForm = nullptr;
    if (Sdl) test::StopSdlWindow();
    plat::UseTestFont(false);
    Installed.reset();
    DataStarterFixture::TearDown();
  }

  // Runs the message loop for a while, as a user waits for the window to settle.
  void Settle() {
    for (int i = 0; i < 20; ++i) {
      plat::Application().ProcessMessages();
      SDL_Delay(10);
    }
  }
  TClientSession* Session() const {
    return dynamic_cast<TClientSession*>(App->GetClientSession());
  }
  // What the window shows now.
  test::TWindowShot Shown() const { return test::ShownShot(*Sdl, kWidth, kHeight); }

  std::optional<plat::TScopedEngineServices> Installed;
  plat::TSdlBackend* Sdl = nullptr;
  std::unique_ptr<TClientApplication> App;
  std::unique_ptr<TOMFormAddr> DesignerDesktop, UserDesktop;
  bool RegistryOpen = false;
};

TEST_F(DesktopWindowTest, AUserLogsInToTheDesktopAndIsGreetedOnTheScreen) {
  const TUserLoginInfo user{"admin", "250963", lkUser, ""};
  // The desktop as it was designed: stored with its resource (a desktop without one is shown
  // as a default desktop, which greets nobody).
  App->StartSession(true, user);
  ASSERT_NE(nullptr, Session());
  Session()->SetDesktop(std::unique_ptr<TCustomValue>(UserDesktop->Clone().release()));
  auto* made = dynamic_cast<TDesignDesktop*>(Session()->DesktopEntity());
  ASSERT_NE(nullptr, made);
  made->SaveForm();
  App->StopSession();
  Settle();

  // The login's last step: the session started and the configured desktop set.
  App->StartSession(true, user);
  ASSERT_NE(nullptr, Session());
  Session()->SetDesktop(std::unique_ptr<TCustomValue>(UserDesktop->Clone().release()));
  // A few turns of the loop to paint, well within the greeting's two seconds.
  for (int i = 0; i < 3; ++i) plat::Application().ProcessMessages();
  auto* desktop = dynamic_cast<TDesignDesktop*>(Session()->DesktopEntity());
  ASSERT_NE(nullptr, desktop) << "the user's desktop did not open";
  auto* panel = dynamic_cast<TKRDesktopPanel*>(desktop->GetControl());
  ASSERT_NE(nullptr, panel);
  EXPECT_TRUE(panel->Showing());
  EXPECT_TEXT_EQ(std::string("Рабочий стол \"") + kDesktopName + "\"", panel->GetCaption()->Text());
  EXPECT_TEXT_EQ(kDesktopName, plat::Application().Title);

  TKRPopupWindow* notice = TKRPopupWindow::Instance();
  ASSERT_NE(nullptr, notice) << "no greeting";
  EXPECT_TEXT_EQ("Добро пожаловать в ...", notice->TitlePanel()->Text().Text());
  EXPECT_TEXT_EQ(kDesktopName, notice->TextPanel()->Text().Text());
  const plat::TRect title = test::ControlScreenRect(notice->TitlePanel());
  const plat::TRect text = test::ControlScreenRect(notice->TextPanel());
  const test::TWindowShot greeted = Shown();
  ASSERT_FALSE(greeted.Empty());
  const std::string png = "/tmp/korvalenta-user-desktop.png";
  test::SaveShotPng(greeted, png);
  // The window shows what the program drew, and the greeting's two lines are written on it.
  test::ExpectSamePixels(Sdl->ReadShownPixels({0, 0, kWidth, kHeight}),
                         test::ComposedPixels(kWidth, kHeight), kWidth);
  // "Добро пожаловать в ..." and "Главный стол", word by word.
  EXPECT_EQ((std::vector<int>{5, 10, 1, 3}), test::ShotWordLengths(greeted, title)) << png;
  EXPECT_EQ((std::vector<int>{7, 4}), test::ShotWordLengths(greeted, text)) << png;

  // The greeting goes: where its title and text stood the desktop shows again.
  notice->Dismiss();
  Settle();
  const test::TWindowShot after = Shown();
  ASSERT_FALSE(after.Empty());
  EXPECT_GT(test::ChangedPixels(greeted, after, title), 50) << png;
  EXPECT_GT(test::ChangedPixels(greeted, after, text), 50) << png;
}

TEST_F(DesktopWindowTest, ADesignerOnAUserDesktopGoesToDesignModeWithF5AndBack) {
  // The designer's last desktop is the user desktop.
  TConfigStore(kSessionLayoutStore)
      .WriteCell(kLayoutLastDesktop, ValueToCell(DesignerDesktop.get()));
  App->StartSession(true, TUserLoginInfo{"admin", "250963", lkDesigner, ""});
  ASSERT_NE(nullptr, Session());
  Settle();
  ASSERT_NE(nullptr, dynamic_cast<TDesignDesktop*>(Session()->DesktopEntity()))
      << "the designer's desktop did not open";
  if (TKRPopupWindow* notice = TKRPopupWindow::Instance()) notice->Dismiss();
  Settle();
  auto* plugin = dynamic_cast<TScenarioControlPlugin*>(
      App->FindPluginByClass(&TScenarioControlPlugin::ClassInfo()));
  ASSERT_NE(nullptr, plugin);
  TKRAction* mode = plugin->ModeAction();
  ASSERT_TRUE(mode->Enabled());
  EXPECT_TEXT_EQ("Режим исполнения", mode->Caption());

  struct TStep {
    const char* Name;
    bool Design;
    const char* Caption;
  };
  for (const TStep& step : {TStep{"to design mode", true, "Режим редакции"},
                            TStep{"back to run mode", false, "Режим исполнения"}}) {
    SCOPED_TRACE(step.Name);
    test::PushSdlKey(SDL_SCANCODE_F5);
    Settle();
    EXPECT_EQ(step.Design, Session()->EditMode());
    EXPECT_EQ(!step.Design, Session()->IsRunMode());
    EXPECT_TEXT_EQ(step.Caption, mode->Caption());
    const test::TWindowShot shot = Shown();
    ASSERT_FALSE(shot.Empty());
    if (step.Design) test::SaveShotPng(shot, "/tmp/korvalenta-designer-design-mode.png");
    test::ExpectSamePixels(Sdl->ReadShownPixels({0, 0, kWidth, kHeight}),
                           test::ComposedPixels(kWidth, kHeight), kWidth);
  }
  EXPECT_EQ(nullptr, TKRPopupWindow::Instance()) << "a notice refused the switch";
}

}  // namespace
}  // namespace kr
