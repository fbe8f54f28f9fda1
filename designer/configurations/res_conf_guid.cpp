#include "data/facade/om_global.h"
#include "designer/configurations/form_sync.h"
#include "foundation/base/errors.h"
#include "runtime/convert/conv_map.h"
#include "storage/forms/form_conf_manager.h"

namespace kr {

// The form operations across configurations named by GUID, over the runtime's operations on the
// configurations the manager finds.

TFRConfiguration& ConfigurationOfGUID(std::string_view guid) {
  TFRConfManager* manager = OMGlobal().IsOpen() ? OMGlobal().FormConfigs() : nullptr;
  TFRConfiguration* configuration = manager ? manager->ConfigurationByGUID(guid) : nullptr;
  if (!configuration) RaiseError("Неверный GUID конфигурации");
  return *configuration;
}

int CompareFormInConfigurations(std::string_view sourceGUID, std::string_view destGUID,
                                const TFormKey& key) {
  return CompareFormHistories(ConfigurationOfGUID(sourceGUID), ConfigurationOfGUID(destGUID), key);
}

}  // namespace kr
