#include "ui/ui_wiring.h"

#include <utility>

#include "data/retail_imports.h"
#include "foundation/base/foundation_services.h"
#include "metadata/model/metadata_services.h"
#include "script/script_wiring.h"
#include "ui/desktop_services.h"
#include "ui/dialogs/file_chooser.h"
#include "ui/images/image_import.h"
#include "ui/images/image_icons.h"

namespace kr {

plat::TEngineServices BuildUiEngineServices() {
  plat::TEngineServices services = BuildScriptEngineServices();
  TFoundationServices foundation = services.Get<TFoundationServices>();
  foundation.Desktop = WindowLayerDesktopHooks();
  services.Set(std::move(foundation));
  TRetailImportServices imports = services.Get<TRetailImportServices>();
  imports.Pictures = &ImagePictureLoader();
  services.Set(std::move(imports));
  TMetadataServices metadata = services.Get<TMetadataServices>();
  metadata.IconMaker = &ImageIconMaker();
  services.Set(std::move(metadata));
  // The library's own choosers answer the file and folder hooks that nothing below filled.
  services.Set(WithFileChoosers(services.Get<plat::TGuiHooks>()));
  return services;
}

}  // namespace kr
