#include "reporting/reporting_module.h"

#include "components/base/components_services.h"
#include "components/components_module.h"
#include "designer/designer_module.h"
#include "designer/properties/dp_adapters.h"
#include "reporting/page/report_base.h"
#include "reporting/page/report_fields.h"
#include "reporting/page/report_form.h"
#include "reporting/page/report_prop_panels.h"
#include "reporting/page/report_sheet.h"
#include "reporting/page/reports_plugin.h"
#include "reporting/quickprint/quick_print.h"
#include "reporting/text/calc_ext.h"
#include "reporting/text/number_parts.h"
#include "reporting/text/text_list.h"

namespace kr {

namespace {

void RegisterReportingClasses() {
  RegisterQuickPrintClasses();
  RegisterReportSheetClasses();
  RegisterReportPropPanelClasses();
  RegisterReportFieldClasses();
  RegisterTextReportClasses();
  RegisterReportFormClasses();
  RegisterNumberPartClasses();
  RegisterCalcExtClasses();
  RegisterReportsPluginClasses();
}

// The page sums of the form components restart at every printed page of a generation.
void AddReportingServices(plat::TEngineServices& services) {
  TComponentsServices part = services.Get<TComponentsServices>();
  part.ReportPageSignal = [] { return CurrentReportPageSignal(); };
  // The report text fields get the input/output template and "Скрыть нули".
  part.IOTemplClassNames.push_back(std::string(TReportTextFieldCustom::ClassInfo().ClassName()));
  // The place-entity wizard offers report tables and their panels.
  part.MakeReportItem = &MakeReportPlaceItem;
  services.Set(std::move(part));
  AddHideZeroClass(services, &TReportTextFieldCustom::ClassInfo());
}

}  // namespace

const plat::TEngineModule& ReportingModule() {
  static const plat::TEngineModule module{.Name = "reporting",
                                          .Needs = {&ComponentsModule(), &DesignerModule()},
                                          .Register = &RegisterReportingClasses,
                                          .AddServices = &AddReportingServices};
  return module;
}

}  // namespace kr
