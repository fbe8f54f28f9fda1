// Test support for the data starter: a temporary folder that is the starter's base folder, with a
// configuration that points the metadata, blob, store and update folders into it and keeps the
// service's tables small; the functionals and the action registry installed as the program does.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "data/actions/action_registry.h"
#include "data/data_starter_config.h"
#include "data/transactions/data_starter.h"
#include "data/engine/modifications.h"
#include "data/transactions/transaction_engine.h"
#include "foundation/base/foundation_services.h"
#include "foundation/config/app_config.h"
#include "platform/engine_services.h"
#include "platform/paths.h"
#include "support/temp_folder.h"
#include "transaction_engine_support.h"

namespace kr::test {

class DataStarterFixture : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    RegisterTransactionActions();
    MakeFolder("scenario");
    Configure("");
    DataStarter().BaseFolder = Path();
  }
  void TearDown() override {
    if (DataStarter().Started()) DataStarter().Stop();
    DataStarter().BaseFolder = plat::BaseDirectory();
    SetCurrentSessionContext(nullptr);
    installed_.reset();
    TempFolderTest::TearDown();
  }

  // The base configuration, then `extra` (whole sections of their own).
  void Configure(const std::string& extra) {
    Put("config.ini", DataStarterConfigText(Path(), extra));
    std::unique_ptr<TAppConfig> config = MakeAppConfig(Path());
    config->Load();
    TFoundationServices foundation;
    foundation.Config = std::move(config);
    TDataServices data;
    data.Functionals = &Functionals;
    TDataStartServices start;
    start.Scripts = Runner;
    installed_.reset();
    installed_.emplace(plat::EngineServices().With(std::move(foundation)).With(data).With(start));
  }

  std::string MetaFile(const std::string& name) const { return Path("meta/" + name); }

  // Empties the base folder but for its configuration (and an empty scenario folder): the next
  // start finds no data, as the first did.
  void ClearData() const {
    for (const auto& entry : std::filesystem::directory_iterator(SystemPath()))
      if (entry.path().filename() != "config.ini") std::filesystem::remove_all(entry.path());
    MakeFolder("scenario");
  }

  TPassFunctionals Functionals;
  TStartupScriptRunner* Runner = nullptr;
  std::optional<plat::TScopedEngineServices> installed_;
};

}  // namespace kr::test
