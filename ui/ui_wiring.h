// The engine's full record for the control library and what is below it: the engine services
// record composed up to UiModule() (ui/ui_module.h), which adds to the script layer's record
// (script/script_wiring.h) the foundation's desktop hooks served by the window layer
// (desktop_services.h), the data layer's photo import served by the image importer
// (images/image_import.h), the metadata's type icons made by the image library
// (images/image_icons.h), the script layer's notice and question hooks served by the dialogs
// (dialogs/dialogs.h) and its message pump served by the window layer's loop, the GUI's file and
// folder hooks that nothing below filled answered by the library's own choosers
// (dialogs/file_chooser.h), and the edits' and trees' notices and the camera control's errors
// shown by the dialogs. Building it registers and sets nothing.
#pragma once

#include "platform/engine_services.h"

namespace kr {

plat::TEngineServices BuildUiEngineServices();

}  // namespace kr
