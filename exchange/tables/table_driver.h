// Table drivers: each driver object reads or writes one flat table file, a list of named columns
// and rows of cells. Drivers are chosen by their format name (kept in export and import schemes)
// or by the extension of a file, from a registry of driver classes.
//
// ".tbl" (TBaseTableDriver), written only: a sequence of records, each one packed cell tree
// (cell_tree.h) whose 4-byte cell header gives the record's total size; nothing before the first
// record, nothing between records.
//
//   record 1 (header)   root NODE, child i+1 per column i: NODE { 1 = name STR, 2 = TypeID INT }
//   record 2.. (rows)   root NODE, child i+1 = the cell of column i
//
// ".txt" (TTextTableDriver), written and read: text in code page 1251, one line per row, lines
// ended by CR LF, fields separated by one TAB, no quoting. The first line names the columns.
// Reading takes any run of CR and LF as one break (empty lines are not rows); a last line without
// a break ends at the end of the file; a line longer than a cell can hold is refused.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/tables/index_list.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/containers/root_object.h"

namespace kr {

class TReadFileStream;
namespace plat {
class TFileStream;
}

// One column of a driver.
struct TTDColumn {
  std::string Name;
  std::intptr_t TypeID = 0;  // the type number written into a ".tbl" header; 0 when read from text
};

class TCustomTableDriver;
class TDriverIndexList;

// A driver class: its class operations, asked without an instance, and its virtual constructor.
struct TTableDriverClass {
  std::string (*FormatName)();
  std::string (*FormatDescription)();
  // The extensions without dots, separated by ";", the first being the default; may be empty.
  std::string (*FileExtensions)();
  std::unique_ptr<TCustomTableDriver> (*Create)();
};
using PTableDriverClass = const TTableDriverClass*;

template <class T>
PTableDriverClass TableDriverClassOf() {
  static const TTableDriverClass cls{&T::FormatName, &T::FormatDescription, &T::FileExtensions,
                                     [] { return std::unique_ptr<TCustomTableDriver>(new T()); }};
  return &cls;
}

class TCustomTableDriver : public TObject {
 public:
  static constexpr std::uint8_t kCreateMode = 0;
  static constexpr std::uint8_t kReadMode = 1;

  TCustomTableDriver();
  // Closes the table (a format closes its streams in its own destructor first).
  ~TCustomTableDriver() override;
  TCustomTableDriver(const TCustomTableDriver&) = delete;
  TCustomTableDriver& operator=(const TCustomTableDriver&) = delete;

  // Class operations.
  static std::string FormatName() { return "TCustomTableDriver"; }
  static std::string FormatDescription() { return FormatName(); }
  static std::string FileExtensions() { return {}; }

  // The file name without folder and extension.
  virtual std::string TableName() const;
  // The old folder + name + the old extension, through SetFileName.
  virtual void SetTableName(std::string_view name);

  const std::string& FileName() const { return FFileName; }
  // A different name: refused once the table is created in create mode; in read mode the table
  // is (re)opened under the new name.
  void SetFileName(std::string_view name);
  std::uint8_t Mode() const { return FMode; }
  // Switching to read mode with a file name set opens the table.
  void SetMode(std::uint8_t mode);

  int ColumnCount() const { return static_cast<int>(FColumns.size()); }
  // Nil outside the columns.
  TTDColumn* Columns(int i);
  TTDColumn* AddColumn();
  void ClearColumns() { FColumns.clear(); }

  // Read mode only ("Недопустимый режим").
  void Open();
  // Create mode only ("Необходим режим создания"), once ("Повторное создание").
  void CreateTable();

  // The cell of column i in the current row (not a copy); nil when absent.
  PConstCell Cells(int i) const;
  // Create mode only; the row takes the cell over (also when this fails).
  void SetCells(int i, PCell cell);
  // Creates the table at the first row, writes the row, and starts the next one empty.
  void Post();

  int RowCount() const { return FRowIndex ? FRowIndex->Count() : 0; }
  int CurrentRow() const { return FCurrentRow; }
  // Loads the row (0-based) when it is not the current one; outside the table raises.
  void SetCurrentRow(int row);

  void Close();

  // The column's index of the table, from the index registry under "<file>:<column>:<unique>";
  // built when new (only the column is parsed). The caller releases it with ReleaseIndexList.
  TDriverIndexList* BuildColumnIndex(int column, bool unique, TIndexProgress progress = {});

  // The row index (nil in create mode), whether it was already in the registry when taken, and
  // the column filter (-1: a row load fills every column).
  TSimpleIndexList* RowIndex() const { return FRowIndex; }
  bool RowIndexShared() const { return FRowIndexShared; }
  int ColumnFilter() const { return FColumnFilter; }
  bool Created() const { return FCreated; }

 protected:
  virtual void DoCreate() {}
  virtual void DoOpen() {}
  virtual void DoClose() {}
  virtual void DoPost() {}
  virtual void DoGoToRow(int /*row*/) {}

  // The row record, made on first use.
  TObjMaker& RowRecord();
  TObjMaker* RowRecordOrNil() const { return FRow.get(); }
  // A fresh empty row record.
  void ResetRowRecord();
  // Takes the row index of the file from the registry (sets the shared flag).
  void AcquireRowIndex();
  void ReleaseRowIndex();

 private:
  std::string FFileName;
  std::vector<TTDColumn> FColumns;
  std::uint8_t FMode = kCreateMode;
  bool FCreated = false;
  std::unique_ptr<TObjMaker> FRow;
  TSimpleIndexList* FRowIndex = nullptr;
  bool FRowIndexShared = false;
  int FCurrentRow = -1;
  int FColumnFilter = -1;
};

// A column index over a driver: the rows' keys are the driver's cells of one column.
class TDriverIndexList : public TCustomIndexList {
 public:
  int RowCount() override { return Driver ? Driver->RowCount() : 0; }
  PConstCell KeyOf(int row) override;

  TCustomTableDriver* Driver = nullptr;
  int Column = 0;
};

// ".tbl": written as packed cell-tree records; opening one for reading is refused.
class TBaseTableDriver : public TCustomTableDriver {
 public:
  TBaseTableDriver();
  ~TBaseTableDriver() override;

  static std::string FormatName();
  static std::string FormatDescription();
  static std::string FileExtensions() { return "tbl"; }

 protected:
  void DoCreate() override;
  void DoOpen() override;
  void DoClose() override;
  void DoPost() override;

 private:
  void WriteTree(PConstCellTree tree);

  std::unique_ptr<plat::TFileStream> FStream;
};

// ".txt": TAB-separated lines, written and read.
class TTextTableDriver : public TCustomTableDriver {
 public:
  TTextTableDriver();
  ~TTextTableDriver() override;

  static std::string FormatName();
  static std::string FormatDescription();
  static std::string FileExtensions() { return "txt"; }

 protected:
  void DoCreate() override;
  void DoOpen() override;
  void DoClose() override;
  void DoPost() override;
  void DoGoToRow(int row) override;

 private:
  void WriteLine(std::string& line);
  // Reads the next line, refusing one longer than a cell can hold (row -1: the header).
  bool ReadTableLine(std::string& line, int row);

  std::unique_ptr<plat::TFileStream> FWriter;
  std::unique_ptr<TReadFileStream> FReader;
};

// The next field of a TAB-separated line from the 1-based position: the text up to the next TAB
// or the end of the line; position moves past that TAB (or past the end). Past the end: atEnd
// and an empty field. With skip the text is not copied.
std::string NextField(std::string_view line, int& position, bool skip, bool& atEnd);

// --- The registry of driver classes (process-wide, main thread only) ------------------------

void RegisterTableDriver(PTableDriverClass driverClass);
// The registered classes in order.
const std::vector<PTableDriverClass>& TableDrivers();
// The first class whose FormatName is exactly the name; nil when none.
PTableDriverClass FindTableDriverByFormat(std::string_view name);
// The first class whose default extension is the file's lower-cased extension; nil when none.
PTableDriverClass FindTableDriverByFile(std::string_view fileName);
// "." + FileExtensions up to the first ";"; empty for empty extensions.
std::string TableDriverDefaultExt(PTableDriverClass driverClass);
// The two formats in their order (the ".tbl" driver, then the text driver); once however often
// it is called.
void RegisterTableDriverClasses();

}  // namespace kr
