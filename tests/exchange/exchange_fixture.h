// The exchange's tests: a fresh folder per test with the engine's classes composed up to the
// exchange's module (the table drivers registered, the address classes in the value registry),
// and the check that a test leaves no index list behind in the registry.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "exchange/exchange_module.h"
#include "exchange/tables/index_list.h"
#include "exchange/tables/table_driver.h"
#include "foundation/base/errors.h"
#include "platform/engine_services.h"
#include "support/engine_fixture.h"
#include "support/temp_folder.h"
#include "support/text_print.h"

namespace kr::test {

class ExchangeTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    Services = std::make_unique<plat::TScopedEngineServices>(ComposeEngineUpTo(ExchangeModule()));
  }
  void TearDown() override {
    EXPECT_EQ(IndexRegistryCount(), 0) << "an index list was left in the registry";
    Services.reset();
    TempFolderTest::TearDown();
  }

  // A driver of the class, in create mode on the file under the folder, with the columns.
  static std::unique_ptr<TCustomTableDriver> Writer(PTableDriverClass cls, const std::string& file,
                                                    const std::vector<std::string>& columns) {
    auto driver = cls->Create();
    driver->SetFileName(file);
    for (const auto& name : columns) driver->AddColumn()->Name = name;
    return driver;
  }

  // A text driver in read mode on the file.
  static std::unique_ptr<TCustomTableDriver> Reader(const std::string& file) {
    auto driver = TableDriverClassOf<TTextTableDriver>()->Create();
    driver->SetMode(TCustomTableDriver::kReadMode);
    driver->SetFileName(file);
    return driver;
  }

  // Every row of a read driver: the texts of its cells, "<absent>" for a missing one.
  static std::vector<std::vector<std::string>> Rows(TCustomTableDriver& driver) {
    std::vector<std::vector<std::string>> rows;
    for (int r = 0; r < driver.RowCount(); ++r) {
      driver.SetCurrentRow(r);
      std::vector<std::string> row;
      for (int c = 0; c < driver.ColumnCount(); ++c) {
        PConstCell cell = driver.Cells(c);
        row.push_back(cell ? CellToString(cell) : "<absent>");
      }
      rows.push_back(row);
    }
    return rows;
  }

  static std::vector<std::string> ColumnNames(TCustomTableDriver& driver) {
    std::vector<std::string> names;
    for (int c = 0; c < driver.ColumnCount(); ++c) names.push_back(driver.Columns(c)->Name);
    return names;
  }

  std::unique_ptr<plat::TScopedEngineServices> Services;
};

}  // namespace kr::test
