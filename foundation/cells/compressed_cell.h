// Compression over zlib (RFC 1950 streams): one-shot compression of a buffer or of a whole cell,
// and streams that compress what is written to them or expand what is read from them.
//
// Compression level index (one byte) -> zlib level: 0 -> 0 (store), 1 -> 1 (fastest),
// 2 -> -1 (zlib's default), 3 -> 9 (best).
//
// Compressed cell: an ordinary cell (callers use kind 17) whose data is the zlib stream of a
// whole other cell, header included, compressed at index 2.
//
// "KRZL" file: the four characters "KRZL", then one zlib stream to the end of the file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "foundation/cells/cell.h"
#include "platform/exception.h"
#include "platform/stream.h"

namespace kr {

class EZLibError : public plat::Exception {
 public:
  using plat::Exception::Exception;
  ~EZLibError() override;
};
class EZCompressionError : public EZLibError {
 public:
  using EZLibError::EZLibError;
  ~EZCompressionError() override;
};
class EZDecompressionError : public EZLibError {
 public:
  using EZLibError::EZLibError;
  ~EZDecompressionError() override;
};

// The signature of a compressed file.
inline constexpr char kKRZLSignature[4] = {'K', 'R', 'Z', 'L'};

// The zlib level of a level index; an index above 3 raises EZCompressionError "stream error".
int ZLevelOfIndex(std::uint8_t levelIndex);

// Compresses the whole input into one zlib stream.
std::vector<std::uint8_t> ZCompressBuffer(const void* input, std::size_t inputSize, std::uint8_t levelIndex);

// Expands one whole zlib stream. expectedSize (0 when not known) is the first guess of the
// output size; output beyond maxSize raises EZDecompressionError "buffer error", so damaged or
// hostile input cannot make it allocate without limit.
std::vector<std::uint8_t> ZDecompressBuffer(const void* input, std::size_t inputSize,
                                            std::size_t expectedSize = 0,
                                            std::size_t maxSize = 0x7FFFFFFF);

// As ZDecompressBuffer, straight into a block from std::malloc (the caller frees it with
// std::free), grown without zero-filling and cut to the expanded length, which goes to size. For
// callers that keep the expanded bytes as a block of their own: no second copy is made.
void* ZDecompressToBlock(const void* input, std::size_t inputSize, std::size_t& size,
                         std::size_t maxSize = 0x7FFFFFFF);

// As ZDecompressToBlock, but for a reader that needs only the start of the stream: wanted is
// asked, with the bytes out so far, how many it needs in all, and the expansion stops as soon as
// that many are out (or at the stream's end). size gets the bytes out, which may be more than
// wanted last asked for. The block is not cut to size.
void* ZDecompressPrefixToBlock(const void* input, std::size_t inputSize, std::size_t& size,
                               const std::function<std::size_t(const std::uint8_t* data, std::size_t size)>& wanted,
                               std::size_t maxSize = 0x7FFFFFFF);

// A new cell of the given kind holding the zlib stream of the whole cell (level index 2);
// a result above the cell limit raises "Размер ячейки >8Mb".
PCell ZCompressCell(PConstCell cell, std::uint8_t kind);

// The cell that was compressed into a compressed cell. Raises EZDecompressionError for a damaged
// stream and "Сжатые данные не являются ячейкой" when the expanded bytes are not one whole cell.
PCell ZDecompressCell(PConstCell cell);

// The base of the compression streams: the other stream (not owned), where this stream last
// left it, a progress event and a 64 KB buffer kept inside the object.
class TCustomZStream : public plat::TStream {
 public:
  static constexpr std::size_t kBufferSize = 65536;

  ~TCustomZStream() override;
  TCustomZStream(const TCustomZStream&) = delete;
  TCustomZStream& operator=(const TCustomZStream&) = delete;

  std::function<void(TCustomZStream& sender)> OnProgress;

 protected:
  explicit TCustomZStream(plat::TStream& stream);
  virtual void Progress();

  plat::TStream& Stream_;
  std::int64_t StreamPosition_;
  z_stream ZStream_{};
  std::array<std::uint8_t, kBufferSize> Buffer_{};
};

// Compresses what is written into the destination stream.
class TZCompressionStream : public TCustomZStream {
 public:
  TZCompressionStream(plat::TStream& destination, std::uint8_t levelIndex);
  // Creates (or empties) the file, writes "KRZL" and compresses into the file, which it owns.
  static std::unique_ptr<TZCompressionStream> CreateFile(std::string_view fileName, std::uint8_t levelIndex);
  // Finishes the stream when Finish was not called; errors there are lost, so callers that
  // must know call Finish.
  ~TZCompressionStream() override;

  int64_t Read(void* buffer, int64_t count) override;    // raises "Invalid ZStream operation!"
  int64_t Write(const void* buffer, int64_t count) override;
  // Only Seek(0, soCurrent), giving the bytes taken in so far.
  int64_t Seek(int64_t offset, plat::TSeekOrigin origin) override;

  // Ends the zlib stream into the destination; later writes raise. Safe to call twice.
  void Finish();

 private:
  TZCompressionStream(std::unique_ptr<plat::TFileStream> file, std::uint8_t levelIndex);
  void RestorePosition();
  void FlushBuffer(std::size_t count);

  std::unique_ptr<plat::TFileStream> File_;  // owned when made by CreateFile
  bool Finished_ = false;
};

// Expands what is read from the source stream, which holds one zlib stream from its position at
// creation on.
class TZDecompressionStream : public TCustomZStream {
 public:
  explicit TZDecompressionStream(plat::TStream& source);
  ~TZDecompressionStream() override;

  // Returns fewer bytes than asked at the end of the compressed data, without error.
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;  // raises "Invalid ZStream operation!"
  // Seek(0, soBeginning) starts again at the source's position at creation; forward moves read
  // and drop bytes; anything else raises. Returns the bytes produced so far.
  int64_t Seek(int64_t offset, plat::TSeekOrigin origin) override;

 protected:
  std::unique_ptr<plat::TFileStream> File_;  // set by descendants that open the source file

 private:
  std::int64_t StartPosition_;
  bool Ended_ = false;
};

}  // namespace kr
