/*
 * Builds and runs the modal properties dialog of a scenario entity and two of its pages.
 * ShowSEPropDialog places the dialog and hands it the entity; the dialog then creates a page for
 * each usable panel class the entity names and binds each page to that entity. The general page
 * works in two steps, loading values into its controls and writing them back when applied. The
 * user-actions page instead edits the entity's action list directly, and its tree rows hold bare
 * pointers into that list, so list and rows have to change together. The page classes must be
 * registered before they can be looked up in the stored class list.
 */
#include "designer/datasources/se_dialogs.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "components/data/ds_pickers.h"
#include "components/design/place_entity.h"
#include "datasources/base/data_source.h"
#include "designer/datasources/ds_dialogs.h"
#include "designer/datasources/ds_props_dialog.h"
#include "designer_om/variables/dialog_looks.h"
#include "foundation/base/errors.h"
#include "platform/engine_services.h"
#include "platform/format.h"
#include "runtime/scenario/action_ref.h"
#include "runtime/scenario/scenario_entity.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/edit.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/images/image.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

// The dialog stands in the parent control (else the designer's main parent) at the rectangle's
// lower left, kept inside the parent.
void PlaceNear(TKRCustomForm* dialog, plat::TObject* parentControl, const plat::TRect& near) {
  // An explicit parent wins over the designer's main parent. If neither exists the dialog stays
  // unparented, and the point below remains in screen coordinates.
  if (auto* parent = dynamic_cast<plat::TWinControl*>(parentControl)) {
    dialog->SetParent(parent);
  } else if (plat::TWinControl* main = DesignerMainParent()) {
    dialog->SetParent(main);
  }
  plat::TPoint at{near.Left, near.Bottom};
  // The rectangle comes in screen coordinates while a child's bounds are relative to its parent.
  // With the parent's client origin at screen (40, 60), a rectangle with Left 100 and Bottom 250
  // gives the point (60, 190).
  if (plat::TWinControl* parent = dialog->Parent()) at = parent->ScreenToClient(at);
  at = dialog->FitPointInParent(at, {dialog->Width(), dialog->Height()});
  dialog->SetBounds(at.X, at.Y, dialog->Width(), dialog->Height());
}

// A dialog a page opens stands in the parent of the page's form, next to the control.
void PlaceFromPanel(TKRCustomForm* dialog, plat::TControl* panel, TObject* target) {
  PlaceDesignerDialog(dialog, panel);
  dialog->SetTarget(target);
}

}  // namespace

// --- TSEPropDialog -------------------------------------------------------------------------------

TSEPropDialog::TSEPropDialog(plat::TComponent* owner) : TKRTreePageDialog(owner) {
  KeepState = true;
  SetDesignerDialogLooks(this, "Свойства сущности", "field_props");
  if (TKRFormHeader* header = Header()) header->MaximizeButton()->SetVisible(true);
}

// Runs while the object is still a TSEPropDialog: once the base destructor starts, FPages is gone
// and virtual calls no longer reach this class.
TSEPropDialog::~TSEPropDialog() { BeforeDestruction(); }

// Compares pointers only, so passing the same entity again keeps the present pages, even if its
// set of panel classes has changed since. Passing nil removes the pages.
void TSEPropDialog::SetEntity(TScenarioEntity* entity) {
  if (entity == FEntity) return;
  FEntity = entity;
  BuildPages();
}

void TSEPropDialog::BuildPages() {
  // A freed page takes its tree item along.
  for (TSEPropPanel* page : FPages) delete page;
  // The pointers are dangling after the loop above, so they are dropped before anything else
  // happens, including the early return that leaves a dialog without an entity empty.
  FPages.clear();
  if (!FEntity) return;
  // Each entity class keeps its own stored bounds.
  SetName(plat::Format("%s_PropDialog", {FEntity->ClassType().ClassName()}));
  TKRTreePageControl* pages = PageControl();
  for (TClass panelClass : EntityPropPanelClasses(FEntity)) {
    // Empty entries and classes that cannot be instantiated are skipped without failing the whole
    // dialog.
    if (!panelClass || !panelClass->CanCreate()) continue;
    std::unique_ptr<TObject> made = panelClass->Create();
    auto* panel = dynamic_cast<TSEPropPanel*>(made.get());
    // An object of another kind is still held by the unique_ptr here, so skipping it also frees
    // it.
    if (!panel) continue;
    // Ownership leaves the smart pointer before the page is added, because the callback below
    // inserts the panel into the component that will own it. Keeping both owners would free the
    // panel twice.
    made.release();
    pages->AddPage(
        [panel](plat::TComponent* owner) {
          owner->InsertComponent(panel);
          return panel;
        },
        nullptr, std::string());
    FPages.push_back(panel);
    // Binding comes after the page has been added, so the panel already has its owner when the
    // entity reaches it.
    panel->SetEntity(FEntity);
  }
  pages->UpdateTreeVisibility();
}

// --- TSEDSPropPanel ------------------------------------------------------------------------------

TSEDSPropPanel::TSEDSPropPanel(plat::TComponent* owner)
    : TSEPropPanel(owner), FDSList(std::make_unique<std::vector<TCustomDataSource*>>()) {
  SetCaption("Общие свойства");
  SetImageAddr("view");
  FShowDS = TKRAction::Create(
      this, [this](TObject*) { ShowDataSource(); }, "view", "Показать источник данных",
      "Показать источник данных", "");
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, -1, -1);
  LayoutPush();
  LayoutBeginNested(loHorizontal, 0, 4);
  FCombo = LayoutAddCaptioned<TDSSelectCombo>("Источник данных", ckLeft);
  // A small button with the command's picture only.
  FShowDSButton = LayoutAddButton(bskSmall, "", "view", ckLeft, "", [this](TObject*) {
    // The click goes through the action and passes the button along; ShowDataSource later takes
    // the dialog's target from the action's SourceObject.
    FShowDS->ExecuteWith(FShowDSButton);
  });
  FShowDSButton->SetHint(FShowDS->Hint());
  FShowDSButton->SetShowHint(true);
  LayoutPop();
  LayoutAddGroupBox("Подсказка", gbVertical | gbPushFirst);
  FHint = LayoutAddEdit("", ckLeft);
  LayoutPop();
  FName = LayoutAddEdit("Идентификационное имя", ckLeft);
  // The rows stay at the top of the page.
  LayoutNewSubLayout();
}

TSEDSPropPanel::~TSEDSPropPanel() = default;

TCustomScenarioEntity* TSEDSPropPanel::CustomEntity() const {
  return dynamic_cast<TCustomScenarioEntity*>(Entity());
}

// Fills the controls from the entity. Without one, the page shows an empty source list, no
// selection and blank texts, so nothing of a previous entity stays visible.
void TSEDSPropPanel::LoadValues() {
  TCustomScenarioEntity* entity = CustomEntity();
  // A new list each load; the combo shows it while it is held.
  auto list = std::make_unique<std::vector<TCustomDataSource*>>();
  if (entity) {
    for (TScenarioDataSource* source : entity->GetDataSources(false)) {
      if (auto* custom = dynamic_cast<TCustomDataSource*>(source)) list->push_back(custom);
    }
  }
  // The combo is switched to the new list before FDSList lets go of the old one; the reverse order
  // would leave it on a freed vector. Moving the unique_ptr does not move the vector itself, so
  // the reference given here stays good.
  FCombo->SetDSList(*list);
  FDSList = std::move(list);
  // Selection follows the list, since the entity's source has to be looked for among the sources
  // just offered.
  FCombo->SelectDataSource(
      entity ? dynamic_cast<TCustomDataSource*>(entity->DataSource()) : nullptr);
  auto* scenario = dynamic_cast<TScenarioEntity*>(entity);
  FHint->SetTextSilently(scenario ? scenario->UserHint() : std::string());
  FName->SetTextSilently(entity ? entity->IdentName() : std::string());
}

void TSEDSPropPanel::ApplyValues() {
  TCustomScenarioEntity* entity = CustomEntity();
  if (!entity) return;
  const std::string name = FName->Text().Text();
  // Refused before the data source and the hint are written: nothing changes then.
  if (!name.empty()) {
    // An empty name skips this check, so several entities may stay unnamed. Finding the entity
    // itself is no clash: applying an unchanged name passes.
    TCustomScenarioEntity* other = entity->FindByName(name);
    if (other && other != entity) RaiseError(kSEDuplicateName);
  }
  entity->SetDataSource(FCombo->GetSelectedDS());
  // Only a TScenarioEntity has a user hint; for other custom entities the hint text is not stored,
  // just as LoadValues shows it blank.
  if (auto* scenario = dynamic_cast<TScenarioEntity*>(entity))
    scenario->SetUserHint(FHint->Text().Text());
  entity->SetIdentName(name);
}

void TSEDSPropPanel::ShowDataSource() {
  TCustomDataSource* source = FCombo->GetSelectedDS();
  if (!source) return;
  ShowEntityDSProps(source, CustomEntity(), nullptr, FShowDS->SourceObject());
}

// --- TSEUserActionsPanel -------------------------------------------------------------------------

TSEUserActionsPanel::TSEUserActionsPanel(plat::TComponent* owner) : TSEPropPanel(owner) {
  SetCaption("Пользовательские действия");
  SetImageAddr("accessuser::::execution");
  FAddScript = TKRAction::Create(this, [this](TObject*) { AddScript(); }, "execution::::add",
                                 "Добавить действие", "Добавить действие", "");
  FAddRef = TKRAction::Create(this, [this](TObject*) { AddReference(); }, "ref16::::add",
                              "Добавить ссылку на действие", "Добавить ссылку на действие", "");
  FEdit = TKRAction::Create(this, [this](TObject*) { EditSelected(); }, "edit",
                            "Изменить действие", "Изменить действие", "");
  FDelete = TKRAction::Create(this, [this](TObject*) { DeleteSelected(); }, "delete",
                              "Удалить действие", "Удалить действие", "");
  TLayoutSaver saver;
  LayoutBegin(this, loHorizontal, -1, 4);
  FTree = LayoutAddTree(true, std::string(), ckLeft);
  FToolBar = LayoutAddToolBar(true, bskSmallFlat, 0);
  FTree->AddColumn("Действие", "", 200);
  FTree->AddColumn("Тип", "", 150);
  FTree->AddColumn("Гор. клавиша", "", 100);
  FTree->SetColumnsVisible(true);
  auto* menu = new TKRPopupMenu(this);
  // The toolbar and the popup menu are filled from the same actions in the same order, so enabling
  // or disabling an action governs both. Deletion stands apart behind a separator.
  for (TKRAction* action : {FAddScript, FAddRef, FEdit}) {
    FToolBar->AddActionButton(action);
    TKRMenuItem::CreateForAction(menu, action);
  }
  FToolBar->AddSeparator();
  TKRMenuItem::CreateSeparator(menu);
  FToolBar->AddActionButton(FDelete);
  TKRMenuItem::CreateForAction(menu, FDelete);
  FTree->SetPopupMenu(menu);
  FTree->DblClickAction = FEdit;
  FTree->EnterAction = FEdit;
  FTree->OnChange = [this](TObject*) { UpdateActions(); };
  // Nothing is selected yet, so this first call starts the edit and delete commands disabled.
  UpdateActions();
}

// The tree is a child and outlives this destructor body. Without its handler removed, a selection
// change during teardown would call UpdateActions on a panel already partly destroyed.
TSEUserActionsPanel::~TSEUserActionsPanel() { FTree->OnChange = nullptr; }

TCustomScenarioEntity* TSEUserActionsPanel::CustomEntity() const {
  return dynamic_cast<TCustomScenarioEntity*>(Entity());
}

TKRCustomAction* TSEUserActionsPanel::RowAction(TKRCustomTreeItem* row) {
  // Zero in Data marks a row that holds no action.
  if (!row || row->Data == 0) return nullptr;
  return reinterpret_cast<TKRCustomAction*>(row->Data);
}

// Gives the action of the first selected row, but only if the entity's list still contains it. The
// stored pointer is compared and not dereferenced, so a row left over from a freed action is
// harmless here.
TKRCustomAction* TSEUserActionsPanel::SelectedAction() const {
  TKRCustomAction* action = RowAction(FTree->FirstSelected());
  // A row whose action has left the entity's list holds nothing.
  TCustomScenarioEntity* entity = CustomEntity();
  if (!action || !entity) return nullptr;
  TKRActionList& list = entity->UserActions();
  for (int i = 0; i < list.Count(); ++i) {
    if (list.GetAction(i) == action) return action;
  }
  return nullptr;
}

void TSEUserActionsPanel::LoadValues() { Refill(); }

void TSEUserActionsPanel::Refill() {
  FTree->BeginUpdate();
  try {
    // The selection goes before the rows, and the commands are brought up to date once at the end,
    // when the new rows are in place.
    FTree->ClearSelection();
    FTree->Items()->Clear();
    if (TCustomScenarioEntity* entity = CustomEntity()) {
      TKRActionList& list = entity->UserActions();
      for (int i = 0; i < list.Count(); ++i) AddRow(list.GetAction(i));
    }
  } catch (...) {
    // EndUpdate must match BeginUpdate on the failing path too, or the tree would stay locked
    // after an exception.
    FTree->EndUpdate();
    throw;
  }
  FTree->EndUpdate();
  UpdateActions();
}

TKRTreeItem* TSEUserActionsPanel::AddRow(TKRCustomAction* action) {
  auto* row = new TKRTreeItem(FTree);
  FillRow(row, action);
  return row;
}

// Serves both new rows and rows refreshed after editing, so it has to overwrite everything a
// former state may have left. The caption and picture go to the row itself, the class name to
// column 1 and the shortcuts to column 2.
void TSEUserActionsPanel::FillRow(TKRTreeItem* row, TKRCustomAction* action) {
  row->Data = reinterpret_cast<std::intptr_t>(action);
  row->GetTextContainer()->SetText(action->Caption());
  TKRImageContainer* image = row->GetImageContainer();
  if (TKRImage* own = action->Image()) {
    // The row gets its own copy, leaving the action's picture with the action.
    image->SetImage(own->Clone());
  } else {
    // A refreshed row may still carry a picture of its own from before; it is cleared so that the
    // address decides what is shown.
    image->SetImage(nullptr);
    image->SetImageAddr(action->ImageAddr());
  }
  row->GetValue(1)->GetTextContainer()->SetText(action->ClassType().ClassName());
  row->GetValue(2)->GetTextContainer()->SetText(action->ShortCutsText());
}

void TSEUserActionsPanel::UpdateActions() {
  const bool selected = SelectedAction() != nullptr;
  FEdit->SetEnabled(selected);
  FDelete->SetEnabled(selected);
}

// Returns false when the script services are not filled in, when they give no panel for this
// action, or when the dialog ends with anything but OK. The panel belongs to the dialog, which is
// freed on return.
bool TSEUserActionsPanel::EditScript(TKRCustomAction* action) {
  const auto& services = plat::ServicePart<TSEScriptActionServices>();
  if (!services.MakeScriptActionPanel) return false;
  auto dialog = std::make_unique<TKRPropHostDialog>();
  dialog->KeepState = true;
  dialog->SetName(kScriptActionDialogName);
  TKRPropPanelCustom* panel = services.MakeScriptActionPanel(dialog.get(), action);
  if (!panel) return false;
  dialog->SetPanel(panel);
  PlaceFromPanel(dialog.get(), this, FAddScript->SourceObject());
  return dialog->ShowModal() == mrOk;
}

bool TSEUserActionsPanel::EditReference(TKRActionEntityRef* action) {
  auto dialog = std::make_unique<TKRPropHostDialog>();
  dialog->KeepState = true;
  dialog->SetName(kActionRefDialogName);
  auto* panel = new TKRActionEntityRefPropPanel(dialog.get());
  // The entity is set as resolver before the panel receives the reference. A reference just made
  // by AddReference is in no list yet, so it gets the entity here.
  action->SetResolver(CustomEntity());
  panel->SetAction(action);
  dialog->SetPanel(panel);
  // The height fits what the panel shows.
  if (TKRFormClientPanel* client = dialog->ClientPanel()) {
    // Everything around the client area keeps its height. A dialog 300 high with a client of 260
    // has a frame of 40; if the panel prefers 120, the dialog becomes 160 high. Placing comes
    // afterwards and so works with the final size.
    const std::int32_t frame = dialog->Height() - client->Height();
    dialog->SetBounds(dialog->Left(), dialog->Top(), dialog->Width(),
                      frame + client->GetPreferredSize().cy);
  }
  PlaceFromPanel(dialog.get(), this, FAddRef->SourceObject());
  return dialog->ShowModal() == mrOk;
}

void TSEUserActionsPanel::AddScript() {
  TCustomScenarioEntity* entity = CustomEntity();
  const auto& services = plat::ServicePart<TSEScriptActionServices>();
  if (!entity || !services.NewScriptAction) return;
  std::unique_ptr<TKRCustomAction> action = services.NewScriptAction(entity->DataSource());
  // The new action stays with the unique_ptr until OK, so cancelling frees it and leaves the
  // entity's list untouched.
  if (!action || !EditScript(action.get())) return;
  // The bare pointer is taken first because release() empties the unique_ptr, and the row still
  // needs the action after the list has taken it over.
  TKRCustomAction* added = action.get();
  entity->UserActions().AddAction(action.release());
  FTree->SelectItem(AddRow(added));
  UpdateActions();
}

void TSEUserActionsPanel::AddReference() {
  TCustomScenarioEntity* entity = CustomEntity();
  if (!entity) return;
  auto action = std::make_unique<TKRActionEntityRef>();
  // As with scripts, the reference joins the list only after OK; otherwise it is freed on return.
  if (!EditReference(action.get())) return;
  TKRCustomAction* added = action.get();
  entity->UserActions().AddAction(action.release());
  FTree->SelectItem(AddRow(added));
  UpdateActions();
}

void TSEUserActionsPanel::EditSelected() {
  TKRCustomAction* action = SelectedAction();
  if (!action) return;
  // The reference test comes first; any other kind goes to the script editor, which does nothing
  // if the services offer no panel for it.
  if (auto* reference = dynamic_cast<TKRActionEntityRef*>(action)) {
    EditReference(reference);
  } else {
    EditScript(action);
  }
  // The row shows what the action is now, whatever the dialog's end.
  if (auto* row = dynamic_cast<TKRTreeItem*>(FTree->FirstSelected())) FillRow(row, action);
  FTree->Invalidate();
}

void TSEUserActionsPanel::DeleteSelected() {
  TCustomScenarioEntity* entity = CustomEntity();
  TKRCustomAction* action = SelectedAction();
  if (!entity || !action) return;
  // The entity's list owns its actions: taking one out frees it.
  entity->UserActions().RemoveAction(action);
  // The row now holds a freed pointer and must go as well. If its removal triggers a selection
  // change, SelectedAction only compares pointers against the list, so the freed action is not
  // touched.
  delete FTree->FirstSelected();
  UpdateActions();
}

// --- Entry points --------------------------------------------------------------------------------

void ShowEntityDSProps(TCustomDataSource* source, TCustomScenarioEntity* entity,
                       plat::TObject* parentControl, TObject* target) {
  if (!source || !entity) return;
  ShowDSPropsDialog(source, target);
}

bool ShowSEPropDialog(TScenarioEntity* entity, plat::TObject* parentControl,
                      const plat::TRect& near) {
  if (!entity) return false;
  auto dialog = std::make_unique<TSEPropDialog>();
  // Placed before the pages exist, so the position is worked out from the size the dialog has at
  // this point.
  PlaceNear(dialog.get(), parentControl, near);
  dialog->SetEntity(entity);
  return dialog->ShowModal() == mrOk;
}

void RegisterSEPanelClasses() {
  TClassList& list = StoredClassList();
  for (TClass panel : {&TSEDSPropPanel::ClassInfo(), &TSEUserActionsPanel::ClassInfo()}) {
    // The membership test keeps a repeated call from registering a class twice.
    if (!list.Contains(panel)) list.RegisterClass(panel);
  }
}

}  // namespace kr
