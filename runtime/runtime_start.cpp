#include "runtime/runtime_start.h"

#include <mutex>

#include "foundation/cells/values.h"
#include "runtime/action_ref.h"
#include "runtime/app_signals.h"
#include "runtime/om_value.h"

namespace kr {

void RegisterRuntimeClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterValueClasses({&TOMValue::ClassInfo()});
    RegisterActionRefClasses();
  });
  InstallAppSignals();
}

}  // namespace kr
