// The script text panel in a real SDL2 window on an X display of the test's own: a designer's
// session (the scenario designer's fixture) shows the panel in a property host dialog, the keys
// and clicks go through the X server as a person's would, and what the panel shows is read back
// from the screen. The panel colours a script by kind, F9 marks the line of a parse error,
// Ctrl+Alt+A inserts an attribute path chosen in its dialog and F1 opens the function help,
// whose Enter inserts the chosen function's call.
#include <gtest/gtest.h>
#include <SDL2/SDL.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "designer/prop_host_fixture.h"
#include "designer/script/help_units.h"
#include "designer/script/insert_dialogs.h"
#include "designer/script/script_text_panel.h"
#include "platform/gui/application.h"
#include "runtime/base/bases.h"
#include "runtime/omui/attr_path.h"
#include "runtime/omui/entity_display.h"
#include "runtime/session/login_plugin.h"
#include "script/core/script_context.h"
#include "support/scoped_env.h"
#include "support/sdl_window.h"
#include "support/text_print.h"
#include "support/wait_until.h"
#include "test_display.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {
namespace {

using namespace std::chrono_literals;

// Limits for the sanitizer build on a loaded machine; a step needs well under a second.
constexpr auto kStepLimit = 60s;

bool XvfbInstalled() {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (!folder.empty() && ::access((folder + "/Xvfb").c_str(), X_OK) == 0) return true;
  }
  return false;
}

// What a pixel of the editor shows, by the colours the script's kinds are painted in.
enum class TInk { Other, Comment, Keyword, Red, Path };
TInk InkOf(std::uint32_t pixel) {
  const int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
  if (r >= 180 && b >= 180 && g < 90) return TInk::Path;
  if (g >= 80 && r < 60 && b < 60) return TInk::Comment;
  if (b >= 180 && r < 80 && g < 80) return TInk::Keyword;
  if (r >= 180 && g < 80 && b < 80) return TInk::Red;
  return TInk::Other;
}

class ScriptPanelWindowTest : public test::PropHostTest {
 protected:
  static constexpr int kWidth = 800;
  static constexpr int kHeight = 600;

  void SetUp() override {
    if (!XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    Started = true;
    // The designer's fixture composes the engine, which registers the login plug-in for the
    // process; it leaves with this test (TearDown), or every client application of a later test
    // would open its login dialog at its first show.
    LoginWasRegistered = PluginClassList().Contains(&TAppLoginPlugin::ClassInfo());
    test::PropHostTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(nullptr, Sdl) << DisplayWhy;
    // Errors that escape a key's handler (the syntax check's) are kept for the checks.
    plat::Application().OnException = [this](const std::exception& error) {
      Errors.push_back(error.what());
    };
    // The nested loops of the modal dialogs run the current answer whenever they are idle, and
    // end a dialog left unanswered past the limit.
    plat::Application().OnIdle = [this] {
      if (Answer) Answer();
      if (std::chrono::steady_clock::now() > AnswerDeadline && test::EndModalForms(-99)) {
        Stalled = true;
      }
      plat::PostMessage(plat::Application().Handle(), plat::WM_NULL);
    };
    Context = test::MakeHelpUnitsContext();
    Text = new TScriptTextPanel();
    Text->SetBounds(0, 0, 460, 300);
    Text->ScriptContext = Context.get();
    Text->SetStartClass(std::make_unique<TOMTypeAddr>(Model.Order));
    HostControl(Text, 460);
    Settle();
    // The window's place on the X screen: the window layer's points are the window's.
    SDL_Window* window = nullptr;
    for (std::uint32_t id = 1; id < 16 && !window; ++id) window = SDL_GetWindowFromID(id);
    ASSERT_NE(nullptr, window);
    SDL_GetWindowPosition(window, &WindowX, &WindowY);
    ASSERT_TRUE(Display.FocusLargestWindow());
    Settle();
  }
  void TearDown() override {
    if (!Started) return;
    plat::Application().OnIdle = nullptr;
    plat::Application().OnException = nullptr;
    // The help window goes before the context its panel lists.
    if (Text && Text->HelpPanel()) delete Text->HelpPanel()->Owner();
    Host.reset();
    Context.reset();
    test::PropHostTest::TearDown();
    if (!LoginWasRegistered && PluginClassList().Contains(&TAppLoginPlugin::ClassInfo()))
      PluginClassList().UnregisterClass(&TAppLoginPlugin::ClassInfo());
  }
  // The session's window on the test's own display, DISPLAY pointing there while it is open.
  void StartWindowLayer() override {
    std::string why;
    if (Display.Start(Path("xvfb.log"), why)) {
      DisplayEnv.emplace("DISPLAY", Display.Name());
      WaylandEnv.emplace("WAYLAND_DISPLAY", "");
      Sdl = test::StartSdlWindow("Korvalenta", {kWidth, kHeight}, DisplayWhy);
    } else {
      DisplayWhy = why;
    }
    // Without a window the session runs headless, so that the fixture's steps still hold.
    if (!Sdl) test::PropHostTest::StartWindowLayer();
  }
  void StopWindowLayer() override {
    if (Sdl) {
      test::StopSdlWindow();
    } else {
      test::PropHostTest::StopWindowLayer();
    }
  }

  // Runs the messages until the condition holds; false after the limit.
  bool RunUntil(const std::function<bool()>& condition) {
    return test::WaitUntil(
        [&] {
          Run();
          return condition();
        },
        kStepLimit);
  }
  // Runs the messages a few turns, as a person waits for the window to settle.
  void Settle() {
    for (int i = 0; i < 20; ++i) {
      Run();
      SDL_Delay(10);
    }
  }
  // The X screen's point of a point of the window layer's screen.
  plat::TPoint OnScreen(plat::TPoint point) const {
    return {WindowX + point.X, WindowY + point.Y};
  }
  // Clicks the row of a tree item through the X server.
  void ClickRow(TKRCustomTree* tree, TKRCustomTreeItem* item) {
    tree->MakeItemVisible(item);
    Run();
    const plat::TRect rect = tree->ItemDisplayRect(item);
    const plat::TPoint at = OnScreen(tree->ClientPanel()->ClientToScreen(
        {rect.Left + tree->Indent() + 20, (rect.Top + rect.Bottom) / 2}));
    Display.Click(at.X, at.Y);
  }
  // Answers the modal dialogs with the step from now on; the limit starts now.
  void AnswerWith(std::function<void()> answer) {
    Answer = std::move(answer);
    AnswerDeadline = std::chrono::steady_clock::now() + kStepLimit;
  }

  // The inks of one line of the editor as the X screen shows it: how many pixels of each kind
  // and the rightmost pixel that is not the line's background.
  struct TLineInk {
    int Comment = 0, Keyword = 0, Red = 0, Path = 0, Dark = 0;
    int Right = -1;
  };
  TLineInk ReadLine(const test::TScreenImage& image, int line) {
    TSynEdit* editor = Text->Editor();
    const plat::TPoint top = OnScreen(
        editor->ClientPanel()->ClientToScreen(editor->RowColumnToPixels({1, line})));
    const plat::TPoint corner = OnScreen(editor->ClientPanel()->ClientToScreen(
        {editor->ClientPanel()->GetContentRect().Right, 0}));
    TLineInk ink;
    const std::uint32_t background = image.At(corner.X - 2, top.Y + 1);
    for (int y = top.Y; y < top.Y + editor->LineHeight(); ++y) {
      for (int x = top.X; x < corner.X - 1; ++x) {
        const std::uint32_t p = image.At(x, y);
        switch (InkOf(p)) {
          case TInk::Comment: ++ink.Comment; break;
          case TInk::Keyword: ++ink.Keyword; break;
          case TInk::Red: ++ink.Red; break;
          case TInk::Path: ++ink.Path; break;
          case TInk::Other: break;
        }
        const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        if (r + g + b < 200) ++ink.Dark;
        if (p != background) ink.Right = std::max(ink.Right, x);
      }
    }
    return ink;
  }
  // The screen once it shows what is wanted (the X server draws the window's frames in its own
  // time); the last screen read when it never does within the limit.
  test::TScreenImage ShownWhen(const std::function<bool(const test::TScreenImage&)>& wanted) {
    test::TScreenImage image;
    test::WaitUntil(
        [&] {
          Settle();
          image = Display.Grab();
          return wanted(image);
        },
        kStepLimit);
    return image;
  }
  // The X screen column of a character's left edge on a line.
  int ColumnX(int line, int column) {
    TSynEdit* editor = Text->Editor();
    return OnScreen(editor->ClientPanel()->ClientToScreen(
                        editor->RowColumnToPixels({column, line})))
        .X;
  }

  test::TTestDisplay Display;
  std::optional<test::TScopedEnv> DisplayEnv, WaylandEnv;
  plat::TSdlBackend* Sdl = nullptr;
  std::string DisplayWhy;
  bool Started = false;
  bool LoginWasRegistered = false;  // before the fixture composed the engine
  int WindowX = 0, WindowY = 0;
  std::unique_ptr<TContext> Context;
  TScriptTextPanel* Text = nullptr;  // the host's child
  std::vector<std::string> Errors;
  std::function<void()> Answer;
  std::chrono::steady_clock::time_point AnswerDeadline = std::chrono::steady_clock::now();
  bool Stalled = false;
};

TEST_F(ScriptPanelWindowTest, ColouredScriptErrorLinePathAndFunctionCall) {
  // A coloured script: each line in the ink of its kind.
  Text->SetText(
      "(* Итог заказа *)\r\n"
      "while do then else\r\n"
      "\"много\"\r\n"
      "%{Заказ.Сумма}\r\n"
      "5 5");
  test::TScreenImage image = ShownWhen([&](const test::TScreenImage& shown) {
    return ReadLine(shown, 1).Comment > 20 && ReadLine(shown, 4).Path > 20;
  });
  {
    const TLineInk comment = ReadLine(image, 1), keywords = ReadLine(image, 2),
                   string = ReadLine(image, 3), path = ReadLine(image, 4),
                   plain = ReadLine(image, 5);
    EXPECT_GT(comment.Comment, 20);
    EXPECT_EQ(0, comment.Keyword + comment.Red + comment.Path);
    EXPECT_GT(keywords.Keyword, 20);
    EXPECT_EQ(0, keywords.Comment + keywords.Red + keywords.Path);
    EXPECT_GT(string.Red, 20);
    EXPECT_EQ(0, string.Comment + string.Keyword + string.Path);
    EXPECT_GT(path.Path, 20);
    EXPECT_EQ(0, path.Comment + path.Keyword + path.Red);
    EXPECT_GT(plain.Dark, 5);
    EXPECT_EQ(0, plain.Comment + plain.Keyword + plain.Red + plain.Path);
    if (HasFailure()) test::SaveScreenPng(image, "/tmp/korvalenta-script-panel-colours.png");
  }

  // F9 over a wrong script: the line of the parse error turns red, the others keep their inks;
  // the error goes on to the program's error display.
  Text->SetText("(* a number *)\r\n5 5\r\n");
  Text->Editor()->SetFocus();
  Text->Editor()->SetCaretXY({1, 1});
  image = ShownWhen([&](const test::TScreenImage& shown) {
    return ReadLine(shown, 1).Comment > 20 && ReadLine(shown, 2).Dark > 5;
  });
  EXPECT_EQ(0, ReadLine(image, 2).Red) << "plain digits before the check";
  Display.Press("F9");
  ASSERT_TRUE(RunUntil([&] { return Text->ErrorLine() != 0; })) << "F9 marked no line";
  EXPECT_EQ(2, Text->ErrorLine());
  image = ShownWhen(
      [&](const test::TScreenImage& shown) { return ReadLine(shown, 2).Red > 5; });
  EXPECT_GT(ReadLine(image, 2).Red, 5) << "the error line in red";
  EXPECT_GT(ReadLine(image, 1).Comment, 20);
  ASSERT_EQ(1u, Errors.size()) << "the parse error reaches the error display";

  // Ctrl+Alt+A: the dialog's row of the order's total clicked and Enter; the path with its
  // caption in front goes in at the caret.
  Text->SetText("$a := ");
  Text->Editor()->SetFocus();
  Text->Editor()->SetCaretXY({7, 1});
  Run();
  const TOMAttrAddr total(Model.Order, Model.OrderTotal, 0);
  bool clicked = false;
  AnswerWith([&] {
    auto* dialog = test::ModalFormOf<TSelectAttrPathDialog>();
    if (!dialog || clicked) return;
    TOMAttrAddr address(total);
    TKRCustomTreeItem* item = FindEntityTreeItem(*dialog->Tree(), &address);
    if (!item) return;
    clicked = true;
    ClickRow(dialog->Tree(), item);
    Display.Press("Return");
  });
  Display.PressWithBoth("Control_L", "Alt_L", "a");
  const std::string path =
      "(*" + AttrPathCaption(&total) + "*)%{" + AttrAddrAtomPathText(total) + "}";
  ASSERT_TRUE(RunUntil([&] { return Text->GetText() != "$a := "; }))
      << "Ctrl+Alt+A inserted nothing";
  Answer = nullptr;
  EXPECT_FALSE(Stalled) << "the path dialog was left open";
  EXPECT_TEXT_EQ("$a := " + path, Text->GetText());
  image = ShownWhen(
      [&](const test::TScreenImage& shown) { return ReadLine(shown, 1).Path > 20; });
  {
    const TLineInk line = ReadLine(image, 1);
    EXPECT_GT(line.Comment, 10) << "the caption's comment";
    EXPECT_GT(line.Path, 20) << "the path";
    EXPECT_GT(line.Right, ColumnX(1, static_cast<int>(path.size()))) << "the whole line shown";
  }

  // F1 on a word: the help window opens on its function; the row clicked and Enter insert the
  // call at the caret.
  Text->SetText("$a := LEFTP");
  Text->Editor()->SetFocus();
  Text->Editor()->SetCaretXY({12, 1});
  image = ShownWhen([&](const test::TScreenImage& shown) {
    return ReadLine(shown, 1).Right >= ColumnX(1, 11) && ReadLine(shown, 1).Path == 0;
  });
  const int shortRight = ReadLine(image, 1).Right;
  Display.Press("F1");
  ASSERT_TRUE(RunUntil([&] { return Text->HelpPanel() && Text->HelpPanel()->Visible(); }))
      << "F1 opened no help";
  TFuncHelpPanel* help = Text->HelpPanel();
  auto* row = dynamic_cast<TKRTreeItem*>(help->Tree()->FirstSelected());
  ASSERT_NE(nullptr, row) << "the word at the caret found its function";
  EXPECT_TEXT_EQ("LEFTPART", row->Text());
  Settle();
  ClickRow(help->Tree(), row);
  Display.Press("Return");
  const std::string call = help->GetCallText();
  ASSERT_FALSE(call.empty());
  ASSERT_TRUE(RunUntil([&] { return Text->GetText() != "$a := LEFTP"; }))
      << "Enter in the help inserted nothing";
  EXPECT_TEXT_EQ("$a := LEFTP" + call, Text->GetText());
  // The help window closed, so that nothing covers the line.
  delete help->Owner();
  ASSERT_EQ(nullptr, Text->HelpPanel());
  const int longRight =
      shortRight + (static_cast<int>(call.size()) - 1) * Text->Editor()->CharWidth();
  image = ShownWhen(
      [&](const test::TScreenImage& shown) { return ReadLine(shown, 1).Right > longRight; });
  EXPECT_GT(ReadLine(image, 1).Right, longRight)
      << "the call shown on the line";
  if (HasFailure()) test::SaveScreenPng(image, "/tmp/korvalenta-script-panel-window.png");
}

}  // namespace
}  // namespace kr
