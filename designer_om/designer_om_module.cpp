#include "designer_om/designer_om_module.h"

#include "components/components_module.h"
#include "designer_om/routes/value_sources.h"

namespace kr {

namespace {

void RegisterDesignerOMClasses() {}

void StartDesignerOM() { OpenSourceManagerLog(); }

void StopDesignerOM() { CloseSourceManagerLog(); }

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
