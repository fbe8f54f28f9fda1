/*
 * Writes tables row by row in create mode and steps through their rows in read mode. The base
 * class checks the mode and the order of calls, keeps the columns and the current row record, and
 * leaves the file work to the Do methods of each format. A writer adds the columns, then fills
 * cells and calls Post for each row; the first Post also writes the header. A reader moves with
 * SetCurrentRow and takes cells from the record that DoGoToRow filled. BuildColumnIndex walks all
 * rows this way, loading one column, to make a sorted index shared through the index list
 * registry.
 */
#include "exchange/tables/table_driver.h"

#include <algorithm>

#include "foundation/base/errors.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/files/engine_paths.h"
#include "foundation/files/file_streams.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/format.h"
#include "platform/stream.h"

namespace kr {

namespace {

// The longest text a STR cell holds: the cell limit less the header and the closing zero.
constexpr std::size_t kMaxFieldText = kMaxCellSize - 5;

std::vector<PTableDriverClass>& DriverList() {
  static std::vector<PTableDriverClass> drivers;
  return drivers;
}

// Restores the column filter at the end of a build, also on failure.
class TFilterScope {
 public:
  TFilterScope(int& filter, int column) : FFilter(filter) { FFilter = column; }
  // Goes back to -1, meaning all columns, and not to the former value, so these scopes must not be
  // nested.
  ~TFilterScope() { FFilter = -1; }
  TFilterScope(const TFilterScope&) = delete;
  TFilterScope& operator=(const TFilterScope&) = delete;

 private:
  int& FFilter;
};

}  // namespace

// --- TCustomTableDriver ----------------------------------------------------------------------

TCustomTableDriver::TCustomTableDriver() = default;

TCustomTableDriver::~TCustomTableDriver() {
  // The format's streams are closed by its own destructor; what is left is the base's part.
  FColumns.clear();
  // Close is not called here, because a virtual DoClose no longer reaches the derived class from
  // the base destructor.
  ReleaseRowIndex();
}

std::string TCustomTableDriver::TableName() const { return ExtractFileTitle(FFileName); }

void TCustomTableDriver::SetTableName(std::string_view name) {
  const std::size_t slash = FFileName.find_last_of("/\\");
  // Keeps folder and extension: for "data/in.txt" the name "out" gives "data/out.txt". Both kinds
  // of slash end the folder.
  const std::string folder = slash == std::string::npos ? std::string() : FFileName.substr(0, slash + 1);
  SetFileName(folder + std::string(name) + ExtractFileExt(ExtractFileName(FFileName)));
}

void TCustomTableDriver::SetFileName(std::string_view name) {
  if (name == FFileName) return;
  if (FMode == kCreateMode && FCreated) {
    RaiseError("Нельзя изменять имя файла, т.к. таблица уже создана");
  }
  // A row index or columns are the sign of an open table. It is closed while FFileName still names
  // its file, and the new file is opened at once below.
  if (FMode == kReadMode && (FRowIndex || !FColumns.empty())) Close();
  FFileName = std::string(name);
  if (FMode == kReadMode) Open();
}

void TCustomTableDriver::SetMode(std::uint8_t mode) {
  if (mode == FMode) return;
  FMode = mode;
  // Together with SetFileName this lets name and mode be set in either order; the one set last
  // opens the table.
  if (FMode == kReadMode && !FFileName.empty()) Open();
}

TTDColumn* TCustomTableDriver::Columns(int i) {
  if (i < 0 || i >= ColumnCount()) return nullptr;
  return &FColumns[static_cast<std::size_t>(i)];
}

TTDColumn* TCustomTableDriver::AddColumn() {
  FColumns.emplace_back();
  // Points into FColumns, so it must not be used after Close clears the columns.
  return &FColumns.back();
}

void TCustomTableDriver::Open() {
  if (FMode != kReadMode) RaiseError("Недопустимый режим");
  try {
    DoOpen();
  } catch (...) {
    // A table that failed to open holds nothing: no half-read columns, no shared row index.
    Close();
    throw;
  }
}

void TCustomTableDriver::CreateTable() {
  if (FMode != kCreateMode) RaiseError("Необходим режим создания");
  if (FCreated) RaiseError("Повторное создание");
  DoCreate();
  // Set only after DoCreate succeeds, so a failed creation can be tried again.
  FCreated = true;
}

PConstCell TCustomTableDriver::Cells(int i) const {
  if (!FRow || i < 0) return nullptr;
  // Columns count from 0 and record fields from 1: column 0 is field 1.
  return FRow->CellAt(i + 1);
}

void TCustomTableDriver::SetCells(int i, PCell cell) {
  if (FMode != kCreateMode || i < 0) {
    // The method takes over the cell, so it is freed before either error is raised and the caller
    // must not free it.
    FreeCellAndNil(cell);
    if (i < 0) RaiseError(plat::Format("List index out of bounds (%d)", {i}));
    RaiseError("Необходим режим создания");
  }
  RowRecord().SetCellAt(i + 1, cell);
}

void TCustomTableDriver::Post() {
  // The header is written from the columns present at this moment; columns added later do not
  // reach it.
  if (!FCreated) CreateTable();
  DoPost();
  // Dropped only after a successful write, so the next row starts without cells of this one, while
  // a failed Post keeps its cells.
  FRow.reset();
}

void TCustomTableDriver::SetCurrentRow(int row) {
  // The row already loaded is not read again. Code that leaves the record incomplete must
  // therefore set FCurrentRow to -1, as BuildColumnIndex does.
  if (row == FCurrentRow) return;
  if (row < 0 || row >= RowCount()) {
    RaiseError(plat::Format("Нет строки %d в таблице %s", {row, FFileName}));
  }
  FCurrentRow = row;
  try {
    DoGoToRow(row);
  } catch (...) {
    // Without this a second try at the same row would return early, as if the row had been loaded.
    FCurrentRow = -1;
    throw;
  }
}

void TCustomTableDriver::Close() {
  DoClose();
  FColumns.clear();
  ReleaseRowIndex();
  FCreated = false;
  FCurrentRow = -1;
}

TDriverIndexList* TCustomTableDriver::BuildColumnIndex(int column, bool unique,
                                                       TIndexProgress progress) {
  // Column 2 of "a.txt" with unique set gives "a.txt:2:1", so the unique and the full index of a
  // column are separate lists.
  const std::string key = plat::Format("%s:%d:%d", {FFileName, column, unique ? 1 : 0});
  bool isNew = false;
  auto* list = AcquireIndexList<TDriverIndexList>(key, isNew);
  // A list found in the registry is returned as it stands and progress is not called. Either way
  // the caller holds one reference, to be given back with ReleaseIndexList.
  if (!isNew) return list;
  list->Unique = unique;
  list->Driver = this;
  list->Column = column;
  list->Progress = std::move(progress);
  try {
    {
      TFilterScope filter(FColumnFilter, column);
      // The row held now was loaded whole; the build loads the column alone.
      FCurrentRow = -1;
      list->Rebuild();
    }
    // The record now holds the last row with only the indexed column loaded for it. Forgetting the
    // row makes the next SetCurrentRow load it whole.
    FCurrentRow = -1;
    list->Progress = nullptr;
  } catch (...) {
    FCurrentRow = -1;
    list->Progress = nullptr;
    // Drops the only reference, so the half-filled list leaves the registry and the next call
    // builds a new one.
    ReleaseIndexList(list);
    throw;
  }
  return list;
}

TObjMaker& TCustomTableDriver::RowRecord() {
  if (!FRow) FRow = std::make_unique<TObjMaker>(TObjMaker::CreateNew);
  return *FRow;
}

void TCustomTableDriver::ResetRowRecord() { FRow = std::make_unique<TObjMaker>(TObjMaker::CreateNew); }

void TCustomTableDriver::AcquireRowIndex() {
  ReleaseRowIndex();
  bool isNew = false;
  FRowIndex = AcquireIndexList<TSimpleIndexList>(FFileName, isNew);
  // Tells DoOpen that another driver has already registered the offsets of this file, so it need
  // not scan the rows.
  FRowIndexShared = !isNew;
}

void TCustomTableDriver::ReleaseRowIndex() {
  ReleaseIndexList(FRowIndex);
  FRowIndexShared = false;
}

PConstCell TDriverIndexList::KeyOf(int row) {
  if (!Driver) return nullptr;
  // Moves the driver itself, and the cell returned belongs to its row record. The next row
  // replaces it, which is why Rebuild works on a copy.
  Driver->SetCurrentRow(row);
  return Driver->Cells(Column);
}

// --- TBaseTableDriver ------------------------------------------------------------------------

TBaseTableDriver::TBaseTableDriver() = default;

TBaseTableDriver::~TBaseTableDriver() { FStream.reset(); }

std::string TBaseTableDriver::FormatName() { return "Формат данных Korvalenta"; }

std::string TBaseTableDriver::FormatDescription() {
  return "Внутренний структурированный формат данных Korvalenta";
}

void TBaseTableDriver::WriteTree(PConstCellTree tree) {
  // The packed copy is written as one block and belongs to this method, so it is freed on success
  // and on failure.
  PCellTree packed = PackCellTree(tree);
  try {
    FStream->WriteBuffer(packed, CellSize(packed));
  } catch (...) {
    FreeCellTree(packed);
    throw;
  }
  FreeCellTree(packed);
}

void TBaseTableDriver::DoCreate() {
  FStream = std::make_unique<plat::TFileStream>(FileName(), plat::fmCreate);
  try {
    TObjMaker header(TObjMaker::CreateNew);
    for (int i = 0; i < ColumnCount(); ++i) {
      // Column 0 goes under child 1, with its name in field 1 and its type in field 2.
      TMakerChildScope column(header, i + 1);
      header.WriteString(1, Columns(i)->Name);
      header.WriteInteger(2, static_cast<std::int32_t>(Columns(i)->TypeID));
    }
    WriteTree(header.Tree());
  } catch (...) {
    // Lets go of the file when the header could not be written.
    FStream.reset();
    throw;
  }
}

void TBaseTableDriver::DoPost() {
  TObjMaker* row = RowRecordOrNil();
  if (row) {
    WriteTree(row->Tree());
    return;
  }
  // A Post with no cells set still writes a record, so every Post leaves one.
  TObjMaker empty(TObjMaker::CreateNew);
  WriteTree(empty.Tree());
}

void TBaseTableDriver::DoOpen() {
  FStream = std::make_unique<plat::TFileStream>(FileName(), plat::fmOpenRead | plat::fmShareDenyWrite);
  std::uint8_t header[4] = {};
  const std::int64_t size = FStream->Size();
  if (size < 4 || FStream->Read(header, 4) != 4) {
    RaiseError(plat::Format("Файл %s поврежден: нет заголовка таблицы", {FileName()}));
  }
  const std::uint32_t recordSize = LoadLE24(header);
  if (recordSize < 4 || recordSize > size) {
    RaiseError(plat::Format("Файл %s поврежден: неверный размер записи заголовка (%d)",
                            {FileName(), recordSize}));
  }
  // Reading the records of a ".tbl" table back is not provided.
  RaiseError("NEDOPISANO");
}

void TBaseTableDriver::DoClose() { FStream.reset(); }

// --- TTextTableDriver ------------------------------------------------------------------------

TTextTableDriver::TTextTableDriver() = default;

TTextTableDriver::~TTextTableDriver() {
  FWriter.reset();
  FReader.reset();
}

std::string TTextTableDriver::FormatName() { return "Таблица в текстовом виде"; }

std::string TTextTableDriver::FormatDescription() {
  return "Данные в текстовом виде, разделенные пробелами или другими символами";
}

void TTextTableDriver::WriteLine(std::string& line) {
  // The line end is added to the caller's own string, which must be rebuilt before another row.
  line += "\r\n";
  FWriter->WriteBuffer(line.data(), static_cast<std::int64_t>(line.size()));
}

void TTextTableDriver::DoCreate() {
  FWriter = std::make_unique<plat::TFileStream>(FileName(), plat::fmCreate);
  try {
    std::string line;
    for (int i = 0; i < ColumnCount(); ++i) {
      if (i > 0) line += '\t';
      line += Columns(i)->Name;
    }
    WriteLine(line);
  } catch (...) {
    FWriter.reset();
    throw;
  }
}

void TTextTableDriver::DoPost() {
  // The whole line is made first, so that a cell of another kind writes nothing of the row.
  std::string line;
  for (int i = 0; i < ColumnCount(); ++i) {
    if (i > 0) line += '\t';
    line += CellToString(Cells(i));
  }
  WriteLine(line);
}

bool TTextTableDriver::ReadTableLine(std::string& line, int row) {
  bool tooLong = false;
  // The limit is for the whole line, so each field cut from it fits into a STR cell. Row -1 stands
  // for the header; messages count rows from 1.
  const bool read = FReader->ReadLine(line, kMaxFieldText, tooLong);
  if (tooLong) {
    if (row < 0) {
      RaiseError(plat::Format("Файл %s: строка заголовка длиннее %d байт", {FileName(), kMaxFieldText}));
    }
    RaiseError(plat::Format("Файл %s: строка %d таблицы длиннее %d байт",
                            {FileName(), row + 1, kMaxFieldText}));
  }
  return read;
}

void TTextTableDriver::DoOpen() {
  if (!plat::FileExists(FileName())) RaiseError(plat::Format("Файл %s не найден", {FileName()}));
  FReader = std::make_unique<TReadFileStream>(FileName());
  std::string line;
  ReadTableLine(line, -1);
  int position = 1;
  bool atEnd = false;
  while (true) {
    std::string field = NextField(line, position, false, atEnd);
    if (atEnd) break;
    AddColumn()->Name = std::move(field);
  }
  AcquireRowIndex();
  // The offsets are there already; only the reader and the columns were this driver's own to set
  // up.
  if (RowIndexShared()) return;
  try {
    while (true) {
      // Taken before the read, which moves the position past the row. The first offset is that of
      // the line after the header, so row 0 is the first data row.
      const std::int64_t offset = FReader->Position();
      if (!ReadTableLine(line, RowIndex()->Count())) break;
      RowIndex()->Add(offset);
    }
  } catch (...) {
    // A half-built row index must not be taken by the next driver on the file.
    RowIndex()->Clear();
    throw;
  }
}

void TTextTableDriver::DoGoToRow(int row) {
  if (!FReader) RaiseError("Таблица не открыта");
  FReader->SetPosition(RowIndex()->Items(row));
  std::string line;
  ReadTableLine(line, row);
  int position = 1;
  bool atEnd = false;
  const int filter = ColumnFilter();
  if (filter < 0) {
    // A fresh record, so that a line with fewer fields leaves its last cells missing and not
    // filled from the row before.
    ResetRowRecord();
    for (int i = 0; i < ColumnCount(); ++i) {
      std::string field = NextField(line, position, false, atEnd);
      if (atEnd) break;
      RowRecord().SetCellAt(i + 1, StringToCell(field));
    }
    return;
  }
  // Skips the fields before the wanted one. With filter 2 and the line "a", tab, "b" both fields
  // are skipped, the position becomes 5 in a line of 3, and the next call finds the end.
  for (int i = 0; i < filter && !atEnd; ++i) NextField(line, position, true, atEnd);
  const std::string field = atEnd ? std::string() : NextField(line, position, false, atEnd);
  // Set even when the line is too short: the record is not reset on this path, and the key of the
  // row before would stay in the cell.
  RowRecord().SetCellAt(filter + 1, StringToCell(field));
}

void TTextTableDriver::DoClose() {
  FWriter.reset();
  FReader.reset();
}

// Cuts the tab-separated field that starts at the 1-based position and moves the position past the
// tab. For "ab", tab, "c" it gives "ab" and position 4, then "c" and position 6, then the end. An
// empty field between two tabs is returned as empty with atEnd false, but after a closing tab the
// end is reported.
std::string NextField(std::string_view line, int& position, bool skip, bool& atEnd) {
  atEnd = false;
  if (position < 1 || static_cast<std::size_t>(position) > line.size()) {
    atEnd = true;
    return {};
  }
  const std::size_t start = static_cast<std::size_t>(position) - 1;
  std::size_t tab = line.find('\t', start);
  if (tab == std::string_view::npos) tab = line.size();
  // One step to pass the tab and one to turn the 0-based index into a 1-based position. At the
  // last field this lands beyond the line, which the next call reads as the end.
  position = static_cast<int>(tab) + 2;
  if (skip) return {};
  return std::string(line.substr(start, tab - start));
}

// --- The registry of driver classes ----------------------------------------------------------

void RegisterTableDriver(PTableDriverClass driverClass) { DriverList().push_back(driverClass); }

const std::vector<PTableDriverClass>& TableDrivers() { return DriverList(); }

PTableDriverClass FindTableDriverByFormat(std::string_view name) {
  for (PTableDriverClass driver : DriverList()) {
    if (driver->FormatName() == name) return driver;
  }
  return nullptr;
}

std::string TableDriverDefaultExt(PTableDriverClass driverClass) {
  const std::string extensions = driverClass->FileExtensions();
  if (extensions.empty()) return {};
  // Takes the part before the first semicolon: "txt;csv" gives ".txt", and a single extension is
  // taken whole.
  return "." + extensions.substr(0, extensions.find(';'));
}

PTableDriverClass FindTableDriverByFile(std::string_view fileName) {
  // Only the file's extension is lowered, so a driver must state its own in lower case to be
  // found. The first registered match wins.
  const std::string ext = plat::AnsiLowerCase(ExtractFileExt(ExtractFileName(fileName)));
  for (PTableDriverClass driver : DriverList()) {
    if (TableDriverDefaultExt(driver) == ext) return driver;
  }
  return nullptr;
}

void RegisterTableDriverClasses() {
  const auto& drivers = DriverList();
  // The two classes are registered together, so finding the first one shows that both are there
  // and a repeated call adds nothing.
  if (std::find(drivers.begin(), drivers.end(), TableDriverClassOf<TBaseTableDriver>()) !=
      drivers.end()) {
    return;
  }
  RegisterTableDriver(TableDriverClassOf<TBaseTableDriver>());
  RegisterTableDriver(TableDriverClassOf<TTextTableDriver>());
}

}  // namespace kr
