// The engine services that the form components' tests install: the record as it stands, with the
// real metadata, data and session parts and the data sources' and the form components' own, as
// the program's start composes them up to the form components.
#pragma once

#include "components/base/components_services.h"
#include "components/components_module.h"
#include "data/engine/modifications.h"
#include "datasources/base/data_source.h"
#include "metadata/model/metadata_services.h"
#include "platform/engine_services.h"
#include "runtime/setting/custom_setting.h"
#include "runtime/session/client_session.h"
#include "runtime/session/server_session.h"
#include "support/engine_fixture.h"

namespace kr::test {

inline plat::TEngineServices ComponentsEngineServices() {
  const plat::TEngineServices composed = ComposeEngineUpTo(ComponentsModule());
  return plat::EngineServices()
      .With(composed.Get<TMetadataServices>())
      .With(composed.Get<TDataServices>())
      .With(composed.Get<TClientSessionDSServices>())
      .With(composed.Get<TServerSessionServices>())
      .With(composed.Get<TSettingServices>())
      .With(composed.Get<TDataSourceDisplayServices>())
      .With(composed.Get<TComponentsServices>());
}

}  // namespace kr::test
