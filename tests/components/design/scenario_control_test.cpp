// The designer's scenario control over a real local session: F5 and Ctrl+D on the main panel,
// the desktop list with its groups, choice, adding and deleting, and the data-source listing
// action with its mapper.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/base/components_services.h"
#include "components_engine.h"
#include "components/design/design_forms.h"
#include "components/design/desktop_list_dialog.h"
#include "components/design/ds_props_plugin.h"
#include "components/design/scenario_control.h"
#include "data/data_starter_support.h"
#include "data/facade/om_forms.h"
#include "data/facade/om_global.h"
#include "data/transactions/data_starter.h"
#include "datasources/client/cl_data_source.h"
#include "datasources/client/cl_group.h"
#include "components/components_module.h"
#include "constructor_desktop_answer.h"
#include "foundation/registry/registry.h"
#include "metadata/addr/om_addr.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/model/metadata_services.h"
#include "platform/engine_services.h"
#include "platform/gui/application.h"
#include "platform/gui/clock.h"
#include "platform/gui/headless.h"
#include "platform/gui/keys.h"
#include "platform/gui/test_font.h"
#include "runtime/client/app_signals.h"
#include "runtime/client/client_application.h"
#include "runtime/client/main_form.h"
#include "runtime/client/toolbar_manager.h"
#include "runtime/omui/ds_display.h"
#include "runtime/omui/entity_display.h"
#include "runtime/runtime_start.h"
#include "runtime/session/client_session.h"
#include "runtime/session/server_session.h"
#include "support/engine_fixture.h"
#include "support/idle_script.h"
#include "support/text_print.h"
#include "ui/controls/panel.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/prop_dialogs.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {
namespace {

// An entity of the decor-panel kind (the class is named as the scenario designer names it) and
// one of its descendants: the listing is offered for both.
class TDecorPanel : public TScenarioEntity {
 public:
  KR_CLASS(TDecorPanel, TScenarioEntity)
  using TScenarioEntity::TScenarioEntity;
};
// Stands for any subclass of the decor panel: the listing test uses it to show that the mapper
// accepts descendants and not just the exact class.
class TTestDecorLabel : public TDecorPanel {
 public:
  KR_CLASS(TTestDecorLabel, TDecorPanel)
  using TDecorPanel::TDecorPanel;
};

// What the data-source list hook was asked for.
struct TListCall {
  // Both pointers are borrowed. The listing test frees the entity at the end of its pass while the
  // record stays until the next clear, so compare them before the entity is freed.
  TScenarioEntity* Entity = nullptr;
  plat::TObject* Parent = nullptr;
};

// A local session on a fresh data folder with the program's modules up to the form components;
// the desktops open through the designer forms' plug-in, the constructor's desktop through its
// stand-in.
class ScenarioControlTest : public test::DataStarterFixture {
 protected:
  // The steps build on each other: services, then the application with its clock and screen, then
  // the data session, the registry and the client application. A failed ASSERT here skips the test
  // body, but gtest still calls TearDown, which is why TearDown checks what was really set up.
  void SetUp() override {
    DataStarterFixture::SetUp();
    Installed.emplace(test::ComponentsEngineServices());
    plat::UseTestFont(true);
    auto clock = std::make_unique<plat::TManualClock>(1000);
    Clock = clock.get();
    plat::Application().Initialize(std::make_unique<plat::THeadlessBackend>(plat::TSize{800, 600}),
                                   std::move(clock));
    RegisterRuntimeClasses();
    InstallAppSignals();
    DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, 3);
    ASSERT_TRUE(OpenRegistryFile(Path("kr.krr"), 0));
    // Set only once the ASSERT above has passed, so TearDown closes the registry only if it was
    // opened.
    RegistryOpen = true;
    App = std::make_unique<TClientApplication>();
    App->Initialize();
    // Holds a reference to the client application, so it is made after App and released before it
    // in TearDown.
    Answer = std::make_unique<test::TConstructorDesktopAnswer>(*App);
    // Found by class after Initialize, and borrowed from App: the pointer must not be used once
    // App is reset.
    Plugin = dynamic_cast<TScenarioControlPlugin*>(
        App->FindPluginByClass(&TScenarioControlPlugin::ClassInfo()));
    ASSERT_NE(nullptr, Plugin);
  }
  // Undoes SetUp roughly in reverse. Each guarded step copes with a SetUp that stopped early and
  // with tests that have already stopped their session themselves.
  void TearDown() override {
    if (App) App->StopSession();
    Answer.reset();
    App.reset();
    if (RegistryOpen) CloseRegistryFile();
    if (DataStarter().Started()) DataStarter().Stop();
    plat::Application().MainForm = nullptr;
    if (plat::Application().Initialized()) plat::Application().Finalize();
    plat::UseTestFont(false);
    // The hook was layered over the installed services, so it goes first; it also captures the
    // fixture and must not outlive it.
    DSListHook.reset();
    Installed.reset();
    DataStarterFixture::TearDown();
  }

  // Opens a session of the given login kind and points Session at it. Session is borrowed from App
  // and goes stale at StopSession, so a test that opens a second session must come through here
  // again.
  void Start(std::uint8_t loginKind) {
    App->StartSession(true, TUserLoginInfo{"admin", "250963", loginKind, ""});
    Session = dynamic_cast<TClientSession*>(App->GetClientSession());
    ASSERT_NE(nullptr, Session);
    // The count starts at zero and the signal is connected after StartSession, so forms registered
    // while the session opens are not counted. Tests compare the count before and after an act.
    Registered = 0;
    // Replaces the connections of an earlier Start, so one registration is never counted twice.
    RegisteredConnection = std::make_unique<TSignalConnections>(&Counter);
    RegisteredConnection->Connect(Session->FormRegisteredSignal(),
                                  SignalHandler<&TCounter::Count>(&Counter));
  }
  // Handles the pending messages. Tests call it after an act and before they look at the desktop,
  // the list or a notice.
  void Run() { plat::Application().ProcessMessages(); }

  // A class made in the running metadata.
  std::int32_t MakeClass(const char* name) {
    TOMGlobal& facade = OMGlobal();
    // The type is created inside a metadata update. BeginUpdate and EndUpdate must pair, as the
    // deletion test later expects an update depth of zero and uses this helper to show that
    // updates still work.
    facade.BeginUpdate();
    const std::int32_t idt = facade.Constructor()->CreateType(name, tkClass, 31)->IDT;
    facade.EndUpdate();
    return idt;
  }
  // A new desktop form of the superclass.
  std::unique_ptr<TOMFormAddr> MakeDesktop(const char* name, TFormType type) {
    // The caller owns the returned address, not the form: dropping the address leaves the desktop
    // in the metadata, which the group test uses for its second desktop.
    return CreateTypeForm(*OMGlobal().SuperclassType(), name, type, fkObject);
  }
  // Null when the session has no desktop or its address is not a form address. The address is the
  // session's own, so a test that needs it after a switch clones it first.
  const TOMFormAddr* CurrentDesktop() const {
    return dynamic_cast<const TOMFormAddr*>(Session->DesktopAddress());
  }
  // Checks with EXPECT because a gtest ASSERT cannot be used in a function that returns a value;
  // callers test the result for null instead. It needs an enabled action, so any earlier list must
  // be closed first.
  TOMDesktopListDialog* OpenList() {
    EXPECT_TRUE(Plugin->DesktopAction()->Execute());
    Run();
    return Plugin->DesktopDialog();
  }
  // The texts of the tree, depth first, groups as "[caption]" and desktops as "(*) caption"
  // when checked, "( ) caption" otherwise.
  static std::vector<std::string> TreeTexts(TOMDesktopListDialog& dialog) {
    std::vector<std::string> texts;
    TKRTreeItemList* roots = dialog.Tree()->Items();
    // An empty tree starts with null and gives an empty vector. NextItem steps from a group into
    // its desktops and on to the next group, so one loop covers both levels.
    for (TKRCustomTreeItem* item = roots->Count() ? roots->GetItem(0) : nullptr; item;
         item = item->NextItem()) {
      // Desktops are radio items and groups are not, so a failed cast marks a group: the
      // constructor group comes out as "[Конструкторские]".
      auto* radio = dynamic_cast<TKRRadioItem*>(item);
      const std::string text = static_cast<TKRTreeItem*>(item)->Text();
      texts.push_back(radio ? (radio->Checked() ? "(*) " : "( ) ") + text : "[" + text + "]");
    }
    return texts;
  }
  void InstallDSListHook() {
    // Starts from the part now in force and replaces a single hook, so the other component
    // services keep working.
    TComponentsServices part = plat::EngineServices().Get<TComponentsServices>();
    part.ShowDataSourceList = [this](TScenarioEntity* entity, plat::TObject* parent,
                                     const plat::TRect&) {
      ListCalls.push_back({entity, parent});
    };
    // In force until DSListHook is reset. Install it before Start, since the session registers the
    // listing action according to whether this hook is present.
    DSListHook.emplace(plat::EngineServices().With(part));
  }

  // A signal receiver that adds one to an outside integer for each call and ignores the sender and
  // the parameter. The target must outlive the connection.
  struct TCounter : public TObject {
    explicit TCounter(int* target) : Target(target) {}
    int* Target;
    void Count(TObject*, std::intptr_t) { ++*Target; }
  };

  std::optional<plat::TScopedEngineServices> Installed;
  // Declared after Installed, so even plain destruction removes this inner layer before the outer
  // one.
  std::optional<plat::TScopedEngineServices> DSListHook;
  plat::TManualClock* Clock = nullptr;
  std::unique_ptr<TClientApplication> App;
  std::unique_ptr<test::TConstructorDesktopAnswer> Answer;
  TScenarioControlPlugin* Plugin = nullptr;
  TClientSession* Session = nullptr;
  bool RegistryOpen = false;
  int Registered = 0;
  TCounter Counter{&Registered};
  // Declared after Counter and Registered, so the connections are destroyed before the receiver
  // and the number it writes to.
  std::unique_ptr<TSignalConnections> RegisteredConnection;
  std::vector<TListCall> ListCalls;
  test::TIdleScript Script;
};

// --- F5 and Ctrl+D ----------------------------------------------------------------------------

TEST_F(ScenarioControlTest, TheActionsFollowTheSessionItsKindAndItsMode) {
  // The same two action objects are followed through two sessions, so each check shows that the
  // plug-in updated them and did not replace them.
  TKRAction* desktop = Plugin->DesktopAction();
  TKRAction* mode = Plugin->ModeAction();
  ASSERT_NE(nullptr, desktop);
  ASSERT_NE(nullptr, mode);
  EXPECT_EQ(plat::TextToShortCut("Ctrl+D"), desktop->ShortCut());
  EXPECT_EQ(plat::TextToShortCut("F5"), mode->ShortCut());
  EXPECT_TEXT_EQ("Выбор рабочего стола", desktop->Caption());
  // Both on the main panel, desktop action first.
  TKRActionList* main = App->GetMainActions();
  ASSERT_NE(nullptr, main);
  EXPECT_EQ(desktop, main->FindByShortCut(plat::TextToShortCut("Ctrl+D")));
  EXPECT_EQ(mode, main->FindByShortCut(plat::TextToShortCut("F5")));

  // One expected state of both actions. Caption is compared with the mode action's caption and
  // with its hint, as the two must agree.
  struct TState {
    bool DesktopEnabled, ModeEnabled;
    const char* Caption;
    const char* Image;
  };
  auto expect = [&](const char* when, const TState& state) {
    SCOPED_TRACE(when);
    EXPECT_EQ(state.DesktopEnabled, desktop->Enabled());
    EXPECT_EQ(state.ModeEnabled, mode->Enabled());
    EXPECT_TEXT_EQ(state.Caption, mode->Caption());
    EXPECT_TEXT_EQ(state.Caption, mode->Hint());
    EXPECT_EQ(std::string(state.Image), mode->ImageAddr());
  };
  expect("no session", {false, false, "Изменение режима исполнения", "construct"});

  Start(lkDesigner);
  expect("designer session", {true, true, "Режим исполнения", "execution"});
  // On the designer's main tool bar, desktop action first.
  TToolList& tools = Session->ToolbarManager()->ToolList();
  // A tool on the bar is identified by this prefix followed by its action's name, so renaming an
  // action also changes the identifier looked up here.
  const std::string prefix = TActionTool::kGUIDPrefix;
  EXPECT_NE(nullptr, tools.FindByGUID(prefix + desktop->Name()));
  EXPECT_NE(nullptr, tools.FindByGUID(prefix + mode->Name()));

  // F5 through the main panel's shortcut, there and back.
  ASSERT_TRUE(main->ExecuteShortCut(plat::TextToShortCut("F5"), nullptr));
  EXPECT_TRUE(Session->EditMode());
  EXPECT_FALSE(Session->IsRunMode());
  expect("design mode", {true, true, "Режим редакции", "construct"});
  ASSERT_TRUE(main->ExecuteShortCut(plat::TextToShortCut("F5"), nullptr));
  EXPECT_TRUE(Session->IsRunMode());
  expect("run mode again", {true, true, "Режим исполнения", "execution"});

  // A desktop of the visual class constructor is shown: design mode without the mode switch.
  Session->SetDesignerDesktop(true);
  expect("constructor desktop", {true, false, "Режим редакции", "construct"});
  EXPECT_FALSE(main->ExecuteShortCut(plat::TextToShortCut("F5"), nullptr));
  EXPECT_FALSE(Session->EditMode()) << "F5 ran while the constructor's desktop is shown";
  Session->SetDesignerDesktop(false);
  expect("constructor desktop gone", {true, true, "Режим исполнения", "execution"});

  App->StopSession();
  expect("session stopped", {false, false, "Изменение режима исполнения", "construct"});

  // A user's session: both off after it opens, and a mode change brings neither back.
  Start(lkUser);
  expect("user session", {false, false, "Режим исполнения", "execution"});
  // Setting and clearing the flag makes the plug-in work out its actions again. A version that
  // looked at the mode alone, and not at the kind of user, would switch them on here.
  Session->SetDesignerDesktop(true);
  Session->SetDesignerDesktop(false);
  expect("user session after a mode change", {false, false, "Режим исполнения", "execution"});
  EXPECT_FALSE(main->ExecuteShortCut(plat::TextToShortCut("F5"), nullptr));
  EXPECT_FALSE(main->ExecuteShortCut(plat::TextToShortCut("Ctrl+D"), nullptr));
  EXPECT_TRUE(Session->IsRunMode());
  EXPECT_EQ(nullptr, Plugin->DesktopDialog());
}

TEST_F(ScenarioControlTest, F5IsRefusedWhileADataSourceModifiesAndTheModeStays) {
  Start(lkDesigner);
  const std::int32_t client = MakeClass("Клиент");
  std::unique_ptr<TScenarioDataSource> made = Session->CreateDataSource();
  auto* source = dynamic_cast<TClDataSource*>(made.get());
  // The cast only gives a typed view; made keeps ownership and must live until the modification
  // has ended.
  ASSERT_NE(nullptr, source);
  source->SetClassAddr(std::make_unique<TOMTypeAddr>(client));
  const TOMTypeAddr classAddr(client);
  source->BeginModify(dmtNew, &classAddr, false);
  // Confirms the precondition at the level of the whole group: without a modification in progress
  // the refusals below would prove nothing.
  ASSERT_TRUE(dynamic_cast<TDSClGroup*>(Session->GetDSGroup())->AnyModifying());

  for (bool designMode : {false, true}) {
    SCOPED_TRACE(designMode ? "in design mode" : "in run mode");
    // Sets the mode on the session directly, which works even during a modification. The refusal
    // belongs to the action, so both starting modes can be tried.
    Session->SetEditMode(designMode);
    // The first pass leaves its notice up. It is dismissed so that the one found after Execute was
    // surely raised by this pass.
    if (TKRPopupWindow* notice = TKRPopupWindow::Instance()) notice->Dismiss();
    Run();
    // True although the mode does not change: the action is enabled and runs, and its outcome is
    // the notice. A disabled action would return false.
    ASSERT_TRUE(Plugin->ModeAction()->Execute());
    EXPECT_EQ(designMode, Session->EditMode()) << "the mode changed during a modification";
    EXPECT_EQ(!designMode, Session->IsRunMode());
    TKRPopupWindow* notice = TKRPopupWindow::Instance();
    ASSERT_NE(nullptr, notice) << "no notice";
    EXPECT_TEXT_EQ("Переключение режима исполнения невозможно",
                   notice->TitlePanel()->Text().Text());
    EXPECT_TEXT_EQ("Завершите модификацию данных", notice->TextPanel()->Text().Text());
  }

  // Once the modification ends the switch works.
  source->EndModify(false, false);
  // The loop ended in design mode. Going back to run mode first makes a working switch visible as
  // EditMode turning true.
  Session->SetEditMode(false);
  ASSERT_TRUE(Plugin->ModeAction()->Execute());
  EXPECT_TRUE(Session->EditMode());
}

TEST_F(ScenarioControlTest, CtrlDOpensOneListOwnedByTheSessionAndTheActionReturnsWhenItCloses) {
  Start(lkDesigner);
  TKRAction* action = Plugin->DesktopAction();
  TOMDesktopListDialog* dialog = OpenList();
  ASSERT_NE(nullptr, dialog);
  // Ownership by the session is what makes an open list go away when the session stops, as the end
  // of this test checks.
  EXPECT_EQ(Session, dialog->Owner());
  EXPECT_EQ(App->GetMainPanel(), dialog->Parent());
  EXPECT_TRUE(dialog->Visible());
  EXPECT_FALSE(action->Enabled());
  EXPECT_FALSE(action->Execute()) << "a second list opened";
  // A mode change while the list is open keeps the action off.
  Session->SetEditMode(true);
  EXPECT_FALSE(action->Enabled());
  Session->SetEditMode(false);

  // Closed by the user (the fixture's windows are off the screen, so freed here directly).
  delete dialog;
  EXPECT_EQ(nullptr, Plugin->DesktopDialog());
  EXPECT_TRUE(action->Enabled());

  // A list still open when the session stops goes with it; the action stays off afterwards.
  ASSERT_NE(nullptr, OpenList());
  // Two rules meet here: closing the list enables the action, but having no session disables it.
  // The second must win, whichever is handled first.
  App->StopSession();
  EXPECT_EQ(nullptr, Plugin->DesktopDialog());
  EXPECT_FALSE(action->Enabled());
  EXPECT_FALSE(Plugin->ModeAction()->Enabled());
}

// --- The desktop list -------------------------------------------------------------------------

TEST_F(ScenarioControlTest, TheGroupsAppearOnlyForTheTypesThatHaveDesktops) {
  Start(lkDesigner);
  // The designer session made its desktop of the constructor, the only desktop so far.
  ASSERT_NE(nullptr, CurrentDesktop());
  // The caption is read from the desktop itself, so the test does not depend on how the session
  // named it. The const_cast is there only because EntityCaption takes a non-const pointer.
  const std::string current = EntityCaption(const_cast<TOMFormAddr*>(CurrentDesktop()));
  TOMDesktopListDialog* dialog = OpenList();
  ASSERT_NE(nullptr, dialog);
  EXPECT_EQ(nullptr, dialog->GroupItem(ftDesktop));
  ASSERT_NE(nullptr, dialog->GroupItem(ftConstructDesktop));
  EXPECT_EQ((std::vector<std::string>{"[Конструкторские]", "(*) " + current}), TreeTexts(*dialog));
  // The open list keeps its action disabled, so it must be closed before OpenList can make a new
  // one with the desktops added below.
  delete dialog;

  // User desktops, one deleted and one an ordinary form: the deleted and the form stay out.
  std::unique_ptr<TOMFormAddr> first = MakeDesktop("Первый", ftDesktop);
  std::unique_ptr<TOMFormAddr> gone = MakeDesktop("Удалённый", ftDesktop);
  MakeDesktop("Второй", ftDesktop);
  CreateTypeForm(*OMGlobal().SuperclassType(), "Форма", ftClass, fkObject);
  OMGlobal().FormByAddr(*gone)->Delete();
  dialog = OpenList();
  ASSERT_NE(nullptr, dialog);
  ASSERT_NE(nullptr, dialog->GroupItem(ftDesktop));
  const std::vector<std::string> texts = TreeTexts(*dialog);
  // Five lines: two groups, the constructor's desktop, "Первый" and "Второй". The deleted desktop
  // and the ordinary form would have made it seven.
  ASSERT_EQ(5u, texts.size()) << ::testing::PrintToString(texts);
  // Counting, unlike comparing the whole vector, leaves the order of groups and desktops open.
  EXPECT_EQ(1, std::count(texts.begin(), texts.end(), "[Пользовательские]"));
  EXPECT_EQ(1, std::count(texts.begin(), texts.end(), "[Конструкторские]"));
  EXPECT_EQ(1, std::count(texts.begin(), texts.end(), "(*) " + current));
  for (const std::string& text : texts) EXPECT_EQ(std::string::npos, text.find("Удал"));
  TKRRadioItem* item = dialog->FindDesktopItem(first.get());
  ASSERT_NE(nullptr, item);
  EXPECT_EQ(dialog->GroupItem(ftDesktop), item->GetParentItem());
  EXPECT_FALSE(item->Checked());
}

TEST_F(ScenarioControlTest, ChoosingADesktopSwitchesTheSessionAndTheCurrentOneReopens) {
  Start(lkDesigner);
  std::unique_ptr<TOMFormAddr> user = MakeDesktop("Пользователя", ftDesktop);
  // A copy, because the session's own address changes with the first switch while the cases still
  // need the constructor's desktop.
  std::unique_ptr<TOMFormAddr> constructor(
      static_cast<TOMFormAddr*>(CurrentDesktop()->Clone().release()));
  TOMDesktopListDialog* dialog = OpenList();
  ASSERT_NE(nullptr, dialog);
  TKRRadioItem* userItem = dialog->FindDesktopItem(user.get());
  TKRRadioItem* constructorItem = dialog->FindDesktopItem(constructor.get());
  ASSERT_NE(nullptr, userItem);
  ASSERT_NE(nullptr, constructorItem);
  int chosen = 0;
  TCounter counter(&chosen);
  TSignalConnections connection(&counter);
  connection.Connect(dialog->DesktopChosenSignal(), SignalHandler<&TCounter::Count>(&counter));

  struct TCase {
    const char* Name;
    std::function<void()> Act;
    const TOMFormAddr* Desktop;
  };
  // The order matters, as each case starts where the last one ended: from the constructor's
  // desktop to the user's, back again, then the constructor's once more while it is already open.
  const TCase cases[] = {
      // A click on the state square of the other group's desktop.
      {"the user desktop's item checked", [&] { userItem->SetChecked(true); }, user.get()},
      // The default action on the selected item (double click, Enter).
      {"the constructor desktop switched to",
       [&] {
         // The switch action works on the selected item, so the selection comes first. The next
         // case selects nothing and relies on this selection still standing.
         dialog->Tree()->SelectItem(constructorItem);
         ASSERT_TRUE(dialog->SwitchDesktopAction()->Execute());
       },
       constructor.get()},
      {"the current desktop switched to again",
       [&] { ASSERT_TRUE(dialog->SwitchDesktopAction()->Execute()); }, constructor.get()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case must add exactly one choice and one registered form. In the last case the address
    // does not change, so the registration count is what proves the reopening.
    const int chosenBefore = chosen, registeredBefore = Registered;
    c.Act();
    Run();
    EXPECT_EQ(chosenBefore + 1, chosen);
    EXPECT_EQ(registeredBefore + 1, Registered) << "the desktop was not opened";
    ASSERT_NE(nullptr, CurrentDesktop());
    // Addresses are compared by value, since the session, the dialog and the test each hold their
    // own objects.
    EXPECT_TRUE(TCustomValue::SameAs(c.Desktop, CurrentDesktop()));
    EXPECT_TRUE(TCustomValue::SameAs(c.Desktop, dialog->Address()));
    // Exactly the chosen desktop's item is checked, across the two groups.
    EXPECT_EQ(c.Desktop == user.get(), userItem->Checked());
    EXPECT_EQ(c.Desktop == constructor.get(), constructorItem->Checked());
  }
  // Unchecking chooses nothing.
  const int chosenBefore = chosen;
  // The item is the current desktop's, so this is the one uncheck that could be mistaken for a
  // choice; the count must not move.
  constructorItem->SetChecked(false);
  EXPECT_EQ(chosenBefore, chosen);
}

TEST_F(ScenarioControlTest, AddingADesktopAsksForItsNameAndSelectsItsItem) {
  Start(lkDesigner);
  TOMDesktopListDialog* dialog = OpenList();
  ASSERT_NE(nullptr, dialog);
  ASSERT_EQ(nullptr, dialog->GroupItem(ftDesktop));
  Script.Install([] { return false; }, true);
  struct TCase {
    const char* Name;
    TKRAction* Action;
    std::function<void(TKRInputDialog*)> Answer;
    TFormType Type;
    const char* Caption;
    bool Made;
  };
  // Replaces the offered name with "Склад" and confirms, so the new item's text shows that the
  // typed name was used and not the default.
  auto typeAndOk = [](TKRInputDialog* input) {
    input->Edit()->Text().SetText("Склад");
    input->ActionOk->Execute();
  };
  const TCase cases[] = {
      {"cancelled", dialog->AddUserDesktopAction(),
       [](TKRInputDialog* input) { input->ActionCancel->Execute(); }, ftDesktop,
       "Создание нового рабочего стола", false},
      {"a user desktop", dialog->AddUserDesktopAction(), typeAndOk, ftDesktop,
       "Создание нового рабочего стола", true},
      {"a constructor desktop", dialog->AddConstructDesktopAction(), typeAndOk,
       ftConstructDesktop, "Создание нового конструкторского стола", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string caption, initial;
    // Queued before the action is executed, because Execute returns only after the modal input
    // dialog is answered. The step therefore runs inside that call, while the locals it captures
    // by reference are still alive.
    Script.Steps.push_back([&] {
      TKRInputDialog* input = nullptr;
      // The action hands out no pointer to its dialog, so the step looks through the registered
      // panels for an input dialog that is modal.
      for (TKRCustomPanel* panel : PanelRegistry()) {
        auto* candidate = dynamic_cast<TKRInputDialog*>(panel);
        if (candidate && candidate->IsModal()) input = candidate;
      }
      ASSERT_NE(nullptr, input);
      caption = input->GetCaption()->Text();
      initial = input->Edit()->Text().Text();
      c.Answer(input);
    });
    const int formsBefore = OMGlobal().SuperclassType()->FormCount();
    ASSERT_TRUE(c.Action->Execute());
    EXPECT_TEXT_EQ(c.Caption, caption);
    EXPECT_TEXT_EQ("Рабочий стол", initial);
    // Drops the cached forms so that the count below is read afresh and takes in a desktop just
    // made.
    OMGlobal().SuperclassType()->ResetFormCache();
    EXPECT_EQ(formsBefore + (c.Made ? 1 : 0), OMGlobal().SuperclassType()->FormCount());
    // Cancelled user desktop: false or false, so its group must still be absent. Both made
    // desktops give true. The second condition covers the constructor group, which exists from the
    // start because the session made such a desktop.
    EXPECT_EQ(c.Made || c.Type != ftDesktop, dialog->GroupItem(c.Type) != nullptr);
    if (!c.Made) continue;
    TKRRadioItem* item = dialog->SelectedDesktopItem();
    ASSERT_NE(nullptr, item);
    EXPECT_EQ("Склад", item->Text());
    EXPECT_EQ(dialog->GroupItem(c.Type), item->GetParentItem());
    // The item carries the address of its form, and through it the checks reach the metadata, so
    // the desktop is proved to exist with the right type and not only to be drawn.
    const auto* address = dynamic_cast<const TOMFormAddr*>(ControlEntityAddr(item));
    ASSERT_NE(nullptr, address);
    TOMForm* form = OMGlobal().FormByAddr(*address);
    ASSERT_NE(nullptr, form);
    EXPECT_EQ(c.Type, form->GetFormDecl()->FormType);
    EXPECT_EQ(fkObject, form->GetFormDecl()->FormKind);
    EXPECT_FALSE(item->Checked()) << "adding chose the desktop";
  }
  EXPECT_FALSE(Script.Stalled);
}

TEST_F(ScenarioControlTest, DeletingTheOpenDesktopRemovesOnlyItsFormAndAFailureKeepsTheItem) {
  Start(lkDesigner);
  std::unique_ptr<TOMFormAddr> constructorDesktop(
      static_cast<TOMFormAddr*>(CurrentDesktop()->Clone().release()));
  std::unique_ptr<TOMFormAddr> user = MakeDesktop("Пользователя", ftDesktop);
  // SetDesktop takes the address over, so it gets a clone and user stays available for the later
  // lookups and comparisons.
  Session->SetDesktop(std::unique_ptr<TCustomValue>(user->Clone().release()));
  Run();
  // Kept for its identity: the same object must still be the session's desktop after its form is
  // deleted. Once another desktop is chosen the pointer is only compared, never followed.
  plat::TComponent* open = Session->DesktopEntity();
  ASSERT_NE(nullptr, open);
  TOMDesktopListDialog* dialog = OpenList();
  ASSERT_NE(nullptr, dialog);
  EXPECT_FALSE(dialog->DeleteDesktopAction()->Enabled()) << "nothing is selected";
  // A group can be selected too, so the delete action has to look at what is selected, not just
  // whether something is.
  dialog->Tree()->SelectItem(dialog->GroupItem(ftDesktop));
  EXPECT_FALSE(dialog->DeleteDesktopAction()->Enabled()) << "a group is selected";

  TKRRadioItem* item = dialog->FindDesktopItem(user.get());
  ASSERT_NE(nullptr, item);
  dialog->Tree()->SelectItem(item);
  ASSERT_TRUE(dialog->DeleteDesktopAction()->Enabled());
  ASSERT_TRUE(dialog->DeleteDesktopAction()->Execute());
  EXPECT_EQ(nullptr, dialog->FindDesktopItem(user.get()));
  TOMForm* form = OMGlobal().FormByAddr(*user);
  // Either outcome counts as deleted: the form may no longer be found, or be found with its
  // deleted mark.
  EXPECT_TRUE(!form || form->IsDeleted());
  // Zero means that every update begun by the deletion was also ended.
  EXPECT_EQ(0, OMGlobal().UpdateDepth);
  // The open desktop stays until another is chosen.
  Run();
  EXPECT_EQ(open, Session->DesktopEntity());
  EXPECT_NE(nullptr, dynamic_cast<TDesignDesktop*>(open));
  EXPECT_TRUE(TCustomValue::SameAs(user.get(), CurrentDesktop()));
  // With its item removed no desktop is selected, so the action must go off and cannot be run
  // twice for the same form.
  EXPECT_FALSE(dialog->DeleteDesktopAction()->Enabled());
  // The designer goes on working on it: to design mode and back (where it saves itself).
  EXPECT_NO_THROW(Session->SetEditMode(true));
  EXPECT_NO_THROW(Session->SetEditMode(false));
  EXPECT_EQ(open, Session->DesktopEntity());
  // Another desktop chosen replaces it.
  TKRRadioItem* constructor = dialog->FindDesktopItem(constructorDesktop.get());
  ASSERT_NE(nullptr, constructor);
  constructor->SetChecked(true);
  Run();
  EXPECT_TRUE(TCustomValue::SameAs(constructorDesktop.get(), CurrentDesktop()));
  EXPECT_NE(open, Session->DesktopEntity());

  // A desktop whose form is gone by the time it is deleted: the error passes on, the metadata
  // update is cancelled and the item stays.
  std::unique_ptr<TOMFormAddr> other = MakeDesktop("Другой", ftDesktop);
  // The list was open before "Другой" was made, so it is closed and opened again to get an item
  // for it.
  delete dialog;
  dialog = OpenList();
  ASSERT_NE(nullptr, dialog);
  item = dialog->FindDesktopItem(other.get());
  ASSERT_NE(nullptr, item);
  // The form goes only after its item is in the tree, which leaves an item pointing at a form that
  // can no longer be deleted.
  OMGlobal().FormByAddr(*other)->Delete();
  dialog->Tree()->SelectItem(item);
  // Called directly and not through the action, so the exception is checked where DeleteDesktop
  // lets it out.
  EXPECT_THROW_MSG(dialog->DeleteDesktop(), EKRException, "Форма не найдена");
  EXPECT_EQ(0, OMGlobal().UpdateDepth) << "the metadata update was left open";
  // The very same item must remain, so a failed deletion neither removes it nor builds it anew.
  EXPECT_EQ(item, dialog->FindDesktopItem(other.get()));
  // The facade still takes updates.
  EXPECT_NO_THROW(MakeClass("Клиент"));
}

// --- The data-source listing ------------------------------------------------------------------

TEST_F(ScenarioControlTest, TheListingIsOfferedForDesignerFormsAndDecorPanelsWhenItCanBeShown) {
  auto* plugin =
      dynamic_cast<TDSPropsPlugin*>(App->FindPluginByClass(&TDSPropsPlugin::ClassInfo()));
  ASSERT_NE(nullptr, plugin);
  ASSERT_NE(nullptr, plugin->Action());
  EXPECT_EQ(kShowDSPropsAction, plugin->Action()->Name());
  EXPECT_TEXT_EQ("Предоставляемые источники данных", plugin->Action()->Caption());
  for (int kind = 0; kind < 8; ++kind) {
    // Of the kinds 0 to 7 only 2, 3 and 4 are offered, both ends included.
    EXPECT_EQ(kind >= 2 && kind <= 4, plugin->Action()->OffersKind(kind)) << kind;
  }

  struct TCase {
    const char* Name;
    bool Hook;
    std::function<TScenarioEntity*(plat::TComponent*)> Make;
    bool Offered;
  };
  // The first two cases differ only in the hook, which pins the missing offer on the missing list.
  // The last uses the common base class to show that not every entity qualifies.
  const TCase cases[] = {
      {"no list: a decor panel", false, [](plat::TComponent* o) { return new TDecorPanel(o); },
       false},
      {"a decor panel", true, [](plat::TComponent* o) { return new TDecorPanel(o); }, true},
      {"a descendant of the decor panel", true,
       [](plat::TComponent* o) { return new TTestDecorLabel(o); }, true},
      {"a designer form", true, [](plat::TComponent* o) { return new TDesignObjectForm(o); },
       true},
      {"a designer desktop", true, [](plat::TComponent* o) { return new TDesignDesktop(o); },
       true},
      {"another entity", true, [](plat::TComponent* o) { return new TScenarioEntity(o); },
       false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ListCalls.clear();
    // Comes before Start: the session decides while opening whether to register the action, so a
    // hook installed later would miss it.
    if (c.Hook) InstallDSListHook();
    Start(lkDesigner);
    TKRCustomAction* registered = Session->SessionActions()->FindByName(kShowDSPropsAction);
    // Without the hook the action is absent from the session's actions altogether, not merely
    // hidden.
    EXPECT_EQ(c.Hook ? plugin->Action() : nullptr, registered);
    auto* entity = c.Make(Session->EntityOwner());
    entity->SetSession(Session);
    Session->Selection()->SetSelected(entity);
    // Visibility is worked out for the current selection, so the mapping has to follow SetSelected
    // and come before IsVisible is read.
    Session->MapContextActions();
    EXPECT_EQ(c.Offered, Session->ContextActions().IsVisible(plugin->Action()));
    if (c.Offered) {
      ASSERT_TRUE(plugin->Action()->Execute());
      ASSERT_EQ(1u, ListCalls.size());
      EXPECT_EQ(entity, ListCalls[0].Entity);
      EXPECT_EQ(App->GetMainPanel(), ListCalls[0].Parent);
    }
    // The selection is cleared before the entity is freed, so the session is not left holding a
    // pointer to it.
    Session->Selection()->SetSelected(nullptr);
    FreeEntity(entity);
    App->StopSession();
    // Removed only after the session has stopped, so the session ends with the services it started
    // with, and the next case chooses its hook anew.
    DSListHook.reset();
  }
}

}  // namespace
}  // namespace kr
