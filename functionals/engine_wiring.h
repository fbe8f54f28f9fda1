// The engine's wiring point: the routine that builds the engine services record
// (platform/engine_services.h) from the implementations of the layers up to this one. The test
// fixtures of these layers install what it gives:
//
//   plat::TScopedEngineServices services(BuildEngineServices());
//
// A layer above that implements hooks of its own has an installer that starts from the record of
// the layer below it and adds its parts: the script layer's (script/script_wiring.h), then the
// control library's (ui/ui_wiring.h), the full record that the program's start and the tests of
// the whole engine install. So the tests of a layer link only the layers up to it.
#pragma once

#include "platform/engine_services.h"

namespace kr {

// The record with the parts that the layers up to this one implement:
//   metadata   the declarations and the registry of FuncManager(), the data layer's atom class
//              resolver and object-address class, the built-in entity services; the relation
//              maker stays empty (the full relation) and so does the address display (the
//              object-model facade installs it while it is open)
//   foundation empty: the configuration of the base folder; the desktop hooks come with the
//              control library's installer
//   GUI        empty: the window layer's back end keeps the clipboard and the beep
//   data       the functional layer as the data engine's road to functionals, the list values'
//              editing as its road to lists
// It also fills the registry of stored transaction actions and installs the sessions' late-file
// factory, and gives the closed-period lock its reader of the lock date along a path. The
// implementations live as long as the process.
plat::TEngineServices BuildEngineServices();

}  // namespace kr
