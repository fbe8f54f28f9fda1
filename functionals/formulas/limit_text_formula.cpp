/*
 * Checks a new attribute value against a formula given as text. CheckValue fetches the formula and
 * the value, hands the value to a TXValueFormula and sets the text; parsing then calls PrepareItem
 * for each item, which fills the operands with a copy of the value or with constants. That is why
 * CurrentValue has to be set before SetText. Evaluating the tree gives a logic value, and false
 * becomes the error text and a refusal.
 */
#include "functionals/formulas/limit_text_formula.h"

#include "data/values/atom_dates.h"
#include "data/engine/modifications.h"
#include "data/values/value_tree.h"
#include "foundation/text/string_tools.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/declaration.h"
#include "platform/codepage.h"
#include "platform/format.h"

namespace kr {

namespace {

bool NamesCheckedValue(std::string_view text) {
  const std::string name = plat::AnsiLowerCase(TrimBlanks(text));
  // A quoted "x" still carries its quotes here, so it matches none of these names and stays a
  // constant.
  return name == "x" || name == "?" || name == "self" || name == "value" || name == "val";
}

bool IsDateLike(const TAtomValue* value) {
  return dynamic_cast<const TAtomDate*>(value) || dynamic_cast<const TAtomTime*>(value) ||
         dynamic_cast<const TAtomEvent*>(value);
}

}  // namespace

void TXValueFormula::PrepareItem(TCustomFormulaItem& base) {
  if (base.IsOperation()) return;
  auto& item = static_cast<TXFormulaItem&>(base);
  // Constants get the checked value's class as well, since their text is read by that class.
  item.ValueClass = CurrentValue ? &CurrentValue->ClassType() : nullptr;
  item.Variable = NamesCheckedValue(item.Text);
  const TCustomFormulaItem* parent = item.Parent;
  // This is the word in front of a prefix operator, empty in "not x"; leaving here keeps its text
  // from being read as a constant.
  if (parent && parent->First() == &item && parent->Operator && !parent->Operator->Binary) {
    item.SetValue(nullptr);
    return;
  }
  if (item.Variable) {
    // The item frees the value it holds, while CurrentValue is not owned, so the item needs its
    // own copy.
    item.SetValue(TAtomValue::Copy(CurrentValue));
  } else if (item.ValueClass) {
    std::unique_ptr<TAtomValue> value = TAtomValue::Create(item.ValueClass);
    value->SetText(item.Text);
    item.SetValue(std::move(value));
  } else {
    item.SetValue(nullptr);
  }
}

void TInLimit_TextFormula::FillDecl(TInFuncDecl& decl) const {
  TLimitIncomingFunc::FillDecl(decl);
  decl.Caption = "Текстовая формула";
  decl.ShortCaption = "Формула";
  decl.IconKey = "";
  decl.Hint = "Проверка соответствия значения текстовой формуле";
  decl.FixedType = 2;
  decl.Shapes = 168;
  // Dropping the parameters left by the base call makes the formula number 1, the input CheckValue
  // asks for.
  decl.Params->Clear();
  AddParam(*decl.Params, "Формула", "Текстовое представление Формулы", false, false)
      ->ReverseAllowed = 0;
}

TType* TInLimit_TextFormula::GetParamType(int n, const TFuncPnt& point) const {
  TDeclaration* decl = point.Declaration();
  return decl ? decl->TypeByIDT(10) : nullptr;
}

bool TInLimit_TextFormula::CheckValue(TLimitValParams& params) {
  const std::unique_ptr<TCustomVal> input = GetParamValueForLimit(params, 1);
  const std::string formulaText = input ? TCustomVal::GetText(input.get()) : "";
  if (TrimBlanks(formulaText).empty()) return true;
  TCustomVal* value = params.Point.GetModifier().CurrentValue();
  if (TCustomVal::IsEmpty(value)) return true;
  TAtomValue* atom = AtomOf(value);
  if (IsDateLike(atom) && TAtomValue::IsEmptyOrDefault(atom)) return true;

  TXValueFormula formula;
  formula.CurrentValue = atom;
  formula.SetText(TrimBlanks(formulaText));
  const auto* result = dynamic_cast<const TAtomLogic*>(formula.GetResult());
  // A formula such as "x + 1" gives no logic value; that is an error in the formula, not a refusal
  // of the value.
  if (!result) RaiseInvalidCast();
  if (result->GetValue()) return true;
  params.ErrorText = plat::Format(
      "Новое значение атрибута: %s, равное: %s не соответствует ограничению: %s",
      {params.Point.Attr.Name, TCustomVal::GetText(value), formulaText});
  return false;
}

}  // namespace kr
