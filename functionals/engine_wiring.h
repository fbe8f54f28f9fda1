// The engine services record (platform/engine_services.h) of the layers up to this one: the
// parts their module records add (platform/engine_modules.h), composed up to FunctionalsModule()
// (functionals/functionals_module.h). Building it registers nothing, sets nothing and loads
// nothing: the module records' Register and Start do that where the program or a test fixture
// composes them.
//
//   metadata   the declarations and the registry of FuncManager(), the data layer's atom class
//              resolver and object-address class, the built-in entity services; the relation
//              maker stays empty (the full relation) and so does the address display (the
//              object-model facade installs it while it is open)
//   foundation empty: the configuration of the base folder; the desktop hooks come with the
//              control library's record
//   GUI        empty: the window layer's back end keeps the clipboard and the beep
//   data       the functional layer as the data engine's road to functionals, the list values'
//              editing as its road to lists, the sessions' late-file maker, the closed-period
//              lock's path date reader and the counters' trace dump
#pragma once

#include "platform/engine_services.h"

namespace kr {

plat::TEngineServices BuildEngineServices();

}  // namespace kr
