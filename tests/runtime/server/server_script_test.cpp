#include "runtime/server/server_script.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/client/client_application.h"
#include "runtime/base/common_types.h"
#include "runtime/server/server_application.h"
#include "runtime/session/server_session.h"
#include "script/parser/script_parser.h"
#include "script/script_root.h"
#include "script/core/script_units.h"
#include "script/core/script_values.h"
#include "shell_fixture.h"

namespace kr {
namespace {

// A device unit as the devices layer registers one: here only its name matters.
class TStandInDeviceUnit : public TFuncUnitCustom {
 public:
  explicit TStandInDeviceUnit(const char* name) : TFuncUnitCustom(name) {}
  void RegisterFunctions() override {}
};

// The library's units, stand-ins for the device units when none are registered, and the client's
// global root beside the server's: every text refused under the server's root must run under the
// client's, so that a refusal shows the restriction and not a fault of the text.
class ServerScriptRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterScriptUnits();
    for (const char* name : {"FR", "SHTRIHMFRK"}) {
      if (!IsFuncUnitRegistered(name)) {
        RegisterFuncUnit(name, [name] { return std::make_unique<TStandInDeviceUnit>(name); });
        FStandIns.push_back(name);
      }
    }
    FreeRootScriptContext();
    RegisterClientUnits();
  }
  void TearDown() override {
    FreeRootScriptContext();
    // An empty factory makes nothing: the stand-ins leave the roots of later tests.
    for (const char* name : FStandIns) RegisterFuncUnit(name, nullptr);
  }

  // The result's text, "nil", or "refused: message" for an error of the parse or the run.
  static std::string Run(TContext* root, std::string_view text) {
    auto scope = TContext::CreateChild(root);
    try {
      TFunctionParser parser;
      TValueRef script(parser.Parse(scope.get(), text));
      auto run = TContext::CreateChild(scope.get());
      TValueRef result(RunScriptFunction(run.get(), script.Get(), ""));
      return result ? ValueText(result.Get()) : "nil";
    } catch (const std::exception& e) {
      return std::string("refused: ") + e.what();
    }
  }

 private:
  std::vector<const char*> FStandIns;
};

TEST_F(ServerScriptRootTest, WithheldUnitsAndFunctionsFail) {
  std::unique_ptr<TContext> server = CreateServerScriptRoot();
  const std::string noFunction = "refused: В конце лиший текст";
  struct TCase {
    const char* Text;
    std::string Client;  // under the client's root
    std::string Server;
  };
  const std::vector<TCase> cases = {
      {"use file; 1", "1", "refused: Не найден модуль \"file\""},
      {"USE DIALOGS; 1", "1", "refused: Не найден модуль \"DIALOGS\""},
      {"USE EXTERNALDB; 1", "1", "refused: Не найден модуль \"EXTERNALDB\""},
      {"USE MAIL; 1", "1", "refused: Не найден модуль \"MAIL\""},
      {"USE DEBUG; 1", "1", "refused: Не найден модуль \"DEBUG\""},
      {"USE CPMORION; 1", "1", "refused: Не найден модуль \"CPMORION\""},
      {"USE FR; 1", "1", "refused: Не найден модуль \"FR\""},
      {"USE SHTRIHMFRK; 1", "1", "refused: Не найден модуль \"SHTRIHMFRK\""},
      {"USE STR, FILE; 1", "1", "refused: Не найден модуль \"FILE\""},
      {"SCRIPTEXEC(\"1 + 1\")", "2", noFunction},
      {"SYSTEM::SCRIPTEXEC(\"2 + 2\")", "4", noFunction},
      {"$s := \"USE FILE; 1\"; SCRIPTEXEC($s)", "1", noFunction},
      // The client's root gets as far as the file store; the server's has no such function, and
      // its parser reads the name as USE of a unit "FILEUNIT".
      {"USEFILEUNIT(\"lib.scr\"); 1", "refused: Не удалось получить хранилище файлов",
       "refused: Не найден модуль \"FILEUNIT\""},
      {"SYSTEM::USEFILEUNIT(\"lib.scr\"); 1", "refused: Не удалось получить хранилище файлов",
       noFunction},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_TEXT_EQ(c.Client, Run(RootScriptContext(), c.Text));
    EXPECT_TEXT_EQ(c.Server, Run(server.get(), c.Text));
  }
}

TEST_F(ServerScriptRootTest, HarmlessScriptsRun) {
  std::unique_ptr<TContext> server = CreateServerScriptRoot();
  struct TCase {
    const char* Text;
    const char* Result;
  };
  const std::vector<TCase> cases = {
      {"FUNC F(N)(IF N < 2 THEN N ELSE F(N - 1) + F(N - 2)); F(10)", "55"},
      {"$i := 0; $s := 0; WHILE $i < 10 DO ($s := $s + $i; $i := $i + 1); $s", "45"},
      {"USE LIST; $l := NEW([1, 2, 3]); COUNT($l)", "3"},
      {"USE MATH, DATE, ERRORS, REGEXP, STRPARSER, XML; SKIP(1 / 0)", "nil"},
  };
  for (const TCase& c : cases) EXPECT_EQ(Run(server.get(), c.Text), c.Result) << c.Text;

  // Each root is its own: what one script defines at the root stays out of another.
  std::unique_ptr<TContext> other = CreateServerScriptRoot();
  auto* unitsA = GetUnitManager(server.get());
  auto* unitsB = GetUnitManager(other.get());
  ASSERT_NE(unitsA, nullptr);
  EXPECT_NE(unitsA, unitsB);
  EXPECT_EQ(unitsA->FindUnit("FILE"), nullptr);
  EXPECT_NE(unitsA->FindUnit("LIST"), nullptr);
}

// The session gives the restricted root unless it runs inside the client's own process.
class ServerSessionScriptRootTest : public test::ShellTest {
 protected:
  void SetUp() override {
    test::ShellTest::SetUp();
    RegisterScriptUnits();
    FreeRootScriptContext();
    RegisterClientUnits();
  }
  void TearDown() override {
    FreeRootScriptContext();
    test::ShellTest::TearDown();
  }
  static bool Restricted(TContext* root) {
    TFuncUnitMan* units = root ? GetUnitManager(root) : nullptr;
    return units && !units->FindUnit("FILE") && units->FindUnit("LIST");
  }
  TUserLoginInfo Login() { return TUserLoginInfo{"user", "", lkUser, ""}; }
};

TEST_F(ServerSessionScriptRootTest, RootByWhereTheSessionRuns) {
  {
    TServerSession alone(Login());
    TContext* root = alone.ClientScriptRoot();
    EXPECT_TRUE(Restricted(root));
    EXPECT_EQ(alone.ClientScriptRoot(), root);  // made once
    EXPECT_NE(root, RootScriptContext());
  }
  {
    TServerApplication server;
    TServerSession session(Login());
    session.SetApplication(&server);
    EXPECT_TRUE(Restricted(session.ClientScriptRoot()));
    session.SetApplication(nullptr);
  }
  {
    TClientApplication client;
    TServerSession inProcess(Login());
    inProcess.SetApplication(&client);
    EXPECT_EQ(inProcess.ClientScriptRoot(), RootScriptContext());
    EXPECT_FALSE(Restricted(inProcess.ClientScriptRoot()));
    inProcess.SetApplication(nullptr);
  }
}

}  // namespace
}  // namespace kr
