// Formulas over the data of a data source and the list filter made of them.
//
// Operands (text form): %{path} or %{path|n} the value of the attribute reached by the parseable
// path in the context class, n the id of an outgoing functional applied to it; ${name} a variable
// of the variable list (letter case ignored); "text" a string; any other word a literal read by
// AtomFromText; a bracketed expression. Inside braces "{", "}", "|" and "\" are written as "\"
// and two lowercase hex digits; the parser turns every such sequence back, in braces and in
// quoted strings.
//
// Record form (a packed cell tree; an empty formula has none). The node of an item:
//   child 1  keyed record: "AType" INT (0 operand, 1 operation), "InBrackets" BOOL,
//            "Operation" STR (operations), "Addr" value cell (operands with an address),
//            "OutFunc" INT (with "Addr", when not 0), "Value" packed atom cell (other operands
//            with a value)
//   child 2  node: child 1 the left item's node, child 2 the right item's node (each when present)
// Records are read without recursion and nest at most kMaxRecordDepth deep.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/cells/cell.h"
#include "functionals/formulas/atom_value_formula.h"
#include "metadata/addr/om_addr.h"

namespace kr {

class TObjMaker;
class TSCVarList;

class TDataFormulaItem : public TAtomValueItem {
 public:
  KR_CLASS(TDataFormulaItem, TAtomValueItem)

  TOMAddr* Addr() const { return FAddr.get(); }
  void SetAddr(std::unique_ptr<TOMAddr> address) { FAddr = std::move(address); }
  // Sets the flag of this item and of every item below it.
  void SetActive(bool value);

  std::int32_t FuncID = 0;  // outgoing functional applied to the attribute value; 0 none
  bool Active = true;
  // The operand reads the order attribute: the list's current key stands for it.
  bool IndexKey = false;

 private:
  std::unique_ptr<TOMAddr> FAddr;
};

class TDataValueFormula : public TAtomValueFormula {
 public:
  static constexpr int kMaxRecordDepth = 256;

  TDataValueFormula();
  ~TDataValueFormula() override;

  // Taken over; attribute paths resolve in it.
  void SetContextClass(std::unique_ptr<TOMTypeAddr> classAddr);
  const TOMTypeAddr* ContextClass() const { return FContextClass.get(); }
  // Not owned; variable operands are looked up in it.
  void SetVarList(TSCVarList* vars) { FVars = vars; }
  TSCVarList* VarList() const { return FVars; }

  TClass ItemClass() const override { return &TDataFormulaItem::ClassInfo(); }
  std::string ItemText(const TCustomFormulaItem& item) const override;
  std::string ReadWord(TKRParser& parser, const std::vector<std::string>& terminators) override;
  void PrepareItem(TCustomFormulaItem& item) override;

  // Nil for a formula without items.
  PCellTree WriteToRecord() const;
  // Rebuilds the tree (nil: no items) and prepares it; a damaged record leaves no items, an
  // error of preparing leaves the tree as read.
  void ReadFromRecord(PConstCell cell);

  virtual void WriteItem(const TDataFormulaItem& item, TObjMaker& record) const;
  virtual void ReadItem(TDataFormulaItem& item, TObjMaker& record) const;

  // The operand text of an address: "%{path}" / "%{path|n}" for an attribute, "${name}" for a
  // variable, "" for an invalid address; "Неверный адрес" for another kind.
  static std::string FormatFormulaAddr(const TOMAddr* address, std::int32_t funcID);

 private:
  void BuildFromRecord(PConstCell cell);

  std::unique_ptr<TOMTypeAddr> FContextClass;
  TSCVarList* FVars = nullptr;
};

class TDSFilter : public TDataValueFormula {
 public:
  // Gives the value of an operand's attribute for the object being tested (caller owns).
  using TValueReader = std::function<std::unique_ptr<TAtomValue>(TDataFormulaItem&)>;

  TValueReader ValueReader;

  bool Valid() const { return FValid; }
  // The formula's Prepare, then the result must be logic ("Результат фильтра не логика").
  void Prepare() override;
  void EvalOperation(TCustomFormulaItem& item) override;
  // True for no items or an unprepared filter; false when evaluating raises or gives no logic.
  bool IsTrue();
  // Re-targets every attribute address on the context class; true when one was replaced.
  bool RebaseAddrs();

 private:
  bool FValid = false;
};

}  // namespace kr
