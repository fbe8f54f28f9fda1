// The calculator: its formula's precedence and grouping, the percent operators, the errors that
// leave no result and both decimal separators; and over a real local session on the headless
// back end, Ctrl+Alt+C, the live result and "Вставить (Ctrl+Enter)" pasting into the control
// that had the focus.
#include "designer/tools/calculator.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "components_engine.h"
#include "constructor_desktop_answer.h"
#include "data/data_starter_support.h"
#include "data/transactions/data_starter.h"
#include "designer/designer_module.h"
#include "foundation/base/foundation_services.h"
#include "foundation/base/utils.h"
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
#include "ui/controls/edit.h"
#include "ui/desktop_services.h"
#include "ui/dialogs/layout_builder.h"

namespace kr {
namespace calculator_test {

TEST(FloatFormulaTest, ResultsFollowTheLevelsTheGroupingAndThePercentOperators) {
  struct TCase {
    const char* Expression;
    const char* Result;  // "": no result
  };
  const TCase cases[] = {
      {"2+3*4", "14"},
      {"2*3+4", "10"},
      {"(2+3)*4", "20"},
      // "*" after "^" (a higher level) takes the whole 1+2^3 as its left operand.
      {"1+2^3*4", "36"},
      // Equal levels take the whole expression so far: (1+2*3)*4.
      {"1+2*3*4", "28"},
      {"2*3*4", "24"},
      {"8-2-1", "5"},
      {" 10 / 4 ", "2,5"},
      {"200+%10", "220"},
      {"200-%10", "180"},
      {"200%10", "20"},
      {"2^0,5", "1,4142135623731"},
      {"0-5", "-5"},
      {"1e300*1e300", ""},
      {"0^2", ""},
      {"(0-2)^2", ""},
      {"-5", ""},
      {"1/0", ""},
      {"(1+2", ""},
      {"1+2)", ""},
      {"", ""},
      {"2+", ""},
      {"abc", ""},
      {"\"2\"+1", ""},
      {"2.5+1", ""},
  };
  TFloatFormula formula;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Expression);
    EXPECT_TEXT_EQ(c.Result, formula.ResultText(c.Expression));
  }
}

TEST(FloatFormulaTest, AFailedParseKeepsThePreviousTextAndAPointSeparatorReadsAndWritesPoints) {
  TFloatFormula formula;
  EXPECT_EQ("6", formula.ResultText("2*3"));
  EXPECT_EQ("", formula.ResultText("(2*3"));
  EXPECT_EQ("2*3", formula.Text());
  EXPECT_EQ(6.0, formula.Calculate());
  formula.DecimalSeparator = '.';
  EXPECT_EQ("2.5", formula.ResultText("10 / 4"));
  EXPECT_EQ("3.75", formula.ResultText("1.5*2.5"));
  // The comma is no separator then.
  EXPECT_EQ("", formula.ResultText("1,5*2"));
}

// A local designer session with the designer's plug-ins, and a form with an edit that has the
// focus when the calculator opens.
class CalculatorTest : public test::DataStarterFixture {
 protected:
  void SetUp() override {
    DataStarterFixture::SetUp();
    test::ComposeEngineUpTo(DesignerModule());
    // The window layer's clipboard and typed characters, which the paste goes through.
    TFoundationServices foundation = plat::ServicePart<TFoundationServices>();
    foundation.Desktop = WindowLayerDesktopHooks();
    Installed.emplace(test::ComponentsEngineServices().With(foundation));
    plat::UseTestFont(true);
    auto clock = std::make_unique<plat::TManualClock>(1000);
    Clock = clock.get();
    auto backend = std::make_unique<plat::THeadlessBackend>(plat::TSize{1024, 768});
    Backend = backend.get();
    plat::Application().Initialize(std::move(backend), std::move(clock));
    RegisterRuntimeClasses();
    InstallAppSignals();
    DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, 3);
    ASSERT_TRUE(OpenRegistryFile(Path("kr.krr"), 0));
    RegistryOpen = true;
    App = std::make_unique<TClientApplication>();
    App->Initialize();
    Answer = std::make_unique<test::TConstructorDesktopAnswer>(*App);
    Plugin = dynamic_cast<TCalcPlugin*>(App->FindPluginByClass(&TCalcPlugin::ClassInfo()));
    ASSERT_NE(nullptr, Plugin);
    App->SetState(App->State() | kAppStarted);
    App->MainForm()->Show();
    Run();
  }
  void TearDown() override {
    Target.reset();
    if (App) App->StopSession();
    Answer.reset();
    App.reset();
    if (RegistryOpen) CloseRegistryFile();
    if (DataStarter().Started()) DataStarter().Stop();
    plat::Application().MainForm = nullptr;
    if (plat::Application().Initialized()) plat::Application().Finalize();
    plat::UseTestFont(false);
    Installed.reset();
    DataStarterFixture::TearDown();
  }

  void Run() { plat::Application().ProcessMessages(); }
  void Advance() {
    Clock->Advance(1000);
    Run();
  }
  void Press(std::uint16_t key, bool ctrl, bool alt) {
    if (ctrl) Backend->KeyDown(plat::VK_CONTROL);
    if (alt) Backend->KeyDown(plat::VK_MENU);
    Backend->Key(key);
    if (alt) Backend->KeyUp(plat::VK_MENU);
    if (ctrl) Backend->KeyUp(plat::VK_CONTROL);
    Advance();
  }
  // A window on the main panel with one edit, focused.
  TKREdit* ShowTarget() {
    Target = std::make_unique<TKRForm>();
    Target->SetParent(App->GetMainPanel());
    Target->SetBounds(20, 20, 300, 120);
    TKREdit* edit = nullptr;
    {
      TLayoutSaver saver;
      LayoutBegin(Target.get(), loVertical, -1, -1);
      edit = LayoutAddControl<TKREdit>();
    }
    Target->SetVisible(true);
    Run();
    edit->SetFocus();
    Run();
    return edit;
  }
  TKRCalcDialog* OpenDialog() const {
    for (int i = Plugin->ComponentCount() - 1; i >= 0; --i) {
      if (auto* dialog = dynamic_cast<TKRCalcDialog*>(Plugin->Components(i))) return dialog;
    }
    return nullptr;
  }

  std::optional<plat::TScopedEngineServices> Installed;
  plat::TManualClock* Clock = nullptr;
  plat::THeadlessBackend* Backend = nullptr;
  std::unique_ptr<TClientApplication> App;
  std::unique_ptr<test::TConstructorDesktopAnswer> Answer;
  std::unique_ptr<TKRForm> Target;
  TCalcPlugin* Plugin = nullptr;
  bool RegistryOpen = false;
};

TEST_F(CalculatorTest, CtrlAltCOpensTheCalculatorAndCtrlEnterPastesTheResultIntoTheFocusedEdit) {
  App->StartSession(true, TUserLoginInfo{"admin", "250963", lkUser, ""});
  ASSERT_NE(nullptr, App->GetClientSession());
  Run();
  TKRAction* action = Plugin->Action();
  ASSERT_NE(nullptr, action);
  EXPECT_EQ(plat::TextToShortCut("Ctrl+Alt+C"), action->ShortCut());
  EXPECT_TRUE(action->Enabled());
  TKREdit* edit = ShowTarget();
  ASSERT_EQ(edit, plat::Application().Input().Focus());

  Press('C', true, true);
  TKRCalcDialog* dialog = OpenDialog();
  ASSERT_NE(nullptr, dialog);
  EXPECT_TEXT_EQ("Калькулятор", dialog->GetCaption()->Text());
  EXPECT_TEXT_EQ("Вставить (Ctrl+Enter)", dialog->ActionOk->Caption());
  EXPECT_EQ(dialog->Expression(), plat::Application().Input().Focus());
  // The result follows every change; an error empties it.
  Backend->TypeText("2+3*");
  Advance();
  EXPECT_TEXT_EQ("", dialog->Result()->Text().Text());
  Backend->TypeText("4");
  Advance();
  EXPECT_TEXT_EQ("14", dialog->Result()->Text().Text());
  // Equal levels: (2+3*4)/8.
  Backend->TypeText("/8");
  Advance();
  EXPECT_TEXT_EQ("1,75", dialog->Result()->Text().Text());

  Press(plat::VK_RETURN, true, false);
  Advance();
  EXPECT_EQ(nullptr, OpenDialog());
  EXPECT_TEXT_EQ("1,75", ClipboardText());
  EXPECT_TEXT_EQ("1,75", edit->Text().Text());
}

TEST_F(CalculatorTest, SeveralCalculatorsMayBeOpenAndEscapeClosesOneWithoutPasting) {
  App->StartSession(true, TUserLoginInfo{"admin", "250963", lkUser, ""});
  Run();
  TKREdit* edit = ShowTarget();
  Plugin->Action()->Execute();
  Plugin->Action()->Execute();
  Run();
  int open = 0;
  for (int i = 0; i < Plugin->ComponentCount(); ++i) {
    if (dynamic_cast<TKRCalcDialog*>(Plugin->Components(i))) ++open;
  }
  EXPECT_EQ(2, open);
  TKRCalcDialog* dialog = OpenDialog();
  dialog->SetFocus();
  dialog->Expression()->SetFocus();
  Run();
  Backend->TypeText("7*6");
  Advance();
  EXPECT_TEXT_EQ("42", dialog->Result()->Text().Text());
  Press(plat::VK_ESCAPE, false, false);
  Advance();
  EXPECT_TEXT_EQ("", edit->Text().Text());
}

}  // namespace calculator_test
}  // namespace kr
