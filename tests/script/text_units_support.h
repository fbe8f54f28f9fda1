// A root holding the text units (STR, MATH, STRPARSER, XML, REGEXP) and LIST as parents of the
// running context, and the way their tests show a script's result.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "script/script_root.h"
#include "script_eval_support.h"
#include "support/text_print.h"

namespace kr::test {

struct TScriptCase {
  const char* Text;
  std::string Result;  // "fails": the script's internal error
};

class TextUnitsTest : public ::testing::Test {
 protected:
  TextUnitsTest() {
    RegisterScriptUnits();
    Root = CreateAttrScriptRoot();
    TFuncUnitMan* manager = GetUnitManager(Root.get());
    for (const char* name : {"XML", "REGEXP"})  // units the attribute root does not hold
      if (std::unique_ptr<TFuncUnitCustom> unit = CreateRegisteredFuncUnit(name))
        manager->AddUnit(std::move(unit));
    for (const char* name : {"STR", "LIST", "MATH", "STRPARSER", "XML", "REGEXP"})
      if (TFuncUnitCustom* unit = manager->FindUnit(name)) Root->AddParent(unit->GetContext());
    Run = TContext::CreateChild(Root.get());
  }

  // Runs the text in a fresh child of the root: the result's info text with the atom class
  // prefixes cut, "error: message" for a script error, "parse error: message" when it does not
  // parse. Vars are set before the run.
  std::string Eval(std::string_view text) {
    Run = TContext::CreateChild(Root.get());
    for (const auto& [name, value] : Vars) SetScriptVar(Run.get(), name, NewStringValue(value), false);
    return EvalScriptInfo(Run.get(), text, false);
  }

  // The result of a call that fails with an error that is not the script's own.
  static std::string InternalError() { return std::string("error: ") + kScriptInternalError; }

  // Each text runs to its result.
  void Check(std::initializer_list<TScriptCase> cases) {
    for (const TScriptCase& c : cases) {
      SCOPED_TRACE(c.Text);
      EXPECT_TEXT_EQ(c.Result == "fails" ? InternalError() : c.Result, Eval(c.Text));
    }
  }

  std::vector<std::pair<std::string, std::string>> Vars;
  std::unique_ptr<TContext> Root;
  std::unique_ptr<TContext> Run;
};

}  // namespace kr::test
