// The desktop work area: the headless back end's configured area reaches the screen, kept within
// it, and a change is told to every top-level window as the settings change of code 47.
#include <gtest/gtest.h>

#include <algorithm>

#include "gui_fixture.h"

namespace kr::plat::test {
namespace {

class WorkAreaTest : public GuiTest {};

TEST_F(WorkAreaTest, ConfiguredAreaIsKeptWithinTheScreen) {
  EXPECT_EQ(App().Screen().WorkAreaRect(), (TRect{0, 0, 200, 150}));  // the whole screen at start
  struct Case {
    TRect configured;
    TRect expected;
  };
  const Case cases[] = {
      {{0, 0, 200, 120}, {0, 0, 200, 120}},       // a task bar at the bottom
      {{30, 0, 200, 150}, {30, 0, 200, 150}},     // on the left
      {{-10, -10, 300, 300}, {0, 0, 200, 150}},   // beyond the screen: cut to it
      {{500, 500, 600, 600}, {0, 0, 200, 150}},   // outside it: the whole screen
      {{50, 50, 40, 40}, {0, 0, 200, 150}},       // inverted: the whole screen
  };
  for (const Case& c : cases) {
    Backend->SetWorkArea(c.configured);
    App().ProcessMessages();
    EXPECT_EQ(App().Screen().WorkAreaRect(), c.expected)
        << c.configured.Left << "," << c.configured.Top << "," << c.configured.Right << ","
        << c.configured.Bottom;
    EXPECT_EQ(GetSystemMetrics(SM_CXFULLSCREEN), c.expected.Width());
  }
}

TEST_F(WorkAreaTest, ChangeReachesEveryTopLevelWindowOnce) {
  TProbe main;
  main.SetBounds(0, 0, 100, 100);
  main.ShowOnScreen();
  TProbe popup;
  popup.SetBounds(10, 10, 20, 20);
  popup.ShowOnScreen(true);
  TProbe child;  // not a top-level window: told nothing
  std::vector<WPARAM> told;
  const auto record = [&](TMessage& m) {
    if (m.Msg == WM_SETTINGCHANGE) told.push_back(m.WParam);
  };
  main.OnAny = record;
  popup.OnAny = record;
  child.OnAny = record;
  App().ProcessMessages();
  EXPECT_TRUE(told.empty());

  Backend->SetWorkArea({0, 0, 200, 120});
  App().ProcessMessages();
  EXPECT_EQ(told, (std::vector<WPARAM>{SPI_SETWORKAREA, SPI_SETWORKAREA}));
  // The windows see the new area when they are told.
  main.OnAny = [&](TMessage& m) {
    if (m.Msg == WM_SETTINGCHANGE) EXPECT_EQ(App().Screen().WorkAreaRect().Bottom, 100);
  };
  told.clear();
  Backend->SetWorkArea({0, 0, 200, 120});  // the same area again: nothing to tell
  App().ProcessMessages();
  EXPECT_TRUE(told.empty());
  Backend->SetWorkArea({0, 0, 200, 100});
  App().ProcessMessages();
  EXPECT_EQ(told.size(), 1u);  // the popup's record; the main window checks the area itself
}

}  // namespace
}  // namespace kr::plat::test
