#include "designer/designer_module.h"

#include "components/base/com_props.h"
#include "components/base/components_services.h"
#include "components/components_module.h"
#include "designer/configurations/res_conf.h"
#include "designer/datasources/ds_dialogs.h"
#include "designer/datasources/ds_select_prop.h"
#include "designer/datasources/se_dialogs.h"
#include "designer/formdesign/construct_forms.h"
#include "designer/formdesign/constructor_plugin.h"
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
#include "designer/script/script_action.h"
#include "designer/script/script_editor_hook.h"
#include "designer/tools/app_options.h"
#include "designer/tools/calculator.h"
#include "designer/tools/design_menu_page.h"
#include "designer/tools/desktop_opts.h"
#include "designer/tools/toolbars_page.h"
#include "designer/tools/user_help.h"
#include "designer/tools/window_list.h"
#include "designer_om/designer_om_module.h"
#include "designer_om/designer_om_services.h"
#include "platform/engine_services.h"

namespace kr {

namespace {

void RegisterDesignerClasses() {
  RegisterDecorEntityClasses();
  RegisterConstructEntityClasses();
  RegisterConstructorPluginClasses();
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
  RegisterWindowListClasses();
  RegisterActionScriptClasses();
  RegisterSEPanelClasses();
  RegisterToolbarsPage();
  RegisterDesktopOptsClasses();
  RegisterResConfClasses();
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
  // The script editor of the script button's panel and of its design-mode click.
  part.MakeScriptEditor = &MakeScriptTextEditor;
  // "Свойства сущности": the properties dialog of the selected entity.
  part.ShowEntityProps = &ShowSEPropDialog;
  services.Set(part);
  // The entity dialog's user actions are script actions edited in their own panel.
  TSEScriptActionServices scripts = services.Get<TSEScriptActionServices>();
  scripts.NewScriptAction = [](TScenarioDataSource* source) -> std::unique_ptr<TKRCustomAction> {
    auto action = std::make_unique<TKRActionScript>();
    action->SetDataSource(source);
    return action;
  };
  scripts.MakeScriptActionPanel = [](plat::TComponent* owner,
                                     TKRCustomAction* action) -> TKRPropPanelCustom* {
    auto* script = dynamic_cast<TKRActionScript*>(action);
    if (!script) return nullptr;
    auto* panel = new TKRActionScriptPropPanel(owner);
    panel->SetAction(script);
    return panel;
  };
  services.Set(std::move(scripts));
  // The script editor of the constant-source dialog.
  TDesignerOMServices omPart = services.Get<TDesignerOMServices>();
  omPart.MakeScriptEditor = &MakeScriptTextEditor;
  services.Set(omPart);
}

// The designer's property adapters in the program's property manager, in the order of their
// topics; a class registered already stays (the start may run again).
void StartDesigner() {
  comprops::TPropMan* manager = comprops::GlobalPropMan();
  if (!manager) return;
  RegisterVisualPropAdapters(*manager);
  RegisterTemplatePropAdapter(*manager);
  RegisterDPPropAdapters(*manager);
  RegisterDSSelectPropAdapter(*manager);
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
