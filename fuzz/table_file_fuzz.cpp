// Table files from any bytes. The first byte chooses the reading:
// - even: the rest is a ".txt" table opened in read mode; every row is loaded, and a unique and a
//   plain index over each of the first columns are built and checked: the plain one holds every
//   row once, both are in CompareCells order of their keys, equal keys in row order, the unique
//   one holds exactly the first row of each key. A line too long for a cell is refused with an
//   engine error and leaves nothing behind.
// - odd: the rest is a ".tbl" table opened in read mode, which is always refused with an engine
//   error.
// The index registry is empty after each input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "exchange/exchange_module.h"
#include "exchange/tables/index_list.h"
#include "exchange/tables/table_driver.h"
#include "foundation/cells/cell.h"
#include "fuzz_support.h"
#include "platform/engine_modules.h"
#include "platform/exception.h"

namespace {

using kr::TCustomTableDriver;

// Every row once, in key order, equal keys in row order; unique: only the first of each key.
void CheckIndex(TCustomTableDriver& driver, int column, bool unique) {
  kr::TDriverIndexList* list = driver.BuildColumnIndex(column, unique);
  const int rows = driver.RowCount();
  std::vector<std::string> keys(static_cast<std::size_t>(rows));
  for (int r = 0; r < rows; ++r) {
    driver.SetCurrentRow(r);
    // A line shorter than the column has no cell there; its key is the empty text.
    kr::PConstCell cell = driver.Cells(column);
    if (cell && kr::CellKind(cell) != kr::kCellStr) std::abort();
    keys[static_cast<std::size_t>(r)] = cell ? kr::CellToString(cell) : std::string();
  }
  std::vector<bool> seen(static_cast<std::size_t>(rows), false);
  std::int64_t previous = -1;
  for (int i = 0; i < list->Count(); ++i) {
    const std::int64_t row = list->Items(i);
    if (row < 0 || row >= rows || seen[static_cast<std::size_t>(row)]) std::abort();
    seen[static_cast<std::size_t>(row)] = true;
    if (previous >= 0) {
      kr::PCell a = kr::StringToCell(keys[static_cast<std::size_t>(previous)]);
      kr::PCell b = kr::StringToCell(keys[static_cast<std::size_t>(row)]);
      const int order = kr::CompareCells(a, b);
      kr::FreeCellAndNil(a);
      kr::FreeCellAndNil(b);
      if (order > 0 || (order == 0 && (unique || row < previous))) std::abort();
    }
    previous = row;
  }
  for (int r = 0; r < rows; ++r) {
    if (seen[static_cast<std::size_t>(r)]) continue;
    // A row left out is one of a unique index whose key an earlier row holds.
    bool earlier = false;
    for (int e = 0; e < r && !earlier; ++e) {
      earlier = keys[static_cast<std::size_t>(e)] == keys[static_cast<std::size_t>(r)];
    }
    if (!unique || !earlier) std::abort();
  }
  kr::ReleaseIndexList(list);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kr::plat::TEngineComposition::UpTo(kr::ExchangeModule()).RegisterClasses();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool structured = (data[0] & 1) != 0;
  const std::string path = kr::fuzz::ProcessPath("table_file", structured ? ".tbl" : ".txt");
  kr::fuzz::WriteFile(path, data + 1, size - 1);
  {
    std::unique_ptr<TCustomTableDriver> driver =
        (structured ? kr::TableDriverClassOf<kr::TBaseTableDriver>()
                    : kr::TableDriverClassOf<kr::TTextTableDriver>())
            ->Create();
    driver->SetMode(TCustomTableDriver::kReadMode);
    try {
      driver->SetFileName(path);
    } catch (const kr::plat::Exception&) {
      if (driver->ColumnCount() != 0 || driver->RowCount() != 0) std::abort();
      if (kr::IndexRegistryCount() != 0) std::abort();
      return 0;
    }
    if (structured) std::abort();  // opening a ".tbl" table is always refused
    for (int r = 0; r < driver->RowCount(); ++r) {
      driver->SetCurrentRow(r);
      for (int c = 0; c < driver->ColumnCount(); ++c) {
        kr::PConstCell cell = driver->Cells(c);
        if (cell && kr::CellKind(cell) != kr::kCellStr) std::abort();
      }
    }
    for (int c = 0; c < driver->ColumnCount() && c < 4; ++c) {
      CheckIndex(*driver, c, true);
      CheckIndex(*driver, c, false);
    }
  }
  if (kr::IndexRegistryCount() != 0) std::abort();
  return 0;
}
