/*
 * Drives the engine's file streams against real files: one that keeps a fixed-size text header in
 * front of its data, the flushable stream it exposes, and a windowed read-only stream with line
 * reading. A text-field adapter is checked on a memory stream. Header fields are addressed from
 * the start of the file and data positions from the end of the header, and neither may disturb the
 * other. Many tests write inside an inner block so that the file is closed before its bytes are
 * read back or it is opened in another mode.
 */
#include "foundation/files/file_streams.h"

#include "support/temp_folder.h"
#include "foundation/base/errors.h"
#include "platform/file.h"
#include "platform/file_faults.h"
#include "platform/stream.h"
#include "support/text_print.h"

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kr {
namespace {

// Boundary tests build their content from the stream's own constant, so they still hit the edges
// if the window size changes.
constexpr int64_t kWindow = TReadFileStream::kWindowSize;

using FileStreamsTest = test::TempFolderTest;

// --- TFileStreamWithTextHeader -------------------------------------------------------------------

TEST_F(FileStreamsTest, NewHeaderFileStartsWithBlanksInAFolderMadeForIt) {
  // None of these folders exists yet; creating the file has to make them.
  const std::string name = Path("Банки/00001/00001.kra");
  {
    // The header is part of the file from the start: 1024 bytes of file and 0 bytes of data.
    TFileStreamWithTextHeader file(name, plat::fmCreate, 1024);
    EXPECT_EQ(0, file.DataSize());
    EXPECT_EQ(0, file.DataPosition());
    EXPECT_EQ(1024, file.FileSize());
    EXPECT_EQ(1024, file.HeaderSize());
  }
  EXPECT_EQ(std::string(1024, ' '), Get("Банки/00001/00001.kra"));

  // Opening it with fmCreate again makes a fresh header.
  Put("again.kra", std::string(2000, 'z'));
  { TFileStreamWithTextHeader file(Path("again.kra"), plat::fmCreate, 100); }
  EXPECT_EQ(std::string(100, ' '), Get("again.kra"));
}

// ReadBack differs from Number where the field is too narrow to hold all the digits.
struct TFieldCase {
  int64_t Offset;
  int64_t Number;
  int32_t Width;
  const char* Bytes;  // what the field holds on disk
  int64_t ReadBack;
};

// A number is written as decimal text from the left edge of its field, padded with blanks or cut
// on the right. Cutting raises no error: 123456789 in 4 bytes is stored as "1234" and reads back
// as 1234, so the caller must choose a width that fits. The last row ends at 1000 + 24 = 1024, the
// header's exact end.
TEST_F(FileStreamsTest, NumberFieldsAreLeftAlignedSpacePaddedAndCut) {
  const TFieldCase cases[] = {
      {0, 123, 8, "123     ", 123},
      {8, -1, 4, "-1  ", -1},
      {12, 0, 3, "0  ", 0},
      {15, 123456789, 4, "1234", 1234},   // cut to the width
      {19, -987654, 3, "-98", -98},
      {22, 1, 2, "1 ", 1},
      {30, 9'000'000'000LL, 12, "9000000000  ", 9'000'000'000LL},  // 64-bit positions fit
      {1000, 42, 24, "42                      ", 42},                // up to the header's end
  };
  {
    TFileStreamWithTextHeader file(Path("h.kra"), plat::fmCreate, 1024);
    for (const TFieldCase& c : cases) file.WriteHeaderField(c.Offset, c.Number, c.Width);
    // The text is 7 bytes in the single-byte code page, so a width of 10 leaves 3 blanks after it.
    file.WriteHeaderText(100, "Объекты", 10);
    // Cut at 7 bytes, the text ends at offset 116 and spills nothing into the bytes after its
    // field.
    file.WriteHeaderText(110, "слишком длинный текст", 7);
  }
  const std::string disk = Get("h.kra");
  ASSERT_EQ(1024u, disk.size());
  for (const TFieldCase& c : cases) {
    EXPECT_EQ(c.Bytes, disk.substr(c.Offset, c.Width)) << "offset " << c.Offset;
  }
  EXPECT_TEXT_EQ("Объекты   ", disk.substr(100, 10));
  EXPECT_TEXT_EQ("слишком", disk.substr(110, 7));
  EXPECT_EQ(std::string(16, ' '), disk.substr(84, 16));  // bytes between fields stay blank

  TFileStreamWithTextHeader file(Path("h.kra"), plat::fmOpenRead | plat::fmShareDenyNone, 1024);
  for (const TFieldCase& c : cases) {
    EXPECT_EQ(c.ReadBack, file.ReadHeaderField(c.Offset, c.Width)) << "offset " << c.Offset;
  }
  EXPECT_TEXT_EQ("Объекты   ", file.ReadHeaderText(100, 10));
  // As a result, a field that was never filled cannot be told from one that holds 0.
  EXPECT_EQ(0, file.ReadHeaderField(500, 10));  // a blank field reads 0
  // A read-only file refuses header writes.
  EXPECT_THROW(file.WriteHeaderField(0, 1, 2), plat::EInOutError);
}

TEST_F(FileStreamsTest, BrokenHeadersAreRefused) {
  // Three kinds of damage are planted: digits followed by a letter, a sign parted from its digit,
  // and zero bytes.
  std::string header(100, ' ');
  header.replace(0, 4, "12a ");
  header.replace(10, 3, "- 1");
  header.replace(20, 4, std::string(4, '\0'));  // never written: reads as blank
  Put("broken.krl", header + "data");

  TFileStreamWithTextHeader file(Path("broken.krl"), plat::fmOpenReadWrite, 100);
  // The message is examined as well as the type: it has to name the file and quote the field
  // without its padding, "12a" rather than "12a ".
  try {
    file.ReadHeaderField(0, 4);
    FAIL() << "a field that is no number was read";
  } catch (const plat::EConvertError& e) {
    EXPECT_NE(std::string::npos, e.Message.find(Path("broken.krl"))) << test::Utf8(e.Message);
    EXPECT_NE(std::string::npos, e.Message.find("\"12a\"")) << test::Utf8(e.Message);
  }
  EXPECT_THROW(file.ReadHeaderField(10, 3), plat::EConvertError);
  // With the last argument true, text that is no number gives 0 instead of an exception.
  EXPECT_EQ(0, file.ReadHeaderField(0, 4, true));
  EXPECT_EQ(0, file.ReadHeaderField(10, 3, true));
  EXPECT_EQ(0, file.ReadHeaderField(20, 4));
  // The failed reads leave the data position alone.
  char data[4];
  // Reading starts right behind the 100-byte header, which shows that the position is still 0
  // after all the field reads.
  ASSERT_EQ(4, file.Read(data, 4));
  EXPECT_EQ("data", std::string(data, 4));
}

TEST_F(FileStreamsTest, FilesShorterThanTheirHeaderAreRefusedNotExtended) {
  Put("short.kra", std::string(500, ' '));
  Put("empty.kra", "");
  // Every way of opening an existing file is tried, since a writable mode could otherwise pad the
  // short file.
  const uint32_t modes[] = {plat::fmOpenRead | plat::fmShareDenyNone, plat::fmOpenWrite,
                            plat::fmOpenReadWrite, plat::fmOpenReadWrite | plat::fmShareDenyWrite};
  for (uint32_t mode : modes) {
    SCOPED_TRACE(mode);
    EXPECT_THROW(TFileStreamWithTextHeader(Path("short.kra"), mode, 1024), EKRException);
    EXPECT_THROW(TFileStreamWithTextHeader(Path("empty.kra"), mode, 1024), EKRException);
  }
  // A refused open must change nothing: the sizes stay 500 and 0.
  EXPECT_EQ(500u, Get("short.kra").size());
  EXPECT_EQ(0u, Get("empty.kra").size());
  // A missing file opened without fmCreate is not made.
  EXPECT_THROW(TFileStreamWithTextHeader(Path("missing.kra"), plat::fmOpenReadWrite, 1024),
               plat::EInOutError);
  EXPECT_FALSE(OnDisk("missing.kra"));
  // A negative header size is refused even when the file would be new.
  EXPECT_THROW(TFileStreamWithTextHeader(Path("x.kra"), plat::fmCreate, -1), EKRException);
}

// A field has to fit into the header as a whole. With 100 header bytes, offset 96 and width 5 end
// at 101, which would overwrite the first byte of the payload. The comparison at the end shows
// that a refused write leaves no part of itself behind.
TEST_F(FileStreamsTest, FieldsOutsideTheHeaderAreNotWritten) {
  TFileStreamWithTextHeader file(Path("f.krj"), plat::fmCreate, 100);
  file.WriteBuffer("payload", 7);
  EXPECT_THROW(file.WriteHeaderField(96, 12345, 5), EKRException);
  EXPECT_THROW(file.WriteHeaderText(100, "x", 1), EKRException);
  EXPECT_THROW(file.WriteHeaderField(-1, 1, 2), EKRException);
  EXPECT_THROW(file.WriteHeaderField(0, 1, 70000), EKRException);
  file.Flush();
  EXPECT_EQ(std::string(100, ' ') + "payload", Get("f.krj"));
}

// Positions and sizes of the data part leave out the 16 header bytes: 8 bytes of data make a file
// of 24. Size() and Position() follow the data part too, so code that takes a plain stream never
// meets the header.
TEST_F(FileStreamsTest, DataPartIsAStreamBehindTheHeader) {
  TFileStreamWithTextHeader file(Path("d.kro"), plat::fmCreate, 16);
  file.WriteBuffer("abcdef", 6);
  EXPECT_EQ(6, file.DataPosition());
  // Header writes leave the data position alone.
  file.WriteHeaderField(0, 77, 4);
  EXPECT_EQ(6, file.DataPosition());
  file.WriteBuffer("gh", 2);
  EXPECT_EQ(8, file.DataSize());
  EXPECT_EQ(24, file.FileSize());
  EXPECT_EQ(8, file.Size());

  EXPECT_EQ(2, file.Seek(2, plat::TSeekOrigin::soBeginning));
  char two[2];
  file.ReadBuffer(two, 2);
  EXPECT_EQ("cd", std::string(two, 2));
  // The data is 8 bytes long, so two back from the end is 6, and one further is 7.
  EXPECT_EQ(6, file.Seek(-2, plat::TSeekOrigin::soEnd));
  EXPECT_EQ(7, file.Seek(1, plat::TSeekOrigin::soCurrent));
  file.SetDataPosition(0);
  EXPECT_EQ(0, file.Position());
  // No seek reaches into the header.
  EXPECT_THROW(file.Seek(-1, plat::TSeekOrigin::soCurrent), plat::EStreamError);
  // 8 - 9 gives -1, which would be the header's last byte.
  EXPECT_THROW(file.Seek(-9, plat::TSeekOrigin::soEnd), plat::EStreamError);
  EXPECT_THROW(file.SetDataPosition(-1), plat::EStreamError);
  // Adding the header size to this offset would overflow 64 bits, so it has to be refused before
  // the sum is formed.
  EXPECT_THROW(file.Seek(INT64_MAX, plat::TSeekOrigin::soBeginning), plat::EStreamError);
  // Refused seeks leave the position where it was.
  EXPECT_EQ(0, file.DataPosition());

  // Both setters change the same file, one counted without the header and one with it: 3 + 16 =
  // 19, then 40 - 16 = 24.
  file.SetDataSize(3);
  EXPECT_EQ(19, file.FileSize());
  file.SetFileSize(40);
  EXPECT_EQ(24, file.DataSize());
  EXPECT_THROW(file.SetDataSize(-1), plat::EStreamError);
  // 15 bytes would cut into the 16-byte header.
  EXPECT_THROW(file.SetFileSize(15), plat::EStreamError);
  EXPECT_EQ(40, file.FileSize());
  file.Flush();

  const std::string disk = Get("d.kro");
  // 16 header bytes, 3 of data and 21 zeros make 40. The zeros show that the bytes cut off by the
  // shrink to 3 do not come back when the file grows again.
  EXPECT_EQ("77  " + std::string(12, ' ') + "abc" + std::string(21, '\0'), disk);
}

TEST_F(FileStreamsTest, FlushedWritesAreSeenByASecondReader) {
  {
    TFileStreamWithTextHeader made(Path("w.krl"), plat::fmCreate, 64);
    EXPECT_EQ(64, made.FileStream().Unflushed());  // the blank header
    made.Flush();
    EXPECT_EQ(0, made.FileStream().Unflushed());
    made.Flush();  // nothing to write: nothing happens
  }
  // A writer that lets others read, as the store's banks are held.
  TFileStreamWithTextHeader writer(Path("w.krl"), plat::fmOpenReadWrite | plat::fmShareDenyWrite, 64);
  writer.WriteBuffer("record-1", 8);
  writer.WriteHeaderField(0, -1, 4);
  // Data and header writes go into one count: 8 + 4 = 12.
  EXPECT_EQ(12, writer.FileStream().Unflushed());
  writer.Flush();
  EXPECT_EQ(0, writer.FileStream().Unflushed());
  writer.SetDataSize(20);
  // Growing the data from 8 to 20 bytes counts as 12 unflushed bytes, although nothing was written
  // by hand.
  EXPECT_EQ(12, writer.FileStream().Unflushed());  // the size change counts
  writer.Flush();

  TFileStreamWithTextHeader reader(Path("w.krl"), plat::fmOpenRead | plat::fmShareDenyNone, 64);
  EXPECT_EQ(-1, reader.ReadHeaderField(0, 4));
  EXPECT_EQ(20, reader.DataSize());
  char buffer[8];
  reader.ReadBuffer(buffer, 8);
  EXPECT_EQ("record-1", std::string(buffer, 8));

  // What the writer adds and flushes next is there for the reader too.
  writer.SetDataPosition(8);
  writer.WriteBuffer("record-2", 8);
  writer.WriteHeaderField(0, 2, 4);
  writer.Flush();
  // The same open reader is used again, so it must not serve an old copy of the header or of the
  // data.
  reader.SetDataPosition(8);
  reader.ReadBuffer(buffer, 8);
  EXPECT_EQ("record-2", std::string(buffer, 8));
  EXPECT_EQ(2, reader.ReadHeaderField(0, 4));
}

// A stream that no one else may write keeps its size and position itself; one that others may
// write asks the file. Both show the same sizes, positions and bytes, a failed short write and an
// out-of-range seek included.
TEST_F(FileStreamsTest, KeptSizeAndPositionMatchTheFile) {
  struct TCase {
    const char* name;
    uint32_t mode;
    bool kept;
  };
  // Nobody else can write under the first two modes, so a remembered size stays true. Under the
  // third another process could change the file at any time.
  for (const TCase& c : {TCase{"deny write", plat::fmOpenReadWrite | plat::fmShareDenyWrite, true},
                         TCase{"exclusive", plat::fmOpenReadWrite | plat::fmShareExclusive, true},
                         TCase{"deny none", plat::fmOpenReadWrite | plat::fmShareDenyNone, false}}) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(std::string("kept-") + (c.kept ? "1" : "0") + c.name);
    { TFlushFileStream made(path, plat::fmCreate); }
    // Held by pointer so that the stream can be closed halfway through the case; the exclusive one
    // would otherwise block the reader opened at the end.
    auto held = std::make_unique<TFlushFileStream>(path, c.mode);
    TFlushFileStream& stream = *held;
    EXPECT_EQ(c.kept, stream.KeepsSize());
    stream.WriteBuffer("abcdef", 6);
    EXPECT_EQ(6, stream.Position());
    EXPECT_EQ(4, stream.Seek(-2, plat::TSeekOrigin::soEnd));
    char two[2];
    stream.ReadBuffer(two, 2);
    EXPECT_EQ("ef", std::string(two, 2));
    EXPECT_EQ(0, stream.Read(two, 2));  // at the end
    // The end is at 6, and 6 + 4 = 10 lies beyond it. The seek alone does not grow the file; the
    // write of two bytes then makes it 12.
    EXPECT_EQ(10, stream.Seek(4, plat::TSeekOrigin::soCurrent));
    stream.WriteBuffer("xy", 2);  // past the end: the gap reads as zeros
    EXPECT_EQ(12, stream.Size());
    stream.SetSize(8);
    EXPECT_EQ(8, stream.Size());
    EXPECT_EQ(12, stream.Position());  // a resize leaves the position
    EXPECT_THROW(stream.Seek(-1, plat::TSeekOrigin::soBeginning), plat::EInOutError);
    {
      // Half of a write reaches the file, then it fails: size and position count that half.
      plat::TFileFaultScope fault(
          {plat::TFileCallKind::kWrite, 1, ENOSPC, plat::TFileFaultMode::kShort, {}});
      stream.SetPosition(6);
      // Two of the four bytes land at offsets 6 and 7 before the error, so position and size both
      // become 8. Counting all four or none would put later writes in the wrong place.
      EXPECT_THROW(stream.WriteBuffer("1234", 4), plat::EInOutError);
    }
    EXPECT_EQ(8, stream.Position());
    EXPECT_EQ(8, stream.Size());
    held.reset();
    TReadFileStream reader(path);
    EXPECT_EQ(8, reader.Size());
    char all[8];
    reader.ReadBuffer(all, 8);
    // The first six bytes are the original ones, and "12" is the half that was written before the
    // failure.
    EXPECT_EQ("abcdef12", std::string(all, 8));
  }
}

TEST_F(FileStreamsTest, HeaderFileHonoursShareModes) {
  TFileStreamWithTextHeader writer(Path("s.kra"), plat::fmCreate, 32);
  // fmCreate holds the file exclusively.
  EXPECT_THROW(TFileStreamWithTextHeader(Path("s.kra"), plat::fmOpenRead | plat::fmShareDenyNone, 32),
               plat::EInOutError);
}

// --- TStremText ----------------------------------------------------------------------------------

TEST(StremTextTest, FieldsOnAMemoryStream) {
  // A memory stream shows that the field functions need no file and no header, only a stream.
  plat::TMemoryStream stream;
  TStremText text(stream);
  // Beyond the end: empty text, number 0.
  EXPECT_EQ("", text.ReadText(0, 4));
  EXPECT_EQ(0, text.ReadInteger(10, 4));

  // Writing at offset 4 of an empty stream leaves a gap of 4 zero bytes, and 4 + 8 makes 12.
  text.WriteInteger(4, 123, 8);  // extends the stream
  ASSERT_EQ(12, stream.Size());
  EXPECT_EQ(std::string(4, '\0') + "123     ",
            std::string(reinterpret_cast<const char*>(stream.Memory()), 12));
  EXPECT_EQ(123, text.ReadInteger(4, 8));
  EXPECT_EQ("123     ", text.ReadText(4, 8));
  // 8 + 5 = 13 exceeds the 12 bytes there. A field that is not wholly inside the stream gives
  // empty text, not the part that exists.
  EXPECT_EQ("", text.ReadText(8, 5));  // reaches one byte beyond the end
  EXPECT_EQ("", text.ReadText(4, 0));

  text.WriteText(0, "ab", 2);
  // Bytes that exist but form no number raise an error; only missing or blank ones count as 0.
  EXPECT_THROW(text.ReadInteger(0, 2), plat::EConvertError);
  EXPECT_THROW(text.ReadText(0, 65536), EKRException);
  // The end of this field would not fit into 64 bits, so the range check must not rely on a
  // wrapped sum.
  EXPECT_THROW(text.ReadText(INT64_MAX, 10), EKRException);
  EXPECT_THROW(text.WriteText(-1, "x", 1), EKRException);
  EXPECT_THROW(text.WriteText(0, "x", -1), EKRException);
}

// --- TReadFileStream -----------------------------------------------------------------------------

std::vector<std::string> Lines(TReadFileStream& stream) {
  std::vector<std::string> lines;
  std::string line;
  while (stream.ReadLine(line)) lines.push_back(line);
  return lines;
}

struct TLinesCase {
  std::string Content;
  std::vector<std::string> Lines;
};

// A line ends at the first CR or LF, and the whole run of breaks after it is swallowed, so
// "a\r\n\r\nb" has no blank line in it. A run at the very start still yields one empty line, and a
// break at the end of the file adds none.
TEST_F(FileStreamsTest, ReadLineDropsRunsOfBreaks) {
  const TLinesCase cases[] = {
      {"a\r\n\r\nb", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\rb\r\r\n", {"a", "b"}},
      {"\r\n\nx", {"", "x"}},
      {"last line without break", {"last line without break"}},
      {"Строка 1\r\nСтрока 2", {"Строка 1", "Строка 2"}},
      {"", {}},
  };
  for (const TLinesCase& c : cases) {
    Put("lines.txt", c.Content);
    TReadFileStream stream(Path("lines.txt"));
    EXPECT_EQ(c.Lines, Lines(stream)) << test::Utf8(c.Content);
    std::string line = "old";
    // Asking again after the end keeps giving false.
    EXPECT_FALSE(stream.ReadLine(line));
  }
}

TEST_F(FileStreamsTest, LinesAndReadsCrossWindowBoundaries) {
  // A line that spans the first window boundary, breaks that straddle the second one.
  const std::string first = "head";
  // It starts at offset 5 and is longer than a window, so it must be pieced together from two of
  // them.
  std::string spanning(kWindow + 100, 'x');
  // Scattered letters make a lost, repeated or shifted piece visible, which a row of equal
  // characters would hide.
  for (size_t i = 0; i < spanning.size(); i += 997) spanning[i] = static_cast<char>('a' + i % 26);
  std::string content = first + "\n" + spanning + "\n";
  // Fills up to two bytes before the second boundary, so the first CR LF closes one window and the
  // second opens the next. The content is kWindow + 106 bytes long here, which leaves kWindow -
  // 108 to fill and needs a window larger than that.
  content += std::string(2 * kWindow - 2 - content.size(), 'y');
  content += "\r\n\r\n";  // crosses the boundary at 2 * kWindow
  content += "tail";
  Put("big.txt", content);

  TReadFileStream stream(Path("big.txt"));
  EXPECT_EQ(static_cast<int64_t>(content.size()), stream.Size());
  const std::vector<std::string> lines = Lines(stream);
  // A fifth, empty line would mean that the run of breaks was taken for finished at the boundary.
  ASSERT_EQ(4u, lines.size());
  EXPECT_EQ(first, lines[0]);
  EXPECT_EQ(spanning, lines[1]);
  EXPECT_EQ(std::string(2 * kWindow - 2 - first.size() - spanning.size() - 2, 'y'), lines[2]);
  EXPECT_EQ("tail", lines[3]);

  // Whole-file reads in odd chunks give the file back.
  stream.SetPosition(0);
  std::string back;
  // The chunk size is prime, so chunk ends keep falling on different offsets within the windows.
  std::vector<char> chunk(100003);
  for (int64_t n; (n = stream.Read(chunk.data(), static_cast<int64_t>(chunk.size()))) > 0;) {
    back.append(chunk.data(), static_cast<size_t>(n));
  }
  EXPECT_EQ(content, back);

  // One read across a boundary, and a seek back into an earlier window.
  stream.Seek(kWindow - 500, plat::TSeekOrigin::soBeginning);
  std::vector<char> across(1000);
  ASSERT_EQ(1000, stream.Read(across.data(), 1000));
  EXPECT_EQ(content.substr(kWindow - 500, 1000), std::string(across.begin(), across.end()));
  stream.Seek(1, plat::TSeekOrigin::soBeginning);
  char c;
  ASSERT_EQ(1, stream.Read(&c, 1));
  // The second byte of "head", which must come from the first window again and not from the one
  // just used.
  EXPECT_EQ('e', c);
}

TEST_F(FileStreamsTest, BoundedReadLineStopsAtTheBound) {
  // A line of exactly the bound is whole; one byte more is cut there and marked, also when the
  // line spans a window boundary, and nothing beyond the bound is taken.
  const struct {
    std::string content;
    std::size_t bound;
    std::vector<std::string> lines;
    bool tooLong;
  } cases[] = {
      {"abc\r\nde", 3, {"abc", "de"}, false},
      {"abcd\r\n", 3, {"abc"}, true},
      {"ab\r\nabcd", 3, {"ab", "abc"}, true},
      {std::string(kWindow + 10, 'x') + "\n", kWindow + 10, {std::string(kWindow + 10, 'x')}, false},
      {std::string(kWindow + 11, 'x'), kWindow + 10, {std::string(kWindow + 10, 'x')}, true},
  };
  for (const auto& c : cases) {
    Put("bounded.txt", c.content);
    TReadFileStream stream(Path("bounded.txt"));
    std::vector<std::string> lines;
    std::string line;
    bool tooLong = false;
    while (stream.ReadLine(line, c.bound, tooLong)) {
      lines.push_back(line);
      // The loop ends at a cut line, so the flag checked below belongs to the last line collected.
      if (tooLong) break;
    }
    EXPECT_EQ(c.tooLong, tooLong) << c.content.size();
    EXPECT_EQ(c.lines, lines) << c.content.size();
  }
}

TEST_F(FileStreamsTest, ReadFileStreamSeeksAndRefusesWrites) {
  Put("s.txt", "0123456789abcdefghij");
  TReadFileStream stream(Path("s.txt"));
  // Both signs lead to position 10 of this 20-byte file: an offset from the end is counted
  // backwards whatever its sign.
  EXPECT_EQ(10, stream.Seek(10, plat::TSeekOrigin::soEnd));
  EXPECT_EQ(10, stream.Seek(-10, plat::TSeekOrigin::soEnd));
  EXPECT_EQ(15, stream.Seek(5, plat::TSeekOrigin::soCurrent));
  char buffer[8];
  // From 15 only 5 bytes are left, so a request for 8 is served in part, and the next one gets 0
  // rather than an error.
  EXPECT_EQ(5, stream.Read(buffer, 8));
  EXPECT_EQ(0, stream.Read(buffer, 8));
  // A position past the end is allowed; reads and line reads there simply find nothing.
  EXPECT_EQ(30, stream.Seek(30, plat::TSeekOrigin::soBeginning));
  EXPECT_EQ(0, stream.Read(buffer, 8));
  std::string line;
  EXPECT_FALSE(stream.ReadLine(line));
  EXPECT_THROW(stream.Seek(-1, plat::TSeekOrigin::soBeginning), plat::EStreamError);
  // 30 plus this offset overflows, and INT64_MIN below has no positive counterpart; both must be
  // refused instead of wrapping round.
  EXPECT_THROW(stream.Seek(INT64_MAX, plat::TSeekOrigin::soCurrent), plat::EStreamError);
  EXPECT_THROW(stream.Seek(INT64_MIN, plat::TSeekOrigin::soEnd), plat::EStreamError);

  EXPECT_THROW_MSG(stream.Write("x", 1), plat::EWriteError, "Поток работает только на чтение");
  EXPECT_THROW_MSG(stream.SetSize(0), plat::EWriteError, "Поток работает только на чтение");
  // The refused write and resize have left the content unchanged.
  EXPECT_EQ("0123456789abcdefghij", Get("s.txt"));

  EXPECT_THROW(TReadFileStream(Path("missing.txt")), plat::EInOutError);
  // Writers are refused while the stream reads the file.
  EXPECT_THROW(plat::TFile(Path("s.txt"), plat::fmOpenWrite | plat::fmShareDenyNone),
               plat::EInOutError);
}

}  // namespace
}  // namespace kr
