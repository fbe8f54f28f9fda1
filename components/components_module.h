// The form components' module record (platform/engine_modules.h).
//
// ComponentsModule (needs the data sources' record):
//   Register: each topic's classes in their class lists (RegisterFormComponentClasses: the form
//   entity base in the entity class list).
//   AddServices: the folder's services part (components/base/components_services.h), empty
//   until an upper folder's record fills it.
#pragma once

#include "platform/engine_modules.h"

namespace kr {

const plat::TEngineModule& ComponentsModule();

}  // namespace kr
