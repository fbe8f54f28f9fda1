// The example's module record and its place in the data start.
#include "app/example/example_app.h"

#include "reporting/reporting_module.h"
#include "platform/engine_services.h"
#include "runtime/data_start_program.h"

namespace kr {

void BuildExampleApplication() {
  if (!ExampleRequested()) return;
  // The forms stage raises an error when the example's classes are missing, so the data goes
  // first; an exception from one stage skips the later ones.
  BuildExampleData();
  BuildExampleForms();
  WriteExampleHelp();
}

const plat::TEngineModule& ExampleModule() {
  static const plat::TEngineModule module{
      .Name = "example",
      .Needs = {&ReportingModule()},
      .AddServices =
          [](plat::TEngineServices& services) {
            // Only one member of this copy changes before it is set back, so the others keep their
            // values.
            TDataStartProgramServices part = services.Get<TDataStartProgramServices>();
            part.AfterStandardData = &BuildExampleApplication;
            services.Set(std::move(part));
          }};
  return module;
}

}  // namespace kr
