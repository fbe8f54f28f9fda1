// Text formulas: a small expression written as text, parsed into a binary tree of items.
//
// Grammar. An operand is a group in brackets, a text in double quotes (kept with its quotes) or
// a word: everything up to the first place where ")" or an operator text begins (exact, case
// counts), trimmed; it may be empty. Operators are tried in table order after the blanks. The
// grouping rule compares a new operator only with the operation read just before it: when that
// operation is not a bracketed group and its level is lower, the new operator takes its second
// operand; otherwise the new operator takes the whole tree so far. So 1 + 2 * 3 * 4 reads as
// (1 + 2 * 3) * 4. A prefix operator ("not") has the word before it, normally empty, as its
// first operand.
//
// Trees may be deep (a long chain of operators nests to the left), so the traversals and the
// freeing of items do not recurse; the nesting of brackets is bounded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/containers/class_list.h"
#include "platform/exception.h"

namespace kr {

class TKRParser;

// A formula text that does not parse; Position is the 0-based index where parsing stopped.
class EFormulaParse : public plat::Exception {
 public:
  EFormulaParse(std::string message, std::int32_t position)
      : plat::Exception(std::move(message)), Position(position) {}
  ~EFormulaParse() override;

  std::int32_t Position = 0;
};

// One entry of an operator table.
struct TFormulaOperator {
  static constexpr std::size_t kMaxText = 10;

  std::string Text;  // at most kMaxText characters
  bool Binary = true;  // false: a prefix operator
  std::int32_t Code = 0;
  std::int32_t Level = 0;  // higher binds tighter
};

inline constexpr std::uint8_t fikOperand = 0;
inline constexpr std::uint8_t fikOperation = 1;

class TCustomFormulaItem : public TObject {
 public:
  KR_ROOT_CLASS(TCustomFormulaItem)

  TCustomFormulaItem() = default;
  TCustomFormulaItem(const TCustomFormulaItem&) = delete;
  TCustomFormulaItem& operator=(const TCustomFormulaItem&) = delete;
  // Frees the subtree without recursing.
  ~TCustomFormulaItem() override;

  bool Parenthesized = false;
  std::string Text;  // an operand's text as written
  std::uint8_t Kind = fikOperand;
  const TFormulaOperator* Operator = nullptr;  // operations only
  TCustomFormulaItem* Parent = nullptr;

  TCustomFormulaItem* First() const { return FFirst.get(); }
  TCustomFormulaItem* Second() const { return FSecond.get(); }
  // Take the operand (the previous one is freed) and become its parent.
  void SetLeft(std::unique_ptr<TCustomFormulaItem> item);
  void SetRight(std::unique_ptr<TCustomFormulaItem> item);
  std::unique_ptr<TCustomFormulaItem> TakeSecond();

  bool IsOperation() const { return Kind == fikOperation; }

 private:
  std::unique_ptr<TCustomFormulaItem> FFirst;
  std::unique_ptr<TCustomFormulaItem> FSecond;
};

class TCustomFormula : public TObject {
 public:
  TCustomFormula() = default;
  TCustomFormula(const TCustomFormula&) = delete;
  TCustomFormula& operator=(const TCustomFormula&) = delete;
  ~TCustomFormula() override;

  TCustomFormulaItem* Root() const { return FRoot.get(); }
  // The previous root is freed.
  void SetRoot(std::unique_ptr<TCustomFormulaItem> root);

  virtual void PrepareItem(TCustomFormulaItem& item) {}
  virtual void EvalOperation(TCustomFormulaItem& item) = 0;
  // PrepareItem for every item in post-order.
  virtual void Prepare();
  // EvalOperation for every item in post-order.
  void Evaluate();

 protected:
  // Calls visit for every item of the tree, both operands before the item.
  template <class Visit>
  void ForEachPostOrder(Visit&& visit);

 private:
  std::unique_ptr<TCustomFormulaItem> FRoot;
};

class TTextFormula : public TCustomFormula {
 public:
  // Brackets nested deeper than this raise EFormulaParse.
  static constexpr int kMaxNesting = 1000;

  const std::string& Text() const { return FText; }
  // Parses and prepares a text other than the current one; on failure the previous text is put
  // back, parsed and prepared again, and the error raised again.
  void SetText(std::string_view text);

  // Text longer than TFormulaOperator::kMaxText is cut; an empty text never matches.
  void AddOperator(std::string_view text, bool binary, std::int32_t level, std::int32_t code);
  // The entry whose text equals the given one exactly; nil when none.
  const TFormulaOperator* FindOperator(std::string_view text) const;
  int OperatorCount() const { return static_cast<int>(FOperators.size()); }

  // The text rebuilt from the tree ("" without a root).
  std::string ItemsText() const;

  // The class of the items made by the parser.
  virtual TClass ItemClass() const = 0;
  virtual std::string ItemText(const TCustomFormulaItem& item) const { return item.Text; }
  // The word at the parser: up to the nearest terminator, trimmed of blanks.
  virtual std::string ReadWord(TKRParser& parser, const std::vector<std::string>& terminators);

 private:
  void Parse();
  std::unique_ptr<TCustomFormulaItem> ReadExpression(TKRParser& parser, int depth);
  std::unique_ptr<TCustomFormulaItem> ReadOperand(TKRParser& parser, int depth);
  const TFormulaOperator* ReadOperator(TKRParser& parser) const;
  std::unique_ptr<TCustomFormulaItem> NewItem() const;

  // unique_ptr entries: items point at them, and the table may grow.
  std::vector<std::unique_ptr<TFormulaOperator>> FOperators;
  std::vector<std::string> FTerminators;
  std::string FText;
};

template <class Visit>
void TCustomFormula::ForEachPostOrder(Visit&& visit) {
  if (!FRoot) return;
  // Each entry: the item and whether its operands were pushed already.
  std::vector<std::pair<TCustomFormulaItem*, bool>> stack{{FRoot.get(), false}};
  while (!stack.empty()) {
    auto& [item, expanded] = stack.back();
    if (expanded) {
      TCustomFormulaItem* done = item;
      stack.pop_back();
      visit(*done);
      continue;
    }
    expanded = true;
    TCustomFormulaItem* first = item->First();
    TCustomFormulaItem* second = item->Second();
    if (second) stack.emplace_back(second, false);
    if (first) stack.emplace_back(first, false);
  }
}

}  // namespace kr
