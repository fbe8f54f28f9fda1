// Takes arbitrary bytes as an address typed into the system browser's address box of a designer
// session (the client application with the server half in the same process, on a data folder
// started once per process, on the headless back end). The address is parsed and its page opened
// ("start:", "data:<object id>" read through the session's data source, "omaccess:", ...) or the
// error page shown; the history keeps the address, back and forward load it again, and the
// tab goes without leaving anything behind. The browser window is made once, small, and each input
// gets a fresh tab of it (the window's first tab, as a new window gets), so that an input's time
// goes to its page rather than to making and painting a whole window.
//
// Input: byte 0 chooses how the address is sent (bit 0: Enter in the box, else the refresh
// action; bit 1: back and forward afterwards); the rest is the address.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "data/actions/action_registry.h"
#include "data/data_starter_config.h"
#include "data/transactions/data_starter.h"
#include "datasources/datasources_module.h"
#include "foundation/base/foundation_services.h"
#include "foundation/config/app_config.h"
#include "foundation/registry/registry.h"
#include "fuzz_support.h"
#include "metadata/model/metadata_services.h"
#include "platform/engine_services.h"
#include "platform/gui/application.h"
#include "platform/gui/clock.h"
#include "platform/gui/headless.h"
#include "platform/gui/keys.h"
#include "platform/gui/test_font.h"
#include "runtime/browser/browser.h"
#include "runtime/client/app_signals.h"
#include "runtime/client/client_application.h"
#include "runtime/client/main_form.h"
#include "runtime/desktop_answer.h"
#include "runtime/omui/ds_display.h"
#include "runtime/runtime_start.h"
#include "runtime/session/client_session.h"
#include "runtime/session/server_session.h"
#include "script/script_root.h"
#include "support/engine_fixture.h"

using namespace kr;

namespace {

// The screen and the browser window are small: painting is most of an input's time.
constexpr plat::TSize kScreen{320, 240};

struct TBrowserFuzzSession {
  TBrowserFuzzSession() {
    // A data folder of this process, started as a designer's local start.
    const std::string root = fuzz::ProcessPath("browser_address");
    std::filesystem::create_directories(root + "/scenario");
    const std::string config = test::DataStarterConfigText(root, "");
    fuzz::WriteFile(root + "/config.ini", reinterpret_cast<const std::uint8_t*>(config.data()),
                    config.size());
    RegisterTransactionActions();
    std::unique_ptr<TAppConfig> appConfig = MakeAppConfig(root);
    appConfig->Load();
    TFoundationServices foundation;
    foundation.Config = std::move(appConfig);
    // The real metadata and data services, and the data sources' parts of both session halves.
    const plat::TEngineServices real = test::ComposeEngineUpTo(DataSourcesModule());
    Services = std::make_unique<plat::TScopedEngineServices>(
        real.With(std::move(foundation)).With(TDataStartServices{}));
    plat::UseTestFont(true);
    auto backend = std::make_unique<plat::THeadlessBackend>(plat::TSize{kScreen.cx, kScreen.cy});
    Backend = backend.get();
    plat::Application().Initialize(std::move(backend), std::make_unique<plat::TManualClock>(1000));
    RegisterRuntimeClasses();
    RegisterScriptUnits();
    if (!RootScriptContext()) RegisterClientUnits();
    InstallAppSignals();
    DataStarter().BaseFolder = root;
    DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, 3);
    if (!OpenRegistryFile(root + "/kr.krr", 0)) std::abort();
    App = std::make_unique<TClientApplication>();
    App->Initialize();
    Answer = std::make_unique<test::TBareDesktopAnswer>(*App);
    // The window and its working panel on the screen, without the first show's start of the
    // application (the login dialog): the session is opened here.
    App->MainForm()->ShowOnScreen();
    App->MainForm()->SetVisible(true);
    App->GetMainPanel()->Show();
    App->StartSession(true, TUserLoginInfo{"admin", "250963", lkDesigner, ""});
    if (!dynamic_cast<TClientSession*>(App->GetClientSession())) std::abort();
    Window = TBrowserWindow::CreateShown(App->GetMainPanel());
    Window->SetBounds(0, 0, kScreen.cx, kScreen.cy);
    Run();
    // Each input starts without tabs: its first tab is the start page, as in a new window.
    while (Window->TabCount() > 0) delete Window->TabPage(0);
    Run();
  }

  // At the process's exit, before the statics the data service uses go (the long-job manager):
  // the session, the application, the registry and the data service end as the program ends them.
  void Shutdown() {
    try {
      delete Window;
      Window = nullptr;
      Run();
      App->StopSession();
      Answer.reset();
      App.reset();
      CloseRegistryFile();
      if (DataStarter().Started()) DataStarter().Stop();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "the browser's session did not end: %s\n", error.what());
      std::abort();
    }
  }

  static void Run() { plat::Application().ProcessMessages(); }

  std::unique_ptr<plat::TScopedEngineServices> Services;
  plat::THeadlessBackend* Backend = nullptr;
  std::unique_ptr<TClientApplication> App;
  std::unique_ptr<test::TBareDesktopAnswer> Answer;
  TBrowserWindow* Window = nullptr;  // until Shutdown
};

TBrowserFuzzSession& Session() {
  static TBrowserFuzzSession* session = [] {
    auto* made = new TBrowserFuzzSession;  // lives for the process
    std::atexit([] { Session().Shutdown(); });
    return made;
  }();
  return *session;
}

// The tab shows a page for its address: the provider of the address's scheme or the error page.
void CheckShown(TBrowserTabPage& tab, const std::string& address) {
  TBrowserCustom* provider = tab.Provider();
  if (!provider || !tab.View()) std::abort();
  if (dynamic_cast<TBrowserError*>(provider)) return;
  if (provider->GetScheme() != UrlScheme(address)) std::abort();
}

}  // namespace

// The fixed state is made before the first input, so that no input's time includes it.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  kr::fuzz::UseDefaultFlags(argc, argv, {"-entropic=0"});
  Session();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  TBrowserFuzzSession& session = Session();
  const std::uint8_t road = data[0];
  const std::string typed(reinterpret_cast<const char*>(data + 1), size - 1);

  TBrowserWindow* window = session.Window;
  window->EnsureStartPage();
  session.Run();
  TBrowserTabPage* tab = window->CurrentTab();
  if (!tab) std::abort();
  TBrowserAddressBox* box = tab->AddressBox();
  box->Text().SetText(typed);
  const std::string address = box->GetText();  // what the box holds of the bytes
  if ((road & 1) != 0) {
    box->SetFocus();
    session.Run();
    session.Backend->Key(plat::VK_RETURN);
  } else {
    tab->RefreshAction()->Execute();
  }
  session.Run();
  tab = window->CurrentTab();
  if (!tab || tab->History().size() != 2 || tab->History().back() != address) std::abort();
  CheckShown(*tab, address);
  if ((road & 2) != 0) {
    tab->Back();
    session.Run();
    CheckShown(*tab, "start:");
    tab->Forward();
    session.Run();
    if (tab->HistoryPos() != 1) std::abort();
    CheckShown(*tab, address);
  }
  // The tab goes with its pages; the window is left without tabs for the next input.
  while (window->TabCount() > 0) delete window->TabPage(0);
  session.Run();
  return 0;
}
