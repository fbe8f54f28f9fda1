/*
 * Loops turn the partial transfers of a stream's virtual Read and Write into exact ones. Two
 * concrete streams supply those calls: one keeps its bytes in a vector beside a position of its
 * own, the other hands the work to a TFile. Reading and writing share one position, so a caller
 * that wants back what it has just written must seek first.
 */
#include "platform/stream.h"

#include <cstring>

namespace kr::plat {

EStreamError::~EStreamError() = default;
EReadError::~EReadError() = default;
EWriteError::~EWriteError() = default;

TStream::~TStream() = default;

// Measures by seeking to the end and back, so a stream that cannot seek has to override it.
int64_t TStream::Size() {
  const int64_t position = Seek(0, TSeekOrigin::soCurrent);
  const int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(position, TSeekOrigin::soBeginning);
  return size;
}

void TStream::SetSize(int64_t) { throw EStreamError("Stream size cannot be changed"); }

// Read may give fewer bytes than asked, so the loop goes on from where it stopped. When it raises,
// the bytes read so far are already in the buffer.
void TStream::ReadBuffer(void* buffer, int64_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    const int64_t n = Read(p, count);
    if (n <= 0) throw EReadError("Stream read error");
    p += n;
    count -= n;
  }
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  while (count > 0) {
    const int64_t n = Write(p, count);
    if (n <= 0) throw EWriteError("Stream write error");
    p += n;
    count -= n;
  }
}

// --- TMemoryStream -------------------------------------------------------------------------

TMemoryStream::~TMemoryStream() = default;

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  // Negative when Seek has put the position past the end; such a read gives 0.
  const int64_t available = Size() - Position_;
  if (count <= 0 || available <= 0) return 0;
  const int64_t n = count < available ? count : available;
  std::memcpy(buffer, Data_.data() + Position_, static_cast<size_t>(n));
  Position_ += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const int64_t end = Position_ + count;
  // With 4 bytes held and the position at 6, writing 2 bytes gives end 8, and resize fills bytes 4
  // and 5 with zeros.
  if (end > Size()) Data_.resize(static_cast<size_t>(end));
  std::memcpy(Data_.data() + Position_, buffer, static_cast<size_t>(count));
  Position_ = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  switch (origin) {
    case TSeekOrigin::soBeginning: base = 0; break;
    case TSeekOrigin::soCurrent: base = Position_; break;
    case TSeekOrigin::soEnd: base = Size(); break;
  }
  const int64_t position = base + offset;
  // Checked before the position is stored, so a refused move changes nothing. A position past the
  // end is allowed.
  if (position < 0) throw EStreamError("Invalid stream position");
  Position_ = position;
  return Position_;
}

void TMemoryStream::SetSize(int64_t size) {
  if (size < 0) throw EStreamError("Invalid stream size");
  Data_.resize(static_cast<size_t>(size));
  if (Position_ > size) Position_ = size;
}

void TMemoryStream::Clear() {
  Data_.clear();
  Data_.shrink_to_fit();
  Position_ = 0;
}

// --- TFileStream ---------------------------------------------------------------------------

TFileStream::TFileStream(std::string_view fileName, uint32_t mode) : File_(fileName, mode) {}

TFileStream::~TFileStream() = default;

int64_t TFileStream::Read(void* buffer, int64_t count) { return count > 0 ? File_.Read(buffer, count) : 0; }

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // Failure comes as EInOutError from the file, not as a short count.
  File_.Write(buffer, count);
  return count;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case TSeekOrigin::soBeginning: return File_.Seek(offset, 0);
    case TSeekOrigin::soCurrent: return File_.Seek(offset, 1);
    case TSeekOrigin::soEnd: return File_.Seek(offset, 2);
  }
  return File_.Position();
}

int64_t TFileStream::Size() { return File_.Size(); }

void TFileStream::SetSize(int64_t size) { File_.SetSize(size); }

}  // namespace kr::plat
