// The property controls on a headless desktop that is the main form: a registry file in the
// test's folder for the configuration store, a fixed screen font list, the program's deferred
// calls, and a script that drives modal runs and popups by synthetic input.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/registry/config_store.h"
#include "foundation/registry/registry.h"
#include "platform/codepage.h"
#include "platform/engine_services.h"
#include "platform/exception.h"
#include "platform/gui/application.h"
#include "platform/gui/font_list.h"
#include "platform/gui/headless.h"
#include "platform/gui/keys.h"
#include "platform/gui/screen.h"
#include "platform/gui/test_font.h"
#include "runtime/client/app_signals.h"
#include "support/build_paths.h"
#include "support/screen_golden.h"
#include "support/temp_folder.h"
#include "support/text_print.h"
#include "ui/controls/desktop.h"
#include "ui/controls/form_fixture.h"
#include "ui/dialogs/main_desktop.h"

namespace kr::test {

class PropertyControlsTest : public TempFolderTest {
 protected:
  static constexpr int kScreenWidth = 320;
  static constexpr int kScreenHeight = 240;

  void SetUp() override {
    TempFolderTest::SetUp();
    plat::UseTestFont(true);
    auto backend =
        std::make_unique<plat::THeadlessBackend>(plat::TSize{kScreenWidth, kScreenHeight});
    auto clock = std::make_unique<plat::TManualClock>(1000);
    Backend = backend.get();
    Clock = clock.get();
    plat::Application().Initialize(std::move(backend), std::move(clock));
    InstallAppSignals();
    plat::Application().OnException = [this](const std::exception& error) {
      const auto* engine = dynamic_cast<const plat::Exception*>(&error);
      Errors.push_back(engine ? engine->Message : error.what());
    };
    Desktop = ShowMainDesktop(kScreenWidth, kScreenHeight, nullptr, false);
    Script.Install();
    ASSERT_TRUE(OpenRegistryFile(Path("kr.krr"), 0));
    RegistryOpen = true;
    Installed.emplace(plat::EngineServices().With(plat::TFontListPart{&Fonts}));
    Run();
  }
  void TearDown() override {
    Installed.reset();
    Desktop.reset();
    plat::Application().MainForm = nullptr;
    FormManager().SetAppActive(true);
    plat::Application().Finalize();
    if (RegistryOpen) CloseRegistryFile();
    plat::UseTestFont(false);
    TempFolderTest::TearDown();
  }

  void Run() { plat::Application().ProcessMessages(); }

  // A click at a screen point, the messages run after it; the clock moves on so that the next
  // click is no double click.
  void Click(plat::TPoint p) {
    Backend->Click(p);
    Run();
    Clock->Advance(1000);
  }
  void ClickCentre(plat::TControl* control) {
    Click(control->ClientToScreen({control->Width() / 2, control->Height() / 2}));
  }

  // The stored string of a configuration store value; nothing when missing or not a string.
  static std::optional<std::string> StoredText(const std::string& store, const char* value) {
    TConfigStore config(store);
    PConstCell cell = config.ReadCell(value);
    if (!cell || CellKind(cell) != kCellStr) return std::nullopt;
    return CellToString(cell);
  }
  static void Store(const std::string& store, const char* value, PCell cell) {
    TConfigStore config(store);
    config.WriteCell(value, cell);
  }

  // The installed fonts of the tests: "Font01" .. "Font20" and two real families.
  static std::vector<std::string> FontNames() {
    std::vector<std::string> names = {"DejaVu Serif", "Liberation Mono"};
    for (int i = 1; i <= 20; ++i) names.push_back((i < 10 ? "Font0" : "Font") + std::to_string(i));
    return names;
  }

  plat::THeadlessBackend* Backend = nullptr;
  plat::TManualClock* Clock = nullptr;
  std::unique_ptr<TKRDesktopPanel> Desktop;
  forms::TModalScript Script;
  std::vector<std::string> Errors;
  bool RegistryOpen = false;
  plat::TFixedFontList Fonts{FontNames()};
  std::optional<plat::TScopedEngineServices> Installed;
};

inline std::string DesignerGoldenPath(const std::string& name) {
  return std::string(kDesignerGoldenDir) + "/" + name;
}

}  // namespace kr::test
