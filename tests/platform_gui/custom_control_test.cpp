// Custom controls painting through their canvas: a control tree with text and a hint window
// against a golden picture, the canvas bound only while painting and clipped to the update
// region, and a paint that raises.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "gui_fixture.h"
#include "platform/exception.h"
#include "platform/gui/custom_control.h"
#include "platform/gui/test_font.h"
#include "support/text_print.h"

namespace kr::plat::test {
namespace {

// A box that fills itself with its colour, frames itself and writes its text at (3, 2).
class TBox : public TCustomControl {
 public:
  explicit TBox(TWinControl* parent = nullptr, TColor color = clSilver) {
    SetColor(color);
    if (parent) SetParent(parent);
  }
  int Paints = 0;
  TColor Fill = clNone;  // painted instead of Color when set
  std::function<void()> OnPaint;

 protected:
  void Paint() override {
    ++Paints;
    if (OnPaint) OnPaint();
    Canvas().Brush = TBrush{Fill == clNone ? Color() : Fill, bsSolid};
    Canvas().Pen = TPen{clBlack};
    Canvas().Rectangle(ClientRect());
    Canvas().Font = Font();
    Canvas().Brush.Style = bsClear;
    Canvas().TextOut(3, 2, Text());
  }
};

class CustomControlTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    UseTestFont(true);
  }
  void TearDown() override {
    GuiTest::TearDown();
    UseTestFont(false);
  }
};

TEST_F(CustomControlTest, ControlTreeAndHintMatchGolden) {
  TBox form;
  form.SetBounds(10, 10, 150, 100);
  form.SetText("Форма");
  form.ShowOnScreen();
  auto* bar = new TBox(&form, clWhite);
  bar->SetHeight(16);
  bar->SetAlign(TAlign::alTop);
  bar->SetText("Заголовок");
  auto* panel = new TBox(&form, RGB(200, 220, 255));
  panel->SetBounds(10, 30, 90, 50);
  panel->SetText("Панель");
  panel->Font().SetColor(clBlue);
  panel->SetHint("Подсказка");
  panel->SetShowHint(true);
  auto* inner = new TBox(panel, RGB(255, 255, 0));
  inner->SetBounds(60, 20, 50, 40);  // reaches past its parent: clipped there
  inner->SetText("X");
  App().ProcessMessages();

  Backend->MouseMove({40, 60});
  App().ProcessMessages();
  Clock->Advance(App().HintPause);
  App().ProcessMessages();
  ASSERT_TEXT_EQ(App().CurrentHint(), "Подсказка");
  // The hint is measured with the test face: 9 cells of 5 × 11 pixels, frame and padding.
  EXPECT_EQ(MeasureHintWindow("Подсказка"), (TSize{9 * 5 + 8, 11 + 6}));
  ExpectScreenEquals(App().Screen(), "custom_controls.png");
}

TEST_F(CustomControlTest, CanvasIsBoundOnlyWhilePainting) {
  TBox form;
  form.SetBounds(0, 0, 60, 40);
  bool boundInPaint = false;
  TPoint originInPaint{-1, -1};
  form.OnPaint = [&] {
    boundInPaint = form.Canvas().HandleAllocated();
    originInPaint = form.Canvas().Origin();
  };
  auto* child = new TBox(&form, clWhite);
  child->SetBounds(20, 10, 30, 20);
  TPoint childOrigin{-1, -1};
  child->OnPaint = [&] { childOrigin = child->Canvas().Origin(); };
  form.Canvas().Pen.Color = clRed;
  form.ShowOnScreen();
  App().ProcessMessages();

  EXPECT_TRUE(boundInPaint);
  EXPECT_EQ(originInPaint, (TPoint{0, 0}));
  EXPECT_EQ(childOrigin, (TPoint{20, 10}));  // the child's client on its window's store
  EXPECT_FALSE(form.Canvas().HandleAllocated());
  // Unbound it still measures text, refuses to draw and keeps what Paint chose.
  EXPECT_EQ(form.Canvas().TextWidth("abc"), 3 * 5);
  EXPECT_THROW_MSG(form.Canvas().Rectangle(0, 0, 2, 2), Exception,
                   "Canvas does not allow drawing");
  EXPECT_EQ(form.Canvas().Pen.Color, clBlack);
}

// A paint draws only inside the update region, so parts of the window that are not repainted
// (here the child between two invalidated corners) keep their pixels.
TEST_F(CustomControlTest, PaintIsClippedToTheUpdateRegion) {
  TBox form;
  form.SetBounds(0, 0, 100, 80);
  auto* child = new TBox(&form, clWhite);
  child->SetBounds(30, 20, 40, 40);
  form.ShowOnScreen();
  App().ProcessMessages();
  ASSERT_EQ(App().Screen().Pixel(50, 40), clWhite);
  const int childPaints = child->Paints;

  form.Fill = clRed;  // the next paint fills with red; nothing is invalidated by this
  form.InvalidateRect({0, 0, 10, 10});
  form.InvalidateRect({90, 70, 100, 80});
  App().ProcessMessages();

  EXPECT_EQ(child->Paints, childPaints);  // the child was not in the update region
  EXPECT_EQ(App().Screen().Pixel(50, 40), clWhite);
  EXPECT_EQ(App().Screen().Pixel(5, 5), clRed);
  EXPECT_EQ(App().Screen().Pixel(95, 75), clRed);
  EXPECT_EQ(App().Screen().Pixel(50, 5), ColorToRGB(clSilver));
}

TEST_F(CustomControlTest, PaintThatRaisesLeavesTheCanvasUnbound) {
  TBox form;
  form.SetBounds(0, 0, 50, 30);
  form.OnPaint = [] { throw Exception("paint failed"); };
  std::string error;
  App().OnException = [&](const std::exception& e) { error = e.what(); };
  form.ShowOnScreen();
  App().ProcessMessages();
  EXPECT_TEXT_EQ(error, "paint failed");
  EXPECT_FALSE(form.Canvas().HandleAllocated());

  form.OnPaint = nullptr;
  form.Invalidate();
  App().ProcessMessages();
  EXPECT_EQ(App().Screen().Pixel(10, 10), ColorToRGB(clSilver));
}

}  // namespace
}  // namespace kr::plat::test
