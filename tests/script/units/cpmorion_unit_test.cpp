// The CPMORION unit: its functions as the designer's help shows them, the device value, the
// driver runs with their files, long jobs, retries and errors (against a recording driver of the
// test's own), and whole runs against the device emulator.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <future>
#include <string>
#include <vector>

#include "data/values/atom_values.h"
#include "foundation/files/engine_paths.h"
#include "foundation/jobs/debug_hooks.h"
#include "foundation/jobs/long_job.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/string_list.h"
#include "script/units/cpmorion_unit.h"
#include "script/script_root.h"
#include "script_eval_support.h"
#include "support/build_paths.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "support/text_print.h"
#include "support/wait_until.h"

namespace kr {
namespace {

using test::EvalScriptInfo;

std::string CpmPhysText(const TValuePhys& phys) {
  return std::to_string(phys.Kind) + ":" + phys.ClassName;
}

TEST(CPMOrionRegistryTest, EveryFunctionHasItsParametersTypesAndHelp) {
  const struct {
    const char* Name;
    std::vector<std::pair<const char*, const char*>> Params;
    const char* Result;
    const char* Help;
  } rows[] = {
      {"OPEN", {{"ID", "1:TAtomString"}}, "1:CPMOrion100",
       "Создание объекта ЧПМ Орион 100. ID - номер com-порта."},
      {"GETLOG", {{"CPM", "1:CPMOrion100"}}, "1:TAtomString", "Чтение лога в XML из ЧПМ CPM"},
      {"PULLDATABASE", {{"CPM", "1:CPMOrion100"}}, "1:TAtomString",
       "Получение базы данных товаров из ЧПМ в формате XML"},
      {"PUSHDATABASE", {{"CPM", "1:CPMOrion100"}, {"XML", "1:TAtomString"}}, "0:",
       "Передача базы данных товаров в формате XML в ЧПМ"},
      {"GETFWVERSION", {{"CPM", "1:CPMOrion100"}}, "1:TAtomString",
       "Получить версию прошивки ЧПМ CPM"},
      {"GETSERIAL", {{"CPM", "1:CPMOrion100"}}, "1:TAtomString", "Получить серийный номер ЧПМ CPM"},
  };
  RegisterScriptUnits();
  TFuncUnitMan manager;
  manager.AddUnit(CreateRegisteredFuncUnit("CPMORION"));
  TContext* context = manager.FindUnit("CPMORION")->GetContext();
  std::vector<std::string> expected;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    expected.push_back(row.Name);
    TFunctionDecl* decl = FindScriptFunction(context, std::string("CPMORION::") + row.Name);
    ASSERT_NE(decl, nullptr);
    EXPECT_EQ(decl->Name(), row.Name);
    EXPECT_TEXT_EQ(row.Help, decl->Help());
    std::vector<std::string> names, declared;
    for (const auto& [name, type] : row.Params) {
      names.push_back(name);
      TValuePhys phys;
      decl->GetParamType(context, name, phys);
      EXPECT_EQ(type, CpmPhysText(phys)) << name;
    }
    if (decl->ParamNames()) declared = *decl->ParamNames();
    EXPECT_EQ(names, declared);
    TValuePhys result, other;
    decl->GetResultType(context, nullptr, result);
    EXPECT_EQ(row.Result, CpmPhysText(result));
    decl->GetParamType(context, "OTHER", other);
    EXPECT_EQ("0:", CpmPhysText(other));
  }
  plat::TStringList list;
  ListScriptFunctions(context, list);
  std::vector<std::string> listed;
  for (int i = 0; i < list.Count(); ++i) listed.push_back(list.Strings(i));
  std::sort(listed.begin(), listed.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, listed);
}

// The device is reached from the client's root only, never from attribute scripts.
TEST(CPMOrionRegistryTest, OnlyTheClientRootHoldsTheUnit) {
  RegisterScriptUnits();
  FreeRootScriptContext();
  RegisterClientUnits();
  EXPECT_NE(GetUnitManager(RootScriptContext())->FindUnit("CPMORION"), nullptr);
  EXPECT_EQ(GetUnitManager(CreateAttrScriptRoot().get())->FindUnit("CPMORION"), nullptr);
  FreeRootScriptContext();
}

// A context that sees the unit, and a driver setup that is put back after each test.
class CPMOrionTest : public test::TempFolderTest {
 protected:
  void SetUp() override {
    test::TempFolderTest::SetUp();
    Saved = CPMDriverSetup();
    RegisterScriptUnits();
    Root = CreateAttrScriptRoot();
    TFuncUnitMan* manager = GetUnitManager(Root.get());
    manager->AddUnit(CreateRegisteredFuncUnit("CPMORION"));
    Root->AddParent(manager->FindUnit("CPMORION")->GetContext());
  }
  void TearDown() override {
    SetCPMDriverSetup(Saved);
    test::TempFolderTest::TearDown();
  }

  void UseDriver(const std::string& program, std::uint32_t waitMs = kCPMDriverWaitMs) {
    SetCPMDriverSetup({program, waitMs});
  }

  // The script's result as a short text, "error: message" for a script error.
  std::string Eval(std::string_view text) {
    auto run = TContext::CreateChild(Root.get());
    return EvalScriptInfo(run.get(), text, false);
  }

  static std::string InternalError() { return std::string("error: ") + kScriptInternalError; }

  TCPMDriverSetup Saved;
  std::unique_ptr<TContext> Root;
};

TEST_F(CPMOrionTest, OpenMakesADeviceValueOnly) {
  UseDriver(Path("nowhere/cpmoriondrv"));  // nothing may be started
  auto run = TContext::CreateChild(Root.get());
  TFunctionParser parser;
  TValueRef script(parser.Parse(run.get(), "CPMORION::OPEN(\"3\")"));
  TValueRef device(script->Evaluate(run.get()));
  auto* value = dynamic_cast<TValueCPMOrion*>(device.Get());
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(3, value->Port);
  TValuePhys phys;
  value->GetPhys(run.get(), phys);
  EXPECT_EQ("1:CPMOrion100", CpmPhysText(phys));
  TValueRef copy(value->Clone());
  EXPECT_EQ(3, static_cast<TValueCPMOrion*>(copy.Get())->Port);

  // The refusal keeps its own class through the call, and the exception log passes it by.
  TValueRef bad(parser.Parse(run.get(), "CPMORION::OPEN(\"COM3\")"));
  EXPECT_THROW(bad->Evaluate(run.get()), EScriptCPM);
  EXPECT_FALSE(ShouldLogException(EScriptCPM("refused")));
  EXPECT_TEXT_EQ("error: Ошибка инициализации драйвера ЧПМ Орион100: 'COM3' не является "
                 "целым числом",
                 Eval("CPMORION::OPEN(\"COM3\")"));
}

// A driver of the test's own, in a folder with a blank in its name: it records each run (its
// arguments one per line, the input file's bytes) and does what the files of its folder say:
// "error" is copied to the error file, "answer" to the output file (an empty one is written when
// there is none, or while the run count is at most what "empties" holds), "wait" makes it wait
// for "release" after it made "started", "sleep" makes it sleep far longer than any wait.
class CPMOrionDriverTest : public CPMOrionTest {
 protected:
  void SetUp() override {
    CPMOrionTest::SetUp();
    Put("fake driver/cpmoriondrv",
        "#!/bin/sh\n"
        "d=\"" + SystemPath("fake driver").string() + "\"\n"
        "n=$(( $(cat \"$d/count\" 2>/dev/null || echo 0) + 1 )); echo $n > \"$d/count\"\n"
        "printf '%s\\n' \"$@\" > \"$d/args\"\n"
        "[ \"$3\" != none ] && cp \"$3\" \"$d/input\"\n"
        "[ -e \"$d/sleep\" ] && { echo $$ > \"$d/pid\"; exec sleep 60; }\n"
        "[ -e \"$d/wait\" ] && { touch \"$d/started\";\n"
        "  while [ ! -e \"$d/release\" ]; do sleep 0.01; done; }\n"
        "[ -e \"$d/error\" ] && { cp \"$d/error\" \"$5\"; exit 3; }\n"
        "[ \"$4\" = none ] && exit 0\n"
        "if [ -e \"$d/answer\" ] && [ $n -gt $(cat \"$d/empties\" 2>/dev/null || echo 0) ]; then\n"
        "  cp \"$d/answer\" \"$4\"\n"
        "else\n"
        "  : > \"$4\"\n"
        "fi\n");
    ::chmod(SystemPath("fake driver/cpmoriondrv").c_str(), 0755);
    UseDriver(Path("fake driver/cpmoriondrv"));
  }

  int Runs() const {
    return OnDisk("fake driver/count") ? std::stoi(Get("fake driver/count")) : 0;
  }
  std::vector<std::string> Args() const {
    std::vector<std::string> args;
    std::istringstream lines(Get("fake driver/args"));
    for (std::string line; std::getline(lines, line);) args.push_back(line);
    return args;
  }
};

TEST_F(CPMOrionDriverTest, AReadingCallPassesItsCommandAndReturnsTheAnswerAsItIs) {
  const std::string answer = "<serial>Орион №5</serial>\r\n  ";
  Put("fake driver/answer", answer);
  const struct {
    const char* Function;
    const char* Command;
  } cases[] = {{"GETLOG", "GetLog"},
               {"PULLDATABASE", "PullDataBase"},
               {"GETFWVERSION", "GetFWVersion"},
               {"GETSERIAL", "GetSerial"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Function);
    auto run = TContext::CreateChild(Root.get());
    TFunctionParser parser;
    TValueRef script(parser.Parse(
        run.get(), std::string("CPMORION::") + c.Function + "(CPMORION::OPEN(\"7\"))"));
    TValueRef result(script->Evaluate(run.get()));
    auto* atom = dynamic_cast<TValueAtom*>(result.Get());
    ASSERT_NE(atom, nullptr);
    EXPECT_TEXT_EQ(answer, dynamic_cast<TAtomString*>(atom->GetAtom())->GetValue());

    const std::vector<std::string> args = Args();
    ASSERT_EQ(5u, args.size());
    EXPECT_EQ("7", args[0]);
    EXPECT_EQ(c.Command, args[1]);
    EXPECT_EQ("none", args[2]);
    // The output and error files lie together in a folder of the call's own under the
    // temporary folder, gone when the call has ended.
    const std::filesystem::path out(args[3]), err(args[4]);
    EXPECT_EQ("out.xml", out.filename());
    EXPECT_EQ("err.txt", err.filename());
    EXPECT_EQ(out.parent_path(), err.parent_path());
    EXPECT_EQ(std::filesystem::path(plat::AnsiToUtf8(TempFolder())),
              out.parent_path().parent_path() / "");
    EXPECT_FALSE(std::filesystem::exists(out.parent_path()));
  }
  EXPECT_EQ(4, Runs());
}

TEST_F(CPMOrionDriverTest, PushHandsTheXmlOverAndWantsNoAnswer) {
  const std::string xml = "<?xml version=\"1.0\" encoding=\"windows-1251\"?><goods>Хлеб</goods>";
  Put("fake driver/answer", "ignored");
  EXPECT_EQ("<nil>", Eval("CPMORION::PUSHDATABASE(CPMORION::OPEN(\"2\"), \"" +
                        ReplaceAll(xml, "\"", "\\\"") + "\")"));
  const std::vector<std::string> args = Args();
  ASSERT_EQ(5u, args.size());
  EXPECT_EQ("PushDataBase", args[1]);
  EXPECT_EQ("in.xml", std::filesystem::path(args[2]).filename());
  EXPECT_EQ("none", args[3]);
  EXPECT_TEXT_EQ(xml, Get("fake driver/input"));
  EXPECT_FALSE(std::filesystem::exists(args[2]));
  EXPECT_EQ(1, Runs());

  // The text must be a plain text value; the device a device value.
  EXPECT_EQ(InternalError(), Eval("$x := 5; CPMORION::PUSHDATABASE(CPMORION::OPEN(\"2\"), $x)"));
  EXPECT_EQ(InternalError(), Eval("$d := \"2\"; CPMORION::GETLOG($d)"));
  EXPECT_EQ(1, Runs());
}

TEST_F(CPMOrionDriverTest, TheErrorFileFailsTheCallWithItsTrimmedText) {
  Put("fake driver/error", " \t Нет связи с ЧПМ\r\n");
  Put("fake driver/answer", "<log/>");
  EXPECT_TEXT_EQ("error: Нет связи с ЧПМ", Eval("CPMORION::GETLOG(CPMORION::OPEN(\"1\"))"));
  EXPECT_TEXT_EQ("error: Нет связи с ЧПМ",
                 Eval("CPMORION::PUSHDATABASE(CPMORION::OPEN(\"1\"), \"<goods/>\")"));
  const std::vector<std::string> args = Args();
  ASSERT_EQ(5u, args.size());
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(args[4]).parent_path()));
  EXPECT_EQ(2, Runs());
}

// An empty answer starts the driver again: up to 11 runs, the last answer stands.
TEST_F(CPMOrionDriverTest, AnEmptyAnswerIsAskedForAgain) {
  const struct {
    int Empties;
    const char* Result;
    int Runs;
  } cases[] = {{0, "42", 1}, {3, "42", 4}, {10, "42", 11}, {11, "", 11}, {50, "", 11}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Empties);
    Put("fake driver/answer", "42");
    Put("fake driver/empties", std::to_string(c.Empties));
    Put("fake driver/count", "0");
    EXPECT_EQ(c.Result, Eval("CPMORION::GETSERIAL(CPMORION::OPEN(\"4\"))"));
    EXPECT_EQ(c.Runs, Runs());
  }
}

TEST_F(CPMOrionDriverTest, AMissingDriverFailsBeforeAnyRun) {
  const std::string missing = Path("no such folder/cpmoriondrv");
  UseDriver(missing);
  EXPECT_TEXT_EQ("error: Не найден драйвер: " + missing,
                 Eval("CPMORION::GETSERIAL(CPMORION::OPEN(\"1\"))"));
  // A relative path is the base folder's.
  UseDriver("no such folder/cpmoriondrv");
  EXPECT_TEXT_EQ(
      "error: Не найден драйвер: " + JoinPath(BaseFolder(), "no such folder/cpmoriondrv"),
                 Eval("CPMORION::GETSERIAL(CPMORION::OPEN(\"1\"))"));
  // A file that cannot be run is the system's error.
  Put("plain file", "text");
  UseDriver(Path("plain file"));
  EXPECT_EQ(InternalError(), Eval("CPMORION::GETSERIAL(CPMORION::OPEN(\"1\"))"));
  EXPECT_EQ(0, Runs());
}

// A driver that writes no answer at all is a file error, not an empty answer.
TEST_F(CPMOrionDriverTest, NoOutputFileIsAnError) {
  Put("fake driver/cpmoriondrv", "#!/bin/sh\nexit 0\n");
  EXPECT_EQ(InternalError(), Eval("CPMORION::GETLOG(CPMORION::OPEN(\"1\"))"));
}

// A driver still running when the wait ends is killed before its files are read.
TEST_F(CPMOrionDriverTest, AHangingDriverIsEndedWhenTheWaitIsOver) {
  // Long enough for the driver to write its pid on a loaded machine; the driver sleeps far longer.
  UseDriver(Path("fake driver/cpmoriondrv"), 3000);
  Put("fake driver/sleep", "");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(InternalError(), Eval("CPMORION::GETLOG(CPMORION::OPEN(\"1\"))"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  ASSERT_TRUE(OnDisk("fake driver/pid"));
  const pid_t pid = std::stoi(Get("fake driver/pid"));
  EXPECT_TRUE(test::WaitUntil([pid] { return ::kill(pid, 0) != 0; }));
}

// The tests that call from several threads; their name lets the thread checker run them.
class ScriptThreadsCPMOrionTest : public CPMOrionDriverTest {};

// The long job of a slow operation is there while the driver runs and gone after the call,
// after an error too; the quick ones make none.
TEST_F(ScriptThreadsCPMOrionTest, SlowOperationsShowALongJobWhileTheDriverRuns) {
  const struct {
    const char* Call;
    bool Job;
    bool Fails;
  } cases[] = {
      {"CPMORION::GETLOG(CPMORION::OPEN(\"1\"))", true, false},
      {"CPMORION::PULLDATABASE(CPMORION::OPEN(\"1\"))", true, true},
      {"CPMORION::PUSHDATABASE(CPMORION::OPEN(\"1\"), \"<goods/>\")", true, false},
      {"CPMORION::GETSERIAL(CPMORION::OPEN(\"1\"))", false, false},
  };
  Put("fake driver/answer", "x");
  Put("fake driver/wait", "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Call);
    std::filesystem::remove(SystemPath("fake driver/started"));
    std::filesystem::remove(SystemPath("fake driver/release"));
    std::filesystem::remove(SystemPath("fake driver/error"));
    if (c.Fails) Put("fake driver/error", "сбой");
    const int live = TLongJob::LiveCount();
    auto call = std::async(std::launch::async, [this, &c] { return Eval(c.Call); });
    ASSERT_TRUE(test::WaitUntil([this] { return OnDisk("fake driver/started"); }));
    EXPECT_EQ(live + (c.Job ? 1 : 0), TLongJob::LiveCount());
    Put("fake driver/release", "");
    const std::string result = call.get();
    EXPECT_EQ(c.Fails, result.rfind("error: ", 0) == 0) << result;
    EXPECT_EQ(live, TLongJob::LiveCount());
  }
}

// Two calls at once never share their files.
TEST_F(ScriptThreadsCPMOrionTest, CallsAtOnceKeepTheirFilesApart) {
  Put("fake driver/cpmoriondrv",
      "#!/bin/sh\n"
      "cp \"$3\" \"$4\"\n");
  std::vector<std::future<int>> calls;
  for (int i = 0; i < 4; ++i) {
    // Each answer must be the call's own input: the number of answers that were.
    calls.push_back(std::async(std::launch::async, [i] {
      int own = 0;
      for (int k = 0; k < 5; ++k) {
        const std::string input = "<x call=\"" + std::to_string(i * 10 + k) + "\"/>";
        if (RunCPMDriver(1, "GetLog", input, true) == input) ++own;
      }
      return own;
    }));
  }
  for (auto& call : calls) EXPECT_EQ(5, call.get());
}

// Whole runs against the device emulator, whose state lies in the test's folder.
class CPMOrionEmulatorTest : public CPMOrionTest {
 protected:
  void SetUp() override {
    CPMOrionTest::SetUp();
    State = std::make_unique<test::TScopedEnv>("CPMORION_STATE", SystemPath("state").string());
    UseDriver(plat::FromSystemPath(test::kCpmOrionDriver), 5000);
  }
  void TearDown() override {
    State.reset();
    CPMOrionTest::TearDown();
  }
  std::unique_ptr<test::TScopedEnv> State;
};

TEST_F(CPMOrionEmulatorTest, KeepsTheGoodsAndTheLogOfEachPort) {
  const std::string goods =
      "<?xml version=\\\"1.0\\\" encoding=\\\"windows-1251\\\"?>\r\n<goods><item code=\\\"1\\\" "
      "name=\\\"Хлеб\\\" price=\\\"25,50\\\"/><item code=\\\"2\\\" name=\\\"Молоко\\\" "
      "price=\\\"61.00\\\"/></goods>";
  std::string stored = ReplaceAll(goods, "\\\"", "\"");
  EXPECT_EQ("<nil>",
            Eval("$d := CPMORION::OPEN(\"3\"); CPMORION::PUSHDATABASE($d, \"" + goods + "\")"));
  EXPECT_TEXT_EQ(stored, Eval("CPMORION::PULLDATABASE(CPMORION::OPEN(\"3\"))"));
  const std::string log = Eval("CPMORION::GETLOG(CPMORION::OPEN(\"3\"))");
  EXPECT_NE(std::string::npos, log.find("<log port=\"3\">")) << log;
  EXPECT_NE(std::string::npos, log.find("kind=\"load\" items=\"2\"")) << log;
  EXPECT_EQ("OR00001003", Eval("CPMORION::GETSERIAL(CPMORION::OPEN(\"3\"))"));
  EXPECT_TEXT_EQ("Орион 100 эмулятор 1.0", Eval("CPMORION::GETFWVERSION(CPMORION::OPEN(\"3\"))"));

  // Another port is another device.
  EXPECT_TEXT_EQ("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<goods/>\r\n",
                 Eval("CPMORION::PULLDATABASE(CPMORION::OPEN(\"4\"))"));
  EXPECT_EQ(std::string::npos, Eval("CPMORION::GETLOG(CPMORION::OPEN(\"4\"))").find("load"));
}

TEST_F(CPMOrionEmulatorTest, RefusesWhatItCannotDo) {
  const struct {
    const char* Call;
    const char* Error;
  } cases[] = {
      {"CPMORION::PUSHDATABASE(CPMORION::OPEN(\"1\"), \"<list/>\")",
       "База товаров должна начинаться элементом goods"},
      {"CPMORION::PUSHDATABASE(CPMORION::OPEN(\"1\"), \"<goods><item code=\\\"x\\\" "
       "name=\\\"a\\\" price=\\\"1\\\"/></goods>\")",
       "Товар 1: неверный код"},
      {"CPMORION::PUSHDATABASE(CPMORION::OPEN(\"1\"), \"\")", "Нет базы товаров для загрузки"},
      {"CPMORION::GETLOG(CPMORION::OPEN(\"0\"))", "Неверный номер порта 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Call);
    EXPECT_TEXT_EQ(std::string("error: ") + c.Error, Eval(c.Call));
  }
  try {
    RunCPMDriver(1, "Sell", "", true);
    ADD_FAILURE() << "an unknown command ran";
  } catch (const EScript& e) {
    EXPECT_TEXT_EQ("Неизвестная команда Sell", e.Message);
  }
  // A refused load keeps the database as it was.
  EXPECT_TEXT_EQ("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<goods/>\r\n",
                 Eval("CPMORION::PULLDATABASE(CPMORION::OPEN(\"1\"))"));
}

TEST_F(CPMOrionEmulatorTest, TestModesGiveErrorsEmptyAnswersAndHangs) {
  Put("state/port5.test", "error   Сбой обмена с ЧПМ \r\n");
  EXPECT_TEXT_EQ("error: Сбой обмена с ЧПМ", Eval("CPMORION::GETSERIAL(CPMORION::OPEN(\"5\"))"));

  Put("state/port5.test", "empty 3");
  EXPECT_EQ("OR00001005", Eval("CPMORION::GETSERIAL(CPMORION::OPEN(\"5\"))"));
  EXPECT_EQ("empty 0", Get("state/port5.test"));
  Put("state/port5.test", "empty 20");
  EXPECT_EQ("", Eval("CPMORION::GETSERIAL(CPMORION::OPEN(\"5\"))"));
  EXPECT_EQ("empty 9", Get("state/port5.test"));  // 11 runs

  UseDriver(plat::FromSystemPath(test::kCpmOrionDriver), 300);
  Put("state/port5.test", "hang");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(InternalError(), Eval("CPMORION::GETSERIAL(CPMORION::OPEN(\"5\"))"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  // The killed run let go of the port: the next one is served.
  Put("state/port5.test", "");
  UseDriver(plat::FromSystemPath(test::kCpmOrionDriver), 5000);
  EXPECT_EQ("OR00001005", Eval("CPMORION::GETSERIAL(CPMORION::OPEN(\"5\"))"));

  UseDriver(plat::FromSystemPath(test::kCpmOrionDriver) + ".missing");
  EXPECT_TEXT_EQ("error: Не найден драйвер: " + plat::FromSystemPath(test::kCpmOrionDriver) +
                     ".missing",
                 Eval("CPMORION::GETSERIAL(CPMORION::OPEN(\"5\"))"));
}

}  // namespace
}  // namespace kr
