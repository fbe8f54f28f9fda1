#include "components/fields/edit_field.h"

#include "foundation/containers/class_list.h"
#include "runtime/scenario/scenario_entity.h"
#include "ui/dialogs/template_field.h"
#include "ui/extctrls/ext_ctrls.h"

namespace kr {

TDEditField::TDEditField(plat::TComponent* owner) : TEditableDataFieldCustom(owner) {}
TDEditField::~TDEditField() = default;

void TDEditField::SetTemplate(const std::string& value) { FTemplate = value; }
void TDEditField::SetHideZeroValue(bool value) { FHideZeroValue = value; }
void TDEditField::SetDenyAutoSelect(bool value) { FDenyAutoSelect = value; }
void TDEditField::SetShowPopupMenu(bool value) { FShowPopupMenu = value; }
std::string TDEditField::EffectiveTemplate() { return FTemplate; }
void TDEditField::PopupActionMenu() {}

void TDEditField::StartEdit() {}
void TDEditField::BindDataPart() { TEditableDataFieldCustom::BindDataPart(); }
void TDEditField::ShowValue() {}
void TDEditField::UpdateLabel() { TEditableDataFieldCustom::UpdateLabel(); }
bool TDEditField::AcceptsValueType(const TDPValueType&) const { return false; }
bool TDEditField::CanPlaceIn(TCustomScenarioEntity*) const { return false; }
std::string TDEditField::ClassCaption() const { return "Текстовое поле"; }
std::string TDEditField::ClassImageName() const { return "attribute"; }
void TDEditField::GetPropPanelClasses(std::vector<TClass>& classes) {
  TEditableDataFieldCustom::GetPropPanelClasses(classes);
}
std::string TDEditField::GetKindCaption() { return "Текстовое поле"; }
void TDEditField::CreateView() { TEditableDataFieldCustom::CreateView(); }
void TDEditField::ResolveLinks() { TEditableDataFieldCustom::ResolveLinks(); }
void TDEditField::RefreshView() { TEditableDataFieldCustom::RefreshView(); }
void TDEditField::DataChanged() { TEditableDataFieldCustom::DataChanged(); }
void TDEditField::PropChanged(TDPProp* prop) { TEditableDataFieldCustom::PropChanged(prop); }
void TDEditField::UserHintChanged() {}
void TDEditField::SaveToMaker(TObjMaker& maker) { TEditableDataFieldCustom::SaveToMaker(maker); }

TDEditPropPanel::TDEditPropPanel(plat::TComponent* owner) : TDataFieldPropPanel(owner) {}
TDEditField* TDEditPropPanel::EditField() const { return dynamic_cast<TDEditField*>(Entity()); }
void TDEditPropPanel::LoadValues() { TDataFieldPropPanel::LoadValues(); }
void TDEditPropPanel::ApplyValues() { TDataFieldPropPanel::ApplyValues(); }

namespace {

bool EditFieldListHolds(const TClassList& list, TClass item) {
  for (int i = 0; i < list.Count(); ++i) {
    if (list.ClassAt(i) == item) return true;
  }
  return false;
}

}  // namespace

void RegisterEditFieldClasses() {
  // Runs again harmlessly: a class already listed stays as it is.
  if (!EditFieldListHolds(ScenarioEntityClassList(), &TDEditField::ClassInfo())) {
    RegisterScenarioEntityClasses({&TDEditField::ClassInfo()});
  }
  RegisterDataFieldClasses({&TDEditField::ClassInfo()});
  TClassList& panels = StoredClassList();
  if (!EditFieldListHolds(panels, &TDEditPropPanel::ClassInfo())) {
    panels.RegisterClass(&TDEditPropPanel::ClassInfo());
  }
}

}  // namespace kr
