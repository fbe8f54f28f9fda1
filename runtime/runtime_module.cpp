#include "runtime/runtime_module.h"

#include "runtime/session/login_plugin.h"
#include "runtime/runtime_start.h"
#include "script/script_module.h"

namespace kr {

const plat::TEngineModule& RuntimeModule() {
  static const plat::TEngineModule module{.Name = "runtime",
                                          .Needs = {&ScriptModule()},
                                          .Register = [] {
                                            RegisterRuntimeValueClasses();
                                            RegisterLoginClasses();
                                          }};
  return module;
}

}  // namespace kr
