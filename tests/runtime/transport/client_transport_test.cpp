#include "runtime/transport/client_transport.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "foundation/base/errors.h"
#include "foundation/base/foundation_services.h"
#include "foundation/config/app_config.h"
#include "platform/engine_services.h"
#include "platform/paths.h"
#include "platform/gui/application.h"
#include "platform/handle_table.h"
#include "runtime/client/app_signals.h"
#include "runtime/transport/sock_transport.h"
#include "support/text_print.h"
#include "support/wait_until.h"
#include "app_test_support.h"
#include "test_server_peer.h"

namespace kr {
namespace {

using test::TTestServerPeer;
using test::WaitUntil;

// Routes the application's messages to the two transports, as the client application does.
class TTransportRouter : public TObject {
 public:
  TClientCoreTransport* Core = nullptr;
  TLoobBackTransport* Loopback = nullptr;

  void Route(TObject* /*sender*/, std::intptr_t parameter) {
    auto& message = *reinterpret_cast<TAppMessage*>(parameter);
    if (Core) Core->HandleAppMessage(message.Message, message.Handled);
    if (!message.Handled && Loopback) Loopback->HandleMessage(message.Message, message.Handled);
  }
};

// A headless application with the application signals installed and routed to a client core
// transport and a loopback transport. Handlers log what they get in Log; errors that reach the
// application's exception handler land in Errors.
class ClientTransportTest : public test::HeadlessAppTest {
 protected:
  void SetUp() override {
    HeadlessAppTest::SetUp();
    Router.Core = &Core;
    Router.Loopback = &Loopback;
    AppSignals().MessageSignal().Connect(SignalHandler<&TTransportRouter::Route>(&Router));
    plat::Application().OnException = [this](const std::exception& error) {
      Errors.emplace_back(error.what());
    };
  }
  void TearDown() override {
    Core.Close();
    Pump();  // what is still queued holds blocks
    AppSignals().MessageSignal().DisconnectObject(&Router);
    HeadlessAppTest::TearDown();
  }

  static void Pump() {
    while (plat::Application().ProcessMessage()) {
    }
  }

  // A handler that logs "<name> <command>" and the first parameter when it is an integer.
  THandlerProc Logger(const std::string& name) {
    return [this, name](void*, int command, TObjMaker&, TObjMaker*) {
      Log.push_back(name + " " + std::to_string(command));
    };
  }

  TClientCoreTransport Core;
  TLoobBackTransport Loopback;
  TTransportRouter Router;
  std::vector<std::string> Log;
  std::vector<std::string> Errors;
};

// --- Local mode -------------------------------------------------------------------------------

class LocalTransportTest : public ClientTransportTest {
 protected:
  void SetUp() override {
    ClientTransportTest::SetUp();
    Core.Local = true;
    Core.RegisterHandler("Cl", Logger("post"));
  }
};

TEST_F(LocalTransportTest, PostsBeforeACallRunFirstAndPostsDuringItRunBeforeItReturns) {
  Core.RegisterHandler("Srv", [this](void*, int command, TObjMaker& request, TObjMaker* answer) {
    Log.push_back("call " + std::to_string(command));
    Core.Post("Cl", 2);
    answer->WriteInteger(1, request.ReadInteger(1) * 2);
  });

  Core.Post("Cl", 1);
  EXPECT_EQ(Core.PendingCount(), 1);
  EXPECT_TRUE(Log.empty()) << "a post runs later, from the message loop";

  TObjMaker& answer = Core.Call("Srv", 10, {21});
  EXPECT_EQ(answer.ReadInteger(1), 42);
  EXPECT_EQ(Log, (std::vector<std::string>{"post 1", "call 10", "post 2"}));
  EXPECT_EQ(Core.PendingCount(), 0);

  Core.Post("Cl", 3);
  EXPECT_EQ(Core.PendingCount(), 1) << "after the call, posts go to the loop again";
  Pump();
  EXPECT_EQ(Log.back(), "post 3");
  EXPECT_TRUE(Errors.empty());
}

TEST_F(LocalTransportTest, PostsOfEarlierPacketsHandledBeforeACallArePostedNotRunInline) {
  Core.RegisterHandler("Relay", [this](void*, int command, TObjMaker&, TObjMaker*) {
    Log.push_back("relay start");
    Core.Post("Cl", command + 1);
    Log.push_back("relay end");
  });
  Core.RegisterHandler("Srv", [this](void*, int command, TObjMaker&, TObjMaker*) {
    Log.push_back("call " + std::to_string(command));
  });
  Core.Post("Relay", 1);
  Core.Call("Srv", 10);
  EXPECT_EQ(Log, (std::vector<std::string>{"relay start", "relay end", "post 2", "call 10"}));
  EXPECT_EQ(Core.PendingCount(), 0);
}

TEST_F(LocalTransportTest, NestedCallKeepsThePartsOrderAndBothAnswers) {
  Core.RegisterHandler("Srv", [this](void*, int command, TObjMaker& request, TObjMaker* answer) {
    Log.push_back("call " + std::to_string(command));
    if (command == 20) {
      Core.Post("Cl", 1);
      const int inner = Core.Call("Srv", 21, {request.ReadInteger(1)}).ReadInteger(1);
      Core.Post("Cl", 3);
      answer->WriteInteger(1, inner + 1);
    } else {
      Core.Post("Cl", 2);
      answer->WriteInteger(1, request.ReadInteger(1) * 10);
    }
  });

  EXPECT_EQ(Core.Call("Srv", 20, {4}).ReadInteger(1), 41);
  // The inner call first runs what the outer handler posted, its own post before it returns;
  // the outer handler's last post before the outer call returns.
  EXPECT_EQ(Log, (std::vector<std::string>{"call 20", "post 1", "call 21", "post 2", "post 3"}));
  EXPECT_EQ(Core.PendingCount(), 0);
}

// A post that the call's handler made runs before the call returns; when its own handler calls
// as well, the caller still reads the answer of its own call.
TEST_F(LocalTransportTest, ACallMadeByAPostRunBeforeTheCallReturnsLeavesItsAnswer) {
  Core.RegisterHandler("Srv", [this](void*, int command, TObjMaker& request, TObjMaker* answer) {
    if (command == 1) {
      Core.Post("Refresh", 0);
      answer->WriteInteger(1, 42);
      answer->WriteString(2, "own");
    } else {
      answer->WriteInteger(1, request.ReadInteger(1));
    }
  });
  Core.RegisterHandler("Refresh", [this](void*, int, TObjMaker&, TObjMaker*) {
    Log.push_back("refresh " + std::to_string(Core.Call("Srv", 2, {7}).ReadInteger(1)));
  });

  TObjMaker& answer = Core.Call("Srv", 1);
  EXPECT_EQ(Log, std::vector<std::string>{"refresh 7"});
  EXPECT_EQ(answer.ReadInteger(1), 42);
  EXPECT_EQ(answer.ReadString(2), "own");
  EXPECT_EQ(Core.PendingCount(), 0);
}

TEST_F(LocalTransportTest, HandlerErrorReachesTheCallerAndTheTransportStaysUsable) {
  Core.RegisterHandler("Srv", [](void*, int command, TObjMaker&, TObjMaker* answer) {
    if (command == 1) throw EKRException("Нет доступа", true);
    answer->WriteString(1, "ok");
  });
  struct TCase {
    bool answerErrors;
  };
  for (const TCase& c : {TCase{true}, TCase{false}}) {
    SCOPED_TRACE(c.answerErrors);
    Core.SetAnswerErrors(c.answerErrors);
    try {
      Core.Call("Srv", 1);
      ADD_FAILURE() << "the handler's error must reach the caller";
    } catch (const EKRException& error) {
      EXPECT_STREQ(error.what(), "Нет доступа");
      EXPECT_TRUE(error.Quiet) << "the quiet flag travels with the error";
    }
    // The call's state is restored: a post is posted, a call answers.
    Core.Post("Cl", 5);
    EXPECT_EQ(Core.PendingCount(), 1);
    EXPECT_EQ(Core.Call("Srv", 2).ReadString(1), "ok");
    EXPECT_EQ(Core.PendingCount(), 0);
  }
}

TEST_F(LocalTransportTest, ErrorOfAPostedPacketGoesToTheApplicationAndTheBlockIsFreed) {
  Core.RegisterHandler("Bad", [](void*, int, TObjMaker&, TObjMaker*) { RaiseError("сбой"); });
  Core.Post("Bad", 1);
  Core.Post("Cl", 2);
  Pump();
  EXPECT_EQ(Errors, std::vector<std::string>{"сбой"});
  EXPECT_EQ(Log, std::vector<std::string>{"post 2"});
  EXPECT_EQ(Core.PendingCount(), 0);
}

TEST_F(LocalTransportTest, ClosedTransportSendsNothingAndCallsReturnAtOnce) {
  bool called = false;
  Core.RegisterHandler("Srv", [&](void*, int, TObjMaker&, TObjMaker*) { called = true; });
  Core.Close();
  EXPECT_FALSE(Core.IsOpen());
  Core.Post("Cl", 1);
  Core.Call("Srv", 1);
  Pump();
  EXPECT_FALSE(called);
  EXPECT_TRUE(Log.empty());
  EXPECT_EQ(Core.PendingCount(), 0);
}

TEST_F(ClientTransportTest, LocalPostsThatAFullQueueRefusesWaitInTheBacklogInOrder) {
  Core.Local = true;
  Core.RegisterHandler("Cl", Logger("post"));
  Core.Post("Cl", 1, {"first"});
  while (plat::PostMessage(plat::Application().Handle(), plat::WM_NULL)) {
  }
  Core.Post("Cl", 2, {"refused"});
  Core.Post("Cl", 3, {"after"});  // behind the refused one, though the queue may have room
  EXPECT_EQ(2u, Core.BacklogCount());
  Pump();
  EXPECT_EQ((std::vector<std::string>{"post 1", "post 2", "post 3"}), Log);
  EXPECT_EQ(0u, Core.BacklogCount());
  EXPECT_EQ(0, Core.PendingCount());
}

TEST_F(ClientTransportTest, PostThatAFullQueueRefusesRaisesAndKeepsNothing) {
  plat::TObject target;
  Loopback.RegisterObject(&target, [this](void*, int, TObjMaker&, TObjMaker*) {
    Log.push_back("loopback");
  });
  Core.Local = true;
  Core.RegisterHandler("Cl", Logger("post"));
  struct TCase {
    const char* name;
    std::function<void()> post;
  };
  const TCase cases[] = {
      // The local backlog full as well.
      {"client core",
       [this] {
         Core.LocalBacklogBytes = 0;
         Core.Post("Cl", 1, {"block"});
       }},
      {"loopback", [&] { Loopback.PostToObject(&target, 1, {"block"}); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    while (plat::PostMessage(plat::Application().Handle(), plat::WM_NULL)) {
    }
    EXPECT_THROW(c.post(), EKRException);  // the block is freed: the leak check would say
    EXPECT_EQ(Core.PendingCount(), 0);
    EXPECT_EQ(Core.BacklogCount(), 0u);
    Pump();
    EXPECT_TRUE(Log.empty());
  }
  Loopback.UnregisterObject(&target);
}

// --- Loopback -----------------------------------------------------------------------------

TEST_F(ClientTransportTest, LoopbackNameIsTheObjectsHandleAndGoesWithItsRegistration) {
  plat::TObject target;
  std::vector<std::string> got;
  Loopback.RegisterObject(&target, [&](void* data, int command, TObjMaker& request,
                                       TObjMaker* answer) {
    EXPECT_EQ(data, &got);
    EXPECT_EQ(answer, nullptr) << "only posts go this way";
    got.push_back(std::to_string(command) + " " + request.ReadString(1));
  }, &got);

  const std::string name = LoopbackName(&target);
  ASSERT_EQ(name.size(), 8u);
  EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF"), std::string::npos) << name;
  const std::uint32_t handle = LoopbackHandle(name);
  EXPECT_EQ(plat::GlobalHandleTable().Lookup<plat::TObject>(handle), &target);

  Loopback.PostToObject(&target, 7, {"later"});
  EXPECT_TRUE(got.empty()) << "the handler runs from the message loop";
  Pump();
  EXPECT_EQ(got, std::vector<std::string>{"7 later"});

  Loopback.UnregisterObject(&target);
  EXPECT_EQ(plat::GlobalHandleTable().Lookup<plat::TObject>(handle), nullptr);
  // A post to the stale name finds nobody.
  Loopback.Post(name, 8, {"stale"});
  Pump();
  EXPECT_EQ(got.size(), 1u);
  EXPECT_TRUE(Errors.empty());
}

TEST_F(ClientTransportTest, ALoopbackThatEndsTakesItsUnhandledPacketsBackAndLeavesTheOthers) {
  // The application ends with a post still queued (a session closing at the program's end): the
  // packet's block must not be lost with the queue, nor reach another loopback.
  plat::TObject kept, dropped;
  Loopback.RegisterObject(&kept, Logger("kept"));
  const std::size_t before = plat::Application().Queue().Count();
  {
    TLoobBackTransport ending;
    ending.RegisterObject(&dropped, Logger("dropped"));
    ending.PostToObject(&dropped, 1, {"block"});
    Loopback.PostToObject(&kept, 2, {"block"});
    ending.PostToObject(&dropped, 3, {"block"});
    EXPECT_EQ(plat::Application().Queue().Count(), before + 3);
    ending.UnregisterObject(&dropped);
  }
  EXPECT_EQ(plat::Application().Queue().Count(), before + 1);
  Pump();
  EXPECT_EQ(Log, std::vector<std::string>{"kept 2"});
  Loopback.UnregisterObject(&kept);
}

TEST_F(ClientTransportTest, LoopbackHandlerErrorGoesToTheApplicationAndCallsAreRefused) {
  plat::TObject target;
  Loopback.RegisterObject(&target, [](void*, int, TObjMaker&, TObjMaker*) {
    RaiseError("сбой обработчика");
  });
  Loopback.PostToObject(&target, 1);
  Pump();
  EXPECT_EQ(Errors, std::vector<std::string>{"сбой обработчика"});

  EXPECT_THROW(Loopback.Call(LoopbackName(&target), 2), EKRException);
  Pump();
  EXPECT_EQ(Errors.size(), 1u) << "a refused call sends nothing";
  Loopback.UnregisterObject(&target);
}

// --- Remote mode ----------------------------------------------------------------------------

// The client core transport connected to a test server peer whose "Srv" handler answers:
//   1  the parameter doubled          2  a quiet error "Запрещено"
//   3  posts "Cl" 30, then answers    4  (a post) posts "Cl" 40 back
//   5  calls the client's "Calc" 7 with the parameter and answers its answer + 1
//   6  answers after 300 ms           7  drops the connection instead of answering
//   8  posts "Cl" 80 (parameter mod 3) times, then answers the parameter
class RemoteTransportTest : public ClientTransportTest {
 protected:
  void SetUp() override {
    ClientTransportTest::SetUp();
    Core.RegisterHandler("Cl", Logger("post"));
    Core.RegisterHandler("Calc", [](void*, int, TObjMaker& request, TObjMaker* answer) {
      answer->WriteInteger(1, request.ReadInteger(1) + 100);
    });
    Core.OnConnectionLost = [this](TClientCoreTransport& transport) {
      EXPECT_EQ(&transport, &Core);
      ++Lost;
    };
    Peer.Server.RegisterHandler("Srv", [this](void*, int command, TObjMaker& request,
                                               TObjMaker* answer) {
      TCustomTransport& server = Peer.Server;
      switch (command) {
        case 1: answer->WriteInteger(1, request.ReadInteger(1) * 2); break;
        case 2: throw EKRException("Запрещено", true);
        case 3: server.Post("Cl", 30); break;
        case 4: server.Post("Cl", 40); break;
        case 5:
          answer->WriteInteger(1, server.Call("Calc", 7, {request.ReadInteger(1)}).ReadInteger(1) + 1);
          break;
        case 6:
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          answer->WriteInteger(1, 6);
          break;
        case 7: Peer.Drop(); break;
        case 8:
          for (int i = 0; i < request.ReadInteger(1) % 3; ++i) server.Post("Cl", 80);
          answer->WriteInteger(1, request.ReadInteger(1));
          break;
      }
    });
    Peer.Start();
    Core.Connect(Peer.Address());
    ASSERT_TRUE(WaitUntil([this] { return Peer.Greeted.load(); }));
  }

  // Pumps the message loop until the condition holds.
  template <class TPredicate>
  bool PumpUntil(TPredicate predicate) {
    return WaitUntil([&] {
      Pump();
      return predicate();
    });
  }

  TTestServerPeer Peer;
  int Lost = 0;
};

TEST_F(RemoteTransportTest, CallsGetTheirAnswersRemoteErrorsAndNestedCalls) {
  EXPECT_TRUE(Core.IsConnected());
  EXPECT_TRUE(Core.IsOpen());
  EXPECT_EQ(Core.Call("Srv", 1, {21}).ReadInteger(1), 42);
  try {
    Core.Call("Srv", 2);
    ADD_FAILURE() << "the remote error must reach the caller";
  } catch (const EKRException& error) {
    EXPECT_STREQ(error.what(), "Запрещено");
    EXPECT_TRUE(error.Quiet);
  }
  // The server calls back into the client while the client's call waits.
  EXPECT_EQ(Core.Call("Srv", 5, {1}).ReadInteger(1), 102);
  EXPECT_EQ(Core.Call("Srv", 1, {5}).ReadInteger(1), 10);
  EXPECT_EQ(Core.PendingCount(), 0);
  EXPECT_EQ(Lost, 0);
}

TEST_F(RemoteTransportTest, ServerPostDuringACallIsDispatchedInsideIt) {
  Core.Call("Srv", 3);
  EXPECT_EQ(Log, std::vector<std::string>{"post 30"});
  EXPECT_EQ(Core.PendingCount(), 0);
  Pump();
  EXPECT_EQ(Log.size(), 1u);
}

TEST_F(RemoteTransportTest, ServerPostBetweenCallsIsDispatchedFromTheMessageLoop) {
  Core.Post("Srv", 4);
  ASSERT_TRUE(WaitUntil([this] { return Core.PendingCount() == 1; }));
  EXPECT_TRUE(Log.empty());
  Pump();
  EXPECT_EQ(Log, std::vector<std::string>{"post 40"});
  EXPECT_EQ(Core.PendingCount(), 0);
}

TEST_F(RemoteTransportTest, LostConnectionIsReportedOnce) {
  Peer.Drop();
  ASSERT_TRUE(PumpUntil([this] { return Lost > 0; }));
  ASSERT_NE(Core.RecvThread(), nullptr);
  EXPECT_TRUE(Core.RecvThread()->Ended());
  EXPECT_FALSE(Core.IsConnected());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  Pump();
  EXPECT_EQ(Lost, 1);
  EXPECT_THROW(Core.Call("Srv", 1, {1}), EKRException);
  Pump();
  EXPECT_EQ(Lost, 1);
}

TEST_F(RemoteTransportTest, ConnectionLostDuringACallEndsItAndIsReportedOnce) {
  try {
    Core.Call("Srv", 7);
    ADD_FAILURE() << "a call whose connection went down must fail";
  } catch (const EKRException& error) {
    EXPECT_STREQ(error.what(), "Разрыв соединения");
  }
  ASSERT_TRUE(PumpUntil([this] { return Lost > 0; }));
  // The thread has ended: a further wait fails at once instead of waiting out its time.
  try {
    Core.RecvThread()->WaitPacket(0);
    ADD_FAILURE() << "waiting after the thread's end must fail";
  } catch (const EKRException& error) {
    EXPECT_STREQ(error.what(), "Разрыв соединения");
  }
  EXPECT_EQ(Lost, 1);
}

TEST_F(RemoteTransportTest, CloseReportsNothing) {
  Core.Close();
  EXPECT_FALSE(Core.IsConnected());
  EXPECT_FALSE(Core.IsOpen());
  EXPECT_EQ(Core.RecvThread(), nullptr);
  Peer.Join();  // the server saw the connection end
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  Pump();
  EXPECT_EQ(Lost, 0);
  EXPECT_NE(Core.OnConnectionLost, nullptr) << "the callback stays for the next connection";
}

TEST_F(RemoteTransportTest, ConnectingAgainEndsTheOldConnectionQuietly) {
  TTestServerPeer second;
  second.Server.RegisterHandler("Srv", [](void*, int, TObjMaker&, TObjMaker* answer) {
    answer->WriteString(1, "second");
  });
  second.Start();
  Core.Connect(second.Address());
  Peer.Join();  // the first server saw its connection end
  EXPECT_EQ(Core.Call("Srv", 1, {1}).ReadString(1), "second");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  Pump();
  EXPECT_EQ(Lost, 0);
}

TEST_F(RemoteTransportTest, ServerPostWaitsOutAFullQueueInsteadOfBeingLost) {
  while (plat::PostMessage(plat::Application().Handle(), plat::WM_NULL)) {
  }
  Core.Post("Srv", 4);
  ASSERT_TRUE(WaitUntil([this] { return Peer.Dispatched.load() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(PumpUntil([this] { return !Log.empty(); }));
  EXPECT_EQ(Log, std::vector<std::string>{"post 40"});
}

TEST_F(RemoteTransportTest, CallWithoutAnswerInTimeFailsAndTheLateAnswerIsParkedUntilClose) {
  Core.CallTimeoutMs = 100;
  try {
    Core.Call("Srv", 6);
    ADD_FAILURE() << "the call must give up";
  } catch (const EKRException& error) {
    EXPECT_STREQ(error.what(), "Не дождались ответа");
  }
  ASSERT_TRUE(PumpUntil([this] { return Core.ParkedAnswerCount() == 1; }));
  EXPECT_TRUE(Errors.empty()) << "a late answer is no request to run";
  // The transport goes on working after the time-out.
  EXPECT_EQ(Core.Call("Srv", 1, {4}).ReadInteger(1), 8);
  Core.Close();
  EXPECT_EQ(Core.ParkedAnswerCount(), 0);
}

TEST_F(ClientTransportTest, AFailedConnectSaysWhatHappenedAndWhere) {
  // A port nobody listens on.
  const plat::TSocket listener = plat::SocketListen(plat::LoopbackAddress(), 0, 1);
  ASSERT_NE(plat::INVALID_SOCKET, listener);
  const std::string refused = "127.0.0.1:" + std::to_string(plat::SocketLocalPort(listener));
  plat::SocketClose(listener);
  struct TCase {
    std::string address;
    std::string expected;  // the start of the message
    int code;              // 0: no socket error
  };
  const TCase cases[] = {
      {refused, "Соединение отвергнуто: " + refused + " (сервер не запущен", 10061},
      // Without a resolver the lookup may also say that the name service did not answer.
      {"no-such-host.invalid:1", "Сервер не найден: no-such-host.invalid", -1},
      {"127.0.0.1:abc", "Неверный номер порта в адресе сервера \"127.0.0.1:abc\"", 0},
      {"127.0.0.1:70000", "Неверный номер порта в адресе сервера \"127.0.0.1:70000\"", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.address);
    try {
      Core.Connect(c.address);
      ADD_FAILURE() << "connected";
    } catch (const EKRException& e) {
      EXPECT_EQ(e.Message.rfind(c.expected, 0), 0u) << test::Utf8(e.Message);
      EXPECT_EQ(e.Message.find("WSA"), std::string::npos) << test::Utf8(e.Message);
      const auto* socketError = dynamic_cast<const ESocketError*>(&e);
      EXPECT_EQ(c.code != 0, socketError != nullptr);
      if (socketError && c.code > 0) {
        EXPECT_EQ(socketError->Code, c.code);
      }
    }
    EXPECT_FALSE(Core.IsConnected());
  }
}

TEST_F(ClientTransportTest, AddressWithoutPortConnectsToTheConfiguredNetworkPort) {
  TTestServerPeer peer;
  char pattern[] = "/tmp/kr_client_transport_XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  std::ofstream(folder + "/config.ini") << "[common]\nNetworkPort=" << peer.Port() << "\n";
  std::unique_ptr<TAppConfig> config = MakeAppConfig(plat::FromSystemPath(folder));
  config->Load();
  TFoundationServices foundation;
  foundation.Config = std::move(config);
  {
    plat::TScopedEngineServices installed(plat::EngineServices().With(std::move(foundation)));
    peer.Start();
    Core.Connect("127.0.0.1");
  }
  EXPECT_TRUE(WaitUntil([&] { return peer.Greeted.load(); }));
  Core.Close();
  std::filesystem::remove_all(folder);
}

// --- Threads (also run under ThreadSanitizer) -----------------------------------------------

class ClientTransportThreads : public RemoteTransportTest {};

TEST_F(ClientTransportThreads, ManyCallsWhileTheServerInterleavesPosts) {
  constexpr int kCalls = 400;
  int expectedPosts = 0;
  for (int i = 0; i < kCalls; ++i) {
    ASSERT_EQ(Core.Call("Srv", 8, {i}).ReadInteger(1), i);
    expectedPosts += i % 3;
    if (i % 7 == 0) {
      // A post the server answers with a post of its own, which may come during the next call
      // or between calls.
      Core.Post("Srv", 4);
      ++expectedPosts;
    }
    if (i % 5 == 0) Pump();
  }
  ASSERT_TRUE(PumpUntil([&] { return static_cast<int>(Log.size()) == expectedPosts; }))
      << Log.size() << " of " << expectedPosts;
  EXPECT_EQ(Core.PendingCount(), 0);
  EXPECT_TRUE(Errors.empty());
  EXPECT_EQ(Lost, 0);
}

TEST_F(ClientTransportThreads, CloseWhileABlockWaitsInTheHandoverDoesNotHang) {
  TRecvThread* thread = Core.RecvThread();
  ASSERT_NE(thread, nullptr);
  // A call that gave up without the transport knowing: the thread hands the next block over
  // and waits for it to be taken.
  thread->SetWaiting(true);
  Core.Post("Srv", 4);
  ASSERT_TRUE(WaitUntil([&] { return thread->HoldsPacket(); }));
  Core.Close();
  EXPECT_EQ(Core.RecvThread(), nullptr);
  Pump();
  EXPECT_EQ(Lost, 0);
  EXPECT_TRUE(Log.empty()) << "the closed connection's block is dropped";
}

TEST_F(ClientTransportThreads, BlockHandedOverAfterItsCallEndedKeepsItsPlace) {
  TRecvThread* thread = Core.RecvThread();
  thread->SetWaiting(true);
  Core.Post("Srv", 4);
  ASSERT_TRUE(WaitUntil([&] { return thread->HoldsPacket(); }));
  Core.Post("Srv", 3);  // its post comes after, while the first block still waits
  // Ending the wait posts the waiting block first; the thread then posts the later ones.
  thread->SetWaiting(false);
  ASSERT_TRUE(PumpUntil([this] { return Log.size() == 2; }));
  EXPECT_EQ(Log, (std::vector<std::string>{"post 40", "post 30"}));
}

TEST_F(ClientTransportThreads, BlockHandedOverAfterItsCallEndedMeetingAFullQueueIsNotLost) {
  TRecvThread* thread = Core.RecvThread();
  thread->SetWaiting(true);
  Core.Post("Srv", 4);
  ASSERT_TRUE(WaitUntil([&] { return thread->HoldsPacket(); }));
  while (plat::PostMessage(plat::Application().Handle(), plat::WM_NULL)) {
  }
  // The queue takes nothing: the block goes the way of one that comes during a call.
  thread->SetWaiting(false);
  EXPECT_EQ(Log, std::vector<std::string>{"post 40"});
  EXPECT_FALSE(thread->HoldsPacket());
  Pump();
  EXPECT_EQ(Log, std::vector<std::string>{"post 40"});
  EXPECT_EQ(Core.PendingCount(), 0);
}

TEST_F(ClientTransportThreads, PostsTheServerSendsAtAnyTimeArriveOnceEachWhileCallsReadTheLine) {
  // The server posts from a thread of its own while the client calls in a row: each post comes
  // during a call (the call reads it and dispatches it inside) or between calls (the receiving
  // thread reads it and posts it to the queue), and the line passes between the two readers all
  // the time.
  constexpr int kPosts = 300;
  std::vector<int> seen;
  Core.RegisterHandler("Seq", [&seen](void*, int, TObjMaker& request, TObjMaker*) {
    seen.push_back(request.ReadInteger(1));
  });
  std::atomic<bool> pushed{false};
  std::thread pusher([&] {
    for (int i = 0; i < kPosts; ++i) {
      Peer.Server.Post("Seq", 1, {i});
      if (i % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200 + 500 * (i % 7)));
    }
    pushed = true;
  });
  int calls = 0;
  while (!pushed.load() || calls < 50) {
    ASSERT_EQ(Core.Call("Srv", 1, {calls}).ReadInteger(1), 2 * calls);
    ++calls;
    // Now and then the client lets the receiving thread have the line for a while.
    if (calls % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(3));
    if (calls % 4 == 0) Pump();
  }
  pusher.join();
  ASSERT_TRUE(PumpUntil([&] { return static_cast<int>(seen.size()) >= kPosts; }))
      << seen.size() << " of " << kPosts;
  Pump();
  std::vector<int> sorted = seen;
  std::sort(sorted.begin(), sorted.end());
  std::vector<int> expected(kPosts);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(sorted, expected) << "every post once";
  EXPECT_EQ(Core.PendingCount(), 0);
  EXPECT_TRUE(Errors.empty());
  EXPECT_EQ(Lost, 0);
}

TEST_F(ClientTransportThreads, AfterACallTheReceivingThreadTakesTheLineBack) {
  // The call read its answer itself; what the server sends afterwards must not wait for the
  // next call.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(Core.Call("Srv", 1, {round}).ReadInteger(1), 2 * round);
    Core.Post("Srv", 4);
    ASSERT_TRUE(WaitUntil([this] { return Core.PendingCount() == 1; }));
    Pump();
    EXPECT_EQ(Log.size(), static_cast<std::size_t>(round + 1));
  }
  EXPECT_EQ(Lost, 0);
}

TEST_F(ClientTransportThreads, AWaitingCallTakesTheBlockTheThreadHandedOverBeforeReadingTheLine) {
  TRecvThread* thread = Core.RecvThread();
  thread->SetWaiting(true);
  Core.Post("Srv", 4);
  ASSERT_TRUE(WaitUntil([&] { return thread->HoldsPacket(); }));
  TCellHolder block(thread->WaitPacket(5000));
  ASSERT_TRUE(block);
  EXPECT_FALSE(thread->HoldsPacket());
  // The block is the server's post: dispatching it runs the handler.
  Core.DispatchPacket(block.get());
  EXPECT_EQ(Log, std::vector<std::string>{"post 40"});
  // With nothing handed over the call reads the line itself, up to its limit.
  EXPECT_THROW_MSG(thread->WaitPacket(50), EKRException, "Не дождались ответа");
  thread->SetWaiting(false);
  EXPECT_EQ(Core.Call("Srv", 1, {3}).ReadInteger(1), 6);
  EXPECT_EQ(Lost, 0);
}

}  // namespace
}  // namespace kr
