// Drawing images: the blend of one bitmap into the work bitmap with tint, tone, alpha and fade in
// the integer arithmetic of the engine, clipped to the work bitmap; whole draws onto canvases
// (what is read from the target, opacity kept sound, parts too small to draw); and a layered
// image drawn plain, faded and brightened on the headless screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <vector>

#include "platform/gui/bitmap.h"
#include "platform/gui/canvas.h"
#include "platform/gui/custom_control.h"
#include "ui/images/image.h"
#include "image_fixture.h"
#include "ui_fixture.h"

namespace kr {
namespace {

using test::Bgra;
using test::MakeBitmapCell;
using test::MakeSolidCell;

// A work bitmap of one colour.
std::unique_ptr<TKRBitmap> Work(std::int32_t width, std::int32_t height, std::uint32_t bgra) {
  auto work = std::make_unique<TKRBitmap>();
  work->SetSize(width, height, 1);
  std::uint8_t* p = work->FramePtr(0);
  for (std::int32_t i = 0; i < width * height; ++i, p += 4) {
    p[0] = static_cast<std::uint8_t>(bgra);
    p[1] = static_cast<std::uint8_t>(bgra >> 8);
    p[2] = static_cast<std::uint8_t>(bgra >> 16);
    p[3] = static_cast<std::uint8_t>(bgra >> 24);
  }
  return work;
}

std::uint32_t PixelOf(const TKRBitmap& bitmap, std::int32_t x, std::int32_t y) {
  const std::uint8_t* p = bitmap.FramePtr(0) + y * bitmap.RowSize() + x * 4;
  return Bgra(p[0], p[1], p[2], p[3]);
}

std::unique_ptr<TKRBitmap> BitmapOf(PConstCell cell) { return TKRBitmap::CreateFromCell(cell); }

TEST(ImageBlendTest, FadeOnABitmapWithoutAlpha) {
  TCellHolder cell = MakeBitmapCell({.Width = 4, .Height = 1}, [](std::int32_t, std::int32_t x, std::int32_t) {
    return Bgra(static_cast<std::uint8_t>(x * 60), 200, 10, 77);
  });
  auto source = BitmapOf(cell.get());
  auto work = Work(4, 1, Bgra(100, 0, 255, 255));
  TKRImage image;
  image.SetModifier(0, 150);
  image.BlendBitmap(*work, source.get(), {0, 0, 4, 1});
  for (std::int32_t x = 0; x < 4; ++x) {
    const std::uint32_t s = Bgra(static_cast<std::uint8_t>(x * 60), 200, 10, 77);
    const std::uint32_t want = Bgra(static_cast<std::uint8_t>((100 * 150 + (s & 0xFF) * 106) / 256),
                                    static_cast<std::uint8_t>((0 * 150 + 200 * 106) / 256),
                                    static_cast<std::uint8_t>((255 * 150 + 10 * 106) / 256), 77);
    EXPECT_EQ(PixelOf(*work, x, 0), want) << x;
  }
}

TEST(ImageBlendTest, TintAlphaAndTone) {
  struct TCase {
    const char* What;
    std::int32_t Fade, TintAmount, TintColor, Gamma, Brightness;
    bool Alpha;
    std::uint32_t Source, Target, Want;
  };
  const TCase cases[] = {
      // Tint 150 of (red 40, green 104, blue 224) over white, before any blending.
      {"tint", 0, 150, 14706728, 0, 0, false, Bgra(255, 255, 255, 9), Bgra(1, 2, 3, 4),
       Bgra(236, 166, 129, 9)},
      // Alpha 64: m = 64; the source alpha stays.
      {"alpha", 0, 0, 0, 0, 0, true, Bgra(200, 100, 0, 64), Bgra(0, 100, 200, 255),
       Bgra((0 * 192 + 200 * 64) / 256, 100, (200 * 192) / 256, 64)},
      // Alpha and fade: m = (128 * (256 - 128)) >> 8 = 64.
      {"alpha and fade", 128, 0, 0, 0, 0, true, Bgra(200, 100, 0, 128), Bgra(0, 100, 200, 255),
       Bgra((200 * 64) / 256, 100, (200 * 192) / 256, 128)},
      // Brightness alone: table[i] = min(255, 50 + i).
      {"brightness", 0, 0, 0, 0, 50, false, Bgra(0, 100, 250, 1), Bgra(0, 0, 0, 0),
       Bgra(50, 150, 255, 1)},
      // Gamma 127: exponent 0, every non-zero channel becomes 255.
      {"gamma 127", 0, 0, 0, 127, 0, false, Bgra(0, 1, 128, 1), Bgra(0, 0, 0, 0),
       Bgra(0, 255, 255, 1)},
      // Gamma -128: exponent 11, 128 / 255 to the 11th is far below one step.
      {"gamma -128", 0, 0, 0, -128, 0, false, Bgra(0, 128, 255, 1), Bgra(0, 0, 0, 0),
       Bgra(0, 0, 255, 1)},
      // Negative brightness clamps to 0.
      {"dark", 0, 0, 0, 0, -300, false, Bgra(0, 128, 255, 1), Bgra(0, 0, 0, 0), Bgra(0, 0, 0, 1)},
  };
  for (const TCase& c : cases) {
    TCellHolder cell = MakeSolidCell({.Width = 2, .Height = 2, .Alpha = c.Alpha}, c.Source);
    auto source = BitmapOf(cell.get());
    auto work = Work(2, 2, c.Target);
    TKRImage image;
    image.SetModifier(0, c.Fade);
    image.SetModifier(1, c.TintAmount, c.TintColor);
    image.SetModifier(3, c.Gamma);
    image.SetModifier(4, c.Brightness);
    image.BlendBitmap(*work, source.get(), {0, 0, 2, 2});
    EXPECT_EQ(PixelOf(*work, 1, 1), c.Want) << c.What;
  }
}

TEST(ImageBlendTest, GammaZeroBrightnessFiftyTable) {
  TCellHolder cell = MakeBitmapCell({.Width = 256, .Height = 1}, [](std::int32_t, std::int32_t x, std::int32_t) {
    return Bgra(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(x), 255);
  });
  auto source = BitmapOf(cell.get());
  auto work = Work(256, 1, 0);
  TKRImage image;
  image.SetModifier(4, 50);
  image.BlendBitmap(*work, source.get(), {0, 0, 256, 1});
  for (std::int32_t i = 0; i < 256; ++i) {
    const auto want = static_cast<std::uint8_t>(std::min(255, 50 + i));
    EXPECT_EQ(PixelOf(*work, i, 0), Bgra(want, want, want, 255)) << i;
  }
  // Changing the brightness rebuilds the table.
  image.SetModifier(4, 10);
  image.BlendBitmap(*work, source.get(), {0, 0, 256, 1});
  EXPECT_EQ(PixelOf(*work, 0, 0), Bgra(10, 10, 10, 255));
}

TEST(ImageBlendTest, ClippedToTheWorkBitmap) {
  TCellHolder cell = MakeSolidCell({.Width = 6, .Height = 6}, Bgra(9, 9, 9, 255));
  auto source = BitmapOf(cell.get());
  TKRImage image;
  for (const plat::TRect at : {plat::TRect{-3, -4, 3, 2}, plat::TRect{2, 1, 8, 7},
                               plat::TRect{-100, 0, -94, 6}, plat::TRect{1000000, 2000000, 0, 0}}) {
    auto work = Work(4, 4, Bgra(1, 1, 1, 1));
    image.BlendBitmap(*work, source.get(), at);
    for (std::int32_t y = 0; y < 4; ++y) {
      for (std::int32_t x = 0; x < 4; ++x) {
        const bool inside = x >= at.Left && x < at.Left + 6 && y >= at.Top && y < at.Top + 6;
        EXPECT_EQ(PixelOf(*work, x, y), inside ? Bgra(9, 9, 9, 255) : Bgra(1, 1, 1, 1))
            << at.Left << "," << at.Top << " at " << x << "," << y;
      }
    }
  }
  auto work = Work(4, 4, 0);
  image.BlendBitmap(*work, nullptr, {0, 0, 4, 4});
  TKRBitmap empty;
  image.BlendBitmap(*work, &empty, {0, 0, 4, 4});
  EXPECT_EQ(PixelOf(*work, 0, 0), 0u);
}

// --- Whole draws onto a canvas ------------------------------------------------------------------

class ImageDrawTest : public test::UiTest {
 protected:
  // A target bitmap of one colour (as the canvas fills it: opaque).
  static std::unique_ptr<plat::TBitmap> Target(std::int32_t w, std::int32_t h, plat::TColor color) {
    auto target = std::make_unique<plat::TBitmap>(w, h);
    target->Canvas().Brush = plat::TBrush{color, plat::bsSolid};
    target->Canvas().FillRect({0, 0, w, h});
    return target;
  }
  static std::uint32_t At(const plat::TBitmap& bitmap, std::int32_t x, std::int32_t y) {
    const std::uint8_t* p = bitmap.ScanLine(y) + x * 4;
    return Bgra(p[0], p[1], p[2], p[3]);
  }
  static std::unique_ptr<TKRImage> Embedded(PConstCell cell) {
    auto image = std::make_unique<TKRImage>();
    image->AddFrame()->LoadFromCell(cell);
    return image;
  }
};

TEST_F(ImageDrawTest, NaturalSizeWithAndWithoutFade) {
  TCellHolder cell = MakeSolidCell({.Width = 3, .Height = 2}, Bgra(40, 80, 120, 0));
  auto image = Embedded(cell.get());
  auto target = Target(6, 4, plat::RGB(200, 100, 0));  // blue 0, green 100, red 200

  // Without alpha and fade the pixels replace the target, opaque.
  image->DrawAt(target->Canvas(), {1, 1});
  EXPECT_EQ(At(*target, 1, 1), Bgra(40, 80, 120, 255));
  EXPECT_EQ(At(*target, 3, 2), Bgra(40, 80, 120, 255));
  EXPECT_EQ(At(*target, 4, 1), Bgra(0, 100, 200, 255));
  EXPECT_EQ(At(*target, 0, 0), Bgra(0, 100, 200, 255));

  // Fade 150 reads the target: each channel (d * 150 + s * 106) div 256.
  auto plain = Target(6, 4, plat::RGB(200, 100, 0));
  image->SetModifier(0, 150);
  image->DrawAt(plain->Canvas(), {0, 0});
  EXPECT_EQ(At(*plain, 2, 1), Bgra((0 * 150 + 40 * 106) / 256, (100 * 150 + 80 * 106) / 256,
                                   (200 * 150 + 120 * 106) / 256, 255));
  EXPECT_EQ(At(*plain, 3, 1), Bgra(0, 100, 200, 255));
}

// A component of the window layer's application that holds a picture, as a popup's image panel
// does: it goes when the application ends.
class TPictureHolder : public plat::TComponent {
 public:
  using plat::TComponent::TComponent;
  std::unique_ptr<TKRImage> Image;
};

// The application ends after the statics made later than it, the image manager among them: a
// picture it frees then, drawn stretched (the manager keeps its resized copy), goes cleanly.
TEST_F(ImageDrawTest, APictureTheApplicationFreesAtExitGoesAfterTheStatics) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: the statics' own order
  EXPECT_EXIT(
      {
        TCellHolder cell = MakeSolidCell({.Width = 4, .Height = 4}, Bgra(10, 20, 30, 255));
        auto* holder = new TPictureHolder(&App().WindowOwner());
        holder->Image = Embedded(cell.get());
        auto target = Target(20, 20, plat::clWhite);
        holder->Image->Draw(target->Canvas(), {2, 2, 12, 10});
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(ImageDrawTest, AlphaOverATransparentTargetStaysValid) {
  // Left half transparent, right half opaque red.
  TCellHolder cell = MakeBitmapCell({.Width = 4, .Height = 1, .Alpha = true},
                                    [](std::int32_t, std::int32_t x, std::int32_t) {
                                      return x < 2 ? Bgra(0, 0, 0, 0) : Bgra(0, 0, 255, 255);
                                    });
  auto image = Embedded(cell.get());
  plat::TBitmap clear(4, 1);  // every pixel 0: transparent
  image->DrawAt(clear.Canvas(), {0, 0});
  EXPECT_EQ(At(clear, 0, 0), 0u);
  // Alpha 255 blends with m = 255: (d + 255 * 255) div 256.
  EXPECT_EQ(At(clear, 3, 0), Bgra(0, 0, 254, 255));

  auto opaque = Target(4, 1, plat::clLime);
  image->DrawAt(opaque->Canvas(), {0, 0});
  EXPECT_EQ(At(*opaque, 0, 0), Bgra(0, 255, 0, 255));
  EXPECT_EQ(At(*opaque, 3, 0), Bgra(0, 0, 254, 255));
}

TEST_F(ImageDrawTest, StretchedUniformPartsAndTooSmallTargets) {
  TCellHolder cell = MakeSolidCell({.Width = 4, .Height = 4}, Bgra(10, 20, 30, 255));
  auto image = Embedded(cell.get());
  auto target = Target(20, 20, plat::clWhite);
  image->Draw(target->Canvas(), {2, 2, 12, 10});
  const std::uint32_t inside = At(*target, 6, 6);
  EXPECT_NEAR(static_cast<int>(inside & 0xFF), 10, 1);
  EXPECT_NEAR(static_cast<int>((inside >> 8) & 0xFF), 20, 1);
  EXPECT_EQ(inside >> 24, 255u);
  EXPECT_EQ(At(*target, 12, 6), Bgra(255, 255, 255, 255));
  EXPECT_EQ(At(*target, 1, 1), Bgra(255, 255, 255, 255));

  // One pixel wide or high: the part is not drawn and the target stays.
  auto small = Target(20, 20, plat::clWhite);
  image->Draw(small->Canvas(), {0, 0, 1, 10});
  image->Draw(small->Canvas(), {5, 5, 15, 6});
  for (std::int32_t y = 0; y < 20; ++y)
    for (std::int32_t x = 0; x < 20; ++x) ASSERT_EQ(At(*small, x, y), Bgra(255, 255, 255, 255));

  // Nothing to draw into, or nothing to draw: no change, no error.
  image->Draw(small->Canvas(), {5, 5, 5, 5});
  image->Draw(small->Canvas(), {10, 10, 2, 2});
  image->Draw(small->Canvas(), {-1000000, -1000000, 1000000, 1000000});
  TKRImage empty;
  empty.Draw(small->Canvas(), {0, 0, 20, 20});
  empty.DrawAt(small->Canvas(), {0, 0});
  auto addressOnly = TKRImage::CreateFromAddr("res>:nowhere", 2);
  addressOnly->Draw(small->Canvas(), {0, 0, 20, 20});
  EXPECT_EQ(At(*small, 0, 0), Bgra(255, 255, 255, 255));
}

// --- Composed pictures kept for reuse -------------------------------------------------------------

// Fills the target with rows of the given colours in turn (one colour: a plain face).
void FillRows(plat::TBitmap& target, std::initializer_list<plat::TColor> rows) {
  plat::TCanvas& canvas = target.Canvas();
  std::int32_t y = 0;
  for (auto it = rows.begin(); y < target.Height(); ++y, ++it) {
    if (it == rows.end()) it = rows.begin();
    canvas.Brush = plat::TBrush{*it, plat::bsSolid};
    canvas.FillRect({0, y, target.Width(), y + 1});
  }
}

// The alpha blend of a source channel over an opaque target channel with weight m.
std::uint8_t Over(std::uint8_t d, std::uint8_t s, std::int32_t m) {
  return static_cast<std::uint8_t>((d * (256 - m) + s * m) >> 8);
}

TEST_F(ImageDrawTest, KeptPicturesFollowTargetModifiersAndPixels) {
  ForgetComposedPictures();
  // Half-transparent green at the left column, opaque red elsewhere.
  TCellHolder cell = MakeBitmapCell({.Width = 3, .Height = 2, .Alpha = true},
                                    [](std::int32_t, std::int32_t x, std::int32_t) {
                                      return x == 0 ? Bgra(0, 200, 0, 128) : Bgra(0, 0, 250, 255);
                                    });
  auto image = Embedded(cell.get());
  plat::TBitmap target(5, 4);
  auto left = [&] { return At(target, 1, 1); };

  struct TCase {
    const char* What;
    std::initializer_list<plat::TColor> Rows;  // the target's rows, repeated
    std::int32_t Fade;
    std::uint32_t Want;  // the picture's left column on row 1
    bool Reused;
  };
  const std::uint32_t overWhite = Bgra(Over(255, 0, 128), Over(255, 200, 128), Over(255, 0, 128), 255);
  const std::uint32_t overBlack = Bgra(0, Over(0, 200, 128), 0, 255);
  const TCase cases[] = {
      {"white, first", {plat::clWhite}, 0, overWhite, false},
      {"white again", {plat::clWhite}, 0, overWhite, true},
      {"black: another target", {plat::clBlack}, 0, overBlack, false},
      {"rows white, black: a graded target", {plat::clWhite, plat::clBlack}, 0, overBlack, false},
      {"the graded target again", {plat::clWhite, plat::clBlack}, 0, overBlack, true},
      {"faded: another state", {plat::clWhite}, 128, Bgra(Over(255, 0, 64), Over(255, 200, 64),
                                                           Over(255, 0, 64), 255), false},
      {"white, unfaded, kept all along", {plat::clWhite}, 0, overWhite, true},
  };
  for (const TCase& c : cases) {
    FillRows(target, c.Rows);
    image->SetModifier(0, c.Fade);
    const std::uint64_t before = ComposedPictures().Reused;
    image->DrawAt(target.Canvas(), {1, 0});
    EXPECT_EQ(left(), c.Want) << c.What;
    EXPECT_EQ(ComposedPictures().Reused - before, c.Reused ? 1u : 0u) << c.What;
    // What lies outside the picture stays the target's.
    EXPECT_EQ(At(target, 0, 1), At(target, 4, 1)) << c.What;
  }

  // A target whose rows are not of one colour is read, never taken for a kept one.
  plat::TBitmap striped(5, 4);
  auto stripe = [&] {
    FillRows(striped, {plat::clWhite});
    striped.Canvas().Brush = plat::TBrush{plat::clBlack, plat::bsSolid};
    striped.Canvas().FillRect({1, 0, 2, 4});
  };
  stripe();
  const std::uint64_t before = ComposedPictures().Reused;
  image->DrawAt(striped.Canvas(), {1, 0});
  EXPECT_EQ(At(striped, 1, 1), overBlack);
  stripe();
  image->DrawAt(striped.Canvas(), {1, 0});
  EXPECT_EQ(At(striped, 1, 1), overBlack);
  EXPECT_EQ(ComposedPictures().Reused, before);

  // The picture's own pixels written over: the next draw shows them.
  TKRBitmap* source = image->FirstFrame()->SourceBitmap();
  ASSERT_NE(source, nullptr);
  std::uint8_t* p = source->FramePtr(0) + source->RowSize();  // row 1, column 0
  p[0] = 255;
  p[1] = 0;
  FillRows(target, {plat::clWhite});
  image->DrawAt(target.Canvas(), {1, 0});
  EXPECT_EQ(left(), Bgra(Over(255, 255, 128), Over(255, 0, 128), Over(255, 0, 128), 255));
}

TEST_F(ImageDrawTest, KeptPicturesAreBoundedAndTheLeastRecentlyUsedGoFirst) {
  ForgetComposedPictures();
  TCellHolder cell = MakeSolidCell({.Width = 2, .Height = 2, .Alpha = true}, Bgra(0, 0, 200, 100));
  auto image = Embedded(cell.get());
  plat::TBitmap target(4, 4);
  // One distinct kept picture per target colour; answers whether the draw reused one.
  auto drawOver = [&](plat::TColor color) {
    FillRows(target, {color});
    const std::uint64_t before = ComposedPictures().Reused;
    image->DrawAt(target.Canvas(), {1, 1});
    return ComposedPictures().Reused != before;
  };
  for (std::size_t i = 0; i < kComposedEntries; ++i) {
    ASSERT_FALSE(drawOver(plat::RGB(static_cast<std::uint8_t>(i), 0, 0))) << i;
  }
  EXPECT_EQ(ComposedPictures().Count, kComposedEntries);
  EXPECT_TRUE(drawOver(plat::RGB(0, 0, 0)));  // the oldest, used again
  EXPECT_FALSE(drawOver(plat::RGB(0, 1, 0)));  // a newcomer pushes out the least recently used
  EXPECT_EQ(ComposedPictures().Count, kComposedEntries);
  EXPECT_TRUE(drawOver(plat::RGB(0, 0, 0)));
  EXPECT_FALSE(drawOver(plat::RGB(1, 0, 0)));

  // The pixel bound: pictures of the largest kept size fill it before the count does, and a
  // larger one is not kept at all.
  ForgetComposedPictures();
  constexpr std::int32_t side = 128;
  static_assert(std::int64_t{side} * side == kComposedEntryPixels);
  plat::TBitmap large(side, side + 1);
  for (std::int32_t i = 0; i < 80; ++i) {
    large.Canvas().Brush = plat::TBrush{plat::RGB(static_cast<std::uint8_t>(i), 9, 9), plat::bsSolid};
    large.Canvas().FillRect({0, 0, side, side + 1});
    image->Draw(large.Canvas(), {0, 0, side, side});
    ASSERT_LE(ComposedPictures().Pixels, kComposedPixels) << i;
  }
  EXPECT_EQ(ComposedPictures().Count, static_cast<std::size_t>(kComposedPixels / kComposedEntryPixels));
  ForgetComposedPictures();
  image->Draw(large.Canvas(), {0, 0, side, side + 1});
  EXPECT_EQ(ComposedPictures().Count, 0u);
}

// A layered picture: a blue base, a half-transparent yellow top-left overlay and an opaque red
// centre overlay, all of one colour each so that any resampler keeps them exact.
std::unique_ptr<TKRImage> LayeredPicture() {
  auto image = std::make_unique<TKRImage>();
  image->Width = 40;
  image->Height = 40;
  struct TLayer {
    std::uint32_t Pixel;
    bool Alpha;
    std::int32_t L, T, R, B;
  };
  for (const TLayer& layer : {TLayer{Bgra(200, 60, 20, 255), false, 0, 0, 1000, 1000},
                              TLayer{Bgra(0, 220, 240, 128), true, 0, 0, 600, 600},
                              TLayer{Bgra(30, 30, 220, 255), false, 350, 350, 650, 650}}) {
    TCellHolder cell = MakeSolidCell({.Width = 8, .Height = 8, .Alpha = layer.Alpha}, layer.Pixel);
    TImagePart* part = image->AddFrame();
    part->LoadFromCell(cell.get());
    part->Left = layer.L;
    part->Top = layer.T;
    part->Right = layer.R;
    part->Bottom = layer.B;
  }
  return image;
}

class TImageSheet : public plat::TCustomControl {
 protected:
  void Paint() override {
    plat::TCanvas& canvas = Canvas();
    canvas.Brush = plat::TBrush{plat::clWhite, plat::bsSolid};
    canvas.FillRect(ClientRect());
    auto image = LayeredPicture();
    image->DrawAt(canvas, {5, 5});
    image->SetModifier(0, 128);
    image->Draw(canvas, {50, 5, 90, 45});
    image->SetModifier(0, 0);
    image->SetModifier(4, 60);
    image->Draw(canvas, {95, 5, 155, 65});
  }
};

TEST_F(ImageDrawTest, LayeredImagePlainFadedAndBrightened) {
  TImageSheet sheet;
  sheet.SetBounds(0, 0, 200, 150);
  sheet.ShowOnScreen();
  App().ProcessMessages();
  test::ExpectUiScreenEquals(App().Screen(), "images_layered.png");
}

}  // namespace
}  // namespace kr
