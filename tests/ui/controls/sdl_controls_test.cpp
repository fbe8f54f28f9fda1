// The controls in a real SDL2 window (Xvfb in CI): a panel holding a label, a button and an edit,
// with a caption editor open over the label and a popup menu open over the panel. The window
// shows exactly the picture the window layer composed, and that picture holds each control's
// looks. Skipped without a display.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/gui/application.h"
#include "platform/gui/menus.h"
#include "platform/gui/screen.h"
#include "platform/gui/sdl_backend.h"
#include "platform/gui/test_font.h"
#include "support/menu_script.h"
#include "support/sdl_window.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/button.h"
#include "ui/controls/edit.h"
#include "ui/controls/image_panel.h"
#include "ui/controls/panel.h"
#include "ui/skins/skin_tools.h"

namespace kr::test {
namespace {

using plat::TColor;
using plat::TSize;

constexpr int kWidth = 240;
constexpr int kHeight = 160;
constexpr TColor kFace = 0xD0D0D0;

class SdlControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    // The fixed-metric face: the system's font machinery keeps caches that the leak checker of
    // the sanitizer build would report.
    plat::UseTestFont(true);
    Sdl = StartSdlWindow("Элементы", TSize{kWidth, kHeight}, why);
    if (!Sdl) GTEST_SKIP() << plat::AnsiToUtf8(why);
    SkinManager().SelectSkin("Стандартный");
    Root = std::make_unique<TKRCustomPanel>();
    Root->SetColor(kFace);
    Root->SetBounds(0, 0, kWidth, kHeight);
    Root->ShowOnScreen();

    Label = new TKRLabel(Root.get());
    Label->SetParent(Root.get());
    Label->SetColor(kFace);
    Label->Text().SetText("Имя");
    Label->SetBounds(10, 10, 80, 24);

    Button = new TKRButton(Root.get());
    Button->SetParent(Root.get());
    Button->Text().SetText("OK");
    Button->SetBounds(10, 110, 80, 28);

    Edit = new TKREdit(Root.get());
    Edit->SetParent(Root.get());
    Edit->Text().SetText("abc");
    Edit->SetBounds(120, 10, 100, 24);
    plat::Application().ProcessMessages();

    Menu = std::make_unique<TKRPopupMenu>();
    TKRMenuItem::CreateUnder(Menu.get(), [](TObject*) {}, "Открыть");
    TKRMenuItem::CreateSeparator(Menu.get());
    TKRMenuItem::CreateUnder(Menu.get(), [](TObject*) {}, "Закрыть");
  }
  void TearDown() override {
    Menu.reset();
    Root.reset();
    StopSdlWindow();
    plat::UseTestFont(false);
  }

  // What the real window shows, as rows of colours.
  std::vector<TColor> Shown() { return Sdl->ReadShownPixels({0, 0, kWidth, kHeight}); }

  plat::TSdlBackend* Sdl = nullptr;
  std::unique_ptr<TKRCustomPanel> Root;
  TKRLabel* Label = nullptr;
  TKRButton* Button = nullptr;
  TKREdit* Edit = nullptr;
  std::unique_ptr<TKRPopupMenu> Menu;
};

TEST_F(SdlControlsTest, WindowShowsTheControlsWithACaptionEditorAndAnOpenMenu) {
  Edit->SetFocus();
  plat::Application().ProcessMessages();
  TKRCaptionEditor* editor = TKRCustomImagePanel::StartCaptionEditor(Label, nullptr);
  plat::Application().ProcessMessages();
  ASSERT_EQ(CaptionEditor(), editor);
  ASSERT_TRUE(editor->Text().IsEditing());

  std::vector<TColor> shown;
  std::vector<TColor> composed;
  plat::TRect menuRect;
  TMenuScript script;
  script.Steps.push_back([&] {
    // Read while the menu's own loop runs: it is on the screen now.
    shown = Shown();
    composed = ComposedPixels(kWidth, kHeight);
    const auto windows = plat::OpenMenuWindows();
    if (!windows.empty()) menuRect = windows.front()->BoundsRect();
    plat::TPopupMenu::Tracking()->CloseMenu();
  });
  script.Install();
  Menu->Popup(110, 50);
  plat::Application().ProcessMessages();
  EXPECT_FALSE(script.Stalled);

  ASSERT_EQ(shown.size(), static_cast<std::size_t>(kWidth * kHeight));
  // The window shows what the layer composed, pixel for pixel.
  ExpectSamePixels(shown, composed, kWidth);

  auto at = [&](int x, int y) { return shown[static_cast<std::size_t>(y * kWidth + x)]; };
  auto countIn = [&](const plat::TRect& r, auto pred) {
    int n = 0;
    for (int y = r.Top; y < r.Bottom; ++y) {
      for (int x = r.Left; x < r.Right; ++x) n += pred(at(x, y)) ? 1 : 0;
    }
    return n;
  };
  auto dark = [](TColor c) {
    return plat::GetRValue(c) < 0x60 && plat::GetGValue(c) < 0x60 && plat::GetBValue(c) < 0x60;
  };
  // The panel's face around the controls.
  EXPECT_EQ(at(100, 100), kFace);
  // The edit: white inside its sunken frame, with dark letters of "abc".
  EXPECT_EQ(at(215, 14), 0xFFFFFF);
  EXPECT_GT(countIn({122, 12, 160, 32}, dark), 5);
  // The caption editor floats over the label: the label's face turned white, with the text all
  // selected - light letters on the selection's blue (the caret blinks, so it is not looked for).
  EXPECT_EQ(at(85, 28), 0xFFFFFF);
  auto selection = [](TColor c) { return plat::GetBValue(c) > plat::GetRValue(c) + 0x30; };
  plat::TRect selected{kWidth, kHeight, 0, 0};
  for (int y = 12; y < 32; ++y) {
    for (int x = 12; x < 88; ++x) {
      if (!selection(at(x, y))) continue;
      selected = {std::min(selected.Left, x), std::min(selected.Top, y),
                  std::max(selected.Right, x + 1), std::max(selected.Bottom, y + 1)};
    }
  }
  EXPECT_GT(countIn({12, 12, 88, 32}, selection), 20);
  EXPECT_GT(countIn(selected, [](TColor c) { return c == 0xFFFFFF; }), 5);
  // The button: the skin's gradient, lighter at the top, with its caption.
  EXPECT_GT(plat::GetRValue(at(15, 113)), plat::GetRValue(at(15, 135)));
  EXPECT_GT(countIn({30, 112, 70, 136}, dark), 5);
  // The menu at the point it was opened: its icon column and its white text area with captions
  // and the separator line.
  ASSERT_EQ(menuRect.Left, 110);
  ASSERT_EQ(menuRect.Top, 50);
  EXPECT_EQ(at(menuRect.Left + 10, menuRect.Top + 5), 0xE0E0E0);
  EXPECT_EQ(at(menuRect.Right - 4, menuRect.Top + 5), 0xFFFFFF);
  EXPECT_GT(countIn({menuRect.Left + 30, menuRect.Top, menuRect.Right, menuRect.Bottom}, dark), 10);
  EXPECT_GT(countIn({menuRect.Left + 32, menuRect.Top, menuRect.Right, menuRect.Bottom},
                    [](TColor c) { return c == 0xC0C0C0; }),
            10);

  // The menu has gone from the screen again; the editor still edits.
  EXPECT_TRUE(plat::OpenMenuWindows().empty());
  EXPECT_EQ(CaptionEditor(), editor);
  editor->Close();
  plat::Application().ProcessMessages();
  EXPECT_EQ(CaptionEditor(), nullptr);
}

}  // namespace
}  // namespace kr::test
