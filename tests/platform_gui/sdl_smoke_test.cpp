// The SDL2 back end on a real display (Xvfb in CI): a window shows what the layer painted, a
// resized window shows the screen at its new size, the user's keys, typed text and clicks reach
// the controls, the clipboard keeps text, and a post
// from another thread wakes the waiting loop. Skipped where there is no display.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/exception.h"
#include "platform/gui/application.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/custom_control.h"
#include "platform/gui/hooks.h"
#include "platform/gui/input.h"
#include "platform/gui/screen.h"
#include "platform/gui/sdl_backend.h"
#include "platform/gui/timers.h"
#include "support/sdl_leak_scope.h"
#include "support/text_print.h"

namespace kr::plat::test {
namespace {

using kr::test::TSdlLeakScope;

constexpr TColor kBack = RGB(10, 200, 30);
constexpr TColor kInner = RGB(200, 20, 120);
const TRect kInnerRect{40, 30, 100, 80};

// Fills itself with kBack and a rectangle with kInner; fills the screen again when its size
// changes, as the program's main window does.
class TPicture : public TCustomControl {
 protected:
  void WndProc(TMessage& message) override {
    TCustomControl::WndProc(message);
    if (message.Msg == WM_DISPLAYCHANGE) {
      SetBounds(0, 0, Application().Screen().Width(), Application().Screen().Height());
    }
  }
  void Paint() override {
    Canvas().Brush = TBrush{kBack, bsSolid};
    Canvas().FillRect(ClientRect());
    Canvas().Brush.Color = kInner;
    Canvas().FillRect(kInnerRect);
  }
};

class SdlSmokeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    {
      TSdlLeakScope scope;
      if (!DisplayAvailable(&why)) GTEST_SKIP() << AnsiToUtf8(why);
      auto backend = std::make_unique<TSdlBackend>("Проверка", TSize{160, 120});
      Sdl = backend.get();
      Application().Initialize(std::move(backend));
    }
    Form = std::make_unique<TPicture>();
    Form->SetBounds(0, 0, 160, 120);
    Form->ShowOnScreen();
    Application().ProcessMessages();
  }
  void TearDown() override {
    Form.reset();
    TSdlLeakScope scope;
    Application().Finalize();  // closes the window and quits SDL
  }

  // Pushes an SDL event as if the user made it.
  static void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
  static void Key(std::uint32_t type, SDL_Scancode code, std::uint16_t mod = KMOD_NONE) {
    SDL_Event e{};
    e.type = type;
    e.key.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = code;
    e.key.keysym.mod = mod;
    Push(e);
  }

  TSdlBackend* Sdl = nullptr;
  std::unique_ptr<TPicture> Form;
};

TEST_F(SdlSmokeTest, WorkAreaIsTheDisplaysUsableAreaWithinTheScreen) {
  SDL_Rect usable{};
  ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &usable), 0) << SDL_GetError();
  const TRect expected{0, 0, std::min(usable.w, 160), std::min(usable.h, 120)};
  EXPECT_EQ(Sdl->WorkArea(), expected);
  EXPECT_EQ(Application().Screen().WorkAreaRect(), expected);
}

// SDL gives no icon back: the check is that odd sizes and pixel formats are copied within their
// rows (the sanitizer build watches) and that the window goes on showing.
TEST_F(SdlSmokeTest, TheWindowTakesAnIconOfAnySizeAndIgnoresAnEmptyOne) {
  for (const TPixelFormat format : {pf24bit, pf32bit}) {
    TBitmap icon(7, 5, format);
    Sdl->SetIcon(icon);
  }
  Sdl->SetIcon(TBitmap());
  Application().ProcessMessages();
  EXPECT_EQ(Sdl->ReadShownPixels({0, 0, 1, 1}).size(), 1u);
}

TEST_F(SdlSmokeTest, WindowShowsThePaintedScreen) {
  EXPECT_EQ(Application().Screen().Width(), 160);
  EXPECT_EQ(Application().Screen().Height(), 120);
  const std::vector<TColor> shown = Sdl->ReadShownPixels({0, 0, 160, 120});
  ASSERT_EQ(shown.size(), 160u * 120u);
  int wrong = 0;
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 160; ++x) {
      const TColor want = kInnerRect.Contains({x, y}) ? kInner : kBack;
      if (shown[y * 160 + x] != want && ++wrong <= 5) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << shown[y * 160 + x];
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

// The window resized (as by its frame): the screen and the window filling it take the new size
// and the window shows them whole, not the old picture scaled.
TEST_F(SdlSmokeTest, AResizedWindowShowsTheScreenAtItsNewSize) {
  for (const TSize size : {TSize{240, 200}, TSize{160, 120}}) {
    SCOPED_TRACE(std::to_string(size.cx) + "x" + std::to_string(size.cy));
    Sdl->SetWindowSize(size);
    // The display answers a resize in its own time.
    for (int i = 0; i < 500 && (Application().Screen().Width() != size.cx ||
                                Application().Screen().Height() != size.cy);
         ++i) {
      Application().ProcessMessages();
      SDL_Delay(10);
    }
    Application().ProcessMessages();
    ASSERT_EQ(Sdl->ScreenSize(), size);
    ASSERT_EQ(Application().Screen().Width(), size.cx);
    ASSERT_EQ(Application().Screen().Height(), size.cy);
    EXPECT_EQ(Form->BoundsRect(), (TRect{0, 0, size.cx, size.cy}));
    const std::vector<TColor> shown = Sdl->ReadShownPixels({0, 0, size.cx, size.cy});
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(size.cx) * size.cy);
    int wrong = 0;
    for (int y = 0; y < size.cy; ++y) {
      for (int x = 0; x < size.cx; ++x) {
        const TColor want = kInnerRect.Contains({x, y}) ? kInner : kBack;
        const TColor got = shown[static_cast<std::size_t>(y) * size.cx + x];
        if (got != want && ++wrong <= 5) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << got;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(SdlSmokeTest, KeysTextAndClicksReachTheControls) {
  Form->SetTabStop(true);
  Form->SetFocus();
  std::vector<std::uint16_t> keys;
  std::vector<TShiftState> shifts;
  std::string typed;
  std::vector<TPoint> clicks;
  Form->OnKeyDown = [&](TObject*, std::uint16_t& key, TShiftState shift) {
    keys.push_back(key);
    shifts.push_back(shift);
  };
  Form->OnKeyPress = [&](TObject*, char& key) { typed += key; };
  Form->OnMouseDown = [&](TObject*, TMouseButton button, TShiftState, int x, int y) {
    if (button == TMouseButton::mbRight) clicks.push_back({x, y});
  };

  Key(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT);
  Key(SDL_KEYDOWN, SDL_SCANCODE_A, KMOD_LSHIFT);
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  // SDL delivers UTF-8; the literal is compiled to 1251.
  SDL_strlcpy(text.text.text, AnsiToUtf8("Жж").c_str(), sizeof(text.text.text));
  Push(text);
  Key(SDL_KEYUP, SDL_SCANCODE_A, KMOD_LSHIFT);
  Key(SDL_KEYUP, SDL_SCANCODE_LSHIFT);
  Key(SDL_KEYDOWN, SDL_SCANCODE_KP_7, KMOD_NONE);  // Num Lock off: Home
  Key(SDL_KEYUP, SDL_SCANCODE_KP_7, KMOD_NONE);
  SDL_Event click{};
  click.type = SDL_MOUSEBUTTONDOWN;
  click.button.type = SDL_MOUSEBUTTONDOWN;
  click.button.button = SDL_BUTTON_RIGHT;
  click.button.state = SDL_PRESSED;
  click.button.x = 50;
  click.button.y = 40;
  Push(click);
  click.type = click.button.type = SDL_MOUSEBUTTONUP;
  click.button.state = SDL_RELEASED;
  Push(click);
  Application().ProcessMessages();

  EXPECT_EQ(keys, (std::vector<std::uint16_t>{VK_SHIFT, 'A', VK_HOME}));
  ASSERT_EQ(shifts.size(), 3u);
  EXPECT_EQ(shifts[1], ssShift);
  EXPECT_EQ(shifts[2], 0);
  EXPECT_TEXT_EQ(typed, "Жж");
  EXPECT_EQ(clicks, (std::vector<TPoint>{{50, 40}}));
}

TEST_F(SdlSmokeTest, ClipboardKeepsEngineText) {
  SetClipboardText("Счёт №5");
  EXPECT_TEXT_EQ(ClipboardText(), "Счёт №5");
}

// A message posted from another thread while the loop waits for input wakes it.
TEST_F(SdlSmokeTest, PostFromAnotherThreadWakesTheLoop) {
  auto& app = Application();
  constexpr std::uint32_t kPing = WM_USER + 7;
  bool got = false;
  bool gaveUp = false;
  app.OnMessage = [&](TMsg& m, bool&) {
    if (m.message == kPing) got = true;
    if (m.message == WM_TIMER) gaveUp = true;
  };
  // The thread starts once the loop has nothing left to do, just before it waits.
  std::thread poster;
  app.OnIdle = [&] {
    if (!poster.joinable()) poster = std::thread([&] { PostMessage(app.Handle(), kPing); });
  };
  SetTimer(app.Handle(), 1, 10000);  // a stuck wait ends the test instead of hanging it
  while (!got && !gaveUp) app.HandleMessage();
  if (poster.joinable()) poster.join();
  KillTimer(app.Handle(), 1);
  EXPECT_TRUE(got);
  EXPECT_FALSE(gaveUp);
}

TEST(SdlChooser, SaysClearlyWhenThereIsNoDisplay) {
  std::string why;
  TSdlLeakScope scope;
  if (DisplayAvailable(&why)) GTEST_SKIP() << "a display is there";
  EXPECT_NE(why.find("No display: set DISPLAY"), std::string::npos) << why;
  EXPECT_THROW(CreateDisplayBackend("x"), Exception);
}

}  // namespace
}  // namespace kr::plat::test
