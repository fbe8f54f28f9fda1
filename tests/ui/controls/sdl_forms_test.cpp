// Forms in a real SDL2 window (Xvfb in CI): the painted desktop with two captioned forms, one of
// them running modally, and a scroll box. The window shows exactly the picture the window layer
// composed, and a click pushed into SDL's own event queue on the modal form's OK button ends the
// modal run with 1. Skipped without a display.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/gui/application.h"
#include "platform/gui/screen.h"
#include "platform/gui/sdl_backend.h"
#include "platform/gui/test_font.h"
#include "platform/gui/timers.h"
#include "support/sdl_window.h"
#include "ui/controls/button.h"
#include "ui/controls/captioned_form.h"
#include "ui/controls/desktop.h"
#include "ui/controls/desktop_painter.h"
#include "ui/controls/scroll.h"
#include "ui/skins/skin_tools.h"

namespace kr::test {
namespace {

using plat::TColor;
using plat::TPoint;
using plat::TSize;

constexpr int kFormsWidth = 480;
constexpr int kFormsHeight = 360;

class SdlFormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    // The fixed-metric face: the system's font machinery keeps caches that the leak checker of
    // the sanitizer build would report.
    plat::UseTestFont(true);
    Sdl = StartSdlWindow("Формы", TSize{kFormsWidth, kFormsHeight}, why);
    if (!Sdl) GTEST_SKIP() << plat::AnsiToUtf8(why);
    SkinManager().SelectSkin("Стандартный");
    Painter = std::make_unique<TDesktopPainterImage>();
    Desktop = std::make_unique<TKRDesktopPanel>();
    Desktop->SetBounds(0, 0, kFormsWidth, kFormsHeight);
    Desktop->SetPainter(Painter.get());
    Desktop->SetLayoutVisible(true);
    Desktop->ShowOnScreen();

    Back = new TKRForm();
    Back->SetParent(Desktop.get());
    Back->SetBounds(20, 20, 220, 180);
    Back->GetCaption()->SetText("Справочник");
    Back->SetLayoutVisible(true);
    Box = new TKRScrollBox();
    Box->SetParent(Back->GetChildHost());
    Box->SetBounds(10, 10, 120, 100);
    Box->InnerPanel()->SetBounds(0, 0, 300, 300);

    Dialog = new TKRForm();
    Dialog->SetParent(Desktop.get());
    Dialog->SetBounds(200, 150, 240, 150);
    Dialog->GetCaption()->SetText("Заказ");
    Ok = new TKRButton();
    Ok->SetParent(Dialog->GetChildHost());
    Ok->Text().SetText("OK");
    Ok->SetBounds(80, 60, 80, 28);
    Ok->ModalResult = 1;
    plat::Application().ProcessMessages();
  }
  void TearDown() override {
    Desktop.reset();
    Painter.reset();
    StopSdlWindow();
    plat::UseTestFont(false);
  }

  plat::TSdlBackend* Sdl = nullptr;
  std::unique_ptr<TDesktopPainterImage> Painter;
  std::unique_ptr<TKRDesktopPanel> Desktop;
  TKRForm* Back = nullptr;
  TKRScrollBox* Box = nullptr;
  TKRForm* Dialog = nullptr;
  TKRButton* Ok = nullptr;
};

TEST_F(SdlFormsTest, DesktopWithAModalFormAndAScrollBoxEndsTheRunByAClick) {
  std::vector<TColor> shown;
  std::vector<TColor> composed;
  bool backBlocked = false;
  int steps = 0;
  plat::Application().OnIdle = [&] {
    ++steps;
    if (steps == 1) {
      // The modal run is on: read the window, then click OK.
      shown = Sdl->ReadShownPixels({0, 0, kFormsWidth, kFormsHeight});
      composed = ComposedPixels(kFormsWidth, kFormsHeight);
      backBlocked = Back->IsBlocked();
      PushSdlClick(Ok->ClientToScreen({Ok->Width() / 2, Ok->Height() / 2}));
    }
  };
  // Never wait for ever: a click that has not arrived within five seconds ends the run with a
  // result of its own (the timer also wakes a loop that waits for input).
  plat::TTimer guard;
  int ticks = 0;
  guard.SetInterval(100);
  guard.OnTimer = [&](TObject*) {
    if (++ticks >= 50 && Dialog->IsModal()) Dialog->SetModalResult(-99);
  };
  const int result = Dialog->ShowModal();
  plat::Application().OnIdle = nullptr;
  guard.SetEnabled(false);
  EXPECT_EQ(result, 1);
  EXPECT_FALSE(Dialog->Visible());
  EXPECT_TRUE(backBlocked);
  EXPECT_FALSE(Back->IsBlocked());

  ASSERT_EQ(shown.size(), static_cast<std::size_t>(kFormsWidth * kFormsHeight));
  // The window shows what the layer composed, pixel for pixel.
  ExpectSamePixels(shown, composed, kFormsWidth);

  auto at = [&](TPoint p) { return shown[static_cast<std::size_t>(p.Y * kFormsWidth + p.X)]; };
  // The desktop's gradient, darker at the top than at the bottom, where no form lies.
  EXPECT_NE(at({470, 5}), at({470, 355}));
  // The scroll box shows both bars: the vertical bar's strip differs from the box's inner face.
  const TPoint boxOrigin = Box->ClientToScreen({0, 0});
  EXPECT_TRUE(Box->VertScrollBar()->Visible());
  EXPECT_TRUE(Box->HorzScrollBar()->Visible());
  const TPoint vbar = Box->VertScrollBar()->ClientToScreen({Box->VertScrollBar()->Width() / 2, 2});
  EXPECT_NE(at(vbar), at({boxOrigin.X + 20, boxOrigin.Y + 20}));
  // Both caption bars are drawn, the modal form's as the active one: their colours differ.
  const TPoint backBar = Back->Header()->ClientToScreen({Back->Header()->Width() - 80, 4});
  const TPoint dialogBar = Dialog->Header()->ClientToScreen({Dialog->Header()->Width() - 80, 4});
  EXPECT_NE(at(backBar), at(dialogBar));
  // The OK button lies on the modal form, over the back form's corner.
  const TPoint okFace = Ok->ClientToScreen({4, Ok->Height() - 5});
  EXPECT_NE(at(okFace), at(dialogBar));
}

}  // namespace
}  // namespace kr::test
