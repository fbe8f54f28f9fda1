#include "foundation/foundation_module.h"

#include <mutex>

#include "foundation/base/errors.h"
#include "foundation/config/global_info.h"
#include "foundation/files/engine_paths.h"
#include "foundation/jobs/debug_hooks.h"
#include "foundation/jobs/sys_log.h"
#include "foundation/registry/registry.h"
#include "foundation/registry/registry_file.h"
#include "platform/exception.h"
#include "platform/process.h"

namespace kr {

namespace {

// The old log files kept beside the running program's log.
constexpr std::uint32_t kLogFilesKept = 3;

void OpenEngineRegistry() {
  if (IsRegistryOpen()) return;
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

void StartFoundation() {
  OpenEngineRegistry();
  if (!SystemLogInitialized()) InitSystemLog(0, {}, TKRGlobalInfo().LogInitAddr());
  // The running program's log stays within [clearing] LogFilesSizeMax per file, with a few old
  // files beside it, whatever its peers make it write.
  try {
    const std::int32_t cap = TKRGlobalInfo().LogFilesSizeMax();
    SetSystemLogLimit(cap > 0 ? static_cast<std::uint64_t>(cap) : 0, kLogFilesKept);
  } catch (const std::exception&) {
    // A malformed setting leaves the log without a cap, as it was.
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
  });
}

void StopFoundation() {
  ShutdownSystemLog();
  // The job manager's link ends with the process's statics, after the symbol library's own:
  // the end of its pipe, raised then, must not be named through a library that is gone.
  UnloadSymbolLibrary();
  CloseRegistryFile();
}

}  // namespace

const plat::TEngineModule& FoundationModule() {
  static const plat::TEngineModule module{
      .Name = "foundation", .Start = &StartFoundation, .Stop = &StopFoundation};
  return module;
}

}  // namespace kr
