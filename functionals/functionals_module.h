// The functional layer's module record (platform/engine_modules.h).
//
// AddServices: to the metadata part the functional declarations and the registry of
// FuncManager(); to the data part the functional layer as the data engine's road to functionals
// (TDataServices::Functionals). The implementations live as long as the process.
// Start: the name declension library beside the program (LoadPadegLibrary).
#pragma once

#include "platform/engine_modules.h"

namespace kr {

const plat::TEngineModule& FunctionalsModule();

}  // namespace kr
