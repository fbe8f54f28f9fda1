// The window under a screen point: the deepest windowed control, disabled and hit-transparent
// windows looked through, nothing where the screen has no window of ours.
#include <gtest/gtest.h>

#include <thread>

#include "gui_fixture.h"
#include "platform/gui/window_from_point.h"

namespace kr::plat::test {
namespace {

// Answers HTTRANSPARENT to the hit test while told to (a drag image).
class TSeeThrough : public TProbe {
 public:
  bool Transparent = true;
  void WndProc(TMessage& message) override {
    if (message.Msg == WM_NCHITTEST && Transparent) {
      message.Result = HTTRANSPARENT;
      return;
    }
    TProbe::WndProc(message);
  }
};

class WindowFromPointTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    Main.SetBounds(0, 0, 120, 100);
    Main.ShowOnScreen();
    Child = new TProbe();
    Child->SetParent(&Main);
    Child->SetBounds(10, 10, 40, 40);
    Graphic = new TControl();
    Graphic->SetParent(Child);
    Graphic->SetBounds(5, 5, 10, 10);
    Disabled = new TProbe();
    Disabled->SetParent(&Main);
    Disabled->SetBounds(60, 10, 40, 40);
    Disabled->SetEnabled(false);
    Image.SetBounds(100, 80, 60, 40);
    Image.ShowOnScreen(true);
  }

  TProbe Main;
  TSeeThrough Image;
  TProbe* Child = nullptr;
  TControl* Graphic = nullptr;
  TProbe* Disabled = nullptr;
};

TEST_F(WindowFromPointTest, FindsTheDeepestWindowLookingThroughWhatItShould) {
  struct Case {
    TPoint At;
    TWinControl* Expected;
  };
  const Case cases[] = {
      {{30, 30}, Child},     // a windowed child
      {{17, 17}, Child},     // a graphic control counts as its windowed parent
      {{70, 20}, &Main},     // a disabled child is looked through
      {{5, 90}, &Main},      // the top-level window itself
      {{110, 90}, &Main},    // under the hit-transparent topmost window
      {{150, 110}, nullptr}, // only the transparent window: another program's place
      {{180, 20}, nullptr},  // no window at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.At.X) + "," + std::to_string(c.At.Y));
    const HWND found = WindowFromPoint(c.At);
    EXPECT_EQ(found, c.Expected ? c.Expected->Handle() : 0);
    EXPECT_EQ(App().Screen().WindowAt(c.At) != nullptr, c.Expected != nullptr);
  }
  // Once it answers the hit test normally it is found like any other window.
  Image.Transparent = false;
  EXPECT_EQ(WindowFromPoint({110, 90}), Image.Handle());
  EXPECT_EQ(WindowFromPoint({150, 110}), Image.Handle());
}

TEST_F(WindowFromPointTest, OnlyLiveWindowsOfTheGuiThreadAreTheCallersOwn) {
  const HWND child = Child->Handle();
  EXPECT_TRUE(IsWindowOfCallingThread(child));
  EXPECT_FALSE(IsWindowOfCallingThread(0));
  bool fromOtherThread = true;
  std::thread([&] { fromOtherThread = IsWindowOfCallingThread(child); }).join();
  EXPECT_FALSE(fromOtherThread);
  delete Child;
  EXPECT_FALSE(IsWindowOfCallingThread(child));
}

}  // namespace
}  // namespace kr::plat::test
