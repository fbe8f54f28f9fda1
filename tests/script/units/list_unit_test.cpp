#include "script/units/list_unit.h"

#include <gtest/gtest.h>

#include <string>

#include "data/values/atom_values.h"
#include "foundation/text/string_tools.h"
#include "script/parser/script_parser.h"
#include "script/script_root.h"
#include "script_eval_support.h"

namespace kr {
namespace {

// A root with the library's own units, LIST among its parents (as USE LIST would make it).
class ListUnitTest : public ::testing::Test {
 protected:
  ListUnitTest() {
    RegisterScriptUnits();
    Root = CreateAttrScriptRoot();
    Root->AddParent(GetUnitManager(Root.get())->FindUnit("LIST")->GetContext());
    Run = TContext::CreateChild(Root.get());
  }

  // The result's info text with the common prefixes cut, or "error: message @position".
  std::string Eval(std::string_view text) { return test::EvalScriptInfo(Run.get(), text, true); }

  std::unique_ptr<TContext> Root;
  std::unique_ptr<TContext> Run;
};

TEST_F(ListUnitTest, ResultsAndErrors) {
  struct Case {
    const char* text;
    std::string result;
  };
  // "fails": the internal error at the end of the text, where the failing call ends.
  const Case cases[] = {
      {"COUNT()", "0"},
      {"COUNT(NEW())", "0"},
      {"LIST::COUNT([1, 2, 3])", "3"},
      {"PUSH(VALUE: 5)", "<5>"},
      {"PUSH(NEW(), 5)", "<5>"},
      {"PUSH(NEW())", "<<nil>>"},
      {"PUSH([1, 2], 3)", "fails"},  // a list written in the text is constant
      {"INSERT(NEW(), 7, \"a\")", "<a>"},
      {"$l := INSERT(NEW(), 7, \"a\"); DELETE($l, 0); INSERT($l, 7, \"b\")", "fails"},
      {"$l := NEW([10, 20]); INSERT($l, 2, 30); INSERT($l, 0, 5)", "<5; 10; 20; 30>"},
      {"$l := NEW([10, 20, 30]); GET($l, 1.9)", "20"},
      {"$l := NEW([10, 20, 30]); GET($l, $h)", "10"},
      {"$l := NEW([10, 20, 30]); GET($l, 3)", "fails"},
      {"GET([10, 20], $m)", "fails"},
      {"GET([10, 20], $big)", "fails"},
      {"GET(NUM: 0)", "fails"},  // no list
      {"$v := 5; GET($v, 0)", "fails"},  // no list value
      {"$l := NEW([10, 20, 30]); GET2($l, 3)", "TValue"},
      {"GET2([10], $m)", "TValue"},
      {"GET2([10], -1)", "TValue"},
      {"$l := NEW([10, 20, 30]); GET($l, -0.5)", "10"},
      // Just below an integer, where a double would round up to it: still truncated.
      {"$l := NEW([10, 20, 30]); GET($l, 1.99999999999999999)", "20"},
      {"$l := NEW([10, 20, 30]); GET($l, -0.99999999999999999)", "10"},
      {"GET2([10], 0)", "10"},
      {"GET([1 + 2], 0)", "3"},  // the element expression is evaluated
      {"$l := NEW([1, 2, 3]); POP($l)", "3"},
      {"$l := NEW([1, 2, 3]); POP($l); $l", "<1; 2>"},
      {"$l := NEW([1, 2, 3]); POP($l); LAST($l)", "2"},
      {"$l := NEW([1, 2, 3]); POP($l); LAST($l); $l", "<1; 2>"},
      {"LAST(NEW())", "<nil>"},
      {"POP(NEW())", "fails"},
      {"POP([1, 2])", "fails"},  // constant: refused, nothing removed
      {"$l := NEW([1, 2]); EXTRACT($l, 0)", "1"},
      {"$l := NEW([1, 2]); EXTRACT($l, 0); $l", "<2>"},
      {"$l := NEW([1, 2]); EXTRACT($l, 2)", "fails"},
      {"$l := NEW([1, 2, 3]); DELETE($l, 1)", "<1; 3>"},
      {"DELETE([1, 2], 0)", "fails"},
      {"INDEXOF([1, 2, 3], $CUR = 2)", "1"},
      {"INDEXOF([1, 2, 3], $CUR = 9)", "-1"},
      {"INDEXOF(COND: TRUE)", "-1"},
      {"INDEXOF([1, 2], TRUE); $CUR", "<nil>"},  // CUR stays in the child context
      {"$s := NEW([[1], 2]); $c := NEW($s); PUSH(GET($c, 0), 5); $s", "<<1>; 2>"},
      {"$s := NEW([[1], 2]); $c := NEW($s); PUSH(GET($c, 0), 5); $c", "<<1; 5>; 2>"},
      {"$s := NEW([[1], 2]); PUSH(GET($s, 0), 5); $s", "<<1; 5>; 2>"},  // GET shares
      {"GETKEY([1, 2], 0)", "<nil>"},
      {"GETKEY([1, 2], 2)", "TValue"},
      {"VALBYKEY([1, 2], 1)", "<nil>"},
      {"VALBYKEY(KEY: 1)", "fails"},
      // A list may not come to hold itself.
      {"$l := NEW(); PUSH($l, $l)", "fails"},
      {"$a := NEW(); $b := PUSH(NEW(), $a); INSERT($a, 0, $b)", "fails"},
      {"$a := NEW(); PUSH($a, NEW([1, [2]])); COUNT($a)", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Run = TContext::CreateChild(Root.get());
    // Numbers made outside the text: they reach the functions as values, not as written atoms.
    SetScriptVar(Run.get(), "M", NewNumberValue(-1), false);
    SetScriptVar(Run.get(), "H", NewNumberValue(-0.5), false);
    SetScriptVar(Run.get(), "BIG", NewNumberValue(1e12), false);
    const std::string expected =
        c.result != "fails" ? c.result
                            : std::string("error: ") + kScriptInternalError + " @" +
                                  std::to_string(std::string_view(c.text).size() + 1);
    EXPECT_EQ(Eval(c.text), expected);
  }
}

TEST_F(ListUnitTest, RegistersEveryFunctionInOrder) {
  TContext* unit = GetUnitManager(Root.get())->FindUnit("LIST")->GetContext();
  for (const char* name : {"COUNT", "DELETE", "GET", "GET2", "INSERT", "POP", "PUSH", "EXTRACT",
                           "INDEXOF", "NEW", "LAST", "GETKEY", "VALBYKEY"}) {
    SCOPED_TRACE(name);
    TFunctionDecl* bare = FindScriptFunction(unit, name);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(FindScriptFunction(unit, std::string("LIST::") + name), bare);
  }
  EXPECT_EQ(FindScriptFunction(unit, "VALBYKEY")->GetInfoText(), "VALBYKEY(LIST, KEY)");
  TValuePhys phys;
  FindScriptFunction(unit, "NEW")->GetResultType(unit, nullptr, phys);
  EXPECT_EQ(phys.Kind, 2);
}

TEST_F(ListUnitTest, ParserChecksTheArgumentTypes) {
  TFunctionParser parser;
  EXPECT_THROW(TValueRef(parser.Parse(Run.get(), "GET([1], \"x\")")), EParse);
  EXPECT_THROW(TValueRef(parser.Parse(Run.get(), "COUNT(5)")), EParse);
}

TEST_F(ListUnitTest, BreakInAConditionTravelsOn) {
  TFunctionParser parser;
  TValueRef script(parser.Parse(Run.get(), "INDEXOF([1, 2], (BREAK))"));
  EXPECT_THROW(TValueRef(script->Evaluate(Run.get())), EScriptBreak);
}

// A chain of lists nested far deeper than any stack holds frames for.
TValueListSimple* DeepChain(int depth) {
  auto* outer = new TValueListSimple();
  TValueListSimple* inner = outer;
  for (int i = 0; i < depth; ++i) {
    auto* next = new TValueListSimple();
    inner->Add(next);
    inner = next;
  }
  inner->Add(new TValueAtom(TAtomFloat::CreateNum(1)));
  return outer;
}

TEST_F(ListUnitTest, DeepNestingIsFreedAndRefusedWhenCopied) {
  TValue::Release(DeepChain(300000));

  SetScriptVar(Run.get(), "TOP", DeepChain(20000), false);
  EXPECT_EQ(Eval("COUNT($top)"), "1");
  EXPECT_NE(Eval("$top").find("<...>"), std::string::npos);
  EXPECT_EQ(Eval("NEW($top)"), std::string("error: ") + kScriptInternalError + " @10");
  Run.reset();  // frees the chain held by the variable

  TValueRef deep(DeepChain(20000));
  try {
    TValueRef copy(deep->Clone());
    FAIL() << "copied";
  } catch (Exception& e) {
    EXPECT_EQ(e.Message, kScriptNestingError);
  }
  TValueRef shallow(DeepChain(100));
  TValueRef copy(shallow->Clone());
  EXPECT_NE(copy.Get(), shallow.Get());
}

}  // namespace
}  // namespace kr
