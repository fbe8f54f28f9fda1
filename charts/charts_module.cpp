#include "charts/charts_module.h"

#include "charts/gantt/gantt_adapters.h"
#include "charts/gantt/gantt_plugin.h"
#include "components/base/com_props.h"
#include "charts/schemes/scheme_commands.h"
#include "designer/designer_module.h"
#include "designer_om/designer_om_module.h"
#include "reporting/reporting_module.h"

namespace kr {

namespace {

// The Gantt tree's plug-in, item template, mapper and entity (a stored Gantt form loads, a
// designer places new ones); the scheme element kinds' classes and the scheme editor's commands
// fill their own lists.
void RegisterChartsClasses() {
  RegisterGanttClasses();
  RegisterSchemeEntityClasses();
  RegisterSchemeCommands();
}

// The Gantt tree's property adapters in the program's property manager, as the designer's
// start does for its own.
void StartCharts() {
  if (comprops::TPropMan* manager = comprops::GlobalPropMan()) RegisterGanttPropAdapters(*manager);
}

}  // namespace

const plat::TEngineModule& ChartsModule() {
  static const plat::TEngineModule module{
      .Name = "charts",
      .Needs = {&ReportingModule(), &DesignerModule(), &DesignerOMModule()},
      .Register = &RegisterChartsClasses,
      .Start = &StartCharts};
  return module;
}

}  // namespace kr
