// A data folder for sessions: the data starter's folder (data/data_starter_support.h) with the real
// functionals installed as the program's start installs them, the platform application on the
// headless back end and the runtime's classes registered. The data service is not started.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "data/session/builtin_users.h"
#include "data/transactions/data_starter.h"
#include "data/data_starter_support.h"
#include "data/transactions/transaction_engine.h"
#include "functionals/functionals_module.h"
#include "metadata/model/metadata_services.h"
#include "platform/engine_services.h"
#include "platform/gui/application.h"
#include "platform/gui/clock.h"
#include "platform/gui/headless.h"
#include "runtime/client/app_signals.h"
#include "runtime/runtime_start.h"
#include "support/engine_fixture.h"

namespace kr::test {

class SessionDataTest : public DataStarterFixture {
 protected:
  explicit SessionDataTest(plat::TSize screen = {100, 100}) : FScreen(screen) {}

  void SetUp() override {
    DataStarterFixture::SetUp();
    const plat::TEngineServices real = test::ComposeEngineUpTo(FunctionalsModule());
    Real.emplace(plat::EngineServices()
                     .With(real.Get<TMetadataServices>())
                     .With(real.Get<TDataServices>()));
    StartWindowLayer();
    RegisterRuntimeClasses();
    InstallAppSignals();  // what the client runtime module's start does
  }
  void TearDown() override {
    if (DataStarter().Started()) DataStarter().Stop();
    plat::Application().MainForm = nullptr;
    StopWindowLayer();
    Real.reset();
    DataStarterFixture::TearDown();
  }

  // The user with that login (0 when none), read in a block of the global engine.
  static TObjId UserId(const std::string& login) {
    TReadBlock block(GlobalTransactionEngine());
    return FindUserByLogin(login);
  }

  // The window layer the sessions draw on: the headless back end with a clock that the test
  // advances. A fixture that shows a real window starts that instead (and stops it).
  virtual void StartWindowLayer() {
    plat::Application().Initialize(std::make_unique<plat::THeadlessBackend>(FScreen),
                                   std::make_unique<plat::TManualClock>(1000));
  }
  virtual void StopWindowLayer() { plat::Application().Finalize(); }

  std::optional<plat::TScopedEngineServices> Real;

 private:
  plat::TSize FScreen;
};

}  // namespace kr::test
