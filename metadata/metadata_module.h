// The metadata layer's module record (platform/engine_modules.h).
//
// Register: the object-model address classes in the value-class registry.
// AddServices: the built-in entity services of the metadata part (TMetadataServices::Entities).
#pragma once

#include "platform/engine_modules.h"

namespace kr {

const plat::TEngineModule& MetadataModule();

}  // namespace kr
