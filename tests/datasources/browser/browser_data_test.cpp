// The browser's data page over a real local designer session: the client application with the
// server half in the same process on a started data folder, the data page of a fixture object
// (the built-in user "admin") read through a client data source, and the same road seen by a
// user in a real SDL2 window: Ctrl+Alt+B opens the browser, a click on the "Данные" tile opens
// the data page, whose pixels are read back from the window.
#include <gtest/gtest.h>
#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "data/data_starter_support.h"
#include "data/facade/om_global.h"
#include "data/session/builtin_users.h"
#include "data/transactions/data_starter.h"
#include "data/transactions/transaction_engine.h"
#include "datasources/browser/browser_data.h"
#include "datasources/datasources_module.h"
#include "metadata/model/metadata_services.h"
#include "runtime/omui/ds_display.h"
#include "runtime/session/server_session.h"
#include "foundation/registry/registry.h"
#include "metadata/model/decl_attr.h"
#include "platform/engine_services.h"
#include "platform/gui/application.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/clock.h"
#include "platform/gui/picture_files.h"
#include "platform/gui/headless.h"
#include "platform/gui/screen.h"
#include "platform/gui/test_font.h"
#include "runtime/browser/browser.h"
#include "runtime/browser/browser_pages.h"
#include "runtime/client/app_signals.h"
#include "runtime/client/client_application.h"
#include "runtime/client/main_form.h"
#include "runtime/desktop_answer.h"
#include "runtime/login_dialog_script.h"
#include "runtime/runtime_start.h"
#include "runtime/screen_dialogs.h"
#include "runtime/session/client_session.h"
#include "script/script_root.h"
#include "support/engine_fixture.h"
#include "support/idle_script.h"
#include "support/sdl_window.h"
#include "support/text_print.h"

namespace kr {
namespace {

// A started designer session on a fresh data folder, on the headless back end or in a real SDL
// window.
class BrowserDataTest : public test::DataStarterFixture {
 protected:
  explicit BrowserDataTest(bool sdl = false) : FSdl(sdl) {}

  void SetUp() override {
    DataStarterFixture::SetUp();
    // The real metadata and data services, as the session tests install them, and the data
    // sources' parts of the client and the server session.
    const plat::TEngineServices real = test::ComposeEngineUpTo(DataSourcesModule());
    Installed.emplace(plat::EngineServices()
                          .With(real.Get<TMetadataServices>())
                          .With(real.Get<TDataServices>())
                          .With(real.Get<TClientSessionDSServices>())
                          .With(real.Get<TServerSessionServices>())
                          .With(real.Get<TDataSourceDisplayServices>()));
    // The fixed-metric test font in the real window too: the system's fonts are not the test's.
    plat::UseTestFont(true);
    if (FSdl) {
      std::string why;
      Sdl = test::StartSdlWindow("Korvalenta", {800, 600}, why);
      if (!Sdl) GTEST_SKIP() << why;
    } else {
      auto backend = std::make_unique<plat::THeadlessBackend>(plat::TSize{800, 600});
      Backend = backend.get();
      plat::Application().Initialize(std::move(backend), std::make_unique<plat::TManualClock>(1000));
    }
    RegisterRuntimeClasses();
    RegisterScriptUnits();
    if (!RootScriptContext()) RegisterClientUnits();  // what the script module's start does
    InstallAppSignals();
    DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, 3);
    ASSERT_TRUE(OpenRegistryFile(Path("kr.krr"), 0));
    RegistryOpen = true;
    App = std::make_unique<TClientApplication>();
    App->Initialize();
    Answer = std::make_unique<test::TBareDesktopAnswer>(*App);
    App->StartSession(true, TUserLoginInfo{"admin", "250963", lkDesigner, ""});
    Session = dynamic_cast<TClientSession*>(App->GetClientSession());
    ASSERT_NE(nullptr, Session);
    Plugin = dynamic_cast<TBrowserPlugin*>(App->FindPluginByClass(&TBrowserPlugin::ClassInfo()));
    ASSERT_NE(nullptr, Plugin);
    {
      TReadBlock block(GlobalTransactionEngine());
      Admin = FindUserByLogin("admin");
    }
    ASSERT_NE(0u, static_cast<std::uint32_t>(Admin));
  }
  void TearDown() override {
    std::vector<TBrowserWindow*> windows;
    for (TKRCustomPanel* panel : PanelRegistry()) {
      if (auto* window = dynamic_cast<TBrowserWindow*>(panel)) windows.push_back(window);
    }
    for (TBrowserWindow* window : windows) delete window;
    if (App) App->StopSession();
    Answer.reset();
    App.reset();
    if (RegistryOpen) CloseRegistryFile();
    if (DataStarter().Started()) DataStarter().Stop();
    FreeRootScriptContext();
    plat::Application().MainForm = nullptr;
    if (FSdl) {
      test::StopSdlWindow();
    } else if (plat::Application().Initialized()) {
      plat::Application().Finalize();
    }
    plat::UseTestFont(false);
    Installed.reset();
    DataStarterFixture::TearDown();
  }

  void Run() { plat::Application().ProcessMessages(); }

  // The browser opened by the plug-in's action.
  TBrowserWindow* OpenBrowser() {
    EXPECT_TRUE(Plugin->BrowserAction()->Execute());
    Run();
    return Plugin->LastWindow();
  }
  std::string DataAddress() const {
    return "data:" + std::to_string(static_cast<std::uint32_t>(Admin));
  }

  std::optional<plat::TScopedEngineServices> Installed;
  plat::THeadlessBackend* Backend = nullptr;
  plat::TSdlBackend* Sdl = nullptr;
  std::unique_ptr<TClientApplication> App;
  std::unique_ptr<test::TBareDesktopAnswer> Answer;
  TClientSession* Session = nullptr;
  TBrowserPlugin* Plugin = nullptr;
  TObjId Admin = 0;
  bool RegistryOpen = false;

 private:
  bool FSdl;
};

TEST_F(BrowserDataTest, TheDesignerSessionOffersTheBrowserAndItsDataPageShowsTheObject) {
  ASSERT_TRUE(Plugin->BrowserAction()->Enabled()) << "a designer session offers the browser";
  EXPECT_EQ(plat::TextToShortCut("Ctrl+Alt+B"), Plugin->BrowserAction()->ShortCut());
  TBrowserWindow* window = OpenBrowser();
  ASSERT_NE(nullptr, window);
  ASSERT_EQ(1, window->TabCount());
  EXPECT_TEXT_EQ("Стартовая страница", window->Tabs()->GetTab(0)->Text().Text());

  window->Navigate(DataAddress(), kBrowseHere);
  TBrowserTabPage* tab = window->CurrentTab();
  EXPECT_TEXT_EQ("Данные", window->Tabs()->GetTab(0)->Text().Text());
  auto* view = dynamic_cast<TBrowserDataView*>(tab->View());
  ASSERT_NE(nullptr, view);
  TItemManager& manager = view->Manager();
  TOMType* type = OMGlobal().TypeByIDT(manager.ClassId());
  ASSERT_NE(nullptr, type);
  EXPECT_EQ(plat::Format("%s[%d] (%d)", {type->Type->Name, manager.ClassId(),
                                         static_cast<std::int64_t>(static_cast<std::uint32_t>(Admin))}),
            view->Root()->Text());
  EXPECT_TRUE(view->Root()->HasChildren());
  EXPECT_EQ(0, view->Root()->ChildCount()) << "the attributes are read on the first expand";

  view->Root()->SetExpanded(true);
  Run();
  ASSERT_TRUE(manager.Filled());
  const int count = view->Root()->ChildCount();
  ASSERT_EQ(static_cast<int>(manager.Records().size()), count);
  ASSERT_GT(count, 0);
  bool loginShown = false;
  for (int i = 0; i < count; ++i) {
    auto* item = static_cast<TKRTreeItem*>(view->Root()->Child(i));
    const TAttrRec& record = *manager.Records()[static_cast<std::size_t>(i)];
    const std::int32_t ida = record.Attr->Attr->IDA;
    TKRItemValue* value = item->ValueAt(1);
    const std::string shown = value ? value->GetTextContainer()->Text() : std::string();
    if (record.Attr->IsRelation()) {
      // A relation end: a question mark and its id, no value.
      EXPECT_EQ(plat::Format("? (%d)", {ida}), item->Text());
      EXPECT_EQ("", shown);
      EXPECT_EQ(nullptr, record.Context);
    } else {
      EXPECT_EQ(plat::Format("%d. %s", {ida, record.Attr->Attr->Name}), item->Text());
      loginShown = loginShown || shown == "admin";
    }
  }
  EXPECT_TRUE(loginShown) << "the user's login is among the values";
  // Collapsing and expanding again does not fill twice.
  view->Root()->SetExpanded(false);
  view->Root()->SetExpanded(true);
  Run();
  EXPECT_EQ(count, view->Root()->ChildCount());

  // Addresses the data page cannot show give the error page.
  for (const char* rest : {"abc", "-3", "", "1x"}) {
    SCOPED_TRACE(rest);
    window->Navigate(std::string("data:") + rest, kBrowseHere);
    EXPECT_TEXT_EQ("Ошибка", window->Tabs()->GetTab(0)->Text().Text());
  }
}

TEST_F(BrowserDataTest, AUserSessionHasTheBrowserDisabled) {
  App->StopSession();
  App->StartSession(true, TUserLoginInfo{"admin", "250963", lkUser, ""});
  EXPECT_FALSE(Plugin->BrowserAction()->Enabled());
  EXPECT_FALSE(Plugin->BrowserAction()->Execute());
}

// --- Seen by a user --------------------------------------------------------------------------

class BrowserWindowTest : public BrowserDataTest {
 protected:
  BrowserWindowTest() : BrowserDataTest(true) {}

  void SetUp() override {
    BrowserDataTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // A modal dialog left waiting once the steps are used up is cancelled, not waited for.
    Script.Install(
        [] {
          TLoginDialog* login = test::ModalFormOf<TLoginDialog>();
          if (login) login->ActionCancel->Execute();
          return login != nullptr;
        },
        true);
  }
  void TearDown() override {
    if (plat::Application().Initialized()) plat::Application().OnIdle = nullptr;
    BrowserDataTest::TearDown();
  }

  // Runs the message loop for a while, as a user waits for the window to settle.
  void Settle() {
    for (int i = 0; i < 20; ++i) {
      Run();
      SDL_Delay(10);
    }
  }
  static void PushKey(std::uint32_t type, SDL_Scancode code, std::uint16_t mod) {
    SDL_Event e{};
    e.type = type;
    e.key.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = SDL_GetKeyFromScancode(code);
    e.key.keysym.mod = mod;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
  }
  static void PressCtrlAltB() {
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_LCTRL, KMOD_LCTRL);
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_LALT, KMOD_LCTRL | KMOD_LALT);
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_B, KMOD_LCTRL | KMOD_LALT);
    PushKey(SDL_KEYUP, SDL_SCANCODE_B, KMOD_LCTRL | KMOD_LALT);
    PushKey(SDL_KEYUP, SDL_SCANCODE_LALT, KMOD_LCTRL);
    PushKey(SDL_KEYUP, SDL_SCANCODE_LCTRL, KMOD_NONE);
  }
  test::TIdleScript Script;
  // The picture as a PNG file (the screenshot of the run).
  static void SavePng(const test::TScreenImage& image, const std::string& file) {
    plat::TBitmap bitmap(image.Width, image.Height, plat::pf24bit);
    for (int y = 0; y < image.Height; ++y) {
      for (int x = 0; x < image.Width; ++x) {
        const std::uint32_t p = image.At(x, y);
        bitmap.Canvas().SetPixel(x, y, plat::RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
      }
    }
    const std::vector<std::uint8_t> bytes = plat::WritePng(bitmap);
    if (FILE* out = std::fopen(file.c_str(), "wb")) {
      std::fwrite(bytes.data(), 1, bytes.size(), out);
      std::fclose(out);
    }
  }
  // What the SDL window shows now, read back from the renderer, as 0x00RRGGBB pixels.
  test::TScreenImage Shown() {
    test::TScreenImage image;
    image.Width = 800;
    image.Height = 600;
    const std::vector<plat::TColor> colours = Sdl->ReadShownPixels({0, 0, 800, 600});
    if (colours.size() != 800u * 600u) return test::TScreenImage{};
    for (plat::TColor colour : colours) {
      const std::uint32_t c = static_cast<std::uint32_t>(colour);
      image.Pixels.push_back(((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
    }
    return image;
  }
};

// The program's road: the main window comes up with its login, the designer logs in and gets
// the test desktop; Ctrl+Alt+B reaches the browser's action in the working panel, both from the
// desktop and, once the browser is closed, with no control of the window holding the keyboard.
TEST_F(BrowserWindowTest, CtrlAltBOpensTheBrowserAndTheDataTileShowsTheDataPage) {
  App->StopSession();
  Script.Steps.push_back(test::AnswerLoginDialog("", "designer", "250963"));
  App->MainForm()->Show();
  Settle();
  ASSERT_FALSE(Script.Stalled) << "the login dialog was not answered";
  Session = dynamic_cast<TClientSession*>(App->GetClientSession());
  ASSERT_NE(nullptr, Session) << "the designer's login opened no session";
  ASSERT_TRUE(Plugin->BrowserAction()->Enabled());
  ASSERT_TRUE(App->GetMainPanel()->Showing());
  PressCtrlAltB();
  Settle();
  TBrowserWindow* window = Plugin->LastWindow();
  ASSERT_NE(nullptr, window) << "Ctrl+Alt+B opened no browser";
  ASSERT_EQ(1, window->TabCount());
  auto* start = dynamic_cast<TBrowserStartPage*>(window->CurrentTab()->Provider());
  ASSERT_NE(nullptr, start);
  // The "Данные" tile, clicked where the window shows it.
  TBrowserTile* data = start->Tiles()[0];
  const plat::TPoint centre = data->ClientToScreen({data->Width() / 2, data->Height() / 2});
  const test::TScreenImage before = Shown();
  test::PushSdlClick(centre);
  Settle();
  auto* view = dynamic_cast<TBrowserDataView*>(window->CurrentTab()->View());
  ASSERT_NE(nullptr, view) << "the tile opened no data page: "
                           << window->CurrentTab()->History().size() << " entries, now "
                           << window->CurrentTab()->History().back() << ", visible "
                           << data->Showing();
  EXPECT_EQ("data:1", window->CurrentTab()->AddressBox()->GetText());  // the tile's link
  view->Root()->SetExpanded(true);
  Settle();
  const test::TScreenImage shown = Shown();
  ASSERT_GT(shown.Width, 0);
  const std::string png = "/tmp/korvalenta-browser-data-page.png";
  SavePng(shown, png);
  // The data page's tree is white with dark text where the start page showed its tiles.
  const plat::TRect tree = [&] {
    const plat::TPoint topLeft = view->Tree()->ClientToScreen({0, 0});
    return plat::TRect{topLeft.X, topLeft.Y, topLeft.X + view->Tree()->Width(),
                       topLeft.Y + view->Tree()->Height()};
  }();
  int white = 0, ink = 0, changed = 0, total = 0;
  for (int y = std::max(0, tree.Top); y < std::min(shown.Height, tree.Bottom); ++y) {
    for (int x = std::max(0, tree.Left); x < std::min(shown.Width, tree.Right); ++x) {
      const std::uint32_t pixel = shown.At(x, y);
      ++total;
      white += pixel == 0xFFFFFF;
      const int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
      ink += r < 100 && g < 100 && b < 100;
      if (before.Width == shown.Width && before.Height == shown.Height) changed += before.At(x, y) != pixel;
    }
  }
  ASSERT_GT(total, 1000) << "the tree is not on the screen; see " << png;
  EXPECT_GT(white, total / 2) << png;
  EXPECT_GT(ink, 50) << "no text on the data page; see " << png;
  EXPECT_GT(changed, 100) << "the window still shows the start page; see " << png;

  // The browser closed, the keyboard is with no control of the main window: Ctrl+Alt+B opens
  // the browser again.
  ASSERT_TRUE(window->Close());
  Settle();
  ASSERT_EQ(nullptr, Plugin->LastWindow());
  PressCtrlAltB();
  Settle();
  ASSERT_NE(nullptr, Plugin->LastWindow()) << "Ctrl+Alt+B after the browser closed opened none";
  EXPECT_EQ(1, Plugin->LastWindow()->TabCount());
}

}  // namespace
}  // namespace kr
