// Test support for the data starter: a temporary folder that is the starter's base folder, with a
// configuration that points the metadata, blob, store and update folders into it and keeps the
// service's tables small; the functionals and the action registry installed as the program does.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "data/actions/action_registry.h"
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
    const std::string root = Path();
    Put("config.ini", "[meta]\npath=" + root + "/meta\nServerUpdatePath=" + root +
                          "/Client/Update/meta\n"
                          "[blobs]\npath=" + root + "/blobs\n"
                          "[standart_store]\nworkpath=" + root + "/krs/WorkArea\n"
                          "clastersbybank=24\npointslimit=0\n"
                          "[common]\nRollBackPointFrequency=0\n"
                          "[object_service]\nCellTryPause=1\n"
                          "[CACHE]\nCH_SIZE=65536\nCH_STATICOBJMAXSIZE=8192\n" +
                          // The form stores of sessions stay inside the folder.
                          (extra.find("[scenario]") == std::string::npos
                               ? "[scenario]\npath=" + root + "/scenario\n"
                               : "") +
                          extra +
                          (extra.find("[SESSION]") == std::string::npos
                               ? "[SESSION]\nWAIT_GETOBJECT=100\nWAIT_OPENSESSION=100\n"
                                 "WAIT_CLOSETS=20\nSES_CATABLESIZE=64\nSES_SESSIONCOUNT=5\n"
                               : ""));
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

  TPassFunctionals Functionals;
  TStartupScriptRunner* Runner = nullptr;
  std::optional<plat::TScopedEngineServices> installed_;
};

}  // namespace kr::test
