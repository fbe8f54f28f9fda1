// The client's runtime module record (runtime_module.h), apart from the shared one because it
// stands on the window layer.
#include "functionals/functionals_module.h"
#include "functionals/inputs/in_func_strings.h"
#include "runtime/client/app_signals.h"
#include "runtime/runtime_module.h"
#include "runtime/runtime_start.h"
#include "ui/ui_module.h"

namespace kr {

namespace {

// The client's settings are its user's own: its file functionals may read them.
void AddClientRuntimeServices(plat::TEngineServices& services) {
  TFileFuncServices files = services.Get<TFileFuncServices>();
  files.ReadsConfiguration = true;
  services.Set(std::move(files));
}

}  // namespace

const plat::TEngineModule& ClientRuntimeModule() {
  static const plat::TEngineModule module{
      .Name = "runtime/client",
      .Needs = {&FunctionalsModule(), &RuntimeModule(), &UiModule()},
      .Register = &RegisterRuntimeClasses,
      .AddServices = &AddClientRuntimeServices,
      // The program's own window messages reach their procedures through the loop's hook.
      .Start = &InstallAppSignals};
  return module;
}

}  // namespace kr
