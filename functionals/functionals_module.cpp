/*
 * Plugs the functional layer into the engine's start sequence. The module record names the data
 * module as a need and carries two callbacks: one amends the metadata and data service parts, the
 * other loads the declension library.
 */
#include "functionals/functionals_module.h"

#include "data/data_module.h"
#include "data/engine/modifications.h"
#include "functionals/registry/func_manager.h"
#include "functionals/registry/func_registry_hook.h"
#include "functionals/outputs/out_equal.h"
#include "functionals/core/padeg.h"
#include "metadata/model/metadata_services.h"

namespace kr {

namespace {

void AddFunctionalsServices(plat::TEngineServices& services) {
  // Static because the service parts keep plain pointers to both objects after this function
  // returns.
  static const TFuncManagerRegistry registry(FuncManager());
  static const TFuncManagerDecls decls(FuncManager());
  // A local copy is changed and then put back with Set, so the fields filled by others survive;
  // without Set the changes would be lost with the copy.
  TMetadataServices metadata = services.Get<TMetadataServices>();
  metadata.SetFunctionalDecls(&decls);
  metadata.Registry = &registry;
  services.Set(std::move(metadata));

  // The data engine reads and writes through the functional layer.
  TDataServices data = services.Get<TDataServices>();
  data.Functionals = &EngineFunctionalsImpl();
  services.Set(std::move(data));
}

void StartFunctionals() { LoadPadegLibrary(); }

}  // namespace

const plat::TEngineModule& FunctionalsModule() {
  static const plat::TEngineModule module{.Name = "functionals",
                                          .Needs = {&DataModule()},
                                          .AddServices = &AddFunctionalsServices,
                                          .Start = &StartFunctionals};
  return module;
}

}  // namespace kr
