// The export wizard: the user builds an export scheme (classes, their attributes, table and
// column names, the folder), keeps it in a ".sde" file and starts the export.
//
// Scheme mode (the designer's tool-bar action): the scheme goes to the server half as command 1
// of the export plug-in's channel; the class headers and rows it posts back arrive through
// HandleExportCommand and are written table by table.
// Restricted mode (a data grid's "Экспорт данных"): Execute fills the scheme with the data
// source's class and the attributes of its selection contexts, the folder is "C:\Temp" (or
// chosen), and Start writes the source's rows, numbered in a "№" column, then hands the file to
// quick print. A source without rows writes nothing and says so in a notice.
//
// Tree: the class records in order at the top level, each with its attribute records; an item's
// position among its siblings is its record number minus one.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "exchange/export/export_scheme.h"
#include "exchange/export/export_writer.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TAppExportPlugin;
class TClDataSource;
class TKRButton;
class TKRCustomTreeItem;
class TKRData;
class TKREdit;
class TKRProgressBar;
class TKRTree;
class TOMAddr;

// The notice of a restricted export over a source without rows.
inline constexpr const char* kExportNoRows = "Нет строк для экспорта";
// The scheme's file name of a new scheme.
inline constexpr const char* kNewExportTask = "Новое задание.sde";

class TKRExportDataDialog : public TKRMasterDialog {
 public:
  // Builds the dialog and starts a new scheme.
  explicit TKRExportDataDialog(plat::TComponent* owner = nullptr);
  ~TKRExportDataDialog() override;

  TExportDataScheme& Scheme() { return FScheme; }
  const std::string& SchemeFileName() const { return FSchemeFileName; }
  bool Restricted() const { return FRestricted; }
  void SetRestricted(bool value) { FRestricted = value; }
  // The client data source restricted mode exports (not owned).
  TClDataSource* DataSource() const { return FDataSource; }
  void SetDataSource(TClDataSource* source) { FDataSource = source; }
  // The plug-in whose channel command 1 goes over (not owned).
  TAppExportPlugin* Plugin() const { return FPlugin; }
  void SetPlugin(TAppExportPlugin* plugin) { FPlugin = plugin; }

  TKRTree* ClassTree() const { return FTree; }
  TKREdit* NameEdit() const { return FNameEdit; }
  TKRData* FolderField() const { return FFolderField; }
  TKRProgressBar* ProgressBar() const { return FProgress; }
  TKRAction* NewAction() const { return FNewAction; }
  TKRAction* OpenAction() const { return FOpenAction; }
  TKRAction* SaveAction() const { return FSaveAction; }
  TKRAction* AddClassAction() const { return FAddClassAction; }
  TKRAction* AddAttrAction() const { return FAddAttrAction; }
  TKRAction* AutoFillAction() const { return FAutoFillAction; }
  TKRAction* DeleteAction() const { return FDeleteAction; }
  TKRAction* StartAction() const { return FStartAction; }
  TKRAction* StartExcelAction() const { return FStartExcelAction; }
  // The file the last restricted export wrote; empty when it wrote none.
  const std::string& LastFile() const { return FLastFile; }

  // The grid's entry: in restricted mode the scheme is filled from the data source and the folder
  // set before the form runs.
  bool Execute() override;
  // Commands 2 and 3 of the channel (the plug-in forwards them while the dialog is open).
  void HandleExportCommand(int command, TObjMaker& params);

  // The actions' steps.
  void NewScheme();
  void OpenScheme();
  void SaveScheme();
  void ChooseFolder();
  void AddClass();
  void AddAttr();
  void AutoFill();
  void DeleteSelected();
  // Start (empty extension) and Start Excel ("xls").
  void Start(std::string_view extension);

  // Caption, tree, enabling and folder field from the scheme.
  void Refresh();
  void UpdateActions();

  // Hands a written file to the program set for its extension; tests replace it. Empty: the
  // reports' quick print.
  std::function<bool(const std::string& fileName)> OnQuickPrint;

  void LoadValues() override;

 private:
  TKRCustomTreeItem* SelectedItem() const;
  // The class record of the selected item (its own or its parent's); 0 when none.
  int SelectedClass() const;
  bool ClassSelected() const;
  void SelectionChanged();
  void NameEdited();
  void RebuildTree();
  TKRCustomTreeItem* AddClassItem(int record);
  TKRCustomTreeItem* AddAttrItem(TKRCustomTreeItem* classItem, int record, int attr);
  // Runs the entity-selection dialog placed at the control; a copy of the chosen address or nil.
  std::unique_ptr<TOMAddr> SelectEntity(const std::string& caption, const TOMAddr* root,
                                        bool userTypesOnly, plat::TObject* near);
  void ShowFolder();
  void SetRunning(bool running);
  void RestrictedPrefill();

  TExportDataScheme FScheme;
  TExportWriter FWriter;
  std::string FSchemeFileName;
  bool FRestricted = false;
  bool FLoading = false;
  bool FShownOnce = false;
  TClDataSource* FDataSource = nullptr;
  TAppExportPlugin* FPlugin = nullptr;
  std::string FLastFile;

  TKRMasterPage* FPage = nullptr;  // owned by the dialog as components, as are the controls
  TKRTree* FTree = nullptr;
  TKREdit* FNameEdit = nullptr;
  TKRData* FFolderField = nullptr;
  TKRProgressBar* FProgress = nullptr;
  TKRButton* FAddClassButton = nullptr;
  TKRButton* FAddAttrButton = nullptr;
  TKRAction* FNewAction = nullptr;
  TKRAction* FOpenAction = nullptr;
  TKRAction* FSaveAction = nullptr;
  TKRAction* FAddClassAction = nullptr;
  TKRAction* FAddAttrAction = nullptr;
  TKRAction* FAutoFillAction = nullptr;
  TKRAction* FDeleteAction = nullptr;
  TKRAction* FStartAction = nullptr;
  TKRAction* FStartExcelAction = nullptr;
};

}  // namespace kr
