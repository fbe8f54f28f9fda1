// The foundation's desktop services served by the window layer through the control library's
// installer, on the headless back end: the clipboard, the mouse, the shift keys, the screen and
// posted characters reach the window layer and come back; away from it, and without the hooks,
// the foundation's own behaviour stays.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "data/transactions/data_starter.h"
#include "data/session/file_store_root.h"
#include "foundation/base/foundation_services.h"
#include "foundation/base/utils.h"
#include "functionals/inputs/in_func_script.h"
#include "metadata/model/metadata_services.h"
#include "platform/codepage.h"
#include "platform/gui/keys.h"
#include "platform/gui/messages.h"
#include "script/core/script_hooks.h"
#include "script/script_wiring.h"
#include "support/text_print.h"
#include "ui/ui_wiring.h"
#include "ui_fixture.h"

namespace kr {
namespace {

// The engine's point and rectangle are named kr::TPoint and kr::TRect in full here: the window
// layer has types of the same names, which other tests take into this namespace.

// A top-level window that keeps the characters it gets.
class TCharProbe : public plat::TWinControl {
 public:
  std::string Chars;
  void WndProc(plat::TMessage& message) override {
    if (message.Msg == plat::WM_CHAR) Chars += static_cast<char>(message.WParam);
    plat::TWinControl::WndProc(message);
  }
};

class DesktopServicesTest : public test::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    Window = std::make_unique<TCharProbe>();
    Window->SetBounds(10, 10, 50, 40);
    Window->ShowOnScreen();
    App().ProcessMessages();
  }
  void TearDown() override {
    Window.reset();
    Installed.reset();
    UiTest::TearDown();
  }
  // The program's record, as its start installs it.
  void InstallFullRecord() { Installed.emplace(BuildUiEngineServices()); }

  std::unique_ptr<TCharProbe> Window;
  std::optional<plat::TScopedEngineServices> Installed;
};

TEST_F(DesktopServicesTest, ClipboardIsTheBackEndsInItsEncoding) {
  InstallFullRecord();
  const std::string texts[] = {"plain text", "Счёт №5 — «итог»", "", "строка\r\nещё одна"};
  for (const std::string& text : texts) {
    CopyTextToClipboard(text);
    EXPECT_EQ(plat::AnsiToUtf8(text), Backend->Clipboard) << plat::AnsiToUtf8(text);
    Backend->Clipboard = plat::AnsiToUtf8(text + " и ещё");
    EXPECT_TEXT_EQ(text + " и ещё", ClipboardText());
  }
  // A character outside 1251 (a CJK ideograph) reaches the engine as "?".
  Backend->Clipboard = "\xE6\xBC\xA2x";
  EXPECT_TEXT_EQ("?x", ClipboardText());
}

TEST_F(DesktopServicesTest, MousePositionIsTheCursorsOnTheScreen) {
  InstallFullRecord();
  const kr::TPoint points[] = {{0, 0}, {199, 149}, {57, 33}, {12, 140}, {57, 33}};
  for (const kr::TPoint& p : points) {
    Backend->MouseMove({p.X, p.Y});
    App().ProcessMessages();
    const kr::TPoint got = GetMousePos();
    EXPECT_EQ(p.X, got.X);
    EXPECT_EQ(p.Y, got.Y);
  }
}

TEST_F(DesktopServicesTest, ShiftStateIsTheShiftAltAndCtrlKeysHeld) {
  InstallFullRecord();
  struct Case {
    const char* Name;
    std::vector<std::uint16_t> Keys;
    std::uint32_t Expected;
  };
  const Case cases[] = {
      {"none", {}, 0},
      {"Shift", {plat::VK_SHIFT}, kShiftStateShift},
      {"Alt", {plat::VK_MENU}, kShiftStateAlt},
      {"Ctrl", {plat::VK_CONTROL}, kShiftStateCtrl},
      {"Ctrl+Alt", {plat::VK_CONTROL, plat::VK_MENU}, kShiftStateCtrl | kShiftStateAlt},
      {"all three and a letter",
       {plat::VK_SHIFT, plat::VK_CONTROL, plat::VK_MENU, 'A'},
       kShiftStateShift | kShiftStateCtrl | kShiftStateAlt},
  };
  for (const Case& c : cases) {
    for (std::uint16_t key : c.Keys) Backend->KeyDown(key);
    App().ProcessMessages();
    EXPECT_EQ(c.Expected, CurrentShiftState()) << c.Name;
    for (std::uint16_t key : c.Keys) Backend->KeyUp(key);
    App().ProcessMessages();
    EXPECT_EQ(0u, CurrentShiftState()) << c.Name << " released";
  }
}

TEST_F(DesktopServicesTest, ScreenAndWorkAreaAreTheWindowLayers) {
  InstallFullRecord();
  struct Case {
    const char* Name;
    std::optional<plat::TRect> WorkArea;
    bool AskWorkArea;
    kr::TRect Expected;
  };
  const Case cases[] = {
      {"screen", std::nullopt, false, {0, 0, 200, 150}},
      {"work area never set", std::nullopt, true, {0, 0, 200, 150}},
      {"task bar below", plat::TRect{0, 0, 200, 120}, true, {0, 0, 200, 120}},
      {"task bar on the left", plat::TRect{30, 0, 200, 150}, true, {30, 0, 200, 150}},
      {"screen with a task bar", plat::TRect{30, 0, 200, 150}, false, {0, 0, 200, 150}},
  };
  for (const Case& c : cases) {
    if (c.WorkArea) App().Screen().SetWorkAreaRect(*c.WorkArea);
    const kr::TRect got = GetScreenRect(c.AskWorkArea);
    EXPECT_EQ(c.Expected.Left, got.Left) << c.Name;
    EXPECT_EQ(c.Expected.Top, got.Top) << c.Name;
    EXPECT_EQ(c.Expected.Right, got.Right) << c.Name;
    EXPECT_EQ(c.Expected.Bottom, got.Bottom) << c.Name;
  }
}

TEST_F(DesktopServicesTest, PostedCharactersReachTheWindowInOrder) {
  InstallFullRecord();
  const std::string texts[] = {"ab", "Да, 5!", "", "\x01\xFF"};
  for (const std::string& text : texts) {
    Window->Chars.clear();
    PostTextAsChars(Window->Handle(), text);
    EXPECT_TRUE(Window->Chars.empty()) << "posted, not sent";
    App().ProcessMessages();
    EXPECT_TEXT_EQ(text, Window->Chars);
  }
  // Posting is allowed from any thread.
  Window->Chars.clear();
  std::thread([handle = Window->Handle()] { PostTextAsChars(handle, "из потока"); }).join();
  App().ProcessMessages();
  EXPECT_TEXT_EQ("из потока", Window->Chars);
  // A window that is gone gets nothing, and nothing breaks.
  const TWindowHandle gone = Window->Handle();
  Window.reset();
  EXPECT_NO_THROW(PostTextAsChars(gone, "xyz"));
  App().ProcessMessages();
}

// The window layer belongs to its thread: from elsewhere, and while it does not run, the hooks
// keep the foundation's own behaviour and leave the back end alone.
TEST_F(DesktopServicesTest, AwayFromTheWindowLayerTheProcessKeepsItsOwn) {
  InstallFullRecord();
  Backend->Clipboard = "back end";
  Backend->MouseMove({150, 100});
  Backend->KeyDown(plat::VK_SHIFT);
  App().ProcessMessages();
  ASSERT_EQ(150, GetMousePos().X);  // the last position the window layer gave

  struct Seen {
    std::string Clipboard;
    kr::TPoint Mouse;
    std::uint32_t Shift = 99;
    kr::TRect Screen, WorkArea;
  };
  const auto look = [](const std::string& copied) {
    Seen seen;
    CopyTextToClipboard(copied);
    seen.Clipboard = ClipboardText();
    seen.Mouse = GetMousePos();
    seen.Shift = CurrentShiftState();
    seen.Screen = GetScreenRect(false);
    seen.WorkArea = GetScreenRect(true);
    return seen;
  };
  struct Case {
    const char* Name;
    std::function<Seen(const std::string&)> Run;
  };
  const Case cases[] = {
      {"another thread",
       [&](const std::string& copied) {
         Seen seen;
         std::thread([&] { seen = look(copied); }).join();
         EXPECT_EQ("back end", Backend->Clipboard);  // the window layer's own was left alone
         return seen;
       }},
      {"window layer stopped",
       [&](const std::string& copied) {
         Window.reset();
         App().Finalize();
         Backend = nullptr;  // went with the window layer
         return look(copied);
       }},
  };
  for (const Case& c : cases) {
    const std::string copied = std::string("копия: ") + c.Name;
    const Seen seen = c.Run(copied);
    EXPECT_TEXT_EQ(copied, seen.Clipboard) << c.Name;
    EXPECT_EQ(150, seen.Mouse.X) << c.Name;
    EXPECT_EQ(100, seen.Mouse.Y) << c.Name;
    EXPECT_EQ(0u, seen.Shift) << c.Name;
    EXPECT_EQ(kDefaultScreenWidth, seen.Screen.Right) << c.Name;
    EXPECT_EQ(kDefaultScreenHeight, seen.WorkArea.Bottom) << c.Name;
  }
}

// The script layer's message pump (DIALOGS::APPMSGS) is the window layer's loop: on the GUI
// thread it handles what waits in the queue, from another thread it leaves the queue alone.
TEST_F(DesktopServicesTest, TheScriptsMessagePumpRunsOnlyOnTheGuiThread) {
  InstallFullRecord();
  const std::function<void()>& pump = ScriptHooks().ProcessMessages;
  ASSERT_TRUE(pump);
  Window->Chars.clear();
  PostTextAsChars(Window->Handle(), "q");
  std::thread(pump).join();
  EXPECT_EQ("", Window->Chars);
  pump();
  EXPECT_EQ("q", Window->Chars);
}

TEST_F(DesktopServicesTest, WithoutTheHooksTheBuiltInBehaviourStays) {
  // The script layer's record: the engine without the control library.
  Installed.emplace(BuildScriptEngineServices());
  Backend->Clipboard = "back end";
  CopyTextToClipboard("в процессе");
  EXPECT_TEXT_EQ("в процессе", ClipboardText());
  EXPECT_EQ("back end", Backend->Clipboard);

  const kr::TPoint before = GetMousePos();
  Backend->MouseMove({before.X == 77 ? 78 : 77, 44});
  Backend->KeyDown(plat::VK_CONTROL);
  App().ProcessMessages();
  EXPECT_EQ(before.X, GetMousePos().X);
  EXPECT_EQ(before.Y, GetMousePos().Y);
  EXPECT_EQ(0u, CurrentShiftState());
  EXPECT_EQ(kDefaultScreenWidth, GetScreenRect(false).Right);
  EXPECT_EQ(kDefaultScreenHeight, GetScreenRect(true).Bottom);

  PostTextAsChars(Window->Handle(), "ab");
  App().ProcessMessages();
  EXPECT_EQ("", Window->Chars);
}

// The full record is the script layer's with the desktop hooks added: nothing below is lost.
TEST(UiEngineServices, AddsTheDesktopHooksToTheScriptLayersRecord) {
  const plat::TEngineServices below = BuildScriptEngineServices();
  const plat::TEngineServices full = BuildUiEngineServices();
  const TDesktopHooks& desktop = full.Get<TFoundationServices>().Desktop;
  EXPECT_TRUE(desktop.SetClipboardText && desktop.GetClipboardText && desktop.GetMousePos &&
              desktop.GetShiftState && desktop.GetScreenRect && desktop.PostChar);
  EXPECT_FALSE(below.Get<TFoundationServices>().Desktop.GetClipboardText);
  EXPECT_EQ(below.Get<TFoundationServices>().Config, full.Get<TFoundationServices>().Config);
  EXPECT_EQ(below.Get<TMetadataServices>().Registry, full.Get<TMetadataServices>().Registry);
  EXPECT_NE(nullptr, full.Get<TMetadataServices>().Registry);
  EXPECT_EQ(below.Get<TAttrScriptServices>().Runner, full.Get<TAttrScriptServices>().Runner);
  EXPECT_NE(nullptr, full.Get<TAttrScriptServices>().Runner);
  EXPECT_EQ(below.Get<TDataStartServices>().Scripts, full.Get<TDataStartServices>().Scripts);
  EXPECT_EQ(below.Get<TFileStoreServices>().Contexts, full.Get<TFileStoreServices>().Contexts);
}

}  // namespace
}  // namespace kr
