/*
 * Turns a formula text into a tree of items and walks that tree. SetText parses, with
 * ReadExpression and ReadOperand calling each other for every parenthesis, and then prepares the
 * items; evaluation is a separate, later walk. Operators come from the table filled by
 * AddOperator, which must be complete before a text is set. Each item owns its operands, and its
 * Parent pointer is kept in step by SetLeft, SetRight and TakeSecond.
 */
#include "functionals/formulas/text_formula.h"

#include <utility>

#include "foundation/text/parser.h"
#include "foundation/text/string_tools.h"

namespace kr {

EFormulaParse::~EFormulaParse() = default;

// --- items ----------------------------------------------------------------------------------

TCustomFormulaItem::~TCustomFormulaItem() {
  // Operands are detached before they are freed, so no destructor runs another.
  std::vector<std::unique_ptr<TCustomFormulaItem>> pending;
  if (FFirst) pending.push_back(std::move(FFirst));
  if (FSecond) pending.push_back(std::move(FSecond));
  // A chain like a + b + c nests each operation inside the next one's first operand, so freeing by
  // recursion would go as deep as the chain is long. Here each item is already without operands
  // when it is freed.
  while (!pending.empty()) {
    std::unique_ptr<TCustomFormulaItem> item = std::move(pending.back());
    pending.pop_back();
    if (item->FFirst) pending.push_back(std::move(item->FFirst));
    if (item->FSecond) pending.push_back(std::move(item->FSecond));
  }
}

void TCustomFormulaItem::SetLeft(std::unique_ptr<TCustomFormulaItem> item) {
  // Done before the move, which leaves item empty. An operand held until now is freed.
  if (item) item->Parent = this;
  FFirst = std::move(item);
}

void TCustomFormulaItem::SetRight(std::unique_ptr<TCustomFormulaItem> item) {
  if (item) item->Parent = this;
  FSecond = std::move(item);
}

std::unique_ptr<TCustomFormulaItem> TCustomFormulaItem::TakeSecond() {
  // The detached operand belongs to the caller, and this item has no second operand until SetRight
  // gives it one.
  if (FSecond) FSecond->Parent = nullptr;
  return std::move(FSecond);
}

// --- formula --------------------------------------------------------------------------------

TCustomFormula::~TCustomFormula() = default;

void TCustomFormula::SetRoot(std::unique_ptr<TCustomFormulaItem> root) {
  if (root) root->Parent = nullptr;
  FRoot = std::move(root);
}

void TCustomFormula::Prepare() {
  ForEachPostOrder([this](TCustomFormulaItem& item) { PrepareItem(item); });
}

void TCustomFormula::Evaluate() {
  // Operands are visited before their operation, so in 2 + 3 * 4 the 12 is stored before the
  // addition reads it and makes 14.
  ForEachPostOrder([this](TCustomFormulaItem& item) { EvalOperation(item); });
}

// --- text formula ---------------------------------------------------------------------------

void TTextFormula::SetText(std::string_view text) {
  // The same text returns before Prepare, so the operands keep the values from the last
  // preparation even if what they stand for has changed since.
  if (text == FText) return;
  std::string previous = std::move(FText);
  FText = std::string(text);
  try {
    Parse();
    Prepare();
  } catch (...) {
    // Parse has already dropped the old tree, so it is rebuilt from the old text before the
    // original error goes on to the caller.
    FText = std::move(previous);
    Parse();
    Prepare();
    throw;
  }
}

void TTextFormula::AddOperator(std::string_view text, bool binary, std::int32_t level,
                               std::int32_t code) {
  // Items keep the plain address of their operator. Each entry is allocated separately, so that
  // address survives the growth of the table.
  auto entry = std::make_unique<TFormulaOperator>();
  entry->Text = std::string(text.substr(0, TFormulaOperator::kMaxText));
  entry->Binary = binary;
  entry->Level = level;
  entry->Code = code;
  FOperators.push_back(std::move(entry));
}

const TFormulaOperator* TTextFormula::FindOperator(std::string_view text) const {
  for (const auto& entry : FOperators)
    if (entry->Text == text) return entry.get();
  return nullptr;
}

std::string TTextFormula::ItemsText() const {
  if (!Root()) return "";
  // Post-order over the tree, each item's text replacing its operands' texts on a stack.
  std::vector<std::string> texts;
  std::vector<std::pair<const TCustomFormulaItem*, bool>> stack{{Root(), false}};
  while (!stack.empty()) {
    auto& [item, expanded] = stack.back();
    if (!expanded) {
      // Marked, and the item copied, before anything is pushed: emplace_back may reallocate the
      // stack and leave both references dangling.
      expanded = true;
      const TCustomFormulaItem* self = item;
      if (self->IsOperation()) {
        // The second operand is pushed first so that the first one is on top and gets its text
        // first; the texts are therefore taken back in the order second, first.
        if (self->Second()) stack.emplace_back(self->Second(), false);
        if (self->First()) stack.emplace_back(self->First(), false);
      }
      continue;
    }
    const TCustomFormulaItem* self = item;
    stack.pop_back();
    std::string text;
    if (!self->IsOperation()) {
      text = ItemText(*self);
    } else {
      std::string second, first;
      if (self->Second()) {
        second = std::move(texts.back());
        texts.pop_back();
      }
      if (self->First()) {
        first = std::move(texts.back());
        texts.pop_back();
      }
      const std::string& op = self->Operator ? self->Operator->Text : std::string();
      // Appended in place: a long chain grows its first operand's text once per operator.
      if (self->Operator && !self->Operator->Binary) {
        // The word in front of a prefix operator is left out, so "not a" comes back as "not a".
        text = op;
      } else {
        text = std::move(first);
        text.append(" ").append(op);
      }
      text.append(" ").append(second);
    }
    // Parentheses come only from the flag set while reading, so the text shows them where they
    // were written.
    if (self->Parenthesized) text = "(" + text + ")";
    texts.push_back(std::move(text));
  }
  return texts.empty() ? std::string() : std::move(texts.back());
}

std::string TTextFormula::ReadWord(TKRParser& parser, const std::vector<std::string>& terminators) {
  return std::string(TrimBlanks(parser.ReadUntil(terminators)));
}

std::unique_ptr<TCustomFormulaItem> TTextFormula::NewItem() const {
  return ItemClass()->CreateAs<TCustomFormulaItem>();
}

void TTextFormula::Parse() {
  SetRoot(nullptr);
  // Rebuilt at each parse, so operators added since the last one also end a word.
  FTerminators.assign(1, ")");
  for (const auto& entry : FOperators)
    if (!entry->Text.empty()) FTerminators.push_back(entry->Text);
  TKRParser parser;
  parser.SetText(FText);
  // An empty text has no tree.
  parser.SkipSpaces();
  if (parser.AtEnd()) return;
  try {
    std::unique_ptr<TCustomFormulaItem> root = ReadExpression(parser, 0);
    parser.SkipSpaces();
    // ReadExpression stops at whatever is not an operator, so "a + b)" leaves its ")" here. The
    // root is set only after this test, and a failed parse leaves no tree.
    if (!parser.AtEnd()) throw EFormulaParse("В хвосте белиберда!", 0);
    SetRoot(std::move(root));
  } catch (const plat::Exception& e) {
    // The position is known only here, which is why the errors raised while reading carry 0.
    throw EFormulaParse(e.Message, parser.Position() - 1);
  } catch (const std::exception& e) {
    throw EFormulaParse(e.what(), parser.Position() - 1);
  }
}

const TFormulaOperator* TTextFormula::ReadOperator(TKRParser& parser) const {
  // Table order decides: an operator that begins with another one's text has to be added before
  // it.
  for (const auto& entry : FOperators)
    if (!entry->Text.empty() && parser.Accept(entry->Text, true)) return entry.get();
  return nullptr;
}

std::unique_ptr<TCustomFormulaItem> TTextFormula::ReadExpression(TKRParser& parser, int depth) {
  std::unique_ptr<TCustomFormulaItem> root = ReadOperand(parser, depth);
  TCustomFormulaItem* last = root.get();  // the operation read last (at first the operand)
  for (;;) {
    parser.SkipSpaces();
    const TFormulaOperator* op = ReadOperator(parser);
    if (!op) return root;
    std::unique_ptr<TCustomFormulaItem> item = NewItem();
    item->Kind = fikOperation;
    item->Operator = op;
    // Taken before item is moved into the tree; the move changes the owner, not the address.
    TCustomFormulaItem* added = item.get();
    // In 1 + 2 * 3 the "*" (level 5) follows "+" (level 4), so it takes the 2 away from "+" and
    // becomes its second operand, giving 1 + 6 = 7. A parenthesized group is never opened this
    // way: (1 + 2) * 3 stays 9.
    if (last->IsOperation() && !last->Parenthesized && last->Operator &&
        last->Operator->Level < op->Level) {
      item->SetLeft(last->TakeSecond());
      last->SetRight(std::move(item));
    } else {
      // At an equal level the tree read so far becomes the first operand, so 10 - 4 - 3 is (10 -
      // 4) - 3 = 3.
      item->SetLeft(std::move(root));
      root = std::move(item);
    }
    last = added;
    // In "a and not b" the operand read after "and" is an empty word; "not" then takes it as its
    // first operand, and b becomes its second.
    added->SetRight(ReadOperand(parser, depth));
  }
}

std::unique_ptr<TCustomFormulaItem> TTextFormula::ReadOperand(TKRParser& parser, int depth) {
  parser.SkipSpaces();
  if (parser.Accept("(", true)) {
    // Each open parenthesis costs one more round of recursion, so the limit bounds the stack;
    // exactly kMaxNesting nested groups are still accepted.
    if (depth >= kMaxNesting)
      throw EFormulaParse("Превышен максимальный уровень вложенности скобок", 0);
    std::unique_ptr<TCustomFormulaItem> group = ReadExpression(parser, depth + 1);
    parser.SkipSpaces();
    if (!parser.Accept(")", true)) throw EFormulaParse("Ожидается \")\"", 0);
    // Set once the group is complete, so that the caller's loop treats it as a closed operand.
    group->Parenthesized = true;
    return group;
  }
  std::string text;
  // Only the next double quote ends such a text, so operators and parentheses inside it are plain
  // characters.
  if (parser.Accept("\"", true)) {
    // A text in double quotes keeps its quotes; one left open is an error.
    if (!parser.AtEnd()) text = parser.ReadUntil({"\""});
    if (!parser.Accept("\"", true)) throw EFormulaParse("Ожидается '\"'", 0);
    text = "\"" + text + "\"";
  } else {
    text = ReadWord(parser, FTerminators);
  }
  std::unique_ptr<TCustomFormulaItem> item = NewItem();
  item->Kind = fikOperand;
  item->Text = std::move(text);
  return item;
}

}  // namespace kr
