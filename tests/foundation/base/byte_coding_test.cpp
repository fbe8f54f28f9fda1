/*
 * These tests pin the stored byte order of the load and store functions and the bounds checks of
 * TByteReader, since the bytes must stay the same whatever the host. Fields go from a value to raw
 * memory and back, first at a fixed address, then through PutLE and AppendLE, which move on or
 * grow as they write. TByteReader walks a borrowed span with one cursor, and a read that does not
 * fit hands its offset and reason to a fault handler that raises. Sub-readers get a shorter end of
 * their own but keep the offsets and the handler of the reader they came from.
 */
#include "foundation/base/byte_coding.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "foundation/base/errors.h"
#include "support/text_print.h"

namespace kr {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each case: the value, its stored bytes, and the width.
TEST(ByteCoding, FixedWidthFieldsRoundTripLittleEndian) {
  struct Case {
    const char* name;
    // One 64-bit field holds the values of all widths. The switch below casts it down to the width
    // under test, so a listed value must fit its width or the comparison with the loaded value
    // fails.
    std::uint64_t value;
    int width;
    Bytes bytes;
  } cases[] = {
      {"u8 max", 0xFF, 1, {0xFF}},
      {"u16 zero", 0, 2, {0, 0}},
      {"u16 order", 0x1234, 2, {0x34, 0x12}},
      {"u16 max", 0xFFFF, 2, {0xFF, 0xFF}},
      {"u24 order", 0x123456, 3, {0x56, 0x34, 0x12}},
      {"u24 max", 0xFFFFFF, 3, {0xFF, 0xFF, 0xFF}},
      {"u32 order", 0x12345678, 4, {0x78, 0x56, 0x34, 0x12}},
      {"u32 high bit", 0x80000000, 4, {0, 0, 0, 0x80}},
      {"u32 max", 0xFFFFFFFF, 4, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"u64 order", 0x0102030405060708, 8, {8, 7, 6, 5, 4, 3, 2, 1}},
      {"u64 high word only", 0xFFFFFFFF00000000, 8, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"u64 max", std::numeric_limits<std::uint64_t>::max(), 8, Bytes(8, 0xFF)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One byte of room on each side catches a store that writes outside its width.
    Bytes stored(static_cast<std::size_t>(c.width) + 2, 0xAA);
    // The field starts one byte into the block, so the test also uses an address with no
    // particular alignment. The functions must not count on an aligned pointer.
    std::uint8_t* at = stored.data() + 1;
    std::uint64_t loaded = 0;
    // The integer type is a template argument or part of the function name, so the width has to be
    // mapped to a call by hand. A new width in the table needs a case here, otherwise loaded stays
    // 0 and the guard bytes are compared instead of a stored value.
    switch (c.width) {
      case 1:
        StoreLE<std::uint8_t>(at, static_cast<std::uint8_t>(c.value));
        loaded = LoadLE<std::uint8_t>(at);
        break;
      case 2:
        StoreLE16(at, static_cast<std::uint16_t>(c.value));
        loaded = LoadLE16(at);
        break;
      case 3:
        StoreLE24(at, static_cast<std::uint32_t>(c.value));
        loaded = LoadLE24(at);
        break;
      case 4:
        StoreLE32(at, static_cast<std::uint32_t>(c.value));
        loaded = LoadLE32(at);
        break;
      case 8:
        StoreLE64(at, c.value);
        loaded = LoadLE64(at);
        break;
    }
    EXPECT_EQ(c.value, loaded);
    // The round trip alone would pass if store and load shared the same wrong order. Comparing the
    // raw bytes fixes the order itself: 0x1234 must lie in memory as 34 12.
    EXPECT_EQ(c.bytes, Bytes(stored.begin() + 1, stored.end() - 1));
    EXPECT_EQ(0xAA, stored.front());
    EXPECT_EQ(0xAA, stored.back());
  }
}

TEST(ByteCoding, SignedValuesKeepTheirBits) {
  std::uint8_t at[8];
  StoreLE<std::int32_t>(at, -2);
  // In two's complement, -2 in 32 bits is 0xFFFFFFFE. Reading the same bytes as unsigned shows
  // that the store keeps the bit pattern, and the signed load then has to give -2 again.
  EXPECT_EQ(0xFFFFFFFEu, LoadLE32(at));
  EXPECT_EQ(-2, LoadLE<std::int32_t>(at));
  // The smallest value has only its top bit set, so it is the one that suffers if a byte is
  // widened with its sign while the value is put together.
  StoreLE<std::int16_t>(at, std::numeric_limits<std::int16_t>::min());
  EXPECT_EQ(std::numeric_limits<std::int16_t>::min(), LoadLE<std::int16_t>(at));
  StoreLE<std::int64_t>(at, -1);
  EXPECT_EQ(std::numeric_limits<std::uint64_t>::max(), LoadLE64(at));
}

TEST(ByteCoding, StoreLE24LeavesTheFourthByte) {
  std::uint8_t header[4] = {0, 0, 0, 0x65};
  StoreLE24(header, 0x01FFFFFF);  // bits above 24 are dropped
  // 0x01FFFFFF needs 25 bits. The lowest three bytes are stored as FF FF FF, and the 01 must not
  // spill into header[3], which holds a separate value next to the 24-bit field.
  EXPECT_EQ(0xFFFFFFu, LoadLE24(header));
  EXPECT_EQ(0x65, header[3]);
}

TEST(ByteCoding, PutAndAppendWriteInOrder) {
  std::uint8_t buffer[7];
  // PutLE takes the pointer by reference and moves it past what it wrote. The widths 2 + 4 + 1
  // fill the buffer exactly, so place must end at buffer + 7. PutLE is given no size, so the
  // caller has to provide the room.
  std::uint8_t* place = buffer;
  PutLE<std::uint16_t>(place, 0x0201);
  PutLE<std::int32_t>(place, 0x06050403);
  PutLE<std::uint8_t>(place, 7);
  EXPECT_EQ(buffer + 7, place);
  // The values are picked so that correct little-endian output counts up: 0x0201 gives 1, 2 and
  // 0x06050403 gives 3, 4, 5, 6. A swapped or misplaced byte breaks the run.
  const Bytes expected = {1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(expected, Bytes(buffer, buffer + 7));

  Bytes vector;
  std::string text;
  AppendLE<std::uint16_t>(vector, 0x0201);
  AppendLE<std::uint32_t>(vector, 0x06050403);
  AppendLE<std::uint8_t>(vector, 7);
  AppendLE<std::uint16_t>(text, 0x0201);
  AppendLE<std::uint32_t>(text, 0x06050403);
  AppendLE<std::uint8_t>(text, 7);
  EXPECT_EQ(expected, vector);
  // The literal is read up to its first zero byte, which works here because none of the seven
  // bytes is 0. Expected data with a zero in it would need an explicit length.
  EXPECT_EQ(std::string("\x01\x02\x03\x04\x05\x06\x07"), text);
}

TEST(ByteReader, ReadsAdvanceThroughTheSpan) {
  const Bytes data = {0x01, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0x03, 0x02, 0x01,
                      'a', 'b', 'c', 0xFE, 0xFF, 0xFF, 0xFF, 9};
  // The fields start at offsets 0 (U8), 1 (U16), 3 (U32), 7 (U24), 10 (text), 13 (I32) and 17 (the
  // last byte). The reads below must follow that order, as each one starts where the one before
  // ended.
  TByteReader in(data.data(), data.size());
  EXPECT_EQ(18u, in.Size());
  EXPECT_EQ(0x01, in.U8());
  EXPECT_EQ(0x1234, in.U16());
  EXPECT_EQ(0x12345678u, in.U32());
  EXPECT_EQ(0x010203u, in.U24());
  // 1 + 2 + 4 + 3 bytes have been read so far.
  EXPECT_EQ(10u, in.Offset());
  EXPECT_EQ("abc", in.Text(3));
  EXPECT_EQ(-2, in.I32());
  EXPECT_EQ(1u, in.Remaining());
  EXPECT_EQ(data.data() + 17, in.Here());
  // Skipping exactly to the end is allowed. The cursor may stand at Size(), and only a read from
  // there would raise.
  in.Skip(1);
  EXPECT_TRUE(in.AtEnd());
  // Seek takes an offset from the start of the span, not from the cursor, and may go backwards
  // even after the end was reached.
  in.Seek(1);
  EXPECT_EQ(0x1234, in.U16());
  in.Skip(0);
  EXPECT_EQ(3u, in.Offset());
}

// Every read that does not fit raises with the offset of the read and the reason, and leaves the
// cursor where it was.
TEST(ByteReader, ShortReadsRaiseWithOffsetAndReason) {
  const Bytes data = {1, 2, 3, 4, 5, 6};
  struct Case {
    const char* name;
    // A function object lets one table hold calls of different methods and arguments. The result
    // of the read is dropped, because what counts is the raised message and the cursor.
    std::function<void(TByteReader&)> read;
    std::string message;
  } cases[] = {
      {"u32 on two bytes", [](TByteReader& in) { in.U32(); },
       "Данные повреждены (смещение 4): данные обрезаны: нужно 4 байт, осталось 2"},
      {"u64", [](TByteReader& in) { in.U64("номер записи"); },
       "Данные повреждены (смещение 4): номер записи: нужно 8 байт, осталось 2"},
      {"u24", [](TByteReader& in) { in.U24(); },
       "Данные повреждены (смещение 4): данные обрезаны: нужно 3 байт, осталось 2"},
      {"bytes", [](TByteReader& in) { in.Bytes(3, "имя"); },
       "Данные повреждены (смещение 4): имя: нужно 3 байт, осталось 2"},
      // A huge length must not wrap around the end.
      {"bytes huge", [](TByteReader& in) { in.Bytes(~std::size_t{0}); },
       "Данные повреждены (смещение 4): данные обрезаны: нужно 18446744073709551615 байт, "
       "осталось 2"},
      {"text", [](TByteReader& in) { in.Text(5); },
       "Данные повреждены (смещение 4): данные обрезаны: нужно 5 байт, осталось 2"},
      {"skip", [](TByteReader& in) { in.Skip(3); },
       "Данные повреждены (смещение 4): данные обрезаны: нужно 3 байт, осталось 2"},
      {"sub", [](TByteReader& in) { in.Sub(3, "вложенная запись"); },
       "Данные повреждены (смещение 4): вложенная запись: нужно 3 байт, осталось 2"},
      {"seek", [](TByteReader& in) { in.Seek(7); },
       "Данные повреждены (смещение 7): смещение за концом данных"},
      {"fail", [](TByteReader& in) { in.Fail("неизвестный вид 9"); },
       "Данные повреждены (смещение 4): неизвестный вид 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TByteReader in(data.data(), data.size());
    // Four of the six bytes are skipped, so the messages speak of offset 4 with 2 bytes left. Seek
    // is the exception: it reports the target, 7, which is the first offset past the allowed end
    // of 6.
    in.Skip(4);
    EXPECT_THROW_MSG(c.read(in), EKRException, c.message);
    // The cursor is checked after the throw, so a reader has to test the length before it moves. A
    // caller that catches the error can still ask where the damage is.
    EXPECT_EQ(4u, in.Offset());
  }
}

TEST(ByteReader, SubSpanReportsOffsetsOfTheWhole) {
  const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8};
  TByteReader in(data.data(), data.size());
  in.Skip(2);
  // Sub consumes its bytes from the parent: from offset 2 it takes the bytes 3, 4, 5, 6 and leaves
  // the parent at 6. The two readers then move independently.
  TByteReader sub = in.Sub(4);
  EXPECT_EQ(6u, in.Offset());
  EXPECT_EQ(4u, sub.Size());
  EXPECT_EQ(0x0403, sub.U16());
  // The sub-reader has read two bytes, so inner covers just the byte 5, at offset 4 of the whole
  // data. Sub moves on to offset 5, and inner reaches the same offset after its one read.
  TByteReader inner = sub.Sub(1);
  EXPECT_EQ(5, inner.U8());
  // The sub-span ends before the outer one does: its end is its own.
  EXPECT_THROW_MSG(sub.U16(), EKRException,
                   "Данные повреждены (смещение 5): данные обрезаны: нужно 2 байт, осталось 1");
  EXPECT_THROW_MSG(inner.U8(), EKRException,
                   "Данные повреждены (смещение 5): данные обрезаны: нужно 1 байт, осталось 0");
}

TEST(ByteReader, BetweenTakesAnEndBeforeTheBeginAsEmpty) {
  const Bytes data = {1, 2, 3};
  EXPECT_EQ(3u, TByteReader::Between(data.data(), data.data() + 3).Remaining());
  // The begin lies two bytes after the end. Taken as an unsigned size, the difference of -2 would
  // be huge and let reads run far out of the data, so such a pair counts as an empty span.
  EXPECT_EQ(0u, TByteReader::Between(data.data() + 2, data.data()).Remaining());
}

// A fault handler in the form that TByteReader calls: the context pointer comes back as it was
// given, here a C string, together with the offset and the reason. It raises and does not return
// normally.
void RaiseStructuredDamage(const void* context, std::size_t offset, std::string_view reason) {
  RaiseErrorFmt("%s: %d, %s", {static_cast<const char*>(context), offset, reason});
}

TEST(ByteReader, CallersKeepTheirOwnMessages) {
  const Bytes data = {1, 2};
  // With ByteFaultMessage the text replaces offset and reason altogether, both for short reads and
  // for an explicit Fail.
  TByteReader fixed(data.data(), data.size(), ByteFaultMessage("Несовпадение размера данных"));
  EXPECT_THROW_MSG(fixed.U32(), EKRException, "Несовпадение размера данных");
  EXPECT_THROW_MSG(fixed.Fail("любая причина"), EKRException, "Несовпадение размера данных");

  // The handler is given as a function and its context. The reader does the formatting of the
  // reason, so the handler gets "длина: нужно 2 байт, осталось 1" as one text.
  TByteReader own(data.data(), data.size(), {&RaiseStructuredDamage, "Запись"});
  own.U8();
  EXPECT_THROW_MSG(own.U16("длина"), EKRException,
                   "Запись: 1, длина: нужно 2 байт, осталось 1");
  // A sub-span keeps the fault of its parent.
  TByteReader again(data.data(), data.size(), {&RaiseStructuredDamage, "Запись"});
  again.U8();
  // One byte is read before Sub and one after it, so the failing read stands at offset 2 of the
  // whole data. The message shows that both the handler and the base offset were passed on.
  TByteReader sub = again.Sub(1);
  sub.U8();
  EXPECT_THROW_MSG(sub.U8(), EKRException, "Запись: 2, данные обрезаны: нужно 1 байт, осталось 0");
}

}  // namespace
}  // namespace kr
