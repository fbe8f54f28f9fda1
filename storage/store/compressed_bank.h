// Compressed bank files: the data area of a bank file passed through zlib into another file, and
// back. The archive and the check points keep their banks this way.
//
//   0      1024 bytes: zero, except the header fields the bank copy writes into them
//   1024   one zlib stream (RFC 1950) of the source's data area (from its byte 1024), at level
//          index 2 (zlib's default level); no signature
//
// An empty data area gives the 1024 zero bytes and the zlib stream of no data.
//
// Expanding checks the stream as it goes: a stream that ends early, fails zlib's checks or
// expands past the size the caller allows raises (RaiseError) "Поврежден сжатый файл банка
// <file>: <reason>", before more than that size is written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/cells/compressed_cell.h"
#include "platform/stream.h"

namespace kr {

// The level index (compressed_cell.h) the bank copies compress at.
inline constexpr std::uint8_t kBankCompressionLevel = 2;
// The piece the copies read and write at a time: small enough for the allocator's pooled blocks
// (a megabyte was mapped and unmapped again for every copy).
inline constexpr std::int64_t kBankCopyPiece = 0x10000;

namespace detail {
// Holds the file stream a zlib stream works on; a base listed before the zlib stream, so that the
// file exists when the zlib stream is made and is closed only after the zlib stream's destructor
// has written its last bytes.
struct TOwnedFileStream {
  std::unique_ptr<plat::TFileStream> File;
};
}  // namespace detail

// Writes, compressed, into a file it owns, from the given offset on.
class TKRFileCompress : private detail::TOwnedFileStream, public TZCompressionStream {
 public:
  // Creates the file anew (an existing one is emptied), leaves `offset` zero bytes and opens a
  // zlib writer at the level index over the rest. A bad level index raises before the file is
  // touched.
  TKRFileCompress(std::string_view fileName, std::uint8_t levelIndex, std::int64_t offset);
  ~TKRFileCompress() override;

  // Reads the source file from the offset in pieces of 1 MB and writes them compressed. A source
  // shorter than the offset raises.
  void CopyFileIn(std::string_view sourceFileName, std::int64_t offset);
  // Ends the zlib stream and writes the file through to the disk. Errors raise here, not in the
  // destructor.
  void Commit();
};

// Reads, expanded, from a file it owns, from the given offset on.
class TKRFileDecompress : private detail::TOwnedFileStream, public TZDecompressionStream {
 public:
  // Opens the file for reading (others may read, not write) at the offset. A file shorter than
  // the offset raises as a damaged compressed bank.
  TKRFileDecompress(std::string_view fileName, std::int64_t offset);
  ~TKRFileDecompress() override;

  // Creates the target anew, leaves `offset` zero bytes and writes the expanded data after them
  // in pieces of 1 MB until the zlib stream ends, then writes the target through to the disk.
  // More than maxSize expanded bytes, a stream that ends before its end mark, or damaged data
  // raise as a damaged compressed bank; the target is then left partly written (callers write
  // into a temporary file).
  void CopyFileOut(std::string_view targetFileName, std::int64_t offset, std::int64_t maxSize);

 private:
  // Whether the zlib stream has reached its end mark (and passed its checksum).
  bool StreamEnded();

  std::string FFileName;
};

}  // namespace kr
