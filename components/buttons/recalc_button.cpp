/*
 * Implements a button that carries a list of recalculations, each naming a kind, a data source by
 * directory index and an attribute address. In run mode a click carries them out in list order and
 * then refreshes the session's data source group; in design mode it opens a dialog around the
 * property panel. The panel edits a private copy of the list and hands the button a fresh copy on
 * apply, while a second dialog edits one entry. Tree rows hold plain pointers into the panel's
 * copy, so rows and entries must be replaced and removed together. A plug-in and an action mapper
 * let the designer place the button.
 */
#include "components/buttons/recalc_button.h"

#include <mutex>
#include <utility>

#include "components/attr/dp_attr_panel.h"
#include "components/base/form_entity.h"
#include "components/data/ds_pickers.h"
#include "data/facade/om_global.h"
#include "datasources/client/cl_data_source.h"
#include "datasources/client/cl_group.h"
#include "foundation/base/errors.h"
#include "foundation/jobs/long_job.h"
#include "foundation/jobs/sys_log.h"
#include "platform/gui/application.h"
#include "runtime/client/client_application.h"
#include "runtime/omui/entity_display.h"
#include "runtime/omui/om_dialogs.h"
#include "runtime/omui/om_tree_managers.h"
#include "runtime/scenario/scenario_entity.h"
#include "runtime/session/client_session.h"
#include "storage/base/component_saver.h"
#include "ui/actions/kr_action.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/button.h"
#include "ui/controls/form.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

// The design-menu kind set of designer forms and desktops.
constexpr std::uint8_t kRecalcPlaceKinds = 4;
// The design-menu kind of designer forms and desktops, and the item kinds offered there.
constexpr int kDesignerFormsMenuKind = 2;
constexpr int kDesktopItemKind = 1;
constexpr int kFormItemKind = 2;
// What the entity dialog offers: attributes with the declaration flag, plain attributes,
// outgoing relation ends, array elements as child items, the outgoing end of an embedding,
// single-valued references to user classes and sortings.
constexpr std::uint32_t kRecalcAttrTreeOptions = 0x1C15B4;
constexpr std::int32_t kRecalcColumnWidth = 100;

// A form without a caption or icon container keeps its looks for that part; neither is required.
void SetDialogLooks(TKRCustomForm* form, const char* caption, const char* imageAddr) {
  if (TKRTextContainer* text = form->GetCaption()) text->SetText(caption);
  if (TKRImageContainer* icon = form->GetIcon()) icon->SetImageAddr(imageAddr);
}

TClientSession* ClientSessionOf(const TScenarioEntity& entity) {
  // Nil both when the entity has no session and when its session is not a client one, so callers
  // must test the result.
  return dynamic_cast<TClientSession*>(entity.GetSession());
}

// The value type of the attribute the address names; nil when it names none.
TOMType* AttrValueType(const TOMAttrAddr* address) {
  // A text address is turned away before the lookup, so the value type column stays empty for it
  // just as for an invalid address.
  if (!TOMAddr::IsValid(address) || address->IsText) return nullptr;
  TOMAttr* attr = OMGlobal().AttrByAddr(*address);
  return attr ? attr->ValueType : nullptr;
}

// A nil entity clears both text and icon, so a row that is redrawn does not keep what it showed
// before.
void ShowEntityInValue(TKRTreeItem& row, int column, TObject* entity) {
  TKRItemValue* value = row.GetValue(column);
  value->GetTextContainer()->SetText(entity ? EntityCaption(entity) : std::string());
  value->GetImageContainer(0)->SetImage(entity ? EntityIcon(entity) : nullptr);
}

}  // namespace

// --- TRecalcButton -------------------------------------------------------------------------------

TRecalcButton::TRecalcButton(plat::TComponent* owner) : TDActionButton(owner) {}

TRecalcButton::~TRecalcButton() = default;

void TRecalcButton::SetOptions(std::unique_ptr<TRecalcOptions> options) {
  FOptions = std::move(options);
}

void TRecalcButton::CreateView() {
  // The base makes the push button, so the image and caption can be set only after it.
  TDActionButton::CreateView();
  if (TKRButton* button = Button()) {
    button->Image().SetImageAddr(kRecalcImage);
    button->Text().SetText("Пересчет");
  }
}

void TRecalcButton::LoadFromMaker(TObjMaker& maker) {
  // The options are read before the button changes: damaged ones leave it as it was.
  std::unique_ptr<TRecalcOptions> options;
  // A record without this key leaves the local pointer empty, and SetOptions below then drops
  // whatever options the button had before the load.
  if (PCell cell = FindKeyedValue(maker, kRecalcOptionsKey)) {
    options = std::make_unique<TRecalcOptions>();
    options->LoadFromCell(cell);
  }
  TDActionButton::LoadFromMaker(maker);
  SetOptions(std::move(options));
}

void TRecalcButton::SaveToMaker(TObjMaker& maker) {
  TDActionButton::SaveToMaker(maker);
  // No options means no key in the record. Options that exist but are empty are still written, so
  // the two states stay distinct after a reload.
  if (!FOptions) return;
  // The cell is released from its smart pointer, leaving it to the writer.
  TComponentSaver(&maker).WriteValue(kRecalcOptionsKey, FOptions->SaveToCell().release());
}

void TRecalcButton::GetPropPanelClasses(std::vector<TClass>& classes) {
  TDActionButton::GetPropPanelClasses(classes);
  classes.push_back(&TRecalcPropPanel::ClassInfo());
}

void TRecalcButton::DoClick() {
  TDActionButton::DoClick();
  IEntitySession* session = GetSession();
  // Only a session that is present and not in run mode opens the editor; a button without a
  // session goes to the recalculation.
  if (session && !session->IsRunMode()) {
    EditOptions();
  } else {
    RunRecalculation();
  }
}

void TRecalcButton::RunRecalculation() {
  // With nothing to recalculate, neither the job is started nor the group refreshed.
  if (!FOptions || FOptions->Count() == 0) return;
  TScenarioDSDirectory* directory = GetDirectory();
  {
    // The inner block limits the job's life to the recalculations: it has ended before the group
    // refresh below begins.
    TLongJob job(kRecalcButtonJobId, kRecalcButtonJobCaption, 0, 0, 2);
    for (int i = 0; i < FOptions->Count(); ++i) {
      TRecalcOption* option = FOptions->Option(i);
      if (!option) continue;
      const TOMAttrAddr* address = option->AttrAddr();
      // An invalid address raises an error that ends the whole run, including the refresh. With
      // three options and a bad second one, the first has been recalculated and the third is not
      // reached. A missing source is milder: it is logged and only its own option is skipped.
      if (!TOMAddr::IsValid(address)) RaiseError(kRecalcBadAttr);
      TScenarioDataSource* found =
          directory ? directory->FindByIndex(option->DataSourceIndex) : nullptr;
      // A source of another kind counts as missing, and so does every source when there is no
      // directory.
      auto* source = dynamic_cast<TClDataSource*>(found);
      if (!source) {
        TSysLog::WriteAs(kRecalcLogChannel, kRecalcMissingSource);
        continue;
      }
      // The server refuses to recalculate under a running edit: it is applied first.
      if (source->IsModifying()) source->EndModify(true, false);
      source->Recalculate(option->Kind, *address);
    }
  }
  // One refresh follows the whole loop rather than one per option, and it also runs when some
  // options were skipped.
  TClientSession* session = ClientSessionOf(*this);
  if (auto* group = session ? dynamic_cast<TDSClGroup*>(session->GetDSGroup()) : nullptr) {
    group->RecheckAndRefresh();
  }
}

int TRecalcButton::EditOptions() {
  // The dialog lives only for this call, and the panel it owns goes with it.
  auto dialog = std::make_unique<TKRPropHostDialog>(this);
  dialog->SetName(kRecalcPropDialogName);
  dialog->KeepState = true;
  if (plat::TWinControl* main = plat::Application().MainForm) dialog->SetParent(main);
  auto* panel = new TRecalcPropPanel(dialog.get());
  // The panel finds its button through the entity, so this has to be set before it can load or
  // apply anything.
  panel->SetEntity(this);
  dialog->SetPanel(panel);
  if (TKRButton* button = Button()) dialog->SetTarget(button);
  return dialog->ShowModal();
}

// --- TRecalcPropPanel ----------------------------------------------------------------------------

TRecalcPropPanel::TRecalcPropPanel(plat::TComponent* owner)
    : TSEPropPanel(owner), FWorking(std::make_unique<TRecalcOptions>()) {
  // The constructor creates the working list before its body runs, because UpdateActions and
  // LoadValues expect FWorking and the controls to exist.
  SetCaption("Пересчёт");
  SetImageAddr(kRecalcImage);
  FAddAction = TKRAction::Create(
      this, [this](TObject*) { AddOption(); }, "add", "Добавить пересчет", "Добавить пересчет", "");
  FEditAction = TKRAction::Create(
      this, [this](TObject*) { EditOption(); }, "edit", "Изменить пересчет", "Изменить пересчет",
      "");
  FDeleteAction = TKRAction::Create(
      this, [this](TObject*) { DeleteOption(); }, "delete", "Удалить пересчет", "Удалить пересчет",
      "");

  TLayoutSaver saver;
  LayoutBegin(this, loVertical, 4, 4);
  TKRToolBar* bar = LayoutAddToolBar(false, 0, 0);
  FList = LayoutAddTree(true, std::string(), ckLeft);
  for (const char* caption :
       {"Тип перерасчета", "Источник данных", "Атрибут", "Тип значения атрибута"}) {
    FList->AddColumn(caption, std::string(), kRecalcColumnWidth);
  }
  auto* menu = new TKRPopupMenu(this);
  // The same three actions serve the tool bar and the popup menu, so enabling or disabling one in
  // UpdateActions affects both places.
  for (TKRAction* action : {FAddAction, FEditAction, FDeleteAction}) {
    bar->AddActionButton(action);
    TKRMenuItem::CreateForAction(menu, action);
  }
  FList->SetPopupMenu(menu);
  // Double click and Enter share the edit action, which does nothing when no row is selected.
  FList->DblClickAction = FEditAction;
  FList->EnterAction = FEditAction;
  FList->OnChange = [this](TObject*) { UpdateActions(); };
  StoredControls.push_back(FList);
  UpdateActions();
}

// The handler captures the panel. Clearing it keeps a selection change during the later teardown
// from calling UpdateActions on a panel whose own part has already gone.
TRecalcPropPanel::~TRecalcPropPanel() { FList->OnChange = nullptr; }

TRecalcButton* TRecalcPropPanel::Button() const { return dynamic_cast<TRecalcButton*>(Entity()); }

void TRecalcPropPanel::LoadValues() {
  TRecalcButton* button = Button();
  // The copy is completed before the list is touched, so a failing Assign leaves the rows and the
  // old working list as they were.
  auto working = std::make_unique<TRecalcOptions>();
  if (button && button->Options()) working->Assign(*button->Options());
  FList->BeginUpdate();
  try {
    FList->ClearSelection();
    // The rows go before FWorking is replaced, since their Data points at options that the old
    // list owns.
    FList->Items()->Clear();
    FWorking = std::move(working);
    for (int i = 0; i < FWorking->Count(); ++i) {
      TRecalcOption* option = FWorking->Option(i);
      if (!option) continue;
      auto* row = new TKRTreeItem(FList);
      row->Data = reinterpret_cast<std::intptr_t>(option);
      ShowRow(row);
    }
  } catch (...) {
    // BeginUpdate has to be paired with EndUpdate on the error path too, or the list would remain
    // in its update state.
    FList->EndUpdate();
    throw;
  }
  FList->EndUpdate();
  UpdateActions();
}

void TRecalcPropPanel::ApplyValues() {
  TRecalcButton* button = Button();
  if (!button) return;
  auto options = std::make_unique<TRecalcOptions>();
  // A copy is handed over, so later edits in the panel do not reach the button until the next
  // apply. If every row was deleted, the button gets an empty options object rather than nil, and
  // RunRecalculation treats both alike.
  options->Assign(*FWorking);
  button->SetOptions(std::move(options));
}

void TRecalcPropPanel::ShowRow(TKRTreeItem* row) {
  // The row must have its Data set before this call; a row without an option is left untouched.
  auto* option = row ? reinterpret_cast<TRecalcOption*>(row->Data) : nullptr;
  if (!option) return;
  row->GetTextContainer()->SetText(RecalcKindText(option->Kind));
  TRecalcButton* button = Button();
  TScenarioDSDirectory* directory = button ? button->GetDirectory() : nullptr;
  // The source is looked up by its index on each redraw, so the row shows its present caption, or
  // an empty cell when it is not found.
  ShowEntityInValue(*row, 1, directory ? directory->FindByIndex(option->DataSourceIndex) : nullptr);
  const TOMAttrAddr* address = option->AttrAddr();
  const bool valid = TOMAddr::IsValid(address);
  // The cast only satisfies the helper's non-const parameter. With an invalid address this column
  // and the next are both empty.
  ShowEntityInValue(*row, 2, valid ? const_cast<TOMAttrAddr*>(address) : nullptr);
  ShowEntityInValue(*row, 3, AttrValueType(address));
  row->ValueChanged();
}

// The result belongs to FWorking and is valid only until that option is removed or the list is
// reloaded.
TRecalcOption* TRecalcPropPanel::SelectedOption() const {
  auto* row = dynamic_cast<TKRTreeItem*>(FList->FirstSelected());
  return row ? reinterpret_cast<TRecalcOption*>(row->Data) : nullptr;
}

void TRecalcPropPanel::UpdateActions() {
  const bool selected = SelectedOption() != nullptr;
  FEditAction->SetEnabled(selected);
  FDeleteAction->SetEnabled(selected);
}

// The dialog works on the caller's option directly and is freed on return. The result is true for
// OK alone; callers use it to decide whether to add or redraw a row.
bool TRecalcPropPanel::RunOptionDialog(TRecalcOption& option, TKRAction* placedAt) {
  TRecalcButton* button = Button();
  auto dialog = std::make_unique<TRecalcOptionDialog>();
  dialog->SetOption(&option);
  dialog->SetDirectory(button ? button->GetDirectory() : nullptr);
  if (plat::TWinControl* main = plat::Application().MainForm) dialog->SetParent(main);
  dialog->SetTarget(placedAt);
  return dialog->ShowModal() == mrOk;
}

void TRecalcPropPanel::AddOption() {
  // The new option stays outside FWorking until the dialog is confirmed, so a cancel just frees it
  // and leaves the list unchanged.
  auto option = std::make_unique<TRecalcOption>();
  TRecalcButton* button = Button();
  if (TScenarioDataSource* own = button ? button->DataSource() : nullptr) {
    // The button's own data source is the starting choice; without one the index keeps the
    // option's default.
    option->DataSourceIndex = own->DirectoryIndex();
  }
  if (!RunOptionDialog(*option, FAddAction)) return;
  // Ownership moves to FWorking here, and the row keeps the plain pointer that Add returns.
  auto* added = static_cast<TRecalcOption*>(FWorking->Add(std::move(option)));
  auto* row = new TKRTreeItem(FList);
  row->Data = reinterpret_cast<std::intptr_t>(added);
  ShowRow(row);
  // The old selection is dropped first so that the new row is the one Edit and Delete act on next.
  FList->ClearSelection();
  FList->SelectItem(row);
  UpdateActions();
}

void TRecalcPropPanel::EditOption() {
  TRecalcOption* option = SelectedOption();
  if (!option) return;
  auto* row = dynamic_cast<TKRTreeItem*>(FList->FirstSelected());
  if (!RunOptionDialog(*option, FEditAction)) return;
  // The row is looked up again: the list may have been refilled while the dialog ran.
  if (auto* shown = dynamic_cast<TKRTreeItem*>(
          FList->Items()->FindByData(reinterpret_cast<std::intptr_t>(option)))) {
    // If no row carries the option any more, nothing is redrawn; the pointer serves as a search
    // key until a row is found.
    row = shown;
    ShowRow(row);
  }
  UpdateActions();
}

void TRecalcPropPanel::DeleteOption() {
  auto* row = dynamic_cast<TKRTreeItem*>(FList->FirstSelected());
  TRecalcOption* option = SelectedOption();
  if (!row || !option) return;
  // The order matters: first the selection lets go of the row, then the row goes, then the option
  // its Data points to. Removing the option earlier would leave a row pointing at an entry that is
  // no longer in the list.
  FList->ClearSelection();
  delete row;
  FWorking->Remove(option);
  UpdateActions();
}

// --- TRecalcOptionDialog -------------------------------------------------------------------------

TRecalcOptionDialog::TRecalcOptionDialog(plat::TComponent* owner) : TKRPropDialog(owner) {
  SetDialogLooks(this, "Перерасчет", kRecalcImage);
  KeepState = true;
  TLayoutSaver saver;
  LayoutBegin(PropClientPanel(), loVertical, -1, -1);
  FKindCombo = LayoutAddComboBox("Тип перерасчета", ckTop, nullptr);
  // Each item stores its kind number as data, which lets LoadValues select by the kind and
  // ApplyValues read it back without relying on the item's position.
  for (std::uint8_t kind = 0; kind < kRecalcKindCount; ++kind) {
    FKindCombo->AddItem(RecalcKindText(kind), std::string(), kind);
  }
  FSourceCombo = LayoutAddCaptioned<TDSSelectCombo>("Источник данных", ckTop);
  FAttrField = LayoutAddDataField("view", "Атрибут", ckTop, [this](TObject*) { ChooseAttr(); });
  // Both combo boxes share one handler, so a change of kind discards the chosen attribute just as
  // a change of source does.
  FKindCombo->OnChange = [this](TObject*) { SelectionChanged(); };
  FSourceCombo->OnDSChange = [this](TDSSelectCombo*, TCustomDataSource*) { SelectionChanged(); };
  UpdateOK();
}

TRecalcOptionDialog::~TRecalcOptionDialog() {
  // The stored state is written while the dialog's own parts still stand.
  BeforeDestruction();
}

void TRecalcOptionDialog::LoadValues() {
  TKRPropDialog::LoadValues();
  // Filling the combo boxes may raise their change handlers; the flag tells SelectionChanged that
  // these changes are not the user's.
  FLoading = true;
  try {
    TDSPickList sources;
    if (FDirectory) {
      for (int i = 0; i < FDirectory->DataSourceCount(); ++i) {
        // Sources that are not of the custom kind cannot be held by the pick list and are left out
        // of the choice.
        if (auto* source = dynamic_cast<TCustomDataSource*>(FDirectory->DataSourceAt(i))) {
          sources.push_back(source);
        }
      }
    }
    FSourceCombo->SetDSList(sources);
    TScenarioDataSource* chosen =
        FOption && FDirectory ? FDirectory->FindByIndex(FOption->DataSourceIndex) : nullptr;
    FSourceCombo->SelectDataSource(dynamic_cast<TCustomDataSource*>(chosen));
    FKindCombo->SelectByData(FOption ? FOption->Kind : rkReinit);
  } catch (...) {
    // The flag is lowered on failure as well, or later choices by the user would no longer clear
    // the attribute.
    FLoading = false;
    throw;
  }
  FLoading = false;
  // The attribute comes last, once the combo boxes are settled, and this call also sets the state
  // of the OK button.
  ShowAttr(FOption ? FOption->AttrAddr() : nullptr);
}

void TRecalcOptionDialog::ApplyValues() {
  TKRPropDialog::ApplyValues();
  if (!FOption) return;
  auto* source = dynamic_cast<TScenarioDataSource*>(FSourceCombo->GetSelectedDS());
  // No selected source is stored as index 0, and no selected kind as rkReinit, the same kind
  // LoadValues shows when there is no option.
  FOption->DataSourceIndex = source ? source->DirectoryIndex() : 0;
  FOption->Kind = FKindCombo->Selected() ? static_cast<std::uint8_t>(FKindCombo->GetSelectedData())
                                         : rkReinit;
  // The option receives its own clone, so the dialog's address can be freed independently.
  FOption->SetAttrAddr(CloneOMAddr(FAttrAddr.get()));
}

void TRecalcOptionDialog::ShowAttr(const TOMAttrAddr* address) {
  // The address is cloned because the caller's may not last: the one from ChooseAttr belongs to a
  // selection dialog freed on return. An invalid address is kept as nil, which is how the rest of
  // the dialog recognises a missing attribute.
  FAttrAddr = TOMAddr::IsValid(address) ? CloneOMAddr(address) : nullptr;
  if (FAttrAddr) {
    ShowEntityOnControl(FAttrField, FAttrAddr.get(), kShowIcon | kShowCaption);
  } else {
    FAttrField->Image().SetImage(nullptr);
    FAttrField->SetTextSilently(std::string());
  }
  // FAttrAddr is changed only in this method, so updating here keeps the OK button in step with
  // it.
  UpdateOK();
}

void TRecalcOptionDialog::ChooseAttr() {
  auto* source = dynamic_cast<TCustomDataSource*>(FSourceCombo->GetSelectedDS());
  const TOMTypeAddr* classAddr = source ? source->GetClassAddr() : nullptr;
  // The attribute tree needs a class as its root, so without a source, or with one that has no
  // valid class, the choice stops with an error.
  if (!TOMAddr::IsValid(classAddr)) RaiseError(kNoSourceClass);
  auto dialog = std::make_unique<TOMSelectEntityDialog>();
  dialog->SetParent(plat::Application().MainForm);
  dialog->Manager()->Options = kRecalcAttrTreeOptions;
  // The manager gets a new address built from the class identifier alone, separate from the one
  // the source holds.
  dialog->Manager()->SetRootAddr(std::make_unique<TOMTypeAddr>(classAddr->IDT));
  if (TKRButton* button = FAttrField->GetButton()) {
    dialog->SetTarget(button);
  } else {
    dialog->SetTarget(FAttrField);
  }
  if (dialog->ShowModal() != mrOk) return;
  // A cancel, or a selected node that is not an attribute, leaves the earlier attribute in place.
  if (auto* chosen = dynamic_cast<TOMAttrAddr*>(dialog->GetSelectedAddr())) ShowAttr(chosen);
}

void TRecalcOptionDialog::SelectionChanged() {
  // For a user's change the attribute is dropped, since it was chosen for the former source. OK
  // then stays disabled until another attribute is picked.
  if (FLoading) return;
  ShowAttr(nullptr);
}

void TRecalcOptionDialog::UpdateOK() { ActionOk->SetEnabled(FAttrAddr != nullptr); }

// --- TRecalcPlugin -------------------------------------------------------------------------------

TRecalcPlugin::TRecalcPlugin(plat::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = "Перерасчет";
  Description = "Предоставляет возможность перерасчета";
  Category = "Дизайн";
  ImageName = "button";
}

TRecalcPlugin::~TRecalcPlugin() = default;

void TRecalcPlugin::AfterConstruction() {
  TCoreClientPlugin::AfterConstruction();
  // Outside a client application FAction stays nil, and SessionOpened then has nothing to
  // register.
  if (!GetClientApplication()) return;
  FAction = new TDesignAction(this, 0, [this](TObject*) { PlaceButton(); }, kRecalcImage, "",
                              "Перерасчет", kPlaceRecalcButtonAction, kRecalcPlaceKinds);
}

void TRecalcPlugin::SessionOpened() {
  TCoreClientPlugin::SessionOpened();
  if (!FAction) return;
  if (TClientSession* session = PluginClientSession(*this)) session->RegisterAction(FAction);
}

TRecalcButton* TRecalcPlugin::PlaceButton() {
  TClientSession* session = PluginClientSession(*this);
  TScenarioEntity* target = session ? session->Selection()->Selected() : nullptr;
  if (!target) return nullptr;
  // The target owns the button from its construction, so the error path below has to free it
  // explicitly to keep a half-made button off the form.
  auto* button = new TRecalcButton(target);
  try {
    button->SetParentEntity(target);
    button->SetSession(session);
    button->SetDataSource(session->GetSelectedDataSource());
    // The parent, session and data source are in place before the view is built, and the button is
    // shown only after it has been positioned.
    button->BuildView();
    PlaceEntityAt(button, session->Selection()->Point, -1);
    button->ShowView();
  } catch (...) {
    FreeEntity(button);
    throw;
  }
  return button;
}

void TRecalcActionMapper::MapActions() {
  auto* session = dynamic_cast<TClientSession*>(Session());
  TScenarioEntity* entity = session ? session->Selection()->Selected() : nullptr;
  // Both kinds are checked: an entity with the designer forms' menu kind but an item kind other
  // than 1 or 2 gets no entry.
  if (!entity || entity->GetDesignMenuKind() != kDesignerFormsMenuKind) return;
  const int item = entity->GetItemKind();
  if (item != kDesktopItemKind && item != kFormItemKind) return;
  // The action is found by the name the plug-in gave it; until the plug-in has registered it with
  // the session, nothing is offered.
  if (TKRCustomAction* action = session->SessionActions()->FindByName(kPlaceRecalcButtonAction)) {
    AddContextAction(action);
  }
}

// --- Registration --------------------------------------------------------------------------------

void RegisterRecalcButtonClasses() {
  // Repeated calls register nothing twice, while a call that failed with an exception can be
  // repeated.
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterScenarioEntityClasses({&TRecalcButton::ClassInfo()});
    StoredClassList().RegisterClass(&TRecalcPropPanel::ClassInfo());
    RegisterPluginClasses({&TRecalcPlugin::ClassInfo()});
    RegisterActionMapperClasses({&TRecalcActionMapper::ClassInfo()});
  });
}

}  // namespace kr
