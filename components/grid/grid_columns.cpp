/*
 * Implements the form grid's columns: a shared base with header, sort mark, copy and paste, and
 * the text, check and picture columns built on it. CreateView makes the header and lists the
 * column's actions with the grid; the grid is found again through that header, so whatever
 * unregisters from the grid has to run before the header is dropped. Cells are filled from a data
 * part shared by the rows, which must be pointed at the row before its value is read or written.
 * When the grid asks for its default action, the columns refresh which actions are visible and the
 * current one may claim the default. The text column uses a single editor slot for both editing
 * and searching, with a flag telling the two apart.
 */
#include "components/grid/grid_columns.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <utility>

#include "components/base/components_services.h"
#include "components/grid/grid.h"
#include "data/values/atom_dates.h"
#include "data/values/atom_values.h"
#include "data/values/value_tree.h"
#include "datasources/client/cl_data_source.h"
#include "foundation/base/errors.h"
#include "foundation/base/utils.h"
#include "foundation/containers/signals.h"
#include "foundation/jobs/sys_log.h"
#include "functionals/core/value_templates.h"
#include "metadata/model/value_physics.h"
#include "platform/engine_services.h"
#include "platform/gui/application.h"
#include "platform/gui/hooks.h"
#include "platform/gui/keys.h"
#include "platform/gui/messages.h"
#include "runtime/client/app_signals.h"
#include "runtime/omui/image_type.h"
#include "runtime/scenario/control_interface.h"
#include "storage/base/atom_value_base.h"
#include "storage/base/component_saver.h"
#include "ui/actions/kr_action.h"
#include "ui/controls/edit.h"
#include "ui/controls/text_container.h"
#include "ui/dialogs/dialogs.h"
#include "ui/grids/cell_grid.h"
#include "ui/images/image.h"

namespace kr {

namespace {

// The data part's actions, in list order.
std::vector<TDPAction*> PartActions(TCustomDataPart* part) {
  // A null part, or a part without an action list, gives an empty vector, so callers loop over the
  // result without testing. List entries that are not TDPAction are passed over.
  std::vector<TDPAction*> actions;
  TKRActionList* list = part ? part->ActionList() : nullptr;
  for (int i = 0; list && i < list->Count(); ++i) {
    if (auto* action = dynamic_cast<TDPAction*>(list->GetAction(i))) actions.push_back(action);
  }
  return actions;
}

// An empty template text stands for no template at all.
std::string ContainerTemplate(const std::string& text) { return text.empty() ? "*" : text; }

// The text shortened to `length` characters, "..." in the middle.
std::string ShortenMiddle(const std::string& text, std::size_t length) {
  if (text.size() <= length) return text;
  // The result has exactly `length` characters, and `length` must be at least 3 for the dots to
  // fit. With length 10, keep is 7, head 3 and tail 4, so 3 + 3 + 4 = 10; an odd remainder goes to
  // the tail.
  const std::size_t keep = length - 3;
  const std::size_t head = keep / 2;
  const std::size_t tail = keep - head;
  return text.substr(0, head) + "..." + text.substr(text.size() - tail);
}

// The grid row the data part reads for the current row of the grid control; -1 when the control
// has none.
std::int32_t CurrentGridRow(TDGrid* grid) {
  TKRGridCtrl* control = grid ? grid->Control() : nullptr;
  return control ? control->CurrentCell().Y : -1;
}

// The class of exactly that name in the list; nil when none (the grid designer's panels come
// later).
TClass ClassNamed(const TClassList& list, std::string_view name) {
  for (int i = 0; i < list.Count(); ++i) {
    if (list.ClassAt(i)->ClassName() == name) return list.ClassAt(i);
  }
  return nullptr;
}

std::uint32_t HandleOf(const plat::TObjectHandle<TDGridColumn>& handle) { return handle.Value(); }

}  // namespace

// --- TDGridColumn --------------------------------------------------------------------------------

TDGridColumn::TDGridColumn(plat::TComponent* owner) : TEditableDataFieldCustom(owner) {
  // The handlers capture `this`, so the actions must not outlive the column. Each action answers
  // to two key combinations: Ctrl+C or Ctrl+Ins to copy, Ctrl+V or Shift+Ins to paste.
  FCopyAction = TKRAction::CreateWithShortCut(
      this, [this](TObject* sender) { CopyExecute(sender); }, plat::ShortCut('C', plat::ssCtrl),
      kGridCopyImage, kGridCopyCaption);
  FCopyAction->AddShortCut(plat::ShortCut(plat::VK_INSERT, plat::ssCtrl));
  FPasteAction = TKRAction::CreateWithShortCut(
      this, [this](TObject* sender) { PasteExecute(sender); }, plat::ShortCut('V', plat::ssCtrl),
      kGridPasteImage, kGridPasteCaption);
  FPasteAction->AddShortCut(plat::ShortCut(plat::VK_INSERT, plat::ssShift));
  // The property list owns the property; FCaptionProp is a borrowed pointer, used to read the
  // caption and to recognise it in PropChanged.
  FCaptionProp = GetPropList()->AddProp(std::make_unique<TDPProp>(kGridColumnCaptionProp));
}

TDGridColumn::~TDGridColumn() {
  // The handle goes first, so that a call still queued by EditorFinished no longer finds this
  // column. The actions are taken from the grid next, while FHeader is still set, because Grid()
  // returns null without it.
  FHandle.Reset();
  if (TDGrid* grid = Grid()) {
    grid->RemoveColumnAction(FCopyAction);
    grid->RemoveColumnAction(FPasteAction);
  }
  FConnections.reset();
  // The header goes while the column still stands: its free notification writes here.
  DropHeader();
}

// Clears the link between entity and control just when it still names this header. A late notice
// from an old header therefore leaves a newer binding alone.
void TDGridColumn::UnbindHeader(const TObject* header) {
  TControlInterface* control = ControlInterface();
  if (!control || control->Control() != header) return;
  if (control->GetEntity() == this) control->SetEntity(nullptr);
  control->SetControl(nullptr);
}

// FHeader is emptied before anything else, so a second call returns at once and code run during
// the delete sees no header. The free notification is removed as well, which means the handler set
// in CreateView does not run here and the unbinding has to be done by hand.
void TDGridColumn::DropHeader() {
  TGridColumn* header = std::exchange(FHeader, nullptr);
  if (!header) return;
  header->RemoveFreeNotification(this);
  UnbindHeader(header);
  delete header;
}

TDGridColumn* TDGridColumn::FromHeader(TGridColumn* header) {
  return header ? dynamic_cast<TDGridColumn*>(TCustomScenarioEntity::FindByControl(header))
                : nullptr;
}

void TDGridColumn::SetTemplate(const std::string& value) { FTemplate = value; }

// Works through the header, so it gives null before CreateView has set FHeader and after
// DropHeader; callers have to test the result. The entity bound to the control is tried first,
// then the control's owner.
TDGrid* TDGridColumn::Grid() const {
  TKRCustomGrid2* control = FHeader ? FHeader->Grid() : nullptr;
  if (!control) return nullptr;
  if (auto* grid = dynamic_cast<TDGrid*>(TCustomScenarioEntity::FindByControl(control))) {
    return grid;
  }
  return dynamic_cast<TDGrid*>(control->Owner());
}

// The column's own template wins over the data part's. With neither, the result is empty, and
// ContainerTemplate turns that into "*" where a text container needs one.
std::string TDGridColumn::TemplateText() const {
  if (!FTemplate.empty()) return FTemplate;
  return DataPart() ? DataPart()->GetTemplate() : std::string();
}

// Keeps at most one column of the grid marked as sorted. Marking this one calls
// SetSortState(gssNone) on the others that carry a mark; that call skips the loop, so the
// recursion is one level deep.
void TDGridColumn::SetSortState(std::uint8_t state) {
  if (state != gssNone) {
    if (TDGrid* grid = Grid()) {
      for (int i = 0; i < grid->ColumnCount(); ++i) {
        TDGridColumn* other = grid->Columns(i);
        if (other && other != this && other->FSortState != gssNone) other->SetSortState(gssNone);
      }
    }
  }
  FSortState = state;
  UpdateSortIcon();
}

// True while the source is being modified, whatever the grid's mode, and also before a
// modification has begun if the grid edits in its own cells. It is therefore wider than the test
// for the paste action, which insists on gmmInternal.
bool TDGridColumn::IsEditableNow() const {
  if (TClDataSource* source = PartDataSource(); source && source->IsModifying()) return true;
  TDGrid* grid = Grid();
  return grid && grid->ModifyMode() == gmmInternal;
}

bool TDGridColumn::IsCurrentColumn() const { return FHeader && FHeader->IsCurrent(); }

TSignalConnections* TDGridColumn::Connections() {
  if (!FConnections) FConnections = std::make_unique<TSignalConnections>(this);
  return FConnections.get();
}

// The part holds one row at a time and painting moves it from row to row. Code that reads or
// writes a value has to call this just before, and must not rely on a row selected earlier.
void TDGridColumn::SelectRow(std::int32_t row, bool currentRow) {
  TCustomDataPart* part = DataPart();
  if (!part) return;
  part->SetIsCurrentRow(currentRow);
  part->SetRow(row);
}

// The sort mark uses right icon 0; icon 1 belongs to the filter mark of the text column. Clearing
// goes through IconOrNil, where a null result means there is no mark to remove.
void TDGridColumn::UpdateSortIcon() {
  if (!FHeader) return;
  switch (FSortState) {
    case gssAscending:
      FHeader->RightIcons().GetIcon(0)->SetImageAddr(kGridSortAscendingImage);
      break;
    case gssInverted:
      FHeader->RightIcons().GetIcon(0)->SetImageAddr(kGridSortInvertedImage);
      break;
    default:
      if (TKRImageContainer* icon = FHeader->RightIcons().IconOrNil(0)) icon->Clear();
      break;
  }
}

// --- Cells ---------------------------------------------------------------------------------------

std::unique_ptr<TGridCell> TDGridColumn::CreateCell() { return std::make_unique<TGridCell>(); }

void TDGridColumn::UpdateColumnActions() {
  TCustomDataPart* part = DataPart();
  if (!part) {
    FCopyAction->SetVisible(false);
    FPasteAction->SetVisible(false);
    return;
  }
  // The order matters: the part's actions first get their design selection as visibility, then the
  // part may correct that itself, but just for the current column while it can be edited. If a
  // source is being modified and the grid's mode is not gmmInternal, the part's actions are
  // updated yet Paste stays hidden.
  const bool current = IsCurrentColumn();
  for (TDPAction* action : PartActions(part)) action->SetVisible(DesignSelected());
  if (current && IsEditableNow()) part->UpdateActions();
  TDGrid* grid = Grid();
  FCopyAction->SetVisible(current);
  FPasteAction->SetVisible(current && part->CanEdit() && grid &&
                           grid->ModifyMode() == gmmInternal);
}

// Runs when TDGrid::UpdateDefaultAction fires its signal, for instance before the popup menu
// opens. The column classes override UpdateColumnActions to claim the default there; the grid's
// select and subset actions are applied afterwards and take precedence.
void TDGridColumn::DefaultActionRequested(TObject*, std::intptr_t) { UpdateColumnActions(); }

// --- Copy and paste ------------------------------------------------------------------------------

void TDGridColumn::CopyCell() {
  const std::string text = GetCopyText();
  // An empty text leaves the clipboard as it was. Otherwise the clipboard gets the whole text, and
  // just the notice is shortened.
  if (text.empty()) return;
  CopyTextToClipboard(text);
  ShowInfoNotice(ShortenMiddle(text, kGridCopiedNoticeLength), kGridCopiedTitle);
}

void TDGridColumn::PasteCell() {
  BeginEdit(ferUser);
  PasteText(ClipboardText());
}

void TDGridColumn::CopyExecute(TObject*) { CopyCell(); }

void TDGridColumn::PasteExecute(TObject*) { PasteCell(); }

// --- The view ------------------------------------------------------------------------------------

void TDGridColumn::CreateView() {
  TEditableDataFieldCustom::CreateView();
  if (TCustomDataPart* part = DataPart()) part->SetListMode(true);
  auto* header = new TGridColumn(this);
  header->SetVisible(false);
  header->SetOptions(header->Options() | kGridHeaderOptions);
  header->OnKeyDown = [this](TObject* sender, std::uint16_t& key, plat::TShiftState shift) {
    HeaderKeyDown(sender, key, shift);
  };
  header->OnKeyPress = [this](TObject*, char& key) {
    // A typed character starts editing the caption with that character (designer only).
    if (IsRunMode() || !FHeader || static_cast<unsigned char>(key) < 32) return;
    TKRCaptionEditor* editor =
        TKRCustomImagePanel::StartCaptionEditor(FHeader, &FHeader->Caption());
    if (editor) editor->Perform(plat::WM_CHAR, static_cast<unsigned char>(key));
    // The character is consumed even if no caption editor could be started. Codes below 32, such
    // as Enter and Esc, have already been let through above.
    key = 0;
  };
  // The default size is for a column made anew; while loading, the bounds are left alone.
  if (!IsLoading()) header->SetBounds(0, 0, kGridColumnWidth, kGridColumnHeight);
  // Set before the calls below: UpdateSortIcon and UpdateHeader do nothing without FHeader, and
  // Grid() would return null, so the actions and the signal would not be registered.
  FHeader = header;
  // The grid control frees its header columns with it: the column then has no control.
  header->AddFreeNotification(this, [this](TKRCustomPanel* freed) {
    FHeader = nullptr;
    UnbindHeader(freed);
  });
  if (TKRCustomPanel* host = GetParentClientPanel()) header->SetParent(host);
  header->OnClick = [this](TObject* sender) { HeaderClick(sender); };
  SetControl(header);
  UpdateSortIcon();
  DataChanged();
  if (TDGrid* grid = Grid()) {
    for (TDPAction* action : PartActions(DataPart())) {
      if (action->Selected()) grid->AddColumnAction(action);
    }
    grid->AddColumnAction(FCopyAction);
    grid->AddColumnAction(FPasteAction);
    const TSignalHandler handler = SignalHandler<&TDGridColumn::DefaultActionRequested>(this);
    // Building the view again must not add a second connection, or one request for the default
    // action would run the handler twice.
    if (!grid->DefaultActionSignal().IsConnected(handler)) {
      Connections()->Connect(grid->DefaultActionSignal(), handler);
    }
  }
}

void TDGridColumn::DestroyView() {
  // This has to come before DropHeader: afterwards Grid() is null and the actions would stay in
  // the grid's list. The part's actions are removed whether selected or not, since the selection
  // may have changed after they were added.
  if (TDGrid* grid = Grid()) {
    grid->RemoveColumnAction(FCopyAction);
    grid->RemoveColumnAction(FPasteAction);
    for (TDPAction* action : PartActions(DataPart())) grid->RemoveColumnAction(action);
  }
  if (FConnections) FConnections->DisconnectAll();
  DropHeader();
  TEditableDataFieldCustom::DestroyView();
}

void TDGridColumn::UpdateHeader() {
  if (!FHeader) return;
  TKRTextContainer& caption = FHeader->Caption();
  // While tmfText is set, the caption keeps its text and neither the bound property nor the
  // display name replaces it. Without the flag, a bound caption property wins in run mode and the
  // display name is used otherwise.
  if (!(caption.ModifyFlags & tmfText)) {
    // A caption switch bound in run mode shows its own text: a data change must not put the
    // display name back over it.
    if (IsRunMode() && FCaptionProp && FCaptionProp->HasReceiver()) {
      caption.SetText(FCaptionProp->AsText());
    } else {
      caption.SetText(GetDisplayName());
    }
  }
  if (IsRunMode()) {
    TCustomDataPart* part = DataPart();
    FHeader->SetOption(part && part->CanSort());
  }
}

void TDGridColumn::DataChanged() {
  TEditableDataFieldCustom::DataChanged();
  UpdateHeader();
}

void TDGridColumn::RefreshView() {
  TEditableDataFieldCustom::RefreshView();
  DataChanged();
  if (!FHeader) return;
  const bool bound = FCaptionProp && FCaptionProp->HasReceiver();
  // The header takes the focus just in design mode, where its key handlers edit the caption; in
  // run mode those handlers return at once. FHeaderTextSaved limits the saving to the first run
  // mode refresh, so later ones do not overwrite the saved text. Design mode puts it back and
  // forgets it.
  if (IsRunMode()) {
    FHeader->SetOptions(FHeader->Options() & ~poFocusable);
    if (bound && !FHeaderTextSaved) {
      FSavedHeaderText = FHeader->Caption().Text();
      FHeaderTextSaved = true;
    }
  } else {
    FHeader->SetOptions(FHeader->Options() | poFocusable);
    if (bound && FHeaderTextSaved) FHeader->Caption().SetText(FSavedHeaderText);
    FHeaderTextSaved = false;
    FSavedHeaderText.clear();
    // Design mode shows the header even if the visible property hid it in run mode, so that the
    // column can still be selected and changed.
    FHeader->SetVisible(true);
  }
}

void TDGridColumn::PropChanged(TDPProp* prop) {
  TEditableDataFieldCustom::PropChanged(prop);
  if (!FHeader || !prop) return;
  if (prop == FCaptionProp) {
    FHeader->Caption().SetText(prop->AsText());
  } else if (prop == VisibleProp()) {
    FHeader->SetVisible(prop->AsBoolean(true));
  }
}

// Takes the part's actions out of the grid's list; BindDataPart is the counterpart that adds the
// selected ones.
void TDGridColumn::ApplyDataPart() {
  TEditableDataFieldCustom::ApplyDataPart();
  TDGrid* grid = Grid();
  if (!grid) return;
  for (TDPAction* action : PartActions(DataPart())) grid->RemoveColumnAction(action);
}

void TDGridColumn::BindDataPart() {
  TEditableDataFieldCustom::BindDataPart();
  TCustomDataPart* part = DataPart();
  // A part given to a column that shows already reads values for any row too.
  if (part && ViewBuilt()) part->SetListMode(true);
  // Before the view is built Grid() is null and nothing is added here; CreateView then lists the
  // actions of the part it finds.
  if (TDGrid* grid = Grid()) {
    for (TDPAction* action : PartActions(part)) {
      if (action->Selected()) grid->AddColumnAction(action);
    }
  }
}

void TDGridColumn::ShowValue() {
  TEditableDataFieldCustom::ShowValue();
  TCustomDataPart* part = DataPart();
  // Each column works out its own mark from the part and the source: none when it is not the sort
  // key, otherwise ascending or inverted by the source's list direction. The field is set directly
  // rather than through SetSortState, so showing a value does not touch the other columns, and the
  // icon is redrawn just on a change.
  std::uint8_t state = gssNone;
  if (part && part->IsSortKey()) {
    TClDataSource* source = PartDataSource();
    state = source && source->GetInvertList() ? gssInverted : gssAscending;
  }
  if (state != FSortState) {
    FSortState = state;
    UpdateSortIcon();
  }
}

void TDGridColumn::HeaderClick(TObject*) {
  if (!IsRunMode()) return;
  TCustomDataPart* part = DataPart();
  TClDataSource* source = PartDataSource();
  if (!part || !source || !part->CanSort()) return;
  // A click on a column that is not the key makes it the key; a click on the key turns the list
  // round. Starting from a list that is not inverted, a second click on the same column calls
  // SetInvertList(true) and shows gssInverted, and a third returns to gssAscending.
  if (part->IsSortKey()) {
    source->SetInvertList(!source->GetInvertList());
    source->NotifyChanged(false);
  } else {
    part->SetSortKey(true);
  }
  // The icons follow at once, before the rows come: this column's, the others' cleared.
  if (part->IsSortKey()) SetSortState(source->GetInvertList() ? gssInverted : gssAscending);
}

void TDGridColumn::HeaderKeyDown(TObject*, std::uint16_t& key, plat::TShiftState shift) {
  // The designer edits the caption on Enter.
  if (IsRunMode() || !FHeader) return;
  // Only a plain Enter counts: with Shift, Ctrl or Alt it is left to others. The key is cleared
  // before the caption editor opens, so the same Enter is not handled again.
  if (key == plat::VK_RETURN && (shift & (plat::ssShift | plat::ssCtrl | plat::ssAlt)) == 0) {
    key = 0;
    FHeader->EditCaption();
  }
}

bool TDGridColumn::CanPlaceIn(TCustomScenarioEntity* container) const {
  return container && container->GetDesignMenuKind() == 2 && container->GetItemKind() == 3;
}

void TDGridColumn::GetPropPanelClasses(std::vector<TClass>& classes) {
  TEditableDataFieldCustom::GetPropPanelClasses(classes);
  // The column's own panel belongs to the grid designer; without it the field panel goes too.
  std::erase(classes, &TDataFieldPropPanel::ClassInfo());
  // The column's panel goes in front of the inherited ones. If no class of that name is
  // registered, the list simply stays without it.
  if (TClass panel = ClassNamed(StoredClassList(), "TDGridColumnPropPanel")) {
    classes.insert(classes.begin(), panel);
  }
}

// --- TDGridEdit ----------------------------------------------------------------------------------

void TDGridEdit::GetPropPanelClasses(std::vector<TClass>& classes) {
  TDGridColumn::GetPropPanelClasses(classes);
  if (TClass panel = ClassNamed(StoredClassList(), "TGridEditTextPropsPanel")) {
    classes.push_back(panel);
  }
}

TDGridEdit::TDGridEdit(plat::TComponent* owner)
    : TDGridColumn(owner), FTextOptions(std::make_unique<TKRTextContainer>()) {
  // FTextOptions is the pattern for the cells rather than a text of its own. FillCell copies
  // style, margins or font from it just where the matching modify flag is on, which is why the
  // flags are cleared once these defaults are in.
  FTextOptions->SetMargins({4, 0, 4, 0});
  FTextOptions->SetTextStyle(tsVertAlignCenter | tsEllipsis);
  // The defaults above are no settings of the user's.
  FTextOptions->ModifyFlags = 0;
  FSearchAction = TKRAction::Create(
      this, [this](TObject* sender) { SearchExecute(sender); }, kGridSearchImage,
      kGridSearchCaption, kGridSearchCaption, std::string());
  FCancelFilterAction = TKRAction::Create(
      this, [this](TObject* sender) { CancelFilterExecute(sender); }, kGridFilterImage,
      kGridCancelFilterCaption, kGridCancelFilterCaption, std::string());
  FCancelFilterAction->SetVisible(false);
}

TDGridEdit::~TDGridEdit() {
  // The callback and the notification are cut before the delete, so the dying editor cannot call
  // back into a column that is half destroyed. Grid() still works below, because the header is
  // dropped later, by the base destructor.
  if (TKRCaptionEditor* editor = std::exchange(FEditor, nullptr)) {
    editor->plat::TComponent::RemoveFreeNotification(this);
    editor->OnTextEdited = nullptr;
    delete editor;
  }
  if (TDGrid* grid = Grid()) {
    grid->RemoveColumnAction(FSearchAction);
    grid->RemoveColumnAction(FCancelFilterAction);
  }
}

void TDGridEdit::SetHideZeroValue(bool value) { FHideZeroValue = value; }

void TDGridEdit::SetDenyAutoSelect(bool value) { FDenyAutoSelect = value; }

bool TDGridEdit::AcceptsValueType(const TDPValueType& value) const {
  if (ValPhysKind(value.Physics) != PhysSingle || !value.AtomClass) return false;
  for (TClass accepted : {&TAtomString::ClassInfo(), &TAtomFloat::ClassInfo(),
                          &TAtomDate::ClassInfo(), &TAtomTime::ClassInfo(),
                          &TAtomEvent::ClassInfo()}) {
    if (value.AtomClass->InheritsFrom(accepted)) return true;
  }
  return false;
}

std::string TDGridEdit::ClassCaption() const { return "Текстовое поле"; }

std::string TDGridEdit::ClassImageName() const { return "attribute"; }

void TDGridEdit::CreateView() {
  TDGridColumn::CreateView();
  if (TDGrid* grid = Grid()) {
    grid->AddColumnAction(FSearchAction);
    grid->AddColumnAction(FCancelFilterAction);
    const TSignalHandler handler = SignalHandler<&TDGridEdit::GridBeforeCreate>(this);
    if (!grid->BeforeCreateSignal().IsConnected(handler)) {
      Connections()->Connect(grid->BeforeCreateSignal(), handler);
    }
  }
}

void TDGridEdit::DestroyView() {
  // An editor still open is closed without writing: with its callback gone, EditorFinished is not
  // reached. The source signals need no separate step here, as the base DestroyView disconnects
  // them all.
  if (TKRCaptionEditor* editor = std::exchange(FEditor, nullptr)) {
    editor->plat::TComponent::RemoveFreeNotification(this);
    editor->OnTextEdited = nullptr;
    editor->Close();
  }
  if (TDGrid* grid = Grid()) {
    grid->RemoveColumnAction(FSearchAction);
    grid->RemoveColumnAction(FCancelFilterAction);
  }
  TDGridColumn::DestroyView();
}

void TDGridEdit::LoadFromMaker(TObjMaker& maker) {
  TDGridColumn::LoadFromMaker(maker);
  TComponentSaver saver(&maker);
  // Without a stored value the constructor's defaults stay in force.
  if (PCell cell = saver.ReadValue(kGridTextOptsKey)) FTextOptions->LoadFromCell(cell);
}

void TDGridEdit::SaveToMaker(TObjMaker& maker) {
  TDGridColumn::SaveToMaker(maker);
  TComponentSaver saver(&maker);
  if (TCellHolder cell = FTextOptions->SaveToCell()) {
    // release() gives the cell's ownership to the saver. When SaveToCell returns nothing, the key
    // is not written at all.
    saver.WriteValue(kGridTextOptsKey, cell.release());
  }
}

void TDGridEdit::Notification(plat::TComponent* component, plat::TOperation operation) {
  TDGridColumn::Notification(component, operation);
  // Reached when the editor is freed by someone else; OpenEditor asked for this notice. Without it
  // FEditor would dangle and the source handlers would call Commit on a freed object.
  if (operation == plat::TOperation::opRemove && component == FEditor) {
    FEditor = nullptr;
    FSearching = false;
    UnwatchSource();
  }
}

// --- Cells of a text column ---

void TDGridEdit::FillCell(TGridCell* cell) {
  TCustomDataPart* part = DataPart();
  TClDataSource* source = PartDataSource();
  if (!cell || !part || !source) return;
  const std::int32_t row = cell->Position().Y;
  // The current row is the source's, not the control's current cell. Besides the row itself, this
  // decides which cell may change FUnformattable.
  const bool currentRow = row == source->Selection().CurrentIndex;
  SelectRow(row, currentRow);
  TKRTextContainer* text = cell->GetTextContainer();
  // The outer try exists so that EndUpdate is reached on failure too; a container left inside
  // BeginUpdate would stay unbalanced.
  text->BeginUpdate();
  try {
    try {
      // A value that cannot be read shows as one that cannot be formatted.
      TCustomVal* value = part->GetVal();
      std::string shown;
      if (!(FHideZeroValue && ValueShowsNothing(value))) shown = TCustomVal::GetText(value);
      // An empty text gets the plain "*" instead of the column's template, so a missing or hidden
      // value is not put through a mask that it could not fit.
      text->DisplayTemplate =
          shown.empty() ? std::string("*") : ContainerTemplate(TemplateText());
      text->SetFormattedText(shown);
      // Only the current row writes this flag, because StartEdit reads it to decide whether the
      // template can be used. If the other rows wrote it too, it would describe whichever row was
      // painted last.
      if (currentRow) FUnformattable = false;
    } catch (const std::exception&) {
      text->DisplayTemplate = "*";
      text->SetText(kGridInvalidText);
      TDGrid* grid = Grid();
      TKRGridCtrl* control = grid ? grid->Control() : nullptr;
      const plat::TColor base =
          plat::ColorToRGB(control ? control->ClientPanel()->Color() : plat::TColor(0xFFFFFF));
      // The tint is mixed from the grid's own background, so it follows the colour in use; white
      // stands in when there is no control.
      cell->SetColor(BlendColors(base, plat::clRed, kGridInvalidTint));
      if (currentRow) FUnformattable = true;
    }
    if (FTextOptions->ModifyFlags & tmfTextStyle) {
      text->SetTextStyle(FTextOptions->TextStyle());
    } else {
      // Without a style set for the column, numbers go to the right and everything else to the
      // left. The two other alignment bits are cleared each time, so a cell used before with
      // another alignment does not end up with two; the remaining style bits are kept.
      TTextStyle style = text->TextStyle();
      const TClass valueClass = part->ValueClass();
      if (valueClass && valueClass->InheritsFrom(&TAtomFloat::ClassInfo())) {
        style = (style | tsHorizAlignRight) & ~(tsHorizAlignLeft | tsHorizAlignCenter);
      } else {
        style = (style | tsHorizAlignLeft) & ~(tsHorizAlignCenter | tsHorizAlignRight);
      }
      text->SetTextStyle(style);
    }
    if (FTextOptions->ModifyFlags & tmfMargins) text->SetMargins(FTextOptions->Margins());
    if ((FTextOptions->ModifyFlags & tmfFont) && FTextOptions->Font()) {
      // Assigning straight into a font the container does not own would change it for whoever else
      // uses it. The cell therefore gets a copy of its own the first time, and later fills just
      // update that copy.
      if (!text->OwnsFont) {
        text->SetFont(new plat::TFont(*FTextOptions->Font()));
        text->OwnsFont = true;
      }
      text->Font()->Assign(*FTextOptions->Font());
    }
  } catch (...) {
    text->EndUpdate(true);
    throw;
  }
  text->EndUpdate(true);
}

void TDGridEdit::UpdateRowCell(TGridCell* cell) {
  if (!cell) return;
  TCustomDataPart* part = DataPart();
  const bool here = part && IsEditableNow() && cell->IsInCurrentRow() && cell->IsInCurrentColumn();
  // The part's buttons belong to one cell, where the current row and current column meet. A cell
  // that has lost that place must be set back to zero buttons, or it would keep showing them.
  if (!here) {
    cell->SetButtonCount(0);
    return;
  }
  std::vector<TDPAction*> actions;
  for (TDPAction* action : PartActions(part)) {
    if (action->Selected() && action->Enabled() && action->Visible()) actions.push_back(action);
  }
  cell->SetButtonCount(static_cast<int>(actions.size()));
  for (std::size_t i = 0; i < actions.size(); ++i) {
    cell->GetButton(static_cast<int>(i))->SetAction(actions[i]);
  }
}

void TDGridEdit::UpdateColumnActions() {
  TDGridColumn::UpdateColumnActions();
  TCustomDataPart* part = DataPart();
  const bool current = IsCurrentColumn();
  // Search and cancel filter are never visible together: with a filter set just the cancel action
  // is shown, without one just the search, and neither if the column is not current or the part
  // cannot be written.
  const bool canSearch = current && part && part->CanWrite();
  const bool filtered = part && part->HasFilter();
  FSearchAction->SetVisible(canSearch && !filtered);
  FCancelFilterAction->SetVisible(canSearch && filtered);
  if (current) {
    if (TDGrid* grid = Grid()) grid->SetDefaultAction(grid->EditAction());
  }
}

// --- In-place editing ---

TKRCaptionEditor* TDGridEdit::OpenEditor(const plat::TRect& bounds) {
  // Shared by editing and searching. The editor comes back still hidden: the caller sets its text
  // and its OnTextEdited, then shows and focuses it. Null means there is no grid control and
  // nothing was opened.
  TDGrid* grid = Grid();
  TKRGridCtrl* control = grid ? grid->Control() : nullptr;
  if (!control) return nullptr;
  // One editor at a time: a search or edit still open closes without writing.
  if (TKRCaptionEditor* former = std::exchange(FEditor, nullptr)) {
    former->plat::TComponent::RemoveFreeNotification(this);
    former->OnTextEdited = nullptr;
    UnwatchSource();
    former->Close();
  }
  auto* editor = new TKRCaptionEditor(this);
  editor->SetVisible(false);
  editor->WriteBack = false;
  editor->Grow = false;
  editor->SetEditedControl(control);
  TKRCustomPanel* host = control->GetChildHost();
  editor->SetParent(host);
  plat::TRect rect = bounds;
  // The editor is one unit smaller than the cell on the right and at the bottom, but its size
  // cannot go negative. Left 10 and right 110 give 109, while left 10 and right 10 stay at 10, a
  // width of zero.
  rect.Right = std::max(rect.Left, rect.Right - 1);
  rect.Bottom = std::max(rect.Top, rect.Bottom - 1);
  const plat::TPoint topLeft = host->ClientToScreen({rect.Left, rect.Top});
  editor->SetScreenBounds(plat::Bounds(topLeft.X, topLeft.Y, rect.Width(), rect.Height()));
  FEditor = editor;
  editor->FreeNotification(this);
  return editor;
}

void TDGridEdit::StartEdit() {
  TDGridColumn::StartEdit();
  TCustomDataPart* part = DataPart();
  TDGrid* grid = Grid();
  TKRGridCtrl* control = grid ? grid->Control() : nullptr;
  if (!part || !control || !HeaderColumn()) return;
  // A part with a default action, and without direct editing, runs that action for the current
  // cell in place of an editor. FEditor is then not set by this call, which PasteText has to allow
  // for.
  if (TDPAction* action = part->DefaultAction(); action && !part->IsDirectEdit()) {
    action->ExecuteWith(control->GetCurrentCell());
    return;
  }
  // An in-place editor open already goes on as it is (a paste after the edit began).
  if (FEditor && !FSearching && !FEditor->Closing()) return;
  const std::int32_t row = control->CurrentCell().Y;
  control->SetCurrentCell({HeaderColumn()->GetIndex(), row});
  TGridCell* cell = control->GetCurrentCell();
  if (!cell) return;
  TKRCaptionEditor* editor = OpenEditor(cell->GetTextRect());
  if (!editor) return;
  FSearching = false;
  // The cell lends its look, but not its template or its text. The cell may carry "*" for a hidden
  // zero or an unreadable value, so the template is chosen again below and the text is read afresh
  // from the part.
  editor->Text().Assign(cell->GetTextContainer());
  const std::string templateText = FUnformattable ? std::string() : TemplateText();
  editor->Text().DisplayTemplate = ContainerTemplate(templateText);
  // Painting may have left the part on another row; without this the editor could open with that
  // row's value.
  SelectRow(row, true);
  try {
    editor->SetFormattedTextSilently(part->GetValueText());
  } catch (const std::exception&) {
    // The value does not fit its template: it is edited as it is.
    editor->Text().DisplayTemplate = "*";
    editor->SetTextSilently(part->GetValueText());
  }
  // The text is not selected as a whole when the column denies it or when the template is a date
  // mask. An empty template is not passed to MaskKind.
  editor->SelectAllOnEdit =
      !(FDenyAutoSelect || (!templateText.empty() && MaskKind(templateText) == mkDate));
  editor->OnTextEdited = [this](TObject* sender, std::uint8_t& flags) {
    EditorFinished(sender, flags);
  };
  editor->SetVisible(true);
  editor->SetFocus();
  editor->BeginTextEdit(1);
  // Dropping the former connections first keeps each handler connected once, even if an earlier
  // edit left them in place. From here on, moving to another row commits the edit, and the end of
  // the modification commits or discards it.
  UnwatchSource();
  if (TClDataSource* source = PartDataSource()) {
    Connections()->Connect(source->BeforeMoveSignal(),
                           SignalHandler<&TDGridEdit::SourceBeforeMove>(this));
    Connections()->Connect(source->ModifyEndingSignal(),
                           SignalHandler<&TDGridEdit::SourceModifyEnding>(this));
  }
}

void TDGridEdit::EditorFinished(TObject* sender, std::uint8_t& flags) {
  auto* editor = dynamic_cast<TKRCaptionEditor*>(sender);
  if (!editor || editor != FEditor) return;
  // The slot is emptied before the value is written. Signals that the write sets off in the source
  // then find no open editor and do not try to commit it a second time.
  FEditor = nullptr;
  editor->plat::TComponent::RemoveFreeNotification(this);
  UnwatchSource();
  // Only a changed text is written: the shown text may be rounded or cut by the template, and
  // leaving the cell with Enter must not store that over the whole value.
  if ((flags & efAccepted) && (flags & efKeepText)) {
    if (TCustomDataPart* part = DataPart()) {
      // The row is selected again because cells painted during the edit have moved the part. The
      // value goes to the control's current row, so an edit must be finished before that row
      // changes.
      SelectRow(CurrentGridRow(Grid()), true);
      part->SetValueText(editor->Text().GetUnformattedText());
    }
  }
  if (flags & efEnterKey) {
    // The grid goes on to the next column itself: the form does not take the Enter.
    flags &= static_cast<std::uint8_t>(~efEnterKey);
    // The move is posted, not made here, because the editor is still inside its own finishing
    // call. The queue carries the handle's number instead of a pointer: if the column is destroyed
    // meanwhile, the lookup gives null and nothing happens.
    AppSignals().PostCall(
        [](void* handle) {
          auto* column = plat::GlobalHandleTable().Lookup<TDGridColumn>(
              static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle)));
          if (TDGrid* grid = column ? column->Grid() : nullptr) grid->EditNextColumn();
        },
        reinterpret_cast<void*>(static_cast<std::uintptr_t>(HandleOf(FHandle))));
  }
}

// Called before new connections are made and wherever an edit ends. A search connects to neither
// signal, so for it there is nothing to disconnect.
void TDGridEdit::UnwatchSource() {
  Connections()->DisconnectMethod(SignalHandler<&TDGridEdit::SourceBeforeMove>(this));
  Connections()->DisconnectMethod(SignalHandler<&TDGridEdit::SourceModifyEnding>(this));
}

void TDGridEdit::SourceBeforeMove(TObject*, std::intptr_t) {
  // The commit has to come before the move, while the edited row is still the current one. A
  // search is left open, and an editor already closing is not committed again.
  if (FEditor && !FSearching && !FEditor->Closing()) FEditor->Commit();
}

void TDGridEdit::SourceModifyEnding(TObject*, std::intptr_t parameter) {
  if (!FEditor || FSearching || FEditor->Closing()) return;
  // A nonzero parameter writes the open edit. Zero discards it: the callback is removed before
  // Close, so EditorFinished does not run and the value stays as it was.
  if (parameter != 0) {
    FEditor->Commit();
  } else {
    TKRCaptionEditor* editor = std::exchange(FEditor, nullptr);
    editor->plat::TComponent::RemoveFreeNotification(this);
    editor->OnTextEdited = nullptr;
    UnwatchSource();
    editor->Close();
  }
}

// --- Copy and paste of a text cell ---

std::string TDGridEdit::GetCopyText() {
  TDGrid* grid = Grid();
  TKRGridCtrl* control = grid ? grid->Control() : nullptr;
  if (!control || !HeaderColumn()) return {};
  // The text comes from the cell as it is shown, not from the data part, so a template or a hidden
  // zero affects what is copied. A row outside the control's rows or its row list, such as -1 with
  // no current cell, raises an error instead of returning an empty text.
  const std::int32_t row = control->CurrentCell().Y;
  if (row < 0 || row >= control->RowCount() || row >= control->RowListCount()) {
    RaiseError(kGridNoCopyData);
  }
  TGridCell* cell = control->GetCell({HeaderColumn()->GetIndex(), row});
  TKRTextContainer* text = cell ? cell->GetValue(0)->TextIfAny() : nullptr;
  return text ? text->Text() : std::string();
}

void TDGridEdit::PasteText(const std::string& text) {
  BeginEdit(ferUser);
  // BeginEdit may have led to the part's default action instead of an editor, or a search may be
  // open; the text is dropped in both cases.
  if (!FEditor || FSearching) return;
  const plat::HWND handle = FEditor->Handle();
  if (!handle) return;
  // The characters are only queued here and reach the editor when messages are next processed,
  // which is why TDGrid::PasteRow processes messages between columns. The cast keeps bytes above
  // 127 positive: 0xD0 is sent as 208, where a signed char would give -48.
  for (char c : text) plat::PostMessage(handle, plat::WM_CHAR, static_cast<unsigned char>(c), 0);
}

// --- Search and filter ---

bool TDGridEdit::StartSearch() {
  // A typed character may arrive while the action is hidden, so it is shown before it is executed.
  // The result tells TDGrid::GridKeyPress whether the typed characters should be passed on to an
  // editor.
  FSearchAction->SetVisible(true);
  return FSearchAction->Execute();
}

void TDGridEdit::Search() {
  TCustomDataPart* part = DataPart();
  TDGrid* grid = Grid();
  TKRGridCtrl* control = grid ? grid->Control() : nullptr;
  if (!part || !control || !HeaderColumn()) return;
  // Searching also makes this column the sort key if the part can sort. The mark is set at once,
  // as after a click on the header, without waiting for the rows.
  if (part->CanSort() && !part->IsSortKey()) {
    part->SetSortKey(true);
    TClDataSource* source = PartDataSource();
    SetSortState(source && source->GetInvertList() ? gssInverted : gssAscending);
  }
  plat::TRect bounds;
  if (TGridCell* cell = control->GetCurrentCell()) {
    bounds = cell->GetRect();
  } else {
    // With no current cell, as in an empty grid, the editor opens under the header, one row high.
    // A header bottom of 20 and a row height of 18 give an editor from 20 to 38.
    const plat::TRect header = HeaderColumn()->BoundsRect();
    bounds = {header.Left, header.Bottom, header.Right, header.Bottom + control->RowHeight()};
  }
  TKRCaptionEditor* editor = OpenEditor(bounds);
  if (!editor) return;
  // This keeps the source handlers and PasteText away from the editor: a search has no cell value
  // to commit, and pasted cell text must not land in it.
  FSearching = true;
  editor->Image().SetImageAddr(kGridSearchImage);
  editor->Image().SetStyle(isStretch | isProportional);
  // The data part's own template is used here, not the one set on the column, which concerns how
  // cells are shown. The editor starts with the last text searched for, or with that text
  // unformatted if it does not fit.
  editor->Text().DisplayTemplate = ContainerTemplate(part->GetTemplate());
  try {
    editor->SetFormattedTextSilently(FSearchText);
  } catch (const std::exception&) {
    editor->Text().DisplayTemplate = "*";
    editor->SetTextSilently(FSearchText);
  }
  editor->OnTextEdited = [this](TObject* sender, std::uint8_t& flags) {
    SearchFinished(sender, flags);
  };
  editor->SetVisible(true);
  editor->SetFocus();
  editor->BeginTextEdit(1);
}

void TDGridEdit::SearchFinished(TObject* sender, std::uint8_t& flags) {
  auto* editor = dynamic_cast<TKRCaptionEditor*>(sender);
  if (!editor || editor != FEditor) return;
  FEditor = nullptr;
  FSearching = false;
  editor->plat::TComponent::RemoveFreeNotification(this);
  // A cancelled search changes neither the filter nor the remembered text, and leaves the flags as
  // they came.
  if (!(flags & efAccepted)) return;
  // The search handles the Enter: it does not go on to the form.
  flags &= static_cast<std::uint8_t>(~efEnterKey);
  TCustomDataPart* part = DataPart();
  if (!part) return;
  try {
    FSearchText = editor->Text().GetUnformattedText();
    if (part->FindText(FSearchText)) {
      // Finding the text does not by itself mean that a filter was set, so the part is asked
      // before the two actions are switched.
      const bool filtered = part->HasFilter();
      FSearchAction->SetVisible(!filtered);
      FCancelFilterAction->SetVisible(filtered);
    } else {
      ShowInfoNotice(kGridNothingFound, kGridSearchTitle);
      part->ClearFilter();
    }
    UpdateFilterIcon();
  } catch (const std::exception& error) {
    // A text the part cannot take is reported as a notice, so the exception does not pass through
    // the editor's callback.
    ShowErrorNotice(error.what(), kGridSearchTitle);
  }
}

// FSearchText is kept, so the next search opens with the same text.
void TDGridEdit::CancelFilter() {
  if (TCustomDataPart* part = DataPart()) part->ClearFilter();
  FCancelFilterAction->SetVisible(false);
  FSearchAction->SetVisible(true);
  UpdateFilterIcon();
}

void TDGridEdit::UpdateFilterIcon() {
  if (!HeaderColumn()) return;
  TCustomDataPart* part = DataPart();
  if (part && part->HasFilter()) {
    HeaderColumn()->RightIcons().GetIcon(1)->SetImageAddr(kGridFilterImage);
  } else if (TKRImageContainer* icon = HeaderColumn()->RightIcons().IconOrNil(1)) {
    icon->Clear();
  }
}

void TDGridEdit::GridBeforeCreate(TObject*, std::intptr_t) {
  TCustomDataPart* part = DataPart();
  if (!part || !part->HasFilter()) return;
  // A new row need not match the filter, so the filter is removed before the grid creates one.
  part->ClearFilter();
  UpdateFilterIcon();
}

void TDGridEdit::SearchExecute(TObject*) { Search(); }

void TDGridEdit::CancelFilterExecute(TObject*) { CancelFilter(); }

// --- TDGridCheck ---------------------------------------------------------------------------------

TDGridCheck::TDGridCheck(plat::TComponent* owner) : TDGridColumn(owner) {
  FToggleAction = TKRAction::Create(
      this, [this](TObject* sender) { ToggleExecute(sender); }, kGridCheckOnImage,
      kGridToggleCaption, kGridToggleCaption, std::string());
  // TDGrid::GridKeyDown runs this through the column actions and remembers the Space, so that
  // GridKeyPress drops the character that follows instead of starting a search with it.
  FToggleAction->AddShortCut(plat::VK_SPACE);
}

TDGridCheck::~TDGridCheck() {
  if (TDGrid* grid = Grid()) grid->RemoveColumnAction(FToggleAction);
}

bool TDGridCheck::AcceptsValueType(const TDPValueType& value) const {
  return ValPhysKind(value.Physics) == PhysSingle && value.AtomClass &&
         value.AtomClass->InheritsFrom(&TAtomLogic::ClassInfo());
}

std::string TDGridCheck::ClassCaption() const { return "Логическое поле"; }

std::string TDGridCheck::ClassImageName() const { return kGridCheckOnImage; }

void TDGridCheck::FillCell(TGridCell* cell) {
  TCustomDataPart* part = DataPart();
  if (!cell || !part) return;
  SelectRow(cell->Position().Y, false);
  auto* atom = dynamic_cast<TAtomLogic*>(part->GetAtomValue());
  cell->GetImageContainer()->SetImageAddr(TAtomLogic::GetValue(atom) ? kGridCheckOnImage
                                                                     : kGridCheckOffImage);
  // Moving to another column disarms this one at the next repaint, so a later return begins with
  // the first step of StartEdit again.
  if (!IsCurrentColumn()) FArmed = false;
}

void TDGridCheck::UpdateColumnActions() {
  TDGridColumn::UpdateColumnActions();
  TDGrid* grid = Grid();
  const bool current = IsCurrentColumn();
  // Unlike Paste, toggling is also offered when just the creation of rows happens in the grid's
  // cells.
  FToggleAction->SetVisible(current && IsEditable() && grid &&
                            (grid->ModifyMode() == gmmInternal ||
                             grid->CreateMode() == gmmInternal));
  if (current && grid) grid->SetDefaultAction(FToggleAction);
}

void TDGridCheck::CreateView() {
  TDGridColumn::CreateView();
  if (TDGrid* grid = Grid()) grid->AddColumnAction(FToggleAction);
}

void TDGridCheck::DestroyView() {
  if (TDGrid* grid = Grid()) grid->RemoveColumnAction(FToggleAction);
  TDGridColumn::DestroyView();
}

void TDGridCheck::StartEdit() {
  TDGridColumn::StartEdit();
  // A check column opens no editor, so the first start arms it and the next one by the user moves
  // on to the next column. Arriving with ferEditChain arms it straight away: one Enter then passes
  // on, while after a start by the user it takes a second one.
  const std::uint8_t reason = EditStartReason();
  if (FArmed && reason == ferUser) {
    FArmed = false;
    if (TDGrid* grid = Grid()) grid->EditNextColumn();
    return;
  }
  if (reason == ferUser || reason == ferEditChain) FArmed = true;
}

void TDGridCheck::Toggle() {
  TCustomDataPart* part = DataPart();
  TClDataSource* source = PartDataSource();
  if (!part || !source) return;
  SelectRow(source->Selection().CurrentIndex, true);
  // Anything other than "true" counts as off, the empty text included: an empty value becomes
  // "true" at the first toggle and "false" at the second.
  part->SetValueText(part->GetValueText() != "true" ? "true" : "false");
}

void TDGridCheck::ToggleExecute(TObject*) { Toggle(); }

// --- TDGridImage ---------------------------------------------------------------------------------

namespace {

// The picture of an external value: its bytes are a picture cell, a stored image or the one-frame
// bitmap that the image field stores. Nil without bytes; bytes that are no sound cell raise.
std::unique_ptr<TKRImage> PictureOf(TAtomValue* value) {
  auto* external = dynamic_cast<TAtomExternal*>(value);
  if (!external || external->GetSize() == 0) return nullptr;
  const std::size_t size = external->GetSize();
  const auto* cell = static_cast<PConstCell>(external->GetBuffer());
  // The size is tested before CellSize looks at the buffer, so a buffer under 4 bytes is not read
  // as a cell. A cell that claims 120 bytes in a buffer of 100 raises, while one of 80 bytes is
  // accepted.
  if (size < 4 || CellSize(cell) < 4 || CellSize(cell) > size) {
    RaiseError(kGridImageLoadError);
  }
  const std::uint8_t kind = CellKind(cell);
  if (kind == kCellImage || kind == kCellImageAddress) return TKRImage::CreateFromCell(cell);
  auto picture = std::make_unique<TKRImage>();
  picture->AddFrame()->LoadFromCell(cell);
  return picture;
}

}  // namespace

TDGridImage::TDGridImage(plat::TComponent* owner) : TDGridColumn(owner) {
  FViewAction = TKRAction::Create(
      this, [this](TObject* sender) { ViewExecute(sender); }, "image", kGridViewCaption,
      kGridViewCaption, std::string());
}

TDGridImage::~TDGridImage() {
  if (TDGrid* grid = Grid()) grid->RemoveColumnAction(FViewAction);
}

void TDGridImage::SetImageBorder(std::int32_t value) { FImageBorder = value; }

bool TDGridImage::AcceptsValueType(const TDPValueType& value) const {
  return ValPhysKind(value.Physics) == PhysSingle && IsImageType(value.Type);
}

std::string TDGridImage::ClassCaption() const { return "Изображение"; }

std::string TDGridImage::ClassImageName() const { return "image"; }

void TDGridImage::FillCell(TGridCell* cell) {
  TCustomDataPart* part = DataPart();
  if (!cell || !part) return;
  SelectRow(cell->Position().Y, false);
  TKRImageContainer* image = cell->GetImageContainer();
  // A picture that cannot be read is logged and leaves the cell empty, so one bad value does not
  // stop the other cells from being filled. View has no such handler and lets the same error reach
  // its caller.
  try {
    std::unique_ptr<TKRImage> picture = PictureOf(part->GetAtomValue());
    if (!picture) {
      image->Clear();
      return;
    }
    image->SetImage(std::move(picture));
    image->SetBorder(FImageBorder);
  } catch (const std::exception&) {
    TSysLog::WriteAs(kGridImageLogChannel, kGridImageLoadError);
    image->Clear();
  }
}

void TDGridImage::UpdateColumnActions() {
  TDGridColumn::UpdateColumnActions();
  const bool offered = static_cast<bool>(plat::ServicePart<TComponentsServices>().ShowImageView);
  const bool current = IsCurrentColumn();
  FViewAction->SetVisible(current && offered);
  TDGrid* grid = Grid();
  // Without a viewer hook the column does not claim the default, so a double click is not spent on
  // an action that could show nothing.
  if (current && offered && grid) grid->SetDefaultAction(FViewAction);
}

void TDGridImage::CreateView() {
  TDGridColumn::CreateView();
  if (TDGrid* grid = Grid()) grid->AddColumnAction(FViewAction);
}

void TDGridImage::DestroyView() {
  if (TDGrid* grid = Grid()) grid->RemoveColumnAction(FViewAction);
  TDGridColumn::DestroyView();
}

void TDGridImage::View() {
  const auto& show = plat::ServicePart<TComponentsServices>().ShowImageView;
  TCustomDataPart* part = DataPart();
  TClDataSource* source = PartDataSource();
  TDGrid* grid = Grid();
  if (!show || !part || !source || !grid || !grid->Control()) return;
  SelectRow(source->Selection().CurrentIndex, true);
  std::unique_ptr<TKRImage> picture = PictureOf(part->GetAtomValue());
  if (!picture) return;
  // The picture belongs to this method and is freed when it returns; the hook gets just a
  // reference and must copy what it wants to keep.
  show(HeaderColumn(), *picture, grid->Control()->GetScreenRect());
}

void TDGridImage::ViewExecute(TObject*) { View(); }

// --- Registration --------------------------------------------------------------------------------

void RegisterGridColumnClasses() {
  // Each class is looked up before it is registered as a scenario entity, so calling this function
  // again adds no duplicates to that list.
  for (TClass column :
       {&TDGridEdit::ClassInfo(), &TDGridCheck::ClassInfo(), &TDGridImage::ClassInfo()}) {
    if (!ScenarioEntityClassList().Contains(column)) RegisterScenarioEntityClasses({column});
  }
  RegisterDataFieldClasses(
      {&TDGridEdit::ClassInfo(), &TDGridCheck::ClassInfo(), &TDGridImage::ClassInfo()});
}

}  // namespace kr
