// The designer's entries to the standard fields: the plug-in's design actions "ShowFormsAction"
// (the forms of a reference button's class) and "AttrPropsAction" (the properties of a field's
// attribute), each offered only while the object-model designer has filled its hook, and the
// action mapper that offers them and the standard designer's text and label actions.
#pragma once

#include "runtime/base/common_types.h"
#include "runtime/session/client_plugins.h"

namespace kr {

class TEditableDataFieldCustom;
class TDCustomRefButton;
class TKRPropHostDialog;
class TOMAttrAddr;
class TScenarioEntity;

inline constexpr const char* kShowFormsAction = "ShowFormsAction";
inline constexpr const char* kAttrPropsAction = "AttrPropsAction";
// The standard designer's actions the mapper offers.
inline constexpr const char* kEditTextAction = "EditTextAction";
inline constexpr const char* kCreateLabelAction = "CreateLabelAction";
// The name of the form-list dialog.
inline constexpr const char* kClassFormListDialog = "ClassFormListDialog";

class TDataFieldsPlugin : public TCoreClientPlugin {
 public:
  KR_CLASS(TDataFieldsPlugin, TCoreClientPlugin)
  explicit TDataFieldsPlugin(plat::TComponent* owner = nullptr);
  ~TDataFieldsPlugin() override;

  // Makes the design actions (client applications only).
  void AfterConstruction() override;
  // Registers each action whose hook is filled with the session.
  void SessionOpened() override;

  // Nil outside a client application.
  TDesignAction* ShowFormsAction() const { return FShowForms; }
  TDesignAction* AttrPropsAction() const { return FAttrProps; }

  // The form list of the selected reference button's target class in a non-modal dialog at the
  // button; the dialog, nil when the selection is no reference button or has no class.
  TKRPropHostDialog* ShowClassForms();
  // The attribute dialog for the selected field's attribute, placed at the field.
  void ShowAttrProps();
  // The form-list dialog last shown; nil when none is open.
  TKRPropHostDialog* FormsDialog() const { return FFormsDialog; }

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  TDesignAction* FShowForms = nullptr;  // owned by the plug-in as components
  TDesignAction* FAttrProps = nullptr;
  TKRPropHostDialog* FFormsDialog = nullptr;  // owned by the plug-in; replaced on each showing
};

// The reference button or icon selected in the designer; nil when the selection is none.
TDCustomRefButton* SelectedRefButton(TScenarioEntity* selected);
// The attribute address of the field's part when it is an attribute part with a valid address;
// nil otherwise.
const TOMAttrAddr* FieldAttrAddr(TScenarioEntity* entity);

class TDataFieldsActionMapper : public TCustomActionMapper {
 public:
  KR_CLASS(TDataFieldsActionMapper, TCustomActionMapper)
  using TCustomActionMapper::TCustomActionMapper;

  void MapActions() override;
};

// The five standard field classes in the entity and data-field class lists, their panels, the
// plug-in and the mapper (the module's start; repeatable).
void RegisterDataFieldsClasses();

}  // namespace kr
