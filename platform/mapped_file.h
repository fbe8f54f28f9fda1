// Memory-mapped files.
//
// TMappedFile maps a whole file, shared, so that stores into the view reach the file; it can grow.
// Growing extends the file with zero bytes whose disk blocks are reserved at once (a full disk
// fails the growth instead of killing the process at a later store into the view) and maps the
// new size, which may move the view: every pointer into the old view is invalid after Grow, so
// callers keep offsets and take Data() afresh. An empty file has no view (Data() is null). Sizes
// above the limit given at open are refused, so a damaged size field cannot ask for huge memory.
// Another process that cuts the file while it is mapped makes stores past the new end fault; the
// engine never cuts a mapped file.
//
// TFileView is a read-only window onto part of an open file.
#pragma once

#include "platform/file.h"

#include <cstdint>
#include <string_view>

namespace kr::plat {

class TMappedFile {
 public:
  static constexpr int64_t kDefaultSizeLimit = int64_t{1} << 30;

  TMappedFile() = default;
  ~TMappedFile();
  TMappedFile(const TMappedFile&) = delete;
  TMappedFile& operator=(const TMappedFile&) = delete;

  // Opens the file as TFile does (fmOpenRead maps it read-only) and maps it whole. A file larger
  // than sizeLimit is refused. Raises EInOutError.
  void Open(std::string_view path, uint32_t mode, bool createMissing = false,
            int64_t sizeLimit = kDefaultSizeLimit);
  // Unmaps and closes; the system writes the view back to the file.
  void Close() noexcept;

  bool IsOpen() const noexcept { return file_.IsOpen(); }
  uint8_t* Data() const noexcept { return data_; }
  int64_t Size() const noexcept { return size_; }
  int64_t SizeLimit() const noexcept { return sizeLimit_; }
  // The open file (for its name, time stamp and the like); do not resize it behind the view.
  TFile& File() noexcept { return file_; }

  // Grows the file to newSize bytes and maps it at that size; nothing when it is not larger.
  // False when the file is not open for writing, newSize exceeds the limit (EFBIG), the disk is
  // full or the mapping fails; the file and the view are then as before and errno tells why.
  bool TryGrow(int64_t newSize);
  // As TryGrow, raising EInOutError on failure.
  void Grow(int64_t newSize);
  // Writes the view and the file's size through to the disk (msync and fsync). Raises.
  void Flush();

 private:
  TFile file_;
  uint8_t* data_ = nullptr;
  int64_t size_ = 0;
  int64_t sizeLimit_ = kDefaultSizeLimit;
  bool writable_ = false;
};

class TFileView {
 public:
  TFileView() noexcept = default;
  // Maps `length` bytes of `file` from `offset`, read-only. The range must lie inside the file
  // (a store past its end would fault) and the file must be open for reading. Raises
  // EInOutError. The view stays valid after the file is closed.
  TFileView(const TFile& file, int64_t offset, int64_t length);
  ~TFileView();
  TFileView(TFileView&& other) noexcept;
  TFileView& operator=(TFileView&& other) noexcept;
  TFileView(const TFileView&) = delete;
  TFileView& operator=(const TFileView&) = delete;

  // The first byte of the range; null for an empty view.
  const uint8_t* Data() const noexcept { return data_; }
  int64_t Size() const noexcept { return size_; }

 private:
  void Reset() noexcept;

  void* base_ = nullptr;  // page-aligned start of the mapping
  size_t mappedLength_ = 0;
  const uint8_t* data_ = nullptr;
  int64_t size_ = 0;
};

}  // namespace kr::plat
