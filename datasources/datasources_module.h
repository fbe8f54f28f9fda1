// The data sources' module record (platform/engine_modules.h).
//
// DataSourcesModule (needs the runtime's record):
//   Register: the data-source base class and the client data source in the stored class list,
//   where records find data sources by class name (RegisterDataSourceClasses); the browser's
//   data page in the browser's provider registry (RegisterBrowserDataProvider).
//   AddServices: the client session's data-source group and CreateDataSource, and the script
//   layer's DS functions (SCRIPTEXEC, UPDATE, CLOSE, APPLY); and the server half's services
//   below, since in local mode both halves run in the client.
//
// ServerDataSourcesModule (needs the runtime's record): the server program's record, the server
// half's steps alone.
//
// The server half's steps, in a file of their own that names nothing of the client half:
//   RegisterServerDataSourceClasses: the data-source base class and the server data source in
//   the stored class list.
//   AddServerDataSourceServices: the server session's data-source group (a TDSSrvGroup on the
//   session's transport for the seance's user) and the script layer's REPRECURSLEVEL.
#pragma once

#include "platform/engine_modules.h"

namespace kr {

const plat::TEngineModule& DataSourcesModule();
void RegisterDataSourceClasses();

const plat::TEngineModule& ServerDataSourcesModule();
void RegisterServerDataSourceClasses();
void AddServerDataSourceServices(plat::TEngineServices& services);

}  // namespace kr
