// Dialog tests in a real SDL2 window (Xvfb in CI): the fixed-metric face (the system's font
// caches would be reported by the sanitizer's leak checker), a temporary registry with the
// registry image stores, the standard skin and a desktop shown as the main form.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/registry/registry.h"
#include "platform/gui/application.h"
#include "platform/gui/sdl_backend.h"
#include "platform/gui/test_font.h"
#include "support/sdl_window.h"
#include "support/temp_folder.h"
#include "ui/controls/desktop.h"
#include "ui/dialogs/main_desktop.h"
#include "ui/images/image_fixture.h"
#include "ui/images/image_stores.h"
#include "ui/skins/skin_tools.h"

namespace kr::test {

// The index of the "col" store among the registered image stores.
constexpr std::int32_t kSdlColStore = 3;

class SdlDesktopTest : public TempFolderTest {
 protected:
  // False with the reason when there is no display; the caller skips then.
  bool StartDesktop(const char* title, int width, int height, std::string& why,
                    TDesktopPainterCustom* painter = nullptr) {
    plat::UseTestFont(true);
    Sdl = StartSdlWindow(title, plat::TSize{width, height}, why);
    if (!Sdl) return false;
    EXPECT_TRUE(OpenRegistryFile(Path("kr.krr"), 0));
    if (ImageMan().StoreCount() < kSdlColStore || !ImageMan().GetStore(kSdlColStore)) {
      RegisterRegistryImageStores();
    }
    SkinManager().SelectSkin("Стандартный");
    Desktop = ShowMainDesktop(width, height, painter);
    return true;
  }
  void TearDown() override {
    if (Sdl) {
      Desktop.reset();
      plat::Application().MainForm = nullptr;
      CloseRegistryFile();
      StopSdlWindow();
    }
    plat::UseTestFont(false);
    TempFolderTest::TearDown();
  }

  plat::TSdlBackend* Sdl = nullptr;
  std::unique_ptr<TKRDesktopPanel> Desktop;
};

}  // namespace kr::test
