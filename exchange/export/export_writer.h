// The table side of an export: makes the table of one class of the scheme (file name, driver,
// columns), appends the rows that arrive for it (the class headers and rows the data side posts,
// commands 2 and 3 of the export channel), and exports the rows of one data source directly
// (the restricted mode a data grid opens). The export dialog holds one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "exchange/export/export_scheme.h"
#include "exchange/tables/table_driver.h"
#include "foundation/cells/obj_maker.h"

namespace kr {

// The rows of a data source as restricted mode reads them: a current row that moves forward,
// the identifier of its object and the text of an attribute's value in it.
class TExportRowSource {
 public:
  virtual ~TExportRowSource() = default;
  // Moves to the first row; false when there is none.
  virtual bool First() = 0;
  // The identifier of the current row's object.
  virtual std::int64_t CurrentID() = 0;
  // The text of the attribute's value for the current object; empty without a value.
  virtual std::string AttrText(const TOMAttrAddr& address) = 0;
  // Moves one row forward; at the last row the current row stays where it is.
  virtual void Next() = 0;
};

class TExportWriter {
 public:
  // The scheme is not owned and must outlive the writer.
  explicit TExportWriter(TExportDataScheme& scheme);
  ~TExportWriter();
  TExportWriter(const TExportWriter&) = delete;
  TExportWriter& operator=(const TExportWriter&) = delete;

  // The file of the class's table: folder + "\" + table name + extension, or table name +
  // extension without a folder; the extension is "." + the requested one when given, else the
  // driver's default one.
  std::string TableFileName(int classRecord, std::string_view extension) const;

  // Frees the previous driver (closing its file), makes a driver of the scheme's format in
  // create mode on the class's file and adds its columns: "№" first with row numbers, then one
  // per attribute record. A format no driver has raises
  // "Нет драйвера таблиц для формата \"%s\"".
  void PrepareTable(int classRecord, bool rowNumbers, std::string_view extension);

  // The data side's messages: 2 = a class header (parameter 1: class number from 1), 3 = a row
  // (parameter 1: the packed row tree, children 1..n the texts of the attributes). params is the
  // message's parameter node. Any other command is logged and ignored.
  void HandleExportCommand(int command, TObjMaker& params);

  // Restricted mode: the rows of the source into the table of class record 1, numbered in the
  // column "№", with the requested extension (empty: the driver's). Answers the file written;
  // empty when the source has no row (no file is made then).
  std::string ExportRows(TExportRowSource& source, std::string_view extension);

  // Frees the driver, closing its file.
  void FreeDriver() { FDriver.reset(); }
  TCustomTableDriver* Driver() const { return FDriver.get(); }

  // Called with one step of progress (a class header, a row of restricted mode).
  std::function<void()> OnProgress;
  // Resolves the type number written for an attribute's column (the class that declares it);
  // unset: the class the current declaration reaches by the address, else the address's start.
  std::function<std::intptr_t(const TOMAttrAddr&)> ColumnTypeID;

 private:
  std::intptr_t TypeIDOf(const TOMAttrAddr& address) const;
  void Progress() {
    if (OnProgress) OnProgress();
  }

  TExportDataScheme& FScheme;
  std::unique_ptr<TCustomTableDriver> FDriver;
};

}  // namespace kr
