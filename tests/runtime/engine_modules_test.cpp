// The engine's module records as the programs compose them: the server's and the client's lists,
// the real records refused out of order, and a module above the runtime that fills a hook of the
// script layer through its own record.
#include "platform/engine_modules.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/engine_modules.h"
#include "data/session/session_services.h"
#include "datasources/base/data_source.h"
#include "foundation/containers/root_object.h"
#include "metadata/model/metadata_services.h"
#include "platform/exception.h"
#include "runtime/base/bases.h"
#include "runtime/session/client_session.h"
#include "runtime/session/login_plugin.h"
#include "runtime/session/server_session.h"
#include "script/units/om_units.h"
#include "script/core/script_hooks.h"
#include "script/parser/script_parser.h"
#include "script/script_root.h"
#include "storage/service/object_holders.h"
#include "support/suite_state.h"
#include "support/text_print.h"
#include "ui/controls/edit.h"

namespace kr {
namespace {

// Composing the engine up to the runtime registers the login plug-in for the process, as the
// program's start does. A suite that leaves it registered makes every client application of a
// later suite open the login dialog at its first show: the suite-state check names that suite.
const bool kLoginPluginWatched = (test::WatchSuiteState("plug-in class", [] {
  std::set<std::string> watched;
  if (PluginClassList().Contains(&TAppLoginPlugin::ClassInfo()))
    watched.insert(std::string(TAppLoginPlugin::ClassInfo().ClassName()));
  return watched;
}), true);

std::vector<std::string> NamesOf(const std::vector<const plat::TEngineModule*>& modules) {
  std::vector<std::string> names;
  for (const plat::TEngineModule* module : modules) names.push_back(module->Name);
  return names;
}

TEST(EngineModules, TheProgramsComposeTheirListsAndOnlyTheClientHasTheWindows) {
  const plat::TEngineComposition server(ServerModules());
  EXPECT_EQ((std::vector<std::string>{"foundation", "storage", "metadata", "data", "functionals",
                                      "script", "runtime", "datasources", "exchange"}),
            NamesOf(server.Modules()));
  const plat::TEngineComposition client(ClientModules());
  for (const char* name : {"platform/gui", "ui", "runtime/client", "components"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(client.Has(name));
    EXPECT_FALSE(server.Has(name));
  }
  // The client's record has what the control library adds; the server's has not.
  const plat::TEngineServices serverRecord = server.BuildServices();
  const plat::TEngineServices clientRecord = client.BuildServices();
  EXPECT_EQ(nullptr, serverRecord.Get<TMetadataServices>().IconMaker);
  EXPECT_NE(nullptr, clientRecord.Get<TMetadataServices>().IconMaker);
  EXPECT_FALSE(serverRecord.Get<TNoticeServices>().Notice);
  EXPECT_TRUE(clientRecord.Get<TNoticeServices>().Notice);
  // Both hold the data sources' server half (each server session's group, the report level);
  // only the client's has the client half and the class icons of the display.
  for (const plat::TEngineServices* record : {&serverRecord, &clientRecord}) {
    EXPECT_TRUE(record->Get<TServerSessionServices>().MakeDSGroup);
    EXPECT_TRUE(record->Get<TScriptHooks>().DSRepRecursLevel);
  }
  EXPECT_FALSE(serverRecord.Get<TClientSessionDSServices>().CreateSource);
  EXPECT_FALSE(serverRecord.Get<TDataSourceDisplayServices>().ClassIcon);
  EXPECT_TRUE(clientRecord.Get<TClientSessionDSServices>().CreateSource);
  EXPECT_TRUE(clientRecord.Get<TDataSourceDisplayServices>().ClassIcon);
  // Both keep what the layers below give, whatever was added on top.
  for (const plat::TEngineServices* record : {&serverRecord, &clientRecord}) {
    EXPECT_NE(nullptr, record->Get<TMetadataServices>().Registry);
    EXPECT_NE(nullptr, record->Get<TSessionMakers>().LateFile);
    EXPECT_NE(nullptr, record->Get<TSessionMakers>().ScriptContext);
  }
}

TEST(EngineModules, ARecordThatNeedsALowerOnesPartIsRefusedOutOfOrder) {
  const struct {
    const char* Name;
    std::vector<const plat::TEngineModule*> Modules;
    const char* Error;
  } cases[] = {
      // The functionals add to the data layer's part of the record.
      {"functionals before data",
       {&FoundationModule(), &StorageModule(), &MetadataModule(), &FunctionalsModule(),
        &DataModule(), &ScriptModule(), &RuntimeModule()},
       "Модуль \"functionals\" собран раньше модуля \"data\", который ему нужен"},
      {"the control library without the window layer",
       {&FoundationModule(), &StorageModule(), &MetadataModule(), &DataModule(),
        &FunctionalsModule(), &ScriptModule(), &UiModule(), &RuntimeModule()},
       "Модулю \"ui\" нужен модуль \"platform/gui\", которого нет в составе движка"},
      {"the client's runtime without the control library",
       {&FoundationModule(), &StorageModule(), &MetadataModule(), &DataModule(),
        &FunctionalsModule(), &ScriptModule(), &RuntimeModule(), &ClientRuntimeModule()},
       "Модулю \"runtime/client\" нужен модуль \"ui\", которого нет в составе движка"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_THROW_MSG(plat::TEngineComposition{c.Modules}, plat::Exception, c.Error);
  }
}

// --- A subsystem above the runtime -----------------------------------------------------------

// What the test's data-source module saw of the scripts.
std::string GUpdates;

// A module above the runtime, as the data sources will be: its own record fills the data-source
// hook of the script layer, and the programs compose it on top of their lists.
const plat::TEngineModule& TestDataSourcesModule() {
  static const plat::TEngineModule module{
      .Name = "datasources",
      .Needs = {&RuntimeModule()},
      .AddServices = [](plat::TEngineServices& services) {
        TScriptHooks hooks = services.Get<TScriptHooks>();
        hooks.DSUpdate = [](TObject*, bool all) { GUpdates += all ? "all " : "one "; };
        services.Set(std::move(hooks));
      }};
  return module;
}

// Runs DS::UPDATE(all) in a script under a data source, with the record installed; the error's
// text when the script fails.
std::string RunUpdate(const plat::TEngineServices& record, bool all) {
  plat::TScopedEngineServices installed(record);
  std::unique_ptr<TContext> root = CreateAttrScriptRoot();
  TFuncUnitMan* manager = GetUnitManager(root.get());
  manager->AddUnit(CreateRegisteredFuncUnit("DS"));
  root->AddParent(manager->FindUnit("DS")->GetContext());
  TObject source;
  root->SetItem(kDataSourceKey, std::make_unique<TRefObj>(&source), true);
  std::unique_ptr<TContext> run = TContext::CreateChild(root.get());
  try {
    TFunctionParser parser;
    TValueRef script(parser.Parse(run.get(), all ? "DS::UPDATE(TRUE)" : "DS::UPDATE()"));
    TValueRef result(script->Evaluate(run.get()));
    return "";
  } catch (const EScript& error) {
    return error.Message;
  }
}

TEST(EngineModules, AModuleAboveTheRuntimeFillsAScriptHookThroughItsOwnRecord) {
  // The script units the scripts run under; the runtime's classes stay out of the lists, which
  // other tests of this program fill with their own plug-ins.
  plat::TEngineComposition::UpTo(ScriptModule()).RegisterClasses();
  // The server's runtime without its data sources: this module stands in for them.
  std::vector<const plat::TEngineModule*> modules =
      plat::TEngineComposition::UpTo(RuntimeModule()).Modules();
  const plat::TEngineComposition without(modules);
  modules.push_back(&TestDataSourcesModule());
  const plat::TEngineComposition with(modules);

  GUpdates.clear();
  EXPECT_TEXT_EQ(kNoDSHooks, RunUpdate(without.BuildServices(), true));
  EXPECT_TEXT_EQ("", RunUpdate(with.BuildServices(), true));
  EXPECT_TEXT_EQ("", RunUpdate(with.BuildServices(), false));
  EXPECT_EQ("all one ", GUpdates);
  // The layers below keep their parts under it.
  EXPECT_NE(nullptr, with.BuildServices().Get<TMetadataServices>().Registry);

  // Composed below the runtime it needs, it is refused.
  std::vector<const plat::TEngineModule*> early =
      plat::TEngineComposition::UpTo(RuntimeModule()).Modules();
  early.insert(early.end() - 1, &TestDataSourcesModule());
  EXPECT_THROW_MSG(plat::TEngineComposition{early}, plat::Exception,
                   "Модуль \"datasources\" собран раньше модуля \"runtime\", который ему нужен");
}

}  // namespace
}  // namespace kr
