// The formula over one checked value (TXValueFormula) and the limit functional that refuses an
// attribute value for which such a formula is false (TInLimit_TextFormula).
//
// In the formula an operand named "x", "?", "self", "value" or "val" (any case) is the checked
// value; every other operand is a constant read by the checked value's class from its text, so
// over a number attribute "x > 5 and x < 10" compares numbers and over a text attribute a
// constant in double quotes keeps its quotes.
#pragma once

#include "functionals/formulas/atom_value_formula.h"
#include "functionals/core/func_kinds.h"

namespace kr {

class TXFormulaItem : public TAtomValueItem {
 public:
  KR_CLASS(TXFormulaItem, TAtomValueItem)

  bool Variable = false;  // the operand stands for the checked value
};

class TXValueFormula : public TAtomValueFormula {
 public:
  // The value being checked; not owned. Set it before SetText.
  TAtomValue* CurrentValue = nullptr;

  TClass ItemClass() const override { return &TXFormulaItem::ClassInfo(); }
  // Operands get their value class and value; a constant the class cannot read raises its
  // error. The word in front of a prefix operator is not read (evaluation ignores it).
  void PrepareItem(TCustomFormulaItem& item) override;
};

class TInLimit_TextFormula : public TLimitIncomingFunc {
 public:
  KR_CLASS(TInLimit_TextFormula, TLimitIncomingFunc)

  void FillDecl(TInFuncDecl& decl) const override;
  // Input 1, the formula, is the string type.
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  // Passes for an empty formula, an absent or unset value and an empty or default date;
  // otherwise the formula over the new value must give true logic.
  bool CheckValue(TLimitValParams& params) override;
  bool CheckCondition(TLimitCondParams& params) override { return true; }
};

}  // namespace kr
