// The server program killed inside a transaction, a few rounds: the client's call fails with the
// broken-connection error and the loss is reported once; started again, the server holds every
// transaction it acknowledged and the interrupted one wholly or not at all.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "data/session/builtin_users.h"
#include "data/transactions/data_starter.h"
#include "data/actions/om_actions.h"
#include "data/transactions/transaction_engine.h"
#include "foundation/base/errors.h"
#include "platform/codepage.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "runtime/client/app_signals.h"
#include "runtime/transport/client_transport.h"
#include "runtime/session/login_plugin.h"
#include "support/build_paths.h"
#include "support/text_print.h"
#include "support/wait_until.h"
#include "server_test_support.h"

namespace kr {
namespace {

constexpr int kUsersPerTransaction = 6;

// Routes message 1034 to the client core transport, as the client application does.
class TCoreRouter : public TObject {
 public:
  TClientCoreTransport* Core = nullptr;
  void Route(TObject*, std::intptr_t parameter) {
    auto& message = *reinterpret_cast<TAppMessage*>(parameter);
    Core->HandleAppMessage(message.Message, message.Handled);
  }
};

class ServerKillTest : public test::ServerDataTest {
 protected:
  void SetUp() override {
    test::ServerDataTest::SetUp();
    Router.Core = &Core;
    AppSignals().MessageSignal().Connect(SignalHandler<&TCoreRouter::Route>(&Router));
    Core.OnConnectionLost = [this](TClientCoreTransport&) { ++Lost; };
  }
  void TearDown() override {
    Core.Close();
    Pump();
    AppSignals().MessageSignal().DisconnectObject(&Router);
    test::ServerDataTest::TearDown();
  }

  static void Pump() {
    while (plat::Application().ProcessMessage()) {
    }
  }

  // Connects the client transport once the server listens and logs in as the client does:
  // challenge, response, session start.
  void ConnectAndLogIn(std::uint16_t port, plat::TProcess& server) {
    ASSERT_TRUE(test::WaitUntil(
        [&] {
          try {
            Core.Connect("127.0.0.1:" + std::to_string(port));
            return true;
          } catch (const EKRException&) {
            return server.WaitFor(0) == plat::wrSignaled;
          }
        },
        std::chrono::seconds(60)));
    ASSERT_TRUE(Core.IsConnected()) << ServerErrors();
    PConstCell cell = Core.Call(kLoginHandler, kLoginCmdChallenge).ReadCell(1);
    ASSERT_NE(nullptr, cell);
    ASSERT_EQ(kLoginChallengeSize, CellDataSize(cell));
    TLoginChallenge challenge{};
    std::memcpy(challenge.data(), CellData(cell), challenge.size());
    const TLoginResponse response = LoginResponseOf(test::kPeerPassword, challenge, "admin");
    TObjMaker& authorized =
        Core.Call(kLoginHandler, kLoginCmdAuthorize,
                  {"admin", MakeCell(kCellNone, response.data(), response.size()), kClientBuild});
    const std::int32_t user = authorized.ReadInteger(1);
    const std::int32_t kind = authorized.ReadInteger(2);
    ASSERT_NE(0, user);
    Core.Call(kLoginHandler, kLoginCmdStartSession, {"admin", "", kind, user});
  }

  // The users of each round in the store, read by a server-mode start in this process.
  std::map<int, int> UsersByRound() {
    std::map<int, int> counts;
    DataStarter().StartInMode(kStartModeServer, 0, 0);
    {
      TReadBlock block(GlobalTransactionEngine());
      for (TObjId id : GetUserIDList()) {
        const std::string login = TOMUser(id).Login;
        if (login.rfind("step-", 0) != 0) continue;
        ++counts[std::stoi(login.substr(5))];
      }
    }
    DataStarter().Stop();
    return counts;
  }

  TClientCoreTransport Core;
  TCoreRouter Router;
  int Lost = 0;
};

TEST_F(ServerKillTest, AKillInsideATransactionKeepsEveryAcknowledgedOneAndTheRestWhollyOrNot) {
  MakePeerReadyFolder();
  const std::uint16_t port = test::FreePort();
  SetCommonKey("NetworkPort=" + std::to_string(port));
  constexpr int kRounds = 3;
  constexpr int kAcknowledgedPerRound = 2;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    plat::TProcess server = StartServerProgram(test::kStepServer);
    ConnectAndLogIn(port, server);
    if (HasFatalFailure()) return;
    for (int step = 0; step < kAcknowledgedPerRound; ++step) {
      const int id = round * 10 + step;
      EXPECT_EQ(id, Core.Call("SrvStepCommit", 1, {id, kUsersPerTransaction, 0}).ReadInteger(1));
    }
    // The third transaction pauses halfway: the program is killed inside it.
    std::thread killer([&server] {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      ::kill(server.ProcessId(), SIGKILL);
    });
    const int interrupted = round * 10 + kAcknowledgedPerRound;
    try {
      Core.Call("SrvStepCommit", 1, {interrupted, kUsersPerTransaction, 5000});
      ADD_FAILURE() << "the call of a killed server must fail";
    } catch (const EKRException& error) {
      EXPECT_TEXT_EQ("Разрыв соединения", error.what());
    }
    killer.join();
    ASSERT_EQ(plat::wrSignaled, server.WaitFor(30000));
    EXPECT_EQ(128 + SIGKILL, server.ExitCode());
    EXPECT_TRUE(test::WaitUntil([&] {
      Pump();
      return Lost > 0;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Pump();
    EXPECT_EQ(1, Lost) << "the loss is reported once";
    Core.CloseConnection();
    Lost = 0;
  }

  // Started again (here, in server mode): every acknowledged transaction whole, every
  // interrupted one whole or absent.
  const std::map<int, int> counts = UsersByRound();
  for (int round = 0; round < kRounds; ++round) {
    for (int step = 0; step < kAcknowledgedPerRound; ++step) {
      const int id = round * 10 + step;
      EXPECT_EQ(kUsersPerTransaction, counts.count(id) ? counts.at(id) : 0) << "round " << id;
    }
    const int interrupted = round * 10 + kAcknowledgedPerRound;
    const int kept = counts.count(interrupted) ? counts.at(interrupted) : 0;
    EXPECT_TRUE(kept == 0 || kept == kUsersPerTransaction) << interrupted << ": " << kept;
  }
}

}  // namespace
}  // namespace kr
