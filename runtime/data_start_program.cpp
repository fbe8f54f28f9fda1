#include "runtime/data_start_program.h"

#include <exception>

#include "data/data_starter.h"
#include "foundation/base/errors.h"
#include "foundation/config/app_config.h"
#include "foundation/jobs/process_singleton.h"
#include "ui/images/image.h"
#include "ui/images/image_stores.h"

namespace kr {

// The designer start's option byte, as the designer's login gives it.
constexpr std::uint8_t kDataStartOptions = 3;

int RunDataStartProgram(const TEngineStartOptions& options) {
  int exitCode = kExitOk;
  try {
    StartEngineModules(options);
    // The standard types take their icons from the system pictures, as at a designer's login.
    TKRImageMan& images = ImageMan();
    if (images.StoreCount() < 3 || !images.GetStore(2) || !images.GetStore(3)) {
      RegisterRegistryImageStores();
    }
    // The program of the folder's name holds its data while it runs: the data start waits for
    // its end rather than work on a store in use (that one is asked to come forward).
    const std::string name = ConfigValueAsString(ConfigValue("common", "appname"), "korvalenta");
    TProcessSingleton singleton(name);
    if (!singleton.HoldsMarker() && singleton.ActivateOther()) {
      RaiseErrorFmt("Программа \"%s\" уже запущена: её данные не изменены", {name});
    }
    try {
      DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, kDataStartOptions);
      DataStarter().Stop();
    } catch (...) {
      if (DataStarter().Started()) DataStarter().Stop();
      throw;
    }
  } catch (const std::exception& error) {
    PrintStartFailure(error.what());
    exitCode = kExitStartFailed;
  }
  try {
    StopEngineModules();
  } catch (const std::exception& error) {
    PrintStartFailure(error.what());
    exitCode = kExitStartFailed;
  }
  return exitCode;
}

}  // namespace kr
