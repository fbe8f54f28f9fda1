#include "runtime/app_start.h"

#include <iostream>
#include <mutex>
#include <optional>

#include "foundation/base/errors.h"
#include "foundation/config/app_config.h"
#include "foundation/config/global_info.h"
#include "foundation/jobs/debug_hooks.h"
#include "foundation/jobs/process_singleton.h"
#include "foundation/jobs/sys_log.h"
#include "foundation/registry/registry.h"
#include "platform/codepage.h"
#include "platform/engine_services.h"
#include "platform/exception.h"
#include "platform/gui/application.h"
#include "platform/gui/sdl_backend.h"
#include "platform/process.h"
#include "runtime/app_signals.h"
#include "runtime/client_application.h"
#include "runtime/login_plugin.h"
#include "runtime/main_form.h"
#include "runtime/runtime_start.h"
#include "script/script_root.h"
#include "script/script_values.h"
#include "ui/ui_wiring.h"

namespace kr {

namespace {

const TSysLog& StartLog() {
  static const TSysLog log("Start");
  return log;
}

// The engine services the start routine installed; they stay for the life of the process.
std::optional<plat::TScopedEngineServices>& InstalledServices() {
  static std::optional<plat::TScopedEngineServices> services;
  return services;
}

void PrintStartFailure(const std::string& text) {
  std::cerr << plat::AnsiToUtf8(text) << std::endl;
}

}  // namespace

plat::TPriorityClass PriorityClassOf(int value) {
  switch (value) {
    case 0:
      return plat::TPriorityClass::Normal;
    case 1:
      return plat::TPriorityClass::AboveNormal;
    case 2:
      return plat::TPriorityClass::High;
    case 3:
      return plat::TPriorityClass::RealTime;
    case -1:
      return plat::TPriorityClass::BelowNormal;
    case -2:
      return plat::TPriorityClass::Idle;
    default:
      RaiseError("Неверный приоритет");
  }
}

void ApplyConfiguredPriority() {
  const int value = TKRGlobalInfo().Priority();
  const plat::TPriorityClass priorityClass = PriorityClassOf(value);
  if (const int error = plat::SetProcessPriorityClass(priorityClass)) {
    StartLog().Write(plat::Format("Приоритет %d не установлен: ошибка системы %d", {value, error}));
  }
}

void StartEngineModules(const TEngineStartOptions& options) {
  if (options.OpenRegistry && !IsRegistryOpen()) {
    try {
      OpenRegistryFile(kRegistryFileName, 0);
    } catch (const std::exception&) {
      throw plat::EAbort("реестр не инициализирован");
    }
  }
  if (options.OpenSystemLog && !SystemLogInitialized()) {
    InitSystemLog(0, {}, TKRGlobalInfo().LogInitAddr());
  }
  static std::once_flag once;
  std::call_once(once, [] {
    plat::KeepFreedHeapBlocks();
    InitDebugHooks();
    // A quiet engine error is not logged.
    AddExceptionLogFilter([](const std::exception& error, bool& veto) {
      if (const auto* engineError = dynamic_cast<const EKRException*>(&error)) {
        if (engineError->Quiet) veto = true;
      }
    });
    // The script's return, break and continue are control flow, never errors.
    AddSilentExceptionClass<EScriptHidden>();
  });
  RegisterRuntimeClasses();
  RegisterLoginClasses();
  for (const auto& registration : options.Registrations) registration();
  if (!InstalledServices()) InstalledServices().emplace(BuildUiEngineServices());
  // The script units of the process, which start-up scripts and forms run under.
  if (!RootScriptContext()) RegisterClientUnits();
}

void StopEngineModules() {
  FreeRootScriptContext();
  InstalledServices().reset();
  ShutdownSystemLog();
  // The job manager's link ends with the process's statics, after the symbol library's own:
  // the end of its pipe, raised then, must not be named through a library that is gone.
  UnloadSymbolLibrary();
  CloseRegistryFile();
}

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
      StopEngineModules();
      return kExitOk;
    }
    ApplyConfiguredPriority();

    std::unique_ptr<plat::TBackend> backend =
        options.MakeBackend ? options.MakeBackend() : plat::CreateDisplayBackend("Korvalenta");
    plat::TApplication& platform = plat::Application();
    platform.Initialize(std::move(backend));
    platform.Title = "Korvalenta";
    InstallAppSignals();
    InstallUiApplicationHooks();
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
