// Scrolling a window's pixels: the moved picture must equal a full repaint of the scrolled
// content, only the uncovered part is repainted, pixels not yet painted or belonging to child
// windows and windows above are never copied, and the wheel's lines-per-notch setting.
#include <gtest/gtest.h>

#include <cairo.h>

#include <functional>
#include <utility>
#include <vector>

#include "gui_fixture.h"
#include "platform/gui/scroll_window.h"

namespace kr::plat::test {
namespace {

constexpr TColor kBands[] = {0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFF00FF};

// Content of 10-pixel bands, horizontal or vertical, shifted by the offsets: what a scrolling
// control shows. Records the update region's box of every paint.
class TBands : public TWinControl {
 public:
  std::int32_t OffsetX = 0;
  std::int32_t OffsetY = 0;
  std::vector<TRect> Paints;

  // The colour the content has at a client point.
  TColor ColorAt(std::int32_t x, std::int32_t y) const {
    // Floor division: offsets may be negative.
    const auto tenth = [](std::int32_t v) { return v >= 0 ? v / 10 : (v - 9) / 10; };
    const std::int32_t band = tenth(x + OffsetX) + tenth(y + OffsetY);
    return kBands[((band % 5) + 5) % 5];
  }
  void PaintWindow(const TPaintContext& context) override {
    Paints.push_back(context.Update.Box());
    cairo_t* cr = cairo_create(context.Surface);
    for (const TRect& r : context.Update.Rects()) {
      cairo_rectangle(cr, context.Origin.X + r.Left, context.Origin.Y + r.Top, r.Width(),
                      r.Height());
    }
    cairo_clip(cr);
    for (std::int32_t y = 0; y < Height(); ++y) {
      for (std::int32_t x = 0; x < Width(); ++x) {
        const TColor c = ColorAt(x, y);
        cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
        cairo_rectangle(cr, context.Origin.X + x, context.Origin.Y + y, 1, 1);
        cairo_fill(cr);
      }
    }
    cairo_destroy(cr);
  }
};

class ScrollWindowTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // The host paints nothing: what the bands show is theirs alone.
    Top = std::make_unique<TWinControl>();
    Top->SetBounds(0, 0, 200, 150);
    Top->ShowOnScreen();
    Bands = new TBands();
    Bands->SetParent(Top.get());
    Bands->SetBounds(20, 30, 100, 60);
    App().Screen().PaintAndCompose();
    Bands->Paints.clear();
  }
  void TearDown() override {
    Top.reset();
    GuiTest::TearDown();
  }

  // Every pixel of the control on the screen shows its content now.
  void ExpectShowsContent() {
    int wrong = 0;
    for (std::int32_t y = 0; y < Bands->Height(); ++y) {
      for (std::int32_t x = 0; x < Bands->Width(); ++x) {
        if (App().Screen().Pixel(Bands->Left() + x, Bands->Top() + y) != Bands->ColorAt(x, y)) {
          if (++wrong <= 3) ADD_FAILURE() << "stale pixel at " << x << ", " << y;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }

  std::unique_ptr<TWinControl> Top;
  TBands* Bands = nullptr;
};

struct ScrollCase {
  const char* Name;
  std::int32_t Dx, Dy;
  bool HasScroll;
  TRect Scroll;  // also the clip rectangle when given
  TRect UpdateBox;
  int Kind;
};

TEST_F(ScrollWindowTest, MovedPixelsMatchAFullRepaintAndOnlyTheUncoveredPartIsPainted) {
  const ScrollCase cases[] = {
      {"up", 0, -10, false, {}, {0, 50, 100, 60}, SIMPLEREGION},
      {"down", 0, 7, false, {}, {0, 0, 100, 7}, SIMPLEREGION},
      {"left inside a rectangle", -10, 0, true, {0, 0, 50, 60}, {40, 0, 50, 60}, SIMPLEREGION},
      {"diagonal", 5, -5, false, {}, {0, 0, 100, 60}, COMPLEXREGION},
      {"farther than the window", 0, -100, false, {}, {0, 0, 100, 60}, SIMPLEREGION},
      {"not at all", 0, 0, false, {}, {}, NULLREGION},
  };
  for (const ScrollCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Bands->OffsetX -= c.Dx;
    Bands->OffsetY -= c.Dy;
    TRegion update;
    TRect box;
    const int kind = ScrollWindowEx(Bands->Handle(), c.Dx, c.Dy, c.HasScroll ? &c.Scroll : nullptr,
                                    c.HasScroll ? &c.Scroll : nullptr, &update, &box,
                                    SW_INVALIDATE);
    EXPECT_EQ(kind, c.Kind);
    EXPECT_EQ(box, c.UpdateBox);
    App().Screen().PaintAndCompose();
    if (c.Kind == NULLREGION) {
      EXPECT_TRUE(Bands->Paints.empty());
    } else {
      ASSERT_EQ(Bands->Paints.size(), 1u);
      EXPECT_EQ(Bands->Paints[0], c.UpdateBox);
    }
    if (c.HasScroll) {
      // Only the scroll rectangle moved: the content model moved everywhere, so compare there.
      for (std::int32_t x : {0, 20, 49}) {
        EXPECT_EQ(App().Screen().Pixel(Bands->Left() + x, Bands->Top() + 15),
                  Bands->ColorAt(x, 15));
      }
      // Put the rest right for the next case.
      Bands->Invalidate();
      App().Screen().PaintAndCompose();
    }
    ExpectShowsContent();
    Bands->Paints.clear();
  }
}

TEST_F(ScrollWindowTest, AreaWaitingForItsRepaintIsNotCopiedButMarked) {
  // The band 20..30 changes and waits for its repaint; the scroll must not spread the old picture.
  Bands->InvalidateRect({0, 20, 100, 30});
  Bands->OffsetY += 10;
  TRegion update;
  ScrollWindowEx(Bands->Handle(), 0, -10, nullptr, nullptr, &update, nullptr, SW_INVALIDATE);
  EXPECT_TRUE(update.Contains({50, 15}));   // where the waiting band went
  EXPECT_TRUE(update.Contains({50, 55}));   // the uncovered strip
  EXPECT_FALSE(update.Contains({50, 35}));  // moved, up to date
  App().Screen().PaintAndCompose();

  ExpectShowsContent();
}

TEST_F(ScrollWindowTest, ChildWindowsKeepTheirPixelsOrMoveAsWindows) {
  auto* child = new TProbe();
  child->SetParent(Bands);
  child->SetBounds(10, 10, 20, 20);
  child->SetColor(clBlack);
  App().Screen().PaintAndCompose();

  // Without SW_SCROLLCHILDREN the child stays, and its picture is not dragged along.
  Bands->OffsetY += 10;
  ScrollWindowEx(Bands->Handle(), 0, -10, nullptr, nullptr, nullptr, nullptr, SW_INVALIDATE);
  App().Screen().PaintAndCompose();
  EXPECT_EQ(child->Top(), 10);
  EXPECT_EQ(App().Screen().Pixel(Bands->Left() + 15, Bands->Top() + 5), Bands->ColorAt(15, 5));
  EXPECT_EQ(App().Screen().Pixel(Bands->Left() + 15, Bands->Top() + 15), clBlack);

  // ScrollWindow without a rectangle moves the children with the pixels.
  Bands->OffsetY += 10;
  EXPECT_TRUE(ScrollWindow(Bands->Handle(), 0, -10, nullptr, nullptr));
  App().Screen().PaintAndCompose();
  EXPECT_EQ(child->Top(), 0);
  EXPECT_EQ(App().Screen().Pixel(Bands->Left() + 15, Bands->Top() + 5), clBlack);
  EXPECT_EQ(App().Screen().Pixel(Bands->Left() + 15, Bands->Top() + 25), Bands->ColorAt(15, 25));
}

// A child that frees another child when it is moved: the children are moved from a list made
// before, and the freed one is passed over.
class TMoveHandlerChild : public TProbe {
 public:
  std::function<void()> OnMoved;
  void WndProc(TMessage& message) override {
    TProbe::WndProc(message);
    if (message.Msg == WM_WINDOWPOSCHANGED && OnMoved) std::exchange(OnMoved, nullptr)();
  }
};

TEST_F(ScrollWindowTest, AChildMayFreeAnotherWhenItIsMoved) {
  auto* first = new TMoveHandlerChild();
  first->SetParent(Bands);
  first->SetBounds(10, 10, 20, 20);
  auto* second = new TProbe();
  second->SetParent(Bands);
  second->SetBounds(40, 10, 20, 20);
  auto* third = new TProbe();
  third->SetParent(Bands);
  third->SetBounds(70, 10, 20, 20);
  first->OnMoved = [&] { delete second; };
  EXPECT_TRUE(ScrollWindow(Bands->Handle(), 0, -10, nullptr, nullptr));
  EXPECT_EQ(0, first->Top());
  EXPECT_EQ(0, third->Top());
  EXPECT_EQ(2, Bands->ControlCount());
}

TEST_F(ScrollWindowTest, WindowAboveKeepsItsPixels) {
  auto* above = new TProbe();
  above->SetParent(Top.get());
  above->SetBounds(40, 50, 30, 20);  // over the bands' client area at (20, 20)
  above->SetColor(clBlack);
  App().Screen().PaintAndCompose();
  Bands->OffsetY += 10;
  ScrollWindowEx(Bands->Handle(), 0, -10, nullptr, nullptr, nullptr, nullptr, SW_INVALIDATE);
  App().Screen().PaintAndCompose();
  EXPECT_EQ(App().Screen().Pixel(50, 55), clBlack);
  // Where the covered pixels would have gone, the bands are painted anew.
  EXPECT_EQ(App().Screen().Pixel(Bands->Left() + 30, Bands->Top() + 12), Bands->ColorAt(30, 12));
  EXPECT_EQ(App().Screen().Pixel(Bands->Left() + 30, Bands->Top() + 45), Bands->ColorAt(30, 45));
}

TEST_F(ScrollWindowTest, WindowThatCannotScrollAnswersError) {
  EXPECT_EQ(ScrollWindowEx(0, 0, 5, nullptr, nullptr, nullptr, nullptr, SW_INVALIDATE), ERROR);
  const HWND handle = Bands->Handle();
  Bands->Hide();
  EXPECT_FALSE(ScrollWindow(handle, 0, 5, nullptr, nullptr));
  delete Bands;
  EXPECT_EQ(ScrollWindowEx(handle, 0, 5, nullptr, nullptr, nullptr, nullptr, SW_INVALIDATE), ERROR);
}

TEST(WheelScrollLines, ThreeLinesPerNotchUnlessSet) {
  EXPECT_EQ(WheelScrollLines(), 3u);
  SetWheelScrollLines(5);
  EXPECT_EQ(WheelScrollLines(), 5u);
  SetWheelScrollLines(kDefaultWheelScrollLines);
}

}  // namespace
}  // namespace kr::plat::test
