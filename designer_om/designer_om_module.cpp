#include "designer_om/designer_om_module.h"

#include "components/components_module.h"

namespace kr {

namespace {

void RegisterDesignerOMClasses() {}

void StartDesignerOM() {}

void StopDesignerOM() {}

}  // namespace

const plat::TEngineModule& DesignerOMModule() {
  static const plat::TEngineModule module{.Name = "designer_om",
                                          .Needs = {&ComponentsModule()},
                                          .Register = &RegisterDesignerOMClasses,
                                          .Start = &StartDesignerOM,
                                          .Stop = &StopDesignerOM};
  return module;
}

}  // namespace kr
