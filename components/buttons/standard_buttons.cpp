#include "components/buttons/standard_buttons.h"

#include <memory>
#include <utility>

#include "components/grid/grid.h"
#include "data/facade/om_global.h"
#include "data/values/value_tree.h"
#include "datasources/base/ds_selection.h"
#include "datasources/client/cl_data_source.h"
#include "foundation/text/string_tools.h"
#include "metadata/addr/om_addr.h"
#include "metadata/model/decl_type.h"
#include "ui/actions/kr_action.h"
#include "ui/controls/button.h"
#include "ui/controls/containers.h"

namespace kr {

namespace {

// The look a standard button gets after the base made its control.
void SetLooks(TDActionButton& button, const char* image, const char* text) {
  TKRButton* control = button.Button();
  if (!control) return;
  control->Image().SetImageAddr(image);
  control->Text().SetText(text);
}

// The button hears of every change of its data source from now on.
void FollowDataSource(TDActionButton& button) {
  button.SetOptions(button.Options() | kEntityFollowDataSource);
}

// What every data-following button asks first in run mode: its source when the base lets the
// button be enabled, else nil (disabled).
TClDataSource* RunSource(TDActionButton& button, bool baseEnabled) {
  return baseEnabled ? button.ClientDataSource() : nullptr;
}

bool Permits(TClDataSource* source, std::uint8_t permission) {
  return source && (source->Selection().Permissions & permission) != 0;
}

// The class the current object of the source is asked for by form options: the source's class,
// unless that class has descendants (then the object's own, as the server tells it).
std::unique_ptr<TOMTypeAddr> CurrentObjectClass(TClDataSource& source) {
  TOMType* type = source.GetOMClass();
  if (type && type->HasChildTypes()) {
    if (TOMType* own = source.QueryObjectClass(nullptr, source.GetCurrentObjAddr())) {
      return own->TypeAddr();
    }
  }
  if (TOMAddr::IsValid(source.GetClassAddr())) return CloneOMAddr(source.GetClassAddr());
  return nullptr;
}

// Depth first through the children of the entity: the first grid over the source; the children
// of a grid are its columns, never searched.
TDGrid* FindGridUnder(TCustomScenarioEntity* entity, TScenarioDataSource* source) {
  for (int i = 0; i < entity->GetChildCount(); ++i) {
    TCustomScenarioEntity* child = entity->GetChild(i);
    if (auto* grid = dynamic_cast<TDGrid*>(child)) {
      if (grid->DataSource() == source) return grid;
      continue;
    }
    if (TDGrid* found = FindGridUnder(child, source)) return found;
  }
  return nullptr;
}

}  // namespace

TSNMessage DefaultDeleteQuestion() {
  return TSNMessage{snkYesNo, kDeleteQuestionCaption, kDeleteQuestionText};
}

TSNMessage SwitchedOffDeleteQuestion() {
  return TSNMessage{snkNone, kDeleteQuestionCaption, kDeleteQuestionText};
}

std::string ObjectCaption(TClDataSource* source) {
  if (!source || !source->GetCurrentObjAddr()) return std::string();
  TOMType* type = source->GetOMClass();
  TAttr* nameAttr = type && type->Type ? type->Type->NameAttribute() : nullptr;
  if (!nameAttr) return std::string();
  const TOMAttrAddr address(type->ID, nameAttr->IDA, 0);
  std::unique_ptr<TCustomVal> value = source->GetAttrValue(address, 0, nullptr);
  return ShortenText(TCustomVal::GetText(value.get()), kObjectCaptionMax, 1);
}

// --- TDCreateButton ------------------------------------------------------------------------------

TDCreateButton::TDCreateButton(plat::TComponent* owner) : TDModalFormButton(owner) {
  Caller().SetMode(kCallerCreate);
}

bool TDCreateButton::IsButtonEnabled() {
  if (!IsRunMode()) return true;
  return Permits(RunSource(*this, TDModalFormButton::IsButtonEnabled()), kDSCanCreate);
}

void TDCreateButton::CreateView() {
  TDModalFormButton::CreateView();
  SetLooks(*this, "new", "Создать");
  FollowDataSource(*this);
}

void TDCreateButton::DoClick() {
  if (!ClientDataSource()) return;
  Caller().SetMode(kCallerCreate);
  TDModalFormButton::DoClick();
}

// --- TDModifyButton ------------------------------------------------------------------------------

TDModifyButton::TDModifyButton(plat::TComponent* owner) : TDModalFormButton(owner) {
  Caller().SetMode(kCallerModify);
}

bool TDModifyButton::IsButtonEnabled() {
  if (!IsRunMode()) return true;
  TClDataSource* source = RunSource(*this, TDModalFormButton::IsButtonEnabled());
  if (!source || !source->HasCurrentObject()) return false;
  TFormLoadOptions* options = FormOptions();
  if (!options) return true;
  const std::unique_ptr<TOMTypeAddr> classAddr = CurrentObjectClass(*source);
  return classAddr && options->FormEnabled(classAddr.get(), fpModify);
}

void TDModifyButton::PrepareNotifier() {
  TDModalFormButton::PrepareNotifier();
  Notifier().ContextText = ObjectCaption(ClientDataSource());
}

void TDModifyButton::CreateView() {
  TDModalFormButton::CreateView();
  SetLooks(*this, "view", "Изменить");
  FollowDataSource(*this);
}

void TDModifyButton::DoClick() {
  if (!ClientDataSource()) return;
  Caller().SetMode(kCallerModify);
  TDModalFormButton::DoClick();
}

// --- TDDeleteButton ------------------------------------------------------------------------------

TDDeleteButton::TDDeleteButton(plat::TComponent* owner) : TDActionButton(owner) {
  Notifier().BeforeMessage = DefaultDeleteQuestion();
}

bool TDDeleteButton::IsButtonEnabled() {
  if (!IsRunMode()) return true;
  return Permits(RunSource(*this, TDActionButton::IsButtonEnabled()), kDSCanDelete);
}

void TDDeleteButton::PrepareNotifier() {
  TDActionButton::PrepareNotifier();
  Notifier().ContextText = ObjectCaption(ClientDataSource());
}

void TDDeleteButton::CreateView() {
  TDActionButton::CreateView();
  SetLooks(*this, "cancel", "Удалить");
  FollowDataSource(*this);
}

void TDDeleteButton::DoClick() {
  TDActionButton::DoClick();
  TClDataSource* source = ClientDataSource();
  if (!source || !IsRunMode()) return;
  if (source->IsModifying()) source->EndModify(true, false);
  source->DeleteCurrent();
  // A single-object form has nothing left to show: it is finished as with OK (and closes).
  if (!source->GetIsList()) source->FinishEdit(kFinishOk);
}

void TDDeleteButton::SaveToMaker(TObjMaker& maker) {
  TScenarioNotifier& notifier = Notifier();
  const TSNMessage before = notifier.BeforeMessage;
  if (before == DefaultDeleteQuestion()) {
    // The default question is what a loaded button starts with: it is left out.
    notifier.BeforeMessage = TSNMessage{};
  } else if (before.IsEmpty()) {
    // A question switched off must not read as the left-out default: it keeps the default's
    // words under the kind that shows nothing.
    notifier.BeforeMessage = SwitchedOffDeleteQuestion();
  }
  // The notifier keeps what it had, whatever the save does.
  try {
    TDActionButton::SaveToMaker(maker);
  } catch (...) {
    notifier.BeforeMessage = before;
    throw;
  }
  notifier.BeforeMessage = before;
}

void TDDeleteButton::LoadFromMaker(TObjMaker& maker) {
  TDActionButton::LoadFromMaker(maker);
  // An empty question in the record is the default that was left out.
  if (Notifier().BeforeMessage.IsEmpty()) Notifier().BeforeMessage = DefaultDeleteQuestion();
}

// --- TGridCreateButton ---------------------------------------------------------------------------

bool TGridCreateButton::IsButtonEnabled() {
  if (!IsRunMode()) return true;
  return Permits(RunSource(*this, TDActionButton::IsButtonEnabled()), kDSCanCreate);
}

void TGridCreateButton::CreateView() {
  TDActionButton::CreateView();
  SetLooks(*this, "new", "Создать в сетке");
  FollowDataSource(*this);
}

TDGrid* TGridCreateButton::FindGrid() {
  TScenarioDataSource* source = DataSource();
  TCustomScenarioEntity* parent = ParentEntity();
  TCustomScenarioEntity* form = parent ? parent->FindDirectoryOwner() : nullptr;
  if (!source || !form) return nullptr;
  return FindGridUnder(form, source);
}

void TGridCreateButton::DoClick() {
  TDActionButton::DoClick();
  TDGrid* grid = FindGrid();
  if (!grid) return;
  if (auto* control = dynamic_cast<plat::TWinControl*>(grid->GetControl());
      control && control->CanFocus()) {
    control->SetFocus();
  }
  if (TKRAction* create = grid->CreateAction()) create->Execute();
}

// --- OK, Apply, Cancel ---------------------------------------------------------------------------

void TDOkButton::CreateView() {
  TDActionButton::CreateView();
  SetLooks(*this, "ok", "Ок");
}

void TDOkButton::DoClick() {
  TDActionButton::DoClick();
  if (TClDataSource* source = ClientDataSource()) source->FinishEdit(kFinishOk);
}

bool TDApplyButton::IsButtonEnabled() {
  if (!IsRunMode()) return true;
  TClDataSource* source = RunSource(*this, TDActionButton::IsButtonEnabled());
  return source && source->IsModifying();
}

void TDApplyButton::CreateView() {
  TDActionButton::CreateView();
  SetLooks(*this, "apply", "Применить");
  FollowDataSource(*this);
}

void TDApplyButton::DoClick() {
  TDActionButton::DoClick();
  if (TClDataSource* source = ClientDataSource()) source->FinishEdit(kFinishApply);
}

void TDCancelButton::CreateView() {
  TDActionButton::CreateView();
  SetLooks(*this, "cancel", "Отмена");
}

void TDCancelButton::DoClick() {
  TDActionButton::DoClick();
  if (TClDataSource* source = ClientDataSource()) source->FinishEdit(kFinishCancel);
}

// --- Registration --------------------------------------------------------------------------------

void RegisterStandardButtonClasses() {
  // Runs again harmlessly: a class already listed stays as it is.
  for (TClass entity :
       {&TDCreateButton::ClassInfo(), &TDModifyButton::ClassInfo(), &TDDeleteButton::ClassInfo(),
        &TGridCreateButton::ClassInfo(), &TDOkButton::ClassInfo(), &TDApplyButton::ClassInfo(),
        &TDCancelButton::ClassInfo()}) {
    if (!ScenarioEntityClassList().Contains(entity)) RegisterScenarioEntityClasses({entity});
  }
}

}  // namespace kr
