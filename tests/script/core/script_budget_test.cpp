#include "script/core/script_budget.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine_services.h"
#include "script/core/script_context.h"
#include "script/parser/script_parser.h"
#include "script/script_root.h"
#include "support/text_print.h"

// The heap this program's threads take through operator new, counted per thread, so that a test
// sees how much a call made at its peak, whether or not the call charged it. Replaces the global
// operator new and delete of the test program.
namespace heap_meter {
constinit thread_local std::int64_t tLive = 0;
constinit thread_local std::int64_t tPeak = 0;

void* Counted(void* block) {
  if (!block) throw std::bad_alloc();
  tLive += static_cast<std::int64_t>(::malloc_usable_size(block));
  if (tLive > tPeak) tPeak = tLive;
  return block;
}
void Uncount(void* block) {
  if (block) tLive -= static_cast<std::int64_t>(::malloc_usable_size(block));
  std::free(block);
}
void* Aligned(std::size_t size, std::align_val_t align) {
  const auto a = static_cast<std::size_t>(align);
  return Counted(std::aligned_alloc(a, (size + a - 1) / a * a + (size == 0 ? a : 0)));
}

// The most the thread held above what it held when the meter was made.
class TPeak {
 public:
  TPeak() : FStart(tLive) { tPeak = tLive; }
  std::int64_t Growth() const { return tPeak - FStart; }

 private:
  std::int64_t FStart;
};
}  // namespace heap_meter

void* operator new(std::size_t size) { return heap_meter::Counted(std::malloc(size ? size : 1)); }
void* operator new[](std::size_t size) { return heap_meter::Counted(std::malloc(size ? size : 1)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return ::operator new(size, std::nothrow);
}
void* operator new(std::size_t size, std::align_val_t align) {
  return heap_meter::Aligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return heap_meter::Aligned(size, align);
}
void operator delete(void* block) noexcept { heap_meter::Uncount(block); }
void operator delete[](void* block) noexcept { heap_meter::Uncount(block); }
void operator delete(void* block, std::size_t) noexcept { heap_meter::Uncount(block); }
void operator delete[](void* block, std::size_t) noexcept { heap_meter::Uncount(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { heap_meter::Uncount(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { heap_meter::Uncount(block); }
void operator delete(void* block, std::align_val_t) noexcept { heap_meter::Uncount(block); }
void operator delete[](void* block, std::align_val_t) noexcept { heap_meter::Uncount(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
  heap_meter::Uncount(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
  heap_meter::Uncount(block);
}

namespace kr {
namespace {

const std::string kStepsSpent = "Превышен лимит шагов исполнения скрипта (2000000)";
const std::string kMemorySpent = "Превышен лимит памяти скрипта (16777216 байт)";
constexpr const char* kStepsSpent50K = "Превышен лимит шагов исполнения скрипта (50000)";
constexpr const char* kMemorySpent1MB = "Превышен лимит памяти скрипта (1048576 байт)";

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

// Each built-in function whose work grows with its input charges the budget as it goes: given an
// input that its result, its parts or its walk would take far beyond a small budget, it stops
// with the budget's error, within a bounded number of steps, and what it made is given back.
TEST_F(ScriptBudgetTest, BuiltInFunctionsStopWithinTheBudget) {
  // Inputs left by earlier work, made before the budget: a few MB each against a budget of 1 MB.
  const auto repeat = [](std::string_view piece, int count) {
    std::string text;
    text.reserve(piece.size() * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) text += piece;
    return text;
  };
  const auto listOf = [](int count, const auto& item) {
    auto* list = new TValueListSimple();
    for (int i = 0; i < count; ++i) list->Add(item(i));
    return list;
  };
  auto scope = TContext::CreateChild(RootScriptContext());
  const std::pair<const char*, TValue*> inputs[] = {
      {"PIECES", NewStringValue(repeat("a,", 2'000'000))},
      {"LINES", NewStringValue(repeat("строка\r\n", 500'000))},
      {"MARKS", NewStringValue(repeat("%1", 100'000))},
      {"KB", NewStringValue(repeat("k", 1024))},
      {"WORDS", listOf(100'000, [](int) { return NewStringValue("слово-слово-слово"); })},
      {"DEEP", listOf(200, [&](int) {
         return listOf(1'000, [](int i) { return NewNumberValue(i); });
       })},
      {"XML", NewStringValue("<r>" + repeat("<a b=\"1\"/>", 200'000) + "</r>")},
  };
  for (const auto& [name, value] : inputs) SetScriptVar(scope.get(), name, value, true);

  const char* const cases[] = {
      "USE STR; SPLIT($PIECES, \",\")",
      "USE STR; SPLIT($PIECES, \"\", TRUE)",
      "USE STR; LINESPLIT($LINES)",
      "USE STR; EACHLINE($LINES, \"x\")",
      "USE STR; REPLACE($PIECES, \",\", \"0123456789\")",
      "USE STR; FORMAT($MARKS, [$KB])",
      "USE STR; JOIN($WORDS, \";\")",
      "USE STR; UPPER($PIECES)",
      "USE STR; TOREPORTVAL($LINES)",
      "USE STR; COPY($PIECES, 1, 3000000)",
      "USE STR; PAST($PIECES, \"x\", 1, 1)",
      "$PIECES + $PIECES",
      "$PIECES + 1",
      "USE LIST; NEW($WORDS)",
      "USE LIST; NEW($DEEP)",
      "USE LIST; PUSH(NEW(), $DEEP)",
      "USE XML; LOAD_FROM_TEXT($XML)",
      "USE REGEXP; EXEC(NEW(\"b\"), $PIECES)",
      "USE STRPARSER; MAKE($PIECES)",
  };
  TScriptLimits limits;
  limits.Steps = 50'000;
  limits.MemoryBytes = 1024 * 1024;
  limits.Milliseconds = 0;
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    TScriptBudget budget(limits);
    std::string outcome;
    heap_meter::TPeak peak;
    {
      auto run = TContext::CreateChild(scope.get());
      try {
        TFunctionParser parser;
        TValueRef script(parser.Parse(run.get(), text));
        TValueRef result(RunScriptFunction(run.get(), script.Get(), ""));
        outcome = "finished";
      } catch (const EScriptBudget& e) {
        outcome = std::string("budget: ") + e.what();
      } catch (const std::exception& e) {
        outcome = std::string("refused: ") + e.what();
      }
    }
    EXPECT_TRUE(outcome == "budget: " + std::string(kMemorySpent1MB) ||
                outcome == "budget: " + std::string(kStepsSpent50K))
        << test::Utf8(outcome);
    // One walk may go past the limit by its own size before the check, no further; what the
    // call held at once stays near the limit (values take a little more than they are charged).
    EXPECT_LE(budget.StepsTaken(), 2 * limits.Steps);
    EXPECT_LE(peak.Growth(), 4 * limits.MemoryBytes);
    EXPECT_EQ(0, budget.MemoryHeld());
  }
}

// The helpers a function charges with: a room check charges nothing, held bytes go back when
// their holder goes, and a holder outliving its budget gives nothing to the next one.
TEST_F(ScriptBudgetTest, HeldBytesAndRoomChecks) {
  TScriptLimits limits;
  limits.Steps = 1000;
  limits.MemoryBytes = 1000;
  limits.Milliseconds = 0;
  auto stale = std::make_unique<TScriptHeldBytes>();
  {
    TScriptBudget budget(limits);
    ScriptCheckRoom(1000);
    EXPECT_EQ(0, budget.MemoryHeld());
    {
      TScriptHeldBytes held;
      held.Charge(600);
      stale->Charge(300);
      EXPECT_EQ(900, budget.MemoryHeld());
      held.Credit(100);
      EXPECT_EQ(800, budget.MemoryHeld());
      EXPECT_THROW(ScriptCheckRoom(201), EScriptBudget);
    }
    EXPECT_EQ(300, budget.MemoryHeld());
    EXPECT_TRUE(budget.Spent());
  }
  TScriptBudget next(limits);
  next.Charge(10);
  stale.reset();
  EXPECT_EQ(10, next.MemoryHeld());
  // Steps by bytes walked: one for each kScriptBytesPerStep, one at least.
  ScriptWalk(0);
  ScriptWalk(10 * kScriptBytesPerStep);
  ScriptSteps(5);
  EXPECT_EQ(1 + 11 + 5, next.StepsTaken());
  EXPECT_THROW(ScriptWalk(1000 * kScriptBytesPerStep), EScriptBudget);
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
