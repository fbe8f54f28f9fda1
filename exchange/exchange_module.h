// The data exchange's module record (platform/engine_modules.h).
//
// ExchangeModule (needs the reports' and the scenario designer's records):
//   Register: the table drivers in their registry, the text table's driver after the structured
//     one (once however often it runs).
#pragma once

#include "platform/engine_modules.h"

namespace kr {

const plat::TEngineModule& ExchangeModule();

}  // namespace kr
