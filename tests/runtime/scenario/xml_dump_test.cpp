#include "runtime/scenario/xml_dump.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/obj_maker.h"
#include "platform/xml.h"
#include "foundation/cell_test_support.h"
#include "support/text_print.h"

namespace kr {
namespace {

using TTree = test::TOwnedTree;

// Same shape and same cells: NODEs of equal width, trees held in fields compared the same way.
void ExpectSameFields(const TCellTreeReader& a, PConstCell nodeA, const TCellTreeReader& b,
                      PConstCell nodeB, const std::string& where) {
  ASSERT_EQ(CellKind(nodeA), CellKind(nodeB)) << where;
  ASSERT_EQ(CellSize(nodeA), CellSize(nodeB)) << where << ": node width";
  const std::uint32_t slots = (CellSize(nodeA) - 4) / 4;
  for (std::uint32_t i = 1; i <= slots; ++i) {
    const std::string at = where + "." + std::to_string(i);
    PConstCell x = a.Child(nodeA, i);
    PConstCell y = b.Child(nodeB, i);
    ASSERT_EQ(x == nullptr, y == nullptr) << at;
    if (!x) continue;
    ASSERT_EQ(CellKind(x), CellKind(y)) << at;
    if (CellKind(x) == kCellNode) {
      ExpectSameFields(a, x, b, y, at);
    } else if (CellKind(x) == kCellTree) {
      const TCellTreeReader ia(x), ib(y);
      ExpectSameFields(ia, ia.Root(), ib, ib.Root(), at);
    } else if (CellKind(x) == kCellFloat) {
      // A value that is exactly a double reads back as that double.
      EXPECT_EQ(static_cast<double>(CellToFloat(x, 0)), static_cast<double>(CellToFloat(y, 0)))
          << at;
    } else {
      EXPECT_TRUE(SameCell(x, y)) << at << ": " << CellToHex(x) << " / " << CellToHex(y);
    }
  }
}

// Every kind of field a record holds: values, an empty field between filled ones, a nested
// record, an empty record, a whole tree in a field and a trailing empty field.
PCellTree SampleRecord() {
  TObjMaker inner(TObjMaker::CreateNew);
  inner.WriteString(1, "внутри");
  inner.WriteInteger(3, 7);

  TObjMaker m(TObjMaker::CreateNew);
  m.WriteBoolean(1, true);
  // 2 stays empty
  m.WriteInteger(3, -2147483647 - 1);
  m.WriteFloat(4, 1.0 / 3);
  m.WriteString(5, "таб\tи \"кавычка\", \\ и\r\nперевод");
  TGUID guid{0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};
  m.WriteCell(6, GuidToCell(guid));
  m.EnterChild(7);
  m.WriteString(1, "вложено");
  m.WriteBoolean(2, false);
  m.LeaveChild();
  m.WriteCell(8, inner.DetachTree(true));
  m.WriteCell(9, RectToCell({1, -2, 3, 4}));
  m.WriteCell(10, FloatToCell(0xFF, -std::numeric_limits<long double>::infinity()));
  m.WriteCell(13, FloatToCell(0xFF, 1.0L / 3));  // no double: all 64 bits of the mantissa
  m.WriteString(11, "");
  PCellTree tree = m.DetachTree(false);
  ResizeNodeAtPath(tree, test::P{7}, 4);
  NewNodeAtPath(tree, test::P{7, 4}, 0);     // a record with no fields, after an empty field
  ResizeNodeAtPath(tree, test::P{}, 14);     // field 14 empty at the end
  PCellTree packed = PackCellTree(tree);
  FreeCellTree(tree);
  return packed;
}

TEST(ObjectXmlTest, EveryKindOfFieldSurvivesTheRoundTrip) {
  TTree record(SampleRecord());
  const std::string xml = CellTreeToXML(record.Tree);
  SCOPED_TRACE(xml);
  EXPECT_TRUE(IsObjectXML(xml));
  TTree back(XMLToCellTree(xml));
  const TCellTreeReader a(record.Tree), b(back.Tree);
  ExpectSameFields(a, a.Root(), b, b.Root(), "root");
  // Field 3 keeps its place after the empty field 2.
  EXPECT_EQ(-2147483647 - 1, CellToInteger(CellTreeRootChild(back.Tree, 3)));
  EXPECT_EQ(nullptr, CellTreeRootChild(back.Tree, 2));
  EXPECT_EQ(14, CellTreeChildCount(back.Tree, test::P{}));
  // An extended value that is no double keeps every bit.
  EXPECT_TRUE(SameCell(CellTreeRootChild(record.Tree, 13), CellTreeRootChild(back.Tree, 13)));
  EXPECT_TEXT_EQ(xml, CellTreeToXML(back.Tree));
}

// Texts of single values as the dump writes them, and the value each reads back as.
TEST(ObjectXmlTest, ValuesAreWrittenInTheirTextForms) {
  struct TCase {
    const char* name;
    PCell cell;
    std::string expected;  // the element as written
  } cases[] = {
      {"true", BooleanToCell(-1), "<Value Type=\"5\">-1</Value>"},
      {"false", BooleanToCell(0), "<Value Type=\"5\">0</Value>"},
      {"integer", IntegerToCell(-15), "<Value Type=\"6\">-15</Value>"},
      {"float with the decimal comma", FloatToCell(0xFF, 2.5L), "<Value Type=\"7\">2,5</Value>"},
      {"double that needs 17 digits", FloatToCell(0xFF, 0.1 + 0.2),
       "<Value Type=\"7\">0,30000000000000004</Value>"},
      {"tab, quote and backslash", StringToCell("a\tb\"c\\d"),
       "<Value Type=\"8\">a\\09b\\22c\\5cd</Value>"},
      {"line break and Russian text", StringToCell("Строка\r\nдве"),
       "<Value Type=\"8\">Строка\\0d\\0aдве</Value>"},
      {"markup characters stay XML's business", StringToCell("<a&b>"),
       "<Value Type=\"8\">&lt;a&amp;b&gt;</Value>"},
      {"other kinds as hexadecimal bytes", PairToCell(1, -1),
       "<Value Type=\"0\">0c00000001000000ffffffff</Value>"},
  };
  for (TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TObjMaker m(TObjMaker::CreateNew);
    PCell copy = CopyCell(c.cell);
    m.WriteCell(1, c.cell);
    TTree tree(m.DetachTree(true));
    const std::string xml = CellTreeToXML(tree.Tree);
    EXPECT_NE(std::string::npos, xml.find(c.expected)) << xml;
    EXPECT_EQ(0u, xml.find("<?xml version=\"1.0\"?>\n<KRObject Version=\"1,0\">")) << xml;
    TTree back(XMLToCellTree(xml));
    PConstCell read = CellTreeRootChild(back.Tree, 1);
    if (CellKind(copy) == kCellFloat) {
      EXPECT_EQ(static_cast<double>(CellToFloat(copy, 0)), static_cast<double>(CellToFloat(read, 0)));
    } else {
      EXPECT_TRUE(SameCell(copy, read)) << xml;
    }
    FreeCellAndNil(copy);
  }
}

// What the reader accepts besides what the writer writes, and what it refuses.
TEST(ObjectXmlTest, ReaderTakesEitherSeparatorAndRefusesWhatIsNotADump) {
  const std::string head = "<?xml version=\"1.0\"?>";
  struct TCase {
    std::string xml;
    std::string error;  // empty: read
  } cases[] = {
      {head + "<KRObject Version=\"1.0\"><Value Type=\"7\">2.5</Value></KRObject>", ""},
      {head + "<KRObject Version=\"0,9\"><Value Type=\"5\">True</Value></KRObject>", ""},
      {head + "<KRObject Version=\"1,0\"><!-- note --><Value Type=\"6\">$10</Value></KRObject>", ""},
      {head + "<Object Version=\"1,0\"/>", "XML не описывает KRObject"},
      {head + "<KRObject Version=\"2.0\"/>", "Неверная версия"},
      {head + "<KRObject Version=\"1,1\"/>", "Неверная версия"},
      {head + "<KRObject/>", "Неверная версия"},
      {head + "<KRObject Version=\"один\"/>", "Неверная версия"},
      {head + "<KRObject Version=\"1,0\"><Item/></KRObject>", "Неизвестный тэг"},
      {head + "<KRObject Version=\"1,0\"><Node><Value/></Node></KRObject>",
       "Неверное значение: тип \"\""},
      {head + "<KRObject Version=\"1,0\"><Value Type=\"6\">12a</Value></KRObject>",
       "Неверное значение: \"12a\" не целое число"},
      {head + "<KRObject Version=\"1,0\"><Value Type=\"7\">1,2,3</Value></KRObject>",
       "Неверное значение: \"1,2,3\" не число"},
      {head + "<KRObject Version=\"1,0\"><Value Type=\"5\">да</Value></KRObject>",
       "Неверное значение: \"да\" не логическое значение"},
      {head + "<KRObject Version=\"1,0\"><Value Type=\"9\">0800000</Value></KRObject>",
       "Неверное значение: нечётное число шестнадцатеричных цифр"},
      {head + "<KRObject Version=\"1,0\"><Value Type=\"9\">0800zz09</Value></KRObject>",
       "Неверное значение: не шестнадцатеричная цифра"},
      // The cell's own header must hold exactly the bytes given.
      {head + "<KRObject Version=\"1,0\"><Value Type=\"9\">0900000901020304</Value></KRObject>",
       "Несовпадение размера данных"},
      // A NODE's references would point anywhere in the tree it joined.
      {head + "<KRObject Version=\"1,0\"><Value Type=\"254\">080000fe0c000000</Value></KRObject>",
       "Неверное значение: ячейка типа 254 в значении типа 254"},
      {head + "<KRObject Version=\"1,0\"><Value Type=\"8\">0800000901020304</Value></KRObject>", ""},
      {head + "<KRObject Version=\"1,0\"><Value Type=\"6\">0800000901020304</Value></KRObject>",
       "Неверное значение: \"0800000901020304\" не целое число"},
      {head + "<KRObject Version=\"1,0\"><Value Type=\"18\">0800000901020304</Value></KRObject>",
       "Неверное значение: ячейка типа 9 в значении типа 18"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.xml);
    if (c.error.empty()) {
      TTree tree(XMLToCellTree(c.xml));
      EXPECT_EQ(1, CellTreeChildCount(tree.Tree, test::P{}));
      EXPECT_NE(nullptr, CellTreeRootChild(tree.Tree, 1));
    } else {
      EXPECT_THROW_MSG(XMLToCellTree(c.xml), EKRException, c.error);
    }
  }
  // The reader's separator and Boolean texts read as the writer's.
  TTree tree(XMLToCellTree(head + "<KRObject Version=\"1.0\"><Value Type=\"7\">2.5</Value>"
                                  "<Value Type=\"5\">True</Value><Value Type=\"8\">a\\zz\\</Value>"
                                  "</KRObject>"));
  EXPECT_EQ(2.5L, CellToFloat(CellTreeRootChild(tree.Tree, 1), 0));
  PConstCell flag = CellTreeRootChild(tree.Tree, 2);
  ASSERT_EQ(kCellBool, CellKind(flag));
  EXPECT_EQ(-1, static_cast<std::int32_t>(LoadLE32(CellData(flag))));  // true is stored as -1
  // A backslash without two hexadecimal digits stays as it is.
  EXPECT_TEXT_EQ("a\\zz\\", CellToString(CellTreeRootChild(tree.Tree, 3)));
  EXPECT_THROW(XMLToCellTree("<KRObject Version=\"1,0\">"), plat::EXmlError);
}

// Nesting deeper than the dump handles is refused both ways instead of running out of stack.
TEST(ObjectXmlTest, DeepNestingIsRefusedBothWays) {
  std::string xml = "<KRObject Version=\"1,0\">";
  for (int i = 0; i <= kMaxObjectXmlDepth; ++i) xml += "<Node>";
  for (int i = 0; i <= kMaxObjectXmlDepth; ++i) xml += "</Node>";
  xml += "</KRObject>";
  EXPECT_THROW_MSG(XMLToCellTree(xml), EKRException, "XML: слишком глубокая вложенность");

  TObjMaker m(TObjMaker::CreateNew);
  for (int i = 0; i <= kMaxObjectXmlDepth; ++i) m.EnterChild(1);
  m.WriteInteger(1, 1);
  TTree deep(m.DetachTree(true));
  EXPECT_THROW_MSG(CellTreeToXML(deep.Tree), EKRException, "XML: слишком глубокая вложенность");
}

// A tree held in a field is bytes from wherever the record came from: it is checked before it
// is walked.
TEST(ObjectXmlTest, DamagedTreeInAFieldIsRefused) {
  TObjMaker inner(TObjMaker::CreateNew);
  inner.WriteInteger(1, 5);
  PCellTree held = inner.DetachTree(true);
  // The root reference points into the user-data header.
  StoreLE32(reinterpret_cast<std::uint8_t*>(held) + 4, 9);
  TObjMaker m(TObjMaker::CreateNew);
  m.WriteCell(1, held);
  TTree tree(m.DetachTree(true));
  try {
    CellTreeToXML(tree.Tree);
    ADD_FAILURE() << "a damaged tree was written";
  } catch (const EKRException& e) {
    EXPECT_EQ(0u, e.Message.find("Повреждено дерево ячеек: ")) << e.Message;
  }
}

}  // namespace
}  // namespace kr
