// What the metadata asks of the image library: the type icon named by an image address, as the
// stored image cell that a type keeps. The image library lies above the metadata and installs an
// implementation in the metadata's part of the engine services (metadata_services.h; the wiring
// is ui/ui_wiring.h). Without it the metadata makes no icons: a type made from an address gets
// none.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/cells/cell.h"

namespace kr {

// The store a layer without a store prefix is looked up in: the system image store ("sys").
inline constexpr std::int32_t kSystemImageStoreIndex = 2;

class TIconMaker {
 public:
  virtual ~TIconMaker();
  // A new stored image cell, owned by the caller, of the image the address text names; a layer
  // without a store prefix names an image of the store `defaultStore`. A bad address raises the
  // image library's error.
  virtual PCell IconCellFromAddress(std::string_view address, std::int32_t defaultStore) const = 0;
};

}  // namespace kr
