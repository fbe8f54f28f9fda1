// The import dialogs: the designer's "Импорт данных" (and a data grid's, in restricted mode) with
// its tree of tables and one page per table, the grid that shows a table's rows with their
// states, and the dialog that makes a column refer to another table.
//
// Everything the dialogs change goes into the import scheme and its row states; the dialog is
// rebuilt from the scheme after every change through the scheme's change callback. Tree item i
// and page i always stand for table i + 1 (records are never removed, deleting marks them), so a
// page is kept and refilled while its table stays: a change made by a page's own menu command
// never frees the page under it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "exchange/import/import_scheme.h"
#include "ui/controls/image_panel.h"
#include "ui/dialogs/prop_dialogs.h"
#include "ui/grids/ext_grid.h"
#include "ui/trees/tree.h"

namespace kr {

class TClDataSource;
class TKRAction;
class TKRPopupMenu;
class TKRProgressDialog;
class TKRRadioButton;
class TKRTabControl;
class TKRImportDataDialog;

// The scheme's file name of a new scheme.
inline constexpr const char* kNewImportTask = "Новое задание.sdi";
inline constexpr const char* kImportCaption = "Импорт данных";
inline constexpr const char* kNoDataPath = "путь к данным не задан";
inline constexpr const char* kNoTableSelected = "таблица не выделена";
inline constexpr const char* kNoData = "нет данных";
inline constexpr const char* kNeedRefColumn = "Необходимо указать колонку";
// Logged (source "DataImport") when a cell's or a row's image cannot be made.
inline constexpr const char* kImportLogSource = "DataImport";
inline constexpr const char* kCellIconError = "Ошибка в процессе получения имени иконы";
inline constexpr const char* kRowIconError = "TUniDataList.RowIcon: Не удалось получить икону";

// The rows of one table of the scheme as the grid shows them: texts and image addresses.
class TUniDataList {
 public:
  TUniDataList(TImportDataScheme& scheme, int table) : FScheme(scheme), FTable(table) {}

  int Table() const { return FTable; }
  int RowCount();
  int ColumnCount() const { return FScheme.ColumnCount(FTable); }
  std::string CellText(int row, int column);
  // Six layers joined by ":"; an error is logged and gives an empty address.
  std::string CellImage(int row, int column);
  std::string RowImage(int row);

 private:
  TImportDataScheme& FScheme;
  int FTable;
};

// The table's rows in a window of grid rows: grid row i shows table row top + i, and is filled
// again only when the table row it shows changed (its tag is the table row + 1, 0 when empty).
class TDataGrid : public extgrid::TKRCellGrid {
 public:
  TDataGrid(plat::TComponent* owner, TImportDataScheme& scheme, int table);

  TUniDataList& List() { return FList; }
  // The first table row shown.
  int TopRow() const { return FTop; }
  // Columns from the table's column records: the row column, then one 200 wide per column.
  void BuildColumns();
  // The window anew for the current size: rows shown, the bar, then the changed rows filled.
  void UpdateWindow();
  // Every row filled again (their tags cleared first).
  void Refill();
  // One row filled again when shown.
  void RefillRow(int tableRow);
  // How many grid rows were filled since the grid was made (for telling a refill from none).
  int FillCount() const { return FFillCount; }

  void Scrolled(TKRCustomScrollBar* bar, std::int32_t& newPosition) override;
  void Resize() override;
  void MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x, int y) override;

  // A right click: the grid column and row (row -1 for the header).
  std::function<void(int column, int row, plat::TPoint screen)> OnContextClick;

 private:
  void FillRows();
  TUniDataList FList;
  int FTop = 0;
  int FFillCount = 0;
  bool FUpdating = false;
};

// One table's page: its grid with the column headers, and the menus on rows, columns and cells.
class TTablePage : public TKRPanel {
 public:
  TTablePage(plat::TComponent* owner, TKRImportDataDialog* dialog, int table);

  int Table() const { return FTable; }
  TDataGrid* Grid() const { return FGrid; }
  // The column headers' images and texts from the column records.
  void UpdateHeaders();
  // Columns, headers and rows anew from the scheme.
  void Reload();

  // The menu of a click: on the header (row -1) or a cell, of the row column (0) or column k. A
  // menu made before is freed first; the page owns it.
  TKRPopupMenu* BuildMenu(int column, int row);
  TKRPopupMenu* Menu() const { return FMenu.get(); }
  int ClickedColumn() const { return FColumn; }
  int ClickedRow() const { return FRow; }

  // The commands of the menus.
  void SkipImported();
  void CancelSkips();
  void SkipAll();
  void SkipAllConflicts(int column);
  void SkipAllValues();
  void ResetColumnLink(int column);
  void AssociateAttr(int column);
  void CreateReference(int column);
  void ToggleUnique(int column);
  void SetRowAction(int row, std::uint8_t action);
  void ToggleValueSkip(int row, int column);

 private:
  TImportDataScheme& Scheme();
  bool ColumnAlive(int column) const;

  TKRImportDataDialog* FDialog;
  int FTable;
  TDataGrid* FGrid = nullptr;
  int FColumn = -1;
  int FRow = -1;
  std::unique_ptr<TKRPopupMenu> FMenu;
};

// The tree of tables; its popup selects the item under the mouse before it is filled.
class TKRTreeImport : public TKRTree {
 public:
  using TKRTree::TKRTree;
  // The item at a screen point; nil when none.
  TKRCustomTreeItem* ItemAtScreen(plat::TPoint screen);
};

class TKRImportDataDialog : public TKRCustomDialog {
 public:
  explicit TKRImportDataDialog(plat::TComponent* owner = nullptr);
  ~TKRImportDataDialog() override;

  TImportDataScheme& Scheme() { return *FScheme; }
  const std::string& SchemeFileName() const { return FSchemeFileName; }
  bool Restricted() const { return FRestricted; }
  void SetRestricted(bool value) { FRestricted = value; }
  TClDataSource* DataSource() const { return FDataSource; }
  void SetDataSource(TClDataSource* source) { FDataSource = source; }

  TKRTreeImport* TableTree() const { return FTree; }
  TKRTabControl* Pages() const { return FPages; }
  TTablePage* Page(int table) const;
  TKRPopupMenu* TablePopup() const { return FTablePopup; }
  TKRAction* NewAction() const { return FNewAction; }
  TKRAction* OpenAction() const { return FOpenAction; }
  TKRAction* OpenDataAction() const { return FOpenDataAction; }
  TKRAction* SaveAction() const { return FSaveAction; }
  TKRAction* AddAction() const { return FAddAction; }
  TKRAction* DeleteAction() const { return FDeleteAction; }
  TKRAction* ApplyTableAction() const { return FApplyTableAction; }
  TKRAction* SyncAction() const { return FSyncAction; }
  TKRAction* ApplyAllAction() const { return FApplyAllAction; }

  // Restricted mode: the table choice first; nothing added returns false without showing.
  bool Execute() override;
  void LoadValues() override;

  // The tool bars' steps.
  void NewScheme();
  void OpenScheme();
  void OpenData();
  void SaveScheme();
  // Answers how many tables were added.
  int AddTables();
  void DeleteSelected();
  void ApplySelected();
  void SynchronizeAll();
  void ApplyAllTables();

  // The table popup's items for the selected table, and its commands.
  void FillTablePopup();
  void ToggleShowByUnique(int table);
  void AssignClass(int table);

  // Caption, tree, pages and enabling from the scheme; the selection is kept.
  void Refresh();
  void UpdateActions();
  // The selected table; 0 when none.
  int SelectedTable() const;
  void SelectTable(int table);
  // The tree item of the table made anew (text, image, marks).
  void ShowTableItem(int table);
  // A table just added (by a reference) gets its item and page without a whole refresh.
  void AddTableView(int table);

  std::string CaptionText() const;

 private:
  void NewSchemeObject();
  void AddPage(int table);
  // Frees the pages after the first `keep`.
  void DropPages(std::size_t keep);
  void SelectionChanged();
  void HookUI();

  std::unique_ptr<TImportDataScheme> FScheme;
  std::string FSchemeFileName;
  bool FRestricted = false;
  bool FRefreshing = false;
  TClDataSource* FDataSource = nullptr;

  // The engine's progress window while it works.
  std::unique_ptr<TKRProgressDialog> FProgress;
  TKRTreeImport* FTree = nullptr;  // owned as components
  TKRTabControl* FPages = nullptr;
  TKRPopupMenu* FTablePopup = nullptr;
  std::vector<TTablePage*> FTablePages;
  TKRAction* FNewAction = nullptr;
  TKRAction* FOpenAction = nullptr;
  TKRAction* FOpenDataAction = nullptr;
  TKRAction* FSaveAction = nullptr;
  TKRAction* FAddAction = nullptr;
  TKRAction* FDeleteAction = nullptr;
  TKRAction* FApplyTableAction = nullptr;
  TKRAction* FSyncAction = nullptr;
  TKRAction* FApplyAllAction = nullptr;
};

// The reference dialog: a new table made of the column's values, or a column of another table.
class TSelectRefDialog : public TKRPropDialog {
 public:
  TSelectRefDialog(plat::TComponent* owner, TImportDataScheme& scheme, int table);

  // 0 = a new table, 1 = an existing one.
  int ResultKind() const;
  void SetResultKind(int kind);
  int ResultTable() const { return FResultTable; }
  int ResultColumn() const { return FResultColumn; }
  TKRTree* Tree() const { return FTree; }
  TKRRadioButton* NewChoice() const { return FNew; }
  TKRRadioButton* ExistingChoice() const { return FExisting; }

  // With the second choice a column item must be selected.
  void ApplyValues() override;

 private:
  void ChoiceChanged();
  TImportDataScheme& FScheme;
  int FTable;
  TKRRadioButton* FNew = nullptr;
  TKRRadioButton* FExisting = nullptr;
  TKRTree* FTree = nullptr;
  int FResultTable = 0;
  int FResultColumn = 0;
};

}  // namespace kr
