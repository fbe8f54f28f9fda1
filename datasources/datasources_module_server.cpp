// The data sources' server half joins a program: the server session's group and the report
// level of the script layer. Nothing here names the client half, so that the server program can
// take this file alone.
#include <memory>

#include "datasources/datasources_module.h"
#include "datasources/server/srv_data_source.h"
#include "datasources/settings/srv_setting.h"
#include "foundation/containers/class_list.h"
#include "platform/engine_services.h"
#include "runtime/runtime_module.h"
#include "runtime/session/server_session.h"
#include "script/core/script_hooks.h"

namespace kr {

void RegisterServerDataSourceClasses() {
  // Runs again harmlessly: a class already in the list stays as it is.
  TClassList& list = StoredClassList();
  for (TClass sourceClass : {&TCustomDataSource::ClassInfo(), &TSrvDataSource::ClassInfo()}) {
    if (!list.Contains(sourceClass)) list.RegisterClass(sourceClass);
  }
}

void AddServerDataSourceServices(plat::TEngineServices& services) {
  TServerSessionServices session = services.Get<TServerSessionServices>();
  session.MakeDSGroup = [](TCustomTransport& transport, TSCSeance& seance) -> std::unique_ptr<TObject> {
    auto group = std::make_unique<TDSSrvGroup>();
    group->SetSeance(&seance);
    group->SetTransport(&transport);
    return group;
  };
  services.Set(std::move(session));
  TSettingServices settings = services.Get<TSettingServices>();
  settings.MakeServer = &MakeServerSetting;
  services.Set(std::move(settings));
  TScriptHooks hooks = services.Get<TScriptHooks>();
  hooks.DSRepRecursLevel = [](TObject* source, std::int32_t& level) {
    auto* server = dynamic_cast<TSrvDataSource*>(source);
    if (!server) return false;
    level = server->ReportLevel();
    return true;
  };
  services.Set(std::move(hooks));
}

const plat::TEngineModule& ServerDataSourcesModule() {
  static const plat::TEngineModule module{.Name = "datasources",
                                          .Needs = {&RuntimeModule()},
                                          .Register = [] { RegisterServerDataSourceClasses(); },
                                          .AddServices = &AddServerDataSourceServices};
  return module;
}

}  // namespace kr
