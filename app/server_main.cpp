// The program "korvalenta-server": the listening side of remote mode, run in its data folder.
#include <iostream>
#include <string>

#include "app/engine_modules.h"
#include "runtime/server_listener.h"

namespace {

// Answers a help request, refuses any other argument, and otherwise hands the server's modules to
// RunServerProgram, whose result becomes the exit code.
constexpr const char* kUsage =
    "usage: korvalenta-server\n"
    "       korvalenta-server --help\n"
    "\n"
    "The server of the Korvalenta engine: the listening side of remote mode,\n"
    "without a window.\n"
    "It runs in the current folder as its data folder, given its data by\n"
    "\"korvalenta --data-start\" there: the settings are read from config.ini and\n"
    "korvalenta.ini there, the engine registry kr.krr, the store and the log\n"
    "korvalenta-server.log are there. It listens on [common] ListenAddress (every\n"
    "address when unset) and NetworkPort (11000), and says on the standard output\n"
    "where it listens and when it stops. One user account holds at most\n"
    "[common] MaxConnectionsPerUser (8) of its 64 connections, and the last one\n"
    "is kept for the designer, the administrator and the system user.\n"
    "SIGINT (Ctrl+C) or SIGTERM stops it.\n"
    "\n"
    "options:\n"
    "  -h, --help    print this text and end\n"
    "\n"
    "exit codes: 0 stopped, 1 the start failed (its message on the error output),\n"
    "2 a bad command line\n";

}  // namespace

int main(int argc, char** argv) {
  // The whole line is searched for a help option before anything is refused, so "foo --help"
  // prints the usage and ends with kExitOk.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return kr::kExitOk;
    }
  }
  // No help option was found, so whatever is left is an error. The first argument is named even
  // when several were given.
  if (argc > 1) {
    std::cerr << "korvalenta-server: unknown argument \"" << argv[1] << "\"\n\n" << kUsage;
    return kr::kExitUsage;
  }
  // Settings come from the data folder, not from the command line, so the modules are all that is
  // passed here.
  return kr::RunServerProgram({.Engine = {kr::ServerModules()}});
}
