/*
 * Puts a scrollable grid control over a client data source that holds just one page of rows. User
 * moves do not change the row directly: scroll, wheel and cell handlers ask the source to move,
 * most of them through deferred calls carrying the grid's handle, and DataSourceChanged then fills
 * the rows and sets the current one. RefreshView switches between run mode, with rows from the
 * source, and design mode, with empty rows for layout. Editing goes either through the columns in
 * place or through one shared modal form caller. FGrid is nil whenever no view exists, so methods
 * test it first.
 */
#include "components/grid/grid.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <string_view>
#include <utility>

#include "components/data/modal_caller.h"
#include "components/design/design_forms.h"
#include "components/fields/ref_button.h"
#include "components/grid/grid_columns.h"
#include "data/facade/om_global.h"
#include "datasources/base/ds_links.h"
#include "datasources/base/ds_selection.h"
#include "datasources/client/cl_data_source.h"
#include "datasources/settings/cl_setting.h"
#include "foundation/base/flag_scope.h"
#include "foundation/cells/cell.h"
#include "foundation/containers/class_list.h"
#include "foundation/registry/config_store.h"
#include "platform/exception.h"
#include "platform/gui/timers.h"
#include "runtime/client/app_signals.h"
#include "runtime/scenario/control_interface.h"
#include "storage/forms/form_load_options.h"
#include "storage/base/component_saver.h"
#include "ui/actions/kr_action.h"
#include "ui/dialogs/dialogs.h"
#include "ui/images/image.h"

namespace kr {

namespace {

// Deferred calls carry the grid's handle value instead of its address. A call that runs after the
// grid is gone then finds nothing in the handle table, where a raw pointer would dangle.
void* HandleArgument(std::uint32_t handle) {
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(handle));
}

// The reverse of HandleArgument. Callers must test the result for nil, since the object may have
// been destroyed between posting and running the call.
template <class T>
T* FromArgument(void* argument) {
  return plat::GlobalHandleTable().Lookup<T>(
      static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(argument)));
}

// The registered class of exactly that name; nil when the list holds none (the designer's grid
// panels come with a later part of the system).
TClass GridPanelClassNamed(const TClassList& list, std::string_view name) {
  for (int i = 0; i < list.Count(); ++i) {
    if (list.ClassAt(i)->ClassName() == name) return list.ClassAt(i);
  }
  return nullptr;
}

}  // namespace

const plat::TEnumType& GridModifyModeType() {
  static const plat::TEnumType type("TGridModifyMode", {"gmmNone", "gmmInternal", "gmmForm"});
  return type;
}

// --- TKRGridCtrl ------------------------------------------------------------------------------------

TKRGridCtrl::TKRGridCtrl(plat::TComponent* owner) : TKRCellGrid(owner) {
  ClientPanel()->SetOptions(ClientPanel()->Options() | poFullRepaint);
  // The arrow keys move through the rows and columns: the form must not take them to move the
  // focus to its next control.
  SetOptions(Options() | poOwnNavKeys);
  // The existing constraints are only raised: a larger minimum set earlier stays, a smaller one
  // becomes kGridCtrlMinSize.
  plat::TSizeConstraints limits = Constraints();
  limits.MinWidth = std::max(limits.MinWidth, kGridCtrlMinSize);
  limits.MinHeight = std::max(limits.MinHeight, kGridCtrlMinSize);
  SetConstraints(limits);
}

void TKRGridCtrl::SetAutoSizeLast(bool value) {
  if (value == FAutoSizeLast) return;
  FAutoSizeLast = value;
  ApplyAutoSizeLast();
}

// Gives the last column whatever width the others leave. With a client of 300 and other columns of
// 100 and 120 the last one gets 80; with a client of 200 it gets 0. Does nothing while the switch
// is off, without columns or during destruction.
void TKRGridCtrl::ApplyAutoSizeLast() {
  if (!FAutoSizeLast || FApplying || ColumnCount() == 0 || IsDestroying()) return;
  // A nested call, should the relayout below lead back here, returns at once on this flag instead
  // of recursing.
  TFlagScope applying(FApplying, true);
  const int last = ColumnCount() - 1;
  // Summed in 64 bits, so that many wide columns cannot overflow before the result is clamped and
  // narrowed.
  std::int64_t others = 0;
  for (int i = 0; i < last; ++i) others += GetColumn(i)->Width();
  const std::int64_t client = std::max(0, ClientPanel()->GetContentRect().Width());
  // A client narrower than the other columns leaves the last one without width, never less.
  const auto width = static_cast<std::int32_t>(std::max<std::int64_t>(0, client - others));
  TGridColumn* column = GetColumn(last);
  // An unchanged width skips the relayout, which keeps repeated resizes cheap.
  if (column->Width() != width) {
    column->SetBounds(column->Left(), column->Top(), width, column->Height());
    RelayoutColumns();
  }
}

plat::TSize TKRGridCtrl::GetMinSize() { return {kGridCtrlMinSize, kGridCtrlMinSize}; }

// The base class handles the new size first; the stretch then measures the client's content
// rectangle.
void TKRGridCtrl::ClientResized() {
  TKRCellGrid::ClientResized();
  ApplyAutoSizeLast();
}

// --- TDGrid: life ----------------------------------------------------------------------------------

TDGrid::TDGrid(plat::TComponent* owner) : TScenarioEntity(owner) {
  SetEditStop(false);
  SetOptions(Options() | kEntityFollowDataSource);
  FActions = new TKRActionList(this);
  FColumnActions = new TKRActionList(this);
  FBeforeCreateSignal = new TSignal(this);
  FDefaultActionSignal = new TSignal(this);
  FResizeTimer = std::make_unique<plat::TTimer>();
  // Made idle: only LayoutChanged starts it, and ResizeTimerFired stops it again, so each start
  // gives one re-read.
  FResizeTimer->SetEnabled(false);
  FResizeTimer->SetInterval(kGridResizeDelay);
  FResizeTimer->OnTimer = [this](TObject*) { ResizeTimerFired(); };
  MakeActions();
}

TDGrid::~TDGrid() {
  // Deferred calls still queued find no grid by the handle.
  FHandle.Reset();
  // The timer's handler and the setting connection both lead back into this object, so they go
  // before anything they would touch is torn down.
  FResizeTimer.reset();
  FSettingConnections.reset();
  // The columns go while the grid still stands: they take their actions out of its lists.
  for (int i = GetChildCount() - 1; i >= 0; --i) {
    TCustomScenarioEntity* child = GetChild(i);
    if (child->Owner() == this) FreeEntity(child);
  }
  // The control is freed with the entity's components, after this object: it must not call back.
  if (FGrid) {
    // The notification and the handlers below are tied to this grid, most of them through a
    // captured "this". Any handler added in CreateView that captures it must be cleared here too,
    // or the control could call into a destroyed object.
    FGrid->RemoveFreeNotification(this);
    FGrid->OnBodyChanged = nullptr;
    FGrid->OnAdjustCurrentCell = nullptr;
    FGrid->OnCurrentCellChanged = nullptr;
    FGrid->OnKeyDown = nullptr;
    FGrid->OnKeyPress = nullptr;
    FGrid->OnFocusChange = nullptr;
    FGrid->OnMouseDown = nullptr;
    FGrid->OnDblClick = nullptr;
    FGrid->VertScrollBar()->OnScroll = nullptr;
    FGrid->VertScrollBar()->OnWheel = nullptr;
    FGrid = nullptr;
  }
  FFormCaller.reset();
}

// --- Published properties ----------------------------------------------------------------------------

void TDGrid::SetCreateMode(TGridModifyMode value) {
  // A value past the last mode, such as 3 when gmmForm is 2, is taken as gmmInternal instead of
  // being kept as an unknown mode that the switches would not handle.
  if (value > gmmForm) value = gmmInternal;
  if (value == FCreateMode) return;
  FCreateMode = value;
  // While loading or without a view the actions are left alone; RefreshView ends by updating them.
  if (FGrid && !IsLoading()) UpdateActions();
}

void TDGrid::SetModifyMode(TGridModifyMode value) {
  if (value > gmmForm) value = gmmInternal;
  if (value == FModifyMode) return;
  FModifyMode = value;
  if (FGrid && !IsLoading()) UpdateActions();
}

// Takes the path over. No action depends on it here: ModifyObject reads it afresh at each call.
void TDGrid::SetModifyPath(std::unique_ptr<TOMAttrAddr> path) { FModifyPath = std::move(path); }

// The raw-pointer form of the same setter: the grid becomes the owner, and nil clears the path.
void TDGrid::TakeModifyPath(TOMAttrAddr* path) { FModifyPath.reset(path); }

void TDGrid::SetDeleteDisabled(bool value) {
  if (value == FDeleteDisabled) return;
  FDeleteDisabled = value;
  if (FGrid && !IsLoading()) UpdateActions();
}

void TDGrid::SetLastColumnAutoSize(bool value) {
  if (value == FLastColumnAutoSize) return;
  FLastColumnAutoSize = value;
  if (FGrid && !IsLoading()) RefreshView();
}

// --- Form load options ----------------------------------------------------------------------------

void TDGrid::SetFormOptions(std::unique_ptr<TFormLoadOptions> options) {
  // An existing form caller is told of the change at once, nil included, so that it does not go on
  // with the options just replaced.
  FFormOptions = std::move(options);
  if (FFormCaller) FFormCaller->SetFormOptions(FFormOptions.get());
}

// Makes the options on first need from the source's class. Returns nil, and stores nothing, while
// there is no source or its class address is not valid, so a later call can still succeed.
TFormLoadOptions* TDGrid::EnsureFormOptions() {
  if (FFormOptions) return FFormOptions.get();
  auto* source = dynamic_cast<TCustomDataSource*>(DataSource());
  const TOMTypeAddr* classAddr = source ? source->GetClassAddr() : nullptr;
  if (!TOMAddr::IsValid(classAddr)) return nullptr;
  SetFormOptions(TFormLoadOptions::CreateForType(classAddr, FacadeFormLoadTypes()));
  return FFormOptions.get();
}

// One caller serves both creating and modifying. What is fixed for the grid is set here once;
// mode, path and options are set again by CreateObject and ModifyObject before each Execute, and
// BindDataSource keeps its source current.
TSCModalFormCaller& TDGrid::EnsureFormCaller() {
  if (!FFormCaller) {
    FFormCaller = std::make_unique<TSCModalFormCaller>();
    FFormCaller->SetCallerEntity(this);
    FFormCaller->SetModal(true);
    FFormCaller->SetDataSource(dynamic_cast<TCustomDataSource*>(DataSource()));
    FFormCaller->OnFinished = [this](TSCModalFormCaller* caller, bool applied) {
      FormCallerFinished(caller, applied);
    };
  }
  return *FFormCaller;
}

// Returns the focus to the grid whether the form was applied or cancelled, hence the unused
// arguments. The view may have gone while the form was open.
void TDGrid::FormCallerFinished(TSCModalFormCaller*, bool) {
  if (!FGrid) return;
  try {
    if (FGrid->CanFocus()) FGrid->SetFocus();
  } catch (const std::exception&) {
    // A control that cannot take the focus now leaves it where it is.
  }
}

// --- View state --------------------------------------------------------------------------------------

TClDataSource* TDGrid::ClDataSource() const { return dynamic_cast<TClDataSource*>(DataSource()); }

bool TDGrid::IsModifying() const {
  TClDataSource* source = ClDataSource();
  return source && source->IsModifying();
}

int TDGrid::ColumnCount() const { return FGrid ? FGrid->ColumnCount() : 0; }

// Nil for an index out of range and also when the header has no column entity, so callers must
// test the result even inside the range.
TDGridColumn* TDGrid::Columns(int index) const {
  if (!FGrid || index < 0 || index >= FGrid->ColumnCount()) return nullptr;
  return TDGridColumn::FromHeader(FGrid->GetColumn(index));
}

// Searches from the given column inclusive and returns -1 when none is editable. A negative start
// counts as 0, so passing CurrentColumn() + 1 works even when there is no current column.
int TDGrid::FindEditableColumn(int from) const {
  for (int i = std::max(from, 0); i < ColumnCount(); ++i) {
    TDGridColumn* column = Columns(i);
    if (column && column->IsEditable()) return i;
  }
  return -1;
}

int TDGrid::CurrentColumn() const { return FGrid ? FGrid->CurrentCell().X : -1; }

TDGridColumn* TDGrid::CurrentColumnEntity() const { return Columns(CurrentColumn()); }

// --- Creating the view ------------------------------------------------------------------------------

void TDGrid::CreateView() {
  TScenarioEntity::CreateView();
  auto* grid = new TKRGridCtrl(this);
  grid->SetVisible(false);
  grid->SetOptions(grid->Options() | kGridCtrlOptions);
  // While loading, the control is marked as such until ResolveLinks clears the mark. Only a grid
  // made outside loading gets the starting size of 200 by 100.
  if (IsLoading()) {
    grid->SetState(grid->State() | kGridLoadingState);
  } else {
    grid->SetBounds(0, 0, 200, 100);
  }
  // Hidden until UpdateScrollBar knows how many rows the source has.
  grid->VertScrollBar()->SetVisible(false);
  grid->VertScrollBar()->OnWheel = [this](TObject* sender, std::int32_t delta, bool& handled) {
    ScrollBarWheel(sender, delta, handled);
  };
  FGrid = grid;
  HookScrollBar(true);
  FAdjustHooked = true;
  grid->SetRowCount(0);

  grid->OnBodyChanged = [this](TObject* sender) { LayoutChanged(sender); };
  grid->OnAdjustCurrentCell = [this](TObject* sender, TGridCoord& cell) {
    AdjustCurrentCell(sender, cell);
  };
  grid->OnCurrentCellChanged = [this](TObject* sender) { CurrentCellChanged(sender); };
  grid->OnKeyDown = [this](TObject* sender, std::uint16_t& key, plat::TShiftState shift) {
    GridKeyDown(sender, key, shift);
  };
  grid->OnKeyPress = [this](TObject* sender, char& key) { GridKeyPress(sender, key); };
  grid->OnFocusChange = [this](TObject* sender) { ControlFocusChanged(sender); };
  grid->OnMouseDown = [this](TObject* sender, plat::TMouseButton button, plat::TShiftState shift,
                             int x, int y) { ClientMouseDown(sender, button, shift, x, y); };
  grid->OnDblClick = [this](TObject* sender) { ClientDblClick(sender); };
  // When something else frees the control, the pointer is dropped here; the other methods then act
  // as if there were no view.
  grid->AddFreeNotification(this, [this](TKRCustomPanel*) { FGrid = nullptr; });

  grid->SetDefaultColumnCount(0);
  if (TKRCustomPanel* host = GetParentClientPanel()) grid->SetParent(host);
  SetControl(grid);

  if (!IsLoading()) {
    // A stored value of another kind, or a store that cannot be read, leaves the default.
    try {
      TConfigStore store(kGridConfigStore);
      PConstCell cell = store.ReadCell(kGridDefaultRowHeightKey);
      // The cell's kind is tested before conversion, so a missing or non-integer value leaves the
      // control's own row height.
      if (cell && CellKind(cell) == kCellInt) grid->SetRowHeight(CellToInteger(cell));
    } catch (const plat::Exception&) {
    }
  }

  // The connection is made only when an enclosing form has a client setting; SettingSourceChanged
  // then enables or disables the grid with its source.
  if (TClientSetting* setting = ClientSetting()) {
    FSettingConnections = std::make_unique<TSignalConnections>(this);
    FSettingConnections->Connect(setting->SourceSignal(),
                                 SignalHandler<&TDGrid::SettingSourceChanged>(this));
    FConnectedSetting = setting;
  }
}

// Takes the view down in an order that keeps callbacks out: the setting connection and the timer
// stop first, then the control goes, and the base class finishes.
void TDGrid::DestroyView() {
  FSettingConnections.reset();
  FConnectedSetting = nullptr;
  FResizeTimer->SetEnabled(false);
  if (TKRGridCtrl* grid = FGrid) {
    // Cleared before the delete, so that handlers the control may still raise while dying find no
    // view and return.
    FGrid = nullptr;
    grid->RemoveFreeNotification(this);
    // The view's teardown reads the bound control after DestroyView: it must not meet a freed one.
    if (TControlInterface* binding = ControlInterface(); binding && binding->Control() == grid) {
      if (binding->GetEntity() == this) binding->SetEntity(nullptr);
      binding->SetControl(nullptr);
    }
    delete grid;
  }
  TScenarioEntity::DestroyView();
}

void TDGrid::HookScrollBar(bool on) {
  // Remembered even without a view, because UpdateScrollBar reads it to restore the same state
  // after its own changes.
  FScrollHooked = on;
  if (!FGrid) return;
  if (on) {
    FGrid->VertScrollBar()->OnScroll = [this](TObject* sender, TScrollCode code,
                                               std::int32_t& newPosition) {
      ScrollBarScroll(sender, code, newPosition);
    };
  } else {
    FGrid->VertScrollBar()->OnScroll = nullptr;
  }
}

// Walks up from the parent and stops at the nearest enclosing design form, even if that form has
// no setting; forms further out are not asked.
TClientSetting* TDGrid::ClientSetting() const {
  for (TCustomScenarioEntity* entity = ParentEntity(); entity; entity = entity->ParentEntity()) {
    if (auto* form = dynamic_cast<TDesignCustomForm*>(entity)) return form->ClientSetting();
  }
  return nullptr;
}

// The parameter carries a pointer to the state record. Changes about other sources are ignored;
// for this grid's source the control is enabled only while the source is current, and takes the
// focus only when it becomes so.
void TDGrid::SettingSourceChanged(TObject*, std::intptr_t parameter) {
  const auto* state = reinterpret_cast<const TSettingSourceState*>(parameter);
  TClDataSource* source = ClDataSource();
  if (!state || !FGrid || !source || state->Source != source) return;
  FGrid->SetEnabled(state->Current);
  if (!state->Current) return;
  try {
    if (FGrid->CanFocus()) FGrid->SetFocus();
  } catch (const std::exception&) {
    // A hidden form cannot take the focus yet; the setting shows it later.
  }
}

// --- Binding and loading -------------------------------------------------------------------------------

void TDGrid::BindDataSource(TScenarioDataSource* oldSource) {
  TScenarioEntity::BindDataSource(oldSource);
  // The new source has to learn how many rows fit before it reads its page.
  if (FGrid) SyncPageSize();
  auto* source = dynamic_cast<TCustomDataSource*>(DataSource());
  if (FFormCaller) FFormCaller->SetDataSource(source);
  // Options made for another class no longer describe the source's objects.
  if (FFormOptions) {
    const TOMTypeAddr* classAddr = source ? source->GetClassAddr() : nullptr;
    const auto* own = dynamic_cast<const TOMTypeAddr*>(FFormOptions->ClassAddr());
    // Types are compared by IDT. Options whose class is not a type address, or a source without a
    // class, count as a mismatch and also drop the options.
    if (!classAddr || !own || own->IDT != classAddr->IDT) SetFormOptions(nullptr);
  }
  // The columns read through the same source as the grid, so each child is rebound along with it.
  for (int i = 0; i < GetChildCount(); ++i) GetChild(i)->SetDataSource(DataSource());
}

void TDGrid::ChildChanged(TCustomScenarioEntity* child, std::intptr_t kind) {
  TScenarioEntity::ChildChanged(child, kind);
  if (kind != kChildAdded) return;
  // The added child is not singled out: all children are given the source again, which makes the
  // new one match the rest.
  for (int i = 0; i < GetChildCount(); ++i) GetChild(i)->SetDataSource(DataSource());
}

// Saves the column widths, lets the base class resolve the links, then puts back the widths that
// changed. The last column is left out because auto-size may own its width: with four columns,
// three widths are kept.
void TDGrid::ResolveLinks() {
  std::vector<std::int32_t> widths;
  if (FGrid) {
    for (int i = 0; i + 1 < FGrid->ColumnCount(); ++i) widths.push_back(FGrid->GetColumn(i)->Width());
  }
  TScenarioEntity::ResolveLinks();
  if (!FGrid) return;
  // Loading is over for the control; this must precede the width changes so that they are laid out
  // in its normal state.
  FGrid->SetState(FGrid->State() & ~kGridLoadingState);
  // Resolving may change the number of columns, so only as many widths are restored as both lists
  // have.
  const int count = std::min<int>(static_cast<int>(widths.size()), FGrid->ColumnCount());
  bool changed = false;
  for (int i = 0; i < count; ++i) {
    TGridColumn* column = FGrid->GetColumn(i);
    const std::int32_t width = widths[static_cast<std::size_t>(i)];
    if (column->Width() == width) continue;
    column->SetBounds(column->Left(), column->Top(), width, column->Height());
    changed = true;
  }
  if (changed) {
    FGrid->RelayoutColumns();
    FGrid->ApplyAutoSizeLast();
  }
}

void TDGrid::LoadFromMaker(TObjMaker& maker) {
  TScenarioEntity::LoadFromMaker(maker);
  TComponentSaver saver(&maker);
  // Options from before the load must not survive a record without any. This reset bypasses
  // SetFormOptions, so the last branch tells the form caller itself.
  FFormOptions.reset();
  if (PCell record = saver.ReadValue(kGridFormOptionsKey)) {
    auto options = std::make_unique<TFormLoadOptions>(FacadeFormLoadTypes());
    options->LoadFromRecord(record);
    SetFormOptions(std::move(options));
  } else if (FFormCaller) {
    FFormCaller->SetFormOptions(nullptr);
  }
}

void TDGrid::SaveToMaker(TObjMaker& maker) {
  TScenarioEntity::SaveToMaker(maker);
  // Empty options write no value, and loading such a record gives nil options again.
  if (!FFormOptions || FFormOptions->IsEmpty()) return;
  TComponentSaver(&maker).WriteValue(kGridFormOptionsKey, FFormOptions->SaveToRecord());
}

TKRImage* TDGrid::GetImage() {
  if (!Image()) SetImage(ImageFromAddr(kGridImageName));
  return Image();
}

void TDGrid::GetPropPanelClasses(std::vector<TClass>& classes) {
  // The grid's own panels come with the designer's tools: listed while they are registered.
  for (const char* name : {kDSPropPanelClass, "TGridPropsPanel", "TGridFormsPanel"}) {
    if (TClass panel = GridPanelClassNamed(StoredClassList(), name)) classes.push_back(panel);
  }
}

// --- Refreshing the view -------------------------------------------------------------------------------

void TDGrid::RefreshView() {
  TScenarioEntity::RefreshView();
  if (!FGrid) return;
  {
    // The column stays; row 0 until rows come.
    const TFlagScope adjusting(FAdjustHooked, false);
    FGrid->SetCurrentCell({FGrid->CurrentCell().X, 0});
  }
  // Until DataSourceChanged sets this again, LayoutChanged starts no re-read for a size change.
  FRowsLoaded = false;
  const int count = FGrid->ColumnCount();
  if (IsRunMode()) {
    HookScrollBar(true);
    // In run mode the control makes no cells itself: FillRow gets each from its column. The flag
    // is set before the rows are reset, so the reset already follows it.
    FGrid->MakeCells = false;
    FGrid->SetRowCount(0);
    FGrid->ResetRows();
    if (FLastColumnAutoSize && count > 0) {
      // Taken only from a column auto-size has not stretched: a second refresh in run mode keeps
      // the stored width.
      if (!FGrid->AutoSizeLast()) FSavedLastWidth = FGrid->GetColumn(count - 1)->Width();
      const std::int32_t client = FGrid->ClientPanel()->GetContentRect().Width();
      // Stretched only when the columns fit. Widths 100, 100 and 150 in a client of 400 make the
      // last one 200; in a client of 300 it keeps 150 and no stretch starts, since stretching
      // would shrink it.
      if (client >= FGrid->GridColumnsWidth()) FGrid->SetAutoSizeLast(true);
    }
    SyncPageSize();
    UpdateScrollBar();
    UpdateDefaultAction();
    // The rows just dropped come again with the next change: when the source has read rows
    // before (leaving design mode, a second refresh) the grid asks for it, or it would stay
    // empty until the list moves.
    TClDataSource* source = ClDataSource();
    if (source && source->DataVersion() > 0 && !IsLoading()) {
      try {
        source->PostRefresh(0);
      } catch (const plat::Exception&) {
        // A source without its connection reads nothing; its next change brings the rows.
      }
    }
  } else {
    if (FGrid->AutoSizeLast() && count > 0 && FSavedLastWidth > 0) {
      // Switched off before the stored width goes back, or the next resize would stretch the
      // column again. Setting the saved width to 0 marks it as used.
      FGrid->SetAutoSizeLast(false);
      TGridColumn* last = FGrid->GetColumn(count - 1);
      last->SetBounds(last->Left(), last->Top(), FSavedLastWidth, last->Height());
      FGrid->RelayoutColumns();
      FSavedLastWidth = 0;
    } else {
      FGrid->SetAutoSizeLast(false);
    }
    FGrid->MakeCells = true;
    FGrid->SetRowCount(FGrid->VisibleRowCount());
    FGrid->ResetRows();
    TKRPanelScroll* bar = FGrid->VertScrollBar();
    // Unhooked before the bar is reset, so that the position change is not taken for a scroll by
    // the user.
    HookScrollBar(false);
    bar->SetVisible(false);
    bar->SetRange(1);
    bar->SetPageSize(1);
    bar->SetPosition(0);
  }
  UpdateActions();
}

// Tells the source how many rows fit, without reading them. The asked size is kept even when the
// source already has it, because DataSourceChanged compares against it to notice that someone else
// changed the page.
void TDGrid::SyncPageSize() {
  TClDataSource* source = ClDataSource();
  if (!source || !FGrid) return;
  const std::int32_t visible = FGrid->VisibleRowCount();
  FAskedPageSize = visible;
  if (source->GetPageSize() != visible) source->SetPageSize(visible);
}

// Shows the source's position on the bar. A filtered selection gives only whether rows lie before
// or after the page, so the bar gets five fixed places; otherwise real row numbers are used.
void TDGrid::UpdateScrollBar() {
  TClDataSource* source = ClDataSource();
  if (!FGrid || !source) return;
  const bool hooked = FScrollHooked;
  HookScrollBar(false);
  // Restores the hook on every way out, including the early returns, and leaves it off if it was
  // off before. Without unhooking, SetPosition could come back as a user scroll.
  struct TRehook {
    TDGrid* Grid;
    bool On;
    ~TRehook() { Grid->HookScrollBar(On); }
  } rehook{this, hooked};
  TDSSelection& selection = source->Selection();
  TKRPanelScroll* bar = FGrid->VertScrollBar();
  if (selection.Filtered) {
    // Five places: at the start, before the middle, the middle, after it, at the end.
    bar->SetRange(5);
    bar->SetPageSize(1);
    // Rows only before the page mean the end (4), only after it the start (0), on both sides the
    // middle (2). With none on either side all rows are visible and no bar is needed.
    // DeferredScroll reads the same five places.
    switch (selection.Navigation & (kDSNavBefore | kDSNavAfter)) {
      case 0:
        bar->SetVisible(false);
        return;
      case kDSNavBefore:
        bar->SetPosition(4);
        break;
      case kDSNavAfter:
        bar->SetPosition(0);
        break;
      default:
        bar->SetPosition(2);
        break;
    }
    bar->SetVisible(true);
    return;
  }
  const int rows = selection.GetRowCount();
  const int total = std::max(selection.TotalCount, 0);
  bar->SetRange(total);
  bar->SetPageSize(rows);
  // The position of the page's first row: the current object at 57 shown in row 7 puts the bar at
  // 50. When the page already holds the total, the bar is hidden.
  bar->SetPosition(selection.CurrentPos - selection.CurrentIndex);
  bar->SetVisible(rows < total);
}

// --- Reading rows ---------------------------------------------------------------------------------------

void TDGrid::DataSourceChanged() {
  TClDataSource* source = ClDataSource();
  // Design mode shows empty rows for the layout only.
  if (!FGrid || !source || !IsRunMode()) return;
  FRowsLoaded = true;
  // The current cell before the change. The column is kept for the user, and the old row is needed
  // at the end to recolour it.
  std::int32_t column = FGrid->CurrentCell().X;
  std::int32_t row = FGrid->CurrentCell().Y;
  UpdateScrollBar();

  const bool modifying = source->IsModifying();
  TDSSelection& selection = source->Selection();
  FGrid->SetRowCount(selection.GetRowCount());
  const TDSScrollMap* map = selection.ScrollMap();

  // More rows than fit, or a page size that is not the one the grid asked for (another user of
  // the source, a tree's level taking an object, made it one row): the grid asks again for the
  // rows that fit. Only when the page size changes: a grid lower than one row gets a row whatever
  // it asks, and asking again would never end.
  if (FGrid->VisibleRowCount() < FGrid->RowCount() ||
      (FAskedPageSize >= 0 && source->GetPageSize() != FAskedPageSize)) {
    // Posted, not read here: the rows in hand are still shown below, and the right-sized page
    // arrives with a later change.
    const std::int32_t before = source->GetPageSize();
    SyncPageSize();
    if (source->GetPageSize() != before) source->PostRefresh(0);
  }

  {
    // The row comes from the source here, so the handler that turns row changes into requests must
    // be off, or this would ask for another move.
    const TFlagScope adjusting(FAdjustHooked, false);
    if (column < 0 && FGrid->ColumnCount() > 0) column = 0;
    FGrid->SetCurrentCell({column, selection.CurrentIndex});
    if (map) {
      // The old current row moves with the shifted rows: row 3 after a shift of 2 is now row 5. A
      // result outside the grid is harmless, as UpdateRowCells ignores it.
      row += map->ShiftAmount();
      if (map->ShiftAmount() != 0) FGrid->ShiftRows(map->ShiftPosition(), map->ShiftAmount());
    }
  }

  // The control's row list may be shorter than the row count, so the loop stays within both.
  const int rows = std::min(FGrid->RowCount(), FGrid->RowListCount());
  for (int index = 0; index < rows; ++index) {
    // Filled without a map, beyond the map's end or where the map marks the row; the rest keep the
    // content that was shifted along.
    bool fill = !map || index >= map->Count() || map->GetMark(index);
    if (!fill) {
      // A row the control holds no cell for cannot show its object, whatever the map says.
      TGridRow* gridRow = FGrid->GetRow(index);
      for (int c = 0; c < FGrid->ColumnCount() && !fill; ++c) fill = !gridRow->CellOrNil(c);
    }
    if (fill) FillRow(index, modifying);
  }

  UpdateActions();
  UpdateDefaultAction();
  // Both the row that was current and the one that is now must be updated, since a shifted row may
  // not have been refilled. When they are the same, one pass is enough.
  UpdateRowCells(row);
  if (FGrid->CurrentCell().Y != row) UpdateRowCells(FGrid->CurrentCell().Y);
  // Painted at once, but only what changed: the rows the shift kept were moved on the screen, and
  // every cell filled, recoloured or made current marked itself for repainting.
  FGrid->ClientPanel()->Update();
}

void TDGrid::FillRow(std::int32_t row, bool modifying) {
  TGridRow* gridRow = FGrid->GetRow(row);
  const bool current = row == FGrid->CurrentCell().Y;
  for (int c = 0; c < FGrid->ColumnCount(); ++c) {
    TDGridColumn* column = Columns(c);
    if (!column) continue;
    TGridCell* cell = gridRow->CellOrNil(c);
    if (!cell) {
      std::unique_ptr<TGridCell> made = column->CreateCell();
      if (!made) continue;
      cell = made.get();
      // release() hands the new cell to the grid row; the local pointer stays usable because the
      // row now holds it.
      GridRowSetCell(gridRow, c, made.release());
    }
    // Set on each fill, so a cell that was coloured during an earlier modification goes back to 0
    // when its row is no longer the one being edited.
    cell->SetColor(modifying && current ? kGridModifyColor : 0);
    column->FillCell(cell);
  }
}

// Updates the existing cells of one row without creating any. The row may come from shift
// arithmetic, such as 0 moved by -3, so values outside the row count or the row list are ignored.
void TDGrid::UpdateRowCells(std::int32_t row) {
  if (!FGrid || row < 0 || row >= FGrid->RowCount() || row >= FGrid->RowListCount()) return;
  for (int c = 0; c < FGrid->ColumnCount(); ++c) {
    TDGridColumn* column = Columns(c);
    if (!column) continue;
    if (TGridCell* cell = FGrid->GetCell({c, row})) column->UpdateRowCell(cell);
  }
}

// --- Moving ---------------------------------------------------------------------------------------------

void TDGrid::ScrollBarScroll(TObject*, TScrollCode code, std::int32_t& newPosition) {
  if (!FGrid || !ClDataSource() || !IsRunMode()) return;
  const std::int32_t delta = newPosition - FGrid->VertScrollBar()->Position();
  // Several events before the deferred call runs (a dragged thumb) add up their moves.
  FScrollDelta = FScrollPosted ? FScrollDelta + delta : delta;
  FScrollCode = code;
  FScrollPosition = newPosition;
  // A negative result means the call was not queued; the flag then stays false and the next event
  // starts a fresh sum.
  FScrollPosted = AppSignals().PostCallOnce(&TDGrid::DeferredScroll, HandleArgument(FHandle.Value())) >= 0;
}

void TDGrid::DeferredScroll(void* handle) {
  TDGrid* self = FromArgument<TDGrid>(handle);
  if (!self) return;
  // Cleared before any early return, and the sum emptied with it, so that a call that ends without
  // a move does not leak into the next scroll.
  self->FScrollPosted = false;
  const std::int32_t delta = std::exchange(self->FScrollDelta, 0);
  TClDataSource* source = self->ClDataSource();
  if (!source || !self->FGrid || !self->IsRunMode()) return;
  // Unfiltered rows can be moved by the summed distance. A filtered bar has only five places, so
  // its distance says nothing and the kind of the last event decides instead.
  if (!source->Selection().Filtered) {
    if (delta != 0) source->Move(3, delta);
    return;
  }
  switch (self->FScrollCode) {
    case scLineUp:
      source->Move(3, -1);
      break;
    case scLineDown:
      source->Move(3, 1);
      break;
    case scPageUp:
      source->Move(1, -1);
      break;
    case scPageDown:
      source->Move(1, 1);
      break;
    case scTop:
      source->Move(2, -1);
      break;
    case scBottom:
      source->Move(2, 1);
      break;
    case scEndScroll:
      // The place where the thumb was dropped, matching UpdateScrollBar: the ends go to the
      // outermost rows, 1 and 3 go one step by page, and the middle stays where it is.
      switch (self->FScrollPosition) {
        case 0:
          source->Move(2, -1);
          break;
        case 1:
          source->Move(1, -1);
          break;
        case 2:
          source->Move(0, 0);
          break;
        case 3:
          source->Move(1, 1);
          break;
        case 4:
          source->Move(2, 1);
          break;
        default:
          break;
      }
      break;
    default:
      break;
  }
}

void TDGrid::ScrollBarWheel(TObject*, std::int32_t delta, bool& handled) {
  // Marked handled before any test, so the event counts as dealt with even when the source cannot
  // move. One event moves one row, however large its delta.
  handled = true;
  TClDataSource* source = ClDataSource();
  if (!source || !FGrid || !IsRunMode() || delta == 0) return;
  // The wheel turned away from the user (a positive delta) goes back a row, toward him on.
  const std::uint8_t navigation = source->Selection().Navigation;
  if (delta > 0) {
    if (navigation & kDSNavPrev) source->Move(0, -1);
  } else if (navigation & kDSNavNext) {
    source->Move(0, 1);
  }
}

// Lets the column change but holds the row: in run mode the wanted row becomes a request to the
// source. From row 4, a click on row 7 posts a shift of 3 and the cell stays on 4 until the
// source's change sets the new row.
void TDGrid::AdjustCurrentCell(TObject*, TGridCoord& cell) {
  if (!FGrid || !FAdjustHooked) return;
  const TGridCoord current = FGrid->CurrentCell();
  // While a shift waits, further row changes are dropped and not added; column changes still go
  // through.
  if (FPendingRowShift != 0) {
    cell.Y = current.Y;
    if (cell.X != current.X) FColumnChanged = true;
    return;
  }
  TClDataSource* source = ClDataSource();
  if (!source || !IsRunMode()) return;
  const std::int32_t delta = cell.Y - current.Y;
  if (delta != 0) {
    const std::uint8_t navigation = source->Selection().Navigation;
    // Posted only if the source has a row in that direction, so pressing an arrow key at either
    // end does nothing.
    if ((delta < 0 && (navigation & kDSNavPrev)) || (delta > 0 && (navigation & kDSNavNext))) {
      FPendingRowShift = delta;
      if (AppSignals().PostCallOnce(&TDGrid::DeferredRowShift, HandleArgument(FHandle.Value())) < 0) {
        // Without a queued call nothing would clear the shift, and the rows would stay locked.
        FPendingRowShift = 0;
      }
    }
  }
  cell.Y = current.Y;
  if (cell.X != current.X) FColumnChanged = true;
}

void TDGrid::DeferredRowShift(void* handle) {
  TDGrid* self = FromArgument<TDGrid>(handle);
  if (!self) return;
  // Cleared whatever the move does: a refused move must not keep the rows locked.
  const std::int32_t shift = std::exchange(self->FPendingRowShift, 0);
  TClDataSource* source = self->ClDataSource();
  if (source && shift != 0 && self->IsRunMode()) source->Move(0, shift);
}

void TDGrid::CurrentCellChanged(TObject*) {
  // Only a column change noted by AdjustCurrentCell matters here; row changes are dealt with in
  // DataSourceChanged.
  if (!FGrid || !FColumnChanged) return;
  FColumnChanged = false;
  UpdateDefaultAction();
  UpdateRowCells(FGrid->CurrentCell().Y);
}

// Follows the control's size. Design mode matches the row count to the height at once; run mode
// waits for the timer, and only if rows have been read and the page size no longer fits.
void TDGrid::LayoutChanged(TObject*) {
  if (!FGrid || FGrid->IsDestroying()) return;
  if (!IsRunMode()) {
    FGrid->SetRowCount(FGrid->VisibleRowCount());
    return;
  }
  TClDataSource* source = ClDataSource();
  if (!source || !FRowsLoaded) return;
  if (source->GetPageSize() == FGrid->VisibleRowCount()) return;
  // Started again on every resize: the re-read comes once the sizing has rested.
  FResizeTimer->SetEnabled(false);
  FResizeTimer->SetEnabled(true);
}

void TDGrid::ResizeTimerFired() {
  // The re-read below may let the timer fire again before it returns; a nested call must not start
  // a second one.
  if (FInResizeTimer) return;
  const TFlagScope inTimer(FInResizeTimer, true);
  FResizeTimer->SetEnabled(false);
  TClDataSource* source = ClDataSource();
  if (!source || !FGrid) return;
  // The page size has to be set before the notification, so that whoever reacts to it sees the new
  // size.
  SyncPageSize();
  source->NotifyChanged(false);
}

void TDGrid::ControlFocusChanged(TObject*) {
  // The handler is called for gaining and losing the focus; only a focused grid takes over its
  // slave lists.
  if (FGrid && FGrid->Focused() && IsRunMode()) PushSlaveLists();
}

// Makes this grid's source the active master of the lists that depend on it and has them read
// again. Only links with a valid incoming master reference count, and slaves of another source
// kind are passed over.
void TDGrid::PushSlaveLists() {
  TClDataSource* source = ClDataSource();
  if (!FDefineSlaveList || !source || !IsRunMode()) return;
  TDSSlaveLinkList& links = source->SlaveLinks();
  for (int i = 0; i < links.Count(); ++i) {
    TDSLink* link = links.GetLink(i);
    if (!link || !TOMAddr::IsValid(link->GetMasterRefAddr()) || !link->IsMasterRefIncoming()) {
      continue;
    }
    auto* slave = dynamic_cast<TClDataSource*>(link->Slave());
    if (!slave) continue;
    // The active link must be set before the refresh is posted, or the slave would read by
    // whichever master was active before.
    slave->SetActiveMasterLink(link);
    slave->PostRefresh(0);
  }
}

// --- Editing ----------------------------------------------------------------------------------------------

void TDGrid::EditCurrentColumn() {
  TDGridColumn* column = CurrentColumnEntity();
  if (!column || !column->IsEditable()) return;
  TClDataSource* source = ClDataSource();
  // A modification already under way is continued, so moving between columns keeps the changes
  // made so far in one modification.
  if (source && !source->IsModifying()) source->BeginModify(dmtEdit, nullptr, false);
  column->BeginEdit(ferUser);
}

// Moves the edit to the next editable column to the right, or finishes the modification after the
// last one. With columns 1 and 3 editable, column 1 leads to 3, and 3 ends the modification and
// goes back to 1.
void TDGrid::EditNextColumn() {
  if (!FGrid) return;
  TClDataSource* source = ClDataSource();
  const int next = FindEditableColumn(CurrentColumn() + 1);
  if (next >= 0) {
    // Read again, so that the value just edited shows.
    if (source) source->NotifyChanged(false);
    // The notification runs other code that may take the view down, so the pointer is tested
    // again; the same holds after EndModify below.
    if (!FGrid) return;
    FGrid->SetCurrentColumn(next);
    if (TDGridColumn* column = Columns(next)) column->BeginEdit(ferEditChain);
    return;
  }
  // An untouched object ends as a cancel, since IsChanged is passed as the choice to apply.
  if (source && source->IsModifying()) source->EndModify(source->IsChanged(), false);
  if (!FGrid) return;
  int first = FindEditableColumn(0);
  // Without an editable column the grid still returns to its first one.
  if (first < 0 && FGrid->ColumnCount() > 0) first = 0;
  if (first >= 0) FGrid->SetCurrentColumn(first);
}

void TDGrid::EditFirstColumn() {
  if (!FGrid) return;
  const int first = FindEditableColumn(0);
  if (first < 0) return;
  FGrid->SetCurrentColumn(first);
  if (TDGridColumn* column = Columns(first)) column->BeginEdit(ferCreatedInGrid);
}

// Creates an object in the way the mode says. The signal goes out first, for every mode, so its
// listeners run even when nothing is created.
void TDGrid::CreateObject() {
  FBeforeCreateSignal->Emit();
  switch (FCreateMode) {
    case gmmInternal: {
      TClDataSource* source = ClDataSource();
      if (!source || !FGrid || source->IsModifying()) return;
      FGrid->SetCurrentColumn(FGrid->DefaultColumnCount());
      const TOMTypeAddr* classAddr = source->GetClassAddr();
      if (!TOMAddr::IsValid(classAddr)) return;
      TObject* target = FGrid->GetCurrentCell();
      // The class choice is attached to the current cell, or to the whole grid when there is no
      // cell, as in an empty list.
      if (!target) target = FGrid;
      std::unique_ptr<TOMTypeAddr> chosen = ChooseSuccessor(target, *classAddr, nullptr, nullptr);
      // Cancelled: nothing more, and nothing to say.
      if (!chosen) return;
      // Asked again because the state may have changed while the class was being chosen; a second
      // BeginModify must not start on top of a running one.
      if (!source->IsModifying()) source->BeginModify(dmtNew, chosen.get(), false);
      EditFirstColumn();
      return;
    }
    case gmmForm: {
      TSCModalFormCaller& caller = EnsureFormCaller();
      caller.SetFormOptions(FFormOptions.get());
      caller.SetMode(kCallerCreate);
      // The caller is shared with ModifyObject, so a path left from an earlier modification has to
      // be cleared.
      caller.SetPath(nullptr);
      caller.Execute();
      return;
    }
    case gmmNone:
      return;
  }
}

void TDGrid::ModifyObject() {
  // During a modification the edit goes on in the grid even if the mode is gmmForm or gmmNone, so
  // a form is not opened over an unfinished change.
  const TGridModifyMode mode = IsModifying() ? gmmInternal : FModifyMode;
  switch (mode) {
    case gmmInternal:
      EditCurrentColumn();
      return;
    case gmmForm: {
      TSCModalFormCaller& caller = EnsureFormCaller();
      caller.SetFormOptions(FFormOptions.get());
      caller.SetMode(kCallerModify);
      // The caller gets its own copy, and the grid keeps its path for the next call. An invalid
      // path is passed as nil.
      caller.SetPath(TOMAddr::IsValid(FModifyPath.get()) ? CloneOMAddr(FModifyPath.get()) : nullptr);
      caller.Execute();
      return;
    }
    case gmmNone:
      return;
  }
}

void TDGrid::DeleteObject() {
  TClDataSource* source = ClDataSource();
  // Permission is tested before the question, so the user is not asked about a deletion that will
  // not be attempted.
  if (!source || !(source->Selection().Permissions & kDSCanDelete)) return;
  TObject* target = FGrid ? static_cast<TObject*>(FGrid->GetCurrentCell()) : nullptr;
  if (!target) target = FGrid;
  if (!AskYesNo(kGridDeleteTitle, kGridDeleteQuestion, target)) return;
  source->DeleteCurrent();
}

void TDGrid::ApplyModification() {
  TClDataSource* source = ClDataSource();
  if (source && source->IsModifying()) source->EndModify(true, false);
}

void TDGrid::CancelModification() {
  TClDataSource* source = ClDataSource();
  // Differs from ApplyModification only in the first argument: false drops the changes. Without a
  // running modification both do nothing.
  if (source && source->IsModifying()) source->EndModify(false, false);
}

// Whether a form of this kind may be opened for the current object. False without a current object
// or a known class; without form options there is nothing to restrict it, so the answer is true.
bool TDGrid::FormAllowed(int kind) const {
  TClDataSource* source = ClDataSource();
  if (!source || !source->GetCurrentObjAddr()) return false;
  if (!FFormOptions) return true;
  // The source's class serves unless it has descendants: then the object's own class is asked.
  std::unique_ptr<TOMTypeAddr> typeAddr;
  TOMType* type = source->GetOMClass();
  if (type && type->HasChildTypes()) {
    // The object's class is queried only when descendants exist, and when the query names none the
    // source's class is used after all.
    if (TOMType* own = source->QueryObjectClass(nullptr, source->GetCurrentObjAddr())) {
      typeAddr = own->TypeAddr();
    }
  }
  if (!typeAddr && TOMAddr::IsValid(source->GetClassAddr())) {
    typeAddr = CloneOMAddr(source->GetClassAddr());
  }
  if (!typeAddr) return false;
  return FFormOptions->FormEnabled(typeAddr.get(), kind);
}

void TDGrid::PostSettingAction(int kind) {
  if (TClientSetting* setting = ClientSetting()) setting->PostAction(kind);
}

// Returns 0 without a client setting, which a caller cannot tell from a setting with no bits set.
std::uint8_t TDGrid::SettingState() const {
  TClientSetting* setting = ClientSetting();
  if (!setting) return 0;
  setting->TestStateBit(0xFF);
  return setting->StateByte();
}

void TDGrid::AddColumnAction(TKRCustomAction* action) {
  if (!action) return;
  for (int i = 0; i < FColumnActions->Count(); ++i) {
    // An action already listed is not added twice, so a column may register its actions again
    // without harm.
    if (FColumnActions->GetAction(i) == action) return;
  }
  FColumnActions->AddAction(action);
}

void TDGrid::RemoveColumnAction(TKRCustomAction* action) {
  if (action) FColumnActions->RemoveAction(action);
}

// --- Registration ----------------------------------------------------------------------------------------

void RegisterGridClasses() {
  // Runs again harmlessly: a class already listed stays as it is.
  if (!ScenarioEntityClassList().Contains(&TDGrid::ClassInfo())) {
    RegisterScenarioEntityClasses({&TDGrid::ClassInfo()});
  }
}

}  // namespace kr
