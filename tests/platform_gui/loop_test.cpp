// The message loop: order of posted, painted and timer messages, waking from other threads,
// nested loops, timers on the manual clock, the message hook and errors in handlers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "gui_fixture.h"
#include "platform/exception.h"
#include "platform/gui/timers.h"

namespace kr::plat::test {
namespace {

// Runs the message loop on the headless back end, where timer time moves only when a test advances
// the manual clock. Tests post messages, feed input or set timers, then pump with ProcessMessages,
// HandleMessage or Run, and probe handlers record what arrives and in which order. Two tests add a
// second thread: posting from it must wake the loop, while sending from it must raise.
class LoopTest : public GuiTest {};

TEST_F(LoopTest, PostedAndInputBeforePaintBeforeTimers) {
  std::vector<std::string> log;
  TProbe window(&log, "w");
  window.SetBounds(0, 0, 50, 50);
  window.ShowOnScreen();
  App().ProcessMessages();  // the first paint
  log.clear();
  window.OnAny = [&](TMessage& m) {
    if (m.Msg == WM_USER + 5) window.Note("post" + std::to_string(m.WParam));
    if (m.Msg == WM_TIMER) window.Note("timer");
    if (m.Msg == WM_LBUTTONDOWN) window.Note("input");
  };
  // Queued in the opposite order of handling.
  SetTimer(window.Handle(), 7, 100);
  // The timer is due before anything else is queued, yet it must still be handled last.
  Clock->Advance(100);
  window.Invalidate();
  PostMessage(window.Handle(), WM_USER + 5, 1);
  Backend->MouseDown({10, 10});
  PostMessage(window.Handle(), WM_USER + 5, 2);
  App().ProcessMessages();
  // The headless back end's input is taken into the queue at the next step, after the posts
  // already queued.
  EXPECT_EQ(log, (std::vector<std::string>{"w:post1", "w:post2", "w:input", "w:paint",
                                           "w:timer"}));
}

TEST_F(LoopTest, PostFromAnotherThreadWakesWaitingLoop) {
  TProbe window;
  window.ShowOnScreen();
  App().ProcessMessages();
  std::atomic<int> got{0};
  window.OnAny = [&](TMessage& m) {
    if (m.Msg == WM_USER + 1) got = static_cast<int>(m.LParam);
  };
  // The handle is read on the window's own thread, and the poster gets only a copy of it, never
  // the window object.
  const HWND handle = window.Handle();
  std::thread poster([handle] {
    // Gives the loop time to block first; the test also passes if the post comes earlier.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    PostMessage(handle, WM_USER + 1, 0, 42);
  });
  App().HandleMessage();  // blocks until the post arrives (the manual clock has no timers due)
  // After the join the message has surely been posted, so the second HandleMessage cannot wait
  // forever.
  poster.join();
  if (got == 0) App().HandleMessage();  // the wake came before the message was taken
  EXPECT_EQ(got, 42);
}

TEST_F(LoopTest, NestedLoopEndsOnConditionAndOuterGoesOn) {
  std::vector<std::string> log;
  TProbe window(&log);
  window.ShowOnScreen();
  App().ProcessMessages();
  bool done = false;
  window.OnAny = [&](TMessage& m) {
    if (m.Msg == WM_USER + 1) {
      log.push_back("modal start");
      // The nested loop runs inside the handler of the first message, so "close" is dispatched
      // from there. It sets done, the loop stops before taking the third message, and the outer
      // pump delivers "after".
      App().ModalStarted();
      while (!done) App().HandleMessage();
      App().ModalFinished();
      log.push_back("modal end");
    } else if (m.Msg == WM_USER + 2) {
      log.push_back("close");
      done = true;
    } else if (m.Msg == WM_USER + 3) {
      log.push_back("after");
    }
  };
  PostMessage(window.Handle(), WM_USER + 1);
  PostMessage(window.Handle(), WM_USER + 2);
  PostMessage(window.Handle(), WM_USER + 3);
  App().ProcessMessages();
  EXPECT_EQ(log, (std::vector<std::string>{"modal start", "close", "modal end", "after"}));
  // ModalStarted and ModalFinished must pair up for the level to return to 0.
  EXPECT_EQ(App().ModalLevel(), 0);
}

TEST_F(LoopTest, TimerComponentFiresOncePerDuePeriod) {
  TTimer timer;
  timer.SetInterval(250);
  int ticks = 0;
  timer.OnTimer = [&](TObject*) { ++ticks; };
  Clock->Advance(249);
  App().ProcessMessages();
  EXPECT_EQ(ticks, 0);
  Clock->Advance(1);
  App().ProcessMessages();
  EXPECT_EQ(ticks, 1);
  // Missed periods give one message; the next period starts when it fired.
  Clock->Advance(1000);
  App().ProcessMessages();
  EXPECT_EQ(ticks, 2);
  // The clock began at 1000 and the second tick came at 2250, so the next is due at 2500: 2499
  // gives nothing and one more step fires it.
  Clock->Advance(249);
  App().ProcessMessages();
  EXPECT_EQ(ticks, 2);
  Clock->Advance(1);
  App().ProcessMessages();
  EXPECT_EQ(ticks, 3);
  timer.SetEnabled(false);
  // Four whole periods pass while the timer is disabled, and none of them ticks.
  Clock->Advance(1000);
  App().ProcessMessages();
  EXPECT_EQ(ticks, 3);
}

TEST_F(LoopTest, TimerIntervalsTieAndKill) {
  std::vector<std::string> log;
  TProbe window(&log);
  window.ShowOnScreen();
  App().ProcessMessages();
  window.OnAny = [&](TMessage& m) {
    if (m.Msg == WM_TIMER) log.push_back("t" + std::to_string(m.WParam));
  };
  SetTimer(window.Handle(), 1, 0);  // raised to the minimum
  SetTimer(window.Handle(), 2, 10);
  // At 9 neither timer is due, which shows that the interval of 0 was raised. At 10 both are due
  // together, and timer 1 comes first.
  Clock->Advance(9);
  App().ProcessMessages();
  EXPECT_TRUE(log.empty());
  Clock->Advance(1);
  App().ProcessMessages();
  EXPECT_EQ(log, (std::vector<std::string>{"t1", "t2"}));
  EXPECT_TRUE(KillTimer(window.Handle(), 1));
  // A killed timer is no longer known, so killing it again reports false.
  EXPECT_FALSE(KillTimer(window.Handle(), 1));
  EXPECT_EQ(SetTimer(12345, 1, 10), 0u);  // no such window
}

TEST_F(LoopTest, MessagesToGoneWindowsAreDropped) {
  auto window = std::make_unique<TProbe>();
  window->ShowOnScreen();
  // Kept apart because the window object is gone when the handle is used again.
  const HWND handle = window->Handle();
  EXPECT_TRUE(PostMessage(handle, WM_USER));
  SetTimer(handle, 1, 10);
  // Destroys the window while a message is still queued for it and its timer is running.
  window.reset();
  EXPECT_FALSE(IsWindow(handle));
  EXPECT_FALSE(PostMessage(handle, WM_USER));
  Clock->Advance(100);
  App().ProcessMessages();  // the queued post and the timer go nowhere
  EXPECT_TRUE(App().Timers().Empty());
  // Sending to a dead handle returns 0 and does not raise.
  EXPECT_EQ(SendMessage(handle, WM_USER), 0);
}

TEST_F(LoopTest, HookSeesMessagesFirstAndErrorsReachTheHandler) {
  std::vector<std::string> errors;
  App().OnException = [&](const std::exception& e) { errors.push_back(e.what()); };
  std::vector<std::uint32_t> hooked;
  App().OnMessage = [&](TMsg& m, bool& handled) {
    hooked.push_back(m.message);
    // A message marked as handled by the hook is not dispatched further; the others go on to their
    // window.
    handled = m.message == KR_MSG_DEFERRED_CALL;
  };
  TProbe window;
  window.ShowOnScreen();
  App().ProcessMessages();
  window.OnAny = [&](TMessage& m) {
    if (m.Msg == WM_USER + 1) throw Exception("Сбой");
    if (m.Msg == WM_USER + 2) Abort();
  };
  PostMessage(App().Handle(), KR_MSG_DEFERRED_CALL, 1, 2);
  PostMessage(window.Handle(), WM_USER + 1);
  PostMessage(window.Handle(), WM_USER + 2);
  PostMessage(window.Handle(), WM_USER + 3);
  App().ProcessMessages();
  // The number pins the value of KR_MSG_DEFERRED_CALL. The hook was set before the first pump, so
  // the list also shows that the window's first paint does not pass through it.
  EXPECT_EQ(hooked, (std::vector<std::uint32_t>{32439, WM_USER + 1, WM_USER + 2, WM_USER + 3}));
  EXPECT_EQ(errors, (std::vector<std::string>{"Сбой"}));  // EAbort is silent
  EXPECT_EQ(window.Messages.back(), WM_USER + 3u);  // the loop went on
}

TEST_F(LoopTest, TerminateEndsRunAndFullQueueRefusesPosts) {
  TProbe window;
  window.ShowOnScreen();
  window.OnAny = [&](TMessage& m) {
    if (m.Msg == WM_USER) App().Terminate();
  };
  // Posted before Run, since Run returns only once a handler has called Terminate.
  PostMessage(window.Handle(), WM_USER);
  App().Run();
  EXPECT_TRUE(App().Terminated());

  // Empties the queue so that exactly kLimit posts fit; the next one is refused with false instead
  // of raising.
  App().Queue().Clear();
  for (std::size_t i = 0; i < TMessageQueue::kLimit; ++i) {
    ASSERT_TRUE(PostMessage(window.Handle(), WM_USER + 1));
  }
  EXPECT_FALSE(PostMessage(window.Handle(), WM_USER + 1));
}

TEST_F(LoopTest, SendMessageFromAnotherThreadRaises) {
  TProbe window;
  window.ShowOnScreen();
  const HWND handle = window.Handle();
  bool raised = false;
  std::thread other([&] {
    // The exception must be caught inside the thread, because one that leaves a std::thread
    // function ends the process. The join below makes reading the plain bool well ordered.
    try {
      SendMessage(handle, WM_USER);
    } catch (const Exception&) {
      raised = true;
    }
  });
  other.join();
  EXPECT_TRUE(raised);
}

}  // namespace
}  // namespace kr::plat::test
