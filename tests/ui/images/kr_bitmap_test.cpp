// Bitmap cells (reading with the digest check, refusals, round trips through zlib and JPEG
// payloads) and the resampler (filters, weights, truncation, edges).
#include "ui/images/kr_bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "foundation/base/byte_coding.h"
#include "foundation/base/errors.h"
#include "foundation/cells/compressed_cell.h"
#include "foundation/text/md5.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/picture_files.h"
#include "support/text_print.h"

namespace kr {
namespace {

using TBytes = std::vector<std::uint8_t>;

// The parts of a bitmap cell as a test writes them by hand.
struct TCellParts {
  // The defaults describe a well-formed header, so a test sets just the fields it is about.
  std::uint8_t Kind = kCellBitmap;
  char Signature[4] = {'k', 'r', 'i', 0};
  std::int32_t Version = 514;
  TKRBitmapInfo Info;
  TBytes Payload;
  bool FixDigest = true;  // false: the digest is left zero
};

// Lays the cell data out by hand: signature at 0, version at 4, the 26-byte information record at
// 8, the digest at 34 and the payload from 50. The reader is thus checked against fixed offsets
// and not against the program's own writer.
TCellHolder BuildCell(const TCellParts& parts) {
  // The version and the record are copied as they lie in memory, which matches the cell's byte
  // order only on a little-endian machine.
  static_assert(std::endian::native == std::endian::little);
  // The vector starts out zeroed, so skipping the digest below leaves 16 zero bytes in its place.
  TBytes data(50);
  std::memcpy(data.data(), parts.Signature, 4);
  std::memcpy(data.data() + 4, &parts.Version, 4);
  std::memcpy(data.data() + 8, &parts.Info, sizeof parts.Info);
  if (parts.FixDigest) {
    TMD5Digest digest;
    // The digest is taken over the payload alone, as stored, that is after compression.
    MD5OfBuffer(parts.Payload.data(), parts.Payload.size(), digest);
    std::memcpy(data.data() + 34, digest.data(), 16);
  }
  data.insert(data.end(), parts.Payload.begin(), parts.Payload.end());
  return TCellHolder(MakeCell(parts.Kind, data.data(), data.size()));
}

TKRBitmapInfo Info(std::int32_t w, std::int32_t h, std::int32_t frames = 1, std::uint8_t flags = 0) {
  TKRBitmapInfo info;
  info.Width = w;
  info.Height = h;
  info.FrameCount = frames;
  info.Flags = flags;
  return info;
}

// The seed is fixed and the standard defines the sequence of mt19937, so a failing case gives the
// same bytes on every run and platform.
TBytes RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  TBytes bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

// Level index 3 is the strongest compression, recognisable by a stream that begins with 78 DA.
TBytes Deflate(const TBytes& bytes, std::uint8_t levelIndex = 3) {
  return ZCompressBuffer(bytes.data(), bytes.size(), levelIndex);
}

// Returns what follows the 50-byte header. The cell must be at least that long, or the range would
// run backwards.
TBytes Payload(PConstCell cell) {
  const std::uint8_t* data = CellData(cell);
  return TBytes(data + 50, data + CellDataSize(cell));
}

// Reads all frames in one go from the first pointer, relying on their lying one after another
// without gaps.
TBytes Pixels(TKRBitmap& bitmap) {
  const std::uint8_t* p = bitmap.FramePtr(0);
  return TBytes(p, p + bitmap.FrameSize() * bitmap.FrameCount());
}

// A zlib cell of the pixels with the given information.
TCellHolder ZlibCell(const TKRBitmapInfo& info, const TBytes& pixels, std::int32_t version = 514) {
  TCellParts parts;
  parts.Version = version;
  parts.Info = info;
  parts.Payload = Deflate(pixels);
  return BuildCell(parts);
}

// --- Reading ---------------------------------------------------------------------------------

TEST(BitmapCell, ResourceCellOfVersion513Loads) {
  // 6 x 5 pixels of 4 bytes, 120 bytes. Random values make a swapped row or channel show up in the
  // comparison.
  const TBytes pixels = RandomBytes(6 * 5 * 4, 1);
  TCellHolder cell = ZlibCell(Info(6, 5, 1, kBitmapAlpha), pixels, 513);
  const std::uint8_t* data = CellData(cell.get());
  TMD5Digest digest;
  // The digest is worked out again from the finished cell, which checks the helper's layout before
  // the bitmap reader is tried on it.
  MD5OfBuffer(data + 50, CellDataSize(cell.get()) - 50, digest);
  EXPECT_EQ(0, std::memcmp(digest.data(), data + 34, 16));
  EXPECT_EQ(0x78, data[50]);
  EXPECT_EQ(0xDA, data[51]);

  auto bitmap = TKRBitmap::CreateFromCell(cell.get());
  EXPECT_EQ(6, bitmap->Width());
  EXPECT_EQ(5, bitmap->Height());
  EXPECT_TRUE(bitmap->HasAlpha());
  EXPECT_EQ(pixels, Pixels(*bitmap));
}

TEST(BitmapCell, DigestCoversThePayloadNotTheSignature) {
  const TBytes pixels = RandomBytes(4 * 4 * 4, 2);
  TCellHolder cell = ZlibCell(Info(4, 4), pixels);
  TKRBitmap bitmap;

  TCellHolder changed(CopyCell(cell.get()));
  // Data byte 60 is the eleventh payload byte. One flipped bit there has to be noticed by the
  // digest check.
  CellData(changed.get())[60] ^= 1;
  EXPECT_THROW_MSG(bitmap.LoadFromCell(changed.get()), EKRException, "Не совпадает контрольная сумма изображения");

  TCellHolder signed_(CopyCell(cell.get()));
  // The signature lies outside the digest and is not compared either, so any four bytes load. The
  // bitmap that has just refused a cell is reused, which shows that a failed load does not spoil
  // it.
  std::memcpy(CellData(signed_.get()), "XYZW", 4);
  bitmap.LoadFromCell(signed_.get());
  EXPECT_EQ(pixels, Pixels(bitmap));
}

// Make is a function and not a finished cell, so each cell is built inside the loop, under the
// trace that names its case.
struct TBadCell {
  const char* Name;
  std::function<TCellHolder()> Make;
  const char* Message;  // nullptr: the decoder's own error
};

// The digest is made to fit the payload, so a refusal has to come from the size or the contents
// and not from the digest check that would hide them.
TCellHolder WithInfo(const TKRBitmapInfo& info, TBytes payload) {
  TCellParts parts;
  parts.Info = info;
  parts.Payload = std::move(payload);
  return BuildCell(parts);
}

// The picture's size is given apart from the information record so that the two can disagree.
TCellHolder JpegCell(const TKRBitmapInfo& info, std::int32_t pictureW, std::int32_t pictureH) {
  plat::TBitmap picture(pictureW, pictureH, plat::pf32bit);
  return WithInfo(info, plat::WriteJpeg(picture, 85));
}

TEST(BitmapCell, RefusesBadCellsAndStaysEmpty) {
  // 4 x 3 pixels of 4 bytes are 48 bytes; the two variants have 49 and 47 and so miss the declared
  // size by one byte either way.
  const TBytes block = RandomBytes(4 * 3 * 4, 3);
  TBytes longer = block, shorter = block;
  longer.push_back(7);
  shorter.pop_back();
  TBytes truncated = Deflate(block);
  // A zlib stream ends with a 4-byte checksum. Dropping 3 bytes cuts into that alone, so a reader
  // that merely counted the inflated pixels would accept the cell.
  truncated.resize(truncated.size() - 3);
  const char* const damaged = "Сжатые данные изображения не совпадают с размером 4 x 3, кадров 1";
  // The sizes are chosen for their products. 65536 x 65536 x 4 is 2^34, which is 0 in 32 bits.
  // 16384 x 8193 x 4 is one row above 512 MiB. 8192 x 8192 x 4 is 256 MiB and passes the size
  // check, but the stream holds just 48 bytes. JPEG frames are stacked, so two frames of height 3
  // need a picture of height 6.
  const std::vector<TBadCell> cases = {
      {"nil cell", [] { return TCellHolder(); }, "Ячейка не изображение"},
      {"kind 9", [&] { TCellParts p; p.Kind = 9; p.Info = Info(4, 3); p.Payload = Deflate(block); return BuildCell(p); },
       "Ячейка не изображение"},
      {"version 515", [&] { TCellParts p; p.Version = 515; p.Info = Info(4, 3); p.Payload = Deflate(block); return BuildCell(p); },
       "Не поддерживаемая версия изображения"},
      {"no digest", [&] { TCellParts p; p.Info = Info(4, 3); p.Payload = Deflate(block); p.FixDigest = false; return BuildCell(p); },
       "Не совпадает контрольная сумма изображения"},
      {"shorter than the header", [] { TBytes d(49); return TCellHolder(MakeCell(kCellBitmap, d.data(), d.size())); },
       "Ячейка изображения короче заголовка"},
      {"negative width", [&] { return WithInfo(Info(-1, 3), Deflate({})); }, "Неверный размер изображения: -1 x 3, кадров 1"},
      {"negative height", [&] { return WithInfo(Info(4, -3), Deflate({})); }, "Неверный размер изображения: 4 x -3, кадров 1"},
      {"negative frame count", [&] { return WithInfo(Info(4, 3, -1), Deflate({})); },
       "Неверный размер изображения: 4 x 3, кадров -1"},
      {"size wrapping 32 bits to 0", [&] { return WithInfo(Info(65536, 65536), Deflate({})); },
       "Неверный размер изображения: 65536 x 65536, кадров 1"},
      {"size wrapping 64 bits", [&] { return WithInfo(Info(0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF), Deflate({})); },
       "Неверный размер изображения: 2147483647 x 2147483647, кадров 2147483647"},
      {"block above the bound", [&] { return WithInfo(Info(16384, 8193), Deflate({})); },
       "Неверный размер изображения: 16384 x 8193, кадров 1"},
      {"inflates short", [&] { return WithInfo(Info(4, 3), Deflate(shorter)); }, damaged},
      {"inflates long", [&] { return WithInfo(Info(4, 3), Deflate(longer)); }, damaged},
      {"inflates twice as long", [&] { return WithInfo(Info(4, 3), Deflate(RandomBytes(96, 4))); }, damaged},
      {"stream cut short", [&] { return WithInfo(Info(4, 3), truncated); }, damaged},
      {"empty payload", [&] { return WithInfo(Info(4, 3), {}); }, damaged},
      {"huge block from a few bytes", [&] { return WithInfo(Info(8192, 8192), Deflate(block)); },
       "Сжатые данные изображения не совпадают с размером 8192 x 8192, кадров 1"},
      {"not a zlib stream", [&] { return WithInfo(Info(4, 3), RandomBytes(40, 5)); }, nullptr},
      {"JPEG of another height", [&] { return JpegCell(Info(4, 3, 1, kBitmapJpeg), 4, 4); },
       "Размер JPEG 4 x 4 не совпадает с размером изображения 4 x 3, кадров 1"},
      {"JPEG of one frame for two", [&] { return JpegCell(Info(4, 3, 2, kBitmapJpeg), 4, 3); },
       "Размер JPEG 4 x 3 не совпадает с размером изображения 4 x 3, кадров 2"},
      {"JPEG of another width", [&] { return JpegCell(Info(4, 3, 1, kBitmapJpeg), 5, 3); },
       "Размер JPEG 5 x 3 не совпадает с размером изображения 4 x 3, кадров 1"},
      {"not a JPEG file", [&] { return WithInfo(Info(4, 3, 1, kBitmapJpeg), RandomBytes(40, 6)); }, nullptr},
  };
  for (const TBadCell& c : cases) {
    SCOPED_TRACE(c.Name);
    TKRBitmap bitmap;
    bitmap.LoadFromCell(ZlibCell(Info(4, 3), block).get());  // a loaded picture the failure must drop
    TCellHolder cell = c.Make();
    try {
      // EKRException is caught first to tell the bitmap's own refusals from errors of the zlib or
      // JPEG decoder. A case with a null message must end in the second handler, and one with a
      // message must not.
      bitmap.LoadFromCell(cell.get());
      ADD_FAILURE() << "loaded";
    } catch (const EKRException& e) {
      if (c.Message) EXPECT_TEXT_EQ(c.Message, e.Message);
      else ADD_FAILURE() << "the bitmap's own error instead of the decoder's: " << test::Utf8(e.Message);
    } catch (const plat::Exception& e) {
      EXPECT_EQ(nullptr, c.Message) << test::Utf8(e.Message);
    }
    EXPECT_EQ(0, bitmap.Width());
    EXPECT_EQ(0, bitmap.FrameCount());
    // The bare object size shows that the earlier picture's pixels and its kept cell were both
    // given up, not merely hidden behind zero sizes.
    EXPECT_EQ(static_cast<std::int64_t>(sizeof(TKRBitmap)), bitmap.MemorySize());
  }
}

// --- Writing and round trips -----------------------------------------------------------------

TEST(BitmapCell, SmallPictureInflatesToItsBlockAndCountsItsCell) {
  TKRBitmap bitmap;
  bitmap.SetSize(32, 32);
  std::uint8_t* p = bitmap.FramePtr(0);
  // The multiplied index wraps at 256 and repeats every 256 bytes, so this block compresses well,
  // unlike random bytes.
  for (int i = 0; i < 4096; ++i) p[i] = static_cast<std::uint8_t>(i * 7);
  // 32 x 32 x 4 is 4096. No cell has been made yet, so pixels and object are the whole count;
  // after GetCell the cell's full size is added.
  EXPECT_EQ(static_cast<std::int64_t>(sizeof(TKRBitmap)) + 4096, bitmap.MemorySize());

  PConstCell cell = bitmap.GetCell();
  EXPECT_EQ(kCellBitmap, CellKind(cell));
  const TBytes payload = Payload(cell);
  EXPECT_EQ(0x78, payload[0]);
  EXPECT_EQ(0xDA, payload[1]);  // level 9
  const TBytes inflated = ZDecompressBuffer(payload.data(), payload.size());
  EXPECT_EQ(4096u, inflated.size());
  EXPECT_EQ(Pixels(bitmap), inflated);
  EXPECT_EQ(static_cast<std::int64_t>(sizeof(TKRBitmap)) + 4096 + CellSize(cell), bitmap.MemorySize());
  // The same pointer comes back: GetCell makes the cell once and the bitmap goes on owning it, so
  // callers must not free it.
  EXPECT_EQ(cell, bitmap.GetCell());  // kept
}

TEST(BitmapCell, LoadedCellIsKeptByteForByte) {
  // Written by another writer: version 513, a foreign signature, reserved bytes set and the
  // fastest compression level; the kept cell gives all of it back.
  const TBytes pixels = RandomBytes(7 * 3 * 2 * 4, 7);
  TCellParts parts;
  std::memcpy(parts.Signature, "KRI!", 4);
  parts.Version = 513;
  parts.Info = Info(7, 3, 2, kBitmapAlpha);
  parts.Info.FrameRate = 12;
  parts.Info.AnimationMode = 2;
  // Reserved bytes are given values so that the test would notice a reader that zeroed them.
  for (int i = 0; i < 8; ++i) parts.Info.Reserved[i] = static_cast<std::uint8_t>(0xA0 + i);
  parts.Payload = Deflate(pixels, 1);
  TCellHolder cell = BuildCell(parts);

  TKRBitmap bitmap;
  bitmap.LoadFromCell(cell.get());
  // GetCell returns the cell as it was loaded, foreign signature and version included, while
  // SaveToCell below writes a new one.
  EXPECT_TRUE(SameCell(cell.get(), bitmap.GetCell()));
  EXPECT_EQ(12, +bitmap.Info().FrameRate);  // the record is packed: a copy, not a reference
  EXPECT_EQ(2, +bitmap.Info().AnimationMode);

  // A fresh cell is this writer's own: version 514, level 9, the reserved bytes as read.
  TCellHolder fresh = bitmap.SaveToCell();
  EXPECT_FALSE(SameCell(cell.get(), fresh.get()));
  EXPECT_EQ(0, std::memcmp(CellData(fresh.get()), "kri\0", 4));
  EXPECT_EQ(514, LoadLE<std::int32_t>(CellData(fresh.get()) + 4));
  // The 26 bytes from offset 8 are the whole information record, reserved bytes included.
  // Signature and version before it, and digest and payload after it, are the writer's own.
  EXPECT_EQ(0, std::memcmp(CellData(fresh.get()) + 8, CellData(cell.get()) + 8, 26));
  TKRBitmap again;
  again.LoadFromCell(fresh.get());
  EXPECT_EQ(pixels, Pixels(again));
}

TEST(BitmapCell, ZlibRoundTripKeepsEveryFrame) {
  TKRBitmap bitmap;
  bitmap.SetSize(9, 5, 3);
  bitmap.Info().Flags = kBitmapAlpha;
  bitmap.Info().FrameRate = 25;
  bitmap.Info().AnimationMode = 1;
  for (int f = 0; f < 3; ++f) {
    // A seed of its own for every frame, so that frames swapped or repeated on the way cannot
    // compare equal.
    const TBytes frame = RandomBytes(9 * 5 * 4, 10 + f);
    std::memcpy(bitmap.FramePtr(f), frame.data(), frame.size());
  }
  TCellHolder cell = bitmap.SaveToCell();
  auto loaded = TKRBitmap::CreateFromCell(cell.get());
  // Compares the record byte by byte, which also covers the flags, the rate, the mode and the
  // reserved bytes.
  EXPECT_EQ(0, std::memcmp(&bitmap.Info(), &loaded->Info(), sizeof(TKRBitmapInfo)));
  EXPECT_EQ(Pixels(bitmap), Pixels(*loaded));
  EXPECT_EQ(0, std::memcmp(bitmap.FramePtr(2), loaded->FramePtr(2), 9 * 5 * 4));
  EXPECT_TRUE(SameCell(cell.get(), loaded->GetCell()));
}

TEST(BitmapCell, JpegRoundTripStacksFramesAndKeepsTheFile) {
  // A smooth picture, so that the lossy payload stays close, also across the seam of the
  // stacked frames (JPEG smears colour over 16-pixel blocks); the frames still differ by 80
  // levels of green. Alpha set on purpose.
  TKRBitmap bitmap;
  bitmap.SetSize(16, 8, 2);
  bitmap.Info().Flags = kBitmapJpeg | kBitmapAlpha;
  for (int f = 0; f < 2; ++f) {
    std::uint8_t* p = bitmap.FramePtr(f);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 16; ++x, p += 4) {
        p[0] = static_cast<std::uint8_t>(40 + 8 * x);
        // Green runs on over the seam: the last row of frame 0 has 130 and the first of frame 1
        // has 140. The highest value is 60 + 10 * 15 = 210, so nothing wraps.
        p[1] = static_cast<std::uint8_t>(60 + 10 * (y + 8 * f));
        p[2] = 90;
        // JPEG stores no alpha, so this 17 is lost on saving and the loaded pixels come back
        // opaque, with 255.
        p[3] = 17;
      }
  }
  TCellHolder cell = bitmap.SaveToCell();
  const TBytes payload = Payload(cell.get());
  ASSERT_GE(payload.size(), 4u);
  // FF D8 is the marker that starts a JPEG file: the payload is the file itself, without a zlib
  // layer around it.
  EXPECT_EQ(0xFF, payload[0]);
  EXPECT_EQ(0xD8, payload[1]);
  const std::unique_ptr<plat::TBitmap> picture = plat::ReadJpeg(payload);
  EXPECT_EQ(16, picture->Width());
  EXPECT_EQ(16, picture->Height());  // two frames of 8 rows, stacked
  // The JPEG file is made once and saved again.
  EXPECT_TRUE(SameCell(cell.get(), bitmap.SaveToCell().get()));

  auto loaded = TKRBitmap::CreateFromCell(cell.get());
  EXPECT_EQ(2, loaded->FrameCount());
  for (int f = 0; f < 2; ++f) {
    const std::uint8_t* a = bitmap.FramePtr(f);
    const std::uint8_t* b = loaded->FramePtr(f);
    for (int i = 0; i < 16 * 8 * 4; i += 4) {
      // A tolerance of 12 leaves room for the lossy coding but is far below the 80 levels of green
      // between the frames, so exchanged frames would still fail.
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[i + k], b[i + k], 12) << "frame " << f << " byte " << i + k;
      EXPECT_EQ(255, b[i + 3]);
    }
  }
  // A loaded JPEG picture saves its own file again, not a second compression of its pixels.
  EXPECT_TRUE(SameCell(cell.get(), loaded->SaveToCell().get()));
}

TEST(BitmapCell, FrameCountResizesKeepingLeadingBytes) {
  TKRBitmap bitmap;
  bitmap.SetSize(2, 2, 2);
  const TBytes first = RandomBytes(32, 20);
  std::memcpy(bitmap.FramePtr(0), first.data(), 32);
  // The pointer serves for comparison only. A real change of the frame count below makes the kept
  // cell out of date, so it must not be read after that.
  PConstCell kept = bitmap.GetCell();
  bitmap.SetFrameCount(2);
  EXPECT_EQ(kept, bitmap.GetCell());  // same count: nothing happens

  // A frame has 2 x 2 x 4 = 16 bytes. Growing from 2 to 3 keeps the first 32 and fills the new 16
  // with zeros.
  bitmap.SetFrameCount(3);
  EXPECT_EQ(TBytes(first.begin(), first.begin() + 32), TBytes(bitmap.FramePtr(0), bitmap.FramePtr(0) + 32));
  EXPECT_EQ(TBytes(16, 0), TBytes(bitmap.FramePtr(2), bitmap.FramePtr(2) + 16));
  // Goes through GetCell on purpose: if the cell made for two frames were still kept, the reloaded
  // picture would have 2 frames and not 3.
  auto reloaded = TKRBitmap::CreateFromCell(bitmap.GetCell());
  EXPECT_EQ(3, reloaded->FrameCount());

  bitmap.SetFrameCount(1);
  EXPECT_EQ(TBytes(first.begin(), first.begin() + 16), Pixels(bitmap));
  // One frame is left, so 0 is the only valid index. The memory of the old second frame must not
  // be reachable through FramePtr.
  EXPECT_THROW(bitmap.FramePtr(1), EKRException);
  EXPECT_THROW(bitmap.FramePtr(-1), EKRException);
  EXPECT_THROW(bitmap.SetFrameCount(-2), EKRException);
  EXPECT_THROW(bitmap.SetSize(-1, 5), EKRException);
}

// --- Resampling ------------------------------------------------------------------------------

// The source pixels of one row, one table row per byte of the pixel (blue, green, red, alpha),
// and the target bytes of 4 -> 4 under Mitchell-Netravali: the left edge mirrors without repeat
// (target 0 = 8/9 p0 + 1/9 p1, the neighbour counted twice), the right edge with repeat (target
// 3 = 17/18 p3 + 1/18 p2), inner pixels (p[i-1] + 16 p[i] + p[i+1]) / 18; each truncated.
TEST(Resample, EqualSizeStillFiltersWithMitchell) {
  struct TRow {
    std::uint8_t Source[4];
    std::uint8_t Target[4];
  };
  // Third row, traced: target 0 is 8/9 * 10 + 101/9 = 20.1, target 1 is (10 + 16 * 101 + 200) / 18
  // = 101.4, target 2 is (101 + 16 * 200 + 50) / 18 = 186.2 and target 3 is 17/18 * 50 + 200/18 =
  // 58.3.
  const TRow rows[4] = {
      {{100, 0, 0, 0}, {88, 5, 0, 0}},          // 88.9, 5.6
      {{0, 0, 0, 200}, {0, 0, 11, 188}},        // 11.1, 188.9
      {{10, 101, 200, 50}, {20, 101, 186, 58}},  // 20.1, 101.4, 186.2, 58.3
      {{255, 255, 0, 255}, {255, 240, 28, 240}},  // alpha: 255 clamped, 240.8, 28.3, 240.8
  };
  TKRBitmap bitmap;
  // Both rows get the same pixels. The vertical pass then mixes equal values with weights that add
  // up to 1, so the result shows the horizontal filter alone.
  bitmap.SetSize(4, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x)
      for (int k = 0; k < 4; ++k) bitmap.FramePtr(0)[(y * 4 + x) * 4 + k] = rows[k].Source[x];
  auto result = bitmap.Resample(0, 4, 2);
  ASSERT_NE(nullptr, result);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x)
      for (int k = 0; k < 4; ++k)
        EXPECT_EQ(rows[k].Target[x], result->FramePtr(0)[(y * 4 + x) * 4 + k]) << "row " << y << " x " << x << " byte " << k;

  const TCListList lists = MakeContributors(4, 4);
  ASSERT_EQ(3u, lists[0].size());
  // The entries stand for source positions -1, 0 and 1. Position -1 mirrors to 1, so index 1 is
  // listed twice and not merged into one entry of double weight.
  EXPECT_EQ(1, lists[0][0].Index);
  EXPECT_EQ(0, lists[0][1].Index);
  EXPECT_EQ(1, lists[0][2].Index);
  EXPECT_NEAR(16.0 / 3 / 6, lists[0][1].Weight, 1e-6);
  EXPECT_NEAR(1.0 / 3 / 6, lists[0][0].Weight, 1e-6);
  EXPECT_NEAR(1.0 / 3 / 6, lists[0][2].Weight, 1e-6);
}

TEST(Resample, ShrinkingUsesLanczos3WithSupportAndFilterScaleThree) {
  // 4 -> 2: scale 1/3, support 9, filter scale 3. Target 0 (centre 0) takes j = -8 .. 8 (the
  // ends at distance 9 weigh exactly 0), target 1 (centre 3) j = -5 .. 11.
  const auto sinc = [](double x) { return x == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x); };
  // Left of 0 the mirror skips the edge pixel (-1 gives 1), right of 3 it repeats it (4 gives 3).
  // Support 9 reaches further than one reflection, so the result is clamped: -8 gives 8 and then
  // 3, 11 gives -4 and then 0.
  const auto mirrored = [](int j) { return std::clamp(j < 0 ? -j : j >= 4 ? 7 - j : j, 0, 3); };
  const TCListList lists = MakeContributors(4, 2);
  ASSERT_EQ(2u, lists.size());
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(17u, lists[i].size());
    const int centre = 3 * i;
    for (int e = 0; e < 17; ++e) {
      const int j = centre - 8 + e;
      const double x = (centre - j) / 3.0;
      EXPECT_EQ(mirrored(j), lists[i][e].Index) << "j " << j;
      // Lanczos-3 is sinc(x) * sinc(x / 3) with the distance divided by the filter scale 3. The
      // last division by 3 makes up for the kernel being three times as wide.
      EXPECT_NEAR(sinc(x) * sinc(x / 3) / 3, lists[i][e].Weight, 1e-6) << "j " << j;
    }
    // Entry 8 is the centre pixel itself, where both sinc factors are 1.
    EXPECT_NEAR(1.0 / 3, lists[i][8].Weight, 1e-7);
  }
}

TEST(Resample, SidesBelowTwoGiveNoResult) {
  struct TCase {
    std::int32_t W, H, NewW, NewH;
    bool Result;
  };
  // The scale 1/3 for 4 -> 2 is (2 - 1) / (4 - 1). A source side of 1 would make the divisor 0 and
  // a target side of 1 the scale 0, so 2 x 2 is the smallest size that works on either side.
  const TCase cases[] = {
      {1, 100, 10, 10, false}, {100, 1, 10, 10, false}, {10, 10, 1, 5, false},
      {10, 10, 5, 1, false},   {10, 10, 0, 0, false},   {2, 2, 2, 2, true},
  };
  for (const TCase& c : cases) {
    TKRBitmap bitmap;
    bitmap.SetSize(c.W, c.H);
    auto result = bitmap.Resample(0, c.NewW, c.NewH);
    EXPECT_EQ(c.Result, result != nullptr) << c.W << "x" << c.H << " -> " << c.NewW << "x" << c.NewH;
  }
}

// The resampler as the two passes read plainly: one column or row at a time, sums in single
// precision in list order, each byte clamped and truncated.
TBytes PlainResample(const std::uint8_t* src, int w, int h, int newW, int newH) {
  // The cast drops the fraction and does not round. The limits come first because converting a
  // float outside 0 to 255 to a byte is undefined, and the filters' negative lobes can lead there.
  const auto clamp = [](float s) { return static_cast<std::uint8_t>(s < 0 ? 0 : s > 255 ? 255 : s); };
  const TCListList across = MakeContributors(w, newW), down = MakeContributors(h, newH);
  // The work picture already has the new width but still the old height. It holds bytes, so the
  // first pass is clamped and truncated before the second reads it; floats between the passes, or
  // the other order, would give different results.
  TBytes work(static_cast<std::size_t>(newW) * h * 4), out(static_cast<std::size_t>(newW) * newH * 4);
  for (int y = 0; y < h; ++y)
    for (int i = 0; i < newW; ++i)
      for (int k = 0; k < 4; ++k) {
        float sum = 0;
        // Adding in list order matters, as float sums depend on the order of their terms and a
        // last-bit difference can move a truncated byte by one.
        for (const TContribution& c : across[i]) sum += c.Weight * src[(y * w + c.Index) * 4 + k];
        work[(y * newW + i) * 4 + k] = clamp(sum);
      }
  for (int x = 0; x < newW; ++x)
    for (int j = 0; j < newH; ++j)
      for (int k = 0; k < 4; ++k) {
        float sum = 0;
        for (const TContribution& c : down[j]) sum += c.Weight * work[(c.Index * newW + x) * 4 + k];
        out[(j * newW + x) * 4 + k] = clamp(sum);
      }
  return out;
}

TEST(Resample, GivesThePlainPassesBytes) {
  struct TCase {
    int W, H, NewW, NewH;
  };
  const TCase cases[] = {
      {64, 48, 16, 12},  // shrink: Lanczos-3, long lists
      {16, 12, 64, 48},  // enlarge: Mitchell
      {7, 5, 13, 3},     // odd sizes, one side each way, row tails shorter than 16 bytes
      {5, 9, 5, 9},      // equal
      {300, 7, 37, 61},
      {2, 2, 3, 2},
      {70000, 2, 40000, 3},  // rows too wide to be taken as floats
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.W << "x" << c.H << " -> " << c.NewW << "x" << c.NewH);
    TKRBitmap bitmap;
    // Two frames, of which just the second gets the random pixels, so a resampler that ignored the
    // frame index would be caught.
    bitmap.SetSize(c.W, c.H, 2);
    bitmap.Info().Flags = kBitmapAlpha;
    bitmap.Info().FrameRate = 10;
    const TBytes frame = RandomBytes(static_cast<std::size_t>(c.W) * c.H * 4, c.W * 31 + c.NewH);
    std::memcpy(bitmap.FramePtr(1), frame.data(), frame.size());
    auto result = bitmap.Resample(1, c.NewW, c.NewH);
    ASSERT_NE(nullptr, result);
    EXPECT_EQ(c.NewW, result->Width());
    EXPECT_EQ(c.NewH, result->Height());
    // The result is a single still frame: the flags are carried over, the frame rate is not.
    EXPECT_EQ(1, result->FrameCount());
    EXPECT_EQ(kBitmapAlpha, +result->Info().Flags);
    EXPECT_EQ(0, +result->Info().FrameRate);
    // The bytes must match exactly, with no tolerance. Both sides use MakeContributors, so this
    // checks the passes and not the weights, which the tests above compare with the formulas.
    EXPECT_EQ(PlainResample(frame.data(), c.W, c.H, c.NewW, c.NewH), Pixels(*result));
  }
}

}  // namespace
}  // namespace kr
