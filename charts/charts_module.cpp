#include "charts/charts_module.h"

#include "charts/gantt/gantt_templates.h"
#include "charts/schemes/scheme_commands.h"
#include "designer/designer_module.h"
#include "designer_om/designer_om_module.h"
#include "reporting/reporting_module.h"

namespace kr {

namespace {

// The Gantt control is made by the form component that shows it; the Gantt item template is
// stored with the data tree's templates, so a stored Gantt form loads; the scheme editor's
// commands fill their own registry.
void RegisterChartsClasses() {
  RegisterGanttTemplateClasses();
  RegisterSchemeCommands();
}

}  // namespace

const plat::TEngineModule& ChartsModule() {
  static const plat::TEngineModule module{
      .Name = "charts",
      .Needs = {&ReportingModule(), &DesignerModule(), &DesignerOMModule()},
      .Register = &RegisterChartsClasses};
  return module;
}

}  // namespace kr
