/*
 * Maps files into memory with shared mappings: TMappedFile takes a whole file and can enlarge it,
 * TFileView takes a read-only range. In TMappedFile, data_ and size_ must describe the live
 * mapping exactly, because Close, TryGrow and Flush hand them to the system as its address and
 * length. TryGrow reports failure through errno, and Grow turns that into an exception naming the
 * file. A TFileView owns one mapping and passes it on when moved.
 */
#include "platform/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace kr::plat {
namespace {

[[noreturn]] void FailMap(const std::string& fileName, int error, const std::string& reason = {}) {
  throw EInOutError("Cannot map file \"" + fileName + "\". " +
                        (reason.empty() ? FileErrorText(error) : reason),
                    error);
}

// Puts the file back to `size` after a failed growth, unless someone else has grown it further.
void CutBack(int fd, int64_t size) {
  struct stat st;
  if (::fstat(fd, &st) == 0 && st.st_size > size) {
    // A signal can interrupt ftruncate, hence the retry. Any other failure ends the loop silently,
    // as the callers report the error that stopped the growth.
    while (::ftruncate(fd, size) != 0 && errno == EINTR) {
    }
  }
}

}  // namespace

TMappedFile::~TMappedFile() {
  Close();
}

void TMappedFile::Open(std::string_view path, uint32_t mode, bool createMissing,
                       int64_t sizeLimit) {
  // The former mapping goes first, so an Open that throws leaves the object closed rather than on
  // the old file.
  Close();
  TFile file(path, mode, createMissing);
  const int64_t size = file.Size();
  if (size > sizeLimit) {
    FailMap(file.FileName(), EFBIG,
            "It holds " + std::to_string(size) + " bytes, more than the limit of " +
                std::to_string(sizeLimit) + ".");
  }
  const bool writable = file.CanWrite();
  uint8_t* data = nullptr;
  // mmap refuses a length of zero, so an empty file is open with data_ null.
  if (size > 0) {
    void* p = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ | (writable ? PROT_WRITE : 0),
                     MAP_SHARED, file.Handle(), 0);
    if (p == MAP_FAILED) FailMap(file.FileName(), errno);
    data = static_cast<uint8_t*>(p);
  }
  // The members change only after the mapping has succeeded.
  file_ = std::move(file);
  data_ = data;
  size_ = size;
  sizeLimit_ = sizeLimit;
  writable_ = writable;
}

void TMappedFile::Close() noexcept {
  // Needs the old size_, so it runs before the fields are reset.
  if (data_ != nullptr) ::munmap(data_, static_cast<size_t>(size_));
  data_ = nullptr;
  size_ = 0;
  writable_ = false;
  file_.Close();
}

bool TMappedFile::TryGrow(int64_t newSize) {
  if (!IsOpen() || !writable_) {
    errno = EBADF;
    return false;
  }
  if (newSize <= size_) return true;
  if (newSize > sizeLimit_) {
    errno = EFBIG;
    return false;
  }
  const int fd = file_.Handle();
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  // The real length may exceed size_ if the file was extended elsewhere; a failed growth must
  // return to this length, not to the view's.
  const int64_t fileSize = st.st_size;
  // Reserves the blocks and extends the file with zeros in one step.
  int r;
  do {
    r = ::posix_fallocate(fd, size_, newSize - size_);
  } while (r == EINTR);
  // posix_fallocate returns its error instead of setting errno, and may have extended the file
  // partly. errno is set after CutBack, whose own calls can overwrite it.
  if (r != 0) {
    CutBack(fd, fileSize);
    errno = r;
    return false;
  }
  // Without a view there is nothing to remap, so the first growth of an empty file maps it afresh.
  void* p = data_ != nullptr
                ? ::mremap(data_, static_cast<size_t>(size_), static_cast<size_t>(newSize),
                           MREMAP_MAYMOVE)
                : ::mmap(nullptr, static_cast<size_t>(newSize), PROT_READ | PROT_WRITE,
                         MAP_SHARED, fd, 0);
  // A failed mremap leaves the old mapping in place, so data_ and size_ still hold.
  if (p == MAP_FAILED) {
    const int error = errno;
    CutBack(fd, fileSize);
    errno = error;
    return false;
  }
  data_ = static_cast<uint8_t*>(p);
  size_ = newSize;
  return true;
}

void TMappedFile::Grow(int64_t newSize) {
  if (TryGrow(newSize)) return;
  // Copied at once, before building the message can change errno.
  const int error = errno;
  // TryGrow gives EBADF both for a closed file and for a read-only one; the latter falls through
  // to the last message.
  if (!IsOpen()) throw EInOutError("Cannot grow a mapped file that is not open.", EBADF);
  if (error == EFBIG) {
    throw EInOutError("Cannot grow mapped file \"" + file_.FileName() + "\" to " +
                          std::to_string(newSize) + " bytes: the limit is " +
                          std::to_string(sizeLimit_) + ".",
                      EFBIG);
  }
  throw EInOutError("Cannot grow mapped file \"" + file_.FileName() + "\" to " +
                        std::to_string(newSize) + " bytes. " + FileErrorText(error),
                    error);
}

void TMappedFile::Flush() {
  if (!IsOpen()) throw EInOutError("Cannot flush a mapped file that is not open.", EBADF);
  // The view's pages are written first, then the file itself is flushed. An empty file skips msync
  // but is still flushed.
  if (data_ != nullptr && writable_ && ::msync(data_, static_cast<size_t>(size_), MS_SYNC) != 0) {
    const int error = errno;
    throw EInOutError("Cannot flush mapped file \"" + file_.FileName() + "\". " +
                          FileErrorText(error),
                      error);
  }
  if (writable_) file_.Flush();
}

TFileView::TFileView(const TFile& file, int64_t offset, int64_t length) {
  if (!file.IsOpen()) throw EInOutError("Cannot map a file that is not open.", EBADF);
  if (!file.CanRead()) FailMap(file.FileName(), EBADF, "It is not open for reading.");
  const int64_t fileSize = file.Size();
  // Comparing length with fileSize - offset avoids the overflow that offset + length could cause;
  // the test before it keeps the difference from going negative.
  if (offset < 0 || length < 0 || offset > fileSize || length > fileSize - offset) {
    FailMap(file.FileName(), EINVAL,
            "The range of " + std::to_string(length) + " bytes from " + std::to_string(offset) +
                " does not lie inside its " + std::to_string(fileSize) + " bytes.");
  }
  if (length == 0) return;
  const int64_t page = ::sysconf(_SC_PAGESIZE);
  // mmap wants a file offset that is a multiple of the page size. With 4096-byte pages, offset
  // 5000 and length 100, start is 4096, 1004 bytes are mapped and data_ lies 904 bytes past base_.
  const int64_t start = offset - offset % page;
  const size_t mapped = static_cast<size_t>(length + (offset - start));
  void* p = ::mmap(nullptr, mapped, PROT_READ, MAP_SHARED, file.Handle(), start);
  if (p == MAP_FAILED) FailMap(file.FileName(), errno);
  base_ = p;
  mappedLength_ = mapped;
  data_ = static_cast<const uint8_t*>(p) + (offset - start);
  size_ = length;
}

TFileView::~TFileView() {
  Reset();
}

// The source is left empty, so its destructor unmaps nothing.
TFileView::TFileView(TFileView&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)),
      mappedLength_(std::exchange(other.mappedLength_, 0)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

TFileView& TFileView::operator=(TFileView&& other) noexcept {
  // On self-assignment Reset would unmap the very range about to be taken over.
  if (this != &other) {
    Reset();
    base_ = std::exchange(other.base_, nullptr);
    mappedLength_ = std::exchange(other.mappedLength_, 0);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void TFileView::Reset() noexcept {
  // Unmaps from base_, since data_ may lie inside a page and munmap needs an aligned address.
  if (base_ != nullptr) ::munmap(base_, mappedLength_);
  base_ = nullptr;
  mappedLength_ = 0;
  data_ = nullptr;
  size_ = 0;
}

}  // namespace kr::plat
