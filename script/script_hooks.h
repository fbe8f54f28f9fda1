// What the function units reach of subsystems built above the script layer: a part of the engine
// services record (platform/engine_services.h), filled at the wiring point by the subsystems that
// implement it. A member left empty means the subsystem is not there: the function that needs it
// raises EScript with a text that says so. Tests install fakes:
//
//   TScriptHooks hooks = ScriptHooks();
//   hooks.ImageCellOfPart = [](const void* data, std::size_t size) { ... };
//   plat::TScopedEngineServices installed(plat::EngineServices().With(hooks));
#pragma once

#include <cstddef>
#include <functional>

#include "foundation/cells/cell.h"
#include "platform/engine_services.h"

namespace kr {

struct TScriptHooks {
  // The image library: a new image whose first frame is loaded from the bytes of a stored image
  // part (a blob value), saved whole to a cell (DB::GETIMAGEFORREPORT hands a report its hex
  // text).
  std::function<TCellHolder(const void* part, std::size_t size)> ImageCellOfPart;
};

// The installed hooks; an empty record when none are installed.
inline const TScriptHooks& ScriptHooks() { return plat::ServicePart<TScriptHooks>(); }

}  // namespace kr
