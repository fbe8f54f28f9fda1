/*
 * Checks zlib compression in three forms: whole buffers, cells packed into cells, and streams,
 * including files that begin with the signature KRZL. Output is expanded with zlib's own
 * uncompress as well as with the code under test, so an error made alike in both directions would
 * still show. Inputs are either repetitive text, which shrinks well, or fixed pseudo-random noise,
 * which does not. Damage, truncation and size limits are tried on each form, because a buffer cut
 * short raises while a stream cut short merely ends early.
 */
#include "foundation/cells/compressed_cell.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>

#include "cell_test_support.h"
#include "foundation/base/errors.h"
#include "support/text_print.h"

namespace kr {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Repeats the same 21 bytes, so the data compresses well and any two calls agree over their common
// length.
Bytes Text(std::size_t size) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>("Сжатие текста отчета "[i % 21]);
  return b;
}

Bytes Noise(std::size_t size) {
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(7);
  Bytes b(size);
  for (auto& x : b) x = static_cast<std::uint8_t>(random());
  return b;
}

// The zlib library's own expansion, to check what this layer writes.
Bytes Inflate(const Bytes& packed, std::size_t size) {
  // One byte more than expected: a result that is one byte too long then shows up in the
  // comparison, and an empty result still has a real buffer. The length set by zlib decides the
  // final size, so a short result shows as well.
  Bytes out(size + 1);
  uLongf length = static_cast<uLongf>(out.size());
  EXPECT_EQ(Z_OK, uncompress(out.data(), &length, packed.data(), static_cast<uLong>(packed.size())));
  out.resize(length);
  return out;
}

// Callers choose a level by index 0 to 3, not by zlib's own number. Index 2 stands for -1, zlib's
// default level, and index 3 for 9, its strongest.
TEST(ZBuffer, LevelTable) {
  EXPECT_EQ(0, ZLevelOfIndex(0));
  EXPECT_EQ(1, ZLevelOfIndex(1));
  EXPECT_EQ(-1, ZLevelOfIndex(2));
  EXPECT_EQ(9, ZLevelOfIndex(3));
  EXPECT_THROW_MSG(ZLevelOfIndex(4), EZCompressionError, "stream error");
}

// ZDecompressToBlock's result as bytes; the block is freed.
Bytes InflateToBlock(const Bytes& packed, std::size_t maxSize = 0x7FFFFFFF) {
  // Starts with a meaningless value, so a call that failed to set the size would be noticed, above
  // all for empty output.
  std::size_t size = 12345;
  void* block = ZDecompressToBlock(packed.data(), packed.size(), size, maxSize);
  // Holds for an empty result too: the caller always gets a block to free.
  EXPECT_NE(nullptr, block);
  const auto* bytes = static_cast<const std::uint8_t*>(block);
  Bytes result(bytes, bytes + size);
  std::free(block);
  return result;
}

TEST(ZBuffer, RoundTripAtEveryLevel) {
  // Covers empty input, a single byte, text that shrinks and noise that does not, each at the four
  // level indexes.
  for (const Bytes& input : {Bytes{}, Text(1), Text(100000), Noise(70000)}) {
    for (std::uint8_t level = 0; level <= 3; ++level) {
      const Bytes packed = ZCompressBuffer(input.data(), input.size(), level);
      EXPECT_EQ(input, Inflate(packed, input.size()));
      EXPECT_EQ(input, ZDecompressBuffer(packed.data(), packed.size()));
      // The third argument is a guess at the expanded size. It may be exact, missing or too small,
      // and must not change the result.
      EXPECT_EQ(input, ZDecompressBuffer(packed.data(), packed.size(), input.size()));
      EXPECT_EQ(input, ZDecompressBuffer(packed.data(), packed.size(), 3));  // a guess too small
      EXPECT_EQ(input, InflateToBlock(packed));
    }
  }
  // Store-only output of incompressible data is larger than the first estimate: the block grows.
  const Bytes noise = Noise(100);
  EXPECT_EQ(noise, Inflate(ZCompressBuffer(noise.data(), noise.size(), 0), noise.size()));
  // Level 0 stores, level 3 packs hardest.
  const Bytes text = Text(50000);
  // Stored data keeps its full length and gains zlib's header, block headers and checksum, so it
  // ends up larger than the input.
  EXPECT_GT(ZCompressBuffer(text.data(), text.size(), 0).size(), text.size());
  EXPECT_LE(ZCompressBuffer(text.data(), text.size(), 3).size(), ZCompressBuffer(text.data(), text.size(), 1).size());
}

// The compressor kept between calls gives the bytes of a fresh one at its level, whatever it
// compressed before (another level, a larger input) and on any thread.
TEST(ZBuffer, KeptCompressorMatchesFreshStream) {
  // Makes the reference bytes with a one-shot compress2 call, which sets up its own state each
  // time.
  const auto fresh = [](const Bytes& input, std::uint8_t level) {
    uLongf size = compressBound(static_cast<uLong>(input.size()));
    Bytes out(size);
    EXPECT_EQ(Z_OK, compress2(out.data(), &size, input.data(), static_cast<uLong>(input.size()),
                              ZLevelOfIndex(level)));
    out.resize(size);
    return out;
  };
  const Bytes big = Text(200000);
  const Bytes small = Text(300);
  const Bytes noise = Noise(5000);
  // Repeats a level and also switches between levels, so the kept compressor is both reused and
  // changed.
  const std::uint8_t order[] = {3, 3, 1, 3, 0, 2, 2, 3};
  for (std::uint8_t level : order) {
    // The small input comes right after larger ones, where leftovers of earlier data would alter
    // its bytes.
    for (const Bytes* input : {&big, &small, &noise, &small}) {
      EXPECT_EQ(fresh(*input, level), ZCompressBuffer(input->data(), input->size(), level));
    }
  }
  // The second thread begins with no compressor of its own, while the first thread's has already
  // been used.
  std::thread other([&] {
    EXPECT_EQ(fresh(small, 3), ZCompressBuffer(small.data(), small.size(), 3));
    EXPECT_EQ(fresh(big, 1), ZCompressBuffer(big.data(), big.size(), 1));
  });
  other.join();
  // A bad level raises and leaves the kept compressor usable.
  EXPECT_THROW(ZCompressBuffer(small.data(), small.size(), 4), EZCompressionError);
  EXPECT_EQ(fresh(small, 3), ZCompressBuffer(small.data(), small.size(), 3));
}

// An exit handler runs after the thread's own objects, its kept streams among them, are gone: it
// still compresses and expands, and the process ends cleanly.
TEST(ZBuffer, AnExitHandlerCompressesAfterTheThreadsObjectsAreGone) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: the exit's own order
  // The exit code tells which step failed: 2 for the round trip before the exit, 3 for one in the
  // handler, 4 for an exception there.
  EXPECT_EXIT(
      {
        const Bytes text = Text(5000);
        const Bytes packed = ZCompressBuffer(text.data(), text.size(), 2);  // the kept streams made
        if (ZDecompressBuffer(packed.data(), packed.size()) != text) std::_Exit(2);
        std::atexit([] {
          // An exception leaving an exit handler would end the process through std::terminate, so
          // it is turned into an exit code.
          try {
            // The handler is a plain function without captures, so it has to make its own data.
            const Bytes late = Text(3000);
            for (std::uint8_t level = 1; level <= 3; ++level) {
              const Bytes again = ZCompressBuffer(late.data(), late.size(), level);
              if (ZDecompressBuffer(again.data(), again.size()) != late) std::_Exit(3);
            }
          } catch (const std::exception&) {
            std::_Exit(4);
          }
        });
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ZBuffer, DamagedInputRaises) {
  const Bytes text = Text(5000);
  const Bytes packed = ZCompressBuffer(text.data(), text.size(), 2);
  const Bytes notZlib = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'};
  EXPECT_THROW_MSG(ZDecompressBuffer(notZlib.data(), notZlib.size()), EZDecompressionError, "data error");
  Bytes flipped = packed;
  // Changing a byte in the middle may break the coding or just the checksum, so only the
  // exception's type is checked, not its text.
  flipped[packed.size() / 2] ^= 0x55;
  EXPECT_THROW(ZDecompressBuffer(flipped.data(), flipped.size()), EZDecompressionError);
  // Valid input that stops too early is a buffer error, unlike bytes that make no sense. Empty
  // input counts as cut short too.
  EXPECT_THROW_MSG(ZDecompressBuffer(packed.data(), packed.size() / 2), EZDecompressionError, "buffer error");
  EXPECT_THROW_MSG(ZDecompressBuffer(packed.data(), 0), EZDecompressionError, "buffer error");
  // The same faults straight into a block; its limit holds as ZDecompressBuffer's does.
  EXPECT_THROW_MSG(InflateToBlock(notZlib), EZDecompressionError, "data error");
  EXPECT_THROW(InflateToBlock(flipped), EZDecompressionError);
  EXPECT_THROW_MSG(InflateToBlock(Bytes(packed.begin(), packed.begin() + packed.size() / 2)), EZDecompressionError,
                   "buffer error");
  // The limit is inclusive: one byte less than the text's 5000 raises, and exactly 5000 passes.
  EXPECT_THROW_MSG(InflateToBlock(packed, text.size() - 1), EZDecompressionError, "buffer error");
  EXPECT_EQ(text, InflateToBlock(packed, text.size()));
  EXPECT_THROW_MSG(ZDecompressBuffer(packed.data(), packed.size(), 0, text.size() - 1), EZDecompressionError,
                   "buffer error");
  // A stream asking for a preset dictionary is damaged data here, not an endless loop.
  const Bytes needsDictionary = {0x78, 0xBB, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00};
  // zlib reports a missing dictionary with a code that is not one of its negative error codes, so
  // it needs handling of its own.
  EXPECT_THROW_MSG(ZDecompressBuffer(needsDictionary.data(), needsDictionary.size()), EZDecompressionError,
                   "data error");
  // Output past the limit is refused instead of being allocated.
  const Bytes zeros(1 << 20, 0);
  const Bytes bomb = ZCompressBuffer(zeros.data(), zeros.size(), 3);
  // A megabyte of zeros packs into very little, so the input's size gives no warning and the limit
  // has to act on the output.
  EXPECT_THROW_MSG(ZDecompressBuffer(bomb.data(), bomb.size(), 0, 1000), EZDecompressionError, "buffer error");
  EXPECT_EQ(zeros, ZDecompressBuffer(bomb.data(), bomb.size(), 0, zeros.size()));
}

// Expanding only as far as the reader asks, in steps; asking past the end gives the whole stream.
TEST(ZBuffer, PrefixAsAskedFor) {
  const Bytes text = Text(100000);
  const Bytes packed = ZCompressBuffer(text.data(), text.size(), 3);
  for (const std::size_t asked : {std::size_t{1}, std::size_t{5000}, text.size(), text.size() + 1}) {
    SCOPED_TRACE(asked);
    // Called with what has been expanded so far, it answers how many bytes are wanted in total.
    // Here it asks for half first and the rest later: for 5000 it answers 2500, then 5000.
    // Expansion stops once the size reaches the answer or the stream ends.
    const auto wanted = [&](const std::uint8_t* data, std::size_t size) -> std::size_t {
      if (size > 0) {
        // The bytes already delivered must be correct at each call, not just at the end.
        EXPECT_EQ(0, std::memcmp(data, text.data(), size));
      }
      return size < asked / 2 ? asked / 2 : asked;
    };
    std::size_t size = 0;
    void* block = ZDecompressPrefixToBlock(packed.data(), packed.size(), size, wanted);
    // When one byte more than the text is asked for, the size is that of the text, 100000.
    EXPECT_EQ(std::min(asked, text.size()), size);
    const auto* bytes = static_cast<const std::uint8_t*>(block);
    EXPECT_EQ(Bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size)), Bytes(bytes, bytes + size));
    std::free(block);
  }
  // Damage and the limit raise as for a whole expansion.
  std::size_t size = 0;
  Bytes flipped = packed;
  flipped[packed.size() / 2] ^= 0x55;
  // Asks for 1 MB, more than the stream holds, so expansion runs into the damage or the limit.
  const auto all = [](const std::uint8_t*, std::size_t) { return std::size_t{1} << 20; };
  EXPECT_THROW(ZDecompressPrefixToBlock(flipped.data(), flipped.size(), size, all), EZDecompressionError);
  EXPECT_THROW_MSG(ZDecompressPrefixToBlock(packed.data(), packed.size() / 2, size, all), EZDecompressionError,
                   "buffer error");
  EXPECT_THROW_MSG(ZDecompressPrefixToBlock(packed.data(), packed.size(), size, all, 1000), EZDecompressionError,
                   "buffer error");
}

TEST(ZCell, RoundTrip) {
  // A string cell, a cell with no data and the largest one possible: 8388604 bytes of data plus
  // the 4-byte header make exactly 8 MB.
  for (PCell source : {StringToCell("Текст для сжатия, текст для сжатия"), MakeCell(3, nullptr, 0),
                       MakeCell(9, nullptr, 8388604)}) {
    TCellHolder cell(source);
    TCellHolder packed(ZCompressCell(cell.get(), kCellZip));
    EXPECT_EQ(kCellZip, CellKind(packed.get()));
    // The packed cell's data is the bare zlib stream, so zlib can expand it without skipping
    // anything.
    const Bytes data(CellData(packed.get()), CellData(packed.get()) + CellDataSize(packed.get()));
    EXPECT_EQ(test::BytesOf(cell.get()), Inflate(data, CellSize(cell.get())));  // the whole cell, header too
    TCellHolder back(ZDecompressCell(packed.get()));
    EXPECT_TRUE(SameCell(cell.get(), back.get()));
  }
  EXPECT_EQ(nullptr, ZDecompressCell(nullptr));
}

TEST(ZCell, LimitsAndDamage) {
  // Incompressible 8 MB does not fit a cell once compressed.
  const Bytes noise = Noise(8388604);
  // The source is itself a valid cell of full size. Noise does not shrink and zlib adds its own
  // bytes, so the result no longer fits.
  TCellHolder big(MakeCell(9, noise.data(), noise.size()));
  EXPECT_THROW_MSG(ZCompressCell(big.get(), kCellZip), EKRException, "Размер ячейки >8Mb");
  // Expanded bytes that are not one whole cell.
  const Bytes notACell = {9, 0, 0, 6, 1, 2, 3};  // header says 9, bytes are 7
  const Bytes packed = ZCompressBuffer(notACell.data(), notACell.size(), 2);
  TCellHolder wrong(MakeCell(kCellZip, packed.data(), packed.size()));
  EXPECT_THROW_MSG(ZDecompressCell(wrong.get()), EKRException, "Сжатые данные не являются ячейкой");
  TCellHolder garbage(StringToCell("no zlib here"));
  EXPECT_THROW_MSG(ZDecompressCell(garbage.get()), EZDecompressionError, "data error");
  // More than a cell's worth of output is cut off rather than allocated.
  const Bytes zeros(0x900000, 0);
  const Bytes bomb = ZCompressBuffer(zeros.data(), zeros.size(), 3);
  // The zeros expand to 9437184 bytes, above the 8388608 a cell may have, though the packed cell
  // itself is small.
  TCellHolder huge(MakeCell(kCellZip, bomb.data(), bomb.size()));
  EXPECT_THROW_MSG(ZDecompressCell(huge.get()), EZDecompressionError, "buffer error");
}

TEST(ZStream, CompressionStreamWritesOneZlibStream) {
  plat::TMemoryStream out;
  // The stream has to start where the destination stands, so these four bytes must survive.
  out.WriteBuffer("head", 4);
  const Bytes text = Text(300000);  // several 64 KB buffers of output at level 0
  int progress = 0;
  {
    TZCompressionStream z(out, 0);
    z.OnProgress = [&](TCustomZStream&) { ++progress; };
    z.WriteBuffer(text.data(), 1000);
    // Moving by 0 from the current place only asks for the position, counted in uncompressed
    // bytes. Real moves and reads are refused.
    EXPECT_EQ(1000, z.Seek(0, plat::TSeekOrigin::soCurrent));
    EXPECT_EQ(1000, z.Position());
    EXPECT_THROW_MSG(z.Seek(1, plat::TSeekOrigin::soCurrent), EZCompressionError, "Invalid ZStream operation!");
    EXPECT_THROW_MSG(z.Seek(0, plat::TSeekOrigin::soBeginning), EZCompressionError, "Invalid ZStream operation!");
    char buf[4];
    EXPECT_THROW_MSG(z.Read(buf, 4), EZCompressionError, "Invalid ZStream operation!");
    // Someone moves the destination between writes: the stream puts it back.
    out.SetPosition(0);
    z.WriteBuffer(text.data() + 1000, static_cast<int64_t>(text.size() - 1000));
    z.Finish();
    // Finishing closes the zlib stream for good, so later writes raise.
    EXPECT_THROW(z.WriteBuffer("x", 1), EZCompressionError);
  }
  // At level 0 the output is at least the 300000 bytes of input, which fills four 64 KB buffers
  // and part of a fifth.
  EXPECT_GE(progress, 4);
  EXPECT_EQ(0, std::memcmp(out.Memory(), "head", 4));
  const Bytes packed(out.Memory() + 4, out.Memory() + out.Size());
  EXPECT_EQ(text, Inflate(packed, text.size()));
}

TEST(ZStream, DestructorFinishesTheStream) {
  plat::TMemoryStream out;
  { TZCompressionStream(out, 2).WriteBuffer("abc", 3); }
  const Bytes packed(out.Memory(), out.Memory() + out.Size());
  EXPECT_EQ((Bytes{'a', 'b', 'c'}), Inflate(packed, 3));
}

TEST(ZStream, DecompressionStreamReadsAndSeeks) {
  const Bytes text = Text(200000);
  const Bytes packed = ZCompressBuffer(text.data(), text.size(), 2);
  plat::TMemoryStream source;
  source.WriteBuffer("KRZL", 4);
  source.WriteBuffer(packed.data(), static_cast<int64_t>(packed.size()));
  // The reader takes the source's position at the time it is made as the start of the zlib stream.
  source.SetPosition(4);
  TZDecompressionStream z(source);
  Bytes got(1000);
  z.ReadBuffer(got.data(), 1000);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), text.begin()));
  EXPECT_EQ(1000, z.Position());
  // Moving forward means expanding and dropping the bytes between; the answer is the new position,
  // 1000 + 5000.
  EXPECT_EQ(6000, z.Seek(5000, plat::TSeekOrigin::soCurrent));
  EXPECT_EQ(10000, z.Seek(10000, plat::TSeekOrigin::soBeginning));
  z.ReadBuffer(got.data(), 10);
  EXPECT_TRUE(std::equal(got.begin(), got.begin() + 10, text.begin() + 10000));
  // The position is 10010 now, so both this move and the one to 5 go backwards. Only a return to 0
  // is possible, because expansion can just start over. Moves from the end are refused as well.
  EXPECT_THROW_MSG(z.Seek(-1, plat::TSeekOrigin::soCurrent), EZDecompressionError, "Invalid ZStream operation!");
  EXPECT_THROW_MSG(z.Seek(5, plat::TSeekOrigin::soBeginning), EZDecompressionError, "Invalid ZStream operation!");
  EXPECT_THROW_MSG(z.Seek(0, plat::TSeekOrigin::soEnd), EZDecompressionError, "Invalid ZStream operation!");
  EXPECT_THROW_MSG(z.Write("x", 1), EZDecompressionError, "Invalid ZStream operation!");
  // Back to the start: the source goes back to where the stream began, after the signature.
  source.SetPosition(0);
  EXPECT_EQ(0, z.Seek(0, plat::TSeekOrigin::soBeginning));
  Bytes all(text.size() + 100);
  // Asks for 100 bytes more than there are and gets the 200000 that exist.
  EXPECT_EQ(static_cast<int64_t>(text.size()), z.Read(all.data(), static_cast<int64_t>(all.size())));
  all.resize(text.size());
  EXPECT_EQ(text, all);
  EXPECT_EQ(0, z.Read(all.data(), 10));  // past the end: nothing, no error
  // A move past the end stops at the end and answers the position reached, not the one asked for.
  EXPECT_EQ(static_cast<int64_t>(text.size()), z.Seek(50, plat::TSeekOrigin::soCurrent));
}

TEST(ZStream, DecompressionOfDamagedStreams) {
  const Bytes text = Text(100000);
  const Bytes packed = ZCompressBuffer(text.data(), text.size(), 2);
  {
    plat::TMemoryStream source;  // cut short: fewer bytes, no error
    source.WriteBuffer(packed.data(), static_cast<int64_t>(packed.size() / 2));
    source.SetPosition(0);
    TZDecompressionStream z(source);
    Bytes all(text.size());
    // Unlike ZDecompressBuffer, which raises on half a stream, Read gives what could be expanded,
    // and those bytes must match the text's beginning.
    const int64_t n = z.Read(all.data(), static_cast<int64_t>(all.size()));
    EXPECT_LT(n, static_cast<int64_t>(text.size()));
    EXPECT_TRUE(std::equal(all.begin(), all.begin() + n, text.begin()));
  }
  {
    plat::TMemoryStream source;
    source.WriteBuffer("not a zlib stream at all", 24);
    source.SetPosition(0);
    TZDecompressionStream z(source);
    char buf[16];
    EXPECT_THROW_MSG(z.Read(buf, 16), EZDecompressionError, "data error");
  }
}

class KRZLFileTest : public test::TempFolderTest {};

TEST_F(KRZLFileTest, FileOfAnEmptyText) {
  {
    // The inner scope closes the file before it is read back.
    auto z = TZCompressionStream::CreateFile(Path("empty.txt"), 3);
    z->Finish();
  }
  std::ifstream in(SystemPath("empty.txt"), std::ios::binary);
  const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Must hold before going on, since the iterator below is moved 4 bytes into the file's content.
  ASSERT_GE(file.size(), 4u);
  EXPECT_EQ(0, std::memcmp(file.data(), "KRZL", 4));
  const Bytes stream(file.begin() + 4, file.end());
  EXPECT_EQ(Bytes{}, Inflate(stream, 0));
  const Bytes empty = ZCompressBuffer(nullptr, 0, 3);
  EXPECT_EQ(empty, stream);  // an empty zlib stream at level 3: 78 DA 03 00 00 00 00 01
  EXPECT_EQ((Bytes{0x78, 0xDA, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}), stream);
}

TEST_F(KRZLFileTest, WriteAndReadBack) {
  const Bytes text = Text(150000);
  {
    auto z = TZCompressionStream::CreateFile(Path("report.txt"), 3);
    // No call to Finish here: the stream's destructor completes the data when the scope ends.
    z->WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
  }
  plat::TFileStream file(Path("report.txt"), plat::fmOpenRead);
  char signature[4];
  file.ReadBuffer(signature, 4);
  EXPECT_EQ(0, std::memcmp(signature, "KRZL", 4));
  // The signature has been read by hand, so the file stands at the start of the zlib stream.
  TZDecompressionStream z(file);
  Bytes back(text.size());
  z.ReadBuffer(back.data(), static_cast<int64_t>(back.size()));
  EXPECT_EQ(text, back);
  // Missing folders are an error here, while SaveCellTreeToFile makes them.
  EXPECT_THROW(TZCompressionStream::CreateFile(Path("no/folder/x.txt"), 3), plat::EInOutError);
  // The level is an index up to 3, so 9 is refused, and the refusal must not leave an empty file
  // behind.
  EXPECT_THROW(TZCompressionStream::CreateFile(Path("bad-level.txt"), 9), EZCompressionError);
  EXPECT_FALSE(std::filesystem::exists(SystemPath("bad-level.txt")));
}

}  // namespace
}  // namespace kr
