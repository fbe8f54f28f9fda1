/*
 * Ties both halves of the data sources into one module record, so that a single program can run
 * client and server. Registration fills the stored class list; the services step hands out
 * functions that the session and the script layer call later. These get plain TObject pointers and
 * cast them back to the client kinds, raising when the cast fails. A session makes its group
 * first, since a data source can be created only from a connected group.
 */
#include "datasources/datasources_module.h"

#include <memory>
#include <string>

#include "data/facade/om_global.h"
#include "datasources/base/data_source.h"
#include "datasources/browser/browser_data.h"
#include "datasources/client/cl_data_source.h"
#include "datasources/client/cl_group.h"
#include "datasources/settings/cl_setting.h"
#include "foundation/base/errors.h"
#include "foundation/containers/class_list.h"
#include "platform/engine_services.h"
#include "runtime/omui/entity_display.h"
#include "runtime/runtime_module.h"
#include "runtime/session/client_session.h"
#include "script/core/script_hooks.h"
#include "script/core/script_values.h"

namespace kr {

namespace {

// Nil raises too, because a dynamic_cast of nil gives nil.
TClDataSource& ClientSourceOf(TObject* source) {
  auto* client = dynamic_cast<TClDataSource*>(source);
  if (!client) RaiseError("Объект не является клиентским источником данных");
  return *client;
}

std::unique_ptr<TObject> MakeSessionGroup(TCustomTransport* transport) {
  auto group = std::make_unique<TDSClGroup>();
  group->SetTransport(transport);
  return group;
}

std::unique_ptr<TScenarioDataSource> CreateSessionSource(TObject* group, TCustomTransport* loopback) {
  auto* clGroup = dynamic_cast<TDSClGroup*>(group);
  if (!clGroup) RaiseError("Нет группы источников данных");
  // Owned before SetLoopback runs, so an error there frees the new data source.
  std::unique_ptr<TClDataSource> source(clGroup->CreateSource());
  source->SetLoopback(loopback);
  return source;
}

void AddDataSourceServices(plat::TEngineServices& services) {
  services.Set(TClientSessionDSServices{&MakeSessionGroup, &CreateSessionSource});
  services.Set(TDataSourceDisplayServices{[](TOMType& type) { return EntityIcon(&type); }});
  TScriptHooks hooks = services.Get<TScriptHooks>();
  hooks.DSScriptExec = [](TObject* source, const std::string& script, TValue* param) {
    return ClientSourceOf(source).EvaluateOnServer(script, param);
  };
  hooks.DSUpdate = [](TObject* source, bool all) {
    TClDataSource& client = ClientSourceOf(source);
    if (all) {
      // RefreshAll lists every client data source of the group itself, so it needs no walk over
      // slaves; the other branch names one data source and takes its slaves along.
      if (TDSClGroup* group = client.GetClGroup()) group->RefreshAll();
    } else {
      client.NotifyChanged(true);
    }
  };
  hooks.DSClose = [](TObject* source) {
    bool closed = false;
    // The signal carries the flag's address as an integer. The flag is a local, so a handler may
    // write to it only during Emit.
    ClientSourceOf(source).ApplyAndCloseSignal().Emit(reinterpret_cast<std::intptr_t>(&closed));
  };
  hooks.DSApply = [](TObject* source) { ClientSourceOf(source).FinishEdit(1); };
  services.Set(std::move(hooks));
  // Must follow the Set above: it reads the hooks again and adds its own to them. Setting the
  // local copy afterwards would drop that one. The setting services are read after it for the same
  // reason, keeping MakeServer.
  AddServerDataSourceServices(services);
  TSettingServices settings = services.Get<TSettingServices>();
  settings.MakeClient = &MakeClientSetting;
  services.Set(std::move(settings));
}

}  // namespace

void RegisterDataSourceClasses() {
  // Runs again harmlessly: a class already in the list stays as it is.
  TClassList& list = StoredClassList();
  // Already lists the base class, so on a first run the loop adds just the client class.
  RegisterServerDataSourceClasses();
  for (TClass sourceClass : {&TCustomDataSource::ClassInfo(), &TClDataSource::ClassInfo()}) {
    if (!list.Contains(sourceClass)) list.RegisterClass(sourceClass);
  }
}

const plat::TEngineModule& DataSourcesModule() {
  static const plat::TEngineModule module{.Name = "datasources",
                                          .Needs = {&RuntimeModule()},
                                          .Register =
                                              [] {
                                                RegisterDataSourceClasses();
                                                RegisterBrowserDataProvider();
                                              },
                                          .AddServices = &AddDataSourceServices};
  return module;
}

}  // namespace kr
