// The desktop painter: its gradient or solid fill, an image that covers the screen from its
// top-left corner and is rendered once per change, the change signal, and the stored record.
#include "ui/controls/desktop_painter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "foundation/cells/obj_maker.h"
#include "platform/exception.h"
#include "platform/gui/bitmap.h"
#include "storage/base/component_saver.h"
#include "support/text_print.h"
#include "ui/images/image_fixture.h"
#include "ui/ui_fixture.h"

namespace kr {
namespace {

using test::Bgra;
using test::MakeBitmapCell;

constexpr plat::TColor kPaintRed = 0x0000FF;
constexpr plat::TColor kBlue = 0xFF0000;
constexpr plat::TColor kPaintGrey = 0x808080;

// Counts the firings of a signal.
class TChangeCounter : public TObject {
 public:
  void Changed(TObject*, std::intptr_t) { ++Count; }
  int Count = 0;
};

// A picture of w x h pixels: the left half (or with `vertical` the top half) red, the rest blue.
std::unique_ptr<TKRImage> HalvesImage(std::int32_t w, std::int32_t h, bool vertical) {
  TCellHolder cell = MakeBitmapCell({.Width = w, .Height = h},
                                    [=](std::int32_t, std::int32_t x, std::int32_t y) {
                                      const bool first = vertical ? y < h / 2 : x < w / 2;
                                      return first ? Bgra(0, 0, 255, 255) : Bgra(255, 0, 0, 255);
                                    });
  auto image = std::make_unique<TKRImage>();
  image->AddFrame()->LoadFromCell(cell.get());
  return image;
}

std::unique_ptr<TKRImage> BlueImage() {
  TCellHolder cell = test::MakeSolidCell({.Width = 4, .Height = 3}, Bgra(255, 0, 0, 255));
  auto image = std::make_unique<TKRImage>();
  image->AddFrame()->LoadFromCell(cell.get());
  return image;
}

class DesktopPainterTest : public test::UiTest {  // the screen is 200 x 150
 protected:
  void SetUp() override {
    UiTest::SetUp();
    Painter.ChangeSignal().Connect(SignalHandler<&TChangeCounter::Changed>(&Counter));
  }
  // A grey target larger than the screen, so that the painter's own rectangle shows.
  static std::unique_ptr<plat::TBitmap> Target() {
    auto target = std::make_unique<plat::TBitmap>(260, 200);
    target->Canvas().Brush = plat::TBrush{kPaintGrey, plat::bsSolid};
    target->Canvas().FillRect({0, 0, 260, 200});
    return target;
  }
  static plat::TColor At(plat::TBitmap& bitmap, std::int32_t x, std::int32_t y) {
    return bitmap.Canvas().Pixel(x, y);
  }
  // Resampled pictures are blended: a colour counts when each channel is within 2 of it.
  static ::testing::AssertionResult Shows(plat::TBitmap& bitmap, std::int32_t x, std::int32_t y,
                                          plat::TColor want) {
    const plat::TColor got = At(bitmap, x, y);
    for (int shift = 0; shift < 24; shift += 8) {
      const int a = static_cast<int>((got >> shift) & 0xFF);
      const int b = static_cast<int>((want >> shift) & 0xFF);
      if (a - b > 2 || b - a > 2) {
        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << std::hex
                                             << got << ", not " << want;
      }
    }
    return ::testing::AssertionSuccess();
  }

  TChangeCounter Counter;
  TDesktopPainterImage Painter;
};

TEST_F(DesktopPainterTest, WithoutImageFillsTheRectangleWithTheGradientOrOneColour) {
  struct TCase {
    const char* What;
    plat::TColor Color1, Color2;
  };
  const TCase cases[] = {
      {"defaults", TDesktopPainterImage::kDefaultColor1, TDesktopPainterImage::kDefaultColor2},
      {"equal colours", 0x336699, 0x336699},
      {"reversed", 0xFFFFFF, 0x000000},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    Painter.SetColor1(c.Color1);
    Painter.SetColor2(c.Color2);
    auto target = Target();
    Painter.Paint(target->Canvas(), {10, 20, 110, 120});
    // The first row is exactly the first colour, the last exactly the second, whatever the
    // rectangle's place; nothing outside the rectangle is touched.
    EXPECT_EQ(At(*target, 10, 20), c.Color1);
    EXPECT_EQ(At(*target, 109, 20), c.Color1);
    EXPECT_EQ(At(*target, 50, 119), c.Color2);
    EXPECT_EQ(At(*target, 9, 50), kPaintGrey);
    EXPECT_EQ(At(*target, 110, 50), kPaintGrey);
    EXPECT_EQ(At(*target, 50, 120), kPaintGrey);
    if (c.Color1 == c.Color2) {
      EXPECT_EQ(At(*target, 60, 70), c.Color1);
    }
    // Nothing is rendered ahead for a paint without an image.
    EXPECT_EQ(Painter.CachedBitmap(), nullptr);
  }
  EXPECT_EQ(Painter.CacheBuilds(), 0);
}

TEST_F(DesktopPainterTest, AnImageCoversTheScreenFromItsTopLeftCornerAndIsCutBeyondIt) {
  struct TCase {
    const char* What;
    std::int32_t Width, Height;
    bool Vertical;
    // Points of the screen and the colour each must show.
    struct TProbe {
      std::int32_t X, Y;
      plat::TColor Color;
    } Probes[4];
  };
  const TCase cases[] = {
      // 2:1 on 200 x 150: drawn 300 x 150 from (0, 0); the red half ends at x = 150, the blue
      // half is cut at the right edge (a centred picture would end red at x = 100).
      {"wider than the screen", 80, 40, false, {{0, 0, kPaintRed}, {140, 149, kPaintRed},
                                               {160, 0, kBlue}, {199, 149, kBlue}}},
      // 1:2 on 200 x 150: drawn 200 x 400 from (0, 0); the whole screen lies in the red top half.
      {"taller than the screen", 40, 80, true, {{0, 0, kPaintRed}, {199, 0, kPaintRed},
                                               {0, 149, kPaintRed}, {199, 149, kPaintRed}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    Painter.SetImage(HalvesImage(c.Width, c.Height, c.Vertical));
    auto target = Target();
    Painter.Paint(target->Canvas(), {0, 0, 200, 150});
    for (const auto& probe : c.Probes) {
      EXPECT_TRUE(Shows(*target, probe.X, probe.Y, probe.Color));
    }
    const plat::TBitmap* cache = Painter.CachedBitmap();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->Width(), 200);
    EXPECT_EQ(cache->Height(), 150);
  }
}

TEST_F(DesktopPainterTest, ADesktopSmallerThanTheScreenShowsTheTopLeftPartAtItsOwnCorner) {
  Painter.SetImage(HalvesImage(80, 40, false));  // red for x < 150 of the screen, blue beyond
  auto target = Target();
  // A 100 x 50 desktop at (155, 30): it shows the screen picture's part (0, 0, 100, 50), red.
  Painter.Paint(target->Canvas(), {155, 30, 255, 80});
  EXPECT_TRUE(Shows(*target, 155, 30, kPaintRed));
  EXPECT_TRUE(Shows(*target, 254, 79, kPaintRed));
  EXPECT_EQ(At(*target, 154, 30), kPaintGrey);
  EXPECT_EQ(At(*target, 155, 80), kPaintGrey);
  // An inverted rectangle copies nothing and fails nothing.
  auto untouched = Target();
  Painter.Paint(untouched->Canvas(), {50, 50, 10, 10});
  EXPECT_EQ(At(*untouched, 30, 30), kPaintGrey);
}

TEST_F(DesktopPainterTest, TheImagePictureIsRenderedOncePerChange) {
  Painter.SetImage(HalvesImage(80, 40, false));
  auto target = Target();
  Painter.Paint(target->Canvas(), {0, 0, 200, 150});
  Painter.Paint(target->Canvas(), {0, 0, 100, 100});
  Painter.Paint(target->Canvas(), {5, 5, 50, 50});
  EXPECT_EQ(Painter.CacheBuilds(), 1);

  // Unchanged values change nothing; every real change renders once more at the next paint.
  Painter.SetColor1(Painter.Color1());
  Painter.Paint(target->Canvas(), {0, 0, 200, 150});
  EXPECT_EQ(Painter.CacheBuilds(), 1);
  Painter.SetColor2(0x123456);
  EXPECT_EQ(Painter.CachedBitmap(), nullptr);
  Painter.Paint(target->Canvas(), {0, 0, 200, 150});
  Painter.Paint(target->Canvas(), {0, 0, 200, 150});
  EXPECT_EQ(Painter.CacheBuilds(), 2);

  // A paint without an image drops the rendered picture; the image back renders it again.
  Painter.SetImage(nullptr);
  Painter.Paint(target->Canvas(), {0, 0, 200, 150});
  EXPECT_EQ(Painter.CachedBitmap(), nullptr);
  Painter.SetImage(HalvesImage(40, 80, true));
  Painter.Paint(target->Canvas(), {0, 0, 200, 150});
  EXPECT_EQ(Painter.CacheBuilds(), 3);
}

TEST_F(DesktopPainterTest, LoadingRendersTheLoadedSettingsWithoutAnnouncing) {
  // A picture rendered before a load must not be shown after it, although loading is silent.
  Painter.SetImage(HalvesImage(80, 40, false));
  auto target = Target();
  Painter.Paint(target->Canvas(), {0, 0, 200, 150});
  EXPECT_TRUE(Shows(*target, 10, 10, kPaintRed));

  TDesktopPainterImage source;
  source.SetImage(BlueImage());
  TCellHolder record = source.SaveToCell();
  const int before = Counter.Count;
  Painter.LoadFromCell(record.get());
  EXPECT_EQ(Counter.Count, before);
  Painter.Paint(target->Canvas(), {0, 0, 200, 150});
  EXPECT_TRUE(Shows(*target, 10, 10, kBlue));
  EXPECT_EQ(Painter.CacheBuilds(), 2);
}

TEST_F(DesktopPainterTest, SettersAndAssignAnnounceEachChangeOnce) {
  struct TCase {
    const char* What;
    void (*Act)(TDesktopPainterImage& painter);
    int Emits;
  };
  const TCase cases[] = {
      {"same first colour", [](TDesktopPainterImage& p) { p.SetColor1(p.Color1()); }, 0},
      {"same second colour", [](TDesktopPainterImage& p) { p.SetColor2(p.Color2()); }, 0},
      {"new first colour", [](TDesktopPainterImage& p) { p.SetColor1(1); }, 1},
      {"new second colour", [](TDesktopPainterImage& p) { p.SetColor2(2); }, 1},
      {"no image over none", [](TDesktopPainterImage& p) { p.SetImage(nullptr); }, 1},
      {"an image", [](TDesktopPainterImage& p) { p.SetImage(HalvesImage(2, 2, false)); }, 1},
      {"an equal painter: only the image", [](TDesktopPainterImage& p) {
         TDesktopPainterImage same;
         same.SetColor1(p.Color1());
         same.SetColor2(p.Color2());
         p.Assign(&same);
       }, 1},
      {"another painter: both colours and the image", [](TDesktopPainterImage& p) {
         TDesktopPainterImage other;
         other.SetColor1(p.Color1() + 1);
         other.SetColor2(p.Color2() + 1);
         p.Assign(&other);
       }, 3},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const int before = Counter.Count;
    c.Act(Painter);
    EXPECT_EQ(Counter.Count - before, c.Emits);
  }
}

TEST_F(DesktopPainterTest, AssignCopiesColoursAndACopyOfTheImage) {
  TDesktopPainterImage source;
  source.SetColor1(0x010203);
  source.SetColor2(0x040506);
  source.SetImage(HalvesImage(80, 40, false));
  Painter.Assign(&source);
  EXPECT_EQ(Painter.Color1(), 0x010203);
  EXPECT_EQ(Painter.Color2(), 0x040506);
  ASSERT_NE(Painter.Image(), nullptr);
  EXPECT_NE(Painter.Image(), source.Image());
  source.SetImage(nullptr);  // the copy lives on
  EXPECT_EQ(Painter.Image()->GetSize(), (plat::TSize{80, 40}));
}

TEST_F(DesktopPainterTest, SavesAndLoadsItsRecord) {
  Painter.SetColor1(0x112233);
  Painter.SetColor2(0x445566);
  Painter.SetImage(HalvesImage(80, 40, false));
  TCellHolder record = Painter.SaveToCell();
  {
    TObjMaker maker(TObjMaker::CreateOn, record.get(), false);
    EXPECT_EQ(CellToInteger(FindKeyedValue(maker, "Color1")), 0x112233);
    EXPECT_EQ(CellToInteger(FindKeyedValue(maker, "Color2")), 0x445566);
    ASSERT_NE(FindKeyedValue(maker, "Image"), nullptr);
    EXPECT_EQ(CellKind(FindKeyedValue(maker, "Image")), kCellImage);
  }
  TDesktopPainterImage loaded;
  loaded.LoadFromCell(record.get());
  EXPECT_EQ(loaded.Color1(), 0x112233);
  EXPECT_EQ(loaded.Color2(), 0x445566);
  ASSERT_NE(loaded.Image(), nullptr);
  EXPECT_EQ(loaded.Image()->GetSize(), (plat::TSize{80, 40}));

  // Without an image nothing is written under "Image".
  TDesktopPainterImage plain;
  TCellHolder plainRecord = plain.SaveToCell();
  TObjMaker maker(TObjMaker::CreateOn, plainRecord.get(), false);
  EXPECT_EQ(FindKeyedValue(maker, "Image"), nullptr);
  EXPECT_EQ(CellToInteger(FindKeyedValue(maker, "Color1")),
            static_cast<std::int32_t>(TDesktopPainterImage::kDefaultColor1));
}

TEST_F(DesktopPainterTest, ARecordReplacesTheImageAndOnlyTheColoursItHolds) {
  Painter.SetColor1(0x0000AA);
  Painter.SetColor2(0x0000BB);
  Painter.SetImage(HalvesImage(80, 40, false));
  // A record with "Color2" only: the image goes, the first colour stays.
  TObjMaker maker(TObjMaker::CreateNew);
  StoreKeyedValue(maker, "Color2", IntegerToCell(0x00CC00));
  TCellHolder record(maker.DetachTree(true));
  Painter.LoadFromCell(record.get());
  EXPECT_EQ(Painter.Image(), nullptr);
  EXPECT_EQ(Painter.Color1(), 0x0000AA);
  EXPECT_EQ(Painter.Color2(), 0x00CC00);
  // Nil reads nothing.
  Painter.LoadFromCell(nullptr);
  EXPECT_EQ(Painter.Color2(), 0x00CC00);
}

TEST_F(DesktopPainterTest, ADamagedRecordRaisesAndLeavesThePainterAsItWas) {
  Painter.SetColor1(0x0000AA);
  Painter.SetImage(HalvesImage(80, 40, false));
  struct TCase {
    const char* What;
    TCellHolder Cell;
    const char* Message;  // nullptr: any message
  };
  auto record = [](const char* name, PCell value, const char* name2 = nullptr,
                   PCell value2 = nullptr) {
    TObjMaker maker(TObjMaker::CreateNew);
    StoreKeyedValue(maker, name, value);
    if (name2) StoreKeyedValue(maker, name2, value2);
    return TCellHolder(maker.DetachTree(true));
  };
  TCase cases[] = {
      {"not a tree", TCellHolder(IntegerToCell(5)),
       "Повреждено дерево ячеек: ячейка не является деревом"},
      // The colour is good but the image is not: the colour must not be taken either.
      {"image of a wrong kind", record("Color1", IntegerToCell(0x00BB00), "Image", StringToCell("x")),
       nullptr},
      {"colour of a wrong kind", record("Color1", StringToCell("red")),
       "Ячейка не является целым числом"},
  };
  for (TCase& c : cases) {
    SCOPED_TRACE(c.What);
    if (c.Message) {
      EXPECT_THROW_MSG(Painter.LoadFromCell(c.Cell.get()), plat::Exception, c.Message);
    } else {
      EXPECT_THROW(Painter.LoadFromCell(c.Cell.get()), plat::Exception);
    }
    EXPECT_EQ(Painter.Color1(), 0x0000AA);
    EXPECT_NE(Painter.Image(), nullptr);
  }
}

}  // namespace
}  // namespace kr
