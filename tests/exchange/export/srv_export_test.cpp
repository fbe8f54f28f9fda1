// The data side of an export over a live store (the grid fixture's clients): the class headers
// and rows it posts, written into tables by the table side as the client would, and the schemes
// it refuses before reading anything.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange/export/export_writer.h"
#include "exchange/export/srv_export.h"
#include "exchange/tables/table_driver.h"
#include "grid/grid_fixture.h"

namespace kr::test {
namespace {

class SrvExportTest : public GridTest {
 protected:
  void SetUp() override {
    RegisterTableDriverClasses();
    GridTest::SetUp();
  }

  // Runs the export of the scheme; the posts go to the table side and are noted.
  void Export(TExportDataScheme& scheme) {
    TExportWriter writer(scheme);
    PCellTree packed = PackCellTree(scheme.Tree());
    TExportPosts posts;
    posts.ClassHeader = [&](int number, int count) {
      Posts.push_back("class " + std::to_string(number) + ": " + std::to_string(count));
      TObjMaker params(TObjMaker::CreateNew);
      params.WriteInteger(1, number);
      params.WriteInteger(2, count);
      writer.HandleExportCommand(2, params);
    };
    posts.Row = [&](PCellTree row, int position) {
      TObjMaker params(TObjMaker::CreateNew);
      params.WriteCell(1, row);
      params.WriteInteger(2, position);
      writer.HandleExportCommand(3, params);
      ++Rows;
    };
    try {
      ExportSchemeObjects(packed, posts);
    } catch (...) {
      FreeCellTree(packed);
      throw;
    }
    FreeCellTree(packed);
  }

  std::vector<std::string> Posts;
  int Rows = 0;
};

TEST_F(SrvExportTest, EveryObjectOfEachClassIsPostedAndWritten) {
  TExportDataScheme scheme;
  scheme.SetFolder(Path());
  const int clients = scheme.AddClass(TOMTypeAddr(Model.Client), "Клиенты");
  scheme.AddAttr(clients, NameAddr(), "Имя");
  scheme.AddAttr(clients, ActiveAddr(), "Активен");
  // The same class again, without attributes: a table of empty rows.
  scheme.AddClass(TOMTypeAddr(Model.Client), "Пустые");
  Export(scheme);
  EXPECT_EQ(Posts, (std::vector<std::string>{"class 1: 25", "class 2: 25"}));
  EXPECT_EQ(Rows, 2 * kGridClients);

  const std::string table = Get("Клиенты.txt");
  EXPECT_EQ(table.rfind("Имя\tАктивен\r\n", 0), 0u) << Utf8(table);
  for (int n = 1; n <= kGridClients; ++n) {
    EXPECT_NE(table.find("\r\n" + ClientName(n) + "\t"), std::string::npos) << Utf8(ClientName(n));
  }
  std::string empty = "\r\n";
  for (int n = 1; n <= kGridClients; ++n) empty += "\r\n";
  EXPECT_EQ(Get("Пустые.txt"), empty);
}

TEST_F(SrvExportTest, SchemesNotFitForTheStoreAreRefusedBeforeAnyPost) {
  const struct {
    const char* name;
    std::function<void(TExportDataScheme&)> fill;
    std::string message;
  } cases[] = {
      {"a standard type", [](auto& s) { s.AddClass(TOMTypeAddr(10), "Строки"); },
       "Схема экспорта: класс 2 не является классом пользователя"},
      {"no such type", [](auto& s) { s.AddClass(TOMTypeAddr(99999), "Нет"); },
       "Схема экспорта: класс 2 не является классом пользователя"},
      {"no such attribute", [this](auto& s) { s.AddAttr(1, TOMAttrAddr(Model.Client, 999, 0), "x"); },
       "Схема экспорта: атрибут 2 класса 1 не найден в классе"},
      {"an attribute of another class",
       [this](auto& s) { s.AddAttr(1, TOMAttrAddr(Model.Client + 1000, Model.ClientName, 0), "x"); },
       "Схема экспорта: атрибут 2 класса 1 не найден в классе"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TExportDataScheme scheme;
    scheme.SetFolder(Path());
    scheme.AddClass(TOMTypeAddr(Model.Client), "Клиенты");
    scheme.AddAttr(1, NameAddr(), "Имя");
    c.fill(scheme);
    Posts.clear();
    EXPECT_THROW_MSG(Export(scheme), plat::Exception, c.message);
    EXPECT_TRUE(Posts.empty());
    EXPECT_FALSE(OnDisk("Клиенты.txt"));
  }
}

}  // namespace
}  // namespace kr::test
