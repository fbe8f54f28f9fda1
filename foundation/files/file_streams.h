// File streams of the stores and the table import: a read-only stream over a file mapped one
// window at a time (with a line reader), a file stream that knows whether it has unflushed
// writes, fixed-width text fields at given offsets of a stream, and the file with a text header.
//
// Text header layout (the store's bank files: 1024 bytes, the late-transactions file: 100):
//
//   +--------------------- header size bytes ----------------------+------ data ------ ...
//   | field | field |  ...   (each at its own offset, width bytes)  |
//   +--------------------------------------------------------------+------------------ ...
//
// A field holds its decimal number or its text, left-aligned and padded with spaces to its width
// (a longer one is cut to the width). Reading trims blanks and control bytes (so also the zero
// bytes of a header that was never written) on both sides; an empty number field reads 0. A new
// header is all spaces. The owner of a file decides where its fields lie; by the engine's
// convention a number field of -1 marks a file left open for writing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "platform/mapped_file.h"
#include "platform/stream.h"

namespace kr {

// A read-only stream over a file, of which one window of 512 KB is mapped at a time, so that
// large text tables are read without loading them. The file is opened for reading with others
// allowed to read (writers are refused while it is open, so it cannot shrink under the view).
class TReadFileStream : public plat::TStream {
 public:
  static constexpr int64_t kWindowSize = 0x80000;

  // Opens the file (it must exist); failures raise the file layer's EInOutError.
  explicit TReadFileStream(std::string_view fileName);
  ~TReadFileStream() override;

  // Up to count bytes from the position; 0 at or past the end.
  int64_t Read(void* buffer, int64_t count) override;
  // Raises EWriteError "Поток работает только на чтение".
  int64_t Write(const void* buffer, int64_t count) override;
  // soBeginning: offset; soCurrent: position + offset; soEnd: offset bytes back from the end
  // (size − |offset|, so both 10 and −10 give size − 10). A position past the end is allowed
  // (reads give 0 bytes); one before the start raises EStreamError "Invalid stream position".
  int64_t Seek(int64_t offset, plat::TSeekOrigin origin) override;
  int64_t Size() override { return FFileSize; }
  // Raises EWriteError "Поток работает только на чтение".
  void SetSize(int64_t size) override;

  // The next line without its break: the bytes up to the first CR or LF (or the end); that break
  // and every CR or LF right after it are consumed, so empty lines between lines vanish. The
  // last line counts also without a break. False when no byte is left.
  bool ReadLine(std::string& line);
  // The same with the line bounded: a line longer than maxLength bytes sets tooLong, line then
  // holds its first maxLength bytes and the position is left inside the line (the caller stops
  // reading), so that a file without breaks is never held whole.
  bool ReadLine(std::string& line, std::size_t maxLength, bool& tooLong);

  const std::string& FileName() const { return FFile.FileName(); }

 private:
  // Maps the window that holds the position (which must lie inside the file) and answers the
  // offset of the position in it.
  int64_t MapWindowAt(int64_t position);

  plat::TFile FFile;
  plat::TFileView FView;
  int64_t FWindow = -1;  // the window number mapped in FView; -1: none
  int64_t FPosition = 0;
  int64_t FFileSize = 0;
};

// A file stream that counts the bytes written since the last flush, so that a flush with nothing
// to write costs nothing.
//
// Opened so that no one else may write the file (fmCreate, fmShareExclusive, fmShareDenyWrite),
// its size can change only through this stream: the stream then keeps the size and its position
// itself and reads and writes at that position in one call each, with no seek and no size query
// of the file. The file's own position is then not used.
class TFlushFileStream : public plat::TFileStream {
 public:
  TFlushFileStream(std::string_view fileName, uint32_t mode);
  ~TFlushFileStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, plat::TSeekOrigin origin) override;
  int64_t Size() override;
  // A change of size counts as bytes written (the difference).
  void SetSize(int64_t size) override;
  // Raises "Handle = 0" when the file is not open; when anything was written since the last
  // flush, writes it through to the disk and resets the count.
  void Flush();

  int64_t Unflushed() const { return FUnflushed; }
  // Whether the size and the position are kept here (see above).
  bool KeepsSize() const { return FKept; }

 private:
  int64_t FUnflushed = 0;
  bool FKept = false;
  int64_t FSize = 0;
  int64_t FPosition = 0;
};

// Fixed-width text fields at given offsets of a stream (not owned). Widths run from 0 to 65535;
// another width, or a negative offset, raises. A seek that does not land on the offset asked
// raises "Не удалось переместить указатель в потоке данных".
class TStremText {
 public:
  static constexpr int32_t kMaxWidth = 65535;

  explicit TStremText(plat::TStream& stream) : FStream(stream) {}

  // The width bytes at the offset; empty when the field reaches beyond the end of the stream.
  std::string ReadText(int64_t offset, int32_t width);
  // ReadText, trimmed; an empty text gives 0, another that is no integer raises EConvertError.
  int64_t ReadInteger(int64_t offset, int32_t width);
  // The text cut or space-padded to the width, written at the offset; the stream is extended
  // first when the field reaches beyond its end.
  void WriteText(int64_t offset, std::string_view text, int32_t width);
  // WriteText of the decimal text.
  void WriteInteger(int64_t offset, int64_t number, int32_t width);

 private:
  void SeekTo(int64_t offset);

  plat::TStream& FStream;
};

// A file whose first header-size bytes are a text header (see the top of this file), followed by
// the data. As a stream it shows the data part: positions and sizes count from the end of the
// header, and no read, write or seek reaches into the header; the header is read and written
// only through the field operations, which leave the stream position where it was.
class TFileStreamWithTextHeader : public plat::TStream {
 public:
  // The full constructor with rights 32.
  TFileStreamWithTextHeader(std::string_view fileName, uint32_t mode, int32_t headerSize);
  // Opens the file with the open mode of platform/file.h (fmCreate makes or empties it), making
  // the folder of a missing file first. A file made by the open gets a header of spaces. An
  // existing file shorter than its header raises (it is broken; it is not extended). The
  // position is then the start of the data. Rights are the permission bits other systems give
  // a new file; here new files get the usual permissions and the value is not used.
  TFileStreamWithTextHeader(std::string_view fileName, uint32_t mode, uint32_t rights,
                            int32_t headerSize);
  ~TFileStreamWithTextHeader() override;

  // Reads and writes at the current position of the data part.
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  // soBeginning: offset from the start of the data; soCurrent and soEnd as the file stream.
  // Answers the data position. A position inside the header raises EStreamError
  // "Invalid stream position".
  int64_t Seek(int64_t offset, plat::TSeekOrigin origin) override;
  // The data size; setting it sets the file size to the value plus the header size.
  int64_t Size() override { return DataSize(); }
  void SetSize(int64_t size) override { SetDataSize(size); }

  void Flush() { FStream.Flush(); }

  int64_t DataPosition();
  void SetDataPosition(int64_t position);
  int64_t DataSize();
  // A negative size raises EStreamError "Invalid stream size".
  void SetDataSize(int64_t size);
  int64_t FileSize();
  // A size smaller than the header raises EStreamError "Invalid stream size".
  void SetFileSize(int64_t size);

  // The number field; with safe, a field that is no number reads 0, else it raises EConvertError
  // naming the file, the field and its text.
  int64_t ReadHeaderField(int64_t offset, int32_t width, bool safe = false);
  // A field that does not lie inside the header raises.
  void WriteHeaderField(int64_t offset, int64_t number, int32_t width);
  std::string ReadHeaderText(int64_t offset, int32_t width);
  void WriteHeaderText(int64_t offset, std::string_view text, int32_t width);

  int32_t HeaderSize() const { return FHeaderSize; }
  const std::string& FileName() const { return FStream.FileName(); }
  TFlushFileStream& FileStream() { return FStream; }

 private:
  void CheckFieldInHeader(int64_t offset, int32_t width) const;

  TFlushFileStream FStream;
  TStremText FHeader;
  int32_t FHeaderSize = 0;
};

}  // namespace kr
