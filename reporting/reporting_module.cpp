/*
 * Joins the reports to the engine through one module record. The record names the modules it
 * depends on and two functions: one runs the registration functions of the report units, the other
 * extends the form components' services and adds the service that creates and prints text pages.
 * The services are filled with callbacks, so report objects come into being when a callback is
 * called, not when the module is added.
 */
#include "reporting/reporting_module.h"

#include "components/base/components_services.h"
#include "components/components_module.h"
#include "designer/designer_module.h"
#include "designer/properties/dp_adapters.h"
#include "reporting/page/report_base.h"
#include "reporting/page/report_button.h"
#include "reporting/page/report_fields.h"
#include "reporting/page/report_form.h"
#include "reporting/page/report_prop_panels.h"
#include "reporting/page/report_sheet.h"
#include "reporting/page/reports_plugin.h"
#include "reporting/quickprint/quick_print.h"
#include "reporting/text/calc_ext.h"
#include "reporting/text/number_parts.h"
#include "reporting/text/text_containers.h"
#include "reporting/text/text_fields.h"
#include "reporting/text/text_list.h"
#include "reporting/text/text_output.h"
#include "reporting/text/text_page.h"
#include "reporting/text/text_plugin.h"

namespace kr {

namespace {

void RegisterReportingClasses() {
  RegisterQuickPrintClasses();
  RegisterReportSheetClasses();
  RegisterReportPropPanelClasses();
  RegisterReportFieldClasses();
  RegisterTextReportClasses();
  RegisterTextFieldClasses();
  RegisterTextContainerClasses();
  RegisterReportFormClasses();
  RegisterReportButtonClasses();
  RegisterNumberPartClasses();
  RegisterCalcExtClasses();
  RegisterReportsPluginClasses();
  RegisterTextPluginClasses();
}

// The page sums of the form components restart at every printed page of a generation.
void AddReportingServices(plat::TEngineServices& services) {
  // The service record is copied, extended and put back with Set below. Entries already in it are
  // kept, and the additions take effect with that Set.
  TComponentsServices part = services.Get<TComponentsServices>();
  // The signal is looked up at each call, so a caller gets the one current at that moment instead
  // of one captured at start-up.
  part.ReportPageSignal = [] { return CurrentReportPageSignal(); };
  // The report text fields get the input/output template and "Скрыть нули".
  part.IOTemplClassNames.push_back(std::string(TReportTextFieldCustom::ClassInfo().ClassName()));
  part.IOTemplClassNames.push_back(std::string(TRepTextField::ClassInfo().ClassName()));
  // The place-entity wizard offers report tables and their panels, and text reports' lists.
  part.MakeReportItem = [](int kind, TScenarioEntity* parent, int panelType) {
    return kind == rikTextList ? MakeTextReportItem(kind, parent, panelType)
                               : MakeReportPlaceItem(kind, parent, panelType);
  };
  services.Set(std::move(part));
  AddHideZeroClass(services, &TReportTextFieldCustom::ClassInfo());
  AddHideZeroClass(services, &TRepTextField::ClassInfo());
  // A report form's text pages; the files they write are shared through one generation.
  TReportTextPageServices text;
  text.CreateTextPage = [](plat::TComponent* owner) -> TCustomScenarioEntity* {
    return new TRepTextPage(owner);
  };
  text.PrintTextPage = [](TCustomScenarioEntity& page, const std::string& baseFolder,
                          std::shared_ptr<void>& files) {
    // The caller keeps the pointer between pages. The first page creates the file set from its
    // base folder; later pages with the same pointer share it, and their folder is not used. The
    // cast below relies on the pointer having been filled here.
    if (!files) files = std::make_shared<TTextReportFiles>(baseFolder);
    PrintTextReportPage(page, static_cast<TTextReportFiles*>(files.get()));
  };
  services.Set(std::move(text));
}

}  // namespace

const plat::TEngineModule& ReportingModule() {
  // Built at the first call and the same object afterwards, so its address can stand in the needs
  // of other records.
  static const plat::TEngineModule module{.Name = "reporting",
                                          .Needs = {&ComponentsModule(), &DesignerModule()},
                                          .Register = &RegisterReportingClasses,
                                          .AddServices = &AddReportingServices};
  return module;
}

}  // namespace kr
