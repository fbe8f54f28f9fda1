// Calls of different connections side by side: while one connection's slow read (a call whose
// command row says Shared) is in progress, other connections read, commit, call under the shared
// lock and connect; the slow read sees its own version of the data; a peer gone during it frees its
// slot at once; commits of many connections at once all stay, also after the data is started
// again. Runs in the ThreadSanitizer build too (.ci/tsan-tests).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "data/session/builtin_users.h"
#include "data/transactions/data_starter.h"
#include "data/transactions/transaction_engine.h"
#include "foundation/cells/obj_maker.h"
#include "platform/codepage.h"
#include "runtime/base/common_types.h"
#include "runtime/server/server_application.h"
#include "runtime/server_listener.h"
#include "runtime/transport/command_table.h"
#include "runtime/transport/transport.h"
#include "server_test_support.h"
#include "support/text_print.h"
#include "support/wait_until.h"

namespace kr {
namespace {

using test::CallForAnswer;
using test::Connect;
using test::Greeting;
using test::MessageBytes;
using test::ReceiveMessage;
using test::TPeerConnection;

constexpr const char* kProbeHandler = "DataProbe";

// The probe's commands, all on object data of the global engine:
//   1 slow read: counts the users, waits for the test's word, counts again (answer 1, 2: the two
//     counts, which one read block must see equal)
//   2 read: the id of the user with the login (answer 1)
//   3 commit: creates a user with the login
//   4 the read of 2, declared Exclusive (under the server's shared lock)
// Every connection's handler serves the one probe, whose gate the test opens.
class TDataProbe : public TObject {
 public:
  static const TCommandTable& Table() {
    static const TCommandTable table(
        kProbeHandler,
        {{1, {}, {}, CommandMethod(&TDataProbe::SlowRead), TCommandAccess::AnyUser,
          TCommandLock::Shared},
         {2, {{1, cfkString, "login"}}, {}, CommandMethod(&TDataProbe::Find),
          TCommandAccess::AnyUser, TCommandLock::Shared},
         {3, {{1, cfkString, "login"}}, {}, CommandMethod(&TDataProbe::Commit),
          TCommandAccess::AnyUser, TCommandLock::Shared},
         {4, {{1, cfkString, "login"}}, {}, CommandMethod(&TDataProbe::Find),
          TCommandAccess::AnyUser, TCommandLock::Exclusive}});
    return table;
  }

  // Registers the handler on the connection's transport, with the gate open as after a login.
  void Serve(TServerApplication& application) {
    TUserLoginInfo info;
    info.UserName = "admin";
    info.LoginKind = lkAdministrator;
    application.SetAuthorisedUser(1, info);
    TServCoreTransport* transport = application.GetTransport();
    transport->RegisterHandler(
        kProbeHandler,
        [this, transport](void*, int command, TObjMaker& request, TObjMaker* answer) {
          Table().Dispatch(*this, command, request, answer, transport->RequestCaller());
        },
        nullptr, &Table());
  }

  void SlowRead(TObjMaker&, TObjMaker* answer) {
    TReadBlock block(GlobalTransactionEngine());
    const auto before = static_cast<std::int32_t>(GetUserIDList().size());
    {
      std::unique_lock<std::mutex> lock(FMutex);
      ++FSlowReads;
      FChanged.notify_all();
      // A generous bound keeps a broken run from hanging.
      FChanged.wait_for(lock, std::chrono::seconds(60), [this] { return FOpen; });
    }
    const auto after = static_cast<std::int32_t>(GetUserIDList().size());
    if (answer) {
      answer->WriteInteger(1, before);
      answer->WriteInteger(2, after);
    }
  }
  void Find(TObjMaker& request, TObjMaker* answer) {
    TReadBlock block(GlobalTransactionEngine());
    const TObjId id = FindUserByLogin(request.ReadString(1));
    if (answer) answer->WriteInteger(1, static_cast<std::int32_t>(id));
  }
  void Commit(TObjMaker& request, TObjMaker*) {
    TTransactionBlocks& engine = GlobalTransactionEngine();
    const TUserEntities users = UserEntitiesOf(engine.CurrentDeclaration());
    TWriteBlock block(engine);
    CreateBuiltinUser(users, request.ReadString(1), "x");
    block.End(true);
  }

  bool WaitForSlowReads(int count) {
    std::unique_lock<std::mutex> lock(FMutex);
    return FChanged.wait_for(lock, std::chrono::seconds(60),
                             [&] { return FSlowReads >= count; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(FMutex);
    FOpen = true;
    FChanged.notify_all();
  }

 private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  int FSlowReads = 0;
  bool FOpen = false;
};

// An answer's error text and its fields 1 and 2 (0 when absent); Error "-" when none came.
struct TProbeAnswer {
  std::string Error = "-";
  std::int32_t First = 0;
  std::int32_t Second = 0;
};

TProbeAnswer ReadProbeAnswer(const TCellHolder& message) {
  TProbeAnswer result;
  if (!message) return result;
  TObjMaker reader(TObjMaker::CreateOn, message.get(), false);
  result.Error = reader.ReadString(kMsgError);
  TObjMaker fields(TObjMaker::CreateOnNode, &reader, kMsgParams, 0);
  result.First = fields.ReadInteger(1);
  result.Second = fields.ReadInteger(2);
  return result;
}

TProbeAnswer CallProbe(const TPeerConnection& connection, int command, std::uint32_t callId,
                       TCallParams params = {}) {
  return ReadProbeAnswer(CallForAnswer(connection, kProbeHandler, command, callId, params));
}

class ServerCallsTest : public test::ServerListenerDataTest {
 protected:
  TServerListener& StartProbeListener(int maxConnections = kMaxServerConnections) {
    TServerListenerOptions options;
    options.MaxConnections = maxConnections;
    // Every probe connection logs in as one account.
    options.MaxConnectionsPerUser = maxConnections;
    options.OnConnected = [this](TServerApplication& application) { Probe.Serve(application); };
    return StartListener(options);
  }
  // A slow read still waiting ends before the listener stops.
  void TearDown() override {
    Probe.Open();
    test::ServerListenerDataTest::TearDown();
  }
  TPeerConnection Greeted(TServerListener& listener) {
    TPeerConnection connection = Connect(listener.Port());
    EXPECT_TRUE(connection.Send(Greeting()));
    return connection;
  }

  TDataProbe Probe;
};

// While a's read block is open (its call runs), b reads and commits, and calls a command that
// needs the shared lock; a new connection is made and served; a's block still counts the users it
// began with, and a read after it sees b's commit.
TEST_F(ServerCallsTest, CallsRunWhileAnotherConnectionsSlowReadIsInProgress) {
  TServerListener& listener = StartProbeListener();
  TPeerConnection a = Greeted(listener);
  TPeerConnection b = Greeted(listener);
  ASSERT_TRUE(a.Send(MessageBytes(kProbeHandler, 1, 1, false)));
  ASSERT_TRUE(Probe.WaitForSlowReads(1));

  const auto admin = static_cast<std::int32_t>(UserId("admin"));
  // The user the answer names: admin, a user that is not admin, or none (a commit answers none).
  enum TFound { fAdmin, fOther, fNone };
  struct TCase {
    const char* Name;
    int Command;
    const char* Login;
    TFound Found;
  };
  const TCase cases[] = {
      {"a read", 2, "admin", fAdmin},
      {"a commit", 3, "рядом с чтением", fNone},
      {"a read of the commit", 2, "рядом с чтением", fOther},
      {"a call under the shared lock", 4, "admin", fAdmin},
  };
  std::uint32_t callId = 1;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TProbeAnswer answer = CallProbe(b, c.Command, ++callId, {c.Login});
    EXPECT_TEXT_EQ("", answer.Error);
    if (c.Found == fAdmin) {
      EXPECT_EQ(admin, answer.First);
    }
    if (c.Found == fOther) {
      EXPECT_NE(0, answer.First);
      EXPECT_NE(admin, answer.First);
    }
  }
  {
    TPeerConnection c = Greeted(listener);
    EXPECT_EQ(admin, CallProbe(c, 4, 1, {"admin"}).First);
  }
  EXPECT_FALSE(a.Readable(0)) << "the slow read ended early";

  Probe.Open();
  const TProbeAnswer slow = ReadProbeAnswer(ReceiveMessage(a));
  EXPECT_TEXT_EQ("", slow.Error);
  EXPECT_GT(slow.First, 0);
  EXPECT_EQ(slow.First, slow.Second) << "a read block saw another connection's commit";
  TProbeAnswer again;
  {
    TPeerConnection c = Greeted(listener);
    ASSERT_TRUE(c.Send(MessageBytes(kProbeHandler, 1, 1, false)));
    again = ReadProbeAnswer(ReceiveMessage(c));
  }
  EXPECT_EQ(slow.First + 1, again.First);
}

// The only slot's connection goes while its shared call runs: a new connection logs in and is
// served at once, before the old call ends.
TEST_F(ServerCallsTest, APeerGoneDuringASharedCallFreesItsSlotAtOnce) {
  TServerListener& listener = StartProbeListener(1);
  TPeerConnection first = Greeted(listener);
  ASSERT_TRUE(first.Send(MessageBytes(kProbeHandler, 1, 1, false)));
  ASSERT_TRUE(Probe.WaitForSlowReads(1));
  first.Close();

  TProbeAnswer found;
  for (int attempt = 0; attempt < 200 && found.Error != ""; ++attempt) {
    TPeerConnection again = Greeted(listener);
    found = CallProbe(again, 2, 1, {"admin"});
    if (found.Error != "") std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TEXT_EQ("", found.Error);
  EXPECT_EQ(static_cast<std::int32_t>(UserId("admin")), found.First);
  Probe.Open();
  EXPECT_TRUE(test::WaitUntil([&] { return listener.ConnectionCount() == 0; }));
}

// Sixteen connections commit at once: every commit is acknowledged, and every acknowledged user is
// there, also after the data is stopped and started again.
TEST_F(ServerCallsTest, CommitsOfManyConnectionsAtOnceAreAllKept) {
  constexpr int kClients = 16;
  constexpr int kCommits = 8;
  TServerListener& listener = StartProbeListener();
  std::vector<std::string> errors(kClients);
  std::vector<int> acknowledged(kClients, 0);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      TPeerConnection connection = Connect(listener.Port());
      if (!connection.Send(Greeting())) return;
      for (int n = 0; n < kCommits; ++n) {
        const std::string login = "commit-" + std::to_string(i) + "-" + std::to_string(n);
        const TProbeAnswer answer =
            CallProbe(connection, 3, static_cast<std::uint32_t>(n + 1), {login.c_str()});
        if (!answer.Error.empty()) {
          errors[i] = answer.Error;
          return;
        }
        ++acknowledged[i];
      }
    });
  }
  for (std::thread& client : clients) client.join();
  for (int i = 0; i < kClients; ++i) {
    EXPECT_EQ(kCommits, acknowledged[i]) << i << ": " << plat::AnsiToUtf8(errors[i]);
  }
  Listener.reset();
  DataStarter().Stop();
  StartDesignerData();
  int missing = 0;
  for (int i = 0; i < kClients; ++i) {
    for (int n = 0; n < acknowledged[i]; ++n) {
      if (UserId("commit-" + std::to_string(i) + "-" + std::to_string(n)) == 0) ++missing;
    }
  }
  EXPECT_EQ(0, missing);
}

}  // namespace
}  // namespace kr
