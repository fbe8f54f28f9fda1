#include "runtime/app_start.h"

#include <iostream>
#include <mutex>
#include <optional>

#include "foundation/base/errors.h"
#include "foundation/config/app_config.h"
#include "foundation/config/global_info.h"
#include "foundation/files/engine_paths.h"
#include "foundation/jobs/debug_hooks.h"
#include "foundation/jobs/sys_log.h"
#include "foundation/registry/registry.h"
#include "foundation/registry/registry_file.h"
#include "platform/codepage.h"
#include "platform/engine_services.h"
#include "platform/exception.h"
#include "platform/file.h"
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

// The command that makes the data of a folder.
constexpr const char* kDataStartCommand = "korvalenta --data-start";

}  // namespace

void PrintStartFailure(const std::string& text) {
  std::string lines;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A lone CR would put the cursor back over the message's start.
    if (text[i] == '\r') {
      lines += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      lines += text[i];
    }
  }
  std::cerr << plat::AnsiToUtf8(lines) << std::endl;
}

std::string MissingDataText() {
  const std::string store = GlobalInfo().WorkPath();
  if (plat::DirectoryExists(store)) return {};
  return "В папке \"" + BaseFolder() + "\" нет данных (нет хранилища \"" + store +
         "\"): сначала выполните в ней " + kDataStartCommand;
}

std::string MissingMetadataText(const std::string& systemText) {
  return systemText + ": сначала выполните в папке \"" + BaseFolder() + "\" " + kDataStartCommand;
}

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
  plat::TPriorityClass priorityClass{};
  try {
    priorityClass = PriorityClassOf(value);
  } catch (const EKRException& error) {
    RaiseError(error.Message + ": " + ConfigSettingText(ConfigValue("common", "Priority")) +
               " (допустимо от -2 до 3)");
  }
  if (const int error = plat::SetProcessPriorityClass(priorityClass)) {
    StartLog().Write(plat::Format("Приоритет %d не установлен: ошибка системы %d", {value, error}));
  }
}

void StartEngineModules(const TEngineStartOptions& options) {
  if (options.OpenRegistry && !IsRegistryOpen()) {
    // The file named in full and the reason, so that the message says what to mend.
    const auto failed = [](const std::string& reason) {
      return plat::EAbort("реестр не инициализирован: " + MakeAbsolutePath(kRegistryFileName) +
                          ": " + reason);
    };
    try {
      OpenRegistryFile(kRegistryFileName, 0);
    } catch (const ERegistry& error) {
      throw failed(error.Reason.empty() ? error.Message : error.Reason);
    } catch (const std::exception& error) {
      throw failed(error.what());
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
