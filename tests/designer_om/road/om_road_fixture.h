// The designer's road through the object model in a local session: a data folder made as
// start.sh makes one (the default configuration, then the program's own designer data start,
// which builds the example application into it), a designer's session over it on the headless
// back end with the main window shown, and the browser and its dialogs driven by synthetic mouse
// and key input from Ctrl+B on. Restart closes the session and the data service and opens both
// again over the same folder.
//
// Modal dialogs are answered by the steps queued in Script, which run whenever the modal loop
// waits; once they are used up, a modal dialog still running is cancelled (Script.Stalled).
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "components/base/components_services.h"
#include "components_engine.h"
#include "data/facade/om_global.h"
#include "data/transactions/data_starter.h"
#include "data/transactions/transaction_engine.h"
#include "designer_om/classes/om_browser.h"
#include "designer_om/designer_om_module.h"
#include "foundation/base/foundation_services.h"
#include "foundation/config/app_config.h"
#include "foundation/registry/registry.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "platform/codepage.h"
#include "platform/engine_services.h"
#include "platform/gui/application.h"
#include "platform/gui/clock.h"
#include "platform/gui/headless.h"
#include "platform/gui/keys.h"
#include "platform/gui/screen.h"
#include "platform/gui/test_font.h"
#include "platform/process.h"
#include "runtime/base/bases.h"
#include "runtime/base/common_types.h"
#include "runtime/client/client_application.h"
#include "runtime/client/main_form.h"
#include "runtime/data_start_program.h"
#include "runtime/omui/entity_display.h"
#include "runtime/session/client_session.h"
#include "runtime/session_fixture.h"
#include "support/build_paths.h"
#include "support/engine_fixture.h"
#include "support/idle_script.h"
#include "support/modal_forms.h"
#include "support/text_print.h"
#include "ui/actions/kr_action.h"
#include "ui/controls/edit.h"
#include "ui/controls/button.h"
#include "ui/controls/form.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree.h"

namespace kr::test {

class OmRoadTest : public SessionDataTest {
 protected:
  OmRoadTest() : SessionDataTest({1280, 1024}) {}

  void SetUp() override {
    plat::UseTestFont(true);
    SessionDataTest::SetUp();
    if (HasFatalFailure()) return;
    MakeDataFolder();
    if (HasFatalFailure()) return;
    // The designer's entries join the class lists before the application makes its plug-ins;
    // the folder's configuration with its folders named in full (the program resolved them
    // against the folder, this process's base folder is another).
    const plat::TEngineServices designer = ComposeEngineUpTo(DesignerOMModule());
    const std::string run = Path("run");
    Put("probe/config.ini", "[meta]\npath=" + run + "/meta\nServerUpdatePath=" + run +
                                "/Client/Update/meta\n[blobs]\npath=" + run +
                                "/blobs\n[standart_store]\nworkpath=" + run +
                                "/krs/WorkArea\n[scenario]\npath=" + run + "\n");
    std::shared_ptr<TAppConfig> config = MakeAppConfig(Path("probe"));
    config->Load();
    Real.reset();
    plat::TEngineServices services = ComponentsEngineServices();
    TFoundationServices foundation = services.Get<TFoundationServices>();
    foundation.Config = std::move(config);
    Real.emplace(std::move(services)
                     .With(std::move(foundation))
                     .With(designer.Get<TComponentsServices>()));
    DataStarter().BaseFolder = run;
    ASSERT_TRUE(OpenRegistryFile(run + "/kr.krr", 0));
    RegistryOpen = true;
    Backend = dynamic_cast<plat::THeadlessBackend*>(&plat::Application().Backend());
    ASSERT_NE(nullptr, Backend);
    OpenSession();
  }
  void TearDown() override {
    plat::Application().OnIdle = nullptr;
    CloseSession();
    if (RegistryOpen) CloseRegistryFile();
    OMGlobal().Close();
    SessionDataTest::TearDown();
    plat::UseTestFont(false);
  }

  // --- The folder and the session ------------------------------------------------------------

  // "run": the default configuration (under a name of this test's own, so that no program
  // running elsewhere holds the folder) and the program's designer data start in it.
  void MakeDataFolder() {
    std::ifstream in(std::filesystem::path(kDefaultDataFolder) / "config.ini");
    std::stringstream text;
    text << in.rdbuf();
    std::string content = text.str();
    const std::string appname = "appname=korvalenta";
    const std::size_t at = content.find(appname);
    ASSERT_NE(std::string::npos, at);
    content.replace(at, appname.size(), "appname=kr-om-road-" + std::to_string(::getpid()));
    Put("run/config.ini", content);
    // The report viewer, which the engine looks for in the base folder by this name.
    std::filesystem::create_symlink(kListavo, SystemPath("run/listavo.exe"));
    plat::TProcessStartup startup;
    startup.CurrentDirectory = Path("run");
    plat::TProcess process = plat::CreateProcess(kKorvalenta, {kDataStartOption}, startup);
    ASSERT_EQ(plat::wrSignaled, process.WaitFor(300000)) << "the data start did not end";
    ASSERT_EQ(kExitOk, process.ExitCode()) << Get("run/korvalenta.log");
  }

  // The designer's local session, its main window shown as after the login.
  void OpenSession() {
    App = std::make_unique<TClientApplication>();
    App->Initialize();
    App->StartSession(true, TUserLoginInfo{"designer", "250963", lkDesigner, ""});
    Run();
    ASSERT_NE(nullptr, Session());
    App->SetState(App->State() | kAppStarted);
    App->MainForm()->Show();
    Settle();
    // The script answers the modal runs from here on, after the application's own idle work.
    std::function<void()> own = plat::Application().OnIdle;
    Script.Install([] { return EndModalForms(mrCancel); }, true);
    std::function<void()> script = plat::Application().OnIdle;
    plat::Application().OnIdle = [own, script] {
      if (own) own();
      script();
    };
  }
  // The session, the application and the data service end.
  void CloseSession() {
    plat::Application().OnIdle = nullptr;
    if (App) App->StopSession();
    App.reset();
    OMGlobal().Close();
    if (DataStarter().Started()) DataStarter().Stop();
  }
  void Restart() {
    CloseSession();
    OpenSession();
  }

  TClientSession* Session() const {
    return App ? dynamic_cast<TClientSession*>(App->GetClientSession()) : nullptr;
  }
  const TDeclaration& Decl() const { return *GlobalTransactionEngine().CurrentDeclaration(); }

  // --- Synthetic input ----------------------------------------------------------------------

  void Run() { plat::Application().ProcessMessages(); }
  static void Advance(int ms = 1000) {
    static_cast<plat::TManualClock&>(plat::Application().Clock()).Advance(ms);
  }
  // Lets the timers that wait for a resize or an edit to rest run.
  void Settle() {
    Run();
    Advance();
    Run();
  }
  void Step(std::function<void()> step) { Script.Steps.push_back(std::move(step)); }

  // The centre of the part of the control that its parents leave visible (a tool button wider
  // than its bar is clicked where it shows).
  static plat::TPoint Centre(plat::TControl* control) {
    plat::TRect shown = ScreenRect(control);
    for (plat::TControl* parent = control->Parent(); parent; parent = parent->Parent()) {
      const plat::TRect clip = ScreenRect(parent);
      shown = {std::max(shown.Left, clip.Left), std::max(shown.Top, clip.Top),
               std::min(shown.Right, clip.Right), std::min(shown.Bottom, clip.Bottom)};
    }
    return {(shown.Left + shown.Right) / 2, (shown.Top + shown.Bottom) / 2};
  }
  static plat::TRect ScreenRect(plat::TControl* control) {
    const plat::TPoint origin = control->ClientToScreen({0, 0});
    return {origin.X, origin.Y, origin.X + control->Width(), origin.Y + control->Height()};
  }
  // A click on the control's centre (queued; the loop that runs next takes it).
  void PushClick(plat::TControl* control) {
    const plat::TPoint at = Centre(control);
    Backend->MouseMove(at);
    Backend->Click(at);
    Advance();
  }
  void Click(plat::TControl* control) {
    ASSERT_NE(nullptr, control);
    PushClick(control);
    Run();
  }
  void PushShortCut(std::uint16_t key, bool ctrl) {
    if (ctrl) Backend->KeyDown(plat::VK_CONTROL);
    Backend->Key(key);
    if (ctrl) Backend->KeyUp(plat::VK_CONTROL);
  }
  // The edit clicked, its text selected by Ctrl+A and replaced by typing; Tab leaves it.
  void PushTyping(TKREdit* edit, const std::string& text) {
    PushClick(edit);
    PushShortCut('A', true);
    Backend->TypeText(Utf8(text));
    Backend->Key(plat::VK_TAB);
  }
  // A right click on the point (queued); a pop-up menu it opens takes keys from the script.
  void PushRightClick(plat::TPoint at) {
    Backend->MouseMove(at);
    Backend->Click(at, 1);
    Advance();
  }
  // The screen point of a tree item's row (after its button cell), scrolled into view first.
  plat::TPoint ItemPoint(TKRCustomTree* tree, TKRCustomTreeItem* item) {
    item->ExpandParents();
    tree->MakeItemVisible(item);
    Run();
    const plat::TRect rect = tree->ItemDisplayRect(item);
    return tree->ClientPanel()->ClientToScreen(
        {rect.Left + tree->Indent() + 4, rect.Top + item->GetSize().cy / 2});
  }
  void ClickItem(TKRCustomTree* tree, TKRCustomTreeItem* item) {
    ASSERT_NE(nullptr, item);
    const plat::TPoint at = ItemPoint(tree, item);
    Backend->MouseMove(at);
    Backend->Click(at);
    Advance();
    Run();
  }
  // The combo's list dropped down by a click and the item that `wanted` picks clicked.
  void ChooseItem(TKRComboBox* combo, const std::function<bool(TKRCustomTreeItem*)>& wanted) {
    const plat::TPoint at = combo->ClientToScreen({20, combo->Height() / 2});
    Backend->MouseMove(at);
    Backend->Click(at);
    Advance();
    Run();
    ASSERT_TRUE(combo->DroppedDown());
    TKRCustomTreeItem* found = nullptr;
    std::function<void(TKRTreeItemList*)> walk = [&](TKRTreeItemList* items) {
      for (int i = 0; items && !found && i < items->Count(); ++i) {
        TKRCustomTreeItem* item = items->GetItem(i);
        if (wanted(item)) found = item;
        else walk(item->ChildList());
      }
    };
    walk(combo->GetItems());
    ASSERT_NE(nullptr, found) << "no such item in the combo";
    const plat::TPoint point = ItemPoint(combo->List(), found);
    Backend->MouseMove(point);
    Backend->Click(point);
    Advance();
    Run();
    EXPECT_FALSE(combo->DroppedDown());
  }
  void ChooseData(TKRComboBox* combo, std::intptr_t data) {
    ChooseItem(combo, [data](TKRCustomTreeItem* item) {
      auto* shown = dynamic_cast<TKRTreeItem*>(item);
      return shown && shown->Data == data;
    });
  }
  void ChooseType(TKRComboBox* combo, std::int32_t idt) {
    ChooseItem(combo, [idt](TKRCustomTreeItem* item) {
      auto* address = dynamic_cast<TOMTypeAddr*>(ControlEntityAddr(item));
      return address && address->IDT == idt;
    });
  }
  // The tool bar's button of the action; nil when it has none.
  static TKRButton* ToolButton(TKRToolBar* bar, TKRAction* action) {
    for (int i = 0; bar && i < bar->ControlCount(); ++i) {
      auto* button = dynamic_cast<TKRButton*>(bar->Controls(i));
      if (button && button->Action() == action) return button;
    }
    return nullptr;
  }

  std::unique_ptr<TClientApplication> App;
  plat::THeadlessBackend* Backend = nullptr;
  TIdleScript Script;
  bool RegistryOpen = false;
};

}  // namespace kr::test
