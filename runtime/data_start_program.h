// The designer's data start of a data folder, as the program's option "--data-start": the one
// start routine of the programs in the current folder, then the data starter in local mode as
// the designer, which gives an empty store the standard metadata and the built-in users (a store
// that has them keeps them), and its stop. start.sh runs it once when it makes a data folder.
// While the program of the folder's `[common] appname` runs, it refuses and changes nothing.
//
// With "--server" as well (start.sh's server folder), "admin" and "user", where they still have
// their built-in password, get random ones: printed once on the standard output and written to
// the file kServerPasswordsFile in the folder, readable by its owner only (mode 0600), before
// they are committed. A server refuses the built-in passwords to its peers.
//
// "--set-password <login>" gives the user of that login the password read from the first line of
// the standard input (with the same refusal while the folder's program runs).
#pragma once

#include <functional>
#include <string>

#include "foundation/config/app_config.h"
#include "runtime/app_start.h"

namespace kr {

// The program's options that run RunDataStartProgram instead of the client.
inline constexpr const char* kDataStartOption = "--data-start";
inline constexpr const char* kServerFolderOption = "--server";
inline constexpr const char* kSetPasswordOption = "--set-password";

// The users that get first passwords (kServerPasswordsFile in foundation/config/app_config.h).
inline constexpr const char* kServerPasswordUsers[] = {"admin", "user"};

struct TDataStartRequest {
  // Give the built-in passwords of a server folder random ones (see above).
  bool ServerFolder = false;
  // Not empty: set this user's password from the standard input instead of the data start.
  std::string SetPasswordOf;
};

// What the data start runs after the standard data, in the same folder and process, from a layer
// above the runtime (the program installs it with its module records): the example application
// of a folder whose configuration asks for it. Empty: nothing more runs. It starts and stops the
// data itself; an error it raises fails the data start.
struct TDataStartProgramServices {
  std::function<void()> AfterStandardData;
};

// The process exit code: kExitOk, or kExitStartFailed after printing the failure. The options
// name the client program's module records (the data start takes the system pictures for the
// standard types' icons from the control library).
int RunDataStartProgram(const TEngineStartOptions& options, const TDataStartRequest& request = {});

// A random password of letters and digits that are not mistaken for one another.
std::string RandomPassword();

}  // namespace kr
