// The window layer's module record (platform/engine_modules.h). It has no step of its own: the
// program makes the platform application with its back end when it knows which one. The control
// library needs it, so a composition without the window layer (the server's) cannot take the
// control library either.
#pragma once

#include "platform/engine_modules.h"

namespace kr::plat {

const TEngineModule& GuiModule();

}  // namespace kr::plat
