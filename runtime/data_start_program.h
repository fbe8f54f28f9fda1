// The designer's data start of a data folder, as the program's option "--data-start": the one
// start routine of the programs in the current folder, then the data starter in local mode as
// the designer, which gives an empty store the standard metadata and the built-in users (a store
// that has them keeps them), and its stop. start.sh runs it once when it makes a data folder.
// While the program of the folder's `[common] appname` runs, it refuses and changes nothing.
#pragma once

#include "runtime/app_start.h"

namespace kr {

// The program's option that runs RunDataStartProgram instead of the client.
inline constexpr const char* kDataStartOption = "--data-start";

// The process exit code: kExitOk, or kExitStartFailed after printing the failure. The options
// name the client program's module records (the data start takes the system pictures for the
// standard types' icons from the control library).
int RunDataStartProgram(const TEngineStartOptions& options);

}  // namespace kr
