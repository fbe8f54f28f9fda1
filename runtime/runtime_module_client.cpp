// The client's runtime module record (runtime_module.h), apart from the shared one because it
// stands on the window layer.
#include "runtime/runtime_module.h"
#include "runtime/runtime_start.h"
#include "ui/ui_module.h"

namespace kr {

const plat::TEngineModule& ClientRuntimeModule() {
  static const plat::TEngineModule module{.Name = "runtime/client",
                                          .Needs = {&RuntimeModule(), &UiModule()},
                                          .Register = &RegisterRuntimeClasses};
  return module;
}

}  // namespace kr
