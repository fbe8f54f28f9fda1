/*
 * Joins the object-model designer to the engine through one module record that names the
 * components module as its need and holds the functions to register classes, fill service entries,
 * and open and close the log channels.
 */
#include "designer_om/designer_om_module.h"

#include "components/base/components_services.h"
#include "components/components_module.h"
#include "designer_om/attributes/attr_dialogs.h"
#include "designer_om/attributes/attr_props_dialog.h"
#include "designer_om/classes/om_browser.h"
#include "designer_om/forms/form_services.h"
#include "designer_om/routes/value_sources.h"
#include "designer_om/variables/formula_panel.h"
#include "platform/engine_services.h"

namespace kr {

namespace {

void RegisterDesignerOMClasses() { RegisterClassBrowserClasses(); }

void AddDesignerOMServices(plat::TEngineServices& services) {
  // The services are changed in a local copy: entries already set are kept, and without the
  // closing Set the additions made here would be lost.
  TComponentsServices part = services.Get<TComponentsServices>();
  AddFormComponentsServices(part);
  // The calculated part's formula editor.
  part.MakeFormulaEditor = &MakeFormulaTextEditor;
  // "AttrPropsAction" of the data-field plug-in.
  part.ShowAttrProps = &ShowAttrPropDialog;
  services.Set(part);
}

void StartDesignerOM() {
  OpenSourceManagerLog();
  OpenAttrDialogsLog();
}

void StopDesignerOM() {
  // Closed in the reverse order of opening.
  CloseAttrDialogsLog();
  CloseSourceManagerLog();
}

}  // namespace

const plat::TEngineModule& DesignerOMModule() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const plat::TEngineModule module{.Name = "designer_om",
                                          .Needs = {&ComponentsModule()},
                                          .Register = &RegisterDesignerOMClasses,
                                          .AddServices = &AddDesignerOMServices,
                                          .Start = &StartDesignerOM,
                                          .Stop = &StopDesignerOM};
  return module;
}

}  // namespace kr
