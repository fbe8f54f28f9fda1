// The form grid: an entity that shows the objects of one list data source of a form as the rows of
// a cell grid, one row per object of the source's current page and one column per child column
// entity (grid_columns.h). The grid never moves its current row itself: it asks the data source
// (Move) and redraws when the source's change signal brings the new selection. It asks for exactly
// as many rows as fit; a one-row scroll refills only the row the scroll map marks.
//
// Objects are created, changed and deleted in place (the cells are edited) or through an object
// form (the modal form caller), as CreateMode and ModifyMode say.
//
// The grid's actions, its popup menu, its keyboard and mouse handling and the row copy and paste
// are in grid_actions.cpp.
//
// Grid record, after the scenario entity's fields and published properties:
//   "FormOptions"  the form load options' own record; only when the grid has options and they
//                  are not all at their defaults
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "metadata/addr/om_addr.h"
#include "platform/handle_table.h"
#include "platform/published.h"
#include "runtime/scenario/scenario_entity.h"
#include "ui/grids/cell_grid.h"

namespace kr {

namespace plat {
class TTimer;
}

class TClDataSource;
class TClientSetting;
class TDGridColumn;
class TFormLoadOptions;
class TKRAction;
class TKRActionList;
class TKRCustomAction;
class TKRMenuItem;
class TKRPopupMenu;
class TSCModalFormCaller;

// --- The grid control ----------------------------------------------------------------------------

// The minimum size of a grid control (either side).
inline constexpr std::int32_t kGridCtrlMinSize = 5;

// The cell grid of a form grid: the last column may take the rest of the client width.
class TKRGridCtrl : public TKRCellGrid {
 public:
  // The client area gets the option poFullRepaint (0x80).
  explicit TKRGridCtrl(plat::TComponent* owner = nullptr);

  bool AutoSizeLast() const { return FAutoSizeLast; }
  // Stores the flag and, when it changed, applies the rule at once.
  void SetAutoSizeLast(bool value);
  // When on and there are columns, the last column's width becomes the client width minus the
  // widths of the other columns.
  void ApplyAutoSizeLast();

  plat::TSize GetMinSize() override;
  void ClientResized() override;

 private:
  bool FAutoSizeLast = false;
  bool FApplying = false;
};

// --- The grid entity -----------------------------------------------------------------------------

// How the grid creates or changes an object.
enum TGridModifyMode : std::uint8_t {
  gmmNone = 0,      // not offered
  gmmInternal = 1,  // in the grid's cells
  gmmForm = 2,      // through an object form
};
const plat::TEnumType& GridModifyModeType();

// The settings store of grids and its key.
inline constexpr const char* kGridConfigStore = "DP_Grid";
inline constexpr const char* kGridDefaultRowHeightKey = "DefaultRowHeight";
inline constexpr const char* kGridImageName = "grid";
inline constexpr const char* kGridFormOptionsKey = "FormOptions";
// Control options of the grid control and of a loading grid's state.
inline constexpr std::uint32_t kGridCtrlOptions = 0x1828;
inline constexpr std::uint32_t kGridLoadingState = 0x80;
// The delay between the last resize and the re-read of the data source.
inline constexpr std::uint32_t kGridResizeDelay = 200;
// The highlight of the current row while a modification runs.
inline constexpr plat::TColor kGridModifyColor = 0xFFFF;
// The delete question.
inline constexpr const char* kGridDeleteQuestion = "Вы уверены ?";
inline constexpr const char* kGridDeleteTitle = "Удаление";
// Entity option bit: the entity follows its data source's change signal.
inline constexpr std::uint8_t kGridFollowsSource = 2;

// Setting actions posted to the client setting (also the state bits that offer them).
inline constexpr int kGridSettingSelect = 0;
inline constexpr int kGridSettingBack = 2;
inline constexpr int kGridSettingSubset = 3;
inline constexpr int kGridSettingUp = 4;

class TDGrid : public TScenarioEntity {
 public:
  KR_CLASS(TDGrid, TScenarioEntity)
  std::string GetKindCaption() override { return "Таблица"; }
  KR_PUBLISHED(TDGrid, TScenarioEntity,
               plat::EnumProp<&TDGrid::FCreateMode, &TDGrid::SetCreateMode>(
                   "CreateMode", GridModifyModeType(), gmmInternal),
               plat::EnumProp<&TDGrid::FModifyMode, &TDGrid::SetModifyMode>(
                   "ModifyMode", GridModifyModeType(), gmmInternal),
               plat::ObjectProp<&TDGrid::ModifyPathObject, &TDGrid::TakeModifyPath>(
                   "ModifyPath"),
               plat::BooleanProp<&TDGrid::FDeleteDisabled, &TDGrid::SetDeleteDisabled>(
                   "DeleteDisabled", false),
               plat::BooleanProp<&TDGrid::FLastColumnAutoSize, &TDGrid::SetLastColumnAutoSize>(
                   "LastColumnAutoSize", true),
               plat::BooleanProp<&TDGrid::FDefineSlaveList, &TDGrid::FDefineSlaveList>(
                   "DefineSlaveList", false))

  // EditStop off, the entity follows its data source's changes; the two action lists, the two
  // signals, the resize timer (disabled), then MakeActions.
  explicit TDGrid(plat::TComponent* owner = nullptr);
  // Frees the form load options, the form caller, ModifyPath and the column menu items.
  ~TDGrid() override;

  // --- Published properties ---
  TGridModifyMode CreateMode() const { return FCreateMode; }
  void SetCreateMode(TGridModifyMode value);
  TGridModifyMode ModifyMode() const { return FModifyMode; }
  void SetModifyMode(TGridModifyMode value);
  // The path from the current object to the object the modify form opens; nil: the object itself.
  const TOMAttrAddr* ModifyPath() const { return FModifyPath.get(); }
  void SetModifyPath(std::unique_ptr<TOMAttrAddr> path);
  bool DeleteDisabled() const { return FDeleteDisabled; }
  void SetDeleteDisabled(bool value);
  bool LastColumnAutoSize() const { return FLastColumnAutoSize; }
  void SetLastColumnAutoSize(bool value);
  bool DefineSlaveList() const { return FDefineSlaveList; }
  void SetDefineSlaveList(bool value) { FDefineSlaveList = value; }

  // --- Form load options ---
  // Nil until made.
  TFormLoadOptions* FormOptions() const { return FFormOptions.get(); }
  void SetFormOptions(std::unique_ptr<TFormLoadOptions> options);
  // The options for the data source's class, made when missing; nil without a data source class.
  TFormLoadOptions* EnsureFormOptions();
  // The form caller; nil until first used.
  TSCModalFormCaller* FormCaller() const { return FFormCaller.get(); }

  // --- View ---
  TKRGridCtrl* Control() const { return FGrid; }
  // The data source as a client data source; nil when none.
  TClDataSource* ClDataSource() const;
  // A modification of the data source runs.
  bool IsModifying() const;

  // --- Columns ---
  // The number of header columns of the control (0 without one).
  int ColumnCount() const;
  // The column entity bound to the header column at the index; nil when that column has none.
  TDGridColumn* Columns(int index) const;
  // The first index >= from whose column is editable; -1 when none.
  int FindEditableColumn(int from) const;
  // The control's current column; -1 without a control.
  int CurrentColumn() const;
  // The column entity of the current column; nil when none.
  TDGridColumn* CurrentColumnEntity() const;

  // --- Rows and navigation ---
  // Sets the data source's page size to the control's visible row count when they differ.
  void SyncPageSize();
  // The vertical scroll bar from the data source's selection (filtered or not).
  void UpdateScrollBar();
  // Rows were read once since the last view refresh.
  bool RowsLoaded() const { return FRowsLoaded; }
  // The row delta waiting to be sent to the data source (0: none).
  std::int32_t PendingRowShift() const { return FPendingRowShift; }
  plat::TTimer* ResizeTimer() const { return FResizeTimer.get(); }
  // The width the last column had before auto-size took it; 0 when none is kept.
  std::int32_t SavedLastWidth() const { return FSavedLastWidth; }

  // --- Object operations ---
  // The current column, when editable, begins editing (a modification of the current object
  // begins first unless one runs).
  void EditCurrentColumn();
  // Goes on to the next editable column, or ends the modification after the last one.
  void EditNextColumn();
  // The first editable column becomes current and begins editing (reason 3).
  void EditFirstColumn();
  void CreateObject();
  void ModifyObject();
  void DeleteObject();
  // Whether an object form of the kind (0 create, 1 modify) may open for the current object.
  bool FormAllowed(int kind) const;
  // Ends a running modification, applying or cancelling.
  void ApplyModification();
  void CancelModification();
  // The client setting of the entity's form; nil when none.
  TClientSetting* ClientSetting() const;
  // Posts the setting action.
  void PostSettingAction(int kind);
  // The setting's state byte, asked of the server (0 without a setting): bit n offers the
  // setting action n.
  std::uint8_t SettingState() const;
  // The slave data sources linked over relation attributes follow this grid's list.
  void PushSlaveLists();

  // --- Actions (grid_actions.cpp) ---
  TKRAction* CreateAction() const { return FCreateAction; }
  TKRAction* EditAction() const { return FEditAction; }
  TKRAction* DeleteAction() const { return FDeleteAction; }
  TKRAction* ApplyAction() const { return FApplyAction; }
  TKRAction* CancelAction() const { return FCancelAction; }
  TKRAction* BackAction() const { return FBackAction; }
  TKRAction* UpAction() const { return FUpAction; }
  TKRAction* SelectAction() const { return FSelectAction; }
  TKRAction* SubsetAction() const { return FSubsetAction; }
  TKRAction* CopyRowAction() const { return FCopyRowAction; }
  TKRAction* PasteRowAction() const { return FPasteRowAction; }
  TKRAction* ImportAction() const { return FImportAction; }
  TKRAction* ExportAction() const { return FExportAction; }
  // The grid's own actions, in key order (create, subset, select, edit, apply, cancel, delete,
  // back, up, copy row, paste row, import, export).
  TKRActionList& Actions() const { return *FActions; }
  // The actions the columns add (each at most once).
  TKRActionList& ColumnActions() const { return *FColumnActions; }
  void AddColumnAction(TKRCustomAction* action);
  void RemoveColumnAction(TKRCustomAction* action);
  TKRPopupMenu* PopupMenu() const { return FPopupMenu; }
  // The menu items made for column actions.
  const std::vector<TKRMenuItem*>& ColumnMenuItems() const { return FColumnMenuItems; }
  // What a double click runs after the select action; nil when none.
  TKRCustomAction* DefaultAction() const { return FDefaultAction; }
  void SetDefaultAction(TKRCustomAction* action) { FDefaultAction = action; }
  // Fired before an object is created.
  TSignal& BeforeCreateSignal() const { return *FBeforeCreateSignal; }
  // Fired while the default action is recomputed; the columns answer it.
  TSignal& DefaultActionSignal() const { return *FDefaultActionSignal; }

  // Visibility of the thirteen actions and the create caption.
  void UpdateActions();
  // The default action anew: the columns claim it, then select, then subset.
  void UpdateDefaultAction();
  // The cells from the current column to the last, escaped and tab-joined, to the clipboard.
  void CopyRow();
  // The clipboard's text split at tabs into the columns from the current one.
  void PasteRow();
  // Adds the column actions' menu items (dropping those of actions that left the list).
  void UpdateColumnMenuItems();
  // Opens the popup menu at the screen point.
  void PopupAt(plat::TPoint screenPoint);

  // --- Overrides of the entity ---
  void CreateView() override;
  void DestroyView() override;
  void ResolveLinks() override;
  void BindDataSource(TScenarioDataSource* oldSource) override;
  void DataSourceChanged() override;
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) override;
  bool IsInEditOrder() const override { return true; }
  void ChildChanged(TCustomScenarioEntity* child, std::intptr_t kind) override;
  int GetItemKind() const override { return 3; }
  void RefreshView() override;
  TKRImage* GetImage() override;
  // The property panels the designer shows for the grid (the base list; the grid's own panels
  // are listed while their classes are registered in the global class list).
  virtual void GetPropPanelClasses(std::vector<TClass>& classes);

 private:
  // --- grid_actions.cpp ---
  // Makes the thirteen actions (into the own list, in key order) and the popup menu; the
  // constructor calls it once the lists and signals exist.
  void MakeActions();
  void ActionExecute(TObject* sender);
  // Key down on the control (run mode, a data source).
  void GridKeyDown(TObject* sender, std::uint16_t& key, plat::TShiftState shift);
  // A typed character on the control (run mode, a data source): it opens the current column's
  // editor or search, which then receives it as typed; otherwise it is dropped.
  void GridKeyPress(TObject* sender, char& key);
  // Mouse on the client area: the right button opens the popup menu.
  void ClientMouseDown(TObject* sender, plat::TMouseButton button, plat::TShiftState shift, int x,
                       int y);
  void ClientDblClick(TObject* sender);

  // --- grid.cpp ---
  void ScrollBarScroll(TObject* sender, TScrollCode code, std::int32_t& newPosition);
  static void DeferredScroll(void* handle);
  void ScrollBarWheel(TObject* sender, std::int32_t delta, bool& handled);
  void AdjustCurrentCell(TObject* sender, TGridCoord& cell);
  static void DeferredRowShift(void* handle);
  void CurrentCellChanged(TObject* sender);
  void LayoutChanged(TObject* sender);
  void ResizeTimerFired();
  void ControlFocusChanged(TObject* sender);
  void SettingSourceChanged(TObject* sender, std::intptr_t parameter);
  // Hooks or unhooks the vertical scroll bar's event.
  void HookScrollBar(bool on);
  // Every row of the control filled through the columns, or only those the scroll map marks.
  void FillRows(const std::vector<std::uint8_t>* marks);
  void FillRow(std::int32_t row, bool modifying);
  // Every column's UpdateRowCell on its cell of the row (skipped outside the rows).
  void UpdateRowCells(std::int32_t row);
  // The form caller for the mode, made when missing.
  TSCModalFormCaller& EnsureFormCaller();
  void FormCallerFinished(TSCModalFormCaller* caller, bool applied);
  TOMAttrAddr* ModifyPathObject() const { return FModifyPath.get(); }
  void TakeModifyPath(TOMAttrAddr* path);

  // Published properties.
  TGridModifyMode FCreateMode = gmmInternal;
  TGridModifyMode FModifyMode = gmmInternal;
  std::unique_ptr<TOMAttrAddr> FModifyPath;
  bool FDeleteDisabled = false;
  bool FLastColumnAutoSize = true;
  bool FDefineSlaveList = false;

  // Run-time state.
  TKRGridCtrl* FGrid = nullptr;  // owned as a component of the entity
  std::unique_ptr<TFormLoadOptions> FFormOptions;
  std::unique_ptr<TSCModalFormCaller> FFormCaller;
  TKRActionList* FActions = nullptr;  // owned as components of the entity
  TKRActionList* FColumnActions = nullptr;
  TKRPopupMenu* FPopupMenu = nullptr;
  std::vector<TKRMenuItem*> FColumnMenuItems;  // owned by the popup menu
  TSignal* FBeforeCreateSignal = nullptr;      // owned as components of the entity
  TSignal* FDefaultActionSignal = nullptr;
  TKRCustomAction* FDefaultAction = nullptr;
  TKRAction* FCreateAction = nullptr;  // owned as components of the entity
  TKRAction* FEditAction = nullptr;
  TKRAction* FDeleteAction = nullptr;
  TKRAction* FApplyAction = nullptr;
  TKRAction* FCancelAction = nullptr;
  TKRAction* FBackAction = nullptr;
  TKRAction* FUpAction = nullptr;
  TKRAction* FSelectAction = nullptr;
  TKRAction* FSubsetAction = nullptr;
  TKRAction* FCopyRowAction = nullptr;
  TKRAction* FPasteRowAction = nullptr;
  TKRAction* FImportAction = nullptr;
  TKRAction* FExportAction = nullptr;

  // The character of a key that ran an action (Space toggles a check column): the typing that
  // the same key makes is not typing into the grid.
  char FActionKeyChar = 0;
  // While a typed character opens its editor (a search re-sorts the list first, and waiting for
  // the rows lets further typing through), the keys and characters typed meanwhile wait here
  // (as key-down or character messages) and reach the editor after the first character, in
  // their order: an Enter typed right after a search text ends that search.
  struct TTypedAhead {
    std::uint32_t Message;
    std::uint16_t Key;
  };
  bool FOpeningEditor = false;
  std::vector<TTypedAhead> FTypedAhead;
  std::int32_t FPendingRowShift = 0;
  bool FColumnChanged = false;
  std::int32_t FSavedLastWidth = 0;
  bool FRowsLoaded = false;
  // The last scroll-bar event.
  TScrollCode FScrollCode = scEndScroll;
  std::int32_t FScrollPosition = 0;
  std::int32_t FScrollDelta = 0;
  bool FScrollPosted = false;
  std::unique_ptr<plat::TTimer> FResizeTimer;
  bool FInResizeTimer = false;
  // The page size the grid last asked of its source (-1: none yet); another user of the source
  // may change it.
  std::int32_t FAskedPageSize = -1;
  bool FScrollHooked = false;
  bool FAdjustHooked = false;
  std::unique_ptr<TSignalConnections> FSettingConnections;
  TClientSetting* FConnectedSetting = nullptr;
  plat::TObjectHandle<TDGrid> FHandle{this};
};

// Registers the grid in the entity class list (the module's start; repeatable).
void RegisterGridClasses();

}  // namespace kr
