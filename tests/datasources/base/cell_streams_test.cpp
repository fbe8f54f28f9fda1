/*
 * Writes values through a cell write stream, takes the result as one raw cell and walks it with a
 * read stream, to pin the byte forms, the behaviour at the end of the data and the refusal of bad
 * lengths. TakeCell leaves the write stream empty, so one stream can serve several rounds. Values
 * have to be read in the order in which they were written. The cell holder is declared before the
 * stream that reads it, so it outlives that stream.
 */
#include "datasources/base/cell_streams.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/base/byte_coding.h"
#include "platform/exception.h"
#include "support/text_print.h"

namespace kr {
namespace {

// A raw cell holding the bytes.
TCellHolder RawCell(const std::vector<std::uint8_t>& bytes) {
  return TCellHolder(MakeCell(kCellNone, bytes.data(), bytes.size()));
}

std::vector<std::uint8_t> Le32(std::int32_t value) {
  std::vector<std::uint8_t> bytes(4);
  StoreLE(bytes.data(), value);
  return bytes;
}

std::vector<std::uint8_t> Concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// What the primitives write, read back through a cell read stream: every form at its ends.
TEST(CellStreams, PrimitivesWriteTheWireFormsAndReadBack) {
  TCellWriteStream out;
  StreamWriteByte(out, 0xFF);
  StreamWriteWord(out, 0xABCD);
  StreamWriteInt(out, -2);
  StreamWriteString(out, "");
  StreamWriteString(out, "Имя");
  StreamWriteCell(out, nullptr);
  TCellHolder text(StringToCell("x"));
  StreamWriteCell(out, text.get());
  PCell owned = IntegerToCell(7);
  // The call takes the cell over and clears the caller's pointer, so the cell is kept in a plain
  // variable and not in a holder.
  StreamWriteCellAndFree(out, owned);
  EXPECT_EQ(nullptr, owned);
  TCellHolder all(out.TakeCell());
  EXPECT_EQ(0, out.Size());
  EXPECT_EQ(kCellNone, CellKind(all.get()));

  TCellReadStream in(all.get());
  EXPECT_EQ(0xFF, in.ReadByte());
  std::uint8_t word[2];
  in.ReadBytes(word, 2);
  EXPECT_EQ(0xABCD, LoadLE<std::uint16_t>(word));
  EXPECT_EQ(-2, in.ReadInt());
  EXPECT_EQ("", in.ReadString());
  EXPECT_TEXT_EQ("Имя", in.ReadString());
  EXPECT_EQ(nullptr, in.ReadCell());
  TCellHolder back(in.ReadCell());
  EXPECT_TRUE(SameCell(text.get(), back.get()));
  TCellHolder number(in.ReadCell());
  EXPECT_EQ(7, CellToInteger(number.get()));
  EXPECT_TRUE(in.AtEnd());
  EXPECT_THROW(in.ReadByte(), plat::EReadError);
}

TEST(CellStreams, EdgesOfTheForms) {
  TCellWriteStream out;
  StreamWriteCell(out, nullptr);
  TCellHolder none(out.TakeCell());
  // A nil cell is written as a bare length of zero, four bytes, which ReadCell below turns back
  // into nil.
  EXPECT_EQ(std::vector<std::uint8_t>({0, 0, 0, 0}),
            std::vector<std::uint8_t>(CellData(none.get()), CellData(none.get()) + CellDataSize(none.get())));
  TCellHolder empty(out.TakeCell());
  // With nothing written since the last take there is still a cell, made of the four header bytes
  // alone.
  EXPECT_EQ(4u, CellSize(empty.get()));

  TCellReadStream in(none.get());
  EXPECT_EQ(nullptr, in.ReadCell());
  EXPECT_TRUE(in.AtEnd());

  TCellReadStream nothing(nullptr);
  EXPECT_TRUE(nothing.AtEnd());
  EXPECT_THROW(nothing.ReadInt(), plat::EReadError);

  EXPECT_THROW_MSG(in.Write("a", 1), plat::Exception, "Недопустима запись");
  std::uint8_t byte = 0;
  EXPECT_THROW_MSG(out.Read(&byte, 1), plat::Exception, "Недопустимо чтение");
  EXPECT_THROW(StreamReadByte(out), plat::Exception);
}

// Lengths the peer wrote are checked before anything is allocated; the stream stays where it
// was, so the caller may report the place.
TEST(CellStreams, BadLengthsAreRefusedAndTheStreamStaysPut) {
  // A whole integer cell: total size 8 in the low bytes, the kind, then the value 1. The size
  // includes the header, so only a length of 8 in front of it agrees.
  const std::vector<std::uint8_t> intCell = {8, 0, 0, kCellInt, 1, 0, 0, 0};
  // Lengths 1 and 3 cannot hold a four-byte header, 9 asks for one byte more than the eight that
  // follow, and 4 fits the data but contradicts the header's 8.
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool cell;  // read as a cell, else as a text
    const char* message;
  } cases[] = {
      {"cell length 1", Le32(1), true, "Неверная длина ячейки в потоке: 1"},
      {"cell length 3", Concat({Le32(3), {1, 2, 3}}), true, "Неверная длина ячейки в потоке: 3"},
      {"negative cell length", Le32(-8), true, "Неверная длина ячейки в потоке: -8"},
      {"cell beyond the data", Concat({Le32(9), intCell}), true,
       "Неверная длина ячейки в потоке: 9"},
      {"cell beyond the limit", Concat({Le32(0x800001), intCell}), true,
       "Неверная длина ячейки в потоке: 8388609"},
      {"header of another size", Concat({Le32(4), intCell}), true,
       "Неверная длина ячейки в потоке: 4"},
      {"text beyond the data", Concat({Le32(5), {'a', 'b'}}), false,
       "Неверная длина строки в потоке: 5"},
      {"negative text length", Le32(-1), false, "Неверная длина строки в потоке: -1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The leading byte puts the bad length at position 1, so going back to the start of the cell
    // instead of the start of the failed read would show.
    TCellHolder data = RawCell(Concat({{0x55}, c.bytes}));
    TCellReadStream in(data.get());
    EXPECT_EQ(0x55, in.ReadByte());
    if (c.cell) {
      EXPECT_THROW_MSG(in.ReadCell(), plat::Exception, c.message);
    } else {
      EXPECT_THROW_MSG(in.ReadString(), plat::Exception, c.message);
    }
    EXPECT_EQ(1, in.Position());
  }
}

}  // namespace
}  // namespace kr
