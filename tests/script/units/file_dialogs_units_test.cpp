// The FILE and DIALOGS units: their registration, files written and read byte for byte, the
// programs they start (through a recording document opener and a recording report viewer), and
// the dialogs answered by headless fakes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "data/session/file_store_root.h"
#include "foundation/files/engine_paths.h"
#include "foundation/files/folders.h"
#include "platform/engine_services.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/gui/hooks.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/string_list.h"
#include "script/units/file_dialogs_units.h"
#include "script/core/script_budget.h"
#include "script/core/script_hooks.h"
#include "script/script_root.h"
#include "script_eval_support.h"
#include "storage/service/object_holders.h"
#include "support/temp_folder.h"
#include "support/text_print.h"
#include "support/wait_until.h"
#include "unit_declarations_support.h"

namespace kr {
namespace {

using namespace kr::test;

// --- Registration --------------------------------------------------------------------------------

const char* const kUnchecked = "0:";

const std::vector<TFunctionRow>& Rows() {
  static const std::vector<TFunctionRow> rows = {
      {"FILE", "LOAD", {{"FILENAME", kStr}}, kStr,
       "Загрузить файл FILENAME в строку. Возвращает полученную строку."},
      {"FILE", "SAVE", {{"FILENAME", kStr}, {"VALUE", kStr}}, kAny,
       "Сохранить строку Value в файл FILENAME."},
      {"FILE", "SAVE_WIN", {{"FILENAME", kStr}, {"VALUE", kStr}}, kAny,
       "Тоже самое, что и SAVE, но имя файла в обычнойм WIN формате."},
      {"FILE", "EXEC", {{"FILENAME", kStr}}, kAny, "Открыть файл редактором по-умолчанию."},
      {"FILE", "EXECKRP", {{"REPORTTEXT", kStr}, {"AUTOPRINT", kLogic}}, kAny,
       "Открыть отчёт редактором отчётов."},
      {"DIALOGS", "HINTINFO", {{"TEXT", kStr}, {"CAPTION", kStr}}, kUnchecked,
       "Вывод информационного всплывающего сообщения TEXT с заголовком CAPTION."},
      {"DIALOGS", "OPENFILETEXT", {{"CAPTION", kStr}}, kStr,
       "Открыть текст из файла. CAPTION - заголовок диалога."},
      {"DIALOGS", "OPENFILE", {{"CAPTION", kStr}}, kStr,
       "Открыть файл. CAPTION - заголовок диалога. Результат - путь к файлу."},
      {"DIALOGS", "DLGQUESTION", {{"TEXT", kStr}, {"CAPTION", kStr}}, kLogic,
       "Диалог-вопрос с заголовком CAPTION и текстом вопроса TEXT. Возвращает TRUE если "
       "пользователь нажал кнопку \"Да\""},
      {"DIALOGS", "APPMSGS", {}, kUnchecked, "Application.ProcessMessages"},
      {"DIALOGS", "SETFOCUS", {{"ENT_NAME", kStr}}, kUnchecked,
       "Установка фокуса на именованную сущность. См. свойства сущности->Идентификационное "
       "имя."},
  };
  return rows;
}

TEST(FileDialogsRegistryTest, EveryFunctionHasItsParametersTypesAndHelp) {
  RegisterScriptUnits();
  TFuncUnitMan manager;
  for (const char* unit : {"FILE", "DIALOGS"}) manager.AddUnit(CreateRegisteredFuncUnit(unit));
  ExpectDeclarations(manager, Rows());

  // EXECKRP answers text for every name but AUTOPRINT; the others leave other names unchecked.
  const struct {
    const char* Function;
    const char* Param;
    const char* Type;
  } others[] = {{"FILE::EXECKRP", "OTHER", kStr},
                {"FILE::EXECKRP", "AUTOPRINT", kLogic},
                {"FILE::LOAD", "OTHER", kUnchecked},
                {"DIALOGS::SETFOCUS", "OTHER", kUnchecked}};
  for (const auto& c : others) {
    SCOPED_TRACE(std::string(c.Function) + " " + c.Param);
    const std::string function = c.Function;
    TContext* context = manager.FindUnit(function.substr(0, function.find(':')))->GetContext();
    TValuePhys phys;
    FindScriptFunction(context, function)->GetParamType(context, c.Param, phys);
    EXPECT_EQ(c.Type, PhysText(phys));
  }
}

// The client's root holds both units; attribute scripts reach neither.
TEST(FileDialogsRegistryTest, OnlyTheClientRootHoldsTheUnits) {
  RegisterScriptUnits();
  FreeRootScriptContext();
  RegisterClientUnits();
  auto attr = CreateAttrScriptRoot();
  for (const char* unit : {"FILE", "DIALOGS"}) {
    SCOPED_TRACE(unit);
    EXPECT_NE(GetUnitManager(RootScriptContext())->FindUnit(unit), nullptr);
    EXPECT_EQ(GetUnitManager(attr.get())->FindUnit(unit), nullptr);
  }
  FreeRootScriptContext();
}

// --- Running the functions -----------------------------------------------------------------------

// What the fakes of the user interface saw, in order.
struct TUiLog {
  std::vector<std::string> Calls;
  bool Answer = false;                   // DLGQUESTION's answer
  std::string Chosen;                    // the chooser's answer; empty: cancelled
  std::vector<std::string> Focusable;    // the names FocusEntity finds
};

class FileDialogsUnitsTest : public test::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    RegisterScriptUnits();
    Root = CreateAttrScriptRoot();
    TFuncUnitMan* manager = GetUnitManager(Root.get());
    for (const char* name : {"FILE", "DIALOGS", "STR"}) {
      if (!manager->FindUnit(name)) manager->AddUnit(CreateRegisteredFuncUnit(name));
      Root->AddParent(manager->FindUnit(name)->GetContext());
    }
    // The client's file store: the local disk under "file", the base folder under "work".
    Root->SetItem("filestore", std::make_unique<TSharedObj>(CreateFileStoreRoot().release()),
                  true);
    InstallHooks();
  }

  // Every member of the user interface's part answered by the log; `without` drops them all.
  void InstallHooks(bool without = false) {
    Services.reset();
    TScriptHooks hooks = ScriptHooks();
    plat::TGuiHooks gui = plat::GuiHooks();
    if (!without) {
      hooks.ShowInfoNotice = [this](const std::string& text, const std::string& caption) {
        Ui.Calls.push_back("notice " + caption + ": " + text);
      };
      hooks.AskYesNo = [this](const std::string& caption, const std::string& text) {
        Ui.Calls.push_back("ask " + caption + ": " + text);
        return Ui.Answer;
      };
      hooks.ShowMessage = [this](const std::string& text) {
        Ui.Calls.push_back("message " + text);
      };
      hooks.FocusEntity = [this](TObject* entity, const std::string& name) {
        Ui.Calls.push_back("focus " + name + (entity == &Entity ? "" : " (another entity)"));
        return std::find(Ui.Focusable.begin(), Ui.Focusable.end(), name) != Ui.Focusable.end();
      };
      hooks.ProcessMessages = [this] { Ui.Calls.push_back("pump"); };
    }
    gui.OpenFile = [this](const plat::TFileDialogOptions& options, std::string& fileName) {
      Ui.Calls.push_back("open " + options.Title);
      fileName = Ui.Chosen;
      return !Ui.Chosen.empty();
    };
    Services = std::make_unique<plat::TScopedEngineServices>(
        plat::EngineServices().With(hooks).With(gui));
  }

  void TearDown() override {
    Services.reset();
    TempFolderTest::TearDown();
  }

  // Runs the text in a fresh child of the root with the variables set; "error: message" for a
  // script error.
  std::string Eval(const std::string& text) {
    Run = TContext::CreateChild(Root.get());
    for (const auto& [name, value] : Vars)
      SetScriptVar(Run.get(), name, NewStringValue(value), false);
    return test::EvalScriptInfo(Run.get(), text, false);
  }

  static std::string InternalError() { return std::string("error: ") + kScriptInternalError; }

  // The local-disk form of a file of the test folder: "file:\C\tmp\...\name".
  std::string FileURL(const std::string& name) const {
    std::string path = Path(name);
    std::replace(path.begin(), path.end(), '/', '\\');
    return "file:\\C" + path;
  }
  // The same file as an ordinary local path: "C:\tmp\...\name".
  std::string WinPath(const std::string& name) const {
    std::string path = Path(name);
    std::replace(path.begin(), path.end(), '/', '\\');
    return "C:" + path;
  }

  // A shell script of the test folder, made executable.
  void PutProgram(const std::string& systemPath, const std::string& body) const {
    std::ofstream(systemPath, std::ios::binary) << "#!/bin/sh\n" << body;
    ::chmod(systemPath.c_str(), 0755);
  }

  TUiLog Ui;
  TObject Entity;
  std::map<std::string, std::string> Vars;
  std::unique_ptr<plat::TScopedEngineServices> Services;
  std::unique_ptr<TContext> Root;
  std::unique_ptr<TContext> Run;
};

// LOAD gives the bytes as they stand; SAVE and SAVE_WIN write the text as lines.
TEST_F(FileDialogsUnitsTest, LoadReadsBytesAndSaveWritesLines) {
  const struct {
    std::string Text;
    std::string Bytes;
  } cases[] = {
      {"", ""},
      {"a", "a\r\n"},
      {"a\nb", "a\r\nb\r\n"},
      {"a\r\n\r\nb\rc", "a\r\n\r\nb\r\nc\r\n"},
      {"\xC0\xE1\xE2\n\xFF", "\xC0\xE1\xE2\r\n\xFF\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    Vars = {{"TEXT", c.Text}, {"URL", FileURL("x.txt")}, {"WIN", WinPath("y.txt")}};
    EXPECT_EQ("<nil>", Eval("FILE::SAVE($URL, $TEXT)"));
    EXPECT_EQ(c.Bytes, Get("x.txt"));
    EXPECT_EQ("", Eval("FILE::SAVE_WIN($WIN, $TEXT)"));
    EXPECT_EQ(c.Bytes, Get("y.txt"));
  }

  static const char kBytes[] = "line\r\nlone\nend\rtail\0zero\xC0";
  const std::string bytes(kBytes, sizeof kBytes - 1);
  Put("in.bin", bytes);
  Vars = {{"URL", FileURL("in.bin")}};
  EXPECT_EQ(bytes, Eval("FILE::LOAD($URL)"));
  // The base folder's drive reaches the same kind of file.
  const std::string workName = "file_unit_" + std::to_string(::getpid()) + ".txt";
  SaveTextLines(MakeAbsolutePath(workName), "w");
  Vars = {{"WORK", "work:\\" + workName}};
  EXPECT_EQ("w\r\n", Eval("FILE::LOAD($WORK)"));
  plat::DeleteFile(MakeAbsolutePath(workName));
}

// LOAD charges the run's budget with the bytes it reads: a file larger than the budget allows
// ends the run with the budget's error, and nothing of it stays charged.
TEST_F(FileDialogsUnitsTest, LoadStaysWithinTheBudget) {
  Put("big.bin", std::string(2 << 20, 'x'));
  Put("small.bin", std::string(1000, 'y'));
  TScriptLimits limits;
  limits.Steps = 0;
  limits.MemoryBytes = 1 << 20;
  limits.Milliseconds = 0;
  TScriptBudget budget(limits);
  Vars = {{"URL", FileURL("small.bin")}};
  EXPECT_EQ("1000", Eval("STR::LEN(FILE::LOAD($URL))"));
  Vars = {{"URL", FileURL("big.bin")}};
  EXPECT_EQ("error: Превышен лимит памяти скрипта (1048576 байт)", Eval("FILE::LOAD($URL)"));
  Run.reset();
  EXPECT_EQ(0, budget.MemoryHeld());
}

TEST_F(FileDialogsUnitsTest, FileErrors) {
  MakeFolder("dir");
  Vars = {{"MISSING", FileURL("missing.txt")},
          {"WINPATH", WinPath("x.txt")},
          {"NOFOLDER", WinPath("no\\x.txt")},
          {"FOLDER", FileURL("dir")}};
  EXPECT_EQ(InternalError(), Eval("FILE::LOAD($MISSING)"));
  EXPECT_EQ(InternalError(), Eval("FILE::LOAD($FOLDER)"));
  // An ordinary path is no local-disk form: the colon goes after "C:" a second time.
  EXPECT_EQ(InternalError(), Eval("FILE::SAVE($WINPATH, \"a\")"));
  EXPECT_FALSE(OnDisk("x.txt"));
  EXPECT_EQ(InternalError(), Eval("FILE::SAVE_WIN($NOFOLDER, \"a\")"));

  // Without a file store in the chain.
  Root->SetItem("filestore", static_cast<TObject*>(nullptr), true);
  EXPECT_EQ("error: Не удалось получить хранилище файлов", Eval("FILE::LOAD($MISSING)"));
}

// EXEC opens a document with the program registered for it, without waiting.
TEST_F(FileDialogsUnitsTest, ExecOpensTheFileThroughTheShell) {
  const std::string opener = dir_ + "/opener.sh";
  PutProgram(opener, "printf '%s\\n' \"$@\" > \"$0.tmp\"; mv \"$0.tmp\" \"$0.args\"\n");
  plat::SetDocumentOpener(opener);
  Put("doc.txt", "x");
  Vars = {{"DOC", Path("doc.txt")}, {"MISSING", Path("missing.txt")}};
  EXPECT_EQ("", Eval("FILE::EXEC($DOC)"));
  ASSERT_TRUE(test::WaitUntil([&] { return OnDisk("opener.sh.args"); }));
  EXPECT_EQ(dir_ + "/doc.txt\n", Get("opener.sh.args"));
  EXPECT_EQ(InternalError(), Eval("FILE::EXEC($MISSING)"));
  plat::SetDocumentOpener("xdg-open");
}

// EXECKRP writes the report under the base folder and starts the viewer of the base folder. One
// test, since every case uses the same names in the base folder.
TEST_F(FileDialogsUnitsTest, ExecKrpWritesTheReportAndStartsTheViewer) {
  const std::string viewer = MakeAbsolutePath(kReportViewer);
  const std::string report = MakeAbsolutePath(kReportFile);
  const std::string reports = ExtractFileDir(report);
  auto cleanUp = [&] {
    std::error_code ignored;
    std::filesystem::remove(plat::ToSystemPath(viewer), ignored);
    std::filesystem::remove_all(plat::ToSystemPath(reports), ignored);
  };
  cleanUp();
  const std::string args = dir_ + "/viewer.args";
  Vars = {{"TEXT", "page 1\nстрока\r\nend"}};

  // No viewer: a message, false, and no report written.
  EXPECT_EQ("false", Eval("FILE::EXECKRP($TEXT, TRUE)"));
  EXPECT_EQ((std::vector<std::string>{"message listavo.exe не найден"}), Ui.Calls);
  EXPECT_FALSE(plat::FileExists(report));

  PutProgram(plat::ToSystemPath(viewer),
             "printf '%s\\n' \"$@\" > '" + args + ".tmp'; mv '" + args + ".tmp' '" + args + "'\n");
  const struct {
    const char* Script;
    std::string Args;
  } runs[] = {
      {"FILE::EXECKRP($TEXT, TRUE)", "-q\n" + plat::ToSystemPath(report) + "\n"},
      {"FILE::EXECKRP($TEXT)", plat::ToSystemPath(report) + "\n"},
      {"FILE::EXECKRP(REPORTTEXT: $TEXT, AUTOPRINT: FALSE)", plat::ToSystemPath(report) + "\n"},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.Script);
    std::filesystem::remove(args);
    EXPECT_EQ("", Eval(run.Script));
    ASSERT_TRUE(test::WaitUntil([&] { return std::filesystem::exists(args); }));
    EXPECT_EQ(run.Args, Get("viewer.args"));
    plat::TStringList written;
    written.LoadFromFile(report);
    EXPECT_EQ("page 1\r\n\xF1\xF2\xF0\xEE\xEA\xE0\r\nend\r\n", written.Text());
  }

  // The report folder cannot be made: a message, false.
  std::filesystem::remove_all(plat::ToSystemPath(reports));
  std::ofstream(plat::ToSystemPath(reports)) << "a file in the folder's place";
  Ui.Calls.clear();
  EXPECT_EQ("false", Eval("FILE::EXECKRP($TEXT)"));
  EXPECT_EQ((std::vector<std::string>{"message путь [" + reports + "] не создан"}), Ui.Calls);
  cleanUp();
}

TEST_F(FileDialogsUnitsTest, NoticeAndQuestionGoToTheUserInterface) {
  const struct {
    const char* Script;
    bool Answer;
    const char* Result;
    const char* Call;
  } cases[] = {
      {"DIALOGS::HINTINFO(\"Готово\", \"Отчёт\")", false, "<nil>", "notice Отчёт: Готово"},
      {"DIALOGS::HINTINFO(\"Готово\")", false, "<nil>", "notice : Готово"},
      {"DIALOGS::DLGQUESTION(\"Удалить?\")", true, "true", "ask Вопрос: Удалить?"},
      {"DIALOGS::DLGQUESTION(\"Удалить?\", \"\")", false, "false", "ask Вопрос: Удалить?"},
      {"DIALOGS::DLGQUESTION(CAPTION: \"Склад\", TEXT: \"Списать?\")", true, "true",
       "ask Склад: Списать?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Script);
    Ui.Calls.clear();
    Ui.Answer = c.Answer;
    EXPECT_TEXT_EQ(c.Result, Eval(c.Script));
    EXPECT_EQ((std::vector<std::string>{c.Call}), Ui.Calls);
  }
}

// OPENFILE's answer is the chosen file in the local-disk form that LOAD and SAVE take.
TEST_F(FileDialogsUnitsTest, OpenFileAnswersAPathThatLoadAndSaveReach) {
  Put("chosen.txt", "one\r\ntwo\nthree");
  Ui.Chosen = Path("chosen.txt");
  EXPECT_TEXT_EQ("file:\\c" + FileURL("chosen.txt").substr(7),
                 Eval("DIALOGS::OPENFILE(\"Выбор\")"));
  EXPECT_EQ((std::vector<std::string>{"open Выбор"}), Ui.Calls);
  EXPECT_EQ("one\r\ntwo\nthree", Eval("FILE::LOAD(DIALOGS::OPENFILE())"));
  EXPECT_EQ("<nil>", Eval("FILE::SAVE(DIALOGS::OPENFILE(), \"new\")"));
  EXPECT_EQ("new\r\n", Get("chosen.txt"));

  Ui.Chosen.clear();
  EXPECT_EQ("", Eval("DIALOGS::OPENFILE(\"Выбор\")"));

  const struct {
    const char* Chosen;
    const char* URL;
  } forms[] = {{"/data/a.txt", "file:\\c\\data\\a.txt"},
               {"C:\\data\\a.txt", "file:\\C\\data\\a.txt"},
               {"C:/data/a.txt", "file:\\C\\data\\a.txt"},
               {"\\data\\a.txt", "file:\\c\\data\\a.txt"}};
  for (const auto& form : forms) EXPECT_EQ(form.URL, ChosenFileURL(form.Chosen)) << form.Chosen;
}

TEST_F(FileDialogsUnitsTest, OpenFileTextReadsTheChosenFileAsLines) {
  const struct {
    std::string Content;
    std::string Text;
  } cases[] = {
      {"", ""},
      {"a", "a\r\n"},
      {"a\r\nb\nc\rd\r\n", "a\r\nb\r\nc\r\nd\r\n"},
      {"\n\n", "\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Content);
    Put("t.txt", c.Content);
    Ui.Chosen = Path("t.txt");
    EXPECT_EQ(c.Text, Eval("DIALOGS::OPENFILETEXT(\"Текст\")"));
  }
  Ui.Chosen.clear();
  EXPECT_EQ("", Eval("DIALOGS::OPENFILETEXT(\"Текст\")"));
  Ui.Chosen = Path("missing.txt");
  EXPECT_EQ(InternalError(), Eval("DIALOGS::OPENFILETEXT(\"Текст\")"));
  // A file above the limit is refused before it is read (sparse: nothing is written).
  Put("big.txt", "a");
  std::filesystem::resize_file(SystemPath("big.txt"), (64 << 20) + 1);
  Ui.Chosen = Path("big.txt");
  EXPECT_EQ(InternalError(), Eval("DIALOGS::OPENFILETEXT(\"Текст\")"));
}

TEST_F(FileDialogsUnitsTest, SetFocusNeedsTheRunningEntityAndAKnownName) {
  EXPECT_EQ("error: Доступ к сущности не возможен", Eval("DIALOGS::SETFOCUS(\"grid\")"));
  EXPECT_TRUE(Ui.Calls.empty());

  Root->SetItem(kEntityKey, std::make_unique<TRefObj>(&Entity), true);
  Ui.Focusable = {"grid"};
  EXPECT_EQ("<nil>", Eval("DIALOGS::SETFOCUS(\"grid\")"));
  EXPECT_TEXT_EQ("error: Сущность \"nosuch\" не найдена ", Eval("DIALOGS::SETFOCUS(\"nosuch\")"));
  EXPECT_EQ((std::vector<std::string>{"focus grid", "focus nosuch"}), Ui.Calls);
}

// Without the user interface the functions that need it say so; the chooser without one is a
// cancel.
TEST_F(FileDialogsUnitsTest, WithoutTheUserInterface) {
  InstallHooks(true);
  Root->SetItem(kEntityKey, std::make_unique<TRefObj>(&Entity), true);
  for (const char* script : {"DIALOGS::HINTINFO(\"a\")", "DIALOGS::DLGQUESTION(\"a\")",
                             "DIALOGS::SETFOCUS(\"a\")"}) {
    SCOPED_TRACE(script);
    EXPECT_TEXT_EQ(std::string("error: ") + kNoUIHooks, Eval(script));
  }
  Services.reset();
  EXPECT_EQ("", Eval("DIALOGS::OPENFILE(\"a\")"));
  EXPECT_EQ("", Eval("DIALOGS::OPENFILETEXT(\"a\")"));
}

// APPMSGS runs the installed message pump (the window layer's, which works only on its GUI
// thread); without a user interface it does nothing.
TEST_F(FileDialogsUnitsTest, AppMsgsRunsTheInstalledMessagePump) {
  EXPECT_EQ("<nil>", Eval("DIALOGS::APPMSGS()"));
  EXPECT_EQ((std::vector<std::string>{"pump"}), Ui.Calls);
  InstallHooks(true);
  Ui.Calls.clear();
  EXPECT_EQ("<nil>", Eval("DIALOGS::APPMSGS()"));
  EXPECT_TRUE(Ui.Calls.empty());
}

}  // namespace
}  // namespace kr
