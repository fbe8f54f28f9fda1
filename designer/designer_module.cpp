#include "designer/designer_module.h"

#include "components/base/components_services.h"
#include "components/components_module.h"
#include "designer_om/designer_om_module.h"
#include "platform/engine_services.h"

namespace kr {

namespace {

void RegisterDesignerClasses() {}

void AddDesignerServices(plat::TEngineServices& services) {
  TComponentsServices part = services.Get<TComponentsServices>();
  services.Set(part);
}

}  // namespace

const plat::TEngineModule& DesignerModule() {
  static const plat::TEngineModule module{.Name = "designer",
                                          .Needs = {&ComponentsModule(), &DesignerOMModule()},
                                          .Register = &RegisterDesignerClasses,
                                          .AddServices = &AddDesignerServices};
  return module;
}

}  // namespace kr
