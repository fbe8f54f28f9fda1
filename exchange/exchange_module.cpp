#include "exchange/exchange_module.h"

#include <memory>

#include "components/base/components_services.h"
#include "designer/designer_module.h"
#include "exchange/documents/blob_store_plugin.h"
#include "exchange/documents/dp_blob.h"
#include "exchange/export/export_dialog.h"
#include "exchange/export/export_plugin.h"
#include "exchange/import/import_dialog.h"
#include "exchange/import/import_plugin.h"
#include "exchange/service/users_plugin.h"
#include "platform/engine_services.h"
#include "reporting/reporting_module.h"
#include "runtime/client/client_application.h"
#include "runtime/client/main_form.h"

namespace kr {

namespace {

void RegisterExchangeClasses() {
  RegisterServerExchangeClasses();
  TAppExportPlugin::InstallClientSide();
  TDataImportPlugin::InstallClientSide();
  TBlobStorePlugin::InstallClientSide();
  TDPUsers::InstallClientSide();
  RegisterBlobDataPartClass();
  RegisterBlobTypePlugin();
  DPBlobLog();
}

// A grid's "Экспорт данных": the wizard in restricted mode on the grid's source, parented to the
// main panel; it fills its scheme from the source before it shows.
void ExportSourceData(TClDataSource* source) {
  auto dialog = std::make_unique<TKRExportDataDialog>();
  TClientApplication* client = ClientApplication();
  if (client && client->GetMainPanel()) dialog->SetParent(client->GetMainPanel());
  dialog->SetRestricted(true);
  dialog->SetDataSource(source);
  dialog->Execute();
}

// A grid's "Импорт данных": the import in restricted mode on the grid's source; it asks for the
// table first and shows nothing when none was chosen.
void ImportSourceData(TClDataSource* source) {
  auto dialog = std::make_unique<TKRImportDataDialog>();
  TClientApplication* client = ClientApplication();
  if (client && client->GetMainPanel()) dialog->SetParent(client->GetMainPanel());
  dialog->SetRestricted(true);
  dialog->SetDataSource(source);
  dialog->Execute();
}

void AddExchangeServices(plat::TEngineServices& services) {
  TComponentsServices part = services.Get<TComponentsServices>();
  part.ExportSourceData = &ExportSourceData;
  part.ImportSourceData = &ImportSourceData;
  services.Set(std::move(part));
}

}  // namespace

const plat::TEngineModule& ExchangeModule() {
  static const plat::TEngineModule module{.Name = "exchange",
                                          .Needs = {&ReportingModule(), &DesignerModule()},
                                          .Register = &RegisterExchangeClasses,
                                          .AddServices = &AddExchangeServices};
  return module;
}

}  // namespace kr
