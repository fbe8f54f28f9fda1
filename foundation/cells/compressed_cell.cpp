/*
 * Wraps zlib for buffers in memory, whole cells and streams. The one-shot functions borrow a
 * z_stream through TZStreamUse, normally the thread's kept one, made ready for each operation, so
 * two operations of the same direction must not overlap on a thread. The stream classes carry a
 * z_stream and a 64 KB buffer of their own, and remember where they left the other stream, so that
 * other code may move it between calls. Failures while compressing or expanding become exceptions
 * in CompressCheck and DecompressCheck. A compression stream's output is complete only after
 * Finish, called directly or by the destructor.
 */
#include "foundation/cells/compressed_cell.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "foundation/base/byte_coding.h"
#include "foundation/base/errors.h"
#include "platform/thread_exit.h"

namespace kr {

// On platforms whose ABI uses key functions, these out-of-line destructors place the vtable and
// type information of each class in this one object file.
EZLibError::~EZLibError() = default;
EZCompressionError::~EZCompressionError() = default;
EZDecompressionError::~EZDecompressionError() = default;

namespace {

const char* const kInvalidOperation = "Invalid ZStream operation!";

// The largest piece handed to zlib at once (its counters are 32-bit).
constexpr std::size_t kMaxPiece = std::size_t{1} << 30;

const char* ZErrorText(int code) {
  switch (code) {
    case Z_ERRNO: return "file error";
    case Z_STREAM_ERROR: return "stream error";
    case Z_DATA_ERROR: return "data error";
    case Z_MEM_ERROR: return "insufficient memory";
    case Z_BUF_ERROR: return "buffer error";
    case Z_VERSION_ERROR: return "incompatible version";
    default: return "data error";
  }
}

// Only negative zlib codes are failures. Z_OK and Z_STREAM_END go back to the caller, which must
// tell them apart to know whether the stream is complete.
int CompressCheck(int code) {
  if (code < 0) throw EZCompressionError(ZErrorText(code));
  return code;
}

// A stream that asks for a preset dictionary cannot be expanded here: it is damaged data.
int DecompressCheck(int code) {
  if (code < 0) throw EZDecompressionError(ZErrorText(code));
  // Z_NEED_DICT is a positive code, so the test above lets it through.
  if (code == Z_NEED_DICT) throw EZDecompressionError(ZErrorText(Z_DATA_ERROR));
  return code;
}

// One zlib stream of each kind a thread, kept between one-shot operations: making a compressor
// allocates some hundred kilobytes of tables and a decompressor its state and a 32 KB window, more
// than a small record costs to compress or expand (a stored declaration expands one record a
// type, some twice). A reset stream works as a new one; a compressor of another level is made
// anew.
template <bool Inflate>
class TZStream {
 public:
  TZStream() = default;
  // zlib's internal state points back to its z_stream and rejects one found at another address, so
  // this object can be neither copied nor moved.
  TZStream(const TZStream&) = delete;
  TZStream& operator=(const TZStream&) = delete;
  ~TZStream() { End(); }

  // Gives a stream at the start of a new operation. A reset leaves next_in, avail_in, next_out and
  // avail_out as the last operation left them, so the caller must set them before the first
  // inflate or deflate call. An operation that threw half way needs no cleanup, because the next
  // Ready resets or remakes the stream.
  z_stream& Ready(int level) {
    if (Made_ && Reset(level)) return Stream_;
    End();
    // Null allocator fields make zlib use its own allocation functions. End has cleared Made_ by
    // now, so if the init below throws, the destructor does not try to end a stream that does not
    // exist.
    Stream_ = z_stream{};
    if constexpr (Inflate) {
      DecompressCheck(inflateInit(&Stream_));
    } else {
      CompressCheck(deflateInit(&Stream_, level));
    }
    Made_ = true;
    Level_ = level;
    return Stream_;
  }

 private:
  // The level counts only for compression; an expander is reused whatever level is passed.
  bool Reset(int level) {
    if constexpr (Inflate) {
      return inflateReset(&Stream_) == Z_OK;
    } else {
      return Level_ == level && deflateReset(&Stream_) == Z_OK;
    }
  }
  void End() {
    if (!Made_) return;
    if constexpr (Inflate) {
      inflateEnd(&Stream_);
    } else {
      deflateEnd(&Stream_);
    }
    Made_ = false;
  }

  z_stream Stream_{};
  bool Made_ = false;
  int Level_ = 0;
};

// The stream for one operation: the thread's kept one, reached through a plain pointer that stays
// readable to the thread's very end (an exit handler may still save or read a record after the
// thread's objects are gone), and after that a stream of the operation's own.
template <bool Inflate>
class TZStreamUse {
 public:
  explicit TZStreamUse(int level = 0) {
    if (Watch::Gone()) {
      own_ = std::make_unique<TZStream<Inflate>>();
      stream_ = &own_->Ready(level);
      return;
    }
    if (!kept_) {
      // Armed before the allocation, so that no kept stream exists without its cleanup. If new
      // throws, FreeKept finds a null pointer and deletes nothing.
      Watch::Arm(&FreeKept);
      kept_ = new TZStream<Inflate>;  // freed at the thread's end
    }
    stream_ = &kept_->Ready(level);
  }
  z_stream& operator*() const { return *stream_; }

 private:
  using Watch = plat::TThreadExitWatch<TZStreamUse>;
  static void FreeKept() {
    delete kept_;
    kept_ = nullptr;
  }
  static inline thread_local TZStream<Inflate>* kept_ = nullptr;
  std::unique_ptr<TZStream<Inflate>> own_;
  z_stream* stream_ = nullptr;
};
using TInflateUse = TZStreamUse<true>;
using TDeflateUse = TZStreamUse<false>;

}  // namespace

int ZLevelOfIndex(std::uint8_t levelIndex) {
  static const int kLevels[] = {Z_NO_COMPRESSION, Z_BEST_SPEED, Z_DEFAULT_COMPRESSION, Z_BEST_COMPRESSION};
  if (levelIndex > 3) throw EZCompressionError(ZErrorText(Z_STREAM_ERROR));
  return kLevels[levelIndex];
}

std::vector<std::uint8_t> ZCompressBuffer(const void* input, std::size_t inputSize, std::uint8_t levelIndex) {
  if (inputSize > kMaxPiece) throw EZCompressionError(ZErrorText(Z_BUF_ERROR));
  // First guess: the input, a tenth more and 267 bytes, rounded down to a multiple of 256. An
  // input of 1000 bytes gives 1367, cut to 1280; an empty input gives 256, so there is room even
  // then.
  std::vector<std::uint8_t> output((inputSize + inputSize / 10 + 267) & ~std::size_t{255});
  const TDeflateUse use(ZLevelOfIndex(levelIndex));
  z_stream& z = *use;
  z.next_in = static_cast<Bytef*>(const_cast<void*>(input));
  z.avail_in = static_cast<uInt>(inputSize);
  z.next_out = output.data();
  z.avail_out = static_cast<uInt>(output.size());
  // With Z_FINISH, deflate returns Z_OK as long as the output is too small, and must be called
  // again with more room. The resize may move the buffer, so next_out is worked out afresh from
  // total_out, the number of bytes already written.
  while (CompressCheck(deflate(&z, Z_FINISH)) != Z_STREAM_END) {
    const std::size_t done = z.total_out;
    output.resize(output.size() + 256);
    z.next_out = output.data() + done;
    z.avail_out = static_cast<uInt>(output.size() - done);
  }
  output.resize(z.total_out);
  return output;
}

std::vector<std::uint8_t> ZDecompressBuffer(const void* input, std::size_t inputSize, std::size_t expectedSize,
                                            std::size_t maxSize) {
  if (inputSize > kMaxPiece) throw EZDecompressionError(ZErrorText(Z_BUF_ERROR));
  // At most 2^31, so that the 32-bit avail_out can hold whatever room is set below.
  if (maxSize > kMaxPiece * 2) maxSize = kMaxPiece * 2;
  // The input size rounded up to a multiple of 256. With 1000 bytes of input and no expectedSize,
  // step is 1024 and the buffer goes through 1024, 2048, 3072 and 4608 bytes until the stream ends
  // or maxSize is reached.
  std::size_t step = (inputSize + 255) & ~std::size_t{255};
  if (step == 0) step = 256;
  std::vector<std::uint8_t> output(std::min(expectedSize ? expectedSize : step, maxSize));
  const TInflateUse use;
  z_stream& z = *use;
  z.next_in = static_cast<Bytef*>(const_cast<void*>(input));
  z.avail_in = static_cast<uInt>(inputSize);
  z.next_out = output.data();
  z.avail_out = static_cast<uInt>(output.size());
  for (;;) {
    // inflate returns Z_OK both when the output is full and when the input is used up. In the
    // second case avail_out is not zero, the loop calls again without new input, and zlib answers
    // Z_BUF_ERROR, which is raised below: this is how a cut-off stream is found. Input after the
    // end of the stream is ignored.
    const int code = inflate(&z, Z_NO_FLUSH);
    if (code == Z_STREAM_END) break;
    // Z_BUF_ERROR with a full output only asks for more room; with room left the input has run
    // out before the end of the stream.
    if (!(code == Z_BUF_ERROR && z.avail_out == 0)) DecompressCheck(code);
    if (z.avail_out == 0) {
      const std::size_t done = z.total_out;
      // Tested only when the room is used up and the stream has not ended, so a stream that ends
      // just as the output fills is accepted.
      if (done >= maxSize) throw EZDecompressionError(ZErrorText(Z_BUF_ERROR));
      // Grow by half again (at least one step), so that a large expansion costs linear time.
      output.resize(std::min(output.size() + std::max(step, output.size() / 2), maxSize));
      z.next_out = output.data() + done;
      z.avail_out = static_cast<uInt>(output.size() - done);
    }
  }
  output.resize(z.total_out);
  return output;
}

// The unique_ptr owns the block until the last line, so a throw on the way frees it, and size is
// written only once the whole stream is out.
void* ZDecompressToBlock(const void* input, std::size_t inputSize, std::size_t& size, std::size_t maxSize) {
  if (inputSize > kMaxPiece) throw EZDecompressionError(ZErrorText(Z_BUF_ERROR));
  if (maxSize > kMaxPiece * 2) maxSize = kMaxPiece * 2;
  // malloc(0) may return null, which would be taken for a lack of memory below.
  if (maxSize == 0) maxSize = 1;
  std::size_t step = (inputSize + 255) & ~std::size_t{255};
  if (step == 0) step = 256;
  // Stored records expand about four to eight times; a first guess of four saves most regrowth.
  std::size_t capacity = std::min(step * 4, maxSize);
  std::unique_ptr<void, decltype(&std::free)> block(std::malloc(capacity), &std::free);
  if (!block) throw std::bad_alloc();
  const TInflateUse use;
  z_stream& z = *use;
  z.next_in = static_cast<Bytef*>(const_cast<void*>(input));
  z.avail_in = static_cast<uInt>(inputSize);
  z.next_out = static_cast<Bytef*>(block.get());
  z.avail_out = static_cast<uInt>(capacity);
  for (;;) {
    const int code = inflate(&z, Z_NO_FLUSH);
    if (code == Z_STREAM_END) break;
    // As in ZDecompressBuffer: a full output only asks for more room.
    if (!(code == Z_BUF_ERROR && z.avail_out == 0)) DecompressCheck(code);
    if (z.avail_out == 0) {
      const std::size_t done = z.total_out;
      if (done >= maxSize) throw EZDecompressionError(ZErrorText(Z_BUF_ERROR));
      capacity = std::min(capacity + std::max(step, capacity / 2), maxSize);
      // If realloc fails, the old block is still valid and still owned by the unique_ptr, which
      // frees it. If it succeeds, the old pointer is dead: release has to forget it before reset
      // takes the new one, otherwise reset would free it a second time. For 1000 bytes of input,
      // capacity starts at 4096 and grows to 6144 here.
      void* grown = std::realloc(block.get(), capacity);
      if (!grown) throw std::bad_alloc();
      block.release();
      block.reset(grown);
      z.next_out = static_cast<Bytef*>(block.get()) + done;
      z.avail_out = static_cast<uInt>(capacity - done);
    }
  }
  // An empty result skips the realloc below, since realloc to zero bytes may free the block and
  // return null; the caller still gets a block to free.
  size = z.total_out;
  // Shrinking gives the spare room back (in place); a refusal leaves the larger block.
  if (size > 0 && size < capacity) {
    if (void* cut = std::realloc(block.get(), size)) {
      block.release();
      block.reset(cut);
    }
  }
  return block.release();
}

// wanted is first called with a null pointer and 0, then after each inflate call with the bytes
// out so far; an answer no greater than that count ends the work. It runs while the thread's kept
// stream is in use, so it must not itself expand anything through these functions. Stopping early
// leaves the rest of the stream and its checksum unread, so damage further on is not detected.
void* ZDecompressPrefixToBlock(const void* input, std::size_t inputSize, std::size_t& size,
                               const std::function<std::size_t(const std::uint8_t*, std::size_t)>& wanted,
                               std::size_t maxSize) {
  if (inputSize > kMaxPiece) throw EZDecompressionError(ZErrorText(Z_BUF_ERROR));
  if (maxSize > kMaxPiece * 2) maxSize = kMaxPiece * 2;
  if (maxSize == 0) maxSize = 1;
  std::size_t capacity = 0;
  std::unique_ptr<void, decltype(&std::free)> block(nullptr, &std::free);
  const TInflateUse use;
  z_stream& z = *use;
  z.next_in = static_cast<Bytef*>(const_cast<void*>(input));
  z.avail_in = static_cast<uInt>(inputSize);
  for (;;) {
    const std::size_t done = z.total_out;
    const std::size_t need = wanted(static_cast<const std::uint8_t*>(block.get()), done);
    if (need <= done) break;
    if (need > maxSize) throw EZDecompressionError(ZErrorText(Z_BUF_ERROR));
    // Asks for 100, 120 and 140 bytes in turn allocate 100, then 150, and the third fits without
    // growing.
    if (need > capacity) {
      // Room for what is asked and a little more, so that a few small asks grow it once.
      capacity = std::min(std::max(need, capacity + capacity / 2), maxSize);
      void* grown = std::realloc(block.get(), capacity);
      if (!grown) throw std::bad_alloc();
      block.release();
      block.reset(grown);
    }
    z.next_out = static_cast<Bytef*>(block.get()) + done;
    // The room offered is what was asked for, not the whole capacity, so that inflate stops there
    // and wanted can look at the bytes.
    z.avail_out = static_cast<uInt>(need - done);
    const int code = inflate(&z, Z_NO_FLUSH);
    // The end of the stream ends the work even when fewer bytes came out than wanted asked for, so
    // the caller must check size.
    if (code == Z_STREAM_END) break;
    if (!(code == Z_BUF_ERROR && z.avail_out == 0)) DecompressCheck(code);
  }
  size = z.total_out;
  // Nothing was allocated if the first answer of wanted was 0. A one-byte block keeps the result
  // non-null.
  if (!block) {
    block.reset(std::malloc(1));
    if (!block) throw std::bad_alloc();
  }
  return block.release();
}

PCell ZCompressCell(PConstCell cell, std::uint8_t kind) {
  const std::vector<std::uint8_t> packed = ZCompressBuffer(cell, CellSize(cell), 2);
  return MakeCell(kind, packed.data(), packed.size());
}

PCell ZDecompressCell(PConstCell cell) {
  if (!cell) return nullptr;
  const std::vector<std::uint8_t> bytes = ZDecompressBuffer(CellData(cell), CellDataSize(cell), 0, kMaxCellSize);
  // The first three bytes of a cell give its full length, header included, lowest byte first, and
  // must match the number of bytes expanded. The size test stands first so that LoadLE24 has bytes
  // to read.
  if (bytes.size() < 4 || LoadLE24(bytes.data()) != bytes.size()) {
    RaiseError("Сжатые данные не являются ячейкой");
  }
  return ReadCellFromBytes(bytes.data(), bytes.size());
}

// --- TCustomZStream ------------------------------------------------------------------------

TCustomZStream::TCustomZStream(plat::TStream& stream) : Stream_(stream), StreamPosition_(stream.Position()) {}

TCustomZStream::~TCustomZStream() = default;

void TCustomZStream::Progress() {
  if (OnProgress) OnProgress(*this);
}

// --- TZCompressionStream -------------------------------------------------------------------

TZCompressionStream::TZCompressionStream(plat::TStream& destination, std::uint8_t levelIndex)
    : TCustomZStream(destination) {
  ZStream_.next_out = Buffer_.data();
  ZStream_.avail_out = kBufferSize;
  // If this throws, the destructor does not run, and there is no zlib state to end.
  CompressCheck(deflateInit(&ZStream_, ZLevelOfIndex(levelIndex)));
}

// The constructor called first works on *file while the parameter still owns it. Moving the
// pointer into File_ leaves the file object where it is, so Stream_ stays valid. The file also
// outlives the last write, because the destructor's body runs Finish before the members are
// destroyed.
TZCompressionStream::TZCompressionStream(std::unique_ptr<plat::TFileStream> file, std::uint8_t levelIndex)
    : TZCompressionStream(*file, levelIndex) {
  File_ = std::move(file);
}

std::unique_ptr<TZCompressionStream> TZCompressionStream::CreateFile(std::string_view fileName,
                                                                     std::uint8_t levelIndex) {
  ZLevelOfIndex(levelIndex);  // a bad index raises before the file is touched
  auto file = std::make_unique<plat::TFileStream>(fileName, plat::fmCreate);
  // Written before the stream object is made, whose constructor records the position after the
  // signature as the place for the compressed data.
  file->WriteBuffer(kKRZLSignature, 4);
  return std::unique_ptr<TZCompressionStream>(new TZCompressionStream(std::move(file), levelIndex));
}

TZCompressionStream::~TZCompressionStream() {
  try {
    Finish();
  } catch (...) {
    // A destructor cannot report; Finish is the way to learn of the failure.
  }
  deflateEnd(&ZStream_);
}

void TZCompressionStream::RestorePosition() {
  if (Stream_.Position() != StreamPosition_) Stream_.SetPosition(StreamPosition_);
}

// Empties the buffer into the destination. The zlib pointers and the remembered position change
// only after the write, so if it throws they stay as they were.
void TZCompressionStream::FlushBuffer(std::size_t count) {
  Stream_.WriteBuffer(Buffer_.data(), static_cast<int64_t>(count));
  ZStream_.next_out = Buffer_.data();
  ZStream_.avail_out = kBufferSize;
  StreamPosition_ = Stream_.Position();
}

int64_t TZCompressionStream::Read(void*, int64_t) { throw EZCompressionError(kInvalidOperation); }

int64_t TZCompressionStream::Write(const void* buffer, int64_t count) {
  if (Finished_) throw EZCompressionError(kInvalidOperation);
  if (count <= 0) return 0;
  RestorePosition();
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  std::size_t left = static_cast<std::size_t>(count);
  while (left > 0) {
    const std::size_t piece = std::min(left, kMaxPiece);
    ZStream_.next_in = const_cast<Bytef*>(p);
    ZStream_.avail_in = static_cast<uInt>(piece);
    // zlib may hold input back and give no output for a while, so the buffer is written only when
    // full. Emptying it at once gives the next deflate call both input and room; with neither to
    // work on, zlib would return Z_BUF_ERROR, which CompressCheck raises.
    while (ZStream_.avail_in > 0) {
      CompressCheck(deflate(&ZStream_, Z_NO_FLUSH));
      if (ZStream_.avail_out == 0) {
        FlushBuffer(kBufferSize);
        Progress();
      }
    }
    p += piece;
    left -= piece;
  }
  return count;
}

int64_t TZCompressionStream::Seek(int64_t offset, plat::TSeekOrigin origin) {
  if (offset != 0 || origin != plat::TSeekOrigin::soCurrent) throw EZCompressionError(kInvalidOperation);
  return static_cast<int64_t>(ZStream_.total_in);
}

void TZCompressionStream::Finish() {
  if (Finished_) return;
  // Set before any output, so a Finish that failed is not tried again by the destructor, and later
  // writes raise.
  Finished_ = true;
  RestorePosition();
  ZStream_.next_in = nullptr;
  ZStream_.avail_in = 0;
  for (;;) {
    const int code = CompressCheck(deflate(&ZStream_, Z_FINISH));
    if (code == Z_STREAM_END) break;
    if (ZStream_.avail_out == 0) FlushBuffer(kBufferSize);
  }
  // Writes the last, partly filled buffer: with avail_out at 65000, the 536 bytes in use go out.
  if (ZStream_.avail_out < kBufferSize) FlushBuffer(kBufferSize - ZStream_.avail_out);
}

// --- TZDecompressionStream -----------------------------------------------------------------

TZDecompressionStream::TZDecompressionStream(plat::TStream& source)
    : TCustomZStream(source), StartPosition_(StreamPosition_) {
  ZStream_.next_in = Buffer_.data();
  // No input yet: the source is first read in Read, not here.
  ZStream_.avail_in = 0;
  DecompressCheck(inflateInit(&ZStream_));
}

TZDecompressionStream::~TZDecompressionStream() { inflateEnd(&ZStream_); }

int64_t TZDecompressionStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  if (Stream_.Position() != StreamPosition_) Stream_.SetPosition(StreamPosition_);
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t produced = 0;
  const auto wanted = static_cast<std::size_t>(count);
  while (produced < wanted && !Ended_) {
    if (ZStream_.avail_in == 0) {
      // Reads up to 64 KB ahead, so the source may be left beyond the end of the zlib stream. A
      // source that runs dry ends the call with the bytes produced so far and no error, even in
      // mid-stream.
      const int64_t n = Stream_.Read(Buffer_.data(), kBufferSize);
      if (n <= 0) break;
      ZStream_.next_in = Buffer_.data();
      ZStream_.avail_in = static_cast<uInt>(n);
      StreamPosition_ = Stream_.Position();
      Progress();
    }
    const std::size_t piece = std::min(wanted - produced, kMaxPiece);
    ZStream_.next_out = out + produced;
    ZStream_.avail_out = static_cast<uInt>(piece);
    const int code = DecompressCheck(inflate(&ZStream_, Z_NO_FLUSH));
    produced += piece - ZStream_.avail_out;
    if (code == Z_STREAM_END) Ended_ = true;
  }
  return static_cast<int64_t>(produced);
}

int64_t TZDecompressionStream::Write(const void*, int64_t) { throw EZDecompressionError(kInvalidOperation); }

int64_t TZDecompressionStream::Seek(int64_t offset, plat::TSeekOrigin origin) {
  const auto produced = static_cast<int64_t>(ZStream_.total_out);
  if (offset == 0 && origin == plat::TSeekOrigin::soBeginning) {
    // Going back to the start takes all of these steps: the input still in the buffer belongs to
    // the old place, so avail_in is zeroed to make the next Read fetch from StartPosition_, and
    // Ended_ would otherwise make Read return nothing.
    DecompressCheck(inflateReset(&ZStream_));
    ZStream_.next_in = Buffer_.data();
    ZStream_.avail_in = 0;
    Ended_ = false;
    Stream_.SetPosition(StartPosition_);
    StreamPosition_ = StartPosition_;
    return 0;
  }
  int64_t skip;
  if (origin == plat::TSeekOrigin::soCurrent && offset >= 0) {
    skip = offset;
  } else if (origin == plat::TSeekOrigin::soBeginning && offset >= produced) {
    // With 5000 bytes produced, a seek to 12000 from the beginning skips 7000: one read of 4096
    // bytes and one of 2904.
    skip = offset - produced;
  } else {
    throw EZDecompressionError(kInvalidOperation);
  }
  std::uint8_t scrap[4096];
  while (skip > 0) {
    const int64_t n = Read(scrap, std::min<int64_t>(skip, sizeof scrap));
    if (n <= 0) break;
    skip -= n;
  }
  // This is the position really reached, which falls short of the target if the data ended first.
  return static_cast<int64_t>(ZStream_.total_out);
}

}  // namespace kr
