// Text formulas evaluated over atom values: the fixed operator table and the operations on texts,
// numbers, logic values and dates. Subclasses say what the operands are (ItemClass, PrepareItem).
#pragma once

#include <memory>

#include "data/values/atom_values.h"
#include "foundation/text/text_mask.h"
#include "functionals/formulas/text_formula.h"

namespace kr {

// Operation codes of the table.
enum TAtomFormulaCode : std::int32_t {
  afcAdd = 1,
  afcSub = 2,
  afcMul = 3,
  afcDiv = 4,
  afcEqual = 6,
  afcNotEqual = 7,
  afcMore = 8,
  afcMoreEqual = 9,
  afcLess = 10,
  afcLessEqual = 11,
  afcNot = 12,
  afcAnd = 13,
  afcOr = 14,
};

class TAtomValueItem : public TCustomFormulaItem {
 public:
  KR_CLASS(TAtomValueItem, TCustomFormulaItem)

  TAtomValue* Value() const { return FValue.get(); }
  // The previous value is freed.
  void SetValue(std::unique_ptr<TAtomValue> value) { FValue = std::move(value); }

  TClass ValueClass = nullptr;

 private:
  std::unique_ptr<TAtomValue> FValue;
};

class TAtomValueFormula : public TTextFormula {
 public:
  // Fills the operator table: or 0, and 1, not (prefix) 2, = <> >= > <= < 3, + - 4, * / 5.
  TAtomValueFormula();
  ~TAtomValueFormula() override;

  // Nil without a root; otherwise evaluates and answers the root's value (the item keeps it).
  TAtomValue* GetResult();
  // The class of the result, from the value classes of the operands without evaluating; nil
  // without a root. An operation that yields no class raises "Ошибка вычисления".
  TClass ResultClass();

  // An operation item's value from its operands' values; "Ошибка вычисления" for operands the
  // operation does not take, the platform's EZeroDivide for a division by zero.
  void EvalOperation(TCustomFormulaItem& item) override;

 private:
  TTextMaskMatch& Matcher();

  std::unique_ptr<TTextMaskMatch> FMatcher;
};

}  // namespace kr
