// The exchange's server half joins a program: the table drivers, the export plug-in, whose
// server side walks the classes of a scheme, the import plug-in, whose server side writes the
// rows of an import, the document store plug-in and the users plug-in. Nothing here names the
// client's parts, so that the
// server program can take this file alone.
#include "exchange/documents/blob_store_plugin.h"
#include "exchange/exchange_module.h"
#include "exchange/export/export_plugin.h"
#include "exchange/import/import_plugin.h"
#include "exchange/service/users_plugin.h"
#include "exchange/tables/table_driver.h"
#include "runtime/runtime_module.h"

namespace kr {

void RegisterServerExchangeClasses() {
  RegisterTableDriverClasses();
  RegisterExportPluginClass();
  RegisterImportPluginClass();
  RegisterBlobStorePluginClass();
  RegisterUsersPluginClass();
}

const plat::TEngineModule& ServerExchangeModule() {
  static const plat::TEngineModule module{.Name = "exchange",
                                          .Needs = {&RuntimeModule()},
                                          .Register = &RegisterServerExchangeClasses};
  return module;
}

}  // namespace kr
