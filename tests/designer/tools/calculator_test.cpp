// The calculator: its formula's precedence and grouping, the percent operators, the errors that
// leave no result and both decimal separators; and over a real local session on the headless
// back end, Ctrl+Alt+C, the live result and "Вставить (Ctrl+Enter)" pasting into the control
// that had the focus.
#include "designer/tools/calculator.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/base/utils.h"
#include "platform/gui/input.h"
#include "support/text_print.h"
#include "tools_client_fixture.h"
#include "ui/actions/kr_action.h"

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

class CalculatorTest : public test::ToolsClientTest {
 protected:
  void SetUp() override {
    ToolsClientTest::SetUp();
    if (HasFatalFailure()) return;
    Calc = Plugin<TCalcPlugin>();
    ASSERT_NE(nullptr, Calc);
  }
  TKRCalcDialog* OpenDialog() const {
    for (int i = Calc->ComponentCount() - 1; i >= 0; --i) {
      if (auto* dialog = dynamic_cast<TKRCalcDialog*>(Calc->Components(i))) return dialog;
    }
    return nullptr;
  }
  TKREdit* ShowTarget() {
    TKREdit* edit = nullptr;
    ShowWindow("Окно", &edit);
    return edit;
  }

  TCalcPlugin* Calc = nullptr;
};

TEST_F(CalculatorTest, CtrlAltCOpensTheCalculatorAndCtrlEnterPastesTheResultIntoTheFocusedEdit) {
  TKRAction* action = Calc->Action();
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
  TKREdit* edit = ShowTarget();
  Calc->Action()->Execute();
  Calc->Action()->Execute();
  Run();
  int open = 0;
  for (int i = 0; i < Calc->ComponentCount(); ++i) {
    if (dynamic_cast<TKRCalcDialog*>(Calc->Components(i))) ++open;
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

// Opened while a card runs modally, the calculator takes the keyboard at once: its expression
// has the focus and typed keys reach it without a click.
TEST_F(CalculatorTest, ACalculatorOpenedOverAModalCardTakesTheKeyboard) {
  TKREdit* edit = nullptr;
  TKRForm* card = ShowWindow("Карточка", &edit);
  ASSERT_EQ(edit, plat::Application().Input().Focus());
  TKRCalcDialog* dialog = nullptr;
  plat::TObject* focused = nullptr;
  std::string result;
  std::function<void()> inside = [&] {
    Press('C', true, true);
    dialog = OpenDialog();
    focused = plat::Application().Input().Focus();
    Backend->TypeText("6*7");
    Advance();
    if (dialog) result = dialog->Result()->Text().Text();
    card->SetModalResult(mrCancel);
  };
  App->PostCall([](void* step) { (*static_cast<std::function<void()>*>(step))(); }, &inside);
  card->ShowModal();
  ASSERT_NE(nullptr, dialog);
  EXPECT_EQ(dialog->Expression(), focused);
  EXPECT_TEXT_EQ("42", result);
  EXPECT_TEXT_EQ("", edit->Text().Text());
}

}  // namespace calculator_test
}  // namespace kr
