#include "script/units/system_unit.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "data/values/atom_dates.h"
#include "data/values/atom_values.h"
#include "foundation/cells/cell.h"
#include "platform/engine_services.h"
#include "script/units/errors_unit.h"
#include "script/units/func_units.h"
#include "script/parser/script_parser.h"
#include "storage/base/vfs.h"
#include "storage/service/object_holders.h"

namespace kr {
namespace {

// A root as the engine builds it: the real SYSTEM and ERRORS units in a manager, SYSTEM as
// parent, a file store in memory. It is the global root for script-file units while it lives.
class ScriptSystemTest : public ::testing::Test {
 protected:
  ScriptSystemTest() {
    auto* manager = new TFuncUnitMan();
    RegisterSystemUnit(*manager);
    RegisterErrorsUnit(*manager);
    SetUnitManager(&Root, manager, true);
    Root.AddParent(manager->FindUnit("SYSTEM")->GetContext());
    Files = new TVFSLocal();
    Root.SetItem("filestore", std::make_unique<TSharedObj>(Files), true);
    gRoot = &Root;
    Hooks.emplace(plat::EngineServices().With(TNestedScriptHooks{nullptr, [] { return gRoot; }}));
  }
  ~ScriptSystemTest() override {
    Hooks.reset();
    gRoot = nullptr;
  }
  // The global root of the script-file units: this test's root.
  std::optional<plat::TScopedEngineServices> Hooks;

  void WriteFile(const std::string& name, std::string_view text) {
    TCellHolder cell(StringToCell(text));
    Files->WriteFile(name, cell.get());
  }

  // The result's text ("nil" for nil, lists as their info text), or "error: <message> @<pos>".
  std::string Run(std::string_view text) {
    auto start = TContext::CreateChild(&Root);
    SetScriptVar(start.get(), "D", new TValueAtom(TAtomDate::CreateDay(1000)), true);
    SetScriptVar(start.get(), "E", new TValueAtom(TAtomDate::CreateDay(990)), true);
    SetScriptVar(start.get(), "EMPTY", new TValueListSimple(), true);
    SetScriptVar(start.get(), "UNSET", new TValueAtom(std::make_unique<TAtomFloat>()), true);
    try {
      TValueRef script;
      {
        auto parse = TContext::CreateChild(start.get());
        TFunctionParser parser;
        script = TValueRef(parser.Parse(parse.get(), text));
      }
      auto run = TContext::CreateChild(start.get());
      TValueRef result(RunNestedScript(run.get(), script.Get(), text));
      if (!result) return "nil";
      if (auto* atom = dynamic_cast<TValueAtomCustom*>(result.Get()))
        return std::string(atom->GetAtom()->ClassType().ClassName()) == "TAtomDate"
                   ? "day " + std::to_string(TAtomDate::GetDayNum(
                                  static_cast<TAtomDate*>(atom->GetAtom())))
                   : atom->GetAtom()->GetText();
      return result->GetInfoText();
    } catch (EParse& e) {
      return "parse: " + e.Message + " @" + std::to_string(e.Position);
    } catch (EScript& e) {
      return "error: " + e.Message + " @" + std::to_string(e.Position);
    }
  }

  static inline TContext* gRoot = nullptr;
  TContext Root;
  TVFSLocal* Files = nullptr;
};

struct Case {
  const char* text;
  const char* result;
};

TEST_F(ScriptSystemTest, VariablesBlocksAndLoops) {
  for (const Case& c : std::initializer_list<Case>{
           {"5", "5"},
           {"$x := 1; (NEWVAR(\"x\", 2); $x := 3); $x", "1"},
           {"$x := 1; ($x := 5); $x", "5"},
           {"$x := 1; NEWVAR(\"X\", 7)", "7"},
           {"$nothing", "nil"},
           // Names written in the call and names computed at run time reach the same variable;
           // VAR and VARSET upper-case every letter of the code page.
           {"VARSET(\"x\" + \"\", 7); VAR(\"X\") + VAR(\"\" + \"x\") + $x", "21"},
           {"VARSET(\"п\", 3); VAR(\"П\")", "3"},
           {"(NEWVAR(\"y\", 2)); $y", "nil"},
           {"LITEBLOCK([NEWVAR(\"y\", 2)]); $y", "2"},
           {"FOREACH [1, 2, 3] DO $RESULT := $CUR", "3"},
           {"FOREACH [1, 2, 3] DO (IF $CUR = 2 THEN BREAK; $RESULT := $CUR)", "1"},
           {"FOREACH [1, 2, 3] DO (IF $CUR = 2 THEN CONTINUE; $RESULT := $RESULT + $CUR)", "4"},
           {"FOREACH [1, , 3] DO $RESULT := ISNIL($CUR)", "false"},
           {"FOREACH [1, , 3] DO (IF ISNIL($CUR) THEN $RESULT := 9)", "9"},
           // "[]" is a list of one nil item.
           {"FOREACH [] DO $RESULT := ISNIL($CUR)", "true"},
           {"FOREACH $EMPTY DO $RESULT := 1", "nil"},
           {"$i := 0; WHILE $i < 4 DO ($i := $i + 1; $RESULT := $i * 10)", "40"},
           {"$i := 0; WHILE $i < 4 DO ($i := $i + 1; IF $i = 2 THEN BREAK; $RESULT := $i)", "1"},
           // The condition runs in the calling context: it cannot see the loop's own $RESULT.
           {"$i := 0; WHILE ISNIL($RESULT) AND $i < 3 DO ($i := $i + 1; $RESULT := $i)", "3"},
           {"IF FALSE THEN 1", "nil"},
           {"IF TRUE THEN 1 ELSE ERROR(\"no\")", "1"},
           {"1; RETURN(7); 9", "7"},
           {"1; BREAK; 9", "nil"},
           {"1; CONTINUE; 9", "nil"},
           {"ERROR(\"bad\" + \" thing\")", "error: bad thing @24"},
           {"FALSE AND ERROR(\"x\")", "false"},
           {"TRUE OR ERROR(\"x\")", "true"},
           {"NOT ISNIL(5)", "true"},
           {"NOT $nothing", "true"},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Run(c.text), c.result);
  }
}

TEST_F(ScriptSystemTest, ArithmeticAndComparison) {
  for (const Case& c : std::initializer_list<Case>{
           {"1 + 2 * 3", "7"},
           {"1 + \"a\"", "1a"},
           {"\"a\" + 1", "a1"},
           {"\"a\" + \"b\"", "ab"},
           {"\"a\" + TRUE", "atrue"},
           {"TRUE + \"a\"", "error: Внутренняя ошибка скрипта @11"},
           {"$d + 1.9", "day 1001"},
           {"$d - 2.5", "day 998"},
           {"$d - $e", "10"},
           {"$nothing + 5", "5"},
           {"$nothing + $nothing", "nil"},
           {"$nothing - 5", "-5"},
           {"MOD(7, 3)", "1"},
           {"MOD(-7, 3)", "-1"},
           {"MOD(7.9, 3)", "1"},
           {"MOD(7, 0)", "error: Внутренняя ошибка скрипта @10"},
           {"MOD(100000000000000000000, 3)", "error: Внутренняя ошибка скрипта @30"},
           {"MOD(-9223372036854775807 - 1, -1)", "0"},
           {"7 / 2", "3,5"},
           {"7 / 0", "error: Внутренняя ошибка скрипта @6"},
           {"$nothing / 0", "error: Внутренняя ошибка скрипта @13"},
           {"$d + 100000000000000000000", "error: Внутренняя ошибка скрипта @27"},
           {"$d + 3000000000", "error: Внутренняя ошибка скрипта @16"},
           {"MAX(2, 5) + MIN(2, 5)", "7"},
           {"MAX(\"a\", \"b\")", "parse: Недопустимый тип параметра @8"},
           {"-(2 + 3)", "-5"},
           {"2 * \"a\"", "parse: Недопустимый тип параметра @8"},
           {"\"a\" = 1", "error: Внутренняя ошибка скрипта @8"},
           {"\"a\" < \"b\"", "true"},
           {"\"b\" <= \"a\"", "false"},
           {"2 >= 2", "true"},
           {"2 > 2", "false"},
           {"2 <> 3", "true"},
           {"TRUE = TRUE", "true"},
           {"$d > $e", "true"},
           {"ISEMPTY(\"\")", "true"},
           {"ISEMPTY(0)", "true"},
           {"ISEMPTY([1])", "false"},
           {"ISEMPTY($EMPTY)", "true"},
           {"ISEMPTY([])", "false"},
           {"ISEMPTY($nothing)", "true"},
           {"ISEMPTY(\"x\")", "false"},
           {"$r := RANDOM(3); $r >= 0 AND $r < 3", "true"},
           {"RANDOM(1)", "0"},
           {"RANDOM(0)", "0"},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Run(c.text), c.result);
  }
}

// Operators inside operators: the inner results pass as plain numbers where both sides are
// numbers, and as values otherwise, with the same results and error places as on their own.
TEST_F(ScriptSystemTest, NestedArithmetic) {
  for (const Case& c : std::initializer_list<Case>{
           {"1 + 2 + \"a\"", "3a"},
           {"\"a\" + (1 + 2)", "a3"},
           {"$nothing + 1 + 2", "3"},
           {"($nothing + $nothing) + 1", "1"},
           {"0.1 + 0.2 = 0.3", "true"},
           {"2 * 3 < 7 AND (1 + 1) = 2", "true"},
           {"$d + 1 - 1", "day 1000"},
           {"$d - $e + 1", "11"},
           {"1 / (2 - 2) + 1", "error: Внутренняя ошибка скрипта @12"},
           {"TRUE + 1 + 1", "error: Внутренняя ошибка скрипта @9"},
           {"$x := 4; $x * $x - $x / 2", "14"},
           // A number never set has an empty text, inside a sum as on its own.
           {"\"a\" + $unset", "a"},
           {"\"a\" + $unset + 1", "a1"},
           {"\"a\" + ($unset + 1)", "a1"},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Run(c.text), c.result);
  }
}

TEST_F(ScriptSystemTest, ErrorsSkip) {
  for (const Case& c : std::initializer_list<Case>{
           {"USE ERRORS; ERRORS::SKIP(5)", "5"},
           {"USE ERRORS; $x := 1; SKIP(($x := 2; ERROR(\"e\"); $x := 3)); $x", "2"},
           {"USE ERRORS; SKIP(1 / 0)", "nil"},
           {"USE ERRORS; FOREACH [1, 2, 3] DO SKIP((IF $CUR = 2 THEN BREAK; $RESULT := $CUR))", "1"},
           {"USE ERRORS; SKIP(RETURN(4)); 5", "4"},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Run(c.text), c.result);
  }
}

TEST_F(ScriptSystemTest, UserFunctions) {
  for (const Case& c : std::initializer_list<Case>{
           {"FUNC F(X) ($X := 0; X * 2); F(3)", "6"},
           {"FUNC F(X) (X * 2); F(3)", "6"},
           // Call by name: each use of the parameter evaluates the caller's expression again.
           {"FUNC TWICE(X) (X; X); $n := 0; TWICE($n := $n + 1); $n", "2"},
           {"FUNC F(A, B) (ISNIL(B)); F(1)", "true"},
           {"FUNC F() (RETURN(5); 6); F() + 1", "6"},
           {"FOREACH [1, 2] DO (FUNC G() (BREAK; 1); $RESULT := G())", "nil"},
           {"FOREACH [1, 2] DO (FUNC G() (BREAK; 1); G(); $RESULT := $CUR)", "2"},
           {"FUNC FACT(N) (IF N <= 1 THEN 1 ELSE N * FACT(N - 1)); FACT(10)", "3628800"},
           // What one call's body found serves the next calls only while the names stay: "+"
           // of F's body is SYSTEM's ADD in the first three calls, the script's in the others.
           {"FUNC F(N) (IF N < 1 THEN 0 ELSE N + F(N - 1)); $a := F(3); "
            "FUNC ADD(A, B) (A * B); $a * 100 - F(3)",
            "600"},
           {"FUNC G(X) (X * 2); FUNC F(N) (IF N < 1 THEN 0 ELSE G(N) + F(N - 1)); F(3)", "12"},
           // A parameter given an operator's qualified name by NEWFUNC itself stands for the
           // operator in the body, in every call.
           {"NEWFUNC(\"F\", [\"SYSTEM::ADD\"], [2 + 3]); F(1) * 10 + F(4)", "14"},
           {"(FUNC INNER() (1)); INNER()",
            "error: Внутренняя ошибка скрипта @28"},
           // Scoping by definition: the body sees the definition's $v, not the caller's.
           {"$v := 1; FUNC F() ($v); (NEWVAR(\"v\", 2); F())", "1"},
           // A parameter named like an operator function does not replace the operator.
           {"FUNC F(ADD) (ADD + 1); F(2)", "3"},
           {"FUNC F(X) (X); FUNC F(X) (X + 1); F(1)", "2"},
           // The same "*" of T's body finds SYSTEM's MUL on the first call and the script's
           // own MUL, defined in between beside T, on the second.
           {"FUNC T() (2 * 3); $a := T(); FUNC MUL(A, B) (7); $a + T()", "13"},
           {"$i := 0; $s := 0; WHILE $i < 3 DO ($i := $i + 1; $s := $s + $i * $i); $s", "14"},
           {"FUNC LOOP() (LOOP()); LOOP()",
            "error: Превышен максимальный уровень вложенности контекстов исполнения @20"},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Run(c.text), c.result);
  }
}

// The same call or variable site evaluated again and again while the names around it change:
// what a site found once must not outlive a change of the chain it was found through.
TEST_F(ScriptSystemTest, NamesAreFoundAgainWhenTheChainChanges) {
  WriteFile("one.txt", "FUNC WHICH() (1)");
  WriteFile("two.txt", "FUNC WHICH() (2)");
  for (const Case& c : std::initializer_list<Case>{
           // Shadowing: the read of $x in the body finds the round's own X only in round 2.
           {"$x := 1; $s := \"\"; $i := 0; "
            "WHILE $i < 4 DO ($i := $i + 1; IF $i = 2 THEN NEWVAR(\"x\", 7); $s := $s + $x); $s",
            "1711"},
           // A function defined inside the body in one round hides the outer one in that round.
           {"FUNC F() (1); $s := 0; $i := 0; "
            "WHILE $i < 3 DO ($i := $i + 1; IF $i = 2 THEN FUNC F() (10); $s := $s + F()); $s",
            "12"},
           // A unit attached later (a parent added last) hides the one attached before, for a
           // call site in a body parsed and run before the second unit came.
           {"USEFILEUNIT(\"one.txt\"); FUNC G() (WHICH()); $a := G(); USEFILEUNIT(\"two.txt\"); "
            "$a * 10 + G()",
            "12"},
           // Redefining an operator's function between two runs of the same body.
           {"FUNC T() (2 + 3); $a := T(); FUNC ADD(A, B) (A * B); $a * 100 - T()", "494"},
           // An operator redefined in a block inside one running loop: "+" means the new
           // function in that block only, before and after it the system's.
           {"$a := 0; $b := 0; WHILE $a < 1 DO ($a := 2 + 3; "
            "(FUNC ADD(A, B) (A * B); $b := 2 + 3); $a := $a * 10 + (2 + 3)); $a * 100 + $b",
            "5506"},
           {"$i := 0; $s := 0; WHILE $i + 1 < 4 DO ($i := $i + 1; "
            "IF $i = 2 THEN LITEBLOCK([FUNC ADD(A, B) (A * B)]); $s := $s * 10 + $i); $s",
            "203"},
           // A variable made inside the loop's body lives for one round; the next round's read
           // finds none.
           {"$i := 0; $seen := \"\"; "
            "WHILE $i < 3 DO ($i := $i + 1; $seen := $seen + ISNIL($v); $v := $i); "
            "$seen + ISNIL($v)",
            "truetruetruetrue"},
           // A variable made in the body of a FOREACH over the loop's $CUR.
           {"FOREACH [1, 2, 3] DO ($sq := $CUR * $CUR; $RESULT := $RESULT + $sq)", "14"},
           // Recursion: every level has its own parameter and, without an outer variable, its
           // own $k; with one, every level assigns the outer $k.
           {"FUNC DEPTH(N) ($k := N; IF N > 0 THEN DEPTH(N - 1); $k); DEPTH(3)", "3"},
           {"$k := 9; FUNC DEPTH(N) ($k := N; IF N > 0 THEN DEPTH(N - 1); $k); DEPTH(3)", "0"},
           {"FUNC FIB(N) (IF N < 2 THEN N ELSE FIB(N - 1) + FIB(N - 2)); FIB(15)", "610"},
           // A parameter read twice, its "+" redefined in the caller's context in between by
           // evaluating the other parameter: the second read finds the new ADD.
           {"FUNC F(X, D) (X * 10 - X; D; X); F(1 + 2, LITEBLOCK([FUNC ADD(A, B) (A * B)]))", "2"},
           {"FUNC F(X, D) ($r := X * 10; D; $r + X); F(1 + 2, LITEBLOCK([FUNC ADD(A, B) (A - B)]))", "31"},
           // A name is found where it is parsed: a function defined further on is unknown there.
           {"FUNC EVEN(N) (IF N = 0 THEN TRUE ELSE ODD(N - 1)); "
            "FUNC ODD(N) (IF N = 0 THEN FALSE ELSE EVEN(N - 1)); EVEN(9)",
            "parse: Ожидается значение @39"},
           // BREAK and CONTINUE end the innermost loop's round or loop only.
           {"$s := 0; FOREACH [1, 2, 3] DO ($o := $CUR; "
            "FOREACH [1, 2, 3] DO (IF $CUR = 2 THEN CONTINUE; $s := $s + $o * 10 + $CUR); "
            "IF $o = 2 THEN BREAK); $s",
            "68"},
           {"$i := 0; $s := 0; "
            "WHILE $i < 5 DO ($i := $i + 1; IF $i = 2 THEN CONTINUE; IF $i = 4 THEN BREAK; "
            "$s := $s + $i); $s * 10 + $i",
            "44"},
           {"FUNC STOP() (BREAK); $i := 0; WHILE $i < 3 DO ($i := $i + 1; STOP()); $i", "3"},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Run(c.text), c.result);
  }
}

// Assigning arithmetic to a variable may reuse the number value the variable holds; a value that
// anything else holds as well (another variable, a kept parameter, the host) must keep its
// number.
TEST_F(ScriptSystemTest, AnAssignedNumberLeavesSharedValuesAlone) {
  for (const Case& c : std::initializer_list<Case>{
           {"$a := 1 + 0; $b := $a; $a := $a + 1; $b * 10 + $a", "12"},
           {"$a := 1 + 0; $b := $a; $b := $b + 5; $a * 10 + $b", "16"},
           // The assignment's own value is shared with the variable it was given to.
           {"$a := 1 + 0; $b := ($a := $a + 1); $a := $a * 10; $b * 100 + $a", "220"},
           {"$a := 1 + 0; $b := 0; WHILE $a < 4 DO ($b := $b * 10 + $a; $a := $a + 1); $b",
            "123"},
           // The operand runs a function that assigns the same variable, or makes a new
           // variable of the name nearer to the assignment, which then takes the sum.
           {"$a := 1 + 0; FUNC G() ($a := 10 + 0; 5); $a := $a + G(); $a", "6"},
           {"$a := 1 + 0; FUNC G() ($a := $a * 7; 5); $a := G() + $a; $a", "12"},
           {"$a := 1 + 0; ($a := $a + LITEBLOCK([NEWVAR(\"a\", 40), 2]); $a * 100) + $a",
            "301"},
           // A parameter whose argument is the variable: call by name reads it anew.
           {"FUNC F(X) ($a := $a + 1; X * 10 + X); $a := 1 + 0; F($a)", "22"},
           // An assignment's value where it is the value of a block, a loop's body or a call.
           {"$a := 1 + 0; $c := ($b := $a + 1; $a := $b * 2); $c * 10 + $a", "44"},
           // A variable the block or the call made is gone after it: nil adds nothing.
           {"$x := (1; $y := 2 + 0); $x * 10 + $y", "20"},
           {"$i := 0; WHILE $i < 5 DO $i := $i + 1; $i", "5"},
           {"FUNC F() ($a := 7; $b := $a + 1); F() * 10 + $b", "80"},
           {"$a := \"x\"; $b := ($a := $a + \"y\"; $a := $a + \"z\"); $b + $a", "xyzxyz"},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Run(c.text), c.result);
  }
}

// The host keeps a reference to a variable's number; the script's assignments then leave it.
TEST_F(ScriptSystemTest, AHostsReferenceToAVariableKeepsItsNumber) {
  auto start = TContext::CreateChild(&Root);
  SetScriptVar(start.get(), "N", NewNumberValue(5), true);
  TValueRef script;
  {
    TFunctionParser parser;
    script.Reset(parser.Parse(start.get(), "$n := $n + 1; $n := $n * 2"));
  }
  TValueRef kept(TValue::AddRef(GetScriptVar(start.get(), "N")));
  TValueRef result(RunNestedScript(start.get(), script.Get(), ""));
  EXPECT_EQ(ValueText(kept.Get()), "5");
  EXPECT_EQ(ValueText(GetScriptVar(start.get(), "N")), "12");
  EXPECT_EQ(ValueText(result.Get()), "12");
  // Without the host's reference the variable's value is reused, and what the script answered
  // before is what it answers: each run's result is the variable's value at its end.
  kept.Reset();
  result.Reset();
  TValueRef second(RunNestedScript(start.get(), script.Get(), ""));
  EXPECT_EQ(ValueText(second.Get()), "26");
  // A variable of a constant context refuses the assignment as before.
  start->Constant = true;
  second.Reset();
  EXPECT_THROW(TValueRef(RunNestedScript(start.get(), script.Get(), "")), EScript);
  start->Constant = false;
  EXPECT_EQ(ValueText(GetScriptVar(start.get(), "N")), "26");
}

// A function of the host that answers a fixed number.
class TFixedDecl : public TFunctionDecl {
 public:
  TFixedDecl(const char* name, long double value) : TFunctionDecl(name, "", {}), FValue(value) {}
  TValue* Execute(TContext*, TParams*) override { return NewNumberValue(FValue); }
  void GetResultType(TContext*, TParams*, TValuePhys& phys) override { SetPhysAny(phys); }

 private:
  long double FValue;
};

// One parsed tree run again after the host changed the names it uses: a function registered
// again, a unit context attached later, a variable removed, another context altogether.
TEST_F(ScriptSystemTest, OneTreeRunsAfterTheHostChangedItsNames) {
  auto start = TContext::CreateChild(&Root);
  RegisterScriptFunction(start.get(), std::make_unique<TFixedDecl>("HOSTF", 1));
  SetScriptVar(start.get(), "X", NewNumberValue(10), true);
  TValueRef script;
  {
    TFunctionParser parser;
    script.Reset(parser.Parse(start.get(), "$r := 0; $i := 0; "
                                           "WHILE $i < 3 DO ($i := $i + 1; $r := $r + HOSTF()); "
                                           "$r + $x"));
  }
  auto runIn = [&](TContext* context) -> std::string {
    try {
      TValueRef result(RunNestedScript(context, script.Get(), ""));
      return result ? ValueText(result.Get()) : "nil";
    } catch (EScript& e) {
      return "error: " + e.Message;
    }
  };
  EXPECT_EQ(runIn(start.get()), "13");
  RegisterScriptFunction(start.get(), std::make_unique<TFixedDecl>("HOSTF", 2));
  EXPECT_EQ(runIn(start.get()), "16");
  // A unit-like constant context attached later hides the start context's HOSTF.
  TContext later;
  RegisterScriptFunction(&later, std::make_unique<TFixedDecl>("HOSTF", 5));
  later.Constant = true;
  auto child = TContext::CreateChild(start.get());
  EXPECT_EQ(runIn(child.get()), "16");
  child->AddParent(&later);
  EXPECT_EQ(runIn(child.get()), "25");
  start->RemoveItem("vars/X");
  EXPECT_EQ(runIn(child.get()), "15");
  start->RemoveItem("funcs/HOSTF");
  EXPECT_EQ(runIn(start.get()), "error: Внутренняя ошибка скрипта");
  // Another context with its own HOSTF and $x.
  TContext other;
  other.AddParent(&Root);
  RegisterScriptFunction(&other, std::make_unique<TFixedDecl>("HOSTF", 3));
  SetScriptVar(&other, "X", NewNumberValue(100), true);
  EXPECT_EQ(runIn(&other), "109");
}

TEST_F(ScriptSystemTest, UseAndScriptExec) {
  for (const Case& c : std::initializer_list<Case>{
           {"USE SYSTEM, SYSTEM; 1 + 1", "2"},
           {"USE NOSUCH; 1", "parse: Не найден модуль \"NOSUCH\" @1"},
           {"SCRIPTEXEC(\"1; RETURN(7); 8\")", "7"},
           {"SCRIPTEXEC(\"NEWVAR(\\\"q\\\", 1)\"); $q", "nil"},
           {"$x := 1; SCRIPTEXEC(\"$x := 5\"); $x", "5"},
           {"$x := \"b\"; SCRIPTEXEC(\"$PARAM + $PARAM\", $x)", "bb"},
           {"$n := 0; SCRIPTEXEC(\"$PARAM; $PARAM\", $n := $n + 1); $n", "2"},
           {"SCRIPTEXEC(\"(\")", "error: Внутренняя ошибка скрипта @16"},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Run(c.text), c.result);
  }
}

TEST_F(ScriptSystemTest, ScriptFileUnits) {
  WriteFile("lib.txt", "$LIBVAR := 42; FUNC TRIPLE(X) (X * 3)");
  WriteFile("bad.txt", "(1");
  for (const Case& c : std::initializer_list<Case>{
           {"USEFILEUNIT(\"lib.txt\"); TRIPLE(2) + $LIBVAR", "48"},
           {"USEFILEUNIT(\"lib.txt\"); $LIBVAR := 1", "error: Изменение значения запрещено @37"},
           {"USEFILEUNIT(\"missing.txt\"); 1",
            "parse: UseFileUnit: Не найден файл \"missing.txt\" @1"},
           {"USEFILEUNIT(\"bad.txt\"); 1", "parse: Ожидается \")\" @3"},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Run(c.text), c.result);
  }
}

TEST_F(ScriptSystemTest, RegistrationAndRawErrors) {
  TContext* system = Root.GetParent(0);
  plat::TStringList names;
  ListScriptFunctions(system, names);
  EXPECT_EQ(names.Count(), 36);
  for (const char* name : {"__USE", "NEWVAR", "LITEBLOCK", "RANDOM", "USEFILEUNIT", "SCRIPTEXEC"}) {
    SCOPED_TRACE(name);
    TFunctionDecl* decl = FindScriptFunction(system, name);
    ASSERT_NE(decl, nullptr);
    EXPECT_EQ(FindScriptFunction(system, std::string("SYSTEM::") + name), decl);
  }
  EXPECT_EQ(FindScriptFunction(system, "NEWFUNC")->Help(),
            "Определение новой функции. Расширенный синтаксис: FUNC <NAME>(<PARAM>,...) <BODY> .");

  // Under the script's internal error lie the run-time library's errors.
  auto call = [&](const char* name, long double a, long double b) {
    TParams args;
    args.SetParam("A", new TValueAtom(TAtomFloat::CreateNum(a)));
    args.SetParam("B", new TValueAtom(TAtomFloat::CreateNum(b)));
    TValueRef result(FindScriptFunction(system, name)->Execute(&Root, &args));
  };
  EXPECT_THROW(call("DIV", 1, 0), plat::EZeroDivide);
  EXPECT_THROW(call("MOD", 1, 0.5), plat::EZeroDivide);
  EXPECT_THROW(call("MOD", 1e30L, 3), plat::EConvertError);
}

// Nested texts that call themselves end with an error, not with the thread's stack.
TEST_F(ScriptSystemTest, SelfNestingEndsWithAnError) {
  EXPECT_EQ(Run("FUNC F() (SCRIPTEXEC(\"F()\")); F()"),
            "error: Превышен максимальный уровень вложенности контекстов исполнения @28");
  WriteFile("self.txt", "USEFILEUNIT(\"self.txt\")");
  EXPECT_NE(Run("USEFILEUNIT(\"self.txt\")").find("Превышен максимальный уровень"),
            std::string::npos);
}

TEST_F(ScriptSystemTest, MissingManagerStoreAndRoot) {
  WriteFile("lib.txt", "1");
  // A context with SYSTEM but without a unit manager or a file store.
  TContext bare;
  bare.AddParent(Root.GetParent(0));
  auto parseIn = [](TContext* context, std::string_view text) -> std::string {
    try {
      TFunctionParser parser;
      TValueRef script(parser.Parse(context, text));
      return "parsed";
    } catch (EParse& e) {
      return e.Message;
    }
  };
  EXPECT_EQ(parseIn(&bare, "USE SYSTEM"), "В контексте не найден менеджер модулей");
  EXPECT_EQ(parseIn(&bare, "USEFILEUNIT(\"lib.txt\")"), "В контексте не найден менеджер модулей");
  TContext noStore;
  noStore.AddParent(Root.GetParent(0));
  SetUnitManager(&noStore, new TFuncUnitMan(), true);
  EXPECT_EQ(parseIn(&noStore, "USEFILEUNIT(\"lib.txt\")"), "Не удалось получить хранилище файлов");
  Hooks.reset();
  EXPECT_EQ(Run("USEFILEUNIT(\"lib.txt\")"),
            "parse: Необходимо проинициализировать корневой контекст @1");
}

}  // namespace
}  // namespace kr
