// The script layer's module record (platform/engine_modules.h).
//
// Register: the function units of this library (RegisterScriptUnits).
// AddServices: the runner of script-computed attributes (TAttrScriptServices), the runner of the
// start-up scripts (TDataStartServices), the maker of the file store's script context
// (TFileStoreServices), the sessions' shared memory (TSessionMakers::ScriptContext) and the charge
// of functionals' work to the running script's budget (TFuncWorkServices).
// Start: once per process the script's return, break and continue become silent exceptions;
// the global root context with the client's units (RegisterClientUnits), unless one is set.
// Stop: the global root context freed.
#pragma once

#include "platform/engine_modules.h"

namespace kr {

const plat::TEngineModule& ScriptModule();

}  // namespace kr
