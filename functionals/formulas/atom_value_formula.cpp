/*
 * Evaluates a parsed formula tree whose operands are atom values. The constructor fills the
 * operator table the parser matches against, so the table is ready before a text is set. GetResult
 * then walks the tree operands first: EvalOperation reads the values held by the operand items and
 * stores a new one in the operation's own item, until the root holds the answer. ResultClass makes
 * the same walk with classes alone. Operands need their values and classes beforehand; a subclass
 * supplies them in PrepareItem, which runs during SetText.
 */
#include "functionals/formulas/atom_value_formula.h"

#include "data/values/atom_dates.h"
#include "foundation/base/errors.h"
#include "platform/numconv.h"

namespace kr {

namespace {

[[noreturn]] void RaiseEvalError() { RaiseError("Ошибка вычисления"); }

// A nil class, which ClassOf gives for an absent value, answers false, so the kind tests built on
// this need no nil check.
bool IsClass(TClass valueClass, TClass wanted) {
  return valueClass && valueClass->InheritsFrom(wanted);
}

bool IsNumberClass(TClass c) { return IsClass(c, &TAtomFloat::ClassInfo()); }
bool IsTextClass(TClass c) { return IsClass(c, &TAtomString::ClassInfo()); }
bool IsDateLikeClass(TClass c) {
  return IsClass(c, &TAtomDate::ClassInfo()) || IsClass(c, &TAtomTime::ClassInfo()) ||
         IsClass(c, &TAtomEvent::ClassInfo());
}

TClass ClassOf(const TAtomValue* value) { return value ? &value->ClassType() : nullptr; }

// The text a value brings into a concatenation; false for a kind that brings none.
bool ConcatText(const TAtomValue* value, std::string& text) {
  const TClass c = ClassOf(value);
  if (IsNumberClass(c)) {
    text = plat::FloatToStr(static_cast<const TAtomFloat*>(value)->GetValue());
    return true;
  }
  if (IsTextClass(c) || IsDateLikeClass(c)) {
    text = value->GetText();
    return true;
  }
  return false;
}

const TAtomLogic* AsLogic(const TAtomValue* value) { return dynamic_cast<const TAtomLogic*>(value); }

}  // namespace

TAtomValueFormula::TAtomValueFormula() {
  AddOperator("or", true, 0, afcOr);
  AddOperator("and", true, 1, afcAnd);
  AddOperator("not", false, 2, afcNot);
  AddOperator("=", true, 3, afcEqual);
  // The parser takes the first entry that matches, so "<>" and "<=" have to stand before "<", and
  // ">=" before ">"; otherwise "a >= b" would stop at ">" and leave the "=" behind.
  AddOperator("<>", true, 3, afcNotEqual);
  AddOperator(">=", true, 3, afcMoreEqual);
  AddOperator(">", true, 3, afcMore);
  AddOperator("<=", true, 3, afcLessEqual);
  AddOperator("<", true, 3, afcLess);
  AddOperator("+", true, 4, afcAdd);
  AddOperator("-", true, 4, afcSub);
  AddOperator("*", true, 5, afcMul);
  AddOperator("/", true, 5, afcDiv);
}

TAtomValueFormula::~TAtomValueFormula() = default;

TTextMaskMatch& TAtomValueFormula::Matcher() {
  // Built at the first mask comparison and then reused; the mask has to be set again before each
  // match.
  if (!FMatcher) FMatcher = std::make_unique<TTextMaskMatch>();
  return *FMatcher;
}

TAtomValue* TAtomValueFormula::GetResult() {
  if (!Root()) return nullptr;
  // Each call evaluates the whole tree anew. The answer stays owned by the root item, so a later
  // evaluation or a new text can free it.
  Evaluate();
  return static_cast<TAtomValueItem*>(Root())->Value();
}

TClass TAtomValueFormula::ResultClass() {
  if (!Root()) return nullptr;
  std::vector<TClass> classes;  // the classes of the operands visited, as a stack
  ForEachPostOrder([&](TCustomFormulaItem& base) {
    auto& item = static_cast<TAtomValueItem&>(base);
    if (!item.IsOperation()) {
      classes.push_back(item.ValueClass);
      return;
    }
    TClass right = nullptr, left = nullptr;
    // The second operand's class was pushed last, so it comes off first.
    if (item.Second()) {
      right = classes.back();
      classes.pop_back();
    }
    // A prefix operator has a first operand too, the word in front of it (empty in "not a"), and
    // its class must leave the stack as well.
    if (item.First()) {
      left = classes.back();
      classes.pop_back();
    }
    TClass result = nullptr;
    switch (item.Operator ? item.Operator->Code : 0) {
      case afcAdd:
        if (IsNumberClass(left) && IsNumberClass(right))
          result = &TAtomFloat::ClassInfo();
        else if (IsTextClass(left) || IsTextClass(right))
          result = &TAtomString::ClassInfo();
        break;
      case afcSub:
      case afcMul:
      case afcDiv:
        if (IsNumberClass(left) && IsNumberClass(right)) result = &TAtomFloat::ClassInfo();
        break;
      // Comparisons and logic operators answer logic whatever the operand classes are; the
      // operands themselves are examined only in EvalOperation.
      case afcEqual:
      case afcNotEqual:
      case afcMore:
      case afcMoreEqual:
      case afcLess:
      case afcLessEqual:
      case afcNot:
      case afcAnd:
      case afcOr: result = &TAtomLogic::ClassInfo(); break;
      default: break;
    }
    if (!result) RaiseEvalError();
    classes.push_back(result);
  });
  return classes.empty() ? nullptr : classes.back();
}

void TAtomValueFormula::EvalOperation(TCustomFormulaItem& base) {
  // The walk brings operands here too; they keep the value they were prepared with.
  if (!base.IsOperation()) return;
  auto& item = static_cast<TAtomValueItem&>(base);
  const TAtomValue* l = item.First() ? static_cast<TAtomValueItem*>(item.First())->Value() : nullptr;
  const TAtomValue* r =
      item.Second() ? static_cast<TAtomValueItem*>(item.Second())->Value() : nullptr;
  const TClass lc = ClassOf(l), rc = ClassOf(r);
  const auto number = [](const TAtomValue* v) {
    return static_cast<const TAtomFloat*>(v)->GetValue();
  };
  std::unique_ptr<TAtomValue> result;
  switch (item.Operator ? item.Operator->Code : 0) {
    case afcAdd:
      // Two numbers add up, so 2 + 3 gives 5; otherwise one text operand is enough to make this a
      // concatenation.
      if (IsNumberClass(lc) && IsNumberClass(rc)) {
        result = TAtomFloat::CreateNum(number(l) + number(r));
      } else if (IsTextClass(lc) || IsTextClass(rc)) {
        std::string left, right;
        if (ConcatText(l, left) && ConcatText(r, right))
          result = TAtomString::CreateStr(left + right);
      }
      break;
    case afcSub:
    case afcMul:
    case afcDiv:
      if (IsNumberClass(lc) && IsNumberClass(rc)) {
        const long double a = number(l), b = number(r);
        const std::int32_t code = item.Operator->Code;
        // Tested explicitly because a floating-point division would give infinity or NaN instead
        // of raising.
        if (code == afcDiv && b == 0) throw plat::EZeroDivide("Division by zero");
        result = TAtomFloat::CreateNum(code == afcSub ? a - b : code == afcMul ? a * b : a / b);
      }
      break;
    // These cases read Compare's answer as 0 for less, 1 for equal and 2 for more, so outside the
    // mask branch ">=" is "not 0" and "<=" is "not 2".
    case afcEqual: result = TAtomLogic::CreateBool(TAtomValue::Compare(l, r) == 1); break;
    case afcNotEqual: result = TAtomLogic::CreateBool(TAtomValue::Compare(l, r) != 1); break;
    case afcMore: result = TAtomLogic::CreateBool(TAtomValue::Compare(l, r) == 2); break;
    case afcLess: result = TAtomLogic::CreateBool(TAtomValue::Compare(l, r) == 0); break;
    case afcMoreEqual:
    case afcLessEqual: {
      const bool more = item.Operator->Code == afcMoreEqual;
      if (IsTextClass(lc) && IsTextClass(rc)) {
        // ">=": the left text matches the mask on the right; "<=" the other way round.
        Matcher().SetMask((more ? r : l)->GetText());
        result = TAtomLogic::CreateBool(Matcher().Matches((more ? l : r)->GetText()));
      } else {
        const std::uint8_t order = TAtomValue::Compare(l, r);
        result = TAtomLogic::CreateBool(more ? order != 0 : order != 2);
      }
      break;
    }
    case afcNot:
      // Only the second operand counts; an absent or non-logic one leaves no result.
      if (const TAtomLogic* value = AsLogic(r)) result = TAtomLogic::CreateBool(!value->GetValue());
      break;
    case afcAnd:
    case afcOr:
      // Both sides were evaluated before this point, so there is no short circuit: "(a <> 0) and
      // (10 / a = 2)" still raises the division error when a is 0.
      if (AsLogic(l) && AsLogic(r)) {
        const bool a = AsLogic(l)->GetValue(), b = AsLogic(r)->GetValue();
        result = TAtomLogic::CreateBool(item.Operator->Code == afcAnd ? a && b : a || b);
      }
      break;
    default: break;
  }
  // Operands that an operation does not take leave the result empty, so all those cases end in
  // this one error.
  if (!result) RaiseEvalError();
  // Read before the move below, which leaves result empty.
  item.ValueClass = &result->ClassType();
  item.SetValue(std::move(result));
}

}  // namespace kr
