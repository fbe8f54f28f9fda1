// A formula text set on X formulas over a number, a text and a date value, then its result class
// and its result: each gives a result or one of the engine's errors (a parse error, an evaluation
// or comparison error, a division by zero), never a crash; a text that fails leaves the previous
// one in force. The same text as a calculator expression, with the decimal comma and with a
// point: a result text or none, never a crash; a text that does not parse keeps the previous one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "data/values/atom_dates.h"
#include "data/values/atom_values.h"
#include "designer/tools/calculator.h"
#include "functionals/formulas/limit_text_formula.h"
#include "platform/exception.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kr;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const std::unique_ptr<TAtomValue> number = TAtomFloat::CreateNum(7);
  static const std::unique_ptr<TAtomValue> line = TAtomString::CreateStr("abc");
  static const std::unique_ptr<TAtomValue> date = [] {
    std::unique_ptr<TAtomValue> value = TAtomValue::Create(&TAtomDate::ClassInfo());
    value->SetText("15.03.2007");
    return value;
  }();
  for (TAtomValue* checked : {number.get(), line.get(), date.get()}) {
    TXValueFormula formula;
    formula.CurrentValue = checked;
    try {
      formula.SetText(text);
    } catch (const plat::Exception&) {
      if (!formula.Text().empty() || formula.Root()) std::abort();
      continue;
    }
    try {
      formula.ResultClass();
    } catch (const plat::Exception&) {
    }
    try {
      formula.GetResult();
    } catch (const plat::Exception&) {
    }
    formula.ItemsText();
  }
  for (char separator : {',', '.'}) {
    static TFloatFormula calculator;
    calculator.DecimalSeparator = separator;
    const std::string before = calculator.Text();
    const std::string result = calculator.ResultText(text);
    if (calculator.Text() != text && calculator.Text() != before) std::abort();
    if (!result.empty() && calculator.Text() != text) std::abort();
  }
  return 0;
}
