// The export scheme: its records after adds and deletes, through a ".sde" file and back, and the
// files that are refused as schemes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange/export/export_scheme.h"
#include "exchange_fixture.h"
#include "foundation/cells/cell_tree.h"
#include "platform/exception.h"

namespace kr::test {
namespace {

// A scheme's classes and attributes as text: "table(IDT): column(IDT.IDA), ...".
std::vector<std::string> Describe(TExportDataScheme& scheme) {
  // Records are numbered from 1. A missing address is printed as -1 instead of being dereferenced,
  // so it shows up as a difference in the text. A class with no attributes ends at the colon, as
  // in "Н(50):".
  std::vector<std::string> lines;
  for (int r = 1; r <= scheme.ClassCount(); ++r) {
    const TOMTypeAddr* type = scheme.ClassAddr(r);
    std::string line = scheme.TableName(r) + "(" + std::to_string(type ? type->IDT : -1) + "):";
    for (int a = 1; a <= scheme.AttrCount(r); ++a) {
      // The address is looked up apart from the column name, so a name and an address that have
      // drifted onto different records become visible.
      const TOMAttrAddr* attr = scheme.AttrAddr(r, a);
      // The space goes before each attribute, which leaves no trailing one: "Т40(40): a(40.3)
      // b(40.4)".
      line += " " + scheme.ColumnName(r, a) + "(" + std::to_string(attr ? attr->IDT : -1) + "." +
              std::to_string(attr ? attr->IDA : -1) + ")";
    }
    lines.push_back(line);
  }
  return lines;
}

class ExportSchemeTest : public ExchangeTest {
 protected:
  // Three classes of two attributes each.
  void Fill(TExportDataScheme& scheme) {
    // The type number is repeated in the table name, the class address and both attribute
    // addresses. If a delete shifted one of them without the others, a line such as "Т42(42):
    // a(41.3)" would give it away.
    for (int idt : {40, 41, 42}) {
      const int r = scheme.AddClass(TOMTypeAddr(idt), "Т" + std::to_string(idt));
      scheme.AddAttr(r, TOMAttrAddr(idt, 3, 0), "a");
      scheme.AddAttr(r, TOMAttrAddr(idt, 4, 0), "b");
    }
  }
};

TEST_F(ExportSchemeTest, ANewSchemeNamesTheTextDriver) {
  TExportDataScheme scheme;
  EXPECT_TEXT_EQ("Таблица в текстовом виде", scheme.DriverFormat());
  EXPECT_TEXT_EQ("", scheme.Folder());
  EXPECT_EQ(scheme.ClassCount(), 0);
  Fill(scheme);
  scheme.SetFolder("c:\\out");
  // The scheme is filled and given a folder first, so that New has something to clear.
  scheme.New();
  EXPECT_EQ(scheme.ClassCount(), 0);
  EXPECT_TEXT_EQ("", scheme.Folder());
}

TEST_F(ExportSchemeTest, DeletesMoveTheFollowingRecordsUp) {
  // Expected lines are in record order. Deleting class 2 of 40, 41, 42 must leave 42 as number 2
  // with its own attributes; deleting attribute 1 of class 1 must leave the other classes as they
  // were.
  const struct {
    const char* name;
    std::function<void(TExportDataScheme&)> change;
    std::vector<std::string> expected;
  } cases[] = {
      {"second of three classes", [](auto& s) { s.DeleteClass(2); },
       {"Т40(40): a(40.3) b(40.4)", "Т42(42): a(42.3) b(42.4)"}},
      {"first attribute", [](auto& s) { s.DeleteAttr(1, 1); },
       {"Т40(40): b(40.4)", "Т41(41): a(41.3) b(41.4)", "Т42(42): a(42.3) b(42.4)"}},
      {"renames", [](auto& s) {
         // Renaming touches the names alone: the expected lines keep 42 and 41.4 as addresses.
         s.SetTableName(3, "Товары");
         s.SetColumnName(2, 2, "Цена");
       },
       {"Т40(40): a(40.3) b(40.4)", "Т41(41): a(41.3) Цена(41.4)", "Товары(42): a(42.3) b(42.4)"}},
      {"last class, then a class added", [](auto& s) {
         // The added class takes over number 3, just freed. Its expected line has no attributes,
         // so nothing of the deleted class may show through.
         s.DeleteClass(3);
         s.AddClass(TOMTypeAddr(50), "Н");
       },
       {"Т40(40): a(40.3) b(40.4)", "Т41(41): a(41.3) b(41.4)", "Н(50):"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TExportDataScheme scheme;
    // Filled anew for each case, because the record numbers in a change count from the full three
    // classes.
    Fill(scheme);
    // The cached addresses are asked for before the change, so that a stale one would show.
    (void)Describe(scheme);
    c.change(scheme);
    EXPECT_EQ(Describe(scheme), c.expected);
  }
}

TEST_F(ExportSchemeTest, RecordsOutsideTheSchemeAreRefused) {
  TExportDataScheme scheme;
  Fill(scheme);
  // The numbers lie just outside the valid ranges: 4 above three classes, 0 below the first, and
  // attribute 3 of a class that has two.
  EXPECT_THROW_MSG(scheme.DeleteClass(4), Exception, "Нет записи 4 в схеме экспорта");
  EXPECT_THROW_MSG(scheme.TableName(0), Exception, "Нет записи 0 в схеме экспорта");
  EXPECT_THROW_MSG(scheme.AttrAddr(1, 3), Exception, "Нет записи 3 в схеме экспорта");
  // The refused delete must not have removed anything.
  EXPECT_EQ(scheme.ClassCount(), 3);
}

TEST_F(ExportSchemeTest, SavedAndOpenedAgain) {
  TExportDataScheme scheme;
  Fill(scheme);
  scheme.SetFolder("c:\\Temp");
  scheme.SetDriverFormat("Формат данных Korvalenta");
  scheme.Save(Path("Задание.sde"));
  TExportDataScheme opened;
  // Loaded into a second object, so what is compared can only have come from the file.
  opened.Load(Path("Задание.sde"));
  EXPECT_EQ(Describe(opened), Describe(scheme));
  EXPECT_TEXT_EQ("c:\\Temp", opened.Folder());
  EXPECT_TEXT_EQ("Формат данных Korvalenta", opened.DriverFormat());
  // The opened scheme goes on being edited.
  opened.DeleteClass(1);
  // After the delete, type 42 has moved from number 3 to number 2, hence AddAttr(2, ...) with an
  // address of type 42.
  opened.AddAttr(2, TOMAttrAddr(42, 9, 0), "c");
  EXPECT_EQ(Describe(opened), (std::vector<std::string>{"Т41(41): a(41.3) b(41.4)",
                                                        "Т42(42): a(42.3) b(42.4) c(42.9)"}));
}

TEST_F(ExportSchemeTest, FilesThatAreNoSchemeAreRefused) {
  // A scheme whose record at the path is replaced by a cell of another kind.
  const auto damaged = [this](std::initializer_list<std::uint32_t> steps, PCell cell) {
    TExportDataScheme scheme;
    Fill(scheme);
    TRoute route = RouteFromArray(steps);
    SetCellAtPath(scheme.Tree(), route, cell);
    // The route is released by hand once the cell is in place.
    FreeRoute(route);
    scheme.Save(Path("bad.sde"));
    // The content is returned, not the path, because each call overwrites the same file while the
    // case table is being built. The loop writes it back before loading.
    return Get("bad.sde");
  };
  const std::string prefix = "Файл " + Path("bad.sde") + " не является схемой экспорта данных: ";
  const struct {
    const char* name;
    std::string content;
    std::string message;
  } cases[] = {
      {"folder of another kind", damaged({1}, IntegerToCell(1)),
       prefix + "каталог экспорта не является строкой"},
      {"format of another kind", damaged({2}, IntegerToCell(1)), prefix + "имя формата не является строкой"},
      {"classes not a node", damaged({3}, StringToCell("x")), prefix + "список классов не является узлом"},
      {"class not a record", damaged({3, 2}, StringToCell("x")), prefix + "класс 2 не является записью"},
      {"class without address", damaged({3, 2, 1}, nullptr), prefix + "класс 2 не имеет адреса типа"},
      {"class address is text", damaged({3, 1, 1}, StringToCell("x")), prefix + "класс 1 не имеет адреса типа"},
      {"attribute without address", damaged({3, 1, 3, 2, 1}, nullptr),
       prefix + "атрибут 2 класса 1 не имеет адреса"},
      {"attributes not a node", damaged({3, 3, 3}, IntegerToCell(5)),
       prefix + "список атрибутов класса 3 не является узлом"},
      {"column name of another kind", damaged({3, 1, 3, 1, 2}, IntegerToCell(5)),
       prefix + "имя колонки 1 класса 1 не является строкой"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Put("bad.sde", c.content);
    TExportDataScheme scheme;
    // The scheme already holds a class of its own, so a load that cleared or partly filled it
    // before refusing would be noticed.
    scheme.AddClass(TOMTypeAddr(7), "Мой");
    EXPECT_THROW_MSG(scheme.Load(Path("bad.sde")), Exception, c.message);
    EXPECT_EQ(Describe(scheme), std::vector<std::string>{"Мой(7):"}) << "the scheme is kept";
  }
  // Bytes that are no cell tree at all.
  for (const std::string& bytes : {std::string(), std::string("abc"), std::string(64, '\xFF')}) {
    // Three shapes of bad input: nothing at all, three bytes, and 64 bytes of 0xFF, which is long
    // enough but senseless.
    Put("bad.sde", bytes);
    TExportDataScheme scheme;
    try {
      scheme.Load(Path("bad.sde"));
      ADD_FAILURE() << "loaded " << bytes.size() << " bytes";
    } catch (const Exception& error) {
      // Only the beginning of the message is compared; what follows the prefix is left open for
      // these inputs.
      EXPECT_EQ(error.Message.rfind(prefix, 0), 0u) << Utf8(error.Message);
    }
    EXPECT_EQ(scheme.ClassCount(), 0);
  }
}

}  // namespace
}  // namespace kr::test
