/*
 * Binds the entities selected in the designer to a data source through an editable property. The
 * adapter copies the source from the entity into the property and back; two editors, one for a
 * property row and one for a tool bar, show it in a combo. Each time a value is shown, the combo
 * rebuilds its list from the current selection. A user's choice runs from the combo's event
 * through Chosen to ApplyChoice, which may ask first, then stores the source and reports the edit.
 * The property watches its source, so a freed one leaves no dangling pointer.
 */
#include "designer/datasources/ds_select_prop.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "datasources/base/data_source.h"
#include "designer/datasources/se_dialogs.h"
#include "designer_om/variables/dialog_looks.h"
#include "runtime/client/client_application.h"
#include "runtime/scenario/scenario_entity.h"
#include "runtime/session/client_session.h"
#include "ui/actions/kr_action.h"
#include "ui/dialogs/dialogs.h"
#include "ui/extctrls/ext_ctrls.h"

namespace kr {

namespace {

// The designer's session of the client application; nil when none.
TClientSession* DesignerSession() {
  TClientApplication* client = ClientApplication();
  // A session of another class gives nil as well, so callers need a single check.
  return client ? dynamic_cast<TClientSession*>(client->GetClientSession()) : nullptr;
}

// The selected entities of the designer's session, the main one first.
std::vector<TScenarioEntity*> SelectedEntities() {
  std::vector<TScenarioEntity*> entities;
  TClientSession* session = DesignerSession();
  TScenarioSelection* selection = session ? session->Selection() : nullptr;
  if (!selection) return entities;
  // With B as the main entity and A, B, C selected, the result is B, A, C: the loop skips B the
  // second time. ShowProperties relies on the main one being first.
  if (TScenarioEntity* main = selection->Selected()) entities.push_back(main);
  for (int i = 0; i < selection->GetCount(); ++i) {
    TScenarioEntity* entity = selection->GetItem(i);
    if (entity && std::find(entities.begin(), entities.end(), entity) == entities.end())
      entities.push_back(entity);
  }
  return entities;
}

// The user chose in the combo of an editor of the property: a source bound already and a
// different one chosen ask first; No keeps the value and shows it again.
void ApplyChoice(comprops::TComPropEditor& editor, TSelectDSCombo& combo,
                 const std::function<void()>& showAgain) {
  auto* prop = dynamic_cast<TCPropDSSelect*>(editor.Prop());
  if (!prop) return;
  TScenarioDataSource* held = prop->DataSource();
  TCustomDataSource* chosen = combo.SelectedDataSource();
  // The question comes only when one source replaces another: A to B asks, while none to B, A to
  // none and A to A go straight on.
  if (held && chosen && held != static_cast<TScenarioDataSource*>(chosen) &&
      !AskYesNo(kDSChangeCaption, kDSChangeText, &combo)) {
    // The combo already displays the new choice here, so the held source has to be shown again to
    // match the property.
    showAgain();
    return;
  }
  // The source is stored before the edit is reported, so whoever hears of the edit reads the new
  // one.
  prop->SetDataSource(chosen);
  editor.NotifyEdited();
}

}  // namespace

// --- TCPropDSSelect ------------------------------------------------------------------------------

class TCPropDSSelect::TWatch : public plat::TComponent {
 public:
  TScenarioDataSource* Source = nullptr;

  // The old source's registration is dropped before the pointer is overwritten, as afterwards it
  // could no longer be reached. Passing nil just releases the source.
  void Hold(TScenarioDataSource* source) {
    if (Source) RemoveFreeNotification(Source);
    Source = source;
    if (Source) FreeNotification(Source);
  }

 protected:
  // Runs when a watched component is freed. The pointer is cleared directly, without Changed(),
  // and DataSource() reads nil from then on.
  void Notification(plat::TComponent* component, plat::TOperation operation) override {
    plat::TComponent::Notification(component, operation);
    if (operation == plat::TOperation::opRemove && component == Source) Source = nullptr;
  }
};

TCPropDSSelect::TCPropDSSelect() : FWatch(std::make_unique<TWatch>()) {}

TCPropDSSelect::TCPropDSSelect(std::string uid, std::string category, std::string icon,
                               std::string caption)
    : TComPropCustom(std::move(uid), std::move(category), std::move(icon), std::move(caption)),
      FWatch(std::make_unique<TWatch>()) {}

TCPropDSSelect::~TCPropDSSelect() = default;

TScenarioDataSource* TCPropDSSelect::DataSource() const { return FWatch->Source; }

void TCPropDSSelect::SetDataSource(TScenarioDataSource* source) {
  // An equal source fires no change signal. SetValueCell depends on this when it reads back a
  // source that is already held.
  if (source == FWatch->Source) return;
  FWatch->Hold(source);
  Changed();
}

comprops::TListPropEditor* TCPropDSSelect::CreateListEditor(plat::TComponent* owner) {
  return new TDSSelectListEditor(owner);
}

comprops::TTBPropEditor* TCPropDSSelect::CreateBarEditor(plat::TComponent* owner) {
  return new TDSSelectTBEditor(owner);
}

void TCPropDSSelect::AssignValue(const comprops::TComPropCustom& other) {
  SetDataSource(dynamic_cast<const TCPropDSSelect&>(other).DataSource());
}

// The source is released through the watch and not through SetDataSource, so this step fires no
// Changed() of its own before the base class resets. An enabled property keeps its source.
void TCPropDSSelect::Reset() {
  if (!Enabled()) FWatch->Hold(nullptr);
  TComPropCustom::Reset();
}

TCellHolder TCPropDSSelect::GetValueCell() const { return TCellHolder(); }

void TCPropDSSelect::SetValueCell(PConstCell /*cell*/) {
  // A template carries no binding, yet applying one fires the change signal after this: the
  // property takes the entity's own source again, so that write changes nothing.
  ReadValue();
}

// --- TDSSelectAdapter ----------------------------------------------------------------------------

TDSSelectAdapter::TDSSelectAdapter() {
  AddProp(std::make_unique<TCPropDSSelect>(kDSSelectPropUid, kDSSelectCategory, std::string(),
                                           kDSSelectCaption));
}

// Both casts must succeed; for an entity of another class the property keeps what it held.
void TDSSelectAdapter::ReadProp(comprops::TComPropCustom* prop) {
  auto* select = dynamic_cast<TCPropDSSelect*>(prop);
  auto* entity = dynamic_cast<TCustomScenarioEntity*>(Entity());
  if (select && entity) select->SetDataSource(entity->DataSource());
}

void TDSSelectAdapter::WriteProp(comprops::TComPropCustom* prop) {
  auto* select = dynamic_cast<TCPropDSSelect*>(prop);
  auto* entity = dynamic_cast<TCustomScenarioEntity*>(Entity());
  if (select && entity) entity->SetDataSource(select->DataSource());
}

bool TDSSelectAdapter::Accepts(TObject* object) const {
  // Entities of constructor forms and desktops (design menu kind 1) are bound otherwise.
  auto* entity = dynamic_cast<TScenarioEntity*>(object);
  return entity && entity->GetDesignMenuKind() != 1;
}

void RegisterDSSelectPropAdapter(comprops::TPropMan& manager) {
  if (!manager.Classes().Contains(&TDSSelectAdapter::ClassInfo()))
    manager.RegisterAdapter(&TDSSelectAdapter::ClassInfo());
}

// --- TSelectDSCombo ------------------------------------------------------------------------------

TSelectDSCombo::TSelectDSCombo(plat::TComponent* owner) : TDSSelectCombo(owner) {
  FPropsAction = TKRAction::Create(
      this, [this](TObject*) { ShowProperties(); }, "view", "Свойства источника",
      "Свойства источника", "");
  // The button shows the action's picture only; it runs the action and follows its state.
  FPropsButton = AddButton(dbsRight, 2);
  FPropsButton->Image().SetImageAddr("view");
  FPropsButton->SetHint(FPropsAction->Hint());
  FPropsButton->SetShowHint(true);
  FPropsButton->OnClick = [this](TObject*) { FPropsAction->ExecuteWith(FPropsButton); };
  UpdateAction();
}

TSelectDSCombo::~TSelectDSCombo() = default;

void TSelectDSCombo::Fill() {
  TScenarioDSDirectory* shared = nullptr;
  // Stays true for an empty selection too, which is why the list is filled only when a shared
  // directory was also found.
  bool agree = true;
  const std::vector<TScenarioEntity*> entities = SelectedEntities();
  for (TScenarioEntity* entity : entities) {
    TScenarioDSDirectory* directory = entity->GetDirectory();
    // Entities in directories D and D give D's sources; D and E, or an entity without a directory,
    // give an empty list.
    if (!directory || (shared && directory != shared)) {
      agree = false;
      break;
    }
    shared = directory;
  }
  TDSPickList list;
  if (agree && shared) {
    for (int i = 0; i < shared->DataSourceCount(); ++i) {
      // Slots that do not hold a TCustomDataSource are left out, since the pick list takes no
      // other class.
      if (auto* source = dynamic_cast<TCustomDataSource*>(shared->DataSourceAt(i)))
        list.push_back(source);
    }
  }
  SetDSList(list);
}

void TSelectDSCombo::ShowDataSource(TScenarioDataSource* source) {
  Fill();
  auto* custom = dynamic_cast<TCustomDataSource*>(source);
  if (custom) {
    const TDSPickList& list = DSList();
    // A bound source the directory does not offer must still be visible: with A and B listed and C
    // bound, the combo offers A, B, C. The next Fill drops C again.
    if (std::find(list.begin(), list.end(), custom) == list.end()) {
      TDSPickList extended = list;
      extended.push_back(custom);
      SetDSList(extended);
    }
  }
  SelectDataSource(custom);
  // Called here directly, so the button's state does not depend on whether selecting reported a
  // change.
  UpdateAction();
}

void TSelectDSCombo::SelectionChanged() {
  TDSSelectCombo::SelectionChanged();
  UpdateAction();
}

void TSelectDSCombo::UpdateAction() {
  const bool chosen = GetSelectedDS() != nullptr;
  // Both members start as nil, so a call before the constructor has made them is harmless.
  if (FPropsAction) FPropsAction->SetEnabled(chosen);
  if (FPropsButton) FPropsButton->SetEnabled(chosen);
}

void TSelectDSCombo::ShowProperties() {
  TCustomDataSource* source = GetSelectedDS();
  if (!source) return;
  const std::vector<TScenarioEntity*> entities = SelectedEntities();
  ShowEntityDSProps(source, entities.empty() ? nullptr : entities.front(), DesignerMainParent(),
                    FPropsButton);
}

// --- Editors -------------------------------------------------------------------------------------

TDSSelectListEditor::TDSSelectListEditor(plat::TComponent* owner)
    : TListPropEditor(owner), FCombo(new TSelectDSCombo(this)) {
  FCombo->SetBounds(0, 0, FCombo->Width(), 21);
  // Connected for the editor's whole life, unlike in the tool-bar editor, where UpdateState
  // connects and disconnects it.
  FCombo->OnDSChange = [this](TDSSelectCombo*, TCustomDataSource*) { Chosen(); };
}

// The combo is owned by the editor and outlives this destructor's body, so its handler, which
// captures the editor, is removed first.
TDSSelectListEditor::~TDSSelectListEditor() { FCombo->OnDSChange = nullptr; }

void TDSSelectListEditor::ShowValue() {
  auto* prop = dynamic_cast<TCPropDSSelect*>(Prop());
  // Filling the combo can raise its change event. The flag makes Chosen ignore it, or showing a
  // value would be taken for a user's choice and written back.
  FShowing = true;
  try {
    FCombo->ShowDataSource(prop ? prop->DataSource() : nullptr);
  } catch (...) {
    // If the flag stayed set after an exception, later choices of the user would be ignored.
    FShowing = false;
    throw;
  }
  FShowing = false;
}

plat::TControl* TDSSelectListEditor::GetControl() { return FCombo; }

void TDSSelectListEditor::Chosen() {
  if (FShowing) return;
  ApplyChoice(*this, *FCombo, [this] { ShowValue(); });
}

TDSSelectTBEditor::TDSSelectTBEditor(plat::TComponent* owner)
    : TTBPropEditor(owner), FCombo(new TSelectDSCombo(this)) {
  // A combo 150 wide becomes 200, one 260 wide stays 260.
  FCombo->SetBounds(0, 0, std::max<std::int32_t>(FCombo->Width(), 200), FCombo->Height());
  FCombo->SetHint(kDSSelectCaption);
  FCombo->SetShowHint(true);
}

TDSSelectTBEditor::~TDSSelectTBEditor() { FCombo->OnDSChange = nullptr; }

void TDSSelectTBEditor::ShowValue() {
  auto* prop = dynamic_cast<TCPropDSSelect*>(Prop());
  FShowing = true;
  try {
    FCombo->ShowDataSource(prop ? prop->DataSource() : nullptr);
  } catch (...) {
    FShowing = false;
    throw;
  }
  FShowing = false;
}

// Enabling only reconnects the handler; the source is displayed by ShowValue.
void TDSSelectTBEditor::UpdateState() {
  const bool enabled = IsPropEnabled();
  FCombo->SetEnabled(enabled);
  if (enabled) {
    FCombo->OnDSChange = [this](TDSSelectCombo*, TCustomDataSource*) { Chosen(); };
  } else {
    // Disconnected before the combo is emptied. In the other order the emptying could reach
    // ApplyChoice and store nil as the property's source.
    FCombo->OnDSChange = nullptr;
    FCombo->SetSelected(nullptr);
  }
}

plat::TControl* TDSSelectTBEditor::GetControl() { return FCombo; }

void TDSSelectTBEditor::Chosen() {
  if (FShowing) return;
  ApplyChoice(*this, *FCombo, [this] { ShowValue(); });
}

}  // namespace kr
