// The MATH unit (decimal rounding) and the STRPARSER unit: a text scanner scripts make with MAKE
// and step through with commands that test, skip and read tokens, with blocks that can be undone.
#pragma once

#include <memory>
#include <string_view>

#include "foundation/text/parser.h"
#include "script/core/script_units.h"
#include "storage/base/atom_value_base.h"

namespace kr {

class TFuncUnitMath : public TFuncUnitCustom {
 public:
  TFuncUnitMath() : TFuncUnitCustom("MATH") {}
  void RegisterFunctions() override;
};

class TFuncUnitStrParser : public TFuncUnitCustom {
 public:
  TFuncUnitStrParser() : TFuncUnitCustom("STRPARSER") {}
  void RegisterFunctions() override;
};

// The scanner a script holds in an atom value. It is an object, not data: two values are equal
// only when they hold the same scanner, and it has no text or raw form; giving it one raises
// "Недопустимое действие".
class TStrParserAtomValue : public TAtomValue {
 public:
  KR_CLASS(TStrParserAtomValue, TAtomValue)

  TStrParserAtomValue() : FParser(std::make_unique<TKRParser>()) { MarkSet(); }

  TKRParser& Parser() const { return *FParser; }
  // The number the latest DONUMBER read.
  long double LastNumber = 0;

  bool IsEmpty() const override { return false; }
  void SetText(std::string_view text) override;
  bool IsOrderable() const override { return false; }

 protected:
  bool DoIsEqual(const TAtomValue& other) const override;
  // 1 (equal) for the same scanner, else 0.
  std::uint8_t DoCompare(const TAtomValue& other) const override;
  std::size_t DoGetDataSize() const override { return 4; }
  const void* DoGetData() const override { return nullptr; }
  void DoSetData(const void* bytes, std::size_t size) override;
  std::string DoGetText() const override { return std::string(); }

 private:
  std::unique_ptr<TKRParser> FParser;
};

}  // namespace kr
