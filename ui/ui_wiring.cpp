#include "ui/ui_wiring.h"

#include <utility>

#include "data/retail_imports.h"
#include "foundation/base/foundation_services.h"
#include "script/script_wiring.h"
#include "ui/desktop_services.h"
#include "ui/images/image_import.h"

namespace kr {

plat::TEngineServices BuildUiEngineServices() {
  plat::TEngineServices services = BuildScriptEngineServices();
  TFoundationServices foundation = services.Get<TFoundationServices>();
  foundation.Desktop = WindowLayerDesktopHooks();
  services.Set(std::move(foundation));
  TRetailImportServices imports = services.Get<TRetailImportServices>();
  imports.Pictures = &ImagePictureLoader();
  services.Set(std::move(imports));
  return services;
}

}  // namespace kr
