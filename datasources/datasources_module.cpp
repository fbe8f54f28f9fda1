#include "datasources/datasources_module.h"

#include "datasources/base/data_source.h"
#include "foundation/containers/class_list.h"
#include "runtime/runtime_module.h"

namespace kr {

void RegisterDataSourceClasses() {
  // Runs again harmlessly: a class already in the list stays as it is.
  TClassList& list = StoredClassList();
  for (int i = 0; i < list.Count(); ++i) {
    if (list.ClassAt(i) == &TCustomDataSource::ClassInfo()) return;
  }
  list.RegisterClass(&TCustomDataSource::ClassInfo());
}

const plat::TEngineModule& DataSourcesModule() {
  static const plat::TEngineModule module{.Name = "datasources",
                                          .Needs = {&RuntimeModule()},
                                          .Register = [] { RegisterDataSourceClasses(); }};
  return module;
}

}  // namespace kr
