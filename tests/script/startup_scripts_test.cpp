// Scripts over a running data service: the start-up scripts of the folder "AUTORUN" run at open
// through the script layer's runner, and the OM unit changes socket flags of the running
// service's metadata in alterations of their own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "data/data_starter_support.h"
#include "data/session/builtin_users.h"
#include "data/transactions/data_starter.h"
#include "data/session/file_store_root.h"
#include "data/actions/om_actions.h"
#include "foundation/base/foundation_services.h"
#include "metadata/keeper/file_keeper.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/keeper/meta_file_tree.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_socket.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "platform/codepage.h"
#include "platform/format.h"
#include "platform/paths.h"
#include "script/core/script_context.h"
#include "script/script_module.h"
#include "script/parser/script_parser.h"
#include "script/script_root.h"
#include "support/engine_fixture.h"
#include "support/text_print.h"

namespace kr {
namespace {

constexpr std::uint8_t kDesignerOptions = 3;

// The data starter on a temporary folder with the script layer installed and the global root
// built, as the program starts.
class StartupScriptsTest : public test::DataStarterFixture {
 protected:
  void SetUp() override {
    test::DataStarterFixture::SetUp();
    plat::TEngineServices services = test::ComposeEngineUpTo(ScriptModule());
    services.Set(plat::ServicePart<TFoundationServices>());
    Scripts.emplace(std::move(services));
    FreeRootScriptContext();
    RegisterClientUnits();
  }
  void TearDown() override {
    if (DataStarter().Started()) DataStarter().Stop();
    FreeRootScriptContext();
    Scripts.reset();
    test::DataStarterFixture::TearDown();
  }
  TConstructorVFSLocalCS& FileTree() {
    return dynamic_cast<TConstructorVFSLocalCS&>(*DataStarter().Engine()->VFSLocal());
  }
  // A designer start makes the metadata and the generated scripts; the files (path, text) are
  // written into the metadata's file tree and the driver is taken out (the next start writes it
  // again after ours; its units are not built here). The service is stopped again.
  void PutMetaFiles(const std::vector<std::pair<std::string, std::string>>& files) {
    DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, kDesignerOptions);
    FileTree().Delete(kDriverScriptPath);
    for (const auto& [path, text] : files) FileTree().WriteText(path, text, false);
    DataStarter().Stop();
  }
  // Runs the text in a child of the global root; "error: message" when it fails.
  static std::string Run(std::string_view text) {
    auto context = TContext::CreateChild(RootScriptContext());
    try {
      TFunctionParser parser;
      TValueRef script(parser.Parse(context.get(), text));
      TValueRef result(RunScriptFunction(context.get(), script.Get(), text));
      return ValueInfoText(result.Get());
    } catch (const EParse& e) {
      return "parse: " + e.Message;
    } catch (const EScript& e) {
      return "error: " + e.Message;
    }
  }

  std::optional<plat::TScopedEngineServices> Scripts;
};

TEST_F(StartupScriptsTest, AStartupScriptRunsAtOpenWithTheSuperobjectAsItsObject) {
  PutMetaFiles({{"AUTORUN\\0_Проверка",
                 "USE ERRORS, DATE;\r\n"
                 "$year := DATE::YEAR(DATE::STRTODATE(\"15.03.2024\"));\r\n"
                 "ERRORS::SKIP(ERROR(\"запуск: \" + $__CUROBJECT + \" год \" + $year));\r\n"
                 "\"готово\""}});

  test::TLogCapture log;
  DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, kDesignerOptions);
  ASSERT_TRUE(DataStarter().Started());
  std::vector<std::string> expected = {"Ошибка в блоке игнорировани ошибок: запуск: " +
                                       SuperObjectAddr().GetText() + " год 24"};
  EXPECT_EQ(expected, log.Lines("FunctionUnitErrors"));
  // Ours ran clean: the only script error is the generated driver's, run after it.
  for (const std::string& line : log.Lines("Script"))
    EXPECT_EQ(std::string::npos, line.find("запуск")) << plat::AnsiToUtf8(line);
}

// A start-up script changes data: it makes an object in a write block of its own, and the object
// is there once the start has ended.
TEST_F(StartupScriptsTest, AStartupScriptChangesDataAtOpen) {
  DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, kDesignerOptions);
  auto users = [] {
    TReadBlock block(GlobalTransactionEngine());
    return GetUserIDList().size();
  };
  const std::size_t before = users();
  TType* userType =
      DataStarter().Engine()->DataEngine().GetDeclaration()->Types->TypeByName("Пользователь");
  ASSERT_NE(nullptr, userType);
  FileTree().Delete(kDriverScriptPath);
  FileTree().WriteText("AUTORUN\\0_Данные",
                       "USE DB;\r\nTRANSWRITE(DB::CREATE(IDT: " +
                           std::to_string(userType->IDT) + "))",
                       false);
  DataStarter().Stop();

  test::TLogCapture log;
  DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, kDesignerOptions);
  ASSERT_TRUE(DataStarter().Started());
  for (const std::string& line : log.Lines("DataStarter"))
    EXPECT_EQ(std::string::npos, line.find("Данные")) << plat::AnsiToUtf8(line);
  EXPECT_EQ(before + 1, users());
}

TEST_F(StartupScriptsTest, AFailingStartupScriptIsLoggedWithItsPosition) {
  PutMetaFiles({{"AUTORUN\\0_Сбой", "1;\r\nERROR(\"сбой при старте\")"}});

  test::TLogCapture log;
  DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, kDesignerOptions);
  bool logged = false;
  for (const std::string& line : log.Lines("DataStarter"))
    logged |= line.find("сбой при старте") != std::string::npos;
  EXPECT_TRUE(logged);
  const std::vector<std::string> script = log.Lines("Script");
  ASSERT_EQ(2u, script.size());
  EXPECT_TEXT_EQ("Ошибка <col:24,row:2> сбой при старте", script[0]);
}

// A unit file with one function giving the text, on disk under the base folder ("work") and
// under the test's folder ("file"); the first is removed when the test ends.
class FileStoreDrivesTest : public StartupScriptsTest {
 protected:
  void SetUp() override {
    StartupScriptsTest::SetUp();
    WorkFolder = "kr_filestore_" + std::to_string(getpid());
    const std::filesystem::path work =
        std::filesystem::path(plat::ToSystemPath(FileStoreWorkDrive().Base())) / WorkFolder;
    std::filesystem::create_directories(work);
    WorkSystemFolder = work;
    PutUnit(work / "work_unit", "FROMWORK", "из work");
    PutUnit(SystemPath("file_unit"), "FROMFILE", "из file");
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(WorkSystemFolder, ignored);
    StartupScriptsTest::TearDown();
  }
  static void PutUnit(const std::filesystem::path& file, const std::string& name,
                      const std::string& text) {
    std::ofstream(file, std::ios::binary) << "func " << name << "() (\"" << text << "\");";
  }
  // A text using both units and joining their results.
  std::string UsingBoth() const {
    return "USEFILEUNIT(\"work:/" + WorkFolder + "/work_unit\");\r\n" +
           "USEFILEUNIT(\"file:" + Path("file_unit") + "\");\r\n" +
           "$both := FROMWORK() + \", \" + FROMFILE();\r\n";
  }

  std::string WorkFolder;
  std::filesystem::path WorkSystemFolder;
};

TEST_F(FileStoreDrivesTest, TheFileStoreContextIsAChildOfTheGlobalRootWithTheThreeDrives) {
  // Without a running engine the root has only the two file-system drives.
  std::unique_ptr<TObject> made = CreateFileStoreContext();
  auto* context = dynamic_cast<TContext*>(made.get());
  ASSERT_NE(nullptr, context);
  ASSERT_EQ(1, context->ParentCount());
  EXPECT_EQ(RootScriptContext(), context->GetParent(0));
  ASSERT_NE(nullptr, context->FindOwnItem("filestore"));
  plat::TStringList drives;
  GetFileStore(context)->List("", drives);
  EXPECT_EQ("file:,work:", drives.CommaText());

  auto run = TContext::CreateChild(context);
  const std::string text = UsingBoth() + "$both";
  TFunctionParser parser;
  TValueRef script(parser.Parse(run.get(), text));
  TValueRef result(RunScriptFunction(run.get(), script.Get(), text));
  EXPECT_TEXT_EQ("TAtomString: из work, из file", ValueInfoText(result.Get()));

  // With the engine running the metadata's file tree is there as "om".
  DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, kDesignerOptions);
  made = CreateFileStoreContext();
  drives.Clear();
  GetFileStore(dynamic_cast<TContext*>(made.get()))->List("", drives);
  EXPECT_EQ("file:,om:,work:", drives.CommaText());
  made.reset();

  // Without the global root there is no parent to give it.
  FreeRootScriptContext();
  EXPECT_THROW_MSG(CreateFileStoreContext(), EScript,
                   "Необходимо проинициализировать корневой контекст");
}

TEST_F(FileStoreDrivesTest, AStartupScriptReachesTheOmFileAndWorkDrives) {
  const std::string script = "USE ERRORS;\r\nUSEFILEUNIT(\"om:/OMUNITS/om_unit\");\r\n" +
                             UsingBoth() +
                             "ERRORS::SKIP(ERROR(\"диски: \" + FROMOM() + \", \" + $both));";
  PutMetaFiles({{"OMUNITS\\om_unit", "func FROMOM() (\"из om\");"}, {"AUTORUN\\0_Диски", script}});

  test::TLogCapture log;
  DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, kDesignerOptions);
  ASSERT_TRUE(DataStarter().Started());
  const std::vector<std::string> expected = {
      "Ошибка в блоке игнорировани ошибок: диски: из om, из work, из file"};
  EXPECT_EQ(expected, log.Lines("FunctionUnitErrors"));
}

TEST_F(StartupScriptsTest, AStoreWithoutTheAutorunFolderHasNoStartupScripts) {
  DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, kDesignerOptions);
  FileTree().Delete(kAutorunFolder);
  DataStarter().Stop();

  // An ordinary user's start writes no generated scripts: the folder stays missing.
  test::TLogCapture log;
  DataStarter().StartInMode(kStartModeLocal, 3, 2);
  ASSERT_TRUE(DataStarter().Started());
  EXPECT_FALSE(FileTree().FileExists(kAutorunFolder));
  for (const std::string& line : log.Lines("DataStarter"))
    EXPECT_EQ(std::string::npos, line.find("Ошибка")) << plat::AnsiToUtf8(line);
  EXPECT_EQ(std::vector<std::string>{}, log.Lines("Script"));
}

TEST_F(StartupScriptsTest, SocketFlagsChangeInAnAlterationOfTheirOwn) {
  DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, kDesignerOptions);
  TMetaConstructor& constructor = *GetCurrentMetaConstructor();
  // The first socket of the declaration.
  std::int32_t idt = 0, ida = 0, ids = 0;
  TType* type = nullptr;
  while (!ids && GetCurrentDeclaration()->NextType(type)) {
    TAttr* attr = nullptr;
    while (!ids && type->NextAttr(attr))
      if (attr->Sockets->Count() > 0 && attr->Sockets->SocketByIDSOrNil(1)) {
        idt = type->IDT;
        ida = attr->IDA;
        ids = 1;
      }
  }
  ASSERT_NE(0, ids);
  const auto socket = [&] {
    return GetCurrentDeclaration()->TypeByIDT(idt)->AttrByIDAOrNil(ida)->Sockets->SocketByIDS(ids);
  };
  const auto call = [&](const char* flag, const char* value) {
    return Run(plat::Format("USE OM; OM::SOCKETSETFLAG(%d, %d, %d, \"%s\", %s)",
                            {idt, ida, ids, std::string(flag), std::string(value)}));
  };
  const std::uint16_t before = socket()->Options;
  ASSERT_FALSE(socket()->HasOption(2));
  // Each saved alteration stores a new version of the metadata.
  const auto stored = [&] {
    std::string version;
    constructor.WaitForSave();
    TFileMetaDeclKeeper(MetaFile("MetaLocal.xml")).GetStoredVersion(version);
    return version;
  };
  std::string version = stored();
  const auto savedOnce = [&] {
    const std::string now = stored();
    const bool changed = now != version;
    version = now;
    return changed;
  };

  EXPECT_TEXT_EQ("<nil>", call("set", "TRUE"));
  EXPECT_TRUE(socket()->HasOption(2));
  EXPECT_TRUE(savedOnce());
  EXPECT_TEXT_EQ("<nil>", call("set", "FALSE"));
  EXPECT_EQ(before, socket()->Options);
  EXPECT_TRUE(savedOnce());
  EXPECT_TEXT_EQ("<nil>", call("reset", "TRUE"));
  EXPECT_TRUE(socket()->HasOption(4));
  EXPECT_TEXT_EQ("<nil>", call("reset", "FALSE"));
  EXPECT_EQ(before, socket()->Options);

  // An unknown flag (the names are case-sensitive) or socket changes nothing and saves nothing.
  savedOnce();
  EXPECT_TEXT_EQ("error: Внутренняя ошибка скрипта", call("SET", "TRUE"));
  EXPECT_EQ(before, socket()->Options);
  EXPECT_TEXT_EQ(plat::Format("error: Не найден сокет IDT=%d IDA=%d IDS=%d", {idt, ida, 999}),
                 Run(plat::Format("USE OM; OM::SOCKETSETFLAG(%d, %d, 999, \"set\", TRUE)", {idt, ida})));
  EXPECT_FALSE(savedOnce());
  EXPECT_EQ(0, constructor.AlterationDepth());

  // Inside an open alteration its own close saves nothing; the outer close does.
  constructor.BeginAlteration();
  EXPECT_TEXT_EQ("<nil>", call("unset", "TRUE"));
  EXPECT_FALSE(savedOnce());
  EXPECT_TRUE(socket()->HasOption(3));
  constructor.EndAlteration(true);
  EXPECT_TRUE(savedOnce());
  EXPECT_TRUE(socket()->HasOption(3));

  // The unit count of the attribute.
  EXPECT_TEXT_EQ(plat::Format("TAtomFloat: %d",
                              {GetCurrentDeclaration()->TypeByIDT(idt)->AttrByIDAOrNil(ida)->ElementCount}),
                 Run(plat::Format("USE OM; OM::ATTRUNITCOUNT(%d, %d)", {ida, idt})));
  EXPECT_TEXT_EQ("error: Не найден тип IDT=99999", Run("USE OM; OM::ATTRUNITCOUNT(1, 99999)"));
}

}  // namespace
}  // namespace kr
