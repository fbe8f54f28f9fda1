// Script-computed attributes through the real data engine: scripts computed on write that read
// their inputs through OMPARAMS, the parse taken from the cache, results and failures written
// back, the shared memory of a session, and the start of four threads computing one script.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "attr_script_support.h"
#include "data/engine/object_trash.h"
#include "script/units/om_units.h"
#include "script/parser/script_cache.h"
#include "script/parser/script_parser.h"
#include "script/script_root.h"
#include "foundation/base/utils.h"
#include "platform/codepage.h"
#include "storage/base/calendar_text.h"
#include "storage/enterprise_test_support.h"
#include "support/text_print.h"
#include "data/transaction_model_support.h"

namespace kr {
namespace {

using test::Number;
using test::Text;

// The records of the cache holding exactly this text.
int CachedCopies(std::string_view text) {
  int count = 0;
  for (TCompiledScriptRec* rec = FindCompiledScript(text); rec; rec = rec->Next.load())
    count += rec->Text == text;
  return count;
}

// The message of the error the action raises, "no error" when it passes.
template <class F>
std::string ErrorOf(F&& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

class AttrScriptTest : public test::AttrScriptFixture {
 protected:
  void SetUp() override {
    test::AttrScriptFixture::SetUp();
    StartEngine(std::make_unique<TEnterpriseObjectService>(test::FolderServiceParams(Path())));
  }
};

TEST_F(AttrScriptTest, ScriptsComputeOnWriteFromTheirInputs) {
  struct TCase {
    const char* script;
    const char* result;
  };
  // Имя "Анна" (input 2), Число 5 (input 7), Дата 15.03.2024 (input 12), Флаг unset (input 17).
  const TCase cases[] = {
      {"PARAMSTR1() + \" \" + PARAMNUM6()", "Анна 5"},
      {"USE DATE; \"год \" + DATE::YEAR(PARAMDATE11())", "год 24"},
      {"$x := PARAMNUM6() * 2; RETURN(\"\" + $x); \"не здесь\"", "10"},
      // An input without a value reads as nil: the addition takes it as an empty text.
      {"\"флаг:\" + PARAMLOGIC16()", "флаг:"},
  };
  const std::unique_ptr<TAtomValue> name = Text("Анна"), five = Number(5);
  const std::unique_ptr<TAtomValue> date = TAtomDate::CreatePacked(StrToPackedDate("15.03.2024"));
  for (const TCase& c : cases) {
    const std::unique_ptr<TAtomValue> script = Text(c.script);
    const TObjId id = WriteBlock(0, {{Model.name, name.get()}, {Model.number, five.get()},
                                     {Model.date, date.get()}, {Model.script, script.get()}});
    EXPECT_TEXT_EQ(c.result, Read(id, Model.result)) << c.script;
    // The hidden companion passes the text on.
    EXPECT_TEXT_EQ(c.script, Read(id, Model.source));
  }

  // A changed input runs the script again; a number result for a number attribute.
  const std::unique_ptr<TAtomValue> script = Text("PARAMSTR1() + \":\" + PARAMNUM6()");
  const std::unique_ptr<TAtomValue> doubled = Text("PARAMNUM6() * 2");
  const TObjId id = WriteBlock(0, {{Model.name, name.get()}, {Model.number, five.get()},
                                   {Model.script, script.get()}, {Model.script2, doubled.get()}});
  EXPECT_TEXT_EQ("Анна:5", Read(id, Model.result));
  EXPECT_TEXT_EQ("10", Read(id, Model.numResult));
  const std::unique_ptr<TAtomValue> seven = Number(7), other = Text("Жанна");
  WriteBlock(id, {{Model.number, seven.get()}});
  EXPECT_TEXT_EQ("Анна:7", Read(id, Model.result));
  EXPECT_TEXT_EQ("14", Read(id, Model.numResult));
  WriteBlock(id, {{Model.name, other.get()}});
  EXPECT_TEXT_EQ("Жанна:7", Read(id, Model.result));
}

TEST_F(AttrScriptTest, AnEmptyScriptOrNoResultLeavesTheAttributeUnchanged) {
  const std::unique_ptr<TAtomValue> first = Text("\"первое\""), empty = Text(""),
                                    none = Text("PARAMSTR2()"), broken = Text("BREAK()");
  const TObjId id = WriteBlock(0, {{Model.script, first.get()}});
  EXPECT_TEXT_EQ("первое", Read(id, Model.result));
  for (const TAtomValue* script : {empty.get(), none.get(), broken.get()}) {
    WriteBlock(id, {{Model.script, script}});
    EXPECT_TEXT_EQ("первое", Read(id, Model.result)) << script->GetText();
  }
}

TEST_F(AttrScriptTest, TheParseComesFromTheCache) {
  // Texts of their own, so that other tests leave no records of them.
  const std::string text = "PARAMSTR1() + \" кэш \" + PARAMNUM6() // " + NewGuidHex();
  const std::unique_ptr<TAtomValue> script = Text(text), name = Text("а"), one = Number(1),
                                    two = Number(2);
  EXPECT_EQ(0, CachedCopies(text));
  const TObjId a = WriteBlock(0, {{Model.name, name.get()}, {Model.number, one.get()},
                                  {Model.script, script.get()}});
  ASSERT_EQ(1, CachedCopies(text));
  TCompiledScriptRec* record = FindCompiledScript(text);
  // Another input, another object with the same text: the one parse serves them all.
  WriteBlock(a, {{Model.number, two.get()}});
  const TObjId b = WriteBlock(0, {{Model.script, script.get()}, {Model.name, name.get()}});
  EXPECT_TEXT_EQ("а кэш 2", Read(a, Model.result));
  EXPECT_TEXT_EQ("а кэш ", Read(b, Model.result));
  EXPECT_EQ(1, CachedCopies(text));
  EXPECT_EQ(record, FindCompiledScript(text));

  // A new text is parsed once.
  const std::string changed = text + " изменён";
  const std::unique_ptr<TAtomValue> changedScript = Text(changed);
  WriteBlock(a, {{Model.script, changedScript.get()}});
  WriteBlock(a, {{Model.number, one.get()}});
  EXPECT_EQ(1, CachedCopies(changed));
}

TEST_F(AttrScriptTest, FailingScriptsFailTheWrite) {
  const std::unique_ptr<TAtomValue> good = Text("\"хорошо\"");
  const TObjId id = WriteBlock(0, {{Model.script, good.get()}});
  struct TCase {
    const char* script;
    const char* message;  // a part of the error's text
  };
  const TCase cases[] = {
      // A number for a text attribute: the assignment's type mismatch.
      {"5", ""},
      {"ERROR(\"сбой скрипта\")", "сбой скрипта"},
      {"1 +", ""},
      {"[1, 2]", "Invalid class typecast"},
      {"NOSUCH()", ""},
  };
  for (const TCase& c : cases) {
    const std::unique_ptr<TAtomValue> script = Text(c.script);
    const std::string message = ErrorOf([&] { WriteBlock(id, {{Model.script, script.get()}}); });
    EXPECT_NE("no error", message) << c.script;
    EXPECT_NE(std::string::npos, message.find(c.message)) << c.script << ": " << message;
    EXPECT_TEXT_EQ("хорошо", Read(id, Model.result)) << c.script;
  }
}

TEST_F(AttrScriptTest, WithoutTheScriptLayerTheWriteFailsClearly) {
  plat::TScopedEngineServices bare(plat::EngineServices().With(TAttrScriptServices{}));
  const std::unique_ptr<TAtomValue> script = Text("\"x\"");
  const std::string message = ErrorOf([&] { WriteBlock(0, {{Model.script, script.get()}}); });
  EXPECT_NE(std::string::npos, message.find(kNoAttrScriptRunner)) << message;
}

TEST_F(AttrScriptTest, SharedMemoryLivesAsLongAsTheSession) {
  const std::unique_ptr<TAtomValue> store = Text("USE SHMEM; SHMEM::SET(\"имя\", PARAMSTR1())"),
                                    load = Text("USE SHMEM; SHMEM::GET(\"имя\")"), name = Text("Анна");
  TObjId first = 0;
  {
    TWriteBlock block(*Engine);
    first = Write(0, {{Model.name, name.get()}, {Model.script, store.get()}}, Model.goods->IDT);
    // A second attribute script of the same session sees the value.
    Write(first, {{Model.script3, load.get()}}, Model.goods->IDT);
    block.End(true);
  }
  EXPECT_TEXT_EQ("Анна", Read(first, Model.result));
  EXPECT_TEXT_EQ("Анна", Read(first, Model.result2));
  // A new session starts with an empty memory: the script returns nothing.
  const TObjId second = WriteBlock(0, {{Model.script3, load.get()}});
  EXPECT_TEXT_EQ("unset", Read(second, Model.result2));
}

TEST_F(AttrScriptTest, TrashFunctionsCountAndReleaseTheSessionsTrash) {
  auto root = std::make_unique<TContext>();
  auto* manager = new TFuncUnitMan();
  SetUnitManager(root.get(), manager, true);
  manager->AddUnit(CreateRegisteredFuncUnit("SYSTEM"));
  manager->AddUnit(CreateRegisteredFuncUnit("DBTRASH"));
  root->AddParent(manager->FindUnit("SYSTEM")->GetContext());
  // The superobject (the first object, of the superclass) keeps the trash's list; two deleted
  // objects lie in the trash.
  {
    TWriteBlock super(*Engine);
    ASSERT_EQ(1u, Write(0, {}, Model.Decl().Types->SuperclassType()->IDT));
    super.End(true);
  }
  const TObjId a = WriteBlock(0, {}), b = WriteBlock(0, {});
  TWriteBlock block(*Engine);
  for (TObjId id : {a, b}) {
    std::unique_ptr<TStructVal> object = TStructVal::CreateByID(id);
    object->GetHeaderPtr()[kHeaderDeleted] = 1;
    Engine->DataEngine().Trash().Put(*object);
  }
  TFunctionParser parser;
  TValueRef script(parser.Parse(
      root.get(), "USE DBTRASH; $m := DBTRASH::OBJCOUNT(); $r := DBTRASH::RELEASE(1); "
                  "\"\" + $m + \"/\" + $r + \"/\" + DBTRASH::OBJCOUNT() + \"/\" + DBTRASH::RELEASE(0)"));
  TValueRef result(script->Evaluate(root.get()));
  EXPECT_TEXT_EQ("TAtomString: 2/1/1/0", ValueInfoText(result.Get()));
  block.End(false);
}

// Four threads, each in its own sessions, compute attributes with the same script: the parse is
// shared through the cache, each computation builds its own attribute-script root.
class ScriptThreadsAttrTest : public test::AttrScriptFixture {};

TEST_F(ScriptThreadsAttrTest, FourThreadsComputeTheSameScript) {
  auto params = test::SmallObjServParams();
  params->CellTableSize = 512;
  params->SessionCount = 40;
  params->WaitOpenSession = 5000;
  params->CacheSize = 0x100000;
  StartEngine(std::make_unique<TEnterpriseObjectService>(std::move(params)));
  const std::string text =
      "USE SHMEM; SHMEM::ADD(\"счёт\", 1); PARAMSTR1() + \"/\" + PARAMNUM6() + \"/\" + SHMEM::GET(\"счёт\") "
      "// " + NewGuidHex();
  constexpr int kThreads = 4;
  constexpr int kRounds = 10;
  std::mutex mutex;
  std::vector<std::string> failures;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      try {
        for (int round = 0; round < kRounds; ++round) {
          const std::string name = "п" + std::to_string(t);
          const std::unique_ptr<TAtomValue> script = Text(text), nameValue = Text(name),
                                            before = Number(round + 100), number = Number(round);
          const TObjId id = WriteBlock(0, {{Model.name, nameValue.get()},
                                           {Model.number, before.get()},
                                           {Model.script, script.get()},
                                           {Model.number, number.get()}});
          // Two computations in this session: the memory counted both.
          const std::string expected = name + "/" + std::to_string(round) + "/2";
          const std::string got = Read(id, Model.result);
          if (got != expected) {
            std::lock_guard lock(mutex);
            failures.push_back(expected + " != " + got);
          }
        }
      } catch (const std::exception& e) {
        std::lock_guard lock(mutex);
        failures.push_back(e.what());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& failure : failures) ADD_FAILURE() << plat::AnsiToUtf8(failure);
  EXPECT_EQ(1, CachedCopies(text));
}

}  // namespace
}  // namespace kr
