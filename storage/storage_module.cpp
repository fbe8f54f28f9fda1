/*
 * Describes the storage module as needing the foundation module.
 */
#include "storage/storage_module.h"

#include "foundation/foundation_module.h"

namespace kr {

const plat::TEngineModule& StorageModule() {
  // Built on the first call; later calls return the same record.
  static const plat::TEngineModule module{.Name = "storage", .Needs = {&FoundationModule()}};
  return module;
}

}  // namespace kr
