// The object service of the fuzz targets that run the engine: an enterprise object service on
// the memory store, sized for a fuzz run (nothing reaches the disk).
#pragma once

#include <memory>

#include "storage/enterprise/enterprise_service.h"

namespace kr::fuzz {

inline std::unique_ptr<TObjServParams> MemoryStoreParams() {
  auto params = std::make_unique<TObjServParams>();
  params->UseMemoryStore = 1;
  params->CellTableSize = 512;
  params->SessionCount = 4;
  params->CacheSize = 0x1000000;
  params->CacheStaticObjMaxSize = 0x20000;
  params->RollBackPointFrequency = 0;
  params->CellTryCount = 1;
  return params;
}

}  // namespace kr::fuzz
