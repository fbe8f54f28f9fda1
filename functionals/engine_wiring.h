// The engine's wiring point: the one routine that builds the engine services record
// (platform/engine_services.h) from the implementations of the layers built so far. The
// program's start and the test fixtures that use the whole engine install what it gives:
//
//   plat::TScopedEngineServices services(BuildEngineServices());
//
// It lives in the highest layer, which sees every part and every implementation; when a layer
// above adds a hook, this file pair moves up to it and fills the new part here.
#pragma once

#include "platform/engine_services.h"

namespace kr {

// The record with every part this build implements:
//   metadata   the declarations and the registry of FuncManager(), the data layer's atom class
//              resolver and object-address class, the built-in entity services; the relation
//              maker stays empty (the full relation) and so does the address display (the
//              object-model facade installs it while it is open)
//   foundation empty: no desktop hooks without a GUI layer, the configuration of the base folder
//   GUI        empty until the GUI layer exists
//   data       the functional layer as the data engine's road to functionals, the list values'
//              editing as its road to lists
// It also fills the registry of stored transaction actions and installs the sessions' late-file
// factory, and gives the closed-period lock its reader of the lock date along a path. The
// implementations live as long as the process.
plat::TEngineServices BuildEngineServices();

}  // namespace kr
