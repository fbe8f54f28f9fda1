// The charts' tests: the engine composed up to the charts' module with its services installed,
// a fresh window layer on the headless back end with a manual clock and the fixed-metric test
// font, and a Gantt chart control on a white host that fills the screen.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "charts/charts_module.h"
#include "charts/gantt/gantt_control.h"
#include "platform/datetime.h"
#include "platform/engine_services.h"
#include "platform/gui/application.h"
#include "platform/gui/headless.h"
#include "platform/gui/screen.h"
#include "platform/gui/test_font.h"
#include "support/build_paths.h"
#include "support/engine_fixture.h"
#include "support/screen_golden.h"

namespace kr::test {

class ChartsTest : public ::testing::Test {
 protected:
  static constexpr plat::TSize kScreen{480, 240};

  void SetUp() override {
    Services.emplace(ComposeEngineUpTo(ChartsModule()));
    plat::UseTestFont(true);
    auto backend = std::make_unique<plat::THeadlessBackend>(kScreen);
    auto clock = std::make_unique<plat::TManualClock>(1000);
    Backend = backend.get();
    Clock = clock.get();
    plat::Application().Initialize(std::move(backend), std::move(clock));
  }
  void TearDown() override {
    Host.reset();
    plat::Application().Finalize();
    plat::UseTestFont(false);
    Services.reset();
  }

  // The control's width: the screen's right 40 pixels stay free, so that the mouse can leave
  // the control there.
  static constexpr std::int32_t kControlWidth = kScreen.cx - 40;

  // A Gantt control on a white host filling the screen, rows 24 high, the splitter's share of
  // the tree 30%.
  TKRGanttTreeCtrl* MakeControl() {
    Host = std::make_unique<TKRCustomPanel>();
    Host->SetBounds(0, 0, kScreen.cx, kScreen.cy);
    Host->SetColor(plat::clWhite);
    Host->SetFrameWidth(0);
    auto* control = new TKRGanttTreeCtrl(Host.get());
    control->SetParent(Host.get());
    control->SetBounds(0, 0, kControlWidth, kScreen.cy);
    control->Tree()->SetItemHeight(24);
    Host->ShowOnScreen();
    control->Spacer()->SetPosition(3000);
    Run();
    return control;
  }

  void Run() { plat::Application().ProcessMessages(); }

  // A point of the panel's client panel on the screen.
  static plat::TPoint OnScreen(TKRGanttPanel* panel, plat::TPoint client) {
    return panel->ClientPanel()->ClientToScreen(client);
  }

  static TDateTime Day(int year, int month, int day) { return plat::EncodeDate(year, month, day); }

  static std::string GoldenPath(const std::string& name) {
    return std::string(kChartsGoldenDir) + "/" + name;
  }

  std::optional<plat::TScopedEngineServices> Services;
  plat::THeadlessBackend* Backend = nullptr;
  plat::TManualClock* Clock = nullptr;
  std::unique_ptr<TKRCustomPanel> Host;
};

}  // namespace kr::test
