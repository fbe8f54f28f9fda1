// The import scheme: the tables to read, the class each table fills and what each column of a
// table means, kept in a ".sdi" file, which is the scheme's cell tree as the record maker saves it.
//
//   scheme          1 = NODE of table records, numbered from 1 (never removed; deleting marks)
//   table record    1 = table name (STR)
//                   2 = format name of the table driver (STR; absent when no driver matched)
//                   3 = INT, written as 0
//                   4 = file name without folder (STR)
//                   5 = NODE of column records, numbered from 1
//                   6 = the class its rows become (serialised type address)
//                   7 = deleted (BOOL)
//                   8 = full path of the file when it was added (STR)
//   column record   1 = column name (STR)
//                   2 = the column's number in the table file (INT, from 0)
//                   3 = number of the referenced table (INT; 0 = no reference)
//                   4 = number of the referenced column in that table (INT, from 1)
//                   5 = attribute address (serialised)
//                   6 = unique (BOOL); at most one column of a table has it
//
// Beside the stored records the scheme keeps, per table, what it reads the table through: the
// driver, the row source (the file's rows followed by rows appended in memory), the unique list
// that hides duplicates of the unique column, the row states that the dialogs and the import
// write, and per column the index that synchronisation fills. The import engine's operations
// (import_engine.cpp) stand on them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/tables/index_list.h"
#include "foundation/cells/cell.h"
#include "metadata/addr/om_addr.h"
#include "storage/store/store_interface.h"

namespace kr {

class TCustomTableDriver;
class TDriverIndexList;
class TClDataSource;

namespace ids {
constexpr int kTables = 1;
constexpr int kName = 1, kFormat = 2, kReserved = 3, kFile = 4, kColumns = 5, kClass = 6,
              kDeleted = 7, kPath = 8;
constexpr int kColName = 1, kFileColumn = 2, kRefTable = 3, kRefColumn = 4, kAttr = 5,
              kUnique = 6;
}  // namespace ids

// Bounds a stored scheme is checked against: far above any real import, low enough that a
// damaged file cannot make the scheme allocate without end.
inline constexpr int kMaxImportTables = 1024;
inline constexpr int kMaxImportColumns = 4096;

// What a column means (AssignedKind).
enum TImportColumnKind : int {
  ickNone = 0,       // not assigned
  ickAttribute = 1,  // a direct attribute of the table's class
  ickReference = 2,  // a reference to a row of another table of the scheme
  ickDataLink = 3,   // a link to an existing object, found by a key attribute
};

// The state of one shown row: what the dialogs decided for it and what importing it gave.
class TRowState {
 public:
  static constexpr std::uint8_t kActionNormal = 0, kActionSkip = 1, kActionWriteOver = 2;
  static constexpr std::uint8_t kErrorNotes = 2;
  static constexpr int kSkipValue = 1;

  TRowState() = default;
  explicit TRowState(bool readOnly) : FReadOnly(readOnly) {}

  TObjId WrittenObject() const { return FWrittenObject; }
  std::uint8_t ErrorFlags() const { return FErrorFlags; }
  const std::string& ErrorDescription() const { return FErrorDescription; }
  TObjId FoundObject() const { return FFoundObject; }
  const std::string& ApplyError() const { return FApplyError; }
  std::uint8_t Action() const { return FAction; }
  // The flags of the column (from 1); 0 for a column without flags.
  int ValueFlags(int column) const;
  bool ValueSkipped(int column) const { return (ValueFlags(column) & kSkipValue) != 0; }

  // Each change of the shared empty state raises "Допустимо только чтение".
  void SetWrittenObject(TObjId id);
  void SetErrorFlags(std::uint8_t flags);
  void SetErrorDescription(std::string_view text);
  void SetFoundObject(TObjId id);
  void SetApplyError(std::string_view text);
  // 0, 1 or 2; any other raises.
  void SetAction(std::uint8_t action);
  // Column from 1 up to kMaxImportColumns.
  void SetValueFlags(int column, int flags);

 private:
  void CheckWritable() const;

  bool FReadOnly = false;
  TObjId FWrittenObject = 0;
  std::uint8_t FErrorFlags = 0;
  std::string FErrorDescription;
  TObjId FFoundObject = 0;
  std::string FApplyError;
  std::uint8_t FAction = kActionNormal;
  std::vector<int> FValueFlags;
};

// The row states of a table, one per shown row, made on first change.
class TRowStateList {
 public:
  // The list is sized to the count; a count above its size makes it anew, empty.
  void Fit(int rowCount);
  int Count() const { return static_cast<int>(FStates.size()); }
  // The row's state, or the shared empty one when the row has none (or is outside the list).
  const TRowState& State(int row) const;
  // The row's own state, made on first use; a row outside the list raises.
  TRowState& Edit(int row);
  // Every state made so far (for resetting found objects).
  template <class F>
  void ForEachMade(F&& each) {
    for (auto& state : FStates)
      if (state) each(*state);
  }

  static const TRowState& SharedEmpty();

 private:
  std::vector<std::unique_ptr<TRowState>> FStates;
};

// The rows of a table file followed by rows appended in memory.
class TVirtualList {
 public:
  explicit TVirtualList(TCustomTableDriver& driver) : FDriver(driver) {}

  int DriverRowCount() const;
  int RowCount() const { return DriverRowCount() + static_cast<int>(FAppended.size()); }
  // The cell of a driver row (the driver moves there) or of an appended row; nil when none.
  PConstCell Cell(int row, int column);
  // Into an appended row, taking the cell; a driver row raises "Запись в защищенную область
  // списка запрещена".
  void SetCell(int row, int column, PCell cell);
  // Appends an empty row; answers its number.
  int AddRow();

 private:
  TCustomTableDriver& FDriver;
  std::vector<std::vector<TCellHolder>> FAppended;
};

// A column index: for a reference column one entry per shown row, the referenced table's row;
// for a data-link column the linked object's identifier (0 when none). Used as a sorted index
// over a referenced table while a reference is bound, its keys then read through Key.
class TTableIndexList : public TCustomIndexList {
 public:
  int RowCount() override { return Rows ? Rows() : 0; }
  PConstCell KeyOf(int row) override { return Key ? Key(row) : nullptr; }

  std::function<int()> Rows;
  std::function<PConstCell(int)> Key;
};

// What the engine shows while it works and tells the user; the import dialogs give windows, and
// without them progress is not shown and the texts go to the log.
struct TImportUI {
  // A progress window with its caption and total (details shown when asked); Step: rows done.
  std::function<void(const std::string& caption, int total, bool details)> BeginProgress;
  std::function<void(int done)> StepProgress;
  std::function<void()> EndProgress;
  // A message to the user.
  std::function<void(const std::string& text)> Message;
  // An error notice with its caption.
  std::function<void(const std::string& caption, const std::string& text)> ErrorNotice;
  // Pending window messages are processed.
  std::function<void()> ProcessMessages;
};

// The data side the engine asks: command 5 (find by key) and command 4 (apply one row's
// transaction) of "DP_DataImport".
class TImportLink {
 public:
  virtual ~TImportLink() = default;
  // The first object of the class whose attribute's text equals the key; 0 when none.
  virtual TObjId FindObjectByUnique(std::int32_t classIDT, std::int32_t ida, std::int32_t elem,
                                    const std::string& key) = 0;
  // Sends the packed transaction (taken); answers the object written, or 0 with the error text.
  virtual TObjId ApplyTransaction(PCellTree packed, std::string& error) = 0;
};

class TImportDataScheme : public TObjAddrMaker {
 public:
  TImportDataScheme();
  ~TImportDataScheme() override;

  // An empty scheme: no tables, the in-memory parts dropped, unsynchronised.
  void New();

  // --- Tables ---
  // Every table record, deleted ones included.
  int TableCount() const;
  std::string TableName(int table) const;
  void SetTableName(int table, std::string_view name);
  std::string FormatName(int table) const;
  std::string FileName(int table) const;
  std::string FilePath(int table) const;
  bool Deleted(int table) const;
  // The class its rows become; nil when none.
  const TOMTypeAddr* TableClass(int table);
  // The class (nil clears it); NotifyChanged(true).
  void SetTableClass(int table, const TOMTypeAddr* address);
  // The tables in number order, deleted ones passed over unless asked for.
  std::vector<int> Tables(bool withDeleted = false) const;

  // --- Columns (from 1) ---
  int ColumnCount(int table) const;
  std::string ColumnName(int table, int column) const;
  int FileColumn(int table, int column) const;
  int RefTable(int table, int column) const;
  int RefColumn(int table, int column) const;
  // The attribute address; nil when none.
  const TOMAttrAddr* ColumnAttr(int table, int column);
  bool Unique(int table, int column) const;
  TImportColumnKind AssignedKind(int table, int column);

  // The column's attribute address (nil clears it); NotifyChanged(true).
  void SetColumnAttr(int table, int column, const TOMAttrAddr* address);
  // The reference to another table's column (0, 0 removes it); its index is dropped;
  // NotifyChanged(true).
  void SetColumnRef(int table, int column, int refTable, int refColumn);
  // Marks the column unique (the table's other columns lose their marks) or clears it;
  // NotifyChanged(true).
  void SetUnique(int table, int column, bool unique);

  // --- Operations on the scheme ---
  // Appends a table for the file, with its columns from the file's header; a file whose
  // extension names no driver raises "Нет драйвера таблиц для файла %s" and adds nothing.
  int AddTable(std::string_view path);
  // The columns anew from the table file's header.
  void LoadColumns(int table);
  // A table of the values of one column, its one column "Наименование" unique.
  int CreateRefTable(int table, int column);
  void DeleteTable(int table);
  void RestoreTable(int table);
  void SetDataPath(std::string_view folder);
  const std::string& DataPath() const { return FDataPath; }
  // Clears the synchronised flag when asked, then calls the change callback.
  void NotifyChanged(bool invalidate);
  std::function<void()> OnChanged;
  bool Synchronized() const { return FSynchronized; }
  bool CanSynchronize() const { return !FDataPath.empty() && !FSynchronized; }
  bool CanApplyAll();

  // --- Table data ---
  // The table's driver, made on first use; nil when the table has no format name. A missing
  // file raises "файл [%s] не найден".
  TCustomTableDriver* GetDriver(int table);
  bool HasData(int table);
  bool DataLoaded(int table) const;
  // The number of the first column marked unique; 0 when none.
  int UniqueColumn(int table) const;
  bool ShowByUnique(int table) const;
  // Shows the table by its unique list (only while it has one) or by its row source.
  void SetShowByUnique(int table, bool value);
  // The table's rows as shown: the unique list's when shown by it, else the row source's; 0
  // while the file is not there.
  int RowCount(int table);
  // The row of the row source a shown row stands for.
  int SourceRow(int table, int row);
  // The cell of a shown row at a column (from 1), through the column's file column; nil when none.
  PConstCell Cell(int table, int row, int column);
  std::string CellText(int table, int row, int column);
  // Writing into a table shown by its unique list raises "В таблицу, основанную на сортировке
  // нельзя писать".
  void SetCell(int table, int row, int column, PCell cell);
  TVirtualList& RowSource(int table);
  TRowStateList& RowStates(int table);
  const TRowState& RowState(int table, int row);
  TRowState& EditRowState(int table, int row);
  // The column's index (nil before synchronisation).
  TTableIndexList* ColumnIndex(int table, int column);

  // --- Conflicts ---
  // Whether the row has a conflict, and whether every conflict of it is resolved.
  void RowConflicts(int table, int row, bool& hasConflict, bool& resolved);
  std::string ConflictText(int table, int row);
  bool CellConflict(int table, int row, int column);
  // Whether any shown row has a conflict; with blockedOnly, an unresolved one.
  bool HasConflicts(int table, bool unresolvedOnly = false);

  // --- The engine (import_engine.cpp) ---
  // Every table's class and every column's attribute against the open model: a class the model
  // lacks, a column bound to an attribute of another class or one the model lacks raises naming
  // the table and column. Synchronising and applying check first, so nothing is done then.
  // Without an open model nothing is checked.
  void CheckBindings();
  void Synchronize();
  void BindTableReference(int table, int column);
  void BindDataLink(int table, int column);
  // The packed transaction of the row (nil when none) and the notes collected.
  PCellTree BuildRowTransaction(int table, int row, std::string& notes);
  void ApplyTable(int table);
  void ApplyAll();
  // The tables in the order they are applied (raises on a self-reference or a cycle).
  std::vector<int> DependencyOrder();

  // Restricted mode: the table's rows go through the grid's data source (not owned).
  void SetDataSource(int table, TClDataSource* source);
  TClDataSource* DataSource(int table) const;

  TImportLink* Link = nullptr;
  TImportUI UI;

  // Reads a ".sdi" file in place of the scheme; a file that is no import scheme raises
  // "Файл %s не является схемой импорта данных: <reason>" and leaves the scheme as it was.
  void Load(std::string_view fileName);
  void Save(std::string_view fileName) const { SaveToFile(fileName); }
  // Checks the tree's shape, sizes and references as Load does; raises "<reason>" alone.
  void CheckShape();

 private:
  // What the scheme reads a table through, beside its record.
  struct TTableData {
    ~TTableData();
    std::unique_ptr<TCustomTableDriver> Driver;
    std::unique_ptr<TVirtualList> Rows;
    bool DataLoaded = false;
    TDriverIndexList* Unique = nullptr;  // from the index registry
    bool ShowByUnique = false;
    TRowStateList States;
    TClDataSource* Source = nullptr;
    std::vector<std::unique_ptr<TTableIndexList>> Indexes;  // by column number - 1
  };
  void CheckTable(int table) const;
  void CheckColumn(int table, int column) const;
  PCell TableCell(int table, int field) const;
  PCell ColumnCell(int table, int column, int field) const;
  TTableData& Data(int table);
  const TTableData* DataOrNil(int table) const;
  void DropData();
  void FreeTableReaders(int table);
  void DropColumnIndex(int table, int column);
  int AppendTable(std::string_view name, std::string_view format, std::string_view file,
                  std::string_view path);
  int AppendColumn(int table, std::string_view name, int fileColumn);
  void Progress(const std::string& caption, int total);
  void Step(int done);
  void EndProgress();
  void Notice(const std::string& caption, const std::string& text);
  TObjId Find(std::int32_t idt, std::int32_t ida, std::int32_t elem, const std::string& key);
  void ApplyRow(int table, int row);
  void VisitForOrder(int table, std::vector<int>& order, std::vector<int>& path);

  std::string FDataPath;
  bool FSynchronized = false;
  std::vector<std::unique_ptr<TTableData>> FData;
};

}  // namespace kr
