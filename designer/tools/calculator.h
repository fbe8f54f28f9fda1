// The calculator any user opens with Ctrl+Alt+C: an expression, its live result, and
// "Вставить (Ctrl+Enter)", which puts the result on the clipboard and pastes it into the control
// that had the focus once the calculator has closed.
//
// The expression is a text formula with an operator table of its own, evaluated in double
// precision: + - (level 0), * / (level 1), ^ % +% -% (level 2); "+%" and "-%" come first in the
// table so that they win over "+" and "-". Operands are numbers with the locale's decimal comma.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "functionals/formulas/text_formula.h"
#include "platform/numconv.h"
#include "runtime/session/client_plugins.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TKRAction;
class TKREdit;

// Operation codes of the calculator's table.
inline constexpr std::int32_t fcAdd = 1;
inline constexpr std::int32_t fcSubtract = 2;
inline constexpr std::int32_t fcMultiply = 3;
inline constexpr std::int32_t fcDivide = 4;
inline constexpr std::int32_t fcPower = 5;
inline constexpr std::int32_t fcPercent = 6;
inline constexpr std::int32_t fcAddPercent = 7;
inline constexpr std::int32_t fcSubtractPercent = 8;

class TFloatItem : public TCustomFormulaItem {
 public:
  KR_CLASS(TFloatItem, TCustomFormulaItem)
  double Value = 0;
};

class TFloatFormula : public TTextFormula {
 public:
  TFloatFormula();

  // The decimal separator of operands and of the result text.
  char DecimalSeparator = plat::kDecimalSeparator;

  TClass ItemClass() const override;
  // An operand's number, or an operation over its operands' values; a text that is no number,
  // a division by zero, a power of a base not above zero and an overflow raise.
  void EvalOperation(TCustomFormulaItem& item) override;
  // Evaluates the parsed text; the root's value (0 without a root).
  double Calculate();
  // The result of an expression as the calculator shows it ("%g", 15 digits); empty when the
  // text does not parse or evaluate. A text that does not parse keeps the previous one.
  std::string ResultText(std::string_view expression);
};

inline constexpr const char* kCalcCaption = "Калькулятор";
inline constexpr const char* kCalcOperations = "() +  -  *  /  ^  %  +%  -%";

class TKRCalcDialog : public TKRPropDialog {
 public:
  explicit TKRCalcDialog(plat::TComponent* owner = nullptr);
  ~TKRCalcDialog() override;

  TKREdit* Expression() const { return FExpression; }
  TKREdit* Result() const { return FResult; }
  TFloatFormula& Formula() { return FFormula; }

  // The result to the clipboard; the paste keys follow once the dialog has closed.
  void ApplyValues() override;

 private:
  void ExpressionChanged();

  TKREdit* FExpression = nullptr;
  TKREdit* FResult = nullptr;
  TFloatFormula FFormula;
};

// Queues Ctrl+V, pressed and released, as the window layer's input: the focused control pastes.
void QueuePasteKeys();

class TCalcPlugin : public TCoreClientPlugin {
 public:
  KR_CLASS(TCalcPlugin, TCoreClientPlugin)
  explicit TCalcPlugin(plat::TComponent* owner = nullptr);
  ~TCalcPlugin() override;

  // The action (Ctrl+Alt+C) on the main working panel (client applications only).
  void AfterConstruction() override;
  // The action on the session's main tool bar.
  void SessionOpened() override;

  TKRAction* Action() const { return FAction; }
  // A new calculator owned by the plug-in, shown without waiting next to the action's control.
  TKRCalcDialog* OpenCalculator();

 private:
  TKRAction* FAction = nullptr;  // owned by the plug-in as a component
};

// The calculator's plug-in in the client plug-in class list.
void RegisterCalculatorClasses();

}  // namespace kr
