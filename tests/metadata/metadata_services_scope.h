// Records of engine services for metadata tests that install a fake part: the installed record
// with the metadata's part changed, to hand to plat::TScopedEngineServices.
#pragma once

#include <utility>

#include "metadata/alteration/struct_alteration_hook.h"
#include "metadata/model/metadata_services.h"
#include "platform/engine_services.h"

namespace kr::test {

// `change` is called with a copy of the installed metadata part.
template <class F>
plat::TEngineServices WithMetadata(F change) {
  TMetadataServices metadata = MetadataServices();
  change(metadata);
  return plat::EngineServices().With(std::move(metadata));
}

// The five declaration interfaces answered by `decls` (nil: none installed).
inline plat::TEngineServices WithFunctionalDecls(const TFunctionalDecls* decls) {
  return WithMetadata([decls](TMetadataServices& metadata) { metadata.SetFunctionalDecls(decls); });
}

}  // namespace kr::test
