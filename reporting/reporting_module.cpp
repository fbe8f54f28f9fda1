#include "reporting/reporting_module.h"

#include "components/components_module.h"
#include "designer/designer_module.h"
#include "reporting/quickprint/quick_print.h"

namespace kr {

namespace {

void RegisterReportingClasses() { RegisterQuickPrintClasses(); }

}  // namespace

const plat::TEngineModule& ReportingModule() {
  static const plat::TEngineModule module{.Name = "reporting",
                                          .Needs = {&ComponentsModule(), &DesignerModule()},
                                          .Register = &RegisterReportingClasses};
  return module;
}

}  // namespace kr
