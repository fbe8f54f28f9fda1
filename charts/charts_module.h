// The charts' module record (platform/engine_modules.h).
//
// ChartsModule (needs the reports', the scenario designer's and the object-model designer's
// records):
//   Register: the charts' classes (the Gantt chart control so far; the map, the schemes and the
//     report Gantt join here).
#pragma once

#include "platform/engine_modules.h"

namespace kr {

const plat::TEngineModule& ChartsModule();

}  // namespace kr
