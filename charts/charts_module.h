// The charts' module record (platform/engine_modules.h).
//
// ChartsModule (needs the reports', the scenario designer's and the object-model designer's
// records):
//   Register: the charts' classes (the Gantt tree's plug-in, item template, action mapper and
//     entity, in that order; the map, the schemes and the report Gantt join here) and the scheme
//     editor's command registry.
//   Start: the Gantt tree's property adapters with the program's property manager.
#pragma once

#include "platform/engine_modules.h"

namespace kr {

const plat::TEngineModule& ChartsModule();

}  // namespace kr
