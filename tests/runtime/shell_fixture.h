// The shell's windows on the headless back end (640 x 480, manual clock, the fixed-metric test
// font), with a registry file and a configuration of their own in a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "foundation/base/foundation_services.h"
#include "foundation/config/app_config.h"
#include "foundation/registry/registry.h"
#include "platform/engine_services.h"
#include "platform/gui/application.h"
#include "platform/gui/headless.h"
#include "platform/gui/screen.h"
#include "platform/gui/test_font.h"
#include "support/temp_folder.h"
#include "support/text_print.h"

namespace kr::test {

// The configuration of the folder's files becomes the process's for as long as `slot` holds it.
inline void LoadConfigOf(const std::string& folder,
                         std::optional<plat::TScopedEngineServices>& slot) {
  std::unique_ptr<TAppConfig> config = MakeAppConfig(folder);
  config->Load();
  TFoundationServices foundation;
  foundation.Config = std::move(config);
  slot.reset();
  slot.emplace(plat::EngineServices().With(std::move(foundation)));
}

class ShellTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    plat::UseTestFont(true);
    auto backend = std::make_unique<plat::THeadlessBackend>(plat::TSize{640, 480});
    auto clock = std::make_unique<plat::TManualClock>(1000);
    Backend = backend.get();
    plat::Application().Initialize(std::move(backend), std::move(clock));
    ASSERT_TRUE(OpenRegistryFile(Path("kr.krr"), 0));
    UseConfig("");
  }
  void TearDown() override {
    plat::Application().MainForm = nullptr;
    Config.reset();
    CloseRegistryFile();
    plat::Application().Finalize();
    plat::UseTestFont(false);
    TempFolderTest::TearDown();
  }

  // Makes `text` the whole configuration file.
  void UseConfig(const std::string& text) {
    Put("config.ini", text);
    LoadConfigOf(Path(), Config);
  }

  plat::TApplication& App() { return plat::Application(); }

  plat::THeadlessBackend* Backend = nullptr;
  std::optional<plat::TScopedEngineServices> Config;
};

}  // namespace kr::test
