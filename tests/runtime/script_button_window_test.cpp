// A designer's first script, written for a form's script button in the real window. A folder made
// as start.sh makes it; before the program starts, the example's desktop in the designers' form
// store gets a script button beside the grid's buttons, working on the grid's data source (the
// test's fixture form, made through the engine in this process). The designer's login by its
// quick button opens the desktop; F5 switches it to design mode. A click chooses the button; a
// second click opens its script editor on "local:\main.krl", with no design menu before it.
// The designer types a script that runs a server script through the button's data source,
// setting the product name of the current object: the attribute's path goes into
// the server script's string with Ctrl+Alt+A (Down to the row "Наименование" of the path
// dialog's tree, Enter); on the next line the data's refresh comes from the function help (F1 on
// the word typed and chosen, Enter on the help's row, which puts the call in the word's place),
// and the call's parameter is typed over. F9 shows the notice "Синтаксис корректен" (for two
// seconds, in the screen's lower left corner); Ctrl+S writes the file, so Escape closes the
// editor without a question. In run mode the button renames the grid's current product: the
// grid shows the name, and a session of this process reads it from the store after the program
// ends. Everything is read off the screen: the button by the ink of its caption, the dialogs by
// their frames, the script's string by its colour, the notice by its tint.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/example/example_app.h"
#include "components/buttons/script_button.h"
#include "components/buttons/standard_buttons.h"
#include "components/design/design_forms.h"
#include "components/grid/grid.h"
#include "components_engine.h"
#include "data/actions/action_registry.h"
#include "data/actions/om_actions.h"
#include "data/engine/om_readers.h"
#include "data/facade/om_forms.h"
#include "data/facade/om_global.h"
#include "data/transactions/data_starter.h"
#include "data/transactions/transaction_engine.h"
#include "design_steps.h"
#include "desktop_screen.h"
#include "foundation/base/foundation_services.h"
#include "foundation/config/app_config.h"
#include "foundation/registry/registry.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "platform/codepage.h"
#include "platform/engine_services.h"
#include "platform/gui/application.h"
#include "platform/gui/headless.h"
#include "platform/paths.h"
#include "runtime/base/bases.h"
#include "runtime/base/common_types.h"
#include "runtime/client/app_signals.h"
#include "runtime/client/client_application.h"
#include "runtime/runtime_start.h"
#include "runtime/scenario/scenario_entity.h"
#include "runtime/session/client_session.h"
#include "runtime/session/login_plugin.h"
#include "run_folder_data.h"
#include "screen_dialogs.h"
#include "support/build_paths.h"
#include "test_display.h"
#include "ui/controls/button.h"

namespace kr {
namespace {

using namespace test;  // the desktop's pixels and the fixture
using TPoint = TScreenPoint;

class ScriptButtonWindowTest : public DesignStepsTest {
 protected:
  // The new name the script gives the current product (typed, so plain ASCII).
  static constexpr const char* kNewName = "Scripted";
  // The script button on the desktop, in the form's points at its design size: in the row of
  // the grid's buttons, right of them, and kept to the desktop's bottom with them (the tree at
  // 10, 10 ends level with the row).
  static constexpr int kButtonLeft = 630, kButtonTop = 570, kButtonWidth = 100,
                       kButtonHeight = 26;
  static constexpr int kTreeLeft = 10;

  void TearDown() override {
    CloseTheFolder();
    DesktopWindowTest::TearDown();
  }

  // --- The folder opened in this process ---

  // The store of "run" opened as the designer's local start opens it, with the engine's parts
  // of the form components.
  void OpenTheFolder() {
    const std::string run = Path("run");
    Put("probe/config.ini", "[meta]\npath=" + run + "/meta\nServerUpdatePath=" + run +
                                "/Client/Update/meta\n[blobs]\npath=" + run +
                                "/blobs\n[standart_store]\nworkpath=" + run +
                                "/krs/WorkArea\n[scenario]\npath=" + run + "\n");
    std::unique_ptr<TAppConfig> config = MakeAppConfig(Path("probe"));
    config->Load();
    TFoundationServices foundation;
    foundation.Config = std::move(config);
    Config_.emplace(plat::EngineServices().With(std::move(foundation)).With(TDataStartServices{}));
    // Composing the engine registers the login plug-in for the process, as the program's start
    // does; it leaves with this test (CloseTheFolder), or every client application of a later
    // test would open its login dialog at its first show.
    if (!Engine_) LoginWasRegistered_ = PluginClassList().Contains(&TAppLoginPlugin::ClassInfo());
    Engine_.emplace(ComponentsEngineServices());
    RegisterTransactionActions();
    DataStarter().BaseFolder = run;
  }
  void CloseTheFolder() {
    if (App_) {
      App_->StopSession();
      App_.reset();
    }
    if (Registry_) CloseRegistryFile();
    Registry_ = false;
    OMGlobal().Close();
    if (DataStarter().Started()) DataStarter().Stop();
    DataStarter().BaseFolder = plat::BaseDirectory();
    if (Headless_) plat::Application().Finalize();
    Headless_ = false;
    if (Engine_ && !LoginWasRegistered_ &&
        PluginClassList().Contains(&TAppLoginPlugin::ClassInfo())) {
      PluginClassList().UnregisterClass(&TAppLoginPlugin::ClassInfo());
    }
    Engine_.reset();
    Config_.reset();
  }

  // A designer's session of this process on the folder "run".
  void StartReadingSession() {
    ASSERT_NO_FATAL_FAILURE(OpenTheFolder());
    plat::Application().Initialize(
        std::make_unique<plat::THeadlessBackend>(plat::TSize{1280, 800}));
    Headless_ = true;
    RegisterRuntimeClasses();
    InstallAppSignals();
    ASSERT_TRUE(OpenRegistryFile(Path("run/kr.krr"), 0));
    Registry_ = true;
    App_ = std::make_unique<TClientApplication>();
    App_->Initialize();
    App_->StartSession(true, TUserLoginInfo{"designer", "250963", lkDesigner, ""});
    plat::Application().ProcessMessages();
  }
  // The fixture form: the designers' desktop with a script button on the grid's data source, as
  // a designer's session of this process saves it.
  void PutScriptButtonOnTheDesktop() {
    ASSERT_NO_FATAL_FAILURE(StartReadingSession());
    auto* session = dynamic_cast<TClientSession*>(App_->GetClientSession());
    ASSERT_NE(nullptr, session);
    // The session opens the desktop a designer saw last (the example's); without one it is
    // opened here.
    auto* desktop = dynamic_cast<TDesignCustomForm*>(session->DesktopEntity());
    const bool own = desktop == nullptr;
    if (own) {
      TOMType* superclass = OMGlobal().SuperclassType();
      ASSERT_NE(nullptr, superclass);
      TOMForm* found = nullptr;
      for (TOMForm* form = nullptr; superclass->NextForm(form);) {
        const TFormDecl* decl = form->GetFormDecl();
        if (!form->IsDeleted() && decl && decl->Name == example::kDesktopForm) found = form;
      }
      ASSERT_NE(nullptr, found) << "no desktop in the designers' form store";
      TFormLoadParams request;
      request.SetValue(found->FormAddr());
      session->RegisterForm(request);
      desktop = dynamic_cast<TDesignCustomForm*>(request.Entity);
      ASSERT_NE(nullptr, desktop);
    }
    TDGrid* grid = nullptr;
    for (int i = 0; i < desktop->GetChildCount() && !grid; ++i) {
      grid = dynamic_cast<TDGrid*>(desktop->GetChild(i));
    }
    auto* button = new TDScriptButton(desktop);
    button->SetParentEntity(desktop);
    button->SetDataSource(grid ? grid->DataSource() : nullptr);
    button->BuildView();
    // In the row of the grid's buttons as the desktop stands now, kept to its bottom with them.
    std::int32_t top = kButtonTop;
    for (int i = 0; i < desktop->GetChildCount(); ++i) {
      if (auto* row = dynamic_cast<TDDeleteButton*>(desktop->GetChild(i))) top = row->Button()->Top();
    }
    button->Button()->SetBounds(kButtonLeft, top, kButtonWidth, kButtonHeight);
    button->Button()->SetAnchors(plat::akLeft | plat::akBottom);
    button->ShowView();
    desktop->SaveForm();
    if (own) FreeEntity(desktop);
    plat::Application().ProcessMessages();
    ASSERT_NE(nullptr, grid) << "the desktop has no grid";
    CloseTheFolder();
  }

  // The products' names in the store, read by a designer's session of this process.
  void ReadProductNames(std::multiset<std::string>& names) {
    ASSERT_NO_FATAL_FAILURE(StartReadingSession());
    test::ReadExampleProductNames(names);
  }

  std::optional<plat::TScopedEngineServices> Config_, Engine_;
  std::unique_ptr<TClientApplication> App_;
  bool Registry_ = false, Headless_ = false;
  bool LoginWasRegistered_ = false;  // before the engine was composed
};

TEST_F(ScriptButtonWindowTest, ScriptIsWrittenInTheButtonsEditorWithAPathAndAHelpCall) {
  MakeDataFolder("run", test::kDefaultDataFolder);
  ASSERT_NO_FATAL_FAILURE(DataStart("run"));
  ASSERT_NO_FATAL_FAILURE(PutScriptButtonOnTheDesktop());
  TRunning& designer = Start("korvalenta", test::kKorvalenta, {}, "run", SystemPath("run"));
  ASSERT_TRUE(LogInAsDesigner(designer));
  ASSERT_TRUE(WaitForMode(designer, false));
  TScreenBox tree;
  ASSERT_TRUE(FindTree(Shown_, tree));
  // The button's place from the tree's white (inside its one-pixel frame): the form's left
  // edge, and the row's bottom level with the tree's.
  const int formLeft = tree.Left - 1 - kTreeLeft, rowBottom = tree.Bottom + 1;
  const TScreenBox buttonBox{formLeft + kButtonLeft, rowBottom - kButtonHeight,
                             formLeft + kButtonLeft + kButtonWidth - 1, rowBottom - 1};
  const TPoint button{(buttonBox.Left + buttonBox.Right) / 2,
                      (buttonBox.Top + buttonBox.Bottom) / 2};
  TTextLine caption;
  ASSERT_TRUE(FindCaption(Shown_, buttonBox, "Скрипт", caption, 0.35))
      << "no script button at (" << buttonBox.Left << ", " << buttonBox.Top << ")";

  // Design mode: a click on the button opens its script editor, the one dialog on the screen.
  ASSERT_TRUE(Display_.FocusLargestWindow());
  Display_.Press("F5");
  ASSERT_TRUE(WaitForMode(designer, true));
  ASSERT_TRUE(ChooseEntity(designer, buttonBox));
  TScreenDialog editor;
  TScreenBox text;
  ASSERT_NO_FATAL_FAILURE(OpenScriptEditor(designer, button, editor, text));
  ASSERT_NO_FATAL_FAILURE(WriteRenamingScript(designer, editor, text, kNewName));

  // Run mode: the button sets the name of the grid's current product, and the grid shows it.
  Display_.Press("F5");
  ASSERT_TRUE(WaitForMode(designer, false));
  Display_.Click(button.X, button.Y);
  const TScreenBox names{tree.Right + 12, tree.Top + 20, tree.Right + 320, buttonBox.Top - 10};
  TTextLine shown;
  ASSERT_TRUE(WaitForPicture(
      std::string("the grid's row reading ") + kNewName,
      [&](const TScreenImage& i) {
        return FindDialogs(i).empty() && FindCaption(i, names, kNewName, shown, 0.35);
      },
      designer, kStepLimit));
  // The grid's current product is its first row.
  EXPECT_LT(shown.Top, tree.Top + 40) << "the new name is not on the first row";
  ASSERT_TRUE(Quit(designer));

  // The stored name, read back in a session of its own after the program ended.
  std::multiset<std::string> stored;
  ASSERT_NO_FATAL_FAILURE(ReadProductNames(stored));
  EXPECT_EQ(1u, stored.count(kNewName));
}

}  // namespace
}  // namespace kr
