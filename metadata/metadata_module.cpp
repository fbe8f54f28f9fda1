/*
 * Describes the metadata layer to the engine as one shared record that names the storage module as
 * its prerequisite.
 */
#include "metadata/metadata_module.h"

#include "metadata/addr/om_addr.h"
#include "metadata/entities/entity_services.h"
#include "metadata/model/metadata_services.h"
#include "storage/storage_module.h"

namespace kr {

namespace {

void AddMetadataServices(plat::TEngineServices& services) {
  // Works on a copy of the registered set and puts it back, so the fields other than Entities keep
  // the values they had.
  TMetadataServices metadata = services.Get<TMetadataServices>();
  metadata.Entities = &BuiltinEntityServices();
  services.Set(std::move(metadata));
}

}  // namespace

const plat::TEngineModule& MetadataModule() {
  static const plat::TEngineModule module{.Name = "metadata",
                                          .Needs = {&StorageModule()},
                                          .Register = &RegisterOMAddrClasses,
                                          .AddServices = &AddMetadataServices};
  return module;
}

}  // namespace kr
