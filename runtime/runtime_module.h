// The runtime's module records (platform/engine_modules.h): the part that every program has and
// the client's part, apart because the server program links no window code (its record is in
// runtime_module_client.cpp).
//
// RuntimeModule (needs the script layer's record):
//   Register: the runtime's value classes and the login plug-in (RegisterRuntimeValueClasses,
//   RegisterLoginClasses).
// ClientRuntimeModule (needs RuntimeModule and the control library's record):
//   Register: the client's runtime classes: the action classes and the login plug-in's client
//   side, and the application message hook (RegisterRuntimeClasses).
//   AddServices: the file functionals may read the client's configuration (TFileFuncServices).
#pragma once

#include "platform/engine_modules.h"

namespace kr {

const plat::TEngineModule& RuntimeModule();
const plat::TEngineModule& ClientRuntimeModule();

}  // namespace kr
