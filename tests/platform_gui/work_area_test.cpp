// The desktop work area: the headless back end's configured area reaches the screen, kept within
// it, and a change is told to every top-level window as the settings change of code 47. A resize
// of the program's window resizes the screen: every top-level window hears of the new display
// size and the screen shows what they paint at the new size.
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

TEST_F(WorkAreaTest, AResizedScreenIsToldToEveryWindowAndShowsThemAtTheNewSize) {
  // The main window fills the screen (alone on it, it paints straight into the screen's
  // pixels) and follows the display's size.
  TProbe main;
  main.SetColor(clRed);
  main.SetBounds(0, 0, 200, 150);
  main.ShowOnScreen();
  std::vector<LPARAM> told;
  main.OnAny = [&](TMessage& m) {
    if (m.Msg != WM_DISPLAYCHANGE) return;
    told.push_back(m.LParam);
    // The screen has its new size when the windows are told.
    main.SetBounds(0, 0, App().Screen().Width(), App().Screen().Height());
  };
  App().ProcessMessages();
  ASSERT_EQ(App().Screen().Pixel(100, 100), clRed);
  // A mark drawn on the screen stays shown over the resize.
  const TRect outline{40, 40, 80, 80};
  App().Screen().DrawFocusRectXor(outline);

  const TSize sizes[] = {{320, 240}, {120, 90}, {400, 100}};
  for (const TSize size : sizes) {
    SCOPED_TRACE(std::to_string(size.cx) + "x" + std::to_string(size.cy));
    told.clear();
    Backend->SetScreenSize(size);
    App().ProcessMessages();
    EXPECT_EQ(App().Screen().Width(), size.cx);
    EXPECT_EQ(App().Screen().Height(), size.cy);
    EXPECT_EQ(App().Screen().WorkAreaRect(), (TRect{0, 0, size.cx, size.cy}));
    EXPECT_EQ(GetSystemMetrics(SM_CXFULLSCREEN), size.cx);
    EXPECT_EQ(told, std::vector<LPARAM>{MakeLParam(size.cx, size.cy)});
    EXPECT_EQ(main.BoundsRect(), (TRect{0, 0, size.cx, size.cy}));
    EXPECT_EQ(App().Screen().Pixel(size.cx - 1, size.cy - 1), clRed);
    EXPECT_EQ(App().Screen().Pixel(size.cx, size.cy - 1), clNone);
    EXPECT_EQ(App().Screen().Pixel(outline.Left, outline.Top), clRed ^ 0xFFFFFF)
        << "the focus outline is lost";
    EXPECT_EQ(App().Screen().Pixel(outline.Left + 1, outline.Top), clRed);
  }
  // The same size again: nothing to tell.
  told.clear();
  Backend->SetScreenSize({400, 100});
  App().ProcessMessages();
  EXPECT_TRUE(told.empty());

  // A popup over the main window is told too and keeps its place.
  TProbe popup;
  popup.SetColor(clLime);
  popup.SetBounds(10, 10, 20, 20);
  popup.ShowOnScreen(true);
  popup.OnAny = [&](TMessage& m) {
    if (m.Msg == WM_DISPLAYCHANGE) told.push_back(m.LParam);
  };
  Backend->SetScreenSize({300, 200});
  App().ProcessMessages();
  EXPECT_EQ(told, (std::vector<LPARAM>{MakeLParam(300, 200), MakeLParam(300, 200)}));
  EXPECT_EQ(App().Screen().Pixel(15, 15), clLime);
  EXPECT_EQ(App().Screen().Pixel(299, 199), clRed);
}

}  // namespace
}  // namespace kr::plat::test
