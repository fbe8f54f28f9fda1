// The form components' module record (platform/engine_modules.h).
//
// ComponentsModule (needs the data sources' record):
//   Register: each topic's classes in their class lists (RegisterFormComponentClasses: the form
//   entity base in the entity class list; the designer forms; the scenario control's plug-ins and
//   mapper, RegisterScenarioControlClasses).
//   AddServices: the folder's services part (components/base/components_services.h), empty
//   until an upper folder's record fills it.
//   Start: makes the global property manager (components/base/com_props.h) and registers the
//   folder's adapters (field-table rows, input/output template); Stop frees it.
#pragma once

#include "platform/engine_modules.h"

namespace kr {

const plat::TEngineModule& ComponentsModule();

}  // namespace kr
