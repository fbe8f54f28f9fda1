#include "ui/ui_wiring.h"

#include <utility>

#include "foundation/base/foundation_services.h"
#include "script/script_wiring.h"
#include "ui/desktop_services.h"

namespace kr {

plat::TEngineServices BuildUiEngineServices() {
  plat::TEngineServices services = BuildScriptEngineServices();
  TFoundationServices foundation = services.Get<TFoundationServices>();
  foundation.Desktop = WindowLayerDesktopHooks();
  services.Set(std::move(foundation));
  return services;
}

}  // namespace kr
