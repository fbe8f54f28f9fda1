#include "components/components_module.h"

#include "components/attr/dp_attr.h"
#include "components/attr/dp_attr_panel.h"
#include "components/attr/dp_attr_plugin.h"
#include "components/base/components_services.h"
#include "components/base/form_entity.h"
#include "components/data/data_field.h"
#include "components/data/data_part.h"
#include "components/data/dp_prop.h"
#include "components/design/design_form_plugin.h"
#include "components/fields/edit_field.h"
#include "components/parts/search_part.h"
#include "components/design/scenario_control.h"
#include "datasources/datasources_module.h"
#include "platform/engine_services.h"

namespace kr {

namespace {

void AddComponentsServices(plat::TEngineServices& services) {
  // The part as the modules below left it: entries stay empty until an upper folder fills them.
  services.Set(services.Get<TComponentsServices>());
}

}  // namespace

const plat::TEngineModule& ComponentsModule() {
  static const plat::TEngineModule module{.Name = "components",
                                          .Needs = {&DataSourcesModule()},
                                          .Register =
                                              [] {
                                                RegisterFormComponentClasses();
                                                RegisterDataPartBaseClasses();
                                                RegisterDPPropClasses();
                                                RegisterDataFieldBaseClasses();
                                                RegisterDesignFormClasses();
                                                RegisterScenarioControlClasses();
                                                RegisterDPAttrClasses();
                                                RegisterDPAttrPanelClasses();
                                                RegisterDPAttrPluginClasses();
                                                RegisterEditFieldClasses();
                                                RegisterSearchPartClasses();
                                              },
                                          .AddServices = &AddComponentsServices};
  return module;
}

}  // namespace kr
