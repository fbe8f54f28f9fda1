/*
 * Holds an import scheme as a cell tree of table and column records and, beside it, each table's
 * run-time data: driver, row source, row states and indexes. Tables and scheme columns are
 * numbered from 1, rows and file columns from 0. Drivers and row sources are opened on first use
 * from the data folder, and a cell read maps the shown row to a source row and the scheme column
 * to a file column. Changes reported through NotifyChanged(true) clear FSynchronized, and until it
 * is set again CanApplyAll refuses. Load checks a file in a separate scheme before it replaces the
 * current tree.
 */
#include "exchange/import/import_scheme.h"

#include <algorithm>

#include "exchange/tables/table_driver.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/files/engine_paths.h"
#include "foundation/jobs/sys_log.h"
#include "platform/file.h"
#include "platform/format.h"

namespace kr {

namespace {

constexpr const char* kSchemeLog = "DataImport";

[[noreturn]] void RaiseNoImportRecord(int record) {
  RaiseError(plat::Format("Нет записи %d в схеме импорта", {record}));
}

// An absent field passes, so a record may leave out its optional fields; only a field stored with
// another kind is refused.
bool IsImportKindOrNil(PConstCell cell, std::uint8_t kind) { return !cell || CellKind(cell) == kind; }

// A negative number would wrap to a huge one, so a number has to be range-checked before it is
// turned into a tree step or compared with a vector's size.
std::uint32_t Slot(int n) { return static_cast<std::uint32_t>(n); }

// An integer field as stored; 0 when absent.
std::int32_t SchemeIntOf(const TObjMaker& maker, std::initializer_list<std::uint32_t> steps, int field) {
  // Reading moves the maker's current position into the record, hence the cast. Every way out, the
  // exception path included, must call LeaveChild, or the next access would start from inside this
  // record.
  auto& m = const_cast<TObjMaker&>(maker);
  m.EnterPath(steps, true);
  std::int32_t value = 0;
  try {
    value = CellKind(m.CellAt(field)) == kCellInt ? m.ReadInteger(field) : 0;
  } catch (...) {
    m.LeaveChild();
    throw;
  }
  m.LeaveChild();
  return value;
}
bool SchemeBoolOf(const TObjMaker& maker, std::initializer_list<std::uint32_t> steps, int field) {
  auto& m = const_cast<TObjMaker&>(maker);
  m.EnterPath(steps, true);
  bool value = false;
  try {
    // The kind is tested first, so an absent field or one of another kind reads as false and
    // ReadBoolean is not called for it.
    value = CellKind(m.CellAt(field)) == kCellBool && m.ReadBoolean(field);
  } catch (...) {
    m.LeaveChild();
    throw;
  }
  m.LeaveChild();
  return value;
}

}  // namespace

// --- Row states ---------------------------------------------------------------------------------

int TRowState::ValueFlags(int column) const {
  // The flags reach only as far as the highest column set so far, so a column past the end simply
  // has no flags and gives 0.
  if (column < 1 || column > static_cast<int>(FValueFlags.size())) return 0;
  return FValueFlags[static_cast<std::size_t>(column - 1)];
}

// Each setter calls this before it changes anything, so a read-only state stays as it was when the
// error is raised.
void TRowState::CheckWritable() const {
  if (FReadOnly) RaiseError("Допустимо только чтение");
}

void TRowState::SetWrittenObject(TObjId id) {
  CheckWritable();
  FWrittenObject = id;
}

void TRowState::SetErrorFlags(std::uint8_t flags) {
  CheckWritable();
  FErrorFlags = flags;
}

void TRowState::SetErrorDescription(std::string_view text) {
  CheckWritable();
  FErrorDescription = text;
}

void TRowState::SetFoundObject(TObjId id) {
  CheckWritable();
  FFoundObject = id;
}

void TRowState::SetApplyError(std::string_view text) {
  CheckWritable();
  FApplyError = text;
}

void TRowState::SetAction(std::uint8_t action) {
  CheckWritable();
  if (action > kActionWriteOver) RaiseError(plat::Format("Неверное действие строки: %d", {action}));
  FAction = action;
}

void TRowState::SetValueFlags(int column, int flags) {
  CheckWritable();
  if (column < 1 || column > kMaxImportColumns) RaiseNoImportRecord(column);
  // Columns skipped over are filled with 0: setting column 3 on an empty state makes three
  // entries, and columns 1 and 2 read as 0.
  if (static_cast<int>(FValueFlags.size()) < column) FValueFlags.resize(static_cast<std::size_t>(column));
  FValueFlags[static_cast<std::size_t>(column - 1)] = flags;
}

// Growth throws away every stored state instead of extending the list, while a smaller count
// changes nothing. With 10 states, a count of 12 leaves 12 empty slots and a count of 8 leaves the
// 10 as they are. A reference obtained from Edit does not survive growth.
void TRowStateList::Fit(int rowCount) {
  if (rowCount > Count()) {
    FStates.clear();
    FStates.resize(static_cast<std::size_t>(rowCount));
  }
}

// One shared object answers for rows without a state of their own, so reading a large table
// allocates nothing per row.
const TRowState& TRowStateList::SharedEmpty() {
  static const TRowState empty(true);
  return empty;
}

const TRowState& TRowStateList::State(int row) const {
  if (row < 0 || row >= Count() || !FStates[static_cast<std::size_t>(row)]) return SharedEmpty();
  return *FStates[static_cast<std::size_t>(row)];
}

// Creates the state on first demand. A row out of range raises here, whereas State answers it with
// the shared empty one, which must not be written.
TRowState& TRowStateList::Edit(int row) {
  if (row < 0 || row >= Count()) RaiseError(plat::Format("Нет строки %d", {row}));
  auto& state = FStates[static_cast<std::size_t>(row)];
  if (!state) state = std::make_unique<TRowState>();
  return *state;
}

// --- Row source ---------------------------------------------------------------------------------

int TVirtualList::DriverRowCount() const { return FDriver.RowCount(); }

// The file's rows come first and the appended ones follow: with 100 driver rows, row 102 is
// FAppended[2]. A row or column outside the list gives null, not an error.
PConstCell TVirtualList::Cell(int row, int column) {
  const int driverRows = DriverRowCount();
  if (row < 0 || row >= RowCount() || column < 0) return nullptr;
  if (row < driverRows) {
    // The driver reads from its current row, so it is positioned before each read; a cell read
    // therefore moves the driver's cursor.
    FDriver.SetCurrentRow(row);
    return FDriver.Cells(column);
  }
  const auto& cells = FAppended[static_cast<std::size_t>(row - driverRows)];
  // An appended row is only as long as its highest written column, so a shorter one has null cells
  // at its end.
  return column < static_cast<int>(cells.size()) ? cells[static_cast<std::size_t>(column)].get()
                                                 : nullptr;
}

void TVirtualList::SetCell(int row, int column, PCell cell) {
  // The holder takes the cell before any check, so a refused write does not leak it.
  TCellHolder held(cell);
  const int driverRows = DriverRowCount();
  // Rows that come from the file cannot be written, only those made by AddRow. A negative row is
  // also caught here, before it could become an index.
  if (row < driverRows) RaiseError("Запись в защищенную область списка запрещена");
  if (row >= RowCount()) RaiseError(plat::Format("Нет строки %d", {row}));
  if (column < 0 || column >= kMaxImportColumns) RaiseNoImportRecord(column);
  auto& cells = FAppended[static_cast<std::size_t>(row - driverRows)];
  if (static_cast<int>(cells.size()) <= column) cells.resize(static_cast<std::size_t>(column) + 1);
  cells[static_cast<std::size_t>(column)] = std::move(held);
}

// The new row has no cells until SetCell writes them. The result is its number in the whole list,
// the one Cell and SetCell expect.
int TVirtualList::AddRow() {
  FAppended.emplace_back();
  return RowCount() - 1;
}

// --- The scheme ---------------------------------------------------------------------------------

TImportDataScheme::TTableData::~TTableData() {
  // The order matters: the unique list holds rows of the row source, and the row source was built
  // on the driver, so each goes before what it depends on.
  ReleaseIndexList(Unique);
  Rows.reset();
  Driver.reset();
}

TImportDataScheme::TImportDataScheme() : TObjAddrMaker(CreateNew) { New(); }

TImportDataScheme::~TImportDataScheme() { DropData(); }

void TImportDataScheme::New() {
  // The run-time data is kept by table number, so it must not outlive the tree those numbers
  // belong to. OnChanged is not called from here.
  DropData();
  NewTree(kCellTree, true, 0);
  ResetChildRecords();
  FSynchronized = false;
}

void TImportDataScheme::DropData() { FData.clear(); }

PCell TImportDataScheme::TableCell(int table, int field) const {
  // Makes no check of range or kind, which lets CheckShape look at a field before it knows what is
  // stored there. The route is freed by hand once the cell is found.
  TRoute route = RouteFromArray({Slot(ids::kTables), Slot(table), Slot(field)});
  PCell cell = CellAtPath(route);
  FreeRoute(route);
  return cell;
}

PCell TImportDataScheme::ColumnCell(int table, int column, int field) const {
  TRoute route = RouteFromArray({Slot(ids::kTables), Slot(table), Slot(ids::kColumns), Slot(column), Slot(field)});
  PCell cell = CellAtPath(route);
  FreeRoute(route);
  return cell;
}

int TImportDataScheme::TableCount() const { return ChildCount(ids::kTables); }

void TImportDataScheme::CheckTable(int table) const {
  // Deleted tables keep their numbers and pass this check too, which is why RestoreTable can use
  // it.
  if (table < 1 || table > TableCount()) RaiseNoImportRecord(table);
}

void TImportDataScheme::CheckColumn(int table, int column) const {
  CheckTable(table);
  if (column < 1 || column > ColumnCount(table)) RaiseNoImportRecord(column);
}

std::string TImportDataScheme::TableName(int table) const {
  CheckTable(table);
  return CellToString(TableCell(table, ids::kName));
}

void TImportDataScheme::SetTableName(int table, std::string_view name) {
  CheckTable(table);
  {
    TMakerChildScope tables(*this, ids::kTables);
    TMakerChildScope rec(*this, table);
    WriteString(ids::kName, name);
  }
  NotifyChanged(false);
}

std::string TImportDataScheme::FormatName(int table) const {
  CheckTable(table);
  return CellToString(TableCell(table, ids::kFormat));
}

std::string TImportDataScheme::FileName(int table) const {
  CheckTable(table);
  return CellToString(TableCell(table, ids::kFile));
}

std::string TImportDataScheme::FilePath(int table) const {
  CheckTable(table);
  return CellToString(TableCell(table, ids::kPath));
}

bool TImportDataScheme::Deleted(int table) const {
  CheckTable(table);
  return SchemeBoolOf(*this, {Slot(ids::kTables), Slot(table)}, ids::kDeleted);
}

const TOMTypeAddr* TImportDataScheme::TableClass(int table) {
  CheckTable(table);
  TMakerChildScope tables(*this, ids::kTables);
  TMakerChildScope rec(*this, table);
  // The cast gives null both for an absent class and for an address of another kind.
  return dynamic_cast<const TOMTypeAddr*>(AddrField(ids::kClass));
}

void TImportDataScheme::SetTableClass(int table, const TOMTypeAddr* address) {
  CheckTable(table);
  {
    TMakerChildScope tables(*this, ids::kTables);
    TMakerChildScope rec(*this, table);
    SetAddrField(ids::kClass, address);
  }
  NotifyChanged(true);
}

// The result holds table numbers, not positions: with three tables of which the second is deleted
// it is 1 and 3.
std::vector<int> TImportDataScheme::Tables(bool withDeleted) const {
  std::vector<int> tables;
  for (int t = 1; t <= TableCount(); ++t)
    if (withDeleted || !Deleted(t)) tables.push_back(t);
  return tables;
}

int TImportDataScheme::ColumnCount(int table) const {
  CheckTable(table);
  PCell node = TableCell(table, ids::kColumns);
  // The node's data holds 4 bytes for each child, so 12 bytes mean 3 columns. A table without a
  // column node has 0.
  return CellKind(node) == kCellNode ? static_cast<int>(CellDataSize(node) / 4) : 0;
}

std::string TImportDataScheme::ColumnName(int table, int column) const {
  CheckColumn(table, column);
  return CellToString(ColumnCell(table, column, ids::kColName));
}

// An absent field reads as 0, which is also the valid number of the file's first column. Several
// scheme columns may read the same file column, as CreateRefTable arranges.
int TImportDataScheme::FileColumn(int table, int column) const {
  CheckColumn(table, column);
  return SchemeIntOf(*this, {Slot(ids::kTables), Slot(table), Slot(ids::kColumns), Slot(column)}, ids::kFileColumn);
}

// 0 means that the column refers to no table; real table numbers start at 1.
int TImportDataScheme::RefTable(int table, int column) const {
  CheckColumn(table, column);
  return SchemeIntOf(*this, {Slot(ids::kTables), Slot(table), Slot(ids::kColumns), Slot(column)}, ids::kRefTable);
}

int TImportDataScheme::RefColumn(int table, int column) const {
  CheckColumn(table, column);
  return SchemeIntOf(*this, {Slot(ids::kTables), Slot(table), Slot(ids::kColumns), Slot(column)}, ids::kRefColumn);
}

bool TImportDataScheme::Unique(int table, int column) const {
  CheckColumn(table, column);
  return SchemeBoolOf(*this, {Slot(ids::kTables), Slot(table), Slot(ids::kColumns), Slot(column)}, ids::kUnique);
}

const TOMAttrAddr* TImportDataScheme::ColumnAttr(int table, int column) {
  CheckColumn(table, column);
  EnterPath({Slot(ids::kTables), Slot(table), Slot(ids::kColumns), Slot(column)}, true);
  const TOMAddr* address = nullptr;
  try {
    address = AddrField(ids::kAttr);
  } catch (...) {
    LeaveChild();
    throw;
  }
  LeaveChild();
  return dynamic_cast<const TOMAttrAddr*>(address);
}

TImportColumnKind TImportDataScheme::AssignedKind(int table, int column) {
  // A reference wins over an attribute, since SetColumnRef leaves a stored attribute in place;
  // once the reference is set back to 0 the attribute counts again. An attribute address with an
  // empty path is a plain attribute, one with steps in its path is a data link.
  if (RefTable(table, column) != 0) return ickReference;
  const TOMAttrAddr* address = ColumnAttr(table, column);
  if (!address) return ickNone;
  return address->PathCount() == 0 ? ickAttribute : ickDataLink;
}

void TImportDataScheme::SetColumnAttr(int table, int column, const TOMAttrAddr* address) {
  CheckColumn(table, column);
  {
    EnterPath({Slot(ids::kTables), Slot(table), Slot(ids::kColumns), Slot(column)}, true);
    try {
      SetAddrField(ids::kAttr, address);
    } catch (...) {
      LeaveChild();
      throw;
    }
    LeaveChild();
  }
  // The index was built for the former assignment, and CellConflict would go on reading its
  // results if it stayed.
  DropColumnIndex(table, column);
  NotifyChanged(true);
}

void TImportDataScheme::SetColumnRef(int table, int column, int refTable, int refColumn) {
  CheckColumn(table, column);
  // The target is checked before anything is written, so a bad reference leaves the column
  // unchanged. Table 0 removes the reference and also forces the column to 0, because CheckShape
  // refuses a reference column without a table.
  if (refTable != 0) CheckColumn(refTable, refColumn);
  {
    EnterPath({Slot(ids::kTables), Slot(table), Slot(ids::kColumns), Slot(column)}, true);
    WriteInteger(ids::kRefTable, refTable);
    WriteInteger(ids::kRefColumn, refTable != 0 ? refColumn : 0);
    LeaveChild();
  }
  DropColumnIndex(table, column);
  NotifyChanged(true);
}

void TImportDataScheme::SetUnique(int table, int column, bool unique) {
  CheckColumn(table, column);
  // Setting the mark clears it on every other column, so a table has at most one unique column, as
  // CheckShape demands. With three columns, marking the third writes false, false, true; unmarking
  // writes only the column named.
  for (int c = 1; c <= ColumnCount(table); ++c) {
    if (c != column && !unique) continue;
    EnterPath({Slot(ids::kTables), Slot(table), Slot(ids::kColumns), Slot(c)}, true);
    WriteBoolean(ids::kUnique, c == column && unique);
    LeaveChild();
  }
  NotifyChanged(true);
}

// --- Operations ---------------------------------------------------------------------------------

int TImportDataScheme::AppendTable(std::string_view name, std::string_view format,
                                   std::string_view file, std::string_view path) {
  // Deleted tables count towards the limit, as their records stay in the tree. The new table takes
  // the next number. Nobody is notified here; AddTable and CreateRefTable do that once the columns
  // are in place too.
  if (TableCount() >= kMaxImportTables) RaiseError("Слишком много таблиц в схеме импорта");
  const int table = TableCount() + 1;
  EnterPath({Slot(ids::kTables), Slot(table)}, true);
  try {
    WriteString(ids::kName, name);
    // An empty format is left out of the record, and GetDriver then answers null for the table
    // instead of raising.
    if (!format.empty()) WriteString(ids::kFormat, format);
    WriteInteger(ids::kReserved, 0);
    WriteString(ids::kFile, file);
    if (!path.empty()) WriteString(ids::kPath, path);
  } catch (...) {
    LeaveChild();
    throw;
  }
  LeaveChild();
  return table;
}

int TImportDataScheme::AppendColumn(int table, std::string_view name, int fileColumn) {
  // ColumnCount also refuses a wrong table number, so the path below is entered only for an
  // existing table.
  const int column = ColumnCount(table) + 1;
  if (column > kMaxImportColumns) RaiseError("Слишком много колонок в таблице импорта");
  EnterPath({Slot(ids::kTables), Slot(table), Slot(ids::kColumns), Slot(column)}, true);
  WriteString(ids::kColName, name);
  WriteInteger(ids::kFileColumn, fileColumn);
  LeaveChild();
  return column;
}

int TImportDataScheme::AddTable(std::string_view path) {
  PTableDriverClass driver = FindTableDriverByFile(path);
  if (!driver) {
    RaiseError(plat::Format("Нет драйвера таблиц для файла %s", {std::string(path)}));
  }
  // The header is read before the record is added, so that a file that cannot be read adds
  // nothing.
  auto reader = driver->Create();
  reader->SetMode(TCustomTableDriver::kReadMode);
  reader->SetFileName(path);
  // Checked before AppendTable, so a file that is too wide adds no half-filled table.
  if (reader->ColumnCount() > kMaxImportColumns) RaiseError("Слишком много колонок в таблице импорта");
  // The record gets both the bare file name and the full path, but GetDriver later uses only the
  // bare name, joined to the data folder. This reader serves for the header alone and is freed on
  // return.
  const int table = AppendTable(ExtractFileTitle(path), driver->FormatName(), ExtractFileName(path), path);
  // The scheme column number is one above the file column: file column 0 becomes scheme column 1.
  for (int c = 0; c < reader->ColumnCount(); ++c) AppendColumn(table, reader->Columns(c)->Name, c);
  NotifyChanged(true);
  return table;
}

void TImportDataScheme::LoadColumns(int table) {
  CheckTable(table);
  {
    TMakerChildScope tables(*this, ids::kTables);
    TMakerChildScope rec(*this, table);
    // The old column records go as a whole, and with them their attributes, references and unique
    // marks; only names and file columns are rebuilt from the header.
    DeleteChild(ids::kColumns, false);
  }
  // Indexes are kept by column number, and after a reload the same number may mean another column.
  if (TTableData* data = FData.size() >= Slot(table) ? FData[Slot(table - 1)].get() : nullptr)
    data->Indexes.clear();
  TCustomTableDriver* driver = GetDriver(table);
  if (!driver) return;
  // Columns past the limit are dropped silently here, whereas AddTable refuses such a file.
  for (int c = 0; c < driver->ColumnCount() && c < kMaxImportColumns; ++c)
    AppendColumn(table, driver->Columns(c)->Name, c);
}

// Makes a second table over the same file with one unique column that reads the same file column
// as the given one. The given column is not pointed at the new table here; that takes
// SetColumnRef.
int TImportDataScheme::CreateRefTable(int table, int column) {
  CheckColumn(table, column);
  const int fileColumn = FileColumn(table, column);
  const int added = AppendTable(ColumnName(table, column), FormatName(table), FileName(table), "");
  const int only = AppendColumn(added, "Наименование", fileColumn);
  EnterPath({Slot(ids::kTables), Slot(added), Slot(ids::kColumns), Slot(only)}, true);
  WriteBoolean(ids::kUnique, true);
  LeaveChild();
  NotifyChanged(true);
  return added;
}

// The record is only marked, because removing it would shift the numbers that other tables'
// references and the run-time data go by. References to it from tables still in use are cleared,
// together with those columns' attribute and unique mark.
void TImportDataScheme::DeleteTable(int table) {
  CheckTable(table);
  for (int t : Tables()) {
    if (t == table) continue;
    for (int c = 1; c <= ColumnCount(t); ++c) {
      if (RefTable(t, c) != table) continue;
      EnterPath({Slot(ids::kTables), Slot(t), Slot(ids::kColumns), Slot(c)}, true);
      WriteInteger(ids::kRefTable, 0);
      WriteInteger(ids::kRefColumn, 0);
      SetAddrField(ids::kAttr, nullptr);
      WriteBoolean(ids::kUnique, false);
      LeaveChild();
      // The column has lost its assignment, so its index no longer describes anything.
      DropColumnIndex(t, c);
    }
  }
  {
    TMakerChildScope tables(*this, ids::kTables);
    TMakerChildScope rec(*this, table);
    WriteBoolean(ids::kDeleted, true);
  }
  NotifyChanged(true);
}

// Takes off the mark only: references that DeleteTable cleared in other tables do not come back
// and have to be set again.
void TImportDataScheme::RestoreTable(int table) {
  CheckTable(table);
  {
    TMakerChildScope tables(*this, ids::kTables);
    TMakerChildScope rec(*this, table);
    WriteBoolean(ids::kDeleted, false);
  }
  NotifyChanged(true);
}

void TImportDataScheme::SetDataPath(std::string_view folder) {
  FDataPath = folder;
  // Open drivers still read from the former folder, so they are closed for every table, deleted
  // ones included. GetDriver opens them again in the new folder on first use.
  for (int t = 1; t <= TableCount(); ++t) FreeTableReaders(t);
  NotifyChanged(true);
}

void TImportDataScheme::NotifyChanged(bool invalidate) {
  // Cleared before the handler runs, so a handler that asks CanApplyAll already gets the new
  // answer.
  if (invalidate) FSynchronized = false;
  if (OnChanged) OnChanged();
}

bool TImportDataScheme::CanApplyAll() {
  // Conflicts are read from the column indexes, which may be out of date after a change, so
  // without synchronisation the tables are not even asked. Deleted tables do not block applying.
  if (!FSynchronized) return false;
  for (int t : Tables())
    if (HasConflicts(t, true)) return false;
  return true;
}

// --- Table data ---------------------------------------------------------------------------------

TImportDataScheme::TTableData& TImportDataScheme::Data(int table) {
  CheckTable(table);
  // The list grows only to the highest table used. Its entries are separate objects, so a
  // reference to one table's data stays valid when the list grows for another.
  if (FData.size() < Slot(table)) FData.resize(Slot(table));
  auto& data = FData[Slot(table - 1)];
  if (!data) data = std::make_unique<TTableData>();
  return *data;
}

const TImportDataScheme::TTableData* TImportDataScheme::DataOrNil(int table) const {
  // The reading counterpart of Data: it creates nothing and answers a wrong number with null.
  if (table < 1 || FData.size() < Slot(table)) return nullptr;
  return FData[Slot(table - 1)].get();
}

// Closes the file side of a table only; the row states, the data source and the DataLoaded flag
// stay.
void TImportDataScheme::FreeTableReaders(int table) {
  if (table < 1 || FData.size() < Slot(table) || !FData[Slot(table - 1)]) return;
  TTableData& data = *FData[Slot(table - 1)];
  // The unique list and the column indexes hold rows of the row source that goes.
  ReleaseIndexList(data.Unique);
  data.ShowByUnique = false;
  data.Indexes.clear();
  data.Rows.reset();
  data.Driver.reset();
}

void TImportDataScheme::DropColumnIndex(int table, int column) {
  if (table < 1 || FData.size() < Slot(table) || !FData[Slot(table - 1)]) return;
  auto& indexes = FData[Slot(table - 1)]->Indexes;
  // The slot is emptied, not erased, so the other columns' indexes keep their places.
  if (column >= 1 && indexes.size() >= Slot(column)) indexes[Slot(column - 1)].reset();
}

TCustomTableDriver* TImportDataScheme::GetDriver(int table) {
  TTableData& data = Data(table);
  // Opened once and then kept until FreeTableReaders or DropData. Null means that the table has no
  // format; an unknown format or a missing file raises.
  if (data.Driver) return data.Driver.get();
  const std::string format = FormatName(table);
  if (format.empty()) return nullptr;
  PTableDriverClass cls = FindTableDriverByFormat(format);
  if (!cls) RaiseError(plat::Format("Нет драйвера таблиц формата %s", {format}));
  const std::string file = FileName(table);
  // A stored file name names a file of the data folder, never one elsewhere.
  if (file.empty() || file.find('/') != std::string::npos || file.find('\\') != std::string::npos ||
      file == "." || file == "..") {
    RaiseError(plat::Format("файл [%s] не найден", {file}));
  }
  const std::string path = JoinPath(FDataPath, file);
  if (!plat::FileExists(path)) RaiseError(plat::Format("файл [%s] не найден", {path}));
  auto driver = cls->Create();
  driver->SetMode(TCustomTableDriver::kReadMode);
  driver->SetFileName(path);
  // Stored only after the file name has been accepted, so a failed opening leaves no half-ready
  // driver and the next call tries again.
  data.Driver = std::move(driver);
  return data.Driver.get();
}

bool TImportDataScheme::HasData(int table) {
  CheckTable(table);
  if (FDataPath.empty()) return false;
  const std::string file = FileName(table);
  if (file.empty() || file.find('/') != std::string::npos || file.find('\\') != std::string::npos)
    return false;
  // Only the file's presence is tested; the file is not opened, so true does not mean that it can
  // be read. A success also sets DataLoaded, which a later failure does not clear.
  if (!plat::FileExists(JoinPath(FDataPath, file))) return false;
  Data(table).DataLoaded = true;
  return true;
}

bool TImportDataScheme::DataLoaded(int table) const {
  const TTableData* data = DataOrNil(table);
  return data && data->DataLoaded;
}

int TImportDataScheme::UniqueColumn(int table) const {
  for (int c = 1; c <= ColumnCount(table); ++c)
    if (Unique(table, c)) return c;
  return 0;
}

bool TImportDataScheme::ShowByUnique(int table) const {
  const TTableData* data = DataOrNil(table);
  // The flag alone is not enough: without a unique list there is nothing to map rows by, and the
  // table shows its plain rows.
  return data && data->ShowByUnique && data->Unique;
}

void TImportDataScheme::SetShowByUnique(int table, bool value) {
  CheckTable(table);
  TTableData& data = Data(table);
  data.ShowByUnique = value && data.Unique;
}

TVirtualList& TImportDataScheme::RowSource(int table) {
  TTableData& data = Data(table);
  if (!data.Rows) {
    TCustomTableDriver* driver = GetDriver(table);
    // A table without a format has no driver and so no rows to give. RowCount tests the format
    // first and answers 0 for it without coming here.
    if (!driver) RaiseError(plat::Format("Таблица %s не имеет драйвера", {TableName(table)}));
    data.Rows = std::make_unique<TVirtualList>(*driver);
  }
  return *data.Rows;
}

// Counts the rows as shown: the entries of the unique list in that view, otherwise the file's rows
// plus the appended ones. A table without a file or format has 0.
int TImportDataScheme::RowCount(int table) {
  if (!HasData(table) || FormatName(table).empty()) return 0;
  if (ShowByUnique(table)) return Data(table).Unique->Count();
  return RowSource(table).RowCount();
}

int TImportDataScheme::SourceRow(int table, int row) {
  // In the unique view the list maps shown rows to source rows: with entries 4, 7 and 9, shown row
  // 1 is source row 7.
  if (ShowByUnique(table)) return static_cast<int>(Data(table).Unique->Items(row));
  return row;
}

PConstCell TImportDataScheme::Cell(int table, int row, int column) {
  const int fileColumn = FileColumn(table, column);
  return RowSource(table).Cell(SourceRow(table, row), fileColumn);
}

std::string TImportDataScheme::CellText(int table, int row, int column) {
  PConstCell cell = Cell(table, row, column);
  return cell ? CellToString(cell) : std::string();
}

void TImportDataScheme::SetCell(int table, int row, int column, PCell cell) {
  // Held from the start, so the cell is freed when the view is refused or the column is wrong;
  // release then hands it to the row source, which takes it over.
  TCellHolder held(cell);
  // Row numbers of the unique view are not those of the row source, and the row is passed on below
  // without SourceRow.
  if (ShowByUnique(table)) RaiseError("В таблицу, основанную на сортировке нельзя писать");
  const int fileColumn = FileColumn(table, column);
  RowSource(table).SetCell(row, fileColumn, held.release());
}

TRowStateList& TImportDataScheme::RowStates(int table) {
  TRowStateList& states = Data(table).States;
  // Fitted on every access, so once the row count has grown, the next call drops the states
  // collected so far. Don't keep a state's reference across a call that may add rows.
  states.Fit(RowCount(table));
  return states;
}

const TRowState& TImportDataScheme::RowState(int table, int row) { return RowStates(table).State(row); }

TRowState& TImportDataScheme::EditRowState(int table, int row) { return RowStates(table).Edit(row); }

TTableIndexList* TImportDataScheme::ColumnIndex(int table, int column) {
  CheckColumn(table, column);
  const TTableData* data = DataOrNil(table);
  // Null means that no index is present for the column; nothing is built here, and CellConflict
  // takes null as "no conflict".
  if (!data || data->Indexes.size() < Slot(column)) return nullptr;
  return data->Indexes[Slot(column - 1)].get();
}

// The pointer is only kept; the table data does not free the source when it goes.
void TImportDataScheme::SetDataSource(int table, TClDataSource* source) { Data(table).Source = source; }

TClDataSource* TImportDataScheme::DataSource(int table) const {
  const TTableData* data = DataOrNil(table);
  return data ? data->Source : nullptr;
}

// --- Conflicts ----------------------------------------------------------------------------------

bool TImportDataScheme::CellConflict(int table, int row, int column) {
  if (AssignedKind(table, column) != ickDataLink) return false;
  TTableIndexList* index = ColumnIndex(table, column);
  // Without an index entry for the row nothing can be said against the cell, so it counts as free
  // of conflict. An entry of 0 is what marks one.
  if (!index || row < 0 || row >= index->Count()) return false;
  return index->Items(row) == 0;
}

void TImportDataScheme::RowConflicts(int table, int row, bool& hasConflict, bool& resolved) {
  hasConflict = false;
  // Starts as true, so a row without conflicts counts as resolved. If columns 2 and 5 conflict and
  // only 2 is skipped, the result is a conflict that is not resolved; skipping the whole row
  // resolves both.
  resolved = true;
  try {
    const TRowState& state = RowState(table, row);
    for (int c = 1; c <= ColumnCount(table); ++c) {
      if (!CellConflict(table, row, c)) continue;
      hasConflict = true;
      if (state.Action() != TRowState::kActionSkip && !state.ValueSkipped(c)) resolved = false;
    }
  } catch (const plat::Exception&) {
    TSysLog::WriteAs(kSchemeLog, plat::Format("Таблица %s: Не удалоось прочесть строку %d",
                                              {TableName(table), row}));
    // A row that cannot be read counts as an unresolved conflict, so it blocks CanApplyAll instead
    // of passing unnoticed.
    hasConflict = true;
    resolved = false;
  }
}

std::string TImportDataScheme::ConflictText(int table, int row) {
  bool has = false, resolved = true;
  RowConflicts(table, row, has, resolved);
  return has ? " / Есть конфликты в ячейках" : "";
}

bool TImportDataScheme::HasConflicts(int table, bool unresolvedOnly) {
  try {
    const int rows = RowCount(table);
    for (int r = 0; r < rows; ++r) {
      bool has = false, resolved = true;
      RowConflicts(table, r, has, resolved);
      // The scan ends at the first row that decides the answer. With unresolvedOnly, rows whose
      // conflicts are all skipped do not count.
      if (has && (!unresolvedOnly || !resolved)) return true;
    }
    return false;
  } catch (const plat::Exception&) {
    const TOMTypeAddr* cls = nullptr;
    // The class number serves only the log line, so a failure to read it must not replace the
    // answer below.
    try {
      cls = TableClass(table);
    } catch (const plat::Exception&) {
      cls = nullptr;
    }
    TSysLog::WriteAs(kSchemeLog, plat::Format("%s(%s): Ошибки при проверке конфликтов",
                                              {TableName(table), cls ? std::to_string(cls->IDT) : ""}));
    // A table that could not be checked is reported as having conflicts, which keeps CanApplyAll
    // false.
    return true;
  }
}

// --- Files --------------------------------------------------------------------------------------

void TImportDataScheme::CheckShape() {
  // Raises at the first breach, naming the table or column. The first pass proves the kinds of the
  // table fields, because the second uses the ordinary accessors, which rely on them.
  TRoute none = RouteFromArray({});
  PCell root = CellAtPath(none);
  FreeRoute(none);
  if (CellKind(root) != kCellNode) RaiseError("нет записи схемы");
  PCell tables = CellAt(ids::kTables);
  // An absent table list is accepted and means an empty scheme.
  if (tables && CellKind(tables) != kCellNode) RaiseError("список таблиц не является узлом");
  const int count = TableCount();
  if (count > kMaxImportTables) RaiseError(plat::Format("таблиц больше %d", {kMaxImportTables}));
  for (int t = 1; t <= count; ++t) {
    TRoute route = RouteFromArray({Slot(ids::kTables), Slot(t)});
    PCell rec = CellAtPath(route);
    FreeRoute(route);
    if (CellKind(rec) != kCellNode) RaiseError(plat::Format("таблица %d не является записью", {t}));
    const struct {
      int Field;
      std::uint8_t Kind;
    } fields[] = {{ids::kName, kCellStr},    {ids::kFormat, kCellStr}, {ids::kReserved, kCellInt},
                  {ids::kFile, kCellStr},    {ids::kColumns, kCellNode}, {ids::kDeleted, kCellBool},
                  {ids::kPath, kCellStr}};
    for (const auto& f : fields) {
      if (!IsImportKindOrNil(TableCell(t, f.Field), f.Kind))
        RaiseError(plat::Format("поле %d таблицы %d другого вида", {f.Field, t}));
    }
  }
  // Every table is a record of the right fields: now what they hold and refer to.
  for (int t = 1; t <= count; ++t) {
    const TOMAddr* cls = nullptr;
    if (TableCell(t, ids::kClass)) {
      try {
        cls = TableClass(t);
      } catch (const Exception&) {
        cls = nullptr;
      }
      // An attribute address is refused as a table's class even when it passes the cast in
      // TableClass.
      if (!cls || dynamic_cast<const TOMAttrAddr*>(cls))
        RaiseError(plat::Format("класс таблицы %d не является адресом типа", {t}));
    }
    const std::string format = FormatName(t);
    if (!format.empty() && !FindTableDriverByFormat(format))
      RaiseError(plat::Format("формат таблицы %d неизвестен", {t}));
    const std::string file = FileName(t);
    // The same rule as in GetDriver, applied at loading so that such a scheme is turned down as a
    // whole.
    if (file.find('/') != std::string::npos || file.find('\\') != std::string::npos)
      RaiseError(plat::Format("имя файла таблицы %d содержит каталог", {t}));
    const int columns = ColumnCount(t);
    if (columns > kMaxImportColumns)
      RaiseError(plat::Format("колонок таблицы %d больше %d", {t, kMaxImportColumns}));
    int uniques = 0;
    for (int c = 1; c <= columns; ++c) {
      TRoute at = RouteFromArray({Slot(ids::kTables), Slot(t), Slot(ids::kColumns), Slot(c)});
      PCell col = CellAtPath(at);
      FreeRoute(at);
      if (CellKind(col) != kCellNode)
        RaiseError(plat::Format("колонка %d таблицы %d не является записью", {c, t}));
      const struct {
        int Field;
        std::uint8_t Kind;
      } colFields[] = {{ids::kColName, kCellStr}, {ids::kFileColumn, kCellInt},
                       {ids::kRefTable, kCellInt}, {ids::kRefColumn, kCellInt},
                       {ids::kUnique, kCellBool}};
      for (const auto& f : colFields) {
        if (!IsImportKindOrNil(ColumnCell(t, c, f.Field), f.Kind))
          RaiseError(plat::Format("поле %d колонки %d таблицы %d другого вида", {f.Field, c, t}));
      }
      const int fileColumn = FileColumn(t, c);
      // File columns count from 0, so the highest accepted number is one below the limit.
      if (fileColumn < 0 || fileColumn >= kMaxImportColumns)
        RaiseError(plat::Format("колонка %d таблицы %d: неверный номер колонки файла", {c, t}));
      const int refTable = RefTable(t, c);
      const int refColumn = RefColumn(t, c);
      // Any table of the scheme may be named, also a later one or the table itself, since the
      // count is already known.
      if (refTable < 0 || refTable > count)
        RaiseError(plat::Format("колонка %d таблицы %d ссылается на таблицу %d", {c, t, refTable}));
      if (refTable == 0 && refColumn != 0)
        RaiseError(plat::Format("колонка %d таблицы %d: колонка ссылки без таблицы", {c, t}));
      if (refTable != 0) {
        TRoute refAt = RouteFromArray({Slot(ids::kTables), Slot(refTable)});
        const bool refIsRecord = CellKind(CellAtPath(refAt)) == kCellNode;
        FreeRoute(refAt);
        // The referenced record is checked in its own turn; its column count is read only
        // once it is known to be a record.
        if (!refIsRecord || refColumn < 1 ||
            (CellKind(TableCell(refTable, ids::kColumns)) == kCellNode
                 ? refColumn > ColumnCount(refTable)
                 : true)) {
          RaiseError(plat::Format("колонка %d таблицы %d ссылается на колонку %d таблицы %d",
                                  {c, t, refColumn, refTable}));
        }
      }
      // A column without an attribute is accepted; a stored one must read back as an attribute
      // address, and an error while reading counts as a wrong address.
      if (ColumnCell(t, c, ids::kAttr)) {
        const TOMAttrAddr* attr = nullptr;
        try {
          attr = ColumnAttr(t, c);
        } catch (const Exception&) {
          attr = nullptr;
        }
        if (!attr) RaiseError(plat::Format("колонка %d таблицы %d: адрес атрибута неверен", {c, t}));
      }
      if (Unique(t, c) && ++uniques > 1)
        RaiseError(plat::Format("в таблице %d больше одной уникальной колонки", {t}));
    }
  }
}

void TImportDataScheme::Load(std::string_view fileName) {
  // The file is read and checked in a separate scheme, so any error leaves the current tree and
  // its data as they were. The error is raised again with the file's name in front.
  TImportDataScheme loaded;
  try {
    loaded.SetTree(LoadCellTreeFromFile(fileName));
    // While the check runs the temporary scheme owns the tree and frees it if the check raises.
    loaded.SetOwnsTree(true);
    loaded.ResetChildRecords();
    loaded.CheckShape();
  } catch (const Exception& error) {
    RaiseError(plat::Format("Файл %s не является схемой импорта данных: %s",
                            {std::string(fileName), error.Message}));
  }
  // From here the file is accepted. The run-time data goes first, as it belongs to the old tree's
  // table numbers; the data folder is kept.
  DropData();
  // Ownership is given up before the tree is detached and taken up by this scheme below, so the
  // tree has one owner and is freed once.
  loaded.SetOwnsTree(false);
  ResetChildRecords();
  ReplaceTree(loaded.DetachTree(false), nullptr, true);
  SetOwnsTree(true);
  NotifyChanged(true);
}

}  // namespace kr
