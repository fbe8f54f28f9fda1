/*
 * Composes the engine modules up to UiModule() and returns their services record.
 */
#include "ui/ui_wiring.h"

#include "platform/engine_modules.h"
#include "ui/ui_module.h"

namespace kr {

plat::TEngineServices BuildUiEngineServices() {
  return plat::TEngineComposition::UpTo(UiModule()).BuildServices();
}

}  // namespace kr
