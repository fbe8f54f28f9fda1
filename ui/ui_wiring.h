// The control library's installer: the engine's full record, what every layer below reaches of
// the layers above it through their hooks.
//
//   plat::TScopedEngineServices services(BuildUiEngineServices());
//
// The program's start and the test fixtures that need the whole engine use it. It answers the
// script layer's record (script/script_wiring.h, itself the engine's record of
// functionals/engine_wiring.h with the script parts added) with the foundation's desktop hooks
// served by the window layer (desktop_services.h), the data layer's photo import served by the
// image importer (images/image_import.h) and the metadata's type icons made by the image library
// (images/image_icons.h), the script layer's notice and question hooks served by the dialogs
// (dialogs/dialogs.h) and its message pump served by the window layer's loop, and the GUI's file and folder hooks that nothing below filled answered by
// the library's own choosers (dialogs/file_chooser.h); the rest of those parts is kept.
//
// InstallUiApplicationHooks, called once the window layer runs (the program's start, the tests of
// whole windows), sends the edits' and trees' notices and the errors that escape a message
// handler to the notice window, and the camera control's errors to the error box.
#pragma once

#include "platform/engine_services.h"

namespace kr {

plat::TEngineServices BuildUiEngineServices();

// The edits' notice handler shows ShowInfoNotice; the application's exception hook shows the
// error's message with ShowErrorNotice; the camera control's errors show in ShowErrorBox.
void InstallUiApplicationHooks();

}  // namespace kr
