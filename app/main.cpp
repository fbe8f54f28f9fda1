// The program "korvalenta": the client of the engine. With "--data-start" it makes the data of
// its folder instead (the designer's data start) and ends; "--set-password" changes a user's
// password in the folder's data.
#include <iostream>
#include <string>

#include "app/engine_modules.h"
#include "runtime/app_start.h"
#include "runtime/data_start_program.h"

namespace {

// Sorts the command line into a request and passes control to one of two programs: the data start,
// which also serves password changes, or the client. While reading, main keeps two flags, the
// request and, in `wrong`, the first argument it cannot accept. Combinations are checked after the
// loop, since the options may stand in any order. What the chosen program returns is the exit
// code.
constexpr const char* kUsage =
    "usage: korvalenta [--data-start [--server]]\n"
    "       korvalenta --set-password <login>\n"
    "       korvalenta --help\n"
    "\n"
    "The client of the Korvalenta engine.\n"
    "It runs in the current folder as its data folder: the engine registry kr.krr\n"
    "is made there when missing, the settings are read from config.ini and\n"
    "korvalenta.ini there and the log is written to korvalenta.log there. Without\n"
    "options it opens the main window with the login dialog (a display is needed);\n"
    "when the folder's config.ini sets [Login] LocalLogin, the folder must have its\n"
    "data (see --data-start).\n"
    "\n"
    "options:\n"
    "  --data-start  the designer's data start of the folder: an empty store gets\n"
    "                the standard metadata and the built-in users (a store that\n"
    "                has them keeps them); refused while the program of the\n"
    "                folder's [common] appname runs\n"
    "  --server      with --data-start, for a server's folder: \"admin\" and \"user\",\n"
    "                while they have their built-in passwords, get random ones,\n"
    "                printed once and written to server-passwords.txt in the\n"
    "                folder (readable by its owner only)\n"
    "  --set-password <login>\n"
    "                gives the user of the folder's data the password read from\n"
    "                the first line of the standard input (not empty, not a\n"
    "                built-in default)\n"
    "  -h, --help    print this text and end\n"
    "\n"
    "exit codes: 0 done, 1 the start failed (its message on the error output),\n"
    "2 a bad command line\n";

}  // namespace

int main(int argc, char** argv) {
  bool dataStart = false;
  kr::TDataStartRequest request;
  bool setPassword = false;
  std::string wrong;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Tested before `wrong` is looked at, so a help option that follows a bad argument still
    // prints the usage and ends with kExitOk.
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return kr::kExitOk;
    }
    if (!wrong.empty()) continue;
    // A repeated option fails its flag test and falls through to the last branch, so "--data-start
    // --data-start" is refused.
    if (arg == kr::kDataStartOption && !dataStart) {
      dataStart = true;
    } else if (arg == kr::kServerFolderOption && !request.ServerFolder) {
      request.ServerFolder = true;
    } else if (arg == kr::kSetPasswordOption && !setPassword && i + 1 < argc && argv[i + 1][0]) {
      setPassword = true;
      // The login is consumed with its option, so the loop does not read it as an argument. With a
      // missing or empty login the option itself is reported.
      request.SetPasswordOf = argv[++i];
    } else {
      wrong = arg;
    }
  }
  // --server belongs to --data-start; --set-password stands alone.
  if (wrong.empty() && request.ServerFolder && !dataStart) wrong = kr::kServerFolderOption;
  // "--data-start --set-password x" names --set-password here; "--set-password x --server" was
  // already named --server by the check above.
  if (wrong.empty() && setPassword && (dataStart || request.ServerFolder)) {
    wrong = kr::kSetPasswordOption;
  }
  if (!wrong.empty()) {
    std::cerr << "korvalenta: unknown argument \"" << wrong << "\"\n\n" << kUsage;
    return kr::kExitUsage;
  }
  const kr::TEngineStartOptions engine{kr::ClientModules()};
  // dataStart is not passed on: the two uses differ in request.SetPasswordOf, which main fills for
  // --set-password alone.
  if (dataStart || setPassword) return kr::RunDataStartProgram(engine, request);
  return kr::RunClientProgram({.Engine = engine});
}
