// The programs' module records, lowest layer first (platform/engine_modules.h): what
// "korvalenta" and "korvalenta-server" are made of. A subsystem above the runtime joins both
// lists (or the client's alone) with its own record, after the runtime's.
#pragma once

#include <vector>

#include "app/example/example_app.h"
#include "charts/charts_module.h"
#include "components/components_module.h"
#include "data/data_module.h"
#include "designer/designer_module.h"
#include "designer_om/designer_om_module.h"
#include "devices/devices_module.h"
#include "exchange/exchange_module.h"
#include "datasources/datasources_module.h"
#include "foundation/foundation_module.h"
#include "functionals/functionals_module.h"
#include "metadata/metadata_module.h"
#include "platform/engine_modules.h"
#include "platform/gui/gui_module.h"
#include "reporting/reporting_module.h"
#include "runtime/runtime_module.h"
#include "script/script_module.h"
#include "storage/storage_module.h"
#include "ui/ui_module.h"

namespace kr {

// The server: no window layer, no control library, no client part of the runtime (it links no
// graphics library). The data sources join it with their server half.
inline std::vector<const plat::TEngineModule*> ServerModules() {
  return {&FoundationModule(),  &StorageModule(), &MetadataModule(), &DataModule(),
          &FunctionalsModule(), &ScriptModule(),  &RuntimeModule(),  &ServerDataSourcesModule()};
}

// The client: the whole engine, and the example application its data start can build.
inline std::vector<const plat::TEngineModule*> ClientModules() {
  return {&plat::GuiModule(), &FoundationModule(),  &StorageModule(),
          &MetadataModule(),  &DataModule(),        &FunctionalsModule(),
          &ScriptModule(),    &UiModule(),          &RuntimeModule(),
          &ClientRuntimeModule(), &DataSourcesModule(), &ComponentsModule(),
          &DesignerOMModule(), &DesignerModule(), &ReportingModule(),
          &ChartsModule(), &DevicesModule(), &ExchangeModule(), &ExampleModule()};
}

}  // namespace kr
