// The listening side of remote mode: connections each on a thread of their own with their own
// server application, the limit of connections, the greeting time-out, the shared lock given up
// while a connection waits, and a clean stop.
#include "runtime/server_listener.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "data/session/builtin_users.h"
#include "data/session/data_session.h"
#include "data/transactions/data_starter.h"
#include "data/data_starter_support.h"
#include "data/transactions/transaction_engine.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/jobs/sys_log.h"
#include "metadata/model/metadata_services.h"
#include "platform/codepage.h"
#include "platform/datetime.h"
#include "platform/gui/application.h"
#include "platform/gui/clock.h"
#include "platform/gui/headless.h"
#include "platform/socket.h"
#include "runtime/base/common_types.h"
#include "runtime/session/login_throttle.h"
#include "runtime/runtime_start.h"
#include "runtime/server/server_application.h"
#include "runtime/session/server_session.h"
#include "runtime/transport/transport.h"
#include "server_test_support.h"
#include "support/build_paths.h"
#include "support/sys_log_test.h"
#include "support/text_print.h"
#include "support/wait_until.h"

namespace kr {
namespace {

using test::AskServerTime;
using test::ClosedWithin;
using test::Connect;
using test::Greeting;
using test::MessageBytes;
using test::ReceiveMessage;
using test::TBytes;
using test::TPeerConnection;


// The listener's data folder, log and listener (test::ServerListenerDataTest), with the real
// functionals and the platform application on the headless back end.
class ServerListenerTest : public test::ServerListenerDataTest {
 protected:
  // The connection's gate lets every request through, as after a login.
  static void Authorise(TServerApplication& application) {
    TUserLoginInfo info;
    info.UserName = "admin";
    application.SetAuthorisedUser(1, info);
  }
  // Each connection's application authorises "admin" and starts its session, as a login would.
  static void StartAdminSession(TServerApplication& application) {
    TUserLoginInfo info;
    info.UserName = "admin";
    info.LoginKind = lkAdministrator;
    const TObjId admin = UserId("admin");
    application.SetAuthorisedUser(admin, info);
    application.StartSession(info, admin);
  }
  std::vector<std::string> Lines() const {
    return test::ServerListenerDataTest::Lines("trdListener");
  }
  bool Logged(const std::string& start) const {
    for (const std::string& line : Lines())
      if (line.compare(0, start.size(), start) == 0) return true;
    return false;
  }
};

// A login throttle that notes the delays it gives (on the connections' threads) instead of
// waiting them, and a listener whose connections use it.
struct TNotedThrottle {
  explicit TNotedThrottle(TLoginThrottleLimits limits = {})
      : Throttle(limits, {}, [this](std::uint32_t ms) {
          std::lock_guard<std::mutex> lock(Mutex);
          Delays.push_back(ms);
        }) {}
  std::vector<std::uint32_t> Noted() {
    std::lock_guard<std::mutex> lock(Mutex);
    return Delays;
  }
  TServerListenerOptions Options() {
    TServerListenerOptions options;
    options.OnConnected = [this](TServerApplication& application) {
      application.LoginThrottle = &Throttle;
    };
    return options;
  }

  std::mutex Mutex;
  std::vector<std::uint32_t> Delays;
  TLoginThrottle Throttle;
};

TEST_F(ServerListenerTest, EachConnectionRunsItsOwnApplicationAndSessionOnItsThread) {
  struct TMade {
    TServerApplication* Application;
    TServerSession* Current;
    std::thread::id Thread;
  };
  std::vector<TMade> made;  // under the shared lock
  TServerListenerOptions options;
  options.OnConnected = [&](TServerApplication& application) {
    EXPECT_TRUE(ServerSharedLock().HeldByCaller());
    StartAdminSession(application);
    made.push_back({&application, GetCurrentServerSession(), std::this_thread::get_id()});
  };
  TServerListener& listener = StartListener(options);
  ASSERT_NE(0, listener.Port());

  TPeerConnection first = Connect(listener.Port());
  TPeerConnection second = Connect(listener.Port());
  ASSERT_TRUE(first.Send(Greeting()));
  ASSERT_TRUE(second.Send(Greeting()));
  const double before = plat::Now();
  EXPECT_GE(AskServerTime(first, 7), before);
  EXPECT_GE(AskServerTime(second, 9), before);
  EXPECT_GE(AskServerTime(first, 8), before);
  EXPECT_EQ(2, listener.ConnectionCount());
  {
    TServerLockGuard shared(ServerSharedLock());
    ASSERT_EQ(2u, made.size());
    EXPECT_NE(made[0].Application, made[1].Application);
    EXPECT_NE(made[0].Thread, made[1].Thread);
    EXPECT_NE(std::this_thread::get_id(), made[0].Thread);
    for (const TMade& m : made) {
      ASSERT_NE(nullptr, m.Application->GetSession());
      EXPECT_EQ(m.Application->GetSession(), m.Current);
    }
  }
  // A client that goes ends its connection; the other is still served.
  first.Close();
  EXPECT_TRUE(test::WaitUntil([&] { return listener.ConnectionCount() == 1; }));
  EXPECT_GE(AskServerTime(second, 10), before);
  EXPECT_TRUE(test::WaitUntil([&] { return Logged("Отключение 127.0.0.1:"); }));
}

// Four clients log in with the challenge and call at once, each on its own connection: every
// login and every call is answered for its own session (the ThreadSanitizer run checks that the
// shared objects are only reached under the shared lock).
TEST_F(ServerListenerTest, FourClientsLogInAndCallAtOnce) {
  SetPasswords({{"admin", test::kPeerPassword},
                {"designer", test::kPeerPassword},
                {"system", test::kPeerPassword}});
  TServerListener& listener = StartListener();
  const char* const users[] = {"admin", "designer", "system", "admin"};
  struct TResult {
    std::int32_t UserId = 0;
    std::string Error;
    int Answered = 0;
  };
  TResult results[4];
  std::vector<std::thread> clients;
  const double before = plat::Now();
  for (int i = 0; i < 4; ++i) {
    clients.emplace_back([&, i] {
      TPeerConnection connection = Connect(listener.Port());
      if (!connection.Send(Greeting())) return;
      results[i].UserId =
          test::RemoteLogin(connection, users[i], test::kPeerPassword, 1, &results[i].Error);
      for (std::uint32_t call = 10; call < 30; ++call) {
        if (AskServerTime(connection, call) >= before) ++results[i].Answered;
      }
    });
  }
  for (std::thread& client : clients) client.join();
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(users[i]);
    EXPECT_EQ(static_cast<std::int32_t>(UserId(users[i])), results[i].UserId)
        << plat::AnsiToUtf8(results[i].Error);
    EXPECT_EQ(20, results[i].Answered);
  }
}

TEST_F(ServerListenerTest, AConnectionWithoutAProperGreetingIsClosed) {
  constexpr std::uint32_t kTimeoutMs = 400;
  struct TCase {
    const char* Name;
    TBytes Sent;
    bool Served;
    bool WaitsForTheTimeout;
  };
  TBytes keepAlives = test::HeaderWord(0);
  const TBytes zero = test::HeaderWord(0);
  keepAlives.insert(keepAlives.end(), zero.begin(), zero.end());
  const TBytes greeting = Greeting();
  keepAlives.insert(keepAlives.end(), greeting.begin(), greeting.end());
  TCellHolder number(IntegerToCell(5));
  const TCase cases[] = {
      {"silent", {}, false, true},
      {"half a greeting", TBytes(greeting.begin(), greeting.begin() + 5), false, true},
      {"another text", Greeting("server"), false, false},
      {"not a text", test::CellBytes(number.get()), false, false},
      {"a huge header", test::HeaderWord(std::uint32_t(kCellStr) << 24 | 0xFFFFFF), false, false},
      {"a call instead", MessageBytes("SrvApp", kSrvAppCmdServerTime, 1, false), false, false},
      {"keep-alive words first", keepAlives, true, false},
  };
  TServerListenerOptions options;
  options.GreetingTimeoutMs = kTimeoutMs;
  TServerListener& listener = StartListener(options);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPeerConnection connection = Connect(listener.Port());
    const auto start = std::chrono::steady_clock::now();
    if (!c.Sent.empty()) {
      ASSERT_TRUE(connection.Send(c.Sent));
    }
    if (c.Served) {
      // No session: the call is answered, without a time.
      EXPECT_EQ(0.0, AskServerTime(connection, 3));
      EXPECT_EQ(1, listener.ConnectionCount());
      continue;
    }
    ASSERT_TRUE(ClosedWithin(connection, 10000));
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    if (c.WaitsForTheTimeout) {
      EXPECT_GE(elapsed.count(), kTimeoutMs - 50);
    } else {
      EXPECT_LT(elapsed.count(), kTimeoutMs);
    }
    EXPECT_TRUE(test::WaitUntil([&] { return listener.ConnectionCount() == 0; }));
  }
  EXPECT_TRUE(Logged("Нет приветствия от 127.0.0.1:"));
  // Only the greeted connection got an application.
  const std::vector<std::string> lines = Lines();
  EXPECT_EQ(1, std::count_if(lines.begin(), lines.end(),
                             [](const std::string& line) { return line.rfind("Подключение", 0) == 0; }));
}

// The slots count logged-in connections (here each is authorised as it connects): the
// sixty-fifth login is refused and its connection closed and logged; connections still within
// their greeting time hold no slot.
TEST_F(ServerListenerTest, TheSixtyFifthLoginIsRefusedAndLogged) {
  TServerListenerOptions options;
  options.MaxConnectionsPerUser = kMaxServerConnections;  // all of them log in as "admin"
  options.OnConnected = Authorise;
  TServerListener& listener = StartListener(options);
  std::vector<TPeerConnection> silent;
  for (int i = 0; i < 8; ++i) silent.push_back(Connect(listener.Port()));
  std::vector<TPeerConnection> connections;
  for (int i = 0; i < kMaxServerConnections; ++i) {
    connections.push_back(Connect(listener.Port()));
    ASSERT_TRUE(connections.back().Send(Greeting()));
    ASSERT_EQ(0.0, AskServerTime(connections.back(), 1));
  }
  ASSERT_EQ(kMaxServerConnections, listener.LoggedInCount());

  TPeerConnection over = Connect(listener.Port());
  ASSERT_TRUE(over.Send(Greeting()));
  EXPECT_TRUE(ClosedWithin(over, 10000));
  EXPECT_EQ(1, listener.RefusedCount());
  EXPECT_EQ(kMaxServerConnections, listener.LoggedInCount());
  EXPECT_TRUE(test::WaitUntil(
      [&] { return Logged("Превышено число соединений (64): вход с 127.0.0.1:"); }));
  // The others are still served.
  EXPECT_EQ(0.0, AskServerTime(connections[0], 2));

  // Once one goes, a new connection is taken again.
  connections[1].Close();
  ASSERT_TRUE(
      test::WaitUntil([&] { return listener.LoggedInCount() == kMaxServerConnections - 1; }));
  TPeerConnection next = Connect(listener.Port());
  ASSERT_TRUE(next.Send(Greeting()));
  EXPECT_EQ(0.0, AskServerTime(next, 1));
  EXPECT_EQ(1, listener.RefusedCount());
  EXPECT_EQ(kMaxServerConnections, listener.LoggedInCount());
}

// A handler that calls back to its client and waits for the answer: meanwhile the connection has
// given the shared lock up, so another connection is served.
TEST_F(ServerListenerTest, AConnectionWaitingForItsClientLetsTheOthersRun) {
  std::atomic<int> waiting{0};
  TServerListenerOptions options;
  options.OnConnected = [&](TServerApplication& application) {
    Authorise(application);
    TServCoreTransport* transport = application.GetTransport();
    transport->RegisterHandler("Probe", [transport, &waiting](void*, int command, TObjMaker&,
                                                              TObjMaker* answer) {
      if (command == 1) {
        ++waiting;
        TObjMaker& back = transport->Call("ClProbe", 5);
        answer->WriteInteger(1, back.ReadInteger(1) + 1);
        EXPECT_TRUE(ServerSharedLock().HeldByCaller());
      } else if (answer) {
        answer->WriteInteger(1, 100);
      }
    });
  };
  TServerListener& listener = StartListener(options);
  TPeerConnection a = Connect(listener.Port());
  TPeerConnection b = Connect(listener.Port());
  ASSERT_TRUE(a.Send(Greeting()));
  ASSERT_TRUE(b.Send(Greeting()));

  ASSERT_TRUE(a.Send(MessageBytes("Probe", 1, 11, false)));
  TCellHolder back = ReceiveMessage(a);
  ASSERT_NE(nullptr, back.get());
  TObjMaker backCall(TObjMaker::CreateOn, back.get(), false);
  EXPECT_TEXT_EQ("ClProbe", backCall.ReadString(kMsgHandler));
  const std::uint32_t backId = static_cast<std::uint32_t>(backCall.ReadInteger(kMsgCallId));
  EXPECT_EQ(1, waiting.load());

  // a's handler waits for a; b is answered meanwhile, and the lock is free.
  ASSERT_TRUE(b.Send(MessageBytes("Probe", 2, 1, false)));
  TCellHolder answerB = ReceiveMessage(b);
  ASSERT_NE(nullptr, answerB.get());
  TObjMaker readerB(TObjMaker::CreateOn, answerB.get(), false);
  TObjMaker paramsB(TObjMaker::CreateOnNode, &readerB, kMsgParams, 0);
  EXPECT_EQ(100, paramsB.ReadInteger(1));
  {
    TServerLockGuard shared(ServerSharedLock());
  }

  // a answers the server's call; the server's handler ends and answers a's call.
  ASSERT_TRUE(a.Send(MessageBytes("ClProbe", 5, backId, true, {41})));
  TCellHolder answerA = ReceiveMessage(a);
  ASSERT_NE(nullptr, answerA.get());
  TObjMaker readerA(TObjMaker::CreateOn, answerA.get(), false);
  EXPECT_EQ(11, readerA.ReadInteger(kMsgCallId));
  TObjMaker paramsA(TObjMaker::CreateOnNode, &readerA, kMsgParams, 0);
  EXPECT_EQ(42, paramsA.ReadInteger(1));
}

// A failed login is answered after its delay; while one client waits it out, another logs in
// and is answered: the delay holds no lock the others need (the ThreadSanitizer run checks the
// throttle's own state between the connections' threads).
TEST_F(ServerListenerTest, AFailedLoginsDelayLetsTheOtherClientsRun) {
  SetPasswords({{"admin", test::kPeerPassword}});
  const auto adminId = static_cast<std::int32_t>(UserId("admin"));
  std::mutex mutex;
  std::condition_variable changed;
  int delaysBegun = 0;
  bool released = false;
  std::vector<bool> heldWhileDelayed;
  TLoginThrottleLimits limits;
  limits.FreeFailures = 0;  // the first failure is delayed
  TLoginThrottle throttle(limits, {}, [&](std::uint32_t) {
    std::unique_lock<std::mutex> lock(mutex);
    heldWhileDelayed.push_back(ServerSharedLock().HeldByCaller());
    ++delaysBegun;
    changed.notify_all();
    // The test ends the delay; a generous bound keeps a broken run from hanging.
    changed.wait_for(lock, std::chrono::seconds(60), [&] { return released; });
  });
  TServerListenerOptions options;
  options.OnConnected = [&throttle](TServerApplication& application) {
    application.LoginThrottle = &throttle;
  };
  TServerListener& listener = StartListener(options);
  TPeerConnection slow = Connect(listener.Port());
  TPeerConnection other = Connect(listener.Port());
  ASSERT_TRUE(slow.Send(Greeting()));
  ASSERT_TRUE(other.Send(Greeting()));

  std::string slowError;
  std::thread slowClient([&] {
    test::RemoteLogin(slow, "admin", "не тот", 1, &slowError);
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return delaysBegun == 1; }));
  }
  // The slow client's failure is being delayed: the other logs in and calls meanwhile.
  std::string error;
  const std::int32_t admin = test::RemoteLogin(other, "admin", test::kPeerPassword, 1, &error);
  EXPECT_EQ(adminId, admin) << plat::AnsiToUtf8(error);
  const double before = plat::Now();
  for (std::uint32_t call = 10; call < 20; ++call) EXPECT_GE(AskServerTime(other, call), before);
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(1, delaysBegun);
    released = true;
    changed.notify_all();
  }
  slowClient.join();
  EXPECT_TEXT_EQ("Ошибка авторизации", slowError);
  EXPECT_EQ(std::vector<bool>{false}, heldWhileDelayed);
}

// A login runs beside the calls that hold the shared lock: while the lock is held (as by another
// connection's long call), a client is challenged and authorised; only its session's start, which
// makes the session's objects, waits for the lock.
TEST_F(ServerListenerTest, AClientIsAuthorisedWhileTheSharedLockIsHeld) {
  SetPasswords({{"admin", test::kPeerPassword}});
  const auto adminId = static_cast<std::int32_t>(UserId("admin"));
  TServerListener& listener = StartListener();
  TPeerConnection peer = Connect(listener.Port());
  ASSERT_TRUE(peer.Send(Greeting()));
  // The connection's application is made under the lock: a first challenge answered says it is.
  ASSERT_NE(nullptr, test::CallForAnswer(peer, kLoginHandler, kLoginCmdChallenge, 1).get());

  std::optional<TServerLockGuard> held(std::in_place, ServerSharedLock());
  std::string error;
  std::int32_t kind = 0;
  EXPECT_EQ(adminId, test::RemoteAuthorize(peer, "admin", test::kPeerPassword, 2, &error, &kind))
      << plat::AnsiToUtf8(error);
  ASSERT_TRUE(peer.Send(MessageBytes(kLoginHandler, kLoginCmdStartSession, 4, false,
                                     {"admin", "", kind, adminId})));
  EXPECT_FALSE(peer.Readable(100)) << "the session started without the lock";
  held.reset();
  TCellHolder started = ReceiveMessage(peer);
  ASSERT_NE(nullptr, started.get());
  EXPECT_TEXT_EQ("", test::AnswerError(started.get()));
}

// A peer on 127.0.0.2 fails logins over and over, for the administrator's name or for a new name
// each time (its delays noted by the test's throttle, not waited): the name is locked from that
// address only, the right password there too, with the seconds to wait; from 127.0.0.1, which has
// not failed, the administrator gets in at once; many names lock none of them.
TEST_F(ServerListenerTest, FailedLoginsLockANameOnlyFromTheAddressThatFailed) {
  SetPasswords({{"admin", test::kPeerPassword}});
  const auto adminId = static_cast<std::int32_t>(UserId("admin"));
  const struct {
    const char* Name;
    std::function<std::string(int)> User;
    bool Locks;
  } cases[] = {
      {"the administrator's name", [](int) { return std::string("admin"); }, true},
      {"a new name each time", [](int i) { return "никто-" + std::to_string(i); }, false},
  };
  constexpr int kFailures = 14;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TNotedThrottle throttle;
    TServerListener& listener = StartListener(throttle.Options());
    TPeerConnection other = test::ConnectFrom("127.0.0.2", listener.Port());
    ASSERT_TRUE(other.Send(Greeting()));
    std::uint32_t callId = 1;
    std::string error;
    for (int i = 0; i < kFailures; ++i, callId += 3) {
      EXPECT_EQ(0, test::RemoteLogin(other, c.User(i), "неверный", callId, &error));
    }
    const std::string locked =
        "Вход пользователя \"admin\" с адреса 127.0.0.2 временно заблокирован после неудачных "
        "попыток: повторите через 300 с";
    EXPECT_TEXT_EQ(c.Locks ? locked : "Ошибка авторизации", error);
    {
      // Two failures answered at once, then each delayed, to the cap; a locked try at once.
      std::vector<std::uint32_t> expected = {250, 500, 1000};
      expected.resize(c.Locks ? 8 : kFailures - 2, 2000);
      EXPECT_EQ(expected, throttle.Noted());
    }

    TPeerConnection admin = Connect(listener.Port());
    ASSERT_TRUE(admin.Send(Greeting()));
    EXPECT_EQ(adminId, test::RemoteLogin(admin, "admin", test::kPeerPassword, 1, &error))
        << plat::AnsiToUtf8(error);
    error.clear();
    const std::int32_t there =
        test::RemoteLogin(other, "admin", test::kPeerPassword, callId, &error);
    if (c.Locks) {
      EXPECT_EQ(0, there);
      EXPECT_TEXT_EQ(locked, error);
    } else {
      EXPECT_EQ(adminId, there) << plat::AnsiToUtf8(error);
    }
    Listener.reset();
  }
}

// The built-in passwords (and the wrong ones beside them) are refused to a peer with the same
// answer and the same delay; only the server's log says which were the account's built-in one.
TEST_F(ServerListenerTest, ABuiltInPasswordIsRefusedAsAWrongOneAndOnlyTheLogSaysWhy) {
  TLoginThrottleLimits limits;
  limits.FreeFailures = 0;  // every failure is delayed
  TNotedThrottle throttle(limits);
  TServerListener& listener = StartListener(throttle.Options());
  const struct {
    const char* User;
    const char* Password;
    bool BuiltIn;  // the account's own, as the data start made it
  } cases[] = {
      {"designer", "250963", true}, {"designer", "250964", false}, {"system", "250963", true},
      {"system", "", false},        {"admin", "250963", true},
  };
  // The login's lines are rate-limited per second for the whole program: those of an earlier test
  // may have spent this second's.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  int builtIn = 0;
  std::uint32_t callId = 1;
  TPeerConnection peer = Connect(listener.Port());
  ASSERT_TRUE(peer.Send(Greeting()));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.User) + "/" + c.Password);
    std::string error;
    EXPECT_EQ(0, test::RemoteLogin(peer, c.User, c.Password, callId, &error));
    callId += 3;
    EXPECT_TEXT_EQ("Ошибка авторизации", error);
    if (c.BuiltIn) ++builtIn;
  }
  EXPECT_EQ(std::size(cases), throttle.Noted().size()) << "a refusal answered sooner than the others";
  const auto reasons = [&] {
    const std::vector<std::string> lines = test::ServerListenerDataTest::Lines("DP_Login");
    return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find(": пустой пароль или пароль по умолчанию, вход по сети с ним запрещен") !=
             std::string::npos;
    });
  };
  EXPECT_TRUE(test::WaitUntil([&] { return reasons() == builtIn; })) << reasons();
}

// A peer that sends calls with large answers and reads none fills the line; the server's send
// then waits, and must not hold the shared lock while it does.
TEST_F(ServerListenerTest, AConnectionWhosePeerReadsNothingLetsTheOthersRun) {
  constexpr std::uint32_t kAnswerSize = 6 * 1024 * 1024;
  TServerListenerOptions options;
  options.OnConnected = [](TServerApplication& application) {
    Authorise(application);
    application.GetTransport()->RegisterHandler(
        "Probe", [](void*, int command, TObjMaker&, TObjMaker* answer) {
          if (!answer) return;
          if (command == 1) {
            answer->WriteCell(1, MakeCell(kCellNone, nullptr, kAnswerSize));
          } else {
            answer->WriteInteger(1, 100);
          }
        });
  };
  TServerListener& listener = StartListener(options);
  TPeerConnection a = Connect(listener.Port());
  TPeerConnection b = Connect(listener.Port());
  ASSERT_TRUE(a.Send(Greeting()));
  ASSERT_TRUE(b.Send(Greeting()));
  // More answer bytes than the loopback line's buffers hold.
  for (std::uint32_t id = 1; id <= 4; ++id) ASSERT_TRUE(a.Send(MessageBytes("Probe", 1, id, false)));

  ASSERT_TRUE(b.Send(MessageBytes("Probe", 2, 1, false)));
  ASSERT_TRUE(b.Readable(10000)) << "a stalled send holds the other connections up";
  TCellHolder answerB = ReceiveMessage(b);
  ASSERT_NE(nullptr, answerB.get());
  TObjMaker readerB(TObjMaker::CreateOn, answerB.get(), false);
  TObjMaker paramsB(TObjMaker::CreateOnNode, &readerB, kMsgParams, 0);
  EXPECT_EQ(100, paramsB.ReadInteger(1));
}

TEST_F(ServerListenerTest, StopClosesEveryConnectionAndWaitsForItsThread) {
  std::atomic<bool> inCall{false};
  TServerListenerOptions options;
  options.OnConnected = [&](TServerApplication& application) {
    Authorise(application);
    TServCoreTransport* transport = application.GetTransport();
    transport->RegisterHandler("Probe", [transport, &inCall](void*, int, TObjMaker&, TObjMaker*) {
      inCall = true;
      transport->Call("ClProbe", 1);  // never answered
    });
  };
  TServerListener& listener = StartListener(options);
  TPeerConnection silent = Connect(listener.Port());
  TPeerConnection idle = Connect(listener.Port());
  TPeerConnection calling = Connect(listener.Port());
  ASSERT_TRUE(idle.Send(Greeting()));
  ASSERT_TRUE(calling.Send(Greeting()));
  ASSERT_EQ(0.0, AskServerTime(idle, 1));
  ASSERT_TRUE(calling.Send(MessageBytes("Probe", 1, 1, false)));
  ASSERT_TRUE(test::WaitUntil([&] { return inCall.load(); }));
  ASSERT_EQ(3, listener.ConnectionCount());

  const auto start = std::chrono::steady_clock::now();
  listener.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(listener.Listening());
  EXPECT_EQ(0, listener.ConnectionCount());
  for (const TPeerConnection* connection : {&silent, &idle, &calling}) {
    // The server's call to the client may still come before the end of the stream.
    bool ended = false;
    for (int block = 0; block < 3 && !ended; ++block) ended = connection->ReceiveBlock().empty();
    EXPECT_TRUE(ended);
  }
  // Nobody listens any more; a new start listens again.
  const std::uint16_t port = listener.Port();
  const plat::TSocket refused = plat::SocketCreate();
  EXPECT_FALSE(plat::SocketConnect(refused, plat::LoopbackAddress(), port));
  plat::SocketClose(refused);
  listener.Start();
  TPeerConnection again = Connect(listener.Port());
  ASSERT_TRUE(again.Send(Greeting()));
  EXPECT_EQ(0.0, AskServerTime(again, 1));
}

TEST_F(ServerListenerTest, StartFailuresRaise) {
  TServerListener& listener = StartListener();
  EXPECT_THROW_MSG(listener.Start(), EKRException, "Сервер уже запущен");
  TServerListenerOptions taken;
  taken.Address = plat::LoopbackAddress();
  taken.Port = listener.Port();
  TServerListener second(taken);
  try {
    second.Start();
    ADD_FAILURE() << "a port in use was opened";
  } catch (const EKRException& error) {
    const std::string expected =
        "Не удалось открыть порт " + std::to_string(listener.Port()) + " для приема соединений\r";
    EXPECT_EQ(0u, std::string(error.what()).find(expected)) << plat::AnsiToUtf8(error.what());
  }
  EXPECT_FALSE(second.Listening());
}

// The lock a connection gives up while it waits: wholly, whatever its depth, and back at the same
// depth.
TEST(ServerLock, ReleaseGivesUpEveryLevelAndTakesThemBack) {
  TServerLock lock;
  lock.Enter();
  lock.Enter();
  std::atomic<bool> taken{false};
  {
    TServerLockRelease release(lock);
    EXPECT_FALSE(lock.HeldByCaller());
    std::thread other([&] {
      TServerLockGuard guard(lock);
      taken = true;
    });
    other.join();
  }
  EXPECT_TRUE(taken.load());
  EXPECT_TRUE(lock.HeldByCaller());
  lock.Leave();
  EXPECT_TRUE(lock.HeldByCaller());
  lock.Leave();
  EXPECT_FALSE(lock.HeldByCaller());
  EXPECT_THROW(lock.Leave(), EKRException);
  // A release by a thread that holds nothing does nothing.
  { TServerLockRelease release(lock); }
  EXPECT_FALSE(lock.HeldByCaller());
}

// A holder that yields lets a waiting thread take the lock and run before it goes on, and takes
// the lock back at its depth; with no waiter, or held by nobody, a yield does nothing.
TEST(ServerLock, AYieldLetsAWaitingThreadRunFirst) {
  TServerLock lock;
  lock.YieldToWaiters();  // held by nobody
  EXPECT_FALSE(lock.HeldByCaller());
  lock.Enter();
  lock.Enter();
  lock.YieldToWaiters();  // nobody waits
  EXPECT_TRUE(lock.HeldByCaller());
  std::atomic<bool> ran{false};
  std::atomic<bool> asking{false};
  std::thread other([&] {
    asking = true;
    TServerLockGuard guard(lock);
    ran = true;
  });
  // The other thread is inside Enter, waiting: the yield gives it its turn.
  while (!asking.load()) std::this_thread::yield();
  while (!ran.load()) lock.YieldToWaiters();
  EXPECT_TRUE(lock.HeldByCaller());
  other.join();
  lock.Leave();
  EXPECT_TRUE(lock.HeldByCaller());
  lock.Leave();
  EXPECT_FALSE(lock.HeldByCaller());
}

// A client that never answers the server's call back: the call gives up at its deadline and the
// connection is closed, while another connection is served meanwhile.
TEST_F(ServerListenerTest, ACallToAClientThatNeverAnswersEndsAtItsDeadline) {
  std::atomic<int> failed{0};
  std::string failure;
  std::mutex failureLock;
  TServerListenerOptions options;
  options.OnConnected = [&](TServerApplication& application) {
    Authorise(application);
    TServCoreTransport* transport = application.GetTransport();
    transport->CallTimeoutMs = 300;
    transport->RegisterHandler("Probe", [&, transport](void*, int command, TObjMaker&,
                                                       TObjMaker* answer) {
      if (command != 1) {
        if (answer) answer->WriteInteger(1, 100);
        return;
      }
      try {
        transport->Call("ClProbe", 5);
      } catch (const plat::Exception& e) {
        std::lock_guard<std::mutex> guard(failureLock);
        failure = e.Message;
        ++failed;
        throw;
      }
    });
  };
  TServerListener& listener = StartListener(options);
  TPeerConnection a = Connect(listener.Port());
  TPeerConnection b = Connect(listener.Port());
  ASSERT_TRUE(a.Send(Greeting()));
  ASSERT_TRUE(b.Send(Greeting()));
  ASSERT_TRUE(a.Send(MessageBytes("Probe", 1, 11, false)));
  TCellHolder back = ReceiveMessage(a);
  ASSERT_NE(nullptr, back.get());  // the server's call, never answered

  ASSERT_TRUE(b.Send(MessageBytes("Probe", 2, 1, false)));
  TCellHolder answerB = ReceiveMessage(b);
  ASSERT_NE(nullptr, answerB.get());

  // The call gave up, and a's connection is gone: nothing more comes on it.
  EXPECT_TRUE(test::WaitUntil([&] { return failed.load() == 1; }, std::chrono::seconds(30)));
  {
    std::lock_guard<std::mutex> guard(failureLock);
    EXPECT_TEXT_EQ("Нет ответа за 300 мс", failure);
  }
  EXPECT_TRUE(test::WaitUntil([&] { return listener.LoggedInCount() == 1; },
                              std::chrono::seconds(30)));
}

}  // namespace
}  // namespace kr
