#include "script/script_root.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "script/parser/script_parser.h"
#include "script_root_support.h"
#include "storage/service/object_holders.h"
#include "support/sys_log_test.h"

namespace kr {
namespace {

using test::RegisterStandInUnits;
using test::RunInChild;

std::vector<std::string> UnitNames(TFuncUnitMan* manager) {
  plat::TStringList list;
  manager->ListUnitNames(list);
  std::vector<std::string> names;
  for (int i = 0; i < list.Count(); ++i) names.push_back(list.Strings(i));
  return names;
}

// The upper-cased names of the list that the registry knows, sorted: the units a root holds.
template <std::size_t N>
std::vector<std::string> RegisteredNames(const char* const (&names)[N]) {
  std::vector<std::string> result;
  for (const char* name : names)
    if (IsFuncUnitRegistered(name)) result.push_back(plat::AnsiUpperCase(name));
  std::sort(result.begin(), result.end());
  return result;
}

class TCountingUnit : public TFuncUnitCustom {
 public:
  TCountingUnit() : TFuncUnitCustom("ZZCOUNT") { ++Made; }
  void RegisterFunctions() override {}
  static inline int Made = 0;
};

TEST(ScriptUnitRegistryTest, UnitsAreMadeByNameAndReplaced) {
  EXPECT_FALSE(IsFuncUnitRegistered("ZZNEVER"));
  EXPECT_EQ(CreateRegisteredFuncUnit("ZZNEVER"), nullptr);

  RegisterFuncUnit("zzCount", [] { return std::make_unique<TCountingUnit>(); });
  EXPECT_TRUE(IsFuncUnitRegistered("ZZCOUNT"));
  TCountingUnit::Made = 0;
  auto first = CreateRegisteredFuncUnit("zzcount");
  auto second = CreateRegisteredFuncUnit("ZZCOUNT");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first.get(), second.get());  // a fresh unit every time
  EXPECT_EQ(TCountingUnit::Made, 2);
  EXPECT_EQ(first->Name, "ZZCOUNT");

  RegisterFuncUnit("ZZCOUNT", [] { return std::make_unique<test::TTestStrUnit>(); });
  EXPECT_EQ(CreateRegisteredFuncUnit("ZZCOUNT")->Name, "STR");
  EXPECT_EQ(TCountingUnit::Made, 2);
}

TEST(ScriptUnitRegistryTest, RootsTakeTheirUnitsInTheirOrder) {
  // Every unit of the attribute root is one the client knows as well, except OMPARAMS.
  for (const char* name : kAttrScriptUnitNames) {
    bool client = false;
    for (const char* other : kClientUnitNames) client = client || std::string(other) == name;
    EXPECT_EQ(client, std::string(name) != "OMPARAMS") << name;
  }
  EXPECT_STREQ(kClientUnitNames[0], "SYSTEM");
  EXPECT_STREQ(kAttrScriptUnitNames[0], "SYSTEM");
}

class ScriptRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterStandInUnits();
    FreeRootScriptContext();
  }
  void TearDown() override {
    RegisterStandInUnits();
    FreeRootScriptContext();
  }
};

TEST_F(ScriptRootTest, TheGlobalRootIsMadeOnce) {
  EXPECT_EQ(RootScriptContext(), nullptr);
  RegisterClientUnits();
  TContext* root = RootScriptContext();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(GlobalScriptContext(), root);

  TFuncUnitMan* manager = GetUnitManager(root);
  ASSERT_NE(manager, nullptr);
  EXPECT_TRUE(manager->Locking());
  EXPECT_EQ(UnitNames(manager), RegisteredNames(kClientUnitNames));
  EXPECT_NE(manager->FindUnit("STR"), nullptr);
  ASSERT_EQ(root->ParentCount(), 1);
  EXPECT_EQ(root->GetParent(0), manager->FindUnit("SYSTEM")->GetContext());

  // A script parsed and run in a child of the root reaches SYSTEM.
  auto scope = TContext::CreateChild(root);
  TFunctionParser parser;
  TValueRef script(parser.Parse(scope.get(), "$x := 2; $x + 3"));
  EXPECT_EQ(RunInChild(root, script.Get(), ""), "TAtomFloat: 5");

  for (int round = 0; round < 2; ++round) {
    try {
      if (round == 0)
        RegisterClientUnits();
      else
        SetRootScriptContext(std::make_unique<TContext>());
      ADD_FAILURE() << "a second root was accepted";
    } catch (const EScript& e) {
      EXPECT_EQ(e.Message, "Корневой контекст уже проинициализирован");
    }
    EXPECT_EQ(RootScriptContext(), root);
  }

  // Freed at shutdown, it may be set again.
  FreeRootScriptContext();
  EXPECT_EQ(RootScriptContext(), nullptr);
  SetRootScriptContext(std::make_unique<TContext>());
  EXPECT_NE(RootScriptContext(), nullptr);
}

TEST_F(ScriptRootTest, ARootWithoutSystemIsNotSet) {
  RegisterFuncUnit("SYSTEM", [] { return std::unique_ptr<TFuncUnitCustom>(); });
  EXPECT_THROW(RegisterClientUnits(), EScript);
  EXPECT_EQ(RootScriptContext(), nullptr);
  EXPECT_THROW(CreateAttrScriptRoot(), EScript);
}

TEST_F(ScriptRootTest, AttributeRootsAreBuiltAfreshWithTheirOwnUnits) {
  auto first = CreateAttrScriptRoot();
  auto second = CreateAttrScriptRoot();
  for (TContext* root : {first.get(), second.get()}) {
    TFuncUnitMan* manager = GetUnitManager(root);
    ASSERT_NE(manager, nullptr);
    EXPECT_FALSE(manager->Locking());
    EXPECT_EQ(UnitNames(manager), RegisteredNames(kAttrScriptUnitNames));
    EXPECT_NE(manager->FindUnit("STR"), nullptr);
    // SYSTEM, then OMPARAMS where the registry holds it (the library's own units registered).
    const bool params = IsFuncUnitRegistered("OMPARAMS");
    ASSERT_EQ(root->ParentCount(), params ? 2 : 1);
    EXPECT_EQ(root->GetParent(0), manager->FindUnit("SYSTEM")->GetContext());
    if (params) {
      EXPECT_EQ(root->GetParent(1), manager->FindUnit("OMPARAMS")->GetContext());
    }
    EXPECT_NE(GetFileStore(root), nullptr);
    // Not a child of the global root: the global root's units stay out of reach.
    EXPECT_EQ(RootScriptContext(), nullptr);
  }
  EXPECT_NE(GetUnitManager(first.get())->FindUnit("SYSTEM"),
            GetUnitManager(second.get())->FindUnit("SYSTEM"));
}

// --- the library's own units on the client's root ------------------------------------------------

// The global root as the program builds it, with the units this library holds.
class ClientRootProgramsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterScriptUnits();
    FreeRootScriptContext();
    RegisterClientUnits();
  }
  void TearDown() override { FreeRootScriptContext(); }
  // The result's text, "nil", or "parse: message @position" / "error: message @position".
  static std::string Run(std::string_view text) {
    auto scope = TContext::CreateChild(RootScriptContext());
    try {
      TFunctionParser parser;
      TValueRef script(parser.Parse(scope.get(), text));
      auto run = TContext::CreateChild(scope.get());
      TValueRef result(RunScriptFunction(run.get(), script.Get(), ""));
      if (!result) return "nil";
      auto* atom = dynamic_cast<TValueAtomCustom*>(result.Get());
      return atom ? ValueText(result.Get()) : ValueInfoText(result.Get());
    } catch (const EParse& e) {
      return "parse: " + e.Message + " @" + std::to_string(e.Position);
    } catch (const EScript& e) {
      return "error: " + e.Message + " @" + std::to_string(e.Position);
    }
  }
};

TEST_F(ClientRootProgramsTest, FunctionsAndListsOfTheBenchmark) {
  struct TCase {
    const char* Text;
    const char* Result;
  } cases[] = {
      // A parameter is a function of the call's context, read by its bare name.
      {"FUNC FIB(N)(IF N < 2 THEN N ELSE FIB(N - 1) + FIB(N - 2)); FIB(15)", "610"},
      // $N is a variable, which no one set: nil < 2 holds and the result is that nil.
      {"FUNC FIB(N)(IF $N < 2 THEN $N ELSE FIB($N - 1) + FIB($N - 2)); FIB(15)", "nil"},
      {"$i := 0; $s := 0; WHILE $i < 100 DO ($s := $s + $i * 3 - 1; $i := $i + 1); $s", "14750"},
      {"$i := 0; $s := \"\"; WHILE $i < 3 DO ($s := $s + \"ab\"; $i := $i + 1); $s", "ababab"},
      // LIST is a unit of the root's manager but not a parent of the root: USE attaches it.
      {"USE LIST; $l := LIST::NEW(); $i := 0; WHILE $i < 50 DO (LIST::PUSH($l, $i); "
       "$i := $i + 1); $s := 0; $i := 0; WHILE $i < LIST::COUNT($l) DO "
       "($s := $s + LIST::GET($l, $i); $i := $i + 1); FOREACH $l DO $s := $s + $CUR; $s",
       "2450"},
      {"USE LIST; $l := NEW(); PUSH($l, 1); PUSH($l, 2); COUNT($l)", "2"},
      {"LIST::NEW()", "parse: В конце лиший текст @1"},
      {"$l := NEW()", "parse: Ожидается значение @7"},
      {"USE ERRORS; SKIP(1 / 0)", "nil"},
  };
  for (const TCase& c : cases) EXPECT_EQ(Run(c.Text), c.Result) << c.Text;
}

// A tree parsed once, as the cache of attribute scripts keeps it, runs in attribute roots made
// and freed one after the other: each run reaches the functions of its own root's units.
TEST_F(ClientRootProgramsTest, ATreeRunsInRootsMadeOneAfterTheOther) {
  const char* text = "USE LIST; $l := NEW([1, 2]); $x := 2; $x * 3 + COUNT($l)";
  TValueRef script;
  {
    auto root = CreateAttrScriptRoot();
    auto scope = TContext::CreateChild(root.get());
    TFunctionParser parser;
    script.Reset(parser.Parse(scope.get(), text));
  }
  for (int round = 0; round < 3; ++round) {
    auto root = CreateAttrScriptRoot();
    auto run = TContext::CreateChild(root.get());
    TValueRef result(RunScriptFunction(run.get(), script.Get(), text));
    EXPECT_EQ(ValueText(result.Get()), "8") << round;
  }
}

// --- running -------------------------------------------------------------------------------------

class RunScriptFunctionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterStandInUnits();
    Root = CreateAttrScriptRoot();
  }
  TValueRef Parse(std::string_view text) {
    auto scope = TContext::CreateChild(Root.get());
    TFunctionParser parser;
    return TValueRef(parser.Parse(scope.get(), text));
  }
  std::unique_ptr<TContext> Root;
};

TEST_F(RunScriptFunctionTest, ResultsOfRuns) {
  struct TCase {
    const char* Text;
    const char* Result;
  } cases[] = {
      {"5", "TAtomFloat: 5"},
      {"1; RET(7); 9", "TAtomFloat: 7"},
      {"1; RET(); 9", "<nil>"},
      {"1; BRK; 9", "<nil>"},
      {"1; CONT; 9", "<nil>"},
      {"", "<nil>"},
      {"$x := 4; $x + 1", "TAtomFloat: 5"},
  };
  for (const TCase& c : cases) {
    TValueRef script = Parse(c.Text);
    EXPECT_EQ(RunInChild(Root.get(), script.Get(), c.Text), c.Result) << c.Text;
  }
}

TEST_F(RunScriptFunctionTest, StartContextIsTheOutermost) {
  TValueRef script = Parse("5");
  auto outer = TContext::CreateChild(Root.get());
  TValueRef(RunScriptFunction(outer.get(), script.Get(), ""));
  auto* start = dynamic_cast<TRefObj*>(outer->FindOwnItem("ctxstart"));
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->Obj, outer.get());

  auto inner = TContext::CreateChild(outer.get());
  TValueRef(RunScriptFunction(inner.get(), script.Get(), ""));
  EXPECT_EQ(inner->FindOwnItem("ctxstart"), nullptr);
}

TEST_F(RunScriptFunctionTest, ErrorsPassOn) {
  TValueRef failing = Parse("1; ERRAT(2)");
  try {
    RunInChild(Root.get(), failing.Get(), "");  // without a text: nothing logged
    ADD_FAILURE();
  } catch (const EScript& e) {
    EXPECT_EQ(e.Message, "boom");
    EXPECT_EQ(e.Position, 2);
  }
  TValueRef plain = Parse("FAIL");
  EXPECT_THROW(RunInChild(Root.get(), plain.Get(), "FAIL"), EScript);  // made internal by the call
}

// --- the log lines of a failing run --------------------------------------------------------------

TEST(ScriptErrorLinesTest, ColumnRowAndExcerpt) {
  std::string longText;
  for (int i = 0; i < 300; ++i) longText += static_cast<char>('a' + i % 26);
  struct TCase {
    std::string Text;
    int Position;
    std::string Header;
    std::string Excerpt;
  } cases[] = {
      {"ERRAT(1)", 1, "Ошибка <col:0,row:1> boom", "...<!>ERRAT(1)..."},
      {"1;\r\n23;ERRAT(8)", 8, "Ошибка <col:3,row:2> boom", "...1; 23;<!>ERRAT(8)..."},
      {"1;\n23;4", 6, "Ошибка <col:2,row:2> boom", "...1;\n23<!>;4..."},
      {longText, 200, "Ошибка <col:199,row:1> boom",
       "..." + longText.substr(149, 50) + "<!>" + longText.substr(199, 50) + "..."},
      {"abc", 0, "Ошибка <col:0,row:1> boom", "...<!>abc..."},   // no position
      {"abc", 9, "Ошибка <col:3,row:1> boom", "...abc<!>..."},  // past the end
      {"", 1, "Ошибка <col:0,row:1> boom", "...<!>..."},
  };
  for (const TCase& c : cases) {
    const TScriptErrorLines lines = ScriptErrorLines(c.Text, c.Position, "boom");
    EXPECT_EQ(lines.Header, c.Header) << c.Position;
    EXPECT_EQ(lines.Excerpt, c.Excerpt) << c.Position;
  }
}

class ScriptErrorLogTest : public test::SysLogFolderTest {
 protected:
  void SetUp() override {
    SysLogFolderTest::SetUp();
    RegisterStandInUnits();
    Root = CreateAttrScriptRoot();
  }
  void TearDown() override {
    Root.reset();
    SysLogFolderTest::TearDown();
  }
  std::vector<std::string> Lines() const { return SysLogFolderTest::Lines("Script"); }
  void Run(std::string_view parsed, std::string_view logged) {
    auto scope = TContext::CreateChild(Root.get());
    TFunctionParser parser;
    TValueRef script(parser.Parse(scope.get(), parsed));
    EXPECT_THROW(RunInChild(Root.get(), script.Get(), logged), EScript);
  }
  std::unique_ptr<TContext> Root;
};

TEST_F(ScriptErrorLogTest, AFailingRunWritesTwoLines) {
  Run("1;\r\n23;ERRAT(8)", "1;\r\n23;ERRAT(8)");
  Run("ERRAT(1)", "");  // no text: no lines
  Run("FAIL", "FAIL");  // the internal error at the call's position
  ShutdownSystemLog();
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "Ошибка <col:3,row:2> boom", "...1; 23;<!>ERRAT(8)...",
                         "Ошибка <col:4,row:1> Внутренняя ошибка скрипта", "...FAIL<!>..."}));
}

// A value that fails outside any call, as no parsed tree does.
class TPlainFailure : public TValue {
 public:
  TValue* Clone() const override { return new TPlainFailure(); }
  TValue* Evaluate(TContext*) override { throw Exception("plain"); }
  void GetPhys(TContext*, TValuePhys& phys) override { SetPhysAny(phys); }
};

TEST_F(ScriptErrorLogTest, OtherErrorsAreNotLogged) {
  TValueRef plain(new TPlainFailure());
  auto run = TContext::CreateChild(Root.get());
  try {
    TValueRef(RunScriptFunction(run.get(), plain.Get(), "text"));
    ADD_FAILURE();
  } catch (const EScript&) {
    ADD_FAILURE() << "became a script error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "plain");
  }
  ShutdownSystemLog();
  EXPECT_TRUE(Lines().empty());
}

}  // namespace
}  // namespace kr
