#include "script/script_module.h"

#include <mutex>

#include "data/session/session_services.h"
#include "foundation/jobs/debug_hooks.h"
#include "functionals/core/func_work.h"
#include "functionals/functionals_module.h"
#include "script/script_root.h"
#include "script/core/script_budget.h"
#include "script/core/script_values.h"
#include "script/script_wiring.h"
#include "script/units/shmem_unit.h"

namespace kr {

namespace {

void AddScriptServices(plat::TEngineServices& services) {
  static TAttrScriptRunnerImpl attrScripts;
  static TStartupScriptRunnerImpl startupScripts;
  static TFileStoreContextFactoryImpl fileStoreContexts;
  services.Set(TAttrScriptServices{&attrScripts});
  services.Set(TDataStartServices{&startupScripts});
  services.Set(TFileStoreServices{&fileStoreContexts});
  // The functionals a script's data change sets off charge that script's budget.
  services.Set(TFuncWorkServices{.Walk = [](std::int64_t bytes) { ScriptWalk(bytes); },
                                 .CheckRoom = [](std::int64_t bytes) { ScriptCheckRoom(bytes); }});
  // Every session of data owns a shared memory for SHMEM.
  TSessionMakers makers = services.Get<TSessionMakers>();
  makers.ScriptContext = &MakeSessionShMem;
  services.Set(std::move(makers));
}

void StartScripts() {
  static std::once_flag once;
  // The script's return, break and continue are control flow, never errors.
  std::call_once(once, [] { AddSilentExceptionClass<EScriptHidden>(); });
  // The script units of the process, which start-up scripts and forms run under.
  if (!RootScriptContext()) RegisterClientUnits();
}

}  // namespace

const plat::TEngineModule& ScriptModule() {
  static const plat::TEngineModule module{.Name = "script",
                                          .Needs = {&FunctionalsModule()},
                                          .Register = &RegisterScriptUnits,
                                          .AddServices = &AddScriptServices,
                                          .Start = &StartScripts,
                                          .Stop = &FreeRootScriptContext};
  return module;
}

}  // namespace kr
