/*
 * Adds TOMValue to the cell layer's value classes; concurrent callers wait for the first
 * registration to finish.
 */
#include "runtime/runtime_start.h"

#include <mutex>

#include "foundation/cells/values.h"
#include "runtime/base/om_value.h"

namespace kr {

void RegisterRuntimeValueClasses() {
  static std::once_flag once;
  std::call_once(once, [] { RegisterValueClasses({&TOMValue::ClassInfo()}); });
}

}  // namespace kr
