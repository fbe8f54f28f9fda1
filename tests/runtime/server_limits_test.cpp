// The listener under load from peers that never log in, that give up, or that send what nobody
// asked for: idle connections cannot keep a login out, a login has a deadline, logged-in
// connections hold the slots (one account its share of them, the last free one kept for the
// administrator kinds), a peer that has gone frees its slot at once, refusals before login take no
// lock and write no stacks, a logged-in peer's raises write a few stacks a second, and blocks and
// answers stay within one memory budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "data/transactions/data_starter.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/jobs/debug_hooks.h"
#include "foundation/jobs/sys_log.h"
#include "platform/socket.h"
#include "runtime/transport/command_table.h"
#include "runtime/server/server_application.h"
#include "runtime/server_listener.h"
#include "runtime/transport/transport.h"
#include "server_test_support.h"
#include "support/build_paths.h"
#include "support/sys_log_test.h"
#include "support/text_print.h"
#include "support/wait_until.h"

namespace kr {
namespace {

using test::ClosedWithin;
using test::Connect;
using test::Greeting;
using test::MessageBytes;
using test::ReceiveMessage;
using test::TBytes;
using test::TPeerConnection;

// "LimitsLogin" command 1, admitted before login, authorises the connection as a login would
// (what the listener's slots see), without the password check of the real login: as the user
// named in field 1 with the user object of field 2, "admin" (1) without them.
const TCommandTable& LimitsLoginTable() {
  static const TCommandTable table(
      "LimitsLogin", {{.Number = 1,
                       .Request = {{1, cfkString, "имя пользователя", true},
                                   {2, cfkInteger, "объект пользователя", true}},
                       .Handler = [](plat::TObject&, TObjMaker&, TObjMaker*) {},
                       .Access = TCommandAccess::BeforeLogin}});
  return table;
}

void InstallLimitsLogin(TServerApplication& application) {
  application.GetTransport()->RegisterHandler(
      "LimitsLogin",
      [&application](void*, int, TObjMaker& request, TObjMaker*) {
        TUserLoginInfo info;
        info.UserName = request.ReadCell(1) ? request.ReadString(1) : std::string("admin");
        const TObjId user = request.ReadCell(2) ? static_cast<TObjId>(request.ReadInteger(2)) : 1;
        application.SetAuthorisedUser(user, info);
      },
      nullptr, &LimitsLoginTable());
}

// The error text of a call's answer (empty when it succeeded), "-" when none came.
std::string CallError(const TPeerConnection& connection, const std::string& handler, int command,
                      std::uint32_t callId) {
  TCellHolder answer = test::CallForAnswer(connection, handler, command, callId);
  if (!answer) return "-";
  return test::AnswerError(answer.get());
}

// Logs the connection in: the error text of the answer (empty on success), "-" without one.
std::string LimitsLogIn(const TPeerConnection& connection, std::uint32_t callId) {
  return CallError(connection, "LimitsLogin", 1, callId);
}
std::string LimitsLogIn(const TPeerConnection& connection, std::uint32_t callId,
                        const std::string& user, std::int32_t userObject) {
  TCellHolder answer =
      test::CallForAnswer(connection, "LimitsLogin", 1, callId, {user, userObject});
  if (!answer) return "-";
  return test::AnswerError(answer.get());
}

class ServerLimitsTest : public test::ServerListenerDataTest {
 protected:
  // Each connection's application serves LimitsLogin (InstallLimitsLogin) before the test's own
  // OnConnected.
  TServerListener& StartListener(TServerListenerOptions options = {}) {
    auto connected = std::move(options.OnConnected);
    options.OnConnected = [connected](TServerApplication& application) {
      InstallLimitsLogin(application);
      if (connected) connected(application);
    };
    return test::ServerListenerDataTest::StartListener(std::move(options));
  }
  // A connection that has greeted and is served (its greeting taken, its application made).
  TPeerConnection Greeted() {
    TPeerConnection connection = Connect(Listener->Port());
    EXPECT_TRUE(connection.Send(Greeting()));
    EXPECT_TEXT_EQ("Ошибка авторизации", CallError(connection, "SrvApp", kSrvAppCmdServerTime, 1));
    return connection;
  }
};

// Idle connections that never log in, greeted or silent as the probe left them, from one address
// (within and over its bound): a client that logs in right after them gets in within a second,
// and the idle ones hold no more than the pool and the address's share of it.
TEST_F(ServerLimitsTest, IdleConnectionsWithoutLoginNeverKeepALoginOut) {
  struct TCase {
    const char* Name;
    int Idle;
    int PerAddress;
  };
  const TCase cases[] = {
      {"64 idle, the address may hold the pool", 64, 1000},
      {"64 idle, 16 per address", 64, kMaxPreLoginPerAddress},
      {"10 idle, 4 per address", 10, 4},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TServerListenerOptions options;
    options.MaxPreLoginPerAddress = c.PerAddress;
    TServerListener& listener = StartListener(options);
    std::vector<TPeerConnection> idle;
    for (int i = 0; i < c.Idle; ++i) {
      if (i % 2 == 0) {
        idle.push_back(Greeted());
      } else {
        idle.push_back(Connect(listener.Port()));
      }
    }
    const int bound = std::min({c.Idle, c.PerAddress, kMaxPreLoginConnections});
    ASSERT_TRUE(test::WaitUntil([&] { return listener.PreLoginCount() == bound; }));

    TPeerConnection client = Connect(listener.Port());
    ASSERT_TRUE(client.Send(Greeting()));
    ASSERT_TRUE(client.Send(MessageBytes("LimitsLogin", 1, 1, false)));
    ASSERT_TRUE(client.Readable(1000)) << "the login waited behind idle connections";
    TCellHolder answer = ReceiveMessage(client);
    ASSERT_NE(nullptr, answer.get());
    EXPECT_TEXT_EQ("", test::AnswerError(answer.get()));
    EXPECT_EQ(1, listener.LoggedInCount());
    EXPECT_LE(listener.PreLoginCount(), bound);
    // The oldest idle one made room; it is closed, not kept for ever.
    EXPECT_TRUE(ClosedWithin(idle.front(), 10000));
    EXPECT_EQ(0, listener.RefusedCount());
    EXPECT_TEXT_EQ("", CallError(client, "SrvApp", kSrvAppCmdServerTime, 2));
    Listener.reset();
  }
}

// The login deadline counts from the greeting: idle or busy with refused requests, a connection
// without a login is closed when it passes; one that logged in stays.
TEST_F(ServerLimitsTest, AConnectionThatDoesNotLogInInTimeIsClosed) {
  constexpr std::uint32_t kLoginMs = 400;
  TServerListenerOptions options;
  options.LoginTimeoutMs = kLoginMs;
  TServerListener& listener = StartListener(options);
  struct TCase {
    const char* Name;
    bool Busy;
    bool LogsIn;
  };
  const TCase cases[] = {
      {"idle", false, false},
      {"refused calls all along", true, false},
      {"logged in", false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPeerConnection connection = Connect(listener.Port());
    ASSERT_TRUE(connection.Send(Greeting()));
    const auto start = std::chrono::steady_clock::now();
    if (c.LogsIn) {
      ASSERT_EQ("", LimitsLogIn(connection, 1));
    }
    bool closed = false;
    for (std::uint32_t id = 10; !closed && std::chrono::steady_clock::now() - start <
                                               std::chrono::milliseconds(3 * kLoginMs);
         ++id) {
      if (c.Busy) {
        const double time = test::AskServerTime(connection, id);
        closed = time < 0;
        if (!closed) {
          EXPECT_EQ(0.0, time);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
      } else {
        closed = ClosedWithin(connection, 50);
      }
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (c.LogsIn) {
      EXPECT_FALSE(closed);
      EXPECT_TEXT_EQ("", CallError(connection, "SrvApp", kSrvAppCmdServerTime, 99));
    } else {
      EXPECT_TRUE(closed);
      EXPECT_GE(elapsed, std::chrono::milliseconds(kLoginMs - 50));
    }
  }
  EXPECT_EQ(2, listener.ClosedBeforeLoginCount());
  const std::vector<std::string> lines = Lines("trdListener");
  EXPECT_EQ(2, std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
              return line.rfind("Нет входа в систему за 400 мс от 127.0.0.1:", 0) == 0;
            }));
}

// The slots are for logged-in connections: connections without a login do not take them, a login
// past them is refused with a message (the connection stays and may try again), and a slot freed
// is taken again.
TEST_F(ServerLimitsTest, LoginsPastTheSlotsAreRefusedAndTryAgainLater) {
  TServerListenerOptions options;
  options.MaxConnections = 3;
  TServerListener& listener = StartListener(options);
  std::vector<TPeerConnection> waiting;
  for (int i = 0; i < 5; ++i) waiting.push_back(Greeted());
  std::vector<TPeerConnection> in;
  for (int i = 0; i < 3; ++i) {
    in.push_back(Greeted());
    ASSERT_EQ("", LimitsLogIn(in.back(), 2));
  }
  TPeerConnection over = Greeted();
  EXPECT_TEXT_EQ("Превышено число соединений (3)", LimitsLogIn(over, 2));
  EXPECT_EQ(1, listener.RefusedCount());
  EXPECT_EQ(3, listener.LoggedInCount());
  EXPECT_TEXT_EQ("Ошибка авторизации", CallError(over, "SrvApp", kSrvAppCmdServerTime, 3));
  EXPECT_TRUE(test::WaitUntil([&] {
    const std::vector<std::string> lines = Lines("trdListener");
    return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
      return line.rfind("Превышено число соединений (3): вход с 127.0.0.1:", 0) == 0;
    });
  }));
  in[1].Close();
  ASSERT_TRUE(test::WaitUntil([&] { return listener.LoggedInCount() == 2; }));
  EXPECT_EQ("", LimitsLogIn(over, 4));
  EXPECT_TEXT_EQ("", CallError(over, "SrvApp", kSrvAppCmdServerTime, 5));
  EXPECT_EQ(5, listener.PreLoginCount()) << "the others still wait, untouched";
}

// One account holds at most its share of the slots, and an ordinary user never takes the last
// free one, which waits for the administrator kinds: logins in order, each with its refusal (the
// connection of a refused login stays and may try again), some connections going first.
TEST_F(ServerLimitsTest, OneAccountHoldsItsShareAndTheLastFreeSlotIsTheAdministrators) {
  TServerListenerOptions options;
  options.MaxConnections = 4;
  options.MaxConnectionsPerUser = 2;
  TServerListener& listener = StartListener(options);
  const std::string perUser = "Превышено число соединений пользователя \"кассир\" (2)";
  const std::string kept =
      "Превышено число соединений (4): последнее соединение оставлено для администратора";
  const std::string full = "Превышено число соединений (4)";
  struct TStep {
    std::vector<int> Closing;  // the connections of earlier steps that go first
    const char* User;
    std::int32_t Object;
    std::string Error;
  };
  const TStep steps[] = {
      {{}, "кассир", 10, ""},
      {{}, "кассир", 10, ""},
      {{}, "кассир", 10, perUser},
      {{}, "кладовщик", 11, ""},
      {{}, "продавец", 12, kept},
      {{}, "user", 13, kept},
      {{}, "admin", 1, ""},
      {{}, "designer", 2, full},
      {{1, 6}, "кассир", 10, ""},  // a slot of its own user's taken again
      {{}, "продавец", 12, kept},
      {{}, "system", 3, ""},
  };
  std::vector<TPeerConnection> connections;
  int loggedIn = 0;
  int refused = 0;
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const TStep& step = steps[i];
    SCOPED_TRACE(std::to_string(i) + " " + step.User);
    for (int closing : step.Closing) connections[static_cast<std::size_t>(closing)].Close();
    loggedIn -= static_cast<int>(step.Closing.size());
    ASSERT_TRUE(test::WaitUntil([&] { return listener.LoggedInCount() == loggedIn; }));
    connections.push_back(Greeted());
    EXPECT_TEXT_EQ(step.Error, LimitsLogIn(connections.back(), 2, step.User, step.Object));
    if (step.Error.empty()) {
      ++loggedIn;
    } else {
      ++refused;
      // Refused, the connection is still there, without a login.
      EXPECT_TEXT_EQ("Ошибка авторизации",
                     CallError(connections.back(), "SrvApp", kSrvAppCmdServerTime, 3));
    }
    EXPECT_EQ(loggedIn, listener.LoggedInCount());
    EXPECT_EQ(refused, listener.RefusedCount());
  }
  EXPECT_TRUE(test::WaitUntil([&] {
    const std::vector<std::string> lines = Lines("trdListener");
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.rfind(perUser + ": вход с 127.0.0.1:", 0) == 0;
    });
  }));
}

// A logged-in connection whose call is still running when its peer goes (and comes back): the
// slot is free at once, so the peer's new connection logs in while the old call still runs.
TEST_F(ServerLimitsTest, APeerThatIsGoneFreesItsSlotAtOnce) {
  std::atomic<bool> inCall{false};
  std::atomic<bool> finish{false};
  TServerListenerOptions options;
  options.MaxConnections = 1;
  options.OnConnected = [&](TServerApplication& application) {
    application.GetTransport()->RegisterHandler(
        "Slow", [&](void*, int, TObjMaker&, TObjMaker* answer) {
          // A long call that leaves the shared objects to the others meanwhile.
          TServerLockRelease others(ServerSharedLock());
          inCall = true;
          while (!finish.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
          if (answer) answer->WriteInteger(1, 1);
        });
  };
  TServerListener& listener = StartListener(options);
  TPeerConnection first = Greeted();
  ASSERT_EQ("", LimitsLogIn(first, 2));
  ASSERT_TRUE(first.Send(MessageBytes("Slow", 1, 3, false)));
  ASSERT_TRUE(test::WaitUntil([&] { return inCall.load(); }));
  first.Close();

  TPeerConnection again = Greeted();
  std::string error = "-";
  for (std::uint32_t id = 10; id < 400 && !error.empty(); ++id) {
    error = LimitsLogIn(again, id);
    if (!error.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TEXT_EQ("", error);
  EXPECT_FALSE(finish.load());
  EXPECT_EQ(1, listener.LoggedInCount());
  finish = true;
  EXPECT_TRUE(test::WaitUntil([&] { return listener.ConnectionCount() == 1; }));
  EXPECT_TEXT_EQ("", CallError(again, "SrvApp", kSrvAppCmdServerTime, 500));
}

// Requests refused before login, repeated by a peer as fast as it can: each is answered while
// another thread holds the shared lock (none of them needs it), none writes the exception's
// lines or a stack, the peer's error lines are rate-limited, and the connection goes on.
TEST_F(ServerLimitsTest, RefusalsBeforeLoginTakeNoLockAndWriteNoStack) {
  constexpr int kRepeats = 150;
  TServerListener& listener = StartListener();
  TPeerConnection peer = Greeted();
  LoadSymbolLibrary();
  InstallExceptionHooks();
  struct TUninstall {
    ~TUninstall() {
      RemoveExceptionHooks();
      UnloadSymbolLibrary();
    }
  } uninstall;
  TCellHolder notATree(StringToCell("not a tree"));
  struct TCase {
    const char* Name;
    TBytes Sent;
    bool Answered;
  };
  const TCase cases[] = {
      {"a call of a command after login", MessageBytes("SrvApp", kSrvAppCmdServerTime, 7, false),
       true},
      {"a call of an unknown handler", MessageBytes("Nobody", 1, 8, false), true},
      {"a post", MessageBytes("SrvApp", kSrvAppCmdErrorSnapshot, 0, false), false},
      {"an answer nobody asked for", MessageBytes("SrvApp", 3, 9, true), false},
      {"a damaged block", test::CellBytes(notATree.get()), false},
  };
  {
    TServerLockGuard held(ServerSharedLock());
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.Name);
      for (int i = 0; i < kRepeats; ++i) {
        ASSERT_TRUE(peer.Send(c.Sent));
        if (!c.Answered) continue;
        ASSERT_TRUE(peer.Readable(10000)) << "the refusal waited for the shared lock";
        TCellHolder answer = ReceiveMessage(peer);
        ASSERT_NE(nullptr, answer.get());
        ASSERT_TEXT_EQ("Ошибка авторизации", test::AnswerError(answer.get()));
      }
    }
  }
  EXPECT_GE(test::AskServerTime(peer, 100), 0.0) << "the connection went on";
  EXPECT_EQ(1, listener.ConnectionCount());
  EXPECT_EQ(0u, listener.MemoryBudget().Used());
  EXPECT_TRUE(Lines("Debug").empty());
  EXPECT_TRUE(Lines("Stack").empty());
  const std::vector<std::string> listenerLines = Lines("trdListener");
  EXPECT_LT(listenerLines.size(), static_cast<std::size_t>(kRepeats));
}

// A logged-in peer that makes a handler fail as fast as it can: the exception log writes a few of
// the connection's raises a second and counts the others in lines that name the connection, so
// that every raise is either written or counted, and the peer cannot fill the log with stacks.
TEST_F(ServerLimitsTest, RaisesAfterLoginWriteAFewStacksASecondAndCountTheRest) {
  constexpr int kRaises = 60;
  TServerListenerOptions options;
  options.LoggedRaisesPerSecond = 3;
  options.OnConnected = [](TServerApplication& application) {
    application.GetTransport()->RegisterHandler(
        "Failing", [](void*, int, TObjMaker&, TObjMaker*) { RaiseError("Отказ обработчика"); });
  };
  TServerListener& listener = StartListener(options);
  LoadSymbolLibrary();
  InstallExceptionHooks();
  struct TUninstall {
    ~TUninstall() {
      RemoveExceptionHooks();
      UnloadSymbolLibrary();
    }
  } uninstall;
  TPeerConnection peer = Greeted();
  ASSERT_EQ("", LimitsLogIn(peer, 2));
  for (int i = 0; i < kRaises; ++i) {
    ASSERT_TEXT_EQ("Отказ обработчика",
                   CallError(peer, "Failing", 1, static_cast<std::uint32_t>(10 + i)));
  }
  peer.Close();
  // The connection's end tells the raises counted since the last one written.
  ASSERT_TRUE(test::WaitUntil([&] { return listener.ConnectionCount() == 0; }));
  int written = 0;
  int counted = 0;
  const std::string dropped = "Пропущено исключений: ";
  for (const std::string& line : Lines("Debug")) {
    if (line == "\"Отказ обработчика\"") ++written;
    if (line.rfind(dropped, 0) != 0) continue;
    std::size_t end = 0;
    counted += std::stoi(line.substr(dropped.size()), &end);
    EXPECT_EQ(0, line.compare(dropped.size() + end, 12, " (127.0.0.1:")) << line;
  }
  EXPECT_GE(written, 3);
  EXPECT_GT(counted, 0);
  EXPECT_EQ(kRaises, written + counted);
  EXPECT_FALSE(Lines("Stack").empty());
}

// Failed logins with names as long as a block before login may be, over and over: every line
// names at most 64 characters of the name, and the log file never grows past its cap.
TEST_F(ServerLimitsTest, FailedLoginsKeepTheLogWithinItsCap) {
  constexpr std::uint64_t kCap = 1024;
  // A log of its own, begun under the cap (the data start has filled the other one).
  ShutdownSystemLog();
  SetSystemLogLimit(kCap, 2);
  InitSystemLog(3, Path("capped.log"), "");
  TServerListener& listener = StartListener();
  TPeerConnection peer = Greeted();
  const std::string name(kMaxPreLoginBlock - 1024, 'n');
  for (std::uint32_t id = 10; id < 110; ++id) {
    TCellHolder answer = test::CallForAnswer(peer, kLoginHandler, kLoginCmdAuthorize, id,
                                             {name, "неверный"});
    ASSERT_NE(nullptr, answer.get());
    ASSERT_FALSE(test::AnswerError(answer.get()).empty());
  }
  EXPECT_EQ(1, listener.ConnectionCount());
  ShutdownSystemLog();
  namespace fs = std::filesystem;
  std::uintmax_t total = 0;
  for (const char* file : {"capped.log", "capped.log.1", "capped.log.2"}) {
    const fs::path path = SystemPath(file);
    if (!fs::exists(path)) continue;
    EXPECT_LE(fs::file_size(path), kCap) << file;
    total += fs::file_size(path);
  }
  EXPECT_TRUE(fs::exists(SystemPath("capped.log.2")));
  EXPECT_FALSE(fs::exists(SystemPath("capped.log.3")));
  EXPECT_LE(total, 3 * kCap);
  const std::vector<std::string> lines = test::ChannelLines(SystemPath("capped.log"), "DP_Login");
  EXPECT_FALSE(lines.empty());
  for (const std::string& line : lines) EXPECT_LE(line.size(), 120u);
}

// Blocks before login are small; every connection's incoming blocks share one budget: a logged-in
// peer that announces a block and sends it slowly holds its bytes, and a second one that does
// the same past the budget is closed instead of growing the memory.
TEST_F(ServerLimitsTest, BlocksStayWithinThePreLoginBoundAndTheSharedBudget) {
  constexpr std::uint32_t kBlock = 600 * 1024;
  TServerListenerOptions options;
  options.MemoryBudget = 1024 * 1024;
  TServerListener& listener = StartListener(options);

  TPeerConnection before = Greeted();
  const std::uint32_t tooLarge = kMaxPreLoginBlock + 1;
  ASSERT_TRUE(before.Send(test::HeaderWord(std::uint32_t(kCellTree) << 24 | tooLarge)));
  EXPECT_TRUE(ClosedWithin(before, 10000)) << "a large block before login was taken";

  std::vector<TPeerConnection> slow;
  for (int i = 0; i < 2; ++i) {
    slow.push_back(Greeted());
    ASSERT_EQ("", LimitsLogIn(slow.back(), 2));
  }
  const TBytes header = test::HeaderWord(std::uint32_t(kCellTree) << 24 | kBlock);
  ASSERT_TRUE(slow[0].Send(header));
  ASSERT_TRUE(slow[0].Send(TBytes(100, 0)));
  ASSERT_TRUE(test::WaitUntil([&] { return listener.MemoryBudget().Used() == kBlock; }));
  ASSERT_TRUE(slow[1].Send(header));
  EXPECT_TRUE(ClosedWithin(slow[1], 10000)) << "the budget was overrun";
  EXPECT_LE(listener.MemoryBudget().Used(), options.MemoryBudget);
  slow[0].Close();
  EXPECT_TRUE(test::WaitUntil([&] { return listener.MemoryBudget().Used() == 0; }));
}

}  // namespace
}  // namespace kr
