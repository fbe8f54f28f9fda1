// The reports' module record (platform/engine_modules.h).
//
// ReportingModule (needs the form components' and the scenario designer's records):
//   Register: the reports' plug-ins in the client plug-in class list (quick print), the
//             text reports' page, line, label and list in the entity class list.
#pragma once

#include "platform/engine_modules.h"

namespace kr {

const plat::TEngineModule& ReportingModule();

}  // namespace kr
