// The storage layer's module record (platform/engine_modules.h). The stores are opened by the
// data starter; the record has no step of its own.
#pragma once

#include "platform/engine_modules.h"

namespace kr {

const plat::TEngineModule& StorageModule();

}  // namespace kr
