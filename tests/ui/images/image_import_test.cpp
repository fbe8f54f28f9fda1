/*
 * Builds small bitmap and icon files byte by byte, passes them through the picture importer and
 * exporter, and checks the resulting cells, pixels, errors and files on disk. The Dib helper makes
 * the picture data that both BmpFile and IcoFile wrap, and PixelOf reads results back in the
 * channel order the makers used. Two rules recur: the source depth decides between a lossless
 * alpha payload and JPEG, and a refused export leaves no file behind. Comparisons are therefore
 * exact for lossless paths and within a tolerance where JPEG, blending or resampling takes part.
 */
#include "ui/images/image_import.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "data/retail/retail_imports.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "platform/engine_services.h"
#include "platform/gui/picture_files.h"
#include "support/engine_fixture.h"
#include "support/temp_folder.h"
#include "support/text_print.h"
#include "ui/images/image.h"
#include "ui/ui_module.h"

namespace kr {
namespace {

using Bytes = std::vector<std::uint8_t>;
// A pixel as blue, green, red, alpha.
struct TBgra {
  // The declaration order matters, because brace lists fill it blue first: TBgra{1, 2, 3, a} has
  // blue 1 and red 3. It also matches the byte order of a pixel in memory.
  std::uint8_t B = 0, G = 0, R = 0, A = 0;
};
using TPixelFn = std::function<TBgra(int x, int y)>;

// Appends the low 16 bits, low byte first, and drops anything higher; Put16(v, 0x1234) adds 34
// then 12.
void Put16(Bytes& v, std::uint32_t x) {
  v.push_back(static_cast<std::uint8_t>(x));
  v.push_back(static_cast<std::uint8_t>(x >> 8));
}
// Sends the low half first, so the four bytes come out little-endian as the file formats need.
// Negative fields are cast to unsigned by the callers and keep their two's complement bits.
void Put32(Bytes& v, std::uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}

// A BITMAPINFOHEADER and bottom-up rows of 24 or 32 bits; `heightField` is what the header says.
Bytes Dib(int w, int h, int bpp, std::int32_t heightField, const TPixelFn& pixel) {
  Bytes v;
  // The header's own size. The fields written here add up to it: 4 + 4 + 4 + 2 + 2 bytes, then six
  // zero fields of 4 bytes, make 40.
  Put32(v, 40);
  Put32(v, static_cast<std::uint32_t>(w));
  // Kept apart from h because an icon states twice the picture height, counting the mask rows that
  // follow, while only h colour rows are written here.
  Put32(v, static_cast<std::uint32_t>(heightField));
  Put16(v, 1);
  Put16(v, static_cast<std::uint32_t>(bpp));
  for (int i = 0; i < 6; ++i) Put32(v, 0);
  // A positive height in the header means the last row is stored first, so y runs downwards.
  for (int y = h - 1; y >= 0; --y) {
    // Padding counts from the start of the row: rows must fill a multiple of 4 bytes. A 5-pixel
    // row at 24 bits has 15 bytes and gets 1 zero; 32-bit rows never need any.
    std::size_t rowStart = v.size();
    for (int x = 0; x < w; ++x) {
      const TBgra p = pixel(x, y);
      v.insert(v.end(), {p.B, p.G, p.R});
      // At 24 bits the alpha from the pixel function is dropped, which lets one function serve
      // both depths.
      if (bpp == 32) v.push_back(p.A);
    }
    while ((v.size() - rowStart) % 4) v.push_back(0);
  }
  return v;
}

// A Windows bitmap file.
Bytes BmpFile(int w, int h, int bpp, const TPixelFn& pixel) {
  const Bytes dib = Dib(w, h, bpp, h, pixel);
  Bytes v{'B', 'M'};
  // The whole file's size: the 14-byte file header plus the header and rows made by Dib.
  Put32(v, static_cast<std::uint32_t>(14 + dib.size()));
  Put32(v, 0);
  // The offset of the pixels, 14 + 40. It holds only because no colour table stands between the
  // header and the rows.
  Put32(v, 54);
  v.insert(v.end(), dib.begin(), dib.end());
  return v;
}

// A one-picture icon file: a 32-bit colour picture and its 1-bit mask (true: transparent).
Bytes IcoFile(int w, int h, const TPixelFn& color, const std::function<bool(int, int)>& mask) {
  Bytes dib = Dib(w, h, 32, 2 * h, color);
  // Mask rows are rounded up to 32 bits: for w = 16, (16 + 31) / 32 * 4 = 4 bytes, of which 2
  // carry bits.
  const int maskRow = (w + 31) / 32 * 4;
  for (int y = h - 1; y >= 0; --y) {
    Bytes row(static_cast<std::size_t>(maskRow), 0);
    // The leftmost pixel is the highest bit of its byte: x = 10 sets 0x80 >> 2 = 0x20 in byte 1.
    for (int x = 0; x < w; ++x)
      if (mask(x, y))
        row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    dib.insert(dib.end(), row.begin(), row.end());
  }
  Bytes v;
  // The directory header: a reserved zero, type 1 for an icon, and a count of one picture.
  Put16(v, 0);
  Put16(v, 1);
  Put16(v, 1);
  // Width and height have one byte each in the entry, so this helper suits sizes up to 255; the
  // entry gives the height of the picture alone, not the doubled one.
  v.push_back(static_cast<std::uint8_t>(w));
  v.push_back(static_cast<std::uint8_t>(h));
  v.push_back(0);
  v.push_back(0);
  Put16(v, 1);
  Put16(v, 32);
  Put32(v, static_cast<std::uint32_t>(dib.size()));
  // The picture data begins after the 6-byte directory header and one 16-byte entry, 6 + 16 = 22.
  Put32(v, 22);
  v.insert(v.end(), dib.begin(), dib.end());
  return v;
}

plat::TMemoryStream StreamOf(const Bytes& bytes) {
  plat::TMemoryStream stream;
  // An empty vector may have a null data pointer, so nothing is written for it. The rewind
  // afterwards is needed because writing leaves the position at the end, where a loader would find
  // no bytes.
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  stream.SetPosition(0);
  return stream;
}

// The bitmap cell's fields as stored: flags at data offset 16, the payload from offset 50.
std::uint8_t CellFlags(PConstCell cell) { return CellData(cell)[16]; }
const std::uint8_t* CellPayload(PConstCell cell) { return CellData(cell) + 50; }

// Relies on rows of exactly Width * 4 bytes without padding, as the frames of this bitmap type are
// laid out.
TBgra PixelOf(const TKRBitmap& bitmap, int frame, int x, int y) {
  const std::uint8_t* p = bitmap.FramePtr(frame) + (std::int64_t{y} * bitmap.Width() + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}
TBgra PixelOf(const plat::TBitmap& bitmap, int x, int y) {
  // A 24-bit row has 3 bytes per pixel and no fourth byte to read, so alpha is reported as 255
  // there. Rows are reached through ScanLine, which takes care of their order and padding.
  const std::uint8_t* p = bitmap.ScanLine(y) + x * (bitmap.PixelFormat() == plat::pf24bit ? 3 : 4);
  return {p[0], p[1], p[2], bitmap.PixelFormat() == plat::pf24bit ? std::uint8_t{255} : p[3]};
}

// A single-frame bitmap cell of the engine with alpha.
TCellHolder BitmapCell(int w, int h, const TPixelFn& pixel) {
  TKRBitmap bitmap;
  bitmap.SetSize(w, h);
  // The flag has to be set before SaveToCell, since it is part of the saved cell and marks the
  // fourth byte as alpha.
  bitmap.Info().Flags = kBitmapAlpha;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const TBgra p = pixel(x, y);
      std::uint8_t* to = bitmap.FramePtr(0) + (y * w + x) * 4;
      to[0] = p.B, to[1] = p.G, to[2] = p.R, to[3] = p.A;
    }
  return bitmap.SaveToCell();
}

// Takes red first, as colours are usually spoken of, and swaps to the blue-first order of the
// struct.
TBgra Opaque(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {b, g, r, 255}; }

class ImageImportTest : public test::TempFolderTest {
 protected:
  // The length is passed explicitly because the files contain zero bytes, which would end a plain
  // C string early.
  void Write(const std::string& name, const Bytes& bytes) {
    Put(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  Bytes Read(const std::string& name) {
    const std::string text = Get(name);
    return Bytes(text.begin(), text.end());
  }
};

// Only what follows the last dot of the last path component counts, in any letter case:
// "a.jpg.txt" and "dir.png/file" give 0, while ".bmp" gives 3 though nothing precedes the dot.
TEST(ImageFileKindTest, ByLowerCasedExtension) {
  const struct {
    const char* Name;
    int Kind;
  } cases[] = {
      {"photo.jpg", 1},      {"photo.JPEG", 1},  {"c:\\pics\\a.Jpeg", 1}, {"a.png", 2},
      {"a.PNG", 2},          {"a.bmp", 3},       {"a.ico", 4},            {"a.kri", 5},
      {"a.KRI", 5},          {"noextension", 0}, {"a.gif", 0},            {"a.jpg.txt", 0},
      {"dir.png/file", 0},   {"a.", 0},          {"", 0},                 {".bmp", 3},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TKRImageImport::ImageFileKind(c.Name), c.Kind) << c.Name;
}

TEST_F(ImageImportTest, UnsupportedKindsRaise) {
  // The contents are a valid bitmap, so the refusal comes from the missing extension alone.
  Write("picture", BmpFile(2, 2, 24, [](int, int) { return Opaque(1, 2, 3); }));
  EXPECT_THROW_MSG(TKRImageImport::LoadImageFile(Path("picture")), EKRException,
                   "Формат изображения пока не поддерживается");
  // 0 and 6 lie just outside the kinds 1 to 5 that ImageFileKind gives; the others are further
  // off.
  for (int kind : {0, 6, -1, 100}) {
    plat::TMemoryStream stream = StreamOf({1, 2, 3});
    EXPECT_THROW_MSG(TKRImageImport::LoadPictureStream(kind, stream), EKRException,
                     "Формат изображения пока не поддерживается");
  }
  // A missing file is the file layer's error, whatever the kind.
  EXPECT_THROW(TKRImageImport::LoadImageFile(Path("missing.bmp")), plat::Exception);
}

TEST_F(ImageImportTest, BitmapDepthChoosesThePayload) {
  const TPixelFn pixel = [](int x, int y) {
    return TBgra{static_cast<std::uint8_t>(x * 20), static_cast<std::uint8_t>(y * 20), 90, 200};
  };
  // Both files come from the same pixel function, so the depth is the only difference; the alpha
  // of 200 survives only in the 32-bit one.
  Write("deep.bmp", BmpFile(6, 5, 32, pixel));
  Write("flat.bmp", BmpFile(6, 5, 24, pixel));

  TCellHolder deep = TKRImageImport::LoadImageFile(Path("deep.bmp"));
  ASSERT_EQ(CellKind(deep.get()), kCellBitmap);
  EXPECT_EQ(CellFlags(deep.get()), kBitmapAlpha);
  EXPECT_EQ(CellPayload(deep.get())[0], 0x78);  // a zlib stream
  std::unique_ptr<TKRBitmap> back = TKRBitmap::CreateFromCell(deep.get());
  EXPECT_EQ(back->Width(), 6);
  EXPECT_EQ(back->Height(), 5);
  EXPECT_EQ(back->FrameCount(), 1);
  // Pixel (3, 4) has blue 3 * 20 = 60 and green 4 * 20 = 80. Exact equality is fair here because
  // the zlib payload is lossless, and row 4 being the bottom one also shows that rows are not
  // flipped.
  EXPECT_EQ(PixelOf(*back, 0, 3, 4).B, 60);
  EXPECT_EQ(PixelOf(*back, 0, 3, 4).G, 80);
  EXPECT_EQ(PixelOf(*back, 0, 3, 4).A, 200);

  // Without alpha the payload is JPEG, which is lossy, so only the start of the stream is checked
  // and not the pixels.
  TCellHolder flat = TKRImageImport::LoadImageFile(Path("flat.bmp"));
  ASSERT_EQ(CellKind(flat.get()), kCellBitmap);
  EXPECT_EQ(CellFlags(flat.get()), kBitmapJpeg);
  EXPECT_EQ(CellPayload(flat.get())[0], 0xFF);  // a JPEG file: FF D8
  EXPECT_EQ(CellPayload(flat.get())[1], 0xD8);
}

TEST(BitmapStripTest, CutsFramesAndDropsTheRest) {
  // Every pixel names its own column and row.
  const auto fill = [](plat::TBitmap& b) {
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x) {
        std::uint8_t* p = b.ScanLine(y) + x * (b.PixelFormat() == plat::pf24bit ? 3 : 4);
        p[0] = static_cast<std::uint8_t>(x);
        p[1] = static_cast<std::uint8_t>(y);
        p[2] = 7;
        if (b.PixelFormat() == plat::pf32bit) p[3] = 128;
      }
  };
  plat::TBitmap strip(100, 20, plat::pf24bit);
  fill(strip);
  // 100 columns in 3 frames give 100 / 3 = 33 each; column 99 belongs to no frame and is dropped.
  std::unique_ptr<TKRBitmap> frames = TKRImageImport::BitmapStripToKRBitmap(strip, 3, true);
  EXPECT_EQ(strip.PixelFormat(), plat::pf32bit);  // the caller's bitmap is turned to 32 bits
  EXPECT_EQ(frames->Width(), 33);
  EXPECT_EQ(frames->Height(), 20);
  EXPECT_EQ(frames->FrameCount(), 3);
  // The flag follows the depth the strip had on entry, 24 bits, and not the 32 bits it was turned
  // to on the way.
  EXPECT_EQ(frames->Info().Flags, kBitmapJpeg);
  EXPECT_EQ(+frames->Info().FrameRate, 0);  // a copy: the record is packed
  EXPECT_EQ(frames->Info().AnimationMode, 0);
  for (int f = 0; f < 3; ++f)
    for (auto [x, y] : {std::pair{0, 0}, {32, 19}, {17, 5}}) {
      // The blue byte names the source column: frame 2 at x = 32 must come from 2 * 33 + 32 = 98,
      // the last column kept.
      EXPECT_EQ(PixelOf(*frames, f, x, y).B, f * 33 + x) << f << " " << x << " " << y;
      EXPECT_EQ(PixelOf(*frames, f, x, y).G, y);
    }

  plat::TBitmap column(20, 100, plat::pf32bit);
  fill(column);
  // With false the cut runs along the height, so row 32 of frame 2 comes from source row 2 * 33 +
  // 32 = 98. The strip had 32 bits on entry, hence the alpha flag and the kept alpha of 128.
  std::unique_ptr<TKRBitmap> rows = TKRImageImport::BitmapStripToKRBitmap(column, 3, false);
  EXPECT_EQ(rows->Width(), 20);
  EXPECT_EQ(rows->Height(), 33);
  EXPECT_EQ(rows->Info().Flags, kBitmapAlpha);
  EXPECT_EQ(PixelOf(*rows, 2, 19, 32).B, 19);
  EXPECT_EQ(PixelOf(*rows, 2, 19, 32).G, 98);
  EXPECT_EQ(PixelOf(*rows, 2, 19, 32).A, 128);

  plat::TBitmap any(4, 4, plat::pf32bit);
  EXPECT_THROW(TKRImageImport::BitmapStripToKRBitmap(any, 0, true), EKRException);
  // More frames than pixels on the cut side would make frames of no pixels.
  EXPECT_THROW(TKRImageImport::BitmapStripToKRBitmap(any, 5, false), EKRException);
  // The limit case: 4 frames from 4 rows leave one row each, which is still accepted.
  EXPECT_EQ(TKRImageImport::BitmapStripToKRBitmap(any, 4, false)->Height(), 1);
}

TEST(BitmapHasAlphaTest, AnyFourthByte) {
  plat::TBitmap b(3, 2, plat::pf32bit);
  EXPECT_FALSE(TKRImageImport::BitmapHasAlpha(b));
  // The fourth byte of the very last pixel, at its smallest non-zero value: the scan has to reach
  // the end and must not ask for a higher threshold.
  b.ScanLine(1)[2 * 4 + 3] = 1;
  EXPECT_TRUE(TKRImageImport::BitmapHasAlpha(b));
  plat::TBitmap empty;
  EXPECT_FALSE(TKRImageImport::BitmapHasAlpha(empty));
}

TEST_F(ImageImportTest, IconTakesTransparencyFromItsMask) {
  const TPixelFn noAlpha = [](int x, int y) {
    // Alpha is 0 in every colour pixel, which is what makes the importer turn to the mask for
    // transparency.
    return TBgra{static_cast<std::uint8_t>(10 + x), static_cast<std::uint8_t>(10 + y), 50, 0};
  };
  const auto diagonal = [](int x, int y) { return x == y; };
  const Bytes file = IcoFile(16, 16, noAlpha, diagonal);
  plat::TMemoryStream stream = StreamOf(file);
  std::unique_ptr<plat::TBitmap> icon = TKRImageImport::LoadIconStream(stream);
  ASSERT_EQ(icon->PixelFormat(), plat::pf32bit);
  for (auto [x, y] : {std::pair{0, 0}, {5, 5}, {15, 15}}) EXPECT_EQ(PixelOf(*icon, x, y).A, 0);
  for (auto [x, y] : {std::pair{1, 0}, {0, 15}, {15, 3}}) EXPECT_EQ(PixelOf(*icon, x, y).A, 255);
  // Blue is 10 + x = 13: the colour stays as stored when alpha is filled in from the mask.
  EXPECT_EQ(PixelOf(*icon, 3, 4).B, 13);

  // A colour picture with its own alpha keeps it; the mask is not read.
  const Bytes withAlpha = IcoFile(
      16, 16, [](int x, int) { return TBgra{1, 2, 3, static_cast<std::uint8_t>(x * 16)}; },
      [](int, int) { return true; });
  plat::TMemoryStream second = StreamOf(withAlpha);
  icon = TKRImageImport::LoadIconStream(second);
  // Column 5 has alpha 5 * 16 = 80. The mask marks every pixel transparent, so reading it would
  // have given 0 here.
  EXPECT_EQ(PixelOf(*icon, 5, 7).A, 80);
  EXPECT_EQ(PixelOf(*icon, 0, 7).A, 0);

  // Through the file importer the icon becomes a bitmap cell with alpha.
  Write("mark.ICO", file);
  TCellHolder cell = TKRImageImport::LoadImageFile(Path("mark.ICO"));
  EXPECT_EQ(CellFlags(cell.get()), kBitmapAlpha);
  EXPECT_EQ(PixelOf(*TKRBitmap::CreateFromCell(cell.get()), 0, 7, 7).A, 0);
}

TEST_F(ImageImportTest, KriIsTakenAsItIsWhenItIsOneWholeCell) {
  TCellHolder cell = BitmapCell(3, 2, [](int x, int y) { return Opaque(x, y, 9); });
  // A cell is one contiguous block whose size CellSize reports, so the file is a plain copy of its
  // memory.
  Bytes bytes(reinterpret_cast<const std::uint8_t*>(cell.get()),
              reinterpret_cast<const std::uint8_t*>(cell.get()) + CellSize(cell.get()));
  Write("saved.kri", bytes);
  TCellHolder loaded = TKRImageImport::LoadImageFile(Path("saved.kri"));
  EXPECT_TRUE(SameCell(loaded.get(), cell.get()));

  // Not examined beyond its size: a cell of another kind comes back too.
  TCellHolder text(StringToCell("не картинка"));
  const auto* textBytes = reinterpret_cast<const std::uint8_t*>(text.get());
  Write("text.kri", Bytes(textBytes, textBytes + CellSize(text.get())));
  EXPECT_TRUE(SameCell(TKRImageImport::LoadImageFile(Path("text.kri")).get(), text.get()));

  // A header whose size is not the file's would make every reader run past the block.
  Bytes cut(bytes.begin(), bytes.end() - 1);
  // One byte short of the size the header states, which is enough for a refusal.
  Write("cut.kri", cut);
  EXPECT_THROW(TKRImageImport::LoadImageFile(Path("cut.kri")), EKRException);
  Write("empty.kri", {});
  EXPECT_THROW(TKRImageImport::LoadImageFile(Path("empty.kri")), EKRException);
}

TEST_F(ImageImportTest, OversizedFilesAreRefusedBeforeReading) {
  Write("huge.bmp", {'B', 'M'});
  // Extends the two-byte file to one byte over 64 MiB without writing the data. The contents are
  // no picture either, so the expected message shows that the size was tested first.
  std::filesystem::resize_file(SystemPath("huge.bmp"), (std::uintmax_t{64} << 20) + 1);
  EXPECT_THROW_MSG(TKRImageImport::LoadImageFile(Path("huge.bmp")), EKRException,
                   "Файл \"" + Path("huge.bmp") + "\" слишком велик");
  Write("huge.kri", {0x10, 0, 0, 4});
  // The bound for cells is lower: one byte over 8 MiB is refused, with a message of its own.
  std::filesystem::resize_file(SystemPath("huge.kri"), (std::uintmax_t{8} << 20) + 1);
  EXPECT_THROW_MSG(TKRImageImport::LoadImageFile(Path("huge.kri")), EKRException,
                   "Размер ячейки >8Mb");
}

// An image whose one part is the embedded bitmap cell.
std::unique_ptr<TKRImage> ImageOf(PConstCell cell) {
  auto image = std::make_unique<TKRImage>();
  image->AddFrame()->LoadFromCell(cell);
  return image;
}

TEST_F(ImageImportTest, BmpExportPutsTransparentPixelsOnWhite) {
  // Left half transparent, right half opaque red.
  TCellHolder cell = BitmapCell(64, 64, [](int x, int) {
    // The transparent half is black underneath, so an export that ignored alpha would show black
    // and not white.
    return x < 32 ? TBgra{0, 0, 0, 0} : Opaque(200, 0, 0);
  });
  std::unique_ptr<TKRImage> image = ImageOf(cell.get());
  ExportImageFile(*image, Path("out.BMP"), 90);
  std::unique_ptr<plat::TBitmap> written = plat::ReadBmp(Read("out.BMP"));
  ASSERT_EQ(written->Width(), 64);
  ASSERT_EQ(written->Height(), 64);
  // Drawn at its own size the picture still passes the resampler's filter (equal sizes filter
  // too), which blurs the seam between the halves: the pixels looked at lie away from it.
  for (auto [x, y] : {std::pair{0, 0}, {20, 63}, {10, 30}}) {
    const TBgra p = PixelOf(*written, x, y);
    EXPECT_EQ(p.R + p.G + p.B, 3 * 255) << x << " " << y;
  }
  for (auto [x, y] : {std::pair{40, 0}, {63, 63}}) {
    const TBgra p = PixelOf(*written, x, y);
    // The opaque red lies over white with weight 255 of 256: (255 * 1 + 200 * 255) / 256 truncates
    // to 200, and green (255 * 1 + 0) / 256 to 0.
    EXPECT_EQ(p.R, 200);
    EXPECT_EQ(p.G, 0);
    EXPECT_EQ(p.B, 0);
  }

  // The stretched form has the size asked for, on white as well.
  SaveImageAsBitmap(*image, Path("small.bmp"), 16, 8);
  written = plat::ReadBmp(Read("small.bmp"));
  EXPECT_EQ(written->Width(), 16);
  EXPECT_EQ(written->Height(), 8);
  // Shrinking 64 columns to 16 makes one from four: column 1 covers source columns 4 to 7 in the
  // white half, column 14 covers 56 to 59 in the red half.
  EXPECT_EQ(PixelOf(*written, 1, 1).G, 255);
  // Shrunk with Lanczos-3, which rings a little near the seam.
  EXPECT_NEAR(PixelOf(*written, 14, 6).R, 200, 6);
  EXPECT_LE(PixelOf(*written, 14, 6).G, 6);
}

TEST_F(ImageImportTest, ExportRefusesOtherExtensions) {
  TCellHolder cell = BitmapCell(4, 4, [](int, int) { return Opaque(1, 2, 3); });
  std::unique_ptr<TKRImage> image = ImageOf(cell.get());
  // Export accepts less than import: ".jpeg" and ".ico" are kinds the importer knows, yet they
  // cannot be written.
  for (const char* name : {"out.jpeg", "out.gif", "out", "out.ico"}) {
    EXPECT_THROW_MSG(ExportImageFile(*image, Path(name), 90), EKRException,
                     "Неизвестное расширение файла");
    // The extension must be rejected before the file is created, or an empty file would stay
    // behind.
    EXPECT_FALSE(OnDisk(name)) << name;
  }
}

// Export and import again: the picture survives each format (JPEG within its loss).
TEST_F(ImageImportTest, RoundTripPerFormat) {
  // A gentle gradient, since JPEG distorts sharp edges most. Over 16 by 12 pixels red runs 40 to
  // 160, green 60 to 126 and blue 150 down to 105, so no channel wraps.
  const TPixelFn smooth = [](int x, int y) {
    return Opaque(static_cast<std::uint8_t>(40 + x * 8), static_cast<std::uint8_t>(60 + y * 6),
                  static_cast<std::uint8_t>(150 - x * 3));
  };
  TCellHolder cell = BitmapCell(16, 12, smooth);
  std::unique_ptr<TKRImage> image = ImageOf(cell.get());
  // A 32-bit Windows bitmap comes back with alpha and a lossless payload; a picture that comes
  // back without alpha is kept as JPEG, so it only has to be close.
  for (const char* name : {"round.bmp", "round.png", "round.jpg"}) {
    SCOPED_TRACE(name);
    ExportImageFile(*image, Path(name), 95);
    TCellHolder back = TKRImageImport::LoadImageFile(Path(name));
    std::unique_ptr<TKRBitmap> bitmap = TKRBitmap::CreateFromCell(back.get());
    ASSERT_EQ(bitmap->Width(), 16);
    ASSERT_EQ(bitmap->Height(), 12);
    const std::string_view format(name);
    // For PNG neither outcome is demanded; the tolerance below follows whatever alpha state came
    // back.
    if (format == "round.bmp") {
      EXPECT_TRUE(bitmap->HasAlpha());
    } else if (format == "round.jpg") {
      EXPECT_FALSE(bitmap->HasAlpha());
    }
    int worst = 0;
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 16; ++x) {
        const TBgra want = smooth(x, y), got = PixelOf(*bitmap, 0, x, y);
        // Keeps the largest difference of a single channel over the whole picture, so one bad
        // pixel is enough to fail.
        worst = std::max({worst, std::abs(want.R - got.R), std::abs(want.G - got.G),
                          std::abs(want.B - got.B)});
        if (bitmap->HasAlpha()) {
          EXPECT_EQ(got.A, 255);
        }
      }
    // With alpha the drawing weighs an opaque pixel 255 of 256 and truncates the equal-size
    // filter's sums: a level or two at most.
    EXPECT_LE(worst, bitmap->HasAlpha() ? 2 : 20);
  }

  // ".kri" writes the embedded part's own cell, and reads back the same bytes.
  ExportImageFile(*image, Path("round.KRI"), 95);
  EXPECT_TRUE(SameCell(TKRImageImport::LoadImageFile(Path("round.KRI")).get(), cell.get()));
}

TEST_F(ImageImportTest, KriExportOfAStoreAddressWritesTheStoredCell) {
  TKRImage image;
  // The part holds only a store number and a name, no embedded cell, so the export has to fetch
  // the cell from the store.
  image.AddFrame()->SetAddress(TKRImageAddress{1, "help"});
  ExportImageFile(image, Path("help.kri"), 90);
  TCellHolder stored = ImageMan().GetStore(1)->ReadImage("help");
  const Bytes file = Read("help.kri");
  ASSERT_EQ(file.size(), CellSize(stored.get()));
  EXPECT_EQ(std::memcmp(file.data(), stored.get(), file.size()), 0);

  TKRImage empty;
  // An image without parts has no cell to write; it must raise and leave no file.
  EXPECT_THROW(ExportImageFile(empty, Path("none.kri"), 90), plat::Exception);
  EXPECT_FALSE(OnDisk("none.kri"));
}

TEST_F(ImageImportTest, PhotoImportLoaderMakesBitmapCells) {
  // Must outlive every use of the loader, which is found through the services wired here.
  plat::TScopedEngineServices services(test::ComposeEngineUpTo(UiModule()));
  TPictureLoader* loader = plat::ServicePart<TRetailImportServices>().Pictures;
  ASSERT_NE(loader, nullptr);
  Write("Сектор А - 007.bmp", BmpFile(5, 3, 24, [](int x, int) { return Opaque(x * 40, 0, 0); }));
  const std::string path = Path("Сектор А - 007.bmp");
  ASSERT_EQ(loader->ImageFileKind(path), 3);
  std::string cellBytes;
  {
    // The inner block closes the file and frees the picture before the cell is examined; cellBytes
    // is a string of its own and stays valid.
    plat::TFileStream stream(path, plat::fmOpenRead | plat::fmShareDenyWrite);
    std::unique_ptr<TObject> picture = loader->LoadPictureStream(3, stream);
    cellBytes = loader->BitmapCell(*picture);
  }
  TCellHolder cell(ReadCellFromBytes(cellBytes.data(), cellBytes.size()));
  ASSERT_EQ(CellKind(cell.get()), kCellBitmap);
  // A 24-bit source ends as JPEG here too, the same choice that LoadImageFile makes.
  EXPECT_EQ(CellFlags(cell.get()), kBitmapJpeg);
  std::unique_ptr<TKRBitmap> bitmap = TKRBitmap::CreateFromCell(cell.get());
  EXPECT_EQ(bitmap->Width(), 5);
  EXPECT_EQ(bitmap->Height(), 3);

  // Kind 1 is JPEG, and these three bytes do not begin one, so the decoder's failure has to
  // surface as an exception.
  plat::TMemoryStream junk = StreamOf({'n', 'o', 't'});
  EXPECT_THROW(loader->LoadPictureStream(1, junk), plat::Exception);
}

}  // namespace
}  // namespace kr
