#include "charts/charts_module.h"

#include "designer/designer_module.h"
#include "designer_om/designer_om_module.h"
#include "reporting/reporting_module.h"

namespace kr {

namespace {

// The Gantt control is made by the form component that shows it; nothing is listed yet.
void RegisterChartsClasses() {}

}  // namespace

const plat::TEngineModule& ChartsModule() {
  static const plat::TEngineModule module{
      .Name = "charts",
      .Needs = {&ReportingModule(), &DesignerModule(), &DesignerOMModule()},
      .Register = &RegisterChartsClasses};
  return module;
}

}  // namespace kr
