#include "views/views_module.h"

#include "charts/charts_module.h"
#include "designer/designer_module.h"
#include "designer_om/designer_om_module.h"

namespace kr {

namespace {

// The layout engine is plain classes; the 2D view's element classes are listed here as they come.
void RegisterViewsClasses() {}

}  // namespace

const plat::TEngineModule& ViewsModule() {
  static const plat::TEngineModule module{
      .Name = "views",
      .Needs = {&ChartsModule(), &DesignerModule(), &DesignerOMModule()},
      .Register = &RegisterViewsClasses};
  return module;
}

}  // namespace kr
