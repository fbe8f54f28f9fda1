/*
 * Writes exported rows into a table file through the driver that the scheme's format names.
 * PrepareTable makes the driver with its columns; rows then come either as messages, where command
 * 2 must precede command 3, or from a row source that ExportRows walks by itself. Both ways share
 * the one current driver, and preparing a table or freeing the driver ends the one before.
 */
#include "exchange/export/export_writer.h"

#include "data/transactions/data_starter.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/jobs/sys_log.h"
#include "metadata/model/decl_address.h"
#include "platform/format.h"

namespace kr {

namespace {

// The type number of the standard string type: the "№" column's.
constexpr std::intptr_t kStringTypeID = 10;

// The row tree of a posted row, checked whole before any of it is read.
PCellTree CheckedRowTree(PConstCell cell) {
  // The kind is tested first, then the block against its own size; the copy handed back is
  // independent of the message.
  if (CellKind(cell) != kCellTree) RaiseError("Запись строки экспорта не является деревом ячеек");
  CheckCellTreeBlock(cell, CellSize(cell));
  return CopyCell(cell);
}

}  // namespace

TExportWriter::TExportWriter(TExportDataScheme& scheme) : FScheme(scheme) {}

TExportWriter::~TExportWriter() = default;

std::string TExportWriter::TableFileName(int classRecord, std::string_view extension) const {
  std::string ext;
  // Folder "C:\out", table "Cars" and extension "txt" give "C:\out\Cars.txt". With no extension
  // requested and an unknown format the name stays bare.
  if (!extension.empty()) {
    ext = "." + std::string(extension);
  } else if (PTableDriverClass driver = FindTableDriverByFormat(FScheme.DriverFormat())) {
    ext = TableDriverDefaultExt(driver);
  }
  const std::string folder = FScheme.Folder();
  const std::string table = FScheme.TableName(classRecord) + ext;
  return folder.empty() ? table : folder + "\\" + table;
}

std::intptr_t TExportWriter::TypeIDOf(const TOMAttrAddr& address) const {
  if (ColumnTypeID) return ColumnTypeID(address);
  if (TDeclaration* declaration = GetCurrentDeclaration()) {
    if (const auto attr = address.ToAttrAddr()) {
      // A resolved number of 0 counts as not found and falls through to the address's own start.
      if (const std::int32_t idt = attr->ResolvedIDT(*declaration)) return idt;
    }
  }
  return address.IDT;
}

void TExportWriter::PrepareTable(int classRecord, bool rowNumbers, std::string_view extension) {
  // Dropped before anything can raise, so after a failed preparation no rows go into the previous
  // table.
  FDriver.reset();
  const std::string format = FScheme.DriverFormat();
  PTableDriverClass driverClass = FindTableDriverByFormat(format);
  if (!driverClass) RaiseError(plat::Format("Нет драйвера таблиц для формата \"%s\"", {format}));
  // The class's fields are read first, so that a record that is not there makes no driver.
  const std::string fileName = TableFileName(classRecord, extension);
  auto driver = driverClass->Create();
  driver->SetFileName(fileName);
  driver->SetMode(TCustomTableDriver::kCreateMode);
  if (rowNumbers) {
    TTDColumn* column = driver->AddColumn();
    column->Name = "№";
    column->TypeID = kStringTypeID;
  }
  for (int a = 1; a <= FScheme.AttrCount(classRecord); ++a) {
    TTDColumn* column = driver->AddColumn();
    column->Name = FScheme.ColumnName(classRecord, a);
    // A column without an address keeps the type number the driver gave it.
    if (const TOMAttrAddr* address = FScheme.AttrAddr(classRecord, a)) {
      column->TypeID = TypeIDOf(*address);
    }
  }
  // Kept only when its columns are complete; command 3 takes a set driver as ready for rows.
  FDriver = std::move(driver);
}

void TExportWriter::HandleExportCommand(int command, TObjMaker& params) {
  switch (command) {
    case 2:
      PrepareTable(params.ReadInteger(1), false, {});
      Progress();
      return;
    case 3: {
      if (!FDriver) RaiseError("Не было посылки о типе класса");
      PCellTree tree = CheckedRowTree(params.CellAt(1));
      TObjMaker row(TObjMaker::CreateOn, tree, true);
      const int count = row.ChildCount(0);
      // Row children count from 1 and table columns from 0. Child 1 fits column 0 because command
      // 2 prepares the table without "№".
      for (int k = 1; k <= count; ++k) FDriver->SetCells(k - 1, CopyCell(row.CellAt(k)));
      FDriver->Post();
      return;
    }
    default:
      TSysLog::WriteAs("DP_Export", "получена неизвестная команда");
      return;
  }
}

std::string TExportWriter::ExportRows(TExportRowSource& source, std::string_view extension) {
  if (!source.First()) return {};
  PrepareTable(1, true, extension);
  const std::string fileName = FDriver->FileName();
  const int attrs = FScheme.AttrCount(1);
  for (std::int64_t n = 1;; ++n) {
    const std::int64_t id = source.CurrentID();
    // The row number takes column 0, so attribute a lands in column a without a shift.
    FDriver->SetCells(0, StringToCell(std::to_string(n)));
    for (int a = 1; a <= attrs; ++a) {
      const TOMAttrAddr* address = FScheme.AttrAddr(1, a);
      FDriver->SetCells(a, StringToCell(address ? source.AttrText(*address) : std::string()));
    }
    FDriver->Post();
    source.Next();
    // Next stays on the last row, so an unchanged identifier ends the loop: with objects 5, 6, 7
    // the third Next still answers 7. Neighbouring rows must therefore have different identifiers.
    if (source.CurrentID() == id) break;
    Progress();
  }
  FDriver.reset();
  return fileName;
}

}  // namespace kr
