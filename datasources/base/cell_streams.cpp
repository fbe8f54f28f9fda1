/*
 * Turns cell data into a byte stream and back, using little-endian numbers and length prefixes.
 * TCellReadStream keeps a pointer into the cell's data with a size and a position, and its typed
 * readers all build on ReadBytes, which refuses to go past the end. The free functions produce and
 * read the same forms on a general stream, and TakeCell packs what a write stream gathered into
 * one raw cell. ReadCell and ReadString restore the position before they raise on a bad length, so
 * a caller can still tell where the bad item begins.
 */
#include "datasources/base/cell_streams.h"

#include <algorithm>
#include <cstring>

#include "foundation/base/byte_coding.h"
#include "foundation/base/errors.h"

namespace kr {

namespace {

[[noreturn]] void RaiseStreamReadError() { throw plat::EReadError("Stream read error"); }

}  // namespace

// --- TCellReadStream ---------------------------------------------------------------------------

TCellReadStream::~TCellReadStream() = default;

void TCellReadStream::SetCell(PConstCell cell) {
  FData = cell ? CellData(cell) : nullptr;
  FSize = cell ? CellDataSize(cell) : 0;
  FPosition = 0;
}

std::int64_t TCellReadStream::Read(void* buffer, std::int64_t count) {
  // Running out of data is no error here: the count is cut to what is left, so asking for 10 bytes
  // with 3 remaining copies 3 and answers 3. ReadBytes raises in the same case.
  if (count <= 0 || FPosition >= FSize) return 0;
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), FSize - FPosition);
  std::memcpy(buffer, FData + FPosition, n);
  FPosition += n;
  return static_cast<std::int64_t>(n);
}

std::int64_t TCellReadStream::Write(const void*, std::int64_t) { RaiseError("Недопустима запись"); }

std::int64_t TCellReadStream::Seek(std::int64_t offset, plat::TSeekOrigin origin) {
  std::int64_t base = 0;
  if (origin == plat::TSeekOrigin::soCurrent) base = static_cast<std::int64_t>(FPosition);
  if (origin == plat::TSeekOrigin::soEnd) base = static_cast<std::int64_t>(FSize);
  const std::int64_t target = base + offset;
  // Only a target before the start is refused. A position beyond the end is kept, and Remaining
  // then answers 0 instead of wrapping around below zero.
  if (target < 0) throw plat::EStreamError("Stream seek error");
  FPosition = static_cast<std::size_t>(target);
  return target;
}

void TCellReadStream::ReadBytes(void* buffer, std::size_t count) {
  // The check comes before the copy, so a failed read moves neither the position nor a part of the
  // data.
  if (count > Remaining()) RaiseStreamReadError();
  if (count > 0) std::memcpy(buffer, FData + FPosition, count);
  FPosition += count;
}

std::int32_t TCellReadStream::ReadInt() {
  std::uint8_t bytes[4];
  ReadBytes(bytes, 4);
  return LoadLE<std::int32_t>(bytes);
}

std::uint8_t TCellReadStream::ReadByte() {
  std::uint8_t value = 0;
  ReadBytes(&value, 1);
  return value;
}

std::string TCellReadStream::ReadString() {
  const std::size_t start = FPosition;
  const std::int32_t length = ReadInt();
  // The sign is tested first because a negative length cast to an unsigned size would become huge.
  // Both tests precede the allocation of the string.
  if (length < 0 || static_cast<std::size_t>(length) > Remaining()) {
    FPosition = start;
    RaiseErrorFmt("Неверная длина строки в потоке: %d", {length});
  }
  std::string text(reinterpret_cast<const char*>(FData + FPosition), static_cast<std::size_t>(length));
  FPosition += static_cast<std::size_t>(length);
  return text;
}

PCell TCellReadStream::ReadCell() {
  const std::size_t start = FPosition;
  const std::int32_t length = ReadInt();
  // The four length bytes stay consumed for a nil cell, so the next read starts right after them.
  if (length == 0) return nullptr;
  // The order of the tests matters: CellSize reads the cell's header, so at least 4 bytes must be
  // known to remain before it is called. A prefix of 12 passes only when 12 bytes remain and the
  // header also says 12.
  const bool fits = length >= 4 && static_cast<std::uint32_t>(length) <= kMaxCellSize &&
                    static_cast<std::size_t>(length) <= Remaining() &&
                    CellSize(reinterpret_cast<PConstCell>(FData + FPosition)) ==
                        static_cast<std::uint32_t>(length);
  if (!fits) {
    FPosition = start;
    RaiseErrorFmt("Неверная длина ячейки в потоке: %d", {length});
  }
  PConstCell source = reinterpret_cast<PConstCell>(FData + FPosition);
  PCell cell = MakeCell(CellKind(source), CellData(source), CellDataSize(source));
  FPosition += static_cast<std::size_t>(length);
  return cell;
}

// --- TCellWriteStream --------------------------------------------------------------------------

TCellWriteStream::~TCellWriteStream() = default;

std::int64_t TCellWriteStream::Read(void*, std::int64_t) { RaiseError("Недопустимо чтение"); }

PCell TCellWriteStream::TakeCell() {
  const std::size_t size = static_cast<std::size_t>(Size());
  // The 4 bytes are the cell's header, which counts toward the limit. The stream is cleared only
  // after the cell has been made, so a refusal keeps the collected bytes.
  if (size + 4 > kMaxCellSize) RaiseError("Размер ячейки >8Mb");
  PCell cell = MakeCell(kCellNone, Memory(), size);
  Clear();
  return cell;
}

// --- Primitives --------------------------------------------------------------------------------

void StreamWriteByte(plat::TStream& stream, std::uint8_t value) { stream.WriteBuffer(&value, 1); }

void StreamWriteWord(plat::TStream& stream, std::uint16_t value) {
  std::uint8_t bytes[2];
  StoreLE(bytes, value);
  stream.WriteBuffer(bytes, 2);
}

void StreamWriteInt(plat::TStream& stream, std::int32_t value) {
  std::uint8_t bytes[4];
  StoreLE(bytes, value);
  stream.WriteBuffer(bytes, 4);
}

void StreamWriteString(plat::TStream& stream, std::string_view text) {
  StreamWriteInt(stream, static_cast<std::int32_t>(text.size()));
  StreamWriteBytes(stream, text.data(), text.size());
}

void StreamWriteBytes(plat::TStream& stream, const void* bytes, std::size_t count) {
  if (count > 0) stream.WriteBuffer(bytes, static_cast<std::int64_t>(count));
}

void StreamWriteCell(plat::TStream& stream, PConstCell cell) {
  if (!cell) {
    StreamWriteInt(stream, 0);
    return;
  }
  const std::uint32_t size = CellSize(cell);
  StreamWriteInt(stream, static_cast<std::int32_t>(size));
  StreamWriteBytes(stream, cell, size);
}

void StreamWriteCellAndFree(plat::TStream& stream, PCell& cell) {
  // The holder takes the cell before the caller's variable is cleared and before anything is
  // written, so the cell has exactly one owner even when the write raises.
  TCellHolder holder(cell);
  cell = nullptr;
  StreamWriteCell(stream, holder.get());
}

std::uint8_t StreamReadByte(plat::TStream& stream) {
  std::uint8_t value = 0;
  stream.ReadBuffer(&value, 1);
  return value;
}

std::uint16_t StreamReadWord(plat::TStream& stream) {
  std::uint8_t bytes[2];
  stream.ReadBuffer(bytes, 2);
  return LoadLE<std::uint16_t>(bytes);
}

}  // namespace kr
