#include "devices/devices_module.h"

#include "devices/adapters/frk_commands.h"
#include "runtime/runtime_module.h"

namespace kr {

const plat::TEngineModule& DevicesModule() {
  static const plat::TEngineModule module{.Name = "devices",
                                          .Needs = {&ClientRuntimeModule()},
                                          .Register = &RegisterShtrihMFrkClasses};
  return module;
}

}  // namespace kr
