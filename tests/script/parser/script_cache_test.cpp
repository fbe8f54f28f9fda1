#include "script/parser/script_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "data/values/atom_values.h"
#include "script/script_root.h"
#include "script_root_support.h"

namespace kr {
namespace {

using test::RunInChild;

// The cache lives as long as the process: each use of a test gets texts of its own.
std::string Fresh(std::string_view text) {
  static std::atomic<int> uses{0};
  return "(* " + std::to_string(++uses) + " *) " + std::string(text);
}

TEST(CompiledScriptCacheTest, LookupIsExactAndFindsTheFirstRecord) {
  const std::string text = Fresh("cache-exact: 1 + 1");
  EXPECT_EQ(FindCompiledScript(text), nullptr);

  TValue* value = test::NewNumber(1);
  TCompiledScriptRec* first = AddCompiledScript(text, value);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Text, text);
  EXPECT_EQ(first->Value.Get(), value);
  EXPECT_EQ(value->RefCount(), 1);  // the record took the reference
  EXPECT_EQ(FindCompiledScript(text), first);
  EXPECT_EQ(FindCompiledScript(ScriptUpperCase(text)), nullptr);
  EXPECT_EQ(FindCompiledScript(text + " "), nullptr);

  // Two threads may compile the same text at once; both records stay, lookups find the first.
  TCompiledScriptRec* second = AddCompiledScript(text, test::NewNumber(2));
  EXPECT_NE(second, first);
  EXPECT_EQ(FindCompiledScript(text), first);
}

class CompiledScriptRunTest : public ::testing::Test {
 protected:
  void SetUp() override { test::RegisterStandInUnits(); }
};

TEST_F(CompiledScriptRunTest, TwoComputationsParseOnce) {
  const std::string text = Fresh("COUNTED(1); $x := 2; $x + 3");
  const int before = test::CountedParses;
  std::vector<TCompiledScriptRec*> records;
  for (int computation = 0; computation < 2; ++computation) {
    auto root = CreateAttrScriptRoot();
    TCompiledScriptRec* rec = GetCompiledScript(root.get(), text);
    records.push_back(rec);
    EXPECT_EQ(RunInChild(root.get(), rec->Value.Get(), text), "TAtomFloat: 5");
  }
  EXPECT_EQ(test::CountedParses - before, 1);
  EXPECT_EQ(records[0], records[1]);
  // The runs shared the tree and left no reference behind.
  EXPECT_EQ(records[0]->Value->RefCount(), 1);
}

TEST_F(CompiledScriptRunTest, AParseErrorAddsNothing) {
  const std::string text = "1 +";
  auto root = CreateAttrScriptRoot();
  EXPECT_THROW(GetCompiledScript(root.get(), text), Exception);
  EXPECT_EQ(FindCompiledScript(text), nullptr);
}

// The same texts compiled and run on several threads through the cache and the global root,
// whose manager locks: the first compilations race, the trees are shared by every run.
TEST(ScriptThreadsTest, SameTextsThroughTheCacheAndTheGlobalRoot) {
  test::RegisterStandInUnits();
  FreeRootScriptContext();
  RegisterClientUnits();
  TContext* root = RootScriptContext();
  ASSERT_TRUE(GetUnitManager(root)->Locking());

  struct TCase {
    std::string Text;
    const char* Result;  // nil: the run fails with a script error
  };
  const std::vector<TCase> cases = {
      {"(* threads 1 *) $x := 2; $x + 3", "TAtomFloat: 5"},
      {"(* threads 2 *) USE STR; IF TRUE THEN 1 ELSE 2", "TAtomFloat: 1"},
      {"(* threads 3 *) $a := 1; RET($a + 6); 0", "TAtomFloat: 7"},
      {"(* threads 4 *) 1; ERRAT(3)", nullptr},
      {"(* threads 5 *) [1, 2, \"s\"]", "<TValueListSimple: TAtomFloat: 1; TAtomFloat: 2; TAtomString: s>"},
  };
  constexpr int kThreads = 4;
  constexpr int kRounds = 40;
  std::atomic<int> failures{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round)
        for (std::size_t i = 0; i < cases.size(); ++i) {
          const TCase& c = cases[(i + static_cast<std::size_t>(t)) % cases.size()];
          try {
            TCompiledScriptRec* rec = GetCompiledScript(RootScriptContext(), c.Text);
            const std::string result = RunInChild(RootScriptContext(), rec->Value.Get(), "");
            if (!c.Result || result != c.Result) ++failures;
          } catch (const EScript& e) {
            if (c.Result || e.Message != "boom") ++failures;
          } catch (...) {
            ++failures;
          }
        }
    });
  go = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  for (const TCase& c : cases) {
    TCompiledScriptRec* rec = FindCompiledScript(c.Text);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->Value->RefCount(), 1) << "a run kept or lost a reference";
  }
  FreeRootScriptContext();
}

}  // namespace
}  // namespace kr
