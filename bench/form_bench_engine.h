// What the form benches run on: a data folder of their own (under KR_BENCH_DIR, else the
// temporary folder), removed at the end and on a failed run; the program's modules up to the form
// components over it; the headless window layer; and, once the bench made its data, a local
// user's session with its main window shown.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "components/components_module.h"
#include "data/actions/action_registry.h"
#include "data/facade/om_global.h"
#include "data/transactions/data_starter.h"
#include "foundation/base/foundation_services.h"
#include "foundation/config/app_config.h"
#include "foundation/registry/registry.h"
#include "platform/codepage.h"
#include "platform/engine_modules.h"
#include "platform/engine_services.h"
#include "platform/gui/application.h"
#include "platform/gui/headless.h"
#include "platform/paths.h"
#include "runtime/base/common_types.h"
#include "runtime/client/app_signals.h"
#include "runtime/client/client_application.h"
#include "runtime/client/main_form.h"
#include "runtime/runtime_start.h"
#include "runtime/session/client_session.h"
#include "ui/controls/desktop.h"

namespace kr::bench {

// The running bench's name and data folder, for FormBenchFail.
inline std::string& FormBenchName() {
  static std::string name;
  return name;
}
inline std::filesystem::path& FormBenchDataDir() {
  static std::filesystem::path dir;
  return dir;
}

[[noreturn]] inline void FormBenchFail(const std::string& what) {
  // Straight out: the engine's threads and statics are not wound down on a failed run.
  std::fprintf(stderr, "%s: %s\n", FormBenchName().c_str(), plat::AnsiToUtf8(what).c_str());
  std::fflush(stderr);
  std::error_code ignored;
  if (!FormBenchDataDir().empty()) std::filesystem::remove_all(FormBenchDataDir(), ignored);
  std::_Exit(1);
}
inline void FormBenchCheck(bool ok, const std::string& what) {
  if (!ok) FormBenchFail(what);
}

class TFormBenchEngine {
 public:
  // name: the bench's name (the folder's prefix and the failure's); config: config.ini's text
  // for the folder's root (in the engine's path form); screen: the headless screen's size.
  // module: the engine is composed up to it.
  TFormBenchEngine(const char* name, const std::function<std::string(const std::string&)>& config,
                   plat::TSize screen, const plat::TEngineModule& module = ComponentsModule())
      : Screen(screen) {
    namespace fs = std::filesystem;
    FormBenchName() = name;
    const char* base = std::getenv("KR_BENCH_DIR");
    std::string pattern = (base && *base ? fs::path(base) : fs::temp_directory_path()) /
                          (std::string(name) + ".XXXXXX");
    FormBenchCheck(::mkdtemp(pattern.data()) != nullptr, "no temporary folder");
    Dir = pattern;
    FormBenchDataDir() = Dir;
    Root = plat::FromSystemPath(Dir.string());
    fs::create_directories(Dir / "scenario");
    {
      std::FILE* f = std::fopen((Dir / "config.ini").c_str(), "w");
      FormBenchCheck(f != nullptr, "config.ini");
      const std::string text = config(Root);
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
    RegisterTransactionActions();
    const plat::TEngineComposition engine = plat::TEngineComposition::UpTo(module);
    engine.RegisterClasses();
    std::unique_ptr<TAppConfig> appConfig = MakeAppConfig(Root);
    appConfig->Load();
    plat::TEngineServices services = engine.BuildServices();
    TFoundationServices foundation = services.Get<TFoundationServices>();
    foundation.Config = std::move(appConfig);
    Installed.emplace(services.With(std::move(foundation)).With(TDataStartServices{}));
    DataStarter().BaseFolder = Root;
    plat::Application().Initialize(std::make_unique<plat::THeadlessBackend>(screen));
    Backend = dynamic_cast<plat::THeadlessBackend*>(&plat::Application().Backend());
    RegisterRuntimeClasses();
    InstallAppSignals();
  }
  ~TFormBenchEngine() {
    if (App) App->StopSession();
    App.reset();
    CloseRegistryFile();
    if (OMGlobal().IsOpen()) OMGlobal().Close();
    if (DataStarter().Started()) DataStarter().Stop();
    plat::Application().MainForm = nullptr;
    plat::Application().Finalize();
    Installed.reset();
    std::error_code ignored;
    std::filesystem::remove_all(Dir, ignored);
  }

  // The registry of the data folder, the client application and a local session of the login
  // kind, its desktop the screen's size, the main window shown. beforeLogin runs once the
  // application is initialized.
  void StartSession(std::uint8_t kind = lkUser, const std::function<void()>& beforeLogin = {}) {
    FormBenchCheck(OpenRegistryFile(Root + "/kr.krr", 0), "the registry file");
    App = std::make_unique<TClientApplication>();
    App->Initialize();
    if (beforeLogin) beforeLogin();
    App->StartSession(true, TUserLoginInfo{"admin", "250963", kind, ""});
    Run();
    FormBenchCheck(Session() != nullptr, "no session");
    Session()->DesktopPanel()->SetBounds(0, 0, Screen.cx, Screen.cy);
    App->SetState(App->State() | kAppStarted);
    App->MainForm()->Show();
    Run();
  }

  static void Run() { plat::Application().ProcessMessages(); }
  TClientSession* Session() const {
    return App ? dynamic_cast<TClientSession*>(App->GetClientSession()) : nullptr;
  }

  std::filesystem::path Dir;
  std::string Root;
  std::optional<plat::TScopedEngineServices> Installed;
  plat::THeadlessBackend* Backend = nullptr;
  std::unique_ptr<TClientApplication> App;
  plat::TSize Screen;
};

}  // namespace kr::bench
