#include "designer/configurations/res_conf.h"

#include "data/facade/om_global.h"
#include "foundation/base/errors.h"
#include "runtime/convert/conv_map.h"
#include "storage/forms/form_conf_manager.h"

namespace kr {

// The form operations across configurations named by GUID, over the runtime's operations on the
// configurations the manager finds.

TFRConfiguration& ConfigurationOfGUID(std::string_view guid) {
  TFRConfiguration* configuration = FormConfManager().ConfigurationByGUID(guid);
  if (!configuration) RaiseError("Неверный GUID конфигурации");
  return *configuration;
}

int CompareFormInConfigurations(std::string_view sourceGUID, std::string_view destGUID,
                                const TFormKey& key) {
  return CompareFormHistories(ConfigurationOfGUID(sourceGUID), ConfigurationOfGUID(destGUID), key);
}

}  // namespace kr
