// The control library's module record (platform/engine_modules.h); it needs the script layer's
// record and the window layer's (platform/gui/gui_module.h).
//
// AddServices: see ui_wiring.h; the rest of those parts is kept.
// Start: the platform application's exception event shows an error that escapes a message
// handler in the notice window (ShowErrorNotice), until the running application takes the event
// over for its life.
#pragma once

#include "platform/engine_modules.h"

namespace kr {

const plat::TEngineModule& UiModule();

}  // namespace kr
