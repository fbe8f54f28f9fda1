#include "storage/store/compressed_bank.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "foundation/base/errors.h"
#include "platform/file.h"

namespace kr {

namespace {

[[noreturn]] void RaiseDamaged(std::string_view fileName, std::string_view reason) {
  RaiseError("Поврежден сжатый файл банка " + std::string(fileName) + ": " + std::string(reason));
}

// A new (or emptied) file holding `offset` zero bytes, positioned after them.
std::unique_ptr<plat::TFileStream> CreateAt(std::string_view fileName, std::int64_t offset) {
  auto file = std::make_unique<plat::TFileStream>(fileName, plat::fmCreate);
  file->SetSize(offset);
  file->SetPosition(offset);
  return file;
}

std::unique_ptr<plat::TFileStream> CreateCompressedAt(std::string_view fileName,
                                                      std::uint8_t levelIndex,
                                                      std::int64_t offset) {
  ZLevelOfIndex(levelIndex);  // a bad index raises before the file is touched
  return CreateAt(fileName, offset);
}

std::unique_ptr<plat::TFileStream> OpenCompressedAt(std::string_view fileName,
                                                    std::int64_t offset) {
  auto file = std::make_unique<plat::TFileStream>(fileName,
                                                  plat::fmOpenRead | plat::fmShareDenyWrite);
  if (file->Size() < offset) RaiseDamaged(fileName, "файл короче заголовка");
  file->SetPosition(offset);
  return file;
}

}  // namespace

// --- TKRFileCompress -------------------------------------------------------------------------

TKRFileCompress::TKRFileCompress(std::string_view fileName, std::uint8_t levelIndex,
                                 std::int64_t offset)
    : detail::TOwnedFileStream{CreateCompressedAt(fileName, levelIndex, offset)},
      TZCompressionStream(*File, levelIndex) {}

TKRFileCompress::~TKRFileCompress() = default;

void TKRFileCompress::CopyFileIn(std::string_view sourceFileName, std::int64_t offset) {
  plat::TFileStream source(sourceFileName, plat::fmOpenRead | plat::fmShareDenyWrite);
  if (source.Size() < offset)
    RaiseError("Файл банка короче заголовка: " + std::string(sourceFileName));
  source.SetPosition(offset);
  // Left uncleared: only what a read filled is written.
  const auto piece = std::make_unique_for_overwrite<std::uint8_t[]>(kBankCopyPiece);
  for (;;) {
    const std::int64_t n = source.Read(piece.get(), kBankCopyPiece);
    if (n <= 0) break;
    WriteBuffer(piece.get(), n);
  }
}

void TKRFileCompress::Commit() {
  Finish();
  File->File().Flush();
}

// --- TKRFileDecompress -----------------------------------------------------------------------

TKRFileDecompress::TKRFileDecompress(std::string_view fileName, std::int64_t offset)
    : detail::TOwnedFileStream{OpenCompressedAt(fileName, offset)},
      TZDecompressionStream(*File),
      FFileName(fileName) {}

TKRFileDecompress::~TKRFileDecompress() = default;

bool TKRFileDecompress::StreamEnded() {
  // Read stops without error both at the end mark and where the input runs out. One more
  // inflate with no input tells them apart: past the end mark zlib answers Z_STREAM_END (the
  // checksum has passed by then), short of it no progress is possible.
  std::uint8_t scrap = 0;
  ZStream_.next_out = &scrap;
  ZStream_.avail_out = 1;
  if (ZStream_.avail_in == 0) ZStream_.next_in = Buffer_.data();
  return inflate(&ZStream_, Z_NO_FLUSH) == Z_STREAM_END;
}

void TKRFileDecompress::CopyFileOut(std::string_view targetFileName, std::int64_t offset,
                                    std::int64_t maxSize) {
  std::unique_ptr<plat::TFileStream> target = CreateAt(targetFileName, offset);
  const auto piece = std::make_unique_for_overwrite<std::uint8_t[]>(kBankCopyPiece);  // as above
  std::int64_t total = 0;
  for (;;) {
    // One byte more than may still come shows an overrun without expanding further.
    const std::int64_t want =
        std::min(kBankCopyPiece, std::max<std::int64_t>(maxSize - total, 0) + 1);
    std::int64_t n = 0;
    try {
      n = Read(piece.get(), want);
    } catch (const EZLibError& e) {
      RaiseDamaged(FFileName, "ошибка zlib (" + e.Message + ")");
    }
    if (n <= 0) break;
    total += n;
    if (total > maxSize)
      RaiseDamaged(FFileName,
                   "распакованные данные больше " + std::to_string(maxSize) + " байт");
    target->WriteBuffer(piece.get(), n);
  }
  if (!StreamEnded()) RaiseDamaged(FFileName, "сжатые данные обрываются");
  target->File().Flush();
}

}  // namespace kr
