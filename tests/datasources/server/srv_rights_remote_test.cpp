// An ordinary user's data-source requests over TCP, sent to the server program: every request
// acts with the connection's user's rights, so reading a user's password (by value, in a list
// window's rows, in a report row, by searching for it), setting it, making, changing or deleting
// user objects and the engine's work a script asks for are refused to "user" and nothing changes;
// "admin" is allowed the same requests.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "data/session/builtin_users.h"
#include "data/session/session_rights.h"
#include "datasources/base/cell_streams.h"
#include "datasources/base/ds_contexts.h"
#include "datasources/protocol/ds_protocol.h"
#include "datasources/protocol/ds_streams.h"
#include "foundation/cells/values.h"
#include "ds_remote_fixture.h"
#include "script/core/script_values.h"

namespace kr::test {
namespace {

// The user class and its attributes, the ids of the users the cases touch.
struct TUsersModel {
  std::int32_t Class = 0, Login = 0, Password = 0;
  TObjId Admin = 0, User = 0, Guest = 0;
};

class SrvRightsRemoteTest : public DSProgramTest {
 protected:

  // The goods' data, the users with their peer passwords and a guest to delete; the server
  // program started on a free port, with the [common] keys given.
  void StartServer(const std::vector<std::string>& commonKeys = {}) {
    StartGoodsData(1);
    SetPasswords({{"user", kPeerPassword}});
    const TUserEntities users = UserEntitiesOf(GlobalTransactionEngine().CurrentDeclaration());
    Users.Class = users.UserClass->IDT;
    Users.Login = users.LoginAttr->IDA;
    Users.Password = users.PasswordAttr->IDA;
    {
      TWriteBlock block(GlobalTransactionEngine());
      CreateBuiltinUser(users, "гость", kPeerPassword);
      block.End(true);
    }
    {
      TReadBlock block(GlobalTransactionEngine());
      Users.Admin = FindUserByLogin("admin");
      Users.User = FindUserByLogin("user");
      Users.Guest = FindUserByLogin("гость");
    }
    ASSERT_NE(0u, Users.Guest);
    StartServerOnFreePort(commonKeys);
  }
  // A client logged in as the user, with a data source over the user class.
  std::unique_ptr<TGoodsClient> LogIn(const std::string& user) {
    auto client = std::make_unique<TGoodsClient>(Model);
    client->Core.CallTimeoutMs = 60000;
    std::string error;
    EXPECT_TRUE(client->ConnectAndLogIn(Port, user, error)) << Utf8(error) << "\n"
                                                            << ServerErrors();
    client->OpenSource(Users.Class);
    return client;
  }

  TOMAttrAddr Attr(std::int32_t ida) const { return TOMAttrAddr(Users.Class, ida, 0); }
  static std::unique_ptr<TOMDObjAddr> Object(TObjId id) { return TOMDObjAddr::CreateByID(id); }
  static PCell Text(const std::string& text) {
    return AtomValueToCell(*TAtomString::CreateStr(text));
  }

  // What the server answers for an attribute of a user (request 22 sent as is): the bytes of the
  // packed value, or the refusal's text. (The client half would unpack the value through a
  // declaration, which this process, the server's data being in the server's hands, has none of.)
  static std::string Read(TGoodsClient& client, TObjId user, const TOMAttrAddr& attr) {
    const std::unique_ptr<TOMDObjAddr> object = Object(user);
    try {
      TObjMaker& answer =
          client.Core.Call("TSrvDataSource" + std::to_string(client.Source->Id()),
                           dsc::GetAttrValue, {ValueToCell(&attr), 0, ValueToCell(object.get())});
      PConstCell cell = answer.CellAt(1);
      return cell ? std::string(reinterpret_cast<const char*>(CellData(cell)), CellDataSize(cell))
                  : std::string("nil");
    } catch (const plat::Exception& e) {
      return e.Message;
    }
  }
  // The data source shown as a list of all users for the length of a step.
  struct TListScope {
    explicit TListScope(TGoodsClient& client) : Client(client) {
      Client.Source->SetIsList(true);
      Client.Source->SetPageSize(10);
      Client.Group.RecheckAndRefresh();
    }
    ~TListScope() {
      try {
        Client.Source->SetIsList(false);
        Client.Group.RecheckAndRefresh();
      } catch (const plat::Exception&) {
      }
    }
    TGoodsClient& Client;
  };
  // What the rows a client half holds show of a password: the password when any row's values
  // carry it, read from their packed bytes (this process, the data being the server's, unpacks
  // no values).
  static std::string Shown(TGoodsClient& client) {
    TCellWriteStream stream;
    WriteSelection(stream, client.Source->Selection());
    const TCellHolder packed(stream.TakeCell());  // a raw cell of the stream's bytes
    const std::string bytes(reinterpret_cast<const char*>(CellData(packed.get())),
                            CellDataSize(packed.get()));
    return Holds(bytes, kPeerPassword) ? std::string(kPeerPassword) : std::string("no password");
  }
  static bool Holds(const std::string& answer, const std::string& text) {
    return answer.find(text) != std::string::npos;
  }
  // What an administrator finds of the users: the answers for the logins and passwords of the
  // three.
  std::vector<std::string> UsersNow(TGoodsClient& admin) {
    std::vector<std::string> now;
    for (const TObjId id : {Users.Admin, Users.User, Users.Guest}) {
      now.push_back(Read(admin, id, Attr(Users.Login)));
      now.push_back(Read(admin, id, Attr(Users.Password)));
    }
    return now;
  }
  // The logins of the users the store holds once the server has stopped.
  std::vector<std::string> StoredLogins() {
    std::vector<std::string> logins;
    DataStarter().StartInMode(kStartModeServer, 0, 0);
    {
      TReadBlock block(GlobalTransactionEngine());
      for (const TObjId id : GetUserIDList()) logins.push_back(UserLoginByID(id));
    }
    DataStarter().Stop();
    std::sort(logins.begin(), logins.end());
    return logins;
  }

  TUsersModel Users;
};

TEST_F(SrvRightsRemoteTest, AnOrdinaryUsersRequestsCannotReachUsersPasswordsOrTheTrash) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  const std::string pw = "%{" + std::to_string(Users.Password) + "}";
  const std::string adminAddr = "OBJADDR_MAKE(" + std::to_string(Users.Admin) + ")";
  struct TCase {
    const char* Name;
    std::function<std::string(TGoodsClient& client)> Step;  // what the client was answered
    std::string Refusal;  // as "user"
    std::string Allowed;  // as "admin", leaving the users as they were where it can
  };
  const std::vector<TCase> cases = {
      {"read admin's password (22)",
       [&](TGoodsClient& c) {
         const std::string answer = Read(c, Users.Admin, Attr(Users.Password));
         return Holds(answer, kPeerPassword) ? std::string(kPeerPassword) : answer;
       },
       kNoRightsPasswordText, kPeerPassword},
      {"read admin's password in a list window (2, 102)",
       [&](TGoodsClient& c) {
         TAttrSelectionContext column(c.Source.get(), std::make_unique<TOMAttrAddr>(Attr(Users.Password)));
         column.SetMode(0);
         c.Source->GoToObject(Object(Users.Admin).get());
         c.Group.RecheckAndRefresh();
         return Shown(c);
       },
       "no password", kPeerPassword},
      {"read admin's password in a report row (20)",
       [&](TGoodsClient& c) {
         TAttrSelectionContext column(c.Source.get(), std::make_unique<TOMAttrAddr>(Attr(Users.Password)));
         column.SetMode(0);
         c.Source->GoToObject(Object(Users.Admin).get());
         c.Group.RecheckAndRefresh();
         // The data source shows one object: its report is that object's row.
         c.Source->RequestReportSelection();
         return c.Source->NextReportRow() ? Shown(c) : std::string("no row");
       },
       "no password", kPeerPassword},
      {"find a user by a password (13)",
       [&](TGoodsClient& c) {
         const TListScope list(c);
         return std::string(c.Source->Locate(Attr(Users.Password), kPeerPassword) ? "found"
                                                                                 : "not found");
       },
       kNoRightsPasswordText, "found"},
      {"set admin's password (28)",
       [&](TGoodsClient& c) {
         c.Source->SetObjectAttrValue(*Object(Users.Admin), Attr(Users.Password),
                                      Text(kPeerPassword), 0);
         return std::string("set");
       },
       kNoRightsUsersText, "set"},
      {"rename oneself to admin (10, 8, 15, 9)",
       [&](TGoodsClient& c) {
         c.Source->GoToObject(Object(Users.User).get());
         c.Source->BeginModify(dmtEdit, nullptr, false);
         c.Source->SetAttrValue(Attr(Users.Login), Text("user"), false, 0);
         c.Source->EndModify(true, false);
         return std::string("renamed");
       },
       kNoRightsUsersText, "renamed"},
      {"make a user (8, 15, 9)",
       [&](TGoodsClient& c) {
         const TOMTypeAddr type(Users.Class);
         c.Source->BeginModify(dmtNew, &type, false);
         c.Source->SetAttrValue(Attr(Users.Login), Text("хакер"), false, 0);
         c.Source->EndModify(true, false);
         return std::string("made");
       },
       kNoRightsUsersText, "made"},
      {"delete a user (10, 11)",
       [&](TGoodsClient& c) {
         c.Source->GoToObject(Object(Users.Guest).get());
         c.Source->DeleteCurrent();
         return std::string("deleted");
       },
       kNoRightsUsersText, "deleted"},
      {"read a password through a script (26)",
       [&](TGoodsClient& c) {
         TValueRef result(c.Source->EvaluateOnServer(
             "USE DB; TRANSREAD(GET(" + pw + ", " + adminAddr + "))", nullptr));
         return result ? ValueText(result.Get()) : std::string("nil");
       },
       kNoRightsPasswordText, kPeerPassword},
      {"release the trash through a script (26)",
       [&](TGoodsClient& c) {
         TValueRef result(
             c.Source->EvaluateOnServer("USE DB, DBTRASH; TRANSWRITE(RELEASE(100)); 1", nullptr));
         return result ? ValueText(result.Get()) : std::string("nil");
       },
       kNoRightsTrashText, "1"},
  };
  // What a step answered: its result, the refusal it raised, or the error the server posted
  // (which reaches the client through the message loop).
  AppSignals().MessageSignal().Connect(SignalHandler<&TCoreRouter::Route>(&Router));
  const auto run = [this](const TCase& c, TGoodsClient& client) {
    Router.Core = &client.Core;
    std::string answer;
    try {
      answer = c.Step(client);
    } catch (const plat::Exception& e) {
      answer = e.Message;
      // A modification the refusal left open goes, so that the next case starts afresh.
      try {
        if (client.Source->IsModifying()) client.Source->EndModify(false, false);
      } catch (const plat::Exception&) {
      }
    }
    Pump();
    Router.Core = nullptr;
    if (!client.ServerErrors.empty()) answer = client.ServerErrors.front();
    client.ServerErrors.clear();
    return answer;
  };

  std::unique_ptr<TGoodsClient> admin = LogIn("admin");
  const std::vector<std::string> before = UsersNow(*admin);
  EXPECT_TRUE(Holds(before[0], "admin"));
  EXPECT_TRUE(Holds(before[1], kPeerPassword));
  {
    std::unique_ptr<TGoodsClient> user = LogIn("user");
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.Name);
      EXPECT_TEXT_EQ(c.Refusal, run(c, *user));
      EXPECT_EQ(before, UsersNow(*admin));
    }
    Router.Core = &user->Core;
    Pump();
    Router.Core = nullptr;
    user->Close();
  }
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string("admin: ") + c.Name);
    EXPECT_TEXT_EQ(c.Allowed, run(c, *admin));
  }
  admin->Close();
  StopServer();
  // Only the administrator's changes took: one "хакер" made, the guest gone.
  EXPECT_EQ((std::vector<std::string>{"admin", "designer", "system", "user", "хакер"}),
            StoredLogins());
}

// A client whose script never ends (request 26) holds up no other client: while it runs, another
// client logs in and its calls are answered, because the script gives the server's shared lock
// over to waiting calls between its steps. The script ends with its time budget.
TEST_F(SrvRightsRemoteTest, AnEndlessScriptHoldsUpNoOtherClientOrLogin) {
  ASSERT_NO_FATAL_FAILURE(StartServer({"ScriptSeconds=8", "ScriptSteps=0"}));
  std::atomic<bool> running{false};
  std::atomic<bool> ended{false};
  std::string answer;
  std::thread hostile([&] {
    TGoodsClient client(Model);
    client.Core.CallTimeoutMs = 60000;
    std::string error;
    if (!client.ConnectAndLogIn(Port, "user", error)) {
      answer = "no login: " + error;
      ended = true;
      return;
    }
    try {
      client.OpenSource(Users.Class);
      running = true;
      TValueRef result(client.Source->EvaluateOnServer("WHILE TRUE DO 1", nullptr));
      answer = "no budget error";
    } catch (const plat::Exception& e) {
      answer = e.Message;
    }
    ended = true;
    client.Close();
  });
  struct TJoin {
    std::thread& Thread;
    ~TJoin() { Thread.join(); }
  } join{hostile};
  EXPECT_TRUE(WaitUntil([&] { return running.load() || ended.load(); }, std::chrono::seconds(60)));
  // The script has its request on the server by now (its connection sent it first).
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  {
    std::unique_ptr<TGoodsClient> admin = LogIn("admin");
    for (int n = 0; n < 5; ++n) EXPECT_TRUE(Holds(Read(*admin, Users.Admin, Attr(Users.Login)), "admin"));
    // All of that while the script still ran.
    EXPECT_FALSE(ended.load()) << Utf8(answer);
    admin->Close();
  }
  while (!ended.load()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TEXT_EQ("Превышено время исполнения скрипта (8000 мс)", answer);
  StopServer();
}

}  // namespace
}  // namespace kr::test
