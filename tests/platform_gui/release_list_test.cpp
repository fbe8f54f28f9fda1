// Deferred freeing through the application: when a component let go is freed (after the message
// being handled, not inside a nested loop of its handler), without any window, and everything
// still waiting when the window layer stops.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "gui_fixture.h"
#include "platform/gui/free_watch.h"
#include "platform/gui/window_table.h"

namespace kr::plat::test {
namespace {

class ReleaseListTest : public GuiTest {};

// Lets another component go when it is freed itself.
class TChained : public TComponent {
 public:
  explicit TChained(TComponent* next, TComponent* owner = nullptr)
      : TComponent(owner), Next(next) {}
  ~TChained() override {
    if (Next) Application().ReleaseLater(Next);
  }
  TComponent* Next;
};

TEST_F(ReleaseListTest, LetGoOutsideEveryMessageGoesAfterTheNextStepOnce) {
  auto* component = new TComponent();
  const TFreeWatch watch(component);
  App().ReleaseLater(component);
  App().ReleaseLater(component);
  EXPECT_EQ(App().Releases().Count(), 1);
  EXPECT_FALSE(watch.Gone);
  // Nothing else to do: the freeing alone is the step's work.
  EXPECT_TRUE(App().ProcessMessage());
  EXPECT_TRUE(watch.Gone);
  EXPECT_EQ(App().Releases().Count(), 0);
  EXPECT_FALSE(App().ProcessMessage());
}

// Released inside a handler, a component lives through the nested loop that handler runs (the
// handler goes on using it) and goes once the handler's message is done; one released inside a
// message of the nested loop goes when that message is done.
TEST_F(ReleaseListTest, LetGoInsideAHandlerGoesWhenItsOwnMessageIsDone) {
  auto* outer = new TComponent();
  auto* inner = new TComponent();
  const TFreeWatch outerWatch(outer), innerWatch(inner);
  bool outerAliveAfterNested = false, innerGoneAfterNested = false;
  bool outerGoneAfterItsMessage = false;
  HWND window = 0;
  window = AllocateHWnd([&](TMessage& m) {
    if (m.Msg == WM_USER + 1) {
      App().ReleaseLater(outer);
      PostMessage(window, WM_USER + 2);
      App().ProcessMessages();
      outerAliveAfterNested = !outerWatch.Gone;
      innerGoneAfterNested = innerWatch.Gone;
      PostMessage(window, WM_USER + 3);
    } else if (m.Msg == WM_USER + 2) {
      App().ReleaseLater(inner);
    } else if (m.Msg == WM_USER + 3) {
      outerGoneAfterItsMessage = outerWatch.Gone;
    }
  });
  PostMessage(window, WM_USER + 1);
  App().ProcessMessages();
  DeallocateHWnd(window);
  EXPECT_TRUE(outerAliveAfterNested);
  EXPECT_TRUE(innerGoneAfterNested);
  EXPECT_TRUE(outerGoneAfterItsMessage);
  EXPECT_TRUE(outerWatch.Gone);
}

// Let go by the idle handler, a component is freed before the loop waits for input that may
// never come.
TEST_F(ReleaseListTest, LetGoWhileIdleIsFreedBeforeTheLoopWaits) {
  App().ProcessMessages();  // nothing left to do: the next turn is idle
  auto* component = new TComponent();
  const TFreeWatch watch(component);
  App().OnIdle = [&] {
    App().ReleaseLater(component);
    App().OnIdle = nullptr;
  };
  // A guard wakes a loop that waits all the same, so that the test ends either way.
  std::atomic<bool> done{false}, woken{false};
  std::thread guard([&] {
    for (int i = 0; i < 500 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!done) {
      woken = true;
      Backend->Wake();
    }
  });
  App().HandleMessage();  // idle: the handler lets it go
  App().HandleMessage();  // frees it without waiting
  done = true;
  guard.join();
  EXPECT_TRUE(watch.Gone);
  EXPECT_FALSE(woken) << "the loop waited with a component to free";
}

TEST_F(ReleaseListTest, FreedElsewhereFirstLeavesTheList) {
  auto* component = new TComponent();
  App().ReleaseLater(component);
  delete component;
  EXPECT_EQ(App().Releases().Count(), 0);
  App().ProcessMessages();  // nothing is freed twice
}

// Finalize frees what still waits (also what the freed ones let go meanwhile) and the windows
// the application owns, even when the program stops inside a handler whose message never ends.
TEST_F(ReleaseListTest, FinalizeFreesWhatStillWaitsAndWhatTheApplicationOwns) {
  auto* last = new TComponent();
  auto* first = new TChained(last);
  auto* afterOwned = new TComponent();
  auto* owned = new TChained(afterOwned, &App().WindowOwner());
  auto* inHandler = new TComponent();
  const TFreeWatch watches[] = {TFreeWatch(first), TFreeWatch(last), TFreeWatch(owned),
                                TFreeWatch(afterOwned), TFreeWatch(inHandler)};
  App().ReleaseLater(first);
  std::vector<bool> goneAfterFinalize;
  HWND window = 0;
  window = AllocateHWnd([&](TMessage& m) {
    if (m.Msg != WM_USER + 1) return;
    App().ReleaseLater(inHandler);
    App().Finalize();
    for (const TFreeWatch& watch : watches) goneAfterFinalize.push_back(watch.Gone);
  });
  PostMessage(window, WM_USER + 1);
  App().ProcessMessage();
  DeallocateHWnd(window);
  EXPECT_EQ(goneAfterFinalize, std::vector<bool>(5, true));
  EXPECT_EQ(App().Releases().Count(), 0);
  EXPECT_EQ(App().WindowOwner().ComponentCount(), 0);
}

}  // namespace
}  // namespace kr::plat::test
