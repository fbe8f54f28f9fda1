// The shape control: its figure on the headless screen (pictures compared with stored PNGs and
// pixels checked where the figure's colour is exact), and its eight stored keys.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "designer/formdesign/shape.h"
#include "foundation/cells/cell.h"
#include "platform/gui/application.h"
#include "platform/gui/headless.h"
#include "platform/gui/screen.h"
#include "platform/gui/test_font.h"
#include "storage/base/component_saver.h"
#include "support/build_paths.h"
#include "support/screen_golden.h"

namespace kr {
namespace {

// The host panel's fill. No test paints a shape in this colour, so a pixel that reads it shows
// that the figure left that spot alone.
constexpr plat::TColor kBack = plat::RGB(250, 240, 200);

// Gives each test a 200 by 150 headless screen filled by one host panel, with a shape covering x
// 20 to 139 and y 30 to 109. So Pixel(80, 70) reads the shape's middle and Pixel(23, 33) a point
// three pixels in from its top left corner, which a rounded figure leaves out and a sharp one
// fills.
class ShapeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::UseTestFont(true);
    plat::Application().Initialize(std::make_unique<plat::THeadlessBackend>(plat::TSize{200, 150}),
                                   std::make_unique<plat::TManualClock>(1000));
    Host = std::make_unique<TKRCustomPanel>();
    Host->SetBounds(0, 0, 200, 150);
    Host->SetColor(kBack);
    Shape = new TKRShape(Host.get());
    Shape->SetParent(Host.get());
    Shape->SetBounds(20, 30, 120, 80);
    Shape->SetTransparent(true);
  }
  void TearDown() override {
    // The controls go before the application they are shown on. The shape goes with its owner, so
    // the Shape pointer is stale from here until SetUp runs again.
    Host.reset();
    plat::Application().Finalize();
    plat::UseTestFont(false);
  }
  // Needed once per application. After it, a changed property only needs ProcessMessages to reach
  // the screen.
  void Show() {
    Host->ShowOnScreen();
    plat::Application().ProcessMessages();
  }
  plat::TColor Pixel(int x, int y) { return plat::Application().Screen().Pixel(x, y); }

  std::unique_ptr<TKRCustomPanel> Host;
  TKRShape* Shape = nullptr;
};

TEST_F(ShapeTest, FiguresMatchTheirPictures) {
  struct Case {
    const char* picture;
    std::function<void(TKRShape&)> set;
    // What DrawsOffScreen must answer once the row's settings are made. Turning antialiasing off
    // is not enough for direct drawing: the ellipse row does so too, but its opacity of 128 still
    // calls for the off-screen path.
    bool offScreen;
  };
  const Case cases[] = {
      {"shape_new", [](TKRShape&) {}, true},
      {"shape_direct", [](TKRShape& s) { s.SetAntialiased(false); }, false},
      {"shape_sharp_direct",
       [](TKRShape& s) {
         s.SetAntialiased(false);
         s.SetRoundSize(0);
       },
       false},
      {"shape_ellipse_half_opaque",
       [](TKRShape& s) {
         s.SetShapeType(kShapeEllipse);
         s.SetAntialiased(false);
         s.SetShapeColor(plat::RGB(0, 0, 255));
         s.SetTransparency(128);
       },
       true},
      {"shape_gradient_left_right",
       [](TKRShape& s) {
         s.SetGradient(kShapeGradientHorizontal);
         s.SetShapeColor(plat::RGB(255, 0, 0));
         s.SetShapeColor2(plat::RGB(0, 0, 255));
         // The second colour has an opacity of its own; at 255 the gradient runs between two solid
         // colours.
         s.SetTransparency2(255);
       },
       true},
      {"shape_gradient_top_bottom",
       [](TKRShape& s) {
         s.SetGradient(kShapeGradientVertical);
         s.SetShapeColor(plat::RGB(255, 0, 0));
         s.SetShapeColor2(plat::RGB(0, 0, 255));
         s.SetTransparency2(255);
       },
       true},
      {"shape_gradient_fading",
       [](TKRShape& s) {
         s.SetGradient(kShapeGradientHorizontal);
         // Far more than the 80 pixel height can hold, so the picture also fixes how an oversized
         // radius is drawn.
         s.SetRoundSize(1000);
       },
       true},
      {"shape_unknown_type",
       [](TKRShape& s) {
         s.SetTransparent(false);
         s.SetShapeType(2);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    // The framework has already called SetUp before the first row and calls TearDown after the
    // last, so this order keeps the calls paired. Without a fresh shape, a row would inherit the
    // settings of the rows before it.
    TearDown();
    SetUp();
    c.set(*Shape);
    // Asked before anything is shown: the answer must follow from the properties alone.
    EXPECT_EQ(c.offScreen, Shape->DrawsOffScreen());
    Show();
    test::ExpectScreenMatchesPng(plat::Application().Screen(),
                                 std::string(test::kDesignerGoldenDir) + "/" + c.picture + ".png");
  }
}

TEST_F(ShapeTest, ExactColoursWhereTheFigureIsSolid) {
  // The new shape: grey inside, the host's colour in the rounded-off corner.
  Show();
  EXPECT_EQ(plat::RGB(128, 128, 128), Pixel(80, 70));
  EXPECT_EQ(kBack, Pixel(23, 33));
  // Drawn directly with sharp corners: the corner is the figure's too.
  Shape->SetAntialiased(false);
  Shape->SetRoundSize(0);
  plat::Application().ProcessMessages();
  EXPECT_EQ(plat::RGB(128, 128, 128), Pixel(23, 33));
  // An invisible colour leaves what lies under the shape.
  Shape->SetTransparency(0);
  plat::Application().ProcessMessages();
  EXPECT_EQ(kBack, Pixel(80, 70));
  // No figure for an unknown type.
  Shape->SetTransparency(255);
  // The opacity is back at 255 first, so only the type can be the reason why nothing is drawn.
  Shape->SetShapeType(7);
  plat::Application().ProcessMessages();
  EXPECT_EQ(kBack, Pixel(80, 70));
}

TEST_F(ShapeTest, OpacitiesStayWithinTheirRange) {
  Shape->SetTransparency(300);
  Shape->SetTransparency2(-4);
  EXPECT_EQ(255, Shape->Transparency());
  EXPECT_EQ(0, Shape->Transparency2());
}

TEST_F(ShapeTest, ShapesWithoutRoomOrWithExtremeRadiiPaintSafely) {
  Show();
  // Half of the 80 pixel height is 40, so 39, 40 and 41 lie on both sides of the largest radius
  // that fits; 0x7fffffff would overflow if it were doubled as an int.
  for (const std::int32_t radius : {-5, 0, 1, 39, 40, 41, 0x7fffffff}) {
    // The loop has no expectations and passes by painting every pair without failing. The full
    // size comes last because the pixel check after the loop needs it.
    for (const auto& size : {plat::TSize{0, 0}, plat::TSize{1, 1}, plat::TSize{120, 1},
                             plat::TSize{120, 80}}) {
      Shape->SetRoundSize(radius);
      Shape->SetBounds(20, 30, size.cx, size.cy);
      plat::Application().ProcessMessages();
    }
  }
  // A negative radius is a sharp rectangle.
  Shape->SetRoundSize(-5);
  Shape->SetAntialiased(false);
  plat::Application().ProcessMessages();
  EXPECT_EQ(plat::RGB(128, 128, 128), Pixel(23, 33));
}

// Returns a word for a missing key, so that a failure names the cause and CellToHex gets no null
// cell.
std::string StoredHex(TObjMaker& maker, const char* key) {
  PCell cell = FindKeyedValue(maker, key);
  return cell ? CellToHex(cell) : std::string("absent");
}

TEST_F(ShapeTest, TheEightKeysAreStoredAndLoaded) {
  // All eight values differ, so two keys swapped in saving or loading cannot go unnoticed.
  Shape->SetShapeColor(0x123456);
  Shape->SetTransparency(200);
  Shape->SetRoundSize(7);
  Shape->SetShapeType(kShapeEllipse);
  Shape->SetAntialiased(false);
  Shape->SetGradient(kShapeGradientVertical);
  Shape->SetShapeColor2(0x0a0b0c);
  Shape->SetTransparency2(99);
  TObjMaker maker(TObjMaker::CreateNew);
  Shape->SaveToMaker(maker);
  struct Case {
    const char* key;
    const char* hex;
  };
  // Each text is a four-byte prefix, which differs only for the boolean Antialiased, and then the
  // value with its lowest byte first: 0x123456 gives 56341200 and 200, which is 0xc8, gives
  // c8000000.
  const Case cases[] = {
      {"ShapeColor", "08000006" "56341200"},   {"Transparency", "08000006" "c8000000"},
      {"RoundSize", "08000006" "07000000"},    {"ShapeType", "08000006" "01000000"},
      {"Antialiased", "08000005" "00000000"},  {"Gradient", "08000006" "02000000"},
      {"ShapeColor2", "08000006" "0c0b0a00"},  {"Transparency2", "08000006" "63000000"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.hex, StoredHex(maker, c.key)) << c.key;

  // Owned by the host, so it is not deleted here. It has no parent, as loading must work without
  // one.
  auto* loaded = new TKRShape(Host.get());
  loaded->LoadFromMaker(maker);
  EXPECT_EQ(0x123456, loaded->ShapeColor());
  EXPECT_EQ(200, loaded->Transparency());
  EXPECT_EQ(7, loaded->RoundSize());
  EXPECT_EQ(kShapeEllipse, loaded->ShapeType());
  EXPECT_FALSE(loaded->Antialiased());
  EXPECT_EQ(kShapeGradientVertical, loaded->Gradient());
  EXPECT_EQ(0x0a0b0c, loaded->ShapeColor2());
  EXPECT_EQ(99, loaded->Transparency2());
}

TEST_F(ShapeTest, LoadingTakesThePresentKeysAndRefusesOutOfRangeOnes) {
  // A record with only two shape keys, one of them out of range.
  TObjMaker maker(TObjMaker::CreateNew);
  StoreKeyedValue(maker, "RoundSize", IntegerToCell(3));
  StoreKeyedValue(maker, "Transparency", IntegerToCell(256));
  StoreKeyedValue(maker, "ShapeType", IntegerToCell(-1));
  // Set beforehand to tell the outcomes apart: a missing key must keep this colour, while the
  // refused 256 must replace the 10 with the default and not leave it standing.
  Shape->SetShapeColor(0x010203);
  Shape->SetTransparency(10);
  Shape->LoadFromMaker(maker);
  EXPECT_EQ(3, Shape->RoundSize());
  EXPECT_EQ(0x010203, Shape->ShapeColor());  // missing: unchanged
  EXPECT_EQ(255, Shape->Transparency());     // out of range: the default
  EXPECT_EQ(kShapeRectangle, Shape->ShapeType());
}

}  // namespace
}  // namespace kr
