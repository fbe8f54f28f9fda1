#include "runtime/app_start.h"

#include <mutex>
#include <optional>

#include "foundation/base/errors.h"
#include "foundation/config/global_info.h"
#include "foundation/jobs/debug_hooks.h"
#include "foundation/jobs/sys_log.h"
#include "foundation/registry/registry.h"
#include "platform/codepage.h"
#include "platform/engine_services.h"
#include "platform/exception.h"
#include "platform/process.h"
#include "runtime/login_plugin.h"
#include "runtime/runtime_start.h"
#include "script/script_root.h"
#include "script/script_values.h"
#include "script/script_wiring.h"

namespace kr {

namespace {

// The engine services the start routine installed; they stay for the life of the process.
std::optional<plat::TScopedEngineServices>& InstalledServices() {
  static std::optional<plat::TScopedEngineServices> services;
  return services;
}

}  // namespace

const TSysLog& StartLog() {
  static const TSysLog log("Start");
  return log;
}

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
  RegisterRuntimeValueClasses();
  RegisterLoginClasses();
  for (const auto& registration : options.Registrations) registration();
  if (!InstalledServices()) {
    InstalledServices().emplace(options.Services ? options.Services()
                                                 : BuildScriptEngineServices());
  }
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

}  // namespace kr
