/*
 * Evaluates a typed arithmetic expression while it is being edited and inserts the result into
 * another control. A change in the expression field runs ResultText, which parses the text, has
 * EvalOperation store the items' values and formats the value of the root. Applying the dialog
 * copies the shown result to the clipboard and posts the paste keystrokes for later. The plug-in
 * makes its action on construction, in a client application only, and reuses it for the tool bar
 * when a session opens.
 */
#include "designer/tools/calculator.h"

#include <cmath>
#include <mutex>
#include <string>

#include "foundation/base/errors.h"
#include "foundation/base/utils.h"
#include "platform/format.h"
#include "platform/gui/application.h"
#include "platform/gui/backend.h"
#include "platform/gui/input.h"
#include "platform/gui/keys.h"
#include "runtime/base/bases.h"
#include "runtime/client/app_signals.h"
#include "runtime/client/client_application.h"
#include "runtime/client/main_form.h"
#include "runtime/session/client_session.h"
#include "ui/actions/kr_action.h"
#include "ui/controls/edit.h"
#include "ui/controls/image_panel.h"
#include "ui/controls/layout.h"
#include "ui/dialogs/layout_builder.h"

namespace kr {

namespace {

constexpr const char* kCalcImage = "calc";
constexpr const char* kCalcCategory = "Системные";

// Stops infinity and NaN from becoming an item's value: 10^200*10^200 has two finite operands, but
// the product overflows to infinity and raises here.
double Checked(double value) {
  if (!std::isfinite(value)) RaiseError("Ошибка вычисления: результат вне пределов");
  return value;
}

}  // namespace

// --- TFloatFormula -------------------------------------------------------------------------------

TFloatFormula::TFloatFormula() {
  // The last argument is the code EvalOperation switches on, so an operator added to this table
  // also needs a case there or it ends in the default error.
  AddOperator("+%", true, 2, fcAddPercent);
  AddOperator("-%", true, 2, fcSubtractPercent);
  AddOperator("+", true, 0, fcAdd);
  AddOperator("-", true, 0, fcSubtract);
  AddOperator("*", true, 1, fcMultiply);
  AddOperator("/", true, 1, fcDivide);
  AddOperator("^", true, 2, fcPower);
  AddOperator("%", true, 2, fcPercent);
}

// EvalOperation and Calculate cast items to TFloatItem without a check, which holds only while
// this names that class.
TClass TFloatFormula::ItemClass() const { return &TFloatItem::ClassInfo(); }

void TFloatFormula::EvalOperation(TCustomFormulaItem& item) {
  auto& own = static_cast<TFloatItem&>(item);
  if (!item.IsOperation()) {
    // The number as the locale writes it: the separator of the formula, and no other.
    std::string text = item.Text;
    // With '.' set here and ',' as the platform's separator, "2.5" is rewritten to "2,5" for the
    // conversion, while a typed "2,5" is emptied so that its digits are not accepted in the wrong
    // notation.
    if (DecimalSeparator != plat::kDecimalSeparator) {
      if (text.find(plat::kDecimalSeparator) != std::string::npos) text.clear();
      for (char& c : text) {
        if (c == DecimalSeparator) c = plat::kDecimalSeparator;
      }
    }
    double value = 0;
    if (!plat::TryStrToFloat(text, value)) {
      RaiseErrorFmt("\"%s\" не является числом", {item.Text});
    }
    own.Value = Checked(value);
    return;
  }
  // Operand values are only read here, so both operands must be evaluated before the operation
  // that uses them.
  const double a = static_cast<TFloatItem*>(item.First())->Value;
  const double b = static_cast<TFloatItem*>(item.Second())->Value;
  double value = 0;
  switch (item.Operator->Code) {
    case fcAdd: value = a + b; break;
    case fcSubtract: value = a - b; break;
    case fcMultiply: value = a * b; break;
    case fcDivide:
      if (b == 0) RaiseError("Деление на ноль");
      value = a / b;
      break;
    case fcPower:
      // The power is computed as exp(b * ln a), and the logarithm needs a positive base; 0^2 is
      // therefore refused as well.
      if (a <= 0) RaiseError("Ошибка вычисления: основание степени не больше нуля");
      // In extended precision, rounded once to double: 2^0,5 reads 1,4142135623731.
      value = static_cast<double>(std::exp(static_cast<long double>(b) *
                                           std::log(static_cast<long double>(a))));
      break;
    // The percentage is taken of the left operand: 200%15 gives 30, 200+%15 gives 230 and 200-%15
    // gives 170.
    case fcPercent: value = a * b / 100; break;
    case fcAddPercent: value = a + a * b / 100; break;
    case fcSubtractPercent: value = a - a * b / 100; break;
    default: RaiseError("Ошибка вычисления");
  }
  own.Value = Checked(value);
}

double TFloatFormula::Calculate() {
  if (!Root()) return 0;
  Evaluate();
  return static_cast<TFloatItem*>(Root())->Value;
}

std::string TFloatFormula::ResultText(std::string_view expression) {
  try {
    SetText(expression);
    // Tested before Calculate, which would return 0 and make a text without a root show a result
    // of 0.
    if (!Root()) return {};
    std::string text = plat::Format("%g", {Calculate()});
    if (DecimalSeparator != plat::kDecimalSeparator) {
      for (char& c : text) {
        if (c == plat::kDecimalSeparator) c = DecimalSeparator;
      }
    }
    return text;
  } catch (const std::exception&) {
    // An error such as the one for 5/0 leaves the result blank, since expressions are evaluated
    // while still being typed.
    return {};
  }
}

// --- TKRCalcDialog -------------------------------------------------------------------------------

TKRCalcDialog::TKRCalcDialog(plat::TComponent* owner) : TKRPropDialog(owner) {
  GetCaption()->SetText(kCalcCaption);
  GetIcon()->SetImageAddr(kCalcImage);
  {
    TLayoutSaver saver;
    LayoutBegin(PropClientPanel(), loVertical, -1, -1);
    FExpression = LayoutAddEdit("Выражение", ckTop);
    FResult = LayoutAddEdit("Результат", ckTop);
    LayoutPush();
    LayoutBeginNested(loHorizontal, 0, -1);
    TKRImagePanel* hint = LayoutAddLabel("Допустимые операции:", "res>help",
                                         tsVertAlignCenter | tsHorizAlignLeft);
    hint->SetHorzPolicy(spMinimum);
    plat::TSizeConstraints constraints = hint->Constraints();
    constraints.MinHeight = 24;
    hint->SetConstraints(constraints);
    TKRImagePanel* operations =
        LayoutAddLabel(kCalcOperations, "", tsVertAlignCenter | tsHorizAlignLeft);
    // The label gets a font copy of its own before it is made bold, so the font it was copied from
    // keeps its style; OwnsFont hands the copy to the text.
    operations->Text().SetFont(new plat::TFont(operations->Font()));
    operations->Text().OwnsFont = true;
    operations->Text().Font()->SetStyle({plat::fsBold});
    LayoutPop();
  }
  FExpression->OnChange = [this](TObject*) { ExpressionChanged(); };
  SetFirstFocused(FExpression);
  SetButtons(dbOk);
  ActionOk->SetCaption("Вставить (Ctrl+Enter)");
  ActionOk->SetImageAddr("down2");
  SetOptions(Options() | poSizableEdges);
  SetFormOptions(FormOptions() | foEscapeCancels);
  SetPositionMode(pmParentCenter);
  FitToPreferredSize();
}

TKRCalcDialog::~TKRCalcDialog() {
  // The edit clears its text as it goes; the dialog is no longer there to follow it.
  FExpression->OnChange = nullptr;
}

void TKRCalcDialog::ExpressionChanged() {
  FResult->Text().SetText(FFormula.ResultText(FExpression->Text().Text()));
}

void TKRCalcDialog::ApplyValues() {
  TKRPropDialog::ApplyValues();
  CopyTextToClipboard(FResult->Text().Text());
  // After the dialog has gone, so that the control that had the focus before gets the keys.
  AppSignals().PostCall([](void*) { QueuePasteKeys(); }, nullptr);
}

void QueuePasteKeys() {
  plat::TInput& input = plat::Application().Input();
  const auto key = [&input](plat::TInputEvent::TKind kind, std::uint16_t code) {
    plat::TInputEvent event;
    event.Kind = kind;
    event.Key = code;
    input.QueueEvent(event);
  };
  // Control goes down before V and up after it, so V arrives as a shortcut and Ctrl is not left
  // pressed.
  key(plat::TInputEvent::TKind::KeyDown, plat::VK_CONTROL);
  key(plat::TInputEvent::TKind::KeyDown, 'V');
  key(plat::TInputEvent::TKind::KeyUp, 'V');
  key(plat::TInputEvent::TKind::KeyUp, plat::VK_CONTROL);
}

// --- TCalcPlugin ---------------------------------------------------------------------------------

TCalcPlugin::TCalcPlugin(plat::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = kCalcCaption;
  Description = kCalcCaption;
  Category = kCalcCategory;
  ImageName = kCalcImage;
}

TCalcPlugin::~TCalcPlugin() = default;

void TCalcPlugin::AfterConstruction() {
  TCoreClientPlugin::AfterConstruction();
  TClientApplication* client = GetClientApplication();
  // FAction stays null here, which SessionOpened and OpenCalculator both test for.
  if (!client) return;
  FAction = TKRAction::Create(this, [this](TObject*) { OpenCalculator(); }, kCalcImage,
                              kCalcCaption, kCalcCaption, kCalcCategory);
  FAction->SetShortCut(plat::TextToShortCut("Ctrl+Alt+C"));
  if (client->GetMainActions()) client->AddMainPanelActions({FAction});
}

void TCalcPlugin::SessionOpened() {
  TCoreClientPlugin::SessionOpened();
  if (!FAction) return;
  TClientApplication* client = GetClientApplication();
  auto* session = client ? dynamic_cast<TClientSession*>(client->GetClientSession()) : nullptr;
  if (session && !session->IsDestroying()) TMainTBEmulator(session).AddAction(FAction);
}

TKRCalcDialog* TCalcPlugin::OpenCalculator() {
  // No search for an open calculator is made, so repeated calls give separate dialogs, each with
  // its own formula.
  auto* dialog = new TKRCalcDialog(this);
  if (plat::TWinControl* main = plat::Application().MainForm) dialog->SetParent(main);
  if (FAction) dialog->SetTarget(FAction);
  dialog->SetVisible(true);
  dialog->BringToFront();
  return dialog;
}

void RegisterCalculatorClasses() {
  static std::once_flag once;
  // Later calls do nothing, so the class is registered once however many callers there are.
  std::call_once(once, [] { RegisterPluginClasses({&TCalcPlugin::ClassInfo()}); });
}

}  // namespace kr
