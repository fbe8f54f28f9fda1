// Scripts over a running data service: the start-up scripts of the folder "AUTORUN" run at open
// through the script layer's runner, and the OM unit changes socket flags of the running
// service's metadata in alterations of their own.
#include <gtest/gtest.h>

#include <string>

#include "data/data_starter_support.h"
#include "data/builtin_users.h"
#include "data/data_starter.h"
#include "data/om_actions.h"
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
#include "script/script_parser.h"
#include "script/script_root.h"
#include "script/script_wiring.h"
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
    plat::TEngineServices services = BuildScriptEngineServices();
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
  // A designer start makes the metadata and the generated scripts. Ours takes the driver's
  // place, which the next start writes again after it (the driver's units are not built here).
  DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, kDesignerOptions);
  FileTree().Delete(kDriverScriptPath);
  FileTree().WriteText(
      "AUTORUN\\0_Проверка",
      "USE ERRORS, DATE;\r\n"
      "$year := DATE::YEAR(DATE::STRTODATE(\"15.03.2024\"));\r\n"
      "ERRORS::SKIP(ERROR(\"запуск: \" + $__CUROBJECT + \" год \" + $year));\r\n"
      "\"готово\"",
      false);
  DataStarter().Stop();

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
// is there once the start has ended (and only one, however often the folder opens).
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
  DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, kDesignerOptions);
  FileTree().Delete(kDriverScriptPath);
  FileTree().WriteText("AUTORUN\\0_Сбой", "1;\r\nERROR(\"сбой при старте\")", false);
  DataStarter().Stop();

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
