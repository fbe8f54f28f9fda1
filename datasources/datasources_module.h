// The data sources' module record (platform/engine_modules.h).
//
// DataSourcesModule (needs the runtime's record):
//   Register: the data-source base class in the stored class list, where records find data
//   sources by class name (RegisterDataSourceClasses).
#pragma once

#include "platform/engine_modules.h"

namespace kr {

const plat::TEngineModule& DataSourcesModule();
void RegisterDataSourceClasses();

}  // namespace kr
