/*
 * Pins down the cell, a single block with a 4-byte header in front of its data, from its exact
 * bytes up to files. Cells are made from typed values, compared with literal bytes, read back,
 * compared with one another, turned into text and hex, and sent through streams, byte buffers and
 * files. Reads and writes share one set of size rules: a cell is at least its header and at most
 * 0x800000 bytes. Cells made here belong to the test, which hands them to a TCellHolder or frees
 * them itself.
 */
#include "foundation/cells/cell.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

#include "cell_test_support.h"
#include "foundation/base/errors.h"
#include "platform/stream.h"
#include "support/text_print.h"

namespace kr {
namespace {

using test::BytesOf;
using Bytes = std::vector<std::uint8_t>;

// The header is the size of the whole block in three bytes, low byte first, then the kind. Three
// data bytes therefore give size 7, header included.
TEST(Cell, HeaderAndBlock) {
  const std::uint8_t data[] = {1, 2, 3};
  TCellHolder cell(MakeCell(42, data, 3));
  EXPECT_EQ((Bytes{7, 0, 0, 42, 1, 2, 3}), BytesOf(cell.get()));
  EXPECT_EQ(42, CellKind(cell.get()));
  EXPECT_EQ(7u, CellSize(cell.get()));
  EXPECT_EQ(3u, CellDataSize(cell.get()));
  EXPECT_EQ(reinterpret_cast<std::uint8_t*>(cell.get()) + 4, CellData(cell.get()));

  SetCellKind(cell.get(), 9);
  // Only the header changes, so BytesOf now sees 5 bytes of the same block: the header and the
  // first data byte.
  SetCellSize(cell.get(), 5);  // the kind stays
  EXPECT_EQ((Bytes{5, 0, 0, 9, 1}), BytesOf(cell.get()));

  // The holder gives up the cell first, because resizing may move the block and the old pointer
  // would then be freed twice. The argument is the data size: 6 + 4 makes 10.
  PCell grown = ResizeCell(cell.release(), 6);
  cell.reset(grown);
  EXPECT_EQ(10u, CellSize(grown));
  EXPECT_EQ(9, CellKind(grown));
  EXPECT_EQ(1, CellData(grown)[0]);

  // Without source data the new cell's data is filled with zeros.
  TCellHolder zeroed(MakeCell(0, nullptr, 4));
  EXPECT_EQ((Bytes{8, 0, 0, 0, 0, 0, 0, 0}), BytesOf(zeroed.get()));

  std::uint8_t place[4];
  // The header can be written to plain bytes too; 0x800000, the largest size, is 0, 0, 0x80 with
  // the low byte first.
  SetCellHeader(place, 254, 0x800000);
  EXPECT_EQ((Bytes{0, 0, 0x80, 254}), Bytes(place, place + 4));
}

// A nil cell is a valid argument for these calls: kind and sizes read as 0, the data pointer and
// the copy as nil.
TEST(Cell, NilAndEmptyCells) {
  EXPECT_EQ(0, CellKind(nullptr));
  EXPECT_EQ(0u, CellSize(nullptr));
  EXPECT_EQ(0u, CellDataSize(nullptr));
  EXPECT_EQ(nullptr, CellData(static_cast<PCell>(nullptr)));
  EXPECT_EQ(nullptr, CopyCell(nullptr));
  TCellHolder empty(MakeCell(9, nullptr, 0));
  EXPECT_EQ(4u, CellSize(empty.get()));
  EXPECT_EQ(nullptr, CellData(empty.get()));  // no data, no data pointer

  PCell cell = IntegerToCell(3);
  FreeCellAndNil(cell);
  EXPECT_EQ(nullptr, cell);
  FreeCellAndNil(cell);  // nil does nothing
}

TEST(Cell, SizeLimit) {
  // The limit counts the header: 8388604 + 4 is exactly 0x800000, and one more data byte is
  // refused.
  TCellHolder largest(MakeCell(0, nullptr, 8388604));
  EXPECT_EQ(0x800000u, CellSize(largest.get()));
  EXPECT_THROW_MSG(MakeCell(0, nullptr, 8388605), EKRException, "Размер ячейки >8Mb");
  // Refused before anything is allocated, however large the request.
  EXPECT_THROW_MSG(MakeCell(0, nullptr, std::size_t{1} << 62), EKRException, "Размер ячейки >8Mb");
  EXPECT_THROW_MSG(SetCellSize(largest.get(), 0x800001), EKRException, "Размер ячейки >8Mb");
  EXPECT_EQ(0x800000u, CellSize(largest.get()));  // unchanged after the failure
  std::uint8_t place[4];
  EXPECT_THROW_MSG(SetCellHeader(place, 0, 0x800001), EKRException, "Размер ячейки >8Mb");
  PCell small = MakeCell(0, nullptr, 1);
  EXPECT_THROW_MSG(ResizeCell(small, 8388605), EKRException, "Размер ячейки >8Mb");
  // A refused resize leaves the old cell with the caller, who still has to free it.
  FreeCellAndNil(small);
}

// Numbers are stored low byte first, and the size in the header includes padding-free data plus 4.
// A FLOAT has 11 data bytes, one for the first argument and ten for the 80-bit value, hence 15. A
// ROUTE has two 16-bit counts, its steps and a closing zero step: 4 + 4 + 3 * 4 = 20 for the path
// 1.2.
TEST(Cell, ByteLayoutOfEveryKind) {
  TRoute route = RouteFromArray({1, 2});
  RouteReserve(route, 40);  // spare room in the block does not reach the cell
  TGUID guid;
  guid.D1 = 0x04030201;
  guid.D2 = 0x0605;
  guid.D3 = 0x0807;
  // With D1 to D3 stored low byte first, the GUID's sixteen bytes run from 1 to 16, so a swapped
  // field would show at once.
  for (int i = 0; i < 8; ++i) guid.D4[i] = static_cast<std::uint8_t>(9 + i);
  const std::uint8_t raw[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  struct Case {
    const char* name;
    PCell cell;
    Bytes bytes;
  } cases[] = {
      {"INT 1", IntegerToCell(1), {8, 0, 0, 6, 1, 0, 0, 0}},
      {"INT -2", IntegerToCell(-2), {8, 0, 0, 6, 0xFE, 0xFF, 0xFF, 0xFF}},
      {"handle", PointerToCell(0x12345678), {8, 0, 0, 6, 0x78, 0x56, 0x34, 0x12}},
      {"BOOL -1", BooleanToCell(-1), {8, 0, 0, 5, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"FLOAT 1.0", FloatToCell(0xFF, 1.0L), {15, 0, 0, 7, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}},
      {"FLOAT -2.5", FloatToCell(0xFF, -2.5L), {15, 0, 0, 7, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0xA0, 0x00, 0xC0}},
      {"STR ab", StringToCell("ab"), {7, 0, 0, 8, 'a', 'b', 0}},
      {"STR empty", StringToCell(""), {5, 0, 0, 8, 0}},
      {"STR 1251", StringToCell("Я"), {6, 0, 0, 8, 0xDF, 0}},
      {"FLAGS", BytesToCell("\x01\x02\x03\x04", 4), {8, 0, 0, 9, 1, 2, 3, 4}},
      {"ROUTE 1.2", RouteToCell(route), {20, 0, 0, 10, 2, 0, 2, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}},
      {"GUID", GuidToCell(guid), {20, 0, 0, 18, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
      {"rect", RectToCell({1, -1, 256, 0}), {20, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 1, 0, 0, 0, 0, 0, 0}},
      {"pair", PairToCell(3, 4), {12, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}},
      {"point", PointToCell({5, 6}), {12, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0}},
      {"16 bytes", Bytes16ToCell(raw), {20, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
  };
  for (auto& c : cases) {
    // The table's cells were made when it was initialised; the holder frees this one when the
    // round ends.
    TCellHolder holder(c.cell);
    EXPECT_EQ(c.bytes, BytesOf(c.cell)) << c.name;
  }
  // No route gives no cell, not a cell with an empty route.
  EXPECT_EQ(nullptr, RouteToCell(nullptr));
  FreeRoute(route);
}

TEST(Cell, TypedReadsGiveBackWhatWasWritten) {
  // The ends of the range are used here: the lowest signed integer, and below a handle with its
  // top bit set, which must come back unsigned.
  TCellHolder i(IntegerToCell(std::numeric_limits<std::int32_t>::min()));
  EXPECT_EQ(std::numeric_limits<std::int32_t>::min(), CellToInteger(i.get()));
  TCellHolder h(PointerToCell(0xFFFFFFFEu));
  EXPECT_EQ(0xFFFFFFFEu, CellToPointer(h.get()));
  TCellHolder b1(BooleanToCell(1)), b0(BooleanToCell(0));
  EXPECT_TRUE(CellToBoolean(b1.get(), false));  // any non-zero value is true
  EXPECT_FALSE(CellToBoolean(b0.get(), true));
  TCellHolder f(FloatToCell(0, 0.1L));
  EXPECT_EQ(0.1L, CellToFloat(f.get(), 5));  // all 64 mantissa bits kept
  // The explicit length keeps the zero inside the string. Reading must go by the cell's size, as
  // stopping at the first zero would give just "a".
  TCellHolder s(StringToCell(std::string("a\0b", 3)));
  EXPECT_EQ(std::string("a\0b", 3), CellToString(s.get()));
  TCellHolder flags(BytesToCell("\x78\x56\x34\x12", 4));
  EXPECT_EQ(0x12345678u, CellToFlags(flags.get()));
  TCellHolder raw(BytesToCell("xyz", 3));
  char out[3];
  CellToBytes(raw.get(), out, 3);
  EXPECT_EQ(0, std::memcmp(out, "xyz", 3));

  TCellHolder rect(RectToCell({-1, 2, -3, 4}));
  const TRect r = CellToRect(rect.get());
  EXPECT_EQ((std::vector<int>{-1, 2, -3, 4}), (std::vector<int>{r.Left, r.Top, r.Right, r.Bottom}));
  TCellHolder pair(PairToCell(7, -8));
  std::int32_t first = 0, second = 0;
  CellToPair(pair.get(), first, second);
  EXPECT_EQ(7, first);
  EXPECT_EQ(-8, second);
  // A pair and a point have the same layout, two 32-bit numbers under kind 0, so one can be read
  // as the other.
  const TPoint p = CellToPoint(pair.get());
  EXPECT_EQ(7, p.X);
  std::uint8_t sixteen[16];
  CellToBytes16(rect.get(), sixteen);
  // Left is -1, so its first byte is 0xFF; byte 4 below is the low byte of Top, which is 2.
  EXPECT_EQ(0xFF, sixteen[0]);
  ReadCell16Bytes(rect.get(), sixteen);
  EXPECT_EQ(2, sixteen[4]);

  TGUID g;
  g.D1 = 0xDEADBEEF;
  g.D3 = 7;
  g.D4[7] = 9;
  TCellHolder gc(GuidToCell(g));
  const TGUID back = CellToGuid(gc.get());
  // The whole structure is compared, so the fields not set above have to survive as well.
  EXPECT_EQ(0, std::memcmp(&g, &back, sizeof g));

  // The middle step is the largest 32-bit value, which a signed reading would turn into -1.
  TRoute route = RouteFromArray({5, 4294967295u, 7});
  TCellHolder rc(RouteToCell(route));
  // The view borrows the cell's memory, past the two counts at the start of the data. It must not
  // be freed and ends with the cell, so FreeRoute is called for the original alone.
  TConstRoute view = CellToRoute(rc.get());
  EXPECT_TRUE(SameRoute(route, view));
  EXPECT_EQ(CellData(rc.get()) + 4, reinterpret_cast<const std::uint8_t*>(view));  // points into the cell
  FreeRoute(route);
}

// For nil, booleans and floats return the default passed in; the other reads return zero, an empty
// string or a nil route.
TEST(Cell, NilReadsGiveDefaults) {
  EXPECT_EQ(0, CellToInteger(nullptr));
  EXPECT_EQ(0u, CellToPointer(nullptr));
  EXPECT_TRUE(CellToBoolean(nullptr, true));
  EXPECT_EQ(2.5L, CellToFloat(nullptr, 2.5L));
  EXPECT_EQ("", CellToString(nullptr));
  EXPECT_EQ(0u, CellToFlags(nullptr));
  EXPECT_EQ(nullptr, CellToRoute(nullptr));
  const TGUID g = CellToGuid(nullptr);
  EXPECT_EQ(0u, g.D1);
}

// Where a read tests the kind, a cell of the right kind but the wrong length gets past that test
// and fails on size. A 15-byte GUID shows the second failure, an INT read as a GUID the first.
TEST(Cell, ReadsOfTheWrongKindOrSizeRaise) {
  TCellHolder str(StringToCell("5"));
  TCellHolder integer(IntegerToCell(5));
  TCellHolder shortInt(MakeCell(kCellInt, nullptr, 2));
  TCellHolder flags5(BytesToCell("12345", 5));
  TCellHolder guid15(MakeCell(kCellGuid, nullptr, 15));
  TCellHolder pair(PairToCell(1, 2));
  // Eight data bytes hold the two counts and a single step, so a length of 5 would lead the reader
  // past the end of the cell.
  TCellHolder badRoute(MakeCell(kCellRoute, "\x00\x00\x05\x00\x01\x00\x00\x00", 8));  // length 5 in 8 bytes
  char buf[16];
  std::int32_t a, b;
  EXPECT_THROW_MSG(CellToInteger(str.get()), EKRException, "Ячейка не является целым числом");
  EXPECT_THROW_MSG(CellToPointer(str.get()), EKRException, "Ячейка не является целым числом");
  EXPECT_THROW_MSG(CellToBoolean(integer.get(), false), EKRException, "Ячейка не является булевым значением");
  EXPECT_THROW_MSG(CellToString(integer.get()), EKRException, "Ячейка не является строкой");
  EXPECT_THROW_MSG(CellToFlags(integer.get()), EKRException, "Ячейка не является набором флагов");
  EXPECT_THROW_MSG(CellToFlags(flags5.get()), EKRException, "Ячейка не является набором флагов");
  EXPECT_THROW_MSG(CellToRoute(integer.get()), EKRException, "Ячейка не является путем");
  EXPECT_THROW_MSG(CellToRoute(badRoute.get()), EKRException, "Ячейка не является путем");
  EXPECT_THROW_MSG(CellToGuid(integer.get()), EKRException, "Не GUID");
  EXPECT_THROW_MSG(CellToGuid(guid15.get()), EKRException, "Несовпадение размера данных");
  // The size must match exactly: asking for 4 bytes of a 5-byte cell is an error, although 4 are
  // there.
  EXPECT_THROW_MSG(CellToBytes(flags5.get(), buf, 4), EKRException, "Несовпадение размера данных");
  // Cells too short for what is read are refused instead of being read past their end.
  EXPECT_THROW_MSG(CellToInteger(shortInt.get()), EKRException, "Несовпадение размера данных");
  EXPECT_THROW_MSG(CellToFloat(integer.get(), 0), EKRException, "Несовпадение размера данных");
  // A pair has 8 data bytes, half of what a rectangle or a 16-byte read takes.
  EXPECT_THROW_MSG(CellToRect(pair.get()), EKRException, "Несовпадение размера данных");
  EXPECT_THROW_MSG(CellToBytes16(pair.get(), buf), EKRException, "Несовпадение размера данных");
  EXPECT_THROW_MSG(CellToPair(shortInt.get(), a, b), EKRException, "Несовпадение размера данных");
  // CellToFloat does not test the kind.
  TCellHolder floatAsFlags(FloatToCell(0xFF, 3.0L));
  SetCellKind(floatAsFlags.get(), kCellFlags);
  EXPECT_EQ(3.0L, CellToFloat(floatAsFlags.get(), 0));
}

TEST(Cell, SameCellComparesWholeBlocks) {
  TCellHolder a(IntegerToCell(5)), b(IntegerToCell(5)), c(IntegerToCell(6));
  // Same size and same data as the INT 5, so the kind byte in the header is the one difference.
  TCellHolder flags(BytesToCell("\x05\0\0\0", 4));
  EXPECT_TRUE(SameCell(nullptr, nullptr));
  EXPECT_TRUE(SameCell(a.get(), a.get()));
  EXPECT_TRUE(SameCell(a.get(), b.get()));
  EXPECT_FALSE(SameCell(a.get(), c.get()));
  EXPECT_FALSE(SameCell(a.get(), nullptr));
  EXPECT_FALSE(SameCell(a.get(), flags.get()));  // equal data, other kind
  TCellHolder copy(CopyCell(a.get()));
  // The copy is a block of its own; equality goes by contents, not by address.
  EXPECT_NE(a.get(), copy.get());
  EXPECT_TRUE(SameCell(a.get(), copy.get()));
}

// Nil takes the zero value of the other cell's kind for INT, BOOL and FLOAT, so nil equals B(0)
// and is above I(-5), while against STR it comes first. Booleans compare as truth values: 5 and -1
// are equal. A NaN on either side gives 1, so swapping the arguments does not turn the sign, and
// such cells have no usable sort order.
TEST(Cell, CompareCells) {
  auto I = [](std::int32_t v) { return IntegerToCell(v); };
  auto S = [](const char* v) { return StringToCell(v); };
  auto B = [](std::int32_t v) { return BooleanToCell(v); };
  auto F = [](long double v) { return FloatToCell(0xFF, v); };
  struct Case {
    PCell a, b;
    int sign;
  } cases[] = {
      {nullptr, nullptr, 0},
      {nullptr, I(5), -1},  // nil reads as INT 0
      {I(5), nullptr, 1},
      {nullptr, I(-5), 1},
      {nullptr, I(0), 0},
      {nullptr, S("a"), -1},  // no default STR: nil first
      {S("a"), nullptr, 1},
      {nullptr, B(-1), -1},
      {B(0), nullptr, 0},
      {nullptr, F(-1), 1},
      {nullptr, F(0), 0},
      {S("ab"), S("abc"), -1},
      {S("abc"), S("ab"), 1},
      {S("b"), S("a"), 1},
      {S("B"), S("a"), -1},  // byte-wise, case-sensitive
      {S("ab"), S("ab"), 0},
      {I(std::numeric_limits<std::int32_t>::min()), I(1), -1},
      {I(7), I(7), 0},
      {B(5), B(-1), 0},
      {B(0), B(2), -1},
      {B(3), B(0), 1},
      {F(1.5), F(2), -1},
      {F(2), F(2), 0},
      {F(NAN), F(1), 1},  // unordered gives 1
      {F(1), F(NAN), 1},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    TCellHolder a(cases[i].a), b(cases[i].b);
    const int r = CompareCells(a.get(), b.get());
    // Just the sign is compared, so a case does not depend on how large the result is.
    EXPECT_EQ(cases[i].sign, (r > 0) - (r < 0)) << "case " << i;
  }
  TCellHolder s(S("a")), i(I(1));
  // Two cells of different kinds cannot be ordered and raise; nil is the exception covered above.
  EXPECT_THROW_MSG(CompareCells(s.get(), i.get()), EKRException, "Типы ячеек не совпадают");
  // Raw kinds: the first differing byte decides by its difference.
  TCellHolder x(BytesToCell("\x10", 1)), y(BytesToCell("\x03", 1));
  // 0x10 - 0x03 is 16 - 3 = 13, so here the value itself is checked and not its sign.
  EXPECT_EQ(13, CompareCells(x.get(), y.get()));
}

// A kind without a name or a description still gives text, a fixed phrase, and does not raise.
// FLAGS are read as one number, low byte first, and written as eight hex digits with the leading
// zero; a float is written with a decimal comma.
TEST(Cell, NamesAndText) {
  TRoute route = RouteFromArray({1, 2, 3});
  const std::uint8_t sixteen[16] = {};
  struct Case {
    PCell cell;
    const char* name;
    const char* text;
  } cases[] = {
      {BooleanToCell(0), "BOOL", "BOOL = False"},
      {BooleanToCell(7), "BOOL", "BOOL = True"},
      {IntegerToCell(-42), "INT", "INT = -42"},
      {FloatToCell(0xFF, 1.5L), "FLOAT", "FLOAT = 1,5"},
      {StringToCell("Текст"), "STR", "STR = Текст"},
      {BytesToCell("\xef\xbe\xad\x0b", 4), "FLAGS", "FLAGS = 0BADBEEF"},
      {RouteToCell(route), "ROUTE", "ROUTE = 1.2.3"},
      {Bytes16ToCell(sixteen), "none", "none = [описание ячейки не получено]"},
      {MakeCell(kCellNode, nullptr, 0), "NODE", "NODE = [описание ячейки не получено]"},
      {MakeCell(kCellGuid, nullptr, 16), "Неизвестный тип", "Неизвестный тип = [описание ячейки не получено]"},
      {MakeCell(kCellZip, nullptr, 0), "Неизвестный тип", "Неизвестный тип = [описание ячейки не получено]"},
  };
  for (auto& c : cases) {
    TCellHolder holder(c.cell);
    EXPECT_TEXT_EQ(c.name, CellKindName(c.cell));
    EXPECT_TEXT_EQ(c.text, CellToText(c.cell));
  }
  EXPECT_EQ("none", CellKindName(nullptr));
  EXPECT_EQ("nil", CellToText(nullptr));
  // The cell made from the route was freed in the loop; the route itself is separate and is freed
  // here.
  FreeRoute(route);
}

TEST(Cell, HexText) {
  TCellHolder one(IntegerToCell(1));
  // The digits cover the header too: size 8 and kind 6 come before the value 1.
  EXPECT_EQ("0800000601000000", CellToHex(one.get()));
  // The lone byte 0xAB is not valid UTF-8, yet it is stored as it is: 4 + 1 + 1 with the closing
  // zero gives size 6.
  TCellHolder s(StringToCell("\xAB"));
  EXPECT_EQ("06000008ab00", CellToHexText(s.get()));
  EXPECT_EQ("", CellToHex(nullptr));

  EXPECT_EQ(0, HexDigitValue('0'));
  EXPECT_EQ(9, HexDigitValue('9'));
  EXPECT_EQ(10, HexDigitValue('a'));
  EXPECT_EQ(15, HexDigitValue('f'));
  EXPECT_EQ(Bytes{10}, HexToBytes("0a1"));  // an odd last digit is ignored
  EXPECT_TRUE(HexToBytes("").empty());
  EXPECT_EQ((Bytes{0xFF, 0x00, 0x7E}), HexToBytes("ff007e"));

  // The digits of a cell give back the cell.
  const Bytes bytes = HexToBytes(CellToHex(s.get()));
  // This works because the hex includes the header, from which the reader takes size and kind.
  TCellHolder back(ReadCellFromBytes(bytes.data(), bytes.size()));
  EXPECT_TRUE(SameCell(s.get(), back.get()));
}

TEST(Cell, StreamRoundTrip) {
  plat::TMemoryStream stream;
  TCellHolder a(StringToCell("первая")), b(IntegerToCell(9)), empty(MakeCell(3, nullptr, 0));
  WriteCellToStream(a.get(), stream);
  WriteCellToStream(b.get(), stream);
  WriteCellToStream(empty.get(), stream);
  // Cells follow one another with nothing between them. The INT takes 8 bytes and the cell without
  // data 4, its bare header.
  EXPECT_EQ(CellSize(a.get()) + 8 + 4, stream.Size());
  stream.SetPosition(0);
  // The declarators are initialised from left to right, so the cells are read in the order they
  // were written.
  TCellHolder ra(ReadCellFromStream(stream)), rb(ReadCellFromStream(stream)), re(ReadCellFromStream(stream));
  EXPECT_TRUE(SameCell(a.get(), ra.get()));
  EXPECT_TRUE(SameCell(b.get(), rb.get()));
  EXPECT_TRUE(SameCell(empty.get(), re.get()));
  // The stream is used up, so even the header cannot be read; that is the stream's own error and
  // not a cell error.
  EXPECT_THROW(ReadCellFromStream(stream), plat::EReadError);

  // Large cells arrive in pieces; the largest one too.
  for (std::size_t dataSize : {std::size_t{65532}, std::size_t{65533}, std::size_t{200000}, std::size_t{8388604}}) {
    // With the header, 65532 data bytes make exactly 65536 and 65533 one more, so both sides of
    // that boundary are tried; 8388604 is the largest data size allowed.
    Bytes data(dataSize);
    // Neighbouring bytes differ, so data shifted by one place would not compare equal.
    for (std::size_t i = 0; i < dataSize; ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    TCellHolder big(MakeCell(9, data.data(), data.size()));
    plat::TMemoryStream s;
    WriteCellToStream(big.get(), s);
    s.SetPosition(0);
    TCellHolder back(ReadCellFromStream(s));
    EXPECT_TRUE(SameCell(big.get(), back.get())) << dataSize;
  }
}

// The size is judged from the header before the data is read. 3 is less than the header itself and
// {1, 0, 0x80} is 0x800001, one over the limit, so both are cell errors. Exactly 0x800000 is a
// legal size, and that case fails later, when the stream runs out of data.
TEST(Cell, DamagedStreamsAreRefused) {
  struct Case {
    const char* name;
    Bytes bytes;
    const char* message;  // nil: the stream's read error
  } cases[] = {
      {"size 0", {0, 0, 0, 6}, "Неверный размер ячейки"},
      {"size 3", {3, 0, 0, 6, 1, 2, 3}, "Неверный размер ячейки"},
      {"size above 8 MB", {1, 0, 0x80, 6}, "Размер ячейки >8Mb"},
      {"size 16 MB", {0xFF, 0xFF, 0xFF, 6}, "Размер ячейки >8Mb"},
      {"short header", {8, 0}, nullptr},
      {"truncated data", {8, 0, 0, 6, 1, 0}, nullptr},
      {"8 MB promised, 4 bytes given", {0, 0, 0x80, 9, 1, 2, 3, 4}, nullptr},
  };
  for (const auto& c : cases) {
    plat::TMemoryStream stream;
    stream.WriteBuffer(c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
    // Writing leaves the position at the end, so without this step the read would find nothing.
    stream.SetPosition(0);
    SCOPED_TRACE(c.name);
    if (c.message) {
      EXPECT_THROW_MSG(ReadCellFromStream(stream), EKRException, c.message);
    } else {
      EXPECT_THROW(ReadCellFromStream(stream), plat::EReadError) << c.name;
    }
  }
}

TEST(Cell, ReadCellFromBytesChecksTheWholeBlock) {
  const std::uint8_t ok[] = {5, 0, 0, 8, 0};
  TCellHolder cell(ReadCellFromBytes(ok, sizeof ok));
  EXPECT_EQ("", CellToString(cell.get()));
  // The header is whole but promises 5 bytes, and 4 were given.
  EXPECT_THROW_MSG(ReadCellFromBytes(ok, 4), EKRException, "Несовпадение размера данных");
  // Three bytes are not even a header, which is reported as a bad size and not as a mismatch.
  EXPECT_THROW_MSG(ReadCellFromBytes(ok, 3), EKRException, "Неверный размер ячейки");
  const std::uint8_t huge[] = {0xFF, 0xFF, 0xFF, 0};
  // The limit is tested before the promised size is compared with the 4 bytes given, hence this
  // message.
  EXPECT_THROW_MSG(ReadCellFromBytes(huge, 4), EKRException, "Размер ячейки >8Mb");
}

// Path gives the names passed to the cell functions, SystemPath those for the standard library,
// both for the same file in the temporary folder.
class CellFileTest : public test::TempFolderTest {};

TEST_F(CellFileTest, SaveAndLoad) {
  TCellHolder cell(StringToCell("содержимое"));
  SaveCellToFile(cell.get(), Path("cell.bin"));
  SaveCellToFile(cell.get(), Path("cell.bin"));  // the file is emptied, not appended to
  // The file is the cell's block and nothing else, so a second save that appended would double its
  // length.
  EXPECT_EQ(CellSize(cell.get()), std::filesystem::file_size(SystemPath("cell.bin")));
  TCellHolder back(LoadCellFromFile(Path("cell.bin")));
  EXPECT_TRUE(SameCell(cell.get(), back.get()));
  EXPECT_THROW(LoadCellFromFile(Path("missing.bin")), plat::EInOutError);

  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // it is loaded. They promise size 2, less than a header.
  std::ofstream(SystemPath("bad.bin"), std::ios::binary).write("\x02\x00\x00\x06", 4);
  EXPECT_THROW_MSG(LoadCellFromFile(Path("bad.bin")), EKRException, "Неверный размер ячейки");
}

}  // namespace
}  // namespace kr
