// The client program's start (app_start.h): its main block, apart from the engine start because
// it stands on the window layer, which the server program does not link.
#include <iostream>
#include <memory>
#include <string>

#include "foundation/base/errors.h"
#include "foundation/config/app_config.h"
#include "foundation/jobs/process_singleton.h"
#include "foundation/jobs/sys_log.h"
#include "platform/codepage.h"
#include "platform/gui/application.h"
#include "platform/gui/sdl_backend.h"
#include "runtime/client/app_signals.h"
#include "runtime/app_start.h"
#include "runtime/client/client_application.h"
#include "runtime/session/login_plugin.h"
#include "runtime/client/main_form.h"
#include "runtime/runtime_start.h"

namespace kr {

int RunClientProgram(const TClientProgramOptions& options) {
  try {
    StartEngineModules(options.Engine);
  } catch (const std::exception& error) {
    PrintStartFailure(error.what());
    return kExitStartFailed;
  }

  std::unique_ptr<TProcessSingleton> singleton;
  try {
    const std::string name = ConfigValueAsString(ConfigValue("common", "appname"), "korvalenta");
    singleton = std::make_unique<TProcessSingleton>(name);
    if (singleton->ActivateOther()) {
      // Not a failure: the user meets the running program instead; say so, or a second start
      // from a terminal looks like one that did nothing.
      std::cout << plat::AnsiToUtf8("Программа \"" + name +
                                    "\" уже запущена: её окно выведено вперёд")
                << std::endl;
      StopEngineModules();
      return kExitOk;
    }
    // Logins through the server half need the folder's data: without it every login but the
    // designer's would fail after the dialog, so the program says at once what to run.
    if (LoginConfig().LocalLogin()) {
      if (const std::string missing = MissingDataText(); !missing.empty()) RaiseError(missing);
    }
    ApplyConfiguredPriority();

    std::unique_ptr<plat::TBackend> backend =
        options.MakeBackend ? options.MakeBackend() : plat::CreateDisplayBackend("Korvalenta");
    plat::TApplication& platform = plat::Application();
    platform.Initialize(std::move(backend));
    platform.Title = "Korvalenta";
  } catch (const std::exception& error) {
    PrintStartFailure(error.what());
    singleton.reset();
    StopEngineModules();
    return kExitStartFailed;
  }

  // Another start of the program asks this one to come forward (on the singleton's thread): the
  // window is raised from the message loop.
  singleton->SetOnActivate([] {
    AppSignals().PostCall(
        [](void*) {
          plat::TApplication& platform = plat::Application();
          if (platform.Initialized()) platform.Backend().BringToFront();
        },
        nullptr);
  });

  int exitCode = kExitOk;
  try {
    auto application = std::make_unique<TClientApplication>();
    try {
      application->Initialize();
      // The main window appears before the loop runs; its first show starts the application
      // (the login).
      if (TKRMainForm* form = application->MainForm()) form->Show();
      if (options.OnStarted) options.OnStarted();
      plat::Application().Run();
    } catch (const std::exception& error) {
      StartLog().Write(std::string("Программа завершена ошибкой: ") + error.what());
      PrintStartFailure(error.what());
      exitCode = kExitStartFailed;
    }
    application.reset();
  } catch (...) {
    // What escapes the application's end is swallowed: the program halts anyway.
  }
  singleton->SetOnActivate(nullptr);
  singleton.reset();
  plat::Application().Finalize();
  StopEngineModules();
  return exitCode;
}

}  // namespace kr
