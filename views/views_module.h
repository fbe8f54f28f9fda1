// The model views' module record (platform/engine_modules.h).
//
// ViewsModule (needs the charts', the scenario designer's and the object-model designer's
// records; client only):
//   Register: the views' classes (the 2D view's elements join here).
#pragma once

#include "platform/engine_modules.h"

namespace kr {

const plat::TEngineModule& ViewsModule();

}  // namespace kr
