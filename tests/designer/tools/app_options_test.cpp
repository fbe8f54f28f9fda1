// The options dialog over a real local session on the headless back end: the pages offered by
// session kind and sorted by caption, one dialog at a time through Ctrl+Alt+O, the system actions
// page grouped by category, the interface options page, and the testing window's Ctrl+Alt+T
// giving way to a focused control's own shortcut.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components_engine.h"
#include "constructor_desktop_answer.h"
#include "data/data_starter_support.h"
#include "data/transactions/data_starter.h"
#include "designer/designer_module.h"
#include "designer/tools/action_list_page.h"
#include "designer/tools/app_options.h"
#include "designer/tools/interface_opts_page.h"
#include "designer/tools/testing_plugin.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "foundation/registry/config_store.h"
#include "foundation/registry/registry.h"
#include "platform/engine_services.h"
#include "platform/gui/application.h"
#include "platform/gui/clock.h"
#include "platform/gui/headless.h"
#include "platform/gui/keys.h"
#include "platform/gui/test_font.h"
#include "runtime/client/app_signals.h"
#include "runtime/client/client_application.h"
#include "runtime/client/main_form.h"
#include "runtime/runtime_start.h"
#include "runtime/session/client_session.h"
#include "support/engine_fixture.h"
#include "support/text_print.h"
#include "ui/actions/kr_action.h"
#include "ui/controls/captioned_form.h"
#include "ui/controls/panel.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/scroll_edit.h"
#include "ui/skins/interface_opts.h"
#include "ui/skins/skin_tools.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree_search.h"

namespace kr {
namespace {

// Pages of the fixture: class-name order differs from caption order, and one is offered only
// while a client session exists, one refuses its apply when told.
bool gRefuseApply = false;
int gApplied = 0;  // applies of TOptTestPageA, which outlive its dialog

// Its caption sorts last of the captions while its class name sorts before TOptTestPageZ, so a
// dialog that ordered pages by class name would fail the caption checks.
class TOptTestPageA : public TAppOptPropPanelCustom {
 public:
  KR_CLASS(TOptTestPageA, TAppOptPropPanelCustom)
  explicit TOptTestPageA(plat::TComponent* owner = nullptr) : TAppOptPropPanelCustom(owner) {
    SetCaption("Яблоко");
  }
  void ApplyValues() override {
    // Raises before the counter moves, so a refused apply leaves gApplied unchanged and the apply
    // test can tell refusals from successes.
    if (gRefuseApply) RaiseError("Значение не подходит");
    ++gApplied;
  }
};

// Counterpart of TOptTestPageA: the caption "Арбуз" comes first in every expected page list,
// although other class names sort before this one.
class TOptTestPageZ : public TAppOptPropPanelCustom {
 public:
  KR_CLASS(TOptTestPageZ, TAppOptPropPanelCustom)
  explicit TOptTestPageZ(plat::TComponent* owner = nullptr) : TAppOptPropPanelCustom(owner) {
    SetCaption("Арбуз");
  }
};

class TOptTestSessionPage : public TAppOptPropPanelCustom {
 public:
  KR_CLASS(TOptTestSessionPage, TAppOptPropPanelCustom)
  explicit TOptTestSessionPage(plat::TComponent* owner = nullptr)
      : TAppOptPropPanelCustom(owner) {
    SetCaption("Панели сеанса");
  }
  // Decides whether the page is offered: the NoSession case expects the dialog without it, the two
  // session cases expect it.
  static bool IsAvailable() { return IsClientSessionNow(); }
};

// The captions are compared as whole strings with what the pages report, so changing a page's
// caption in the designer means changing it here too.
constexpr const char* kInterfacePage = "Настройка интерфейса программы";
constexpr const char* kActionsPage = "Список системных действий";
constexpr const char* kMenuPage = "Настройка меню конструктора";
constexpr const char* kDesktopPage = "Настройка рабочих столов";
constexpr const char* kToolbarsPage = "Панели инструментов";

// Builds the application up to a shown main window but starts no session. A test that needs one
// calls Start itself, which lets the same fixture cover the dialog with and without a session.
class AppOptionsTest : public test::DataStarterFixture {
 protected:
  void SetUp() override {
    DataStarterFixture::SetUp();
    // The designer's classes (this folder's plug-ins and pages among them) in their lists.
    test::ComposeEngineUpTo(DesignerModule());
    // Held in an optional so that the services go in after the base SetUp and come out in TearDown
    // at a chosen point, before the base TearDown.
    Installed.emplace(test::ComponentsEngineServices());
    // Registered in the reverse of name order (session page, Z, A), so the class list test proves
    // that the list sorts and does not just keep the order of registration.
    RegisterAppOptPanelClass<TOptTestSessionPage>();
    RegisterAppOptPanelClass<TOptTestPageZ>();
    RegisterAppOptPanelClass<TOptTestPageA>();
    plat::UseTestFont(true);
    auto clock = std::make_unique<plat::TManualClock>(1000);
    // The raw pointers to the clock and the back end are taken before Initialize receives
    // ownership; the helpers drive both objects through them afterwards.
    Clock = clock.get();
    auto backend = std::make_unique<plat::THeadlessBackend>(plat::TSize{1024, 768});
    Backend = backend.get();
    plat::Application().Initialize(std::move(backend), std::move(clock));
    RegisterRuntimeClasses();
    InstallAppSignals();
    DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, 3);
    ASSERT_TRUE(OpenRegistryFile(Path("kr.krr"), 0));
    // Set only once the assertion above has passed. A failed ASSERT leaves SetUp early but
    // TearDown still runs, and it must not close a registry that was not opened.
    RegistryOpen = true;
    App = std::make_unique<TClientApplication>();
    App->Initialize();
    Answer = std::make_unique<test::TConstructorDesktopAnswer>(*App);
    // The plug-ins are looked up after Initialize and belong to the application, so both pointers
    // are stale once TearDown resets App.
    Options = dynamic_cast<TAppOptionsPlugin*>(
        App->FindPluginByClass(&TAppOptionsPlugin::ClassInfo()));
    Testing = dynamic_cast<TTmpTestingPlugin*>(
        App->FindPluginByClass(&TTmpTestingPlugin::ClassInfo()));
    ASSERT_NE(nullptr, Options);
    ASSERT_NE(nullptr, Testing);
    // Adds the started flag to whatever state is already set instead of replacing it.
    App->SetState(App->State() | kAppStarted);
    App->MainForm()->Show();
    Run();
  }
  // Undoes SetUp roughly backwards, and runs even when SetUp stopped at a failed assertion, hence
  // the checks on App, RegistryOpen, Started and Initialized. The session ends first, while the
  // application and the registry still exist.
  void TearDown() override {
    if (App) App->StopSession();
    // The answer object was built on *App, so it goes before the application does.
    Answer.reset();
    App.reset();
    if (RegistryOpen) CloseRegistryFile();
    if (DataStarter().Started()) DataStarter().Stop();
    plat::Application().MainForm = nullptr;
    if (plat::Application().Initialized()) plat::Application().Finalize();
    plat::UseTestFont(false);
    // The class list outlives the fixture. Without this, the next test's SetUp would register the
    // same classes again and get the "уже зарегистрирован" error.
    for (TClass page : {&TOptTestSessionPage::ClassInfo(), &TOptTestPageZ::ClassInfo(),
                        &TOptTestPageA::ClassInfo()}) {
      UnregisterAppOptPanelClass(page);
    }
    gRefuseApply = false;
    gApplied = 0;
    // The skin and the drag setting are global and the interface page test changes both; resetting
    // them keeps later tests independent of the order in which they run.
    SkinManager().SelectSkin("Стандартный");
    SetOutlineDrag(false);
    Installed.reset();
    DataStarterFixture::TearDown();
  }

  // An ASSERT in a helper returns from the helper only, so callers check HasFatalFailure right
  // after Start and leave the test themselves.
  void Start(std::uint8_t loginKind) {
    App->StartSession(true, TUserLoginInfo{"admin", "250963", loginKind, ""});
    Session = dynamic_cast<TClientSession*>(App->GetClientSession());
    ASSERT_NE(nullptr, Session);
    Run();
  }
  void Run() { plat::Application().ProcessMessages(); }
  // Synthetic input: the step after a second of the manual clock, then the messages.
  void Advance() {
    Clock->Advance(1000);
    Run();
  }
  // Ctrl+Alt and the key, pressed and released.
  void PressCtrlAlt(std::uint16_t key) {
    // The modifiers must be down when the key arrives and are released in reverse order after it.
    // Advance then lets the application handle the input, so a caller can check the result at
    // once.
    Backend->KeyDown(plat::VK_CONTROL);
    Backend->KeyDown(plat::VK_MENU);
    Backend->Key(key);
    Backend->KeyUp(plat::VK_MENU);
    Backend->KeyUp(plat::VK_CONTROL);
    Advance();
  }
  void Click(plat::TControl* control) {
    ASSERT_NE(nullptr, control);
    // Aims at the centre in screen coordinates: a control of 80 by 40 whose corner is at (10, 10)
    // is clicked at (50, 30). The control must be on a visible page. It may be gone on return, as
    // when the button closes its dialog.
    const plat::TPoint origin = control->ClientToScreen({0, 0});
    const plat::TPoint at{origin.X + control->Width() / 2, origin.Y + control->Height() / 2};
    Backend->MouseMove(at);
    Backend->Click(at);
    Advance();
  }
  // The keyboard in the main window with no control inside focused.
  void FocusMainForm() {
    // Matters before a shortcut is pressed: a focused control with the same shortcut takes the key
    // first, as TestingKeyTest shows.
    App->MainForm()->SetFocus();
    Run();
  }
  std::vector<std::string> PageCaptions(const TAppOptionsDialog& dialog) const {
    std::vector<std::string> captions;
    // Keeps the dialog's own order, so that comparing the result also checks the sorting.
    for (TAppOptPropPanelCustom* page : dialog.Pages()) captions.push_back(page->Caption());
    return captions;
  }
  // Finds the first page of class T, or null when the dialog does not offer one. The dialog keeps
  // the page, so the pointer is good only while the dialog is open.
  template <class T>
  T* Page(const TAppOptionsDialog& dialog) const {
    for (TAppOptPropPanelCustom* page : dialog.Pages()) {
      if (auto* typed = dynamic_cast<T*>(page)) return typed;
    }
    return nullptr;
  }
  int TestingWindows() const {
    int count = 0;
    // Counts forms among the plug-in's components, so it relies on the testing windows being owned
    // by the plug-in and not merely parented to the main panel.
    for (int i = 0; i < Testing->ComponentCount(); ++i) {
      if (dynamic_cast<TKRForm*>(Testing->Components(i))) ++count;
    }
    return count;
  }

  std::optional<plat::TScopedEngineServices> Installed;
  plat::TManualClock* Clock = nullptr;
  plat::THeadlessBackend* Backend = nullptr;
  std::unique_ptr<TClientApplication> App;
  std::unique_ptr<test::TConstructorDesktopAnswer> Answer;
  TAppOptionsPlugin* Options = nullptr;
  TTmpTestingPlugin* Testing = nullptr;
  TClientSession* Session = nullptr;
  bool RegistryOpen = false;
};

// --- The class list ---------------------------------------------------------------------------

TEST_F(AppOptionsTest, TheListTakesPageClassesOnlyAndKeepsThemByName) {
  // The refusal comes from the class check, and its message names both the rejected class and the
  // required ancestor.
  EXPECT_THROW_MSG(
      RegisterAppOptPanelClass(&TKRAction::ClassInfo(), nullptr, nullptr), EKRException,
      "Попытка зарегистрировать класс \"TKRAction\" в списке, котором разрешены наследники "
      "\"TAppOptPropPanelCustom\"");
  // The failed registration must leave no entry behind.
  EXPECT_FALSE(AppOptPanelClassList().Contains(&TKRAction::ClassInfo()));
  EXPECT_THROW_MSG(RegisterAppOptPanelClass<TOptTestPageA>(), EKRException,
                   "Класс \"TOptTestPageA\" уже зарегистрирован");
  std::vector<std::string> names;
  for (int i = 0; i < AppOptPanelClassList().Count(); ++i) {
    names.push_back(AppOptPanelClassList().ClassAt(i)->ClassName());
  }
  // The list holds every registered class whatever the session: TActionListPropPanel is here with
  // no session running, although the dialog would not offer its page then.
  EXPECT_EQ((std::vector<std::string>{"TActionListPropPanel", "TDesignMenuEditPropPanel",
                                      "TDesktopAppOptPanel", "TInterfaceOptsPanel",
                                      "TOptTestPageA", "TOptTestPageZ", "TOptTestSessionPage",
                                      "TToolbarsPropPanel"}),
            names);
}

// --- Pages by session kind, sorted by caption -------------------------------------------------

struct PagesCase {
  // Becomes the suffix of the generated test name, so it may hold only characters that are valid
  // in an identifier.
  const char* name;
  std::uint8_t loginKind;  // 0: no session
  std::vector<std::string> captions;
};

// Takes WithParamInterface and not TestWithParam, because the fixture already derives from the
// test base class and must have it only once.
class AppOptionsPagesTest : public AppOptionsTest,
                            public ::testing::WithParamInterface<PagesCase> {};

TEST_P(AppOptionsPagesTest, TheDialogOffersThePagesOfTheSessionSortedByCaption) {
  const PagesCase& c = GetParam();
  if (c.loginKind != 0) {
    Start(c.loginKind);
    if (HasFatalFailure()) return;
  }
  FocusMainForm();
  PressCtrlAlt('O');
  TAppOptionsDialog* dialog = Options->Dialog();
  ASSERT_NE(nullptr, dialog);
  EXPECT_EQ(c.captions, PageCaptions(*dialog));
  // The tree shows them in that order too, and the first is the page shown.
  TKRTreeItemList* roots = dialog->PageControl()->Tree()->Items();
  // Fatal on purpose: the loop below indexes the expected captions by tree position, so the two
  // counts must agree first.
  ASSERT_EQ(static_cast<int>(c.captions.size()), roots->Count());
  for (int i = 0; i < roots->Count(); ++i) {
    EXPECT_TEXT_EQ(c.captions[i], static_cast<TKRTreeItem*>(roots->GetItem(i))->Text());
  }
  // The page shown first is the tree's first, not the one whose class name sorts first.
  const std::vector<TAppOptPropPanelCustom*> pages = dialog->Pages();
  // Guards the call to front() below, which is undefined on an empty vector.
  ASSERT_FALSE(pages.empty());
  EXPECT_EQ(static_cast<plat::TControl*>(pages.front()), dialog->PageControl()->ActivePage());
  EXPECT_EQ(roots->GetItem(0), dialog->PageControl()->Tree()->FirstSelected());
  EXPECT_TEXT_EQ("Настройки программы", dialog->GetCaption()->Text());
}

// Each case extends the one before: four pages without a session, six for a user (toolbars and the
// session page added), and all eight registered pages for a designer (menu and system actions
// added).
INSTANTIATE_TEST_SUITE_P(
    Sessions, AppOptionsPagesTest,
    ::testing::Values(
        PagesCase{"NoSession", 0, {"Арбуз", kInterfacePage, kDesktopPage, "Яблоко"}},
        PagesCase{"UserSession",
                  lkUser,
                  {"Арбуз", kInterfacePage, kDesktopPage, kToolbarsPage, "Панели сеанса",
                   "Яблоко"}},
        PagesCase{"DesignerSession",
                  lkDesigner,
                  {"Арбуз", kInterfacePage, kMenuPage, kDesktopPage, kToolbarsPage,
                   "Панели сеанса", kActionsPage, "Яблоко"}}),
    [](const ::testing::TestParamInfo<PagesCase>& info) { return std::string(info.param.name); });

TEST_F(AppOptionsTest, ThePageSetIsDecidedWhenTheDialogIsMade) {
  FocusMainForm();
  PressCtrlAlt('O');
  TAppOptionsDialog* dialog = Options->Dialog();
  ASSERT_NE(nullptr, dialog);
  // A designer session starting while the dialog is open adds no page to it.
  Start(lkDesigner);
  if (HasFatalFailure()) return;
  // The four pages of the NoSession case; a dialog made after the designer session began would
  // have eight.
  EXPECT_EQ((std::vector<std::string>{"Арбуз", kInterfacePage, kDesktopPage, "Яблоко"}),
            PageCaptions(*dialog));
}

// --- One dialog at a time ---------------------------------------------------------------------

TEST_F(AppOptionsTest, CtrlAltOOpensOneDialogAndTheActionReturnsWhenItCloses) {
  Start(lkUser);
  if (HasFatalFailure()) return;
  TKRAction* action = Options->Action();
  ASSERT_NE(nullptr, action);
  EXPECT_EQ(plat::TextToShortCut("Ctrl+Alt+O"), action->ShortCut());
  EXPECT_EQ(std::string(kAppOptionsActionName), action->Name());
  EXPECT_EQ(action, App->GetMainActions()->FindByName(kAppOptionsActionName));
  FocusMainForm();
  PressCtrlAlt('O');
  TAppOptionsDialog* first = Options->Dialog();
  ASSERT_NE(nullptr, first);
  EXPECT_TRUE(first->Visible());
  // The action is disabled while the dialog is open, so the second key press below has nothing to
  // run.
  EXPECT_FALSE(action->Enabled());
  EXPECT_EQ(App->GetMainPanel(), first->Parent());

  // Again from the keyboard, and by a direct call: still the one dialog.
  FocusMainForm();
  PressCtrlAlt('O');
  EXPECT_EQ(first, Options->Dialog());
  // OpenDialog does not depend on the action being enabled, so it has to return the open dialog
  // itself.
  EXPECT_EQ(first, Options->OpenDialog());
  int dialogs = 0;
  // Counting components catches a second dialog that was created while Dialog() still pointed to
  // the first.
  for (int i = 0; i < Options->ComponentCount(); ++i) {
    if (dynamic_cast<TAppOptionsDialog*>(Options->Components(i))) ++dialogs;
  }
  EXPECT_EQ(1, dialogs);

  // Cancel closes it; the action comes back and opens a new one.
  Click(first->ButtonCancel);
  EXPECT_EQ(nullptr, Options->Dialog());
  EXPECT_TRUE(action->Enabled());
  FocusMainForm();
  PressCtrlAlt('O');
  // Checks for a dialog, not for a different address: a new object may reuse the memory of the
  // closed one.
  EXPECT_NE(nullptr, Options->Dialog());
}

TEST_F(AppOptionsTest, ApplyAppliesEveryPageAndARefusalKeepsTheDialogOpen) {
  FocusMainForm();
  PressCtrlAlt('O');
  TAppOptionsDialog* dialog = Options->Dialog();
  ASSERT_NE(nullptr, dialog);
  ASSERT_NE(nullptr, Page<TOptTestPageA>(*dialog));
  Click(dialog->ButtonApply);
  EXPECT_EQ(1, gApplied);
  EXPECT_EQ(dialog, Options->Dialog());

  gRefuseApply = true;
  // The error reaches the application's handler; the dialog stays.
  EXPECT_ANY_THROW(dialog->SetModalResult(mrOk));
  EXPECT_EQ(dialog, Options->Dialog());
  EXPECT_FALSE(Options->Action()->Enabled());
  gRefuseApply = false;
  Click(dialog->ButtonOk);
  // One from Apply and one from OK; the refused attempt between them raised before counting.
  EXPECT_EQ(2, gApplied);
  EXPECT_EQ(nullptr, Options->Dialog());
}

// --- The system actions page ------------------------------------------------------------------

TEST_F(AppOptionsTest, TheActionsPageGroupsTheMainActionsByCategory) {
  Start(lkDesigner);
  if (HasFatalFailure()) return;
  std::vector<std::string> ran;
  TObject* source = nullptr;
  auto make = [&](const char* caption, const char* category, const char* shortcut) {
    // Owned by the application. The handler captures the locals by reference and the caption
    // pointer by value, which is sound because the captions are literals and the actions run only
    // inside this test.
    TKRAction* action = TKRAction::Create(
        App.get(),
        [&ran, &source, caption](TObject* sender) {
          ran.push_back(caption);
          auto* self = dynamic_cast<TKRCustomAction*>(sender);
          source = self ? self->SourceObject() : nullptr;
        },
        "new", std::string("Подсказка ") + caption, caption, category);
    action->SetShortCut(plat::TextToShortCut(shortcut));
    return action;
  };
  // The action without a category sits between the two of "Тест", so grouping has to gather
  // actions that are not neighbours and still keep "Первое" before "Второе".
  TKRAction* first = make("Первое", "Тест", "Ctrl+F9");
  TKRAction* blank = make("Без категории", "", "");
  TKRAction* second = make("Второе", "Тест", "");
  App->AddMainPanelActions({first, blank, second});

  FocusMainForm();
  PressCtrlAlt('O');
  TAppOptionsDialog* dialog = Options->Dialog();
  ASSERT_NE(nullptr, dialog);
  auto* page = Page<TActionListPropPanel>(*dialog);
  ASSERT_NE(nullptr, page);
  TKRTree* tree = page->Tree();
  ASSERT_EQ(3, tree->ColumnCount());
  EXPECT_TEXT_EQ("Наименование", tree->GetColumn(0)->Caption().Text());
  EXPECT_EQ(200, tree->GetColumn(0)->Width());
  EXPECT_TEXT_EQ("Shortcut", tree->GetColumn(1)->Caption().Text());
  EXPECT_TEXT_EQ("Описание", tree->GetColumn(2)->Caption().Text());
  EXPECT_EQ(600, tree->GetColumn(2)->Width());

  // Every main action under the item of its category, in list order; no category is lost.
  auto find = [&](const std::string& category) -> TKRCustomTreeItem* {
    TKRTreeItemList* roots = tree->Items();
    TKRCustomTreeItem* found = nullptr;
    for (int i = 0; i < roots->Count(); ++i) {
      if (static_cast<TKRTreeItem*>(roots->GetItem(i))->Text() == category) {
        // The search goes on after a match so that a second item for the same category is
        // reported.
        EXPECT_EQ(nullptr, found) << "two items of one category";
        found = roots->GetItem(i);
      }
    }
    return found;
  };
  // Collects one column (value is its index) of an item's children. A cell without text gives "",
  // and a null item gives an empty list.
  auto texts = [](TKRCustomTreeItem* item, int value) {
    std::vector<std::string> result;
    for (int i = 0; item && i < item->ChildCount(); ++i) {
      TKRItemValue* cell = static_cast<TKRTreeItem*>(item->Child(i))->ValueAt(value);
      result.push_back(cell && cell->TextContainer() ? cell->TextContainer()->Text() : "");
    }
    return result;
  };
  TKRCustomTreeItem* test = find("Тест");
  TKRCustomTreeItem* empty = find("");
  ASSERT_NE(nullptr, test);
  ASSERT_NE(nullptr, empty);
  // A category item stands for no action, which is why selecting it below leaves "Исполнить"
  // disabled.
  EXPECT_EQ(nullptr, page->ItemAction(test));
  EXPECT_EQ((std::vector<std::string>{"Первое", "Второе"}), texts(test, 0));
  EXPECT_EQ((std::vector<std::string>{"Ctrl+F9", ""}), texts(test, 1));
  EXPECT_EQ((std::vector<std::string>{"Подсказка Первое", "Подсказка Второе"}), texts(test, 2));
  // The actions of other plug-ins without a category share the item; ours comes last.
  ASSERT_FALSE(texts(empty, 0).empty());
  EXPECT_TEXT_EQ("Без категории", texts(empty, 0).back());
  ASSERT_NE(nullptr, find("Системные"));
  bool optionsListed = false;
  for (int i = 0; i < find("Системные")->ChildCount(); ++i) {
    optionsListed |= page->ItemAction(find("Системные")->Child(i)) == Options->Action();
  }
  EXPECT_TRUE(optionsListed);
  int listed = 0;
  for (int i = 0; i < tree->Items()->Count(); ++i) {
    listed += tree->Items()->GetItem(i)->ChildCount();
  }
  // The children of all categories add up to the number of main actions, so an action dropped from
  // the tree would make the sum too small.
  EXPECT_EQ(App->GetMainActions()->Count(), listed);

  // "Исполнить" only while an action's item is selected; it runs the action with the item.
  tree->SelectItem(test);
  EXPECT_FALSE(page->ExecuteAction()->Enabled());
  // The page shown, the item clicked and Enter pressed, as a user does.
  dialog->PageControl()->Tree()->SelectItem(dialog->PageControl()->PageItem(page));
  Advance();
  TKRCustomTreeItem* secondItem = test->Child(1);
  // The item must be expanded into view, scrolled to and laid out by Run before its rectangle can
  // be used for a click.
  secondItem->ExpandParents();
  tree->MakeItemVisible(secondItem);
  Run();
  const plat::TRect row = tree->ItemDisplayRect(secondItem);
  // The row rectangle is relative to the tree's client panel. The point lies past the indent, so
  // that the click lands on the item itself, and half the item's height below the row's top.
  const plat::TPoint at = tree->ClientPanel()->ClientToScreen(
      {row.Left + tree->Indent() + 8, row.Top + secondItem->GetSize().cy / 2});
  Backend->MouseMove(at);
  Backend->Click(at);
  Advance();
  ASSERT_EQ(secondItem, tree->FirstSelected());
  ASSERT_TRUE(page->ExecuteAction()->Enabled());
  Backend->Key(plat::VK_RETURN);
  Advance();
  EXPECT_EQ((std::vector<std::string>{"Второе"}), ran);
  EXPECT_EQ(secondItem, source);
  // The tree took the Enter: the dialog's OK did not close the dialog.
  ASSERT_EQ(dialog, Options->Dialog());

  // An action freed while listed leaves its item without an action: nothing dangles.
  delete second;
  EXPECT_EQ(nullptr, page->ItemAction(secondItem));
  EXPECT_FALSE(page->ExecuteAction()->Enabled());
  // Called directly, past the disabled action: with no action behind the item it must do nothing,
  // so the run count stays at 1.
  page->ExecuteSelected();
  EXPECT_EQ(1u, ran.size());
}

// --- The interface options page ---------------------------------------------------------------

TEST_F(AppOptionsTest, TheInterfacePageStoresTheSkinAndTheDragSettingForTheNextStart) {
  FocusMainForm();
  PressCtrlAlt('O');
  TAppOptionsDialog* dialog = Options->Dialog();
  ASSERT_NE(nullptr, dialog);
  auto* page = Page<TInterfaceOptsPanel>(*dialog);
  ASSERT_NE(nullptr, page);
  // The page is shown before its controls are clicked.
  dialog->PageControl()->Tree()->SelectItem(dialog->PageControl()->PageItem(page));
  Run();
  EXPECT_TEXT_EQ(kInterfacePage, page->Caption());
  EXPECT_EQ(std::string("desktop"), page->ImageAddr());
  // Loaded on first show: every registered skin, the current one chosen, the drag setting.
  std::vector<std::string> skins;
  page->SkinCombo()->GetStrings(skins);
  EXPECT_EQ((std::vector<std::string>{"Легкий", "Стандартный"}), skins);
  EXPECT_TEXT_EQ("Стандартный", page->SkinCombo()->GetText());
  EXPECT_FALSE(page->DragCheck()->Checked());

  // Choosing in the combo box is only half of the change; the test expects the skin to be current
  // after Apply.
  page->SkinCombo()->SelectByText("Легкий");
  Click(page->DragCheck());
  ASSERT_TRUE(page->DragCheck()->Checked());
  Click(dialog->ButtonApply);
  EXPECT_TEXT_EQ("Легкий", SkinManager().GetCurrentName());
  EXPECT_TRUE(OutlineDrag());
  {
    TConfigStore store{std::string(kInterfaceOptsSection)};
    EXPECT_TEXT_EQ("Легкий", CellToString(store.ReadCell(kInterfaceOptsSkin)));
    // The fallback is false, so a true result proves that the value was really stored.
    EXPECT_TRUE(CellToBoolean(store.ReadCell(kInterfaceOptsSimpleDrag), false));
  }
  Click(dialog->ButtonCancel);

  // The next start: a new plug-in reads both back.
  SkinManager().SelectSkin("Стандартный");
  // Both live settings are put back first, so the values checked below can only have come from the
  // store through the new plug-in's constructor.
  SetOutlineDrag(false);
  TInterfaceOptsPlugin next(nullptr);
  EXPECT_TEXT_EQ("Легкий", SkinManager().GetCurrentName());
  EXPECT_TRUE(OutlineDrag());
}

TEST_F(AppOptionsTest, AStoredSkinThatNoLongerExistsLeavesTheCurrentOne) {
  {
    TConfigStore store{std::string(kInterfaceOptsSection)};
    // This name is not among the registered skins. The inner scope ends the store's life before
    // the plug-in reads the setting.
    store.WriteCell(kInterfaceOptsSkin, StringToCell("Прозрачный"));
  }
  TInterfaceOptsPlugin next(nullptr);
  EXPECT_TEXT_EQ("Стандартный", SkinManager().GetCurrentName());
  EXPECT_FALSE(OutlineDrag());
}

// --- The testing window -----------------------------------------------------------------------

struct TestingKeyCase {
  const char* name;
  std::uint8_t loginKind;
  bool focusedOwnShortcut;  // a focused control inside the main window has its own Ctrl+Alt+T
  int windows;              // testing windows after the key
  int ownRuns;              // runs of the control's own action
};

class TestingKeyTest : public AppOptionsTest,
                       public ::testing::WithParamInterface<TestingKeyCase> {};

TEST_P(TestingKeyTest, CtrlAltTOpensTheTestingWindowUnlessTheFocusedControlTakesIt) {
  const TestingKeyCase& c = GetParam();
  Start(c.loginKind);
  if (HasFatalFailure()) return;
  // The action is enabled in a designer session only, which is why the UserSession case expects no
  // window from the key.
  EXPECT_EQ(c.loginKind == lkDesigner, Testing->Action()->Enabled());
  int ownRuns = 0;
  FocusMainForm();
  if (c.focusedOwnShortcut) {
    // Stands for a script editor whose own command has the same shortcut.
    auto* editor = new TKRCustomPanel(App->MainForm());
    editor->SetParent(App->GetMainPanel());
    editor->SetBounds(10, 10, 80, 40);
    // The panel has to be focusable for SetFocus below to move the keyboard into it.
    editor->SetOptions(editor->Options() | poFocusable);
    editor->AddActions({TKRAction::CreateWithShortCut(
        editor, [&ownRuns](TObject*) { ++ownRuns; }, plat::TextToShortCut("Ctrl+Alt+T"), "",
        "Вставить класс")});
    editor->SetFocus();
    Run();
  }
  PressCtrlAlt('T');
  EXPECT_EQ(c.windows, TestingWindows());
  EXPECT_EQ(c.ownRuns, ownRuns);
}

// The designer's key press has exactly one effect: a testing window (1, 0) or the focused
// control's action (0, 1). For a user without such a control it has none (0, 0).
INSTANTIATE_TEST_SUITE_P(
    Keys, TestingKeyTest,
    ::testing::Values(TestingKeyCase{"DesignerMainWindow", lkDesigner, false, 1, 0},
                      TestingKeyCase{"DesignerFocusedEditor", lkDesigner, true, 0, 1},
                      TestingKeyCase{"UserSession", lkUser, false, 0, 0}),
    [](const ::testing::TestParamInfo<TestingKeyCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(AppOptionsTest, TheTestingWindowIsAResizableMultiLineEditAndTheActionEndsWithTheSession) {
  Start(lkDesigner);
  if (HasFatalFailure()) return;
  TKRAction* action = Testing->Action();
  EXPECT_EQ(plat::TextToShortCut("Ctrl+Alt+T"), action->ShortCut());
  EXPECT_TEXT_EQ("Тестирование", action->Caption());
  EXPECT_TEXT_EQ("Тестирование разрабатываемых приблуд", action->Hint());
  TKREdit3* edit = nullptr;
  // Returns the window and hands back its edit control through the pointer argument.
  TKRForm* window = Testing->OpenWindow(&edit);
  ASSERT_NE(nullptr, window);
  ASSERT_NE(nullptr, edit);
  EXPECT_TEXT_EQ("Тестирование", window->GetCaption()->Text());
  EXPECT_TRUE(window->Options() & poSizableEdges);
  EXPECT_EQ(App->GetMainPanel(), window->Parent());
  // Masks the style to the three flags of interest, so other bits may be set without failing the
  // check.
  EXPECT_EQ(tsMultiline | tsVertAlignTop | tsHorizAlignLeft,
            edit->Text().TextStyle() & (tsMultiline | tsVertAlignTop | tsHorizAlignLeft));
  // The action belongs to the plug-in, which outlives the session, so it can still be read.
  // TearDown calls StopSession again, so a second call must be harmless.
  App->StopSession();
  EXPECT_FALSE(action->Enabled());
}

}  // namespace
}  // namespace kr
