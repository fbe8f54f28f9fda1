#include "runtime/runtime_module.h"

#include "runtime/session/login_plugin.h"
#include "runtime/runtime_start.h"
#include "runtime/server_listener.h"
#include "script/core/script_budget.h"
#include "script/script_module.h"

namespace kr {

const plat::TEngineModule& RuntimeModule() {
  static const plat::TEngineModule module{.Name = "runtime",
                                          .Needs = {&ScriptModule()},
                                          .Register = [] {
                                            RegisterRuntimeValueClasses();
                                            RegisterLoginClasses();
                                          },
                                          // A script run on a server connection's thread lets
                                          // the other connections' waiting calls through now
                                          // and then; elsewhere nobody holds the lock.
                                          .AddServices = [](plat::TEngineServices& services) {
                                            services.Set(TScriptYield{.Yield = [] {
                                              ServerSharedLock().YieldToWaiters();
                                            }});
                                          }};
  return module;
}

}  // namespace kr
