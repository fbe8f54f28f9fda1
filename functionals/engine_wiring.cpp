/*
 * Composes the layers up to the functional one and builds their services record.
 */
#include "functionals/engine_wiring.h"

#include "functionals/functionals_module.h"
#include "platform/engine_modules.h"

namespace kr {

plat::TEngineServices BuildEngineServices() {
  return plat::TEngineComposition::UpTo(FunctionalsModule()).BuildServices();
}

}  // namespace kr
