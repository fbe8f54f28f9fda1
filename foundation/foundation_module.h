// The foundation's module record (platform/engine_modules.h).
//
// Start: the engine registry "kr.krr" in the current folder, unless one is open (failure: EAbort
// "реестр не инициализирован: <file>: <reason>"); the system log with the address of
// common\LogInitAddr, unless it runs; once per process the heap's kept blocks, the debug hooks
// and the exception log's filter that keeps quiet engine errors out of the log.
// Stop: the system log shut down, the symbol library unloaded, the registry closed.
#pragma once

#include "platform/engine_modules.h"

namespace kr {

const plat::TEngineModule& FoundationModule();

}  // namespace kr
