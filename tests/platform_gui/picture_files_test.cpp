/*
 * Checks the readers and writers of bitmap, icon, PNG and JPEG files with round trips, with files
 * put together byte by byte, and with cairo and libjpeg on the other side. Small helpers turn
 * pixel rows into headers, chunks and whole files; a reader decodes the result, and PixelRows
 * turns the bitmap back into rows to compare. Rows are listed top row first, and the builders
 * reverse them where the format stores the bottom row first. Damaged input comes from patching,
 * cutting or rebuilding a good file, and must end in EInvalidGraphic with a known message. Random
 * pixels come from fixed seeds, so a failing run repeats.
 */
#include "platform/gui/picture_files.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>

// After <cstdio>, which it needs.
// clang-format off
#include <jpeglib.h>
// clang-format on

#include "support/text_print.h"

namespace kr::plat {
namespace {

using Bytes = std::vector<std::uint8_t>;

// --- Building files by hand ------------------------------------------------------------------

void Put16(Bytes& out, std::uint32_t v) {
  // Low byte first, as bitmap and icon files store numbers: 0x1234 becomes 34 12. The casts drop
  // everything above bit 15.
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Low half first, so the four bytes come out little-endian: 0x01020304 becomes 04 03 02 01.
void Put32(Bytes& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
// High byte first, the order PNG uses for lengths, sizes and CRCs: 40000 becomes 00 00 9C 40.
void PutBE32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
// Overwrites four bytes in place, little-endian. Nothing checks the range, so at + 4 must not
// exceed the size of b.
void Set32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

// An info header: the given size, zero beyond the fields set here; masks from byte 40 when the
// header is that long.
Bytes InfoHeader(std::uint32_t size, std::int32_t width, std::int32_t height, int bits,
                 std::uint32_t compression, std::array<std::uint32_t, 4> masks = {},
                 std::uint32_t colorsUsed = 0) {
  Bytes h;
  Put32(h, size);
  // The cast keeps the two's complement bits, so a height of -2 is stored as 0xFFFFFFFE; that is
  // how a top-down bitmap is marked.
  Put32(h, static_cast<std::uint32_t>(width));
  Put32(h, static_cast<std::uint32_t>(height));
  Put16(h, 1);
  Put16(h, static_cast<std::uint32_t>(bits));
  Put32(h, compression);
  // Image size and the two resolutions stay 0. They still have to be written, as they bring
  // colorsUsed to byte 32 of the header.
  for (int i = 0; i < 3; ++i) Put32(h, 0);
  Put32(h, colorsUsed);
  Put32(h, 0);
  // 40 bytes are written by now. A size of 40 therefore gets no masks, while 56 or more gets all
  // four, in the order red, green, blue, alpha.
  for (int i = 0; i < 4 && h.size() + 4 <= size; ++i) Put32(h, masks[i]);
  // Works both ways: a 124-byte header is padded with zeros after the masks, and a 12-byte one is
  // cut back from the 40 bytes written above, which leaves its size field intact.
  h.resize(size, 0);
  return h;
}

// What varies between the bitmap files under test. The tests fill it by position, as in {40, 32,
// 3, kBgra, true}, so reordering the fields or putting a new one in the middle changes the meaning
// of the cases.
struct TBmpSpec {
  std::uint32_t HeaderSize = 40;
  int Bits = 24;
  std::uint32_t Compression = 0;
  std::array<std::uint32_t, 4> Masks = {};
  bool MasksAfterHeader = false;  // the 40-byte header's bit fields
  bool TopDown = false;
  std::uint32_t Gap = 0;  // bytes between the headers and the pixels (a colour table)
};

// A bitmap file of the pixel rows given top row first, each already padded to 4 bytes.
Bytes MakeBmp(const TBmpSpec& spec, std::int32_t width, const std::vector<Bytes>& rows) {
  const auto height = static_cast<std::int32_t>(rows.size());
  // A gap is declared as a colour table of 4-byte entries, so Gap should be a multiple of 4: a gap
  // of 8 gives 2 colours used.
  Bytes info = InfoHeader(spec.HeaderSize, width, spec.TopDown ? -height : height, spec.Bits,
                          spec.Compression, spec.Masks, spec.Gap / 4);
  // Appending the three masks to info makes them count in the pixel offset below: 14 + 40 + 12 =
  // 66.
  if (spec.MasksAfterHeader)
    for (int i = 0; i < 3; ++i) Put32(info, spec.Masks[i]);
  Bytes file = {'B', 'M'};
  const std::uint32_t offset = 14 + static_cast<std::uint32_t>(info.size()) + spec.Gap;
  Put32(file, 0);  // file size: not trusted by readers, left 0 as some writers do
  Put32(file, 0);
  Put32(file, offset);
  Append(file, info);
  // Fills only the gap, as the file is otherwise exactly offset bytes long here. The filler
  // differs from the pixel values of the variants test, so a reader that started right after the
  // headers would return visibly wrong pixels.
  file.resize(offset, 0x5A);
  // Bottom-up files start with the last row: with two rows, i = 0 picks rows[1] and i = 1 picks
  // rows[0].
  for (std::int32_t i = 0; i < height; ++i) Append(file, rows[spec.TopDown ? i : height - 1 - i]);
  return file;
}

// The used bytes of each row (no padding).
std::vector<Bytes> PixelRows(const TBitmap& bitmap) {
  // Leaves the padding out of comparisons: a 24-bit row of 5 pixels gives 15 bytes. Formats other
  // than pf32bit count as 3 bytes per pixel.
  const std::size_t used =
      static_cast<std::size_t>(bitmap.Width()) * (bitmap.PixelFormat() == pf32bit ? 4 : 3);
  std::vector<Bytes> rows;
  for (std::int32_t y = 0; y < bitmap.Height(); ++y) {
    const std::uint8_t* row = bitmap.ScanLine(y);
    rows.emplace_back(row, row + used);
  }
  return rows;
}

// Copies unpadded rows, top row first, into the bitmap. There must be a row for each scan line and
// none longer than the scan line, since memcpy checks neither; a shorter row leaves the rest of
// its line as it was.
void Fill(TBitmap& bitmap, const std::vector<Bytes>& rows) {
  for (std::int32_t y = 0; y < bitmap.Height(); ++y)
    std::memcpy(bitmap.ScanLine(y), rows[y].data(), rows[y].size());
}

// Rows without padding, ready for Fill and for comparison with PixelRows. The same seed gives the
// same bytes, because the standard fixes the sequence of mt19937; each byte is the low 8 bits of
// one draw.
std::vector<Bytes> RandomRows(std::int32_t width, std::int32_t height, int bytesPerPixel,
                              unsigned seed) {
  std::mt19937 random(seed);
  std::vector<Bytes> rows(height, Bytes(static_cast<std::size_t>(width) * bytesPerPixel));
  for (Bytes& row : rows)
    for (std::uint8_t& b : row) b = static_cast<std::uint8_t>(random());
  return rows;
}

// A PNG chunk: length, type, body, CRC of type and body.
Bytes Chunk(const char* type, const Bytes& body) {
  Bytes c;
  PutBE32(c, static_cast<std::uint32_t>(body.size()));
  c.insert(c.end(), type, type + 4);
  Append(c, body);
  // Skips the 4 length bytes, which the CRC does not cover. This has to run before the CRC itself
  // is appended; for the empty IEND chunk it covers just the 4 type bytes.
  const uLong crc = crc32(0, c.data() + 4, static_cast<uInt>(c.size() - 4));
  PutBE32(c, static_cast<std::uint32_t>(crc));
  return c;
}

// The 13-byte body of the header chunk; the two fixed zeros are the compression and filter
// methods. Colour types used here are 0 gray, 2 RGB, 3 palette and 4 gray with alpha. Values are
// not checked, which lets the damaged-file cases ask for a width of 0 or a depth of 7.
Bytes Ihdr(std::uint32_t width, std::uint32_t height, int depth, int colorType, int interlace) {
  Bytes b;
  PutBE32(b, width);
  PutBE32(b, height);
  b.push_back(static_cast<std::uint8_t>(depth));
  b.push_back(static_cast<std::uint8_t>(colorType));
  b.push_back(0);
  b.push_back(0);
  b.push_back(static_cast<std::uint8_t>(interlace));
  return b;
}

// Compresses into a zlib stream, the form IDAT needs. The buffer starts at the worst-case length,
// compress puts the real length into size, and the final resize drops the unused tail.
Bytes Deflate(const Bytes& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(size);
  EXPECT_EQ(compress(out.data(), &size, raw.data(), static_cast<uLong>(raw.size())), Z_OK);
  out.resize(size);
  return out;
}

// A PNG of the given scan lines (each with its filter byte) and chunks placed before IDAT.
Bytes MakePng(const Bytes& ihdr, const Bytes& scanLines, const std::vector<Bytes>& before = {}) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Append(png, Chunk("IHDR", ihdr));
  // PLTE and tRNS have to come before the image data, and PLTE before tRNS, so the caller's order
  // is kept.
  for (const Bytes& c : before) Append(png, c);
  Append(png, Chunk("IDAT", Deflate(scanLines)));
  Append(png, Chunk("IEND", {}));
  return png;
}

// Scan lines of 8-bit samples, plain or in the seven passes of Adam7 interlacing.
Bytes ScanLines(std::uint32_t width, std::uint32_t height,
                const std::function<Bytes(std::uint32_t, std::uint32_t)>& pixel, bool interlaced) {
  // Where a pass starts and how far it steps in each direction. The plain form is a single pass
  // that starts at 0, 0 and steps by 1.
  struct Pass {
    std::uint32_t x0, y0, dx, dy;
  };
  const std::vector<Pass> passes =
      interlaced ? std::vector<Pass>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                     {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
                 : std::vector<Pass>{{0, 0, 1, 1}};
  Bytes out;
  for (const Pass& p : passes) {
    // A pass without columns has no scan lines at all, so not even its filter bytes may be
    // written. At 3 x 3 the second pass starts at x = 4 and is skipped here; the third starts at y
    // = 4 and drops out in the loop below. The other five passes give 1 + 1 + 2 + 2 + 3 = 9
    // pixels.
    if (p.x0 >= width) continue;
    for (std::uint32_t y = p.y0; y < height; y += p.dy) {
      // Filter type 0: the samples of this line are stored as they are.
      out.push_back(0);
      for (std::uint32_t x = p.x0; x < width; x += p.dx) Append(out, pixel(x, y));
    }
  }
  return out;
}

// A JPEG written by libjpeg itself, for the colour spaces our writer does not make.
Bytes MakeJpeg(std::uint32_t width, std::uint32_t height, J_COLOR_SPACE space, int components,
               const Bytes& sample, bool adobeMarker) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  // The error manager has to be in place before jpeg_create_compress, which may already report
  // through it. The standard one ends the process on a fatal error, so the arguments here must be
  // valid.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = width;
  c.image_height = height;
  c.input_components = components;
  c.in_color_space = space;
  // Needs in_color_space to be set, and picks the file's colour space and the Adobe marker from
  // it. The marker flag must therefore be set after this call, or it would be overwritten; for
  // CMYK the default is to write the marker.
  jpeg_set_defaults(&c);
  c.write_Adobe_marker = adobeMarker ? TRUE : FALSE;
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  Bytes row;
  for (std::uint32_t x = 0; x < width; ++x) Append(row, sample);
  while (c.next_scanline < height) {
    // The same row is written each time, so the picture is one flat colour. jpeg_write_scanlines
    // advances next_scanline, which ends the loop.
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  // buffer and size are final only after jpeg_finish_compress. jpeg_mem_dest allocated the memory
  // and leaves it to the caller, hence the copy here and the free below.
  Bytes out(buffer, buffer + size);
  jpeg_destroy_compress(&c);
  std::free(buffer);
  return out;
}

// The largest difference between two bytes at the same place. It walks the shape of a, so b must
// have at least as many rows and bytes; anything more in b goes unnoticed. Bytes are promoted to
// int before the subtraction, so 3 against 250 gives 247.
int MaxDifference(const std::vector<Bytes>& a, const std::vector<Bytes>& b) {
  int most = 0;
  for (std::size_t y = 0; y < a.size(); ++y)
    for (std::size_t i = 0; i < a[y].size(); ++i)
      most = std::max(most, std::abs(a[y][i] - b[y][i]));
  return most;
}

// --- Windows bitmaps -------------------------------------------------------------------------

TEST(PictureFiles, BitmapRoundTripsKeepEveryByte) {
  for (TPixelFormat format : {pf24bit, pf32bit}) {
    SCOPED_TRACE(format == pf24bit ? "24 bits" : "32 bits");
    TBitmap source(5, 3, format);  // 5 pixels: 24-bit rows need padding
    const auto rows = RandomRows(5, 3, format == pf32bit ? 4 : 3, 7);
    Fill(source, rows);
    const auto read = ReadBmp(WriteBmp(source));
    EXPECT_EQ(read->PixelFormat(), format);
    EXPECT_EQ(read->Width(), 5);
    EXPECT_EQ(read->Height(), 3);
    EXPECT_EQ(PixelRows(*read), rows);  // alpha bytes included
  }
}

TEST(PictureFiles, BitmapWriterHeaders) {
  TBitmap b24(2, 2, pf24bit);
  b24.ScanLine(1)[0] = 0x11;  // bottom row, first blue byte
  const Bytes f24 = WriteBmp(b24);
  // Two 24-bit pixels take 6 bytes, padded to 8, so the file has 14 + 40 + 16 = 70 bytes. That is
  // below 256, which is why comparing the one byte at offset 2 is enough for the file size.
  ASSERT_EQ(f24.size(), 14u + 40 + 2 * 8);
  EXPECT_EQ(f24[0], 'B');
  EXPECT_EQ(f24[10], 54);         // pixels after both headers
  EXPECT_EQ(f24[14], 40);         // the plain info header
  EXPECT_EQ(f24[28], 24);         // bits per pixel
  EXPECT_EQ(f24[30], 0);          // no compression
  EXPECT_EQ(f24[54], 0x11);       // bottom row first
  EXPECT_EQ(f24[2], f24.size());  // file size

  TBitmap b32(1, 1, pf32bit);
  const Bytes f32 = WriteBmp(b32);
  ASSERT_EQ(f32.size(), 14u + 124 + 4);
  EXPECT_EQ(f32[14], 124);  // the header with bit fields and colour space
  EXPECT_EQ(f32[28], 32);
  EXPECT_EQ(f32[30], 3);  // bit fields
  // The four masks start 40 bytes into the info header, at 14 + 40 = 54. Red 0x00FF0000 is stored
  // as 00 00 FF 00, followed by green, blue and alpha, which matches pixels of blue, green, red,
  // alpha in memory.
  EXPECT_EQ(Bytes(f32.begin() + 54, f32.begin() + 70),
            (Bytes{0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF}));
}

// One 3 x 2 picture (top row first) stored in each form a reader meets.
TEST(PictureFiles, BitmapVariantsReadAlike) {
  // The colour bytes are all different, so a swapped channel, pixel or row shows up. bgra holds
  // the same colours with mixed alphas, 0 and 255 among them.
  const std::vector<Bytes> bgr = {{1, 2, 3, 4, 5, 6, 7, 8, 9},
                                  {10, 11, 12, 13, 14, 15, 16, 17, 18}};
  const std::vector<Bytes> bgra = {{1, 2, 3, 200, 4, 5, 6, 0, 7, 8, 9, 255},
                                   {10, 11, 12, 1, 13, 14, 15, 2, 16, 17, 18, 3}};
  auto padded = [](std::vector<Bytes> rows) {
    // Rounds up to a multiple of 4: 9 bytes become (9 + 3) & ~3 = 12. The 32-bit rows need no
    // padding.
    for (Bytes& r : rows) r.resize((r.size() + 3) & ~std::size_t{3}, 0);
    return rows;
  };
  // The same pixels with each byte moved to the lanes the masks name.
  auto shuffled = [&](std::array<int, 4> laneOf) {  // lane of blue, green, red, alpha
    // Starts from a copy and overwrites it, so laneOf must name each of the four lanes once;
    // otherwise bytes of the unshuffled pixel would remain.
    std::vector<Bytes> rows = bgra;
    for (std::size_t y = 0; y < rows.size(); ++y)
      for (std::size_t x = 0; x < 3; ++x)
        for (int c = 0; c < 4; ++c) rows[y][4 * x + laneOf[c]] = bgra[y][4 * x + c];
    return rows;
  };
  // Masks are listed red, green, blue, alpha, as in the file, whereas shuffled takes its lanes as
  // blue, green, red, alpha.
  const std::array<std::uint32_t, 4> kBgra = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
  // Red is in byte 3, green in 2, blue in 1 and alpha in 0, hence the lanes {1, 2, 3, 0}: the
  // pixel 1, 2, 3, 200 is stored as 200, 1, 2, 3.
  const std::array<std::uint32_t, 4> kRgba = {0xFF000000, 0xFF0000, 0xFF00, 0xFF};
  // The three colours take bytes 1 to 3 and no mask names byte 0. The reader is expected to take
  // that byte as the alpha, so the stored pixel 200, 3, 2, 1 must be read as 1, 2, 3, 200.
  const std::array<std::uint32_t, 4> kArgbNoAlpha = {0xFF00, 0xFF0000, 0xFF000000, 0};
  struct Case {
    const char* name;
    TBmpSpec spec;
    std::vector<Bytes> fileRows;
  };
  const Case cases[] = {
      {"24, bottom-up", {40, 24}, padded(bgr)},
      {"24, top-down", {40, 24, 0, {}, false, true}, padded(bgr)},
      {"24, V5 header", {124, 24}, padded(bgr)},
      {"24, colour table before the pixels", {40, 24, 0, {}, false, false, 8}, padded(bgr)},
      {"32, plain: the fourth byte is the alpha", {40, 32}, bgra},
      {"32, top-down", {40, 32, 0, {}, false, true}, bgra},
      {"32, bit fields after the header", {40, 32, 3, kBgra, true}, bgra},
      {"32, V4 with alpha mask", {108, 32, 3, kBgra}, bgra},
      {"32, V5 with red first", {124, 32, 3, kRgba}, shuffled({1, 2, 3, 0})},
      {"32, no alpha mask: the byte left over", {56, 32, 3, kArgbNoAlpha}, shuffled({3, 2, 1, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = ReadBmp(MakeBmp(c.spec, 3, c.fileRows));
    EXPECT_EQ(read->PixelFormat(), c.spec.Bits == 24 ? pf24bit : pf32bit);
    EXPECT_EQ(PixelRows(*read), c.spec.Bits == 24 ? bgr : bgra);
  }
}

TEST(PictureFiles, BitmapDepthsAndFormsOutsideTheReaderAreRefused) {
  // 16 bytes are a full row of 4 pixels at 32 bits and more than enough at the lower depths, so a
  // refusal comes from the header and not from lacking pixels.
  const std::vector<Bytes> rows(2, Bytes(16, 0));
  struct Case {
    TBmpSpec spec;
    const char* message;
  };
  // Where two things are wrong, the message shows which one is reported: the 16-bit case also has
  // masks narrower than a byte, but the depth is named. The last two mask cases are ten bits per
  // colour, and red and green sharing one byte.
  const Case cases[] = {
      {{40, 1}, "Unsupported image format: bitmap of 1 bits per pixel"},
      {{40, 8}, "Unsupported image format: bitmap of 8 bits per pixel"},
      {{40, 16, 3, {0xF800, 0x7E0, 0x1F}, true},
       "Unsupported image format: bitmap of 16 bits per pixel"},
      {{40, 24, 1}, "Unsupported image format: bitmap compression 1"},
      {{40, 24, 3, {0xFF0000, 0xFF00, 0xFF}, true},
       "Unsupported image format: bitmap compression 3"},
      {{40, 32, 4}, "Unsupported image format: bitmap compression 4"},
      {{40, 32, 3, {0x3FF00000, 0xFFC00, 0x3FF}, true},
       "Unsupported image format: bitmap with bit fields other than whole bytes"},
      {{40, 32, 3, {0xFF, 0xFF, 0xFF00}, true},
       "Unsupported image format: bitmap with bit fields other than whole bytes"},
      {{12, 24}, "Unsupported image format: bitmap header of 12 bytes"},
      {{64, 24}, "Unsupported image format: bitmap header of 64 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      ReadBmp(MakeBmp(c.spec, 4, rows));
      // Reached only if the reader accepted the file. An exception of another type is not caught
      // here and fails the test as well.
      ADD_FAILURE() << "read";
    } catch (const EInvalidGraphic& e) {
      EXPECT_EQ(e.Message, c.message);
    }
  }
}

// --- Icons -----------------------------------------------------------------------------------

// One picture of an icon: info header of twice the height, colour rows and mask rows (each
// given top row first and padded).
Bytes IconDib(std::int32_t width, int bits, const std::vector<Bytes>& color,
              const std::vector<Bytes>& mask) {
  const auto height = static_cast<std::int32_t>(color.size());
  // An icon stores colour and mask as one picture of double height, so the height stays doubled
  // even when the caller passes no mask rows.
  Bytes dib = InfoHeader(40, width, 2 * height, bits, 0);
  for (auto it = color.rbegin(); it != color.rend(); ++it) Append(dib, *it);
  for (auto it = mask.rbegin(); it != mask.rend(); ++it) Append(dib, *it);
  return dib;
}

// Builds an icon file: a 6-byte header (0, type 1, count), one 16-byte directory entry per
// picture, then the pictures in the same order. Each entry claims 32 bits whatever the picture
// holds, so the tests also show that the depth is taken from the picture itself.
Bytes MakeIco(const std::vector<Bytes>& pictures) {
  Bytes ico;
  Put16(ico, 0);
  Put16(ico, 1);
  Put16(ico, static_cast<std::uint32_t>(pictures.size()));
  // The first picture follows the directory: with one picture that is 6 + 16 = 22, the offset on
  // which the damaged icon cases rely.
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(pictures.size());
  for (const Bytes& p : pictures) {
    ico.insert(ico.end(), {0, 0, 0, 0});  // sizes and colours: the reader goes by the picture
    Put16(ico, 1);
    Put16(ico, 32);
    Put32(ico, static_cast<std::uint32_t>(p.size()));
    Put32(ico, offset);
    offset += static_cast<std::uint32_t>(p.size());
  }
  for (const Bytes& p : pictures) Append(ico, p);
  return ico;
}

TEST(PictureFiles, IconOfColourAndMask) {
  // 2 x 2, 24 bits: rows padded to 8 bytes; mask rows of 4 bytes, the top-left pixel set.
  const Bytes ico = MakeIco({IconDib(2, 24, {{1, 2, 3, 4, 5, 6, 0, 0}, {7, 8, 9, 10, 11, 12, 0, 0}},
                                     {{0x80, 0, 0, 0}, {0x40, 0, 0, 0}})});
  // The highest mask bit is the leftmost pixel: 0x80 marks the first pixel of the top row, 0x40
  // the second of the bottom row. Each mask bit becomes a whole pixel of four bytes, 255 or 0, and
  // the 24-bit colours get a fourth byte of 0.
  const TIconPicture icon = ReadIco(ico);
  ASSERT_TRUE(icon.Color && icon.Mask);
  EXPECT_EQ(icon.Color->PixelFormat(), pf32bit);
  EXPECT_EQ(PixelRows(*icon.Color),
            (std::vector<Bytes>{{1, 2, 3, 0, 4, 5, 6, 0}, {7, 8, 9, 0, 10, 11, 12, 0}}));
  EXPECT_EQ(icon.Mask->PixelFormat(), pf32bit);
  EXPECT_EQ(PixelRows(*icon.Mask), (std::vector<Bytes>{{255, 255, 255, 255, 0, 0, 0, 0},
                                                  {0, 0, 0, 0, 255, 255, 255, 255}}));
}

TEST(PictureFiles, IconOf32BitsKeepsItsAlpha) {
  const std::vector<Bytes> color = {{1, 2, 3, 0x80, 4, 5, 6, 0}, {7, 8, 9, 0xFF, 10, 11, 12, 1}};
  // 0xC0 sets the two highest bits, so both pixels of the bottom row are masked.
  const std::vector<Bytes> mask = {{0, 0, 0, 0}, {0xC0, 0, 0, 0}};
  const TIconPicture icon = ReadIco(MakeIco({IconDib(2, 32, color, mask)}));
  EXPECT_EQ(PixelRows(*icon.Color), color);
  ASSERT_TRUE(icon.Mask);
  EXPECT_EQ(PixelRows(*icon.Mask)[1], (Bytes{255, 255, 255, 255, 255, 255, 255, 255}));
  // Some writers leave the mask of a 32-bit picture out.
  const TIconPicture bare = ReadIco(MakeIco({IconDib(2, 32, color, {})}));
  EXPECT_EQ(PixelRows(*bare.Color), color);
  EXPECT_FALSE(bare.Mask);
}

TEST(PictureFiles, IconHoldingPng) {
  TBitmap source(3, 2, pf32bit);
  const auto rows = RandomRows(3, 2, 4, 11);
  Fill(source, rows);
  const TIconPicture icon = ReadIco(MakeIco({WritePng(source)}));
  EXPECT_EQ(PixelRows(*icon.Color), rows);
  EXPECT_FALSE(icon.Mask);

  TBitmap opaque(2, 1, pf24bit);
  Fill(opaque, {{1, 2, 3, 4, 5, 6}});
  // A PNG without alpha comes out opaque, with 255 in the fourth byte, unlike the 24-bit picture
  // with a mask above, where that byte is 0.
  const TIconPicture fromRgb = ReadIco(MakeIco({WritePng(opaque)}));
  EXPECT_EQ(fromRgb.Color->PixelFormat(), pf32bit);
  EXPECT_EQ(PixelRows(*fromRgb.Color), (std::vector<Bytes>{{1, 2, 3, 255, 4, 5, 6, 255}}));
}

TEST(PictureFiles, IconTakesItsLargestReadablePicture) {
  auto dib = [](std::int32_t side, int bits) {
    // Rows are rounded up to whole 32-bit words: 16 pixels of 24 bits are 384 bits, so 48 bytes; a
    // mask row of 16 pixels takes 4 bytes, one of 48 pixels takes 8.
    const std::size_t colorRow = ((side * bits + 31) / 32) * 4, maskRow = ((side + 31) / 32) * 4;
    std::vector<Bytes> color(side, Bytes(colorRow, static_cast<std::uint8_t>(bits)));
    return IconDib(side, bits, color, std::vector<Bytes>(side, Bytes(maskRow, 0)));
  };
  struct Case {
    const char* name;
    std::vector<Bytes> pictures;
    std::int32_t side;
    std::uint8_t firstByte;  // the picture's depth, written into its pixels
  };
  const Case cases[] = {
      {"larger wins over deeper", {dib(16, 32), dib(32, 24), dib(8, 32)}, 32, 24},
      {"deeper among equals", {dib(16, 24), dib(16, 32)}, 16, 32},
      {"a larger picture of 8 bits is passed over", {dib(48, 8), dib(32, 32), dib(64, 1)}, 32, 32},
  };
  // The pixels hold their own depth as byte value, so size and first byte together tell which
  // picture was chosen. In the last case both the 48-pixel and the 64-pixel picture are larger
  // than the one expected, yet neither has a depth the reader takes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TIconPicture icon = ReadIco(MakeIco(c.pictures));
    EXPECT_EQ(icon.Color->Width(), c.side);
    EXPECT_EQ(icon.Color->Height(), c.side);
    EXPECT_EQ(icon.Color->ScanLine(0)[0], c.firstByte);
  }
}

TEST(PictureFiles, IconsWithoutAColourPictureAreRefused) {
  const Bytes mono =
      IconDib(8, 1, std::vector<Bytes>(8, Bytes(4, 0)), std::vector<Bytes>(8, Bytes(4, 0)));
  const Bytes eight =
      IconDib(4, 8, std::vector<Bytes>(4, Bytes(4, 0)), std::vector<Bytes>(4, Bytes(4, 0)));
  struct Case {
    std::vector<Bytes> pictures;
    const char* message;
  };
  // With nothing readable, the reason given is that of the largest picture: in the second case the
  // 1-bit one is 8 pixels wide and the 8-bit one only 4, although the latter comes first.
  const Case cases[] = {
      {{mono}, "Unsupported image format: monochrome icon"},
      {{eight, mono}, "Unsupported image format: monochrome icon"},  // the largest one's reason
      {{eight}, "Unsupported image format: icon of 8 bits per pixel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      ReadIco(MakeIco(c.pictures));
      ADD_FAILURE() << "read";
    } catch (const EInvalidGraphic& e) {
      EXPECT_EQ(e.Message, c.message);
    }
  }
}

// --- PNG -------------------------------------------------------------------------------------

TEST(PictureFiles, PngRoundTripsWithAndWithoutAlpha) {
  for (TPixelFormat format : {pf24bit, pf32bit}) {
    SCOPED_TRACE(format == pf24bit ? "24 bits" : "32 bits");
    TBitmap source(7, 5, format);
    // Random alpha beside random colours means the colours must survive under low alpha too, which
    // they would not if they were stored premultiplied.
    const auto rows = RandomRows(7, 5, format == pf32bit ? 4 : 3, 3);
    Fill(source, rows);
    const auto read = ReadPng(WritePng(source));
    EXPECT_EQ(read->PixelFormat(), format);
    EXPECT_EQ(PixelRows(*read), rows);
  }
}

// Feeds cairo from memory. The closure pairs the bytes with the position reached, which moves on
// by length after each read. A request beyond the remaining bytes is an error; since the position
// stays within the size, the subtraction cannot wrap.
cairo_status_t ReadFromBytes(void* closure, unsigned char* data, unsigned int length) {
  auto* source = static_cast<std::pair<const Bytes*, std::size_t>*>(closure);
  if (length > source->first->size() - source->second) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, source->first->data() + source->second, length);
  source->second += length;
  return CAIRO_STATUS_SUCCESS;
}
// Collects what cairo writes: each call appends its piece to the Bytes passed as closure.
cairo_status_t WriteToBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<Bytes*>(closure)->insert(static_cast<Bytes*>(closure)->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

// cairo's own PNG coder on the other side: what we write it reads, what it writes we read.
TEST(PictureFiles, PngAgreesWithCairo) {
  TBitmap ours(4, 3, pf32bit);
  auto rows = RandomRows(4, 3, 4, 5);
  for (Bytes& r : rows)
    for (std::size_t i = 3; i < r.size(); i += 4) r[i] = 0xFF;  // cairo keeps alpha premultiplied
  // With alpha at 0xFF a colour equals its premultiplied form, so the bytes cairo holds can be
  // compared directly with ours.
  Fill(ours, rows);
  const Bytes png = WritePng(ours);
  std::pair<const Bytes*, std::size_t> source{&png, 0};
  cairo_surface_t* theirs = cairo_image_surface_create_from_png_stream(ReadFromBytes, &source);
  ASSERT_EQ(cairo_surface_status(theirs), CAIRO_STATUS_SUCCESS);
  for (int y = 0; y < 3; ++y) {
    // Steps by cairo's own stride and not by the width; the 16 bytes compared are the 4 pixels of
    // 4 bytes. ARGB32 is a native-endian word, which reads blue, green, red, alpha on a
    // little-endian machine.
    const std::uint8_t* row =
        cairo_image_surface_get_data(theirs) + y * cairo_image_surface_get_stride(theirs);
    EXPECT_EQ(Bytes(row, row + 16), rows[y]);
  }
  cairo_surface_destroy(theirs);
  // What cairo writes, with one transparent pixel.
  cairo_surface_t* drawn = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 3);
  for (int y = 0; y < 3; ++y)
    std::memcpy(cairo_image_surface_get_data(drawn) + y * cairo_image_surface_get_stride(drawn),
                rows[y].data(), 16);
  // The first pixel becomes fully transparent. All zeros is also its own premultiplied form, so
  // the expected row only needs its first four bytes cleared, as done before the last comparison.
  std::memset(cairo_image_surface_get_data(drawn), 0, 4);
  // Tells cairo that the pixels were changed behind its back; needed before it uses the surface
  // again.
  cairo_surface_mark_dirty(drawn);
  Bytes written;
  ASSERT_EQ(cairo_surface_write_to_png_stream(drawn, WriteToBytes, &written), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(drawn);
  const auto read = ReadPng(written);
  EXPECT_EQ(read->PixelFormat(), pf32bit);
  rows[0][0] = rows[0][1] = rows[0][2] = rows[0][3] = 0;
  EXPECT_EQ(PixelRows(*read), rows);
}

TEST(PictureFiles, PngColourTypesAndDepthsBecomeBlueGreenRed) {
  // Samples in PNG order, red, green, blue. Red follows x and green follows y, so a pixel put in
  // the wrong place by the interlacing differs from the expected one.
  auto rgb = [](std::uint32_t x, std::uint32_t y) {
    return Bytes{static_cast<std::uint8_t>(40 * x), static_cast<std::uint8_t>(40 * y),
                 static_cast<std::uint8_t>(100 + x + y)};
  };
  // The same nine pixels as the reader should return them: blue, green, red.
  std::vector<Bytes> rgb3x3;
  for (std::uint32_t y = 0; y < 3; ++y) {
    rgb3x3.emplace_back();
    for (std::uint32_t x = 0; x < 3; ++x) {
      const Bytes p = rgb(x, y);
      rgb3x3.back().insert(rgb3x3.back().end(), {p[2], p[1], p[0]});
    }
  }
  // Two entries: 0 is red 10, green 20, blue 30, and 1 is 40, 50, 60. The palette cases use the
  // indices 1, 0, which gives 60, 50, 40 and then 30, 20, 10. A tRNS of one byte covers entry 0
  // only, so entry 1 stays at 255.
  const Bytes plte = Chunk("PLTE", {10, 20, 30, 40, 50, 60});
  struct Case {
    const char* name;
    Bytes png;
    TPixelFormat format;
    std::vector<Bytes> rows;
  };
  const Case cases[] = {
      {"gray, 8 bits",
       MakePng(Ihdr(2, 1, 8, 0, 0), {0, 0x30, 0xF0}),
       pf24bit,
       {{0x30, 0x30, 0x30, 0xF0, 0xF0, 0xF0}}},
      {"gray, 1 bit",
       MakePng(Ihdr(3, 1, 1, 0, 0), {0, 0b10100000}),
       pf24bit,
       {{255, 255, 255, 0, 0, 0, 255, 255, 255}}},
      {"gray and alpha",
       MakePng(Ihdr(1, 1, 8, 4, 0), {0, 0x80, 0x20}),
       pf32bit,
       {{0x80, 0x80, 0x80, 0x20}}},
      {"palette",
       MakePng(Ihdr(2, 1, 8, 3, 0), {0, 1, 0}, {plte}),
       pf24bit,
       {{60, 50, 40, 30, 20, 10}}},
      {"palette with transparency",
       MakePng(Ihdr(2, 1, 8, 3, 0), {0, 1, 0}, {plte, Chunk("tRNS", {0x40})}),
       pf32bit,
       {{60, 50, 40, 255, 30, 20, 10, 0x40}}},
      {"16 bits",
       MakePng(Ihdr(1, 1, 16, 2, 0), {0, 0xFF, 0xFF, 0, 0, 0x80, 0x80}),
       pf24bit,
       {{0x80, 0, 0xFF}}},
      {"interlaced", MakePng(Ihdr(3, 3, 8, 2, 1), ScanLines(3, 3, rgb, true)), pf24bit, rgb3x3},
      {"plain scan lines", MakePng(Ihdr(3, 3, 8, 2, 0), ScanLines(3, 3, rgb, false)), pf24bit,
       rgb3x3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = ReadPng(c.png);
    EXPECT_EQ(read->PixelFormat(), c.format);
    EXPECT_EQ(PixelRows(*read), c.rows);
  }
}

// --- JPEG ------------------------------------------------------------------------------------

TEST(PictureFiles, JpegRoundTripStaysCloseAndHonoursQuality) {
  for (TPixelFormat format : {pf24bit, pf32bit}) {
    SCOPED_TRACE(format == pf24bit ? "24 bits" : "32 bits");
    TBitmap source(40, 24, format);
    const int bpp = format == pf32bit ? 4 : 3;
    std::vector<Bytes> rows(24, Bytes(40 * bpp, 0xFF));
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 40; ++x) {
        // Smooth slopes that stay within a byte, at most 6 * 39 = 234 here, 10 * 23 = 230 for
        // green and 59 to 206 for red. A wrap from 255 to 0 would be a hard edge, which JPEG keeps
        // badly.
        rows[y][bpp * x] = static_cast<std::uint8_t>(6 * x);
        rows[y][bpp * x + 1] = static_cast<std::uint8_t>(10 * y);
        rows[y][bpp * x + 2] = static_cast<std::uint8_t>(128 + 2 * x - 3 * y);
      }
    Fill(source, rows);
    const Bytes fine = WriteJpeg(source, 95);
    const Bytes coarse = WriteJpeg(source, 10);
    EXPECT_LT(coarse.size(), fine.size());
    const auto read = ReadJpeg(fine);
    EXPECT_EQ(read->PixelFormat(), pf24bit);
    ASSERT_EQ(read->Width(), 40);
    ASSERT_EQ(read->Height(), 24);
    std::vector<Bytes> colours = rows;
    for (Bytes& r : colours) {  // alpha is not kept
      Bytes c;
      // Takes the first three bytes of each pixel, as the result is always expected in 24 bits;
      // for a 24-bit source this copies the row unchanged.
      for (int x = 0; x < 40; ++x) c.insert(c.end(), r.begin() + bpp * x, r.begin() + bpp * x + 3);
      r = c;
    }
    EXPECT_LE(MaxDifference(PixelRows(*read), colours), 12);
  }
}

TEST(PictureFiles, JpegGrayAndCmykBecomeBlueGreenRed) {
  struct Case {
    const char* name;
    Bytes jpeg;
    Bytes pixel;  // blue, green, red
  };
  const Case cases[] = {
      {"gray", MakeJpeg(8, 8, JCS_GRAYSCALE, 1, {0x60}, false), {0x60, 0x60, 0x60}},
      // Red: no cyan and no black, full magenta and yellow; Adobe's files store inks inverted.
      {"CMYK of Adobe", MakeJpeg(8, 8, JCS_CMYK, 4, {255, 0, 0, 255}, true), {0, 0, 255}},
      {"CMYK", MakeJpeg(8, 8, JCS_CMYK, 4, {0, 255, 255, 0}, false), {0, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = ReadJpeg(c.jpeg);
    ASSERT_EQ(read->Width(), 8);
    Bytes expected;
    for (int x = 0; x < 8; ++x) Append(expected, c.pixel);
    // The picture is one flat colour, so a single row from its middle stands for the rest; the
    // tolerance of 3 allows for rounding in the coder.
    EXPECT_LE(MaxDifference({PixelRows(*read)[4]}, {expected}), 3);
  }
}

// --- Damaged files ---------------------------------------------------------------------------

TEST(PictureFiles, WritersRefuseAnEmptyBitmap) {
  // A default-made bitmap has no pixels, and each writer must refuse it with the same exception
  // the readers use.
  TBitmap empty;
  EXPECT_THROW(WriteBmp(empty), EInvalidGraphic);
  EXPECT_THROW(WritePng(empty), EInvalidGraphic);
  EXPECT_THROW(WriteJpeg(empty, 80), EInvalidGraphic);
}

// Names the reader a damaged-file case goes to, so that the case can be plain data; Read makes the
// call.
enum TReader { rBmp, rIco, rPng, rJpeg };

// Runs the chosen reader and drops its result: callers care only whether it throws.
void Read(TReader reader, const Bytes& data) {
  switch (reader) {
    case rBmp:
      ReadBmp(data);
      break;
    case rIco:
      ReadIco(data);
      break;
    case rPng:
      ReadPng(data);
      break;
    case rJpeg:
      ReadJpeg(data);
      break;
  }
}

// The bytes with 32-bit fields set: (offset, value).
Bytes Patched(Bytes b, std::initializer_list<std::pair<std::size_t, std::uint32_t>> fields) {
  // Each value replaces four whole bytes, neighbouring 16-bit fields included: 0x00010002 at
  // offset 2 of an icon sets both the type, 2, and the count, 1.
  for (const auto& [at, value] : fields) Set32(b, at, value);
  return b;
}

// Keeps the first size bytes. A size beyond the end would add zeros instead of cutting.
Bytes Cut(Bytes b, std::size_t size) {
  b.resize(size);
  return b;
}

// Patches the width and height of a JPEG's frame header.
Bytes JpegOfSize(Bytes jpeg, std::uint16_t width, std::uint16_t height) {
  // Looks for the first FF C0, the marker of a baseline frame header. Two length bytes and one
  // precision byte follow it, so the height is at i + 5 and the width at i + 7, both high byte
  // first. The loop bound keeps i + 8 inside the file.
  for (std::size_t i = 0; i + 9 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      jpeg[i + 5] = height >> 8;
      jpeg[i + 6] = height & 0xFF;
      jpeg[i + 7] = width >> 8;
      jpeg[i + 8] = width & 0xFF;
      return jpeg;
    }
  ADD_FAILURE() << "no frame header";
  return jpeg;
}

TEST(PictureFiles, DamagedFilesRaiseAndDoNotCrash) {
  const std::vector<Bytes> rows24(2, Bytes(4, 0));
  const Bytes bmp = MakeBmp({40, 24}, 1, rows24);
  // 40 bytes of header, 16 of colour and 8 of mask make 64, so the icon built from it has 22 + 64
  // = 86 bytes.
  const Bytes dib24 = IconDib(2, 24, {Bytes(8, 1), Bytes(8, 2)}, {Bytes(4, 0), Bytes(4, 0)});
  const Bytes ico = MakeIco({dib24});
  TBitmap small(4, 4, pf24bit);
  const Bytes png = WritePng(small);
  const Bytes jpeg = WriteJpeg(small, 80);
  // A picture of noise whose data segment ends half-way, the end marker after it.
  TBitmap noise(64, 64, pf24bit);
  Fill(noise, RandomRows(64, 64, 3, 13));
  Bytes cutScan = WriteJpeg(noise, 90);
  cutScan.resize(cutScan.size() / 2);
  // With an end marker in place the decoder meets the end of the data segment and not the end of
  // the file, which is a different message.
  cutScan.insert(cutScan.end(), {0xFF, 0xD9});
  Bytes badCrc = png;
  // 8 bytes of signature, 4 of length, 4 of type and 13 of body put the CRC at offset 29. Flipping
  // one bit of it leaves the header's values intact.
  badCrc[29] ^= 1;  // the header chunk's CRC
  Bytes garbageIdat = Cut(png, 8);
  Append(garbageIdat, Chunk("IHDR", Ihdr(2, 2, 8, 2, 0)));
  // Chunk gives this a correct CRC, so only the zlib check can object: 0x1234 is 4660, which is
  // not a multiple of 31 as a zlib header must be.
  Append(garbageIdat, Chunk("IDAT", {0x12, 0x34, 0x56, 0x78}));
  Append(garbageIdat, Chunk("IEND", {}));
  // The icon without its last bytes, its directory saying so.
  auto icoCut = [&](std::size_t count) {
    Bytes b = Cut(ico, ico.size() - count);
    // Offset 6 + 8 is the picture size in the first directory entry; without this the picture
    // would count as lying outside the file. Cutting 4 bytes leaves 60, so the colours are whole
    // and half the mask is missing; cutting 10 leaves 54, short of the 56 that header and colours
    // need.
    Set32(b, 6 + 8, static_cast<std::uint32_t>(b.size() - 22));
    return b;
  };

  struct Case {
    const char* name;
    const char* reason;  // a part of the message
    TReader reader;
    Bytes data;
  };
  // Offsets patched in the bitmap: 10 is the pixel offset, 14 the header size, 18 the width, 22
  // the height. In the icon the directory entry starts at 6 and its picture at 22, so 6 + 8 is the
  // size, 6 + 12 the offset, 22 + 4 the width, 22 + 8 the doubled height and 22 + 32 the colours
  // used. A side of 30000 passes the limit on one side, so that width alone fails for lack of
  // pixels, while 30000 both ways is too large.
  const Case cases[] = {
      {"bitmap: empty", "no bitmap file header", rBmp, {}},
      {"bitmap: not a bitmap", "no bitmap file header", rBmp, Bytes(60, 'x')},
      {"bitmap: file header cut", "no bitmap file header", rBmp, Cut(bmp, 13)},
      {"bitmap: info header cut", "header is cut short", rBmp, Cut(bmp, 30)},
      {"bitmap: masks cut", "masks are cut short", rBmp,
       Cut(MakeBmp({40, 32, 3, {0xFF0000, 0xFF00, 0xFF}, true}, 1, rows24), 60)},
      {"bitmap: no width", "no pixels", rBmp, Patched(bmp, {{18, 0}})},
      {"bitmap: negative width", "no pixels", rBmp, Patched(bmp, {{18, 0xFFFFFFFF}})},
      {"bitmap: no height", "no pixels", rBmp, Patched(bmp, {{22, 0}})},
      {"bitmap: most negative height", "too large", rBmp, Patched(bmp, {{22, 0x80000000}})},
      {"bitmap: too wide", "too large", rBmp, Patched(bmp, {{18, 40000}})},
      {"bitmap: wider than the file holds", "past the end", rBmp, Patched(bmp, {{18, 30000}})},
      {"bitmap: huge both ways", "too large", rBmp, Patched(bmp, {{18, 30000}, {22, 30000}})},
      {"bitmap: pixels past the end", "past the end", rBmp, Patched(bmp, {{10, 0xFFFFFFF0}})},
      {"bitmap: pixels inside the headers", "inside the headers", rBmp, Patched(bmp, {{10, 20}})},
      {"bitmap: last row cut", "past the end", rBmp, Cut(bmp, bmp.size() - 1)},
      {"bitmap: header size huge", "bitmap header of 4294967295 bytes", rBmp,
       Patched(bmp, {{14, 0xFFFFFFFF}})},
      {"icon: empty", "no icon directory", rIco, {}},
      {"icon: cursor", "no icon directory", rIco,
       Patched(ico, {{2, 0x00010002}})},  // type 2, one picture
      {"icon: no pictures", "no pictures", rIco, Bytes{0, 0, 1, 0, 0, 0}},
      {"icon: directory cut", "directory is cut short", rIco, Cut(ico, 20)},
      {"icon: picture past the end", "outside the file", rIco,
       Patched(ico, {{6 + 12, 0xFFFFFFF0}})},
      {"icon: picture too long", "outside the file", rIco, Patched(ico, {{6 + 8, 0x7FFFFFFF}})},
      {"icon: picture too short", "too short", rIco, Patched(ico, {{6 + 8, 2}})},
      {"icon: picture header cut", "header is cut short", rIco, Patched(ico, {{6 + 8, 20}})},
      {"icon: no height", "height is not positive", rIco, Patched(ico, {{22 + 8, 0}})},
      {"icon: negative height", "height is not positive", rIco,
       Patched(ico, {{22 + 8, 0xFFFFFFFC}})},
      {"icon: huge picture", "too large", rIco, Patched(ico, {{22 + 4, 30000}, {22 + 8, 60000}})},
      {"icon: colours used past the end", "colour rows run past", rIco,
       Patched(ico, {{22 + 32, 0x40000000}})},
      {"icon: mask of a 24-bit picture cut", "mask rows run past", rIco, icoCut(4)},
      {"icon: colour rows cut", "colour rows run past", rIco, icoCut(10)},
      {"icon: PNG cut", "ends early", rIco, MakeIco({Cut(png, 30)})},
      {"icon: PNG header cut", "ends early", rIco, MakeIco({Cut(png, 12)})},
      {"PNG: empty", "no PNG signature", rPng, {}},
      {"PNG: no signature", "no PNG signature", rPng, Bytes(40, 0)},
      {"PNG: signature only", "ends early", rPng, Cut(png, 8)},
      {"PNG: header cut", "ends early", rPng, Cut(png, 20)},
      {"PNG: image data cut", "ends early", rPng, Cut(png, png.size() - 16)},
      {"PNG: header CRC wrong", "CRC error", rPng, badCrc},
      {"PNG: no width", "Invalid IHDR data", rPng, MakePng(Ihdr(0, 1, 8, 2, 0), {0})},
      {"PNG: width beyond the format", "out of range", rPng,
       MakePng(Ihdr(0x80000000u, 1, 8, 2, 0), {0})},
      {"PNG: too wide", "too large", rPng, MakePng(Ihdr(40000, 1, 8, 2, 0), {0})},
      {"PNG: wider than a bitmap holds", "too large", rPng,
       MakePng(Ihdr(32768, 1, 1, 0, 0), Bytes(1 + 4096, 0))},
      {"PNG: too many pixels", "too large", rPng, MakePng(Ihdr(30000, 30000, 8, 2, 0), {0})},
      {"PNG: too short for its pixels", "too short for its pixels", rPng,
       MakePng(Ihdr(8000, 8000, 8, 2, 0), {0})},
      {"PNG: bad depth", "Invalid IHDR data", rPng, MakePng(Ihdr(1, 1, 7, 2, 0), {0, 0, 0, 0})},
      {"PNG: palette missing", "Missing PLTE", rPng, MakePng(Ihdr(1, 1, 8, 3, 0), {0, 0})},
      {"PNG: not enough image data", "Not enough image data", rPng,
       MakePng(Ihdr(4, 4, 8, 2, 0), {0, 1, 2, 3})},
      {"PNG: image data not zlib", "incorrect header check", rPng, garbageIdat},
      {"JPEG: empty", "Premature end of input file", rJpeg, {}},
      {"JPEG: not a JPEG", "Not a JPEG file", rJpeg, Bytes(100, 0x42)},
      {"JPEG: start only", "Premature end of input file", rJpeg, Cut(jpeg, 2)},
      {"JPEG: cut in the headers", "Premature end of input file", rJpeg, Cut(jpeg, 100)},
      {"JPEG: cut in the pixels", "Premature end of input file", rJpeg,
       Cut(jpeg, jpeg.size() - 10)},
      {"JPEG: data segment ends early", "premature end of data segment", rJpeg, cutScan},
      {"JPEG: no width", "Empty JPEG image", rJpeg, JpegOfSize(jpeg, 0, 4)},
      {"JPEG: too wide", "too large", rJpeg, JpegOfSize(jpeg, 40000, 4)},
      {"JPEG: too many pixels", "too large", rJpeg, JpegOfSize(jpeg, 10000, 10000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      Read(c.reader, c.data);
      ADD_FAILURE() << "read";
    } catch (const EInvalidGraphic& e) {
      // Looks for a part of the message, since the readers may put more words around it; the whole
      // message is printed when the part is missing.
      EXPECT_NE(e.Message.find(c.reason), std::string::npos) << e.Message;
    }
  }
}

}  // namespace
}  // namespace kr::plat
