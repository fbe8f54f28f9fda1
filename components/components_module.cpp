/*
 * Describes the components folder to the engine as one module: what it needs, which classes it
 * registers, which services it offers and what it sets up and tears down. The services are
 * function pointers or callables placed in a shared record, through which code that does not know
 * the design forms or dialogs of this folder can still reach them. Start creates the global
 * property manager and fills it with adapters, and Stop frees it, so the manager is there to use
 * only between the two.
 */
#include "components/components_module.h"

#include "components/attr/dp_attr.h"
#include "components/attr/dp_attr_panel.h"
#include "components/attr/dp_attr_plugin.h"
#include "components/base/com_props.h"
#include "components/base/components_services.h"
#include "components/base/form_entity.h"
#include "components/buttons/action_buttons.h"
#include "components/buttons/buttons_plugin.h"
#include "components/buttons/recalc_button.h"
#include "components/buttons/script_button.h"
#include "components/buttons/standard_buttons.h"
#include "components/data/data_field.h"
#include "components/data/data_part.h"
#include "components/data/dp_prop.h"
#include "components/design/design_form_plugin.h"
#include "components/design/design_forms.h"
#include "components/design/entity_clipboard.h"
#include "components/design/place_entity.h"
#include "components/design/scenario_control.h"
#include "components/fields/edit_field.h"
#include "components/fields/fields_plugin.h"
#include "components/fields/image_capture.h"
#include "components/fields/image_field.h"
#include "components/grid/grid.h"
#include "components/grid/grid_columns.h"
#include "components/grid/grid_multi_field.h"
#include "components/grid/grid_plugin.h"
#include "components/grid/io_templ_prop.h"
#include "components/parts/print_attr_summ.h"
#include "components/parts/search_part.h"
#include "components/parts/vars_plugin.h"
#include "components/trees/data_tree.h"
#include "components/trees/tree_fields.h"
#include "components/trees/tree_item_panels.h"
#include "components/trees/tree_items.h"
#include "datasources/datasources_module.h"
#include "platform/engine_services.h"
#include "ui/extctrls/calendar.h"

namespace kr {

namespace {

// Works on a copy of the shared services record, so nothing changed here takes effect until the
// copy is set back at the end. The two design form entries are always overwritten, while the image
// view and date picker are filled only when still empty, which keeps a choice made earlier.
void AddComponentsServices(plat::TEngineServices& services) {
  // The part as the modules below left it: entries stay empty until an upper folder fills them.
  TComponentsServices part = services.Get<TComponentsServices>();
  // The designer forms of this folder's design sub-folder, for the modal caller below them.
  part.FormClosingSignal = [](TCustomFormEntity* form) -> TSignal* {
    // The cast decides per call whether the form is a design form. Any other form, or a null one,
    // gives nullptr, so the caller must check the result before connecting to it.
    auto* design = dynamic_cast<TDesignCustomForm*>(form);
    return design ? &design->ClosingSignal() : nullptr;
  };
  part.RefreshFormData = [](TCustomFormEntity* form, bool first) {
    auto* design = dynamic_cast<TDesignCustomForm*>(form);
    // Forms that are not design forms are passed over silently; the caller gets no sign that
    // nothing was refreshed.
    if (!design) return;
    // The flag picks between two separate refreshes of the design form: true runs RefreshFirst
    // alone, false runs RefreshData alone.
    if (first) {
      design->RefreshFirst();
    } else {
      design->RefreshData();
    }
  };
  // The picture view window of the image field, unless an upper folder gave its own.
  if (!part.ShowImageView) part.ShowImageView = &ShowImageViewForm;
  // A date field's "SelectDate": the month calendar of the control library.
  if (!part.PickDate) part.PickDate = &PickDateText;
  // Puts the edited copy back with every entry it was read with, so services filled in by other
  // modules survive. Leaving this out would drop all the assignments above.
  services.Set(std::move(part));
}

// The program's property manager with this folder's adapters; modules above register theirs
// from their own start.
void StartComponents() {
  // Must come first, since the next line dereferences the global manager and the adapters are
  // registered in it.
  comprops::MakeGlobalPropMan();
  comprops::TPropMan& manager = *comprops::GlobalPropMan();
  for (TClass adapter : {&comprops::TFieldTablePropAdapter::ClassInfo(),
                         &comprops::TIOTemplPropAdapter::ClassInfo()}) {
    // The check keeps an adapter from being registered twice when the manager already lists it, so
    // this loop can run again on the same manager.
    if (!manager.Classes().Contains(adapter)) manager.RegisterAdapter(adapter);
  }
  RegisterGridPropAdapters(manager);
}

// Undoes the start by freeing the global property manager, after the shared video capture.
// References to the manager taken while the module ran must not be used afterwards.
void StopComponents() {
  // The camera control that capture dialogs share.
  FreeSharedVideoCapture();
  comprops::FreeGlobalPropMan();
}

}  // namespace

const plat::TEngineModule& ComponentsModule() {
  // Built once, on the first call, and kept until the program ends, so every caller gets the same
  // object and may keep its address, as the Needs list here does with the data sources module. The
  // designated initializers have to stay in the order in which the fields are declared.
  static const plat::TEngineModule module{.Name = "components",
                                          .Needs = {&DataSourcesModule()},
                                          .Register =
                                              [] {
                                                // A new component class group needs its own call in
                                                // this list; including its header alone registers
                                                // nothing here.
                                                RegisterFormComponentClasses();
                                                RegisterDataPartBaseClasses();
                                                RegisterDPPropClasses();
                                                RegisterDataFieldBaseClasses();
                                                RegisterDesignFormClasses();
                                                RegisterScenarioControlClasses();
                                                RegisterDPAttrClasses();
                                                RegisterDPAttrPanelClasses();
                                                RegisterDPAttrPluginClasses();
                                                RegisterVarPartsClasses();
                                                RegisterEditFieldClasses();
                                                RegisterDataFieldsClasses();
                                                RegisterImageFieldClasses();
                                                RegisterSearchPartClasses();
                                                RegisterGridClasses();
                                                RegisterGridColumnClasses();
                                                RegisterGridMultiFieldClasses();
                                                RegisterGridPluginClasses();
                                                // Runs ahead of the standard buttons, whose classes
                                                // derive from the action and modal form buttons.
                                                RegisterActionButtonClasses();
                                                RegisterScriptButtonClasses();
                                                // Looks each of its seven classes up in the entity
                                                // class list first and adds just those not found, so
                                                // a repeated run adds no duplicates.
                                                RegisterStandardButtonClasses();
                                                RegisterButtonsPluginClasses();
                                                RegisterRecalcButtonClasses();
                                                RegisterDataTreeClasses();
                                                RegisterTreeFieldClasses();
                                                RegisterTreeItemClasses();
                                                RegisterTreeItemPanelClasses();
                                                RegisterPlaceEntityClasses();
                                                RegisterEntityClipboardClasses();
                                                RegisterPrintAttrSummClasses();
                                              },
                                          .AddServices = &AddComponentsServices,
                                          .Start = &StartComponents,
                                          .Stop = &StopComponents};
  return module;
}

}  // namespace kr
