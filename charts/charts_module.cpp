#include "charts/charts_module.h"

#include "charts/gantt/gantt_tree.h"
#include "charts/schemes/scheme_commands.h"
#include "designer/designer_module.h"
#include "designer_om/designer_om_module.h"
#include "reporting/reporting_module.h"

namespace kr {

namespace {

// The Gantt tree is a form entity and its item template is stored with the data tree's
// templates, so a stored Gantt form loads; the scheme editor's commands fill their own registry.
void RegisterChartsClasses() {
  RegisterGanttTreeClasses();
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
