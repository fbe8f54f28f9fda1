// The table drivers: the registry's lookups, the text table as written and as read back (every
// kind of line break, short and long lines, empty fields), the structured table's records, the
// row index two readers share, and the errors of each step.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "exchange_fixture.h"
#include "foundation/base/byte_coding.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/obj_maker.h"
#include "platform/exception.h"

namespace kr::test {
namespace {

using Table = std::vector<std::vector<std::string>>;

class TableDriverTest : public ExchangeTest {};

// --- Registry ----------------------------------------------------------------------------------

TEST_F(TableDriverTest, RegistryHoldsBothFormatsOnceInOrder) {
  // The module's step ran when the engine was composed; running it again adds nothing.
  RegisterTableDriverClasses();
  // The count stays at two after the repeated registration, and the positions checked below are
  // the order of registration.
  ASSERT_EQ(TableDrivers().size(), 2u);
  EXPECT_EQ(TableDrivers()[0], TableDriverClassOf<TBaseTableDriver>());
  EXPECT_EQ(TableDrivers()[1], TableDriverClassOf<TTextTableDriver>());
  EXPECT_TEXT_EQ(".tbl", TableDriverDefaultExt(TableDrivers()[0]));
  EXPECT_TEXT_EQ(".txt", TableDriverDefaultExt(TableDrivers()[1]));
  EXPECT_TEXT_EQ("Данные в текстовом виде, разделенные пробелами или другими символами",
                 TableDrivers()[1]->FormatDescription());
}

TEST_F(TableDriverTest, LookupsByFormatAndByFile) {
  const PTableDriverClass base = TableDriverClassOf<TBaseTableDriver>();
  const PTableDriverClass text = TableDriverClassOf<TTextTableDriver>();
  const struct {
    const char* format;
    PTableDriverClass expected;
  } formats[] = {
      {"Формат данных Korvalenta", base},
      {"Таблица в текстовом виде", text},
      {"таблица в текстовом виде", nullptr},  // the format name is compared exactly
      {"Таблица", nullptr},
      {"", nullptr},
  };
  for (const auto& c : formats) {
    EXPECT_EQ(FindTableDriverByFormat(c.format), c.expected) << Utf8(c.format);
  }
  // The extension is compared without regard to case, and only what follows the last dot of the
  // file's own name counts: "a.txt.bak" is looked up as ".bak", and the dot in the folder
  // "dir.txt" is ignored.
  const struct {
    const char* file;
    PTableDriverClass expected;
  } files[] = {
      {"data.txt", text},         {"DATA.TXT", text},   {"c:\\Temp\\Товары.Tbl", base},
      {"/x/y.tbl", base},         {"a.csv", nullptr},   {"noext", nullptr},
      {"dir.txt/file", nullptr},  {"a.txt.bak", nullptr},
  };
  for (const auto& c : files) EXPECT_EQ(FindTableDriverByFile(c.file), c.expected) << Utf8(c.file);
}

TEST_F(TableDriverTest, NextFieldSplitsAsTheFormatSays) {
  // Each TAB closes a field, and text after the last TAB adds one more only if there is some. Thus
  // "\t\t" gives two empty fields and "a\t" gives one field.
  const struct {
    const char* line;
    std::vector<std::string> fields;
  } cases[] = {
      {"a\t\tb", {"a", "", "b"}},
      {"a\t", {"a"}},  // a trailing TAB gives no empty last field
      {"", {}},
      {"\tb", {"", "b"}},
      {"\t\t", {"", ""}},
      {"один", {"один"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> fields;
    // The position counts from 1 and is moved on by each call, so it must be kept between calls.
    int position = 1;
    bool atEnd = false;
    for (;;) {
      std::string field = NextField(c.line, position, false, atEnd);
      // atEnd means that there was no further field, so the string returned with it is dropped. An
      // empty string alone cannot end the loop, because empty fields are valid.
      if (atEnd) break;
      fields.push_back(field);
    }
    EXPECT_EQ(fields, c.fields) << Utf8(c.line);
  }
}

// --- Text tables read back ------------------------------------------------------------------

TEST_F(TableDriverTest, TextFilesReadAsColumnsAndRows) {
  // The first line is the header even when it is empty: "empty first line" has no columns but
  // still two rows, each without cells. Blank lines after it are skipped, which is also why mixed
  // breaks such as "\n\r" add no rows. "<absent>" stands for a field the line does not have, as
  // opposed to an empty one: "a\t" leaves column B absent, while "\t\tc" has two empty fields.
  // Fields beyond the header's columns are dropped.
  const struct {
    const char* name;
    std::string content;
    std::vector<std::string> columns;
    Table rows;
  } cases[] = {
      {"crlf", "A\tB\r\n1\t2\r\n3\t4\r\n", {"A", "B"}, {{"1", "2"}, {"3", "4"}}},
      {"lf", "A\tB\n1\t2\n3\t4\n", {"A", "B"}, {{"1", "2"}, {"3", "4"}}},
      {"cr", "A\tB\r1\t2\r3\t4\r", {"A", "B"}, {{"1", "2"}, {"3", "4"}}},
      {"lf cr mixed", "A\tB\n\r1\t2\r\r\n3\t4", {"A", "B"}, {{"1", "2"}, {"3", "4"}}},
      {"empty lines are no rows", "A\r\n\r\n\r\nx\r\n\n\ny\r\n", {"A"}, {{"x"}, {"y"}}},
      {"last line without break", "A\tB\r\n1\t2", {"A", "B"}, {{"1", "2"}}},
      {"empty first line", "\r\nx\ty\r\nz\r\n", {}, {{}, {}}},
      {"short line", "A\tB\tC\r\n1\r\n", {"A", "B", "C"}, {{"1", "<absent>", "<absent>"}}},
      {"long line", "A\tB\r\n1\t2\t3\t4\r\n", {"A", "B"}, {{"1", "2"}}},
      {"empty leading fields", "A\tB\tC\r\n\t\tc\r\n", {"A", "B", "C"}, {{"", "", "c"}}},
      {"trailing tab", "A\tB\r\na\t\r\n", {"A", "B"}, {{"a", "<absent>"}}},
      {"header only", "A\tB\r\n", {"A", "B"}, {}},
      {"empty file", "", {}, {}},
      {"cyrillic", "Имя\tЦена\r\nЧай\t10,5\r\n", {"Имя", "Цена"}, {{"Чай", "10,5"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Put("t.txt", c.content);
    // The driver must go at the end of each pass. The cases reuse one path, and a reader still
    // alive would share its row index, with the offsets of the previous content, with the next
    // one.
    auto driver = Reader(Path("t.txt"));
    EXPECT_EQ(ColumnNames(*driver), c.columns);
    EXPECT_EQ(Rows(*driver), c.rows);
  }
}

TEST_F(TableDriverTest, TextTableWrittenAndReadBack) {
  const PTableDriverClass text = TableDriverClassOf<TTextTableDriver>();
  {
    // The block ends the writer's life before the file is read back below.
    auto driver = Writer(text, Path("t.txt"), {"Код", "Имя", "Цена"});
    // Empty leading cells keep their fields, a nil cell gives an empty field.
    driver->SetCells(0, StringToCell(""));
    // Cell 1 is left nil on purpose. The row becomes "\t\t5", so the nil cell and the empty string
    // in cell 0 look alike in the file, and both read back as "".
    driver->SetCells(2, StringToCell("5"));
    driver->Post();
    driver->SetCells(0, StringToCell("2"));
    driver->SetCells(1, StringToCell("Чай"));
    driver->SetCells(2, StringToCell("10,5"));
    driver->Post();
    EXPECT_EQ(driver->Cells(0), nullptr) << "the next row starts empty";
  }
  EXPECT_TEXT_EQ("Код\tИмя\tЦена\r\n\t\t5\r\n2\tЧай\t10,5\r\n", Get("t.txt"));
  auto reader = Reader(Path("t.txt"));
  EXPECT_EQ(ColumnNames(*reader), (std::vector<std::string>{"Код", "Имя", "Цена"}));
  EXPECT_EQ(Rows(*reader), (Table{{"", "", "5"}, {"2", "Чай", "10,5"}}));
}

TEST_F(TableDriverTest, SeparatorsInsideValuesAreWrittenUnchangedAndSplitOnReading) {
  {
    auto driver = Writer(TableDriverClassOf<TTextTableDriver>(), Path("t.txt"), {"A", "B"});
    driver->SetCells(0, StringToCell("x\ty"));
    driver->SetCells(1, StringToCell("1\r\n2"));
    driver->Post();
  }
  // Nothing is quoted or escaped, so the row of two values becomes two lines. The first splits
  // into x, y and 1, of which the third exceeds the two columns and is lost; the second holds only
  // "2", so its column B is absent.
  EXPECT_EQ(Get("t.txt"), "A\tB\r\nx\ty\t1\r\n2\r\n");
  auto reader = Reader(Path("t.txt"));
  EXPECT_EQ(Rows(*reader), (Table{{"x", "y"}, {"2", "<absent>"}}));
}

TEST_F(TableDriverTest, NoFileWithoutARow) {
  for (PTableDriverClass cls : TableDrivers()) {
    const std::string name = "empty" + TableDriverDefaultExt(cls);
    { auto driver = Writer(cls, Path(name), {"A"}); }
    // Defining columns is not enough to make a file in either format; without a Post nothing
    // reaches the disk.
    EXPECT_FALSE(OnDisk(name)) << name;
  }
}

TEST_F(TableDriverTest, ARowWithACellOfAnotherKindWritesNothingOfIt) {
  auto driver = Writer(TableDriverClassOf<TTextTableDriver>(), Path("t.txt"), {"A", "B"});
  driver->SetCells(0, StringToCell("ok"));
  driver->Post();
  driver->SetCells(0, StringToCell("half"));
  // The bad cell is put second, so a driver that wrote cells one by one would already have "half"
  // in the file when Post fails.
  driver->SetCells(1, IntegerToCell(7));
  EXPECT_THROW_MSG(driver->Post(), Exception, "Ячейка не является строкой");
  // The writer is destroyed before the file is compared, so that its content is final.
  driver.reset();
  // The first row ends in a TAB because its column B was never set; of the failed row not even the
  // first cell is there.
  EXPECT_EQ(Get("t.txt"), "A\tB\r\nok\t\r\n");
}

TEST_F(TableDriverTest, ModeAndNameErrors) {
  const PTableDriverClass text = TableDriverClassOf<TTextTableDriver>();
  {
    auto driver = Writer(text, Path("t.txt"), {"A"});
    // Open belongs to read mode; a driver that creates a table refuses it.
    EXPECT_THROW_MSG(driver->Open(), Exception, "Недопустимый режим");
    driver->SetCells(0, StringToCell("1"));
    // This Post creates the table, and the two refusals that follow depend on it: creating it
    // again and renaming its file.
    driver->Post();
    EXPECT_THROW_MSG(driver->CreateTable(), Exception, "Повторное создание");
    EXPECT_THROW_MSG(driver->SetFileName(Path("other.txt")), Exception,
                     "Нельзя изменять имя файла, т.к. таблица уже создана");
    EXPECT_EQ(driver->FileName(), Path("t.txt")) << "nothing changes";
  }
  {
    auto reader = Reader(Path("t.txt"));
    EXPECT_THROW_MSG(reader->SetCells(0, StringToCell("x")), Exception, "Необходим режим создания");
    EXPECT_THROW_MSG(reader->CreateTable(), Exception, "Необходим режим создания");
    // Rows count from zero here, so in a table of one row the number 1 is already out of range,
    // and the message repeats that number as given.
    EXPECT_THROW_MSG(reader->SetCurrentRow(1), Exception,
                     "Нет строки 1 в таблице " + Path("t.txt"));
  }
  auto missing = text->Create();
  // The mode is set before the name because in read mode SetFileName itself opens the file, so a
  // missing file is reported by that call.
  missing->SetMode(TCustomTableDriver::kReadMode);
  EXPECT_THROW_MSG(missing->SetFileName(Path("none.txt")), Exception,
                   "Файл " + Path("none.txt") + " не найден");
  // A failed open leaves the driver empty, with neither columns nor a row index.
  EXPECT_EQ(missing->ColumnCount(), 0);
  EXPECT_EQ(missing->RowIndex(), nullptr);
}

TEST_F(TableDriverTest, SetTableNameKeepsFolderAndExtension) {
  auto driver = Writer(TableDriverClassOf<TTextTableDriver>(), Path("old.txt"), {});
  EXPECT_TEXT_EQ("old", driver->TableName());
  // Renaming is still allowed because no row has been posted. Only the part between the folder and
  // the extension is replaced: "old.txt" becomes "Новая.txt" in the same folder.
  driver->SetTableName("Новая");
  EXPECT_EQ(driver->FileName(), Path("Новая.txt"));
  auto bare = TableDriverClassOf<TTextTableDriver>()->Create();
  // Backslash paths are split as well, and a name given to a driver whose mode was not set needs
  // no existing file.
  bare->SetFileName("c:\\out\\x.txt");
  bare->SetTableName("y");
  EXPECT_TEXT_EQ("c:\\out\\y.txt", bare->FileName());
}

TEST_F(TableDriverTest, ALineLongerThanACellIsRefusedNamingFileAndRow) {
  // A single field of kMaxCellSize bytes already makes the line longer than the limit quoted in
  // the messages.
  const std::string longField(kMaxCellSize, 'x');
  // The row number in the message counts from 1 and leaves out the header: "short" is row 1, so
  // the long line is row 2. A long header has no number and gets its own message.
  const struct {
    const char* name;
    std::string content;
    std::string message;
  } cases[] = {
      {"row", "A\r\nshort\r\n" + longField + "\r\nlast\r\n",
       "Файл " + Path("t.txt") + ": строка 2 таблицы длиннее 8388603 байт"},
      {"header", longField, "Файл " + Path("t.txt") + ": строка заголовка длиннее 8388603 байт"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Put("t.txt", c.content);
    auto driver = TableDriverClassOf<TTextTableDriver>()->Create();
    driver->SetMode(TCustomTableDriver::kReadMode);
    EXPECT_THROW_MSG(driver->SetFileName(Path("t.txt")), Exception, c.message);
    EXPECT_EQ(driver->RowIndex(), nullptr);
    // The scan that failed must not leave its row index registered, or the next reader of this
    // path would share an incomplete one.
    EXPECT_EQ(IndexRegistryCount(), 0);
  }
}

TEST_F(TableDriverTest, TwoReadersOfOneFileShareTheRowIndex) {
  Put("t.txt", "A\tB\r\n1\t2\r\n3\t4\r\n");
  auto first = Reader(Path("t.txt"));
  EXPECT_FALSE(first->RowIndexShared());
  // The file grows after the first scan: the second reader takes the first one's offsets and
  // does not scan again.
  Put("t.txt", "A\tB\r\n1\t2\r\n3\t4\r\n5\t6\r\n");
  {
    auto second = Reader(Path("t.txt"));
    EXPECT_TRUE(second->RowIndexShared());
    EXPECT_EQ(second->RowIndex(), first->RowIndex());
    // The file now holds three rows, but the count comes from the shared index, which was scanned
    // when there were two.
    EXPECT_EQ(second->RowCount(), 2);
    EXPECT_EQ(Rows(*second), (Table{{"1", "2"}, {"3", "4"}}));
  }
  // The second reader gave back its reference when its block ended; the index lives on for the
  // first.
  EXPECT_EQ(first->RowIndex()->RefCount, 1);
  EXPECT_EQ(IndexRegistryCount(), 1);
  // Dropping the last reader removes the index, so the third reader scans the file afresh and
  // finds all three rows.
  first.reset();
  EXPECT_EQ(IndexRegistryCount(), 0);
  auto third = Reader(Path("t.txt"));
  EXPECT_FALSE(third->RowIndexShared());
  EXPECT_EQ(third->RowCount(), 3);
}

// --- Structured tables -----------------------------------------------------------------------

// The records of a ".tbl" file, each as its own tree.
std::vector<PCellTree> Records(const std::string& bytes) {
  std::vector<PCellTree> records;
  std::size_t at = 0;
  while (at < bytes.size()) {
    // A record starts with its size as three little-endian bytes. The size covers the whole record
    // including this start, so adding it to the offset leads to the next record.
    const std::uint32_t size = LoadLE24(bytes.data() + at);
    EXPECT_GE(size, 4u);
    EXPECT_LE(at + size, bytes.size());
    // The expectations above report but do not stop the test, so the same conditions are repeated
    // here: a size of 0 would never advance the loop, and one past the end would read outside the
    // string.
    if (size < 4 || at + size > bytes.size()) break;
    CheckCellTreeBlock(bytes.data() + at, size);
    // The trees belong to the caller, who frees each with FreeCellTree.
    records.push_back(ReadCellFromBytes(bytes.data() + at, size));
    at += size;
  }
  return records;
}

TEST_F(TableDriverTest, StructuredTableKeepsEveryCellKind) {
  TGUID guid{0x01020304, 5, 6, {7, 8, 9, 10, 11, 12, 13, 14}};
  // One cell of each kind, then a nil cell and an empty string, which this format keeps apart,
  // unlike the text table.
  const std::vector<PCell> cells = {StringToCell("Чай"),   IntegerToCell(-42),
                                    FloatToCell(0xFF, 2.5L), BooleanToCell(-1),
                                    GuidToCell(guid),      PairToCell(3, 4),
                                    nullptr,               StringToCell("")};
  {
    auto driver = Writer(TableDriverClassOf<TBaseTableDriver>(), Path("t.tbl"), {});
    for (std::size_t i = 0; i < cells.size(); ++i) {
      TTDColumn* column = driver->AddColumn();
      // The names run from "К0" and the type numbers from 10, so each column has its own pair and
      // a mix-up in the header would show.
      column->Name = "К" + std::to_string(i);
      column->TypeID = static_cast<std::intptr_t>(i + 10);
    }
    for (std::size_t i = 0; i < cells.size(); ++i) {
      // The driver takes over the cell it is given, so it gets a copy; the originals are still
      // needed for the comparison and are freed at the end.
      driver->SetCells(static_cast<int>(i), cells[i] ? CopyCell(cells[i]) : nullptr);
    }
    driver->Post();
    // The first Post emptied the row, so this one writes a record with no cells.
    driver->Post();  // an empty row
  }
  std::vector<PCellTree> records = Records(Get("t.tbl"));
  // One header record and two row records.
  ASSERT_EQ(records.size(), 3u);
  {
    TObjMaker header(TObjMaker::CreateOn, records[0], false);
    ASSERT_EQ(header.ChildCount(0), static_cast<int>(cells.size()));
    for (std::size_t i = 0; i < cells.size(); ++i) {
      // Children count from 1, hence i + 1. While the scope lives, the reads refer to that
      // column's own children: the name at 1 and the type number at 2.
      TMakerChildScope column(header, static_cast<int>(i + 1));
      EXPECT_TEXT_EQ("К" + std::to_string(i), header.ReadString(1));
      EXPECT_EQ(header.ReadInteger(2), static_cast<int>(i + 10));
    }
  }
  {
    TObjMaker row(TObjMaker::CreateOn, records[1], false);
    for (std::size_t i = 0; i < cells.size(); ++i) {
      // Cell i of the row is child i + 1 of its record.
      PCell stored = row.CellAt(static_cast<int>(i + 1));
      if (!cells[i]) {
        EXPECT_EQ(stored, nullptr) << i;
      } else {
        EXPECT_TRUE(SameCell(stored, cells[i])) << i << ": " << CellToHex(stored);
      }
    }
  }
  // A row of nil cells alone stores no children at all, whereas the nil cell inside the first row
  // keeps its place so that the string after it stays at its number.
  EXPECT_EQ(CellTreeChildCount(records[2], nullptr), 0);
  for (PCellTree& record : records) FreeCellTree(record);
  for (PCell cell : cells) {
    // The vector is const and FreeCellAndNil clears the pointer it is given, so it works on a copy
    // of the pointer.
    PCell c = cell;
    FreeCellAndNil(c);
  }
}

TEST_F(TableDriverTest, OpeningAStructuredTableStopsWithAClearError) {
  {
    auto driver = Writer(TableDriverClassOf<TBaseTableDriver>(), Path("t.tbl"), {"A"});
    driver->SetCells(0, StringToCell("1"));
    driver->Post();
  }
  // The damaged variants are cut from a real file, so their leading bytes are those the driver
  // itself writes.
  const std::string whole = Get("t.tbl");
  // Two bytes cannot hold the three-byte size, so that file is reported like an empty one. Ten
  // bytes hold the size, but the record it announces is longer than what is left, and the message
  // quotes the announced size. The bytes 02 00 00 give a size of 2, below the minimum of 4. The
  // explicit length 4 is needed because a plain literal would end at its first zero byte.
  const struct {
    const char* name;
    std::string content;
    std::string message;
  } cases[] = {
      {"whole", whole, "NEDOPISANO"},
      {"empty", "", "Файл " + Path("t.tbl") + " поврежден: нет заголовка таблицы"},
      {"two bytes", whole.substr(0, 2), "Файл " + Path("t.tbl") + " поврежден: нет заголовка таблицы"},
      {"cut header", whole.substr(0, 10),
       "Файл " + Path("t.tbl") + " поврежден: неверный размер записи заголовка (" +
           std::to_string(LoadLE24(whole.data())) + ")"},
      {"size below header", std::string("\x02\x00\x00\x64", 4) + "rest",
       "Файл " + Path("t.tbl") + " поврежден: неверный размер записи заголовка (2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Put("t.tbl", c.content);
    auto driver = TableDriverClassOf<TBaseTableDriver>()->Create();
    driver->SetMode(TCustomTableDriver::kReadMode);
    EXPECT_THROW_MSG(driver->SetFileName(Path("t.tbl")), Exception, c.message);
    // An open that throws leaves no columns or rows behind, even if part of the header was
    // present.
    EXPECT_EQ(driver->ColumnCount(), 0);
    EXPECT_EQ(driver->RowCount(), 0);
  }
}

}  // namespace
}  // namespace kr::test
