/*
 * Runs a client core transport in local mode and a loopback transport inside one headless
 * application, with no server. A post is queued and reaches its handler from the message loop: the
 * application raises its message signal, and the router offers the message to the core transport
 * first and then to the loopback. The tests turn that loop by hand with Pump, so they can check
 * what has run before and after it. A call on the core transport runs its handler at once and also
 * runs queued posts. Order is checked by comparing Log.
 */
#include "runtime/client_transport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/base/errors.h"
#include "platform/gui/application.h"
#include "platform/gui/clock.h"
#include "platform/gui/headless.h"
#include "platform/handle_table.h"
#include "runtime/app_signals.h"
#include "runtime/sock_transport.h"
#include "support/text_print.h"
#include "support/wait_until.h"
#include "test_server_peer.h"

namespace kr {
namespace {

using test::TTestServerPeer;
using test::WaitUntil;

// Routes the application's messages to the two transports, as the client application does.
class TTransportRouter : public TObject {
 public:
  // Borrowed from the fixture; a null pointer only means that this transport is skipped.
  TClientCoreTransport* Core = nullptr;
  TLoobBackTransport* Loopback = nullptr;

  // The integer parameter carries the address of a TAppMessage. Handled is read again after the
  // core transport's turn, so a message it claims does not reach the loopback.
  void Route(TObject* /*sender*/, std::intptr_t parameter) {
    auto& message = *reinterpret_cast<TAppMessage*>(parameter);
    if (Core) Core->HandleAppMessage(message.Message, message.Handled);
    if (!message.Handled && Loopback) Loopback->HandleMessage(message.Message, message.Handled);
  }
};

// A headless application with the application signals installed and routed to a client core
// transport and a loopback transport. Handlers log what they get in Log; errors that reach the
// application's exception handler land in Errors.
class ClientTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::Application().Initialize(std::make_unique<plat::THeadlessBackend>(plat::TSize{64, 48}),
                                   std::make_unique<plat::TManualClock>(1000));
    InstallAppSignals();
    Router.Core = &Core;
    Router.Loopback = &Loopback;
    // The signal now refers to Router, a member of the fixture, so TearDown has to disconnect it
    // before the fixture is destroyed.
    AppSignals().MessageSignal().Connect(SignalHandler<&TTransportRouter::Route>(&Router));
    plat::Application().OnException = [this](const std::exception& error) {
      Errors.emplace_back(error.what());
    };
  }
  void TearDown() override {
    // The router stays connected until the queue is drained, because queued messages reach the
    // transports only through it. The application is finalized last, since pumping needs it.
    Core.Close();
    Pump();  // what is still queued holds blocks
    AppSignals().MessageSignal().DisconnectObject(&Router);
    plat::Application().Finalize();
  }

  // Runs until the queue is empty, including messages that handlers post meanwhile; a handler that
  // always posts again would keep it from returning.
  static void Pump() {
    while (plat::Application().ProcessMessage()) {
    }
  }

  // A handler that logs "<name> <command>" and the first parameter when it is an integer.
  THandlerProc Logger(const std::string& name) {
    // The name is captured by value because the handler is called long after Logger has returned.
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
  // In local mode requests go to handlers registered on the same object, so one transport plays
  // both sides.
  void SetUp() override {
    ClientTransportTest::SetUp();
    Core.Local = true;
    Core.RegisterHandler("Cl", Logger("post"));
  }
};

TEST_F(LocalTransportTest, PostsBeforeACallRunFirstAndPostsDuringItRunBeforeItReturns) {
  Core.RegisterHandler("Srv", [this](void*, int command, TObjMaker& request, TObjMaker* answer) {
    Log.push_back("call " + std::to_string(command));
    // Posted while the call is running, so it waits for this handler to end and then runs before
    // Call returns.
    Core.Post("Cl", 2);
    answer->WriteInteger(1, request.ReadInteger(1) * 2);
  });

  Core.Post("Cl", 1);
  EXPECT_EQ(Core.PendingCount(), 1);
  EXPECT_TRUE(Log.empty()) << "a post runs later, from the message loop";

  // The call first runs the waiting post 1, then the handler, which answers 21 * 2 = 42, then post
  // 2. Nothing is left pending, although Pump was not called.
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

TEST_F(LocalTransportTest, NestedCallKeepsThePartsOrderAndBothAnswers) {
  Core.RegisterHandler("Srv", [this](void*, int command, TObjMaker& request, TObjMaker* answer) {
    Log.push_back("call " + std::to_string(command));
    if (command == 20) {
      Core.Post("Cl", 1);
      // The inner result is copied into an int at once. For the request 4 the inner call answers 4
      // * 10 = 40 and the outer one 40 + 1 = 41.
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

TEST_F(LocalTransportTest, HandlerErrorReachesTheCallerAndTheTransportStaysUsable) {
  Core.RegisterHandler("Srv", [](void*, int command, TObjMaker&, TObjMaker* answer) {
    if (command == 1) throw EKRException("Нет доступа", true);
    answer->WriteString(1, "ok");
  });
  struct TCase {
    bool answerErrors;
  };
  // Both settings must look the same to a local caller: same text, same quiet flag.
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
    // The call runs post 5 before its own handler, so the count returns to 0 without a Pump and
    // the next case starts with an empty queue.
    EXPECT_EQ(Core.Call("Srv", 2).ReadString(1), "ok");
    EXPECT_EQ(Core.PendingCount(), 0);
  }
}

TEST_F(LocalTransportTest, ErrorOfAPostedPacketGoesToTheApplicationAndTheBlockIsFreed) {
  Core.RegisterHandler("Bad", [](void*, int, TObjMaker&, TObjMaker*) { RaiseError("сбой"); });
  Core.Post("Bad", 1);
  Core.Post("Cl", 2);
  // The first handler throws inside the loop; the application passes the error to OnException and
  // the loop goes on to the second post.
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

// --- Loopback -----------------------------------------------------------------------------

TEST_F(ClientTransportTest, LoopbackNameIsTheObjectsHandleAndGoesWithItsRegistration) {
  plat::TObject target;
  std::vector<std::string> got;
  // The last argument, the address of got, comes back to the handler as data.
  Loopback.RegisterObject(&target, [&](void* data, int command, TObjMaker& request,
                                       TObjMaker* answer) {
    EXPECT_EQ(data, &got);
    EXPECT_EQ(answer, nullptr) << "only posts go this way";
    got.push_back(std::to_string(command) + " " + request.ReadString(1));
  }, &got);

  const std::string name = LoopbackName(&target);
  ASSERT_EQ(name.size(), 8u);
  EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF"), std::string::npos) << name;
  // Name and handle are kept in locals so that both can be tried again after the object is
  // unregistered.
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

TEST_F(ClientTransportTest, LoopbackHandlerErrorGoesToTheApplicationAndCallsAreRefused) {
  plat::TObject target;
  Loopback.RegisterObject(&target, [](void*, int, TObjMaker&, TObjMaker*) {
    RaiseError("сбой обработчика");
  });
  Loopback.PostToObject(&target, 1);
  Pump();
  EXPECT_EQ(Errors, std::vector<std::string>{"сбой обработчика"});

  // The refusal is thrown to the caller and does not pass through OnException.
  EXPECT_THROW(Loopback.Call(LoopbackName(&target), 2), EKRException);
  Pump();
  // Had the call been queued, the handler would have raised a second error during the Pump.
  EXPECT_EQ(Errors.size(), 1u) << "a refused call sends nothing";
  // The target is a local while the loopback transport lives on in the fixture, so the
  // registration must end first.
  Loopback.UnregisterObject(&target);
}

}  // namespace
}  // namespace kr
