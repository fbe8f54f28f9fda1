// The image model: address texts build layered images by the grammar, both image cell kinds are
// read and written (damaged cells refused before anything is made), parts open, assign and
// change frames, and animated parts step by the image's tick rate.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "foundation/base/byte_coding.h"
#include "support/text_print.h"
#include "ui/images/image.h"
#include "ui/images/image_cache.h"
#include "ui/images/kr_bitmap.h"
#include "image_fixture.h"

namespace kr {
namespace {

using test::MakeBitmapCell;
using test::MakeSolidCell;
using test::TBitmapSpec;

// The expected source and rectangle of one part. Rectangles use the part's own coordinates, in
// which a layer covering the whole image runs from 0 to 1000 on both axes.
struct TPartWant {
  std::int32_t Store;
  std::string Name;
  std::int32_t Left, Top, Right, Bottom;
};

// The count is asserted first so that want[i] stays inside the vector. A failed ASSERT leaves this
// helper alone: the calling test goes on with its next statement.
void ExpectParts(TKRImage& image, const std::vector<TPartWant>& want, const std::string& text) {
  ASSERT_EQ(image.FrameCount(), static_cast<int>(want.size())) << text;
  for (int i = 0; i < image.FrameCount(); ++i) {
    const TImagePart& part = *image.GetFrame(i);
    const TPartWant& w = want[static_cast<std::size_t>(i)];
    EXPECT_EQ(part.GetSource().StoreIndex, w.Store) << text << " part " << i;
    EXPECT_TEXT_EQ(w.Name, part.GetSource().Name) << text << " part " << i;
    // Comparing the four sides as one vector makes a failure print the whole rectangle, not a
    // single side.
    EXPECT_EQ((std::vector<std::int32_t>{part.Left, part.Top, part.Right, part.Bottom}),
              (std::vector<std::int32_t>{w.Left, w.Top, w.Right, w.Bottom}))
        << text << " part " << i;
  }
}

// The number of colons before a layer picks its place: 0 whole image, 1 centre, 2 top left, 3 top
// right, 4 bottom right, 5 bottom left, and whole image again for 6 and 7. A layer with neither
// prefix nor name takes up its place but makes no part.
TEST(ImageAddressTest, LayersBecomePartsInTheirPlaces) {
  struct TCase {
    std::string Text;
    std::vector<TPartWant> Parts;
  };
  // In "a::b:c" the second layer is empty, so b is layer 2 (0 to 600) and c is layer 3 (400 to
  // 1000 across). In the eight-layer case l1, the centre layer, comes last in the part list
  // although it is second in the text. In "res>a>b" the first ">" ends the prefix and the second
  // belongs to the name.
  const std::vector<TCase> cases = {
      {"res>", {{1, "", 0, 0, 1000, 1000}}},
      {"button:ok", {{2, "button", 0, 0, 1000, 1000}, {2, "ok", 200, 200, 800, 800}}},
      {"a::b:c",
       {{2, "a", 0, 0, 1000, 1000}, {2, "b", 0, 0, 600, 600}, {2, "c", 400, 0, 1000, 600}}},
      {"l0:l1:l2:l3:l4:l5:l6:l7",
       {{2, "l0", 0, 0, 1000, 1000},
        {2, "l2", 0, 0, 600, 600},
        {2, "l3", 400, 0, 1000, 600},
        {2, "l4", 400, 400, 1000, 1000},
        {2, "l5", 0, 400, 600, 1000},
        {2, "l6", 0, 0, 1000, 1000},
        {2, "l7", 0, 0, 1000, 1000},
        {2, "l1", 200, 200, 800, 800}}},
      {"view:::::tree_plus", {{2, "view", 0, 0, 1000, 1000}, {2, "tree_plus", 0, 400, 600, 1000}}},
      {"form:res>help", {{2, "form", 0, 0, 1000, 1000}, {1, "help", 200, 200, 800, 800}}},
      {"classes::::edit",
       {{2, "classes", 0, 0, 1000, 1000}, {2, "edit", 400, 400, 1000, 1000}}},
      {"::::new", {{2, "new", 400, 400, 1000, 1000}}},
      {":::image::image", {{2, "image", 400, 0, 1000, 600}, {2, "image", 0, 400, 600, 1000}}},
      {"om>Тип:res>a>b", {{4, "Тип", 0, 0, 1000, 1000}, {1, "a>b", 200, 200, 800, 800}}},
      {"types\\list", {{2, "types\\list", 0, 0, 1000, 1000}}},
      {":", {}},
  };
  for (const TCase& c : cases) {
    // The second argument is the store for layers without a prefix, hence the 2 in most of the
    // wanted parts.
    auto image = TKRImage::CreateFromAddr(c.Text, 2);
    ExpectParts(*image, c.Parts, c.Text);
  }
  // "res>" is one empty part: no store picture is opened and nothing is drawn.
  auto empty = TKRImage::CreateFromAddr("res>", 2);
  // A prefix alone is enough to make a part, while ":" above makes none. Such a part has a store
  // index but counts as empty because its name is.
  EXPECT_TRUE(empty->GetFrame(0)->IsEmpty());
  EXPECT_EQ(empty->GetFrame(0)->SourceBitmap(), nullptr);
}

// SetAddress appends and does not replace. Places are counted within the new text, so "::over"
// lands at the top left whatever parts the image already has.
TEST(ImageAddressTest, ParsingAddsToThePartsThereAre) {
  auto image = TKRImage::CreateFromAddr("base", 3);
  image->SetAddress("::over", 3);
  ExpectParts(*image, {{3, "base", 0, 0, 1000, 1000}, {3, "over", 0, 0, 600, 600}}, "added");
  AssignImageAddr(*image, "");
  EXPECT_EQ(image->FrameCount(), 2);
}

// Prefixes are matched with case, so "Res" and "RES" fail although "res" is known. Layers are
// added as they are read: "base" is already in the image when the second layer raises, and "x"
// after it is not reached.
TEST(ImageAddressTest, UnknownPrefixRaisesAndKeepsTheEarlierLayers) {
  for (const std::string text : {"base:Res>help:x", "base:RES>help:x", "base:nope>help:x"}) {
    TKRImage image;
    // Cuts off "base:" (5 characters) and ":x" (2) to get the layer quoted in the message.
    // "base:Res>help:x" has 15 characters, which leaves 8: "Res>help".
    const std::string layer = text.substr(5, text.size() - 7);
    EXPECT_THROW_MSG(image.SetAddress(text, 2), EKRImage,
                     "Неверный префикс хранилища в имени \"" + layer + "\"");
    ExpectParts(image, {{2, "base", 0, 0, 1000, 1000}}, text);
  }
  // ImageFromAddr answers both an empty text and a bad prefix with null and does not raise, so its
  // callers must test the result.
  EXPECT_EQ(ImageFromAddr(""), nullptr);
  EXPECT_EQ(ImageFromAddr("a:bad>x"), nullptr);
  TKRImage image;
  // AssignImageAddr does not pass the error on either, but it keeps what was parsed before it: a
  // stays, and c after the bad layer is not added.
  AssignImageAddr(image, "a:bad>x:c");
  ExpectParts(image, {{2, "a", 0, 0, 1000, 1000}}, "assigned");
  auto made = ImageFromAddr("res>help");
  ASSERT_NE(made, nullptr);
  ExpectParts(*made, {{1, "help", 0, 0, 1000, 1000}}, "from address");
}

TEST(ImageAddressTest, AddressCellsRoundTripAndRefuseOtherKinds) {
  const TKRImageAddress address = MakeImageAddress(3, "folder\\Рисунок");
  TCellHolder cell = ImageAddressToCell(address);
  EXPECT_EQ(CellKind(cell.get()), kCellImageAddress);
  const TKRImageAddress back = CellToImageAddress(cell.get());
  EXPECT_EQ(back.StoreIndex, 3);
  EXPECT_TEXT_EQ("folder\\Рисунок", back.Name);

  // A null cell reads as the blank address, store 0 and no name, whereas a cell of another kind
  // raises.
  const TKRImageAddress none = CellToImageAddress(nullptr);
  EXPECT_EQ(none.StoreIndex, 0);
  EXPECT_TRUE(none.Name.empty());
  TCellHolder text(StringToCell("res>help"));
  EXPECT_THROW_MSG(CellToImageAddress(text.get()), EKRImage, "Ячейка не является адресом изображения");

  // A name without its closing zero ends with the cell.
  const char raw[] = {2, 0, 0, 0, 'o', 'k'};
  // The name starts after four leading bytes, and sizeof raw is 6 because the array has no
  // terminator. The reader must therefore stop at the cell's size and not search on for a zero.
  TCellHolder unterminated(MakeCell(kCellImageAddress, raw, sizeof raw));
  EXPECT_TEXT_EQ("ok", CellToImageAddress(unterminated.get()).Name);

  // Kind 14 sets the first part's address; the other parts stay.
  auto image = TKRImage::CreateFromAddr("a:b", 2);
  // Only the source of part 0 changes. Its rectangle stays, and so does the second part with its
  // centre place.
  image->LoadFromCell(cell.get());
  ExpectParts(*image, {{3, "folder\\Рисунок", 0, 0, 1000, 1000}, {2, "b", 200, 200, 800, 800}},
              "kind 14");
  EXPECT_THROW_MSG(image->LoadFromCell(text.get()), EKRImage, "Ячейка не является ресурсом изображения");
  // Unlike CellToImageAddress, loading an image refuses a null cell with the same error as a cell
  // of the wrong kind.
  EXPECT_THROW_MSG(image->LoadFromCell(nullptr), EKRImage, "Ячейка не является ресурсом изображения");
}

// --- Stored images ------------------------------------------------------------------------------

std::vector<std::uint8_t> StoredImage(std::int32_t width, std::int32_t height, std::int32_t count) {
  std::vector<std::uint8_t> bytes;
  // The header is four little-endian 32-bit numbers, 16 bytes in all; the part records follow
  // directly after it.
  AppendLE<std::int32_t>(bytes, 1);
  AppendLE<std::int32_t>(bytes, width);
  AppendLE<std::int32_t>(bytes, height);
  // The count is written as given and not tied to the records appended later, which lets the
  // damage tests announce more parts than they store.
  AppendLE<std::int32_t>(bytes, count);
  return bytes;
}

// Appends one part record: four 32-bit sides, then the complete inner cell. The inner cell begins
// with its own total size, so a record's length is known only after that size has been read.
void AppendPart(std::vector<std::uint8_t>& bytes, std::int32_t l, std::int32_t t, std::int32_t r,
                std::int32_t b, PConstCell cell) {
  for (std::int32_t v : {l, t, r, b}) AppendLE<std::int32_t>(bytes, v);
  if (cell) {
    // The copy starts at the cell itself, not at CellData, so that its size and kind go into the
    // record too.
    const auto* first = reinterpret_cast<const std::uint8_t*>(cell);
    bytes.insert(bytes.end(), first, first + CellSize(cell));
  } else {
    // An empty part is a bare size field whose value 4 counts just the field itself.
    AppendLE<std::uint32_t>(bytes, 4);
  }
}

// The holder owns the cell. Calls written as Wrap(bytes).get() are valid only within the full
// expression, so the pointer must not be stored.
TCellHolder Wrap(const std::vector<std::uint8_t>& bytes) {
  return TCellHolder(MakeCell(kCellImage, bytes.data(), bytes.size()));
}

// In a bitmap cell's data the digest takes bytes 34 to 49, right before the payload. The cell must
// hold at least 50 data bytes, as this helper does not check.
std::array<std::uint8_t, 16> DigestOf(PConstCell bitmapCell) {
  std::array<std::uint8_t, 16> digest{};
  std::memcpy(digest.data(), CellData(bitmapCell) + 34, 16);
  return digest;
}

// With no part to take a size from, width and height can come only from the stored header. The
// image is empty all the same.
TEST(ImageCellTest, NoPartsKeepsTheStoredSize) {
  auto image = TKRImage::CreateFromCell(Wrap(StoredImage(30, 20, 0)).get());
  EXPECT_TRUE(image->IsEmpty());
  EXPECT_EQ(image->Width, 30);
  EXPECT_EQ(image->Height, 20);
}

TEST(ImageCellTest, StoredResourceReadsBackEmbeddedWithTheSameDigest) {
  auto image = TKRImage::CreateFromAddr("res>help", 2);
  TKRBitmap* bitmap = image->FirstFrame()->SourceBitmap();
  image->FirstFrame()->OpenSource();
  // The bitmap is fetched after OpenSource, and the assertions below guard the calls made through
  // the pointer.
  bitmap = image->FirstFrame()->SourceBitmap();
  ASSERT_NE(bitmap, nullptr);
  ASSERT_GT(bitmap->Width(), 0);
  // Taken before saving, so it stands for the original store picture and not for anything the
  // round trip made.
  const auto digest = DigestOf(bitmap->GetCell());

  TCellHolder cell = image->SaveToCell();
  EXPECT_EQ(CellKind(cell.get()), kCellImage);
  auto back = TKRImage::CreateFromCell(cell.get());
  ASSERT_EQ(back->FrameCount(), 1);
  TImagePart& part = *back->GetFrame(0);
  // Saving puts the picture itself into the cell. The part read back no longer refers to the store
  // (index 0, no name) and is known by the digest of its bitmap.
  EXPECT_TRUE(part.GetSource().Embedded);
  EXPECT_EQ(part.GetSource().StoreIndex, 0);
  EXPECT_TRUE(part.GetSource().Name.empty());
  EXPECT_EQ(part.Source().Digest, digest);
  EXPECT_EQ((std::vector<std::int32_t>{part.Left, part.Top, part.Right, part.Bottom}),
            (std::vector<std::int32_t>{0, 0, 1000, 1000}));
  EXPECT_EQ(back->GetSize(), image->GetSize());
  EXPECT_EQ(back->Width, 64);
}

TEST(ImageCellTest, PartsAndEmptyPartsSurviveARoundTrip) {
  TCellHolder red = MakeSolidCell({.Width = 3, .Height = 2}, test::Bgra(0, 0, 255, 255));
  auto bytes = StoredImage(40, 50, 3);
  AppendPart(bytes, 0, 0, 1000, 1000, red.get());
  // The empty record sits between two filled ones to show that it keeps its index and its
  // rectangle, and that the reader finds the next record right behind its 4-byte size.
  AppendPart(bytes, 1, 2, 3, 4, nullptr);
  AppendPart(bytes, 400, 0, 1000, 600, red.get());
  auto image = TKRImage::CreateFromCell(Wrap(bytes).get());
  ASSERT_EQ(image->FrameCount(), 3);
  EXPECT_FALSE(image->GetFrame(0)->IsEmpty());
  EXPECT_TRUE(image->GetFrame(1)->IsEmpty());
  EXPECT_EQ(image->GetFrame(1)->Right, 3);
  // The unary plus makes a copy, since EXPECT_EQ takes references and the packed information
  // record's fields cannot be bound to one.
  EXPECT_EQ(+image->GetFrame(2)->BitmapInfo().Width, 3);
  // The size comes from the header, 40 x 50, and not from the 3 x 2 bitmaps inside.
  EXPECT_EQ(image->GetSize(), (plat::TSize{40, 50}));

  // Written again, the stored image has the same bytes.
  TCellHolder again = image->SaveToCell();
  EXPECT_TRUE(SameCell(again.get(), Wrap(bytes).get()));
}

TEST(ImageCellTest, DamagedStoredImagesAreRefusedBeforeAnythingIsMade) {
  TCellHolder red = MakeSolidCell({.Width = 2, .Height = 2}, test::Bgra(0, 0, 255, 255));
  // A sound image with one part, from which the case below cuts a byte.
  std::vector<std::uint8_t> one = StoredImage(10, 10, 1);
  AppendPart(one, 0, 0, 1000, 1000, red.get());

  struct TCase {
    const char* What;
    std::vector<std::uint8_t> Bytes;
  };
  std::vector<TCase> cases;
  cases.push_back({"short header", {1, 0, 0, 0, 5, 0}});
  // No record bytes follow this header, so the count has to be held against the bytes left before
  // it is used to make parts.
  cases.push_back({"count above the bytes", StoredImage(1, 1, 0x7FFFFFFF)});
  cases.push_back({"negative count", StoredImage(1, 1, -1)});
  {
    auto b = one;
    b.resize(b.size() - 1);  // the inner cell is one byte longer than what is left
    cases.push_back({"inner cell past the end", b});
  }
  {
    // Written by hand because AppendPart cannot produce a wrong size. A reader that moved on by 2
    // would take its next record from inside this one.
    auto b = StoredImage(1, 1, 1);
    for (std::int32_t v : {0, 0, 1000, 1000}) AppendLE<std::int32_t>(b, v);
    AppendLE<std::uint32_t>(b, 2);  // total size below the header
    cases.push_back({"inner cell below its header", b});
  }
  {
    auto b = StoredImage(1, 1, 2);
    AppendPart(b, 0, 0, 1000, 1000, nullptr);
    cases.push_back({"second record missing", b});
  }
  for (const TCase& c : cases) {
    // A fresh image per case, with a known name and Width 7 as markers: if the reader cleared or
    // filled anything before refusing, one of the checks after the catch would show it.
    auto image = TKRImage::CreateFromAddr("keep", 2);
    image->Width = 7;
    try {
      image->LoadFromCell(Wrap(c.Bytes).get());
      ADD_FAILURE() << c.What << " was read";
    } catch (const EKRImage& e) {
      // Only the beginning of the message is compared, because its ending may differ by kind of
      // damage. rfind with position 0 tests for a prefix.
      EXPECT_EQ(e.Message.rfind("Ячейка изображения повреждена", 0), 0u) << c.What;
    }
    ASSERT_EQ(image->FrameCount(), 1) << c.What;
    EXPECT_TEXT_EQ("keep", image->GetFrame(0)->GetSource().Name) << c.What;
    EXPECT_EQ(image->Width, 7) << c.What;
  }
}

TEST(ImageCellTest, UndecodableEmbeddedBitmapRaisesAndLeavesThePartEmpty) {
  // The data is the four signature bytes, the literal's closing zero included; the rest of the
  // 50-byte bitmap header is absent.
  TCellHolder bad(MakeCell(kCellBitmap, "kri", 4));
  TImagePart* part = nullptr;
  TKRImage image;
  part = image.AddFrame();
  EXPECT_THROW(part->LoadFromCell(bad.get()), plat::Exception);
  EXPECT_TRUE(part->IsEmpty());
  auto bytes = StoredImage(1, 1, 1);
  AppendPart(bytes, 0, 0, 1000, 1000, bad.get());
  // Here the outer records are sound and the fault lies in the inner bitmap, so the error comes
  // from opening the part. The count stays 1: the part added above is not joined by a second.
  EXPECT_THROW(image.LoadFromCell(Wrap(bytes).get()), plat::Exception);
  EXPECT_EQ(image.FrameCount(), 1);
}

// --- Parts, copies, sizes -------------------------------------------------------------------------

TEST(ImagePartTest, FrameIndexMustBeInsideTheBitmap) {
  TKRImage image;
  TImagePart* empty = image.AddFrame();
  // Frame 0 is allowed even on an empty part, so a frame can be reset without asking for a bitmap
  // first. Any later index needs a bitmap that has it.
  EXPECT_NO_THROW(empty->SetFrame(0));
  EXPECT_THROW_MSG(empty->SetFrame(1), EKRImage, "Попытка установить недопустимый номер кадра");

  TCellHolder three = MakeSolidCell({.Frames = 3}, 0);
  TImagePart* part = image.AddFrame();
  part->LoadFromCell(three.get());
  EXPECT_EQ(+part->BitmapInfo().FrameCount, 3);
  part->SetFrame(2);
  EXPECT_EQ(part->Frame(), 2);
  EXPECT_THROW_MSG(part->SetFrame(3), EKRImage, "Попытка установить недопустимый номер кадра");
  EXPECT_THROW_MSG(part->SetFrame(-1), EKRImage, "Попытка установить недопустимый номер кадра");
  // Three frames allow 0 to 2. The refused 3 and -1 leave the earlier choice of 2 in place.
  EXPECT_EQ(part->Frame(), 2);
}

TEST(ImagePartTest, TheSameSourceKeepsItsOpenedPicture) {
  TCellHolder first = MakeSolidCell({.Width = 3, .Height = 3}, 1);
  TCellHolder second = MakeSolidCell({.Width = 5, .Height = 3}, 2);
  TKRImage image;
  TImagePart* part = image.AddFrame();
  part->LoadFromCell(first.get());
  // The address is kept to tell a reused picture from one decoded again: loading the same cell
  // must return this very object.
  TKRBitmap* opened = part->SourceBitmap();
  ASSERT_NE(opened, nullptr);
  part->LoadFromCell(first.get());
  EXPECT_EQ(part->SourceBitmap(), opened);
  part->LoadFromCell(second.get());
  EXPECT_EQ(+part->BitmapInfo().Width, 5);
  // An address without a name empties the part and drops the embedded picture. BitmapInfo can
  // still be called afterwards and reports width 0.
  part->SetAddress(MakeImageAddress(1, ""));
  EXPECT_TRUE(part->IsEmpty());
  EXPECT_EQ(part->SourceBitmap(), nullptr);
  EXPECT_EQ(+part->BitmapInfo().Width, 0);
}

TEST(ImagePartTest, AssignCloneAndClear) {
  TCellHolder frames = MakeSolidCell({.Width = 5, .Height = 6, .Frames = 2}, 0);
  auto image = TKRImage::CreateFromAddr("a:b", 2);
  // Turns the centre part into an embedded one. That is why the clone is expected to have store 0
  // and no name there, still in the 200 to 800 rectangle.
  image->GetFrame(1)->LoadFromCell(frames.get());
  image->GetFrame(1)->SetFrame(1);
  image->Width = 33;
  image->SetModifier(0, 100);
  image->SetModifier(1, 20, 0xFF);

  // LiveImages is counted by the shared manager and may include images from elsewhere, so the test
  // compares against this starting value.
  const std::int64_t live = ImageMan().LiveImages;
  auto copy = image->Clone();
  EXPECT_EQ(ImageMan().LiveImages, live + 1);
  EXPECT_EQ(copy->Width, 33);
  EXPECT_EQ(copy->Modifiers(), image->Modifiers());
  ExpectParts(*copy, {{2, "a", 0, 0, 1000, 1000}, {0, "", 200, 200, 800, 800}}, "clone");
  EXPECT_EQ(copy->GetFrame(1)->Frame(), 1);
  EXPECT_EQ(copy->GetFrame(1)->Source().Digest, image->GetFrame(1)->Source().Digest);
  EXPECT_EQ(copy->GetFrame(1)->SourceBitmap(), image->GetFrame(1)->SourceBitmap());  // shared

  // Clear removes the parts and the modifiers but leaves the set Width.
  copy->Clear();
  EXPECT_TRUE(copy->IsEmpty());
  EXPECT_EQ(copy->Width, 33);
  EXPECT_EQ(copy->Modifiers(), TImageModifiers{});
  // The clone has to be destroyed before the count can return to its starting value; clearing it
  // is not enough.
  copy.reset();
  EXPECT_EQ(ImageMan().LiveImages, live);
}

TEST(ImagePartTest, SizeIsTheBitmapsUnlessLayered) {
  TKRImage image;
  EXPECT_EQ(image.GetSize(), (plat::TSize{0, 0}));
  EXPECT_EQ(image.FrameCount(), 1);  // an empty part was appended
  TCellHolder cell = MakeSolidCell({.Width = 7, .Height = 9}, 0);
  image.FirstFrame()->LoadFromCell(cell.get());
  // A single part gives the image the size of its bitmap. As soon as a second part is added, even
  // an empty one, the size is 64 x 64, since nothing here sets Width or Height.
  EXPECT_EQ(image.GetSize(), (plat::TSize{7, 9}));
  image.AddFrame();
  EXPECT_EQ(image.GetSize(), (plat::TSize{64, 64}));

  // Inserting at 0 moves the two existing parts up, and growing from 3 to 5 adds at the end, so
  // "first" keeps index 0 until it is moved to 4. Deleting it and shrinking to 1 leaves index 3
  // out of range.
  image.InsertFrame(0)->SetAddress(MakeImageAddress(2, "first"));
  image.SetFrameCount(5);
  EXPECT_EQ(image.FrameCount(), 5);
  EXPECT_TEXT_EQ("first", image.GetFrame(0)->GetSource().Name);
  image.MoveFrameToEnd(image.GetFrame(0));
  EXPECT_TEXT_EQ("first", image.GetFrame(4)->GetSource().Name);
  image.DeleteFrame(4);
  image.SetFrameCount(1);
  EXPECT_EQ(image.FrameCount(), 1);
  EXPECT_THROW(image.DeleteFrame(3), EKRImage);
}

TEST(ImageManTest, StoresByPrefixAndAGrowingWorkBitmap) {
  TKRImageMan& man = ImageMan();
  EXPECT_EQ(man.StoreIndexByPrefix("res"), 1);
  EXPECT_EQ(man.StoreIndexByPrefix("om"), 4);
  // 0 means that no store has the prefix. It is the answer for wrong case and for an empty prefix
  // as well.
  EXPECT_EQ(man.StoreIndexByPrefix("Res"), 0);
  EXPECT_EQ(man.StoreIndexByPrefix(""), 0);
  ASSERT_NE(man.GetStore(1), nullptr);
  EXPECT_TEXT_EQ("Встроенные системные иконы", man.GetStore(1)->GetName());

  TKRBitmap& work = man.GetWorkBitmap(30, 10);
  // At least, not exactly: the work bitmap is shared through the manager and may already be larger
  // from an earlier request.
  EXPECT_GE(work.Width(), 30);
  EXPECT_GE(work.Height(), 10);
  const std::int32_t wide = work.Width();
  // A narrow, tall request grows the height and keeps the width, so each side only grows. Callers
  // get the same object again and must not take its size for the one they asked for.
  man.GetWorkBitmap(5, 40);
  EXPECT_EQ(work.Width(), wide);
  EXPECT_GE(work.Height(), 40);
  EXPECT_EQ(&man.GetWorkBitmap(1, 1), &work);
}

// --- Animation ----------------------------------------------------------------------------------

std::unique_ptr<TKRImage> AnimatedImage(const std::vector<TBitmapSpec>& specs) {
  auto image = std::make_unique<TKRImage>();
  for (const TBitmapSpec& spec : specs) {
    // The frame rate doubles as the pixel value, so parts with different rates also have different
    // pixels.
    TCellHolder cell = MakeSolidCell(spec, static_cast<std::uint32_t>(spec.FrameRate));
    image->AddFrame()->LoadFromCell(cell.get());
  }
  return image;
}

TEST(ImageAnimationTest, StillPartsAreNotAnimated) {
  // Animation needs both a mode other than 0 and a positive rate. This image has the rate without
  // the mode; the next one has modes with rates 0 and -4. Neither is animated, and the tick rate
  // falls back to 1, which keeps a division by it valid.
  auto still = AnimatedImage({{.Frames = 2, .FrameRate = 5, .AnimationMode = 0}});
  EXPECT_FALSE(still->IsAnimated());
  EXPECT_EQ(still->GetTickRate(), 1);
  auto noRate = AnimatedImage({{.Frames = 2, .FrameRate = 0, .AnimationMode = 1},
                               {.Frames = 2, .FrameRate = -4, .AnimationMode = 2}});
  EXPECT_FALSE(noRate->IsAnimated());
  EXPECT_EQ(noRate->GetTickRate(), 1);
  noRate->AnimationTick();
  EXPECT_EQ(noRate->GetFrame(0)->Frame(), 0);
}

TEST(ImageAnimationTest, RatesTwoAndThreeTickSixTimesASecond) {
  auto image = AnimatedImage({{.Frames = 3, .FrameRate = 2, .AnimationMode = 1},
                              {.Frames = 3, .FrameRate = 3, .AnimationMode = 1}});
  EXPECT_TRUE(image->IsAnimated());
  // The tick rate is the least common multiple of the part rates, so each part steps after a whole
  // number of ticks: every third tick at rate 2, every second at rate 3.
  EXPECT_EQ(image->GetTickRate(), 6);
  EXPECT_EQ(1000 / image->GetTickRate(), 166);
  std::vector<std::int32_t> slow, fast;
  for (int tick = 0; tick < 9; ++tick) {
    image->AnimationTick();
    slow.push_back(image->GetFrame(0)->Frame());
    fast.push_back(image->GetFrame(1)->Frame());
  }
  // The slow part steps on ticks 3, 6 and 9, the fast one on 2, 4, 6 and 8. In mode 1 both go from
  // the last frame, 2, back to 0.
  EXPECT_EQ(slow, (std::vector<std::int32_t>{0, 0, 1, 1, 1, 2, 2, 2, 0}));
  EXPECT_EQ(fast, (std::vector<std::int32_t>{0, 1, 1, 2, 2, 0, 0, 1, 1}));
}

TEST(ImageAnimationTest, BackAndForthTurnsAtBothEnds) {
  auto image = AnimatedImage({{.Frames = 4, .FrameRate = 1, .AnimationMode = 2},
                              {.Frames = 1, .FrameRate = 1, .AnimationMode = 2}});
  // The list starts with the frame shown before any tick, so seven ticks give eight entries.
  std::vector<std::int32_t> shown{image->GetFrame(0)->Frame()};
  for (int tick = 0; tick < 7; ++tick) {
    image->AnimationTick();
    shown.push_back(image->GetFrame(0)->Frame());
    EXPECT_EQ(image->GetFrame(1)->Frame(), 0);
  }
  // The end frames are shown once per turn, not twice: after 3 comes 2, and after 0 comes 1. The
  // one-frame part has nowhere to turn and must stay at 0.
  EXPECT_EQ(shown, (std::vector<std::int32_t>{0, 1, 2, 3, 2, 1, 0, 1}));
}

TEST(ImageAnimationTest, TickRateDoesNotOverflow) {
  const std::int32_t big = std::numeric_limits<std::int32_t>::max();
  auto image = AnimatedImage({{.Frames = 2, .FrameRate = big, .AnimationMode = 1},
                              {.Frames = 2, .FrameRate = big - 1, .AnimationMode = 1}});
  // Neighbouring numbers share no factor, so the common multiple would be big * (big - 1), about
  // 4.6e18 and far beyond 32 bits. The result is held at big, at which the first part steps on
  // every tick.
  EXPECT_EQ(image->GetTickRate(), big);
  image->AnimationTick();
  EXPECT_EQ(image->GetFrame(0)->Frame(), 1);
}

}  // namespace
}  // namespace kr
