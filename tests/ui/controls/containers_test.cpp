// The container base and the image container: announcements with nested updates, the half-even
// rounding, where a painted picture lands for each style, the disabled, hot and selected looks,
// the size a picture asks for, picture addresses with "#" frame numbers, copying, and saving and
// loading through cells.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>

#include "foundation/cells/cell_tree.h"
#include "foundation/cells/obj_maker.h"
#include "platform/exception.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/canvas.h"
#include "platform_gui/canvas_picture.h"
#include "storage/base/component_saver.h"
#include "support/text_print.h"
#include "ui/controls/containers.h"
#include "ui/images/image.h"
#include "images/image_fixture.h"
#include "ui_fixture.h"

namespace kr {
namespace {

using plat::TRect;
using plat::TSize;
using test::Bgra;

// --- The base: announcements --------------------------------------------------------------------

class TPlainContainer : public TKRCustomContainer {
 public:
  void Clear() override {}
};

// Each string is a script of calls on one fresh container. "Bt" shows that EndUpdate(true)
// announces even when Change was never called. "BCf" shows that a change made inside an update
// closed with false is dropped, and "BCfBt" that the dropped change adds no second announcement
// later. In "BBCtf" a single true is enough, although the outer update closes with false.
TEST(ContainerUpdateTest, ChangesInsideUpdatesAnnounceOnceOrNever) {
  // B BeginUpdate, C Change, t EndUpdate(true), f EndUpdate(false).
  struct TCase {
    const char* Steps;
    int Announced;
  };
  const TCase cases[] = {
      {"C", 1},      {"CC", 2},     {"BCf", 0},    {"BCCCt", 1},  {"Bt", 1},
      {"BfC", 1},    {"BBCtf", 1},  {"BBCff", 0},  {"BBtf", 1},   {"BCfBt", 1},
  };
  for (const TCase& c : cases) {
    TPlainContainer container;
    int announced = 0;
    // The handler also checks the sender, so an announcement must carry the container that
    // changed.
    container.OnChange = [&](TKRCustomContainer* sender) {
      EXPECT_EQ(sender, &container);
      ++announced;
    };
    for (const char* s = c.Steps; *s; ++s) {
      switch (*s) {
        case 'B': container.BeginUpdate(); break;
        case 'C': container.Change(); break;
        case 't': container.EndUpdate(true); break;
        case 'f': container.EndUpdate(false); break;
      }
    }
    EXPECT_EQ(announced, c.Announced) << c.Steps;
    // Each script has as many ends as begins, so the counter must be back at zero whichever flag
    // closed the updates.
    EXPECT_FALSE(container.IsUpdating()) << c.Steps;
  }
}

// The failed call must put the counter back to zero. If it stayed at -1, the next BeginUpdate
// would only bring it to 0 and the container would not count as updating.
TEST(ContainerUpdateTest, AnUnmatchedEndUpdateRaisesAndLeavesTheCounterSound) {
  TPlainContainer container;
  int announced = 0;
  container.OnChange = [&](TKRCustomContainer*) { ++announced; };
  EXPECT_THROW_MSG(container.EndUpdate(true), plat::Exception, "Счетчик меньше нуля");
  EXPECT_FALSE(container.IsUpdating());
  container.BeginUpdate();
  EXPECT_TRUE(container.IsUpdating());
  container.EndUpdate(true);
  // One announcement in total: the matched EndUpdate(true) made it, and the one that raised made
  // none.
  EXPECT_EQ(announced, 1);
  // The base saves nothing and loads nothing.
  EXPECT_EQ(container.SaveToCell(), nullptr);
  container.LoadFromCell(nullptr);
}

// Besides the halves, this fixes the ends of the range: values too large for 32 bits stop at the
// nearest limit and NaN gives 0. A plain C++ cast of such floats is undefined, so they have to be
// caught before any conversion.
TEST(NearestEvenTest, HalvesGoToTheEvenNeighbour) {
  const struct {
    float X;
    std::int32_t Want;
  } cases[] = {{0.5f, 0},   {1.5f, 2},     {2.5f, 2},   {-0.5f, 0},  {-1.5f, -2},
               {2.4999f, 2}, {2.5001f, 3}, {36.0000014f, 36}, {1e20f, 2147483647},
               {-1e20f, -2147483647 - 1}, {std::numeric_limits<float>::quiet_NaN(), 0}};
  for (const auto& c : cases) EXPECT_EQ(NearestEven(c.X), c.Want) << c.X;
}

// --- The image container ------------------------------------------------------------------------

// An image store held in memory, registered once under the prefix "ctn".
class TMemoryImageStore : public TImageCustomStore {
 public:
  TMemoryImageStore() : TImageCustomStore("Тестовые", "ctn") {}
  // Hands out a copy that the caller owns, so the stored picture stays in the map and can be read
  // again. An unknown name raises EKRImage instead of returning an empty holder.
  TCellHolder ReadImage(std::string_view name) override {
    auto it = Images.find(std::string(name));
    if (it == Images.end()) throw EKRImage("нет изображения");
    return TCellHolder(CopyCell(it->second.get()));
  }
  // Keeps its own copy, because callers such as RegisterTestStore free their cells soon after.
  // Writing an existing name replaces the picture.
  void WriteImage(PConstCell cell, std::string_view name) override {
    Images[std::string(name)] = TCellHolder(CopyCell(cell));
  }
  void CreateFolder(std::string_view) override {}
  // Enumeration finds nothing, even when pictures are stored; these tests reach pictures by name.
  bool FindNext(TImageItemEnumRec&) override { return false; }
  void FindClose(TImageItemEnumRec&) override {}
  std::map<std::string, TCellHolder> Images;
};

// The frames of "ctn>four": red, lime, blue, yellow (8 × 8); "ctn>one": one grey frame.
const std::uint32_t kFrameColours[4] = {Bgra(0, 0, 255, 255), Bgra(0, 255, 0, 255),
                                        Bgra(255, 0, 0, 255), Bgra(0, 255, 255, 255)};
// The same colours in the same frame order, but as TColor, which keeps red in the low byte: yellow
// is 0x00FFFF here and Bgra(0, 255, 255, 255) above. Change both tables together.
const plat::TColor kFrameTColours[4] = {plat::clRed, plat::clLime, plat::clBlue, 0x00FFFF};

// Runs before every test of the fixture, but the image manager is shared between them, so a prefix
// that already has an index ends the call early. Index 0 is taken as "not registered".
void RegisterTestStore() {
  TKRImageMan& man = ImageMan();
  if (man.StoreIndexByPrefix("ctn") != 0) return;
  auto store = std::make_unique<TMemoryImageStore>();
  // The callback ignores the pixel position, so each frame is filled with one colour and any pixel
  // inside it tells which frame was painted.
  TCellHolder four = test::MakeBitmapCell(
      {.Width = 8, .Height = 8, .Frames = 4},
      [](std::int32_t frame, std::int32_t, std::int32_t) { return kFrameColours[frame]; });
  store->WriteImage(four.get(), "four");
  TCellHolder one = test::MakeSolidCell({.Width = 8, .Height = 8}, Bgra(128, 128, 128, 255));
  store->WriteImage(one.get(), "one");
  // The pictures are written before this call because the move gives the store to the manager and
  // leaves the local pointer empty.
  man.RegisterStore(std::move(store), 41);
}

class ImageContainerTest : public test::UiTest {
 protected:
  // The frame count and width of the picture record, read as copies (the record is packed).
  std::int32_t Frames() { return Images.GetImageInfo().FrameCount; }
  std::int32_t InfoWidth() { return Images.GetImageInfo().Width; }
  void SetUp() override {
    UiTest::SetUp();
    RegisterTestStore();
    // The two events are counted apart, so a test can tell a changed setting from a changed
    // picture. GoogleTest builds a new fixture for each test, so both counts start from 0.
    Images.OnChange = [this](TKRCustomContainer*) { ++Changes; };
    Images.OnImageChanged = [this](TKRCustomContainer*) { ++ImageChanges; };
  }
  // A picture of one colour held in the image itself.
  static std::unique_ptr<TKRImage> Solid(std::int32_t w, std::int32_t h, std::uint32_t bgra) {
    TCellHolder cell = test::MakeSolidCell({.Width = w, .Height = h}, bgra);
    auto image = std::make_unique<TKRImage>();
    image->AddFrame()->LoadFromCell(cell.get());
    return image;
  }
  // A white picture to paint on.
  static std::unique_ptr<plat::TBitmap> Sheet(std::int32_t w, std::int32_t h) {
    auto sheet = std::make_unique<plat::TBitmap>();
    plat::test::MakeWhite(*sheet, w, h);
    return sheet;
  }
  // The box has exclusive right and bottom edges, and a sheet left blank gives an empty rectangle.
  static TRect InkBox(plat::TBitmap& sheet) { return plat::test::InkBox(sheet); }

  TKRImageContainer Images;
  int Changes = 0;
  int ImageChanges = 0;
};

// In "proportional", a border of 2 leaves a 96 × 96 box; 32 × 16 grows by 3 to 96 × 48, and the
// spare 48 rows are halved, so the top is 12 + 24 = 36. At 192 dpi, 16 pixels become 16 * 192 / 96
// = 32, centred at 10 + 34 = 44. Shrinking without isProportional treats each axis alone: 64
// becomes 32 while the height stays 16.
TEST_F(ImageContainerTest, PaintScalesAndCentresThePictureInTheRectangle) {
  struct TCase {
    const char* What;
    TKRImageStyle Style;
    std::int32_t Border, Resolution, ImageW, ImageH;
    TRect Rect, Ink;
  };
  const TRect r100{10, 10, 110, 110};
  // The centring offset drops its half in both directions. For "odd difference", (41 - 16) / 2 =
  // 12.5 gives 12, so the left edge is 22. For "larger than the rectangle", (11 - 16) / 2 = -2.5
  // gives -2, so it is 8, where rounding down would give 7. A pressed picture moves one pixel
  // right and down from its centred place, 22 to 23. Borders of 60 on a side of 100 leave no box,
  // so nothing is painted.
  const TCase cases[] = {
      {"proportional", isStretch | isProportional, 2, 96, 32, 16, r100, {12, 36, 108, 84}},
      {"192 dpi", 0, 0, 192, 16, 16, r100, {44, 44, 76, 76}},
      {"hidden when larger", isHideIfLarger, 0, 96, 64, 64, {10, 10, 42, 42}, {}},
      {"shrunk along x only", isShrink, 0, 96, 64, 16, {10, 10, 42, 42}, {10, 18, 42, 34}},
      {"shrink, fitting", isShrink, 0, 96, 16, 16, {10, 10, 42, 42}, {18, 18, 34, 34}},
      {"fill at 96 dpi: own size at the inner corner", isFill, 4, 96, 16, 16, {10, 10, 50, 50},
       {14, 14, 30, 30}},
      {"fill at 192 dpi: the inner box", isFill, 4, 192, 16, 16, {10, 10, 50, 50}, {14, 14, 46, 46}},
      {"pressed", isPressed, 0, 96, 16, 16, {10, 10, 50, 50}, {23, 23, 39, 39}},
      {"odd difference", 0, 0, 96, 16, 16, {10, 10, 51, 51}, {22, 22, 38, 38}},
      {"larger than the rectangle", 0, 0, 96, 16, 16, {10, 10, 21, 21}, {8, 8, 24, 24}},
      {"stretched", isStretch, 1, 96, 16, 16, {10, 10, 40, 30}, {11, 11, 39, 29}},
      {"borders eat the box", isStretch | isProportional, 60, 96, 16, 16, r100, {}},
  };
  for (const TCase& c : cases) {
    // A new container for each case keeps the style, border and resolution of one case out of the
    // next.
    TKRImageContainer images;
    images.SetImage(Solid(c.ImageW, c.ImageH, Bgra(0, 0, 255, 255)));
    images.SetStyle(c.Style);
    images.SetBorder(c.Border);
    images.SetResolution(c.Resolution);
    // The sheet is larger than every rectangle in the table, so paint that spills outside its
    // rectangle shows up in the ink box.
    auto sheet = Sheet(130, 130);
    images.Paint(sheet->Canvas(), c.Rect);
    EXPECT_EQ(InkBox(*sheet), c.Ink) << c.What;
  }
  // Nothing to draw: an empty container and a picture whose name its store lacks.
  auto sheet = Sheet(20, 20);
  Images.Paint(sheet->Canvas(), {0, 0, 20, 20});
  Images.SetImageAddr("ctn>missing");
  // The address still yields an image object although the store has no such name; painting it must
  // leave the sheet blank and let no exception out.
  ASSERT_NE(Images.Image(), nullptr);
  Images.Paint(sheet->Canvas(), {0, 0, 20, 20});
  EXPECT_EQ(InkBox(*sheet), TRect{});
}

// The expected pixel is not written as a number: the same picture gets the modifiers directly, is
// drawn by itself, and the two results are compared. The modifier slots and strengths listed here
// are therefore the ones Paint has to apply for each style bit.
TEST_F(ImageContainerTest, LooksAreModifiersSetAnewOnEveryPaint) {
  const std::uint32_t colour = Bgra(40, 80, 120, 255);
  struct TCase {
    const char* What;
    TKRImageStyle Style;
    std::function<void(TKRImage&)> Modify;
  };
  const TCase cases[] = {
      {"disabled", isDisabled, [](TKRImage& i) { i.SetModifier(0, 150); }},
      {"selected", isSelected, [](TKRImage& i) { i.SetModifier(1, 150, 0xE06828); }},
      {"hot", isHighlight, [](TKRImage& i) { i.SetModifier(4, 50); }},
      {"all three", isDisabled | isSelected | isHighlight,
       [](TKRImage& i) {
         i.SetModifier(0, 150);
         i.SetModifier(1, 150, 0xE06828);
         i.SetModifier(4, 50);
       }},
  };
  for (const TCase& c : cases) {
    Images.SetImage(Solid(4, 4, colour));
    Images.SetStyle(c.Style);
    auto painted = Sheet(4, 4);
    Images.Paint(painted->Canvas(), {0, 0, 4, 4});
    auto expected = Sheet(4, 4);
    auto direct = Solid(4, 4, colour);
    c.Modify(*direct);
    direct->DrawAt(expected->Canvas(), {0, 0});
    EXPECT_EQ(painted->Canvas().Pixel(1, 1), expected->Canvas().Pixel(1, 1)) << c.What;
    // Guards the comparison above, which would also hold if neither picture had been altered.
    // Bgra(40, 80, 120, 255) is blue 40, green 80, red 120, hence RGB(120, 80, 40).
    EXPECT_NE(painted->Canvas().Pixel(1, 1), plat::TColor(plat::RGB(120, 80, 40))) << c.What;

    // The same container painted without the look shows the plain picture again.
    Images.SetStyle(0);
    auto plain = Sheet(4, 4);
    Images.Paint(plain->Canvas(), {0, 0, 4, 4});
    EXPECT_EQ(plain->Canvas().Pixel(1, 1), plat::TColor(plat::RGB(120, 80, 40))) << c.What;
  }
}

// An offered side of 0 means that nothing is offered. The picture is 40 × 20, so its own size with
// a border of 1 is 42 × 22, and isProportional alone does not alter that. Stretching or shrinking
// takes the offered sides, but never less than the two borders: 50 × 0 with a border of 3 gives 50
// × 6.
TEST_F(ImageContainerTest, GetSizeAnswersTheSizeThePictureNeeds) {
  struct TCase {
    const char* What;
    TKRImageStyle Style;
    std::int32_t Border, W, H;
    bool WithImage;
    TSize Size;
  };
  // With isProportional added, one side is derived from the other. A width of 30 with a border of
  // 1 leaves 28, the factor is 28 / 40 = 0.7, and the height is 14 + 2 = 16. The side that was
  // offered comes back as the borders alone, so callers must not read it as the final size.
  // Without a picture or an offer, both sides are just the borders.
  const TCase cases[] = {
      {"own size with borders", 0, 1, 0, 0, true, {42, 22}},
      {"own size whatever is offered", isProportional, 1, 100, 100, true, {42, 22}},
      {"no image", 0, 2, 0, 0, false, {4, 4}},
      {"stretch takes the offer", isStretch, 3, 50, 0, true, {50, 6}},
      {"shrink, offer below the borders", isShrink, 3, 2, 0, true, {6, 6}},
      // f = 18 / 20: the width nearest(40 * 0.9) + 2; the height is not asked for.
      {"proportional width from a height", isStretch | isProportional, 1, 0, 20, true, {38, 2}},
      {"proportional height from a width", isStretch | isProportional, 1, 30, 0, true, {2, 16}},
      {"proportional, nothing offered", isShrink | isProportional, 1, 0, 0, true, {2, 2}},
      {"proportional without image", isStretch | isProportional, 1, 0, 20, false, {2, 2}},
  };
  for (const TCase& c : cases) {
    TKRImageContainer images;
    if (c.WithImage) images.SetImage(Solid(40, 20, Bgra(1, 2, 3, 255)));
    images.SetStyle(c.Style);
    images.SetBorder(c.Border);
    EXPECT_EQ(images.GetSize(c.W, c.H), c.Size) << c.What;
  }
}

TEST_F(ImageContainerTest, SettersStoreADifferentValueAndAnnounceOnce) {
  const std::function<void()> setters[] = {
      [&] { Images.SetStyle(isStretch); },
      [&] { Images.SetBorder(3); },
      [&] { Images.SetResolution(120); },
  };
  // Every setter runs twice with the same value; the second call must stay silent, so the count
  // rises by one.
  for (const auto& set : setters) {
    const int before = Changes;
    set();
    set();
    EXPECT_EQ(Changes, before + 1);
  }
  Images.SetImage(Solid(4, 4, Bgra(1, 2, 3, 255)));
  // The three settings before this raised OnChange only. A new picture raises both events, which
  // brings Changes to 3 + 1 = 4.
  EXPECT_EQ(ImageChanges, 1);
  EXPECT_EQ(Changes, 4);
  Images.SetImage(nullptr);
  // Clearing an already empty container is not a change, so the two calls together add one to each
  // count.
  Images.SetImage(nullptr);
  EXPECT_EQ(ImageChanges, 2);
  EXPECT_EQ(Changes, 5);
  // Without an image there is no frame but 0, and nothing to announce.
  Images.SetFrameIndex(2);
  EXPECT_EQ(Images.FrameIndex(), 0);
  EXPECT_EQ(Changes, 5);
  EXPECT_EQ(Frames(), 0);
  EXPECT_EQ(InfoWidth(), 0);
}

TEST_F(ImageContainerTest, AddressesPickFramesByNumber) {
  Images.SetImageAddr("ctn>four#2");
  ASSERT_NE(Images.Image(), nullptr);
  EXPECT_EQ(Images.FrameIndex(), 2);
  EXPECT_EQ(Images.ImageAddr(), "ctn>four#2");
  EXPECT_EQ(Frames(), 4);
  // The picture and the frame number arrive in one call and are announced together, not once for
  // each.
  EXPECT_EQ(Changes, 1);
  EXPECT_EQ(ImageChanges, 1);
  auto sheet = Sheet(8, 8);
  Images.Paint(sheet->Canvas(), {0, 0, 8, 8});
  EXPECT_EQ(sheet->Canvas().Pixel(3, 3), kFrameTColours[2]);

  // The same text again changes nothing and announces nothing.
  Images.SetImageAddr("ctn>four#2");
  EXPECT_EQ(Changes, 1);
  EXPECT_EQ(ImageChanges, 1);

  // Frames are limited to the picture's.
  Images.SetFrameIndex(10);
  // The picture has four frames, so the highest index is 3.
  EXPECT_EQ(Images.FrameIndex(), 3);
  Images.SetFrameIndex(-5);
  EXPECT_EQ(Images.FrameIndex(), 0);
  Images.SetImageAddr("ctn>one#7");
  // The limit also applies to a number given in the address: "ctn>one" has a single frame, so 7
  // becomes 0.
  EXPECT_EQ(Images.FrameIndex(), 0);

  // Without "#" the current frame is wanted; a picture without it shows its first frame.
  Images.SetImageAddr("ctn>four#3");
  // The current frame is 3 at this point and the new picture has no such frame, so the index must
  // fall back to 0.
  Images.SetImageAddr("ctn>one");
  EXPECT_EQ(Images.FrameIndex(), 0);
  auto grey = Sheet(8, 8);
  Images.Paint(grey->Canvas(), {0, 0, 8, 8});
  EXPECT_EQ(grey->Canvas().Pixel(3, 3), plat::TColor(plat::RGB(128, 128, 128)));

  // A store prefix that names no store: no image, frame 0, the text kept.
  Images.SetImageAddr("nostore>x#7");
  EXPECT_EQ(Images.Image(), nullptr);
  EXPECT_EQ(Images.FrameIndex(), 0);
  EXPECT_EQ(Images.ImageAddr(), "nostore>x#7");

  // A frame number that is no integer raises before anything changes.
  Images.SetImageAddr("ctn>four#1");
  // Keeps the bare pointer to show that the failed call leaves the very same image object in
  // place, not an equal one loaded again.
  const TKRImage* held = Images.Image();
  const int changes = Changes;
  EXPECT_THROW(Images.SetImageAddr("ctn>one#x"), plat::Exception);
  EXPECT_EQ(Images.Image(), held);
  EXPECT_EQ(Images.ImageAddr(), "ctn>four#1");
  EXPECT_EQ(Images.FrameIndex(), 1);
  EXPECT_EQ(Changes, changes);

  Images.Clear();
  EXPECT_EQ(Images.Image(), nullptr);
  EXPECT_EQ(Images.ImageAddr(), "");
  EXPECT_TRUE(Images.IsEmpty());
}

// The constructor loads the picture from the address but does not keep the text, so ImageAddr
// stays empty while Image is set.
TEST_F(ImageContainerTest, ConstructionCopyingAndLoadingPictures) {
  TKRImageContainer made("ctn>four", isStretch);
  ASSERT_NE(made.Image(), nullptr);
  EXPECT_EQ(made.Style(), isStretch);
  EXPECT_EQ(made.ImageAddr(), "");
  made.SetFrameIndex(3);

  Images.CopyFrom(&made);
  ASSERT_NE(Images.Image(), nullptr);
  // The copy has an image object of its own, so either container can be changed or freed without
  // touching the other.
  EXPECT_NE(Images.Image(), made.Image());
  EXPECT_EQ(Images.FrameIndex(), 3);
  EXPECT_EQ(ImageChanges, 1);
  TKRImageContainer empty;
  // Copying from an empty container drops the held picture and resets the frame; this is the
  // second image change.
  Images.CopyFrom(&empty);
  EXPECT_EQ(Images.Image(), nullptr);
  EXPECT_EQ(Images.FrameIndex(), 0);
  EXPECT_THROW_MSG(Images.CopyFrom(nullptr), plat::Exception, "Передан nil");

  // A stored picture read from a cell: made when none is held, then announced.
  TCellHolder cell = made.Image()->SaveToCell();
  // Only the difference is checked from here, so the test does not fix how often CopyFrom raises
  // OnChange.
  const int changes = Changes;
  Images.LoadImageFromCell(cell.get());
  ASSERT_NE(Images.Image(), nullptr);
  EXPECT_EQ(Frames(), 4);
  // Two from the copies above and one from this load; the refused nil copy added none.
  EXPECT_EQ(ImageChanges, 3);
  EXPECT_EQ(Changes, changes + 1);

  // Freeing the container fires neither event.
  int fired = 0;
  {
    // The handlers are set after construction, so only the destructor at the end of this block
    // could fire them. The counter is declared outside because it must outlive the container.
    TKRImageContainer going("ctn>one", 0);
    going.OnChange = [&](TKRCustomContainer*) { ++fired; };
    going.OnImageChanged = [&](TKRCustomContainer*) { ++fired; };
  }
  EXPECT_EQ(fired, 0);
}

TEST_F(ImageContainerTest, SavesTheMarkedSettingsUnderTheirKeys) {
  Images.SetImage(Solid(4, 4, Bgra(1, 2, 3, 255)));
  Images.SetStyle(isStretch | isProportional);
  Images.SetBorder(3);
  // Values that differ from the defaults are not enough: ModifyFlags decides what is saved, and
  // with no bit set there is no cell at all.
  EXPECT_EQ(Images.SaveToCell(), nullptr);  // nothing marked

  Images.ModifyFlags = imfImage | imfStyle | imfBorder;
  TCellHolder saved = Images.SaveToCell();
  ASSERT_NE(saved, nullptr);
  {
    TObjMaker maker(TObjMaker::CreateOn, saved.get(), false);
    PCell flags = FindKeyedValue(maker, "ModifyFlags");
    ASSERT_EQ(CellDataSize(flags), 1u);
    EXPECT_EQ(CellKind(flags), kCellFlags);
    // The image, style and border bits together make 7, stored in a single byte.
    EXPECT_EQ(CellData(flags)[0], 7);
    EXPECT_EQ(CellKind(FindKeyedValue(maker, "ImageAddr")), kCellImage);
    PCell style = FindKeyedValue(maker, "Style");
    EXPECT_EQ(CellKind(style), kCellFlags);
    // The style takes two bytes, low byte first: isStretch and isProportional together give 9, and
    // the high byte is 0.
    ASSERT_EQ(CellDataSize(style), 2u);
    EXPECT_EQ(CellData(style)[0], 9);
    EXPECT_EQ(CellData(style)[1], 0);
    EXPECT_EQ(CellKind(FindKeyedValue(maker, "Border")), kCellInt);
    EXPECT_EQ(CellToInteger(FindKeyedValue(maker, "Border")), 3);
  }
  TKRImageContainer loaded;
  loaded.LoadFromCell(saved.get());
  EXPECT_EQ(loaded.ModifyFlags, 7);
  ASSERT_NE(loaded.Image(), nullptr);
  // The two images are separate objects, so they are compared by saving both and matching the
  // cells.
  EXPECT_TRUE(SameCell(loaded.Image()->SaveToCell().get(), Images.Image()->SaveToCell().get()));
  EXPECT_EQ(loaded.Style(), isStretch | isProportional);
  EXPECT_EQ(loaded.Border(), 3);
  EXPECT_EQ(loaded.ImageAddr(), "");

  // A style bit with an empty style writes no "Style".
  Images.SetStyle(0);
  TCellHolder noStyle = Images.SaveToCell();
  TObjMaker maker(TObjMaker::CreateOn, noStyle.get(), false);
  // ModifyFlags still has all three bits here, so the missing key comes from the empty style, not
  // from a cleared bit.
  EXPECT_EQ(FindKeyedValue(maker, "Style"), nullptr);
}

TEST_F(ImageContainerTest, LoadingIgnoresValuesWhoseBitIsClear) {
  // Builds a record that always holds both a style and a border, whatever the flags say, so a test
  // can see which values the loader takes. The flag bytes and their size are passed in to allow a
  // wrong size as well.
  auto record = [](const void* flags, std::size_t flagsSize) {
    TObjMaker maker(TObjMaker::CreateNew);
    StoreKeyedValue(maker, "ModifyFlags", BytesToCell(flags, flagsSize));
    const std::uint8_t style[2] = {isStretch, 0};
    StoreKeyedValue(maker, "Style", BytesToCell(style, 2));
    StoreKeyedValue(maker, "Border", IntegerToCell(5));
    return TCellHolder(maker.DetachTree(true));
  };
  const std::uint8_t borderOnly = imfBorder;
  TCellHolder cell = record(&borderOnly, 1);
  TKRImageContainer images;
  images.SetStyle(isShrink);
  images.LoadFromCell(cell.get());
  // The record holds isStretch, but its bit is clear, so the earlier isShrink survives while the
  // border of 5 is taken.
  EXPECT_EQ(images.Style(), isShrink);
  EXPECT_EQ(images.Border(), 5);
  EXPECT_EQ(images.Image(), nullptr);

  // Four bytes where the loader expects one. The style bit is set, so a loader that skipped the
  // size check could go on to replace isShrink; the size must be checked before any value is
  // applied.
  const std::uint32_t wide = imfStyle;
  TCellHolder bad = record(&wide, 4);
  EXPECT_THROW_MSG(images.LoadFromCell(bad.get()), plat::Exception, "Несовпадение размера данных");
  EXPECT_EQ(images.Style(), isShrink);
}

}  // namespace
}  // namespace kr
