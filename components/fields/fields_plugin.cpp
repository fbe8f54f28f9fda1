/*
 * Connects the designer's current selection to the forms list and the attribute dialog, which
 * other modules supply through hooks in TComponentsServices. The plug-in makes two actions after
 * construction and, once a session opens, registers those whose hooks are filled. The mapper then
 * looks actions up by name in the session's list and offers the ones that suit the selected field.
 * When an action runs, it reads the selection and the hook again, so a selection that no longer
 * fits ends the call quietly.
 */
#include "components/fields/fields_plugin.h"

#include <mutex>

#include "components/attr/dp_attr.h"
#include "components/base/components_services.h"
#include "components/data/data_field.h"
#include "components/fields/data_fields.h"
#include "components/fields/ref_button.h"
#include "data/facade/om_global.h"
#include "platform/engine_services.h"
#include "platform/gui/application.h"
#include "platform/gui/input.h"
#include "runtime/client/client_application.h"
#include "runtime/omui/entity_display.h"
#include "runtime/scenario/scenario_entity.h"
#include "runtime/session/client_session.h"
#include "ui/controls/captioned_form.h"
#include "ui/controls/panel.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

namespace {

// The design-menu kind set of designer forms.
constexpr std::uint8_t kFieldActionKinds = 4;

TScenarioEntity* DesignerSelection(TClientSession* session) {
  return session ? session->Selection()->Selected() : nullptr;
}

// The entity's control on the screen; the cursor's point when it has none.
plat::TRect EntityScreenRect(TScenarioEntity* entity) {
  // A null entity and a control that is not a TKRCustomPanel both end in the cursor branch. With
  // the cursor at (300, 200) the result is the empty rectangle 300, 200, 300, 200, so its Bottom
  // still serves as a place for a dialog.
  auto* panel = dynamic_cast<TKRCustomPanel*>(entity ? entity->GetControl() : nullptr);
  if (panel) return panel->GetScreenRect();
  const plat::TPoint cursor = plat::GetCursorPos();
  return {cursor.X, cursor.Y, cursor.X, cursor.Y};
}

const TComponentsServices& FieldServices() { return plat::ServicePart<TComponentsServices>(); }

}  // namespace

TDCustomRefButton* SelectedRefButton(TScenarioEntity* selected) {
  return dynamic_cast<TDCustomRefButton*>(selected);
}

const TOMAttrAddr* FieldAttrAddr(TScenarioEntity* entity) {
  auto* field = dynamic_cast<TEditableDataFieldCustom*>(entity);
  // Each cast passes null on, so no entity, another kind of entity or a part that is no attribute
  // all give a null address. The pointer returned is the part's own answer, not a copy made here.
  auto* part = field ? dynamic_cast<TDPAttr*>(field->DataPart()) : nullptr;
  const TOMAttrAddr* address = part ? part->GetAttrAddr() : nullptr;
  return TOMAddr::IsValid(address) ? address : nullptr;
}

// --- TDataFieldsPlugin ---------------------------------------------------------------------------

TDataFieldsPlugin::TDataFieldsPlugin(plat::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = "Стандартные поля ввода вывода";
  Category = "Дизайн";
}

TDataFieldsPlugin::~TDataFieldsPlugin() = default;

// Clears the kept pointer when its component is removed. Without this, a dialog destroyed by other
// means would leave FFormsDialog dangling, and the next ShowClassForms would delete it again.
void TDataFieldsPlugin::Notification(plat::TComponent* component, plat::TOperation operation) {
  TCoreClientPlugin::Notification(component, operation);
  if (operation != plat::TOperation::opRemove) return;
  if (component == FFormsDialog) FFormsDialog = nullptr;
  if (component == FShowForms) FShowForms = nullptr;
  if (component == FAttrProps) FAttrProps = nullptr;
}

void TDataFieldsPlugin::AfterConstruction() {
  TCoreClientPlugin::AfterConstruction();
  // Without a client application both actions stay null, which SessionOpened tests for.
  if (!GetClientApplication()) return;
  FShowForms = new TDesignAction(this, 0, [this](TObject*) { ShowClassForms(); }, "forms", "",
                                 "Показать формы класса", kShowFormsAction, kFieldActionKinds);
  FAttrProps = new TDesignAction(this, 0, [this](TObject*) { ShowAttrProps(); }, "attribute", "",
                                 "Свойства атрибута", kAttrPropsAction, kFieldActionKinds);
}

// The hooks are tested at this moment: one filled later does not add its action to a session
// already open.
void TDataFieldsPlugin::SessionOpened() {
  TCoreClientPlugin::SessionOpened();
  TClientSession* session = PluginClientSession(*this);
  if (!session) return;
  // Each action only while the object-model designer gives what it shows.
  if (FShowForms && FieldServices().MakeFormListPanel) session->RegisterAction(FShowForms);
  if (FAttrProps && FieldServices().ShowAttrProps) session->RegisterAction(FAttrProps);
}

TKRPropHostDialog* TDataFieldsPlugin::ShowClassForms() {
  const auto& make = FieldServices().MakeFormListPanel;
  TDCustomRefButton* button = SelectedRefButton(DesignerSelection(PluginClientSession(*this)));
  if (!make || !button) return nullptr;
  std::unique_ptr<TOMTypeAddr> classAddr;
  // The button's own type address takes precedence; the value type of its attribute is used only
  // when that address is not valid.
  if (TOMAddr::IsValid(button->SuccTypeAddr())) {
    classAddr = CloneOMAddr(button->SuccTypeAddr());
  } else if (TOMAttr* attr = button->RefAttr(); attr && attr->ValueType) {
    classAddr = attr->ValueType->TypeAddr();
  }
  TOMType* type = classAddr ? OMGlobal().TypeByAddr(*classAddr) : nullptr;
  // Leaving here keeps a list that is already open, since the old dialog is deleted only after the
  // class is known.
  if (!type) return nullptr;
  // One list at a time: the one shown before goes.
  delete FFormsDialog;
  FFormsDialog = nullptr;
  auto dialog = std::make_unique<TKRPropHostDialog>(this);
  dialog->SetName(kClassFormListDialog);
  if (plat::TWinControl* main = plat::Application().MainForm) dialog->SetParent(main);
  TKRPropPanelCustom* panel = make(dialog.get(), *classAddr);
  // The new dialog is freed by its unique_ptr on this exit, and the earlier list is already gone,
  // so no list stays open.
  if (!panel) return nullptr;
  dialog->SetPanel(panel);
  dialog->GetCaption()->SetText(
      plat::Format("Список форм класса \"%s\"", {EntityCaption(type)}));
  const plat::TRect near = EntityScreenRect(button);
  // The dialog's top left corner goes to the button's bottom left: a button at 100, 50, 180, 70
  // puts it at (100, 70).
  dialog->SetBounds(near.Left, near.Bottom, dialog->Width(), dialog->Height());
  // From here the plug-in, passed as owner to the constructor, is what frees the dialog.
  FFormsDialog = dialog.release();
  FFormsDialog->Show();
  return FFormsDialog;
}

void TDataFieldsPlugin::ShowAttrProps() {
  const auto& show = FieldServices().ShowAttrProps;
  TScenarioEntity* entity = DesignerSelection(PluginClientSession(*this));
  const TOMAttrAddr* address = FieldAttrAddr(entity);
  if (!show || !address) return;
  show(*address, EntityScreenRect(entity));
}

// --- TDataFieldsActionMapper ---------------------------------------------------------------------

void TDataFieldsActionMapper::MapActions() {
  auto* session = dynamic_cast<TClientSession*>(Session());
  TScenarioEntity* entity = DesignerSelection(session);
  auto* field = dynamic_cast<TEditableDataFieldCustom*>(entity);
  // This also covers a missing session: DesignerSelection then gives null, so session is not
  // dereferenced below.
  if (!field) return;
  TKRActionList* actions = session->SessionActions();
  const auto offer = [this, actions](const char* name) {
    // A name absent from the session's list is skipped, as happens to an action left unregistered
    // for want of its hook.
    if (TKRCustomAction* action = actions ? actions->FindByName(name) : nullptr) {
      AddContextAction(action);
    }
  };
  const bool refButton = dynamic_cast<TDCustomRefButton*>(field) != nullptr;
  if (refButton || dynamic_cast<TDCheckField*>(field)) offer(kEditTextAction);
  if (DesignContainerItemKind(field) == 2) offer(kCreateLabelAction);
  if (refButton) offer(kShowFormsAction);
  // Uses the same test as ShowAttrProps, so the action is offered just where an address can be
  // found.
  if (FieldAttrAddr(field)) offer(kAttrPropsAction);
}

// --- Registration --------------------------------------------------------------------------------

void RegisterDataFieldsClasses() {
  static std::once_flag once;
  // Later calls do nothing; if the registration throws, the flag stays unset and the next call
  // tries again.
  std::call_once(once, [] {
    const std::initializer_list<TClass> fields = {
        &TDComboField::ClassInfo(), &TDCheckField::ClassInfo(), &TDRefButton::ClassInfo(),
        &TDRefIcon::ClassInfo(), &TFieldActionButton::ClassInfo()};
    RegisterScenarioEntityClasses(fields);
    RegisterDataFieldClasses(fields);
    StoredClassList().RegisterClass(&TRefFormPanel::ClassInfo());
    RegisterPluginClasses({&TDataFieldsPlugin::ClassInfo()});
    RegisterActionMapperClasses({&TDataFieldsActionMapper::ClassInfo()});
  });
}

}  // namespace kr
