#include "script/core/script_budget.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine_services.h"
#include "script/parser/script_parser.h"
#include "script/script_root.h"
#include "support/text_print.h"

namespace kr {
namespace {

const std::string kStepsSpent = "Превышен лимит шагов исполнения скрипта (2000000)";
const std::string kMemorySpent = "Превышен лимит памяти скрипта (16777216 байт)";

// The client's global root with the library's units.
class ScriptBudgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterScriptUnits();
    FreeRootScriptContext();
    RegisterClientUnits();
  }
  void TearDown() override { FreeRootScriptContext(); }

  // The result's text, "nil", "budget: message" for a spent budget and "refused: message" for
  // any other error.
  static std::string Run(std::string_view text) {
    auto scope = TContext::CreateChild(RootScriptContext());
    try {
      TFunctionParser parser;
      TValueRef script(parser.Parse(scope.get(), text));
      auto run = TContext::CreateChild(scope.get());
      TValueRef result(RunScriptFunction(run.get(), script.Get(), ""));
      return result ? ValueText(result.Get()) : "nil";
    } catch (const EScriptBudget& e) {
      return std::string("budget: ") + e.what();
    } catch (const std::exception& e) {
      return std::string("refused: ") + e.what();
    }
  }

  static TScriptLimits SmallLimits() {
    TScriptLimits limits;
    limits.Steps = 2'000'000;
    limits.MemoryBytes = 16 * 1024 * 1024;
    limits.Milliseconds = 0;
    return limits;
  }
};

// Each runaway stops with the limit it spends; catching the error does not let it go on.
TEST_F(ScriptBudgetTest, RunawayScriptsStopWithTheSpentLimit) {
  struct TCase {
    const char* Text;
    std::string Expected;
  };
  const std::vector<TCase> cases = {
      {"WHILE TRUE DO 1", "budget: " + kStepsSpent},
      {"FUNC F(N)(IF N > 0 THEN F(N - 1) ELSE 0); WHILE TRUE DO F(100)", "budget: " + kStepsSpent},
      {"$s := \"x\"; WHILE TRUE DO $s := $s + $s", "budget: " + kMemorySpent},
      {"USE LIST; $l := NEW(); WHILE TRUE DO PUSH($l, 1)", "budget: " + kMemorySpent},
      {"USE LIST; $l := NEW(); WHILE TRUE DO PUSH($l, NEW($l))", "budget: " + kMemorySpent},
      // The error caught inside the loop: the next step fails again.
      {"USE ERRORS; WHILE TRUE DO SKIP(WHILE TRUE DO 1)", "budget: " + kStepsSpent},
      {"USE ERRORS; $s := \"x\"; WHILE TRUE DO SKIP($s := $s + $s)", "budget: " + kMemorySpent},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TScriptBudget budget(SmallLimits());
    EXPECT_TEXT_EQ(c.Expected, Run(c.Text));
    EXPECT_TRUE(budget.Spent());
  }
}

// Memory is counted while held: what a round makes and drops again does not add up.
TEST_F(ScriptBudgetTest, MemoryFreedIsGivenBack) {
  TScriptBudget budget(SmallLimits());
  // 50 rounds each build a string of 1 MB (2 MB made per round, 100 MB in all).
  EXPECT_EQ("1048576", Run("USE STR; $s := \"\"; $i := 0; WHILE $i < 50 DO ($s := \"x\"; $j := 0; "
                           "WHILE $j < 20 DO ($s := $s + $s; $j := $j + 1); $i := $i + 1); "
                           "LEN($s)"));
  EXPECT_FALSE(budget.Spent());
  EXPECT_LT(budget.MemoryHeld(), 4 * 1024 * 1024);
  // A list emptied again gives its slots back.
  EXPECT_EQ("0", Run("USE LIST; $l := NEW(); $i := 0; WHILE $i < 100 DO ($l := NEW(); $k := 0; "
                     "WHILE $k < 1000 DO (PUSH($l, $k); $k := $k + 1); "
                     "WHILE COUNT($l) > 0 DO DELETE($l, 0); $i := $i + 1); COUNT($l)"));
  EXPECT_FALSE(budget.Spent());
}

// A run without a budget of its own gets the program's limits; an ordinary script keeps well
// inside the defaults.
TEST_F(ScriptBudgetTest, RunsWithoutABudgetTakeTheProgramLimits) {
  EXPECT_EQ(nullptr, CurrentScriptBudget());
  EXPECT_EQ("45", Run("$i := 0; $s := 0; WHILE $i < 10 DO ($s := $s + $i; $i := $i + 1); $s"));
  {
    plat::TScopedEngineServices installed(plat::EngineServices().With(SmallLimits()));
    EXPECT_TEXT_EQ("budget: " + kStepsSpent, Run("WHILE TRUE DO 1"));
    // Each run has a budget of its own.
    EXPECT_EQ("3", Run("1 + 2"));
  }
  EXPECT_EQ(nullptr, CurrentScriptBudget());
}

// The time limit ends a run whose steps are not limited.
TEST_F(ScriptBudgetTest, TimeLimitEndsTheRun) {
  TScriptLimits limits;
  limits.Steps = 0;
  limits.MemoryBytes = 0;
  limits.Milliseconds = 200;
  TScriptBudget budget(limits);
  EXPECT_TEXT_EQ("budget: Превышено время исполнения скрипта (200 мс)", Run("WHILE TRUE DO 1"));
}

}  // namespace
}  // namespace kr
