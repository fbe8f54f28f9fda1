/*
 * Drives the deferred-call queue behind AppSignals() through a headless application and its
 * message loop. Each test posts procedure and argument pairs, window messages or both, pumps the
 * loop by one message or until it is empty, then compares gLog with the expected order. Posting
 * runs nothing by itself: the procedures are called from ProcessMessage or ProcessMessages.
 * PendingCount follows the pairs posted through PostCallOnce, while Queued counts the messages, so
 * the two can differ.
 */
#include "runtime/client/app_signals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_test_support.h"
#include "foundation/base/errors.h"
#include "platform/gui/window_table.h"
#include "support/text_print.h"

namespace kr {
namespace {

// What the deferred procedures and listeners of a test saw, in order.
std::vector<std::string> gLog;

// The argument is a number carried in a pointer and is never dereferenced: Arg(7) logs "A7".
void LogA(void* argument) { gLog.push_back("A" + std::to_string(reinterpret_cast<std::intptr_t>(argument))); }
void LogB(void* argument) { gLog.push_back("B" + std::to_string(reinterpret_cast<std::intptr_t>(argument))); }
void Fail(void*) { RaiseError("сбой отложенного вызова"); }

void* Arg(std::intptr_t n) { return reinterpret_cast<void*>(n); }

class AppSignalsTest : public test::HeadlessAppTest {
 protected:
  void SetUp() override {
    HeadlessAppTest::SetUp();
    // gLog is shared by the tests of this file, so entries left by an earlier one would break the
    // exact comparisons.
    gLog.clear();
  }
  TAppSignals& Signals() { return AppSignals(); }
};

TEST_F(AppSignalsTest, PostCallOnceQueuesAPairOnceUntilItRuns) {
  // The result is the pair's index in the pending list, so 0 means success here, and a repeat
  // returns the index of the entry already there.
  EXPECT_EQ(0, Signals().PostCallOnce(&LogA, Arg(1)));
  EXPECT_EQ(0, Signals().PostCallOnce(&LogA, Arg(1)));  // pending: nothing posted
  EXPECT_EQ(1, Signals().PostCallOnce(&LogA, Arg(2)));  // another argument is another pair
  EXPECT_EQ(2, Signals().PostCallOnce(&LogB, Arg(1)));  // another procedure too
  EXPECT_EQ(3u, Queued());
  App().ProcessMessages();
  EXPECT_EQ((std::vector<std::string>{"A1", "A2", "B1"}), gLog);
  EXPECT_EQ(0, Signals().PendingCount());

  // Once called, the pair posts again.
  EXPECT_EQ(0, Signals().PostCallOnce(&LogA, Arg(1)));
  App().ProcessMessages();
  EXPECT_EQ(4u, gLog.size());
}

TEST_F(AppSignalsTest, PostCallAlwaysPostsAndTheFirstMessageClearsThePendingPair) {
  EXPECT_TRUE(Signals().PostCall(&LogA, Arg(7)));
  // Returns 0 and posts although the same pair is already queued: PostCall leaves no pending
  // entry, so it does not hold back a later PostCallOnce.
  EXPECT_EQ(0, Signals().PostCallOnce(&LogA, Arg(7)));
  EXPECT_TRUE(Signals().PostCall(&LogA, Arg(7)));
  EXPECT_EQ(3u, Queued());

  ASSERT_TRUE(App().ProcessMessage());  // the first message: the pending entry goes
  EXPECT_EQ(0, Signals().PendingCount());
  EXPECT_EQ(1u, gLog.size());
  EXPECT_EQ(0, Signals().PostCallOnce(&LogA, Arg(7)));  // so this one posts
  // The return value 0 would be the same for a pair still pending; the queue length tells them
  // apart: 3 queued, 1 run, 1 posted again gives 3.
  EXPECT_EQ(3u, Queued());
  App().ProcessMessages();
  EXPECT_EQ(4u, gLog.size());
}

TEST_F(AppSignalsTest, DeferredCallsRunAfterTheMessagesAlreadyQueued) {
  plat::HWND window = plat::AllocateHWnd([](plat::TMessage& m) {
    gLog.push_back("message " + std::to_string(m.Msg));
  });
  plat::PostMessage(window, 5000);
  Signals().PostCall(&LogA, Arg(1));
  plat::PostMessage(window, 5001);
  App().ProcessMessages();
  EXPECT_EQ((std::vector<std::string>{"message 5000", "A1", "message 5001"}), gLog);
  plat::DeallocateHWnd(window);
}

struct TListener : TObject {
  explicit TListener(std::string name, bool markHandled = false)
      : Name(std::move(name)), MarkHandled(markHandled) {}
  void Heard(TObject*, std::intptr_t parameter) {
    // The signal's integer parameter carries the address of the message record, so setting Handled
    // here is seen by the code that decides on dispatching.
    auto* message = reinterpret_cast<TAppMessage*>(parameter);
    gLog.push_back(Name + " " + std::to_string(message->Message.message));
    if (MarkHandled) message->Handled = true;
  }
  std::string Name;
  bool MarkHandled;
};

// Handled stops only the dispatch to the window: when "second", which is called first, marks the
// message, "first" still hears it.
TEST_F(AppSignalsTest, OtherMessagesReachEveryListenerAndAreDispatchedUnlessHandled) {
  plat::HWND window = plat::AllocateHWnd([](plat::TMessage& m) {
    gLog.push_back("window " + std::to_string(m.Msg));
  });
  struct Case {
    const char* name;
    bool firstMarks, secondMarks;
    std::vector<std::string> expected;  // listeners are called from the last connected
  };
  const Case cases[] = {
      {"nobody marks", false, false, {"second 1034", "first 1034", "window 1034"}},
      {"the first marks", true, false, {"second 1034", "first 1034"}},
      {"the second marks", false, true, {"second 1034", "first 1034"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gLog.clear();
    TListener first("first", c.firstMarks), second("second", c.secondMarks);
    Signals().MessageSignal().Connect(SignalHandler<&TListener::Heard>(&first));
    Signals().MessageSignal().Connect(SignalHandler<&TListener::Heard>(&second));
    plat::PostMessage(window, WM_KR_CLIENT_TRANSPORT, 0, kClientPacketReceived);
    App().ProcessMessages();
    // Both listeners are locals of this pass, so they are disconnected before they go and the next
    // case hears only its own two.
    Signals().MessageSignal().DisconnectObject(&first);
    Signals().MessageSignal().DisconnectObject(&second);
    EXPECT_EQ(c.expected, gLog);
  }
  plat::DeallocateHWnd(window);
}

TEST_F(AppSignalsTest, DeferredCallsAreNotShownToListeners) {
  TListener listener("listener");
  Signals().MessageSignal().Connect(SignalHandler<&TListener::Heard>(&listener));
  Signals().PostCall(&LogA, Arg(3));
  App().ProcessMessages();
  Signals().MessageSignal().DisconnectObject(&listener);
  EXPECT_EQ((std::vector<std::string>{"A3"}), gLog);
}

TEST_F(AppSignalsTest, AnErrorOfTheProcedureReachesTheExceptionHandler) {
  std::vector<std::string> errors;
  App().OnException = [&](const std::exception& error) { errors.push_back(error.what()); };
  // Posted through PostCallOnce so that a pending entry exists when the procedure throws; an entry
  // surviving the error would block later posts of this pair.
  Signals().PostCallOnce(&Fail, nullptr);
  Signals().PostCall(&LogA, Arg(1));
  App().ProcessMessages();
  ASSERT_EQ(1u, errors.size());
  EXPECT_TEXT_EQ("сбой отложенного вызова", errors[0]);
  EXPECT_EQ(0, Signals().PendingCount());  // dropped before the call
  EXPECT_EQ((std::vector<std::string>{"A1"}), gLog);  // the loop goes on
}

// A fresh platform Initialize drops the queue and the hook: installing again re-hooks and
// forgets pairs whose messages are gone, so that they can be posted again.
TEST_F(AppSignalsTest, InstallingAgainAfterAFreshStartForgetsLostPairs) {
  Signals().PostCallOnce(&LogA, Arg(1));
  InstallAppSignals();  // already the hook: nothing changes
  EXPECT_EQ(1, Signals().PendingCount());

  App().Initialize(std::make_unique<plat::THeadlessBackend>(plat::TSize{100, 100}),
                   std::make_unique<plat::TManualClock>(1000));
  InstallAppSignals();
  EXPECT_EQ(0, Signals().PendingCount());
  EXPECT_EQ(0, Signals().PostCallOnce(&LogA, Arg(1)));
  App().ProcessMessages();
  // This proves the new post: a stale pending pair would also have returned 0 above, but nothing
  // would have run.
  EXPECT_EQ((std::vector<std::string>{"A1"}), gLog);
}

TEST_F(AppSignalsTest, MethodsArePostedWithTheirObject) {
  struct TCounter {
    void Step() { ++Steps; }
    int Steps = 0;
  } a, b;
  // Method and object together form the pair: the second post for a is absorbed, while b gets one
  // call from PostMethodOnce and one from PostMethod, hence 1 and 2 steps.
  Signals().PostMethodOnce<&TCounter::Step>(&a);
  Signals().PostMethodOnce<&TCounter::Step>(&a);
  Signals().PostMethodOnce<&TCounter::Step>(&b);
  Signals().PostMethod<&TCounter::Step>(&b);
  App().ProcessMessages();
  EXPECT_EQ(1, a.Steps);
  EXPECT_EQ(2, b.Steps);
}

TEST_F(AppSignalsTest, APostTheQueueRefusesIsNotRecorded) {
  App().Finalize();  // no live application window
  EXPECT_FALSE(Signals().PostCall(&LogA, Arg(1)));
  // A refusal is -1 because 0 is a valid index. Recording the pair anyway would leave it pending
  // with no message to clear it.
  EXPECT_EQ(-1, Signals().PostCallOnce(&LogA, Arg(1)));
  EXPECT_EQ(0, Signals().PendingCount());
}

}  // namespace
}  // namespace kr
