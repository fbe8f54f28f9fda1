// The platform application on the headless back end with the runtime's message hook installed,
// fresh for each test.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/gui/application.h"
#include "platform/gui/clock.h"
#include "platform/gui/headless.h"
#include "runtime/client/app_signals.h"
#include "runtime/runtime_start.h"

namespace kr::test {

class HeadlessAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::Application().Initialize(std::make_unique<plat::THeadlessBackend>(plat::TSize{100, 100}),
                                   std::make_unique<plat::TManualClock>(1000));
    RegisterRuntimeClasses();
    InstallAppSignals();  // what the client runtime module's start does
  }
  void TearDown() override { plat::Application().Finalize(); }

  plat::TApplication& App() { return plat::Application(); }
  std::size_t Queued() { return App().Queue().Count(); }
};

}  // namespace kr::test
