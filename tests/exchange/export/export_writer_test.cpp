// The table side of an export: the class headers and rows the data side posts become one table
// file per class (a class without rows gives none), and restricted mode writes the rows of a data
// source with the "№" column.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "exchange/export/export_writer.h"
#include "exchange_fixture.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/obj_maker.h"
#include "platform/exception.h"

namespace kr::test {
namespace {

// A scheme of two classes: "Категория" (name) and "Товар" (name, price, category).
void FillScheme(TExportDataScheme& scheme, const std::string& folder) {
  scheme.SetFolder(folder);
  // AddClass returns the class number that AddAttr needs: 1 here and 2 for the next class. The
  // headers in the tests refer to the classes by these numbers, and the order of the AddAttr calls
  // is the order of the columns.
  const int category = scheme.AddClass(TOMTypeAddr(40), "Категория");
  scheme.AddAttr(category, TOMAttrAddr(40, 3, 0), "Название");
  const int product = scheme.AddClass(TOMTypeAddr(41), "Товар");
  scheme.AddAttr(product, TOMAttrAddr(41, 3, 0), "Название");
  scheme.AddAttr(product, TOMAttrAddr(41, 4, 0), "Цена");
  scheme.AddAttr(product, TOMAttrAddr(41, 5, 0), "Категория");
}

// The parameter node of a class header.
std::unique_ptr<TObjMaker> Header(int classNumber, int objects) {
  // Returned by pointer so that a test can write *Header(1, 2) in the call itself; the temporary
  // lives until that statement ends.
  auto params = std::make_unique<TObjMaker>(TObjMaker::CreateNew);
  params->WriteInteger(1, classNumber);
  params->WriteInteger(2, objects);
  return params;
}

// The parameter node of a row: the packed row tree of the texts, and the list position.
std::unique_ptr<TObjMaker> Row(const std::vector<std::string>& texts, int position) {
  TObjMaker row(TObjMaker::CreateNew);
  // Text 0 goes to field 1. An empty text is still written as a field, whereas a short list leaves
  // the later fields absent; the tests use both.
  for (std::size_t i = 0; i < texts.size(); ++i) row.WriteString(static_cast<int>(i + 1), texts[i]);
  auto params = std::make_unique<TObjMaker>(TObjMaker::CreateNew);
  // The row travels as a single cell holding a whole tree, not as separate fields of the message.
  params->WriteCell(1, row.DetachTree(true));
  params->WriteInteger(2, position);
  return params;
}

class ExportWriterTest : public ExchangeTest {};

TEST_F(ExportWriterTest, PostedClassesBecomeOneFilePerClass) {
  TExportDataScheme scheme;
  FillScheme(scheme, Path());
  // The third class is there to receive a header that announces no objects.
  scheme.AddClass(TOMTypeAddr(42), "Пусто");
  TExportWriter writer(scheme);
  int progress = 0;
  writer.OnProgress = [&] { ++progress; };
  // The order matters: a header makes its class current, the rows that follow belong to it, and
  // the next header starts the next table.
  writer.HandleExportCommand(2, *Header(1, 2));
  writer.HandleExportCommand(3, *Row({"Чай"}, 0));
  writer.HandleExportCommand(3, *Row({"Кофе"}, 1));
  writer.HandleExportCommand(2, *Header(2, 3));
  // An attribute without a value is an empty field; a short row leaves the last fields empty.
  writer.HandleExportCommand(3, *Row({"Зеленый", "", "Чай"}, 0));
  // Two texts for three columns: the expected line still ends with a tab, "Арабика\t12,50\t", so
  // the column count stays the same.
  writer.HandleExportCommand(3, *Row({"Арабика", "12,50"}, 1));
  writer.HandleExportCommand(3, *Row({"", "3", "Кофе"}, 2));
  writer.HandleExportCommand(2, *Header(3, 0));
  // The files are read only after this call, which ends the table still in hand.
  writer.FreeDriver();
  EXPECT_EQ(progress, 3) << "every class header advances the progress, also an empty class";
  EXPECT_TEXT_EQ("Название\r\nЧай\r\nКофе\r\n", Get("Категория.txt"));
  // An empty text in the middle gives two tabs in a row, and one at the start gives a leading tab,
  // so values stay under their own columns.
  EXPECT_TEXT_EQ("Название\tЦена\tКатегория\r\nЗеленый\t\tЧай\r\nАрабика\t12,50\t\r\n\t3\tКофе\r\n",
                 Get("Товар.txt"));
  EXPECT_FALSE(OnDisk("Пусто.txt")) << "a class without objects writes no file";
}

TEST_F(ExportWriterTest, FaultyMessagesAreRefused) {
  TExportDataScheme scheme;
  FillScheme(scheme, Path());
  TExportWriter writer(scheme);
  // No header has come yet, so there is no class the row could belong to.
  EXPECT_THROW_MSG(writer.HandleExportCommand(3, *Row({"x"}, 0)), Exception,
                   "Не было посылки о типе класса");
  // An unknown command is only logged.
  writer.HandleExportCommand(7, *Header(1, 0));
  EXPECT_EQ(writer.Driver(), nullptr);
  // The scheme has two classes. The number is refused before a driver exists, as the next check
  // shows.
  EXPECT_THROW_MSG(writer.HandleExportCommand(2, *Header(3, 1)), Exception,
                   "Нет записи 3 в схеме экспорта");
  EXPECT_EQ(writer.Driver(), nullptr);
  // The same writer goes on after the refusals; a valid header must still open its table.
  writer.HandleExportCommand(2, *Header(1, 1));
  // A row that is no tree, a damaged tree, and a row whose cell is no text.
  auto notTree = std::make_unique<TObjMaker>(TObjMaker::CreateNew);
  notTree->WriteString(1, "x");
  EXPECT_THROW_MSG(writer.HandleExportCommand(3, *notTree), Exception,
                   "Запись строки экспорта не является деревом ячеек");
  auto broken = Row({"Чай"}, 0);
  {
    // The byte is changed in place inside the message, so the row sent below is the damaged one.
    // The block keeps this pointer from being used later.
    PCell tree = broken->CellAt(1);
    CellData(tree)[0] = 0xF0;  // the root reference points outside the block
  }
  // Any Exception will do here; the wording for a damaged tree is not pinned.
  EXPECT_THROW(writer.HandleExportCommand(3, *broken), Exception);
  TObjMaker row(TObjMaker::CreateNew);
  // The tree itself is sound; what is wrong is the number in a place where the writer expects
  // text.
  row.WriteInteger(1, 5);
  TObjMaker params(TObjMaker::CreateNew);
  params.WriteCell(1, row.DetachTree(true));
  EXPECT_THROW_MSG(writer.HandleExportCommand(3, params), Exception, "Ячейка не является строкой");
  // One good row after three refused ones. The file must hold this row and the heading alone, so a
  // refused row may not leave part of a line behind.
  writer.HandleExportCommand(3, *Row({"Чай"}, 0));
  writer.FreeDriver();
  EXPECT_TEXT_EQ("Название\r\nЧай\r\n", Get("Категория.txt"));
}

TEST_F(ExportWriterTest, TableFileNames) {
  TExportDataScheme scheme;
  FillScheme(scheme, "");
  TExportWriter writer(scheme);
  // An empty folder gives the bare name, with no separator in front. An empty extension leaves the
  // choice to the scheme's format, while "xls" in the next check takes its place.
  EXPECT_TEXT_EQ("Товар.txt", writer.TableFileName(2, ""));
  EXPECT_TEXT_EQ("Товар.xls", writer.TableFileName(2, "xls"));
  // Changed after the writer was built, and the writer must follow: it looks at the caller's
  // scheme, which therefore has to outlive it.
  scheme.SetFolder("c:\\Temp");
  EXPECT_TEXT_EQ("c:\\Temp\\Категория.txt", writer.TableFileName(1, ""));
  scheme.SetDriverFormat("Формат данных Korvalenta");
  EXPECT_TEXT_EQ("c:\\Temp\\Категория.tbl", writer.TableFileName(1, ""));
  scheme.SetDriverFormat("Excel");
  // With no driver for the format, preparing fails and leaves the writer without one.
  EXPECT_THROW_MSG(writer.PrepareTable(1, false, ""), Exception,
                   "Нет драйвера таблиц для формата \"Excel\"");
  EXPECT_EQ(writer.Driver(), nullptr);
}

TEST_F(ExportWriterTest, StructuredTableHeaderCarriesTheColumnTypes) {
  TExportDataScheme scheme;
  FillScheme(scheme, Path());
  scheme.SetDriverFormat("Формат данных Korvalenta");
  TExportWriter writer(scheme);
  // Gives each attribute a number that can be recognised: type 41, attribute 3 becomes 41 * 100 +
  // 3 = 4103.
  writer.ColumnTypeID = [](const TOMAttrAddr& address) { return address.IDT * 100 + address.IDA; };
  // The second argument asks for the row number column, which is why four columns are expected
  // from three attributes.
  writer.PrepareTable(2, true, "");
  TCustomTableDriver* driver = writer.Driver();
  ASSERT_NE(driver, nullptr);
  EXPECT_TEXT_EQ(Path() + "\\Товар.tbl", driver->FileName());
  const struct {
    const char* name;
    // The first type, 10, cannot come from the callback, whose results for this class start at
    // 4103; the number column has a type of its own.
    std::intptr_t type;
  } columns[] = {{"№", 10}, {"Название", 4103}, {"Цена", 4104}, {"Категория", 4105}};
  // Fatal, because the loop indexes four columns. They count from 0 here, unlike the scheme's
  // records.
  ASSERT_EQ(driver->ColumnCount(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_TEXT_EQ(columns[i].name, driver->Columns(i)->Name);
    EXPECT_EQ(driver->Columns(i)->TypeID, columns[i].type) << i;
  }
}

// Rows held in memory: object identifiers and the texts of attribute IDA 3, 4, 5.
class TFakeRows : public TExportRowSource {
 public:
  struct TRowData {
    std::int64_t id;
    std::vector<std::string> texts;
  };
  explicit TFakeRows(std::vector<TRowData> rows) : FRows(std::move(rows)) {}
  bool First() override {
    FAt = 0;
    // False tells the reader that there is no row to stand on.
    return !FRows.empty();
  }
  // at() throws on an empty list, so asking for a row after First returned false fails the test
  // instead of reading past the end.
  std::int64_t CurrentID() override { return FRows.at(FAt).id; }
  std::string AttrText(const TOMAttrAddr& address) override {
    const auto& texts = FRows.at(FAt).texts;
    // Attribute 3 maps to index 0. For the row {"Кофе"}, attribute 4 gives index 1, past its
    // single text, and so an empty string.
    const auto i = static_cast<std::size_t>(address.IDA - 3);
    return i < texts.size() ? texts[i] : std::string();
  }
  void Next() override {
    // Stays on the last row instead of stepping past it. The end can thus be recognised only by
    // CurrentID not changing, so the rows of a case need different identifiers.
    if (FAt + 1 < FRows.size()) ++FAt;
  }

 private:
  std::vector<TRowData> FRows;
  std::size_t FAt = 0;
};

TEST_F(ExportWriterTest, RestrictedModeWritesTheRowsWithTheirNumbers) {
  const struct {
    const char* name;
    const char* extension;
    std::vector<TFakeRows::TRowData> rows;
    std::string file;
    std::string content;
    // Counts the steps from one row to the next: three rows give 2, a single row gives 0.
    int progress;
  } cases[] = {
      {"three rows",
       "",
       {{11, {"Чай", "10"}}, {12, {"Кофе"}}, {13, {"", "5"}}},
       "Товар.txt",
       "№\tНазвание\tЦена\r\n1\tЧай\t10\r\n2\tКофе\t\r\n3\t\t5\r\n",
       2},
      {"Excel start", "xls", {{11, {"Чай", "10"}}}, "Товар.xls", "№\tНазвание\tЦена\r\n1\tЧай\t10\r\n", 0},
      {"no row", "", {}, "", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one folder, and the first writes this very file. Left in place, it would
    // spoil the last case's check that nothing was written; removing a file that is not there is
    // no error.
    std::filesystem::remove(SystemPath("Товар.txt"));
    TExportDataScheme scheme;
    scheme.SetFolder(Path());
    const int product = scheme.AddClass(TOMTypeAddr(41), "Товар");
    scheme.AddAttr(product, TOMAttrAddr(41, 3, 0), "Название");
    scheme.AddAttr(product, TOMAttrAddr(41, 4, 0), "Цена");
    TExportWriter writer(scheme);
    int progress = 0;
    writer.OnProgress = [&] { ++progress; };
    TFakeRows rows(c.rows);
    // Returns the full path of the table written, or an empty string when the source had no rows.
    const std::string written = writer.ExportRows(rows, c.extension);
    EXPECT_EQ(progress, c.progress);
    EXPECT_EQ(writer.Driver(), nullptr) << "the table is closed at the end";
    // An empty name marks the case without rows, where there is no content to compare.
    if (c.file.empty()) {
      EXPECT_TEXT_EQ("", written);
      EXPECT_FALSE(OnDisk("Товар.txt"));
      continue;
    }
    EXPECT_TEXT_EQ(Path() + "\\" + c.file, written);
    EXPECT_TEXT_EQ(c.content, Get(c.file));
  }
}

}  // namespace
}  // namespace kr::test
