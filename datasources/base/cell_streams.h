// Memory streams over cells and the stream primitives with which data sources write rows,
// selections and script values for the wire.
//
// Wire forms (little-endian):
//   byte     1 byte
//   word     2 bytes
//   int      4 bytes, signed
//   text     int length L, then L bytes (1251, no terminator)
//   cell     int total size S of the cell including its 4-byte header (0: none), then the whole
//            cell (S bytes)
//
// What is read comes from the peer: a text or cell length is checked against the bytes that
// remain (and a cell against kMaxCellSize and against its own header) before anything is
// allocated; a bad length raises and leaves the stream where it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/cells/cell.h"
#include "platform/stream.h"

namespace kr {

// Reads over the data part of a cell without copying it; the cell stays the caller's and must
// outlive the reading. Writing raises "Недопустима запись".
class TCellReadStream : public plat::TStream {
 public:
  TCellReadStream() = default;
  explicit TCellReadStream(PConstCell cell) { SetCell(cell); }
  ~TCellReadStream() override;

  // Reads over the cell's data from position 0 (nil: nothing to read).
  void SetCell(PConstCell cell);

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, plat::TSeekOrigin origin) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(FSize); }

  // Past the end these raise the platform stream's read error ("Stream read error").
  std::int32_t ReadInt();
  std::uint8_t ReadByte();
  void ReadBytes(void* buffer, std::size_t count);
  // "Неверная длина строки в потоке: %d" for a negative length or one beyond the data.
  std::string ReadString();
  // A new cell (the caller owns it), nil for the length 0. A length below 4, beyond the data or
  // beyond kMaxCellSize, or a cell whose header gives another size, raises "Неверная длина ячейки
  // в потоке: %d".
  PCell ReadCell();
  bool AtEnd() const { return FPosition >= FSize; }
  std::size_t Remaining() const { return FPosition < FSize ? FSize - FPosition : 0; }

 private:
  const std::uint8_t* FData = nullptr;
  std::size_t FSize = 0;
  std::size_t FPosition = 0;
};

// Collects bytes; reading raises "Недопустимо чтение".
class TCellWriteStream : public plat::TMemoryStream {
 public:
  ~TCellWriteStream() override;
  std::int64_t Read(void* buffer, std::int64_t count) override;
  // One raw cell (kind 0) holding everything written (the caller owns it); the stream is emptied.
  // More than a cell can hold raises "Размер ячейки >8Mb".
  PCell TakeCell();
};

void StreamWriteByte(plat::TStream& stream, std::uint8_t value);
void StreamWriteWord(plat::TStream& stream, std::uint16_t value);
void StreamWriteInt(plat::TStream& stream, std::int32_t value);
void StreamWriteString(plat::TStream& stream, std::string_view text);
void StreamWriteBytes(plat::TStream& stream, const void* bytes, std::size_t count);
// Nil writes the length 0 and nothing else.
void StreamWriteCell(plat::TStream& stream, PConstCell cell);
// Writes the cell, then frees it (also when writing raised); the variable becomes nil.
void StreamWriteCellAndFree(plat::TStream& stream, PCell& cell);

std::uint8_t StreamReadByte(plat::TStream& stream);
std::uint16_t StreamReadWord(plat::TStream& stream);

}  // namespace kr
