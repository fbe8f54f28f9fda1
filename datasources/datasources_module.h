// The data sources' module record (platform/engine_modules.h).
//
// DataSourcesModule (needs the runtime's record):
//   Register: the data-source base class and the client data source in the stored class list,
//   where records find data sources by class name (RegisterDataSourceClasses).
//   AddServices: the client session's data-source group and CreateDataSource, and the script
//   layer's DS functions (SCRIPTEXEC, UPDATE, CLOSE, APPLY).
#pragma once

#include "platform/engine_modules.h"

namespace kr {

const plat::TEngineModule& DataSourcesModule();
void RegisterDataSourceClasses();

}  // namespace kr
