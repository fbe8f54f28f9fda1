// The desktops seen by a user in a real SDL2 window (Xvfb in CI): a user's session opens its
// desktop, which names itself "Рабочий стол \"...\"" and greets with "Добро пожаловать в ...",
// the greeting read back from the window's pixels; a designer's session on a user desktop goes to
// design mode with F5, pressed on the window, and back.
#include <gtest/gtest.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/base/components_services.h"
#include "components_engine.h"
#include "components/components_module.h"
#include "components/design/design_forms.h"
#include "components/design/scenario_control.h"
#include "data/data_starter_support.h"
#include "data/facade/om_forms.h"
#include "data/facade/om_global.h"
#include "data/transactions/data_starter.h"
#include "datasources/base/data_source.h"
#include "foundation/cells/values.h"
#include "foundation/registry/config_store.h"
#include "foundation/registry/registry.h"
#include "metadata/addr/om_addr.h"
#include "metadata/model/metadata_services.h"
#include "platform/engine_services.h"
#include "platform/gui/application.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/keys.h"
#include "platform/gui/picture_files.h"
#include "platform/gui/screen.h"
#include "platform/gui/test_font.h"
#include "runtime/client/app_signals.h"
#include "runtime/client/client_application.h"
#include "runtime/client/main_form.h"
#include "runtime/omui/ds_display.h"
#include "runtime/omui/entity_display.h"
#include "runtime/runtime_start.h"
#include "runtime/session/client_session.h"
#include "runtime/session/server_session.h"
#include "support/engine_fixture.h"
#include "support/sdl_window.h"
#include "support/text_print.h"
#include "ui/controls/desktop.h"
#include "ui/dialogs/dialogs.h"

namespace kr {
namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr const char* kDesktopName = "Главный стол";

// A window picture as 0x00RRGGBB pixels, rows top to bottom.
struct TShot {
  std::vector<std::uint32_t> Pixels;
  std::uint32_t At(int x, int y) const { return Pixels[static_cast<std::size_t>(y * kWidth + x)]; }
  bool Empty() const { return Pixels.empty(); }
};

// The rectangle of a control in the window (its screen coordinates are the window's).
plat::TRect ScreenRect(plat::TControl* control) {
  const plat::TPoint origin = control->ClientToScreen({0, 0});
  return {origin.X, origin.Y, origin.X + control->Width(), origin.Y + control->Height()};
}

// A fresh data folder with the desktop "Главный стол" in the designers' and the users' form
// stores, the program's modules up to the form components, and the client application on a real
// SDL window with its main window shown.
class DesktopWindowTest : public test::DataStarterFixture {
 protected:
  void SetUp() override {
    DataStarterFixture::SetUp();
    Installed.emplace(test::ComponentsEngineServices());
    // The fixed-metric test font: no system font is loaded.
    plat::UseTestFont(true);
    std::string why;
    Sdl = test::StartSdlWindow("Korvalenta", {kWidth, kHeight}, why);
    if (!Sdl) GTEST_SKIP() << why;
    RegisterRuntimeClasses();
    InstallAppSignals();

    // Designers and users keep their forms in stores of their own.
    DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, 3);
    for (std::uint8_t mode : {0, 1}) {
      OMGlobal().Open(mode, {});
      std::unique_ptr<TOMFormAddr> address =
          CreateTypeForm(*OMGlobal().SuperclassType(), kDesktopName, ftDesktop, fkNone);
      (mode == 0 ? DesignerDesktop : UserDesktop) = std::move(address);
      OMGlobal().Close();
    }
    DataStarter().Stop();

    ASSERT_TRUE(OpenRegistryFile(Path("kr.krr"), 0));
    RegistryOpen = true;
    App = std::make_unique<TClientApplication>();
    App->Initialize();
    // The login is this test's own: the application counts as started, so showing the main
    // window runs no login loop.
    App->SetState(App->State() | kAppStarted);
    App->MainForm()->Show();
    Settle();
  }
  void TearDown() override {
    if (App) App->StopSession();
    App.reset();
    if (RegistryOpen) CloseRegistryFile();
    OMGlobal().Close();
    if (DataStarter().Started()) DataStarter().Stop();
    plat::Application().MainForm = nullptr;
    if (Sdl) test::StopSdlWindow();
    plat::UseTestFont(false);
    Installed.reset();
    DataStarterFixture::TearDown();
  }

  // Runs the message loop for a while, as a user waits for the window to settle.
  void Settle() {
    for (int i = 0; i < 20; ++i) {
      plat::Application().ProcessMessages();
      SDL_Delay(10);
    }
  }
  TClientSession* Session() const {
    return dynamic_cast<TClientSession*>(App->GetClientSession());
  }
  // A key pressed and released on the window, as the user's keyboard would.
  static void PressKey(SDL_Scancode code) {
    for (std::uint32_t type : {SDL_KEYDOWN, SDL_KEYUP}) {
      SDL_Event e{};
      e.type = e.key.type = type;
      e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
      e.key.keysym.scancode = code;
      e.key.keysym.sym = SDL_GetKeyFromScancode(code);
      ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
  }
  // What the window shows now, read back from the renderer.
  TShot Shown() const {
    TShot shot;
    const std::vector<plat::TColor> colours = Sdl->ReadShownPixels({0, 0, kWidth, kHeight});
    if (colours.size() != static_cast<std::size_t>(kWidth * kHeight)) return shot;
    for (plat::TColor colour : colours) {
      const auto c = static_cast<std::uint32_t>(colour);
      shot.Pixels.push_back(((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
    }
    return shot;
  }
  static void SavePng(const TShot& shot, const std::string& file) {
    plat::TBitmap bitmap(kWidth, kHeight, plat::pf24bit);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const std::uint32_t p = shot.At(x, y);
        bitmap.Canvas().SetPixel(x, y, plat::RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
      }
    }
    const std::vector<std::uint8_t> bytes = plat::WritePng(bitmap);
    if (FILE* out = std::fopen(file.c_str(), "wb")) {
      std::fwrite(bytes.data(), 1, bytes.size(), out);
      std::fclose(out);
    }
  }
  // Pixels of the rectangle that differ between two pictures.
  static int Changed(const TShot& a, const TShot& b, const plat::TRect& rect) {
    int changed = 0;
    for (int y = std::max(0, rect.Top); y < std::min(kHeight, rect.Bottom); ++y) {
      for (int x = std::max(0, rect.Left); x < std::min(kWidth, rect.Right); ++x) {
        changed += a.At(x, y) != b.At(x, y);
      }
    }
    return changed;
  }

  // The text written in the rectangle, read back from the picture as the lengths of its words:
  // the test face draws every character as one dark block of its own, and a blank as none. Read
  // along the dark row nearest the middle of the text.
  static std::vector<int> WordLengths(const TShot& shot, const plat::TRect& rect) {
    auto dark = [&](int x, int y) {
      const std::uint32_t p = shot.At(x, y);
      return ((p >> 16) & 0xFF) < 100 && ((p >> 8) & 0xFF) < 100 && (p & 0xFF) < 100;
    };
    const int left = std::max(0, rect.Left), right = std::min(kWidth, rect.Right);
    std::vector<int> rows;
    for (int y = std::max(0, rect.Top); y < std::min(kHeight, rect.Bottom); ++y) {
      for (int x = left; x < right; ++x) {
        if (dark(x, y)) {
          rows.push_back(y);
          break;
        }
      }
    }
    std::vector<int> words;
    if (rows.empty()) return words;
    const int y = rows[rows.size() / 2];
    // The runs of dark pixels: one per character.
    std::vector<std::pair<int, int>> runs;
    for (int x = left; x < right; ++x) {
      if (!dark(x, y)) continue;
      if (!runs.empty() && runs.back().second == x) {
        runs.back().second = x + 1;
      } else {
        runs.push_back({x, x + 1});
      }
    }
    // A gap wider than a character's block is a blank between words.
    int block = 0;
    for (const auto& run : runs) block = std::max(block, run.second - run.first);
    for (std::size_t i = 0; i < runs.size(); ++i) {
      if (i == 0 || runs[i].first - runs[i - 1].second > block) words.push_back(0);
      ++words.back();
    }
    return words;
  }

  std::optional<plat::TScopedEngineServices> Installed;
  plat::TSdlBackend* Sdl = nullptr;
  std::unique_ptr<TClientApplication> App;
  std::unique_ptr<TOMFormAddr> DesignerDesktop, UserDesktop;
  bool RegistryOpen = false;
};

TEST_F(DesktopWindowTest, AUserLogsInToTheDesktopAndIsGreetedOnTheScreen) {
  const TUserLoginInfo user{"admin", "250963", lkUser, ""};
  // The desktop as it was designed: stored with its resource (a desktop without one is shown
  // as a default desktop, which greets nobody).
  App->StartSession(true, user);
  ASSERT_NE(nullptr, Session());
  Session()->SetDesktop(std::unique_ptr<TCustomValue>(UserDesktop->Clone().release()));
  auto* made = dynamic_cast<TDesignDesktop*>(Session()->DesktopEntity());
  ASSERT_NE(nullptr, made);
  made->SaveForm();
  App->StopSession();
  Settle();

  // The login's last step: the session started and the configured desktop set.
  App->StartSession(true, user);
  ASSERT_NE(nullptr, Session());
  Session()->SetDesktop(std::unique_ptr<TCustomValue>(UserDesktop->Clone().release()));
  // A few turns of the loop to paint, well within the greeting's two seconds.
  for (int i = 0; i < 3; ++i) plat::Application().ProcessMessages();
  auto* desktop = dynamic_cast<TDesignDesktop*>(Session()->DesktopEntity());
  ASSERT_NE(nullptr, desktop) << "the user's desktop did not open";
  auto* panel = dynamic_cast<TKRDesktopPanel*>(desktop->GetControl());
  ASSERT_NE(nullptr, panel);
  EXPECT_TRUE(panel->Showing());
  EXPECT_TEXT_EQ(std::string("Рабочий стол \"") + kDesktopName + "\"", panel->GetCaption()->Text());
  EXPECT_TEXT_EQ(kDesktopName, plat::Application().Title);

  TKRPopupWindow* notice = TKRPopupWindow::Instance();
  ASSERT_NE(nullptr, notice) << "no greeting";
  EXPECT_TEXT_EQ("Добро пожаловать в ...", notice->TitlePanel()->Text().Text());
  EXPECT_TEXT_EQ(kDesktopName, notice->TextPanel()->Text().Text());
  const plat::TRect title = ScreenRect(notice->TitlePanel());
  const plat::TRect text = ScreenRect(notice->TextPanel());
  const TShot greeted = Shown();
  ASSERT_FALSE(greeted.Empty());
  const std::string png = "/tmp/korvalenta-user-desktop.png";
  SavePng(greeted, png);
  // The window shows what the program drew, and the greeting's two lines are written on it.
  test::ExpectSamePixels(Sdl->ReadShownPixels({0, 0, kWidth, kHeight}),
                         test::ComposedPixels(kWidth, kHeight), kWidth);
  // "Добро пожаловать в ..." and "Главный стол", word by word.
  EXPECT_EQ((std::vector<int>{5, 10, 1, 3}), WordLengths(greeted, title)) << png;
  EXPECT_EQ((std::vector<int>{7, 4}), WordLengths(greeted, text)) << png;

  // The greeting goes: where its title and text stood the desktop shows again.
  notice->Dismiss();
  Settle();
  const TShot after = Shown();
  ASSERT_FALSE(after.Empty());
  EXPECT_GT(Changed(greeted, after, title), 50) << png;
  EXPECT_GT(Changed(greeted, after, text), 50) << png;
}

TEST_F(DesktopWindowTest, ADesignerOnAUserDesktopGoesToDesignModeWithF5AndBack) {
  // The designer's last desktop is the user desktop.
  TConfigStore(kSessionLayoutStore)
      .WriteCell(kLayoutLastDesktop, ValueToCell(DesignerDesktop.get()));
  App->StartSession(true, TUserLoginInfo{"admin", "250963", lkDesigner, ""});
  ASSERT_NE(nullptr, Session());
  Settle();
  ASSERT_NE(nullptr, dynamic_cast<TDesignDesktop*>(Session()->DesktopEntity()))
      << "the designer's desktop did not open";
  if (TKRPopupWindow* notice = TKRPopupWindow::Instance()) notice->Dismiss();
  Settle();
  auto* plugin = dynamic_cast<TScenarioControlPlugin*>(
      App->FindPluginByClass(&TScenarioControlPlugin::ClassInfo()));
  ASSERT_NE(nullptr, plugin);
  TKRAction* mode = plugin->ModeAction();
  ASSERT_TRUE(mode->Enabled());
  EXPECT_TEXT_EQ("Режим исполнения", mode->Caption());

  struct TStep {
    const char* Name;
    bool Design;
    const char* Caption;
  };
  for (const TStep& step : {TStep{"to design mode", true, "Режим редакции"},
                            TStep{"back to run mode", false, "Режим исполнения"}}) {
    SCOPED_TRACE(step.Name);
    PressKey(SDL_SCANCODE_F5);
    Settle();
    EXPECT_EQ(step.Design, Session()->EditMode());
    EXPECT_EQ(!step.Design, Session()->IsRunMode());
    EXPECT_TEXT_EQ(step.Caption, mode->Caption());
    const TShot shot = Shown();
    ASSERT_FALSE(shot.Empty());
    if (step.Design) SavePng(shot, "/tmp/korvalenta-designer-design-mode.png");
    test::ExpectSamePixels(Sdl->ReadShownPixels({0, 0, kWidth, kHeight}),
                           test::ComposedPixels(kWidth, kHeight), kWidth);
  }
  EXPECT_EQ(nullptr, TKRPopupWindow::Instance()) << "a notice refused the switch";
}

}  // namespace
}  // namespace kr
