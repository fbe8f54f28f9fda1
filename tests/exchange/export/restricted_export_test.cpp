// Restricted mode over a live data source: the rows of a user's list form of clients are
// exported with their numbers in the "№" column and the values the scheme's attributes map to
// their columns.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "exchange/export/data_source_rows.h"
#include "exchange/export/export_writer.h"
#include "exchange/tables/table_driver.h"
#include "grid/grid_fixture.h"
#include "support/temp_folder.h"

namespace kr::test {
namespace {

// Exports the grid fixture's clients through a TExportWriter into a table file, then reads that
// file back and checks it as text. The table drivers are registered before the base fixture
// starts. Rows may come in any order, because each is matched by the client number it carries.
class RestrictedExportTest : public GridTest {
 protected:
  void SetUp() override {
    RegisterTableDriverClasses();
    GridTest::SetUp();
  }
};

// Text after the last separator is a part too, even when empty: "a\r\nb\r\n" gives "a", "b" and
// "". The separator must not be empty, or the loop would never advance.
std::vector<std::string> Split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  for (;;) {
    const std::size_t next = text.find(separator, at);
    parts.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
    if (next == std::string::npos) return parts;
    at = next + separator.size();
  }
}

TEST_F(RestrictedExportTest, EveryRowOfTheSourceIsWrittenNumbered) {
  TExportDataScheme scheme;
  scheme.SetFolder(Path());
  const int clients = scheme.AddClass(TOMTypeAddr(Model.Client), "Клиенты");
  // The scheme names two columns; the writer puts "№" before them, hence three fields per line.
  scheme.AddAttr(clients, NumberAddr(), "Номер клиента");
  scheme.AddAttr(clients, NameAddr(), "Имя");
  TExportWriter writer(scheme);
  int progress = 0;
  writer.OnProgress = [&] { ++progress; };
  TDataSourceRows rows(*Source);
  const std::string written = writer.ExportRows(rows, "xls");
  Run();
  EXPECT_TEXT_EQ(Path() + "\\Клиенты.xls", written);
  EXPECT_EQ(progress, kGridClients - 1);

  const std::vector<std::string> lines = Split(Get("Клиенты.xls"), "\r\n");
  // Asserted because the loop below indexes lines up to kGridClients.
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kGridClients + 2)) << "header, rows, end";
  EXPECT_TEXT_EQ("№\tНомер клиента\tИмя", lines[0]);
  EXPECT_EQ(lines.back(), "");
  std::set<int> numbers;
  for (int row = 1; row <= kGridClients; ++row) {
    const std::vector<std::string> fields = Split(lines[static_cast<std::size_t>(row)], "\t");
    ASSERT_EQ(fields.size(), 3u) << Utf8(lines[static_cast<std::size_t>(row)]);
    EXPECT_EQ(fields[0], std::to_string(row));
    std::string number = fields[1];
    // In the default C locale std::stod stops at a comma, so a decimal comma becomes a point
    // first.
    for (char& c : number) c = c == ',' ? '.' : c;
    const int n = static_cast<int>(std::stod(number));
    EXPECT_TEXT_EQ(ClientName(n), fields[2]) << "row " << row;
    numbers.insert(n);
  }
  // As many distinct numbers as rows means no client was repeated in place of another.
  EXPECT_EQ(numbers.size(), static_cast<std::size_t>(kGridClients)) << "every client once";
}

}  // namespace
}  // namespace kr::test
