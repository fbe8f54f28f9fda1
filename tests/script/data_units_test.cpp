// The small units of values and of the engine around a script: DATE, OMPARAMS outside an
// attribute script, SHMEM over a memory of its own, LONGJOB, DBTRASH without a session and DS
// through its hooks.
#include <gtest/gtest.h>

#include <string>

#include "data/values/atom_dates.h"
#include "data/values/atom_values.h"
#include "data/values/value_tree.h"
#include "foundation/jobs/long_job.h"
#include "foundation/text/string_tools.h"
#include "platform/engine_services.h"
#include "script/units/date_unit.h"
#include "script/units/om_units.h"
#include "script/core/script_hooks.h"
#include "script/parser/script_parser.h"
#include "script/script_root.h"
#include "script/units/shmem_unit.h"
#include "storage/base/packed_dates.h"
#include "storage/service/object_holders.h"
#include "support/text_print.h"

namespace kr {
namespace {

// A root of attribute scripts with the library's units, the units under test among its parents
// (as USE would attach them). The global units (LONGJOB, DBTRASH, DS) are added to its manager
// as the global root would hold them.
class DataUnitsTest : public ::testing::Test {
 protected:
  DataUnitsTest() {
    RegisterScriptUnits();
    Root = CreateAttrScriptRoot();
    TFuncUnitMan* manager = GetUnitManager(Root.get());
    for (const char* name : {"LONGJOB", "DBTRASH", "DS"})
      manager->AddUnit(CreateRegisteredFuncUnit(name));
    for (const char* name : {"DATE", "SHMEM", "LONGJOB", "LIST", "DBTRASH", "DS"})
      Root->AddParent(manager->FindUnit(name)->GetContext());
    Run = TContext::CreateChild(Root.get());
  }

  // The result's text: "nil", a date as "dd.mm.yyyy", other atoms their text, other values
  // their info text; "error: message" for a failed run.
  std::string Eval(std::string_view text, TContext* context = nullptr) {
    TContext* run = context ? context : Run.get();
    TFunctionParser parser;
    TValueRef script;
    try {
      script.Reset(parser.Parse(run, text));
      TValueRef result(script->Evaluate(run));
      if (!result) return "nil";
      if (auto* atom = AsAtomValue(result.Get()))
        return atom->GetAtom() ? atom->GetAtom()->GetText() : "no atom";
      return result->GetInfoText();
    } catch (EParse& e) {
      return "parse error: " + e.Message;
    } catch (EScript& e) {
      return "error: " + e.Message;
    }
  }

  // The result value itself (a new reference).
  TValue* Value(std::string_view text) {
    TFunctionParser parser;
    TValueRef script(parser.Parse(Run.get(), text));
    return script->Evaluate(Run.get());
  }

  std::unique_ptr<TContext> Root;
  std::unique_ptr<TContext> Run;
};

struct TCase {
  const char* text;
  std::string result;
};

TEST_F(DataUnitsTest, DateFunctions) {
  const std::string internal = "error: Внутренняя ошибка скрипта";
  const TCase cases[] = {
      {"DATE::STRTODATE(\"15.03.2024\")", "15.03.2024"},
      {"DATE::STRTOTIME(\"10:20:30\")", "10:20:30"},
      {"DATE::STRTOEVENT(\"15.03.2024 10:20:30\")", "15.03.2024 10:20:30"},
      {"DATE::STRTODATE(\"не дата\")", internal},
      // 15 March 2024 is a Friday; an event counts by its date part.
      {"DATE::DAYOFWEEK(DATE::STRTODATE(\"15.03.2024\"))", "5"},
      {"DATE::DAYOFWEEK(DATE::STRTOEVENT(\"17.03.2024 23:59:00\"))", "7"},
      {"DATE::DAYOFWEEK(\"пятница\")", internal},
      {"DATE::DAYOFWEEK()", "error: DAYOFWEEK: не задана дата DATE"},
      {"DATE::YEAR(DATE::STRTODATE(\"15.03.2024\"))", "24"},
      {"DATE::MONTH(DATE::STRTODATE(\"15.03.2024\"))", "3"},
      {"DATE::DAY(DATE::STRTODATE(\"15.03.2024\"))", "15"},
      // Without DATE: day number 0, the zero date 1 January of year 1.
      {"DATE::DAY()", "1"},
      {"DATE::YEAR()", "1"},
      {"DATE::DAYSINMONTH(2024, 2)", "29"},
      {"DATE::DAYSINMONTH(2023, 2)", "28"},
      {"DATE::DAYSINMONTH2(DATE::STRTODATE(\"10.04.2023\"))", "30"},
      // The month-end rule of the calendar: 31 January plus a month runs on into March.
      {"DATE::SHIFT(DATE: DATE::STRTODATE(\"31.01.2024\"), MONTHS: 1)", "02.03.2024"},
      {"DATE::SHIFT(DATE: DATE::STRTODATE(\"15.03.2024\"), YEARS: 1, MONTHS: -12)", "15.03.2024"},
      {"DATE::SHIFT(DATE: DATE::STRTODATE(\"15.03.2024\"), DAYS: 20)", "04.04.2024"},
      {"DATE::MAKE(DATE: DATE::STRTODATE(\"15.03.2024\"), YEARS: 25)", "15.03.2025"},
      // Only the low 8 bits of 2025 (233) become the year within the century 20: year 2233.
      {"DATE::MAKE(DATE: DATE::STRTODATE(\"15.03.2024\"), YEARS: 2025)", "15.03.2233"},
      {"DATE::MAKE(DATE: DATE::STRTODATE(\"15.03.2024\"))", "15.03.2024"},
      {"DATE::MAKE(DATE: DATE::STRTODATE(\"15.03.2024\"), MONTHS: 4, DAYS: 30)", "30.04.2024"},
      {"DATE::MAKE(DATE: DATE::STRTODATE(\"15.03.2024\"), MONTHS: 13)",
       "error: MAKE: недопустимая дата (месяц 13, день 15)"},
      {"DATE::MAKE(DATE: DATE::STRTODATE(\"15.03.2024\"), MONTHS: 4, DAYS: 31)",
       "error: MAKE: недопустимая дата (месяц 4, день 31)"},
      {"DATE::MAKE(DATE: DATE::STRTODATE(\"15.03.2023\"), MONTHS: 2, DAYS: 29)",
       "error: MAKE: недопустимая дата (месяц 2, день 29)"},
  };
  for (const TCase& c : cases) EXPECT_TEXT_EQ(c.result, Eval(c.text)) << c.text;
}

TEST_F(DataUnitsTest, OMParamsNamesAndUseOutsideAnAttributeScript) {
  TFuncUnitCustom* unit = GetUnitManager(Root.get())->FindUnit("OMPARAMS");
  ASSERT_NE(unit, nullptr);
  plat::TStringList names;
  ListScriptFunctions(unit->GetContext(), names);
  EXPECT_EQ(names.Count(), 20);
  for (const char* name : {"PARAMSTR1", "PARAMSTR5", "PARAMNUM6", "PARAMNUM10", "PARAMDATE11",
                           "PARAMDATE15", "PARAMLOGIC16", "PARAMLOGIC20"})
    EXPECT_NE(FindScriptFunction(unit->GetContext(), name), nullptr) << name;
  EXPECT_THROW(TFD_OMParamsParam(0), Exception);
  EXPECT_THROW(TFD_OMParamsParam(21), Exception);
  // The root has OMPARAMS as a parent: called without the prefix, it finds no functional.
  EXPECT_TEXT_EQ(
      "error: PARAMNUM6: параметры функционала доступны только в скрипте вычисляемого атрибута",
      Eval("PARAMNUM6()"));
}

TEST_F(DataUnitsTest, SharedMemory) {
  EXPECT_TEXT_EQ("error: Не инициализирована общая память", Eval("SHMEM::GET(\"a\")"));
  TContext memory;
  SetShMemContext(Root.get(), &memory);
  const TCase cases[] = {
      {"SHMEM::GET(\"a\")", "nil"},
      {"SHMEM::SET(\"a\", 5)", "5"},
      {"SHMEM::GET(\"a\")", "5"},
      // Names are case-sensitive here.
      {"SHMEM::GET(\"A\")", "nil"},
      {"SHMEM::ADD(\"n\", 1); SHMEM::ADD(\"n\", 1); SHMEM::ADD(\"n\", 1)", "3"},
      {"SHMEM::SET(\"t\", \"ab\"); SHMEM::ADD(\"t\", \"x\")", "abx"},
      {"SHMEM::SET(\"b\", TRUE); SHMEM::ADD(\"b\", 1)", "error: Внутренняя ошибка скрипта"},
      // Without VALUE the current value is stored again; on an empty name, a value without atom.
      {"SHMEM::ADD(\"t\")", "abx"},
      {"SHMEM::ADD(\"empty\")", "no atom"},
      {"SHMEM::SET(\"l\", LIST::NEW([1, 2])); SHMEM::ADD(\"l\", 1)", "error: Внутренняя ошибка скрипта"},
  };
  for (const TCase& c : cases) EXPECT_TEXT_EQ(c.result, Eval(c.text)) << c.text;
  // The stored values live in the memory, not in the script's contexts.
  Run = TContext::CreateChild(Root.get());
  EXPECT_TEXT_EQ("3", Eval("SHMEM::GET(\"n\")"));
  EXPECT_NE(GetScriptVar(&memory, "n"), nullptr);
  // SET stores the value itself: a later change through another reference shows in the memory.
  EXPECT_TEXT_EQ("<TValueListSimple: TAtomFloat: 1; TAtomFloat: 2; TAtomFloat: 3>",
                 Eval("$l := SHMEM::GET(\"l\"); LIST::PUSH($l, 3); SHMEM::GET(\"l\")"));
}

TEST_F(DataUnitsTest, LongJobs) {
  const int live = TLongJob::LiveCount();
  // A job that is not kept is gone at the end of the call that made it.
  EXPECT_TEXT_EQ("TValueLongJob(Работа)", Eval("LONGJOB::NEWJOB(\"Работа\")"));
  EXPECT_EQ(live, TLongJob::LiveCount());

  {
    // The job lives as long as a reference to its value.
    TValueRef held(Value("$job := LONGJOB::NEWCOUNTEDJOB(\"Счёт\", 10, TRUE); "
                         "LONGJOB::SETCOUNT($job, 2 + 3)"));
    auto* value = dynamic_cast<TValueLongJob*>(held.Get());
    ASSERT_NE(value, nullptr);
    ASSERT_NE(value->Job, nullptr);
    EXPECT_EQ(live + 1, TLongJob::LiveCount());
    EXPECT_EQ(value->Job->Maximum(), 10);
    EXPECT_EQ(value->Job->Position(), 5);
    EXPECT_EQ(value->Job->DisplayKind(), 0);
    EXPECT_EQ(value->Job->Options(), kLongJobStoppable);
    EXPECT_EQ(value->Job->JobId().size(), 32u);
    EXPECT_TEXT_EQ("false", Eval("LONGJOB::CANCELED(LONGJOB::NEWJOB(\"Ещё\", TRUE))"));
  }
  EXPECT_EQ(live, TLongJob::LiveCount());
  {
    TValueRef held(Value("LONGJOB::NEWJOB(\"Простая\")"));
    auto* plain = dynamic_cast<TValueLongJob*>(held.Get());
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->Job->DisplayKind(), 2);
    EXPECT_EQ(plain->Job->Options(), 0);
  }

  // A job value cannot be copied, and a live number of object data is no count.
  EXPECT_TEXT_EQ("error: Это значение не поддерживает копирование",
                 Eval("$copy := LIST::NEW(); LIST::PUSH($copy, LONGJOB::NEWJOB(\"К\")); LIST::NEW($copy)"));
  SetScriptVar(Run.get(), "LIVE",
               new TValueAtomOM(std::make_unique<TSharedObj>(
                   TAtomVal::CreateAtom(TAtomFloat::CreateNum(5), nullptr).release())),
               true);
  EXPECT_TEXT_EQ("error: Внутренняя ошибка скрипта",
                 Eval("LONGJOB::SETCOUNT(LONGJOB::NEWJOB(\"Ж\"), $live)"));
  EXPECT_TEXT_EQ("TValueLongJob(Ж)", Eval("LONGJOB::SETCOUNT(LONGJOB::NEWJOB(\"Ж\"), 5)"));
  // A job value is needed where a job is asked for.
  EXPECT_TEXT_EQ("error: Внутренняя ошибка скрипта", Eval("$n := 5; LONGJOB::CANCELED($n)"));
  EXPECT_EQ(live, TLongJob::LiveCount());
}

TEST_F(DataUnitsTest, TrashFunctionsNeedASessionExceptForAReleaseOfNothing) {
  EXPECT_TEXT_EQ(std::string("error: ") + kNoDataSession, Eval("DBTRASH::OBJCOUNT()"));
  EXPECT_TEXT_EQ(std::string("error: ") + kNoDataSession, Eval("DBTRASH::RELEASE(2)"));
  EXPECT_TEXT_EQ("0", Eval("DBTRASH::RELEASE(0)"));
  EXPECT_TEXT_EQ("0", Eval("DBTRASH::RELEASE()"));
}

// Fakes of the data-source layer: a client source (any object but the server one) and a server
// source at recursion level 3.
struct TFakeSources {
  static inline TObject Server;
  static inline std::string Calls;
  static TScriptHooks Hooks() {
    TScriptHooks hooks;
    hooks.DSScriptExec = [](TObject* source, const std::string& script, TValue* param) -> TValue* {
      if (source == &Server) RaiseInvalidCast();
      Calls += "exec(" + script + "," + ValueInfoText(param) + ") ";
      return NewNumberValue(42);
    };
    hooks.DSUpdate = [](TObject* source, bool all) {
      if (source == &Server) RaiseInvalidCast();
      Calls += all ? "update(all) " : "update ";
    };
    hooks.DSClose = [](TObject*) { Calls += "close "; };
    hooks.DSApply = [](TObject*) { Calls += "apply "; };
    hooks.DSRepRecursLevel = [](TObject* source, std::int32_t& level) {
      level = 3;
      return source == &Server;
    };
    return hooks;
  }
};

TEST_F(DataUnitsTest, DataSourceFunctionsGoThroughTheHooks) {
  EXPECT_TEXT_EQ(std::string("error: ") + kNoDSHooks, Eval("DS::UPDATE()"));
  EXPECT_TEXT_EQ(std::string("error: ") + kNoDSHooks, Eval("DS::REPRECURSLEVEL()"));

  plat::TScopedEngineServices installed(plat::EngineServices().With(TFakeSources::Hooks()));
  TFakeSources::Calls.clear();
  // Without a data source the client functions fail; the server one tells where it runs.
  EXPECT_TEXT_EQ("error: Внутренняя ошибка скрипта", Eval("DS::APPLY()"));
  EXPECT_TEXT_EQ(std::string("error: ") + kServerSideOnly, Eval("DS::REPRECURSLEVEL()"));

  TObject client;
  Root->SetItem(kDataSourceKey, std::make_unique<TRefObj>(&client), true);
  EXPECT_TEXT_EQ("42", Eval("DS::SCRIPTEXEC(\"1 + 1\", 7)"));
  EXPECT_TEXT_EQ("nil", Eval("DS::UPDATE(); DS::UPDATE(TRUE); DS::APPLY(); DS::CLOSE()"));
  EXPECT_TEXT_EQ("exec(1 + 1,TAtomFloat: 7) update update(all) apply close ",
                 TFakeSources::Calls);
  EXPECT_TEXT_EQ(std::string("error: ") + kServerSideOnly, Eval("DS::REPRECURSLEVEL()"));

  Root->SetItem(kDataSourceKey, std::make_unique<TRefObj>(&TFakeSources::Server), true);
  EXPECT_TEXT_EQ("3", Eval("DS::REPRECURSLEVEL()"));
  EXPECT_TEXT_EQ("error: Внутренняя ошибка скрипта", Eval("DS::UPDATE()"));
}

}  // namespace
}  // namespace kr
