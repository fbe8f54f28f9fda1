// Scripts a client hands the server: they act with the rights of the session's user and run with
// a budget. Each attack is run as "user" (refused, nothing changed) and as "admin" and
// "designer" (allowed).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/session/builtin_users.h"
#include "data/transactions/data_starter.h"
#include "data/session/session_rights.h"
#include "data/transactions/transaction_engine.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_socket.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "platform/format.h"
#include "runtime/base/common_types.h"
#include "runtime/server/server_script.h"
#include "runtime/session/server_session.h"
#include "script/core/script_budget.h"
#include "script/script_root.h"
#include "script/core/script_values.h"
#include "support/text_print.h"
#include "session_fixture.h"
#include "transport_pair.h"

namespace kr {
namespace {

// A data folder after the designer's start (metadata, the built-in users and a running metadata
// constructor); sessions are made on an application over a transport pair.
class ClientScriptRightsTest : public test::SessionDataTest {
 protected:
  void SetUp() override {
    test::SessionDataTest::SetUp();
    RegisterScriptUnits();
    DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, 3);
    auto server = std::make_unique<test::TPairTransport>();
    server->Peer = &Client;
    Client.Peer = server.get();
    App.SetTransport(std::move(server));
  }
  void TearDown() override {
    App.SetSession(nullptr);
    test::SessionDataTest::TearDown();
  }

  std::unique_ptr<TServerSession> Open(const std::string& user, const std::string& password) {
    TUserLoginInfo info;
    info.UserName = user;
    info.Password = password;
    auto session = std::make_unique<TServerSession>(info);
    session->SetApplication(&App);
    session->Activate();
    return session;
  }

  // The result's text, "nil", or "refused: message".
  static std::string Run(TServerSession& session, std::string_view text) {
    try {
      TValueRef result(session.RunClientScript(text));
      return result ? ValueText(result.Get()) : "nil";
    } catch (const std::exception& e) {
      return std::string("refused: ") + e.what();
    }
  }

  test::TPairTransport Client;  // outlives the application, whose transport points at it
  TCustomApplication App;
};

// The first socket of the declaration.
struct TSocketAt {
  std::int32_t Idt = 0, Ida = 0, Ids = 0;
  TSocket* Get() const {
    return GetCurrentDeclaration()->TypeByIDT(Idt)->AttrByIDAOrNil(Ida)->Sockets->SocketByIDS(Ids);
  }
};
TSocketAt FirstSocket() {
  TSocketAt at;
  TType* type = nullptr;
  while (!at.Ids && GetCurrentDeclaration()->NextType(type)) {
    TAttr* attr = nullptr;
    while (!at.Ids && type->NextAttr(attr))
      if (attr->Sockets->Count() > 0 && attr->Sockets->SocketByIDSOrNil(1))
        at = {type->IDT, attr->IDA, 1};
  }
  return at;
}

TEST_F(ClientScriptRightsTest, UsersPasswordsTrashAndMetadataNeedAnAdministratorOrADesigner) {
  const TObjId admin = UserId("admin");
  const TObjId user = UserId("user");
  ASSERT_NE(0u, admin);
  ASSERT_NE(0u, user);
  const TUserEntities users = UserEntitiesOf(GlobalTransactionEngine().CurrentDeclaration());
  ASSERT_NE(nullptr, users.UserClass);
  const TSocketAt socket = FirstSocket();
  ASSERT_NE(0, socket.Ids);
  const std::uint16_t options = socket.Get()->Options;

  const auto path = [](const TAttr* attr) { return "%{" + std::to_string(attr->IDA) + "}"; };
  const auto addr = [](TObjId id) { return "OBJADDR_MAKE(" + std::to_string(id) + ")"; };
  const std::string pw = path(users.PasswordAttr);
  const std::string login = path(users.LoginAttr);
  const std::string idt = std::to_string(users.UserClass->IDT);
  const std::string flag = plat::Format("USE OM; OM::SOCKETSETFLAG(%d, %d, %d, \"set\", FALSE); 1",
                                        {socket.Idt, socket.Ida, socket.Ids});
  struct TCase {
    const char* Name;
    std::string Attack;   // run as "user"
    std::string Refusal;
    std::string Allowed;  // run as "admin" and "designer", leaving things as they were
    std::string Result;
  };
  const std::vector<TCase> cases = {
      {"read admin's password", "USE DB; TRANSREAD(GET(" + pw + ", " + addr(admin) + "))",
       kNoRightsPasswordText, "USE DB; TRANSREAD(GET(" + pw + ", " + addr(admin) + "))", "250963"},
      {"change admin's password",
       "USE DB; TRANSWRITE(SET(" + pw + ", \"x\", " + addr(admin) + "))", kNoRightsUsersText,
       "USE DB; TRANSWRITE(SET(" + pw + ", \"250963\", " + addr(admin) + ")); 1", "1"},
      {"rename oneself to admin",
       "USE DB; TRANSWRITE(SET(" + login + ", \"admin\", " + addr(user) + "))",
       kNoRightsUsersText,
       "USE DB; TRANSWRITE(SET(" + login + ", \"user\", " + addr(user) + ")); 1", "1"},
      {"make a user", "USE DB; TRANSWRITE(CREATE(" + idt + "))", kNoRightsUsersText,
       "USE DB; TRANSWRITE(DELETE(CREATE(" + idt + "))); 1", "1"},
      {"delete the admin user", "USE DB; TRANSWRITE(DELETE(" + addr(admin) + "))",
       kNoRightsUsersText, "USE DB; TRANSWRITE(DELETE(CREATE(" + idt + "))); 1", "1"},
      {"release the trash", "USE DB, DBTRASH; TRANSWRITE(RELEASE(100))", kNoRightsTrashText,
       "USE DB, DBTRASH; TRANSWRITE(RELEASE(100)); 1", "1"},
      {"set a socket flag", flag, kNoRightsMetadataText, flag, "1"},
  };
  const auto unchanged = [&] {
    EXPECT_EQ(admin, UserId("admin"));
    EXPECT_EQ(user, UserId("user"));
    TReadBlock block(GlobalTransactionEngine());
    EXPECT_TRUE(CheckUserLogin("admin", "250963"));
    EXPECT_TRUE(CheckUserLogin("user", ""));
    EXPECT_EQ(options, socket.Get()->Options);
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    {
      std::unique_ptr<TServerSession> session = Open("user", "");
      EXPECT_EQ(TUserRights::Ordinary, session->ClientRights());
      EXPECT_TEXT_EQ("refused: " + c.Refusal, Run(*session, c.Attack));
    }
    unchanged();
    for (const char* privileged : {"admin", "designer"}) {
      SCOPED_TRACE(privileged);
      std::unique_ptr<TServerSession> session = Open(privileged, "250963");
      EXPECT_EQ(TUserRights::Full, session->ClientRights());
      EXPECT_TEXT_EQ(c.Result, Run(*session, c.Allowed));
    }
    unchanged();
  }
  // The rights end with the run.
  EXPECT_EQ(TUserRights::Full, ThreadClientRights());
}

// A runaway client script ends with the error of the budget it spends.
TEST_F(ClientScriptRightsTest, RunawayClientScriptsEndWithTheBudgetError) {
  std::unique_ptr<TServerSession> session = Open("user", "");
  TScriptLimits limits;
  limits.Steps = 2'000'000;
  limits.MemoryBytes = 16 * 1024 * 1024;
  limits.Milliseconds = 0;
  const std::string steps = "refused: Превышен лимит шагов исполнения скрипта (2000000)";
  const std::string memory = "refused: Превышен лимит памяти скрипта (16777216 байт)";
  struct TCase {
    const char* Text;
    std::string Expected;
  };
  const std::vector<TCase> cases = {
      {"WHILE TRUE DO 1", steps},
      {"$s := \"x\"; WHILE TRUE DO $s := $s + $s", memory},
      {"USE LIST; $l := NEW(); WHILE TRUE DO PUSH($l, 1)", memory},
      {"USE LIST; $l := NEW(); WHILE TRUE DO PUSH($l, NEW($l))", memory},
  };
  session->ScriptLimits = limits;
  for (const TCase& c : cases) EXPECT_TEXT_EQ(c.Expected, Run(*session, c.Text)) << c.Text;
  // Without steps counted, the time limit ends it.
  limits.Steps = 0;
  limits.Milliseconds = 300;
  session->ScriptLimits = limits;
  EXPECT_TEXT_EQ("refused: Превышено время исполнения скрипта (300 мс)",
                 Run(*session, "WHILE TRUE DO 1"));
  // Every run has a fresh budget, and the parameter reaches the script.
  TValueRef param(NewNumberValue(41));
  TValueRef result(session->RunClientScript("$PARAM + 1", param.Get()));
  EXPECT_EQ("42", ValueText(result.Get()));
  EXPECT_EQ(nullptr, CurrentScriptBudget());
}

// The scripts of one request share one budget: a window of rows with a runaway script column
// spends it once, and the request's other scripts fail at once instead of each taking a fresh
// one. Outside a request each script run has its own. The session counts the requests whose
// budget was spent in a row and slows the client's next scripts by a doubling delay.
TEST_F(ClientScriptRightsTest, TheScriptsOfOneRequestShareOneBudgetAndSpentOnesSlowTheClient) {
  std::unique_ptr<TServerSession> session = Open("user", "");
  TScriptLimits limits;
  limits.Steps = 100'000;
  limits.Milliseconds = 0;
  session->ScriptLimits = limits;
  const std::string spent = "refused: Превышен лимит шагов исполнения скрипта (100000)";
  {
    const TClientScriptRequest request;
    EXPECT_TEXT_EQ(spent, Run(*session, "WHILE TRUE DO 1"));
    // Another script of the same request: the budget stays spent.
    EXPECT_TEXT_EQ(spent, Run(*session, "1 + 1"));
    EXPECT_NE(nullptr, CurrentScriptBudget());
  }
  EXPECT_EQ(nullptr, CurrentScriptBudget());
  EXPECT_EQ(1, session->SpentScriptRuns());
  // Outside a request, each run is a request of its own.
  EXPECT_EQ("2", Run(*session, "1 + 1"));
  EXPECT_EQ(0, session->SpentScriptRuns());

  struct TCase {
    int SpentInARow;
    std::uint32_t DelayMs;
  };
  const std::vector<TCase> cases = {{0, 0},    {1, 0},    {2, 250},  {3, 500},
                                    {4, 1000}, {6, 4000}, {7, 8000}, {30, 8000}};
  for (const TCase& c : cases) {
    session->ScriptRunEnded(false);
    for (int n = 0; n < c.SpentInARow; ++n) session->ScriptRunEnded(true);
    EXPECT_EQ(c.DelayMs, session->ScriptDelayMs()) << c.SpentInARow;
  }
  session->ScriptRunEnded(false);
  EXPECT_EQ(0u, session->ScriptDelayMs());
}

// Without settings the server's defaults; each setting replaces one, 0 lifts it.
TEST(ClientScriptLimits, DefaultsWithoutSettings) {
  const TScriptLimits limits = ClientScriptLimits();
  EXPECT_EQ(kClientScriptSteps, limits.Steps);
  EXPECT_EQ(std::int64_t{kClientScriptMemoryMB} * 1024 * 1024, limits.MemoryBytes);
  EXPECT_EQ(std::int64_t{kClientScriptSeconds} * 1000, limits.Milliseconds);
}

}  // namespace
}  // namespace kr
