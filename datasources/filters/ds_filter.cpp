/*
 * Turns filter text into a tree of operands and operations, turns it back into text, and stores it
 * as a packed cell tree. Operand text stays in an item's Text until PrepareItem resolves it to an
 * address or a value and works out the class it yields, which the filter's Prepare then needs to
 * check that the result is logic. Trees are walked with explicit stacks rather than recursion when
 * they are stored, rebuilt or switched on and off. At run time ValueReader supplies the values of
 * operands with an address, and IsTrue reduces the formula to a yes or no.
 */
#include "datasources/filters/ds_filter.h"

#include <exception>
#include <utility>
#include <vector>

#include "data/facade/om_global.h"
#include "data/values/atom_class_hook.h"
#include "data/values/atom_dates.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/cells/values.h"
#include "foundation/text/parser.h"
#include "foundation/text/string_tools.h"
#include "functionals/core/func_kinds.h"
#include "functionals/registry/func_manager.h"
#include "platform/format.h"
#include "runtime/omui/attr_path.h"
#include "runtime/omui/packed_atom.h"
#include "runtime/scenario/sc_var_list.h"
#include "storage/base/component_saver.h"

namespace kr {

namespace {

// These three characters carry the syntax of "%{path|n}", so a path or name holding one of them
// must be escaped. The backslash is absent because it is passed to EscapeCharsHex separately, as
// the escape character.
const TCharSet& DsfBraceChars() {
  static const TCharSet chars = [] {
    TCharSet set;
    set.set(static_cast<unsigned char>('{'));
    set.set(static_cast<unsigned char>('}'));
    set.set(static_cast<unsigned char>('|'));
    return set;
  }();
  return chars;
}

// Because of this escaping, ReadWord can stop at the first "}" and PrepareItem can split at the
// first "|". A path a|b becomes a\7cb, 7c being the hex code of the bar.
std::string DsfEscape(std::string_view text) { return EscapeCharsHex(text, DsfBraceChars(), '\\'); }
// A string operand's text between its quotes: a quote inside would end it early.
std::string DsfEscapeString(std::string_view text) {
  // Only the quote is listed here: braces and bars mean nothing between quotes and stay readable.
  // A quote inside the text becomes \22.
  static const TCharSet quote = [] {
    TCharSet set;
    set.set(static_cast<unsigned char>('"'));
    return set;
  }();
  return EscapeCharsHex(text, quote, '\\');
}
// One decoder serves both escaping sets, since the hex digits name the character whichever set
// caused it to be escaped.
std::string DsfUnescape(std::string_view text) { return UnescapeCharsHex(text, '\\'); }

[[noreturn]] void DsfSyntaxError() { RaiseError("Ошибка в синтаксисе"); }

// The text between the braces of "%{...}" / "${...}".
std::string_view DsfBraced(std::string_view text) {
  // The first character is not looked at here; PrepareItem has already branched on it. The
  // shortest text let through is "%{}", which gives an empty view, and "%{a|5}" of 6 characters
  // gives the 3 characters a|5. The view points into the argument and must not outlive it.
  if (text.size() < 3 || text[1] != '{' || text.back() != '}') DsfSyntaxError();
  return text.substr(2, text.size() - 3);
}

// Signs, blanks and an empty text are refused, so "%{a|}" and "%{a|-1}" end as syntax errors
// instead of reaching std::stoi.
bool DsfAllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Null stands for "class unknown" and is returned without raising when there is no type or no
// declaration is loaded.
TClass DsfClassOfType(TOMType* type) {
  TDeclaration* decl = OMGlobal().Declaration();
  if (!type || !decl) return nullptr;
  return AtomClassOfType(*decl, type->ID);
}

// The class of what the outgoing functional yields on the attribute; nil when the id names no
// outgoing functional or it gives no type.
TClass DsfFuncResultClass(TOMAttr& attr, std::int32_t funcID) {
  // Ids run from 1 to the number of outgoing declarations. The functional is created just for this
  // question: it is asked for its result type on a point made from the attribute, and both objects
  // are freed on return.
  TDeclaration* decl = OMGlobal().Declaration();
  if (!decl || funcID <= 0 || funcID > FuncManager().OutFuncDecls().Count()) return nullptr;
  std::unique_ptr<TFuncEx> created = FuncManager().CreateFunctional(fmkOutgoing, funcID);
  auto* outgoing = dynamic_cast<TOutgoingFunc*>(created.get());
  if (!outgoing) return nullptr;
  std::unique_ptr<TFuncPnt> point = attr.MakeFuncPnt(static_cast<std::uint8_t>(fmkOutgoing), 0);
  TType* type = outgoing->ResultTypeFor(*point);
  return type ? AtomClassOfType(*decl, type->IDT) : nullptr;
}

}  // namespace

// --- item ------------------------------------------------------------------------------------

void TDataFormulaItem::SetActive(bool value) {
  // The walk keeps its own stack, so a deep tree costs heap rather than call depth. Both children
  // are pushed even if the item itself is of another class and has no flag to set.
  std::vector<TCustomFormulaItem*> stack{this};
  while (!stack.empty()) {
    TCustomFormulaItem* item = stack.back();
    stack.pop_back();
    if (auto* data = dynamic_cast<TDataFormulaItem*>(item)) data->Active = value;
    if (item->First()) stack.push_back(item->First());
    if (item->Second()) stack.push_back(item->Second());
  }
}

// --- formula ---------------------------------------------------------------------------------

TDataValueFormula::TDataValueFormula() = default;
TDataValueFormula::~TDataValueFormula() = default;

// The class address is used when PrepareItem parses a path, so it has to be set before Prepare;
// setting it later does not resolve operands again.
void TDataValueFormula::SetContextClass(std::unique_ptr<TOMTypeAddr> classAddr) {
  FContextClass = std::move(classAddr);
}

// Produces text that PrepareItem can take apart again. For the path a|b and functional 7 the
// result is %{a\7cb|7}: the bar in the path is escaped, so the bare bar can only be the separator.
// Functional 0 means none and is left out.
std::string TDataValueFormula::FormatFormulaAddr(const TOMAddr* address, std::int32_t funcID) {
  if (!TOMAddr::IsValid(address)) return "";
  if (auto* attr = dynamic_cast<const TOMAttrAddr*>(address)) {
    if (attr->GetKind() == TOMAttrAddr::kKind) {
      std::string text = "%{" + DsfEscape(AttrPathText(attr));
      if (funcID != 0) text += "|" + std::to_string(funcID);
      return text + "}";
    }
  }
  if (auto* var = dynamic_cast<const TOMVarAddr*>(address)) {
    std::string name;
    if (TOMCustomVar* known = OMGlobal().VarByAddr(*var)) name = known->GetName();
    return "${" + DsfEscape(name) + "}";
  }
  // Also reached by an attribute address whose GetKind differs from TOMAttrAddr::kKind, not just
  // by other address classes.
  RaiseError("Неверный адрес");
}

// The sources are tried in order of age: Text is present only until PrepareItem has resolved the
// operand, then the address or the value speaks for it. An operand with none of them gives an
// empty text.
std::string TDataValueFormula::ItemText(const TCustomFormulaItem& base) const {
  const auto& item = static_cast<const TDataFormulaItem&>(base);
  if (!item.Text.empty()) return item.Text;
  if (item.Addr()) return FormatFormulaAddr(item.Addr(), item.FuncID);
  // Strings get their quotes back because PrepareItem would otherwise hand the word to
  // AtomFromText as a plain literal.
  if (const TAtomValue* value = item.Value()) {
    if (dynamic_cast<const TAtomString*>(value)) {
      return "\"" + DsfEscapeString(value->GetText()) + "\"";
    }
    return value->GetText();
  }
  return "";
}

std::string TDataValueFormula::ReadWord(TKRParser& parser,
                                        const std::vector<std::string>& terminators) {
  const std::string& text = parser.Text();
  // The parser counts positions from 1, std::string from 0.
  const std::size_t at = static_cast<std::size_t>(parser.Position()) - 1;
  if (at < text.size() && (text[at] == '%' || text[at] == '$')) {
    // Everything inside the braces belongs to the operand, blanks and operator signs included.
    const std::size_t open = text.find('{', at + 1);
    // The first "}" ends the operand, as one belonging to the path is written in escaped form. If
    // no "{" was found, npos is carried over and the check below raises for both cases.
    const std::size_t close = open == std::string::npos ? open : text.find('}', open + 1);
    if (close == std::string::npos) DsfSyntaxError();
    std::string word;
    word.push_back(text[at]);
    // The word is the sign followed by the text from "{" on, so anything between the sign and the
    // brace is dropped.
    word.append(text, open, close - open + 1);
    // close is a 0-based index, so close + 1 is the brace in the parser's counting and close + 2
    // the character after it. In "%{a b} = 1" the brace has index 5 and reading goes on at
    // position 7.
    parser.SetPosition(static_cast<std::int32_t>(close + 2));
    return word;
  }
  return TAtomValueFormula::ReadWord(parser, terminators);
}

// Works in two steps: Text, if there still is some, becomes an address or a value, and then the
// operand's class is determined. Items read from a record have no Text and enter at the second
// step, so the method can run again on a prepared tree. When resolving raises, Text is not
// cleared.
void TDataValueFormula::PrepareItem(TCustomFormulaItem& base) {
  auto& item = static_cast<TDataFormulaItem&>(base);
  if (!item.IsOperation() && !item.Text.empty()) {
    const std::string& text = item.Text;
    if (text[0] == '%') {
      const std::string_view inner = DsfBraced(text);
      const std::size_t bar = inner.find('|');
      // Without a bar the position is npos and substr takes the whole inner text as the path.
      std::string_view path = inner.substr(0, bar);
      std::int32_t funcID = 0;
      if (path.empty()) DsfSyntaxError();
      if (bar != std::string_view::npos) {
        const std::string_view number = inner.substr(bar + 1);
        // Nine digits give at most 999999999, which fits a 32-bit integer, so std::stoi below
        // cannot go out of range.
        if (!DsfAllDigits(number) || number.size() > 9) DsfSyntaxError();
        funcID = std::stoi(std::string(number));
      }
      const std::string pathText = DsfUnescape(path);
      std::unique_ptr<TOMAttrAddr> address;
      try {
        // A missing context class, a parser error and a null result all leave address empty and so
        // end in the same message naming the path.
        if (FContextClass) address = ParseAttrPath(pathText, *FContextClass);
      } catch (const std::exception&) {
        address.reset();
      }
      if (!address) RaiseErrorFmt("Не найден атрибут \"%s\"", {pathText});
      item.SetAddr(std::move(address));
      item.FuncID = funcID;
    } else if (text[0] == '$') {
      const std::string name = DsfUnescape(DsfBraced(text));
      TOMVarAddr* var = FVars ? FVars->FindByName(name) : nullptr;
      if (!var) RaiseErrorFmt("Не найдена переменная \"%s\"", {name});
      // The operand gets an address of its own built from VarID; nothing keeps pointing into the
      // variable list, which the formula does not own.
      item.SetAddr(std::make_unique<TOMVarAddr>(var->VarID));
    } else if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
      // The length check before this branch keeps a lone quote, which is both first and last
      // character, from counting as a string.
      item.SetValue(TAtomString::CreateStr(DsfUnescape(std::string_view(text).substr(1, text.size() - 2))));
    } else {
      item.SetValue(AtomFromText(text));
    }
    // From here on ItemText writes the operand from its address or value, and another Prepare does
    // not parse it again.
    item.Text.clear();
  }
  if (item.IsOperation()) return;
  // Reset first, so that each early return below leaves the class unknown instead of keeping one
  // from an earlier preparation.
  item.ValueClass = nullptr;
  if (auto* attr = dynamic_cast<TOMAttrAddr*>(item.Addr())) {
    if (!TOMAddr::IsValid(attr) || attr->IsText) return;
    TOMAttr* facade = OMGlobal().AttrByAddr(*attr);
    if (!facade) return;
    // Without a functional the operand yields the attribute's own type; with one, the functional
    // decides, and the result may be of another class than the attribute.
    if (item.FuncID == 0) {
      item.ValueClass = DsfClassOfType(facade->ValueType);
    } else {
      item.ValueClass = DsfFuncResultClass(*facade, item.FuncID);
    }
  } else if (auto* var = dynamic_cast<TOMVarAddr*>(item.Addr())) {
    if (TOMCustomVar* known = OMGlobal().VarByAddr(*var)) item.ValueClass = DsfClassOfType(known->GetType());
  } else if (item.Value()) {
    item.ValueClass = &item.Value()->ClassType();
  }
}

void TDataValueFormula::WriteItem(const TDataFormulaItem& item, TObjMaker& record) const {
  StoreKeyedValue(record, "AType", IntegerToCell(item.Kind));
  StoreKeyedValue(record, "InBrackets", BooleanToCell(item.Parenthesized ? -1 : 0));
  if (item.IsOperation()) {
    // The operator goes into the record as its text, and ReadItem finds it again with
    // FindOperator, so no pointer or index has to stay stable between runs.
    if (item.Operator) StoreKeyedValue(record, "Operation", StringToCell(item.Operator->Text));
    return;
  }
  if (item.Addr()) {
    // An address wins over a value: an evaluated operand may also hold the value last read for it,
    // and that is not stored.
    StoreKeyedValue(record, "Addr", ValueToCell(item.Addr()));
    if (item.FuncID != 0) StoreKeyedValue(record, "OutFunc", IntegerToCell(item.FuncID));
  } else if (item.Value()) {
    StoreKeyedValue(record, "Value", AtomValueToCell(*item.Value()));
  }
}

void TDataValueFormula::ReadItem(TDataFormulaItem& item, TObjMaker& record) const {
  PConstCell kind = FindKeyedValue(record, "AType");
  if (!kind || CellKind(kind) != kCellInt) RaiseError("Повреждена запись формулы");
  const std::int32_t atype = CellToInteger(kind);
  // The range is checked before the cast below, which would otherwise cut a number such as 256
  // down to 0 and take it for an operand.
  if (atype != fikOperand && atype != fikOperation) RaiseError("Повреждена запись формулы");
  item.Kind = static_cast<std::uint8_t>(atype);
  if (PConstCell brackets = FindKeyedValue(record, "InBrackets"))
    item.Parenthesized = CellToBoolean(brackets, false);
  if (item.IsOperation()) {
    PConstCell op = FindKeyedValue(record, "Operation");
    item.Operator = op && CellKind(op) == kCellStr ? FindOperator(CellToString(op)) : nullptr;
    return;
  }
  if (PConstCell addr = FindKeyedValue(record, "Addr")) {
    std::unique_ptr<TCustomValue> value = CellToValue(addr);
    // Only these two address classes are accepted, which is what makes the static_cast below
    // valid. The value is still owned by its pointer when the error is raised, so it is freed.
    if (!dynamic_cast<TOMAttrAddr*>(value.get()) && !dynamic_cast<TOMVarAddr*>(value.get()))
      RaiseError("Повреждена запись формулы");
    item.SetAddr(std::unique_ptr<TOMAddr>(static_cast<TOMAddr*>(value.release())));
    // Looked for only beside an address, as WriteItem stores it only there; otherwise FuncID keeps
    // its default 0.
    if (PConstCell func = FindKeyedValue(record, "OutFunc")) {
      if (CellKind(func) != kCellInt) RaiseError("Повреждена запись формулы");
      item.FuncID = CellToInteger(func);
    }
  } else if (PConstCell value = FindKeyedValue(record, "Value")) {
    item.SetValue(CellToAtomValue(value));
  }
}

// For "a + b" the root writes its keyed record and enters its links node, the left item is
// entered, written and left, then the right one, and at the end the maker stands on the root node
// again. EnterChild and LeaveChild must stay paired, or later items land in the wrong node.
PCellTree TDataValueFormula::WriteToRecord() const {
  if (!Root()) return nullptr;
  TObjMaker record(TObjMaker::CreateNew);
  // Pre-order without recursion; each entry: the item and its stage (0 new, 1 left done,
  // 2 right done). The maker stands at the item's node while it is on top.
  struct Frame {
    const TDataFormulaItem* Item;
    int Stage;
  };
  std::vector<Frame> stack{{static_cast<const TDataFormulaItem*>(Root()), 0}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    const TDataFormulaItem* item = top.Item;
    if (top.Stage == 0) {
      {
        TMakerChildScope keyed(record, 1);
        WriteItem(*item, record);
      }
      // The stage is moved on before a child is pushed: push_back may reallocate the stack and
      // leave top dangling. For that reason each push is followed directly by continue.
      top.Stage = 1;
      // Stage 3 marks an item without children. It never enters a links node, so the record gets
      // no child 2 and there is one LeaveChild less to do.
      if (!item->First() && !item->Second()) top.Stage = 3;
      else record.EnterChild(2);
      continue;
    }
    if (top.Stage == 1) {
      top.Stage = 2;
      if (item->First()) {
        record.EnterChild(1);
        stack.push_back({static_cast<const TDataFormulaItem*>(item->First()), 0});
      }
      continue;
    }
    if (top.Stage == 2) {
      top.Stage = 4;
      if (item->Second()) {
        record.EnterChild(2);
        stack.push_back({static_cast<const TDataFormulaItem*>(item->Second()), 0});
      }
      continue;
    }
    if (top.Stage == 4) record.LeaveChild();  // out of the links node
    stack.pop_back();
    // The root's node is where the maker started, so nothing is left after the last pop.
    if (!stack.empty()) record.LeaveChild();  // out of this item's node
  }
  return record.DetachTree(true);
}

// The new tree is held locally and becomes the formula's root only in the last line, so an error
// on the way frees the partial tree and leaves the formula as it was.
void TDataValueFormula::BuildFromRecord(PConstCell cell) {
  if (CellKind(cell) != kCellTree) RaiseError("Повреждена запись формулы");
  // The block is checked as a whole before the maker moves about in it.
  CheckCellTreeBlock(cell, CellSize(cell));
  TObjMaker record(TObjMaker::CreateOn, const_cast<PCell>(cell), false);
  const auto isNode = [&record](int n) {
    PConstCell child = record.CellAt(n);
    return child && CellKind(child) == kCellNode;
  };
  auto root = ItemClass()->CreateAs<TDataFormulaItem>();
  struct Frame {
    TDataFormulaItem* Item;
    int Stage;
  };
  std::vector<Frame> stack{{root.get(), 0}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    TDataFormulaItem* item = top.Item;
    if (top.Stage == 0) {
      if (!isNode(1)) RaiseError("Повреждена запись формулы");
      {
        TMakerChildScope keyed(record, 1);
        ReadItem(*item, record);
      }
      // A links node exists only for items with children, so its absence means a leaf and not
      // damage. Child 1, the keyed record, is required of each item.
      if (isNode(2)) {
        record.EnterChild(2);
        top.Stage = 1;
      } else {
        top.Stage = 3;
      }
      continue;
    }
    if (top.Stage == 1 || top.Stage == 2) {
      // Stage and child number coincide: 1 is the left item, 2 the right one. The next stage is 2
      // after the left and 4 after the right, whether or not the child was there.
      const int side = top.Stage;
      top.Stage = side == 1 ? 2 : 4;
      if (!isNode(side)) continue;
      // The stack size is the depth of the current item, the root counting as 1. An item at depth
      // 256 may exist, but a child below it is refused.
      if (stack.size() >= static_cast<std::size_t>(kMaxRecordDepth))
        RaiseError("Повреждена запись формулы");
      record.EnterChild(side);
      auto child = ItemClass()->CreateAs<TDataFormulaItem>();
      TDataFormulaItem* made = child.get();
      // The child is attached to its parent while still empty; the tree owns it from then on, and
      // the stack holds only the plain pointer.
      if (side == 1) item->SetLeft(std::move(child));
      else item->SetRight(std::move(child));
      stack.push_back({made, 0});
      continue;
    }
    if (top.Stage == 4) record.LeaveChild();
    stack.pop_back();
    if (!stack.empty()) record.LeaveChild();
  }
  SetRoot(std::move(root));
}

// Reading and preparing fail separately: an unreadable record leaves no items, while an unresolved
// attribute or variable, perhaps just missing here, keeps the tree. No error from either step
// leaves this method.
void TDataValueFormula::ReadFromRecord(PConstCell cell) {
  SetRoot(nullptr);
  if (!cell) return;
  try {
    BuildFromRecord(cell);
  } catch (const std::exception&) {
    // A record that cannot be read leaves the formula empty.
    SetRoot(nullptr);
    return;
  }
  try {
    // A virtual call: for a TDSFilter it also sets the valid flag and checks the result class.
    Prepare();
  } catch (const std::exception&) {
    // The tree stays as read; a filter stays invalid.
  }
}

// --- filter ----------------------------------------------------------------------------------

void TDSFilter::Prepare() {
  // Cleared before anything can raise, so a failed preparation cannot leave the flag of an earlier
  // success standing.
  FValid = false;
  TDataValueFormula::Prepare();
  if (!Root()) {
    FValid = true;
    return;
  }
  // The comparison is with exactly TAtomLogic; an unknown class, which is null, is refused as
  // well.
  if (ResultClass() != &TAtomLogic::ClassInfo()) RaiseError("Результат фильтра не логика");
  FValid = true;
}

void TDSFilter::EvalOperation(TCustomFormulaItem& base) {
  auto& item = static_cast<TDataFormulaItem&>(base);
  if (!item.Active) {
    // A comparison a key range has satisfied already counts as true.
    if (item.IsOperation()) {
      // The true value is made once and reused on later objects; a false or missing one left by an
      // earlier evaluation is replaced. An inactive operand is not read at all.
      auto* logic = dynamic_cast<TAtomLogic*>(item.Value());
      if (!logic || !logic->GetValue()) item.SetValue(TAtomLogic::CreateBool(true));
    }
    return;
  }
  TDataValueFormula::EvalOperation(item);
  // This applies to operands with a variable address as well as an attribute address. The value is
  // fetched again at each evaluation, since the object being tested has changed; without a reader
  // the operand has no value.
  if (!item.IsOperation() && item.Addr())
    item.SetValue(ValueReader ? ValueReader(item) : nullptr);
}

// The two kinds of failure go opposite ways: a filter that could not be prepared lets each object
// through, while an error on a single object rejects that object.
bool TDSFilter::IsTrue() {
  if (!Root() || !FValid) return true;
  TAtomValue* result = nullptr;
  try {
    result = GetResult();
  } catch (const std::exception&) {
    return false;
  }
  auto* logic = dynamic_cast<TAtomLogic*>(result);
  return logic && logic->GetValue();
}

// A null result from RebaseAttrAddr means the address stays as it is. Variable operands and
// operations are passed over, as they hold no attribute address.
bool TDSFilter::RebaseAddrs() {
  bool replaced = false;
  ForEachPostOrder([&](TCustomFormulaItem& base) {
    auto& item = static_cast<TDataFormulaItem&>(base);
    auto* attr = dynamic_cast<TOMAttrAddr*>(item.Addr());
    if (!attr || attr->GetKind() != TOMAttrAddr::kKind) return;
    std::unique_ptr<TOMAttrAddr> moved = RebaseAttrAddr(attr, ContextClass());
    if (!moved) return;
    item.SetAddr(std::move(moved));
    replaced = true;
  });
  return replaced;
}

}  // namespace kr
