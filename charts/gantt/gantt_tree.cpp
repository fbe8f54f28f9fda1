/*
 * Joins a data tree to a Gantt control: the control's tree shows the rows, and the entity looks
 * after the panel's scale, date range, current date and double clicks. The current date travels
 * both ways: a move on the panel is written to the part and the data sources are re-read, while a
 * change of the part moves the line with the panel's callback unhooked. Range updates and
 * double-click actions are posted to run later, carrying the entity's handle instead of a pointer.
 * The panel exists between CreateView and DestroyView; outside that span Panel() is nil and the
 * work on it is skipped.
 */
#include "charts/gantt/gantt_tree.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "charts/gantt/gantt_control.h"
#include "charts/gantt/gantt_panels.h"
#include "charts/gantt/gantt_templates.h"
#include "components/attr/dp_attr.h"
#include "components/data/data_part.h"
#include "components/trees/tree_fields.h"
#include "data/values/atom_dates.h"
#include "data/values/value_tree.h"
#include "datasources/client/cl_data_source.h"
#include "datasources/client/cl_group.h"
#include "foundation/base/errors.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/containers/class_list.h"
#include "foundation/registry/config_store.h"
#include "platform/gui/input.h"
#include "platform/gui/timers.h"
#include "runtime/client/app_signals.h"
#include "runtime/scenario/control_interface.h"
#include "runtime/session/client_session.h"
#include "storage/base/component_saver.h"
#include "ui/actions/kr_action.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/panel.h"
#include "ui/trees/tree.h"

namespace kr {

namespace {

constexpr const char* kSetDateImage = "types\\date";
constexpr const char* kZoomInImage = "view:::::tree_plus";
constexpr const char* kZoomOutImage = "view:::::tree_minus";
constexpr const char* kFirstColumnText = "Колонка 1";
constexpr std::int32_t kGanttColumnsHeight = 40;
// The control's options: a focus frame, and a part of the form's design.
constexpr TPanelOptions kGanttCtrlOptions = poDesignSelectable | poDesignAware;

// The date of a date or event atom; 0 for anything else or none.
TDateTime AtomDateOf(const TAtomValue* atom) {
  if (auto* date = dynamic_cast<const TAtomDate*>(atom)) return date->AsDateTime();
  if (auto* event = dynamic_cast<const TAtomEvent*>(atom)) return event->AsDateTime();
  return 0;
}

// With no part the answer is the same 0 that a missing or non-date value gives, so callers can't
// tell these cases apart.
TDateTime PartDate(TCustomDataPart* part) { return part ? AtomDateOf(part->GetAtomValue()) : 0; }

}  // namespace

const plat::TEnumType& ScalePresetType() {
  static const plat::TEnumType type(
      "TScalePreset", {"tsMinutes", "tsHoursPrec", "tsHours", "tsDays", "tsDays2", "tsDays7",
                       "tsMonthsQuart", "tsMonthsHalf", "tsQuartYear", "tsHalfYear"});
  return type;
}

// --- Construction ----------------------------------------------------------------------------------

TDPGanttTree::TDPGanttTree(plat::TComponent* owner) : TDPTreeCustom(owner) {
  // Uses the point stored when the menu opened, not the cursor's place now, which by this time is
  // over the menu item.
  FSetCurrentDateAction = TKRAction::Create(
      this, [this](TObject*) { if (TKRGanttPanel* panel = Panel()) panel->SetCurrentDate(panel->DateAtX(FPopupPoint.X)); },
      kSetDateImage, "", kGanttSetDateCaption, "");
  FZoomInAction =
      TKRAction::Create(this, [this](TObject*) { Zoom(true); }, kZoomInImage, "",
                        kGanttZoomInCaption, "");
  FZoomOutAction =
      TKRAction::Create(this, [this](TObject*) { Zoom(false); }, kZoomOutImage, "",
                        kGanttZoomOutCaption, "");
  FGanttPopup = new TKRPopupMenu(this);
  // Runs as the menu opens: the point must be stored first, because the caption is worked out from
  // the date under it.
  FGanttPopup->OnPopup = [this](TObject*) {
    if (TKRGanttPanel* panel = Panel()) FPopupPoint = panel->ScreenToClient(plat::GetCursorPos());
    UpdateSetDateCaption();
  };
  FScrollToCurrentTimer = std::make_unique<plat::TTimer>();
  FScrollToCurrentTimer->SetEnabled(false);
  FScrollToCurrentTimer->SetInterval(kGanttScrollToCurrentInterval);
  // Ends the period after RefreshView in which each range update also scrolls to the current date;
  // later updates leave the user's scroll position alone.
  FScrollToCurrentTimer->OnTimer = [this](TObject*) {
    FScrollToCurrentPending = false;
    FScrollToCurrentTimer->SetEnabled(false);
  };
  auto column = std::make_unique<TDPTreeColumn>();
  column->Text().SetText(kFirstColumnText);
  Columns().AddColumn(std::move(column));
  SetColumnsVisible(true);
  SetColumnsHeight(kGanttColumnsHeight);
  SetShowGrayRows(true);
  SetSelectLine(true);
  FScale = tsDays;
  SetOptions(Options() | kEntityKeepGuid);
}

TDPGanttTree::~TDPGanttTree() {
  // The timer's handler and the part's callback both capture this entity, so they are dropped
  // before the rest is torn down.
  FScrollToCurrentTimer.reset();
  SetCurrentDP(nullptr);
  // The control goes with the entity's components; it calls back no more (the data tree's
  // destructor takes the rows away while the templates still stand).
  if (FCtrl) {
    FCtrl->RemoveFreeNotification(this);
    FCtrl->Panel()->OnCurDateChanged = nullptr;
    FCtrl->Panel()->OnRowDblClick = nullptr;
  }
}

TKRGanttPanel* TDPGanttTree::Panel() const { return FCtrl ? FCtrl->Panel() : nullptr; }

// --- Scale -----------------------------------------------------------------------------------------

void TDPGanttTree::SetScale(TScalePreset preset) {
  // Compares with the entity's own preset, not the panel's: after a user zoom, setting the same
  // preset again changes nothing on the panel.
  if (preset == FScale) return;
  FScale = preset;
  ApplyScale();
}

// While loading, the preset just stays in FScale; ResolveLinks and ViewCreated call this again to
// bring it to the panel.
void TDPGanttTree::ApplyScale() {
  if (IsLoading()) return;
  if (TKRGanttPanel* panel = Panel()) panel->SetScale(FScale);
}

// Steps the panel's scale by one preset and keeps the date at the left edge in place. FScale is
// not touched, so the zoom is the user's view setting, stored by SaveConfig, and not part of the
// entity's record.
void TDPGanttTree::Zoom(bool in) {
  TKRGanttPanel* panel = Panel();
  if (!panel) return;
  const TDateTime left = panel->ViewStartDate();
  // A stored index outside the presets left the scales of the stored Scale in place: the zoom
  // starts from those.
  int preset = panel->ScaleIndex < kScalePresetCount ? panel->ScaleIndex : FScale;
  // Lower presets are the closer ones: zooming in from 3 gives 2, zooming out gives 4. At 0 or at
  // the last preset the step in that direction is dropped.
  if (in && preset > 0) --preset;
  if (!in && preset < kScalePresetCount - 1) ++preset;
  panel->SetScale(preset);
  // The new scales must be built before the scroll, as the pixel position of the left date depends
  // on them.
  panel->EnsureScales();
  panel->ScrollDateToLeft(left);
  UpdateZoomActions();
}

void TDPGanttTree::UpdateZoomActions() {
  TKRGanttPanel* panel = Panel();
  if (!panel) return;
  FZoomInAction->SetEnabled(panel->ScaleIndex != 0);
  FZoomOutAction->SetEnabled(panel->ScaleIndex < kScalePresetCount - 1);
}

// --- Current date ----------------------------------------------------------------------------------

void TDPGanttTree::SetCurrentDP(std::unique_ptr<TCustomDataPart> part) {
  // The old part is silenced before it is freed, so nothing it does on the way out can reach
  // CurrentDPChanged.
  if (FCurrentDP) FCurrentDP->OnValueChanged = nullptr;
  FCurrentDP = std::move(part);
  if (!FCurrentDP) return;
  // Bound before the handler is attached, so a value change raised by the binding itself is not
  // reported.
  BindPart(FCurrentDP.get());
  FCurrentDP->OnValueChanged = [this](TCustomDataPart*) { CurrentDPChanged(); };
}

// A part that already has a session counts as bound and keeps its source and context.
void TDPGanttTree::BindPart(TCustomDataPart* part) {
  if (!part || part->Session()) return;
  part->SetDataSource(dynamic_cast<TClDataSource*>(DataSource()));
  part->SetSession(ClientSession());
  part->UpdateContext();
}

// Used as a mute switch around SetCurrentDate calls made by the code, so that they are not taken
// for a move by the user. Each caller must switch it back on, also when an exception passes
// through.
void TDPGanttTree::ConnectCurDate(bool on) {
  TKRGanttPanel* panel = Panel();
  if (!panel) return;
  if (on) {
    panel->OnCurDateChanged = [this](TObject*) { CurDateChangedByUser(); };
  } else {
    panel->OnCurDateChanged = nullptr;
  }
}

// Writes the line's new date to the part, then moves the line to the date as stored and re-reads
// the directory's client sources. Without a part or a value class nothing is written, and the line
// stays where the user put it.
void TDPGanttTree::CurDateChangedByUser() {
  TKRGanttPanel* panel = Panel();
  if (!panel || !FCurrentDP || !FCurrentDP->ValueClass()) return;
  std::unique_ptr<TAtomValue> atom = TAtomValue::Create(FCurrentDP->ValueClass());
  // The date passes through text so that the part's own value class decides what is kept: for a
  // date-only class 5 March 14:30 comes back as 5 March, and the line goes to midnight.
  atom->SetText(plat::FormatDateTime("", panel->CurrentDate));
  const std::string kept = atom->GetText();
  auto value = std::make_unique<TAtomVal>();
  value->SetAtom(std::move(atom));
  FCurrentDP->SetVal(std::move(value));
  // The line snaps to what the part keeps (a date type drops the time).
  ConnectCurDate(false);
  try {
    panel->SetCurrentDate(kept.empty() ? 0 : plat::StrToDateTime(kept));
  } catch (...) {
    ConnectCurDate(true);
    throw;
  }
  ConnectCurDate(true);
  TClientSession* session = ClientSession();
  auto* group = session ? dynamic_cast<TDSClGroup*>(session->GetDSGroup()) : nullptr;
  TScenarioDSDirectory* directory = GetDirectory();
  // The refresh needs the session's client group as well as a directory; without either the
  // written value stays and no source is re-read.
  if (!group || !directory) return;
  std::vector<TClDataSource*> sources;
  for (int i = 0; i < directory->DataSourceCount(); ++i) {
    if (auto* source = dynamic_cast<TClDataSource*>(directory->DataSourceAt(i))) {
      sources.push_back(source);
    }
  }
  group->RefreshSources(sources, true, false);
}

// The other direction: the part's value moves the line, and the part's editability decides whether
// the user may drag it. A value that is not a date sets the line to 0.
void TDPGanttTree::CurrentDPChanged() {
  TKRGanttPanel* panel = Panel();
  if (!panel || !FCurrentDP) return;
  ConnectCurDate(false);
  try {
    panel->SetCurrentDate(PartDate(FCurrentDP.get()));
    panel->AllowMoveCurDate = FCurrentDP->CanEdit();
  } catch (...) {
    ConnectCurDate(true);
    throw;
  }
  ConnectCurDate(true);
}

// Shows the date as the part would store it, by the same text conversion as CurDateChangedByUser,
// so the caption matches what the action will set. Without a part or value class the date in the
// caption is empty.
void TDPGanttTree::UpdateSetDateCaption() {
  TKRGanttPanel* panel = Panel();
  std::string text;
  if (panel && FCurrentDP && FCurrentDP->ValueClass()) {
    const TDateTime date = panel->DateAtX(FPopupPoint.X);
    std::unique_ptr<TAtomValue> atom = TAtomValue::Create(FCurrentDP->ValueClass());
    atom->SetText(plat::FormatDateTime("", date));
    text = atom->GetText();
  }
  FSetCurrentDateAction->SetCaption(plat::Format(kGanttSetDateCaptionFmt, {text}));
}

// --- Range and scrolling -----------------------------------------------------------------------------

void TDPGanttTree::RequestRangeUpdate() {
  // Folds requests together: ten rows whose dates change before the posted call runs cause one
  // UpdateRange.
  if (FRangeUpdatePending) return;
  FRangeUpdatePending = true;
  AppSignals().PostCall(&TDPGanttTree::DeferredUpdateRange,
                        reinterpret_cast<void*>(static_cast<std::uintptr_t>(Handle())));
}

void TDPGanttTree::DeferredUpdateRange(void* handle) {
  const auto value = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle));
  // A tree freed before the call ran reads as nil.
  if (auto* tree = dynamic_cast<TDPGanttTree*>(
          plat::GlobalHandleTable().Lookup<TDPTreeCustom>(value))) {
    tree->UpdateRange();
  }
}

void TDPGanttTree::UpdateRange() {
  // Cleared ahead of the panel check; otherwise a call that finds no panel would leave the flag
  // set and block later requests.
  FRangeUpdatePending = false;
  TKRGanttPanel* panel = Panel();
  if (!panel) return;
  ++FRangeUpdateCount;
  TDateTime start = 0, end = 0;
  panel->GetItemsDateRange(start, end);
  panel->SetStartDate(start);
  panel->SetEndDate(end);
  // Comes after the new range is set, since the date's pixel position is measured on the scale of
  // that range.
  if (FScrollToCurrentPending) ScrollToCurrentDate();
}

void TDPGanttTree::ScrollToDate(TDateTime date) {
  TKRGanttPanel* panel = Panel();
  if (!panel) return;
  panel->EnsureScales();
  const double x = panel->LowerScale()->DateToX(date);
  TKRPanelScroll* bar = panel->HorzScrollBar();
  const std::int32_t position = bar->Position();
  const std::int32_t page = bar->PageSize();
  // A date already in view, edges included, causes no scroll.
  if (position <= x && x <= position + page) return;
  // Centres the date: with a page of 800, x = 2000 gives 1600, and x = 300 gives -100, raised to
  // 0. The upper limit is applied before the cast to a 32-bit integer, which a far date could
  // overflow.
  const double target = std::max(0.0, x - page / 2);
  bar->SetPosition(static_cast<std::int32_t>(std::min<double>(target, kMaxChartPixel)));
}

void TDPGanttTree::ScrollToCurrentDate() {
  if (FCurrentDP) ScrollToDate(PartDate(FCurrentDP.get()));
}

// --- Double click ------------------------------------------------------------------------------------

void TDPGanttTree::DoubleClickRow(plat::TPoint point) {
  TKRGanttPanel* panel = Panel();
  TKRGanttTreeItem* row = panel ? panel->RowAt(point) : nullptr;
  if (!row) return;
  // Selecting a row can run handlers that free it, so its life token is taken first and checked
  // before the row is used again.
  const std::weak_ptr<const void> life = row->LifeToken();
  // The row becomes the tree's selection, which moves the templates' sources to its object.
  TKRCustomTree* tree = TemplateTreeControl();
  if (tree && tree->FirstSelected() != row) {
    tree->SelectItem(row);
  } else {
    // The row is already selected, so no selection change would move the sources; they are pointed
    // at it directly.
    SelectTemplatesFor(row);
  }
  if (life.expired()) return;
  // The action runs once the sources have taken the row's object (a first selection reaches them
  // through the message queue), so that it acts on that object.
  FDblClickRow = row;
  FDblClickLife = life;
  AppSignals().PostCall(&TDPGanttTree::DeferredDefaultAction,
                        reinterpret_cast<void*>(static_cast<std::uintptr_t>(Handle())));
}

void TDPGanttTree::DeferredDefaultAction(void* handle) {
  const auto value = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle));
  auto* tree =
      dynamic_cast<TDPGanttTree*>(plat::GlobalHandleTable().Lookup<TDPTreeCustom>(value));
  // The token is expired when the row is gone and also when it was reset. Two double clicks before
  // the first call thus run one action, for the later row: the first call takes the row and resets
  // the token, the second stops here.
  if (!tree || tree->FDblClickLife.expired()) return;
  TKRGanttTreeItem* row = tree->FDblClickRow;
  tree->FDblClickRow = nullptr;
  tree->FDblClickLife.reset();
  TDPTreeItemCustom* item = NodeTemplate(row);
  if (!item) return;
  if (TKRCustomAction* action = item->GetDefaultAction()) action->ExecuteWith(item);
}

// --- View --------------------------------------------------------------------------------------------

void TDPGanttTree::CreateView() {
  TScenarioEntity::CreateView();
  auto* control = new TKRGanttTreeCtrl(this);
  FCtrl = control;
  // The control can be freed by others, for instance with its parent; this clears the pointer so
  // that Panel() turns nil instead of dangling.
  control->AddFreeNotification(this, [this](TKRCustomPanel*) { FCtrl = nullptr; });
  control->SetVisible(false);
  control->SetOptions(control->Options() | kGanttCtrlOptions);
  // The default size is for a newly made entity; while loading, the bounds are left alone.
  if (!IsLoading()) control->SetBounds(0, 0, kGanttTreeWidth, kGanttTreeHeight);
  if (TKRCustomPanel* host = GetParentClientPanel()) control->SetParent(host);
  ConnectCurDate(true);
  control->Panel()->OnRowDblClick = [this](TKRGanttPanel*, plat::TPoint point) {
    DoubleClickRow(point);
  };
  // The menu belongs to the entity and outlives the control, so it is emptied first, or a second
  // CreateView would double its items.
  FGanttPopup->Items()->Clear();
  TKRMenuItem::CreateForAction(FGanttPopup, FSetCurrentDateAction);
  TKRMenuItem::CreateSeparator(FGanttPopup);
  TKRMenuItem::CreateForAction(FGanttPopup, FZoomInAction);
  TKRMenuItem::CreateForAction(FGanttPopup, FZoomOutAction);
  SetTree(control->Tree());
  SetControl(control);
  // A new entity starts with an attribute part; while loading, the part comes from the record in
  // LoadFromMaker.
  if (!IsLoading()) SetCurrentDP(std::make_unique<TDPAttr>());
}

void TDPGanttTree::DestroyView() {
  TScenarioEntity::DestroyView();
  // The nodes refer to the templates and their groups: they go with the control now.
  SetTree(nullptr);
  if (TKRGanttTreeCtrl* control = FCtrl) {
    // Set to nil before the deletion, so code called back during it finds no panel; the free
    // notification is removed as the pointer needs no further clearing.
    FCtrl = nullptr;
    control->RemoveFreeNotification(this);
    control->Panel()->OnCurDateChanged = nullptr;
    control->Panel()->OnRowDblClick = nullptr;
    // The binding is released if it still holds this control; one that has moved on to another
    // control is left as it is.
    if (TControlInterface* binding = ControlInterface(); binding && binding->Control() == control) {
      if (binding->GetEntity() == this) binding->SetEntity(nullptr);
      binding->SetControl(nullptr);
    }
    delete control;
  }
}

void TDPGanttTree::ViewCreated() {
  TDPTreeCustom::ViewCreated();
  if (FCurrentDP) FCurrentDP->UpdateContext();
  ApplyScale();
}

void TDPGanttTree::ResolveLinks() {
  ApplyScale();
  TDPTreeCustom::ResolveLinks();
  if (!FCurrentDP) return;
  // Loading mode ends first, and then the part is told to work out its output anew, now that the
  // links are resolved.
  FCurrentDP->SetLoading(false);
  FCurrentDP->OutFuncChanged();
}

void TDPGanttTree::BindDataSource(TScenarioDataSource* oldSource) {
  TDPTreeCustom::BindDataSource(oldSource);
  if (FCurrentDP) FCurrentDP->SetDataSource(dynamic_cast<TClDataSource*>(DataSource()));
}

// Switches between run and design mode. In run mode the zoom menu is attached and the scroll to
// the current date is armed until the timer fires; in design mode there is no menu, the control
// can take focus and a pending scroll is cancelled.
void TDPGanttTree::RefreshView() {
  TDPTreeCustom::RefreshView();
  if (FCurrentDP) FCurrentDP->RefreshState();
  TKRGanttTreeCtrl* control = FCtrl;
  if (!control) return;
  if (IsRunMode()) {
    control->Panel()->SetPopupMenu(FGanttPopup);
    control->SetOptions(control->Options() & ~poFocusable);
    FScrollToCurrentPending = true;
    FScrollToCurrentTimer->SetEnabled(true);
    UpdateZoomActions();
  } else {
    control->Panel()->SetPopupMenu(nullptr);
    control->SetOptions(control->Options() | poFocusable);
    FScrollToCurrentPending = false;
    FScrollToCurrentTimer->SetEnabled(false);
  }
}

void TDPGanttTree::ApplyVisualOptions() {
  TDPTreeCustom::ApplyVisualOptions();
  TKRGanttPanel* panel = Panel();
  if (IsLoading() || !panel) return;
  panel->HeaderHeight = ColumnsHeight();
  panel->SetShowGrayRows(ShowGrayRows());
}

TKRCustomTree* TDPGanttTree::TemplateTreeControl() {
  return FCtrl ? FCtrl->Tree() : TDPTreeCustom::TemplateTreeControl();
}

// --- Records and settings ------------------------------------------------------------------------------

void TDPGanttTree::LoadFromMaker(TObjMaker& maker) {
  TDPTreeCustom::LoadFromMaker(maker);
  // The part's record holds its class name at 1 and its own data at 2. Without the key the present
  // part stays; without child 2 a part of the named class is made with its defaults.
  PCell cell = TComponentSaver(&maker).ReadValue(kGanttCurrentDPKey);
  if (!cell) return;
  TObjMaker entry;
  OpenCheckedRecord(cell, entry);
  std::unique_ptr<TCustomDataPart> part = CreateDataPart(entry.ReadString(1));
  if (entry.IsNode(2)) {
    TMakerChildScope own(entry, 2);
    part->LoadFromMaker(entry);
  }
  // Set after its data is read, so the handler is not attached while the part is still loading.
  SetCurrentDP(std::move(part));
}

void TDPGanttTree::SaveToMaker(TObjMaker& maker) {
  TDPTreeCustom::SaveToMaker(maker);
  if (!FCurrentDP) return;
  TObjMaker entry(TObjMaker::CreateNew);
  entry.WriteString(1, FCurrentDP->ClassType().ClassName());
  {
    TMakerChildScope own(entry, 2);
    FCurrentDP->SaveToMaker(entry);
  }
  TComponentSaver(&maker).WriteValue(kGanttCurrentDPKey, entry.DetachTree(true));
}

void TDPGanttTree::LoadConfig(TConfigStore& store) {
  TDPTreeCustom::LoadConfig(store);
  TKRGanttPanel* panel = Panel();
  if (!panel) return;
  // The user's scale goes to the panel and leaves FScale as the entity defines it. Values from 0
  // to 255 are passed on; -1 or 300 is ignored.
  const std::optional<std::int32_t> scale = ReadStoredInt(store, kGanttScaleSetting);
  // The panel keeps any index it can hold; one outside the presets leaves the scales as they
  // are.
  if (scale && *scale >= 0 && *scale <= 0xFF) panel->SetScale(*scale);
}

void TDPGanttTree::SaveConfig(TConfigStore& store) {
  TDPTreeCustom::SaveConfig(store);
  if (TKRGanttPanel* panel = Panel()) WriteStoredInt(store, kGanttScaleSetting, panel->ScaleIndex);
}

void TDPGanttTree::GetPropPanelClasses(std::vector<TClass>& classes) {
  TDPTreeCustom::GetPropPanelClasses(classes);
  classes.push_back(&TGanttTreePropPanel::ClassInfo());
  classes.push_back(&TGanttTreeCurDatePropPanel::ClassInfo());
}

std::string TDPGanttTree::GetKindCaption() { return kGanttTreeCaption; }

}  // namespace kr
