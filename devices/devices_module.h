// The fiscal devices' module record (platform/engine_modules.h).
//
// DevicesModule (needs the runtime's client record):
//   Register: the device adapter registry and the device command registry, filled with the
//   Shtrih-M register's adapter and its 30 commands (RegisterShtrihMFrkClasses); the script units
//   "FR" and "SHTRIHMFRK" in the unit registry, their errors kept out of the exception log.
#pragma once

#include "platform/engine_modules.h"

namespace kr {

const plat::TEngineModule& DevicesModule();

}  // namespace kr
