// The data layer's module record (platform/engine_modules.h).
//
// Register: the stored transaction actions' classes in their registry order.
// AddServices: to the metadata part the data layer's atom class resolver and object-address
// class; to the data part the list values' editing (TDataServices::Lists); the sessions'
// late-file maker (TSessionMakers::LateFile), the closed-period lock's reader of the lock date
// along a path (TPeriodLockServices) and the counters' trace dump (TSessionTraceServices).
// Start, Stop: the session module's counters of the main thread (StartSessionModule).
#pragma once

#include "platform/engine_modules.h"

namespace kr {

const plat::TEngineModule& DataModule();

}  // namespace kr
