/*
 * Provides a read-only stream over a mapped window, a file stream that counts unflushed bytes,
 * fixed-width text fields, and a stream whose data follows a text header. TReadFileStream keeps
 * its own position and maps the window around it on demand. TFlushFileStream keeps position and
 * size itself only when the open mode shuts out other writers, and otherwise leaves both to its
 * base class. TFileStreamWithTextHeader combines a stream with TStremText on top of it: header
 * access restores the stream position afterwards, and data positions are counted from the end of
 * the header.
 */
#include "foundation/files/file_streams.h"

#include "foundation/base/errors.h"
#include "foundation/files/engine_paths.h"
#include "foundation/text/string_tools.h"
#include "platform/folder.h"
#include "platform/format.h"
#include "platform/numconv.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kr {
namespace {

constexpr const char* kReadOnlyMessage = "Поток работает только на чтение";

// Positions beyond this are refused, so that no sum of a position and a size can overflow.
constexpr int64_t kMaxOffset = int64_t{1} << 62;

[[noreturn]] void RaiseInvalidPosition() {
  throw plat::EStreamError("Invalid stream position");
}

// base + offset, refusing results outside 0..kMaxOffset.
int64_t MovedPosition(int64_t base, int64_t offset) {
  int64_t position = 0;
  // Signed overflow is undefined in C++, so the sum is tested by the builtin rather than inspected
  // afterwards.
  if (__builtin_add_overflow(base, offset, &position)) RaiseInvalidPosition();
  if (position < 0 || position > kMaxOffset) RaiseInvalidPosition();
  return position;
}

bool IsLineBreak(uint8_t c) {
  return c == 13 || c == 10;
}

// The limit on offset also keeps offset + width within 64 bits, which ReadText and WriteText rely
// on when they compare it with the stream size.
void CheckField(int64_t offset, int32_t width) {
  if (offset < 0 || offset > kMaxOffset || width < 0 || width > TStremText::kMaxWidth) {
    RaiseErrorFmt("Неверное поле: смещение %d, ширина %d", {offset, width});
  }
}

// Checks the header size and, for a missing file, makes its folder; answers the file name.
std::string_view PrepareHeaderFile(std::string_view fileName, int32_t headerSize) {
  if (headerSize < 0) RaiseErrorFmt("Неверный размер заголовка файла %s: %d", {fileName, headerSize});
  if (!plat::FileExists(fileName)) {
    const std::string folder = ExtractFileDir(MakeAbsolutePath(fileName));
    // A failure shows at the open, with the system's reason.
    if (!folder.empty()) plat::ForceDirectories(folder);
  }
  return fileName;
}

// Puts the stream back where it was when the header operation is over.
class TPositionKeeper {
 public:
  explicit TPositionKeeper(plat::TStream& stream) : FStream(stream), FPosition(stream.Position()) {}
  // Destructors run during unwinding as well, and an exception leaving one would end the program.
  ~TPositionKeeper() {
    try {
      FStream.Seek(FPosition, plat::TSeekOrigin::soBeginning);
    } catch (...) {
      // A file that cannot seek back has failed already; that error is the one to see.
    }
  }
  TPositionKeeper(const TPositionKeeper&) = delete;
  TPositionKeeper& operator=(const TPositionKeeper&) = delete;

 private:
  plat::TStream& FStream;
  int64_t FPosition;
};

}  // namespace

// --- TReadFileStream -----------------------------------------------------------------------------

TReadFileStream::TReadFileStream(std::string_view fileName)
    : FFile(fileName, plat::fmOpenRead | plat::fmShareDenyWrite), FFileSize(FFile.Size()) {}

TReadFileStream::~TReadFileStream() = default;

// Makes FView cover the position and answers the offset inside the view. The position must be
// below FFileSize, otherwise there is nothing to map.
int64_t TReadFileStream::MapWindowAt(int64_t position) {
  const int64_t window = position / kWindowSize;
  if (window != FWindow) {
    const int64_t start = window * kWindowSize;
    // The last window is cut to what remains of the file. FWindow changes only after the mapping
    // has succeeded, so a failed one does not mark the new window as loaded.
    FView = plat::TFileView(FFile, start, std::min(kWindowSize, FFileSize - start));
    FWindow = window;
  }
  return position % kWindowSize;
}

int64_t TReadFileStream::Read(void* buffer, int64_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  // A seek may leave the position beyond the end; the loop then does not run and the result is 0.
  // A request that spans windows is copied piece by piece.
  while (done < count && FPosition < FFileSize) {
    const int64_t offset = MapWindowAt(FPosition);
    const int64_t n = std::min(count - done, FView.Size() - offset);
    std::memcpy(out + done, FView.Data() + offset, static_cast<size_t>(n));
    done += n;
    FPosition += n;
  }
  return done;
}

int64_t TReadFileStream::Write(const void*, int64_t) {
  throw plat::EWriteError(kReadOnlyMessage);
}

void TReadFileStream::SetSize(int64_t) {
  throw plat::EWriteError(kReadOnlyMessage);
}

int64_t TReadFileStream::Seek(int64_t offset, plat::TSeekOrigin origin) {
  switch (origin) {
    case plat::TSeekOrigin::soBeginning: FPosition = MovedPosition(0, offset); break;
    case plat::TSeekOrigin::soCurrent: FPosition = MovedPosition(FPosition, offset); break;
    case plat::TSeekOrigin::soEnd:
      // Either sign counts back from the end.
      if (offset == INT64_MIN) RaiseInvalidPosition();
      // In a file of 100 bytes both 10 and -10 lead to position 90.
      FPosition = MovedPosition(FFileSize, offset > 0 ? -offset : offset);
      break;
  }
  return FPosition;
}

bool TReadFileStream::ReadLine(std::string& line) {
  bool tooLong = false;
  // With the largest possible length as the limit, the flag has nothing useful to tell and is
  // dropped.
  return ReadLine(line, line.max_size(), tooLong);
}

// Reads one line without its break and answers false only at the end of the file. A run of break
// bytes counts as one break, so blank lines between texts vanish: "ab\n\ncd" gives "ab" and "cd".
// Breaks at the very start of the file still give one empty line.
bool TReadFileStream::ReadLine(std::string& line, std::size_t maxLength, bool& tooLong) {
  line.clear();
  tooLong = false;
  if (FPosition >= FFileSize) return false;
  // The line: up to the first break, across windows.
  bool broke = false;
  while (!broke && FPosition < FFileSize) {
    const int64_t offset = MapWindowAt(FPosition);
    const uint8_t* p = FView.Data() + offset;
    const int64_t available = FView.Size() - offset;
    int64_t n = 0;
    while (n < available && !IsLineBreak(p[n])) ++n;
    // The line never exceeds maxLength, so the subtraction cannot wrap. With a limit of 3,
    // "abcdef" gives "abc" with tooLong set, and the next call continues with "def". A line of
    // exactly maxLength bytes is not too long.
    if (static_cast<uint64_t>(n) > maxLength - line.size()) {
      const std::size_t room = maxLength - line.size();
      line.append(reinterpret_cast<const char*>(p), room);
      FPosition += static_cast<int64_t>(room);
      tooLong = true;
      return true;
    }
    line.append(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
    FPosition += n;
    // Stopping short of the window's end means a break was found; otherwise the line goes on in
    // the next window or the file is over.
    broke = n < available;
  }
  // The break and every break byte right after it.
  while (FPosition < FFileSize) {
    // The window is looked up for each byte, because CR and LF may lie on either side of a window
    // boundary.
    const int64_t offset = MapWindowAt(FPosition);
    if (!IsLineBreak(FView.Data()[offset])) break;
    ++FPosition;
  }
  return true;
}

// --- TFlushFileStream ----------------------------------------------------------------------------

namespace {

// No other opener may write a file opened so.
bool DeniesOtherWriters(uint32_t mode) {
  // fmCreate is compared as a whole mode, before the share bits are taken apart.
  if (mode == plat::fmCreate) return true;
  const uint32_t share = mode & 0x00F0;
  return share == plat::fmShareExclusive || share == plat::fmShareDenyWrite;
}

}  // namespace

TFlushFileStream::TFlushFileStream(std::string_view fileName, uint32_t mode)
    : plat::TFileStream(fileName, mode), FKept(DeniesOtherWriters(mode)) {
  // The size can be remembered because no other opener may change the file meanwhile; without that
  // guarantee each Size call asks the base class.
  if (FKept) FSize = File().Size();
}

TFlushFileStream::~TFlushFileStream() = default;

int64_t TFlushFileStream::Read(void* buffer, int64_t count) {
  if (!FKept) return plat::TFileStream::Read(buffer, count);
  if (count <= 0) return 0;
  // ReadAt is given the position explicitly, so FPosition alone says where the next access goes.
  // It advances by what was actually read, which may be less than count.
  const int64_t n = File().ReadAt(FPosition, buffer, count);
  FPosition += n;
  return n;
}

int64_t TFlushFileStream::Write(const void* buffer, int64_t count) {
  if (!FKept) {
    const int64_t n = plat::TFileStream::Write(buffer, count);
    FUnflushed += n;
    return n;
  }
  if (count <= 0) return 0;
  int64_t written = 0;
  try {
    File().WriteAt(FPosition, buffer, count, &written);
  } catch (...) {
    // What reached the file counts, as a failed write through the position leaves it.
    FPosition += written;
    FSize = std::max(FSize, FPosition);
    FUnflushed += written;
    throw;
  }
  FPosition += count;
  // Only a write past the end enlarges the file: with size 100, 20 bytes at 90 give 110, while 20
  // bytes at 10 leave 100.
  FSize = std::max(FSize, FPosition);
  FUnflushed += count;
  return count;
}

int64_t TFlushFileStream::Seek(int64_t offset, plat::TSeekOrigin origin) {
  if (!FKept) return plat::TFileStream::Seek(offset, origin);
  int64_t base = 0;
  switch (origin) {
    case plat::TSeekOrigin::soBeginning: base = 0; break;
    case plat::TSeekOrigin::soCurrent: base = FPosition; break;
    case plat::TSeekOrigin::soEnd: base = FSize; break;
  }
  // Tested before adding: from base 10, an offset of -10 gives 0 and -11 is refused. Positions
  // past the end are accepted.
  if (offset < 0 ? base < -offset : offset > INT64_MAX - base) {
    // Out of range: the file refuses it with its own error.
    File().Seek(base, 0);
    return File().Seek(offset, 1);
  }
  FPosition = base + offset;
  return FPosition;
}

int64_t TFlushFileStream::Size() { return FKept ? FSize : plat::TFileStream::Size(); }

void TFlushFileStream::SetSize(int64_t size) {
  // Taken before the change, since the difference is needed below.
  const int64_t old = Size();
  plat::TFileStream::SetSize(size);
  if (FKept) FSize = size;
  // Growing and shrinking both count as unflushed work: going from 100 to 60 adds 40, so the next
  // Flush does not skip the file.
  FUnflushed += size > old ? size - old : old - size;
}

void TFlushFileStream::Flush() {
  if (!File().IsOpen()) RaiseError("Handle = 0");
  if (FUnflushed == 0) return;
  File().Flush();
  // Reset only after the file's flush has returned; if that raises, the count stays and the next
  // call tries again.
  FUnflushed = 0;
}

// --- TStremText ----------------------------------------------------------------------------------

void TStremText::SeekTo(int64_t offset) {
  if (FStream.Seek(offset, plat::TSeekOrigin::soBeginning) != offset) {
    RaiseError("Не удалось переместить указатель в потоке данных");
  }
}

std::string TStremText::ReadText(int64_t offset, int32_t width) {
  CheckField(offset, width);
  // A field that reaches past the end of the stream reads as empty, not as the part that exists.
  if (offset + width > FStream.Size()) return {};
  std::string text(static_cast<size_t>(width), ' ');
  SeekTo(offset);
  FStream.ReadBuffer(text.data(), width);
  return text;
}

int64_t TStremText::ReadInteger(int64_t offset, int32_t width) {
  const std::string text = ReadText(offset, width);
  const std::string_view trimmed = TrimBlanks(text);
  // A blank field, or one beyond the end of the stream, counts as 0; other text has to be a
  // number.
  if (trimmed.empty()) return 0;
  return plat::StrToInt64(trimmed);
}

void TStremText::WriteText(int64_t offset, std::string_view text, int32_t width) {
  CheckField(offset, width);
  // The field takes up exactly width bytes: with width 4, "abcdef" is stored as "abcd" and "ab"
  // gets two blanks after it. The padding also wipes out what a longer earlier value left behind.
  std::string field(text.substr(0, static_cast<size_t>(width)));
  field.resize(static_cast<size_t>(width), ' ');
  if (offset + width > FStream.Size()) FStream.SetSize(offset + width);
  SeekTo(offset);
  FStream.WriteBuffer(field.data(), width);
}

void TStremText::WriteInteger(int64_t offset, int64_t number, int32_t width) {
  // Digits start at the left of the field, so 42 in width 5 is followed by three blanks. The width
  // must hold the sign and all digits, since WriteText cuts the rest.
  WriteText(offset, plat::IntToStr(number), width);
}

// --- TFileStreamWithTextHeader -------------------------------------------------------------------

TFileStreamWithTextHeader::TFileStreamWithTextHeader(std::string_view fileName, uint32_t mode,
                                                     int32_t headerSize)
    : TFileStreamWithTextHeader(fileName, mode, 32, headerSize) {}

// PrepareHeaderFile runs while the argument for FStream is evaluated, so the header size is
// checked and the folder created before the file is opened. The rights argument is ignored.
TFileStreamWithTextHeader::TFileStreamWithTextHeader(std::string_view fileName, uint32_t mode,
                                                     uint32_t /*rights*/, int32_t headerSize)
    : FStream(PrepareHeaderFile(fileName, headerSize), mode),
      FHeader(FStream),
      FHeaderSize(headerSize) {
  const int64_t size = FStream.Size();
  if (size < FHeaderSize) {
    // Only a file this open has made (or emptied) gets a header; an existing short file is
    // broken, and extending it would hide that.
    if (mode != plat::fmCreate) {
      RaiseErrorFmt("Файл %s короче своего заголовка: %d байт, заголовок %d байт",
                    {FileName(), size, FHeaderSize});
    }
    // Blanks make a valid empty header: number fields read from it as 0.
    const std::string blanks(static_cast<size_t>(FHeaderSize), ' ');
    FStream.Seek(0, plat::TSeekOrigin::soBeginning);
    FStream.WriteBuffer(blanks.data(), FHeaderSize);
  }
  // The stream starts at the first data byte, which is data position 0.
  FStream.Seek(FHeaderSize, plat::TSeekOrigin::soBeginning);
}

TFileStreamWithTextHeader::~TFileStreamWithTextHeader() = default;

int64_t TFileStreamWithTextHeader::Read(void* buffer, int64_t count) {
  // No translation is needed here: the underlying position already includes the header, and Seek
  // does not let callers move into it.
  return FStream.Read(buffer, count);
}

int64_t TFileStreamWithTextHeader::Write(const void* buffer, int64_t count) {
  return FStream.Write(buffer, count);
}

// Offsets from the beginning are shifted by the header and the result is shifted back: with a
// header of 100 bytes, seeking to 10 goes to file position 110 and answers 10. From the end the
// sign counts as given, so going back takes a negative offset, unlike in TReadFileStream.
int64_t TFileStreamWithTextHeader::Seek(int64_t offset, plat::TSeekOrigin origin) {
  int64_t target = 0;
  switch (origin) {
    case plat::TSeekOrigin::soBeginning: target = MovedPosition(FHeaderSize, offset); break;
    case plat::TSeekOrigin::soCurrent: target = MovedPosition(FStream.Position(), offset); break;
    case plat::TSeekOrigin::soEnd: target = MovedPosition(FStream.Size(), offset); break;
  }
  if (target < FHeaderSize) RaiseInvalidPosition();
  return FStream.Seek(target, plat::TSeekOrigin::soBeginning) - FHeaderSize;
}

int64_t TFileStreamWithTextHeader::DataPosition() {
  return FStream.Position() - FHeaderSize;
}

void TFileStreamWithTextHeader::SetDataPosition(int64_t position) {
  Seek(position, plat::TSeekOrigin::soBeginning);
}

int64_t TFileStreamWithTextHeader::DataSize() {
  return FStream.Size() - FHeaderSize;
}

void TFileStreamWithTextHeader::SetDataSize(int64_t size) {
  // The upper limit keeps the sum with the header size from overflowing.
  if (size < 0 || size > kMaxOffset) throw plat::EStreamError("Invalid stream size");
  FStream.SetSize(size + FHeaderSize);
}

int64_t TFileStreamWithTextHeader::FileSize() {
  return FStream.Size();
}

void TFileStreamWithTextHeader::SetFileSize(int64_t size) {
  // Here the size includes the header, so anything smaller would cut into it.
  if (size < FHeaderSize) throw plat::EStreamError("Invalid stream size");
  FStream.SetSize(size);
}

void TFileStreamWithTextHeader::CheckFieldInHeader(int64_t offset, int32_t width) const {
  // Comparing with FHeaderSize - offset avoids a sum that could overflow, and the earlier test on
  // offset keeps that difference from going negative. With a header of 100, offset 96 takes a
  // width of up to 4.
  if (offset < 0 || width < 0 || offset > FHeaderSize || width > FHeaderSize - offset) {
    RaiseErrorFmt("Поле заголовка файла %s (смещение %d, ширина %d) выходит за заголовок (%d байт)",
                  {FileName(), offset, width, FHeaderSize});
  }
}

// Reads a number from the header. With safe set, a failed read or a text that is no number gives
// 0; without it, the error reaches the caller. A blank field is 0 either way.
int64_t TFileStreamWithTextHeader::ReadHeaderField(int64_t offset, int32_t width, bool safe) {
  // Made before anything moves the stream, so the position is restored on every way out, the
  // raising ones included.
  const TPositionKeeper keeper(FStream);
  // Declared outside the try block because the error message at the end quotes it.
  std::string text;
  try {
    text = FHeader.ReadText(offset, width);
    const std::string_view trimmed = TrimBlanks(text);
    if (trimmed.empty()) return 0;
    int64_t value = 0;
    if (plat::TryStrToInt64(trimmed, value)) return value;
  } catch (...) {
    if (safe) return 0;
    throw;
  }
  if (safe) return 0;
  throw plat::EConvertError(
      plat::Format("Заголовок файла %s испорчен: поле (смещение %d, ширина %d) не число: \"%s\"",
                   {FileName(), offset, width, std::string(TrimBlanks(text))}));
}

void TFileStreamWithTextHeader::WriteHeaderField(int64_t offset, int64_t number, int32_t width) {
  // Checked before the stream is touched: a field running over the header's end would overwrite
  // data.
  CheckFieldInHeader(offset, width);
  const TPositionKeeper keeper(FStream);
  FHeader.WriteInteger(offset, number, width);
}

std::string TFileStreamWithTextHeader::ReadHeaderText(int64_t offset, int32_t width) {
  const TPositionKeeper keeper(FStream);
  // The result is complete before the keeper moves the stream back. Padding blanks are part of the
  // text returned.
  return FHeader.ReadText(offset, width);
}

void TFileStreamWithTextHeader::WriteHeaderText(int64_t offset, std::string_view text,
                                                int32_t width) {
  // The width is what gets checked, not the text's length, because WriteText cuts or pads the text
  // to that width.
  CheckFieldInHeader(offset, width);
  const TPositionKeeper keeper(FStream);
  FHeader.WriteText(offset, text, width);
}

}  // namespace kr
