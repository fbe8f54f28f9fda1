// The composed screen: a window tree against a golden picture, the topmost layer, XOR outlines,
// window regions, and the control tree's alignment, anchors and inherited looks.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <utility>
#include <vector>
#include <string>

#include "gui_fixture.h"

namespace kr::plat::test {
namespace {

class ScreenTest : public GuiTest {};

TEST_F(ScreenTest, WindowTreeMatchesGolden) {
  TProbe main;
  main.SetColor(clSilver);
  main.SetBounds(10, 10, 120, 90);
  main.ShowOnScreen();
  auto* top = new TProbe;
  top->SetParent(&main);
  top->SetColor(clBlue);
  top->SetHeight(20);
  top->SetAlign(TAlign::alTop);
  auto* client = new TProbe;
  client->SetParent(&main);
  client->SetColor(clWhite);
  client->SetAlign(TAlign::alClient);
  auto* inner = new TProbe;
  inner->SetParent(client);
  inner->SetColor(clRed);
  inner->SetBounds(100, 50, 40, 40);  // reaches past its parent: clipped there
  TProbe popup;
  popup.SetColor(clLime);
  popup.SetBounds(100, 60, 50, 30);
  popup.ShowOnScreen(true);
  main.BringToFront();  // still under the topmost popup
  App().ProcessMessages();
  EXPECT_EQ(top->BoundsRect(), (TRect{0, 0, 120, 20}));
  EXPECT_EQ(client->BoundsRect(), (TRect{0, 20, 120, 90}));
  EXPECT_EQ(App().Screen().WindowAt({110, 70}), &popup);
  ExpectScreenEquals(App().Screen(), "window_tree.png");
}

TEST_F(ScreenTest, RepaintsOnlyWhatWasInvalidated) {
  std::vector<std::string> log;
  TProbe main(&log, "main");
  main.SetBounds(0, 0, 100, 100);
  main.ShowOnScreen();
  auto* a = new TProbe(&log, "a");
  a->SetParent(&main);
  a->SetBounds(0, 0, 10, 10);
  auto* b = new TProbe(&log, "b");
  b->SetParent(&main);
  b->SetBounds(50, 50, 10, 10);
  App().ProcessMessages();
  EXPECT_EQ(log, (std::vector<std::string>{"main:paint", "a:paint", "b:paint"}));
  log.clear();
  b->SetColor(clRed);  // b's area only: the parent under it, then b; not a
  App().ProcessMessages();
  EXPECT_EQ(log, (std::vector<std::string>{"main:paint", "b:paint"}));
  EXPECT_EQ(App().Screen().Pixel(55, 55), clRed);
  log.clear();
  App().ProcessMessages();
  EXPECT_TRUE(log.empty());
}

// A child window that paints every pixel it covers (csOpaque) spares its parent painting there,
// also as the child of a child that does not; any other child has the parent painted under it,
// and a grandchild spares it only where its own parent lets it paint.
TEST_F(ScreenTest, ParentSkipsWhatAnOpaqueChildCovers) {
  struct Case {
    bool Opaque;
    TRect Child;
    bool ParentPainted;
    bool Grandchild = false;  // the opaque one is the child's child, reaching 50 pixels past it
  };
  const Case cases[] = {
      {true, {0, 0, 100, 100}, false},
      {true, {0, 0, 100, 50}, true},
      {false, {0, 0, 100, 100}, true},
      {true, {0, 0, 100, 100}, false, true},
      {true, {0, 0, 100, 50}, true, true},
  };
  for (const Case& k : cases) {
    std::vector<std::string> log;
    TProbe main(&log, "main");
    main.SetColor(clWhite);
    main.SetBounds(0, 0, 100, 100);
    auto* child = new TProbe(&log, "child");
    child->SetParent(&main);
    child->SetColor(clRed);
    child->SetBoundsRect(k.Child);
    TProbe* opaque = child;
    if (k.Grandchild) {
      opaque = new TProbe(&log, "grandchild");
      opaque->SetParent(child);
      opaque->SetColor(clRed);
      opaque->SetBounds(0, 0, k.Child.Width(), k.Child.Height() + 50);
    }
    if (k.Opaque) opaque->SetControlStyle(opaque->ControlStyle() | csOpaque);
    main.ShowOnScreen();
    App().ProcessMessages();
    log.clear();
    main.Invalidate();
    App().ProcessMessages();
    // A child under a grandchild that covers it paints nothing either.
    std::vector<std::string> painted;
    if (k.ParentPainted) painted.push_back("main:paint");
    painted.push_back(k.Grandchild ? "grandchild:paint" : "child:paint");
    EXPECT_EQ(log, painted) << k.Opaque << k.Grandchild;
    EXPECT_EQ(App().Screen().Pixel(10, 10), clRed);
    EXPECT_EQ(App().Screen().Pixel(10, 90), k.Child.Bottom == 100 ? clRed : clWhite);
  }
}

TEST_F(ScreenTest, XorOutlineDrawnTwiceIsGone) {
  TProbe main;
  main.SetColor(clWhite);
  main.SetBounds(0, 0, 100, 100);
  main.ShowOnScreen();
  App().ProcessMessages();
  const TRect r{10, 10, 30, 30};
  App().Screen().DrawFocusRectXor(r);
  EXPECT_EQ(App().Screen().Pixel(10, 10), clBlack);
  EXPECT_EQ(App().Screen().Pixel(11, 10), clWhite);  // dotted
  main.Invalidate();  // a repaint under the outline keeps it
  App().ProcessMessages();
  EXPECT_EQ(App().Screen().Pixel(10, 10), clBlack);
  App().Screen().DrawFocusRectXor(r);
  EXPECT_EQ(App().Screen().Pixel(10, 10), clWhite);
}

// A window alone at its place paints straight into the screen; whatever happens to it or
// around it, the screen shows what composing its own store would: outlines and the caret stay
// on top of repaints and come off cleanly, a window shown over it and hidden again uncovers it
// without a repaint, and a move leaves the desktop behind.
TEST_F(ScreenTest, WindowPaintedStraightIntoTheScreenShowsWhatComposingWould) {
  std::vector<std::string> log;
  TProbe main(&log, "main");
  main.SetColor(clWhite);
  main.SetBounds(0, 0, 100, 100);
  main.ShowOnScreen();
  App().ProcessMessages();
  main.Invalidate();  // the second frame paints into the screen
  App().ProcessMessages();
  TScreen& screen = App().Screen();
  const TColor desktop = screen.Pixel(150, 140);
  const TColor clYellow = RGB(255, 255, 0);
  const TColor blue = RGB(0, 0, 255);  // yellow inverted
  struct Step {
    const char* What;
    std::function<void()> Do;
    std::vector<std::pair<TPoint, TColor>> Pixels;
    std::optional<bool> MainPainted;  // whether the window had to paint again
  };
  TProbe popup(&log, "popup");
  popup.SetColor(clLime);
  popup.SetBounds(50, 50, 30, 30);
  const Step steps[] = {
      {"caret shown", [&] { screen.SetCaretRect({20, 20, 22, 30}, true); },
       {{{20, 25}, clBlack}, {{22, 25}, clWhite}}, false},
      {"repaint under the caret", [&] { main.SetColor(clYellow); },
       {{{20, 25}, blue}, {{22, 25}, clYellow}}, true},
      {"caret hidden", [&] { screen.SetCaretRect({20, 20, 22, 30}, false); },
       {{{20, 25}, clYellow}}, false},
      {"outline drawn", [&] { screen.DrawFocusRectXor({10, 10, 40, 40}); },
       {{{10, 10}, blue}, {{11, 10}, clYellow}, {{20, 20}, clYellow}}, false},
      {"repaint under the outline", [&] { main.Invalidate(); },
       {{{10, 10}, blue}, {{11, 10}, clYellow}}, true},
      {"popup over it", [&] { popup.ShowOnScreen(true); },
       {{{60, 60}, clLime}, {{10, 10}, blue}, {{45, 45}, clYellow}}, false},
      {"outline drawn again: gone", [&] { screen.DrawFocusRectXor({10, 10, 40, 40}); },
       {{{10, 10}, clYellow}, {{60, 60}, clLime}}, false},
      {"popup hidden", [&] { popup.SetVisible(false); },
       {{{60, 60}, clYellow}, {{10, 10}, clYellow}}, false},
      {"repaint after", [&] { main.SetColor(clRed); },
       {{{60, 60}, clRed}, {{10, 10}, clRed}}, true},
      {"moved", [&] { main.SetBounds(100, 40, 100, 100); },
       {{{50, 50}, desktop}, {{150, 100}, clRed}}, std::nullopt},
      {"painted at its new place", [&] { main.SetColor(clWhite); },
       {{{50, 50}, desktop}, {{150, 100}, clWhite}, {{199, 139}, clWhite}}, true},
      {"outline drawn on it", [&] { screen.DrawFocusRectXor({110, 50, 140, 80}); },
       {{{110, 50}, clBlack}, {{111, 50}, clWhite}}, false},
      {"resized smaller under the outline", [&] { main.SetBounds(100, 40, 60, 60); },
       {{{110, 50}, clBlack}, {{111, 50}, clWhite}, {{159, 99}, clWhite}, {{180, 120}, desktop},
        {{150, 120}, desktop}},
       true},
      {"resized larger", [&] { main.SetBounds(100, 40, 90, 100); },
       {{{110, 50}, clBlack}, {{111, 50}, clWhite}, {{189, 139}, clWhite}, {{195, 145}, desktop}},
       true},
      {"outline drawn again: gone", [&] { screen.DrawFocusRectXor({110, 50, 140, 80}); },
       {{{110, 50}, clWhite}}, false},
  };
  for (const Step& step : steps) {
    log.clear();
    step.Do();
    App().ProcessMessages();
    for (const auto& [at, color] : step.Pixels) {
      EXPECT_EQ(screen.Pixel(at.X, at.Y), color) << step.What << " at " << at.X << ", " << at.Y;
    }
    if (step.MainPainted) {
      EXPECT_EQ(std::count(log.begin(), log.end(), "main:paint") > 0, *step.MainPainted) << step.What;
    }
  }
}

// A window resized while it paints straight into the screen shows what a new store of its
// size would: what it paints, and blank (black) where nothing of it paints.
TEST_F(ScreenTest, WindowResizedInTheScreenStartsBlank) {
  // Paints its left half only.
  struct THalfProbe : TProbe {
    void PaintWindow(const TPaintContext& context) override {
      cairo_t* cr = cairo_create(context.Surface);
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_rectangle(cr, context.Origin.X, context.Origin.Y, Width() / 2, Height());
      cairo_fill(cr);
      cairo_destroy(cr);
    }
  };
  THalfProbe main;
  main.SetBounds(0, 0, 100, 100);
  main.ShowOnScreen();
  App().ProcessMessages();
  main.Invalidate();  // the second frame paints into the screen
  App().ProcessMessages();
  TScreen& screen = App().Screen();
  EXPECT_EQ(screen.Pixel(75, 50), clBlack);
  const TColor desktop = screen.Pixel(150, 140);
  for (const TSize size : {TSize{140, 120}, TSize{60, 50}, TSize{180, 90}}) {
    main.SetBounds(0, 0, size.cx, size.cy);
    App().ProcessMessages();
    EXPECT_EQ(screen.Pixel(size.cx / 2 - 1, size.cy - 1), clWhite) << size.cx;
    EXPECT_EQ(screen.Pixel(size.cx / 2, 0), clBlack) << size.cx;
    EXPECT_EQ(screen.Pixel(size.cx - 1, size.cy - 1), clBlack) << size.cx;
    EXPECT_EQ(screen.Pixel(size.cx, size.cy), desktop) << size.cx;
    EXPECT_EQ(screen.Pixel(10, size.cy), desktop) << size.cx;
  }
}

TEST_F(ScreenTest, WindowRegionLimitsPictureAndHits) {
  TProbe main;
  main.SetColor(clRed);
  main.SetBounds(0, 0, 100, 100);
  main.ShowOnScreen();
  const TRegion region(TRect{0, 0, 50, 50});
  main.SetWindowRgn(&region);
  App().ProcessMessages();
  EXPECT_EQ(App().Screen().Pixel(10, 10), clRed);
  EXPECT_NE(App().Screen().Pixel(60, 60), clRed);
  EXPECT_EQ(App().Screen().WindowAt({10, 10}), &main);
  EXPECT_EQ(App().Screen().WindowAt({60, 60}), nullptr);
}

// A child window with a region (a sizing frame's squares over a control) shows and takes the
// mouse only inside it; elsewhere the sibling below it does.
TEST_F(ScreenTest, ChildWindowRegionLimitsPictureAndHits) {
  TProbe main;
  main.SetColor(clWhite);
  main.SetBounds(0, 0, 100, 100);
  auto* below = new TProbe;
  below->SetParent(&main);
  below->SetColor(clBlue);
  below->SetBounds(10, 10, 60, 60);
  auto* over = new TProbe;
  over->SetParent(&main);
  over->SetColor(clRed);
  over->SetBounds(5, 5, 70, 70);
  main.ShowOnScreen();
  App().ProcessMessages();
  EXPECT_EQ(App().Screen().ControlAt({40, 40}), over);
  const TRegion corner(TRect{0, 0, 8, 8});
  over->SetWindowRgn(&corner);
  App().ProcessMessages();
  EXPECT_EQ(App().Screen().Pixel(6, 6), clRed);
  EXPECT_EQ(App().Screen().Pixel(40, 40), clBlue);
  EXPECT_EQ(App().Screen().ControlAt({6, 6}), over);
  EXPECT_EQ(App().Screen().ControlAt({40, 40}), below);
  over->SetWindowRgn(nullptr);
  App().ProcessMessages();
  EXPECT_EQ(App().Screen().Pixel(40, 40), clRed);
  EXPECT_EQ(App().Screen().ControlAt({40, 40}), over);
}

TEST_F(ScreenTest, AnchorsFollowTheParentsSize) {
  TProbe main;
  main.SetBounds(0, 0, 100, 100);
  auto* right = new TProbe;
  right->SetParent(&main);
  right->SetBounds(70, 10, 20, 20);
  right->SetAnchors(akTop | akRight);
  auto* stretch = new TProbe;
  stretch->SetParent(&main);
  stretch->SetBounds(10, 50, 80, 40);
  stretch->SetAnchors(akLeft | akTop | akRight | akBottom);
  main.SetBounds(0, 0, 150, 120);
  EXPECT_EQ(right->BoundsRect(), (TRect{120, 10, 140, 30}));
  EXPECT_EQ(stretch->BoundsRect(), (TRect{10, 50, 140, 110}));
  stretch->SetConstraints({0, 0, 50, 0});
  EXPECT_EQ(stretch->Width(), 50);
  EXPECT_EQ(stretch->ClientToScreen({1, 2}), (TPoint{11, 52}));
}

TEST_F(ScreenTest, FontAndColourComeFromTheParentUntilSetOwn) {
  TProbe main;
  auto* child = new TProbe;
  child->SetParent(&main);
  child->SetParentColor(true);
  main.Font().SetName("Tahoma");
  main.SetColor(clRed);
  EXPECT_EQ(child->Font().Name(), "Tahoma");
  EXPECT_EQ(child->Color(), clRed);
  child->Font().SetSize(12);  // the child's own font stops following
  EXPECT_FALSE(child->ParentFont());
  main.Font().SetName("Arial");
  EXPECT_EQ(child->Font().Name(), "Tahoma");
}

}  // namespace
}  // namespace kr::plat::test
