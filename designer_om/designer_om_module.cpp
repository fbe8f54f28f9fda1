#include "designer_om/designer_om_module.h"

#include "components/base/components_services.h"
#include "components/components_module.h"
#include "designer_om/variables/formula_panel.h"
#include "platform/engine_services.h"

namespace kr {

namespace {

void RegisterDesignerOMClasses() {}

void AddDesignerOMServices(plat::TEngineServices& services) {
  TComponentsServices part = services.Get<TComponentsServices>();
  // The calculated part's formula editor.
  part.MakeFormulaEditor = &MakeFormulaTextEditor;
  services.Set(part);
}

void StartDesignerOM() {}

void StopDesignerOM() {}

}  // namespace

const plat::TEngineModule& DesignerOMModule() {
  static const plat::TEngineModule module{.Name = "designer_om",
                                          .Needs = {&ComponentsModule()},
                                          .Register = &RegisterDesignerOMClasses,
                                          .AddServices = &AddDesignerOMServices,
                                          .Start = &StartDesignerOM,
                                          .Stop = &StopDesignerOM};
  return module;
}

}  // namespace kr
