// The data of a program folder ("run") that a real-window test's program made, opened in the
// test's own process as the designer's local start opens it, to read what the program stored.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "app/example/example_app.h"
#include "data/actions/action_registry.h"
#include "data/engine/om_readers.h"
#include "data/engine/modifications.h"
#include "data/transactions/data_starter.h"
#include "data/transactions/transaction_engine.h"
#include "foundation/base/foundation_services.h"
#include "foundation/config/app_config.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "platform/engine_services.h"

namespace kr::test {

// A configuration that names the folder's data folders in full (the program resolved them
// against the folder).
inline std::string RunFolderConfig(const std::string& run) {
  return "[meta]\npath=" + run + "/meta\nServerUpdatePath=" + run +
         "/Client/Update/meta\n[blobs]\npath=" + run + "/blobs\n[standart_store]\nworkpath=" +
         run + "/krs/WorkArea\n";
}

// The engine services over the configuration of `configFolder` (written from RunFolderConfig).
inline plat::TEngineServices RunFolderServices(const std::string& configFolder,
                                               TEngineFunctionals& functionals) {
  std::unique_ptr<TAppConfig> config = MakeAppConfig(configFolder);
  config->Load();
  TFoundationServices foundation;
  foundation.Config = std::move(config);
  TDataServices data;
  data.Functionals = &functionals;
  return plat::EngineServices().With(std::move(foundation)).With(data).With(TDataStartServices{});
}

// The folder's data started in this process as the designer's local start starts it, over the
// configuration of `configFolder`; `installed` keeps the services while the test reads.
inline void StartRunFolderData(const std::string& run, const std::string& configFolder,
                               TEngineFunctionals& functionals,
                               std::optional<plat::TScopedEngineServices>& installed) {
  installed.emplace(RunFolderServices(configFolder, functionals));
  RegisterTransactionActions();
  DataStarter().BaseFolder = run;
  DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, 3);
}

// The example's product names in the started data, read in one block.
inline void ReadExampleProductNames(std::multiset<std::string>& names) {
  TReadBlock block(GlobalTransactionEngine());
  const TType* type =
      GlobalTransactionEngine().CurrentDeclaration()->Types->TypeByName(example::kProductClass);
  ASSERT_NE(nullptr, type);
  const TAttr* name = type->AttrByName(example::kProductName);
  ASSERT_NE(nullptr, name);
  std::unique_ptr<TCustomVal> list = ReadClassList(*type);
  for (int i = 0; list && i < ListCount(*list); ++i) {
    names.insert(
        ReadObjAttrStrByID(AddrObjectID(ListElement(*list, i).Value.get()), name->IDA, 0));
  }
}

}  // namespace kr::test
