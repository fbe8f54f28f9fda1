// The reports' module record (platform/engine_modules.h).
//
// ReportingModule (needs the form components' and the scenario designer's records):
//   Register: the reports' plug-ins in the client plug-in class list (quick print), the
//   report sheet entities in the entity class list, the sheet and table property panels in the
//   property-panel list.
#pragma once

#include "platform/engine_modules.h"

namespace kr {

const plat::TEngineModule& ReportingModule();

}  // namespace kr
