#include "designer/designer_module.h"

#include "components/base/com_props.h"
#include "components/base/components_services.h"
#include "components/components_module.h"
#include "designer/datasources/ds_dialogs.h"
#include "designer/formdesign/decor_entities.h"
#include "designer/formdesign/decor_plugin.h"
#include "designer/formdesign/form_undo_plugin.h"
#include "designer/formdesign/selectors.h"
#include "designer/formdesign/std_actions.h"
#include "designer/formdesign/visual_editor.h"
#include "designer/properties/dp_adapters.h"
#include "designer/properties/prop_editor_plugin.h"
#include "designer/properties/prop_templates.h"
#include "designer/properties/typed_props.h"
#include "designer/properties/visual_adapters.h"
#include "designer/script/krl_highlighter.h"
#include "designer/tools/app_options.h"
#include "designer/tools/calculator.h"
#include "designer/tools/design_menu_page.h"
#include "designer/tools/user_help.h"
#include "designer_om/designer_om_module.h"
#include "platform/engine_services.h"

namespace kr {

namespace {

void RegisterDesignerClasses() {
  RegisterDecorEntityClasses();
  RegisterDecorPluginClasses();
  RegisterStandardSelectors();
  RegisterStdActionClasses();
  RegisterFormUndoClasses();
  RegisterKRLHighlighter();
  RegisterPropEditorPluginClasses();
  RegisterTemplatePluginClasses();
  RegisterAppOptionsClasses();
  RegisterDesignMenuPage();
  RegisterCalculatorClasses();
  RegisterUserHelpClasses();
}

void AddDesignerServices(plat::TEngineServices& services) {
  TComponentsServices part = services.Get<TComponentsServices>();
  // Caption labels of fields: a decoration label beside the field, its default text kept in
  // step with the field's caption.
  part.PlaceLabel = [](TScenarioEntity* field, int side,
                       const std::string& text) -> TScenarioEntity* {
    return PlaceLabelNear(field, text, side);
  };
  part.SetLabelText = [](TCustomScenarioEntity* label, const std::string& text) {
    if (auto* decor = dynamic_cast<TDecorEntity*>(label)) decor->SetDefaultText(text);
  };
  // The text-look selectors of the property dialogs of text fields, tree columns, sub-cells and
  // grid text panels.
  part.MakeTextLookSelectors = [](plat::TComponent* owner, TKRTextContainer& text,
                                  bool withText) { MakeTextLookSelectors(owner, text, withText); };
  // The properties of field tables: the standard typed properties by the field's form.
  part.MakeTypedProp = &MakeTypedPropOfForm;
  // "Предоставляемые источники данных": the list of the data sources of the entity's form.
  part.ShowDataSourceList = &ShowDSListDialog;
  services.Set(part);
}

// The designer's property adapters in the program's property manager, in the order of their
// topics; a class registered already stays (the start may run again).
void StartDesigner() {
  comprops::TPropMan* manager = comprops::GlobalPropMan();
  if (!manager) return;
  RegisterVisualPropAdapters(*manager);
  RegisterTemplatePropAdapter(*manager);
  RegisterDPPropAdapters(*manager);
}

}  // namespace

const plat::TEngineModule& DesignerModule() {
  static const plat::TEngineModule module{.Name = "designer",
                                          .Needs = {&ComponentsModule(), &DesignerOMModule()},
                                          .Register = &RegisterDesignerClasses,
                                          .AddServices = &AddDesignerServices,
                                          .Start = &StartDesigner};
  return module;
}

}  // namespace kr
